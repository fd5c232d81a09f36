// Result description: the bodies of SQLColAttributes and SQLDescribeCol. A query's columns
// (and the credits result's) are described by the statement's result-column list; a catalog
// result's by the fixed column table of its result kind, which this module also holds.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

struct Connection;
struct Statement;

// One column of a catalog result as SQLDescribeCol and SQLColAttributes describe it.
struct CatalogColumnDesc {
    const char* name;
    int16_t sqlType;
    uint32_t precision;
    uint32_t nullable;  // 1 nullable, 0 not
};

// The column table of a catalog result kind (2 to 15) and its row count; null (count 0) for
// any other kind.
const CatalogColumnDesc* rcCatColumnDescs(uint16_t resultKind, uint32_t* count);

// The local type name SQL_COLUMN_TYPE_NAME gives for a catalog column of this SQL type: the
// first type-table row of that type, else of its substitutes, else "NULL".
const char* rcDescCatalogTypeName(const Connection* con, int16_t sqlType);

SQLRETURN rcApiColAttributes(Statement* stmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                             SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc,
                             SQLLEN* pfDesc);
SQLRETURN rcApiDescribeCol(Statement* stmt, SQLUSMALLINT icol, SQLCHAR* szColName,
                           SQLSMALLINT cbColNameMax, SQLSMALLINT* pcbColName,
                           SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef, SQLSMALLINT* pibScale,
                           SQLSMALLINT* pfNullable);
