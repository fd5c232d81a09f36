// The one Windows-1252 case table of the system. Names, keys and character sort keys fold
// case through it, never through the host locale, so results do not depend on the machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The tables, built at compile time, so that a fold is one load wherever it is inlined (a key
// compare or a sort folds every byte it looks at). ASCII letters, the accented Latin-1 letters
// (0xC0-0xDE / 0xE0-0xFE, except the multiplication and division signs) and the Windows-1252
// extras: Š/š (0x8A/0x9A), Œ/œ (0x8C/0x9C), Ž/ž (0x8E/0x9E), Ÿ/ÿ (0x9F/0xFF).
struct CpCaseTables {
    std::array<uint8_t, 256> upper{};
    std::array<uint8_t, 256> lower{};
    constexpr CpCaseTables() {
        for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<uint8_t>(i);
        for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
        for (int c = 0xC0; c <= 0xDE; ++c)
            if (c != 0xD7) pair(c, c + 32);
        pair(0x8A, 0x9A);
        pair(0x8C, 0x9C);
        pair(0x8E, 0x9E);
        pair(0x9F, 0xFF);
    }

private:
    constexpr void pair(int up, int low) {
        upper[low] = static_cast<uint8_t>(up);
        lower[up] = static_cast<uint8_t>(low);
    }
};
inline constexpr CpCaseTables kCpCase{};

inline uint8_t rcCpUpper(uint8_t c) { return kCpCase.upper[c]; }
inline uint8_t rcCpLower(uint8_t c) { return kCpCase.lower[c]; }

// Upper- or lower-cases a NUL-terminated string in place; returns it.
char* rcCpUpperString(char* s);
char* rcCpLowerString(char* s);

// Case-insensitive comparisons: -1, 0 or 1 (bytes compared as unsigned after folding).
int rcCpCompareNoCase(const char* a, const char* b);
// At most n bytes; stops at a NUL in either string.
int rcCpCompareNoCaseN(const char* a, const char* b, size_t n);
// Exactly n bytes each, NULs included (for fixed-length key fields).
int rcCpCompareNoCaseBytes(const void* a, const void* b, size_t n);
