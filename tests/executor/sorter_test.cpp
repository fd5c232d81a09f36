// The sorter over a real connection: random rows with NULLs, case variants, negatives and
// binary values come back in the same order from the in-memory sort, from the external sort
// without a spill (NoOptSort) and after a spill; the spill file (without a name, mode 0600)
// and its removal after free, cancel, failure and kill -9; the messages of an unusable
// temporary directory and of a record too long; long texts; fetch and seek.
#include "executor/sorter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/list.h"
#include "compiler/switches.h"
#include "odbc/diagnostics.h"
#include "odbc/file_manager.h"
#include "sql/parse_node.h"
#include "tests/odbc/connected_env.h"
#include "tests/support/work_files.h"

namespace {

const std::string kUsers =
    kMultiUser + "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

struct Row {
    bool nullInt, nullText, nullBin, nullReal;
    int32_t number;
    std::string text;
    std::vector<uint8_t> bytes;
    double real;
    int32_t id;
};

// Columns: INTEGER, VARCHAR(20), VARBINARY(8), DOUBLE, INTEGER row id.
enum Col : uint16_t { kNumber, kText, kBytes, kReal, kId };

Row randomRow(std::mt19937& rng, int32_t id) {
    static const char* const kWords[] = {"abc", "ABC", "Abc", "abcd", "b", "B", "", "zeta"};
    Row r{};
    r.nullInt = rng() % 6 == 0;
    r.nullText = rng() % 6 == 0;
    r.nullBin = rng() % 6 == 0;
    r.nullReal = rng() % 6 == 0;
    r.number = static_cast<int32_t>(rng() % 9) - 4;
    r.text = kWords[rng() % 8];
    const uint32_t n = rng() % 4;
    for (uint32_t i = 0; i < n; ++i) r.bytes.push_back(static_cast<uint8_t>(rng() % 3 ? 0 : 0x80));
    r.real = (static_cast<double>(rng() % 7) - 3.0) * 0.5;
    r.id = id;
    return r;
}

// The order the keys ask for: text ascending (case-insensitive), number descending, bytes
// ascending, real ascending, id ascending; NULL first ascending. The text's bytes would come
// only after the last key, which is unique here.
int nullsFirst(bool a, bool b) { return a == b ? 0 : (a ? -1 : 1); }
int expectedCompare(const Row& x, const Row& y) {
    if (int c = nullsFirst(x.nullText, y.nullText)) return c;
    if (!x.nullText) {
        std::string lx = x.text, ly = y.text;
        for (char& ch : lx) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        for (char& ch : ly) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (int c = lx.compare(ly)) return c;
    }
    if (int c = nullsFirst(x.nullInt, y.nullInt)) return -c;
    if (!x.nullInt && x.number != y.number) return x.number > y.number ? -1 : 1;
    if (int c = nullsFirst(x.nullBin, y.nullBin)) return c;
    if (!x.nullBin && x.bytes != y.bytes) return x.bytes < y.bytes ? -1 : 1;
    if (int c = nullsFirst(x.nullReal, y.nullReal)) return c;
    if (!x.nullReal && x.real != y.real) return x.real < y.real ? -1 : 1;
    return x.id < y.id ? -1 : (x.id > y.id ? 1 : 0);
}

class SorterTest : public ConnectedEnv {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        connect(kUsers, "SORT");
        temp = dir + "sorttmp";
        ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
        TempFileDirectorySource::install(temp);
    }
    void TearDown() override {
        rcSwpFree(sorter);
        TempFileDirectorySource::remove();
        ConnectedEnv::TearDown();
    }
    void useTempDir(const std::string& path) { TempFileDirectorySource::point(path); }

