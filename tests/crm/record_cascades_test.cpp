// Tests of the cascades and derived writes on data directories made by the tool: deletes by key
// prefix reach only the prefix and are journaled, related-entry links go on both sides, a main
// client record's privacy spreads to its other records, and the to-do entry of an opportunity
// activity is built from the activity, written, read back into it and handed to a new owner.
#include "crm/record_cascades.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "crm/record_access.h"
#include "crm/storage_values.h"
#include "tests/crm/crm_test_env.h"

namespace {

// Drives the cascade functions against real record files and judges them by the bytes left on
// disk. SetUp opens one database per test; the builders lay out zero-filled records at fixed byte
// offsets, and insert() stores them through RecordInsert. A test then calls one cascade and reads
// the whole file back with fileRecords, so records that must stay untouched are checked along with
// those that change. The builders share the counter serial_, which gives each record its own id,
// and the functions that want a cursor get a zeroed one with just the needed fields filled in.
constexpr uint32_t kMachine = 1234567890;
// The machine number here must equal kMachine: the to-do test expects HotlistWrite to stamp that
// number into a new entry.
const std::string kUsers =
    "system multiuser=1 machine=1234567890 journal=1\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

using Record = std::vector<uint8_t>;

// Copies the characters without a terminator, so the field has to be zeroed already. Writing
// "ANNA" over "KLOVUD" would leave "ANNAUD", which is why tests that replace a text clear the
// field first. There is no bounds check: offset plus length must fit in the record.
void putText(Record& r, size_t offset, const char* text) {
    std::memcpy(r.data() + offset, text, std::strlen(text));
}
// Stops at the first zero byte or at width, whichever comes first, so a field filled to its last
// byte is still read correctly. A 22-character id in its 24-byte field comes back as 22
// characters.
std::string textAt(const Record& r, size_t offset, size_t width) {
    return std::string(reinterpret_cast<const char*>(r.data() + offset),
                       strnlen(reinterpret_cast<const char*>(r.data() + offset), width));
}

class RecordCascadesTest : public CrmTestEnv {
protected:
    // The base SetUp runs first, before its data directory helper is used. A failed assertion here
    // keeps the test body from running, so tests use db_ without checking it again.
    void SetUp() override {
        CrmTestEnv::SetUp();
        db_ = openDatabase(dataDir("data", kUsers), "klovud", "master");
        ASSERT_NE(db_, nullptr);
    }

    // A record of the file with a record id of its own (machine, running number).
    Record fresh(const char* file, size_t size) {
        // The vector starts as all zeros, which putText and textAt rely on for padding and for
        // finding the end of a text.
        Record r(size);
        wrU32(r.data(), kMachine);
        // Incremented before use, so the first record of a test gets number 101. Builders that
        // call fresh() twice for the same client or opportunity still produce records with
        // different ids.
        wrU32(r.data() + 4, ++serial_);
        (void)file;
        return r;
    }
    // Takes the record by value: RecordInsert gets a writable pointer, and anything it changed
    // would stay in this copy and not reach the caller's image.
    void insert(const char* file, Record r) {
        IsamOpenFile* h = borrowFile(db_, file);
        ASSERT_NE(h, nullptr);
        uint8_t key[256] = {};
        EXPECT_EQ(RecordInsert(db_, CrmFileKindOf(fileNumberOf(file)), h, r.data(),
                               static_cast<uint16_t>(r.size()), key, 0),
                  0)
            << file;
        // Pairs with borrowFile. The insert above is checked with EXPECT, not ASSERT, so a failed
        // insert still gets here and the handle is given back.
        FileHandleRelease(h);
    }
    size_t count(const char* file) { return fileRecords(db_, file, 4096).size(); }

