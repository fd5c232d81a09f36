// Preparing INSERT, UPDATE and DELETE once their searches are compiled, and running them.
#pragma once

#include <cstdint>

struct Statement;

// Each: 0, or -1 with the diagnostic posted.
int16_t rcDmlInsertPrep(Statement* stmt);
int16_t rcDmlUpdatePrep(Statement* stmt);
int16_t rcDmlDeletePrep(Statement* stmt);
// Running them once the statement executes (UPDATE and DELETE over the rows their opened plan
// delivers): 0, 1 with a warning posted, 99 when a value supplied at execution is awaited, or
// -1 with the diagnostic posted.
int16_t rcDmlInsertExec(Statement* stmt);
int16_t rcDmlUpdateExec(Statement* stmt);
int16_t rcDmlDeleteExec(Statement* stmt);
