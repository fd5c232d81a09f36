// ORDER BY, GROUP BY, HAVING, DISTINCT and the set functions from end to end, checked against
// SQLite: a few thousand rows are written through the driver, read back and copied into an
// SQLite database in memory, and the same queries over both give the same rows (in the same
// order where ORDER BY fixes it). The engine orders character values without regard to case,
// and case variants that every key leaves equal byte by byte, which SQLite gives with COLLATE
// NOCASE keys followed by the plain columns after the last key; its groups and DISTINCT
// compare values byte for byte, as SQLite's do. WHERE conditions, fixed and drawn at random,
// run under the default switches and under NoIndexes, NoJoinOpt and NoFiltOpt: every setting
// gives the rows of the plain scan, and so does SQLite, whose text columns compare without
// regard to case and whose LIKE keeps case, as the engine's.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/lite_mirror.h"

namespace {

using e2e::kNull;
using e2e::normalized;
using e2e::Row;
using e2e::sql;

constexpr int kActivities = 3000;

class Ordering : public e2e::LiteMirror {
protected:
    static void SetUpTestSuite() { prepareMirror<Ordering>("plrord", "PlrOrder", kActivities); }
};

using Case = e2e::LiteCase;

TEST_F(Ordering, QueriesGiveTheRowsOfSqlite) {
    const Case cases[] = {
        // ORDER BY: one table, several keys in both directions, NULLs, case variants.
        {"SELECT Activity_Id, Name, Effort FROM Activity ORDER BY Effort DESC, Name, Activity_Id",
         "SELECT activity_id, name, effort FROM activity "
         "ORDER BY effort DESC, name COLLATE NOCASE, activity_id, name",
         true},
        {"SELECT Name, Activity_Id FROM Activity ORDER BY 2 DESC", nullptr, true},
        {"SELECT Activity_Id, Effort + Icon_Type FROM Activity ORDER BY Effort + Icon_Type, 1",
         nullptr, true},
        {"SELECT Activity_Id, Cost FROM Activity WHERE Icon_Type = 3 ORDER BY Cost DESC, "
         "Activity_Id",
         nullptr, true},
        // ORDER BY over joins: columns of both tables after the sort, a null inner side kept.
        {"SELECT c.Company_Name, p.Last_Name FROM Company c, People p "
         "WHERE c.Client_Id = p.Client_Id ORDER BY p.Last_Name DESC, c.Company_Name",
         "SELECT c.company_name, p.last_name FROM company c, people p "
         "WHERE c.client_id = p.client_id ORDER BY p.last_name COLLATE NOCASE DESC, "
         "c.company_name COLLATE NOCASE, p.last_name DESC, c.company_name",
         true},
        {"SELECT c.Company_Name, n.Date, n.Time FROM Company c LEFT OUTER JOIN Notes n "
         "ON c.Client_Id = n.Client_Id ORDER BY n.Date, c.Company_Name",
         "SELECT c.company_name, n.date, n.time FROM company c LEFT OUTER JOIN notes n "
         "ON c.client_id = n.client_id ORDER BY n.date, c.company_name COLLATE NOCASE, "
         "c.company_name",
         true},
        {"SELECT Date FROM Notes ORDER BY Date", nullptr, true},
        // GROUP BY, HAVING and the set functions.
        {"SELECT Name, COUNT(*), COUNT(Effort), SUM(Effort), MIN(Cost), MAX(Activity_Id), "
         "AVG(Cost) FROM Activity GROUP BY Name",
         nullptr, false},
        {"SELECT Icon_Type, Detail, SUM(Cost) FROM Activity GROUP BY Icon_Type, Detail "
         "HAVING COUNT(*) > 100",
         nullptr, false},
        {"SELECT Icon_Type, COUNT(*) FROM Activity GROUP BY Icon_Type ORDER BY 2 DESC, 1", nullptr,
         true},
        {"SELECT Effort, COUNT(*) FROM Activity GROUP BY Effort", nullptr, false},
        {"SELECT p.First_Name, COUNT(*) FROM Company c, People p "
         "WHERE c.Client_Id = p.Client_Id GROUP BY p.First_Name",
         nullptr, false},
        {"SELECT COUNT(*), COUNT(Effort), SUM(Cost), MIN(Effort), MAX(Effort), AVG(Effort) "
         "FROM Activity",
         nullptr, false},
        {"SELECT MIN(Date), MAX(Date), COUNT(*) FROM Notes", nullptr, false},
        // DISTINCT.
        {"SELECT DISTINCT Icon_Type, Name FROM Activity", nullptr, false},
        {"SELECT DISTINCT Effort FROM Activity ORDER BY 1", nullptr, true},
        {"SELECT DISTINCT Date FROM Notes", nullptr, false},
    };
    expectSameRows(cases);
}

// Long values that share their first 255 bytes stay apart under DISTINCT and GROUP BY, come
// back whole, and equal ones form one group however they arrive.
TEST_F(Ordering, LongValuesAreComparedWhole) {
    const std::string common(300, 'n');
    const std::string client =
        query("SELECT Client_Id FROM Company WHERE Company_Name = 'Company 003'").at(0).at(0);
    for (const char* tail : {"X", "Y", "X", "Y", "X"})
        exec("INSERT INTO Notes (Client_Id, Contact_Number, Date, Time, Text) VALUES ('" + client +
             "', 0, {d '2025-02-01'}, '09:00:00:00', '" + common + tail + "')");
    const std::string where = " FROM Notes WHERE Date = {d '2025-02-01'}";
    std::vector<Row> distinct = query("SELECT DISTINCT Text" + where);
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(distinct, (std::vector<Row>{{common + "X"}, {common + "Y"}}));
    std::vector<Row> groups = query("SELECT Text, COUNT(*)" + where + " GROUP BY Text");
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (std::vector<Row>{{common + "X", "3"}, {common + "Y", "2"}}));
}

