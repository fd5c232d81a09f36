// The filter builder: compiles a checked predicate tree into a filter of the statement's filter
// program (postfix nodes, operands compiled into expression slots), and the two one-node
// filters of subquery comparisons and key-range end tests. Each filter is assembled apart and
// appended whole, since compiling an operand may build another filter (an IF condition) in
// the middle. Runs inside the prepare.
#include "compiler/filters.h"

#include <sqlext.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/byte_order.h"
#include "common/list.h"
#include "common/messages.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "resources/string_table.h"
#include "sql/node_kinds.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "values/converter.h"
#include "values/dynamic_params.h"
#include "values/expr_program.h"
#include "values/type_lookup.h"
#include "values/type_rules.h"
#include "values/type_table.h"

namespace {

constexpr uint32_t kMsgLongCompare = 11309;       // "Filter comparisons will be limited to ..."
constexpr uint32_t kMsgUnsupportedSql = 11405;    // "37000Unsupported SQL command in statement."
constexpr uint32_t kMsgPredIncompatible = 11452;  // "S1000Incompatible types in predicate."
constexpr uint32_t kMsgBadDrmType = 11468;   // "S1000Invalid or duplicate DRM_COLTYP specified."
constexpr uint32_t kMsgBadArgument = 11487;  // "S1000Invalid or missing argument."

constexpr size_t kNameBuffer = 128;     // the filter's name: the predicate's text, cut
constexpr uint32_t kLongOperand = 256;  // operands longer than this draw the 11309 warning
constexpr size_t kInTextMax = 255;      // characters of an IN-list character literal
constexpr size_t kInVendorMax = 254;    // characters of an IN-list date or time literal
constexpr size_t kUserIdSize = 255;
constexpr uint32_t kProcKindName = 16;  // procedure argument rows consumed without an entry
constexpr uint32_t kProcKindWord = 128;

bool isCharType(int16_t t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }

// One filter being assembled: its bytes, header first, and the truth values its nodes leave
// on the evaluation stack, which must come to exactly one.
struct Build {
    Build(Statement* s, FilterProgram* p) : stmt(s), program(p) {}
    Statement* stmt;
    FilterProgram* program;
    FilterHeader* header = nullptr;
    std::vector<uint8_t> code;
    int values = 0;
};

int16_t post(Statement* stmt, uint32_t id, const char* text = nullptr) {
    rcStmtAddError(stmt, id, 0, text);
    return -1;
}

// Reserves the next node with its op and length written; its position goes to *at. 0, or -1
// with 5136 posted when the filter would outgrow the code buffer.
int16_t rcFltNodeAlloc(Build& b, uint8_t op, uint8_t length, size_t* at) {
    if (b.code.size() + length > kFltCodeMax) return post(b.stmt, kMsgMemoryError);
    *at = b.code.size();
    b.code.resize(b.code.size() + length, 0);
    b.code[*at] = op;
    b.code[*at + 1] = length;
    switch (op) {
        case kFltOpAnd:
        case kFltOpOr: --b.values; break;
        case kFltOpNot:
        case kFltOpShortCircuit:
        case kFltOpEnd: break;
        default: ++b.values; break;
    }
    return 0;
}

uint8_t* at(Build& b, size_t position) { return b.code.data() + position; }

void putPointer(uint8_t* where, const void* pointer) {
    wrU64(where, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)));
}

int16_t emitPlain(Build& b, uint8_t op) {
    size_t p = 0;
    return rcFltNodeAlloc(b, op, kFltPlainLength, &p);
}

// Starts a filter: the header record, owned by the program, and the header bytes naming it.
void begin(Build& b, const std::string& name) {
    b.program->headers.push_back(std::make_unique<FilterHeader>());
    b.header = b.program->headers.back().get();
    b.header->name = name;
    b.code.assign(kFltHeaderSize, 0);
    putPointer(b.code.data() + kFltHdrRecord, b.header);
}

