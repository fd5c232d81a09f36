// The bit, integer and floating-point converters, through rcCnvConvert: one table of
// (source type, value, target type, buffer) -> (message, bytes, out length), run as it is,
// under a comma-decimal locale, and with the floating-point traps switched on. A conversion
// that fails must leave the destination as it was; none may write past what it delivers.
#include <sql.h>
#include <sqlext.h>

#include <cfenv>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "common/messages.h"
#include "values/converter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A value as the converter receives it: the C type code and the raw bytes. The vector's size is
// passed as the source length, which is how the binary rows offer too few or too many bytes.
struct Source {
    int16_t type;
    Bytes bytes;
};

Bytes le(uint64_t v, int n) {
    Bytes b(static_cast<size_t>(n));
    // Lowest byte first, and whatever lies above n bytes is dropped: le(0x01020304, 4) gives 4, 3,
    // 2, 1, and le(0xFF80, 2) gives 0x80, 0xFF.
    for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    return b;
}
Bytes f32(float v) {
    uint32_t bits;
    // Copies the bit pattern instead of converting the number, so the sign of a zero and the bits
    // of a NaN survive for the byte comparison.
    std::memcpy(&bits, &v, 4);
    return le(bits, 4);
}
Bytes f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return le(bits, 8);
}
// The NUL counts among the expected bytes but not in the out length: "-32768" is 7 bytes with
// length 6.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s) + 1); }  // with its NUL

// Takes any byte, not only 0 and 1, since the tables also convert bit bytes such as 7 and 0xC8.
Source Bit(uint8_t v) { return {SQL_C_BIT, {v}}; }
Source STiny(int8_t v) { return {SQL_C_STINYINT, {static_cast<uint8_t>(v)}}; }
Source UTiny(uint8_t v) { return {SQL_C_UTINYINT, {v}}; }
// The cast keeps the two's complement pattern: -2 becomes 0xFFFE, stored as FE FF.
Source Short(int16_t v) { return {SQL_C_SSHORT, le(static_cast<uint16_t>(v), 2)}; }
Source UShort(uint16_t v) { return {SQL_C_USHORT, le(v, 2)}; }
Source Long(int32_t v) { return {SQL_C_SLONG, le(static_cast<uint32_t>(v), 4)}; }
Source ULong(uint32_t v) { return {SQL_C_ULONG, le(v, 4)}; }
Source Real(float v) { return {SQL_C_FLOAT, f32(v)}; }
Source Double(double v) { return {SQL_C_DOUBLE, f64(v)}; }
// Builds a double from its bits without going through a floating-point variable. A signalling NaN
// loaded as a double can be turned into a quiet one on some processors, and the row would then
// test something else.
Source DoubleBits(uint64_t bits) { return {SQL_C_DOUBLE, le(bits, 8)}; }
Source Binary(Bytes b) { return {SQL_C_BINARY, std::move(b)}; }

// Targets: the C types, and NUMERIC for the numeric-text class.
constexpr int16_t kChar = SQL_C_CHAR, kNumeric = SQL_NUMERIC, kBit = SQL_C_BIT,
                  kSTiny = SQL_C_STINYINT, kUTiny = SQL_C_UTINYINT, kShort = SQL_C_SSHORT,
                  kUShort = SQL_C_USHORT, kLong = SQL_C_SLONG, kULong = SQL_C_ULONG,
                  kReal = SQL_C_FLOAT, kDouble = SQL_C_DOUBLE, kBinary = SQL_C_BINARY;

// kOk and kCut both deliver a value, kCut with digits lost on the way. kRange delivers nothing and
// must leave the destination alone.
constexpr uint16_t kOk = kMsgOk, kCut = kMsgDataTruncated, kRange = kMsgNumericOutOfRange;

