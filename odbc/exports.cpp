// The exported ODBC 2 functions: each is a thin wrapper around its body, which checks the
// handle's state, does the work and posts diagnostics. A wrapper only rejects a handle the
// driver does not know (SQL_INVALID_HANDLE) and takes the handle's mutex around the body,
// with the record manager's snapshot scope where the body reads storage. Nothing else leaves
// the library.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "common/messages.h"
#include "compiler/statement.h"
#include "odbc/catalog_columns.h"
#include "odbc/catalog_keys.h"
#include "odbc/catalog_privileges.h"
#include "odbc/catalog_tables.h"
#include "odbc/connect.h"
#include "odbc/connection.h"
#include "odbc/describe.h"
#include "odbc/diagnostics.h"
#include "odbc/environment.h"
#include "odbc/execute_entry.h"
#include "odbc/fetch.h"
#include "odbc/get_info.h"
#include "odbc/handle_registry.h"
#include "odbc/options.h"
#include "odbc/params.h"
#include "odbc/prepare_entry.h"
#include "odbc/statement.h"
#include "odbc/transaction.h"
#include "platform/btrieve/btrieve.h"
#include "values/expr_run.h"

// Carries each call from a raw handle to its body: the registry confirms the handle, a mutex is
// taken, the body runs, and its return code goes back unchanged. A connection and its statements
// share the connection's recursive mutex, so their calls run one at a time, while allocating and
// freeing connections also needs the environment's mutex. Allocating functions register the new
// handle after the body succeeds and undo the body when that fails; freeing an environment or
// connection retires the handle first and releases the record afterwards. Statement calls go
// through withStatement, whose running and cancel words let SQLCancel reach a call that holds the
// mutex.
#define PLR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The cast happens only after the registry has confirmed both the value and its kind, so a
// connection handle passed as an environment gives null instead of a wrongly typed pointer.
Environment* liveEnv(SQLHENV henv) {
    return rcHandleIsLive(henv, HandleKind::kEnv) ? static_cast<Environment*>(henv) : nullptr;
}

Connection* liveDbc(SQLHDBC hdbc) {
    return rcHandleIsLive(hdbc, HandleKind::kDbc) ? static_cast<Connection*>(hdbc) : nullptr;
}

// The answer holds only for the moment of the lookup: another thread can drop the statement
// afterwards, which is why callers that wait for a mutex look the handle up again.
Statement* liveStmt(SQLHSTMT hstmt) {
    return rcHandleIsLive(hstmt, HandleKind::kStmt) ? static_cast<Statement*>(hstmt) : nullptr;
}

// The words of a statement that SQLCancel reads and writes from another thread.
std::atomic_ref<uint32_t> runningWord(Statement* stmt) {
    // The field itself is a plain uint32_t, so wherever two threads may meet on it, access has to
    // go through an atomic_ref; an ordinary read or write there would be a data race.
    return std::atomic_ref<uint32_t>(stmt->callRunning);
}
// Holds 1 while a cancel is requested and 0 otherwise.
std::atomic_ref<uint32_t> cancelWord(Statement* stmt) {
    return std::atomic_ref<uint32_t>(stmt->cancelRequested);
}

// Numbers the running calls, so that SQLCancel can tell the call it flagged from a later one.
std::atomic<uint32_t> gCallSerial{0};

// Runs a statement's body under the mutex of its connection. A statement dropped by another
// thread while this one waited for the mutex is answered as an invalid handle. While the body
// runs, the statement carries the call's number, so that SQLCancel from another thread only
// requests the cancel. A new call starts with no request; an asynchronous call that is
// resumed keeps the one made while it ran. The record manager's read snapshots last as long as
// the call (a snapshot scope), so that a fetch keeps its cursor steps and an idle statement
// holds none. The caller's floating-point environment is kept once for the whole call, however
// many values the body evaluates.
template <typename Body>
SQLRETURN withStatement(SQLHSTMT hstmt, Body body) {
    Statement* stmt = liveStmt(hstmt);
    if (!stmt) return SQL_INVALID_HANDLE;
    std::lock_guard<std::recursive_mutex> guard(stmt->connection->mutex);
    if (!liveStmt(hstmt)) return SQL_INVALID_HANDLE;
    // Cleared before the call publishes its number below. In the other order, a cancel that had
    // already seen the new number could have its request wiped here.
    if (!stmt->callInProgress) cancelWord(stmt).store(0);
    // 0 in the running word means that no call runs, so it can't serve as a number. When the
    // 32-bit counter wraps from 4294967295 to 0, the loop draws again and gets 1.
    uint32_t serial = 0;
    while (serial == 0) serial = ++gCallSerial;
    runningWord(stmt).store(serial);
    // Declared after the guard, so both scopes end before the mutex is released, the
    // floating-point scope first and the snapshots next. Moving the guard below them would end
    // them with the connection unlocked.
    BtrSnapshotScope snapshots;
    FpCallScope fp(stmt->connection);
    // The body runs on the caller's thread with the mutex held; the mutex is recursive, so a body
    // that enters another exported function of the same connection doesn't block on itself.
    SQLRETURN rc = body(stmt);
    // The body may have dropped the statement.
    if (liveStmt(hstmt)) runningWord(stmt).store(0);
    return rc;
}

}  // namespace