    std::vector<uint32_t> messages() const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < rcListCount(stmt->diag.records); ++i)
            out.push_back(static_cast<rcDiagRecord*>(rcListAt(stmt->diag.records, i))->messageId);
        return out;
    }
    std::string messageText(uint32_t index) const {
        auto* r = static_cast<rcDiagRecord*>(rcListAt(stmt->diag.records, index));
        return r && r->text ? r->text : "";
    }

    void makeRowSorter() {
        ASSERT_EQ(rcSwpCreate(stmt, &sorter), 0);
        ASSERT_EQ(rcSwpAddColumn(stmt, sorter, SQL_INTEGER, 4, 4), 0);
        ASSERT_EQ(rcSwpAddColumn(stmt, sorter, SQL_VARCHAR, 20, 20), 0);
        ASSERT_EQ(rcSwpAddColumn(stmt, sorter, SQL_VARBINARY, 8, 8), 0);
        ASSERT_EQ(rcSwpAddColumn(stmt, sorter, SQL_DOUBLE, 8, 8), 0);
        ASSERT_EQ(rcSwpAddColumn(stmt, sorter, SQL_INTEGER, 4, 4), 0);
        rcSwpMarkKey(sorter, 0, kText, 0);
        rcSwpMarkKey(sorter, 1, kNumber, 1);
        rcSwpMarkKey(sorter, 2, kBytes, 0);
        rcSwpMarkKey(sorter, 3, kReal, 0);
        rcSwpMarkKey(sorter, 4, kId, 0);
    }
    void put(const Row& r) {
        ASSERT_EQ(rcSwpPutValue(sorter, &r.number, kNumber, r.nullInt), 0);
        ASSERT_EQ(rcSwpPutValue(sorter, r.text.c_str(), kText, r.nullText), 0);
        ASSERT_EQ(rcSwpPutValueLen(sorter, r.bytes.data(), static_cast<uint32_t>(r.bytes.size()),
                                   kBytes, r.nullBin),
                  0);
        ASSERT_EQ(rcSwpPutValue(sorter, &r.real, kReal, r.nullReal), 0);
        ASSERT_EQ(rcSwpPutValue(sorter, &r.id, kId, 0), 0);
    }
    // The sorted rows as they read back.
    std::vector<Row> readAll() {
        std::vector<Row> out;
        for (int16_t rc = rcSwpFetch(sorter, kSwpFirst); rc == 0;
             rc = rcSwpFetch(sorter, kSwpNext)) {
            Row r{};
            uint32_t isNull = 0;
            int32_t length = 0;
            EXPECT_EQ(rcSwpGetColumn(sorter, kNumber, &r.number, 4, SQL_C_LONG, &isNull), 0);
            r.nullInt = isNull;
            char text[32] = {};
            EXPECT_EQ(rcSwpGetColumn(sorter, kText, text, sizeof text, SQL_C_CHAR, &isNull), 0);
            r.nullText = isNull;
            r.text = text;
            uint8_t bytes[16] = {};
            EXPECT_EQ(
                rcSwpGetColumn(sorter, kBytes, bytes, sizeof bytes, SQL_C_BINARY, &isNull, &length),
                0);
            r.nullBin = isNull;
            if (!isNull) r.bytes.assign(bytes, bytes + length);
            EXPECT_EQ(rcSwpGetColumn(sorter, kReal, &r.real, 8, SQL_C_DOUBLE, &isNull), 0);
            r.nullReal = isNull;
            EXPECT_EQ(rcSwpGetColumn(sorter, kId, &r.id, 4, SQL_C_LONG, &isNull), 0);
            out.push_back(r);
        }
        return out;
    }

    Sorter* sorter = nullptr;
    std::string temp;
};