// Ends the filter with its end node and appends it to the program, growing the code buffer in
// steps. 0 with the offset, or -1 with 5136 posted (nothing is appended).
int16_t finish(Build& b, uint16_t* offset) {
    if (emitPlain(b, kFltOpEnd) < 0) return -1;
    if (b.values != 1) return post(b.stmt, kMsgUnsupportedSql);
    FilterProgram* p = b.program;
    const size_t needed = static_cast<size_t>(p->used) + b.code.size();
    if (needed > kFltCodeMax) return post(b.stmt, kMsgMemoryError);
    size_t capacity = p->code.size();
    while (capacity < needed) capacity += kFltCodeStep;
    if (capacity != p->code.size()) p->code.resize(capacity, 0);
    p->filters.push_back(p->used);
    std::memcpy(p->code.data() + p->used, b.code.data(), b.code.size());
    *offset = p->used;
    p->used = static_cast<uint16_t>(needed);
    return 0;
}

// The type record of an operand: the first typed Expression, parameter marker or column
// reference of the subtree, the operand itself first (a bare parameter's Expression holds the
// record its marker was typed with).
const TableRefColumn* recordOf(const ParseNode* node) {
    if (!node) return nullptr;
    if (node->attr1 && (node->kind == kSymExpression || node->kind == kSymDynamicParm ||
                        node->kind == kSymColName))
        return reinterpret_cast<const TableRefColumn*>(node->attr1);
    for (const ParseNode* c = node->child; c; c = c->next)
        if (const TableRefColumn* r = recordOf(c)) return r;
    return nullptr;
}

int16_t compileSlot(Build& b, ParseNode* expression, int16_t hint, uint16_t* slot) {
    return rcExprCompile(b.stmt, expression, slot, hint) < 0 ? -1 : 0;
}

void warnLong(Statement* stmt) {
    const char* text = rcStringTableFind(kMsgLongCompare);
    rcStmtAddError(stmt, kMsgGeneralWarning, 0, text ? text : "");
}

uint8_t compareCode(uint16_t token) {
    switch (token) {
        case kTokEq: return 1;
        case kTokGt: return 2;
        case kTokGe: return 3;
        case kTokLt: return 4;
        case kTokLe: return 5;
        case kTokNe: return 6;
        default: return 0;
    }
}

struct Operand {
    int16_t type;
    uint32_t length;
    uint16_t scale;
    uint16_t slot;
};

int16_t emitCompare(Build& b, const Operand& left, uint8_t code, const Operand& right) {
    size_t n = 0;
    if (rcFltNodeAlloc(b, kFltOpCompare, kFltCompareLength, &n) < 0) return -1;
    uint8_t* node = at(b, n);
    wrU32(node + kFltCmpLeftType, static_cast<uint32_t>(static_cast<int32_t>(left.type)));
    wrU32(node + kFltCmpLeftLength, left.length);
    wrU16(node + kFltCmpLeftScale, left.scale);
    wrU16(node + kFltCmpLeftSlot, left.slot);
    node[kFltCmpCode] = code;
    wrU16(node + kFltCmpRightSlot, right.slot);
    wrU32(node + kFltCmpRightType, static_cast<uint32_t>(static_cast<int32_t>(right.type)));
    wrU32(node + kFltCmpRightLength, right.length);
    wrU16(node + kFltCmpRightScale, right.scale);
    return 0;
}

Operand operandOf(const TableRefColumn* r, uint16_t slot) {
    return Operand{r->sqlType, r->length, r->scale, slot};
}

// A subquery in a predicate is rewritten into a subquery leaf before filters are built; one
// that is still in the tree has no plan to run, so it is refused, never run in another form.
int16_t refuseSubquery(Build& b) { return post(b.stmt, kMsgUnsupportedSql); }

// The leaf that stands for a rewritten subquery predicate: its plan node, evaluated per row.
int16_t compileSubqueryLeaf(Build& b, ParseNode* leaf) {
    if (!leaf->attr1) return post(b.stmt, kMsgGeneralError);
    size_t n = 0;
    if (rcFltNodeAlloc(b, kFltOpSubquery, kFltSubqueryLength, &n) < 0) return -1;
    putPointer(at(b, n) + kFltSqNode, reinterpret_cast<const void*>(leaf->attr1));
    return 0;
}

