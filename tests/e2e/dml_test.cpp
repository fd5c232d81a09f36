// INSERT, UPDATE and DELETE from end to end through the real unixODBC Driver Manager, over a
// data directory made by plrdata and filled by e2e_load_rows: rows inserted into the CRM
// tables get their generated identifiers and a journal record each, the CRM layer's refusals
// reach the application with their SQLSTATE and text, an UPDATE journals each changed field,
// row counts, DELETE runs its cascades, another user's private rows stay untouched, the soft
// lock one process holds refuses another process's update, and a long Notes text sent at
// execution time in pieces reads back whole.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/diag_records.h"
#include "tests/e2e/sample_data.h"
#include "tests/support/temp_dir.h"

namespace {

// Each test plays an ODBC 3 application against one data directory that the suite set-up creates
// and fills once, over a fresh connection as KLOVUD. A test sends its SQL through change(), which
// gives the row count, and reads the outcome through column(); both use the fixture's single
// statement handle and close it after a success, so calls can follow one another. journal() looks
// at the same directory from outside, through a plrdata process, and tests compare its count
// before and after a change. Rows written by one test stay for the next ones, so the tests work on
// different companies, persons and client ids.
SQLCHAR* sql(const std::string& s) {
    // ODBC prototypes take non-const text even for input, hence the cast. The pointer lives only
    // as long as the string: a temporary argument lasts until the end of the ODBC call it is
    // passed to, but the result must not be stored.
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

constexpr const char* kNull = "(null)";

class Changes : public ::testing::Test {
protected:
    // Runs once before the first test. The order matters: the ini files and the environment must
    // be in place before the first connection, and the data directory must exist before rows are
    // loaded into it.
    static void SetUpTestSuite() {
        tmp_ = new TempDir("plrdml");
        ASSERT_FALSE(tmp_->path().empty());
        // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
        // closed before anything reads it.
        std::ofstream(tmp_->file("odbcinst.ini"))
            << "[Pelorinth]\nDriver=" << PLR_DRIVER_PATH << "\n";
        std::ofstream(tmp_->file("odbc.ini"))
            << "[PlrChanges]\nDriver=Pelorinth\nDataDirectory=" << tmp_->file("data") << "/\n";
        // The final 1 overwrites a value already set on the machine. Child processes inherit these
        // variables, which is how isql finds PlrChanges later on.
        setenv("ODBCSYSINI", tmp_->path().c_str(), 1);
        setenv("ODBCINI", tmp_->file("odbc.ini").c_str(), 1);
        setenv("PELORINTH_INI", tmp_->file("PELWIN.INI").c_str(), 1);
        setenv("XDG_CONFIG_HOME", tmp_->file("config").c_str(), 1);
        const std::string data = tmp_->file("data");
        // std::system gives 0 only if the command ran and succeeded. The single quotes let the
        // path hold spaces; plrdata's normal output is dropped, while its errors still show.
        ASSERT_EQ(
            std::system((std::string(PLRDATA_PATH) + " create '" + data + "' >/dev/null").c_str()),
            0);
        // The tests count on these rows, for example Company 015 and Person 021.
        ASSERT_EQ(std::system((std::string(LOAD_ROWS_PATH) + " '" + data + "'").c_str()), 0);
    }
    static void TearDownTestSuite() {
        delete tmp_;
        tmp_ = nullptr;
    }

    void SetUp() override { connect("KLOVUD", "master"); }
    // GoogleTest runs this even after a failed ASSERT in the test body, so the handles are
    // released in that case too.
    void TearDown() override { disconnect(); }

    // Can be called in the middle of a test to change user, since it first closes what is open. A
    // failed ASSERT leaves only this method, with the handles made so far still in the members for
    // disconnect() to free.
    void connect(const char* user, const char* password) {
        disconnect();
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        // The version must be declared before a connection handle is allocated, or the Driver
        // Manager refuses the allocation. The number itself travels in the pointer argument.
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, sql("PlrChanges"), SQL_NTS, sql(user), SQL_NTS,
                                             sql(password), SQL_NTS)))
            << user;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    // Frees from the inside out: statement, connection, environment. A connection has to be
    // disconnected before its handle can be freed. Each handle is set to null afterwards, so a
    // second call, or one after a partly failed connect(), skips what is not there.
    void disconnect() {
        if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        stmt = SQL_NULL_HSTMT;
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        dbc = SQL_NULL_HDBC;
        if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
        env = SQL_NULL_HENV;
    }

