// SQLDescribeCol and SQLColAttributes: every column of the CRM layer's tables described alike
// by both functions and by the connection's type table, the catalog column tables with their
// own precision, display size and type-name rules, full lengths of cut names, and the checks
// of state, kind and column number.
#include "odbc/describe.h"

#include <cctype>
#include <functional>
#include <map>
#include <set>

#include "odbc/catalog_columns.h"
#include "odbc/catalog_keys.h"
#include "odbc/catalog_result.h"
#include "odbc/catalog_tables.h"
#include "odbc/connection.h"
#include "odbc/type_helpers.h"
#include "tests/odbc/credits_fixture.h"
#include "values/type_table.h"

namespace {

// The helpers use EXPECT rather than ASSERT because gtest allows fatal assertions only in
// functions that return void. A failed call is therefore recorded and the helper still returns a
// value, which the calling test then compares as well.
class DescribeTest : public CreditsFixture {
protected:
    // Reads a numeric attribute, passing no text buffer. The output starts at -12345, so a call
    // that reports success without writing a value gives the caller a number that none of its
    // comparisons accept.
    SQLLEN number(SQLUSMALLINT icol, SQLUSMALLINT attribute) {
        SQLLEN value = -12345;
        EXPECT_EQ(rcApiColAttributes(stmt, icol, attribute, nullptr, 0, nullptr, &value),
                  SQL_SUCCESS)
            << "column " << icol << " attribute " << attribute;
        return value;
    }
    // Reads a text attribute, passing no numeric output. If the call succeeds but writes nothing,
    // the buffer still says "unwritten" and the length is still -1, so the length check fails. An
    // expected empty string therefore proves that an empty string was really written.
    std::string text(SQLUSMALLINT icol, SQLUSMALLINT attribute) {
        char buffer[300] = "unwritten";
        SQLSMALLINT length = -1;
        EXPECT_EQ(
            rcApiColAttributes(stmt, icol, attribute, buffer, sizeof buffer, &length, nullptr),
            SQL_SUCCESS)
            << "column " << icol << " attribute " << attribute;
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(buffer)));
        return buffer;
    }
    // Scale and nullable start at -1, which the tests never accept, so an output that the call
    // leaves alone is noticed. A column whose scale has no meaning must still report 0.
    struct Described {
        std::string name;
        SQLSMALLINT type = 0;
        SQLULEN precision = 0;
        SQLSMALLINT scale = -1;
        SQLSMALLINT nullable = -1;
    };
    // Asks for all the outputs of SQLDescribeCol in one call. The result must be plain
    // SQL_SUCCESS, so a name too long for the 200-byte buffer would fail here instead of coming
    // back shortened.
    Described describe(SQLUSMALLINT icol) {
        Described d;
        char name[200] = {};
        SQLSMALLINT length = -1;
        EXPECT_EQ(rcApiDescribeCol(stmt, icol, reinterpret_cast<SQLCHAR*>(name), sizeof name,
                                   &length, &d.type, &d.precision, &d.scale, &d.nullable),
                  SQL_SUCCESS);
        // The reported length counts the characters without the terminator.
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(name)));
        d.name = name;
        return d;
    }
    // A catalog result of the given kind with the credits statement's slots: the descriptions
    // come from the kind alone.
    void catalogResult(uint16_t resultKind) {
        // Executing a real query first gives the statement a result that may be described; the
        // kind is switched only after the slots are redefined.
        ASSERT_EQ(execDirect(kCreditsQuery), SQL_SUCCESS);
        uint32_t count = 0;
        ASSERT_NE(rcCatColumnDescs(resultKind, &count), nullptr);
        // The same VARCHAR(10) is given to all the slots on purpose. TABLE_QUALIFIER is later
        // expected with precision 128 and DATA_TYPE as SMALLINT, so a description taken from the
        // slots instead of the kind's table would show at once.
        std::vector<CatalogColumnSpec> specs(count, CatalogColumnSpec{SQL_VARCHAR, 10});
        ASSERT_EQ(rcCatDefineColumns(stmt, count, count, specs.data()), 0);
        stmt->resultKind = resultKind;
    }
};

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Between them these tables must supply the five column types that the test below looks for at its
// end; taking one out of the list can make that last check fail.
const char* const kTables[] = {"Company",  "People",       "Address",     "Notes",
                               "Activity", "Appointments", "Opportunity", "OppActivity",
                               "OppStep",  "Team",         "Strategy",    "Hotlist"};

