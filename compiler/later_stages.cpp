// Stand-ins for the stages and services that the prepare pipeline and the statement record
// call and that other parts of the engine have not built yet. Each one that would produce
// something fails cleanly with the diagnostic a user should see for a statement the engine
// cannot run yet; each release routine releases the little that can exist without its stage.
// Whoever builds a stage deletes its stand-in here (never leave both: the link then fails).
#include <cstdint>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/filters.h"
#include "compiler/plan_dump.h"
#include "compiler/plan_tree.h"
#include "compiler/query_compile.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "executor/ddl.h"
#include "executor/dml.h"
#include "executor/execute.h"
#include "executor/procedures.h"
#include "executor/temp_tables.h"
#include "odbc/catalog_cursors.h"
#include "odbc/diagnostics.h"
#include "odbc/file_manager.h"
#include "odbc/tam/tam.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "sql/view_store.h"
#include "values/dynamic_params.h"
#include "values/expr_program.h"

namespace {

constexpr uint32_t kMsgUnsupportedSql = 11405;  // "37000Unsupported SQL command in statement."

int16_t unsupported(Statement* stmt) {
    rcStmtAddError(stmt, kMsgUnsupportedSql, 0, nullptr);
    return -1;
}

void destroy(List** list) {
    if (*list) rcListDestroy(*list);
    *list = nullptr;
}

}  // namespace

// ---- SQL front end ----

int16_t rcViewStatement(Statement* stmt) { return unsupported(stmt); }

// ---- Query compiler ----

int16_t rcDrsCompileQuery(Statement* stmt) { return unsupported(stmt); }

int16_t rcFltProgramCreate(Statement*) { return 0; }

void rcFltProgramFree(Statement* stmt) { stmt->filterProgram = nullptr; }

// Predicates inside expressions (IF) need the filter builder and the filter evaluation.
int16_t rcFltBuild(Statement* stmt, ParseNode*, uint16_t*) { return unsupported(stmt); }

int16_t rcFiltEvaluate(Statement* stmt, uint16_t, uint16_t*) { return unsupported(stmt); }

void rcPlanFreeNodes(Statement* stmt) {
    destroy(&stmt->subqueries);
    destroy(&stmt->unionBranches);
}

// No node carries executor state until the executor's nodes exist.
void rcPlanFreeNode(Statement*, PlanNode*) {}

int16_t rcQryPlanOutput(Statement*) { return 0; }

// ---- Values and expressions ----

// ---- Executor ----

// No plan holds a temporary table until the executor's nodes exist.
int16_t rcTmpGetColumn(Statement* stmt, PlanNode*, uint16_t, int16_t, void*, uint32_t, uint32_t*,
                       uint32_t*) {
    return unsupported(stmt);
}
uint32_t rcTmpColumnLength(const PlanNode*, uint16_t) { return 0xFFFFFFFFu; }
int16_t rcTmpColumnType(const PlanNode*, uint16_t) { return 0; }

int16_t rcDmlInsertPrep(Statement* stmt) { return unsupported(stmt); }
int16_t rcDmlUpdatePrep(Statement* stmt) { return unsupported(stmt); }
int16_t rcDmlDeletePrep(Statement* stmt) { return unsupported(stmt); }
int16_t rcDdlCreateIndexPrep(Statement* stmt) { return unsupported(stmt); }
int16_t rcDdlCreateTablePrep(Statement* stmt) { return unsupported(stmt); }
int16_t rcDdlDropIndexPrep(Statement* stmt) { return unsupported(stmt); }
int16_t rcPrcPrepare(Statement* stmt) { return unsupported(stmt); }

void rcPrcClose(Statement* stmt) { stmt->procCall = nullptr; }

void rcDrsFreeExecState(Statement* stmt) {
    destroy(&stmt->insertValues);
    destroy(&stmt->dmlColumns);
    destroy(&stmt->setList);
    rcFree(stmt->dmlValueBuffer);
    stmt->dmlValueBuffer = nullptr;
    stmt->dmlValueBufferSize = 0;
    stmt->updatePrepared = 0;
}

// ---- Driver core ----

void rcCatCloseTables(Statement*) {}
void rcCatCloseColumns(Statement*) {}
void rcCatCloseIndexes(Statement*) {}
void rcCatCloseForeignKeys(Statement*) {}
void rcCatClosePrivileges(Statement*) {}

void rcFmFreeList(FileHolder*) {}

// The parameter functions own the elements of boundParams.
void rcParamUnbindAll(Statement*) {}

// No parameter can be bound yet, so there is nothing to check.
int16_t rcParamCheckTypes(Statement*) { return 0; }

void rcParamListFree(Statement* stmt) { destroy(&stmt->boundParams); }
