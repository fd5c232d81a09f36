// Parameters and data at execution: SQLBindParameter records where each marker's value is,
// the execute path checks and measures the bound values and converts them into the
// statement's dynamic-parameter records, and SQLParamData and SQLPutData run the protocol
// through which values supplied at execution arrive piece by piece. One set of values per
// execution: parameter arrays are not supported.
#pragma once

#include <sql.h>

#include <cstdint>

struct DynParam;
struct Statement;

// ODBC function numbers recorded for an asynchronous call in progress.
constexpr uint32_t kApiParamData = 48;
constexpr uint32_t kApiPutData = 49;

// Statement::needDataState: no value is awaited; SQLExecute or SQLExecDirect asked for data
// and SQLParamData hands out the first token next; a token is out and SQLPutData may deliver
// pieces. Once the statement has run it is none again.
constexpr uint16_t kNeedDataNone = 0;
constexpr uint16_t kNeedDataCollecting = 1;
constexpr uint16_t kNeedDataTokenOut = 2;

// The answer of rcParamCheckAll when a value is supplied at execution.
constexpr int16_t kParamNeedData = 99;

// Bodies of the exported functions. Each writes its call and return lines on the connection's
// trace, clears the statement's diagnostics and posts its own.
SQLRETURN rcApiBindParameter(Statement* stmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType,
                             SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef,
                             SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                             SQLLEN* pcbValue);
SQLRETURN rcApiParamData(Statement* stmt, SQLPOINTER* prgbValue);
SQLRETURN rcApiPutData(Statement* stmt, SQLPOINTER rgbValue, SQLLEN cbValue);
SQLRETURN rcApiNumParams(Statement* stmt, SQLSMALLINT* pcpar);
SQLRETURN rcApiDescribeParam(Statement* stmt, SQLUSMALLINT ipar, SQLSMALLINT* pfSqlType,
                             SQLULEN* pcbColDef, SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable);
// SQLParamOptions exists with its checks but is not exported: it accepts the values.
SQLRETURN rcApiParamOptions(Statement* stmt, SQLULEN crow, SQLULEN* pirow);

// At execute: checks every marker's binding and measures its value. 0; kParamNeedData when
// a value is supplied at execution (the statement then awaits SQLParamData); SQL_ERROR after
// posting (every unbound marker is reported).
int16_t rcParamCheckAll(Statement* stmt);
// Converts every value not sent to the storage layer piece by piece into its marker's
// dynamic-parameter record: 0, 1 (a warning was posted) or SQL_ERROR.
int16_t rcParamConvertAll(Statement* stmt);
// Makes the marker at index the current data-at-execution value: 0 when its pieces go to the
// storage layer as they arrive (an INSERT of a long value), 100 when they are collected in
// the binding, -1 after posting.
int16_t rcParamCurrent(Statement* stmt, uint32_t index);
// Hands one piece of the current value to the storage layer: 0, 1 or -1 (posted).
int16_t rcParamAppendData(Statement* stmt, uint32_t index, const void* data, SQLLEN length);
