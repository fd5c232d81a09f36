// The engine statement record: allocation with the copies of the connection's blocks, the
// reset of what the current statement text built, the drop, and the close and cancel hooks
// the ODBC layer calls, and the engine part of the statement options with the table-password
// list. Relies on the memory pools and lists of common/ and posts memory failures on the
// connection.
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
#include "common/trace.h"
#include "odbc/diagnostics.h"
#include "odbc/engine_services.h"
#include "odbc/statement.h"
#include "odbc/tam/tam.h"

namespace {

std::atomic<uint32_t> gLiveStatements{0};

// Storage option of the maximum row count, and the initial capacity of a table-password list.
constexpr uint32_t kTamOptionMaxRows = 4;
constexpr uint32_t kTablePasswordCapacity = 3;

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
            // No table is kept open beyond its statement's execution yet, so turning the
            // option off has nothing to close.
            stmt->keepTablesOpen = value == 1 ? 1 : 0;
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
    List* list = stmt->engine.tablePasswords;
    if (!list || !(stmt->storage.flags & kDrmFlagItem104) || !tableName) return 0;
    size_t nameLength = std::strlen(tableName);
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
    return 0;
}

// Stand-ins until the parameter functions exist: they own the elements of boundParams and
// replace these (the definitions are weak so that theirs win).
__attribute__((weak)) void rcParamUnbindAll(Statement*) {}

__attribute__((weak)) void rcParamListFree(Statement* stmt) {
    if (stmt->boundParams) rcListDestroy(stmt->boundParams);
    stmt->boundParams = nullptr;
}
