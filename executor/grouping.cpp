// DISTINCT, group, group-head and set-function nodes. DISTINCT drops a row equal to the row
// before it; the group node signals each group's end with 101 and keeps the group's last row
// current for the output row; the group head turns each group into one row; set functions
// accumulate MIN, MAX, SUM, COUNT and AVG between two group breaks. Rows arrive sorted by the
// temporary table below, so equality here is the sorter's equality of whole values. Relies on
// the expression interpreter, the typed comparison, exact decimals and the storage interface.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <sqlext.h>

#include "common/byte_order.h"
#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/statement.h"
#include "executor/execute.h"
#include "executor/plan_nodes.h"
#include "executor/table_access.h"
#include "executor/temp_tables.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "sql/table_refs.h"
#include "values/compare.h"
#include "values/decimal.h"
#include "values/expr_program.h"
#include "values/expr_run.h"
#include "values/type_table.h"

namespace {

// "Bookmark Error. Possible bad or out of date index."
constexpr uint32_t kMsgBookmarkError = 11303;
// An exact SUM or AVG whose addition leaves the 38-digit range.
constexpr uint32_t kMsgSumOutOfRange = 5116;  // "22003Numeric value out of range."

constexpr uint8_t kFnMinimum = 1;
constexpr uint8_t kFnMaximum = 2;
constexpr uint8_t kFnSum = 3;
constexpr uint8_t kFnCount = 4;
constexpr uint8_t kFnAverage = 5;

constexpr uint8_t kSeekByIndex = 1;  // seekMode: one index seek answers MIN or MAX
constexpr uint32_t kSeekFirstNonNull = 32;
constexpr uint32_t kSeekLastKey = 64;
constexpr int32_t kTamNoRows = -1603;
constexpr int32_t kTamKeyNotFound = -1601;
constexpr int32_t kTamNearestKey = 1039;
constexpr int32_t kTamNoKeyValue = 1041;

constexpr uint32_t kSetFnArea = 256;  // accumulator and current value
constexpr uint32_t kSetFnMaxLength = 255;
constexpr uint32_t kValueScratch = 260;  // first try of an evaluation
constexpr uint32_t kWholeValueMax = 65536;
constexpr uint32_t kBookmarkMax = 260;

constexpr uint8_t kGroupFirstRow = 1;
constexpr uint8_t kGroupAfterBreak = 2;
constexpr uint8_t kGroupInside = 3;
constexpr uint8_t kGroupExhausted = 4;

uint16_t noMemory(Statement* stmt) {
    rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
    return kFetchFailed;
}

bool isCharType(int16_t type) {
    return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR;
}
bool isBinaryType(int16_t type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

TamSession* sessionOf(Statement* stmt, const TableRefInfo* ref) {
    if (ref->session) return ref->session;
    return stmt->connection ? TamGetSession(stmt->connection) : nullptr;
}

// A set function cuts every long value it reads to its 255-byte area: one warning tells it,
// not one per row.
void postTruncation(Statement* stmt) {
    for (uint32_t i = 0; i < rcListCount(stmt->diag.records); ++i)
        if (static_cast<const rcDiagRecord*>(rcListAt(stmt->diag.records, i))->messageId ==
            kMsgDataTruncated)
            return;
    rcStmtAddError(stmt, kMsgDataTruncated, 0, nullptr);
}

// Equality of two values of one engine type as the sorter orders them, so that a run of equal
// keys in the sorted rows is exactly one run here: NULL equals NULL; character and binary
// values are equal only when every byte is (the sorter's tie-break orders case variants
// apart); doubles compare exactly as the sort does; exact decimals, dates and times by value
// (1.0 and 1.00 are one key); other types by their bytes.
bool sameValue(Statement* stmt, int16_t type, uint32_t nullA, const uint8_t* a, uint32_t lengthA,
               uint32_t nullB, const uint8_t* b, uint32_t lengthB) {
    if (nullA || nullB) return nullA && nullB;
    if (isCharType(type) || isBinaryType(type))
        return lengthA == lengthB && std::memcmp(a, b, lengthA) == 0;
    switch (type) {
        case SQL_FLOAT:
        case SQL_DOUBLE: {
            const double x = rdF64(a), y = rdF64(b);
            if (x != x || y != y) return x != x && y != y;
            return x == y;
        }
        case SQL_REAL: {
            const float x = rdF32(a), y = rdF32(b);
            if (x != x || y != y) return x != x && y != y;
            return x == y;
        }
        case SQL_BIT:
        case SQL_DATE:
        case SQL_TIME:
        case SQL_TIMESTAMP:
        case kEngineNumeric: return rcCmpValues(stmt, type, 0, a, 0, b, 0, 0) == 0;
        default: return lengthA == lengthB && std::memcmp(a, b, lengthA) == 0;
    }
}

// One value evaluated whole: into a small buffer first, and again into one large enough when
// the value did not fit, so that long values compare by all their bytes.
class WholeValue {
public:
    WholeValue() = default;
    WholeValue(const WholeValue&) = delete;
    WholeValue& operator=(const WholeValue&) = delete;
    // The answer of rcExprRun (0, 1, or -1 posted); -1 with 5136 posted when no memory.
    int16_t run(Statement* stmt, uint16_t slot, int16_t type) {
        data_ = small_;
        int16_t rc = rcExprRun(stmt, slot, type, small_, sizeof small_, &length, 0, &isNull);
        if (rc < 0 || isNull || !cut(type, sizeof small_)) return rc;
        const uint32_t size = std::min(length + 1, kWholeValueMax);
        try {
            large_.assign(size, 0);
        } catch (const std::bad_alloc&) {
            rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
            return -1;
        }
        data_ = large_.data();
        rc = rcExprRun(stmt, slot, type, data_, size, &length, 0, &isNull);
        // A value the interpreter itself cuts is compared as far as it delivers it.
        if (rc >= 0 && cut(type, size)) length = isCharType(type) ? size - 1 : size;
        return rc;
    }
    const uint8_t* data() const { return data_; }
    uint32_t length = 0;
    uint32_t isNull = 0;

private:
    bool cut(int16_t type, uint32_t size) const {
        return isCharType(type) ? length + 1 > size : length > size;
    }
    uint8_t small_[kValueScratch] = {};
    std::vector<uint8_t> large_;
    uint8_t* data_ = small_;
};

// Gives a plain block room for size bytes (zero-filled), keeping nothing of its contents.
bool ensureBlock(uint8_t** block, uint32_t size) {
    if (*block && rcMemSize(*block) >= size) return true;
    void* grown = *block;
    if (rcRealloc(&grown, size) != 0) return false;
    *block = static_cast<uint8_t*>(grown);
    return true;
}

// ---- DISTINCT ----

DistinctColumn* distinctColumn(PlanDistinct* node, uint32_t i) {
    return static_cast<DistinctColumn*>(rcListAt(node->columns, i));
}

void freeDistinctBuffers(PlanDistinct* node) {
    for (uint32_t i = 0; i < rcListCount(node->columns); ++i) {
        DistinctColumn* c = distinctColumn(node, i);
        rcFree(c->previous);
        c->previous = nullptr;
        c->previousNull = 0;
        c->previousLength = 0;
    }
}

// 1 when the current row differs from the saved one in some column, 0 when it equals it,
// -1 after posting.
int16_t distinctDiffers(Statement* stmt, PlanDistinct* node) {
    WholeValue value;
    for (uint32_t i = 0; i < rcListCount(node->columns); ++i) {
        DistinctColumn* c = distinctColumn(node, i);
        if (value.run(stmt, c->slot, rcExprResultType(stmt, c->slot)) < 0) return -1;
        if (!sameValue(stmt, rcExprResultType(stmt, c->slot), value.isNull, value.data(),
                       value.length, c->previousNull, c->previous, c->previousLength))
            return 1;
    }
    return 0;
}

// ---- Group ----

GroupKeyValue* keyAt(List* keys, uint32_t i) {
    return static_cast<GroupKeyValue*>(rcListAt(keys, i));
}

void freeKeys(List** keys) {
    for (uint32_t i = 0; i < rcListCount(*keys); ++i) {
        GroupKeyValue* k = keyAt(*keys, i);
        rcFree(k->buffer);
        k->buffer = nullptr;
    }
    if (*keys) rcListDestroy(*keys);
    *keys = nullptr;
}

// Evaluates a key slot whole into its key value, growing the buffer for a long value.
int16_t evaluateKey(Statement* stmt, uint16_t slot, GroupKeyValue* key) {
    WholeValue value;
    if (value.run(stmt, slot, key->type) < 0) return -1;
    key->isNull = value.isNull;
    key->length = value.isNull ? 0 : value.length;
    const uint32_t needed = std::max<uint32_t>(key->length + 1, key->size);
    if (needed > key->size || !key->buffer) {
        if (!ensureBlock(&key->buffer, needed)) {
            rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
            return -1;
        }
        key->size = static_cast<uint16_t>(std::min<uint32_t>(needed, 0xFFFF));
    }
    std::memset(key->buffer, 0, key->size);
    std::memcpy(key->buffer, value.data(), std::min<uint32_t>(key->length, key->size));
    return 0;
}

int16_t evaluateKeys(Statement* stmt, PlanGroup* group, List* keys) {
    for (uint32_t i = 0; i < rcListCount(group->keySlots); ++i) {
        const auto* slot = static_cast<const uint16_t*>(rcListAt(group->keySlots, i));
        GroupKeyValue* key = keyAt(keys, i);
        if (!slot || !key || evaluateKey(stmt, *slot, key) < 0) return -1;
    }
    return 0;
}

bool keysEqual(Statement* stmt, PlanGroup* group) {
    for (uint32_t i = 0; i < rcListCount(group->currentKeys); ++i) {
        const GroupKeyValue* a = keyAt(group->currentKeys, i);
        const GroupKeyValue* b = keyAt(group->nextKeys, i);
        if (!sameValue(stmt, a->type, a->isNull, a->buffer, a->length, b->isNull, b->buffer,
                       b->length))
            return false;
    }
    return true;
}

int16_t makeKeys(Statement* stmt, PlanGroup* group, List** keys) {
    *keys = rcListCreate(4, sizeof(GroupKeyValue), 0, stmt->planPool);
    if (!*keys) return -1;
    for (uint32_t i = 0; i < rcListCount(group->keySlots); ++i) {
        const uint16_t slot = *static_cast<const uint16_t*>(rcListAt(group->keySlots, i));
        GroupKeyValue key{};
        key.type = rcExprResultType(stmt, slot);
        key.size = static_cast<uint16_t>(
            std::clamp<uint32_t>(rcExprResultLength(stmt, slot) + 1, 1, kSetFnArea));
        key.buffer = static_cast<uint8_t*>(rcAlloc(key.size));
        if (!key.buffer) return -1;
        if (rcListAppend(*keys, &key) != kListOk) {
            rcFree(key.buffer);
            return -1;
        }
    }
    return 0;
}

// ---- Set functions ----

bool exactArgument(int16_t type) {
    return type == kEngineNumeric || type == SQL_DECIMAL || type == SQL_NUMERIC ||
           type == SQL_BIGINT;
}

void resetAccumulator(PlanSetFunction* fn) {
    std::memset(fn->accumulator, 0, kSetFnArea);
    rcSetFnReset(fn);
}

// The index seek that answers MIN or MAX: kFetchRow with the value in the accumulator (or
// noValue set), kFetchEnd for an empty index, else a posted failure.
uint16_t seekValue(Statement* stmt, PlanSetFunction* fn) {
    auto* index = static_cast<const IdxListEntry*>(fn->seekIndex);
    TableRefInfo* ref = index ? index->table : nullptr;
    if (!ref || !ref->cursor) return rcPlanDamaged(stmt);
    TamSession* session = sessionOf(stmt, ref);
    int32_t rc = TamSetIndex(session, ref->cursor, index->name);
    if (rc != 0) return rcExecPostStorage(stmt, rc, nullptr);
    rc = TamSeek(session, ref->cursor,
                 fn->functionCode == kFnMinimum ? kSeekFirstNonNull : kSeekLastKey);
    if (rc == kTamNoRows || rc == kTamKeyNotFound) return kFetchEnd;
    if (rc == kTamNoKeyValue) {
        fn->noValue = 1;
        return kFetchRow;
    }
    if (rc != 0 && rc != kTamNearestKey) return rcExecPostStorage(stmt, rc, nullptr);
    std::memset(fn->current, 0, kSetFnArea);
    uint32_t length = 0, isNull = 0;
    int16_t run =
        rcExprRun(stmt, fn->slot, fn->resultType, fn->current, kSetFnArea, &length, 0, &isNull);
    if (run < 0) return kFetchFailed;
    if (run == 1) {
        if (isCharType(fn->resultType) && length > kSetFnMaxLength) postTruncation(stmt);
        stmt->rowWarning = 1;
    }
    if (isNull) {
        fn->noValue = 1;
        return kFetchRow;
    }
    std::memcpy(fn->accumulator, fn->current, kSetFnArea);
    fn->first = 0;
    return kFetchRow;
}

// One row's step of the accumulation, its arithmetic under a floating-point scope of its own:
// 0, or -1 after posting.
int16_t accumulate(Statement* stmt, PlanSetFunction* fn) {
    const bool count = fn->functionCode == kFnCount;
    uint32_t length = 0, isNull = 0;
    bool warning = false;
    if (fn->slot) {
        const int16_t type = count ? rcExprResultType(stmt, fn->slot) : fn->resultType;
        std::memset(fn->current, 0, kSetFnArea);
        int16_t rc = rcExprRun(stmt, fn->slot, type, fn->current, kSetFnArea, &length, 0, &isNull);
        if (rc < 0) return -1;
        const bool cut = (isCharType(type) && length > kSetFnMaxLength) ||
                         (isBinaryType(type) && length > kSetFnArea);
        if (rc == 1 && !(count && cut)) {
            // COUNT needs no more of a long value than whether it is NULL.
            if (cut) postTruncation(stmt);
            warning = true;
        }
        length = std::min(length, isBinaryType(type) ? kSetFnArea : kSetFnMaxLength);
    }
    int16_t result = 0;
    {
        ExprFpScope fp(stmt);
        if (!isNull) {
            const int16_t type = fn->resultType;
            switch (fn->functionCode) {
                case kFnMinimum:
                case kFnMaximum: {
                    bool take = fn->first != 0;
                    if (!take) {
                        const uint32_t compared = std::min(fn->precision, kSetFnArea);
                        int16_t c = rcCmpValuesLen(stmt, type, 0, fn->current, compared, 0,
                                                   fn->accumulator, compared, 0, 0);
                        take = fn->functionCode == kFnMinimum ? c < 0 : c > 0;
                    }
                    if (take) {
                        const uint32_t copy =
                            std::min(length + (isCharType(type) ? 1 : 0), kSetFnArea);
                        std::memset(fn->accumulator, 0, kSetFnArea);
                        std::memcpy(fn->accumulator, fn->current, copy);
                    }
                    break;
                }
                case kFnCount: ++fn->count; break;
                case kFnAverage:
                case kFnSum:
                    if (fn->functionCode == kFnAverage) ++fn->count;
                    if (type == kEngineNumeric) {
                        alignas(8) uint8_t sum[kNumericSize] = {};
                        if (rcNumValueAdd(fn->accumulator, fn->current, sum) != 0) {
                            rcStmtAddError(stmt, kMsgSumOutOfRange, 0, nullptr);
                            result = -1;
                            break;
                        }
                        std::memcpy(fn->accumulator, sum, kNumericSize);
                    } else {
                        wrF64(fn->accumulator, rdF64(fn->accumulator) + rdF64(fn->current));
                    }
                    break;
                default:
                    rcPlanDamaged(stmt);
                    result = -1;
                    break;
            }
            if (result == 0) fn->first = 0;
        }
        if (uint16_t fault = ExprFpScope::fault()) {
            rcStmtAddError(stmt, fault, 0, nullptr);
            fn->first = 0;
            result = -1;
        }
    }
    if (warning) stmt->rowWarning = 1;
    return result;
}

}  // namespace

// ---- DISTINCT ----

uint16_t rcDistinctOpen(Statement* stmt, PlanNode* node, uint8_t reopen) {
    auto* d = static_cast<PlanDistinct*>(node);
    if (!d->columns) return rcPlanDamaged(stmt);
    if (reopen) return 0;
    for (uint32_t i = 0; i < rcListCount(d->columns); ++i) {
        DistinctColumn* c = distinctColumn(d, i);
        c->previousNull = 0;
        c->previousLength = 0;
        if (c->previous) continue;
        const uint32_t size =
            std::clamp<uint32_t>(rcExprResultLength(stmt, c->slot), 1, kSetFnArea);
        c->previous = static_cast<uint8_t*>(rcAlloc(size));
        if (!c->previous) {
            // The column list stays, so that a later execution can try again.
            freeDistinctBuffers(d);
            return noMemory(stmt);
        }
    }
    return 0;
}

int16_t rcDistinctSaveRow(Statement* stmt, PlanNode* node) {
    auto* d = static_cast<PlanDistinct*>(node);
    WholeValue value;
    for (uint32_t i = 0; i < rcListCount(d->columns); ++i) {
        DistinctColumn* c = distinctColumn(d, i);
        if (value.run(stmt, c->slot, rcExprResultType(stmt, c->slot)) < 0) return -1;
        c->previousNull = value.isNull;
        c->previousLength = value.isNull ? 0 : value.length;
        if (!ensureBlock(&c->previous, std::max<uint32_t>(c->previousLength, 1))) {
            rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
            return -1;
        }
        std::memcpy(c->previous, value.data(), c->previousLength);
    }
    return 0;
}

uint16_t rcDistinctFetch(Statement* stmt, PlanNode* node, uint8_t continuation) {
    auto* d = static_cast<PlanDistinct*>(node);
    if (!d->columns) return rcPlanDamaged(stmt);
    if (continuation == 0) {
        uint16_t rc = rcPlanPull(stmt, d->inputFetch, d->input, 0);
        if (rc != kFetchRow) return rc;
        return rcDistinctSaveRow(stmt, node) == 0 ? kFetchRow : kFetchFailed;
    }
    for (;;) {
        uint16_t rc = rcPlanPull(stmt, d->inputFetch, d->input, 1);
        if (rc != kFetchRow) return rc;
        int16_t differs = distinctDiffers(stmt, d);
        if (differs < 0) return kFetchFailed;
        if (differs) return rcDistinctSaveRow(stmt, node) == 0 ? kFetchRow : kFetchFailed;
    }
}

void rcDistinctFree(Statement*, PlanNode* node) {
    auto* d = static_cast<PlanDistinct*>(node);
    freeDistinctBuffers(d);
    if (d->columns) rcListDestroy(d->columns);
    d->columns = nullptr;
}

// ---- Group ----

int16_t rcGroupSavePosition(Statement* stmt, PlanNode* node) {
    auto* group = static_cast<PlanGroup*>(node);
    for (uint32_t i = 0; i < rcListCount(group->positions); ++i) {
        auto* p = static_cast<GroupPosition*>(rcListAt(group->positions, i));
        if (p->node->kind == kPlanTempTable) {
            // The row number is kept in place of a length.
            p->length = static_cast<uint32_t>(rcTmpCurrentRow(p->node));
            continue;
        }
        TableRefInfo* ref = static_cast<PlanTable*>(p->node)->tableRef;
        if (!ref || !ref->cursor) return static_cast<int16_t>(rcPlanDamaged(stmt));
        if (!p->saved) {
            p->saved = rcPoolAlloc(stmt->planPool, kBookmarkMax);
            if (!p->saved) return static_cast<int16_t>(noMemory(stmt));
        }
        // The null-extended row of a left outer join has no bookmark: length 0 stands for it.
        if (ref->nullRow) {
            p->length = 0;
            continue;
        }
        uint32_t length = 0;
        if (TamGetBookmark(sessionOf(stmt, ref), ref->cursor, static_cast<uint8_t*>(p->saved),
                           kBookmarkMax, &length) != 0 ||
            length == 0 || length > kBookmarkMax) {
            rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
            return -1;
        }
        p->length = length;
    }
    return 0;
}

int16_t rcGroupRestorePosition(Statement* stmt, PlanNode* node) {
    auto* group = static_cast<PlanGroup*>(node);
    for (uint32_t i = 0; i < rcListCount(group->positions); ++i) {
        auto* p = static_cast<GroupPosition*>(rcListAt(group->positions, i));
        if (p->node->kind == kPlanTempTable) {
            if (rcTmpPosition(stmt, p->node, static_cast<int32_t>(p->length)) != 0) return -1;
            continue;
        }
        TableRefInfo* ref = static_cast<PlanTable*>(p->node)->tableRef;
        if (!ref || !ref->cursor || !p->saved) return static_cast<int16_t>(rcPlanDamaged(stmt));
        if (p->length == 0) {
            ref->nullRow = 1;
            continue;
        }
        int32_t rc = TamGotoBookmark(sessionOf(stmt, ref), ref->cursor,
                                     static_cast<const uint8_t*>(p->saved), p->length);
        if (rc != 0) {
            rcExecPostStorage(stmt, rc, rcLoadMessage(kMsgBookmarkError));
            return -1;
        }
        ref->nullRow = 0;
    }
    return 0;
}

uint16_t rcGroupOpen(Statement* stmt, PlanNode* node, uint8_t reopen) {
    auto* group = static_cast<PlanGroup*>(node);
    group->groupState = kGroupFirstRow;
    if (reopen) return 0;
    const uint32_t keys = rcListCount(group->keySlots);
    if (group->currentKeys && group->nextKeys && rcListCount(group->currentKeys) == keys &&
        rcListCount(group->nextKeys) == keys)
        return 0;
    freeKeys(&group->currentKeys);
    freeKeys(&group->nextKeys);
    if (makeKeys(stmt, group, &group->currentKeys) < 0 ||
        makeKeys(stmt, group, &group->nextKeys) < 0) {
        freeKeys(&group->currentKeys);
        freeKeys(&group->nextKeys);
        return noMemory(stmt);
    }
    return 0;
}

namespace {

// The group node's next input row (kFetchRow), or the result its fetch returns: at the end of
// the input the last row becomes current again and the last group ends.
uint16_t nextRowInGroup(Statement* stmt, PlanNode* node) {
    auto* group = static_cast<PlanGroup*>(node);
    uint16_t rc = rcPlanPull(stmt, group->inputFetch, group->input, 1);
    if (rc != kFetchEnd) return rc;
    if (rcGroupRestorePosition(stmt, node) != 0) return kFetchFailed;
    group->groupState = kGroupExhausted;
    return kFetchGroupBreak;
}

}  // namespace

uint16_t rcGroupFetch(Statement* stmt, PlanNode* node, uint8_t continuation) {
    auto* group = static_cast<PlanGroup*>(node);
    if (!group->currentKeys || !group->nextKeys) return rcPlanDamaged(stmt);
    if (continuation == 0) group->groupState = kGroupFirstRow;
    switch (group->groupState) {
        case kGroupFirstRow: {
            uint16_t rc = rcPlanPull(stmt, group->inputFetch, group->input, continuation);
            if (rc != kFetchRow) return rc;
            if (rcGroupSavePosition(stmt, node) != 0 ||
                evaluateKeys(stmt, group, group->currentKeys) != 0)
                return kFetchFailed;
            group->groupState = kGroupInside;
            return kFetchRow;
        }
        case kGroupInside: {
            uint16_t rc = nextRowInGroup(stmt, node);
            if (rc != kFetchRow) return rc;
            if (evaluateKeys(stmt, group, group->nextKeys) != 0) return kFetchFailed;
            if (keysEqual(stmt, group))
                return rcGroupSavePosition(stmt, node) == 0 ? kFetchRow : kFetchFailed;
            // The ended group's last row becomes current again for its output row.
            if (rcGroupRestorePosition(stmt, node) != 0) return kFetchFailed;
            group->groupState = kGroupAfterBreak;
            return kFetchGroupBreak;
        }
        case kGroupAfterBreak: {
            // The positions were put back, so this delivers the row that ended the last group.
            uint16_t rc = nextRowInGroup(stmt, node);
            if (rc != kFetchRow) return rc;
            if (rcGroupSavePosition(stmt, node) != 0) return kFetchFailed;
            // The keys of that row were read when it ended the last group: they become the
            // current group's.
            for (uint32_t i = 0; i < rcListCount(group->currentKeys); ++i)
                std::swap(*keyAt(group->currentKeys, i), *keyAt(group->nextKeys, i));
            group->groupState = kGroupInside;
            return kFetchRow;
        }
        case kGroupExhausted: return kFetchEnd;
        default: return kFetchRow;
    }
}

void rcGroupFree(Statement*, PlanNode* node) {
    auto* group = static_cast<PlanGroup*>(node);
    freeKeys(&group->currentKeys);
    freeKeys(&group->nextKeys);
}

// ---- Group head ----

uint16_t rcGroupHeadOpen(Statement*, PlanNode*, uint8_t) { return 0; }

uint16_t rcGroupHeadFetch(Statement* stmt, PlanNode* node, uint8_t continuation) {
    auto* head = static_cast<PlanGroupHead*>(node);
    uint32_t rows = 0;
    for (;;) {
        uint16_t rc = rcPlanPull(stmt, head->inputFetch, head->input, continuation);
        continuation = 1;
        if (rc == kFetchRow) {
            ++rows;
            continue;
        }
        if (rc == kFetchGroupBreak) {
            if (rows > 0) return kFetchRow;
            continue;
        }
        return rc;
    }
}

// ---- Set functions ----

uint16_t rcSetFnOpen(Statement* stmt, PlanNode* node, uint8_t) {
    auto* fn = static_cast<PlanSetFunction*>(node);
    if (!fn->accumulator)
        fn->accumulator = static_cast<uint8_t*>(rcPoolAlloc(stmt->planPool, kSetFnArea));
    if (!fn->current) fn->current = static_cast<uint8_t*>(rcPoolAlloc(stmt->planPool, kSetFnArea));
    if (!fn->accumulator || !fn->current) return noMemory(stmt);
    std::memset(fn->accumulator, 0, kSetFnArea);
    std::memset(fn->current, 0, kSetFnArea);
    fn->noValue = 0;
    fn->lastResult = 0;
    fn->count = 0;
    const int16_t argument = fn->slot ? rcExprResultType(stmt, fn->slot) : 0;
    switch (fn->functionCode) {
        case kFnCount:
            fn->resultType = SQL_INTEGER;
            fn->precision = 65535;
            fn->resultLength = 4;
            break;
        case kFnSum:
        case kFnAverage:
            if (exactArgument(argument)) {
                fn->resultType = kEngineNumeric;
                fn->precision = 38;
                fn->resultLength = kNumericSize;
            } else {
                fn->resultType = SQL_DOUBLE;
                fn->precision = 15;
                fn->resultLength = 8;
            }
            break;
        case kFnMinimum:
        case kFnMaximum:
            fn->resultType = argument;
            fn->resultLength = rcExprResultLength(stmt, fn->slot);
            fn->precision = fn->resultLength;
            break;
        default: return rcPlanDamaged(stmt);
    }
    // Also marks that no value was taken yet.
    rcSetFnReset(fn);
    return 0;
}

uint16_t rcSetFnFetch(Statement* stmt, PlanNode* node, uint8_t continuation) {
    auto* fn = static_cast<PlanSetFunction*>(node);
    if (!fn->accumulator || !fn->current) return rcPlanDamaged(stmt);
    const bool bySeek = fn->sub == kSeekByIndex;
    if (fn->lastResult == kFetchGroupBreak) resetAccumulator(fn);
    fn->lastResult = 0;
    // The seek's answer (a value, or none) holds until the next open.
    if (!bySeek) fn->noValue = 0;
    uint16_t rc = rcPlanPull(stmt, fn->inputFetch, fn->input, continuation);
    if (rc == kFetchGroupBreak) {
        fn->lastResult = kFetchGroupBreak;
        return rc;
    }
    if (rc != kFetchRow) return rc;
    if (bySeek) {
        if (!fn->first || fn->noValue) return kFetchEnd;
        return seekValue(stmt, fn);
    }
    return accumulate(stmt, fn) == 0 ? kFetchRow : kFetchFailed;
}
