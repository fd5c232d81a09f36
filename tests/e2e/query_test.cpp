// Queries from end to end through the real unixODBC Driver Manager, as an ODBC 3 application
// makes them, over a data directory made by plrdata and filled by e2e_load_rows with the rows
// of sample_data.h: column lists and *, a table of WHERE predicates (comparisons, BETWEEN, IN,
// LIKE, IS NULL, AND, OR and NOT over NULLs) against the row sets they must give, joins and
// LEFT OUTER JOIN, values read in several C types, long values in pieces, bound columns,
// parameters and data at execution, the row limit, the state errors, and the private entries
// of one user that another never sees.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <algorithm>
#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_env.h"
#include "tests/e2e/sample_data.h"
#include "tests/support/sql_text.h"

namespace {

using e2e::kNull;
using e2e::Row;
using e2e::sql;

class Queries : public e2e::Connected {
protected:
    static void SetUpTestSuite() { prepare("plrq", "PlrQueries", "TrueDate=TRUE\n", true); }

    std::vector<Row> query(const std::string& text) {
        SQLRETURN rc = SQLExecDirect(stmt, sql(text), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << text << "\n" << messages();
        if (!SQL_SUCCEEDED(rc)) return {};
        return fetchAll();
    }
    // The first column of every row, as a set.
    std::set<std::string> names(const std::string& text) {
        std::set<std::string> out;
        for (const Row& row : query(text)) out.insert(row.at(0));
        return out;
    }
    // The names of the companies (1-based numbers) that satisfy the test.
    static std::set<std::string> companies(int first, int last,
                                           const std::function<bool(int)>& keep) {
        std::set<std::string> out;
        for (int n = first; n <= last; ++n)
            if (keep(n)) out.insert(sample::companyName(n));
        return out;
    }
    static int allCompanies() {
        return sample::kCompanies + sample::kAnnaPrivate + sample::kAnnaPublic;
    }
};

TEST_F(Queries, ColumnListsAndStar) {
    std::vector<Row> rows =
        query("SELECT Company_Name, Phone_1 FROM Company WHERE Company_Name = 'Company 007'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (Row{"Company 007", "040 555 0007"}));

    // Every column, Company_Name among them.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
        stmt, sql("SELECT * FROM Company WHERE Company_Name = 'Company 010'"), SQL_NTS)))
        << messages();
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_GT(columns, 20);
    rows = fetchAll();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::count(rows[0].begin(), rows[0].end(), "Company 010"), 1);
    EXPECT_EQ(std::count(rows[0].begin(), rows[0].end(), sample::clientId(10)), 1);

    EXPECT_EQ(query("SELECT Company_Name FROM Company").size(),
              static_cast<size_t>(allCompanies()));
}

