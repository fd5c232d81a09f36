// Posting, merging and reading diagnostics through SQLError's body.
#include "odbc/diagnostics.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <string>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/environment.h"

namespace {

// Holds the outputs of one SQLError call, with the texts copied into strings so that they outlive
// the buffers they were read into.
struct ErrorRead {
    SQLRETURN rc;
    std::string state;
    SQLINTEGER native;
    std::string message;
    SQLSMALLINT length;
};

// The three handles are plain members set up by hand rather than through the allocation calls, so
// a test can post to any of them and look straight into their records.
class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The locks are initialised before the first diagnostic area is created and ended after
        // the last is destroyed; TearDown keeps the reverse order.
        rcLockInit();
        ASSERT_EQ(rcDiagCreate(&env.diag), 0);
        ASSERT_EQ(rcDiagCreate(&con.diag), 0);
        ASSERT_EQ(rcDiagCreate(&stmt.diag), 0);
        con.environment = &env;
        // The link matters beyond reading: a serialization failure posted on the statement has to
        // reach the connection's state through it.
        stmt.connection = &con;
    }
    void TearDown() override {
        rcDiagDestroy(&env.diag);
        rcDiagDestroy(&con.diag);
        rcDiagDestroy(&stmt.diag);
        rcLockTerm();
    }
    // The state and length start with values SQLError does not return, so an unwritten output is
    // visible. A small max forces a cut; it must not exceed the 1024 bytes of the local buffer.
    ErrorRead read(SQLHENV e, SQLHDBC c, SQLHSTMT s, SQLSMALLINT max = 1024) {
        ErrorRead r{};
        SQLCHAR state[6] = "xxxxx";
        SQLCHAR msg[1024] = "";
        r.length = -1;
        r.rc = rcSQLError(e, c, s, state, &r.native, msg, max, &r.length);
        r.state = reinterpret_cast<char*>(state);
        r.message = reinterpret_cast<char*>(msg);
        return r;
    }
    ErrorRead readStmt() { return read(nullptr, nullptr, &stmt); }

    Environment env;
    Connection con;
    Statement stmt;
};

TEST_F(DiagnosticsTest, RepeatedRecordMergesAndIsReadOnce) {
    rcStmtAddError(&stmt, kMsgFunctionSequence, 0, nullptr);
    rcStmtAddError(&stmt, kMsgFunctionSequence, 0, nullptr);
    EXPECT_EQ(rcListCount(stmt.diag.records), 1u);
    ErrorRead r = readStmt();
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.state, "S1010");
    EXPECT_EQ(r.native, 0);
    EXPECT_EQ(r.message, "[Pelorinth][ODBC Driver]Function sequence error.");
    // Reading removes the record. The next read finds none and must still set its outputs: state
    // 00000, an empty message and length 0.
    r = readStmt();
    EXPECT_EQ(r.rc, SQL_NO_DATA_FOUND);
    EXPECT_EQ(r.state, "00000");
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.length, 0);
}

// A second post of the same message with a text replaces the first one's text. A post without text
// is kept apart, shows the stock text of its message, and is read first because it is newer.
TEST_F(DiagnosticsTest, MergeKeepsLatestTextAndNewestComesFirst) {
    rcStmtAddError(&stmt, kMsgGeneralError, 0, "a");
    rcStmtAddError(&stmt, kMsgGeneralError, 0, "b");
    EXPECT_EQ(rcListCount(stmt.diag.records), 1u);
    EXPECT_EQ(readStmt().message, "[Pelorinth][ODBC Driver]b");

    rcStmtAddError(&stmt, kMsgGeneralError, 0, "a");
    rcStmtAddError(&stmt, kMsgGeneralError, 0, nullptr);  // no text: no merge with "a"
    EXPECT_EQ(rcListCount(stmt.diag.records), 2u);
    EXPECT_EQ(readStmt().message, "[Pelorinth][ODBC Driver]General error.");
    EXPECT_EQ(readStmt().message, "[Pelorinth][ODBC Driver]a");
    EXPECT_EQ(readStmt().rc, SQL_NO_DATA_FOUND);
}

TEST_F(DiagnosticsTest, StorageLayerCodesBecomeGeneralErrorWithTheirText) {
    // Both the message and the text given here are dropped, because the native code lies in the
    // storage layer's range and decides the two itself.
    rcStmtPostError(&stmt, kMsgFunctionSequence, -4401, "ignored");
    ErrorRead r = readStmt();
    EXPECT_EQ(r.state, "S1000");
    EXPECT_EQ(r.native, -4401);
    // The message number is the native code plus 4999, so -4401 gives 598.
    const char* crmText = rcLoadMessage(static_cast<uint16_t>(-4401 + 4999));
    ASSERT_STRNE(crmText, "");
    EXPECT_EQ(r.message, std::string("[Pelorinth][ODBC Driver][Btrieve Database]") + crmText);

    // The ends of the range are not the storage layer's: posted as given.
    for (int32_t native : {-4000, -4999}) {
        // Both limits are exclusive: -4000 and -4999 keep the caller's message. The second
        // bracketed prefix still appears, as the native code is not 0.
        rcConPostError(&con, kMsgFunctionSequence, native, nullptr);
        r = read(nullptr, &con, nullptr);
        EXPECT_EQ(r.state, "S1010") << native;
        EXPECT_EQ(r.native, native);
        EXPECT_EQ(r.message, "[Pelorinth][ODBC Driver][Btrieve Database]Function sequence error.");
    }
}

