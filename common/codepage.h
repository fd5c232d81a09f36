// The one Windows-1252 case table of the system. Names, keys and character sort keys fold
// case through it, never through the host locale, so results do not depend on the machine.
#pragma once

#include <cstddef>
#include <cstdint>

uint8_t rcCpUpper(uint8_t c);
uint8_t rcCpLower(uint8_t c);

// Upper- or lower-cases a NUL-terminated string in place; returns it.
char* rcCpUpperString(char* s);
char* rcCpLowerString(char* s);

// Case-insensitive comparisons: -1, 0 or 1 (bytes compared as unsigned after folding).
int rcCpCompareNoCase(const char* a, const char* b);
// At most n bytes; stops at a NUL in either string.
int rcCpCompareNoCaseN(const char* a, const char* b, size_t n);
// Exactly n bytes each, NULs included (for fixed-length key fields).
int rcCpCompareNoCaseBytes(const void* a, const void* b, size_t n);
