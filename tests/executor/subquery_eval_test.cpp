// Subquery predicates prepared by the real pipeline and run over the real CRM layer: each
// kind (comparison with a single row, ANY, ALL, IN, NOT IN, EXISTS, NOT EXISTS), correlated
// and not, nested, in WHERE and HAVING; the edge cases of empty subqueries, NULL items and a
// second row where one is allowed; the cache of an uncorrelated quantified comparison, built
// by one scan of the subquery per execution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/list.h"
#include "compiler/plan_tree.h"
#include "compiler/prepare.h"
#include "compiler/statement.h"
#include "executor/execute.h"
#include "odbc/connection.h"
#include "tests/executor/executor_fixture.h"

namespace {

using Rows = std::vector<std::string>;

// Counts the fetches of a subquery's plan: the plan's own callback stands behind it.
PlanFetch countedFetch = nullptr;
int fetches = 0;
uint16_t countingFetch(Statement* stmt, PlanNode* node, uint8_t continuation) {
    ++fetches;
    return countedFetch(stmt, node, continuation);
}

class SubqueryTest : public ExecutorFixture {
protected:
    // Runs the prepared statement to its end and answers how often the first subquery's plan
    // was fetched; -1 when it failed.
    int fetchesOfOneExecution() {
        if (rcDrsExecute(stmt) < 0) return -1;
        auto* node = *static_cast<PlanSubquery**>(rcListAt(stmt->subqueries, 0));
        countedFetch = node->block.rootFetch;
        node->block.rootFetch = countingFetch;
        fetches = 0;
        for (int16_t rc = rcDrsFetchRoot(stmt); rc != 100; rc = rcDrsFetchRoot(stmt))
            if (rc != 0) return -1;
        return fetches;
    }
};

TEST_F(SubqueryTest, EveryKindOfSubqueryPredicateGivesItsRows) {
    struct Case {
        const char* sql;
        Rows rows;
    };
    // Column names are resolved over the whole statement, so those that two of its tables
    // share are qualified. IN and NOT IN over a column with no condition give their rows in
    // AnInSubqueryOnAnIndexedColumnSeeksTheOuterValue.
    const Case cases[] = {
        {"SELECT Company_Name FROM Company c WHERE EXISTS "
         "(SELECT * FROM Notes n WHERE n.Client_Id = c.Client_Id)",
         {"Acme", "Cedar", "Hidden"}},
        {"SELECT Company_Name FROM Company c WHERE NOT EXISTS "
         "(SELECT * FROM Notes n WHERE n.Client_Id = c.Client_Id)",
         {"Birch"}},
        {"SELECT Company_Name FROM Company c WHERE 2 = "
         "(SELECT COUNT(*) FROM Notes n WHERE n.Client_Id = c.Client_Id)",
         {"Acme"}},
        {"SELECT c.Company_Name FROM Company c WHERE c.Company_Name = "
         "(SELECT MAX(c2.Company_Name) FROM Company c2 WHERE c2.Company_Name < 'D')",
         {"Cedar"}},
        {"SELECT c.Company_Name FROM Company c WHERE c.Company_Name > ANY "
         "(SELECT c2.Company_Name FROM Company c2)",
         {"Birch", "Cedar", "Hidden"}},
        {"SELECT c.Company_Name FROM Company c WHERE c.Company_Name >= ALL "
         "(SELECT c2.Company_Name FROM Company c2)",
         {"Hidden"}},
        {"SELECT c.Company_Name FROM Company c WHERE c.Company_Name < ALL "
         "(SELECT c2.Company_Name FROM Company c2 WHERE c2.Company_Name > 'Acme')",
         {"Acme"}},
        // Correlated ANY: the companies with a note that sorts after another of their notes.
        {"SELECT Company_Name FROM Company c WHERE 'd' < ANY "
         "(SELECT n.Text FROM Notes n WHERE n.Client_Id = c.Client_Id)",
         {"Acme", "Cedar", "Hidden"}},
        // Nested: the companies with a note whose text begins with "c" or "v".
        {"SELECT Company_Name FROM Company c WHERE c.Client_Id IN (SELECT n.Client_Id FROM "
         "Notes n WHERE n.Text IN (SELECT n2.Text FROM Notes n2 WHERE n2.Text < 'd' OR "
         "n2.Text LIKE 'v%'))",
         {"Acme", "Cedar"}},
        // An ALL over an empty subquery is true; so is NOT IN over one.
        {"SELECT c.Company_Name FROM Company c WHERE c.Company_Name > ALL "
         "(SELECT c2.Company_Name FROM Company c2 WHERE c2.Company_Name = 'none')",
         {"Acme", "Birch", "Cedar", "Hidden"}},
        {"SELECT c.Company_Name FROM Company c WHERE c.Company_Name NOT IN "
         "(SELECT c2.Company_Name FROM Company c2 WHERE c2.Company_Name = 'none')",
         {"Acme", "Birch", "Cedar", "Hidden"}},
        // HAVING: the set function of the left operand belongs to the outer query.
        {"SELECT COUNT(*) FROM Notes n GROUP BY n.Client_Id HAVING COUNT(*) > "
         "(SELECT COUNT(*) FROM Company c WHERE c.Company_Name = 'Acme')",
         {"2"}},
        // A grouping column as the left operand reads the grouping's temporary table.
        {"SELECT COUNT(*) FROM Notes n GROUP BY n.Client_Id HAVING n.Client_Id IN "
         "(SELECT c.Client_Id FROM Company c WHERE c.Company_Name > 'Birch')",
         {"1", "1"}},
    };
    for (const Case& c : cases) {
        Rows got = queryRows(c.sql);
        EXPECT_EQ(got, c.rows) << c.sql;
    }
}

// The cache of an uncorrelated quantified comparison takes one scan of the subquery per
// execution (four rows and the end), however many outer rows compare with it; an EXISTS takes
// one fetch per outer row.
TEST_F(SubqueryTest, TheCacheScansTheSubqueryOncePerExecutionAndExistsFetchesOnce) {
    struct Case {
        const char* sql;
        int fetches;
    };
    const Case cases[] = {
        {"SELECT c.Company_Name FROM Company c WHERE c.Company_Name > ANY "
         "(SELECT c2.Company_Name FROM Company c2)",
         5},
        {"SELECT c.Company_Name FROM Company c WHERE EXISTS (SELECT * FROM Notes n)", 4},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(rcDrsPrepare(stmt, c.sql), 0) << c.sql << diags();
        for (int execution = 0; execution < 2; ++execution)
            EXPECT_EQ(fetchesOfOneExecution(), c.fetches) << c.sql << " " << execution;
    }
}

// Phone numbers are NULL but Birch's; Acme's NULL comes first. A NULL item is never the kept
// extreme, and a cache of NULL items only holds no value a comparison can meet.
TEST_F(SubqueryTest, NullItemsAreNeverTheCachedExtreme) {
    ASSERT_EQ(rcDrsPrepare(stmt, "UPDATE Company SET Phone_1 = '555' WHERE Company_Name = 'Birch'"),
              0)
        << diags();
    ASSERT_EQ(rcDrsExecute(stmt), 0) << diags();
    const Rows all = {"Acme", "Birch", "Cedar", "Hidden"};
    struct Case {
        const char* sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT c.Company_Name FROM Company c WHERE '1' > ANY "
         "(SELECT c2.Phone_1 FROM Company c2)",
         {}},
        {"SELECT c.Company_Name FROM Company c WHERE '6' > ANY "
         "(SELECT c2.Phone_1 FROM Company c2)",
         all},
        {"SELECT c.Company_Name FROM Company c WHERE '6' < ALL "
         "(SELECT c2.Phone_1 FROM Company c2)",
         {}},
        {"SELECT c.Company_Name FROM Company c WHERE 'x' > ANY "
         "(SELECT c2.Phone_1 FROM Company c2 WHERE c2.Company_Name <> 'Birch')",
         {}},
        {"SELECT c.Company_Name FROM Company c WHERE 'x' < ANY "
         "(SELECT c2.Phone_1 FROM Company c2 WHERE c2.Company_Name <> 'Birch')",
         {}},
    };
    for (const Case& c : cases) EXPECT_EQ(queryRows(c.sql), c.rows) << c.sql;
}

