// Stored-procedure calls as the prepare, the execution and the reset reach them.
#pragma once

#include <cstdint>

struct Statement;

// Prepares a procedure call: 0, or -1 with the diagnostic posted.
int16_t rcPrcPrepare(Statement* stmt);
// Runs the prepared procedure call: 0, 1 with a warning posted, or -1 posted.
int16_t rcPrcExecute(Statement* stmt);
// Closes the statement's procedure call state when there is one and clears it.
void rcPrcClose(Statement* stmt);
