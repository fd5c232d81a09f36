// The key catalog functions: SQLStatistics (table statistics and index rows), SQLPrimaryKeys
// and SQLSpecialColumns (the columns of the best unique index). The first two are sorted
// catalog results built through odbc/catalog_result.h from the storage layer's table and
// index lists; SQLSpecialColumns puts the chosen index's columns into the sorter in key order.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct Statement;

// Bodies of the exported functions.
SQLRETURN rcApiStatistics(Statement* stmt, SQLCHAR* qualifier, SQLSMALLINT qualifierLength,
                          SQLCHAR* owner, SQLSMALLINT ownerLength, SQLCHAR* table,
                          SQLSMALLINT tableLength, SQLUSMALLINT unique, SQLUSMALLINT accuracy);
SQLRETURN rcApiPrimaryKeys(Statement* stmt, SQLCHAR* qualifier, SQLSMALLINT qualifierLength,
                           SQLCHAR* owner, SQLSMALLINT ownerLength, SQLCHAR* table,
                           SQLSMALLINT tableLength);
SQLRETURN rcApiSpecialColumns(Statement* stmt, SQLUSMALLINT columnType, SQLCHAR* qualifier,
                              SQLSMALLINT qualifierLength, SQLCHAR* owner, SQLSMALLINT ownerLength,
                              SQLCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT scope,
                              SQLUSMALLINT nullable);

// Builders (arguments already copied; null when absent): 0, 1 (built, with diagnostics on
// the statement), -1 after posting. The storage lists they open are closed once the result
// is built.
int16_t rcCatStatistics(Statement* stmt, const char* qualifier, const char* owner,
                        const char* table, uint16_t unique);
int16_t rcCatPrimaryKeys(Statement* stmt, const char* qualifier, const char* owner,
                         const char* table);
// 0 or -1.
int16_t rcCatSpecialColumns(Statement* stmt, uint16_t columnType, const char* qualifier,
                            const char* owner, const char* table, uint16_t scope,
                            uint16_t nullable);

// Row sources of the statistics and primary-key results: 0 a row, 100 the end, -1 posted.
int16_t rcCatStatisticsRows(Statement* stmt);
int16_t rcCatPrimaryKeyRows(Statement* stmt);

// Shared with the privilege functions. One name argument of a body: text, length and its
// kind (CatArgKind of odbc/catalog_tables.h).
struct CatArgSpec {
    const SQLCHAR* text;
    SQLSMALLINT length;
    uint16_t kind;
};
// A whole catalog body: writes the call line (the statement, each name argument as "text"
// and its length, then the tail, such as ", 1, 0" for the numeric arguments), clears the
// diagnostics, checks the statement's state, copies the arguments (an empty owner reads as
// absent) and runs the builder with the copies (null for an absent argument); writes the
// return line under the function's name.
SQLRETURN rcCatBodyWithArgs(Statement* stmt, const char* function, uint16_t resultKind,
                            const CatArgSpec* args, uint32_t count, const std::string& tail,
                            const std::function<int16_t(const char* const* copies)>& builder);
// The qualifier a builder uses (null or empty: the connection's current one), copied into the work
// area and upper-cased; false when the storage layer wants an existing directory and the given one
// is not.
bool rcCatUseQualifier(Statement* stmt, const char* given, char* workQualifier);
// Copies a text cut to size - 1 bytes and zero-fills the rest of the field.
void rcCatCopyText(char* destination, const char* source, size_t size);
// A table argument without its surrounding double quotes, at most 64 characters, into name.
void rcCatTableArgument(const char* table, char* name);
