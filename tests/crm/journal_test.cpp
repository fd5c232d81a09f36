// Tests of the change journal on data directories made by the tool: the insert and delete
// records of each file kind with their key, owner, related id and value, field-change records
// with their value and time stamp, the field comparisons, and a journal switched off.
#include "crm/journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/clock.h"
#include "crm/dictionary.h"
#include "crm/product_files.h"
#include "crm/record_access.h"
#include "tests/crm/crm_test_env.h"

namespace {

constexpr uint32_t kMachine = 4242;
const std::string kJournalOn =
    "system multiuser=1 machine=4242 journal=1\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

class JournalTest : public CrmTestEnv {
protected:
    void TearDown() override {
        rcClockReset();
        CrmTestEnv::TearDown();
    }

    IsamDatabase* open(const std::string& users) {
        std::string dir = dataDir("data" + std::to_string(sources_ + 1), users);
        IsamDatabase* db = openDatabase(dir, "klovud", "master", "Jrn");
        if (db && !db->journal.buffer)
            db->journal.buffer = static_cast<uint8_t*>(CrmAlloc(kJournalBufferSize));
        return db;
    }

    static IsamOpenFile* borrow(IsamDatabase* db, const char* name) { return borrowFile(db, name); }
    static std::vector<std::vector<uint8_t>> journal(IsamDatabase* db) {
        return fileRecords(db, "PLRTRAN.PEL", kJournalBufferSize + 300);
    }
    static void insertRaw(IsamDatabase* db, const char* file, const std::vector<uint8_t>& rec) {
        IsamOpenFile* h = borrow(db, file);
        uint8_t key[256] = {};
        uint16_t length = static_cast<uint16_t>(rec.size());
        std::vector<uint8_t> copy = rec;
        EXPECT_EQ(BtrvOpHandle(&db->files, kBtrInsert, h->posBlock, copy.data(), &length, key, -1),
                  0)
            << file;
        FileHandleRelease(h);
    }
    static std::vector<uint8_t> recordOf(uint8_t kind, uint32_t sequence) {
        const DictionaryView& v = DictView();
        for (uint16_t n = 0; n < v.fileCount; ++n)
            if (DictFileKind(DictFileRecord(n)) == kind) {
                std::vector<uint8_t> r(DictFileRecordLength(DictFileRecord(n)));
                wrU32(r.data(), kMachine);
                wrU32(r.data() + 4, sequence);
                return r;
            }
        return {};
    }
    static void put(std::vector<uint8_t>& r, size_t offset, const std::string& text) {
        std::memcpy(r.data() + offset, text.data(), text.size());
    }
    static std::string text(const uint8_t* p, size_t max) {
        return std::string(reinterpret_cast<const char*>(p),
                           strnlen(reinterpret_cast<const char*>(p), max));
    }
};

TEST_F(JournalTest, InsertAndDeleteRecordsTakeTheirKindsFields) {
    IsamDatabase* db = open(kJournalOn);
    ASSERT_NE(db, nullptr);
    // What the lookups of kinds 2 and 26 find: a category definition with a text value, its
    // client, and an opportunity.
    auto definition = recordOf(kFileKindUserFields, 55);
    wrU16(definition.data() + 8, 1);
    wrU16(definition.data() + 10, 5);
    wrU16(definition.data() + 16, 0x0314);  // text of 20 characters
    insertRaw(db, "PLRX.PEL", definition);
    auto owner = recordOf(kFileKindClient, 66);
    put(owner, 24, "CLIENT2");
    insertRaw(db, "PLRC.PEL", owner);
    auto opportunity = recordOf(kFileKindOpportunity, 77);
    put(opportunity, 34, "OPP9");
    wrU16(opportunity.data() + 58, 1);
    insertRaw(db, "PLRO.PEL", opportunity);

    struct Case {
        const char* name;
        uint8_t kind;
        bool deleting;
        std::vector<std::pair<size_t, std::string>> texts;
        std::vector<std::pair<size_t, uint16_t>> words;
        std::string keyText;
        uint16_t keyNumber;
        std::string owner;
        size_t length;            // 0: nothing written
        uint32_t recordSequence;  // second half of the record id
        uint16_t field;
        uint32_t valueLength;
        std::string value;
    } cases[] = {
        {"private client",
         1,
         false,
         {{24, "C1"}, {10, "ANNA"}},
         {{22, 1}, {48, 4}},
         "C1",
         0,
         "ANNA",
         96,
         1,
         65535,
         0,
         ""},
        {"public client",
         1,
         true,
         {{24, "C1"}, {10, "ANNA"}},
         {},
         "C1",
         0,
         "",
         96,
         1,
         65535,
         0,
         ""},
        {"hotlist delete",
         4,
         true,
         {{28, "H1"}, {8, "VERA"}, {74, "OPP1"}},
         {{52, 3}, {98, 2}},
         "H1",
         3,
         "VERA",
         122,
         1,
         65535,
         0,
         std::string("OPP1\0", 5)},
        {"notes delete",
         6,
         true,
         {{20, "N1"}, {60, "VERA"}},
         {{44, 5}, {48, 1}},
         "",
         0,
         "VERA",
         96,
         1,
         65535,
         0,
         ""},
        {"notes insert",
         6,
         false,
         {{20, "N1"}, {60, "VERA"}},
         {{44, 5}},
         "N1",
         5,
         "",
         96,
         1,
         65535,
         0,
         ""},
        {"marked user field", 10, true, {}, {{10, 59900}, {12, 7}}, "", 0, "", 96, 1, 59900, 7, ""},
        {"user-field value",
         2,
         false,
         {{0, "CLIENT2"}, {44, "blue"}},
         {{26, 5}},
         "CLIENT2",
         0,
         "",
         101,
         55,
         65535,
         5,
         std::string("blue\0", 5)},
        {"lock record", 2, false, {{0, "CLIENT2"}}, {{26, 65535}}, "", 0, "", 0, 0, 0, 0, ""},
        {"team", 15, false, {}, {}, "", 0, "", 0, 0, 0, 0, ""},
        {"strategy", 19, true, {{34, "Plan"}}, {}, "", 0, "", 96, 1, 65535, 0, ""},
        {"opportunity detail",
         26,
         true,
         {{8, "OPP9"}, {44, "C7"}},
         {{32, 1}, {68, 2}},
         "C7",
         2,
         "",
         104,
         1,
         65535,
         0,
         ""},
    };
    for (const Case& c : cases) {
        auto r = recordOf(c.kind, 1);
        ASSERT_FALSE(r.empty()) << c.name;
        for (const auto& [offset, t] : c.texts) put(r, offset, t);
        for (const auto& [offset, w] : c.words) wrU16(r.data() + offset, w);
        const size_t before = journal(db).size();
        db->journal.fileKind = c.kind;
        db->journal.newRecord = r.data();
        ASSERT_EQ(c.deleting ? JournalDelete(&db->journal) : JournalInsert(&db->journal), 0)
            << c.name;
        auto all = journal(db);
        if (c.length == 0) {
            EXPECT_EQ(all.size(), before) << c.name;
            continue;
        }
        ASSERT_EQ(all.size(), before + 1) << c.name;
        const uint8_t* j = all.back().data();
        EXPECT_EQ(all.back().size(), c.length) << c.name;
        EXPECT_EQ(rdU16(j), c.kind) << c.name;
        EXPECT_EQ(rdU16(j + 2), c.deleting ? kJournalDelete : kJournalInsert) << c.name;
        EXPECT_EQ(rdU32(j + 4), kMachine) << c.name;
        EXPECT_EQ(rdU16(j + kJournalFieldOffset), c.field) << c.name;
        EXPECT_EQ(text(j + kJournalKeyTextOffset, 24), c.keyText) << c.name;
        EXPECT_EQ(rdU16(j + kJournalKeyNumberOffset), c.keyNumber) << c.name;
        EXPECT_EQ(text(j + kJournalOwnerOffset, 12), c.owner) << c.name;
        EXPECT_EQ(rdU32(j + kJournalRecordIdOffset), kMachine) << c.name;
        EXPECT_EQ(rdU32(j + kJournalRecordIdOffset + 4), c.recordSequence) << c.name;
        EXPECT_EQ(rdU32(j + kJournalValueLengthOffset), c.valueLength) << c.name;
        if (!c.value.empty()) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(j + 96), c.value.size()), c.value)
                << c.name;
        }
        if (c.kind == 2) {
            EXPECT_EQ(rdU32(j + kJournalRelatedIdOffset + 4), 66u) << "its client";
        }
        if (c.kind == 26) {
            EXPECT_EQ(rdU32(j + 96), kMachine) << "the opportunity's record id";
            EXPECT_EQ(rdU32(j + 100), 77u);
        }
    }
}

