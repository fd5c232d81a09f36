// The converter matrix, its registry, the dispatcher and the exported rcCnvConvert. The tables
// in use are published through one atomic pointer: rcCnvInit builds and registers them while
// the first connection opens, rcCnvTerm takes them away when the last one closes, and every
// conversion in between only reads them. Scratch buffers live on each call's own stack.
#include "values/converter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "common/byte_order.h"
#include "common/messages.h"
#include "odbc/type_helpers.h"
#include "values/type_rules.h"
#include "values/type_table.h"

namespace {

// The 37 default registry entries, in look-up order; an entry whose type repeats an earlier
// one is never reached, which is how SQL TINYINT (-6) stays signed while the engine's tinyint
// (-28) is unsigned.
constexpr CnvRegistryEntry kDefaultRegistry[] = {
    {1, 0, 0},    {12, 0, 0},   {-1, 0, 0},  {3, 1, 1},    {2, 1, 1},    {-7, 2, 2},   {-6, 3, 3},
    {5, 5, 5},    {4, 7, 7},    {7, 9, 9},   {6, 10, 10},  {8, 10, 10},  {-5, 1, 1},   {-2, 11, 11},
    {-3, 11, 11}, {-4, 11, 11}, {9, 12, 12}, {10, 13, 13}, {11, 14, 14}, {1, 0, 0},    {-7, 2, 2},
    {-6, 3, 3},   {-26, 3, 3},  {-28, 4, 4}, {5, 5, 5},    {-15, 5, 5},  {-17, 6, 6},  {4, 7, 7},
    {-16, 7, 7},  {-18, 8, 8},  {-18, 8, 8}, {7, 9, 9},    {8, 10, 10},  {-2, 11, 11}, {9, 12, 12},
    {10, 13, 13}, {11, 14, 14},
};
constexpr uint32_t kDefaultEntries = sizeof kDefaultRegistry / sizeof kDefaultRegistry[0];
static_assert(kDefaultEntries == 37);

// The static matrix, one letter per cell: T character, numeric-text and binary family; N bit,
// integer and floating-point family; D date and time family; '-' no conversion.
constexpr const char* kDefaultCells[kCnvStaticClasses] = {
    "TTTTTTTTTTTTDDD",  // character
    "TTTTTTTTTTTT---",  // numeric text
    "NNNNNNNNNNNN---",  // bit
    "NNNNNNNNNNNN---",  // signed tinyint
    "NNNNNNNNNNNN---",  // unsigned tinyint
    "NNNNNNNNNNNN---",  // short
    "NNNNNNNNNNNN---",  // unsigned short
    "NNNNNNNNNNNN---",  // long
    "NNNNNNNNNNNN---",  // unsigned long
    "NNNNNNNNNNNN---",  // real
    "NNNNNNNNNNNN---",  // double
    "TT-------NNT---",  // binary
    "D----------DD-D",  // date
    "D----------D-DD",  // time
    "D----------DDDD",  // timestamp
};

constexpr CnvRoutine routineOf(char letter) {
    switch (letter) {
        case 'T': return rcCnvTextFamily;
        case 'N': return rcCnvNumberFamily;
        case 'D': return rcCnvDateTimeFamily;
        default: return nullptr;
    }
}

struct StaticCells {
    CnvRoutine cells[kCnvStaticClasses * kCnvStaticClasses] = {};
    constexpr StaticCells() {
        for (uint32_t s = 0; s < kCnvStaticClasses; ++s)
            for (uint32_t t = 0; t < kCnvStaticClasses; ++t)
                cells[s * kCnvStaticClasses + t] = routineOf(kDefaultCells[s][t]);
    }
};
constexpr StaticCells kStaticCells;

// The tables in use: either the static ones (nothing owned) or heap copies with room for
// registered types.
struct ConverterMatrix {
    const CnvRegistryEntry* registry = kDefaultRegistry;
    uint32_t entryCount = kDefaultEntries;
    uint32_t capacity = kDefaultEntries;
    const CnvRoutine* cells = kStaticCells.cells;
    uint32_t stride = kCnvStaticClasses;
    uint32_t nextClass = kCnvStaticClasses;
    std::unique_ptr<CnvRegistryEntry[]> ownedRegistry;
    std::unique_ptr<CnvRoutine[]> ownedCells;
};

std::atomic<ConverterMatrix*> gMatrix{nullptr};

const CnvRegistryEntry* findEntry(const ConverterMatrix* m, int16_t type) {
    for (uint32_t i = 0; i < m->entryCount; ++i)
        if (m->registry[i].type == type) return &m->registry[i];
    return nullptr;
}

CnvRoutine cellOf(const ConverterMatrix* m, const CnvRegistryEntry* s, const CnvRegistryEntry* t) {
    if (!s || !t || s->cls >= m->stride || t->cls >= m->stride) return nullptr;
    return m->cells[s->cls * m->stride + t->cls];
}

bool isBinaryType(int16_t type) { return type == -2 || type == -3 || type == -4; }

// The C type a storage-form read delivers when it is asked for SQL_C_BINARY.
int16_t naturalCType(int16_t sourceType) {
    switch (sourceType) {
        case -7:
        case -6:
        case 4:
        case 5:
        case 7:
        case 9:
        case 10:
        case 11: return sourceType;
        case -5:
        case -1:
        case 1:
        case 2:
        case 3:
        case 12: return 1;
        case 6:
        case 8: return 8;
        case -2:
        case -3:
        case -4: return -2;
        default: return sourceType;
    }
}

// A packed field of one byte: a value that does not fit is kept out of range rather than
// wrapped into a valid one, so the routine's validity check still rejects it.
uint8_t packByte(uint16_t v) { return v > 255 ? 255 : static_cast<uint8_t>(v); }

void packValue(int16_t type, const uint8_t* in, uint8_t* out) {
    if (type == 9) {
        wrU16(out, rdU16(in));
        out[2] = packByte(rdU16(in + 2));
        out[3] = packByte(rdU16(in + 4));
    } else if (type == 10) {
        for (int i = 0; i < 3; ++i) out[i] = packByte(rdU16(in + 2 * i));
    } else {
        wrU16(out, rdU16(in));
        for (int i = 0; i < 5; ++i) out[2 + i] = packByte(rdU16(in + 2 + 2 * i));
        out[7] = 0;
        wrU32(out + 8, rdU32(in + 12));
    }
}

// Writes a packed result into the engine's layout; answers the layout's length.
int32_t unpackValue(int16_t type, const uint8_t* in, uint8_t* out) {
    if (type == 9) {
        wrU16(out, rdU16(in));
        wrU16(out + 2, in[2]);
        wrU16(out + 4, in[3]);
        return static_cast<int32_t>(kDateSize);
    }
    if (type == 10) {
        for (int i = 0; i < 3; ++i) wrU16(out + 2 * i, in[i]);
        return static_cast<int32_t>(kTimeSize);
    }
    wrU16(out, rdU16(in));
    for (int i = 0; i < 5; ++i) wrU16(out + 2 + 2 * i, in[2 + i]);
    wrU32(out + 12, rdU32(in + 8));
    return static_cast<int32_t>(kTimestampSize);
}

// Bytes a value of a fixed-size class occupies; 0 for the variable-size classes.
size_t fixedBytes(uint32_t cls, int16_t type) {
    switch (cls) {
        case kCnvClassBit:
        case kCnvClassSTiny:
        case kCnvClassUTiny: return 1;
        case kCnvClassShort:
        case kCnvClassUShort: return 2;
        case kCnvClassLong:
        case kCnvClassULong:
        case kCnvClassReal: return 4;
        case kCnvClassDouble: return 8;
        default: return type == kEngineNumeric ? kNumericSize : 0;
    }
}

// Bytes a source value occupies, for the overlap test.
size_t valueBytes(uint32_t cls, int16_t type, const void* source, int32_t length) {
    if (cls == kCnvClassChar || cls == kCnvClassNumText)
        return std::strlen(static_cast<const char*>(source)) + 1;
    if (size_t n = fixedBytes(cls, type)) return n;
    return length > 0 ? static_cast<size_t>(length) : 0;
}

bool overlaps(const void* a, size_t aLen, const void* b, size_t bLen) {
    auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    if (pa == pb) return true;
    return aLen && bLen && pa < pb + bLen && pb < pa + aLen;
}

int16_t statusOf(int16_t result) {
    switch (result) {
        case kCnvResultBadDateTime: return kCnvInvalidDateTime;
        case kCnvResultBadChar: return kCnvInvalidChar;
        case kCnvResultRange: return kCnvOutOfRange;
        case kCnvResultLoss: return kCnvTruncated;
        case kCnvResultNoMemory: return kCnvNoMemory;
        case kCnvResultNotBuilt: return kCnvNoConversion;
        default: return kCnvOk;
    }
}

uint16_t messageOf(int16_t status) { return static_cast<uint16_t>(rcCnvStatusMessage(status)); }

// Routines of the exact numeric type, registered against each type they convert with.
constexpr int16_t kExactPartners[] = {1, -7, -6, -26, -28, 5, -15, -17, 4, -16, -18, 7, 8};

}  // namespace

