// Tests of the record writers, transactions, sequence numbers and identifiers on data
// directories made by the tool: an insert and its journal record commit or abort together,
// an update whose field record fails is not written, the duplicate-id retry applies only to a
// fresh id, ids follow the day and the machine and stay unique under two processes, and
// sequence blocks are never handed out twice, also across an Abort.
#include "crm/record_access.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/byte_order.h"
#include "common/clock.h"
#include "crm/btrieve_gateway.h"
#include "crm/dictionary.h"
#include "crm/journal.h"
#include "crm/product_files.h"
#include "tests/crm/crm_test_env.h"

namespace {

// The same number stands in the system line of kUsers. Client records carry it in bytes 0 to 3 and
// generated ids spell it out in digits, so changing one place without the others breaks the id and
// journal comparisons.
constexpr uint32_t kMachine = 1234567890;
const std::string kUsers =
    "system multiuser=1 machine=1234567890 journal=1\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n"
    "user ANNA password=anna rights=0x10f,15,15,15,15,15,15,15,15 private=1\n";
// PLRC.PEL has fixed-length records, so this has to equal the recordLength of its specification.
// Buffers, inserts and reads of client records below are sized by it.
constexpr uint16_t kClientLength = 2038;

// A failure injected into the record manager: Insert and Update on one position block.
const void* gFailOn = nullptr;
// Stands in for the call entry point while a test has it installed. Calls it does not refuse go on
// to BTRCALLID unchanged, so reads, deletes and transaction operations keep working while one file
// rejects writes.
int16_t failingCall(uint16_t op, void* posBlock, void* data, uint32_t* dataLen, void* key,
                    uint8_t keyLen, int8_t keyNum, const uint8_t* clientId) {
    // Operations without a position block, and a gFailOn of null, must not match each other as
    // equal pointers, hence the null test first. A delete is let through too: in the delete test
    // it is the insert into the journal file that fails, not the delete of the client.
    if (posBlock && posBlock == gFailOn && (op == kBtrInsert || op == kBtrUpdate))
        return kBtrIoError;
    return BTRCALLID(op, posBlock, data, dataLen, key, keyLen, keyNum, clientId);
}

class RecordAccessTest : public CrmTestEnv {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        dir_ = dataDir("data", kUsers);
    }
    // Undoes the process-wide changes even when an ASSERT left a test halfway. The real entry
    // points come back before the base class tears down, so that closing sessions does not run
    // through a hook of the finished test.
    void TearDown() override {
        BtrvSetEntryPoints({});
        gFailOn = nullptr;
        rcClockReset();
        CrmTestEnv::TearDown();
    }

    IsamDatabase* open(const std::string& dir, const char* user = "klovud",
                       const char* password = "master") {
        return openDatabase(dir, user, password, "Rec");
    }
    IsamDatabase* open() { return open(dir_); }

    static uint8_t fileNumber(const char* name) { return fileNumberOf(name); }
    // The buffer of 13000 bytes exceeds the longest record in the product's table, the 12618 bytes
    // of PLRTRAN.PEL, so journal records also come back whole. The tests rely on the size of each
    // returned vector being the stored length.
    static std::vector<std::vector<uint8_t>> records(IsamDatabase* db, const char* name) {
        return fileRecords(db, name, 13000);
    }
    static IsamOpenFile* borrow(IsamDatabase* db, const char* name) { return borrowFile(db, name); }
    // Builds a zeroed record with its unique keys filled: machine and sequence at 0 and 4 form the
    // record id, id and number form key 0. Two records in one test need different sequences, or
    // the insert fails on the record id instead of the case being tested. The copies are not
    // bounded, so an id must fit its 24 bytes and a name its 60.
    static std::vector<uint8_t> client(const std::string& id, uint16_t number, uint32_t sequence,
                                       const char* name = "Acme") {
        std::vector<uint8_t> r(kClientLength);
        wrU32(r.data(), kMachine);
        wrU32(r.data() + 4, sequence);
        r[8] = '1';
        std::memcpy(r.data() + kClientIdOffset, id.data(), id.size());
        wrU16(r.data() + kClientNumberOffset, number);
        r[50] = 'C';
        std::memcpy(r.data() + 52, name, std::strlen(name));
        return r;
    }
    // The scan is bounded by the field size, so a field filled to its last byte without a NUL does
    // not run on into the number that follows it.
    static std::string idOf(const uint8_t* field) {
        return std::string(reinterpret_cast<const char*>(field),
                           strnlen(reinterpret_cast<const char*>(field), kIdFieldSize));
    }
    // Noon local time keeps the calendar day clear of midnight, and tm_isdst of -1 lets mktime
    // work out daylight saving itself. With a fixed hour near midnight, a shift of one hour could
    // change the date part of the ids.
    static void fixClock(int year, int month, int day) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = 12;
        t.tm_isdst = -1;
        rcClockSet({std::mktime(&t), 0});
    }

    std::string dir_;
};

