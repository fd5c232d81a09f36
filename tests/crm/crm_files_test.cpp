// Tests of a database context's files: borrowing and giving back handles, paths and their
// limit, Stat counts, the key-only existence test, the system record and the user-id check on
// a data directory made by the tool; deferred closes, the accelerated re-open and the version
// check through a scripted record manager.
#include "crm/crm_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "crm/dictionary.h"
#include "crm/product_files.h"
#include "crm/login.h"
#include "tests/crm/crm_test_env.h"

namespace {

// Checks the layer that opens, lends out and closes record-manager files, at two levels.
// CrmFilesTest works on real files: SetUp makes a directory with two users, a session and a file
// context, and the tests open by dictionary number, then judge the handle, the return code and the
// session's errorPath. ScriptedFilesTest has no files: it swaps the record manager's entry points
// for functions that answer from a queue, so a test must queue its statuses before the call it
// examines. Record-manager failures come back as -4000 minus the status, as 41 giving -4041 shows.
class CrmFilesTest : public CrmTestEnv {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        dir_ = dataDir("data", kMultiUser + "user KLOVUD password=m\nuser ANNA password=a\n");
        ASSERT_EQ(SessionCreate(&session_, "CrmFilesTest"), 0);
        ASSERT_EQ(OpenFileListCreate(&files_, session_, dir_.c_str()), 0);
        // CrmFileOpen refuses a file whose present flag is 0, so the flags are raised here by hand
        // to let a test open what it needs.
        for (IsamFileState& f : files_.files) f.present = 1;
    }
    void TearDown() override {
        // Runs before the base TearDown, which ends the session this context was created with.
        // HandlesAreBorrowedAndGivenBack has closed files_ by then, so the close must also accept
        // a context that is already closed.
        OpenFileListClose(&files_);
        CrmTestEnv::TearDown();
    }
    // Scans the dictionary by name. An unknown name records a failure and yields 0, which is also
    // a number the scan can return, so the recorded failure is what tells the two apart.
    uint8_t fileNumber(const char* name) {
        for (uint16_t n = 0; n < DictView().fileCount; ++n)
            if (DictFileName(DictFileRecord(n)) == name) return static_cast<uint8_t>(n);
        ADD_FAILURE() << name;
        return 0;
    }

    std::string dir_;
    IsamSession* session_ = nullptr;
    IsamFileContext files_{};
};

