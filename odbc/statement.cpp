// Bodies of SQLAllocStmt, SQLFreeStmt, SQLNumResultCols, SQLRowCount, SQLGetCursorName,
// SQLSetCursorName and SQLCancel, and the statement-state helpers of the prepare, execute and
// catalog bodies. Each body writes its call line on the connection's ODBC trace, clears the
// statement's diagnostics, refuses a statement busy with an asynchronous call, does its work
// and writes its return line. The engine makes and drops the record (compiler/statement.h).
#include "odbc/statement.h"

#include <sqlext.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/codepage.h"
#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "common/trace.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/direct_copy.h"
#include "odbc/handle_registry.h"
#include "odbc/string_helpers.h"
#include "odbc/type_helpers.h"

namespace {

constexpr uint32_t kMsgInvalidCursorState = 5120;   // "24000Invalid cursor state."
constexpr uint32_t kMsgInvalidCursorName = 5123;    // "34000Invalid cursor name."
constexpr uint32_t kMsgDuplicateCursorName = 5125;  // "3C000Duplicate cursor name."
constexpr uint32_t kMsgInvalidArgument = 5143;      // "S1009Invalid argument value."
constexpr uint32_t kMsgNoCursorName = 5146;         // "S1015No cursor name available."
constexpr uint32_t kMsgOptionRange = 5149;          // "S1092Option type out of range."

// Default cursor names take the next number of one process-wide series. Twelve digits keep
// "SQL_CUR" and the number within the 19 characters of a cursor name.
std::atomic<uint64_t> gCursorSerial{0};
constexpr uint64_t kCursorSerialLimit = 1000000000000ull;

// Another statement of the connection already has this cursor name (compared without case).
bool cursorNameTaken(const Statement* stmt, const char* name) {
    const Connection* con = stmt->connection;
    if (!con) return false;
    for (uint32_t i = 0; i < rcListCount(con->statements); ++i) {
        const Statement* other = *static_cast<Statement**>(rcListAt(con->statements, i));
        if (other && other != stmt && other->cursorName[0] &&
            rcCpCompareNoCase(other->cursorName, name) == 0)
            return true;
    }
    return false;
}

// SQL_CLOSE: the query is marked closed with its plan kept and the result state left.
SQLRETURN closeStatement(Statement* stmt) {
    rcDrsResetPrepared(stmt);
    rcStmtResetResult(stmt);
    return SQL_SUCCESS;
}

// SQL_DROP, also of a statement that allocation left half made.
SQLRETURN dropStatement(Statement* stmt) {
    rcParamListFree(stmt);
    Connection* con = stmt->connection;
    // The ODBC layer's lists outlive the record, which the engine frees.
    DiagArea diag = stmt->diag;
    List* bound = stmt->boundColumns;
    // Retired before the record goes, so that its address, once reused, is never taken for it.
    const bool wasLive = rcHandleIsLive(stmt, HandleKind::kStmt);
    if (wasLive) rcHandleUnregister(stmt);
    if (rcDrsDropStmt(stmt) != 0) {
        if (wasLive) rcHandleRegister(stmt, HandleKind::kStmt);
        return SQL_ERROR;
    }
    if (con) {
        uint32_t index = 0;
        if (rcListFind(con->statements, &stmt, &index) == kListOk)
            rcListRelease(con->statements, index);
        // An open transaction (state 5) stays open without statements.
        if (con->state == kConWithStatements && rcListCount(con->statements) == 0)
            con->state = kConConnected;
    }
    rcDiagDestroy(&diag);
    if (bound) rcListDestroy(bound);
    return SQL_SUCCESS;
}

SQLRETURN allocStmt(Connection* con, SQLHSTMT* phstmt) {
    if (!phstmt) {
        rcConAddError(con, kMsgInvalidArgument, 0, nullptr);
        return SQL_ERROR;
    }
    *phstmt = SQL_NULL_HSTMT;
    // A statement needs an open connection; a connection busy with an asynchronous call
    // takes no new one.
    if (con->state < kConConnected || rcConnStmtBusy(con)) {
        rcConAddError(con, kMsgFunctionSequence, 0, nullptr);
        return SQL_ERROR;
    }
    Statement* stmt = nullptr;
    if (rcDrsAllocStmt(con, &stmt) != 0) {
        if (stmt) dropStatement(stmt);
        return SQL_ERROR;
    }
    bool ok = rcDiagCreate(&stmt->diag) == 0;
    if (ok) {
        stmt->state = kStmtAllocated;
        stmt->connection = con;
        stmt->paramSetCount = 1;
        stmt->paramRowCounter = nullptr;
        stmt->callInProgress = 0;
        stmt->functionInProgress = 0;
        stmt->cancelRequested = 0;
        if (con->state < kConWithStatements) con->state = kConWithStatements;
        for (int i = 0; i < kStmtOptionWords; ++i) stmt->options[i] = con->stmtDefaults[i];
        stmt->cursorNameSet = 0;
        ok = rcListAppend(con->statements, &stmt) == kListOk;
    }
    if (!ok) {
        rcConAddError(con, kMsgMemoryError, 0, nullptr);
        dropStatement(stmt);
        return SQL_ERROR;
    }
    *phstmt = stmt;
    return SQL_SUCCESS;
}

SQLRETURN freeStmt(Statement* stmt, SQLUSMALLINT option) {
    if (rcStmtBusy(stmt)) return rcStmtFail(stmt, kMsgFunctionSequence);
    switch (option) {
        case SQL_CLOSE: return closeStatement(stmt);
        case SQL_DROP: return dropStatement(stmt);
        case SQL_UNBIND:
            rcBindDirectClearAll(stmt);
            if (stmt->boundColumns) rcListDestroy(stmt->boundColumns);
            stmt->boundColumns = nullptr;
            stmt->bookmark = BoundColumn{};
            return SQL_SUCCESS;
        case SQL_RESET_PARAMS:
            rcParamUnbindAll(stmt);
            stmt->paramSetCount = 1;
            stmt->paramRowCounter = nullptr;
            return SQL_SUCCESS;
        // Option 5 is accepted and does nothing.
        case 5: return SQL_SUCCESS;
        default: return rcStmtFail(stmt, kMsgOptionRange);
    }
}

SQLRETURN rowCount(Statement* stmt, SQLLEN* pcrow) {
    if (rcStmtBusy(stmt)) return rcStmtFail(stmt, kMsgFunctionSequence);
    // Nothing has run that could have counted rows.
    if (stmt->state < kStmtExecuted) return rcStmtFail(stmt, kMsgFunctionSequence);
    if (!pcrow) return SQL_SUCCESS;
    *pcrow = stmt->kind >= kKindResultSet && stmt->state <= kStmtCursorOpen ? -1 : stmt->rowCount;
    Connection* con = stmt->connection;
    if (con->odbcTraceLevel > 1)
        rcTraceVPrintf(con->odbcTrace, "  row count value is %ld.\n", static_cast<long>(*pcrow));
    return SQL_SUCCESS;
}

SQLRETURN getCursorName(Statement* stmt, SQLCHAR* szCursor, SQLSMALLINT cbCursorMax,
                        SQLSMALLINT* pcbCursor) {
    if (rcStmtBusy(stmt)) return rcStmtFail(stmt, kMsgFunctionSequence);
    // Before execution only a name the application set; after it only a result set's name.
    bool available =
        stmt->state < kStmtExecuted ? stmt->cursorNameSet != 0 : stmt->kind >= kKindResultSet;
    if (!available) return rcStmtFail(stmt, kMsgNoCursorName);
    if (szCursor && cbCursorMax < 0) return rcStmtFail(stmt, kMsgInvalidStringLength);
    SQLRETURN result = SQL_SUCCESS;
    if (szCursor) {
        uint32_t copied = 0;
        if (rcCopyOutString(reinterpret_cast<char*>(szCursor), stmt->cursorName,
                            static_cast<uint32_t>(cbCursorMax), &copied)) {
            rcStmtAddError(stmt, kMsgDataTruncated, 0, nullptr);
            result = SQL_SUCCESS_WITH_INFO;
        }
    }
    if (pcbCursor) *pcbCursor = static_cast<SQLSMALLINT>(std::strlen(stmt->cursorName));
    return result;
}

SQLRETURN setCursorName(Statement* stmt, const char* name, SQLSMALLINT cbCursor) {
    if (rcStmtBusy(stmt)) return rcStmtFail(stmt, kMsgFunctionSequence);
    if (stmt->state >= kStmtCursorOpen) return rcStmtFail(stmt, kMsgInvalidCursorState);
    // Negative lengths other than SQL_NTS and SQL_NULL_DATA would be read as huge ones.
    if (cbCursor < 0 && cbCursor != SQL_NTS && cbCursor != SQL_NULL_DATA)
        return rcStmtFail(stmt, kMsgInvalidStringLength);
    ArgPair copy;
    uint32_t id = rcCopyArgString(&copy, name, cbCursor, -1, 0);
    if (id != kMsgOk) return rcStmtFail(stmt, id);
    size_t length = copy.text ? std::strlen(copy.text) : 0;
    SQLRETURN result = SQL_SUCCESS;
    if (length == 0 || length > kCursorNameMax) {
        result = rcStmtFail(stmt, kMsgInvalidCursorName);
    } else if (cursorNameTaken(stmt, copy.text)) {
        result = rcStmtFail(stmt, kMsgDuplicateCursorName);
    } else {
        std::memcpy(stmt->cursorName, copy.text, length);
        stmt->cursorName[length] = '\0';
        stmt->cursorNameSet = 1;
    }
    rcFreeArgPairs(&copy, 1);
    return result;
}

}  // namespace

