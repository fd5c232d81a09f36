// Stored-procedure calls as the prepare, the execution, the fetch and the reset reach them:
// the arguments matched with the procedure's argument list, the argument arrays handed to the
// storage layer, the returned values copied into the bound parameters, the result rows.
#pragma once

#include <cstdint>

struct List;
struct Statement;
struct TableRefInfo;
struct TamColumnListDesc;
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

// An argument whose value goes to the procedure, in the order of the argument list.
struct ProcInputArg {
    uint16_t slot = 0;        // the compiled argument expression
    uint32_t isParam = 0;     // the argument is a lone parameter marker of an input argument
    uint16_t paramIndex = 0;  // that marker's parameter (0-based)
    uint32_t drmType = 0;     // storage column type
    uint16_t ordinal = 0;     // position in the argument list, from 0
};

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

// Kinds of the storage layer's argument list (0 is a result column, not an argument).
constexpr uint32_t kProcArgReturn = 1;
constexpr uint32_t kProcArgInput = 2;
constexpr uint32_t kProcArgOutput = 3;
constexpr uint32_t kProcArgInputOutput = 4;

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
// Matches the call's arguments with the rows of the procedure's argument list (the open
// column list of list): compiles and types them and fills state's inputs and outputs. 0, or
// -1 posted.
int16_t rcPrcBindArgs(Statement* stmt, ProcCallState* state, const TamColumnListDesc* list);
// Checks every bound parameter's input/output type against its argument's kind, reading the
// argument list again: 0, or -1 posted.
int16_t rcPrcCheckDirections(Statement* stmt, ProcCallState* state);
// Lay out the input array from the evaluated input arguments and the output array with a
// zeroed area per output argument, in a block of kProcArraySize bytes: 0, or -1 posted.
int16_t rcPrcBuildInputArray(Statement* stmt, ProcCallState* state, uint8_t* array);
int16_t rcPrcBuildOutputArray(Statement* stmt, ProcCallState* state, uint8_t* array);
// Describes the procedure's result columns (the rows of list that are no argument) as the
// table reference ref, which reads them through the procedure's cursor, and as the
// statement's result columns. 0, or -1 posted.
int16_t rcPrcAddResultColumns(Statement* stmt, TableRefInfo* ref, const TamColumnListDesc* list);

// Prepares a procedure call: 0, or -1 with the diagnostic posted.
int16_t rcPrcPrepare(Statement* stmt);
// Runs the prepared procedure call: 0, or -1 posted.
int16_t rcPrcExecute(Statement* stmt);
// The next row of the procedure's result set: 0, 100 at the end, or -1 posted.
int16_t rcPrcFetch(Statement* stmt);
// Closes the statement's procedure call state when there is one and clears it.
void rcPrcClose(Statement* stmt);
// Forgets the procedure's cursor without closing it: the table reference that took it over
// closes it.
void rcPrcDetachCursor(Statement* stmt);
