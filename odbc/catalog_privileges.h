// SQLForeignKeys, SQLTablePrivileges and SQLColumnPrivileges: the storage layer's foreign-key
// and privilege lists as sorted catalog results (odbc/catalog_result.h). Each answers
// "S1C00Driver not capable." unless the storage layer announces the feature in its flags.
#pragma once

#include <sql.h>

#include <cstdint>

struct Statement;

// Bodies of the exported functions.
SQLRETURN rcApiForeignKeys(Statement* stmt, SQLCHAR* pkQualifier, SQLSMALLINT pkQualifierLength,
                           SQLCHAR* pkOwner, SQLSMALLINT pkOwnerLength, SQLCHAR* pkTable,
                           SQLSMALLINT pkTableLength, SQLCHAR* fkQualifier,
                           SQLSMALLINT fkQualifierLength, SQLCHAR* fkOwner,
                           SQLSMALLINT fkOwnerLength, SQLCHAR* fkTable, SQLSMALLINT fkTableLength);
SQLRETURN rcApiTablePrivileges(Statement* stmt, SQLCHAR* qualifier, SQLSMALLINT qualifierLength,
                               SQLCHAR* owner, SQLSMALLINT ownerLength, SQLCHAR* table,
                               SQLSMALLINT tableLength);
SQLRETURN rcApiColumnPrivileges(Statement* stmt, SQLCHAR* qualifier, SQLSMALLINT qualifierLength,
                                SQLCHAR* owner, SQLSMALLINT ownerLength, SQLCHAR* table,
                                SQLSMALLINT tableLength, SQLCHAR* column, SQLSMALLINT columnLength);

// Builders (copied arguments, null when absent): 0, 1, -1 posted.
int16_t rcCatForeignKeys(Statement* stmt, const char* pkQualifier, const char* pkOwner,
                         const char* pkTable, const char* fkQualifier, const char* fkOwner,
                         const char* fkTable);
int16_t rcCatTablePrivileges(Statement* stmt, const char* qualifier, const char* owner,
                             const char* tablePattern);
int16_t rcCatColumnPrivileges(Statement* stmt, const char* qualifier, const char* owner,
                              const char* table, const char* columnPattern);

// Row sources: 0 a row, 100 the end, -1 posted.
int16_t rcCatForeignKeyRows(Statement* stmt);
int16_t rcCatTablePrivilegeRows(Statement* stmt);
int16_t rcCatColumnPrivilegeRows(Statement* stmt);
