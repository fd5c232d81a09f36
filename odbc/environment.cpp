// Environment and connection handle lifecycle. Environments are created and released under a
// mutex of their own, so that two threads doing so at once cannot tear the engine lock's
// reference count, which equals the number of live environments.
#include "odbc/environment.h"

#include <cstdint>
#include <new>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "odbc/connection.h"

namespace {

// Builds and releases environments and connections in matching steps: block, constructor, lists
// and diagnostics on the way up, lists before the block on the way down. rcEnvInit and rcEnvTerm
// pair one engine lock reference with one count in gEnvCount, both under gEnvLifecycleMutex. A
// connection enters its environment's list when it is allocated and leaves it before it is freed,
// and a list that is not empty is what refuses to free the environment.
constexpr uint32_t kHandleListStep = 4;

std::mutex gEnvLifecycleMutex;
// Live environments; the engine lock counts them in 16 bits.
uint32_t gEnvCount = 0;
constexpr uint32_t kMaxEnvironments = UINT16_MAX;

// Also runs on an environment whose set-up stopped halfway, so a missing list is passed over.
void destroyEnvLists(Environment* env) {
    rcDiagDestroy(&env->diag);
    if (env->connections) rcListDestroy(env->connections);
    env->connections = nullptr;
}

void destroyConLists(Connection* con) {
    rcDiagDestroy(&con->diag);
    if (con->statements) rcListDestroy(con->statements);
    con->statements = nullptr;
}

}  // namespace

int rcEnvInit(Environment** out) {
    *out = nullptr;
    std::lock_guard<std::mutex> guard(gEnvLifecycleMutex);
    // At 65535 live environments another is refused, since one more reference would wrap a 16-bit
    // count to 0.
    if (gEnvCount >= kMaxEnvironments) return -1;
    void* block = rcAlloc(sizeof(Environment));
    if (!block) return -1;
    // rcAlloc gives raw memory, so the constructor is run in place; for the same reason rcEnvTerm
    // calls the destructor itself before rcFree.
    auto* env = new (block) Environment();
    rcLockInit();
    // Set-up is judged by whether the lock exists afterwards. On failure gEnvCount is still
    // unchanged, so no rcEnvTerm is owed.
    if (!rcLockExists()) {
        env->~Environment();
        rcFree(block);
        return -1;
    }
    ++gEnvCount;
    *out = env;
    return 0;
}

int rcEnvTerm(Environment* env) {
    std::lock_guard<std::mutex> guard(gEnvLifecycleMutex);
    env->~Environment();
    rcFree(env);
    rcLockTerm();
    if (gEnvCount > 0) --gEnvCount;
    return 0;
}

SQLRETURN rcApiAllocEnv(SQLHENV* phenv) {
    if (!phenv) return SQL_ERROR;
    *phenv = SQL_NULL_HENV;
    Environment* env = nullptr;
    if (rcEnvInit(&env) != 0) return SQL_ERROR;
    env->connections = rcListCreate(kHandleListStep, sizeof(Connection*), 1, 0);
    if (!env->connections || rcDiagCreate(&env->diag) != 0) {
        rcClearErrors(env, nullptr, nullptr);
        destroyEnvLists(env);
        // rcEnvInit has succeeded by now, so the undoing must go through rcEnvTerm, which also
        // gives back the lock reference.
        rcEnvTerm(env);
        return SQL_ERROR;
    }
    *phenv = env;
    return SQL_SUCCESS;
}

SQLRETURN rcApiFreeEnvCheck(Environment* env) {
    rcClearErrors(env, nullptr, nullptr);
    if (rcListCount(env->connections) > 0) {
        rcEnvAddError(env, kMsgFunctionSequence, 0, nullptr);
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

SQLRETURN rcApiFreeEnv(Environment* env) {
    if (rcApiFreeEnvCheck(env) != SQL_SUCCESS) return SQL_ERROR;
    rcClearErrors(env, nullptr, nullptr);
    destroyEnvLists(env);
    rcEnvTerm(env);
    return SQL_SUCCESS;
}

SQLRETURN rcApiAllocConnect(Environment* env, SQLHDBC* phdbc) {
    rcClearErrors(env, nullptr, nullptr);
    if (!phdbc) return SQL_ERROR;
    *phdbc = SQL_NULL_HDBC;
    Connection* con = nullptr;
    if (rcConAlloc(env, &con) != 0) {
        rcConFree(con);
        return SQL_ERROR;
    }
    bool linked = false;
    con->environment = env;
    con->state = kConAllocated;
    con->statements = rcListCreate(kHandleListStep, sizeof(Statement*), 1, 0);
    bool ok = con->statements && rcDiagCreate(&con->diag) == 0;
    if (ok) {
        // The list holds the pointer itself, so the address of con is passed, here and to
        // rcListFind when the connection is unlinked.
        ok = rcListAppend(env->connections, &con) == kListOk;
        linked = ok;
    }
    if (!ok) {
        // Posted on the environment, because the connection is about to be freed with its own
        // diagnostics.
        rcEnvAddError(env, kMsgMemoryError, 0, nullptr);
        rcClearErrors(nullptr, con, nullptr);
        uint32_t index = 0;
        if (linked && rcListFind(env->connections, &con, &index) == kListOk)
            rcListDelete(env->connections, index);
        destroyConLists(con);
        rcConFree(con);
        return SQL_ERROR;
    }
    rcConnAttrClear(con);
    *phdbc = con;
    return SQL_SUCCESS;
}

SQLRETURN rcApiFreeConnectCheck(Connection* con) {
    rcClearErrors(nullptr, con, nullptr);
    if (con->state >= kConConnected) {
        rcConAddError(con, kMsgFunctionSequence, 0, nullptr);
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

SQLRETURN rcApiFreeConnect(Connection* con) {
    // SQLFreeConnect has run this check already; repeating it covers the direct call that undoes a
    // failed handle registration.
    if (rcApiFreeConnectCheck(con) != SQL_SUCCESS) return SQL_ERROR;
    rcClearErrors(nullptr, con, nullptr);
    Environment* env = con->environment;
    uint32_t index = 0;
    if (env && rcListFind(env->connections, &con, &index) == kListOk)
        rcListDelete(env->connections, index);
    destroyConLists(con);
    return static_cast<SQLRETURN>(rcConFree(con));
}