TEST_F(CrmFilesTest, HandlesAreBorrowedAndGivenBack) {
    const uint8_t counters = fileNumber("PLRF.PEL");
    IsamOpenFile* first = nullptr;
    IsamOpenFile* also = nullptr;
    ASSERT_EQ(CrmFileOpen(&files_, counters, &first, &also), 0);
    EXPECT_EQ(first, also);
    EXPECT_EQ(first->inUse, 1);
    EXPECT_EQ(first->fileNumber, counters);

    // Two handles at once are two entries; given back, the first is taken again.
    IsamOpenFile* second = nullptr;
    ASSERT_EQ(CrmFileOpen(&files_, counters, &second, nullptr), 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(IsamListCount(files_.openFiles), 2);
    FileHandleRelease(first);
    FileHandleRelease(second);
    FileHandleRelease(nullptr);
    IsamOpenFile* again = nullptr;
    ASSERT_EQ(CrmFileOpen(&files_, counters, &again, nullptr), 0);
    // A released entry stays in the list with its file number, so the next borrow takes it over
    // and the count stays at 2.
    EXPECT_EQ(again, first);
    EXPECT_EQ(IsamListCount(files_.openFiles), 2);
    FileHandleRelease(again);

    // A file that is not present is not opened; one that does not exist gives the open's code.
    files_.files[counters].present = 0;
    // A non-null start value shows that the failed open clears the second out pointer itself.
    also = first;
    EXPECT_EQ(CrmFileOpen(&files_, counters, &again, &also), kFileOpenError);
    EXPECT_EQ(also, nullptr);
    EXPECT_EQ(CrmFileOpen(&files_, 200, &again, nullptr), kFileOpenError);
    std::string error;
    std::string bare = tmp_.file("bare");
    ASSERT_EQ(DataDirCreate(bare, {*CrmFileSpecFind("PLRF.PEL")}, error), 0) << error;
    IsamFileContext other{};
    ASSERT_EQ(OpenFileListCreate(&other, session_, bare.c_str()), 0);
    // The directory was made with PLRF.PEL alone. Raising the flag lets the open get past the
    // present check, so the failure comes from the record manager: status 12, file not found, as
    // -4012.
    other.files[fileNumber("PLRC.PEL")].present = 1;
    EXPECT_EQ(CrmFileOpen(&other, fileNumber("PLRC.PEL"), &again, nullptr), -4012);
    EXPECT_EQ(std::string(session_->errorPath), bare + "/PLRC.PEL");
    EXPECT_EQ(OpenFileListClose(&other), 0);

    EXPECT_EQ(OpenFileListClose(&files_), 0);
    EXPECT_EQ(files_.openFiles, nullptr);
}

TEST_F(CrmFilesTest, PathsAreJoinedOnceAndRefusedWhenTooLong) {
    uint8_t pos[kBtrPosBlockSize] = {};
    // dataDir returns a path ending in '/', so dropping the last character gives the form without
    // it.
    std::string bare = dir_.substr(0, dir_.size() - 1);
    // With or without the trailing '/'; a name holding a '/' is the path itself.
    struct Case {
        std::string directory, name;
    } cases[] = {{dir_, "PLRF.PEL"}, {bare, "PLRF.PEL"}, {"/no/such/place", dir_ + "PLRF.PEL"}};
    // The third case names a directory that does not exist and still opens, which shows that the
    // directory is ignored once the name holds a '/'.
    for (const Case& c : cases) {
        ASSERT_EQ(BtrvOpenFile(session_, c.directory.c_str(), c.name.c_str(), pos, nullptr), 0)
            << c.directory;
        EXPECT_EQ(CrmFileClose(session_->clientId, nullptr, pos), 0);
    }

    // The joined path holds at most 255 characters.
    std::string longDir = "/" + std::string(254 - std::strlen("/PLRF.PEL"), 'd');
    EXPECT_EQ(BtrvOpenFile(session_, longDir.c_str(), "PLRF.PEL", pos, nullptr), -4012)
        << "255 characters are tried";
    longDir += "d";
    EXPECT_EQ(BtrvOpenFile(session_, longDir.c_str(), "PLRF.PEL", pos, nullptr), kFileOpenError);
    // One more letter makes 256 characters. The open is refused before the record manager sees it,
    // and errorPath keeps the first 255, losing the final 'L'.
    EXPECT_EQ(std::string(session_->errorPath), (longDir + "/PLRF.PEL").substr(0, 255));
    IsamFileContext tooLong{};
    // Here the directory alone has 256 characters, so creating the context already fails. It is
    // closed all the same.
    EXPECT_EQ(OpenFileListCreate(&tooLong, session_, ("/" + std::string(255, 'd')).c_str()),
              kFileOpenError);
    OpenFileListClose(&tooLong);
}

TEST_F(CrmFilesTest, CountsKeysSystemRecordAndUserIds) {
    uint32_t count = 0;
    ASSERT_EQ(CrmFileRecordCount(&files_, UserFileNumber(), &count), 0);
    EXPECT_EQ(count, 3u) << "the system record and two users";
    ASSERT_EQ(CrmFileRecordCount(&files_, fileNumber("PLRC.PEL"), &count), 0);
    EXPECT_EQ(count, 0u);

    IsamOpenFile* users = nullptr;
    ASSERT_EQ(CrmFileOpen(&files_, UserFileNumber(), &users, nullptr), 0);
    // Builds a 14-byte key: a 16-bit kind, then the name padded with zeros to 12 bytes. Names must
    // not be longer than 12 characters, as the copy does not check.
    auto key = [](uint16_t kind, const char* name) {
        std::vector<uint8_t> k(14, 0);
        wrU16(k.data(), kind);
        std::memcpy(k.data() + 2, name, std::strlen(name));
        return k;
    };
    struct Case {
        uint16_t op;
        std::vector<uint8_t> key;
        int rc;
    } cases[] = {
        {kBtrGetEqual, key(2, "ANNA"), 0},
        {kBtrGetEqual, key(2, "NOBODY"), kBtrvKeyNotFound},
        {kBtrGetGreaterOrEqual, key(2, "ANNA"), 0},
        {kBtrGetGreaterOrEqual, key(2, "ANN"), kBtrvKeyNotFound},  // a greater key is no match
        {kBtrGetGreaterOrEqual, key(9, ""), kBtrvKeyNotFound},     // end of file
    };
    for (const Case& c : cases)
        EXPECT_EQ(BtrvGetByKey(&files_, 0, users, c.op, c.key.data(), 14, 0), c.rc)
            << c.op << " " << (c.key.data() + 2);
    FileHandleRelease(users);

    uint32_t machine = 0;
    EXPECT_EQ(SystemRecordRead(&files_, &machine), 0);
    EXPECT_EQ(machine, 77u);
    // The user was written as ANNA, so the check has to ignore case.
    EXPECT_EQ(UserIdCheck(&files_, "anna"), 0);
    EXPECT_EQ(UserIdCheck(&files_, "nobody"), kLoginBadUserId);

    IsamFileContext bare{};
    std::string error;
    std::string empty = tmp_.file("empty");
    ASSERT_EQ(DataDirCreate(empty, {*CrmFileSpecFind("PLRF.PEL")}, error), 0) << error;
    ASSERT_EQ(OpenFileListCreate(&bare, session_, empty.c_str()), 0);
    // This directory has no user file. With the flag up the open itself fails, with the flag down
    // it is not tried, and SystemRecordRead reports kLoginNoSystem both ways.
    bare.files[UserFileNumber()].present = 1;
    EXPECT_EQ(UserIdCheck(&bare, "anna"), kLoginNoUserFile);
    EXPECT_EQ(SystemRecordRead(&bare, &machine), kLoginNoSystem);
    bare.files[UserFileNumber()].present = 0;
    EXPECT_EQ(SystemRecordRead(&bare, &machine), kLoginNoSystem);
    OpenFileListClose(&bare);
}

// A scripted record manager: Close and Open answer with the statuses queued, Version with the
// reply queued; every call is recorded.
struct Script {
    // Taken from the front, one for each call; an empty queue answers 0.
    std::vector<int16_t> statuses;
    std::vector<uint8_t> version;
    // Operation and key number of each call, in call order.
    std::vector<std::pair<uint16_t, int8_t>> calls;
};
// The entry points are plain functions without a context argument, so they reach the running
// test's script through this global.
Script* gScript = nullptr;

int16_t scripted(uint16_t op, void*, void* data, uint32_t* dataLen, void*, uint8_t, int8_t keyNum) {
    gScript->calls.emplace_back(op, keyNum);
    // Copies no more than the caller's buffer holds and reports the copied length. The status
    // still comes from the queue, so a version reply can be paired with a failure.
    if (op == kBtrVersion && !gScript->version.empty()) {
        uint32_t n = std::min<uint32_t>(*dataLen, gScript->version.size());
        std::memcpy(data, gScript->version.data(), n);
        *dataLen = n;
    }
    if (gScript->statuses.empty()) return 0;
    int16_t status = gScript->statuses.front();
    gScript->statuses.erase(gScript->statuses.begin());
    return status;
}
// Drops the client id and forwards, so calls through both entry points share one queue and one
// record.
int16_t scriptedId(uint16_t op, void* pos, void* data, uint32_t* len, void* key, uint8_t keyLen,
                   int8_t keyNum, const uint8_t*) {
    return scripted(op, pos, data, len, key, keyLen, keyNum);
}

class ScriptedFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        gScript = &script_;
        saved_ = BtrvSetEntryPoints({scripted, scriptedId});
    }
    void TearDown() override {
        // The real entry points go back first, because scripted follows gScript without a null
        // check.
        BtrvSetEntryPoints(saved_);
        gScript = nullptr;
    }
    Script script_;
    BtrvEntryPoints saved_;
};