TEST_F(RecordAccessTest, AnInsertAndItsJournalRecordCommitOrAbortTogether) {
    IsamDatabase* db = open();
    ASSERT_NE(db, nullptr);
    IsamOpenFile* clients = borrow(db, "PLRC.PEL");
    const std::string id = "240501650001234567890C";

    auto rec = client(id, 0, 11);
    // The writers do not have to open the transaction themselves: the caller begins it here and
    // closes it with TransactionEnd or TransactionAbort.
    ASSERT_EQ(BtrvOpNoPosition(db, 1919), 0);
    ASSERT_EQ(RecordInsert(db, kFileKindClient, clients, rec.data(), kClientLength, nullptr, -1),
              0);
    ASSERT_EQ(TransactionEnd(db), 0);
    ASSERT_EQ(records(db, "PLRC.PEL").size(), 1u);
    auto journal = records(db, "PLRTRAN.PEL");
    ASSERT_EQ(journal.size(), 1u);
    // An insert is journaled as the bare header with no value bytes behind it; the key text and
    // record id in that header identify the client.
    EXPECT_EQ(journal[0].size(), kJournalHeaderSize);
    EXPECT_EQ(rdU16(journal[0].data()), kFileKindClient);
    EXPECT_EQ(rdU16(journal[0].data() + 2), kJournalInsert);
    EXPECT_EQ(rdU32(journal[0].data() + 4), kMachine);
    EXPECT_EQ(idOf(journal[0].data() + kJournalKeyTextOffset), id);
    EXPECT_EQ(rdU32(journal[0].data() + kJournalRecordIdOffset + 4), 11u);

    // The journal refuses the second record: the Abort leaves neither behind.
    gFailOn = db->journal.journalFile->posBlock;
    BtrvSetEntryPoints({nullptr, failingCall});
    // Both the id (counter 65001) and the sequence (12) differ from the first record, so no
    // duplicate key can cause the failure and the refused journal insert is the one reason left.
    rec = client("240501650011234567890C", 0, 12);
    ASSERT_EQ(BtrvOpNoPosition(db, 1919), 0);
    EXPECT_EQ(RecordInsert(db, kFileKindClient, clients, rec.data(), kClientLength, nullptr, -1),
              kRecordJournalFailed);
    EXPECT_EQ(TransactionAbort(db), 0);
    EXPECT_EQ(records(db, "PLRC.PEL").size(), 1u);
    EXPECT_EQ(records(db, "PLRTRAN.PEL").size(), 1u);

    // A delete whose journal record fails keeps the record.
    uint8_t key[256] = {};
    // The id fills the front of a zeroed buffer, so bytes 24 and 25, the number segment of key 0,
    // read as 0 and match the number the record was stored with.
    std::memcpy(key, id.data(), id.size());
    std::vector<uint8_t> stored(kClientLength);
    uint16_t length = kClientLength;
    // A Btrieve delete acts on the record the position block stands on, so the client has to be
    // read before RecordDelete is called.
    ASSERT_EQ(
        BtrvOpHandle(&db->files, kBtrGetEqual, clients->posBlock, stored.data(), &length, key, 0),
        0);
    // Unlike the inserts above, this delete is called with no transaction begun by the test, so
    // keeping the record when the journal fails is up to RecordDelete.
    EXPECT_EQ(RecordDelete(db, kFileKindClient, stored.data(), clients), kRecordJournalFailed);
    EXPECT_EQ(records(db, "PLRC.PEL").size(), 1u);
    BtrvSetEntryPoints({});
    // The retry reads nothing anew, so the failed attempt must have left the handle and the stored
    // image fit for use.
    EXPECT_EQ(RecordDelete(db, kFileKindClient, stored.data(), clients), 0);
    EXPECT_EQ(records(db, "PLRC.PEL").size(), 0u);
    journal = records(db, "PLRTRAN.PEL");
    // The insert and this delete make two; neither of the two refused operations left a journal
    // record.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(rdU16(journal[1].data() + 2), kJournalDelete);
    FileHandleRelease(clients);
}

// A field map of the client file for the test: field 9, the name at 52.
int16_t nameMap(IsamOpenFile* journalFile, JournalContext* c) {
    // Returning 0 without writing is how an unchanged name yields no journal record while the
    // update itself still succeeds.
    if (!JournalFieldDiffers(c, JournalCompare::kText, c->oldRecord, c->newRecord, 52, 0)) return 0;
    JournalRecordInit(c->buffer);
    // Record id, key and value are all assembled in c->buffer after JournalRecordInit has prepared
    // it, so the initialization has to stay first. The record id is taken from the old image, the
    // key and the value from the new one.
    JournalSetRecordId(c->buffer, c->oldRecord);
    JournalSetKey(c->buffer, c->newRecord + kClientIdOffset, kIdFieldSize, 0);
    // The length counts the terminating NUL: for "New" the text length is 3, so 4 value bytes
    // follow the header.
    return JournalWriteField(journalFile, c, 9, c->newRecord + 52,
                             static_cast<uint32_t>(JournalTextLength(c, c->newRecord, 52) + 1));
}

TEST_F(RecordAccessTest, AnUpdateWhoseFieldRecordFailsIsNotWritten) {
    // The map is registered per file kind for the whole process, not per database. The previous
    // one is kept and put back at the end so that later tests do not journal through nameMap.
    JournalUpdateMap before = JournalUpdateMapSet(kFileKindClient, nameMap);
    IsamDatabase* db = open();
    ASSERT_NE(db, nullptr);
    IsamOpenFile* clients = borrow(db, "PLRC.PEL");
    const std::string id = "240501650001234567890C";
    auto rec = client(id, 0, 11, "Old");
    ASSERT_EQ(RecordInsert(db, kFileKindClient, clients, rec.data(), kClientLength, nullptr, -1),
              0);

    // Runs one complete update: read, change the name, begin, update, then commit or abort
    // according to the result. The result goes back to the caller, since one of the calls is
    // expected to fail.
    auto update = [&](const char* name) {
        uint8_t key[256] = {};
        std::memcpy(key, id.data(), id.size());
        uint16_t length = kClientLength;
        // Positions the file on the record, which a Btrieve update needs, and reloads rec from the
        // file. After a refused update rec would otherwise still hold the name that was never
        // stored.
        EXPECT_EQ(
            BtrvOpHandle(&db->files, kBtrGetEqual, clients->posBlock, rec.data(), &length, key, 0),
            0);
        // Clears all 60 bytes of the name, so a shorter name leaves no tail of a longer one behind
        // its NUL, and old and new images differ just in the text meant to change.
        std::memset(rec.data() + 52, 0, 60);
        std::memcpy(rec.data() + 52, name, std::strlen(name));
        EXPECT_EQ(BtrvOpNoPosition(db, 1919), 0);
        int rc = RecordUpdate(false, db, fileNumber("PLRC.PEL"), clients, rec.data(), kClientLength,
                              key, 0, nullptr);
        if (rc == 0)
            EXPECT_EQ(TransactionEnd(db), 0);
        else
            EXPECT_EQ(TransactionAbort(db), 0);
        return rc;
    };
    // Gives "?" unless exactly one client exists, so a lost or doubled record shows up as a failed
    // name comparison.
    auto storedName = [&]() {
        auto all = records(db, "PLRC.PEL");
        return all.size() == 1 ? std::string(reinterpret_cast<const char*>(all[0].data() + 52))
                               : std::string("?");
    };

    ASSERT_EQ(update("New"), 0);
    EXPECT_EQ(storedName(), "New");
    auto journal = records(db, "PLRTRAN.PEL");
    // One record from the insert of "Old" and one field change from the update.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1].size(), kJournalHeaderSize + 4) << "\"New\" and its NUL";
    EXPECT_EQ(rdU16(journal[1].data() + 2), kJournalFieldChange);
    EXPECT_EQ(rdU16(journal[1].data() + kJournalFieldOffset), 9);
    EXPECT_EQ(rdU32(journal[1].data() + kJournalValueLengthOffset), 4u);

    // The field record cannot be written: the update fails and leaves the record as it was.
    gFailOn = db->journal.journalFile->posBlock;
    BtrvSetEntryPoints({nullptr, failingCall});
    EXPECT_EQ(update("Newer"), kRecordJournalFailed);
    BtrvSetEntryPoints({});
    EXPECT_EQ(storedName(), "New");
    EXPECT_EQ(records(db, "PLRTRAN.PEL").size(), 2u);

    // Nothing changed: no field record.
    ASSERT_EQ(update("New"), 0);
    EXPECT_EQ(records(db, "PLRTRAN.PEL").size(), 2u);
    FileHandleRelease(clients);
    JournalUpdateMapSet(kFileKindClient, before);
}