int16_t compileNode(Build& b, ParseNode* node);

int16_t compileComparePredicate(Build& b, ParseNode* node) {
    ParseNode* left = node->child;
    ParseNode* op = left ? left->next : nullptr;
    ParseNode* third = op ? op->next : nullptr;
    ParseNode* right = third && third->kind == kSymExprOrSubQuery ? third->child : third;
    if (!left || !op || !right) return post(b.stmt, kMsgGeneralError);
    if (right->kind != kSymExpression) return refuseSubquery(b);
    uint8_t code = compareCode(op->child ? op->child->kind : op->kind);
    const TableRefColumn* lr = recordOf(left);
    const TableRefColumn* rr = recordOf(right);
    if (!code || !lr || !rr) return post(b.stmt, kMsgGeneralError);
    const int16_t hint = rcExprCommonDateType(rr->sqlType, lr->sqlType);
    uint16_t ls = 0, rs = 0;
    if (compileSlot(b, left, hint, &ls) < 0 || compileSlot(b, right, hint, &rs) < 0) return -1;
    if (rcExprResultLength(b.stmt, ls) > kLongOperand ||
        rcExprResultLength(b.stmt, rs) > kLongOperand)
        warnLong(b.stmt);
    return emitCompare(b, operandOf(lr, ls), code, operandOf(rr, rs));
}

// The NOT_Opt of a predicate, when its chain after the tested value holds one.
bool negatedAt(const ParseNode* from) {
    for (const ParseNode* c = from; c; c = c->next)
        if (c->kind == kSymNOTOpt || c->kind == kTokNot) return true;
    return false;
}

int16_t compileBetween(Build& b, ParseNode* node) {
    ParseNode* value = node->child;
    ParseNode* keyword = value ? value->next : nullptr;
    bool negated = false;
    if (keyword && (keyword->kind == kSymNOTOpt || keyword->kind == kTokNot)) {
        negated = true;
        keyword = keyword->next;
    }
    ParseNode* low = keyword ? keyword->next : nullptr;
    ParseNode* andToken = low ? low->next : nullptr;
    ParseNode* high = andToken ? andToken->next : nullptr;
    const TableRefColumn* vr = recordOf(value);
    const TableRefColumn* lr = recordOf(low);
    const TableRefColumn* hr = recordOf(high);
    if (!vr || !lr || !hr) return post(b.stmt, kMsgGeneralError);
    uint16_t vs = 0, ls = 0, hs = 0;
    const int16_t lowHint = rcExprCommonDateType(lr->sqlType, vr->sqlType);
    if (compileSlot(b, value, lowHint, &vs) < 0 || compileSlot(b, low, lowHint, &ls) < 0) return -1;
    if (rcExprResultLength(b.stmt, vs) > kLongOperand ||
        rcExprResultLength(b.stmt, ls) > kLongOperand)
        warnLong(b.stmt);
    if (emitCompare(b, operandOf(vr, vs), compareCode(kTokGe), operandOf(lr, ls)) < 0) return -1;
    const int16_t highHint = rcExprCommonDateType(hr->sqlType, vr->sqlType);
    if (compileSlot(b, high, highHint, &hs) < 0) return -1;
    if (rcExprResultLength(b.stmt, hs) > kLongOperand) warnLong(b.stmt);
    if (emitCompare(b, operandOf(vr, vs), compareCode(kTokLe), operandOf(hr, hs)) < 0) return -1;
    if (emitPlain(b, kFltOpAnd) < 0) return -1;
    return negated ? emitPlain(b, kFltOpNot) : 0;
}

