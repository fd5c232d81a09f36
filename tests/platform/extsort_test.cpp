// The external sort: the control statement's text both ways, files sorted in place from one
// run and from many merged runs the same as a sort in memory, the cancel flag, the statuses
// of a bad statement and of a work directory that cannot be written, and no work file left.
#include "platform/extsort/extsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_order.h"
#include "tests/support/temp_dir.h"
#include "tests/support/work_files.h"

namespace {

// Drives the external sort through its control text and files and compares the outcome with rows
// built in memory. Each sorting test first registers the compare routine, writes encoded random
// rows to one file, sets a memory budget that decides how many runs are formed, then sorts that
// file onto itself. The engine context and budget outlive a call, so the fixture resets them after
// each test. A unique row number serves as second key, which leaves exactly one correct order and
// lets results be compared byte for byte.
constexpr uint32_t kRecord = 16;  // null word and i32 key, then null word and row number

// The stream closes on return, so the bytes are in the file before a sort opens it; trunc drops
// what an earlier pass left.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Signed key with its null word: NULL first.
int compareInt(void*, SrtKeyType type, const uint8_t* a, const uint8_t* b, uint32_t) {
    EXPECT_EQ(type, SrtKeyType::I);
    // The null word lies in the four bytes before the key, so a key position must be at least 4.
    // Two NULLs are equal whatever key bytes they hold; a lone NULL in a gives 2, meaning b is
    // greater.
    if (a[-4] || b[-4]) return a[-4] && b[-4] ? 0 : (a[-4] ? 2 : 1);
    int32_t x = rdI32(a), y = rdI32(b);
    return x > y ? 1 : x < y ? 2 : 0;
}

struct Row {
    bool null;
    int32_t key;
    uint32_t id;
};

// Starts from zeros, so the row number's null word at bytes 8 to 11 stays clear. A null row still
// stores its key, which must travel with it though it plays no part in the order.
std::vector<uint8_t> encode(const std::vector<Row>& rows) {
    std::vector<uint8_t> bytes(rows.size() * kRecord, 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        uint8_t* r = bytes.data() + i * kRecord;
        r[0] = rows[i].null ? 1 : 0;
        wrU32(r + 4, static_cast<uint32_t>(rows[i].key));
        wrU32(r + 12, rows[i].id);
    }
    return bytes;
}

// About one row in seven is NULL and keys span -100 to 99, so 1000 rows are certain to repeat
// keys. The same seed gives the same rows.
std::vector<Row> randomRows(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Row> rows(n);
    for (size_t i = 0; i < n; ++i)
        rows[i] =
            Row{rng() % 7 == 0, static_cast<int32_t>(rng() % 200) - 100, static_cast<uint32_t>(i)};
    return rows;
}

class ExtSortTest : public ::testing::Test {
protected:
    // One test registers the address of a local cancel flag, which is gone once its body ends;
    // clearing the context keeps later sorts from reading it.
    void TearDown() override {
        SrtSetMemoryBudget(0);
        SrtSetEngineContext(nullptr, 0, nullptr, nullptr, nullptr);
    }
    // Positions count from 0 here and from 1 in the text, so key 4 is written as 5. The row number
    // stays ascending even when the first key descends, which settles ties the same way in both
    // directions.
    std::string control(bool descending) const {
        SrtControl c;
        c.keys = {SrtKey{4, 4, SrtKeyType::I, descending}, SrtKey{12, 4, SrtKeyType::I, false}};
        c.coreKb = 256;
        c.recordLength = kRecord;
        c.workDirectory = work.path() + "/";
        return SrtFormatControl(c);
    }
    TempDir work;
};

TEST_F(ExtSortTest, ControlStatementRoundTripsAndRejectsMalformedTexts) {
    SrtControl c;
    c.keys = {SrtKey{4, 4, SrtKeyType::I, true}, SrtKey{12, 11, SrtKeyType::C, false}};
    c.coreKb = 256;
    c.recordLength = 24;
    c.workDirectory = "/tmp/a(b)/";
    const std::string text = SrtFormatControl(c);
    EXPECT_EQ(text, "S(5,4,I,D,13,11,C,A) CORE(256) F(FIX,24) W(/tmp/a(b)/)");
    SrtControl back;
    ASSERT_TRUE(SrtParseControl(text.c_str(), &back));
    ASSERT_EQ(back.keys.size(), 2u);
    EXPECT_EQ(back.keys[1].position, 12u);
    EXPECT_EQ(back.keys[1].length, 11u);
    EXPECT_TRUE(back.keys[0].descending);
    EXPECT_EQ(back.workDirectory, "/tmp/a(b)/");
    // The same object still holds two keys and a directory from the parse above, so these checks
    // also show that a parse clears what the new text omits.
    ASSERT_TRUE(SrtParseControl("S() CORE(256) F(FIX,8)", &back));  // no keys, no directory
    EXPECT_TRUE(back.keys.empty());
    EXPECT_EQ(back.recordLength, 8u);
    EXPECT_EQ(back.workDirectory, "");
    // In order: empty text, a key without direction, position 0 where counting starts at 1, an
    // unknown type, a key ending at byte 28 of 24, an unknown direction and a zero record length.
    for (const char* bad : {"", "S(5,4,I) CORE(1) F(FIX,24)", "S(0,4,I,A) CORE(1) F(FIX,24)",
                            "S(5,4,Q,A) CORE(1) F(FIX,24)", "S(21,8,I,A) CORE(1) F(FIX,24)",
                            "S(5,4,I,X) CORE(1) F(FIX,24)", "S(5,4,I,A) CORE(1) F(FIX,0)"}) {
        EXPECT_FALSE(SrtParseControl(bad, &back)) << bad;
        // Starts non-zero so that the 0 expected below proves the sort wrote it even on failure.
        uint32_t count = 7;
        int32_t status = 0;
        EXPECT_EQ(SrtSortFiles("x", "x", bad, &count, &status), kSrtBadStatement) << bad;
        EXPECT_EQ(count, 0u);
    }
}

// One run and many merged runs give exactly the order of a sort in memory, in place.
TEST_F(ExtSortTest, SortsInPlaceFromOneRunAndFromManyRuns) {
    SrtSetEngineContext(nullptr, 100, nullptr, nullptr, compareInt);
    // 1000 records take 16,000 bytes. A budget of 64 holds 4 records, giving 250 runs; 16 * 37
    // holds 37, giving 28 runs, the last with a single record.
    for (uint32_t budget : {0u, 64u, 16u * 37u}) {
        for (bool descending : {false, true}) {
            std::vector<Row> rows = randomRows(1000, budget + descending);
            const std::string path = work.path() + "/data.bin";
            writeFile(path, encode(rows));
            SrtSetMemoryBudget(budget);
            uint32_t count = 0;
            int32_t status = -1;
            ASSERT_EQ(SrtSortFiles(path.c_str(), path.c_str(), control(descending).c_str(), &count,
                                   &status),
                      kSrtOk);
            EXPECT_EQ(count, 1000u);
            // Descending reverses the NULL placement too, putting NULLs last. Two NULL rows skip
            // the key test and fall through to the row number.
            std::sort(rows.begin(), rows.end(), [&](const Row& x, const Row& y) {
                if (x.null != y.null) return descending ? y.null : x.null;
                if (!x.null && x.key != y.key) return descending ? x.key > y.key : x.key < y.key;
                return x.id < y.id;
            });
            EXPECT_EQ(readFile(path), encode(rows)) << "budget " << budget;
            EXPECT_EQ(filesIn(work.path()), std::vector<std::string>{"data.bin"});
        }
    }
}

TEST_F(ExtSortTest, EmptyFileAndBrokenInputs) {
    SrtSetEngineContext(nullptr, 100, nullptr, nullptr, compareInt);
    const std::string path = work.path() + "/data.bin";
    writeFile(path, {});
    uint32_t count = 9;
    int32_t status = -1;
    EXPECT_EQ(SrtSortFiles(path.c_str(), path.c_str(), control(false).c_str(), &count, &status),
              kSrtOk);
    EXPECT_EQ(count, 0u);
    // 19 bytes is one whole record and a part of the next, which is refused.
    writeFile(path, std::vector<uint8_t>(kRecord + 3, 0));
    EXPECT_EQ(SrtSortFiles(path.c_str(), path.c_str(), control(false).c_str(), &count, &status),
              kSrtBadInput);
    const std::string missing = work.path() + "/missing.bin";
    EXPECT_EQ(
        SrtSortFiles(missing.c_str(), missing.c_str(), control(false).c_str(), &count, &status),
        kSrtCreateFailed);
    // The loop runs to kSrtMaxKeys inclusive, one key more than allowed. The file still holds 19
    // bytes, so the expected status also shows that the key count is reported ahead of the bad
    // size.
    std::string tooMany = "S(";
    for (uint32_t i = 0; i <= kSrtMaxKeys; ++i) tooMany += (i ? ",5,4,I,A" : "5,4,I,A");
    tooMany += ") CORE(256) F(FIX,16)";
    EXPECT_EQ(SrtSortFiles(path.c_str(), path.c_str(), tooMany.c_str(), &count, &status),
              kSrtTooManyKeys);
}

TEST_F(ExtSortTest, WorkDirectoryThatCannotBeWrittenFailsWithCreateStatus) {
    SrtSetEngineContext(nullptr, 100, nullptr, nullptr, compareInt);
    const std::string path = work.path() + "/data.bin";
    const std::vector<uint8_t> bytes = encode(randomRows(100, 3));
    writeFile(path, bytes);
    SrtSetMemoryBudget(160);  // ten runs: the merge needs its work file
    std::string text = control(false);
    // Keeps the keys, core and record length, and swaps only the directory for one whose parents
    // do not exist.
    text = text.substr(0, text.find(" W(")) + " W(" + work.path() + "/no/such/dir/)";
    uint32_t count = 0;
    int32_t status = 0;
    EXPECT_EQ(SrtSortFiles(path.c_str(), path.c_str(), text.c_str(), &count, &status),
              kSrtCreateFailed);
    EXPECT_EQ(readFile(path), bytes);  // the input is left as it was
}

TEST_F(ExtSortTest, CancelFlagStopsTheSortAndLeavesNoWorkFile) {
    uint32_t cancel = 1;
    SrtSetEngineContext(nullptr, 100, nullptr, &cancel, compareInt);
    const std::string path = work.path() + "/data.bin";
    // The flag is up before the sort starts; 160 bytes hold 10 records, so the second pass would
    // need 500 runs.
    for (uint32_t budget : {0u, 160u}) {
        writeFile(path, encode(randomRows(5000, 4)));
        SrtSetMemoryBudget(budget);
        uint32_t count = 0;
        int32_t status = 0;
        EXPECT_EQ(SrtSortFiles(path.c_str(), path.c_str(), control(false).c_str(), &count, &status),
                  kSrtCancelled);
        EXPECT_EQ(status, kSrtCancelled);
        EXPECT_EQ(filesIn(work.path()), std::vector<std::string>{"data.bin"});
    }
}

// Another thread's SQLCancel arriving while runs are sorted or merged: the compare routine
// raises the flag after a number of compares, as that thread would.
uint32_t gCancel = 0;
uint32_t gComparesLeft = 0;
int compareThenCancel(void* ctx, SrtKeyType type, const uint8_t* a, const uint8_t* b,
                      uint32_t length) {
    // The test for zero keeps the counter from wrapping, so the flag is raised once, at the chosen
    // compare, and later calls only compare.
    if (gComparesLeft > 0 && --gComparesLeft == 0) gCancel = 1;
    return compareInt(ctx, type, a, b, length);
}

TEST_F(ExtSortTest, CancelArrivingDuringRunsOrMergeStopsTheSort) {
    SrtSetEngineContext(nullptr, 100, nullptr, &gCancel, compareThenCancel);
    const std::string path = work.path() + "/data.bin";
    // Inside the first of ten runs; in the merge of 2500 runs of two records.
    for (auto [budget, after] : {std::pair{16u * 500u, 500u}, std::pair{32u, 20000u}}) {
        writeFile(path, encode(randomRows(5000, 4)));
        SrtSetMemoryBudget(budget);
        // The previous pass left the flag raised, which would cancel this one before its first
        // compare.
        gCancel = 0;
        gComparesLeft = after;
        uint32_t count = 0;
        int32_t status = 0;
        EXPECT_EQ(SrtSortFiles(path.c_str(), path.c_str(), control(false).c_str(), &count, &status),
                  kSrtCancelled)
            << after;
        EXPECT_EQ(filesIn(work.path()), std::vector<std::string>{"data.bin"});
    }
}

}  // namespace
