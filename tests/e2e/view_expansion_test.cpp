// Queries over stored views from end to end through the Driver Manager: views written into
// the data directory's view store in their stored form (every table under a correlation
// name, every column qualified), each query's rows checked against the same query written
// over the base tables, and the queries that a view cannot take, each with its diagnostic.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sql/view_store.h"
#include "tests/e2e/e2e_env.h"

namespace {

using e2e::Row;
using e2e::sql;

// One view for the fixture to store. The entries of columns stand in the order of the select list
// in text, and their number is the column count handed to the store; an expression gets its name
// only here, as COUNT(*) in VGRP gets N.
struct StoredView {
    const char* name;
    std::vector<const char*> columns;
    const char* text;
};

// The views as CREATE VIEW stores them, column names in upper case.
const StoredView kViews[] = {
    {"VCO",
     {"COMPANY_NAME", "CLIENT_ID", "PHONE_1"},
     "SELECT T1.Company_Name, T1.Client_Id, T1.Phone_1 FROM Company T1"},
    {"VLOW",
     {"COMPANY_NAME", "CLIENT_ID"},
     "SELECT T1.Company_Name, T1.Client_Id FROM Company T1 WHERE T1.Company_Name < 'Company 020'"},
    {"VPEOPLE",
     {"LAST_NAME", "COMPANY_NAME"},
     "SELECT T1.Last_Name, T2.Company_Name FROM People T1, Company T2 "
     "WHERE T1.Client_Id = T2.Client_Id"},
    {"VGRP",
     {"FIRST_NAME", "N"},
     "SELECT T1.First_Name, COUNT(*) FROM People T1 WHERE T1.Last_Name < 'Person 011' "
     "GROUP BY T1.First_Name HAVING COUNT(*) > 4"},
    {"VDIST", {"FIRST_NAME"}, "SELECT DISTINCT T1.First_Name FROM People T1"},
    {"VCOUNT", {"N"}, "SELECT COUNT(*) FROM Notes T1"},
    {"VOFV", {"NAME"}, "SELECT T1.COMPANY_NAME FROM VLOW T1 WHERE T1.COMPANY_NAME > 'Company 015'"},
    {"VCOALESCE",
     {"COMPANY_NAME"},
     "SELECT T1.Company_Name FROM Company T1 WHERE T1.Client_Id IN "
     "(SELECT T2.Client_Id FROM Notes T2)"},
    // Possible only in a damaged store: views that refer to themselves.
    {"VSELF", {"COMPANY_NAME"}, "SELECT T1.COMPANY_NAME FROM VSELF T1"},
    {"VLOOPA", {"COMPANY_NAME"}, "SELECT T1.COMPANY_NAME FROM VLOOPB T1"},
    {"VLOOPB", {"COMPANY_NAME"}, "SELECT T1.COMPANY_NAME FROM VLOOPA T1"},
    // Each one names the one before twice: the last stands for 512 references to VCO.
    {"VWIDE1",
     {"COMPANY_NAME"},
     "SELECT T1.COMPANY_NAME FROM VCO T1, VCO T2 WHERE T1.CLIENT_ID = T2.CLIENT_ID"},
    {"VWIDE2",
     {"COMPANY_NAME"},
     "SELECT T1.COMPANY_NAME FROM VWIDE1 T1, VWIDE1 T2 WHERE T1.COMPANY_NAME = T2.COMPANY_NAME"},
    {"VWIDE3",
     {"COMPANY_NAME"},
     "SELECT T1.COMPANY_NAME FROM VWIDE2 T1, VWIDE2 T2 WHERE T1.COMPANY_NAME = T2.COMPANY_NAME"},
    {"VWIDE4",
     {"COMPANY_NAME"},
     "SELECT T1.COMPANY_NAME FROM VWIDE3 T1, VWIDE3 T2 WHERE T1.COMPANY_NAME = T2.COMPANY_NAME"},
    {"VWIDE5",
     {"COMPANY_NAME"},
     "SELECT T1.COMPANY_NAME FROM VWIDE4 T1, VWIDE4 T2 WHERE T1.COMPANY_NAME = T2.COMPANY_NAME"},
    {"VWIDE6",
     {"COMPANY_NAME"},
     "SELECT T1.COMPANY_NAME FROM VWIDE5 T1, VWIDE5 T2 WHERE T1.COMPANY_NAME = T2.COMPANY_NAME"},
    {"VWIDE7",
     {"COMPANY_NAME"},
     "SELECT T1.COMPANY_NAME FROM VWIDE6 T1, VWIDE6 T2 WHERE T1.COMPANY_NAME = T2.COMPANY_NAME"},
    {"VWIDE8",
     {"COMPANY_NAME"},
     "SELECT T1.COMPANY_NAME FROM VWIDE7 T1, VWIDE7 T2 WHERE T1.COMPANY_NAME = T2.COMPANY_NAME"},
};

// Fixture whose views are stored once for the whole suite. The tests only query them (the UPDATE
// and DELETE cases expect a refusal), so no test depends on what another one did. Both helpers
// work on the statement handle stmt, which rows() executes on and columnNames() describes.
class ViewExpansion : public e2e::Connected {
protected:
    // The order matters: prepare() comes first because everything after it uses tmp_ and dsn_,
    // then the data sources are written with DBQ naming the data directory, and last the views go
    // into that same directory.
    static void SetUpTestSuite() {
        prepare("plrview", "PlrViews", "TrueDate=TRUE\n", true);
        // The database path is the data directory, and with it the view store's directory.
        const std::string dir = tmp_->file("data") + "/";
        // PlrViewSpy: the same data with PrsSpy on and the engine trace going to a file.
        e2e::useFolder(*tmp_, e2e::dataSource(dsn_, dir, "TrueDate=TRUE\nDBQ=" + dir + "\n") +
                                  e2e::dataSource("PlrViewSpy", dir,
                                                  "TrueDate=TRUE\nDBQ=" + dir +
                                                      "\nPrsSpy=1\nEngineTrace=1\nTraceOutput=" +
                                                      tmp_->file("spy.log") + "\n"));
        // Stores the views in array order. VOFV follows the VLOW it reads, but VSELF and VLOOPA
        // name views not stored yet, so the store has to accept a text without its views being
        // there; a loop could not be set up otherwise.
        for (const StoredView& v : kViews) {
            std::vector<ViewColumnRec> columns(v.columns.size());
            for (size_t i = 0; i < columns.size(); ++i) {
                columns[i] = ViewColumnRec{};
                // The size limit makes snprintf cut a name that is too long and still end it with
                // a null, so the record's fixed array cannot overflow.
                std::snprintf(columns[i].name, sizeof columns[i].name, "%s", v.columns[i]);
                // Every column is recorded as a VARCHAR of 60, even N, which is a COUNT(*). The
                // tests compare rows and column names and never the described type, so a test of
                // types would need real values here.
                columns[i].sqlType = SQL_VARCHAR;
                columns[i].octetLength = 60;
                columns[i].precision = 60;
                columns[i].attributes = 1;
            }
            ViewFault fault;
            // A view that is not stored ends the set-up at once, with the store's own text for the
            // failure; the views after it in the array are then missing too.
            ASSERT_EQ(rcViewStoreCreate(dir, v.name, columns.data(),
                                        static_cast<uint32_t>(columns.size()), v.text, 0, &fault),
                      0)
                << v.name << ": " << fault.text;
        }
    }

