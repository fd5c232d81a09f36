// The rows of an end-to-end data directory mirrored in SQLite, for tests that check the
// engine's answers against SQLite's: the sample rows and a few thousand activities written
// through the driver, read back and copied into an SQLite database in memory, and the same
// query run on both with every value in one spelling.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/e2e_env.h"

namespace e2e {

// The activities written by SqliteMirror::fill.
constexpr int kMirrorActivities = 3000;

// A number in one spelling whatever produced it; any other text unchanged.
inline std::string normalized(const std::string& value) {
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

class SqliteMirror : public e2e::Connected {
protected:
    // The data directory and data source of the suite, filled, and its copy in SQLite.
    static void mirror(const char* prefix, const char* dsn) {
        prepare(prefix, dsn, "TrueDate=TRUE\n", true);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_EQ(sqlite3_open(":memory:", &lite_), SQLITE_OK);
        SqliteMirror loader;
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
        for (int i = 0; i < kMirrorActivities; ++i) {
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
    // Copies the columns of a table as the driver reads them into an SQLite table of that name
    // (or of liteName), made anew.
    void copy(const std::string& table, const std::string& columns, const std::string& decl,
              std::string liteName = "") {
        if (liteName.empty()) liteName = table;
        std::vector<Row> rows = query("SELECT " + columns + " FROM " + table);
        ASSERT_FALSE(rows.empty()) << table;
        ASSERT_EQ(sqlite3_exec(lite_, ("DROP TABLE IF EXISTS " + liteName).c_str(), nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(lite_, ("CREATE TABLE " + liteName + " (" + decl + ")").c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        std::string marks;
        for (size_t i = 0; i < rows[0].size(); ++i) marks += i ? ", ?" : "?";
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(
                      lite_, ("INSERT INTO " + liteName + " VALUES (" + marks + ")").c_str(), -1,
                      &s, nullptr),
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

}  // namespace e2e
