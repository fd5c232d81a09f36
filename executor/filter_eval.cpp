// Filter evaluation over the current row. The stack of truth values belongs to the program
// and is shared by nested evaluations (an IF condition inside an operand starts above the
// values of the filter around it). AND and OR follow the three-valued tables exactly; their
// short-circuit skips the right operand only where its value cannot change the result.
#include "executor/filter_eval.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/spy_display.h"
#include "compiler/statement.h"
#include "compiler/switches.h"
#include "executor/like_match.h"
#include "executor/subquery_eval.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"
#include "resources/string_table.h"
#include "sql/table_refs.h"
#include "values/compare.h"
#include "values/converter.h"
#include "values/dynamic_params.h"
#include "values/expr_program.h"
#include "values/expr_run.h"
#include "values/type_lookup.h"
#include "values/type_rules.h"
#include "values/type_table.h"

namespace {

constexpr uint32_t kMsgFilterError = 11427;  // "S1000Filter evaluation error."
constexpr uint32_t kTextPredError = 11215;   // "Error in predicate: "

constexpr uint32_t kMinValueRoom = 38;              // the largest fixed-size value (exact numeric)
constexpr uint32_t kLikeMinRoom = 255;              // LIKE values are read into at least this
constexpr uint32_t kPatternRoom = 256;              // a parameter pattern, with its NUL
constexpr uint32_t kTruthRoom = 256;                // a NULL test reads into at least this
constexpr uint32_t kSlotRoomMax = 65536;            // no value of the engine is longer
constexpr uint8_t kFltNodeMax = kFltCompareLength;  // the longest node

// The storage layer's argument blocks of an extended predicate.
constexpr size_t kStorageValueRoom = 32010;
constexpr uint32_t kStorageValueMax = 32000;
constexpr size_t kStorageBlockSize = 8096;
constexpr uint32_t kStorageArgValueRecord = 32;
constexpr uint32_t kStorageArgValue = 64;

bool isCharType(int16_t t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }

template <typename T>
T* pointerAt(const uint8_t* where) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(rdU64(where)));
}