TEST_F(RecordAccessTest, OnlyAFreshIdTakenMeanwhileIsReplaced) {
    IsamDatabase* db = open();
    IsamDatabase* other = open(dir_, "anna", "anna");
    ASSERT_NE(db, nullptr);
    ASSERT_NE(other, nullptr);
    IsamOpenFile* clients = borrow(db, "PLRC.PEL");
    IsamOpenFile* theirs = borrow(other, "PLRC.PEL");

    // A fresh id that another session writes first: the insert takes the next id.
    uint8_t fresh[kIdFieldSize];
    // The id comes from the counter of db but is first stored through other, which reproduces two
    // sessions arriving at the same id without needing real concurrency.
    ASSERT_EQ(SeqIdGenerate(db, db->clientCounterDate, &db->clientCounter, 'C', fresh), 0);
    auto first = client(idOf(fresh), 0, 11);
    ASSERT_EQ(
        RecordInsert(other, kFileKindClient, theirs, first.data(), kClientLength, nullptr, -1), 0);
    // Sequence 12 is unused, so the one unique key that collides is the client id, the case in
    // which the insert may choose a new one.
    auto mine = client(idOf(fresh), 0, 12);
    ASSERT_EQ(RecordInsert(db, kFileKindClient, clients, mine.data(), kClientLength, nullptr, -1),
              0);
    // The replacement id is written into the caller's own buffer. Code that saved the id before
    // the insert would hold that of another client, so it has to be read back from the record.
    const std::string replaced = idOf(mine.data() + kClientIdOffset);
    EXPECT_NE(replaced, idOf(fresh));
    // Characters 6 to 10 are the counter, behind the six of the date. The clock is not fixed in
    // this test, so the counter is compared and the date is left out.
    EXPECT_EQ(replaced.substr(6, 5), "65001");

    // A record that repeats the key of an existing entry (an address number, say) keeps its id
    // and fails.
    auto repeat = client(replaced, 0, 13);
    // The id was used up by the insert above and no longer counts as fresh. Sequence 13 is free,
    // which leaves the repeated id and number as the cause of the duplicate.
    EXPECT_EQ(RecordInsert(db, kFileKindClient, clients, repeat.data(), kClientLength, nullptr, -1),
              kRecordDuplicateKey);
    EXPECT_EQ(idOf(repeat.data() + kClientIdOffset), replaced);

    // A fresh id whose record repeats another key (its record id) keeps its id and fails.
    ASSERT_EQ(SeqIdGenerate(db, db->clientCounterDate, &db->clientCounter, 'C', fresh), 0);
    // Sequence 12 belongs to the record stored from mine. Another client id would not cure that
    // collision, so the error has to reach the caller.
    auto sameSequence = client(idOf(fresh), 0, 12);
    EXPECT_EQ(
        RecordInsert(db, kFileKindClient, clients, sameSequence.data(), kClientLength, nullptr, -1),
        kRecordDuplicateKey);
    EXPECT_EQ(idOf(sameSequence.data() + kClientIdOffset), idOf(fresh));
    EXPECT_EQ(records(db, "PLRC.PEL").size(), 2u);
    FileHandleRelease(clients);
    FileHandleRelease(theirs);
}

