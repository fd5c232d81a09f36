// The statement handle functions on their bodies: allocation and the four SQLFreeStmt
// options with the connection's state word, cursor names, the result column and row counts,
// the busy test of an asynchronous call, SQLCancel in both modes and the state helpers.
// SQLAllocStmt needs a connected connection, so these run on the bodies with the connection's
// state word set as a connect would leave it.
#include "odbc/statement.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "odbc/direct_copy.h"
#include "odbc_fixture.h"

namespace {

// Drives the statement handle functions on a real Statement and Connection, then reads both
// structures back. SetUp forces the connection's state word to kConConnected and notes the
// live-statement count. A test takes its handles from alloc(), sets state, kind and option words
// by hand, makes the call and compares the return code, the fields and the posted message ids,
// which ids() reads from a statement and messages() from the connection. TearDown drops whatever
// is still listed, so a test may leave statements behind, but only in a condition that SQL_DROP
// accepts.
class StatementTest : public ConnectionFixture {
protected:
    void SetUp() override {
        ConnectionFixture::SetUp();
        // Later checks compare against this starting value, so statements that were alive before
        // the test do not disturb them.
        baseline = rcDrsLiveStatements();
        con->state = kConConnected;
    }
    void TearDown() override {
        // Index 0 is dropped each time because a drop takes the statement out of the list and the
        // next one moves up. The loop ends when the list is empty, so it relies on every drop
        // succeeding.
        while (rcListCount(con->statements) > 0)
            EXPECT_EQ(
                rcApiFreeStmt(*static_cast<Statement**>(rcListAt(con->statements, 0)), SQL_DROP),
                SQL_SUCCESS);
        // Taken once the list is empty: a statement that left the list but still counts as live
        // shows up here.
        EXPECT_EQ(rcDrsLiveStatements(), baseline);
        ConnectionFixture::TearDown();
    }
    // EXPECT does not end the test, so a failed allocation comes back as null; callers that go on
    // to use the fields check for it with ASSERT_NE.
    Statement* alloc() {
        SQLHSTMT h = nullptr;
        EXPECT_EQ(rcApiAllocStmt(con, &h), SQL_SUCCESS);
        return static_cast<Statement*>(h);
    }
    // Returns the ids in list order. Comparing the whole vector also catches surplus records, and
    // it relies on each call replacing the records of the call before.
    static std::vector<uint32_t> ids(const Statement* s) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < rcListCount(s->diag.records); ++i)
            out.push_back(static_cast<rcDiagRecord*>(rcListAt(s->diag.records, i))->messageId);
        return out;
    }
    static void setName(Statement* s, const char* name, SQLRETURN expected, uint32_t message) {
        EXPECT_EQ(rcApiSetCursorName(s, (SQLCHAR*)name, SQL_NTS), expected) << name;
        // A message of 0 means that no record at all may be posted, not that a record with id 0 is
        // expected.
        EXPECT_EQ(ids(s), message ? std::vector<uint32_t>{message} : std::vector<uint32_t>{})
            << name;
    }
    // The 32 bytes hold the longest accepted name, 19 characters and its NUL, so anything but
    // plain SQL_SUCCESS is a failure here. The null length pointer also shows that the length is
    // optional.
    static std::string name(Statement* s) {
        char buffer[32] = {};
        EXPECT_EQ(rcApiGetCursorName(s, (SQLCHAR*)buffer, sizeof buffer, nullptr), SQL_SUCCESS);
        return buffer;
    }
    uint32_t baseline = 0;
};

