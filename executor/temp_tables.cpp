// Temporary tables (plan node kind 9) and the long-value file. A fill pulls every row of the
// node's input and writes it into sorters: in the plain form one sorter holds every column and
// is sorted; in the keyed form sorter A holds the key columns and the row's arrival number and
// is sorted, sorter B holds the other columns in arrival order, long values go to the
// long-value file and base tables are found again by bookmark. Each fetch makes the next sorted
// row current and puts the base tables back on it.
#include "executor/temp_tables.h"

#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/list.h"
#include "common/messages.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/statement.h"
#include "compiler/statement_trace.h"
#include "executor/execute.h"
#include "executor/sorter.h"
#include "odbc/diagnostics.h"
#include "odbc/direct_copy.h"
#include "odbc/file_manager.h"
#include "odbc/tam/tam.h"
#include "sql/table_refs.h"
#include "values/converter.h"
#include "values/expr_program.h"
#include "values/expr_run.h"
#include "values/type_rules.h"

// The long-value file of one temporary table. Its records are a 4-byte little-endian length
// word followed by that many bytes; the length word kLongNull marks a NULL value, so that an
// empty value (length 0, or a text of its NUL alone) stays apart from NULL.
struct LongFile {
    // Failures of later reads and writes are posted on this statement, since rcLongFileWrite and
    // rcLongFileRead are not handed one.
    Statement* stmt = nullptr;
    FileHolder* holder = nullptr;  // owns the file, which has no name: closing it drops it
    FileRecord* record = nullptr;
    // End of the last complete record, and so the offset of the next one. It moves only after a
    // whole record is written, so what a failed write left behind is overwritten by the next.
    // Reads use it as the bound of the valid bytes.
    uint32_t writeOffset = 0;
};

namespace {

constexpr uint32_t kMsgCancelled = 5142;        // "S1008Operation cancelled."
constexpr uint32_t kMsgSortWriteError = 11410;  // "S1000Error writing to temporary sort file."
constexpr uint32_t kMsgSortOpenError = 11412;   // "S1000Unable to open temporary sort file."
constexpr uint32_t kMsgSortReadError = 11413;   // "S1000Error reading from temporary sort file."

// It cannot be taken for a real length, because rcLongFileWrite stores at most kMaxValue bytes in
// a record.
constexpr uint32_t kLongNull = 0xFFFFFFFFu;
// The longest value a temporary table keeps, and so the largest row buffer.
constexpr uint32_t kMaxValue = 65500;
// Extra room taken at each allocation, so that a somewhat longer column later in the row does not
// force another one.
constexpr uint32_t kBufferHeadroom = 2000;
constexpr uint32_t kMinRowBuffer = 512;
// Upper limit of a bookmark's bytes: probeBookmarkLength clamps the column width to it, and the
// buffers that carry bookmarks have this size.
constexpr uint32_t kBookmarkBuffer = 260;
constexpr uint32_t kDefaultBookmarkLength = 4;
constexpr int32_t kTamNoMoreRows = -1603;

// The cast itself checks nothing. The rcTmp functions compare node->kind with kPlanTempTable
// before they use it.
PlanTempTableHead* headOf(PlanNode* node) { return static_cast<PlanTempTableHead*>(node); }
const PlanTempTableHead* headOf(const PlanNode* node) {
    return static_cast<const PlanTempTableHead*>(node);
}

// Null when i is past the end. The loops that run up to rcListCount use the result unchecked,
// while column numbers that come from a caller or another node are tested.
TempColumn* columnAt(const PlanTempTableHead* t, uint32_t i) {
    return i < rcListCount(t->columns) ? static_cast<TempColumn*>(rcListAt(t->columns, i))
                                       : nullptr;
}

bool isCharType(int16_t t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }
bool isBinaryType(int16_t t) {
    return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}
bool isLongType(int16_t t) { return t == SQL_LONGVARCHAR || t == SQL_LONGVARBINARY; }

// The sorter keeps the first 255 bytes of a long key. Under DISTINCT and GROUP BY, which
// compare whole values, a long key is followed by a second key, a 64-bit hash of its whole
// value, so that rows with one value come out next to each other even when other values share
// their first 255 bytes. A UNION's temporary table under its DISTINCT node is one of these.
constexpr uint32_t kHashKeyLength = 8;

// Seven bytes are compared, the six letters and the NUL, so only the exact names match and not
// longer names that start with them.
bool hashesLongKeys(const PlanTempTableHead* t) {
    return std::memcmp(t->name, "DST_TT", 7) == 0 || std::memcmp(t->name, "GRP_TT", 7) == 0 ||
           (t->parent && t->parent->kind == kPlanDistinct);
}

// setUpColumns and writeRow both ask this and must get the same answer, because the hash has no
// TempColumn of its own and is found at sorterColumn + 1. The answer depends on sqlType, which
// setUpColumns may first replace with the expression's type.
bool hasHashKey(const PlanTempTableHead* t, const TempColumn* c) {
    return c->columnKind == kTempColumnKey && isLongType(c->sqlType) && hashesLongKeys(t);
}

void hashValue(const uint8_t* value, uint32_t length, uint8_t out[kHashKeyLength]) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (uint32_t i = 0; i < length; ++i) {
        h ^= value[i];
        h *= 1099511628211ull;
    }
    // The high byte goes first: i = 0 shifts by 56 and i = 7 by 0. The stored bytes are thus the
    // same on every byte order.
    for (uint32_t i = 0; i < kHashKeyLength; ++i) out[i] = static_cast<uint8_t>(h >> (56 - 8 * i));
}

// Posts the message and gives the fetch functions' failure code. Helpers that return int16_t cast
// it, and their callers only test for a value other than 0.
uint16_t fail(Statement* stmt, uint32_t message) {
    rcStmtAddError(stmt, message, 0, nullptr);
    return kFetchFailed;
}

