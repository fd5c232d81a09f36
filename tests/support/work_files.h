// Helpers for tests of the engine's work files: the names of the files a folder holds, and a
// settings source that points the engine's "TempFileDirectory" at a folder of the test's while
// every other setting still comes from the source it stands in front of.
#pragma once

#include <dirent.h>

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