TEST_F(StatementTest, AllocationNeedsAnOpenConnectionAndCopiesItsOptions) {
    con->state = kConAllocated;
    // Starts non-null so that the null found afterwards must have been written by the failing
    // call.
    SQLHSTMT h = reinterpret_cast<SQLHSTMT>(1);
    EXPECT_EQ(rcApiAllocStmt(con, &h), SQL_ERROR);
    EXPECT_EQ(h, nullptr);
    // With no statement to hold it, the message is posted on the connection.
    EXPECT_EQ(messages(), std::vector<uint32_t>{5144});
    EXPECT_EQ(rcListCount(con->statements), 0u);

    con->state = kConConnected;
    // The defaults are changed before the allocation, because a statement takes its copy at that
    // moment. rcStmtOptionWord turns an option number into an index that serves both stmtDefaults
    // and the statement's own options.
    con->stmtDefaults[rcStmtOptionWord(SQL_MAX_LENGTH)] = 1u << 20;
    con->stmtDefaults[rcStmtOptionWord(SQL_MAX_ROWS)] = 7;
    con->engineOptions.switches = kSwitchNoGetDataOpt;
    con->engineOptions.traceLevel = 3;
    con->storage.flags = kDrmFlagUpperNames;
    Statement* s = alloc();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(rcDrsLiveStatements(), baseline + 1);
    EXPECT_EQ(s->connection, con);
    EXPECT_EQ(s->state, kStmtAllocated);
    EXPECT_EQ(s->paramSetCount, 1u);
    EXPECT_EQ(std::memcmp(s->options, con->stmtDefaults, sizeof s->options), 0);
    EXPECT_EQ(s->engine.switches, kSwitchNoGetDataOpt);
    // The connection's traceLevel arrives in the statement under another field name, debugLevel.
    EXPECT_EQ(s->engine.debugLevel, 3);
    EXPECT_EQ(s->storage.flags, kDrmFlagUpperNames);
    // The first statement moves the connection from kConConnected to kConWithStatements.
    EXPECT_EQ(con->state, kConWithStatements);
    EXPECT_EQ(rcListCount(con->statements), 1u);
}

