// Temporary tables and the long-value file: the long-value file's round trip (NULL, the empty
// text, a short value, a value cut at the longest length with its warning) and that it is
// private and goes when freed; ORDER BY through SQL over one table, a join read back after
// the sort, a left outer join keeping its NULL inner side (also by bookmark), mixed ASC and
// DESC keys, no rows, long values carried in the long-value file, rows past the memory area;
// cancelled fills; and no temporary file left behind.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/switches.h"
#include "executor/execute.h"
#include "executor/sorter.h"
#include "executor/temp_tables.h"
#include "odbc/diagnostics.h"
#include "tests/executor/executor_fixture.h"
#include "tests/support/work_files.h"

namespace {

using Rows = std::vector<std::string>;

class TempTablesTest : public ExecutorFixture {
protected:
    void SetUp() override {
        ExecutorFixture::SetUp();
        temp = dir + "tmptables";
        ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
        TempFileDirectorySource::install(temp);
    }
    void TearDown() override {
        TempFileDirectorySource::remove();
        ExecutorFixture::TearDown();
    }
    bool posted(uint32_t id) const {
        for (uint32_t i = 0; i < rcListCount(stmt->diag.records); ++i)
            if (static_cast<rcDiagRecord*>(rcListAt(stmt->diag.records, i))->messageId == id)
                return true;
        return false;
    }
    std::string temp;
};

// ---- The long-value file ----

TEST_F(TempTablesTest, LongFileKeepsNullEmptyShortAndCutValuesApart) {
    LongFile* file = nullptr;
    ASSERT_EQ(rcLongFileCreate(stmt, &file), 0) << diags();
    // The file lives in the temporary folder without a name.
    EXPECT_TRUE(filesIn(temp).empty());
    EXPECT_EQ(unnamedFilesOpenIn(temp), 1u);

    const std::string huge(70000, 'x');
    const uint8_t bytes[3] = {0, 1, 0};
    struct Case {
        const char* name;
        const void* data;
        int16_t type;
        int32_t length;
        bool isNull;
        std::string expect;  // bytes read back
    };
    const Case cases[] = {
        {"NULL", nullptr, SQL_LONGVARCHAR, SQL_NULL_DATA, true, ""},
        {"empty text", "", SQL_LONGVARCHAR, 0, false, std::string(1, '\0')},
        {"empty by NTS", "", SQL_LONGVARCHAR, SQL_NTS, false, std::string(1, '\0')},
        {"short text", "hello", SQL_LONGVARCHAR, 5, false, std::string("hello", 6)},
        {"empty binary", bytes, SQL_LONGVARBINARY, 0, false, ""},
        {"binary with zeros", bytes, SQL_LONGVARBINARY, 3, false, std::string("\0\1\0", 3)},
        {"cut text", huge.c_str(), SQL_LONGVARCHAR, 70000, false,
         std::string(65499, 'x') + std::string(1, '\0')},
    };
    std::vector<uint32_t> handles;
    for (const Case& c : cases) {
        rcClearErrors(nullptr, nullptr, stmt);
        uint32_t handle = 0;
        ASSERT_EQ(rcLongFileTell(file, &handle), 0);
        handles.push_back(handle);
        ASSERT_EQ(rcLongFileWrite(file, c.data, c.type, c.length), 0) << c.name << diags();
        EXPECT_EQ(posted(kMsgDataTruncated), c.expect.size() == 65500) << c.name;
    }
    std::vector<char> buffer(70000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::fill(buffer.begin(), buffer.end(), '#');
        uint32_t isNull = 7;
        ASSERT_EQ(rcLongFileRead(file, handles[i], buffer.data(), 70000, &isNull), 0) << c.name;
        EXPECT_EQ(isNull, c.isNull ? 1u : 0u) << c.name;
        if (!c.isNull) {
            EXPECT_EQ(std::string(buffer.data(), c.expect.size()), c.expect) << c.name;
            EXPECT_EQ(buffer[c.expect.size()], '#') << c.name;
        }
    }
    // A read into a short buffer is cut to it; a handle past the end fails.
    std::fill(buffer.begin(), buffer.end(), '#');
    uint32_t isNull = 0;
    ASSERT_EQ(rcLongFileRead(file, handles[3], buffer.data(), 2, &isNull), 0);
    EXPECT_EQ(std::string(buffer.data(), 3), "he#");
    uint32_t end = 0;
    rcLongFileTell(file, &end);
    EXPECT_EQ(rcLongFileRead(file, end, buffer.data(), 10, &isNull), -1);
    rcLongFileFree(file);
    EXPECT_TRUE(filesIn(temp).empty());
}

TEST_F(TempTablesTest, LongFileInAMissingDirectoryFailsWithTheOpenError) {
    TempFileDirectorySource::point(temp + "/missing");
    LongFile* file = reinterpret_cast<LongFile*>(1);
    EXPECT_EQ(rcLongFileCreate(stmt, &file), -1);
    EXPECT_EQ(file, nullptr);
    EXPECT_TRUE(posted(11412)) << diags();
}

// ---- ORDER BY through SQL ----

TEST_F(TempTablesTest, OrderByOneTableAndByColumnNumber) {
    const Rows byName = {"Acme/KLOVUD", "Birch/KLOVUD", "Cedar/VERA", "Hidden/VERA"};
    EXPECT_EQ(query("SELECT Company_Name, Owner_Id FROM Company ORDER BY Company_Name"), byName);
    EXPECT_EQ(query("SELECT Company_Name, Owner_Id FROM Company ORDER BY 1 DESC"),
              Rows(byName.rbegin(), byName.rend()));
    // Keys in both directions: owner descending, then name ascending.
    EXPECT_EQ(query("SELECT Owner_Id, Company_Name FROM Company ORDER BY Owner_Id DESC, "
                    "Company_Name ASC"),
              (Rows{"VERA/Cedar", "VERA/Hidden", "KLOVUD/Acme", "KLOVUD/Birch"}));
    // By an expression that is not selected.
    EXPECT_EQ(query("SELECT Company_Name FROM Company ORDER BY {fn LENGTH(Company_Name)} DESC, "
                    "Company_Name"),
              (Rows{"Hidden", "Birch", "Cedar", "Acme"}));
    EXPECT_TRUE(filesIn(temp).empty());
}

TEST_F(TempTablesTest, OrderByOverNoRowsGivesNoRows) {
    EXPECT_EQ(query("SELECT Company_Name FROM Company WHERE Company_Name = 'none' ORDER BY 1"),
              Rows{});
}

TEST_F(TempTablesTest, OrderByAJoinReadsBothTablesOfTheSortedRow) {
    EXPECT_EQ(query("SELECT Notes.Text, Company.Company_Name, Company.Owner_Id FROM Company, "
                    "Notes WHERE Company.Client_Id = Notes.Client_Id ORDER BY Notes.Text DESC"),
              (Rows{"visit/Cedar/VERA", "sent offer/Acme/KLOVUD", "secret/Hidden/VERA",
                    "call back/Acme/KLOVUD"}));
}

// The kinds of the prepared plan's ORDER BY table's columns, in column order.
std::vector<int> orderColumnKinds(Statement* stmt) {
    std::vector<int> kinds;
    PlanNode* t =
        stmt->queryBlock ? rcPlanFindKind(stmt->queryBlock->root, kPlanTempTable) : nullptr;
    if (!t) return kinds;
    auto* head = static_cast<PlanTempTableHead*>(t);
    for (uint32_t i = 0; i < rcListCount(head->columns); ++i)
        kinds.push_back(static_cast<TempColumn*>(rcListAt(head->columns, i))->columnKind);
    return kinds;
}

TEST_F(TempTablesTest, LeftOuterJoinBelowOrderByKeepsTheNullInnerSide) {
    EXPECT_EQ(
        query("SELECT Company.Company_Name, Notes.Text FROM {oj Company LEFT OUTER JOIN "
              "Notes ON Company.Client_Id = Notes.Client_Id} ORDER BY "
              "Company.Company_Name DESC, Notes.Text"),
        (Rows{"Hidden/secret", "Cedar/visit", "Birch/NULL", "Acme/call back", "Acme/sent offer"}));
    // The long inner column not among the keys comes back by the inner table's bookmark,
    // which is NULL for the null-extended row. The two notes of Acme tie on the key.
    Rows rows = query(
        "SELECT Company.Company_Name, Notes.Text FROM {oj Company LEFT OUTER JOIN "
        "Notes ON Company.Client_Id = Notes.Client_Id} ORDER BY "
        "Company.Company_Name DESC");
    const std::vector<int> kinds = orderColumnKinds(stmt);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kTempColumnBookmark), kinds.end());
    ASSERT_EQ(rows.size(), 5u);
    std::sort(rows.begin() + 3, rows.end());
    EXPECT_EQ(rows, (Rows{"Hidden/secret", "Cedar/visit", "Birch/NULL", "Acme/call back",
                          "Acme/sent offer"}));
}

