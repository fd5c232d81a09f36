// The Environment record behind an ODBC environment handle, and the lifecycle of the two
// outer handles: SQLAllocEnv and SQLFreeEnv with the engine lock's reference count,
// SQLAllocConnect and SQLFreeConnect linking a Connection into its environment and out.
#pragma once

#include <sql.h>

#include <mutex>

#include "odbc/diagnostics.h"

struct List;
struct Connection;

struct Environment {
    List* connections = nullptr;  // Connection pointers, unique
    DiagArea diag;
    // Taken by the exported functions of the environment, and by SQLAllocConnect and
    // SQLFreeConnect, which change its connection list.
    std::mutex mutex;
};

// Allocates the record and takes a reference on the engine lock; 0, or -1 (no reference).
int rcEnvInit(Environment** out);
// Frees the record and drops the reference; 0.
int rcEnvTerm(Environment* env);

// Body of SQLAllocEnv.
SQLRETURN rcApiAllocEnv(SQLHENV* phenv);
// The refusal part of SQLFreeEnv, run before the handle is retired: -1 after posting 5144
// while connections of the environment are still allocated (freeing it would leave them
// pointing at a freed environment), else 0.
SQLRETURN rcApiFreeEnvCheck(Environment* env);
// Body of SQLFreeEnv: runs the check, then releases the environment; 0.
SQLRETURN rcApiFreeEnv(Environment* env);
// Body of SQLAllocConnect.
SQLRETURN rcApiAllocConnect(Environment* env, SQLHDBC* phdbc);
// The refusal part of SQLFreeConnect: -1 after posting 5144 while the connection is
// connected (its statements and storage session would be lost), else 0.
SQLRETURN rcApiFreeConnectCheck(Connection* con);
// Body of SQLFreeConnect: runs the check, unlinks the connection and releases it.
SQLRETURN rcApiFreeConnect(Connection* con);
