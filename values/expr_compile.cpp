// The expression compiler: turns an analysed expression tree (type records in attr1, the
// conversion target of binary expressions in attr2) into a slot of the statement's expression
// program, with literal constants converted once, here; and the accessors of a slot's result
// description. Runs inside the prepare; all scratch is local.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <sqlext.h>

#include "common/byte_order.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/filters.h"
#include "compiler/plan_tree.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/type_helpers.h"
#include "sql/node_kinds.h"
#include "sql/parse_checks.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "values/converter.h"
#include "values/dynamic_params.h"
#include "values/expr_program.h"
#include "values/type_lookup.h"
#include "values/type_rules.h"
#include "values/type_table.h"

namespace {

// Compilation walks the parse tree recursively and emits postfix code: operands become PUSH
// instructions first, the operator's instruction follows, and END closes the expression. The
// expressions of a statement share one growing buffer, and a slot is the offset of a header in it,
// followed directly by that expression's code. Two fields of the program steer a compile: topLevel
// says that nothing encloses the current node yet, and direct records that a lone column was
// emitted as DIRECT. The header is filled in after the code, and the accessors at the end read
// results back from it without running anything.
constexpr uint16_t kMaxIfLength = 65500;
constexpr uint32_t kEmitMargin = 56;    // room for the largest instruction and a header
constexpr size_t kUserIdSize = 255;     // at most 254 characters of the user id
constexpr size_t kIntegerDigits = 255;  // characters of an integer literal that are read

// The ODBC codes SQL_CHAR (1), SQL_VARCHAR (12) and SQL_LONGVARCHAR (-1).
bool isCharType(int16_t t) { return t == 1 || t == 12 || t == -1; }

// The program's code as the compile sees it: every write goes through an offset, since an
// emission may move the buffer.
uint8_t* at(ExprProgram* p, uint32_t offset) { return p->code.data() + offset; }

// Makes room for `needed` more bytes after codeUsed. 0, or -1 with 5136 posted.
int16_t ensureRoom(Statement* stmt, ExprProgram* p, uint32_t needed) {
    // The comparison is >=, so at least one byte stays unused behind the reserved room. Growth
    // keeps the existing code and zero-fills the new bytes, but it can move the buffer, so a
    // pointer from at() must not be held across this call.
    while (p->codeUsed + needed >= p->code.size()) {
        size_t grown = p->code.size() + kExprCodeStep;
        // The limit is tested before the resize, so a refused growth leaves the program as it was.
        // codeUsed and the slots are 16 bits wide, so kExprCodeMax must not exceed what they can
        // hold.
        if (grown > kExprCodeMax) {
            rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
            return -1;
        }
        try {
            p->code.resize(grown, 0);
        } catch (const std::bad_alloc&) {
            rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
            return -1;
        }
    }
    return 0;
}

// Appends an instruction with its opcode and length set; its offset goes to *offset.
int16_t rcExprEmit(Statement* stmt, ExprProgram* p, uint32_t* offset, uint8_t opcode) {
    // Reserves the fixed margin rather than the instruction's real length, so a new instruction
    // kind longer than kEmitMargin needs that constant raised too.
    if (ensureRoom(stmt, p, kEmitMargin) < 0) return -1;
    uint8_t length = opcode == kExprOpPush     ? kExprPushLength
                     : opcode == kExprOpDirect ? kExprDirectLength
                     : opcode == kExprOpJump   ? kExprJumpLength
                                               : kExprPlainLength;
    *offset = p->codeUsed;
    uint8_t* ins = at(p, *offset);
    // Clearing the instruction makes every operand field the caller does not set read as zero. The
    // length in byte 0 and the opcode in byte 1 are what rcExprIsParam and rcExprValuePtr test
    // later.
    std::memset(ins, 0, length);
    ins[0] = length;
    ins[1] = opcode;
    p->codeUsed = static_cast<uint16_t>(p->codeUsed + length);
    return 0;
}

// Pointers take eight bytes in the code whatever the platform's pointer size; rcExprValuePtr reads
// them back with rdU64.
void putPointer(uint8_t* where, const void* pointer) {
    wrU64(where, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)));
}

