// The expression interpreter: a value-stack machine over one slot of the statement's
// expression program. Values are read where they live (columns through the storage
// interface, parameters, set functions, temporary tables) only when an operator or the final
// delivery needs them, and every change of type goes through rcCnvConvert. Integer arithmetic
// is done in DOUBLE, exact arithmetic in the exact numeric type, dates through day numbers.
// Every run keeps the caller's floating-point environment (the ODBC call's scope keeps it, or
// the run's own when it is made outside a call): it runs without traps and turns the flags a
// division by zero or an invalid operation raised into diagnostics.
#include "values/expr_run.h"

#include <sqlext.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/byte_order.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/filters.h"
#include "compiler/plan_tree.h"
#include "compiler/statement.h"
#include "executor/temp_tables.h"
#include "odbc/diagnostics.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"
#include "odbc/type_helpers.h"
#include "sql/table_refs.h"
#include "values/converter.h"
#include "values/date_text.h"
#include "values/decimal.h"
#include "values/dynamic_params.h"
#include "values/statement_values.h"
#include "values/type_lookup.h"
#include "values/type_rules.h"
#include "values/type_table.h"

namespace {

constexpr uint32_t kMsgIncompatible = 11404;  // "S1000Incompatible types in expression."
constexpr uint32_t kMsgExprError = 11406;     // "S1000Expression evaluation error."
constexpr uint32_t kMsgTooLong = 11419;       // "S1000Expression evaluates to a length greater..."
constexpr uint32_t kMsgDivisionByZero = 11444;  // "22012Division by zero."
constexpr uint32_t kMsgFloatError = 11446;      // "S1000General floating point error."
// Counts both operands' lengths and a terminator. A joined text within this bound still fits the
// 16-bit capacities of the scratch and result buffers when it is read back.
constexpr uint32_t kMaxJoined = 65500;
constexpr uint32_t kCharOperandMax = 255;  // a character operand is cut to this many
// Room for 255 characters and the NUL. It is the least scratch for a character target and the most
// that rcExprEvaluate allocates for a text.
constexpr uint32_t kCharScratch = 256;
constexpr uint32_t kScratchMax = 65534;  // rcStmtGrowBuffer adds one, to at most 65535
// Function codes as PlanSetFunction carries them. rcSetFnReset handles 1 (minimum) and 2 (maximum)
// by number and starts the remaining codes at zero.
constexpr uint16_t kFnCount = 4;
constexpr uint16_t kFnAverage = 5;
constexpr uint32_t kSetFnArea = 256;

bool isChar(int16_t t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }
bool isBinary(int16_t t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }
bool isDateOrStamp(int16_t t) { return t == SQL_DATE || t == SQL_TIMESTAMP; }

// The type a conversion is asked for: SQL TINYINT values are the engine's unsigned bytes.
int16_t engineOf(int16_t type) { return type == SQL_TINYINT ? kEngineTinyint : type; }

// Decimal targets take the statement's own precision and scale. Every other type passes 0 to the
// converter.
int16_t precisionFor(const Statement* stmt, int16_t type) {
    return rcTypeIsDecimal(type) ? static_cast<int16_t>(stmt->decimalPrecision) : 0;
}
int16_t scaleFor(const Statement* stmt, int16_t type) {
    return rcTypeIsDecimal(type) ? static_cast<int16_t>(stmt->decimalScale) : 0;
}

void post(Statement* stmt, uint32_t id) { rcStmtAddError(stmt, id, 0, nullptr); }

// The bytes a value of a fixed-size type occupies in a value area.
uint32_t valueBytes(int16_t type) {
    // The default answer, the whole value area, also marks a type without a fixed size here, texts
    // and binaries included. rcExprStoreResult compares against it to recognise such types, so a
    // new fixed-size type needs a case of its own.
    switch (type) {
        case SQL_DOUBLE:
        case SQL_FLOAT:
        case kEngineCurrency: return 8;
        case SQL_DATE:
        case SQL_TIME: return kDateSize;
        case SQL_TIMESTAMP: return kTimestampSize;
        case kEngineNumeric: return kNumericSize;
        case SQL_INTEGER:
        case SQL_REAL: return 4;
        case SQL_SMALLINT: return 2;
        case SQL_BIT:
        case SQL_TINYINT:
        case kEngineTinyint: return 1;
        default: return kExprValueSize;
    }
}

// Addresses are stored as 64 bits and read through rdU64 because an operand need not lie on an
// 8-byte boundary. In the first slot, 4 + 20 (header) + 4 (operand) + 8 (value) puts a PUSH value
// at code offset 36.
template <class T>
T* pointerAt(const uint8_t* where) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(rdU64(where)));
}

// A converter answer as the interpreter's: 0, 1 for a truncation (posted), -1 (posted).
int16_t conversionResult(Statement* stmt, uint16_t msg) {
    if (msg == kMsgOk) return 0;
    post(stmt, msg);
    return msg == kMsgDataTruncated || msg == kMsgStringRightTruncation ? 1 : -1;
}

}  // namespace

// Tells an entry's type and an upper bound of its size without reading the value, so callers can
// choose an operation and size a buffer first. The bound may be generous: an INTEGER constant
// reports the full 40 bytes of its value area. A consumed entry reports length 0.
void rcExprEntryShape(Statement* stmt, const ExprStackEntry& e, int16_t* type, uint32_t* length) {
    *type = e.type;
    *length = 0;
    switch (e.kind) {
        case kExprEntryColumn:
            *type = e.column->sqlType;
            *length = e.column->length;
            break;
        // The terminator counts, so 'abc' reports 4. Column lengths are passed on as the column
        // record states them.
        case kExprEntryText: *length = static_cast<uint32_t>(std::strlen(e.text)) + 1; break;
        case kExprEntryOwned: *length = static_cast<uint32_t>(std::strlen(e.owned)) + 1; break;
        case kExprEntryValue: *length = kExprValueSize; break;
        case kExprEntrySetFunction: {
            const auto* fn = static_cast<const PlanSetFunction*>(e.node);
            *type = fn->resultType;
            *length = fn->resultLength;
            break;
        }
        case kExprEntryParam: *length = rcValueMaxLength(stmt, e.param); break;
        case kExprEntryTempColumn: {
            // The all-ones answer means that no length is known. It becomes 0, and
            // rcExprFetchOperand then sizes its scratch by the wanted type alone.
            uint32_t n = rcTmpColumnLength(e.node, e.columnNumber);
            *length = n == 0xFFFFFFFFu ? 0 : n;
            break;
        }
        // The branch is not chosen yet, so the larger of the two result lengths has to serve for
        // both.
        case kExprEntryIf: *length = e.maxLength; break;
        default: break;
    }
}