int16_t rcCnvMatrixInit(uint32_t extraTypes) {
    std::unique_ptr<ConverterMatrix> m(new (std::nothrow) ConverterMatrix);
    if (!m) return kCnvNoMemory;
    if (extraTypes > 0) {
        if (extraTypes > 0x10000) return kCnvNoMemory;
        uint32_t stride = kCnvStaticClasses + extraTypes;
        m->ownedCells.reset(new (std::nothrow) CnvRoutine[size_t{stride} * stride]());
        m->ownedRegistry.reset(new (std::nothrow) CnvRegistryEntry[kDefaultEntries + extraTypes]());
        if (!m->ownedCells || !m->ownedRegistry) return kCnvNoMemory;
        for (uint32_t s = 0; s < kCnvStaticClasses; ++s)
            std::copy_n(kStaticCells.cells + s * kCnvStaticClasses, kCnvStaticClasses,
                        m->ownedCells.get() + size_t{s} * stride);
        std::copy_n(kDefaultRegistry, kDefaultEntries, m->ownedRegistry.get());
        m->cells = m->ownedCells.get();
        m->registry = m->ownedRegistry.get();
        m->stride = stride;
        m->capacity = kDefaultEntries + extraTypes;
    }
    delete gMatrix.exchange(m.release(), std::memory_order_acq_rel);
    return 0;
}