int16_t compileNull(Build& b, ParseNode* node) {
    ParseNode* value = node->child;
    if (!value) return post(b.stmt, kMsgGeneralError);
    uint16_t slot = 0;
    if (compileSlot(b, value, 0, &slot) < 0) return -1;
    size_t n = 0;
    if (rcFltNodeAlloc(b, kFltOpTruth, kFltTruthLength, &n) < 0) return -1;
    at(b, n)[kFltTruthTest] = negatedAt(value->next) ? 1 : 2;
    wrU16(at(b, n) + kFltTruthSlot, slot);
    return 0;
}

std::string userId(Statement* stmt) {
    char user[kUserIdSize] = {};
    uint32_t length = 0;
    if (stmt->connection) rcConGetUserId(stmt->connection, user, sizeof user, &length);
    return user;
}

// The text of a quoted literal without its opening quote and without a closing quote at its
// end.
std::string unquoted(const char* text) {
    std::string s = text ? text : "";
    if (!s.empty() && s[0] == '\'') s.erase(0, 1);
    if (!s.empty() && s.back() == '\'') s.pop_back();
    return s;
}

int16_t emitLike(Build& b, uint16_t valueSlot, uint8_t negate, uint16_t patternSlot,
                 const std::string* pattern) {
    size_t n = 0;
    if (rcFltNodeAlloc(b, kFltOpLike, kFltLikeLength, &n) < 0) return -1;
    uint8_t* node = at(b, n);
    wrU16(node + kFltLikeValueSlot, valueSlot);
    wrU32(node + kFltLikeParamFlag, pattern ? 0 : 1);
    node[kFltLikeNegate] = negate;
    wrU16(node + kFltLikePatternSlot, patternSlot);
    putPointer(node + kFltLikePattern, pattern);
    return 0;
}

const std::string* keepPattern(Build& b, std::string text) {
    b.program->patterns.push_back(std::make_unique<std::string>(std::move(text)));
    return b.program->patterns.back().get();
}

int16_t compileLike(Build& b, ParseNode* node) {
    ParseNode* value = node->child;
    ParseNode* op = value ? value->next : nullptr;
    ParseNode* pattern = op ? op->next : nullptr;
    if (!pattern) return post(b.stmt, kMsgGeneralError);
    const uint16_t token = op->child ? op->child->kind : op->kind;
    const uint8_t negate = token == kTokNotLike ? 1 : 2;
    uint16_t vs = 0;
    if (compileSlot(b, value, 0, &vs) < 0) return -1;
    // The pattern is an Expression directly around its leaf or marker.
    ParseNode* leaf = pattern;
    while (leaf && leaf->kind == kSymExpression && leaf->child) leaf = leaf->child;
    if (leaf && leaf->kind == kSymDynamicParm) {
        uint16_t ps = 0;
        if (compileSlot(b, pattern, 0, &ps) < 0) return -1;
        return emitLike(b, vs, negate, ps, nullptr);
    }
    if (leaf && leaf->kind == kTokCharStrLit)
        return emitLike(b, vs, negate, 0, keepPattern(b, unquoted(leaf->text)));
    if (leaf && leaf->kind == kTokUser)
        return emitLike(b, vs, negate, 0, keepPattern(b, userId(b.stmt)));
    return post(b.stmt, kMsgGeneralError);
}

// ---- IN lists ----

// Converts a literal's text into a fixed-size value of type: the converter's message (5100
// when it went well, 5102 when cut).
uint16_t convertText(Statement* stmt, const std::string& text, int16_t type, InListValue* v) {
    int32_t out = 0;
    const int16_t precision =
        rcTypeIsDecimal(type) ? static_cast<int16_t>(stmt->decimalPrecision) : 0;
    const int16_t scale = rcTypeIsDecimal(type) ? static_cast<int16_t>(stmt->decimalScale) : 0;
    std::memset(v->value, 0, sizeof v->value);
    uint16_t msg =
        rcCnvConvert(text.c_str(), SQL_CHAR, static_cast<int32_t>(text.size()), kCnvModeExpression,
                     v->value, type, sizeof v->value, precision, scale, &out);
    v->type = type;
    v->length = rcTypeStorageSize(v->value, type);
    return msg;
}

