// Table nodes: a full scan in the cursor's index or natural order, or a key-range scan that
// seeks to the start key made from the range's start values and reads on until an end test
// says the row lies past the range. Relies on the storage interface for the reads, on the
// expression interpreter for the key values and on the filter program for the end tests.
#include "executor/table_access.h"

#include <sqlext.h>

#include <cstring>

#include "common/byte_order.h"
#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/filters.h"
#include "compiler/plan_tree.h"
#include "compiler/statement.h"
#include "compiler/statement_trace.h"
#include "compiler/switches.h"
#include "executor/execute.h"
#include "odbc/diagnostics.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"
#include "sql/node_kinds.h"
#include "sql/table_refs.h"
#include "values/converter.h"
#include "values/expr_program.h"
#include "values/expr_run.h"
#include "values/type_rules.h"
#include "values/type_table.h"

namespace {

constexpr int32_t kTamNoRows = -1603;
constexpr int32_t kTamKeyNotFound = -1601;
constexpr int32_t kTamNearestKey = 1039;
constexpr int32_t kTamLostPosition = 5007;

// Seek modes of TamSeek.
constexpr uint32_t kSeekEqual = 1;
constexpr uint32_t kSeekGreaterEqual = 8;
constexpr uint32_t kSeekGreater = 16;
constexpr uint32_t kSeekFirstNonNull = 32;
constexpr uint32_t kSeekFirstKey = 32;  // the index's first key (no key value is made)
constexpr uint32_t kSeekLast = 64;

constexpr uint32_t kLikeBufferSize = 257;
constexpr uint32_t kEndPatternSize = 256;

bool isCharType(int16_t type) { return type == 1 || type == 12 || type == -1; }

// A table node without its table is a damaged plan.
uint16_t missingTable(Statement* stmt) {
    rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
    return kFetchFailed;
}

TamSession* sessionOf(Statement* stmt, const TableRefInfo* ref) {
    if (ref->session) return ref->session;
    return stmt->connection ? TamGetSession(stmt->connection) : nullptr;
}

IdxRangeSet* rangeOf(PlanNode* node) {
    return static_cast<IdxRangeSet*>(static_cast<PlanTable*>(node)->chosenRange);
}

const IdxListColumn* keyColumnOf(const IdxRangeSet* range, uint32_t i) {
    if (!range->index || i >= rcListCount(range->index->columns)) return nullptr;
    return static_cast<const IdxListColumn*>(rcListAt(range->index->columns, i));
}

uint32_t seekModeOf(uint8_t op) {
    switch (op) {
        case kRangeStartEq: return kSeekEqual;
        case kRangeStartGt: return kSeekGreater;
        case kRangeStartMin: return kSeekFirstNonNull;
        case kRangeStartLast: return kSeekLast;
        default: return kSeekGreaterEqual;  // GE, and LIKE from its fixed prefix
    }
}

// Storage codes of a key value that the storage layer cannot put into the key's field: a text
// longer than the field's key part, a text that is no date or no time, a number outside the
// field.
constexpr int32_t kTamValueTooLong = -1038;
constexpr int32_t kTamValueBadDate = -4420;
constexpr int32_t kTamValueBadTime = -4413;
constexpr int32_t kTamValueTooLarge = -1506;

bool keyValueRefused(int32_t rc) {
    return rc == kTamValueTooLong || rc == kTamValueBadDate || rc == kTamValueBadTime ||
           rc == kTamValueTooLarge;
}

bool isIntegerType(int16_t type) {
    return type == SQL_INTEGER || type == SQL_SMALLINT || type == kEngineTinyint;
}

// The storage layer keeps integer key fields unsigned: the key order is the order of the
// values from zero up to the largest value of the key column's type.
double integerMax(int16_t type) {
    switch (type) {
        case SQL_SMALLINT: return 32767.0;
        case kEngineTinyint: return 255.0;
        default: return 2147483647.0;
    }
}

// The integer key types that hold negative values, which the storage layer keeps after the
// largest positive one: from the type's smallest value up to -1.
bool holdsNegatives(int16_t type) { return type == SQL_INTEGER || type == SQL_SMALLINT; }

// The bytes of the smallest value of such a type, the first of its negative keys.
uint32_t writeLowest(uint8_t* out, int16_t type) {
    if (type == SQL_SMALLINT) {
        wrI16(out, INT16_MIN);
        return 2;
    }
    wrI32(out, INT32_MIN);
    return 4;
}

bool negative(const void* value, int16_t type) {
    const auto* bytes = static_cast<const uint8_t*>(value);
    if (type == SQL_INTEGER) return rdI32(bytes) < 0;
    if (type == SQL_SMALLINT) return rdI16(bytes) < 0;
    return false;
}

// One evaluated start value, freed on every path out of the key loop.
class KeyValue {
public:
    explicit KeyValue(Statement* stmt) : stmt_(stmt) {}
    ~KeyValue() { release(); }
    KeyValue(const KeyValue&) = delete;
    KeyValue& operator=(const KeyValue&) = delete;
    // LIKE patterns are run into a buffer of their own, every other value into one the
    // interpreter sizes for the type.
    int16_t evaluate(uint16_t slot, int16_t type, bool like) {
        release();
        if (!like) return rcExprEvaluate(stmt_, slot, type, &evaluated_, &length_, &isNull_);
        pattern_ = static_cast<char*>(rcAlloc(kLikeBufferSize + 1));
        if (!pattern_) {
            rcStmtAddError(stmt_, kMsgMemoryError, 0, nullptr);
            return -1;
        }
        return rcExprRun(stmt_, slot, type, pattern_, kLikeBufferSize, &length_, 0, &isNull_);
    }
    void* data() { return pattern_ ? static_cast<void*>(pattern_) : evaluated_; }
    uint32_t length() const { return length_; }
    bool isNull() const { return isNull_ != 0; }

private:
    void release() {
        if (evaluated_) rcExprFreeValue(stmt_, evaluated_);
        evaluated_ = nullptr;
        rcFree(pattern_);
        pattern_ = nullptr;
    }
    Statement* stmt_;
    void* evaluated_ = nullptr;
    char* pattern_ = nullptr;
    uint32_t length_ = 0;
    uint32_t isNull_ = 0;
};

// A truncated key value makes the range empty (a text cut to its key column equals none of
// the column's values), except when a dynamic parameter alone gives a key that is no text:
// the value read is then the parameter's own (a timestamp bound as a date is its day, which
// the filter reads alike) and starts the range no later than its rows: it is used as it is.
bool truncationEmptiesRange(Statement* stmt, uint16_t slot, int16_t type) {
    return isCharType(type) || !rcExprIsParam(stmt, slot);
}

enum class IntegerPlace { kInside, kBelow, kEmpty, kFailed };

// Where the start value of an integer key column stands against the key's values, the value
// evaluated in the column's type with result rc: inside them (the key is made from it, a
// negative value too, which finds the same bytes a row would hold), below them (an order bound
// starts at the column's first key; an equality with a value outside the column's type finds
// nothing) or above them (the range is empty). A bound outside the column's type is read as a
// double to tell which side it lies on; a value that cannot be read either way fails with its
// own diagnostic. A parameter outside the column's type is not placed: the predicate decides
// on it (kFailed with its diagnostic posted).
IntegerPlace placeInteger(Statement* stmt, KeyValue& value, uint16_t slot, int16_t type,
                          bool equality, int16_t rc) {
    if (rc == 0 || rc == 1) {
        return value.isNull() ? IntegerPlace::kEmpty : IntegerPlace::kInside;
    }
    if (rcExprIsParam(stmt, slot)) return IntegerPlace::kFailed;
    KeyValue wide(stmt);
    rcClearErrors(nullptr, nullptr, stmt);
    int16_t wideRc = wide.evaluate(slot, SQL_DOUBLE, false);
    if ((wideRc == 0 || wideRc == 1) && !wide.isNull()) {
        const double d = rdF64(static_cast<const uint8_t*>(wide.data()));
        if (d > integerMax(type)) return IntegerPlace::kEmpty;
        if (d < 0) return equality ? IntegerPlace::kEmpty : IntegerPlace::kBelow;
    }
    // Neither side: the value's own failure is what the user sees.
    rcClearErrors(nullptr, nullptr, stmt);
    value.evaluate(slot, type, false);
    return IntegerPlace::kFailed;
}

// Whether the end bound of a signed integer key column's range leaves only negative values
// (the key column < 0, <= -1 and below): those lie together at the end of the key order, from
// the type's smallest value on, so that the column's end test is monotone there. The bound is
// read as a double, which holds any value the predicate compares with; a value that cannot be
// read tells nothing (its own failure comes from the filter that reads it).
bool endsBelowZero(Statement* stmt, const IdxRange& r) {
    if (r.isNullTest || r.endValue == 0 || (r.endOp != kRangeEndGt && r.endOp != kRangeEndGe))
        return false;
    KeyValue end(stmt);
    const int16_t rc = end.evaluate(r.endValue, SQL_DOUBLE, false);
    if (rc != 0) rcClearErrors(nullptr, nullptr, stmt);
    if ((rc != 0 && rc != 1) || end.isNull()) return false;
    const double d = rdF64(static_cast<const uint8_t*>(end.data()));
    return r.endOp == kRangeEndGt ? d < 0 : d <= 0;
}

// Evaluates the filters of the first n entries of a list of offsets (0: none) until one gives
// the truth wanted (1 true, 2 false), which *truth then holds; else *truth is 0. 0, or -1.
int16_t testEach(Statement* stmt, const List* tests, uint32_t n, uint16_t wanted, uint16_t* truth) {
    *truth = 0;
    const uint32_t count = rcListCount(tests);
    for (uint32_t i = 0; i < n && i < count; ++i) {
        uint16_t offset = *static_cast<const uint16_t*>(rcListAt(tests, i));
        if (offset == 0) continue;
        uint16_t result = 0;
        if (rcFiltEvaluate(stmt, offset, &result) != 0) return -1;
        if (result == wanted) {
            *truth = wanted;
            return 0;
        }
    }
    return 0;
}

// The NOT NULL test of a key column that the range bounds by a value (or by its first
// non-NULL key): *offset 0 for an IS NULL bound and a column the range leaves open. 0, or -1.
int16_t buildNullTest(Statement* stmt, const IdxRange& r, const IdxListColumn* key,
                      uint16_t* offset) {
    *offset = 0;
    const bool bounded = r.startValue != 0 || r.endValue != 0 || r.startOp == kRangeStartMin;
    if (r.isNullTest || !bounded || !key || !key->column) return 0;
    uint16_t column = 0;
    if (rcExprCompileAt(stmt, key->column, &column) != 0) return -1;
    return rcFltBuildExpr(stmt, column, 0, kTokEq, offset) == 0 ? 0 : -1;
}

// Builds the end test of one key column: *offset 0 when it has none, as when this or an earlier
// column has no end (openEnd). 0, or -1 posted.
int16_t buildEndTest(Statement* stmt, const IdxRange& r, const IdxListColumn* key, bool openEnd,
                     uint16_t* offset) {
    *offset = 0;
    if (!r.isNullTest && (r.endValue == 0 || r.endOp == kRangeEndNone || openEnd)) return 0;
    if (!key || !key->column) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    uint16_t column = 0;
    if (rcExprCompileAt(stmt, key->column, &column) != 0) return -1;
    // The test of an IS NULL bound is true at the first key that is not NULL.
    if (r.isNullTest) return rcFltBuildExpr(stmt, column, 0, kTokEq, offset) == 0 ? 0 : -1;
    uint16_t token = 0;
    switch (r.endOp) {
        case kRangeEndNe: token = kTokNe; break;
        case kRangeEndGt: token = kTokGt; break;
        case kRangeEndGe: token = kTokGe; break;
        case kRangeEndLike: break;
        default: rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr); return -1;
    }
    if (token) return rcFltBuildExpr(stmt, column, r.endValue, token, offset) == 0 ? 0 : -1;
    // LIKE: the row is past the range once it no longer starts with the pattern's fixed
    // prefix; the filter keeps its own copy of the pattern.
    char prefix[kEndPatternSize + 2] = {};
    uint32_t length = 0, isNull = 0;
    int16_t rc = rcExprRun(stmt, r.endValue, key->column->sqlType, prefix, kEndPatternSize, &length,
                           0, &isNull);
    if (rc != 0 && rc != 1) return -1;
    if (isNull) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    prefix[kEndPatternSize] = 0;
    rcLikePrefix(prefix, '%');
    return rcFltBuildValue(stmt, column, prefix, offset) == 0 ? 0 : -1;
}