// The library's load-time entry: records the module handle and nothing else. The reason is
// 1 (process attach) when the library is loaded; the result is always 1.
int DllMain(void* module, uint32_t reason, void*) {
    // Reasons other than process attach leave the recorded handle alone.
    if (reason == 1) rcSetModuleHandle(module);
    return 1;
}

namespace {
// The constructor attribute makes the loader run this when the library is loaded, before an
// application can call an exported function through it. The function's own address tells dladdr
// which module to look up, and dli_fbase is that module's load address. When dladdr answers 0, no
// handle is recorded.
__attribute__((constructor)) void rcLibraryLoaded() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&rcLibraryLoaded), &info) != 0)
        DllMain(info.dli_fbase, 1, nullptr);
}
}  // namespace

// No handle exists yet to look up or lock; rcEnvInit does its own locking.
PLR_EXPORT SQLRETURN SQL_API SQLAllocEnv(SQLHENV* phenv) {
    SQLRETURN rc = rcApiAllocEnv(phenv);
    // Until it is registered, the new handle would be refused by the other functions here. Success
    // also means that phenv was not null, so it can be read.
    if (rc == SQL_SUCCESS && rcHandleRegister(*phenv, HandleKind::kEnv) != 0) {
        // The body is called directly, because SQLFreeEnv would not find the unregistered handle
        // and would leave the environment allocated.
        rcApiFreeEnv(static_cast<Environment*>(*phenv));
        *phenv = SQL_NULL_HENV;
        return SQL_ERROR;
    }
    return rc;
}

// Runs the refusal check itself before rcApiFreeEnv repeats it, so that a refused environment
// keeps its registered handle and stays usable.
PLR_EXPORT SQLRETURN SQL_API SQLFreeEnv(SQLHENV henv) {
    Environment* env = liveEnv(henv);
    if (!env) return SQL_INVALID_HANDLE;
    {
        // The inner block matters: the mutex is a member of the environment, so the guard must let
        // go of it before rcApiFreeEnv destroys the record.
        std::lock_guard<std::mutex> guard(env->mutex);
        if (rcApiFreeEnvCheck(env) != SQL_SUCCESS) return SQL_ERROR;
        // Retired before the memory is released, so a later lookup of this handle fails instead of
        // reaching a freed record.
        rcHandleUnregister(env);
    }
    return rcApiFreeEnv(env);
}

PLR_EXPORT SQLRETURN SQL_API SQLAllocConnect(SQLHENV henv, SQLHDBC* phdbc) {
    Environment* env = liveEnv(henv);
    if (!env) return SQL_INVALID_HANDLE;
    // Held over both the body and the undoing below, since each of them changes the environment's
    // connection list.
    std::lock_guard<std::mutex> guard(env->mutex);
    SQLRETURN rc = rcApiAllocConnect(env, phdbc);
    if (rc == SQL_SUCCESS && rcHandleRegister(*phdbc, HandleKind::kDbc) != 0) {
        // Takes the connection out of the environment's list as well as freeing it; otherwise the
        // list would keep a dangling pointer and SQLFreeEnv would go on refusing.
        rcApiFreeConnect(static_cast<Connection*>(*phdbc));
        *phdbc = SQL_NULL_HDBC;
        // Posted on the environment, the one handle the caller still has to read it from.
        rcEnvAddError(env, kMsgMemoryError, 0, nullptr);
        return SQL_ERROR;
    }
    return rc;
}

