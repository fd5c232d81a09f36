// Support of the CRM layer's tests that reach files: a fixture whose product settings and
// odbc.ini lie in a temporary folder of its own (so that nothing of the machine's settings
// leaks in), and data directories made by the data-directory tool from a users text.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "crm/session.h"
#include "platform/settings.h"
#include "tests/support/temp_dir.h"
#include "tools/data_directory.h"

// The system line of a multi-user database with machine number 77 and the journal off.
inline const std::string kMultiUser = "system multiuser=1 machine=77 journal=0\n";

class CrmTestEnv : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        for (const char* name : {"PELORINTH_INI", "XDG_CONFIG_HOME", "ODBCINI", "ODBCSYSINI"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? v : "");
        }
        setenv("PELORINTH_INI", tmp_.file("PELWIN.INI").c_str(), 1);
        setenv("XDG_CONFIG_HOME", tmp_.file("config").c_str(), 1);
        setenv("ODBCINI", tmp_.file("odbc.ini").c_str(), 1);
        setenv("ODBCSYSINI", tmp_.path().c_str(), 1);
        PlrSettingsSetMachineFile(tmp_.file("machine.ini").c_str());
    }
    void TearDown() override {
        SessionEndAll();
        PlrSettingsSetMachineFile(nullptr);
        for (const auto& [name, value] : saved_)
            value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
    }

    // The product settings file: lines of section [StartUp].
    void settings(const std::string& lines) {
        std::ofstream(tmp_.file("PELWIN.INI")) << "[StartUp]\n" << lines;
    }
    // A data directory made by the tool with the users text; its path ends in '/'.
    std::string dataDir(const std::string& name, const std::string& users) {
        std::string dir = tmp_.file(name);
        std::string error;
        EXPECT_EQ(DataDirCreateWithUsers(dir, users, error), 0) << error;
        return dir + "/";
    }
    // Adds a data source section to odbc.ini.
    void dataSource(const std::string& name, const std::string& lines) {
        std::ofstream(tmp_.file("odbc.ini"), std::ios::app) << "[" << name << "]\n" << lines;
    }

    TempDir tmp_{"crm-"};
    std::vector<std::pair<std::string, std::string>> saved_;
    // Numbers data source names across the whole process: the installer library caches what it
    // read per section, so a name is never used again with other contents.
    static inline int sources_ = 0;
};
