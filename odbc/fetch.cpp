// SQLBindCol, SQLFetch and SQLGetData. Bindings live in the statement's boundColumns list
// (element n - 1 for column n; the bookmark column apart). A fetch takes the next row from the
// plan's root (or a built result's slots) and moves every bound column through the same column
// routine as SQLGetData, which keeps each column's piece offset so that long values arrive in
// successive pieces. A value is read straight from the storage layer when its stored form is
// what the application asked for, else through the column's compiled expression and the
// converter. SQLExtendedFetch, SQLSetPos and SQLSetScrollOptions keep their checks here but are
// not exported.
#include "odbc/fetch.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/list.h"
#include "common/messages.h"
#include "common/trace.h"
#include "compiler/diag_move.h"
#include "compiler/plan_tree.h"
#include "compiler/statement.h"
#include "executor/execute.h"
#include "executor/procedures.h"
#include "odbc/catalog_result.h"
#include "odbc/catalog_tables.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/direct_copy.h"
#include "odbc/engine_services.h"
#include "odbc/get_info.h"
#include "odbc/params.h"
#include "odbc/statement.h"
#include "odbc/tam/tam.h"
#include "odbc/transaction.h"
#include "odbc/type_helpers.h"
#include "sql/table_refs.h"
#include "values/converter.h"
#include "values/dynamic_params.h"
#include "values/type_lookup.h"
#include "values/type_table.h"

