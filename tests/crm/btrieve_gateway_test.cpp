// Tests of the Btrieve gateway against a scripted record manager: status folding, the retries
// of records and files locked by others, zero-fill and length write-back of short reads, and
// the arguments that reach the record manager.
#include "crm/btrieve_gateway.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// One scripted answer: the status, and for status 0 or 22 the length handed back.
struct Answer {
    int16_t status = 0;
    uint32_t length = 0;
    // Tells a scripted length of 0 from no length at all: when this is false the caller's length
    // stays as it was passed in.
    bool setLength = false;
};

// What one call brought.
struct Seen {
    bool withId;
    uint16_t op;
    uint32_t lengthIn;
    // Kept as a bare address to compare with the caller's pointer; the fake never reads through
    // it.
    void* key;
    uint8_t keyLen;
    int8_t keyNum;
    const uint8_t* clientId;
};

// Answers are taken from the front, one per call, whichever of the two entry points is used.
std::deque<Answer> gScript;
std::vector<Seen> gCalls;

// Serves both fakes. It reads the length without a null check, so the gateway has to supply a
// valid pointer even when its own caller gave none. An empty script answers status 0 and leaves
// the length alone, which lets simple tests skip scripting. The data buffer is not passed on here,
// so any change to it comes from the gateway.
int16_t answer(bool withId, uint16_t op, uint32_t* dataLen, void* key, uint8_t keyLen,
               int8_t keyNum, const uint8_t* clientId) {
    // Recorded before the length is overwritten, so lengthIn is what the gateway sent, not what
    // the answer hands back.
    gCalls.push_back({withId, op, *dataLen, key, keyLen, keyNum, clientId});
    Answer a = gScript.empty() ? Answer{} : gScript.front();
    if (!gScript.empty()) gScript.pop_front();
    if (a.setLength) *dataLen = a.length;
    return a.status;
}

int16_t fakeCall(uint16_t op, void*, void*, uint32_t* dataLen, void* key, uint8_t keyLen,
                 int8_t keyNum) {
    return answer(false, op, dataLen, key, keyLen, keyNum, nullptr);
}

int16_t fakeCallId(uint16_t op, void*, void*, uint32_t* dataLen, void* key, uint8_t keyLen,
                   int8_t keyNum, const uint8_t* clientId) {
    return answer(true, op, dataLen, key, keyLen, keyNum, clientId);
}

class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        gScript.clear();
        gCalls.clear();
        // The entry points are global to the process; the earlier pair is kept so that TearDown
        // can restore it for other tests.
        before_ = BtrvSetEntryPoints({&fakeCall, &fakeCallId});
    }
    void TearDown() override { BtrvSetEntryPoints(before_); }

    uint8_t client_[kBtrvClientIdSize] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 'B', 1, 0};
    uint8_t pos_[128] = {};
    uint8_t key_[255] = {};

private:
    BtrvEntryPoints before_;
};

TEST_F(GatewayTest, FoldsStatusesIntoLayerCodes) {
    // The pairs 1000/1001 and 2000/2001 pin the edges where the offset changes: 1001 and 2000 both
    // give -3200 minus the status, 2001 and 32767 give -2250 minus the status. A negative status
    // comes back unchanged.
    struct Case {
        int16_t status;
        int expected;
    } cases[] = {{0, 0},        {4, -1601},    {9, -1603},    {22, 0},         {12, -4012},
                 {5, -4005},    {51, -4051},   {1, -4001},    {200, -4100},    {1000, -5000},
                 {1001, -4201}, {2000, -5200}, {2001, -4251}, {32767, -35017}, {-7, -7}};
    for (const Case& c : cases) {
        gScript = {{c.status}};
        uint16_t len = 10;
        uint8_t data[10] = {};
        EXPECT_EQ(BtrvOpFile(client_, 2, pos_, data, &len, key_, 0), c.expected)
            << "status " << c.status;
    }
}

