// Tests of the product's settings reader: the three files in their order, key by key, and the
// INI forms a settings file may take.
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// Points the three settings files into a temporary folder and restores the environment after.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        // The old values must be saved before the setenv calls below replace them.
        save("PELORINTH_INI");
        save("XDG_CONFIG_HOME");
        save("HOME");
        // Only the folders are created here; each test writes the files it needs, and one left
        // unwritten counts as holding no keys.
        named_ = dir_.file("named.ini");
        user_ = dir_.file("config/pelorinth/PELWIN.INI");
        machine_ = dir_.file("etc/PELWIN.INI");
        std::filesystem::create_directories(dir_.file("config/pelorinth"));
        std::filesystem::create_directories(dir_.file("etc"));
        setenv("PELORINTH_INI", named_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        PlrSettingsSetMachineFile(machine_.c_str());
    }
    // Dropping the machine file override matters as much as the variables, since its path points
    // into a folder that goes away with the fixture.
    void TearDown() override {
        PlrSettingsSetMachineFile(nullptr);
        for (const auto& [name, value] : saved_)
            value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
    }
    // An unset variable is stored as an empty string, which TearDown takes as the sign to unset it
    // again.
    void save(const char* name) {
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? v : "");
    }
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Marks a zero return with "default:", so a test can tell a found value from a fallback. An
    // empty value also returns 0 but leaves "default:" with nothing after it, while a missing key
    // gives "default:dflt".
    static std::string read(const char* section, const char* key, const char* def = "dflt") {
        char out[64];
        uint32_t n = PlrSettingRead(section, key, def, out, sizeof out);
        std::string value(out);
        EXPECT_EQ(n, n ? value.size() : 0u) << key;
        return n ? value : "default:" + value;
    }

    TempDir dir_{"settings-"};
    std::string named_, user_, machine_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(SettingsTest, EachKeyComesFromTheFirstFileThatHoldsIt) {
    // A is in all three files, B in two and C in one, so each lookup has to fall one file further.
    write(named_, "[StartUp]\nA=named\n");
    write(user_, "[StartUp]\nA=user\nB=user\n");
    write(machine_, "[StartUp]\nA=machine\nB=machine\nC=machine\n[Other]\nD=other\n");
    EXPECT_EQ(read("StartUp", "A"), "named");
    EXPECT_EQ(read("StartUp", "B"), "user");
    EXPECT_EQ(read("StartUp", "C"), "machine");
    EXPECT_EQ(read("StartUp", "D"), "default:dflt") << "D is in another section";
    EXPECT_EQ(read("Other", "D"), "other");

    // Without $PELORINTH_INI the user's file comes first; without XDG_CONFIG_HOME it lies
    // below $HOME/.config; a relative XDG_CONFIG_HOME is ignored.
    unsetenv("PELORINTH_INI");
    // No reload call is made between the changes, so the reader must look at the environment anew
    // on each read.
    EXPECT_EQ(read("StartUp", "A"), "user");
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    setenv("HOME", dir_.path().c_str(), 1);
    std::filesystem::create_directories(dir_.file(".config/pelorinth"));
    write(dir_.file(".config/pelorinth/PELWIN.INI"), "[StartUp]\nA=home\n");
    EXPECT_EQ(read("StartUp", "A"), "home");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(read("StartUp", "A"), "home");
    unsetenv("HOME");
    // With all three variables unset no user file can be located, which leaves the machine file
    // alone in the list below.
    EXPECT_EQ(read("StartUp", "A"), "machine");
    std::vector<std::string> files = PlrSettingsFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], machine_);
}

TEST_F(SettingsTest, ReadsTheFormsOfAnIniFile) {
    // Covers CR LF line ends, both comment signs, a line ahead of any section, padding around
    // names and values, and a section and key whose case differs from the lookup.
    write(named_,
          "; comment\r\n"
          "Orphan=before any section\r\n"
          "[ startup ]\r\n"
          "  showmoduleerr  =  Yes please  \r\n"
          "# ShowModuleErr=shadowed comment\r\n"
          "Quoted=\"  spaced  \"\r\n"
          "Empty=\r\n"
          "Twice=first\r\n"
          "Twice=second\r\n"
          "NoEquals\r\n"
          "[Other]\r\n"
          "Cut=0123456789012345678901234567890123456789012345678901234567890123456789\r\n");
    // Outer blanks are trimmed while the inner one stays; in the next check the quotes are removed
    // and protect the blanks inside them.
    EXPECT_EQ(read("StartUp", "ShowModuleErr"), "Yes please");
    EXPECT_EQ(read("StartUp", "Quoted"), "  spaced  ");
    EXPECT_EQ(read("StartUp", "Empty"), "default:") << "an empty value gives 0 and ''";
    EXPECT_EQ(read("StartUp", "Twice"), "first");
    EXPECT_EQ(read("StartUp", "Orphan"), "default:dflt");
    EXPECT_EQ(read("StartUp", "NoEquals"), "default:dflt");
    // The 64-byte buffer leaves room for 63 characters and the terminator, and the returned count
    // is that of the cut text.
    EXPECT_EQ(read("Other", "Cut").size(), 63u) << "cut to the buffer";
    EXPECT_EQ(read("", "A"), "default:dflt");
    // A null default behaves as an empty one.
    EXPECT_EQ(read("StartUp", "Missing", nullptr), "default:");
}

}  // namespace
