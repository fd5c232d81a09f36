// Preparing and running CREATE TABLE, CREATE INDEX, DROP INDEX and DROP TABLE; the index check.
#pragma once

#include <cstdint>

struct Statement;

// Each: 0, or -1 with the diagnostic posted.
int16_t rcDdlCreateIndexPrep(Statement* stmt);
int16_t rcDdlCreateTablePrep(Statement* stmt);
int16_t rcDdlDropIndexPrep(Statement* stmt);
// Running them, and DROP TABLE, once the statement executes: 0, or -1 posted.
int16_t rcDdlCreateIndexExec(Statement* stmt);
int16_t rcDdlCreateTableExec(Statement* stmt);
int16_t rcDdlDropIndexExec(Statement* stmt);
int16_t rcDdlDropTableExec(Statement* stmt);
// The index consistency check of the ValidateIndex switch on one table's index: it reports
// what it finds; 0, or -1 posted.
int16_t rcDdlCheckIndex(Statement* stmt, const char* tableName, const char* indexName);
