// The character, numeric-text and binary converters, driven through rcCnvConvert so that the
// message id of every answer is checked with the bytes: number texts to every numeric class,
// numeric text with its precision and scale, hexadecimal digits and bytes, the truncation and
// range rules, a run under a comma-decimal locale, and the number-text fitting against an exact
// reference.
#include <gtest/gtest.h>
#include <sql.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "values/converter.h"
#include "values/num_text.h"

namespace {

constexpr uint16_t kOk = 5100, kTruncated = 5102, kRange = 5116, kAssign = 5117,
                   kNoConversion = 5105;
constexpr int16_t kChar = 1, kNumeric = 2, kDecimal = 3, kBigint = -5, kBinary = -2;
constexpr int16_t kCBit = -7, kCSTiny = -26, kCUTiny = -28, kCShort = 5, kCUShort = -17, kCLong = 4,
                  kCULong = -18, kCFloat = 7, kCDouble = 8;
constexpr uint8_t kSentinel = 0xEE;
constexpr size_t kGuard = 8;  // bytes past the destination that must stay untouched

template <typename T>
std::string bytesOf(T v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}
std::string text(const char* s) { return std::string(s, std::strlen(s) + 1); }  // with its NUL

struct Case {
    int16_t sourceType;
    std::string value;     // the source bytes; character sources are terminated
    int32_t sourceLength;  // SQL_NTS (-3) for a terminated text
    int16_t mode;
    int16_t destinationType;
    int32_t buffer;  // destination length handed over
    int16_t precision, scale;
    uint16_t message;
    std::string expected;  // bytes delivered at the start of the destination; none on failure
    int32_t outLength;     // checked when the value is delivered
};

// Converts one case and checks the answer, the bytes delivered, that a refused value leaves
// the destination as it was, and that nothing is written past the destination length.
void check(const Case& c) {
    SCOPED_TRACE("source type " + std::to_string(c.sourceType) + " value '" + c.value +
                 "' to type " + std::to_string(c.destinationType) + " buffer " +
                 std::to_string(c.buffer));
    size_t room = std::max<size_t>(static_cast<size_t>(std::max(c.buffer, 0)), 8);
    std::vector<uint8_t> out(room + kGuard, kSentinel);
    int32_t outLength = -12345;
    uint16_t message =
        rcCnvConvert(c.value.data(), c.sourceType, c.sourceLength, c.mode, out.data(),
                     c.destinationType, c.buffer, c.precision, c.scale, &outLength);
    ASSERT_EQ(message, c.message);
    if (c.message == kOk || c.message == kTruncated) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), c.expected.size()),
                  c.expected);
        EXPECT_EQ(outLength, c.outLength);
        for (size_t i = static_cast<size_t>(std::max(c.buffer, 0)); i < out.size(); ++i) {
            ASSERT_EQ(out[i], kSentinel) << "written past the destination at " << i;
        }
    } else {
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], kSentinel) << "a refused value changed byte " << i;
        }
    }
}

class CnvTextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(rcCnvInit(), 0); }
    void TearDown() override { rcCnvTerm(); }
};

Case toChar(const char* v, int32_t buffer, uint16_t msg, std::string expected, int32_t len) {
    return {kChar, text(v), SQL_NTS, 2, kChar, buffer, 0, 0, msg, expected, len};
}

TEST_F(CnvTextTest, TextToTextCopiesOrCutsWithItsNul) {
    const Case cases[] = {
        toChar("hello", 6, kOk, text("hello"), 5),
        toChar("hello", 5, kTruncated, text("hell"), 5),
        toChar("hello", 1, kTruncated, text(""), 5),
        toChar("hello", 0, kTruncated, "", 5),
        toChar("", 1, kOk, text(""), 0),
        // An explicit length ends the text; a NUL inside ends it earlier.
        {kChar, "hello", 3, 2, kChar, 10, 0, 0, kOk, text("hel"), 3},
        {kChar, std::string("ab\0cd", 5), 5, 2, kChar, 10, 0, 0, kOk, text("ab"), 2},
        {12, text("varchar"), SQL_NTS, 2, kChar, 4, 0, 0, kTruncated, text("var"), 7},
        {kDecimal, text("-12.50"), SQL_NTS, 2, kChar, 10, 0, 0, kOk, text("-12.50"), 6},
    };
    for (const Case& c : cases) check(c);
    // A text longer than the dispatcher's own buffer.
    std::string longText(300, 'x');
    check({kChar, longText, 300, 2, kChar, 400, 0, 0, kOk, longText + '\0', 300});
}