// Builds the start test of one key column: true when the row's value lies below the column's
// start value. A signed integer key keeps its negative values after its largest one, so that a
// range that starts at zero or above reads on into them; the test ends it there. A range of
// negative values, which starts from negative bytes, reads no value below its start before its
// end, and one on both sides of zero holds no key part for the column, whose start test then
// does not run. Only after earlier columns bound by equality (earlier) do the column's values
// rise along the key. An equality whose end test ends the scan at every other value needs
// none. *offset 0 when it has none. 0, or -1 posted.
int16_t buildStartTest(Statement* stmt, const IdxRange& r, const IdxListColumn* key, bool earlier,
                       uint16_t* offset) {
    *offset = 0;
    if (!earlier || !key || !key->column || !holdsNegatives(key->column->sqlType) ||
        r.startValue == 0 || r.isNullTest || r.endOp == kRangeEndNe ||
        (r.startOp != kRangeStartEq && r.startOp != kRangeStartGe && r.startOp != kRangeStartGt))
        return 0;
    uint16_t column = 0;
    if (rcExprCompileAt(stmt, key->column, &column) != 0) return -1;
    return rcFltBuildExpr(stmt, column, r.startValue, kTokLt, offset) == 0 ? 0 : -1;
}

}  // namespace

uint16_t rcTableScanOpen(Statement* stmt, PlanNode* node, uint8_t) {
    auto* table = static_cast<PlanTable*>(node);
    TableRefInfo* ref = table->tableRef;
    if (!ref || !ref->cursor) return missingTable(stmt);
    auto* index = static_cast<const IdxListEntry*>(table->index);
    if (table->indexSet || !index) return 0;
    int32_t rc = TamSetIndex(sessionOf(stmt, ref), ref->cursor, index->name);
    if (rc != 0) return rcExecPostStorage(stmt, rc);
    table->indexSet = 1;
    return 0;
}

