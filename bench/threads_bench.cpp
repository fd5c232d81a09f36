// Threads against one another: 1, 2, 4 and 8 threads, each with a connection of its own
// through the Driver Manager, over a data directory of sample clients (plrdata sample; 5,000
// clients, PLR_BENCH_CLIENTS changes the count). Each round runs a mix of short statements for
// a fixed time (PLR_BENCH_SECONDS, default 3) and prints the statements per second of all
// threads together; then every thread fetches a full ORDER BY over columns without an index at
// once (the wall time, and ORDER BYs per second in all); then one thread fetches the ORDER BY
// three times while the others run short statements (its mean time). PLR_BENCH_THREADS=N runs the
// round of N threads alone. Work that belongs to one connection should not wait on the others: 8
// threads should together do at least as much as one.
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

SQLCHAR* sqlText(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// The work folder with its odbc.ini and a data directory of `clients` sample clients.
bool makeData(std::string* dir, int clients) {
    const char* tmp = std::getenv("TMPDIR");
    *dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/plrthreadsXXXXXX";
    if (!::mkdtemp(dir->data())) return false;
    const std::string data = *dir + "/data";
    const std::string tool = PLRDATA_PATH;
    if (std::system((tool + " create '" + data + "' >/dev/null").c_str()) != 0) return false;
    const std::string sample = "echo master | " + tool + " sample '" + data + "' --clients " +
                               std::to_string(clients) + " >/dev/null";
    if (std::system(sample.c_str()) != 0) return false;
    std::ofstream(*dir + "/odbcinst.ini") << "[Pelorinth]\nDriver=" << PLR_DRIVER_PATH << "\n";
    std::ofstream(*dir + "/odbc.ini")
        << "[PlrThreads]\nDriver=Pelorinth\nDataDirectory=" << data << "/\n";
    ::setenv("ODBCSYSINI", dir->c_str(), 1);
    ::setenv("ODBCINI", (*dir + "/odbc.ini").c_str(), 1);
    ::setenv("PELORINTH_INI", (*dir + "/PELWIN.INI").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (*dir + "/config").c_str(), 1);
    return true;
}

// One thread's environment, connection and statement.
struct Client {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLHSTMT lookup = SQL_NULL_HSTMT;  // prepared once, executed with a parameter
    char key[64] = "";
    SQLLEN keyLength = SQL_NTS;
    bool failed = false;

    bool open() {
        if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) return false;
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) return false;
        if (!SQL_SUCCEEDED(SQLConnect(dbc, sqlText("PlrThreads"), SQL_NTS, sqlText("KLOVUD"),
                                      SQL_NTS, sqlText("master"), SQL_NTS)))
            return false;
        if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) return false;
        if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &lookup) != SQL_SUCCESS) return false;
        if (!SQL_SUCCEEDED(SQLPrepare(
                lookup, sqlText("SELECT Company_Name, Phone_1 FROM Company WHERE Client_Id = ?"),
                SQL_NTS)))
            return false;
        return SQL_SUCCEEDED(SQLBindParameter(lookup, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR,
                                              sizeof key - 1, 0, key, sizeof key, &keyLength));
    }
    void close() {
        if (lookup) SQLFreeHandle(SQL_HANDLE_STMT, lookup);
        if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // Fetches every row of the open result of h, reading each column as text, and closes it;
    // the row count, or -1 on a failure.
    long drain(SQLHSTMT h) {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(h, &columns);
        long rows = 0;
        char buffer[512];
        SQLLEN length = 0;
        SQLRETURN rc;
        while ((rc = SQLFetch(h)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            for (SQLUSMALLINT c = 1; c <= columns; ++c)
                SQLGetData(h, c, SQL_C_CHAR, buffer, sizeof buffer, &length);
            ++rows;
        }
        SQLFreeStmt(h, SQL_CLOSE);
        return rc == SQL_NO_DATA ? rows : -1;
    }
    long direct(const std::string& text) {
        if (!SQL_SUCCEEDED(SQLExecDirect(stmt, sqlText(text), SQL_NTS))) return -1;
        return drain(stmt);
    }
    long prepared(const std::string& id) {
        std::snprintf(key, sizeof key, "%s", id.c_str());
        if (!SQL_SUCCEEDED(SQLExecute(lookup))) return -1;
        return drain(lookup);
    }
};

// Every Client_Id of the directory, read by one connection.
std::vector<std::string> clientIds(Client& c) {
    std::vector<std::string> ids;
    if (!SQL_SUCCEEDED(SQLExecDirect(c.stmt, sqlText("SELECT Client_Id FROM Company"), SQL_NTS)))
        return ids;
    char buffer[64];
    SQLLEN length = 0;
    while (SQL_SUCCEEDED(SQLFetch(c.stmt))) {
        SQLGetData(c.stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length);
        ids.emplace_back(buffer);
    }
    SQLFreeStmt(c.stmt, SQL_CLOSE);
    return ids;
}

// The short statements: three each step, on the ids from `at` on.
long shortStatements(Client& c, const std::vector<std::string>& ids, size_t at) {
    const std::string& a = ids[at % ids.size()];
    const std::string& b = ids[(at * 7 + 3) % ids.size()];
    if (c.direct("SELECT Client_Id, Company_Name FROM Company WHERE Client_Id = '" + a + "'") < 0)
        return -1;
    if (c.prepared(b) < 0) return -1;
    if (c.direct("SELECT Last_Name, First_Name FROM People WHERE Client_Id = '" + b + "'") < 0)
        return -1;
    return 3;
}

constexpr const char* kOrderBy =
    "SELECT Client_Id, Company_Name, Phone_1 FROM Company ORDER BY Phone_1, Company_Name";

struct Figures {
    double statementsPerSecond = 0;
    double orderBySeconds = 0;  // wall time until every thread fetched its ORDER BY
    double besideSeconds = 0;   // one ORDER BY while the other threads run short statements
    bool failed = false;
};

// Runs the short statements on the client until stop is set; the count goes to statements.
void shortUntil(Client& c, const std::vector<std::string>& ids, size_t from,
                const std::atomic<bool>& stop, std::atomic<long>& statements) {
    long done = 0;
    for (size_t step = from; !stop.load(); ++step) {
        long n = shortStatements(c, ids, step);
        if (n < 0) {
            c.failed = true;
            break;
        }
        done += n;
    }
    statements += done;
}

bool orderBy(Client& c, const std::vector<std::string>& ids) {
    if (c.direct(kOrderBy) == static_cast<long>(ids.size())) return true;
    c.failed = true;
    return false;
}

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Figures runRound(int threads, const std::vector<std::string>& ids, double seconds) {
    Figures f;
    std::vector<Client> clients(threads);
    for (Client& c : clients)
        if (!c.open()) {
            std::fprintf(stderr, "threads_bench: cannot connect\n");
            f.failed = true;
        }
    if (!f.failed) {
        std::atomic<bool> stop{false};
        std::atomic<long> statements{0};
        std::vector<std::thread> pool;
        auto start = Clock::now();
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                shortUntil(clients[t], ids, static_cast<size_t>(t) * 977, stop, statements);
            });
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop = true;
        for (std::thread& th : pool) th.join();
        f.statementsPerSecond = static_cast<double>(statements.load()) / since(start);

        pool.clear();
        start = Clock::now();
        for (int t = 0; t < threads; ++t) pool.emplace_back([&, t] { orderBy(clients[t], ids); });
        for (std::thread& th : pool) th.join();
        f.orderBySeconds = since(start);

        pool.clear();
        stop = false;
        for (int t = 1; t < threads; ++t)
            pool.emplace_back([&, t] {
                shortUntil(clients[t], ids, static_cast<size_t>(t) * 977, stop, statements);
            });
        constexpr int kBeside = 3;
        start = Clock::now();
        for (int n = 0; n < kBeside && orderBy(clients[0], ids); ++n) {
        }
        f.besideSeconds = since(start) / kBeside;
        stop = true;
        for (std::thread& th : pool) th.join();
    }
    for (Client& c : clients) {
        if (c.failed) f.failed = true;
        c.close();
    }
    return f;
}

}  // namespace