PLR_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC hdbc) {
    Connection* con = liveDbc(hdbc);
    if (!con) return SQL_INVALID_HANDLE;
    // Locked before the connection's mutex and kept until the return, because rcApiFreeConnect
    // removes the connection from the environment's list. Code that needs both mutexes has to take
    // them in this order, or two threads could each wait for the other.
    std::lock_guard<std::mutex> envGuard(con->environment->mutex);
    {
        // Waits for a call in progress on the connection before the handle is retired.
        std::lock_guard<std::recursive_mutex> guard(con->mutex);
        // A refusal returns before the handle is retired, so a connection that is still connected
        // can be disconnected and freed later.
        if (rcApiFreeConnectCheck(con) != SQL_SUCCESS) return SQL_ERROR;
        rcHandleUnregister(con);
    }
    // Called after the inner block has released the connection's mutex, which is destroyed with
    // the record. The environment's mutex is still held.
    return rcApiFreeConnect(con);
}

PLR_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR* szDSN, SQLSMALLINT cbDSN,
                                        SQLCHAR* szUID, SQLSMALLINT cbUID, SQLCHAR* szAuthStr,
                                        SQLSMALLINT cbAuthStr) {
    Connection* con = liveDbc(hdbc);
    if (!con) return SQL_INVALID_HANDLE;
    std::lock_guard<std::recursive_mutex> guard(con->mutex);
    // Opened after the mutex is taken and therefore closed before it is released; the connection
    // calls below that open a scope keep the same order.
    BtrSnapshotScope snapshots;
    return rcApiConnect(con, szDSN, cbDSN, szUID, cbUID, szAuthStr, cbAuthStr);
}

// Text pointers and lengths go on as the caller gave them, SQL_NTS included, since this layer
// interprets nothing but the handle.
PLR_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn,
                                              SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut,
                                              SQLSMALLINT cbConnStrOutMax,
                                              SQLSMALLINT* pcbConnStrOut,
                                              SQLUSMALLINT fDriverCompletion) {
    Connection* con = liveDbc(hdbc);
    if (!con) return SQL_INVALID_HANDLE;
    std::lock_guard<std::recursive_mutex> guard(con->mutex);
    BtrSnapshotScope snapshots;
    return rcApiDriverConnect(con, hwnd, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax,
                              pcbConnStrOut, fDriverCompletion);
}

// Browsing can take several calls. The mutex and the snapshots last for one of them, so whatever
// must survive until the next has to be kept by the body, not here.
PLR_EXPORT SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC hdbc, SQLCHAR* szConnStrIn,
                                              SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut,
                                              SQLSMALLINT cbConnStrOutMax,
                                              SQLSMALLINT* pcbConnStrOut) {
    Connection* con = liveDbc(hdbc);
    if (!con) return SQL_INVALID_HANDLE;
    std::lock_guard<std::recursive_mutex> guard(con->mutex);
    BtrSnapshotScope snapshots;
    return rcApiBrowseConnect(con, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax,
                              pcbConnStrOut);
}

// The connection handle stays registered, so it can be connected again or passed to
// SQLFreeConnect, which refuses it while it is still connected.
PLR_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc) {
    Connection* con = liveDbc(hdbc);
    if (!con) return SQL_INVALID_HANDLE;
    std::lock_guard<std::recursive_mutex> guard(con->mutex);
    BtrSnapshotScope snapshots;
    return rcApiDisconnect(con);
}

// Opens no snapshot scope. A body changed to read storage would need one, declared after the
// guard.
PLR_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT fInfoType,
                                        SQLPOINTER rgbInfoValue, SQLSMALLINT cbInfoValueMax,
                                        SQLSMALLINT* pcbInfoValue) {
    Connection* con = liveDbc(hdbc);
    if (!con) return SQL_INVALID_HANDLE;
    std::lock_guard<std::recursive_mutex> guard(con->mutex);
    return rcApiGetInfo(con, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue);
}

