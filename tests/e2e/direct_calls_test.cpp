// The built driver called directly, as a Driver Manager that checks less than unixODBC would
// call it, over a data directory made by plrdata and filled with the rows of sample_data.h:
// string lengths, option and parameter numbers out of range, a second connect and fetches
// without a result set each get their ODBC error, and SQLCancel from another thread stops a
// running query at once.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "tests/e2e/e2e_env.h"

namespace {

using e2e::sql;

// The driver's own exports, looked up by name in the loaded library.
struct DriverCalls {
    explicit DriverCalls(void* lib) : lib_(lib) {}
    template <typename F>
    F* get(const char* name) const {
        return reinterpret_cast<F*>(dlsym(lib_, name));
    }
    void* lib_;
};

#define PLR_DRIVER_CALL(name) decltype(&::name) name = calls_.get<decltype(::name)>(#name)

class DirectCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = std::make_unique<TempDir>("plrdirect");
        ASSERT_FALSE(tmp_->path().empty());
        const std::string data = tmp_->file("data");
        e2e::useFolder(*tmp_, e2e::dataSource("PlrDirect", data + "/"));
        ASSERT_EQ(e2e::createDataDirectory(data), 0);
        ASSERT_EQ(e2e::loadSampleRows(data), 0);
    }
    static void TearDownTestSuite() { tmp_.reset(); }

    void SetUp() override {
        ASSERT_NE(lib_, nullptr) << dlerror();
        ASSERT_TRUE(SQLAllocEnv && SQLFreeEnv && SQLAllocConnect && SQLCancel && SQLExecDirect &&
                    SQLColumnPrivileges && SQLBindParameter);
        ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
        ASSERT_EQ(SQLConnect(dbc, sql("PlrDirect"), SQL_NTS, sql("KLOVUD"), SQL_NTS, sql("master"),
                             SQL_NTS),
                  SQL_SUCCESS)
            << state(SQL_NULL_HSTMT);
        ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
    }
    void TearDown() override {
        if (stmt) SQLFreeStmt(stmt, SQL_DROP);
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeConnect(dbc);
        }
        if (env) SQLFreeEnv(env);
        if (lib_) dlclose(lib_);
    }

    // The SQLSTATE and text of the first record of the statement (or, for none, the
    // connection), "" without one.
    std::string state(SQLHSTMT h) {
        SQLCHAR code[6] = "";
        SQLCHAR text[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (SQLError(SQL_NULL_HENV, h ? SQL_NULL_HDBC : dbc, h, code, &native, text, sizeof text,
                     &length) != SQL_SUCCESS)
            return "";
        return reinterpret_cast<char*>(code);
    }
    std::string state() { return state(stmt); }
    // Every record of the statement, one "state text" a line; SQLError takes them away.
    std::string records() {
        std::string all;
        SQLCHAR code[6] = "";
        SQLCHAR text[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        while (SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, code, &native, text, sizeof text,
                        &length) == SQL_SUCCESS)
            all += std::string(reinterpret_cast<char*>(code)) + " " +
                   reinterpret_cast<char*>(text) + "\n";
        return all;
    }

    // Kept mapped after dlclose, as a Driver Manager keeps it: the driver's process-wide
    // state stays reachable.
    void* lib_ = dlopen(PLR_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    DriverCalls calls_{lib_};
    PLR_DRIVER_CALL(SQLAllocEnv);
    PLR_DRIVER_CALL(SQLFreeEnv);
    PLR_DRIVER_CALL(SQLAllocConnect);
    PLR_DRIVER_CALL(SQLFreeConnect);
    PLR_DRIVER_CALL(SQLConnect);
    PLR_DRIVER_CALL(SQLDriverConnect);
    PLR_DRIVER_CALL(SQLDisconnect);
    PLR_DRIVER_CALL(SQLAllocStmt);
    PLR_DRIVER_CALL(SQLFreeStmt);
    PLR_DRIVER_CALL(SQLError);
    PLR_DRIVER_CALL(SQLExecDirect);
    PLR_DRIVER_CALL(SQLPrepare);
    PLR_DRIVER_CALL(SQLExecute);
    PLR_DRIVER_CALL(SQLNativeSql);
    PLR_DRIVER_CALL(SQLFetch);
    PLR_DRIVER_CALL(SQLGetData);
    PLR_DRIVER_CALL(SQLMoreResults);
    PLR_DRIVER_CALL(SQLCancel);
    PLR_DRIVER_CALL(SQLSetStmtOption);
    PLR_DRIVER_CALL(SQLGetStmtOption);
    PLR_DRIVER_CALL(SQLBindParameter);
    PLR_DRIVER_CALL(SQLSetCursorName);
    PLR_DRIVER_CALL(SQLTables);
    PLR_DRIVER_CALL(SQLColumns);
    PLR_DRIVER_CALL(SQLStatistics);
    PLR_DRIVER_CALL(SQLPrimaryKeys);
    PLR_DRIVER_CALL(SQLSpecialColumns);
    PLR_DRIVER_CALL(SQLForeignKeys);
    PLR_DRIVER_CALL(SQLTablePrivileges);
    PLR_DRIVER_CALL(SQLColumnPrivileges);

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    static inline std::unique_ptr<TempDir> tmp_;
};

// Every entry point that takes a string argument refuses a negative length other than
// SQL_NTS (and SQL_NULL_DATA) with S1090 instead of reading it as a huge one.
TEST_F(DirectCalls, NegativeStringLengthsAreRefused) {
    SQLCHAR* text = sql("SELECT Company_Name FROM Company");
    SQLCHAR* table = sql("COMPANY");
    SQLCHAR out[64];
    SQLINTEGER outLength = 0;
    const struct {
        const char* name;
        std::function<SQLRETURN(SQLSMALLINT)> call;
    } cases[] = {
        {"SQLExecDirect", [&](SQLSMALLINT n) { return SQLExecDirect(stmt, text, n); }},
        {"SQLPrepare", [&](SQLSMALLINT n) { return SQLPrepare(stmt, text, n); }},
        {"SQLSetCursorName", [&](SQLSMALLINT n) { return SQLSetCursorName(stmt, table, n); }},
        {"SQLTables",
         [&](SQLSMALLINT n) {
             return SQLTables(stmt, nullptr, 0, nullptr, 0, table, n, nullptr, 0);
         }},
        {"SQLTables type",
         [&](SQLSMALLINT n) {
             return SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, sql(""), n);
         }},
        {"SQLColumns",
         [&](SQLSMALLINT n) {
             return SQLColumns(stmt, nullptr, 0, nullptr, 0, table, n, nullptr, 0);
         }},
        {"SQLStatistics",
         [&](SQLSMALLINT n) {
             return SQLStatistics(stmt, nullptr, 0, nullptr, 0, table, n, SQL_INDEX_ALL, SQL_QUICK);
         }},
        {"SQLPrimaryKeys",
         [&](SQLSMALLINT n) { return SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, table, n); }},
        {"SQLSpecialColumns",
         [&](SQLSMALLINT n) {
             return SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, table, n,
                                      SQL_SCOPE_SESSION, SQL_NULLABLE);
         }},
        {"SQLForeignKeys",
         [&](SQLSMALLINT n) {
             return SQLForeignKeys(stmt, nullptr, 0, nullptr, 0, table, n, nullptr, 0, nullptr, 0,
                                   nullptr, 0);
         }},
        {"SQLTablePrivileges",
         [&](SQLSMALLINT n) { return SQLTablePrivileges(stmt, nullptr, 0, nullptr, 0, table, n); }},
        {"SQLColumnPrivileges",
         [&](SQLSMALLINT n) {
             return SQLColumnPrivileges(stmt, nullptr, 0, nullptr, 0, table, n, sql("%"), SQL_NTS);
         }},
    };
    for (SQLSMALLINT length : {-2, -4, -100, -32768}) {
        for (const auto& c : cases) {
            EXPECT_EQ(c.call(length), SQL_ERROR) << c.name << " " << length;
            EXPECT_EQ(state(), "S1090") << c.name << " " << length;
        }
        EXPECT_EQ(SQLNativeSql(dbc, text, length, out, sizeof out, &outLength), SQL_ERROR);
        EXPECT_EQ(state(SQL_NULL_HSTMT), "S1090") << length;
    }
    // A 32-bit length of SQLExecDirect far below the 16-bit range is refused the same way.
    EXPECT_EQ(SQLExecDirect(stmt, text, -1000000), SQL_ERROR);
    EXPECT_EQ(state(), "S1090");
    // The statement is as good as new.
    EXPECT_EQ(SQLExecDirect(stmt, text, SQL_NTS), SQL_SUCCESS) << state();
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
}