// A PUSH whose operand gets kind and type; the offset of its 40-byte value area goes out.
int16_t emitPush(Statement* stmt, ExprProgram* p, uint8_t kind, int16_t type, uint32_t* value) {
    uint32_t ins = 0;
    if (rcExprEmit(stmt, p, &ins, kExprOpPush) < 0) return -1;
    uint8_t* operand = at(p, ins + kExprInsOperand);
    operand[kExprOpdKind] = kind;
    wrI16(operand + kExprOpdType, type);
    *value = ins + kExprInsOperand + kExprOpdValue;
    return 0;
}

// Only the address goes into the program, so the object behind it must stay in place for as long
// as the slot can be evaluated.
int16_t pushPointer(Statement* stmt, ExprProgram* p, uint8_t kind, int16_t type,
                    const void* pointer) {
    uint32_t value = 0;
    if (emitPush(stmt, p, kind, type, &value) < 0) return -1;
    putPointer(at(p, value), pointer);
    return 0;
}

// A character constant: a copy of the text in the statement's string pool.
int16_t pushText(Statement* stmt, ExprProgram* p, const char* text) {
    if (!stmt->stringPool && rcStmtPoolCreate(&stmt->stringPool) != 0) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    char* copy = rcPoolStrDup(stmt->stringPool, text);
    if (!copy) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    // The operand points at the pool's copy, because callers pass text from local buffers that are
    // gone once the compile returns.
    return pushPointer(stmt, p, kExprOperandText, SQL_CHAR, copy);
}

// A constant converted now from its text into type (destination room `room` bytes): the
// converter's message is posted unless it is 5100; truncations still compile.
int16_t pushConverted(Statement* stmt, ExprProgram* p, const char* text, int16_t type, int32_t room,
                      int16_t precision, int16_t scale) {
    // The whole value area is copied into the instruction below, so it starts zeroed: bytes the
    // converter does not write are then zero instead of stack contents.
    alignas(8) uint8_t value[kExprValueSize] = {};
    int32_t outLength = 0;
    // Conversion comes before the PUSH is emitted, so a literal that cannot be converted adds no
    // instruction. The room is capped at kExprValueSize, the size of the local buffer and of the
    // value area.
    uint16_t msg =
        rcCnvConvert(text, SQL_CHAR, SQL_NTS, kCnvModeExpression, value, type,
                     std::min<int32_t>(room, kExprValueSize), precision, scale, &outLength);
    if (msg != kMsgOk) {
        rcStmtAddError(stmt, msg, 0, nullptr);
        if (msg != kMsgDataTruncated && msg != kMsgStringRightTruncation) return -1;
    }
    uint32_t valueAt = 0;
    if (emitPush(stmt, p, kExprOperandConstant, type, &valueAt) < 0) return -1;
    std::memcpy(at(p, valueAt), value, kExprValueSize);
    return 0;
}

// An integer literal: its value as INTEGER; one that does not fit 32 bits is kept exact as a
// DOUBLE rather than wrapped.
int16_t pushInteger(Statement* stmt, ExprProgram* p, const char* text) {
    std::string digits(text ? text : "", 0, kIntegerDigits);
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(digits.c_str(), &end, 10);
    uint32_t value = 0;
    // strtoll reports a value beyond 64 bits through errno, and the range test catches the rest:
    // "2147483647" is pushed as INTEGER, "2147483648" as DOUBLE. Null or empty text gives INTEGER
    // 0.
    if (errno == 0 && v >= INT32_MIN && v <= INT32_MAX) {
        if (emitPush(stmt, p, kExprOperandConstant, SQL_INTEGER, &value) < 0) return -1;
        wrI32(at(p, value), static_cast<int32_t>(v));
        return 0;
    }
    double d = std::strtod(digits.c_str(), nullptr);
    if (emitPush(stmt, p, kExprOperandConstant, SQL_DOUBLE, &value) < 0) return -1;
    wrF64(at(p, value), d);
    return 0;
}

// The text of a quoted literal without its quotes: the leading quote skipped, a trailing
// quote cut. The node's own text is left as it is.
std::string unquoted(const char* text) {
    // At most one quote goes from each end: 'abc' gives abc, and a text that is a single quote
    // gives an empty string because the second test sees what the first left.
    std::string s = text ? text : "";
    if (!s.empty() && s[0] == '\'') s.erase(0, 1);
    if (!s.empty() && s.back() == '\'') s.pop_back();
    return s;
}