TEST_F(RecordAccessTest, IdsFollowTheDayTheMachineAndTheFile) {
    // The clock is set before the database is opened, so that a date taken during opening is
    // already the fixed one.
    fixClock(2024, 5, 1);
    IsamDatabase* db = open();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->clientCounter, 65000u);
    uint8_t id[kIdFieldSize];
    ASSERT_EQ(SeqIdGenerate(db, db->clientCounterDate, &db->clientCounter, 'C', id), 0);
    // The id is made up of the date 240501, the counter 65000, the machine 1234567890 and the
    // letter of the file: 6 + 5 + 10 + 1 = 22 characters. The two remaining bytes of the 24-byte
    // field have to be zero.
    EXPECT_EQ(idOf(id), "240501650001234567890C");
    EXPECT_EQ(id[22], 0);
    EXPECT_EQ(id[23], 0);
    ASSERT_EQ(SeqIdGenerate(db, db->clientCounterDate, &db->clientCounter, 'C', id), 0);
    EXPECT_EQ(idOf(id), "240501650011234567890C");
    // Opportunities count separately from clients, so the first one still gets 65000 after two
    // client ids were handed out.
    ASSERT_EQ(SeqIdGenerate(db, db->oppCounterDate, &db->oppCounter, 'O', id), 0);
    EXPECT_EQ(idOf(id), "240501650001234567890O");

    // The counter starts after the day's highest id; ids of earlier days do not count; past
    // 99999 the next day begins.
    IsamOpenFile* clients = borrow(db, "PLRC.PEL");
    // The cases build on each other in one file, so their order matters: each stored id must be
    // higher than those before it. The ids generated in between are not stored and do not
    // influence the next case.
    struct Case {
        const char* stored;
        const char* next;
    } cases[] = {
        {"240430700001234567890C", "240501650001234567890C"},
        {"240501712341234567890C", "240501712351234567890C"},
        {"240501999991234567890C", "240502650001234567890C"},
    };
    uint32_t sequence = 100;
    for (const Case& c : cases) {
        auto rec = client(c.stored, 0, ++sequence);
        ASSERT_EQ(
            RecordInsert(db, kFileKindClient, clients, rec.data(), kClientLength, nullptr, -1), 0);
        // Makes the next id start from the file again. Without it the first case would carry on
        // from the two client ids already handed out and ignore the stored record.
        ASSERT_EQ(IdCountersReset(db), 0) << c.stored;
        ASSERT_EQ(SeqIdGenerate(db, db->clientCounterDate, &db->clientCounter, 'C', id), 0);
        EXPECT_EQ(idOf(id), c.next) << c.stored;
    }
    FileHandleRelease(clients);
}

// Opening a context reads no key for the id counters; the first id handed out starts them
// after the day's highest id, also one another session wrote after the open.
TEST_F(RecordAccessTest, IdCountersStartAtTheFirstIdNotAtOpen) {
    fixClock(2024, 5, 1);
    // A lambda passed as a plain function pointer cannot capture, so the count lives in a static.
    // It is set to zero separately because the initializer runs once per process, even if the test
    // is repeated.
    static int lessOrEqualReads = 0;
    lessOrEqualReads = 0;
    // The hook counts key-only get-less-or-equal reads and passes every call on. It is in place
    // just while the context opens; the restore comes before the first id is generated, so reads
    // made then do not enter the count.
    BtrvEntryPoints before =
        BtrvSetEntryPoints({nullptr,
                            [](uint16_t op, void* pb, void* data, uint32_t* len, void* key,
                               uint8_t keyLen, int8_t keyNum, const uint8_t* clientId) -> int16_t {
                                if (op == kBtrGetLessOrEqual + kBtrKeyOnlyBias) ++lessOrEqualReads;
                                return BTRCALLID(op, pb, data, len, key, keyLen, keyNum, clientId);
                            }});
    IsamDatabase* db = open();
    BtrvSetEntryPoints(before);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(lessOrEqualReads, 0);

    IsamDatabase* other = open(dir_, "anna", "anna");
    ASSERT_NE(other, nullptr);
    IsamOpenFile* theirs = borrow(other, "PLRC.PEL");
    // Written after db was opened. Had db fixed its counter at opening, it would hand out 65000;
    // reading at the first id gives 65005.
    auto rec = client("240501650041234567890C", 0, 77);
    ASSERT_EQ(RecordInsert(other, kFileKindClient, theirs, rec.data(), kClientLength, nullptr, -1),
              0);
    FileHandleRelease(theirs);
    uint8_t id[kIdFieldSize];
    ASSERT_EQ(SeqIdGenerate(db, db->clientCounterDate, &db->clientCounter, 'C', id), 0);
    EXPECT_EQ(idOf(id), "240501650051234567890C");
}

// One process of the concurrency test: inserts clients with new ids and sequence numbers,
// half of them made before the write's transaction (so that they may collide) and half inside.
int insertClients(IsamDatabase* db, uint8_t clientFile, int count) {
    // Runs in a forked child, so problems are counted and returned rather than reported through
    // test assertions. A file that cannot be opened counts as the failure of all inserts.
    IsamOpenFile* clients = nullptr;
    if (CrmFileOpen(&db->files, clientFile, &clients, nullptr) != 0) return count;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> rec(kClientLength);
        uint32_t sequence = 0;
        // Odd rounds fetch sequence and id before the transaction, leaving a gap in which the
        // other process may store the same id; the insert must then replace it. Even rounds fetch
        // both inside the transaction.
        const bool early = i % 2 == 1;
        int rc = 0;
        if (early) {
            rc = SequenceNext(db, clientFile, clients, &sequence);
            if (rc == 0)
                rc = SeqIdGenerate(db, db->clientCounterDate, &db->clientCounter, 'C',
                                   rec.data() + kClientIdOffset);
        }
        if (rc == 0) rc = BtrvOpNoPosition(db, 1919);
        if (rc == 0 && !early) {
            rc = SequenceNext(db, clientFile, clients, &sequence);
            if (rc == 0)
                rc = SeqIdGenerate(db, db->clientCounterDate, &db->clientCounter, 'C',
                                   rec.data() + kClientIdOffset);
        }
        wrU32(rec.data(), kMachine);
        wrU32(rec.data() + 4, sequence);
        rec[50] = 'C';
        if (rc == 0)
            rc = RecordInsert(db, kFileKindClient, clients, rec.data(), kClientLength, nullptr, -1);
        // transactionOpen is tested because the begin itself may have failed. In the failing
        // branch the comma expression aborts but keeps the original error, so a successful abort
        // cannot turn a failed insert into a success.
        if (db->transactionOpen) rc = rc == 0 ? TransactionEnd(db) : (TransactionAbort(db), rc);
        if (rc != 0) ++failures;
    }
    FileHandleRelease(clients);
    return failures;
}

