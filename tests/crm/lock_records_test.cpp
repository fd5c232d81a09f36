// Tests of the logical locks on data directories made by the tool, with two sessions of the
// process as two clients: an entry's lock blocks the other client until it is released, a lock
// record that the other session has just created counts as found, the library lock is taken
// once per context, and the SoftLock table's Locked column shows and sets a lock without
// disturbing the one this context holds.
#include "crm/lock_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "crm/btrieve_gateway.h"
#include "crm/dictionary.h"
#include "crm/record_access.h"
#include "tests/crm/crm_test_env.h"

namespace {

const std::string kUsers =
    "system multiuser=1 machine=31 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n"
    "user ANNA password=anna rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";
constexpr int kLocked = -4084;

// Answers "not found" once to the first locking read on one position block.
const void* gMissOn = nullptr;
int16_t missingOnce(uint16_t op, void* posBlock, void* data, uint32_t* dataLen, void* key,
                    uint8_t keyLen, int8_t keyNum, const uint8_t* clientId) {
    if (posBlock && posBlock == gMissOn && op == kBtrGetEqual + kLockBiasTake) {
        gMissOn = nullptr;
        return kBtrKeyNotFound;
    }
    return BTRCALLID(op, posBlock, data, dataLen, key, keyLen, keyNum, clientId);
}

class LockRecordsTest : public CrmTestEnv {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        dir_ = dataDir("data", kUsers);
        a_ = openDatabase(dir_, "klovud", "master", "Lock");
        b_ = openDatabase(dir_, "anna", "anna", "Lock");
        ASSERT_NE(a_, nullptr);
        ASSERT_NE(b_, nullptr);
    }
    void TearDown() override {
        BtrvSetEntryPoints({});
        CrmTestEnv::TearDown();
    }

    static std::vector<uint8_t> clientRecord(const std::string& id, uint16_t number) {
        std::vector<uint8_t> r(2038);
        std::memcpy(r.data() + kClientIdOffset, id.data(), std::min<size_t>(id.size(), 24));
        wrU16(r.data() + kClientNumberOffset, number);
        return r;
    }

    std::string dir_;
    IsamDatabase* a_ = nullptr;
    IsamDatabase* b_ = nullptr;
};

TEST_F(LockRecordsTest, AnEntryLockedByOneClientBlocksTheOtherUntilReleased) {
    const std::string id = "240501650001234567890C";
    auto rec = clientRecord(id, 2);
    ASSERT_EQ(LockTake(a_, kFileKindClient, rec.data(), kLockBiasTake), 0);

    // The lock record was made on first use.
    auto locks = fileRecords(a_, CrmRoleFile(kDictRoleLocks), kLockRecordSize);
    ASSERT_EQ(locks.size(), 1u);
    const uint8_t* l = locks[0].data();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(l)), id);
    EXPECT_EQ(rdU16(l + 24), 2);
    EXPECT_EQ(rdU16(l + 26), 65535);
    EXPECT_EQ(rdU16(l + 28), 0);
    EXPECT_EQ(rdU16(l + 30), 1);
    for (size_t i = 32; i < 164; ++i) ASSERT_EQ(l[i], 0xFF) << i;
    for (size_t i = 164; i < kLockRecordSize; ++i) ASSERT_EQ(l[i], 0) << i;

    // The other client fails at once, on the client record and on the SoftLock row alike.
    EXPECT_EQ(LockTake(b_, kFileKindClient, rec.data(), kLockBiasTake), kLocked);
    std::vector<uint8_t> row(kLockRecordSize);
    std::memcpy(row.data(), id.data(), id.size());
    wrU16(row.data() + 24, 2);
    EXPECT_EQ(LockTake(b_, kFileKindLocks, row.data(), kLockBiasTake), kLocked);
    // Another entry of the same client is free.
    auto other = clientRecord(id, 3);
    EXPECT_EQ(LockTake(b_, kFileKindClient, other.data(), kLockBiasTake), 0);
    EXPECT_EQ(LockRelease(b_, kFileKindClient, other.data()), 0);

    ASSERT_EQ(LockRelease(a_, kFileKindClient, rec.data()), 0);
    EXPECT_EQ(LockTake(b_, kFileKindLocks, row.data(), kLockBiasTake), 0);
    EXPECT_EQ(LockTake(a_, kFileKindClient, rec.data(), kLockBiasTake), kLocked);
    EXPECT_EQ(LockRelease(b_, kFileKindLocks, row.data()), 0);
    EXPECT_EQ(LockTake(a_, kFileKindClient, rec.data(), kLockBiasTake), 0);
    EXPECT_EQ(fileRecords(a_, CrmRoleFile(kDictRoleLocks), kLockRecordSize).size(), 2u);

    // Files of other kinds take no lock; neither does a call without a context.
    EXPECT_EQ(LockTake(b_, kFileKindNotes, rec.data(), kLockBiasTake), 0);
    EXPECT_EQ(LockTake(nullptr, kFileKindClient, rec.data(), kLockBiasTake), 0);

    // An id of 24 characters is locked under its first 23.
    auto longId = clientRecord(std::string(24, 'Z'), 0);
    ASSERT_EQ(LockTake(a_, kFileKindClient, longId.data(), kLockBiasTake), 0);
    auto shortId = clientRecord(std::string(23, 'Z'), 0);
    EXPECT_EQ(LockTake(b_, kFileKindClient, shortId.data(), kLockBiasTake), kLocked);
}

