// SQLStatistics, SQLSpecialColumns, SQLPrimaryKeys, SQLForeignKeys and the privilege functions
// over the CRM layer: the statistics and index rows of a real table in their order, the
// unique-only switch, the best row identifier and the requests that give no rows, and the
// functions this storage layer is not capable of, and the call lines the trace shows.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/trace.h"
#include "compiler/switches.h"
#include "odbc/catalog_columns.h"
#include "odbc/catalog_keys.h"
#include "odbc/catalog_privileges.h"
#include "odbc/catalog_result.h"
#include "odbc/statement.h"
#include "tests/odbc/credits_fixture.h"

namespace {

// Runs catalog calls on the one statement handle the fixture owns and compares whole result sets
// as text. A request helper first closes the open result, because a statement with an open result
// refuses the next catalog call, and then passes its arguments on. The rows are fetched to the end
// and turned into strings, so NULL, numbers and names compare in the same way. Most tests take
// their expected values from another call on the same table, not from fixed index names. The last
// test opens a connection of its own and reads its trace file.
SQLCHAR* arg(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }
// Keeps a null pointer null, so a case can tell an absent argument from an empty one. The two
// differ: a null qualifier finds Company, an empty one gives no rows.
SQLCHAR* optional(const char* text) { return text ? arg(text) : nullptr; }

using Rows = std::vector<std::vector<std::string>>;

class CatalogKeysTest : public CreditsFixture {
protected:
    std::string text(SQLUSMALLINT column) {
        char buffer[300] = "";
        SQLLEN length = 0;
        // A value that does not fit in 300 bytes comes back from ODBC as success with info, so
        // this expectation also catches cut text.
        EXPECT_EQ(rcApiGetData(stmt, column, SQL_C_CHAR, buffer, sizeof buffer, &length),
                  SQL_SUCCESS);
        // The length decides before the buffer is looked at: a NULL column and an empty string
        // would otherwise both read as an empty buffer.
        return length == SQL_NULL_DATA ? "<null>" : std::string(buffer);
    }
    Rows rows(SQLUSMALLINT count) {
        Rows out;
        // Any code other than SQL_SUCCESS ends the loop, an error just like the end of data, so
        // callers check the number of rows they got.
        for (SQLRETURN rc = rcApiFetch(stmt); rc == SQL_SUCCESS; rc = rcApiFetch(stmt)) {
            std::vector<std::string> row;
            // ODBC columns count from 1 but the vector from 0, so column c lands in row[c - 1]:
            // TABLE_NAME, column 3, is row[2] in the tests.
            for (SQLUSMALLINT c = 1; c <= count; ++c) row.push_back(text(c));
            out.push_back(row);
        }
        return out;
    }
    SQLRETURN statistics(const char* qualifier, const char* owner, const char* table,
                         SQLUSMALLINT unique) {
        // Closing has no effect when no result is open, so the first call of a test needs no
        // special case.
        rcApiFreeStmt(stmt, SQL_CLOSE);
        return rcApiStatistics(stmt, optional(qualifier), SQL_NTS, optional(owner), SQL_NTS,
                               optional(table), SQL_NTS, unique, SQL_QUICK);
    }
    SQLRETURN special(SQLUSMALLINT type, const char* table, SQLUSMALLINT scope,
                      SQLUSMALLINT nullable) {
        rcApiFreeStmt(stmt, SQL_CLOSE);
        return rcApiSpecialColumns(stmt, type, nullptr, SQL_NTS, nullptr, SQL_NTS, optional(table),
                                   SQL_NTS, scope, nullable);
    }
};

// Columns: 3 TABLE_NAME, 4 NON_UNIQUE, 6 INDEX_NAME, 7 TYPE, 8 SEQ_IN_INDEX, 9 COLUMN_NAME,
// 10 COLLATION, 11 CARDINALITY.
TEST_F(CatalogKeysTest, StatisticsGivesTheTableRowFirstThenIndexRowsInKeyOrder) {
    // The streamed message is evaluated only when the assertion fails, so texts()[0] is not
    // touched after a success that left no message.
    ASSERT_EQ(statistics(nullptr, "", "Company", SQL_INDEX_ALL), SQL_SUCCESS) << texts()[0];
    SQLSMALLINT count = 0;
    ASSERT_EQ(rcApiNumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 13);
    Rows all = rows(13);
    // One table row and at least one index row are needed before all[0] and the loop below mean
    // anything.
    ASSERT_GE(all.size(), 2u);
    const auto& first = all[0];
    // The table was asked for as "Company" and comes back in upper case, so the name is matched
    // without regard to case.
    EXPECT_EQ(first[2], "COMPANY");
    EXPECT_EQ(first[3], "<null>");
    // Type 0 is SQL_TABLE_STAT, the row about the table itself; the index rows below carry 3,
    // SQL_INDEX_OTHER.
    EXPECT_EQ(first[6], "0");
    EXPECT_EQ(first[10], "0");  // an empty data directory
    // The table row describes no index, so index name, sequence, column name, collation and filter
    // condition (columns 6, 8, 9, 10 and 13) are all NULL.
    for (const std::string& v : {first[5], first[7], first[8], first[9], first[12]})
        EXPECT_EQ(v, "<null>");
    // Both kinds of index must turn up, or the unique-only request further down would have nothing
    // to leave out.
    bool sawUnique = false, sawNonUnique = false;
    for (size_t i = 1; i < all.size(); ++i) {
        const auto& row = all[i];
        EXPECT_EQ(row[2], "COMPANY");
        EXPECT_TRUE(row[3] == "0" || row[3] == "1");
        (row[3] == "0" ? sawUnique : sawNonUnique) = true;
        EXPECT_EQ(row[6], "3");
        EXPECT_TRUE(row[9] == "A" || row[9] == "D");
        EXPECT_NE(row[8], "<null>");
        EXPECT_EQ(row[10], "<null>");
        // Ordered by NON_UNIQUE, TYPE, INDEX_NAME, SEQ_IN_INDEX; segments count from 1.
        const auto& prev = all[i - 1];
        // A row continues the index of the row before it when uniqueness and index name both
        // match. An index of three columns gives 1, 2, 3 and the next index starts again at 1. Row
        // 1 follows the table row, so it must start an index.
        if (i > 1 && prev[3] == row[3] && prev[5] == row[5]) {
            EXPECT_EQ(std::stoi(row[7]), std::stoi(prev[7]) + 1) << i;
        } else {
            EXPECT_EQ(row[7], "1") << i;
        }
        if (i > 1) {
            // Comparing strings is enough for the single digits "0" and "1", and puts unique
            // indexes first. Row 1 is left out because the table row holds "<null>", and '<' sorts
            // after the digits.
            EXPECT_LE(prev[3], row[3]);
        }
    }
    EXPECT_TRUE(sawUnique);
    EXPECT_TRUE(sawNonUnique);

    // The unique-only switch keeps the table row and the unique indexes' rows.
    ASSERT_EQ(statistics(nullptr, nullptr, "Company", SQL_INDEX_UNIQUE), SQL_SUCCESS);
    Rows unique = rows(13);
    size_t uniqueRows = 0;
    // The table row has "<null>" in NON_UNIQUE and is not counted here, hence the + 1 in the next
    // check.
    for (const auto& row : all) uniqueRows += row[3] == "0";
    ASSERT_EQ(unique.size(), uniqueRows + 1);
    EXPECT_EQ(unique[0][6], "0");
    for (size_t i = 1; i < unique.size(); ++i) EXPECT_EQ(unique[i][3], "0");
}

TEST_F(CatalogKeysTest, StatisticsOfNoTableOrAnEmptyQualifierHasNoRows) {
    // The last two cases show that a table name is not expanded as a pattern here: "%" and "Comp%"
    // would otherwise find Company. A qualifier of "%" alone is accepted, unlike "%x" in the next
    // test.
    const struct {
        const char* qualifier;
        const char* table;
    } cases[] = {{nullptr, nullptr},
                 {"", "Company"},
                 {nullptr, "NoSuchTable"},
                 {nullptr, "%"},
                 {"%", "Comp%"}};
    for (const auto& c : cases) {
        ASSERT_EQ(statistics(c.qualifier, nullptr, c.table, SQL_INDEX_ALL), SQL_SUCCESS)
            << (c.table ? c.table : "null");
        // SQL_NO_DATA_FOUND, not SQL_ERROR, means that a result was opened and is empty.
        EXPECT_EQ(rcApiFetch(stmt), SQL_NO_DATA_FOUND) << (c.table ? c.table : "null");
    }
}

TEST_F(CatalogKeysTest, OwnerAndPatternQualifierArguments) {
    // An empty owner is taken as none; a real one is refused.
    ASSERT_EQ(statistics(nullptr, "", "Company", SQL_INDEX_ALL), SQL_SUCCESS);
    EXPECT_EQ(statistics(nullptr, "KLOVUD", "Company", SQL_INDEX_ALL), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1C00");
    EXPECT_EQ(statistics("%x", nullptr, "Company", SQL_INDEX_ALL), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1C00");
    EXPECT_EQ(texts(), std::vector<std::string>{"% and _ not supported for Directory name."});
    // A failed call leaves no result behind.
    EXPECT_EQ(rcApiFetch(stmt), SQL_ERROR);
}

// Columns: 1 SCOPE, 2 COLUMN_NAME, 3 DATA_TYPE, 4 TYPE_NAME, 5 PRECISION, 6 LENGTH, 7 SCALE,
// 8 PSEUDO_COLUMN.
TEST_F(CatalogKeysTest, SpecialColumnsListsTheUniqueIndexColumnsInKeyOrder) {
    // The statistics rows of the first unique index are the reference.
    ASSERT_EQ(statistics(nullptr, nullptr, "Company", SQL_INDEX_UNIQUE), SQL_SUCCESS);
    Rows unique = rows(13);
    ASSERT_GE(unique.size(), 2u);
    std::vector<std::string> expected;
    // Row 0 is the table row, so the first index starts at row 1. The loop stops where INDEX_NAME
    // changes: an index of two columns adds two names, and later unique indexes add none.
    for (size_t i = 1; i < unique.size() && unique[i][5] == unique[1][5]; ++i)
        expected.push_back(unique[i][8]);

    ASSERT_EQ(special(SQL_BEST_ROWID, "Company", SQL_SCOPE_CURROW, SQL_NULLABLE), SQL_SUCCESS);
    SQLSMALLINT count = 0;
    ASSERT_EQ(rcApiNumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 8);
    Rows best = rows(8);
    // The sizes must agree before expected[i] is read below.
    ASSERT_EQ(best.size(), expected.size());
    for (size_t i = 0; i < best.size(); ++i) EXPECT_EQ(best[i][1], expected[i]);
    for (const auto& row : best) {
        EXPECT_EQ(row[0], "<null>");
        EXPECT_NE(row[2], "<null>");
        EXPECT_FALSE(row[3].empty());
        EXPECT_NE(row[4], "<null>");
        // 0 is SQL_PC_UNKNOWN: the driver does not say whether the column is a pseudo column.
        EXPECT_EQ(row[7], "0");
    }
}

// With NoIndexes the engine sees no index of any table, and so no best row identifier.
TEST_F(CatalogKeysTest, SpecialColumnsFollowTheIndexesTheEngineSees) {
    // The pass without the switch has to come first, since the bit stays set on the statement. It
    // also proves that rows exist for the second pass to lose.
    for (bool noIndexes : {false, true}) {
        if (noIndexes) stmt->engine.switches |= kSwNoIndexes;
        ASSERT_EQ(special(SQL_BEST_ROWID, "Company", SQL_SCOPE_CURROW, SQL_NULLABLE), SQL_SUCCESS);
        EXPECT_EQ(rows(8).empty(), noIndexes);
    }
}

TEST_F(CatalogKeysTest, SpecialColumnsRequestsWithoutRows) {
    // The first two cases name a real table that has a best row identifier for the current row, so
    // only the column type or the scope takes the rows away. The other three fail to name a table.
    const struct {
        SQLUSMALLINT type;
        const char* table;
        SQLUSMALLINT scope;
    } cases[] = {{SQL_ROWVER, "Company", SQL_SCOPE_CURROW},
                 {SQL_BEST_ROWID, "Company", SQL_SCOPE_SESSION},
                 {SQL_BEST_ROWID, "NoSuchTable", SQL_SCOPE_CURROW},
                 {SQL_BEST_ROWID, "", SQL_SCOPE_CURROW},
                 {SQL_BEST_ROWID, nullptr, SQL_SCOPE_CURROW}};
    for (const auto& c : cases) {
        ASSERT_EQ(special(c.type, c.table, c.scope, SQL_NULLABLE), SQL_SUCCESS)
            << (c.table ? c.table : "null");
        // An empty answer is a plain success: no message is left to explain it.
        EXPECT_TRUE(states().empty());
        EXPECT_EQ(rcApiFetch(stmt), SQL_NO_DATA_FOUND) << (c.table ? c.table : "null");
    }
}

TEST_F(CatalogKeysTest, KeysAndPrivilegesThisStorageLayerLacksAreNotCapable) {
    // The calls are kept as functions so that the loop can close the statement before each one and
    // hold them all to the same refusal.
    const std::vector<std::function<SQLRETURN()>> calls = {
        [&] {
            return rcApiPrimaryKeys(stmt, nullptr, SQL_NTS, nullptr, SQL_NTS, arg("Company"),
                                    SQL_NTS);
        },
        [&] {
            return rcApiForeignKeys(stmt, nullptr, SQL_NTS, nullptr, SQL_NTS, arg("Company"),
                                    SQL_NTS, nullptr, SQL_NTS, nullptr, SQL_NTS, nullptr, SQL_NTS);
        },
        [&] {
            return rcApiTablePrivileges(stmt, nullptr, SQL_NTS, nullptr, SQL_NTS, arg("%"),
                                        SQL_NTS);
        },
        [&] {
            return rcApiColumnPrivileges(stmt, nullptr, SQL_NTS, nullptr, SQL_NTS, arg("Company"),
                                         SQL_NTS, arg("%"), SQL_NTS);
        }};
    for (size_t i = 0; i < calls.size(); ++i) {
        rcApiFreeStmt(stmt, SQL_CLOSE);
        EXPECT_EQ(calls[i](), SQL_ERROR) << i;
        EXPECT_EQ(onlyState(), "S1C00") << i;
        EXPECT_EQ(texts(), std::vector<std::string>{"Driver not capable."}) << i;
        // A refused call opens no result, so the fetch is an error and not an end of data.
        EXPECT_EQ(rcApiFetch(stmt), SQL_ERROR) << i;
    }
    // The statement is still usable.
    ASSERT_EQ(statistics(nullptr, nullptr, "Company", SQL_INDEX_ALL), SQL_SUCCESS);
    EXPECT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
}

// Each catalog function's call line shows every name argument as its text (NULL for none, the
// given length of a counted one) and its length, then the numeric arguments.
TEST_F(CatalogKeysTest, CallLinesShowTheArgumentsAsGiven) {
    const std::string file = tmp_.file("catalog-trace.log");
    // Tracing is switched on through the data source, which is why this test connects for itself
    // and does not use the fixture's connection.
    dataSource("KeysTraced", "DataDirectory=" + dir + "\nOdbcTrace=1\nTraceOutput=" + file + "\n");
    SQLHDBC hdbc = nullptr;
    ASSERT_EQ(rcApiAllocConnect(env, &hdbc), SQL_SUCCESS);
    auto* traced = static_cast<Connection*>(hdbc);
    ASSERT_EQ(rcApiConnect(traced, sqlText("KeysTraced"), SQL_NTS, sqlText("KLOVUD"), SQL_NTS,
                           sqlText("master"), SQL_NTS),
              SQL_SUCCESS);
    SQLHSTMT h = nullptr;
    ASSERT_EQ(rcApiAllocStmt(traced, &h), SQL_SUCCESS);
    auto* s = static_cast<Statement*>(h);
    // The length 7 cuts the nine characters of "Companyxx" to "Company", and the owner with length
    // 0 must show as an empty text and not as NULL.
    rcApiStatistics(s, nullptr, SQL_NTS, arg(""), 0, arg("Companyxx"), 7, SQL_INDEX_ALL, SQL_QUICK);
    rcApiFreeStmt(s, SQL_CLOSE);
    // A counted pattern again: 2 of the three characters of "xyz" give "xy" in the trace.
    rcApiColumns(s, nullptr, SQL_NTS, nullptr, SQL_NTS, arg("Comp%"), SQL_NTS, arg("xyz"), 2);
    rcApiFreeStmt(s, SQL_CLOSE);
    rcApiSpecialColumns(s, SQL_BEST_ROWID, nullptr, SQL_NTS, nullptr, SQL_NTS, arg("Company"),
                        SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE);
    rcApiFreeStmt(s, SQL_CLOSE);
    // This call is refused as not capable, yet its call line must still be in the trace.
    rcApiPrimaryKeys(s, arg("q"), SQL_NTS, nullptr, SQL_NTS, arg("Company"), SQL_NTS);
    // ODBC wants this order: a connection can be freed only after it is disconnected.
    rcApiFreeStmt(s, SQL_DROP);
    EXPECT_EQ(rcApiDisconnect(traced), SQL_SUCCESS);
    EXPECT_EQ(rcApiFreeConnect(traced), SQL_SUCCESS);

    std::stringstream text;
    // If the trace file is missing, nothing is inserted and the text stays empty, so every search
    // below fails and reports it.
    text << std::ifstream(file).rdbuf();
    const std::string trace = text.str();
    char handle[32];
    // The handle is printed with at least eight hex digits, padded with zeros, and has to match
    // the trace's own form for the searches to succeed.
    std::snprintf(handle, sizeof handle, "0x%08lx", rcTracePtr(s));
    const std::string h0 = handle;
    // -3 is SQL_NTS, shown as it was passed and not replaced by a measured length. The closing
    // numbers are constants too: 1, 0 are SQL_INDEX_ALL and SQL_QUICK, and 2, 1 are
    // SQL_SCOPE_SESSION and SQL_NULLABLE.
    for (const std::string& line :
         {"SQLStatistics(" + h0 + ", \"NULL\", -3, \"\", 0, \"Company\", 7, 1, 0)",
          "SQLColumns(" + h0 + ", \"NULL\", -3, \"NULL\", -3, \"Comp%\", -3, \"xy\", 2)",
          "SQLSpecialColumns(" + h0 + ", \"NULL\", -3, \"NULL\", -3, \"Company\", -3, 2, 1)",
          "SQLPrimaryKeys(" + h0 + ", \"q\", -3, \"NULL\", -3, \"Company\", -3)"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
}

}  // namespace