TraceHandle* rcStmtTrace(const Statement* stmt) {
    return stmt->connection ? stmt->connection->odbcTrace : nullptr;
}

SQLRETURN rcStmtFail(Statement* stmt, uint32_t messageId) {
    rcStmtAddError(stmt, messageId, 0, nullptr);
    return SQL_ERROR;
}

bool rcStmtAsyncOn(const Statement* stmt) {
    return stmt->options[rcStmtOptionWord(SQL_ASYNC_ENABLE)] != SQL_ASYNC_ENABLE_OFF;
}

bool rcStmtBusy(const Statement* stmt) { return rcStmtAsyncOn(stmt) && stmt->callInProgress != 0; }

SQLRETURN rcApiAllocStmt(Connection* con, SQLHSTMT* phstmt) {
    rcTraceCall(con->odbcTrace, "SQLAllocStmt(0x%08lx, 0x%08lx)", rcTracePtr(con),
                rcTracePtr(phstmt));
    rcClearErrors(nullptr, con, nullptr);
    SQLRETURN result = allocStmt(con, phstmt);
    rcTraceReturn(con->odbcTrace, "SQLAllocStmt", result);
    return result;
}

SQLRETURN rcApiFreeStmt(Statement* stmt, SQLUSMALLINT option) {
    // The connection and its trace outlive a dropped statement.
    TraceHandle* trace = rcStmtTrace(stmt);
    rcTraceCall(trace, "SQLFreeStmt(0x%08lx, %u)", rcTracePtr(stmt), static_cast<unsigned>(option));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = freeStmt(stmt, option);
    rcTraceReturn(trace, "SQLFreeStmt", result);
    return result;
}

