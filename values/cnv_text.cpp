// The converter family of character, numeric-text and binary sources: text to text, to numeric
// text, to bit, to the six integer classes, to real and double, and hexadecimal digits to bytes;
// bytes to hexadecimal text, to numeric text and to bytes. Character to date, time and timestamp
// belongs to the date family. Numbers are read in the C locale whatever the application's
// locale: digits are scanned here and doubles read with std::from_chars.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <system_error>

#include "common/codepage.h"
#include "values/converter.h"
#include "values/converters.h"
#include "values/num_text.h"

namespace {

constexpr double kRealMax = 3.4028234663852886e38;
// A fraction dropped by an integer target below this is not reported as a loss.
constexpr double kIntegerTolerance = 0.00001;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// White space as the C locale classifies it.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A double read from the front of a text as the C library reads a decimal text in the C
// locale: white space, an optional sign, digits with an optional point, an optional exponent.
// Without a number the value is 0 and end is the text itself.
struct PlainDouble {
    double value = 0.0;
    const char* end = nullptr;
    bool overflow = false;
};

PlainDouble readDouble(const char* text) {
    PlainDouble d;
    d.end = text;
    const char* p = text;
    while (isSpace(*p)) ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    const char* mantissa = p;
    // The decimal magnitude (digits before the point, less leading zeros) tells an overflow
    // from an underflow when the value cannot be represented.
    int64_t magnitude = 0;
    bool nonZero = false;
    bool anyDigit = false;
    for (; isDigit(*p); ++p) {
        anyDigit = true;
        if (*p != '0') nonZero = true;
        if (nonZero) ++magnitude;
    }
    if (*p == '.') {
        ++p;
        for (; isDigit(*p); ++p) {
            anyDigit = true;
            if (!nonZero && *p == '0') --magnitude;
            if (*p != '0') nonZero = true;
        }
    }
    if (!anyDigit) return d;
    const char* end = p;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool expNegative = *q == '-';
        if (*q == '+' || *q == '-') ++q;
        if (isDigit(*q)) {
            int64_t exponent = 0;
            for (; isDigit(*q); ++q)
                exponent = std::min<int64_t>(exponent * 10 + (*q - '0'), 1000000);
            magnitude += expNegative ? -exponent : exponent;
            end = q;
        }
    }
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(mantissa, end, value, std::chars_format::general);
    d.end = end;
    if (ec == std::errc::result_out_of_range) {
        if (nonZero && magnitude > 0) {
            d.overflow = true;
            return d;
        }
        value = 0.0;  // too small for a double: it reads as zero
    } else if (ec != std::errc() || ptr != end) {
        d.end = text;
        return d;
    }
    d.value = negative ? -value : value;
    return d;
}

// An integer read from the front of a text as the C library's base-10 reads do: white space,
// an optional sign, digits. The magnitude saturates far above every target's range.
struct PlainInteger {
    bool negative = false;
    uint64_t magnitude = 0;
    const char* end = nullptr;
};

PlainInteger readInteger(const char* text) {
    PlainInteger n;
    n.end = text;
    const char* p = text;
    while (isSpace(*p)) ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (!isDigit(*p)) return n;
    constexpr uint64_t kSaturated = uint64_t{1} << 40;
    for (; isDigit(*p); ++p) n.magnitude = std::min(n.magnitude * 10 + (*p - '0'), kSaturated);
    n.negative = negative;
    n.end = p;
    return n;
}

template <typename T>
void store(void* destination, T value, int32_t* outLength) {
    std::memcpy(destination, &value, sizeof value);
    *outLength = static_cast<int32_t>(sizeof value);
}

int16_t rcCnvCharToChar(const char* text, char* destination, int32_t destinationLength,
                        int32_t* outLength) {
    return rcCnvCopyText(text, std::strlen(text), destination, destinationLength, outLength);
}

