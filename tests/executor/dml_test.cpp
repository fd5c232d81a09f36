// INSERT, UPDATE and DELETE prepared by the real pipeline and run over the CRM layer: the
// prepare-time refusals, rows written with their values and read back, NULL refused where the
// column takes none, a failed INSERT leaving nothing for the next execution, searched UPDATE
// and DELETE visiting every row once and counting them, a DELETE that is not put off by
// diagnostics left over from earlier calls, and writes that meet another client's change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/messages.h"
#include "compiler/prepare.h"
#include "crm/btrieve_gateway.h"
#include "executor/dml.h"
#include "odbc/diagnostics.h"
#include "platform/btrieve/btrieve.h"
#include "tests/executor/executor_fixture.h"
#include "values/dynamic_params.h"
#include "values/expr_run.h"

namespace {

using Rows = std::vector<std::string>;

// Another client's change: a statement of a second connection, run once just before the
// record manager's operation gChangeAt after gChangeSkip earlier ones of that code.
Statement* gOther = nullptr;
const char* gOtherChange = nullptr;
uint16_t gChangeAt = 0;
int gChangeSkip = 0;
int16_t gOtherResult = 0;

// The record manager with its first gConflicts Updates and Deletes answering 80 (the record
// changed since it was read) and changing nothing, and with the other client's change.
int gConflicts = 0;
int16_t conflicting(uint16_t op, void* posBlock, void* data, uint32_t* dataLen, void* key,
                    uint8_t keyLen, int8_t keyNum, const uint8_t* clientId) {
    if (gChangeAt && op == gChangeAt && gChangeSkip-- == 0) {
        gChangeAt = 0;
        gOtherResult = rcDrsPrepare(gOther, gOtherChange);
        if (gOtherResult >= 0) gOtherResult = rcDrsExecute(gOther);
    }
    if ((op == kBtrUpdate || op == kBtrDelete) && gConflicts > 0) {
        --gConflicts;
        return kBtrConflict;
    }
    return BTRCALLID(op, posBlock, data, dataLen, key, keyLen, keyNum, clientId);
}

// The record manager with its gFailAfterWrite-th Update or Delete written and then answered
// with an I/O error, as if what followed it inside the row's transaction had failed.
uint16_t gFailOp = 0;
int gFailAfterWrite = 0;
int16_t failingAfterWrite(uint16_t op, void* posBlock, void* data, uint32_t* dataLen, void* key,
                          uint8_t keyLen, int8_t keyNum, const uint8_t* clientId) {
    const int16_t st = BTRCALLID(op, posBlock, data, dataLen, key, keyLen, keyNum, clientId);
    if (op == gFailOp && st == kBtrOk && gFailAfterWrite > 0 && --gFailAfterWrite == 0)
        return kBtrIoError;
    return st;
}

class DmlTest : public ExecutorFixture {
protected:
    // Prepares and executes a change: the execution's result, or -2 when the prepare failed.
    int16_t change(const std::string& sql) {
        rcClearErrors(nullptr, nullptr, stmt);
        if (rcDrsPrepare(stmt, sql.c_str()) < 0) return -2;
        return rcDrsExecute(stmt);
    }
    // The texts of the statement's diagnostics, each on its own.
    std::string texts() const {
        std::string out;
        for (uint32_t i = 0; i < rcListCount(stmt->diag.records); ++i) {
            auto* r = static_cast<rcDiagRecord*>(rcListAt(stmt->diag.records, i));
            out += std::string("[") + r->sqlState + "]" + (r->text ? r->text : "");
        }
        return out;
    }
};

TEST_F(DmlTest, BadColumnListsAndValuesAreRefusedAtPrepare) {
    struct Case {
        const char* sql;
        std::string messages;
    };
    const Case cases[] = {
        {"INSERT INTO Company (Company_Name, Company_Name) VALUES ('a', 'b')", " 11449"},
        {"INSERT INTO Company (Company_Name, Owner_Id) VALUES ('a', 'b', 'c')", " 5113"},
        {"INSERT INTO Company (Company_Name, Private) VALUES ('a', 'abc')", " 5117"},
        {"INSERT INTO Company (Company_Name, Nothing) VALUES ('a', 'b')", " 5134"},
        {"UPDATE Company SET Private = 'x'", " 5117 5135"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(change(c.sql), -2) << c.sql;
        EXPECT_EQ(diags(), c.messages) << c.sql << texts();
    }
}

TEST_F(DmlTest, AnInsertedRowReadsBackWithItsValues) {
    ASSERT_EQ(change("INSERT INTO Company (Company_Name, Owner_Id, Phone_1) "
                     "VALUES ('Delta', USER, '040 1')"),
              0)
        << diags() << texts();
    EXPECT_EQ(stmt->rowCount, 1);
    EXPECT_EQ(query("SELECT Owner_Id, Phone_1 FROM Company WHERE Company_Name = 'Delta'"),
              (Rows{"KLOVUD/040 1"}));
}

TEST_F(DmlTest, InsertWithAQueryWritesEveryRowItDelivers) {
    // Into the table the query reads (under a name of its own): the rows added are not read
    // back by the query.
    ASSERT_EQ(
        change("INSERT INTO Company (Company_Name, Phone_1) "
               "SELECT c.Company_Name, c.Owner_Id FROM Company c WHERE c.Owner_Id = 'KLOVUD'"),
        0)
        << diags() << texts();
    EXPECT_EQ(stmt->rowCount, 2);
    Rows rows = query("SELECT Company_Name, Phone_1 FROM Company WHERE Phone_1 = 'KLOVUD'");
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (Rows{"Acme/KLOVUD", "Birch/KLOVUD"}));
    EXPECT_EQ(query("SELECT Company_Name FROM Company WHERE Phone_1 IS NULL").size(), 4u);

    // The values must suit the columns, in number and in type.
    EXPECT_EQ(change("INSERT INTO Company (Company_Name) SELECT c.Company_Name, c.Owner_Id "
                     "FROM Company c"),
              -1);
    EXPECT_EQ(diags(), " 5113");
    EXPECT_EQ(change("INSERT INTO Company (Private) SELECT c.Company_Name FROM Company c"), -1);
    EXPECT_EQ(diags(), " 5117 5135");

    // The first refused row stops the statement: here the first one, whose name is NULL.
    EXPECT_EQ(change("INSERT INTO Company (Company_Name) SELECT c.Phone_1 FROM Company c "
                     "WHERE c.Phone_1 IS NULL"),
              -1);
    EXPECT_EQ(stmt->rowCount, 0);
    EXPECT_NE(diags(), "");
    EXPECT_EQ(query("SELECT Company_Name FROM Company").size(), 6u);
}

// The query of an INSERT reads the INSERT's parameter values, marker for marker, afresh at
// every execution.
TEST_F(DmlTest, InsertWithAQueryReadsTheInsertsParameters) {
    // Gives marker index the value the ODBC layer would have copied from its binding.
    auto bind = [&](uint16_t index, int16_t cType, int16_t sqlType, const std::string& value) {
        DynParam* d = rcParamGet(stmt, index);
        ASSERT_NE(d, nullptr);
        rcParamFreeValue(stmt, d);
        d->value = static_cast<uint8_t*>(rcAlloc(value.size() + 1));
        ASSERT_NE(d->value, nullptr);
        d->heapOwned = 1;
        std::copy(value.begin(), value.end(), d->value);
        d->length = static_cast<uint32_t>(value.size());
        d->cType = cType;
        d->sqlType = sqlType;
        d->indicator = 0;
        d->flags = 0;
    };
    const char* sql =
        "INSERT INTO Company (Company_Name, Phone_1) SELECT c.Company_Name, c.Owner_Id "
        "FROM Company c WHERE c.Owner_Id = ? AND c.Company_Name <> ?";
    rcClearErrors(nullptr, nullptr, stmt);
    ASSERT_GE(rcDrsPrepare(stmt, sql), 0) << diags() << texts();
    ASSERT_EQ(stmt->paramCount, 2u);
    bind(0, SQL_C_CHAR, SQL_CHAR, "KLOVUD");
    bind(1, SQL_C_CHAR, SQL_CHAR, "Acme");
    ASSERT_EQ(rcDrsExecute(stmt), 0) << diags() << texts();
    EXPECT_EQ(stmt->rowCount, 1);
    EXPECT_EQ(query("SELECT Company_Name FROM Company WHERE Phone_1 = 'KLOVUD'"), Rows{"Birch"});

    // A second execution with other values: both Birches (the copy is KLOVUD's too) are left
    // out now, Acme is copied.
    rcClearErrors(nullptr, nullptr, stmt);
    ASSERT_GE(rcDrsPrepare(stmt, sql), 0) << diags();
    bind(0, SQL_C_CHAR, SQL_CHAR, "KLOVUD");
    bind(1, SQL_C_CHAR, SQL_CHAR, "Birch");
    ASSERT_EQ(rcDrsExecute(stmt), 0) << diags() << texts();
    EXPECT_EQ(stmt->rowCount, 1);
    Rows rows = query("SELECT Company_Name FROM Company WHERE Phone_1 = 'KLOVUD'");
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (Rows{"Acme", "Birch"}));

