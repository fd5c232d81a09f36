// The engine statement record: allocation with the copies of the connection's blocks, the
// reset of what the current statement text built, the drop, the close and cancel hooks the
// ODBC layer calls, the read-only check, and the engine part of the statement options with
// the table-password lists. Relies on the memory pools and lists of common/, and on the
// release routines of the stages that fill the compiled statement.
#include "compiler/statement.h"

#include <sqlext.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "common/codepage.h"
#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/filters.h"
#include "compiler/prepare.h"
#include "compiler/statement_trace.h"
#include "executor/execute.h"
#include "executor/procedures.h"
#include "odbc/catalog_cursors.h"
#include "odbc/catalog_result.h"
#include "odbc/diagnostics.h"
#include "odbc/file_manager.h"
#include "odbc/statement.h"
#include "odbc/tam/tam.h"
#include "sql/table_refs.h"
#include "values/dynamic_params.h"
#include "values/expr_program.h"
#include "values/statement_values.h"
#include "values/type_lookup.h"

namespace {

std::atomic<uint32_t> gLiveStatements{0};

// Storage option of the maximum row count, the initial capacity of a table-password list, and
// the tag of a statement's string pool.
constexpr uint32_t kTamOptionMaxRows = 4;
constexpr uint32_t kTablePasswordCapacity = 3;
constexpr uint16_t kStringPoolTag = 1000;
constexpr uint32_t kMsgAccessViolation = 5127;  // "42000Access violation."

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
    rcTypeDecimalDefaults(con, &stmt->decimalPrecision, &stmt->decimalScale);
    // The connection's block never holds a password list of the statement's: a statement gets
    // its own with its first table password, and looks in the connection's after its own.
    stmt->engine.tablePasswords = nullptr;
    stmt->engine.switches = con->engineOptions.switches;
    stmt->engine.debugLevel = static_cast<int16_t>(con->engineOptions.traceLevel);
    stmt->engine.maxColumns = con->engineOptions.maxColumns;
    return 0;
}

int16_t rcDrsResetStmt(Statement* stmt) {
    rcCatCloseTables(stmt);
    rcCatCloseColumns(stmt);
    rcCatCloseIndexes(stmt);
    rcCatCloseForeignKeys(stmt);
    rcCatClosePrivileges(stmt);
    rcExprFree(stmt);
    rcFltProgramFree(stmt);
    rcTblCloseAll(stmt);
    rcCatFree(stmt);
    if (stmt->paramDescs) rcListDestroy(stmt->paramDescs);
    stmt->paramDescs = nullptr;
    if (rcDrsFreePlan(stmt) != 0) return -1;
    rcDrsFreeExecState(stmt);
    rcStmtPoolFree(&stmt->stringPool);
    stmt->paramCount = 0;
    if (stmt->queryPool) rcPoolDestroy(stmt->queryPool);
    rcMemPoolFree(stmt->scratchPool);
    rcMemPoolFree(stmt->parsePool);
    rcFmFreeList(stmt->files);
    rcStmtFreeViewDir(stmt);
    rcPrcClose(stmt);
    rcFree(stmt->prepareHint);
    // The direct-copy records belong to the result columns, which went with the plan.
    rcMemPoolFree(stmt->directCopyPool);
    stmt->kind = kKindNone;
    // Everything the part pointed to is released: clearing it leaves nothing prepared, so a
    // second reset finds nothing to do.
    static_cast<StmtCompiled&>(*stmt) = StmtCompiled{};
    return 0;
}

int16_t rcDrsCloseStmt(Statement* stmt) { return rcDrsResetStmt(stmt); }