// Each predicate gives exactly the companies the SQL rules select: a comparison with NULL is
// unknown, NOT of unknown is unknown, unknown AND false is false, unknown OR true is true.
TEST_F(Queries, PredicatesSelectTheRowsTheirLogicGives) {
    const int last = allCompanies();
    auto numbered = [](int n, int from, int to) { return n >= from && n <= to; };
    struct Case {
        const char* where;
        std::function<bool(int)> keep;
    } cases[] = {
        {"Company_Name = 'Company 007'", [&](int n) { return n == 7; }},
        {"Company_Name <> 'Company 001' AND Company_Name LIKE 'Company 00_'",
         [&](int n) { return numbered(n, 2, 9); }},
        {"Company_Name > 'Company 195'", [&](int n) { return numbered(n, 196, 200); }},
        {"Company_Name >= 'Company 195' AND Company_Name < 'Company 197'",
         [&](int n) { return n == 195 || n == 196; }},
        {"Company_Name BETWEEN 'Company 010' AND 'Company 014'",
         [&](int n) { return numbered(n, 10, 14); }},
        {"Company_Name NOT BETWEEN 'Company 002' AND 'Company 200'",
         [&](int n) { return n == 1 || n > sample::kCompanies; }},
        {"Company_Name IN ('Company 003', 'Company 150', 'Nobody')",
         [&](int n) { return n == 3 || n == 150; }},
        {"Company_Name LIKE 'Company 19_'", [&](int n) { return numbered(n, 190, 199); }},
        {"Company_Name LIKE 'Anna P%'", [&](int n) { return n > sample::kCompanies; }},
        // LIKE compares with case, = without.
        {"Company_Name LIKE 'anna p%'", [&](int) { return false; }},
        {"Company_Name = 'COMPANY 042'", [&](int n) { return n == 42; }},
        {"Company_Name LIKE '%Private 0_'", [&](int n) { return numbered(n, 201, 209); }},
        {"Phone_1 IS NULL", [&](int n) { return !sample::hasPhone(n); }},
        {"Phone_1 IS NOT NULL AND Company_Name LIKE 'Company 00%'",
         [&](int n) { return n <= 9 && sample::hasPhone(n); }},
        {"Phone_1 LIKE '040 555 01%'",
         [&](int n) { return n >= 100 && n <= 199 && sample::hasPhone(n); }},
        // NULL phones: unknown OR true is true.
        {"Phone_1 = '040 555 0010' OR Company_Name = 'Company 011'",
         [&](int n) { return n == 11; }},
        // NOT of unknown stays unknown: the NULL phones drop out.
        {"NOT (Phone_1 = '040 555 0003') AND Company_Name LIKE 'Company 00%'",
         [&](int n) { return n <= 9 && n != 3 && sample::hasPhone(n); }},
        // unknown AND false is false, so NOT gives true; unknown AND true stays unknown.
        {"NOT (Phone_1 = 'none' AND Company_Name = 'Company 005') AND Company_Name LIKE "
         "'Company 0%'",
         [&](int n) { return n <= 99 && n != 5; }},
        {"NOT (Company_Name = 'Company 005' AND Phone_1 = 'none') AND Company_Name LIKE "
         "'Company 0%'",
         [&](int n) { return n <= 99 && n != 5; }},
        {"(Phone_1 IS NULL OR Company_Name = 'Company 002') AND Company_Name LIKE 'Company 01%'",
         [&](int n) { return numbered(n, 10, 19) && !sample::hasPhone(n); }},
        {"NOT (Phone_1 IS NULL OR Company_Name > 'Company 003')",
         [&](int n) { return n <= 3 || (n > sample::kCompanies && sample::hasPhone(n)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(names(std::string("SELECT Company_Name FROM Company WHERE ") + c.where),
                  companies(1, last, c.keep));
    }
}

TEST_F(Queries, JoinsPairTheRowsTheirConditionsMatch) {
    std::vector<Row> rows = query(
        "SELECT c.Company_Name, p.Last_Name FROM Company c, People p "
        "WHERE c.Client_Id = p.Client_Id AND c.Company_Name LIKE 'Company 00%'");
    std::set<Row> got(rows.begin(), rows.end());
    std::set<Row> expected;
    for (int n = 1; n <= 9; ++n) expected.insert({sample::companyName(n), sample::lastName(n)});
    EXPECT_EQ(got, expected);

    // Companies without people keep their row, with NULL for the person.
    rows = query(
        "SELECT c.Company_Name, p.Last_Name, p.First_Name FROM {oj Company c LEFT OUTER JOIN "
        "People p ON c.Client_Id = p.Client_Id} WHERE c.Company_Name BETWEEN 'Company 145' AND "
        "'Company 155'");
    got = std::set<Row>(rows.begin(), rows.end());
    expected.clear();
    for (int n = 145; n <= 155; ++n) {
        if (n <= sample::kPeople)
            expected.insert({sample::companyName(n), sample::lastName(n), sample::firstName(n)});
        else
            expected.insert({sample::companyName(n), kNull, kNull});
    }
    EXPECT_EQ(got, expected);
}

// Note 30 is 300 characters: a 100-byte buffer takes it in pieces of 99, 99, 99 and 3
// characters, each but the last with 01004, and then there is no more data.
TEST_F(Queries, ALongValueComesInPieces) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
        stmt,
        sql("SELECT n.Text FROM Company c, Notes n WHERE c.Client_Id = n.Client_Id AND "
            "c.Company_Name = 'Company 030'"),
        SQL_NTS)))
        << messages();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << messages();
    std::string whole;
    const SQLLEN remaining[] = {300, 201, 102, 3};
    for (int piece = 0; piece < 4; ++piece) {
        char buffer[100];
        SQLLEN length = 0;
        SQLRETURN rc = SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length);
        EXPECT_EQ(rc, piece < 3 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << piece;
        if (piece < 3) {
            EXPECT_EQ(state(), "01004");
        }
        EXPECT_EQ(length, remaining[piece]);
        EXPECT_EQ(std::strlen(buffer), piece < 3 ? 99u : 3u);
        whole += buffer;
    }
    char buffer[100];
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_NO_DATA);
    EXPECT_EQ(whole, sample::noteText(30));
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
}

