// Look-ups in a connection's type map and type table. Each says which rows it sees: all 17
// map rows, or only the rows the storage layer listed (the type table's row count).
#include "values/type_lookup.h"

#include <sqlext.h>

#include <cstring>

#include "common/codepage.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/engine_services.h"
#include "odbc/type_helpers.h"
#include "values/type_rules.h"
#include "values/type_table.h"

namespace {

// Answers type questions by scanning the connection's type map and type table from the front, so
// the first matching row wins when several match. Both arrays share one index: map row i and type
// row i describe the same type. The helpers choose the range, either all map rows or the listed
// ones at the front, and the public functions differ mainly in which range and which key they use.
// A null statement, connection or map gives a range of zero rows, and that is what keeps the scans
// from touching a null pointer.
const Connection* conOf(const Statement* stmt) { return stmt ? stmt->connection : nullptr; }

// Rows a look-up sees: all map rows, or the listed ones.
uint32_t mapRows(const Connection* con) { return con && con->typeMap ? con->typeMapCount : 0; }
// The listed rows are a prefix of the map, so one count describes them; taking the smaller count
// keeps the index inside both arrays.
uint32_t listedRows(const Connection* con) {
    if (!con || !con->typeMap) return 0;
    return con->typeTableRows < con->typeMapCount ? con->typeTableRows : con->typeMapCount;
}

int16_t sqlAt(const Connection* con, uint32_t i) {
    return static_cast<int16_t>(con->typeMap[i].sqlType);
}
int16_t engineAt(const Connection* con, uint32_t i) {
    return static_cast<int16_t>(con->typeMap[i].engineType);
}

// Index of the first map row with the engine type among n rows, or -1.
int findEngine(const Connection* con, uint32_t n, int16_t engineType) {
    // The connection may be null here, but then n is 0 and the loop body is not reached.
    for (uint32_t i = 0; i < n; ++i)
        if (engineAt(con, i) == engineType) return static_cast<int>(i);
    return -1;
}

// The listed type row of an SQL type, or null.
const TypeTableRow* listedRow(const Connection* con, int16_t sqlType) {
    // listedRows checks only the map, so the type table needs its own test before it is read.
    uint32_t n = con && con->typeTable ? listedRows(con) : 0;
    for (uint32_t i = 0; i < n; ++i)
        if (con->typeTable[i].sqlType == sqlType) return &con->typeTable[i];
    return nullptr;
}

// The type row of the first of all 17 map rows with the SQL type, or null.
const TypeTableRow* anyRow(const Connection* con, int16_t sqlType) {
    if (!con || !con->typeTable) return nullptr;
    uint32_t index = 0;
    // The bound is the map count and not typeTableRows, so the type table must hold a row behind
    // every map row, including those that are not listed.
    if (rcTypeFind(con, 1, sqlType, &index) != 0 || index >= con->typeMapCount) return nullptr;
    return &con->typeTable[index];
}

}  // namespace

int rcTypeFromDrmType(const Statement* stmt, int16_t drmColType, int16_t* engineType) {
    const Connection* con = conOf(stmt);
    uint32_t n = listedRows(con);
    for (uint32_t i = 0; i < n; ++i) {
        if (static_cast<int16_t>(con->typeMap[i].drmType) == drmColType) {
            *engineType = engineAt(con, i);
            return 0;
        }
    }
    *engineType = 0;
    return -1;
}

// The 0 stored on failure is not a marker of its own; the return value tells whether a row was
// found.
int rcTypeToDrmType(const Statement* stmt, int16_t engineType, int32_t* drmColType) {
    const Connection* con = conOf(stmt);
    int i = findEngine(con, listedRows(con), engineType);
    *drmColType = i < 0 ? 0 : static_cast<int16_t>(con->typeMap[i].drmType);
    return i < 0 ? -1 : 0;
}

