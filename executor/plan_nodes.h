// The plan nodes that combine rows: the restriction (kind 2: a compiled filter over its input,
// or a list of key ranges driven one after the other on the table node below it), the
// nested-loop join (kind 1: cross product, index join and left outer join), the aggregate
// head (kind 6: drives the set functions of an ungrouped query) and the UNION node (kind 11:
// runs the branches one after the other). Each kind has an open routine and a fetch callback
// that follow the open and fetch protocol of executor/execute.h. Also the open routines and
// callbacks of the kinds that grouping, DISTINCT and temporary tables add.
#pragma once

#include <cstdint>

#include "compiler/plan_tree.h"

struct IdxRangeSet;
struct List;
struct PlanNode;
struct Statement;

// Posts the general error of a damaged plan (a node without its input, table or state):
// kFetchFailed.
uint16_t rcPlanDamaged(Statement* stmt);
// Calls an input's fetch callback; an input that was never opened is a damaged plan.
uint16_t rcPlanPull(Statement* stmt, PlanFetch fetch, PlanNode* input, uint8_t continuation);

// Restriction (kind 2). The open prepares the ranges of the key-range form: 0, or -1 posted.
uint16_t rcRestrictOpen(Statement* stmt, PlanNode* node, uint8_t reopen);
uint16_t rcRestrictFetch(Statement* stmt, PlanNode* node, uint8_t continuation);
// 1 when range set a starts at the same keys as b (every key column of a starts with EQ or GE
// at a value equal to b's), else 0; a value that cannot be evaluated, or a text cut to the
// other's type, is no equal start (nothing stays posted).
int rcRangeOverlaps(Statement* stmt, const IdxRangeSet* a, const IdxRangeSet* b);
// Marks every range set of the list that a later one overlaps as a duplicate: 0, or the error
// of a comparison.
int16_t rcRangeDropDuplicates(Statement* stmt, List* ranges);

// Join (kind 1).
uint16_t rcNestedLoopOpen(Statement* stmt, PlanNode* node, uint8_t reopen);
uint16_t rcNestedLoopFetch(Statement* stmt, PlanNode* node, uint8_t continuation);
// rcPlanWalk callback: a context of 1 marks every table (and temporary table) below as the
// null-extended row of a left outer join, 0 clears the marks. Always walks on.
int rcNullRowCb(void* context, uint8_t kind, PlanNode* node);

// Aggregate head (kind 6): the open runs the set-function chain over every input row.
uint16_t rcAggHeadOpen(Statement* stmt, PlanNode* node, uint8_t reopen);
uint16_t rcAggHeadFetch(Statement* stmt, PlanNode* node, uint8_t continuation);

// UNION (kind 11): the open runs before the node's input is opened.
uint16_t rcUnionOpen(Statement* stmt, PlanNode* node, uint8_t reopen);
uint16_t rcUnionFetch(Statement* stmt, PlanNode* node, uint8_t continuation);
// Switches the statement's result columns to the branch block's and the union's temporary
// table to the column list of the branch's temporary table: 0, or -1 posted (the column
// records it needs come with the temporary tables; until then it refuses).
int16_t rcUnionCopyColumns(Statement* stmt, PlanNode* node, PlanNode* branch, void* branchBlock);
// At a re-open: gives the union's temporary table its own column list back. 0.
int16_t rcUnionRestoreColumns(Statement* stmt, PlanNode* node);

// DISTINCT (kind 4), set function (kind 5), group head (kind 7) and group (kind 8). The
// temporary table (kind 9) is in executor/temp_tables.h.
uint16_t rcDistinctOpen(Statement* stmt, PlanNode* node, uint8_t reopen);
uint16_t rcDistinctFetch(Statement* stmt, PlanNode* node, uint8_t continuation);
// Keeps the current row's values (whole) as the row the next rows are compared with: 0, or
// -1 after posting.
int16_t rcDistinctSaveRow(Statement* stmt, PlanNode* node);
// Frees a DISTINCT node's previous-row buffers and its column list (the plan's freeing).
void rcDistinctFree(Statement* stmt, PlanNode* node);
uint16_t rcSetFnOpen(Statement* stmt, PlanNode* node, uint8_t reopen);
uint16_t rcSetFnFetch(Statement* stmt, PlanNode* node, uint8_t continuation);
uint16_t rcGroupHeadOpen(Statement* stmt, PlanNode* node, uint8_t reopen);
uint16_t rcGroupHeadFetch(Statement* stmt, PlanNode* node, uint8_t continuation);
uint16_t rcGroupOpen(Statement* stmt, PlanNode* node, uint8_t reopen);
uint16_t rcGroupFetch(Statement* stmt, PlanNode* node, uint8_t continuation);
// Saves the position of every row source of a group node (a table's bookmark, a temporary
// table's row number), and puts them back: 0, or -1 after posting.
int16_t rcGroupSavePosition(Statement* stmt, PlanNode* node);
int16_t rcGroupRestorePosition(Statement* stmt, PlanNode* node);
// Frees a group node's key lists (the plan's freeing).
void rcGroupFree(Statement* stmt, PlanNode* node);
