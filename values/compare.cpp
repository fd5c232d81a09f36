// Typed value comparison: NULL first, then by engine type. Character values go to the storage
// layer's case-insensitive compare through the statement's connection; numbers, dates and
// times compare field by field; exact numerics through the decimal compare. No allocation.
#include "values/compare.h"

#include <sqlext.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/tam/tam.h"
#include "values/decimal.h"
#include "values/type_table.h"

namespace {

template <typename T>
int threeWay(T a, T b) {
    // Ordering by comparison instead of subtraction keeps extremes right: INT32_MIN minus 1 would
    // overflow, and the unsigned 1 minus 2 would wrap to a large positive number.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Brings the letter and digit forms of a bit to 0 or 1 before comparing, so a stored 'Y' equals a
// stored byte 1. Other bytes, lowercase letters included, keep their raw value.
uint8_t normalBit(uint8_t c) {
    switch (c) {
        case 'Y':
        case 'T':
        case '1': return 1;
        case 'N':
        case 'F':
        case '0': return 0;
        default: return c;
    }
}

// Field-wise compare of n u16 fields after a signed 16-bit year (dates, times without year).
int compareFields(const uint8_t* a, const uint8_t* b, int fields, bool signedFirst) {
    for (int i = 0; i < fields; ++i) {
        // Only the first field can be signed: a year of -1 is stored as 0xFFFF and would order
        // after every positive year if read unsigned.
        int c = (i == 0 && signedFirst) ? threeWay(rdI16(a), rdI16(b))
                                        : threeWay(rdU16(a + 2 * i), rdU16(b + 2 * i));
        if (c) return c;
    }
    return 0;
}

int16_t compareText(Statement* stmt, const char* a, const char* b, uint32_t collation1,
                    uint32_t collation2) {
    size_t la = std::strlen(a), lb = std::strlen(b);
    TamSession* session = nullptr;
    if (stmt && stmt->connection) session = stmt->connection->session;
    int32_t result = 0;
    // A return of 0 means that result holds the order. It is reduced to its sign before narrowing,
    // since a value such as 65536 would become 0 in 16 bits.
    if (TamCompareValues(session, a, static_cast<uint32_t>(la), collation1, b,
                         static_cast<uint32_t>(lb), collation2, &result) == 0)
        return static_cast<int16_t>(result < 0 ? -1 : (result > 0 ? 1 : 0));
    // Texts too long for the storage layer's compare: the same rule, folded here.
    return static_cast<int16_t>(rcCpCompareNoCase(a, b));
}

}  // namespace

int rcCmpDoubles(double a, double b) {
    bool nanA = std::isnan(a), nanB = std::isnan(b);
    // NaN is settled first because every ordinary comparison with it is false, so two NaNs would
    // otherwise fall through to 1.
    if (nanA || nanB) return nanA == nanB ? 0 : (nanA ? 1 : -1);
    if (a == b) return 0;
    // The tolerance, about 2.2e-16, doesn't scale with the operands: 1e-20 equals 1e-17, while
    // near 1000 neighbouring doubles lie further apart than that and only identical values are
    // equal.
    if (b > a) return a + DBL_EPSILON >= b ? 0 : -1;
    return b + DBL_EPSILON >= a ? 0 : 1;
}

int rcCmpTimestamp(const void* a, const void* b) {
    if (a == b) return 0;
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    // The six 16-bit fields fill bytes 0 to 11; the unsigned 32-bit fraction at byte 12 decides
    // only when they all match.
    if (int c = compareFields(pa, pb, 6, true)) return c;
    return threeWay(rdU32(pa + 12), rdU32(pb + 12));
}

int rcCmpBinary(const void* a, uint32_t lengthA, const void* b, uint32_t lengthB) {
    uint32_t common = lengthA < lengthB ? lengthA : lengthB;
    // Two empty values, or one, skip memcmp, so their pointers are never read.
    if (common > 0) {
        int c = std::memcmp(a, b, common);
        if (c) return c < 0 ? -1 : 1;
    }
    return threeWay(lengthA, lengthB);
}

int16_t rcCmpValuesLen(Statement* stmt, int16_t engineType, int null1, const void* value1,
                       uint32_t length1, int null2, const void* value2, uint32_t length2,
                       uint32_t collation1, uint32_t collation2) {
    // The flags decide before either value is read, so a NULL's pointer may be null. Two NULLs are
    // equal, which lets grouping put them together.
    if (null1 || null2) return static_cast<int16_t>(null1 && null2 ? 0 : (null1 ? -1 : 1));
    const auto* a = static_cast<const uint8_t*>(value1);
    const auto* b = static_cast<const uint8_t*>(value2);
    int c = 0;
    switch (engineType) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
            return compareText(stmt, static_cast<const char*>(value1),
                               static_cast<const char*>(value2), collation1, collation2);
        case SQL_INTEGER: c = threeWay(rdI32(a), rdI32(b)); break;
        case SQL_SMALLINT: c = threeWay(rdI16(a), rdI16(b)); break;
        // Bytes compare unsigned, so 200 orders after 100.
        case kEngineTinyint: c = threeWay(a[0], b[0]); break;
        case SQL_BIT: c = threeWay(normalBit(a[0]), normalBit(b[0])); break;
        case SQL_REAL: c = rcCmpDoubles(rdF32(a), rdF32(b)); break;
        case SQL_FLOAT:
        case SQL_DOUBLE: c = rcCmpDoubles(rdF64(a), rdF64(b)); break;
        case SQL_DATE: c = a == b ? 0 : compareFields(a, b, 3, true); break;
        case SQL_TIME: c = a == b ? 0 : compareFields(a, b, 3, false); break;
        case SQL_TIMESTAMP: c = rcCmpTimestamp(a, b); break;
        case kEngineCurrency: c = threeWay(rdI64(a), rdI64(b)); break;
        case kEngineNumeric: c = rcNumValueCompare(a, b); break;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY: c = rcCmpBinary(a, length1, b, length2); break;
        // A type without a case makes any two non-NULL values equal.
        default: c = 0; break;
    }
    return static_cast<int16_t>(c);
}

int16_t rcCmpValues(Statement* stmt, int16_t engineType, int null1, const void* value1, int null2,
                    const void* value2, uint32_t collation1, uint32_t collation2) {
    return rcCmpValuesLen(stmt, engineType, null1, value1, 0, null2, value2, 0, collation1,
                          collation2);
}