int16_t inLiteral(Build& b, ParseNode* literal, char sign, int16_t* inType, InListValue* v) {
    Statement* stmt = b.stmt;
    ParseNode* leaf = literal;
    while (leaf && leaf->child && leaf->kind != kKindVendorStrLit) leaf = leaf->child;
    if (!leaf) return post(stmt, kMsgGeneralError);
    const std::string signText = sign == '-' ? "-" : "";
    switch (leaf->kind) {
        case kTokCharStrLit: {
            std::string text = unquoted(leaf->text);
            if (text.size() > kLongOperand) warnLong(stmt);
            if (text.size() > kInTextMax) text.resize(kInTextMax);
            v->type = SQL_CHAR;
            v->text = std::move(text);
            return 0;
        }
        case kKindVendorStrLit: {
            // The escape's text is checked against its own type and kept as text; the list is
            // compared in that type.
            std::string text = leaf->text && leaf->text[0] ? leaf->text + 1 : "";
            if (!text.empty() && text.back() == '\'') text.pop_back();
            if (text.size() > kInVendorMax) text.resize(kInVendorMax);
            int16_t own = 0;
            if (rcTypeMap(stmt, static_cast<int16_t>(leaf->attr1), &own) != 0 || !own)
                return post(stmt, kMsgDriverNotCapable);
            InListValue check;
            uint16_t msg = convertText(stmt, text, own, &check);
            if (msg != kMsgOk) return post(stmt, msg);
            v->type = SQL_CHAR;
            v->text = std::move(text);
            *inType = own;
            return 0;
        }
        case kTokUsintLit: {
            errno = 0;
            long long n = std::strtoll(leaf->text ? leaf->text : "0", nullptr, 10);
            if (sign == '-') n = -n;
            if (errno == 0 && n >= INT32_MIN && n <= INT32_MAX) {
                v->type = SQL_INTEGER;
                wrI32(v->value, static_cast<int32_t>(n));
                v->length = 4;
                return 0;
            }
            // Beyond 32 bits the value is kept exactly as a double rather than wrapped.
            v->type = SQL_DOUBLE;
            wrF64(v->value,
                  std::strtod((signText + (leaf->text ? leaf->text : "")).c_str(), nullptr));
            v->length = 8;
            return 0;
        }
        case kTokApproxNumLit: {
            const int16_t type = *inType == SQL_REAL ? SQL_REAL : SQL_DOUBLE;
            uint16_t msg = convertText(stmt, signText + (leaf->text ? leaf->text : ""), type, v);
            return msg == kMsgOk ? 0 : post(stmt, msg);
        }
        case kTokDecnumLit: {
            const std::string text = signText + (leaf->text ? leaf->text : "");
            int16_t type = SQL_DOUBLE;
            if (*inType == kEngineNumeric || *inType == kEngineCurrency)
                type = *inType;
            else if (*inType == SQL_REAL)
                type = SQL_REAL;
            uint16_t msg = convertText(stmt, text, type, v);
            if (msg == kMsgOk) return 0;
            if (msg == kMsgDataTruncated && (type == SQL_DOUBLE || type == SQL_REAL)) {
                rcStmtAddError(stmt, msg, 0, nullptr);
                return 0;
            }
            return post(stmt, msg);
        }
        default: return post(stmt, kMsgGeneralError);
    }
}

// The type the tested value and the values are compared in. A character list compares as
// text (the numeric ladder would make text a tinyint); any other list in the highest type of
// its literal values and the IN type.
int16_t compareTypeOf(const FilterInList& list, int16_t inType) {
    if (isCharType(inType)) return inType;
    int16_t type = kEngineTinyint;
    for (const InListValue& v : list.values)
        if (!v.isParam) type = rcTypeCommon(type, v.type);
    return rcTypeCommon(type, inType);
}

