// The engine statement record behind an ODBC statement handle (the fields the core reads so
// far; preparing and executing fill the rest).
#pragma once

#include <cstdint>

#include "odbc/diagnostics.h"

struct Connection;

// Engine switch bits of the statement's option block.
constexpr uint32_t kSwitchTraceExact = 0x8000;

// Statement options 0..12 (SQL_QUERY_TIMEOUT .. SQL_ROW_NUMBER) and the two engine words.
constexpr int kStmtOptionWords = 14;

struct EngineOptionBlock {
    uint32_t switches = 0;
    int16_t debugLevel = 0;
};

struct Statement {
    Connection* connection = nullptr;
    uint16_t state = 0;
    uint16_t kind = 0;
    uint16_t resultKind = 0;
    DiagArea diag;
    uint32_t options[kStmtOptionWords] = {};
    uint32_t callInProgress = 0;
    uint32_t functionInProgress = 0;
    EngineOptionBlock engine;
};