Case toNum(const char* v, int16_t p, int16_t s, uint16_t msg, const char* expected,
           int32_t buffer = 20) {
    int32_t len = static_cast<int32_t>(std::strlen(expected));
    return {kChar, text(v), SQL_NTS, 2, kNumeric, buffer, p, s, msg, text(expected), len};
}

TEST_F(CnvTextTest, NumericTextFitsPrecisionAndScale) {
    const Case cases[] = {
        toNum("  -0012.3400 ", 10, 2, kOk, "-12.34"),
        toNum("  -0012.3400 ", 10, 1, kTruncated, "-12.3"),
        toNum("  -0012.3400 ", 3, 2, kRange, ""),
        toNum("  -0012.3400 ", 4, 2, kOk, "-12.34"),
        toNum("5E-3", 10, 4, kOk, "0.0050"),
        toNum("1.5E2", 10, 0, kOk, "150"),
        toNum("+1.5e+2", 10, 0, kOk, "150"),
        toNum("120", 3, 0, kOk, "120"),
        toNum("1200", 3, 0, kRange, ""),
        toNum(".", 10, 2, kOk, "0"),
        toNum("-", 10, 2, kOk, "-0"),
        toNum("0.005", 10, 2, kTruncated, "0.00"),
        toNum("5E-5", 10, 2, kTruncated, "0"),
        toNum("12.75", 10, 0, kTruncated, "12"),
        // Zero keeps no magnitude from an exponent; zeros opening a fraction do not count as
        // integer digits when an exponent lifts the point past them.
        toNum("0E5", 1, 0, kOk, "0"),
        toNum("0.05E2", 1, 0, kOk, "5"),
        toNum("0.005E1", 10, 3, kOk, "0.05"),
        // Huge exponents stay bounded.
        toNum("1E99999999999999", 10, 0, kRange, ""),
        toNum("1E-99999999999999", 10, 2, kTruncated, "0"),
        // The integer part must leave room for the NUL; the rest is cut to the destination.
        toNum("12345", 10, 0, kRange, "", 5),
        {kChar, text("123.45"), SQL_NTS, 2, kNumeric, 5, 10, 2, kTruncated, text("123."), 6},
        {kChar, text("1"), SQL_NTS, 2, kNumeric, 0, 10, 2, kRange, "", 0},
        {kChar, text("0.5"), SQL_NTS, 2, kNumeric, 0, 10, 2, kTruncated, "", 3},
        {kBigint, text("-9223372036854775808"), SQL_NTS, 2, kNumeric, 30, 19, 0, kOk,
         text("-9223372036854775808"), 20},
        {kNumeric, text("99.5"), SQL_NTS, 2, kDecimal, 20, 5, 3, kOk, text("99.5"), 4},
    };
    for (const Case& c : cases) check(c);
}

TEST_F(CnvTextTest, MalformedNumberTextsAreRefused) {
    const char* bad[] = {"",      "E5",  "1E5E", "12a", "1.2.3", "--5", "+-5", "1E5-",
                         "1E+-5", "0 5", "1 2",  "1,5", "0x10",  "\t1", "inf", "nan"};
    for (const char* v : bad) check(toNum(v, 10, 2, kAssign, ""));
}

