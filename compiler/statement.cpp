// The engine statement record: allocation with the copies of the connection's blocks, the
// reset of what the current statement text built, the drop, and the close and cancel hooks
// the ODBC layer calls. Relies on the memory pools and lists of common/ and posts memory
// failures on the connection.
#include "compiler/statement.h"

#include <atomic>
#include <cstdint>
#include <new>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "common/trace.h"
#include "odbc/engine_services.h"
#include "odbc/statement.h"

namespace {

std::atomic<uint32_t> gLiveStatements{0};

}  // namespace

int16_t rcDrsAllocStmt(Connection* con, Statement** out) {
    *out = nullptr;
    void* block = rcAlloc(sizeof(Statement));
    if (!block) {
        rcConAddError(con, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    auto* stmt = new (block) Statement();
    stmt->connection = con;
    ++gLiveStatements;
    *out = stmt;
    return rcDrsInitStmt(stmt);
}

int16_t rcDrsInitStmt(Statement* stmt) {
    Connection* con = stmt->connection;
    stmt->valuePool = rcPoolCreate();
    if (stmt->valuePool == 0) {
        rcConAddError(con, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    stmt->storage = con->storage;
    // The connection's block never holds a password list: a statement gets its own with its
    // first table password.
    stmt->engine.tablePasswords = nullptr;
    stmt->engine.switches = con->engineOptions.switches;
    stmt->engine.debugLevel = static_cast<int16_t>(con->engineOptions.traceLevel);
    stmt->engine.maxColumns = con->engineOptions.maxColumns;
    return 0;
}

int16_t rcDrsResetStmt(Statement* stmt) {
    // The result columns hold the direct-copy records, so both go together.
    if (stmt->resultColumns) rcListDestroy(stmt->resultColumns);
    stmt->resultColumns = nullptr;
    rcMemPoolFree(stmt->directCopyPool);
    stmt->directCopyPool = nullptr;
    stmt->directCopyFree = nullptr;
    stmt->paramCount = 0;
    rcStmtFreeViewDir(stmt);
    stmt->kind = 0;
    return 0;
}

int16_t rcDrsCloseStmt(Statement* stmt) { return rcDrsResetStmt(stmt); }

int16_t rcDrsDropStmt(Statement* stmt) {
    rcStmtTraceCall(stmt, 1, "rcDrsDropStmt(%ld)",
                    static_cast<long>(reinterpret_cast<intptr_t>(stmt)));
    if (rcDrsResetStmt(stmt) != 0) return -1;
    rcDrsFreePasswordList(&stmt->engine.tablePasswords);
    if (stmt->valuePool) rcPoolDestroy(stmt->valuePool);
    stmt->valuePool = 0;
    stmt->~Statement();
    rcFree(stmt);
    --gLiveStatements;
    return 0;
}

int16_t rcDrsResetPrepared(Statement* stmt) {
    // A statement that never prepared anything has no plan to keep.
    if (stmt->prepareState != kPrepareNone) stmt->prepareState = kPrepareClosed;
    return 0;
}

int16_t rcDrsCancelStmt(Statement*) { return 0; }

uint32_t rcDrsLiveStatements() { return gLiveStatements.load(); }

// Stand-ins until the parameter functions exist: they own the elements of boundParams and
// replace these (the definitions are weak so that theirs win).
__attribute__((weak)) void rcParamUnbindAll(Statement*) {}

__attribute__((weak)) void rcParamListFree(Statement* stmt) {
    if (stmt->boundParams) rcListDestroy(stmt->boundParams);
    stmt->boundParams = nullptr;
}
