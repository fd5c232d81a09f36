// Connecting through the real unixODBC Driver Manager, as an ODBC 3 application does, to data
// directories made by the plrdata tool: by data source name, by connection string and by
// browse connect, the storage layer's messages for a wrong password and an unknown user, and
// disconnecting. The Driver Manager caches odbc.ini per section, so every test names a data
// source of its own. A connect of an ODBC 3 application to this ODBC 2 driver succeeds with
// the Driver Manager's note about the version (01000), so success is SQL_SUCCEEDED.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_env.h"
#include "tests/support/data_format.h"

namespace {

const char* const kUsers =
    "system multiuser=1 machine=4711 journal=1\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n"
    "user ANNA password=anna rights=0x10f,15,15,15,15,15,15,15,15 private=1\n";

using e2e::sql;

class DriverManagerConnect : public ::testing::Test {
protected:
    // One driver registration and one data directory for the whole suite; the installer
    // library reads odbcinst.ini once per process.
    static void SetUpTestSuite() {
        tmp_ = new TempDir("plre2e");
        ASSERT_FALSE(tmp_->path().empty());
        e2e::useFolder(*tmp_, "");
        std::ofstream(tmp_->file("users.txt")) << kUsers;
        ASSERT_EQ(e2e::createDataDirectory(tmp_->file("data"), tmp_->file("users.txt")), 0);
    }
    static void TearDownTestSuite() {
        delete tmp_;
        tmp_ = nullptr;
    }

    void SetUp() override {
        e2e::allocateHandles(env, dbc);
        if (HasFatalFailure()) return;
        static int serial = 0;
        dsn = "PlrE2E" + std::to_string(++serial);
        std::ofstream(tmp_->file("odbc.ini"), std::ios::app)
            << e2e::dataSource(dsn, tmp_->file("data"), "\n");
    }
    void TearDown() override {
        SQLDisconnect(dbc);  // after a failed check that left the connection open
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }

    std::string info(SQLUSMALLINT type) {
        SQLCHAR value[256] = "";
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLGetInfo(dbc, type, value, sizeof value, &length), SQL_SUCCESS) << type;
        return reinterpret_cast<char*>(value);
    }
    // Connected: the driver answers for the data source, then lets go of it.
    void expectConnectedAndDisconnect() {
        EXPECT_EQ(info(SQL_DATA_SOURCE_NAME), dsn);
        EXPECT_EQ(info(SQL_DBMS_NAME), "PELORINTH");
        EXPECT_EQ(info(SQL_USER_NAME), "KLOVUD");
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        SQLCHAR value[64];
        EXPECT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, value, sizeof value, nullptr), SQL_ERROR);
    }
    static std::string cwd() {
        char buffer[1024];
        return getcwd(buffer, sizeof buffer) ? buffer : "";
    }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    std::string dsn;
    static TempDir* tmp_;
};

TempDir* DriverManagerConnect::tmp_ = nullptr;

TEST_F(DriverManagerConnect, ConnectsByDataSourceName) {
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLConnect(dbc, sql(dsn), SQL_NTS, sql("KLOVUD"), SQL_NTS, sql("master"), SQL_NTS)));
    expectConnectedAndDisconnect();
}

TEST_F(DriverManagerConnect, ConnectsByConnectionString) {
    SQLCHAR out[1024] = "";
    SQLSMALLINT length = 0;
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, sql("DSN=" + dsn + ";UID=KLOVUD;PWD=master"),
                                       SQL_NTS, out, sizeof out, &length, SQL_DRIVER_NOPROMPT)));
    std::string expected = "DSN=" + dsn + ";UID=KLOVUD;PWD=master;DBQ=" + cwd() + ";CODEPAGE=1252;";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), expected);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(expected.size()));
    expectConnectedAndDisconnect();
}

