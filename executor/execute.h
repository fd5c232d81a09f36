// Execution as the statement reset reaches it.
#pragma once

struct Statement;

// Frees the execution state of changes and DDL (value lists, column lists, work records, the
// index-list cursor and the value buffer) and clears it.
void rcDrsFreeExecState(Statement* stmt);