// Option, parameter and connection calls that unixODBC would refuse itself get their ODBC
// errors from the driver too, and change nothing.
TEST_F(DirectCalls, NumbersOutOfRangeAreRefused) {
    for (SQLUSMALLINT option : {4, 99, 65535}) {
        EXPECT_EQ(SQLFreeStmt(stmt, option), SQL_ERROR) << option;
        EXPECT_EQ(state(), "S1092") << option;
    }
    EXPECT_EQ(SQLFreeStmt(stmt, 5), SQL_SUCCESS);
    SQLULEN value = 77;
    EXPECT_EQ(SQLSetStmtOption(stmt, 9999, 1), SQL_ERROR);
    EXPECT_EQ(state(), "S1092");
    EXPECT_EQ(SQLGetStmtOption(stmt, 9999, &value), SQL_ERROR);
    EXPECT_EQ(state(), "S1092");
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(SQLSetStmtOption(stmt, SQL_MAX_LENGTH, 10), SQL_SUCCESS);

    SQLINTEGER number = 1;
    for (SQLUSMALLINT ipar : {0, 65535}) {
        EXPECT_EQ(SQLBindParameter(stmt, ipar, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                                   &number, 0, nullptr),
                  SQL_ERROR)
            << ipar;
        EXPECT_EQ(state(), "S1093") << ipar;
    }
    EXPECT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &number, 0,
                               nullptr),
              SQL_SUCCESS);

    // A second connect on the connected handle leaves the connection as it was.
    SQLCHAR out[256];
    SQLSMALLINT outLength = 0;
    EXPECT_EQ(SQLDriverConnect(dbc, nullptr, sql("DSN=PlrDirect;UID=KLOVUD;PWD=master"), SQL_NTS,
                               out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    EXPECT_EQ(state(SQL_NULL_HSTMT), "08002");
    EXPECT_EQ(
        SQLConnect(dbc, sql("PlrDirect"), SQL_NTS, sql("KLOVUD"), SQL_NTS, sql("wrong"), SQL_NTS),
        SQL_ERROR);
    EXPECT_EQ(state(SQL_NULL_HSTMT), "08002");
    EXPECT_EQ(SQLExecDirect(stmt, sql("SELECT Company_Name FROM Company"), SQL_NTS), SQL_SUCCESS)
        << state();
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
}

// A statement freed with SQL_DROP is no handle any more, right after calls that read its values
// and while another statement of the connection reads on: every statement function answers it
// with SQL_INVALID_HANDLE.
TEST_F(DirectCalls, AFreedStatementIsAnInvalidHandle) {
    SQLHSTMT other = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocStmt(dbc, &other), SQL_SUCCESS);
    SQLCHAR* text = sql("SELECT Company_Name, Client_Id FROM Company");
    char buffer[64] = "";
    SQLLEN length = 0;
    for (SQLHSTMT h : {stmt, other}) {
        ASSERT_EQ(SQLExecDirect(h, text, SQL_NTS), SQL_SUCCESS) << state(h);
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << state(h);
        ASSERT_EQ(SQLGetData(h, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    }
    const SQLHSTMT freed = stmt;
    ASSERT_EQ(SQLFreeStmt(freed, SQL_DROP), SQL_SUCCESS);
    stmt = other;
    const std::pair<const char*, std::function<SQLRETURN()>> calls[] = {
        {"SQLGetData",
         [&] { return SQLGetData(freed, 2, SQL_C_CHAR, buffer, sizeof buffer, &length); }},
        {"SQLFetch", [&] { return SQLFetch(freed); }},
        {"SQLExecDirect", [&] { return SQLExecDirect(freed, text, SQL_NTS); }},
        {"SQLSetStmtOption", [&] { return SQLSetStmtOption(freed, SQL_MAX_ROWS, 1); }},
        {"SQLCancel", [&] { return SQLCancel(freed); }},
        {"SQLError",
         [&] {
             SQLCHAR code[6] = "";
             return SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, freed, code, nullptr, nullptr, 0,
                             nullptr);
         }},
        {"SQLFreeStmt", [&] { return SQLFreeStmt(freed, SQL_DROP); }},
    };
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(), SQL_INVALID_HANDLE) << name;
        // The live statement reads on in between.
        EXPECT_EQ(SQLFetch(other), SQL_SUCCESS) << name << " " << state(other);
        EXPECT_EQ(SQLGetData(other, 2, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS)
            << name;
    }
}