namespace {

// The working buffers of one run. A run that starts while another is in progress (the
// condition or the chosen value of an IF) gets buffers of its own and hands the enclosing
// run's back untouched when it ends.
class RunFrame {
public:
    // Whether the run is nested is read from runDepth before the body raises it. An outermost run
    // works directly in the program's buffers and so reuses what earlier runs allocated.
    RunFrame(Statement* stmt, ExprProgram* p) : stmt_(stmt), p_(p), nested_(p->runDepth > 0) {
        if (nested_) {
            // The members start out empty, so each swap saves the enclosing run's buffer and
            // leaves the program an empty one. Swapping moves no elements: entry pointers and
            // scratch addresses that an operator of the enclosing run holds stay valid throughout
            // the nested run.
            saved_.swap(p->stack);
            std::swap(depth_, p->stackDepth);
            std::swap(scratch_, p->scratch);
            std::swap(scratchCapacity_, p->scratchCapacity);
            std::swap(fnScratch_, p->fnScratch);
            std::swap(fnScratchCapacity_, p->fnScratchCapacity);
            std::swap(result_, p->resultText);
            std::swap(resultCapacity_, p->resultCapacity);
        }
        ++p->runDepth;
    }
    // Runs on every way out of a run, so an operator that fails midway may leave owned texts on
    // the stack: they are freed here. The entries must go before the enclosing run's stack is
    // swapped back, or the wrong ones would be released.
    ~RunFrame() {
        for (uint16_t i = 0; i < p_->stackDepth && i < p_->stack.size(); ++i)
            rcExprReleaseEntry(stmt_, &p_->stack[i]);
        p_->stackDepth = 0;
        --p_->runDepth;
        // The outermost run leaves its buffers with the program, so that the next run need not
        // allocate them again.
        if (!nested_) return;
        rcFree(p_->scratch);
        rcFree(p_->fnScratch);
        rcFree(p_->resultText);
        // After this swap saved_ holds the nested run's vector, which is destroyed together with
        // the frame.
        saved_.swap(p_->stack);
        p_->stackDepth = depth_;
        p_->scratch = scratch_;
        p_->scratchCapacity = scratchCapacity_;
        p_->fnScratch = fnScratch_;
        p_->fnScratchCapacity = fnScratchCapacity_;
        p_->resultText = result_;
        p_->resultCapacity = resultCapacity_;
    }
    // A copied frame would free the nested buffers and hand back the enclosing ones a second time.
    RunFrame(const RunFrame&) = delete;
    RunFrame& operator=(const RunFrame&) = delete;

private:
    Statement* stmt_;
    ExprProgram* p_;
    bool nested_;
    std::vector<ExprStackEntry> saved_;
    uint16_t depth_ = 0;
    char* scratch_ = nullptr;
    uint16_t scratchCapacity_ = 0;
    char* fnScratch_ = nullptr;
    uint16_t fnScratchCapacity_ = 0;
    char* result_ = nullptr;
    uint16_t resultCapacity_ = 0;
};

// Caps the request at kScratchMax, so the buffer can end up smaller than asked for. Callers must
// go by scratchCapacity, and must read p->scratch only after this call because growing may move
// it.
int16_t growScratch(Statement* stmt, ExprProgram* p, uint32_t needed) {
    needed = std::min(needed, kScratchMax);
    return rcStmtGrowBuffer(stmt, &p->scratch, &p->scratchCapacity, needed) < 0 ? -1 : 0;
}

// Counts from the top: 0 is the right operand of a binary operator, 1 the left. Null means that
// the stack is too shallow. The pointer is lost once a push makes the vector grow.
ExprStackEntry* top(ExprProgram* p, uint16_t fromTop) {
    return p->stackDepth > fromTop ? &p->stack[p->stackDepth - 1 - fromTop] : nullptr;
}

// The stack must not be empty: the depth is not checked here.
void pop(Statement* stmt, ExprProgram* p) {
    rcExprReleaseEntry(stmt, &p->stack[p->stackDepth - 1]);
    --p->stackDepth;
}

// ---- PUSH ----

int16_t opPush(Statement* stmt, ExprProgram* p, const uint8_t* ins) {
    // The operand starts at byte 4 of the instruction and its value area at byte 12. The entry is
    // built locally and pushed last, so an unknown operand kind leaves the stack as it was. No
    // column, parameter or set-function value is read yet.
    const uint8_t* operand = ins + kExprInsOperand;
    const uint8_t* v = operand + kExprOpdValue;
    const int16_t type = rdI16(operand + kExprOpdType);
    ExprStackEntry entry;
    switch (operand[kExprOpdKind]) {
        case kExprOperandText:
            entry.kind = kExprEntryText;
            entry.type = SQL_CHAR;
            // The entry borrows the constant's address. rcExprReleaseEntry frees owned texts only,
            // so the constant survives being consumed.
            entry.text = pointerAt<const char>(v);
            break;
        case kExprOperandColumn:
            entry.kind = kExprEntryColumn;
            entry.column = pointerAt<const TableRefColumn>(v);
            entry.type = entry.column->sqlType;
            break;
        case kExprOperandConstant:
            entry.kind = kExprEntryValue;
            entry.type = type;
            // The whole area is copied, which spares a look at the type's real size.
            std::memcpy(entry.value, v, kExprValueSize);
            break;
        case kExprOperandSetFunction:
            entry.kind = kExprEntrySetFunction;
            entry.node = pointerAt<PlanNode>(v);
            entry.type = static_cast<PlanSetFunction*>(entry.node)->resultType;
            break;
        case kExprOperandParam: {
            entry.kind = kExprEntryParam;
            entry.param = pointerAt<DynParam>(v);
            int16_t engine = 0;
            // A parameter type that cannot be mapped is no error at this point: the entry goes on
            // with type 0.
            if (rcTypeMap(stmt, entry.param->sqlType, &engine) != 0) engine = 0;
            entry.type = engine;
            break;
        }
        case kExprOperandTempColumn:
            entry.kind = kExprEntryTempColumn;
            entry.columnNumber = rdU16(v + kExprTempColumn);
            entry.node = pointerAt<PlanNode>(v + kExprTempNode);
            entry.type = rcTmpColumnType(entry.node, entry.columnNumber);
            break;
        case kExprOperandIf:
            entry.kind = kExprEntryIf;
            // The type comes from the instruction because neither branch has run. The two slots
            // and the filter are only noted, and rcExprFetchOperand chooses between them when the
            // value is needed.
            entry.type = type;
            entry.filter = rdU16(v + kExprIfFilter);
            entry.slot1 = rdU16(v + kExprIfSlot1);
            entry.slot2 = rdU16(v + kExprIfSlot2);
            entry.maxLength = rdU16(v + kExprIfLength);
            break;
        default: return -1;
    }
    // Pushing can fail for lack of memory. The finished entry is then dropped, which loses
    // nothing, since it owns no text.
    ExprStackEntry* e = rcExprPushEntry(stmt, p);
    if (!e) return -1;
    *e = entry;
    return 0;
}

// ---- Arithmetic ----

// Both operands in their own types into value areas; the right one is then dropped.
int16_t fetchPair(Statement* stmt, ExprProgram* p, int16_t lt, int16_t rt, uint8_t* lv,
                  uint8_t* rv) {
    // The right operand is popped on failure too, so on return the left one is on top, where the
    // callers put the result.
    uint32_t n = 0;
    int16_t rc = rcExprFetchOperand(stmt, lt, top(p, 1), lv, kExprValueSize, &n);
    // Any answer but 0 for the left operand, NULL included, skips the right one, so the right one
    // is then not read at all.
    if (rc == 0) rc = rcExprFetchOperand(stmt, rt, top(p, 0), rv, kExprValueSize, &n);
    pop(stmt, p);
    return rc;
}

// Copies the full 40 bytes whatever the type, so value must point to a complete value area.
// rcExprStoreResult is the variant for a shorter source.
void setValue(Statement* stmt, ExprStackEntry* e, int16_t type, const uint8_t* value) {
    rcExprReleaseEntry(stmt, e);
    e->kind = kExprEntryValue;
    e->type = type;
    std::memcpy(e->value, value, kExprValueSize);
}

// Leaves the joined text in the left operand's entry as an owned VARCHAR and pops the right one.
// For 'ab' + 'cd' the shapes report 3 and 3, so 7 bytes are allocated, of which 5 are used.
int16_t concatenate(Statement* stmt, ExprProgram* p) {
    ExprStackEntry* left = top(p, 1);
    ExprStackEntry* right = top(p, 0);
    int16_t lt = 0;
    int16_t rt = 0;
    uint32_t ll = 0;
    uint32_t rl = 0;
    rcExprEntryShape(stmt, *left, &lt, &ll);
    rcExprEntryShape(stmt, *right, &rt, &rl);
    const uint32_t joined = ll + rl + 1;
    // The check uses the reported lengths and not the actual ones, so two wide columns can be
    // refused although their current values are short.
    if (joined > kMaxJoined) {
        post(stmt, kMsgTooLong);
        pop(stmt, p);
        return -1;
    }
    int16_t rc = 0;
    uint32_t n = 0;
    // A left side that is already an owned text is extended in place, so a chain such as a + b + c
    // keeps adding to one block. As it is not fetched, it also escapes the cut to 255 characters
    // that rcExprFetchOperand applies to owned texts.
    if (left->kind == kExprEntryOwned) {
        void* data = left->owned;
        if (rcValRealloc(stmt, &data, joined, 1) < 0) {
            post(stmt, kMsgMemoryError);
            pop(stmt, p);
            return -1;
        }
        left->owned = static_cast<char*>(data);
    } else {
        auto* data = static_cast<char*>(rcValAlloc(stmt, joined));
        if (!data) {
            post(stmt, kMsgMemoryError);
            pop(stmt, p);
            return -1;
        }
        // The left operand is converted to text here whatever its type, because opAdd chooses
        // concatenation by the right operand alone.
        rc = rcExprFetchOperand(stmt, SQL_VARCHAR, left, data, joined, &n);
        if (rc != 0) {
            rcValFree(stmt, data);
            pop(stmt, p);
            return rc;
        }
        // Only now is the entry no longer needed as the source of the fetch. Releasing resets the
        // kind, so the new kind and text are set afterwards.
        rcExprReleaseEntry(stmt, left);
        left->kind = kExprEntryOwned;
        left->owned = data;
    }
    left->type = SQL_VARCHAR;
    // The right text is written over the left one's NUL, and the room passed on is what the block
    // has left from there.
    size_t used = std::strlen(left->owned);
    rc = rcExprFetchOperand(stmt, SQL_VARCHAR, right, left->owned + used,
                            static_cast<uint32_t>(joined - used), &n);
    pop(stmt, p);
    // After the pop the left entry is on top. A NULL right operand takes this way too: 'ab' + NULL
    // yields NULL, and the text gathered so far is freed.
    if (rc != 0) rcExprReleaseEntry(stmt, top(p, 0));
    return rc;
}

// The types of the two operands on top of the stack, the left one below; false when the
// stack holds fewer than two.
bool operandTypes(Statement* stmt, ExprProgram* p, int16_t* lt, int16_t* rt) {
    // Nothing is posted here: runProgram posts the evaluation error for any operator that fails.
    if (p->stackDepth < 2) return false;
    uint32_t n = 0;
    rcExprEntryShape(stmt, *top(p, 1), lt, &n);
    rcExprEntryShape(stmt, *top(p, 0), rt, &n);
    return true;
}

using ValueOperation = int16_t (*)(Statement*, int16_t, const void*, int16_t, const void*, int16_t*,
                                   void*);

// Reads both operands in their own types and leaves the operation's result in their place.
int16_t applyToPair(Statement* stmt, ExprProgram* p, int16_t lt, int16_t rt,
                    ValueOperation operation) {
    alignas(8) uint8_t lv[kExprValueSize] = {};
    alignas(8) uint8_t rv[kExprValueSize] = {};
    // Any answer but 0 passes straight to runProgram, which ends the run as NULL for kExprNull and
    // as an error for the others, a truncated operand included.
    if (int16_t rc = fetchPair(stmt, p, lt, rt, lv, rv)) return rc;
    alignas(8) uint8_t result[kExprValueSize] = {};
    int16_t type = 0;
    if (operation(stmt, lt, lv, rt, rv, &type, result) < 0) return -1;
    setValue(stmt, top(p, 0), type, result);
    return 0;
}

int16_t opAdd(Statement* stmt, ExprProgram* p) {
    int16_t lt = 0;
    int16_t rt = 0;
    if (!operandTypes(stmt, p, &lt, &rt)) return -1;
    // The right operand decides: 1 + '2' joins texts, while '1' + 2 goes to rcExprAddValues and is
    // added as DOUBLE.
    if (isChar(rt)) return concatenate(stmt, p);
    return applyToPair(stmt, p, lt, rt, rcExprAddValues);
}

int16_t opSubtract(Statement* stmt, ExprProgram* p) {
    int16_t lt = 0;
    int16_t rt = 0;
    if (!operandTypes(stmt, p, &lt, &rt)) return -1;
    return applyToPair(stmt, p, lt, rt, rcExprSubtractValues);
}

bool isExactZero(const uint8_t* value) {
    // rcNumValueDivide does not tell why it failed, so the divisor is compared with a zero built
    // by limit code 1, the same code that starts an exact sum in rcSetFnReset.
    alignas(8) uint8_t zero[kNumericSize] = {};
    rcNumValueSetLimit(zero, 1);
    return rcNumValueCompare(value, zero) == 0;
}

int16_t opMultiplyDivide(Statement* stmt, ExprProgram* p, bool divide) {
    int16_t lt = 0;
    int16_t rt = 0;
    if (!operandTypes(stmt, p, &lt, &rt)) return -1;
    // For these two operators the type is either NUMERIC or DOUBLE, so both operands can be
    // fetched in it directly. INTEGER 7 / 2 therefore gives 3.5. Addition fetches operands in
    // their own types instead, because dates need that.
    const int16_t type = rcExprArithType(lt, rt, divide ? '/' : '*');
    alignas(8) uint8_t lv[kExprValueSize] = {};
    alignas(8) uint8_t rv[kExprValueSize] = {};
    if (int16_t rc = fetchPair(stmt, p, type, type, lv, rv)) return rc;
    alignas(8) uint8_t result[kExprValueSize] = {};
    if (type == kEngineNumeric) {
        int rc = divide ? rcNumValueDivide(lv, rv, result) : rcNumValueMultiply(lv, rv, result);
        // A failure for another reason than a zero divisor posts nothing specific here and ends in
        // runProgram's general evaluation error.
        if (rc < 0) {
            if (divide && isExactZero(rv)) post(stmt, kMsgDivisionByZero);
            return -1;
        }
    } else {
        double a = rdF64(lv);
        double b = rdF64(rv);
        // Tested before dividing, so 0 / 0 is reported as a division by zero as well. Left to the
        // processor it would raise the invalid-operation flag and get the general floating-point
        // message.
        if (divide && b == 0.0) {
            post(stmt, kMsgDivisionByZero);
            return -1;
        }
        wrF64(result, divide ? a / b : a * b);
    }
    setValue(stmt, top(p, 0), type, result);
    return 0;
}

// Negates in the value's own width where the negation fits it; an integer whose negation
// does not fit is widened (SMALLINT to INTEGER, INTEGER to DOUBLE) rather than wrapped.
int16_t opNegate(Statement* stmt, ExprProgram* p) {
    ExprStackEntry* e = top(p, 0);
    if (!e) return -1;
    int16_t own = 0;
    uint32_t n = 0;
    rcExprEntryShape(stmt, *e, &own, &n);
    alignas(8) uint8_t v[kExprValueSize] = {};
    alignas(8) uint8_t out[kExprValueSize] = {};
    int16_t type = own;
    // These four types keep their own representation. The others, such as REAL, the unsigned
    // TINYINT and texts, are read and negated as DOUBLE.
    if (own == kEngineNumeric || own == kEngineCurrency || own == SQL_INTEGER ||
        own == SQL_SMALLINT) {
        if (int16_t rc = rcExprFetchOperand(stmt, own, e, v, kExprValueSize, &n)) return rc;
    } else {
        type = SQL_DOUBLE;
        if (int16_t rc = rcExprFetchOperand(stmt, SQL_DOUBLE, e, v, kExprValueSize, &n)) return rc;
    }
    switch (type) {
        case kEngineNumeric:
            std::memcpy(out, v, kNumericSize);
            rcNumNegate(out);
            break;
        case kEngineCurrency: {
            int64_t x = rdI64(v);
            // This value has no positive counterpart in 64 bits, and negating it would be signed
            // overflow. Unlike the smaller integers, currency is not widened but reported as out
            // of range.
            if (x == INT64_MIN) {
                post(stmt, kMsgNumericOutOfRange);
                return -1;
            }
            wrI64(out, -x);
            break;
        }
        case SQL_INTEGER: {
            int32_t x = rdI32(v);
            // -(-2147483648) becomes the DOUBLE 2147483648.0. The type changes along with the
            // value, so the entry is stored under the new type.
            if (x == INT32_MIN) {
                type = SQL_DOUBLE;
                wrF64(out, -static_cast<double>(x));
            } else {
                wrI32(out, -x);
            }
            break;
        }
        case SQL_SMALLINT: {
            int16_t x = rdI16(v);
            // -(-32768) becomes the INTEGER 32768.
            if (x == INT16_MIN) {
                type = SQL_INTEGER;
                wrI32(out, -static_cast<int32_t>(x));
            } else {
                wrI16(out, static_cast<int16_t>(-x));
            }
            break;
        }
        default: wrF64(out, -rdF64(v)); break;
    }
    return rcExprStoreResult(stmt, type, e, out);
}

// ---- Dates ----

int16_t toDays(Statement* stmt, int16_t type, const void* value, double* days) {
    // shiftDate has already turned away dates and timestamps, so what arrives here has to be read
    // as a number of days. Its fraction is kept for the date routines.
    alignas(8) uint8_t d[kExprValueSize] = {};
    if (rcExprConvertOperand(stmt, value, type, d, SQL_DOUBLE) < 0) return -1;
    *days = rdF64(d);
    return 0;
}

// Any date, timestamp or character value as a timestamp, for a difference in days.
int16_t toStamp(Statement* stmt, int16_t type, const void* value, TimestampValue* out) {
    // A plain date becomes midnight of its day, because the time fields keep their zero initial
    // values.
    if (type == SQL_DATE) {
        DateValue d = rcDateLoad(value);
        *out = TimestampValue{};
        out->year = d.year;
        out->month = d.month;
        out->day = d.day;
        return 0;
    }
    if (type == SQL_TIMESTAMP) {
        *out = rcTimestampLoad(value);
        return 0;
    }
    alignas(8) uint8_t ts[kExprValueSize] = {};
    if (rcExprConvertOperand(stmt, value, type, ts, SQL_TIMESTAMP) < 0) return -1;
    *out = rcTimestampLoad(ts);
    return 0;
}

// Turns any answer but 0 from the date routines, for instance when the shifted date leaves the
// supported range, into a posted diagnostic and -1.
int16_t dateResult(Statement* stmt, int16_t rc) {
    if (rc == 0) return 0;
    post(stmt, kMsgInvalidDateTime);
    return -1;
}

// The date or timestamp operand plus (sign 1) or minus (sign -1) a number of days.
int16_t shiftDate(Statement* stmt, int16_t dateType, const void* date, int16_t otherType,
                  const void* other, int sign, void* result) {
    // A date may be moved by a number but not by another date: DATE + DATE ends here.
    if (isDateOrStamp(otherType)) {
        post(stmt, kMsgIncompatible);
        return -1;
    }
    double days = 0;
    if (toDays(stmt, otherType, other, &days) < 0) return -1;
    if (dateType == SQL_DATE) {
        DateValue out;
        DateValue in = rcDateLoad(date);
        int16_t rc = sign > 0 ? rcDateAddDays(in, days, &out) : rcDateSubDays(in, days, &out);
        if (dateResult(stmt, rc) < 0) return -1;
        rcDateStore(result, out);
        return 0;
    }
    TimestampValue out;
    TimestampValue in = rcTimestampLoad(date);
    int16_t rc = sign > 0 ? rcTimestampAddDays(in, days, &out) : rcTimestampSubDays(in, days, &out);
    if (dateResult(stmt, rc) < 0) return -1;
    rcTimestampStore(result, out);
    return 0;
}

// Counts as a difference when one side is a date or timestamp and the other is one too or is a
// text. A date minus a number is a shift instead, and two texts are subtracted as numbers.
bool isDifferenceInDays(int16_t l, int16_t r) {
    return (isDateOrStamp(l) && (isDateOrStamp(r) || isChar(r))) || (isDateOrStamp(r) && isChar(l));
}

}  // namespace