int16_t rcCnvRegister(int16_t typeA, int16_t typeB, CnvRoutine aToB, CnvRoutine bToA) {
    ConverterMatrix* m = gMatrix.load(std::memory_order_acquire);
    if (!m || !m->ownedCells) return -1;
    const CnvRegistryEntry* a = findEntry(m, typeA);
    const CnvRegistryEntry* b = findEntry(m, typeB);
    uint32_t needed = (a ? 0 : 1) + (b || typeA == typeB ? 0 : 1);
    if (m->entryCount + needed > m->capacity || m->nextClass + needed > m->stride) return -1;
    auto add = [m](int16_t type) {
        m->ownedRegistry[m->entryCount] = {type, type, m->nextClass++};
        return &m->ownedRegistry[m->entryCount++];
    };
    if (!a) a = add(typeA);
    if (!b) b = typeA == typeB ? a : add(typeB);
    m->ownedCells[size_t{a->cls} * m->stride + b->cls] = aToB;
    m->ownedCells[size_t{b->cls} * m->stride + a->cls] = bToA;
    return 0;
}

int16_t rcCnvInit() {
    if (rcCnvMatrixInit(1) != 0) return -1;
    bool ok = true;
    for (int16_t partner : kExactPartners)
        ok = ok && rcCnvRegister(kEngineNumeric, partner, rcCnvExactFamily, rcCnvExactFamily) == 0;
    ok = ok &&
         rcCnvRegister(kEngineNumeric, kEngineNumeric, rcCnvExactFamily, rcCnvExactFamily) == 0;
    if (!ok) rcCnvTerm();
    return ok ? 0 : -1;
}

void rcCnvTerm() { delete gMatrix.exchange(nullptr, std::memory_order_acq_rel); }

CnvRoutine rcCnvLookup(int16_t sourceType, int16_t targetType) {
    const ConverterMatrix* m = gMatrix.load(std::memory_order_acquire);
    if (!m) return nullptr;
    return cellOf(m, findEntry(m, sourceType), findEntry(m, targetType));
}

int rcCnvCanConvert(int16_t sourceType, int16_t mode, int16_t targetType) {
    if (isBinaryType(targetType) && mode == kCnvModeParameter && sourceType != -2 &&
        sourceType != 1)
        return 0;
    return rcCnvLookup(sourceType, targetType) ? 1 : 0;
}

