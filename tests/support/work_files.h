// Helpers for tests of the engine's work files: the names of the files a folder holds, a
// settings source that points the engine's "TempFileDirectory" at a folder of the test's, and
// one that sets the sorter's memory area ("SortMemory"), while every other setting still
// comes from the source they stand in front of.
#pragma once

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/odbc_ini.h"

// The names of a folder's entries, those starting with a dot left out; empty when the folder
// cannot be read.
inline std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// How many descriptors of the process ("self", or a process id) are open on files of the
// folder: every such file, or only those that have no name (made unnamed, or unlinked while
// open).
inline size_t filesOpenIn(const std::string& dir, const std::string& process, bool unnamedOnly) {
    char real[PATH_MAX];
    if (!realpath(dir.c_str(), real)) return 0;
    const std::string prefix = std::string(real) + "/";
    const std::string deleted = " (deleted)";
    size_t n = 0;
    const std::string fds = "/proc/" + process + "/fd/";
    if (DIR* d = opendir(fds.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            char target[PATH_MAX + 32];
            const std::string link = fds + e->d_name;
            const ssize_t got = readlink(link.c_str(), target, sizeof target - 1);
            if (got <= 0) continue;
            const std::string t(target, static_cast<size_t>(got));
            const bool unnamed = t.size() > deleted.size() &&
                                 t.compare(t.size() - deleted.size(), deleted.size(), deleted) == 0;
            if (t.rfind(prefix, 0) == 0 && (unnamed || !unnamedOnly)) ++n;
        }
        closedir(d);
    }
    return n;
}
inline size_t unnamedFilesOpenIn(const std::string& dir) { return filesOpenIn(dir, "self", true); }

// Answers "TovekEngineOptions" / "TempFileDirectory" with the folder given to install() or
// point(); the settings source is process-wide, so there is one such folder at a time.
class TempFileDirectorySource {
public:
    // Puts the source in front of the current one with the folder as the answer.
    static void install(const std::string& folder) {
        point(folder);
        previous() = rcOdbcIniSetSource(&read);
    }
    // Changes the folder the source answers with.
    static void point(const std::string& folder) { answer() = folder; }
    // Puts back the source that install() stood in front of.
    static void remove() {
        rcOdbcIniSetSource(previous());
        previous() = nullptr;
    }

private:
    static std::string& answer() {
        static std::string folder;
        return folder;
    }
    static OdbcIniSource& previous() {
        static OdbcIniSource source = nullptr;
        return source;
    }
    static int read(const char* section, const char* key, char* out, int outSize) {
        const std::string& folder = answer();
        if (section && key && std::strcmp(section, "TovekEngineOptions") == 0 &&
            std::strcmp(key, "TempFileDirectory") == 0) {
            if (static_cast<int>(folder.size()) >= outSize) return -1;
            std::memcpy(out, folder.c_str(), folder.size() + 1);
            return static_cast<int>(folder.size());
        }
        return previous() ? previous()(section, key, out, outSize) : 0;
    }
};

// While it lives, answers "TovekEngineOptions" / "SortMemory" with the kilobytes given, so
// that a test makes the sorters spill after a few rows. One at a time.
class SortMemorySetting {
public:
    explicit SortMemorySetting(const char* kilobytes) {
        value() = kilobytes;
        previous() = rcOdbcIniSetSource(&read);
    }
    ~SortMemorySetting() {
        rcOdbcIniSetSource(previous());
        previous() = nullptr;
    }
    SortMemorySetting(const SortMemorySetting&) = delete;
    SortMemorySetting& operator=(const SortMemorySetting&) = delete;

private:
    static std::string& value() {
        static std::string kilobytes;
        return kilobytes;
    }
    static OdbcIniSource& previous() {
        static OdbcIniSource source = nullptr;
        return source;
    }
    static int read(const char* section, const char* key, char* out, int outSize) {
        const std::string& kb = value();
        if (section && key && std::strcmp(section, "TovekEngineOptions") == 0 &&
            std::strcmp(key, "SortMemory") == 0) {
            if (static_cast<int>(kb.size()) >= outSize) return -1;
            std::memcpy(out, kb.c_str(), kb.size() + 1);
            return static_cast<int>(kb.size());
        }
        return previous() ? previous()(section, key, out, outSize) : 0;
    }
};