TEST_F(ScriptedFilesTest, RefusedClosesWaitForTheTransactionsEnd) {
    IsamFileContext files{};
    ASSERT_EQ(OpenFileListCreate(&files, nullptr, "/data"), 0);
    // The nonzero first byte makes a kept block distinguishable from a cleared one when
    // deferred[0][0] is read at the end.
    uint8_t pos[kBtrPosBlockSize] = {7};
    // One status more than the table has room for: 20 refused closes are kept for later and the
    // 21st finds it full.
    script_.statuses.assign(21, 41);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(CrmFileClose(nullptr, &files, pos), -4041) << i;
    EXPECT_EQ(files.deferredCount, 20);
    EXPECT_EQ(CrmFileClose(nullptr, &files, pos), kFileTooManyDeferred);
    EXPECT_EQ(CrmFileClose(nullptr, nullptr, pos), 0) << "without a context nothing is kept";
    script_.statuses = {41};
    EXPECT_EQ(CrmFileClose(nullptr, nullptr, pos), -4041);
    // The table still holds 20, and the 20 calls counted below show that this block was not added.
    // The 0 is therefore no sign that a block was kept.
    EXPECT_EQ(DeferCloseAdd(&files, pos), 0);

    script_.calls.clear();
    CloseDeferredFiles(&files);
    EXPECT_EQ(script_.calls.size(), 20u);
    EXPECT_EQ(files.deferredCount, 0);
    EXPECT_EQ(files.deferred[0][0], 0);
    EXPECT_EQ(OpenFileListClose(&files), 0);
}