// A statement that has no result set, fresh or after SQLMoreResults closed it, answers a fetch
// with 24000.
TEST_F(DirectCalls, FetchWithoutAResultSetIsAnInvalidCursorState) {
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(state(), "24000");
    for (bool prepared : {false, true}) {
        SQLCHAR* text = sql("SELECT Company_Name FROM Company");
        if (prepared) {
            ASSERT_EQ(SQLPrepare(stmt, text, SQL_NTS), SQL_SUCCESS);
            ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
        } else {
            ASSERT_EQ(SQLExecDirect(stmt, text, SQL_NTS), SQL_SUCCESS);
        }
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA_FOUND);
        EXPECT_EQ(SQLFetch(stmt), SQL_ERROR) << prepared;
        EXPECT_EQ(state(), "24000") << prepared;
    }
}

// A value cut at SQL_MAX_LENGTH is complete: SQL_SUCCESS and no diagnostic record (the
// Driver Manager reads no records after SQL_SUCCESS, so only a direct caller sees one). A
// buffer too small for the cut value still truncates, with the column's warning.
TEST_F(DirectCalls, TheMaximumLengthCutsWithoutAWarning) {
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_MAX_LENGTH, 7), SQL_SUCCESS);
    const struct {
        SQLLEN size;
        SQLRETURN rc;
        const char* value;
        const char* records;
    } cases[] = {
        {100, SQL_SUCCESS, "Company", ""},
        {8, SQL_SUCCESS, "Company", ""},
        {5, SQL_SUCCESS_WITH_INFO, "Comp",
         "01004 [Pelorinth][ODBC Driver]Data truncated column 1.\n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SQLExecDirect(stmt,
                                sql("SELECT Company_Name FROM Company WHERE Company_Name = "
                                    "'Company 001'"),
                                SQL_NTS),
                  SQL_SUCCESS)
            << state();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        char buffer[100] = "";
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, c.size, &length), c.rc) << c.size;
        EXPECT_EQ(records(), c.records) << c.size;
        EXPECT_STREQ(buffer, c.value);
        EXPECT_EQ(length, 7);
        EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    }
}

