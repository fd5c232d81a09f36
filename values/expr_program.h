// The statement's expression program: every value expression of a prepared statement compiled
// once into a small linear program, and afterwards named only by its slot (the 16-bit offset
// of its header in the code buffer; 0 means no expression). The compiler reads the analysed
// parse tree (type records in attr1, conversion targets in attr2); the interpreter
// (values/expr_run.h) runs a slot. The code's byte layout is private to this process: operands
// that name records (columns, parameters, plan nodes) hold real pointers.
#pragma once

#include <cstdint>
#include <vector>

struct DynParam;
struct ParseNode;
struct PlanNode;
struct Statement;
struct TableRefColumn;

// Opcodes. 11 to 33 (except 26 and 29) are the scalar-function calls, served by the
// scalar-function evaluator with their arguments already pushed.
constexpr uint8_t kExprOpPush = 1;
constexpr uint8_t kExprOpAdd = 2;
constexpr uint8_t kExprOpSubtract = 3;
constexpr uint8_t kExprOpMultiply = 4;
constexpr uint8_t kExprOpDivide = 5;
constexpr uint8_t kExprOpDirect = 7;
constexpr uint8_t kExprOpNegate = 8;
constexpr uint8_t kExprOpJump = 9;
constexpr uint8_t kExprOpLeft = 11;
constexpr uint8_t kExprOpRight = 12;
constexpr uint8_t kExprOpLtrim = 13;
constexpr uint8_t kExprOpRtrim = 14;
constexpr uint8_t kExprOpLength = 15;
constexpr uint8_t kExprOpLcase = 16;
constexpr uint8_t kExprOpUcase = 17;
constexpr uint8_t kExprOpSubstring = 18;
constexpr uint8_t kExprOpCurdate = 19;
constexpr uint8_t kExprOpMonth = 20;
constexpr uint8_t kExprOpYear = 21;
constexpr uint8_t kExprOpUser = 22;
constexpr uint8_t kExprOpDatabase = 23;
constexpr uint8_t kExprOpMod = 24;
constexpr uint8_t kExprOpConvert = 25;
constexpr uint8_t kExprOpDayOfMonth = 27;
constexpr uint8_t kExprOpDayOfWeek = 28;
constexpr uint8_t kExprOpCurtime = 30;
constexpr uint8_t kExprOpNull = 31;
constexpr uint8_t kExprOpLocate = 32;
constexpr uint8_t kExprOpConcat = 33;
constexpr uint8_t kExprOpEnd = 100;

// PUSH operand kinds.
constexpr uint8_t kExprOperandText = 1;         // character constant in the string pool
constexpr uint8_t kExprOperandColumn = 2;       // column of the current row (TableRefColumn)
constexpr uint8_t kExprOperandConstant = 3;     // value converted at compile time
constexpr uint8_t kExprOperandSetFunction = 4;  // set-function result (kind-5 plan node)
constexpr uint8_t kExprOperandParam = 6;        // dynamic parameter (DynParam)
constexpr uint8_t kExprOperandTempColumn = 7;   // temporary-table column (kind-9 plan node)
constexpr uint8_t kExprOperandIf = 8;           // IF(condition, value1, value2)

// Code format. A slot header (20 bytes) is followed by instructions, the last one END. Every
// instruction starts with u8 length (a multiple of 4), u8 opcode and two unused bytes; its
// operand follows from byte 4.
constexpr uint16_t kExprFirstSlot = 4;  // bytes 0 to 3 are never used, so no slot is 0
constexpr uint16_t kExprHeaderSize = 20;
constexpr uint16_t kExprHdrResultType = 0;     // i16 engine type of the result
constexpr uint16_t kExprHdrResultLength = 4;   // u32
constexpr uint16_t kExprHdrDirect = 8;         // u32: 1 for a bare column (DIRECT alone)
constexpr uint16_t kExprHdrCollation = 12;     // u32
constexpr uint16_t kExprHdrHasCollation = 16;  // u16
constexpr uint16_t kExprInsOperand = 4;
constexpr uint16_t kExprPushLength = 52;    // operand: kind, type and a 40-byte value area
constexpr uint16_t kExprDirectLength = 12;  // operand: the column record's address
constexpr uint16_t kExprJumpLength = 8;     // operand: u32 code offset to continue at
constexpr uint16_t kExprPlainLength = 4;
// Within the PUSH operand.
constexpr uint16_t kExprOpdKind = 0;   // u8
constexpr uint16_t kExprOpdType = 2;   // i16
constexpr uint16_t kExprOpdValue = 8;  // 40 bytes
constexpr uint16_t kExprValueSize = 40;
// Within the value area of an IF operand: u16 filter offset, u16 slot of value1 and of
// value2, u16 larger result length of the two.
constexpr uint16_t kExprIfFilter = 0;
constexpr uint16_t kExprIfSlot1 = 4;
constexpr uint16_t kExprIfSlot2 = 6;
constexpr uint16_t kExprIfLength = 8;
// Within the value area of a temporary-table column: u16 column number, the node at byte 8.
constexpr uint16_t kExprTempColumn = 0;
constexpr uint16_t kExprTempNode = 8;