// Doesn't go through withStatement, so reading a diagnostic neither numbers a call nor clears a
// cancel request.
PLR_EXPORT SQLRETURN SQL_API SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt,
                                      SQLCHAR* szSqlState, SQLINTEGER* pfNativeError,
                                      SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                                      SQLSMALLINT* pcbErrorMsg) {
    // Each handle that is given must be one of ours; the body reads the first of statement,
    // connection and environment, under the mutex that guards it.
    if ((henv && !liveEnv(henv)) || (hdbc && !liveDbc(hdbc))) return SQL_INVALID_HANDLE;
    Statement* stmt = nullptr;
    // The lookup runs only when a statement was given, so a null one leaves stmt null and the
    // choice of mutex moves on to the connection.
    if (hstmt && !(stmt = liveStmt(hstmt))) return SQL_INVALID_HANDLE;
    // Written once for the three ways of locking below. It captures by reference, which holds
    // because it is called only before this function returns.
    auto body = [&] {
        return rcSQLError(henv, hdbc, hstmt, szSqlState, pfNativeError, szErrorMsg, cbErrorMsgMax,
                          pcbErrorMsg);
    };
    // The statement's own connection wins over hdbc. If a caller passes a statement of one
    // connection and the handle of another, the mutex taken is the one that guards the statement
    // being read.
    Connection* con = stmt ? stmt->connection : static_cast<Connection*>(hdbc);
    if (con) {
        std::lock_guard<std::recursive_mutex> guard(con->mutex);
        return body();
    }
    // Reached only with neither statement nor connection, when the environment's diagnostics are
    // the ones to read.
    if (henv) {
        std::lock_guard<std::mutex> guard(static_cast<Environment*>(henv)->mutex);
        return body();
    }
    // With three null handles there is nothing to lock, and the body decides the answer.
    return body();
}

PLR_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT* phstmt) {
    Connection* con = liveDbc(hdbc);
    if (!con) return SQL_INVALID_HANDLE;
    std::lock_guard<std::recursive_mutex> guard(con->mutex);
    SQLRETURN rc = rcApiAllocStmt(con, phstmt);
    // The mutex is still held here, so the undoing below happens before another call can run on
    // this connection.
    if (rc == SQL_SUCCESS && rcHandleRegister(*phstmt, HandleKind::kStmt) != 0) {
        // The body is called directly, because SQLFreeStmt would reject a handle that isn't
        // registered and the statement would remain on the connection.
        rcApiFreeStmt(static_cast<Statement*>(*phstmt), SQL_DROP);
        *phstmt = SQL_NULL_HSTMT;
        // The statement that could have carried the error is gone, so the connection carries it.
        rcConAddError(con, kMsgMemoryError, 0, nullptr);
        return SQL_ERROR;
    }
    return rc;
}

// With SQL_DROP the record is gone when the body returns. withStatement then looks the handle up
// before it resets the running word, so the handle has to be out of the registry by that time.
PLR_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT fOption) {
    return withStatement(hstmt, [&](Statement* stmt) { return rcApiFreeStmt(stmt, fOption); });
}

PLR_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT hstmt, SQLSMALLINT* pccol) {
    return withStatement(hstmt, [&](Statement* stmt) { return rcApiNumResultCols(stmt, pccol); });
}

PLR_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT hstmt, SQLLEN* pcrow) {
    return withStatement(hstmt, [&](Statement* stmt) { return rcApiRowCount(stmt, pcrow); });
}

// After a query has run there is a name to return even if none was set: rcExecSetExecuted gives
// the statement a default name when it opens the cursor.
PLR_EXPORT SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor,
                                              SQLSMALLINT cbCursorMax, SQLSMALLINT* pcbCursor) {
    return withStatement(hstmt, [&](Statement* stmt) {
        return rcApiGetCursorName(stmt, szCursor, cbCursorMax, pcbCursor);
    });
}

// A name set before execution is kept, since the default is made only while the stored name is
// empty.
PLR_EXPORT SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor,
                                              SQLSMALLINT cbCursor) {
    return withStatement(
        hstmt, [&](Statement* stmt) { return rcApiSetCursorName(stmt, szCursor, cbCursor); });
}