    // The rows of a query, sorted; a failure is reported with the statement's diagnostics.
    std::vector<Row> rows(const std::string& query) {
        // The tests call rows() twice in a row on the same handle with no SQLFreeStmt between, so
        // fetchAll() has to leave the statement ready for another execution.
        SQLRETURN rc = SQLExecDirect(stmt, sql(query), SQL_NTS);
        // EXPECT and not ASSERT, because googletest's fatal assertions need a function that
        // returns void. A failed query therefore gives an empty list, and the caller goes on.
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << query << "\n" << messages();
        if (!SQL_SUCCEEDED(rc)) return {};
        std::vector<Row> out = fetchAll();
        // Without ORDER BY the row order is not fixed, and a query over a view may read in another
        // order than its twin. Sorting removes that difference but keeps duplicates, so a row that
        // comes twice on one side only still shows.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Reads the names from the result set now open on stmt, so it has to run after the execution
    // and before SQL_CLOSE. If the count cannot be read it stays 0 and the list comes back empty.
    std::vector<std::string> columnNames() {
        SQLSMALLINT count = 0;
        EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
        std::vector<std::string> names;
        // ODBC numbers result columns from 1; column 0 is the bookmark column.
        for (SQLUSMALLINT c = 1; c <= count; ++c) {
            // Cleared for each column, so a failed describe adds an empty name and not the
            // previous one. A name of 128 bytes or more would be cut and return
            // SQL_SUCCESS_WITH_INFO, which the check below reports.
            SQLCHAR name[128] = "";
            SQLSMALLINT length = 0, type = 0, scale = 0, nullable = 0;
            SQLULEN size = 0;
            EXPECT_EQ(SQLDescribeCol(stmt, c, name, sizeof name, &length, &type, &size, &scale,
                                     &nullable),
                      SQL_SUCCESS);
            names.emplace_back(reinterpret_cast<char*>(name));
        }
        return names;
    }
};

// Each pair runs through the same driver, so no expected rows are written out here. The bounds
// show whether both conditions survive the merge: VLOW keeps names below 'Company 020' and the
// query asks for names above 'Company 010', so 'Company 015' stays while 'Company 010' and
// 'Company 020' both go.
TEST_F(ViewExpansion, AQueryOverViewsGivesTheRowsOfTheSameQueryOverTheTables) {
    const struct {
        const char* overViews;
        const char* overTables;
    } cases[] = {
        {"SELECT COMPANY_NAME, Phone_1 FROM VCO", "SELECT Company_Name, Phone_1 FROM Company"},
        {"SELECT * FROM VLOW",
         "SELECT Company_Name, Client_Id FROM Company WHERE Company_Name < 'Company 020'"},
        {"SELECT Client_Id FROM VLOW WHERE Company_Name > 'Company 010'",
         "SELECT Client_Id FROM Company WHERE Company_Name < 'Company 020' AND "
         "Company_Name > 'Company 010'"},
        {"SELECT q.* FROM VLOW q",
         "SELECT Company_Name, Client_Id FROM Company WHERE Company_Name < 'Company 020'"},
        {"SELECT q.*, p.Last_Name FROM VLOW q, People p WHERE q.Client_Id = p.Client_Id",
         "SELECT c.Company_Name, c.Client_Id, p.Last_Name FROM Company c, People p "
         "WHERE c.Company_Name < 'Company 020' AND c.Client_Id = p.Client_Id"},
        {"SELECT * FROM VLOW q, People p WHERE q.Client_Id = p.Client_Id",
         "SELECT c.Company_Name, c.Client_Id, p.* FROM Company c, People p "
         "WHERE c.Company_Name < 'Company 020' AND c.Client_Id = p.Client_Id"},
        {"SELECT * FROM VPEOPLE WHERE COMPANY_NAME < 'Company 005'",
         "SELECT p.Last_Name, c.Company_Name FROM People p, Company c "
         "WHERE p.Client_Id = c.Client_Id AND c.Company_Name < 'Company 005'"},
        // A grouped view: the query's WHERE filters the view's groups.
        {"SELECT * FROM VGRP",
         "SELECT First_Name, COUNT(*) FROM People WHERE Last_Name < 'Person 011' "
         "GROUP BY First_Name HAVING COUNT(*) > 4"},
        {"SELECT N FROM VGRP WHERE FIRST_NAME > 'B'",
         "SELECT COUNT(*) FROM People WHERE Last_Name < 'Person 011' GROUP BY First_Name "
         "HAVING First_Name > 'B' AND COUNT(*) > 4"},
        {"SELECT FIRST_NAME FROM VDIST", "SELECT DISTINCT First_Name FROM People"},
        {"SELECT * FROM VCOUNT", "SELECT COUNT(*) FROM Notes"},
        // A view over a view.
        {"SELECT NAME FROM VOFV",
         "SELECT Company_Name FROM Company WHERE Company_Name < 'Company 020' AND "
         "Company_Name > 'Company 015'"},
        // One view twice, and two views, in one query.
        {"SELECT a.Company_Name, b.Company_Name FROM VLOW a, VLOW b "
         "WHERE a.Client_Id = b.Client_Id",
         "SELECT a.Company_Name, b.Company_Name FROM Company a, Company b "
         "WHERE a.Company_Name < 'Company 020' AND a.Client_Id = b.Client_Id"},
        {"SELECT o.NAME, v.Phone_1 FROM VOFV o, VCO v WHERE o.NAME = v.Company_Name",
         "SELECT Company_Name, Phone_1 FROM Company WHERE Company_Name < 'Company 020' AND "
         "Company_Name > 'Company 015'"},
        // Views inside subqueries, and a view around a subquery of the query.
        {"SELECT p.Last_Name FROM People p WHERE p.Client_Id IN (SELECT Client_Id FROM VLOW)",
         "SELECT p.Last_Name FROM People p, Company c WHERE p.Client_Id = c.Client_Id AND "
         "c.Company_Name < 'Company 020'"},
        {"SELECT Company_Name FROM VLOW WHERE EXISTS "
         "(SELECT * FROM VOFV o WHERE o.NAME = VLOW.Company_Name)",
         "SELECT Company_Name FROM Company WHERE Company_Name < 'Company 020' AND "
         "Company_Name > 'Company 015'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overViews);
        std::vector<Row> expected = rows(c.overTables);
        // Two empty lists would compare equal, and rows() also returns an empty list on failure.
        // This keeps a pair that selects nothing from passing unnoticed.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(rows(c.overViews), expected);
    }
}

// A star takes the names stored with the view, in upper case, while a column written in the query
// keeps the query's spelling, as Last_Name does beside x.*. A column alias replaces the stored
// name.
TEST_F(ViewExpansion, StarListsTheViewsColumnsInOrderUnderTheirNames) {
    const struct {
        const char* query;
        std::vector<std::string> names;
    } cases[] = {
        {"SELECT * FROM VCO", {"COMPANY_NAME", "CLIENT_ID", "PHONE_1"}},
        {"SELECT x.*, Last_Name FROM VLOW x, People p WHERE x.Client_Id = p.Client_Id",
         {"COMPANY_NAME", "CLIENT_ID", "Last_Name"}},
        {"SELECT COMPANY_NAME alias FROM VLOW", {"alias"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(c.query), SQL_NTS))) << messages();
        // The names are read while the cursor is still open; the close after it frees the handle
        // for the next query in the loop.
        EXPECT_EQ(columnNames(), c.names);
        EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    }
}

// The message is matched as a part of the diagnostic text, the state exactly. The cases on VLOOPA
// and VLOOPB leave the view's name out, so they hold whichever of the two the message reports. In
// the VCOUNT case N stands for COUNT(*), which is why a plain comparison is refused as a set
// function in WHERE.
TEST_F(ViewExpansion, QueriesAViewCannotTakeAreRefusedWithTheirDiagnostic) {
    const struct {
        const char* query;
        const char* state;
        const char* message;
    } cases[] = {
        {"SELECT * FROM VGRP, Notes", "HY000", "Grouped view access violation."},
        {"SELECT COUNT(*) FROM VGRP", "HY000", "Grouped view access violation."},
        {"SELECT * FROM VGRP WHERE FIRST_NAME IN (SELECT First_Name FROM People)", "HY000",
         "Grouped view access violation."},
        {"SELECT * FROM VCOUNT WHERE N > 1", "42000", "Set functions not allowed in WHERE clause."},
        {"SELECT * FROM VCOALESCE", "HY000", "View coalesce error."},
        {"SELECT c.COMPANY_NAME FROM {oj VCO c LEFT OUTER JOIN People p ON "
         "c.CLIENT_ID = p.Client_Id}",
         "HY000", "Views not supported in statements containing outer join clauses."},
        {"SELECT COMPANY_NAME FROM VCO UNION SELECT Last_Name FROM People", "HY000",
         "Union not supported in view statements."},
        {"UPDATE VCO SET Phone_1 = '1'", "42000", "Unsupported SQL command in statement."},
        {"DELETE FROM VLOW", "42000", "Unsupported SQL command in statement."},
        {"SELECT * FROM VSELF", "HY000", "View VSELF refers to itself"},
        {"SELECT * FROM VLOOPA", "HY000", "refers to itself"},
        {"SELECT * FROM Company WHERE Company_Name IN (SELECT COMPANY_NAME FROM VLOOPB)", "HY000",
         "refers to itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // The refusal has to come from SQLExecDirect itself, not from a later fetch.
        EXPECT_EQ(SQLExecDirect(stmt, sql(c.query), SQL_NTS), SQL_ERROR);
        // State and messages are read before SQLFreeStmt, since the next ODBC call on a handle
        // discards the diagnostics of the one before.
        EXPECT_EQ(state(), c.state);
        EXPECT_NE(messages().find(c.message), std::string::npos) << messages();
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

// Runs all the queries over one connection to PlrViewSpy, disconnects, and then searches the trace
// file for the expected texts.
TEST_F(ViewExpansion, WithPrsSpyTheParseTreeDumpsGoToTheEngineTrace) {
    // The fixture's connection goes to the data source without PrsSpy, so it is given up for new
    // handles. The statement can be allocated only once the new connection is open.
    disconnect();
    e2e::allocateHandles(env, dbc);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, sql("PlrViewSpy"), SQL_NTS, sql("KLOVUD"), SQL_NTS,
                                         sql("master"), SQL_NTS)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    // A view merged, a temporary table fixed up, a subquery rewritten: each query and the
    // texts it leaves in the trace, in order.
    const struct {
        const char* query;
        // Matched byte for byte, line ends and the spelling "Ater" included. The first text takes
        // the VLOW definition as kViews[1], so a view inserted before it in the array breaks this
        // case. The view appears as vlow because the query writes it so.
        std::vector<std::string> texts;
    } cases[] = {
        {"SELECT Client_Id FROM vlow",
         {std::string("\r\nMerging view vlow:(") + kViews[1].text + ")\r\n",
          "\r\n--------- After merging view vlow ----------\r\n"
          "SELECT View1Tab1 . Client_Id Client_Id FROM Company View1Tab1 \r\n",
          "\r\n-------------------------------\r\nSubSelectStmt\r\n   SELECT \r\n",
          "            IDENTIFIER Company\r\n"}},
        {"SELECT * FROM VGRP",
         {"\r\n--------- Ater Fixing up Temp Tab colrefs ----------\r\n"
          "SELECT TTCOL-0 FIRST_NAME , COUNT ( * ) N FROM People View1Tab1 \r\n"}},
        {"SELECT C.Company_Name FROM Company C WHERE C.Client_Id IN "
         "(SELECT N.Client_Id FROM Notes N)",
         {"SELECT C . Company_Name FROM Company C WHERE C . Client_Id IN \r\n",
          "SELECT C . Company_Name FROM Company C WHERE SubQuery_0 \r\n"}},
    };
    // The queries run in the order of the table, which the search below relies on. Their rows only
    // have to be there; what they hold is checked by the other tests.
    for (const auto& c : cases) EXPECT_FALSE(rows(c.query).empty()) << c.query;
    disconnect();

    // Binary mode keeps each \r\n as written, where a text mode that translates line ends would
    // make the expected texts miss. If the file is not there, trace is empty and the first search
    // fails.
    std::ifstream in(tmp_->file("spy.log"), std::ios::binary);
    const std::string trace{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Declared outside both loops, so the order is checked across the queries as well as within
    // one.
    size_t at = 0;
    for (const auto& c : cases) {
        for (const std::string& text : c.texts) {
            // The search starts after the previous match: a text of 40 bytes found at 100 makes
            // the next one start at 140. Other output may lie between two texts, but a text that
            // appears only earlier does not count.
            const size_t found = trace.find(text, at);
            // Has to stop the test, because npos plus the text's length would wrap round to a
            // small position and the later searches would start from a wrong place.
            ASSERT_NE(found, std::string::npos) << c.query << ": " << text << "\n" << trace;
            at = found + text.size();
        }
    }
}

}  // namespace
