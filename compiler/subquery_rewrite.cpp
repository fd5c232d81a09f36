// The subquery predicate rewrite: every predicate that holds a subquery (a comparison with a
// subquery, a quantified comparison with ANY or ALL, IN with a subquery, EXISTS) is replaced
// in the query tree by a subquery leaf pointing to a subquery plan node; the subquery is
// analysed and planned as a query of its own into the block embedded in that node. Later the
// comparison linking the outer value with the subquery's result is compiled, and the planner
// marks correlated subqueries and those answered by their minimum or maximum.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/filters.h"
#include "compiler/index_lists.h"
#include "compiler/index_ranges.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/query_compile.h"
#include "compiler/spy_display.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "sql/node_kinds.h"
#include "sql/parse_checks.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "values/expr_program.h"
#include "values/type_rules.h"

namespace {

constexpr uint32_t kSeekFirst = 1;
constexpr uint32_t kSeekLast = 2;
constexpr uint32_t kSeekEqual = 3;

constexpr uint8_t kAccessPositioned = 1;  // a table node read by its chosen key range

constexpr int16_t kNoResultColumn = -10;

// Only makes the leaves' texts distinct; atomic so that two preparations never share it
// unguarded, whatever lock they hold.
std::atomic<uint32_t> leafCounter{0};

int16_t noMemory(Statement* stmt) {
    rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
    return -1;
}

// The first child of the chain of the kind.
ParseNode* childOfKind(ParseNode* parent, uint16_t kind) {
    for (ParseNode* c = parent ? parent->child : nullptr; c; c = c->next)
        if (c->kind == kind) return c;
    return nullptr;
}

// The comparison token of a predicate's CompareOp (its first child's kind).
uint16_t compareTokenOf(ParseNode* predicate) {
    ParseNode* op = childOfKind(predicate, kSymCompareOp);
    if (!op) return kTokEq;
    return op->child ? op->child->kind : op->kind;
}

// The predicate's subquery: the SubQuery among its children or their subtrees (not entering
// a SubQuery), and its QuerySpec.
ParseNode* querySpecOf(ParseNode* predicate) {
    ParseNode* sub = PrsSearchSiblings(predicate->child, kSymSubQuery, 0, kSymSubQuery);
    return sub ? childOfKind(sub, kSymQuerySpec) : nullptr;
}

// Whether a token of the kind stands among the predicate's own nodes (outside its subquery).
bool holdsToken(ParseNode* predicate, uint16_t kind) {
    return PrsSearchSiblings(predicate->child, kind, 0, kSymSubQuery) != nullptr;
}

int16_t appendSubquery(Statement* stmt, PlanSubquery* node) {
    if (!stmt->subqueries) {
        stmt->subqueries = rcListCreate(5, sizeof(PlanSubquery*), 0, stmt->queryPool);
        if (!stmt->subqueries) return noMemory(stmt);
    }
    return rcListAppend(stmt->subqueries, &node) == kListOk ? 0 : noMemory(stmt);
}

// The tables that the tree names (its own and its nested subqueries') and the tables of the
// columns it refers to.
void collectTables(const ParseNode* tree, std::vector<const TableRefInfo*>* named,
                   std::vector<const TableRefColumn*>* used) {
    for (const ParseNode* n = tree; n; n = n->next) {
        if (n->kind == kSymTableName && n->attr1)
            named->push_back(reinterpret_cast<const TableRefInfo*>(n->attr1));
        if (n->kind == kSymColName && n->attr1)
            used->push_back(reinterpret_cast<const TableRefColumn*>(n->attr1));
        collectTables(n->child, named, used);
    }
}

// Records the tables whose columns the subquery reads without reading the table itself (at
// any depth): the subquery then depends on the outer row. Looked at before the analysis, which
// takes predicates out of the tree.
void recordOuterTables(PlanSubquery* node) {
    std::vector<const TableRefInfo*> named;
    std::vector<const TableRefColumn*> used;
    collectTables(node->querySpec->child, &named, &used);
    for (const TableRefColumn* column : used) {
        bool own = false;
        for (const TableRefInfo* t : named)
            own = own || column->table == t || (t->cursor && column->cursor == t->cursor);
        if (own) continue;
        bool known = false;
        const uint32_t kept = std::min(node->outerTableCount, PlanSubquery::kOuterTablesMax);
        for (uint32_t i = 0; i < kept; ++i) known = known || node->outerTables[i] == column->table;
        if (known) continue;
        if (node->outerTableCount < PlanSubquery::kOuterTablesMax)
            node->outerTables[node->outerTableCount] = column->table;
        ++node->outerTableCount;
    }
}

int16_t rewrite(Statement* stmt, ParseNode* predicate, QueryBlock* outer, uint32_t quantifier) {
    ParseNode* spec = querySpecOf(predicate);
    if (!spec) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    auto* node = static_cast<PlanSubquery*>(QryNewPlanNode(stmt, kPlanSubquery));
    if (!node) return -1;
    node->predicate = predicate;
    node->one = 1;
    node->openPending = 1;
    node->cacheNull = 1;
    node->quantifier = quantifier;
    node->querySpec = spec;
    node->outerBlock = outer;
    recordOuterTables(node);
    node->correlated = node->outerTableCount ? 1 : 0;
    if (quantifier != kQuantExists) node->leftOperand = childOfKind(predicate, kSymExpression);
    node->compareToken = predicate->kind == kSymInPredicate ? kTokEq : compareTokenOf(predicate);
    node->negated = predicate->kind == kSymInPredicate && holdsToken(predicate, kTokNot) ? 1 : 0;
    // The subquery is analysed first, so that the subqueries inside it (rewritten by its own
    // analysis) are numbered and listed before it.
    if (rcDrsAnalyzeSelect(stmt, spec, &node->block) != 0) return -1;
    if (rcDrsOptimizeQuery(stmt, &node->block, spec, true, false) != 0) return -1;
    char text[32];
    std::snprintf(text, sizeof text, "SubQuery_%u", leafCounter.fetch_add(1));
    ParseNode* leaf = PrsNewLeaf(stmt->parsePool, kKindSubQueryPredicate, text);
    if (!leaf) return noMemory(stmt);
    leaf->attr1 = reinterpret_cast<uintptr_t>(node);
    PrsReplaceNode(predicate, leaf);
    if (quantifier != kQuantExists &&
        QryCollectSetFunctions(stmt, node->leftOperand, outer, false) != 0)
        return -1;
    if (appendSubquery(stmt, node) != 0) return -1;
    return rcSubqSeekPlan(stmt, node, predicate);
}

// Whether the rewrite applies to the predicate, and with which quantifier (0: it does not).
uint32_t quantifierOf(ParseNode* predicate) {
    switch (predicate->kind) {
        case kSymComparePredicate: {
            ParseNode* third = childOfKind(predicate, kSymExprOrSubQuery);
            return third && PrsSearchSiblings(third->child, kSymSubQuery, 0, kSymSubQuery)
                       ? kQuantSingle
                       : 0;
        }
        case kSymQuantifiedPredicate: return holdsToken(predicate, kTokAll) ? kQuantAll : kQuantAny;
        case kSymInPredicate: return querySpecOf(predicate) ? kQuantAny : 0;
        case kSymExistsPredicate: return kQuantExists;
        default: return 0;
    }
}

// The walk: inner predicates first. The walk stays out of subqueries: their predicates are
// rewritten by their own analysis, with their own block as the outer one.
int16_t walk(Statement* stmt, ParseNode* chain, QueryBlock* outer) {
    for (ParseNode* n = chain; n;) {
        ParseNode* next = n->next;
        if (n->kind != kSymSubQuery) {
            if (int16_t rc = walk(stmt, n->child, outer)) return rc;
            if (uint32_t quantifier = quantifierOf(n))
                if (int16_t rc = rewrite(stmt, n, outer, quantifier)) return rc;
        }
        n = next;
    }
    return 0;
}

// Which extreme answers a quantified comparison: 0 when none does.
uint32_t extremeOf(uint32_t quantifier, uint16_t token) {
    const bool greater = token == kTokGe || token == kTokGt;
    const bool less = token == kTokLe || token == kTokLt;
    if (!greater && !less) return 0;
    if (quantifier == kQuantAny) return greater ? kSeekFirst : kSeekLast;
    if (quantifier == kQuantAll) return greater ? kSeekLast : kSeekFirst;
    return 0;
}

// The seek that answers a quantified comparison: the equal key for = ANY (and IN), else the
// first or last key; 0 when none does.
uint32_t seekKindOf(uint32_t quantifier, uint16_t token) {
    if (quantifier == kQuantAny && token == kTokEq) return kSeekEqual;
    return extremeOf(quantifier, token);
}

// The column of the subquery's first select item when it is a bare column, else null.
const TableRefColumn* bareItemColumn(ParseNode* spec) {
    ParseNode* item = childOfKind(QryQueryPart(spec, kSymSelSubList), kSymSelSubListItem);
    ParseNode* col = item && item->child ? PrsExprColName(item->child) : nullptr;
    return col ? reinterpret_cast<const TableRefColumn*>(col->attr1) : nullptr;
}

// A subquery whose rows are its one table's rows as they stand: no condition, grouping,
// DISTINCT or set function in it (as its analysis left it), and no set function in the
// predicate's outer operand.
bool seekShape(const PlanSubquery* node) {
    const QueryBlock& block = node->block;
    if (block.where || block.aggregateHead || block.groupChain || block.distinctChain ||
        rcListCount(block.fromList) != 1)
        return false;
    auto* entry = static_cast<FromEntry*>(rcListAt(block.fromList, 0));
    if (entry->tag != kEntryTable || !entry->node || entry->node->kind != kPlanTable ||
        rcListCount(static_cast<PlanTable*>(entry->node)->pushedPreds) != 0)
        return false;
    for (uint16_t kind : {kTokWhere, kTokGroup, kTokHaving, kTokDistinct, kSymSetFunctionRef})
        if (PrsSearchSiblings(node->querySpec->child, kind, 0, 0)) return false;
    return !node->leftOperand ||
           !PrsSearchSiblings(node->leftOperand->child, kSymSetFunctionRef, 0, 0);
}

int16_t prepareOne(Statement* stmt, PlanSubquery* node) {
    ResultColumn* column = node->block.resultColumns && rcListCount(node->block.resultColumns)
                               ? static_cast<ResultColumn*>(rcListAt(node->block.resultColumns, 0))
                               : nullptr;
    if (!column) {
        // Never left without a diagnostic: the statement cannot be prepared.
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return kNoResultColumn;
    }
    // The left operand as the fix-up of temporary-table references left it (it keeps the
    // node's pointer current as it replaces the operand in the tree).
    if (!node->leftOperand) node->leftOperand = childOfKind(node->predicate, kSymExpression);
    if (!node->leftOperand) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    if (rcExprCompile(stmt, node->leftOperand, &node->leftSlot, 0) != 0) return -1;
    const uint16_t columnSlot = column->exprSlot;
    if (rcFltBuildExpr(stmt, node->leftSlot, columnSlot, node->compareToken, &node->filterOffset) !=
        0)
        return -1;
    node->columnSlot = columnSlot;
    node->commonType = static_cast<uint16_t>(
        rcTypeCommon(rcExprResultType(stmt, columnSlot), rcExprResultType(stmt, node->leftSlot)));
    node->cacheNull = 1;
    node->columnCollation = rcExprResultCollation(stmt, columnSlot);
    node->columnHasCollation = static_cast<uint16_t>(rcExprResultHasCollation(stmt, columnSlot));
    node->prepared = 1;
    return 0;
}

}  // namespace