// One key order whatever the path: in memory, the external sort of an unspilled sorter, the
// external sort after a spill with a merge of many runs.
TEST_F(SorterTest, RandomRowsSortTheSameInMemoryAndThroughTheExternalSort) {
    std::mt19937 rng(1234);
    std::vector<Row> rows;
    for (int32_t i = 0; i < 1500; ++i) rows.push_back(randomRow(rng, i));

    std::vector<std::vector<Row>> results;
    for (int path = 0; path < 3; ++path) {
        makeRowSorter();
        stmt->engine.switches &= ~kSwNoOptSort;
        if (path == 1) stmt->engine.switches |= kSwNoOptSort;
        if (path == 2) rcSwpSetMemoryBudget(sorter, kSorterAreaStep, 4096);
        for (const Row& r : rows) put(r);
        EXPECT_EQ(sorter->spilled, path == 2 ? 1u : 0u);
        ASSERT_EQ(rcSwpSortExec(sorter), 0) << "path " << path;
        results.push_back(readAll());
        ASSERT_EQ(results.back().size(), rows.size());
        for (size_t i = 1; i < results.back().size(); ++i)
            ASSERT_LT(expectedCompare(results.back()[i - 1], results.back()[i]), 0)
                << "path " << path << " row " << i;
        rcSwpFree(sorter);
        sorter = nullptr;
        EXPECT_TRUE(filesIn(temp).empty());
    }
    stmt->engine.switches &= ~kSwNoOptSort;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(results[0][i].id, results[1][i].id);
        EXPECT_EQ(results[0][i].id, results[2][i].id);
    }
}

// Records whose keys are equal keep the order they were written in on every path, so that
// the size of the memory area never changes a result.
TEST_F(SorterTest, EqualKeysKeepTheirWrittenOrderOnEveryPath) {
    static const char* const kTexts[] = {"b", "a", "B", "c", "a", "b"};
    for (int path = 0; path < 3; ++path) {
        ASSERT_EQ(rcSwpCreate(stmt, &sorter), 0);
        ASSERT_EQ(rcSwpAddColumn(stmt, sorter, SQL_VARCHAR, 20, 20), 0);
        ASSERT_EQ(rcSwpAddColumn(stmt, sorter, SQL_INTEGER, 4, 4), 0);
        rcSwpMarkKey(sorter, 0, 0, 0);
        stmt->engine.switches &= ~kSwNoOptSort;
        if (path == 1) stmt->engine.switches |= kSwNoOptSort;
        if (path == 2) rcSwpSetMemoryBudget(sorter, kSorterAreaStep, 4096);
        const int32_t kRows = 3000;
        for (int32_t i = 0; i < kRows; ++i) {
            ASSERT_EQ(rcSwpPutValue(sorter, kTexts[i % 6], 0, 0), 0);
            ASSERT_EQ(rcSwpPutValue(sorter, &i, 1, 0), 0);
        }
        EXPECT_EQ(sorter->spilled, path == 2 ? 1u : 0u);
        ASSERT_EQ(rcSwpSortExec(sorter), 0) << "path " << path;
        std::string previous;
        int32_t previousId = -1, count = 0;
        for (int16_t rc = rcSwpFetch(sorter, kSwpFirst); rc == 0;
             rc = rcSwpFetch(sorter, kSwpNext), ++count) {
            char text[8] = {};
            int32_t id = 0;
            uint32_t isNull = 0;
            ASSERT_EQ(rcSwpGetColumn(sorter, 0, text, sizeof text, SQL_C_CHAR, &isNull), 0);
            ASSERT_EQ(rcSwpGetColumn(sorter, 1, &id, 4, SQL_C_LONG, &isNull), 0);
            if (text == previous) {
                ASSERT_GT(id, previousId) << "path " << path << " " << text;
            }
            previous = text;
            previousId = id;
        }
        EXPECT_EQ(count, kRows);
        rcSwpFree(sorter);
        sorter = nullptr;
    }
    stmt->engine.switches &= ~kSwNoOptSort;
}

// The SortMemory setting in kilobytes, held to its bounds; anything but a number is the
// default.
TEST_F(SorterTest, SortMemorySettingGivesTheAreaLimit) {
    const struct {
        const char* value;
        uint32_t bytes;
    } kCases[] = {
        {"", kSorterAreaLimit},
        {"12x", kSorterAreaLimit},
        {"-5", kSorterAreaLimit},
        {"1234567890", kSorterAreaLimit},
        {"8", 16u * 1024},
        {"1024", 1024u * 1024},
        {"99999999", 1024u * 1024 * 1024},
    };
    for (const auto& c : kCases) {
        SortMemorySetting setting(c.value);
        EXPECT_EQ(rcSwpMemorySetting(), c.bytes) << c.value;
    }
}

