// Look-ups in the connection's type map and type table, as the compiler, the executor and the
// catalog functions ask them. Look-ups over the map by SQL or engine type see all 17 rows, so
// every default type is known; questions about what the data source supports, and every
// look-up of the type rows, see only the rows the storage layer listed.
#pragma once

#include <cstdint>

struct Connection;
struct Statement;

// The engine type of a storage column type among the listed types: 0, or -1 with 0 stored.
int rcTypeFromDrmType(const Statement* stmt, int16_t drmColType, int16_t* engineType);
// The storage column type of an engine type among the listed types: 0, or -1 with 0 stored.
int rcTypeToDrmType(const Statement* stmt, int16_t engineType, int32_t* drmColType);
// The engine type of the first map row whose SQL type or engine type is the type: 0, or -1
// with 0 stored.
int rcTypeMap(const Statement* stmt, int16_t type, int16_t* engineType);
// The SQL type of an engine type: 0, or -1 with *sqlType untouched.
int rcTypeToSqlType(const Statement* stmt, int16_t engineType, int16_t* sqlType);
// 1 when the engine type has a map row / a listed row, else 0.
int rcEngineTypeIsSupported(const Statement* stmt, int16_t engineType);
int rcTypeIsSupported2(const Statement* stmt, int16_t engineType);
// 1 when the map row of the engine type has a numeric SQL type; 0 also when there is none.
int rcEngineTypeIsNumeric(const Statement* stmt, int16_t engineType);
// NULLABLE of the engine type's row: 2 when unknown, else 1 or 0; 0 for a type without a row.
int rcTypeAttr(const Connection* con, int16_t engineType);

// Questions about the listed type rows, by SQL type.
int rcTypeExists(const Connection* con, int16_t sqlType);
// The type name, or an empty text when the type is not listed.
const char* rcTypeName(const Connection* con, int16_t sqlType);
// The SQL type of a listed type name, compared without regard to case: 0, or -1.
int rcTypeByName(const Connection* con, const char* name, int16_t* sqlType);
// 1 when the type's create parameters are given and not empty / hold a comma.
int rcTypeHasParams(const Statement* stmt, int16_t sqlType);
int rcTypeHasScaleParam(const Statement* stmt, int16_t sqlType);
// 1 when values of the type may be index columns; 0 also when the type is not listed.
int rcTypeTestFlag(const Statement* stmt, int16_t sqlType);
// 1 when character data compares case-sensitively (also when CHAR is not listed).
int rcTypeCharAttr(const Connection* con);

// Length, precision and maximum scale of the type's row over all 17 rows (a type the storage
// layer did not list gives its default row); 0, 0 and -9999 for an unknown type.
uint32_t rcTypeGetLength(const Statement* stmt, int16_t sqlType);
uint32_t rcTypeGetPrecision(const Statement* stmt, int16_t sqlType);
int16_t rcTypeGetMaxScale(const Statement* stmt, int16_t sqlType);

// Replaces the engine type of a value description by one the data source lists, adjusting
// length, precision and scale: VARCHAR and CHAR stand for each other, LONGVARCHAR becomes
// CHAR or VARCHAR with that row's length, INTEGER becomes exact numeric or DOUBLE. A listed
// type and any other type stay. 0.
int rcTypeSubstitute(const Statement* stmt, int16_t* type, uint16_t* length, uint16_t* precision,
                     uint16_t* scale);

// Narrows an SQLGetInfo conversion mask (the SQL_CVT bits of one source type) to the SQL
// types the storage layer listed.
void rcTypeConvertMask(const Connection* con, uint32_t* mask);

// The default precision and scale of exact numeric values of the connection's statements:
// 74 and 37 when DECIMAL is listed; else NUMERIC's default precision and scale 0 when NUMERIC
// is listed; else 0 and 0.
void rcTypeDecimalDefaults(const Connection* con, uint16_t* precision, uint16_t* scale);