// A subquery that must give one row and gives two fails the fetch with 11482, at its second
// row or after a first row that matched (the restriction then names its failed predicate).
TEST_F(SubqueryTest, ASecondRowOfASingleRowSubqueryIsAnError) {
    for (const char* sql :
         {"SELECT c.Company_Name FROM Company c WHERE c.Company_Name = (SELECT n.Text FROM Notes "
          "n)",
          "SELECT c.Company_Name FROM Company c WHERE 'call back' = (SELECT n.Text FROM Notes n)"})
        EXPECT_EQ(queryRows(sql), Rows{"fetch 11482 11427"}) << sql;
}

// IN over a subquery that selects a column leading an index of its table, with no condition:
// each outer value is sought as the key. A value with no key gives false, true under NOT IN.
// A condition in the subquery keeps it a scan, with the same answer.
TEST_F(SubqueryTest, AnInSubqueryOnAnIndexedColumnSeeksTheOuterValue) {
    struct Case {
        const char* sql;
        uint32_t seek;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT c.Company_Name FROM Company c WHERE c.Client_Id IN "
         "(SELECT n.Client_Id FROM Notes n)",
         1,
         {"Acme", "Cedar", "Hidden"}},
        {"SELECT c.Company_Name FROM Company c WHERE c.Client_Id NOT IN "
         "(SELECT n.Client_Id FROM Notes n)",
         1,
         {"Birch"}},
        {"SELECT c.Company_Name FROM Company c WHERE c.Client_Id = ANY "
         "(SELECT n.Client_Id FROM Notes n)",
         1,
         {"Acme", "Cedar", "Hidden"}},
        {"SELECT c.Company_Name FROM Company c WHERE c.Client_Id IN "
         "(SELECT n.Client_Id FROM Notes n WHERE n.Contact_Number = 0)",
         0,
         {"Acme", "Cedar", "Hidden"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(rcDrsPrepare(stmt, c.sql), 0) << c.sql << diags();
        ASSERT_EQ(rcListCount(stmt->subqueries), 1u) << c.sql;
        auto* node = *static_cast<PlanSubquery**>(rcListAt(stmt->subqueries, 0));
        EXPECT_EQ(node->seekApplied, c.seek) << c.sql;
        EXPECT_EQ(queryRows(c.sql), c.rows) << c.sql;
    }
}

// The seek of an indexed item column answers as SQL where a NULL or an empty subquery decides:
// a key found is true; no key is false, unless the left operand is NULL over a subquery with
// rows or an item is NULL (the reversed phones are NULL: the rules that fill them are off;
// the phones are NULL but Birch's). Each outer row still takes one fetch of the subquery's
// plan, in every execution.
TEST_F(SubqueryTest, TheSeekOfAnIndexedItemIsUnknownWhereANullDecides) {
    change("UPDATE Company SET Phone_1 = '555' WHERE Company_Name = 'Birch'");
    const Rows all = {"Acme", "Birch", "Cedar", "Hidden"};
    struct Case {
        const char* condition;
        Rows rows;
    };
    auto check = [&](const Case& c) {
        const std::string sql =
            std::string("SELECT c.Company_Name FROM Company c WHERE ") + c.condition;
        rcClearErrors(nullptr, nullptr, stmt);
        ASSERT_EQ(rcDrsPrepare(stmt, sql.c_str()), 0) << sql << diags();
        auto* node = *static_cast<PlanSubquery**>(rcListAt(stmt->subqueries, 0));
        EXPECT_EQ(node->seekApplied, 1u) << sql;
        for (int execution = 0; execution < 2; ++execution)
            EXPECT_EQ(fetchesOfOneExecution(), 4) << sql << " " << execution;
        EXPECT_EQ(queryRows(sql), c.rows) << sql;
    };
    const Case withNotes[] = {
        {"c.Phone_1 NOT IN (SELECT c2.Reverse_Phone_1 FROM Company c2)", {}},
        {"NOT (c.Phone_1 = ANY (SELECT c2.Reverse_Phone_1 FROM Company c2))", {}},
        {"c.Reverse_Phone_1 NOT IN (SELECT n.Client_Id FROM Notes n)", {}},
        {"c.Client_Id NOT IN (SELECT n.Client_Id FROM Notes n)", {"Birch"}},
    };
    for (const Case& c : withNotes) check(c);
    change("DELETE FROM Notes");
    const Case noNotes[] = {
        {"c.Reverse_Phone_1 NOT IN (SELECT n.Client_Id FROM Notes n)", all},
        {"NOT (c.Client_Id IN (SELECT n.Client_Id FROM Notes n))", all},
    };
    for (const Case& c : noNotes) check(c);
}

// Where the storage layer seeks to the first non-NULL key, an uncorrelated ANY or ALL over a
// column that leads an index reads its extreme by one seek per execution, and answers as the
// cache does; over an empty subquery ALL is true and ANY false, and the seek reads no row.
// (Every note's Type is 0; every company's Data_Machine_Id is 77, its Sequence_Number 11 to
// 14.)
TEST_F(SubqueryTest, TheSeekOfTheExtremeAnswersAsTheCache) {
    const Rows all = {"Acme", "Birch", "Cedar", "Hidden"};
    struct Case {
        const char* condition;
        Rows rows;
    };
    auto check = [&](const Case& c, int fetches) {
        const std::string sql =
            std::string("SELECT c.Company_Name FROM Company c WHERE ") + c.condition;
        for (uint32_t flags : {0u, kDrmFlagItem121}) {
            stmt->storage.flags = (stmt->storage.flags & ~kDrmFlagItem121) | flags;
            rcClearErrors(nullptr, nullptr, stmt);
            ASSERT_EQ(rcDrsPrepare(stmt, sql.c_str()), 0) << sql << diags();
            auto* node = *static_cast<PlanSubquery**>(rcListAt(stmt->subqueries, 0));
            EXPECT_EQ(node->seekApplied, flags ? 1u : 0u) << sql;
            if (flags) {
                EXPECT_EQ(fetchesOfOneExecution(), fetches) << sql;
            }
            EXPECT_EQ(queryRows(sql), c.rows) << sql << " " << flags;
        }
    };
    const Case withNotes[] = {
        {"c.Sequence_Number > ANY (SELECT n.Type FROM Notes n)", all},
        {"NOT (c.Sequence_Number < ALL (SELECT n.Type FROM Notes n))", all},
        {"c.Sequence_Number >= ALL (SELECT c2.Data_Machine_Id FROM Company c2)", {}},
        {"NOT (c.Sequence_Number <= ANY (SELECT c2.Data_Machine_Id FROM Company c2))", {}},
    };
    for (const Case& c : withNotes) check(c, 1);
    change("DELETE FROM Notes");
    const Case noNotes[] = {
        {"c.Sequence_Number < ALL (SELECT n.Type FROM Notes n)", all},
        {"NOT (c.Sequence_Number > ANY (SELECT n.Type FROM Notes n))", all},
    };
    for (const Case& c : noNotes) check(c, 0);
}

}  // namespace
