// The DDL statements over the scripted storage layer: each statement's checks and messages,
// and the storage calls it makes with the records it hands over.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/list.h"
#include "executor/ddl.h"
#include "odbc/connection.h"
#include "odbc/execute_entry.h"
#include "odbc/statement.h"
#include "tests/support/scripted_fixture.h"
#include "tests/support/scripted_storage.h"

namespace {

using scripted::messages;
using scripted::sqlText;

class DdlTest : public scripted::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        auto& s = scripted::storage();
        s.setInfo(101, 0x17f);  // row updates and every statement kind
        s.setInfo(110, 16);     // column names of at most 16 characters
        s.tables["T"] = {{{"A", 10, 10}, {"B", 4, 4}, {"M", 11, 100}},
                         {{"TI", {"A"}, {0}, {}}, {"TB", {"B"}, {0}, {}}},
                         {}};
        dataSources({{"Scripted", ""}, {"Checked", "ValidateIndex=1\n"}});
        connect("Scripted");
    }

    // Runs the text on a new statement: its return code, and into *message every diagnostic
    // it posted.
    SQLRETURN run(const std::string& text, std::string* message = nullptr) {
        Statement* stmt = newStatement();
        SQLRETURN rc = rcApiExecDirect(stmt, sqlText(text), SQL_NTS);
        if (message) *message = messages(stmt);
        rcApiFreeStmt(stmt, SQL_DROP);
        return rc;
    }

    // The DDL calls the storage layer saw, each as Entry(text, record fields).
    static std::string ddlCalls() {
        std::string out;
        for (const scripted::Call& c : scripted::storage().calls) {
            if (c.entry != "DrmCreateTable" && c.entry != "DrmAddIndexColumn" &&
                c.entry != "DrmCreateIndex" && c.entry != "DrmDropIndex" &&
                c.entry != "DrmDropTable")
                continue;
            out += (out.empty() ? "" : " ") + c.entry.substr(3) + "(" +
                   (c.texts.empty() ? "" : c.texts[0]);
            if (!c.records.empty() && c.records[0].size() >= 20) {
                // The 20-byte column record: size, two u32, two u16, one u32.
                const uint8_t* r = c.records[0].data();
                auto u32 = [&](int at) {
                    uint32_t v;
                    std::memcpy(&v, r + at, 4);
                    return v;
                };
                auto u16 = [&](int at) {
                    uint16_t v;
                    std::memcpy(&v, r + at, 2);
                    return v;
                };
                out += " " + std::to_string(u32(0)) + "," + std::to_string(u32(4)) + "," +
                       std::to_string(u32(8)) + "," + std::to_string(u16(12)) + "," +
                       std::to_string(u16(14)) + "," + std::to_string(u32(16));
            }
            out += ")";
        }
        return out;
    }

    // Storage cursors (tables and their lists) opened since the calls were cleared and not
    // closed again.
    static int openCursors() {
        int open = 0;
        for (const scripted::Call& c : scripted::storage().calls) {
            if ((c.entry == "DrmOpenCursor" || c.entry == "DrmOpenIndexList" ||
                 c.entry == "DrmOpenColumnList") &&
                c.result >= 0)
                ++open;
            if (c.entry == "DrmCloseCursor") --open;
        }
        return open;
    }

    static std::string dump() {
        std::string out;
        for (const scripted::Call& c : scripted::storage().calls)
            out += "\n" + c.entry + " " + (c.texts.empty() ? "" : c.texts[0]) + " -> " +
                   std::to_string(c.result);
        return out;
    }
};

}  // namespace

struct DdlCase {
    const char* text;
    const char* failingEntry;  // answered with failingCode, or null
    int failingCode;
    const char* message;  // the diagnostics, oldest first; empty on success
    const char* calls;    // the DDL calls made
};

