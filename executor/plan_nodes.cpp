// Restriction, join, aggregate-head and UNION nodes: their open routines and fetch callbacks.
// A restriction filters its input through a compiled filter or drives its key ranges one after
// the other on the table node below; a join is a nested loop whose left-outer form returns an
// outer row once with a null inner side; the aggregate head runs its set functions over every
// row at open; the UNION node runs the branches in turn. Every pull of a query polls the
// statement's cancel request. Relies on the table nodes, the filter evaluation, the expression
// interpreter and the typed comparison.
#include "executor/plan_nodes.h"

#include <sqlext.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/filters.h"
#include "compiler/index_lists.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/statement.h"
#include "executor/execute.h"
#include "executor/table_access.h"
#include "odbc/diagnostics.h"
#include "sql/table_refs.h"
#include "values/compare.h"
#include "values/expr_program.h"
#include "values/expr_run.h"

namespace {

constexpr uint32_t kMsgUnableToUseIndex = 11252;  // "Unable to use index: %s."
constexpr uint32_t kMsgCancelled = 5142;          // "S1008Operation cancelled."

constexpr uint8_t kRestrictKeyRanges = 1;
constexpr uint8_t kRestrictFilter = 2;
constexpr uint16_t kRangeRunning = 2;
constexpr uint16_t kRangeEnded = 1;

constexpr uint8_t kJoinNestedLoop = 1;
constexpr uint8_t kJoinLeftOuter2 = 2;
constexpr uint8_t kJoinLeftOuter = 3;
constexpr uint8_t kJoinIndex = 4;
constexpr uint8_t kJoinNeedOuter = 3;
constexpr uint8_t kJoinInnerRunning = 2;

constexpr uint8_t kUnionIntoDistinct = 1;

bool outerJoin(uint8_t joinType) {
    return joinType == kJoinLeftOuter2 || joinType == kJoinLeftOuter;
}

void markNullRow(PlanNode* inner, uintptr_t on) {
    rcPlanWalk(reinterpret_cast<void*>(on), inner, rcNullRowCb);
}

IdxRangeSet* rangeAt(List* ranges, uint32_t i) {
    return static_cast<IdxRangeSet*>(rcListAt(ranges, i));
}

// The key-range form puts the range set it runs into its table node, which scans its copy.
int16_t chooseRange(Statement* stmt, PlanRestriction* node, const IdxRangeSet* range) {
    auto* table = static_cast<PlanTable*>(node->table);
    if (!table || table->kind != kPlanTable) return static_cast<int16_t>(rcPlanDamaged(stmt));
    if (!table->chosenRange) {
        table->chosenRange = rcPoolAlloc(stmt->planPool, sizeof(IdxRangeSet));
        if (!table->chosenRange) return rcStmtErrorReturn(stmt, kMsgMemoryError);
    }
    *static_cast<IdxRangeSet*>(table->chosenRange) = *range;
    return 0;
}

uint16_t restrictByFilter(Statement* stmt, PlanRestriction* node, uint8_t continuation) {
    if (node->filter == 0) return rcPlanDamaged(stmt);
    for (;;) {
        uint16_t rc = rcPlanPull(stmt, node->inputFetch, node->input, continuation);
        if (rc != kFetchRow) return rc;
        continuation = 1;
        uint16_t truth = 0;
        if (rcFiltEvaluate(stmt, node->filter, &truth) != 0) return kFetchFailed;
        if (truth == 1) return kFetchRow;
    }
}

// Whether two sets bound their first n key columns alike (the same operators and values).
bool sameLeadingBounds(const IdxRangeSet* a, const IdxRangeSet* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const auto* ra = static_cast<const IdxRange*>(rcListAt(a->columns, i));
        const auto* rb = static_cast<const IdxRange*>(rcListAt(b->columns, i));
        if (!ra || !rb || ra->startOp != rb->startOp || ra->startValue != rb->startValue ||
            ra->endOp != rb->endOp || ra->endValue != rb->endValue ||
            ra->isNullTest != rb->isNullTest)
            return false;
    }
    return true;
}

