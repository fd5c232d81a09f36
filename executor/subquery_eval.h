// Subquery predicate evaluation: decides a rewritten subquery predicate (comparison with a
// single-row subquery, ANY, ALL, IN, EXISTS) for the current outer row by fetching rows of the
// subquery's own plan, from a cached minimum or maximum, or from the row an index seek
// positioned. Runs without the engine lock.
#pragma once

#include <cstdint>

struct PlanSubquery;
struct Statement;

// Answers of rcSubqEvaluate.
constexpr uint16_t kSubqTrue = 0;
constexpr uint16_t kSubqFalse = 100;
constexpr uint16_t kSubqUnknown = 101;  // a NULL decides: the comparison is neither true nor false
constexpr uint16_t kSubqFailed = 65535;

// The predicate's truth for the current outer row, with SQL's three values: kSubqTrue,
// kSubqFalse, kSubqUnknown, or kSubqFailed with its diagnostic posted. EXISTS is never
// unknown.
uint16_t rcSubqEvaluate(Statement* stmt, PlanSubquery* node);
// Forgets the cached extreme, the positioned row and what was learned of the items: run at
// every open of the cursor.
int16_t rcSubqReset(Statement* stmt, PlanSubquery* node);
// (rcSubqFree, which releases a subquery node's own state, is in compiler/plan_tree.h.)