// The read is atomic because a cancel can come from another thread while the fill runs. Relaxed
// order is enough, as no other data is read on the strength of the flag.
bool cancelled(Statement* stmt) {
    return std::atomic_ref<uint32_t>(stmt->cancelRequested).load(std::memory_order_relaxed) != 0;
}

// The table reference whose cursor a bookmark column saves and restores.
TableRefInfo* bookmarkTable(const TempColumn* c) {
    // An explicit sourceColumnRef wins and valueSource is the fallback. That is why setUpColumns
    // leaves the valueSource of bookmark columns alone.
    const TableRefColumn* ref = c->sourceColumnRef ? c->sourceColumnRef : c->valueSource;
    return ref ? ref->table : nullptr;
}

void freeRowBuffer(PlanTempTableHead* t) {
    delete[] t->rowBuffer;
    t->rowBuffer = nullptr;
    t->rowBufferSize = 0;
}

// Frees everything a fill made: sorters, the long-value file (deleting it) and the buffer.
void freeFill(PlanTempTableHead* t) {
    // Pointers are cleared as they are freed, so that a later fill, fetch or close finds no stale
    // sorter. Changes that the fill made to the columns themselves, such as their kind and
    // sorterColumn, stay. The value 65535 means that sorter A has no row number column.
    rcSwpFree(t->sorterA);
    rcSwpFree(t->sorterB);
    rcLongFileFree(t->longFile);
    t->sorterA = nullptr;
    t->sorterB = nullptr;
    t->longFile = nullptr;
    t->rowNumberColumn = 65535;
    freeRowBuffer(t);
}

// Grows the row buffer to hold a value of the column's length.
int16_t growRowBuffer(Statement* stmt, PlanTempTableHead* t, uint32_t length) {
    // One byte is added for a text's NUL, and the result is kept between kMinRowBuffer and
    // kMaxValue. A length of 100 needs 512 bytes; a length of 65500 needs 65500, not 65501, so a
    // text of full length is cut in evaluate.
    const uint32_t need = std::min(std::max(length + 1, kMinRowBuffer), kMaxValue);
    if (t->rowBuffer && t->rowBufferSize >= need) return 0;
    // For a length of 600 this allocates 2600 bytes, and a later column of 2500, which needs 2501,
    // then fits without a new buffer.
    const uint32_t size = std::min(std::max(length, kMinRowBuffer) + kBufferHeadroom, kMaxValue);
    auto* buffer = new (std::nothrow) uint8_t[size];
    if (!buffer) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    std::memset(buffer, 0, size);
    // The old buffer goes only after the new one was obtained, so a failed allocation leaves
    // pointer and size valid. Its contents are not carried over, since evaluate fills the buffer
    // afresh for each value.
    freeRowBuffer(t);
    t->rowBuffer = buffer;
    t->rowBufferSize = size;
    return 0;
}

// ---- Setting the sorters up ----

int16_t ensureSorterB(Statement* stmt, PlanTempTableHead* t) {
    // Sorter B is made for the first column that needs it. A keyed table of key columns alone
    // never gets one, and then has no row number column and nothing to restore after a fetch.
    if (t->sorterB) return 0;
    return rcSwpCreate(stmt, &t->sorterB);
}

// The bookmark length of a table: its first row's bookmark, 4 when it has no rows.
int16_t probeBookmarkLength(Statement* stmt, TableRefInfo* ref, uint32_t* length) {
    *length = kDefaultBookmarkLength;
    if (!ref || !ref->cursor) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    // This moves the base table's cursor to its first row. It is harmless to the fill's row order
    // only because setUpColumns runs before rcTmpFill asks the input for its first row.
    int32_t rc = TamFetch(ref->session, ref->cursor, kTamFetchFirst);
    // An empty base table is not an error: the default length set above stays in force.
    if (rc == kTamNoMoreRows) return 0;
    if (rc != 0) {
        rcExecPostStorage(stmt, rc);
        return -1;
    }
    uint8_t buffer[kBookmarkBuffer];
    uint32_t got = 0;
    // The sorter column gets a fixed width, so the first row's bookmark length stands for all
    // rows. The result is clamped to 1 to 260, so that the column never has width 0.
    rc = TamGetBookmark(ref->session, ref->cursor, buffer, sizeof buffer, &got);
    if (rc != 0) {
        rcExecPostStorage(stmt, rc);
        return -1;
    }
    *length = std::clamp<uint32_t>(got, 1, kBookmarkBuffer);
    return 0;
}

// Adds c's value to sorter A; a key column becomes sort key *keys, which then moves on.
// 0, or -1 posted.
int16_t addSorterAColumn(Statement* stmt, PlanTempTableHead* t, TempColumn* c, uint16_t* keys) {
    if (rcSwpAddColumn(stmt, t->sorterA, c->sqlType, c->precision, c->length) != 0) return -1;
    // The index is read back from the sorter instead of being counted here, because hash columns
    // take places in sorter A between the table's own columns.
    c->sorterColumn = static_cast<uint16_t>(t->sorterA->columnCount - 1);
    // Key numbers follow the order of the column list, so the first key column is the most
    // significant. The last argument is 0 for ascending and 1 for descending.
    if (c->columnKind == kTempColumnKey &&
        rcSwpMarkKey(t->sorterA, (*keys)++, c->sorterColumn, c->ascending ? 0 : 1) != 0)
        return static_cast<int16_t>(fail(stmt, kMsgGeneralError));
    return 0;
}

// Adds a column of the type to sorter B (made on first use) as c's column *nextB, which then
// moves on: 0, or -1 posted.
int16_t addSorterBColumn(Statement* stmt, PlanTempTableHead* t, TempColumn* c, int16_t sqlType,
                         uint32_t precision, uint32_t length, uint16_t* nextB) {
    if (ensureSorterB(stmt, t) != 0 ||
        rcSwpAddColumn(stmt, t->sorterB, sqlType, precision, length) != 0)
        return -1;
    // A counter is enough for sorter B, as each table column that goes there adds exactly one
    // sorter column.
    c->sorterColumn = (*nextB)++;
    return 0;
}