// One row of the tables. The same rows serve the plain run, the locale run and the trap run, so an
// expectation here must hold in all three.
struct Case {
    Source source;
    int16_t target;
    // For text this includes the NUL. Rows with a fixed-size number target pass 0 and still expect
    // the value, so the size then comes from the target type alone.
    int32_t room;  // destination length handed to the converter
    uint16_t message;
    // Text includes its NUL here. Left empty, it makes runCase demand that the entire destination
    // is untouched.
    Bytes expected;  // what the destination must start with (nothing on failure)
    // For a cut text this is the length of the uncut one: 1234.5678 in a 6-byte buffer gives
    // "1234." but length 9.
    int32_t length;  // out length, when a value is delivered
    // Only the rows with a numeric-text target set these; the others pass 0 for both.
    int16_t precision = 0, scale = 0;
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// A quiet NaN. Results are compared as bytes, so the rows fix the NaN's sign and payload too: a
// negative signalling double must arrive as the bytes of -kRealNaN.
const float kRealNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<Case> integerCases() {
    // The text rows come in pairs around the exact fit: -123 needs 5 bytes with its NUL, so room 5
    // passes and room 4 fails. Numeric text has two limits: 1234 fails at precision 3 even with 8
    // bytes, and at precision 4 it passes with 5 bytes and fails with 4. The lowest 32-bit value
    // is written -2147483647 - 1 because 2147483648 does not fit an int.
    return {
        // Range edges of the integer classes.
        {Short(-32768), kChar, 7, kOk, text("-32768"), 6},
        {Short(-32768), kChar, 6, kRange, {}, 0},  // an integer text is never cut
        {Short(-32768), kUShort, 0, kRange, {}, 0},
        {Short(-32768), kLong, 0, kOk, le(0xFFFF8000u, 4), 4},
        {Short(-32768), kULong, 0, kRange, {}, 0},
        {Short(32767), kShort, 0, kOk, le(32767, 2), 2},
        {Short(32767), kSTiny, 0, kRange, {}, 0},
        {Short(32767), kUShort, 0, kOk, le(32767, 2), 2},
        {Long(32768), kShort, 0, kRange, {}, 0},
        {Long(-32769), kShort, 0, kRange, {}, 0},
        {Long(-32768), kShort, 0, kOk, le(0x8000, 2), 2},
        {Long(70000), kShort, 0, kRange, {}, 0},
        {UShort(255), kUTiny, 0, kOk, {0xFF}, 1},
        {UShort(256), kUTiny, 0, kRange, {}, 0},
        {UShort(65535), kShort, 0, kRange, {}, 0},
        {UShort(65535), kULong, 0, kOk, le(65535, 4), 4},
        {Long(255), kUTiny, 0, kOk, {0xFF}, 1},
        {UTiny(255), kSTiny, 0, kRange, {}, 0},
        {UTiny(127), kSTiny, 0, kOk, {0x7F}, 1},
        {UTiny(255), kShort, 0, kOk, le(255, 2), 2},
        {STiny(-128), kShort, 0, kOk, le(0xFF80, 2), 2},
        {STiny(-1), kUShort, 0, kRange, {}, 0},
        {STiny(-1), kUTiny, 0, kRange, {}, 0},
        {STiny(-1), kChar, 3, kOk, text("-1"), 2},
        {ULong(2147483648u), kLong, 0, kRange, {}, 0},
        {ULong(2147483647u), kLong, 0, kOk, le(2147483647u, 4), 4},
        {Long(2147483647), kULong, 0, kOk, le(2147483647u, 4), 4},
        {Long(-2147483647 - 1), kChar, 12, kOk, text("-2147483648"), 11},
        {Long(-2147483647 - 1), kChar, 11, kRange, {}, 0},
        {Long(-2147483647 - 1), kULong, 0, kRange, {}, 0},
        {ULong(4294967295u), kChar, 11, kOk, text("4294967295"), 10},
        {ULong(2147483648u), kDouble, 0, kOk, f64(2147483648.0), 8},
        {ULong(4294967295u), kReal, 0, kOk, f32(4294967296.0f), 4},  // rounds in a real
        {Long(16777217), kReal, 0, kOk, f32(16777216.0f), 4},
        {Long(-5), kDouble, 0, kOk, f64(-5.0), 8},
        {Long(-123), kChar, 4, kRange, {}, 0},
        {Long(-123), kChar, 5, kOk, text("-123"), 4},
        {Long(0), kChar, 1, kRange, {}, 0},
        // Numeric text counts the digits against the precision, not the sign.
        {Long(-123), kNumeric, 8, kOk, text("-123"), 4, 3},
        {Long(1234), kNumeric, 8, kRange, {}, 0, 3},
        {Long(1234), kNumeric, 5, kOk, text("1234"), 4, 4},
        {Long(1234), kNumeric, 4, kRange, {}, 0, 4},
        // To BIT only 0 and 1 pass.
        {Long(1), kBit, 0, kOk, {1}, 1},
        {UShort(0), kBit, 0, kOk, {0}, 1},
        {Long(2), kBit, 0, kRange, {}, 0},
        {STiny(-1), kBit, 0, kRange, {}, 0},
        // Raw bytes into a binary buffer that holds them.
        {Long(0x01020304), kBinary, 4, kOk, {4, 3, 2, 1}, 4},
        {Long(0x01020304), kBinary, 3, kRange, {}, 0},
        {Short(-2), kBinary, 8, kOk, {0xFE, 0xFF}, 2},
        {UTiny(9), kBinary, 1, kOk, {9}, 1},
        // A bit byte: "1" for any non-zero byte as text, copied into the byte-wide classes,
        // zero-extended into the wider ones.
        {Bit(7), kChar, 2, kOk, text("1"), 1},
        {Bit(0), kChar, 2, kOk, text("0"), 1},
        {Bit(1), kChar, 1, kRange, {}, 0},
        {Bit(7), kNumeric, 2, kOk, text("1"), 1},
        {Bit(7), kShort, 0, kOk, le(7, 2), 2},
        {Bit(7), kBit, 0, kOk, {7}, 1},
        {Bit(0xC8), kSTiny, 0, kOk, {0xC8}, 1},
        {Bit(0xC8), kULong, 0, kOk, le(200, 4), 4},
        {Bit(1), kDouble, 0, kOk, f64(1.0), 8},
        {Bit(1), kBinary, 1, kOk, {1}, 1},
    };
}

std::vector<Case> floatingCases() {
    // The largest double below 1. Plain truncation would make it 0, but the BIT row expects 1 and
    // no warning.
    const double belowOne = std::nextafter(1.0, 0.0);
    // Signed and unsigned targets differ at the edges. For LONG, 2147483647.9 is truncated first
    // and fits, with a warning; for ULONG, 4294967295.5 is compared as it stands and is refused.
    // Likewise -0.5 becomes 0 as a signed tiny integer but is out of range as an unsigned one. In
    // text, 12345.6 is refused with room 5, because its five integer digits and the NUL need 6
    // bytes.
    return {
        // General format, 15 significant digits for DOUBLE and 7 for REAL.
        {Double(1.0), kChar, 32, kOk, text("1"), 1},
        {Double(0.1), kChar, 32, kOk, text("0.1"), 3},
        {Double(-0.5), kChar, 32, kOk, text("-0.5"), 4},
        {Double(1.0 / 3), kChar, 32, kOk, text("0.333333333333333"), 17},
        {Double(1e20), kChar, 32, kOk, text("1e+20"), 5},
        {Double(1.5e-5), kChar, 32, kOk, text("1.5e-05"), 7},
        {Double(0.0001), kChar, 32, kOk, text("0.0001"), 6},
        {Double(123456789012345.0), kChar, 32, kOk, text("123456789012345"), 15},
        {Double(1234567890123456.0), kChar, 32, kOk, text("1.23456789012346e+15"), 20},
        {Real(0.1f), kChar, 32, kOk, text("0.1"), 3},
        {Real(1234.5678f), kChar, 32, kOk, text("1234.568"), 8},
        {Real(FLT_MAX), kChar, 32, kOk, text("3.402823e+38"), 12},
        // Only fraction digits may be cut; an exponent text must fit whole.
        {Double(1234.5678), kChar, 6, kCut, text("1234."), 9},
        {Double(1234.5678), kChar, 5, kCut, text("1234"), 9},
        {Double(12345.6), kChar, 5, kRange, {}, 0},
        {Double(1234567890123456.0), kChar, 20, kRange, {}, 0},
        {Double(1234567890123456.0), kChar, 21, kOk, text("1.23456789012346e+15"), 20},
        // The infinities have texts of their own; NaN has none.
        {Double(kInf), kChar, 5, kRange, {}, 0},
        {Double(kInf), kChar, 6, kOk, text("1E999"), 5},
        {Double(-kInf), kChar, 6, kRange, {}, 0},
        {Double(-kInf), kChar, 7, kOk, text("-1E999"), 6},
        {Real(-std::numeric_limits<float>::infinity()), kChar, 7, kOk, text("-1E999"), 6},
        {Double(kNaN), kChar, 32, kRange, {}, 0},
        {DoubleBits(0x7FF0000000000001u), kChar, 32, kRange, {}, 0},  // signalling NaN
        // Numeric text through the number-text routine, with precision and scale.
        {Double(12.345), kNumeric, 16, kCut, text("12.34"), 5, 10, 2},
        {Double(1.5e2), kNumeric, 16, kOk, text("150"), 3, 10, 0},
        {Double(0.005), kNumeric, 16, kOk, text("0.005"), 5, 10, 4},
        {Real(0.1f), kNumeric, 16, kOk, text("0.1"), 3, 5, 3},
        {Double(1e20), kNumeric, 32, kRange, {}, 0, 10, 0},
        {Double(kInf), kNumeric, 32, kRange, {}, 0, 10, 0},
        {Double(kNaN), kNumeric, 32, kRange, {}, 0, 10, 0},
        // To BIT: within the tolerance of 0 or 1 without a warning.
        {Double(0.5), kBit, 0, kCut, {0}, 1},
        {Double(1.0), kBit, 0, kOk, {1}, 1},
        {Double(1.5), kBit, 0, kCut, {1}, 1},
        {Double(2.0), kBit, 0, kRange, {}, 0},
        {Double(-0.1), kBit, 0, kRange, {}, 0},
        {Double(1e-17), kBit, 0, kOk, {0}, 1},
        {Double(belowOne), kBit, 0, kOk, {1}, 1},
        {Double(kNaN), kBit, 0, kRange, {}, 0},
        {Double(kInf), kBit, 0, kRange, {}, 0},
        {Real(std::nextafter(1.0f, 0.0f)), kBit, 0, kOk, {1}, 1},
        {Real(1.0f + FLT_EPSILON), kBit, 0, kCut, {1}, 1},
        // To the signed integers toward zero, range-checked after truncation.
        {Double(-2.5), kLong, 0, kCut, le(0xFFFFFFFEu, 4), 4},
        {Double(12.0), kLong, 0, kOk, le(12, 4), 4},
        {Double(2147483647.9), kLong, 0, kCut, le(2147483647u, 4), 4},
        {Double(2147483648.0), kLong, 0, kRange, {}, 0},
        {Double(-2147483648.9), kLong, 0, kCut, le(0x80000000u, 4), 4},
        {Double(-2147483649.0), kLong, 0, kRange, {}, 0},
        {Double(1e300), kLong, 0, kRange, {}, 0},
        {Double(-kInf), kLong, 0, kRange, {}, 0},
        {Double(kNaN), kLong, 0, kRange, {}, 0},
        {Double(32767.5), kShort, 0, kCut, le(32767, 2), 2},
        {Double(32768.0), kShort, 0, kRange, {}, 0},
        {Double(-32768.99), kShort, 0, kCut, le(0x8000, 2), 2},
        {Double(-128.5), kSTiny, 0, kCut, {0x80}, 1},
        {Double(128.0), kSTiny, 0, kRange, {}, 0},
        {Double(-0.5), kSTiny, 0, kCut, {0}, 1},
        // To the unsigned integers the value itself must lie in the range.
        {Double(-0.5), kULong, 0, kRange, {}, 0},
        {Double(4294967295.5), kULong, 0, kRange, {}, 0},
        {Double(4294967295.0), kULong, 0, kOk, le(4294967295u, 4), 4},
        {Double(0.9), kULong, 0, kCut, le(0, 4), 4},
        {Double(255.0), kUTiny, 0, kOk, {0xFF}, 1},
        {Double(255.5), kUTiny, 0, kRange, {}, 0},
        {Double(65535.9), kUShort, 0, kRange, {}, 0},
        {Double(kInf), kUShort, 0, kRange, {}, 0},
        {Double(kNaN), kUTiny, 0, kRange, {}, 0},
        {Real(16777216.0f), kLong, 0, kOk, le(16777216, 4), 4},
        {Real(2.5f), kUShort, 0, kCut, le(2, 2), 2},
        // Between the floating-point classes.
        {Double(1e39), kReal, 0, kRange, {}, 0},
        {Double(-1e39), kReal, 0, kRange, {}, 0},
        {Double(3.4028234663852886e38), kReal, 0, kOk, f32(FLT_MAX), 4},
        {Double(0.1), kReal, 0, kOk, f32(0.1f), 4},
        {Double(kInf), kReal, 0, kOk, f32(std::numeric_limits<float>::infinity()), 4},
        {Double(kNaN), kReal, 0, kOk, f32(kRealNaN), 4},
        {DoubleBits(0xFFF0000000000001u), kReal, 0, kOk, f32(-kRealNaN), 4},
        {Real(0.1f), kDouble, 0, kOk, f64(static_cast<double>(0.1f)), 8},
        {Real(-std::numeric_limits<float>::infinity()), kDouble, 0, kOk, f64(-kInf), 8},
        {DoubleBits(0x7FF0000000000001u), kDouble, 0, kOk, le(0x7FF0000000000001u, 8), 8},
        {Real(1.5f), kReal, 0, kOk, f32(1.5f), 4},
        // Raw bytes into binary, and back from binary.
        {Double(1.5), kBinary, 8, kOk, f64(1.5), 8},
        {Double(1.5), kBinary, 7, kRange, {}, 0},
        {Real(1.5f), kBinary, 4, kOk, f32(1.5f), 4},
        {Real(1.5f), kBinary, 3, kRange, {}, 0},
        {Binary(f64(-2.25)), kDouble, 0, kOk, f64(-2.25), 8},
        {Binary(f32(-2.25f)), kReal, 0, kOk, f32(-2.25f), 4},
        {Binary({1, 2, 3}), kReal, 0, kRange, {}, 0},
        {Binary({1, 2, 3, 4, 5, 6, 7}), kDouble, 0, kRange, {}, 0},
        {Binary({0, 0, 0xC0, 0x3F, 9}), kReal, 0, kCut, f32(1.5f), 4},
    };
}

std::vector<Case> allCases() {
    std::vector<Case> cases = integerCases();
    // The returned vector is a temporary that lives until the loop ends, so its rows can be moved
    // out instead of copied.
    for (Case& c : floatingCases()) cases.push_back(std::move(c));
    return cases;
}

std::string describe(const Case& c) {
    std::string s = "source " + std::to_string(c.source.type) + " bytes";
    // Bytes appear in decimal, low byte first: Short(-2) reads "bytes 254 255". Type and target
    // are the numeric ODBC codes.
    for (uint8_t b : c.source.bytes) s += " " + std::to_string(b);
    return s + " to " + std::to_string(c.target) + " room " + std::to_string(c.room);
}

// Converts one row and checks the message, the delivered bytes, the bytes behind them and the out
// length. The checks are non-fatal, so the remaining rows of a table still run after a mismatch.
void runCase(const Case& c) {
    SCOPED_TRACE(describe(c));
    // Larger than the longest expected value, 21 bytes for "1.23456789012346e+15" with its NUL,
    // which leaves a tail where a stray write shows up.
    uint8_t destination[64];
    // The fill marks bytes nobody wrote, so it must stay the same value as in the loop below.
    std::memset(destination, 0xEE, sizeof destination);
    // No row expects -99, so a converter that delivers a value but forgets the length fails the
    // check.
    int32_t length = -99;
    uint16_t message = rcCnvConvert(c.source.bytes.data(), c.source.type,
                                    static_cast<int32_t>(c.source.bytes.size()), kCnvModeExpression,
                                    destination, c.target, c.room, c.precision, c.scale, &length);
    EXPECT_EQ(message, c.message);
    // Zero for a failed conversion: the comparison below is then empty, and the loop after it
    // covers the whole buffer from byte 0.
    size_t written = c.expected.size();
    EXPECT_EQ(Bytes(destination, destination + written), c.expected);
    for (size_t i = written; i < sizeof destination; ++i)
        if (destination[i] != 0xEE) {
            ADD_FAILURE() << "byte " << i << " written past the value";
            // One report per row is enough; a long overrun would otherwise add a failure for each
            // byte.
            break;
        }
    // After a failure the length is not checked, so the 0 in those rows is only a filler.
    if (c.message == kOk || c.message == kCut) {
        EXPECT_EQ(length, c.length);
    }
}

// Gives each test its own start and stop of the converter.
class NumberConverterTest : public ::testing::Test {
protected:
    // A failed start is fatal, so the test body does not run on a converter that is not set up;
    // TearDown is still called.
    void SetUp() override { ASSERT_EQ(rcCnvInit(), 0); }
    void TearDown() override { rcCnvTerm(); }
};

TEST_F(NumberConverterTest, IntegerAndBitSourcesByTable) {
    // The rows are independent of each other, so new ones can go anywhere in the table.
    for (const Case& c : integerCases()) runCase(c);
}

TEST_F(NumberConverterTest, FloatingPointAndBinarySourcesByTable) {
    for (const Case& c : floatingCases()) runCase(c);
}

// The texts do not follow the application's locale, even one that writes a decimal comma.
TEST_F(NumberConverterTest, TextsIgnoreACommaDecimalLocale) {
    // Copied into a string because setlocale returns a pointer to storage that later calls may
    // overwrite, and the loop below makes such calls.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* found = nullptr;
    // Which locales exist, and how their names are spelled, depends on the machine, so several are
    // tried and the first that fits stays in force.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                             "nl_NL.UTF-8", "ru_RU.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"}) {
        // Both checks are needed: setlocale returns null for a locale that is not installed, and
        // localeconv confirms that the one now active writes a comma.
        if (std::setlocale(LC_ALL, name) &&
            std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            found = name;
            break;
        }
    }
    if (!found) {
        // Restored before the skip as well, since a candidate may have been set and then turned
        // down for its decimal point.
        std::setlocale(LC_ALL, saved.c_str());
        GTEST_SKIP() << "no comma-decimal locale is installed";
    }
    SCOPED_TRACE(found);
    // The expected texts are literals with a point, so a converter that formats through the C
    // library's locale would give "0,1" for 0.1 and fail here.
    for (const Case& c : allCases()) runCase(c);
    // The locale belongs to the whole process; left changed, it would reach the tests that run
    // after this one.
    std::setlocale(LC_ALL, saved.c_str());
}

