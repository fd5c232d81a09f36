// LIKE pattern matching with backtracking over "%" only, so a pattern never takes more than
// value length x pattern length steps.
#include "executor/like_match.h"

int rcLikeMatch(const char* value, const char* pattern) {
    const char* v = value;
    const char* p = pattern;
    const char* starP = nullptr;  // pattern just after the last "%"
    const char* starV = nullptr;  // value position that "%" is trying to cover up to
    while (*v) {
        if (*p == '%') {
            while (*p == '%') ++p;
            if (!*p) return 1;
            starP = p;
            starV = v;
            continue;
        }
        bool escaped = *p == '\\' && p[1];
        char want = escaped ? p[1] : *p;
        if (*p && ((!escaped && *p == '_') || want == *v)) {
            v++;
            p += escaped ? 2 : 1;
            continue;
        }
        if (!starP) return 0;
        p = starP;
        v = ++starV;
    }
    while (*p == '%') ++p;
    return *p == '\0';
}
