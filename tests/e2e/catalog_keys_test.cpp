// SQLStatistics, SQLSpecialColumns and the key and privilege functions this storage layer is
// not capable of, through the real unixODBC Driver Manager as an ODBC 3 application calls
// them, over a data directory made by plrdata and filled by e2e_load_rows.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/diag_records.h"
#include "tests/support/temp_dir.h"

namespace {

SQLCHAR* sql(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

using Row = std::vector<std::string>;

class CatalogKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = new TempDir("plrk");
        ASSERT_FALSE(tmp_->path().empty());
        std::ofstream(tmp_->file("odbcinst.ini"))
            << "[Pelorinth]\nDriver=" << PLR_DRIVER_PATH << "\n";
        std::ofstream(tmp_->file("odbc.ini"))
            << "[PlrKeys]\nDriver=Pelorinth\nDataDirectory=" << tmp_->file("data") << "/\n";
        setenv("ODBCSYSINI", tmp_->path().c_str(), 1);
        setenv("ODBCINI", tmp_->file("odbc.ini").c_str(), 1);
        setenv("PELORINTH_INI", tmp_->file("PELWIN.INI").c_str(), 1);
        setenv("XDG_CONFIG_HOME", tmp_->file("config").c_str(), 1);
        const std::string data = tmp_->file("data");
        ASSERT_EQ(
            std::system((std::string(PLRDATA_PATH) + " create '" + data + "' >/dev/null").c_str()),
            0);
        ASSERT_EQ(std::system((std::string(LOAD_ROWS_PATH) + " '" + data + "'").c_str()), 0);
    }
    static void TearDownTestSuite() {
        delete tmp_;
        tmp_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, sql("PlrKeys"), SQL_NTS, sql("KLOVUD"), SQL_NTS,
                                             sql("master"), SQL_NTS)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    void TearDown() override {
        if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // Every row of the open result, each column read as text ("(null)" for NULL).
    std::vector<Row> rows() {
        SQLSMALLINT count = 0;
        EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
        std::vector<Row> out;
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            Row row;
            for (SQLUSMALLINT c = 1; c <= count; ++c) {
                char buffer[256] = "";
                SQLLEN length = 0;
                EXPECT_TRUE(
                    SQL_SUCCEEDED(SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &length)));
                row.push_back(length == SQL_NULL_DATA ? "(null)" : buffer);
            }
            out.push_back(row);
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        return out;
    }
    std::string state() {
        auto records = diagnostics(SQL_HANDLE_STMT, stmt);
        return records.empty() ? "" : records[0].state;
    }

    static TempDir* tmp_;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

TempDir* CatalogKeys::tmp_ = nullptr;

TEST_F(CatalogKeys, StatisticsAndSpecialColumnsOfAFilledTable) {
    ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, sql(""), SQL_NTS, sql("Company"), SQL_NTS,
                            SQL_INDEX_ALL, SQL_QUICK),
              SQL_SUCCESS);
    SQLCHAR name[64] = "";
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(
        SQLDescribeCol(stmt, 4, name, sizeof name, &nameLength, &type, &size, &digits, &nullable),
        SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "NON_UNIQUE");
    EXPECT_EQ(type, SQL_SMALLINT);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    std::vector<Row> stats = rows();
    ASSERT_GT(stats.size(), 2u);
    EXPECT_EQ(stats[0][6], "0");  // the table row comes first
    EXPECT_GT(std::stol(stats[0][10]), 0);
    std::vector<std::string> firstUnique;
    for (size_t i = 1; i < stats.size(); ++i) {
        EXPECT_EQ(stats[i][2], "COMPANY");
        if (stats[i][3] == "0" && stats[i][5] == stats[1][5]) firstUnique.push_back(stats[i][8]);
    }
    ASSERT_FALSE(firstUnique.empty());

    ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, sql("Company"),
                                SQL_NTS, SQL_SCOPE_CURROW, SQL_NULLABLE),
              SQL_SUCCESS);
    std::vector<Row> best = rows();
    ASSERT_EQ(best.size(), firstUnique.size());
    for (size_t i = 0; i < best.size(); ++i) {
        EXPECT_EQ(best[i][1], firstUnique[i]);
        EXPECT_EQ(best[i][7], "0");
    }
    ASSERT_EQ(SQLSpecialColumns(stmt, SQL_ROWVER, nullptr, 0, nullptr, 0, sql("Company"), SQL_NTS,
                                SQL_SCOPE_CURROW, SQL_NULLABLE),
              SQL_SUCCESS);
    EXPECT_TRUE(rows().empty());
}

TEST_F(CatalogKeys, PrimaryAndForeignKeysAndPrivilegesAreNotCapable) {
    EXPECT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, sql("Company"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(), "HYC00");
    EXPECT_EQ(SQLForeignKeys(stmt, nullptr, 0, nullptr, 0, sql("Company"), SQL_NTS, nullptr, 0,
                             nullptr, 0, nullptr, 0),
              SQL_ERROR);
    EXPECT_EQ(state(), "HYC00");
    EXPECT_EQ(SQLTablePrivileges(stmt, nullptr, 0, nullptr, 0, sql("%"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(), "HYC00");
    EXPECT_EQ(SQLColumnPrivileges(stmt, nullptr, 0, nullptr, 0, sql("Company"), SQL_NTS, sql("%"),
                                  SQL_NTS),
              SQL_ERROR);
    EXPECT_EQ(state(), "HYC00");
    // The statement goes on serving other calls.
    ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, nullptr, 0, sql("Company"), SQL_NTS, SQL_INDEX_UNIQUE,
                            SQL_QUICK),
              SQL_SUCCESS);
    EXPECT_FALSE(rows().empty());
}

}  // namespace
