// SQLExecute, SQLExecDirect and SQLMoreResults: the state checks before a statement runs, the
// parameter checks and conversions, the executor's run, the state word afterwards, and the
// asynchronous re-entry bookkeeping. SQLExecDirect runs the bodies of SQLPrepare and
// SQLExecute and leaves nothing prepared behind it.
#include "odbc/execute_entry.h"

#include <sqlext.h>

#include <cstdint>
#include <string>

#include "common/list.h"
#include "common/messages.h"
#include "common/trace.h"
#include "compiler/statement.h"
#include "executor/execute.h"
#include "odbc/catalog_result.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/params.h"
#include "odbc/prepare_entry.h"
#include "odbc/statement.h"
#include "odbc/string_helpers.h"

namespace {

constexpr uint32_t kMsgInvalidCursorState = 5120;  // "24000Invalid cursor state."

// A new execution of a query starts its result afresh: no row fetched, no column read, and
// rows the statement built itself read again from the first.
void startResult(Statement* stmt) {
    if (stmt->fetchSource == kFetchSourceCredits) {
        rcStmtSetResultKind(stmt, kFetchSourceCredits);
        stmt->catalog.endFlag = 0;
    }
    stmt->rowCount = 0;
    stmt->rowCountState = 0;
    stmt->extendedFetch = 0;
    for (uint32_t i = 0; i < rcListCount(stmt->resultColumns); ++i) {
        auto* column = static_cast<ResultColumn*>(rcListAt(stmt->resultColumns, i));
        column->pieceOffset = 0;
        column->pieceDone = 0;
    }
}

// May the statement be executed as it stands? 0, or the message that refuses it.
uint32_t executeRefusal(const Statement* stmt) {
    const bool resultSet = stmt->kind >= kKindResultSet;
    const bool open = stmt->state == kStmtCursorOpen || stmt->state == kStmtOnRow;
    // Nothing compiled (never prepared, or a prepare that failed) has nothing to run; a value
    // still awaited at execution must arrive first (closing the statement gives up on it).
    const bool awaiting = stmt->needDataState != kNeedDataNone && stmt->state >= kStmtExecuted;
    if (stmt->kind == kKindNone || awaiting) return kMsgFunctionSequence;
    if (!stmt->prepared) {
        // What SQLExecDirect ran stays runnable only as an open result set.
        return open && resultSet ? 0u : uint32_t{kMsgFunctionSequence};
    }
    if (stmt->state == kStmtExecuted && resultSet) return kMsgInvalidCursorState;
    if (open && !resultSet) return kMsgFunctionSequence;
    return 0;
}

// The body of SQLExecute after the diagnostics were cleared (SQLExecDirect keeps the
// warnings of its prepare, so it calls this without clearing them).
SQLRETURN executeBody(Statement* stmt) {
    const bool direct = stmt->executingDirectly != 0;
    const bool reentering = !direct && rcStmtAsyncOn(stmt) && stmt->callInProgress;
    bool warning = false;
    SQLRETURN result = SQL_SUCCESS;
    StmtSavedState saved;
    rcStmtSaveState(&saved, stmt);
    if (reentering) {
        if (stmt->functionInProgress != kApiExecute) return rcStmtFail(stmt, kMsgFunctionSequence);
    } else {
        // A SET statement took effect when it was prepared: executing it has nothing to run
        // and succeeds, with no result set and no rows.
        if (stmt->kind == kKindNone && stmt->prepared && stmt->needDataState == kNeedDataNone &&
            stmt->state != kStmtCursorOpen && stmt->state != kStmtOnRow) {
            stmt->rowCount = 0;
            rcExecSetExecuted(stmt);
            rcStmtRestoreState(&saved, stmt, SQL_SUCCESS);
            return SQL_SUCCESS;
        }
        if (uint32_t refusal = executeRefusal(stmt)) return rcStmtFail(stmt, refusal);
        int16_t checked = rcParamCheckAll(stmt);
        if (checked == kParamNeedData) {
            // The statement runs once SQLParamData has every value. Until then it has no
            // result set to read.
            stmt->needDataState = kNeedDataCollecting;
            stmt->state = kStmtExecuted;
            return SQL_NEED_DATA;
        }
        if (checked != 0) {
            rcStmtRestoreState(&saved, stmt, SQL_ERROR);
            return SQL_ERROR;
        }
        int16_t converted = rcParamConvertAll(stmt);
        if (converted == 1) {
            warning = true;
        } else if (converted != 0) {
            rcStmtRestoreState(&saved, stmt, SQL_ERROR);
            return SQL_ERROR;
        }
        if (stmt->kind >= kKindResultSet) startResult(stmt);
    }
    int16_t executed = rcDrsExecute(stmt);
    result = executed < 0 ? SQL_ERROR : static_cast<SQLRETURN>(executed);
    if (!direct) {
        stmt->callInProgress = result == SQL_STILL_EXECUTING ? 1 : 0;
        stmt->functionInProgress = result == SQL_STILL_EXECUTING ? kApiExecute : 0;
    }
    if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO) rcExecSetExecuted(stmt);
    rcStmtRestoreState(&saved, stmt, result);
    if (result == SQL_SUCCESS && warning) result = SQL_SUCCESS_WITH_INFO;
    return result;
}

