// The statement's filter program: the compiled predicates that restriction nodes evaluate.
#pragma once

#include <cstdint>

struct FilterProgram;
struct ParseNode;
struct Statement;

// Creates the statement's empty filter program: 0, or -1 with 5136 posted.
int16_t rcFltProgramCreate(Statement* stmt);
// Frees the statement's filter program when there is one and clears the pointer.
void rcFltProgramFree(Statement* stmt);
// Compiles one predicate into a new filter of the statement's filter program; its offset goes
// to *offset. 0, or -1 with the diagnostic posted.
int16_t rcFltBuild(Statement* stmt, ParseNode* predicate, uint16_t* offset);
// Evaluates the filter at offset for the current row: *result 1 true, 2 false, 3 unknown.
// 0, or -1 with the diagnostic posted.
int16_t rcFiltEvaluate(Statement* stmt, uint16_t offset, uint16_t* result);
