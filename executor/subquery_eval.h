// Subquery predicate evaluation: decides a rewritten subquery predicate (comparison with a
// single-row subquery, ANY, ALL, IN, EXISTS) for the current outer row by fetching rows of the
// subquery's own plan, from a cached minimum or maximum, or from the row an index seek
// positioned. Runs without the engine lock.
#pragma once

#include <cstdint>

struct PlanSubquery;
struct Statement;

// The predicate's truth for the current outer row: 0 true, 100 false, 65535 a failure with
// its diagnostic posted.
uint16_t rcSubqEvaluate(Statement* stmt, PlanSubquery* node);
// Forgets the cached extreme and the positioned row: run at every open of the cursor.
int16_t rcSubqReset(Statement* stmt, PlanSubquery* node);
// (rcSubqFree, which releases a subquery node's own state, is in compiler/plan_tree.h.)
