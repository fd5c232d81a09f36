// Index choice from end to end: over a data directory filled with the sample rows, queries
// with WHERE conditions on key and non-key columns, and joins in both orders of their FROM
// lists, give the same rows when their tables are read through key ranges as when the
// NoIndexes switch makes every table a scan.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/sample_data.h"
#include "tests/support/temp_dir.h"

namespace {

// The ODBC calls take a non-const SQLCHAR*, hence both casts. The result points into s and is good
// only as long as s lives: a temporary made from a literal lasts to the end of the full
// expression, which covers the call it is passed to.
SQLCHAR* sql(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

using Row = std::vector<std::string>;

// The data directory and ini files are made once for the suite, while each test gets its own
// connection, opened on PlrIndexes by SetUp. A test can move to the other data source with
// disconnect() and then connect(), because rows() works on whatever dbc currently holds.
class IndexAnswers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = new TempDir("plri");
        ASSERT_FALSE(tmp_->path().empty());
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before anything later reads it.
        std::ofstream(tmp_->file("odbcinst.ini"))
            << "[Pelorinth]\nDriver=" << PLR_DRIVER_PATH << "\n";
        // Both sources name the same data directory and differ only in NoIndexes, so a difference
        // between their rows comes from how the tables are read.
        std::ofstream(tmp_->file("odbc.ini"))
            << "[PlrIndexes]\nDriver=Pelorinth\nDataDirectory=" << tmp_->file("data")
            << "/\nTrueDate=TRUE\n\n[PlrScans]\nDriver=Pelorinth\nDataDirectory="
            << tmp_->file("data") << "/\nTrueDate=TRUE\nNoIndexes=ON\n";
        // The final 1 replaces a value already in the environment, so the machine's own ODBC setup
        // does not take part. These are set before the two programs below start, since child
        // processes inherit them.
        setenv("ODBCSYSINI", tmp_->path().c_str(), 1);
        setenv("ODBCINI", tmp_->file("odbc.ini").c_str(), 1);
        setenv("PELORINTH_INI", tmp_->file("PELWIN.INI").c_str(), 1);
        setenv("XDG_CONFIG_HOME", tmp_->file("config").c_str(), 1);
        const std::string data = tmp_->file("data");
        // The single quotes keep a path with spaces as one shell argument. Only standard output is
        // discarded, so an error message still reaches the test log.
        ASSERT_EQ(
            std::system((std::string(PLRDATA_PATH) + " create '" + data + "' >/dev/null").c_str()),
            0);
        // The loader gets the directory the previous command creates, so the two must run in this
        // order.
        ASSERT_EQ(std::system((std::string(LOAD_ROWS_PATH) + " '" + data + "'").c_str()), 0);
    }
    static void TearDownTestSuite() {
        delete tmp_;
        tmp_ = nullptr;
    }
    void SetUp() override { connect("PlrIndexes"); }
    void connect(const char* dsn) {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        // The ODBC version has to be set before a connection handle is allocated from the
        // environment. The attribute is an integer, passed in the pointer argument itself.
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLConnect(dbc, sql(dsn), SQL_NTS, sql("KLOVUD"), SQL_NTS, sql("master"), SQL_NTS)));
    }
    void TearDown() override { disconnect(); }
    // Undoes connect() in reverse: a connection must be closed before its handle is freed, and the
    // environment can go only after its connections. The members keep their old values until
    // connect() overwrites them.
    void disconnect() {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // Diagnostic records count from 1, and the loop ends when SQLGetDiagRec answers SQL_NO_DATA.
    // Text too long for the buffer is cut but still counts as success, so later records are read
    // too. Call it before the statement's next ODBC call, which would discard the records.
    std::string messages(SQLHSTMT stmt) {
        SQLCHAR state[6] = {}, text[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::string all;
        for (SQLSMALLINT i = 1; SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, i, state,
                                                            &native, text, sizeof text, &length));
             ++i)
            all += std::string(reinterpret_cast<char*>(state)) + " " +
                   reinterpret_cast<char*>(text) + "\n";
        return all;
    }
    // Every row of the query, sorted.
    std::vector<Row> rows(const std::string& text) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        std::vector<Row> out;
        SQLRETURN rc = SQLExecDirect(stmt, sql(text), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << text << "\n" << messages(stmt);
        // Stays 0 when the execution failed, which skips both the fetch loop and the check after
        // it. The caller then gets an empty list, with the failure already recorded.
        SQLSMALLINT columns = 0;
        if (SQL_SUCCEEDED(rc)) SQLNumResultCols(stmt, &columns);
        while (columns > 0 && SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
            Row row;
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                char buffer[600] = "";
                SQLLEN length = 0;
                SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &length);
                // For a NULL the indicator is SQL_NULL_DATA and the buffer holds no value; the
                // marker keeps NULL apart from an empty string in the comparison.
                row.push_back(length == SQL_NULL_DATA ? "(null)" : buffer);
            }
            out.push_back(row);
        }
        if (columns > 0) {
            // The loop also stops on a fetch error, which would otherwise pass for a shorter
            // result.
            EXPECT_EQ(rc, SQL_NO_DATA) << text << "\n" << messages(stmt);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        // Without ORDER BY the row order is open, and a key range and a scan may well deliver
        // differently. Duplicates are kept, so a row returned twice by one of them still shows up
        // as a difference.
        std::sort(out.begin(), out.end());
        return out;
    }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    // Static because SetUpTestSuite runs before any fixture object exists.
    static TempDir* tmp_;
};

