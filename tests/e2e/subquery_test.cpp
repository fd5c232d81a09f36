// Subquery predicates from end to end through the Driver Manager, checked against SQLite over
// the same rows: a few thousand activities written through the driver and the sample
// companies, people and notes, read back and copied into SQLite. IN, NOT IN, EXISTS and NOT
// EXISTS, comparisons with single-row subqueries, correlated and not, nested, in WHERE and
// HAVING and under DISTINCT; ANY and ALL, which SQLite lacks, against its minimum and maximum
// of the subquery (equal for subqueries that are not empty, NULL items left out on both
// sides), or against SQL's three-valued answer spelt out with EXISTS where NULLs and empty
// subqueries decide.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/lite_mirror.h"

namespace {

using e2e::Row;
using e2e::sql;

class Subqueries : public e2e::LiteMirror {
protected:
    static void SetUpTestSuite() { prepareMirror<Subqueries>("plrsubq", "PlrSubq", 2000); }
};

TEST_F(Subqueries, QueriesGiveTheRowsOfSqlite) {
    const e2e::LiteCase cases[] = {
        {"SELECT a.Activity_Id FROM Activity a WHERE a.Activity_Id < 1200 AND a.Effort IN "
         "(SELECT b.Effort FROM Activity b WHERE b.Icon_Type = 3 AND b.Cost > 25)",
         nullptr, false},
        {"SELECT a.Activity_Id, a.Icon_Type FROM Activity a WHERE a.Icon_Type NOT IN "
         "(SELECT b.Icon_Type FROM Activity b WHERE b.Activity_Id < 1004)",
         nullptr, false},
        {"SELECT c.Company_Name FROM Company c WHERE EXISTS (SELECT * FROM People p "
         "WHERE p.Client_Id = c.Client_Id AND p.First_Name = 'Ada')",
         nullptr, false},
        {"SELECT c.Company_Name FROM Company c WHERE NOT EXISTS "
         "(SELECT * FROM Notes n WHERE n.Client_Id = c.Client_Id)",
         nullptr, false},
        {"SELECT c.Company_Name, c.Phone_1 FROM Company c WHERE 1 = "
         "(SELECT COUNT(*) FROM People p WHERE p.Client_Id = c.Client_Id)",
         nullptr, false},
        {"SELECT a.Activity_Id, a.Effort FROM Activity a WHERE a.Activity_Id < 1150 AND "
         "a.Effort = (SELECT MAX(b.Effort) FROM Activity b WHERE b.Icon_Type = a.Icon_Type)",
         nullptr, false},
        {"SELECT a.Activity_Id FROM Activity a WHERE a.Effort > ANY "
         "(SELECT b.Effort FROM Activity b WHERE b.Icon_Type = 5 AND b.Cost > 20)",
         "SELECT a.activity_id FROM activity a WHERE a.effort > "
         "(SELECT MIN(b.effort) FROM activity b WHERE b.icon_type = 5 AND b.cost > 20)",
         false},
        {"SELECT a.Activity_Id FROM Activity a WHERE a.Effort <= ANY "
         "(SELECT b.Effort FROM Activity b WHERE b.Icon_Type = 1)",
         "SELECT a.activity_id FROM activity a WHERE a.effort <= "
         "(SELECT MAX(b.effort) FROM activity b WHERE b.icon_type = 1)",
         false},
        {"SELECT a.Activity_Id, a.Cost FROM Activity a WHERE a.Cost >= ALL "
         "(SELECT b.Cost FROM Activity b WHERE b.Icon_Type = 2)",
         "SELECT a.activity_id, a.cost FROM activity a WHERE a.cost >= "
         "(SELECT MAX(b.cost) FROM activity b WHERE b.icon_type = 2)",
         false},
        {"SELECT a.Activity_Id FROM Activity a WHERE a.Effort < ALL "
         "(SELECT b.Effort FROM Activity b WHERE b.Icon_Type = 4 AND b.Effort > 10)",
         "SELECT a.activity_id FROM activity a WHERE a.effort < "
         "(SELECT MIN(b.effort) FROM activity b WHERE b.icon_type = 4 AND b.effort > 10)",
         false},
        {"SELECT c.Company_Name FROM Company c WHERE c.Client_Id = ANY "
         "(SELECT n.Client_Id FROM Notes n)",
         "SELECT c.company_name FROM company c WHERE c.client_id IN "
         "(SELECT n.client_id FROM notes n)",
         false},
        {"SELECT p.Last_Name FROM People p WHERE p.First_Name = 'Bo' AND EXISTS "
         "(SELECT * FROM Company c WHERE c.Client_Id = p.Client_Id AND c.Client_Id IN "
         "(SELECT n.Client_Id FROM Notes n))",
         nullptr, false},
        // Nested and correlated: with the query around them, and one that only its inner
        // subquery ties to the outer row.
        {"SELECT c.Company_Name FROM Company c WHERE EXISTS (SELECT * FROM People p "
         "WHERE p.Client_Id = c.Client_Id AND EXISTS "
         "(SELECT * FROM Notes n WHERE n.Client_Id = p.Client_Id))",
         nullptr, false},
        {"SELECT c.Company_Name FROM Company c WHERE c.Company_Name < 'Company 060' AND "
         "'Person 001' < ANY (SELECT p.Last_Name FROM People p WHERE EXISTS "
         "(SELECT * FROM Notes n WHERE n.Client_Id = c.Client_Id))",
         "SELECT c.company_name FROM company c WHERE c.company_name < 'Company 060' AND "
         "'Person 001' < (SELECT MAX(p.last_name) FROM people p WHERE EXISTS "
         "(SELECT * FROM notes n WHERE n.client_id = c.client_id))",
         false},
        {"SELECT a.Icon_Type, COUNT(*) FROM Activity a GROUP BY a.Icon_Type HAVING COUNT(*) > "
         "(SELECT COUNT(*) FROM Activity b WHERE b.Icon_Type = 6)",
         nullptr, false},
        {"SELECT DISTINCT a.Name FROM Activity a WHERE a.Activity_Id < 1300 AND a.Activity_Id IN "
         "(SELECT b.Activity_Id FROM Activity b WHERE b.Effort > 95)",
         nullptr, false},
        {"SELECT a.Activity_Id, a.Effort FROM Activity a WHERE a.Effort > "
         "(SELECT AVG(b.Effort) FROM Activity b) AND a.Icon_Type = 2 ORDER BY a.Effort DESC, 1",
         nullptr, true},
    };
    expectSameRows(cases);
}

// SQL's x op ANY (items) and x op ALL (items) in SQLite, which lacks them: true, false or
// NULL (unknown) as an item decides. from names the items' table and ends with a condition.
std::string liteAny(const std::string& compare, const std::string& from) {
    return "(CASE WHEN EXISTS (SELECT 1 FROM " + from + " AND " + compare +
           ") THEN 1 WHEN EXISTS (SELECT 1 FROM " + from + " AND (" + compare +
           ") IS NULL) THEN NULL ELSE 0 END)";
}
std::string liteAll(const std::string& compare, const std::string& from) {
    return "(CASE WHEN EXISTS (SELECT 1 FROM " + from + " AND NOT (" + compare +
           ")) THEN 0 WHEN EXISTS (SELECT 1 FROM " + from + " AND (" + compare +
           ") IS NULL) THEN NULL ELSE 1 END)";
}

// Where a NULL or an empty subquery decides, a subquery predicate is unknown as SQL says, and
// NOT and NOT IN keep it unknown: NULL left operands, NULL items, empty subqueries, an empty
// single-row subquery; by a scan, by the cached extreme, correlated, and by the seek of an
// indexed item column (Reverse_Phone_1 is NULL where the phone is). Every setting of the
// planner gives SQLite's rows.
TEST_F(Subqueries, NullsAndEmptySubqueriesGiveTheRowsOfSqlite) {
    copy("Company", "Client_Id, Company_Name, Phone_1, Reverse_Phone_1",
         "client_id TEXT, company_name TEXT, phone_1 TEXT, reverse_phone_1 TEXT", "rcompany");
    if (HasFatalFailure()) return;
    // Items with NULLs (the phones of companies 5 and 10), without, none; one item per row,
    // NULL for every fifth company; none for the companies without people.
    const std::string withNull =
        "Company c2 WHERE c2.Company_Name BETWEEN 'Company 001' AND 'Company 011'";
    const std::string noNull =
        "Company c2 WHERE c2.Company_Name BETWEEN 'Company 001' AND 'Company 004'";
    const std::string none = "Company c2 WHERE c2.Company_Name = 'none'";
    const std::string own = "Company c2 WHERE c2.Client_Id = c.Client_Id";
    const std::string people = "People c2 WHERE c2.Client_Id = c.Client_Id";
    // The outer rows: Anna's companies and the first 39 of KLOVUD's.
    const std::string outer =
        "SELECT c.Company_Name FROM Company c WHERE c.Company_Name < "
        "'Company 040' AND ";
    const std::string count =
        "SELECT COUNT(*) FROM Company c WHERE c.Company_Name < "
        "'Company 040' AND ";
    struct Case {
        std::string ours, sqlite;  // sqlite empty: the same text
    };
    auto quantified = [&people](const std::string& head, const std::string& op, bool all,
                                const std::string& from, bool negated) {
        const std::string n = negated ? "NOT " : "";
        const std::string item = from == people ? "c2.Last_Name" : "c2.Phone_1";
        const std::string compare = "c.Phone_1 " + op + " " + item;
        return Case{head + n + "(c.Phone_1 " + op + (all ? " ALL" : " ANY") + " (SELECT " + item +
                        " FROM " + from + "))",
                    head + n + (all ? liteAll(compare, from) : liteAny(compare, from))};
    };
    const Case cases[] = {
        // NOT IN: a NULL left operand, a NULL item, no item at all; and NOT of IN.
        {outer + "c.Phone_1 NOT IN (SELECT c2.Phone_1 FROM " + noNull + ")", ""},
        {count + "c.Phone_1 NOT IN (SELECT c2.Phone_1 FROM " + withNull + ")", ""},
        {count + "c.Phone_1 NOT IN (SELECT c2.Phone_1 FROM " + none + ")", ""},
        {count + "NOT (c.Phone_1 IN (SELECT c2.Phone_1 FROM " + withNull + "))", ""},
        {outer + "NOT (c.Phone_1 IN (SELECT c2.Phone_1 FROM " + noNull + "))", ""},
        {count + "NOT (c.Phone_1 IN (SELECT c2.Phone_1 FROM " + own + "))", ""},
        {outer + "c.Phone_1 NOT IN (SELECT c2.Last_Name FROM " + people + ")", ""},
        // A single-row subquery with no row, or with a NULL, compares with NULL.
        {count + "NOT (c.Phone_1 < (SELECT MAX(c2.Phone_1) FROM " + none + "))", ""},
        {count + "NOT (c.Phone_1 = (SELECT c2.Phone_1 FROM " + none + "))", ""},
        {count + "NOT (c.Phone_1 <> (SELECT c2.Phone_1 FROM Company c2 WHERE "
                 "c2.Company_Name = 'Company 005'))",
         ""},
        // ANY and ALL: by the cached extreme (< and >), by a scan (= and <>), correlated.
        quantified(outer, ">", false, withNull, false),
        quantified(count, ">", false, withNull, true),
        quantified(outer, "<=", false, none, true),
        quantified(outer, "<", false, noNull, true),
        quantified(count, "<>", false, withNull, true),
        quantified(count, "=", false, own, true),
        quantified(outer, "<", false, people, true),
        quantified(count, "<", true, withNull, false),
        quantified(outer, "<", true, withNull, true),
        quantified(outer, ">", true, none, false),
        quantified(outer, ">=", true, noNull, true),
        quantified(outer, "<>", true, withNull, true),
        quantified(count, ">=", true, own, true),
        quantified(outer, "<>", true, people, false),
        quantified(count, "=", true, none, true),
        // The seek of the indexed item: a NULL item, a NULL left operand, a found key.
        {"SELECT COUNT(*) FROM Company c WHERE c.Client_Id NOT IN "
         "(SELECT c2.Reverse_Phone_1 FROM Company c2)",
         "SELECT COUNT(*) FROM rcompany c WHERE c.client_id NOT IN "
         "(SELECT c2.reverse_phone_1 FROM rcompany c2)"},
        {"SELECT c.Company_Name FROM Company c WHERE c.Reverse_Phone_1 NOT IN "
         "(SELECT n.Client_Id FROM Notes n)",
         "SELECT c.company_name FROM rcompany c WHERE c.reverse_phone_1 NOT IN "
         "(SELECT n.client_id FROM notes n)"},
        {"SELECT c.Company_Name FROM Company c WHERE NOT (c.Reverse_Phone_1 IN "
         "(SELECT c2.Reverse_Phone_1 FROM Company c2)) OR c.Company_Name < 'Company 020'",
         "SELECT c.company_name FROM rcompany c WHERE NOT (c.reverse_phone_1 IN "
         "(SELECT c2.reverse_phone_1 FROM rcompany c2)) OR c.company_name < 'Company 020'"},
        {"SELECT c.Company_Name FROM Company c WHERE c.Reverse_Phone_1 = ANY "
         "(SELECT c2.Reverse_Phone_1 FROM Company c2)",
         "SELECT c.company_name FROM rcompany c WHERE c.reverse_phone_1 IN "
         "(SELECT c2.reverse_phone_1 FROM rcompany c2)"},
    };
    for (const char* setting : {"", "NoIndexes", "NoFiltOpt", "NoJoinOpt"}) {
        SCOPED_TRACE(std::string("setting ") + setting);
        if (*setting) exec(std::string("SET ") + setting + " ON");
        for (const Case& c : cases) {
            std::vector<Row> ours = query(c.ours);
            std::vector<Row> theirs = liteQuery(c.sqlite.empty() ? c.ours : c.sqlite);
            std::sort(ours.begin(), ours.end());
            std::sort(theirs.begin(), theirs.end());
            EXPECT_FALSE(theirs.empty()) << c.ours;
            EXPECT_EQ(ours, theirs) << c.ours;
        }
        if (*setting) exec(std::string("SET ") + setting + " OFF");
    }
}

// The rows of an INSERT's query are chosen by its subquery; an UPDATE or DELETE whose
// condition holds a subquery is refused.
TEST_F(Subqueries, AnInsertQueryTakesASubqueryAndChangesOfRowsRefuseOne) {
    const std::string chosen =
        "SELECT b.Activity_Id FROM Activity b WHERE b.Activity_Id < 1400 AND b.Icon_Type = 6 AND "
        "b.Cost > 20";
    const size_t expected = liteQuery(chosen).size();
    ASSERT_GT(expected, 0u);
    exec(
        "INSERT INTO Activity (Activity_Id, Icon_Type, Effort, Cost, Name, Detail) "
        "SELECT a.Activity_Id + 100000, a.Icon_Type, a.Effort, a.Cost, a.Name, 'copy' "
        "FROM Activity a WHERE a.Activity_Id < 1400 AND a.Activity_Id IN (" +
        chosen + ")");
    EXPECT_EQ(query("SELECT Activity_Id FROM Activity WHERE Detail = 'copy'").size(), expected);
    exec("DELETE FROM Activity WHERE Detail = 'copy'");
    for (const char* change : {"UPDATE Activity SET Effort = 1 WHERE Activity_Id IN "
                               "(SELECT b.Activity_Id FROM Activity b WHERE b.Icon_Type = 6)",
                               "DELETE FROM Activity WHERE EXISTS (SELECT * FROM Notes n)"}) {
        EXPECT_EQ(SQLExecDirect(stmt, sql(change), SQL_NTS), SQL_ERROR) << change;
        EXPECT_EQ(state(), "42000") << change << messages();
    }
}

}  // namespace

