// An index's order standing in for the sort of ORDER BY, GROUP BY and DISTINCT, and the
// minimum and maximum answered by one index seek: the plans that take the shortcut and those
// that must not, and the rows of both. With TrueDate, the notes' Date is a DATE column that is
// never NULL and leads an ascending index (Date, Time); Time is text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "tests/executor/executor_fixture.h"

namespace {

class IndexOrder : public ExecutorFixture {
protected:
    void SetUp() override {
        ExecutorFixture::SetUp();
        sourceExtra = "TrueDate=TRUE\n";
        login("KLOVUD", "master");
        const char* days[] = {"2024-05-03", "2024-04-30", "2024-05-03", "2024-06-01", "2024-05-02"};
        for (const char* day : days) {
            ASSERT_EQ(rcDrsPrepare(stmt, ("INSERT INTO Notes (Client_Id, Contact_Number, Date, "
                                          "Time, Text) VALUES ('" +
                                          clientIdOf("Birch") + "', 0, {d '" + day +
                                          "'}, '09:00:00:00', 'x')")
                                             .c_str()),
                      0)
                << diags();
            ASSERT_EQ(rcDrsExecute(stmt), 0) << diags();
        }
    }
    // The kind of the plan's root after preparing the query, and below it the first node that
    // is not a DISTINCT, group head, group or set function.
    PlanNode* prepared(const std::string& sql) {
        EXPECT_EQ(rcDrsPrepare(stmt, sql.c_str()), 0) << sql << diags();
        return stmt->queryBlock ? stmt->queryBlock->root : nullptr;
    }
    static PlanNode* below(PlanNode* node) {
        while (node && (node->kind == kPlanDistinct || node->kind == kPlanGroupHead ||
                        node->kind == kPlanGroup || node->kind == kPlanSetFunction))
            node = static_cast<PlanSingle*>(node)->input;
        return node;
    }
};

TEST_F(IndexOrder, AnAscendingIndexOnANeverNullKeyReplacesTheSort) {
    std::vector<std::string> expected = queryRows("SELECT Date FROM Notes");
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected.size(), 9u);
    PlanNode* root = prepared("SELECT Date FROM Notes ORDER BY Date");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, kPlanTable);
    EXPECT_EQ(static_cast<PlanTable*>(root)->orderByIndex, 1u);
    EXPECT_EQ(queryRows("SELECT Date FROM Notes ORDER BY Date"), expected);

    root = prepared("SELECT DISTINCT Date FROM Notes");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, kPlanDistinct);
    EXPECT_EQ(below(root)->kind, kPlanTable);
    EXPECT_EQ(queryRows("SELECT DISTINCT Date FROM Notes"),
              (std::vector<std::string>{"2024-04-30", "2024-05-01", "2024-05-02", "2024-05-03",
                                        "2024-06-01"}));

    root = prepared("SELECT Date, COUNT(*) FROM Notes GROUP BY Date");
    ASSERT_NE(below(root), nullptr);
    EXPECT_EQ(below(root)->kind, kPlanTable);
    EXPECT_EQ(static_cast<PlanTable*>(below(root))->groupByIndex, 1u);
    EXPECT_EQ(queryRows("SELECT Date, COUNT(*) FROM Notes GROUP BY Date"),
              (std::vector<std::string>{"2024-04-30/1", "2024-05-01/4", "2024-05-02/1",
                                        "2024-05-03/2", "2024-06-01/1"}));
}

TEST_F(IndexOrder, OtherOrdersKeepTheirSort) {
    struct Case {
        const char* sql;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        // The index is ascending.
        {"SELECT Date FROM Notes ORDER BY Date DESC",
         {"2024-06-01", "2024-05-03", "2024-05-03", "2024-05-02", "2024-05-01", "2024-05-01",
          "2024-05-01", "2024-05-01", "2024-04-30"}},
        // A text key follows the index's collation, not the sort's.
        {"SELECT Date FROM Notes ORDER BY Time, Date",
         {"2024-04-30", "2024-05-02", "2024-05-03", "2024-05-03", "2024-06-01", "2024-05-01",
          "2024-05-01", "2024-05-01", "2024-05-01"}},
        // A key range of its own: rows come range by range.
        {"SELECT Date FROM Notes WHERE Date IN ({d '2024-06-01'}, {d '2024-04-30'}) ORDER BY Date",
         {"2024-04-30", "2024-06-01"}},
    };
    for (const Case& c : cases) {
        PlanNode* root = prepared(c.sql);
        ASSERT_NE(root, nullptr) << c.sql;
        EXPECT_EQ(root->kind, kPlanTempTable) << c.sql;
        EXPECT_EQ(queryRows(c.sql), c.rows) << c.sql;
    }
    // In a join the notes are read by the order the join chooses; the rows are sorted all the
    // same.
    std::vector<std::string> joined =
        queryRows("SELECT n.Date FROM Company c, Notes n WHERE c.Client_Id = n.Client_Id");
    std::sort(joined.begin(), joined.end());
    EXPECT_EQ(queryRows("SELECT n.Date FROM Company c, Notes n WHERE c.Client_Id = n.Client_Id "
                        "ORDER BY n.Date"),
              joined);
}

TEST_F(IndexOrder, MinimumAndMaximumByOneSeek) {
    PlanNode* root = prepared("SELECT MIN(Date), MAX(Date) FROM Notes");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->kind, kPlanAggregateHead);
    int seeks = 0;
    for (PlanNode* n = static_cast<PlanAggregateHead*>(root)->first;
         n && n->kind == kPlanSetFunction; n = static_cast<PlanSetFunction*>(n)->input)
        seeks += n->sub == 1;
    EXPECT_EQ(seeks, 2);
    EXPECT_EQ(queryRows("SELECT MIN(Date), MAX(Date) FROM Notes"),
              std::vector<std::string>{"2024-04-30/2024-06-01"});
    // A WHERE clause, a COUNT beside them or a text column: computed from the rows.
    const char* computed[] = {"SELECT MIN(Date), MAX(Date) FROM Notes WHERE Type = 0",
                              "SELECT MIN(Date), COUNT(*) FROM Notes",
                              "SELECT MIN(Time) FROM Notes"};
    for (const char* sql : computed) {
        root = prepared(sql);
        ASSERT_NE(root, nullptr) << sql;
        for (PlanNode* n = static_cast<PlanAggregateHead*>(root)->first;
             n && n->kind == kPlanSetFunction; n = static_cast<PlanSetFunction*>(n)->input)
            EXPECT_NE(n->sub, 1) << sql;
    }
    EXPECT_EQ(queryRows("SELECT MIN(Date), COUNT(*) FROM Notes"),
              std::vector<std::string>{"2024-04-30/9"});
    // Rows hidden from the user are not seen by the seek either; with none visible both are
    // NULL.
    ASSERT_EQ(rcDrsPrepare(stmt, "DELETE FROM Notes"), 0) << diags();
    ASSERT_EQ(rcDrsExecute(stmt), 0) << diags();
    EXPECT_EQ(queryRows("SELECT MIN(Date), MAX(Date) FROM Notes"),
              std::vector<std::string>{"NULL/NULL"});
}

}  // namespace
