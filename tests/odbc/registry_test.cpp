// Configuration sources: the registry readers and the profile lookup over odbc.ini, first
// through a fake source that records how it is asked, then in a child process through the
// real installer library with temporary user and system files.
#include "odbc/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "odbc/connect_string.h"
#include "odbc_fixture.h"

namespace {

const char* kPath = "HKEY_CURRENT_USER\\Software\\ODBC\\odbc.ini";

// section -> key -> value, and every question the fake was asked.
std::map<std::string, std::map<std::string, std::string>> gIni;
struct Asked {
    std::string section;
    int size;
};
std::vector<Asked> gAsked;

int fakeSource(const char* section, const char* key, char* out, int outSize) {
    gAsked.push_back({section ? section : "", outSize});
    out[0] = '\0';
    auto s = gIni.find(section ? section : "");
    if (s == gIni.end()) return 0;
    std::string text;
    if (!key) {
        for (const auto& [k, v] : s->second) text.append(k).push_back('\0');
        if (text.empty()) return 0;
        std::memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
        return static_cast<int>(text.size());
    }
    auto k = s->second.find(key);
    if (k == s->second.end()) return 0;
    std::snprintf(out, static_cast<size_t>(outSize), "%s", k->second.c_str());
    return static_cast<int>(std::strlen(out));
}

class RegistryTest : public ConnectionFixture {
protected:
    void SetUp() override {
        ConnectionFixture::SetUp();
        gIni = {{"Pel",
                 {{"QryPlan", "1"},
                  {"NoJoinOpt", ""},
                  {"DBQ", "/ini/data"},
                  {"Long", std::string(600, 'L')}}},
                {"Tovek Trace", {{"TraceOutput", "stderr"}}}};
        gAsked.clear();
        previous_ = rcOdbcIniSetSource(fakeSource);
    }
    void TearDown() override {
        rcOdbcIniSetSource(previous_);
        ConnectionFixture::TearDown();
    }
    std::string profile(const char* key, int* result, uint32_t size = kAttrValueSize) {
        std::vector<char> out(size, '#');
        *result = rcConGetProfileValue(con, key, out.data(), size);
        return out.data();
    }
    OdbcIniSource previous_ = nullptr;
};

TEST_F(RegistryTest, ProfileValuesPreferOdbcIniOverTheConnectionString) {
    ASSERT_EQ(rcConnStrValidate(con, "DSN=Pel;QryPlan=0;NoIndexes=1;NoJoinOpt=1;DBQ=/cs/data"), 0);
    struct Case {
        const char* key;
        int result;
        const char* value;
    } cases[] = {
        {"QryPlan", 1, "1"},      // odbc.ini wins
        {"NoIndexes", 1, "1"},    // only in the connection string
        {"NoJoinOpt", 1, "1"},    // empty in odbc.ini: the connection string answers
        {"DBQ", 1, "/ini/data"},  // the profile lookup itself prefers odbc.ini
        {"SafeOpt", 0, ""},       // in neither
        {"Long", -1, ""},         // an odbc.ini value longer than 512 is refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        int result = 0;
        EXPECT_EQ(profile(c.key, &result), c.value);
        EXPECT_EQ(result, c.result);
    }
    // Every read used the one large buffer, whatever the caller's size.
    for (const Asked& a : gAsked) EXPECT_EQ(a.size, static_cast<int>(kOdbcIniBufferSize));
}

TEST_F(RegistryTest, ADriverConnectNeverAsksOdbcIni) {
    // Without a data source name the installer would match any section: it is not asked.
    ASSERT_EQ(rcConnStrValidate(con, "DRIVER={Pelorinth};QryPlan=0"), 0);
    int result = 0;
    EXPECT_EQ(profile("QryPlan", &result), "0");
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(gAsked.empty());
    char out[64];
    EXPECT_EQ(rcRegGetValue(kPath, "", "TraceOutput", "none", out, sizeof out), 0);
    EXPECT_STREQ(out, "none");
    EXPECT_TRUE(gAsked.empty());
}

TEST_F(RegistryTest, RegistryPathsMapOntoOdbcIni) {
    struct Case {
        const char* path;
        const char* subkey;
        int32_t result;
        const char* value;
    } cases[] = {
        {kPath, "Tovek Trace", 7, "stderr"},
        {"hkey_local_machine\\Software\\ODBC\\ODBC.INI", "Tovek Trace", 7, "stderr"},
        {"Software\\ODBC\\odbc.ini", "Tovek Trace", 7, "stderr"},  // current user by default
        {"HKEY_USERS\\Software\\ODBC\\odbc.ini", "Tovek Trace", 0, "dflt"},
        {"HKEY_CURRENT_USER\\Software\\Pelorinth", "Tovek Trace", 0, "dflt"},
        {kPath, "Missing", 0, "dflt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char out[64] = "#";
        EXPECT_EQ(rcRegGetValue(c.path, c.subkey, "TraceOutput", "dflt", out, sizeof out),
                  c.result);
        EXPECT_STREQ(out, c.value);
    }
    EXPECT_EQ(rcRegGetValue(nullptr, "Tovek Trace", "TraceOutput", "dflt", nullptr, 0), 0);
}

TEST_F(RegistryTest, RegistryReadsAreNeverCut) {
    // A value that does not fit reads as nothing; the default is copied, cut to fit.
    char small[4] = "#";
    EXPECT_EQ(rcRegGetValue(kPath, "Pel", "DBQ", "default", small, sizeof small), 0);
    EXPECT_STREQ(small, "def");
    char fits[10];
    EXPECT_EQ(rcRegGetValue(kPath, "Pel", "DBQ", nullptr, fits, sizeof fits), 10);
    EXPECT_STREQ(fits, "/ini/data");
}

TEST_F(RegistryTest, ValueNamesAreListedWholeOrCutAfterAName) {
    // Names in the fake's order: DBQ, Long, NoJoinOpt, QryPlan.
    char all[64];
    EXPECT_EQ(rcRegGetValue(kPath, "Pel", nullptr, nullptr, all, sizeof all), 28);
    EXPECT_EQ(std::string(all, 28), std::string("DBQ\0Long\0NoJoinOpt\0QryPlan\0\0", 28));
    char cut[12];
    EXPECT_EQ(rcRegGetValue(kPath, "Pel", nullptr, nullptr, cut, sizeof cut), 10);
    EXPECT_EQ(std::string(cut, 10), std::string("DBQ\0Long\0\0", 10));
}

// Reads in a child process through the installer library itself, so that its cache starts
// empty and the temporary files are the only ones it sees.
std::string readInChild(const std::string& dir) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("ODBCINI", (dir + "/user.ini").c_str(), 1);
        setenv("ODBCSYSINI", dir.c_str(), 1);
        std::string lines;
        auto read = [&](const char* subkey, const char* name, uint32_t size) {
            std::vector<char> out(size, '#');
            int32_t n = rcRegGetValue(kPath, subkey, name, "-", out.data(), size);
            lines += std::to_string(n) + ":" + out.data() + "\n";
        };
        read("Pel", "DBQ", 64);      // user file
        read("Pel", "Long", 5);      // does not fit: read with the large buffer, then refused
        read("Pel", "Long", 64);     // the short read left no cut value in the cache
        read("Pel", "SysOnly", 64);  // the user's [Pel] hides the system's [Pel]
        read("Sys", "A", 64);        // a section only the system file has
        read("", "DBQ", 64);         // an empty section would match any section
        (void)!write(fds[1], lines.data(), lines.size());
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += "child failed";
    return result;
}

TEST(RegistryInstallerTest, ReadsUserAndSystemFilesThroughTheInstallerLibrary) {
    const char* base = std::getenv("PLR_TEST_TMP");
    std::string root = base && base[0] ? base : "/tmp";
    std::string cmd = "mkdir -p '" + root + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string pattern = root + "/plrregXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    std::string dir = pattern;
    std::ofstream(dir + "/user.ini") << "[Pel]\nDBQ=/user/data\nLong=abcdefghij\n";
    std::ofstream(dir + "/odbc.ini") << "[Pel]\nSysOnly=s\nDBQ=/sys/data\n\n[Sys]\nA=1\n";

    std::string lines = readInChild(dir);
    EXPECT_EQ(lines,
              "11:/user/data\n"
              "0:-\n"
              "11:abcdefghij\n"
              "0:-\n"
              "2:1\n"
              "0:-\n");
    cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