    // Has to be called before the next ODBC function on the statement, which would clear its
    // diagnostics.
    std::string messages() {
        std::string all;
        for (const DiagRecord& d : diagnostics(SQL_HANDLE_STMT, stmt))
            all += "[" + d.state + "] " + d.message + "\n";
        return all;
    }
    // Runs a change: its row count, or -1 when it failed (the diagnostics stay to be read).
    SQLLEN change(const std::string& text) {
        SQLRETURN rc = SQLExecDirect(stmt, sql(text), SQL_NTS);
        // SQL_NO_DATA would land here as well, so a test that expects 0 requires the statement to
        // succeed and report zero rows.
        if (!SQL_SUCCEEDED(rc)) return -1;
        // Neither a real count nor the failure value, so a count that SQLRowCount left unset
        // stands out.
        SQLLEN count = -2;
        EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
        SQLFreeStmt(stmt, SQL_CLOSE);
        return count;
    }
    // The first column of every row of a query, as text (kNull for NULL).
    std::vector<std::string> column(const std::string& text) {
        std::vector<std::string> out;
        SQLRETURN rc = SQLExecDirect(stmt, sql(text), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << text << "\n" << messages();
        if (!SQL_SUCCEEDED(rc)) return out;
        while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
            std::string value;
            SQLLEN length = 0;
            // One call delivers at most 4095 characters plus the terminator: a text of 7500
            // arrives as 4095 and then 3405.
            char buffer[4096];
            // The value in pieces, so that a long one comes back whole.
            while (SQL_SUCCEEDED(
                rc = SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length))) {
                // Tested before the buffer is used, because a NULL value puts no text in it.
                if (length == SQL_NULL_DATA) {
                    value = kNull;
                    break;
                }
                value += buffer;
                // SQL_SUCCESS marks the last piece; SQL_SUCCESS_WITH_INFO means the value was cut
                // and more is to come.
                if (rc == SQL_SUCCESS) break;
            }
            out.push_back(value);
        }
        // The loop also ends on a fetch error; only SQL_NO_DATA shows that all rows were read.
        EXPECT_EQ(rc, SQL_NO_DATA) << messages();
        SQLFreeStmt(stmt, SQL_CLOSE);
        return out;
    }
    // Records in the change journal PLRTRAN.PEL, as plrdata counts them.
    static long journal() {
        std::string command =
            std::string(PLRDATA_PATH) + " stat '" + tmp_->file("data") + "' PLRTRAN.PEL";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return -1;
        char line[256] = "";
        // Remains -1 when plrdata prints nothing or a line of another form; "PLRTRAN.PEL: 12"
        // gives 12.
        long count = -1;
        if (std::fgets(line, sizeof line, pipe)) std::sscanf(line, "PLRTRAN.PEL: %ld", &count);
        pclose(pipe);
        return count;
    }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    static TempDir* tmp_;
};

// One pointer for the whole suite, because GoogleTest makes a new fixture object for each test.
TempDir* Changes::tmp_ = nullptr;

TEST_F(Changes, InsertsGetTheirIdentifiersAndJournalRecords) {
    long before = journal();
    // Stops here if the journal could not be read, which journal() reports as -1.
    ASSERT_GE(before, 0);
    ASSERT_EQ(change("INSERT INTO Company (Company_Name, Phone_1) VALUES ('Nordwind', '040 1')"), 1)
        << messages();
    // One record for the whole new row, although two fields were given.
    EXPECT_EQ(journal(), before + 1);
    std::vector<std::string> ids =
        column("SELECT Client_Id FROM Company WHERE Company_Name = 'Nordwind'");
    // Also guards the access to ids[0] below.
    ASSERT_EQ(ids.size(), 1u);
    const std::string id = ids[0];
    EXPECT_EQ(id.size(), 22u) << id;  // generated by the CRM layer
    // The INSERT named no owner; the connected user was filled in.
    EXPECT_EQ(column("SELECT Owner_Id FROM Company WHERE Client_Id = '" + id + "'"),
              std::vector<std::string>{"KLOVUD"});

    const std::string rows[] = {
        "INSERT INTO People (Client_Id, Last_Name, First_Name) VALUES ('" + id +
            "', 'Berg', 'Ada')",
        "INSERT INTO Address (Client_Id, Name, City) VALUES ('" + id + "', 'Main', 'Oslo')",
        "INSERT INTO Notes (Client_Id, Date, Time, Text) VALUES ('" + id +
            "', '2024/06/01', '09:00:00:00', 'first call')",
    };
    for (const std::string& text : rows) {
        long now = journal();
        EXPECT_EQ(change(text), 1) << text << "\n" << messages();
        // Asks only for growth, not for an exact number of records per table.
        EXPECT_GT(journal(), now) << text;
    }
    EXPECT_EQ(column("SELECT Last_Name FROM People WHERE Client_Id = '" + id + "'"),
              std::vector<std::string>{"Berg"});
    EXPECT_EQ(column("SELECT City FROM Address WHERE Client_Id = '" + id + "' AND Name = 'Main'"),
              std::vector<std::string>{"Oslo"});
    EXPECT_EQ(column("SELECT Text FROM Notes WHERE Client_Id = '" + id + "'"),
              std::vector<std::string>{"first call"});
}

