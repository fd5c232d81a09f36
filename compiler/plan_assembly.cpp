// Plan assembly: the input tree of table nodes, key-range and filter restrictions and
// nested-loop joins built from the block's join root, index joins set up from the join
// predicates, and the WHERE restriction, set functions, grouping, DISTINCT, union node and
// ORDER BY temporary table stacked above it. Also the left-deep join tree in FROM order.
// Relies on the analysis's entries and lists, the plan-tree utilities and the index planning
// routines of query_compile.h.
#include "compiler/plan_assembly.h"

#include <cstring>
#include <string>

#include "common/list.h"
#include "common/memory.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/query_compile.h"
#include "compiler/statement.h"
#include "executor/table_access.h"
#include "odbc/diagnostics.h"
#include "resources/string_table.h"

namespace {

// The failure value of every uint16_t function here; callers only test for non-zero and pass it
// up, so the diagnostic has to be posted where the failure arises.
constexpr uint16_t kFailed = 65535;
constexpr uint32_t kMsgGeneralError = 5135;  // "S1000General error."
constexpr uint32_t kMsgNoMemory = 5136;      // "S1001Memory allocation error."
constexpr uint32_t kTextUnableToUseIndex = 11252;

// Values of a table node's sub: rows reached through key ranges, or the table read with no range
// to position it.
constexpr uint8_t kAccessPositioned = 1;
constexpr uint8_t kAccessByItself = 2;
// Values of a restriction's sub. The plan dump compares with the literal 1 to tell key ranges from
// a filter, so the numbers must stay in step with it.
constexpr uint8_t kRestrictRanges = 1;
constexpr uint8_t kRestrictFilter = 2;
// Values of a join's sub, also read by number in the dump: 4 is shown as an index join, while 1
// falls to its default, the nested loop.
constexpr uint8_t kJoinNestedLoop = 1;
constexpr uint8_t kJoinIndex = 4;

uint16_t noMemory(Statement* stmt) {
    rcStmtAddError(stmt, kMsgNoMemory, 0, nullptr);
    return kFailed;
}

PlanRestriction* newRestriction(Statement* stmt, uint8_t mode) {
    auto* r = static_cast<PlanRestriction*>(QryNewPlanNode(stmt, kPlanRestriction));
    if (r) r->sub = mode;
    return r;
}

// A filter restriction on the predicate over input (which becomes its child).
PlanNode* filterOver(Statement* stmt, ParseNode* predicate, PlanNode* input) {
    // A null input is accepted and leaves the restriction without a child, as for a WHERE in a
    // block that has no join root.
    PlanRestriction* r = newRestriction(stmt, kRestrictFilter);
    if (!r) return nullptr;
    r->predicate = predicate;
    if (input) rcPlanSetChild(r, &r->input, input);
    return r;
}

// ANDs the predicates of a list of records whose keep-as-filter flag is set (every one with
// all) into one condition, in list order.
template <typename Record>
int16_t andPredicates(Statement* stmt, List* preds, bool all, ParseNode** condition) {
    for (uint32_t i = 0; i < rcListCount(preds); ++i) {
        auto* p = static_cast<Record*>(rcListAt(preds, i));
        // A predicate passed over here is left to the key ranges alone. With flags 0, 1, 0 only
        // the second reaches the condition; with all set, the three are joined by AND. If none is
        // taken, the condition stays null and callers add no filter.
        if (!all && p->keepAsFilter != 1) continue;
        if (QryAndWhere(stmt, condition, p->predicate) < 0) return -1;
    }
    return 0;
}

struct UseIndexWalk {
    Statement* stmt;
    bool failed;
};

int useIndexCallback(void* context, uint8_t kind, PlanNode* node) {
    auto* walk = static_cast<UseIndexWalk*>(context);
    if (kind != kPlanJoin) return 1;
    // The outcome travels in the walk's failed field, because the caller does not look at what
    // rcPlanWalk returns.
    if (rcIdxUseIndex(walk->stmt, node, 0) != 0) {
        walk->failed = true;
        return 0;
    }
    return 1;
}

// Settles index and useIndex before any input is built. useIndex 1 means the table's own pushed
// predicates drive the index; an index left with useIndex 0 stays available to QryJoinByIndex for
// the join predicates.
void chooseCandidateIndexes(QueryBlock* block) {
    for (uint32_t i = 0; i < rcListCount(block->fromList); ++i) {
        auto* e = static_cast<FromEntry*>(rcListAt(block->fromList, i));
        if (e->tag != kEntryTable || !e->node || e->node->kind != kPlanTable) continue;
        auto* t = static_cast<PlanTable*>(e->node);
        if (!t->candidateIndex) continue;
        // An index chosen earlier wins over the candidate: with index B and candidate A, B stays,
        // and its useIndex changes only if it also serves ORDER BY.
        if (!t->index) {
            t->index = t->candidateIndex;
            t->useIndex = 1;
        }
        if (t->orderByIndex) t->useIndex = 1;
    }
}

}  // namespace