TEST_F(JournalTest, ADetailDeleteKeepsTheOpportunityFilesPosition) {
    IsamDatabase* db = open(kJournalOn);
    ASSERT_NE(db, nullptr);
    for (uint32_t n : {1u, 2u}) {
        auto opp = recordOf(kFileKindOpportunity, n);
        put(opp, 34, "OPP" + std::to_string(n));
        insertRaw(db, "PLRO.PEL", opp);
    }
    IsamOpenFile* opp = db->journal.opportunityFile;
    ASSERT_NE(opp, nullptr);
    uint8_t key[256] = {};
    std::memcpy(key, "OPP2", 4);
    std::vector<uint8_t> buffer(1798);
    uint16_t length = 1798;
    ASSERT_EQ(BtrvOpHandle(&db->files, kBtrGetEqual, opp->posBlock, buffer.data(), &length, key, 1),
              0);
    uint8_t before[4] = {}, after[4] = {};
    ASSERT_EQ(BtrvGetPosition(db->session->clientId, opp, before), 0);

    for (const char* owner : {"OPP1", "GONE"}) {
        auto detail = recordOf(kFileKindOppDetail, 9);
        put(detail, 8, owner);
        db->journal.fileKind = kFileKindOppDetail;
        db->journal.newRecord = detail.data();
        ASSERT_EQ(JournalDelete(&db->journal), 0);
        ASSERT_EQ(BtrvGetPosition(db->session->clientId, opp, after), 0);
        EXPECT_EQ(std::memcmp(before, after, 4), 0) << owner;
        const auto last = journal(db).back();
        EXPECT_EQ(last.size(), 104u);
        EXPECT_EQ(rdU32(last.data() + 100), std::string(owner) == "OPP1" ? 1u : 0u) << owner;
    }
}

