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

// Upper bound of the export check: an exported name missing here fails the test, while a name
// listed here but not exported is tolerated unless kBuilt also holds it. A new export therefore
// has to be entered in both sets, since kBuilt alone would make it required and unexpected at
// once.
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
// clang-format off
const std::set<std::string> kBuilt = {
    "SQLAllocConnect",  "SQLAllocEnv",         "SQLAllocStmt",        "SQLCancel",
    "SQLError",         "SQLFreeConnect",      "SQLFreeEnv",          "SQLFreeStmt",
    "SQLGetCursorName", "SQLGetInfo",          "SQLNumResultCols",    "SQLRowCount",
    "SQLSetCursorName", "SQLConnect",          "SQLDriverConnect",    "SQLBrowseConnect",
    "SQLDisconnect",    "SQLSetConnectOption", "SQLGetConnectOption", "SQLSetStmtOption",
    "SQLGetStmtOption", "SQLTransact",         "SQLPrepare",          "SQLNativeSql",
    "SQLExecute",       "SQLExecDirect",       "SQLMoreResults",      "SQLBindParameter",
    "SQLParamData",     "SQLPutData",          "SQLNumParams",        "SQLDescribeParam",
    "SQLBindCol",       "SQLFetch",            "SQLGetData",          "rcCnvConvert",
    "SQLDescribeCol",   "SQLColAttributes",
    "SQLStatistics",    "SQLPrimaryKeys",      "SQLSpecialColumns",   "SQLForeignKeys",
    "SQLTablePrivileges", "SQLColumnPrivileges",
    "SQLTables",        "SQLColumns",          "SQLGetTypeInfo"};
// clang-format on

std::set<std::string> exportedSymbols() {
    // Runs nm on the driver and collects the third field of its output lines. When the command
    // can't be started the set comes back empty, which the caller has to treat as a failure, not
    // as a driver without exports.
    std::set<std::string> names;
    // -D reads the dynamic symbol table, the one other programs link against, and --defined-only
    // drops the symbols the driver merely imports. The single quotes keep a path with spaces in
    // one argument.
    std::string cmd = std::string("nm -D --defined-only '") + PLR_DRIVER_PATH + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return names;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        // Each width in the sscanf format below is one less than its array, which leaves room for
        // the terminator: 63 of 64, 7 of 8, 255 of 256.
        char addr[64], kind[8], name[256];
        // Only a line with all three fields counts, such as "0000000000001a40 T SQLFetch", which
        // adds SQLFetch. Lines with fewer fields are passed over.
        if (sscanf(line, "%63s %7s %255s", addr, kind, name) == 3) names.insert(name);
    }
    // The exit status is not looked at; an nm that fails without printing a symbol shows up as an
    // empty set.
    pclose(p);
    return names;
}

TEST(ExportsTest, OnlyOdbcFunctionsAreExported) {
    std::set<std::string> names = exportedSymbols();
    // With no names at all the loop over unexpected exports would pass without checking anything,
    // so an nm that did not work has to stop the test here.
    ASSERT_FALSE(names.empty());
    for (const auto& n : names) EXPECT_TRUE(kAllowed.count(n)) << "unexpected export " << n;
    for (const auto& n : kBuilt) EXPECT_TRUE(names.count(n)) << "missing export " << n;
}