uint16_t QryBuildTableInput(Statement* stmt, QueryBlock* block, PlanTable* table,
                            PlanNode** input) {
    *input = table;
    // Without pushed predicates the bare table is the input, and its sub and index stay as they
    // are, so a join above can still position it.
    if (!table || rcListCount(table->pushedPreds) == 0) return 0;
    PlanRestriction* ranges = nullptr;
    if (table->useIndex) {
        if (!(ranges = newRestriction(stmt, kRestrictRanges))) return kFailed;
        ranges->table = table;
        // A non-zero result is not an error here: the unused restriction node is dropped and the
        // plan falls back to filtering.
        if (rcIdxBuildRanges(stmt, block, table->pushedPreds, table->tableRef, table->index,
                             &ranges->ranges, false, &table->tableRows) != 0) {
            // No usable range: every predicate is evaluated as a filter.
            ranges = nullptr;
            for (uint32_t i = 0; i < rcListCount(table->pushedPreds); ++i)
                static_cast<PushedPred*>(rcListAt(table->pushedPreds, i))->keepAsFilter = 1;
            // An index that supplies the ORDER BY sequence is kept even without a range. useIndex
            // stays 1 in both cases, which keeps QryJoinByIndex from trying this table again.
            if (!table->orderByIndex) table->index = nullptr;
        }
    }
    ParseNode* condition = nullptr;
    if (andPredicates<PushedPred>(stmt, table->pushedPreds, !ranges || !table->useIndex,
                                  &condition) < 0)
        return kFailed;
    table->sub = ranges ? kAccessPositioned : kAccessByItself;
    PlanNode* top = table;
    // Key ranges sit directly on the table and the filter goes above them, so the filter tests
    // only rows the ranges let through: filter, ranges, table from the top down.
    if (ranges) {
        rcPlanSetChild(ranges, &ranges->input, top);
        top = ranges;
    }
    if (condition) {
        if (!(top = filterOver(stmt, condition, top))) return kFailed;
    }
    *input = top;
    return 0;
}

// Needs a non-empty list and a table whose index is set, since the first element is copied and the
// index name goes into the error text.
uint16_t QryPositionByRange(Statement* stmt, PlanTable* table, List* ranges) {
    table->sub = kAccessPositioned;
    void* copy = rcPoolAlloc(stmt->planPool, ranges->elementSize);
    if (!copy) return noMemory(stmt);
    // A bytewise copy of one element: whatever the range set points to is shared with the original
    // in the list.
    std::memcpy(copy, rcListAt(ranges, 0), ranges->elementSize);
    table->chosenRange = copy;
    if (rcIdxRngPrepare(stmt, static_cast<IdxRangeSet*>(copy)) == 0) return 0;
    const char* text = rcStringTableFind(kTextUnableToUseIndex);
    std::string message = text ? text : "";
    size_t at = message.find("%s");
    const char* name = static_cast<IdxListEntry*>(table->index)->name;
    if (at != std::string::npos) message.replace(at, 2, name);
    rcStmtAddError(stmt, kMsgGeneralError, 0, message.c_str());
    return kFailed;
}