TEST_F(DriverManagerConnect, ConnectsByBrowseConnect) {
    SQLCHAR out[1024] = "";
    SQLSMALLINT length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBrowseConnect(dbc, sql("DSN=" + dsn + ";UID=KLOVUD;PWD=master"),
                                               SQL_NTS, out, sizeof out, &length)));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)).rfind("DSN=" + dsn + ";UID=KLOVUD;", 0), 0u)
        << out;
    expectConnectedAndDisconnect();
}

TEST_F(DriverManagerConnect, WrongLoginsGiveTheStorageLayersMessages) {
    const struct {
        const char* user;
        const char* password;
        const char* message;
    } cases[] = {
        {"KLOVUD", "wrong", "[Pelorinth][ODBC Driver][Btrieve Database]Invalid password."},
        {"NOBODY", "x", "[Pelorinth][ODBC Driver][Btrieve Database]Invalid account name."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(
            SQLConnect(dbc, sql(dsn), SQL_NTS, sql(c.user), SQL_NTS, sql(c.password), SQL_NTS),
            SQL_ERROR);
        std::vector<DiagRecord> records = diagnostics(SQL_HANDLE_DBC, dbc);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].state, "08001");
        EXPECT_NE(records[0].message.find(c.message), std::string::npos) << records[0].message;
    }
    // The connection is as good as new: the right login connects.
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLConnect(dbc, sql(dsn), SQL_NTS, sql("KLOVUD"), SQL_NTS, sql("master"), SQL_NTS)));
    expectConnectedAndDisconnect();
}

// A data directory whose data file another format of the record manager wrote is refused at
// connect with the record manager's status and its text, and stays as it was.
TEST_F(DriverManagerConnect, ADataDirectoryOfAnotherFormatIsRefused) {
    const std::string old = tmp_->file("old");
    ASSERT_EQ(e2e::createDataDirectory(old, tmp_->file("users.txt")), 0);
    ASSERT_TRUE(setDataFormat(old, 1));
    std::ofstream(tmp_->file("odbc.ini"), std::ios::app) << e2e::dataSource(dsn + "Old", old, "\n");
    EXPECT_EQ(
        SQLConnect(dbc, sql(dsn + "Old"), SQL_NTS, sql("KLOVUD"), SQL_NTS, sql("master"), SQL_NTS),
        SQL_ERROR);
    std::vector<DiagRecord> records = diagnostics(SQL_HANDLE_DBC, dbc);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].message.find(
                  "[Pelorinth][ODBC Driver][Btrieve Database]Btrieve Err 30: Not a btrieve file."),
              std::string::npos)
        << records[0].message;
    ASSERT_TRUE(setDataFormat(old, 2));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, sql(dsn + "Old"), SQL_NTS, sql("KLOVUD"), SQL_NTS,
                                         sql("master"), SQL_NTS)));
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}

// A code page the storage layer does not know, or a text that is no number, is refused at
// connect; a known one connects.
TEST_F(DriverManagerConnect, UnknownCodePagesAreRefused) {
    const std::string login = "DSN=" + dsn + ";UID=KLOVUD;PWD=master;CODEPAGE=";
    for (const char* page : {"77777", "abc", "0", "-1", "12x", "99999999999"}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(SQLDriverConnect(dbc, nullptr, sql(login + page), SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT),
                  SQL_ERROR);
        std::vector<DiagRecord> records = diagnostics(SQL_HANDLE_DBC, dbc);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].state, "HY000");
        EXPECT_NE(records[0].message.find("Invalid CodePage."), std::string::npos)
            << records[0].message;
    }
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, sql(login + " 850 "), SQL_NTS, nullptr,
                                               0, nullptr, SQL_DRIVER_NOPROMPT)));
    expectConnectedAndDisconnect();
}

}  // namespace