TEST_F(CnvTextTest, TextToIntegersTruncatesAndChecksRange) {
    struct IntCase {
        const char* value;
        int16_t type;
        uint16_t message;
        int64_t expected;
    };
    const IntCase cases[] = {
        {"12.000", kCLong, kOk, 12},
        {"12.5", kCLong, kTruncated, 12},
        {"-12.5", kCLong, kTruncated, -12},
        {"12.000001", kCLong, kOk, 12},
        {"2147483647", kCLong, kOk, 2147483647},
        {"-2147483648", kCLong, kOk, -2147483648LL},
        {"2147483648", kCLong, kRange, 0},
        {"2147483647.5", kCLong, kRange, 0},
        {"99999999999999999999999", kCLong, kRange, 0},
        {"1E999", kCLong, kRange, 0},
        {"1e3", kCLong, kOk, 1000},
        {"  +42  ", kCLong, kOk, 42},
        {"7.00  ", kCLong, kOk, 7},
        {".5", kCLong, kTruncated, 0},
        {"", kCLong, kOk, 0},
        {"   ", kCLong, kOk, 0},
        {"12abc", kCLong, kAssign, 0},
        {"0x10", kCLong, kAssign, 0},
        {"inf", kCLong, kAssign, 0},
        {"nan", kCLong, kAssign, 0},
        {"-", kCLong, kAssign, 0},
        {"32767", kCShort, kOk, 32767},
        {"-32768", kCShort, kOk, -32768},
        {"32768", kCShort, kRange, 0},
        {"-32769", kCShort, kRange, 0},
        {"12.5", kCShort, kTruncated, 12},
        {"-128", kCSTiny, kOk, -128},
        {"128", kCSTiny, kRange, 0},
        {"-6", -6, kOk, -6},  // SQL_C_TINYINT is signed
        {"255", kCUTiny, kOk, 255},
        {"256", kCUTiny, kRange, 0},
        {"-5", kCUTiny, kRange, 0},
        {"65535", kCUShort, kOk, 65535},
        {"65536", kCUShort, kRange, 0},
        {"-0", kCUShort, kOk, 0},
        {"4294967295", kCULong, kOk, 4294967295LL},
        {"4294967296", kCULong, kRange, 0},
        {"-5", kCULong, kRange, 0},
        {"-0.5", kCULong, kRange, 0},
        {"4294967294.5", kCULong, kTruncated, 4294967294LL},
        {"0.5", kCBit, kTruncated, 0},
        {"1", kCBit, kOk, 1},
        {"1.0", kCBit, kOk, 1},
        {"0", kCBit, kOk, 0},
        {"1.5", kCBit, kTruncated, 1},
        {"2", kCBit, kRange, 0},
        {"-0.1", kCBit, kRange, 0},
        {"1E999", kCBit, kRange, 0},
        {"", kCBit, kAssign, 0},
    };
    for (const IntCase& ic : cases) {
        std::string bytes;
        switch (ic.type) {
            case kCLong: bytes = bytesOf(static_cast<int32_t>(ic.expected)); break;
            case kCULong: bytes = bytesOf(static_cast<uint32_t>(ic.expected)); break;
            case kCShort: bytes = bytesOf(static_cast<int16_t>(ic.expected)); break;
            case kCUShort: bytes = bytesOf(static_cast<uint16_t>(ic.expected)); break;
            case kCSTiny:
            case -6: bytes = bytesOf(static_cast<int8_t>(ic.expected)); break;
            default: bytes = bytesOf(static_cast<uint8_t>(ic.expected)); break;
        }
        auto size = static_cast<int32_t>(bytes.size());
        check({kChar, text(ic.value), SQL_NTS, 2, ic.type, size, 0, 0, ic.message, bytes, size});
    }
}

const double kInf = std::numeric_limits<double>::infinity();

std::vector<Case> floatingCases() {
    auto d = [](const char* v, uint16_t msg, double x) {
        return Case{kChar, text(v), SQL_NTS, 2, kCDouble, 8, 0, 0, msg, bytesOf(x), 8};
    };
    auto f = [](const char* v, uint16_t msg, float x) {
        return Case{kChar, text(v), SQL_NTS, 2, kCFloat, 4, 0, 0, msg, bytesOf(x), 4};
    };
    return {
        d("1.5", kOk, 1.5),
        d(" -2.25 ", kOk, -2.25),
        d("12.", kOk, 12.0),
        d(".5", kOk, 0.5),
        d("5.e3", kOk, 5000.0),
        d("-.5e1", kOk, -5.0),
        d("1e-2", kOk, 0.01),
        d("1E999", kOk, kInf),
        d("-1e999", kOk, -kInf),
        d("  1E999 ", kOk, kInf),
        d("1e400", kRange, 0),
        d("1e-400", kOk, 0.0),
        d("   ", kOk, 0.0),
        d(".", kOk, 0.0),
        d("", kAssign, 0),
        d("-", kAssign, 0),
        d("1,5", kAssign, 0),
        d("1e5x", kAssign, 0),
        d("1.5E", kAssign, 0),
        f("0.1", kOk, 0.1f),
        f("1E999", kOk, std::numeric_limits<float>::infinity()),
        f("3.4028234663852886e38", kOk, std::numeric_limits<float>::max()),
        f("3.5e38", kRange, 0),
        f("-3.5e38", kRange, 0),
        {kNumeric, text("123.45"), SQL_NTS, 2, kCDouble, 8, 0, 0, kOk, bytesOf(123.45), 8},
    };
}

