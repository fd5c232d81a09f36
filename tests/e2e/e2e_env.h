// The setting the end-to-end tests run in: a temporary folder with its own odbcinst.ini (the
// built driver registered as "Pelorinth") and odbc.ini, the Driver Manager and the product's
// own settings pointed at it, a data directory made by plrdata (and filled by e2e_load_rows
// with the rows of sample_data.h), and a fixture connected through the Driver Manager as an
// ODBC 3 application that reads results and diagnostics as text.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/diag_records.h"
#include "tests/support/temp_dir.h"

namespace e2e {

inline SQLCHAR* sql(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }
inline SQLCHAR* sql(const std::string& s) { return sql(s.c_str()); }

using Row = std::vector<std::string>;
constexpr const char* kNull = "(null)";

// Registers the built driver in the folder's odbcinst.ini, writes odbcIni as its odbc.ini and
// points the Driver Manager and the product's settings (PELWIN.INI, the config folder) at it.
inline void useFolder(const TempDir& tmp, const std::string& odbcIni) {
    std::ofstream(tmp.file("odbcinst.ini")) << "[Pelorinth]\nDriver=" << PLR_DRIVER_PATH << "\n";
    std::ofstream(tmp.file("odbc.ini")) << odbcIni;
    setenv("ODBCSYSINI", tmp.path().c_str(), 1);
    setenv("ODBCINI", tmp.file("odbc.ini").c_str(), 1);
    setenv("PELORINTH_INI", tmp.file("PELWIN.INI").c_str(), 1);
    setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
}

// The odbc.ini section of the data source name on the data directory, more lines after.
inline std::string dataSource(const std::string& name, const std::string& directory,
                              const std::string& more = "") {
    return "[" + name + "]\nDriver=Pelorinth\nDataDirectory=" + directory + "\n" + more;
}

// Makes the data directory with plrdata, with the users of the users file if one is named
// (else plrdata's sample users); std::system's status.
inline int createDataDirectory(const std::string& data, const std::string& users = "") {
    std::string command = std::string(PLRDATA_PATH) + " create '" + data + "'";
    if (!users.empty()) command += " '" + users + "'";
    return std::system((command + " >/dev/null").c_str());
}

// Writes the rows of sample_data.h into the data directory; std::system's status.
inline int loadSampleRows(const std::string& data) {
    return std::system((std::string(LOAD_ROWS_PATH) + " '" + data + "'").c_str());
}

// An environment set to ODBC 3 and a connection handle in it.
inline void allocateHandles(SQLHENV& env, SQLHDBC& dbc) {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
        SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
}

// A suite over one data source; every test connected as KLOVUD with a statement handle.
class Connected : public ::testing::Test {
protected:
    // The suite's folder and the data source dsn (odbc.ini lines more added) on a data
    // directory made by plrdata and, when fill, filled with the sample rows.
    static void prepare(const char* prefix, const char* dsn, const char* more, bool fill) {
        tmp_ = std::make_unique<TempDir>(prefix);
        ASSERT_FALSE(tmp_->path().empty());
        dsn_ = dsn;
        const std::string data = tmp_->file("data");
        useFolder(*tmp_, dataSource(dsn, data + "/", more));
        ASSERT_EQ(createDataDirectory(data), 0);
        if (fill) {
            ASSERT_EQ(loadSampleRows(data), 0);
        }
    }
    static void TearDownTestSuite() { tmp_.reset(); }

    void SetUp() override { connect("KLOVUD", "master"); }
    void TearDown() override { disconnect(); }

    // Connects as the user, after closing a connection that is open.
    void connect(const char* user, const char* password) {
        disconnect();
        allocateHandles(env, dbc);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLConnect(dbc, sql(dsn_), SQL_NTS, sql(user), SQL_NTS, sql(password), SQL_NTS)))
            << user;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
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

    // The state of the statement's first diagnostic record, empty if it has none.
    std::string state() {
        std::vector<DiagRecord> d = diagnostics(SQL_HANDLE_STMT, stmt);
        return d.empty() ? "" : d[0].state;
    }
    // Every diagnostic record of the statement, one "[state] message" a line.
    std::string messages() {
        std::string all;
        for (const DiagRecord& d : diagnostics(SQL_HANDLE_STMT, stmt))
            all += "[" + d.state + "] " + d.message + "\n";
        return all;
    }
    // Column c of the current row as text (kNull for NULL).
    std::string text(SQLUSMALLINT c) {
        char buffer[1024] = "";
        SQLLEN length = 0;
        SQLRETURN rc = SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &length);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << messages();
        return length == SQL_NULL_DATA ? kNull : buffer;
    }
    // Every row of the open result, every column as text; the statement is closed after.
    std::vector<Row> fetchAll() {
        SQLSMALLINT columns = 0;
        EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
        std::vector<Row> rows;
        SQLRETURN rc;
        while ((rc = SQLFetch(stmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            Row row;
            for (SQLUSMALLINT c = 1; c <= columns; ++c) row.push_back(text(c));
            rows.push_back(row);
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << messages();
        EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        return rows;
    }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    static inline std::unique_ptr<TempDir> tmp_;
    static inline std::string dsn_;
};

}  // namespace e2e