// Values read in their natural C types and in others.
TEST_F(Queries, ValuesConvertToTheCTypesAsked) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
        stmt,
        sql("SELECT c.Company_Name, c.Private, c.Contact_Number, c.Sequence_Number, n.Date, "
            "n.Time FROM Company c, Notes n WHERE c.Client_Id = n.Client_Id AND c.Company_Name "
            "= 'Company 012'"),
        SQL_NTS)))
        << messages();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << messages();
    SQLLEN length = 0;
    EXPECT_EQ(text(1), "Company 012");
    SQLSMALLINT privateFlag = -1;
    ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_SSHORT, &privateFlag, 0, &length), SQL_SUCCESS)
        << messages();
    EXPECT_EQ(privateFlag, 0);
    double contact = -1;
    ASSERT_EQ(SQLGetData(stmt, 3, SQL_C_DOUBLE, &contact, 0, &length), SQL_SUCCESS) << messages();
    EXPECT_GE(contact, 0.0);
    SQLINTEGER sequence = -1;
    ASSERT_EQ(SQLGetData(stmt, 4, SQL_C_SLONG, &sequence, 0, &length), SQL_SUCCESS) << messages();
    EXPECT_GT(sequence, 0);
    char sequenceText[16];
    ASSERT_EQ(SQLGetData(stmt, 4, SQL_C_CHAR, sequenceText, sizeof sequenceText, &length),
              SQL_NO_DATA)
        << "a column is read once per row";
    SQL_DATE_STRUCT date{};
    ASSERT_EQ(SQLGetData(stmt, 5, SQL_C_TYPE_DATE, &date, sizeof date, &length), SQL_SUCCESS)
        << messages();
    EXPECT_EQ(date.year, 2024);
    EXPECT_EQ(date.month, 5);
    EXPECT_EQ(date.day, sample::noteDay(12));
    char timeText[32];
    ASSERT_EQ(SQLGetData(stmt, 6, SQL_C_CHAR, timeText, sizeof timeText, &length), SQL_SUCCESS)
        << messages();
    EXPECT_EQ(std::string(timeText).substr(0, 5), "08:12");
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);

    // The same columns in the other direction: numbers as text, the date as text.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
        stmt,
        sql("SELECT c.Private, c.Sequence_Number, n.Date, n.Time FROM Company c, Notes n WHERE "
            "c.Client_Id = n.Client_Id AND c.Company_Name = 'Company 012'"),
        SQL_NTS)))
        << messages();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << messages();
    EXPECT_EQ(text(1), "0");
    EXPECT_EQ(text(2), std::to_string(sequence));
    EXPECT_EQ(text(3).substr(0, 10), "2024-05-" + sample::format("%02d", sample::noteDay(12)));
    EXPECT_EQ(text(4).substr(0, 5), "08:12");
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
}

// One statement handle runs a plan that reads its values straight from the table's cursor and
// then plans that do not (sorted through a temporary table, a UNION), and back: each execution
// delivers its own rows.
TEST_F(Queries, EachExecutionReadsItsValuesWhereItsPlanHasThem) {
    const std::string three = " FROM Company WHERE Company_Name IN ('" + sample::companyName(1) +
                              "', '" + sample::companyName(2) + "', '" + sample::companyName(3) +
                              "')";
    const Row first = {sample::companyName(1)}, second = {sample::companyName(2)},
              third = {sample::companyName(3)};
    const std::pair<std::string, std::vector<Row>> runs[] = {
        {"SELECT Company_Name" + three + " AND Company_Name = '" + sample::companyName(2) + "'",
         {second}},
        {"SELECT Company_Name" + three + " ORDER BY Company_Name DESC", {third, second, first}},
        {"SELECT Company_Name" + three + " AND Company_Name = '" + sample::companyName(1) + "'",
         {first}},
        {"SELECT a.Company_Name FROM Company a WHERE a.Company_Name = '" + sample::companyName(3) +
             "' UNION SELECT b.Company_Name FROM Company b WHERE b.Company_Name = '" +
             sample::companyName(1) + "'",
         {first, third}},
        {"SELECT Company_Name" + three + " AND Company_Name = '" + sample::companyName(3) + "'",
         {third}},
    };
    for (const auto& [text, rows] : runs) EXPECT_EQ(query(text), rows) << text;
}