namespace {

constexpr uint32_t kMsgInvalidCursorState = 5120;  // "24000Invalid cursor state."
constexpr uint32_t kMsgInvalidColumn = 5137;       // "S1002Invalid column number."
constexpr uint32_t kMsgProgramType = 5138;         // "S1003Program type argument out of range."
constexpr uint32_t kMsgFetchTypeRange = 5174;      // "S1106Fetch type out of range."
constexpr uint32_t kMsgRowValueRange = 5172;       // "S1107Row value was out of range."
constexpr uint32_t kMsgNoKeyset = 5173;            // "S1109Invalid cursor position; ..."
constexpr uint32_t kMsgDegreeMismatch = 5114;      // "21S02Degree of derived table ..."
constexpr uint32_t kMsgInvalidArgument = 5143;     // "S1009Invalid argument value."
constexpr uint32_t kMsgExprError = 11406;          // "S1000Expression evaluation error."
constexpr uint32_t kMsgBufferCapExceeded = 11451;  // "S1000Maximum buffer size of 65500 ..."
constexpr uint32_t kTextTruncatedColumn = 5002;    // "Data truncated column %d."

// Result kinds served by the fetch itself: the table-type list and the type list.
constexpr uint16_t kResultTableTypes = 5;
constexpr uint16_t kResultTypeInfo = 9;

// Fetch end states (Statement::rowCountState).
constexpr uint16_t kFetchEndNext = 1;  // the next fetch ends the result
constexpr uint16_t kFetchEnded = 2;

// The largest buffer length the column routine passes on.
constexpr SQLLEN kColumnBufferLimit = 65501;

SQLULEN option(const Statement* stmt, SQLUSMALLINT which) {
    return stmt->options[rcStmtOptionWord(which)];
}

// An information value of the connection that needs no storage call (0 when unknown).
uint32_t infoNumber(Connection* con, SQLUSMALLINT type) {
    InfoValue value;
    InfoForm form = kInfoU32;
    return rcApiGetInfoValue(con, type, &value, &form) == 0 ? value.number : 0;
}

ResultColumn* resultColumn(const Statement* stmt, uint32_t index) {
    return static_cast<ResultColumn*>(rcListAt(stmt->resultColumns, index));
}

uint32_t resultCount(const Statement* stmt) { return rcListCount(stmt->resultColumns); }

BoundColumn* boundColumn(const Statement* stmt, uint32_t index) {
    return static_cast<BoundColumn*>(rcListAt(stmt->boundColumns, index));
}

// One more than the last column position bound with a buffer.
uint32_t boundExtent(const Statement* stmt) {
    uint32_t extent = 0;
    for (uint32_t i = 0; i < rcListCount(stmt->boundColumns); ++i)
        if (boundColumn(stmt, i)->buffer) extent = i + 1;
    return extent;
}

// The column's SQL type as the connection's type map gives it.
int16_t columnSqlType(const Statement* stmt, const ResultColumn* column) {
    int16_t sqlType = column->sqlType;
    const Connection* con = stmt->connection;
    if (con && con->typeMap && column->typeIndex < con->typeMapCount)
        sqlType = static_cast<int16_t>(con->typeMap[column->typeIndex].sqlType);
    return sqlType;
}

bool isVariableSqlType(int16_t t) {
    return rcTypeIsChar(t) || rcTypeIsBinary(t) || t == SQL_NUMERIC || t == SQL_DECIMAL;
}

// The plan reads every value from the rows of its tables' cursors: no temporary table, UNION
// or null-extended row stands between a bare column and its cursor. Looked at once per open
// cursor, not at every value.
bool plainPlan(Statement* stmt) {
    if (stmt->plainPlanState == 0) {
        QueryBlock* block = rcDrsCursorRecord(stmt);
        const bool plain = !stmt->hasLeftOuterJoin && !stmt->outerJoinPlanned && !stmt->hasUnion &&
                           block && block->root && !rcPlanFindKind(block->root, kPlanTempTable) &&
                           !rcPlanFindKind(block->root, kPlanUnion);
        stmt->plainPlanState = plain ? 1 : 2;
    }
    return stmt->plainPlanState == 1;
}

// Where a plain table column of the result is stored: its recorded source, or the table
// column a bare column reference names. False for anything else.
bool storedSource(Statement* stmt, const ResultColumn* column, ColumnSource* out) {
    if (!plainPlan(stmt)) return false;
    if (column->source.session && column->source.cursor) {
        *out = column->source;
        return true;
    }
    const TableRefColumn* base = column->baseColumn;
    if (!base || !base->session || !base->cursor || base->joinAttr || !base->table ||
        base->table->kind != kTableRefBase || base->table->nullRow)
        return false;
    int16_t sqlType = base->sqlType;
    if (rcTypeToSqlType(stmt, base->sqlType, &sqlType) != 0) sqlType = base->sqlType;
    *out = ColumnSource{base->session, base->cursor, base->columnId, sqlType, base->length};
    return true;
}

uint32_t asLength(SQLLEN n) {
    if (n <= 0) return 0;
    return n > static_cast<SQLLEN>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(n);
}

// Reads the stored value of a plain table column straight into the buffer. 0 done (the
// indicator set), -1 posted, 1 when the value must take the expression path after all.
int16_t directRead(Statement* stmt, const ColumnSource& src, SQLSMALLINT cType, void* buffer,
                   SQLLEN length, SQLLEN* indicator) {
    uint32_t got = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const uint32_t room = asLength(length);
    int32_t rc = TamGetColumn(src.session, src.cursor, src.columnId, buffer, room, &got, cType,
                              nullptr, src.sqlType);
    if (rc == kTamNullValue) {
        *indicator = SQL_NULL_DATA;
        if (rcTypeIsChar(src.sqlType) && room > 0) bytes[0] = '\0';
        return 0;
    }
    // A value cut to the buffer is delivered by the expression path, which counts the whole.
    if (rc == kTamTruncated) return 1;
    if (rc != 0 && rc != 1006) {
        uint16_t id = TamErrorMessageId(rc);
        rcStmtPostError(stmt, id == kTamNoMessage ? uint32_t{kMsgGeneralError} : id, rc, nullptr);
        return -1;
    }
    SQLLEN delivered = got;
    switch (src.sqlType) {
        case SQL_BIT:
            if (room > 0) bytes[0] = bytes[0] ? 1 : 0;
            break;
        case SQL_BINARY:
            if (got < src.length && src.length <= room)
                std::memset(bytes + got, 0, src.length - got);
            delivered = src.length;
            break;
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
            if (got >= room) got = room ? room - 1 : 0;
            if (room > 0) bytes[got] = '\0';
            delivered = got;
            break;
        case SQL_CHAR: {
            const uint32_t declared = std::min(src.length, room ? room - 1 : 0);
            if (got < declared) std::memset(bytes + got, ' ', declared - got);
            if (room > 0) bytes[declared] = '\0';
            delivered = declared;
            break;
        }
        default: break;
    }
    *indicator = delivered;
    return 0;
}

// The value of a built result's slot (the credits rows and the catalog results) from offset
// on: 0, 1 when cut to the buffer, -1 posted.
int16_t slotData(Statement* stmt, uint32_t index, SQLSMALLINT cType, void* buffer,
                 SQLLEN bufferLength, SQLLEN* indicator, SQLLEN maxLength, SQLLEN offset) {
    CatalogResult& result = stmt->catalog;
    if (index >= static_cast<uint32_t>(std::max<int16_t>(result.slotCount, 0)))
        return static_cast<int16_t>(rcStmtFail(stmt, kMsgInvalidColumn));
    const CatalogValueSlot& slot = result.slots[index];
    int64_t out = 0;
    int16_t rc =
        rcCatConvertValue(stmt, slot.buffer, static_cast<int16_t>(slot.sqlType), slot.length, cType,
                          buffer, bufferLength, &out, maxLength, offset);
    *indicator = static_cast<SQLLEN>(out);
    return rc;
}

SQLRETURN bindCol(Statement* stmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                  SQLLEN cbValueMax, SQLLEN* pcbValue) {
    Connection* con = stmt->connection;
    if (rcStmtBusy(stmt)) return rcStmtFail(stmt, kMsgFunctionSequence);
    // A negative length would later be taken for a huge buffer.
    if (rgbValue && cbValueMax < 0) return rcStmtFail(stmt, kMsgInvalidStringLength);
    if (icol == 0) {
        if (!(infoNumber(con, SQL_BOOKMARK_PERSISTENCE) & SQL_BP_SCROLL))
            return rcStmtFail(stmt, kMsgDriverNotCapable);
        if (fCType != SQL_C_BOOKMARK) return rcStmtFail(stmt, kMsgProgramType);
    }
    const uint32_t maxColumns = infoNumber(con, SQL_MAX_COLUMNS_IN_TABLE);
    if (maxColumns != 0 && icol > maxColumns) return rcStmtFail(stmt, kMsgInvalidColumn);
    if (!stmt->boundColumns) {
        stmt->boundColumns = rcListCreate(5, sizeof(BoundColumn), 0, 0);
        if (!stmt->boundColumns) return rcStmtFail(stmt, kMsgMemoryError);
    }
    BoundColumn element{};
    if (rgbValue) element = BoundColumn{fCType, rgbValue, cbValueMax, pcbValue};
    if (icol == 0) {
        stmt->bookmark = element;
        return SQL_SUCCESS;
    }
    if (rcListSet(stmt->boundColumns, &element, icol - 1u) != kListOk)
        return rcStmtFail(stmt, kMsgMemoryError);
    if (icol <= resultCount(stmt)) {
        // A C type of 0 qualifies for nothing: unbinding only drops the direct copy.
        rcBindDirectColumn(stmt, icol, rgbValue ? fCType : 0, rgbValue ? cbValueMax : 0);
    }
    return SQL_SUCCESS;
}

// Rows of the two lists the fetch serves itself.
int16_t fetchListRow(Statement* stmt) {
    Connection* con = stmt->connection;
    if (stmt->resultKind == kResultTableTypes)
        return stmt->rowCount < static_cast<SQLLEN>(con->tableTypeCount) ? 0 : 100;
    if (stmt->rowCountState == kFetchEndNext) {
        stmt->rowCountState = kFetchEnded;
        return 0;
    }
    if (stmt->rowCount < static_cast<SQLLEN>(con->typeTableRows)) return 0;
    stmt->rowCountState = kFetchEnded;
    return 100;
}

SQLRETURN fetch(Statement* stmt) {
    const bool resuming = rcStmtBusy(stmt);
    int16_t fetched = 0;
    if (resuming) {
        if (stmt->functionInProgress != kApiFetch) return rcStmtFail(stmt, kMsgFunctionSequence);
    } else {
        // A statement that still waits for values is inside its execute; one that has not
        // run, or whose cursor was closed, has no result set to fetch from.
        if (stmt->needDataState != kNeedDataNone) return rcStmtFail(stmt, kMsgFunctionSequence);
        if (stmt->state < kStmtExecuted || stmt->kind < kKindResultSet)
            return rcStmtFail(stmt, kMsgInvalidCursorState);
        if (stmt->bookmark.buffer || boundExtent(stmt) > resultCount(stmt))
            return rcStmtFail(stmt, kMsgInvalidColumn);
        const SQLULEN maxRows = option(stmt, SQL_MAX_ROWS);
        if (maxRows != 0 && stmt->rowCount >= static_cast<SQLLEN>(maxRows))
            return SQL_NO_DATA_FOUND;
        if (stmt->rowCountState == kFetchEnded) return SQL_NO_DATA_FOUND;
    }
    if (!resuming &&
        (stmt->resultKind == kResultTableTypes || stmt->resultKind == kResultTypeInfo)) {
        fetched = fetchListRow(stmt);
    } else {
        fetched = rcStmtFetchRow(stmt);
        if (fetched == SQL_STILL_EXECUTING) {
            stmt->callInProgress = 1;
            stmt->functionInProgress = kApiFetch;
        } else {
            if (fetched < 0 && rcStmtAsyncOn(stmt) && stmt->callInProgress) rcStmtResetResult(stmt);
            stmt->callInProgress = 0;
            stmt->functionInProgress = 0;
        }
    }
    if (fetched != 0 && fetched != 1) {
        if (fetched == 100 || stmt->rowCountState == kFetchEndNext) {
            stmt->state = kStmtExecuted;
            stmt->rowCountState = kFetchEnded;
        }
        if (fetched == 100) return SQL_NO_DATA_FOUND;
        return fetched == SQL_STILL_EXECUTING ? SQL_STILL_EXECUTING : SQL_ERROR;
    }
    SQLRETURN result = fetched == 1 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    for (uint32_t i = 0; i < resultCount(stmt); ++i) {
        ResultColumn* column = resultColumn(stmt, i);
        column->pieceOffset = 0;
        column->pieceDone = 0;
    }
    ++stmt->rowCount;
    stmt->state = kStmtOnRow;
    const uint32_t columns = resultCount(stmt);
    for (uint32_t i = 0; i < rcListCount(stmt->boundColumns) && i < columns; ++i) {
        const BoundColumn b = *boundColumn(stmt, i);
        if (!b.buffer) continue;
        SQLRETURN moved = rcStmtGetData(stmt, static_cast<SQLUSMALLINT>(i + 1), b.cType, b.buffer,
                                        b.bufferLength, b.indicator, 1);
        if (moved == SQL_ERROR) return SQL_ERROR;
        if (moved == SQL_SUCCESS_WITH_INFO) result = SQL_SUCCESS_WITH_INFO;
    }
    return result;
}

SQLRETURN getData(Statement* stmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                  SQLLEN cbValueMax, SQLLEN* pcbValue) {
    const bool resuming = rcStmtBusy(stmt);
    if (resuming && stmt->functionInProgress != kApiGetData)
        return rcStmtFail(stmt, kMsgFunctionSequence);
    if (rgbValue && cbValueMax < 0) return rcStmtFail(stmt, kMsgInvalidStringLength);
    // Values exist only on a row: after a fetch that delivered one, before the end.
    if (stmt->kind < kKindResultSet || stmt->state != kStmtOnRow)
        return rcStmtFail(stmt, kMsgInvalidCursorState);
    if (icol == 0) {
        if (!option(stmt, SQL_USE_BOOKMARKS) || !stmt->extendedFetch)
            return rcStmtFail(stmt, kMsgInvalidColumn);
        if (!(infoNumber(stmt->connection, SQL_BOOKMARK_PERSISTENCE) & SQL_BP_SCROLL))
            return rcStmtFail(stmt, kMsgDriverNotCapable);
        if (fCType != SQL_C_BOOKMARK) return rcStmtFail(stmt, kMsgProgramType);
        // No bookmark value is ever delivered.
        return rcStmtFail(stmt, kMsgDriverNotCapable);
    }
    if (icol > resultCount(stmt)) return rcStmtFail(stmt, kMsgInvalidColumn);
    return rcStmtGetData(stmt, icol, fCType, rgbValue, cbValueMax, pcbValue, 0);
}

// How much of the value the call left undelivered (above 0: more remains), by the C type, the
// column's SQL type, the buffer length n passed on and the length t the column routine
// reported from the piece offset on.
SQLLEN restOf(SQLSMALLINT cType, int16_t sqlType, SQLLEN n, SQLLEN t) {
    const bool variable = cType == SQL_C_CHAR || cType == SQL_C_BINARY;
    if (!variable || sqlType == SQL_NUMERIC || sqlType == SQL_DECIMAL) return 0;
    if (t == SQL_NO_TOTAL) return 1;
    if (cType == SQL_C_CHAR && rcTypeIsBinary(sqlType)) return n == 0 ? t / 2 : t / 2 + (1 - n) / 2;
    if (cType == SQL_C_CHAR) return n >= 1 ? t - n + 1 : t;
    return t - n;
}

// Stored bytes one truncated call delivered.
SQLLEN deliveredOf(SQLSMALLINT cType, int16_t sqlType, SQLLEN n) {
    if (cType == SQL_C_BINARY) return n;
    const SQLLEN characters = n > 0 ? n - 1 : 0;
    return rcTypeIsBinary(sqlType) ? characters / 2 : characters;
}

// SQLExtendedFetch, SQLSetPos and SQLSetScrollOptions reach the data source through hooks
// that do nothing.
int16_t TamExtendedFetch(Statement*, SQLUSMALLINT, SQLLEN, SQLULEN*, SQLUSMALLINT*) { return 0; }
int16_t TamSetPos(Statement*, SQLUSMALLINT, SQLUSMALLINT, SQLUSMALLINT) { return 0; }
int16_t TamSetScrollOptions(Statement*, SQLUSMALLINT, SQLLEN, SQLUSMALLINT) { return 0; }

}  // namespace