TEST_F(GatewayTest, RetriesLockedRecordsAndFilesThreeTimesAtMost) {
    // Both lock statuses draw on one budget of three calls: 84, 85, 0 succeeds on the third, while
    // in 84, 84, 84, 0 the final 0 is never asked for. Any other status ends the loop at once.
    struct Case {
        std::vector<int16_t> statuses;
        int expected;
        size_t calls;
    } cases[] = {
        {{84, 84, 84}, -4084, 3},    {{85, 85, 85}, -4085, 3}, {{84, 0}, 0, 2}, {{84, 85, 0}, 0, 3},
        {{84, 84, 84, 0}, -4084, 3}, {{85, 4}, -1601, 2},      {{0}, 0, 1},     {{5}, -4005, 1},
    };
    for (const Case& c : cases) {
        // A case can leave answers unused, and these would otherwise be served to the next one.
        gScript.clear();
        for (int16_t s : c.statuses) gScript.push_back({s});
        gCalls.clear();
        uint16_t len = 20;
        uint8_t data[20] = {};
        EXPECT_EQ(BtrvOpFile(client_, 3, pos_, data, &len, key_, -1), c.expected);
        EXPECT_EQ(gCalls.size(), c.calls);
    }
}

TEST_F(GatewayTest, EveryRetryStartsFromTheCallersLength) {
    // A refused try hands back a changed length; the next try must not inherit it.
    gScript = {{84, 7, true}, {85, 3, true}, {0}};
    uint16_t len = 100;
    uint8_t data[100] = {};
    EXPECT_EQ(BtrvOpFile(client_, 2, pos_, data, &len, key_, 0), 0);
    ASSERT_EQ(gCalls.size(), 3u);
    for (const Seen& s : gCalls) EXPECT_EQ(s.lengthIn, 100u);
    // The 7 and 3 of the refused tries must not reach the caller either.
    EXPECT_EQ(len, 100);
}

TEST_F(GatewayTest, ShortReadIsZeroFilledAndWrittenBackOnRequest) {
    for (bool writeBack : {false, true}) {
        gScript = {{0, 10, true}};
        uint8_t data[100];
        // A non-zero pattern makes the gateway's zeros visible, since the fake writes no data.
        std::memset(data, 0xAA, sizeof data);
        uint16_t len = 100;
        int rc = writeBack ? BtrvOpFileLen(client_, 5, pos_, data, &len, key_, 0)
                           : BtrvOpFile(client_, 5, pos_, data, &len, key_, 0);
        EXPECT_EQ(rc, 0);
        // With 10 of 100 bytes returned, byte 9 is the last one kept and byte 10 the first one
        // cleared.
        EXPECT_EQ(data[9], 0xAA);
        for (int i = 10; i < 100; ++i) ASSERT_EQ(data[i], 0) << "byte " << i;
        EXPECT_EQ(len, writeBack ? 10 : 100);
    }
}

TEST_F(GatewayTest, OnlyPlainReadsAreZeroFilled) {
    // 405 is Get Equal with the lock bias, 55 a key-only Get Equal, 2 an Insert: no fill and
    // no write-back, even with write-back asked for.
    for (uint16_t op : {405, 55, 2, 22}) {
        gScript = {{0, 10, true}};
        uint8_t data[100];
        std::memset(data, 0xAA, sizeof data);
        uint16_t len = 100;
        EXPECT_EQ(BtrvOpFileLen(client_, op, pos_, data, &len, key_, 0), 0);
        EXPECT_EQ(data[10], 0xAA) << "op " << op;
        EXPECT_EQ(data[99], 0xAA) << "op " << op;
        EXPECT_EQ(len, 100) << "op " << op;
    }
}

TEST_F(GatewayTest, BufferTooShortCountsAsSuccessWithoutFillOrWriteBack) {
    // The same read and length as in the short-read test; only the status differs, so it alone
    // must hold back the fill and the write-back.
    gScript = {{22, 10, true}};
    uint8_t data[100];
    std::memset(data, 0xAA, sizeof data);
    uint16_t len = 100;
    EXPECT_EQ(BtrvOpFileLen(client_, 5, pos_, data, &len, key_, 0), 0);
    EXPECT_EQ(data[50], 0xAA);
    EXPECT_EQ(len, 100);
}

