// Support of the rule, validation and business-rule tests: a data directory made by the tool
// with a default user, ordinary users, a user who sees private entries and a group member;
// sessions logged in through DrmBeginSession with a database context each; cursors on tables;
// and record images of the product's files written through the record writers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "crm/database.h"
#include "crm/dictionary.h"
#include "crm/record_access.h"
#include "crm/session.h"
#include "tests/crm/crm_test_env.h"

// Dictionary file numbers of the files the fixtures write.
constexpr uint8_t kTeamFile = 0;
constexpr uint8_t kClientFile = 1;
constexpr uint8_t kHotlistFile = 2;
constexpr uint8_t kOpportunityFile = 4;
constexpr uint8_t kDetailFile = 6;
constexpr uint8_t kLinkFile = 10;
constexpr uint8_t kLibraryFile = 11;

// Users of the fixture's data directories. ANNA and BORIS may keep private entries, CARL may
// not; VERA sees every private entry; BORIS belongs to the group SALES.
inline std::string RuleUsers(bool groupMode, bool journal = false) {
    return std::string("system multiuser=1 machine=77 journal=") + (journal ? "1" : "0") + "\n" +
           (groupMode ? "mode group\n" : "") +
           "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n"
           "user ANNA password=anna rights=0x10f,15,15,15,15,15,15,15,15 private=1\n"
           "user BORIS password=boris rights=0x10f,15,15,15,15,15,15,15,15 private=1 "
           "groups=SALES\n"
           "user CARL password=carl rights=0x00f,15,15,15,15,15,15,15,15 private=0\n"
           "user VERA password=vera rights=0x30f,15,15,15,15,15,15,15,15 private=0\n"
           "group SALES Sales team\n";
}

// A zeroed record image of a dictionary file.
inline std::vector<uint8_t> BlankRecord(uint8_t fileNumber) {
    const DictRecord* f = DictFileRecord(fileNumber);
    return std::vector<uint8_t>(f ? DictFileRecordLength(f) : 0, 0);
}

inline void PutText(std::vector<uint8_t>& r, size_t offset, const std::string& text) {
    std::memcpy(r.data() + offset, text.data(), text.size());
}

// A rule record made for a test: code and parameters.
inline DictRecord craftedRule(uint16_t code, std::initializer_list<uint16_t> params) {
    DictRecord r{};
    r.bytes[0] = kDictKindRule;
    wrU16(r.bytes + 5, code);
    unsigned i = 0;
    for (uint16_t p : params) wrU16(r.bytes + 7 + 2 * i++, p);
    return r;
}

// A client-file record: kind characters, owner, private flag, id and number, name type.
inline std::vector<uint8_t> ClientRecord(const std::string& id, uint16_t number,
                                         const std::string& type, const std::string& owner,
                                         uint16_t privateFlag) {
    std::vector<uint8_t> r = BlankRecord(kClientFile);
    PutText(r, 8, type);
    PutText(r, 10, owner);
    wrU16(r.data() + 22, privateFlag);
    PutText(r, 24, id);
    wrU16(r.data() + 48, number);
    PutText(r, 50, type[0] == '1' ? "C" : "I");
    PutText(r, 52, "Name of " + id);
    return r;
}

class RuleFixture : public CrmTestEnv {
protected:
    // Makes the data directory of the mode and its data source; call once per test.
    // The installer library caches odbc.ini values per section and key for the life of the
    // process, so every fixture names a data source of its own.
    void makeData(bool groupMode = false, const std::string& extraLines = "",
                  bool journal = false) {
        static int made = 0;
        dsn_ = "Rules" + std::to_string(++made);
        dir_ = dataDir("data", RuleUsers(groupMode, journal));
        dataSource(dsn_, "DataDirectory=" + dir_.substr(0, dir_.size() - 1) + "\n" + extraLines);
    }

    // Logs the user in and opens a database context; the session ends with the fixture.
    IsamDatabase* login(const char* user, const char* password) {
        IsamSession* session = nullptr;
        EXPECT_EQ(DrmBeginSession(&session, user, password, dsn_.c_str()), 0) << user;
        if (!session) return nullptr;
        IsamDatabase* db = nullptr;
        EXPECT_EQ(DatabaseOpen(session, &session->databases, &db, &session->login), 0);
        return db;
    }

    IsamCursor* open(IsamDatabase* db, const char* table) {
        IsamCursor* cursor = nullptr;
        EXPECT_EQ(CursorOpen(db->session, db, table, 0, &cursor), 0) << table;
        return cursor;
    }

