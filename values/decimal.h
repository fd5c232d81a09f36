// Exact decimal numbers (engine type 32021): a binary integer of up to 15 sixteen-bit magnitude
// limbs and a sign limb, in two's complement, scaled by a power of ten. The value operations
// work on the 38-byte stored form (read and written field by field); the number routines work
// on a DecNumber in place. Failures are kept in the number itself (status 1, the invalid form).
#pragma once

#include <cstdint>

constexpr int kNumMaxLimbs = 16;
constexpr uint32_t kDecNumberSize = 38;  // status, exponent, limbCount, 16 limbs
constexpr int kNumExponentMin = -8191;   // exponents below this make a number invalid
constexpr int kNumExponentMax = 8191;    // exponents above this make a number invalid

struct DecNumber {
    uint16_t status = 0;  // 0 valid; 1 invalid
    int16_t exponent = 0;
    uint16_t limbCount = 2;  // 2..16, the top one the sign limb
    uint16_t limbs[kNumMaxLimbs] = {};
};

// The 38-byte stored form: status, exponent, limbCount and the 16 limbs, little-endian u16 each.
void rcNumLoad(const void* bytes, DecNumber& a);
void rcNumStore(const DecNumber& a, void* bytes);

// ---- Value operations on 38-byte values: 0 when the result is valid, else -1 ----
int rcNumValueAdd(const void* a, const void* b, void* result);
int rcNumValueSubtract(const void* a, const void* b, void* result);
int rcNumValueMultiply(const void* a, const void* b, void* result);
// a / b truncated to exponent -18 (a quotient with a lower natural exponent keeps it).
int rcNumValueDivide(const void* a, const void* b, void* result);
// -1, 0 or 1.
int rcNumValueCompare(const void* a, const void* b);
// a = -a in place; returns 0.
int rcNumNegate(void* a);
// Mode 2: the largest value; mode 3: all 16 limbs 0xFFFF (not in normal form, ranked below
// every normal number of its exponent); any other mode: zero. The accumulators of the minimum
// and maximum set functions start from these.
int rcNumValueSetLimit(void* a, int mode);
// Rounds a (half away from zero) to the given scale when it is 0 to 37; other scales leave it.
int rcNumRoundToScale(void* a, int scale);

// ---- Number routines ----
void rcNumAdd(DecNumber& a, const DecNumber& b);
void rcNumSubtract(DecNumber& a, const DecNumber& b);
void rcNumMultiply(DecNumber& a, const DecNumber& b);
// a = a / b truncated, with the quotient at the target exponent where the room allows;
// returns 0 on division by zero (a becomes invalid), else 1.
int rcNumDivide(DecNumber& a, const DecNumber& b, int targetExponent);
// 1 when a < b, 2 when equal, 3 when a > b.
int rcNumCompare(const DecNumber& a, const DecNumber& b);
// 1 negative, 2 zero, 3 positive.
int rcNumSignClass(const DecNumber& a);
void rcNumNegateInPlace(DecNumber& a);
void rcNumTrimSignLimbs(DecNumber& a);
// sign 0: zero; otherwise the largest magnitude with a positive (sign > 0) or negative sign.
void rcNumSetLimit(DecNumber& a, int sign);
void rcNumSetInvalid(DecNumber& a);
// Raises the exponent to the given value, rounding half away from zero.
void rcNumRescale(DecNumber& a, int exponent);
// Scales by digits with the value kept (more digits) or truncated toward zero (fewer digits).
void rcNumScaleUp(DecNumber& a, int digits);
void rcNumScaleDown(DecNumber& a, int digits);
int rcNumExponent(const DecNumber& a);
int rcNumIsValid(const DecNumber& a);
// a = the digit string (count characters) x 10^exponent.
void rcNumFromDigits(DecNumber& a, int count, int exponent, const char* digits);
// Writes the magnitude at the given exponent as exactly width digits with leading zeros;
// returns 1 when a is valid.
int rcNumToDigits(const DecNumber& a, int width, int exponent, char* buffer);
// Decimal digits of the magnitude at the number's own exponent (1 for zero).
int rcNumDigitCount(const DecNumber& a);
void rcNumFromLong(DecNumber& a, int exponent, int32_t value);
void rcNumFromULong(DecNumber& a, int exponent, uint32_t value);
// The value truncated to an integer: 1, or 0 when it does not fit or a is invalid.
int rcNumToLong(const DecNumber& a, int32_t* value);
int rcNumToULong(const DecNumber& a, uint32_t* value);
// The exact binary value of the float; infinities and NaN give an invalid number.
void rcNumFromDouble(DecNumber& a, double value);
void rcNumFromFloat(DecNumber& a, float value);
// The double nearest the exact value (ties to even; infinite past the double range), then
// the float of that double; 0 when a is invalid.
int rcNumToDouble(const DecNumber& a, double* value);
int rcNumToFloat(const DecNumber& a, float* value);
// Divides the magnitude of a by a 16-bit divisor (truncating toward zero, the sign kept); the
// remainder of the magnitude goes to *remainder. A divisor of 0 makes a invalid.
void rcNumDivSmall(DecNumber& a, uint16_t divisor, uint16_t* remainder);

// The number-text reader of the exact converters: where the integer and fraction digits lie
// in the text, the exponent and the sign. Leading zeros of the integer and trailing zeros of
// the fraction are not counted.
struct NumParseResult {
    int intStart = 0, intCount = 0;
    int fracStart = 0, fracCount = 0;
    int exponent = 0;
    int negative = 0;
};
// 1 when the NUL-terminated text is a number (blanks, signs, a point, digits and an exponent
// mark only), else 0.
int rcNumParse(const char* text, NumParseResult* result);
