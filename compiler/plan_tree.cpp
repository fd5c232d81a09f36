// Plan-tree utilities: where each node kind keeps its inputs and its parent, and the
// linking, insertion, removal, walk and stepping built on that. Relies on the statement's
// main block, its UNION branches and its subquery nodes to find the block of a top node.
#include "compiler/plan_tree.h"

#include <vector>

#include "common/list.h"
#include "compiler/statement.h"

namespace {

// A true answer means one input slot, not one layout. PlanRestriction derives straight from
// PlanNode and keeps other fields before its input, so callers must handle it before casting to
// PlanSingle.
bool isSingleInput(uint8_t kind) {
    switch (kind) {
        case kPlanRestriction:
        case kPlanDistinct:
        case kPlanSetFunction:
        case kPlanGroupHead:
        case kPlanGroup:
        case kPlanTempTable:
        case kPlanUnion: return true;
        default: return false;
    }
}

PlanNode* slotValue(PlanNode** slot) { return slot ? *slot : nullptr; }

// Calls fn on every block of the statement that can own a plan, until fn answers true.
template <typename Fn>
QueryBlock* findBlock(Statement* stmt, Fn fn) {
    // Blocks are tried in the order main query, UNION branches, subqueries, and the first match
    // wins. Both callers below compare the root with a non-null node, so a block with an empty
    // root never matches.
    if (!stmt) return nullptr;
    if (stmt->queryBlock && fn(stmt->queryBlock)) return stmt->queryBlock;
    for (uint32_t i = 0; i < rcListCount(stmt->unionBranches); ++i) {
        auto* branch = static_cast<UnionBranch*>(rcListAt(stmt->unionBranches, i));
        if (!branch->separator && fn(&branch->block)) return &branch->block;
    }
    for (uint32_t i = 0; i < rcListCount(stmt->subqueries); ++i) {
        // This list holds pointers to nodes, hence the extra dereference, while unionBranches
        // holds the UnionBranch elements themselves.
        auto* node = *static_cast<PlanSubquery**>(rcListAt(stmt->subqueries, i));
        if (node && fn(&node->block)) return &node->block;
    }
    return nullptr;
}

// The answers follow the walk's protocol: 1 goes on into the inputs, 0 stops at the first match,
// which is left in the pair's second member.
int findKindCallback(void* context, uint8_t kind, PlanNode* node) {
    auto* want = static_cast<std::pair<uint8_t, PlanNode*>*>(context);
    if (kind != want->first) return 1;
    want->second = node;
    return 0;
}

}  // namespace

PlanNode** rcPlanChildSlot(PlanNode* node, bool first) {
    if (!node) return nullptr;
    if (node->kind == kPlanJoin) {
        auto* join = static_cast<PlanJoin*>(node);
        return first ? &join->outer : &join->inner;
    }
    if (node->kind == kPlanAggregateHead) {
        auto* head = static_cast<PlanAggregateHead*>(node);
        return first ? &head->first : &head->second;
    }
    // This test must stay ahead of the isSingleInput one, which is also true for a restriction and
    // would cast it to a layout it does not have.
    if (node->kind == kPlanRestriction) return &static_cast<PlanRestriction*>(node)->input;
    if (isSingleInput(node->kind)) return &static_cast<PlanSingle*>(node)->input;
    return nullptr;
}

PlanNode** rcPlanParentSlot(PlanNode* node) {
    if (!node) return nullptr;
    switch (node->kind) {
        case kPlanJoin: return &static_cast<PlanJoin*>(node)->parent;
        case kPlanRestriction: return &static_cast<PlanRestriction*>(node)->parent;
        case kPlanTable: return &static_cast<PlanTable*>(node)->parent;
        case kPlanAggregateHead: return &static_cast<PlanAggregateHead*>(node)->parent;
        default:
            return isSingleInput(node->kind) ? &static_cast<PlanSingle*>(node)->parent : nullptr;
    }
}

PlanNode* rcPlanParent(PlanNode* node) { return slotValue(rcPlanParentSlot(node)); }