// The texts that the floating-point converters write for the infinities read back as them.
bool isInfinityText(const char* text, bool* negative) {
    const char* begin = text;
    while (*begin == ' ') ++begin;
    const char* end = begin + std::strlen(begin);
    while (end > begin && end[-1] == ' ') --end;
    auto n = static_cast<size_t>(end - begin);
    if (n == 5 && rcCpCompareNoCaseN(begin, "1E999", 5) == 0) {
        *negative = false;
        return true;
    }
    if (n == 6 && rcCpCompareNoCaseN(begin, "-1E999", 6) == 0) {
        *negative = true;
        return true;
    }
    return false;
}

int16_t rcCnvCharToDouble(const char* text, double* value) {
    NumText num;
    if (rcCnvParseNumber(text, &num) != kCnvResultOk) return kCnvResultBadChar;
    bool negative = false;
    if (isInfinityText(text, &negative)) {
        *value = negative ? -HUGE_VAL : HUGE_VAL;
        return kCnvResultOk;
    }
    PlainDouble d = readDouble(text);
    if (d.overflow) return kCnvResultRange;
    if (!rcCnvBlankTail(d.end)) return kCnvResultBadChar;
    *value = d.value;
    return kCnvResultOk;
}

int16_t rcCnvCharToFloat(const char* text, float* value) {
    double d = 0.0;
    int16_t result = rcCnvCharToDouble(text, &d);
    if (result != kCnvResultOk) return result;
    if (!std::isinf(d) && std::fabs(d) > kRealMax) return kCnvResultRange;
    *value = static_cast<float>(d);
    return kCnvResultOk;
}

int16_t rcCnvCharToBit(const char* text, uint8_t* value) {
    double d = 0.0;
    int16_t result = rcCnvCharToDouble(text, &d);
    if (result != kCnvResultOk) return result;
    if (!(d >= 0.0 && d < 2.0)) return kCnvResultRange;
    *value = static_cast<uint8_t>(d);  // in [0, 2): truncated toward zero
    return d == 0.0 || d == 1.0 ? kCnvResultOk : kCnvResultLoss;
}

// The double path of the integer targets: a text that is not a plain integer (a fraction, an
// exponent) is read as a double, range-checked against [low, high] before the cast, and
// truncated toward zero.
int16_t integerFromDouble(const char* text, double low, double high, int64_t* value) {
    PlainDouble d = readDouble(text);
    if (d.overflow) return kCnvResultRange;
    if (!(d.value >= low && d.value <= high)) return kCnvResultRange;
    if (!rcCnvBlankTail(d.end)) return kCnvResultBadChar;
    double truncated = std::trunc(d.value);
    *value = static_cast<int64_t>(truncated);
    return std::fabs(d.value - truncated) > kIntegerTolerance ? kCnvResultLoss : kCnvResultOk;
}

int16_t rcCnvCharToLong(const char* text, int32_t* value) {
    PlainInteger n = readInteger(text);
    if (n.magnitude > (n.negative ? uint64_t{2147483648} : uint64_t{2147483647}))
        return kCnvResultRange;
    if (rcCnvBlankTail(n.end)) {
        int64_t v = static_cast<int64_t>(n.magnitude);
        *value = static_cast<int32_t>(n.negative ? -v : v);
        return kCnvResultOk;
    }
    int64_t v = 0;
    int16_t result = integerFromDouble(text, -2147483647.0, 2147483647.0, &v);
    if (result == kCnvResultOk || result == kCnvResultLoss) *value = static_cast<int32_t>(v);
    return result;
}

int16_t rcCnvCharToULong(const char* text, uint32_t* value) {
    PlainInteger n = readInteger(text);
    if ((n.negative && n.magnitude > 0) || n.magnitude > uint64_t{4294967295})
        return kCnvResultRange;
    if (rcCnvBlankTail(n.end)) {
        *value = static_cast<uint32_t>(n.magnitude);
        return kCnvResultOk;
    }
    int64_t v = 0;
    int16_t result = integerFromDouble(text, 0.0, 4294967295.0, &v);
    if (result == kCnvResultOk || result == kCnvResultLoss) *value = static_cast<uint32_t>(v);
    return result;
}

