// Windows-1252 upper and lower case. ASCII letters, the accented Latin-1 letters
// (0xC0-0xDE / 0xE0-0xFE, except the multiplication and division signs) and the
// Windows-1252 extras: Š/š (0x8A/0x9A), Œ/œ (0x8C/0x9C), Ž/ž (0x8E/0x9E), Ÿ/ÿ (0x9F/0xFF).
#include "common/codepage.h"

#include <array>

namespace {

struct CaseTables {
    std::array<uint8_t, 256> upper{};
    std::array<uint8_t, 256> lower{};
    CaseTables() {
        for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<uint8_t>(i);
        auto pair = [this](int up, int low) {
            upper[low] = static_cast<uint8_t>(up);
            lower[up] = static_cast<uint8_t>(low);
        };
        for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
        for (int c = 0xC0; c <= 0xDE; ++c)
            if (c != 0xD7) pair(c, c + 32);
        pair(0x8A, 0x9A);
        pair(0x8C, 0x9C);
        pair(0x8E, 0x9E);
        pair(0x9F, 0xFF);
    }
};

const CaseTables& tables() {
    static const CaseTables t;
    return t;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

uint8_t rcCpUpper(uint8_t c) { return tables().upper[c]; }
uint8_t rcCpLower(uint8_t c) { return tables().lower[c]; }

char* rcCpUpperString(char* s) {
    for (char* p = s; p && *p; ++p) *p = static_cast<char>(rcCpUpper(static_cast<uint8_t>(*p)));
    return s;
}

char* rcCpLowerString(char* s) {
    for (char* p = s; p && *p; ++p) *p = static_cast<char>(rcCpLower(static_cast<uint8_t>(*p)));
    return s;
}

int rcCpCompareNoCaseN(const char* a, const char* b, size_t n) {
    const auto& up = tables().upper;
    for (size_t i = 0; i < n; ++i) {
        int ca = up[static_cast<uint8_t>(a[i])];
        int cb = up[static_cast<uint8_t>(b[i])];
        if (ca != cb) return sign(ca - cb);
        if (ca == 0) return 0;
    }
    return 0;
}

int rcCpCompareNoCase(const char* a, const char* b) {
    return rcCpCompareNoCaseN(a, b, static_cast<size_t>(-1));
}

int rcCpCompareNoCaseBytes(const void* a, const void* b, size_t n) {
    const auto& up = tables().upper;
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i) {
        int d = up[pa[i]] - up[pb[i]];
        if (d) return sign(d);
    }
    return 0;
}
