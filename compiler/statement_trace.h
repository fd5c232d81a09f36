// Statement trace filter: the engine's trace lines of one statement go to its connection's
// engine trace when the statement's DebugLevel lets them: with TraceExact on only lines of
// exactly that level, otherwise every line up to it.
#pragma once

#include <cstdint>

struct Statement;

void rcStmtTraceCall(Statement* stmt, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void rcStmtTraceReturn(Statement* stmt, int level, const char* name, int32_t result);
void rcStmtTracePrintf(Statement* stmt, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Whether a statement trace line of the level would be written (so that a caller builds the
// text of a costly line only then).
bool rcStmtTraceLevelOn(Statement* stmt, int level);