TEST_F(DescribeTest, EveryTableColumnIsDescribedAlikeByBothFunctionsAndTheTypeTable) {
    // Collects the types over all the tables, so it has to live outside the loop.
    std::set<SQLSMALLINT> types;
    for (const char* table : kTables) {
        // The statement is prepared but not executed: descriptions must be available from the
        // prepared statement alone. The same statement is prepared anew for the next table.
        ASSERT_EQ(prepare(std::string("SELECT * FROM ") + table), SQL_SUCCESS) << table;
        SQLLEN count = 0;
        ASSERT_EQ(rcApiColAttributes(stmt, 0, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &count),
                  SQL_SUCCESS);
        ASSERT_GT(count, 0) << table;
        // Column numbers start at 1. Number 0 is used above only to ask for the count, which
        // belongs to no column.
        for (SQLUSMALLINT i = 1; i <= count; ++i) {
            // The helpers fail on their own lines, so the trace is what tells which table and
            // column a failure belongs to.
            SCOPED_TRACE(std::string(table) + " column " + std::to_string(i));
            Described d = describe(i);
            types.insert(d.type);
            EXPECT_FALSE(d.name.empty());
            EXPECT_EQ(text(i, SQL_COLUMN_NAME), d.name);
            EXPECT_EQ(text(i, SQL_COLUMN_LABEL), d.name);
            // The storage layer keeps table names in upper case.
            EXPECT_EQ(upper(text(i, SQL_COLUMN_TABLE_NAME)), upper(table));
            // For a query column the owner is written as an empty string. Catalog columns differ:
            // there the buffer is left untouched, as a later test checks.
            EXPECT_EQ(text(i, SQL_COLUMN_OWNER_NAME), "");
            EXPECT_EQ(number(i, SQL_COLUMN_TYPE), d.type);
            EXPECT_EQ(number(i, SQL_COLUMN_PRECISION), static_cast<SQLLEN>(d.precision));
            EXPECT_EQ(number(i, SQL_COLUMN_SCALE), d.scale);
            EXPECT_GE(d.scale, 0);
            EXPECT_EQ(number(i, SQL_COLUMN_NULLABLE), d.nullable);
            SQLLEN length = number(i, SQL_COLUMN_LENGTH);
            // Dates and times must have length 6 and timestamps 16. For other types the expected
            // value is the reported length itself, so for them it is the check for a positive
            // length that counts.
            SQLLEN fixedLength = d.type == SQL_DATE || d.type == SQL_TIME ? 6
                                 : d.type == SQL_TIMESTAMP                ? 16
                                                                          : length;
            EXPECT_EQ(length, fixedLength);
            EXPECT_GT(length, 0);
            EXPECT_GT(number(i, SQL_COLUMN_DISPLAY_SIZE), 0);
            // The type's name is that of the connection's row for the type.
            uint32_t index = 0;
            // Has to stop the test on failure: the index would otherwise stay 0 and the name would
            // be compared with an unrelated row.
            ASSERT_EQ(rcTypeFind(con, 1, d.type, &index), 0);
            EXPECT_EQ(text(i, SQL_COLUMN_TYPE_NAME), con->typeTable[index].typeName);
            // Character columns are not signed; numbers are what their type row says.
            SQLLEN isUnsigned = number(i, SQL_COLUMN_UNSIGNED);
            if (rcTypeIsChar(d.type)) {
                EXPECT_EQ(isUnsigned, 1);
            }
            // These four are yes-or-no attributes. Which answer is right depends on the column, so
            // the test accepts 0 or 1 and rejects anything else, including the -12345 of an
            // unwritten output.
            for (SQLUSMALLINT flag : {SQL_COLUMN_MONEY, SQL_COLUMN_UPDATABLE,
                                      SQL_COLUMN_AUTO_INCREMENT, SQL_COLUMN_CASE_SENSITIVE}) {
                SQLLEN v = number(i, flag);
                EXPECT_TRUE(v == 0 || v == 1) << flag;
            }
            // The range runs from SQL_UNSEARCHABLE, 0, to SQL_SEARCHABLE, 3, with the two partly
            // searchable values between them.
            SQLLEN searchable = number(i, SQL_COLUMN_SEARCHABLE);
            EXPECT_TRUE(searchable >= SQL_UNSEARCHABLE && searchable <= SQL_SEARCHABLE);
        }
    }
    // The CRM layer's column types (its dates and times are texts), all of them met above.
    for (SQLSMALLINT type : {SQL_VARCHAR, SQL_LONGVARCHAR, SQL_INTEGER, SQL_SMALLINT, SQL_DOUBLE})
        EXPECT_TRUE(types.count(type)) << "no column of type " << type;
}

