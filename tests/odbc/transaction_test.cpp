// The transaction state processor against a recording storage layer: every TamTransact code is
// recorded (and can be made to fail), information items come from the CRM layer's answers
// without a session. Event sequences per model, the per-statement wrapping, the model choice
// at connect, SQLTransact and the transaction answers of SQLGetInfo.
#include "odbc/transaction.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "crm/drm.h"
#include "odbc/get_info.h"
#include "odbc/tam/tam.h"
#include "odbc_fixture.h"

namespace {

std::vector<uint32_t> gCodes;
bool gFail = false;

int32_t recordTransact(TamSession*, uint32_t action) {
    gCodes.push_back(action);
    return gFail ? -1 : 0;
}

// What a step does: an event, a statement of a kind, or SET TxnModel.
enum class Do { kEvent, kStatement };

struct Step {
    const char* what;
    Do kind;
    int value;                    // event number or statement kind
    int16_t rc;                   // expected result
    uint32_t message;             // expected message on the connection, 0 for none
    uint16_t state;               // expected TSP state of the connection afterwards
    std::vector<uint32_t> codes;  // TamTransact codes of the step
    uint32_t pass = 0;            // expected pass flag
};

class TransactionTest : public ConnectionFixture {
protected:
    void SetUp() override {
        ConnectionFixture::SetUp();
        rcTspResetForTests();
        previousHook_ = TamSetTransactHook(recordTransact);
        gCodes.clear();
        gFail = false;
        // A session whose information items are the CRM layer's answers without a login.
        session_.connection = con;
        session_.storage = DrmGlobalSession();
        con->session = &session_;
        con->state = kConConnected;
    }
    void TearDown() override {
        TamSetTransactHook(previousHook_);
        TamSetGlobalOption(0, 0);
        rcTspResetForTests();
        con->session = nullptr;
        ConnectionFixture::TearDown();
    }
    // Chooses the model as the first connect of the process would, and starts the connection.
    void connectWithModel(uint16_t model) {
        ASSERT_EQ(TamSetGlobalOption(0, model), 0);
        ASSERT_EQ(rcTspInit(con), 0);
        gCodes.clear();
        rcClearErrors(nullptr, con, nullptr);
    }
    void run(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            gCodes.clear();
            rcClearErrors(nullptr, con, nullptr);
            uint32_t pass = 9;
            int16_t rc = s.kind == Do::kEvent
                             ? rcTspEvent(con, static_cast<int16_t>(s.value), &pass)
                             : rcTspStmtEvent(con, static_cast<uint16_t>(s.value), &pass);
            EXPECT_EQ(rc, s.rc) << s.what;
            EXPECT_EQ(messages(),
                      s.message ? std::vector<uint32_t>{s.message} : std::vector<uint32_t>{})
                << s.what;
            EXPECT_EQ(con->tspState, s.state) << s.what;
            EXPECT_EQ(gCodes, s.codes) << s.what;
            EXPECT_EQ(pass, s.pass) << s.what;
        }
    }

    TamSession session_{};
    TamTransactHook previousHook_ = nullptr;
};

constexpr uint16_t kInsert = 2, kCreateIndex = 8, kCreateTable = 9, kDropTable = 11, kSelect = 100,
                   kUse = 4096;

TEST_F(TransactionTest, ModelOneRefusesDdlInsideATransaction) {
    connectWithModel(1);
    run({
        {"autocommit off", Do::kEvent, kTspEventAutocommitOff, 0, 0, 0, {2}},
        {"insert begins", Do::kStatement, kInsert, 0, 0, 1, {3}},
        {"query inside", Do::kStatement, kSelect, 0, 0, 1, {}},
        {"create table refused", Do::kStatement, kCreateTable, -1, 11474, 1, {}},
        {"commit", Do::kEvent, kTspEventCommit, 0, 0, 2, {4}},
        {"create table after commit", Do::kStatement, kCreateTable, 0, 0, 0, {2}},
        {"insert again", Do::kStatement, kInsert, 0, 0, 1, {3}},
        {"rollback", Do::kEvent, kTspEventRollback, 0, 0, 3, {5}},
        {"autocommit on", Do::kEvent, kTspEventAutocommitOn, 0, 0, 4, {1}},
        {"USE raises nothing", Do::kStatement, kUse, 0, 0, 4, {}},
        {"unknown kind", Do::kStatement, 16, -1, 0, 4, {}},
        {"bad event", Do::kEvent, 6, -1, 11470, 4, {}},
    });
}