SQLRETURN execDirect(Statement* stmt, SQLCHAR* text, SQLINTEGER length) {
    StmtSavedState saved;
    rcStmtSaveState(&saved, stmt);
    ArgPair copy;
    uint32_t id = rcCopySqlText(&copy, text, length, ' ');
    if (id != kMsgOk) return rcStmtFail(stmt, id);
    const bool reentering = rcStmtAsyncOn(stmt) && stmt->callInProgress;
    if (reentering && stmt->functionInProgress != kApiExecDirect) {
        rcFreeArgPairs(&copy, 1);
        return rcStmtFail(stmt, kMsgFunctionSequence);
    }
    SQLRETURN result = SQL_SUCCESS;
    bool prepareWarning = false;
    // Once the prepare ran, the statement's previous text is gone: a failure can no longer
    // give the statement back as it was.
    bool replaced = false;
    if (!(reentering && stmt->preparedByDirect)) {
        // An open result set stays open: the new text is refused before anything is replaced.
        if (!rcStmtCloseIfOpen(stmt)) {
            rcFreeArgPairs(&copy, 1);
            return SQL_ERROR;
        }
        replaced = true;
        SQLCHAR empty[1] = {0};
        result = rcPrepareBody(
            stmt, copy.text ? reinterpret_cast<SQLCHAR*>(const_cast<char*>(copy.text)) : empty,
            SQL_NTS);
        if (result == SQL_SUCCESS_WITH_INFO) prepareWarning = true;
        if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO) {
            stmt->prepared = 1;
            stmt->preparedByDirect = 1;
        }
    }
    if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO) {
        result = executeBody(stmt);
        if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO || result == SQL_NEED_DATA)
            stmt->prepared = 0;
        else if (result == SQL_ERROR)
            rcDrsCloseStmt(stmt);
    }
    if (result != SQL_STILL_EXECUTING) {
        if (result == SQL_ERROR && replaced) {
            rcDrsCloseStmt(stmt);
            stmt->state = kStmtAllocated;
        }
        stmt->callInProgress = 0;
        stmt->functionInProgress = 0;
        stmt->preparedByDirect = 0;
        stmt->prepared = 0;
    } else {
        stmt->callInProgress = 1;
        stmt->functionInProgress = kApiExecDirect;
    }
    if (!replaced) rcStmtRestoreState(&saved, stmt, result);
    rcFreeArgPairs(&copy, 1);
    if (result == SQL_SUCCESS && prepareWarning) result = SQL_SUCCESS_WITH_INFO;
    return result;
}

}  // namespace

void rcExecSetExecuted(Statement* stmt) {
    Connection* con = stmt->connection;
    if (con) {
        if (con->autocommit == SQL_AUTOCOMMIT_ON)
            con->state = rcListCount(con->statements) > 0 ? kConWithStatements : kConConnected;
        else
            con->state = kConInTransaction;
    }
    if (stmt->kind >= kKindResultSet) {
        stmt->state = kStmtCursorOpen;
        if (!stmt->cursorName[0]) rcStmtDefaultCursorName(stmt);
    } else {
        stmt->state = kStmtExecuted;
    }
}

SQLRETURN rcApiExecute(Statement* stmt) {
    rcTraceCall(rcStmtTrace(stmt), "SQLExecute(0x%08lx)", rcTracePtr(stmt));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = executeBody(stmt);
    rcTraceReturn(rcStmtTrace(stmt), "SQLExecute", result);
    return result;
}

SQLRETURN rcApiExecDirect(Statement* stmt, SQLCHAR* text, SQLINTEGER length) {
    TraceHandle* trace = rcStmtTrace(stmt);
    rcTraceCall(trace, "SQLExecDirect(0x%08lx, \"%s\", %ld)", rcTracePtr(stmt),
                rcTraceShownText(text, length).c_str(), static_cast<long>(length));
    rcClearErrors(nullptr, nullptr, stmt);
    stmt->executingDirectly = 1;
    SQLRETURN result = execDirect(stmt, text, length);
    stmt->executingDirectly = 0;
    rcTraceReturn(trace, "SQLExecDirect", result);
    return result;
}

SQLRETURN rcApiMoreResults(Statement* stmt) {
    rcTraceCall(rcStmtTrace(stmt), "SQLMoreResults(0x%08lx)", rcTracePtr(stmt));
    rcClearErrors(nullptr, nullptr, stmt);
    // Only one result set ever exists: the cursor closes as SQL_CLOSE closes it.
    SQLRETURN result =
        rcStmtBusy(stmt) ? rcStmtFail(stmt, kMsgFunctionSequence) : rcApiFreeStmt(stmt, SQL_CLOSE);
    if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO) result = SQL_NO_DATA_FOUND;
    rcTraceReturn(rcStmtTrace(stmt), "SQLMoreResults", result);
    return result;
}