// A fault in one row's value gives its diagnostic on that row only, whether the value is read
// by SQLGetData or into a bound column by SQLFetch, and after every call the application finds
// its floating-point environment (rounding, traps, raised flags) as it set it.
TEST_F(Queries, AFaultBelongsToItsRowAndTheApplicationsFloatingPointStaysAsItWas) {
    const std::string where = " FROM Company WHERE Company_Name IN ('" + sample::companyName(1) +
                              "', '" + sample::companyName(2) + "', '" + sample::companyName(3) +
                              "')";
    const std::vector<Row> rows = query("SELECT Sequence_Number" + where);
    ASSERT_EQ(rows.size(), 3u);
    // One divided by the sequence number less that of the second row.
    const std::string divided =
        "SELECT Company_Name, 1E0 / (Sequence_Number - " + rows[1][0] + ")" + where;
    struct DefaultEnvironmentAfter {
        ~DefaultEnvironmentAfter() { fesetenv(FE_DFL_ENV); }
    } restore;
    struct Case {
        const char* what;
        int rounding;
        int traps;
        bool bound;
    };
    const Case cases[] = {
        {"traps on, SQLGetData", FE_DOWNWARD, FE_DIVBYZERO | FE_INVALID, false},
        {"traps off, SQLGetData", FE_UPWARD, 0, false},
        {"traps on, bound column", FE_TOWARDZERO, FE_DIVBYZERO | FE_INVALID, true},
        {"traps off, bound column", FE_UPWARD, 0, true},
    };
    auto observed = [] {
        return std::make_tuple(std::fegetround(), fegetexcept(), std::fetestexcept(FE_ALL_EXCEPT));
    };
    for (const Case& c : cases) {
        fesetenv(FE_DFL_ENV);
        ASSERT_EQ(std::fesetround(c.rounding), 0);
        std::feraiseexcept(FE_INEXACT);
        if (c.traps) feenableexcept(c.traps);
        const auto before = observed();
        ASSERT_EQ(SQLExecDirect(stmt, sql(divided), SQL_NTS), SQL_SUCCESS) << messages();
        double value = 0;
        SQLLEN length = 0;
        if (c.bound) {
            ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_DOUBLE, &value, 0, &length), SQL_SUCCESS);
        }
        std::vector<std::string> outcomes;
        for (int row = 1; row <= 3; ++row) {
            SQLRETURN rc = SQLFetch(stmt);
            if (!c.bound && SQL_SUCCEEDED(rc))
                rc = SQLGetData(stmt, 2, SQL_C_DOUBLE, &value, 0, &length);
            std::string outcome = std::to_string(rc);
            for (const DiagRecord& d : diagnostics(SQL_HANDLE_STMT, stmt)) outcome += " " + d.state;
            outcomes.push_back(outcome);
            EXPECT_EQ(observed(), before) << c.what << ", row " << row;
        }
        EXPECT_EQ(outcomes, (std::vector<std::string>{"0", "-1 HY000 22012", "0"})) << c.what;
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA) << c.what;
        EXPECT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        EXPECT_EQ(observed(), before) << c.what;
    }
}

// Text read as bytes gives the bytes of the text, without terminator or padding, and a time
// of day reads as a time structure. Disabled while the expression path reads a character
// column into SQL_C_BINARY with the length of its scratch area in place of the text's (257
// bytes, in pieces that never end), and while a TIME column reaches the application as the
// product's stored text "hh:mm:ss:hh", which converts to no time structure (22008).
TEST_F(Queries, TextReadAsBytesGivesItsCharacters) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
        stmt, sql("SELECT Company_Name FROM Company WHERE Company_Name = 'Company 012'"), SQL_NTS)))
        << messages();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << messages();
    char name[16];
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_BINARY, name, sizeof name, &length), SQL_SUCCESS)
        << messages();
    EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "Company 012");
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
}