TEST_F(Changes, RefusalsReachTheApplicationWithStateAndText) {
    const std::string id = sample::clientId(20);
    struct Case {
        std::string text;
        const char* state;
        const char* message;
    };
    const Case cases[] = {
        // The CRM layer's validation and business rules.
        {"INSERT INTO Company (Phone_1) VALUES ('040 2')", "HY000", "Null is invalid"},
        {"INSERT INTO Opportunity (Client_Id, Team_Id, Objective) VALUES ('" + id +
             "', 99, 'Sell')",
         "HY000", "Invalid Team Id"},
        // The engine's own checks.
        {"INSERT INTO Notes (Client_Id, Date, Time, Text) VALUES ('" + id +
             "', NULL, '09:00:00:00', 'x')",
         "23000", "Column <Date> not nullable."},
        {"INSERT INTO Company (Company_Name, Company_Name) VALUES ('a', 'b')", "42000",
         "Duplicate column found in insert list."},
        {"INSERT INTO Company (Company_Name) VALUES ('a', 'b')", "21S01",
         "Insert value list does not match column list."},
    };
    for (const Case& c : cases) {
        long before = journal();
        EXPECT_EQ(change(c.text), -1) << c.text;
        std::vector<DiagRecord> d = diagnostics(SQL_HANDLE_STMT, stmt);
        // Must be fatal, since d[0] is read next.
        ASSERT_FALSE(d.empty()) << c.text;
        EXPECT_EQ(d[0].state, c.state) << c.text << "\n" << d[0].message;
        // Looks for a part of the message, as the driver puts its own prefixes in front of the
        // text.
        EXPECT_NE(d[0].message.find(c.message), std::string::npos) << d[0].message;
        EXPECT_EQ(journal(), before) << c.text;  // nothing written
    }
}

TEST_F(Changes, UpdatesCountTheirRowsAndJournalEachChangedField) {
    // The underscore stands for exactly one character, so the pattern takes Company 010 to Company
    // 019, ten rows.
    EXPECT_EQ(change("UPDATE Company SET Phone_4 = '1' WHERE Company_Name LIKE 'Company 01_'"), 10)
        << messages();
    EXPECT_EQ(column("SELECT Phone_4 FROM Company WHERE Company_Name = 'Company 015'"),
              std::vector<std::string>{"1"});
    // No matching row is a success with count 0, not a failure.
    EXPECT_EQ(change("UPDATE Company SET Phone_4 = '1' WHERE Company_Name = 'Nobody'"), 0);

    // One changed field more, one journal record more; an unchanged value adds none.
    long before = journal();
    ASSERT_EQ(change("UPDATE People SET Title = 'Dr' WHERE Last_Name = 'Person 021'"), 1)
        << messages();
    // The cost of one changed field, measured rather than assumed. If it were 2, the three fields
    // set next would have to give 4.
    long one = journal() - before;
    EXPECT_GE(one, 1);
    before = journal();
    ASSERT_EQ(change("UPDATE People SET Title = 'Dr', Salutation = 'Dear', Initial = 'Q' "
                     "WHERE Last_Name = 'Person 022'"),
              1)
        << messages();
    EXPECT_EQ(journal() - before, one + 2);
    // Depends on the statement before: Title is already 'Dr' for this person, so only Salutation
    // changes and the growth equals that of a single field.
    before = journal();
    ASSERT_EQ(change("UPDATE People SET Title = 'Dr', Salutation = 'Hi' "
                     "WHERE Last_Name = 'Person 022'"),
              1)
        << messages();
    EXPECT_EQ(journal() - before, one);
    EXPECT_EQ(column("SELECT Salutation FROM People WHERE Last_Name = 'Person 022'"),
              std::vector<std::string>{"Hi"});
}

