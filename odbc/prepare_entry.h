// The entry points through which an application hands SQL text to the engine for preparing:
// SQLPrepare and SQLNativeSql. They check the statement's state, copy the text, run the
// native-SQL step and call the compiler's prepare.
#pragma once

#include <sql.h>

#include <cstdint>

struct Connection;
struct Statement;

// ODBC function numbers recorded for an asynchronous call in progress.
constexpr uint32_t kApiPrepare = 19;

SQLRETURN rcApiPrepare(Statement* stmt, SQLCHAR* text, SQLINTEGER length);
// The body of SQLPrepare without its trace lines and without clearing the statement's
// diagnostics: closes the current query, runs the native-SQL step and the compiler. Inside
// SQLExecDirect (executingDirectly set) it neither applies nor records the asynchronous
// re-entry rule.
SQLRETURN rcPrepareBody(Statement* stmt, SQLCHAR* text, SQLINTEGER length);
SQLRETURN rcApiNativeSql(Connection* con, SQLCHAR* text, SQLINTEGER length, SQLCHAR* out,
                         SQLINTEGER outMax, SQLINTEGER* outLength);
