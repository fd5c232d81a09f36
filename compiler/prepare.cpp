// The prepare pipeline: switch statements first, then the parse, the statement kind and the
// capability check, the stages of each kind, and the success, short, USE and cleanup paths
// that decide what the statement keeps. The prepare's own state is in a PrepareContext on the
// stack and the rest in the statement, so prepares on different statements run side by side. Relies
// on the stages other parts of the engine build (through PrepareStages) and on the statement
// record's release routines.
#include "compiler/prepare.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/diag_move.h"
#include "compiler/filters.h"
#include "compiler/plan_dump.h"
#include "compiler/plan_tree.h"
#include "compiler/query_compile.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "compiler/statement_trace.h"
#include "compiler/switches.h"
#include "executor/ddl.h"
#include "executor/dml.h"
#include "executor/procedures.h"
#include "odbc/connect.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/direct_copy.h"
#include "odbc/tam/tam.h"
#include "sql/parse_entry.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "sql/view_store.h"
#include "values/expr_program.h"

namespace {

constexpr uint32_t kMsgSyntaxError = 5124;      // "37000Syntax Error."
constexpr uint32_t kMsgUnsupportedSql = 11405;  // "37000Unsupported SQL command in statement."
constexpr uint32_t kMsgNoUpdate = 11465;        // "37000Update statement not supported."
constexpr uint32_t kMsgNoDelete = 11466;        // "37000Delete statement not supported."
constexpr uint32_t kMsgNoCreateIndex = 11463;   // "37000Create index statement not supported."
constexpr uint32_t kMsgNoDropIndex = 11464;     // "37000Drop index statement not supported."

// Capability bits of storage information item 101.
constexpr uint32_t kCapCreateTable = 1;
constexpr uint32_t kCapDropTable = 2;
constexpr uint32_t kCapInsert = 4;
constexpr uint32_t kCapUpdate = 8;
constexpr uint32_t kCapDelete = 16;
constexpr uint32_t kCapCreateIndex = 32;
constexpr uint32_t kCapDropIndex = 64;

const PrepareStages kBuiltStages = {
    rcParseStatement,     rcExprInit,           rcFltProgramCreate, rcSemCheckSelect,
    rcDrsCompileQuery,    rcDmlInsertPrep,      rcDmlUpdatePrep,    rcDmlDeletePrep,
    rcDdlCreateIndexPrep, rcDdlCreateTablePrep, rcDdlDropIndexPrep, rcViewStatement,
    rcPrcPrepare,         rcQryPlanOutput,      rcViewCheckCreate,
};

// Replaced only by tests; read by every prepare.
std::atomic<const PrepareStages*> gStages{&kBuiltStages};

// Pre-order search of the subtree below node (its children, not its siblings).
bool treeHolds(const ParseNode* node, uint16_t kind) {
    for (const ParseNode* c = node ? node->child : nullptr; c; c = c->next)
        if (c->kind == kind || treeHolds(c, kind)) return true;
    return false;
}

const ParseNode* findBelow(const ParseNode* node, uint16_t kind) {
    for (const ParseNode* c = node ? node->child : nullptr; c; c = c->next) {
        if (c->kind == kind) return c;
        if (const ParseNode* found = findBelow(c, kind)) return found;
    }
    return nullptr;
}

// The column descriptors of every resolved ColName below node.
void collectColumns(const ParseNode* node, std::vector<uintptr_t>* out) {
    for (const ParseNode* c = node ? node->child : nullptr; c; c = c->next) {
        if (c->kind == kSymColName && c->attr1) out->push_back(c->attr1);
        collectColumns(c, out);
    }
}

// UPDATE: the columns that the SET list names (targets and values) and that the WHERE
// condition reads too, each once, into selfRefColumns. 0, or -1 with 5136 posted.
int16_t collectSelfReferences(Statement* stmt) {
    const ParseNode* where = findBelow(stmt->parseRoot, kSymWhereSearchCondOpt);
    const ParseNode* assigns = findBelow(stmt->parseRoot, kSymColAssignList);
    if (!where || !assigns) return 0;
    std::vector<uintptr_t> set, read;
    collectColumns(assigns, &set);
    collectColumns(where, &read);
    for (uintptr_t column : set) {
        bool inWhere = false;
        for (uintptr_t r : read) inWhere = inWhere || r == column;
        if (!inWhere) continue;
        if (!stmt->selfRefColumns) {
            stmt->selfRefColumns = rcListCreate(4, sizeof(uintptr_t), 1, 0);
            if (!stmt->selfRefColumns) {
                rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
                return -1;
            }
        }
        int rc = rcListAppend(stmt->selfRefColumns, &column);
        if (rc != kListOk && rc != kListDuplicate) {
            rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
            return -1;
        }
    }
    return 0;
}

// USE: the connection checks the path (the second child of the root); the statement keeps
// the path it accepted for the execution. A refusal the connection posted on itself is moved
// to the statement, whose prepare it fails.
int16_t prepareUse(Statement* stmt) {
    Connection* con = stmt->connection;
    const ParseNode* first = stmt->parseRoot->child;
    const ParseNode* pathNode = first ? first->next : nullptr;
    const char* text = pathNode && pathNode->text ? pathNode->text : "";
    std::vector<char> path(text, text + std::strlen(text) + 1);
    uint32_t before = rcListCount(con->diag.records);
    if (rcConChangeDatabase(con, path.data()) != 0) {
        rcDiagMoveFrom(&con->diag, before, &stmt->diag);
        if (!rcHasErrors(nullptr, nullptr, stmt))
            rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    stmt->usePath = path.data();
    return 0;
}

// Releases what a failed prepare built (tables, programs, plan), keeping the query pool and
// the parameter descriptions for the next reset.
void cleanupFailed(Statement* stmt) {
    rcTblCloseAll(stmt);
    rcExprFree(stmt);
    rcFltProgramFree(stmt);
    rcDrsFreePlan(stmt);
    rcStmtPoolFree(&stmt->stringPool);
}

// The ending of every path: the pools of one prepare go.
int16_t finish(Statement* stmt, int16_t result) {
    rcMemPoolFree(stmt->scratchPool);
    stmt->scratchPool = nullptr;
    rcMemPoolFree(stmt->parsePool);
    stmt->parsePool = nullptr;
    stmt->parseRoot = nullptr;
    rcStmtPoolFree(&stmt->stringPool);
    return result;
}

// The per-kind stages. Answers the result so far; a negative one ends in the cleanup.
int16_t runKind(Statement* stmt, const PrepareStages& s, bool* shortPath) {
    int16_t rc = 0;
    auto writable = [&] { return rcDrsCheckWritable(stmt) != 0; };
    switch (stmt->kind) {
        case kKindSelect:
        case kKindCreateView:
            // CREATE VIEW writes the view files: refused on a read-only connection too. What
            // it names is checked before its query, whose tables it might otherwise fail on.
            if (stmt->kind == kKindCreateView && (!writable() || s.viewCheck(stmt) != 0)) return -1;
            if ((rc = s.exprInit(stmt)) < 0) return rc;
            if ((rc = s.filterProgramCreate(stmt)) < 0) return rc;
            if (s.semCheckSelect(stmt) < 0) return -1;
            return s.compileQuery(stmt) < 0 ? -1 : 0;
        case kKindInsert:
            if (!writable() || s.semCheckSelect(stmt) < 0 || s.compileQuery(stmt) < 0) return -1;
            return s.insertPrep(stmt);
        case kKindUpdate:
            if (!writable() || s.semCheckSelect(stmt) < 0 || collectSelfReferences(stmt) < 0 ||
                s.compileQuery(stmt) < 0)
                return -1;
            return s.updatePrep(stmt);
        case kKindDelete:
            if (!writable() || s.semCheckSelect(stmt) < 0 || s.compileQuery(stmt) < 0) return -1;
            return s.deletePrep(stmt);
        case kKindCreateIndex: *shortPath = true; return writable() ? s.createIndexPrep(stmt) : -1;
        case kKindCreateTable:
            if (s.semCheckSelect(stmt) < 0 || !writable()) return -1;
            return s.createTablePrep(stmt);
        case kKindDropIndex:
            *shortPath = true;
            if (!writable()) return -1;
            stmt->queryBlock = nullptr;
            return s.dropIndexPrep(stmt);
        case kKindDropTable:
            *shortPath = true;
            if (!writable()) return -1;
            stmt->queryBlock = nullptr;
            return s.semCheckSelect(stmt) < 0 ? -1 : 0;
        case kKindDropView:
            // DROP VIEW changes the view files as well.
            if (!writable()) return -1;
            return s.viewStatement(stmt);
        case kKindProcedureCall:
            if (s.semCheckSelect(stmt) < 0) return -1;
            return s.procedurePrep(stmt);
        case kKindUnsupported:
            // The semantic pass posts the refusal of what the engine does not prepare.
            s.semCheckSelect(stmt);
            if (!rcHasErrors(nullptr, nullptr, stmt))
                rcStmtAddError(stmt, kMsgUnsupportedSql, 0, nullptr);
            return -1;
        default:
            // Kinds the capability check refuses; nothing else reaches here.
            if (!rcHasErrors(nullptr, nullptr, stmt))
                rcStmtAddError(stmt, kMsgUnsupportedSql, 0, nullptr);
            return -1;
    }
}

// Steps 3 to the end, with the lock held and the context set.
int16_t prepareText(Statement* stmt, const char* text) {
    const PrepareStages& s = *gStages.load();
    Connection* con = stmt->connection;
    if (!text || !text[0]) {
        rcStmtAddError(stmt, kMsgSyntaxError, 0, nullptr);
        return finish(stmt, -1);
    }
    if (s.parse(stmt, text, &stmt->parseRoot, &stmt->parsePool) < 0 || !stmt->parseRoot) {
        if (!rcHasErrors(nullptr, nullptr, stmt)) rcStmtAddError(stmt, kMsgSyntaxError, 0, nullptr);
        cleanupFailed(stmt);
        return finish(stmt, -1);
    }
    stmt->queryPool = rcPoolCreate();
    if (!stmt->queryPool) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        cleanupFailed(stmt);
        return finish(stmt, -1);
    }
    rcDrsStmtKind(stmt->parseRoot->kind, &stmt->kind, &stmt->resultKind);
    if (rcStmtPoolCreate(&stmt->stringPool) != 0) {
        // The pool's creator posts nothing; a failed prepare always carries its diagnostic.
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        cleanupFailed(stmt);
        return finish(stmt, -1);
    }
    if (rcTblListCreate(stmt) < 0 || rcDrsCheckCapability(stmt, stmt->kind) < 0) {
        cleanupFailed(stmt);
        return finish(stmt, -1);
    }

    if (stmt->kind == kKindUse) {
        int16_t result = prepareUse(stmt);
        if (result < 0) {
            cleanupFailed(stmt);
            return finish(stmt, -1);
        }
        stmt->prepareState = kPreparePlanned;
        return finish(stmt, 0);
    }

    bool shortPath = false;
    int16_t result = runKind(stmt, s, &shortPath);
    if (result < 0) {
        // Every failure closes what the prepare opened, whichever step it came from.
        cleanupFailed(stmt);
        return finish(stmt, -1);
    }
    if (shortPath) {
        rcStmtPoolFree(&stmt->stringPool);
        stmt->prepareState = kPreparePlanned;
        return finish(stmt, result);
    }

    // The success path.
    TamSession* session = con ? con->session : nullptr;
    const uint16_t kind = stmt->kind;
    if ((kind == kKindSelect || kind == kKindUpdate || kind == kKindDelete) && stmt->prepareHint &&
        session)
        TamPrepareHint(session, stmt->prepareHint);
    rcMemPoolFree(stmt->scratchPool);
    stmt->scratchPool = nullptr;
    stmt->resultColumnCount = stmt->queryBlock && stmt->resultColumns
                                  ? static_cast<uint16_t>(rcListCount(stmt->resultColumns))
                                  : 0;
    // The dump is a debugging aid: its failure, posted, leaves the prepare a warning.
    const bool planDump = con && rcConGetQryPlan(con);
    if (planDump) s.planOutput(stmt);
    // CREATE VIEW keeps its tree for the execution, and QryPlan keeps it for the dump.
    if (!planDump && kind != kKindCreateView) {
        rcMemPoolFree(stmt->parsePool);
        stmt->parsePool = nullptr;
        stmt->parseRoot = nullptr;
    }
    stmt->prepareState = kPreparePlanned;
    result = rcHasErrors(nullptr, nullptr, stmt) ? 1 : 0;
    rcBindDirectAll(stmt);
    return result;
}

}  // namespace

