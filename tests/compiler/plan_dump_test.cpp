// The query-plan dump over a connection whose data source turns QryPlan on and names the plan
// file in odbc.ini: the bytes of a small plan against the layout, which statements add an
// entry (and that each adds only its own), a plan too large for the image, a text too long
// for its length word, and the mode of a new file.
#include "compiler/plan_dump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "compiler/plan_tree.h"
#include "compiler/prepare.h"
#include "compiler/statement.h"
#include "sql/parse_node.h"
#include "tests/odbc/connected_env.h"
#include "tests/support/plan_bytes.h"

namespace {

const std::string kUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PlanDumpTest : public ConnectedEnv {
protected:
    void SetUp() override {
        ConnectedEnv::SetUp();
        planFile = tmp_.file("plan.spy");
        connect(kUsers, "PlanDump", "QryPlan=1\nQryPlanOutput=" + planFile + "\n");
    }
    // The image of the file's last entry (empty when the file holds none).
    std::vector<uint8_t> lastImage() {
        std::vector<uint8_t> file = readFile(planFile);
        std::vector<uint8_t> image;
        for (size_t at = kPlanFileHeaderSize; at + kPlanEntryHeadSize <= file.size();) {
            const size_t length = rdU16(&file[at + 4]);
            const size_t sql = rdU16(&file[at + 6]);
            const size_t begin = at + kPlanEntryHeadSize + sql;
            image.assign(file.begin() + begin, file.begin() + begin + length);
            at = begin + length;
        }
        return image;
    }

    std::string planFile;
};

TEST_F(PlanDumpTest, ASmallPlanIsWrittenFieldByField) {
    // An earlier dump left its texts where this plan has padding and its table record: none
    // of them may show.
    const std::string earlier =
        "SELECT Company_Name FROM Company WHERE Company_Name = '" + std::string(200, 'x') + "'";
    ASSERT_EQ(rcDrsPrepare(stmt, earlier.c_str()), 0);
    ASSERT_EQ(std::remove(planFile.c_str()), 0);
    const std::string sql = "SELECT Company_Name FROM Company c WHERE Company_Name LIKE '%x'";
    ASSERT_EQ(rcDrsPrepare(stmt, sql.c_str()), 0);
    // A filter over the table, the table read without an index.
    auto* restriction = reinterpret_cast<PlanRestriction*>(stmt->queryBlock->root);
    ASSERT_EQ(restriction->kind, kPlanRestriction);
    auto* table = reinterpret_cast<PlanTable*>(restriction->input);
    ASSERT_EQ(table->kind, kPlanTable);
    ASSERT_EQ(table->index, nullptr);

    // The restriction's record, its predicate ("%" doubled, NUL, to the next multiple of 4),
    // then the table's record with its name and correlation name and its row estimates.
    const uint32_t predicate = kPlanImageHeaderSize + kPlanRecordSize;
    const std::string text = "Company_Name LIKE '%%x' ";
    const uint32_t tableAt = predicate + (text.size() + 1 + 3) / 4 * 4;
    PlanImageBytes image(tableAt + kPlanRecordSize);
    image.record(kPlanImageHeaderSize, 0, kPlanRecRestriction)
        .record(kPlanImageHeaderSize, 1, kPlanFormFilter)
        .record(kPlanImageHeaderSize, 2, predicate)
        .record(kPlanImageHeaderSize, 4, tableAt)
        .text(predicate, text)
        .record(tableAt, 0, kPlanRecTable)
        .text(tableAt + kPlanTableNameAt, "COMPANY [C]")
        .word(tableAt + kPlanTableRowsAt, table->tableRows)
        .word(tableAt + kPlanEstimatedRowsAt, table->estimatedRows);
    std::vector<uint8_t> expected;
    appendPlanFileHeader(expected);
    appendPlanEntry(expected, sql, image.bytes());
    EXPECT_EQ(readFile(planFile), expected);
}

TEST_F(PlanDumpTest, OnlySelectAndUpdateAppendTheirOwnEntry) {
    struct Case {
        const char* sql;
        bool dumped;
    } cases[] = {
        {"SELECT Company_Name FROM Company", true},
        {"SELECT Company_Name FROM Company WHERE Client_Id = 'K1'", true},
        // A key value that cannot be evaluated at prepare time leaves no diagnostic behind.
        {"SELECT Company_Name FROM Company WHERE Client_Id = ?", true},
        {"UPDATE Company SET Company_Name = 'y' WHERE Client_Id = 'K1'", true},
        {"DELETE FROM Company WHERE Client_Id = 'K1'", false},
        {"INSERT INTO Company (Company_Name) VALUES ('a')", false},
        {"SET NoIndexes ON", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const std::vector<uint8_t> before = readFile(planFile);
        ASSERT_EQ(rcDrsPrepare(stmt, c.sql), 0);
        const std::vector<uint8_t> after = readFile(planFile);
        if (!c.dumped) {
            EXPECT_EQ(after, before);
            continue;
        }
        // The header once, when the file is new; then only this statement's entry.
        const size_t at = before.empty() ? kPlanFileHeaderSize : before.size();
        ASSERT_GE(after.size(), at + kPlanEntryHeadSize);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
        EXPECT_EQ(std::string(after.begin(), after.begin() + 4), std::string("SPY\0", 4));
        EXPECT_EQ(std::string(after.begin() + at, after.begin() + at + 4), std::string("QRY\0", 4));
        const size_t image = rdU16(&after[at + 4]);
        const size_t sql = rdU16(&after[at + 6]);
        EXPECT_EQ(after.size(), at + kPlanEntryHeadSize + sql + image);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[at + kPlanEntryHeadSize])),
                  c.sql);
        EXPECT_GE(image, kPlanImageHeaderSize + kPlanRecordSize);
    }
}

