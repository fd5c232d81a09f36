// Registry reads and profile lookups over odbc.ini. Every read goes through rcOdbcIniRead
// (platform/odbc_ini.h).
#include "odbc/registry.h"

#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/codepage.h"
#include "odbc/connection.h"

namespace {

constexpr size_t kPathMax = 255;
constexpr size_t kRegPathMax = 2047;

// Guards gOdbcIniPath, which one thread may replace while another copies it.
std::mutex gPathMutex;
char gOdbcIniPath[kPathMax + 1] = "";

enum class RegRoot { kCurrentUser, kUsers, kLocalMachine, kClassesRoot };

// Splits text at backslashes into its non-empty pieces.
void splitPieces(std::string_view text, std::vector<std::string_view>& pieces) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\\', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        // Once the last piece is taken, start becomes text.size() + 1 and ends the loop. Doubled,
        // leading and trailing backslashes give end == start and add nothing.
        start = end + 1;
    }
}

bool pieceIs(std::string_view piece, const char* name) {
    // The lengths are compared first because a piece is not terminated and a mere prefix must not
    // match.
    return piece.size() == std::strlen(name) &&
           rcCpCompareNoCaseN(piece.data(), name, piece.size()) == 0;
}

// Value names of a section, copied whole name by name; a list that does not fit ends after
// its last whole name with a second terminator and gives outSize - 2.
int32_t rcRegListValues(const char* section, char* out, uint32_t outSize) {
    if (outSize < 2) return 0;
    std::memset(out, 0, outSize);
    // The two extra zero bytes keep the last name terminated even when the read fills all
    // kOdbcIniBufferSize bytes.
    std::vector<char> names(kOdbcIniBufferSize + 2, '\0');
    int32_t n = rcOdbcIniRead(section, nullptr, names.data(), kOdbcIniBufferSize);
    if (n <= 0) return 0;
    uint32_t used = 0;
    const char* p = names.data();
    const char* end = names.data() + n;
    while (p < end && *p) {
        uint32_t len = static_cast<uint32_t>(std::strlen(p));
        // The name, its terminator and the list's final terminator must fit.
        if (used + len + 2 > outSize) {
            out[used] = '\0';
            return static_cast<int32_t>(outSize - 2);
        }
        std::memcpy(out + used, p, len + 1);
        used += len + 1;
        p += len + 1;
    }
    if (used == 0) return 0;
    out[used] = '\0';
    return static_cast<int32_t>(used + 1);
}

// The walk behind rcRegGetValue: the pieces of path and subkey name the key; a key of the form
// <root>\...\odbc.ini\<section> is that section of odbc.ini, whichever of the two roots that
// hold odbc.ini it starts from.
int32_t rcRegReadPath(RegRoot root, const std::vector<std::string_view>& pieces,
                      const char* valueName, char* out, uint32_t outSize) {
    if (root != RegRoot::kCurrentUser && root != RegRoot::kLocalMachine) return 0;
    // Only the next-to-last piece is tested, so whatever lies between the root and odbc.ini is
    // ignored, while a key below a section gives 0.
    if (pieces.size() < 2 || !pieceIs(pieces[pieces.size() - 2], "odbc.ini")) return 0;
    std::string_view last = pieces.back();
    // A piece lies wholly within path or subkey, each held to kRegPathMax by rcRegGetValue, so the
    // copy and its terminator fit.
    char section[kRegPathMax + 1];
    std::memcpy(section, last.data(), last.size());
    section[last.size()] = '\0';
    if (!valueName) return rcRegListValues(section, out, outSize);
    int32_t n = rcOdbcIniRead(section, valueName, out, outSize);
    // The read's count leaves out the terminator, so a value of 3 characters gives 4. Empty and
    // failed reads both become 0, which makes the caller use its default.
    return n > 0 ? n + 1 : 0;
}

}  // namespace

const char* rcGetOdbcIniPath() {
    // A copy per thread stays readable after the lock is released, even if another thread then
    // sets a new path.
    thread_local char copy[kPathMax + 1];
    std::lock_guard<std::mutex> guard(gPathMutex);
    std::memcpy(copy, gOdbcIniPath, sizeof copy);
    return copy;
}

int rcSetOdbcIniPath(const char* path) {
    if (!path) path = "";
    size_t n = std::strlen(path);
    if (n > kPathMax) return -1;
    std::lock_guard<std::mutex> guard(gPathMutex);
    std::memcpy(gOdbcIniPath, path, n + 1);
    return 0;
}

int32_t rcRegGetValue(const char* path, const char* subkey, const char* valueName,
                      const char* defaultValue, char* out, uint32_t outSize) {
    // A null path returns before out is touched, so not even the default is copied.
    if (!path) return 0;
    int32_t result = 0;
    if (out && outSize) out[0] = '\0';
    if (out && outSize && std::strlen(path) <= kRegPathMax &&
        (!subkey || std::strlen(subkey) <= kRegPathMax)) {
        std::vector<std::string_view> pieces;
        splitPieces(path, pieces);
        if (!pieces.empty()) {
            RegRoot root = RegRoot::kCurrentUser;
            // Number of leading pieces to drop: 1 for a named root, 0 when the path starts
            // directly with a key and the current-user root is assumed.
            size_t first = 1;
            if (pieceIs(pieces[0], "HKEY_CURRENT_USER"))
                root = RegRoot::kCurrentUser;
            else if (pieceIs(pieces[0], "HKEY_USERS"))
                root = RegRoot::kUsers;
            else if (pieceIs(pieces[0], "HKEY_LOCAL_MACHINE"))
                root = RegRoot::kLocalMachine;
            else if (pieceIs(pieces[0], "HKEY_CLASSES_ROOT"))
                root = RegRoot::kClassesRoot;
            else
                first = 0;
            pieces.erase(pieces.begin(), pieces.begin() + static_cast<long>(first));
            // The root is removed first, so the key pieces line up for rcRegReadPath:
            // HKEY_CURRENT_USER\Software\ODBC\odbc.ini with subkey Sales becomes Software, ODBC,
            // odbc.ini, Sales.
            if (subkey) splitPieces(subkey, pieces);
            result = rcRegReadPath(root, pieces, valueName, out, outSize);
        }
    }
    // The result stays 0 when the default is used, so a caller can tell it from a stored value.
    // With outSize 4, the default "hello" is copied as "hel".
    if (result == 0 && defaultValue && out && outSize) {
        size_t n = std::strlen(defaultValue);
        if (n > outSize - 1) n = outSize - 1;
        std::memcpy(out, defaultValue, n);
        out[n] = '\0';
    }
    return result;
}

int rcConGetProfileValue(Connection* con, const char* key, char* out, uint32_t outSize) {
    if (out && outSize) out[0] = '\0';
    if (!con || !key || !out || outSize == 0) return 0;
    int32_t n = rcOdbcIniRead(rcConGetDsn(con), key, out, outSize);
    if (n > 0) return 1;
    if (n < 0) return -1;
    const ConnAttr* attr = rcConnAttrFind(con, key, std::strlen(key));
    // An attribute that exists but was not given counts as not found; one given as empty text is
    // found and returns 1.
    if (!attr || !attr->given) return 0;
    size_t len = std::strlen(attr->value);
    // Refused whole rather than cut: 8 characters need an outSize of at least 9.
    if (len + 1 > outSize) return -1;
    std::memcpy(out, attr->value, len + 1);
    return 1;
}
