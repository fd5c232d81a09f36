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

#include "tests/e2e/e2e_env.h"

namespace {

using e2e::Row;
using e2e::sql;

// Checks that the index rows, the row identifier and the refusals reported for one table agree
// with each other. The first test takes the columns of the first unique index from SQLStatistics
// and expects SQLSpecialColumns to name the same ones in the same order. The second expects four
// calls to fail with HYC00 and the statement to stay usable. Both work on the fixture's one
// statement, so each result is read to its end before the next call.
class CatalogKeys : public e2e::Connected {
protected:
    static void SetUpTestSuite() { prepare("plrk", "PlrKeys", "", true); }
};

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
    // The table row has no index to describe, so its NON_UNIQUE is NULL and the column has to be
    // nullable.
    EXPECT_EQ(nullable, SQL_NULLABLE);
    std::vector<Row> stats = fetchAll();
    ASSERT_GT(stats.size(), 2u);
    EXPECT_EQ(stats[0][6], "0");  // the table row comes first
    // Field 10 is CARDINALITY, which in the table row is the number of rows; Row counts from 0
    // where ODBC counts columns from 1.
    EXPECT_GT(std::stol(stats[0][10]), 0);
    std::vector<std::string> firstUnique;
    for (size_t i = 1; i < stats.size(); ++i) {
        EXPECT_EQ(stats[i][2], "COMPANY");
        // Keeps the column names (field 8) of the index that stats[1] belongs to, and only if it
        // is unique. With index rows A/x, A/y, B/z, all unique, the result is x, y.
        if (stats[i][3] == "0" && stats[i][5] == stats[1][5]) firstUnique.push_back(stats[i][8]);
    }
    ASSERT_FALSE(firstUnique.empty());

    ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, sql("Company"),
                                SQL_NTS, SQL_SCOPE_CURROW, SQL_NULLABLE),
              SQL_SUCCESS);
    std::vector<Row> best = fetchAll();
    ASSERT_EQ(best.size(), firstUnique.size());
    for (size_t i = 0; i < best.size(); ++i) {
        EXPECT_EQ(best[i][1], firstUnique[i]);
        // Field 7 is PSEUDO_COLUMN, and 0 is SQL_PC_UNKNOWN.
        EXPECT_EQ(best[i][7], "0");
    }
    ASSERT_EQ(SQLSpecialColumns(stmt, SQL_ROWVER, nullptr, 0, nullptr, 0, sql("Company"), SQL_NTS,
                                SQL_SCOPE_CURROW, SQL_NULLABLE),
              SQL_SUCCESS);
    EXPECT_TRUE(fetchAll().empty());
}

TEST_F(CatalogKeys, PrimaryAndForeignKeysAndPrivilegesAreNotCapable) {
    EXPECT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, sql("Company"), SQL_NTS), SQL_ERROR);
    // Read straight after the failing call, because the next call on the statement replaces its
    // diagnostics.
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
    EXPECT_FALSE(fetchAll().empty());
}

}  // namespace