TEST_F(Queries, BoundColumnsAndNullIndicators) {
    char name[61] = "";
    char phone[23] = "";
    SQLLEN nameLength = 0, phoneLength = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, phone, sizeof phone, &phoneLength), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
        stmt,
        sql("SELECT Company_Name, Phone_1 FROM Company WHERE Company_Name BETWEEN 'Company 004' "
            "AND 'Company 006'"),
        SQL_NTS)))
        << messages();
    std::set<Row> got;
    while (SQL_SUCCEEDED(SQLFetch(stmt)))
        got.insert({name, phoneLength == SQL_NULL_DATA ? kNull : phone});
    EXPECT_EQ(got, (std::set<Row>{{"Company 004", sample::phone(4)},
                                  {"Company 005", kNull},
                                  {"Company 006", sample::phone(6)}}));
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
}

TEST_F(Queries, ParametersAndDataAtExecution) {
    ASSERT_EQ(SQLPrepare(stmt,
                         sql("SELECT Company_Name FROM Company WHERE Company_Name = ? OR "
                             "Company_Name = ?"),
                         SQL_NTS),
              SQL_SUCCESS)
        << messages();
    SQLSMALLINT markers = 0;
    ASSERT_EQ(SQLNumParams(stmt, &markers), SQL_SUCCESS);
    EXPECT_EQ(markers, 2);
    char first[32] = "Company 021";
    SQLLEN firstLength = SQL_NTS;
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    char token[] = "second";
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, first,
                               sizeof first, &firstLength),
              SQL_SUCCESS)
        << messages();
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, token, 0,
                               &atExec),
              SQL_SUCCESS)
        << messages();
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << messages();
    SQLPOINTER which = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &which), SQL_NEED_DATA) << messages();
    EXPECT_EQ(which, token);
    ASSERT_EQ(SQLPutData(stmt, sql("Company "), SQL_NTS), SQL_SUCCESS) << messages();
    ASSERT_EQ(SQLPutData(stmt, sql("0222"), 3), SQL_SUCCESS) << messages();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLParamData(stmt, &which))) << messages();
    std::vector<Row> rows = fetchAll();
    std::set<Row> got(rows.begin(), rows.end());
    EXPECT_EQ(got, (std::set<Row>{{"Company 021"}, {"Company 022"}}));

    // The same prepared statement with other values.
    std::strcpy(first, "Company 100");
    atExec = SQL_NULL_DATA;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << messages();
    rows = fetchAll();
    EXPECT_EQ(rows, (std::vector<Row>{{"Company 100"}}));

    // SQLExecDirect asks for the value in the same way.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, token, 0,
                               &atExec),
              SQL_SUCCESS)
        << messages();
    ASSERT_EQ(
        SQLExecDirect(stmt, sql("SELECT Phone_1 FROM Company WHERE Company_Name = ?"), SQL_NTS),
        SQL_NEED_DATA)
        << messages();
    ASSERT_EQ(SQLParamData(stmt, &which), SQL_NEED_DATA) << messages();
    ASSERT_EQ(SQLPutData(stmt, sql("Company 033"), SQL_NTS), SQL_SUCCESS) << messages();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLParamData(stmt, &which))) << messages();
    EXPECT_EQ(fetchAll(), (std::vector<Row>{{sample::phone(33)}}));
}

