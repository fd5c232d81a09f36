// What freeing a statement's plans needs of the plan-tree walks: the executor state of the
// nodes of every plan (temporary tables, groups, DISTINCT), the subquery entries with their
// plans, and the UNION branches with their plans and result columns.
#pragma once

#include <cstdint>

struct Statement;

// Frees the executor state of every plan of the statement and destroys the subquery and
// UNION branch lists (each branch's result columns with it). The plan pool itself stays.
void rcPlanFreeNodes(Statement* stmt);