    // Writes a record into a dictionary file through the record writer, with a record id of
    // its own (machine 77, the next sequence number of the fixture).
    void put(IsamDatabase* db, uint8_t fileNumber, std::vector<uint8_t> record,
             bool recordId = true) {
        if (recordId) {
            wrU32(record.data(), 77);
            wrU32(record.data() + 4, ++sequence_);
        }
        IsamOpenFile* handle = nullptr;
        ASSERT_EQ(CrmFileOpen(&db->files, fileNumber, &handle, nullptr), 0);
        EXPECT_EQ(RecordInsert(db, CrmFileKindOf(fileNumber), handle, record.data(),
                               static_cast<uint16_t>(record.size()), nullptr, 0),
                  0);
        FileHandleRelease(handle);
    }

    // Reads the client record with that id and number (empty when there is none).
    std::vector<uint8_t> client(IsamDatabase* db, const std::string& id, uint16_t number) {
        uint8_t key[26] = {};
        std::memcpy(key, id.data(), id.size());
        wrU16(key + 24, number);
        if (ClientRecordGet(db, key, sizeof key, 0) != 0) return {};
        return std::vector<uint8_t>(db->clientRecord,
                                    db->clientRecord + DictFileRecordLength(DictFileRecord(1)));
    }

    // A team header with members (user id, leader flag), numbered from 1.
    void team(IsamDatabase* db, uint16_t teamId,
              const std::vector<std::pair<std::string, bool>>& members) {
        std::vector<uint8_t> header = BlankRecord(kTeamFile);
        wrU16(header.data(), 1);
        wrU16(header.data() + 2, 1);
        wrU16(header.data() + 4, teamId);
        put(db, kTeamFile, header, false);
        uint16_t number = 0;
        for (const auto& [user, leader] : members) {
            std::vector<uint8_t> m = BlankRecord(kTeamFile);
            wrU16(m.data(), 1);
            wrU16(m.data() + 2, 2);
            wrU16(m.data() + 4, teamId);
            wrU16(m.data() + 6, ++number);
            PutText(m, 8, user);
            wrU32(m.data() + 100, leader ? 1 : 0);
            put(db, kTeamFile, m, false);
        }
    }

    // An opportunity with its owner, team and strategy.
    void opportunity(IsamDatabase* db, const std::string& oppId, const std::string& owner,
                     uint16_t teamId, uint32_t strategy = 4294967295u,
                     const std::string& clientId = "") {
        std::vector<uint8_t> r = BlankRecord(kOpportunityFile);
        PutText(r, 8, clientId);
        PutText(r, 34, oppId);
        PutText(r, 86, owner);
        wrU32(r.data() + 98, strategy);
        wrU16(r.data() + 102, teamId);
        put(db, kOpportunityFile, r);
    }

    // An opportunity detail of a kind with its two ids.
    void detail(IsamDatabase* db, const std::string& oppId, uint16_t kind, uint32_t first,
                uint32_t second) {
        std::vector<uint8_t> r = BlankRecord(kDetailFile);
        PutText(r, 8, oppId);
        wrU32(r.data() + 34, first);
        wrU32(r.data() + 38, second);
        wrU16(r.data() + 42, kind);
        put(db, kDetailFile, r);
    }

    // A library item (activity, step, success factor, standing, ...).
    void item(IsamDatabase* db, uint32_t id, uint16_t kind, uint16_t subType = 0,
              uint16_t score = 0, int16_t calcScore = 0) {
        std::vector<uint8_t> r = BlankRecord(kLibraryFile);
        wrU32(r.data() + 8, id);
        wrU16(r.data() + 12, kind);
        wrU16(r.data() + 14, subType);
        wrU16(r.data() + 28, score);
        wrI16(r.data() + 134, calcScore);
        put(db, kLibraryFile, r);
    }

    // A link of a kind between two ids, with a weight.
    void link(IsamDatabase* db, uint32_t first, uint32_t second, uint16_t kind,
              uint16_t weight = 0) {
        std::vector<uint8_t> r = BlankRecord(kLinkFile);
        wrU32(r.data() + 8, first);
        wrU32(r.data() + 12, second);
        wrU16(r.data() + 16, kind);
        wrU16(r.data() + 18, weight);
        put(db, kLinkFile, r);
    }

    // Loads a record image into the cursor's record buffer.
    static void load(IsamCursor* cursor, const std::vector<uint8_t>& record) {
        std::memset(cursor->record, 0, cursor->recordLength);
        std::memcpy(cursor->record, record.data(),
                    record.size() < cursor->recordLength ? record.size() : cursor->recordLength);
    }

    static IsamColumn* column(IsamCursor* cursor, const char* name) {
        for (uint16_t n = 0; n < cursor->rowCount; ++n) {
            IsamColumn* c = CursorColumn(cursor, n);
            if (c && std::strcmp(c->name, name) == 0) return c;
        }
        ADD_FAILURE() << "no column " << name;
        return nullptr;
    }

    std::string dir_;
    std::string dsn_;
    uint32_t sequence_ = 1000;
};
