// The fixture of the engine tests over the scripted storage layer: the storage layer made new,
// an odbc.ini of data sources over the test's own folder, a connection through the ODBC bodies,
// and readers of the diagnostics a statement posted and of the arrays the storage layer got.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "odbc/connect.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/environment.h"
#include "odbc/statement.h"
#include "tests/support/scripted_storage.h"
#include "tests/support/temp_dir.h"

namespace scripted {

inline SQLCHAR* sqlText(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// How words() writes a word: as the u32 it is, or read as an i32.
enum class WordSign { kUnsigned, kSigned };

// The u32 words of a size-prefixed array, in decimal, blank-separated.
inline std::string words(const Bytes& block, WordSign sign = WordSign::kUnsigned) {
    std::string out;
    for (size_t at = 0; at + 4 <= block.size(); at += 4) {
        uint32_t v;
        std::memcpy(&v, block.data() + at, 4);
        out += (out.empty() ? "" : " ") + (sign == WordSign::kSigned
                                               ? std::to_string(static_cast<int32_t>(v))
                                               : std::to_string(v));
    }
    return out;
}

// The three arrays of every DrmJoinStatistics call, as "conditions / columns / tables".
inline std::string joinOffers(WordSign sign = WordSign::kUnsigned) {
    std::string out;
    for (const Call& call : storage().callsOf("DrmJoinStatistics"))
        out += words(call.records.at(0), sign) + " / " + words(call.records.at(1), sign) + " / " +
               words(call.records.at(2), sign);
    return out;
}

// One diagnostic record as SQLError hands it out.
struct Diagnostic {
    std::string state;
    SQLINTEGER native = 0;
    std::string text;

    // "STATE native text".
    std::string line() const { return state + " " + std::to_string(native) + " " + text; }
};

// The next record SQLError hands out for the connection or the statement (the newest first,
// each once), or none when no record is left.
inline std::optional<Diagnostic> nextError(Connection* con, SQLHSTMT stmt) {
    SQLCHAR state[6] = {}, buffer[512] = {};
    SQLINTEGER code = 0;
    SQLSMALLINT length = 0;
    if (rcSQLError(nullptr, con, stmt, state, &code, buffer, sizeof buffer, &length) != SQL_SUCCESS)
        return std::nullopt;
    return Diagnostic{reinterpret_cast<char*>(state), code, reinterpret_cast<char*>(buffer)};
}

// Whether messages() keeps the bracketed vendor prefixes of a text or drops them.
enum class VendorPrefix { kKept, kDropped };

// Every diagnostic of the statement, oldest first: "STATE native text", joined by " | ".
inline std::string messages(SQLHSTMT stmt, VendorPrefix prefix = VendorPrefix::kKept) {
    std::vector<std::string> all;
    while (std::optional<Diagnostic> d = nextError(nullptr, stmt)) {
        const size_t vendor = d->text.rfind(']');
        if (prefix == VendorPrefix::kDropped && vendor != std::string::npos)
            d->text.erase(0, vendor + 1);
        all.insert(all.begin(), d->line());
    }
    std::string out;
    for (const auto& m : all) out += (out.empty() ? "" : " | ") + m;
    return out;
}

// The bytes of a file (an engine trace the test had written), empty when there is none.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        setenv("ODBCINI", tmp_.file("odbc.ini").c_str(), 1);
        setenv("ODBCSYSINI", tmp_.path().c_str(), 1);
    }
    void TearDown() override { disconnect(); }

    // Writes odbc.ini: for each name and further lines, the section of a data source over the
    // test's folder. The settings of a section once read are cached for the process: a section
    // with other settings needs a name of its own.
    void dataSources(const std::vector<std::pair<std::string, std::string>>& sections) {
        std::ofstream ini(tmp_.file("odbc.ini"));
        for (const auto& [name, more] : sections)
            ini << "[" << name << "]\nDataDirectory=" << tmp_.path() << "\n" << more;
    }

    // Connects to the data source as U, in place of the connection there was; the environment
    // is kept while one is there.
    void connect(const std::string& source = "Scripted") {
        freeConnection();
        if (!env_) {
            SQLHENV henv = nullptr;
            ASSERT_EQ(rcApiAllocEnv(&henv), SQL_SUCCESS);
            env_ = static_cast<Environment*>(henv);
        }
        SQLHDBC hdbc = nullptr;
        ASSERT_EQ(rcApiAllocConnect(env_, &hdbc), SQL_SUCCESS);
        con_ = static_cast<Connection*>(hdbc);
        SQLRETURN rc = rcApiConnect(con_, sqlText(source), SQL_NTS, sqlText("U"), SQL_NTS,
                                    sqlText("P"), SQL_NTS);
        std::optional<Diagnostic> d;
        if (rc != SQL_SUCCESS) d = nextError(con_, nullptr);
        ASSERT_EQ(rc, SQL_SUCCESS) << source << ": " << (d ? d->line() : "");
    }
    // Frees the connection and the environment.
    void disconnect() {
        freeConnection();
        if (env_) rcApiFreeEnv(env_);
        env_ = nullptr;
    }
    void freeConnection() {
        if (con_) {
            rcApiDisconnect(con_);
            rcApiFreeConnect(con_);
        }
        con_ = nullptr;
    }

    // A new statement on the connection, with the storage calls recorded so far cleared.
    Statement* newStatement() {
        SQLHSTMT h = nullptr;
        EXPECT_EQ(rcApiAllocStmt(con_, &h), SQL_SUCCESS);
        storage().calls.clear();
        return static_cast<Statement*>(h);
    }

    TempDir tmp_{"scripted"};
    Environment* env_ = nullptr;
    Connection* con_ = nullptr;
};

}  // namespace scripted