// ---- Floating point ----

namespace {

// Overflow, underflow and inexact results are left out, so those flags do not end a run. Inexact
// alone is raised by nearly every rounding, 1.0 / 3.0 for example.
constexpr int kFpFaults = FE_DIVBYZERO | FE_INVALID;

// The exception flags raised, and those whose traps are enabled, in the x87 unit or the SSE
// unit. Read straight from the units' registers where the processor allows it: the library's
// functions take several times as long.
struct FpState {
    int raised;
    int traps;
};
FpState fpState() {
#if defined(__x86_64__) || defined(__i386__)
    // MXCSR holds the SSE flags in bits 0 to 5 and their masks in bits 7 to 12, in the order of
    // the x87 status word's flags and of its control word's masks.
    const unsigned mxcsr = __builtin_ia32_stmxcsr();
    uint16_t status = 0;
    uint16_t control = 0;
    __asm__ volatile("fnstsw %0" : "=a"(status));
    __asm__ volatile("fnstcw %0" : "=m"(control));
    // Flags of both units are united. A mask bit of 1 means that the trap is off, hence the
    // inversion. With the usual MXCSR value 0x1F80 the shift gives 0x3F, and its inverse leaves no
    // trap bit set within FE_ALL_EXCEPT.
    return FpState{static_cast<int>(mxcsr | status) & FE_ALL_EXCEPT,
                   static_cast<int>(~(mxcsr >> 7) | ~control) & FE_ALL_EXCEPT};
#else
    return FpState{std::fetestexcept(FE_ALL_EXCEPT), fegetexcept()};
#endif
}

int fpFaultsRaised() {
#if defined(__x86_64__) || defined(__i386__)
    // Leaves out the masks that fpState also reads, since runProgram asks after each instruction
    // other than a PUSH.
    uint16_t status = 0;
    __asm__ volatile("fnstsw %0" : "=a"(status));
    return static_cast<int>(__builtin_ia32_stmxcsr() | status) & kFpFaults;
#else
    return std::fetestexcept(kFpFaults);
#endif
}

}  // namespace

