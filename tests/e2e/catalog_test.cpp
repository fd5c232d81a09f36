// The catalog functions from end to end through the real unixODBC Driver Manager, as an
// ODBC 3 application calls them, over a data directory made by plrdata: SQLTables with
// patterns, type lists, an empty owner and the table-type enumeration, SQLColumns with % and _
// patterns and the column types, and SQLGetTypeInfo.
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
constexpr const char* kNull = "(null)";

class Catalog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = new TempDir("plrcat");
        ASSERT_FALSE(tmp_->path().empty());
        std::ofstream(tmp_->file("odbcinst.ini"))
            << "[Pelorinth]\nDriver=" << PLR_DRIVER_PATH << "\n";
        std::ofstream(tmp_->file("odbc.ini"))
            << "[PlrCatalog]\nDriver=Pelorinth\nDataDirectory=" << tmp_->file("data") << "/\n";
        setenv("ODBCSYSINI", tmp_->path().c_str(), 1);
        setenv("ODBCINI", tmp_->file("odbc.ini").c_str(), 1);
        setenv("PELORINTH_INI", tmp_->file("PELWIN.INI").c_str(), 1);
        setenv("XDG_CONFIG_HOME", tmp_->file("config").c_str(), 1);
        ASSERT_EQ(std::system((std::string(PLRDATA_PATH) + " create '" + tmp_->file("data") +
                               "' >/dev/null")
                                  .c_str()),
                  0);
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
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, sql("PlrCatalog"), SQL_NTS, sql("KLOVUD"),
                                             SQL_NTS, sql("master"), SQL_NTS)));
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
    std::string messages() {
        std::string all;
        for (const DiagRecord& d : diagnostics(SQL_HANDLE_STMT, stmt))
            all += "[" + d.state + "] " + d.message + "\n";
        return all;
    }
    std::string state() {
        std::vector<DiagRecord> d = diagnostics(SQL_HANDLE_STMT, stmt);
        return d.empty() ? "" : d[0].state;
    }
    std::vector<Row> fetchAll() {
        SQLSMALLINT columns = 0;
        EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
        std::vector<Row> rows;
        SQLRETURN rc;
        while ((rc = SQLFetch(stmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            Row row;
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                char buffer[512] = "";
                SQLLEN length = 0;
                EXPECT_TRUE(
                    SQL_SUCCEEDED(SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &length)))
                    << messages();
                row.push_back(length == SQL_NULL_DATA ? kNull : buffer);
            }
            rows.push_back(row);
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << messages();
        EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        return rows;
    }
    std::vector<std::string> columnOf(const std::vector<Row>& rows, size_t c) {
        std::vector<std::string> out;
        for (const Row& r : rows) out.push_back(r.at(c));
        return out;
    }
    std::vector<Row> tables(const char* q, const char* o, const char* t, const char* types) {
        SQLRETURN rc =
            SQLTables(stmt, q ? sql(q) : nullptr, SQL_NTS, o ? sql(o) : nullptr, SQL_NTS,
                      t ? sql(t) : nullptr, SQL_NTS, types ? sql(types) : nullptr, SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << messages();
        return SQL_SUCCEEDED(rc) ? fetchAll() : std::vector<Row>{};
    }
    std::vector<Row> columns(const char* t, const char* c) {
        SQLRETURN rc = SQLColumns(stmt, nullptr, 0, nullptr, 0, t ? sql(t) : nullptr, SQL_NTS,
                                  c ? sql(c) : nullptr, SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << messages();
        return SQL_SUCCEEDED(rc) ? fetchAll() : std::vector<Row>{};
    }

    static TempDir* tmp_;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};
TempDir* Catalog::tmp_ = nullptr;

TEST_F(Catalog, TablesWithPatternsTypesAndAnEmptyOwner) {
    const std::vector<Row> all = tables(nullptr, nullptr, "%", nullptr);
    ASSERT_GT(all.size(), 10u);
    EXPECT_EQ(all[0].size(), 5u);
    for (const Row& r : all) {
        EXPECT_EQ(r[1], kNull);
        EXPECT_EQ(r[3], "TABLE");
    }
    const std::vector<std::string> names = columnOf(all, 2);
    EXPECT_EQ(columnOf(tables(nullptr, "", "%", nullptr), 2), names);
    EXPECT_EQ(columnOf(tables(nullptr, nullptr, "%", "'TABLE','VIEW'"), 2), names);
    EXPECT_EQ(columnOf(tables(nullptr, nullptr, "COMPAN_", nullptr), 2),
              std::vector<std::string>{"COMPANY"});
    EXPECT_EQ(columnOf(tables(nullptr, nullptr, "OPP%", nullptr), 2),
              (std::vector<std::string>{"OPPACTIVITY", "OPPCOMP", "OPPCONTACT", "OPPORTUNITY",
                                        "OPPROLE", "OPPSTEP", "OPPSUCCESSFACTOR"}));
    EXPECT_TRUE(tables(nullptr, nullptr, "%", "SYSTEM TABLE").empty());
    const std::vector<Row> types = tables("", "", "", "%");
    EXPECT_EQ(columnOf(types, 3), (std::vector<std::string>{"TABLE", "SYSTEM TABLE", "VIEW"}));
    // An owner the storage layer cannot have.
    EXPECT_EQ(SQLTables(stmt, nullptr, 0, sql("SOMEONE"), SQL_NTS, nullptr, 0, nullptr, 0),
              SQL_ERROR);
    EXPECT_EQ(state(), "HYC00") << messages();
}

TEST_F(Catalog, ColumnsWithPatternsAndTypes) {
    const std::vector<Row> all = columns("COMPANY", "%");
    ASSERT_GT(all.size(), 3u);
    SQLSMALLINT count = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(
        SQLColumns(stmt, nullptr, 0, nullptr, 0, sql("COMPANY"), SQL_NTS, nullptr, 0)));
    EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 12);
    SQLFreeStmt(stmt, SQL_CLOSE);
    bool sawName = false;
    for (const Row& r : all) {
        EXPECT_EQ(r[2], "COMPANY");
        EXPECT_FALSE(r[5].empty());
        if (r[3] == "COMPANY_NAME") {
            sawName = true;
            EXPECT_TRUE(r[4] == "12" || r[4] == "1") << r[4];
        }
    }
    EXPECT_TRUE(sawName);
    // % and _ in both patterns.
    EXPECT_EQ(columnOf(columns("C_MPANY", "COMPANY_NAM_"), 3),
              std::vector<std::string>{"COMPANY_NAME"});
    const std::vector<Row> some = columns("COMPAN%", "COMPANY%");
    for (const Row& r : some) EXPECT_EQ(r[3].rfind("COMPANY", 0), 0u) << r[3];
    EXPECT_TRUE(columns("NOSUCHTABLE", "%").empty());

    // DATA_TYPE read as a 4-byte integer reports 4 bytes.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLColumns(stmt, nullptr, 0, nullptr, 0, sql("COMPANY"), SQL_NTS,
                                         sql("COMPANY_NAME"), SQL_NTS)));
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLINTEGER type = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(stmt, 5, SQL_C_SLONG, &type, sizeof type, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 4);
    SQLFreeStmt(stmt, SQL_CLOSE);
}

TEST_F(Catalog, TypeInfo) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetTypeInfo(stmt, SQL_ALL_TYPES))) << messages();
    const std::vector<Row> all = fetchAll();
    ASSERT_GT(all.size(), 5u);
    EXPECT_EQ(all[0].size(), 15u);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetTypeInfo(stmt, SQL_INTEGER))) << messages();
    const std::vector<Row> one = fetchAll();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0][1], "4");
}

}  // namespace