TEST_F(RecordAccessTest, IdsAndSequenceNumbersAreUniqueUnderTwoProcesses) {
    constexpr int kPerProcess = 40;
    // Blocks of one number: every sequence number is a new reservation of the counter record.
    {
        IsamDatabase* db = open();
        ASSERT_NE(db, nullptr);
        uint16_t kind = CrmFileKindOf(CrmRoleFile(kDictRoleClient));
        // Sessions with the counter layout store the counter under a remapped kind. The record
        // must be written under the kind that SequenceNext will look up, or the block size of 1
        // has no effect.
        if (db->session->counterLayout) CounterKindRemap(&kind);
        uint8_t counter[kCounterRecordSize] = {};
        wrU16(counter, kind);
        wrU16(counter + kCounterBlockOffset, 1);
        uint8_t key[256] = {};
        uint16_t length = kCounterRecordSize;
        ASSERT_EQ(BtrvOpHandle(&db->files, kBtrInsert, db->counterFile->posBlock, counter, &length,
                               key, 0),
                  0);
        // Closes the parent's sessions before the fork, so that the children inherit no open one
        // and each logs in on its own.
        SessionEndAll();
    }
    // The pipe is a starting gate: nothing is written to it, and the children wait in read until
    // the last write end is closed.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        std::string source = "Proc" + std::to_string(p);
        dataSource(source, "DataDirectory=" + dir_ + "\n");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A child has to close its inherited write end, because read reports end of file only
            // after every copy is closed; otherwise it would wait for itself forever.
            close(start[1]);
            char c;
            // End of file returns 0 and is the signal to start, so just a negative result is an
            // error. The exit codes tell the steps apart: 2 for the pipe, 3 for login or opening,
            // 1 for failed inserts.
            if (read(start[0], &c, 1) < 0) _exit(2);
            IsamSession* s = nullptr;
            IsamDatabase* db = nullptr;
            if (DrmBeginSession(&s, "klovud", "master", source.c_str()) != 0 ||
                DatabaseOpen(s, &s->databases, &db, &s->login) != 0)
                _exit(3);
            int failures = insertClients(db, CrmRoleFile(kDictRoleClient), kPerProcess);
            DrmEndSession(s);
            // _exit leaves without running the exit handlers inherited from the test runner or
            // flushing its buffered output a second time.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);  // both start now
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child killed by a signal fails here as well, because WIFEXITED is then false.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    IsamDatabase* db = open();
    ASSERT_NE(db, nullptr);
    auto all = records(db, "PLRC.PEL");
    EXPECT_EQ(all.size(), 2u * kPerProcess);
    std::set<std::string> ids;
    std::set<uint32_t> sequences;
    for (const auto& r : all) {
        const std::string id = idOf(r.data() + kClientIdOffset);
        EXPECT_EQ(id.size(), kIdLength);
        // Skips the six date digits and five counter digits; both processes share the machine
        // number, so uniqueness has to come from the counter alone.
        EXPECT_EQ(id.substr(11), "1234567890C");
        ids.insert(id);
        sequences.insert(rdU32(r.data() + 4));
    }
    // A set drops repeated values, so a size equal to the number of records shows that none
    // occurred twice.
    EXPECT_EQ(ids.size(), all.size());
    EXPECT_EQ(sequences.size(), all.size());
    EXPECT_EQ(records(db, "PLRTRAN.PEL").size(), all.size()) << "one journal record each";
}

TEST_F(RecordAccessTest, SequenceBlocksAreNeverHandedOutTwiceAlsoAcrossAnAbort) {
    IsamDatabase* one = open();
    IsamDatabase* two = open(dir_, "anna", "anna");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    const uint8_t hotlist = fileNumber("PLRH.PEL");
    auto next = [&](IsamDatabase* db) {
        uint32_t n = 0;
        EXPECT_EQ(SequenceNext(db, hotlist, nullptr, &n), 0);
        return n;
    };
    std::vector<uint32_t> handed;
    // The first context now holds the block 11 to 20, of which 11 has been handed out.
    handed.push_back(next(one));
    EXPECT_EQ(handed[0], 11u) << "a file without records of this machine starts at 11";

    // The other context reserves a block inside a write that is aborted: the block goes back.
    ASSERT_EQ(BtrvOpNoPosition(two, 1919), 0);
    const uint32_t aborted = next(two);
    EXPECT_EQ(aborted, 21u) << "a block of 10 ends before 21";
    ASSERT_EQ(TransactionAbort(two), 0);
    // Besides the counter record, the context has to forget the block it kept in memory: had it
    // gone on counting, this call would return 22 instead of 21.
    handed.push_back(next(two));
    EXPECT_EQ(handed.back(), aborted) << "the aborted block is given back";

    // The first context uses up its block and takes the one after the other's.
    for (int i = 0; i < 10; ++i) handed.push_back(next(one));
    EXPECT_EQ(handed.back(), 31u);
    std::set<uint32_t> distinct(handed.begin(), handed.end());
    EXPECT_EQ(distinct.size(), handed.size());

    // A block reserved inside a write that commits stays reserved.
    ASSERT_EQ(BtrvOpNoPosition(two, 1919), 0);
    // These take 22 to 30, the rest of the second context's block, so that the following call has
    // to reserve inside the open transaction. The first context holds 31 to 40, hence 41.
    for (int i = 0; i < 9; ++i) next(two);
    const uint32_t refill = next(two);
    EXPECT_EQ(refill, 41u);
    ASSERT_EQ(TransactionEnd(two), 0);
    // After a commit the block in memory stays valid and counting goes on with 42, in contrast to
    // the abort above. The first context is unaffected and continues from 31 to 32.
    EXPECT_EQ(next(two), 42u);
    EXPECT_EQ(next(one), 32u);
}

