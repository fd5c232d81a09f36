// Tests of the change journal writer on data directories made by the tool: field-change
// records with their value and time stamp, the field comparisons, the update routines in force
// and their override, and a journal switched off. What each file kind writes is pinned by
// journal_maps_test.cpp.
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
#include "tests/crm/dict_records.h"

namespace {

// Same number as machine= in the system lines below, so the records built by recordOf carry the
// machine number that the data directory is made with.
constexpr uint32_t kMachine = 4242;
const std::string kJournalOn =
    "system multiuser=1 machine=4242 journal=1\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

// Each test makes its own data directory, opens it as klovud, fills the journal context in
// db->journal by hand where needed, calls the writer, and then reads PLRTRAN.PEL back to see what
// was written. The context must have its fileKind set before a compare or write, because the
// record layout depends on the kind.
class JournalTest : public CrmTestEnv {
protected:
    // A test may pin the clock with rcClockSet. The reset comes before the base teardown so that
    // the pinned time does not carry over into the next test of the same process.
    void TearDown() override {
        rcClockReset();
        CrmTestEnv::TearDown();
    }

    // The users text must hold KLOVUD with password master, because the login here is fixed. A
    // failed open gives null, which callers check with ASSERT_NE before touching the journal.
    IsamDatabase* open(const std::string& users) {
        std::string dir = dataDir("data" + std::to_string(sources_ + 1), users);
        IsamDatabase* db = openDatabase(dir, "klovud", "master", "Jrn");
        // Tests call the record writer directly and so need a buffer even where opening the
        // database left none. A buffer that is already there is kept.
        if (db && !db->journal.buffer)
            db->journal.buffer = static_cast<uint8_t*>(CrmAlloc(kJournalBufferSize));
        return db;
    }