// Gives a value slot room for needed bytes; its contents need not survive. false on no memory.
bool ensureRoom(FilterValueSlot& slot, uint32_t needed) {
    needed = std::min(needed, kSlotRoomMax);
    if (slot.buffer.size() >= needed) return true;
    try {
        slot.buffer.assign(needed, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

uint32_t roomFor(Statement* stmt, uint16_t slot, uint32_t atLeast) {
    return std::max(rcExprResultLength(stmt, slot), atLeast) + 1;
}

// The result of one node's evaluation step.
enum class Step { kOk, kFail };

struct Eval {
    Statement* stmt;
    FilterProgram* program;
    FilterHeader* header;
    uint16_t base;  // the stack position of this evaluation's result
};

// Stacks a truth value; false with 5135 posted when the stack is full (nested evaluations
// deeper than any statement the parser takes).
bool push(Eval& e, uint32_t truth) {
    FilterProgram* p = e.program;
    if (p->top >= kFltStackEntries || p->top >= p->stack.size()) {
        rcStmtAddError(e.stmt, kMsgGeneralError, 0, nullptr);
        return false;
    }
    p->stack[p->top++] = truth;
    return true;
}

// Small literals are typed as the unsigned tinyint, which cannot hold a negative value such as
// -(3): compared as integers they give the same answers without a range error.
int16_t widened(int16_t t) { return t == kEngineTinyint || t == SQL_TINYINT ? SQL_INTEGER : t; }

// The run types of a comparison, from the two operands' types: the first rule that applies.
void runTypes(Statement* stmt, int16_t l, int16_t r, int16_t* lt, int16_t* rt) {
    auto either = [&](int16_t t) { return l == t || r == t; };
    auto pair = [&](int16_t a, int16_t b) { return (l == a && r == b) || (l == b && r == a); };
    int16_t both = 0;
    if (either(SQL_REAL))
        both = SQL_REAL;
    else if (either(SQL_DOUBLE))
        both = SQL_DOUBLE;
    else if (either(kEngineNumeric))
        both = kEngineNumeric;
    else if (either(kEngineCurrency))
        both = kEngineCurrency;
    else if (either(SQL_TIME))
        both = SQL_TIME;
    else if (either(SQL_TIMESTAMP))
        both = SQL_TIMESTAMP;
    else if (either(SQL_DATE))
        both = SQL_DATE;
    else if (pair(SQL_CHAR, SQL_BIT))
        both = SQL_BIT;
    else if (pair(SQL_VARCHAR, SQL_CHAR))
        both = SQL_VARCHAR;
    else if (l != r && rcEngineTypeIsNumeric(stmt, l))
        both = SQL_DOUBLE;
    if (both) {
        *lt = *rt = both;
        return;
    }
    *lt = widened(l);
    *rt = widened(r);
    // Values of two types are never compared byte for byte: two texts compare as text, a
    // number against anything as doubles, and anything else in the left type.
    if (*lt != *rt && !(isCharType(l) && isCharType(r)))
        *lt = *rt = rcEngineTypeIsNumeric(stmt, r) ? static_cast<int16_t>(SQL_DOUBLE) : *lt;
}

// The length of a text without its trailing blanks (0 for an all-blank text).
size_t trimmedLength(const char* text, size_t room) {
    size_t end = strnlen(text, room);
    while (end > 0 && text[end - 1] == ' ') --end;
    return end;
}

// Compares a text without its trailing blanks for as long as it lives, then puts the text back
// as it was.
struct Trim {
    char* at = nullptr;
    char saved = 0;
    void apply(char* text, size_t room) {
        size_t end = trimmedLength(text, room);
        if (end < strnlen(text, room)) {
            at = text + end;
            saved = *at;
            *at = '\0';
        }
    }
    Trim() = default;
    Trim(const Trim&) = delete;
    Trim& operator=(const Trim&) = delete;
    ~Trim() {
        if (at) *at = saved;
    }
};

uint32_t truthOf(uint8_t code, int c) {
    bool yes = false;
    switch (code) {
        case 1: yes = c == 0; break;
        case 2: yes = c > 0; break;
        case 3: yes = c >= 0; break;
        case 4: yes = c < 0; break;
        case 5: yes = c < 1; break;
        case 6: yes = c != 0; break;
        default: break;
    }
    return yes ? kTruthTrue : kTruthFalse;
}

bool runOk(int16_t rc) { return rc == 0 || rc == 1; }

Step evalCompare(Eval& e, const uint8_t* node) {
    Statement* stmt = e.stmt;
    const auto leftType = static_cast<int16_t>(rdU32(node + kFltCmpLeftType));
    const auto rightType = static_cast<int16_t>(rdU32(node + kFltCmpRightType));
    const uint16_t ls = rdU16(node + kFltCmpLeftSlot);
    const uint16_t rs = rdU16(node + kFltCmpRightSlot);
    FilterValueSlot& a = e.header->a;
    FilterValueSlot& b = e.header->b;
    if (!ensureRoom(a, roomFor(stmt, ls, kMinValueRoom)) ||
        !ensureRoom(b, roomFor(stmt, rs, kMinValueRoom))) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return Step::kFail;
    }
    int16_t lt = 0, rt = 0;
    runTypes(stmt, leftType, rightType, &lt, &rt);
    uint32_t la = 0, lb = 0, na = 0, nb = 0;
    const auto sizeA = static_cast<uint32_t>(a.buffer.size());
    const auto sizeB = static_cast<uint32_t>(b.buffer.size());
    if (!runOk(rcExprRun(stmt, ls, lt, a.buffer.data(), sizeA, &la, 0, &na))) return Step::kFail;
    if (!runOk(rcExprRun(stmt, rs, rt, b.buffer.data(), sizeB, &lb, 0, &nb))) return Step::kFail;
    if (na || nb) return push(e, kTruthUnknown) ? Step::kOk : Step::kFail;
    Trim ta, tb;
    if (lt == SQL_CHAR) ta.apply(reinterpret_cast<char*>(a.buffer.data()), sizeA);
    if (rt == SQL_CHAR) tb.apply(reinterpret_cast<char*>(b.buffer.data()), sizeB);
    uint32_t ca = rcExprResultCollation(stmt, ls);
    uint32_t cb = rcExprResultCollation(stmt, rs);
    rcFillZeroPair(rcExprResultHasCollation(stmt, ls), rcExprResultHasCollation(stmt, rs), &ca,
                   &cb);
    int c = rcCmpValuesLen(stmt, lt, 0, a.buffer.data(), std::min(la, sizeA), 0, b.buffer.data(),
                           std::min(lb, sizeB), ca, cb);
    return push(e, truthOf(node[kFltCmpCode], c)) ? Step::kOk : Step::kFail;
}

Step evalTruth(Eval& e, const uint8_t* node) {
    Statement* stmt = e.stmt;
    const uint16_t slot = rdU16(node + kFltTruthSlot);
    int16_t type = rcExprResultType(stmt, slot);
    // A marker of undetermined type is read as text: only its NULL flag counts.
    if (type == 0 || type == kParamTypeUnknown) type = SQL_CHAR;
    FilterValueSlot& a = e.header->a;
    if (!ensureRoom(a, roomFor(stmt, slot, kTruthRoom - 1))) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return Step::kFail;
    }
    uint32_t length = 0, isNull = 0;
    if (!runOk(rcExprRun(stmt, slot, type, a.buffer.data(), static_cast<uint32_t>(a.buffer.size()),
                         &length, 0, &isNull)))
        return Step::kFail;
    const bool whenNull = node[kFltTruthTest] == 2;
    return push(e, (isNull != 0) == whenNull ? kTruthTrue : kTruthFalse) ? Step::kOk : Step::kFail;
}

Step evalLike(Eval& e, const uint8_t* node) {
    Statement* stmt = e.stmt;
    const uint16_t vs = rdU16(node + kFltLikeValueSlot);
    FilterValueSlot& a = e.header->a;
    FilterValueSlot& b = e.header->b;
    if (!ensureRoom(a, roomFor(stmt, vs, kLikeMinRoom)) || !ensureRoom(b, kPatternRoom)) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return Step::kFail;
    }
    uint32_t length = 0, isNull = 0;
    if (!runOk(rcExprRun(stmt, vs, SQL_CHAR, a.buffer.data(),
                         static_cast<uint32_t>(a.buffer.size()), &length, 0, &isNull)))
        return Step::kFail;
    if (isNull) return push(e, kTruthUnknown) ? Step::kOk : Step::kFail;
    const char* pattern = nullptr;
    if (rdU32(node + kFltLikeParamFlag)) {
        uint32_t patternNull = 0;
        // A pattern cut to the buffer would match other values: any cut fails.
        if (rcExprRun(stmt, rdU16(node + kFltLikePatternSlot), SQL_CHAR, b.buffer.data(),
                      kPatternRoom, &length, 0, &patternNull) != 0)
            return Step::kFail;
        if (patternNull) return push(e, kTruthUnknown) ? Step::kOk : Step::kFail;
        pattern = reinterpret_cast<const char*>(b.buffer.data());
    } else {
        const auto* text = pointerAt<const std::string>(node + kFltLikePattern);
        pattern = text ? text->c_str() : "";
    }
    char* value = reinterpret_cast<char*>(a.buffer.data());
    value[a.buffer.size() - 1] = '\0';
    std::string& matched = e.header->pattern;
    rcFiltLikePattern(pattern, &matched);
    if (node[kFltLikeNoCase] == 1 || !stmt->connection || !rcTypeCharAttr(stmt->connection)) {
        rcCpUpperString(value);
        rcCpUpperString(matched.data());
    }
    uint32_t truth = rcLikeMatch(value, matched.c_str()) ? kTruthTrue : kTruthFalse;
    if (node[kFltLikeNegate] == 1) truth = truth == kTruthTrue ? kTruthFalse : kTruthTrue;
    return push(e, truth) ? Step::kOk : Step::kFail;
}