TEST_F(TransactionTest, ModelsTwoThreeAndFourTreatDdlTheirWay) {
    connectWithModel(4);
    run({
        {"autocommit off", Do::kEvent, kTspEventAutocommitOff, 0, 0, 0, {2}},
        {"insert begins", Do::kStatement, kInsert, 0, 0, 1, {3}},
        {"drop table passes", Do::kStatement, kDropTable, 0, 0, 1, {}, 1},
        {"autocommit on inside", Do::kEvent, kTspEventAutocommitOn, 0, 0, 5, {4, 1}},
        {"query in autocommit", Do::kStatement, kSelect, 0, 0, 5, {}},
    });
    ASSERT_EQ(rcTspSetModel(3), 0);  // connections keep their states
    run({
        {"autocommit off", Do::kEvent, kTspEventAutocommitOff, 0, 0, 0, {2}},
        {"insert begins", Do::kStatement, kInsert, 0, 0, 1, {3}},
        {"create index commits", Do::kStatement, kCreateIndex, 0, 0, 6, {4, 2}},
        {"insert begins anew", Do::kStatement, kInsert, 0, 0, 1, {3}},
    });
    ASSERT_EQ(rcTspSetModel(2), 0);
    run({
        {"DDL is part of it", Do::kStatement, kCreateTable, 0, 0, 1, {}},
        {"commit", Do::kEvent, kTspEventCommit, 0, 0, 2, {4}},
        {"DDL begins", Do::kStatement, kCreateTable, 0, 0, 1, {3}},
    });
    // Model 3's seventh state does not exist in a six-state table.
    con->tspState = 6;
    run({{"state out of table", Do::kEvent, kTspEventCommit, -1, 11471, 6, {}}});
}

TEST_F(TransactionTest, ModelZeroMovesNowhere) {
    connectWithModel(0);
    for (int event = 0; event < 6; ++event)
        run({{"autocommit state", Do::kEvent, event, 0, 0, 4, {}}});
    for (uint16_t state : {0, 1, 2, 3, 5}) {
        con->tspState = state;
        for (int event = 0; event < 6; ++event)
            run({{"other state", Do::kEvent, event, -1, 11475, state, {}}});
    }
}

TEST_F(TransactionTest, AFailedActionLeavesTheConnectionsState) {
    connectWithModel(1);
    gFail = true;
    // Both calls of a two-call action run even when the first fails.
    con->tspState = 1;
    run({{"autocommit on fails", Do::kEvent, kTspEventAutocommitOn, -1, 11473, 1, {4, 1}}});
    gCodes.clear();
    rcClearErrors(nullptr, con, nullptr);
    EXPECT_EQ(rcDrsRollback(con), -1);
    EXPECT_EQ(messages(), (std::vector<uint32_t>{11473, 5160}));
    EXPECT_EQ(con->tspState, 1);
    gFail = false;
    rcClearErrors(nullptr, con, nullptr);
    EXPECT_EQ(rcConnSetAutocommit(con, 1), 0);
    EXPECT_EQ(con->tspState, 5);
    EXPECT_EQ(con->autocommit, static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON));
    // A refusal leaves the option as it was.
    con->tspState = 7;
    EXPECT_EQ(rcConnSetAutocommit(con, 0), -1);
    EXPECT_EQ(con->autocommit, static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON));
}

TEST_F(TransactionTest, TheFirstConnectChoosesTheModel) {
    ASSERT_EQ(TamSetGlobalOption(0, 2), 0);
    con->tspState = 0;
    ASSERT_EQ(rcTspInit(con), 0);
    EXPECT_EQ(con->tspState, 4);
    EXPECT_EQ(gCodes, std::vector<uint32_t>{1});  // autocommit in the storage layer
    // A later connect keeps the process's model whatever the storage layer now says.
    ASSERT_EQ(TamSetGlobalOption(0, 0), 0);
    gCodes.clear();
    ASSERT_EQ(rcTspInit(con), 0);
    EXPECT_EQ(gCodes, std::vector<uint32_t>{1});
    run({{"model 2 table", Do::kEvent, kTspEventAutocommitOff, 0, 0, 0, {2}}});
    // SET TxnModel with a number outside 0..4 changes nothing.
    EXPECT_EQ(rcTspSetModel(7), -1);
    run({{"still model 2", Do::kStatement, kCreateTable, 0, 0, 1, {3}}});

    // Model 0 calls nothing at connect; the state still starts at 4.
    rcTspResetForTests();
    gCodes.clear();
    con->tspState = 1;
    ASSERT_EQ(rcTspInit(con), 0);
    EXPECT_EQ(con->tspState, 4);
    EXPECT_TRUE(gCodes.empty());
}

