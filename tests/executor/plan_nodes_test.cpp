// Restriction and join nodes and key-range scans over the real CRM layer, with hand-made plans
// whose filters are compiled from the checked statement's own predicates: a filter passes only
// true rows; nested loops pair every row, end early or go on by join type; a left outer join
// gives an outer row without partners once with a null inner side; key ranges run one after
// the other with duplicates skipped, an index join positions its inner table from the outer
// row, and a single-row range stops after one row unless SafeOpt is on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/switches.h"
#include "executor/plan_nodes.h"
#include "executor/table_access.h"
#include "tests/executor/executor_fixture.h"
#include "values/expr_program.h"

namespace {

using Rows = std::vector<std::string>;

class PlanNodesTest : public ExecutorFixture {
protected:
    // An index of a table as its index list describes it, made known to the cursor.
    IdxListEntry* index(uint32_t table, const char* name, const std::vector<const char*>& keys) {
        TableRefInfo* r = ref(table);
        TamIndexListDesc desc{};
        EXPECT_EQ(TamOpenIndexList(r->session, r->cursor, nullptr, &desc, sizeof desc), 0);
        if (desc.pin) TamCloseCursor(r->session, desc.pin);
        auto* entry = static_cast<IdxListEntry*>(rcPoolAlloc(stmt->planPool, sizeof(IdxListEntry)));
        std::strcpy(entry->name, name);
        entry->table = r;
        entry->columns = rcListCreate(4, sizeof(IdxListColumn), 0, stmt->planPool);
        uint16_t position = 0;
        for (const char* key : keys) {
            IdxListColumn c{const_cast<TableRefColumn*>(column(
                                r->correlationName[0] ? r->correlationName : r->tableName, key)),
                            1, entry, position++};
            EXPECT_EQ(rcListAppend(entry->columns, &c), 0);
        }
        return entry;
    }
    // A range set on the index's first key column: from the value on, up to the last key
    // equal to it.
    IdxRangeSet equalRange(IdxListEntry* entry, uint16_t valueSlot) {
        IdxRangeSet set{};
        set.index = entry;
        set.columns = rcListCreate(1, sizeof(IdxRange), 0, stmt->planPool);
        IdxRange r{};
        r.startOp = kRangeStartGe;
        r.startValue = valueSlot;
        r.endOp = kRangeEndGt;
        r.endValue = valueSlot;
        EXPECT_EQ(rcListAppend(set.columns, &r), 0);
        return set;
    }
    // The compiled slots of the statement's select items.
    std::vector<uint16_t> selectSlots() {
        std::vector<uint16_t> slots;
        ParseNode* list = PrsFindNode(stmt->parseRoot, kSymSelSubList, nullptr, 0);
        for (ParseNode* item = list ? list->child : nullptr; item; item = item->next) {
            if (item->kind != kSymSelSubListItem) continue;
            uint16_t slot = 0;
            EXPECT_EQ(rcExprCompile(stmt, item->child, &slot, 0), 0) << diags();
            slots.push_back(slot);
        }
        return slots;
    }
};

TEST_F(PlanNodesTest, AFilterRestrictionPassesOnlyTrueRows) {
    check("SELECT Company_Name FROM Company WHERE Company_Name > 'B'");
    stmt->queryBlock->root = filter(condition(kSymWhereSearchCondOpt), table(0));
    EXPECT_EQ(run({column("Company", "Company_Name")}), (Rows{"Birch", "Cedar", "Hidden"}));
}

TEST_F(PlanNodesTest, NestedLoopsPairRowsAndEndByJoinType) {
    check("SELECT Company_Name FROM Company, Notes WHERE Company.Client_Id = Notes.Client_Id");
    const TableRefColumn* name = column("Company", "Company_Name");
    const TableRefColumn* text = column("Notes", "Text");
    stmt->queryBlock->root = join(1, table(0), table(1));
    EXPECT_EQ(run({name, text}).size(), 16u);
    // The join predicate above the join.
    stmt->queryBlock->root = filter(condition(kSymWhereSearchCondOpt), join(1, table(0), table(1)));
    const Rows matched = {"Acme/call back", "Acme/sent offer", "Cedar/visit", "Hidden/secret"};
    EXPECT_EQ(run({name, text}), matched);

    // An inner input that depends on the outer row and is empty for the first one: a plain
    // nested loop ends there, an index join goes on with the next outer rows.
    check(
        "SELECT Company_Name FROM Company, Notes WHERE Notes.Client_Id = Company.Client_Id "
        "AND Notes.Text = 'visit'");
    ParseNode* where = condition(kSymWhereSearchCondOpt);
    stmt->queryBlock->root = join(1, table(0), filter(where, table(1)));
    EXPECT_EQ(run({column("Company", "Company_Name")}), Rows{});
    static_cast<PlanJoin*>(stmt->queryBlock->root)->sub = 4;
    EXPECT_EQ(run({column("Company", "Company_Name"), column("Notes", "Text")}),
              Rows{"Cedar/visit"});
}

TEST_F(PlanNodesTest, ALeftOuterJoinGivesAnOuterRowWithoutPartnersOnceWithNulls) {
    check(
        "SELECT Company_Name FROM {oj Company LEFT OUTER JOIN Notes ON "
        "Company.Client_Id = Notes.Client_Id}");
    stmt->outerJoinPlanned = 1;
    stmt->queryBlock->root = join(3, table(0), filter(condition(kSymLeftOuterJoin), table(1)));
    Rows got = run({column("Company", "Company_Name"), column("Notes", "Text")});
    // Acme's second note, then Birch alone, then the inner columns are read again.
    EXPECT_EQ(got, (Rows{"Acme/call back", "Acme/sent offer", "Birch/NULL", "Cedar/visit",
                         "Hidden/secret"}));
    EXPECT_EQ(ref(1)->nullRow, 0u);
}

TEST_F(PlanNodesTest, KeyRangesRunInListOrderAndSkipDuplicates) {
    std::string sql = "SELECT '" + clientIdOf("Cedar") + "', '" + clientIdOf("Acme") + "', '" +
                      std::string(30, 'Z') + "', '" + clientIdOf("Acme") + "', '" +
                      clientIdOf("Birch") + "' FROM Company";
    check(sql);
    std::vector<uint16_t> slots = selectSlots();
    ASSERT_EQ(slots.size(), 5u);
    IdxListEntry* entry = index(0, "4", {"Client_Id", "Contact_Number"});
    PlanTable* t = table(0);
    t->sub = 1;
    t->index = entry;
    auto* r = node<PlanRestriction>(kPlanRestriction, 1);
    r->table = t;
    r->input = t;
    r->ranges = rcListCreate(5, sizeof(IdxRangeSet), 0, stmt->planPool);
    for (uint16_t slot : slots) {
        IdxRangeSet set = equalRange(entry, slot);
        ASSERT_EQ(rcListAppend(r->ranges, &set), 0);
    }
    stmt->queryBlock->root = r;
    // The first Acme range is dropped as a duplicate; a key longer than the key column is an
    // empty range.
    const Rows rows = {"Cedar", "Acme", "Birch"};
    EXPECT_EQ(run({column("Company", "Company_Name")}), rows);
    EXPECT_EQ(static_cast<IdxRangeSet*>(rcListAt(r->ranges, 1))->duplicate, 1u);
    EXPECT_EQ(run({column("Company", "Company_Name")}), rows);
}

// Every company's Name_Type, the first key column of index 2, is "C".
TEST_F(PlanNodesTest, ALikeRangeSeeksItsPrefixAndEndsAtTheFirstKeyWithoutIt) {
    check("SELECT 'C%', 'B%', 'D%', '%', 'C' FROM Company");
    std::vector<uint16_t> slots = selectSlots();
    ASSERT_EQ(slots.size(), 5u);
    IdxListEntry* entry = index(0, "2", {"Name_Type", "Company_Name"});
    const Rows all = {"Acme", "Birch", "Cedar", "Hidden"};
    const Rows expected[] = {all, {}, {}, all, all};
    for (size_t i = 0; i < slots.size(); ++i) {
        PlanTable* t = table(0);
        t->sub = 1;
        t->index = entry;
        auto* r = node<PlanRestriction>(kPlanRestriction, 1);
        r->table = t;
        r->input = t;
        r->ranges = rcListCreate(1, sizeof(IdxRangeSet), 0, stmt->planPool);
        IdxRangeSet set = equalRange(entry, slots[i]);
        auto* bound = static_cast<IdxRange*>(rcListAt(set.columns, 0));
        bound->startOp = kRangeStartLike;
        bound->endOp = kRangeEndLike;
        ASSERT_EQ(rcListAppend(r->ranges, &set), 0);
        stmt->queryBlock->root = r;
        Rows got = run({column("Company", "Company_Name")});
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected[i]) << i;
    }
}

