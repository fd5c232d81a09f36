// Lookups by a unique key through the driver, loaded by the Driver Manager, over a table of
// 100,000 companies (PLR_BENCH_ROWS changes the count): each lookup executes a prepared
// SELECT with the key as a parameter, once on a data source that reads the table by key range
// and once on one whose NoIndexes switch makes every lookup a scan. A lookup by key should
// cost about one storage seek, not a pass over the table.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "crm/column_data.h"
#include "crm/database.h"
#include "crm/drm.h"

namespace {

// Builds a scratch data directory of numbered companies, then times ODBC lookups against it.
// makeData loads the rows through the CRM layer and points the driver manager's environment
// variables at its own ini files, so it has to finish before lookups connects. gDir and gRows are
// shared: the loader and the lookups must agree on gRows, since every key looked up is one that
// clientId made for a row from 1 to gRows. main removes gDir at the end.
std::string gDir;
int gRows = 100000;

// Zero padding gives each row a distinct key of fixed length: 42 becomes B000000042X, 11
// characters.
std::string clientId(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "B%09dX", n);
    return text;
}

// Walks the cursor's columns from position 0 and compares names exactly, case included; 0 means
// that no column has the name.
uint32_t columnOf(const IsamCursor* cursor, const char* name) {
    for (uint16_t n = 0; n < cursor->rowCount; ++n) {
        const IsamColumn* column = CursorColumn(cursor, n);
        if (column && std::strcmp(column->name, name) == 0) return ColumnHandleOf(column);
    }
    return 0;
}

int setText(IsamSession* s, IsamCursor* c, const char* column, const std::string& value) {
    return DrmSetData(s, c, columnOf(c, column), value.data(), static_cast<uint32_t>(value.size()),
                      0, 0);
}

// The data directory with gRows companies, written through the CRM layer: false on failure.
bool makeData() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp then overwrites the X's inside gDir itself, so gDir
    // holds the real path afterwards.
    gDir = std::string(tmp && *tmp ? tmp : "/tmp") + "/plrbenchXXXXXX";
    if (!::mkdtemp(gDir.data())) return false;
    const std::string data = gDir + "/data";
    if (std::system((std::string(PLRDATA_PATH) + " create '" + data + "' >/dev/null").c_str()) != 0)
        return false;
    // The unnamed stream closes at the end of the statement, so the file is complete on disk
    // before the driver manager reads it.
    std::ofstream(gDir + "/odbcinst.ini") << "[Pelorinth]\nDriver=" << PLR_DRIVER_PATH << "\n";
    std::ofstream(gDir + "/odbc.ini")
        << "[PlrBench]\nDriver=Pelorinth\nDataDirectory=" << data << "/\n\n"
        << "[PlrBenchScan]\nDriver=Pelorinth\nDataDirectory=" << data << "/\nNoIndexes=ON\n";
    ::setenv("ODBCSYSINI", gDir.c_str(), 1);
    ::setenv("ODBCINI", (gDir + "/odbc.ini").c_str(), 1);
    ::setenv("PELORINTH_INI", (gDir + "/PELWIN.INI").c_str(), 1);
    // Null until opened, which tells the cleanup below what there is to close.
    IsamSession* session = nullptr;
    IsamDatabase* database = nullptr;
    IsamCursor* c = nullptr;
    int rc = DrmBeginSession(&session, "KLOVUD", "master", "PlrBench");
    if (rc == 0) rc = DrmOpenTable(session, "", &database, 0);
    if (rc == 0) rc = DrmOpenCursor(session, database, "Company", nullptr, 0, &c);
    // The first nonzero code skips the remaining steps of its row and ends the loop, so rc still
    // holds that code for the message.
    for (int n = 1; n <= gRows && rc == 0; ++n) {
        rc = DrmPrepareUpdate(session, c, 0);
        if (rc == 0) rc = setText(session, c, "Company_Name", "Bench " + std::to_string(n));
        if (rc == 0) rc = setText(session, c, "Owner_Id", "KLOVUD");
        if (rc == 0) rc = setText(session, c, "Client_Id", clientId(n));
        if (rc == 0) rc = DrmUpdate(session, c);
    }
    if (rc != 0) std::fprintf(stderr, "index_lookup_bench: loading failed with code %d\n", rc);
    // Closed in the reverse of the opening order, after a failed load too.
    if (c) DrmCloseCursor(session, c);
    if (database) DrmCloseTable(session, database);
    if (session) DrmEndSession(session);
    return rc == 0;
}

SQLCHAR* sql(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

void lookups(benchmark::State& state, const char* dsn) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The ODBC version must be set before a connection handle can be allocated from the
    // environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SQL_SUCCEEDED(
            SQLConnect(dbc, sql(dsn), SQL_NTS, sql("KLOVUD"), SQL_NTS, sql("master"), SQL_NTS))) {
        state.SkipWithError("connect failed");
        return;
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    char key[32] = "";
    SQLLEN keyLength = SQL_NTS;
    SQLPrepare(stmt, sql("SELECT Company_Name FROM Company WHERE Client_Id = ?"), SQL_NTS);
    // The driver reads key and keyLength through these addresses at each execute, so rewriting key
    // is enough to look up another row. SQL_NTS makes the terminator set the length.
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 23, 0, key, sizeof key,
                     &keyLength);
    int n = 0;
    int64_t found = 0;
    for (auto _ : state) {
        // Strides through the keys and wraps within 1 to gRows. With 100,000 rows n goes 7920,
        // 15840 and on to 95040, then 102960 wraps to 2960; with one row it stays 1.
        n = n % gRows + 7919 % gRows + 1;
        if (n > gRows) n -= gRows;
        std::snprintf(key, sizeof key, "%s", clientId(n).c_str());
        if (!SQL_SUCCEEDED(SQLExecute(stmt))) {
            state.SkipWithError("execute failed");
            break;
        }
        while (SQL_SUCCEEDED(SQLFetch(stmt))) ++found;
        // Closes only the result; the prepared statement and its bound parameter stay for the next
        // execute.
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    // A total over the run: it equals the iteration count when each key finds exactly one row.
    state.counters["rows"] = static_cast<double>(found);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

void BM_KeyLookupByRange(benchmark::State& state) { lookups(state, "PlrBench"); }
void BM_KeyLookupNoIndexes(benchmark::State& state) { lookups(state, "PlrBenchScan"); }

// Iteration counts are fixed, and far lower for the scan, whose every lookup passes over the
// table.
BENCHMARK(BM_KeyLookupByRange)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyLookupNoIndexes)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, which keeps the modulo in lookups
    // from dividing by zero.
    if (const char* rows = std::getenv("PLR_BENCH_ROWS")) gRows = std::max(1, std::atoi(rows));
    if (!makeData()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(gDir, ec);
    return 0;
}