TEST_F(Changes, DeleteRunsItsCascades) {
    const std::string id = sample::clientId(4);
    // Makes sure there is a person to cascade to; otherwise the empty result after the delete
    // would prove nothing.
    ASSERT_EQ(column("SELECT Last_Name FROM People WHERE Client_Id = '" + id + "'").size(), 1u);
    EXPECT_EQ(change("DELETE FROM Company WHERE Company_Name = 'Company 004'"), 1) << messages();
    EXPECT_TRUE(column("SELECT Company_Name FROM Company WHERE Client_Id = '" + id + "'").empty());
    EXPECT_TRUE(column("SELECT Last_Name FROM People WHERE Client_Id = '" + id + "'").empty());
    EXPECT_TRUE(column("SELECT Text FROM Notes WHERE Client_Id = '" + id + "'").empty());
}

TEST_F(Changes, AnotherUsersPrivateRowsCannotBeChanged) {
    connect("BORIS", "boris");
    // The private rows simply do not match for BORIS: the statement succeeds with 0 rows instead
    // of failing.
    EXPECT_EQ(change("UPDATE Company SET Phone_1 = 'x' WHERE Company_Name LIKE 'Anna Private%'"), 0)
        << messages();
    EXPECT_EQ(change("DELETE FROM Company WHERE Company_Name LIKE 'Anna Private%'"), 0)
        << messages();
    connect("KLOVUD", "master");
    EXPECT_EQ(column("SELECT Company_Name FROM Company WHERE Company_Name LIKE 'Anna Private%' "
                     "AND Phone_1 = 'x'")
                  .size(),
              0u);
    // Shows both that no row was deleted and that KLOVUD can see these rows, so the zero found
    // just above is not a matter of visibility.
    EXPECT_EQ(
        column("SELECT Company_Name FROM Company WHERE Company_Name LIKE 'Anna Private%'").size(),
        static_cast<size_t>(sample::kAnnaPrivate));
}

// What isql, a second process, prints running one statement as VERA.
std::string isqlAsVera(const std::string& text) {
#ifdef PLR_CLIENT_PRELOAD
    // isql is not built with the sanitizers; their runtime must come first in its process.
    const std::string client = "LD_PRELOAD=" PLR_CLIENT_PRELOAD " ASAN_OPTIONS=detect_leaks=0 isql";
#else
    const std::string client = "isql";
#endif
    // The statement sits in double quotes for the shell, so the SQL's single quotes pass through,
    // but it must not contain double quotes, dollar signs or backticks. With -v isql prints the
    // diagnostics, and 2>&1 collects them whichever stream they go to.
    std::string command = "echo \"" + text + "\" | " + client + " -b -v PlrChanges VERA vera 2>&1";
    std::string out;
    // If the client cannot be started the result stays empty, and the caller's search for its text
    // fails.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe)) out += line;
        pclose(pipe);
    }
    return out;
}

TEST_F(Changes, TheSoftLockOfOneProcessRefusesAnothersUpdate) {
    const std::string id = sample::clientId(5);
    const std::string update =
        "UPDATE Company SET Phone_2 = 'second' WHERE Client_Id = '" + id + "'";
    // The first change of an entry makes its lock record, which the SoftLock table shows.
    ASSERT_EQ(change("UPDATE Company SET Phone_2 = 'first' WHERE Client_Id = '" + id + "'"), 1)
        << messages();
    // The count of 1 confirms that the lock record exists. The connection stays open while isql
    // runs, so two processes use the data at once.
    ASSERT_EQ(change("UPDATE SoftLock SET Locked = 1 WHERE Client_Id = '" + id + "'"), 1)
        << messages();
    std::string refused = isqlAsVera(update);
    EXPECT_NE(refused.find("Record locked"), std::string::npos) << refused;
    // The refused update must have left the first value in place.
    EXPECT_EQ(column("SELECT Phone_2 FROM Company WHERE Client_Id = '" + id + "'"),
              std::vector<std::string>{"first"});
    ASSERT_EQ(change("UPDATE SoftLock SET Locked = 0 WHERE Client_Id = '" + id + "'"), 1)
        << messages();
    // The same statement as before, so the released lock is the only difference.
    std::string done = isqlAsVera(update);
    EXPECT_NE(done.find("SQLRowCount returns 1"), std::string::npos) << done;
    EXPECT_EQ(column("SELECT Phone_2 FROM Company WHERE Client_Id = '" + id + "'"),
              std::vector<std::string>{"second"});
}