int16_t rcCnvDispatch(const void* source, int16_t sourceType, int32_t sourceLength, int16_t mode,
                      void* destination, int16_t destinationType, int32_t destinationLength,
                      int16_t precision, int16_t scale, int32_t* outLength) {
    if (mode == kCnvModeStorage && destinationType == -2)
        destinationType = naturalCType(sourceType);
    if (isBinaryType(destinationType) && mode == kCnvModeParameter && sourceType != -2 &&
        sourceType != 1)
        return kCnvNoConversion;
    const ConverterMatrix* m = gMatrix.load(std::memory_order_acquire);
    if (!m) return kCnvNoConversion;
    const CnvRegistryEntry* from = findEntry(m, sourceType);
    const CnvRegistryEntry* to = findEntry(m, destinationType);
    CnvRoutine routine = cellOf(m, from, to);
    if (!routine) return kCnvNoConversion;
    if (!source || !destination) return kCnvInvalidChar;
    int32_t localLength = 0;
    int32_t* length = outLength ? outLength : &localLength;
    if (routine == rcCnvTextFamily && from->code == kCnvClassChar && to->code == kCnvClassChar) {
        // Text to text, the most frequent conversion: copied from the source itself, the text
        // ending at its length or at a NUL before it, as through the buffer below.
        size_t n = 0;
        if (sourceType == 1 && sourceLength != SQL_NTS) {
            if (sourceLength < 0) return kCnvInvalidChar;
            n = static_cast<size_t>(sourceLength);
            if (const void* nul = std::memchr(source, '\0', n))
                n = static_cast<size_t>(static_cast<const char*>(nul) -
                                        static_cast<const char*>(source));
        } else {
            n = std::strlen(static_cast<const char*>(source));
        }
        return statusOf(rcCnvCopyText(static_cast<const char*>(source), n,
                                      static_cast<char*>(destination), destinationLength, length));
    }

    // The source as the routine sees it: a CHAR with an explicit length is copied into a
    // terminated buffer (on this stack up to 259 characters), a date or time is packed, and
    // a value that shares memory with the destination is copied first. The stack buffer is
    // not cleared: the copy is terminated where it ends.
    std::array<char, 260> text;
    std::vector<char> longText;
    alignas(8) std::array<uint8_t, 16> packedSource{};
    std::vector<uint8_t> sourceCopy;
    const void* in = source;
    if (sourceType == 1 && sourceLength != SQL_NTS) {
        if (sourceLength < 0) return kCnvInvalidChar;
        auto n = static_cast<size_t>(sourceLength);
        const void* nul = std::memchr(source, '\0', n);
        if (nul)
            n = static_cast<size_t>(static_cast<const char*>(nul) -
                                    static_cast<const char*>(source));
        char* buffer = text.data();
        if (n >= text.size()) {
            try {
                longText.assign(n + 1, '\0');
            } catch (const std::bad_alloc&) {
                return kCnvNoMemory;
            }
            buffer = longText.data();
        }
        std::memcpy(buffer, source, n);
        buffer[n] = '\0';
        in = buffer;
    } else if (sourceType == 9 || sourceType == 10 || sourceType == 11) {
        packValue(sourceType, static_cast<const uint8_t*>(source), packedSource.data());
        in = packedSource.data();
    }

    bool packedOut = destinationType == 9 || destinationType == 10 || destinationType == 11;
    alignas(8) std::array<uint8_t, 16> packedDestination{};
    void* out = packedOut ? packedDestination.data() : destination;
    int32_t outRoom =
        packedOut ? static_cast<int32_t>(packedDestination.size()) : destinationLength;
    if (in == source && !packedOut) {
        size_t inBytes = valueBytes(from->cls, sourceType, source, sourceLength);
        size_t outBytes = destinationLength > 0 ? static_cast<size_t>(destinationLength) : 0;
        outBytes = std::max<size_t>(outBytes, fixedBytes(to->cls, destinationType));
        if (overlaps(source, inBytes, destination, outBytes)) {
            try {
                sourceCopy.assign(static_cast<const uint8_t*>(source),
                                  static_cast<const uint8_t*>(source) + inBytes);
            } catch (const std::bad_alloc&) {
                return kCnvNoMemory;
            }
            in = sourceCopy.data();
        }
    }

    int16_t status = statusOf(
        routine(in, from->code, sourceLength, out, to->code, outRoom, precision, scale, length));
    if (packedOut && (status == kCnvOk || status == kCnvTruncated))
        *length = unpackValue(destinationType, packedDestination.data(),
                              static_cast<uint8_t*>(destination));
    return status;
}

uint16_t rcCnvConvert(const void* source, int16_t sourceType, int32_t sourceLength, int16_t mode,
                      void* destination, int16_t destinationType, int32_t destinationLength,
                      int16_t precision, int16_t scale, int32_t* outLength) {
    if (mode == kCnvModeExpression && (sourceType == 1 || sourceType == 12) &&
        destinationType == -2) {
        // The text's own bytes are copied; a terminated text has no length of its own.
        sourceType = -4;
        if (sourceLength < 0 && source)
            sourceLength = static_cast<int32_t>(std::strlen(static_cast<const char*>(source)));
    }
    return messageOf(rcCnvDispatch(source, sourceType, sourceLength, mode, destination,
                                   destinationType, destinationLength, precision, scale,
                                   outLength));
}

const char* rcValueToString(const void* value, int16_t type) {
    constexpr int32_t kValueTextMax = 259;
    thread_local char text[kValueTextMax];
    if (!value) return "(null)";
    const bool character = type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR;
    const int32_t length =
        character ? SQL_NTS : static_cast<int32_t>(rcTypeStorageSize(value, type));
    int32_t written = 0;
    const uint16_t msg = rcCnvConvert(value, type, length, kCnvModeExpression, text, SQL_C_CHAR,
                                      kValueTextMax, 0, 0, &written);
    if (msg != kMsgOk && msg != kMsgDataTruncated) return "?";
    text[kValueTextMax - 1] = 0;
    return text;
}