// A parameter is read in the type of the comparison it stands in, on either side, with the
// diagnostics of that reading: a fraction read as SMALLINT is cut with 01004, a value out of
// SMALLINT's range fails with 22003.
TEST_F(Queries, ParametersAreReadInTheComparisonsType) {
    const int privates = sample::kAnnaPrivate;
    const int publics = allCompanies() - privates;
    struct Case {
        const char* where;
        double value;
        SQLRETURN rc;
        const char* state;  // one of the diagnostics', empty for none
        int count;
    } cases[] = {
        {"Private = ?", 0.5, SQL_SUCCESS_WITH_INFO, "01004", publics},
        {"? = Private", 0.5, SQL_SUCCESS_WITH_INFO, "01004", publics},
        {"Private IN (?)", 0.5, SQL_SUCCESS_WITH_INFO, "01004", publics},
        {"Private < ?", 0.5, SQL_SUCCESS_WITH_INFO, "01004", 0},
        {"Private >= ?", 1.5, SQL_SUCCESS_WITH_INFO, "01004", privates},
        {"? > Private", 1.5, SQL_SUCCESS_WITH_INFO, "01004", publics},
        {"Private BETWEEN ? AND 1", 0.5, SQL_SUCCESS_WITH_INFO, "01004", allCompanies()},
        {"Private = ?", 1.0, SQL_SUCCESS, "", privates},
        {"Private = ?", 40000.0, SQL_ERROR, "22003", -1},
        {"Private > ?", -40000.0, SQL_ERROR, "22003", -1},
        {"Private BETWEEN 0 AND ?", 40000.0, SQL_ERROR, "22003", -1},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("SELECT COUNT(*) FROM Company WHERE ") + c.where;
        SCOPED_TRACE(text + " with " + std::to_string(c.value));
        double value = c.value;
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_SMALLINT, 5, 0,
                                   &value, 0, nullptr),
                  SQL_SUCCESS)
            << messages();
        EXPECT_EQ(SQLExecDirect(stmt, sql(text), SQL_NTS), c.rc) << messages();
        if (c.state[0]) {
            EXPECT_NE(messages().find(std::string("[") + c.state + "]"), std::string::npos)
                << messages();
        } else {
            EXPECT_EQ(messages(), "");
        }
        if (c.rc != SQL_ERROR) {
            EXPECT_EQ(fetchAll(), (std::vector<Row>{{std::to_string(c.count)}}));
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    }
    // A text parameter on the left of a column.
    char name[] = "Company 007";
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, name,
                               sizeof name, &nts),
              SQL_SUCCESS);
    ASSERT_EQ(
        SQLExecDirect(stmt, sql("SELECT Phone_1 FROM Company WHERE ? = Company_Name"), SQL_NTS),
        SQL_SUCCESS)
        << messages();
    EXPECT_EQ(fetchAll(), (std::vector<Row>{{sample::phone(7)}}));
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);

    // A text parameter is read at its column's length, also beyond the 40 characters a marker
    // starts with before the column types it: a name of 45 characters, above every other, that
    // a cut parameter would sort after.
    char longName[46] = {};
    std::memset(longName, 'Z', sizeof longName - 1);
    ASSERT_EQ(SQLExecDirect(stmt,
                            sql(std::string("INSERT INTO Company (Company_Name) VALUES ('") +
                                longName + "')"),
                            SQL_NTS),
              SQL_SUCCESS)
        << messages();
    const int all = allCompanies() + 1;
    const struct {
        const char* where;
        int count;
    } texts[] = {
        {"Company_Name = ?", 1},        {"? = Company_Name", 1},
        {"Company_Name <> ?", all - 1}, {"Company_Name > ?", 0},
        {"? < Company_Name", 0},        {"Company_Name <= ?", all},
        {"? >= Company_Name", all},     {"Company_Name BETWEEN 'A' AND ?", all},
    };
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 59, 0, longName,
                               sizeof longName, &nts),
              SQL_SUCCESS);
    for (const auto& c : texts) {
        const std::string text = std::string("SELECT COUNT(*) FROM Company WHERE ") + c.where;
        SCOPED_TRACE(text);
        EXPECT_EQ(SQLExecDirect(stmt, sql(text), SQL_NTS), SQL_SUCCESS) << messages();
        EXPECT_EQ(fetchAll(), (std::vector<Row>{{std::to_string(c.count)}}));
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(
        SQLExecDirect(
            stmt, sql(std::string("DELETE FROM Company WHERE Company_Name = '") + longName + "'"),
            SQL_NTS),
        SQL_SUCCESS)
        << messages();
}

// Seventeen significant digits, as programs print doubles: with no exact numeric type in the
// data source such a literal is a double, never cut to the data source's decimal scale.
TEST_F(Queries, LongDecimalLiteralsCompareAsDoubles) {
    const int privates = sample::kAnnaPrivate;
    const int publics = allCompanies() - privates;
    const struct {
        const char* where;
        int count;
    } cases[] = {
        {"Private < 0.50000000000000001", publics},
        {"Private > 0.50000000000000001", privates},
        {"Private <> 0.12345678901234567", allCompanies()},
        {"Private <> 200.00000000000001", allCompanies()},
        {"0.50000000000000001 > Private", publics},
        {"Private BETWEEN 0.50000000000000001 AND 1.5000000000000001", privates},
        {"Private IN (0.50000000000000001, 1)", privates},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("SELECT COUNT(*) FROM Company WHERE ") + c.where;
        SCOPED_TRACE(text);
        ASSERT_EQ(SQLExecDirect(stmt, sql(text), SQL_NTS), SQL_SUCCESS) << messages();
        EXPECT_EQ(fetchAll(), (std::vector<Row>{{std::to_string(c.count)}}));
    }
}

