// The entry points that run SQL text: SQLExecute of a prepared statement, SQLExecDirect
// (prepare and execute in one call) and SQLMoreResults. They check the statement's state,
// call the parameter checks and the executor, and keep the state word and the asynchronous
// re-entry bookkeeping. SQLPrepare and SQLNativeSql are in prepare_entry.h.
#pragma once

#include <sql.h>

#include <cstdint>

struct Statement;

// ODBC function numbers recorded for an asynchronous call in progress.
constexpr uint32_t kApiExecDirect = 11;
constexpr uint32_t kApiExecute = 12;

SQLRETURN rcApiExecute(Statement* stmt);
SQLRETURN rcApiExecDirect(Statement* stmt, SQLCHAR* text, SQLINTEGER length);
SQLRETURN rcApiMoreResults(Statement* stmt);

// After an execution that succeeded (result 0 or 1): the connection is inside a transaction
// unless autocommit is on, and the statement is on an open result set (kinds from 100 on,
// with a default cursor name when it has none) or executed without one.
void rcExecSetExecuted(Statement* stmt);