TEST_F(Changes, ALongNotesTextSentInPiecesReadsBackWhole) {
    const std::string id = sample::clientId(30);
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLPrepare(stmt,
                                 sql("INSERT INTO Notes (Client_Id, Date, Time, Text) VALUES ('" +
                                     id + "', '2024/06/02', '10:00:00:00', ?)"),
                                 SQL_NTS)))
        << messages();
    // Tells the driver that the value comes later through SQLPutData. The variable is bound by
    // address and read at each execution, so it must stay alive and unchanged through both rounds.
    SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
    // The value pointer 1 is no address but a token for the application, which SQLParamData hands
    // back to name the parameter it wants.
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 65500,
                                       0, reinterpret_cast<SQLPOINTER>(1), 0, &atExec)))
        << messages();
    // 2500 times k, then l, then m: 7500 characters. Different letters reveal a lost or swapped
    // piece, and the length exceeds column()'s buffer.
    std::string text;
    for (int piece = 0; piece < 3; ++piece)
        text += std::string(2500, static_cast<char>('k' + piece));
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << messages();
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << messages();
        if (round == 0) {
            // Abandoned after one piece: that row must never be written.
            ASSERT_TRUE(SQL_SUCCEEDED(SQLPutData(stmt, sql("abandoned"), SQL_NTS))) << messages();
            // Ends the wait for data but keeps the statement prepared and the parameter bound, so
            // the next round can execute it again.
            ASSERT_TRUE(SQL_SUCCEEDED(SQLCancel(stmt))) << messages();
            continue;
        }
        // The pieces are not terminated inside the text, so each call gives its length; piece 2
        // starts at offset 5000.
        for (int piece = 0; piece < 3; ++piece)
            ASSERT_TRUE(SQL_SUCCEEDED(
                SQLPutData(stmt, const_cast<char*>(text.data() + piece * 2500), 2500)))
                << messages();
        // The first SQLParamData only asked for the value; this one says it is complete and lets
        // the INSERT run.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLParamData(stmt, &token))) << messages();
    }
    SQLLEN count = 0;
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    // Drops the binding to the local atExec before the handle is used for other statements.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt, SQL_CLOSE);
    std::vector<std::string> texts =
        column("SELECT Text FROM Notes WHERE Client_Id = '" + id + "' AND Date = '2024/06/02'");
    // The abandoned row would have the same client and date, so it would show up here as a second
    // one.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].size(), text.size());
    EXPECT_EQ(texts[0], text);

    // An UPDATE copies a long parameter's value into the column in pieces.
    std::string other(7000, 'u');
    // 7003 characters in all; the different tail shows whether the end of the value arrived.
    other += "end";
    SQLLEN length = static_cast<SQLLEN>(other.size());
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(
        stmt,
        sql("UPDATE Notes SET Text = ? WHERE Client_Id = '" + id + "' AND Date = '2024/06/02'"),
        SQL_NTS)))
        << messages();
    // Here the length is the real one, so the driver takes the value straight from the string
    // during SQLExecute, and both must live until then.
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 65500,
                                       0, other.data(), length, &length)))
        << messages();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << messages();
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(
        column("SELECT Text FROM Notes WHERE Client_Id = '" + id + "' AND Date = '2024/06/02'"),
        std::vector<std::string>{other});
}

// The query of an INSERT reads the INSERT's markers, here one sent at execution, with other
// values at each execution.
TEST_F(Changes, AnInsertsQueryReadsItsParametersAtEachExecution) {
    // The only marker is in the SELECT, which supplies the client id and the text of the new note.
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLPrepare(stmt,
                   sql("INSERT INTO Notes (Client_Id, Date, Time, Text) SELECT c.Client_Id, "
                       "'2024/06/03', '10:00:00:00', c.Company_Name FROM Company c "
                       "WHERE c.Client_Id = ?"),
                   SQL_NTS)))
        << messages();
    SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 24,
                                               0, reinterpret_cast<SQLPOINTER>(1), 0, &atExec)))
        << messages();
    // If the query kept the value of its first execution, client 41 would get two notes and client
    // 42 none.
    for (int n : {41, 42}) {
        ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << messages();
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << messages();
        std::string id = sample::clientId(n);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLPutData(stmt, id.data(), static_cast<SQLLEN>(id.size()))))
            << messages();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLParamData(stmt, &token))) << messages();
        SQLLEN count = 0;
        EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, 1) << n;
    }
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt, SQL_CLOSE);
    // The date belongs to this test alone, so exactly one note per client may appear, holding that
    // company's name.
    for (int n : {41, 42})
        EXPECT_EQ(column("SELECT Text FROM Notes WHERE Client_Id = '" + sample::clientId(n) +
                         "' AND Date = '2024/06/03'"),
                  std::vector<std::string>{sample::companyName(n)});
}

}  // namespace
