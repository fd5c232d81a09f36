// Statement execution: the transaction event, the dispatch by statement kind, the opening of a
// query's plan (every node's callback installed in its parent's slot, then its inputs opened,
// then its own open routine) and the root fetch that the driver core pulls rows with. Relies
// on the node kinds of executor/table_access.h and executor/plan_nodes.h, on the transaction
// state machine and the storage interface of the driver core.
#include "executor/execute.h"

#include <cstdint>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/diag_move.h"
#include "compiler/plan_tree.h"
#include "compiler/query_compile.h"
#include "compiler/statement.h"
#include "compiler/statement_trace.h"
#include "compiler/switches.h"
#include "executor/ddl.h"
#include "executor/dml.h"
#include "executor/plan_nodes.h"
#include "executor/procedures.h"
#include "executor/subquery_eval.h"
#include "executor/table_access.h"
#include "executor/temp_tables.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "odbc/transaction.h"
#include "sql/table_refs.h"
#include "sql/view_store.h"

namespace {

// Whether a table reference of the statement is a stored view.
bool readsStoredView(Statement* stmt) {
    for (uint32_t i = 0; i < rcListCount(stmt->tableRefs); ++i) {
        auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, i));
        if (ref && ref->kind == kTableRefView) return true;
    }
    return false;
}

// Statement kinds whose low byte has any of these bits produce or position rows.
constexpr uint16_t kRowKindBits = 0x64;

// The transaction event of the statement's kind. The state machine posts its refusals on the
// connection; they are moved to the statement, whose call failed.
int16_t signalEvent(Statement* stmt, uint32_t* pass) {
    Connection* con = stmt->connection;
    if (!con) return 0;
    uint32_t before = rcListCount(con->diag.records);
    int16_t rc = rcTspStmtEvent(con, stmt->kind, pass);
    if (rc == 0) return 0;
    rcDiagMoveFrom(&con->diag, before, &stmt->diag);
    if (!rcHasErrors(nullptr, nullptr, stmt)) rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
    return -1;
}

// USE: the connection's current qualifier becomes the path the prepare accepted.
int16_t executeUse(Statement* stmt) {
    int32_t code = 0;
    if (rcConSetQualifier(stmt->connection, stmt->usePath.c_str(), &code) == 0) return 0;
    rcExecPostStorage(stmt, code);
    return -1;
}

// The values of parameters in pushed filters go to the storage layer before the open.
int16_t bindPushedParameters(Statement* stmt) {
    if (stmt->engine.switches & kSwNoFiltOpt) return 0;
    return rcFltBindParameters(stmt) < 0 ? -1 : 0;
}

// Checks the index of every table node of a query block's plan that reads through one; the
// check reports what it finds itself and its answer is not looked at.
void validateBlockIndexes(Statement* stmt, QueryBlock* block) {
    PlanNode* root = block ? block->root : nullptr;
    for (PlanNode* n = rcPlanNextOfKind(root, nullptr, kPlanTable); n;
         n = rcPlanNextOfKind(root, n, kPlanTable)) {
        auto* table = static_cast<PlanTable*>(n);
        auto* index = static_cast<const IdxListEntry*>(table->index);
        if (index && table->tableRef)
            rcDdlCheckIndex(stmt, table->tableRef->tableName, index->name);
    }
}

// ValidateIndex: the indexes of the main query's plan, then of every other UNION branch and
// of every subquery, whose plans hang apart from the main one: the rows of each go into the
// result just the same.
void validateIndexes(Statement* stmt) {
    if (!(stmt->engine.switches & kSwValidateIndex)) return;
    QueryBlock* record = rcDrsCursorRecord(stmt);
    validateBlockIndexes(stmt, record);
    for (uint32_t i = 0; i < rcListCount(stmt->unionBranches); ++i) {
        auto* branch = static_cast<UnionBranch*>(rcListAt(stmt->unionBranches, i));
        if (branch && &branch->block != record) validateBlockIndexes(stmt, &branch->block);
    }
    for (uint32_t i = 0; i < rcListCount(stmt->subqueries); ++i) {
        auto* node = *static_cast<PlanSubquery**>(rcListAt(stmt->subqueries, i));
        if (node) validateBlockIndexes(stmt, &node->block);
    }
}