int16_t rcDrsDropStmt(Statement* stmt) {
    rcStmtTraceCall(stmt, 1, "rcDrsDropStmt(%ld)",
                    static_cast<long>(reinterpret_cast<intptr_t>(stmt)));
    int16_t reset = rcDrsResetStmt(stmt);
    rcTblReleaseAll(stmt, 1);
    if (reset != 0) return -1;
    rcParamFreeAll(stmt);
    rcDrsFreePasswordList(&stmt->engine.tablePasswords);
    rcValFreePools(stmt);
    // The storage session must not keep working for a record that is gone.
    Connection* con = stmt->connection;
    if (con && con->session && con->session->currentStatement == stmt)
        con->session->currentStatement = nullptr;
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

uint32_t rcDrsCheckWritable(Statement* stmt) {
    const Connection* con = stmt->connection;
    if (con && con->accessMode == SQL_MODE_READ_ONLY) {
        rcStmtAddError(stmt, kMsgAccessViolation, 0, nullptr);
        return 0;
    }
    return 1;
}

int16_t rcStmtPoolCreate(BlockPool** pool) {
    *pool = rcMemPoolCreate(kStringPoolTag);
    return *pool ? 0 : -1;
}

void rcStmtPoolFree(BlockPool** pool) {
    rcMemPoolFree(*pool);
    *pool = nullptr;
}

namespace {

// Length of the table name of a password entry: the text before its first comma.
size_t tableNameLength(const char* entry) {
    const char* comma = std::strchr(entry, ',');
    return comma ? static_cast<size_t>(comma - entry) : std::strlen(entry);
}

bool sameTable(const char* entry, const char* name, size_t nameLength) {
    return tableNameLength(entry) == nameLength && rcCpCompareNoCaseN(entry, name, nameLength) == 0;
}

int16_t notCapable(Statement* stmt) {
    rcStmtAddError(stmt, kMsgDriverNotCapable, 0, nullptr);
    return -1;
}

// The password of the first entry of the list for the table: 1 found (possibly none when
// the entry has no comma: then 0), -1 when the list has no entry for it.
int findIn(const List* list, const char* tableName, size_t nameLength, char* password) {
    for (uint32_t i = 0; i < rcListCount(list); ++i) {
        auto* entry = static_cast<const char*>(rcListAt(list, i));
        if (!sameTable(entry, tableName, nameLength)) continue;
        const char* comma = std::strchr(entry, ',');
        if (!comma) return 0;
        size_t n = strnlen(comma + 1, kTablePasswordMax);
        std::memcpy(password, comma + 1, n);
        password[n] = '\0';
        return 1;
    }
    return -1;
}

}  // namespace

int16_t rcDrsSetStmtOption(Statement* stmt, SQLUSMALLINT option, SQLULEN value, SQLULEN*) {
    switch (option) {
        case SQL_QUERY_TIMEOUT:
        case SQL_ASYNC_ENABLE:
        case SQL_CURSOR_TYPE:
        case SQL_CONCURRENCY:
        case SQL_KEYSET_SIZE:
        case SQL_ROWSET_SIZE:
        case SQL_SIMULATE_CURSOR:
        case SQL_RETRIEVE_DATA:
        case SQL_USE_BOOKMARKS: return notCapable(stmt);
        case SQL_MAX_ROWS: {
            TamSession* session = stmt->connection ? stmt->connection->session : nullptr;
            // The storage layer's option is 32 bits: a larger limit is no limit it can hold.
            if (session)
                TamSetOption(session, kTamOptionMaxRows,
                             static_cast<uint32_t>(value > UINT32_MAX ? UINT32_MAX : value));
            return 0;
        }
        case SQL_NOSCAN:
        case SQL_BIND_TYPE: return value == 0 ? 0 : notCapable(stmt);
        case SQL_MAX_LENGTH: return 0;
        case kStmtOptTablePassword: {
            if (value == 0) return notCapable(stmt);
            if (rcDrsAddTablePassword(&stmt->engine.tablePasswords,
                                      reinterpret_cast<const char*>(value)) != 0) {
                rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
                return -1;
            }
            return 0;
        }
        case kStmtOptKeepTablesOpen:
            if (value == 1) {
                stmt->keepTablesOpen = 1;
            } else {
                rcTblReleaseAll(stmt, 0);
                stmt->keepTablesOpen = 0;
            }
            return 0;
        case kStmtOpt1171: stmt->option1171 = value ? 1 : 0; return 0;
        case kStmtOpt1172: stmt->option1171 = stmt->option1172 = value ? 1 : 0; return 0;
        case kStmtOpt1173:
            stmt->option1173 = static_cast<uint32_t>(value > UINT32_MAX ? UINT32_MAX : value);
            return 0;
        default: return 0;
    }
}

int16_t rcDrsGetStmtOption(Statement* stmt, SQLUSMALLINT option, SQLPOINTER out) {
    if (option == kStmtOptKeepTablesOpen && out) {
        SQLUINTEGER flag = stmt->keepTablesOpen;
        std::memcpy(out, &flag, sizeof flag);
    }
    return 0;
}

int16_t rcDrsAddTablePassword(List** list, const char* entry) {
    char text[kTablePasswordEntry] = {};
    size_t length = strnlen(entry, kTablePasswordEntry - 1);
    std::memcpy(text, entry, length);
    if (!*list) *list = rcListCreate(kTablePasswordCapacity, kTablePasswordEntry, 0, 0);
    if (!*list) return -1;
    size_t nameLength = tableNameLength(text);
    for (uint32_t i = 0; i < rcListCount(*list); ++i) {
        auto* stored = static_cast<char*>(rcListAt(*list, i));
        if (sameTable(stored, text, nameLength)) {
            std::memcpy(stored, text, sizeof text);
            return 0;
        }
    }
    return rcListAppend(*list, text) == kListOk ? 0 : -1;
}

uint32_t rcDrsFindTablePassword(const Statement* stmt, const char* tableName, char* password) {
    password[0] = '\0';
    if (!tableName || !(stmt->storage.flags & kDrmFlagItem104)) return 0;
    size_t nameLength = std::strlen(tableName);
    int found = findIn(stmt->engine.tablePasswords, tableName, nameLength, password);
    if (found < 0 && stmt->connection)
        found =
            findIn(stmt->connection->engineOptions.tablePasswords, tableName, nameLength, password);
    return found > 0 ? 1 : 0;
}

void rcDrsFreePasswordList(List** list) {
    if (*list) rcListDestroy(*list);
    *list = nullptr;
}