TEST_F(GatewayTest, ReadWithoutBufferOrLengthIsNotFilled) {
    gScript = {{0, 0, true}};
    EXPECT_EQ(BtrvOpNoClient(6, pos_, nullptr, nullptr, key_, 0), 0);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].lengthIn, 0u);
    uint16_t len = 40;
    // A null buffer rules out the fill but not the write-back: the caller's 40 becomes 0.
    gScript = {{0, 0, true}};
    EXPECT_EQ(BtrvOpFileLen(client_, 6, pos_, nullptr, &len, key_, 0), 0);
    EXPECT_EQ(len, 0);
}

TEST_F(GatewayTest, PassesKeyLength255TheKeyNumberAndTheClientId) {
    uint16_t len = 0;
    BtrvOpNoClient(1, pos_, nullptr, &len, key_, 0);
    BtrvOpFile(client_, 12, pos_, nullptr, &len, key_, 3);
    BtrvOpFileLen(client_, 27, pos_, nullptr, &len, key_, -2);
    ASSERT_EQ(gCalls.size(), 3u);
    EXPECT_FALSE(gCalls[0].withId);
    EXPECT_TRUE(gCalls[1].withId);
    EXPECT_EQ(gCalls[1].clientId, client_);
    EXPECT_EQ(gCalls[1].keyNum, 3);
    EXPECT_EQ(gCalls[2].keyNum, -2);
    // All three wrappers announce the full 255 bytes, the size of key_.
    for (const Seen& s : gCalls) EXPECT_EQ(s.keyLen, 255);
}

TEST_F(GatewayTest, OpenPassesThePathUnchanged) {
    char path[256] = "/data/pelorinth/PLRU.PEL";
    uint8_t owner[256] = "KLOVUD";
    uint16_t len = static_cast<uint16_t>(std::strlen(path));
    EXPECT_EQ(BtrvOpFile(client_, 0, pos_, owner, &len, path, 0), 0);
    ASSERT_EQ(gCalls.size(), 1u);
    // The address is compared as well as the text, so neither a copy of the path nor an edit in
    // place would pass.
    EXPECT_EQ(gCalls[0].key, static_cast<void*>(path));
    EXPECT_STREQ(path, "/data/pelorinth/PLRU.PEL");
}

TEST_F(GatewayTest, CallHandsBackTheLowSixteenBitsAndTheRawStatus) {
    // 0x10005 cut to sixteen bits is 5. The single call and the plain 84 show that this level
    // neither retries nor folds, and that the length comes back even with a failing status.
    gScript = {{84, 0x10005, true}};
    uint16_t len = 9;
    EXPECT_EQ(BtrvCall(client_, 5, pos_, nullptr, &len, key_, 0), 84);
    EXPECT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(len, 5);
    gScript = {{4}};
    // A null client id selects the entry point without an id, and a null length is accepted.
    EXPECT_EQ(BtrvCall(nullptr, 5, pos_, nullptr, nullptr, key_, 0), 4);
    EXPECT_FALSE(gCalls.back().withId);
}

TEST(BtrvIsReadOp, MatchesTheZeroFilledReads) {
    std::vector<uint16_t> reads = {5,  6,  7,  8,  9,  10, 11, 12, 13, 23,
                                   24, 33, 34, 35, 36, 37, 38, 39, 44, 45};
    // The range runs far past the listed codes so that biased ones, such as 405 for 5 plus 400,
    // are proved not to count as reads.
    for (uint16_t op = 0; op < 2000; ++op) {
        bool expected = std::find(reads.begin(), reads.end(), op) != reads.end();
        EXPECT_EQ(BtrvIsReadOp(op), expected) << "op " << op;
    }
}

}  // namespace