int16_t executeSteps(Statement* stmt) {
    uint32_t pass = 0;
    if (signalEvent(stmt, &pass) != 0) return -1;
    if (pass) return 0;
    Connection* con = stmt->connection;
    if (con && con->session) TamInitCallContext(con->session, stmt, con);
    // Rows built whole at prepare time (the credits query) need nothing run.
    if (stmt->fetchSource == kFetchSourceCredits) {
        stmt->prepareState = kPrepareExecutedRows;
        return 0;
    }
    if (stmt->kind == kKindUse) return executeUse(stmt);
    if (stmt->kind == kKindSelect) {
        if (bindPushedParameters(stmt) != 0) return -1;
        rcDrsBuildGetDataCache(stmt);
        validateIndexes(stmt);
    }
    switch (stmt->kind) {
        case kKindInsert:
        case kKindUpdate:
        case kKindDelete:
        case kKindCreateTable:
        case kKindDropIndex:
        case kKindDropTable:
            if (!rcDrsCheckWritable(stmt)) return -1;
            break;
        case kKindCreateView: {
            // The view is stored, then its query's plan is opened once. A query that reads
            // other stored views keeps them as references without a cursor (they are expanded
            // only in a query that names them), so its plan cannot be opened: the view is
            // stored and the statement is done.
            int16_t created = rcViewCreate(stmt);
            if (created != 0) return created;
            if (readsStoredView(stmt)) {
                stmt->prepareState = kPrepareClosed;
                stmt->resultColumnCount = 0;
                stmt->execState = 1;
                return 0;
            }
            break;
        }
        case kKindDropView: return rcViewDrop(stmt);
        case kKindProcedureCall: return rcPrcExecute(stmt);
        default: break;
    }
    int16_t result = rcDrsExecKind(stmt);
    if (result == 0 || result == 1) stmt->execState = 1;
    return result;
}

// The open routine of a node whose kind cannot be opened (a subquery leaf, or a kind no plan
// should hold): a planner fault that must not run in any form.
uint16_t notOpenable(Statement* stmt) {
    rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
    return kFetchFailed;
}

// Opens an input into its slot; a missing input is a damaged plan.
uint16_t openInput(Statement* stmt, PlanNode* input, PlanFetch* slot, uint8_t reopen) {
    if (!input) return notOpenable(stmt);
    return rcPlanOpenNode(stmt, input, slot, reopen);
}

}  // namespace

int16_t rcDrsExecute(Statement* stmt) {
    rcStmtTraceCall(stmt, 1, "rcDrsExecute(%ld)",
                    static_cast<long>(reinterpret_cast<intptr_t>(stmt)));
    int16_t result = executeSteps(stmt);
    rcStmtTraceReturn(stmt, 1, "rcDrsExecute", result);
    return result;
}

int16_t rcDrsExecKind(Statement* stmt) {
    int16_t result = 0;
    switch (stmt->kind) {
        case kKindInsert: result = rcDmlInsertExec(stmt); break;
        case kKindUpdate:
        case kKindDelete: {
            // Both change the rows their plan delivers. A warning posted while the plan opened
            // changes nothing about which rows those are, so both run and keep the warning;
            // diagnostics left from before this execution are no warning of it.
            const uint32_t before = rcListCount(stmt->diag.records);
            int16_t open = rcDrsOpenCursor(stmt);
            if (open != 0 && open != 1) return open;
            const bool warned = rcListCount(stmt->diag.records) > before;
            result = stmt->kind == kKindUpdate ? rcDmlUpdateExec(stmt) : rcDmlDeleteExec(stmt);
            if (result == 0 && warned) result = 1;
            break;
        }
        case kKindCreateIndex: result = rcDdlCreateIndexExec(stmt); break;
        case kKindCreateTable: result = rcDdlCreateTableExec(stmt); break;
        case kKindDropIndex: result = rcDdlDropIndexExec(stmt); break;
        case kKindDropTable: result = rcDdlDropTableExec(stmt); break;
        default:
            stmt->fetchSource = kFetchSourcePlan;
            result = rcDrsOpenCursor(stmt);
            break;
    }
    if (result != 0 && result != 1) return result;
    stmt->prepareState = (stmt->kind & 0xFF & kRowKindBits) ? kPrepareExecutedRows : kPrepareClosed;
    stmt->resultColumnCount = rcDrsCursorRecord(stmt) && stmt->resultColumns
                                  ? static_cast<uint16_t>(rcListCount(stmt->resultColumns))
                                  : 0;
    return result;
}

