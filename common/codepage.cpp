// Windows-1252 upper and lower case over the tables of the header.
#include "common/codepage.h"

namespace {

// Folds and compares byte strings through the shared case tables; comparisons fold both sides to
// upper case and reduce the first difference to its sign here.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

char* rcCpUpperString(char* s) {
    // A null s skips the loop and is returned as null.
    for (char* p = s; p && *p; ++p) *p = static_cast<char>(rcCpUpper(static_cast<uint8_t>(*p)));
    return s;
}

char* rcCpLowerString(char* s) {
    for (char* p = s; p && *p; ++p) *p = static_cast<char>(rcCpLower(static_cast<uint8_t>(*p)));
    return s;
}

int rcCpCompareNoCaseN(const char* a, const char* b, size_t n) {
    const auto& up = kCpCase.upper;
    for (size_t i = 0; i < n; ++i) {
        int ca = up[static_cast<uint8_t>(a[i])];
        int cb = up[static_cast<uint8_t>(b[i])];
        if (ca != cb) return sign(ca - cb);
        // The folded bytes are equal here, so one zero test covers the end of both strings.
        if (ca == 0) return 0;
    }
    return 0;
}

int rcCpCompareNoCase(const char* a, const char* b) {
    // The largest size_t serves as the limit, leaving a difference or a NUL to end the loop.
    return rcCpCompareNoCaseN(a, b, static_cast<size_t>(-1));
}

int rcCpCompareNoCaseBytes(const void* a, const void* b, size_t n) {
    const auto& up = kCpCase.upper;
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i) {
        // Both operands promote to int, so 'a' against 'B' gives 65 - 66 = -1 without wrapping.
        int d = up[pa[i]] - up[pb[i]];
        if (d) return sign(d);
    }
    return 0;
}