TEST_F(RecordAccessTest, ANewBlockStartsAfterTheFilesHighestNumberOfThisMachine) {
    IsamDatabase* db = open();
    ASSERT_NE(db, nullptr);
    // PLRN.PEL stores 7 after 500, so the highest number decides and not the latest record.
    // PLRP.PEL has numbers just of the machines directly below and above this one in key order;
    // they must not count, which leaves the starting value 11.
    struct Case {
        const char* file;
        std::vector<std::pair<uint32_t, uint32_t>> stored;  // machine, sequence
        uint32_t first;
    } cases[] = {
        {"PLRH.PEL", {}, 11},
        {"PLRN.PEL", {{kMachine, 500}, {kMachine, 7}}, 501},
        {"PLRP.PEL", {{kMachine + 1, 900}, {kMachine - 1, 300}}, 11},
    };
    for (const Case& c : cases) {
        const uint8_t file = fileNumber(c.file);
        IsamOpenFile* h = borrow(db, c.file);
        for (auto [machine, sequence] : c.stored) {
            std::vector<uint8_t> rec(CrmFileSpecFind(c.file)->recordLength);
            wrU32(rec.data(), machine);
            wrU32(rec.data() + 4, sequence);
            uint8_t key[256] = {};
            uint16_t length = static_cast<uint16_t>(rec.size());
            // Inserts directly through the record manager, so the chosen machine and sequence
            // reach the file without the record writers being involved.
            ASSERT_EQ(
                BtrvOpHandle(&db->files, kBtrInsert, h->posBlock, rec.data(), &length, key, -1), 0);
        }
        uint32_t n = 0;
        ASSERT_EQ(SequenceNext(db, file, h, &n), 0) << c.file;
        EXPECT_EQ(n, c.first) << c.file;
        FileHandleRelease(h);
    }
}

TEST_F(RecordAccessTest, VariableRecordsEndAfterTheirLastText) {
    // Expected lengths include the NUL of the last text: 122 + 10 + 1 = 133 for the note, 734 + 7
    // + 1 = 742 and 1242 + 4 + 1 = 1247 for the opportunities. An empty strategy still keeps one
    // NUL behind its 370 bytes. The detail text fills its record to the end without a NUL and
    // stays at 300. Counter and client records are not shortened.
    struct Case {
        uint8_t kind;
        uint16_t length;
        std::vector<std::pair<uint16_t, std::string>> texts;
        uint16_t expected;
    } cases[] = {
        {kFileKindNotes, 9338, {{122, "0123456789"}}, 133},
        {kFileKindOpportunity, 1750, {{734, "comment"}}, 742},
        {kFileKindOpportunity, 1750, {{734, "comment"}, {1242, "done"}}, 1247},
        {kFileKindCounter, 16, {}, 16},
        {kFileKindClient, 2038, {}, 2038},
        {kFileKindStrategy, 1394, {}, 371},
        {kFileKindOppDetail, 300, {{246, std::string(60, 'x')}}, 300},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rec(c.length);
        for (const auto& [offset, text] : c.texts)
            std::memcpy(rec.data() + offset, text.data(),
                        std::min<size_t>(text.size(), rec.size() - offset));
        // The length is passed in as the size of the record buffer and comes back as the length to
        // write.
        uint16_t length = c.length;
        VarRecordLength(c.kind, rec.data(), &length);
        EXPECT_EQ(length, c.expected) << int(c.kind) << " " << c.length;
    }
}

