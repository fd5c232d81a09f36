// The driver exports only the ODBC 2 functions and rcCnvConvert, and those built so far are
// all there; the exported wrappers answer a handle they did not hand out, or have freed, with
// SQL_INVALID_HANDLE.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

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
const std::set<std::string> kBuilt = {"SQLAllocConnect", "SQLAllocEnv", "SQLError",
                                      "SQLFreeConnect",  "SQLFreeEnv",  "SQLGetInfo"};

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

// The driver's own exports, called directly as a Driver Manager would.
class DriverExports : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = dlopen(PLR_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        allocEnv = reinterpret_cast<decltype(allocEnv)>(dlsym(lib_, "SQLAllocEnv"));
        freeEnv = reinterpret_cast<decltype(freeEnv)>(dlsym(lib_, "SQLFreeEnv"));
        allocConnect = reinterpret_cast<decltype(allocConnect)>(dlsym(lib_, "SQLAllocConnect"));
        freeConnect = reinterpret_cast<decltype(freeConnect)>(dlsym(lib_, "SQLFreeConnect"));
        getInfo = reinterpret_cast<decltype(getInfo)>(dlsym(lib_, "SQLGetInfo"));
        error = reinterpret_cast<decltype(error)>(dlsym(lib_, "SQLError"));
        ASSERT_TRUE(allocEnv && freeEnv && allocConnect && freeConnect && getInfo && error);
    }
    void TearDown() override {
        if (lib_) dlclose(lib_);
    }
    void* lib_ = nullptr;
    SQLRETURN (*allocEnv)(SQLHENV*) = nullptr;
    SQLRETURN (*freeEnv)(SQLHENV) = nullptr;
    SQLRETURN (*allocConnect)(SQLHENV, SQLHDBC*) = nullptr;
    SQLRETURN (*freeConnect)(SQLHDBC) = nullptr;
    SQLRETURN (*getInfo)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*) = nullptr;
    SQLRETURN (*error)
    (SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
     SQLSMALLINT*) = nullptr;
};

TEST_F(DriverExports, ForeignAndFreedHandlesAreInvalid) {
    // Not a handle of the driver's: a block that merely looks like one.
    alignas(16) char foreign[4096] = {};
    SQLHDBC dbc = nullptr;
    SQLUSMALLINT n = 0;
    EXPECT_EQ(allocConnect(foreign, &dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(getInfo(foreign, SQL_ACTIVE_CONNECTIONS, &n, sizeof n, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(freeConnect(foreign), SQL_INVALID_HANDLE);
    EXPECT_EQ(freeEnv(foreign), SQL_INVALID_HANDLE);
    EXPECT_EQ(error(foreign, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(error(nullptr, nullptr, foreign, nullptr, nullptr, nullptr, 0, nullptr),
              SQL_INVALID_HANDLE);

    SQLHENV env = nullptr;
    ASSERT_EQ(allocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(allocConnect(env, &dbc), SQL_SUCCESS);
    // A connection is not an environment, nor the other way round.
    EXPECT_EQ(freeEnv(dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(freeConnect(env), SQL_INVALID_HANDLE);
    EXPECT_EQ(getInfo(dbc, SQL_ACTIVE_CONNECTIONS, &n, sizeof n, nullptr), SQL_SUCCESS);

    // An environment with a connection stays; its diagnostic says why.
    EXPECT_EQ(freeEnv(env), SQL_ERROR);
    SQLCHAR state[6] = "";
    EXPECT_EQ(error(env, nullptr, nullptr, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "S1010");

    EXPECT_EQ(freeConnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(freeConnect(dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(getInfo(dbc, SQL_ACTIVE_CONNECTIONS, &n, sizeof n, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(freeEnv(env), SQL_SUCCESS);
    EXPECT_EQ(freeEnv(env), SQL_INVALID_HANDLE);
    EXPECT_EQ(allocConnect(env, &dbc), SQL_INVALID_HANDLE);
}

}  // namespace
