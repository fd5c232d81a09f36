// The number converter family: bit, integer, real and double sources to character, numeric
// text, bit, the six integer classes, real, double and binary, and the raw copies from binary
// to real and double. Numbers are written with std::to_chars, so a text never depends on the
// application's locale; floating point reaches numeric text through rcCnvNumericText. NaN and
// infinities are told apart before any comparison or cast, so a conversion raises no
// floating-point exception even where the caller has traps switched on.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/byte_order.h"
#include "values/converter.h"
#include "values/converters.h"
#include "values/num_text.h"

namespace {

// The codes the matrix hands this family: the class numbers of the static registry entries.
constexpr int16_t kChar = kCnvClassChar;
constexpr int16_t kNumText = kCnvClassNumText;
constexpr int16_t kBit = kCnvClassBit;
constexpr int16_t kSTiny = kCnvClassSTiny;
constexpr int16_t kUTiny = kCnvClassUTiny;
constexpr int16_t kShort = kCnvClassShort;
constexpr int16_t kUShort = kCnvClassUShort;
constexpr int16_t kLong = kCnvClassLong;
constexpr int16_t kULong = kCnvClassULong;
constexpr int16_t kReal = kCnvClassReal;
constexpr int16_t kDouble = kCnvClassDouble;
constexpr int16_t kBinary = kCnvClassBinary;

// Texts that stand for the infinities; the character-to-double converter reads them back.
constexpr char kPlusInfinity[] = "1E999";
constexpr char kMinusInfinity[] = "-1E999";

// Significant digits of the general format for each floating-point source.
constexpr int kDoubleDigits = 15;
constexpr int kRealDigits = 7;

bool isIntegerClass(int16_t code) { return code >= kBit && code <= kULong; }
bool isUnsignedClass(int16_t code) { return code == kUTiny || code == kUShort || code == kULong; }

// Bytes a value of an integer or bit class occupies.
int32_t integerBytes(int16_t code) {
    switch (code) {
        case kShort:
        case kUShort: return 2;
        case kLong:
        case kULong: return 4;
        default: return 1;
    }
}

struct Range {
    int64_t low, high;
};

Range rangeOf(int16_t code) {
    switch (code) {
        case kSTiny: return {-128, 127};
        case kUTiny: return {0, 255};
        case kShort: return {-32768, 32767};
        case kUShort: return {0, 65535};
        case kLong: return {-2147483648LL, 2147483647LL};
        default: return {0, 4294967295LL};
    }
}

// The source value of an integer or bit class, widened without loss.
int64_t readInteger(const void* source, int16_t code) {
    const auto* p = static_cast<const uint8_t*>(source);
    switch (code) {
        case kSTiny: return static_cast<int8_t>(p[0]);
        case kShort: return rdI16(p);
        case kUShort: return rdU16(p);
        case kLong: return rdI32(p);
        case kULong: return rdU32(p);
        default: return p[0];  // bit and unsigned tinyint
    }
}

// Stores a value already known to lie in the range of the target class.
void storeInteger(void* destination, int16_t code, int64_t value) {
    auto* p = static_cast<uint8_t*>(destination);
    switch (integerBytes(code)) {
        case 1: p[0] = static_cast<uint8_t>(value); break;
        case 2: wrU16(p, static_cast<uint16_t>(value)); break;
        default: wrU32(p, static_cast<uint32_t>(value)); break;
    }
}

// A floating-point source as a double. A NaN is replaced by a quiet NaN of the same sign from
// its bits alone, so that no later test or conversion can meet a signalling one.
double readReal(const void* source) {
    uint32_t bits = rdU32(source);
    if ((bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0)
        return std::copysign(std::numeric_limits<double>::quiet_NaN(), bits >> 31 ? -1.0 : 1.0);
    return static_cast<double>(rdF32(source));
}

double readDouble(const void* source) {
    uint64_t bits = rdU64(source);
    if ((bits & 0x7FF0000000000000u) == 0x7FF0000000000000u && (bits & 0x000FFFFFFFFFFFFFu) != 0)
        return std::copysign(std::numeric_limits<double>::quiet_NaN(), bits >> 63 ? -1.0 : 1.0);
    return rdF64(source);
}

void storeReal(void* destination, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    wrU32(destination, bits);
}

void storeDouble(void* destination, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    wrU64(destination, bits);
}

// Copies a text and its NUL; the caller has checked that both fit.
int16_t deliverText(const char* text, int32_t length, void* destination, int32_t* outLength) {
    std::memcpy(destination, text, static_cast<size_t>(length));
    static_cast<char*>(destination)[length] = '\0';
    *outLength = length;
    return kCnvResultOk;
}

// A bit as the text "1" or "0".
int16_t bitToText(uint8_t bit, void* destination, int32_t destinationLength, int32_t* outLength) {
    if (destinationLength < 2) return kCnvResultRange;
    return deliverText(bit ? "1" : "0", 1, destination, outLength);
}

// The decimal text of an integer, never cut: a text that does not fit with its NUL, or (for a
// numeric-text target) has more digits than the precision, is out of range.
int16_t integerToText(int64_t value, bool numericText, int16_t precision, void* destination,
                      int32_t destinationLength, int32_t* outLength) {
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    if (ec != std::errc()) return kCnvResultRange;
    auto length = static_cast<int32_t>(end - text);
    if (length >= destinationLength) return kCnvResultRange;
    if (numericText && length - (value < 0 ? 1 : 0) > precision) return kCnvResultRange;
    return deliverText(text, length, destination, outLength);
}

// A value's own bytes into a binary buffer that holds them.
int16_t rawCopy(const void* source, int32_t bytes, void* destination, int32_t destinationLength,
                int32_t* outLength) {
    if (destinationLength < bytes) return kCnvResultRange;
    std::memcpy(destination, source, static_cast<size_t>(bytes));
    *outLength = bytes;
    return kCnvResultOk;
}

int16_t fromInteger(const void* source, int16_t sourceCode, void* destination,
                    int16_t destinationCode, int32_t destinationLength, int16_t precision,
                    int32_t* outLength) {
    const bool bitSource = sourceCode == kBit;
    const int64_t value = readInteger(source, sourceCode);
    switch (destinationCode) {
        case kChar:
        case kNumText:
            if (bitSource)
                return bitToText(static_cast<uint8_t>(value), destination, destinationLength,
                                 outLength);
            return integerToText(value, destinationCode == kNumText, precision, destination,
                                 destinationLength, outLength);
        case kBit:
            if (!bitSource && value != 0 && value != 1) return kCnvResultRange;
            static_cast<uint8_t*>(destination)[0] = static_cast<uint8_t>(value);
            *outLength = 1;
            return kCnvResultOk;
        case kReal:
            storeReal(destination, static_cast<float>(value));
            *outLength = 4;
            return kCnvResultOk;
        case kDouble:
            storeDouble(destination, static_cast<double>(value));
            *outLength = 8;
            return kCnvResultOk;
        case kBinary:
            return rawCopy(source, integerBytes(sourceCode), destination, destinationLength,
                           outLength);
        default: break;
    }
    if (!isIntegerClass(destinationCode)) return kCnvResultNotBuilt;
    // A bit byte goes into either tinyint as it stands; every other pair is range-checked,
    // which for the widening pairs always passes.
    bool byteCopy = bitSource && integerBytes(destinationCode) == 1;
    if (!byteCopy) {
        Range r = rangeOf(destinationCode);
        if (value < r.low || value > r.high) return kCnvResultRange;
    }
    storeInteger(destination, destinationCode, value);
    *outLength = integerBytes(destinationCode);
    return kCnvResultOk;
}

// The general format (as %g) of a finite value with the given significant digits, without a
// point left at the end; answers the text's length.
int32_t formatGeneral(double value, int digits, char* text, size_t room) {
    auto [end, ec] =
        std::to_chars(text, text + room - 1, value, std::chars_format::general, digits);
    if (ec != std::errc()) end = text;
    if (end > text && end[-1] == '.') --end;
    *end = '\0';
    return static_cast<int32_t>(end - text);
}

int16_t floatingToChar(double value, int digits, void* destination, int32_t destinationLength,
                       int32_t* outLength) {
    if (std::isnan(value)) return kCnvResultRange;
    if (std::isinf(value)) {
        const char* text = value > 0 ? kPlusInfinity : kMinusInfinity;
        auto length = static_cast<int32_t>(std::strlen(text));
        if (destinationLength <= length) return kCnvResultRange;
        return deliverText(text, length, destination, outLength);
    }
    char text[64];
    int32_t length = formatGeneral(value, digits, text, sizeof text);
    // The digits before the point must fit with the NUL; only fraction digits may be cut, and
    // a text in exponent notation is never cut.
    int32_t mustFit = length;
    if (!std::strpbrk(text, "eE"))
        if (const char* point = std::strchr(text, '.'))
            mustFit = static_cast<int32_t>(point - text);
    if (mustFit >= destinationLength) return kCnvResultRange;
    *outLength = length;
    if (length < destinationLength) {
        std::memcpy(destination, text, static_cast<size_t>(length) + 1);
        return kCnvResultOk;
    }
    std::memcpy(destination, text, static_cast<size_t>(destinationLength) - 1);
    static_cast<char*>(destination)[destinationLength - 1] = '\0';
    return kCnvResultLoss;
}

int16_t floatingToNumericText(double value, int digits, void* destination,
                              int32_t destinationLength, int16_t precision, int16_t scale,
                              int32_t* outLength) {
    if (!std::isfinite(value)) return kCnvResultRange;
    char text[64];
    formatGeneral(value, digits, text, sizeof text);
    return rcCnvNumericText(text, static_cast<char*>(destination), destinationLength, precision,
                            scale, outLength);
}

// Within the tolerance of 0 or of 1 the bit is taken without warning; any other value from 0
// up to 2 gives its integer part and a warning.
int16_t floatingToBit(double value, double tolerance, void* destination, int32_t* outLength) {
    if (std::isnan(value) || value < 0 || value >= 2) return kCnvResultRange;
    uint8_t bit;
    int16_t result = kCnvResultOk;
    if (value < tolerance) {
        bit = 0;
    } else if (value > 1 - tolerance && value < 1 + tolerance) {
        bit = 1;
    } else {
        bit = value >= 1 ? 1 : 0;
        result = kCnvResultLoss;
    }
    static_cast<uint8_t*>(destination)[0] = bit;
    *outLength = 1;
    return result;
}

// Toward zero for the signed classes, downward for the unsigned ones (whose range the value
// itself must lie in); the range is checked before the value is cast.
int16_t floatingToInteger(double value, void* destination, int16_t destinationCode,
                          int32_t* outLength) {
    if (std::isnan(value)) return kCnvResultRange;
    Range r = rangeOf(destinationCode);
    double whole;
    if (isUnsignedClass(destinationCode)) {
        if (value < 0 || value > static_cast<double>(r.high)) return kCnvResultRange;
        whole = std::floor(value);
    } else {
        whole = std::trunc(value);
        if (whole < static_cast<double>(r.low) || whole > static_cast<double>(r.high))
            return kCnvResultRange;
    }
    storeInteger(destination, destinationCode, static_cast<int64_t>(whole));
    *outLength = integerBytes(destinationCode);
    return whole == value ? kCnvResultOk : kCnvResultLoss;
}

int16_t doubleToReal(double value, void* destination, int32_t* outLength) {
    float single;
    if (std::isnan(value)) {
        single = std::copysign(std::numeric_limits<float>::quiet_NaN(),
                               std::signbit(value) ? -1.0f : 1.0f);
    } else {
        if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX))
            return kCnvResultRange;
        single = static_cast<float>(value);
    }
    storeReal(destination, single);
    *outLength = 4;
    return kCnvResultOk;
}