// The driver's own exports, called directly as a Driver Manager would.
class DriverExports : public ::testing::Test {
protected:
    // Loads the driver and looks up the entry points by name, so the calls reach the driver
    // itself. Linked calls would go to the Driver Manager, which checks handles on its own account
    // and could answer before the driver is asked.
    void SetUp() override {
        // RTLD_LOCAL keeps the driver's SQL functions from being used to resolve the same names
        // elsewhere in the process. RTLD_NOW makes an unresolved symbol fail here and not in the
        // middle of a test.
        lib_ = dlopen(PLR_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        // decltype takes the signature from the member's declaration, so each prototype is written
        // in one place only.
        allocEnv = reinterpret_cast<decltype(allocEnv)>(dlsym(lib_, "SQLAllocEnv"));
        freeEnv = reinterpret_cast<decltype(freeEnv)>(dlsym(lib_, "SQLFreeEnv"));
        allocConnect = reinterpret_cast<decltype(allocConnect)>(dlsym(lib_, "SQLAllocConnect"));
        freeConnect = reinterpret_cast<decltype(freeConnect)>(dlsym(lib_, "SQLFreeConnect"));
        getInfo = reinterpret_cast<decltype(getInfo)>(dlsym(lib_, "SQLGetInfo"));
        error = reinterpret_cast<decltype(error)>(dlsym(lib_, "SQLError"));
        // A name that is not exported gives null. The fatal assertion in SetUp keeps the test body
        // from running, so the tests can call these pointers without checking them.
        ASSERT_TRUE(allocEnv && freeEnv && allocConnect && freeConnect && getInfo && error);
        allocStmt = reinterpret_cast<decltype(allocStmt)>(dlsym(lib_, "SQLAllocStmt"));
        freeStmt = reinterpret_cast<decltype(freeStmt)>(dlsym(lib_, "SQLFreeStmt"));
        numResultCols = reinterpret_cast<decltype(numResultCols)>(dlsym(lib_, "SQLNumResultCols"));
        rowCount = reinterpret_cast<decltype(rowCount)>(dlsym(lib_, "SQLRowCount"));
        getCursorName = reinterpret_cast<decltype(getCursorName)>(dlsym(lib_, "SQLGetCursorName"));
        setCursorName = reinterpret_cast<decltype(setCursorName)>(dlsym(lib_, "SQLSetCursorName"));
        cancel = reinterpret_cast<decltype(cancel)>(dlsym(lib_, "SQLCancel"));
        ASSERT_TRUE(allocStmt && freeStmt && numResultCols && rowCount && getCursorName &&
                    setCursorName && cancel);
    }
    void TearDown() override {
        // TearDown runs even after SetUp has failed, and lib_ is still null when dlopen was what
        // failed.
        if (lib_) dlclose(lib_);
    }
    void* lib_ = nullptr;
    // These prototypes are kept in step with the ODBC 2 ones by hand: the reinterpret_cast in
    // SetUp accepts any signature, so a wrong parameter here compiles and goes wrong only at the
    // call.
    SQLRETURN (*allocEnv)(SQLHENV*) = nullptr;
    SQLRETURN (*freeEnv)(SQLHENV) = nullptr;
    SQLRETURN (*allocConnect)(SQLHENV, SQLHDBC*) = nullptr;
    SQLRETURN (*freeConnect)(SQLHDBC) = nullptr;
    SQLRETURN (*getInfo)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*) = nullptr;
    SQLRETURN(*error)
    (SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
     SQLSMALLINT*) = nullptr;
    SQLRETURN (*allocStmt)(SQLHDBC, SQLHSTMT*) = nullptr;
    SQLRETURN (*freeStmt)(SQLHSTMT, SQLUSMALLINT) = nullptr;
    SQLRETURN (*numResultCols)(SQLHSTMT, SQLSMALLINT*) = nullptr;
    SQLRETURN (*rowCount)(SQLHSTMT, SQLLEN*) = nullptr;
    SQLRETURN (*getCursorName)(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*) = nullptr;
    SQLRETURN (*setCursorName)(SQLHSTMT, SQLCHAR*, SQLSMALLINT) = nullptr;
    SQLRETURN (*cancel)(SQLHSTMT) = nullptr;
};

