// The statement's filter program: the compiled predicates that restriction nodes evaluate.
#pragma once

#include <cstdint>

struct FilterProgram;
struct Statement;

// Creates the statement's empty filter program: 0, or -1 with 5136 posted.
int16_t rcFltProgramCreate(Statement* stmt);
// Frees the statement's filter program when there is one and clears the pointer.
void rcFltProgramFree(Statement* stmt);
