// Subquery predicate evaluation: the scan of the subquery's rows, the cache of the minimum or
// maximum that answers an uncorrelated quantified comparison, and the row positioned by an
// index seek.
#include "executor/subquery_eval.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/filters.h"
#include "compiler/index_lists.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/statement.h"
#include "executor/execute.h"
#include "odbc/diagnostics.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"
#include "sql/node_kinds.h"
#include "sql/table_refs.h"
#include "values/compare.h"
#include "values/expr_program.h"
#include "values/expr_run.h"
#include "values/type_rules.h"

namespace {

constexpr uint32_t kMsgInvalidRowCount = 11482;  // "S1000'Invalid row-count in subquery."

constexpr uint32_t kKeepMinimum = 1;
constexpr uint32_t kKeepMaximum = 2;
constexpr uint32_t kSeekEqualKey = 3;  // seekKind: the outer value is the key sought

constexpr uint16_t kTrue = kSubqTrue;
constexpr uint16_t kFalse = kSubqFalse;
constexpr uint16_t kUnknown = kSubqUnknown;
constexpr uint16_t kFailed = kSubqFailed;

constexpr uint32_t kCacheSizeMax = 257;
constexpr uint32_t kCacheCopyMax = 256;

// TamSeek: the index's first and last key, and its answers.
constexpr uint32_t kTamSeekFirstKey = 32;
constexpr uint32_t kTamSeekLastKey = 64;
constexpr int32_t kTamNoRows = -1603;
constexpr int32_t kTamKeyNotFound = -1601;
constexpr int32_t kTamNearestKey = 1039;

bool isRow(uint16_t r) { return r == kFetchRow || r == 1; }
bool isEnd(uint16_t r) { return r == kFetchEnd || r == kFetchRangeEnd; }

bool isCharType(int16_t t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }

// One fetch of the subquery's plan; a plan that was never opened is a failure.
uint16_t fetchRow(Statement* stmt, PlanSubquery* node, uint8_t continuation) {
    QueryBlock& block = node->block;
    if (!block.root || !block.rootFetch) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return kFailed;
    }
    return block.rootFetch(stmt, block.root, continuation);
}

// The comparison of the left operand with the current row's item: kTrue, kFalse, kUnknown
// (a NULL on either side) or kFailed.
uint16_t compareRow(Statement* stmt, PlanSubquery* node) {
    uint16_t truth = 0;
    if (rcFiltEvaluate(stmt, node->filterOffset, &truth) != 0) return kFailed;
    return truth == kTruthTrue ? kTrue : truth == kTruthFalse ? kFalse : kUnknown;
}

uint16_t rowCountError(Statement* stmt) {
    rcStmtAddError(stmt, kMsgInvalidRowCount, 0, nullptr);
    return kFailed;
}

// The item's comparison that decides a quantified comparison whatever the other items give:
// a true one for ANY (and IN), a false one for ALL.
uint16_t decisive(const PlanSubquery* node) {
    return node->quantifier == kQuantAll ? kFalse : kTrue;
}

// The answer over a subquery that gives no row: ALL is true, a comparison with the missing
// single row compares with NULL, ANY and EXISTS are false.
uint16_t emptyAnswer(const PlanSubquery* node) {
    switch (node->quantifier) {
        case kQuantAll: return kTrue;
        case kQuantSingle: return kUnknown;
        default: return kFalse;
    }
}

// ANY or ALL over a subquery with rows, from the comparison with the extreme of its items
// that are not NULL: a comparison that decides stands; otherwise an unknown one (a NULL left
// operand, or no item that is not NULL) or a NULL item leaves the predicate unknown.
uint16_t fromExtreme(const PlanSubquery* node, uint16_t cmp, bool nullItem) {
    if (cmp == kFailed || cmp == decisive(node)) return cmp;
    return cmp == kUnknown || nullItem ? kUnknown : cmp;
}