    // A marker in the select list has no type to be read in: refused, and the application
    // is told so.
    rcClearErrors(nullptr, nullptr, stmt);
    if (rcDrsPrepare(stmt, "INSERT INTO Company (Company_Name) SELECT ? FROM Company c") >= 0) {
        bind(0, SQL_C_CHAR, SQL_CHAR, "Echo");
        EXPECT_EQ(rcDrsExecute(stmt), -1);
    }
    EXPECT_EQ(diags(), " 11405") << texts();
    EXPECT_EQ(query("SELECT Company_Name FROM Company WHERE Company_Name = 'Echo'"), Rows{});
}

TEST_F(DmlTest, TooLongValuesAreCutWithAWarningNamingTheColumn) {
    // INSERT and UPDATE warn alike; USER is cut to the column without a warning.
    const char* changes[] = {
        "INSERT INTO Company (Company_Name, Phone_1, Phone_1_Extension) "
        "VALUES ('Long', '0123456789012345678901234', USER)",
        "UPDATE Company SET Phone_1 = '0123456789012345678901234' WHERE Company_Name = 'Long'",
    };
    for (const char* sql : changes) {
        ASSERT_EQ(change(sql), 1) << sql << diags() << texts();
        EXPECT_EQ(diags(), " 5102") << sql;
        EXPECT_NE(texts().find("Data truncated column: Phone_1."), std::string::npos) << texts();
        EXPECT_EQ(
            query("SELECT Phone_1, Phone_1_Extension FROM Company WHERE Company_Name = 'Long'"),
            (Rows{"012345678901234567890/KLOVU"}));
    }

    EXPECT_EQ(change("UPDATE Company SET Private = 'x'"), -2);
    EXPECT_NE(texts().find("Expression = 1; Column = 5."), std::string::npos) << texts();
    EXPECT_NE(texts().find("Incompatible types in column assignment list:"), std::string::npos)
        << texts();
}

