// Bound-column direct copy: which bound columns qualify, the set-up of their copy records in
// the statement's block pool, and the copy itself, which reads through the storage layer's
// DrmGetData past the Tam functions and the prefetch cache. Character values never skip the
// connection's translation library: while one is loaded they are not set up for the copy.
#include "odbc/direct_copy.h"

#include <sqlext.h>

#include <cstdint>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "crm/drm.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"

namespace {

bool isCharacter(int16_t sqlType) {
    return sqlType == SQL_CHAR || sqlType == SQL_VARCHAR || sqlType == SQL_LONGVARCHAR;
}

bool translationLoaded(const Connection* con) {
    return con && (con->dataSourceToDriver || con->driverToDataSource);
}

bool outerJoin(const Statement* stmt) { return stmt->hasLeftOuterJoin || stmt->outerJoinPlanned; }

bool isQuery(const Statement* stmt) {
    return stmt->kind == kKindSelect && stmt->resultKind == kResultQuery;
}

// The column's SQL type as the connection's type map gives it.
int16_t columnSqlType(const Statement* stmt, const ResultColumn* column) {
    const Connection* con = stmt->connection;
    if (con && con->typeMap && column->typeIndex < con->typeMapCount)
        return static_cast<int16_t>(con->typeMap[column->typeIndex].sqlType);
    return column->sqlType;
}

ResultColumn* resultColumn(const Statement* stmt, uint32_t index) {
    return static_cast<ResultColumn*>(rcListAt(stmt->resultColumns, index));
}

// A zeroed record: one given back earlier, else a new one from the pool (made on first use).
DirectCopyArg* newArg(Statement* stmt) {
    if (DirectCopyArg* arg = stmt->directCopyFree) {
        stmt->directCopyFree = arg->nextFree;
        *arg = DirectCopyArg{};
        return arg;
    }
    if (!stmt->directCopyPool) stmt->directCopyPool = rcMemPoolCreate(kDirectCopyPoolTag);
    if (!stmt->directCopyPool) return nullptr;
    return static_cast<DirectCopyArg*>(rcMemPoolAlloc(stmt->directCopyPool, sizeof(DirectCopyArg)));
}

// Drops a column's direct copy; its record is kept for the next set-up, so that binding a
// column again and again does not grow the pool.
void release(Statement* stmt, ResultColumn* column) {
    if (DirectCopyArg* arg = column->directCopyArg) {
        arg->nextFree = stmt->directCopyFree;
        stmt->directCopyFree = arg;
    }
    column->directCopy = nullptr;
    column->directCopyArg = nullptr;
}

int setUp(Statement* stmt, ResultColumn* column) {
    DirectCopyArg* arg = newArg(stmt);
    if (!arg) return 0;
    arg->session = column->source.session->storage;
    arg->cursor = column->source.cursor->storage;
    arg->columnId = column->source.columnId;
    arg->sqlType = columnSqlType(stmt, column);
    column->directCopy = rcBindDirectCopy;
    column->directCopyArg = arg;
    return 1;
}

}  // namespace

bool rcBindDirectUsable(Statement* stmt, const ResultColumn* column, SQLSMALLINT cType,
                        SQLLEN bufferLength) {
    if (!stmt || !column) return false;
    if (stmt->engine.switches & kSwitchNoGetDataOpt) return false;
    switch (cType) {
        case SQL_C_CHAR:
        case SQL_C_LONG:
        case SQL_C_SHORT:
        case SQL_C_FLOAT:
        case SQL_C_DOUBLE: break;
        default: return false;
    }
    const SQLLEN needed =
        static_cast<SQLLEN>(column->source.length) + (cType == SQL_C_CHAR ? 1 : 0);
    if (bufferLength < needed) return false;
    // A value longer than SQL_MAX_LENGTH must be cut by the ordinary path.
    SQLULEN maxLength = stmt->options[rcStmtOptionWord(SQL_MAX_LENGTH)];
    if (maxLength != 0 && static_cast<SQLULEN>(needed) > maxLength) return false;
    if (!column->source.session || !column->source.cursor || outerJoin(stmt)) return false;
    int16_t sqlType = columnSqlType(stmt, column);
    if (sqlType != cType && !(sqlType == SQL_VARCHAR && cType == SQL_C_CHAR)) return false;
    if (translationLoaded(stmt->connection) && (cType == SQL_C_CHAR || isCharacter(sqlType)))
        return false;
    return true;
}