// Before the sets of a scan run: a set whose key the storage layer refuses to make scans every
// row that its earlier key columns allow (its keyColumns), and so holds the rows of each other
// set bounded alike on those columns that does not reach further itself; such sets are marked
// covered for this scan, so that no row comes twice. 0, or kFetchFailed posted.
uint16_t markCoveredRanges(Statement* stmt, PlanRestriction* node) {
    const uint32_t count = rcListCount(node->ranges);
    std::vector<uint32_t> reach(count, UINT32_MAX);  // key columns a refused set still bounds
    bool anyRefused = false;
    for (uint32_t i = 0; i < count; ++i) {
        IdxRangeSet* range = rangeAt(node->ranges, i);
        range->covered = 0;
        if (range->duplicate) continue;
        if (chooseRange(stmt, node, range) != 0) return kFetchFailed;
        uint8_t op = 0;
        bool refused = false;
        uint16_t rc = rcIdxRngMakeKey(stmt, node->table, &op, &refused);
        if (rc != kFetchRow && rc != kFetchRangeEnd) return rc;
        if (rc == kFetchRow && refused) {
            reach[i] = static_cast<IdxRangeSet*>(static_cast<PlanTable*>(node->table)->chosenRange)
                           ->keyColumns;
            anyRefused = true;
        }
    }
    if (!anyRefused) return kFetchRow;
    for (uint32_t j = 0; j < count; ++j) {
        IdxRangeSet* wide = rangeAt(node->ranges, j);
        if (reach[j] == UINT32_MAX || wide->covered) continue;
        for (uint32_t m = 0; m < count; ++m) {
            IdxRangeSet* other = rangeAt(node->ranges, m);
            if (m == j || other->duplicate || other->covered || reach[m] < reach[j]) continue;
            if (sameLeadingBounds(wide, other, reach[j])) other->covered = 1;
        }
    }
    return kFetchRow;
}

uint16_t restrictByRanges(Statement* stmt, PlanRestriction* node, uint8_t continuation) {
    if (continuation == 0) {
        node->rangeState = kRangeRunning;
        node->rangeIndex = 0;
        if (rcListCount(node->ranges) >= 2) {
            uint16_t rc = markCoveredRanges(stmt, node);
            if (rc != kFetchRow) return rc;
        }
    }
    bool starting = continuation == 0;
    while (node->rangeIndex < rcListCount(node->ranges)) {
        IdxRangeSet* range = rangeAt(node->ranges, node->rangeIndex);
        if (range->duplicate || range->covered) {
            ++node->rangeIndex;
            node->rangeState = kRangeEnded;
            continue;
        }
        uint8_t childContinue = 1;
        if (starting || node->rangeState == kRangeEnded) {
            if (chooseRange(stmt, node, range) != 0) return kFetchFailed;
            node->rangeState = kRangeRunning;
            childContinue = 0;
        }
        starting = false;
        uint16_t rc = rcPlanPull(stmt, node->inputFetch, node->input, childContinue);
        if (rc != kFetchRangeEnd) return rc;
        ++node->rangeIndex;
        node->rangeState = kRangeEnded;
    }
    return kFetchEnd;
}

// A start value of range set a's key column, in the type of a's end value.
struct StartValue {
    explicit StartValue(Statement* s) : stmt(s) {}
    ~StartValue() {
        if (data) rcExprFreeValue(stmt, data);
    }
    StartValue(const StartValue&) = delete;
    StartValue& operator=(const StartValue&) = delete;
    Statement* stmt;
    void* data = nullptr;
    uint32_t length = 0;
    uint32_t isNull = 0;
};

}  // namespace

uint16_t rcPlanDamaged(Statement* stmt) {
    rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
    return kFetchFailed;
}

uint16_t rcPlanPull(Statement* stmt, PlanFetch fetch, PlanNode* input, uint8_t continuation) {
    if (!fetch || !input) return rcPlanDamaged(stmt);
    // A query that reads many rows it does not return (a join, a filter) stops at a cancel
    // between two of them; a statement that changes rows is never stopped halfway.
    if (stmt->kind == kKindSelect &&
        std::atomic_ref<uint32_t>(stmt->cancelRequested).load(std::memory_order_relaxed) != 0) {
        rcStmtAddError(stmt, kMsgCancelled, 0, nullptr);
        return kFetchFailed;
    }
    return fetch(stmt, input, continuation);
}

// ---- Restriction ----