// Keeps the value in the cache when it is the first non-NULL one or beyond the kept extreme.
// A NULL item is never an extreme: it is passed over.
void keepExtreme(Statement* stmt, PlanSubquery* node, const void* value, uint32_t length,
                 uint32_t isNull) {
    if (isNull) return;
    const auto type = static_cast<int16_t>(node->commonType);
    bool take = node->cacheNull != 0;
    if (!take) {
        const int c = rcCmpValues(stmt, type, 0, value, 0, node->cacheValue, node->columnCollation,
                                  node->columnCollation);
        take = node->seekKind == kKeepMinimum ? c < 0 : node->seekKind == kKeepMaximum && c > 0;
    }
    if (!take) return;
    uint32_t copy = length + (isCharType(type) ? 1 : 0);
    copy = std::min({copy, kCacheCopyMax, static_cast<uint32_t>(node->cacheSize)});
    std::memcpy(node->cacheValue, value, copy);
    if (isCharType(type) && copy > 0) node->cacheValue[std::min(length, copy - 1)] = '\0';
    node->cacheNull = 0;
}

// Fetches every row of the subquery and keeps the extreme item, and whether there was a row
// and a NULL item: 0, or -1 posted.
int16_t buildCache(Statement* stmt, PlanSubquery* node) {
    if (node->quantifier != kQuantAny && node->quantifier != kQuantAll &&
        node->quantifier != kQuantSingle)
        return 0;
    node->cacheNull = 1;
    node->itemNull = 0;
    bool seen = false;
    for (uint8_t continuation = 0;; continuation = 1) {
        const uint16_t r = fetchRow(stmt, node, continuation);
        if (isEnd(r)) break;
        if (!isRow(r)) return -1;
        if (node->quantifier == kQuantSingle && seen)
            return static_cast<int16_t>(rowCountError(stmt));
        if (!node->cacheValue) {
            uint32_t size = 0;
            rcTypeStorageSizeEx(stmt->connection, static_cast<int16_t>(node->commonType), &size);
            size = std::clamp(size, uint32_t{1}, kCacheSizeMax);
            node->cacheSize = static_cast<uint16_t>(size);
            node->cacheValue = static_cast<uint8_t*>(rcAlloc(size + 1));
            if (!node->cacheValue) {
                rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
                return -1;
            }
            std::memset(node->cacheValue, 0, size + 1);
        }
        seen = true;
        void* value = nullptr;
        uint32_t length = 0, isNull = 0;
        const int16_t rc =
            rcExprEvaluate(stmt, node->columnSlot, static_cast<int16_t>(node->commonType), &value,
                           &length, &isNull);
        if (rc != 0 && rc != 1) {
            rcExprFreeValue(stmt, value);
            return -1;
        }
        if (isNull) node->itemNull = 1;
        keepExtreme(stmt, node, value, length, isNull);
        rcExprFreeValue(stmt, value);
    }
    node->itemRows = seen ? 1 : 0;
    node->itemsKnown = 1;
    node->cacheValid = 1;
    return 0;
}

// The left operand against the cached extreme: unknown when the left operand is NULL or no
// item that is not NULL was cached.
uint16_t compareCached(Statement* stmt, PlanSubquery* node) {
    void* value = nullptr;
    uint32_t length = 0, isNull = 0;
    const auto type = static_cast<int16_t>(node->commonType);
    const int16_t rc = rcExprEvaluate(stmt, node->leftSlot, type, &value, &length, &isNull);
    if (rc != 0 && rc != 1) {
        rcExprFreeValue(stmt, value);
        return kFailed;
    }
    uint16_t truth = kUnknown;
    if (!isNull && !node->cacheNull) {
        uint32_t leftCollation = rcExprResultCollation(stmt, node->leftSlot);
        uint32_t itemCollation = node->columnCollation;
        rcFillZeroPair(rcExprResultHasCollation(stmt, node->leftSlot), node->columnHasCollation,
                       &leftCollation, &itemCollation);
        const int c =
            rcCmpValues(stmt, type, 0, value, 0, node->cacheValue, leftCollation, itemCollation);
        bool holds = false;
        switch (node->compareToken) {
            case kTokGe: holds = c >= 0; break;
            case kTokGt: holds = c > 0; break;
            case kTokLe: holds = c <= 0; break;
            case kTokLt: holds = c < 0; break;
            default: holds = false; break;
        }
        truth = holds ? kTrue : kFalse;
    }
    rcExprFreeValue(stmt, value);
    return truth;
}

