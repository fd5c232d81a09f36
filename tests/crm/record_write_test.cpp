// Tests of the record write path through the DRM entry points: insert, update and delete of a
// Company row with their records, change-journal records and logical locks; required values;
// a failure inside the write's transaction; a write over a row another session changed since it
// was read, and a write held from before its reads; AutoLock off.
#include "crm/record_write.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crm/btrieve_gateway.h"
#include "crm/dictionary.h"
#include "crm/journal.h"
#include "crm/lock_records.h"
#include "crm/record_access.h"
#include "platform/btrieve/btrieve.h"
#include "tests/crm/drm_fixture.h"

namespace {

// Counts the operations on the lock file and fails the record insert when asked.
int gLockCalls = 0;
bool gFailInsert = false;
const void* gLockPos = nullptr;
const void* gFailPos = nullptr;
int16_t probe(uint16_t op, void* posBlock, void* data, uint32_t* dataLen, void* key, uint8_t keyLen,
              int8_t keyNum, const uint8_t* clientId) {
    if (posBlock && posBlock == gLockPos) ++gLockCalls;
    if (gFailInsert && op == 2 && posBlock == gFailPos) return 18;  // disk full
    return BTRCALLID(op, posBlock, data, dataLen, key, keyLen, keyNum, clientId);
}

// The default user with the integrity rules (codes this layer does not answer yet) off.
const std::string kRulesOff = "VALIDATN_LEVEL=3\n";

class RecordWriteTest : public DrmFixture {
protected:
    void SetUp() override {
        DrmFixture::SetUp();
        dir_ = dataDir("data", kDrmUsers);
    }
    void TearDown() override {
        BtrvSetEntryPoints({});
        gFailInsert = false;
        gLockPos = nullptr;
        DrmFixture::TearDown();
    }
    void open(const char* user, const char* password, const std::string& options = "") {
        s_ = login(dir_, user, password, options);
        ASSERT_NE(s_, nullptr);
        db_ = table(s_);
        ASSERT_NE(db_, nullptr);
        c_ = cursor(s_, db_, "Company");
        ASSERT_NE(c_, nullptr);
    }
    size_t clients() { return fileRecords(db_, "PLRC.PEL", 4096).size(); }
    size_t journal() { return fileRecords(db_, "PLRTRAN.PEL", 4096).size(); }
    size_t locks() { return fileRecords(db_, "PLRD.PEL", 4096).size(); }