// Table T has columns A CHAR(10), B INTEGER and M LONG VARBINARY (not an index type) and the
// indexes TI on A and TB on B.
const DdlCase kDdlCases[] = {
    {"CREATE INDEX X ON T (A, B DESC)", nullptr, 0, "",
     "CreateIndex(X) AddIndexColumn(+A-B 20,0,5,20,0,0)"},
    {"CREATE UNIQUE INDEX X ON T (A)", nullptr, 0, "",
     "CreateIndex(X) AddIndexColumn(+A 20,1,3,20,0,0)"},
    {"CREATE INDEX X ON T (A, B DESC)", "DrmCreateIndex", -1001,
     "S1000 -1001 [Pelorinth][ODBC Driver][Btrieve Database]Database not able to create this kind "
     "of index.",
     "CreateIndex(X)"},
    {"CREATE INDEX TI ON T (A)", nullptr, 0,
     "S0011 -1403 [Pelorinth][ODBC Driver][Btrieve Database]Duplicate index exists.", ""},
    {"CREATE INDEX X ON T (A, Z)", nullptr, 0,
     "S0022 -1507 [Pelorinth][ODBC Driver][Btrieve Database]Index column not found: Z.", ""},
    {"CREATE INDEX X ON T (M)", nullptr, 0,
     "S1000 -1513 [Pelorinth][ODBC Driver][Btrieve Database]Index column type not supported by "
     "Isam.",
     ""},
    {"DROP INDEX T.NOPE", nullptr, 0,
     "S0012 0 [Pelorinth][ODBC Driver]Invalid index name; index not found.", ""},
    {"DROP INDEX T.TI", nullptr, 0, "", "DropIndex(TI)"},
    {"DROP INDEX T.TB", nullptr, 0, "", "DropIndex(TB)"},
    {"CREATE TABLE T (A CHAR(5))", nullptr, 0,
     "S0001 0 [Pelorinth][ODBC Driver]Table or view already exists.", ""},
    {"CREATE TABLE N (A CHAR)", nullptr, 0,
     "S1000 0 [Pelorinth][ODBC Driver]Column requires length parameter: A.", ""},
    {"CREATE TABLE N (A CHAR(0))", nullptr, 0,
     "S1000 0 [Pelorinth][ODBC Driver]Column or parameter #1: can't specify column width of zero "
     "for A.",
     ""},
    {"CREATE TABLE N (A INTEGER(5))", nullptr, 0,
     "S1000 0 [Pelorinth][ODBC Driver]Length parameter not supported: A.", ""},
    {"CREATE TABLE N (A CHAR(300))", nullptr, 0,
     "37000 0 [Pelorinth][ODBC Driver]Maximum column length exceeded: A.", ""},
    {"CREATE TABLE N (A DECIMAL(5))", nullptr, 0,
     "S1000 0 [Pelorinth][ODBC Driver]Column requires precision,scale parameters: A.", ""},
    {"CREATE TABLE N (A DECIMAL(19, 2))", nullptr, 0,
     "S1000 0 [Pelorinth][ODBC Driver]Precision out of range. Column: A.", ""},
    {"CREATE TABLE N (A DECIMAL(5, 6))", nullptr, 0,
     "S1094 0 [Pelorinth][ODBC Driver]Scale out of range. Column: A.", ""},
    {"CREATE TABLE N (CCCCCCCCCCCCCCCCC CHAR(5))", nullptr, 0,
     "S1000 0 [Pelorinth][ODBC Driver]Column name too long: "
     "CCCCCCCCCCCCCCCCC.",
     ""},
    {"CREATE TABLE N (A FOO)", nullptr, 0,
     "S1000 0 [Pelorinth][ODBC Driver]Invalid column type: A.", ""},
    {"CREATE TABLE N (A CHAR(5) NOT NULL, B INTEGER, PRIMARY KEY (A), UNIQUE (B))", nullptr, 0, "",
     "CreateTable(N) AddIndexColumn(A 20,10,5,0,0,4) AddIndexColumn(B 20,4,4,0,0,0) "
     "CreateIndex(N) AddIndexColumn(+A 20,2,3,20,0,0) CreateIndex(N1) "
     "AddIndexColumn(+B 20,1,3,20,0,0)"},
    {"CREATE TABLE N (A CHAR(5), B INTEGER)", "DrmAddIndexColumn", -1026,
     "S1000 -1026 [Pelorinth][ODBC Driver][Btrieve Database]Failed to add column: A. Record size "
     "limit exceeded.",
     "CreateTable(N) AddIndexColumn(A 20,10,5,0,0,0) DropTable(N)"},
    {"CREATE TABLE N (A CHAR(5))", "DrmCreateTable", -1001,
     "S1000 0 [Pelorinth][ODBC Driver]Unable to create table N. | S1000 -1001 [Pelorinth][ODBC "
     "Driver][Btrieve Database]API not supported",
     "CreateTable(N)"},
    {"DROP TABLE T", nullptr, 0, "", "DropTable(T)"},
};

TEST_F(DdlTest, EachStatementChecksAndCallsTheStorageLayer) {
    for (const DdlCase& c : kDdlCases) {
        scripted::storage().script.clear();
        if (c.failingEntry) scripted::storage().script[c.failingEntry] = {c.failingCode};
        std::string message;
        SQLRETURN rc = run(c.text, &message);
        EXPECT_EQ(rc, *c.message ? SQL_ERROR : SQL_SUCCESS) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
        EXPECT_EQ(ddlCalls(), c.calls) << c.text << dump();
    }
}

// A table of 10 rows whose index TI on its NOT NULL integer column B misses the rows given.
scripted::Table tenRows(const std::vector<uint32_t>& missing) {
    scripted::Table t{
        {{"A", 10, 10}, {"B", 4, 4, 4}}, {{"TA", {"A"}, {0}, {}}, {"TI", {"B"}, {0}, missing}}, {}};
    for (uint32_t i = 0; i < 10; ++i)
        t.rows.push_back(
            {scripted::Storage::text("r" + std::to_string(i)), scripted::Storage::word(i)});
    return t;
}

