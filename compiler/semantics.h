// The semantic pass of a prepared statement: opens every table the statement names and
// resolves and types every name and expression; it also posts the refusal of a statement the
// engine does not prepare.
#pragma once

#include <cstdint>

struct Statement;

// Checks the statement's parse tree: 0, or -1 with the diagnostic posted.
int16_t rcSemCheckSelect(Statement* stmt);