int16_t fromFloating(const void* source, int16_t sourceCode, void* destination,
                     int16_t destinationCode, int32_t destinationLength, int16_t precision,
                     int16_t scale, int32_t* outLength) {
    const bool real = sourceCode == kReal;
    const double value = real ? readReal(source) : readDouble(source);
    const int digits = real ? kRealDigits : kDoubleDigits;
    const int32_t bytes = real ? 4 : 8;
    switch (destinationCode) {
        case kChar: return floatingToChar(value, digits, destination, destinationLength, outLength);
        case kNumText:
            return floatingToNumericText(value, digits, destination, destinationLength, precision,
                                         scale, outLength);
        case kBit:
            return floatingToBit(value, real ? FLT_EPSILON : DBL_EPSILON, destination, outLength);
        case kReal:
            if (!real) return doubleToReal(value, destination, outLength);
            std::memcpy(destination, source, 4);
            *outLength = 4;
            return kCnvResultOk;
        case kDouble:
            if (real)
                storeDouble(destination, value);
            else
                std::memcpy(destination, source, 8);
            *outLength = 8;
            return kCnvResultOk;
        case kBinary: return rawCopy(source, bytes, destination, destinationLength, outLength);
        default: break;
    }
    if (!isIntegerClass(destinationCode)) return kCnvResultNotBuilt;
    return floatingToInteger(value, destination, destinationCode, outLength);
}