int16_t compileIn(Build& b, ParseNode* node) {
    Statement* stmt = b.stmt;
    ParseNode* value = node->child;
    const TableRefColumn* tested = recordOf(value);
    if (!value || !tested) return post(stmt, kMsgGeneralError);
    const bool negated = negatedAt(value->next);
    ParseNode* right = value->next;
    while (right && right->kind != kSymValueListORSubQuery) right = right->next;
    ParseNode* values = nullptr;
    for (ParseNode* c = right ? right->child : nullptr; c; c = c->next) {
        if (c->kind == kSymSubQuery) return refuseSubquery(b);
        if (c->kind == kSymValueList) values = c;
    }
    if (!values) return post(stmt, kMsgGeneralError);

    const int16_t own = tested->sqlType;
    const int16_t hint = rcExprCommonDateType(own, own);
    uint16_t slot = 0;
    if (compileSlot(b, value, hint, &slot) < 0) return -1;
    if (rcExprResultLength(stmt, slot) > kLongOperand) warnLong(stmt);
    int16_t inType = hint ? hint : own;

    b.program->inLists.push_back(std::make_unique<FilterInList>());
    FilterInList* list = b.program->inLists.back().get();
    for (ParseNode* v = values->child; v; v = v->next) {
        if (v->kind != kSymValue) continue;
        ParseNode* c = v->child;
        char sign = 0;
        if (c && (c->kind == kTokPlus || c->kind == kTokMinus)) {
            sign = c->kind == kTokMinus ? '-' : '+';
            c = c->next;
        }
        if (!c) return post(stmt, kMsgGeneralError);
        InListValue entry;
        if (c->kind == kSymDynamicParm) {
            if (rcParamGetOrCreate(stmt, static_cast<uint16_t>(c->attr2), &entry.param) < 0 ||
                !entry.param)
                return -1;
            entry.isParam = 1;
        } else if (c->kind == kTokUser) {
            entry.type = SQL_CHAR;
            entry.text = userId(stmt);
        } else if (inLiteral(b, c, sign, &inType, &entry) < 0) {
            return -1;
        }
        list->values.push_back(std::move(entry));
    }
    if (inType == SQL_DATE || inType == SQL_TIMESTAMP) {
        for (InListValue& v : list->values) {
            if (v.isParam) continue;
            // Only texts become dates; a number in a date list is no date.
            if (v.type != SQL_CHAR) return post(stmt, kMsgPredIncompatible);
            uint16_t msg = convertText(stmt, v.text, inType, &v);
            if (msg != kMsgOk) return post(stmt, msg);
            v.text.clear();
        }
    }
    if (list->values.size() > UINT16_MAX) return post(stmt, kMsgUnsupportedSql);
    size_t n = 0;
    if (rcFltNodeAlloc(b, kFltOpIn, kFltInLength, &n) < 0) return -1;
    uint8_t* in = at(b, n);
    wrI16(in + kFltInType, inType);
    wrI16(in + kFltInCompareType, compareTypeOf(*list, inType));
    wrU32(in + kFltInTestedLength, tested->length);
    wrU16(in + kFltInTestedScale, tested->scale);
    wrU16(in + kFltInValueSlot, slot);
    wrU16(in + kFltInCount, static_cast<uint16_t>(list->values.size()));
    putPointer(in + kFltInList, list);
    return negated ? emitPlain(b, kFltOpNot) : 0;
}

// ---- Extended predicates ----