// Works in two passes over the columns. The first settles types and kinds and lays out the
// sorters, the second chooses how each value will be read, which needs the final types and kinds.
// On failure the half-made sorters are left for rcTmpFill to free.
int16_t setUpColumns(Statement* stmt, PlanTempTableHead* t) {
    if (rcSwpCreate(stmt, &t->sorterA) != 0) return -1;
    t->rowNumberColumn = 65535;
    const bool keyed = t->sub == kTempKeyed;
    uint16_t keys = 0;
    uint16_t nextB = 0;
    const uint32_t count = rcListCount(t->columns);
    for (uint32_t i = 0; i < count; ++i) {
        TempColumn* c = columnAt(t, i);
        // Relies on the order of the kind constants: only the kinds from key to bookmark copy take
        // a place in a sorter.
        if (c->columnKind < kTempColumnKey || c->columnKind > kTempColumnBookmarkCopy) continue;
        // The expression decides the column's type and length. This has to come before the tests
        // for long types below, which choose the sorter and the hash key.
        if (c->exprSlot) {
            c->sqlType = rcExprResultType(stmt, c->exprSlot);
            c->length = rcExprResultLength(stmt, c->exprSlot);
            c->precision = c->length;
        }
        if (!keyed) {
            // The plain form stores only keys and data, both in sorter A, and has no second
            // sorter, row numbers, hashes or long-value file.
            if (c->columnKind != kTempColumnKey && c->columnKind != kTempColumnData) continue;
            if (addSorterAColumn(stmt, t, c, &keys) != 0) return -1;
            continue;
        }
        // A long value carried as data would be cut to a sorter slot: it goes to the
        // long-value file whole.
        if (c->columnKind == kTempColumnData && isLongType(c->sqlType))
            c->columnKind = kTempColumnLong;
        switch (c->columnKind) {
            case kTempColumnKey:
                if (addSorterAColumn(stmt, t, c, &keys) != 0) return -1;
                // The hash is added at once so that it lands directly after its key, and it is the
                // next less significant key with the same direction. With a long key first, the
                // key is column 0 and sort key 0, the hash column 1 and sort key 1, and the next
                // key column starts at 2.
                if (hasHashKey(t, c)) {
                    if (rcSwpAddColumn(stmt, t->sorterA, SQL_BINARY, kHashKeyLength,
                                       kHashKeyLength) != 0)
                        return -1;
                    if (rcSwpMarkKey(t->sorterA, keys++, c->sorterColumn + 1u,
                                     c->ascending ? 0 : 1) != 0)
                        return static_cast<int16_t>(fail(stmt, kMsgGeneralError));
                }
                break;
            case kTempColumnData:
                if (addSorterBColumn(stmt, t, c, c->sqlType, c->precision, c->length, &nextB) != 0)
                    return -1;
                break;
            case kTempColumnLong:
                // All long columns of the table share one file, made when the first of them is
                // met.
                if (!t->longFile && rcLongFileCreate(stmt, &t->longFile) != 0) return -1;
                // Sorter B keeps only an integer for a long value: the offset of its record in the
                // long-value file.
                if (addSorterBColumn(stmt, t, c, SQL_INTEGER, 65535, 4, &nextB) != 0) return -1;
                break;
            case kTempColumnBookmark:
                if (probeBookmarkLength(stmt, bookmarkTable(c), &c->bookmarkLength) != 0) return -1;
                if (addSorterBColumn(stmt, t, c, SQL_BINARY, c->bookmarkLength, c->bookmarkLength,
                                     &nextB) != 0)
                    return -1;
                break;
            case kTempColumnBookmarkCopy: {
                // The column copies a bookmark that a lower temporary table already holds, so its
                // width is taken from there. A source length that is still 0 counts as 4 bytes.
                const TempColumn* source =
                    c->sourceTemp ? columnAt(headOf(c->sourceTemp), c->sourceColumn) : nullptr;
                if (!source) return static_cast<int16_t>(fail(stmt, kMsgGeneralError));
                c->bookmarkLength =
                    source->bookmarkLength ? source->bookmarkLength : kDefaultBookmarkLength;
                if (addSorterBColumn(stmt, t, c, SQL_BINARY, c->bookmarkLength, c->bookmarkLength,
                                     &nextB) != 0)
                    return -1;
                break;
            }
            default: break;
        }
    }
    // The arrival number links a sorted row of A to its record in B, so it is needed only when B
    // exists. It is added after all other columns, which keeps their indexes unchanged, and is not
    // marked as a key, so it takes no part in the sort.
    if (keyed && t->sorterB) {
        if (rcSwpAddColumn(stmt, t->sorterA, SQL_INTEGER, 4, 4) != 0) return -1;
        t->rowNumberColumn = static_cast<uint16_t>(t->sorterA->columnCount - 1);
    }
    // Value sources and direct copies.
    for (uint32_t i = 0; i < count; ++i) {
        TempColumn* c = columnAt(t, i);
        c->directCopy = nullptr;
        c->directCopyArg = nullptr;
        // Bookmark columns are passed over here, because the next line would overwrite the
        // valueSource from which bookmarkTable may take their table.
        if (c->columnKind < kTempColumnKey || c->columnKind > kTempColumnLong) continue;
        c->valueSource = c->exprSlot ? rcExprValuePtr(stmt, c->exprSlot) : nullptr;
        const int16_t type = c->sqlType;
        // Only these fixed-form types are offered for a direct copy. Columns of other types, and
        // those with no plain source column, are read by evaluate through rcExprColumnValue or the
        // expression program.
        if (!c->valueSource || !(type == SQL_CHAR || type == SQL_INTEGER || type == SQL_SMALLINT ||
                                 type == SQL_FLOAT || type == SQL_DOUBLE))
            continue;
        ColumnSource source;
        source.session = c->valueSource->session;
        source.cursor = c->valueSource->cursor;
        source.columnId = c->valueSource->columnId;
        source.sqlType = type;
        source.length = c->valueSource->length;
        DirectCopyFn fn = nullptr;
        DirectCopyArg* arg = nullptr;
        rcBindDirectTempCol(stmt, &source, &fn, &arg);
        // The function is kept as an untyped pointer, and evaluate casts it back to DirectCopyFn
        // before the call. When it is null, evaluate takes the general way.
        c->directCopy = reinterpret_cast<void*>(fn);
        c->directCopyArg = arg;
    }
    // Set once only, so a second fill keeps the list that the first one recorded.
    if (!t->savedColumns) t->savedColumns = t->columns;
    return 0;
}

