// The ValidateIndex index check from end to end: a data directory made by plrdata holds a few
// strategy-role and role-standing links, two of its indexes damaged on purpose (a record left
// without its entry), and an application connected through the Driver Manager to a data source
// that turns ValidateIndex on sees each SELECT whose plan reads a damaged index succeed with
// the "Bad index" warning and its rows.
//
// The plain query of the check walks the link file in its stored order; its ordered query
// reads the index only for keys of numbers that are never NULL (else it sorts), so the damaged
// keys are such ones: Weight (index 4 of Strategy_Role_Link) and Role_Id, Standing_Id (index 1
// of Role_Standing_Link).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_env.h"
#include "tests/support/index_damage.h"

namespace {

using e2e::sql;

constexpr const char* kChecked = "PlrIndexCheck";
constexpr const char* kNoIndexes = "PlrIndexCheckNoIndexes";

// The warnings the damaged indexes give, as SQLError reads them.
const std::string kBadWeight =
    "[HY000] [Pelorinth][ODBC Driver]Bad index Table STRATEGY_ROLE_LINK, Index 4. Index rows: 3 "
    "!= Tab rows: 4. Drop index and recreate\n";
const std::string kBadRoleStanding =
    "[HY000] [Pelorinth][ODBC Driver]Bad index Table ROLE_STANDING_LINK, Index 1. Index rows: 0 "
    "!= Tab rows: 1. Drop index and recreate\n";

class IndexCheck : public e2e::Connected {
protected:
    static void SetUpTestSuite() {
        prepare("plrixchk", kChecked, "", false);
        const std::string data = tmp_->file("data");
        std::ofstream(tmp_->file("odbc.ini"))
            << e2e::dataSource(kChecked, data + "/", "ValidateIndex=1\n")
            << e2e::dataSource(kNoIndexes, data + "/", "ValidateIndex=1\nNoIndexes=1\n");
        insertLinks();
        if (::testing::Test::HasFatalFailure()) return;
        // The greatest Weight entry is that of the link (2, 1, 7); the greatest entry of the
        // (first id, second id) key is the role-standing link (4, 11).
        ASSERT_TRUE(removeLastIndexEntry(data, "PLRY.PEL", 2));
        ASSERT_TRUE(removeLastIndexEntry(data, "PLRY.PEL", 3));
    }

