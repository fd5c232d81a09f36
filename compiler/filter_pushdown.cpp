// Filter push-down: for a storage layer that filters rows itself, each single-table predicate
// is turned into a tree of the operators the storage layer announced, typed, flattened into a
// filter array and a data array of 32-bit words, and handed to the table's cursor. The engine
// evaluates its own filters as well, so whatever cannot be pushed is simply left out.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sql.h>
#include <sqlext.h>

#include "common/list.h"
#include "common/memory.h"
#include "compiler/query_analysis.h"
#include "compiler/query_compile.h"
#include "compiler/semantics.h"
#include "compiler/spy_display.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "sql/node_kinds.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "values/converter.h"
#include "values/dynamic_params.h"
#include "values/type_lookup.h"
#include "values/type_rules.h"

namespace {

// Turns a table's predicate into the two word arrays a storage layer reads as its filter.
// rcFltPushDown sets up the pool that holds the trees and must be alive whenever rcFltOptimize
// runs. rcFltOptimize builds a tree from the parse nodes, trims it to the announced operators,
// gives its literals the type of the columns they meet, flattens it and hands it over. What
// outlives the push is the list of pushed filters and the pushType of each parameter.
// rcFltBindParameters later uses these to send the parameter values.
constexpr uint32_t kMsgNoMemory = 5136;  // "S1001Memory allocation error."
// Result of the build and typing steps that means "leave this predicate to the engine". It is not
// an error and nothing is posted for it: rcFltOptimize turns it into 0. Both it and -1 are
// nonzero, so a plain test of the result stops the recursion for either.
constexpr int16_t kNotPushable = 10000;
constexpr uint16_t kBlockPoolTag = 4096;
constexpr uint16_t kMsgOk = 5100;
constexpr uint16_t kMsgDataTruncated = 5102;
constexpr uint16_t kMsgStringTruncated = 5115;
// Texts (literals, USER) are sent with at most this many bytes before their NUL.
constexpr size_t kTextMax = 256;
// Procedure argument kinds that take no value: the name row and a separator.
constexpr uint32_t kProcKindName = 16;
constexpr uint32_t kProcKindSeparator = 128;

// Operator and leaf codes of the pushed tree.
enum : uint16_t {
    // The codes are also the numbers written to the filter array, so they are part of the
    // interface to the storage layer and cannot be renumbered freely. Operators must stay within
    // kAnd to kProcPred, because isOperatorCode tells them from leaves by that range alone.
    kAnd = 1001,
    kOr = 1002,
    kNot = 1003,
    kEq = 1004,
    kLe = 1005,
    kGe = 1006,
    kLt = 1007,
    kGt = 1008,
    kNe = 1009,
    kAdd = 1010,
    kSub = 1011,
    kMul = 1012,
    kDiv = 1013,
    kNeg = 1015,
    kIn = 1016,
    kBetween = 1017,
    kLike = 1018,
    kExists = 1019,
    kValueList = 1020,
    kIsNull = 1021,
    kProcPred = 1022,
    // Leaf codes. A kColumn leaf keeps its code to the end; a kUntyped leaf takes a storage type
    // as its code once typeLiteral has converted it. kMixed is only an answer of typeTree and is
    // not stored in a node.
    kColumn = 500,
    kUntyped = 501,
    kMixed = 502,
};

// Storage column types of values.
enum : uint16_t {
    kDrmBit = 1,
    kDrmTinyint = 2,
    kDrmSmallint = 3,
    kDrmInteger = 4,
    kDrmCurrency = 5,
    kDrmReal = 6,
    kDrmDouble = 7,
    kDrmTimestamp = 8,
    kDrmChar = 10,
    kDrmLongText = 12,
    kDrmDate = 101,
    kDrmTime = 102,
    kDrmNumeric = 103,
    kDrmVarchar = 104,
};

// The capability bit an operator needs; 0 for AND (always taken).
uint32_t capabilityBit(uint16_t code) {
    // Operators without a bit of their own give 0, which checkCaps would read as "not allowed". It
    // therefore treats AND and procedure predicates separately and does not descend into the value
    // list of an IN.
    switch (code) {
        case kOr: return 0x2;
        case kNot: return 0x4;
        case kEq: return 0x8;
        case kLe: return 0x10;
        case kGe: return 0x20;
        case kLt: return 0x40;
        case kGt: return 0x80;
        case kNe: return 0x100;
        case kAdd: return 0x200;
        case kSub: return 0x400;
        case kMul: return 0x800;
        case kDiv: return 0x1000;
        case kNeg: return 0x4000;
        case kIn: return 0x8000;
        case kBetween: return 0x10000;
        case kLike: return 0x20000;
        case kIsNull: return 0x100000;
        default: return 0;
    }
}

bool isOperatorCode(uint16_t code) { return code >= kAnd && code <= kProcPred; }

// The engine type a value of a storage type is read, converted and sent in; 0 for none.
int16_t engineTypeOfPushType(uint16_t type) {
    // The three text types share one engine type, so the engine type alone does not lead back to
    // the storage type.
    switch (type) {
        case kDrmBit: return -7;
        case kDrmTinyint: return -28;
        case kDrmSmallint: return 5;
        case kDrmInteger: return 4;
        case kDrmCurrency: return 32020;
        case kDrmReal: return 7;
        case kDrmDouble: return 8;
        case kDrmTimestamp: return 11;
        case kDrmChar:
        case kDrmLongText:
        case kDrmVarchar: return -1;
        case kDrmDate: return 9;
        case kDrmTime: return 10;
        case kDrmNumeric: return 32021;
        default: return 0;
    }
}

// A copy of length bytes in the pushdown pool, always followed by a NUL so that the display
// can show any value as a text without reading past it; null (posted) without memory.
const uint8_t* poolCopy(Statement* stmt, const void* bytes, size_t length) {
    // Callers pass at most 257 bytes, so the 16-bit size of the request cannot wrap.
    auto* copy =
        static_cast<uint8_t*>(rcMemPoolAlloc(stmt->filterPool, static_cast<uint16_t>(length + 1)));
    // Posted here, so a caller that gets null only returns -1 and does not post again.
    if (!copy) {
        rcStmtAddError(stmt, kMsgNoMemory, 0, nullptr);
        return nullptr;
    }
    std::memcpy(copy, bytes, length);
    copy[length] = 0;
    return copy;
}

// The text of a quoted literal without its quotes; any other text as it stands.
std::string unquoted(const char* text, bool* quoted = nullptr) {
    std::string s = text ? text : "";
    // Needs at least two characters, so a single quote mark is not taken for a quoted text, while
    // two of them give an empty one.
    const bool q = s.size() >= 2 && s.front() == '\'' && s.back() == '\'';
    if (quoted) *quoted = q;
    return q ? s.substr(1, s.size() - 2) : s;
}

// ---- Building the tree ----

PushFilterNode* newNode(Statement* stmt, uint16_t code, uint16_t count) {
    // Nodes and child arrays come from the statement's filter pool and are not freed one by one; a
    // half-built tree is dropped with the pool. For an operator, count is the number of children,
    // and the caller must fill all of them. A leaf is created with 0 and later uses count as the
    // byte length of its value.
    auto* n =
        static_cast<PushFilterNode*>(rcMemPoolAlloc(stmt->filterPool, sizeof(PushFilterNode)));
    if (n && count) {
        n->children = static_cast<PushFilterNode**>(
            rcMemPoolAlloc(stmt->filterPool, static_cast<uint16_t>(count * sizeof(void*))));
        if (!n->children) n = nullptr;
    }
    if (!n) {
        rcStmtAddError(stmt, kMsgNoMemory, 0, nullptr);
        return nullptr;
    }
    n->code = code;
    n->count = count;
    return n;
}

int16_t buildTree(Statement* stmt, ParseNode* node, PushFilterNode** out);
int16_t buildExpression(Statement* stmt, ParseNode* node, PushFilterNode** out);

// An operator node over the trees of the given parse nodes.
int16_t operatorOver(Statement* stmt, uint16_t code, ParseNode* const* operands, uint16_t count,
                     bool expressions, PushFilterNode** out) {
    // The flag expressions selects the builder: value expressions for comparisons and arithmetic,
    // conditions for AND and OR. *out is set only after the last operand is built, so on failure
    // the caller's tree pointer is unchanged.
    PushFilterNode* n = newNode(stmt, code, count);
    if (!n) return -1;
    for (uint16_t i = 0; i < count; ++i) {
        int16_t rc = expressions ? buildExpression(stmt, operands[i], &n->children[i])
                                 : buildTree(stmt, operands[i], &n->children[i]);
        if (rc) return rc;
    }
    *out = n;
    return 0;
}

// Wraps a built tree into a NOT node.
int16_t negate(Statement* stmt, PushFilterNode** tree) {
    PushFilterNode* n = newNode(stmt, kNot, 1);
    if (!n) return -1;
    n->children[0] = *tree;
    *tree = n;
    return 0;
}

// A value leaf of code 501 over a text that the pool keeps: the text with its NUL.
int16_t textLeaf(Statement* stmt, const char* text, PushFilterNode** out) {
    // The caller's buffer may be on the stack, as it is for USER, so the text is copied to the
    // pool. Longer texts are cut to 256 bytes; count includes the NUL.
    const size_t length = std::min(std::strlen(text), kTextMax);
    const uint8_t* copy = poolCopy(stmt, text, length);
    PushFilterNode* n = copy ? newNode(stmt, kUntyped, 0) : nullptr;
    if (!n) return -1;
    n->extra = reinterpret_cast<uintptr_t>(copy);
    n->count = static_cast<uint16_t>(length + 1);
    *out = n;
    return 0;
}

// The storage type and the converted size of a vendor value escape, by its SQL type.
struct VendorForm {
    // size is both the room given to the converter and the upper limit of the stored length.
    int16_t sqlType;
    uint16_t code;
    uint16_t size;
};
constexpr VendorForm kVendorForms[] = {
    {SQL_BIT, kDrmBit, 1},
    {SQL_TINYINT, kDrmTinyint, 1},
    {SQL_NUMERIC, kDrmCurrency, 256},
    {SQL_INTEGER, kDrmInteger, 4},
    {SQL_SMALLINT, kDrmSmallint, 2},
    {SQL_REAL, kDrmReal, 4},
    {SQL_DOUBLE, kDrmDouble, 8},
    {SQL_DATE, kDrmDate, 6},
    {SQL_TIME, kDrmTime, 6},
    {SQL_TIMESTAMP, kDrmTimestamp, 16},
};

// A vendor value escape ({d ...}, {t ...}, {ts ...}): a typed value leaf holding its text,
// without the quotes, converted to the escape's SQL type.
int16_t vendorLeaf(Statement* stmt, const ParseNode* node, PushFilterNode** out) {
    const auto sqlType = static_cast<int16_t>(node->attr1);
    const VendorForm* form = nullptr;
    for (const VendorForm& f : kVendorForms)
        if (f.sqlType == sqlType) form = &f;
    // An escape of any other SQL type is left to the engine.
    if (!form) return kNotPushable;
    const std::string text = unquoted(node->text);
    uint8_t value[256] = {};
    int32_t length = 0;
    const uint16_t msg =
        rcCnvConvert(text.c_str(), SQL_CHAR, static_cast<int32_t>(text.size()), kCnvModeExpression,
                     value, sqlType, form->size, 0, 0, &length);
    // A truncated conversion still makes a leaf; any other message leaves the predicate to the
    // engine.
    if (msg != kMsgOk && msg != kMsgDataTruncated && msg != kMsgStringTruncated)
        return kNotPushable;
    // The reported length counts only when it is positive and shorter than the form's size.
    // Otherwise the full size is used, so a date reported with 6 bytes, or with no usable length,
    // is stored with 6.
    const uint16_t size =
        length > 0 && length < form->size ? static_cast<uint16_t>(length) : form->size;
    const uint8_t* copy = poolCopy(stmt, value, size);
    PushFilterNode* n = copy ? newNode(stmt, form->code, 0) : nullptr;
    if (!n) return -1;
    n->count = size;
    // isParameter is 1 for a dynamic parameter and 2 for a constant converted here. Later steps
    // test for 1 only, so this leaf is written out as a value. Its code is already a storage type,
    // so typeBelow passes it by.
    n->isParameter = 2;
    n->extra = reinterpret_cast<uintptr_t>(copy);
    *out = n;
    return 0;
}

int16_t buildLeaf(Statement* stmt, ParseNode* node, PushFilterNode** out) {
    // Literal wrappers lead down to their token.
    while (node &&
           (node->kind == kSymLiteral || node->kind == kSymNumericLiteral ||
            node->kind == kSymExactNumLit) &&
           node->child)
        node = node->child;
    if (!node) return kNotPushable;
    PushFilterNode* n = nullptr;
    switch (node->kind) {
        case kSymColName:
            // attr1 holds the address of the column's TableRefColumn, which typeTree and emit read
            // again; without it the column cannot be named to the storage layer.
            if (!node->attr1) return kNotPushable;
            if (!(n = newNode(stmt, kColumn, 0))) return -1;
            n->extra = node->attr1;
            break;
        case kSymDynamicParm:
            if (!(n = newNode(stmt, kUntyped, 0))) return -1;
            n->isParameter = 1;
            // The position in dynParams is kept one higher: the first parameter has attr2 0 and
            // extra 1, and users of the leaf subtract 1 again.
            n->extra = node->attr2 + 1;
            break;
        case kTokCharLiteral:
        case kTokUsintLit:
        case kTokApproxNumLit:
        case kTokDecnumLit:
            // An untyped literal is sent as its text with the NUL.
            if (std::strlen(node->text) >= UINT16_MAX) return kNotPushable;
            if (!(n = newNode(stmt, kUntyped, 0))) return -1;
            // Points into the parse tree without a copy, so that tree must outlive the pushed one.
            // The text still has its quotes here; typeLiteral removes them.
            n->extra = reinterpret_cast<uintptr_t>(node->text);
            n->count = static_cast<uint16_t>(std::strlen(node->text) + 1);
            break;
        case kTokUser: {
            // Stays empty without a connection. textLeaf copies it because this buffer ends with
            // the block.
            char user[kTextMax + 1] = {};
            uint32_t length = 0;
            if (stmt->connection) rcConGetUserId(stmt->connection, user, sizeof user, &length);
            return textLeaf(stmt, user, out);
        }
        case kKindVendorStrLit: return vendorLeaf(stmt, node, out);
        default: return kNotPushable;
    }
    *out = n;
    return 0;
}

uint16_t arithmeticCode(uint16_t token) {
    switch (token) {
        case '+': return kAdd;
        case '-': return kSub;
        case '*': return kMul;
        case '/': return kDiv;
        default: return 0;
    }
}

int16_t buildExpression(Statement* stmt, ParseNode* node, PushFilterNode** out) {
    if (!node) return kNotPushable;
    // Peels off wrappers until an operator or a leaf is reached. Parentheses leave no node of
    // their own, since the nesting of the tree already keeps the grouping.
    if (node->kind == kSymExprOrSubQuery || node->kind == kSymValue)
        return buildExpression(stmt, node->child, out);
    if (node->kind == kSymPrimary) {
        ParseNode* c = node->child;
        if (c && c->kind == kTokLParen) return buildExpression(stmt, c->next, out);
        return buildLeaf(stmt, c, out);
    }
    if (node->kind != kSymExpression) return buildLeaf(stmt, node, out);
    ParseNode* first = node->child;
    if (!first) return kNotPushable;
    // A unary plus changes nothing and is dropped; a unary minus becomes a kNeg node.
    if (first->kind == '+' && first->next) return buildExpression(stmt, first->next, out);
    if (first->kind == '-' && first->next) {
        ParseNode* operand = first->next;
        return operatorOver(stmt, kNeg, &operand, 1, true, out);
    }
    // Must come before the test for two operands: "( x )" also has three children, and x would be
    // taken for the operator.
    if (first->kind == kTokLParen) return buildExpression(stmt, first->next, out);
    if (first->next && first->next->next) {
        uint16_t code = arithmeticCode(first->next->kind);
        // An operator outside the four basic ones keeps the whole predicate with the engine.
        if (!code) return kNotPushable;
        ParseNode* operands[2] = {first, first->next->next};
        return operatorOver(stmt, code, operands, 2, true, out);
    }
    return buildExpression(stmt, first, out);
}

uint16_t compareCode(const ParseNode* op) {
    // Accepts the operator token itself or the node that wraps it. A missing or unknown operator
    // gives 0, which the caller treats as not pushable.
    if (op && op->kind == kSymCompareOp) op = op->child;
    switch (op ? op->kind : 0) {
        case kTokEq: return kEq;
        case kTokLe: return kLe;
        case kTokGe: return kGe;
        case kTokLt: return kLt;
        case kTokGt: return kGt;
        case kTokNe: return kNe;
        default: return 0;
    }
}

// Whether a predicate's children name NOT before the keyword (NOT BETWEEN, NOT IN, NOT LIKE,
// IS NOT NULL).
bool hasNot(const ParseNode* first) {
    // Descends only into the wrappers of an optional NOT, so a NOT deep inside an operand does not
    // negate the predicate.
    for (const ParseNode* c = first; c; c = c->next) {
        if (c->kind == kTokNot || c->kind == kTokNotLike) return true;
        if (c->kind == kSymNOTOpt || c->kind == kSymNotOrNotLike)
            if (hasNot(c->child)) return true;
    }
    return false;
}

ParseNode* nthChild(ParseNode* node, uint16_t kind, int skip) {
    // skip counts down on matching children only, so 0 gives the first match and 1 the second;
    // kind 0 matches any child.
    for (ParseNode* c = node->child; c; c = c->next)
        if ((kind == 0 || c->kind == kind) && skip-- == 0) return c;
    return nullptr;
}

// An extended predicate naming a storage procedure: a 1022 node with the procedure's id over
// the trees of its input arguments (those the procedure describes as neither its name nor a
// separator).
int16_t buildProcPredicate(Statement* stmt, ParseNode* pred, PushFilterNode** out) {
    ParseNode* args[256];
    uint32_t count = 0, position = 0;
    const ParseNode* name = nullptr;
    // Collects the arguments without their commas and notes where the name stands among them. For
    // "a , name , b" args holds three entries and position is 1. The name keeps its place in args
    // because the procedure's column rows count it too.
    for (ParseNode* c = pred->child; c; c = c->next) {
        if (c->kind == kTokComma) continue;
        if (count == 256) return kNotPushable;
        if (c->kind == kKindExtPredName && !name) {
            name = c;
            position = count;
        }
        args[count++] = c;
    }
    if (!name || !name->child || !stmt->connection) return kNotPushable;
    const TamProcedure* proc =
        TamFindProcedure(rcConGetProcedureList(stmt->connection), name->child->text, position);
    if (!proc) return kNotPushable;
    ParseNode* inputs[256];
    uint16_t inputCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Row i describes args[i], so the two lists must stay in step until the name and
        // separators are filtered out.
        const auto* column = static_cast<const TamProcColumn*>(rcListAt(proc->columns, i));
        if (!column) return kNotPushable;  // more arguments than the procedure takes
        if (column->kind == kProcKindName || column->kind == kProcKindSeparator) continue;
        inputs[inputCount++] = args[i];
    }
    int16_t rc = operatorOver(stmt, kProcPred, inputs, inputCount, true, out);
    // The number goes into extra, and emit writes it between the node's code and its child count.
    if (rc == 0) (*out)->extra = proc->number;
    return rc;
}