// A sorter's memory is bounded by its area limit whatever the row count: the area doubles up
// to the limit, stays there while rows spill, and shrinks to a read window for the external
// sort, which then reads the sorted rows back in order.
TEST_F(SorterTest, MemoryStaysWithinTheAreaLimitHoweverManyRowsSpill) {
    std::mt19937 rng(7);
    makeRowSorter();
    const uint32_t limit = 4 * kSorterAreaStep;
    rcSwpSetMemoryBudget(sorter, limit, 0);
    uint32_t largest = 0;
    for (int32_t i = 0; i < 5000; ++i) {
        put(randomRow(rng, i));
        largest = std::max(largest, sorter->areaSize);
    }
    EXPECT_EQ(sorter->spilled, 1u);
    EXPECT_EQ(largest, limit);
    ASSERT_EQ(rcSwpSortExec(sorter), 0);
    EXPECT_LE(sorter->areaSize, kSorterReadWindow);
    const std::vector<Row> sorted = readAll();
    ASSERT_EQ(sorted.size(), 5000u);
    for (size_t i = 1; i < sorted.size(); ++i)
        ASSERT_LT(expectedCompare(sorted[i - 1], sorted[i]), 0);
}

// Records of a spilled sorter read out of stream order, as the rows of a keyed temporary
// table's second sorter are read in the order of the first, come back right, each read on
// its own: the area stays on its part of the stream.
TEST_F(SorterTest, SpilledRecordsReadOutOfOrderLeaveTheAreaWhereItIs) {
    std::mt19937 rng(99);
    std::vector<Row> rows;
    makeRowSorter();
    rcSwpSetMemoryBudget(sorter, kSorterAreaStep, 0);
    for (int32_t i = 0; i < 1500; ++i) {
        rows.push_back(randomRow(rng, i));
        put(rows.back());
    }
    ASSERT_EQ(sorter->spilled, 1u);
    const uint64_t start = sorter->loadedStart;
    ASSERT_GT(start, 0u);
    for (int32_t n : {1400, 3, 777, 3, 1499, 0, 1012, 1013}) {
        ASSERT_EQ(rcSwpSeek(sorter, n), 0);
        int32_t id = -1;
        char text[32] = {};
        uint32_t isNull = 0;
        ASSERT_EQ(rcSwpGetColumn(sorter, kId, &id, 4, SQL_C_LONG, &isNull), 0);
        ASSERT_EQ(rcSwpGetColumn(sorter, kText, text, sizeof text, SQL_C_CHAR, &isNull), 0);
        EXPECT_EQ(id, n);
        if (!rows[n].nullText) {
            EXPECT_EQ(std::string(text), rows[n].text) << n;
        }
        EXPECT_EQ(sorter->loadedStart, start) << n;
    }
}

TEST_F(SorterTest, SpillFileIsPrivateInTheTempDirectoryAndGoesWithTheSorter) {
    makeRowSorter();
    rcSwpSetMemoryBudget(sorter, kSorterAreaStep, 0);
    std::mt19937 rng(7);
    for (int32_t i = 0; i < 400 && !sorter->spilled; ++i) put(randomRow(rng, i));
    ASSERT_EQ(sorter->spilled, 1u);
    // In the temporary folder, mode 0600, without a name.
    ASSERT_NE(sorter->sortFile, nullptr);
    struct stat st {
    }, folder{};
    ASSERT_EQ(fstat(sorter->sortFile->handle, &st), 0);
    ASSERT_EQ(stat(temp.c_str(), &folder), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(st.st_dev, folder.st_dev);
    EXPECT_TRUE(filesIn(temp).empty());
    EXPECT_EQ(unnamedFilesOpenIn(temp), 1u);
    ASSERT_EQ(rcSwpSortExec(sorter), 0);
    EXPECT_EQ(unnamedFilesOpenIn(temp), 1u);
    rcSwpFree(sorter);
    sorter = nullptr;
    EXPECT_TRUE(filesIn(temp).empty());
    EXPECT_EQ(unnamedFilesOpenIn(temp), 0u);
}

// A process killed with SIGKILL while a sort that spilled runs (its spill file and the
// external sort's run file open) leaves nothing in the temporary folder.
TEST_F(SorterTest, AProcessKilledDuringASpilledSortLeavesNoFile) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Sorts that spill, over and over, until killed; a memory budget of 4096 bytes makes
        // the external sort cut its input into runs.
        for (;;) {
            makeRowSorter();
            if (!sorter) _exit(1);
            rcSwpSetMemoryBudget(sorter, kSorterAreaStep, 4096);
            std::mt19937 rng(11);
            for (int32_t i = 0; i < 3000; ++i) put(randomRow(rng, i));
            if (!sorter->spilled || rcSwpSortExec(sorter) != 0) _exit(1);
            rcSwpFree(sorter);
            sorter = nullptr;
        }
    }
    // Killed once it holds two files of the folder open: the spill file and the run file.
    const std::string process = std::to_string(child);
    bool sorting = false;
    int status = 0;
    for (int i = 0; i < 300000 && !sorting; ++i) {
        sorting = filesOpenIn(temp, process, false) >= 2;
        if (!sorting && waitpid(child, &status, WNOHANG) == child) break;
        if (!sorting) usleep(100);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    EXPECT_TRUE(sorting) << "the child never held both work files";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(filesIn(temp), std::vector<std::string>{});
}

