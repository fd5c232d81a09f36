// Execution and the plan open and fetch protocol over the real CRM layer, with hand-made
// plans: a table scan delivers every row once per execution, another user's private rows never
// appear, the aggregate head consumes its input at open, the UNION node runs its branches in
// order and starts again at the first on every execution, and plans holding nodes that cannot
// run are refused at open.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/messages.h"
#include "compiler/prepare.h"
#include "executor/plan_nodes.h"
#include "tests/executor/executor_fixture.h"
#include "values/expr_run.h"

namespace {

using Rows = std::vector<std::string>;

class ExecuteTest : public ExecutorFixture {};

TEST_F(ExecuteTest, ATableScanDeliversEveryRowOncePerExecution) {
    check("SELECT Company_Name FROM Company");
    stmt->queryBlock->root = table(0);
    const TableRefColumn* name = column("Company", "Company_Name");
    const Rows all = {"Acme", "Birch", "Cedar", "Hidden"};
    EXPECT_EQ(run({name}), all);
    // Past the end the root keeps answering the end.
    EXPECT_EQ(rcDrsFetchRoot(stmt), 100);
    EXPECT_EQ(stmt->execState, 1);
    EXPECT_EQ(stmt->prepareState, kPrepareExecutedRows);
    EXPECT_EQ(stmt->fetchSource, kFetchSourcePlan);

    // A second execution, also one cut short, starts from the first row again.
    ASSERT_EQ(rcDrsExecute(stmt), 0);
    ASSERT_EQ(rcDrsFetchRoot(stmt), 0);
    ASSERT_EQ(rcDrsFetchRoot(stmt), 0);
    EXPECT_EQ(run({name}), all);
}

TEST_F(ExecuteTest, AnotherUsersPrivateRowsNeverAppear) {
    login("ANNA", "anna");
    check("SELECT Company_Name FROM Company, Notes");
    const TableRefColumn* name = column("Company", "Company_Name");
    const TableRefColumn* text = column("Notes", "Text");
    stmt->queryBlock->root = table(0);
    EXPECT_EQ(run({name}), (Rows{"Acme", "Birch", "Cedar"}));
    stmt->queryBlock->root = table(1);
    EXPECT_EQ(run({text}), (Rows{"call back", "sent offer", "visit"}));
    // Nor through a join: every pairing of the visible companies with the visible notes.
    stmt->queryBlock->root = join(1, table(0), table(1));
    Rows pairs = run({name, text});
    EXPECT_EQ(pairs.size(), 3u * 3u) << testing::PrintToString(pairs);
    for (const std::string& row : pairs) {
        EXPECT_EQ(row.find("Hidden"), std::string::npos) << row;
        EXPECT_EQ(row.find("secret"), std::string::npos) << row;
    }
}

TEST_F(ExecuteTest, TheAggregateHeadConsumesItsInputAtOpen) {
    check("SELECT Company_Name FROM Company");
    const TableRefColumn* name = column("Company", "Company_Name");
    auto* head = node<PlanAggregateHead>(kPlanAggregateHead, 0);
    head->first = table(0);
    head->done = 1;
    stmt->queryBlock->root = head;
    ASSERT_EQ(rcDrsExecute(stmt), 0) << diags();
    // The open read the table to its end: its cursor has no row left.
    EXPECT_EQ(TamFetch(ref(0)->session, ref(0)->cursor, kTamFetchNext), -1603);
    EXPECT_EQ(run({}), Rows{""});

    // With non-constant result columns the rows come from its second input.
    head->done = 0;
    head->second = head->first;
    EXPECT_EQ(run({name}), (Rows{"Acme", "Birch", "Cedar", "Hidden"}));
}

TEST_F(ExecuteTest, AUnionRunsItsBranchesInOrderFromTheFirstOnEveryExecution) {
    check("SELECT Company.Company_Name FROM Company, Notes, Company c2");
    const TableRefColumn* name = column("Company", "Company_Name");
    const TableRefColumn* text = column("Notes", "Text");
    const TableRefColumn* name2 = column("c2", "Company_Name");
    stmt->unionBranches = rcListCreate(4, sizeof(UnionBranch), 0, stmt->planPool);
    ASSERT_NE(stmt->unionBranches, nullptr);
    for (uint32_t i = 0; i < 3; ++i) {
        auto* branch = static_cast<UnionBranch*>(rcListAppendNew(stmt->unionBranches));
        ASSERT_NE(branch, nullptr);
        auto* u = node<PlanUnionHead>(kPlanUnion, 0);
        u->unionMode = 2;
        u->firstOpen = 1;
        u->input = u->firstBranchInput = table(i);
        branch->block.root = u;
    }
    // Each row is read from the table of the branch that delivers it.
    auto rows = [&](size_t limit) {
        Rows out;
        EXPECT_EQ(rcDrsExecute(stmt), 0) << diags();
        while (out.size() < limit) {
            int16_t rc = rcDrsFetchRoot(stmt);
            if (rc != 0) {
                if (rc != 100) out.push_back("error" + diags());
                break;
            }
            const TableRefColumn* source[] = {name, text, name2};
            out.push_back(value(source[stmt->unionBranchIndex - 1]));
        }
        return out;
    };
    const Rows all = {"Acme",  "Birch",  "Cedar", "Hidden", "call back", "sent offer",
                      "visit", "secret", "Acme",  "Birch",  "Cedar",     "Hidden"};
    EXPECT_EQ(rows(100), all);
    EXPECT_EQ(rows(100), all);
    // Stopped inside the second branch, the next execution still starts with the first.
    EXPECT_EQ(rows(6).size(), 6u);
    EXPECT_EQ(rows(100), all);
}

TEST_F(ExecuteTest, PlansWithNodesThatCannotRunAreRefusedAtOpen) {
    check("SELECT Company_Name FROM Company");
    struct Case {
        const char* what;
        PlanNode* root;
        uint32_t message;
    };
    auto* subquery = node<PlanNode>(kPlanSubquery, 0);
    auto* unknown = node<PlanNode>(12, 0);
    auto* damaged = node<PlanRestriction>(kPlanRestriction, 2);  // no input
    const Case cases[] = {
        {"subquery leaf", subquery, kMsgGeneralError},
        {"unknown kind", unknown, kMsgGeneralError},
        {"restriction without input", damaged, kMsgGeneralError},
    };
    for (const Case& c : cases) {
        rcClearErrors(nullptr, nullptr, stmt);
        stmt->queryBlock->root = c.root;
        stmt->execState = 0;
        EXPECT_EQ(rcDrsExecute(stmt), -1) << c.what;
        EXPECT_EQ(diags(), " " + std::to_string(c.message)) << c.what;
        EXPECT_EQ(stmt->execState, 0) << c.what;
    }
}

// Prepared by the real pipeline, executed and fetched to the end, each row shown by its result
// columns' values as text.
TEST_F(ExecuteTest, PreparedQueriesRunToTheirLastRow) {
    auto query = [&](const std::string& sql) { return queryRows(sql); };
    struct Case {
        const char* sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT Company_Name FROM Company", {"Acme", "Birch", "Cedar", "Hidden"}},
        {"SELECT Company_Name FROM Company WHERE Company_Name >= 'B' AND Company_Name < 'D'",
         {"Birch", "Cedar"}},
        {"SELECT Company_Name, Text FROM Company, Notes "
         "WHERE Company.Client_Id = Notes.Client_Id AND Text <> 'visit'",
         {"Acme/call back", "Acme/sent offer", "Hidden/secret"}},
        {"SELECT Company_Name, Text FROM {oj Company LEFT OUTER JOIN Notes ON "
         "Company.Client_Id = Notes.Client_Id} WHERE Company_Name <> 'Hidden'",
         {"Acme/call back", "Acme/sent offer", "Birch/NULL", "Cedar/visit"}},
    };
    for (const Case& c : cases) EXPECT_EQ(query(c.sql), c.rows) << c.sql;
}

// The engine trace at level 4 shows each key value a range scan makes, as text.
TEST_F(ExecuteTest, TheTraceShowsKeyValuesAsText) {
    const std::string log = tmp_.file("engine.log");
    sourceExtra = "EngineTrace=4\nTraceOutput=" + log + "\n";
    login("KLOVUD", "master");
    EXPECT_EQ(query("SELECT Company_Name FROM Company WHERE Data_Machine_Id = 77 AND "
                    "Sequence_Number > -3 AND Company_Name = 'Acme'"),
              Rows{"Acme"});
    logout();
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* value : {"77", "0"})
        EXPECT_NE(
            text.find(std::string("rcIdxRngStart: Calling TamMakeKey with value: ") + value + "\n"),
            std::string::npos)
            << value << "\n"
            << text;
}

TEST_F(ExecuteTest, RowsBuiltAtPrepareNeedNothingRun) {
    ASSERT_EQ(rcDrsPrepare(stmt, "SELECT STARS FROM TOVEK"), 0);
    ASSERT_EQ(rcDrsExecute(stmt), 0);
    EXPECT_EQ(stmt->prepareState, kPrepareExecutedRows);
    EXPECT_EQ(stmt->fetchSource, kFetchSourceCredits);
}

}  // namespace