// Comparisons and procedure predicates return directly. The forms that can carry a NOT of their
// own leave the switch instead, so that the last step can wrap them in a kNot node.
int16_t buildPredicate(Statement* stmt, ParseNode* pred, PushFilterNode** out) {
    ParseNode* p = pred->child;
    if (!p) return kNotPushable;
    int16_t rc = kNotPushable;
    switch (p->kind) {
        case kSymComparePredicate: {
            ParseNode* l = p->child;
            ParseNode* op = l ? l->next : nullptr;
            ParseNode* r = op ? op->next : nullptr;
            uint16_t code = compareCode(op);
            if (!code || !r) return kNotPushable;
            ParseNode* operands[2] = {l, r};
            return operatorOver(stmt, code, operands, 2, true, out);
        }
        case kSymBetweenPredicate: {
            ParseNode* operands[3] = {nthChild(p, kSymExpression, 0),
                                      nthChild(p, kSymExpression, 1),
                                      nthChild(p, kSymExpression, 2)};
            // The third operand exists only if the first two do, so this one test covers all
            // three.
            if (!operands[2]) return kNotPushable;
            rc = operatorOver(stmt, kBetween, operands, 3, true, out);
            break;
        }
        case kSymLikePredicate: {
            ParseNode* tested = nthChild(p, kSymExpression, 0);
            ParseNode* pattern = nthChild(p, kSymExpression, 1);
            if (!tested || !pattern) return kNotPushable;
            PushFilterNode* n = newNode(stmt, kLike, 2);
            if (!n) return -1;
            if ((rc = buildExpression(stmt, tested, &n->children[0]))) return rc;
            if ((rc = buildExpression(stmt, pattern, &n->children[1]))) return rc;
            *out = n;
            break;
        }
        case kSymNullPredicate: {
            ParseNode* tested = nthChild(p, kSymExpression, 0);
            if (!tested) return kNotPushable;
            rc = operatorOver(stmt, kIsNull, &tested, 1, true, out);
            break;
        }
        case kSymInPredicate: {
            ParseNode* tested = nthChild(p, kSymExpression, 0);
            ParseNode* list = PrsFindNode(p->child, kSymValueList, nullptr, 0);
            // An IN over a subquery has no list of values to send.
            if (!tested || !list || PrsFindNode(p->child, kSymSubQuery, nullptr, 0))
                return kNotPushable;
            ParseNode* values[256];
            uint16_t count = 0;
            for (ParseNode* v = list->child; v; v = v->next) {
                if (v->kind == ',') continue;
                if (count == 256) return kNotPushable;
                values[count++] = v;
            }
            // An IN node has exactly two children, the tested expression and one kValueList node
            // over the values: x IN (1, 2, 3) becomes kIn(x, kValueList(1, 2, 3)).
            PushFilterNode* n = newNode(stmt, kIn, 2);
            if (!n) return -1;
            if ((rc = buildExpression(stmt, tested, &n->children[0]))) return rc;
            if ((rc = operatorOver(stmt, kValueList, values, count, true, &n->children[1])))
                return rc;
            *out = n;
            break;
        }
        case kSymVendorStringPredicate: return buildProcPredicate(stmt, p, out);
        default: return kNotPushable;  // EXISTS and quantified predicates
    }
    // Runs only after a successful build, because *out is not set otherwise.
    if (rc == 0 && hasNot(p->child)) rc = negate(stmt, out);
    return rc;
}

