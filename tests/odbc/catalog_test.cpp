// SQLTables, SQLColumns and SQLGetTypeInfo over the CRM layer: the sorted table list with its
// patterns, type lists and owner and qualifier arguments, the table-type enumeration, the
// column list with positions and types, the type list, and the lengths get-data reports.
#include <sql.h>
#include <sqlext.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "executor/sorter.h"
#include "odbc/catalog_columns.h"
#include "odbc/catalog_result.h"
#include "odbc/catalog_tables.h"
#include "odbc/file_manager.h"
#include "odbc/statement.h"
#include "tests/odbc/credits_fixture.h"
#include "tests/support/work_files.h"

namespace {

// Checks catalog results by asking one statement several related questions and comparing the
// answers with each other. The helpers close the previous result, issue the call with
// null-terminated or null arguments, and fetch chosen columns as text. The unfiltered table list
// serves as the reference for patterns, owners and qualifiers, and each table's own column list as
// the reference for the list over all tables. Some tests also look into the statement, to see that
// the storage list and the sorter's spill file are released along with the result.
SQLCHAR* arg(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

class CatalogTest : public CreditsFixture {
protected:
    // A text column of the current row; "<null>" for NULL.
    std::string text(SQLUSMALLINT column) {
        char buffer[300] = "";
        SQLLEN length = 0;
        // The failure message tests texts() for emptiness first, because a call can return an
        // unexpected code without leaving a message.
        EXPECT_EQ(rcApiGetData(stmt, column, SQL_C_CHAR, buffer, sizeof buffer, &length),
                  SQL_SUCCESS)
            << column << ": " << (texts().empty() ? "" : texts()[0]);
        // NULL is known by its length alone, which keeps it apart from an empty string.
        return length == SQL_NULL_DATA ? "<null>" : std::string(buffer);
    }
    // Every row's columns, read as text, until the end of the result.
    std::vector<std::vector<std::string>> rows(std::initializer_list<SQLUSMALLINT> columns) {
        std::vector<std::vector<std::string>> out;
        // The loop ends on any code but SQL_SUCCESS, so an error in mid-result shows up as missing
        // rows in the caller's comparison.
        for (SQLRETURN rc = rcApiFetch(stmt); rc == SQL_SUCCESS; rc = rcApiFetch(stmt)) {
            std::vector<std::string> row;
            // Values are stored by their place in the list, not by column number: rows({1, 3})
            // puts column 3 in row[1].
            for (SQLUSMALLINT c : columns) row.push_back(text(c));
            out.push_back(row);
        }
        return out;
    }
    std::vector<std::string> column(std::initializer_list<SQLUSMALLINT> c) {
        std::vector<std::string> out;
        // Only the first listed column is kept, so callers pass a list of one.
        for (auto& row : rows(c)) out.push_back(row[0]);
        return out;
    }
    SQLRETURN tables(const char* qualifier, const char* owner, const char* table,
                     const char* types) {
        // Without this close the next catalog call would be refused with state 24000, as
        // OpenResultRefusesAnotherCatalogCall shows.
        rcApiFreeStmt(stmt, SQL_CLOSE);
        return rcApiTables(stmt, qualifier ? arg(qualifier) : nullptr, SQL_NTS,
                           owner ? arg(owner) : nullptr, SQL_NTS, table ? arg(table) : nullptr,
                           SQL_NTS, types ? arg(types) : nullptr, SQL_NTS);
    }
    SQLRETURN columns(const char* table, const char* columnName) {
        rcApiFreeStmt(stmt, SQL_CLOSE);
        return rcApiColumns(stmt, nullptr, SQL_NTS, nullptr, SQL_NTS, table ? arg(table) : nullptr,
                            SQL_NTS, columnName ? arg(columnName) : nullptr, SQL_NTS);
    }
    std::vector<std::string> allTables() {
        EXPECT_EQ(tables(nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
        // Column 3 is TABLE_NAME. The result is read to its end here, so the list is a plain copy
        // that outlives the next call on the statement.
        return column({3});
    }
};

bool sortedNoCase(const std::vector<std::string>& names) {
    // The comparison is strictly "less than", so equal names count as sorted. It uses the code
    // page's own order without case, which a plain std::string comparison could contradict.
    return std::is_sorted(names.begin(), names.end(),
                          [](const std::string& a, const std::string& b) {
                              return rcCpCompareNoCase(a.c_str(), b.c_str()) < 0;
                          });
}

TEST_F(CatalogTest, TablesListsEveryTableSortedByNameWithItsColumns) {
    ASSERT_EQ(tables(nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    SQLSMALLINT count = 0;
    ASSERT_EQ(rcApiNumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 5);
    auto all = rows({1, 2, 3, 4, 5});
    // More than five rows are asked for so that the order check below has something to prove.
    ASSERT_GT(all.size(), 5u);
    std::vector<std::string> names;
    for (auto& row : all) {
        // The qualifier is filled in even though the request named none.
        EXPECT_FALSE(row[0].empty());
        EXPECT_EQ(row[1], "<null>");
        EXPECT_EQ(row[3], "TABLE");
        EXPECT_EQ(row[4], "<null>");
        names.push_back(row[2]);
    }
    EXPECT_TRUE(sortedNoCase(names));
    EXPECT_NE(std::find(names.begin(), names.end(), "COMPANY"), names.end())
        << ::testing::PrintToString(names);
    // The end closed the storage list.
    EXPECT_EQ(stmt->catalog.work.tableList.pin, nullptr);
    // Fetching again after the end repeats the same answer and is no error: the result stays open
    // until it is closed.
    EXPECT_EQ(rcApiFetch(stmt), SQL_NO_DATA_FOUND);
}

TEST_F(CatalogTest, TablePatternsAndTypeLists) {
    const std::vector<std::string> all = allTables();
    struct Case {
        const char* pattern;
        const char* types;
        std::vector<std::string> expected;
    };
    // Names come back in upper case, so a test for 'C' finds the tables that the lower-case
    // pattern "c%" must match. Filtering the full list also keeps its order.
    std::vector<std::string> startingC;
    for (auto& n : all)
        if (n[0] == 'C') startingC.push_back(n);
    // The patterns show that "_" stands for one character, that "Compan" does not match as a mere
    // prefix, and that quotes around a name are dropped. The type lists show that quotes, blanks
    // and case do not matter and that several types add up. A list of just '' is a given list that
    // names no type, so it finds nothing, whereas a null list sets no limit.
    const std::vector<Case> cases = {
        {"%", nullptr, all},
        {"c%", nullptr, startingC},
        {"Compan_", nullptr, {"COMPANY"}},
        {"COMPANY", nullptr, {"COMPANY"}},
        {"\"Company\"", nullptr, {"COMPANY"}},
        {"Compan", nullptr, {}},
        {"%", "'TABLE', 'VIEW'", all},
        {"%", "TABLE", all},
        {"%", " table ", all},
        {"%", "SYSTEM TABLE", {}},
        {"%", "VIEW", {}},
        {"%", "BOGUS", {}},
        {"%", "''", {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(tables(nullptr, nullptr, c.pattern, c.types), SQL_SUCCESS) << c.pattern;
        EXPECT_EQ(column({3}), c.expected) << c.pattern << " / " << (c.types ? c.types : "none");
    }
}

TEST_F(CatalogTest, OwnerAndQualifierArguments) {
    const std::vector<std::string> all = allTables();
    // An empty owner is no owner.
    ASSERT_EQ(tables(nullptr, "", nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(column({3}), all);
    ASSERT_EQ(tables("%", nullptr, nullptr, nullptr), SQL_SUCCESS);
    // "%" alone stands for any qualifier, but "%x" is refused below: the qualifier takes no real
    // patterns.
    EXPECT_EQ(column({3}), all);
    // The current qualifier named outright, and shown in every row.
    const std::string current = rcConGetQualifier(con);
    ASSERT_EQ(tables(current.c_str(), nullptr, nullptr, nullptr), SQL_SUCCESS);
    auto named = rows({1, 3});
    // Equal sizes are required before all[i] is read in the loop.
    ASSERT_EQ(named.size(), all.size());
    for (size_t i = 0; i < named.size(); ++i) {
        EXPECT_EQ(named[i][1], all[i]);
        EXPECT_FALSE(named[i][0].empty());
    }
    // A given but empty qualifier has no tables.
    ASSERT_EQ(tables("", nullptr, "%", nullptr), SQL_SUCCESS);
    EXPECT_EQ(rcApiFetch(stmt), SQL_NO_DATA_FOUND);
    // Refusals leave the statement without a result.
    struct Refusal {
        const char* qualifier;
        const char* owner;
        const char* table;
    };
    // The second and third cases are the ODBC requests to list owners and to list qualifiers,
    // which this driver refuses. The first names a real owner and the last uses a pattern as
    // qualifier.
    for (const Refusal& r : std::vector<Refusal>{
             {nullptr, "KLOVUD", nullptr}, {"", "%", ""}, {"%", "", ""}, {"%x", nullptr, "%"}}) {
        EXPECT_EQ(tables(r.qualifier, r.owner, r.table, nullptr), SQL_ERROR);
        EXPECT_EQ(onlyState(), "S1C00");
        EXPECT_EQ(rcApiFetch(stmt), SQL_ERROR);
    }
    ASSERT_EQ(tables("%x", nullptr, "%", nullptr), SQL_ERROR);
    EXPECT_EQ(texts(), std::vector<std::string>{"% and _ not supported for Directory name."});
}

TEST_F(CatalogTest, TableTypeEnumeration) {
    // Only this combination, three empty names and the type "%", asks for the types. With the same
    // empty qualifier but "%" as table name, the call gives no rows at all.
    ASSERT_EQ(tables("", "", "", "%"), SQL_SUCCESS);
    auto all = rows({1, 2, 3, 4, 5});
    // The types have a fixed order, and SYSTEM TABLE and VIEW are listed although asking for
    // either finds no tables here.
    const std::vector<std::vector<std::string>> expected = {
        {"<null>", "<null>", "<null>", "TABLE", "<null>"},
        {"<null>", "<null>", "<null>", "SYSTEM TABLE", "<null>"},
        {"<null>", "<null>", "<null>", "VIEW", "<null>"}};
    EXPECT_EQ(all, expected);
}

TEST_F(CatalogTest, ColumnsInPositionOrderWithTypes) {
    ASSERT_EQ(columns("Company", nullptr), SQL_SUCCESS);
    SQLSMALLINT count = 0;
    ASSERT_EQ(rcApiNumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 12);
    // The columns are TABLE_NAME, COLUMN_NAME, DATA_TYPE, TYPE_NAME, NULLABLE and REMARKS, so
    // row[3] is the type's name, row[4] the nullable flag and row[5] the remarks.
    auto all = rows({3, 4, 5, 6, 11, 12});
    // names[0] and names[1] are used below, so there must be enough columns.
    ASSERT_GT(all.size(), 3u);
    std::vector<std::string> names;
    for (auto& row : all) {
        EXPECT_EQ(row[0], "COMPANY");
        EXPECT_FALSE(row[3].empty()) << row[1];
        EXPECT_TRUE(row[4] == "0" || row[4] == "1");
        EXPECT_EQ(row[5], "<null>");
        names.push_back(row[1]);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "Company_Name"), names.end());
    // A column pattern keeps the table's order: positions count every column.
    const std::string second = names[1];
    const std::string first = names[0];
    // The name is used as a pattern, in which an underscore matches any character and therefore
    // also itself. The name still finds its own column, and must find no other.
    ASSERT_EQ(columns("Company", second.c_str()), SQL_SUCCESS);
    EXPECT_EQ(column({4}), std::vector<std::string>{second});
    ASSERT_EQ(columns("COMPANY", "%"), SQL_SUCCESS);
    EXPECT_EQ(column({4}), names);
    // The first column always matches its own first three characters, so whatever else matches, it
    // has to come out first.
    ASSERT_EQ(columns("Compan_", (first.substr(0, 3) + "%").c_str()), SQL_SUCCESS);
    auto some = column({4});
    ASSERT_FALSE(some.empty());
    EXPECT_EQ(some[0], first);
    ASSERT_EQ(columns("NoSuchTable", nullptr), SQL_SUCCESS);
    EXPECT_EQ(rcApiFetch(stmt), SQL_NO_DATA_FOUND);
}

TEST_F(CatalogTest, ColumnsOfEveryTableSpillAndSortByTableThenPosition) {
    // Every column of every table is more than the sorter keeps in a small memory area.
    SortMemorySetting small("64");
    // The memory setting has to be in force before this call, which gathers and sorts the rows
    // itself: the spill is already visible below, before any fetch.
    ASSERT_EQ(columns("%", "%"), SQL_SUCCESS);
    ASSERT_NE(stmt->catalog.sorter, nullptr);
    EXPECT_EQ(stmt->catalog.sorter->spilled, 1u);
    // The spill file has no name: nothing of it is left behind whatever ends the process.
    ASSERT_NE(stmt->catalog.sorter->sortFile, nullptr);
    // The descriptor is copied now, because the sorter can no longer be asked for it once the
    // result is closed.
    const int spillFile = stmt->catalog.sorter->sortFile->handle;
    struct stat spilled {};
    ASSERT_EQ(fstat(spillFile, &spilled), 0);
    // A link count of 0 means that the file was unlinked while open: it lives only as long as its
    // descriptor.
    EXPECT_EQ(spilled.st_nlink, 0u);
    // The spilled result must be read completely here, since the calls below close it to reuse the
    // statement.
    auto all = rows({3, 4});
    // The same rows as each table's own list, table after table in name order.
    std::vector<std::vector<std::string>> expected;
    // The table list is fetched once, before the loop body runs, so the column calls may reuse the
    // same statement.
    for (const std::string& table : allTables()) {
        ASSERT_EQ(columns(table.c_str(), nullptr), SQL_SUCCESS);
        for (auto& row : rows({3, 4})) expected.push_back(row);
    }
    EXPECT_EQ(all, expected);
    // Two short or empty lists would also be equal, so a minimum size keeps the comparison
    // meaningful.
    EXPECT_GT(all.size(), 300u);
    // The spill file went with the result.
    struct stat now {};
    // The descriptor number may have been given to another file since, so a successful fstat
    // proves nothing by itself. The old file is gone if the call fails or if inode or device
    // differ.
    EXPECT_TRUE(fstat(spillFile, &now) != 0 || now.st_ino != spilled.st_ino ||
                now.st_dev != spilled.st_dev);
}

TEST_F(CatalogTest, NumericValuesReportTheirConvertedLength) {
    struct Case {
        SQLUSMALLINT column;
        SQLSMALLINT cType;
        SQLLEN length;
    };
    // The length follows the C type asked for, not the column: DATA_TYPE, column 5, reports 4 as a
    // long, 2 as a short and 8 as a double.
    for (const Case& c : std::vector<Case>{{5, SQL_C_LONG, 4},
                                           {5, SQL_C_SHORT, 2},
                                           {5, SQL_C_DOUBLE, 8},
                                           {7, SQL_C_SHORT, 2},
                                           {7, SQL_C_LONG, 4},
                                           {11, SQL_C_LONG, 4}}) {
        // A fixed-size value is delivered once per row.
        ASSERT_EQ(columns("Company", "Company_Name"), SQL_SUCCESS);
        ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
        // The alignment lets the same bytes take a double as well as the integers, and 16 bytes
        // are more than the largest value needs.
        alignas(8) char buffer[16] = {};
        SQLLEN length = 0;
        ASSERT_EQ(rcApiGetData(stmt, c.column, c.cType, buffer, sizeof buffer, &length),
                  SQL_SUCCESS)
            << c.column;
        EXPECT_EQ(length, c.length) << c.column << " as " << c.cType;
    }
    ASSERT_EQ(columns("Company", "Company_Name"), SQL_SUCCESS);
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    SQLINTEGER type = 0;
    SQLLEN length = 0;
    ASSERT_EQ(rcApiGetData(stmt, 5, SQL_C_LONG, &type, sizeof type, &length), SQL_SUCCESS);
    // The fixture's name column may be of either character type, so both are accepted.
    EXPECT_TRUE(type == SQL_VARCHAR || type == SQL_CHAR) << type;
}

TEST_F(CatalogTest, TypeInfoListsTheTypeTable) {
    rcApiFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(rcApiGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    SQLSMALLINT count = 0;
    ASSERT_EQ(rcApiNumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 15);
    // The columns are TYPE_NAME, DATA_TYPE, MINIMUM_SCALE and MAXIMUM_SCALE.
    auto all = rows({1, 2, 14, 15});
    // Asking for all types leaves nothing out: one row for each entry in the connection's type
    // table.
    EXPECT_EQ(all.size(), con->typeTableRows);
    bool sawInteger = false;
    for (auto& row : all) {
        EXPECT_FALSE(row[0].empty());
        // As text, "4" is SQL_INTEGER, and "12" below is SQL_VARCHAR.
        sawInteger = sawInteger || row[1] == "4";
        // A type without scales has none to show.
        if (row[1] == "12") {
            EXPECT_EQ(row[2], "<null>");
            EXPECT_EQ(row[3], "<null>");
        }
    }
    EXPECT_TRUE(sawInteger);

    rcApiFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(rcApiGetTypeInfo(stmt, SQL_INTEGER), SQL_SUCCESS);
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    SQLINTEGER type = 0;
    SQLLEN length = 0;
    ASSERT_EQ(rcApiGetData(stmt, 2, SQL_C_LONG, &type, sizeof type, &length), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_INTEGER);
    EXPECT_EQ(length, 4);
    // The end right after the first row shows that exactly one entry matches SQL_INTEGER.
    EXPECT_EQ(rcApiFetch(stmt), SQL_NO_DATA_FOUND);

    rcApiFreeStmt(stmt, SQL_CLOSE);
    // A type number the table does not hold is no error, only an empty result.
    ASSERT_EQ(rcApiGetTypeInfo(stmt, 1234), SQL_SUCCESS);
    EXPECT_EQ(rcApiFetch(stmt), SQL_NO_DATA_FOUND);
}

TEST_F(CatalogTest, OpenResultRefusesAnotherCatalogCall) {
    ASSERT_EQ(tables(nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    // The call is made directly, because the columns helper would close the open result first and
    // nothing would be refused.
    EXPECT_EQ(rcApiColumns(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(onlyState(), "24000");
    // The first result is still there.
    EXPECT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
}

TEST_F(CatalogTest, CreditsRowsBelongToEachStatement) {
    SQLHSTMT h = nullptr;
    ASSERT_EQ(rcApiAllocStmt(con, &h), SQL_SUCCESS);
    auto* other = static_cast<Statement*>(h);
    ASSERT_EQ(execDirect(kCreditsQuery), SQL_SUCCESS);
    ASSERT_EQ(rcApiExecDirect(other, sqlText(kCreditsQuery), SQL_NTS), SQL_SUCCESS);
    int mine = 0, theirs = 0;
    // The fetches alternate, and the rounds go well past the end. If both statements shared one
    // position, they would split the rows between them; if the rows started over, a count would
    // exceed kCreditsRows.
    for (int i = 0; i < 2 * kCreditsRows + 2; ++i) {
        if (rcApiFetch(stmt) == SQL_SUCCESS) ++mine;
        if (rcApiFetch(other) == SQL_SUCCESS) ++theirs;
    }
    EXPECT_EQ(mine, kCreditsRows);
    EXPECT_EQ(theirs, kCreditsRows);
    // The second statement was allocated here, so the test drops it itself.
    EXPECT_EQ(rcApiFreeStmt(other, SQL_DROP), SQL_SUCCESS);
}

}  // namespace