// A chain of DISTINCT nodes above a real plan fills the image: records stop where the next
// one would start at the limit, a text is cut at the image's end, and the image never grows
// past its size (the sanitizers see any write beyond it).
TEST_F(PlanDumpTest, APlanTooLargeForTheImageStopsRecordingAtTheLimit) {
    const std::string sql =
        "SELECT Company_Name FROM Company WHERE Company_Name = '" + std::string(200, 'x') + "'";
    ASSERT_EQ(rcDrsPrepare(stmt, sql.c_str()), 0);
    PlanNode* root = stmt->queryBlock->root;
    ASSERT_EQ(root->kind, kPlanRestriction);
    struct Case {
        uint32_t distincts;
        uint32_t length;        // of the image
        uint32_t lastRecorded;  // kind of the record at 15728, the last place a record fits
    } cases[] = {
        // The restriction's record fits; its predicate is cut at the image's end and its
        // input is not recorded.
        {112, kPlanImageSize, kPlanRecRestriction},
        // The restriction would start at 15868: it is not recorded.
        {113, 15868, kPlanRecDistinct},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distincts);
        std::vector<PlanDistinct> chain(c.distincts);
        for (uint32_t i = 0; i < c.distincts; ++i) {
            chain[i].kind = kPlanDistinct;
            chain[i].input = i + 1 < c.distincts ? &chain[i + 1] : root;
        }
        stmt->queryBlock->root = &chain[0];
        EXPECT_EQ(rcQryPlanOutput(stmt), 0);
        stmt->queryBlock->root = root;

        const std::vector<uint8_t> image = lastImage();
        ASSERT_EQ(image.size(), c.length);
        uint32_t at = kPlanImageHeaderSize;
        for (; at < kPlanRecordLimit; at += kPlanRecordSize) {
            const uint32_t kind = at == 15728 ? c.lastRecorded : kPlanRecDistinct;
            ASSERT_EQ(rdU32(&image[at]), kind) << at;
            if (kind == kPlanRecDistinct) {
                ASSERT_EQ(rdU32(&image[at + 4]), at + kPlanRecordSize);
            }
        }
        if (c.lastRecorded == kPlanRecRestriction) {
            const uint32_t predicate = rdU32(&image[15728 + 8]);
            EXPECT_EQ(predicate, 15728 + kPlanRecordSize);
            EXPECT_EQ(image.back(), 0);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[predicate])).size(),
                      kPlanImageSize - predicate - 1);
            EXPECT_EQ(rdU32(&image[15728 + 16]), kPlanImageSize);  // its input: not recorded
        }
    }
}

TEST_F(PlanDumpTest, ATextLongerThanItsLengthWordIsCutToFit) {
    // A text of the engine's greatest length, whose NUL would not fit in the u16 length.
    std::string sql = "SELECT Company_Name FROM Company";
    sql.resize(kSqlTextMax, ' ');
    ASSERT_EQ(rcDrsPrepare(stmt, sql.c_str()), 0);
    std::vector<uint8_t> file = readFile(planFile);
    ASSERT_GE(file.size(), kPlanFileHeaderSize + kPlanEntryHeadSize + 65535u);
    const uint8_t* entry = &file[kPlanFileHeaderSize];
    EXPECT_EQ(rdU16(entry + 6), 65535u);
    EXPECT_EQ(entry[kPlanEntryHeadSize + 65534], 0);
    EXPECT_EQ(file.size(), kPlanFileHeaderSize + kPlanEntryHeadSize + 65535u + rdU16(entry + 4));
}

TEST_F(PlanDumpTest, ANewPlanFileIsTheOwnersAlone) {
    const mode_t saved = ::umask(0);
    EXPECT_EQ(rcDrsPrepare(stmt, "SELECT Company_Name FROM Company"), 0);
    ::umask(saved);
    struct stat st {};
    ASSERT_EQ(::stat(planFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