int16_t rcDrsOpenCursor(Statement* stmt) {
    stmt->plainPlanState = 0;
    if (QueryBlock* record = rcDrsCursorRecord(stmt)) record->rootContinue = 0;
    if (rcListCount(stmt->tableRefs) == 0) return 0;
    // Every subquery forgets what the last execution cached; the uncorrelated ones are opened
    // once here, the correlated ones at each evaluation.
    for (uint32_t i = 0; i < rcListCount(stmt->subqueries); ++i) {
        auto* node = *static_cast<PlanSubquery**>(rcListAt(stmt->subqueries, i));
        if (!node) continue;
        rcSubqReset(stmt, node);
        if (node->correlated) continue;
        uint16_t open = rcPlanOpenNode(stmt, node->block.root, &node->block.rootFetch, 0);
        if (open != 0 && open != 1) return static_cast<int16_t>(open);
        node->openPending = 0;
    }
    if (rcListCount(stmt->unionBranches) != 0) {
        auto* first = static_cast<UnionBranch*>(rcListAt(stmt->unionBranches, 0));
        stmt->resultColumns = first->block.resultColumns;
        stmt->unionBranchIndex = 1;
    }
    QueryBlock* record = rcDrsCursorRecord(stmt);
    if (!record || !record->root) return static_cast<int16_t>(notOpenable(stmt));
    record->rootContinue = 0;
    uint16_t open = rcPlanOpenNode(stmt, record->root, &record->rootFetch, 0);
    if (open != 0) return static_cast<int16_t>(open);
    return rcHasErrors(nullptr, nullptr, stmt) ? 1 : 0;
}

PlanFetch rcPlanFetchOf(uint8_t kind) {
    switch (kind) {
        case kPlanJoin: return rcNestedLoopFetch;
        case kPlanRestriction: return rcRestrictFetch;
        case kPlanTable: return rcTableScanFetch;
        case kPlanDistinct: return rcDistinctFetch;
        case kPlanSetFunction: return rcSetFnFetch;
        case kPlanAggregateHead: return rcAggHeadFetch;
        case kPlanGroupHead: return rcGroupHeadFetch;
        case kPlanGroup: return rcGroupFetch;
        case kPlanTempTable: return rcTmpFetch;
        case kPlanUnion: return rcUnionFetch;
        default: return nullptr;
    }
}

uint16_t rcPlanOpenNode(Statement* stmt, PlanNode* node, PlanFetch* slot, uint8_t reopen) {
    if (!node || !slot) return notOpenable(stmt);
    PlanFetch fetch = rcPlanFetchOf(node->kind);
    if (!fetch) return notOpenable(stmt);
    *slot = fetch;
    uint16_t rc = 0;
    switch (node->kind) {
        case kPlanJoin: {
            auto* join = static_cast<PlanJoin*>(node);
            if ((rc = openInput(stmt, join->outer, &join->outerFetch, reopen)) != 0) return rc;
            if ((rc = openInput(stmt, join->inner, &join->innerFetch, reopen)) != 0) return rc;
            return rcNestedLoopOpen(stmt, node, reopen);
        }
        case kPlanRestriction: {
            auto* restriction = static_cast<PlanRestriction*>(node);
            restriction->rangeIndex = 0;
            rc = openInput(stmt, restriction->input, &restriction->inputFetch, reopen);
            return rc != 0 ? rc : rcRestrictOpen(stmt, node, reopen);
        }
        case kPlanTable:
            return rcTableScanOpen(stmt, node, reopen) == 0 ? uint16_t{0} : kFetchFailed;
        case kPlanDistinct: {
            auto* distinct = static_cast<PlanDistinct*>(node);
            rc = openInput(stmt, distinct->input, &distinct->inputFetch, reopen);
            return rc != 0 ? rc : rcDistinctOpen(stmt, node, reopen);
        }
        case kPlanSetFunction: {
            auto* function = static_cast<PlanSetFunction*>(node);
            rc = openInput(stmt, function->input, &function->inputFetch, reopen);
            return rc != 0 ? rc : rcSetFnOpen(stmt, node, reopen);
        }
        case kPlanAggregateHead: {
            auto* head = static_cast<PlanAggregateHead*>(node);
            rc = openInput(stmt, head->first, &head->firstFetch, reopen);
            return rc != 0 ? rc : rcAggHeadOpen(stmt, node, reopen);
        }
        case kPlanGroupHead: {
            auto* head = static_cast<PlanGroupHead*>(node);
            rc = openInput(stmt, head->input, &head->inputFetch, reopen);
            return rc != 0 ? rc : rcGroupHeadOpen(stmt, node, reopen);
        }
        case kPlanGroup: {
            auto* group = static_cast<PlanGroup*>(node);
            rc = openInput(stmt, group->input, &group->inputFetch, reopen);
            return rc != 0 ? rc : rcGroupOpen(stmt, node, reopen);
        }
        case kPlanTempTable: {
            auto* temp = static_cast<PlanTempTableHead*>(node);
            rc = openInput(stmt, temp->input, &temp->inputFetch, reopen);
            return rc != 0 ? rc : rcTmpFill(stmt, node, slot, reopen);
        }
        case kPlanUnion: {
            auto* unionNode = static_cast<PlanUnionHead*>(node);
            if ((rc = rcUnionOpen(stmt, node, reopen)) != 0) return rc;
            return openInput(stmt, unionNode->input, &unionNode->inputFetch, reopen);
        }
        default: return notOpenable(stmt);
    }
}