// With room for 10 bytes, 9 characters and the terminator fit, and the length reports those 9.
// With no room at all it reports the full 48: 24 characters of prefixes and 24 of text.
TEST_F(DiagnosticsTest, TruncationReturnsInfoAndStillConsumesTheRecord) {
    rcStmtAddError(&stmt, kMsgFunctionSequence, 0, nullptr);
    ErrorRead r = read(nullptr, nullptr, &stmt, 10);
    EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(r.message, "[Pelorint");
    EXPECT_EQ(r.length, 9);
    EXPECT_EQ(readStmt().rc, SQL_NO_DATA_FOUND);

    rcStmtAddError(&stmt, kMsgFunctionSequence, 0, nullptr);
    r = read(nullptr, nullptr, &stmt, 0);
    EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(r.length, 48);  // full length when nothing could be written
}

// Records are looked up on the handle passed and not on its parents or children: the connection's
// record is invisible through the statement, and with no handle there is nothing to read.
TEST_F(DiagnosticsTest, OnlyTheGivenHandleIsRead) {
    rcConAddError(&con, kMsgGeneralError, 0, nullptr);
    EXPECT_EQ(readStmt().rc, SQL_NO_DATA_FOUND);
    EXPECT_EQ(read(nullptr, nullptr, nullptr).rc, SQL_NO_DATA_FOUND);
    EXPECT_EQ(read(nullptr, &con, nullptr).rc, SQL_SUCCESS);
    rcEnvAddState(&env, "08S01", 7, "lost");
    ErrorRead r = read(&env, nullptr, nullptr);
    EXPECT_EQ(r.state, "08S01");
    EXPECT_EQ(r.native, 7);
    EXPECT_EQ(r.message, "[Pelorinth][ODBC Driver][Btrieve Database]lost");
}

// State 40001 takes the connection from state 5 back to 3, whether it is posted on the connection
// itself or on one of its statements.
TEST_F(DiagnosticsTest, SerializationFailureResetsConnectionState) {
    con.state = 5;
    rcConAddState(&con, "40001", 0, nullptr);
    EXPECT_EQ(con.state, 3);
    con.state = 5;
    rcStmtAddState(&stmt, "40001", 0, nullptr);
    EXPECT_EQ(con.state, 3);
    EXPECT_EQ(readStmt().message, "[Pelorinth][ODBC Driver]General error.");
}

TEST_F(DiagnosticsTest, OverflowAnswersErrorUntilCleared) {
    // Set by hand to stand for an area that ran full. Until the errors are cleared, reading
    // returns SQL_ERROR and the handle counts as having errors.
    stmt.diag.overflow = 1;
    rcStmtAddError(&stmt, kMsgGeneralError, 0, nullptr);
    EXPECT_EQ(readStmt().rc, SQL_ERROR);
    EXPECT_EQ(rcHasErrors(nullptr, nullptr, &stmt), 1);
    rcClearErrors(nullptr, nullptr, &stmt);
    EXPECT_EQ(rcHasErrors(nullptr, nullptr, &stmt), 0);
    EXPECT_EQ(stmt.diag.overflow, 0u);
    EXPECT_EQ(readStmt().rc, SQL_NO_DATA_FOUND);
}

TEST_F(DiagnosticsTest, ClearingReleasesWhatRecordsTook) {
    // A pool counts every piece it ever gave out; clearing must not let that pile up.
    for (int call = 0; call < 40000; ++call) {
        rcStmtAddError(&stmt, kMsgGeneralError, call, "text");
        rcStmtAddError(&stmt, kMsgDataTruncated, call, nullptr);
        rcClearErrors(nullptr, nullptr, &stmt);
    }
    rcStmtAddError(&stmt, kMsgGeneralError, 0, nullptr);
    EXPECT_EQ(stmt.diag.overflow, 0u);
    EXPECT_EQ(readStmt().rc, SQL_SUCCESS);
}

TEST_F(DiagnosticsTest, ConversionErrorTexts) {
    TypeMapEntry map[] = {{SQL_INTEGER, SQL_C_LONG, 4, 4}, {SQL_CHAR, SQL_C_CHAR, 1, 1}};
    con.typeMap = map;
    con.typeMapCount = 2;
    struct Case {
        int16_t type;
        const char* detail;
        const char* text;
    } cases[] = {
        {SQL_BIT, nullptr, "Error converting to Bit type.."},
        {SQL_BIT, "x", "Error converting to Bit type.: x"},
        {SQL_DATE, nullptr, "Error converting to Date type.."},
        {4, nullptr, "Error converting to numeric type."},
        {1, "y", "Data conversion error: y"},
    };
    for (auto c : cases) {
        rcCnvErrorMessage(&stmt, kMsgErrorInAssignment, c.type, c.detail);
        // Reading also consumes the record, so the next case starts from an empty list.
        ErrorRead r = readStmt();
        EXPECT_EQ(r.state, "22005");
        EXPECT_EQ(r.message, std::string("[Pelorinth][ODBC Driver]") + c.text) << c.type;
    }
    // The map is local to this test, so the connection must not keep pointing at it.
    con.typeMap = nullptr;
    con.typeMapCount = 0;
}

}  // namespace
