// The converter routines the converter matrix dispatches to: one entry point per family, each
// serving every cell of its family by the source and destination codes it is handed. Every
// routine follows one interface and answers one set of result codes (below). The families:
// character, numeric-text and binary sources; bit, integer and floating-point sources; date,
// time and timestamp values; the exact numeric type.
#pragma once

#include <cstddef>
#include <cstdint>

// A converter routine: converts the value at source (of the class named by sourceCode) into
// destination (of the class named by destinationCode, room for destinationLength bytes) and
// stores the length it delivered in *outLength, which is never null. Date, time and timestamp
// values arrive and leave in the packed forms below.
using CnvRoutine = int16_t (*)(const void* source, int16_t sourceCode, int32_t sourceLength,
                               void* destination, int16_t destinationCode,
                               int32_t destinationLength, int16_t precision, int16_t scale,
                               int32_t* outLength);

// Converter result codes.
constexpr int16_t kCnvResultOk = 0;
constexpr int16_t kCnvResultNoMemory = -6;
constexpr int16_t kCnvResultLoss = -7;          // delivered, with text, bytes or digits cut
constexpr int16_t kCnvResultRange = -8;         // out of range, or the destination too small
constexpr int16_t kCnvResultBadChar = -9;       // an invalid character in a text
constexpr int16_t kCnvResultBadDateTime = -10;  // an invalid date, time or timestamp
// The routine for this pair is not built: the dispatcher reports it as no conversion.
constexpr int16_t kCnvResultNotBuilt = -11;

// Packed forms of date, time and timestamp values between the dispatcher and the routines:
// date u16 year, u8 month, u8 day; time u8 hour, u8 minute, u8 second; timestamp u16 year,
// u8 month, day, hour, minute, second, a zero byte, u32 fraction in nanoseconds.
constexpr uint32_t kPackedDateSize = 4;
constexpr uint32_t kPackedTimeSize = 3;
constexpr uint32_t kPackedTimestampSize = 12;

// Character (class 0) and numeric-text (class 1) sources to every class but date, time and
// timestamp; binary (class 11) to character, numeric text and binary.
int16_t rcCnvTextFamily(const void* source, int16_t sourceCode, int32_t sourceLength,
                        void* destination, int16_t destinationCode, int32_t destinationLength,
                        int16_t precision, int16_t scale, int32_t* outLength);
// The first length bytes of text (no NUL among them) as a terminated text in destination,
// cut to its room: what the character family does from character to character. The two may
// overlap.
int16_t rcCnvCopyText(const char* text, size_t length, char* destination, int32_t destinationLength,
                      int32_t* outLength);
// Bit, integer, real and double sources (classes 2 to 10) to classes 0 to 11; binary to real
// and double.
int16_t rcCnvNumberFamily(const void* source, int16_t sourceCode, int32_t sourceLength,
                          void* destination, int16_t destinationCode, int32_t destinationLength,
                          int16_t precision, int16_t scale, int32_t* outLength);
// Character to date, time and timestamp; date, time and timestamp to character, binary and
// among themselves.
int16_t rcCnvDateTimeFamily(const void* source, int16_t sourceCode, int32_t sourceLength,
                            void* destination, int16_t destinationCode, int32_t destinationLength,
                            int16_t precision, int16_t scale, int32_t* outLength);
// The exact numeric type 32021 to and from character, bit, the integers, real, double and
// itself; the direction is told by which of the two codes is 32021.
int16_t rcCnvExactFamily(const void* source, int16_t sourceCode, int32_t sourceLength,
                         void* destination, int16_t destinationCode, int32_t destinationLength,
                         int16_t precision, int16_t scale, int32_t* outLength);
