// ORDER BY, GROUP BY, HAVING, DISTINCT and the set functions from end to end, checked against
// SQLite: a few thousand rows are written through the driver, read back and copied into an
// SQLite database in memory, and the same queries over both give the same rows (in the same
// order where ORDER BY fixes it). The engine orders character values without regard to case,
// and case variants that every key leaves equal byte by byte, which SQLite gives with COLLATE
// NOCASE keys followed by the plain columns after the last key; its groups and DISTINCT
// compare values byte for byte, as SQLite's do.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/e2e_env.h"

namespace {

using e2e::kNull;
using e2e::Row;
using e2e::sql;

constexpr int kActivities = 3000;

// A number in one spelling whatever produced it; any other text unchanged.
std::string normalized(const std::string& value) {
    if (value == kNull || value.empty()) return value;
    char* end = nullptr;
    double d = std::strtod(value.c_str(), &end);
    if (end && *end == 0 && std::isfinite(d)) {
        char text[64];
        std::snprintf(text, sizeof text, "%.9g", d);
        return text;
    }
    return value;
}

class Ordering : public e2e::Connected {
protected:
    static void SetUpTestSuite() {
        prepare("plrord", "PlrOrder", "TrueDate=TRUE\n", true);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_EQ(sqlite3_open(":memory:", &lite_), SQLITE_OK);
        Ordering loader;
        loader.SetUp();
        loader.fill();
        loader.TearDown();
    }
    static void TearDownTestSuite() {
        sqlite3_close(lite_);
        lite_ = nullptr;
        e2e::Connected::TearDownTestSuite();
    }
    void TestBody() override {}

    void exec(const std::string& text) {
        SQLRETURN rc = SQLExecDirect(stmt, sql(text), SQL_NTS);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << text << "\n" << messages();
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    std::vector<Row> query(const std::string& text) {
        SQLRETURN rc = SQLExecDirect(stmt, sql(text), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << text << "\n" << messages();
        if (!SQL_SUCCEEDED(rc)) return {};
        std::vector<Row> rows = fetchAll();
        for (Row& row : rows)
            for (std::string& v : row) v = normalized(v);
        return rows;
    }
    static std::vector<Row> liteQuery(const std::string& text) {
        sqlite3_stmt* s = nullptr;
        std::vector<Row> rows;
        EXPECT_EQ(sqlite3_prepare_v2(lite_, text.c_str(), -1, &s, nullptr), SQLITE_OK)
            << text << ": " << sqlite3_errmsg(lite_);
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            Row row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                row.push_back(v ? normalized(v) : kNull);
            }
            rows.push_back(row);
        }
        sqlite3_finalize(s);
        return rows;
    }

    // Writes the activities through the driver, then copies what the driver reads of each
    // table into SQLite.
    void fill() {
        for (int i = 0; i < kActivities; ++i) {
            const std::string effort = i % 11 ? std::to_string((i * 37) % 101) : "NULL";
            char name[32];
            std::snprintf(name, sizeof name, i % 3 ? "Act %d" : "act %d", i % 50);
            exec(
                "INSERT INTO Activity (Activity_Id, Icon_Type, Effort, Cost, Name, Detail) "
                "VALUES (" +
                std::to_string(1000 + i) + ", " + std::to_string(i % 7) + ", " + effort + ", " +
                std::to_string((i % 13) * 2.5) + ", '" + name + "', 'd" + std::to_string(i % 4) +
                "')");
            if (HasFatalFailure()) return;
        }
        copy("Activity", "Activity_Id, Icon_Type, Effort, Cost, Name, Detail",
             "activity_id INTEGER, icon_type INTEGER, effort INTEGER, cost REAL, name TEXT, "
             "detail TEXT");
        copy("Company", "Client_Id, Company_Name, Phone_1, Owner_Id",
             "client_id TEXT, company_name TEXT, phone_1 TEXT, owner_id TEXT");
        copy("People", "Client_Id, Last_Name, First_Name",
             "client_id TEXT, last_name TEXT, first_name TEXT");
        copy("Notes", "Client_Id, Date, Time", "client_id TEXT, date TEXT, time TEXT");
    }
    void copy(const std::string& table, const std::string& columns, const std::string& decl) {
        std::vector<Row> rows = query("SELECT " + columns + " FROM " + table);
        ASSERT_FALSE(rows.empty()) << table;
        ASSERT_EQ(sqlite3_exec(lite_, ("CREATE TABLE " + table + " (" + decl + ")").c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        std::string marks;
        for (size_t i = 0; i < rows[0].size(); ++i) marks += i ? ", ?" : "?";
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(lite_, ("INSERT INTO " + table + " VALUES (" + marks + ")").c_str(),
                               -1, &s, nullptr),
            SQLITE_OK);
        for (const Row& row : rows) {
            for (size_t c = 0; c < row.size(); ++c) {
                if (row[c] == kNull)
                    sqlite3_bind_null(s, static_cast<int>(c + 1));
                else
                    sqlite3_bind_text(s, static_cast<int>(c + 1), row[c].c_str(), -1,
                                      SQLITE_TRANSIENT);
            }
            ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
    }

    static inline sqlite3* lite_ = nullptr;
};

struct Case {
    const char* ours;
    const char* sqlite;  // null: the same text
    bool ordered;        // ORDER BY fixes the whole order
};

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
    for (const Case& c : cases) {
        std::vector<Row> ours = query(c.ours);
        std::vector<Row> theirs = liteQuery(c.sqlite ? c.sqlite : c.ours);
        EXPECT_FALSE(theirs.empty()) << c.ours;
        if (!c.ordered) {
            std::sort(ours.begin(), ours.end());
            std::sort(theirs.begin(), theirs.end());
        }
        EXPECT_EQ(ours, theirs) << c.ours;
    }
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

}  // namespace