TEST_F(TransactionTest, AutocommitWrapsEachStatementOnceIsolationIsKnown) {
    connectWithModel(1);
    run({{"no isolation, no wrap", Do::kStatement, kInsert, 0, 0, 4, {}}});
    uint32_t bits = 0;
    ASSERT_EQ(rcTspTxnInfo(con, SQL_TXN_ISOLATION_OPTION, &bits), 0);  // records 31
    EXPECT_EQ(rcTspTxnEnabled(), 1u);
    run({
        {"first statement begins", Do::kStatement, kInsert, 0, 0, 4, {3}},
        {"next commits and begins", Do::kStatement, kSelect, 0, 0, 4, {4, 3}},
        {"USE is not wrapped", Do::kStatement, kUse, 0, 0, 4, {}},
    });
    EXPECT_EQ(rcTspGetFlag(), 1u);
    gCodes.clear();
    EXPECT_EQ(rcTspCommitWrapped(con), 0);
    EXPECT_EQ(gCodes, std::vector<uint32_t>{4});
    EXPECT_EQ(rcTspGetFlag(), 0u);
    gCodes.clear();
    EXPECT_EQ(rcTspCommitWrapped(con), 0);  // nothing pending
    EXPECT_TRUE(gCodes.empty());
    // Outside autocommit nothing is wrapped.
    run({
        {"autocommit off", Do::kEvent, kTspEventAutocommitOff, 0, 0, 0, {2}},
        {"insert begins", Do::kStatement, kInsert, 0, 0, 1, {3}},
    });
}

TEST_F(TransactionTest, SQLTransactCommitsOrRollsBackItsConnection) {
    connectWithModel(1);
    ASSERT_EQ(rcConnSetAutocommit(con, 0), 0);
    ASSERT_EQ(rcTspStmtEvent(con, kInsert, nullptr), 0);
    con->state = kConInTransaction;
    gCodes.clear();
    EXPECT_EQ(rcApiTransact(con, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(gCodes, std::vector<uint32_t>{4});
    EXPECT_EQ(con->state, kConConnected);  // no statements
    EXPECT_EQ(con->tspState, 2);

    ASSERT_EQ(rcTspStmtEvent(con, kInsert, nullptr), 0);
    gCodes.clear();
    // A completion type that is neither commit nor rollback throws nothing away.
    EXPECT_EQ(rcApiTransact(con, 7), SQL_ERROR);
    EXPECT_TRUE(gCodes.empty());
    EXPECT_EQ(con->tspState, 1);
    EXPECT_EQ(rcApiTransact(con, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(gCodes, std::vector<uint32_t>{5});

    // A connection that is not connected stays so.
    con->state = kConAllocated;
    EXPECT_EQ(rcApiTransact(con, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(messages(), std::vector<uint32_t>{5144});
    EXPECT_EQ(con->state, kConAllocated);
}

TEST_F(TransactionTest, GetInfoAnswersTheStorageLayersTransactionItems) {
    auto u16 = [&](SQLUSMALLINT type) {
        SQLUSMALLINT n = 99;
        EXPECT_EQ(rcApiGetInfo(con, type, &n, sizeof n, nullptr), SQL_SUCCESS) << type;
        return n;
    };
    auto u32 = [&](SQLUSMALLINT type) {
        SQLUINTEGER n = 99;
        EXPECT_EQ(rcApiGetInfo(con, type, &n, sizeof n, nullptr), SQL_SUCCESS) << type;
        return n;
    };
    // Connected: read from the storage layer each time (its level follows SET TxnModel).
    ASSERT_EQ(TamSetGlobalOption(0, 3), 0);
    EXPECT_EQ(u16(SQL_TXN_CAPABLE), 3);
    EXPECT_EQ(u32(SQL_TXN_ISOLATION_OPTION), 31u);
    EXPECT_EQ(u32(SQL_DEFAULT_TXN_ISOLATION), 2u);
    EXPECT_EQ(con->txnInfo.known, kTxnKnownCapable | kTxnKnownOptions | kTxnKnownDefault);

    // Without a session the values read at connect answer; 5 answers 0 in all three.
    con->session = nullptr;
    con->txnInfo.capable = 5;
    con->txnInfo.isolationOptions = 5;  // bits 1 and 4
    con->txnInfo.defaultIsolation = 0x25;
    EXPECT_EQ(u16(SQL_TXN_CAPABLE), 0);
    EXPECT_EQ(u32(SQL_TXN_ISOLATION_OPTION), 0u);
    EXPECT_EQ(u32(SQL_DEFAULT_TXN_ISOLATION), 0u);  // only the five isolation bits count
    con->txnInfo.capable = 9;
    EXPECT_EQ(u16(SQL_TXN_CAPABLE), 0);
    uint32_t v = 1;
    EXPECT_EQ(rcTspTxnInfo(con, SQL_ACTIVE_CONNECTIONS, &v), -1);
    EXPECT_EQ(v, 0u);
}

}  // namespace
