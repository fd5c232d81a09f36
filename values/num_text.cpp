// Number texts: parsing a NUMERIC, DECIMAL or BIGINT text into a NumText, fitting it to a
// destination's length, precision and scale, and formatting it back. The parser and the
// formatter read and write digits byte by byte, so the application's locale never matters.
// Relies only on the converter result codes.
#include "values/num_text.h"

#include <algorithm>

#include "values/converters.h"

namespace {

enum class ParseState { Start, LeadZero, Integer, Fraction, Exponent, Trailing };

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The k-th digit of the digit sequence (integer digits, then fraction digits), '0' past it.
char digitAt(const NumText& num, int64_t k) {
    if (k < num.intCount) return num.text[num.intStart + k];
    k -= num.intCount;
    if (k < num.fracCount) return num.text[num.fracStart + k];
    return '0';
}

int32_t clampExponent(int64_t e) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(e, -kNumTextExponentLimit, kNumTextExponentLimit));
}

// Writes at most room - 1 characters and counts every character offered.
struct BoundedText {
    char* buffer;
    int64_t room;
    int64_t length = 0;
    void put(char c) {
        if (length < room - 1) buffer[length] = c;
        ++length;
    }
    void repeat(char c, int64_t n) {
        for (int64_t i = 0; i < n; ++i) put(c);
    }
};

}  // namespace

int16_t rcCnvParseNumber(const char* text, NumText* num) {
    *num = NumText{};
    num->text = text;
    if (!text || !*text) return kCnvResultBadChar;
    ParseState state = ParseState::Start;
    bool signSeen = false;     // a sign was read in the start state
    bool expSignSeen = false;  // a sign was read in the exponent
    bool expDigits = false;    // exponent digits were read
    bool expNegative = false;
    int64_t exponent = 0;
    for (int32_t i = 0; text[i]; ++i) {
        char c = text[i];
        if (c == ' ') {
            // Blanks before the number are skipped; after its first digit (or a zero that
            // stands alone) they can only end it.
            if (state == ParseState::Start) continue;
            state = ParseState::Trailing;
        } else if (c == '+' || c == '-') {
            // One sign before the number, one sign before the exponent digits.
            if (state == ParseState::Start && !signSeen) {
                signSeen = true;
                num->negative = c == '-';
            } else if (state == ParseState::Exponent && !expSignSeen && !expDigits) {
                expSignSeen = true;
                expNegative = c == '-';
            } else {
                return kCnvResultBadChar;
            }
        } else if (c == '.') {
            if (state != ParseState::Start && state != ParseState::LeadZero &&
                state != ParseState::Integer)
                return kCnvResultBadChar;
            state = ParseState::Fraction;
            num->fracStart = i + 1;
        } else if (isDigit(c)) {
            switch (state) {
                case ParseState::Start:
                case ParseState::LeadZero:
                    if (c == '0') {
                        state = ParseState::LeadZero;
                    } else {
                        state = ParseState::Integer;
                        num->intStart = i;
                        num->intCount = 1;
                    }
                    break;
                case ParseState::Integer: ++num->intCount; break;
                case ParseState::Fraction: ++num->fracCount; break;
                case ParseState::Exponent:
                    expDigits = true;
                    exponent = std::min<int64_t>(exponent * 10 + (c - '0'), kNumTextExponentLimit);
                    break;
                case ParseState::Trailing: return kCnvResultBadChar;
            }
        } else if (c == 'E' || c == 'e') {
            if (state != ParseState::LeadZero && state != ParseState::Integer &&
                state != ParseState::Fraction)
                return kCnvResultBadChar;
            state = ParseState::Exponent;
        } else {
            return kCnvResultBadChar;
        }
    }
    int64_t e = expNegative ? -exponent : exponent;
    while (num->fracCount > 0 && text[num->fracStart + num->fracCount - 1] == '0') --num->fracCount;
    if (num->fracCount == 0) {
        while (num->intCount > 0 && text[num->intStart + num->intCount - 1] == '0') {
            --num->intCount;
            ++e;
        }
    }
    if (num->intCount == 0 && num->fracCount == 0) {
        e = 0;  // zero has no magnitude: 0E5 is 0, not a five-digit number
    } else if (num->intCount == 0) {
        // 0.05E2 is 5: the zeros that open the fraction are moved out while the exponent
        // lifts digits before the point, so that intCount + exponent counts real digits.
        while (e > 0 && num->text[num->fracStart] == '0') {
            ++num->fracStart;
            --num->fracCount;
            --e;
        }
    }
    num->exponent = clampExponent(e);
    return kCnvResultOk;
}

