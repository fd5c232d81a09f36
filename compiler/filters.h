// The statement's filter program: every search condition evaluated row by row (WHERE, ON and
// HAVING conditions, IF conditions, key-range end tests) compiled into a postfix program of
// filter nodes, named by its 16-bit offset in the code buffer. The operands are slots of the
// statement's expression program; a filter holds only the logic, the operand types, LIKE
// patterns and IN lists. The builder reads the analysed parse tree (type records in attr1);
// the evaluation lives in executor/filter_eval.*. Nothing of the program points into the
// parse tree, which goes when the prepare ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DynParam;
struct ParseNode;
struct PlanNode;
struct Statement;

// Truth values of predicates; a row passes a filter only on kTruthTrue.
constexpr uint32_t kTruthTrue = 1;
constexpr uint32_t kTruthFalse = 2;
constexpr uint32_t kTruthUnknown = 3;

// Node ops. Every node starts with u8 op and u8 length (its total size, a multiple of 4); the
// next node starts length bytes further on. Operands come before their operator.
constexpr uint8_t kFltOpCompare = 1;
constexpr uint8_t kFltOpLike = 2;
constexpr uint8_t kFltOpTruth = 3;  // IS NULL / IS NOT NULL of one value
constexpr uint8_t kFltOpAnd = 4;
constexpr uint8_t kFltOpOr = 5;
constexpr uint8_t kFltOpNot = 6;
constexpr uint8_t kFltOpIn = 7;
constexpr uint8_t kFltOpShortCircuit = 8;
constexpr uint8_t kFltOpSubquery = 9;
constexpr uint8_t kFltOpStoragePred = 10;
constexpr uint8_t kFltOpEnd = 100;

// Node lengths and field positions (from the node's first byte; little-endian; pointers are
// 64-bit and name records the program owns).
constexpr uint8_t kFltCompareLength = 32;
constexpr uint16_t kFltCmpLeftType = 4;      // u32 engine type
constexpr uint16_t kFltCmpLeftLength = 8;    // u32
constexpr uint16_t kFltCmpLeftScale = 12;    // u16
constexpr uint16_t kFltCmpLeftSlot = 14;     // u16
constexpr uint16_t kFltCmpCode = 16;         // u8: 1 =, 2 >, 3 >=, 4 <, 5 <=, 6 <>
constexpr uint16_t kFltCmpRightSlot = 18;    // u16
constexpr uint16_t kFltCmpRightType = 20;    // u32
constexpr uint16_t kFltCmpRightLength = 24;  // u32
constexpr uint16_t kFltCmpRightScale = 28;   // u16

constexpr uint8_t kFltLikeLength = 24;
constexpr uint16_t kFltLikeValueSlot = 4;     // u16
constexpr uint16_t kFltLikeParamFlag = 8;     // u32: the pattern is a parameter's slot
constexpr uint16_t kFltLikeNegate = 12;       // u8: 1 NOT LIKE, 2 LIKE
constexpr uint16_t kFltLikeNoCase = 13;       // u8: 1 matched without regard to case
constexpr uint16_t kFltLikePatternSlot = 14;  // u16
constexpr uint16_t kFltLikePattern = 16;      // u64: std::string of the literal pattern

constexpr uint8_t kFltTruthLength = 8;
constexpr uint16_t kFltTruthTest = 4;  // u8: 1 true when not NULL, 2 true when NULL
constexpr uint16_t kFltTruthSlot = 6;  // u16

constexpr uint8_t kFltPlainLength = 4;  // AND, OR, NOT, end

constexpr uint8_t kFltInLength = 28;
constexpr uint16_t kFltInType = 4;          // i16: the IN type
constexpr uint16_t kFltInCompareType = 6;   // i16: the type the values are compared in
constexpr uint16_t kFltInTestedLength = 8;  // u32: the tested expression's length
constexpr uint16_t kFltInTestedScale = 12;  // u16
constexpr uint16_t kFltInValueSlot = 16;    // u16
constexpr uint16_t kFltInCount = 18;        // u16
constexpr uint16_t kFltInList = 20;         // u64: FilterInList

constexpr uint8_t kFltShortCircuitLength = 8;
constexpr uint16_t kFltScKind = 4;    // u8: 1 after an AND's left operand, 2 after an OR's
constexpr uint16_t kFltScTarget = 6;  // u16: the node after the AND or OR, from the filter

constexpr uint8_t kFltSubqueryLength = 12;
constexpr uint16_t kFltSqNode = 4;  // u64: the subquery's plan node (PlanSubquery)

constexpr uint8_t kFltStoragePredLength = 16;
constexpr uint16_t kFltSpProcedure = 4;  // u32: the storage procedure's id
constexpr uint16_t kFltSpArgs = 8;       // u64: FilterStoragePred

