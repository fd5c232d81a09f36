// Stored-procedure calls as the prepare, the execution and the reset reach them.
#pragma once

#include <cstdint>

struct List;
struct Statement;
struct TamCursor;

// What the prepare of a procedure call keeps for its executions (the statement's procCall).
struct ProcCallState {
    uint32_t flags = 0;  // bits below
    char name[65] = {};
    TamCursor* procCursor = nullptr;
    List* inputs = nullptr;
    List* outputs = nullptr;
    uint32_t fetchStarted = 0;  // 0 until the first result row was fetched
};
constexpr uint32_t kProcHasResultSet = 0x1;
constexpr uint32_t kProcHasInputs = 0x2;
constexpr uint32_t kProcHasOutputs = 0x4;
constexpr uint32_t kProcHasReturnValue = 0x8;

// Prepares a procedure call: 0, or -1 with the diagnostic posted.
int16_t rcPrcPrepare(Statement* stmt);
// Runs the prepared procedure call: 0, 1 with a warning posted, or -1 posted.
int16_t rcPrcExecute(Statement* stmt);
// Closes the statement's procedure call state when there is one and clears it.
void rcPrcClose(Statement* stmt);