// An alias wins over the column's own name, and a plain column keeps the spelling of the query. An
// expression must have some name, but the test does not fix which.
TEST_F(DescribeTest, ExpressionsAndAliasesNameTheirColumns) {
    ASSERT_EQ(prepare("SELECT Company_Name AS Firm, Private + 1, Company_Name FROM Company"),
              SQL_SUCCESS);
    EXPECT_EQ(describe(1).name, "Firm");
    EXPECT_EQ(text(1, SQL_COLUMN_LABEL), describe(1).name);
    EXPECT_FALSE(describe(2).name.empty());
    EXPECT_EQ(describe(3).name, "Company_Name");
    // An expression has no table.
    EXPECT_EQ(text(2, SQL_COLUMN_TABLE_NAME), "");
}

// The escape literals produce real date, time and timestamp columns, which the CRM tables cannot
// supply because they store such values as text.
TEST_F(DescribeTest, DateTimeAndTimestampColumnsHaveTheirFixedLengths) {
    ASSERT_EQ(prepare("SELECT {d '2024-05-01'}, {t '10:11:12'}, {ts '2024-05-01 10:11:12'} "
                      "FROM Company"),
              SQL_SUCCESS);
    const SQLSMALLINT types[] = {SQL_DATE, SQL_TIME, SQL_TIMESTAMP};
    // These are the sizes of the ODBC C structures: a date or a time is three 2-byte fields, 6
    // bytes; a timestamp is six 2-byte fields and a 4-byte fraction, 16 bytes.
    const SQLLEN lengths[] = {6, 6, 16};
    for (SQLUSMALLINT i = 1; i <= 3; ++i) {
        Described d = describe(i);
        EXPECT_EQ(d.type, types[i - 1]);
        EXPECT_EQ(number(i, SQL_COLUMN_TYPE), types[i - 1]);
        EXPECT_EQ(number(i, SQL_COLUMN_LENGTH), lengths[i - 1]);
        EXPECT_EQ(number(i, SQL_COLUMN_PRECISION), static_cast<SQLLEN>(d.precision));
    }
}

// The credits statement goes through the same description calls as a table query. Its columns come
// back as CHAR, not VARCHAR, with the defined length as precision and a scale of 0.
TEST_F(DescribeTest, CreditsColumnsAreQueryColumns) {
    ASSERT_EQ(execDirect(kCreditsQuery), SQL_SUCCESS);
    SQLLEN count = 0;
    EXPECT_EQ(rcApiColAttributes(stmt, 0, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &count),
              SQL_SUCCESS);
    EXPECT_EQ(count, 3);
    const char* const names[] = {"Name", "Title", "Desc"};
    const SQLULEN lengths[] = {40, 40, 100};
    for (SQLUSMALLINT i = 1; i <= 3; ++i) {
        Described d = describe(i);
        EXPECT_EQ(d.name, names[i - 1]);
        EXPECT_EQ(d.type, SQL_CHAR);
        EXPECT_EQ(d.precision, lengths[i - 1]);
        EXPECT_EQ(d.scale, 0);
    }
}