// Both keys are tested on each row before the next one, so an earlier row that matches by engine
// type beats a later row that matches by SQL type.
int rcTypeMap(const Statement* stmt, int16_t type, int16_t* engineType) {
    const Connection* con = conOf(stmt);
    uint32_t n = mapRows(con);
    for (uint32_t i = 0; i < n; ++i) {
        if (sqlAt(con, i) == type || engineAt(con, i) == type) {
            *engineType = engineAt(con, i);
            return 0;
        }
    }
    *engineType = 0;
    return -1;
}

// When several SQL types share an engine type, the first row decides, so going through rcTypeMap
// and back may give a different SQL type.
int rcTypeToSqlType(const Statement* stmt, int16_t engineType, int16_t* sqlType) {
    const Connection* con = conOf(stmt);
    int i = findEngine(con, mapRows(con), engineType);
    if (i < 0) return -1;
    *sqlType = sqlAt(con, static_cast<uint32_t>(i));
    return 0;
}

int rcEngineTypeIsSupported(const Statement* stmt, int16_t engineType) {
    const Connection* con = conOf(stmt);
    return findEngine(con, mapRows(con), engineType) >= 0 ? 1 : 0;
}

int rcTypeIsSupported2(const Statement* stmt, int16_t engineType) {
    const Connection* con = conOf(stmt);
    return findEngine(con, listedRows(con), engineType) >= 0 ? 1 : 0;
}

int rcEngineTypeIsNumeric(const Statement* stmt, int16_t engineType) {
    const Connection* con = conOf(stmt);
    int i = findEngine(con, mapRows(con), engineType);
    // The index is tested first because -1 must not be used as a row number.
    return i >= 0 && rcTypeIsNumeric(sqlAt(con, static_cast<uint32_t>(i))) ? 1 : 0;
}

// SQL_NO_NULLS is also 0, so a caller cannot tell a type without a row from one that forbids
// nulls.
int rcTypeAttr(const Connection* con, int16_t engineType) {
    int i = con && con->typeTable ? findEngine(con, mapRows(con), engineType) : -1;
    if (i < 0) return 0;
    uint32_t attributes = con->typeTable[i].attributes;
    if (!(attributes & kTypeNullableKnown)) return SQL_NULLABLE_UNKNOWN;
    return attributes & kTypeNullable ? SQL_NULLABLE : SQL_NO_NULLS;
}

int rcTypeExists(const Connection* con, int16_t sqlType) { return listedRow(con, sqlType) ? 1 : 0; }

// The pointer belongs to the type table and is not the caller's to free; it is never null.
const char* rcTypeName(const Connection* con, int16_t sqlType) {
    const TypeTableRow* row = listedRow(con, sqlType);
    return row && row->typeName ? row->typeName : "";
}

int rcTypeByName(const Connection* con, const char* name, int16_t* sqlType) {
    if (!name) return -1;
    uint32_t n = con && con->typeTable ? listedRows(con) : 0;
    for (uint32_t i = 0; i < n; ++i) {
        const TypeTableRow& row = con->typeTable[i];
        // Rows without a name are skipped before the comparison. When nothing matches, *sqlType
        // keeps its old value.
        if (row.typeName && rcCpCompareNoCase(row.typeName, name) == 0) {
            *sqlType = row.sqlType;
            return 0;
        }
    }
    return -1;
}

int rcTypeHasParams(const Statement* stmt, int16_t sqlType) {
    const TypeTableRow* row = listedRow(conOf(stmt), sqlType);
    return row && row->createParams && row->createParams[0] ? 1 : 0;
}

// The comma separates two create parameters: "precision,scale" answers 1, "max length" answers 0.
int rcTypeHasScaleParam(const Statement* stmt, int16_t sqlType) {
    const TypeTableRow* row = listedRow(conOf(stmt), sqlType);
    return row && row->createParams && std::strchr(row->createParams, ',') ? 1 : 0;
}

int rcTypeTestFlag(const Statement* stmt, int16_t sqlType) {
    const TypeTableRow* row = listedRow(conOf(stmt), sqlType);
    return row && (row->attributes & kTypeIndexable) ? 1 : 0;
}