void rcDrsStmtKind(uint16_t rootKind, uint16_t* kind, uint16_t* resultKind) {
    struct Row {
        uint16_t root, kind, resultKind;
    };
    static constexpr Row kRows[] = {
        {kSymDeleteStmt, kKindDelete, 0},
        {kSymInsertStmt, kKindInsert, 0},
        {kSymUpdateStmt, kKindUpdate, 0},
        {kSymCreateIndexStmt, kKindCreateIndex, 0},
        {kSymCreateTableStmt, kKindCreateTable, 0},
        {kSymDropIndexStmt, kKindDropIndex, 0},
        {kSymDropTableStmt, kKindDropTable, 0},
        {kSymCreateViewStmt, kKindCreateView, 0},
        {kSymDropViewStmt, kKindDropView, 0},
        {kSymProcedure, kKindProcedureCall, 0},
        {kSymSubSelectStmt, kKindSelect, 1},
        {kSymFullSelectStmt, kKindSelect, 1},
        {kKindUseStmt, kKindUse, 0},
    };
    for (const Row& r : kRows) {
        if (r.root == rootKind) {
            *kind = r.kind;
            *resultKind = r.resultKind;
            return;
        }
    }
    *kind = kKindUnsupported;
}

int16_t rcDrsCheckCapability(Statement* stmt, uint16_t kind) {
    struct Row {
        uint16_t kind;
        uint32_t bit;  // 0: always refused
        uint32_t message;
    };
    static constexpr Row kRows[] = {
        {kKindInsert, kCapInsert, kMsgUnsupportedSql},
        {kKindUpdate, kCapUpdate, kMsgNoUpdate},
        {kKindDelete, kCapDelete, kMsgNoDelete},
        {kKindCreateIndex, kCapCreateIndex, kMsgNoCreateIndex},
        {kKindCreateTable, kCapCreateTable, kMsgUnsupportedSql},
        {kKindDropIndex, kCapDropIndex, kMsgNoDropIndex},
        {kKindDropTable, kCapDropTable, kMsgUnsupportedSql},
        {kKindReserved7, 0, kMsgUnsupportedSql},
    };
    if ((kind == kKindUpdate || kind == kKindDelete) && treeHolds(stmt->parseRoot, kSymSubQuery)) {
        rcStmtAddError(stmt, kMsgUnsupportedSql, 0, nullptr);
        return -1;
    }
    for (const Row& r : kRows) {
        if (r.kind != kind) continue;
        if (r.bit && (stmt->storage.updateCapabilities & r.bit)) return 0;
        rcStmtAddError(stmt, r.message, 0, nullptr);
        return -1;
    }
    return 0;
}