uint16_t rcRestrictOpen(Statement* stmt, PlanNode* node, uint8_t reopen) {
    auto* restriction = static_cast<PlanRestriction*>(node);
    if (reopen || restriction->sub != kRestrictKeyRanges) return 0;
    const uint32_t count = rcListCount(restriction->ranges);
    for (uint32_t i = 0; i < count; ++i) {
        IdxRangeSet* range = rangeAt(restriction->ranges, i);
        if (rcIdxRngPrepare(stmt, range) == 0) continue;
        char text[160];
        std::snprintf(text, sizeof text, rcLoadMessage(kMsgUnableToUseIndex),
                      range->index ? range->index->name : "");
        rcStmtAddError(stmt, kMsgGeneralError, 0, text);
        return kFetchFailed;
    }
    if (count > 0 && chooseRange(stmt, restriction, rangeAt(restriction->ranges, 0)) != 0)
        return kFetchFailed;
    if (count >= 2 && rcRangeDropDuplicates(stmt, restriction->ranges) != 0) return kFetchFailed;
    return 0;
}

uint16_t rcRestrictFetch(Statement* stmt, PlanNode* node, uint8_t continuation) {
    auto* restriction = static_cast<PlanRestriction*>(node);
    if (restriction->sub == kRestrictFilter)
        return restrictByFilter(stmt, restriction, continuation);
    if (restriction->sub == kRestrictKeyRanges)
        return restrictByRanges(stmt, restriction, continuation);
    return rcPlanDamaged(stmt);
}

int rcRangeOverlaps(Statement* stmt, const IdxRangeSet* a, const IdxRangeSet* b) {
    const uint32_t count = rcListCount(a->columns);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* ra = static_cast<const IdxRange*>(rcListAt(a->columns, i));
        const auto* rb = static_cast<const IdxRange*>(rcListAt(b->columns, i));
        if (ra->startOp != kRangeStartGe && ra->startOp != kRangeStartEq) return 0;
        if (!rb || rb->startValue == 0 || ra->startValue == 0) return 0;
        // In the key column's type, as the start keys are made: a literal's own type may be
        // another (a date literal's text) than the parameter's beside it.
        const auto* key = a->index && i < rcListCount(a->index->columns)
                              ? static_cast<const IdxListColumn*>(rcListAt(a->index->columns, i))
                              : nullptr;
        const int16_t type =
            key && key->column ? key->column->sqlType : rcExprResultType(stmt, ra->endValue);
        StartValue va(stmt), vb(stmt);
        int16_t rc = rcExprEvaluate(stmt, ra->startValue, type, &va.data, &va.length, &va.isNull);
        int16_t rcB = 0;
        if (rc == 0 || rc == 1)
            rcB = rcExprEvaluate(stmt, rb->startValue, type, &vb.data, &vb.length, &vb.isNull);
        // A value the other's type cannot hold, or a text cut to it, is no start of the same
        // rows: the set that holds it scans (or finds nothing) for itself.
        const bool text = type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR;
        if ((rc != 0 && rc != 1) || (rcB != 0 && rcB != 1) || (text && (rc == 1 || rcB == 1))) {
            rcClearErrors(nullptr, nullptr, stmt);
            return 0;
        }
        if (rcCmpValuesLen(stmt, type, va.isNull != 0, va.data, va.length, vb.isNull != 0, vb.data,
                           vb.length, 0, 0) != 0)
            return 0;
    }
    return 1;
}

int16_t rcRangeDropDuplicates(Statement* stmt, List* ranges) {
    const uint32_t count = rcListCount(ranges);
    for (uint32_t i = 0; i < count; ++i) rangeAt(ranges, i)->duplicate = 0;
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t j = i + 1; j < count; ++j)
            if (rcRangeOverlaps(stmt, rangeAt(ranges, j), rangeAt(ranges, i)) == 1)
                rangeAt(ranges, i)->duplicate = 1;
    }
    return 0;
}

// ---- Join ----

uint16_t rcNestedLoopOpen(Statement*, PlanNode*, uint8_t) { return 0; }

