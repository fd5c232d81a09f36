// A fresh environment and connection made through the SQLAllocEnv and SQLAllocConnect bodies,
// and reading of the connection's diagnostics, for the tests of the connection modules.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/list.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/environment.h"

// Message ids of a diagnostic area's records, oldest first.
inline std::vector<uint32_t> ids(const DiagArea& area) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < rcListCount(area.records); ++i)
        out.push_back(static_cast<rcDiagRecord*>(rcListAt(area.records, i))->messageId);
    return out;
}

// The ids a table row expects: the one id, or none for 0.
inline std::vector<uint32_t> one(uint32_t id) {
    return id ? std::vector<uint32_t>{id} : std::vector<uint32_t>{};
}

class ConnectionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SQLHENV henv = nullptr;
        ASSERT_EQ(rcApiAllocEnv(&henv), SQL_SUCCESS);
        env = static_cast<Environment*>(henv);
        SQLHDBC hdbc = nullptr;
        ASSERT_EQ(rcApiAllocConnect(env, &hdbc), SQL_SUCCESS);
        con = static_cast<Connection*>(hdbc);
    }
    void TearDown() override {
        if (con) {
            con->state = kConAllocated;
            EXPECT_EQ(rcApiFreeConnect(con), SQL_SUCCESS);
        }
        if (env) {
            EXPECT_EQ(rcApiFreeEnv(env), SQL_SUCCESS);
        }
    }
    // Message ids of the connection's records, oldest first.
    std::vector<uint32_t> messages() const { return ids(con->diag); }
    std::string value(uint32_t index) const { return con->attributes[index].value; }
    bool given(uint32_t index) const { return con->attributes[index].given != 0; }

    Environment* env = nullptr;
    Connection* con = nullptr;
};