// Climbs the parent links to the top node, then looks for a block with that node as its root. A
// tree held only by another field of a block, such as groupChain, gives null.
QueryBlock* rcPlanOwningBlock(Statement* stmt, PlanNode* node) {
    if (!node) return nullptr;
    PlanNode* top = node;
    // The hop limit guards against a parent cycle in a damaged tree.
    for (uint32_t hops = 0; rcPlanParent(top) && hops < 1u << 20; ++hops) top = rcPlanParent(top);
    return findBlock(stmt, [top](QueryBlock* block) { return block->root == top; });
}

PlanNode** rcPlanLinkSlot(Statement* stmt, PlanNode* node) {
    if (!node) return nullptr;
    if (PlanNode* parent = rcPlanParent(node)) {
        PlanNode** first = rcPlanChildSlot(parent, true);
        // The parent link alone is not trusted: a parent whose slots do not hold the node gives
        // null.
        if (slotValue(first) == node) return first;
        PlanNode** second = rcPlanChildSlot(parent, false);
        return slotValue(second) == node ? second : nullptr;
    }
    // A top node is the root of its own block: the main query's, a UNION branch's or a
    // subquery's, never necessarily the main one.
    QueryBlock* block = findBlock(stmt, [node](QueryBlock* b) { return b->root == node; });
    return block ? &block->root : nullptr;
}

// The same flags steer the choice at every join and aggregate head on the way down. With
// kPlanSlotOuter, a DISTINCT over a join with an empty outer yields &join->outer and the join as
// parent. If a table already fills that outer, the result is null, since a table has no inputs;
// the join's empty inner is not tried.
PlanNode** rcPlanFindFreeSlot(PlanNode** slot, uint32_t flags, PlanNode** parent) {
    while (slot) {
        PlanNode* node = *slot;
        if (!node) return slot;
        *parent = node;
        switch (node->kind) {
            case kPlanJoin: {
                auto* join = static_cast<PlanJoin*>(node);
                slot = (flags & (kPlanSlotOuter | kPlanSlotOuterToo)) ? &join->outer : &join->inner;
                break;
            }
            case kPlanAggregateHead: {
                auto* head = static_cast<PlanAggregateHead*>(node);
                PlanNode** found = nullptr;
                if (flags & kPlanSlotAggFirst)
                    found = rcPlanFindFreeSlot(&head->first, flags, parent);
                // The failed descent into first has moved *parent down to the last node it passed.
                // It is set back to the head so that an empty second reports the right owner.
                if (!found && (flags & kPlanSlotAggSecond)) {
                    *parent = node;
                    found = rcPlanFindFreeSlot(&head->second, flags, parent);
                }
                return found;
            }
            default:
                if (!isSingleInput(node->kind)) return nullptr;
                slot = rcPlanChildSlot(node, true);
                break;
        }
    }
    return nullptr;
}

int16_t rcPlanInsertNode(PlanNode** rootSlot, PlanNode* parent, PlanNode* node, uint32_t flags) {
    if (!rootSlot || !node) return -1;
    // The search writes to its parent argument even when it fails. Starting from the caller's
    // parent covers an empty rootSlot, where the search leaves the value alone.
    PlanNode* owner = parent;
    PlanNode** slot = rcPlanFindFreeSlot(rootSlot, flags, &owner);
    if (!slot) return -1;
    rcPlanSetChild(owner, slot, node);
    return 0;
}

int16_t rcPlanInsertAbove(PlanNode* parent, PlanNode* node, bool first, PlanNode** holder) {
    if (!node || !holder) return -1;
    bool twoInputs = node->kind == kPlanJoin || node->kind == kPlanAggregateHead;
    PlanNode** input = rcPlanChildSlot(node, twoInputs ? first : true);
    if (!input) return -1;
    PlanNode* held = *holder;
    *input = held;
    // An empty holder makes held null; rcPlanParentSlot then returns null and no link is written.
    if (PlanNode** link = rcPlanParentSlot(held)) *link = node;
    if (PlanNode** link = rcPlanParentSlot(node)) *link = parent;
    *holder = node;
    return 0;
}

void rcPlanSetChild(PlanNode* parent, PlanNode** slot, PlanNode* node) {
    if (!slot) return;
    *slot = node;
    // With no parent given, the node keeps whatever parent link it already had.
    if (!parent) return;
    if (PlanNode** link = rcPlanParentSlot(node)) *link = parent;
}

