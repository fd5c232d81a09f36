// Number texts: the one parser and formatter of NUMERIC, DECIMAL and BIGINT values held as text.
// A text is parsed into a NumText (where its digits lie, its exponent and sign), fitted to a
// destination length, precision and scale, and written back. The character, numeric-text and
// binary converters use it, and the floating-point converters for their numeric-text targets.
// Everything here reads the text byte by byte: no locale is consulted.
#pragma once

#include <cstdint>

// A parsed number text and the layout of its output. The digit sequence is the integer digits
// followed by the fraction digits; positions past its end read as '0'.
struct NumText {
    const char* text = nullptr;
    int32_t intStart = 0;  // offset of the first integer digit (leading zeros skipped)
    int32_t intCount = 0;
    int32_t fracStart = 0;  // offset of the first fraction digit
    int32_t fracCount = 0;
    int32_t exponent = 0;  // decimal exponent, kept within +-kNumTextExponentLimit
    bool negative = false;
    // Output layout, set by rcCnvScaleNumber.
    int32_t intOutput = 0;   // digits of the sequence written before the point
    int32_t intZeros = 0;    // '0' characters written after them
    int32_t fracOutput = 0;  // digits written after the point (0: no point)
    int32_t fracZeros = 0;   // '0' characters between the point and those digits
};

// Exponents are held within this bound; any number that reaches it is far outside every
// precision a destination can have, so the bound changes no result.
constexpr int32_t kNumTextExponentLimit = 1000000;

// Parses a NUL-terminated number text: 0, or kCnvResultBadChar for an empty or malformed text.
// Trailing zeros of the fraction are dropped and, when no fraction remains, trailing zeros of
// the integer digits go into the exponent.
int16_t rcCnvParseNumber(const char* text, NumText* num);
// Fits a parsed number to a destination of destinationLength bytes with a precision and scale:
// 0, kCnvResultLoss when digits are dropped, kCnvResultRange when the integer part does not fit.
int16_t rcCnvScaleNumber(NumText* num, int32_t destinationLength, int16_t precision, int16_t scale);
// Writes the fitted number as text: at most bufferSize - 1 characters and a NUL (nothing when
// bufferSize is below 1). Answers the length of the whole text, written or not.
int32_t rcCnvFormatNumber(const NumText& num, char* buffer, int32_t bufferSize);
// 1 when the rest of a text is empty, blanks only, or a point followed by zeros and blanks.
int rcCnvBlankTail(const char* rest);
// A number text converted into numeric text of the given destination length, precision and
// scale: 0, kCnvResultLoss (digits dropped or the text cut to the destination), kCnvResultRange,
// or kCnvResultBadChar. The out length is the length of the whole formatted text.
int16_t rcCnvNumericText(const char* text, char* destination, int32_t destinationLength,
                         int16_t precision, int16_t scale, int32_t* outLength);
