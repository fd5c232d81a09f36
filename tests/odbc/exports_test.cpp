// The driver exports only the ODBC 2 functions and rcCnvConvert, and those built so far are
// all there.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

const std::set<std::string> kAllowed = {
    "SQLAllocConnect",  "SQLAllocEnv",        "SQLAllocStmt",
    "SQLBindCol",       "SQLBindParameter",   "SQLBrowseConnect",
    "SQLCancel",        "SQLColAttributes",   "SQLColumnPrivileges",
    "SQLColumns",       "SQLConnect",         "SQLDescribeCol",
    "SQLDescribeParam", "SQLDisconnect",      "SQLDriverConnect",
    "SQLError",         "SQLExecDirect",      "SQLExecute",
    "SQLFetch",         "SQLForeignKeys",     "SQLFreeConnect",
    "SQLFreeEnv",       "SQLFreeStmt",        "SQLGetConnectOption",
    "SQLGetCursorName", "SQLGetData",         "SQLGetInfo",
    "SQLGetStmtOption", "SQLGetTypeInfo",     "SQLMoreResults",
    "SQLNativeSql",     "SQLNumParams",       "SQLNumResultCols",
    "SQLParamData",     "SQLPrepare",         "SQLPrimaryKeys",
    "SQLPutData",       "SQLRowCount",        "SQLSetConnectOption",
    "SQLSetCursorName", "SQLSetStmtOption",   "SQLSpecialColumns",
    "SQLStatistics",    "SQLTablePrivileges", "SQLTables",
    "SQLTransact",      "rcCnvConvert"};

// The exported functions that exist so far; each issue that builds one adds it here.
const std::set<std::string> kBuilt = {"SQLError"};

std::set<std::string> exportedSymbols() {
    std::set<std::string> names;
    std::string cmd = std::string("nm -D --defined-only '") + PLR_DRIVER_PATH + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return names;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        char addr[64], kind[8], name[256];
        if (sscanf(line, "%63s %7s %255s", addr, kind, name) == 3) names.insert(name);
    }
    pclose(p);
    return names;
}

TEST(ExportsTest, OnlyOdbcFunctionsAreExported) {
    std::set<std::string> names = exportedSymbols();
    ASSERT_FALSE(names.empty());
    for (const auto& n : names) EXPECT_TRUE(kAllowed.count(n)) << "unexpected export " << n;
    for (const auto& n : kBuilt) EXPECT_TRUE(names.count(n)) << "missing export " << n;
}

}  // namespace
