// The statement's expression program: the compiled expressions of a prepared statement, each
// named by its slot.
#pragma once

#include <cstdint>

struct ExprProgram;
struct Statement;

// Creates the statement's empty expression program: 0, or -1 with 5136 posted.
int16_t rcExprInit(Statement* stmt);
// Frees the statement's expression program when there is one and clears the pointer.
void rcExprFree(Statement* stmt);