uint16_t rcTableScanFetch(Statement* stmt, PlanNode* node, uint8_t continuation) {
    auto* table = static_cast<PlanTable*>(node);
    TableRefInfo* ref = table->tableRef;
    if (!ref || !ref->cursor) return missingTable(stmt);
    if (table->sub != 2) return rcIdxRngFetch(stmt, node, continuation);
    int32_t rc = 0;
    if (continuation == 0 && table->index && (table->orderByIndex || table->groupByIndex)) {
        // The rows must come in the index's order, which a first-row fetch does not give (it
        // reads in the table's natural order): start at the index's first key.
        rc = TamSeek(sessionOf(stmt, ref), ref->cursor, kSeekFirstKey);
        if (rc == kTamNearestKey) rc = 0;
        if (rc == kTamKeyNotFound) rc = kTamNoRows;
    } else {
        rc = TamFetch(sessionOf(stmt, ref), ref->cursor,
                      continuation == 0 ? kTamFetchFirst : kTamFetchNext);
    }
    if (rc == 0) return kFetchRow;
    if (rc == kTamNoRows) return kFetchEnd;
    return rcExecPostStorage(stmt, rc);
}

uint16_t rcIdxRngMakeKey(Statement* stmt, PlanNode* node, uint8_t* op, bool* refused) {
    auto* table = static_cast<PlanTable*>(node);
    IdxRangeSet* range = rangeOf(node);
    TableRefInfo* ref = table->tableRef;
    *op = kRangeStartNone;
    *refused = false;
    if (!range || !ref || !ref->cursor) return missingTable(stmt);
    TamSession* session = sessionOf(stmt, ref);
    const uint32_t count = rcListCount(range->columns);
    range->keyColumns = static_cast<uint16_t>(count);
    uint16_t made = 0;
    KeyValue value(stmt);
    // The key ends before column i and so do the end tests that run: the scan holds every row
    // that the bounds of the earlier columns allow, and the filter above decides.
    auto endKeyBefore = [&] {
        *refused = true;
        range->keyColumns = made;
        if (made == 0) *op = kRangeStartNone;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const auto& r = *static_cast<const IdxRange*>(rcListAt(range->columns, i));
        const IdxListColumn* key = keyColumnOf(range, i);
        // A signed integer column keeps its negative values after its largest one. An order
        // range of negative values only lies in one run of keys, from its start value (or the
        // type's smallest value) to its end; a range that holds values on both sides of zero
        // lies in two, which no start key and end test hold: the key ends before the column.
        const bool signedOrder = key && key->column && holdsNegatives(key->column->sqlType) &&
                                 r.startOp != kRangeStartEq && !r.equality && !r.isNullTest;
        const bool belowZero = signedOrder && endsBelowZero(stmt, r);
        uint8_t columnOp = r.startOp;
        const bool noStart = r.startOp == kRangeStartNone || r.startOp == kRangeStartMin;
        const bool fromLowest = signedOrder && noStart && belowZero;
        if (signedOrder && noStart && !belowZero && r.endValue != 0 && r.endOp != kRangeEndNone) {
            endKeyBefore();
            break;
        }
        if (fromLowest) columnOp = kRangeStartGe;
        if (columnOp == kRangeStartNone) break;
        // A later column may only narrow an equality or greater-or-equal start.
        const bool narrows = (*op == kRangeStartEq || *op == kRangeStartGe) &&
                             (columnOp == kRangeStartGt || columnOp == kRangeStartGe);
        if (i > 0 && columnOp != *op && !narrows) break;
        if (r.startValue == 0 && !fromLowest) {
            if (i == 0) *op = columnOp;
            break;
        }
        if (!key || !key->column) return missingTable(stmt);
        const int16_t type = key->column->sqlType;
        const bool like = columnOp == kRangeStartLike;
        uint8_t lowest[4] = {};
        const void* data = lowest;
        uint32_t keyLength = 0;
        static constexpr uint8_t kZero[8] = {};
        bool unreadable = false, spansZero = false;
        if (fromLowest) {
            keyLength = writeLowest(lowest, type);
        } else {
            int16_t rc = value.evaluate(r.startValue, type, like);
            if (rc == 1 && truncationEmptiesRange(stmt, r.startValue, type)) {
                rcClearErrors(nullptr, nullptr, stmt);
                return kFetchRangeEnd;
            }
            data = value.data();
            keyLength = value.length();
            if (isIntegerType(type) && !like) {
                const bool equality = columnOp == kRangeStartEq || r.equality;
                IntegerPlace place = placeInteger(stmt, value, r.startValue, type, equality, rc);
                if (place == IntegerPlace::kInside && signedOrder && negative(data, type))
                    place = IntegerPlace::kBelow;
                // A negative start of a range that reaches zero or beyond: the key starts at
                // the column's first key, from zero up, as for an unsigned column.
                spansZero = place == IntegerPlace::kBelow && signedOrder && !belowZero;
                switch (place) {
                    case IntegerPlace::kEmpty: return kFetchRangeEnd;
                    case IntegerPlace::kFailed:
                        if (!rcExprIsParam(stmt, r.startValue)) return kFetchFailed;
                        unreadable = true;
                        break;
                    case IntegerPlace::kBelow:
                        if (!signedOrder || spansZero) {
                            // The key field holds no value below zero: start at its first value.
                            columnOp = kRangeStartGe;
                            data = kZero;
                            keyLength = rcTypeStorageSize(kZero, type);
                        } else if (rc != 0 && rc != 1) {
                            // Below the type's values: start at its smallest one (a negative
                            // value of the type starts at its own bytes).
                            columnOp = kRangeStartGe;
                            data = lowest;
                            keyLength = writeLowest(lowest, type);
                        }
                        break;
                    case IntegerPlace::kInside: break;
                }
            } else if (rc != 0 && rc != 1) {
                if (!rcExprIsParam(stmt, r.startValue)) return kFetchFailed;
                unreadable = true;
            } else if (value.isNull()) {
                return kFetchRangeEnd;
            }
        }
        if (unreadable) {
            // A parameter the key column's type cannot hold bounds nothing: the filter reads it
            // for each row in the type its predicate compares in (a wider one in an IN list
            // with a wider value) and fails at the first row that needs it, as the scan does;
            // over no rows nothing fails.
            rcClearErrors(nullptr, nullptr, stmt);
            endKeyBefore();
            break;
        }
        if (i == 0)
            *op = columnOp;
        else if (columnOp != *op)
            *op = kRangeStartGe;
        if (like) {
            auto* pattern = static_cast<char*>(value.data());
            pattern[kLikeBufferSize] = 0;
            rcLikePrefix(pattern, '\0');
            if (pattern[0] == 0) {
                // An empty prefix bounds nothing: the key ends before this column, and a key
                // without any part starts the scan at the first key.
                if (made == 0) *op = kRangeStartNone;
                break;
            }
            keyLength = rcTypeStorageSize(pattern, type);
        } else if (isCharType(type)) {
            auto* text = static_cast<char*>(value.data());
            if (type == 1) rcTrimRight(text);
            keyLength = rcTypeStorageSize(text, type);
        }
        if (isCharType(type) && keyLength > key->column->length) return kFetchRangeEnd;
        if (rcStmtTraceLevelOn(stmt, 4))
            rcStmtTracePrintf(stmt, 4, "rcIdxRngStart: Calling TamMakeKey with value: %s\n",
                              rcValueToString(data, type));
        int32_t made32 = TamMakeKey(session, ref->cursor, data, keyLength, made == 0);
        if (keyValueRefused(made32)) {
            // The value has no key form (a text too long for the key's field, or one that is
            // no date): it bounds nothing, and the filter above decides on the rows.
            *refused = true;
            range->keyColumns = made;
            if (made == 0) *op = kRangeStartNone;
            break;
        }
        if (made32 != 0) return rcExecPostStorage(stmt, made32);
        if (spansZero) {
            // The range lies in two runs of keys, from zero and among the negative values: no
            // test of this column ends the scan, which holds the rows of the earlier columns'
            // bounds.
            *refused = true;
            range->keyColumns = made;
            break;
        }
        range->keyColumns = ++made;
        // A pattern's prefix is no whole value of its column: no later column joins the key.
        if (like) break;
    }
    return kFetchRow;
}