int16_t compileStoragePredicate(Build& b, ParseNode* node) {
    Statement* stmt = b.stmt;
    std::vector<ParseNode*> args;
    for (ParseNode* c = node->child; c; c = c->next)
        if (c->kind != kTokComma) args.push_back(c);
    uint32_t position = 0;
    ParseNode* name = nullptr;
    for (uint32_t i = 0; i < args.size() && !name; ++i)
        if (args[i]->kind == kKindExtPredName) {
            name = args[i];
            position = i;
        }
    List* procedures = stmt->connection ? rcConGetProcedureList(stmt->connection) : nullptr;
    TamProcedure* proc =
        name && name->child ? TamFindProcedure(procedures, name->child->text, position) : nullptr;
    if (!proc) return post(stmt, kMsgBadArgument);
    // The common type of the bare column arguments stands for arguments without a type.
    int16_t common = 0;
    for (ParseNode* arg : args) {
        ParseNode* col = arg->kind == kSymExpression ? PrsExprColName(arg) : nullptr;
        const TableRefColumn* r = col ? recordOf(col) : nullptr;
        if (r) common = common ? rcTypeCommon(common, r->sqlType) : r->sqlType;
    }
    b.program->storagePreds.push_back(std::make_unique<FilterStoragePred>());
    FilterStoragePred* pred = b.program->storagePreds.back().get();
    pred->procedure = proc->number;
    const uint32_t parameters = rcListCount(proc->columns);
    for (uint32_t i = 0; i < args.size(); ++i) {
        if (i >= parameters) return post(stmt, kMsgBadArgument);
        const auto* param = static_cast<const TamProcColumn*>(rcListAt(proc->columns, i));
        if (param->kind == kProcKindName || param->kind == kProcKindWord) continue;
        StoragePredArg arg;
        arg.storageType = static_cast<int32_t>(param->value);
        if (arg.storageType != 0) {
            if (rcTypeFromDrmType(stmt, static_cast<int16_t>(arg.storageType), &arg.engineType) !=
                    0 ||
                arg.engineType == 0)
                return post(stmt, kMsgBadDrmType);
        } else {
            arg.engineType = common;
        }
        if (compileSlot(b, args[i], rcExprCommonDateType(arg.engineType, 0), &arg.slot) < 0)
            return -1;
        pred->args.push_back(arg);
    }
    size_t n = 0;
    if (rcFltNodeAlloc(b, kFltOpStoragePred, kFltStoragePredLength, &n) < 0) return -1;
    wrU32(at(b, n) + kFltSpProcedure, pred->procedure);
    putPointer(at(b, n) + kFltSpArgs, pred);
    return 0;
}

// ---- The walk ----

// The operands of a connective: left operand, the short-circuit test, right operand and the
// operator; the test jumps to the node after the operator.
int16_t compileConnective(Build& b, ParseNode* left, ParseNode* connective) {
    const bool isAnd = connective->kind == kTokAnd;
    if (compileNode(b, left) < 0) return -1;
    size_t test = 0;
    if (rcFltNodeAlloc(b, kFltOpShortCircuit, kFltShortCircuitLength, &test) < 0) return -1;
    at(b, test)[kFltScKind] = isAnd ? 1 : 2;
    if (compileNode(b, connective->next) < 0) return -1;
    if (emitPlain(b, isAnd ? kFltOpAnd : kFltOpOr) < 0) return -1;
    wrU16(at(b, test) + kFltScTarget, static_cast<uint16_t>(b.code.size()));
    return 0;
}

int16_t compileNode(Build& b, ParseNode* node) {
    if (!node) return post(b.stmt, kMsgGeneralError);
    switch (node->kind) {
        case kTokNot:
            if (compileNode(b, node->next) < 0) return -1;
            return emitPlain(b, kFltOpNot);
        case kTokLParen: return compileNode(b, node->next);
        case kSymSearchCond: {
            // A condition of two operands joined by AND or OR (as the grammar builds it, or
            // as the analysis ANDs predicates together), else one operand, NOT included. The
            // node is compiled alone: siblings of its own belong to the condition around it.
            ParseNode* first = node->child;
            ParseNode* connective = first ? first->next : nullptr;
            if (connective && (connective->kind == kTokAnd || connective->kind == kTokOr) &&
                connective->next)
                return compileConnective(b, first, connective);
            return compileNode(b, first);
        }
        case kSymComparePredicate: return compileComparePredicate(b, node);
        case kSymBetweenPredicate: return compileBetween(b, node);
        case kSymInPredicate: return compileIn(b, node);
        case kSymLikePredicate: return compileLike(b, node);
        case kSymNullPredicate: return compileNull(b, node);
        case kSymExistsPredicate:
        case kSymQuantifiedPredicate: return refuseSubquery(b);
        case kKindSubQueryPredicate: return compileSubqueryLeaf(b, node);
        case kSymVendorStringPredicate: return compileStoragePredicate(b, node);
        default:
            // A wrapper (Predicate, BooleanPrimary, ...) stands for its first child; a leaf
            // here is no predicate.
            if (!node->child) return post(b.stmt, kMsgUnsupportedSql);
            return compileNode(b, node->child);
    }
}

