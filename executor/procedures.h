// Stored-procedure calls as the prepare and the reset reach them.
#pragma once

#include <cstdint>

struct Statement;

// Prepares a procedure call: 0, or -1 with the diagnostic posted.
int16_t rcPrcPrepare(Statement* stmt);
// Closes the statement's procedure call state when there is one and clears it.
void rcPrcClose(Statement* stmt);
