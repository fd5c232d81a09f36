// odbc.ini reads through one mutex and one large buffer.
#include "platform/odbc_ini.h"

#include <odbcinst.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

int installerSource(const char* section, const char* key, char* out, int outSize) {
    return SQLGetPrivateProfileString(section, key, "", out, outSize, "odbc.ini");
}

std::mutex gIniMutex;
OdbcIniSource gSource = installerSource;

}  // namespace

OdbcIniSource rcOdbcIniSetSource(OdbcIniSource source) {
    std::lock_guard<std::mutex> guard(gIniMutex);
    OdbcIniSource previous = gSource;
    gSource = source ? source : installerSource;
    return previous;
}

int32_t rcOdbcIniRead(const char* section, const char* key, char* out, uint32_t outSize) {
    if (out && outSize) out[0] = '\0';
    if (!section || !section[0]) return 0;
    // Two spare bytes keep a listing terminated twice even when the source fills the buffer.
    std::vector<char> buffer(kOdbcIniBufferSize + 2, '\0');
    int n;
    {
        std::lock_guard<std::mutex> guard(gIniMutex);
        n = gSource(section, key, buffer.data(), static_cast<int>(kOdbcIniBufferSize));
    }
    if (n <= 0) return 0;
    // A text that filled the whole buffer may have been cut by the source: refuse it too.
    if (static_cast<uint32_t>(n) >= kOdbcIniBufferSize - 1) return -1;
    buffer[n] = '\0';
    if (!out || static_cast<uint32_t>(n) + 1 > outSize) return -1;
    std::memcpy(out, buffer.data(), static_cast<size_t>(n) + 1);
    return n;
}