TEST_F(CnvTextTest, TextToFloatingPoint) {
    for (const Case& c : floatingCases()) check(c);
}

TEST_F(CnvTextTest, HexDigitsAndBytes) {
    auto hex = [](const char* v, int32_t buffer, uint16_t msg, std::string bytes) {
        // Mode 1 reads a character value bound to a binary column as hexadecimal digits.
        int32_t len = static_cast<int32_t>(bytes.size());
        return Case{kChar, text(v), SQL_NTS, 1, kBinary, buffer, 0, 0, msg, bytes, len};
    };
    auto bin = [](std::string bytes, int16_t target, int32_t buffer, uint16_t msg,
                  std::string expected, int32_t len) {
        int32_t n = static_cast<int32_t>(bytes.size());
        return Case{kBinary, bytes, n, 2, target, buffer, 10, 2, msg, expected, len};
    };
    const Case cases[] = {
        hex("0A1f", 10, kOk, "\x0A\x1F"),
        hex("0A1", 10, kOk, "\x0A"),
        hex("", 10, kOk, ""),
        hex("0A1F", 1, kTruncated, "\x0A"),
        hex("0G", 10, kAssign, ""),
        hex("0A1G", 1, kAssign, ""),  // refused even past the destination
        hex("0A 1F", 10, kAssign, ""),
        // In mode 2 a text's own bytes are copied.
        {kChar, text("12"), SQL_NTS, 2, kBinary, 10, 0, 0, kOk, "12", 2},
        // In mode 0 a binary request of a text value delivers the text itself.
        {kChar, text("12"), SQL_NTS, 0, kBinary, 10, 0, 0, kOk, text("12"), 2},
        bin("\xAB\xCD", kChar, 5, kOk, text("ABCD"), 4),
        bin("\xAB\xCD", kChar, 4, kTruncated, text("AB"), 4),
        bin("\xAB\xCD", kChar, 1, kTruncated, text(""), 4),
        bin(std::string("\x00\x7F", 2), kChar, 5, kOk, text("007F"), 4),
        bin("", kChar, 1, kOk, text(""), 0),
        bin("abc", kBinary, 3, kOk, "abc", 3),
        bin("abc", kBinary, 2, kTruncated, "ab", 3),
        bin("", kBinary, 0, kOk, "", 0),
        // Bytes read as a number text end at their length or at a NUL.
        bin("12.5", kNumeric, 20, kOk, text("12.5"), 4),
        bin(std::string("7\0zz", 4), kNumeric, 20, kOk, text("7"), 1),
        bin("1x", kNumeric, 20, kAssign, "", 0),
        // Bytes reach no integer class.
        bin(std::string("\x01\x00\x00\x00", 4), kCLong, 4, kNoConversion, "", 0),
    };
    for (const Case& c : cases) check(c);
}