    // An opportunity detail record of a kind for the opportunity or client id and number.
    Record detail(uint16_t kind, const char* id, uint16_t number) {
        // The id fills bytes 8 to 31 and the number follows at 32. The fields at 34 and 38 are
        // left zero for the caller, and the kind sits behind them at 42.
        Record r = fresh("PLRQ.PEL", kOppDetailRecordSize);
        putText(r, 8, id);
        wrU16(r.data() + 32, number);
        wrU16(r.data() + 42, kind);
        return r;
    }
    Record hotlistFor(const char* client, uint16_t number) {
        Record r = fresh("PLRH.PEL", kHotlistRecordSize);
        putText(r, 8, "KLOVUD");
        putText(r, 28, client);
        // Directly behind the 24-byte client id (28 + 24 = 52), so a 26-byte key can cover both id
        // and number.
        wrU16(r.data() + 52, number);
        return r;
    }
    void opportunity(const char* oppId, uint16_t team, const char* owner, const char* client) {
        Record r = fresh("PLRO.PEL", 1750);
        putText(r, 8, client);
        wrU16(r.data() + 32, 0);
        putText(r, 34, oppId);
        putText(r, 86, owner);
        // Tests pass 65535 where the opportunity's own owner is expected on the to-do entry;
        // another value, such as 4, makes the member be looked up in that team.
        wrU16(r.data() + 102, team);
        insert("PLRO.PEL", r);
    }
    // An applied activity of the opportunity: starts 2026-03-10 09:30, lead 90 minutes.
    Record activity(const char* oppId, uint32_t step, uint32_t act) {
        // The record is returned and not stored, since some tests need an activity that exists
        // just in memory.
        Record r = detail(kOppDetailKindActivity, oppId, 0);
        wrU32(r.data() + 34, step);
        wrU32(r.data() + 38, act);
        wrU16(r.data() + 70, 3677);
        DateSet(r.data() + kActStartDateOffset, 2026, 3, 10);
        // The hour is in the highest byte of the time field and the minute in the one below; the
        // two lowest bytes stay zero.
        r[kActStartTimeOffset + 3] = 9;
        r[kActStartTimeOffset + 2] = 30;
        wrU16(r.data() + kActIconOffset, 7);
        wrU16(r.data() + kActAlarmOffset, 1);
        wrU32(r.data() + kActAlarmLeadOffset, 90);
        wrU16(r.data() + kActRespMemberOffset, 5);
        putText(r, kActPriorityOffset, "A1");
        putText(r, kActDetailOffset, "Call back about the offer");
        return r;
    }