// A filter is a header followed by its nodes, the last the end node. The header names the
// filter's FilterHeader record (u64 at byte 0).
constexpr uint16_t kFltHeaderSize = 16;
constexpr uint16_t kFltHdrRecord = 0;
// Offsets 0 to 3 are never a filter, so no filter has offset 0.
constexpr uint16_t kFltFirstOffset = 4;
// The code buffer grows in steps of 4096 bytes and never beyond 61440, so every offset fits
// 16 bits.
constexpr uint32_t kFltCodeStep = 4096;
constexpr uint32_t kFltCodeMax = 61440;
// Truth values that can be stacked by one evaluation and the evaluations nested in it.
constexpr uint32_t kFltStackEntries = 1024;

// One of the two value buffers a filter's nodes share: A for the left or tested value, B for
// the right value or the pattern.
struct FilterValueSlot {
    std::vector<uint8_t> buffer;
};

// What a filter's header names: the filter's name for diagnostics (the predicate's text) and
// its value buffers; primed once a first evaluation ran every node.
struct FilterHeader {
    std::string name;
    FilterValueSlot a;
    FilterValueSlot b;
    uint32_t primed = 0;
    std::string pattern;  // the LIKE pattern of the current evaluation, as matched
};

// One value of an IN list: a parameter, a character text or a fixed-size value of its engine
// type (1 text, 4 integer, 7 real, 8 double, 9 date, 10 time, 11 timestamp, 32020 currency,
// 32021 numeric; 0 a parameter).
struct InListValue {
    int16_t type = 0;
    uint32_t isParam = 0;
    DynParam* param = nullptr;
    std::string text;
    alignas(8) uint8_t value[40] = {};
    uint32_t length = 0;  // bytes of value
};

// An IN list with the literal values converted to the compare type at the first evaluation.
struct FilterInList {
    std::vector<InListValue> values;
    uint32_t converted = 0;
    std::vector<std::vector<uint8_t>> compareValues;  // per value; empty for a parameter
    std::vector<uint32_t> compareLengths;
};

// One argument of an extended predicate handed to the storage layer.
struct StoragePredArg {
    int32_t storageType = 0;  // DRM_COLTYPE; 0 none given
    int16_t engineType = 0;
    uint16_t slot = 0;
};
struct FilterStoragePred {
    uint32_t procedure = 0;
    std::vector<StoragePredArg> args;
};

// The statement's program. Records that nodes name by address are owned here, one allocation
// each, so that they stay where they are while the program grows.
struct FilterProgram {
    std::vector<uint32_t> stack;  // kFltStackEntries truth values
    uint16_t top = 0;             // values on the stack
    uint16_t depth = 0;           // evaluations in progress
    std::vector<uint8_t> code;    // its size is the capacity
    uint16_t used = kFltFirstOffset;
    std::vector<uint16_t> filters;  // offsets of the filters built whole, in build order
    std::vector<std::unique_ptr<FilterHeader>> headers;
    std::vector<std::unique_ptr<std::string>> patterns;
    std::vector<std::unique_ptr<FilterInList>> inLists;
    std::vector<std::unique_ptr<FilterStoragePred>> storagePreds;
};

// Creates the statement's empty filter program (when it has none): 0, or -1 with 5136 posted.
int16_t rcFltProgramCreate(Statement* stmt);
// Frees the statement's filter program when there is one and clears the pointer.
void rcFltProgramFree(Statement* stmt);
// Compiles one predicate (a search condition or any predicate node) into a new filter of the
// statement's filter program, creating the program when there is none; its offset goes to
// *offset. 0 (also when a warning was posted), or -1 with the diagnostic posted; a failed
// filter is never listed and its offset never handed out.
int16_t rcFltBuild(Statement* stmt, ParseNode* predicate, uint16_t* offset);
// A filter of one comparison of two compiled slots by a comparison token ("=", ">", ">=",
// "<", "<=", "<>" as parse-node kinds), the types taken from the slots' results; without a
// right slot (0), a filter true when the left value is not NULL. 0, or -1 posted (an unknown
// token posts 5135).
int16_t rcFltBuildExpr(Statement* stmt, uint16_t leftSlot, uint16_t rightSlot,
                       uint16_t compareToken, uint16_t* offset);
// A filter of one LIKE of a compiled slot against a literal pattern, true when the value does
// not match (the end test of a LIKE key range). It matches without regard to case, as text keys
// are ordered: a key that differs from the prefix only in case still lies inside the range.
// 0, or -1 posted.
int16_t rcFltBuildValue(Statement* stmt, uint16_t valueSlot, const char* pattern, uint16_t* offset);

// Evaluates the filter at offset for the current row: *result 1 true, 2 false, 3 unknown.
// 0, or -1 with the diagnostic posted and *result unchanged.
int16_t rcFiltEvaluate(Statement* stmt, uint16_t offset, uint16_t* result);
