// Record manager: operations and statuses over small files, currency, key write-back, owner
// names, transactions across files and clients, record locks across processes, Update and
// Delete of a record another process or position changed since it was read (80) and the
// position's stamp that tells it, committed transactions surviving a SIGKILL, and thousands of
// writes that leave the data file as big as it was while files sit idle, here or elsewhere.
#include "platform/btrieve/btrieve.h"

#include "common/byte_order.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/data_format.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// TEST.PEL: 32-byte records {u16 group at 0, 10-byte NUL-terminated name at 2, u32 id at 12,
// payload at 16}. Key 0 = (group, name without case), duplicates; key 1 = id, unique.
constexpr uint16_t kRecLen = 32;

BtrFileSpec testSpec(const std::string& name = "TEST.PEL", uint16_t recordLength = kRecLen) {
    BtrFileSpec spec;
    spec.fileName = name;
    spec.recordLength = recordLength;
    spec.keys.push_back(
        {{{0, 2, BtrKeyType::kUnsigned, false, false}, {2, 10, BtrKeyType::kZText, true, false}},
         true,
         true});
    spec.keys.push_back({{{12, 4, BtrKeyType::kUnsigned, false, false}}, false, true});
    return spec;
}

std::vector<uint8_t> record(uint16_t group, const std::string& name, uint32_t id) {
    std::vector<uint8_t> r(kRecLen, 0);
    wrU16(r.data(), group);
    std::memcpy(r.data() + 2, name.data(), std::min<size_t>(name.size(), 9));
    wrU32(r.data() + 12, id);
    wrU32(r.data() + 16, id * 7);
    return r;
}

// A key buffer of 255 bytes (as the CRM layer passes), filled with 0xEE beyond the key.
struct KeyBuf {
    uint8_t b[255];
    KeyBuf() { std::memset(b, 0xEE, sizeof b); }
    static KeyBuf k0(uint16_t group, const std::string& name) {
        KeyBuf k;
        std::memset(k.b, 0, 12);
        wrU16(k.b, group);
        std::memcpy(k.b + 2, name.data(), std::min<size_t>(name.size(), 10));
        return k;
    }
    static KeyBuf k1(uint32_t id) {
        KeyBuf k;
        wrU32(k.b, id);
        return k;
    }
};

// One open file: a position block and calls on it.
class File {
public:
    uint8_t pos[kBtrPosBlockSize] = {};
    const uint8_t* client = nullptr;

    int16_t open(const std::string& path, const std::string& owner = "") {
        KeyBuf k;
        std::memset(k.b, 0, sizeof k.b);
        std::memcpy(k.b, path.data(), path.size());
        uint8_t ownerBuf[256] = {};
        std::memcpy(ownerBuf, owner.data(), owner.size());
        uint32_t len = static_cast<uint32_t>(path.size());
        return call(kBtrOpen, ownerBuf, &len, k.b, 0);
    }
    int16_t close() {
        uint32_t len = 0;
        KeyBuf k;
        return call(kBtrClose, nullptr, &len, k.b, 0);
    }
    int16_t call(uint16_t op, void* data, uint32_t* len, void* key, int8_t keyNum,
                 uint8_t keyLen = 255) {
        return client ? BTRCALLID(op, pos, data, len, key, keyLen, keyNum, client)
                      : BTRCALL(op, pos, data, len, key, keyLen, keyNum);
    }
    int16_t insert(const std::vector<uint8_t>& r, int8_t keyNum = 0) {
        std::vector<uint8_t> copy = r;
        uint32_t len = static_cast<uint32_t>(copy.size());
        KeyBuf k;
        return call(kBtrInsert, copy.data(), &len, k.b, keyNum);
    }
    // A read returning the record's id (0 when the call fails).
    int16_t get(uint16_t op, int8_t keyNum, KeyBuf& k, uint32_t* id = nullptr) {
        uint8_t data[64] = {};
        uint32_t len = sizeof data;
        int16_t st = call(op, data, &len, k.b, keyNum);
        if (id) *id = (st == 0 || st == kBtrBufferTooShort) ? rdU32(data + 12) : 0;
        return st;
    }
    uint32_t position() {
        uint8_t data[4];
        uint32_t len = 4;
        KeyBuf k;
        return call(kBtrGetPosition, data, &len, k.b, 0) == 0 ? rdU32(data) : 0;
    }
    uint32_t count() {
        uint8_t data[600];
        uint32_t len = sizeof data;
        KeyBuf k;
        return call(kBtrStat, data, &len, k.b, 0) == 0 ? rdU32(data + 6) : 0xFFFFFFFF;
    }
    // Every id on a key in key order.
    std::vector<uint32_t> walk(int8_t keyNum) {
        std::vector<uint32_t> ids;
        KeyBuf k;
        uint32_t id;
        for (int16_t st = get(kBtrGetFirst, keyNum, k, &id); st == 0;
             st = get(kBtrGetNext, keyNum, k, &id))
            ids.push_back(id);
        return ids;
    }
};

int16_t txn(uint16_t op, const uint8_t* client = nullptr) {
    uint32_t len = 0;
    return client ? BTRCALLID(op, nullptr, nullptr, &len, nullptr, 0, 0, client)
                  : BTRCALL(op, nullptr, nullptr, &len, nullptr, 0, 0);
}

std::array<uint8_t, kBtrClientIdSize> clientId(char a, char b, uint16_t n) {
    std::array<uint8_t, kBtrClientIdSize> id{};
    id[12] = static_cast<uint8_t>(a);
    id[13] = static_cast<uint8_t>(b);
    wrU16(id.data() + 14, n);
    return id;
}

class BtrieveTest : public ::testing::Test {
protected:
    void SetUp() override {
        tmp = std::make_unique<TempDir>("btr");
        dir = tmp->path();
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(BtrCreateFile(dir, testSpec(), ""), kBtrOk);
        path = dir + "/TEST.PEL";
    }
    void TearDown() override {
        txn(kBtrStop);
        tmp.reset();
    }
    // The fixture's five records: two "bob" of group 1 (case differs) and a later third one.
    void fill(File& f) {
        ASSERT_EQ(f.insert(record(1, "ann", 10)), kBtrOk);
        ASSERT_EQ(f.insert(record(1, "bob", 11)), kBtrOk);
        ASSERT_EQ(f.insert(record(1, "BOB", 12)), kBtrOk);
        ASSERT_EQ(f.insert(record(2, "cy", 13)), kBtrOk);
        ASSERT_EQ(f.insert(record(1, "Bob", 14)), kBtrOk);
    }
    std::unique_ptr<TempDir> tmp;
    std::string dir;
    std::string path;
};

TEST_F(BtrieveTest, OperationsGiveTheirStatusesAndRecords) {
    File f;
    ASSERT_EQ(f.open(path), kBtrOk);
    KeyBuf none;
    EXPECT_EQ(f.get(kBtrGetNext, 0, none), kBtrBadPositioning);  // no currency yet
    fill(f);
    EXPECT_EQ(f.insert(record(9, "dup", 10)), kBtrDuplicateKey);

    struct Row {
        uint16_t op;
        int8_t keyNum;
        int group;  // key 0 search value (group, name); group < 0: key 1 by id in name
        std::string name;
        int16_t status;
        uint32_t id;
    };
    const Row rows[] = {
        {kBtrGetEqual, 0, 1, "BOB", kBtrOk, 11},  // first duplicate, any case
        {kBtrGetNext, 0, 0, "", kBtrOk, 12},
        {kBtrGetNext, 0, 0, "", kBtrOk, 14},
        {kBtrGetNext, 0, 0, "", kBtrOk, 13},
        {kBtrGetNext, 0, 0, "", kBtrEndOfFile, 0},
        {kBtrGetPrevious, 0, 0, "", kBtrOk, 14},  // 9 left the position on the last record
        {kBtrGetEqual, 0, 1, "zed", kBtrKeyNotFound, 0},
        {kBtrGetPrevious, 0, 0, "", kBtrOk, 12},  // a failed Get keeps the position
        {kBtrGetGreaterOrEqual, 0, 1, "b", kBtrOk, 11},
        {kBtrGetGreater, 0, 1, "bob", kBtrOk, 13},
        {kBtrGetGreater, 0, 2, "cy", kBtrEndOfFile, 0},
        {kBtrGetLessThan, 0, 1, "bob", kBtrOk, 10},
        {kBtrGetLessThan, 0, 1, "ann", kBtrEndOfFile, 0},
        {kBtrGetLessOrEqual, 0, 1, "bob", kBtrOk, 11},  // equal: the first duplicate
        {kBtrGetLessOrEqual, 0, 1, "bz", kBtrOk, 14},   // else the last one before
        {kBtrGetPrevious, 0, 0, "", kBtrOk, 12},
        {kBtrGetLessOrEqual, 0, 0, "zz", kBtrEndOfFile, 0},
        {kBtrGetFirst, 0, 0, "", kBtrOk, 10},
        {kBtrGetPrevious, 0, 0, "", kBtrEndOfFile, 0},
        {kBtrGetLast, 0, 0, "", kBtrOk, 13},
        {kBtrGetEqual, 1, -1, "11", kBtrOk, 11},
        {kBtrGetNext, 1, 0, "", kBtrOk, 12},
        {kBtrGetNext, 0, 0, "", kBtrOk, 14},  // another key: from the record's key 0
        {kBtrGetEqual, 2, 1, "ann", kBtrBadKeyNumber, 0},
        {kBtrGetEqual, -1, 1, "ann", kBtrBadKeyNumber, 0},
        {kBtrStepFirst, 0, 0, "", kBtrOk, 10},
        {kBtrStepNext, 0, 0, "", kBtrOk, 11},
        {99, 0, 0, "", kBtrInvalidOperation, 0},
        {kBtrGetEqual + 100, 0, 1, "ann", kBtrInvalidOperation, 0},  // waiting locks refused
        {kBtrInsert + 400, 0, 1, "ann", kBtrInvalidOperation, 0},
    };
    // Each call on its own, and all in one snapshot scope (reads continue from the cursors).
    for (bool scoped : {false, true}) {
        std::optional<BtrSnapshotScope> scope;
        if (scoped) scope.emplace();
        for (const Row& r : rows) {
            SCOPED_TRACE(::testing::Message() << "op " << r.op << " key " << int(r.keyNum) << " "
                                              << r.group << "/" << r.name << " scoped " << scoped);
            KeyBuf k = r.group < 0 ? KeyBuf::k1(std::stoul(r.name)) : KeyBuf::k0(r.group, r.name);
            uint32_t id = 0;
            EXPECT_EQ(f.get(r.op, r.keyNum, k, &id), r.status);
            EXPECT_EQ(id, r.id);
        }
    }
    EXPECT_EQ(f.count(), 5u);
    EXPECT_EQ(f.close(), kBtrOk);
    EXPECT_EQ(f.get(kBtrGetFirst, 0, none), kBtrFileNotOpen);
}

