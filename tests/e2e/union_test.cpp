// UNION and UNION ALL from end to end through the real unixODBC Driver Manager, over the rows
// of sample_data.h: the branches' rows in any mix of the two operators (the last one decides
// whether duplicates go), ORDER BY by column number over the whole union, one prepared union
// executed several times, and the select lists that do not match. Table names are unique over
// the whole statement, so a table that two branches read takes a correlation name in each.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/e2e_env.h"
#include "tests/e2e/sample_data.h"

namespace {

using e2e::Row;
using e2e::sql;

class Unions : public e2e::Connected {
protected:
    static void SetUpTestSuite() { prepare("plrun", "PlrUnions", "TrueDate=TRUE\n", true); }

    static std::vector<Row> sorted(std::vector<Row> rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    static std::vector<Row> companies(int first, int last) {
        std::vector<Row> out;
        for (int n = first; n <= last; ++n) out.push_back({sample::companyName(n)});
        return out;
    }
    static std::vector<Row> people(int first, int last) {
        std::vector<Row> out;
        for (int n = first; n <= last; ++n) out.push_back({sample::lastName(n)});
        return out;
    }
    static std::vector<Row> plus(std::vector<Row> a, const std::vector<Row>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

const char* const kFirst =
    "SELECT a.Company_Name FROM Company a WHERE a.Company_Name BETWEEN 'Company 001' AND "
    "'Company 005'";
const char* const kSecond =
    "SELECT b.Company_Name FROM Company b WHERE b.Company_Name BETWEEN 'Company 004' AND "
    "'Company 006'";
const char* const kThird =
    "SELECT p.Last_Name FROM People p WHERE p.Last_Name BETWEEN 'Person 001' AND 'Person 002'";
// kFirst again, under a correlation name of its own.
const char* const kFirstAgain =
    "SELECT d.Company_Name FROM Company d WHERE d.Company_Name BETWEEN 'Company 001' AND "
    "'Company 005'";

TEST_F(Unions, BranchesGiveTheirRowsAndTheLastOperatorDecidesOnDuplicates) {
    const std::string a = kFirst, b = kSecond, c = kThird, d = kFirstAgain;
    const struct {
        std::string text;
        std::vector<Row> rows;
        bool ordered;
    } cases[] = {
        {a + " UNION " + b, companies(1, 6), false},
        {a + " UNION ALL " + b, plus(companies(1, 5), companies(4, 6)), false},
        // A plain run before UNION ALL loses its duplicates; the branch after it keeps all.
        {a + " UNION " + b + " UNION ALL " + d, plus(companies(1, 6), companies(1, 5)), false},
        {a + " UNION " + b + " UNION ALL " + c, plus(companies(1, 6), people(1, 2)), false},
        // A plain UNION last: every branch loses its duplicates.
        {a + " UNION ALL " + b + " UNION " + d, companies(1, 6), false},
        {a + " UNION ALL " + b + " UNION ALL " + c,
         plus(plus(companies(1, 5), companies(4, 6)), people(1, 2)), false},
        // ORDER BY by column number orders the whole union.
        {c + " UNION " + b + " UNION " + a + " ORDER BY 1", plus(companies(1, 6), people(1, 2)),
         true},
        {a + " UNION ALL " + c + " UNION ALL " + b + " ORDER BY 1 DESC",
         [&] {
             std::vector<Row> rows =
                 sorted(plus(plus(companies(1, 5), companies(4, 6)), people(1, 2)));
             std::reverse(rows.begin(), rows.end());
             return rows;
         }(),
         true},
        {a + " UNION " + b + " UNION ALL " + c + " ORDER BY 1 DESC",
         [&] {
             std::vector<Row> rows = sorted(plus(companies(1, 6), people(1, 2)));
             std::reverse(rows.begin(), rows.end());
             return rows;
         }(),
         true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(k.text), SQL_NTS))) << messages();
        std::vector<Row> rows = fetchAll();
        EXPECT_EQ(k.ordered ? rows : sorted(rows), k.ordered ? k.rows : sorted(k.rows));
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

// Long values pass through the union temporary table whole, and compare whole.
TEST_F(Unions, LongValuesComeThroughWhole) {
    std::vector<Row> notes;
    for (int n = 28; n <= 32; ++n) notes.push_back({sample::noteText(n)});
    const std::string first =
        "SELECT n.Text FROM Notes n, Company c WHERE n.Client_Id = c.Client_Id AND "
        "c.Company_Name BETWEEN 'Company 028' AND 'Company 031'";
    const std::string second =
        "SELECT m.Text FROM Notes m, Company d WHERE m.Client_Id = d.Client_Id AND "
        "d.Company_Name BETWEEN 'Company 030' AND 'Company 032'";
    for (const char* op : {" UNION ", " UNION ALL "}) {
        SCOPED_TRACE(op);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(first + op + second), SQL_NTS)))
            << messages();
        std::vector<Row> expected = notes;
        if (std::string(op) == " UNION ALL ")
            expected = plus(notes, {{sample::noteText(30)}, {sample::noteText(31)}});
        EXPECT_EQ(sorted(fetchAll()), sorted(expected));
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

TEST_F(Unions, APreparedUnionRunsAgainFromItsFirstBranch) {
    const std::string text = std::string(kFirst) + " UNION " + kSecond + " UNION ALL " + kThird;
    const std::vector<Row> expected = plus(companies(1, 6), people(1, 2));
    ASSERT_EQ(SQLPrepare(stmt, sql(text), SQL_NTS), SQL_SUCCESS) << messages();
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << messages();
        // The second run stops inside the first branch; the next starts again all the same.
        if (run == 1) {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
        } else {
            EXPECT_EQ(sorted(fetchAll()), sorted(expected));
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

TEST_F(Unions, SelectListsThatDoNotMatchAreRefused) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"SELECT Company_Name FROM Company UNION SELECT Last_Name, First_Name FROM People",
         "Union select lists do not match."},
        {"SELECT c.Company_Name FROM Company c UNION ALL SELECT p.Sequence_Number FROM People p",
         "Union select lists do not match."},
        {"SELECT Company_Name FROM Company UNION SELECT p.Last_Name FROM People p UNION "
         "SELECT q.Sequence_Number FROM People q",
         "Union select lists do not match."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SQLExecDirect(stmt, sql(c.text), SQL_NTS), SQL_ERROR);
        EXPECT_NE(messages().find(c.message), std::string::npos) << messages();
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

}  // namespace