// Without bookmarks from the storage layer a long column is carried whole in the long-value
// file: NULL and a long text come back as they were (the empty text is in the table above).
TEST_F(TempTablesTest, LongValuesCarriedInTheLongValueFileRoundTrip) {
    const std::string longText(250, 'q');
    change(
        "INSERT INTO Notes (Date, Time, Client_Id, Text, Contact_Number) VALUES "
        "('2024/05/03', '11:00:00:00', '" +
        clientIdOf("Cedar") + "', '" + longText + "', 0)");
    stmt->storage.item102 = 0;
    const std::string sql =
        "SELECT Notes.Date, Notes.Text FROM {oj Company LEFT OUTER JOIN Notes ON "
        "Company.Client_Id = Notes.Client_Id} WHERE Company.Company_Name <> 'Acme' ORDER BY "
        "Notes.Date DESC, Company.Company_Name";
    Rows rows = query(sql);
    const std::vector<int> kinds = orderColumnKinds(stmt);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kTempColumnLong), kinds.end());
    ASSERT_EQ(rows.size(), 4u) << rows[0];
    EXPECT_EQ(rows[0], "2024/05/03/" + longText);
    EXPECT_EQ(rows[1], "2024/05/01/visit");
    EXPECT_EQ(rows[2], "2024/05/01/secret");
    EXPECT_EQ(rows[3], "NULL/NULL");
    // The long-value file, which has no name, lives as long as the result and goes with it.
    EXPECT_TRUE(filesIn(temp).empty());
    EXPECT_EQ(unnamedFilesOpenIn(temp), 1u);
    ASSERT_EQ(rcDrsResetStmt(stmt), 0);
    EXPECT_EQ(unnamedFilesOpenIn(temp), 0u);
}

