// Preparing CREATE TABLE, CREATE INDEX and DROP INDEX for execution.
#pragma once

#include <cstdint>

struct Statement;

// Each: 0, or -1 with the diagnostic posted.
int16_t rcDdlCreateIndexPrep(Statement* stmt);
int16_t rcDdlCreateTablePrep(Statement* stmt);
int16_t rcDdlDropIndexPrep(Statement* stmt);