TEST_F(DmlTest, AFailedInsertLeavesNothingForTheNextOne) {
    // The phone is set before the refused name: neither that row nor its phone may surface.
    EXPECT_EQ(change("INSERT INTO Company (Phone_1, Company_Name) VALUES ('040 9', NULL)"), -1);
    EXPECT_NE(diags(), "");
    ASSERT_EQ(change("INSERT INTO Company (Company_Name, Owner_Id) VALUES ('Real', USER)"), 0)
        << diags() << texts();
    EXPECT_EQ(query("SELECT Company_Name, Phone_1 FROM Company WHERE Company_Name = 'Real'"),
              (Rows{"Real/NULL"}));
    EXPECT_EQ(query("SELECT Company_Name FROM Company WHERE Phone_1 = '040 9'"), Rows{});
}

TEST_F(DmlTest, SearchedUpdateAndDeleteVisitEveryRowOnce) {
    ASSERT_EQ(
        change("UPDATE Company SET Phone_1 = '1', Company_Name = 'Z' WHERE Owner_Id = 'KLOVUD'"), 0)
        << diags() << texts();
    EXPECT_EQ(stmt->rowCount, 2);
    Rows rows = query("SELECT Company_Name, Phone_1 FROM Company");
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (Rows{"Cedar/NULL", "Hidden/NULL", "Z/1", "Z/1"}));

    // Diagnostics left on the statement and the connection by earlier calls change nothing.
    ASSERT_GE(rcDrsPrepare(stmt, "DELETE FROM Notes WHERE Text <> 'visit'"), 0) << diags();
    rcStmtAddError(stmt, kMsgGeneralWarning, 0, nullptr);
    rcConAddError(con, kMsgGeneralWarning, 0, nullptr);
    EXPECT_EQ(rcDrsExecute(stmt), 0) << diags();
    EXPECT_EQ(stmt->rowCount, 3);
    EXPECT_EQ(query("SELECT Text FROM Notes"), (Rows{"visit"}));
}