TEST_F(TempTablesTest, CancelDuringTheFillEndsWithOperationCancelled) {
    ASSERT_EQ(rcDrsPrepare(stmt, "SELECT Company_Name FROM Company ORDER BY Company_Name"), 0)
        << diags();
    stmt->cancelRequested = 1;
    EXPECT_LT(rcDrsExecute(stmt), 0);
    EXPECT_TRUE(posted(5142)) << diags();
    stmt->cancelRequested = 0;
    EXPECT_TRUE(filesIn(temp).empty());
    // The statement runs again once the flag is clear.
    rcClearErrors(nullptr, nullptr, stmt);
    EXPECT_EQ(rcDrsExecute(stmt), 0) << diags();
}

// Enough rows that both sorters spill to their files past a small memory area: the sorted
// rows still find their carried columns and their base rows.
TEST_F(TempTablesTest, RowsPastTheMemoryAreaSortAndReadBackFromTheFiles) {
    SortMemorySetting small("16");
    const int kRows = 1000;
    for (int i = 0; i < kRows; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "n%05d", (i * 7919) % kRows);
        change(std::string("INSERT INTO Notes (Date, Time, Client_Id, Text, Contact_Number) "
                           "VALUES ('2024/06/01', '08:00:00:00', '") +
               clientIdOf(i % 2 ? "Birch" : "Cedar") + "', '" + text + "', 0)");
    }
    ASSERT_EQ(rcDrsPrepare(stmt,
                           "SELECT Notes.Text, Company.Company_Name FROM Company, Notes "
                           "WHERE Company.Client_Id = Notes.Client_Id AND "
                           "Notes.Date = '2024/06/01' ORDER BY Notes.Text DESC"),
              0)
        << diags();
    ASSERT_EQ(rcDrsExecute(stmt), 0) << diags();
    EXPECT_TRUE(filesIn(temp).empty());
    EXPECT_GT(unnamedFilesOpenIn(temp), 0u);
    int n = kRows;
    for (int16_t rc = rcDrsFetchRoot(stmt); rc != 100; rc = rcDrsFetchRoot(stmt)) {
        ASSERT_EQ(rc, 0) << diags();
        --n;
        char want[32];
        std::snprintf(want, sizeof want, "n%05d", n);
        std::string row;
        for (uint32_t i = 0; i < 2; ++i) {
            auto* column = static_cast<const ResultColumn*>(rcListAt(stmt->resultColumns, i));
            char buffer[100] = {};
            uint32_t length = 0, isNull = 0;
            ASSERT_GE(rcExprRun(stmt, column->exprSlot, SQL_CHAR, buffer, sizeof buffer, &length, 0,
                                &isNull),
                      0);
            row += (i ? "/" : "") + std::string(buffer);
        }
        // Row i carries the text of number (i * 7919) % kRows; 7919 is prime to 1000 and
        // odd rows belong to Birch.
        int i = 0;
        while ((i * 7919) % kRows != n) ++i;
        ASSERT_EQ(row, std::string(want) + (i % 2 ? "/Birch" : "/Cedar"));
    }
    EXPECT_EQ(n, 0);
    ASSERT_EQ(rcDrsResetStmt(stmt), 0);
    EXPECT_TRUE(filesIn(temp).empty());
    EXPECT_EQ(unnamedFilesOpenIn(temp), 0u);
}