SQLRETURN rcApiNumResultCols(Statement* stmt, SQLSMALLINT* pccol) {
    rcTraceCall(rcStmtTrace(stmt), "SQLNumResultCols(0x%08lx, 0x%08lx)", rcTracePtr(stmt),
                rcTracePtr(pccol));
    rcClearErrors(nullptr, nullptr, stmt);
    uint32_t count = stmt->kind == kKindCreateView ? 0 : rcListCount(stmt->resultColumns);
    if (pccol) *pccol = static_cast<SQLSMALLINT>(count > INT16_MAX ? INT16_MAX : count);
    rcTraceReturn(rcStmtTrace(stmt), "SQLNumResultCols", SQL_SUCCESS);
    return SQL_SUCCESS;
}

SQLRETURN rcApiRowCount(Statement* stmt, SQLLEN* pcrow) {
    rcTraceCall(rcStmtTrace(stmt), "SQLRowCount(0x%08lx, 0x%08lx)", rcTracePtr(stmt),
                rcTracePtr(pcrow));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = rowCount(stmt, pcrow);
    rcTraceReturn(rcStmtTrace(stmt), "SQLRowCount", result);
    return result;
}

SQLRETURN rcApiGetCursorName(Statement* stmt, SQLCHAR* szCursor, SQLSMALLINT cbCursorMax,
                             SQLSMALLINT* pcbCursor) {
    rcTraceCall(rcStmtTrace(stmt), "SQLGetCursorName(0x%08lx, 0x%08lx, %d, 0x%08lx)",
                rcTracePtr(stmt), rcTracePtr(szCursor), static_cast<int>(cbCursorMax),
                rcTracePtr(pcbCursor));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = getCursorName(stmt, szCursor, cbCursorMax, pcbCursor);
    rcTraceReturn(rcStmtTrace(stmt), "SQLGetCursorName", result);
    return result;
}

