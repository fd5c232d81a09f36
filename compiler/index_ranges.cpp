// Predicate analysis into key ranges: the walk from a predicate to the comparison, BETWEEN,
// LIKE or NULL test it holds, the bound each gives one key column, the merge of two bounds on
// one column, seek ranges for a single column and the single-row check of a unique index.
// Relies on the operand classes of the query analysis, the type records of the semantic pass
// and the expression compiler and interpreter for key values.
#include "compiler/index_ranges.h"

#include <cstring>
#include <string>

#include "common/list.h"
#include "common/messages.h"
#include "compiler/index_lists.h"
#include "compiler/query_analysis.h"
#include "compiler/query_compile.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "sql/node_kinds.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "values/compare.h"
#include "values/expr_program.h"
#include "values/expr_run.h"
#include "values/type_rules.h"

namespace {

constexpr size_t kLiteralMax = 255;
constexpr int16_t kTypeCurrency = 32020;
constexpr int16_t kTypeSmallint = 5;
constexpr int16_t kTypeInteger = 4;
constexpr int16_t kTypeReal = 7;
constexpr int16_t kTypeDouble = 8;

bool isCharType(int16_t type) { return type == 1 || type == 12 || type == -1; }

bool isLiteral(int cls) {
    return cls == kOperandCharLiteral || cls == kOperandNumber || cls == kOperandNegativeNumber;
}

// The type record of an expression: a column's own record, a literal's from the semantic
// pass; a parameter carries none.
const TableRefColumn* typeOf(ParseNode* expression, int cls, const TableRefColumn* column) {
    if (cls == kOperandParam) return nullptr;
    if (cls == kOperandColumn) return column;
    return reinterpret_cast<const TableRefColumn*>(expression->attr1);
}

// Length of a literal operand's text, quotes not counted.
size_t literalLength(ParseNode* expression) {
    void* leaf = nullptr;
    int cls = QryOperandColumn(expression, &leaf, 2);
    if (!isLiteral(cls) || !leaf) return 0;
    std::string text = static_cast<ParseNode*>(leaf)->text;
    if (cls == kOperandCharLiteral) {
        if (!text.empty() && text.front() == '\'') text.erase(0, 1);
        if (!text.empty() && text.back() == '\'') text.pop_back();
    }
    return text.size();
}

bool boundable(const IdxListColumn* key) {
    return key->ascending || (key->index && key->index->order == kIdxOrderEqualityOnly);
}

bool equalityOnly(const IdxListColumn* key) {
    return key->index && key->index->order == kIdxOrderEqualityOnly;
}

bool isEmpty(const IdxRange& r) {
    return r.startOp == kRangeStartNone && r.startValue == 0 && r.endOp == kRangeEndNone &&
           r.endValue == 0 && !r.isNullTest;
}

// Stores the bound at the key column's position, ANDed with what is stored there.
int16_t store(Statement* stmt, IdxRangeSet* work, const IdxListColumn* key, IdxRange n,
              uint32_t* residual) {
    if (!work->columns) {
        work->columns = rcListCreate(5, sizeof(IdxRange), 0, stmt->planPool);
        if (!work->columns) return kRangeNotUsable;
    }
    IdxRange zero{};
    while (rcListCount(work->columns) <= key->position)
        if (rcListAppend(work->columns, &zero) != kListOk) return kRangeNotUsable;
    auto* s = static_cast<IdxRange*>(rcListAt(work->columns, key->position));
    if (!isEmpty(*s)) {
        // A NULL test and a value bound never narrow each other: keep the new bound, which
        // holds every row of both, and let the filter decide.
        bool merged = !s->isNullTest && !n.isNullTest && rcIdxRangeMerge(stmt, &n, s) == 1;
        if (!merged) *residual = 1;
        n.equality = 0;
    }
    *s = n;
    return 0;
}

// Walks from a predicate node to the node of the kind that bounds a key (kinds below), with
// the negation met on the way; null when the predicate can bound nothing.
ParseNode* findPredicate(ParseNode* node, bool* negated) {
    bool entered = false;
    while (node) {
        switch (node->kind) {
            case kSymComparePredicate:
            case kSymBetweenPredicate:
            case kSymInPredicate:
            case kSymLikePredicate:
            case kSymNullPredicate: return node;
            case kSymVendorStringPredicate:
            case kSymExistsPredicate:
            case kSymQuantifiedPredicate: return nullptr;
            case kSymSearchCond:
                // A conjunction or disjunction at this level bounds nothing by itself.
                if (entered && node->next &&
                    (node->next->kind == kTokAnd || node->next->kind == kTokOr))
                    return nullptr;
                node = node->child;
                entered = true;
                continue;
            case kTokNot: {
                ParseNode* rest = node->next;
                if (!rest || !PrsSearchSiblings(rest, kSymComparePredicate, 0, 0)) return nullptr;
                *negated = !*negated;
                node = rest;
                continue;
            }
            case kTokLParen: node = node->next; continue;
            default:
                if (!node->child) return nullptr;
                node = node->child;
                entered = true;
                continue;
        }
    }
    return nullptr;
}

bool hasNot(ParseNode* first) {
    for (ParseNode* c = first; c; c = c->next)
        if (c->kind == kSymNOTOpt || c->kind == kTokNot) return true;
    return false;
}

struct Operand {
    ParseNode* expression = nullptr;
    int cls = kOperandOther;
    TableRefColumn* column = nullptr;
};

Operand classify(ParseNode* expression) {
    Operand o;
    o.expression = expression;
    void* column = nullptr;
    o.cls = QryOperandColumn(expression, &column, 1);
    if (o.cls == kOperandColumn) o.column = static_cast<TableRefColumn*>(column);
    return o;
}

int16_t compileValue(Statement* stmt, ParseNode* expression, int16_t hint, uint16_t* slot) {
    return rcExprCompile(stmt, expression, slot, hint) == 0 ? 0 : -1;
}

int16_t rcPredRangeCompare(Statement* stmt, QueryBlock* block, ParseNode* pred, bool compile,
                           bool negated, const IdxListColumn* key, IdxRangeSet* work,
                           uint32_t* residual, bool joinMode) {
    ParseNode* leftExpr = pred->child;
    ParseNode* op = leftExpr ? leftExpr->next : nullptr;
    ParseNode* right = op ? op->next : nullptr;
    if (!leftExpr || !op || !op->child || !right) return kRangeNotUsable;
    ParseNode* rightExpr = right->kind == kSymExpression ? right : right->child;
    if (!rightExpr || rightExpr->kind != kSymExpression) return kRangeNotUsable;
    uint16_t tok = op->child->kind;
    if (negated) {
        switch (tok) {
            case kTokGe: tok = kTokLt; break;
            case kTokGt: tok = kTokLe; break;
            case kTokLe: tok = kTokGt; break;
            case kTokLt: tok = kTokGe; break;
            case kTokNe: tok = kTokEq; break;
            default: return kRangeNotUsable;
        }
    }
    if (tok == kTokNe || !key->column || !boundable(key)) return kRangeNotUsable;
    Operand l = classify(leftExpr), r = classify(rightExpr);
    auto isKey = [&](const Operand& o) {
        return o.cls == kOperandColumn && o.column == key->column;
    };
    auto isOuter = [&](const Operand& o) {
        return o.cls == kOperandColumn && block && rcQryIsOuterColumn(block, o.column);
    };
    auto isValue = [&](const Operand& o) { return isLiteral(o.cls) || o.cls == kOperandParam; };
    bool keyLeft = false;
    if (joinMode) {
        if (l.cls != kOperandColumn || r.cls != kOperandColumn || isKey(l) == isKey(r))
            return kRangeNotUsable;
        keyLeft = isKey(l);
    } else if (isValue(l) || isOuter(l)) {
        if (!isKey(r)) return kRangeNotUsable;
        keyLeft = false;
    } else if (isKey(l)) {
        if (!isValue(r) && !isOuter(r)) return kRangeNotUsable;
        keyLeft = true;
    } else {
        return kRangeNotUsable;
    }
    const Operand& value = keyLeft ? r : l;
    const TableRefColumn* valueType = typeOf(value.expression, value.cls, value.column);
    const TableRefColumn* leftType = typeOf(l.expression, l.cls, l.column);
    const TableRefColumn* rightType = typeOf(r.expression, r.cls, r.column);
    const bool typed = leftType && rightType;
    if (tok != kTokEq) {
        if (equalityOnly(key) || (joinMode && key->position > 0)) return kRangeNotUsable;
        if (typed) {
            if (rcTypeNarrows(key->column, valueType)) return kRangeNotUsable;
            *residual = 1;
        }
    } else if (typed && rcTypeNarrows(key->column, valueType)) {
        // The key value cannot hold the compared value exactly: the filter decides.
        *residual = 1;
    }
    if (isLiteral(value.cls) && literalLength(value.expression) > kLiteralMax)
        return kRangeNotUsable;
    // A character value longer than its key column cannot be made into a key: only an
    // equality, which no row can meet, may keep its (empty) range.
    if (tok != kTokEq && value.cls == kOperandCharLiteral && isCharType(key->column->sqlType) &&
        literalLength(value.expression) > key->column->length)
        return kRangeNotUsable;
    // Which start the bound gives (None, GT or GE, or the equality's).
    uint8_t startOp = kRangeStartNone, endOp = kRangeEndNone;
    uint32_t equality = 0;
    if (tok == kTokEq) {
        startOp = equalityOnly(key) ? kRangeStartEq : kRangeStartGe;
        endOp = equalityOnly(key) ? kRangeEndNe : kRangeEndGt;
        equality = 1;
    } else {
        // The operator as seen from the key column: key op v.
        uint16_t k = tok;
        if (!keyLeft) {
            switch (tok) {
                case kTokGe: k = kTokLe; break;
                case kTokGt: k = kTokLt; break;
                case kTokLe: k = kTokGe; break;
                case kTokLt: k = kTokGt; break;
                default: break;
            }
        }
        switch (k) {
            case kTokGe: startOp = kRangeStartGe; break;
            case kTokGt: startOp = kRangeStartGt; break;
            case kTokLe: endOp = kRangeEndGt; break;
            case kTokLt: endOp = kRangeEndGe; break;
            default: return kRangeNotUsable;
        }
    }
    if (value.cls == kOperandParam || value.cls == kOperandColumn) {
        *residual = 1;
        if (startOp == kRangeStartGt || startOp == kRangeStartGe) {
            // A value known only at run time may not fit the key column: a character value
            // longer than the column would end the range before its rows, so no start is
            // made from it; a number cut to the key's type still starts early enough from
            // greater-or-equal.
            if (tok != kTokEq && isCharType(key->column->sqlType)) return kRangeNotUsable;
            if (startOp == kRangeStartGt) startOp = kRangeStartGe;
        }
    }
    // Character keys compare under the column's collation and padding: the filter confirms.
    if (isCharType(key->column->sqlType)) *residual = 1;
    if (!compile) return 0;
    uint16_t slot = 0;
    int16_t hint = typed ? rcExprCommonDateType(leftType->sqlType, leftType->sqlType) : 0;
    if (compileValue(stmt, value.expression, hint, &slot) != 0) return -1;
    IdxRange n{};
    const uint32_t constant = isLiteral(l.cls) || isLiteral(r.cls) ? 1 : 0;
    n.startConst = constant;
    n.endConst = constant;
    n.startValue = slot;
    n.endValue = slot;
    n.startOp = startOp;
    n.endOp = endOp;
    n.equality = equality;
    return store(stmt, work, key, n, residual);
}

bool compareSlots(Statement* stmt, uint16_t a, uint16_t b, int* c);

// The range sets of an alternative bound on key column key: the earlier columns' bounds of
// work, then n; appended to *out (made on first use). 0, or kRangeNotUsable.
int16_t appendAlternative(Statement* stmt, const IdxListColumn* key, const IdxRangeSet* work,
                          const IdxRange& n, List** out) {
    IdxRangeSet set{};
    if (rcIdxRangeStart(stmt, work->index, &set) != 0) return kRangeNotUsable;
    for (uint32_t i = 0; i < key->position; ++i) {
        IdxRange earlier{};
        if (i < rcListCount(work->columns))
            earlier = *static_cast<IdxRange*>(rcListAt(work->columns, i));
        if (rcListAppend(set.columns, &earlier) != kListOk) return kRangeNotUsable;
    }
    if (rcListAppend(set.columns, &n) != kListOk) return kRangeNotUsable;
    if (!*out && !(*out = rcListCreate(5, sizeof(IdxRangeSet), 0, stmt->planPool)))
        return kRangeNotUsable;
    if (rcListAppend(*out, &set) != kListOk) return kRangeNotUsable;
    return 0;
}

int16_t rcPredRangeBetween(Statement* stmt, ParseNode* pred, bool compile, bool negated,
                           const IdxListColumn* key, IdxRangeSet* work, uint32_t* residual,
                           List** out) {
    if (!key->column || equalityOnly(key) || !boundable(key)) return kRangeNotUsable;
    ParseNode* tested = pred->child;
    ParseNode* lo = nullptr;
    ParseNode* hi = nullptr;
    for (ParseNode* c = tested ? tested->next : nullptr; c; c = c->next) {
        if (c->kind == kTokBetween) lo = c->next;
        if (c->kind == kTokAnd) hi = c->next;
    }
    if (!tested || !lo || !hi || lo->kind != kSymExpression || hi->kind != kSymExpression)
        return kRangeNotUsable;
    // NOT BETWEEN gives two range sets, below the low bound and above the high one; it needs
    // a list to put them in.
    const bool outside = negated != hasNot(tested->next);
    // Only where the key order is the plain order of the values: character keys may compare
    // otherwise in the storage layer than here, and overlapping sets would give rows twice.
    // On the leading key column only: the end test of a later column without a start key
    // does not stop the scan, and the lower set would run into the upper one.
    if (outside && ((compile && !out) || isCharType(key->column->sqlType) || key->position != 0))
        return kRangeNotUsable;
    Operand t = classify(tested);
    if (t.cls != kOperandColumn || t.column != key->column) return kRangeNotUsable;
    Operand bounds[2] = {classify(lo), classify(hi)};
    // The two sets of NOT BETWEEN are made only from bounds compared while planning: with a
    // bound known only at run time they could overlap and give rows twice.
    if (outside && (bounds[0].cls == kOperandParam || bounds[1].cls == kOperandParam))
        return kRangeNotUsable;
    for (const Operand& b : bounds) {
        if (b.cls == kOperandParam) {
            *residual = 1;
            continue;
        }
        if (!isLiteral(b.cls) || literalLength(b.expression) > kLiteralMax) return kRangeNotUsable;
        if (b.cls == kOperandCharLiteral && isCharType(key->column->sqlType) &&
            literalLength(b.expression) > key->column->length)
            return kRangeNotUsable;
        const TableRefColumn* type = typeOf(b.expression, b.cls, nullptr);
        if (type && rcTypeNarrows(key->column, type)) return kRangeNotUsable;
    }
    // See the comparison: a run-time character start could outgrow the key column.
    if (bounds[outside ? 1 : 0].cls == kOperandParam && isCharType(key->column->sqlType))
        return kRangeNotUsable;
    if (isCharType(key->column->sqlType)) *residual = 1;
    // The storage layer keeps the negative values of a signed integer key after its largest
    // one: a range from a negative bound may read rows outside its bounds, which the filter
    // passes over.
    const int16_t keyType = key->column->sqlType;
    if ((keyType == kTypeInteger || keyType == kTypeSmallint) &&
        (bounds[0].cls == kOperandNegativeNumber || bounds[1].cls == kOperandNegativeNumber))
        *residual = 1;
    // The two sets of NOT BETWEEN hold NULL keys and, when the bounds are crossed, rows of
    // both: the filter stays.
    if (outside) *residual = 1;
    if (!compile) return 0;
    const int16_t hint = rcExprCommonDateType(key->column->sqlType, 0);
    IdxRange n{};
    if (compileValue(stmt, lo, hint, &n.startValue) != 0 ||
        compileValue(stmt, hi, hint, &n.endValue) != 0)
        return -1;
    if (outside) {
        // Crossed bounds would make the two sets overlap and give rows twice: the filter
        // alone answers them.
        int order = 0;
        if (!compareSlots(stmt, n.startValue, n.endValue, &order) || order > 0)
            return kRangeNotUsable;
        // From the first key up to the low bound, then from past the high bound to the end.
        IdxRange below{};
        below.endValue = n.startValue;
        below.endOp = kRangeEndGe;
        below.endConst = isLiteral(bounds[0].cls) ? 1 : 0;
        IdxRange above{};
        above.startValue = n.endValue;
        above.startOp = kRangeStartGt;
        above.startConst = isLiteral(bounds[1].cls) ? 1 : 0;
        // Both sets or none: one alone would lose the rows of the other.
        List* sets = nullptr;
        if (appendAlternative(stmt, key, work, below, &sets) != 0 ||
            appendAlternative(stmt, key, work, above, &sets) != 0)
            return kRangeNotUsable;
        *out = sets;
        return 0;
    }
    n.startOp = kRangeStartGe;
    n.endOp = kRangeEndGt;
    n.startConst = isLiteral(bounds[0].cls) ? 1 : 0;
    n.endConst = isLiteral(bounds[1].cls) ? 1 : 0;
    return store(stmt, work, key, n, residual);
}

// True when the literal pattern gives a fixed prefix the executor cuts correctly: it must not
// begin with a wildcard, and no escape may stand before its first wildcard (the cut does not
// know escapes, so such a prefix would seek past the rows it should find).
bool likePrefixUsable(const std::string& pattern) {
    if (pattern.empty() || pattern[0] == '%' || pattern[0] == '_') return false;
    size_t i = 0;
    for (; i < pattern.size() && i < kLiteralMax; ++i) {
        const char c = pattern[i];
        if (c == '%' || c == '_') break;
        if (c == '\\') return false;
    }
    return i < kLiteralMax;
}

int16_t rcPredRangeLike(Statement* stmt, ParseNode* pred, bool compile, bool negated,
                        const IdxListColumn* key, IdxRangeSet* work, uint32_t* residual) {
    if (!key->column || equalityOnly(key) || !boundable(key) || negated) return kRangeNotUsable;
    ParseNode* tested = pred->child;
    ParseNode* op = tested ? tested->next : nullptr;
    ParseNode* pattern = op ? op->next : nullptr;
    if (!op || !op->child || op->child->kind != kTokLike || !pattern ||
        pattern->kind != kSymExpression || pattern->next)
        return kRangeNotUsable;
    Operand t = classify(tested);
    if (t.cls != kOperandColumn || t.column != key->column) return kRangeNotUsable;
    if (key->column->sqlType != 1 && key->column->sqlType != 12) return kRangeNotUsable;
    // A parameter's pattern is seen only at run time, where its escapes could not be told
    // apart from wildcards: only a literal makes a range.
    ParseNode* leaf = pattern->child;
    while (leaf && leaf->child && leaf->kind != kTokCharStrLit) leaf = leaf->child;
    if (!leaf || leaf->kind != kTokCharStrLit) return kRangeNotUsable;
    std::string text = leaf->text;
    if (!text.empty() && text.front() == '\'') text.erase(0, 1);
    if (!text.empty() && text.back() == '\'') text.pop_back();
    if (!likePrefixUsable(text)) return kRangeNotUsable;
    *residual = 1;
    if (!compile) return 0;
    IdxRange n{};
    if (compileValue(stmt, pattern, 0, &n.startValue) != 0) return -1;
    n.endValue = n.startValue;
    n.startOp = kRangeStartLike;
    n.endOp = kRangeEndLike;
    return store(stmt, work, key, n, residual);
}

int16_t rcPredRangeNull(Statement* stmt, ParseNode* pred, bool compile, bool negated,
                        const IdxListColumn* key, IdxRangeSet* work, uint32_t* residual) {
    if (!key->column || equalityOnly(key) || !boundable(key)) return kRangeNotUsable;
    ParseNode* tested = pred->child;
    if (!tested) return kRangeNotUsable;
    Operand t = classify(tested);
    if (t.cls != kOperandColumn || t.column != key->column) return kRangeNotUsable;
    const bool notNull = negated != hasNot(tested->next);
    if (notNull && !(stmt->storage.flags & kDrmFlagItem121)) return kRangeNotUsable;
    if (!compile) return 0;
    IdxRange n{};
    if (notNull) {
        n.startOp = kRangeStartMin;
    } else {
        n.isNullTest = 1;
        n.endOp = kRangeEndGt;
    }
    return store(stmt, work, key, n, residual);
}

// IN (value list): each value becomes a range set of its own, holding the bounds the working
// set has on the earlier key columns and an equality on this one; the working set is left as
// it was. The IN always stays a filter.
int16_t rcPredRangeIn(Statement* stmt, ParseNode* pred, bool compile, bool negated,
                      const IdxListColumn* key, IdxRangeSet* work, uint32_t* residual, List** out) {
    if (!key->column || !boundable(key) || negated || key->column->sqlType == kTypeReal)
        return kRangeNotUsable;
    ParseNode* tested = pred->child;
    if (!tested || hasNot(tested->next)) return kRangeNotUsable;
    Operand t = classify(tested);
    if (t.cls != kOperandColumn || t.column != key->column) return kRangeNotUsable;
    ParseNode* right = tested->next;
    while (right && right->kind != kSymValueListORSubQuery) right = right->next;
    ParseNode* values = nullptr;
    for (ParseNode* c = right ? right->child : nullptr; c; c = c->next) {
        if (c->kind == kSymSubQuery) return kRangeNotUsable;
        if (c->kind == kSymValueList) values = c;
    }
    if (!values) return kRangeNotUsable;
    for (ParseNode* v = values->child; v; v = v->next) {
        if (v->kind != kSymValue) continue;
        ParseNode* leaf = v->child;
        while (leaf && leaf->child) leaf = leaf->child;
        if (leaf && leaf->kind != kSymDynamicParm && leaf->kind != '?') {
            std::string text = leaf->text ? leaf->text : "";
            if (text.size() > kLiteralMax + 2) return kRangeNotUsable;
        }
    }
    *residual = 1;
    if (!compile) return 0;
    const int16_t hint = rcExprCommonDateType(key->column->sqlType, key->column->sqlType);
    // Every value's set or none: a list without some would lose their rows.
    List* sets = nullptr;
    for (ParseNode* v = values->child; v; v = v->next) {
        if (v->kind != kSymValue) continue;
        IdxRange n{};
        if (rcExprCompile(stmt, v, &n.startValue, hint) != 0) return -1;
        n.endValue = n.startValue;
        // Seek to the value and end past it; an equality-only index seeks the equal key.
        n.startOp = equalityOnly(key) ? kRangeStartEq : kRangeStartGe;
        n.endOp = equalityOnly(key) ? kRangeEndNe : kRangeEndGt;
        n.equality = 1;
        if (appendAlternative(stmt, key, work, n, &sets) != 0) return kRangeNotUsable;
    }
    *out = sets;
    return 0;
}

// Both constant values of the slots, compared in the type of a's slot: false when either
// cannot be evaluated (nothing stays posted).
bool compareSlots(Statement* stmt, uint16_t a, uint16_t b, int* c) {
    const int16_t type = rcExprResultType(stmt, a);
    void* va = nullptr;
    void* vb = nullptr;
    uint32_t la = 0, lb = 0, na = 0, nb = 0;
    bool ok = rcExprEvaluate(stmt, a, type, &va, &la, &na) == 0 &&
              rcExprEvaluate(stmt, b, type, &vb, &lb, &nb) == 0 && !na && !nb;
    if (ok)
        *c = rcCmpValuesLen(stmt, type, 0, va, la, 0, vb, lb, rcExprResultCollation(stmt, a),
                            rcExprResultCollation(stmt, b));
    if (va) rcExprFreeValue(stmt, va);
    if (vb) rcExprFreeValue(stmt, vb);
    if (!ok) rcClearErrors(nullptr, nullptr, stmt);
    return ok;
}

}  // namespace

