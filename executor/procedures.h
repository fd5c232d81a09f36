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

// An argument whose value the procedure hands back, in the order of the argument list.
struct ProcOutputArg {
    uint16_t paramIndex = 0;  // the bound parameter (0-based) that receives it; kProcNoParam none
    uint32_t drmType = 0;     // storage column type
    uint16_t engineType = 0;  // set when the output array is laid out
    uint8_t* data = nullptr;  // the value's data area inside the output array
    uint32_t length = 0;      // bytes of the argument, from the argument list
    uint16_t ordinal = 0;     // position in the argument list, from 0
};
constexpr uint16_t kProcNoParam = 65535;

// The input and output arrays handed to the storage layer: one block of little-endian words,
// word 0 the used size in bytes, word 1 the argument count n, words 2 .. n+1 the word index of
// each argument's record; a record is its storage type, its data length, its NULL flag, then
// the data padded to 4 bytes.
constexpr uint32_t kProcArraySize = 16000;
constexpr uint32_t kProcArrayLimit = 15996;  // a record's offset plus its data stays below it
// Starts an array for count arguments: false when the offset table does not fit.
bool rcPrcArrayStart(uint8_t* array, uint32_t count);
// Appends the record of argument i (from 0) and answers its data area, filled from data when
// data is given and the value is not NULL, else zeroed; null (nothing appended) when the
// record would reach the limit.
uint8_t* rcPrcArrayAdd(uint8_t* array, uint32_t i, uint32_t drmType, uint32_t length,
                       uint32_t isNull, const void* data);
// Copies each returned value of state's outputs into its bound parameter: 0, or -1 posted.
int16_t rcPrcWriteOutputs(Statement* stmt, ProcCallState* state);

// Prepares a procedure call: 0, or -1 with the diagnostic posted.
int16_t rcPrcPrepare(Statement* stmt);
// Runs the prepared procedure call: 0, 1 with a warning posted, or -1 posted.
int16_t rcPrcExecute(Statement* stmt);
// Closes the statement's procedure call state when there is one and clears it.
void rcPrcClose(Statement* stmt);
