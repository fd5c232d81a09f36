// DISTINCT, grouping and set functions through SQL over the real CRM layer: the set functions
// of an ungrouped query (COUNT(*) against COUNT(col), SUM and AVG types, no rows, the seek
// shortcut), arithmetic faults posted with the caller's floating-point environment left as it
// was, and DISTINCT and GROUP BY over sorted temporary tables: duplicates, NULLs, empty input,
// HAVING, case variants kept apart and long values compared by all their bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <string>
#include <vector>

#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "executor/execute.h"
#include "executor/plan_nodes.h"
#include "odbc/diagnostics.h"
#include "tests/executor/executor_fixture.h"
#include "values/expr_program.h"
#include "values/type_table.h"

namespace {

using Rows = std::vector<std::string>;

class GroupingTest : public ExecutorFixture {
protected:
    // The set-function nodes of the prepared plan, in plan order.
    std::vector<PlanSetFunction*> setFunctions() {
        std::vector<PlanSetFunction*> out;
        PlanNode* root = stmt->queryBlock ? stmt->queryBlock->root : nullptr;
        for (PlanNode* n = rcPlanNextOfKind(root, nullptr, kPlanSetFunction); n;
             n = rcPlanNextOfKind(root, n, kPlanSetFunction))
            out.push_back(static_cast<PlanSetFunction*>(n));
        return out;
    }
    // Gives the companies these phone numbers, in the order Acme, Birch, Cedar, Hidden.
    void phones(const std::vector<std::string>& values) {
        const char* names[] = {"Acme", "Birch", "Cedar", "Hidden"};
        for (size_t i = 0; i < values.size(); ++i)
            change("UPDATE Company SET Phone_1 = '" + values[i] + "' WHERE Company_Name = '" +
                   names[i] + "'");
    }
    void note(const std::string& text, const std::string& date = "2024/05/02") {
        change("INSERT INTO Notes (Date, Time, Client_Id, Text, Contact_Number) VALUES ('" + date +
               "', '11:00:00:00', '" + clientIdOf("Birch") + "', '" + text + "', 0)");
    }
};

TEST_F(GroupingTest, SetFunctionsOfAnUngroupedQuery) {
    struct Case {
        const char* sql;
        Rows rows;
    };
    const Case cases[] = {
        // COUNT(col) skips NULLs (no company has a phone); COUNT(*) counts every row.
        {"SELECT COUNT(*), COUNT(Phone_1), COUNT(Company_Name) FROM Company", {"4/0/4"}},
        {"SELECT MIN(Company_Name), MAX(Company_Name) FROM Company", {"Acme/Hidden"}},
        {"SELECT SUM(Private), MIN(Private), MAX(Private) FROM Company", {"1/0/1"}},
        {"SELECT SUM(Contact_Number + 2), AVG(Contact_Number + 2), COUNT(*) FROM Notes", {"8/2/4"}},
        {"SELECT SUM(Contact_Number + 0.1), AVG(Contact_Number + 0.1) FROM Notes", {"0.4/0.1"}},
        // No rows: MIN, MAX, SUM and AVG are NULL, COUNT is 0.
        {"SELECT MIN(Name), MAX(Cost), COUNT(*), SUM(Cost), AVG(Effort) FROM Activity",
         {"NULL/NULL/0/NULL/NULL"}},
        {"SELECT MIN(Company_Name), COUNT(Phone_1), SUM(Private) FROM Company "
         "WHERE Company_Name = 'none'",
         {"NULL/0/NULL"}},
    };
    for (const Case& c : cases) EXPECT_EQ(query(c.sql), c.rows) << c.sql;
}

TEST_F(GroupingTest, SumAndAverageOfSmallIntegersAreDoubles) {
    ASSERT_EQ(query("SELECT SUM(Contact_Number), AVG(Contact_Number), COUNT(Contact_Number), "
                    "MIN(Client_Id) FROM Notes"),
              (Rows{"0/0/4/" + clientIdOf("Acme")}))
        << diags();
    std::vector<PlanSetFunction*> fns = setFunctions();
    ASSERT_EQ(fns.size(), 4u);
    std::vector<int16_t> types;
    for (PlanSetFunction* f : fns) types.push_back(f->resultType);
    std::sort(types.begin(), types.end());
    // SMALLINT sums and averages in DOUBLE, COUNT is INTEGER, MIN keeps the text type.
    EXPECT_EQ(types, (std::vector<int16_t>{SQL_INTEGER, SQL_DOUBLE, SQL_DOUBLE, SQL_VARCHAR}));
}

// No column of the product's tables is DECIMAL: a select item compiled as an exact numeric
// stands for one, under a hand-made SUM and AVG over the notes. The sum of ten equal exact
// values is ten times the value to the last digit (the literal's binary expansion included),
// which a double sum is not.
TEST_F(GroupingTest, SumAndAverageOfAnExactArgumentStayExact) {
    for (int i = 0; i < 6; ++i) note("n" + std::to_string(i));
    check("SELECT Contact_Number + 0.1 FROM Notes");
    ParseNode* item = PrsFindNode(stmt->parseRoot, kSymSelSubListItem, nullptr, 0);
    ASSERT_NE(item, nullptr);
    uint16_t slot = 0;
    ASSERT_EQ(rcExprCompile(stmt, item->child, &slot, kEngineNumeric), 0) << diags();
    auto* sum = node<PlanSetFunction>(kPlanSetFunction, 2);
    auto* avg = node<PlanSetFunction>(kPlanSetFunction, 2);
    sum->functionCode = 3;
    avg->functionCode = 5;
    sum->slot = avg->slot = slot;
    avg->input = sum;
    sum->input = table(0);
    PlanFetch fetch = nullptr;
    ASSERT_EQ(rcPlanOpenNode(stmt, avg, &fetch, 0), 0) << diags();
    uint16_t rc = 0;
    for (uint8_t continuation = 0; rc == 0; continuation = 1) rc = fetch(stmt, avg, continuation);
    ASSERT_EQ(rc, 100) << diags();
    std::string values[2];
    int i = 0;
    for (PlanSetFunction* f : {sum, avg}) {
        EXPECT_EQ(f->resultType, kEngineNumeric);
        char text[128] = {};
        uint32_t length = 0, isNull = 0;
        ASSERT_EQ(rcSetFnValue(stmt, f, SQL_CHAR, text, sizeof text, &length, &isNull), 0)
            << diags();
        values[i++] = text;
    }
    EXPECT_EQ(values[0].substr(0, 6), "1.0000") << values[0];
    EXPECT_EQ(values[1].substr(0, 5), ".1000") << values[1];
    values[0].erase(1, 1);
    values[1].erase(0, 1);
    for (std::string& v : values) v.erase(v.find_last_not_of('0') + 1);
    EXPECT_EQ(values[0], values[1]);
}

// MIN and MAX keep 255 bytes of a text: a longer one is cut with one warning for the whole
// accumulation; COUNT reads no more of it than whether it is NULL, and warns of nothing.
TEST_F(GroupingTest, LongTextsAreCutByMinimumWithOneWarning) {
    note(std::string(300, 'b'));
    note(std::string(300, 'a'));
    EXPECT_EQ(query("SELECT COUNT(Text) FROM Notes"), (Rows{"6"}));
    EXPECT_EQ(diags(), "");
    EXPECT_EQ(query("SELECT MIN(Text) FROM Notes"), (Rows{std::string(255, 'a')}));
    // The prepare announced the cut already (11461); the execution tells it once.
    const std::string messages = diags();
    EXPECT_EQ(messages.find(" 5102"), messages.rfind(" 5102")) << messages;
    EXPECT_NE(messages.find(" 5102"), std::string::npos) << messages;
}

// A fault inside the argument (the interpreter's) and one in the accumulation itself (an
// infinite sum of both signs): each posts its diagnostic and fails the execution, and the
// caller's rounding mode, raised flags and enabled traps are the same afterwards.
TEST_F(GroupingTest, ArithmeticFaultsPostAndLeaveTheCallersEnvironment) {
    struct Case {
        const char* sql;
        const char* failure;
    };
    const Case cases[] = {
        {"SELECT AVG(1E0 / Contact_Number) FROM Notes", "execute 11444 11406"},
        {"SELECT SUM((1 - 2 * Private) * (1E308 * 1E308)) FROM Company", "execute 11446"},
    };
    for (const Case& c : cases) {
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fesetround(FE_UPWARD);
        std::feraiseexcept(FE_INEXACT);
        feenableexcept(FE_DIVBYZERO | FE_INVALID);
        const Rows rows = query(c.sql);
        const int traps = fegetexcept();
        fedisableexcept(FE_ALL_EXCEPT);
        const int raised = std::fetestexcept(FE_ALL_EXCEPT);
        const int rounding = std::fegetround();
        std::fesetround(FE_TONEAREST);
        std::feclearexcept(FE_ALL_EXCEPT);
        ASSERT_EQ(rows.size(), 1u) << c.sql;
        EXPECT_EQ(rows[0], c.failure) << c.sql;
        EXPECT_EQ(traps, FE_DIVBYZERO | FE_INVALID) << c.sql;
        EXPECT_EQ(raised, FE_INEXACT) << c.sql;
        EXPECT_EQ(rounding, FE_UPWARD) << c.sql;
    }
}

TEST_F(GroupingTest, DistinctKeepsOneRowPerValue) {
    EXPECT_EQ(query("SELECT DISTINCT Phone_1 FROM Company"), (Rows{"NULL"})) << diags();
    phones({"a", "a", "b", "a"});
    EXPECT_EQ(query("SELECT DISTINCT Phone_1 FROM Company"), (Rows{"a", "b"})) << diags();
    EXPECT_EQ(query("SELECT DISTINCT Owner_Id, Phone_1 FROM Company"),
              (Rows{"KLOVUD/a", "VERA/a", "VERA/b"}))
        << diags();
    EXPECT_EQ(query("SELECT DISTINCT Phone_1 FROM Company WHERE Company_Name = 'none'"), Rows{})
        << diags();
}

TEST_F(GroupingTest, GroupByGivesOneRowPerGroup) {
    struct Case {
        const char* sql;
        Rows rows;
    };
    const Case cases[] = {
        // NULL keys form one group.
        {"SELECT Phone_1, COUNT(*) FROM Company GROUP BY Phone_1", {"NULL/4"}},
        {"SELECT Owner_Id, COUNT(*), MIN(Company_Name), MAX(Company_Name) FROM Company "
         "GROUP BY Owner_Id",
         {"KLOVUD/2/Acme/Birch", "VERA/2/Cedar/Hidden"}},
        {"SELECT Owner_Id, COUNT(*) FROM Company WHERE Company_Name = 'none' GROUP BY Owner_Id",
         {}},
        {"SELECT Client_Id, COUNT(*) FROM Notes GROUP BY Client_Id HAVING COUNT(*) > 1",
         {clientIdOf("Acme") + "/2"}},
        {"SELECT Owner_Id, SUM(Private) FROM Company GROUP BY Owner_Id HAVING SUM(Private) < 1",
         {"KLOVUD/0"}},
    };
    for (const Case& c : cases) EXPECT_EQ(query(c.sql), c.rows) << c.sql << diags();
}

// The sort puts case variants side by side, ordered by their bytes; each run of identical
// bytes is one group and one distinct row, never two.
TEST_F(GroupingTest, CaseVariantsAreGroupsOfTheirOwn) {
    phones({"ab", "AB", "ab", "Ab"});
    EXPECT_EQ(query("SELECT Phone_1, COUNT(*) FROM Company GROUP BY Phone_1"),
              (Rows{"AB/1", "Ab/1", "ab/2"}))
        << diags();
    EXPECT_EQ(query("SELECT DISTINCT Phone_1 FROM Company"), (Rows{"AB", "Ab", "ab"})) << diags();
}

// Texts that agree on their first 280 bytes and differ after them are different values. The
// rows come straight from the notes in arrival order (x1 x1 x2 x2 x2 x1), under a hand-made
// DISTINCT and a hand-made group with COUNT(*): a compare of 256-byte prefixes would see one
// value.
TEST_F(GroupingTest, LongValuesCompareByAllTheirBytes) {
    change("DELETE FROM Notes");
    const std::string head(280, 'x');
    for (const char* tail : {"1", "1", "2", "2", "2", "1"}) note(head + tail);
    check("SELECT Text FROM Notes");
    ParseNode* item = PrsFindNode(stmt->parseRoot, kSymSelSubListItem, nullptr, 0);
    ASSERT_NE(item, nullptr);
    uint16_t slot = 0;
    ASSERT_EQ(rcExprCompile(stmt, item->child, &slot, 0), 0) << diags();
    const TableRefColumn* text = column("Notes", "Text");
    auto tail = [&](const std::string& value) {
        return value.substr(std::min<size_t>(279, value.size()));
    };

    auto* distinct = node<PlanDistinct>(kPlanDistinct, 0);
    distinct->columns = rcListCreate(1, sizeof(DistinctColumn), 0, stmt->planPool);
    DistinctColumn compared{item->child, slot, nullptr, 0, 0};
    ASSERT_EQ(rcListAppend(distinct->columns, &compared), 0);
    distinct->input = table(0);
    stmt->queryBlock->root = distinct;
    Rows rows = run({text});
    for (std::string& r : rows) r = tail(r);
    EXPECT_EQ(rows, (Rows{"x1", "x2", "x1"})) << diags();

    auto* group = node<PlanGroup>(kPlanGroup, 0);
    group->keySlots = rcListCreate(1, sizeof(uint16_t), 0, stmt->planPool);
    ASSERT_EQ(rcListAppend(group->keySlots, &slot), 0);
    group->input = table(0);
    group->positions = rcListCreate(1, sizeof(GroupPosition), 0, stmt->planPool);
    GroupPosition position{group->input, nullptr, 0};
    ASSERT_EQ(rcListAppend(group->positions, &position), 0);
    auto* count = node<PlanSetFunction>(kPlanSetFunction, 2);
    count->functionCode = 4;
    count->input = group;
    auto* groupHead = node<PlanGroupHead>(kPlanGroupHead, 0);
    groupHead->input = count;
    stmt->queryBlock->root = groupHead;
    ASSERT_GE(rcDrsExecute(stmt), 0) << diags();
    rows.clear();
    for (int16_t rc = rcDrsFetchRoot(stmt); rc == 0 && rows.size() < 10;
         rc = rcDrsFetchRoot(stmt)) {
        char value[8] = {};
        uint32_t length = 0, isNull = 0;
        ASSERT_EQ(rcSetFnValue(stmt, count, SQL_CHAR, value, sizeof value, &length, &isNull), 0);
        // The group's own last row is current: its text, not the next group's.
        rows.push_back(tail(this->value(text)) + "/" + value);
    }
    EXPECT_EQ(rows, (Rows{"x1/2", "x2/3", "x1/1"})) << diags();
    rcPlanFreeNode(stmt, distinct);
    rcPlanFreeNode(stmt, group);
}

// With TrueDate the notes' Date is a never-NULL DATE leading an index, whose order stands in
// for the sort: the group node then reads the table itself and puts it back on each group's
// last row by bookmark, so that the output row reads that group's columns.
class GroupingByIndexOrder : public GroupingTest {
protected:
    void SetUp() override {
        GroupingTest::SetUp();
        sourceExtra = "TrueDate=TRUE\n";
        login("KLOVUD", "master");
        change("DELETE FROM Notes");
        const char* days[] = {"2024-05-03", "2024-04-30", "2024-05-03", "2024-06-01", "2024-05-03"};
        int n = 0;
        for (const char* day : days)
            change("INSERT INTO Notes (Client_Id, Contact_Number, Date, Time, Text) VALUES ('" +
                   clientIdOf("Birch") + "', 0, {d '" + day + "'}, '09:00:00:0" +
                   std::to_string(n++) + "', 'x')");
    }
};

TEST_F(GroupingByIndexOrder, GroupsReadTheTableAndComeBackByBookmark) {
    const char* sql = "SELECT Date, COUNT(*), MAX(Time) FROM Notes GROUP BY Date";
    EXPECT_EQ(query(sql), (Rows{"2024-04-30/1/09:00:00:01", "2024-05-03/3/09:00:00:04",
                                "2024-06-01/1/09:00:00:03"}))
        << diags();
    PlanNode* group = rcPlanFindKind(stmt->queryBlock->root, kPlanGroup);
    ASSERT_NE(group, nullptr);
    const List* positions = static_cast<PlanGroup*>(group)->positions;
    ASSERT_EQ(rcListCount(positions), 1u);
    EXPECT_EQ(static_cast<GroupPosition*>(rcListAt(positions, 0))->node->kind, kPlanTable);
    EXPECT_EQ(query("SELECT DISTINCT Date FROM Notes"),
              (Rows{"2024-04-30", "2024-05-03", "2024-06-01"}))
        << diags();
}

}  // namespace