int16_t rcDrsPrepare(Statement* stmt, const char* text) {
    // A new text starts from a reset; the ODBC layer resets before every prepare, and a
    // statement prepared twice directly must not keep the first text's pools and tables.
    if (rcDrsResetStmt(stmt) != 0) return -1;
    PrepareContext context;
    stmt->prepareContext = &context;
    stmt->sqlText = text ? text : "";
    Connection* con = stmt->connection;
    if (con && con->session) TamInitCallContext(con->session, stmt, con);

    int16_t result = -1;
    if (text && rcDrsSetSwitch(stmt, text, &result) == 1) {
        // A switch statement or the credits query: handled, nothing else runs.
    } else {
        result = prepareText(stmt, text);
    }
    stmt->prepareContext = nullptr;
    rcStmtTraceReturn(stmt, 1, "rcDrsPrepare", result);
    return result;
}

int16_t rcDrsFreePlan(Statement* stmt) {
    if (stmt->selfRefColumns) rcListDestroy(stmt->selfRefColumns);
    stmt->selfRefColumns = nullptr;
    // No spy display ever opens, so there is no plan image to clear.
    rcPlanFreeNodes(stmt);
    // With UNION the result columns are the first branch's, which went with the branches.
    if (!stmt->hasUnion && stmt->resultColumns) rcListDestroy(stmt->resultColumns);
    stmt->resultColumns = nullptr;
    if (stmt->unionColumns) rcListDestroy(stmt->unionColumns);
    stmt->unionColumns = nullptr;
    if (stmt->planPool) rcPoolDestroy(stmt->planPool);
    stmt->planPool = 0;
    stmt->queryBlock = nullptr;
    stmt->rangeList = nullptr;
    return 0;
}

const PrepareStages& rcDrsBuiltStages() { return kBuiltStages; }

const PrepareStages& rcDrsCurrentStages() { return *gStages.load(); }

const PrepareStages* rcDrsSetPrepareStages(const PrepareStages* stages) {
    return gStages.exchange(stages ? stages : &kBuiltStages);
}