    std::string dir_;
    IsamSession* s_ = nullptr;
    IsamDatabase* db_ = nullptr;
    IsamCursor* c_ = nullptr;
};

TEST_F(RecordWriteTest, PrepareChecksModeAndPermission) {
    open("klovud", "master", kRulesOff);
    EXPECT_EQ(DrmPrepareUpdate(s_, c_, 1), -1003);
    EXPECT_EQ(DrmPrepareUpdate(s_, c_, 3), -1003);
    c_->permissions = kPermRead;
    EXPECT_EQ(DrmPrepareUpdate(s_, c_, 0), -1032);
    EXPECT_EQ(DrmPrepareUpdate(s_, c_, 2), -1032);
    EXPECT_EQ(DrmDeleteRecord(s_, c_), -1032);
}

TEST_F(RecordWriteTest, InsertUpdateAndDeleteWriteRecordsJournalAndReleaseLocks) {
    open("klovud", "master", kRulesOff);
    size_t journalBefore = journal();
    ASSERT_EQ(insertCompany(s_, c_, "Acme", "KLOVUD"), 0);
    EXPECT_EQ(clients(), 1u);
    size_t afterInsert = journal();
    EXPECT_GT(afterInsert, journalBefore);
    auto names = rows(s_, c_, "Company_Name");
    ASSERT_EQ(names, std::vector<std::string>{"Acme"});

    // Update the row in hand: its lock is taken and given back.
    ASSERT_EQ(DrmFetch(s_, c_, 0), 0);
    ASSERT_EQ(DrmPrepareUpdate(s_, c_, 2), 0);
    ASSERT_EQ(setText(s_, c_, "Company_Name", "Acme Two"), 0);
    ASSERT_EQ(DrmUpdate(s_, c_), 0);
    // Field records of an update come from the client file's journal field map, when one is in.
    if (JournalUpdateMapGet(kFileKindClient))
        EXPECT_GT(journal(), afterInsert);
    else
        EXPECT_EQ(journal(), afterInsert);
    EXPECT_EQ(rows(s_, c_, "Company_Name"), std::vector<std::string>{"Acme Two"});
    size_t lockRecords = locks();
    EXPECT_GE(lockRecords, 1u);

    // Another session can lock the entry: no lock was left behind.
    IsamSession* t = login(dir_, "vera", "vera");
    IsamDatabase* other = table(t);
    ASSERT_EQ(DrmFetch(s_, c_, 0), 0);
    EXPECT_EQ(LockTake(other, kFileKindClient, c_->record, kLockBiasTake), 0);
    EXPECT_NE(DrmDeleteRecord(s_, c_), 0);  // locked by the other client
    EXPECT_EQ(clients(), 1u);
    ASSERT_EQ(LockRelease(other, kFileKindClient, c_->record), 0);

    size_t beforeDelete = journal();
    ASSERT_EQ(DrmFetch(s_, c_, 0), 0);
    std::vector<uint8_t> image(c_->record, c_->record + c_->recordLength);
    ASSERT_EQ(DrmDeleteRecord(s_, c_), 0);
    EXPECT_EQ(clients(), 0u);
    EXPECT_GT(journal(), beforeDelete);
    // The delete gave its lock back.
    EXPECT_EQ(LockTake(other, kFileKindClient, image.data(), kLockBiasTake), 0);
    EXPECT_EQ(LockRelease(other, kFileKindClient, image.data()), 0);
}

// A company's delete rules delete the records of its entry in the lock file, its lock record
// among them: the delete's release unlocks the record it locked and makes no new one.
TEST_F(RecordWriteTest, ADeleteLeavesNoLockRecordOfItsEntry) {
    open("klovud", "master");
    const size_t before = locks();
    ASSERT_EQ(insertCompany(s_, c_, "Gone", "KLOVUD"), 0);
    ASSERT_EQ(DrmFetch(s_, c_, 0), 0);
    ASSERT_EQ(DrmPrepareUpdate(s_, c_, 2), 0);
    ASSERT_EQ(setText(s_, c_, "Phone_1", "555"), 0);
    ASSERT_EQ(DrmUpdate(s_, c_), 0);
    EXPECT_EQ(locks(), before + 1);  // the update's lock made the entry's lock record
    ASSERT_EQ(DrmFetch(s_, c_, 0), 0);
    std::vector<uint8_t> image(c_->record, c_->record + c_->recordLength);
    ASSERT_EQ(DrmDeleteRecord(s_, c_), 0);
    EXPECT_EQ(clients(), 0u);
    EXPECT_EQ(locks(), before);
    // Nothing of the entry stays locked: another client takes its lock.
    IsamDatabase* other = table(login(dir_, "vera", "vera"));
    EXPECT_EQ(LockTake(other, kFileKindClient, image.data(), kLockBiasTake), 0);
    EXPECT_EQ(LockRelease(other, kFileKindClient, image.data()), 0);
}

TEST_F(RecordWriteTest, RequiredValuesAndUpdatableColumns) {
    open("klovud", "master", kRulesOff);
    // Company_Name may not be NULL and has no default.
    ASSERT_EQ(DrmPrepareUpdate(s_, c_, 0), 0);
    ASSERT_EQ(setText(s_, c_, "Owner_Id", "KLOVUD"), 0);
    EXPECT_EQ(DrmUpdate(s_, c_), -4425);
    char text[200];
    uint32_t out = 0;
    ASSERT_EQ(DrmGetErrorText(s_, -4425, text, sizeof text, &out), 0);
    EXPECT_STREQ(text, " Null is invalid for :  - Company_Name");
    EXPECT_EQ(clients(), 0u);
    // A NULL set into it is refused at once and names it.
    ASSERT_EQ(DrmPrepareUpdate(s_, c_, 0), 0);
    EXPECT_EQ(DrmSetData(s_, c_, column(c_, "Company_Name"), "x", 1, 0, 1), -4425);
    // A column the insert may not set.
    EXPECT_EQ(setText(s_, c_, "Reverse_Phone_1", "123"), -4412);

    // An update after an insert does not inherit the insert's NULL marks.
    ASSERT_EQ(insertCompany(s_, c_, "Beta", "KLOVUD"), 0);
    ASSERT_EQ(DrmFetch(s_, c_, 0), 0);
    ASSERT_EQ(DrmPrepareUpdate(s_, c_, 0), 0);  // an insert left unfinished
    ASSERT_EQ(DrmFetch(s_, c_, 0), 0);
    ASSERT_EQ(DrmPrepareUpdate(s_, c_, 2), 0);
    ASSERT_EQ(setText(s_, c_, "Phone_1", "555"), 0);
    EXPECT_EQ(DrmUpdate(s_, c_), 0);
    EXPECT_EQ(rows(s_, c_, "Company_Name"), std::vector<std::string>{"Beta"});
}

TEST_F(RecordWriteTest, AFailureInsideTheWriteLeavesNothing) {
    open("klovud", "master", kRulesOff);
    ASSERT_EQ(insertCompany(s_, c_, "Keep", "KLOVUD"), 0);
    size_t journalBefore = journal();
    size_t locksBefore = locks();
    // The journal's insert fails after the record's own insert went through: the write's
    // transaction takes the record back.
    ASSERT_NE(db_->journal.journalFile, nullptr);
    gFailPos = db_->journal.journalFile->posBlock;
    gFailInsert = true;
    BtrvSetEntryPoints({nullptr, probe});
    EXPECT_EQ(insertCompany(s_, c_, "Lost", "KLOVUD"), kRecordJournalFailed);
    for (auto& r : fileRecords(db_, "PLRC.PEL", 4096))
        printf("DBG %u %u %.24s %u\n", rdU32(r.data()), rdU32(r.data() + 4),
               (const char*)r.data() + 24, rdU16(r.data() + 48));
    BtrvSetEntryPoints({});
    gFailInsert = false;
    EXPECT_EQ(clients(), 1u);
    EXPECT_EQ(journal(), journalBefore);
    EXPECT_EQ(locks(), locksBefore);
    EXPECT_EQ(rows(s_, c_, "Company_Name"), std::vector<std::string>{"Keep"});
}

// Two sessions (two clients of the record manager) on one Company row: the other session's
// change or delete since this one read the row makes this one's write a conflict that leaves
// nothing (no record change, no journal record, no lock); read again, the row takes the write.
TEST_F(RecordWriteTest, AWriteOverARowChangedByAnotherSessionIsAConflict) {
    open("klovud", "master", kRulesOff);
    IsamSession* t = login(dir_, "vera", "vera", kRulesOff);
    IsamDatabase* otherDb = table(t);
    IsamCursor* other = cursor(t, otherDb, "Company");
    ASSERT_NE(other, nullptr);
    struct Case {
        const char* what;
        bool otherDeletes;
        bool deletes;  // this session's write
    };
    const Case cases[] = {
        {"changed, update", false, false},
        {"changed, delete", false, true},
        {"deleted, update", true, false},
        {"deleted, delete", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (clients() == 0) {
            ASSERT_EQ(insertCompany(s_, c_, "Row", "KLOVUD"), 0);
        }
        ASSERT_EQ(DrmFetch(s_, c_, 0), 0);
        ASSERT_EQ(DrmFetch(t, other, 0), 0);
        if (c.otherDeletes) {
            ASSERT_EQ(DrmDeleteRecord(t, other), 0);
        } else {
            ASSERT_EQ(DrmPrepareUpdate(t, other, 2), 0);
            ASSERT_EQ(setText(t, other, "Phone_1", c.what), 0);
            ASSERT_EQ(DrmUpdate(t, other), 0);
        }
        auto write = [&] {
            if (c.deletes) return DrmDeleteRecord(s_, c_);
            int rc = DrmPrepareUpdate(s_, c_, 2);
            if (rc == 0) rc = setText(s_, c_, "Phone_2", c.what);
            return rc ? rc : DrmUpdate(s_, c_);
        };
        const size_t journalBefore = journal();
        const std::vector<uint8_t> image(c_->record, c_->record + c_->recordLength);
        EXPECT_EQ(write(), kWriteConflict);
        EXPECT_EQ(journal(), journalBefore);
        EXPECT_EQ(LockTake(otherDb, kFileKindClient, image.data(), kLockBiasTake), 0);
        EXPECT_EQ(LockRelease(otherDb, kFileKindClient, image.data()), 0);
        if (c.otherDeletes) {
            EXPECT_EQ(clients(), 0u);
            EXPECT_NE(DrmFetch(s_, c_, 0), 0);
            continue;
        }
        ASSERT_EQ(DrmFetch(t, other, 0), 0);
        EXPECT_EQ(getText(t, other, "Phone_1"), c.what);
        EXPECT_NE(getText(t, other, "Phone_2"), c.what);
        ASSERT_EQ(DrmFetch(s_, c_, 0), 0);
        ASSERT_EQ(write(), 0);
        EXPECT_GT(journal(), journalBefore);
        if (c.deletes) {
            EXPECT_EQ(clients(), 0u);
            continue;
        }
        ASSERT_EQ(DrmFetch(t, other, 0), 0);
        EXPECT_EQ(getText(t, other, "Phone_1"), c.what);
        EXPECT_EQ(getText(t, other, "Phone_2"), c.what);
    }
}

// A write held from before its reads (how a write that met a conflict is made again): another
// client's write cannot come between them, and is possible again once the held write ended,
// or once the hold is given up without a write.
TEST_F(RecordWriteTest, AHeldWriteKeepsOtherWritersOutUntilItEnds) {
    open("klovud", "master", kRulesOff);
    ASSERT_EQ(insertCompany(s_, c_, "Held", "KLOVUD"), 0);
    IsamSession* t = login(dir_, "vera", "vera", kRulesOff);
    IsamCursor* other = cursor(t, table(t), "Company");
    ASSERT_NE(other, nullptr);
    auto phone = [](IsamSession* s, IsamCursor* c, const char* value) {
        int rc = DrmFetch(s, c, 0);
        if (rc == 0) rc = DrmPrepareUpdate(s, c, 2);
        if (rc == 0) rc = setText(s, c, "Phone_1", value);
        return rc ? rc : DrmUpdate(s, c);
    };
    for (bool written : {true, false}) {
        SCOPED_TRACE(written ? "held write ends it" : "hold given up");
        ASSERT_EQ(DrmHoldWrite(s_, c_, 1), 0);
        ASSERT_EQ(DrmFetch(s_, c_, 0), 0);
        EXPECT_NE(phone(t, other, "vera"), 0);
        if (written) {
            EXPECT_EQ(phone(s_, c_, "klovud"), 0);
        } else {
            EXPECT_EQ(DrmHoldWrite(s_, c_, 0), 0);
        }
        EXPECT_EQ(phone(t, other, written ? "vera 1" : "vera 2"), 0);
    }
    ASSERT_EQ(DrmFetch(s_, c_, 0), 0);
    EXPECT_EQ(getText(s_, c_, "Phone_1"), "vera 2");
}

TEST_F(RecordWriteTest, AutoLockOffMakesNoLockCalls) {
    open("klovud", "master", kRulesOff + "AutoLock=FALSE\n");
    ASSERT_EQ(s_->autoLock, 0u);
    ASSERT_EQ(insertCompany(s_, c_, "Free", "KLOVUD"), 0);
    gLockPos = db_->lockFile ? db_->lockFile->posBlock : nullptr;
    ASSERT_NE(gLockPos, nullptr);
    gLockCalls = 0;
    BtrvSetEntryPoints({nullptr, probe});
    ASSERT_EQ(DrmFetch(s_, c_, 0), 0);
    ASSERT_EQ(DrmPrepareUpdate(s_, c_, 2), 0);
    ASSERT_EQ(setText(s_, c_, "Phone_1", "1"), 0);
    ASSERT_EQ(DrmUpdate(s_, c_), 0);
    ASSERT_EQ(DrmFetch(s_, c_, 0), 0);
    ASSERT_EQ(DrmDeleteRecord(s_, c_), 0);
    BtrvSetEntryPoints({});
    EXPECT_EQ(gLockCalls, 0);
    EXPECT_EQ(clients(), 0u);
}

}  // namespace