// ORDER BY with equal keys, GROUP BY with COUNT and DISTINCT over case variants
// give the same rows in the same order whether the rows stay in the memory area, spill past
// a small one, or go through the external sort without a spill (NoOptSort).
TEST_F(TempTablesTest, SortsAndGroupsPastTheMemoryAreaGiveTheRowsOfTheAreaItself) {
    const int kRows = 300;
    for (int i = 0; i < kRows; ++i) {
        char text[16], time[16];
        std::snprintf(text, sizeof text, i % 3 ? "n%02d" : "N%02d", (i * 7) % 40);
        std::snprintf(time, sizeof time, "%02d:%02d:00:00", i / 60, i % 60);
        change(std::string("INSERT INTO Notes (Date, Time, Client_Id, Text, Contact_Number) "
                           "VALUES ('2024/06/01', '") +
               time + "', '" + clientIdOf(i % 2 ? "Birch" : "Cedar") + "', '" + text + "', 0)");
    }
    static const char* const kQueries[] = {
        "SELECT Notes.Text, Notes.Time, Company.Company_Name FROM Company, Notes WHERE "
        "Company.Client_Id = Notes.Client_Id AND Notes.Date = '2024/06/01' ORDER BY Notes.Text",
        "SELECT Notes.Time, Notes.Text FROM Notes WHERE Notes.Date = '2024/06/01' "
        "ORDER BY Notes.Client_Id DESC, Notes.Text",
        "SELECT Notes.Text, COUNT(*) FROM Notes WHERE Notes.Date = '2024/06/01' "
        "GROUP BY Notes.Text",
        "SELECT DISTINCT Notes.Text FROM Notes WHERE Notes.Date = '2024/06/01'",
    };
    enum Path { kInArea, kSpilled, kExternal };
    for (const char* sql : kQueries) {
        std::vector<Rows> results;
        for (Path path : {kInArea, kSpilled, kExternal}) {
            std::optional<SortMemorySetting> small;
            if (path == kSpilled) small.emplace("16");
            stmt->engine.switches &= ~kSwNoOptSort;
            if (path == kExternal) stmt->engine.switches |= kSwNoOptSort;
            results.push_back(query(sql, kRows));
            auto* tt = static_cast<PlanTempTableHead*>(
                rcPlanFindKind(stmt->queryBlock->root, kPlanTempTable));
            ASSERT_NE(tt, nullptr) << sql;
            ASSERT_NE(tt->sorterA, nullptr) << sql;
            EXPECT_EQ(tt->sorterA->spilled, path != kInArea ? 1u : 0u) << sql << " " << path;
            ASSERT_EQ(rcDrsResetStmt(stmt), 0);
        }
        stmt->engine.switches &= ~kSwNoOptSort;
        ASSERT_GT(results[0].size(), 30u) << sql << " " << results[0][0];
        EXPECT_EQ(results[1], results[0]) << sql;
        EXPECT_EQ(results[2], results[0]) << sql;
    }
}

