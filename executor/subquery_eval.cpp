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
#include "compiler/plan_tree.h"
#include "compiler/statement.h"
#include "executor/execute.h"
#include "executor/filter_eval.h"
#include "odbc/diagnostics.h"
#include "odbc/string_helpers.h"
#include "sql/node_kinds.h"
#include "values/compare.h"
#include "values/expr_run.h"
#include "values/type_rules.h"

namespace {

constexpr uint32_t kMsgInvalidRowCount = 11482;  // "S1000'Invalid row-count in subquery."

constexpr uint32_t kKeepMinimum = 1;
constexpr uint32_t kKeepMaximum = 2;

constexpr uint16_t kTrue = 0;
constexpr uint16_t kFalse = 100;
constexpr uint16_t kFailed = 65535;

constexpr uint32_t kCacheSizeMax = 257;
constexpr uint32_t kCacheCopyMax = 256;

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

// The comparison of the left operand with the current row's item: kTrue, kFalse or kFailed.
uint16_t compareRow(Statement* stmt, PlanSubquery* node) {
    uint16_t passes = 0;
    if (rcFiltEvalPredicate(stmt, node->filterOffset, &passes) != 0) return kFailed;
    return passes ? kTrue : kFalse;
}

uint16_t rowCountError(Statement* stmt) {
    rcStmtAddError(stmt, kMsgInvalidRowCount, 0, nullptr);
    return kFailed;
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

// Fetches every row of the subquery and keeps the extreme item: 0, or -1 posted.
int16_t buildCache(Statement* stmt, PlanSubquery* node) {
    if (node->quantifier != kQuantAny && node->quantifier != kQuantAll &&
        node->quantifier != kQuantSingle)
        return 0;
    node->cacheNull = 1;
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
        keepExtreme(stmt, node, value, length, isNull);
        rcExprFreeValue(stmt, value);
    }
    if (seen) node->cacheValid = 1;
    return 0;
}

// The left operand against the cached extreme. No non-NULL item cached, or a NULL left
// operand: the comparison is unknown, so it does not hold.
uint16_t compareCached(Statement* stmt, PlanSubquery* node) {
    void* value = nullptr;
    uint32_t length = 0, isNull = 0;
    const auto type = static_cast<int16_t>(node->commonType);
    const int16_t rc = rcExprEvaluate(stmt, node->leftSlot, type, &value, &length, &isNull);
    if (rc != 0 && rc != 1) {
        rcExprFreeValue(stmt, value);
        return kFailed;
    }
    bool holds = false;
    if (!isNull && !node->cacheNull) {
        uint32_t leftCollation = rcExprResultCollation(stmt, node->leftSlot);
        uint32_t itemCollation = node->columnCollation;
        rcFillZeroPair(rcExprResultHasCollation(stmt, node->leftSlot), node->columnHasCollation,
                       &leftCollation, &itemCollation);
        const int c =
            rcCmpValues(stmt, type, 0, value, 0, node->cacheValue, leftCollation, itemCollation);
        switch (node->compareToken) {
            case kTokGe: holds = c >= 0; break;
            case kTokGt: holds = c > 0; break;
            case kTokLe: holds = c <= 0; break;
            case kTokLt: holds = c < 0; break;
            default: holds = false; break;
        }
    }
    rcExprFreeValue(stmt, value);
    return holds ? kTrue : kFalse;
}

uint16_t scan(Statement* stmt, PlanSubquery* node) {
    if (node->fcalc && node->cacheValid) return compareCached(stmt, node);
    if (node->correlated) {
        // The outer row changed: the plan is opened again so that its ranges and filters
        // read the new outer values.
        const uint16_t open = rcPlanOpenNode(stmt, node->block.root, &node->block.rootFetch,
                                             node->openPending ? 0 : 1);
        node->openPending = 0;
        if (isEnd(open)) return kFalse;
        if (!isRow(open)) return kFailed;
    }
    switch (node->quantifier) {
        case kQuantAny:
        case kQuantSingle: {
            bool seen = false;
            for (uint8_t continuation = 0;; continuation = 1) {
                uint16_t r = fetchRow(stmt, node, continuation);
                if (isEnd(r)) return kFalse;
                if (!isRow(r)) return kFailed;
                if (node->quantifier == kQuantSingle && seen) return rowCountError(stmt);
                seen = true;
                const uint16_t cmp = compareRow(stmt, node);
                if (cmp != kFalse) {
                    if (cmp == kFailed || node->quantifier == kQuantAny) return cmp;
                    r = fetchRow(stmt, node, 1);
                    if (isRow(r)) return rowCountError(stmt);
                    return isEnd(r) ? kTrue : kFailed;
                }
            }
        }
        case kQuantAll: {
            // An ALL over an empty subquery is false.
            bool seen = false;
            for (uint8_t continuation = 0;; continuation = 1) {
                const uint16_t r = fetchRow(stmt, node, continuation);
                if (isEnd(r)) return seen ? kTrue : kFalse;
                if (!isRow(r)) return kFailed;
                seen = true;
                const uint16_t cmp = compareRow(stmt, node);
                if (cmp != kTrue) return cmp;
            }
        }
        case kQuantExists: {
            const uint16_t r = fetchRow(stmt, node, 0);
            return isRow(r) ? kTrue : isEnd(r) ? kFalse : kFailed;
        }
        default: rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr); return kFailed;
    }
}

// The subquery's table is positioned by an index seek on the outer value or the extreme key:
// the first row it delivers decides.
uint16_t seekEvaluate(Statement* stmt, PlanSubquery* node) {
    if (!(node->fcalc && node->cacheValid)) {
        const uint16_t r = fetchRow(stmt, node, 0);
        if (isEnd(r)) return kFalse;
        if (!isRow(r)) return kFailed;
        node->cacheValid = 1;
    }
    if (node->quantifier == kQuantExists) return kTrue;
    return compareRow(stmt, node);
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
    if (node->negated && answer != kFailed) answer = answer == kTrue ? kFalse : kTrue;
    return answer;
}

int16_t rcSubqReset(Statement*, PlanSubquery* node) {
    node->cacheValid = 0;
    node->cacheNull = 1;
    return 0;
}

int16_t rcSubqFree(Statement*, PlanSubquery* node) {
    if (node->block.resultColumns) rcListDestroy(node->block.resultColumns);
    node->block.resultColumns = nullptr;
    rcFree(node->cacheValue);
    node->cacheValue = nullptr;
    return 0;
}