// A connected application's statements reach the engine's prepare: the vendor statements and
// the credits query are answered there; an empty text is a syntax error; SQLNativeSql gives
// nothing for an empty text.
TEST_F(DriverManagerConnect, StatementsArePreparedByTheEngine) {
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLConnect(dbc, sql(dsn), SQL_NTS, sql("KLOVUD"), SQL_NTS, sql("master"), SQL_NTS)));
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);

    EXPECT_EQ(SQLPrepare(stmt, sql("SET NoIndexes ON"), SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT columns = -1;
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 0);
    // A SET took effect when prepared: executing it, prepared or directly, succeeds with no
    // result set.
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(stmt, sql("SET NoIndexes OFF"), SQL_NTS), SQL_SUCCESS);
    columns = -1;
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 0);

    EXPECT_EQ(SQLPrepare(stmt, sql("SELECT STARS FROM TOVEK"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 3);

    EXPECT_EQ(SQLPrepare(stmt, sql(""), SQL_NTS), SQL_ERROR);
    std::vector<DiagRecord> d = diagnostics(SQL_HANDLE_STMT, stmt);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0].state, "42000");  // 37000 of ODBC 2, as the Driver Manager maps it

    SQLCHAR out[64] = "x";
    SQLINTEGER length = -7;
    EXPECT_EQ(SQLNativeSql(dbc, sql(""), SQL_NTS, out, sizeof out, &length), SQL_SUCCESS);
    EXPECT_EQ(length, -7);

    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}

// Every statement form of the grammar gets through SQLPrepare's parse and post-parse checks:
// none of them is answered with a syntax error (the engine's later stages, built by later
// work, refuse them with their own messages for now).
TEST_F(DriverManagerConnect, EveryStatementFormParses) {
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLConnect(dbc, sql(dsn), SQL_NTS, sql("KLOVUD"), SQL_NTS, sql("master"), SQL_NTS)));
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    const char* const forms[] = {
        "SELECT Company, Client_Id FROM Company WHERE Client_Id LIKE 'A%' ORDER BY 1",
        "SELECT A FROM T UNION ALL SELECT B FROM U",
        "SELECT COUNT(*), MAX(A) FROM T GROUP BY B HAVING COUNT(*) > 1",
        "SELECT T.A, U.B FROM {oj T LEFT OUTER JOIN U ON T.A = U.A}",
        "SELECT A FROM T WHERE B IN (SELECT C FROM U) AND EXISTS (SELECT * FROM V)",
        "SELECT {fn UCASE(A)}, {d '2000-01-01'} FROM T",
        "INSERT INTO T (A, B) VALUES (1, 'x')",
        "INSERT INTO T (A, B) SELECT C, D FROM U",
        "UPDATE T SET A = NULL, B = B + 1 WHERE C = 2",
        "DELETE FROM T WHERE A = 1",
        "CREATE TABLE T (A INTEGER NOT NULL, B CHAR(10), PRIMARY KEY (A))",
        "ALTER TABLE T ADD C INT",
        "CREATE UNIQUE INDEX IX ON T (A DESC, B)",
        "DROP INDEX T.IX",
        "DROP TABLE T CASCADE",
        "CREATE VIEW V (X) AS SELECT A FROM T",
        "DROP VIEW V",
        "GRANT SELECT, UPDATE (A) ON T TO U1, U2",
        "REVOKE INSERT ON T FROM PUBLIC RESTRICT",
        "{call p(1, ?)}",
    };
    for (const char* text : forms) {
        SQLPrepare(stmt, sql(text), SQL_NTS);
        for (const DiagRecord& d : diagnostics(SQL_HANDLE_STMT, stmt))
            EXPECT_EQ(d.message.find("Syntax Error"), std::string::npos)
                << text << ": " << d.message;
    }
    SQLPrepare(stmt, sql("SELECT FROM WHERE"), SQL_NTS);
    std::vector<DiagRecord> d = diagnostics(SQL_HANDLE_STMT, stmt);
    ASSERT_FALSE(d.empty());
    EXPECT_NE(d[0].message.find("Syntax Error"), std::string::npos) << d[0].message;
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}