int rcTypeCharAttr(const Connection* con) {
    const TypeTableRow* row = listedRow(con, SQL_CHAR);
    return !row || (row->attributes & kTypeCaseSensitive) ? 1 : 0;
}

uint32_t rcTypeGetLength(const Statement* stmt, int16_t sqlType) {
    const TypeTableRow* row = anyRow(conOf(stmt), sqlType);
    return row ? row->byteLength : 0;
}

uint32_t rcTypeGetPrecision(const Statement* stmt, int16_t sqlType) {
    const TypeTableRow* row = anyRow(conOf(stmt), sqlType);
    return row ? row->precision : 0;
}

// A found row may itself hold kTypeNoScale, so this answer does not prove that the type is
// unknown.
int16_t rcTypeGetMaxScale(const Statement* stmt, int16_t sqlType) {
    const TypeTableRow* row = anyRow(conOf(stmt), sqlType);
    return row ? row->maxScale : kTypeNoScale;
}

// Only the fields a replacement needs are written: swapping VARCHAR and CHAR leaves length,
// precision and scale as the caller set them.
int rcTypeSubstitute(const Statement* stmt, int16_t* type, uint16_t* length, uint16_t* precision,
                     uint16_t* scale) {
    if (rcTypeIsSupported2(stmt, *type)) return 0;
    const Connection* con = conOf(stmt);
    switch (*type) {
        case SQL_VARCHAR: *type = SQL_CHAR; break;
        case SQL_CHAR: *type = SQL_VARCHAR; break;
        // CHAR is preferred when listed. The length comes from the new type's row and is capped
        // because it is stored in 16 bits: 70000 becomes 65535, where a plain cast would give
        // 4464.
        case SQL_LONGVARCHAR: {
            *type = rcTypeExists(con, SQL_CHAR) ? SQL_CHAR : SQL_VARCHAR;
            const TypeTableRow* row = anyRow(con, *type);
            if (row)
                *length = static_cast<uint16_t>(row->byteLength > 65535 ? 65535 : row->byteLength);
            break;
        }
        case SQL_INTEGER:
            // Ten digits at scale 0 hold any 32-bit integer, the largest being 2147483647. The
            // DOUBLE fallback also holds each of them exactly, and it leaves precision and scale
            // alone.
            if (rcTypeIsSupported2(stmt, kEngineNumeric)) {
                *type = kEngineNumeric;
                *length = kNumericSize;
                *precision = 10;
                *scale = 0;
            } else {
                *type = SQL_DOUBLE;
                *length = 8;
            }
            break;
        default: break;
    }
    return 0;
}

// Bits are only ever cleared: the bits of the listed types are gathered first and the mask is cut
// down to them. With no listed rows the mask becomes 0.
void rcTypeConvertMask(const Connection* con, uint32_t* mask) {
    uint32_t listed = 0;
    uint32_t n = listedRows(con);
    // The first map rows describe the listed types, in the type rows' order.
    for (uint32_t i = 0; i < n; ++i) listed |= rcInfoConvertBit(sqlAt(con, i));
    *mask &= listed;
}

void rcTypeDecimalDefaults(const Connection* con, uint16_t* precision, uint16_t* scale) {
    *precision = 0;
    *scale = 0;
    // DECIMAL is asked first, so it decides when both types are listed. The NUMERIC branch can
    // pass zeros because rcTypePrecision answers 10 for that type whatever the other arguments
    // are.
    if (rcTypeExists(con, SQL_DECIMAL)) {
        *precision = 74;
        *scale = 37;
    } else if (rcTypeExists(con, SQL_NUMERIC)) {
        *precision = static_cast<uint16_t>(rcTypePrecision(SQL_NUMERIC, 0, 0));
        // NUMERIC has no scale of its own (rcTypeScale answers "not applicable"); a default
        // scale must be one a conversion can use, so it stays 0.
        int16_t s = rcTypeScale(SQL_NUMERIC, 0);
        *scale = s < 0 ? 0 : static_cast<uint16_t>(s);
    }
}