int16_t rcSubqTransform(Statement* stmt, ParseNode* query, QueryBlock* block) {
    if (!query) return 0;
    rcSpyParseTreeWrite(stmt, nullptr, query);
    const int16_t rc = walk(stmt, query->child, block);
    rcSpyParseTreeWrite(stmt, nullptr, query);
    return rc;
}

int16_t rcSubqPrepareList(Statement* stmt, QueryBlock* block) {
    for (uint32_t i = 0; i < rcListCount(stmt->subqueries); ++i) {
        auto* node = *static_cast<PlanSubquery**>(rcListAt(stmt->subqueries, i));
        // Each comparison is compiled with its outer query, once that query's own references
        // have been fixed up (a HAVING operand reads the grouping's temporary table).
        if (!node || node->quantifier == kQuantExists || node->prepared ||
            node->outerBlock != block)
            continue;
        if (int16_t rc = prepareOne(stmt, node)) return rc;
    }
    return 0;
}

int16_t rcSubqSeekPlan(Statement* stmt, PlanSubquery* node, ParseNode*) {
    if (node->correlated) return 0;
    const uint32_t extreme = extremeOf(node->quantifier, node->compareToken);
    if (extreme) {
        node->fcalc = 1;
        node->seekKind = extreme;
    }
    const uint32_t kind = seekKindOf(node->quantifier, node->compareToken);
    if (!kind || (kind != kSeekEqual && !(stmt->storage.flags & kDrmFlagItem121))) return 0;
    const TableRefColumn* column = bareItemColumn(node->querySpec);
    // The first and last keys are the extremes only where the index orders as values compare.
    if (!column || !seekShape(node) || (kind != kSeekEqual && !rcIdxOrdersAsValues(column)))
        return 0;
    IdxListEntry* index = rcIdxFindLeadingIndex(stmt, column);
    if (!index) return 0;
    ParseNode* value = nullptr;
    if (kind == kSeekEqual) {
        // The outer value is the key: it must compare with the key column as the comparison
        // does.
        value = node->leftOperand;
        const auto* type = value ? reinterpret_cast<const TableRefColumn*>(value->attr1) : nullptr;
        if (!type || rcTypeNarrows(column, type)) return 0;
    }
    List* ranges = nullptr;
    if (rcIdxMakeSeekRange(stmt, index, static_cast<int>(kind), value, &ranges) != 0) return -1;
    if (rcListCount(ranges) == 0) return 0;
    node->seekKind = kind;
    node->seekRanges = ranges;
    node->seekIndex = index;
    return 0;
}

