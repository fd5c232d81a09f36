// Tests of the plan-tree utilities over small hand-built plans: walk order and its stops,
// stepping, free-slot search, insertion, removal, and which block's root holds a top node.
#include "compiler/plan_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/list.h"
#include "compiler/statement.h"

namespace {

// Owns the nodes of one test plan; every node starts zeroed as the plan pool gives it.
class PlanTreeTest : public ::testing::Test {
protected:
    // The node is value-initialised and owned by owned_, so the returned pointer stays good until
    // the fixture ends. The caller must pass the kind that belongs to T, since nothing here checks
    // that the two agree.
    template <typename T>
    T* make(uint8_t kind) {
        auto storage = std::make_unique<T>();
        T* node = storage.get();
        node->kind = kind;
        // The deleter remembers T, which lets one vector hold nodes of different types; deleting
        // through a plain void pointer would be undefined.
        owned_.push_back(
            std::shared_ptr<void>(storage.release(), [](void* p) { delete static_cast<T*>(p); }));
        return node;
    }
    // The flag picks the parent's link: for a join, true is outer and false is inner; for the
    // aggregate head, true is input and false is second.
    void link(PlanNode* parent, bool first, PlanNode* child) {
        rcPlanSetChild(parent, rcPlanChildSlot(parent, first), child);
    }

    // join(outer: restriction -> table A, inner: table B) under an aggregate head whose first
    // input is a set function.
    void buildSample() {
        // Pre-order over the finished tree is head, setFn, join, restriction, tableA, tableB. The
        // tests below rely on this order and on setFn->input staying empty.
        head = make<PlanAggregateHead>(kPlanAggregateHead);
        setFn = make<PlanSetFunction>(kPlanSetFunction);
        join = make<PlanJoin>(kPlanJoin);
        restriction = make<PlanRestriction>(kPlanRestriction);
        tableA = make<PlanTable>(kPlanTable);
        tableB = make<PlanTable>(kPlanTable);
        link(head, true, setFn);
        link(head, false, join);
        link(join, true, restriction);
        link(join, false, tableB);
        link(restriction, true, tableA);
    }