// ---- Engine routines ----

int16_t rcStmtFetchRowRaw(Statement* stmt) { return rcDrsFetchRoot(stmt); }

int16_t rcStmtFetchRow(Statement* stmt) {
    stmt->rowWarning = 0;
    if (stmt->engine.txnSignalOnFetch) {
        uint32_t pass = 0;
        if (int16_t rc = rcTspEvent(stmt->connection, kTspEventDml, &pass)) return rc < 0 ? rc : -1;
    }
    int16_t result = 0;
    if (stmt->kind == kKindProcedureCall) {
        result = rcPrcFetch(stmt);
    } else if (stmt->fetchSource == kFetchSourcePlan) {
        result = rcStmtFetchRowRaw(stmt);
    } else {
        result = rcCatFetch(stmt);
    }
    if (result == 0 && stmt->rowWarning) result = 1;
    return result;
}

int16_t rcStmtGetColumnData(Statement* stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                            SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* indicator) {
    bool capped = false;
    if (bufferLength > kColumnBufferLimit) {
        bufferLength = kGetDataBufferMax;
        capped = true;
    }
    ResultColumn* col = column >= 1 ? resultColumn(stmt, column - 1u) : nullptr;
    // The caller has cut the buffer to the column length limit already.
    if (stmt->fetchSource != kFetchSourcePlan)
        return slotData(stmt, column - 1u, cType, buffer, bufferLength, indicator, 0,
                        col ? col->pieceOffset : 0);
    if (!col) return static_cast<int16_t>(rcStmtFail(stmt, kMsgInvalidColumn));
    Connection* con = stmt->connection;
    SQLLEN length = bufferLength;
    const bool fixed = rcCTypeIsFixed(cType) && !rcTypeIsChar(cType) && !rcTypeIsBinary(cType) &&
                       cType != SQL_NUMERIC && cType != SQL_DECIMAL;
    if (fixed) {
        // The application's buffer length means nothing for a fixed-size type.
        uint32_t size = 0;
        if (rcTypeMaxColumnSize(con, cType, &size) && size > 0)
            length = size;
        else if (uint32_t bytes = rcCTypeSize(nullptr, cType))
            length = bytes;
    }
    // Without a buffer only the length is asked for: the value goes to a scratch area.
    alignas(8) char scratch[64];
    const bool noBuffer = !buffer;
    if (noBuffer) {
        buffer = scratch;
        length = fixed ? std::min<SQLLEN>(length, sizeof scratch) : 0;
    }
    ColumnSource src;
    if (col->pieceOffset == 0 && !noBuffer && storedSource(stmt, col, &src)) {
        const bool charRead = rcTypeIsChar(src.sqlType) && cType == SQL_C_CHAR &&
                              length > static_cast<SQLLEN>(src.length);
        const bool sameType =
            src.sqlType == cType && length >= static_cast<SQLLEN>(src.length) && length > 0;
        if (charRead || sameType) {
            int16_t rc = directRead(stmt, src, cType, buffer, length, indicator);
            if (rc <= 0) return rc;
        }
    }
    if (col->exprSlot == 0) return static_cast<int16_t>(rcStmtFail(stmt, kMsgExprError));
    uint32_t got = 0;
    uint32_t isNull = 0;
    int16_t rc = rcExprRun(stmt, col->exprSlot, cType, buffer, asLength(length), &got,
                           asLength(col->pieceOffset), &isNull);
    if (rc < 0) return -1;
    if (isNull) {
        *indicator = SQL_NULL_DATA;
        return 0;
    }
    *indicator = static_cast<SQLLEN>(got);
    if (capped && *indicator >= kGetDataBufferMax) {
        rcStmtAddError(stmt, kMsgBufferCapExceeded, 0, nullptr);
        return 1;
    }
    return rc;
}