int16_t rcSubqAttachSeek(Statement* stmt) {
    for (uint32_t i = 0; i < rcListCount(stmt->subqueries); ++i) {
        auto* node = *static_cast<PlanSubquery**>(rcListAt(stmt->subqueries, i));
        if (!node || node->seekApplied || rcListCount(node->seekRanges) == 0) continue;
        auto* index = static_cast<IdxListEntry*>(node->seekIndex);
        PlanTable* table = nullptr;
        for (uint32_t e = 0; !table && e < rcListCount(node->block.fromList); ++e) {
            auto* entry = static_cast<FromEntry*>(rcListAt(node->block.fromList, e));
            if (entry->tag != kEntryTable || !entry->node || entry->node->kind != kPlanTable)
                continue;
            auto* t = static_cast<PlanTable*>(entry->node);
            if (t->tableRef == index->table && !t->candidateIndex && !t->index) table = t;
        }
        if (!table) continue;
        void* copy = rcPoolAlloc(stmt->planPool, sizeof(IdxRangeSet));
        if (!copy) return noMemory(stmt);
        std::memcpy(copy, rcListAt(node->seekRanges, 0), sizeof(IdxRangeSet));
        table->chosenRange = copy;
        table->sub = kAccessPositioned;
        table->index = index;
        node->seekApplied = 1;
    }
    return 0;
}
