// Moving result rows to the application: SQLBindCol records where each column goes, SQLFetch
// advances the result by one row and fills the bound columns, and SQLGetData delivers one
// column, long values in successive pieces. Queries fetch through the root of their plan,
// built results (the credits rows) through their value slots; both end in one column routine
// that copies a stored value straight from the storage layer or evaluates the column's
// compiled expression in the requested C type.
#pragma once

#include <sql.h>

#include <cstdint>

struct DynParam;
struct Statement;

// ODBC function numbers recorded for an asynchronous call in progress.
constexpr uint32_t kApiFetch = 13;
constexpr uint32_t kApiGetData = 43;

// The most a single SQLGetData call delivers: larger buffers are served as this many bytes.
constexpr SQLLEN kGetDataBufferMax = 65502;

// Bodies of the exported functions.
SQLRETURN rcApiBindCol(Statement* stmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                       SQLLEN cbValueMax, SQLLEN* pcbValue);
SQLRETURN rcApiFetch(Statement* stmt);
SQLRETURN rcApiGetData(Statement* stmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                       SQLLEN cbValueMax, SQLLEN* pcbValue);

// SQLExtendedFetch, SQLSetPos and SQLSetScrollOptions: their checks, and data-source hooks
// that do nothing. Not exported.
SQLRETURN rcApiExtendedFetch(Statement* stmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                             SQLUSMALLINT* rgfRowStatus);
SQLRETURN rcApiSetPos(Statement* stmt, SQLUSMALLINT irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock);
SQLRETURN rcApiSetScrollOptions(Statement* stmt, SQLUSMALLINT fConcurrency, SQLLEN crowKeyset,
                                SQLUSMALLINT crowRowset);

// Moves one column (1-based) of the current row into the buffer: from SQLFetch (fromFetch 1)
// for a bound column, or from SQLGetData, piece by piece. SQL_SUCCESS, SQL_SUCCESS_WITH_INFO
// (01004: more of the value remains, or the value was cut), SQL_NO_DATA_FOUND (the value was
// delivered whole by earlier calls) or SQL_ERROR (posted).
SQLRETURN rcStmtGetData(Statement* stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
                        SQLLEN bufferLength, SQLLEN* indicator, int fromFetch);
// The value of one column of an ordinary result from the column's piece offset on: 0, 1 (cut
// or a warning posted), -1 after posting. *indicator gets the length from the offset on, or
// SQL_NULL_DATA.
int16_t rcStmtGetColumnData(Statement* stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                            SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* indicator);
// The next row of the statement's result: 0, 1 (a warning was posted), 100 at the end, -1.
int16_t rcStmtFetchRow(Statement* stmt);
// One call of the plan's root fetch callback (positioned UPDATE and DELETE walk their rows
// with it): 0, 100 or -1.
int16_t rcStmtFetchRowRaw(Statement* stmt);

// The next piece of a value held in a dynamic-parameter record (the UPDATE path copies long
// values with it): copies at most maximum bytes from offset on. 0 with *isNull and *count set
// (a NULL value gives *isNull 1 and *count 0); 100 when nothing is left from offset on.
int16_t rcLongValueChunk(const DynParam* value, void* buffer, SQLLEN offset, SQLLEN maximum,
                         uint32_t* isNull, SQLLEN* count);
