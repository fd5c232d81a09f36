// Reader of the product's settings files. A small INI parser: "[section]" lines open a
// section, "key=value" lines belong to the last section opened, lines starting with ';' or '#'
// are comments. Names fold case through the one Windows-1252 table, never the host locale.
#include "platform/settings.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>

#include "common/codepage.h"

namespace {

// A settings file larger than this is read up to here: it is no settings file of ours.
constexpr std::streamsize kMaxFileBytes = 1 << 20;

std::mutex gMachineMutex;
std::string gMachineFile = kSettingsMachineFile;

// Returns a copy taken under the lock, so a caller can go on using the path while
// PlrSettingsSetMachineFile replaces the string.
std::string machineFile() {
    std::lock_guard<std::mutex> guard(gMachineMutex);
    return gMachineFile;
}

// The carriage return is dropped only at the end, which lets files with CRLF line ends parse like
// the others. The result is a view into the caller's text.
std::string_view trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r'))
        --end;
    return text.substr(begin, end - begin);
}

// The lengths are compared first because a is a slice without a terminator; the byte compare then
// stays inside both names.
bool sameName(std::string_view a, const char* b) {
    size_t n = std::strlen(b);
    return a.size() == n && rcCpCompareNoCaseBytes(a.data(), b, n) == 0;
}

// The value of key in section of one file; nothing when the file cannot be read or lacks it.
std::optional<std::string> readFromFile(const std::string& path, const char* section,
                                        const char* key) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0) return std::nullopt;
    if (size > kMaxFileBytes) size = kMaxFileBytes;
    std::string text(static_cast<size_t>(size), '\0');
    in.read(text.data(), size);
    // Keeps only the bytes really read, so a short read leaves no zero bytes to be parsed as text.
    text.resize(static_cast<size_t>(in.gcount()));

    bool inSection = false;
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t eol = rest.find('\n');
        std::string_view line = trim(rest.substr(0, eol));
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            // A header without a closing bracket matches no section, so the keys below it are
            // skipped until the next matching header.
            inSection = close != std::string_view::npos &&
                        sameName(trim(line.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection) continue;
        size_t eq = line.find('=');
        // The line splits at its first equals sign, so a value may hold more of them: "a=b=c"
        // gives key "a" and value "b=c".
        if (eq == std::string_view::npos || !sameName(trim(line.substr(0, eq)), key)) continue;
        std::string_view value = trim(line.substr(eq + 1));
        // The quotes come off after trimming, so blanks inside them survive. The size test leaves
        // a lone quote as it is.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

// Cuts the value to fit with its terminator: "abcdef" with outSize 4 stores "abc" and returns 3.
uint32_t copyCut(std::string_view value, char* out, uint32_t outSize) {
    if (!out || outSize == 0) return 0;
    size_t n = value.size() < outSize - 1 ? value.size() : outSize - 1;
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return static_cast<uint32_t>(n);
}

}  // namespace

// The order is the precedence, since PlrSettingRead stops at the first file that has the key.
std::vector<std::string> PlrSettingsFiles() {
    std::vector<std::string> files;
    const char* named = std::getenv(kSettingsFileVariable);
    if (named && *named) files.emplace_back(named);
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset, and HOME is tried instead.
    if (config && config[0] == '/') {
        files.push_back(std::string(config) + "/pelorinth/PELWIN.INI");
    } else {
        const char* home = std::getenv("HOME");
        if (home && home[0] == '/')
            files.push_back(std::string(home) + "/.config/pelorinth/PELWIN.INI");
    }
    files.push_back(machineFile());
    return files;
}

uint32_t PlrSettingRead(const char* section, const char* key, const char* defaultValue, char* out,
                        uint32_t outSize) {
    if (section && key && *section && *key) {
        for (const std::string& file : PlrSettingsFiles()) {
            std::optional<std::string> value = readFromFile(file, section, key);
            // An empty value also counts as found: it returns 0 and hides later files and the
            // default.
            if (value) return copyCut(*value, out, outSize);
        }
    }
    // The default is copied to out, yet the result is 0, so a caller cannot take the result as its
    // length.
    copyCut(defaultValue ? defaultValue : "", out, outSize);
    return 0;
}

void PlrSettingsSetMachineFile(const char* path) {
    std::lock_guard<std::mutex> guard(gMachineMutex);
    gMachineFile = path ? path : kSettingsMachineFile;
}
