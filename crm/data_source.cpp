// odbc.ini reads of the CRM layer. libodbcinst caches what it reads per section and key, and a
// read with a short buffer leaves the cut text in that cache for every later reader; so every
// read here takes one buffer larger than any value, and the caller's limit is applied after.
// An empty section name would match any section and is never passed.
#include "crm/data_source.h"

#include <odbcinst.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int kReadBufferSize = 4096;
std::mutex gReadMutex;

}  // namespace

int CrmDsnRead(const char* dataSourceName, const char* key, char* out, size_t outSize) {
    if (out && outSize) out[0] = '\0';
    if (!dataSourceName || !dataSourceName[0] || !key || !key[0]) return 0;
    std::vector<char> buffer(kReadBufferSize + 1, '\0');
    int n;
    {
        std::lock_guard<std::mutex> guard(gReadMutex);
        n = SQLGetPrivateProfileString(dataSourceName, key, "", buffer.data(), kReadBufferSize,
                                       "odbc.ini");
    }
    if (n <= 0) return 0;
    // A text that filled the whole buffer may have been cut by the installer: refuse it too.
    if (n >= kReadBufferSize - 1) return -1;
    buffer[static_cast<size_t>(n)] = '\0';
    if (!out || static_cast<size_t>(n) + 1 > outSize) return -1;
    std::memcpy(out, buffer.data(), static_cast<size_t>(n) + 1);
    return n;
}