uint16_t scan(Statement* stmt, PlanSubquery* node) {
    if (node->fcalc && node->cacheValid) {
        if (!node->itemRows) return emptyAnswer(node);
        return fromExtreme(node, compareCached(stmt, node), node->itemNull != 0);
    }
    if (node->correlated) {
        // The outer row changed: the plan is opened again so that its ranges and filters
        // read the new outer values.
        const uint16_t open = rcPlanOpenNode(stmt, node->block.root, &node->block.rootFetch,
                                             node->openPending ? 0 : 1);
        node->openPending = 0;
        if (isEnd(open)) return emptyAnswer(node);
        if (!isRow(open)) return kFailed;
    }
    switch (node->quantifier) {
        case kQuantAny:
        case kQuantAll: {
            // An item that decides ends the scan; else an unknown comparison makes the answer
            // unknown.
            bool unknown = false;
            for (uint8_t continuation = 0;; continuation = 1) {
                const uint16_t r = fetchRow(stmt, node, continuation);
                if (isEnd(r)) return unknown ? kUnknown : emptyAnswer(node);
                if (!isRow(r)) return kFailed;
                const uint16_t cmp = compareRow(stmt, node);
                if (cmp == kFailed || cmp == decisive(node)) return cmp;
                unknown = unknown || cmp == kUnknown;
            }
        }
        case kQuantSingle: {
            uint16_t r = fetchRow(stmt, node, 0);
            if (isEnd(r)) return emptyAnswer(node);
            if (!isRow(r)) return kFailed;
            const uint16_t cmp = compareRow(stmt, node);
            if (cmp == kFailed) return cmp;
            r = fetchRow(stmt, node, 1);
            if (isRow(r)) return rowCountError(stmt);
            return isEnd(r) ? cmp : kFailed;
        }
        case kQuantExists: {
            const uint16_t r = fetchRow(stmt, node, 0);
            return isRow(r) ? kTrue : isEnd(r) ? kFalse : kFailed;
        }
        default: rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr); return kFailed;
    }
}

// The subquery's table node that the seek positions.
PlanTable* seekTable(PlanSubquery* node) {
    for (uint32_t e = 0; e < rcListCount(node->block.fromList); ++e) {
        auto* entry = static_cast<FromEntry*>(rcListAt(node->block.fromList, e));
        if (entry->tag != kEntryTable || !entry->node || entry->node->kind != kPlanTable) continue;
        auto* table = static_cast<PlanTable*>(entry->node);
        if (table->index == node->seekIndex) return table;
    }
    return nullptr;
}

// The seek index's first key column (the item's), or null.
const IdxListColumn* itemKey(const PlanSubquery* node) {
    const auto* index = static_cast<const IdxListEntry*>(node->seekIndex);
    return index && rcListCount(index->columns)
               ? static_cast<const IdxListColumn*>(rcListAt(index->columns, 0))
               : nullptr;
}

// Whether an item can be NULL: the seek index's first key column allows NULL.
bool itemMayBeNull(const PlanSubquery* node) {
    const IdxListColumn* key = itemKey(node);
    return !key || !key->column || (key->column->flags & kColumnNullable);
}

// Learns, once per open, whether the subquery gives a row and whether an item is NULL: the
// subquery's rows are its table's rows, and NULL keys sort before every value in the seek
// index, so its first key (its last, where the item's key part descends) tells both. The
// cursor leaves the seek's position. 0, or -1 posted.
int16_t learnItems(Statement* stmt, PlanSubquery* node) {
    if (node->itemsKnown) return 0;
    PlanTable* table = seekTable(node);
    TableRefInfo* ref = table ? table->tableRef : nullptr;
    if (!ref || !ref->cursor) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    TamSession* session = ref->session       ? ref->session
                          : stmt->connection ? TamGetSession(stmt->connection)
                                             : nullptr;
    const IdxListColumn* key = itemKey(node);
    const int32_t rc =
        TamSeek(session, ref->cursor, key && !key->ascending ? kTamSeekLastKey : kTamSeekFirstKey);
    node->itemRows = 0;
    node->itemNull = 0;
    if (rc == 0 || rc == kTamNearestKey) {
        node->itemRows = 1;
        void* value = nullptr;
        uint32_t length = 0, isNull = 0;
        const int16_t got =
            rcExprEvaluate(stmt, node->columnSlot, rcExprResultType(stmt, node->columnSlot), &value,
                           &length, &isNull);
        rcExprFreeValue(stmt, value);
        if (got != 0 && got != 1) return -1;
        node->itemNull = isNull ? 1 : 0;
    } else if (rc != kTamNoRows && rc != kTamKeyNotFound) {
        rcExecPostStorage(stmt, rc);
        return -1;
    }
    node->itemsKnown = 1;
    return 0;
}