// Handles the Boolean part of a condition and passes each predicate to buildPredicate. An
// unpushable part anywhere fails the whole tree here; only checkCaps can drop a single side of an
// AND.
int16_t buildTree(Statement* stmt, ParseNode* node, PushFilterNode** out) {
    if (!node) return kNotPushable;
    switch (node->kind) {
        case kSymPredicate: return buildPredicate(stmt, node, out);
        case kSymBooleanPrimary:
            return buildTree(
                stmt,
                node->child && node->child->kind == kTokLParen ? node->child->next : node->child,
                out);
        case kSymSearchCond: {
            ParseNode* first = node->child;
            if (!first) return kNotPushable;
            if (first->kind == kTokNot) {
                int16_t rc = buildTree(stmt, first->next, out);
                return rc ? rc : negate(stmt, out);
            }
            if (first->next && (first->next->kind == kTokAnd || first->next->kind == kTokOr)) {
                // The operands are conditions, so they are built by buildTree and not as value
                // expressions.
                ParseNode* operands[2] = {first, first->next->next};
                return operatorOver(stmt, first->next->kind == kTokAnd ? kAnd : kOr, operands, 2,
                                    false, out);
            }
            return buildTree(stmt, first, out);
        }
        case kTokLParen: return buildTree(stmt, node->next, out);
        default: return kNotPushable;
    }
}