// Saves the caller's floating-point state in one of two ways. With a trap enabled the whole
// environment is put aside. Otherwise only the raised flags are noted, which is cheaper. Which way
// was taken is remembered in held_ for giveBack.
void FpKeeper::keep() {
    const FpState state = fpState();
    kept_ = true;
    if (state.traps != 0) {
        // feholdexcept saves the environment, clears the flags and switches the traps off in one
        // step, so a fault inside the run sets a flag instead of sending a signal.
        feholdexcept(&environment_);
        held_ = true;
        return;
    }
    raised_ = state.raised;
    if (raised_) std::fegetexceptflag(&flags_, FE_ALL_EXCEPT);
    // Only the two flags that fault() looks for have to be down when the run starts. The others
    // may stay up, as giveBack compares the whole set in the end.
    if (raised_ & kFpFaults) std::feclearexcept(raised_ & kFpFaults);
}

// Does nothing unless keep ran, so a call that evaluated no expression leaves the floating-point
// state untouched, and a second call is harmless.
void FpKeeper::giveBack() {
    if (!kept_) return;
    kept_ = false;
    if (held_) {
        fesetenv(&environment_);
    } else if (fpState().raised != raised_) {
        // With no flag raised at the start nothing was saved, so clearing them all restores the
        // state. fesetexceptflag only writes the flags and springs no trap.
        if (raised_)
            std::fesetexceptflag(&flags_, FE_ALL_EXCEPT);
        else
            std::feclearexcept(FE_ALL_EXCEPT);
    }
}

// Registers itself as the connection's current call and remembers the one before it, so calls may
// nest. The floating-point state is not kept yet: the first evaluation does that through
// ExprFpScope.
FpCallScope::FpCallScope(Connection* connection)
    : connection_(connection), outer_(connection ? connection->fpCall : nullptr) {
    if (connection_) connection_->fpCall = this;
}

// Puts the previous scope back, so nested scopes must end in the reverse order of their creation.
FpCallScope::~FpCallScope() {
    if (connection_) connection_->fpCall = outer_;
    keeper_.giveBack();
}

// Joins the ODBC call in progress when there is one, so the environment is kept once per call and
// not once per expression. Without a call the scope keeps and restores it by itself.
ExprFpScope::ExprFpScope(Statement* stmt)
    : call_(stmt && stmt->connection ? stmt->connection->fpCall : nullptr) {
    if (!call_) {
        // Outside any call, keeping clears the faults (a nested evaluation keeps the faults of
        // the outer one and gives them back with the flags).
        own_.keep();
        return;
    }
    // The counter is read before it is raised: the outermost evaluation sees 0, and one started
    // inside another, such as an IF condition, sees at least 1.
    const bool nested = call_->evaluations_++ > 0;
    if (!call_->keeper_.kept()) {
        call_->keeper_.keep();
        return;
    }
    // Flags that are already up come from earlier work and must not be blamed on this run. For a
    // nested run they belong to the evaluation around it, so they are remembered and raised again
    // at the end.
    const int raised = fpFaultsRaised();
    if (raised) std::feclearexcept(raised);
    if (nested) resumed_ = raised;
}

// Raising the remembered flags again lets the enclosing run find its own fault at its next check.
ExprFpScope::~ExprFpScope() {
    // No trap is enabled inside a kept environment, so raising a flag only sets it.
    if (resumed_) std::feraiseexcept(resumed_);
    if (call_)
        --call_->evaluations_;
    else
        own_.giveBack();
}

// Reading also clears, so a fault is reported once and the next instruction starts with clear
// flags. When both faults are up, division by zero is the one reported.
uint16_t ExprFpScope::fault() {
    const int raised = fpFaultsRaised();
    if (!raised) return 0;
    std::feclearexcept(FE_ALL_EXCEPT);
    return (raised & FE_DIVBYZERO) ? kMsgDivisionByZero : kMsgFloatError;
}

// ---- Entries ----

void rcExprReleaseEntry(Statement* stmt, ExprStackEntry* entry) {
    // Accepts null and entries already released. Only an owned text is freed. Marking the entry as
    // consumed keeps the frame's final sweep from freeing it twice.
    if (!entry) return;
    if (entry->kind == kExprEntryOwned && entry->owned) rcValFree(stmt, entry->owned);
    entry->owned = nullptr;
    entry->kind = kExprEntryNone;
}

// Returns the new top entry with default fields, since the place may still hold what an earlier
// operand left there. The vector grows by 16 entries, which moves it, so pointers obtained from
// top() must not be used after a push.
ExprStackEntry* rcExprPushEntry(Statement* stmt, ExprProgram* p) {
    if (p->stackDepth >= p->stack.size()) {
        try {
            p->stack.resize(p->stack.size() + 16);
        } catch (const std::bad_alloc&) {
            post(stmt, kMsgMemoryError);
            return nullptr;
        }
    }
    ExprStackEntry* e = &p->stack[p->stackDepth++];
    *e = ExprStackEntry{};
    return e;
}

// Replaces an entry by a result: texts become an owned copy, fixed-size values go into the value
// area. On failure the entry is unchanged and still belongs to the stack.
int16_t rcExprStoreResult(Statement* stmt, int16_t type, ExprStackEntry* entry, const void* value) {
    if (isChar(type)) {
        // The copy is made before the old text goes: value may point into it.
        size_t n = std::strlen(static_cast<const char*>(value));
        auto* data = static_cast<char*>(rcValAlloc(stmt, static_cast<uint32_t>(n + 1)));
        if (!data) {
            post(stmt, kMsgMemoryError);
            return -1;
        }
        std::memcpy(data, value, n + 1);
        rcExprReleaseEntry(stmt, entry);
        entry->kind = kExprEntryOwned;
        entry->owned = data;
        entry->type = type;
        return 0;
    }
    uint32_t bytes = valueBytes(type);
    if (bytes == kExprValueSize) return 0;  // a type no value area holds: left as it is
    // Only the bytes of the type are read, since value may be shorter than a value area. The rest
    // is zero. The detour through a copy allows value to point into the entry itself.
    alignas(8) uint8_t copy[kExprValueSize] = {};
    std::memcpy(copy, value, bytes);
    rcExprReleaseEntry(stmt, entry);
    entry->kind = kExprEntryValue;
    entry->type = type;
    std::memcpy(entry->value, copy, kExprValueSize);
    return 0;
}

// ---- Column reads ----