    IsamDatabase* db_ = nullptr;
    uint32_t serial_ = 100;
};

TEST_F(RecordCascadesTest, DeleteByKeyPrefixTakesOnlyThePrefixAndJournalsEachDelete) {
    insert("PLRH.PEL", hotlistFor("260101650001234567890C", 0));
    insert("PLRH.PEL", hotlistFor("260101650001234567890C", 3));
    insert("PLRH.PEL", hotlistFor("260101650001234567890C", 3));
    insert("PLRH.PEL", hotlistFor("260101650011234567890C", 0));
    // Counted after the inserts, so journal records they may have written do not enter the
    // difference.
    const size_t journal = count("PLRTRAN.PEL");

    // The whole client (24 bytes, as an identifier).
    uint8_t key[26] = {};
    // Copying 22 characters into the zeroed key leaves bytes 22 and 23 zero, matching the padding
    // of the stored id. A prefix of 24 bytes leaves the number out, so the entries numbered 0, 3
    // and 3 all match, the duplicate pair included.
    std::memcpy(key, "260101650001234567890C", 22);
    ASSERT_EQ(DeleteByKeyPrefix(1, db_, key, 24, fileNumberOf("PLRH.PEL"), 3), 0);
    auto left = fileRecords(db_, "PLRH.PEL", kHotlistRecordSize);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(textAt(left[0], 28, 24), "260101650011234567890C");
    EXPECT_EQ(count("PLRTRAN.PEL"), journal + 3);

    // Nothing under the prefix, and the id and number of one contact.
    EXPECT_EQ(DeleteByKeyPrefix(1, db_, key, 24, fileNumberOf("PLRH.PEL"), 3), 0);
    insert("PLRH.PEL", hotlistFor("260101650011234567890C", 4));
    std::memcpy(key, "260101650011234567890C", 22);
    wrU16(key + 24, 4);
    // Two entries of this client exist now, numbered 0 and 4. The 26-byte prefix includes the
    // number, so just the second one goes.
    ASSERT_EQ(DeleteByKeyPrefix(1, db_, key, 26, fileNumberOf("PLRH.PEL"), 3), 0);
    left = fileRecords(db_, "PLRH.PEL", kHotlistRecordSize);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(rdU16(left[0].data() + 52), 0);
}

// A cascade may name a file the data directory does not have; that counts as success because there
// is nothing to delete. The two calls with a null argument each break one argument alone, so their
// error codes can be told apart.
TEST_F(RecordCascadesTest, DeleteByKeyPrefixCountsAnAbsentFileAsDone) {
    IsamDatabase* db = openDatabase(dirWithout("bare", kUsers, {"PLRP.PEL"}), "klovud", "master");
    ASSERT_NE(db, nullptr);
    uint8_t key[24] = {'X'};
    EXPECT_EQ(DeleteByKeyPrefix(1, db, key, 24, fileNumberOf("PLRP.PEL"), 1), 0);
    EXPECT_EQ(DeleteByKeyPrefix(0, nullptr, key, 24, 0, 0), kDatabaseInvalid);
    EXPECT_EQ(DeleteByKeyPrefix(0, db, nullptr, 24, 0, 0), kRecordBadArgument);
}

TEST_F(RecordCascadesTest, RelatedEntriesGoOnBothSides) {
    const char* x = "260101650001234567890C";
    const char* y = "260101650021234567890C";
    struct Link {
        const char* to;
        uint16_t toNumber;
        const char* from;
        uint16_t fromNumber;
    };
    // Traced through the two deletes: number 2 of x removes the second link, where x is the "to"
    // side, and the third, where it is the "from" side, leaving 4 of 6 records. Number 0 stands
    // for every number and removes the first and fourth as well. The last link names y on both
    // sides and stays.
    const Link links[] = {{x, 0, y, 0}, {x, 2, y, 1}, {y, 0, x, 2}, {y, 1, x, 0}, {y, 3, y, 0}};
    auto load = [&] {
        for (const Link& l : links) {
            Record r = detail(kOppDetailKindRelated, l.to, l.toNumber);
            putText(r, 44, l.from);
            wrU16(r.data() + 68, l.fromNumber);
            insert("PLRQ.PEL", r);
        }
    };
    load();
    // Carries the same id and number fields as a link to x, so it would be lost if the delete
    // matched the id without looking at the kind.
    insert("PLRQ.PEL", detail(kOppDetailKindActivity, x, 0));  // another kind of the same id

    // One number of the client: only the links naming x with number 2.
    uint8_t id[24] = {};
    std::memcpy(id, x, 22);
    ASSERT_EQ(RelatedEntriesDeleteFor(db_, id, 2), 0);
    EXPECT_EQ(count("PLRQ.PEL"), 4u);

    // Every number of the client: only y's link to itself and the activity stay.
    ASSERT_EQ(RelatedEntriesDeleteFor(db_, id, 0), 0);
    auto left = fileRecords(db_, "PLRQ.PEL", kOppDetailRecordSize);
    ASSERT_EQ(left.size(), 2u);
    for (const Record& r : left) {
        const bool selfLink = rdU16(r.data() + 42) == kOppDetailKindRelated &&
                              textAt(r, 8, 24) == y && textAt(r, 44, 24) == y;
        const bool act = rdU16(r.data() + 42) == kOppDetailKindActivity;
        EXPECT_TRUE(selfLink || act);
    }
}

TEST_F(RecordCascadesTest, PrivacySpreadsFromTheMainRecord) {
    const char* x = "260101650001234567890C";
    // Returns the image as it was inserted, so the caller can build the rewritten main record from
    // it while the stored one keeps its old values.
    auto client = [&](const char* id, uint16_t number, uint16_t priv, const char* owner) {
        Record r = fresh("PLRC.PEL", 2038);
        putText(r, 10, owner);
        wrU16(r.data() + 22, priv);
        putText(r, 24, id);
        wrU16(r.data() + 48, number);
        putText(r, 50, number ? "P" : "C");
        insert("PLRC.PEL", r);
        return r;
    };
    Record main = client(x, 0, 0, "KLOVUD");
    client(x, 1, 0, "KLOVUD");
    client(x, 2, 1, "ANNA");  // already carries the new values
    client("260101650021234567890C", 0, 0, "KLOVUD");

    // The cursor holds the main record being rewritten with the new values.
    Record written = main;
    wrU16(written.data() + 22, 1);
    std::memset(written.data() + 10, 0, 12);
    putText(written, 10, "ANNA");
    IsamCursor cursor{};
    cursor.database = db_;
    cursor.record = written.data();
    cursor.recordLength = static_cast<uint32_t>(written.size());
    // The arguments 22, 10 and 48 are the offsets at which the lambda above writes privacy, owner
    // and number; the 1 before the last is the new privacy. The new owner is taken from the
    // cursor's record.
    ASSERT_EQ(ClientRecordsSetPrivacy(&cursor, 24, written.data() + 24, fileNumberOf("PLRC.PEL"), 0,
                                      22, 10, 1, 48),
              0);
    for (const Record& r : fileRecords(db_, "PLRC.PEL", 2038)) {
        const bool ofX = textAt(r, 24, 24) == x;
        const uint16_t number = rdU16(r.data() + 48);
        // The main record itself is left to the write; the other client is not touched.
        const bool changed = ofX && number != 0;
        EXPECT_EQ(rdU16(r.data() + 22), changed ? 1 : 0) << number;
        EXPECT_EQ(textAt(r, 10, 12), changed ? "ANNA" : "KLOVUD") << number;
    }

    // The stored main record already carries the values asked for (owner compared without
    // case): the other records keep theirs.
    Record same = main;
    std::memset(same.data() + 10, 0, 12);
    putText(same, 10, "klovud");
    cursor.record = same.data();
    // The first call did not write the main record, so the file still holds privacy 0 and "KLOVUD"
    // for it. Asked for 0 and "klovud", the function finds no change and stops. A comparison with
    // case would see a new owner and overwrite "ANNA" in the others.
    ASSERT_EQ(ClientRecordsSetPrivacy(&cursor, 24, same.data() + 24, fileNumberOf("PLRC.PEL"), 0,
                                      22, 10, 0, 48),
              0);
    for (const Record& r : fileRecords(db_, "PLRC.PEL", 2038)) {
        if (textAt(r, 24, 24) == x && rdU16(r.data() + 48) != 0) {
            EXPECT_EQ(textAt(r, 10, 12), "ANNA");
        }
    }
}

TEST_F(RecordCascadesTest, PrivacyInGroupModeLeavesContactsTheirOwn) {
    const char* x = "260101650001234567890C";
    Record main;
    // Number 60001 does not fit a signed 16-bit value, so the number has to be handled as unsigned
    // throughout.
    for (uint16_t number : {0, 1, 60001}) {
        Record r = fresh("PLRC.PEL", 2038);
        putText(r, 10, "KLOVUD");
        putText(r, 24, x);
        wrU16(r.data() + 48, number);
        insert("PLRC.PEL", r);
        if (number == 0) main = r;
    }
    // Set after the inserts and directly on the session. In this mode record 1 keeps its own
    // privacy and the change reaches 60001; record 0 is left to the write, as in the other mode.
    db_->session->groupMode = 1;
    wrU16(main.data() + 22, 1);
    IsamCursor cursor{};
    cursor.database = db_;
    cursor.record = main.data();
    cursor.recordLength = static_cast<uint32_t>(main.size());
    ASSERT_EQ(ClientRecordsSetPrivacy(&cursor, 24, main.data() + 24, fileNumberOf("PLRC.PEL"), 0,
                                      22, 10, 1, 48),
              0);
    for (const Record& r : fileRecords(db_, "PLRC.PEL", 2038))
        EXPECT_EQ(rdU16(r.data() + 22), rdU16(r.data() + 48) == 60001 ? 1 : 0);
}

TEST_F(RecordCascadesTest, ToDoEntryFollowsTheActivity) {
    const char* opp = "260101650001234567890O";
    opportunity(opp, 65535, "ANNA", "260101650051234567890C");
    Record act = activity(opp, 11, 12);
    insert("PLRQ.PEL", act);
    IsamCursor cursor{};
    cursor.database = db_;

    Record hot(kHotlistRecordSize);
    ASSERT_EQ(HotlistFromOppActivity(&cursor, act.data(), hot.data()), 0);
    // These 34 bytes tie the entry to its activity: id (24), number (2), and the two 4-byte values
    // at 34 and 38, here 11 and 12.
    EXPECT_EQ(std::memcmp(hot.data() + kHotOppKeyOffset, act.data() + 8, 34), 0);
    EXPECT_EQ(textAt(hot, kHotOwnerOffset, 12), "ANNA");
    EXPECT_EQ(textAt(hot, kHotClientOffset, 24), "260101650051234567890C");
    EXPECT_EQ(textAt(hot, kHotTextOffset, 120), "Call back about the offer");
    EXPECT_EQ(textAt(hot, kHotPriorityOffset, 4), "A1");
    EXPECT_EQ(rdU16(hot.data() + kHotIconOffset), 7);
    EXPECT_EQ(hot[kHotLeadTimeOffset + 3], 8);  // 09:30 less 90 minutes
    EXPECT_EQ(hot[kHotLeadTimeOffset + 2], 0);
    EXPECT_EQ(
        MinutesBetween(hot.data() + kHotLeadDateOffset, hot.data() + kHotLeadTimeOffset,
                       hot.data() + kHotScheduleDateOffset, hot.data() + kHotScheduleTimeOffset),
        90);

    // A new entry takes the machine number and a sequence number; a rewrite keeps them.
    ASSERT_EQ(HotlistWrite(db_, hot.data(), nullptr, 0, 1), 0);
    // HotlistWrite puts the id into the caller's buffer. The second write depends on that: it
    // passes the same buffer with 0 as last argument and must replace the stored entry, so one
    // record is expected afterwards.
    EXPECT_EQ(rdU32(hot.data()), kMachine);
    EXPECT_NE(rdU32(hot.data() + 4), 0u);
    wrU16(hot.data() + kHotAlarmOffset, 0);
    DateSet(hot.data() + kHotLeadDateOffset, 2026, 3, 9);  // a day and 90 minutes ahead
    std::memset(hot.data() + kHotTextOffset, 0, kHotTextSize);
    putText(hot, kHotTextOffset, "Moved");
    ASSERT_EQ(HotlistWrite(db_, hot.data(), nullptr, 0, 0), 0);
    auto stored = fileRecords(db_, "PLRH.PEL", kHotlistRecordSize);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(textAt(stored[0], kHotTextOffset, 120), "Moved");

    Record back = act;
    // A value that neither the activity (1) nor the entry (0) holds, so reading 0 afterwards
    // proves it was copied from the entry.
    wrU16(back.data() + kActAlarmOffset, 9);
    ASSERT_EQ(OppActivityFromHotlist(db_, back.data()), 0);
    EXPECT_EQ(rdU16(back.data() + kActAlarmOffset), 0);
    EXPECT_EQ(textAt(back, kActDetailOffset, 254), "Moved");
    // The lead now runs from 9 March 08:00 to 10 March 09:30, which is one day (1440 minutes) plus
    // 90.
    EXPECT_EQ(rdU32(back.data() + kActAlarmLeadOffset), 1440u + 90u);

    // An activity without an entry is left as it is.
    Record other = activity(opp, 11, 13);
    Record before = other;
    EXPECT_EQ(OppActivityFromHotlist(db_, other.data()), 0);
    EXPECT_EQ(other, before);
}

TEST_F(RecordCascadesTest, ToDoEntryTakesTheTeamMemberAndTheContact) {
    const char* opp = "260101650011234567890O";
    opportunity(opp, 4, "ANNA", "260101650051234567890C");
    Record act = activity(opp, 11, 12);
    IsamCursor cursor{};
    cursor.database = db_;
    Record hot(kHotlistRecordSize);
    // Team 4 has no member 5.
    EXPECT_EQ(HotlistFromOppActivity(&cursor, act.data(), hot.data()), kRecordTeamMissing);

    const char* single = "260101650021234567890O";
    opportunity(single, 65535, "ANNA", "260101650051234567890C");
    Record withContact = activity(single, 1, 2);
    // The pair 21 and 22 is the link to the contact record built below, which carries the same two
    // values at 34 and 38.
    wrU32(withContact.data() + kActWithRoleOffset, 21);
    wrU32(withContact.data() + kActWithContactOffset, 22);
    // Without its OppContact record the opportunity's client stays.
    ASSERT_EQ(HotlistFromOppActivity(&cursor, withContact.data(), hot.data()), 0);
    EXPECT_EQ(textAt(hot, kHotClientOffset, 24), "260101650051234567890C");
    Record contact = detail(kOppDetailKindContact, single, 0);
    wrU32(contact.data() + 34, 21);
    wrU32(contact.data() + 38, 22);
    putText(contact, 44, "260101650061234567890C");
    wrU16(contact.data() + 68, 3);
    insert("PLRQ.PEL", contact);
    // The activity is the same as in the call before; the stored contact record alone makes the
    // client change, and its number 3 lands right behind the 24-byte id.
    ASSERT_EQ(HotlistFromOppActivity(&cursor, withContact.data(), hot.data()), 0);
    EXPECT_EQ(textAt(hot, kHotClientOffset, 24), "260101650061234567890C");
    EXPECT_EQ(rdU16(hot.data() + kHotClientOffset + 24), 3);
}

TEST_F(RecordCascadesTest, ActivitiesAreHandedToTheNewOwner) {
    const char* opp = "260101650001234567890O";
    const char* otherOpp = "260101650031234567890O";
    opportunity(opp, 65535, "KLOVUD", "260101650051234567890C");
    IsamCursor cursor{};
    cursor.database = db_;
    // Three activities of the opportunity (entries: open, completed, none), one of another.
    const uint32_t acts[] = {1, 2, 3};
    for (uint32_t a : acts) {
        Record r = activity(opp, 10, a);
        insert("PLRQ.PEL", r);
        // Leaves the third activity without a to-do entry, so the reassignment also meets an
        // activity that has nothing to hand over in PLRH.PEL.
        if (a == 3) continue;
        Record hot(kHotlistRecordSize);
        ASSERT_EQ(HotlistFromOppActivity(&cursor, r.data(), hot.data()), 0);
        wrU16(hot.data() + kHotCompletedOffset, a == 2 ? 1 : 0);
        ASSERT_EQ(HotlistWrite(db_, hot.data(), nullptr, 0, 1), 0);
    }
    insert("PLRQ.PEL", activity(otherOpp, 10, 1));

    uint8_t key[26] = {};
    std::memcpy(key, opp, 22);
    // The opportunity record still names KLOVUD; the new owner comes from the argument. The key is
    // the 24-byte id with number 0 behind it.
    ASSERT_EQ(OppActivitiesReassign(&cursor, db_, nullptr, fileNumberOf("PLRQ.PEL"), "ANNA", key),
              0);
    for (const Record& r : fileRecords(db_, "PLRQ.PEL", kOppDetailRecordSize))
        EXPECT_EQ(rdU16(r.data() + kActRespMemberOffset), textAt(r, 8, 24) == opp ? 0 : 5);
    // The responsible member is reset to 0 on all three activities, but a completed entry keeps
    // the owner it was finished under; just the open one passes to ANNA.
    for (const Record& h : fileRecords(db_, "PLRH.PEL", kHotlistRecordSize)) {
        const bool completed = rdU16(h.data() + kHotCompletedOffset) != 0;
        EXPECT_EQ(textAt(h, kHotOwnerOffset, 12), completed ? "KLOVUD" : "ANNA");
    }
}

}  // namespace
