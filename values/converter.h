// The converter matrix: every change of a value's type goes through it. A type code maps,
// through a registry, to a converter class; a square matrix of routines holds, for each pair
// of classes, the routine that converts between them (values/converters.h), or nothing. The
// first connection of the process sets it up (rcCnvInit) and the last one frees it
// (rcCnvTerm); in between it is only read, so conversions need no lock.
#pragma once

#include <cstdint>

#include "values/converters.h"

// Converter classes of the static matrix; class 15 and up are given out by registration.
enum CnvClass : uint32_t {
    kCnvClassChar = 0,
    kCnvClassNumText = 1,
    kCnvClassBit = 2,
    kCnvClassSTiny = 3,
    kCnvClassUTiny = 4,
    kCnvClassShort = 5,
    kCnvClassUShort = 6,
    kCnvClassLong = 7,
    kCnvClassULong = 8,
    kCnvClassReal = 9,
    kCnvClassDouble = 10,
    kCnvClassBinary = 11,
    kCnvClassDate = 12,
    kCnvClassTime = 13,
    kCnvClassTimestamp = 14,
    kCnvStaticClasses = 15,
};

// One registry entry: a type code, the code handed to the routines for it, and its class.
struct CnvRegistryEntry {
    int16_t type;
    int16_t code;
    uint32_t cls;
};

// Dispatcher statuses.
constexpr int16_t kCnvOk = 0;
constexpr int16_t kCnvNoMemory = -5;
constexpr int16_t kCnvTruncated = -6;  // the value was still delivered
constexpr int16_t kCnvOutOfRange = -7;
constexpr int16_t kCnvInvalidChar = -8;
constexpr int16_t kCnvInvalidDateTime = -9;
constexpr int16_t kCnvNoConversion = -10;

// Conversion modes: storage-form reads (catalog and type-information results, procedure
// outputs, constant checks), parameter values and INSERT and UPDATE values, and all others.
constexpr int16_t kCnvModeStorage = 0;
constexpr int16_t kCnvModeParameter = 1;
constexpr int16_t kCnvModeExpression = 2;

// Sets up heap copies of the matrix and registry with room for the exact numeric type and
// registers its routines: 0, or -1 when the tables cannot be allocated. Connecting calls it
// once per process, under its own lock, before any conversion runs.
int16_t rcCnvInit();
// Frees what rcCnvInit set up; afterwards every conversion answers no conversion. The last
// disconnect calls it, when no conversion can be running.
void rcCnvTerm();
// Puts the tables in place: the static ones for n = 0, else heap copies with room for n more
// types. 0, or -5 with the previous tables left in place when the copies cannot be allocated.
int16_t rcCnvMatrixInit(uint32_t extraTypes);
// Registers a pair of types, giving each a new class when it has no entry, and stores the two
// routines in the cells a to b and b to a (for a = b the second wins). 0, or -1 when no tables
// are in place or a new type would exceed the room rcCnvMatrixInit gave (nothing changes).
int16_t rcCnvRegister(int16_t typeA, int16_t typeB, CnvRoutine aToB, CnvRoutine bToA);

// 1 when a conversion from the source type to the target type exists in that mode, else 0.
int rcCnvCanConvert(int16_t sourceType, int16_t mode, int16_t targetType);
// The routine in the cell of the two types' classes; null when either type has no entry, the
// cell is empty, or no tables are in place.
CnvRoutine rcCnvLookup(int16_t sourceType, int16_t targetType);

// Converts one value: a dispatcher status above. A CHAR source with an explicit length may
// hold no NUL; any other character source must be NUL-terminated. DATE, TIME and TIMESTAMP
// values (either side) have the engine's 6-, 6- and 16-byte layouts. outLength may be null.
int16_t rcCnvDispatch(const void* source, int16_t sourceType, int32_t sourceLength, int16_t mode,
                      void* destination, int16_t destinationType, int32_t destinationLength,
                      int16_t precision, int16_t scale, int32_t* outLength);

// The exported converter: rcCnvDispatch (a character source asked for as SQL_C_BINARY in mode 2
// is copied as binary bytes) answered as a message id: 5100, 5102 truncated, 5116 out of range,
// 5117 error in assignment, 5169 invalid date or time, 5105 no conversion, 5136 memory.
extern "C" __attribute__((visibility("default"))) uint16_t rcCnvConvert(
    const void* source, int16_t sourceType, int32_t sourceLength, int16_t mode, void* destination,
    int16_t destinationType, int32_t destinationLength, int16_t precision, int16_t scale,
    int32_t* outLength);

// A value of an engine type as text for trace lines: converted to SQL_C_CHAR (at most 259
// bytes) into a buffer of the calling thread that its next call overwrites; "(null)" for no
// value and "?" for one that does not convert.
const char* rcValueToString(const void* value, int16_t type);
