// Connection and statement options on their bodies: each connection option before connecting
// (the pending list) and connected to a real CRM session over a data directory of the test,
// the replay at connect, autocommit through the transaction state processor, statement
// options spread over a connection's statements, the statement option table by option and
// statement state, the current-row options, the engine options and the current qualifier.
#include "odbc/options.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/environment.h"
#include "odbc/statement.h"
#include "odbc/tam/tam.h"
#include "odbc/transaction.h"
#include "tests/crm/drm_fixture.h"
#include "tests/odbc/odbc_fixture.h"

namespace {

// Exercises setting and reading of connection and statement options, first on an unconnected
// connection, where some settings wait on con->pendingOptions, then on one that connect() has
// given a storage session. The fixture installs recordTransact as the transaction hook, so
// requests made by the transaction state processor arrive as numbers in gCodes, which tests
// compare in order. Results are judged by return code, by the message ids on the connection or
// statement, and by reading the option back. Several tests write states and counters directly into
// the objects instead of running SQL to reach them.
std::vector<uint32_t> gCodes;

// Returning 0 reports success, so the state processor carries on as if the request had been
// carried out. A plain function has no access to the fixture, hence the global vector.
int32_t recordTransact(TamSession*, uint32_t action) {
    gCodes.push_back(action);
    return 0;
}

// Owns the environment, the connection and, after connect(), the session. The hook and the global
// option it touches are process-wide and are put back in TearDown.
class OptionsTest : public DrmFixture {
protected:
    void SetUp() override {
        DrmFixture::SetUp();
        // The reset takes no connection: what it clears is shared by the whole process. It runs
        // before and after each test so that one test's transaction state does not reach the next.
        rcTspResetForTests();
        previousHook_ = TamSetTransactHook(recordTransact);
        SQLHENV henv = nullptr;
        ASSERT_EQ(rcApiAllocEnv(&henv), SQL_SUCCESS);
        env = static_cast<Environment*>(henv);
        SQLHDBC hdbc = nullptr;
        ASSERT_EQ(rcApiAllocConnect(env, &hdbc), SQL_SUCCESS);
        con = static_cast<Connection*>(hdbc);
        dir = dataDir("data", kDrmUsers);
        // The counter gives each test its own data source name. The entry is only written here;
        // connect() is what opens it, by passing the name to TamBeginSession.
        source = "Opt" + std::to_string(++sources_);
        dataSource(source, "DataDirectory=" + dir + "\n");
    }
    void TearDown() override {
        // Takes the first element each time and relies on SQL_DROP removing the statement from the
        // list; without that removal the loop would not end. Statements go before the session and
        // connection they belong to.
        while (rcListCount(con->statements) > 0)
            rcApiFreeStmt(*static_cast<Statement**>(rcListAt(con->statements, 0)), SQL_DROP);
        // Tests that do not call connect() have no session to end.
        if (con->session) {
            EXPECT_EQ(TamEndSession(con->session, 1), 0);
        }
        con->session = nullptr;
        // ODBC allows a connection to be freed only when it is not connected, and tests leave it
        // connected or even in a transaction.
        con->state = kConAllocated;
        EXPECT_EQ(rcApiFreeConnect(con), SQL_SUCCESS);
        EXPECT_EQ(rcApiFreeEnv(env), SQL_SUCCESS);
        TamSetTransactHook(previousHook_);
        TamSetGlobalOption(0, 0);
        rcTspResetForTests();
        DrmFixture::TearDown();
    }
    // What connecting does as far as the options see it: a storage session, the model, state 3.
    void connect(uint16_t model = 0) {
        ASSERT_EQ(TamSetGlobalOption(0, model), 0);
        ASSERT_EQ(TamBeginSession(con, 0, &con->session, "KLOVUD", "master", 0, source.c_str()), 0);
        con->state = kConConnected;
        ASSERT_EQ(rcTspInit(con), 0);
        // Drops whatever was recorded while connecting, so a test can compare gCodes exactly with
        // what its own steps cause.
        gCodes.clear();
    }
    // The new statement is entered in con->statements, and TearDown drops it from there, so
    // callers need not free it.
    Statement* alloc() {
        SQLHSTMT h = nullptr;
        EXPECT_EQ(rcApiAllocStmt(con, &h), SQL_SUCCESS);
        return static_cast<Statement*>(h);
    }
    SQLRETURN set(SQLUSMALLINT option, SQLULEN value) {
        return rcApiSetConnectOption(con, option, value);
    }
    // ODBC 2 passes a text option through the same integer argument as a number, as the address of
    // the string.
    SQLRETURN setText(SQLUSMALLINT option, const char* text) {
        return rcApiSetConnectOption(con, option, reinterpret_cast<SQLULEN>(text));
    }
    // The starting value 0xDEAD exposes a read that reports success without storing anything.
    static SQLUINTEGER stmtWord(Statement* s, SQLUSMALLINT option) {
        SQLUINTEGER v = 0xDEAD;
        EXPECT_EQ(rcApiGetStmtOption(s, option, &v), SQL_SUCCESS) << option;
        return v;
    }
    uint32_t pending() const { return rcListCount(con->pendingOptions); }