    // The strategies, roles and standing the links name, four strategy-role links and one
    // role-standing link, written through the driver.
    static void insertLinks() {
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        e2e::allocateHandles(env, dbc);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, sql(kChecked), SQL_NTS, sql("KLOVUD"), SQL_NTS,
                                             sql("master"), SQL_NTS)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        for (const char* text : {
                 "INSERT INTO Strategy (Strategy_Id, Name) VALUES (1, 'S1')",
                 "INSERT INTO Strategy (Strategy_Id, Name) VALUES (2, 'S2')",
                 "INSERT INTO Role (Role_Id, Name) VALUES (1, 'R1')",
                 "INSERT INTO Role (Role_Id, Name) VALUES (2, 'R2')",
                 "INSERT INTO Role (Role_Id, Name) VALUES (3, 'R3')",
                 "INSERT INTO Role (Role_Id, Name) VALUES (4, 'R4')",
                 "INSERT INTO Standing_For_Role (Standing_Id, Name) VALUES (11, 'G1')",
                 "INSERT INTO Strategy_Role_Link (Strategy_Id, Role_Id, Weight) VALUES (1, 1, 5)",
                 "INSERT INTO Strategy_Role_Link (Strategy_Id, Role_Id, Weight) VALUES (1, 2, 3)",
                 "INSERT INTO Strategy_Role_Link (Strategy_Id, Role_Id, Weight) VALUES (2, 1, 7)",
                 "INSERT INTO Strategy_Role_Link (Strategy_Id, Role_Id, Weight) VALUES (2, 3, 5)",
                 "INSERT INTO Role_Standing_Link (Role_Id, Standing_Id) VALUES (4, 11)",
             }) {
            EXPECT_EQ(SQLExecDirect(stmt, sql(text), SQL_NTS), SQL_SUCCESS) << text;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // The statement's diagnostics as an ODBC 2 application reads them, with SQLError: one
    // "[state] text" a line.
    std::string errors() {
        std::string all;
        SQLCHAR state[6] = "", text[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        while (SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, state, &native, text, sizeof text,
                        &length) == SQL_SUCCESS)
            all += "[" + std::string(reinterpret_cast<char*>(state)) + "] " +
                   reinterpret_cast<char*>(text) + "\n";
        return all;
    }

    // Connects to the data source as KLOVUD.
    void connectTo(const char* source) {
        dsn_ = source;
        connect("KLOVUD", "master");
        dsn_ = kChecked;
    }
};

// Every SELECT whose plan reads an index has that index checked: a damaged one gives its
// warning (and the query its rows, as the damaged index delivers them), a sound one or a plan
// without an index gives none.
TEST_F(IndexCheck, ASelectThroughADamagedIndexSucceedsWithTheWarning) {
    struct Case {
        const char* source;
        const char* text;
        SQLRETURN rc;
        std::string messages;
        size_t rows;
    } const cases[] = {
        {kChecked, "SELECT * FROM Strategy_Role_Link ORDER BY Weight", SQL_SUCCESS_WITH_INFO,
         kBadWeight, 3},
        {kChecked, "SELECT Role_Id FROM Strategy_Role_Link WHERE Weight = 5", SQL_SUCCESS_WITH_INFO,
         kBadWeight, 2},
        // The plain query reads no index; index 6 is sound.
        {kChecked, "SELECT * FROM Strategy_Role_Link", SQL_SUCCESS, "", 4},
        {kChecked, "SELECT * FROM Strategy_Role_Link ORDER BY Role_Id, Strategy_Id", SQL_SUCCESS,
         "", 4},
        // A join: each table node that reads an index has its own check, the first one
        // reported when the second passes, the second one when the first passes. Two checks
        // that fail post one record (the same message and native code), with the later text.
        {kChecked,
         "SELECT r.Name FROM Strategy_Role_Link a, Role r WHERE a.Weight = 5 AND r.Role_Id = "
         "a.Role_Id",
         SQL_SUCCESS_WITH_INFO, kBadWeight, 2},
        {kChecked,
         "SELECT a.Weight FROM Strategy_Role_Link a, Role_Standing_Link b WHERE a.Weight = 5 "
         "AND b.Role_Id = a.Role_Id AND b.Standing_Id = 11",
         SQL_SUCCESS_WITH_INFO, kBadWeight, 0},
        {kChecked,
         "SELECT a.Weight FROM Strategy_Role_Link a, Role_Standing_Link b WHERE a.Weight = 5 "
         "AND b.Role_Id = a.Role_Id",
         SQL_SUCCESS_WITH_INFO, kBadRoleStanding, 0},
        // The plans of a later UNION branch and of a subquery are checked as well.
        {kChecked,
         "SELECT r.Role_Id FROM Role r UNION SELECT a.Role_Id FROM Strategy_Role_Link a WHERE "
         "a.Weight = 5",
         SQL_SUCCESS_WITH_INFO, kBadWeight, 4},
        {kChecked,
         "SELECT r.Name FROM Role r WHERE r.Role_Id IN (SELECT a.Role_Id FROM Strategy_Role_Link "
         "a WHERE a.Weight = 5)",
         SQL_SUCCESS_WITH_INFO, kBadWeight, 2},
        {kChecked,
         "SELECT r.Name FROM Role r WHERE EXISTS (SELECT a.Role_Id FROM Strategy_Role_Link a "
         "WHERE a.Weight = 5 AND a.Role_Id = r.Role_Id)",
         SQL_SUCCESS_WITH_INFO, kBadWeight, 2},
        // Planned without indexes, the query has nothing to check.
        {kNoIndexes, "SELECT * FROM Strategy_Role_Link ORDER BY Weight", SQL_SUCCESS, "", 4},
    };
    for (const Case& c : cases) {
        connectTo(c.source);
        EXPECT_EQ(SQLExecDirect(stmt, sql(c.text), SQL_NTS), c.rc) << c.text;
        EXPECT_EQ(errors(), c.messages) << c.text;
        EXPECT_EQ(fetchAll().size(), c.rows) << c.text;
    }
}

// A prepared SELECT has its index checked at each execution, with that execution's warning
// only.
TEST_F(IndexCheck, APreparedSelectIsCheckedAtEachExecution) {
    ASSERT_EQ(
        SQLPrepare(stmt, sql("SELECT Weight FROM Strategy_Role_Link ORDER BY Weight"), SQL_NTS),
        SQL_SUCCESS);
    for (int run = 1; run <= 2; ++run) {
        EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS_WITH_INFO) << run;
        EXPECT_EQ(errors(), kBadWeight) << run;
        EXPECT_EQ(fetchAll(), (std::vector<e2e::Row>{{"3"}, {"5"}, {"5"}})) << run;
    }
}

}  // namespace