TEST_F(BtrieveTest, ShortBufferCopiesWhatFitsAndKeepsThePosition) {
    File f;
    ASSERT_EQ(f.open(path), kBtrOk);
    fill(f);
    KeyBuf k = KeyBuf::k0(1, "ann");
    uint8_t data[64];
    std::memset(data, 0xAA, sizeof data);
    uint32_t len = 14;
    EXPECT_EQ(f.call(kBtrGetEqual, data, &len, k.b, 0), kBtrBufferTooShort);
    EXPECT_EQ(len, 14u);
    const std::vector<uint8_t> ann = record(1, "ann", 10);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 14),
              std::vector<uint8_t>(ann.begin(), ann.begin() + 14));
    EXPECT_EQ(data[14], 0xAA);
    EXPECT_EQ(rdU16(k.b), 1);  // key written back
    uint32_t id;
    EXPECT_EQ(f.get(kBtrGetNext, 0, k, &id), kBtrOk);
    EXPECT_EQ(id, 11u);

    // Variable-length records keep their exact length.
    BtrFileSpec var = testSpec("VAR.PEL");
    var.recordLength = 200;
    var.variableLength = true;
    ASSERT_EQ(BtrCreateFile(dir, var, ""), kBtrOk);
    File v;
    ASSERT_EQ(v.open(dir + "/VAR.PEL"), kBtrOk);
    std::vector<uint8_t> r = record(1, "x", 1);
    r.resize(21, 'z');
    EXPECT_EQ(v.insert(r), kBtrOk);
    std::vector<uint8_t> tooShort(10);
    uint32_t shortLen = 10;
    EXPECT_EQ(v.call(kBtrInsert, tooShort.data(), &shortLen, k.b, 0), kBtrBufferTooShort);
    uint8_t back[300];
    len = sizeof back;
    EXPECT_EQ(v.call(kBtrStepFirst, back, &len, k.b, 0), kBtrOk);
    EXPECT_EQ(len, 21u);
    EXPECT_EQ(std::vector<uint8_t>(back, back + len), r);
}

TEST_F(BtrieveTest, DuplicatesComeInInsertionOrder) {
    File f;
    ASSERT_EQ(f.open(path), kBtrOk);
    std::mt19937 rng(7);
    std::vector<uint32_t> expected;
    for (uint32_t id = 100; id < 160; ++id) {
        const bool dup = rng() % 2;
        ASSERT_EQ(f.insert(record(dup ? 5 : 4 + 2 * (rng() % 2), dup ? "same" : "x", id)), kBtrOk);
        if (dup) expected.push_back(id);
    }
    KeyBuf k = KeyBuf::k0(5, "SAME");
    std::vector<uint32_t> got;
    uint32_t id;
    for (int16_t st = f.get(kBtrGetEqual, 0, k, &id); st == 0 && rdU16(k.b) == 5;
         st = f.get(kBtrGetNext, 0, k, &id))
        got.push_back(id);
    EXPECT_EQ(got, expected);
    std::vector<uint32_t> back;
    for (int16_t st = f.get(kBtrGetLast, 0, k, &id); st == 0;
         st = f.get(kBtrGetPrevious, 0, k, &id))
        if (rdU16(k.b) == 5) back.push_back(id);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, expected);
}

TEST_F(BtrieveTest, KeyOrderReadsEachRecordWhateverLiesBetweenInTheFile) {
    // Group 1 holds every record whose distance from the one before in the file is one of the
    // gaps below (a few records apart, and more than a read steps over before it seeks); the
    // others are group 2. A walk of key 0 meets each group's records in insertion order.
    File f;
    ASSERT_EQ(f.open(path), kBtrOk);
    const uint32_t gaps[] = {1, 2, 3, 5, 8, 9, 12, 20, 1, 1, 7};
    std::vector<bool> first(160, false);
    uint32_t at = 0;
    for (uint32_t gap : gaps) first[at += gap] = true;
    std::vector<uint32_t> expected[2];
    for (uint32_t i = 0; i < first.size(); ++i) {
        const uint32_t id = 1000 + i;
        ASSERT_EQ(f.insert(record(first[i] ? 1 : 2, "same", id)), kBtrOk);
        expected[first[i] ? 0 : 1].push_back(id);
    }
    expected[0].insert(expected[0].end(), expected[1].begin(), expected[1].end());
    for (bool scoped : {false, true}) {
        std::optional<BtrSnapshotScope> scope;
        if (scoped) scope.emplace();
        EXPECT_EQ(f.walk(0), expected[0]) << "scoped " << scoped;
    }
}

TEST_F(BtrieveTest, AResetEndsOneClientsTransactionAndFilesAndItStartsAnew) {
    // Two clients call in turns; each Reset follows calls of its own client.
    const auto a = clientId('A', 'A', 1);
    const auto b = clientId('B', 'B', 2);
    File fa, fb;
    fa.client = a.data();
    fb.client = b.data();
    ASSERT_EQ(fa.open(path), kBtrOk);
    ASSERT_EQ(fb.open(path), kBtrOk);
    fill(fb);
    ASSERT_EQ(txn(kBtrBeginTransaction, a.data()), kBtrOk);
    ASSERT_EQ(fa.insert(record(3, "new", 20)), kBtrOk);
    EXPECT_EQ(fb.count(), 5u);
    EXPECT_EQ(txn(kBtrBeginTransaction, b.data()), kBtrOk);
    EXPECT_EQ(txn(kBtrEndTransaction, b.data()), kBtrOk);
    EXPECT_EQ(txn(kBtrBeginTransaction, a.data()), kBtrTransactionActive);
    EXPECT_EQ(txn(kBtrReset, a.data()), kBtrOk);
    // The client starts anew, and a second Reset finds and ends its new transaction too.
    ASSERT_EQ(txn(kBtrBeginTransaction, a.data()), kBtrOk);
    EXPECT_EQ(fa.count(), 0xFFFFFFFFu) << "the Reset closed the client's files";
    ASSERT_EQ(fa.open(path), kBtrOk);
    EXPECT_EQ(fa.insert(record(3, "new", 20)), kBtrOk);
    EXPECT_EQ(txn(kBtrReset, a.data()), kBtrOk);
    EXPECT_EQ(fb.count(), 5u) << "both transactions undone";
    EXPECT_EQ(fb.insert(record(4, "late", 21)), kBtrOk) << "no transaction of A is left";
    EXPECT_EQ(fb.count(), 6u);
}

