// Executing a prepared statement: rcDrsExecute signals the transaction state machine and runs
// the statement by kind; a query opens its plan tree, every node installing its fetch callback
// in its parent's slot before its own inputs are opened, and the driver core then pulls rows
// through the root callback of the statement's cursor record. Also the release of the state
// that the execution of changes and DDL keeps, as the statement reset reaches it.
#pragma once

#include <cstdint>

#include "compiler/plan_tree.h"

struct QueryBlock;
struct Statement;

// Results of the fetch callbacks of every plan node kind.
constexpr uint16_t kFetchRow = 0;
constexpr uint16_t kFetchEnd = 100;
constexpr uint16_t kFetchGroupBreak = 101;  // the rows of one group are done
constexpr uint16_t kFetchRangeEnd = 102;    // the end of one key range
constexpr uint16_t kFetchFailed = 65535;    // any result but the four above: a posted failure

// rcDrsExecute's answer while a value supplied at execution is still awaited.
constexpr int16_t kExecNeedData = 99;

// Runs the prepared statement: 0, 1 (success with diagnostics posted), 99 (data at execution
// still needed) or -1 with the diagnostic posted. A statement whose transaction event the
// state machine passes over runs nothing and answers 0.
int16_t rcDrsExecute(Statement* stmt);
// Runs the statement by kind once rcDrsExecute's checks passed; sets prepareState and the
// result column count. 0, 1, or the failure of the step that failed.
int16_t rcDrsExecKind(Statement* stmt);
// Opens the statement's query plan from its first row: 0, 1 when diagnostics are pending
// after a successful open, or the failure of an open.
int16_t rcDrsOpenCursor(Statement* stmt);
// Opens one node and, before it, every node below it: stores the node's fetch callback in
// slot (the parent's input slot, or a block's rootFetch) first, then opens its inputs into
// its own slots, then runs its own open routine. reopen is handed to every open routine (a
// node opened again with it set keeps the buffers it owns). 0, or the first failing open's
// result; the nodes opened before it stay open.
uint16_t rcPlanOpenNode(Statement* stmt, PlanNode* node, PlanFetch* slot, uint8_t reopen);

// The context of rcPlanNodeReset: the nodes visited so far and the fetch callback of the
// first one.
struct PlanResetContext {
    uint16_t visits = 0;
    PlanFetch callback = nullptr;
};
// rcPlanWalk callback (context: PlanResetContext) that finds the fetch callback of a subtree's
// root: the first node visited leaves its kind's callback in the context. Answers 2 (do not
// walk below) for a temporary table, 1 for every other kind.
int rcPlanNodeReset(void* context, uint8_t kind, PlanNode* node);
// The fetch callback that the open protocol installs for a node kind, or null for a kind that
// cannot be opened.
PlanFetch rcPlanFetchOf(uint8_t kind);

// Sets up the GetData prefetch cache of every table reference of the statement: every column
// of the table is announced with its length.
void rcDrsBuildGetDataCache(Statement* stmt);

// The query block whose root serves the statement's rows: the first UNION branch's block for
// a UNION statement, else the main block; null when the statement holds no plan.
QueryBlock* rcDrsCursorRecord(Statement* stmt);
// One call of the cursor record's root fetch callback with its continuation flag, which is 1
// afterwards: 0 a row, 100 no more rows (also when no plan is open), -1 a failure with its
// diagnostic posted.
int16_t rcDrsFetchRoot(Statement* stmt);

// Frees the execution state of changes and DDL (value lists, column lists, work records, the
// index-list cursor and the value buffer) and clears it.
void rcDrsFreeExecState(Statement* stmt);

// Posts a storage failure: the storage layer's message for the code (a general error when it
// has none), the code as native code, the text when one is given. kFetchFailed.
uint16_t rcExecPostStorage(Statement* stmt, int32_t code, const char* text = nullptr);