TEST_F(PlanNodesTest, AnIndexJoinPositionsTheInnerTableFromEachOuterRow) {
    check("SELECT Company_Name FROM Company, Notes");
    const TableRefColumn* name = column("Company", "Company_Name");
    const TableRefColumn* text = column("Notes", "Text");
    uint16_t outerKey = 0;
    ASSERT_EQ(rcExprCompileAt(stmt, column("Company", "Client_Id"), &outerKey), 0);
    PlanTable* inner = table(1);
    inner->sub = 1;
    inner->index = index(1, "4", {"Client_Id", "Contact_Number", "Date", "Time"});
    auto* range = static_cast<IdxRangeSet*>(rcPoolAlloc(stmt->planPool, sizeof(IdxRangeSet)));
    *range = equalRange(static_cast<IdxListEntry*>(inner->index), outerKey);
    inner->chosenRange = range;
    stmt->queryBlock->root = join(4, table(0), inner);
    const Rows all = {"Acme/call back", "Acme/sent offer", "Cedar/visit", "Hidden/secret"};
    EXPECT_EQ(run({name, text}), all);

    // A range known to hold one row stops after it without a second read, unless SafeOpt.
    range->singleRow = 1;
    EXPECT_EQ(run({name, text}), (Rows{"Acme/call back", "Cedar/visit", "Hidden/secret"}));
    stmt->engine.switches |= kSwSafeOpt;
    EXPECT_EQ(run({name, text}), all);
}

TEST(LikePrefixTest, CutsAtTheFirstWildcard) {
    struct Case {
        const char* pattern;
        char replacement;
        const char* prefix;
    };
    const Case cases[] = {
        {"AB%", '\0', "AB"}, {"%X", '\0', ""},       {"a_c%", '%', "a%"},
        {"abc", '%', "abc"}, {"AB%CD_", '%', "AB%"}, {"", '%', ""},
    };
    for (const Case& c : cases) {
        char text[32];
        std::strcpy(text, c.pattern);
        rcLikePrefix(text, c.replacement);
        EXPECT_STREQ(text, c.prefix) << c.pattern;
    }
}

}  // namespace
