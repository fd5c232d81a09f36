// An environment and a connection through the ODBC bodies, connected as KLOVUD (password
// "master") to a new data directory the test makes, with one statement; torn down in order.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>

#include <string>

#include "common/memory.h"
#include "compiler/prepare.h"
#include "compiler/statement.h"
#include "odbc/connect.h"
#include "odbc/connection.h"
#include "odbc/environment.h"
#include "odbc/statement.h"
#include "sql/parse_entry.h"
#include "sql/table_refs.h"
#include "tests/crm/crm_test_env.h"

inline SQLCHAR* sqlText(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

class ConnectedEnv : public CrmTestEnv {
protected:
    // Makes the data directory with these users (KLOVUD among them) under a data source named
    // after the prefix (with the odbc.ini lines more), connects and allocates stmt.
    void connect(const std::string& users, const std::string& prefix,
                 const std::string& more = "") {
        SQLHENV henv = nullptr;
        ASSERT_EQ(rcApiAllocEnv(&henv), SQL_SUCCESS);
        env = static_cast<Environment*>(henv);
        SQLHDBC hdbc = nullptr;
        ASSERT_EQ(rcApiAllocConnect(env, &hdbc), SQL_SUCCESS);
        con = static_cast<Connection*>(hdbc);
        dir = dataDir("data", users);
        std::string dsn = prefix + std::to_string(++sources_);
        dataSource(dsn, "DataDirectory=" + dir + "\n" + more);
        ASSERT_EQ(rcApiConnect(con, sqlText(dsn), SQL_NTS, sqlText("KLOVUD"), SQL_NTS,
                               sqlText("master"), SQL_NTS),
                  SQL_SUCCESS);
        SQLHSTMT h = nullptr;
        ASSERT_EQ(rcApiAllocStmt(con, &h), SQL_SUCCESS);
        stmt = static_cast<Statement*>(h);
    }
    // Resets stmt and parses the text into it with the pools and the table list a prepare
    // makes before its semantic pass: the table list's result, or -2 when the text did not
    // parse.
    int16_t parseAsPrepare(const std::string& text) {
        EXPECT_EQ(rcDrsResetStmt(stmt), 0);
        rcClearErrors(nullptr, con, stmt);
        EXPECT_EQ(rcParseStatement(stmt, text.c_str(), &stmt->parseRoot, &stmt->parsePool), 0)
            << text;
        if (!stmt->parseRoot) return -2;
        stmt->queryPool = rcPoolCreate();
        EXPECT_EQ(rcStmtPoolCreate(&stmt->stringPool), 0);
        rcDrsStmtKind(stmt->parseRoot->kind, &stmt->kind, &stmt->resultKind);
        return rcTblListCreate(stmt);
    }
    void TearDown() override {
        if (con) {
            con->state = kConConnected;
            EXPECT_EQ(rcApiDisconnect(con), SQL_SUCCESS);
            EXPECT_EQ(rcApiFreeConnect(con), SQL_SUCCESS);
        }
        if (env) {
            EXPECT_EQ(rcApiFreeEnv(env), SQL_SUCCESS);
        }
        CrmTestEnv::TearDown();
    }

    Environment* env = nullptr;
    Connection* con = nullptr;
    Statement* stmt = nullptr;
    std::string dir;
};