    Environment* env = nullptr;
    Connection* con = nullptr;
    std::string dir, source;
    TamTransactHook previousHook_ = nullptr;
};

TEST_F(OptionsTest, ConnectionOptionsBeforeAndAfterConnecting) {
    // SQL_AUTOCOMMIT with 7 shows when values are checked: unconnected, it is accepted and queued;
    // connected, it is refused. SQL_QUERY_TIMEOUT is a statement option, so it succeeds without
    // being queued.
    const struct {
        SQLUSMALLINT option;
        SQLULEN value;
        uint32_t before;  // message before connecting, 0 for success
        bool kept;        // on the pending list
        uint32_t after;   // message once connected
    } cases[] = {
        {SQL_ACCESS_MODE, SQL_MODE_READ_ONLY, 0, true, 0},
        {SQL_LOGIN_TIMEOUT, 30, 5160, false, 5160},
        {SQL_OPT_TRACE, 1, 5160, false, 5160},
        {SQL_ODBC_CURSORS, SQL_CUR_USE_ODBC, 5160, false, 5160},
        {SQL_PACKET_SIZE, 4096, 5160, false, 5160},
        {SQL_TRANSLATE_OPTION, 3, 0, true, 0},
        {SQL_QUIET_MODE, 0, 0, true, 0},
        {SQL_TXN_ISOLATION, SQL_TXN_READ_COMMITTED, 0, true, 0},
        {SQL_AUTOCOMMIT, 7, 0, true, 5160},
        // The CRM layer's transaction level starts at 0: no model to switch autocommit off in.
        {SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, 0, true, 5160},
        {9999, 1, 5160, false, 5160},
        {SQL_QUERY_TIMEOUT, 10, 0, false, 0},
    };
    // The unconnected pass has to come first, since connect() is not undone within the test.
    for (bool connected : {false, true}) {
        if (connected) {
            // Emptied so that the connected pass begins without the options queued by the first.
            rcConPendingFree(con);
            connect();
        }
        for (const auto& c : cases) {
            uint32_t before = pending();
            uint32_t message = connected ? c.after : c.before;
            EXPECT_EQ(set(c.option, c.value), message ? SQL_ERROR : SQL_SUCCESS)
                << c.option << (connected ? " connected" : "");
            EXPECT_EQ(ids(con->diag), one(message)) << c.option;
            // Compares growth rather than a total: a kept option adds one entry while unconnected,
            // and a connected call adds none.
            EXPECT_EQ(pending(), before + (!connected && c.kept ? 1 : 0)) << c.option;
        }
        SQLUINTEGER v = 0;
        EXPECT_EQ(rcApiGetConnectOption(con, SQL_TXN_ISOLATION, &v), SQL_SUCCESS);
        EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
        // The refused 30 must leave no trace, so the login timeout still reads as 0.
        EXPECT_EQ(rcApiGetConnectOption(con, SQL_LOGIN_TIMEOUT, &v), SQL_SUCCESS);
        EXPECT_EQ(v, 0u);
        // No statement exists that could refuse the value, so it goes into the defaults for later
        // statements.
        EXPECT_EQ(con->stmtDefaults[rcStmtOptionWord(SQL_QUERY_TIMEOUT)], 10u);
    }
}

TEST_F(OptionsTest, PendingOptionsAreReplayedAtConnect) {
    // An array rather than a literal, because the test overwrites it after the option has been
    // set.
    char path[] = "/pending/qualifier";
    ASSERT_EQ(set(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    ASSERT_EQ(set(SQL_TXN_ISOLATION, SQL_TXN_SERIALIZABLE), SQL_SUCCESS);
    ASSERT_EQ(setText(SQL_CURRENT_QUALIFIER, path), SQL_SUCCESS);
    EXPECT_STREQ(con->qualifier, path);  // stored at once
    ASSERT_EQ(pending(), 3u);
    // The list holds its own copy of the text.
    std::strcpy(path, "/changed/meanwhile");
    // Both the caller's buffer and the stored qualifier now hold other texts, so only the copy in
    // the list can bring "/pending/qualifier" back.
    std::strcpy(con->qualifier, "/from/DBQ");
    // Model 1 is needed for the queued switch to manual commit to succeed during the replay.
    connect(1);
    EXPECT_EQ(rcConReplayPendingOptions(con), 0);
    EXPECT_EQ(con->pendingOptions, nullptr);
    EXPECT_EQ(con->tspState, 0);  // manual commit
    EXPECT_EQ(gCodes, std::vector<uint32_t>{2});
    EXPECT_STREQ(con->qualifier, "/pending/qualifier");

    // A refusal ends the replay and still destroys the list.
    rcConPendingFree(con);
    TamSession* session = con->session;
    // With the session set aside, options are queued again. Had it stayed, the 7 would be refused
    // by the set call itself, and the replay would have nothing to refuse.
    con->session = nullptr;
    ASSERT_EQ(set(SQL_AUTOCOMMIT, 7), SQL_SUCCESS);
    ASSERT_EQ(set(SQL_ACCESS_MODE, SQL_MODE_READ_WRITE), SQL_SUCCESS);
    con->session = session;
    // The 7 was queued first, so the replay stops there with a single 5160 and returns -1.
    EXPECT_EQ(rcConReplayPendingOptions(con), -1);
    EXPECT_EQ(ids(con->diag), std::vector<uint32_t>{5160});
    EXPECT_EQ(con->pendingOptions, nullptr);
}

TEST_F(OptionsTest, AutocommitGoesThroughTheStateMachine) {
    connect(1);
    uint32_t bits = 0;
    // Called for its side effect, not for the bits: it prepares the state processor so that the
    // statement event below starts a transaction, recorded as 3.
    ASSERT_EQ(rcTspTxnInfo(con, SQL_TXN_ISOLATION_OPTION, &bits), 0);  // wrapping on
    ASSERT_EQ(rcTspStmtEvent(con, 2, nullptr), 0);
    EXPECT_EQ(gCodes, std::vector<uint32_t>{3});
    gCodes.clear();
    // Switching autocommit off commits the statement's own transaction first.
    EXPECT_EQ(set(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    // 4 ends the statement's transaction, then 2 follows, the same request the replay test sees
    // when manual commit is switched on.
    EXPECT_EQ(gCodes, (std::vector<uint32_t>{4, 2}));
    EXPECT_EQ(con->tspState, 0);
    SQLUINTEGER v = 9;
    EXPECT_EQ(rcApiGetConnectOption(con, SQL_AUTOCOMMIT, &v), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF));
    gCodes.clear();
    EXPECT_EQ(set(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
    EXPECT_EQ(gCodes, std::vector<uint32_t>{1});
    EXPECT_EQ(con->tspState, 4);
    // No isolation change while a transaction is open.
    con->state = kConInTransaction;
    EXPECT_EQ(set(SQL_TXN_ISOLATION, SQL_TXN_SERIALIZABLE), SQL_ERROR);
    EXPECT_EQ(ids(con->diag), std::vector<uint32_t>{5179});
}

TEST_F(OptionsTest, StatementOptionsReachEveryStatementAndTheDefaults) {
    connect();
    Statement* a = alloc();
    Statement* b = alloc();
    // One call reaches a and b and also the connection's defaults, which is why a statement
    // allocated afterwards starts with 50 too.
    EXPECT_EQ(set(SQL_MAX_ROWS, 50), SQL_SUCCESS);
    EXPECT_EQ(stmtWord(a, SQL_MAX_ROWS), 50u);
    EXPECT_EQ(stmtWord(b, SQL_MAX_ROWS), 50u);
    EXPECT_EQ(stmtWord(alloc(), SQL_MAX_ROWS), 50u);

    // A statement's refusal ends the call, and the connection carries its diagnostic.
    EXPECT_EQ(set(SQL_QUERY_TIMEOUT, 10), SQL_ERROR);
    EXPECT_EQ(ids(con->diag), std::vector<uint32_t>{5160});
    EXPECT_EQ(stmtWord(a, SQL_QUERY_TIMEOUT), 0u);
    // The default stays 0, so a value that a statement refuses does not reach statements allocated
    // later.
    EXPECT_EQ(con->stmtDefaults[rcStmtOptionWord(SQL_QUERY_TIMEOUT)], 0u);

    // With no statement left to refuse it, the same value 10 is accepted as a default, and the
    // next statement takes it over even though setting it there directly fails.
    while (rcListCount(con->statements) > 0)
        rcApiFreeStmt(*static_cast<Statement**>(rcListAt(con->statements, 0)), SQL_DROP);
    EXPECT_EQ(set(SQL_QUERY_TIMEOUT, 10), SQL_SUCCESS);
    EXPECT_EQ(stmtWord(alloc(), SQL_QUERY_TIMEOUT), 10u);
}

TEST_F(OptionsTest, StatementOptionsByOptionAndState) {
    connect();
    Statement* s = alloc();
    // The state is judged before the value: SQL_CURSOR_TYPE with the same value gives 5160 in
    // state 1 but 5179 in state 2. An unknown option gives 5149 here, whereas the connection call
    // gives 5160.
    const struct {
        SQLUSMALLINT option;
        SQLULEN value;
        uint16_t state;
        uint32_t message;  // 0 for success, when the value is then read back
    } cases[] = {
        {SQL_QUERY_TIMEOUT, 5, 1, 5160},
        {SQL_MAX_ROWS, 20, 1, 0},
        {SQL_NOSCAN, SQL_NOSCAN_OFF, 1, 0},
        {SQL_NOSCAN, SQL_NOSCAN_ON, 1, 5160},
        {SQL_MAX_LENGTH, 100, 1, 0},
        {SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, 1, 5160},
        {SQL_BIND_TYPE, SQL_BIND_BY_COLUMN, 1, 0},
        {SQL_BIND_TYPE, 8, 1, 5160},
        {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, 1, 5160},
        {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, 2, 5179},
        {SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY, 3, 5179},
        {SQL_SIMULATE_CURSOR, 0, 4, 5120},
        {SQL_USE_BOOKMARKS, SQL_UB_ON, 5, 5120},
        {SQL_KEYSET_SIZE, 10, 1, 5160},
        {SQL_ROWSET_SIZE, 10, 1, 5160},
        {SQL_RETRIEVE_DATA, SQL_RD_OFF, 1, 5160},
        {SQL_GET_BOOKMARK, 0, 1, 5160},
        {SQL_ROW_NUMBER, 0, 1, 5160},
        {9999, 1, 1, 5149},
    };
    for (const auto& c : cases) {
        s->state = c.state;
        EXPECT_EQ(rcApiSetStmtOption(s, c.option, c.value), c.message ? SQL_ERROR : SQL_SUCCESS)
            << c.option << " in state " << c.state;
        EXPECT_EQ(ids(s->diag), one(c.message)) << c.option << " in state " << c.state;
        // Options up to SQL_USE_BOOKMARKS (12) have a stored word to compare. The two after it,
        // SQL_GET_BOOKMARK and SQL_ROW_NUMBER, report the current row instead.
        if (!c.message && c.option <= SQL_USE_BOOKMARKS) {
            EXPECT_EQ(stmtWord(s, c.option), c.value) << c.option;
        }
    }
    s->state = kStmtAllocated;
}

TEST_F(OptionsTest, BookmarkAndRowNumberNeedACurrentRow) {
    connect();
    Statement* s = alloc();
    SQLUINTEGER v = 0;
    EXPECT_EQ(rcApiGetStmtOption(s, SQL_ROW_NUMBER, &v), SQL_ERROR);
    EXPECT_EQ(ids(s->diag), std::vector<uint32_t>{5120});
    // Puts the statement on row 7 with bookmark 3 without executing anything; the state and
    // rowCountState together make the row current.
    s->state = kStmtOnRow;
    s->rowCountState = 1;
    s->currentRowNumber = 7;
    s->currentBookmark = 3;
    EXPECT_EQ(stmtWord(s, SQL_ROW_NUMBER), 7u);
    // A bookmark also needs bookmarks switched on.
    EXPECT_EQ(rcApiGetStmtOption(s, SQL_GET_BOOKMARK, &v), SQL_ERROR);
    EXPECT_EQ(ids(s->diag), std::vector<uint32_t>{5179});
    // Written straight into the option word, because the option call refuses SQL_USE_BOOKMARKS
    // once a statement is far enough along, as the table test shows for state 5.
    s->options[rcStmtOptionWord(SQL_USE_BOOKMARKS)] = SQL_UB_ON;
    EXPECT_EQ(stmtWord(s, SQL_GET_BOOKMARK), 3u);
    // Past the last row there is no current row.
    s->rowCountState = 2;
    EXPECT_EQ(rcApiGetStmtOption(s, SQL_ROW_NUMBER, &v), SQL_ERROR);
    EXPECT_EQ(ids(s->diag), std::vector<uint32_t>{5120});
    // Nothing was really executed, so the statement returns to its allocated state before TearDown
    // drops it.
    s->state = kStmtAllocated;
}

TEST_F(OptionsTest, EngineStatementOptions) {
    connect();
    Statement* s = alloc();
    auto setStmt = [&](SQLUSMALLINT option, SQLULEN value) {
        return rcApiSetStmtOption(s, option, value);
    };
    auto setStmtText = [&](const char* text) {
        return rcApiSetStmtOption(s, kStmtOptTablePassword, reinterpret_cast<SQLULEN>(text));
    };
    EXPECT_EQ(setStmtText("Company,secret"), SQL_SUCCESS);
    // The text is a table name, a comma and a password. Names are compared without regard to case,
    // so this replaces the "Company" entry in its place, and with "People" the list holds two
    // entries, not three.
    EXPECT_EQ(setStmtText("COMPANY,other"), SQL_SUCCESS);
    EXPECT_EQ(setStmtText("People"), SQL_SUCCESS);
    EXPECT_EQ(setStmtText(nullptr), SQL_ERROR);
    EXPECT_EQ(ids(s->diag), std::vector<uint32_t>{5160});
    ASSERT_EQ(rcListCount(s->engine.tablePasswords), 2u);
    EXPECT_STREQ(static_cast<char*>(rcListAt(s->engine.tablePasswords, 0)), "COMPANY,other");
    // One byte more than the longest password, for the terminator.
    char password[kTablePasswordMax + 1];
    EXPECT_EQ(rcDrsFindTablePassword(s, "company", password), 0u);  // storage uses none
    // The lookup gives a stored password only when the storage layer has this flag; the same call
    // returned 0 a line earlier.
    s->storage.flags |= kDrmFlagItem104;
    EXPECT_EQ(rcDrsFindTablePassword(s, "company", password), 1u);
    EXPECT_STREQ(password, "other");
    EXPECT_EQ(rcDrsFindTablePassword(s, "People", password), 0u);  // no comma, no password

    SQLUINTEGER v = 9;
    EXPECT_EQ(setStmt(kStmtOptKeepTablesOpen, 1), SQL_SUCCESS);
    EXPECT_EQ(rcApiGetStmtOption(s, kStmtOptKeepTablesOpen, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 1u);
    // Only 1 switches the option on: 2 is accepted but reads back as 0.
    EXPECT_EQ(setStmt(kStmtOptKeepTablesOpen, 2), SQL_SUCCESS);
    EXPECT_EQ(rcApiGetStmtOption(s, kStmtOptKeepTablesOpen, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 0u);
    v = 9;
    EXPECT_EQ(rcApiGetStmtOption(s, kStmtOpt1173, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 9u);  // nothing written

    // Any nonzero value is stored as 1, and setting 1172 sets 1171 with it, so 5 makes the sum 2.
    // Clearing 1171 then leaves 1172 at 1. Option 1173, by contrast, keeps the number given, 77.
    EXPECT_EQ(setStmt(kStmtOpt1172, 5), SQL_SUCCESS);
    EXPECT_EQ(s->option1171 + s->option1172, 2u);
    EXPECT_EQ(setStmt(kStmtOpt1171, 0), SQL_SUCCESS);
    EXPECT_EQ(s->option1171, 0u);
    EXPECT_EQ(s->option1172, 1u);
    EXPECT_EQ(setStmt(kStmtOpt1172, 0), SQL_SUCCESS);
    EXPECT_EQ(s->option1172, 0u);
    EXPECT_EQ(setStmt(kStmtOpt1173, 77), SQL_SUCCESS);
    EXPECT_EQ(s->option1173, 77u);
}

TEST_F(OptionsTest, ReadingConnectionOptions) {
    char text[SQL_MAX_OPTION_STRING_LENGTH];
    EXPECT_EQ(rcApiGetConnectOption(con, 1161, text), SQL_SUCCESS);
    EXPECT_STREQ(text, "Version4.0");
    // The leftover text tells two kinds of success apart: SQL_TRANSLATE_DLL writes an empty string
    // over it, while SQL_OPT_TRACEFILE leaves the buffer untouched.
    std::strcpy(text, "stale");
    EXPECT_EQ(rcApiGetConnectOption(con, SQL_TRANSLATE_DLL, text), SQL_SUCCESS);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "stale");
    EXPECT_EQ(rcApiGetConnectOption(con, SQL_OPT_TRACEFILE, text), SQL_SUCCESS);
    EXPECT_STREQ(text, "stale");
    // A null output pointer is accepted and nothing is stored.
    EXPECT_EQ(rcApiGetConnectOption(con, SQL_AUTOCOMMIT, nullptr), SQL_SUCCESS);
    // A qualifier of 256 characters comes back cut to the option buffer.
    std::memset(con->qualifier, 'q', kQualifierSize - 1);
    EXPECT_EQ(rcApiGetConnectOption(con, SQL_CURRENT_QUALIFIER, text), SQL_SUCCESS);
    EXPECT_EQ(std::strlen(text), sizeof text - 1);

    // A statement busy with an asynchronous call blocks both directions.
    connect();
    Statement* s = alloc();
    s->options[rcStmtOptionWord(SQL_ASYNC_ENABLE)] = SQL_ASYNC_ENABLE_ON;
    s->callInProgress = 1;
    EXPECT_EQ(rcApiGetConnectOption(con, SQL_AUTOCOMMIT, text), SQL_ERROR);
    EXPECT_EQ(ids(con->diag), std::vector<uint32_t>{5144});
    EXPECT_EQ(set(SQL_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_ERROR);
    EXPECT_EQ(ids(con->diag), std::vector<uint32_t>{5144});
    // Cleared so that the statement no longer counts as busy when TearDown drops it.
    s->callInProgress = 0;
}

TEST_F(OptionsTest, CurrentQualifierOnAConnectedConnection) {
    connect();
    // Once connected, a null text is refused with 5143 and not taken as an empty qualifier.
    EXPECT_EQ(setText(SQL_CURRENT_QUALIFIER, nullptr), SQL_ERROR);
    EXPECT_EQ(ids(con->diag), std::vector<uint32_t>{5143});
    // The CRM layer allows no change of database: the text is taken as it is, cut to 199.
    std::string longPath(300, 'p');
    EXPECT_EQ(setText(SQL_CURRENT_QUALIFIER, longPath.c_str()), SQL_SUCCESS);
    EXPECT_EQ(std::string(con->qualifier), longPath.substr(0, 199));
    EXPECT_NE(con->session->defaultTable, nullptr);

    // Where the database may change, the path must name an existing directory.
    con->storage.databaseChange = 1;
    con->storage.qualifierTerm = static_cast<char*>(rcAlloc(kInfoTextSize));
    std::strcpy(con->storage.qualifierTerm, "DATABASE");
    // The two trailing spaces are cut before the path is used: the message shows the path without
    // them, and its final dot belongs to the sentence.
    EXPECT_EQ(setText(SQL_CURRENT_QUALIFIER, "/no/such/dir  "), SQL_ERROR);
    ASSERT_EQ(ids(con->diag), std::vector<uint32_t>{5135});
    auto* r = static_cast<rcDiagRecord*>(rcListAt(con->diag.records, 0));
    ASSERT_NE(r->text, nullptr);
    EXPECT_STREQ(r->text, "Invalid database: /no/such/dir.");
    // A refused path leaves the previous qualifier in place.
    EXPECT_EQ(std::string(con->qualifier), longPath.substr(0, 199));
    EXPECT_EQ(setText(SQL_CURRENT_QUALIFIER, "relative/dir"), SQL_ERROR);
    std::string existing = dir.substr(0, dir.size() - 1);  // without its '/'
    // Trailing spaces are removed before the directory is looked up and before the text is stored,
    // so the plain path reads back.
    EXPECT_EQ(setText(SQL_CURRENT_QUALIFIER, (existing + "   ").c_str()), SQL_SUCCESS);
    EXPECT_EQ(std::string(con->qualifier), existing);
    char text[SQL_MAX_OPTION_STRING_LENGTH];
    EXPECT_EQ(rcApiGetConnectOption(con, SQL_CURRENT_QUALIFIER, text), SQL_SUCCESS);
    EXPECT_EQ(std::string(text), existing);
}

}  // namespace