TEST_F(JournalTest, FieldRecordsCarryTheirValueAndTimeStamp) {
    IsamDatabase* db = open(kJournalOn);
    ASSERT_NE(db, nullptr);
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 59;
    t.tm_isdst = -1;
    rcClockSet({std::mktime(&t), 999});

    db->journal.fileKind = kFileKindNotes;
    JournalRecordInit(db->journal.buffer);
    EXPECT_EQ(rdU16(db->journal.buffer + kJournalFieldOffset), 65535);
    EXPECT_EQ(rdU32(db->journal.buffer + kJournalRecordIdOffset + 4), 4294967295u);
    EXPECT_EQ(rdU32(db->journal.buffer + kJournalRelatedIdOffset), 0u);
    ASSERT_EQ(JournalWriteField(db->journal.journalFile, &db->journal, 10, "abc", 4), 0);
    std::vector<uint8_t> big(kJournalValueMax + 1);
    EXPECT_EQ(JournalWriteField(db->journal.journalFile, &db->journal, 10, big.data(),
                                static_cast<uint32_t>(big.size())),
              kBtrBufferTooShort);
    auto all = journal(db);
    ASSERT_EQ(all.size(), 1u);
    const uint8_t* j = all[0].data();
    EXPECT_EQ(all[0].size(), 100u);
    EXPECT_EQ(rdU16(j), kFileKindNotes);
    EXPECT_EQ(rdU16(j + 2), kJournalFieldChange);
    EXPECT_EQ(rdU16(j + kJournalFieldOffset), 10);
    EXPECT_EQ(rdU32(j + kJournalValueLengthOffset), 4u);
    EXPECT_STREQ(reinterpret_cast<const char*>(j + 96), "abc");
    const uint8_t date[] = {31, 12, 2024 & 0xFF, 2024 >> 8};
    const uint8_t time[] = {99, 59, 59, 23};
    EXPECT_EQ(std::memcmp(j + kJournalDateOffset, date, 4), 0);
    EXPECT_EQ(std::memcmp(j + kJournalTimeOffset, time, 4), 0);
}