std::string nameOf(const ParseNode* predicate) {
    char text[kNameBuffer] = {};
    if (predicate)
        rcSemExprText(predicate->child ? predicate->child : predicate, text, sizeof text);
    // A leaf's text stands alone; rcSemExprText would go on with its siblings.
    if (predicate && !predicate->child) {
        std::strncpy(text, predicate->text ? predicate->text : "", sizeof text - 1);
        text[sizeof text - 1] = '\0';
    }
    return text;
}

FilterProgram* programOf(Statement* stmt) {
    if (!stmt->filterProgram && rcFltProgramCreate(stmt) < 0) return nullptr;
    return stmt->filterProgram;
}

// Runs one build behind the module boundary: memory failures become 5136.
template <typename Body>
int16_t guarded(Statement* stmt, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return post(stmt, kMsgMemoryError);
    }
}

}  // namespace

int16_t rcFltProgramCreate(Statement* stmt) {
    if (stmt->filterProgram) return 0;
    auto* p = new (std::nothrow) FilterProgram;
    if (!p) return post(stmt, kMsgMemoryError);
    try {
        p->stack.assign(kFltStackEntries, 0);
        p->code.assign(kFltCodeStep, 0);
    } catch (const std::bad_alloc&) {
        delete p;
        return post(stmt, kMsgMemoryError);
    }
    stmt->filterProgram = p;
    return 0;
}

void rcFltProgramFree(Statement* stmt) {
    delete stmt->filterProgram;
    stmt->filterProgram = nullptr;
}

int16_t rcFltBuild(Statement* stmt, ParseNode* predicate, uint16_t* offset) {
    return guarded(stmt, [&]() -> int16_t {
        FilterProgram* p = programOf(stmt);
        if (!p) return -1;
        Build b{stmt, p};
        begin(b, nameOf(predicate));
        if (compileNode(b, predicate) < 0) return -1;
        return finish(b, offset);
    });
}

int16_t rcFltBuildExpr(Statement* stmt, uint16_t leftSlot, uint16_t rightSlot,
                       uint16_t compareToken, uint16_t* offset) {
    return guarded(stmt, [&]() -> int16_t {
        FilterProgram* p = programOf(stmt);
        if (!p) return -1;
        Build b{stmt, p};
        begin(b, "");
        auto operand = [&](uint16_t slot) {
            return Operand{rcExprResultType(stmt, slot), rcExprResultLength(stmt, slot), 0, slot};
        };
        if (rightSlot) {
            uint8_t code = compareCode(compareToken);
            if (!code) return post(stmt, kMsgGeneralError);
            if (emitCompare(b, operand(leftSlot), code, operand(rightSlot)) < 0) return -1;
        } else {
            size_t n = 0;
            if (rcFltNodeAlloc(b, kFltOpTruth, kFltTruthLength, &n) < 0) return -1;
            at(b, n)[kFltTruthTest] = 1;
            wrU16(at(b, n) + kFltTruthSlot, leftSlot);
        }
        return finish(b, offset);
    });
}

int16_t rcFltBuildValue(Statement* stmt, uint16_t valueSlot, const char* pattern,
                        uint16_t* offset) {
    return guarded(stmt, [&]() -> int16_t {
        FilterProgram* p = programOf(stmt);
        if (!p) return -1;
        Build b{stmt, p};
        begin(b, "");
        if (emitLike(b, valueSlot, 1, 0, keepPattern(b, pattern ? pattern : "")) < 0) return -1;
        at(b, b.code.size() - kFltLikeLength)[kFltLikeNoCase] = 1;
        return finish(b, offset);
    });
}