// Character to a signed integer class, through the long reading, then the class's range.
template <typename T>
int16_t charToSigned(const char* text, void* destination, int32_t* outLength) {
    int32_t v = 0;
    int16_t result = rcCnvCharToLong(text, &v);
    if (result != kCnvResultOk && result != kCnvResultLoss) return result;
    if (int64_t{v} < int64_t{std::numeric_limits<T>::min()} ||
        int64_t{v} > int64_t{std::numeric_limits<T>::max()})
        return kCnvResultRange;
    store(destination, static_cast<T>(v), outLength);
    return result;
}

template <typename T>
int16_t charToUnsigned(const char* text, void* destination, int32_t* outLength) {
    uint32_t v = 0;
    int16_t result = rcCnvCharToULong(text, &v);
    if (result != kCnvResultOk && result != kCnvResultLoss) return result;
    if (uint64_t{v} > uint64_t{std::numeric_limits<T>::max()}) return kCnvResultRange;
    store(destination, static_cast<T>(v), outLength);
    return result;
}

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Pairs of hexadecimal digits to bytes. Every character is checked, also those past the
// destination and a single one left at the end, so that a text with an invalid character is
// refused rather than delivered in part.
int16_t rcCnvHexToBinary(const char* text, uint8_t* destination, int32_t destinationLength,
                         int32_t* outLength) {
    size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i)
        if (hexValue(text[i]) < 0) return kCnvResultBadChar;
    size_t pairs = length / 2;
    size_t room = destinationLength > 0 ? static_cast<size_t>(destinationLength) : 0;
    size_t written = std::min(pairs, room);
    for (size_t i = 0; i < written; ++i)
        destination[i] =
            static_cast<uint8_t>(hexValue(text[2 * i]) << 4 | hexValue(text[2 * i + 1]));
    *outLength = static_cast<int32_t>(written);
    return pairs > written ? kCnvResultLoss : kCnvResultOk;
}

int16_t rcCnvBinaryToHex(const uint8_t* bytes, int32_t sourceLength, char* destination,
                         int32_t destinationLength, int32_t* outLength) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    int64_t textLength = 2 * int64_t{sourceLength};
    *outLength = static_cast<int32_t>(std::min<int64_t>(textLength, INT32_MAX));
    int64_t fit = destinationLength > 0 ? (int64_t{destinationLength} - 1) / 2 : 0;
    int64_t written = std::min<int64_t>(fit, sourceLength);
    for (int64_t i = 0; i < written; ++i) {
        destination[2 * i] = kHex[bytes[i] >> 4];
        destination[2 * i + 1] = kHex[bytes[i] & 0xF];
    }
    if (destinationLength > 0) destination[2 * written] = '\0';
    return sourceLength > 0 && textLength >= destinationLength ? kCnvResultLoss : kCnvResultOk;
}

int16_t rcCnvBinaryCopy(const uint8_t* bytes, int32_t sourceLength, uint8_t* destination,
                        int32_t destinationLength, int32_t* outLength) {
    int32_t room = std::max(destinationLength, 0);
    int32_t n = std::min(sourceLength, room);
    if (n > 0) std::memcpy(destination, bytes, static_cast<size_t>(n));
    *outLength = sourceLength;
    return room < sourceLength ? kCnvResultLoss : kCnvResultOk;
}

// Bytes read as a number text: they end at the first NUL or at the value's length, whichever
// comes first, so a value without a NUL is never read past its end.
int16_t binaryToNumericText(const uint8_t* bytes, int32_t sourceLength, char* destination,
                            int32_t destinationLength, int16_t precision, int16_t scale,
                            int32_t* outLength) {
    const auto* begin = reinterpret_cast<const char*>(bytes);
    const void* nul = std::memchr(begin, '\0', static_cast<size_t>(sourceLength));
    size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - begin)
                   : static_cast<size_t>(sourceLength);
    std::string text(begin, n);
    return rcCnvNumericText(text.c_str(), destination, destinationLength, precision, scale,
                            outLength);
}

