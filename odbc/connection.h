// The Connection record behind an ODBC connection handle (the fields the core reads so far;
// connecting, options and the storage session fill the rest).
#pragma once

#include <cstdint>

#include "odbc/diagnostics.h"
#include "values/type_table.h"

struct Environment;
struct List;
struct TraceHandle;
struct TamSession;

struct Connection {
    Environment* environment = nullptr;
    uint16_t state = 0;  // 1 allocated, 2 browsing, 3 connected, 4 with statements, 5 in txn
    List* statements = nullptr;  // Statement pointers, unique
    DiagArea diag;

    // The connection's type table and type map.
    TypeTableRow* typeTable = nullptr;
    uint32_t typeTableRows = 0;
    TypeMapEntry* typeMap = nullptr;
    uint32_t typeMapCount = 0;

    TraceHandle* odbcTrace = nullptr;
    uint32_t odbcTraceLevel = 0;
    TamSession* session = nullptr;
    TraceHandle* engineTrace = nullptr;
};