int16_t rcCnvScaleNumber(NumText* num, int32_t destinationLength, int16_t precision,
                         int16_t scale) {
    const int64_t L = destinationLength;
    const int64_t s = scale;
    const int64_t I = int64_t{num->exponent} + num->intCount;  // digits before the point
    const int64_t T = int64_t{num->intCount} + num->fracCount;
    const int64_t R = int64_t{precision} - std::max<int64_t>(s, 0);
    int16_t result = kCnvResultOk;
    int64_t written = 0;
    num->intOutput = num->intZeros = num->fracOutput = num->fracZeros = 0;

    if (I <= 0 || (s <= 0 && I + s < 0)) {
        num->intZeros = 1;  // the integer part is the single character "0"
    } else {
        if (I > R || (L > 0 && I > L - 1) || L == 0) return kCnvResultRange;
        // I is now at most the precision, so it fits the 32-bit fields.
        num->intOutput = static_cast<int32_t>(std::min(T, I));
        num->intZeros = static_cast<int32_t>(I - num->intOutput);
        written = num->intOutput;
    }

    if (s > 0) {
        if (I < 0) {
            if (s > -I) {
                num->fracZeros = static_cast<int32_t>(-I);
                num->fracOutput = static_cast<int32_t>(s + I);
                written += std::min<int64_t>(num->fracOutput, T);
            }
        } else {
            int64_t left = T - num->intOutput;
            if (left > s) {
                left = s;
                result = kCnvResultLoss;
            }
            num->fracOutput = static_cast<int32_t>(left);
            written += left;
        }
    }
    if (written < T) result = kCnvResultLoss;
    return result;
}

int32_t rcCnvFormatNumber(const NumText& num, char* buffer, int32_t bufferSize) {
    BoundedText out{buffer, bufferSize};
    if (num.negative) out.put('-');
    for (int64_t k = 0; k < num.intOutput; ++k) out.put(digitAt(num, k));
    out.repeat('0', num.intZeros);
    if (num.fracOutput > 0) {
        out.put('.');
        out.repeat('0', num.fracZeros);
        for (int64_t k = num.intOutput; k < int64_t{num.intOutput} + num.fracOutput; ++k)
            out.put(digitAt(num, k));
    }
    if (bufferSize > 0) buffer[std::min<int64_t>(out.length, bufferSize - 1)] = '\0';
    return static_cast<int32_t>(std::min<int64_t>(out.length, INT32_MAX));
}

int rcCnvBlankTail(const char* rest) {
    const char* p = rest;
    if (*p == '.') {
        ++p;
        while (*p == '0' || *p == ' ') ++p;
        return *p == '\0';
    }
    while (*p == ' ') ++p;
    return *p == '\0';
}

int16_t rcCnvNumericText(const char* text, char* destination, int32_t destinationLength,
                         int16_t precision, int16_t scale, int32_t* outLength) {
    *outLength = 0;
    NumText num;
    int16_t result = rcCnvParseNumber(text, &num);
    if (result != kCnvResultOk) return result;
    result = rcCnvScaleNumber(&num, destinationLength, precision, scale);
    if (result == kCnvResultRange) return result;
    int32_t length = rcCnvFormatNumber(num, destination, destinationLength);
    *outLength = length;
    if (length >= destinationLength) result = kCnvResultLoss;  // cut, or no room at all
    return result;
}
