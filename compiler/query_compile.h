// Compiling a checked query: the plan pool and the main query block, select-list expansion,
// analysis into plan nodes, optimisation, plan assembly and the compiled expression and
// filter programs, with the result columns described.
#pragma once

#include <cstdint>

struct Statement;

// Compiles the statement's query (SELECT, CREATE VIEW, and the searches of INSERT, UPDATE and
// DELETE): 0, or -1 with the diagnostic posted.
int16_t rcDrsCompileQuery(Statement* stmt);
