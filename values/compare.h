// The one typed comparison of two values of the same engine type, NULL first: predicates,
// filters, MIN and MAX, DISTINCT and grouping, range overlap tests and the sorts all use it.
// It never converts; character values go to the storage layer's case-insensitive compare.
#pragma once

#include <cstdint>

struct Statement;

// Negative when value1 orders before value2, 0 when equal, positive after. The null flags are
// non-zero for SQL NULL; the collation words matter only for character values. The statement
// (may be null) reaches the storage session for the character compare. Binary values carry
// their length apart from their bytes, so they compare through rcCmpValuesLen; here they
// count as equal.
int16_t rcCmpValues(Statement* stmt, int16_t engineType, int null1, const void* value1, int null2,
                    const void* value2, uint32_t collation1, uint32_t collation2);
// rcCmpValues with the byte lengths of the two values, which binary types (BINARY, VARBINARY,
// LONGVARBINARY) use: byte by byte, a proper prefix first. Other types ignore the lengths.
int16_t rcCmpValuesLen(Statement* stmt, int16_t engineType, int null1, const void* value1,
                       uint32_t length1, int null2, const void* value2, uint32_t length2,
                       uint32_t collation1, uint32_t collation2);
// Field-wise compare of two 16-byte TIMESTAMP values: -1, 0 or 1.
int rcCmpTimestamp(const void* a, const void* b);
// Byte-wise compare of two binary values, the shorter first on a common prefix: -1, 0 or 1.
int rcCmpBinary(const void* a, uint32_t lengthA, const void* b, uint32_t lengthB);
// Tolerant compare of two doubles (absolute tolerance DBL_EPSILON): -1, 0 or 1. NaN equals
// NaN and orders after every number.
int rcCmpDoubles(double a, double b);