// ---- Capability check ----

enum Caps { kNone, kPartial, kFull };

// Compares the tree with the announced operator bits and may replace *slot by a weaker tree. kFull
// means the tree is unchanged, kPartial that it was reduced and can let more rows through than the
// predicate, and kNone that it cannot be pushed. A weaker filter is acceptable because the engine
// checks the rows again; a stricter one would lose rows.
Caps checkCaps(uint32_t bits, PushFilterNode** slot) {
    PushFilterNode* n = *slot;
    if (!isOperatorCode(n->code)) return kFull;
    if (n->code == kExists) return kNone;
    const bool allowed = (bits & capabilityBit(n->code)) != 0;
    switch (n->code) {
        case kAnd: {
            Caps a = checkCaps(bits, &n->children[0]);
            Caps b = checkCaps(bits, &n->children[1]);
            if (a == kFull && b == kFull) return kFull;
            if (a == kNone && b == kNone) return kNone;
            // One side of an AND can be dropped, since the other alone still passes every wanted
            // row. With only bit 0x8 announced, a = 1 AND b LIKE 'x' is reduced to a = 1. The
            // child is read after its own check, so a reduction further down is kept.
            if (a == kNone) *slot = n->children[1];
            if (b == kNone) *slot = n->children[0];
            return kPartial;
        }
        case kOr: {
            if (!allowed) return kNone;
            Caps a = checkCaps(bits, &n->children[0]);
            Caps b = checkCaps(bits, &n->children[1]);
            // An OR needs both sides, because rows matched only by the missing one would be lost.
            // Sides that were merely weakened are fine and make the whole OR partial.
            if (a == kNone || b == kNone) return kNone;
            return a == kFull && b == kFull ? kFull : kPartial;
        }
        case kNot:
        case kNeg:
        // Below a NOT only a full operand will do: the negation of a weakened condition is
        // stricter than the predicate and would lose rows. For IN only the tested expression is
        // checked, as the value list has no capability bit.
        case kIn: return allowed && checkCaps(bits, &n->children[0]) == kFull ? kFull : kNone;
        case kLike:
        case kIsNull: return allowed ? kFull : kNone;
        case kProcPred:
            // Needs no bit; without input arguments there is nothing it could not take.
            for (uint16_t i = 0; i < n->count; ++i)
                if (checkCaps(bits, &n->children[i]) == kNone) return kNone;
            return kFull;
        default:
            // Comparisons, BETWEEN and arithmetic need their own bit and operands that can be
            // taken completely.
            if (!allowed) return kNone;
            for (uint16_t i = 0; i < n->count; ++i)
                if (checkCaps(bits, &n->children[i]) != kFull) return kNone;
            return kFull;
    }
}

