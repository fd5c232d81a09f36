// Compiling a checked query: the plan pool and the main query block, select-list expansion,
// analysis into plan nodes, optimisation, plan assembly and the compiled expression and
// filter programs, with the result columns described and the column hint for the storage
// layer collected. Also the planning passes the optimiser calls between analysis and
// assembly, each answering as this header says.
#pragma once

#include <cstdint>

struct IdxListEntry;
struct List;
struct ParseNode;
struct PlanNode;
struct PlanSubquery;
struct QueryBlock;
struct Statement;
struct TableRefColumn;
struct TableRefInfo;

// Compiles the statement's query (SELECT, CREATE VIEW, and the searches of INSERT, UPDATE and
// DELETE): 0, or -1 with the diagnostic posted.
int16_t rcDrsCompileQuery(Statement* stmt);
// Select-list expansion and checks, push-down of the top query, subquery rewrite and analysis
// of one query (the main query, a subquery's query specification or a UNION branch): 0, or
// -1 posted.
int16_t rcDrsAnalyzeSelect(Statement* stmt, ParseNode* query, QueryBlock* block);
// The planning after analysis: index planning, join ordering, plan assembly, the fix-up of
// temporary-table references, the result columns and the compiled programs. With subquery
// set the result columns move into the block. 0, or -1 posted.
int16_t rcDrsOptimizeQuery(Statement* stmt, QueryBlock* block, ParseNode* query, bool subquery,
                           bool noUnion);

// Replaces * and t.* by the columns they stand for and checks every select item: 0, or -1
// posted.
int16_t rcSelExpandList(Statement* stmt, ParseNode* query, QueryBlock* block);
// Appends one item per column of the table to the chain head..tail (a "," leaf before each
// but the very first); more than 300 items fail. 0, or -1 posted.
int16_t rcSelAddColumn(Statement* stmt, const TableRefInfo* table, bool first, ParseNode** head,
                       ParseNode** tail, uint32_t* counter);
// A select item that is a bare reference to the column; null when no memory (nothing posted).
ParseNode* rcSelMakeItem(Statement* stmt, TableRefColumn* column);
// Takes a node out of its sibling chain (and its parent's child link), leaving it unlinked.
void rcSelDetachNode(ParseNode* node);
// Describes the select list's items as the statement's result columns and compiles each
// item's expression: 0, or -1 posted.
int16_t rcSelNameExprs(Statement* stmt, ParseNode* query);
// Compiles the predicates and expressions of the plan below *slot into the statement's filter
// and expression programs: 0, or 65535 posted.
uint16_t rcPlanCompile(Statement* stmt, PlanNode** slot);
// Gives every group node below *slot its list of row sources (table nodes and temporary
// tables whose position a group break saves): 0, or 65535 posted.
uint16_t rcPlanGroupSources(Statement* stmt, PlanNode** slot);
// Join and filter push-down of the statement's top query, as the engine switches allow: 0,
// or -1 posted.
int16_t rcQryPushDown(Statement* stmt);
// Adds the storage columns the block reads to the statement's column hint.
void rcColNameCollect(Statement* stmt, QueryBlock* block, ParseNode* query);

// ---- Planning passes between analysis and assembly ----

// Key-range candidates of the tables of the block's FROM list: 0, or -1.
int16_t rcPredPlan(Statement* stmt, QueryBlock* block);
// Orders the block's join list into the tree that joinRoot names: 0, or -1 (the caller posts).
int16_t rcJoinPlan(Statement* stmt, QueryBlock* block, bool subquery);
// The minimum and maximum answered by an index seek: 0, or -1 (the caller posts).
int16_t rcPredSearchCond(Statement* stmt, QueryBlock* block, bool subquery);
// Attaches the planned subquery seeks to their table nodes: 0.
int16_t rcSubqAttachSeek(Statement* stmt);
// Index-join set-up of one join node (mode 1 collects its join predicates, 0 chooses and
// prepares the index): 0, or -1 posted.
int16_t rcIdxUseIndex(Statement* stmt, PlanNode* join, int mode);
// Key ranges of the index from the predicates (JoinPred or PushedPred records): 0 with the
// range sets in *out, or -1 when no range is usable (nothing posted).
int16_t rcIdxBuildRanges(Statement* stmt, QueryBlock* block, List* preds, const TableRefInfo* table,
                         void* index, List** out, bool joinMode, uint32_t* estimates);
// True when the column's table has no entry in the block's FROM list.
bool rcQryIsOuterColumn(const QueryBlock* block, const TableRefColumn* column);
// Rewrites every reference that a temporary table of the block's plan serves into a reference
// to its column: 0, or -1 posted.
int16_t rcTtFixColRefs(Statement* stmt, QueryBlock* block, ParseNode* query);
// Rewrites the subquery predicates of the query into subquery nodes with their own plans: 0,
// or the failing step's result with its diagnostic posted.
int16_t rcSubqTransform(Statement* stmt, ParseNode* query, QueryBlock* block);
// Compiles the comparisons that link the subqueries to the outer query: 0, or the first
// failure.
int16_t rcSubqPrepareList(Statement* stmt, QueryBlock* block);
// The last index of the column's table led by the column and read ascending, else null.
IdxListEntry* rcIdxFindLeadingIndex(Statement* stmt, const TableRefColumn* column);
// Marks a new subquery node correlated, or plans its answer by the subquery's minimum or
// maximum and by an index seek: 0, or -1 posted.
int16_t rcSubqSeekPlan(Statement* stmt, PlanSubquery* node, ParseNode* predicate);
// UNION: the branch list, the match of the branches' select lists, the union nodes above a
// branch's plan, and the ORDER BY columns of a UNION. 0, or -1 posted.
int16_t rcUnionPrepare(Statement* stmt);
int16_t rcUnionMatchLists(Statement* stmt);
int16_t rcUnionPlan(Statement* stmt, QueryBlock* block, ParseNode* query, PlanNode** top);
int16_t rcUnionAddOrderColumn(Statement* stmt, uint16_t position);
int16_t rcUnionOrderColumns(Statement* stmt, ParseNode* query, PlanNode* tempTable);
// Join and filter push-down to the storage layer: 0, or -1 posted.
int16_t rcJoinOptimize(Statement* stmt);
int16_t rcFltPushDown(Statement* stmt);
// Offers one single-table predicate to the storage layer: 0 (pushed or not pushable), or an
// error code.
int16_t rcFltOptimize(Statement* stmt, ParseNode* predicate, const TableRefInfo* table);
// Whether the storage layer took the table's pushed filter in full.
bool rcFltTablePushed(const Statement* stmt, const TableRefInfo* table);
// Sends the values of the parameters that occur in pushed filters to the storage layer before
// a SELECT opens: 0, 1, or the failure (posted).
int16_t rcFltBindParameters(Statement* stmt);