namespace {

// A table without a matching row in an outer join has nothing to read for the current row, so
// readColumn answers NULL without asking the storage layer.
bool onNullRow(const Statement* stmt, const TableRefColumn* column) {
    return stmt->outerJoinPlanned && column->table && column->table->nullRow;
}

// A session set on the column record goes first, and the connection's own is the fallback. Null
// comes back when there is neither.
TamSession* sessionOf(Statement* stmt, const TableRefColumn* column) {
    if (column->session) return column->session;
    return stmt->connection ? TamGetSession(stmt->connection) : nullptr;
}

int16_t storageFailure(Statement* stmt, int32_t code) {
    // 65535 says that the storage code has no message of its own. The general error is posted
    // then, and the code itself is passed along in both cases.
    uint16_t id = TamErrorMessageId(code);
    rcStmtPostError(stmt, id == 65535 ? uint32_t{kMsgGeneralError} : uint32_t{id}, code, nullptr);
    return -1;
}

// A text buffer also receives an empty string, so a caller that overlooks the NULL flag still
// finds terminated text.
void setNull(const TableRefColumn* column, void* buffer, uint32_t bufferLength, uint32_t* isNull,
             uint32_t* length) {
    *isNull = 1;
    *length = 0;
    if (isChar(column->sqlType) && buffer && bufferLength) static_cast<char*>(buffer)[0] = 0;
}

// Reads a column of the current row through the storage layer, from *offset on when an offset
// is given: 1 for NULL (set as such), 0 with the count the storage layer answers in *got, or
// -1 after posting.
int16_t readColumn(Statement* stmt, const TableRefColumn* column, void* buffer,
                   uint32_t bufferLength, uint32_t* offset, uint32_t* isNull, uint32_t* length,
                   uint32_t* got) {
    *isNull = 0;
    *length = 0;
    *got = 0;
    if (onNullRow(stmt, column)) {
        setNull(column, buffer, bufferLength, isNull, length);
        return 1;
    }
    TamSession* session = sessionOf(stmt, column);
    if (!session || !column->cursor) {
        post(stmt, kMsgGeneralError);
        return -1;
    }
    // The column's own type is passed for both type arguments, so the value arrives in that type.
    // Changing it is left to the converter.
    int32_t rc = TamGetColumn(session, column->cursor, column->columnId, buffer, bufferLength, got,
                              column->sqlType, offset, column->sqlType);
    if (rc == kTamNullValue) {
        setNull(column, buffer, bufferLength, isNull, length);
        return 1;
    }
    // A value the translation library refused is kept as read; the refusal is posted.
    if (rc != 0 && rc != 1006 && rc != -5019) return storageFailure(stmt, rc);
    return 0;
}

}  // namespace

// NULL is a success here: the answer is 0 with *isNull set and length 0, so callers have to test
// the flag before they use the buffer.
int16_t rcExprColumnValue(Statement* stmt, const TableRefColumn* column, void* buffer,
                          uint32_t bufferLength, uint32_t* isNull, uint32_t* length) {
    uint32_t got = 0;
    int16_t rc = readColumn(stmt, column, buffer, bufferLength, nullptr, isNull, length, &got);
    if (rc != 0) return rc < 0 ? -1 : 0;
    // The storage layer's count may exceed what the buffer holds, and the bytes below are indexed
    // with it.
    got = std::min(got, bufferLength);
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Any stored value other than zero counts as 1, so bits can be compared and converted as plain
    // 0 and 1.
    if (column->sqlType == SQL_BIT && got > 0) bytes[0] = bytes[0] ? 1 : 0;
    if (isChar(column->sqlType) && bufferLength > 0) {
        // The NUL stays inside the buffer: a value that filled it loses its last byte.
        if (got >= bufferLength) got = bufferLength - 1;
        bytes[got] = 0;
    }
    *length = got;
    return 0;
}

// Reads a column from an offset on, for long values fetched piecewise. For texts *length is the
// full remaining length and not the number of bytes delivered, which is how directFetch notices a
// cut.
int16_t rcExprColumnValueAt(Statement* stmt, const TableRefColumn* column, void* buffer,
                            uint32_t bufferLength, uint32_t offset, uint32_t* isNull,
                            uint32_t* length) {
    uint32_t got = 0;
    int16_t rc = readColumn(stmt, column, buffer, bufferLength, &offset, isNull, length, &got);
    if (rc != 0) return rc < 0 ? -1 : 0;
    if (isChar(column->sqlType) && bufferLength > 0) {
        // A rest that fits comes with its NUL and its length; a longer one fills the buffer
        // without a NUL, and the storage layer answers the length still to come after the
        // bytes it copied. The caller is told the length from the offset on either way.
        auto* text = static_cast<char*>(buffer);
        const bool whole = got < bufferLength && text[got] == 0;
        if (!whole) {
            // With a 10-byte buffer and 25 characters to come, the storage layer copies 10 and
            // answers 15. The length becomes 25, and the NUL takes the last byte, so 9 characters
            // are delivered.
            got += bufferLength;
            text[bufferLength - 1] = 0;
        }
    }
    *length = got;
    return 0;
}

// ---- Materialising ----

int16_t rcExprFetchOperand(Statement* stmt, int16_t type, ExprStackEntry* entry, void* buffer,
                           uint32_t bufferLength, uint32_t* length) {
    // Works in two steps: the value goes into the run's scratch, then one conversion carries it
    // into the caller's buffer, which must not be that scratch. Answers 0, 1 for a truncation, -1
    // after an error, or kExprNull.
    ExprProgram* p = stmt->exprProgram;
    const int16_t want = engineOf(type);
    int16_t own = 0;
    uint32_t ownLength = 0;
    rcExprEntryShape(stmt, *entry, &own, &ownLength);
    // The scratch must hold the value both in its own type and in the wanted one, since some
    // sources convert on their own. An INTEGER column wanted as text needs max(4, 256) = 256
    // bytes.
    uint32_t wantSize = isChar(want) ? kCharScratch : isBinary(want) ? 0 : valueBytes(want);
    if (growScratch(stmt, p, std::max(ownLength, wantSize)) < 0) return -1;
    // Taken after growing, as the buffer may have moved. The pointer stays good even while a
    // nested IF run is active, because that run swaps in a scratch of its own.
    char* raw = p->scratch;
    const uint32_t capacity = p->scratchCapacity;
    // Tells in which type the bytes in the scratch are. Set functions, parameters, temporary
    // columns and IF deliver the wanted type at once and change this to match.
    int16_t source = own;
    uint32_t rawLength = 0;
    uint32_t isNull = 0;
    bool truncated = false;
    int16_t rc = 0;
    switch (entry->kind) {
        case kExprEntryColumn:
            if (rcExprColumnValue(stmt, entry->column, raw, capacity, &isNull, &rawLength) < 0)
                return -1;
            break;
        case kExprEntryText: rcCopyOutString(raw, entry->text, capacity, &rawLength); break;
        case kExprEntryOwned: {
            size_t n = std::min<size_t>(std::strlen(entry->owned), capacity - 1);
            std::memcpy(raw, entry->owned, n);
            raw[n] = 0;
            // A computed text of 300 characters is cut to 255, and the answer is 1. As an
            // operator's operand that ends the run with an error. At the final delivery it is
            // passed on as a truncation. LONGVARCHAR is exempt.
            if ((own == SQL_CHAR || own == SQL_VARCHAR) && n > kCharOperandMax) {
                n = kCharOperandMax;
                raw[n] = 0;
                post(stmt, kMsgDataTruncated);
                truncated = true;
            }
            rawLength = static_cast<uint32_t>(n);
            break;
        }
        case kExprEntryValue:
            rawLength = valueBytes(own);
            std::memcpy(raw, entry->value, rawLength);
            break;
        case kExprEntrySetFunction:
            rc = rcSetFnValue(stmt, static_cast<PlanSetFunction*>(entry->node), want, raw, capacity,
                              &rawLength, &isNull);
            if (rc < 0) return -1;
            source = want;
            break;
        case kExprEntryParam:
            rawLength = capacity;
            rc = rcParamFetchValue(stmt, entry->param, raw, capacity, want, &isNull, &rawLength);
            if (rc < 0) return -1;
            truncated = truncated || rc == 1;
            source = want;
            break;
        case kExprEntryTempColumn:
            rc = rcTmpGetColumn(stmt, entry->node, entry->columnNumber, want, raw, capacity,
                                &rawLength, &isNull);
            if (rc < 0) return -1;
            truncated = truncated || rc == 1;
            source = want;
            break;
        case kExprEntryIf: {
            uint16_t truth = 0;
            // The condition is evaluated only when the value is needed, and just one branch runs:
            // in IF(b = 0, 0, a / b) a zero b causes no division. Any truth value other than 1
            // selects the second branch.
            if (rcFiltEvaluate(stmt, entry->filter, &truth) < 0) return -1;
            uint16_t slot = truth == 1 ? entry->slot1 : entry->slot2;
            // The nested run writes into this run's scratch as its caller's buffer. A truncated
            // branch value, answered with 1, counts as a failure here.
            if (rcExprRun(stmt, slot, want, raw, capacity, &rawLength, 0, &isNull) != 0) return -1;
            source = want;
            break;
        }
        default: return -1;
    }
    if (isNull) {
        *length = 0;
        return kExprNull;
    }
    // A parameter's and a binary value's own length count; a text ends at its NUL.
    uint32_t sourceLength = capacity;
    if (entry->kind == kExprEntryParam || isBinary(source))
        sourceLength = std::min(rawLength, capacity);
    else if (isChar(source))
        sourceLength = static_cast<uint32_t>(strnlen(raw, capacity));
    int32_t out = 0;
    uint16_t msg = rcCnvConvert(raw, source, static_cast<int32_t>(sourceLength), kCnvModeExpression,
                                buffer, want, static_cast<int32_t>(bufferLength),
                                precisionFor(stmt, want), scaleFor(stmt, want), &out);
    *length = out > 0 ? static_cast<uint32_t>(out) : 0;
    rc = conversionResult(stmt, msg);
    if (rc < 0) return -1;
    // A cut made while reading is still reported when the conversion afterwards succeeds.
    return truncated || rc == 1 ? 1 : 0;
}

