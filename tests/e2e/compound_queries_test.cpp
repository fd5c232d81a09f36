// Queries made of several query blocks from end to end, checked against SQLite over the same
// rows (the sample rows and a few thousand activities, copied into SQLite as the driver reads
// them): UNION and UNION ALL in any mix, over one table, two tables, joins, groups and NULLs,
// give the rows SQLite gives, in the same order where ORDER BY fixes it. The engine orders
// character values without regard to case, and case variants by their bytes after the last
// key, which SQLite gives with a COLLATE NOCASE key followed by the plain column.
#include <gtest/gtest.h>

#include "tests/e2e/lite_mirror.h"

namespace {

constexpr int kActivities = 3000;

class CompoundQueries : public e2e::LiteMirror {
protected:
    static void SetUpTestSuite() {
        prepareMirror<CompoundQueries>("plrcmp", "PlrCompound", kActivities);
    }
};

using Case = e2e::LiteCase;

TEST_F(CompoundQueries, UnionsGiveTheRowsOfSqlite) {
    const Case cases[] = {
        {"SELECT a.Name, a.Icon_Type FROM Activity a WHERE a.Icon_Type < 3 UNION "
         "SELECT b.Name, b.Icon_Type FROM Activity b WHERE b.Effort > 50",
         nullptr, false},
        {"SELECT a.Name, a.Icon_Type FROM Activity a WHERE a.Icon_Type < 3 UNION ALL "
         "SELECT b.Name, b.Icon_Type FROM Activity b WHERE b.Effort > 50",
         nullptr, false},
        // The plain run before UNION ALL loses its duplicates, the last branch keeps its own.
        {"SELECT a.Detail, a.Icon_Type FROM Activity a WHERE a.Cost > 20 UNION "
         "SELECT b.Detail, b.Icon_Type FROM Activity b UNION ALL "
         "SELECT c.Detail, c.Icon_Type FROM Activity c WHERE c.Effort < 10",
         nullptr, false},
        // A plain UNION last removes the duplicates of every branch.
        {"SELECT a.Detail, a.Icon_Type FROM Activity a WHERE a.Cost > 20 UNION ALL "
         "SELECT b.Detail, b.Icon_Type FROM Activity b WHERE b.Effort < 10 UNION "
         "SELECT c.Detail, c.Icon_Type FROM Activity c WHERE c.Icon_Type = 6",
         nullptr, false},
        // NULLs are duplicates of each other.
        {"SELECT a.Effort FROM Activity a UNION SELECT b.Effort FROM Activity b "
         "WHERE b.Icon_Type = 1",
         nullptr, false},
        // Two tables, a join and groups as branches.
        {"SELECT c.Client_Id FROM Company c UNION SELECT p.Client_Id FROM People p", nullptr,
         false},
        {"SELECT c.Company_Name, p.Last_Name FROM Company c, People p "
         "WHERE c.Client_Id = p.Client_Id UNION ALL "
         "SELECT d.Company_Name, d.Phone_1 FROM Company d WHERE d.Phone_1 IS NULL",
         nullptr, false},
        {"SELECT a.Icon_Type, COUNT(*) FROM Activity a GROUP BY a.Icon_Type UNION "
         "SELECT b.Icon_Type, COUNT(*) FROM Activity b WHERE b.Effort > 50 GROUP BY b.Icon_Type",
         nullptr, false},
        {"SELECT DISTINCT a.Name FROM Activity a UNION ALL SELECT b.Name FROM Activity b "
         "WHERE b.Activity_Id < 1010",
         nullptr, false},
        // ORDER BY by column number over the whole union.
        {"SELECT a.Name, a.Icon_Type FROM Activity a WHERE a.Icon_Type < 3 UNION "
         "SELECT b.Name, b.Icon_Type FROM Activity b WHERE b.Effort > 50 ORDER BY 2 DESC, 1",
         "SELECT a.name, a.icon_type FROM activity a WHERE a.icon_type < 3 UNION "
         "SELECT b.name, b.icon_type FROM activity b WHERE b.effort > 50 "
         "ORDER BY 2 DESC, 1 COLLATE NOCASE, 1",
         true},
        {"SELECT a.Activity_Id, a.Effort FROM Activity a WHERE a.Icon_Type = 2 UNION ALL "
         "SELECT b.Activity_Id, b.Effort FROM Activity b WHERE b.Icon_Type = 5 ORDER BY 1 DESC",
         nullptr, true},
        {"SELECT a.Detail, a.Icon_Type FROM Activity a WHERE a.Cost > 20 UNION "
         "SELECT b.Detail, b.Icon_Type FROM Activity b WHERE b.Effort > 90 UNION ALL "
         "SELECT c.Detail, c.Icon_Type FROM Activity c WHERE c.Activity_Id < 1020 ORDER BY 2, 1",
         nullptr, true},
    };
    expectSameRows(cases);
}

}  // namespace