// A write that meets a conflict is made again on the row as it is now and counted once; one
// that keeps meeting conflicts changes nothing and stops the statement with the write-conflict
// message, counting no row.
TEST_F(DmlTest, AConflictingWriteIsMadeAgainOrReported) {
    struct Case {
        const char* sql;
        int conflicts;
        int16_t result;
        SQLLEN rows;
        std::string messages;
        Rows after;
    };
    const Case cases[] = {
        {"UPDATE Company SET Phone_1 = '7' WHERE Company_Name = 'Cedar'", 2, 0, 1, "", {"Cedar/7"}},
        {"UPDATE Company SET Phone_1 = '8' WHERE Company_Name = 'Cedar'",
         1000,
         -1,
         0,
         " 11030",
         {"Cedar/7"}},
        {"DELETE FROM Company WHERE Company_Name = 'Cedar'", 1000, -1, 0, " 11030", {"Cedar/7"}},
        {"DELETE FROM Company WHERE Company_Name = 'Cedar'", 1, 0, 1, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        BtrvSetEntryPoints({nullptr, conflicting});
        gConflicts = c.conflicts;
        EXPECT_EQ(change(c.sql), c.result) << diags();
        BtrvSetEntryPoints({});
        EXPECT_EQ(stmt->rowCount, c.rows);
        EXPECT_EQ(diags(), c.messages);
        EXPECT_EQ(query("SELECT Company_Name, Phone_1 FROM Company WHERE Company_Name = 'Cedar'"),
                  c.after);
    }
}

// A row that another client changes after the UPDATE or DELETE collected it is checked again
// on its record as it is then: changed so that it no longer qualifies, it is left alone (also
// when the change comes after a write that met a conflict: that write's warning goes with
// it); still qualifying, the change is made on it.
TEST_F(DmlTest, ARowChangedSinceItWasCollectedIsCheckedAgain) {
    SQLHENV henv = nullptr;
    ASSERT_EQ(rcApiAllocEnv(&henv), SQL_SUCCESS);
    auto* otherEnv = static_cast<Environment*>(henv);
    SQLHDBC hdbc = nullptr;
    ASSERT_EQ(rcApiAllocConnect(otherEnv, &hdbc), SQL_SUCCESS);
    auto* otherCon = static_cast<Connection*>(hdbc);
    dataSource("ExecOther", "DataDirectory=" + dir + "\nVALIDATN_LEVEL=3\n");
    ASSERT_EQ(rcApiConnect(otherCon, sqlText("ExecOther"), SQL_NTS, sqlText("VERA"), SQL_NTS,
                           sqlText("vera"), SQL_NTS),
              SQL_SUCCESS);
    SQLHSTMT hstmt = nullptr;
    ASSERT_EQ(rcApiAllocStmt(otherCon, &hstmt), SQL_SUCCESS);
    gOther = static_cast<Statement*>(hstmt);

    const char* disqualify = "UPDATE Company SET Phone_1 = '5' WHERE Company_Name = 'Cedar'";
    const char* keepQualifying =
        "UPDATE Company SET Phone_1_Extension = '9' WHERE Company_Name = 'Cedar'";
    const char* update =
        "UPDATE Company SET Phone_1_Extension = '2' WHERE Company_Name = 'Cedar' AND Phone_1 IS "
        "NULL";
    const char* remove = "DELETE FROM Company WHERE Company_Name = 'Cedar' AND Phone_1 IS NULL";
    struct Case {
        const char* sql;
        const char* other;
        uint16_t at;  // before the re-read of the row (Get Direct), or the retry's Begin
        int conflicts;
        int16_t result;
        SQLLEN rows;
        std::string messages;
        Rows after;
        const char* restore;
    };
    const char* reset =
        "UPDATE Company SET Phone_1 = NULL, Phone_1_Extension = NULL "
        "WHERE Company_Name = 'Cedar'";
    const Case cases[] = {
        {update, disqualify, kBtrGetDirect, 0, 0, 0, "", {"5/NULL"}, reset},
        {update, keepQualifying, kBtrGetDirect, 0, 0, 1, "", {"NULL/2"}, reset},
        {"UPDATE Company SET Phone_1_Extension = '0123456789' WHERE Company_Name = 'Cedar' AND "
         "Phone_1 IS NULL",
         disqualify,
         1919,
         1,
         0,
         0,
         "",
         {"5/NULL"},
         reset},
        {remove, disqualify, kBtrGetDirect, 0, 0, 0, "", {"5/NULL"}, reset},
        {remove, keepQualifying, kBtrGetDirect, 0, 0, 1, "", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        SCOPED_TRACE(c.other);
        gOtherChange = c.other;
        gChangeAt = c.at;
        gChangeSkip = c.at == kBtrGetDirect ? 0 : 1;  // the retry's Begin follows the write's
        gConflicts = c.conflicts;
        gOtherResult = -3;
        BtrvSetEntryPoints({nullptr, conflicting});
        EXPECT_EQ(change(c.sql), c.result) << diags() << texts();
        BtrvSetEntryPoints({});
        EXPECT_EQ(gOtherResult, 0);
        EXPECT_EQ(stmt->rowCount, c.rows);
        EXPECT_EQ(diags(), c.messages) << texts();
        EXPECT_EQ(query("SELECT Phone_1, Phone_1_Extension FROM Company WHERE Company_Name = "
                        "'Cedar'"),
                  c.after);
        if (c.restore) ExecutorFixture::change(c.restore);
    }
    gChangeAt = 0;
    gOther = nullptr;
    otherCon->state = kConConnected;
    EXPECT_EQ(rcApiDisconnect(otherCon), SQL_SUCCESS);
    EXPECT_EQ(rcApiFreeConnect(otherCon), SQL_SUCCESS);
    EXPECT_EQ(rcApiFreeEnv(otherEnv), SQL_SUCCESS);
}

// A statement that changes many rows makes them durable with one commit at its end, not one
// per row: INSERT with a query, UPDATE and DELETE of a thousand rows each wait for the disk
// once, and the rows are counted.
TEST_F(DmlTest, AMultiRowChangeIsOneDurableCommit) {
    const char* doubling =
        "INSERT INTO Company (Company_Name, Owner_Id) SELECT c.Company_Name, c.Owner_Id "
        "FROM Company c";
    struct Case {
        const char* sql;
        SQLLEN rows;
    };
    const Case cases[] = {
        {doubling, 4},
        {doubling, 8},
        {doubling, 16},
        {doubling, 32},
        {doubling, 64},
        {doubling, 128},
        {doubling, 256},
        {doubling, 512},
        {"UPDATE Company SET Phone_1 = '1'", 1024},
        {"DELETE FROM Company WHERE Phone_1 = '1'", 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const uint64_t before = BtrDurableCommits();
        ASSERT_EQ(change(c.sql), 0) << diags() << texts();
        EXPECT_EQ(stmt->rowCount, c.rows);
        EXPECT_EQ(BtrDurableCommits() - before, 1u);
    }
    EXPECT_EQ(query("SELECT Company_Name FROM Company"), Rows{});
}

// A statement of more rows than one batch holds makes them durable batch by batch (4,096 rows
// each) and counts them all.
TEST_F(DmlTest, AChangeOfMoreRowsThanABatchIsDurableBatchByBatch) {
    for (int n = 0; n < 11; ++n)  // 4 companies become 8,192
        ASSERT_EQ(change("INSERT INTO Company (Company_Name, Owner_Id) SELECT c.Company_Name, "
                         "c.Owner_Id FROM Company c"),
                  0)
            << diags() << texts();
    for (const char* sql : {"UPDATE Company SET Phone_1 = '2'", "DELETE FROM Company"}) {
        SCOPED_TRACE(sql);
        const uint64_t before = BtrDurableCommits();
        ASSERT_EQ(change(sql), 0) << diags() << texts();
        EXPECT_EQ(stmt->rowCount, 8192);
        EXPECT_EQ(BtrDurableCommits() - before, 2u);
    }
}

// A row that fails inside a multi-row change undoes only itself: here the third row's record
// is written and then the row fails inside its transaction. The rows before it stay changed,
// are counted and are durable; the failed row is left as it was, and the statement stops.
TEST_F(DmlTest, AFailedRowUndoesOnlyItselfAndKeepsTheRowsBeforeIt) {
    struct Case {
        const char* sql;
        uint16_t op;
        const char* check;
        Rows after;
    };
    const Case cases[] = {
        {"UPDATE Company SET Phone_1 = '9'", kBtrUpdate, "SELECT Phone_1 FROM Company",
         Rows{"9", "9", "NULL", "NULL"}},
        {"DELETE FROM Notes", kBtrDelete, "SELECT COUNT(*) FROM Notes", Rows{"2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        gFailOp = c.op;
        gFailAfterWrite = 3;
        const uint64_t before = BtrDurableCommits();
        BtrvSetEntryPoints({nullptr, failingAfterWrite});
        EXPECT_EQ(change(c.sql), -1);
        BtrvSetEntryPoints({});
        EXPECT_EQ(gFailAfterWrite, 0);
        EXPECT_EQ(stmt->rowCount, 2);
        EXPECT_NE(diags(), "");
        EXPECT_EQ(BtrDurableCommits() - before, 1u);
        Rows rows = query(c.check);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.after);
    }
}

}  // namespace