int main() {
    const char* rowsText = std::getenv("PLR_BENCH_CLIENTS");
    const char* secondsText = std::getenv("PLR_BENCH_SECONDS");
    const int clients = rowsText ? std::atoi(rowsText) : 5000;
    const double seconds = secondsText ? std::atof(secondsText) : 3.0;
    std::string dir;
    if (clients < 1 || !makeData(&dir, clients)) {
        std::fprintf(stderr, "threads_bench: cannot make the data directory\n");
        return 1;
    }
    std::vector<std::string> ids;
    {
        Client reader;
        if (reader.open()) ids = clientIds(reader);
        reader.close();
    }
    int status = 0;
    if (ids.empty()) {
        std::fprintf(stderr, "threads_bench: no Client_Id read\n");
        status = 1;
    } else {
        std::printf(
            "%d clients; short statements for %.1f s a round, then one ORDER BY of %zu "
            "rows per thread\n",
            clients, seconds, ids.size());
        std::printf("%8s %14s %18s %16s %22s\n", "threads", "statements/s", "ORDER BY all, s",
                    "ORDER BYs/s", "ORDER BY beside, s");
        const char* only = std::getenv("PLR_BENCH_THREADS");
        for (int threads : {1, 2, 4, 8}) {
            if (only && std::atoi(only) != threads) continue;
            Figures f = runRound(threads, ids, seconds);
            if (f.failed) {
                std::fprintf(stderr, "threads_bench: a statement failed with %d threads\n",
                             threads);
                status = 1;
                break;
            }
            std::printf("%8d %14.0f %18.3f %16.2f %22.3f\n", threads, f.statementsPerSecond,
                        f.orderBySeconds, threads / f.orderBySeconds, f.besideSeconds);
            std::fflush(stdout);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return status;
}