// ---- Writing one row ----

// Evaluates a column's value of the current input row into the row buffer. *length the
// value's bytes (a text ends at its NUL), *isNull 1 for NULL. 0, or -1 after posting.
int16_t evaluate(Statement* stmt, PlanTempTableHead* t, TempColumn* c, uint32_t* length,
                 uint32_t* isNull) {
    *length = 0;
    *isNull = 0;
    // Growing may replace the buffer, so its address and size are read from the node only after
    // this call.
    if (growRowBuffer(stmt, t, c->length) != 0) return -1;
    uint8_t* buffer = t->rowBuffer;
    const uint32_t size = t->rowBufferSize;
    // Clears the value's bytes and one more, so that nothing of the previous column's value shows
    // behind a shorter one and a text has its NUL.
    std::memset(buffer, 0, std::min<uint32_t>(size, c->length + 1));
    if (c->directCopy) {
        auto fn = reinterpret_cast<DirectCopyFn>(c->directCopy);
        SQLLEN got = 0;
        // Only SQL_ERROR stops the row; a success with information counts as a value.
        if (fn(stmt, static_cast<const DirectCopyArg*>(c->directCopyArg), buffer, size, &got) ==
            SQL_ERROR)
            return -1;
        if (got == SQL_NULL_DATA) {
            *isNull = 1;
            return 0;
        }
        *length = got > 0 ? static_cast<uint32_t>(std::min<SQLLEN>(got, size)) : 0;
        return 0;
    }
    uint32_t got = 0;
    int16_t rc = 0;
    // A source column of a long type is not read directly but through the expression program,
    // which also serves computed columns.
    if (c->valueSource && !isLongType(c->valueSource->sqlType)) {
        rc = rcExprColumnValue(stmt, c->valueSource, buffer, size, isNull, &got);
    } else {
        if (!c->exprSlot) return static_cast<int16_t>(fail(stmt, kMsgGeneralError));
        rc = rcExprRun(stmt, c->exprSlot, c->sqlType, buffer, size, &got, 0, isNull);
    }
    if (rc < 0) return -1;
    if (*isNull) return 0;
    if (isCharType(c->sqlType)) {
        // The search is bounded because a value that fills the buffer may have no NUL in it.
        const uint32_t text = static_cast<uint32_t>(strnlen(reinterpret_cast<char*>(buffer), size));
        // A value longer than the buffer keeps what the buffer holds, with its NUL, and says so.
        if (text >= size || got >= size) {
            buffer[size - 1] = 0;
            *length = size - 1;
            if (rc == 0) rcStmtAddError(stmt, kMsgDataTruncated, 0, nullptr);
        } else {
            *length = text;
        }
    } else if (isBinaryType(c->sqlType)) {
        *length = std::min(got, size);
        if (got > size && rc == 0) rcStmtAddError(stmt, kMsgDataTruncated, 0, nullptr);
    } else {
        *length = got;
    }
    return 0;
}

// Binary data may hold zero bytes and has no end mark, so its length is passed along. For the
// other types the sorter is given no length and has to go by the value and the column's type.
int16_t putValue(Sorter* sorter, const TempColumn* c, const uint8_t* value, uint32_t length,
                 uint16_t column, uint32_t isNull) {
    if (isBinaryType(c->sqlType))
        return rcSwpPutValueLen(sorter, isNull ? nullptr : value, length, column, isNull ? 1 : 0);
    return rcSwpPutValue(sorter, isNull ? nullptr : value, column, isNull ? 1 : 0);
}

// The base cursor must still stand on the row that the input just delivered, so this has to run
// before the next row is pulled.
int16_t writeBookmark(Statement* stmt, PlanTempTableHead* t, const TempColumn* c) {
    TableRefInfo* ref = bookmarkTable(c);
    if (!ref || !ref->cursor) return static_cast<int16_t>(fail(stmt, kMsgGeneralError));
    // A table that is null-extended by an outer join has no row to mark. A NULL bookmark is
    // stored, and restoreRow turns it back into nullRow.
    if (ref->nullRow) return rcSwpPutValueLen(t->sorterB, nullptr, 0, c->sorterColumn, 1);
    uint8_t buffer[kBookmarkBuffer];
    uint32_t got = 0;
    if (TamGetBookmark(ref->session, ref->cursor, buffer, sizeof buffer, &got) != 0)
        return static_cast<int16_t>(fail(stmt, kMsgGeneralError));
    return rcSwpPutValueLen(t->sorterB, buffer, std::min<uint32_t>(got, sizeof buffer),
                            c->sorterColumn, 0);
}

int16_t copyBookmark(Statement* stmt, PlanTempTableHead* t, const TempColumn* c) {
    auto* lower = c->sourceTemp ? headOf(c->sourceTemp) : nullptr;
    const TempColumn* source = lower ? columnAt(lower, c->sourceColumn) : nullptr;
    // The bookmark is read from the lower table's sorter B, whose current record was set by that
    // table's own fetch. A lower table without a sorter B has no bookmark to give.
    if (!source || !lower->sorterB) return static_cast<int16_t>(fail(stmt, kMsgGeneralError));
    if (lower->nullRow) return rcSwpPutValueLen(t->sorterB, nullptr, 0, c->sorterColumn, 1);
    uint8_t buffer[kBookmarkBuffer];
    uint32_t isNull = 0;
    int32_t got = 0;
    // The stored type is asked for so that the bookmark's bytes come back as they were written,
    // without conversion.
    if (rcSwpGetColumn(lower->sorterB, source->sorterColumn, buffer, sizeof buffer, kSwpStoredType,
                       &isNull, &got) != 0)
        return -1;
    return rcSwpPutValueLen(t->sorterB, buffer,
                            isNull ? 0 : static_cast<uint32_t>(std::clamp<int32_t>(got, 0, 260)),
                            c->sorterColumn, isNull ? 1 : 0);
}