// ---- WHERE conditions under every switch setting ----

// One value of a condition: an integer or a text, or NULL (parameters only); or a date
// "yyyy-mm-dd" (a time of day after it for a timestamp), bound as SQL_DATE from cType and
// written as a date literal of its day.
struct Value {
    std::string text;  // the integer's digits, or the text itself
    bool isText = false;
    bool isNull = false;
    SQLSMALLINT cType = 0;  // SQL_C_DATE, SQL_C_TIMESTAMP or SQL_C_CHAR for a date
    std::string literal() const {
        if (isNull) return "NULL";
        if (cType) return "{d '" + text.substr(0, 10) + "'}";
        if (!isText) return text;
        std::string quoted = "'";
        for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        return quoted + "'";
    }
};

// A condition's SQL text with "?" for each value, and its values.
struct Condition {
    std::string text;
    std::vector<Value> values;
    // The text with every value written as a literal.
    std::string literal() const {
        std::string out;
        size_t v = 0;
        for (char c : text) {
            if (c == '?' && v < values.size())
                out += values[v++].literal();
            else
                out += c;
        }
        return out;
    }
};

// A query's answer: its rows in order, or the SQLSTATE it failed with.
struct Answer {
    std::string failure;
    std::string states;  // of every diagnostic of a failure, in order
    std::vector<Row> rows;
    bool operator==(const Answer& o) const { return failure == o.failure && rows == o.rows; }
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
    if (!a.failure.empty()) return out << "failed " << a.failure;
    out << a.rows.size() << " rows:";
    for (size_t i = 0; i < a.rows.size() && i < 8; ++i) {
        out << " (";
        for (const std::string& v : a.rows[i]) out << v << ",";
        out << ")";
    }
    return out;
}

// A column the conditions test, with the values they compare it with.
struct TestedColumn {
    const char* name;
    bool text;
    std::vector<std::string> values;
};

// A table of the conditions: the columns its rows are shown by, the columns tested.
struct TestedTable {
    const char* name;
    const char* shown;
    std::vector<TestedColumn> columns;
};

// The text of a condition for SQLite: date literals as their texts.
std::string withoutEscapes(std::string text) {
    for (size_t at; (at = text.find("{d '")) != std::string::npos;) {
        text.erase(at, 3);
        text.erase(text.find("'}", at + 1) + 1, 1);
    }
    return text;
}

// One connection with a switch setting given in its connection string.
struct Setting {
    const char* name;
    const char* attributes;
    const char* dsn = "PlrText";
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

class Conditions : public Ordering {
protected:
    // The same data directory as a data source whose dates are texts (TrueDate off), so that
    // text bounds on date keys are conditions a user can write.
    static void SetUpTestSuite() {
        Ordering::SetUpTestSuite();
        if (::testing::Test::HasFatalFailure()) return;
        std::ofstream(tmp_->file("odbc.ini"), std::ios::app)
            << "\n"
            << e2e::dataSource("PlrText", tmp_->file("data") + "/");
    }