// The numeric readers and writers ignore the application's locale: a comma-decimal locale
// changes neither what a point means nor what a comma means.
TEST_F(CnvTextTest, NumbersIgnoreACommaDecimalLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8"};
    bool set = false;
    for (const char* name : names)
        if (std::setlocale(LC_NUMERIC, name)) {
            set = true;
            break;
        }
    if (!set || std::localeconv()->decimal_point[0] != ',') {
        std::setlocale(LC_NUMERIC, saved.c_str());
        GTEST_SKIP() << "no comma-decimal locale is installed";
    }
    std::vector<Case> cases = floatingCases();
    cases.push_back(toNum("  -0012.3400 ", 10, 2, kOk, "-12.34"));
    cases.push_back(toNum("5E-3", 10, 4, kOk, "0.0050"));
    cases.push_back(
        {kChar, text("12.5"), SQL_NTS, 2, kCLong, 4, 0, 0, kTruncated, bytesOf(int32_t{12}), 4});
    cases.push_back({kChar, text("12,5"), SQL_NTS, 2, kCLong, 4, 0, 0, kAssign, "", 0});
    for (const Case& c : cases) check(c);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// An exact decimal reference for the number-text fitting: a value as sign, significant digits
// and the position of the point among them.
struct Decimal {
    bool negative = false;
    std::string digits;  // no leading or trailing zeros; empty for zero
    int64_t point = 0;   // digits before the point (may be negative or beyond the digits)
};

Decimal decimalOf(const std::string& mantissa, int64_t exponent) {
    Decimal d;
    std::string all;
    int64_t point = 0;
    bool seenPoint = false;
    for (char c : mantissa) {
        if (c == '-') d.negative = true;
        if (c == '.') seenPoint = true;
        if (c >= '0' && c <= '9') {
            all += c;
            if (!seenPoint) ++point;
        }
    }
    size_t lead = all.find_first_not_of('0');
    if (lead == std::string::npos) return Decimal{};
    all.erase(0, lead);
    point -= static_cast<int64_t>(lead);
    all.erase(all.find_last_not_of('0') + 1);
    d.digits = all;
    d.point = point + exponent;
    return d;
}

Decimal truncated(Decimal d, int64_t scale) {
    int64_t keep = d.point + scale;
    if (keep <= 0) return Decimal{};
    if (keep < static_cast<int64_t>(d.digits.size())) d.digits.resize(static_cast<size_t>(keep));
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    if (d.digits.empty()) return Decimal{};
    return d;
}

bool sameValue(const Decimal& a, const Decimal& b) {
    if (a.digits.empty() || b.digits.empty()) return a.digits.empty() && b.digits.empty();
    return a.negative == b.negative && a.digits == b.digits && a.point == b.point;
}

// Random number texts (leading and trailing zeros, points, exponents, signs) fitted to random
// precisions and scales: the result is the value truncated to the scale, a loss is reported
// exactly when digits were dropped, a range error exactly when the integer digits exceed the
// precision less the scale, and the text has no digits beyond the scale.
TEST(NumTextProperty, FittingTruncatesExactly) {
    std::mt19937 rng(15);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int iteration = 0; iteration < 20000; ++iteration) {
        std::string mantissa;
        if (pick(0, 2) == 0) mantissa += '-';
        int intDigits = pick(0, 7), fracDigits = pick(0, 7);
        for (int i = 0; i < intDigits; ++i)
            mantissa += static_cast<char>('0' + pick(0, 9) * pick(0, 1));
        bool point = fracDigits > 0 || pick(0, 3) == 0;
        if (point) mantissa += '.';
        for (int i = 0; i < fracDigits; ++i)
            mantissa += static_cast<char>('0' + pick(0, 9) * pick(0, 1));
        if (intDigits + fracDigits == 0) mantissa += '0';
        int64_t exponent = pick(0, 2) == 0 ? pick(-9, 9) : 0;
        std::string input = mantissa;
        if (exponent != 0) input += "E" + std::to_string(exponent);
        int16_t precision = static_cast<int16_t>(pick(1, 18));
        int16_t scale = static_cast<int16_t>(pick(0, std::min<int>(precision, 8)));
        SCOPED_TRACE(input + " p " + std::to_string(precision) + " s " + std::to_string(scale));

        Decimal value = decimalOf(mantissa, exponent);
        Decimal expected = truncated(value, scale);
        int64_t integerDigits = value.digits.empty() ? 0 : std::max<int64_t>(value.point, 0);
        char out[128];
        int32_t outLength = 0;
        int16_t result =
            rcCnvNumericText(input.c_str(), out, sizeof out, precision, scale, &outLength);
        if (integerDigits > precision - scale) {
            ASSERT_EQ(result, kCnvResultRange);
            continue;
        }
        ASSERT_NE(result, kCnvResultRange);
        ASSERT_EQ(result == kCnvResultLoss, !sameValue(value, expected)) << out;
        ASSERT_EQ(static_cast<size_t>(outLength), std::strlen(out));
        std::string written = out;
        size_t dot = written.find('.');
        size_t sign = written[0] == '-' ? 1 : 0;
        std::string integer =
            written.substr(sign, dot == std::string::npos ? std::string::npos : dot - sign);
        ASSERT_TRUE(integer == "0" || (integer.size() > 0 && integer[0] != '0')) << out;
        if (dot != std::string::npos) {
            ASSERT_LE(written.size() - dot - 1, size_t(scale)) << out;
        }
        ASSERT_TRUE(sameValue(decimalOf(written, 0), expected)) << out;
    }
}

}  // namespace