// Whether the left operand is NULL for the current outer row: 0, or -1 posted.
int16_t leftIsNull(Statement* stmt, PlanSubquery* node, bool* isNullOut) {
    void* value = nullptr;
    uint32_t length = 0, isNull = 0;
    const int16_t rc = rcExprEvaluate(stmt, node->leftSlot, rcExprResultType(stmt, node->leftSlot),
                                      &value, &length, &isNull);
    rcExprFreeValue(stmt, value);
    if (rc != 0 && rc != 1) return -1;
    *isNullOut = isNull != 0;
    return 0;
}

// x = ANY (and IN), the table positioned on the key x: the key range holds the items equal
// to x by the index, any of which the comparison may find true. None is: the answer is false
// unless a NULL decides, a NULL x over a subquery with rows, or a NULL item.
uint16_t seekEqual(Statement* stmt, PlanSubquery* node) {
    bool unknown = false;
    for (uint8_t continuation = 0;; continuation = 1) {
        const uint16_t r = fetchRow(stmt, node, continuation);
        if (isEnd(r)) break;
        if (!isRow(r)) return kFailed;
        const uint16_t cmp = compareRow(stmt, node);
        if (cmp == kFailed || cmp == kTrue) return cmp;
        unknown = unknown || cmp == kUnknown;
    }
    if (unknown) return kUnknown;
    bool leftNull = false;
    if (leftIsNull(stmt, node, &leftNull) != 0) return kFailed;
    if (!leftNull && !itemMayBeNull(node)) return kFalse;
    if (learnItems(stmt, node) != 0) return kFailed;
    return node->itemRows && (leftNull || node->itemNull) ? kUnknown : kFalse;
}

// ANY or ALL, the table positioned on the key of the items' extreme (the first non-NULL key or
// the last key): the positioned row serves every evaluation of this open. Whether the
// subquery has rows and NULL items is learned before, so that the cursor stays there.
uint16_t seekExtreme(Statement* stmt, PlanSubquery* node) {
    if (!node->cacheValid) {
        if (learnItems(stmt, node) != 0) return kFailed;
        if (!node->itemRows) return emptyAnswer(node);
        const uint16_t r = fetchRow(stmt, node, 0);
        // Rows, but no item that is not NULL.
        if (isEnd(r)) return kUnknown;
        if (!isRow(r)) return kFailed;
        node->cacheValid = 1;
    }
    return fromExtreme(node, compareRow(stmt, node), node->itemNull != 0);
}

uint16_t seekEvaluate(Statement* stmt, PlanSubquery* node) {
    if (node->quantifier == kQuantExists) {
        const uint16_t r = fetchRow(stmt, node, 0);
        return isRow(r) ? kTrue : isEnd(r) ? kFalse : kFailed;
    }
    return node->seekKind == kSeekEqualKey ? seekEqual(stmt, node) : seekExtreme(stmt, node);
}

}  // namespace

uint16_t rcSubqEvaluate(Statement* stmt, PlanSubquery* node) {
    if (!node) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return kFailed;
    }
    uint16_t answer = kFailed;
    if (node->seekApplied) {
        answer = seekEvaluate(stmt, node);
    } else if (node->fcalc && !node->cacheValid && buildCache(stmt, node) != 0) {
        answer = kFailed;
    } else {
        answer = scan(stmt, node);
    }
    // NOT IN: true and false swap; unknown stays.
    if (node->negated && (answer == kTrue || answer == kFalse))
        answer = answer == kTrue ? kFalse : kTrue;
    return answer;
}

int16_t rcSubqReset(Statement*, PlanSubquery* node) {
    node->cacheValid = 0;
    node->cacheNull = 1;
    node->itemsKnown = 0;
    node->itemRows = 0;
    node->itemNull = 0;
    return 0;
}

int16_t rcSubqFree(Statement*, PlanSubquery* node) {
    if (node->block.resultColumns) rcListDestroy(node->block.resultColumns);
    node->block.resultColumns = nullptr;
    rcFree(node->cacheValue);
    node->cacheValue = nullptr;
    return 0;
}
