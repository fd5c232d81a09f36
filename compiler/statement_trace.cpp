// Statement trace filter: decides from the statement's engine switches whether a line is
// written, and hands the line to the connection's engine trace.
#include "compiler/statement_trace.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/trace.h"
#include "compiler/statement.h"
#include "odbc/connection.h"

bool rcStmtTraceLevelOn(Statement* stmt, int level) {
    if (!stmt || !stmt->connection || !stmt->connection->engineTrace) return false;
    if (stmt->engine.switches & kSwitchTraceExact) return level == stmt->engine.debugLevel;
    return level <= stmt->engine.debugLevel;
}

void rcStmtTraceCall(Statement* stmt, int level, const char* format, ...) {
    if (!rcStmtTraceLevelOn(stmt, level)) return;
    va_list args;
    va_start(args, format);
    rcTraceCallV(stmt->connection->engineTrace, format, args);
    va_end(args);
}

void rcStmtTraceReturn(Statement* stmt, int level, const char* name, int32_t result) {
    if (!rcStmtTraceLevelOn(stmt, level)) return;
    rcTraceReturn(stmt->connection->engineTrace, name, result);
}

void rcStmtTracePrintf(Statement* stmt, int level, const char* format, ...) {
    if (!rcStmtTraceLevelOn(stmt, level)) return;
    // Free text may be longer than a trace line: format into a block of its own.
    std::string block(4096, '\0');
    va_list args;
    va_start(args, format);
    std::vsnprintf(block.data(), block.size(), format, args);
    va_end(args);
    rcTraceText(stmt->connection->engineTrace, ' ', block.c_str());
}