// ---- Arithmetic on values ----

int16_t rcExprArithType(int16_t left, int16_t right, char op) {
    // The order of the tests decides. NUMERIC with INTEGER stays NUMERIC, but with DOUBLE the
    // exactness is given up. INTEGER with INTEGER gives DOUBLE, and DATE + INTEGER gives DATE.
    auto approximate = [](int16_t t) { return t == SQL_DOUBLE || t == SQL_FLOAT || t == SQL_REAL; };
    const bool exact = (left == kEngineNumeric && !approximate(right)) ||
                       (right == kEngineNumeric && !approximate(left));
    if (exact) return kEngineNumeric;
    if (op == '*' || op == '/') return SQL_DOUBLE;
    // Must come before the two date tests, which would otherwise type DATE - DATE as a DATE
    // instead of a number of days.
    if (op == '-' && isDifferenceInDays(left, right)) return SQL_DOUBLE;
    if (left == SQL_DATE || right == SQL_DATE) return SQL_DATE;
    if (left == SQL_TIMESTAMP || right == SQL_TIMESTAMP) return SQL_TIMESTAMP;
    return SQL_DOUBLE;
}

int16_t rcExprConvertOperand(Statement* stmt, const void* value, int16_t type, void* destination,
                             int16_t destinationType) {
    if (destinationType == SQL_DOUBLE && isDateOrStamp(type)) {
        std::memcpy(destination, value, kExprValueSize);
        return 0;
    }
    uint16_t msg =
        rcCnvConvert(value, type, kExprValueSize, kCnvModeExpression, destination, destinationType,
                     kExprValueSize, precisionFor(stmt, destinationType),
                     scaleFor(stmt, destinationType), nullptr);
    // A truncation is a failure too, unlike in rcExprFetchOperand: an operand of a calculation has
    // to arrive whole.
    if (msg == kMsgOk) return 0;
    post(stmt, msg);
    return -1;
}

namespace {

// Both operands converted to the result type, then added or subtracted: NUMERIC by its own
// routine, every other type as doubles.
int16_t sumConverted(Statement* stmt, int16_t type, int16_t leftType, const void* left,
                     int16_t rightType, const void* right, bool subtract, void* result) {
    alignas(8) uint8_t a[kExprValueSize] = {};
    alignas(8) uint8_t b[kExprValueSize] = {};
    if (rcExprConvertOperand(stmt, left, leftType, a, type) < 0 ||
        rcExprConvertOperand(stmt, right, rightType, b, type) < 0)
        return -1;
    if (type == kEngineNumeric)
        return (subtract ? rcNumValueSubtract(a, b, result) : rcNumValueAdd(a, b, result)) < 0 ? -1
                                                                                               : 0;
    // Integer sums pass through here as well, so 2147483647 + 1 gives 2147483648.0 and does not
    // wrap.
    const double x = rdF64(a);
    const double y = rdF64(b);
    wrF64(result, subtract ? x - y : x + y);
    return 0;
}

}  // namespace

// Works on plain value areas without touching the stack. The operands and the result must each
// have kExprValueSize bytes, because conversions read and the clearing below writes that many.
int16_t rcExprAddValues(Statement* stmt, int16_t leftType, const void* left, int16_t rightType,
                        const void* right, int16_t* resultType, void* result) {
    const int16_t type = rcExprArithType(leftType, rightType, '+');
    *resultType = type;
    std::memset(result, 0, kExprValueSize);
    if (type == SQL_DATE || type == SQL_TIMESTAMP) {
        // The date may be on either side, as addition is symmetric: 3 + DATE is computed as DATE +
        // 3.
        if (leftType == type) return shiftDate(stmt, type, left, rightType, right, 1, result);
        if (rightType == type) return shiftDate(stmt, type, right, leftType, left, 1, result);
        post(stmt, kMsgIncompatible);
        return -1;
    }
    return sumConverted(stmt, type, leftType, left, rightType, right, false, result);
}

int16_t rcExprSubtractValues(Statement* stmt, int16_t leftType, const void* left, int16_t rightType,
                             const void* right, int16_t* resultType, void* result) {
    const int16_t type = rcExprArithType(leftType, rightType, '-');
    *resultType = type;
    std::memset(result, 0, kExprValueSize);
    if (type == SQL_DATE || type == SQL_TIMESTAMP) {
        // Subtraction is not symmetric: a number minus a date has no meaning and is refused.
        if (leftType != type) {
            post(stmt, kMsgIncompatible);
            return -1;
        }
        return shiftDate(stmt, type, left, rightType, right, -1, result);
    }
    // DOUBLE alone does not tell a difference of dates from one of numbers, since INTEGER -
    // INTEGER has that type as well. The operand types have to be tested again.
    if (type == SQL_DOUBLE && isDifferenceInDays(leftType, rightType)) {
        // Days between the two dates; the times of day do not count.
        TimestampValue a;
        TimestampValue b;
        if (toStamp(stmt, leftType, left, &a) < 0 || toStamp(stmt, rightType, right, &b) < 0)
            return -1;
        double days = 0;
        if (dateResult(stmt, rcTimestampDiff(a, b, &days)) < 0) return -1;
        wrF64(result, days);
        return 0;
    }
    return sumConverted(stmt, type, leftType, left, rightType, right, true, result);
}

// ---- Running a slot ----