TEST_F(DescribeTest, CatalogColumnsFollowTheirTable) {
    catalogResult(kResultColumns);
    struct Case {
        SQLUSMALLINT icol;
        const char* name;
        SQLSMALLINT type;
        SQLULEN precision;
        SQLLEN display;
        SQLLEN length;
        SQLSMALLINT nullable;
        SQLLEN caseSensitive;
        SQLLEN searchable;
        SQLLEN isUnsigned;
    };
    // Text columns have equal precision, display size and length. For numbers the display size is
    // the precision plus one for the sign: SMALLINT has 5 digits and shows 6 characters, as in
    // -32768, and INTEGER has 10 and 11. Their length is the binary size, 2 or 4 bytes. Text
    // counts as unsigned and case sensitive, numbers as neither.
    const Case cases[] = {
        {1, "TABLE_QUALIFIER", SQL_VARCHAR, 128, 128, 128, 1, 1, 3, 1},
        {3, "TABLE_NAME", SQL_VARCHAR, 128, 128, 128, 0, 1, 3, 1},
        {5, "DATA_TYPE", SQL_SMALLINT, 5, 6, 2, 0, 0, 2, 0},
        {7, "PRECISION", SQL_INTEGER, 10, 11, 4, 1, 0, 2, 0},
        {12, "REMARKS", SQL_VARCHAR, 254, 254, 254, 1, 1, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Described d = describe(c.icol);
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.type, c.type);
        EXPECT_EQ(d.precision, c.precision);
        EXPECT_EQ(d.scale, 0);
        EXPECT_EQ(d.nullable, c.nullable);
        EXPECT_EQ(text(c.icol, SQL_COLUMN_NAME), c.name);
        EXPECT_EQ(text(c.icol, SQL_COLUMN_LABEL), c.name);
        EXPECT_EQ(number(c.icol, SQL_COLUMN_TYPE), c.type);
        EXPECT_EQ(number(c.icol, SQL_COLUMN_PRECISION), static_cast<SQLLEN>(c.precision));
        EXPECT_EQ(number(c.icol, SQL_COLUMN_DISPLAY_SIZE), c.display);
        EXPECT_EQ(number(c.icol, SQL_COLUMN_LENGTH), c.length);
        EXPECT_EQ(number(c.icol, SQL_COLUMN_NULLABLE), c.nullable);
        EXPECT_EQ(number(c.icol, SQL_COLUMN_CASE_SENSITIVE), c.caseSensitive);
        EXPECT_EQ(number(c.icol, SQL_COLUMN_SEARCHABLE), c.searchable);
        EXPECT_EQ(number(c.icol, SQL_COLUMN_UNSIGNED), c.isUnsigned);
        EXPECT_EQ(number(c.icol, SQL_COLUMN_SCALE), 0);
        EXPECT_EQ(number(c.icol, SQL_COLUMN_MONEY), 0);
        EXPECT_EQ(number(c.icol, SQL_COLUMN_UPDATABLE), 0);
        EXPECT_EQ(number(c.icol, SQL_COLUMN_AUTO_INCREMENT), 0);
        // Compared with the function that picks the name, because the name depends on the
        // connection's type table. The rules of that choice have a test of their own with fixed
        // rows.
        EXPECT_EQ(text(c.icol, SQL_COLUMN_TYPE_NAME), rcDescCatalogTypeName(con, c.type));
        // A catalog column has no table, owner or qualifier: nothing is written.
        for (SQLUSMALLINT attribute :
             {SQL_COLUMN_TABLE_NAME, SQL_COLUMN_OWNER_NAME, SQL_COLUMN_QUALIFIER_NAME}) {
            // The text helper cannot be used here, since it requires the length to match the
            // buffer. Both outputs get recognisable values instead, and the call must succeed and
            // leave both as they were.
            char buffer[16] = "unwritten";
            SQLSMALLINT length = -7;
            EXPECT_EQ(rcApiColAttributes(stmt, c.icol, attribute, buffer, sizeof buffer, &length,
                                         nullptr),
                      SQL_SUCCESS);
            EXPECT_STREQ(buffer, "unwritten");
            EXPECT_EQ(length, -7);
        }
    }
}

