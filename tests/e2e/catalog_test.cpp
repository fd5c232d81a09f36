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
#include <utility>
#include <vector>

#include "tests/e2e/e2e_env.h"

namespace {

using e2e::kNull;
using e2e::Row;
using e2e::sql;

class Catalog : public e2e::Connected {
protected:
    static void SetUpTestSuite() { prepare("plrcat", "PlrCatalog", "", false); }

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
};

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
        if (r[3] == "Company_Name") {
            sawName = true;
            EXPECT_TRUE(r[4] == "12" || r[4] == "1") << r[4];
        }
    }
    EXPECT_TRUE(sawName);
    // % and _ in both patterns.
    EXPECT_EQ(columnOf(columns("C_MPANY", "COMPANY_NAM_"), 3),
              std::vector<std::string>{"Company_Name"});
    const std::vector<Row> some = columns("COMPAN%", "COMPANY%");
    for (const Row& r : some) EXPECT_EQ(r[3].rfind("Company", 0), 0u) << r[3];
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

// A table that a statement keeps open (option 1153) stays the statement's when a catalog
// function of the same statement reads its columns: the catalog function leaves that cursor
// to the statement instead of closing it, so the next query and the statement's drop find it
// whole.
TEST_F(Catalog, AKeptOpenTableOutlivesACatalogCallOfItsStatement) {
    SQLHSTMT own = nullptr;
    ASSERT_EQ(SQLAllocStmt(dbc, &own), SQL_SUCCESS);
    std::swap(stmt, own);
    ASSERT_EQ(SQLSetStmtOption(stmt, 1153, 1), SQL_SUCCESS) << messages();
    std::vector<Row> firstColumns;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(
            SQL_SUCCEEDED(SQLExecDirect(stmt, sql("SELECT Company_Name FROM Company"), SQL_NTS)))
            << messages();
        fetchAll();
        const std::vector<Row> described = columns("COMPANY", "%");
        if (round == 0) firstColumns = described;
        EXPECT_FALSE(described.empty());
        EXPECT_EQ(described, firstColumns) << "round " << round;
    }
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    stmt = own;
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