bool rcPlanRemoveNode(Statement* stmt, QueryBlock* block, PlanNode* node) {
    if (!node) return false;
    PlanNode* parent = rcPlanParent(node);
    PlanNode** place = nullptr;
    if (parent) {
        PlanNode** first = rcPlanChildSlot(parent, true);
        PlanNode** second = rcPlanChildSlot(parent, false);
        if (slotValue(first) == node)
            place = first;
        else if (slotValue(second) == node)
            place = second;
    } else {
        // The lookup goes by block roots, so a parentless node held only by one of the block's
        // chain fields is found only when the caller passes the block.
        if (!block) block = rcPlanOwningBlock(stmt, node);
        if (block) {
            for (PlanNode** slot : {&block->aggregateHead, &block->distinctChain,
                                    &block->orderTempTable, &block->groupChain, &block->root}) {
                if (*slot == node) {
                    place = slot;
                    break;
                }
            }
        }
    }
    if (!place) return false;
    PlanNode* input = slotValue(rcPlanChildSlot(node, true));
    // For a one-input kind both calls read the same slot, so other equals input and the removal
    // goes on. A join with only its inner filled has a null input and a non-null other, and is
    // refused. Nothing has been written up to this point.
    PlanNode* other = slotValue(rcPlanChildSlot(node, false));
    // Only the first input takes the node's place; a second one would be lost from the plan.
    if (other && other != input) return false;
    *place = input;
    // The input inherits the removed node's parent, which is null when the node was at the top.
    // For a table node there is no input, and its place simply becomes empty.
    if (PlanNode** link = rcPlanParentSlot(input)) *link = parent;
    // The node's own links are cut only after its input has been rehung, so the node handed to
    // rcPlanFreeNode no longer leads into the tree.
    if (PlanNode** slot = rcPlanChildSlot(node, true)) *slot = nullptr;
    if (PlanNode** link = rcPlanParentSlot(node)) *link = nullptr;
    rcPlanFreeNode(stmt, node);
    return true;
}

int rcPlanWalk(void* context, PlanNode* root, PlanWalkFn callback) {
    if (!callback) return 1;
    // An explicit stack keeps a deep plan from exhausting the thread's stack.
    std::vector<PlanNode*> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        PlanNode* node = pending.back();
        pending.pop_back();
        int answer = callback(context, node->kind, node);
        if (answer == 0) return 0;
        if (answer == 2) continue;
        // The inputs are read after the callback has run, so the walk follows any change the
        // callback made to them.
        PlanNode* first = slotValue(rcPlanChildSlot(node, true));
        PlanNode* second = slotValue(rcPlanChildSlot(node, false));
        // The stack is last in, first out, so second goes in first: a join with outer A and inner
        // B visits the join, A's whole subtree, then B. Comparing the slots keeps a one-input
        // node's child from being visited twice.
        if (second && second != first) pending.push_back(second);
        if (first) pending.push_back(first);
    }
    return 1;
}

PlanNode* rcPlanFindKind(PlanNode* root, uint8_t kind) {
    std::pair<uint8_t, PlanNode*> want{kind, nullptr};
    rcPlanWalk(&want, root, findKindCallback);
    return want.second;
}

PlanNode* rcPlanNextNode(PlanNode* root, PlanNode* node) {
    if (!node) return root;
    PlanNode* first = slotValue(rcPlanChildSlot(node, true));
    if (first) return first;
    PlanNode* second = slotValue(rcPlanChildSlot(node, false));
    if (second) return second;
    // With no inputs left, climb until a parent has an unvisited second input. In a join J over A
    // and B, A leads to B; from B the second input is B itself, so the climb reaches J, the root,
    // and ends with null. One-input parents are passed the same way. This relies on correct parent
    // links.
    PlanNode* from = node;
    while (from != root) {
        PlanNode* parent = rcPlanParent(from);
        if (!parent) return nullptr;  // the node lies outside root's tree
        PlanNode* other = slotValue(rcPlanChildSlot(parent, false));
        if (other && other != from) return other;
        from = parent;
    }
    return nullptr;
}

PlanNode* rcPlanNextOfKind(PlanNode* root, PlanNode* start, uint8_t kind) {
    // A null start begins again at root, so a loop that feeds each result back in must stop at the
    // first null.
    PlanNode* node = start ? rcPlanNextNode(root, start) : root;
    while (node && node->kind != kind) node = rcPlanNextNode(root, node);
    return node;
}