TEST_F(ScriptedFilesTest, AnOpenRefusedForItsModeIsTriedAccelerated) {
    uint8_t pos[kBtrPosBlockSize] = {};
    // The first open, with mode 0 in the key number, meets status 88; the second, with mode -1,
    // succeeds. A retry that failed as well would need a second nonzero status here.
    script_.statuses = {88, 0};
    EXPECT_EQ(BtrvOpenFile(nullptr, "/data", "PLRC.PEL", pos, nullptr), 0);
    std::vector<std::pair<uint16_t, int8_t>> expected = {{kBtrOpen, 0}, {kBtrOpen, -1}};
    EXPECT_EQ(script_.calls, expected);
}

TEST_F(ScriptedFilesTest, TheVersionCheckReportsEnginesBefore615) {
    // The major number decides first: 7.0 passes although its minor is below 15, and 5.99 fails
    // although its minor is above. 0.0 is not taken for an old engine, and a failed call gives its
    // status whatever version came with it.
    struct Case {
        uint16_t major, minor;
        char platform;
        int16_t status;
        int rc;
    } cases[] = {
        {6, 15, 'L', 0, 0}, {6, 14, 'W', 0, kLoginOldEngine}, {0, 0, 'D', 0, 0},
        {7, 0, 'N', 0, 0},  {5, 99, 'X', 0, kLoginOldEngine}, {6, 15, 'L', 20, -4020},
    };
    for (const Case& c : cases) {
        // The reply has five bytes: major and minor as 16-bit numbers, then the platform letter.
        script_.version.assign(5, 0);
        wrU16(script_.version.data(), c.major);
        wrU16(script_.version.data() + 2, c.minor);
        script_.version[4] = static_cast<uint8_t>(c.platform);
        script_.statuses = {c.status};
        EXPECT_EQ(BtrvVersionCheck("/data"), c.rc) << c.major << "." << c.minor;
    }
}

}  // namespace