TEST_F(LockRecordsTest, ALockRecordJustCreatedByTheOtherSessionCountsAsFound) {
    const std::string id = "240501650001234567890C";
    auto rec = clientRecord(id, 0);
    ASSERT_EQ(LockTake(b_, kFileKindClient, rec.data(), kLockBiasTake), 0);
    ASSERT_EQ(LockRelease(b_, kFileKindClient, rec.data()), 0);
    // The first read of a_ misses the record that b_ has just made; its insert then meets it.
    gMissOn = a_->lockFile->posBlock;
    BtrvSetEntryPoints({nullptr, missingOnce});
    EXPECT_EQ(LockTake(a_, kFileKindClient, rec.data(), kLockBiasTake), 0);
    EXPECT_EQ(gMissOn, nullptr);
    BtrvSetEntryPoints({});
    EXPECT_EQ(LockTake(b_, kFileKindClient, rec.data(), kLockBiasTake), kLocked);
    EXPECT_EQ(fileRecords(a_, CrmRoleFile(kDictRoleLocks), kLockRecordSize).size(), 1u);
}

TEST_F(LockRecordsTest, TheLibraryLockIsTakenOncePerContext) {
    ASSERT_EQ(LockTake(a_, kFileKindStrategy, nullptr, kLockBiasTake), 0);
    EXPECT_EQ(a_->libraryLockHeld, 1u);
    auto library = fileRecords(a_, CrmRoleFile(kDictRoleStrategy), kLibraryReadSize);
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0].size(), kLibraryLockRecordSize);
    EXPECT_EQ(rdU32(library[0].data()), 31u) << "the machine database number";
    EXPECT_EQ(rdU32(library[0].data() + 4), 11u) << "the library file's first sequence number";
    EXPECT_EQ(rdU32(library[0].data() + 8), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(library[0].data() + 34), kLibraryLockName);

    // Held: a second library file takes nothing more; the other context is refused.
    EXPECT_EQ(LockTake(a_, kFileKindLibraryItems, nullptr, kLockBiasTake), 0);
    EXPECT_EQ(LockTake(b_, kFileKindLibraryLinks, nullptr, kLockBiasTake), kLocked);
    EXPECT_EQ(b_->libraryLockHeld, 0u);

    ASSERT_EQ(LockRelease(a_, kFileKindStrategy, nullptr), 0);
    EXPECT_EQ(a_->libraryLockHeld, 0u);
    EXPECT_EQ(LockRelease(a_, kFileKindStrategy, nullptr), 0) << "not held: nothing to do";
    EXPECT_EQ(LockTake(b_, kFileKindLibraryLinks, nullptr, kLockBiasTake), 0);
    EXPECT_EQ(b_->libraryLockHeld, 1u);
    EXPECT_EQ(fileRecords(a_, CrmRoleFile(kDictRoleStrategy), kLibraryReadSize).size(), 1u);
}

TEST_F(LockRecordsTest, TheLockedColumnShowsAndSetsTheEntrysLock) {
    auto cursor = [](IsamDatabase* db) {
        IsamCursor* c = nullptr;
        EXPECT_EQ(CursorOpen(db->session, db, "SoftLock", 0, &c), 0);
        return c;
    };
    IsamCursor* mine = cursor(a_);
    IsamCursor* theirs = cursor(b_);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    IsamColumn* lockedMine = CursorColumn(mine, 2);
    IsamColumn* lockedTheirs = CursorColumn(theirs, 2);
    ASSERT_NE(lockedMine, nullptr);
    ASSERT_STREQ(lockedMine->name, "Locked");
    for (IsamCursor* c : {mine, theirs}) {
        std::memcpy(c->record, "240501650001234567890C", 22);
        wrU16(c->record + 24, 1);
    }

    EXPECT_EQ(SoftLockIsLocked(theirs, lockedTheirs), 0) << "no one holds it";
    EXPECT_EQ(SoftLockIsLocked(mine, lockedMine), 0) << "the test above left no lock behind";
    ASSERT_EQ(SoftLockSet(mine, lockedMine, 1), 0);
    // The lock record names the row's entry: its Client_Id and Contact_Number.
    bool named = false;
    for (const auto& r : fileRecords(a_, CrmRoleFile(kDictRoleLocks), kLockRecordSize))
        named = named || (std::memcmp(r.data(), "240501650001234567890C", 22) == 0 &&
                          rdU16(r.data() + 24) == 1);
    EXPECT_TRUE(named);
    EXPECT_EQ(SoftLockIsLocked(theirs, lockedTheirs), 1);
    EXPECT_EQ(SoftLockIsLocked(mine, lockedMine), 0) << "held by this client, not another";
    EXPECT_EQ(SoftLockIsLocked(theirs, lockedTheirs), 1) << "looking did not release it";
    EXPECT_EQ(SoftLockSet(theirs, lockedTheirs, 1), kLocked);
    ASSERT_EQ(SoftLockSet(mine, lockedMine, 0), 0);
    EXPECT_EQ(SoftLockIsLocked(theirs, lockedTheirs), 0);
    EXPECT_EQ(SoftLockSet(theirs, lockedTheirs, 1), 0);
}

}  // namespace