bool rcTypeNarrows(const TableRefColumn* key, const TableRefColumn* value) {
    if (!key || !value) return false;
    if (rcTypeRank(value->sqlType) > rcTypeRank(key->sqlType)) return true;
    auto floating = [](int16_t t) { return t == kTypeReal || t == kTypeDouble; };
    if ((key->sqlType == kTypeCurrency && floating(value->sqlType)) ||
        (value->sqlType == kTypeCurrency && floating(key->sqlType)))
        return true;
    return isCharType(key->sqlType) && isCharType(value->sqlType) && value->length > key->length;
}

int rcIdxRangeMerge(Statement* stmt, IdxRange* n, const IdxRange* s) {
    const bool sHasStart = s->startValue != 0 && s->startOp != kRangeStartNone;
    const bool nHasStart = n->startValue != 0 && n->startOp != kRangeStartNone;
    if (sHasStart && !nHasStart) {
        n->startOp = s->startOp;
        n->startValue = s->startValue;
        n->startConst = s->startConst;
    } else if (sHasStart) {
        if (!n->startConst || !s->startConst) return 0;
        int c = 0;
        if (!compareSlots(stmt, n->startValue, s->startValue, &c)) return 0;
        auto take = [&](uint8_t op) {
            n->startOp = op;
            n->startValue = s->startValue;
        };
        switch (s->startOp) {
            case kRangeStartGt:
                if (n->startOp == kRangeStartGt && c < 0)
                    take(kRangeStartGt);
                else if (n->startOp == kRangeStartGe && c <= 0)
                    take(kRangeStartGt);
                else if (n->startOp == kRangeStartEq)
                    return take(kRangeStartGt), 0;
                break;
            case kRangeStartGe:
                if ((n->startOp == kRangeStartGt || n->startOp == kRangeStartGe) && c < 0)
                    take(kRangeStartGe);
                else if (n->startOp == kRangeStartEq)
                    return take(kRangeStartGe), 0;
                break;
            case kRangeStartEq:
                if (n->startOp == kRangeStartGt || n->startOp == kRangeStartGe ||
                    (n->startOp == kRangeStartEq && c != 0))
                    return take(kRangeStartEq), 0;
                break;
            default: return 0;
        }
    }
    if (s->endValue == 0 || s->endOp == kRangeEndNone) return 1;
    if (n->endValue == 0 || n->endOp == kRangeEndNone) {
        n->endOp = s->endOp;
        n->endValue = s->endValue;
        n->endConst = s->endConst;
        return 1;
    }
    if (!n->endConst || !s->endConst) return 0;
    int c = 0;
    if (!compareSlots(stmt, n->endValue, s->endValue, &c)) return 0;
    auto take = [&](uint8_t op) {
        n->endOp = op;
        n->endValue = s->endValue;
    };
    switch (s->endOp) {
        case kRangeEndGt:
            if ((n->endOp == kRangeEndGt || n->endOp == kRangeEndGe) && c > 0) {
                if (n->endOp == kRangeEndGt)
                    take(kRangeEndGt);
                else
                    take(kRangeEndGt);
            }
            break;
        case kRangeEndGe:
            if (n->endOp == kRangeEndGt && c >= 0)
                take(kRangeEndGe);
            else if (n->endOp == kRangeEndGe && c > 0)
                take(kRangeEndGe);
            break;
        default:
            // An end that is no plain bound (NE, LIKE) is not compared: keep both as filters.
            return n->endOp == s->endOp && n->endValue == s->endValue ? 1 : 0;
    }
    return 1;
}