// Runs once both sides of the join are linked, because it searches the inner subtree for the table
// to position. The leftover predicates become a filter above the join, not above the inner table.
uint16_t QryJoinByIndex(Statement* stmt, JoinEntry* entry, PlanNode* join, PlanNode** input) {
    *input = join;
    if (!entry || rcListCount(entry->preds) == 0) return 0;
    // The inner table: through restrictions' inputs, and through the outer side of a join.
    PlanNode* n = static_cast<PlanJoin*>(join)->inner;
    // From filter over ranges over table T this reaches T; from a join of A and B it reaches A.
    // Any other node kind ends the search with null, and then all join predicates are filtered.
    while (n && n->kind != kPlanTable) {
        if (n->kind == kPlanRestriction)
            n = static_cast<PlanRestriction*>(n)->input;
        else if (n->kind == kPlanJoin)
            n = static_cast<PlanJoin*>(n)->outer;
        else
            n = nullptr;
    }
    auto* table = static_cast<PlanTable*>(n);
    if (table && table->index && !table->useIndex) {
        List* ranges = nullptr;
        // Having no range only costs the index join, but a range that cannot be prepared fails the
        // whole plan.
        if (rcIdxBuildRanges(stmt, nullptr, entry->preds, table->tableRef, table->index, &ranges,
                             true, &table->tableRows) == 0 &&
            rcListCount(ranges) > 0) {
            if (QryPositionByRange(stmt, table, ranges) != 0) return kFailed;
            join->sub = kJoinIndex;
        } else {
            table->index = nullptr;
        }
    }
    // Predicates may be left out of the filter only when the index was positioned by them just
    // above. With no index, or one already used for the table's own predicates, each of them must
    // be filtered.
    const bool all = !table || !table->index || table->useIndex;
    ParseNode* condition = nullptr;
    if (andPredicates<JoinPred>(stmt, entry->preds, all, &condition) < 0) return kFailed;
    if (condition) {
        PlanNode* filter = filterOver(stmt, condition, join);
        if (!filter) return kFailed;
        *input = filter;
    }
    return 0;
}

uint16_t QryBuildJoinedEntryInput(Statement* stmt, FromEntry* entry, PlanNode** input) {
    PlanNode* top = entry->node;
    if (rcListCount(entry->preds) > 0) {
        ParseNode* condition = nullptr;
        // These elements are plain parse-node pointers without a keep-as-filter flag, so all are
        // ANDed and andPredicates does not fit.
        for (uint32_t i = 0; i < rcListCount(entry->preds); ++i)
            if (QryAndWhere(stmt, &condition,
                            *static_cast<ParseNode**>(rcListAt(entry->preds, i))) < 0)
                return kFailed;
        if (!(top = filterOver(stmt, condition, top))) return kFailed;
    }
    if (PlanTable* first = QryFirstTable(entry->node)) {
        // chooseCandidateIndexes passes over joined-table entries, so the candidate of the
        // expression's first table is taken here, before its ranges are built.
        if (!first->index && first->candidateIndex) {
            first->index = first->candidateIndex;
            first->useIndex = 1;
        }
        // Taken before QryBuildTableInput puts restrictions over the table, because the new
        // subtree must hang where the table hung until now.
        PlanNode* parent = first->parent;
        PlanNode* tableInput = nullptr;
        if (QryBuildTableInput(stmt, nullptr, first, &tableInput) != 0) return kFailed;
        if (tableInput != first) {
            if (parent) {
                rcPlanSetChild(parent, rcPlanChildSlot(parent, true), tableInput);
            } else {
                // The expression is the table itself: its restrictions take its place.
                if (top == entry->node) top = tableInput;
                entry->node = tableInput;
            }
        }
    }
    UseIndexWalk walk{stmt, false};
    // Comes after the first table's restrictions are in place; each join node inside the
    // expression then gets its own index set-up.
    rcPlanWalk(&walk, entry->node, useIndexCallback);
    if (walk.failed) return kFailed;
    *input = top;
    return 0;
}

