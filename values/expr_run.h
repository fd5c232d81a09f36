// The expression interpreter: runs one compiled slot of a statement's expression program
// against the current rows of the statement's cursors and delivers the value in the type the
// caller names; and the services it shares with the scalar functions and the set-function
// nodes (materialising stack entries, column reads, arithmetic, the floating-point scope, the
// set-function accumulator's reset and value).
#pragma once

#include <cfenv>
#include <cstdint>

#include "values/expr_program.h"

struct Connection;
struct PlanSetFunction;

// Inside the interpreter and its value readers: the value is SQL NULL. Never leaves rcExprRun.
constexpr int16_t kExprNull = 104;

// Runs the slot and writes its value, as resultType (an engine type; -6 stands for the
// unsigned tinyint -28), into the buffer. *length is the value's length (for a character or
// binary result the length remaining from offset, before any cut to the buffer); *isNull is 1
// with *length 0 for NULL. offset is the number of bytes of the value the caller already has
// (piecewise get-data). 0, 1 when the value was cut or a warning was posted, -1 after posting.
// The caller's floating-point environment is the same afterwards, on every path.
int16_t rcExprRun(Statement* stmt, uint16_t slot, int16_t resultType, void* buffer,
                  uint32_t bufferLength, uint32_t* length, uint32_t offset, uint32_t* isNull);
// Runs the slot into a new buffer sized for the type (free it with rcExprFreeValue): the
// answer of rcExprRun; -1 with 5136 posted when there is no memory.
int16_t rcExprEvaluate(Statement* stmt, uint16_t slot, int16_t type, void** buffer,
                       uint32_t* length, uint32_t* isNull);
void rcExprFreeValue(Statement* stmt, void* buffer);

// Materialises one stack entry as a value of type into the buffer: 0, 1 (a truncation was
// noted and its warning posted), kExprNull, or -1 after posting.
int16_t rcExprFetchOperand(Statement* stmt, int16_t type, ExprStackEntry* entry, void* buffer,
                           uint32_t bufferLength, uint32_t* length);
// The type of an entry's value and the length its source reports, as the interpreter sees
// them: a text constant or an owned text by its length and NUL, a column or a parameter by
// its declared maximum, a temporary column by its length (0 when unknown).
void rcExprEntryShape(Statement* stmt, const ExprStackEntry& entry, int16_t* type,
                      uint32_t* length);
// Puts a computed value of type into the entry (releasing a text it owns first): fixed-size
// types as a value, character types as a new owned text. 0, or -1 with 5136 posted.
int16_t rcExprStoreResult(Statement* stmt, int16_t type, ExprStackEntry* entry, const void* value);
// Releases a text the entry owns; the entry becomes empty (kind 0).
void rcExprReleaseEntry(Statement* stmt, ExprStackEntry* entry);
// A new entry on top of the program's stack (for functions without arguments): the entry, or
// null with 5136 posted.
ExprStackEntry* rcExprPushEntry(Statement* stmt, ExprProgram* program);

// The engine type in which +, -, * and / compute for two operand types.
int16_t rcExprArithType(int16_t left, int16_t right, char op);
// Sum and difference of two 40-byte operand values by their arithmetic type; the result's
// type goes to *resultType and its value into result (40 bytes). 0, or -1 after posting.
int16_t rcExprAddValues(Statement* stmt, int16_t leftType, const void* left, int16_t rightType,
                        const void* right, int16_t* resultType, void* result);
int16_t rcExprSubtractValues(Statement* stmt, int16_t leftType, const void* left, int16_t rightType,
                             const void* right, int16_t* resultType, void* result);
// Converts a 40-byte operand value into destinationType (40 bytes); a DATE or TIMESTAMP asked
// for as DOUBLE is copied unchanged. 0, or -1 with the converter's message posted.
int16_t rcExprConvertOperand(Statement* stmt, const void* value, int16_t type, void* destination,
                             int16_t destinationType);

// Reads a column of the current row of its table's cursor into the buffer: NULL for the
// null-extended row of a left outer join and for the storage layer's NULL; character values
// end with a NUL inside the buffer. 0, or -1 with the storage message posted.
int16_t rcExprColumnValue(Statement* stmt, const TableRefColumn* column, void* buffer,
                          uint32_t bufferLength, uint32_t* isNull, uint32_t* length);