uint16_t rcIdxRngStart(Statement* stmt, PlanNode* node) {
    uint8_t op = kRangeStartNone;
    bool refused = false;
    uint16_t made = rcIdxRngMakeKey(stmt, node, &op, &refused);
    if (made != kFetchRow) return made;
    TableRefInfo* ref = static_cast<PlanTable*>(node)->tableRef;
    // Without a start key the range begins at the index's first key. A first-row fetch would
    // not do: it reads in the table's natural order, which need not be the index's, and the
    // end tests would then stop the scan at the first row that lies past the range.
    int32_t rc = TamSeek(sessionOf(stmt, ref), ref->cursor,
                         op != kRangeStartNone ? seekModeOf(op) : kSeekFirstKey);
    if (rc == 0 || rc == kTamNearestKey) return kFetchRow;
    if (rc == kTamNoRows || rc == kTamKeyNotFound) return kFetchRangeEnd;
    return rcExecPostStorage(stmt, rc);
}

uint16_t rcIdxRngFetch(Statement* stmt, PlanNode* node, uint8_t continuation) {
    auto* table = static_cast<PlanTable*>(node);
    IdxRangeSet* range = rangeOf(node);
    TableRefInfo* ref = table->tableRef;
    if (!range || !ref || !ref->cursor) return missingTable(stmt);
    // A range whose end tests were never built would read past its end.
    if (!range->prepared && rcIdxRngPrepare(stmt, range) != 0) return kFetchFailed;
    for (;;) {
        uint16_t rc = kFetchRow;
        if (continuation == 0) {
            rc = rcIdxRngStart(stmt, node);
        } else if (range->singleRow && range->keyColumns == rcListCount(range->columns) &&
                   !(stmt->engine.switches & kSwSafeOpt)) {
            // One row only for the whole key: a key made in part (a value that bounds
            // nothing) reads on.
            return kFetchRangeEnd;
        } else {
            int32_t code = TamFetch(sessionOf(stmt, ref), ref->cursor, kTamFetchNext);
            if (code == kTamNoRows) return kFetchRangeEnd;
            if (code == kTamLostPosition)
                rc = rcIdxRngStart(stmt, node);
            else if (code != 0)
                return rcExecPostStorage(stmt, code);
        }
        if (rc != kFetchRow) return rc;
        continuation = 1;
        uint16_t truth = 0;
        if (testEach(stmt, range->endTests, range->keyColumns, 1, &truth) != 0) return kFetchFailed;
        if (truth == 0 && testEach(stmt, range->startTests, range->keyColumns, 1, &truth) != 0)
            return kFetchFailed;
        if (truth == 1) return kFetchRangeEnd;
        // A key column that reads as NULL holds no value the range bounds, whatever bytes its
        // key has (a zero read as NULL sorts with the zeros): the row is passed over.
        if (testEach(stmt, range->nullTests, range->keyColumns, 2, &truth) != 0)
            return kFetchFailed;
        if (truth != 2) return kFetchRow;
    }
}

