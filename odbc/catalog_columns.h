// SQLColumns: the columns of the tables whose names match a pattern, as a sorted catalog
// result over the storage layer's table and column lists.
#pragma once

#include <sql.h>

#include <cstdint>

struct Statement;

SQLRETURN rcApiColumns(Statement* stmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                       SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                       SQLSMALLINT cbTableName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName);

// Builds the column list for a table pattern and a column pattern (null: "%"). 0, 1, -1.
int16_t rcCatColumns(Statement* stmt, const char* qualifier, const char* owner,
                     const char* tablePattern, const char* columnPattern);
// Row source of the column list: 0, 100, -1.
int16_t rcCatColumnRows(Statement* stmt);
// Fills one row from the current row of the column list: 0, or -1 posted.
int16_t rcCatColumnRowFill(Statement* stmt);
// The next column row of the views of the engine's view directory whose names match the
// table pattern (restart with continued 0): 0 with a row in the slots, nonzero at the end.
int16_t rcCatListViewColumns(Statement* stmt, int continued);