    static IsamOpenFile* borrow(IsamDatabase* db, const char* name) { return borrowFile(db, name); }
    // Reads the journal file back as whole records. The limit lies 300 bytes above the writer's
    // own buffer size, so a record as large as that buffer still fits.
    static std::vector<std::vector<uint8_t>> journal(IsamDatabase* db) {
        return fileRecords(db, "PLRTRAN.PEL", kJournalBufferSize + 300);
    }
    static std::vector<uint8_t> recordOf(uint8_t kind, uint32_t sequence) {
        return DictZeroRecord(kind, kMachine, sequence);
    }
    // Copies the characters without a terminator and without a bounds check. In a zeroed record
    // the byte after the text ends it; a shorter text put over a longer one would leave the old
    // tail standing.
    static void put(std::vector<uint8_t>& r, size_t offset, const std::string& text) {
        std::memcpy(r.data() + offset, text.data(), text.size());
    }
};

TEST_F(JournalTest, FieldRecordsCarryTheirValueAndTimeStamp) {
    IsamDatabase* db = open(kJournalOn);
    ASSERT_NE(db, nullptr);
    std::tm t{};
    t.tm_year = 2024 - 1900;
    // tm_mon counts from 0, so 11 is December and must come out as 12 in the date bytes below.
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 59;
    // A negative value lets mktime work out whether daylight saving time applies, so the local
    // hour stays 23 in whatever zone the test runs.
    t.tm_isdst = -1;
    // The 999 must come out as 99 in the first time byte: the fraction is cut down to hundredths,
    // since rounding up would give 100.
    rcClockSet({std::mktime(&t), 999});

    db->journal.fileKind = kFileKindNotes;
    JournalRecordInit(db->journal.buffer);
    // A freshly initialised record has all bits set in the field number and in the second half of
    // the record id, while the related id is zero.
    EXPECT_EQ(rdU16(db->journal.buffer + kJournalFieldOffset), 65535);
    EXPECT_EQ(rdU32(db->journal.buffer + kJournalRecordIdOffset + 4), 4294967295u);
    EXPECT_EQ(rdU32(db->journal.buffer + kJournalRelatedIdOffset), 0u);
    // The length 4 counts the terminator of "abc". The value starts at 96, so the stored record is
    // 96 + 4 = 100 bytes long and not the size of the buffer.
    ASSERT_EQ(JournalWriteField(db->journal.journalFile, &db->journal, 10, "abc", 4), 0);
    // One byte over the largest value: the write is refused with an error instead of being cut
    // short, and the count of one record below shows that nothing reached the file.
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
    // Day, month, then the year with its low byte first: 2024 is 0x07E8, stored as E8 07.
    const uint8_t date[] = {31, 12, 2024 & 0xFF, 2024 >> 8};
    // Stored from the smallest unit up: hundredths, seconds, minutes, hours.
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
    // Zero and minus zero are equal as numbers but differ in the sign bit, so the number compare
    // sees no change where the byte compare does.
    wrF64(a.data() + 42, 0.0);
    wrF64(b.data() + 42, -0.0);
    EXPECT_FALSE(
        JournalFieldDiffers(&db->journal, JournalCompare::kF64, a.data(), b.data(), 42, 8));
    EXPECT_TRUE(
        JournalFieldDiffers(&db->journal, JournalCompare::kBytes, a.data(), b.data(), 42, 8));
    put(a, 50, "abc");
    put(b, 50, "abC");
    // Text compares with regard to case. Its width is passed as 0 because the text ends at its
    // terminator.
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
    // With no terminator from 220 on, the length is what is left of the record.
    EXPECT_EQ(JournalTextLength(&db->journal, a.data(), 220), a.size() - 220);
    wrU16(a.data() + 12, 1);
    EXPECT_TRUE(JournalFieldDiffers(&db->journal, JournalCompare::kU16, a.data(), b.data(), 12, 2));
    // A pair: the text at 50 or the u16 at the offset given as the width.
    EXPECT_TRUE(
        JournalFieldDiffers(&db->journal, JournalCompare::kPair, a.data(), b.data(), 50, 12));
    // Both halves now agree. The text at 50 was equal before, so the difference found above came
    // from the u16 at 12 alone.
    wrU16(b.data() + 12, 1);
    EXPECT_FALSE(
        JournalFieldDiffers(&db->journal, JournalCompare::kPair, a.data(), b.data(), 50, 12));
}

TEST_F(JournalTest, TheKindsRoutinesAreInForceAndATestMayReplaceOne) {
    EXPECT_EQ(JournalUpdateMapGet(kFileKindClient), JournalUpdateClient);
    EXPECT_EQ(JournalUpdateMapGet(kFileKindOpportunity), JournalUpdateOpportunity);
    EXPECT_EQ(JournalUpdateMapGet(kFileKindOppDetail), JournalUpdateOppDetail);
    EXPECT_EQ(JournalUpdateMapGet(kFileKindNotes), JournalUpdateFields);
    // A kind without a routine gives null, which JournalUpdate takes as nothing to write and not
    // as an error.
    EXPECT_EQ(JournalUpdateMapGet(kFileKindTeam), nullptr);

    IsamDatabase* db = open(kJournalOn);
    ASSERT_NE(db, nullptr);
    auto a = recordOf(kFileKindNotes, 1);
    auto b = a;
    put(b, 122, "changed");
    db->journal.groupMode = 1;  // the text at 122: the group-mode layout
    db->journal.fileKind = kFileKindNotes;
    // The context holds only pointers to the two records, so a and b must outlive the
    // JournalUpdate calls.
    db->journal.oldRecord = a.data();
    db->journal.newRecord = b.data();
    // Setting returns the routine that was in force. The map is not tied to a database, so the old
    // routine has to be put back or later tests would run without it.
    const JournalUpdateMap before = JournalUpdateMapSet(kFileKindNotes, nullptr);
    EXPECT_EQ(JournalUpdate(&db->journal), 0);
    EXPECT_EQ(journal(db).size(), 0u) << "no routine: no record";
    EXPECT_EQ(JournalUpdateMapSet(kFileKindNotes, before), nullptr);
    EXPECT_EQ(JournalUpdate(&db->journal), 0);
    EXPECT_EQ(journal(db).size(), 1u);
    // A kind's own routine writes nothing for a context of another kind.
    EXPECT_EQ(JournalUpdateClient(db->journal.journalFile, &db->journal), 0);
    EXPECT_EQ(journal(db).size(), 1u);
}

TEST_F(JournalTest, AJournalSwitchedOffWritesNothing) {
    IsamDatabase* db = open(
        "system multiuser=1 machine=4242 journal=0\n"
        "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15\n");
    ASSERT_NE(db, nullptr);
    // open() put a buffer here. It is freed so that the last check can tell whether insert, update
    // or delete allocated one; that check relies on the pointer being null from here on.
    CrmFree(reinterpret_cast<void**>(&db->journal.buffer));
    IsamOpenFile* notes = borrow(db, "PLRN.PEL");
    auto rec = recordOf(kFileKindNotes, 11);
    put(rec, 20, "C1");
    ASSERT_EQ(RecordInsert(db, kFileKindNotes, notes, rec.data(), static_cast<uint16_t>(rec.size()),
                           nullptr, 4),
              0);
    put(rec, 122, "text");
    // The text at 122 now differs from the inserted record, so this is a real change and the empty
    // journal is not due to equal records.
    ASSERT_EQ(RecordUpdate(false, db, notes->fileNumber, notes, rec.data(),
                           static_cast<uint16_t>(rec.size()), nullptr, 4, nullptr),
              0);
    ASSERT_EQ(RecordDelete(db, kFileKindNotes, rec.data(), notes), 0);
    FileHandleRelease(notes);
    EXPECT_EQ(journal(db).size(), 0u);
    EXPECT_EQ(db->journal.buffer, nullptr) << "no buffer without the journal";
}

}  // namespace