// SQLCancel from another thread while a long query runs on the statement: it returns at once,
// without waiting for the query, and the query ends with the cancel diagnostic, whether it
// was filling a table to sort or reading rows it does not return. The statement then runs
// the next query as usual.
TEST_F(DirectCalls, CancelFromAnotherThreadStopsARunningQuery) {
    using Clock = std::chrono::steady_clock;
    // Each takes seconds when nothing stops it: 150000 rows to sort, or 12 million joined rows
    // that the filter refuses.
    const char* const queries[] = {
        "SELECT a.Company_Name, b.Company_Name FROM Company a, Company b, Company c "
        "WHERE c.Company_Name < 'Company 004' ORDER BY 2, 1",
        "SELECT a.Company_Name FROM Company a, Company b, Company c WHERE "
        "{fn LENGTH(a.Company_Name)} + {fn LENGTH(b.Company_Name)} = {fn LENGTH(c.Phone_1)}",
    };
    for (const char* query : queries) {
        SQLRETURN queryResult = SQL_SUCCESS;
        std::thread runner([&] {
            queryResult = SQLExecDirect(stmt, sql(query), SQL_NTS);
            if (queryResult == SQL_SUCCESS) queryResult = SQLFetch(stmt);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const Clock::time_point cancelStart = Clock::now();
        const SQLRETURN cancelResult = SQLCancel(stmt);
        const Clock::time_point cancelEnd = Clock::now();
        runner.join();
        EXPECT_EQ(cancelResult, SQL_SUCCESS) << query;
        // The cancel did not wait for the query.
        EXPECT_LT(cancelEnd - cancelStart, std::chrono::milliseconds(100)) << query;
        EXPECT_EQ(queryResult, SQL_ERROR) << query;
        EXPECT_EQ(state(), "S1008") << query;
        EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(stmt, sql("SELECT Company_Name FROM Company"), SQL_NTS),
                  SQL_SUCCESS)
            << state();
        EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    }
}

}  // namespace
