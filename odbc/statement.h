// The statement handle functions: allocating, closing, unbinding, resetting and dropping a
// statement, its result column count, row count, cursor name and cancel, and the state
// helpers that the prepare, execute and catalog bodies call around their work. The record
// itself is the engine's (compiler/statement.h).
#pragma once

#include <sql.h>

#include "compiler/statement.h"

struct TraceHandle;

// Bodies of the exported functions.
SQLRETURN rcApiAllocStmt(Connection* con, SQLHSTMT* phstmt);
// SQL_DROP also retires the handle from the live-handle registry.
SQLRETURN rcApiFreeStmt(Statement* stmt, SQLUSMALLINT option);
SQLRETURN rcApiNumResultCols(Statement* stmt, SQLSMALLINT* pccol);
SQLRETURN rcApiRowCount(Statement* stmt, SQLLEN* pcrow);
SQLRETURN rcApiGetCursorName(Statement* stmt, SQLCHAR* szCursor, SQLSMALLINT cbCursorMax,
                             SQLSMALLINT* pcbCursor);
SQLRETURN rcApiSetCursorName(Statement* stmt, SQLCHAR* szCursor, SQLSMALLINT cbCursor);
SQLRETURN rcApiCancel(Statement* stmt);

// An asynchronous call of the statement has not finished: every other function on it (but
// SQLNumResultCols and SQLCancel) answers 5144.
bool rcStmtBusy(const Statement* stmt);
// The ODBC trace of the statement's connection; null without a connection.
TraceHandle* rcStmtTrace(const Statement* stmt);
// Posts the message on the statement; returns SQL_ERROR.
SQLRETURN rcStmtFail(Statement* stmt, uint32_t messageId);
// Asynchronous execution (SQL_ASYNC_ENABLE) is on for the statement.
bool rcStmtAsyncOn(const Statement* stmt);
// 1 when the caller may go on: nothing open, or a statement without a result set closed.
// 0 after posting 5120 on a statement whose result set is still open.
int rcStmtCloseIfOpen(Statement* stmt);
void rcStmtSaveState(StmtSavedState* save, const Statement* stmt);
// Puts the saved head back when the call failed (result other than 0, 1, 2 and 99).
void rcStmtRestoreState(const StmtSavedState* save, Statement* stmt, SQLRETURN result);
// Leaves a result set: row count, its state and the extended-fetch flag cleared, the state
// back to prepared (or allocated when nothing was prepared).
void rcStmtResetResult(Statement* stmt);
// Gives a statement without a cursor name of its own the next default name: "SQL_CUR" and a
// number unique in the process (and on the connection), at most 19 characters.
void rcStmtDefaultCursorName(Statement* stmt);
void rcStmtFreeViewDir(Statement* stmt);