int16_t rcIdxRangeStart(Statement* stmt, const IdxListEntry* index, IdxRangeSet* work) {
    *work = IdxRangeSet{};
    work->index = const_cast<IdxListEntry*>(index);
    work->columns = rcListCreate(5, sizeof(IdxRange), 0, stmt->planPool);
    return work->columns ? 0 : -1;
}

int16_t rcPredRange(Statement* stmt, QueryBlock* block, ParseNode* predicate, bool compile,
                    bool negated, const IdxListColumn* key, IdxRangeSet* work, uint32_t* residual,
                    List** out, bool joinMode) {
    if (!key || !predicate) return kRangeNotUsable;
    ParseNode* node = findPredicate(predicate, &negated);
    if (!node) return kRangeNotUsable;
    switch (node->kind) {
        case kSymComparePredicate:
            return rcPredRangeCompare(stmt, block, node, compile, negated, key, work, residual,
                                      joinMode);
        case kSymBetweenPredicate:
            if (joinMode) return kRangeNotUsable;
            return rcPredRangeBetween(stmt, node, compile, negated, key, work, residual, out);
        case kSymLikePredicate:
            if (joinMode) return kRangeNotUsable;
            return rcPredRangeLike(stmt, node, compile, negated, key, work, residual);
        case kSymNullPredicate:
            if (joinMode) return kRangeNotUsable;
            return rcPredRangeNull(stmt, node, compile, negated, key, work, residual);
        case kSymInPredicate:
            if (joinMode || (compile && !out)) return kRangeNotUsable;
            return rcPredRangeIn(stmt, node, compile, negated, key, work, residual, out);
        default: return kRangeNotUsable;
    }
}

