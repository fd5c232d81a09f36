// The small type rules that the compiler, the executor and the catalog functions share: the
// result type of two operands, promotion rank, and the precision, display size, scale,
// length and storage size of a type. All are pure functions of SQL or engine type codes,
// except the storage size that falls back on the connection's type table.
#pragma once

#include <cstdint>

struct Connection;

// A scale that does not apply to the type (the catalog functions show NULL).
constexpr int16_t kScaleNotApplicable = -30000;

// The engine type of an expression that combines a and b: the first of TIMESTAMP, DATE,
// TIME, LONGVARCHAR, exact numeric, currency, DOUBLE, REAL, INTEGER, SMALLINT and tinyint
// that either has; a when neither has any of them.
int16_t rcTypeCommon(int16_t a, int16_t b);
// Promotion rank of an engine type (0 for types outside the order).
int rcTypeRank(int16_t engineType);

// ODBC precision, display size, scale and byte lengths of a type; the declared precision is
// the one stored for DECIMAL and exact numeric columns.
uint32_t rcTypePrecision(int16_t type, uint32_t length, uint32_t declaredPrecision);
uint32_t rcTypeDisplaySize(int16_t type, uint32_t length, uint32_t declaredPrecision);
int16_t rcTypeScale(int16_t type, int16_t scale);
uint32_t rcTypeLength(int16_t type, uint32_t length, uint32_t declaredPrecision);
uint32_t rcTypeDefaultLength(int16_t type, uint32_t length, uint32_t declaredPrecision);

// Bytes of a value of the type (the text length for character values).
uint32_t rcTypeStorageSize(const void* value, int16_t type);
// Bytes of a value of the type, the fixed-size engine types answered directly, every other
// type by the length of its type row over all 17 map rows: 1, or 0 with *size 0 when the type
// has no row.
int rcTypeStorageSizeEx(const Connection* con, int16_t type, uint32_t* size);

// 1 for DECIMAL and exact numeric.
int rcTypeIsDecimal(int16_t type);
