// The exact numeric converters: the engine's exact numeric type (a DecNumber) to and from
// character text, bit, the integer classes, real and double, and to itself. Texts are read
// and written digit by digit here, never through the host locale, so a comma-decimal locale
// changes nothing. Relies on values/decimal.h and the routine interface of the matrix.
#include <sql.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "values/converter.h"
#include "values/converters.h"
#include "values/decimal.h"
#include "values/type_table.h"

namespace {

constexpr int kMaxNumberText = 256;   // longest text read as an exact number
constexpr int32_t kMaxCharOut = 512;  // longest text written
constexpr int kDigitField = 128;      // digits of the largest magnitude, with room to spare
constexpr int kExponentCap = 100000;  // an exponent read beyond this is out of range anyway

// Progress of rcNumParse through a text. kZeros means only leading zeros have been read so far, so
// they can be left out of the digit count; kTrailing means the number has ended and only blanks
// may follow.
enum ParseState { kStart, kZeros, kInteger, kFraction, kExponent, kTrailing };

}  // namespace

// Scans the text once and copies nothing: r receives positions and counts into the caller's text,
// which must therefore outlive it. "-007.50E2" gives negative 1, intStart 3, intCount 1, fracStart
// 5, fracCount 1 (the last zero is trimmed) and exponent 2. A null, empty or malformed text
// answers 0, and r may then be partly filled, so check the answer before using it.
int rcNumParse(const char* text, NumParseResult* r) {
    *r = NumParseResult{};
    if (!text || !*text) return 0;
    ParseState state = kStart;
    int exponent = 0;
    bool exponentNegative = false;
    for (int i = 0; text[i]; ++i) {
        char c = text[i];
        if (c == ' ') {
            // A blank after a counted integer digit, a fraction or an exponent closes the number;
            // blanks ahead of the number leave the state alone.
            if (state == kInteger || state == kFraction || state == kExponent) state = kTrailing;
        } else if (c == '+') {
            if (state != kStart && state != kExponent) return 0;
        } else if (c == '-') {
            if (state == kStart)
                r->negative = 1;
            else if (state == kExponent)
                exponentNegative = true;
            else
                return 0;
        } else if (c == '.') {
            // A point may open the text, as in ".5", which leaves intCount at 0; a second point or
            // one inside the exponent is refused.
            if (state != kStart && state != kZeros && state != kInteger) return 0;
            state = kFraction;
            r->fracStart = i + 1;
        } else if (c >= '0' && c <= '9') {
            switch (state) {
                case kStart:
                case kZeros:
                    if (c == '0') {
                        state = kZeros;
                    } else {
                        // Counting begins at the first nonzero digit, so "000123" uses three
                        // digits of the precision, not six.
                        state = kInteger;
                        r->intStart = i;
                        r->intCount = 1;
                    }
                    break;
                case kInteger: ++r->intCount; break;
                case kFraction: ++r->fracCount; break;
                case kExponent:
                    exponent = exponent * 10 + (c - '0');
                    // Clamping after each digit keeps the next multiplication far below the int
                    // limit, however many exponent digits the text has.
                    if (exponent > kExponentCap) exponent = kExponentCap;
                    break;
                case kTrailing: return 0;
            }
        } else if (c == 'E' || c == 'e') {
            if (state == kExponent || state == kTrailing) return 0;
            state = kExponent;
        } else {
            return 0;
        }
    }
    while (r->fracCount > 0 && text[r->fracStart + r->fracCount - 1] == '0') --r->fracCount;
    // The sign comes before the exponent's digits, so it is remembered and applied only here.
    r->exponent = exponentNegative ? -exponent : exponent;
    return 1;
}