// SQLCancel takes no mutex that a running call holds. While a call runs on the statement it
// only requests the cancel, which long engine work polls (the call then ends with S1008), and
// returns at once. Otherwise it waits for the connection's mutex, which a call on another
// statement may hold, and cancels as its body gives.
PLR_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT hstmt) {
    Statement* stmt = liveStmt(hstmt);
    if (!stmt) return SQL_INVALID_HANDLE;
    // The mutex belongs to the connection, so a failed try_lock does not tell whether this
    // statement or another one is running; the running word settles that.
    std::recursive_mutex& mutex = stmt->connection->mutex;
    // Tries instead of waiting, because a plain lock would sleep until the call that is to be
    // cancelled had ended by itself.
    while (!mutex.try_lock()) {
        // Checked again in each round, since the thread holding the mutex may be dropping this
        // very statement.
        if (!liveStmt(hstmt)) return SQL_INVALID_HANDLE;
        // 0 means that the mutex is held for something else, such as a call on another statement,
        // and the loop tries again after a millisecond.
        const uint32_t serial = runningWord(stmt).load();
        if (serial != 0) {
            cancelWord(stmt).store(1);
            // The call may have ended meanwhile and a later one begun: the request was for
            // the call that ran, so it is taken back from the later one.
            if (runningWord(stmt).load() != serial) {
                // For example, call 7 is seen and flagged, but the word then reads 8: the 1 is put
                // back to 0, so that call 8 is not cancelled. The exchange changes the word only
                // if it still holds 1.
                uint32_t requested = 1;
                cancelWord(stmt).compare_exchange_strong(requested, 0);
            }
            // Success says that the cancel was requested, not that the call has stopped; the
            // running call reports its own end.
            return SQL_SUCCESS;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // try_lock has already taken the mutex. Without adopt_lock the guard would lock the recursive
    // mutex a second time and release it once, leaving it held after the return.
    std::lock_guard<std::recursive_mutex> guard(mutex, std::adopt_lock);
    if (!liveStmt(hstmt)) return SQL_INVALID_HANDLE;
    // Called without withStatement, which would number the cancel as a call and could clear the
    // request word. An asynchronous call between two of its polls also comes here once the mutex
    // is free, because its running word is 0 then.
    return rcApiCancel(stmt);
}

PLR_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT hstmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
    return withStatement(hstmt,
                         [&](Statement* stmt) { return rcApiPrepare(stmt, szSqlStr, cbSqlStr); });
}

// When the body answers SQL_STILL_EXECUTING it leaves callInProgress set, and the application
// calls again to resume; withStatement then keeps a cancel request made in between. SQL_NEED_DATA
// means that the statement has not run yet and waits for SQLParamData.
PLR_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT hstmt) {
    return withStatement(hstmt, [](Statement* stmt) { return rcApiExecute(stmt); });
}

// Leaves nothing prepared: a later SQLExecute on the statement is refused unless a result set from
// this call is still open.
PLR_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT hstmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
    return withStatement(
        hstmt, [&](Statement* stmt) { return rcApiExecDirect(stmt, szSqlStr, cbSqlStr); });
}

// A successful close is reported as SQL_NO_DATA_FOUND, so callers should not expect SQL_SUCCESS.
PLR_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt) {
    return withStatement(hstmt, [](Statement* stmt) { return rcApiMoreResults(stmt); });
}

// The value and length pointers are used again at execution, after this call has returned. The
// application has to keep them valid until then, and the connection's mutex does not protect their
// contents.
PLR_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar,
                                              SQLSMALLINT fParamType, SQLSMALLINT fCType,
                                              SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                              SQLSMALLINT ibScale, SQLPOINTER rgbValue,
                                              SQLLEN cbValueMax, SQLLEN* pcbValue) {
    return withStatement(hstmt, [&](Statement* stmt) {
        return rcApiBindParameter(stmt, ipar, fParamType, fCType, fSqlType, cbColDef, ibScale,
                                  rgbValue, cbValueMax, pcbValue);
    });
}

// Each step of supplying data is a call of its own. The mutex is free between steps, so progress
// has to live in the statement, and other statements of the connection may run meanwhile.
PLR_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT hstmt, SQLPOINTER* prgbValue) {
    return withStatement(hstmt, [&](Statement* stmt) { return rcApiParamData(stmt, prgbValue); });
}

// A long value may arrive over several calls, so the order in which they get the mutex is the
// order of the pieces; one thread should send them.
PLR_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT hstmt, SQLPOINTER rgbValue, SQLLEN cbValue) {
    return withStatement(hstmt,
                         [&](Statement* stmt) { return rcApiPutData(stmt, rgbValue, cbValue); });
}

PLR_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) {
    return withStatement(hstmt, [&](Statement* stmt) { return rcApiNumParams(stmt, pcpar); });
}

PLR_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT ipar,
                                              SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef,
                                              SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
    return withStatement(hstmt, [&](Statement* stmt) {
        return rcApiDescribeParam(stmt, ipar, pfSqlType, pcbColDef, pibScale, pfNullable);
    });
}

