// Temporary-table column fix-up: once the plan is assembled, every expression evaluated above
// a temporary table (the select list, the plan nodes above it, the left operands of subquery
// comparisons) must read the table's sorted row, not the base tables, whose cursors have moved
// on. References the table serves become TTCOL references to its columns, and a column is
// appended for every other value it must carry: data columns, bookmark columns for long
// values, copies through nested temporary tables. Runs inside the prepare, before the plan's
// expressions are compiled; new nodes live in the parse-node pool, lists in the plan pool.
#include <sqlext.h>

#include <cstdint>
#include <new>
#include <vector>

#include "common/byte_order.h"
#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/query_compile.h"
#include "compiler/spy_display.h"
#include "compiler/statement.h"
#include "odbc/diagnostics.h"
#include "sql/parse_checks.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"

namespace {

// attr2 of a select-list SetFunctionRef whose set-function node lies below a temporary table.
constexpr uintptr_t kSetFunctionMark = 8765;

// Kinds of the holder of an expression being fixed (the plan node kind; 0 the select list).
constexpr uint8_t kHolderSelectList = 0;

// Plans are shallow; a deeper walk is a damaged tree.
constexpr int kMaxDepth = 4096;

struct Fixup {
    Statement* stmt;
    ParseNode* query;
    uint32_t item;  // position in the select list of the expression matched by rcTtMatchUnion
};

int16_t noMemory(Statement* stmt) {
    rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
    return -1;
}

// A walk past kMaxDepth: the tree is damaged.
int16_t tooDeep(Fixup& f) {
    rcStmtAddError(f.stmt, kMsgGeneralError, 0, nullptr);
    return -1;
}

PlanTempTableHead* headOf(PlanNode* tt) { return static_cast<PlanTempTableHead*>(tt); }

uint32_t columnCount(PlanNode* tt) { return rcListCount(headOf(tt)->columns); }

TempColumn* columnAt(PlanNode* tt, uint32_t i) {
    return static_cast<TempColumn*>(rcListAt(headOf(tt)->columns, i));
}

const TableRefColumn* typeOf(const ParseNode* node) {
    return node ? reinterpret_cast<const TableRefColumn*>(node->attr1) : nullptr;
}

bool isLongType(const ParseNode* node) {
    const TableRefColumn* type = typeOf(node);
    return type && (type->sqlType == SQL_LONGVARCHAR || type->sqlType == SQL_LONGVARBINARY);
}

uint16_t ttColNumber(const ParseNode* leaf) { return rdU16(leaf->text); }

// The TTCOL leaf of an Expression that is nothing but a temporary-table column reference.
const ParseNode* ttColOf(const ParseNode* expr) {
    const ParseNode* leaf = expr && expr->kind == kSymExpression ? expr->child : nullptr;
    return leaf && leaf->kind == kKindTtCol && !leaf->next ? leaf : nullptr;
}

// The set-function node an Expression stands for when it is nothing but a set-function
// reference; null otherwise.
uintptr_t setFunctionOf(const ParseNode* expr) {
    const ParseNode* primary = expr && expr->kind == kSymExpression ? expr->child : nullptr;
    if (!primary || primary->kind != kSymPrimary || primary->next) return 0;
    const ParseNode* ref = primary->child;
    return ref && ref->kind == kSymSetFunctionRef && !ref->next ? ref->attr1 : 0;
}

// A new Expression holding one TTCOL reference to column `column` of tt, with the type record
// of the expression it stands for.
ParseNode* newTtRef(Statement* stmt, PlanNode* tt, uint32_t column, const ParseNode* like) {
    // The text is made two bytes long so that it can hold the column number.
    ParseNode* leaf = PrsNewLeaf(stmt->parsePool, kKindTtCol, "  ");
    ParseNode* expr = leaf ? PrsNewNode(stmt->parsePool, kSymExpression, leaf) : nullptr;
    if (!expr) return nullptr;
    wrU16(const_cast<char*>(leaf->text), static_cast<uint16_t>(column));
    leaf->attr1 = reinterpret_cast<uintptr_t>(tt);
    leaf->parent = expr;
    expr->attr1 = like ? like->attr1 : 0;
    return expr;
}

// Puts the replacement where old stood; the holder follows when old was the whole expression.
void replaceUnit(ParseNode** holder, ParseNode* old, ParseNode* replacement) {
    if (*holder == old) *holder = replacement;
    PrsReplaceNode(old, replacement);
}

// Replaces old by a reference to column `column` of tt: 0, or -1 with 5136 posted.
int16_t replaceByRef(Fixup& f, ParseNode** holder, ParseNode* old, PlanNode* tt, uint32_t column) {
    ParseNode* ref = newTtRef(f.stmt, tt, column, old);
    if (!ref) return noMemory(f.stmt);
    replaceUnit(holder, old, ref);
    return 0;
}

// Appends a column to tt; its number through *index. 0, or -1 with 5136 posted.
int16_t appendColumn(Fixup& f, PlanNode* tt, const TempColumn& column, uint32_t* index) {
    if (rcListAppend(headOf(tt)->columns, &column) != kListOk) return noMemory(f.stmt);
    *index = columnCount(tt) - 1;
    return 0;
}

// The number of tt's first column that the test accepts; columnCount(tt) when none does.
template <typename Test>
uint32_t findColumn(PlanNode* tt, Test accepts) {
    for (uint32_t i = 0; i < columnCount(tt); ++i)
        if (accepts(columnAt(tt, i))) return i;
    return columnCount(tt);
}

// A new ascending column of the kind that carries the expression.
TempColumn newColumn(uint8_t kind, ParseNode* expression) {
    TempColumn column{};
    column.ascending = 1;
    column.columnKind = kind;
    column.expression = expression;
    return column;
}

// Nodes of the kind in the subtree of root (root included, its siblings not), in pre-order,
// without entering subqueries, whose columns belong to their own query.
void collectChain(ParseNode* first, uint16_t kind, std::vector<ParseNode*>* out) {
    for (ParseNode* n = first; n; n = n->next) {
        if (n->kind == kind) out->push_back(n);
        if (n->kind != kSymSubQuery) collectChain(n->child, kind, out);
    }
}

std::vector<ParseNode*> collect(ParseNode* root, uint16_t kind) {
    std::vector<ParseNode*> out;
    if (!root) return out;
    if (root->kind == kind) out.push_back(root);
    if (root->kind != kSymSubQuery) collectChain(root->child, kind, &out);
    return out;
}

bool hasSource(PlanNode* tt, uint32_t kind, const void* source) {
    List* sources = headOf(tt)->sources;
    for (uint32_t i = 0; i < rcListCount(sources); ++i) {
        auto* s = static_cast<const TempSource*>(rcListAt(sources, i));
        if (s->kind == kind && s->source == source) return true;
    }
    return false;
}

const TempBookmarkRef* bookmarkOf(const ParseNode* colName) {
    return reinterpret_cast<const TempBookmarkRef*>(colName->attr2);
}

// ---- Key matches ----

// Replaces in the subtree of node every Expression equal to the key column's expression.
int16_t matchNode(Fixup& f, ParseNode** holder, ParseNode* node, PlanNode* tt, uint32_t index,
                  int depth);

int16_t matchChain(Fixup& f, ParseNode** holder, ParseNode* first, PlanNode* tt, uint32_t index,
                   int depth) {
    for (ParseNode* n = first; n;) {
        ParseNode* next = n->next;
        if (matchNode(f, holder, n, tt, index, depth) < 0) return -1;
        n = next;
    }
    return 0;
}

int16_t matchNode(Fixup& f, ParseNode** holder, ParseNode* node, PlanNode* tt, uint32_t index,
                  int depth) {
    if (depth > kMaxDepth) return tooDeep(f);
    const ParseNode* key = columnAt(tt, index)->expression;
    // A long value is never read from its key slot, which holds only its first 255 bytes: it
    // is carried whole (by bookmark or in the long-value file), whether it is shown, compared
    // or grouped by.
    if (node->kind == kSymExpression && PrsTreeEqual(node->child, key->child) && !isLongType(node))
        return replaceByRef(f, holder, node, tt, index);
    if (node->kind == kSymSubQuery) return 0;
    return matchChain(f, holder, node->child, tt, index, depth + 1);
}

int16_t rcTtMatchKeys(Fixup& f, ParseNode** holder, PlanNode* tt) {
    for (uint32_t i = 0; i < columnCount(tt); ++i) {
        const TempColumn* column = columnAt(tt, i);
        if (column->columnKind != kTempColumnKey) break;
        if (!column->expression || !*holder) continue;
        if (matchNode(f, holder, *holder, tt, i, 0) < 0) return -1;
    }
    return 0;
}

// A UNION's select item (or the DISTINCT column standing for it) against the temporary table
// over the union node, whose columns hold first the items that ORDER BY names, in its order,
// then the others in select-list order: the whole item becomes a reference to its column.
// Long values are left to the carried columns.
int16_t rcTtMatchUnion(Fixup& f, ParseNode** holder, PlanNode* tt) {
    ParseNode* expr = *holder;
    const auto* type = reinterpret_cast<const TableRefColumn*>(expr->attr1);
    if (type && (type->sqlType == SQL_LONGVARCHAR || type->sqlType == SQL_LONGVARBINARY)) return 0;
    const List* listed = f.stmt->unionColumns;
    const uint32_t count = rcListCount(listed);
    uint32_t column = count;
    bool found = false;
    for (uint32_t i = 0; i < count && !found; ++i) {
        if (*static_cast<const uint16_t*>(rcListAt(listed, i)) != f.item) continue;
        column = i;
        found = true;
    }
    // Not listed: after the listed ones, counting the unlisted items before it.
    for (uint32_t before = 0; !found && before < f.item; ++before) {
        bool isListed = false;
        for (uint32_t i = 0; i < count && !isListed; ++i)
            isListed = *static_cast<const uint16_t*>(rcListAt(listed, i)) == before;
        if (!isListed) ++column;
    }
    if (column >= columnCount(tt)) {
        rcStmtAddError(f.stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    return replaceByRef(f, holder, expr, tt, column);
}

// ---- Carried values ----

int16_t rcTtCarrySetFunctions(Fixup& f, ParseNode** holder, PlanNode* tt) {
    for (ParseNode* ref : collect(*holder, kSymSetFunctionRef)) {
        if (ref->attr2 != kSetFunctionMark || !ref->attr1) continue;
        ParseNode* around = PrsFindAncestor(ref, kSymExpression);
        if (!around) continue;
        uint32_t index = findColumn(tt, [&](const TempColumn* column) {
            return setFunctionOf(column->expression) == ref->attr1;
        });
        if (index == columnCount(tt) &&
            appendColumn(f, tt, newColumn(kTempColumnData, around), &index) < 0)
            return -1;
        if (replaceByRef(f, holder, around, tt, index) < 0) return -1;
    }
    return 0;
}

// The part of the expression that a carried column stands for: the Expression directly
// around the column reference.
ParseNode* unitOf(ParseNode* colName) {
    ParseNode* primary = PrsParentOfKind(colName, kSymPrimary);
    ParseNode* expr = primary ? PrsParentOfKind(primary, kSymExpression) : nullptr;
    if (expr && expr->child == primary) return expr;
    return PrsFindAncestor(colName, kSymExpression);
}

// The next column reference of the expression that tt must carry: its table is below tt and
// it is not already read back by one of tt's bookmark columns.
ParseNode* nextBaseColumn(ParseNode* root, PlanNode* tt, const std::vector<ParseNode*>& skipped) {
    for (ParseNode* c : collect(root, kSymColName)) {
        const TableRefColumn* column = typeOf(c);
        if (!column || !hasSource(tt, kTempSourceTable, column->table)) continue;
        if (c->attr2 && bookmarkOf(c)->temp == tt) continue;
        bool skip = false;
        for (ParseNode* s : skipped) skip = skip || s == c;
        if (!skip) return c;
    }
    return nullptr;
}

int16_t rcTtCarryColumns(Fixup& f, ParseNode** holder, PlanNode* tt) {
    std::vector<ParseNode*> skipped;
    // Each replacement changes the tree, so the search starts again from the top.
    while (ParseNode* c = nextBaseColumn(*holder, tt, skipped)) {
        const TableRefColumn* base = typeOf(c);
        ParseNode* unit = unitOf(c);
        if (!unit) {
            skipped.push_back(c);
            continue;
        }
        const bool isLong = base->sqlType == SQL_LONGVARCHAR || base->sqlType == SQL_LONGVARBINARY;
        uint32_t index = findColumn(tt, [&](const TempColumn* column) {
            if (column->columnKind < kTempColumnKey || column->columnKind > kTempColumnBookmark)
                return false;
            // A long key's slot holds only its first 255 bytes: a long value is carried whole.
            if (isLong && column->columnKind == kTempColumnKey) return false;
            ParseNode* bare = column->expression ? PrsExprColName(column->expression) : nullptr;
            return bare && typeOf(bare) == base;
        });
        if (index == columnCount(tt)) {
            TempColumn column = newColumn(kTempColumnData, unit);
            column.sourceColumnRef = base;
            if (f.stmt->storage.item102 && !f.stmt->hasUnion && isLong) {
                // The row is found again by bookmark and the value read from the table, so the
                // reference stays; the column's own expression is a copy of it.
                column.columnKind = kTempColumnBookmark;
                column.expression = QryCopyExpression(f.stmt, unit);
                if (!column.expression) return noMemory(f.stmt);
            }
            if (appendColumn(f, tt, column, &index) < 0) return -1;
        }
        if (columnAt(tt, index)->columnKind == kTempColumnBookmark) {
            auto* record = static_cast<TempBookmarkRef*>(
                rcPoolAlloc(f.stmt->planPool, sizeof(TempBookmarkRef)));
            if (!record) return noMemory(f.stmt);
            record->temp = tt;
            record->column = static_cast<uint16_t>(index);
            c->attr2 = reinterpret_cast<uintptr_t>(record);
            continue;
        }
        if (replaceByRef(f, holder, unit, tt, index) < 0) return -1;
    }
    return 0;
}

int16_t rcTtCarryNested(Fixup& f, ParseNode** holder, PlanNode* tt) {
    for (ParseNode* leaf : collect(*holder, kKindTtCol)) {
        auto* lower = reinterpret_cast<PlanNode*>(leaf->attr1);
        if (!lower || lower == tt || !hasSource(tt, kTempSourceTemp, lower)) continue;
        ParseNode* old = PrsParentOf(leaf);
        if (!old || ttColOf(old) != leaf) continue;
        const uint16_t number = ttColNumber(leaf);
        const TempColumn* lowerColumn = columnAt(lower, number);
        if (!lowerColumn) continue;
        uint32_t index = findColumn(tt, [&](const TempColumn* column) {
            const uint8_t kind = column->columnKind;
            const ParseNode* ref = ttColOf(column->expression);
            return (kind == kTempColumnData || kind == kTempColumnLong ||
                    kind == kTempColumnBookmark) &&
                   ref && reinterpret_cast<PlanNode*>(ref->attr1) == lower &&
                   ttColNumber(ref) == number;
        });
        if (index == columnCount(tt)) {
            // The lower table's value is carried as it is kept there; a key becomes data.
            TempColumn column = newColumn(kTempColumnData, old);
            column.sourceColumnRef = lowerColumn->sourceColumnRef;
            switch (lowerColumn->columnKind) {
                case kTempColumnBookmark:
                case kTempColumnBookmarkCopy:
                    column.columnKind = kTempColumnBookmarkCopy;
                    column.sourceTemp = lower;
                    column.sourceColumn = number;
                    break;
                case kTempColumnLong: column.columnKind = kTempColumnLong; break;
                default: column.columnKind = kTempColumnData; break;
            }
            if (appendColumn(f, tt, column, &index) < 0) return -1;
        }
        if (replaceByRef(f, holder, old, tt, index) < 0) return -1;
    }
    return 0;
}

int16_t rcTtCarryBookmarks(Fixup& f, ParseNode** holder, PlanNode* tt) {
    for (ParseNode* c : collect(*holder, kSymColName)) {
        if (!c->attr2) continue;
        auto* record = reinterpret_cast<TempBookmarkRef*>(c->attr2);
        PlanNode* lower = record->temp;
        if (!lower || lower == tt || !hasSource(tt, kTempSourceTemp, lower)) continue;
        const TempColumn* lowerColumn = columnAt(lower, record->column);
        if (!lowerColumn) continue;
        uint32_t index = findColumn(tt, [&](const TempColumn* column) {
            return column->columnKind == kTempColumnBookmarkCopy && column->sourceTemp == lower &&
                   column->sourceColumn == record->column;
        });
        if (index == columnCount(tt)) {
            TempColumn column = newColumn(kTempColumnBookmarkCopy, lowerColumn->expression);
            column.sourceColumnRef = lowerColumn->sourceColumnRef;
            column.sourceTemp = lower;
            column.sourceColumn = record->column;
            if (appendColumn(f, tt, column, &index) < 0) return -1;
        }
        record->temp = tt;
        record->column = static_cast<uint16_t>(index);
    }
    return 0;
}

// ---- One expression ----

int16_t fixExpression(Fixup& f, ParseNode** holder, PlanNode* tt, uint8_t holderKind,
                      bool unionMatch) {
    if (!*holder) return 0;
    if (unionMatch) {
        if (rcTtMatchUnion(f, holder, tt) < 0) return -1;
    } else if (rcTtMatchKeys(f, holder, tt) < 0) {
        return -1;
    }
    if (holderKind == kHolderSelectList && rcTtCarrySetFunctions(f, holder, tt) < 0) return -1;
    if (rcTtCarryColumns(f, holder, tt) < 0) return -1;
    if (rcTtCarryNested(f, holder, tt) < 0) return -1;
    return rcTtCarryBookmarks(f, holder, tt);
}

// The left operands of the subquery comparisons of a predicate, and theirs in turn.
int16_t rcTtFixSubqueries(Fixup& f, ParseNode* predicate, PlanNode* tt, int depth) {
    if (depth > kMaxDepth) return tooDeep(f);
    for (ParseNode* leaf : collect(predicate, kKindSubQueryPredicate)) {
        auto* node = reinterpret_cast<PlanSubquery*>(leaf->attr1);
        if (!node || node->kind != kPlanSubquery || !node->leftOperand) continue;
        if (fixExpression(f, &node->leftOperand, tt, kPlanRestriction, false) < 0) return -1;
        if (rcTtFixSubqueries(f, node->leftOperand, tt, depth + 1) < 0) return -1;
    }
    return 0;
}

ParseNode* selectItems(ParseNode* query) {
    ParseNode* list = QryQueryPart(query, kSymSelSubList);
    return list ? list->child : nullptr;
}

int16_t rcTtFixSelectList(Fixup& f, PlanNode* tt) {
    const PlanNode* input = headOf(tt)->input;
    const bool unionMatch = f.stmt->hasUnion && input && input->kind == kPlanUnion;
    f.item = 0;
    for (ParseNode* item = selectItems(f.query); item; item = item->next) {
        if (item->kind != kSymSelSubListItem) continue;
        if (item->child && fixExpression(f, &item->child, tt, kHolderSelectList, unionMatch) < 0)
            return -1;
        ++f.item;
    }
    return 0;
}

int16_t rcTtFixAbove(Fixup& f, PlanNode* tt) {
    int hops = 0;
    for (PlanNode* n = rcPlanParent(tt); n; n = rcPlanParent(n)) {
        if (++hops > kMaxDepth) return tooDeep(f);
        switch (n->kind) {
            case kPlanRestriction: {
                auto* r = static_cast<PlanRestriction*>(n);
                if (fixExpression(f, &r->predicate, tt, kPlanRestriction, false) < 0) return -1;
                if (rcTtFixSubqueries(f, r->predicate, tt, 0) < 0) return -1;
                break;
            }
            case kPlanDistinct: {
                auto* d = static_cast<PlanDistinct*>(n);
                // The top DISTINCT of a UNION compares the union temporary table's columns;
                // against a lower temporary table it is fixed as any DISTINCT is.
                const bool unionMatch = f.stmt->hasUnion && !d->parent && d->input == tt;
                for (uint32_t i = 0; i < rcListCount(d->columns); ++i) {
                    auto* c = static_cast<DistinctColumn*>(rcListAt(d->columns, i));
                    f.item = i;
                    if (fixExpression(f, &c->expression, tt, kPlanDistinct, unionMatch) < 0)
                        return -1;
                }
                break;
            }
            case kPlanSetFunction: {
                auto* fn = static_cast<PlanSetFunction*>(n);
                if (fixExpression(f, &fn->argument, tt, kPlanSetFunction, false) < 0) return -1;
                break;
            }
            case kPlanAggregateHead: {
                auto* head = static_cast<PlanAggregateHead*>(n);
                int chain = 0;
                for (PlanNode* fn = head->first; fn && fn->kind == kPlanSetFunction;
                     fn = static_cast<PlanSetFunction*>(fn)->input) {
                    if (++chain > kMaxDepth) break;
                    auto* s = static_cast<PlanSetFunction*>(fn);
                    if (fixExpression(f, &s->argument, tt, kPlanAggregateHead, false) < 0)
                        return -1;
                }
                break;
            }
            case kPlanGroup: {
                auto* g = static_cast<PlanGroup*>(n);
                ParseNode* list =
                    PrsSearchSiblings(g->groupBy, kSymExpressionList, 0, kPrsStopSubQuery);
                if (fixExpression(f, &list, tt, kPlanGroup, false) < 0) return -1;
                break;
            }
            case kPlanTempTable: {
                PlanTempTableHead* higher = headOf(n);
                for (uint32_t i = 0; i < rcListCount(higher->columns); ++i) {
                    auto* c = static_cast<TempColumn*>(rcListAt(higher->columns, i));
                    if (fixExpression(f, &c->expression, tt, kPlanTempTable, false) < 0) return -1;
                }
                break;
            }
            default: break;  // joins, group heads and union nodes pass on
        }
    }
    return 0;
}

// Marks the select list's references to a set-function node, which a temporary table above
// it must then carry.
void markSetFunction(Fixup& f, PlanNode* fn) {
    for (ParseNode* item = selectItems(f.query); item; item = item->next) {
        if (item->kind != kSymSelSubListItem) continue;
        for (ParseNode* ref : collect(item->child, kSymSetFunctionRef))
            if (ref->attr1 == reinterpret_cast<uintptr_t>(fn)) ref->attr2 = kSetFunctionMark;
    }
}

int16_t addSource(Fixup& f, List* sources, uint32_t kind, const void* source) {
    if (!sources) return 0;
    TempSource s{kind, source};
    return rcListAppend(sources, &s) == kListOk ? 0 : noMemory(f.stmt);
}

// Walks the plan collecting the sources of the temporary table being walked into and fixes
// each temporary table, the lowest first.
int16_t rcTtWalk(Fixup& f, PlanNode* node, List* sources, int depth) {
    if (!node) return 0;
    if (depth > kMaxDepth) return tooDeep(f);
    switch (node->kind) {
        case kPlanJoin: {
            auto* j = static_cast<PlanJoin*>(node);
            if (rcTtWalk(f, j->outer, sources, depth + 1) < 0) return -1;
            return rcTtWalk(f, j->inner, sources, depth + 1);
        }
        case kPlanRestriction:
            return rcTtWalk(f, static_cast<PlanRestriction*>(node)->input, sources, depth + 1);
        case kPlanDistinct:
        case kPlanGroupHead:
        case kPlanGroup:
        case kPlanUnion:
            return rcTtWalk(f, static_cast<PlanSingle*>(node)->input, sources, depth + 1);
        case kPlanSetFunction:
            if (rcTtWalk(f, static_cast<PlanSetFunction*>(node)->input, sources, depth + 1) < 0)
                return -1;
            markSetFunction(f, node);
            return 0;
        case kPlanAggregateHead:
            return rcTtWalk(f, static_cast<PlanAggregateHead*>(node)->second, sources, depth + 1);
        case kPlanTable:
            return addSource(f, sources, kTempSourceTable, static_cast<PlanTable*>(node)->tableRef);
        case kPlanTempTable: {
            PlanTempTableHead* tt = headOf(node);
            tt->sources = rcListCreate(4, sizeof(TempSource), 0, f.stmt->planPool);
            if (!tt->sources) return noMemory(f.stmt);
            if (rcTtWalk(f, tt->input, tt->sources, depth + 1) < 0) return -1;
            if (rcTtFixSelectList(f, node) < 0 || rcTtFixAbove(f, node) < 0) return -1;
            return addSource(f, sources, kTempSourceTemp, node);
        }
        default: return 0;  // subquery leaves carry their own plans
    }
}

}  // namespace

int16_t rcTtFixColRefs(Statement* stmt, QueryBlock* block, ParseNode* query) {
    if (!block || !block->root || !rcPlanFindKind(block->root, kPlanTempTable)) return 0;
    try {
        Fixup f{stmt, query, 0};
        const int16_t rc = rcTtWalk(f, block->root, nullptr, 0);
        rcSpyParseTreeWrite(stmt, "\r\n--------- Ater Fixing up Temp Tab colrefs ----------\r\n",
                            query);
        return rc;
    } catch (const std::bad_alloc&) {
        return noMemory(stmt);
    }
}