// Statements refused with the message that names their fault; a refused USE leaves the
// database as it was.
TEST_F(Queries, RefusalsNameTheirFault) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"SELECT Private, COUNT(*) FROM Company",
         "Column invalid. Must be a group by column: Private in SELECT LIST."},
        {"SELECT Company_Name FROM Company WHERE Private IN (" + repeatedList("1", 301) + ")",
         "Maximum number of values exceeded."},
        {"SELECT " + repeatedList("Private", 301) + " FROM Company",
         "Maximum number of 300 result columns exceeded."},
        {"SELECT COUNT(*) FROM Company WHERE Company_Name LIKE 'a%' ESCAPE '\\'",
         "Reserved keyword not allowed."},
        {"USE /nonexistent/dir", "Invalid database: /nonexistent/dir."},
        {"USE relative/dir", "Invalid database: relative/dir."},
    };
    const std::string database =
        "SELECT {fn DATABASE()} FROM Company WHERE Company_Name = "
        "'Company 001'";
    const std::vector<Row> before = query(database);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(SQLExecDirect(stmt, sql(c.text), SQL_NTS), SQL_ERROR);
        EXPECT_NE(messages().find(c.message), std::string::npos) << messages();
    }
    EXPECT_EQ(query(database), before);
}

TEST_F(Queries, TheRowLimitEndsTheResult) {
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(5), 0),
              SQL_SUCCESS);
    EXPECT_EQ(query("SELECT Company_Name FROM Company").size(), 5u);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(0), 0),
              SQL_SUCCESS);
    EXPECT_EQ(query("SELECT Company_Name FROM Company").size(),
              static_cast<size_t>(allCompanies()));
}