// A condition that holds a subquery is decided only once every table it reads has its row:
// the left operand's table and the outer tables a correlated subquery reads. Placed with the
// outer table of a left outer join, it was decided before the inner table was read, from the
// record buffer's leftovers (the first company passed whatever the condition said).
TEST_F(Subqueries, AConditionWaitsForTheTablesItsSubqueryReads) {
    const e2e::LiteCase cases[] = {
        {"SELECT c.Client_Id, p.First_Name FROM {oj Company c LEFT OUTER JOIN People p ON "
         "c.Client_Id = p.Client_Id} WHERE (c.Client_Id = 'x' OR EXISTS (SELECT * FROM "
         "Notes n WHERE n.Client_Id = p.Client_Id))",
         "SELECT c.client_id, p.first_name FROM company c LEFT JOIN people p ON "
         "c.client_id = p.client_id WHERE (c.client_id = 'x' OR EXISTS (SELECT * FROM "
         "notes n WHERE n.client_id = p.client_id))",
         false},
        {"SELECT c.Client_Id, p.First_Name FROM {oj Company c LEFT OUTER JOIN People p ON "
         "c.Client_Id = p.Client_Id} WHERE (c.Client_Id = 'x' OR p.First_Name IN "
         "(SELECT q.First_Name FROM People q WHERE q.Last_Name < 'Person 002'))",
         "SELECT c.client_id, p.first_name FROM company c LEFT JOIN people p ON "
         "c.client_id = p.client_id WHERE (c.client_id = 'x' OR p.first_name IN "
         "(SELECT q.first_name FROM people q WHERE q.last_name < 'Person 002'))",
         false},
        {"SELECT c.Client_Id, n.Date FROM Company c, Notes n WHERE c.Client_Id = n.Client_Id "
         "AND (c.Company_Name = 'x' OR EXISTS (SELECT * FROM People p WHERE "
         "p.Client_Id = n.Client_Id AND p.First_Name = 'Ada'))",
         nullptr, false},
    };
    expectSameRows(cases);
}