TEST_F(BtrieveTest, GetNextContinuesAfterDeleteAndAfterGetDirect) {
    BtrSnapshotScope scope;  // copies of a position block meet cursors kept between calls
    File f;
    ASSERT_EQ(f.open(path), kBtrOk);
    fill(f);
    KeyBuf k = KeyBuf::k0(1, "bob");
    uint32_t id;
    ASSERT_EQ(f.get(kBtrGetEqual, 0, k, &id), kBtrOk);  // 11
    uint32_t len = 0;
    EXPECT_EQ(f.call(kBtrDelete, nullptr, &len, k.b, 0), kBtrOk);
    EXPECT_EQ(f.position(), 0u);  // no current record after a Delete
    File copy = f;                // position blocks are plain data
    EXPECT_EQ(f.get(kBtrGetNext, 0, k, &id), kBtrOk);
    EXPECT_EQ(id, 12u);
    EXPECT_EQ(copy.get(kBtrGetPrevious, 0, k, &id), kBtrOk);
    EXPECT_EQ(id, 10u);
    EXPECT_EQ(f.call(kBtrUpdate, nullptr, &len, k.b, -1), kBtrBufferTooShort);

    // Get Direct sets currency on the key it names.
    KeyBuf k1 = KeyBuf::k1(13);
    ASSERT_EQ(f.get(kBtrGetEqual, 1, k1, &id), kBtrOk);
    const uint32_t addr13 = f.position();
    ASSERT_NE(addr13, 0u);
    File other;
    ASSERT_EQ(other.open(path), kBtrOk);
    uint8_t data[64];
    wrU32(data, addr13);
    uint32_t dlen = sizeof data;
    KeyBuf back;
    EXPECT_EQ(other.call(kBtrGetDirect, data, &dlen, back.b, 0), kBtrOk);
    EXPECT_EQ(rdU32(data + 12), 13u);
    EXPECT_EQ(rdU16(back.b), 2);  // key 0 of the record written back
    EXPECT_EQ(other.get(kBtrGetPrevious, 0, back, &id), kBtrOk);
    EXPECT_EQ(id, 14u);
    wrU32(data, addr13);
    EXPECT_EQ(other.call(kBtrGetDirect, data, &dlen, back.b, 1), kBtrOk);
    EXPECT_EQ(other.get(kBtrGetPrevious, 1, back, &id), kBtrOk);
    EXPECT_EQ(id, 12u);
    for (uint32_t bad : {0u, 999u}) {
        wrU32(data, bad);
        dlen = sizeof data;
        EXPECT_EQ(other.call(kBtrGetDirect, data, &dlen, back.b, 0), kBtrBadRecordAddress);
        EXPECT_EQ(dlen, sizeof data);
    }

    // Addresses are never reused, also after deleting the last record.
    ASSERT_EQ(f.get(kBtrStepFirst, 0, k, &id), kBtrOk);
    uint32_t last = 0;
    while (f.get(kBtrStepNext, 0, k, &id) == kBtrOk) last = f.position();
    EXPECT_EQ(f.call(kBtrDelete, nullptr, &len, k.b, 0), kBtrOk);
    ASSERT_EQ(f.insert(record(3, "new", 20)), kBtrOk);
    EXPECT_GT(f.position(), last);
}

TEST_F(BtrieveTest, KeyOnlyReadsWriteBackTheKeyAndNoData) {
    File f;
    ASSERT_EQ(f.open(path), kBtrOk);
    fill(f);
    KeyBuf k = KeyBuf::k0(1, "BOB");
    uint8_t data[64];
    std::memset(data, 0x55, sizeof data);
    uint32_t len = sizeof data;
    EXPECT_EQ(f.call(kBtrGetEqual + kBtrKeyOnlyBias, data, &len, k.b, 0), kBtrOk);
    EXPECT_EQ(len, sizeof data);
    EXPECT_EQ(data[0], 0x55);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(k.b + 2)), "bob");  // the stored case
    EXPECT_EQ(k.b[12], 0xEE);  // the key's length and not a byte more
    EXPECT_EQ(f.call(kBtrGetNext + kBtrKeyOnlyBias, data, &len, k.b, 0), kBtrOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(k.b + 2)), "BOB");
    EXPECT_EQ(f.call(kBtrGetGreater + kBtrKeyOnlyBias, data, &len, k.b, 0), kBtrOk);
    EXPECT_EQ(rdU16(k.b), 2);
    EXPECT_EQ(data[0], 0x55);

    // A key buffer shorter than the key: 21, nothing touched.
    KeyBuf small = KeyBuf::k0(1, "ann");
    len = sizeof data;
    EXPECT_EQ(f.call(kBtrGetEqual, data, &len, small.b, 0, 11), kBtrKeyBufferTooShort);
    EXPECT_EQ(data[0], 0x55);
    EXPECT_EQ(len, sizeof data);

    // Insert and Update write the key of their key number back; -1 keeps the position.
    KeyBuf a = KeyBuf::k0(1, "ann");
    uint32_t id;
    ASSERT_EQ(f.get(kBtrGetEqual, 0, a, &id), kBtrOk);
    ASSERT_EQ(f.insert(record(1, "al", 30), -1), kBtrOk);
    EXPECT_EQ(f.get(kBtrGetNext, 0, a, &id), kBtrOk);
    EXPECT_EQ(id, 11u);
    std::vector<uint8_t> r = record(0, "moved", 11);
    KeyBuf w;
    len = kRecLen;
    EXPECT_EQ(f.call(kBtrUpdate, r.data(), &len, w.b, 0), kBtrOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(w.b + 2)), "moved");
    EXPECT_EQ(f.get(kBtrGetNext, 0, w, &id), kBtrOk);  // currency moved with the key
    EXPECT_EQ(id, 30u);
    EXPECT_EQ(f.get(kBtrGetPrevious, 0, w, &id), kBtrOk);
    EXPECT_EQ(id, 11u);
    r = record(0, "moved", 12);  // key 1 taken by another record
    EXPECT_EQ(f.call(kBtrUpdate, r.data(), &len, w.b, 0), kBtrDuplicateKey);
}

TEST_F(BtrieveTest, KeyTypesSortAsTheirValues) {
    // One record per rank; each key must list the ranks in value order.
    BtrFileSpec spec;
    spec.fileName = "TYPES.PEL";
    spec.recordLength = 40;
    auto key = [](uint16_t off, uint16_t len, BtrKeyType t, bool desc = false, bool ci = false) {
        return BtrKeySpec{{{off, len, t, ci, desc}}, true, true};
    };
    spec.keys = {key(0, 4, BtrKeyType::kSigned),
                 key(4, 4, BtrKeyType::kDate),
                 key(8, 8, BtrKeyType::kDouble),
                 key(16, 4, BtrKeyType::kTime),
                 key(20, 2, BtrKeyType::kUnsigned, true),
                 key(22, 4, BtrKeyType::kFixedText),
                 key(26, 4, BtrKeyType::kFixedText, false, true)};
    ASSERT_EQ(BtrCreateFile(dir, spec, ""), kBtrOk);
    struct V {
        int32_t i;
        uint8_t day, month;
        uint16_t year;
        double d;
        uint8_t hs, s, m, h;
        uint16_t u;
        const char* cs;
        const char* ci;
    };
    // Listed in rank order for ascending keys (key 4 is descending).
    const V vals[] = {
        {-70000, 31, 12, 1999, -1e300, 99, 59, 59, 0, 1, "AAAA", "aaab"},
        {-1, 1, 1, 2000, -2.5, 0, 0, 0, 1, 255, "Zzzz", "AAAC"},
        {0, 2, 1, 2000, -0.0, 1, 0, 0, 1, 256, "aaaa", "bbbb"},
        {1, 1, 2, 2000, 1e-300, 0, 1, 0, 1, 300, "bbbb", "BBBC"},
        {65536, 31, 1, 2079, 3.0, 0, 0, 1, 1, 900, "zzzz", "zzzz"},
    };
    File f;
    ASSERT_EQ(f.open(dir + "/types.pel"), kBtrOk);  // names fold case
    const int order[] = {3, 0, 4, 2, 1};            // insert out of order
    for (int rank : order) {
        const V& v = vals[rank];
        std::vector<uint8_t> r(40, 0);
        wrI32(&r[0], v.i);
        r[4] = v.day;
        r[5] = v.month;
        wrU16(&r[6], v.year);
        wrF64(&r[8], v.d);
        r[16] = v.hs;
        r[17] = v.s;
        r[18] = v.m;
        r[19] = v.h;
        wrU16(&r[20], v.u);
        std::memcpy(&r[22], v.cs, 4);
        std::memcpy(&r[26], v.ci, 4);
        r[30] = static_cast<uint8_t>(rank);
        uint32_t len = 40;
        KeyBuf k;
        ASSERT_EQ(f.call(kBtrInsert, r.data(), &len, k.b, 0), kBtrOk);
    }
    for (int8_t keyNum = 0; keyNum < 7; ++keyNum) {
        SCOPED_TRACE(int(keyNum));
        std::vector<int> ranks;
        KeyBuf k;
        uint8_t data[40];
        uint32_t len = 40;
        for (int16_t st = f.call(kBtrGetFirst, data, &len, k.b, keyNum); st == 0;
             st = f.call(kBtrGetNext, data, &len, k.b, keyNum))
            ranks.push_back(data[30]);
        std::vector<int> want = {0, 1, 2, 3, 4};
        if (keyNum == 4) std::reverse(want.begin(), want.end());
        EXPECT_EQ(ranks, want);
    }
}