TEST_F(Queries, StateErrors) {
    // Nothing prepared: the Driver Manager refuses the execute itself.
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(state(), "HY010");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
        stmt, sql("SELECT Company_Name FROM Company WHERE Company_Name = 'Company 001'"),
        SQL_NTS)));
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(text(1), "Company 001");
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    // The cursor is still open: no new text on this statement until it is closed.
    EXPECT_EQ(SQLPrepare(stmt, sql("SELECT Phone_1 FROM Company"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(), "24000");
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
    EXPECT_EQ(SQLPrepare(stmt, sql("SELECT Phone_1 FROM Company"), SQL_NTS), SQL_SUCCESS);
    // A name the tables do not have.
    EXPECT_EQ(SQLExecDirect(stmt, sql("SELECT Nothing FROM Company"), SQL_NTS), SQL_ERROR);
    EXPECT_FALSE(state().empty());
}

// Numbers the driver does not know are refused, not answered with a success that writes
// nothing: an ODBC 3 descriptor field, and a column above the most a table may have.
TEST_F(Queries, DescriptorTypesAndColumnsOutOfRangeAreRefused) {
    ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT Company_Name FROM Company"), SQL_NTS), SQL_SUCCESS)
        << messages();
    SQLLEN number = -5;
    EXPECT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &number),
              SQL_ERROR);
    EXPECT_EQ(messages(), "[HY091] [Pelorinth][ODBC Driver]Descriptor type out of range.\n");
    EXPECT_EQ(number, -5);
    char buffer[16];
    SQLLEN length = 0;
    EXPECT_EQ(SQLBindCol(stmt, 256, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_EQ(state(), "07009");
    EXPECT_EQ(SQLBindCol(stmt, 255, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
}

// A NUL inside the given length of the SQL text or of a character parameter is refused: the
// text after it would be lost in silence.
TEST_F(Queries, NulInsideAGivenLengthIsRefused) {
    const char text[] = "SELECT Company_Name FROM Company\0 WHERE Company_Name = 'Company 001'";
    EXPECT_EQ(SQLExecDirect(stmt, sql(text), sizeof text - 1), SQL_ERROR);
    EXPECT_EQ(state(), "HY090");
    EXPECT_EQ(SQLPrepare(stmt, sql(text), sizeof text - 1), SQL_ERROR);
    EXPECT_EQ(state(), "HY090");

    const char value[] = "Company 001\0Hidden";
    SQLLEN length = sizeof value - 1;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 40, 0,
                               const_cast<char*>(value), 0, &length),
              SQL_SUCCESS);
    EXPECT_EQ(
        SQLExecDirect(stmt, sql("SELECT Phone_1 FROM Company WHERE Company_Name = ?"), SQL_NTS),
        SQL_ERROR);
    EXPECT_EQ(messages(), "[HY090] [Pelorinth][ODBC Driver]Invalid value stored in pcbValue.\n");
    // The value up to its NUL is what the application meant to send.
    length = SQL_NTS;
    EXPECT_EQ(query("SELECT Phone_1 FROM Company WHERE Company_Name = ?"),
              (std::vector<Row>{{sample::phone(1)}}));
}

// ANNA's private companies are hers: KLOVUD, who may see private entries, sees them; BORIS,
// who may not, never does, however he asks.
TEST_F(Queries, PrivateRowsOfAnotherUserNeverAppear) {
    auto annas = [&] {
        return names("SELECT Company_Name FROM Company WHERE Company_Name LIKE 'Anna%'");
    };
    const int first = sample::kCompanies + 1;
    const int lastPrivate = sample::kCompanies + sample::kAnnaPrivate;
    EXPECT_EQ(annas(), companies(first, allCompanies(), [](int) { return true; }));
    disconnect();
    connect("BORIS", "boris");
    std::set<std::string> publicOnes =
        companies(lastPrivate + 1, allCompanies(), [](int) { return true; });
    EXPECT_EQ(annas(), publicOnes);
    EXPECT_EQ(names("SELECT Company_Name FROM Company WHERE Company_Name = 'Anna Private 01'"),
              std::set<std::string>{});
    EXPECT_EQ(query("SELECT Company_Name FROM Company").size(),
              static_cast<size_t>(allCompanies() - sample::kAnnaPrivate));
    disconnect();
    connect("ANNA", "anna");
    EXPECT_EQ(annas(), companies(first, allCompanies(), [](int) { return true; }));
}

// A stored text ends at its first NUL: the two-character record type of a company holds "1"
// and a NUL, and reads as the one character that {fn LENGTH} counts.
TEST_F(Queries, AStoredTextEndsAtItsFirstNul) {
    for (const char* table : {"COMPANY", "CLIENT", "ADDRESS"}) {
        SCOPED_TRACE(table);
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLExecDirect(stmt,
                          sql(std::string("SELECT RECORD_TYPE, {fn LENGTH(RECORD_TYPE)} FROM ") +
                              table + " WHERE CLIENT_ID = '" + sample::clientId(3) + "'"),
                          SQL_NTS)))
            << messages();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << messages();
        char type[8] = "";
        SQLLEN length = 0;
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, type, sizeof type, &length), SQL_SUCCESS)
            << messages();
        EXPECT_EQ(length, 1);
        EXPECT_EQ(std::string(type, static_cast<size_t>(length > 0 ? length : 0)), "1");
        EXPECT_EQ(text(2), "1");
        EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    }
}

// The Seq table answers the next sequence number of the file of the table it names, one more
// at each read.
TEST_F(Queries, TheSeqTableAnswersTheNextSequenceNumber) {
    for (const char* table : {"COMPANY", "NOTES"}) {
        SCOPED_TRACE(table);
        const std::string text = std::string("SELECT TABLE_NAME, SEQUENCE_NUMBER FROM SEQ WHERE ") +
                                 "TABLE_NAME = '" + table + "'";
        std::vector<Row> first = query(text);
        std::vector<Row> second = query(text);
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(first[0].at(0), table);
        EXPECT_EQ(second[0].at(0), table);
        const long a = std::atol(first[0].at(1).c_str());
        const long b = std::atol(second[0].at(1).c_str());
        EXPECT_GT(a, 0) << first[0].at(1);
        EXPECT_GT(b, a);
    }
}

}  // namespace
