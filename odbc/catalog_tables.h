// SQLTables with its table-type enumeration, and SQLGetTypeInfo: the bodies, the table list
// builder and row source, the view rows of the engine's view directory, and the get-data of
// the two lists the fetch serves itself (the table types and the connection's type table).
#pragma once

#include <sql.h>

#include <cstdint>
#include <functional>

struct Statement;

SQLRETURN rcApiTables(Statement* stmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                      SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                      SQLSMALLINT cbTableName, SQLCHAR* szTableType, SQLSMALLINT cbTableType);
SQLRETURN rcApiGetTypeInfo(Statement* stmt, SQLSMALLINT fSqlType);

// Builds the sorted table list of the qualifier (null: the current one) for a table pattern
// (null: "%") and a table-type mask (0 every type; -1 none). 0, 1, -1 posted.
int16_t rcCatTables(Statement* stmt, const char* qualifier, const char* owner,
                    const char* tablePattern, int32_t typeMask);
// Row source of the table list: 0, 100, -1.
int16_t rcCatTableRows(Statement* stmt);
// The next row of a view of the engine's view directory for the table or column list (restart
// with continued 0, which reads the directory anew): 0 with a row in the slots, nonzero at the
// end. Views are listed unless the qualifier left the storage layer without rows.
int16_t rcCatListViews(Statement* stmt, int continued);
// The next view name (64 bytes) matching the work area's table pattern, in the case of table
// names (restart from the first with restart set): 0, 100 after the last, -1 posted.
int16_t rcCatNextView(Statement* stmt, int restart, char* name);

// The table-type mask of an SQLTables type list (null: 0; no known entry: -1).
int32_t rcCatTableTypeMask(const Statement* stmt, const char* list);

// Get-data of the table-type list and of the type list, for column 1 and up of the current
// row from offset bytes on: 0, 1 when cut, -1 posted.
int16_t rcCatTableTypesGetData(Statement* stmt, uint16_t column, int16_t cType, void* buffer,
                               int64_t bufferLength, int64_t* indicator, int64_t offset);
int16_t rcCatTypeInfoGetData(Statement* stmt, uint16_t column, int16_t cType, void* buffer,
                             int64_t bufferLength, int64_t* indicator, int64_t maxLength,
                             int64_t offset);

// The shared frame of a catalog body, after the state checks: the escape character and the
// maxima of SQLGetInfo for a qualifier, owner, table and column argument, an empty owner read
// as absent. Each copy's message id (5100 done) is returned; a failure is posted.
enum CatArgKind : uint16_t { kCatArgQualifier, kCatArgOwner, kCatArgTable, kCatArgColumn };
struct ArgPair;
uint32_t rcCatCopyArg(Statement* stmt, ArgPair* out, const SQLCHAR* argument, SQLSMALLINT length,
                      CatArgKind kind);
// Closes the statement's query, runs the builder with the head of the statement saved and
// puts it back when the builder fails; on success the statement has an open result of the
// result kind. Returns the ODBC result.
SQLRETURN rcCatRunBuilder(Statement* stmt, uint16_t resultKind,
                          const std::function<int16_t()>& builder);