namespace {

// How a bare column is read straight into the caller's buffer, with no conversion: a short
// text or binary value into a buffer longer than the column, or a value of the very type asked
// for that fits; kNo when it takes a conversion or is long.
enum class Straight { kNo, kText, kBinary, kSame };

// Decides from the column record and the buffer size alone, before any data is read.
Straight straightKind(const TableRefColumn* column, int16_t resultType, uint32_t bufferLength) {
    const int16_t want = engineOf(resultType);
    const int16_t ct = column->sqlType;
    const bool wantText = isChar(want) || isBinary(want);
    // Long values wanted as text or bytes are left to directFetch, which lets the storage layer
    // start at the offset instead of reading the whole value first.
    if ((ct == SQL_LONGVARCHAR || ct == SQL_LONGVARBINARY) && wantText) return Straight::kNo;
    if (rcTypeCharCompatible(want, ct))
        return column->length < bufferLength ? Straight::kText : Straight::kNo;
    if (rcTypeBinaryCompatible(want, ct))
        return column->length < bufferLength ? Straight::kBinary : Straight::kNo;
    // Texts need a buffer strictly longer than the column, for the NUL: 10 characters need 11
    // bytes. Other types must match exactly. One without a known size is taken to need the full 40
    // bytes.
    return !wantText && want == ct && bufferLength >= valueBytes(want) ? Straight::kSame
                                                                       : Straight::kNo;
}

// The straight read of a column of that kind, from offset on.
int16_t straightFetch(Statement* stmt, const TableRefColumn* column, Straight kind, void* buffer,
                      uint32_t bufferLength, uint32_t offset, uint32_t* length, uint32_t* isNull) {
    // The whole column is read and then shifted down to the offset, which works because
    // straightKind made sure that the buffer holds all of it. Fixed-size values ignore the offset.
    uint32_t got = 0;
    if (rcExprColumnValue(stmt, column, buffer, bufferLength, isNull, &got) < 0) return -1;
    if (*isNull) return 0;
    auto* b = static_cast<char*>(buffer);
    if (kind == Straight::kText) {
        uint32_t n = static_cast<uint32_t>(strnlen(b, bufferLength));
        uint32_t skip = std::min(offset, n);
        // For "abcdef" and offset 2, five bytes move, "cdef" and its NUL, and the length is 4. The
        // ranges overlap, hence memmove. An offset past the end leaves an empty text.
        if (skip > 0) std::memmove(b, b + skip, n - skip + 1);
        *length = n - skip;
    } else if (kind == Straight::kBinary) {
        uint32_t skip = std::min(offset, got);
        if (skip > 0) std::memmove(b, b + skip, got - skip);
        *length = got - skip;
    } else {
        *length = got;
    }
    return 0;
}

// The bare-column program when it is not read straight (see straightKind): through the scratch
// and one conversion; long values from offset.
int16_t directFetch(Statement* stmt, ExprProgram* p, const TableRefColumn* column,
                    int16_t resultType, void* buffer, uint32_t bufferLength, uint32_t offset,
                    uint32_t* length, uint32_t* isNull) {
    // Takes one of three ways: a long value of the same family goes straight into the caller's
    // buffer from the offset, a long one of the other family goes through the scratch from the
    // offset, and the rest is read whole and then converted.
    const int16_t want = engineOf(resultType);
    const int16_t ct = column->sqlType;
    const uint32_t cl = column->length;
    const bool bothChar = rcTypeCharCompatible(want, ct);
    const bool bothBinary = rcTypeBinaryCompatible(want, ct);
    const bool wantText = isChar(want) || isBinary(want);
    const bool isLong = (ct == SQL_LONGVARCHAR || ct == SQL_LONGVARBINARY) && wantText;
    uint32_t got = 0;
    const char* from = nullptr;
    uint32_t sourceLength = 0;
    // No conversion is needed, so the value skips the scratch. A cut answers 1 with the full
    // remaining length. A caller with a 10-byte buffer got 9 characters and can go on 9 further.
    if (isLong && (bothChar || bothBinary)) {
        if (rcExprColumnValueAt(stmt, column, buffer, bufferLength, offset, isNull, &got) < 0)
            return -1;
        if (*isNull) return 0;
        *length = got;
        // More than the buffer took (its last byte holding the NUL of a text) is a cut.
        return got > (bothChar ? bufferLength - (bufferLength ? 1 : 0) : bufferLength) ? 1 : 0;
    }
    if (isLong) {
        // One byte more than the column's length, for the NUL that the column readers put behind a
        // text.
        if (growScratch(stmt, p, cl + 1) < 0) return -1;
        if (rcExprColumnValueAt(stmt, column, p->scratch, p->scratchCapacity, offset, isNull,
                                &got) < 0)
            return -1;
        if (*isNull) return 0;
        from = p->scratch;
        // The reader may answer the full remaining length, which can be more than the scratch
        // holds.
        sourceLength = std::min<uint32_t>(got, p->scratchCapacity);
    } else {
        if (growScratch(stmt, p, cl + 1) < 0) return -1;
        if (rcExprColumnValue(stmt, column, p->scratch, p->scratchCapacity, isNull, &got) < 0)
            return -1;
        if (*isNull) return 0;
        // Binary values may contain zero bytes, so their length is the count read. A text is
        // measured up to its NUL.
        uint32_t available = isBinary(ct) ? got : p->scratchCapacity;
        uint32_t skip = std::min(
            offset, isBinary(ct) ? got : static_cast<uint32_t>(strnlen(p->scratch, available)));
        from = p->scratch + skip;
        // A text ends at its NUL: read as bytes it gives its characters, not the whole scratch.
        sourceLength =
            isChar(ct) ? static_cast<uint32_t>(strnlen(from, available - skip)) : available - skip;
    }
    int32_t out = 0;
    uint16_t msg = rcCnvConvert(from, ct, static_cast<int32_t>(sourceLength),
                                isBinary(ct) ? kCnvModeStorage : kCnvModeExpression, buffer, want,
                                static_cast<int32_t>(bufferLength), precisionFor(stmt, want),
                                scaleFor(stmt, want), &out);
    *length = out > 0 ? static_cast<uint32_t>(out) : 0;
    return conversionResult(stmt, msg);
}

// Entry 0 at END delivered as resultType: a character result from offset on through a
// buffer of its own, any other straight into the caller's buffer.
int16_t deliver(Statement* stmt, ExprProgram* p, int16_t resultType, void* buffer,
                uint32_t bufferLength, uint32_t offset, uint32_t* length, uint32_t* isNull) {
    // The result is the bottom entry. Only its shape is looked at until the fetch below.
    ExprStackEntry* e = &p->stack[0];
    int16_t own = 0;
    uint32_t ownLength = 0;
    rcExprEntryShape(stmt, *e, &own, &ownLength);
    int16_t rc = 0;
    if (isChar(resultType) && isChar(own)) {
        // The buffer is sized for the whole result and not for the caller's buffer, so the full
        // length can be reported and the offset applied afterwards.
        uint32_t needed = std::min<uint32_t>(std::max(kCharScratch, ownLength + 1), kScratchMax);
        if (rcStmtGrowBuffer(stmt, &p->resultText, &p->resultCapacity, needed) < 0) return -1;
        uint32_t n = 0;
        rc = rcExprFetchOperand(stmt, resultType, e, p->resultText, p->resultCapacity, &n);
        if (rc == kExprNull) {
            *isNull = 1;
            return 0;
        }
        if (rc < 0) return -1;
        auto text = static_cast<uint32_t>(strnlen(p->resultText, p->resultCapacity));
        uint32_t skip = std::min(offset, text);
        *length = text - skip;
        if (bufferLength > 0) {
            // *length keeps the full rest while the copy is cut to the buffer. With 12 characters,
            // offset 4 and 6 bytes of buffer, the length is 8, 5 characters are copied and the
            // answer is 1.
            uint32_t copy = std::min(*length, bufferLength - 1);
            std::memcpy(buffer, p->resultText + skip, copy);
            static_cast<char*>(buffer)[copy] = 0;
            if (copy < *length) rc = 1;
        }
        return rc;
    }
    // The offset plays no part here: it applies only to a character result delivered as
    // characters.
    rc = rcExprFetchOperand(stmt, resultType, e, buffer, bufferLength, length);
    if (rc == kExprNull) {
        *isNull = 1;
        *length = 0;
        return 0;
    }
    return rc;
}

int16_t runProgram(Statement* stmt, ExprProgram* p, uint16_t slot, int16_t resultType, void* buffer,
                   uint32_t bufferLength, uint32_t offset, uint32_t* length, uint32_t* isNull) {
    // A slot names its header, so the first instruction is 20 bytes further on.
    uint32_t pc = slot + kExprHeaderSize;
    p->stackDepth = 0;
    for (;;) {
        const uint8_t* ins = p->code.data() + pc;
        // Every step is checked before its operand is read. A length below 4 is refused, as a
        // length of 0 would never advance.
        if (pc + kExprPlainLength > p->codeUsed || ins[0] < kExprPlainLength ||
            pc + ins[0] > p->codeUsed) {
            post(stmt, kMsgExprError);
            return -1;
        }
        const uint8_t op = ins[1];
        if (op == kExprOpEnd) break;
        uint32_t next = pc + ins[0];
        int16_t rc = 0;
        switch (op) {
            case kExprOpPush: rc = opPush(stmt, p, ins); break;
            case kExprOpAdd: rc = opAdd(stmt, p); break;
            case kExprOpSubtract: rc = opSubtract(stmt, p); break;
            case kExprOpMultiply: rc = opMultiplyDivide(stmt, p, false); break;
            case kExprOpDivide: rc = opMultiplyDivide(stmt, p, true); break;
            case kExprOpNegate: rc = opNegate(stmt, p); break;
            case kExprOpJump:
                next = rdU32(ins + kExprInsOperand);
                // Together with the least instruction length this makes the position grow at every
                // step, so a run is bound to end. A target behind the used code is caught by the
                // check at the top of the loop.
                if (next <= pc) rc = -1;  // only forward jumps are ever compiled
                break;
            default: rc = rcScalarFnEval(stmt, p, ins); break;
        }
        // A push only stacks an operand: it runs no arithmetic that could raise a fault.
        if (uint16_t fault = op == kExprOpPush ? 0 : ExprFpScope::fault()) {
            // A fault overrides the operator's own answer, even when that was success or NULL.
            post(stmt, fault);
            p->trapped = 1;
            rc = -1;
        }
        // One NULL operand makes the whole expression NULL. The remaining instructions are
        // skipped, so errors they might have caused do not appear.
        if (rc == kExprNull) {
            *length = 0;
            *isNull = 1;
            return 0;
        }
        // An answer of 1 ends the run as well: a truncation inside a calculation is an error. The
        // general message follows the specific one the operator may have posted.
        if (rc != 0) {
            post(stmt, kMsgExprError);
            return -1;
        }
        pc = next;
    }
    if (p->stackDepth == 0) {
        post(stmt, kMsgExprError);
        return -1;
    }
    return deliver(stmt, p, resultType, buffer, bufferLength, offset, length, isNull);
}

}  // namespace