// The index check counts the table's rows and its rows in the index's order, each by a query
// of its own: a table of 10 rows whose index misses one is reported, with its names quoted
// into the queries (so a name cannot change them), and a query that fails is reported too.
TEST_F(DdlTest, IndexCheckReportsWhatItFinds) {
    struct Case {
        const char* table;
        const char* index;
        std::vector<uint32_t> missing;
        int16_t result;
        const char* message;
    };
    const Case cases[] = {
        {"T", "TI", {}, 0, ""},
        {"T",
         "TI",
         {4},
         -1,
         "S1000 0 [Pelorinth][ODBC Driver]Bad index Table T, Index TI. Index rows: 9 != Tab rows: "
         "10. Drop index and recreate"},
        {"Q\"T", "TI", {}, 0, ""},
        {"NOPE", "TI", {}, -1, "S1000 0 [Pelorinth][ODBC Driver]Unable to open table: NOPE."},
    };
    for (const Case& c : cases) {
        auto& s = scripted::storage();
        s.tables.clear();
        s.tables[c.table == std::string("NOPE") ? "T" : c.table] = tenRows(c.missing);
        Statement* stmt = newStatement();
        EXPECT_EQ(rcDdlCheckIndex(stmt, c.table, c.index), c.result) << c.table;
        // The check's own statements are gone, and every storage cursor it opened is closed.
        EXPECT_EQ(rcListCount(con_->statements), 1u) << c.table;
        EXPECT_EQ(openCursors(), 0) << c.table << dump();
        std::string message = messages(stmt);
        EXPECT_EQ(message.substr(0, std::strlen(c.message)), c.message)
            << c.table << message << dump();
        rcApiFreeStmt(stmt, SQL_DROP);
    }
}

// With ValidateIndex on for the data source, a query through an index has it checked; the
// check's own queries read through the same index and must not check it again.
TEST_F(DdlTest, ValidateIndexChecksOnceAndReports) {
    connect("Checked");
    scripted::storage().tables["T"] = tenRows({4});
    std::string message;
    EXPECT_EQ(run("SELECT B FROM T ORDER BY B", &message), SQL_SUCCESS_WITH_INFO);
    EXPECT_NE(message.find("Bad index Table T, Index TI. Index rows: 9 != Tab rows: 10."),
              std::string::npos)
        << message;
    // The check opens the index by name once: its inner queries checked nothing.
    size_t byName = 0;
    for (const scripted::Call& c : scripted::storage().callsOf("DrmOpenIndexList"))
        byName += c.texts[0] == "TI";
    EXPECT_EQ(byName, 1u) << dump();
}

// A storage layer without NOT NULL columns refuses the constraint.
TEST_F(DdlTest, NotNullNeedsTheStorageLayer) {
    scripted::storage().setInfo(103, 0);
    connect("Scripted");
    std::string message;
    EXPECT_EQ(run("CREATE TABLE N (A CHAR(5) NOT NULL)", &message), SQL_ERROR);
    EXPECT_EQ(message,
              "S1000 0 [Pelorinth][ODBC Driver]Column A does not support column constraint.");
    EXPECT_EQ(ddlCalls(), "");
}

// A procedure call at prepare: refused without the storage layer's procedure support, its
// name checked, the procedure opened and any storage failure of that posted.
TEST_F(DdlTest, ProcedureCallsCheckTheStorageLayerAtPrepare) {
    const std::string longName(64, 'p');  // the longest name the lexer lets through
    struct Case {
        uint32_t procedures;  // storage information item 126
        std::string text;
        const char* failingEntry;
        int failingCode;
        const char* message;
    } const cases[] = {
        {0, "{call p()}", nullptr, 0, "S1000 0 [Pelorinth][ODBC Driver]SQL option not supported."},
        {0, "{? = call p(1)}", nullptr, 0,
         "S1000 0 [Pelorinth][ODBC Driver]SQL option not supported."},
        {1, "{call " + longName + "(1, ?)}", "DrmOpenProcedure", -1001,
         "S1000 -1001 [Pelorinth][ODBC Driver][Btrieve Database]API not supported"},
        {1, "{call p()}", "DrmOpenProcedure", -1001,
         "S1000 -1001 [Pelorinth][ODBC Driver][Btrieve Database]API not supported"},
    };
    for (const Case& c : cases) {
        scripted::storage().setInfo(126, c.procedures);
        connect("Scripted");
        scripted::storage().script.clear();
        if (c.failingEntry) scripted::storage().script[c.failingEntry] = {c.failingCode};
        std::string message;
        EXPECT_EQ(run(c.text, &message), SQL_ERROR) << c.text;
        EXPECT_EQ(message, c.message) << c.text << dump();
        auto opened = scripted::storage().callsOf("DrmOpenProcedure");
        EXPECT_EQ(opened.size(), c.procedures) << c.text;
    }
}