TempDir* IndexAnswers::tmp_ = nullptr;

// Quotes inside s are not doubled, so s must contain none.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

TEST_F(IndexAnswers, KeyRangesGiveTheRowsOfAScan) {
    using sample::clientId;
    const std::string id5 = quoted(clientId(5)), id17 = quoted(clientId(17));
    const std::string id10 = quoted(clientId(10)), id20 = quoted(clientId(20));
    const std::string id100 = quoted(clientId(100)), id50 = quoted(clientId(50));
    const std::string prefix = clientId(1).substr(0, 9);
    // {where, the least number of rows it must give}
    const std::vector<std::pair<std::string, size_t>> wheres = {
        {"Client_Id = " + id17, 1},
        {"Client_Id = " + id5 + " AND Contact_Number = 0", 0},
        {"Client_Id > " + id100 + " AND Company_Name < 'Company 150'", 49},
        {"Client_Id >= " + id100, 100},
        {"Client_Id < " + id10, 9},
        {"Client_Id <= " + id10 + " AND Client_Id > " + quoted(clientId(3)), 7},
        {"Client_Id BETWEEN " + id10 + " AND " + id20, 11},
        {"Client_Id LIKE '" + prefix + "%'", 99},
        {"Client_Id LIKE '" + clientId(12).substr(0, 11) + "_%'", 1},
        {"Client_Id = " + id10 + " AND Client_Id = " + id20, 0},
        {"Client_Id IN (" + id5 + ", " + id17 + ", " + id17 + ", 'none')", 2},
        {"Client_Id IN (" + id5 + ", " + id17 + ") AND Contact_Number = 0", 0},
        {"Name_Type = 'C' AND Company_Name >= 'Company 100'", 0},
        {"Company_Name = 'Company 010'", 1},
        {"Data_Machine_Id > 0 AND Sequence_Number BETWEEN 10 AND 30", 0},
        {"Sequence_Number = 3 OR Client_Id = " + id17, 1},
        {"Client_Id = " + id17 + " OR Client_Id = " + id5 + " OR Client_Id = " + id17, 2},
        {"(Client_Id = " + id17 + " AND Contact_Number = 0) OR (Client_Id = " + id20 +
             " AND Contact_Number = 0)",
         0},
        {"Sequence_Number = 12 OR Sequence_Number = 40 OR Sequence_Number = 9999", 1},
        {"Reverse_Phone_1 IS NULL", 0},
        {"Reverse_Phone_1 LIKE '4%'", 0},
        {"NOT Client_Id < " + id50, 100},
        {"Client_Id > " + quoted(clientId(180) + "XXXXXXXXXXXXXXXXXXXX"), 0},
        {"Client_Id NOT BETWEEN " + id10 + " AND " + id100, 99},
        {"Client_Id NOT BETWEEN " + id100 + " AND " + id10, 200},
        {"NOT Client_Id BETWEEN " + quoted(clientId(0).substr(0, 3)) + " AND " + id5, 195},
        {"Data_Machine_Id = 1234567890 AND Sequence_Number NOT BETWEEN 12 AND 200", 0},
        {"Data_Machine_Id = 1234567890 AND Sequence_Number NOT BETWEEN 200 AND 12", 0},
        {"Data_Machine_Id NOT BETWEEN 5 AND 1234567889", 0},
        {"Data_Machine_Id = 1234567890 AND Sequence_Number < 15", 4},
        {"Data_Machine_Id = 1234567890 AND Sequence_Number IS NULL", 0},
        {"Data_Machine_Id NOT BETWEEN 1234567890 AND 1234567899", 0},
        // Ranges without a start key: the scan starts at the index's first key.
        {"Client_Id <= " + id10, 10},
        {"Client_Id < " + id10 + " AND Company_Name <> 'x'", 9},
        {"Client_Id < " + quoted(clientId(1)), 0},
        {"Client_Id IS NULL", 0},
        {"Client_Id IS NULL OR Client_Id = " + id5, 1},
        {"Client_Id <= " + quoted(clientId(0).substr(0, 3)), 0},
        {"Client_Id LIKE '%" + clientId(7).substr(3) + "'", 1},
    };
    // The WHERE queries go in first, so queries[i] belongs to wheres[i]; the minimum lookup at the
    // end relies on that. New joins must be appended after them.
    std::vector<std::string> queries;
    for (const auto& [where, least] : wheres)
        queries.push_back("SELECT Company_Name, Client_Id, Sequence_Number FROM Company WHERE " +
                          where);
    // Joins, both orders of the FROM list.
    const std::string joinWhere = " WHERE c.Client_Id = p.Client_Id AND c.Client_Id < " + id50;
    // The bound names only the company's key; the equality makes it hold for the people's key as
    // well.
    queries.push_back("SELECT c.Company_Name, p.Last_Name FROM Company c, People p" + joinWhere);
    queries.push_back("SELECT c.Company_Name, p.Last_Name FROM People p, Company c" + joinWhere);
    const std::string join2 = " WHERE c.Client_Id = n.Client_Id AND n.Client_Id >= " + id20 +
                              " AND c.Company_Name <> 'x'";
    // Here the bound is on the notes' key instead, and the company has just an inequality on its
    // name.
    queries.push_back("SELECT c.Company_Name, n.Type FROM Company c, Notes n" + join2);
    queries.push_back("SELECT c.Company_Name, n.Type FROM Notes n, Company c" + join2);
    // Inner tables whose join predicate bounds the key only from above.
    const std::string join3 =
        " WHERE n.Client_Id < c.Client_Id AND c.Client_Id <= " + quoted(clientId(6));
    queries.push_back("SELECT c.Client_Id, n.Type FROM Company c, Notes n" + join3);
    queries.push_back("SELECT c.Client_Id, n.Type FROM Notes n, Company c" + join3);
    // Three tables in a chain and in a cycle, in several FROM orders: the join ordering
    // picks the driving table and the inner tables whatever the FROM order.
    const std::string chain =
        " WHERE c.Client_Id = p.Client_Id AND p.Client_Id = n.Client_Id"
        " AND c.Client_Id < " +
        id20;
    // The added equality already follows from the other two, so it closes the cycle without
    // changing the rows.
    const std::string cycle = chain + " AND n.Client_Id = c.Client_Id";
    // Three of the six possible orders, each run with the chain and with the cycle, give six
    // queries.
    for (const std::string& from :
         {std::string("Company c, People p, Notes n"), std::string("Notes n, People p, Company c"),
          std::string("People p, Notes n, Company c")}) {
        queries.push_back("SELECT c.Company_Name, p.Last_Name, n.Type FROM " + from + chain);
        queries.push_back("SELECT c.Company_Name, p.Last_Name, n.Type FROM " + from + cycle);
    }
    // Tables that no predicate connects: cross products.
    queries.push_back(
        "SELECT c.Client_Id, p.Last_Name FROM Company c, People p WHERE c.Client_Id = " + id5 +
        " AND p.Last_Name = 'Person 017'");

    std::vector<std::vector<Row>> ranged;
    // Runs on the PlrIndexes connection from SetUp, so all results must be collected before the
    // disconnect below.
    for (const std::string& q : queries) ranged.push_back(rows(q));
    // The same queries on a data source whose NoIndexes switch makes every table a scan.
    disconnect();
    // Replaces env and dbc, so TearDown closes this connection rather than the first one.
    connect("PlrScans");
    for (size_t i = 0; i < queries.size(); ++i) {
        std::vector<Row> scanned = rows(queries[i]);
        EXPECT_EQ(ranged[i], scanned) << queries[i];
        // Equal results could both be wrongly empty, so a minimum is checked too. Index 0 takes 1
        // from the first WHERE case, and the joins, from wheres.size() on, must each give at least
        // one row. A minimum of 0 leaves only the comparison.
        const size_t least = i < wheres.size() ? wheres[i].second : 1;
        EXPECT_GE(scanned.size(), least) << queries[i];
    }
}

}  // namespace