uint16_t rcNestedLoopFetch(Statement* stmt, PlanNode* node, uint8_t continuation) {
    auto* join = static_cast<PlanJoin*>(node);
    const uint8_t joinType = join->sub;
    if (continuation == 0) {
        join->outerContinue = 0;
        join->innerContinue = 0;
        join->joinState = kJoinNeedOuter;
    }
    for (;;) {
        if (join->joinState == kJoinNeedOuter) {
            uint16_t rc = rcPlanPull(stmt, join->outerFetch, join->outer, join->outerContinue);
            if (rc != kFetchRow) return rc;
            join->outerContinue = 1;
            if (outerJoin(joinType)) markNullRow(join->inner, 0);
        }
        uint16_t rc = rcPlanPull(stmt, join->innerFetch, join->inner, join->innerContinue);
        if (rc == kFetchRangeEnd) rc = kFetchEnd;
        if (rc != kFetchEnd) {
            join->joinState = kJoinInnerRunning;
            join->innerContinue = 1;
            return rc;
        }
        if (outerJoin(joinType) && join->joinState == kJoinNeedOuter) {
            // This outer row found no inner row: it comes once with a null inner side.
            markNullRow(join->inner, 1);
            join->innerContinue = 0;
            return kFetchRow;
        }
        if (join->innerContinue == 1) {
            join->joinState = kJoinNeedOuter;
            join->innerContinue = 0;
            continue;
        }
        // No inner row at all for this outer row. An inner input that does not depend on the
        // outer row has none for any other outer row either.
        if (joinType == kJoinIndex || joinType == kJoinLeftOuter2) continue;
        if (joinType == kJoinNestedLoop || joinType == kJoinLeftOuter) return kFetchEnd;
        return rcPlanDamaged(stmt);
    }
}

int rcNullRowCb(void* context, uint8_t kind, PlanNode* node) {
    const uint32_t on = reinterpret_cast<uintptr_t>(context) != 0 ? 1 : 0;
    if (kind == kPlanTable) {
        if (TableRefInfo* ref = static_cast<PlanTable*>(node)->tableRef) ref->nullRow = on;
    } else if (kind == kPlanTempTable) {
        static_cast<PlanTempTableHead*>(node)->nullRow = on;
    }
    return 1;
}

// ---- Aggregate head ----

uint16_t rcAggHeadOpen(Statement* stmt, PlanNode* node, uint8_t) {
    auto* head = static_cast<PlanAggregateHead*>(node);
    uint8_t continuation = 0;
    for (;;) {
        uint16_t rc = rcPlanPull(stmt, head->firstFetch, head->first, continuation);
        continuation = 1;
        if (rc == kFetchEnd) return 0;
        if (rc != kFetchRow) return rc;
    }
}

uint16_t rcAggHeadFetch(Statement* stmt, PlanNode* node, uint8_t continuation) {
    auto* head = static_cast<PlanAggregateHead*>(node);
    if (head->done) return continuation == 0 ? kFetchRow : kFetchEnd;
    if (continuation == 0) {
        PlanResetContext context;
        rcPlanWalk(&context, head->second, rcPlanNodeReset);
        head->secondFetch = context.callback;
        if (!head->secondFetch) return rcPlanDamaged(stmt);
    }
    return rcPlanPull(stmt, head->secondFetch, head->second, continuation);
}

// ---- UNION ----

uint16_t rcUnionOpen(Statement* stmt, PlanNode* node, uint8_t) {
    auto* u = static_cast<PlanUnionHead*>(node);
    if (u->firstOpen) {
        u->firstOpen = 0;
        u->savedResultColumns = stmt->resultColumns;
        return 0;
    }
    rcUnionRestoreColumns(stmt, node);
    // An execution that stopped before the last branch left a later branch linked in; every
    // open starts again from the first branch's rows and columns.
    if (u->firstBranchInput && u->input != u->firstBranchInput) {
        stmt->resultColumns = u->savedResultColumns;
        rcPlanSetChild(u, &u->input, u->firstBranchInput);
    }
    return 0;
}

int16_t rcUnionRestoreColumns(Statement*, PlanNode* node) {
    auto* u = static_cast<PlanUnionHead*>(node);
    u->firstOpen = 0;
    if (u->unionTemp) {
        auto* temp = static_cast<PlanTempTableHead*>(u->unionTemp);
        if (temp->savedColumns) temp->columns = temp->savedColumns;
    }
    return 0;
}