// ---- Typing ----

// The bytes of a value of a fixed-size storage type; 0 for the text types.
uint16_t valueSize(uint16_t type) {
    // These sizes must fit the room dataWords reserves; the 38 bytes of a numeric, for example, go
    // into 10 words.
    switch (type) {
        case kDrmBit:
        case kDrmTinyint: return 1;
        case kDrmSmallint: return 2;
        case kDrmInteger:
        case kDrmReal: return 4;
        case kDrmCurrency:
        case kDrmDouble: return 8;
        case kDrmTimestamp: return 16;
        case kDrmDate:
        case kDrmTime: return 6;
        case kDrmNumeric: return 38;
        default: return 0;
    }
}

// The value of a literal in the storage type: its bytes in the pool and their length, or
// kNotPushable when the text does not convert.
int16_t typeLiteral(Statement* stmt, PushFilterNode* leaf, uint16_t type) {
    // A parameter has no value yet. Its type is noted in the statement's parameter list, where
    // rcFltBindParameters finds it after the tree is gone. count is the fixed size of the type, or
    // 0 for a text.
    if (leaf->isParameter == 1) {
        if (DynParam* p = static_cast<DynParam*>(
                rcListAt(stmt->dynParams, static_cast<uint32_t>(leaf->extra - 1))))
            p->pushType = type;
        leaf->code = type;
        leaf->count = valueSize(type);
        return 0;
    }
    bool quoted = false;
    std::string text = unquoted(reinterpret_cast<const char*>(leaf->extra), &quoted);
    uint8_t value[kTextMax + 1] = {};
    uint16_t length = 0;
    char* end = nullptr;
    // Stores a whole number byte by byte, lowest byte first. For a smallint, 300 becomes 0x2C
    // 0x01; for a tinyint it is out of range and not pushable.
    auto integer = [&](uint16_t bytes, long long lo, long long hi) -> int16_t {
        if (quoted) return kNotPushable;
        long long v = std::strtoll(text.c_str(), &end, 10);
        // Rejects trailing characters such as the ".5" of 1.5, and an empty text. A number too
        // large for strtoll comes back as its limit and fails the range test, because the ranges
        // used are narrower.
        if (*end || end == text.c_str() || v < lo || v > hi) return kNotPushable;
        for (uint16_t i = 0; i < bytes; ++i) value[i] = static_cast<uint8_t>(v >> (8 * i));
        length = bytes;
        return 0;
    };
    int16_t rc = 0;
    int16_t textType = 0;  // the SQL type a text value is translated as
    switch (type) {
        case kDrmBit: rc = integer(1, 0, 1); break;
        // Takes the signed and the unsigned range of a byte.
        case kDrmTinyint: rc = integer(1, -128, 255); break;
        case kDrmSmallint: rc = integer(2, INT16_MIN, INT16_MAX); break;
        case kDrmInteger: rc = integer(4, INT32_MIN, INT32_MAX); break;
        case kDrmReal:
        case kDrmDouble: {
            if (quoted) return kNotPushable;
            double d = std::strtod(text.c_str(), &end);
            if (*end || end == text.c_str()) return kNotPushable;
            if (type == kDrmReal) {
                float f = static_cast<float>(d);
                std::memcpy(value, &f, 4);
                length = 4;
            } else {
                std::memcpy(value, &d, 8);
                length = 8;
            }
            break;
        }
        case kDrmChar:
        case kDrmLongText:
        case kDrmVarchar:
            // A quoted literal or the text of USER.
            if (text.size() > kTextMax) text.resize(kTextMax);
            // Trailing blanks are removed for the fixed-length type only: 'ab' followed by two
            // blanks is sent as ab with a count of 3, NUL included.
            if (type == kDrmChar)
                while (!text.empty() && text.back() == ' ') text.pop_back();
            std::memcpy(value, text.c_str(), text.size() + 1);
            length = static_cast<uint16_t>(text.size() + 1);
            textType = type == kDrmChar      ? SQL_CHAR
                       : type == kDrmVarchar ? SQL_VARCHAR
                                             : SQL_LONGVARCHAR;
            break;
        case kDrmCurrency:
        case kDrmTimestamp:
        case kDrmDate:
        case kDrmTime:
        case kDrmNumeric: {
            // Through the converter, in the engine's layout of the type.
            const int16_t engine = engineTypeOfPushType(type);
            // Decimal types take precision and scale from the statement; the others pass 0 for
            // both.
            const bool decimal = rcTypeIsDecimal(engine);
            int32_t out = 0;
            const uint16_t msg =
                rcCnvConvert(text.c_str(), SQL_CHAR, static_cast<int32_t>(text.size()),
                             kCnvModeExpression, value, engine, valueSize(type),
                             decimal ? static_cast<int16_t>(stmt->decimalPrecision) : 0,
                             decimal ? static_cast<int16_t>(stmt->decimalScale) : 0, &out);
            if (msg != kMsgOk && msg != kMsgDataTruncated) return kNotPushable;
            // The full size of the type is sent, whatever length the converter reported.
            length = valueSize(type);
            break;
        }
        default: return kNotPushable;  // long binary, float and binary have no pushed form
    }
    if (rc) return rc;
    // Set only for the text types, so numbers and dates are not translated.
    if (textType && stmt->connection) {
        // The connection's character translation, over the text without its NUL.
        char* chars = reinterpret_cast<char*>(value);
        if (TamTranslateChars(stmt->connection->session, stmt, textType, chars, length - 1u,
                              kTextMax))
            return -1;
        // Translation works in place and can change the length, so it is measured again before the
        // copy.
        length = static_cast<uint16_t>(strnlen(chars, kTextMax) + 1);
    }
    const uint8_t* copy = poolCopy(stmt, value, length);
    if (!copy) return -1;
    // With a storage type as its code the leaf no longer counts as untyped, so a later typeBelow
    // from an operator higher up leaves it alone. The first type given to a literal is the one it
    // keeps.
    leaf->code = type;
    leaf->count = length;
    leaf->extra = reinterpret_cast<uintptr_t>(copy);
    return 0;
}