TEST_F(BtrieveTest, OwnerNamesGuardTheOpen) {
    BtrFileSpec spec = testSpec("OWNED.PEL");
    ASSERT_EQ(BtrCreateFile(dir, spec, "KLOVUD"), kBtrOk);
    struct Case {
        std::string owner;
        int16_t status;
    };
    for (const Case& c :
         {Case{"", kBtrBadOwner}, Case{"klovud", kBtrBadOwner}, Case{"KLOVUDX", kBtrBadOwner},
          Case{"KLOVU", kBtrBadOwner}, Case{"KLOVUD", kBtrOk}}) {
        SCOPED_TRACE(c.owner);
        File f;
        EXPECT_EQ(f.open(dir + "/OWNED.PEL", c.owner), c.status);
        if (c.status == kBtrOk) {
            EXPECT_EQ(f.close(), kBtrOk);
        }
    }
    File plain;  // a file without owner ignores the one given
    EXPECT_EQ(plain.open(path, "ANY"), kBtrOk);
    File missing;
    EXPECT_EQ(missing.open(dir + "/NONE.PEL"), kBtrFileNotFound);
    EXPECT_EQ(missing.open(dir + "/sub/TEST.PEL"), kBtrFileNotFound);
    EXPECT_EQ(missing.open("/nonexistent-dir/TEST.PEL"), kBtrFileNotFound);
    EXPECT_EQ(missing.open(dir + "/"), kBtrInvalidFileName);
    std::string stored;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        stored.append(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(stored.find("KLOVUD"), std::string::npos);  // not in clear in the files
}

TEST_F(BtrieveTest, CreateFileRefusesBadSpecifications) {
    struct Case {
        const char* what;
        std::function<void(BtrFileSpec&)> change;
        int16_t status;
    };
    const Case cases[] = {
        {"empty name", [](BtrFileSpec& s) { s.fileName = ""; }, kBtrInvalidFileName},
        {"slash", [](BtrFileSpec& s) { s.fileName = "A/B"; }, kBtrInvalidFileName},
        {"record length 0", [](BtrFileSpec& s) { s.recordLength = 0; }, kBtrBadRecordLength},
        {"segment past the record", [](BtrFileSpec& s) { s.keys[1].segments[0].offset = 30; },
         kBtrBadKeyPosition},
        {"no segments", [](BtrFileSpec& s) { s.keys[1].segments.clear(); }, kBtrBadKeyPosition},
        {"3-byte integer", [](BtrFileSpec& s) { s.keys[1].segments[0].length = 3; },
         kBtrBadKeyLength},
        {"key over 255",
         [](BtrFileSpec& s) {
             s.recordLength = 300;
             s.keys[0].segments[1].length = 260;
         },
         kBtrBadKeyLength},
        {"unknown type",
         [](BtrFileSpec& s) { s.keys[1].segments[0].type = static_cast<BtrKeyType>(40); },
         kBtrKeyTypeError},
        {"exists", [](BtrFileSpec&) {}, kBtrFileExists},
        {"exists in other case", [](BtrFileSpec& s) { s.fileName = "test.pel"; }, kBtrFileExists},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BtrFileSpec spec = testSpec();
        c.change(spec);
        EXPECT_EQ(BtrCreateFile(dir, spec, ""), c.status);
    }
    EXPECT_EQ(BtrCreateFile(dir + "/missing", testSpec(), ""), kBtrDirectoryError);
    EXPECT_EQ(BtrCreateFile(dir, testSpec("B.PEL"), std::string("A\0B", 3)), kBtrBadOwner);
}

// A data file whose format marker names another format (one that stored records as they are,
// or a later one) is refused by Open and by file creation, and left as it was.
TEST_F(BtrieveTest, ADataFileOfAnotherFormatIsRefused) {
    {
        File f;
        ASSERT_EQ(f.open(path), kBtrOk);
        fill(f);
    }
    txn(kBtrStop);
    for (uint16_t version : {1, 3, 0xFFFF}) {
        SCOPED_TRACE(version);
        ASSERT_TRUE(setDataFormat(dir, version));
        File f;
        EXPECT_EQ(f.open(path), kBtrNotRecordFile);
        EXPECT_EQ(BtrCreateFile(dir, testSpec("MORE.PEL"), ""), kBtrNotRecordFile);
        txn(kBtrStop);
    }
    ASSERT_TRUE(setDataFormat(dir, 2));
    File f;
    ASSERT_EQ(f.open(path), kBtrOk);
    EXPECT_EQ(f.walk(1), (std::vector<uint32_t>{10, 11, 12, 13, 14}));
    File more;
    EXPECT_EQ(more.open(dir + "/MORE.PEL"), kBtrFileNotFound);
}

TEST_F(BtrieveTest, AbortUndoesEveryChangeAcrossThreeFiles) {
    for (const char* n : {"A.PEL", "B.PEL", "C.PEL"})
        ASSERT_EQ(BtrCreateFile(dir, testSpec(n), ""), kBtrOk);
    File a, b, c;
    ASSERT_EQ(a.open(dir + "/A.PEL"), kBtrOk);
    ASSERT_EQ(b.open(dir + "/B.PEL"), kBtrOk);
    ASSERT_EQ(c.open(dir + "/C.PEL"), kBtrOk);
    ASSERT_EQ(a.insert(record(1, "a", 1)), kBtrOk);
    ASSERT_EQ(b.insert(record(1, "b", 1)), kBtrOk);

    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        ASSERT_EQ(txn(kBtrBeginTransaction + 1900), kBtrOk);
        EXPECT_EQ(txn(kBtrBeginTransaction), kBtrTransactionActive);
        ASSERT_EQ(a.insert(record(1, "a2", 2)), kBtrOk);
        ASSERT_EQ(b.insert(record(1, "b2", 2)), kBtrOk);
        ASSERT_EQ(c.insert(record(1, "c2", 2)), kBtrOk);
        KeyBuf k = KeyBuf::k1(1);
        uint32_t id;
        ASSERT_EQ(a.get(kBtrGetEqual, 1, k, &id), kBtrOk);
        std::vector<uint8_t> r = record(7, "changed", 1);
        uint32_t len = kRecLen;
        ASSERT_EQ(a.call(kBtrUpdate, r.data(), &len, k.b, -1), kBtrOk);
        k = KeyBuf::k1(1);
        ASSERT_EQ(b.get(kBtrGetEqual, 1, k, &id), kBtrOk);
        ASSERT_EQ(b.call(kBtrDelete, nullptr, &len, k.b, 0), kBtrOk);
        EXPECT_EQ(a.count(), 2u);  // the transaction sees its own writes
        EXPECT_EQ(b.count(), 1u);
        ASSERT_EQ(txn(commit ? kBtrEndTransaction : kBtrAbortTransaction), kBtrOk);
        if (!commit) {
            EXPECT_EQ(a.walk(1), std::vector<uint32_t>{1});
            EXPECT_EQ(b.walk(1), std::vector<uint32_t>{1});
            EXPECT_EQ(c.walk(1), std::vector<uint32_t>{});
            KeyBuf k0 = KeyBuf::k0(1, "a");
            EXPECT_EQ(a.get(kBtrGetEqual, 0, k0, &id), kBtrOk);  // the update undone
        }
    }
    EXPECT_EQ(a.walk(1), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(b.walk(1), std::vector<uint32_t>{2});
    EXPECT_EQ(c.walk(1), std::vector<uint32_t>{2});
    EXPECT_EQ(txn(kBtrEndTransaction), kBtrNoTransaction);
    EXPECT_EQ(txn(kBtrAbortTransaction), kBtrNoTransaction);

    // Committed data outlives Stop (which closes every file) and a new Open.
    EXPECT_EQ(txn(kBtrStop), kBtrOk);
    KeyBuf k;
    EXPECT_EQ(a.get(kBtrGetFirst, 0, k), kBtrFileNotOpen);
    File again;
    ASSERT_EQ(again.open(dir + "/C.PEL"), kBtrOk);
    EXPECT_EQ(again.walk(1), std::vector<uint32_t>{2});
}

// Threads walk one open file at once, through copies of its position block, each walk in a
// snapshot scope of its own or call by call, while another thread writes: the cursors and
// snapshots they keep, take from each other or give up never change what a walk reads.
TEST_F(BtrieveTest, ThreadsWalkingOneOpenFileInAndOutOfScopesReadEveryRecordInOrder) {
    File f;
    ASSERT_EQ(f.open(path), kBtrOk);
    std::vector<uint32_t> ids;
    ASSERT_EQ(txn(kBtrBeginTransaction), kBtrOk);
    for (uint32_t id = 100; id < 400; ++id, ids.push_back(id - 1))
        ASSERT_EQ(f.insert(record(1, "r" + std::to_string(id), id)), kBtrOk);
    ASSERT_EQ(txn(kBtrEndTransaction), kBtrOk);
    File writer;
    ASSERT_EQ(writer.open(path), kBtrOk);
    std::vector<std::thread> walkers;
    for (int t = 0; t < 4; ++t)
        walkers.emplace_back([&, t] {
            File mine = f;
            for (int round = 0; round < 20; ++round) {
                std::optional<BtrSnapshotScope> scope;
                if ((t + round) % 2) scope.emplace();
                EXPECT_EQ(mine.walk(1), ids) << "thread " << t << " round " << round;
            }
        });
    for (uint32_t id = 100; id < 120; ++id) {  // payloads change, keys stay
        KeyBuf k = KeyBuf::k1(id);
        uint8_t data[kRecLen];
        uint32_t len = sizeof data;
        EXPECT_EQ(writer.call(kBtrGetEqual, data, &len, k.b, 1), kBtrOk);
        wrU32(data + 16, 1);
        EXPECT_EQ(writer.call(kBtrUpdate, data, &len, k.b, -1), kBtrOk);
    }
    for (std::thread& w : walkers) w.join();
}

TEST_F(BtrieveTest, SecondClientOfTheWritingThreadGets85AndOthersWait) {
    const auto x = clientId('A', 'A', 1), y = clientId('A', 'A', 2), z = clientId('B', 'B', 3);
    File fx, fy;
    fx.client = x.data();
    fy.client = y.data();
    ASSERT_EQ(fx.open(path), kBtrOk);
    ASSERT_EQ(fy.open(path), kBtrOk);
    ASSERT_EQ(txn(kBtrBeginTransaction, x.data()), kBtrOk);
    ASSERT_EQ(fx.insert(record(1, "x", 1)), kBtrOk);
    EXPECT_EQ(fy.insert(record(1, "y", 2)), kBtrFileLocked);
    EXPECT_EQ(txn(kBtrBeginTransaction, y.data()), kBtrOk);
    EXPECT_EQ(fy.insert(record(1, "y", 2)), kBtrFileLocked);
    EXPECT_EQ(txn(kBtrAbortTransaction, y.data()), kBtrOk);
    EXPECT_EQ(fy.walk(1), std::vector<uint32_t>{});  // x's insert is not committed
    EXPECT_EQ(fx.walk(1), std::vector<uint32_t>{1});

    // Another thread's client waits for the transaction instead.
    int16_t other = -1;
    std::thread t([&] {
        File fz;
        fz.client = z.data();
        if (fz.open(path) == kBtrOk) other = fz.insert(record(1, "z", 3));
        fz.close();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The transaction stays with its thread.
    std::thread([&] { EXPECT_EQ(txn(kBtrEndTransaction, x.data()), kBtrTransactionError); }).join();
    ASSERT_EQ(txn(kBtrEndTransaction, x.data()), kBtrOk);
    t.join();
    EXPECT_EQ(other, kBtrOk);
    EXPECT_EQ(fy.insert(record(1, "y", 2)), kBtrOk);
    EXPECT_EQ(fy.walk(1), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(BtrieveTest, RecordLocksBelongToClientsAndVanishWithTheirProcess) {
    {
        File f;
        ASSERT_EQ(f.open(path), kBtrOk);
        fill(f);
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        File f;
        KeyBuf k = KeyBuf::k1(13);
        char ok = (f.open(path) == kBtrOk &&
                   f.get(kBtrGetEqual + kBtrNoWaitMultiLockBias, 1, k) == kBtrOk)
                      ? 'L'
                      : 'E';
        (void)!::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ASSERT_EQ(got, 'L');

    File f;
    ASSERT_EQ(f.open(path), kBtrOk);
    KeyBuf k = KeyBuf::k1(13);
    uint32_t id;
    EXPECT_EQ(f.get(kBtrGetEqual + kBtrNoWaitMultiLockBias, 1, k, &id), kBtrRecordLocked);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(f.get(kBtrGetEqual, 1, k, &id), kBtrOk);  // reading without a lock is allowed
    std::vector<uint8_t> r = record(2, "cy", 13);
    uint32_t len = kRecLen;
    EXPECT_EQ(f.call(kBtrUpdate, r.data(), &len, k.b, 1), kBtrRecordLocked);
    EXPECT_EQ(f.call(kBtrDelete, nullptr, &len, k.b, 1), kBtrRecordLocked);

    ::kill(child, SIGKILL);
    int status;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    EXPECT_EQ(f.get(kBtrGetEqual + kBtrNoWaitMultiLockBias, 1, k, &id), kBtrOk);
    EXPECT_EQ(id, 13u);

    // Within the process: clients conflict, a client's own locks do not.
    const auto p = clientId('P', 'P', 1);
    File g;
    g.client = p.data();
    ASSERT_EQ(g.open(path), kBtrOk);
    EXPECT_EQ(g.get(kBtrGetEqual + kBtrNoWaitMultiLockBias, 1, k), kBtrRecordLocked);
    File f2;  // the same client (BTRCALL's) through another open file
    ASSERT_EQ(f2.open(path), kBtrOk);
    EXPECT_EQ(f2.get(kBtrGetEqual + kBtrNoWaitMultiLockBias, 1, k), kBtrOk);
    KeyBuf k12 = KeyBuf::k1(12);
    EXPECT_EQ(f.get(kBtrGetEqual + kBtrNoWaitMultiLockBias, 1, k12), kBtrOk);
    uint8_t addr[4];
    wrU32(addr, f.position());  // 12's address
    uint32_t alen = 4;
    EXPECT_EQ(f.call(kBtrUnlock, addr, &alen, k.b, -1), kBtrOk);
    EXPECT_EQ(g.get(kBtrGetEqual + kBtrNoWaitMultiLockBias, 1, k12), kBtrOk);
    EXPECT_EQ(f.call(kBtrUnlock, addr, &alen, k.b, -2), kBtrOk);  // 13 still held by f2
    EXPECT_EQ(g.get(kBtrGetEqual + kBtrNoWaitMultiLockBias, 1, k), kBtrRecordLocked);
    EXPECT_EQ(f2.close(), kBtrOk);
    EXPECT_EQ(g.get(kBtrGetEqual + kBtrNoWaitMultiLockBias, 1, k), kBtrOk);
    // A single-record lock is replaced by the next one and released by Unlock 0.
    File s;
    ASSERT_EQ(s.open(path), kBtrOk);
    KeyBuf k10 = KeyBuf::k1(10), k11 = KeyBuf::k1(11);
    EXPECT_EQ(s.get(kBtrGetEqual + 200, 1, k10), kBtrOk);
    EXPECT_EQ(s.get(kBtrGetEqual + 200, 1, k11), kBtrOk);
    EXPECT_EQ(g.get(kBtrGetEqual + 200, 1, k10), kBtrOk);
    EXPECT_EQ(g.get(kBtrGetEqual + 200, 1, k11), kBtrRecordLocked);
    EXPECT_EQ(s.call(kBtrUnlock, addr, &alen, k.b, 0), kBtrOk);
    EXPECT_EQ(g.get(kBtrGetEqual + 200, 1, k11), kBtrOk);
    EXPECT_EQ(s.call(kBtrUnlock, addr, &alen, k.b, 5), kBtrBadKeyNumber);
}

// Another process with the file open: it reads a record by id (key 1) and then changes its
// payload ('U'), deletes it ('D') or only reads on: 'R' the record after it, 'S' the same on
// a second open file inside a snapshot scope that ends before the answer; and it answers the
// statuses. Forked before this process opens anything, so that no environment crosses the fork.
class OtherProcess {
public:
    explicit OtherProcess(const std::string& path) {
        int cmd[2], res[2];
        if (::pipe(cmd) != 0 || ::pipe(res) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(cmd[1]);
            ::close(res[0]);
            File files[2];
            const int16_t opened = files[0].open(path) | files[1].open(path);
            char op;
            uint32_t id;
            while (::read(cmd[0], &op, 1) == 1 && ::read(cmd[0], &id, 4) == 4) {
                int16_t st;
                {
                    std::optional<BtrSnapshotScope> scope;
                    if (op == 'S') scope.emplace();
                    File& f = files[op == 'S'];
                    KeyBuf k = KeyBuf::k1(id);
                    uint8_t data[kRecLen];
                    uint32_t len = sizeof data;
                    st = opened ? opened : f.call(kBtrGetEqual, data, &len, k.b, 1);
                    if (st == kBtrOk && (op == 'U' || op == 'D')) {
                        wrU32(data + 16, rdU32(data + 16) + 1);
                        st = f.call(op == 'U' ? kBtrUpdate : kBtrDelete, data, &len, k.b, -1);
                    } else if (st == kBtrOk) {
                        st = f.call(kBtrGetNext, data, &len, k.b, 1);
                    }
                }
                if (::write(res[1], &st, sizeof st) != sizeof st) break;
            }
            ::_exit(0);
        }
        ::close(cmd[0]);
        ::close(res[1]);
        cmd_ = cmd[1];
        res_ = res[0];
    }
    ~OtherProcess() {
        if (cmd_ >= 0) ::close(cmd_);
        if (res_ >= 0) ::close(res_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    int16_t run(char op, uint32_t id) {
        int16_t st = -1;
        if (::write(cmd_, &op, 1) != 1 || ::write(cmd_, &id, 4) != 4 ||
            ::read(res_, &st, sizeof st) != sizeof st)
            return -1;
        return st;
    }

private:
    pid_t pid_ = -1;
    int cmd_ = -1;
    int res_ = -1;
};

TEST_F(BtrieveTest, UpdateOrDeleteOfARecordChangedSinceItWasReadGets80) {
    {
        File f;
        ASSERT_EQ(f.open(path), kBtrOk);
        fill(f);
    }
    OtherProcess other(path);
    File f, g;
    ASSERT_EQ(f.open(path), kBtrOk);
    ASSERT_EQ(g.open(path), kBtrOk);
    // The other client: another process, or another position block of this one.
    auto change = [&](char op, uint32_t id) -> int16_t {
        if (op == 'U' || op == 'D') return other.run(op, id);
        KeyBuf k = KeyBuf::k1(id);
        uint8_t data[kRecLen];
        uint32_t len = sizeof data;
        int16_t st = g.call(kBtrGetEqual, data, &len, k.b, 1);
        wrU32(data + 16, rdU32(data + 16) + 1);
        return st ? st : g.call(kBtrUpdate, data, &len, k.b, -1);
    };
    struct Case {
        const char* what;
        char otherDoes;  // 'U' update, 'D' delete (other process), 'u' update (other block)
        uint16_t op;     // this position's write
        uint32_t id;
    };
    const Case cases[] = {
        {"changed by a process, update", 'U', kBtrUpdate, 10},
        {"changed by a process, delete", 'U', kBtrDelete, 11},
        {"deleted by a process, update", 'D', kBtrUpdate, 12},
        {"deleted by a process, delete", 'D', kBtrDelete, 13},
        {"changed through another block, update", 'u', kBtrUpdate, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyBuf k = KeyBuf::k1(c.id);
        uint8_t mine[kRecLen];
        uint32_t len = sizeof mine;
        ASSERT_EQ(f.call(kBtrGetEqual, mine, &len, k.b, 1), kBtrOk);
        const uint32_t payload = rdU32(mine + 16);
        const uint64_t stamp = BtrPositionStamp(f.pos);
        ASSERT_EQ(change(c.otherDoes, c.id), kBtrOk);
        uint8_t posBefore[kBtrPosBlockSize];
        std::memcpy(posBefore, f.pos, sizeof posBefore);
        wrU32(mine + 16, 0xBAD);
        EXPECT_EQ(f.call(c.op, mine, &len, k.b, -1), kBtrConflict);
        EXPECT_EQ(std::memcmp(posBefore, f.pos, sizeof posBefore), 0);
        // Nothing changed: the other's write stands. A re-read makes the write possible again.
        uint8_t now[kRecLen];
        uint32_t nowLen = sizeof now;
        const int16_t reread = f.call(kBtrGetEqual, now, &nowLen, k.b, 1);
        if (c.otherDoes == 'D') {
            EXPECT_EQ(reread, kBtrKeyNotFound);
            continue;
        }
        ASSERT_EQ(reread, kBtrOk);
        EXPECT_EQ(rdU32(now + 16), payload + 1);
        // The position's stamp tells the reader that the record it reads again changed.
        EXPECT_NE(BtrPositionStamp(f.pos), stamp);
        wrU32(now + 16, payload + 2);
        EXPECT_EQ(f.call(c.op, now, &nowLen, k.b, -1), kBtrOk);
    }
    // Writes following one another through one position meet no conflict, on either key
    // number; a position that read the record before them does.
    KeyBuf k = KeyBuf::k1(10);
    uint8_t data[kRecLen];
    uint32_t len = sizeof data;
    ASSERT_EQ(f.call(kBtrGetEqual, data, &len, k.b, 1), kBtrOk);
    ASSERT_EQ(g.call(kBtrGetEqual, data, &len, k.b, 1), kBtrOk);
    // Two positions that read the same record have the same stamp; bytes that are no position
    // block have none.
    EXPECT_EQ(BtrPositionStamp(f.pos), BtrPositionStamp(g.pos));
    EXPECT_NE(BtrPositionStamp(f.pos), 0u);
    const uint8_t none[kBtrPosBlockSize] = {};
    EXPECT_EQ(BtrPositionStamp(none), 0u);
    for (uint32_t v : {1u, 2u, 3u}) {
        wrU32(data + 16, v);
        EXPECT_EQ(f.call(kBtrUpdate, data, &len, k.b, v == 2 ? 1 : -1), kBtrOk);
    }
    EXPECT_EQ(g.call(kBtrUpdate, data, &len, k.b, -1), kBtrConflict);
    // A record this position inserted carries the stamp a read of it gives, and takes an
    // Update through the same position.
    ASSERT_EQ(f.insert(record(3, "new", 40), 1), kBtrOk);
    KeyBuf k40 = KeyBuf::k1(40);
    ASSERT_EQ(g.call(kBtrGetEqual, data, &len, k40.b, 1), kBtrOk);
    EXPECT_EQ(BtrPositionStamp(f.pos), BtrPositionStamp(g.pos));
    wrU32(data + 16, 5);
    EXPECT_EQ(f.call(kBtrUpdate, data, &len, k40.b, 1), kBtrOk);
}

// A statement scope: its writes become durable with one commit at its end; a transaction
// aborted in it, a write refused in it and a transaction still open at its end undo only
// themselves; the client reads its own writes at once, another process only after the end, and
// a writer of another process waits for the end instead of failing.
TEST_F(BtrieveTest, AStatementCommitsOnceAndUndoesOnlyWhatFailsInIt) {
    {
        File f;
        ASSERT_EQ(f.open(path), kBtrOk);
        fill(f);
    }
    OtherProcess other(path);
    File f;
    ASSERT_EQ(f.open(path), kBtrOk);
    EXPECT_EQ(BtrEndStatement(nullptr), kBtrNoTransaction);
    const uint64_t commits = BtrDurableCommits();
    ASSERT_EQ(BtrBeginStatement(nullptr), kBtrOk);
    EXPECT_EQ(BtrBeginStatement(nullptr), kBtrTransactionActive);
    struct Step {
        const char* what;
        uint32_t id;
        uint16_t end;  // 0: a write of its own; else Begin, the insert, then this
        int16_t status;
    };
    const Step steps[] = {
        {"a write of its own", 20, 0, kBtrOk},
        {"a transaction ended", 21, kBtrEndTransaction, kBtrOk},
        {"a transaction aborted", 22, kBtrAbortTransaction, kBtrOk},
        {"a refused write", 10, 0, kBtrDuplicateKey},
        {"a transaction open at the end", 23, 0xFFFF, kBtrOk},
    };
    std::future<int16_t> waiting;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // No ASSERT from here to the end of the statement: an early return would leave the
        // other process waiting on the statement, and this one on it.
        if (step.end) {
            EXPECT_EQ(txn(kBtrBeginTransaction + 1900), kBtrOk);
        }
        EXPECT_EQ(f.insert(record(3, "s", step.id)), step.status);
        if (step.end && step.end != 0xFFFF) {
            EXPECT_EQ(txn(step.end), kBtrOk);
        }
        if (step.id != 20) continue;
        // Its first write holds the directory's write transaction from here on.
        EXPECT_EQ(other.run('R', 20), kBtrKeyNotFound);
        waiting = std::async(std::launch::async, [&] { return other.run('U', 12); });
        EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    }
    EXPECT_EQ(f.walk(1), (std::vector<uint32_t>{10, 11, 12, 13, 14, 20, 21, 23}));
    EXPECT_EQ(BtrDurableCommits(), commits);
    EXPECT_EQ(BtrEndStatement(nullptr), kBtrOk);
    EXPECT_EQ(BtrDurableCommits() - commits, 1u);
    EXPECT_EQ(txn(kBtrEndTransaction), kBtrNoTransaction);
    EXPECT_EQ(waiting.get(), kBtrOk);
    EXPECT_EQ(f.walk(1), (std::vector<uint32_t>{10, 11, 12, 13, 14, 20, 21}));
    EXPECT_EQ(other.run('R', 20), kBtrOk);
    KeyBuf k = KeyBuf::k1(12);
    uint8_t data[kRecLen];
    uint32_t len = sizeof data;
    ASSERT_EQ(f.call(kBtrGetEqual, data, &len, k.b, 1), kBtrOk);
    EXPECT_EQ(rdU32(data + 16), 12u * 7 + 1);
}

// The crash test's files: DATA.PEL holds one record per transaction, JRNL.PEL two journal
// records per transaction (key 1 = transaction * 2 + part). A DATA.PEL record is 2,038 bytes,
// its bytes after the key a function of its id and version (0 as inserted, 1 once the next
// transaction changed it): text among runs of zeros of every length, as product records are.
constexpr uint16_t kDataLen = 2038;

std::vector<uint8_t> dataRecord(uint32_t id, uint32_t version) {
    std::vector<uint8_t> r = record(1, "data", id);
    r.resize(kDataLen, 0);
    for (uint32_t i = 16; i < kDataLen; ++i)
        if ((i / 8 + id + version) % 5 < 2 || i % 97 == version)
            r[i] = static_cast<uint8_t>(1 + (i + id * 3 + version * 7) % 251);
    return r;
}

// Every DATA.PEL record by id, in full.
std::map<uint32_t, std::vector<uint8_t>> dataRecords(File& d) {
    std::map<uint32_t, std::vector<uint8_t>> records;
    KeyBuf k;
    std::vector<uint8_t> buf(kDataLen + 10);
    for (uint16_t op = kBtrStepFirst;; op = kBtrStepNext) {
        uint32_t len = static_cast<uint32_t>(buf.size());
        if (d.call(op, buf.data(), &len, k.b, 0) != kBtrOk) break;
        records[rdU32(buf.data() + 12)].assign(buf.begin(), buf.begin() + len);
    }
    return records;
}

// Waits for the child's ready byte on readFd, kills the child with SIGKILL at a random moment
// soon after, and adds the transaction numbers it reported before dying to committed.
void killWhenReady(pid_t child, int readFd, std::mt19937& rng, std::set<uint32_t>* committed) {
    char r;
    ASSERT_EQ(::read(readFd, &r, 1), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
    ::kill(child, SIGKILL);
    int status;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << WEXITSTATUS(status);
    uint32_t t;
    while (::read(readFd, &t, sizeof t) == sizeof t) committed->insert(t);
    ::close(readFd);
}

std::map<uint32_t, int> journalParts(File& j) {
    std::map<uint32_t, int> parts;
    for (uint32_t key : j.walk(1)) ++parts[key / 2];
    return parts;
}

// Transactions one by one, each committed and reported on its own, over 2,038-byte records
// that each transaction changes in the record of the one before: after a SIGKILL every
// reported transaction is there whole, no aborted one and no part of one, and every record is
// exactly as its last transaction left it.
TEST_F(BtrieveTest, SigkillKeepsEveryCommittedTransactionWholeAndNoOther) {
    ASSERT_EQ(BtrCreateFile(dir, testSpec("DATA.PEL", kDataLen), ""), kBtrOk);
    ASSERT_EQ(BtrCreateFile(dir, testSpec("JRNL.PEL"), ""), kBtrOk);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::set<uint32_t> committed, seen;
    uint32_t next = 1;
    for (int round = 0; round < 8; ++round) {
        int pipeFd[2];
        ASSERT_EQ(::pipe(pipeFd), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFd[0]);
            File d, j;
            if (d.open(dir + "/DATA.PEL") || j.open(dir + "/JRNL.PEL")) ::_exit(2);
            (void)!::write(pipeFd[1], "R", 1);
            for (uint32_t t = next; t < next + 5000; ++t) {
                if (txn(kBtrBeginTransaction + 1900)) ::_exit(3);
                bool ok = d.insert(dataRecord(t, 0)) == 0 &&
                          j.insert(record(2, "j1", t * 2)) == 0 &&
                          j.insert(record(2, "j2", t * 2 + 1)) == 0;
                // The record of the transaction before, when it is there, changes with this one.
                KeyBuf k = KeyBuf::k1(t - 1);
                std::vector<uint8_t> before(kDataLen);
                uint32_t len = kDataLen;
                const int16_t found = d.call(kBtrGetEqual, before.data(), &len, k.b, 1);
                if (found == kBtrOk) {
                    std::vector<uint8_t> changed = dataRecord(t - 1, 1);
                    ok = ok && d.call(kBtrUpdate, changed.data(), &len, k.b, -1) == 0;
                }
                if (!ok || (found && found != kBtrKeyNotFound)) ::_exit(4);
                if (t % 4 == 3) {  // abandoned transactions must never appear
                    if (txn(kBtrAbortTransaction)) ::_exit(5);
                    continue;
                }
                if (txn(kBtrEndTransaction)) ::_exit(6);
                if (::write(pipeFd[1], &t, sizeof t) != sizeof t) ::_exit(7);
            }
            ::_exit(0);
        }
        ::close(pipeFd[1]);
        killWhenReady(child, pipeFd[0], rng, &committed);
        if (HasFatalFailure()) return;

        File d, j;
        ASSERT_EQ(d.open(dir + "/DATA.PEL"), kBtrOk);
        ASSERT_EQ(j.open(dir + "/JRNL.PEL"), kBtrOk);
        const std::map<uint32_t, std::vector<uint8_t>> data = dataRecords(d);
        std::map<uint32_t, int> parts = journalParts(j);
        std::set<uint32_t> present;
        for (const auto& [id, bytes] : data) present.insert(id);
        for (uint32_t c : committed) EXPECT_TRUE(present.count(c)) << "lost " << c;
        for (uint32_t p : present) {
            EXPECT_NE(p % 4, 3u) << "aborted transaction " << p << " present";
            EXPECT_EQ(parts[p], 2) << "transaction " << p << " not whole";
            // Changed exactly when the next transaction is there, and whole either way.
            EXPECT_TRUE(data.at(p) == dataRecord(p, present.count(p + 1) ? 1 : 0))
                << "record " << p << " not as its last transaction left it";
        }
        for (auto [p, n] : parts) EXPECT_TRUE(present.count(p)) << "journal without record " << p;
        // At most the transaction in flight at the kill may be there unreported.
        size_t unreported = 0;
        for (uint32_t p : present) unreported += !committed.count(p) && !seen.count(p);
        EXPECT_LE(unreported, 1u);
        for (uint32_t p : seen) EXPECT_TRUE(present.count(p)) << "lost " << p;
        seen = present;
        next = (present.empty() ? next : *present.rbegin() + 1);
        next = std::max(next, committed.empty() ? next : *committed.rbegin() + 1);
        EXPECT_EQ(d.close(), kBtrOk);
        EXPECT_EQ(j.close(), kBtrOk);
        if (HasFailure()) break;
    }
    EXPECT_FALSE(committed.empty());
}

// Transactions one by one, each committed and reported on its own, and in statement scopes of
// up to 16 transactions each, reported together when the scope's end returns: after a SIGKILL
// every reported transaction is there whole, no aborted one and no part of one, and at most
// the transactions of the one scope (or transaction) in flight are there unreported.
TEST_F(BtrieveTest, SigkillKeepsEveryReportedStatementWholeAndNoOther) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (const uint32_t perStatement : {1u, 16u}) {
        SCOPED_TRACE(::testing::Message() << perStatement << " per statement");
        const std::string data = "DATA" + std::to_string(perStatement) + ".PEL";
        const std::string jrnl = "JRNL" + std::to_string(perStatement) + ".PEL";
        ASSERT_EQ(BtrCreateFile(dir, testSpec(data), ""), kBtrOk);
        ASSERT_EQ(BtrCreateFile(dir, testSpec(jrnl), ""), kBtrOk);
        std::set<uint32_t> committed, seen;
        uint32_t next = 1;
        for (int round = 0; round < 8; ++round) {
            int pipeFd[2];
            ASSERT_EQ(::pipe(pipeFd), 0);
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(pipeFd[0]);
                File d, j;
                if (d.open(dir + "/" + data) || j.open(dir + "/" + jrnl)) ::_exit(2);
                (void)!::write(pipeFd[1], "R", 1);
                std::vector<uint32_t> done;
                for (uint32_t t = next; t < next + 5000; ++t) {
                    const bool scoped = perStatement > 1;
                    if (scoped && (t - next) % perStatement == 0 && BtrBeginStatement(nullptr))
                        ::_exit(8);
                    if (txn(kBtrBeginTransaction + 1900)) ::_exit(3);
                    bool ok = d.insert(record(1, "data", t)) == 0 &&
                              j.insert(record(2, "j1", t * 2)) == 0 &&
                              j.insert(record(2, "j2", t * 2 + 1)) == 0;
                    if (!ok) ::_exit(4);
                    if (t % 4 == 3) {  // abandoned transactions must never appear
                        if (txn(kBtrAbortTransaction)) ::_exit(5);
                    } else {
                        if (txn(kBtrEndTransaction)) ::_exit(6);
                        done.push_back(t);
                    }
                    if (scoped && (t - next) % perStatement != perStatement - 1) continue;
                    if (scoped && BtrEndStatement(nullptr)) ::_exit(9);
                    for (uint32_t reported : done)
                        if (::write(pipeFd[1], &reported, sizeof reported) != sizeof reported)
                            ::_exit(7);
                    done.clear();
                }
                ::_exit(0);
            }
            ::close(pipeFd[1]);
            killWhenReady(child, pipeFd[0], rng, &committed);
            if (HasFatalFailure()) return;

            File d, j;
            ASSERT_EQ(d.open(dir + "/" + data), kBtrOk);
            ASSERT_EQ(j.open(dir + "/" + jrnl), kBtrOk);
            std::vector<uint32_t> records = d.walk(1);
            std::map<uint32_t, int> parts = journalParts(j);
            std::set<uint32_t> present(records.begin(), records.end());
            for (uint32_t c : committed) EXPECT_TRUE(present.count(c)) << "lost " << c;
            for (uint32_t p : present) {
                EXPECT_NE(p % 4, 3u) << "aborted transaction " << p << " present";
                EXPECT_EQ(parts[p], 2) << "transaction " << p << " not whole";
            }
            for (auto [p, n] : parts)
                EXPECT_TRUE(present.count(p)) << "journal without record " << p;
            // At most the transactions in flight at the kill may be there unreported.
            size_t unreported = 0;
            for (uint32_t p : present) unreported += !committed.count(p) && !seen.count(p);
            EXPECT_LE(unreported, perStatement);
            for (uint32_t p : seen) EXPECT_TRUE(present.count(p)) << "lost " << p;
            seen = present;
            next = (present.empty() ? next : *present.rbegin() + 1);
            next = std::max(next, committed.empty() ? next : *committed.rbegin() + 1);
            EXPECT_EQ(d.close(), kBtrOk);
            EXPECT_EQ(j.close(), kBtrOk);
            if (HasFailure()) break;
        }
        EXPECT_FALSE(committed.empty());
        if (HasFailure()) break;
    }
}

// Bytes of the data files in a directory.
uintmax_t dataBytes(const std::string& dir) {
    uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() != ".lock") total += e.file_size();
    return total;
}

// Open files that another process read and then left idle hold no snapshot there, be the read
// a call of its own or calls in a snapshot scope that ended: thousands of single-row updates
// here leave the data file as big as it was after the first few hundred.
TEST_F(BtrieveTest, FilesIdleInAnotherProcessDoNotKeepTheDataFileGrowing) {
    {
        File f;
        ASSERT_EQ(f.open(path), kBtrOk);
        fill(f);
    }
    OtherProcess other(path);
    for (char op : {'R', 'S'}) ASSERT_EQ(other.run(op, 12), kBtrOk) << op;
    File writer;
    ASSERT_EQ(writer.open(path), kBtrOk);
    KeyBuf k = KeyBuf::k1(11);
    auto updates = [&](int n) {
        for (int i = 0; i < n; ++i) {
            uint8_t data[kRecLen];
            uint32_t len = sizeof data;
            ASSERT_EQ(writer.call(kBtrGetEqual, data, &len, k.b, 1), kBtrOk);
            wrU32(data + 16, rdU32(data + 16) + 1);
            ASSERT_EQ(writer.call(kBtrUpdate, data, &len, k.b, -1), kBtrOk) << i;
        }
    };
    updates(200);
    const uintmax_t settled = dataBytes(dir);
    updates(2000);
    EXPECT_LE(dataBytes(dir), settled + settled / 4) << settled << " -> " << dataBytes(dir);
    // The idle files still read, at the latest state: the updated record is the one before 12.
    for (char op : {'R', 'S'}) EXPECT_EQ(other.run(op, 11), kBtrOk) << op;
    EXPECT_EQ(writer.close(), kBtrOk);
}

// An open file that was read once and then left alone keeps no old snapshot: the pages that
// later writes free are used again, so the data file stops growing once the rows it holds
// stay the same.
TEST_F(BtrieveTest, AFileReadOnceDoesNotKeepTheDataFileGrowing) {
    File idle, writer;
    ASSERT_EQ(idle.open(path), kBtrOk);
    ASSERT_EQ(writer.open(path), kBtrOk);
    fill(writer);
    KeyBuf k;
    ASSERT_EQ(idle.get(kBtrGetFirst, 0, k), kBtrOk);
    std::vector<uintmax_t> sizes;
    for (int round = 0; round < 4; ++round) {
        for (uint32_t id = 100; id < 500; ++id)
            ASSERT_EQ(writer.insert(record(3, "r" + std::to_string(id), id)), kBtrOk);
        for (uint32_t id = 100; id < 500; ++id) {
            KeyBuf key = KeyBuf::k1(id);
            ASSERT_EQ(writer.get(kBtrGetEqual, 1, key), kBtrOk);
            uint8_t data[64];
            uint32_t len = sizeof data;
            ASSERT_EQ(writer.call(kBtrDelete, data, &len, key.b, 1), kBtrOk);
        }
        sizes.push_back(dataBytes(dir));
    }
    EXPECT_LE(sizes[3], sizes[1] + sizes[1] / 4) << sizes[1] << " -> " << sizes[3];
    // The idle file still reads, at the latest state.
    uint32_t id = 0;
    ASSERT_EQ(idle.get(kBtrGetFirst, 1, k, &id), kBtrOk);
    EXPECT_EQ(id, 10u);
    EXPECT_EQ(idle.count(), 5u);
    EXPECT_EQ(idle.close(), kBtrOk);
    EXPECT_EQ(writer.close(), kBtrOk);
}

TEST_F(BtrieveTest, BadArgumentsGiveStatusesAndChangeNothing) {
    File f, fresh;
    ASSERT_EQ(f.open(path), kBtrOk);
    ASSERT_EQ(fresh.open(path), kBtrOk);
    fill(f);
    uint8_t data[64];
    std::memset(data, 0x33, sizeof data);
    uint32_t len = sizeof data;
    KeyBuf k = KeyBuf::k0(1, "ann");
    uint8_t garbage[kBtrPosBlockSize];
    std::memset(garbage, 0x7F, sizeof garbage);
    struct Case {
        const char* what;
        uint16_t op;
        void* pos;
        void* data;
        uint32_t* len;
        void* key;
        uint8_t keyLen;
        int8_t keyNum;
        int16_t status;
    };
    const Case cases[] = {
        {"null block", kBtrGetFirst, nullptr, data, &len, k.b, 255, 0, kBtrFileNotOpen},
        {"garbage block", kBtrGetFirst, garbage, data, &len, k.b, 255, 0, kBtrFileNotOpen},
        {"null key", kBtrGetEqual, f.pos, data, &len, nullptr, 255, 0, kBtrKeyBufferTooShort},
        {"bad key number", kBtrGetFirst, f.pos, data, &len, k.b, 255, 9, kBtrBadKeyNumber},
        {"insert bad key", kBtrInsert, f.pos, data, &len, k.b, 255, 2, kBtrBadKeyNumber},
        {"insert no data", kBtrInsert, f.pos, nullptr, &len, k.b, 255, 0, kBtrBufferTooShort},
        {"insert no length", kBtrInsert, f.pos, data, nullptr, k.b, 255, 0, kBtrBufferTooShort},
        {"update uncurrent", kBtrUpdate, fresh.pos, data, &len, k.b, 255, 0, kBtrBadPositioning},
        {"delete uncurrent", kBtrDelete, fresh.pos, data, &len, k.b, 255, 0, kBtrBadPositioning},
        {"position", kBtrGetPosition, fresh.pos, data, &len, k.b, 255, 0, kBtrBadPositioning},
        {"next uncurrent", kBtrGetNext, fresh.pos, data, &len, k.b, 255, 0, kBtrBadPositioning},
        {"step uncurrent", kBtrStepNext, fresh.pos, data, &len, k.b, 255, 0, kBtrBadPositioning},
        {"direct no buffer", kBtrGetDirect, f.pos, nullptr, &len, k.b, 255, 0, kBtrBufferTooShort},
        {"open null key", kBtrOpen, garbage, data, &len, nullptr, 255, 0, kBtrInvalidFileName},
        {"open bad mode", kBtrOpen, garbage, data, &len, k.b, 255, -4, kBtrInvalidOperation},
        {"unknown", 77, f.pos, data, &len, k.b, 255, 0, kBtrInvalidOperation},
        {"too large", 65535, f.pos, data, &len, k.b, 255, 0, kBtrInvalidOperation},
        {"stat no block", kBtrStat, nullptr, data, &len, k.b, 255, 0, kBtrFileNotOpen},
        {"unlock no block", kBtrUnlock, nullptr, data, &len, k.b, 255, 0, kBtrFileNotOpen},
    };
    uint8_t posBefore[kBtrPosBlockSize];
    std::memcpy(posBefore, f.pos, sizeof posBefore);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BTRCALL(c.op, c.pos, c.data, c.len, c.key, c.keyLen, c.keyNum), c.status);
        EXPECT_EQ(len, sizeof data);
        EXPECT_EQ(data[0], 0x33);
        EXPECT_EQ(std::memcmp(posBefore, f.pos, sizeof posBefore), 0);
        EXPECT_EQ(garbage[0], 0x7F);
    }
    EXPECT_EQ(BTRCALL(kBtrGetFirst, f.pos, nullptr, nullptr, k.b, 255, 0), kBtrBufferTooShort);

    // Version: 6.15 or later; Stat: the file's figures.
    uint8_t v[5];
    uint32_t vlen = sizeof v;
    ASSERT_EQ(BTRCALL(kBtrVersion, nullptr, v, &vlen, nullptr, 0, 0), kBtrOk);
    EXPECT_EQ(vlen, 5u);
    EXPECT_GE(rdU16(v) * 100 + rdU16(v + 2), 615);
    uint8_t stat[600];
    uint32_t slen = sizeof stat;
    ASSERT_EQ(f.call(kBtrStat, stat, &slen, k.b, 0), kBtrOk);
    EXPECT_EQ(rdU16(stat), kRecLen);
    EXPECT_EQ(rdU16(stat + 4), 2);
    EXPECT_EQ(rdU32(stat + 6), 5u);
    EXPECT_EQ(slen, 16u + 3 * 16);
    slen = 8;
    EXPECT_EQ(f.call(kBtrStat, stat, &slen, k.b, 0), kBtrBufferTooShort);
    EXPECT_EQ(slen, 8u);
}

}  // namespace