// Reads a long value from a byte offset on; *length is the value's length from the offset on.
// A character piece that does not fit is cut to the buffer less one byte, which holds the NUL.
int16_t rcExprColumnValueAt(Statement* stmt, const TableRefColumn* column, void* buffer,
                            uint32_t bufferLength, uint32_t offset, uint32_t* isNull,
                            uint32_t* length);

// What an evaluation may change of the calling thread's floating-point environment, kept to be
// put back exactly. When the caller runs with a trap enabled, the whole environment is kept and
// the evaluations run without traps; otherwise only the exception flags are kept, and put back
// only when they changed (the evaluations never change the rounding mode or the traps). Keeping
// clears the fault flags.
// What evaluations may change of the calling thread's floating-point environment, kept to be
// put back exactly. When the caller runs with a trap enabled, the whole environment is kept and
// the evaluations run without traps; otherwise only the exception flags are kept, and put back
// only when they changed (the evaluations never change the rounding mode or the traps). Keeping
// clears the fault flags.
class FpKeeper {
public:
    void keep();
    void giveBack();
    bool kept() const { return kept_; }

private:
    bool kept_ = false;
    bool held_ = false;
    int raised_ = 0;  // the flags raised when kept
    fexcept_t flags_{};
    fenv_t environment_{};
};

// The floating-point scope of one ODBC call on a statement of the connection, made under the
// connection's mutex: the caller's environment is kept at the call's first evaluation, once for
// all its evaluations (those of any statement of the connection), and put back at the call's
// end. A call that evaluates nothing touches nothing.
class FpCallScope {
public:
    explicit FpCallScope(Connection* connection);
    ~FpCallScope();
    FpCallScope(const FpCallScope&) = delete;
    FpCallScope& operator=(const FpCallScope&) = delete;

private:
    friend class ExprFpScope;
    Connection* connection_;
    FpCallScope* outer_;
    FpKeeper keeper_;
    uint32_t evaluations_ = 0;  // open evaluation scopes
};

// The floating-point scope of one evaluation of the statement. It starts with the fault flags
// clear, so that fault() tells only of a fault raised since; outside any ODBC call it keeps and
// gives back the caller's environment itself. An evaluation inside another one gives back at
// its end the faults that were raised when it began, for the outer evaluation to find.
class ExprFpScope {
public:
    explicit ExprFpScope(Statement* stmt);
    ~ExprFpScope();
    ExprFpScope(const ExprFpScope&) = delete;
    ExprFpScope& operator=(const ExprFpScope&) = delete;
    // 0, or the message id of the fault raised: a division by zero (11444) or an invalid
    // operation (11446); the flags are cleared.
    static uint16_t fault();

private:
    FpCallScope* call_;
    FpKeeper own_;     // used outside any ODBC call
    int resumed_ = 0;  // the faults of the outer evaluation, raised again at the end
};

// Set-function services over a kind-5 plan node. rcSetFnReset gives the accumulator the
// starting value of the function and result type, clears the count and marks that no value
// was taken yet: 1. rcSetFnValue delivers the current value as type (MIN, MAX, SUM and AVG of
// no rows are NULL, COUNT is 0; AVG divides once, when first read): 0, or -1 after posting.
int16_t rcSetFnReset(PlanSetFunction* node);
int16_t rcSetFnValue(Statement* stmt, PlanSetFunction* node, int16_t type, void* buffer,
                     uint32_t bufferLength, uint32_t* length, uint32_t* isNull);
uint32_t rcSetFnResultLength(const PlanSetFunction* node);
int16_t rcSetFnResultTypeOf(const PlanSetFunction* node);

// The scalar-function evaluator (values/scalar_functions.cpp): serves a call instruction
// with its arguments on top of the program's stack, leaving the result in place of the first
// argument (or pushed, for a function without arguments). 0, kExprNull, or a failure; the
// interpreter posts 11406 after any failure.
int16_t rcScalarFnEval(Statement* stmt, ExprProgram* program, const uint8_t* instruction);