int16_t rcUnionCopyColumns(Statement* stmt, PlanNode* node, PlanNode* branchNode, void* block) {
    // The temporary table collecting the branches' rows goes on filling from the next branch:
    // it takes that branch's columns, whose expressions read the branch's tables, in the
    // places its sorter gave its own columns.
    auto* u = static_cast<PlanUnionHead*>(node);
    auto* temp = static_cast<PlanTempTableHead*>(u->unionTemp);
    auto* branch = static_cast<PlanTempTableHead*>(branchNode);
    if (!temp || !branch || rcListCount(branch->columns) != rcListCount(temp->columns)) {
        rcPlanDamaged(stmt);
        return -1;
    }
    stmt->resultColumns = static_cast<QueryBlock*>(block)->resultColumns;
    for (uint32_t i = 0; i < rcListCount(branch->columns); ++i) {
        auto* c = static_cast<TempColumn*>(rcListAt(branch->columns, i));
        const auto* own = static_cast<const TempColumn*>(rcListAt(temp->columns, i));
        if (c->exprSlot) {
            c->sqlType = rcExprResultType(stmt, c->exprSlot);
            c->length = rcExprResultLength(stmt, c->exprSlot);
            c->precision = c->length;
            c->valueSource = rcExprValuePtr(stmt, c->exprSlot);
        }
        // The kind the fill settled on (a long value carried whole), with its place.
        c->columnKind = own->columnKind;
        c->bookmarkLength = own->bookmarkLength;
        c->directCopy = nullptr;
        c->directCopyArg = nullptr;
        c->sorterColumn = own->sorterColumn;
    }
    temp->columns = branch->columns;
    return 0;
}

namespace {

PlanNode* inputOf(PlanNode* node) {
    PlanNode** slot = node ? rcPlanChildSlot(node, true) : nullptr;
    return slot ? *slot : nullptr;
}

// From a branch's root down through the kinds given to the first node of kind want.
PlanNode* descendTo(PlanNode* node, uint8_t want, uint8_t passA, uint8_t passB) {
    while (node && node->kind != want) {
        if (node->kind != passA && node->kind != passB) return nullptr;
        node = inputOf(node);
    }
    return node;
}

// The input of the next branch's plan, with the statement's result columns (and the union's
// temporary table) switched to that branch; null, posted, when that cannot be done.
PlanNode* nextBranchInput(Statement* stmt, PlanUnionHead* u, UnionBranch* branch) {
    QueryBlock* block = &branch->block;
    PlanNode* root = block->root;
    QueryBlock* record = rcDrsCursorRecord(stmt);
    PlanNode* temp = nullptr;
    if (u->unionMode == kUnionIntoDistinct) {
        temp = inputOf(descendTo(root, kPlanDistinct, kPlanTempTable, kPlanUnion));
        if (temp && temp->kind != kPlanTempTable) temp = nullptr;
    } else if (record && record->root && record->root->kind == kPlanTempTable) {
        temp = descendTo(root, kPlanTempTable, kPlanDistinct, kPlanUnion);
    } else {
        stmt->resultColumns = block->resultColumns;
        PlanNode* input = inputOf(root);
        if (!input) rcPlanDamaged(stmt);
        return input;
    }
    if (!temp) {
        rcPlanDamaged(stmt);
        return nullptr;
    }
    if (rcUnionCopyColumns(stmt, u, temp, block) != 0) return nullptr;
    PlanNode* input = inputOf(inputOf(temp));
    if (!input) rcPlanDamaged(stmt);
    return input;
}

}  // namespace

uint16_t rcUnionFetch(Statement* stmt, PlanNode* node, uint8_t continuation) {
    auto* u = static_cast<PlanUnionHead*>(node);
    if (continuation == 0) u->unionContinue = 0;
    uint16_t rc = rcPlanPull(stmt, u->inputFetch, u->input, u->unionContinue);
    u->unionContinue = 1;
    while (rc == kFetchEnd) {
        if (!stmt->unionBranches) return kFetchEnd;
        const uint32_t index = stmt->unionBranchIndex;
        auto* branch = static_cast<UnionBranch*>(rcListAt(stmt->unionBranches, index));
        if (!branch || branch->separator) {
            // A separator ends the run of branches whose duplicates this node's DISTINCT
            // removes; the union node above goes on after it.
            if (branch) ++stmt->unionBranchIndex;
            stmt->resultColumns = u->savedResultColumns;
            rcPlanSetChild(u, &u->input, u->firstBranchInput);
            return kFetchEnd;
        }
        ++stmt->unionBranchIndex;
        PlanNode* child = nextBranchInput(stmt, u, branch);
        if (!child) return kFetchFailed;
        rcPlanSetChild(u, &u->input, child);
        if ((rc = rcPlanOpenNode(stmt, child, &u->inputFetch, 0)) != 0) return rc;
        rc = rcPlanPull(stmt, u->inputFetch, u->input, 0);
    }
    return rc;
}
