// Little-endian reads and writes of stored formats: record files, dictionary records,
// journal records and view files are read and written field by field through these.
#pragma once

#include <cstdint>
#include <cstring>

// Converts numbers to and from bytes in memory by shifting one byte at a time, so neither the
// host's byte order nor the pointer's alignment matters. Signed and floating-point forms go
// through the unsigned form of the same width. No length is checked: the caller must provide as
// many bytes as the type is wide.
inline uint16_t rdU16(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
// Each byte is widened before its shift, as a promoted int would overflow into the sign bit at 24.
// Bytes 78 56 34 12 give 0x12345678.
inline uint32_t rdU32(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline uint64_t rdU64(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint64_t>(rdU32(b)) | (static_cast<uint64_t>(rdU32(b + 4)) << 32);
}
inline int16_t rdI16(const void* p) { return static_cast<int16_t>(rdU16(p)); }
inline int32_t rdI32(const void* p) { return static_cast<int32_t>(rdU32(p)); }
inline int64_t rdI64(const void* p) { return static_cast<int64_t>(rdU64(p)); }
// Copies the bit pattern; a cast would convert the integer's value instead.
inline double rdF64(const void* p) {
    uint64_t bits = rdU64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline float rdF32(const void* p) {
    uint32_t bits = rdU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline void wrU16(void* p, uint16_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}
// The cast keeps the low 8 bits of each shift: 0x12345678 is stored as 78 56 34 12.
inline void wrU32(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void wrU64(void* p, uint64_t v) {
    auto* b = static_cast<uint8_t*>(p);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void wrI16(void* p, int16_t v) { wrU16(p, static_cast<uint16_t>(v)); }
inline void wrI32(void* p, int32_t v) { wrU32(p, static_cast<uint32_t>(v)); }
inline void wrI64(void* p, int64_t v) { wrU64(p, static_cast<uint64_t>(v)); }
inline void wrF64(void* p, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    wrU64(p, bits);
}
inline void wrF32(void* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    wrU32(p, bits);
}