PLR_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLCHAR* szColName,
                                            SQLSMALLINT cbColNameMax, SQLSMALLINT* pcbColName,
                                            SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef,
                                            SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
    return withStatement(hstmt, [&](Statement* stmt) {
        return rcApiDescribeCol(stmt, icol, szColName, cbColNameMax, pcbColName, pfSqlType,
                                pcbColDef, pibScale, pfNullable);
    });
}

// The descriptor type decides whether the answer is text in rgbDesc or a number in pfDesc; both go
// to the body, which makes the choice.
PLR_EXPORT SQLRETURN SQL_API SQLColAttributes(SQLHSTMT hstmt, SQLUSMALLINT icol,
                                              SQLUSMALLINT fDescType, SQLPOINTER rgbDesc,
                                              SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc,
                                              SQLLEN* pfDesc) {
    return withStatement(hstmt, [&](Statement* stmt) {
        return rcApiColAttributes(stmt, icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc);
    });
}

// The buffer and length pointers outlive this call: later fetches write through them, so they must
// stay valid while the column is bound.
PLR_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType,
                                        SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue) {
    return withStatement(hstmt, [&](Statement* stmt) {
        return rcApiBindCol(stmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
    });
}

// Writes to the application's bound buffers while the connection's mutex is held; that mutex does
// not stop the application from reading them on another thread.
PLR_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT hstmt) {
    return withStatement(hstmt, [](Statement* stmt) { return rcApiFetch(stmt); });
}

// Repeated calls can deliver a long value in pieces. The position is kept in the result column,
// and a new execution of a query sets it back to 0.
PLR_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType,
                                        SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue) {
    return withStatement(hstmt, [&](Statement* stmt) {
        return rcApiGetData(stmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
    });
}

// Works from the connection alone, so it needs no statement and leaves the running and cancel
// words untouched.
PLR_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn,
                                          SQLCHAR* szSqlStr, SQLINTEGER cbSqlStrMax,
                                          SQLINTEGER* pcbSqlStr) {
    Connection* con = liveDbc(hdbc);
    if (!con) return SQL_INVALID_HANDLE;
    std::lock_guard<std::recursive_mutex> guard(con->mutex);
    return rcApiNativeSql(con, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
}

// Depending on the option, vParam is a number or the address of a string, so it must be passed on
// at its full width.
PLR_EXPORT SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption,
                                                 SQLULEN vParam) {
    Connection* con = liveDbc(hdbc);
    if (!con) return SQL_INVALID_HANDLE;
    std::lock_guard<std::recursive_mutex> guard(con->mutex);
    BtrSnapshotScope snapshots;
    return rcApiSetConnectOption(con, fOption, vParam);
}

PLR_EXPORT SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption,
                                                 SQLPOINTER pvParam) {
    Connection* con = liveDbc(hdbc);
    if (!con) return SQL_INVALID_HANDLE;
    std::lock_guard<std::recursive_mutex> guard(con->mutex);
    return rcApiGetConnectOption(con, fOption, pvParam);
}

PLR_EXPORT SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption,
                                              SQLULEN vParam) {
    return withStatement(
        hstmt, [&](Statement* stmt) { return rcApiSetStmtOption(stmt, fOption, vParam); });
}

PLR_EXPORT SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption,
                                              SQLPOINTER pvParam) {
    return withStatement(
        hstmt, [&](Statement* stmt) { return rcApiGetStmtOption(stmt, fOption, pvParam); });
}

// The environment handle is not used: the call commits or rolls back its one connection.
PLR_EXPORT SQLRETURN SQL_API SQLTransact(SQLHENV, SQLHDBC hdbc, SQLUSMALLINT fType) {
    Connection* con = liveDbc(hdbc);
    if (!con) return SQL_INVALID_HANDLE;
    // Statements of the connection take the same mutex, so none of them can be inside a call on
    // another thread while the transaction ends.
    std::lock_guard<std::recursive_mutex> guard(con->mutex);
    BtrSnapshotScope snapshots;
    return rcApiTransact(con, fType);
}

// Name pointers and lengths reach the body as given, so a null pointer stays distinct from an
// empty string, two cases that ODBC treats differently in catalog calls.
PLR_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT hstmt, SQLCHAR* szTableQualifier,
                                       SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
                                       SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                       SQLSMALLINT cbTableName, SQLCHAR* szTableType,
                                       SQLSMALLINT cbTableType) {
    return withStatement(hstmt, [&](Statement* stmt) {
        return rcApiTables(stmt, szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner,
                           szTableName, cbTableName, szTableType, cbTableType);
    });
}

