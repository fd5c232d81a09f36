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

#include "crm/btrieve_gateway.h"
#include "crm/crm_files.h"
#include "crm/database.h"
#include "crm/dictionary.h"
#include "crm/product_files.h"
#include "crm/session.h"
#include "platform/settings.h"
#include "tests/support/temp_dir.h"
#include "tools/data_directory.h"
#include "tools/sample_users.h"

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
    // A data directory of the tool's files without the ones named, with the users.
    std::string dirWithout(const std::string& name, const std::string& users,
                           const std::vector<std::string>& omitted) {
        std::vector<BtrFileSpec> files;
        for (const BtrFileSpec& spec : CrmFileSpecs()) {
            bool drop = false;
            for (const std::string& o : omitted) drop = drop || spec.fileName == o;
            if (!drop) files.push_back(spec);
        }
        std::string dir = tmp_.file(name);
        std::string error;
        EXPECT_EQ(DataDirCreate(dir, files, error), 0) << error;
        SampleUsers parsed;
        EXPECT_EQ(SampleUsersParse(users, parsed, error), 0) << error;
        EXPECT_EQ(SampleUsersWrite(dir, "PLRU.PEL", "KLOVUD",
                                   CrmFileSpecFind("PLRU.PEL")->recordLength, parsed, error),
                  0)
            << error;
        return dir + "/";
    }
    // Logs the user in to a new data source on the directory and opens a database context.
    IsamDatabase* openDatabase(const std::string& dir, const char* user, const char* password,
                               const char* prefix = "Src") {
        std::string source = prefix + std::to_string(++sources_);
        dataSource(source, "DataDirectory=" + dir + "\n");
        IsamSession* s = nullptr;
        EXPECT_EQ(DrmBeginSession(&s, user, password, source.c_str()), 0) << user;
        if (!s) return nullptr;
        IsamDatabase* db = nullptr;
        EXPECT_EQ(DatabaseOpen(s, &s->databases, &db, &s->login), 0);
        return db;
    }
    // The dictionary number of a file by name.
    static uint8_t fileNumberOf(const char* name) {
        for (uint16_t n = 0; n < DictView().fileCount; ++n)
            if (DictFileName(DictFileRecord(n)) == name) return static_cast<uint8_t>(n);
        ADD_FAILURE() << name;
        return 0;
    }
    static IsamOpenFile* borrowFile(IsamDatabase* db, const char* name) {
        IsamOpenFile* h = nullptr;
        EXPECT_EQ(CrmFileOpen(&db->files, fileNumberOf(name), &h, nullptr), 0) << name;
        return h;
    }
    // Every record of a file in physical order, read with a buffer of the given size.
    static std::vector<std::vector<uint8_t>> fileRecords(IsamDatabase* db, const char* name,
                                                         size_t bufferSize) {
        return fileRecords(db, fileNumberOf(name), bufferSize);
    }
    static std::vector<std::vector<uint8_t>> fileRecords(IsamDatabase* db, uint8_t fileNumber,
                                                         size_t bufferSize) {
        std::vector<std::vector<uint8_t>> out;
        IsamOpenFile* h = nullptr;
        EXPECT_EQ(CrmFileOpen(&db->files, fileNumber, &h, nullptr), 0) << int(fileNumber);
        if (!h) return out;
        std::vector<uint8_t> buffer(bufferSize);
        uint16_t op = kBtrStepFirst;
        for (;;) {
            uint8_t key[256] = {};
            uint16_t length = static_cast<uint16_t>(buffer.size());
            if (BtrvOpFileLen(db->session->clientId, op, h->posBlock, buffer.data(), &length, key,
                              0) != 0)
                break;
            out.emplace_back(buffer.begin(), buffer.begin() + length);
            op = kBtrStepNext;
        }
        FileHandleRelease(h);
        return out;
    }

    TempDir tmp_{"crm-"};
    std::vector<std::pair<std::string, std::string>> saved_;
    // Numbers data source names across the whole process: the installer library caches what it
    // read per section, so a name is never used again with other contents.
    static inline int sources_ = 0;
};