// Converts the list's literal values to the compare type once; later evaluations reuse them.
Step convertList(Statement* stmt, FilterInList* list, int16_t compareType) {
    const int16_t precision =
        rcTypeIsDecimal(compareType) ? static_cast<int16_t>(stmt->decimalPrecision) : 0;
    const int16_t scale =
        rcTypeIsDecimal(compareType) ? static_cast<int16_t>(stmt->decimalScale) : 0;
    std::vector<std::vector<uint8_t>> values(list->values.size());
    std::vector<uint32_t> lengths(list->values.size(), 0);
    for (size_t i = 0; i < list->values.size(); ++i) {
        const InListValue& v = list->values[i];
        if (v.isParam) continue;
        const bool text = v.type == SQL_CHAR;
        const void* source = text ? static_cast<const void*>(v.text.c_str()) : v.value;
        const uint32_t sourceLength = text ? static_cast<uint32_t>(v.text.size()) : v.length;
        std::vector<uint8_t>& out = values[i];
        out.assign(std::max<size_t>(v.text.size() + 1, kMinValueRoom + 2), 0);
        int32_t got = 0;
        uint16_t msg = rcCnvConvert(source, v.type, static_cast<int32_t>(sourceLength),
                                    kCnvModeExpression, out.data(), compareType,
                                    static_cast<int32_t>(out.size()), precision, scale, &got);
        if (msg != kMsgOk) {
            rcStmtAddError(stmt, msg, 0, nullptr);
            return Step::kFail;
        }
        lengths[i] = got > 0 ? static_cast<uint32_t>(got) : 0;
        if (compareType == SQL_CHAR) {
            auto* chars = reinterpret_cast<char*>(out.data());
            chars[trimmedLength(chars, out.size())] = '\0';
        }
    }
    list->compareValues = std::move(values);
    list->compareLengths = std::move(lengths);
    list->converted = 1;
    return Step::kOk;
}