int16_t typeBelow(Statement* stmt, PushFilterNode* n, uint16_t type) {
    // Columns and leaves that already have a type need nothing; only kUntyped leaves are
    // converted.
    if (!isOperatorCode(n->code)) return n->code == kUntyped ? typeLiteral(stmt, n, type) : 0;
    for (uint16_t i = 0; i < n->count; ++i)
        if (int16_t rc = typeBelow(stmt, n->children[i], type)) return rc;
    return 0;
}

// The storage type of a node (kUntyped for literals, kMixed for disagreeing children); types
// every untyped literal under an operator with a real type.
int16_t typeTree(Statement* stmt, PushFilterNode* n, uint16_t* type) {
    if (n->code == kColumn) {
        const auto* column = reinterpret_cast<const TableRefColumn*>(n->extra);
        int32_t drm = 0;
        if (rcTypeToDrmType(stmt, column->sqlType, &drm) != 0) return kNotPushable;
        // These types are refused here for the whole filter, before any literal is converted to
        // them.
        if (drm == 0 || drm == 9 || drm == 11) return kNotPushable;  // no pushed form
        *type = static_cast<uint16_t>(drm);
        return 0;
    }
    // Any leaf that is not a column reports no type, even a converted escape, so the columns alone
    // decide the type of an expression.
    if (!isOperatorCode(n->code)) {
        *type = kUntyped;
        return 0;
    }
    // Combines the children's types. An integer column and a literal give integer, while an
    // integer and a double column give kMixed, which no further child can undo. Under kMixed the
    // literals not yet typed stay as text.
    uint16_t common = kUntyped;
    for (uint16_t i = 0; i < n->count; ++i) {
        uint16_t t = kUntyped;
        if (int16_t rc = typeTree(stmt, n->children[i], &t)) return rc;
        if (t == kUntyped) continue;
        common = common == kUntyped || common == t ? t : static_cast<uint16_t>(kMixed);
    }
    // The list does not type its own values. It reports no type, so the IN node above gives them
    // the type of the tested expression.
    if (n->code == kValueList) common = kUntyped;
    // The children were visited first, so in a = b + 1 the literal already has b's type when the
    // comparison is reached. An AND of predicates of different types is usually kMixed, which does
    // no harm because their literals were typed further down.
    if (common != kUntyped && common != kMixed)
        if (int16_t rc = typeBelow(stmt, n, common)) return rc;
    *type = common;
    return 0;
}

// ---- Flattening ----

uint32_t dataWords(const PushFilterNode* n) {
    // Word counts are even, so each value starts on an 8-byte boundary of the data array. Texts
    // are rounded up: 5 bytes take 2 words and 9 bytes take 4. Smaller fixed types also take 2.
    switch (n->code) {
        case kDrmTimestamp: return 4;
        case kDrmNumeric: return 10;
        case kDrmChar:
        case kDrmLongText:
        case kDrmVarchar:
        case kUntyped: return (n->count + 7) / 8 * 2;
        default: return 2;
    }
}

void measure(const PushFilterNode* n, uint32_t* filter, uint32_t* data) {
    // Must count exactly the words that emit writes for the same node, because the arrays are
    // allocated from these totals and emit has no bounds check of its own. A parameter takes
    // filter words but no data words, as its value is sent separately.
    if (isOperatorCode(n->code)) {
        *filter += (n->code == kProcPred ? 3 : 2) + n->count;
        for (uint16_t i = 0; i < n->count; ++i) measure(n->children[i], filter, data);
    } else if (n->code == kColumn) {
        *filter += 3;
    } else {
        *filter += 4;
        if (n->isParameter != 1) *data += dataWords(n);
    }
}

struct Emit {
    Statement* stmt;
    uint32_t* filter;
    uint32_t* data;
    uint32_t f;  // next filter word
    uint32_t d;  // next data word
};