int16_t rcIdxMakeSeekRange(Statement* stmt, const IdxListEntry* index, int mode, ParseNode* value,
                           List** out) {
    if (!index || index->order == kIdxOrderEqualityOnly || rcListCount(index->columns) == 0)
        return 0;
    IdxRangeSet work{};
    if (rcIdxRangeStart(stmt, index, &work) != 0) return 0;
    IdxRange n{};
    if (mode == 1) {
        n.startOp = kRangeStartMin;
    } else if (mode == 2) {
        n.startOp = kRangeStartLast;
    } else {
        // As an equality predicate bounds a key that is not equality-only: from the first key
        // not below the value to the first one above it (an exact-key seek would miss the
        // keys of an index with more columns than this one).
        if (!value || rcExprCompile(stmt, value, &n.startValue, 0) != 0) return -1;
        n.startOp = kRangeStartGe;
        n.endValue = n.startValue;
        n.endOp = kRangeEndGt;
        n.equality = 1;
    }
    uint32_t residual = 0;
    auto* key = static_cast<const IdxListColumn*>(rcListAt(index->columns, 0));
    if (store(stmt, &work, key, n, &residual) != 0) return 0;
    if (!*out && !(*out = rcListCreate(5, sizeof(IdxRangeSet), 0, stmt->planPool))) return 0;
    rcListAppend(*out, &work);
    return 0;
}

int16_t rcIdxCheckSingleRow(const IdxListEntry* index, List* sets) {
    if (!index || rcListCount(sets) == 0) return -1;
    auto* first = static_cast<IdxRangeSet*>(rcListAt(sets, 0));
    if (rcListCount(first->columns) != rcListCount(index->columns)) return -1;
    for (uint32_t i = 0; i < rcListCount(sets); ++i) {
        auto* set = static_cast<IdxRangeSet*>(rcListAt(sets, i));
        if (rcListCount(set->columns) != rcListCount(index->columns)) return -1;
        for (uint32_t k = 0; k < rcListCount(set->columns); ++k)
            if (!static_cast<IdxRange*>(rcListAt(set->columns, k))->equality) return -1;
    }
    for (uint32_t i = 0; i < rcListCount(sets); ++i)
        static_cast<IdxRangeSet*>(rcListAt(sets, i))->singleRow = 1;
    return 0;
}
