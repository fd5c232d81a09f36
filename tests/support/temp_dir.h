// A temporary folder for one test or fixture, removed with everything in it at the end.
// It lies under $PLR_TEST_TMP when CTest sets it, else under /tmp.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "plr") {
        const char* root = std::getenv("PLR_TEST_TMP");
        std::string base = root && *root ? root : "/tmp";
        std::error_code ec;
        std::filesystem::create_directories(base, ec);
        std::string pattern = base + "/" + prefix + "XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
