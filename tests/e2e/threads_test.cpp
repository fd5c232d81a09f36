// Threads with connections of their own at the same time: each prepares, executes with
// parameters, sorts (in memory and through the external sort, whose wide rows spill) and
// fetches, and gets exactly the rows one connection alone gets.
#include <algorithm>
#include <cstdio>
#include <thread>

#include "tests/e2e/e2e_env.h"

namespace {

using e2e::sql;

// One query of the mix: its text and, for a prepared one, the parameter of each execution.
struct Query {
    const char* text;
    std::vector<const char*> parameters;
};

const std::vector<Query> kQueries = {
    // Keys of 4,500 contacts, past the sorter's memory area: the external sort.
    {"SELECT Client_Id, Contact_Number, First_Name, Last_Name, Title FROM People "
     "ORDER BY First_Name, Last_Name DESC, Title, Client_Id, Contact_Number",
     {}},
    {"SELECT * FROM Company ORDER BY Phone_1 DESC, Client_Id", {}},
    {"SELECT Last_Name, COUNT(*), MIN(First_Name) FROM People GROUP BY Last_Name", {}},
    {"SELECT DISTINCT City FROM Address ORDER BY City", {}},
    {"SELECT Client_Id, Contact_Number, First_Name FROM People WHERE Last_Name = ? "
     "ORDER BY First_Name, Client_Id, Contact_Number",
     {"Berg", "Holm", "Vik", "Nobody"}},
};

// One environment and connection, the rows of each execution as lines of text.
class Client {
public:
    Client() {
        if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_) != SQL_SUCCESS) return;
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_) != SQL_SUCCESS) return;
        if (!SQL_SUCCEEDED(SQLConnect(dbc_, sql("PlrThreads"), SQL_NTS, sql("KLOVUD"), SQL_NTS,
                                      sql("master"), SQL_NTS)))
            return;
        connected_ = SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_) == SQL_SUCCESS;
    }
    ~Client() {
        if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        if (dbc_) {
            SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    bool connected() const { return connected_; }

    // The result of every execution of the query, one line a row; "failed" for a call that
    // failed.
    std::vector<std::string> run(const Query& q) {
        std::vector<std::string> out;
        if (q.parameters.empty()) {
            bool ok = SQL_SUCCEEDED(SQLExecDirect(stmt_, sql(q.text), SQL_NTS));
            out.push_back(ok ? drain() : "failed");
            return out;
        }
        if (!SQL_SUCCEEDED(SQLPrepare(stmt_, sql(q.text), SQL_NTS))) return {"failed"};
        char value[64];
        SQLLEN length = SQL_NTS;
        SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 30, 0, value,
                         sizeof value, &length);
        for (const char* p : q.parameters) {
            std::snprintf(value, sizeof value, "%s", p);
            out.push_back(SQL_SUCCEEDED(SQLExecute(stmt_)) ? drain() : "failed");
        }
        SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
        return out;
    }

private:
    std::string drain() {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt_, &columns);
        std::string rows;
        SQLRETURN rc;
        while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                char buffer[4096] = "";
                SQLLEN length = 0;
                SQLGetData(stmt_, c, SQL_C_CHAR, buffer, sizeof buffer, &length);
                rows += length == SQL_NULL_DATA ? e2e::kNull : buffer;
                rows += '|';
            }
            rows += '\n';
        }
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return rc == SQL_NO_DATA ? rows : "failed";
    }

    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    bool connected_ = false;
};

TEST(ThreadsTest, ConnectionsOfTheirOwnGetTheRowsOneConnectionGets) {
    TempDir tmp("plrthreads");
    ASSERT_FALSE(tmp.path().empty());
    const std::string data = tmp.file("data");
    // A small sort memory area, so that the larger sorts spill and go through the external
    // sort while the smaller ones stay in memory.
    e2e::useFolder(
        tmp, e2e::dataSource("PlrThreads", data + "/", "\n[TovekEngineOptions]\nSortMemory=64\n"));
    ASSERT_EQ(e2e::createDataDirectory(data), 0);
    ASSERT_EQ(std::system(("echo master | " + std::string(PLRDATA_PATH) + " sample '" + data +
                           "' --clients 3000 >/dev/null")
                              .c_str()),
              0);

    std::vector<std::vector<std::string>> expected;
    {
        Client alone;
        ASSERT_TRUE(alone.connected());
        for (const Query& q : kQueries) expected.push_back(alone.run(q));
    }
    for (const auto& results : expected)
        for (const std::string& rows : results) ASSERT_NE(rows, "failed");
    ASSERT_EQ(std::count(expected[0][0].begin(), expected[0][0].end(), '\n'), 4500);

    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    // Each thread's results, every round, in the order of the queries.
    std::vector<std::vector<std::vector<std::string>>> got(kThreads);
    {
        std::vector<std::unique_ptr<Client>> clients;
        for (int t = 0; t < kThreads; ++t) {
            clients.push_back(std::make_unique<Client>());
            ASSERT_TRUE(clients.back()->connected());
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < kRounds; ++round)
                    for (size_t i = 0; i < kQueries.size(); ++i)
                        got[t].push_back(clients[t]->run(kQueries[(i + t) % kQueries.size()]));
            });
        for (std::thread& th : threads) th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(got[t].size(), kRounds * kQueries.size());
        for (size_t n = 0; n < got[t].size(); ++n)
            EXPECT_EQ(got[t][n], expected[(n + t) % kQueries.size()])
                << "thread " << t << ", " << kQueries[(n + t) % kQueries.size()].text;
    }
}

}  // namespace