// Stores one input row in the sorters. A failure part way leaves a row that is incomplete in one
// sorter or the other, which does no harm because rcTmpFill then frees the whole fill.
int16_t writeRow(Statement* stmt, PlanTempTableHead* t, int32_t rowNumber) {
    if (cancelled(stmt)) return static_cast<int16_t>(fail(stmt, kMsgCancelled));
    const bool keyed = t->sub == kTempKeyed;
    const uint32_t count = rcListCount(t->columns);
    for (uint32_t i = 0; i < count; ++i) {
        TempColumn* c = columnAt(t, i);
        uint32_t length = 0;
        uint32_t isNull = 0;
        if (!keyed) {
            if (c->columnKind != kTempColumnKey && c->columnKind != kTempColumnData) continue;
            if (evaluate(stmt, t, c, &length, &isNull) != 0 ||
                putValue(t->sorterA, c, t->rowBuffer, length, c->sorterColumn, isNull) != 0)
                return -1;
            continue;
        }
        switch (c->columnKind) {
            case kTempColumnKey:
            case kTempColumnData:
                if (evaluate(stmt, t, c, &length, &isNull) != 0 ||
                    putValue(c->columnKind == kTempColumnKey ? t->sorterA : t->sorterB, c,
                             t->rowBuffer, length, c->sorterColumn, isNull) != 0)
                    return -1;
                if (hasHashKey(t, c)) {
                    uint8_t hash[kHashKeyLength] = {};
                    // The row buffer still holds the key just stored, so the hash covers the value
                    // as evaluate returned it, beyond the 255 bytes that the sorter keeps. The
                    // length leaves out a text's NUL.
                    if (!isNull) hashValue(t->rowBuffer, length, hash);
                    // A NULL key gets a NULL hash, so NULL keys also agree in this second key and
                    // stay next to each other.
                    if (rcSwpPutValueLen(t->sorterA, isNull ? nullptr : hash, kHashKeyLength,
                                         c->sorterColumn + 1u, isNull ? 1 : 0) != 0)
                        return -1;
                }
                break;
            case kTempColumnLong: {
                if (evaluate(stmt, t, c, &length, &isNull) != 0) return -1;
                uint32_t handle = 0;
                // The offset must be taken before the write, which moves it past the record. A
                // first text "abc" has handle 0 and fills 8 bytes (length word, three letters,
                // NUL), so the next handle is 8.
                rcLongFileTell(t->longFile, &handle);
                // A NULL gets a record too, so the handle in sorter B is never NULL for a stored
                // row.
                if (rcLongFileWrite(t->longFile, isNull ? nullptr : t->rowBuffer, c->sqlType,
                                    isNull ? SQL_NULL_DATA : static_cast<int32_t>(length)) != 0)
                    return -1;
                // Offsets of 2 GB and more turn negative here; getLongColumn casts them back to
                // the same unsigned value.
                const int32_t value = static_cast<int32_t>(handle);
                if (rcSwpPutValue(t->sorterB, &value, c->sorterColumn, 0) != 0) return -1;
                break;
            }
            case kTempColumnBookmark:
                if (writeBookmark(stmt, t, c) != 0) return -1;
                break;
            case kTempColumnBookmarkCopy:
                if (copyBookmark(stmt, t, c) != 0) return -1;
                break;
            default: break;
        }
    }
    // Row numbers start at 0 and grow by one with each row written, which makes them equal to the
    // record positions in sorter B.
    if (keyed && t->sorterB && rcSwpPutValue(t->sorterA, &rowNumber, t->rowNumberColumn, 0) != 0)
        return -1;
    return 0;
}

// ---- Reading back ----

// Makes the current row of sorter A the current row of B and puts the base tables back on it.
int16_t restoreRow(Statement* stmt, PlanTempTableHead* t) {
    if (t->sub != kTempKeyed || !t->sorterB) return 0;
    int32_t row = 0;
    uint32_t isNull = 0;
    if (rcSwpGetColumn(t->sorterA, t->rowNumberColumn, &row, sizeof row, SQL_INTEGER, &isNull) !=
            0 ||
        isNull)
        return static_cast<int16_t>(isNull ? fail(stmt, kMsgGeneralError) : kFetchFailed);
    // Sorter B was never sorted, so the arrival number is the record's position. If keys 30, 10,
    // 20 arrive as rows 0, 1, 2, the first sorted row of A carries 1, and B moves to record 1.
    if (rcSwpSeek(t->sorterB, row) != 0) return static_cast<int16_t>(fail(stmt, kMsgGeneralError));
    const uint32_t count = rcListCount(t->columns);
    for (uint32_t i = 0; i < count; ++i) {
        const TempColumn* c = columnAt(t, i);
        if (c->columnKind != kTempColumnBookmark) continue;
        TableRefInfo* ref = bookmarkTable(c);
        if (!ref || !ref->cursor) return static_cast<int16_t>(fail(stmt, kMsgGeneralError));
        uint8_t bookmark[kBookmarkBuffer];
        uint32_t bookmarkNull = 0;
        int32_t got = 0;
        if (rcSwpGetColumn(t->sorterB, c->sorterColumn, bookmark, sizeof bookmark, kSwpStoredType,
                           &bookmarkNull, &got) != 0)
            return -1;
        // Set for each row in both directions, so that a null-extended row does not leave its mark
        // on the next row that has a real bookmark.
        ref->nullRow = bookmarkNull ? 1 : 0;
        if (bookmarkNull) continue;
        // Without a reported length the column's full width is used.
        const uint32_t length = got > 0
                                    ? static_cast<uint32_t>(std::min<int32_t>(got, sizeof bookmark))
                                    : c->bookmarkLength;
        // Moving the cursor makes expressions that read the base table's columns see the sorted
        // row instead of the last one the fill read.
        int32_t rc = TamGotoBookmark(ref->session, ref->cursor, bookmark, length);
        if (rc != 0) {
            rcExecPostStorage(stmt, rc);
            return -1;
        }
    }
    return 0;
}