namespace {

// Builds the number from the digits of the text as one integer coefficient and a power of ten.
// With precision 10 and scale 2, "12.345" keeps two of three fraction digits, giving digits "1234"
// with exponent -2, and reports the loss.
int16_t rcCnvCharToNumeric(const char* text, void* destination, int32_t destinationLength,
                           int16_t precision, int16_t scale, int32_t* outLength) {
    if (destinationLength < static_cast<int32_t>(kDecNumberSize)) return kCnvResultRange;
    NumParseResult p;
    // The bounded length test comes first, so an overlong text is refused without being scanned to
    // its end. It also guarantees that the joined digits fit the digits array, which is as long as
    // the longest accepted text.
    if (strnlen(text, kMaxNumberText + 1) > static_cast<size_t>(kMaxNumberText) ||
        !rcNumParse(text, &p))
        return kCnvResultBadChar;
    // The exponent is limited in both directions: with precision 10, "1E-11" is out of range just
    // as "1E11" is.
    if (p.intCount > precision || std::abs(p.exponent) > precision) return kCnvResultRange;
    int kept = p.fracCount;
    int16_t result = kCnvResultOk;
    if (kept > scale) {
        // A negative scale keeps no fraction digits. The test below is still needed, because a
        // text without a fraction also gets here under a negative scale and loses nothing.
        kept = scale > 0 ? scale : 0;
        // Dropped digits are cut, not rounded.
        if (kept < p.fracCount) result = kCnvResultLoss;
    }
    char digits[kMaxNumberText];
    std::memcpy(digits, text + p.intStart, static_cast<size_t>(p.intCount));
    std::memcpy(digits + p.intCount, text + p.fracStart, static_cast<size_t>(kept));
    DecNumber n;
    // Each kept fraction digit moves into the coefficient, so the exponent drops by one for each
    // of them.
    rcNumFromDigits(n, p.intCount + kept, p.exponent - kept, digits);
    if (!rcNumIsValid(n)) return kCnvResultRange;
    if (p.negative) rcNumNegateInPlace(n);
    rcNumStore(n, destination);
    *outLength = static_cast<int32_t>(kDecNumberSize);
    return result;
}

// Writes plain positional notation, never an exponent. Integer digits are never cut; fraction
// digits may be, with a warning, when the value has a digit at or before the first fraction place.
// A coefficient 1234 with exponent -2 becomes "12.34" in 6 bytes, "12.3" with a loss in 5 and "12"
// with a loss in 4.
int16_t rcCnvNumericToChar(const DecNumber& n, void* destination, int32_t destinationLength,
                           int32_t* outLength) {
    int32_t room = destinationLength > kMaxCharOut ? kMaxCharOut : destinationLength;
    if (!rcNumIsValid(n)) return kCnvResultRange;
    char field[kDigitField];
    // Passing the number's own exponent yields the bare coefficient, right-aligned behind leading
    // zeros; the point is placed by hand further down.
    rcNumToDigits(n, kDigitField, n.exponent, field);
    int lead = 0;
    while (lead < kDigitField && field[lead] == '0') ++lead;
    std::string text;
    bool cut = false;
    // A field of zeros only is written as "0", whatever the sign or exponent.
    if (lead == kDigitField) {
        if (room < 2) return kCnvResultRange;
        text = "0";
    } else {
        const char* d = field + lead;
        int digits = kDigitField - lead;
        int e = n.exponent;
        if (rcNumSignClass(n) == 1) {
            text = "-";
            // The sign's byte is taken from room here, so the size tests below count only digits,
            // point and NUL.
            --room;
        }
        if (e == 0) {
            if (digits >= room) return kCnvResultRange;
            text.append(d, static_cast<size_t>(digits));
        } else if (e > 0) {
            // A positive exponent is written out as zeros: 12 with exponent 3 becomes "12000" and
            // needs 6 bytes. The cap on room also bounds this run of zeros.
            if (room <= digits + e) return kCnvResultRange;
            text.append(d, static_cast<size_t>(digits));
            text.append(static_cast<size_t>(e), '0');
        } else if (digits >= -e) {
            // Number of digits left of the point; 0 means the text starts with the point, with no
            // zero before it.
            int before = digits + e;
            if ((before > 0 && before >= room) || (before == 0 && room < 4)) return kCnvResultRange;
            text.append(d, static_cast<size_t>(before));
            // Without space for the point, one digit and the NUL, the point is dropped too, so a
            // text never ends in a bare point.
            if (room < before + 3) {
                cut = true;
            } else {
                int fit = std::min(-e, room - before - 2);
                text += '.';
                text.append(d + before, static_cast<size_t>(fit));
                cut = fit < -e;
            }
        } else {
            // The value starts after the first fraction place: 12 with exponent -4 needs two zeros
            // and becomes ".0012". Such a text is never cut, since cutting could leave nothing but
            // zeros.
            int zeros = -e - digits;
            if (digits + zeros + 2 >= room) return kCnvResultRange;
            text += '.';
            text.append(static_cast<size_t>(zeros), '0');
            text.append(d, static_cast<size_t>(digits));
        }
    }
    // The reported length is that of the text actually delivered, after any cut and without the
    // NUL.
    std::memcpy(destination, text.c_str(), text.size() + 1);
    *outLength = static_cast<int32_t>(text.size());
    return cut ? kCnvResultLoss : kCnvResultOk;
}

// Copies bytes because the destination need not be aligned for T. T alone sets how many bytes are
// written, hence the casts at the calls.
template <typename T>
int32_t put(void* destination, T value) {
    std::memcpy(destination, &value, sizeof value);
    return static_cast<int32_t>(sizeof value);
}

// Takes no buffer length, so the destination must have room for the target type. Narrow targets
// are range-checked at full width before the cast; 300 cast straight to a signed byte would turn
// into 44.
int16_t rcCnvNumericToNumber(const DecNumber& n, void* destination, int16_t destinationCode,
                             int32_t* outLength) {
    int32_t s = 0;
    uint32_t u = 0;
    switch (destinationCode) {
        case kCnvClassBit:
            if (!rcNumToLong(n, &s) || s < 0 || s > 1) return kCnvResultRange;
            *outLength = put(destination, static_cast<uint8_t>(s));
            return kCnvResultOk;
        case kCnvClassSTiny:
            if (!rcNumToLong(n, &s) || s < -128 || s > 127) return kCnvResultRange;
            *outLength = put(destination, static_cast<int8_t>(s));
            return kCnvResultOk;
        case kCnvClassShort:
            if (!rcNumToLong(n, &s) || s < -32768 || s > 32767) return kCnvResultRange;
            *outLength = put(destination, static_cast<int16_t>(s));
            return kCnvResultOk;
        case kCnvClassLong:
            if (!rcNumToLong(n, &s)) return kCnvResultRange;
            *outLength = put(destination, s);
            return kCnvResultOk;
        case kCnvClassUTiny:
            if (!rcNumToULong(n, &u) || u > 255) return kCnvResultRange;
            *outLength = put(destination, static_cast<uint8_t>(u));
            return kCnvResultOk;
        case kCnvClassUShort:
            if (!rcNumToULong(n, &u) || u > 65535) return kCnvResultRange;
            *outLength = put(destination, static_cast<uint16_t>(u));
            return kCnvResultOk;
        // Needs the unsigned routine, as values from 2147483648 to 4294967295 do not fit the
        // signed one's result.
        case kCnvClassULong:
            if (!rcNumToULong(n, &u)) return kCnvResultRange;
            *outLength = put(destination, u);
            return kCnvResultOk;
        case kCnvClassReal: {
            float f;
            // A finite number beyond the range of the target is out of range, not infinite.
            if (!rcNumToFloat(n, &f) || std::isinf(f)) return kCnvResultRange;
            *outLength = put(destination, f);
            return kCnvResultOk;
        }
        case kCnvClassDouble: {
            double d;
            if (!rcNumToDouble(n, &d) || std::isinf(d)) return kCnvResultRange;
            *outLength = put(destination, d);
            return kCnvResultOk;
        }
        default: return kCnvResultOk;
    }
}

template <typename T>
T get(const void* source) {
    T value;
    std::memcpy(&value, source, sizeof value);
    return value;
}

int16_t rcCnvNumberToNumeric(const void* source, int16_t sourceCode, void* destination,
                             int32_t destinationLength, int32_t* outLength) {
    if (destinationLength < static_cast<int32_t>(kDecNumberSize)) return kCnvResultRange;
    DecNumber n;
    switch (sourceCode) {
        // Only the lowest bit of the byte counts, so a stored 2 converts to 0.
        case kCnvClassBit: rcNumFromLong(n, 0, get<uint8_t>(source) & 1); break;
        case kCnvClassSTiny: rcNumFromLong(n, 0, get<int8_t>(source)); break;
        case kCnvClassUTiny: rcNumFromULong(n, 0, get<uint8_t>(source)); break;
        case kCnvClassShort: rcNumFromLong(n, 0, get<int16_t>(source)); break;
        case kCnvClassUShort: rcNumFromULong(n, 0, get<uint16_t>(source)); break;
        case kCnvClassLong: rcNumFromLong(n, 0, get<int32_t>(source)); break;
        case kCnvClassULong: rcNumFromULong(n, 0, get<uint32_t>(source)); break;
        case kCnvClassReal: rcNumFromFloat(n, get<float>(source)); break;
        case kCnvClassDouble: rcNumFromDouble(n, get<double>(source)); break;
        // Returns from inside the switch, bypassing the validity test and store below; memmove
        // allows source and destination to overlap.
        case kEngineNumeric:
            // The value as it stands: precision and scale are not applied.
            std::memmove(destination, source, kDecNumberSize);
            *outLength = static_cast<int32_t>(kDecNumberSize);
            return kCnvResultOk;
        default: return kCnvResultBadChar;
    }
    if (!rcNumIsValid(n)) return kCnvResultRange;
    rcNumStore(n, destination);
    *outLength = static_cast<int32_t>(kDecNumberSize);
    return kCnvResultOk;
}

}  // namespace

// Picks the direction by which side is the exact numeric type. The length is cleared first, so
// every failure leaves it at 0. Precision and scale matter only for character sources.
int16_t rcCnvExactFamily(const void* source, int16_t sourceCode, int32_t, void* destination,
                         int16_t destinationCode, int32_t destinationLength, int16_t precision,
                         int16_t scale, int32_t* outLength) {
    *outLength = 0;
    if (sourceCode == kEngineNumeric && destinationCode != kEngineNumeric) {
        DecNumber n;
        rcNumLoad(source, n);
        if (destinationCode == kCnvClassChar)
            return rcCnvNumericToChar(n, destination, destinationLength, outLength);
        return rcCnvNumericToNumber(n, destination, destinationCode, outLength);
    }
    // From here the target must be exact numeric; a pair with that type on neither side is not
    // handled by this family.
    if (destinationCode != kEngineNumeric) return kCnvResultNotBuilt;
    if (sourceCode == kCnvClassChar)
        return rcCnvCharToNumeric(static_cast<const char*>(source), destination, destinationLength,
                                  precision, scale, outLength);
    return rcCnvNumberToNumeric(source, sourceCode, destination, destinationLength, outLength);
}