int16_t rcIdxRngPrepare(Statement* stmt, IdxRangeSet* range) {
    if (range->prepared) return 0;
    if (!range->endTests) {
        range->endTests = rcListCreate(5, sizeof(uint16_t), 0, stmt->planPool);
        if (!range->endTests) return rcStmtErrorReturn(stmt, kMsgMemoryError);
    }
    if (!range->nullTests) {
        range->nullTests = rcListCreate(5, sizeof(uint16_t), 0, stmt->planPool);
        if (!range->nullTests) return rcStmtErrorReturn(stmt, kMsgMemoryError);
    }
    rcListClear(range->endTests);
    rcListClear(range->nullTests);
    bool openEnd = false;
    for (uint32_t i = 0; i < rcListCount(range->columns); ++i) {
        const auto& r = *static_cast<const IdxRange*>(rcListAt(range->columns, i));
        openEnd = openEnd || r.endOp == kRangeEndNone;
        uint16_t offset = 0, nullTest = 0;
        if (buildEndTest(stmt, r, keyColumnOf(range, i), openEnd, &offset) != 0 ||
            buildNullTest(stmt, r, keyColumnOf(range, i), &nullTest) != 0)
            return -1;
        if (rcListAppend(range->endTests, &offset) != kListOk ||
            rcListAppend(range->nullTests, &nullTest) != kListOk)
            return rcStmtErrorReturn(stmt, kMsgMemoryError);
    }
    if (!range->startTests) {
        range->startTests = rcListCreate(5, sizeof(uint16_t), 0, stmt->planPool);
        if (!range->startTests) return rcStmtErrorReturn(stmt, kMsgMemoryError);
    }
    rcListClear(range->startTests);
    bool equalities = true;
    for (uint32_t i = 0; i < rcListCount(range->columns); ++i) {
        const auto& r = *static_cast<const IdxRange*>(rcListAt(range->columns, i));
        uint16_t offset = 0;
        if (buildStartTest(stmt, r, keyColumnOf(range, i), equalities, &offset) != 0) return -1;
        if (rcListAppend(range->startTests, &offset) != kListOk)
            return rcStmtErrorReturn(stmt, kMsgMemoryError);
        equalities = equalities && (r.startOp == kRangeStartEq || r.equality);
    }
    range->prepared = 1;
    return 0;
}

void rcLikePrefix(char* text, char replacement) {
    for (char* p = text; *p; ++p) {
        if (*p == '%' || *p == '_') {
            p[0] = replacement;
            p[1] = 0;
            return;
        }
    }
}