SQLRETURN rcApiSetCursorName(Statement* stmt, SQLCHAR* szCursor, SQLSMALLINT cbCursor) {
    const char* name = reinterpret_cast<const char*>(szCursor);
    // A name given with a length need not be terminated: the trace reads only that length.
    const char* shown = name ? name : "NULL";
    int shownLength = 4;
    if (name)
        shownLength = cbCursor >= 0         ? cbCursor
                      : cbCursor == SQL_NTS ? static_cast<int>(std::strlen(name))
                                            : 0;
    rcTraceCall(rcStmtTrace(stmt), "SQLSetCursorName(0x%08lx, \"%.*s\", %d)", rcTracePtr(stmt),
                shownLength, shown, static_cast<int>(cbCursor));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = setCursorName(stmt, name, cbCursor);
    rcTraceReturn(rcStmtTrace(stmt), "SQLSetCursorName", result);
    return result;
}

SQLRETURN rcApiCancel(Statement* stmt) {
    rcTraceCall(rcStmtTrace(stmt), "SQLCancel(0x%08lx)", rcTracePtr(stmt));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = rcDrsCancelStmt(stmt);
    if (!rcStmtAsyncOn(stmt)) {
        stmt->needDataState = 0;
        result = closeStatement(stmt);
    } else if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO) {
        // Long engine work polls the request and stops with 5142.
        std::atomic_ref<uint32_t>(stmt->cancelRequested).store(1);
        stmt->cancelSecond = 0;
    }
    rcTraceReturn(rcStmtTrace(stmt), "SQLCancel", result);
    return result;
}

int rcStmtCloseIfOpen(Statement* stmt) {
    if (stmt->state < kStmtExecuted) return 1;
    if (stmt->kind >= kKindResultSet) {
        rcStmtAddError(stmt, kMsgInvalidCursorState, 0, nullptr);
        return 0;
    }
    closeStatement(stmt);
    return 1;
}

void rcStmtSaveState(StmtSavedState* save, const Statement* stmt) {
    save->state = stmt->state;
    save->kind = stmt->kind;
    save->resultKind = stmt->resultKind;
    save->paramCount = stmt->paramCount;
    save->needDataState = stmt->needDataState;
    save->prepared = stmt->prepared;
    std::memcpy(save->cursorName, stmt->cursorName, sizeof save->cursorName);
    save->cursorNameSet = stmt->cursorNameSet;
    save->rowCount = stmt->rowCount;
    save->rowCountState = stmt->rowCountState;
    std::memcpy(save->options, stmt->options, sizeof save->options);
    save->extendedFetch = stmt->extendedFetch;
    save->paramSetCount = stmt->paramSetCount;
    save->paramRowCounter = stmt->paramRowCounter;
    save->callInProgress = stmt->callInProgress;
    save->functionInProgress = stmt->functionInProgress;
    // SQLCancel may set the request from another thread while the call runs.
    save->cancelRequested =
        std::atomic_ref<const uint32_t>(stmt->cancelRequested).load(std::memory_order_relaxed);
    save->cancelSecond = stmt->cancelSecond;
}

void rcStmtRestoreState(const StmtSavedState* save, Statement* stmt, SQLRETURN result) {
    if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO || result == SQL_STILL_EXECUTING ||
        result == SQL_NEED_DATA)
        return;
    stmt->state = save->state;
    stmt->kind = save->kind;
    stmt->resultKind = save->resultKind;
    stmt->prepared = save->prepared;
    stmt->paramCount = save->paramCount;
    stmt->rowCount = save->rowCount;
    stmt->rowCountState = save->rowCountState;
}

void rcStmtResetResult(Statement* stmt) {
    stmt->rowCount = 0;
    stmt->rowCountState = 0;
    stmt->extendedFetch = 0;
    if (stmt->state >= kStmtExecuted && stmt->state <= kStmtLastExecuted)
        stmt->state = stmt->prepared ? kStmtPrepared : kStmtAllocated;
}

void rcStmtDefaultCursorName(Statement* stmt) {
    // The handle's address names nothing uniquely; a process-wide number does. A name the
    // application gave another statement of the connection is skipped.
    char name[kCursorNameMax + 1];
    do {
        uint64_t n = (gCursorSerial.fetch_add(1) + 1) % kCursorSerialLimit;
        std::snprintf(name, sizeof name, "SQL_CUR%llu", static_cast<unsigned long long>(n));
    } while (cursorNameTaken(stmt, name));
    std::memcpy(stmt->cursorName, name, sizeof name);
}

void rcStmtFreeViewDir(Statement* stmt) {
    ViewDirectory* dir = stmt->viewDirectory;
    if (!dir) return;
    rcFree(dir->currentText);
    rcFree(dir->pendingText);
    rcFree(dir->currentColumns);
    rcFree(dir);
    stmt->viewDirectory = nullptr;
}
