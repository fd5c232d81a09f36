// Plan assembly: stacks the fragments that analysis and join ordering left in a query block
// into one plan tree: table inputs with their key-range and filter restrictions, nested-loop
// and index joins with the restriction of their join predicates, then the WHERE restriction,
// the set functions, grouping, DISTINCT, the union node and the ORDER BY temporary table.
// Also the plain join tree in FROM order. New nodes come from the statement's plan pool.
#pragma once

#include <cstdint>

struct FromEntry;
struct List;
struct JoinEntry;
struct ParseNode;
struct PlanNode;
struct PlanTable;
struct QueryBlock;
struct QryEntry;
struct Statement;

// Assembles the block's plan into its root; noUnion is set for a subquery block, which never
// gets a union node. 0, or 65535 with the diagnostic posted.
uint16_t rcQryBuildPlan(Statement* stmt, ParseNode* query, QueryBlock* block, bool noUnion);
// The input tree of a FROM or join entry, recursively: 0, or 65535 posted.
uint16_t QryBuildJoinInput(Statement* stmt, QueryBlock* block, QryEntry* entry, PlanNode** input);
// The restrictions over one table node (block may be null): 0, or 65535 posted.
uint16_t QryBuildTableInput(Statement* stmt, QueryBlock* block, PlanTable* table, PlanNode** input);
// Positions the table node by the first range set of ranges (its index already chosen): the
// copy becomes its chosenRange and is prepared. 0, or 65535 posted ("Unable to use index").
uint16_t QryPositionByRange(Statement* stmt, PlanTable* table, List* ranges);
// Index-join set-up of a join node and the restriction of the join predicates left over: 0,
// or 65535 posted.
uint16_t QryJoinByIndex(Statement* stmt, JoinEntry* entry, PlanNode* join, PlanNode** input);
// The input of a joined-table expression: its subtree under the restriction of its own
// predicates: 0, or 65535 posted.
uint16_t QryBuildJoinedEntryInput(Statement* stmt, FromEntry* entry, PlanNode** input);
