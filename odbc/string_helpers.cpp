// String argument copies and string routines.
#include "odbc/string_helpers.h"

#include <sqlext.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "common/codepage.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/statement.h"
#include "executor/like_match.h"
#include "odbc/diagnostics.h"
#include "odbc/get_info.h"

// Turns ODBC string arguments, given by pointer and length, into terminated text, and writes
// results back into buffers of limited size. Input passes the length check first; rcCopyArgString
// then either borrows the caller's pointer or allocates a copy, and marks the pair so that
// rcFreeArgPairs releases only the copies. The remaining routines compare, search and trim
// strings, and several of them edit the caller's buffer in place. No state is kept between calls.
bool rcArgLengthBad(const void* argument, int32_t length) {
    return argument && length < 0 && length != SQL_NTS && length != SQL_NULL_DATA;
}

uint32_t rcCopyArgString(ArgPair* out, const char* argument, int32_t length, int32_t maximum,
                         char escape) {
    out->text = nullptr;
    out->owned = 0;
    if (rcArgLengthBad(argument, length)) return kMsgInvalidStringLength;
    if (!argument || length == SQL_NULL_DATA) return kMsgOk;
    if (length == SQL_NTS && maximum == -1) {
        out->text = argument;
        return kMsgOk;
    }
    // From here a negative length can only be SQL_NTS, so the cast cannot turn a bad length into a
    // huge one.
    uint32_t bytes = length == SQL_NTS ? static_cast<uint32_t>(std::strlen(argument))
                                       : static_cast<uint32_t>(length);
    uint32_t count = 0;
    // Counts characters as the limit sees them: an escape before itself, "_" or "%" counts
    // together with that character as one. With escape "\", the 4 bytes of a\_b count as 3. The
    // text handed out keeps its escapes.
    for (uint32_t i = 0; i < bytes; ++i, ++count) {
        if (escape && argument[i] == escape && i + 1 < bytes &&
            (argument[i + 1] == escape || argument[i + 1] == '_' || argument[i + 1] == '%'))
            ++i;
    }
    if (maximum == 0) return kMsgDriverNotCapable;
    if (maximum != -1 && static_cast<uint32_t>(maximum) < count) return kMsgInvalidStringLength;
    // A terminated argument is borrowed, so it must outlive the pair. Counted text may lack a
    // terminator and is copied to gain one.
    if (length == SQL_NTS) {
        out->text = argument;
        return kMsgOk;
    }
    auto* copy = static_cast<char*>(rcAlloc(bytes + 1));
    if (!copy) return kMsgMemoryError;
    std::memcpy(copy, argument, bytes);
    copy[bytes] = '\0';
    out->text = copy;
    out->owned = 1;
    return kMsgOk;
}

uint32_t rcCopySqlText(ArgPair* out, const SQLCHAR* text, SQLINTEGER length, char escape) {
    *out = ArgPair{};
    // Must run before the copy, since later readers would stop at the embedded NUL.
    if (text && length > 0 && std::memchr(text, '\0', static_cast<size_t>(length)))
        return kMsgInvalidStringLength;
    return rcCopyArgString(out, reinterpret_cast<const char*>(text), static_cast<int32_t>(length),
                           -1, escape);
}

std::string rcTraceShownText(const SQLCHAR* text, SQLINTEGER length) {
    if (!text) return "NULL";
    const char* p = reinterpret_cast<const char*>(text);
    size_t n = 0;
    if (length >= 0)
        n = static_cast<size_t>(length);
    else if (length == SQL_NTS)
        n = std::strlen(p);
    // A negative length other than SQL_NTS leaves n at 0 and shows an empty text.
    return std::string(p, n < 600 ? n : 600);
}

void rcFreeArgPairs(ArgPair* pairs, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (pairs[i].owned) rcFree(const_cast<char*>(pairs[i].text));
        // Clearing the pair makes a second call on it harmless.
        pairs[i] = ArgPair{};
    }
}

int rcCopyOutString(char* destination, const char* source, uint32_t size, uint32_t* length) {
    size_t len = source ? std::strlen(source) : 0;
    // Strictly greater leaves room for the terminator: "abc" fits in size 4, while size 3 yields
    // "ab", length 2 and result 1.
    if (size > len) {
        if (destination) std::memcpy(destination, source ? source : "", len + 1);
        if (length) *length = static_cast<uint32_t>(len);
        return 0;
    }
    if (destination && size != 0) {
        std::memcpy(destination, source, size - 1);
        destination[size - 1] = '\0';
        if (length) *length = size - 1;
    } else if (length) {
        *length = static_cast<uint32_t>(len);
    }
    return 1;
}