// The input of the table under test: passes the real input's rows and asks for a cancel once
// two rows went by.
PlanFetch gRealInput = nullptr;
int gRowsSeen = 0;
uint16_t cancellingInput(Statement* stmt, PlanNode* node, uint8_t continuation) {
    uint16_t rc = gRealInput(stmt, node, continuation);
    if (rc == 0 && ++gRowsSeen == 2) stmt->cancelRequested = 1;
    return rc;
}

TEST_F(TempTablesTest, CancelAfterSomeRowsStopsTheFillAndDeletesItsFiles) {
    stmt->storage.item102 = 0;  // the long note text goes to a long-value file
    ASSERT_EQ(rcDrsPrepare(stmt,
                           "SELECT Notes.Text, Company.Company_Name FROM Company, Notes "
                           "WHERE Company.Client_Id = Notes.Client_Id ORDER BY "
                           "Company.Company_Name"),
              0)
        << diags();
    auto* tt =
        static_cast<PlanTempTableHead*>(rcPlanFindKind(stmt->queryBlock->root, kPlanTempTable));
    ASSERT_NE(tt, nullptr);
    ASSERT_EQ(rcPlanOpenNode(stmt, tt->input, &tt->inputFetch, 0), 0) << diags();
    gRealInput = tt->inputFetch;
    gRowsSeen = 0;
    tt->inputFetch = cancellingInput;
    EXPECT_EQ(rcTmpFill(stmt, tt, nullptr, 0), kFetchFailed);
    EXPECT_EQ(gRowsSeen, 2);
    const std::vector<int> kinds = orderColumnKinds(stmt);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kTempColumnLong), kinds.end());
    EXPECT_TRUE(posted(5142)) << diags();
    EXPECT_EQ(tt->sorterA, nullptr);
    EXPECT_EQ(tt->longFile, nullptr);
    EXPECT_TRUE(filesIn(temp).empty());
    // A fill after the flag is cleared gives every row, and a fetch past the end says so.
    stmt->cancelRequested = 0;
    rcClearErrors(nullptr, nullptr, stmt);
    ASSERT_EQ(rcPlanOpenNode(stmt, tt->input, &tt->inputFetch, 0), 0) << diags();
    ASSERT_EQ(rcTmpFill(stmt, tt, nullptr, 0), 0) << diags();
    EXPECT_TRUE(filesIn(temp).empty());
    EXPECT_EQ(unnamedFilesOpenIn(temp), 1u);
    int rows = 0;
    for (uint8_t c = 0; rcTmpFetch(stmt, tt, c) == 0; c = 1) ++rows;
    EXPECT_EQ(rows, 4);
    ASSERT_EQ(rcDrsResetStmt(stmt), 0);
    EXPECT_EQ(unnamedFilesOpenIn(temp), 0u);
}

}  // namespace