PLR_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT hstmt, SQLCHAR* szTableQualifier,
                                        SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
                                        SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                        SQLSMALLINT cbTableName, SQLCHAR* szColumnName,
                                        SQLSMALLINT cbColumnName) {
    return withStatement(hstmt, [&](Statement* stmt) {
        return rcApiColumns(stmt, szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner,
                            szTableName, cbTableName, szColumnName, cbColumnName);
    });
}

PLR_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT hstmt, SQLSMALLINT fSqlType) {
    return withStatement(hstmt, [&](Statement* stmt) { return rcApiGetTypeInfo(stmt, fSqlType); });
}

// The last two arguments have the same type and pass by position; swapping them would compile and
// quietly change the request.
PLR_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT hstmt, SQLCHAR* szTableQualifier,
                                           SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
                                           SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                           SQLSMALLINT cbTableName, SQLUSMALLINT fUnique,
                                           SQLUSMALLINT fAccuracy) {
    return withStatement(hstmt, [&](Statement* stmt) {
        return rcApiStatistics(stmt, szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner,
                               szTableName, cbTableName, fUnique, fAccuracy);
    });
}

PLR_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR* szTableQualifier,
                                            SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
                                            SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                            SQLSMALLINT cbTableName) {
    return withStatement(hstmt, [&](Statement* stmt) {
        return rcApiPrimaryKeys(stmt, szTableQualifier, cbTableQualifier, szTableOwner,
                                cbTableOwner, szTableName, cbTableName);
    });
}

// The column type comes before the names, while scope and nullability follow them. These three
// share one integer type, so the compiler does not catch a mix-up.
PLR_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT hstmt, SQLUSMALLINT fColType,
                                               SQLCHAR* szTableQualifier,
                                               SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
                                               SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                               SQLSMALLINT cbTableName, SQLUSMALLINT fScope,
                                               SQLUSMALLINT fNullable) {
    return withStatement(hstmt, [&](Statement* stmt) {
        return rcApiSpecialColumns(stmt, fColType, szTableQualifier, cbTableQualifier, szTableOwner,
                                   cbTableOwner, szTableName, cbTableName, fScope, fNullable);
    });
}

// Six name and length pairs pass by position, primary-key table first and foreign-key table
// second. Exchanging the two groups would compile and ask for the relation in the opposite
// direction.
PLR_EXPORT SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR* szPkTableQualifier,
                                            SQLSMALLINT cbPkTableQualifier, SQLCHAR* szPkTableOwner,
                                            SQLSMALLINT cbPkTableOwner, SQLCHAR* szPkTableName,
                                            SQLSMALLINT cbPkTableName, SQLCHAR* szFkTableQualifier,
                                            SQLSMALLINT cbFkTableQualifier, SQLCHAR* szFkTableOwner,
                                            SQLSMALLINT cbFkTableOwner, SQLCHAR* szFkTableName,
                                            SQLSMALLINT cbFkTableName) {
    return withStatement(hstmt, [&](Statement* stmt) {
        return rcApiForeignKeys(stmt, szPkTableQualifier, cbPkTableQualifier, szPkTableOwner,
                                cbPkTableOwner, szPkTableName, cbPkTableName, szFkTableQualifier,
                                cbFkTableQualifier, szFkTableOwner, cbFkTableOwner, szFkTableName,
                                cbFkTableName);
    });
}

PLR_EXPORT SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT hstmt, SQLCHAR* szTableQualifier,
                                                SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
                                                SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                                SQLSMALLINT cbTableName) {
    return withStatement(hstmt, [&](Statement* stmt) {
        return rcApiTablePrivileges(stmt, szTableQualifier, cbTableQualifier, szTableOwner,
                                    cbTableOwner, szTableName, cbTableName);
    });
}

// Like the other catalog calls, this runs under withStatement, so it can be cancelled from another
// thread and shares the connection's mutex with ordinary queries.
PLR_EXPORT SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR* szTableQualifier,
                                                 SQLSMALLINT cbTableQualifier,
                                                 SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner,
                                                 SQLCHAR* szTableName, SQLSMALLINT cbTableName,
                                                 SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) {
    return withStatement(hstmt, [&](Statement* stmt) {
        return rcApiColumnPrivileges(stmt, szTableQualifier, cbTableQualifier, szTableOwner,
                                     cbTableOwner, szTableName, cbTableName, szColumnName,
                                     cbColumnName);
    });
}
