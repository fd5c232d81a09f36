// A pass-through driver for the end-to-end tests: it loads the built driver, forwards every
// exported function to it and records each call with its result, so a test can see which of
// the driver's functions the Driver Manager called, in which order and with which handles.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <mutex>
#include <string>

#define PLR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex gMutex;
std::string gCalls;
SQLHANDLE gEnv = nullptr;
SQLHANDLE gDbc = nullptr;

// The built driver, loaded by the first SQLAllocEnv and unloaded after the last SQLFreeEnv,
// so that the recorder keeps no copy of it mapped between applications.
void* gDriver = nullptr;
int gEnvironments = 0;

void* driverFunction(const char* name) {
    if (!gDriver) gDriver = dlopen(PLR_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    return gDriver ? dlsym(gDriver, name) : nullptr;
}

template <typename F>
F forward(const char* name) {
    return reinterpret_cast<F>(driverFunction(name));
}

void record(const std::string& call, SQLRETURN rc) {
    std::lock_guard<std::mutex> guard(gMutex);
    gCalls += call + "=" + std::to_string(rc) + ";";
}

// Names a handle by what the driver handed out.
const char* which(SQLHANDLE h) { return h == gEnv ? "env" : h == gDbc ? "dbc" : "other"; }

}  // namespace

// The calls recorded so far, "name(handles)=result;" each.
PLR_EXPORT const char* plrRecordedCalls() {
    std::lock_guard<std::mutex> guard(gMutex);
    return gCalls.c_str();
}

PLR_EXPORT SQLRETURN SQL_API SQLAllocEnv(SQLHENV* phenv) {
    auto f = forward<SQLRETURN (*)(SQLHENV*)>("SQLAllocEnv");
    SQLRETURN rc = f ? f(phenv) : SQL_ERROR;
    if (rc == SQL_SUCCESS) {
        gEnv = *phenv;
        ++gEnvironments;
    }
    record("SQLAllocEnv", rc);
    return rc;
}

PLR_EXPORT SQLRETURN SQL_API SQLAllocConnect(SQLHENV henv, SQLHDBC* phdbc) {
    auto f = forward<SQLRETURN (*)(SQLHENV, SQLHDBC*)>("SQLAllocConnect");
    SQLRETURN rc = f ? f(henv, phdbc) : SQL_ERROR;
    std::string call = std::string("SQLAllocConnect(") + which(henv) + ")";
    if (rc == SQL_SUCCESS) gDbc = *phdbc;
    record(call, rc);
    return rc;
}

PLR_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC hdbc) {
    auto f = forward<SQLRETURN (*)(SQLHDBC)>("SQLFreeConnect");
    std::string call = std::string("SQLFreeConnect(") + which(hdbc) + ")";
    SQLRETURN rc = f ? f(hdbc) : SQL_ERROR;
    record(call, rc);
    return rc;
}

PLR_EXPORT SQLRETURN SQL_API SQLFreeEnv(SQLHENV henv) {
    auto f = forward<SQLRETURN (*)(SQLHENV)>("SQLFreeEnv");
    std::string call = std::string("SQLFreeEnv(") + which(henv) + ")";
    SQLRETURN rc = f ? f(henv) : SQL_ERROR;
    record(call, rc);
    if (rc == SQL_SUCCESS && --gEnvironments == 0 && gDriver) {
        dlclose(gDriver);
        gDriver = nullptr;
    }
    return rc;
}

PLR_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* in,
                                              SQLSMALLINT inLength, SQLCHAR* out,
                                              SQLSMALLINT outMax, SQLSMALLINT* outLength,
                                              SQLUSMALLINT completion) {
    auto f = forward<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                   SQLSMALLINT*, SQLUSMALLINT)>("SQLDriverConnect");
    std::string call = std::string("SQLDriverConnect(") + which(hdbc) + ")";
    SQLRETURN rc = f ? f(hdbc, hwnd, in, inLength, out, outMax, outLength, completion) : SQL_ERROR;
    record(call, rc);
    return rc;
}

PLR_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT type, SQLPOINTER out,
                                        SQLSMALLINT outSize, SQLSMALLINT* outLength) {
    auto f = forward<SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*)>(
        "SQLGetInfo");
    std::string call = std::string("SQLGetInfo(") + which(hdbc) + "," + std::to_string(type) + ")";
    SQLRETURN rc = f ? f(hdbc, type, out, outSize, outLength) : SQL_ERROR;
    record(call, rc);
    return rc;
}

PLR_EXPORT SQLRETURN SQL_API SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* state,
                                      SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT messageMax,
                                      SQLSMALLINT* messageLength) {
    auto f = forward<SQLRETURN (*)(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*,
                                   SQLSMALLINT, SQLSMALLINT*)>("SQLError");
    std::string call = std::string("SQLError(") + which(henv) + "," + which(hdbc) + ")";
    SQLRETURN rc =
        f ? f(henv, hdbc, hstmt, state, native, message, messageMax, messageLength) : SQL_ERROR;
    record(call, rc);
    return rc;
}