// With the invalid-operation, division and overflow traps on (as during expression evaluation)
// no conversion, NaN and the infinities included, raises a floating-point exception.
TEST_F(NumberConverterTest, NoConversionRaisesUnderFloatingPointTraps) {
    // Built before the traps go on, so that only the conversions run under them.
    const std::vector<Case> cases = allCases();
    // Holds the exception flags as well as the trap settings, so one fesetenv at the end brings
    // both back.
    std::fenv_t saved;
    ASSERT_EQ(std::fegetenv(&saved), 0);
    // Flags stay set until cleared. One left from earlier work would be counted as raised by the
    // conversions, and on x87 could trap as soon as it is unmasked.
    std::feclearexcept(FE_ALL_EXCEPT);
    // A glibc extension, not standard C++. From here on such an exception ends the process with
    // SIGFPE instead of failing an expectation. Inexact and underflow stay untrapped, since
    // ordinary rounding such as 0.1 to REAL is inexact.
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    std::vector<uint16_t> messages;
    for (const Case& c : cases) {
        uint8_t destination[64];
        int32_t length = 0;
        // Messages are only collected here and compared after the environment is restored, which
        // keeps the test framework's own code out of the trapped stretch.
        messages.push_back(rcCnvConvert(
            c.source.bytes.data(), c.source.type, static_cast<int32_t>(c.source.bytes.size()),
            kCnvModeExpression, destination, c.target, c.room, c.precision, c.scale, &length));
    }
    // Read before fesetenv, which would overwrite the flags. It adds to the traps: an exception
    // that set its flag without a signal still shows.
    int raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    std::fesetenv(&saved);
    EXPECT_EQ(raised, 0);
    // Fatal, because the loop below uses one index for both vectors.
    ASSERT_EQ(messages.size(), cases.size());
    // Checks that the traps do not change the outcome: a NaN to LONG must still answer kRange.
    // Bytes and lengths are left to the table tests.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(messages[i], cases[i].message) << describe(cases[i]);
}

}  // namespace