// The code buffer grows in steps of 512 bytes and never beyond 65000, so that every slot
// fits its 16-bit name.
constexpr uint32_t kExprCodeStep = 512;
constexpr uint32_t kExprCodeMax = 65000;

// Kinds of the interpreter's value-stack entries.
constexpr uint8_t kExprEntryNone = 0;         // a consumed value
constexpr uint8_t kExprEntryColumn = 1;       // column of the current row
constexpr uint8_t kExprEntryText = 2;         // the program's character constant
constexpr uint8_t kExprEntryOwned = 3;        // a text the entry owns (a statement value)
constexpr uint8_t kExprEntryValue = 4;        // a value in engine layout
constexpr uint8_t kExprEntrySetFunction = 5;  // a set function's current value
constexpr uint8_t kExprEntryParam = 7;        // a dynamic parameter's value
constexpr uint8_t kExprEntryTempColumn = 8;   // a temporary-table column of the current row
constexpr uint8_t kExprEntryIf = 9;           // IF(condition, value1, value2), not yet chosen

// One entry of the value stack: a value or where to read it. Which fields count is told by
// the kind; type is the engine type where the kind carries one.
struct ExprStackEntry {
    uint8_t kind = kExprEntryNone;
    int16_t type = 0;
    const TableRefColumn* column = nullptr;         // kind 1
    const char* text = nullptr;                     // kind 2
    char* owned = nullptr;                          // kind 3: statement value data
    alignas(8) uint8_t value[kExprValueSize] = {};  // kind 4
    PlanNode* node = nullptr;                       // kinds 5 and 8
    DynParam* param = nullptr;                      // kind 7
    uint16_t columnNumber = 0;                      // kind 8
    uint16_t filter = 0;                            // kind 9
    uint16_t slot1 = 0;
    uint16_t slot2 = 0;
    uint16_t maxLength = 0;
};

// One statement's compiled expressions and the interpreter's working buffers. The value
// stack and the scratch buffers belong to the run in progress; a run started inside another
// (the condition and the chosen value of an IF) works on buffers of its own.
struct ExprProgram {
    std::vector<ExprStackEntry> stack;  // grows on demand; stackDepth entries in use
    uint16_t stackDepth = 0;
    std::vector<uint8_t> code;  // its size is the capacity; codeUsed bytes hold slots
    uint16_t codeUsed = kExprFirstSlot;
    char* scratch = nullptr;  // interpreter scratch (rcStmtGrowBuffer, rcFree)
    uint16_t scratchCapacity = 0;
    char* fnScratch = nullptr;  // scratch text of the scalar functions
    uint16_t fnScratchCapacity = 0;
    // A character result before it is delivered from its offset; kept apart from scratch so
    // that no conversion has one buffer as both source and destination.
    char* resultText = nullptr;
    uint16_t resultCapacity = 0;
    // Compile state of the expression being compiled: it is a bare column; the node being
    // compiled is still the whole expression.
    uint32_t direct = 0;
    uint32_t topLevel = 0;
    // 1 once a run of this program caught a floating-point fault; never cleared.
    uint32_t trapped = 0;
    uint32_t runDepth = 0;  // runs in progress (nested runs of IF)
};

// Creates the statement's empty expression program: 0, or -1 with 5136 posted.
int16_t rcExprInit(Statement* stmt);
// Frees the statement's expression program when there is one and clears the pointer.
void rcExprFree(Statement* stmt);

// Compiles an expression into a new slot. typeHint is 0, or the engine type into which the
// expression's literal constants are converted at compile time; with 32021 the slot's result
// type is 32021 whatever the type record says. Creates the program when the statement has
// none. 0, or -1 with the diagnostic posted (what was emitted stays, unused).
int16_t rcExprCompile(Statement* stmt, ParseNode* expression, uint16_t* slot, int16_t typeHint);
// Compiles a DIRECT program for a column record (a key column of an index range): 0, or -1
// posted.
int16_t rcExprCompileAt(Statement* stmt, const TableRefColumn* column, uint16_t* slot);

// A slot's result description. Slot 0 (no expression) and a slot the program does not hold
// answer type 0, length 0, collation 65535 and collation flag -1.
int16_t rcExprResultType(const Statement* stmt, uint16_t slot);
uint32_t rcExprResultLength(const Statement* stmt, uint16_t slot);
uint32_t rcExprResultCollation(const Statement* stmt, uint16_t slot);
int16_t rcExprResultHasCollation(const Statement* stmt, uint16_t slot);
// The column record of a bare-column slot (its program is DIRECT alone), else null.
const TableRefColumn* rcExprValuePtr(const Statement* stmt, uint16_t slot);
// 1 for a bare-parameter slot (its program is the PUSH of a parameter alone), else 0.
int rcExprIsParam(const Statement* stmt, uint16_t slot);
// 1 once a run of the statement's program caught a floating-point fault.
uint32_t rcExprProgramFlag(const Statement* stmt);

// The type hint for combining two operands: 32021 when either is 32021, else 32020, else
// DATE, TIME or TIMESTAMP when either is; else 0. A column type and 0 give a column's hint.
int16_t rcExprCommonDateType(int16_t a, int16_t b);
// The result type of a set function: INTEGER for COUNT, else the engine type of its
// argument's type record.
int16_t rcSetFnResultType(const PlanNode* setFunction);