// Goes from handles the driver never made, through live handles of the wrong kind, to handles
// already freed. The same calls are repeated at each stage, so a change in the answer comes from
// the handle and not from the arguments.
TEST_F(DriverExports, ForeignAndFreedHandlesAreInvalid) {
    // Not a handle of the driver's: a block that merely looks like one.
    alignas(16) char foreign[4096] = {};
    SQLHDBC dbc = nullptr;
    SQLUSMALLINT n = 0;
    EXPECT_EQ(allocConnect(foreign, &dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(getInfo(foreign, SQL_ACTIVE_CONNECTIONS, &n, sizeof n, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(freeConnect(foreign), SQL_INVALID_HANDLE);
    EXPECT_EQ(freeEnv(foreign), SQL_INVALID_HANDLE);
    // Needed by this test alone, so they are looked up here and not in SetUp.
    auto connect =
        reinterpret_cast<SQLRETURN (*)(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                       SQLCHAR*, SQLSMALLINT)>(dlsym(lib_, "SQLConnect"));
    auto disconnect = reinterpret_cast<SQLRETURN (*)(SQLHDBC)>(dlsym(lib_, "SQLDisconnect"));
    ASSERT_TRUE(connect && disconnect);
    // The other arguments are null or zero, yet the answer must be about the handle: it has to be
    // checked before anything else is looked at.
    EXPECT_EQ(connect(foreign, nullptr, 0, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(disconnect(foreign), SQL_INVALID_HANDLE);
    // SQLError takes three handles and each position is checked for its own kind. The same block
    // is tried as an environment here and as a statement below.
    EXPECT_EQ(error(foreign, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(error(nullptr, nullptr, foreign, nullptr, nullptr, nullptr, 0, nullptr),
              SQL_INVALID_HANDLE);

    SQLHENV env = nullptr;
    ASSERT_EQ(allocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(allocConnect(env, &dbc), SQL_SUCCESS);
    // A connection is not an environment, nor the other way round.
    EXPECT_EQ(freeEnv(dbc), SQL_INVALID_HANDLE);
    // Both calls would destroy the object if only the existence of the handle were checked and not
    // its kind. The successful SQLGetInfo that follows shows that the connection survived.
    EXPECT_EQ(freeConnect(env), SQL_INVALID_HANDLE);
    EXPECT_EQ(getInfo(dbc, SQL_ACTIVE_CONNECTIONS, &n, sizeof n, nullptr), SQL_SUCCESS);

    // An environment with a connection stays; its diagnostic says why.
    EXPECT_EQ(freeEnv(env), SQL_ERROR);
    // Five characters of SQLSTATE and the terminator.
    SQLCHAR state[6] = "";
    // Only the state is asked for. A null message buffer of length 0 does not turn the answer into
    // a truncation warning.
    EXPECT_EQ(error(env, nullptr, nullptr, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "S1010");

    // The connection goes first, because the environment refused to be freed while it had one.
    EXPECT_EQ(freeConnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(freeConnect(dbc), SQL_INVALID_HANDLE);
    // The very call that succeeded before the free; the stale pointer value must no longer be
    // recognised.
    EXPECT_EQ(getInfo(dbc, SQL_ACTIVE_CONNECTIONS, &n, sizeof n, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(freeEnv(env), SQL_SUCCESS);
    EXPECT_EQ(freeEnv(env), SQL_INVALID_HANDLE);
    // A freed environment must not be able to produce new connections either.
    EXPECT_EQ(allocConnect(env, &dbc), SQL_INVALID_HANDLE);
}

// The statement functions answer handles that are not statements, and SQLAllocStmt refuses a
// connection that is not connected (the Driver Manager itself refuses it too).
TEST_F(DriverExports, StatementFunctionsTakeOnlyStatementHandles) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(allocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(allocConnect(env, &dbc), SQL_SUCCESS);
    alignas(16) char foreign[4096] = {};
    // The elements of a braced list in a range-for must share one type, and the char array would
    // not match the handles; hence the cast on the first element.
    for (SQLHANDLE h : {static_cast<SQLHANDLE>(foreign), env, dbc}) {
        SQLSMALLINT n = 0;
        SQLLEN rows = 0;
        char name[20];
        // SQL_DROP would release whatever it was given. That the environment and the connection
        // can still be freed at the end shows that neither was touched.
        EXPECT_EQ(freeStmt(h, SQL_DROP), SQL_INVALID_HANDLE);
        EXPECT_EQ(numResultCols(h, &n), SQL_INVALID_HANDLE);
        EXPECT_EQ(rowCount(h, &rows), SQL_INVALID_HANDLE);
        EXPECT_EQ(getCursorName(h, (SQLCHAR*)name, sizeof name, &n), SQL_INVALID_HANDLE);
        EXPECT_EQ(setCursorName(h, (SQLCHAR*)"c", SQL_NTS), SQL_INVALID_HANDLE);
        EXPECT_EQ(cancel(h), SQL_INVALID_HANDLE);
    }
    SQLHSTMT stmt = nullptr;
    EXPECT_EQ(allocStmt(foreign, &stmt), SQL_INVALID_HANDLE);
    EXPECT_EQ(allocStmt(env, &stmt), SQL_INVALID_HANDLE);
    // A handle of the right kind in the wrong state: the answer is SQL_ERROR and not
    // SQL_INVALID_HANDLE, so there is a diagnostic to read.
    EXPECT_EQ(allocStmt(dbc, &stmt), SQL_ERROR);
    EXPECT_EQ(stmt, nullptr);
    SQLCHAR state[6] = "";
    // No statement came into being, so the reason is kept on the connection.
    EXPECT_EQ(error(nullptr, dbc, nullptr, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "S1010");
    EXPECT_EQ(freeConnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(freeEnv(env), SQL_SUCCESS);
}

// The option functions and SQLTransact take only their own kind of handle; SQLTransact works on
// its connection, so a null connection handle is no handle at all.
TEST_F(DriverExports, OptionFunctionsAndTransactTakeTheirHandles) {
    auto setConnect = reinterpret_cast<SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLULEN)>(
        dlsym(lib_, "SQLSetConnectOption"));
    auto getConnect = reinterpret_cast<SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLPOINTER)>(
        dlsym(lib_, "SQLGetConnectOption"));
    auto setStmt = reinterpret_cast<SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLULEN)>(
        dlsym(lib_, "SQLSetStmtOption"));
    auto getStmt = reinterpret_cast<SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLPOINTER)>(
        dlsym(lib_, "SQLGetStmtOption"));
    auto transact =
        reinterpret_cast<SQLRETURN (*)(SQLHENV, SQLHDBC, SQLUSMALLINT)>(dlsym(lib_, "SQLTransact"));
    ASSERT_TRUE(setConnect && getConnect && setStmt && getStmt && transact);
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(allocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(allocConnect(env, &dbc), SQL_SUCCESS);
    char text[SQL_MAX_OPTION_STRING_LENGTH] = "";
    // A connection would be the right kind of handle for these three functions, so it is missing
    // here; the loop for the statement options includes it.
    for (SQLHANDLE h : {static_cast<SQLHANDLE>(nullptr), static_cast<SQLHANDLE>(env)}) {
        EXPECT_EQ(setConnect(h, SQL_ACCESS_MODE, 0), SQL_INVALID_HANDLE);
        EXPECT_EQ(getConnect(h, 1161, text), SQL_INVALID_HANDLE);
        // The environment passed along is valid, and still the connection handle decides the
        // answer.
        EXPECT_EQ(transact(env, h, SQL_COMMIT), SQL_INVALID_HANDLE);
    }
    for (SQLHANDLE h : {static_cast<SQLHANDLE>(nullptr), env, dbc}) {
        EXPECT_EQ(setStmt(h, SQL_MAX_ROWS, 1), SQL_INVALID_HANDLE);
        EXPECT_EQ(getStmt(h, SQL_MAX_ROWS, text), SQL_INVALID_HANDLE);
    }
    // A connection that was allocated but never connected can already be asked for this option.
    EXPECT_EQ(getConnect(dbc, 1161, text), SQL_SUCCESS);
    EXPECT_STREQ(text, "Version4.0");
    // The handle passes its check and the option itself is refused, which is why the answer is
    // SQL_ERROR with a state on the connection.
    EXPECT_EQ(setConnect(dbc, SQL_LOGIN_TIMEOUT, 30), SQL_ERROR);
    SQLCHAR state[6] = "";
    EXPECT_EQ(error(nullptr, dbc, nullptr, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "S1C00");
    EXPECT_EQ(freeConnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(freeEnv(env), SQL_SUCCESS);
}

}  // namespace
