// The bound-column direct copy: a bound result column, or a column feeding a temporary table,
// whose buffer takes the stored value as it is, is read straight from the storage layer into
// the buffer, past expression evaluation and conversion. The records that tell the copy
// where to read come from a per-statement block pool and go with the statement's query.
#pragma once

#include <sql.h>

#include <cstdint>

#include "compiler/statement.h"

struct IsamCursor;
struct IsamSession;

// Where one direct copy reads.
struct DirectCopyArg {
    IsamSession* session;
    IsamCursor* cursor;
    uint32_t columnId;
    int16_t sqlType;          // 0 when set up for a temporary table
    DirectCopyArg* nextFree;  // on the statement's list of records given back
};

// Tag of the statement's direct-copy block pool.
constexpr uint16_t kDirectCopyPoolTag = 10;

// Whether a column bound with this C type and buffer length may be copied directly: the
// NoGetDataOpt switch is off, the C type is SQL_C_CHAR, SQL_C_LONG, SQL_C_SHORT, SQL_C_FLOAT
// or SQL_C_DOUBLE, the buffer holds the column's declared length (and a terminator for
// SQL_C_CHAR) within the statement's SQL_MAX_LENGTH, the column is a plain table column of a
// statement without a left outer join, its SQL type is the C type (or VARCHAR to SQL_C_CHAR),
// and no character value would skip the connection's translation library.
bool rcBindDirectUsable(Statement* stmt, const ResultColumn* column, SQLSMALLINT cType,
                        SQLLEN bufferLength);
// After SQLBindCol of column number (1-based): drops the column's direct copy and sets it up
// again when a query's column qualifies. 1 when it was set up, else 0.
int rcBindDirectColumn(Statement* stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                       SQLLEN bufferLength);
// After a prepare: the direct copy of every result column that is bound and qualifies.
void rcBindDirectAll(Statement* stmt);
// Drops the direct copy of every result column (SQLFreeStmt with SQL_UNBIND).
void rcBindDirectClearAll(Statement* stmt);
// For the temporary-table fill: the copy routine and its record for a table column, or both
// null when the statement's direct copy is barred.
void rcBindDirectTempCol(Statement* stmt, const ColumnSource* column, DirectCopyFn* callback,
                         DirectCopyArg** arg);
// The copy routine: reads the column of the current row into buffer. NULL gives the length
// SQL_NULL_DATA (and an empty string for a character type); a character value is terminated.
// 0, or SQL_ERROR with the storage code posted on the statement.
SQLRETURN rcBindDirectCopy(Statement* stmt, const DirectCopyArg* arg, void* buffer,
                           SQLLEN bufferLength, SQLLEN* outLength);