// Raw bytes of a binary value read as a real or a double: a shorter value is out of range, the
// bytes of a longer one past the number's are dropped with a warning.
int16_t fromBinary(const void* source, int32_t sourceLength, void* destination,
                   int16_t destinationCode, int32_t* outLength) {
    int32_t bytes;
    if (destinationCode == kReal)
        bytes = 4;
    else if (destinationCode == kDouble)
        bytes = 8;
    else
        return kCnvResultNotBuilt;
    if (sourceLength < bytes) return kCnvResultRange;
    std::memcpy(destination, source, static_cast<size_t>(bytes));
    *outLength = bytes;
    return sourceLength > bytes ? kCnvResultLoss : kCnvResultOk;
}

}  // namespace

int16_t rcCnvNumberFamily(const void* source, int16_t sourceCode, int32_t sourceLength,
                          void* destination, int16_t destinationCode, int32_t destinationLength,
                          int16_t precision, int16_t scale, int32_t* outLength) {
    if (isIntegerClass(sourceCode))
        return fromInteger(source, sourceCode, destination, destinationCode, destinationLength,
                           precision, outLength);
    if (sourceCode == kReal || sourceCode == kDouble)
        return fromFloating(source, sourceCode, destination, destinationCode, destinationLength,
                            precision, scale, outLength);
    if (sourceCode == kBinary)
        return fromBinary(source, sourceLength, destination, destinationCode, outLength);
    return kCnvResultNotBuilt;
}