SQLRETURN rcStmtGetData(Statement* stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
                        SQLLEN bufferLength, SQLLEN* indicator, int fromFetch) {
    ResultColumn* col = column >= 1 ? resultColumn(stmt, column - 1u) : nullptr;
    if (!col) return rcStmtFail(stmt, kMsgInvalidColumn);
    if (!fromFetch) {
        const BoundColumn* b = boundColumn(stmt, column - 1u);
        if (b && b->buffer) return rcStmtFail(stmt, kMsgInvalidColumn);
    }
    if (col->pieceDone) return SQL_NO_DATA_FOUND;
    SQLLEN local = 0;
    if (!indicator) indicator = &local;
    if (fromFetch && col->directCopy) {
        SQLRETURN copied =
            col->directCopy(stmt, col->directCopyArg, buffer, bufferLength, indicator);
        if (copied == SQL_SUCCESS) col->pieceDone = 1;
        return copied;
    }
    Connection* con = stmt->connection;
    const int16_t sqlType = columnSqlType(stmt, col);
    const SQLLEN startOffset = col->pieceOffset;
    const SQLLEN maxLength = static_cast<SQLLEN>(option(stmt, SQL_MAX_LENGTH));
    SQLLEN limit = 0;
    SQLLEN n = buffer ? bufferLength : 0;
    if (maxLength > 0 && isVariableSqlType(sqlType)) {
        const bool withTerminator =
            rcTypeIsChar(sqlType) || sqlType == SQL_NUMERIC || sqlType == SQL_DECIMAL;
        limit = maxLength + (withTerminator ? 1 : 0);
        n = std::min(n, limit > startOffset ? limit - startOffset : 0);
    }
    if (cType == SQL_C_DEFAULT) {
        cType = rcTypeMapDefaultCType(con, col->typeIndex);
        if (cType == 0) return rcStmtFail(stmt, kMsgProgramType);
    }
    int16_t rc = 0;
    const uint32_t recordsBefore = rcListCount(stmt->diag.records);
    if (stmt->resultKind == kResultTableTypes || stmt->resultKind == kResultTypeInfo) {
        int64_t out = 0;
        rc = stmt->resultKind == kResultTableTypes
                 ? rcCatTableTypesGetData(stmt, column, cType, buffer, n, &out, col->pieceOffset)
                 : rcCatTypeInfoGetData(stmt, column, cType, buffer, n, &out, 0, col->pieceOffset);
        *indicator = static_cast<SQLLEN>(out);
    } else {
        rc = rcStmtGetColumnData(stmt, column, cType, buffer, n, indicator);
    }
    stmt->callInProgress = rc == SQL_STILL_EXECUTING ? 1 : 0;
    stmt->functionInProgress =
        rc == SQL_STILL_EXECUTING ? (fromFetch ? kApiFetch : kApiGetData) : 0;
    if (rc == SQL_STILL_EXECUTING) return SQL_STILL_EXECUTING;
    if (rc < 0) {
        col->pieceDone = 1;
        return SQL_ERROR;
    }
    if (*indicator == SQL_NULL_DATA) {
        col->pieceDone = 1;
        if (cType == SQL_C_CHAR && buffer && bufferLength >= 1)
            static_cast<char*>(buffer)[0] = '\0';
        return SQL_SUCCESS;
    }
    // The arithmetic counts what this call could hold, which is never more than the cap.
    const SQLLEN held = std::min(n, kGetDataBufferMax);
    const SQLLEN rest = restOf(cType, sqlType, held, *indicator);
    bool truncated = rest > 0;
    if (truncated)
        col->pieceOffset += deliveredOf(cType, sqlType, held);
    else
        col->pieceDone = 1;
    // A cut at the column length limit ends the value: it is complete, not truncated.
    bool complete = false;
    if (limit > 0 && truncated) {
        *indicator = std::max<SQLLEN>(maxLength - startOffset, 0);
        if (startOffset + bufferLength >= limit) {
            col->pieceDone = 1;
            truncated = false;
            complete = true;
            if (cType == SQL_C_CHAR && rcTypeIsBinary(sqlType) && buffer && n > 0)
                *indicator = static_cast<SQLLEN>(strnlen(static_cast<char*>(buffer), asLength(n)));
        }
    }
    if (rc == 1 && !complete) truncated = true;
    // A value complete at the limit was not truncated: the cut the column routine reported
    // for it is no warning of this call.
    if (complete) rcDiagMoveFrom(&stmt->diag, recordsBefore, nullptr);
    if (!truncated) return SQL_SUCCESS;
    char text[64];
    std::snprintf(text, sizeof text, rcLoadMessage(kTextTruncatedColumn), static_cast<int>(column));
    rcStmtAddError(stmt, kMsgDataTruncated, 0, text);
    return SQL_SUCCESS_WITH_INFO;
}

