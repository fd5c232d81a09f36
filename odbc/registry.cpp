// Registry reads mapped onto the ODBC installer library's odbc.ini.
#include "odbc/registry.h"

#include <odbcinst.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/codepage.h"

namespace {
char gOdbcIniPath[256] = "";

// True when the last piece of the backslash-separated path is "odbc.ini".
bool namesOdbcIni(const char* path) {
    const char* last = std::strrchr(path, '\\');
    last = last ? last + 1 : path;
    return rcCpCompareNoCase(last, "odbc.ini") == 0;
}
}  // namespace

const char* rcGetOdbcIniPath() { return gOdbcIniPath; }

void rcSetOdbcIniPath(const char* path) {
    std::snprintf(gOdbcIniPath, sizeof gOdbcIniPath, "%s", path ? path : "");
}

int32_t rcRegGetValue(const char* path, const char* subkey, const char* valueName,
                      const char* defaultValue, char* out, uint32_t outSize) {
    int32_t result = 0;
    if (path && out && outSize > 1 && subkey && subkey[0] && namesOdbcIni(path)) {
        out[0] = '\0';
        int n = SQLGetPrivateProfileString(subkey, valueName, "", out, static_cast<int>(outSize),
                                           "odbc.ini");
        if (n > 0) {
            if (valueName) {
                result = n + 1;
            } else {
                // The installer lists names NUL-separated; make sure of the final second NUL.
                if (static_cast<uint32_t>(n) + 1 < outSize) out[n + 1] = '\0';
                result = n + 1;
            }
        }
    }
    if (result == 0 && defaultValue && out && outSize) {
        std::snprintf(out, outSize, "%s", defaultValue);
    }
    return result;
}
