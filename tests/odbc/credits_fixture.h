// A connected statement for the tests of the prepare, execute, parameter and fetch bodies,
// with the one result set the engine builds without planning a query: the credits query,
// twelve rows of three CHAR columns (40, 40 and 100 characters) served from value slots.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "common/list.h"
#include "common/messages.h"
#include "odbc/diagnostics.h"
#include "odbc/execute_entry.h"
#include "odbc/fetch.h"
#include "odbc/params.h"
#include "odbc/prepare_entry.h"
#include "sql/parse_node.h"
#include "tests/odbc/connected_env.h"

constexpr const char* kCreditsQuery = "SELECT STARS FROM TOVEK";
constexpr int kCreditsRows = 12;

class CreditsFixture : public ConnectedEnv {
protected:
    void SetUp() override {
        ConnectedEnv::SetUp();
        connect(kMultiUser + "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15\n",
                "Credits");
    }
    SQLRETURN prepare(const std::string& text) {
        return rcApiPrepare(stmt, sqlText(text), SQL_NTS);
    }
    SQLRETURN execDirect(const std::string& text) {
        return rcApiExecDirect(stmt, sqlText(text), SQL_NTS);
    }
    // The SQLSTATEs of the statement's diagnostics, oldest first.
    std::vector<std::string> states() const {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < rcListCount(stmt->diag.records); ++i) {
            const auto* r = static_cast<const rcDiagRecord*>(rcListAt(stmt->diag.records, i));
            out.push_back(r->messageId ? std::string(rcLoadMessage(r->messageId), 5)
                                       : std::string(r->sqlState));
        }
        return out;
    }
    // The texts SQLError would show (the record's own, else the message's after its state).
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < rcListCount(stmt->diag.records); ++i) {
            const auto* r = static_cast<const rcDiagRecord*>(rcListAt(stmt->diag.records, i));
            out.push_back(r->text ? r->text : rcLoadMessage(r->messageId) + 5);
        }
        return out;
    }
    std::string onlyState() const {
        std::vector<std::string> s = states();
        return s.size() == 1 ? s[0] : "(" + std::to_string(s.size()) + " records)";
    }
    // Column 1 of the current row as text.
    std::string firstColumn() {
        char buffer[64] = "";
        SQLLEN length = 0;
        EXPECT_EQ(rcApiGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
        return buffer;
    }
};
