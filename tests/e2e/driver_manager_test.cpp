// The unixODBC Driver Manager loads the built driver from a temporary odbcinst.ini and maps an
// ODBC 3 application's handle allocation onto the driver's SQLAllocEnv, SQLAllocConnect,
// SQLFreeConnect and SQLFreeEnv. The Driver Manager loads a driver when a connection is
// made; a connection string that names the driver but no data source reaches the driver's
// SQLDriverConnect, which fails with the storage layer's message for the missing data
// directory, and the driver's handles are freed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/diag_records.h"

namespace {

bool loaded(const char* path) {
    void* lib = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (lib) dlclose(lib);
    return lib != nullptr;
}

class DriverManagerTest : public ::testing::Test {
protected:
    // The Driver Manager reads odbcinst.ini once per process, so one file serves every test.
    static void SetUpTestSuite() {
        const char* base = std::getenv("PLR_TEST_TMP");
        std::string root = base && base[0] ? base : "/tmp";
        ASSERT_EQ(std::system(("mkdir -p '" + root + "'").c_str()), 0);
        std::string pattern = root + "/plre2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // DontDLClose keeps the driver mapped after the failed connect, so the test can see
        // which file the Driver Manager loaded.
        std::ofstream(dir_ + "/odbcinst.ini")
            << "[Pelorinth]\nDriver=" << PLR_DRIVER_PATH << "\nDontDLClose=1\n\n"
            << "[Pelorinth Recorded]\nDriver=" << PLR_RECORDING_DRIVER_PATH << "\n";
        std::ofstream(dir_ + "/odbc.ini") << "";
        setenv("ODBCSYSINI", dir_.c_str(), 1);
        setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
        // Only the driver loads the installer library in this process, and the library keeps
        // a cache of what it read; held here, the cache does not count as the driver's leak
        // when the recording driver unloads the driver.
        ASSERT_NE(dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE), nullptr) << dlerror();
        // The product settings of the machine stay out of the storage layer's session start.
        setenv("PELORINTH_INI", (dir_ + "/PELWIN.INI").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    }
    static void TearDownTestSuite() {
        if (!dir_.empty()) {
            EXPECT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
        }
    }

    // An ODBC 3 application's allocation, one connect attempt and the release of both handles;
    // returns the connection's diagnostics of the connect.
    std::vector<DiagRecord> allocConnectAndFree(const char* connectString) {
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC dbc = SQL_NULL_HDBC;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        SQLCHAR out[256];
        SQLSMALLINT outLength = 0;
        SQLRETURN rc = SQLDriverConnect(
            dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectString)), SQL_NTS,
            out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
        EXPECT_EQ(rc, SQL_ERROR);
        std::vector<DiagRecord> records = diagnostics(SQL_HANDLE_DBC, dbc);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        return records;
    }

    static std::string dir_;
};

std::string DriverManagerTest::dir_;

// The driver's own answer: its SQLDriverConnect ran on the handles it had allocated (a driver
// whose SQLAllocEnv or SQLAllocConnect failed would give the Driver Manager's allocation
// errors, IM004 and IM005, instead).
void expectNoDataDirectory(const std::vector<DiagRecord>& records) {
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].state, "HY000");
    EXPECT_NE(records[0].message.find("[Pelorinth][ODBC Driver][Btrieve Database]Bad/missing"),
              std::string::npos)
        << records[0].message;
}

TEST_F(DriverManagerTest, LoadsTheBuiltDriverAtConnectTime) {
    EXPECT_FALSE(loaded(PLR_DRIVER_PATH));
    std::vector<DiagRecord> records = allocConnectAndFree("DRIVER={Pelorinth};UID=KLOVUD");
    expectNoDataDirectory(records);
    EXPECT_TRUE(loaded(PLR_DRIVER_PATH));
}

TEST_F(DriverManagerTest, AllocatesAndFreesTheDriversHandles) {
    // Holding the recording driver keeps its record when the Driver Manager unloads it.
    void* recorder = dlopen(PLR_RECORDING_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(recorder, nullptr) << dlerror();
    auto calls = reinterpret_cast<const char* (*)()>(dlsym(recorder, "plrRecordedCalls"));
    ASSERT_NE(calls, nullptr);

    std::vector<DiagRecord> records = allocConnectAndFree("DRIVER={Pelorinth Recorded};UID=KLOVUD");
    expectNoDataDirectory(records);
    // Each call reached the built driver; the Driver Manager read the diagnostic through
    // SQLError, and the frees were given the handles the driver had handed out.
    EXPECT_STREQ(calls(),
                 "SQLAllocEnv=0;SQLAllocConnect(env)=0;SQLDriverConnect(dbc)=-1;"
                 "SQLError(other,dbc)=0;SQLError(other,dbc)=100;"
                 "SQLFreeConnect(dbc)=0;SQLFreeEnv(env)=0;");
    dlclose(recorder);
}

}  // namespace