int rcCopyValue(Statement*, const char* source, char* destination, uint32_t n) {
    std::strncpy(destination, source, n);
    return 0;
}

int rcStmtGrowBuffer(Statement* stmt, char** block, uint16_t* capacity, uint32_t needed) {
    if (*block && *capacity >= needed) return 0;
    uint32_t size = needed + 1;
    // The capacity is held in 16 bits, so needed 65535, which makes size 65536, is refused before
    // any allocation.
    if (size > 65535 || rcRealloc(reinterpret_cast<void**>(block), size) != 0) {
        if (stmt) rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    *capacity = static_cast<uint16_t>(size);
    return 0;
}

int rcStrCompare(const char* a, const char* b, int caseFlag) {
    int r = caseFlag ? std::strcmp(a, b) : rcCpCompareNoCase(a, b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int rcLikeNoCase(char* value, char* pattern, uint32_t flags) {
    if (flags & 0x1) return rcLikeMatch(value, pattern);
    // This flag lets the caller's own buffers be uppercased; without it copies are folded and both
    // arguments stay unchanged.
    if (flags & 0x80) {
        rcCpUpperString(value);
        rcCpUpperString(pattern);
        return rcLikeMatch(value, pattern);
    }
    std::string v(value), p(pattern);
    rcCpUpperString(v.data());
    rcCpUpperString(p.data());
    return rcLikeMatch(v.c_str(), p.c_str());
}

// Finds the word as a plain substring, so FOR also matches inside BEFORE. An unclosed quote hides
// the rest of the text.
const char* rcFindWordUnquoted(const char* text, const char* word) {
    if (!text || !word) return nullptr;
    size_t n = std::strlen(word);
    bool quoted = false;
    for (const char* p = text; *p; ++p) {
        if (*p == '\'') {
            // A doubled quote inside a literal stands for one quote and does not end it.
            if (quoted && p[1] == '\'') {
                ++p;
                continue;
            }
            quoted = !quoted;
            continue;
        }
        if (!quoted && rcCpCompareNoCaseN(p, word, n) == 0) return p;
    }
    return nullptr;
}

// Leading characters are skipped by advancing the pointer, so the result may point inside the
// buffer and must not be freed in its place.
char* rcTrimChars(char* string, const char* set) {
    if (!string || !set) return nullptr;
    while (*string && std::strchr(set, *string)) ++string;
    size_t len = std::strlen(string);
    while (len > 1 && std::strchr(set, string[len - 1])) string[--len] = '\0';
    return string;
}

// The first character is never removed: three spaces become one.
char* rcTrimRight(char* string) {
    size_t len = std::strlen(string);
    while (len > 1 && string[len - 1] == ' ') string[--len] = '\0';
    return string;
}

char* rcStripQuotes(char* string, char quote) {
    if (!string || string[0] != quote) return string;
    size_t len = std::strlen(string);
    // Moving len bytes takes the terminator along. A lone quote becomes empty, which the length
    // test below allows for.
    std::memmove(string, string + 1, len);
    len--;
    if (len > 0 && string[len - 1] == quote) string[len - 1] = '\0';
    return string;
}

int rcPatternHasWildcardsEsc(const char* pattern, char escape) {
    if (!pattern) return 0;
    for (const char* p = pattern; *p; ++p) {
        if (escape && *p == escape) {
            // A trailing escape must not step over the terminator, or the loop would run past the
            // end.
            if (p[1]) ++p;
            continue;
        }
        if (*p == '%' || *p == '_') return 1;
    }
    return 0;
}

int rcPatternHasWildcards(Connection* con, const char* pattern) {
    char escape[2] = "";
    SQLSMALLINT length = 0;
    // Any other result, even success with info, means no escape, so every "%" or "_" then counts
    // as a wildcard.
    if (rcApiGetInfo(con, SQL_SEARCH_PATTERN_ESCAPE, escape, sizeof escape, &length) != SQL_SUCCESS)
        escape[0] = '\0';
    return rcPatternHasWildcardsEsc(pattern, escape[0]);
}

int rcPathExists(Connection*, const char* path) {
    // A data path must be absolute, as a drive path had to be.
    if (!path || path[0] != '/') return 0;
    struct stat st;
    return ::stat(path, &st) == 0 ? 1 : 0;
}

// A zero value takes the other's value unless its own flag is set: 0 and 5 become 5 and 5, but
// stay as they are when flag1 is set.
void rcFillZeroPair(int flag1, int flag2, uint32_t* a, uint32_t* b) {
    if ((flag1 && flag2) || *a == *b) return;
    if (*a == 0 && !flag1)
        *a = *b;
    else if (*b == 0 && !flag2)
        *b = *a;
}