// The id the storage layer knows a table's cursor by in the arrays: its position among the
// statement's table references, from 1.
uint32_t cursorId(const Statement* stmt, const TableRefInfo* table) {
    // Compares addresses, so the table must be the very entry of the statement's list. 0 means it
    // was not found.
    for (uint32_t i = 0; i < rcListCount(stmt->tableRefs); ++i)
        if (rcListAt(stmt->tableRefs, i) == table) return i + 1;
    return 0;
}

// Writes a node and its subtree in depth-first order. For an integer column = 5 the filter has 12
// words: 48; then 1004, 2, 5, 8; then 500, cursor, column; then 4, 4, 0, 8. The 5 and the first 8
// are the word indexes of the two children; the last 8 is the byte offset of the value in the data
// array.
void emit(Emit* e, const PushFilterNode* n) {
    uint32_t* w = e->filter;
    if (isOperatorCode(n->code)) {
        // code, [procedure id,] child count, one index per child, then the children
        uint32_t at = e->f;
        w[at++] = n->code;
        if (n->code == kProcPred) w[at++] = static_cast<uint32_t>(n->extra);
        w[at++] = n->count;
        // The slots for the child indexes are reserved before any child is written, since each
        // index is known only when the previous subtree is complete.
        e->f = at + n->count;
        for (uint16_t i = 0; i < n->count; ++i) {
            w[at + i] = e->f;
            emit(e, n->children[i]);
        }
        return;
    }
    if (n->code == kColumn) {
        const auto* column = reinterpret_cast<const TableRefColumn*>(n->extra);
        w[e->f] = kColumn;
        w[e->f + 1] = cursorId(e->stmt, column->table);
        w[e->f + 2] = column->columnId;
        e->f += 3;
        return;
    }
    w[e->f] = n->code;
    w[e->f + 1] = n->count;
    if (n->isParameter == 1) {
        // The parameter's zero-based position: the same reference its value is sent with.
        w[e->f + 2] = 1;
        w[e->f + 3] = static_cast<uint32_t>(n->extra - 1);
    } else {
        const uint8_t* value = reinterpret_cast<const uint8_t*>(n->extra);
        // Never more than the words measured for the value.
        const uint32_t length = std::min<uint32_t>(n->count, 4 * dataWords(n));
        w[e->f + 2] = 0;
        // A byte offset from the start of the data array, unlike the child links, which count
        // words of the filter array.
        w[e->f + 3] = 4 * e->d;
        std::memcpy(e->data + e->d, value, length);
        e->d += dataWords(n);
    }
    e->f += 4;
}

// Owns both blocks, so they are released on every way out of rcFltOptimize, also when flatten
// fails after allocating only one.
struct FlatArrays {
    uint32_t* filter = nullptr;
    uint32_t* data = nullptr;
    ~FlatArrays() {
        rcFree(filter);
        rcFree(data);
    }
};

int16_t flatten(Statement* stmt, const PushFilterNode* tree, FlatArrays* out) {
    // The totals start with the words in front of the content: one in the filter array and two in
    // the data array, whose first word is the size. Two keep the first value on an 8-byte
    // boundary.
    uint32_t filterWords = 1, dataCount = 2;
    measure(tree, &filterWords, &dataCount);
    out->filter = static_cast<uint32_t*>(rcAlloc(4 * filterWords));
    out->data = static_cast<uint32_t*>(rcAlloc(4 * dataCount));
    if (!out->filter || !out->data) {
        rcStmtAddError(stmt, kMsgNoMemory, 0, nullptr);
        return -1;
    }
    std::memset(out->filter, 0, 4 * filterWords);
    std::memset(out->data, 0, 4 * dataCount);
    // The start positions match the words counted in front of the content, filter word 1 and data
    // word 2.
    Emit e{stmt, out->filter, out->data, 1, 2};
    emit(&e, tree);
    // Word 0 of each array is its whole size in bytes, this word included.
    out->filter[0] = 4 * filterWords;
    out->data[0] = 4 * dataCount;
    return 0;
}

// One entry for each table that has a filter; partial is 0 when the storage layer answered 0 to
// it.
struct PushedFilter {
    uint32_t cursor;  // the table's cursor id
    uint32_t partial;
};

bool containsKind(ParseNode* node, uint16_t kind) {
    // Tests the node itself first, because the search starts at its children.
    return node && (node->kind == kind || PrsFindNode(node->child, kind, nullptr, 0));
}

}  // namespace

// Returns 0 both when the filter was pushed and when it was left out, so callers learn the
// difference only from rcFltTablePushed. A nonzero result is a real failure and ends the push. The
// display calls in between only report progress.
int16_t rcFltOptimize(Statement* stmt, ParseNode* predicate, const TableRefInfo* table) {
    rcSpyWrite(kSpyText, "\r\n---------------------------------\r\nFilter Info:");
    rcSpyWrite(kSpyTableHeader, table->tableName);
    if (containsKind(predicate, kSymIFCondExpr)) {
        rcSpyWrite(kSpyText, "\r\nKilling filter - contains a IF condition\r\n\r\n");
        return 0;
    }
    if (containsKind(predicate, kSymScalarFn)) {
        rcSpyWrite(kSpyText, "\r\nKilling filter - contains a SCALAR function\r\n\r\n");
        return 0;
    }
    PushFilterNode* tree = nullptr;
    int16_t rc = buildTree(stmt, predicate, &tree);
    if (rc == kNotPushable) return 0;
    if (rc) return rc;
    rcSpyWrite(kSpyFilterTree, tree);
    // The tree goes in by address because checkCaps may put one side of a top-level AND in its
    // place.
    if (checkCaps(stmt->storage.item118, &tree) == kNone) {
        rcSpyWrite(kSpyText, "\r\nKilling filter - operator not supported\r\n\r\n");
        return 0;
    }
    uint16_t type = 0;
    // The type of the whole condition is not needed; the call matters for the literals it converts
    // on the way.
    rc = typeTree(stmt, tree, &type);
    if (rc == kNotPushable) {
        rcSpyWrite(kSpyText, "\r\nKilling filter - something not supported\r\n\r\n");
        return 0;
    }
    if (rc) return rc;
    rcSpyWrite(kSpyText, "After Validation");
    rcSpyWrite(kSpyFilterTree, tree);
    FlatArrays arrays;
    if (flatten(stmt, tree, &arrays)) return -1;
    rcSpyWrite(kSpyText, "\r\n---------------------------------\r\nFinal Filter Form:\r\n");
    rcSpyWrite(kSpyText, "  Filter Tree:\r\n");
    rcSpyWrite(kSpyWordArray, arrays.filter);
    rcSpyWrite(kSpyText, "\r\n  Data Tree:\r\n");
    rcSpyWrite(kSpyWordArray, arrays.data);
    rcSpyWrite(kSpyText, "\r\n");
    const int32_t answer = TamSetFilter(table->session, table->cursor, arrays.filter, arrays.data);
    // With this answer no entry is made and the engine filters the table alone. The answer -2004
    // below also counts as success but marks the entry as partial.
    if (answer == -2003) return 0;
    if (answer != 0 && answer != -2004) {
        rcStmtAddError(stmt, TamErrorMessageId(answer), answer, nullptr);
        return -1;
    }
    PushedFilter entry{cursorId(stmt, table), answer == 0 ? 0u : 1u};
    // Keeps a single entry for each cursor, so a further predicate on the same table adds none.
    for (uint32_t i = 0; i < rcListCount(stmt->pushedFilters); ++i)
        if (static_cast<PushedFilter*>(rcListAt(stmt->pushedFilters, i))->cursor == entry.cursor)
            return 0;
    if (rcListAppend(stmt->pushedFilters, &entry) < 0) {
        rcStmtAddError(stmt, kMsgNoMemory, 0, nullptr);
        return -1;
    }
    return 0;
}

