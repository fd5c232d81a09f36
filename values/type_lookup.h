// Look-ups in the connection's type map used across the engine.
#pragma once

#include <cstdint>

struct Statement;

// Nonzero when the type-map entry with that engine type has a numeric SQL type.
int rcEngineTypeIsNumeric(const Statement* stmt, uint16_t engineType);