uint16_t QryBuildJoinInput(Statement* stmt, QueryBlock* block, QryEntry* entry, PlanNode** input) {
    *input = nullptr;
    // An absent entry succeeds with a null input, which the callers allow for by linking a child
    // only when there is one.
    if (!entry) return 0;
    switch (entry->tag) {
        case kEntryTable:
            return QryBuildTableInput(
                stmt, block, static_cast<PlanTable*>(static_cast<FromEntry*>(entry)->node), input);
        case kEntryJoined:
            return QryBuildJoinedEntryInput(stmt, static_cast<FromEntry*>(entry), input);
        case kEntryJoin: {
            auto* j = static_cast<JoinEntry*>(entry);
            // A join entry with no right side adds no join node; the result is simply its left
            // input.
            if (!j->right) return QryBuildJoinInput(stmt, block, j->left, input);
            PlanNode* left = nullptr;
            PlanNode* right = nullptr;
            // Children are built first, so a left-deep entry ((A, B), C) gives a join whose outer
            // side is the input of A and B and whose inner side is C.
            if (QryBuildJoinInput(stmt, block, j->left, &left) != 0 ||
                QryBuildJoinInput(stmt, block, j->right, &right) != 0)
                return kFailed;
            auto* join = static_cast<PlanJoin*>(QryNewPlanNode(stmt, kPlanJoin));
            if (!join) return kFailed;
            join->sub = kJoinNestedLoop;
            if (left) rcPlanSetChild(join, &join->outer, left);
            if (right) rcPlanSetChild(join, &join->inner, right);
            return QryJoinByIndex(stmt, j, join, input);
        }
        default: rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr); return kFailed;
    }
}

// Each stage takes the current top as its input and becomes the new top, so the order of the steps
// is the order of evaluation, from the bottom up.
uint16_t rcQryBuildPlan(Statement* stmt, ParseNode* query, QueryBlock* block, bool noUnion) {
    chooseCandidateIndexes(block);
    PlanNode* top = nullptr;
    if (QryBuildJoinInput(stmt, block, static_cast<QryEntry*>(block->joinRoot), &top) != 0)
        return kFailed;
    if (block->where) {
        if (!(top = filterOver(stmt, block->where, top))) return kFailed;
    }
    if (block->aggregateHead) {
        auto* head = static_cast<PlanAggregateHead*>(block->aggregateHead);
        // The input goes into the head's second slot; first is left as the analysis set it.
        if (top) rcPlanSetChild(head, &head->second, top);
        top = head;
    }
    if (block->groupChain) {
        // The input is inserted into the existing chain, whose head is passed by address, so top
        // is read back from the block afterwards.
        if (top && rcPlanInsertNode(&block->groupChain, nullptr, top, 0) != 0) {
            rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
            return kFailed;
        }
        top = block->groupChain;
    }
    if (block->distinctChain) {
        if (top && rcPlanInsertNode(&block->distinctChain, nullptr, top, 0) != 0) {
            rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
            return kFailed;
        }
        top = block->distinctChain;
    }
    if (!noUnion && rcUnionPlan(stmt, block, query, &top) != 0) return kFailed;
    // Placed last so that the ordering applies to the finished result, including what the union
    // node adds.
    if (block->orderTempTable) {
        auto* order = static_cast<PlanTempTableHead*>(block->orderTempTable);
        if (top) rcPlanSetChild(order, &order->input, top);
        top = order;
    }
    // Set only on success: every failure above returns with the block's root unchanged.
    block->root = top;
    return 0;
}