int16_t rcLongValueChunk(const DynParam* value, void* buffer, SQLLEN offset, SQLLEN maximum,
                         uint32_t* isNull, SQLLEN* count) {
    if (!value || (value->flags & kParamNoValue) || value->indicator == SQL_NULL_DATA ||
        !value->value) {
        *isNull = 1;
        *count = 0;
        return 0;
    }
    if (offset < 0 || offset >= static_cast<SQLLEN>(value->length)) return 100;
    const SQLLEN n =
        std::min<SQLLEN>(static_cast<SQLLEN>(value->length) - offset, std::max<SQLLEN>(maximum, 0));
    if (n > 0) std::memcpy(buffer, value->value + offset, static_cast<size_t>(n));
    *isNull = 0;
    *count = n;
    return 0;
}

// ---- Bodies of the exported functions ----

SQLRETURN rcApiBindCol(Statement* stmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                       SQLLEN cbValueMax, SQLLEN* pcbValue) {
    rcTraceCall(rcStmtTrace(stmt), "SQLBindCol(0x%08lx, %u, %d, 0x%08lx, %ld, 0x%08lx)",
                rcTracePtr(stmt), static_cast<unsigned>(icol), static_cast<int>(fCType),
                rcTracePtr(rgbValue), static_cast<long>(cbValueMax), rcTracePtr(pcbValue));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = bindCol(stmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
    rcTraceReturn(rcStmtTrace(stmt), "SQLBindCol", result);
    return result;
}

SQLRETURN rcApiFetch(Statement* stmt) {
    rcTraceCall(rcStmtTrace(stmt), "SQLFetch(0x%08lx)", rcTracePtr(stmt));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = fetch(stmt);
    rcTraceReturn(rcStmtTrace(stmt), "SQLFetch", result);
    return result;
}

SQLRETURN rcApiGetData(Statement* stmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                       SQLLEN cbValueMax, SQLLEN* pcbValue) {
    rcTraceCall(rcStmtTrace(stmt), "SQLGetData(0x%08lx, %u, %d, 0x%08lx, %ld, 0x%08lx)",
                rcTracePtr(stmt), static_cast<unsigned>(icol), static_cast<int>(fCType),
                rcTracePtr(rgbValue), static_cast<long>(cbValueMax), rcTracePtr(pcbValue));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = getData(stmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
    rcTraceReturn(rcStmtTrace(stmt), "SQLGetData", result);
    return result;
}

// SQLExtendedFetch, SQLSetPos and SQLSetScrollOptions: present with their checks, not exported.

SQLRETURN rcApiExtendedFetch(Statement* stmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                             SQLUSMALLINT* rgfRowStatus) {
    rcTraceCall(rcStmtTrace(stmt), "SQLExtendedFetch(0x%08lx, %u, %ld, 0x%08lx, 0x%08lx)",
                rcTracePtr(stmt), static_cast<unsigned>(fFetchType), static_cast<long>(irow),
                rcTracePtr(pcrow), rcTracePtr(rgfRowStatus));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = SQL_SUCCESS;
    const SQLULEN cursorType = option(stmt, SQL_CURSOR_TYPE);
    const SQLULEN keyset = option(stmt, SQL_KEYSET_SIZE);
    if (rcStmtBusy(stmt) && stmt->functionInProgress != 59)
        result = rcStmtFail(stmt, kMsgFunctionSequence);
    else if (stmt->kind < kKindResultSet)
        result = rcStmtFail(stmt, kMsgInvalidCursorState);
    else if (fFetchType == SQL_FETCH_BOOKMARK)
        result = rcStmtFail(stmt, kMsgDriverNotCapable);
    else if (cursorType == SQL_CURSOR_FORWARD_ONLY && fFetchType != SQL_FETCH_NEXT)
        result = rcStmtFail(stmt, kMsgFetchTypeRange);
    else if (boundExtent(stmt) > resultCount(stmt))
        result = rcStmtFail(stmt, kMsgInvalidColumn);
    else if (cursorType == SQL_CURSOR_KEYSET_DRIVEN && keyset != 0 &&
             option(stmt, SQL_ROWSET_SIZE) > keyset)
        result = rcStmtFail(stmt, kMsgRowValueRange);
    else {
        result = TamExtendedFetch(stmt, fFetchType, irow, pcrow, rgfRowStatus);
        if (result != SQL_STILL_EXECUTING) rcStmtResetResult(stmt);
        if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO) stmt->extendedFetch = 1;
    }
    rcTraceReturn(rcStmtTrace(stmt), "SQLExtendedFetch", result);
    return result;
}

SQLRETURN rcApiSetPos(Statement* stmt, SQLUSMALLINT irow, SQLUSMALLINT fOption,
                      SQLUSMALLINT fLock) {
    rcTraceCall(rcStmtTrace(stmt), "SQLSetPos(0x%08lx, %u, %u, %u)", rcTracePtr(stmt),
                static_cast<unsigned>(irow), static_cast<unsigned>(fOption),
                static_cast<unsigned>(fLock));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = SQL_SUCCESS;
    const bool changes = fOption == SQL_REFRESH || fOption == SQL_UPDATE || fOption == SQL_DELETE;
    const bool writes = fOption == SQL_ADD || fOption == SQL_UPDATE || fOption == SQL_DELETE;
    bool anyBound = false;
    for (uint32_t i = 0; i < rcListCount(stmt->boundColumns) && i < resultCount(stmt); ++i)
        if (boundColumn(stmt, i)->buffer) anyBound = true;
    if (rcStmtBusy(stmt) && stmt->functionInProgress != 68)
        result = rcStmtFail(stmt, kMsgFunctionSequence);
    else if (!stmt->extendedFetch && stmt->rowCountState == kFetchEnded)
        result = rcStmtFail(stmt, kMsgInvalidCursorState);
    else if (changes && (stmt->rowCountState == kFetchEnded || stmt->state <= kStmtOnRow))
        result = rcStmtFail(stmt, kMsgInvalidCursorState);
    else if (irow > option(stmt, SQL_ROWSET_SIZE) && fOption != SQL_ADD)
        result = rcStmtFail(stmt, kMsgRowValueRange);
    else if (option(stmt, SQL_KEYSET_SIZE) == 0)
        result = rcStmtFail(stmt, kMsgNoKeyset);
    else if ((fOption == SQL_ADD || fOption == SQL_UPDATE) && !anyBound)
        result = rcStmtFail(stmt, kMsgDegreeMismatch);
    else if (writes && fLock == 0 && option(stmt, SQL_CONCURRENCY) == SQL_CONCUR_READ_ONLY)
        result = rcStmtFail(stmt, kMsgInvalidArgument);
    else {
        result = TamSetPos(stmt, irow, fOption, fLock);
        if (result != SQL_STILL_EXECUTING) rcStmtResetResult(stmt);
    }
    rcTraceReturn(rcStmtTrace(stmt), "SQLSetPos", result);
    return result;
}

SQLRETURN rcApiSetScrollOptions(Statement* stmt, SQLUSMALLINT fConcurrency, SQLLEN crowKeyset,
                                SQLUSMALLINT crowRowset) {
    rcTraceCall(rcStmtTrace(stmt), "SQLSetScrollOptions(0x%08lx, %u, %ld, %u)", rcTracePtr(stmt),
                static_cast<unsigned>(fConcurrency), static_cast<long>(crowKeyset),
                static_cast<unsigned>(crowRowset));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = SQL_SUCCESS;
    if (rcStmtBusy(stmt)) {
        result = rcStmtFail(stmt, kMsgFunctionSequence);
    } else if (TamSetScrollOptions(stmt, fConcurrency, crowKeyset, crowRowset) == 0) {
        rcStmtOptionStore(SQL_CONCURRENCY, stmt->options, fConcurrency);
        rcStmtOptionStore(SQL_KEYSET_SIZE, stmt->options, static_cast<SQLULEN>(crowKeyset));
        rcStmtOptionStore(SQL_ROWSET_SIZE, stmt->options, crowRowset);
    }
    rcTraceReturn(rcStmtTrace(stmt), "SQLSetScrollOptions", result);
    return result;
}