Step evalIn(Eval& e, const uint8_t* node) {
    Statement* stmt = e.stmt;
    const int16_t compareType = widened(rdI16(node + kFltInCompareType));
    const uint16_t vs = rdU16(node + kFltInValueSlot);
    auto* list = pointerAt<FilterInList>(node + kFltInList);
    if (!list) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return Step::kFail;
    }
    FilterValueSlot& a = e.header->a;
    FilterValueSlot& b = e.header->b;
    if (!ensureRoom(a, roomFor(stmt, vs, kMinValueRoom))) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return Step::kFail;
    }
    const auto sizeA = static_cast<uint32_t>(a.buffer.size());
    uint32_t length = 0, isNull = 0;
    if (!runOk(rcExprRun(stmt, vs, compareType, a.buffer.data(), sizeA, &length, 0, &isNull)))
        return Step::kFail;
    if (isNull) return push(e, kTruthUnknown) ? Step::kOk : Step::kFail;
    Trim trim;
    if (compareType == SQL_CHAR) trim.apply(reinterpret_cast<char*>(a.buffer.data()), sizeA);
    if (!list->converted && convertList(stmt, list, compareType) == Step::kFail) return Step::kFail;
    const uint32_t collation = rcExprResultCollation(stmt, vs);
    const uint32_t testedLength = std::min(length, sizeA);
    // Like x = v1 OR x = v2 ...: a match is true whatever NULLs the list holds; without one, a
    // NULL value makes the answer unknown. Every parameter is read, also after a match, so
    // that one the compare type cannot hold fails the predicate whatever the order of the list
    // (as it fails the key ranges of an index scan, which read every value).
    bool sawNull = false;
    uint32_t truth = kTruthFalse;
    for (size_t i = 0; i < list->values.size(); ++i) {
        const InListValue& v = list->values[i];
        if (truth == kTruthTrue && !v.isParam) continue;
        const void* value = nullptr;
        uint32_t valueLength = 0;
        Trim paramTrim;
        if (v.isParam) {
            uint32_t room = std::max(sizeA, kPatternRoom);
            if (v.param) room = std::max(room, rcValueMaxLength(stmt, v.param) + 1);
            if (!ensureRoom(b, room)) {
                rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
                return Step::kFail;
            }
            uint32_t paramNull = 0;
            valueLength = static_cast<uint32_t>(b.buffer.size());
            if (rcParamFetchValue(stmt, v.param, b.buffer.data(), valueLength, compareType,
                                  &paramNull, &valueLength) < 0)
                return Step::kFail;
            if (paramNull) {
                sawNull = true;
                continue;
            }
            if (truth == kTruthTrue) continue;
            if (compareType == SQL_CHAR)
                paramTrim.apply(reinterpret_cast<char*>(b.buffer.data()), b.buffer.size());
            value = b.buffer.data();
        } else {
            value = list->compareValues[i].data();
            valueLength = list->compareLengths[i];
        }
        if (rcCmpValuesLen(stmt, compareType, 0, a.buffer.data(), testedLength, 0, value,
                           valueLength, collation, collation) == 0)
            truth = kTruthTrue;
    }
    if (truth != kTruthTrue && sawNull) truth = kTruthUnknown;
    return push(e, truth) ? Step::kOk : Step::kFail;
}

