// Preparing INSERT, UPDATE and DELETE for execution once their searches are compiled.
#pragma once

#include <cstdint>

struct Statement;

// Each: 0, or -1 with the diagnostic posted.
int16_t rcDmlInsertPrep(Statement* stmt);
int16_t rcDmlUpdatePrep(Statement* stmt);
int16_t rcDmlDeletePrep(Statement* stmt);