// The hints for which a character literal is converted at compile time. kEngineNumeric is among
// them although it is no date type; kEngineCurrency is not, so under that hint the literal stays
// text.
bool isDateHint(int16_t hint) {
    return hint == SQL_DATE || hint == SQL_TIME || hint == SQL_TIMESTAMP || hint == kEngineNumeric;
}

// Precision and scale come from the statement's decimal settings for decimal types and are 0 for
// the others.
int16_t literalPrecision(const Statement* stmt, int16_t type) {
    return rcTypeIsDecimal(type) ? static_cast<int16_t>(stmt->decimalPrecision) : 0;
}
int16_t literalScale(const Statement* stmt, int16_t type) {
    return rcTypeIsDecimal(type) ? static_cast<int16_t>(stmt->decimalScale) : 0;
}

bool isArithmetic(uint16_t kind) {
    return kind == kTokPlus || kind == kTokMinus || kind == kTokStar || kind == kTokSlash;
}

uint8_t opcodeOf(uint16_t kind) {
    switch (kind) {
        case kTokPlus: return kExprOpAdd;
        case kTokMinus: return kExprOpSubtract;
        case kTokStar: return kExprOpMultiply;
        default: return kExprOpDivide;
    }
}

// attr1 means different things by node kind: a type record here, but a function signature, a plan
// node or a plain type code elsewhere. Call this only for nodes whose attr1 is a type record.
const TableRefColumn* recordOf(const ParseNode* node) {
    return node ? reinterpret_cast<const TableRefColumn*>(node->attr1) : nullptr;
}

// Takes the slot as an offset because compiling the expression may have moved the buffer since the
// header was reserved. An expression without a type record gets type 0.
void writeHeader(ExprProgram* p, uint32_t slot, const ParseNode* expr, int16_t typeHint) {
    uint8_t* h = at(p, slot);
    const TableRefColumn* r = recordOf(expr);
    int16_t type = 0;
    uint32_t length = 0;
    if (r) {
        type = r->sqlType;
        length = r->length;
    }
    // A numeric hint overrides the expression's own type. The collation fields are then left at
    // the zeros compileExpression put there, while the length still comes from the type record.
    if (typeHint == kEngineNumeric) {
        wrI16(h + kExprHdrResultType, kEngineNumeric);
    } else {
        wrI16(h + kExprHdrResultType, type);
        wrU32(h + kExprHdrCollation, r ? r->collation : 0);
        wrU16(h + kExprHdrHasCollation, r ? r->valid : 0);
    }
    int16_t resultType = rdI16(h + kExprHdrResultType);
    // A character result is never described as zero bytes long, so an unknown or empty length
    // becomes 1.
    if (length == 0 && isCharType(resultType)) length = 1;
    wrU32(h + kExprHdrResultLength, length);
    wrU32(h + kExprHdrDirect, p->direct);
}

int16_t compileNode(Statement* stmt, ExprProgram* p, ParseNode* node, int16_t hint);
int16_t compileExpression(Statement* stmt, ExprProgram* p, ParseNode* expr, uint16_t* slot,
                          int16_t typeHint);