int16_t rcFltPushDown(Statement* stmt) {
    // Without a single operator bit nothing can be pushed, so no pool or list is set up.
    if (!stmt->storage.item118) return 0;
    // Clears the types of an earlier push, so that rcFltBindParameters does not send values for
    // parameters that are no longer in a filter.
    for (uint32_t i = 0; i < rcListCount(stmt->dynParams); ++i)
        static_cast<DynParam*>(rcListAt(stmt->dynParams, i))->pushType = 0;
    if (stmt->pushedFilters)
        rcListClear(stmt->pushedFilters);
    else
        stmt->pushedFilters = rcListCreate(16, sizeof(PushedFilter), 1, stmt->queryPool);
    // Lives for this call only. The arrays are separate blocks and the pushed-filter list has the
    // query pool, so nothing that is kept may point into this one.
    stmt->filterPool = rcMemPoolCreate(kBlockPoolTag);
    if (!stmt->pushedFilters || !stmt->filterPool) {
        if (stmt->filterPool) rcMemPoolFree(stmt->filterPool);
        stmt->filterPool = nullptr;
        rcStmtAddError(stmt, kMsgNoMemory, 0, nullptr);
        return -1;
    }
    int16_t rc = QryPushSingleTablePreds(stmt);
    rcMemPoolFree(stmt->filterPool);
    // Reset so that no later step uses the freed pool.
    stmt->filterPool = nullptr;
    return rc;
}

// True only for a table whose entry says the filter was taken in full; a table without an entry
// gives false.
bool rcFltTablePushed(const Statement* stmt, const TableRefInfo* table) {
    const uint32_t id = cursorId(stmt, table);
    for (uint32_t i = 0; i < rcListCount(stmt->pushedFilters); ++i) {
        const auto* e = static_cast<const PushedFilter*>(rcListAt(stmt->pushedFilters, i));
        if (e->cursor == id) return e->partial == 0;
    }
    return false;
}

int16_t rcFltBindParameters(Statement* stmt) {
    // Without parameters or pushed filters there is nothing to send.
    if (stmt->paramCount == 0 || rcListCount(stmt->pushedFilters) == 0) return 0;
    constexpr uint32_t kBufferSize = 1024;
    auto* buffer = static_cast<char*>(rcAlloc(kBufferSize));
    if (!buffer) {
        rcStmtAddError(stmt, kMsgNoMemory, 0, nullptr);
        return -1;
    }
    int16_t result = 0;
    for (uint32_t i = 0; i < rcListCount(stmt->dynParams); ++i) {
        auto* p = static_cast<DynParam*>(rcListAt(stmt->dynParams, i));
        // Parameters that took part in no typed filter have pushType 0 and are skipped.
        if (!p->pushType) continue;
        uint16_t sent = p->pushType;
        int16_t type = engineTypeOfPushType(sent);
        // When the filter's type and the parameter's own type differ, the value is fetched in
        // their common type and announced under the matching storage type. If that type has no
        // storage form, the type from the filter is still the one announced.
        if (type != p->sqlType) {
            type = rcTypeCommon(type, p->sqlType);
            int32_t drm = 0;
            if (rcTypeToDrmType(stmt, type, &drm) == 0 && drm) sent = static_cast<uint16_t>(drm);
        }
        // length goes in as the room in the buffer and is afterwards used as the length of the
        // value.
        uint32_t isNull = 0, length = kBufferSize;
        int16_t rc = rcParamFetchValue(stmt, p, buffer, kBufferSize, type, &isNull, &length);
        // Results 0 and 1 both leave a usable value; any other ends the loop and is returned as it
        // is.
        if (rc != 0 && rc != 1) {
            result = rc;
            break;
        }
        // A null has no bytes to translate and is sent as address 0 with length 0.
        if (!isNull &&
            TamTranslateChars(stmt->connection->session, stmt, type, buffer, length, kBufferSize)) {
            result = -1;
            break;
        }
        // The parameter is known to the storage layer by its position, as in the filter.
        if (TamCheckSelectColumn(stmt->connection->session, i, sent,
                                 isNull ? 0 : reinterpret_cast<uintptr_t>(buffer),
                                 isNull ? 0 : length) != 0) {
            // A refused value is posted and makes the result -1, but the loop goes on with the
            // remaining parameters.
            rcStmtAddError(stmt, TamErrorMessageId(-1), -1, nullptr);
            result = -1;
        }
    }
    // Reached from the breaks as well, so the buffer that all parameters share is freed once on
    // every path.
    rcFree(buffer);
    return result;
}