int16_t binarySource(const uint8_t* bytes, int32_t sourceLength, void* destination,
                     int16_t destinationCode, int32_t destinationLength, int16_t precision,
                     int16_t scale, int32_t* outLength) {
    // A binary value always comes with its length; a negative one cannot be read.
    if (sourceLength < 0) return kCnvResultBadChar;
    switch (destinationCode) {
        case kCnvClassChar:
            return rcCnvBinaryToHex(bytes, sourceLength, static_cast<char*>(destination),
                                    destinationLength, outLength);
        case kCnvClassNumText:
            return binaryToNumericText(bytes, sourceLength, static_cast<char*>(destination),
                                       destinationLength, precision, scale, outLength);
        case kCnvClassBinary:
            return rcCnvBinaryCopy(bytes, sourceLength, static_cast<uint8_t*>(destination),
                                   destinationLength, outLength);
        default: return kCnvResultNotBuilt;
    }
}

int16_t textSource(const char* text, void* destination, int16_t destinationCode,
                   int32_t destinationLength, int16_t precision, int16_t scale,
                   int32_t* outLength) {
    switch (destinationCode) {
        case kCnvClassChar:
            return rcCnvCharToChar(text, static_cast<char*>(destination), destinationLength,
                                   outLength);
        case kCnvClassNumText:
            return rcCnvNumericText(text, static_cast<char*>(destination), destinationLength,
                                    precision, scale, outLength);
        case kCnvClassBit: {
            uint8_t v = 0;
            int16_t result = rcCnvCharToBit(text, &v);
            if (result == kCnvResultOk || result == kCnvResultLoss)
                store(destination, v, outLength);
            return result;
        }
        case kCnvClassSTiny: return charToSigned<int8_t>(text, destination, outLength);
        case kCnvClassUTiny: return charToUnsigned<uint8_t>(text, destination, outLength);
        case kCnvClassShort: return charToSigned<int16_t>(text, destination, outLength);
        case kCnvClassUShort: return charToUnsigned<uint16_t>(text, destination, outLength);
        case kCnvClassLong: return charToSigned<int32_t>(text, destination, outLength);
        case kCnvClassULong: return charToUnsigned<uint32_t>(text, destination, outLength);
        case kCnvClassReal: {
            float v = 0.0f;
            int16_t result = rcCnvCharToFloat(text, &v);
            if (result == kCnvResultOk) store(destination, v, outLength);
            return result;
        }
        case kCnvClassDouble: {
            double v = 0.0;
            int16_t result = rcCnvCharToDouble(text, &v);
            if (result == kCnvResultOk) store(destination, v, outLength);
            return result;
        }
        case kCnvClassBinary:
            return rcCnvHexToBinary(text, static_cast<uint8_t*>(destination), destinationLength,
                                    outLength);
        default: return kCnvResultNotBuilt;
    }
}

}  // namespace

int16_t rcCnvCopyText(const char* text, size_t length, char* destination, int32_t destinationLength,
                      int32_t* outLength) {
    *outLength = static_cast<int32_t>(std::min<size_t>(length, INT32_MAX));
    if (destinationLength <= 0) return kCnvResultLoss;
    const size_t n = std::min(length, static_cast<size_t>(destinationLength) - 1);
    std::memmove(destination, text, n);
    destination[n] = '\0';
    return n < length ? kCnvResultLoss : kCnvResultOk;
}

int16_t rcCnvTextFamily(const void* source, int16_t sourceCode, int32_t sourceLength,
                        void* destination, int16_t destinationCode, int32_t destinationLength,
                        int16_t precision, int16_t scale, int32_t* outLength) {
    *outLength = 0;
    try {
        if (sourceCode == kCnvClassChar || sourceCode == kCnvClassNumText)
            return textSource(static_cast<const char*>(source), destination, destinationCode,
                              destinationLength, precision, scale, outLength);
        if (sourceCode == kCnvClassBinary)
            return binarySource(static_cast<const uint8_t*>(source), sourceLength, destination,
                                destinationCode, destinationLength, precision, scale, outLength);
    } catch (const std::bad_alloc&) {
        return kCnvResultNoMemory;
    }
    return kCnvResultNotBuilt;
}