int rcPlanNodeReset(void* context, uint8_t kind, PlanNode*) {
    auto* reset = static_cast<PlanResetContext*>(context);
    ++reset->visits;
    if (reset->visits == 1 && kind >= kPlanJoin && kind <= kPlanTempTable)
        reset->callback = rcPlanFetchOf(kind);
    return kind == kPlanTempTable ? 2 : 1;
}

void rcDrsBuildGetDataCache(Statement* stmt) {
    for (uint32_t i = 0; i < rcListCount(stmt->tableRefs); ++i) {
        auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, i));
        if (!ref->cursor) continue;
        TamSession* session = ref->session;
        uint32_t count = rcListCount(ref->columns);
        if (rcGetDataCacheInit(session, ref->cursor, count) != 0) continue;
        bool added = true;
        for (uint32_t c = 0; c < count && added; ++c) {
            auto* column = static_cast<const TableRefColumn*>(rcListAt(ref->columns, c));
            added = rcGetDataCacheAddColumn(session, ref->cursor, column->columnId,
                                            column->length) == 0;
        }
        if (added) rcGetDataCacheBuild(session, ref->cursor);
    }
}

QueryBlock* rcDrsCursorRecord(Statement* stmt) {
    if (!stmt) return nullptr;
    if (rcListCount(stmt->unionBranches) != 0)
        return &static_cast<UnionBranch*>(rcListAt(stmt->unionBranches, 0))->block;
    return stmt->queryBlock;
}

int16_t rcDrsFetchRoot(Statement* stmt) {
    QueryBlock* record = rcDrsCursorRecord(stmt);
    if (!record || !record->root || !record->rootFetch) return kFetchEnd;
    uint16_t rc = record->rootFetch(stmt, record->root, record->rootContinue);
    record->rootContinue = 1;
    switch (rc) {
        case kFetchRow: return 0;
        // A group break or a range end cannot come out of a whole plan; each ends its rows.
        case kFetchEnd:
        case kFetchGroupBreak:
        case kFetchRangeEnd: return kFetchEnd;
        default: return -1;
    }
}

void rcDrsFreeExecState(Statement* stmt) {
    for (List** list : {&stmt->insertValues, &stmt->dmlColumns, &stmt->setList}) {
        if (*list) rcListDestroy(*list);
        *list = nullptr;
    }
    rcFree(stmt->dmlValueBuffer);
    stmt->dmlValueBuffer = nullptr;
    stmt->dmlValueBufferSize = 0;
    stmt->updatePrepared = 0;
}

uint16_t rcExecPostStorage(Statement* stmt, int32_t code, const char* text) {
    uint16_t id = TamErrorMessageId(code);
    rcStmtPostError(stmt, id == kTamNoMessage ? uint32_t{kMsgGeneralError} : uint32_t{id}, code,
                    text);
    return kFetchFailed;
}