int16_t compileColumn(Statement* stmt, ExprProgram* p, ParseNode* node) {
    const TableRefColumn* column = recordOf(node);
    if (!column) {
        // The semantic pass resolves every column before anything is compiled.
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    // A column that is the whole expression becomes DIRECT, which lets rcExprValuePtr hand out its
    // record. Parentheses and a unary plus leave topLevel set, so (c) is still direct, while an
    // operator, function or IF clears it first and the column is pushed as an operand.
    if (p->topLevel) {
        uint32_t ins = 0;
        if (rcExprEmit(stmt, p, &ins, kExprOpDirect) < 0) return -1;
        putPointer(at(p, ins + kExprInsOperand), column);
        p->direct = 1;
        return 0;
    }
    return pushPointer(stmt, p, kExprOperandColumn, SQL_CHAR, column);
}

// The marker's record is found by its number: the typing pass leaves its type record in the
// node's attr1 and the marker number in attr2.
int16_t compileParam(Statement* stmt, ExprProgram* p, ParseNode* node) {
    DynParam* param = nullptr;
    // The record may be made here, and an existing one loses its kParamStreamed flag. Its address
    // stays valid until the statement is dropped, which is why it can be written into the code;
    // the operand type is 0 because the type is kept in the record.
    if (rcParamGetOrCreate(stmt, static_cast<uint16_t>(node->attr2), &param) < 0 || !param)
        return -1;
    return pushPointer(stmt, p, kExprOperandParam, 0, param);
}

int16_t compileSetFunction(Statement* stmt, ExprProgram* p, ParseNode* node) {
    auto* fn = reinterpret_cast<PlanSetFunction*>(node->attr1);
    if (!fn || fn->kind != kPlanSetFunction) {
        // Only query analysis makes the plan node a set-function reference stands for.
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    int16_t type = rcSetFnResultType(fn);
    // The type is stored in the plan node as well as in the operand, so compiling a reference also
    // changes the plan.
    fn->resultType = type;
    return pushPointer(stmt, p, kExprOperandSetFunction, type, fn);
}

int16_t compileTempColumn(Statement* stmt, ExprProgram* p, ParseNode* node) {
    if (!node->attr1 || !node->text) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    // The node's text is not characters here: its first two bytes are the column number in binary,
    // copied beside the pointer from attr1.
    uint32_t value = 0;
    if (emitPush(stmt, p, kExprOperandTempColumn, SQL_CHAR, &value) < 0) return -1;
    wrU16(at(p, value + kExprTempColumn), rdU16(node->text));
    putPointer(at(p, value + kExprTempNode), reinterpret_cast<const void*>(node->attr1));
    return 0;
}

// The user id is read once and becomes a text constant of the program, empty when the statement
// has no connection. Scalar function code 43 instead emits its own opcode.
int16_t compileUser(Statement* stmt, ExprProgram* p) {
    char user[kUserIdSize] = {};
    uint32_t length = 0;
    if (stmt->connection) rcConGetUserId(stmt->connection, user, sizeof user, &length);
    return pushText(stmt, p, user);
}

int16_t compileDecimal(Statement* stmt, ExprProgram* p, ParseNode* node, int16_t hint) {
    // When the engine's numeric type is supported it replaces whatever hint came in. Otherwise
    // only a numeric or currency hint selects those types, and every other decimal literal becomes
    // a DOUBLE.
    if (rcTypeIsSupported2(stmt, kEngineNumeric)) hint = kEngineNumeric;
    if (hint == kEngineNumeric)
        return pushConverted(stmt, p, node->text, kEngineNumeric, kNumericSize,
                             static_cast<int16_t>(stmt->decimalPrecision),
                             static_cast<int16_t>(stmt->decimalScale));
    if (hint == kEngineCurrency)
        return pushConverted(stmt, p, node->text, kEngineCurrency, kCurrencySize,
                             static_cast<int16_t>(stmt->decimalPrecision),
                             static_cast<int16_t>(stmt->decimalScale));
    return pushConverted(stmt, p, node->text, SQL_DOUBLE, 8, 0, 0);
}

int16_t compileCharLiteral(Statement* stmt, ExprProgram* p, ParseNode* node, int16_t hint) {
    std::string text = unquoted(node->text);
    // The hint is usually the target of the enclosing binary expression. With SQL_DATE, the quoted
    // text is converted to a date value now; without such a hint it stays text in the pool.
    if (isDateHint(hint))
        return pushConverted(stmt, p, text.c_str(), hint, kExprValueSize,
                             literalPrecision(stmt, hint), literalScale(stmt, hint));
    return pushText(stmt, p, text.c_str());
}

int16_t compileVendorLiteral(Statement* stmt, ExprProgram* p, ParseNode* node) {
    std::string text = unquoted(node->text);
    int16_t type = 0;
    // attr1 holds a type code here, not a pointer. A code that rcTypeMap cannot map fails the
    // compile.
    if (rcTypeMap(stmt, static_cast<int16_t>(node->attr1), &type) != 0) {
        rcStmtAddError(stmt, kMsgDriverNotCapable, 0, nullptr);
        return -1;
    }
    return pushConverted(stmt, p, text.c_str(), type, kExprValueSize, literalPrecision(stmt, type),
                         literalScale(stmt, type));
}

// The integer constant a call is given for its missing last argument.
int16_t compileDefaultArgument(Statement* stmt, ExprProgram* p, const char* text) {
    // A node on the stack is enough because pushInteger copies the value into the code and keeps
    // no reference to the text.
    ParseNode literal;
    literal.kind = kTokUsintLit;
    literal.text = text;
    return compileNode(stmt, p, &literal, 0);
}

// Ties a function code to its opcode and to the operands pushed before it. Two codes may share an
// opcode as long as arguments plus default come to the same operand count.
struct CallShape {
    uint8_t code;
    uint8_t opcode;
    uint8_t arguments;        // arguments compiled from the tree
    const char* defaultLast;  // a constant supplied as the next argument, or null
};

// The codes are unique, so at most one row matches. LOCATE and SUBSTRING each have a short form
// whose constant completes the three operands: code 22 pushes two arguments and 0, code 41 two
// arguments and 65000.
constexpr CallShape kCalls[] = {
    {1, kExprOpConcat, 2, nullptr},     {2, kExprOpConvert, 2, nullptr},
    {3, kExprOpCurdate, 0, nullptr},    {4, kExprOpCurtime, 0, nullptr},
    {5, kExprOpDatabase, 0, nullptr},   {11, kExprOpDayOfMonth, 1, nullptr},
    {12, kExprOpDayOfWeek, 1, nullptr}, {13, kExprOpLcase, 1, nullptr},
    {14, kExprOpLeft, 2, nullptr},      {15, kExprOpLength, 1, nullptr},
    {21, kExprOpLtrim, 1, nullptr},     {22, kExprOpLocate, 2, "0"},
    {23, kExprOpLocate, 3, nullptr},    {24, kExprOpMod, 2, nullptr},
    {25, kExprOpMonth, 1, nullptr},     {31, kExprOpNull, 0, nullptr},
    {34, kExprOpRight, 2, nullptr},     {35, kExprOpRtrim, 1, nullptr},
    {36, kExprOpSubstring, 3, nullptr}, {41, kExprOpSubstring, 2, "65000"},
    {42, kExprOpUcase, 1, nullptr},     {43, kExprOpUser, 0, nullptr},
    {44, kExprOpYear, 1, nullptr},
};

int16_t compileScalarFn(Statement* stmt, ExprProgram* p, ParseNode* node) {
    const auto* signature = reinterpret_cast<const ScalarFnSignature*>(node->attr1);
    const CallShape* shape = nullptr;
    for (const CallShape& c : kCalls)
        if (signature && c.code == signature->code) shape = &c;
    if (!shape) return -1;  // an unknown function code: nothing to post
    // Cleared before the arguments so that a column among them is pushed as an operand instead of
    // being emitted as DIRECT.
    p->topLevel = 0;
    // IDENTIFIER, "(", the argument list, ")": the arguments are its children, comma-separated.
    ParseNode* list = node->child && node->child->next ? node->child->next->next : nullptr;
    ParseNode* argument = list ? list->child : nullptr;
    // Arguments are compiled left to right with hint 0, so character literals in them stay text.
    // For SUBSTRING(c, 3) under code 41 the code is c, 3, 65000, then the SUBSTRING instruction.
    // Too few arguments post a general error.
    for (uint8_t i = 0; i < shape->arguments; ++i) {
        if (!argument) {
            rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
            return -1;
        }
        if (compileNode(stmt, p, argument, 0) < 0) return -1;
        argument = argument->next ? argument->next->next : nullptr;
    }
    if (shape->defaultLast && compileDefaultArgument(stmt, p, shape->defaultLast) < 0) return -1;
    uint32_t ins = 0;
    return rcExprEmit(stmt, p, &ins, shape->opcode);
}

// IF(condition, value1, value2): a PUSH of kind 8, a JUMP over the two values' own programs,
// the condition compiled into a filter and each value into a slot of its own.
int16_t compileIf(Statement* stmt, ExprProgram* p, ParseNode* node) {
    const TableRefColumn* r = recordOf(node);
    ParseNode* keyword = node->child;
    ParseNode* condition = keyword && keyword->next ? keyword->next->next : nullptr;
    ParseNode* value1 = condition && condition->next ? condition->next->next : nullptr;
    ParseNode* value2 = value1 && value1->next ? value1->next->next : nullptr;
    if (!condition || !value1 || !value2) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    p->topLevel = 0;
    uint32_t push = 0;
    if (emitPush(stmt, p, kExprOperandIf, r ? r->sqlType : 0, &push) < 0) return -1;
    uint32_t jump = 0;
    // The jump is emitted before the condition and the values because their code lands in the same
    // buffer. Evaluation of the enclosing expression must pass over them; the values are reached
    // only through the slots stored in the PUSH.
    if (rcExprEmit(stmt, p, &jump, kExprOpJump) < 0) return -1;
    uint16_t filter = 0;
    if (rcFltBuild(stmt, condition, &filter) < 0) return -1;
    // The PUSH is patched through its offset each time, since code emitted in between may have
    // moved the buffer.
    wrU16(at(p, push + kExprIfFilter), filter);
    uint16_t slot1 = 0;
    uint16_t slot2 = 0;
    if (compileExpression(stmt, p, value1, &slot1, 0) < 0) return -1;
    if (compileExpression(stmt, p, value2, &slot2, 0) < 0) return -1;
    wrU16(at(p, push + kExprIfSlot1), slot1);
    wrU16(at(p, push + kExprIfSlot2), slot2);
    // The result length is the longer of the two values' lengths, read from the headers just
    // written, and is capped to fit the 16-bit field: 10 and 30 give 30, 70000 gives 65500.
    uint32_t longer = std::max(rcExprResultLength(stmt, slot1), rcExprResultLength(stmt, slot2));
    wrU16(at(p, push + kExprIfLength),
          static_cast<uint16_t>(std::min<uint32_t>(longer, kMaxIfLength)));
    // The jump target can be set only now, when both values are complete. It is an absolute offset
    // in the code, the place where the enclosing expression goes on.
    wrU32(at(p, jump + kExprInsOperand), p->codeUsed);
    return 0;
}

// Dispatches on the node kind and recurses. A null node emits nothing and succeeds, and a kind
// without a case of its own is treated as a wrapper whose first child is compiled with the same
// hint.
int16_t compileNode(Statement* stmt, ExprProgram* p, ParseNode* node, int16_t hint) {
    if (!node) return 0;
    switch (node->kind) {
        case kSymColName: return compileColumn(stmt, p, node);
        case kSymDynamicParm: return compileParam(stmt, p, node);
        case kSymSetFunctionRef: return compileSetFunction(stmt, p, node);
        case kKindTtCol: return compileTempColumn(stmt, p, node);
        case kTokUser: return compileUser(stmt, p);
        case kTokUsintLit: return pushInteger(stmt, p, node->text);
        case kKindTypeNum: {
            // The number's text is in the grandchild or, failing that, the child; with neither,
            // the operand is 0.
            const ParseNode* id = node->child ? node->child->child : nullptr;
            if (!id) id = node->child;
            return pushInteger(stmt, p, id ? id->text : "0");
        }
        case kTokApproxNumLit:
            return pushConverted(stmt, p, node->text, SQL_DOUBLE, 8,
                                 static_cast<int16_t>(stmt->decimalPrecision),
                                 static_cast<int16_t>(stmt->decimalScale));
        case kTokDecnumLit: return compileDecimal(stmt, p, node, hint);
        case kTokCharStrLit: return compileCharLiteral(stmt, p, node, hint);
        case kKindVendorStrLit: return compileVendorLiteral(stmt, p, node);
        case kSymScalarFn: return compileScalarFn(stmt, p, node);
        case kSymIFCondExpr: return compileIf(stmt, p, node);
        case kSymExpression: {
            // Operator and right operand are siblings of the left operand. For a - b the node is
            // a, its next is the minus and the one after is b, giving a, b, SUBTRACT; the order of
            // the operands matters for subtraction and division. In an argument list the next
            // sibling is a comma, so the node is compiled alone.
            ParseNode* op = node->next;
            if (op && isArithmetic(op->kind) && op->next) {
                // The left operand of a binary expression; its parent holds the target type
                // that mixed character operands are converted to.
                ParseNode* parent = PrsParentOf(node);
                auto target = static_cast<int16_t>(parent ? parent->attr2 : 0);
                p->topLevel = 0;
                if (compileNode(stmt, p, node->child, target) < 0) return -1;
                if (compileNode(stmt, p, op->next, target) < 0) return -1;
                uint32_t ins = 0;
                return rcExprEmit(stmt, p, &ins, opcodeOf(op->kind));
            }
            return compileNode(stmt, p, node->child, hint);
        }
        case kTokLParen:
        case kTokPlus:
        case kTokStar:
        case kTokSlash: return compileNode(stmt, p, node->next, hint);
        case kTokMinus: {
            // A minus reached here is a prefix, because a binary one is consumed from its left
            // operand. The operand is compiled first and NEGATE follows it.
            p->topLevel = 0;
            if (compileNode(stmt, p, node->next, hint) < 0) return -1;
            uint32_t ins = 0;
            return rcExprEmit(stmt, p, &ins, kExprOpNegate);
        }
        default: return compileNode(stmt, p, node->child, hint);
    }
}

int16_t createProgram(Statement* stmt) {
    if (stmt->exprProgram) return 0;
    auto* p = new (std::nothrow) ExprProgram;
    if (!p) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    try {
        p->code.assign(kExprCodeStep, 0);
        p->stack.resize(kExprCodeStep / sizeof(ExprStackEntry) + 1);
    } catch (const std::bad_alloc&) {
        delete p;
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    // The program is attached only after both buffers exist, so a failed allocation leaves the
    // statement without one and a later call can try again.
    stmt->exprProgram = p;
    return 0;
}

// One compilation, its compile state saved around it: IF compiles its two values as
// compilations of their own in the middle of the enclosing one.
int16_t compileExpression(Statement* stmt, ExprProgram* p, ParseNode* expr, uint16_t* slot,
                          int16_t typeHint) {
    const uint32_t savedDirect = p->direct;
    const uint32_t savedTop = p->topLevel;
    p->direct = 0;
    p->topLevel = 1;
    int16_t rc = ensureRoom(stmt, p, kExprHeaderSize + kEmitMargin);
    // The slot is the header's offset, so the header is reserved ahead of the code and zeroed
    // until writeHeader fills it. Its contents are known only at the end, since direct is set
    // while compiling.
    uint32_t header = p->codeUsed;
    if (rc == 0) {
        std::memset(at(p, header), 0, kExprHeaderSize);
        p->codeUsed = static_cast<uint16_t>(p->codeUsed + kExprHeaderSize);
        rc = compileNode(stmt, p, expr, typeHint);
    }
    uint32_t end = 0;
    if (rc == 0) rc = rcExprEmit(stmt, p, &end, kExprOpEnd);
    if (rc == 0) {
        writeHeader(p, header, expr, typeHint);
        *slot = static_cast<uint16_t>(header);
    }
    // Restored on failure too. In IF(x, c, 1) the value c is a lone column and sets direct to 1;
    // without the restore the enclosing expression would also be marked direct.
    p->direct = savedDirect;
    p->topLevel = savedTop;
    return rc < 0 ? -1 : 0;
}

// Checks only that a whole header lies within the used code, not that one starts there, so the
// slot must be a value that a successful compile returned.
const uint8_t* headerOf(const Statement* stmt, uint16_t slot) {
    const ExprProgram* p = stmt ? stmt->exprProgram : nullptr;
    if (!p || slot < kExprFirstSlot || slot + kExprHeaderSize > p->codeUsed) return nullptr;
    return p->code.data() + slot;
}

}  // namespace

// Safe to repeat: an existing program is kept with its slots. The compile entry points also create
// the program on demand.
int16_t rcExprInit(Statement* stmt) { return createProgram(stmt); }

// Releases the program and its three work buffers. Text constants belong to the statement's string
// pool and are not freed here. Every slot is invalid afterwards; a second call does nothing, and a
// later compile starts a new program.
void rcExprFree(Statement* stmt) {
    ExprProgram* p = stmt->exprProgram;
    if (!p) return;
    rcFree(p->scratch);
    rcFree(p->fnScratch);
    rcFree(p->resultText);
    delete p;
    stmt->exprProgram = nullptr;
}

// *slot is written only on success, so a caller must check the result before using it.
int16_t rcExprCompile(Statement* stmt, ParseNode* expression, uint16_t* slot, int16_t typeHint) {
    if (createProgram(stmt) < 0) return -1;
    return compileExpression(stmt, stmt->exprProgram, expression, slot, typeHint);
}

// Compiles a column that has no parse node by building a temporary one around its record. The
// result is a DIRECT slot, so rcExprValuePtr returns the same record; the code keeps the record's
// address, not the node's.
int16_t rcExprCompileAt(Statement* stmt, const TableRefColumn* column, uint16_t* slot) {
    if (!column) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    if (createProgram(stmt) < 0) return -1;
    ExprProgram* p = stmt->exprProgram;
    ParseNode node;
    node.kind = kSymColName;
    node.attr1 = reinterpret_cast<uintptr_t>(column);
    return compileExpression(stmt, p, &node, slot, 0);
}

int16_t rcExprResultType(const Statement* stmt, uint16_t slot) {
    const uint8_t* h = headerOf(stmt, slot);
    return h ? rdI16(h + kExprHdrResultType) : 0;
}

uint32_t rcExprResultLength(const Statement* stmt, uint16_t slot) {
    const uint8_t* h = headerOf(stmt, slot);
    return h ? rdU32(h + kExprHdrResultLength) : 0;
}

// An invalid slot gives 65535 here and -1 from rcExprResultHasCollation, whereas the type and
// length accessors give 0.
uint32_t rcExprResultCollation(const Statement* stmt, uint16_t slot) {
    const uint8_t* h = headerOf(stmt, slot);
    return h ? rdU32(h + kExprHdrCollation) : 65535;
}

int16_t rcExprResultHasCollation(const Statement* stmt, uint16_t slot) {
    const uint8_t* h = headerOf(stmt, slot);
    return h ? static_cast<int16_t>(rdU16(h + kExprHdrHasCollation)) : -1;
}

// Gives the column's record, not its data, and only when the whole expression is that column. Both
// the header flag and the first opcode must agree; otherwise the result is null.
const TableRefColumn* rcExprValuePtr(const Statement* stmt, uint16_t slot) {
    const uint8_t* h = headerOf(stmt, slot);
    if (!h || rdU32(h + kExprHdrDirect) != 1) return nullptr;
    const uint8_t* ins = h + kExprHeaderSize;
    if (ins[1] != kExprOpDirect) return nullptr;
    return reinterpret_cast<const TableRefColumn*>(
        static_cast<uintptr_t>(rdU64(ins + kExprInsOperand)));
}

// True only when the code is exactly one parameter PUSH followed by END: ? and (?) qualify, since
// parentheses emit nothing, while ? + 1 does not. The end test keeps the reads within the used
// code.
int rcExprIsParam(const Statement* stmt, uint16_t slot) {
    const uint8_t* h = headerOf(stmt, slot);
    const uint32_t end = slot + kExprHeaderSize + kExprPushLength + kExprPlainLength;
    if (!h || end > stmt->exprProgram->codeUsed) return 0;
    const uint8_t* ins = h + kExprHeaderSize;
    return ins[0] == kExprPushLength && ins[1] == kExprOpPush &&
           ins[kExprInsOperand + kExprOpdKind] == kExprOperandParam &&
           ins[kExprPushLength + 1] == kExprOpEnd;
}

// The flag belongs to the whole program, not to one slot, and is 0 while no program exists.
uint32_t rcExprProgramFlag(const Statement* stmt) {
    return stmt && stmt->exprProgram ? stmt->exprProgram->trapped : 0;
}

// One side having the type is enough, and the order of the tests decides a mixed pair: numeric
// with DATE gives numeric, DATE with TIMESTAMP gives DATE. 0 means that neither side calls for a
// conversion.
int16_t rcExprCommonDateType(int16_t a, int16_t b) {
    if (a == kEngineNumeric || b == kEngineNumeric) return kEngineNumeric;
    if (a == kEngineCurrency || b == kEngineCurrency) return kEngineCurrency;
    if (a == SQL_DATE || b == SQL_DATE) return SQL_DATE;
    if (a == SQL_TIME || b == SQL_TIME) return SQL_TIME;
    if (a == SQL_TIMESTAMP || b == SQL_TIMESTAMP) return SQL_TIMESTAMP;
    return 0;
}

int16_t rcSetFnResultType(const PlanNode* setFunction) {
    const auto* fn = static_cast<const PlanSetFunction*>(setFunction);
    // Function code 4 yields INTEGER whatever its argument, and so does a null node. Other
    // functions take the type of their argument, or 0 when it has no type record.
    if (!fn || fn->functionCode == 4) return SQL_INTEGER;
    const TableRefColumn* r = recordOf(fn->argument);
    return r ? r->sqlType : 0;
}
