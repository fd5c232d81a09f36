// Stored-procedure calls: the prepare checks the storage layer's procedure support and the
// procedure name; the reset releases what the prepare kept.
#include "executor/procedures.h"

#include <cstring>

#include "common/memory.h"
#include "common/messages.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "sql/node_kinds.h"
#include "sql/parse_node.h"

namespace {

constexpr uint32_t kMsgOptionNotSupported = 11210;  // "SQL option not supported."
constexpr uint32_t kMsgBadTableName = 11403;        // "S0002Invalid view or table name."
constexpr uint32_t kMsgUnsupportedSql = 11405;      // "37000Unsupported SQL command in statement."
constexpr size_t kMaxProcedureName = 64;

// The first node of the kind in the subtree below node, in pre-order.
const ParseNode* findBelow(const ParseNode* node, uint16_t kind) {
    for (const ParseNode* c = node ? node->child : nullptr; c; c = c->next) {
        if (c->kind == kind) return c;
        if (const ParseNode* hit = findBelow(c, kind)) return hit;
    }
    return nullptr;
}

// The first non-empty text at or below node: the name a ProcedureName node carries.
const char* nameText(const ParseNode* node) {
    if (!node) return nullptr;
    if (node->text && *node->text) return node->text;
    for (const ParseNode* c = node->child; c; c = c->next)
        if (const char* t = nameText(c)) return t;
    return nullptr;
}

void freeState(Statement* stmt, ProcCallState* state) {
    if (!state) return;
    if (state->procCursor && stmt->connection && stmt->connection->session)
        TamCloseCursor(stmt->connection->session, state->procCursor);
    rcFree(state);
}

}  // namespace

int16_t rcPrcPrepare(Statement* stmt) {
    if (!(stmt->storage.flags & kDrmFlagProcedures)) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, rcLoadMessage(kMsgOptionNotSupported));
        return -1;
    }
    stmt->fetchSource = 0;
    auto* state = static_cast<ProcCallState*>(rcAlloc(sizeof(ProcCallState)));
    if (!state) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    const char* name = nameText(findBelow(stmt->parseRoot, kSymProcedureName));
    if (!name) {
        freeState(stmt, state);
        return -1;
    }
    if (std::strlen(name) > kMaxProcedureName) {
        rcStmtAddError(stmt, kMsgBadTableName, 0, nullptr);
        freeState(stmt, state);
        return -1;
    }
    std::memcpy(state->name, name, std::strlen(name) + 1);
    // Opening the procedure, binding its arguments and describing its result set are not
    // done by this engine yet: the call is refused as a statement it cannot run.
    freeState(stmt, state);
    rcStmtAddError(stmt, kMsgUnsupportedSql, 0, nullptr);
    return -1;
}

void rcPrcClose(Statement* stmt) {
    freeState(stmt, stmt->procCall);
    stmt->procCall = nullptr;
}

// Procedure calls never stay prepared yet, so their execution is never reached; should it
// be, it refuses.
int16_t rcPrcExecute(Statement* stmt) {
    rcStmtAddError(stmt, kMsgUnsupportedSql, 0, nullptr);
    return -1;
}