// Reads a whole long value from the file: 0, or -1 after posting.
int16_t readLong(LongFile* file, uint32_t offset, std::vector<uint8_t>* out, uint32_t* isNull) {
    *isNull = 0;
    out->clear();
    // The sum is taken in 64 bits, since an offset near the top of the 32-bit range would
    // otherwise wrap and pass the test.
    if (uint64_t{offset} + 4 > file->writeOffset) {
        rcStmtAddError(file->stmt, kMsgSortReadError, 0, nullptr);
        return -1;
    }
    uint8_t word[4];
    uint32_t got = 0;
    if (rcFmReadAt(file->record, offset, 4, word, &got) != kFmOk || got != 4) {
        rcStmtAddError(file->stmt, kMsgSortReadError, 0, nullptr);
        return -1;
    }
    const uint32_t length = rdU32(word);
    if (length == kLongNull) {
        *isNull = 1;
        return 0;
    }
    // The subtraction cannot wrap, because the first test showed that the length word lies inside
    // the file. With 8 bytes written and offset 0, a record may claim 4 bytes at most. The check
    // comes before the resize, so a damaged length word cannot cause a huge allocation.
    if (length > kMaxValue + 1 || length > file->writeOffset - offset - 4) {
        rcStmtAddError(file->stmt, kMsgSortReadError, 0, nullptr);
        return -1;
    }
    try {
        out->resize(length);
    } catch (const std::bad_alloc&) {
        rcStmtAddError(file->stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    // A record of length 0 is an empty value and needs no second read; out stays empty and isNull
    // stays 0.
    if (length &&
        (rcFmReadAt(file->record, uint64_t{offset} + 4, length, out->data(), &got) != kFmOk ||
         got != length)) {
        rcStmtAddError(file->stmt, kMsgSortReadError, 0, nullptr);
        return -1;
    }
    return 0;
}

// Follows the handle in sorter B to the record and converts the value to the caller's type.
// Returns 0, 1 when the value was cut with a warning posted, or -1.
int16_t getLongColumn(Statement* stmt, PlanTempTableHead* t, const TempColumn* c, int16_t cType,
                      void* buffer, uint32_t bufferLength, uint32_t* length, uint32_t* isNull) {
    int32_t handle = 0;
    uint32_t handleNull = 0;
    int16_t rc = rcSwpGetColumn(t->sorterB, c->sorterColumn, &handle, sizeof handle, SQL_INTEGER,
                                &handleNull);
    if (rc != 0) return -1;
    if (handleNull || !t->longFile) {
        *isNull = 1;
        return 0;
    }
    std::vector<uint8_t> value;
    if (readLong(t->longFile, static_cast<uint32_t>(handle), &value, isNull) != 0) return -1;
    if (*isNull) return 0;
    // A caller that asks for the stored type gets the column's own type, not the integer handle
    // that the sorter holds.
    const int16_t target = cType == kSwpStoredType ? c->sqlType : cType;
    int32_t sourceLength = static_cast<int32_t>(value.size());
    if (isCharType(c->sqlType)) {
        // Stored with its NUL; an empty text is the NUL alone.
        if (value.empty() || value.back() != 0) value.push_back(0);
        sourceLength =
            static_cast<int32_t>(strnlen(reinterpret_cast<char*>(value.data()), value.size()));
    }
    // An empty vector may have a null data pointer, so the converter is given the address of a
    // zero byte instead.
    static const uint8_t kEmpty[1] = {0};
    const void* source = value.empty() ? kEmpty : value.data();
    // Only exact numeric targets take the statement's precision and scale; for the others both are
    // passed as 0.
    const bool exact = target == SQL_DECIMAL || target == SQL_NUMERIC || target == kEngineNumeric;
    int32_t out = 0;
    uint16_t msg = rcCnvConvert(source, c->sqlType, sourceLength, kCnvModeExpression, buffer,
                                target, static_cast<int32_t>(bufferLength),
                                static_cast<int16_t>(exact ? stmt->decimalPrecision : 0),
                                static_cast<int16_t>(exact ? stmt->decimalScale : 0), &out);
    *length = out > 0 ? static_cast<uint32_t>(out) : 0;
    if (msg == kMsgOk) return 0;
    rcStmtAddError(stmt, msg, 0, nullptr);
    // A cut value is still delivered, with its message, as a warning. Other conversion messages
    // mean that there is no usable value.
    return (msg == kMsgDataTruncated || msg == kMsgStringRightTruncation) ? 1 : -1;
}

}  // namespace

// ---- The node ----

uint16_t rcTmpFill(Statement* stmt, PlanNode* node, PlanFetch*, uint8_t) {
    if (!stmt || !node || node->kind != kPlanTempTable) return kFetchFailed;
    PlanTempTableHead* t = headOf(node);
    // A refill starts by dropping the previous rows. The node therefore never mixes two fills, and
    // has nothing to fetch if this one fails.
    freeFill(t);
    t->nullRow = 0;
    // A table without columns, or without an input, is a damaged plan.
    if (!t->inputFetch || !t->input || rcListCount(t->columns) == 0)
        return fail(stmt, kMsgGeneralError);
    if (setUpColumns(stmt, t) != 0) {
        freeFill(t);
        return kFetchFailed;
    }
    rcStmtTraceCall(stmt, 2, "Filling temporary table...\n");
    int32_t rows = 0;
    // The first call passes 0, which starts the input from its beginning, and later calls pass 1
    // to go on from there.
    for (uint8_t continuation = 0;; continuation = 1) {
        uint16_t rc = t->inputFetch(stmt, t->input, continuation);
        if (rc == 100) break;
        if (rc != 0 || writeRow(stmt, t, rows) != 0) {
            rcStmtTraceCall(stmt, 2, "Error filling temporary table.\n");
            // An input may stop with another code, such as 102, without having posted anything. A
            // general error is added then, so that the statement does not fail without a message.
            if (rc != 0 && rc != kFetchFailed && !rcHasErrors(nullptr, nullptr, stmt))
                rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
            freeFill(t);
            return kFetchFailed;
        }
        ++rows;
    }
    // The buffer serves only the writing of rows; reads go from the sorters straight to the
    // caller's buffer.
    freeRowBuffer(t);
    // An empty input is a success. Sorter A stays in place with no rows, and neither the change of
    // kinds nor the sort below is made.
    if (rows == 0) {
        rcStmtTraceCall(stmt, 2, "Error filling temporary table.\n");
        return 0;
    }
    rcStmtTraceCall(stmt, 2, "Temporary table complete.\n");
    for (uint32_t i = 0; i < rcListCount(t->columns); ++i) {
        TempColumn* c = columnAt(t, i);
        // During the fill the bookmark came from the lower temporary table. From here on it lies
        // in this table's sorter B, and the new kind makes restoreRow put the base table back by
        // it. The change stays, so a later fill takes the bookmark from the base cursor through
        // writeBookmark.
        if (c->columnKind == kTempColumnBookmarkCopy) c->columnKind = kTempColumnBookmark;
    }
    // Only sorter A is sorted. Sorting B as well would break the link by arrival number.
    if (rcSwpSortExec(t->sorterA) != 0) {
        freeFill(t);
        return kFetchFailed;
    }
    return 0;
}

uint16_t rcTmpFetch(Statement* stmt, PlanNode* node, uint8_t continuation) {
    if (!stmt || !node || node->kind != kPlanTempTable) return kFetchFailed;
    PlanTempTableHead* t = headOf(node);
    // A node that was never filled, was closed or whose fill failed answers as an empty table,
    // with no message.
    if (!t->sorterA) return 100;
    // A continuation of 0 goes back to the first sorted row, so the table can be read again
    // without a new fill.
    if (rcSwpFetch(t->sorterA, continuation ? kSwpNext : kSwpFirst) == 100) return 100;
    return restoreRow(stmt, t) == 0 ? uint16_t{0} : kFetchFailed;
}

int16_t rcTmpGetColumn(Statement* stmt, PlanNode* node, uint16_t column, int16_t cType,
                       void* buffer, uint32_t bufferLength, uint32_t* length, uint32_t* isNull) {
    uint32_t lengthOut = 0;
    uint32_t nullOut = 0;
    if (!length) length = &lengthOut;
    if (!isNull) isNull = &nullOut;
    *length = 0;
    *isNull = 0;
    if (!stmt || !node || node->kind != kPlanTempTable) return -1;
    PlanTempTableHead* t = headOf(node);
    const TempColumn* c = columnAt(t, column);
    if (!c || !t->sorterA) return static_cast<int16_t>(fail(stmt, kMsgGeneralError));
    // The null-extended row of a left outer join has NULL in every column.
    if (t->nullRow) {
        *isNull = 1;
        return 0;
    }
    Sorter* sorter = nullptr;
    // The column kind decides where the value lies: the plain form has everything in sorter A, the
    // keyed form has keys in A, data in B, and long values in the file behind B's handle.
    if (t->sub != kTempKeyed) {
        if (c->columnKind != kTempColumnKey && c->columnKind != kTempColumnData)
            return static_cast<int16_t>(fail(stmt, kMsgGeneralError));
        sorter = t->sorterA;
    } else if (c->columnKind == kTempColumnKey) {
        sorter = t->sorterA;
    } else if (c->columnKind == kTempColumnData) {
        sorter = t->sorterB;
    } else if (c->columnKind == kTempColumnLong) {
        if (!t->sorterB) return static_cast<int16_t>(fail(stmt, kMsgGeneralError));
        return getLongColumn(stmt, t, c, cType, buffer, bufferLength, length, isNull);
    }
    // Bookmark columns carry no readable value.
    if (!sorter) return static_cast<int16_t>(fail(stmt, kMsgGeneralError));
    int32_t got = 0;
    int16_t rc = rcSwpGetColumn(sorter, c->sorterColumn, buffer, bufferLength, cType, isNull, &got);
    if (rc < 0) return -1;
    if (*isNull) {
        *length = 0;
        return rc;
    }
    if (got > 0) {
        *length = static_cast<uint32_t>(got);
    } else {
        // With no positive length from the sorter, binary data is taken as empty, while for other
        // types the size is worked out from the target type and the value in the buffer.
        const int16_t target = cType == kSwpStoredType ? c->sqlType : cType;
        *length = isBinaryType(target) ? 0 : rcTypeStorageSize(buffer, target);
    }
    return rc;
}

// Gives 0xFFFFFFFF when the node or column does not fit. For a column with an expression, the fill
// sets the length, so the answer may differ before and after it.
uint32_t rcTmpColumnLength(const PlanNode* node, uint16_t column) {
    if (!node || node->kind != kPlanTempTable) return 0xFFFFFFFFu;
    const TempColumn* c = columnAt(headOf(node), column);
    return c ? c->length : 0xFFFFFFFFu;
}

int16_t rcTmpColumnType(const PlanNode* node, uint16_t column) {
    if (!node || node->kind != kPlanTempTable) return static_cast<int16_t>(65535);
    const TempColumn* c = columnAt(headOf(node), column);
    return c ? c->sqlType : static_cast<int16_t>(65535);
}

// The row is a position in the sorted order of sorter A, not an arrival number; restoreRow then
// finds the matching record of B and puts the base tables back.
int16_t rcTmpPosition(Statement* stmt, PlanNode* node, int32_t row) {
    if (!stmt || !node || node->kind != kPlanTempTable) return -1;
    PlanTempTableHead* t = headOf(node);
    if (!t->sorterA || rcSwpSeek(t->sorterA, row) != 0)
        return static_cast<int16_t>(fail(stmt, kMsgGeneralError));
    return restoreRow(stmt, t);
}

int32_t rcTmpCurrentRow(const PlanNode* node) {
    if (!node || node->kind != kPlanTempTable) return -1;
    const PlanTempTableHead* t = headOf(node);
    return t->sorterA ? rcSwpCurrentRecord(t->sorterA) : -1;
}

void rcTmpClose(Statement*, PlanNode* node) {
    if (!node || node->kind != kPlanTempTable) return;
    freeFill(headOf(node));
}

// ---- The long-value file ----

int16_t rcLongFileCreate(Statement* stmt, LongFile** file) {
    if (!file) return -1;
    *file = nullptr;
    auto* f = new (std::nothrow) LongFile;
    if (!f) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    f->stmt = stmt;
    uint32_t rc = rcFmAllocHolder(&f->holder);
    if (rc == kFmOk) {
        // Building the directory name can throw. The exception is turned into an error code here,
        // so that it takes the same cleanup path as the file manager's own failures.
        try {
            const std::string dir = rcFmTempDirectory();
            rc = rcFmCreateWorkFile(f->holder, &f->record, dir.c_str(), kFmTempPrefix);
        } catch (const std::bad_alloc&) {
            rc = kFmNoMemory;
        }
    }
    if (rc != kFmOk) {
        char text[256];
        rcFmFormatError(rc, text, sizeof text);
        rcStmtAddError(stmt, kMsgSortOpenError, 0, text[0] ? text : nullptr);
        rcLongFileFree(f);
        return -1;
    }
    *file = f;
    return 0;
}

// Appends one record at writeOffset. The caller reads that offset with rcLongFileTell beforehand
// if it wants to find the record again.
int16_t rcLongFileWrite(LongFile* file, const void* data, int16_t sqlType, int32_t length) {
    if (!file || !file->record) return -1;
    uint8_t word[4];
    const bool isNull = !data || length == SQL_NULL_DATA;
    uint32_t n = 0;
    bool addNul = false;
    if (!isNull) {
        if (length == SQL_NTS) {
            n = static_cast<uint32_t>(strnlen(static_cast<const char*>(data), kMaxValue));
            addNul = true;
        } else if (length < 0) {
            rcStmtAddError(file->stmt, kMsgInvalidStringLength, 0, nullptr);
            return -1;
        } else {
            n = static_cast<uint32_t>(length);
            addNul = isCharType(sqlType);
        }
        // A text keeps its NUL within the longest value; its own NUL, if given, ends it.
        if (addNul) n = static_cast<uint32_t>(strnlen(static_cast<const char*>(data), n));
        // A text gives up one byte for its NUL. A text of 70000 bytes is cut to 65499 and stored
        // as 65500 with the NUL, while binary data may use all 65500 bytes.
        const uint32_t limit = addNul ? kMaxValue - 1 : kMaxValue;
        if (n > limit) {
            n = limit;
            rcStmtAddError(file->stmt, kMsgDataTruncated, 0, nullptr);
        }
    }
    const uint32_t stored = isNull ? 0 : n + (addNul ? 1 : 0);
    // Keeps every offset within 32 bits, so that writeOffset cannot wrap and a handle fits the
    // integer column of sorter B.
    if (uint64_t{file->writeOffset} + 4 + stored > 0xFFFFFFF0ull) {
        rcStmtAddError(file->stmt, kMsgSortWriteError, 0, nullptr);
        return -1;
    }
    // The stored length counts the added NUL, so an empty text has length 1 and an empty binary
    // value length 0.
    wrU32(word, isNull ? kLongNull : stored);
    const uint8_t nul = 0;
    bool ok = rcFmWriteAt(file->record, file->writeOffset, 4, word) == kFmOk;
    if (ok && n) ok = rcFmWriteAt(file->record, uint64_t{file->writeOffset} + 4, n, data) == kFmOk;
    if (ok && !isNull && addNul)
        ok = rcFmWriteAt(file->record, uint64_t{file->writeOffset} + 4 + n, 1, &nul) == kFmOk;
    if (!ok) {
        rcStmtAddError(file->stmt, kMsgSortWriteError, 0, nullptr);
        return -1;
    }
    // Only a complete record is counted. After a failed write the offset still points at the
    // record's start.
    file->writeOffset += 4 + stored;
    return 0;
}

// Gives the offset that the next record will have, or 0 when there is no file yet.
int16_t rcLongFileTell(LongFile* file, uint32_t* offset) {
    if (!offset) return -1;
    *offset = file ? file->writeOffset : 0;
    return 0;
}

int16_t rcLongFileRead(LongFile* file, uint32_t offset, void* buffer, uint32_t bufferLength,
                       uint32_t* isNull) {
    uint32_t nullOut = 0;
    if (!isNull) isNull = &nullOut;
    *isNull = 0;
    if (!file || !file->record) return -1;
    std::vector<uint8_t> value;
    if (readLong(file, offset, &value, isNull) != 0) return -1;
    if (*isNull) return 0;
    // Copies no more than the caller's buffer holds. The bytes are the stored ones without
    // conversion, including a text's NUL when it fits.
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(value.size()), bufferLength);
    if (n) std::memcpy(buffer, value.data(), n);
    return 0;
}

void rcLongFileFree(LongFile* file) {
    if (!file) return;
    // The record is closed before the holder that owns it is released. A file whose creation
    // stopped half way has no record, so this step is then skipped.
    if (file->record) rcFmClose(file->record, 1);
    rcFmFreeList(file->holder);
    delete file;
}