// Runs the real catalog functions, where the test above only sets the kind by hand. It ties three
// things together: the kind a function leaves on the statement, the number of columns it defines,
// and the table found for that kind.
TEST_F(DescribeTest, TheCatalogFunctionsResultsAreDescribedByTheirTables) {
    struct Case {
        const char* what;
        std::function<SQLRETURN()> call;
        uint16_t resultKind;
    };
    const std::string companyName = "Company";
    SQLCHAR* company = sqlText(companyName);
    const Case cases[] = {
        {"SQLTables",
         [&] { return rcApiTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         kResultTables},
        {"SQLColumns",
         [&] { return rcApiColumns(stmt, nullptr, 0, nullptr, 0, company, SQL_NTS, nullptr, 0); },
         kResultColumns},
        {"SQLGetTypeInfo", [&] { return rcApiGetTypeInfo(stmt, SQL_ALL_TYPES); }, kResultTypeList},
        {"SQLStatistics",
         [&] {
             return rcApiStatistics(stmt, nullptr, 0, nullptr, 0, company, SQL_NTS, SQL_INDEX_ALL,
                                    SQL_QUICK);
         },
         kResultStatistics},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Success with information is accepted too. On failure the first posted state is printed,
        // with a guard for a call that failed without posting one.
        ASSERT_TRUE(SQL_SUCCEEDED(c.call())) << (states().empty() ? "" : states()[0]);
        EXPECT_EQ(stmt->resultKind, c.resultKind);
        uint32_t count = 0;
        const CatalogColumnDesc* rows = rcCatColumnDescs(c.resultKind, &count);
        SQLLEN columns = 0;
        ASSERT_EQ(rcApiColAttributes(stmt, 0, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &columns),
                  SQL_SUCCESS);
        // Stops the test when the counts differ, because the loop below uses the table's count to
        // number the statement's columns.
        ASSERT_EQ(columns, static_cast<SQLLEN>(count));
        for (SQLUSMALLINT i = 1; i <= count; ++i) {
            Described d = describe(i);
            // Columns are numbered from 1 and the table's rows from 0, hence the i - 1.
            EXPECT_EQ(d.name, rows[i - 1].name);
            EXPECT_EQ(d.type, rows[i - 1].sqlType);
            if (d.type == SQL_SMALLINT) {
                EXPECT_EQ(d.precision, 5u) << d.name;
                EXPECT_EQ(number(i, SQL_COLUMN_DISPLAY_SIZE), 6) << d.name;
            }
        }
        // Closes the cursor so that the next catalog function can run on the same statement; an
        // open cursor would stand in its way.
        EXPECT_EQ(rcApiFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    }
}

TEST_F(DescribeTest, EveryCatalogKindHasItsColumnTable) {
    // Maps a result kind to its number of columns. Kinds absent from the map, here 0, 1 and 16 to
    // 19, must have no table, so a new kind below 20 needs an entry here.
    const std::map<uint16_t, uint32_t> counts = {{2, 5},   {3, 5},   {4, 5},  {5, 5},  {6, 12},
                                                 {7, 13},  {8, 6},   {9, 15}, {10, 8}, {11, 8},
                                                 {12, 13}, {13, 13}, {14, 7}, {15, 8}};
    for (uint16_t kind = 0; kind < 20; ++kind) {
        // Starts at 99 so that the check for 0 proves that an unknown kind also resets the count,
        // rather than just returning null.
        uint32_t count = 99;
        const CatalogColumnDesc* rows = rcCatColumnDescs(kind, &count);
        auto expected = counts.find(kind);
        if (expected == counts.end()) {
            EXPECT_EQ(rows, nullptr) << kind;
            EXPECT_EQ(count, 0u) << kind;
        } else {
            ASSERT_NE(rows, nullptr) << kind;
            EXPECT_EQ(count, expected->second) << kind;
        }
    }
    uint32_t count = 0;
    EXPECT_STREQ(rcCatColumnDescs(kResultStatistics, &count)[9].name, "COLLATION");
    EXPECT_EQ(rcCatColumnDescs(kResultStatistics, &count)[9].sqlType, SQL_CHAR);
    EXPECT_EQ(rcCatColumnDescs(kResultTablePrivileges, &count)[6].precision, 3u);
}

TEST_F(DescribeTest, CatalogTypeNamesFallBackToSubstitutesThenNull) {
    // Only the type and the local name are filled in, because catalog columns take their type name
    // from localTypeName. Query columns, by contrast, are compared with typeName.
    TypeTableRow rows[3];
    rows[0].sqlType = SQL_CHAR;
    rows[0].localTypeName = "text";
    rows[1].sqlType = SQL_SMALLINT;
    rows[1].localTypeName = "short";
    rows[2].sqlType = SQL_LONGVARBINARY;
    rows[2].localTypeName = "blob";
    // The rows live on this test's stack, so the connection's own table must be put back before
    // the test returns. The checks in between are EXPECTs, so a failed one does not skip the
    // restoring.
    TypeTableRow* savedTable = con->typeTable;
    uint32_t savedRows = con->typeTableRows;
    con->typeTable = rows;
    struct Case {
        // Limits how many of the three rows the lookup sees: 1 leaves just CHAR, 3 shows them all.
        uint32_t rowCount;
        SQLSMALLINT type;
        // When nothing fits, the expected name is the four-letter text "NULL", not a null pointer.
        const char* name;
    };
    const Case cases[] = {
        {3, SQL_INTEGER, "short"},  // no INTEGER: SMALLINT stands in
        {1, SQL_INTEGER, "NULL"},   // neither numeric nor binary types
        {3, SQL_VARCHAR, "text"},   // CHAR for VARCHAR
        {1, SQL_SMALLINT, "NULL"}, {3, SQL_SMALLINT, "short"},
        {3, SQL_DATE, "NULL"},  // no substitutes for other types
    };
    for (const Case& c : cases) {
        con->typeTableRows = c.rowCount;
        EXPECT_STREQ(rcDescCatalogTypeName(con, c.type), c.name) << c.type << " " << c.rowCount;
    }
    con->typeTable = savedTable;
    con->typeTableRows = savedRows;
}

TEST_F(DescribeTest, CutNamesReportTheirFullLength) {
    catalogResult(kResultTables);
    // Five bytes hold four characters and the terminator, so a name of 10 characters is cut to
    // "TABL" while the length still reports 10.
    char name[5] = {};
    SQLSMALLINT length = 0;
    EXPECT_EQ(rcApiDescribeCol(stmt, 3, reinterpret_cast<SQLCHAR*>(name), sizeof name, &length,
                               nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "TABL");
    EXPECT_EQ(length, 10);
    EXPECT_EQ(states(), std::vector<std::string>{"01004"});

    // Wiped so that the text found next comes from the second function and is not left over from
    // the first.
    std::memset(name, 0, sizeof name);
    EXPECT_EQ(rcApiColAttributes(stmt, 3, SQL_COLUMN_LABEL, name, sizeof name, &length, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "TABL");
    EXPECT_EQ(length, 10);
    EXPECT_EQ(states(), std::vector<std::string>{"01004"});

    // Without a buffer nothing is cut and nothing posted; the length still comes.
    EXPECT_EQ(rcApiDescribeCol(stmt, 3, nullptr, 0, &length, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(length, 10);
    EXPECT_TRUE(states().empty());
}

// The order of the checks matters here. A missing numeric output is accepted even for column 9 of
// a three-column result, so it is dealt with before the column number would be refused.
TEST_F(DescribeTest, StateKindAndColumnNumberAreChecked) {
    SQLLEN value = 0;
    SQLSMALLINT type = 0;
    // A statement with nothing prepared.
    EXPECT_EQ(rcApiDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr),
              SQL_ERROR);
    // The two functions answer the same unprepared statement with different states: S1010 here and
    // 24000 for the attribute call below.
    EXPECT_EQ(onlyState(), "S1010");
    EXPECT_EQ(rcApiColAttributes(stmt, 1, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &value), SQL_ERROR);
    EXPECT_EQ(onlyState(), "24000");

    ASSERT_EQ(execDirect(kCreditsQuery), SQL_SUCCESS);
    // The result has three columns, so 0 and 4 are the nearest numbers outside it on either side.
    for (SQLUSMALLINT icol : {0, 4}) {
        EXPECT_EQ(
            rcApiDescribeCol(stmt, icol, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr),
            SQL_ERROR);
        EXPECT_EQ(onlyState(), "S1002");
        EXPECT_EQ(rcApiColAttributes(stmt, icol, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &value),
                  SQL_ERROR);
        EXPECT_EQ(onlyState(), "S1002");
    }
    // A numeric attribute without its output does nothing and succeeds; attribute numbers
    // past the last one (ODBC 3 applications ask for 1013 and others) are refused and write
    // nothing; the column count needs no column number.
    EXPECT_EQ(rcApiColAttributes(stmt, 9, SQL_COLUMN_TYPE, nullptr, 0, nullptr, nullptr),
              SQL_SUCCESS);
    // Set once for all three refused calls and checked after the loop, so a write by any of them
    // would show.
    value = -5;
    // 19 is the first number past SQL_COLUMN_LABEL, 18; SQL_DESC_OCTET_LENGTH is 1013; 65535 is
    // the largest value the parameter can hold.
    for (SQLUSMALLINT unknown : {19, SQL_DESC_OCTET_LENGTH, 65535}) {
        char text[8] = "x";
        SQLSMALLINT length = -7;
        EXPECT_EQ(rcApiColAttributes(stmt, 1, unknown, text, sizeof text, &length, &value),
                  SQL_ERROR);
        EXPECT_EQ(onlyState(), "S1091") << unknown;
        EXPECT_EQ(texts(), std::vector<std::string>{"Descriptor type out of range."}) << unknown;
        EXPECT_STREQ(text, "x");
        EXPECT_EQ(length, -7);
    }
    EXPECT_EQ(value, -5);
    EXPECT_EQ(rcApiColAttributes(stmt, 0, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &value),
              SQL_SUCCESS);
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(states().empty());
}

}  // namespace