    void SetUp() override {
        Ordering::SetUp();
        for (Setting& s : settings_) {
            e2e::allocateHandles(s.env, s.dbc);
            if (HasFatalFailure()) return;
            const std::string in =
                std::string("DSN=") + s.dsn + ";UID=KLOVUD;PWD=master;" + s.attributes;
            SQLCHAR out[512];
            SQLSMALLINT length = 0;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(s.dbc, nullptr, sql(in), SQL_NTS, out,
                                                       sizeof out, &length, SQL_DRIVER_NOPROMPT)))
                << in;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &s.stmt), SQL_SUCCESS);
        }
    }
    void TearDown() override {
        for (Setting& s : settings_) {
            if (s.stmt) SQLFreeHandle(SQL_HANDLE_STMT, s.stmt);
            if (s.dbc) {
                SQLDisconnect(s.dbc);
                SQLFreeHandle(SQL_HANDLE_DBC, s.dbc);
            }
            if (s.env) SQLFreeHandle(SQL_HANDLE_ENV, s.env);
            s = Setting{s.name, s.attributes, s.dsn};
        }
        Ordering::TearDown();
    }

    // The query's rows (sorted) through one connection, each value bound as a parameter in
    // place of its "?", or the state it failed with.
    static Answer run(SQLHSTMT stmt, const std::string& text, const std::vector<Value>& values) {
        Answer answer;
        std::vector<SQLLEN> lengths(values.size());
        std::vector<SQLINTEGER> numbers(values.size());
        std::vector<SQL_DATE_STRUCT> dates(values.size());
        std::vector<SQL_TIMESTAMP_STRUCT> stamps(values.size());
        SQLRETURN rc = SQLPrepare(stmt, sql(text), SQL_NTS);
        for (size_t i = 0; SQL_SUCCEEDED(rc) && i < values.size(); ++i) {
            const Value& v = values[i];
            const auto n = static_cast<SQLUSMALLINT>(i + 1);
            lengths[i] = v.isNull ? SQL_NULL_DATA : static_cast<SQLLEN>(v.text.size());
            if (v.cType == SQL_C_DATE || v.cType == SQL_C_TIMESTAMP) {
                SQL_TIMESTAMP_STRUCT& t = stamps[i];
                t = SQL_TIMESTAMP_STRUCT{};
                std::sscanf(v.text.c_str(), "%hd-%hu-%hu %hu:%hu:%hu", &t.year, &t.month, &t.day,
                            &t.hour, &t.minute, &t.second);
                dates[i] = SQL_DATE_STRUCT{t.year, t.month, t.day};
                if (!v.isNull) lengths[i] = 0;
                rc = SQLBindParameter(
                    stmt, n, SQL_PARAM_INPUT, v.cType, SQL_DATE, 10, 0,
                    v.cType == SQL_C_DATE ? static_cast<SQLPOINTER>(&dates[i]) : &stamps[i], 0,
                    &lengths[i]);
            } else if (v.isText || v.cType == SQL_C_CHAR) {
                rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR,
                                      v.cType ? SQL_DATE : SQL_VARCHAR,
                                      std::max<size_t>(v.text.size(), 1), 0,
                                      const_cast<char*>(v.text.c_str()), 0, &lengths[i]);
            } else {
                numbers[i] = v.isNull ? 0 : static_cast<SQLINTEGER>(std::stoll(v.text));
                if (!v.isNull) lengths[i] = 0;
                rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0,
                                      &numbers[i], 0, &lengths[i]);
            }
        }
        if (SQL_SUCCEEDED(rc)) rc = SQLExecute(stmt);
        if (SQL_SUCCEEDED(rc)) {
            SQLSMALLINT columns = 0;
            SQLNumResultCols(stmt, &columns);
            while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
                Row row;
                for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                    char buffer[512] = "";
                    SQLLEN length = 0;
                    SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &length);
                    row.push_back(length == SQL_NULL_DATA ? kNull : normalized(buffer));
                }
                answer.rows.push_back(row);
            }
        }
        if (rc != SQL_NO_DATA) {
            std::vector<DiagRecord> d = diagnostics(SQL_HANDLE_STMT, stmt);
            answer.failure = d.empty() ? "?" : d[0].state + " " + d[0].message;
            for (const DiagRecord& r : d) answer.states += r.state + " ";
            answer.rows.clear();
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        std::sort(answer.rows.begin(), answer.rows.end());
        return answer;
    }

    // Runs the condition over the table under every setting of the group (its second the plain
    // scan, NoIndexes), with its values as literals and as parameters: every answer must be
    // the one of the plain scan of the same form, and the literal form's, when asked, SQLite's
    // over its copy of the table (the name with the prefix lite); so must the parameters' when
    // they read as their literals (bothToSqlite) and the scan takes them.
    Answer check(std::span<Setting> group, const char* lite, const TestedTable& table,
                 const Condition& c, bool withSqlite, bool bothToSqlite = false) {
        const std::string head = std::string("SELECT ") + table.shown + " FROM " + table.name;
        const std::string literal = head + " WHERE " + c.literal();
        const std::string marked = head + " WHERE " + c.text;
        const Answer reference = run(group[1].stmt, literal, {});
        const Answer marks = run(group[1].stmt, marked, c.values);
        for (const Setting& s : group) {
            EXPECT_EQ(run(s.stmt, literal, {}), reference) << s.name << ": " << literal;
            // A parameter the filter cannot convert fails the scan at the first row that
            // reaches it, which a narrower plan may never read: only answers are compared.
            if (!c.values.empty() && marks.failure.empty()) {
                EXPECT_EQ(run(s.stmt, marked, c.values), marks)
                    << s.name << " with parameters: " << literal;
            }
        }
        if (withSqlite && reference.failure.empty()) {
            std::vector<Row> theirs =
                liteQuery(std::string("SELECT ") + table.shown + " FROM " + lite + table.name +
                          " WHERE " + withoutEscapes(c.literal()));
            std::sort(theirs.begin(), theirs.end());
            EXPECT_EQ(reference.rows, theirs) << "SQLite: " << literal;
            if (bothToSqlite && marks.failure.empty()) {
                EXPECT_EQ(marks.rows, theirs) << "SQLite with parameters: " << literal;
            }
        }
        return reference;
    }
    Answer check(const TestedTable& table, const Condition& c, bool withSqlite) {
        return check(textDates(), "w_", table, c, withSqlite);
    }

    // Values of a column as the driver reads them (dates as texts), to compare it with.
    std::vector<std::string> sampleValues(const char* table, const char* column) {
        std::vector<std::string> out;
        const Answer a =
            run(settings_[1].stmt, std::string("SELECT DISTINCT ") + column + " FROM " + table, {});
        EXPECT_EQ(a.failure, "") << table << "." << column;
        for (const Row& r : a.rows)
            if (r[0] != kNull) out.push_back(r[0]);
        return out;
    }

    // The rows these tests add, once per suite: notes of several types and days, addresses
    // whose cities differ in case, opportunities without a strategy (stored as 0, read as
    // NULL) and a company whose name is longer than its key's part of the column; then the
    // tables as the driver reads them, copied into SQLite.
    void addRows() {
        if (rowsAdded_) return;
        rowsAdded_ = true;
        const std::string client =
            query("SELECT Client_Id FROM Company WHERE Company_Name = 'Company 003'").at(0).at(0);
        const char* cities[] = {
            "kristiansand",  "Kristiansund", "KRISTIAN", "Kristiaa",
            "kristian sand", "kristib",      "Oslo",     "oslo",
            "OSLO",          "Bergen",       "Aalesund", "Zz top town with a very long name 39c"};
        int n = 0;
        for (const char* city : cities) {
            for (int k = 0; k < 2; ++k, ++n) {
                const std::string zip = n % 3 ? "'N-0" + std::to_string(150 + n) + "'" : "NULL";
                exec("INSERT INTO Address (Client_Id, Name, City, Zip_Code) VALUES ('" + client +
                     "', 'a" + std::to_string(n) + "', '" + city + "', " + zip + ")");
            }
        }
        exec("INSERT INTO Address (Client_Id, Name) VALUES ('" + client + "', 'no city')");
        for (int i = 0; i < 24; ++i)
            exec("INSERT INTO Notes (Client_Id, Contact_Number, Date, Time, Type, Text) VALUES ('" +
                 client + "', 0, {d '2020-0" + std::to_string(1 + i % 9) + "-1" +
                 std::to_string(i % 10) + "'}, '1" + std::to_string(i % 10) + ":00:00:00', " +
                 std::to_string(i % 4) + ", 'note " + std::to_string(i) + "')");
        // Negative values of signed integer keys, which the storage layer keeps after the
        // largest positive one: the client's addresses from -5536 up and an address -1 after
        // its 0 (a later key column), activities near both ends of INTEGER (the first one).
        exec("INSERT INTO Address (Client_Id, Address_Id, Name) VALUES ('" + client +
             "', -1, 'last')");
        for (const char* id : {"-2147480000", "-5536", "-1", "2147480000"})
            exec(std::string(
                     "INSERT INTO Activity (Activity_Id, Icon_Type, Name, Detail) VALUES (") +
                 id + ", 1, 'signed', 'd')");
        for (int i = 0; i < 4; ++i)
            exec("INSERT INTO Opportunity (Client_Id, Team_Id, Objective) VALUES ('" + client +
                 "', 1, 'goal " + std::to_string(i) + "')");
        exec("INSERT INTO Company (Company_Name, Owner_Id, Client_Id) VALUES ('" + kLongName +
             "', 'KLOVUD', 'LONGNAME1')");
        // Read through the data source the conditions run on, whose dates are texts.
        std::swap(stmt, settings_[1].stmt);
        copy(
            "Company",
            "Data_Machine_Id, Sequence_Number, Name_Type, Company_Name, Client_Id, Contact_Number, "
            "Phone_1, Private",
            "data_machine_id INTEGER, sequence_number INTEGER, name_type TEXT COLLATE NOCASE, "
            "company_name TEXT COLLATE NOCASE, client_id TEXT COLLATE NOCASE, contact_number "
            "INTEGER, phone_1 TEXT COLLATE NOCASE, private INTEGER",
            "w_Company");
        copy("Notes", "Data_Machine_Id, Sequence_Number, Type, Date, Client_Id, Contact_Number",
             "data_machine_id INTEGER, sequence_number INTEGER, type INTEGER, date TEXT COLLATE "
             "NOCASE, client_id TEXT COLLATE NOCASE, contact_number INTEGER",
             "w_Notes");
        copy("Address", "Data_Machine_Id, Sequence_Number, City, Zip_Code, Client_Id, Address_Id",
             "data_machine_id INTEGER, sequence_number INTEGER, city TEXT COLLATE NOCASE, zip_code "
             "TEXT COLLATE NOCASE, client_id TEXT COLLATE NOCASE, address_id INTEGER",
             "w_Address");
        copy("Activity", "Activity_Id, Effort, Icon_Type, Name",
             "activity_id INTEGER, effort INTEGER, icon_type INTEGER, name TEXT COLLATE NOCASE",
             "w_Activity");
        copy("Opportunity", "Data_Machine_Id, Sequence_Number, Strategy_Id, Team_Id",
             "data_machine_id INTEGER, sequence_number INTEGER, strategy_id INTEGER, team_id "
             "INTEGER",
             "w_Opportunity");
        std::swap(stmt, settings_[1].stmt);
        // And through the suite's own, whose dates are dates.
        copy("Notes", "Data_Machine_Id, Sequence_Number, Type, Date",
             "data_machine_id INTEGER, sequence_number INTEGER, type INTEGER, date TEXT",
             "d_Notes");
        ASSERT_EQ(sqlite3_exec(lite_, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }

    static inline bool rowsAdded_ = false;
    static inline const std::string kLongName = std::string(50, 'N');
    // The settings on the data source whose dates are texts (the last with SafeOpt, which
    // reads on after the one row of a unique key), then on the suite's own, whose dates are
    // dates (TrueDate on).
    Setting settings_[7] = {{"default", ""},
                            {"NoIndexes", "NoIndexes=1;"},
                            {"NoJoinOpt", "NoJoinOpt=1;"},
                            {"NoFiltOpt", "NoFiltOpt=1;"},
                            {"SafeOpt", "SafeOpt=1;"},
                            {"TrueDate", "", "PlrOrder"},
                            {"TrueDate NoIndexes", "NoIndexes=1;", "PlrOrder"}};
    std::span<Setting> textDates() { return std::span(settings_).first(4); }
    std::span<Setting> withSafeOpt() { return std::span(settings_).first(5); }
    std::span<Setting> trueDates() { return std::span(settings_).subspan(5); }
};

TEST_F(Conditions, EverySettingGivesTheRowsOfTheScan) {
    addRows();
    if (HasFatalFailure()) return;
    // The faults met before, each a condition whose rows differed under an index plan.
    const TestedTable company{"Company", "Data_Machine_Id, Sequence_Number", {}};
    const TestedTable notes{"Notes", "Data_Machine_Id, Sequence_Number", {}};
    const TestedTable address{"Address", "Data_Machine_Id, Sequence_Number, City", {}};
    const TestedTable opportunity{"Opportunity", "Data_Machine_Id, Sequence_Number", {}};
    auto number = [](long long v) { return Value{std::to_string(v), false, false}; };
    auto text = [](const std::string& v) { return Value{v, true, false}; };
    const size_t companies = query("SELECT Client_Id FROM Company").size();
    const size_t allNotes = query("SELECT Client_Id FROM Notes").size();
    struct Known {
        const TestedTable* table;
        Condition condition;
        long rows;  // -1: any number, as long as every setting agrees
        bool sqlite;
    };
    const Known known[] = {
        // A negative lower bound on an unsigned integer key starts at its first key.
        {&company, {"Data_Machine_Id >= ?", {number(-1)}}, static_cast<long>(companies), true},
        {&notes,
         {"Type BETWEEN ? AND ?", {number(-1), number(5)}},
         static_cast<long>(allNotes),
         true},
        {&notes, {"Type > ?", {number(-40000)}}, static_cast<long>(allNotes), true},
        // A stored 0 that reads as NULL is in no key range.
        {&opportunity, {"Strategy_Id = ?", {number(0)}}, 0, true},
        {&opportunity, {"Strategy_Id IS NOT NULL", {}}, 0, true},
        // A bound that the range cannot hold after all (crossed bounds) stays a filter.
        {&opportunity, {"Strategy_Id IS NULL AND Strategy_Id NOT BETWEEN 5 AND 1", {}}, 0, true},
        {&opportunity, {"Strategy_Id NOT BETWEEN 5 AND 1 AND Strategy_Id IS NULL", {}}, 0, true},
        // A value longer than the key column ends no other value's range.
        {&company,
         {"Name_Type IN (?, ?)", {text("C"), text("CX")}},
         static_cast<long>(companies),
         true},
        {&company,
         {"Name_Type IN (?, ?)", {text("CX"), text("C")}},
         static_cast<long>(companies),
         true},
        // A LIKE range holds every case of its prefix.
        {&address, {"City LIKE ?", {text("kristia%")}}, 4, true},
        // A literal outside the key's type drops out of the ranges (a parameter fails).
        {&notes, {"Type IN (?, ?)", {number(1), number(32768)}}, 6, true},
        // Text bounds on a date key that are no date bound nothing: the filter decides.
        {&notes, {"Date LIKE ?", {text("2020%")}}, 24, false},
        {&notes, {"Date = ?", {text("2020")}}, 0, false},
        {&notes, {"Date > ?", {text("2020/05")}}, -1, false},
        {&notes, {"Date IN (?, ?)", {text("2020/01/10"), text("x")}}, 1, false},
        {&notes, {"Date BETWEEN ? AND ?", {text("2020"), text("2020/03")}}, -1, false},
        {&notes, {"Type = ? AND Date LIKE ?", {number(1), text("2020/0%")}}, 6, false},
        // A text longer than the key's part of its column.
        {&company, {"Name_Type = ? AND Company_Name = ?", {text("C"), text(kLongName)}}, 1, true},
        {&company, {"Name_Type = ? AND Company_Name >= ?", {text("C"), text(kLongName)}}, 1, true},
    };
    for (const Known& k : known) {
        Answer a = check(*k.table, k.condition, k.sqlite);
        EXPECT_EQ(a.failure, "") << k.condition.literal();
        if (k.rows >= 0) {
            EXPECT_EQ(static_cast<long>(a.rows.size()), k.rows) << k.condition.literal();
        }
    }
}

// Ranges on signed integer keys, whose negative values lie after the largest positive one in
// the key order: bounds below, at and above zero, at the type's ends and outside it, on the
// first key column and after an equality prefix, give the rows of the predicate under every
// setting, with literals and parameters, and SQLite's.
TEST_F(Conditions, RangesOnSignedIntegerKeysGiveTheRowsOfThePredicate) {
    addRows();
    if (HasFatalFailure()) return;
    const std::string client =
        query("SELECT Client_Id FROM Company WHERE Company_Name = 'Company 003'").at(0).at(0);
    const TestedTable address{"Address", "Data_Machine_Id, Sequence_Number, Address_Id", {}};
    const TestedTable activity{"Activity", "Activity_Id", {}};
    const TestedTable joined{"Company c, Address s1", "c.Client_Id, s1.Address_Id", {}};
    const TestedTable company{"Company c", "c.Client_Id", {}};
    const char* const exists =
        "EXISTS (SELECT * FROM Address s1 WHERE s1.Client_Id = c.Client_Id AND ";
    auto number = [](long long v) { return Value{std::to_string(v), false, false}; };
    const Value who{client, true, false};
    struct Shape {
        const char* text;  // "#" the key column, each "?" a bound
        std::vector<long long> bounds;
    };
    const Shape shapes[] = {
        {"# BETWEEN ? AND ?", {-5537, -5536}},
        {"# BETWEEN ? AND ?", {-5536, -5535}},
        {"# BETWEEN ? AND ?", {-5536, 0}},
        {"# BETWEEN ? AND ?", {-5536, 3}},
        {"# BETWEEN ? AND ?", {-1, 1}},
        {"# BETWEEN ? AND ?", {-32768, -1}},
        {"# BETWEEN ? AND ?", {-40000, -5536}},
        {"# BETWEEN ? AND ?", {0, 0}},
        {"# BETWEEN ? AND ?", {-1, -5536}},
        {"# >= ? AND # <= ?", {-5536, -5536}},
        {"# > ? AND # < ?", {-5537, 0}},
        {"# > ? AND # < ?", {-32769, 32768}},
        {"# <= ?", {-5536}},
        {"# < ?", {0}},
        {"# <= ?", {-1}},
        {"# <= ?", {2}},
        {"# < ?", {-32768}},
        {"# <= ?", {-40000}},
        {"# >= ?", {-1}},
        {"# > ?", {-5536}},
        {"# >= ?", {32767}},
        {"# >= ?", {0}},
        {"# > ?", {5}},
        {"# = ?", {0}},
        {"# = ?", {-1}},
        {"# = ?", {2147483647}},
        {"# = ?", {2147480000}},
        {"# BETWEEN ? AND ?", {2147480000, 2147480000}},
        {"# BETWEEN ? AND ?", {-2147483648, -2147480000}},
        {"# BETWEEN ? AND ?", {0, 2147483647}},
        {"# NOT BETWEEN ? AND ?", {-5536, -1}},
        {"# NOT BETWEEN ? AND ?", {-5536, 2}},
        {"# NOT BETWEEN ? AND ?", {5, 1000}},
        {"(# > ? OR # BETWEEN ? AND ?)", {5, -6000, -1}},
        {"(# < ? OR # >= ?)", {-5536, 2000}},
    };
    for (const Shape& shape : shapes) {
        // The key column after an equality prefix, as an index join's inner table and in a
        // correlated subquery (neither copied to SQLite), and on the first key column.
        struct Target {
            const TestedTable* table;
            std::string column;
            std::vector<Value> prefixValues;
            std::string prefix;
            const char* after;
            bool sqlite;
        };
        const Target targets[] = {
            {&address, "Address_Id", {who}, "Client_Id = ? AND ", "", true},
            {&joined, "s1.Address_Id", {}, "s1.Client_Id = c.Client_Id AND ", "", false},
            {&company, "s1.Address_Id", {}, exists, ")", false},
            {&activity, "Activity_Id", {}, "", "", true}};
        for (const Target& t : targets) {
            // NOT BETWEEN gives its two ranges on the first key column only.
            if (!t.prefix.empty() && std::string(shape.text).find("NOT") != std::string::npos)
                continue;
            Condition c{t.prefix, t.prefixValues};
            for (const char* p = shape.text; *p; ++p)
                c.text += *p == '#' ? t.column : std::string(1, *p);
            c.text += t.after;
            for (long long b : shape.bounds) c.values.push_back(number(b));
            const Answer a = check(withSafeOpt(), "w_", *t.table, c, t.sqlite, true);
            EXPECT_EQ(a.failure, "") << c.literal();
        }
    }
}

// A parameter that its column's type cannot hold is read in the type its predicate compares
// in. In the column's type (a comparison, an IN list of parameters) it fails with 22003 under
// every setting, wherever it stands in an IN list and whether or not an earlier value matched,
// and so it does in an equality; beside a wider literal of an IN list it is read in that type
// and fails nowhere; over a table without rows nothing reads it, and nothing fails.
TEST_F(Conditions, AParameterOutsideItsColumnsTypeGivesOneAnswerUnderEverySetting) {
    addRows();
    if (HasFatalFailure()) return;
    auto number = [](long long v) { return Value{std::to_string(v), false, false}; };
    // On the unique key (Client_Id, Address_Id), beside a later address of the same client.
    const std::string client =
        query("SELECT Client_Id FROM Company WHERE Company_Name = 'Company 003'").at(0).at(0);
    const std::string address =
        query("SELECT Address_Id FROM Address WHERE Name = 'a5'").at(0).at(0);
    struct Case {
        const char* table;  // Strategy_Success_Factor_Link has no rows
        Condition condition;
        bool fails;
    };
    const Case cases[] = {
        {"Notes", {"Type IN (?, ?)", {number(1), number(32768)}}, true},
        {"Notes", {"Type IN (?, ?)", {number(0), number(32768)}}, true},
        {"Notes", {"Type IN (?, ?)", {number(32768), number(1)}}, true},
        {"Notes", {"Type = ?", {number(32768)}}, true},
        {"Notes", {"Type = ?", {number(-32769)}}, true},
        {"Notes", {"Type IN (?, 1)", {number(32768)}}, false},
        {"Notes", {"Type IN (1, ?)", {number(-32769)}}, false},
        {"Address",
         {"Client_Id = ? AND Address_Id IN (?, " + address + ")",
          {Value{client, true, false}, number(32768)}},
         false},
        {"Strategy_Success_Factor_Link", {"Weight = ?", {number(32768)}}, false},
        {"Strategy_Success_Factor_Link", {"Weight >= ?", {number(-32769)}}, false},
        {"Strategy_Success_Factor_Link", {"Weight IN (?, ?)", {number(1), number(32768)}}, false},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("SELECT Data_Machine_Id, Sequence_Number FROM ") +
                                 c.table + " WHERE " + c.condition.text;
        const Answer scan = run(settings_[1].stmt, text, c.condition.values);
        for (const Setting& s : settings_) {
            const Answer a = run(s.stmt, text, c.condition.values);
            if (c.fails) {
                EXPECT_NE(a.states.find("22003"), std::string::npos)
                    << s.name << ": " << c.condition.literal() << ": " << a;
            } else {
                EXPECT_EQ(a.failure, "") << s.name << ": " << c.condition.literal();
                EXPECT_EQ(a, scan) << s.name << ": " << c.condition.literal();
                if (std::string(c.table) == "Address") {
                    EXPECT_EQ(a.rows.size(), 1u) << s.name << ": " << c.condition.literal();
                }
            }
        }
    }
}

// A BETWEEN or NOT BETWEEN with a parameter for a bound beside another range on the same
// key column, before or after it, joined by AND or by OR: no bound is lost where the ranges
// meet. Dates with TrueDate on (parameters bound as dates, timestamps and texts) and off
// (texts), numbers and texts; in each form "?" is a parameter and "!" a literal. Every plan
// gives the rows of the scan, with literals and with parameters, and SQLite gives them too.
TEST_F(Conditions, BoundsBesideEachOtherOnOneColumnAllCount) {
    addRows();
    if (HasFatalFailure()) return;
    struct Column {
        std::span<Setting> group;
        const char* lite;
        TestedTable table;
        std::vector<Value> values;
    };
    auto dates = [](SQLSMALLINT cType) {
        std::vector<Value> out;
        for (const char* d : {"2024-05-05", "2020-03-12", "2024-05-20", "2019-01-01",
                              "2024-05-05 12:00:00", "2020-06-30", "2030-01-01", "2024-05-28"}) {
            std::string text = d;
            // A timestamp bound as a date keeps its day; other C types give it alone.
            if (cType != SQL_C_TIMESTAMP) text = text.substr(0, 10);
            out.push_back(Value{text, false, false, cType});
        }
        return out;
    };
    auto values = [](bool isText, std::vector<std::string> texts) {
        std::vector<Value> out;
        for (const std::string& t : texts) out.push_back(Value{t, isText, false});
        return out;
    };
    const TestedTable notes{"Notes", "Data_Machine_Id, Sequence_Number", {{"Date", false, {}}}};
    // With and without indexes.
    const std::span<Setting> texts = textDates().first(2);
    const Column columns[] = {
        {trueDates(), "d_", notes, dates(SQL_C_DATE)},
        {trueDates(), "d_", notes, dates(SQL_C_TIMESTAMP)},
        {trueDates(), "d_", notes, dates(SQL_C_CHAR)},
        {texts, "w_", notes,
         values(true, {"2024/05/05", "2020/03/12", "2024/05/20", "2019", "2020/06/30", "2030",
                       "2024/05/28"})},
        {texts,
         "w_",
         {"Notes", "Data_Machine_Id, Sequence_Number", {{"Type", false, {}}}},
         values(false, {"1", "-1", "2", "0", "3", "5"})},
        {texts,
         "w_",
         {"Address", "Data_Machine_Id, Sequence_Number", {{"City", true, {}}}},
         values(true, {"kristia", "Oslo", "b", "Kristiansund", "z", "OSLO"})},
    };
    const char* const ranges[] = {"# NOT BETWEEN ? AND !", "# NOT BETWEEN ! AND ?",
                                  "# NOT BETWEEN ? AND ?", "# BETWEEN ? AND !",
                                  "# BETWEEN ! AND ?"};
    const char* const others[] = {"# NOT BETWEEN ! AND !",
                                  "# BETWEEN ! AND !",
                                  "# BETWEEN ? AND ?",
                                  "# < ?",
                                  "# <= !",
                                  "# > ?",
                                  "# >= !",
                                  "# = ?",
                                  "# = !",
                                  "! < #",
                                  "? >= #"};
    for (const Column& column : columns) {
        const std::string name = column.table.columns[0].name;
        std::mt19937 random(20261228);
        // The form with the column's name and its values: "!" written as literals, "?" bound.
        auto condition = [&](const std::string& form) {
            Condition c;
            for (char ch : form) {
                if (ch == '#') {
                    c.text += name;
                    continue;
                }
                if (ch != '?' && ch != '!') {
                    c.text += ch;
                    continue;
                }
                const Value& v = column.values[random() % column.values.size()];
                if (ch == '!') {
                    c.text += v.literal();
                } else {
                    c.text += '?';
                    c.values.push_back(v);
                }
            }
            return c;
        };
        std::vector<std::string> seconds(std::begin(ranges), std::end(ranges));
        seconds.insert(seconds.end(), std::begin(others), std::end(others));
        for (const char* range : ranges) {
            for (const std::string& other : seconds) {
                // Both orders under AND; an OR plans alike in either.
                const std::string forms[] = {range + std::string(" AND ") + other,
                                             other + " AND " + range, range + (" OR " + other)};
                for (const std::string& form : forms) {
                    check(column.group, column.lite, column.table, condition(form), true, true);
                    if (HasFailure()) return;
                }
            }
        }
    }
    // An IN list of a parameter and a date literal of the same day: one range, each row once.
    const Value day{"2024-05-05", false, false, SQL_C_DATE};
    const Value noon{"2024-05-05 12:00:00", false, false, SQL_C_TIMESTAMP};
    const Condition sameDay[] = {{"Date IN (?, {d '2024-05-05'})", {day}},
                                 {"Date IN ({d '2024-05-05'}, ?)", {day}},
                                 {"Date IN (?, {d '2024-05-05'})", {noon}}};
    for (const Condition& c : sameDay) check(trueDates(), "d_", notes, c, true, true);
}

// Conditions drawn at random (with a fixed seed) over indexed and plain columns: literals and
// parameters, negative and out-of-range numbers, case variants, prefixes and over-long texts,
// NULL tests, alone or two of them joined by AND or OR. Every setting gives the rows of the
// scan, and SQLite gives them too.
TEST_F(Conditions, RandomConditionsGiveTheSameRowsEverywhere) {
    addRows();
    if (HasFatalFailure()) return;
    auto merged = [](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Case variants of the texts, prefixes of them, and one longer than any column.
    auto texts = [&](const char* table, const char* column, std::vector<std::string> more) {
        std::vector<std::string> out;
        for (const std::string& v : sampleValues(table, column)) {
            out.push_back(v);
            std::string upper = v, lower = v;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            out.push_back(upper);
            out.push_back(lower);
            if (v.size() > 3) out.push_back(v.substr(0, v.size() / 2));
        }
        out.push_back(std::string(70, 'z'));
        return merged(out, more);
    };
    auto numbers = [&](const char* table, const char* column) {
        return merged(sampleValues(table, column),
                      {"-1", "-7", "0", "1", "32767", "32768", "65536", "2147483647", "-40000"});
    };
    const std::vector<TestedTable> tables = {
        {"Company",
         "Data_Machine_Id, Sequence_Number",
         {{"Data_Machine_Id", false, numbers("Company", "Data_Machine_Id")},
          {"Sequence_Number", false, numbers("Company", "Sequence_Number")},
          {"Name_Type", true, texts("Company", "Name_Type", {"CX", "B", "D"})},
          {"Company_Name", true, texts("Company", "Company_Name", {"Company 1", "Anna P"})},
          {"Client_Id", true, texts("Company", "Client_Id", {"2405016500"})},
          {"Contact_Number", false, numbers("Company", "Contact_Number")},
          {"Phone_1", true, texts("Company", "Phone_1", {"040 555 01"})},
          {"Private", false, numbers("Company", "Private")}}},
        {"Notes",
         "Data_Machine_Id, Sequence_Number",
         {{"Type", false, numbers("Notes", "Type")},
          {"Date", true, texts("Notes", "Date", {"2020", "2020/05", "2024/05/1", "abc", "2021"})},
          {"Client_Id", true, texts("Notes", "Client_Id", {})},
          {"Contact_Number", false, numbers("Notes", "Contact_Number")}}},
        {"Address",
         "Data_Machine_Id, Sequence_Number",
         {{"City", true, texts("Address", "City", {"kristia", "Kristian", "o"})},
          {"Zip_Code", true, texts("Address", "Zip_Code", {"N-015", "n-0", "N"})},
          {"Client_Id", true, texts("Address", "Client_Id", {})}}},
        {"Activity",
         "Activity_Id",
         {{"Activity_Id", false, numbers("Activity", "Activity_Id")},
          {"Effort", false, numbers("Activity", "Effort")},
          {"Icon_Type", false, numbers("Activity", "Icon_Type")},
          {"Name", true, texts("Activity", "Name", {"Act 1", "act 4"})}}},
        {"Opportunity",
         "Data_Machine_Id, Sequence_Number",
         {{"Strategy_Id", false, {"0", "1", "-1", "5"}},
          {"Team_Id", false, numbers("Opportunity", "Team_Id")}}},
    };
    std::mt19937 random(20261228);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    auto valueOf = [&](const TestedColumn& c) {
        return Value{c.values[pick(c.values.size())], c.text, pick(20) == 0};
    };
    // One comparison, BETWEEN, IN, LIKE or NULL test of the column.
    auto condition = [&](const TestedColumn& c) {
        const std::string col = c.name;
        static const char* const ops[] = {"=", "<>", "<", "<=", ">", ">="};
        switch (pick(c.text ? 9 : 8)) {
            case 0:
            case 1: return Condition{col + " " + ops[pick(6)] + " ?", {valueOf(c)}};
            case 2: return Condition{"? " + std::string(ops[pick(6)]) + " " + col, {valueOf(c)}};
            case 3:
                return Condition{col + (pick(4) ? "" : " NOT") + " BETWEEN ? AND ?",
                                 {valueOf(c), valueOf(c)}};
            case 4: return Condition{col + " IN (?, ?, ?)", {valueOf(c), valueOf(c), valueOf(c)}};
            case 5: return Condition{"NOT " + col + " < ?", {valueOf(c)}};
            case 6: return Condition{col + (pick(2) ? " IS NULL" : " IS NOT NULL"), {}};
            case 7: return Condition{col + " = ?", {valueOf(c)}};
            default: {
                Value v = valueOf(c);
                v.isNull = false;
                v.text = v.text.substr(0, 1 + pick(std::max<size_t>(v.text.size(), 1))) +
                         (pick(3) ? "%" : "_%");
                return Condition{col + " LIKE ?", {v}};
            }
        }
    };
    constexpr int kCases = 300;
    for (int i = 0; i < kCases && !HasFailure(); ++i) {
        const TestedTable& table = tables[pick(tables.size())];
        Condition c = condition(table.columns[pick(table.columns.size())]);
        if (pick(5) < 2) {
            Condition d = condition(table.columns[pick(table.columns.size())]);
            c.text = "(" + c.text + (pick(4) ? ") AND (" : ") OR (") + d.text + ")";
            c.values.insert(c.values.end(), d.values.begin(), d.values.end());
        }
        check(table, c, true);
    }
}

}  // namespace