TEST_F(SorterTest, CancelDuringTheExternalSortPostsCancelledAndDropsTheFile) {
    makeRowSorter();
    rcSwpSetMemoryBudget(sorter, kSorterAreaStep, 4096);
    std::mt19937 rng(9);
    for (int32_t i = 0; i < 3000; ++i) put(randomRow(rng, i));
    stmt->cancelRequested = 1;
    EXPECT_EQ(rcSwpSortExec(sorter), -1);
    stmt->cancelRequested = 0;
    EXPECT_EQ(messages(), std::vector<uint32_t>{5142});
    EXPECT_TRUE(filesIn(temp).empty());
    EXPECT_EQ(rcSwpFetch(sorter, kSwpFirst), 100);
}

TEST_F(SorterTest, UnusableTempDirectoryGivesOpenErrorThenTheFileManagersText) {
    useTempDir(temp + "/missing");
    makeRowSorter();
    rcSwpSetMemoryBudget(sorter, kSorterAreaStep, 0);
    std::mt19937 rng(5);
    int16_t rc = 0;
    for (int32_t i = 0; i < 400 && rc == 0; ++i) {
        Row r = randomRow(rng, i);
        rc = rcSwpPutValue(sorter, &r.number, kNumber, 0);
        if (rc == 0) rc = rcSwpPutValue(sorter, "x", kText, 0);
        if (rc == 0) rc = rcSwpPutValueLen(sorter, "", 0, kBytes, 0);
        if (rc == 0) rc = rcSwpPutValue(sorter, &r.real, kReal, 0);
        if (rc == 0) rc = rcSwpPutValue(sorter, &r.id, kId, 0);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(messages(), (std::vector<uint32_t>{11412, 5135}));
    EXPECT_EQ(messageText(1).rfind("File Manager: Unable to open file.", 0), 0u) << messageText(1);
    EXPECT_TRUE(filesIn(temp).empty());
}

TEST_F(SorterTest, RecordTooLongForTheExternalSortFailsAndLeavesNoFile) {
    ASSERT_EQ(rcSwpCreate(stmt, &sorter), 0);
    for (int i = 0; i < 252; ++i) ASSERT_EQ(rcSwpAddColumn(stmt, sorter, SQL_VARCHAR, 300, 300), 0);
    EXPECT_EQ(sorter->recordLength, 252u * 260u);
    rcSwpMarkKey(sorter, 0, 0, 0);
    for (uint16_t c = 0; c < 252; ++c) ASSERT_EQ(rcSwpPutValue(sorter, "v", c, 0), 0);
    stmt->engine.switches |= kSwNoOptSort;
    EXPECT_EQ(rcSwpSortExec(sorter), -1);
    stmt->engine.switches &= ~kSwNoOptSort;
    EXPECT_EQ(messages(), std::vector<uint32_t>{11459});
    EXPECT_TRUE(filesIn(temp).empty());
}

TEST_F(SorterTest, LongTextsKeepTheirNulAndCaseVariantsStayTogether) {
    ASSERT_EQ(rcSwpCreate(stmt, &sorter), 0);
    ASSERT_EQ(rcSwpAddColumn(stmt, sorter, SQL_VARCHAR, 300, 300), 0);
    ASSERT_EQ(rcSwpAddColumn(stmt, sorter, SQL_CHAR, 300, 300), 0);
    rcSwpMarkKey(sorter, 0, 0, 0);
    const std::string longText(300, 'x');
    for (const char* t : {"abc", "ABD", "Abc", "abcd", "ABC"}) {
        ASSERT_EQ(rcSwpPutValue(sorter, t, 0, 0), 0);
        ASSERT_EQ(rcSwpPutValue(sorter, longText.c_str(), 1, 0), 0);
    }
    ASSERT_EQ(rcSwpSortExec(sorter), 0);
    std::vector<std::string> order;
    for (int16_t rc = rcSwpFetch(sorter, kSwpFirst); rc == 0; rc = rcSwpFetch(sorter, kSwpNext)) {
        char text[400];
        uint32_t isNull = 1;
        ASSERT_EQ(rcSwpGetColumn(sorter, 0, text, sizeof text, SQL_C_CHAR, &isNull), 0);
        order.push_back(text);
        ASSERT_EQ(rcSwpGetColumn(sorter, 1, text, sizeof text, SQL_C_CHAR, &isNull), 0);
        EXPECT_EQ(std::string(text), std::string(255, 'x'));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ABC", "Abc", "abc", "abcd", "ABD"}));
}

// Case variants that a key finds equal are ordered by the later keys first; their bytes
// break the tie only after the last key, on both paths.
TEST_F(SorterTest, CaseVariantsAreTieBrokenAfterTheLastKey) {
    struct Pair {
        const char* name;
        const char* phone;  // null for NULL
    };
    const Pair rows[] = {{"Bo", nullptr}, {"BO", nullptr}, {"Bo", "0992006140"}, {"bo", "1"}};
    const std::vector<std::string> expected = {"bo/1", "Bo/0992006140", "BO/NULL", "Bo/NULL"};
    for (int path = 0; path < 3; ++path) {
        SCOPED_TRACE(path);
        ASSERT_EQ(rcSwpCreate(stmt, &sorter), 0);
        ASSERT_EQ(rcSwpAddColumn(stmt, sorter, SQL_VARCHAR, 20, 20), 0);
        ASSERT_EQ(rcSwpAddColumn(stmt, sorter, SQL_VARCHAR, 20, 20), 0);
        rcSwpMarkKey(sorter, 0, 0, 0);
        rcSwpMarkKey(sorter, 1, 1, 1);  // ORDER BY 1, 2 DESC
        stmt->engine.switches &= ~kSwNoOptSort;
        if (path == 1) stmt->engine.switches |= kSwNoOptSort;
        if (path == 2) rcSwpSetMemoryBudget(sorter, kSorterAreaStep, 4096);
        // Enough copies that the spilled path merges runs.
        const int copies = path == 2 ? 400 : 1;
        for (int n = 0; n < copies; ++n) {
            for (const Pair& r : rows) {
                ASSERT_EQ(rcSwpPutValue(sorter, r.name, 0, 0), 0);
                ASSERT_EQ(rcSwpPutValue(sorter, r.phone ? r.phone : "", 1, r.phone ? 0 : 1), 0);
            }
        }
        ASSERT_EQ(rcSwpSortExec(sorter), 0) << testing::PrintToString(messages());
        std::vector<std::string> order;
        for (int16_t rc = rcSwpFetch(sorter, kSwpFirst); rc == 0;
             rc = rcSwpFetch(sorter, kSwpNext)) {
            char name[32] = {}, phone[32] = {};
            uint32_t nameNull = 0, phoneNull = 0;
            ASSERT_EQ(rcSwpGetColumn(sorter, 0, name, sizeof name, SQL_C_CHAR, &nameNull), 0);
            ASSERT_EQ(rcSwpGetColumn(sorter, 1, phone, sizeof phone, SQL_C_CHAR, &phoneNull), 0);
            const std::string row = std::string(name) + "/" + (phoneNull ? "NULL" : phone);
            if (order.empty() || order.back() != row) order.push_back(row);
        }
        EXPECT_EQ(order, expected);
        rcSwpFree(sorter);
        sorter = nullptr;
    }
    stmt->engine.switches &= ~kSwNoOptSort;
}

// Values of one type in ascending order, in the engine forms the sorter is given.
struct TypedCase {
    int16_t sqlType;
    uint32_t length;
    std::vector<std::vector<uint8_t>> ascending;
};

template <typename T>
std::vector<uint8_t> bytesOf(T v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}
std::vector<uint8_t> textOf(const char* t) { return {t, t + std::strlen(t) + 1}; }
std::vector<uint8_t> dateOf(int16_t y, uint16_t m, uint16_t d) {
    std::vector<uint8_t> b(6);
    wrU16(b.data(), static_cast<uint16_t>(y));
    wrU16(b.data() + 2, m);
    wrU16(b.data() + 4, d);
    return b;
}
std::vector<uint8_t> stampOf(int16_t y, uint16_t mo, uint16_t d, uint16_t h, uint32_t fraction) {
    std::vector<uint8_t> b(16, 0);
    const std::vector<uint8_t> date = dateOf(y, mo, d);
    std::copy(date.begin(), date.end(), b.begin());
    wrU16(b.data() + 6, h);
    wrU32(b.data() + 12, fraction);
    return b;
}

// Every storage class orders by value with NULL first (before the lowest integer and the
// smallest positive double, which are the NULL placeholders), descending reversed, in memory
// and through the external sort alike.
TEST_F(SorterTest, EveryStorageClassOrdersByValueWithNullFirstOnBothPaths) {
    const std::vector<TypedCase> cases = {
        {SQL_INTEGER, 4, {bytesOf<int32_t>(INT32_MIN), bytesOf<int32_t>(-1), bytesOf<int32_t>(5)}},
        {SQL_SMALLINT, 2, {bytesOf<int16_t>(-300), bytesOf<int16_t>(0), bytesOf<int16_t>(300)}},
        {SQL_BIT, 1, {bytesOf<uint8_t>(0), bytesOf<uint8_t>(1)}},
        {SQL_REAL, 4, {bytesOf<float>(-2.5f), bytesOf<float>(1.25f), bytesOf<float>(3e10f)}},
        {SQL_DOUBLE,
         8,
         {bytesOf(-1e300), bytesOf(-2.5), bytesOf(0.0), bytesOf(2.2250738585072014e-308),
          bytesOf(1.0)}},
        {SQL_DATE, 6, {dateOf(-5, 1, 1), dateOf(1999, 12, 31), dateOf(2000, 1, 1)}},
        {SQL_TIME, 6, {dateOf(0, 0, 1), dateOf(12, 0, 0), dateOf(23, 59, 59)}},
        {SQL_TIMESTAMP,
         16,
         {stampOf(1999, 1, 1, 5, 0), stampOf(1999, 1, 1, 5, 1), stampOf(2001, 1, 1, 0, 0)}},
        {kEngineCurrency, 8, {bytesOf<int64_t>(-10000), bytesOf<int64_t>(0), bytesOf<int64_t>(5)}},
        // Numeric texts, the engine form of BIGINT and DECIMAL, order by value.
        {SQL_BIGINT, 20, {textOf("-5000000000"), textOf("3"), textOf("25"), textOf("5000000000")}},
        {SQL_DECIMAL,
         10,
         {textOf("-12.5"), textOf("-2"), textOf("-0.5"), textOf("-.25"), textOf("0.75"),
          textOf("10")}},
    };
    for (const TypedCase& tc : cases) {
        for (int path = 0; path < 2; ++path) {
            for (int descending = 0; descending < 2; ++descending) {
                ASSERT_EQ(rcSwpCreate(stmt, &sorter), 0);
                ASSERT_EQ(rcSwpAddColumn(stmt, sorter, tc.sqlType, tc.length, tc.length), 0)
                    << tc.sqlType;
                ASSERT_EQ(rcSwpAddColumn(stmt, sorter, SQL_INTEGER, 4, 4), 0);
                rcSwpMarkKey(sorter, 0, 0, descending);
                // Id 0 is NULL; id i + 1 the i-th value. Put in a scrambled order.
                const int32_t n = static_cast<int32_t>(tc.ascending.size()) + 1;
                std::vector<int32_t> ids(static_cast<size_t>(n));
                std::iota(ids.begin(), ids.end(), 0);
                std::shuffle(ids.begin(), ids.end(), std::mt19937(static_cast<uint32_t>(n)));
                for (int32_t id : ids) {
                    const void* v =
                        id == 0 ? nullptr : tc.ascending[static_cast<size_t>(id - 1)].data();
                    ASSERT_EQ(rcSwpPutValue(sorter, v, 0, id == 0), 0) << tc.sqlType;
                    ASSERT_EQ(rcSwpPutValue(sorter, &id, 1, 0), 0);
                }
                stmt->engine.switches &= ~kSwNoOptSort;
                if (path == 1) stmt->engine.switches |= kSwNoOptSort;
                ASSERT_EQ(rcSwpSortExec(sorter), 0) << tc.sqlType;
                std::vector<int32_t> got;
                for (int16_t rc = rcSwpFetch(sorter, kSwpFirst); rc == 0;
                     rc = rcSwpFetch(sorter, kSwpNext)) {
                    int32_t id = -1;
                    uint32_t isNull = 0;
                    EXPECT_EQ(rcSwpGetColumn(sorter, 1, &id, 4, SQL_C_LONG, &isNull), 0);
                    got.push_back(id);
                }
                std::vector<int32_t> want(static_cast<size_t>(n));
                std::iota(want.begin(), want.end(), 0);
                if (descending) std::reverse(want.begin(), want.end());
                EXPECT_EQ(got, want)
                    << "type " << tc.sqlType << " path " << path << " desc " << descending;
                rcSwpFree(sorter);
                sorter = nullptr;
            }
        }
    }
    stmt->engine.switches &= ~kSwNoOptSort;
}

TEST_F(SorterTest, FetchAndSeekStayInsideTheRecords) {
    ASSERT_EQ(rcSwpCreate(stmt, &sorter), 0);
    ASSERT_EQ(rcSwpAddColumn(stmt, sorter, SQL_INTEGER, 4, 4), 0);
    EXPECT_EQ(rcSwpFetch(sorter, kSwpFirst), 100);
    for (int32_t v : {10, 20, 30}) ASSERT_EQ(rcSwpPutValue(sorter, &v, 0, 0), 0);
    EXPECT_EQ(rcSwpCurrentRecord(sorter), -1);
    EXPECT_EQ(rcSwpFetch(sorter, kSwpPrevious), 0);
    EXPECT_EQ(rcSwpCurrentRecord(sorter), 0);
    EXPECT_EQ(rcSwpFetch(sorter, kSwpNext), 0);
    EXPECT_EQ(rcSwpFetch(sorter, kSwpNext), 0);
    EXPECT_EQ(rcSwpFetch(sorter, kSwpNext), 100);
    EXPECT_EQ(rcSwpCurrentRecord(sorter), 2);
    EXPECT_EQ(rcSwpSeek(sorter, 2), 0);
    EXPECT_EQ(rcSwpSeek(sorter, 3), -1);  // the record count itself is past the end
    EXPECT_EQ(rcSwpSeek(sorter, -1), -1);
    EXPECT_EQ(rcSwpSeek(sorter, 1), 0);
    int32_t v = 0;
    uint32_t isNull = 1;
    EXPECT_EQ(rcSwpGetColumn(sorter, 0, &v, 4, kSwpStoredType, &isNull), 0);
    EXPECT_EQ(v, 20);
    EXPECT_EQ(isNull, 0u);
}

}  // namespace