// Extended predicate: the arguments in the storage layer's descriptor and data blocks, and its
// answer (1 true, 2 unknown, anything else false).
Step evalStoragePred(Eval& e, const uint8_t* node) {
    Statement* stmt = e.stmt;
    auto* pred = pointerAt<FilterStoragePred>(node + kFltSpArgs);
    TamSession* session = stmt->connection ? stmt->connection->session : nullptr;
    if (!pred || !session) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return Step::kFail;
    }
    std::vector<uint8_t> value, desc, data;
    try {
        value.assign(kStorageValueRoom, 0);
        desc.assign(kStorageBlockSize, 0);
        data.assign(kStorageBlockSize, 0);
    } catch (const std::bad_alloc&) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return Step::kFail;
    }
    // The value type shared by the arguments that are bare columns; none when two differ.
    int16_t shared = 0;
    bool differ = false;
    for (const StoragePredArg& arg : pred->args) {
        if (!rcExprValuePtr(stmt, arg.slot)) continue;
        int16_t t = rcExprResultType(stmt, arg.slot);
        if (shared && shared != t) differ = true;
        if (!shared) shared = t;
    }
    if (differ) shared = 0;
    uint32_t descUsed = 4;
    uint32_t dataUsed = 4;
    auto appendData = [&](const void* bytes, uint32_t n) {
        uint32_t padded = (n + 3) & ~3u;
        if (dataUsed + padded > data.size()) return false;
        std::memcpy(data.data() + dataUsed, bytes, n);
        dataUsed += padded;
        return true;
    };
    for (const StoragePredArg& arg : pred->args) {
        if (descUsed + 16 > desc.size()) {
            rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
            return Step::kFail;
        }
        uint32_t kind = kStorageArgValue;
        uint32_t storageType = 0;
        uint32_t isNull = 0;
        const uint32_t where = dataUsed / 4;
        if (const TableRefColumn* column = rcExprValuePtr(stmt, arg.slot)) {
            // A column is handed as a reference: its cursor's storage handle and column id.
            kind = kStorageArgValueRecord;
            storageType = static_cast<uint32_t>(arg.storageType);
            uint8_t ref[12] = {};
            wrU64(ref, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(
                           column->cursor ? column->cursor->storage : nullptr)));
            wrU32(ref + 8, column->columnId);
            if (!appendData(ref, sizeof ref)) {
                rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
                return Step::kFail;
            }
        } else {
            int16_t engine = arg.engineType;
            int32_t drm = arg.storageType;
            if (!drm) {
                engine = shared ? shared : rcExprResultType(stmt, arg.slot);
                rcTypeToDrmType(stmt, engine, &drm);
            }
            storageType = static_cast<uint32_t>(drm);
            uint32_t length = 0;
            if (!runOk(rcExprRun(stmt, arg.slot, engine, value.data(), kStorageValueMax, &length, 0,
                                 &isNull)))
                return Step::kFail;
            if (!isNull) {
                const uint8_t* bytes = value.data();
                uint32_t n = std::min(length, kStorageValueMax);
                uint8_t bit = 0;
                std::vector<uint8_t> framed;
                if (isCharType(engine)) {
                    auto* text = reinterpret_cast<char*>(value.data());
                    n = static_cast<uint32_t>(strnlen(text, kStorageValueMax));
                    if (TamTranslateChars(session, stmt, engine, text, n, kStorageValueMax) != 0)
                        return Step::kFail;
                    n = static_cast<uint32_t>(strnlen(text, kStorageValueMax)) + 1;
                } else if (engine == SQL_BIT) {
                    bit = value[0] == 1 ? 255 : 0;
                    bytes = &bit;
                    n = 1;
                } else if (engine == SQL_LONGVARBINARY) {
                    framed.resize(4 + n);
                    wrU32(framed.data(), n);
                    std::memcpy(framed.data() + 4, value.data(), n);
                    bytes = framed.data();
                    n = static_cast<uint32_t>(framed.size());
                }
                if (!appendData(bytes, n)) {
                    rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
                    return Step::kFail;
                }
            }
        }
        uint8_t* d = desc.data() + descUsed;
        wrU32(d, kind);
        wrU32(d + 4, storageType);
        wrU32(d + 8, where);
        wrU32(d + 12, isNull);
        descUsed += 16;
    }
    wrU32(desc.data(), descUsed);
    wrU32(data.data(), dataUsed);
    {
        // Under the engine lock, so that the push-down display is not closed while it is
        // written.
        EngineLockGuard lock;
        rcSpyDumpPredicates(static_cast<int32_t>(rdU32(node + kFltSpProcedure)), desc.data(),
                            data.data(), rcSpyPushDownDisplay());
    }
    uint32_t answer = 0;
    int32_t rc = TamEvalPredicate(
        session, rdU32(node + kFltSpProcedure), reinterpret_cast<uintptr_t>(desc.data()),
        reinterpret_cast<uintptr_t>(data.data()), reinterpret_cast<uintptr_t>(&answer));
    if (rc < 0) {
        uint16_t id = TamErrorMessageId(rc);
        rcStmtAddError(stmt, id == 65535 ? uint32_t{kMsgGeneralError} : id, rc, nullptr);
        return Step::kFail;
    }
    const uint32_t truth = answer == 1 ? kTruthTrue : answer == 2 ? kTruthUnknown : kTruthFalse;
    return push(e, truth) ? Step::kOk : Step::kFail;
}