TEST_F(StatementTest, FreeStmtOptions) {
    Statement* s = alloc();
    ASSERT_NE(s, nullptr);
    // State and prepared flag before the close, then the state expected after it. The prepared
    // flag alone decides: from state 5 the close goes to 2 when it is set and to 1 when it is not.
    // The last two rows start in the state they must end in.
    struct Case {
        uint16_t state;
        uint32_t prepared;
        uint16_t expected;
    } closes[] = {{5, 1, 2}, {5, 0, 1}, {3, 1, 2}, {6, 0, 1}, {2, 1, 2}, {1, 0, 1}};
    for (const auto& c : closes) {
        s->state = c.state;
        s->prepared = c.prepared;
        // These three get non-zero values so that the reset by SQL_CLOSE can be seen.
        s->rowCount = 9;
        s->rowCountState = 2;
        s->extendedFetch = 1;
        EXPECT_EQ(rcApiFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
        EXPECT_EQ(s->state, c.expected) << c.state << "/" << c.prepared;
        EXPECT_EQ(s->rowCount, 0);
        EXPECT_EQ(s->rowCountState, 0u);
        EXPECT_EQ(s->extendedFetch, 0u);
    }

    // SQL_UNBIND forgets the bindings and every column's direct copy.
    s->boundColumns = rcListCreate(5, sizeof(BoundColumn), 0, 0);
    s->resultColumns = rcListCreate(5, sizeof(ResultColumn), 0, 0);
    ASSERT_NE(s->resultColumns, nullptr);
    // col points into the list, and it is read again after the unbind: resultColumns must survive
    // SQL_UNBIND with only the copy routine cleared, while boundColumns goes altogether.
    auto* col = static_cast<ResultColumn*>(rcListAppendNew(s->resultColumns));
    ASSERT_NE(col, nullptr);
    col->directCopy = rcBindDirectCopy;
    s->bookmark.cType = SQL_C_BOOKMARK;
    EXPECT_EQ(rcApiFreeStmt(s, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(s->boundColumns, nullptr);
    EXPECT_EQ(col->directCopy, nullptr);
    EXPECT_EQ(s->bookmark.cType, 0);

    SQLULEN counter = 0;
    // The reset goes back to one parameter set, the value a new statement has, not to zero. The
    // row counter is the address of a local variable here, and the statement must forget it.
    s->paramSetCount = 3;
    s->paramRowCounter = &counter;
    EXPECT_EQ(rcApiFreeStmt(s, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(s->paramSetCount, 1u);
    EXPECT_EQ(s->paramRowCounter, nullptr);

    // An unknown option changes nothing.
    s->state = kStmtOnRow;
    // The four defined options are 0 to 3, so 5 is none of them; it still answers SQL_SUCCESS.
    EXPECT_EQ(rcApiFreeStmt(s, 5), SQL_SUCCESS);
    EXPECT_EQ(s->state, kStmtOnRow);
}

TEST_F(StatementTest, DroppingTheLastStatementLowersTheConnectionState) {
    Statement* a = alloc();
    Statement* b = alloc();
    EXPECT_EQ(rcApiFreeStmt(a, SQL_DROP), SQL_SUCCESS);
    // One statement is left, so the state must not fall yet; it falls with the drop of b.
    EXPECT_EQ(con->state, kConWithStatements);
    EXPECT_EQ(rcListCount(con->statements), 1u);
    EXPECT_EQ(rcApiFreeStmt(b, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(con->state, kConConnected);
    EXPECT_EQ(rcListCount(con->statements), 0u);
    EXPECT_EQ(rcDrsLiveStatements(), baseline);

    // An open transaction stays open when its last statement goes.
    Statement* c = alloc();
    // Set by hand in place of a real transaction. The drop lowers only kConWithStatements, not
    // this state.
    con->state = kConInTransaction;
    EXPECT_EQ(rcApiFreeStmt(c, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(con->state, kConInTransaction);
    // The drop left the transaction state in place, so the test puts back the state that SetUp had
    // set.
    con->state = kConConnected;
}

TEST_F(StatementTest, SetCursorNameChecksLengthStateAndDuplicates) {
    Statement* a = alloc();
    Statement* b = alloc();
    setName(a, "abcdefghijklmnopqrs", SQL_SUCCESS, 0);  // 19 characters
    EXPECT_EQ(name(a), "abcdefghijklmnopqrs");
    // Twenty characters are one too many. The refused names, this one and the empty one, leave the
    // earlier name in force.
    setName(a, "abcdefghijklmnopqrst", SQL_ERROR, 5123);  // 20
    setName(a, "", SQL_ERROR, 5123);
    EXPECT_EQ(name(a), "abcdefghijklmnopqrs");
    setName(a, "abc", SQL_SUCCESS, 0);
    // Names are compared without regard to case across the statements of one connection, so "ABC"
    // collides with the "abc" held by a.
    setName(b, "ABC", SQL_ERROR, 5125);
    setName(a, "ABC", SQL_SUCCESS, 0);  // its own name is no duplicate

    // A length names the part of the argument that counts; other negative lengths are refused.
    EXPECT_EQ(rcApiSetCursorName(b, (SQLCHAR*)"cursorXYZ", 6), SQL_SUCCESS);
    EXPECT_EQ(name(b), "cursor");
    // A length of 0 counts as an empty name and gets 5123, while -5 is no valid length at all and
    // gets 5147.
    EXPECT_EQ(rcApiSetCursorName(b, (SQLCHAR*)"x", 0), SQL_ERROR);
    EXPECT_EQ(ids(b), std::vector<uint32_t>{5123});
    EXPECT_EQ(rcApiSetCursorName(b, (SQLCHAR*)"x", -5), SQL_ERROR);
    EXPECT_EQ(ids(b), std::vector<uint32_t>{5147});

    // The state is checked as well as the name: "late" is short and unused, yet it is refused
    // while the cursor is open.
    b->state = kStmtCursorOpen;
    setName(b, "late", SQL_ERROR, 5120);
}

TEST_F(StatementTest, GetCursorName) {
    Statement* s = alloc();
    char buffer[8] = "zzzzzzz";
    SQLSMALLINT length = 0;
    // No name has been set or generated yet, so there is nothing to return.
    EXPECT_EQ(rcApiGetCursorName(s, (SQLCHAR*)buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_EQ(ids(s), std::vector<uint32_t>{5146});

    setName(s, "abcd", SQL_SUCCESS, 0);
    // Three bytes take two characters and the NUL. The length still reports the full 4, so the
    // caller learns how much room is needed.
    EXPECT_EQ(rcApiGetCursorName(s, (SQLCHAR*)buffer, 3, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(length, 4);
    EXPECT_EQ(ids(s), std::vector<uint32_t>{5102});
    length = 0;
    // A null buffer asks for the length only and gets no truncation warning.
    EXPECT_EQ(rcApiGetCursorName(s, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 4);

    // After execution only a result set has a cursor name, set or not.
    s->state = kStmtExecuted;
    // Kind 2 is not kKindSelect, so the call fails although the name "abcd" is still stored;
    // changing only the kind makes it readable again.
    s->kind = 2;
    EXPECT_EQ(rcApiGetCursorName(s, (SQLCHAR*)buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_EQ(ids(s), std::vector<uint32_t>{5146});
    s->kind = kKindSelect;
    EXPECT_EQ(name(s), "abcd");
}

TEST_F(StatementTest, DefaultCursorNamesAreUniqueAndSkipNamesInUse) {
    Statement* a = alloc();
    Statement* b = alloc();
    Statement* c = alloc();
    rcStmtDefaultCursorName(a);
    std::string first = a->cursorName;
    ASSERT_EQ(first.rfind("SQL_CUR", 0), 0u);
    // Skips the seven characters of "SQL_CUR" to get the number.
    uint64_t n = std::stoull(first.substr(7));
    // The next number is taken by another statement's own name.
    std::string next = "sql_cur" + std::to_string(n + 1);
    // Lower case on purpose: the generator must compare without regard to case. If a got SQL_CUR5,
    // b holds sql_cur6 and c must get SQL_CUR7.
    setName(b, next.c_str(), SQL_SUCCESS, 0);
    rcStmtDefaultCursorName(c);
    EXPECT_EQ(std::string(c->cursorName), "SQL_CUR" + std::to_string(n + 2));
    // A generated name does not count as one set by the application, but it keeps to the same
    // limit of 19 characters.
    EXPECT_EQ(c->cursorNameSet, 0u);
    EXPECT_LE(std::strlen(c->cursorName), 19u);
}

TEST_F(StatementTest, ResultColumnAndRowCounts) {
    Statement* s = alloc();
    SQLSMALLINT cols = 9;
    EXPECT_EQ(rcApiNumResultCols(s, &cols), SQL_SUCCESS);
    EXPECT_EQ(cols, 0);
    s->resultColumns = rcListCreate(5, sizeof(ResultColumn), 0, 0);
    ASSERT_NE(rcListAppendNew(s->resultColumns), nullptr);
    ASSERT_NE(rcListAppendNew(s->resultColumns), nullptr);
    s->kind = kKindSelect;
    EXPECT_EQ(rcApiNumResultCols(s, &cols), SQL_SUCCESS);
    EXPECT_EQ(cols, 2);
    // The list still holds two columns, but the kind decides: a view definition returns no rows,
    // so the count is 0.
    s->kind = kKindCreateView;
    EXPECT_EQ(rcApiNumResultCols(s, &cols), SQL_SUCCESS);
    EXPECT_EQ(cols, 0);

    // A new statement has nothing to count yet.
    Statement* fresh = alloc();
    // The 5 must survive, because a refused call does not write the output.
    SQLLEN rows = 5;
    EXPECT_EQ(rcApiRowCount(fresh, &rows), SQL_ERROR);
    EXPECT_EQ(ids(fresh), std::vector<uint32_t>{5144});
    EXPECT_EQ(rows, 5);

    // For a select, a count of 0 is reported as -1 and a positive count as it is; other kinds
    // report the stored count. 5000000000 cut to 32 bits would be 705032704.
    struct Case {
        uint16_t kind, state;
        SQLLEN rowCount, expected;
    } cases[] = {
        {kKindSelect, kStmtCursorOpen, 0, -1},           // executed, nothing fetched
        {kKindSelect, kStmtOnRow, 2, 2},                 // two rows fetched
        {kKindSelect, kStmtExecuted, 0, -1},             // an empty result read to its end
        {3, kStmtExecuted, 5000000000LL, 5000000000LL},  // an UPDATE: never cut to 32 bits
    };
    for (const auto& c : cases) {
        s->kind = c.kind;
        s->state = c.state;
        s->rowCount = c.rowCount;
        EXPECT_EQ(rcApiRowCount(s, &rows), SQL_SUCCESS);
        EXPECT_EQ(rows, c.expected) << c.kind << "/" << c.state;
    }
}

TEST_F(StatementTest, BusyStatementAnswersFunctionSequenceError) {
    Statement* s = alloc();
    setName(s, "busy", SQL_SUCCESS, 0);
    s->options[rcStmtOptionWord(SQL_ASYNC_ENABLE)] = SQL_ASYNC_ENABLE_ON;
    // Stands in for a call still running on another thread; together with the asynchronous option
    // it makes the statement busy.
    s->callInProgress = 1;
    s->state = kStmtPrepared;
    char buffer[8];
    SQLLEN rows = 0;
    const std::vector<uint32_t> busy{5144};
    EXPECT_EQ(rcApiFreeStmt(s, SQL_DROP), SQL_ERROR);
    EXPECT_EQ(ids(s), busy);
    EXPECT_EQ(rcApiFreeStmt(s, SQL_CLOSE), SQL_ERROR);
    EXPECT_EQ(rcApiRowCount(s, &rows), SQL_ERROR);
    EXPECT_EQ(rcApiGetCursorName(s, (SQLCHAR*)buffer, sizeof buffer, nullptr), SQL_ERROR);
    EXPECT_EQ(rcApiSetCursorName(s, (SQLCHAR*)"other", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(ids(s), busy);
    EXPECT_STREQ(s->cursorName, "busy");
    EXPECT_EQ(rcListCount(con->statements), 1u);
    // The connection takes no new statement meanwhile.
    SQLHSTMT h = nullptr;
    EXPECT_EQ(rcApiAllocStmt(con, &h), SQL_ERROR);
    EXPECT_EQ(messages(), busy);

    SQLSMALLINT cols = 9;
    // These two are still answered while the statement is busy. SQLCancel has to be, since it is
    // the way to reach the running call.
    EXPECT_EQ(rcApiNumResultCols(s, &cols), SQL_SUCCESS);
    EXPECT_EQ(rcApiCancel(s), SQL_SUCCESS);
    EXPECT_EQ(s->cancelRequested, 1u);
    // Without this the SQL_DROP in TearDown would be refused and the statement would stay in the
    // list.
    s->callInProgress = 0;
}

TEST_F(StatementTest, CancelClosesOrRequests) {
    Statement* s = alloc();
    // Synchronous: the data-at-execution state goes and the statement is closed.
    s->state = kStmtOnRow;
    // Makes the close fall back to kStmtPrepared rather than kStmtAllocated.
    s->prepared = 1;
    s->needDataState = 2;
    EXPECT_EQ(rcApiCancel(s), SQL_SUCCESS);
    EXPECT_EQ(s->state, kStmtPrepared);
    EXPECT_EQ(s->needDataState, 0u);
    EXPECT_EQ(s->cancelRequested, 0u);
    // Asynchronous: only the request is set, for the running call to see.
    s->options[rcStmtOptionWord(SQL_ASYNC_ENABLE)] = SQL_ASYNC_ENABLE_ON;
    s->state = kStmtOnRow;
    s->needDataState = 2;
    // A leftover from an earlier cancel: a new request clears it and leaves the state and
    // needDataState alone.
    s->cancelSecond = 1;
    EXPECT_EQ(rcApiCancel(s), SQL_SUCCESS);
    EXPECT_EQ(s->state, kStmtOnRow);
    EXPECT_EQ(s->needDataState, 2u);
    EXPECT_EQ(s->cancelRequested, 1u);
    EXPECT_EQ(s->cancelSecond, 0u);
}

TEST_F(StatementTest, StateHelpers) {
    Statement* s = alloc();
    s->state = kStmtCursorOpen;
    s->kind = kKindSelect;
    // An open select is not closed silently: the helper returns 0 and posts 5120. For an executed
    // statement of another kind it closes and returns 1.
    EXPECT_EQ(rcStmtCloseIfOpen(s), 0);
    EXPECT_EQ(ids(s), std::vector<uint32_t>{5120});
    s->kind = 2;
    s->state = kStmtExecuted;
    EXPECT_EQ(rcStmtCloseIfOpen(s), 1);
    EXPECT_EQ(s->state, kStmtAllocated);

    // A failed call leaves the head as it was; a call that needs data keeps its changes.
    StmtSavedState saved;
    s->state = kStmtPrepared;
    s->prepared = 1;
    s->paramCount = 2;
    rcStmtSaveState(&saved, s);
    s->state = kStmtCursorOpen;
    s->kind = kKindSelect;
    s->paramCount = 0;
    s->rowCount = 4;
    // The return code decides. SQL_NEED_DATA leaves the new values, and the same saved copy can
    // still be used for the SQL_ERROR after it.
    rcStmtRestoreState(&saved, s, SQL_NEED_DATA);
    EXPECT_EQ(s->state, kStmtCursorOpen);
    rcStmtRestoreState(&saved, s, SQL_ERROR);
    EXPECT_EQ(s->state, kStmtPrepared);
    // The 2 was set before the save; the restore brings it back over kKindSelect.
    EXPECT_EQ(s->kind, 2u);
    EXPECT_EQ(s->paramCount, 2u);
    EXPECT_EQ(s->rowCount, 0);
}

// A dropped statement gives back its piece of the connection's statement list: a connection
// pool's endless allocate-and-drop never runs into the pool's piece limit or grows its memory.
TEST_F(StatementTest, DroppedStatementsGiveBackTheirListPiece) {
    const uint32_t pool = con->statements->pool;
    Statement* held = alloc();
    // Read after the first allocation, so that blocks needed for a first statement are already
    // included.
    const uint32_t blocks = rcPoolBlockCount(pool);
    for (int i = 0; i < 200000; ++i) {
        SQLHSTMT h = nullptr;
        ASSERT_EQ(rcApiAllocStmt(con, &h), SQL_SUCCESS) << i;
        ASSERT_EQ(rcApiFreeStmt(static_cast<Statement*>(h), SQL_DROP), SQL_SUCCESS) << i;
    }
    EXPECT_EQ(rcPoolBlockCount(pool), blocks);
    Statement* last = alloc();
    ASSERT_NE(last, nullptr);
    setName(last, "LAST", SQL_SUCCESS, 0);
    EXPECT_EQ(rcListCount(con->statements), 2u);
    // The list stores pointers, so rcListAt yields the address of a Statement*. The held statement
    // must keep its place through all the reuse of the piece beside it.
    EXPECT_EQ(*static_cast<Statement**>(rcListAt(con->statements, 0)), held);
    EXPECT_EQ(rcDrsLiveStatements(), baseline + 2);
}

}  // namespace