TEST_F(RecordAccessTest, LookupsReadTheProductsRecords) {
    IsamDatabase* db = open();
    ASSERT_NE(db, nullptr);
    const std::string id = "240501650001234567890C";
    auto rec = client(id, 0, 11, "Acme");
    IsamOpenFile* clients = borrow(db, "PLRC.PEL");
    ASSERT_EQ(RecordInsert(db, kFileKindClient, clients, rec.data(), kClientLength, nullptr, -1),
              0);
    FileHandleRelease(clients);

    uint8_t key[26] = {};
    std::memcpy(key, id.data(), id.size());
    ASSERT_EQ(ClientRecordGet(db, key, sizeof key, 0), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(db->clientRecord + 52), "Acme");
    char name[8] = {};
    // Four bytes are read into a zeroed buffer of eight, so the terminating NUL comes from the
    // buffer.
    EXPECT_EQ(ClientFieldRead(db, key, 24, 0, 52, 4, name), 0);
    EXPECT_STREQ(name, "Acme");
    // Number 3 does not exist for this id. The two lookups report it differently: ClientRecordGet
    // with its own code, ClientFieldRead with the record manager's key-not-found.
    wrU16(key + 24, 3);
    EXPECT_EQ(ClientRecordGet(db, key, sizeof key, 0), kRecordClientMissing);
    EXPECT_EQ(ClientFieldRead(db, key, sizeof key, 0, 52, 4, name), kBtrvKeyNotFound);

    // Prefix and field reads, with their bounds.
    const uint8_t clientFile = fileNumber("PLRC.PEL");
    // The key still contains number 3, but a length of 24 covers the id alone, so the client is
    // found.
    EXPECT_EQ(KeyPrefixExists(1, db, key, 24, clientFile, 0), 0);
    // The text is the beginning of a stored id, yet all 24 bytes are compared, zeros included. The
    // prefix therefore means leading bytes of the key, not the start of a text.
    char partial[24] = "2405016500";
    EXPECT_EQ(KeyPrefixExists(1, db, partial, 24, clientFile, 0), kBtrvKeyNotFound);
    uint16_t u16 = 0;
    wrU16(key + 24, 0);
    EXPECT_EQ(RecordFieldU16(db, key, sizeof key, clientFile, 0, &u16, 48), 0);
    // One byte further than the accepted read at 48. The bounds check must answer before two bytes
    // are copied from beyond the permitted range.
    EXPECT_EQ(RecordFieldU16(db, key, sizeof key, clientFile, 0, &u16, 49), kRecordBufferSmall);
    char a[4] = {}, b[24] = {};
    EXPECT_EQ(RecordFieldsRead(db, clientFile, key, sizeof key, 0, 52, 4, a, 24, 22, b), 0);
    EXPECT_EQ(std::string(a, 4), "Acme");
    EXPECT_EQ(std::string(b, 22), id);
    // Here the first field would end at 497 + 4 = 501 and is refused. The second field is switched
    // off by a length of 0, for which a null target is accepted.
    EXPECT_EQ(RecordFieldsRead(db, clientFile, key, sizeof key, 0, 497, 4, a, 0, 0, nullptr),
              kRecordBufferSmall);

    // Teams: the single-user team holds only the session's user; a member and a leader.
    EXPECT_EQ(TeamMemberCheck(db, 65535, "klovud", 1), 0);
    EXPECT_EQ(TeamMemberCheck(db, 65535, "anna", 1), kBtrvKeyNotFound);
    IsamOpenFile* teams = borrow(db, "PLRDIST.PEL");
    // Three members of team 7, with the leader deliberately neither first nor last, so that
    // TeamLeaderGet cannot succeed by taking an end of the list.
    for (auto [member, user, leader] :
         {std::tuple{1, "ANNA", 0u}, std::tuple{2, "VERA", 1u}, std::tuple{3, "BORIS", 0u}}) {
        std::vector<uint8_t> t(490);
        wrU16(t.data(), 1);
        wrU16(t.data() + 2, 2);
        wrU16(t.data() + 4, 7);
        wrU16(t.data() + 6, static_cast<uint16_t>(member));
        std::memcpy(t.data() + 8, user, std::strlen(user));
        wrU32(t.data() + 100, leader);
        uint8_t k[256] = {};
        uint16_t length = 490;
        ASSERT_EQ(BtrvOpHandle(&db->files, kBtrInsert, teams->posBlock, t.data(), &length, k, -1),
                  0);
    }
    FileHandleRelease(teams);
    EXPECT_EQ(TeamMemberCheck(db, 7, "anna", 1), 0);
    EXPECT_EQ(TeamMemberCheck(db, 7, "ivan", 1), kBtrvKeyNotFound);
    EXPECT_EQ(TeamRecordExists(db, 7, 3, 2), 0);
    char user[12] = {};
    EXPECT_EQ(TeamMemberUserGet(db, 7, 3, user), 0);
    EXPECT_STREQ(user, "BORIS");
    EXPECT_EQ(TeamMemberUserGet(db, 7, 4, user), kRecordTeamMissing);
    EXPECT_EQ(TeamLeaderGet(db, 7, user), 0);
    EXPECT_STREQ(user, "VERA");
    EXPECT_EQ(TeamLeaderGet(db, 8, user), kRecordTeamMissing);
    // The leader of the single-user team is again the session's user, returned without a record.
    EXPECT_EQ(TeamLeaderGet(db, 65535, user), 0);
    EXPECT_STREQ(user, "KLOVUD");

    // List items of the user-defined field file, by code and by name.
    IsamOpenFile* udf = borrow(db, "PLRX.PEL");
    // The same word occurs in categories 5 and 6 in different case. The lookups below thus show
    // both that case is ignored and that the search stays inside its category: "GREEN" gives 1 in
    // category 6 and "green" gives 2 in category 5.
    for (auto [category, code, itemName] :
         {std::tuple{5, 1, "Red"}, std::tuple{5, 2, "Green"}, std::tuple{6, 1, "green"}}) {
        std::vector<uint8_t> item(182);
        wrU32(item.data(), kMachine);
        wrU32(item.data() + 4, static_cast<uint32_t>(category * 10 + code));
        wrU16(item.data() + 8, 2);
        wrU16(item.data() + 10, static_cast<uint16_t>(category));
        wrU16(item.data() + 12, static_cast<uint16_t>(code));
        std::memcpy(item.data() + 102, itemName, std::strlen(itemName));
        uint8_t k[256] = {};
        uint16_t length = 182;
        ASSERT_EQ(BtrvOpHandle(&db->files, kBtrInsert, udf->posBlock, item.data(), &length, k, -1),
                  0);
    }
    FileHandleRelease(udf);
    uint16_t code = 0;
    EXPECT_EQ(UdfItemCode(db, 6, &code, "GREEN", 5), 0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(UdfItemCode(db, 5, &code, "green", 5), 0);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(UdfItemCode(db, 6, &code, "Red", 3), kRecordItemNotFound);
    char text[30] = {};
    // The length goes in as the room for text, 29 plus a NUL in the 30-byte buffer, and comes back
    // as the length of the name. It has to be set again before each call, since the last one left
    // 5 in it.
    uint16_t length = 29;
    EXPECT_EQ(UdfItemName(db, 5, 2, text, &length, sizeof text), 0);
    EXPECT_STREQ(text, "Green");
    EXPECT_EQ(length, 5);
    length = 29;
    EXPECT_EQ(UdfItemName(db, 5, 3, text, &length, sizeof text), kRecordListItemMissing);
    // A length of 40 exceeds the 30 bytes of the target and is refused although "Green" itself
    // would fit.
    length = 40;
    EXPECT_EQ(UdfItemName(db, 5, 2, text, &length, sizeof text), kRecordBufferSmall);
}

TEST_F(RecordAccessTest, LibraryHotlistAndDetailLookups) {
    IsamDatabase* db = open();
    ASSERT_NE(db, nullptr);
    auto insert = [&](const char* file, std::vector<uint8_t> rec) {
        IsamOpenFile* h = borrow(db, file);
        uint8_t key[256] = {};
        uint16_t length = static_cast<uint16_t>(rec.size());
        EXPECT_EQ(BtrvOpHandle(&db->files, kBtrInsert, h->posBlock, rec.data(), &length, key, -1),
                  0)
            << file;
        FileHandleRelease(h);
    };
    // One running sequence serves all files of this test, which keeps the record ids unique and
    // lets the last check work out a record's number from its position.
    uint32_t sequence = 20;
    auto item = [&](uint32_t id, uint16_t score, uint16_t calcScore) {
        std::vector<uint8_t> r(474);
        wrU32(r.data(), kMachine);
        wrU32(r.data() + 4, ++sequence);
        wrU32(r.data() + 8, id);
        wrU16(r.data() + 28, score);
        wrU16(r.data() + 134, calcScore);
        insert("PLRZ.PEL", r);
    };
    auto link = [&](uint32_t from, uint32_t to, uint16_t weight) {
        std::vector<uint8_t> r(102);
        wrU32(r.data(), kMachine);
        wrU32(r.data() + 4, ++sequence);
        wrU32(r.data() + 8, from);
        wrU32(r.data() + 12, to);
        wrU16(r.data() + 18, weight);
        insert("PLRY.PEL", r);
    };
    item(201, 1, 10);
    item(202, 2, 45);
    item(204, 3, 50);
    link(100, 201, 5);
    link(100, 202, 7);
    link(100, 203, 9);  // its standing is missing: skipped
    link(101, 204, 1);

    uint32_t standing = 0;
    uint16_t score = 0;
    // Item 204 matches 50 exactly but hangs on strategy 101. Among the items of strategy 100, 202
    // with 45 is closer than 201 with 10. The score returned is the value at 28, not the one at
    // 134.
    EXPECT_EQ(StandingNearest(db, 1, 100, &standing, &score, 50), 0);
    EXPECT_EQ(standing, 202u);
    EXPECT_EQ(score, 2);
    EXPECT_EQ(StandingNearest(db, 0, 100, &standing, &score, 1), 0);
    EXPECT_EQ(standing, 201u);
    // A strategy without links is not an error: the call returns 0 and sets the standing to 0, so
    // callers have to test the standing and not just the result.
    EXPECT_EQ(StandingNearest(db, 1, 999, &standing, &score, 1), 0);
    EXPECT_EQ(standing, 0u);

    std::vector<uint8_t> opp(1750);
    wrU32(opp.data(), kMachine);
    wrU32(opp.data() + 4, ++sequence);
    std::memcpy(opp.data() + 34, "OPPX", 4);
    wrU16(opp.data() + 102, 7);
    wrU32(opp.data() + 98, 100);
    insert("PLRO.PEL", opp);
    uint8_t oppId[24] = "OPPX";
    uint16_t weight = 0;
    // The lookup takes two steps: the opportunity gives strategy 100, and the link from 100 to 202
    // gives the weight 7.
    EXPECT_EQ(StrategyLinkWeight(db, oppId, 202, &weight), 0);
    EXPECT_EQ(weight, 7);
    // Standing 204 is linked from strategy 101 alone. The weight of 100 replaces the 7 left by the
    // previous call, and the result is still 0.
    EXPECT_EQ(StrategyLinkWeight(db, oppId, 204, &weight), 0);
    EXPECT_EQ(weight, 100) << "no such link";
    uint8_t unknown[24] = "NONE";
    EXPECT_EQ(StrategyLinkWeight(db, unknown, 202, &weight), 0);
    EXPECT_EQ(weight, 100) << "no such opportunity";
    uint16_t team = 0;
    uint32_t strategy = 0;
    EXPECT_EQ(OpportunityRecordGet(db, oppId, 0, 1, &team, nullptr, nullptr, &strategy), 0);
    EXPECT_EQ(team, 7);
    EXPECT_EQ(strategy, 100u);

    // To-do entries: a completed one counts as missing.
    for (uint16_t completed : {0, 1}) {
        std::vector<uint8_t> entry(388);
        wrU32(entry.data(), kMachine);
        wrU32(entry.data() + 4, ++sequence);
        std::memcpy(entry.data() + 74, "OPPX", 4);
        // The value at 100 is a segment of key 4 and gives the two entries different keys, so the
        // completed one can be asked for by itself. The value at 72 is the completion mark.
        wrU32(entry.data() + 100, completed);
        wrU16(entry.data() + 72, completed);
        insert("PLRH.PEL", entry);
    }
    std::vector<uint8_t> entry(484);
    uint8_t key[34] = "OPPX";
    EXPECT_EQ(HotlistRead(db, entry.data(), key, sizeof key, 4), 0);
    // Moves the key to the completed entry. That record exists, so key-not-found comes from its
    // mark and not from a failed read.
    wrU32(key + 26, 1);
    EXPECT_EQ(HotlistRead(db, entry.data(), key, sizeof key, 4), kBtrvKeyNotFound);

    // A search among the details of one opportunity and kind.
    for (auto [kind, contact] : {std::pair{3, "C1"}, std::pair{3, "C2"}, std::pair{4, "C3"}}) {
        std::vector<uint8_t> detail(300);
        wrU32(detail.data(), kMachine);
        wrU32(detail.data() + 4, ++sequence);
        std::memcpy(detail.data() + 8, "OPPX", 4);
        wrU16(detail.data() + 42, static_cast<uint16_t>(kind));
        std::memcpy(detail.data() + 44, contact, 2);
        insert("PLRQ.PEL", detail);
    }
    // Key 2 consists of the opportunity id, a number at byte 24 and the kind at byte 26, set to 3
    // here. Within that key the two contact bytes at 44 are compared, and the four bytes at record
    // offset 4, the sequence number, are returned in found.
    auto search = [&](const char* contact, uint32_t* found) {
        std::vector<uint8_t> buffer(500);
        uint8_t k[256] = "OPPX";
        wrU16(k + 26, 3);
        return RecordSearch(db, fileNumber("PLRQ.PEL"), buffer.data(), kBtrGetGreaterOrEqual, 500,
                            k, 2, contact, 2, 44, nullptr, 0, 0, found, 4, 4);
    };
    uint32_t found = 0;
    EXPECT_EQ(search("c2", &found), 0);
    // The three details took consecutive sequence numbers with C2 in the middle, so its number is
    // one below the last. Finding it by "c2" shows that case is ignored.
    EXPECT_EQ(found, sequence - 1);
    EXPECT_EQ(search("C3", &found), kBtrvKeyNotFound) << "another kind";
}

}  // namespace