// The failure of a node: the filter's name goes with the diagnostic.
int16_t failed(Eval& e) {
    if (!e.header->name.empty()) {
        const char* head = rcStringTableFind(kTextPredError);
        std::string text = std::string(head ? head : "") + e.header->name;
        rcStmtAddError(e.stmt, kMsgFilterError, 0, text.c_str());
    }
    e.program->top = e.base;
    --e.program->depth;
    return -1;
}

int16_t evaluate(Statement* stmt, uint16_t offset, uint32_t* truth) {
    FilterProgram* p = stmt ? stmt->filterProgram : nullptr;
    // Only the offset of a filter built whole names one (the list is in ascending order).
    if (!p || !std::binary_search(p->filters.begin(), p->filters.end(), offset)) {
        if (stmt) rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    auto* header = pointerAt<FilterHeader>(p->code.data() + offset + kFltHdrRecord);
    if (p->depth == 0) p->top = 0;
    Eval e{stmt, p, header, p->top};
    ++p->depth;
    uint32_t pc = offset + kFltHeaderSize;
    for (;;) {
        // Each node is read into a copy: an operand's run may build filters (the end tests of
        // a key range opened inside it), which can move the code buffer.
        uint8_t node[kFltNodeMax] = {};
        const uint8_t length = pc + kFltPlainLength <= p->used ? p->code[pc + 1] : 0;
        if (length < kFltPlainLength || length > kFltNodeMax || pc + length > p->used) {
            rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
            return failed(e);
        }
        std::memcpy(node, p->code.data() + pc, length);
        const uint8_t op = node[0];
        Step step = Step::kOk;
        switch (op) {
            case kFltOpEnd: {
                if (p->top != e.base + 1) {
                    rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
                    return failed(e);
                }
                *truth = p->stack[e.base];
                p->top = e.base;
                header->primed = 1;
                --p->depth;
                return 0;
            }
            case kFltOpCompare: step = evalCompare(e, node); break;
            case kFltOpLike: step = evalLike(e, node); break;
            case kFltOpTruth: step = evalTruth(e, node); break;
            case kFltOpIn: step = evalIn(e, node); break;
            case kFltOpStoragePred: step = evalStoragePred(e, node); break;
            case kFltOpSubquery: {
                // The subquery answers true, false, unknown or a failure (posted).
                auto* subquery = pointerAt<PlanSubquery>(node + kFltSqNode);
                const uint16_t answer = rcSubqEvaluate(stmt, subquery);
                if (answer == kSubqFailed)
                    step = Step::kFail;
                else if (!push(e, answer == kSubqTrue    ? kTruthTrue
                                  : answer == kSubqFalse ? kTruthFalse
                                                         : kTruthUnknown))
                    step = Step::kFail;
                break;
            }
            case kFltOpAnd:
            case kFltOpOr: {
                if (p->top < e.base + 2) {
                    rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
                    step = Step::kFail;
                    break;
                }
                const uint32_t r = p->stack[--p->top];
                uint32_t& l = p->stack[p->top - 1];
                if (op == kFltOpAnd)
                    l = l == kTruthFalse || r == kTruthFalse ? kTruthFalse
                        : l == kTruthTrue && r == kTruthTrue ? kTruthTrue
                                                             : kTruthUnknown;
                else
                    l = l == kTruthTrue || r == kTruthTrue         ? kTruthTrue
                        : l == kTruthUnknown || r == kTruthUnknown ? kTruthUnknown
                                                                   : kTruthFalse;
                break;
            }
            case kFltOpNot: {
                if (p->top < e.base + 1) {
                    rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
                    step = Step::kFail;
                    break;
                }
                uint32_t& v = p->stack[p->top - 1];
                if (v == kTruthTrue)
                    v = kTruthFalse;
                else if (v == kTruthFalse)
                    v = kTruthTrue;
                break;
            }
            case kFltOpShortCircuit: {
                // From the second evaluation on (the first runs every node): the right operand
                // is skipped only when the left one decides alone, a false one for AND and a
                // true one for OR. An unknown left value decides neither: unknown AND false is
                // false, and NOT of it is true.
                if (header->primed && p->top > e.base) {
                    const uint32_t left = p->stack[p->top - 1];
                    const uint8_t kind = node[kFltScKind];
                    if ((kind == 1 && left == kTruthFalse) || (kind == 2 && left == kTruthTrue)) {
                        pc = offset + rdU16(node + kFltScTarget);
                        continue;
                    }
                }
                break;
            }
            default:
                // Anything the builder never writes.
                rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
                step = Step::kFail;
                break;
        }
        if (step == Step::kFail) return failed(e);
        pc += length;
    }
}

}  // namespace

void rcFiltLikePattern(const char* pattern, std::string* out) {
    out->clear();
    for (const char* p = pattern ? pattern : ""; *p; ++p) {
        if (*p == '\\' && p[1] && p[1] != '%' && p[1] != '_' && p[1] != '\\') {
            // The matcher would read the next character as escaped: the backslash itself is
            // escaped instead.
            out->append("\\\\");
            continue;
        }
        if (*p == '\\' && p[1]) {
            out->push_back(*p++);
        }
        out->push_back(*p);
    }
}

int16_t rcFiltEvaluate(Statement* stmt, uint16_t offset, uint16_t* result) {
    uint32_t truth = 0;
    if (evaluate(stmt, offset, &truth) < 0) return -1;
    *result = static_cast<uint16_t>(truth);
    return 0;
}

int16_t rcFiltEvalPredicate(Statement* stmt, uint16_t offset, uint16_t* result) {
    uint32_t truth = 0;
    if (evaluate(stmt, offset, &truth) < 0) return -1;
    *result = truth == kTruthTrue ? 1 : 0;
    return 0;
}