// Runs a slot and delivers its value as resultType. Answers 0, 1 for a truncated result, or -1
// with diagnostics. NULL is 0 with *isNull set and length 0. A column needing no conversion is
// copied at once, and everything else runs inside a floating-point scope and a frame.
int16_t rcExprRun(Statement* stmt, uint16_t slot, int16_t resultType, void* buffer,
                  uint32_t bufferLength, uint32_t* length, uint32_t offset, uint32_t* isNull) {
    uint32_t lengthOut = 0;
    uint32_t nullOut = 0;
    if (!length) length = &lengthOut;
    if (!isNull) isNull = &nullOut;
    *length = 0;
    *isNull = 0;
    ExprProgram* p = stmt ? stmt->exprProgram : nullptr;
    // Refuses slot 0, which stands for no expression, and any slot without room for a header and
    // at least one instruction, since the first instruction is inspected next.
    if (!p || slot < kExprFirstSlot || slot + kExprHeaderSize + kExprPlainLength > p->codeUsed) {
        if (stmt) post(stmt, kMsgExprError);
        return -1;
    }
    const uint8_t* first = p->code.data() + slot + kExprHeaderSize;
    const TableRefColumn* column = nullptr;
    if (first[1] == kExprOpDirect) {
        column = pointerAt<const TableRefColumn>(first + kExprInsOperand);
        const Straight kind = straightKind(column, resultType, bufferLength);
        if (kind != Straight::kNo) {
            // A copy without conversion runs no arithmetic and needs no working buffer: no
            // floating-point scope, no frame.
            if (straightFetch(stmt, column, kind, buffer, bufferLength, offset, length, isNull) <
                0) {
                *length = 0;
                return -1;
            }
            if (*isNull) *length = 0;
            return 0;
        }
    }
    // From here on each return restores the floating-point state and the buffers through these two
    // destructors.
    ExprFpScope fp(stmt);
    RunFrame frame(stmt, p);
    int16_t rc = 0;
    if (column) {
        rc = directFetch(stmt, p, column, resultType, buffer, bufferLength, offset, length, isNull);
    } else {
        rc = runProgram(stmt, p, slot, resultType, buffer, bufferLength, offset, length, isNull);
    }
    // The final conversion may raise a fault too.
    if (rc >= 0) {
        // Read while the scope is alive, because its destructor may raise an enclosing run's flags
        // again.
        if (uint16_t fault = ExprFpScope::fault()) {
            post(stmt, fault);
            post(stmt, kMsgExprError);
            p->trapped = 1;
            rc = -1;
        }
    }
    if (rc < 0) {
        *length = 0;
        return -1;
    }
    if (*isNull) *length = 0;
    return rc;
}

int16_t rcExprEvaluate(Statement* stmt, uint16_t slot, int16_t type, void** buffer,
                       uint32_t* length, uint32_t* isNull) {
    // Sizes a buffer for the type, allocates it and runs the slot into it. The buffer belongs to
    // the caller, who frees it with rcExprFreeValue, also when the run fails. Types without a case
    // get 8 bytes, enough for a DOUBLE. Unlike in rcExprRun, length must not be null.
    uint32_t size = 8;
    switch (type) {
        case kEngineNumeric: size = kNumericSize; break;
        case SQL_TIMESTAMP: size = kTimestampSize; break;
        case SQL_INTEGER: size = 4; break;
        case SQL_SMALLINT: size = 2; break;
        case SQL_DATE:
        case SQL_TIME: size = kDateSize; break;
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
            // A result length of 30 gets 31 bytes and one of 400 gets 256, so at most 255
            // characters are returned and a longer text comes back truncated.
            size = std::min<uint32_t>(rcExprResultLength(stmt, slot) + 1, kCharScratch);
            break;
        default: break;
    }
    *buffer = rcAlloc(size + 1);
    if (!*buffer) {
        post(stmt, kMsgMemoryError);
        return -1;
    }
    int16_t rc = rcExprRun(stmt, slot, type, *buffer, size, length, 0, isNull);
    // rcExprRun reports the full length even after a cut. The caller here gets the length of what
    // is really in the buffer, without the NUL.
    uint32_t limit = isChar(type) ? size - 1 : size;
    if (*length > limit) *length = limit;
    return rc;
}

void rcExprFreeValue(Statement*, void* buffer) { rcFree(buffer); }

// ---- Set functions ----

int16_t rcSetFnReset(PlanSetFunction* node) {
    // Prepares a set function for a new group of rows. A node without an accumulator only has its
    // counters and flags reset.
    uint8_t* a = node->accumulator;
    if (a) {
        const int16_t type = node->resultType;
        switch (node->functionCode) {
            case 1:  // minimum: starts at the largest value
                switch (type) {
                    case kEngineNumeric: rcNumValueSetLimit(a, 2); break;
                    case SQL_SMALLINT: wrI16(a, INT16_MAX); break;
                    case SQL_INTEGER: wrI32(a, INT32_MAX); break;
                    case kEngineTinyint: a[0] = 255; break;
                    case SQL_REAL: wrF32(a, FLT_MAX); break;
                    case SQL_FLOAT:
                    case SQL_DOUBLE: wrF64(a, DBL_MAX); break;
                    case SQL_DATE: rcDateStore(a, DateValue{9999, 12, 31}); break;
                    case SQL_TIME: rcTimeStore(a, TimeValue{23, 59, 59}); break;
                    case SQL_TIMESTAMP:
                        // The fraction takes the largest 32-bit value, so no stored timestamp
                        // compares as later.
                        rcTimestampStore(a, TimestampValue{9999, 12, 31, 23, 59, 59, 4294967295u});
                        break;
                    default: break;
                }
                break;
            case 2:  // maximum: starts at the smallest value
                switch (type) {
                    case kEngineNumeric: rcNumValueSetLimit(a, 3); break;
                    case kEngineCurrency: std::memset(a, 0xFF, 8); break;
                    case SQL_SMALLINT: wrI16(a, INT16_MIN); break;
                    case SQL_INTEGER: wrI32(a, INT32_MIN); break;
                    case kEngineTinyint: a[0] = 0; break;
                    case SQL_REAL: wrF32(a, FLT_MIN); break;
                    case SQL_FLOAT:
                    case SQL_DOUBLE: wrF64(a, DBL_MIN); break;
                    case SQL_DATE:
                    case SQL_TIME: std::memset(a, 0, kDateSize); break;
                    case SQL_TIMESTAMP: std::memset(a, 0, kTimestampSize); break;
                    default: break;
                }
                break;
            default:  // sum, count and average start at zero
                if (type == kEngineNumeric)
                    rcNumValueSetLimit(a, 1);
                else
                    std::memset(a, 0, 8);
                break;
        }
    }
    // While first is set, rcSetFnValue answers NULL for anything but COUNT, so a starting value is
    // not mistaken for a result. avgPending says that the accumulator holds a sum still to be
    // divided.
    node->count = 0;
    node->avgPending = 1;
    node->first = 1;
    return 1;
}

int16_t rcSetFnValue(Statement* stmt, PlanSetFunction* node, int16_t type, void* buffer,
                     uint32_t bufferLength, uint32_t* length, uint32_t* isNull) {
    *isNull = 0;
    *length = 0;
    const bool count = node->functionCode == kFnCount;
    // Without any row a sum, average, minimum or maximum is NULL, while COUNT is 0. noValue makes
    // even COUNT answer NULL.
    if (node->noValue || (node->first && !count) || (!count && !node->accumulator)) {
        *isNull = 1;
        return 0;
    }
    alignas(8) uint8_t countValue[kExprValueSize] = {};
    const uint8_t* source = node->accumulator;
    int16_t sourceType = node->resultType;
    if (count) {
        // COUNT is delivered as a signed INTEGER, so a count above 2147483647 stays at that value
        // instead of turning negative.
        wrI32(countValue, static_cast<int32_t>(std::min<uint32_t>(node->count, INT32_MAX)));
        source = countValue;
        sourceType = SQL_INTEGER;
    } else if (node->functionCode == kFnAverage && node->avgPending) {
        // The first read turns the sum into the mean in place, and clearing avgPending keeps later
        // reads from dividing again: a sum of 12 over 4 rows gives 3, and a second division would
        // give 0.75. rcSetFnReset sets the flag again.
        if (node->count == 0) {
            *isNull = 1;
            return 0;
        }
        if (node->resultType == kEngineNumeric) {
            DecNumber n;
            rcNumFromLong(n, 0, static_cast<int32_t>(std::min<uint32_t>(node->count, INT32_MAX)));
            alignas(8) uint8_t divisor[kNumericSize] = {};
            alignas(8) uint8_t quotient[kNumericSize] = {};
            rcNumStore(n, divisor);
            // The quotient has an area of its own, so a failed division leaves the sum in the
            // accumulator intact and still pending.
            if (rcNumValueDivide(node->accumulator, divisor, quotient) < 0) {
                post(stmt, kMsgExprError);
                return -1;
            }
            std::memcpy(node->accumulator, quotient, kNumericSize);
        } else {
            // For every result type other than NUMERIC the accumulator of an average is read and
            // written as a DOUBLE.
            wrF64(node->accumulator, rdF64(node->accumulator) / node->count);
        }
        node->avgPending = 0;
    }
    int32_t out = 0;
    const int16_t want = engineOf(type);
    uint16_t msg = rcCnvConvert(
        source, sourceType, static_cast<int32_t>(kSetFnArea), kCnvModeExpression, buffer, want,
        static_cast<int32_t>(bufferLength), precisionFor(stmt, want), scaleFor(stmt, want), &out);
    // Any message is a failure here, truncation included, so a value that does not fit the buffer
    // is not delivered in part.
    if (msg != kMsgOk) {
        post(stmt, msg);
        return -1;
    }
    *length = out > 0 ? static_cast<uint32_t>(out) : 0;
    return 0;
}

uint32_t rcSetFnResultLength(const PlanSetFunction* node) { return node->resultLength; }

int16_t rcSetFnResultTypeOf(const PlanSetFunction* node) { return node->resultType; }
