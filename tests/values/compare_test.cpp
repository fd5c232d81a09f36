// Typed value comparison: one table of cases over every engine type, NULL first, the tolerant
// compare of doubles, NaN, binary values byte by byte, and FLOAT ranking with DOUBLE so that
// mixed comparisons are made as doubles.
#include "values/compare.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "values/decimal.h"
#include "values/type_rules.h"
#include "values/type_table.h"

namespace {

// A value's bytes in the engine layout of its type.
struct Value {
    // Helpers for variable-length text keep the closing NUL in here, because rcCmpValues is given
    // a pointer and no length.
    std::vector<uint8_t> bytes;
    // Handed to rcCmpValues as the null indicator: 0 for a value, 1 for NULL. Rows that don't set
    // it get a value.
    int null = 0;
};

Value text(const char* s) { return {std::vector<uint8_t>(s, s + std::strlen(s) + 1)}; }
Value raw(std::initializer_list<uint8_t> b) { return {std::vector<uint8_t>(b)}; }
// The 40 zero bytes are more than the largest layout built here, the 38 of num(), so the data
// pointer stays readable whatever type a NULL row names.
Value nul() { return {std::vector<uint8_t>(40, 0), 1}; }
Value i32(int32_t v) {
    Value r{std::vector<uint8_t>(4)};
    // The cast keeps the two's complement pattern, so -7 is stored as 0xFFFFFFF9 and has to be
    // read back as signed to sort below 3.
    wrU32(r.bytes.data(), static_cast<uint32_t>(v));
    return r;
}
Value i16(int16_t v) {
    Value r{std::vector<uint8_t>(2)};
    wrU16(r.bytes.data(), static_cast<uint16_t>(v));
    return r;
}
Value i64(int64_t v) {
    Value r{std::vector<uint8_t>(8)};
    wrU64(r.bytes.data(), static_cast<uint64_t>(v));
    return r;
}
Value f64(double v) {
    Value r{std::vector<uint8_t>(8)};
    std::memcpy(r.bytes.data(), &v, 8);
    return r;
}
Value f32(float v) {
    Value r{std::vector<uint8_t>(4)};
    std::memcpy(r.bytes.data(), &v, 4);
    return r;
}
// Lays out DATE, TIME and TIMESTAMP alike: each field takes two bytes, low byte first, so 1998
// (0x07CE) becomes CE 07 and year -1 becomes FF FF. Three fields make 6 bytes; six fields with the
// fraction make 16.
Value fields(std::initializer_list<int> f, uint32_t fraction = 0, bool withFraction = false) {
    Value r;
    for (int v : f) {
        r.bytes.push_back(static_cast<uint8_t>(v));
        r.bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    // The fraction follows as four bytes, low byte first. It hangs on the flag and not on its
    // value, so that ts() with a fraction of 0 still yields all 16 bytes.
    if (withFraction)
        for (int i = 0; i < 4; ++i) r.bytes.push_back(static_cast<uint8_t>(fraction >> (8 * i)));
    return r;
}
Value ts(std::initializer_list<int> f, uint32_t fraction) { return fields(f, fraction, true); }
// Value is digits times ten to the exponent: "10" with -1 is 1.0 and "-49" with -1 is -4.9. The
// sign is taken off first because the length passed on counts digits alone, and is put back by
// negating the finished number.
Value num(const char* digits, int exponent) {
    DecNumber n;
    bool negative = *digits == '-';
    if (negative) ++digits;
    rcNumFromDigits(n, static_cast<int>(std::strlen(digits)), exponent, digits);
    if (negative) rcNumNegateInPlace(n);
    Value r{std::vector<uint8_t>(38)};
    rcNumStore(n, r.bytes.data());
    return r;
}

// Reduces an answer to -1, 0 or 1, so the tables fix the order of two values and not the size of
// the number returned.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(CompareTest, OneTableOfEveryType) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Several rows are chosen to catch shortcuts. INT32_MAX minus INT32_MIN would wrap to -1 and
    // turn the order round. The low 32 bits of 2^40 are zero, so a currency compare of the low
    // words would put it below INT32_MAX. A lower-case 'y' counts as its byte, 0x79, and so sorts
    // above 1.
    const struct {
        const char* what;
        int16_t type;
        Value a, b;
        int expected;
    } cases[] = {
        {"NULL first", SQL_INTEGER, nul(), i32(-5), -1},
        {"NULL last", SQL_CHAR, text("a"), nul(), 1},
        {"two NULLs", SQL_DOUBLE, nul(), nul(), 0},
        {"case folded", SQL_CHAR, text("abc"), text("ABC"), 0},
        {"prefix first", SQL_VARCHAR, text("abc"), text("abcd"), -1},
        {"trailing blank counts", SQL_CHAR, text("abc "), text("abc"), 1},
        {"code-page fold of e-acute", SQL_LONGVARCHAR, text("\xE9t\xE9"), text("\xC9T\xC9"), 0},
        {"INTEGER", SQL_INTEGER, i32(-7), i32(3), -1},
        {"INTEGER extremes", SQL_INTEGER, i32(INT32_MAX), i32(INT32_MIN), 1},
        {"SMALLINT", SQL_SMALLINT, i16(-1), i16(1), -1},
        {"tinyint unsigned", kEngineTinyint, raw({200}), raw({100}), 1},
        {"BIT Y is 1", SQL_BIT, raw({'Y'}), raw({1}), 0},
        {"BIT F is 0", SQL_BIT, raw({'F'}), raw({0}), 0},
        {"BIT lower case not read", SQL_BIT, raw({'y'}), raw({1}), 1},
        {"DOUBLE within tolerance", SQL_DOUBLE, f64(1.0), f64(1.0 + 1e-17), 0},
        {"DOUBLE beyond tolerance", SQL_DOUBLE, f64(1.0), f64(1.0 + 1e-15), -1},
        {"FLOAT", SQL_FLOAT, f64(2.5), f64(-2.5), 1},
        {"REAL with the double tolerance", SQL_REAL, f32(0.1f), f32(0.1000001f), -1},
        {"NaN equals NaN", SQL_DOUBLE, f64(nan), f64(nan), 0},
        {"NaN after infinity", SQL_DOUBLE, f64(nan), f64(inf), 1},
        {"number before NaN", SQL_FLOAT, f64(-1e300), f64(nan), -1},
        {"REAL NaN after numbers", SQL_REAL, f32(std::nanf("")), f32(3.0f), 1},
        {"DATE by day", SQL_DATE, fields({1998, 3, 1}), fields({1998, 2, 28}), 1},
        {"DATE signed year", SQL_DATE, fields({-1, 12, 31}), fields({1, 1, 1}), -1},
        {"TIME", SQL_TIME, fields({23, 59, 58}), fields({23, 59, 59}), -1},
        {"TIMESTAMP by fraction", SQL_TIMESTAMP, ts({2000, 1, 1, 0, 0, 0}, 2),
         ts({2000, 1, 1, 0, 0, 0}, 1), 1},
        {"TIMESTAMP by minute", SQL_TIMESTAMP, ts({2000, 1, 1, 10, 5, 0}, 9),
         ts({2000, 1, 1, 10, 6, 0}, 0), -1},
        {"currency", kEngineCurrency, i64(-10000), i64(5), -1},
        {"currency high words", kEngineCurrency, i64(int64_t{1} << 40), i64(INT32_MAX), 1},
        {"exact 1.0 equals 1", kEngineNumeric, num("10", -1), num("1", 0), 0},
        {"exact negative", kEngineNumeric, num("-5", 0), num("-49", -1), -1},
        {"unknown type equal", 999, i32(1), i32(2), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(rcCmpValues(nullptr, c.type, c.a.null, c.a.bytes.data(), c.b.null,
                                   c.b.bytes.data(), 0, 0)),
                  c.expected)
            << c.what;
        // Swapping the operands must negate the answer, and 0 must stay 0. This also tries NULL
        // and NaN on both sides without a second row for each.
        EXPECT_EQ(sign(rcCmpValues(nullptr, c.type, c.b.null, c.b.bytes.data(), c.a.null,
                                   c.a.bytes.data(), 0, 0)),
                  -c.expected)
            << c.what << " (swapped)";
    }
}

// The first differing byte decides, so FF sorts after 00 00 although it is shorter. When one value
// is the beginning of the other, the shorter comes first, and an empty value precedes a single
// zero byte.
TEST(CompareTest, BinaryValuesCompareByteByByte) {
    const struct {
        std::vector<uint8_t> a, b;
        int expected;
    } cases[] = {
        {{0x01, 0x02}, {0x01, 0x03}, -1},
        {{0xFF}, {0x00, 0x00}, 1},  // bytes are unsigned
        {{0x01, 0x02}, {0x01, 0x02, 0x00}, -1},
        {{0xAB, 0xCD}, {0xAB, 0xCD}, 0},
        {{}, {}, 0},
        {{}, {0x00}, -1},
    };
    for (int16_t type : {SQL_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY})
        for (const auto& c : cases) {
            EXPECT_EQ(
                sign(rcCmpValuesLen(nullptr, type, 0, c.a.data(), static_cast<uint32_t>(c.a.size()),
                                    0, c.b.data(), static_cast<uint32_t>(c.b.size()), 0, 0)),
                c.expected);
            EXPECT_EQ(
                sign(rcCmpValuesLen(nullptr, type, 0, c.b.data(), static_cast<uint32_t>(c.b.size()),
                                    0, c.a.data(), static_cast<uint32_t>(c.a.size()), 0, 0)),
                -c.expected);
        }
    // Other types ignore the lengths.
    Value a = i32(1), b = i32(2);
    // Both lengths are 0 here, yet 1 must still sort before 2: a fixed-size type is read by its
    // own layout.
    EXPECT_EQ(
        rcCmpValuesLen(nullptr, SQL_INTEGER, 0, a.bytes.data(), 0, 0, b.bytes.data(), 0, 0, 0), -1);
}

TEST(CompareTest, FloatTakesItsPlaceWithDouble) {
    // FLOAT 1.5 against INTEGER 1 compares as doubles: not equal.
    int16_t common = rcTypeCommon(SQL_FLOAT, SQL_INTEGER);
    // The common type goes straight into the compare below, so the operands are already laid out
    // as doubles: INTEGER 1 appears as 1.0, and 1.5 against it gives 1.
    EXPECT_EQ(common, SQL_FLOAT);
    Value a = f64(1.5), b = f64(1.0);
    EXPECT_EQ(rcCmpValues(nullptr, common, 0, a.bytes.data(), 0, b.bytes.data(), 0, 0), 1);
    EXPECT_EQ(rcTypeCommon(SQL_INTEGER, SQL_FLOAT), SQL_FLOAT);
    // FLOAT gives way to DOUBLE, and to the exact numeric type as well, while it wins over INTEGER
    // from either side.
    EXPECT_EQ(rcTypeCommon(SQL_FLOAT, SQL_DOUBLE), SQL_DOUBLE);
    EXPECT_EQ(rcTypeCommon(SQL_FLOAT, kEngineNumeric), kEngineNumeric);
}

TEST(CompareTest, SameTimestampPointerIsEqual) {
    // Month 13 and day 40 exist in no calendar; a value compared with itself has to be equal even
    // then.
    Value a = ts({2000, 13, 40, 0, 0, 0}, 0);
    EXPECT_EQ(rcCmpTimestamp(a.bytes.data(), a.bytes.data()), 0);
}

}  // namespace