    // These are borrowed pointers into owned_, null until buildSample runs.
    PlanAggregateHead* head = nullptr;
    PlanSetFunction* setFn = nullptr;
    PlanJoin* join = nullptr;
    PlanRestriction* restriction = nullptr;
    PlanTable* tableA = nullptr;
    PlanTable* tableB = nullptr;

private:
    std::vector<std::shared_ptr<void>> owned_;
};

// Context of logNode. The answer steers the walk at every logged node: 1 goes on, 2 skips what
// lies below the node, 0 ends the walk.
struct WalkLog {
    std::vector<PlanNode*> seen;
    int answer = 1;
};

// The walk passes the kind beside the node, so the callback also checks that the two agree.
int logNode(void* context, uint8_t kind, PlanNode* node) {
    auto* log = static_cast<WalkLog*>(context);
    EXPECT_EQ(kind, node->kind);
    log->seen.push_back(node);
    return log->answer;
}

TEST_F(PlanTreeTest, WalkAndSteppingVisitPreOrderFirstInputFirst) {
    buildSample();
    std::vector<PlanNode*> expected{head, setFn, join, restriction, tableA, tableB};
    WalkLog log;
    // A walk that runs to its end returns 1.
    EXPECT_EQ(rcPlanWalk(&log, head, logNode), 1);
    EXPECT_EQ(log.seen, expected);

    std::vector<PlanNode*> stepped;
    // A null current node asks for the root itself, and a null result ends the loop, so stepping
    // needs no state besides the last node.
    for (PlanNode* n = rcPlanNextNode(head, nullptr); n; n = rcPlanNextNode(head, n))
        stepped.push_back(n);
    EXPECT_EQ(stepped, expected);

    // Stepping within a subtree stays inside it.
    EXPECT_EQ(rcPlanNextNode(restriction, tableA), nullptr);
    // tableA has no input, so the step climbs through the restriction to the join and takes its
    // other side. With the restriction as root the climb ends there, which is why the step before
    // gave null.
    EXPECT_EQ(rcPlanNextNode(join, tableA), tableB);
}

TEST_F(PlanTreeTest, WalkStopsAndSkipsAsTheCallbackAnswers) {
    buildSample();
    WalkLog skip;
    skip.answer = 2;
    // Skipping is not stopping: only the head is seen, yet the walk counts as complete and returns
    // 1.
    EXPECT_EQ(rcPlanWalk(&skip, head, logNode), 1);
    EXPECT_EQ(skip.seen, std::vector<PlanNode*>{head});

    WalkLog stop;
    stop.answer = 0;
    EXPECT_EQ(rcPlanWalk(&stop, head, logNode), 0);
    EXPECT_EQ(stop.seen.size(), 1u);

    // An empty tree gives 1 even with a callback that answers 0, because there is no node to call
    // it for.
    EXPECT_EQ(rcPlanWalk(&stop, nullptr, logNode), 1);
}

TEST_F(PlanTreeTest, FindKindAndNextOfKind) {
    buildSample();
    // Two tables are in the tree; the first in pre-order wins.
    EXPECT_EQ(rcPlanFindKind(head, kPlanTable), tableA);
    EXPECT_EQ(rcPlanFindKind(head, kPlanTempTable), nullptr);
    // With a null start the root is a candidate too. With a given start the search begins behind
    // that node, so passing tableA finds tableB and not tableA again.
    EXPECT_EQ(rcPlanNextOfKind(head, nullptr, kPlanAggregateHead), head);
    EXPECT_EQ(rcPlanNextOfKind(head, nullptr, kPlanTable), tableA);
    EXPECT_EQ(rcPlanNextOfKind(head, tableA, kPlanTable), tableB);
    EXPECT_EQ(rcPlanNextOfKind(head, tableB, kPlanTable), nullptr);
}

TEST_F(PlanTreeTest, FreeSlotSearchFollowsTheFlags) {
    buildSample();
    // The search takes the address of a PlanNode pointer, so the typed node is first copied into a
    // variable of the base type.
    PlanNode* root = head;
    PlanNode* parent = nullptr;
    // Below a join with the outer flag, a full outer side gives no slot.
    PlanNode* joinSlot = join;
    EXPECT_EQ(rcPlanFindFreeSlot(&joinSlot, kPlanSlotOuter, &parent), nullptr);
    EXPECT_EQ(rcPlanFindFreeSlot(&joinSlot, kPlanSlotOuterToo, &parent), nullptr);
    // The set-function chain under the head ends in an empty input.
    parent = nullptr;
    // The head's own input is taken by setFn, so the search follows the chain one node down and
    // returns the address of setFn's empty link, with setFn as the parent to record.
    EXPECT_EQ(rcPlanFindFreeSlot(&root, kPlanSlotAggFirst, &parent), &setFn->input);
    EXPECT_EQ(parent, setFn);
    // Without flags an aggregate head offers nothing; a table node never does.
    EXPECT_EQ(rcPlanFindFreeSlot(&root, 0, &parent), nullptr);
    PlanNode* tableSlot = tableB;
    EXPECT_EQ(rcPlanFindFreeSlot(&tableSlot, 0, &parent), nullptr);
    // An empty starting slot is itself the free slot, so its own address comes back.
    PlanNode* empty = nullptr;
    EXPECT_EQ(rcPlanFindFreeSlot(&empty, 0, &parent), &empty);

    // Inserting set functions fills the chain top down.
    auto* second = make<PlanSetFunction>(kPlanSetFunction);
    ASSERT_EQ(rcPlanInsertNode(&root, nullptr, second, kPlanSlotAggFirst), 0);
    EXPECT_EQ(setFn->input, second);
    EXPECT_EQ(second->parent, setFn);
    auto* third = make<PlanSetFunction>(kPlanSetFunction);
    // Without flags the head offers no slot, so the insertion fails with -1 and must leave the new
    // node unlinked.
    EXPECT_EQ(rcPlanInsertNode(&root, nullptr, third, 0), -1);
    EXPECT_EQ(third->parent, nullptr);
}

TEST_F(PlanTreeTest, InsertAboveTakesTheHeldNodeAsInput) {
    buildSample();
    auto* temp = make<PlanTempTableHead>(kPlanTempTable);
    // The slot supplies the node to push down: temp takes tableB's place in join->inner, and the
    // true flag hangs tableB under temp's first input. Parent links must change on both levels.
    ASSERT_EQ(rcPlanInsertAbove(join, temp, true, &join->inner), 0);
    EXPECT_EQ(join->inner, temp);
    EXPECT_EQ(temp->parent, join);
    EXPECT_EQ(temp->input, tableB);
    EXPECT_EQ(tableB->parent, temp);

    auto* outerJoin = make<PlanJoin>(kPlanJoin);
    // The false flag sends the held node to the second input: the restriction becomes outerJoin's
    // inner side and the outer side stays empty.
    ASSERT_EQ(rcPlanInsertAbove(join, outerJoin, false, &join->outer), 0);
    EXPECT_EQ(outerJoin->inner, restriction);
    EXPECT_EQ(outerJoin->outer, nullptr);
    EXPECT_EQ(restriction->parent, outerJoin);

    auto* leaf = make<PlanTable>(kPlanTable);
    // A refused insertion returns -1 and must not touch the slot, which still holds outerJoin.
    EXPECT_EQ(rcPlanInsertAbove(nullptr, leaf, true, &join->outer), -1);
    EXPECT_EQ(join->outer, outerJoin);
}

TEST_F(PlanTreeTest, RemoveNodePutsItsInputInItsPlace) {
    buildSample();
    Statement stmt;
    QueryBlock block{};
    block.root = head;

    // A restriction under the join's inner slot.
    auto* filter = make<PlanRestriction>(kPlanRestriction);
    // The filter now sits between the join and tableB, so removing it has to restore the sample
    // exactly.
    ASSERT_EQ(rcPlanInsertAbove(join, filter, true, &join->inner), 0);
    EXPECT_TRUE(rcPlanRemoveNode(&stmt, &block, filter));
    EXPECT_EQ(join->inner, tableB);
    EXPECT_EQ(tableB->parent, join);
    // The removed node's links are cleared in both directions, so it keeps no pointer into the
    // plan it left.
    EXPECT_EQ(filter->input, nullptr);
    EXPECT_EQ(filter->parent, nullptr);

    // A parentless chain head of the block.
    auto* temp = make<PlanTempTableHead>(kPlanTempTable);
    auto* group = make<PlanGroup>(kPlanGroup);
    // The group has no parent; the block's groupChain is the link that holds it. Removal must
    // therefore rewrite that field and leave temp without a parent.
    block.groupChain = group;
    link(group, true, temp);
    EXPECT_TRUE(rcPlanRemoveNode(&stmt, &block, group));
    EXPECT_EQ(block.groupChain, temp);
    EXPECT_EQ(temp->parent, nullptr);

    // A join would lose its second input, and a node held by nothing cannot be removed.
    EXPECT_FALSE(rcPlanRemoveNode(&stmt, &block, join));
    // The refusal changes nothing: the join still hangs in the head's second input.
    EXPECT_EQ(head->second, join);
    auto* stray = make<PlanGroupHead>(kPlanGroupHead);
    EXPECT_FALSE(rcPlanRemoveNode(&stmt, &block, stray));
}

TEST_F(PlanTreeTest, LinkSlotOfATopNodeIsTheRootOfItsOwnBlock) {
    buildSample();
    Statement stmt;
    QueryBlock mainBlock{};
    stmt.queryBlock = &mainBlock;
    mainBlock.root = head;

    auto* branchTop = make<PlanUnionHead>(kPlanUnion);
    auto* subTop = make<PlanTable>(kPlanTable);
    auto* subquery = make<PlanSubquery>(kPlanSubquery);
    subquery->block.root = subTop;

    // Union branches are stored in the list by value, subqueries as pointers. This decides below
    // where the address of a root is expected to lie.
    stmt.unionBranches = rcListCreate(2, sizeof(UnionBranch), 0, 0);
    stmt.subqueries = rcListCreate(2, sizeof(PlanSubquery*), 0, 0);
    ASSERT_NE(stmt.unionBranches, nullptr);
    ASSERT_NE(stmt.subqueries, nullptr);
    // A separator entry with a null root comes first, so the branch is found at index 1 and the
    // lookup has to get past the separator.
    UnionBranch separator{};
    separator.separator = 1;
    UnionBranch branch{};
    branch.block.root = branchTop;
    ASSERT_EQ(rcListAppend(stmt.unionBranches, &separator), kListOk);
    ASSERT_EQ(rcListAppend(stmt.unionBranches, &branch), kListOk);
    PlanSubquery* entry = subquery;
    ASSERT_EQ(rcListAppend(stmt.subqueries, &entry), kListOk);

    // The append copied the branch, so the slot to expect is in the list's element and not in the
    // local variable.
    auto* stored = static_cast<UnionBranch*>(rcListAt(stmt.unionBranches, 1));
    EXPECT_EQ(rcPlanLinkSlot(&stmt, head), &mainBlock.root);
    EXPECT_EQ(rcPlanLinkSlot(&stmt, branchTop), &stored->block.root);
    // The list holds just the pointer here, so the slot lies in the subquery node itself.
    EXPECT_EQ(rcPlanLinkSlot(&stmt, subTop), &subquery->block.root);
    // A node with a parent gets the parent's field as its slot; the blocks matter for parentless
    // nodes. A node that nothing links to gets null.
    EXPECT_EQ(rcPlanLinkSlot(&stmt, join), &head->second);
    EXPECT_EQ(rcPlanLinkSlot(&stmt, tableB), &join->inner);
    EXPECT_EQ(rcPlanLinkSlot(&stmt, make<PlanTable>(kPlanTable)), nullptr);
    // The owner is found from deep inside the tree: tableA leads up through restriction and join
    // to head, which is mainBlock's root.
    EXPECT_EQ(rcPlanOwningBlock(&stmt, tableA), &mainBlock);

    rcListDestroy(stmt.unionBranches);
    rcListDestroy(stmt.subqueries);
    // mainBlock is declared after stmt and so is destroyed first; clearing the fields leaves stmt
    // with no pointer to it or to the destroyed lists.
    stmt.unionBranches = stmt.subqueries = nullptr;
    stmt.queryBlock = nullptr;
}

}  // namespace