TEST_F(JournalTest, FieldsCompareByTheirKind) {
    IsamDatabase* db = open(kJournalOn);
    ASSERT_NE(db, nullptr);
    db->journal.fileKind = kFileKindLibraryItems;
    auto a = recordOf(kFileKindLibraryItems, 1);
    auto b = a;
    wrF64(a.data() + 42, 0.0);
    wrF64(b.data() + 42, -0.0);
    EXPECT_FALSE(
        JournalFieldDiffers(&db->journal, JournalCompare::kF64, a.data(), b.data(), 42, 8));
    EXPECT_TRUE(
        JournalFieldDiffers(&db->journal, JournalCompare::kBytes, a.data(), b.data(), 42, 8));
    put(a, 50, "abc");
    put(b, 50, "abC");
    EXPECT_TRUE(
        JournalFieldDiffers(&db->journal, JournalCompare::kText, a.data(), b.data(), 50, 0));
    put(b, 50, "abc");
    EXPECT_FALSE(
        JournalFieldDiffers(&db->journal, JournalCompare::kText, a.data(), b.data(), 50, 0));
    // A text that runs to the end of the record is read no further.
    std::memset(a.data() + 220, 'x', a.size() - 220);
    std::memset(b.data() + 220, 'x', b.size() - 220);
    EXPECT_FALSE(
        JournalFieldDiffers(&db->journal, JournalCompare::kText, a.data(), b.data(), 220, 0));
    EXPECT_EQ(JournalTextLength(&db->journal, a.data(), 220), a.size() - 220);
    wrU16(a.data() + 12, 1);
    EXPECT_TRUE(JournalFieldDiffers(&db->journal, JournalCompare::kU16, a.data(), b.data(), 12, 2));
}

TEST_F(JournalTest, AJournalSwitchedOffWritesNothing) {
    IsamDatabase* db = open(
        "system multiuser=1 machine=4242 journal=0\n"
        "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15\n");
    ASSERT_NE(db, nullptr);
    CrmFree(reinterpret_cast<void**>(&db->journal.buffer));
    IsamOpenFile* notes = borrow(db, "PLRN.PEL");
    auto rec = recordOf(kFileKindNotes, 11);
    put(rec, 20, "C1");
    ASSERT_EQ(RecordInsert(db, kFileKindNotes, notes, rec.data(), static_cast<uint16_t>(rec.size()),
                           nullptr, 4),
              0);
    put(rec, 122, "text");
    ASSERT_EQ(RecordUpdate(false, db, notes->fileNumber, notes, rec.data(),
                           static_cast<uint16_t>(rec.size()), nullptr, 4, nullptr),
              0);
    ASSERT_EQ(RecordDelete(db, kFileKindNotes, rec.data(), notes), 0);
    FileHandleRelease(notes);
    EXPECT_EQ(journal(db).size(), 0u);
    EXPECT_EQ(db->journal.buffer, nullptr) << "no buffer without the journal";
}

}  // namespace