int rcBindDirectColumn(Statement* stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                       SQLLEN bufferLength) {
    ResultColumn* col = column >= 1 ? resultColumn(stmt, column - 1u) : nullptr;
    if (!col) return 0;
    // A binding replaces the previous one, whose copy may not suit the new buffer.
    release(stmt, col);
    if (!isQuery(stmt) || !rcBindDirectUsable(stmt, col, cType, bufferLength)) return 0;
    return setUp(stmt, col);
}

void rcBindDirectAll(Statement* stmt) {
    rcBindDirectClearAll(stmt);
    if (!isQuery(stmt)) return;
    for (uint32_t i = 0; i < rcListCount(stmt->resultColumns); ++i) {
        auto* bound = static_cast<BoundColumn*>(rcListAt(stmt->boundColumns, i));
        if (!bound || !bound->buffer) continue;
        ResultColumn* col = resultColumn(stmt, i);
        if (rcBindDirectUsable(stmt, col, bound->cType, bound->bufferLength)) setUp(stmt, col);
    }
}

void rcBindDirectClearAll(Statement* stmt) {
    for (uint32_t i = 0; i < rcListCount(stmt->resultColumns); ++i)
        release(stmt, resultColumn(stmt, i));
}

void rcBindDirectTempCol(Statement* stmt, const ColumnSource* column, DirectCopyFn* callback,
                         DirectCopyArg** arg) {
    *callback = nullptr;
    *arg = nullptr;
    if (!column || !column->session || !column->cursor) return;
    if ((stmt->engine.switches & kSwitchNoGetDataOpt) || outerJoin(stmt)) return;
    // The fill stores the value untyped: with a library loaded only a value known not to be
    // character data may skip it.
    if (translationLoaded(stmt->connection) &&
        (column->sqlType == 0 || isCharacter(column->sqlType)))
        return;
    DirectCopyArg* a = newArg(stmt);
    if (!a) return;
    a->session = column->session->storage;
    a->cursor = column->cursor->storage;
    a->columnId = column->columnId;
    a->sqlType = 0;
    *callback = rcBindDirectCopy;
    *arg = a;
}

SQLRETURN rcBindDirectCopy(Statement* stmt, const DirectCopyArg* arg, void* buffer,
                           SQLLEN bufferLength, SQLLEN* outLength) {
    uint32_t capacity = 0;
    if (buffer && bufferLength > 0)
        capacity = bufferLength > static_cast<SQLLEN>(UINT32_MAX)
                       ? UINT32_MAX
                       : static_cast<uint32_t>(bufferLength);
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    int rc = DrmGetData(arg->session, arg->cursor, arg->columnId, capacity ? bytes : nullptr,
                        capacity, &got, nullptr);
    const bool character = isCharacter(arg->sqlType);
    if (rc == kTamNullValue) {
        if (outLength) *outLength = SQL_NULL_DATA;
        if (character && capacity > 0) bytes[0] = '\0';
        return SQL_SUCCESS;
    }
    if (rc != 0) {
        uint16_t id = TamErrorMessageId(rc);
        uint32_t messageId = id == kTamNoMessage ? uint32_t{kMsgGeneralError} : id;
        rcStmtPostError(stmt, messageId, rc, nullptr);
        return SQL_ERROR;
    }
    if (character && capacity > 0) {
        // The storage layer does not terminate text; the set-up left room for it.
        if (got >= capacity) got = capacity - 1;
        bytes[got] = '\0';
        // A library loaded after the column was bound still sees the value.
        Connection* con = stmt->connection;
        TamSession* session = con && con->dataSourceToDriver ? TamGetSession(con) : nullptr;
        if (session) {
            Statement* previous = session->currentStatement;
            session->currentStatement = stmt;
            uint32_t translated = got;
            int32_t t =
                TamTranslateUp(session, reinterpret_cast<char*>(bytes), got, capacity, &translated);
            session->currentStatement = previous;
            if (t != 0) return SQL_ERROR;
            got = translated < capacity ? translated : capacity - 1;
            bytes[got] = '\0';
        }
    }
    if (outLength) *outLength = static_cast<SQLLEN>(got);
    return SQL_SUCCESS;
}
