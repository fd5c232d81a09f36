// Index choice: AND candidates from the predicates a table node holds, scored 10 per matched
// leading key column and 1 per usable predicate; the best becomes the node's candidate index
// with its row estimate; the chosen candidate's bounds are compiled into key ranges when the
// plan is assembled, and the predicates a range answers exactly leave the filter. Relies on
// the index lists, the predicate analysis into ranges and the query analysis's records.
#include "compiler/index_choice.h"

#include <vector>

#include "common/list.h"
#include "common/messages.h"
#include "compiler/index_lists.h"
#include "compiler/index_ranges.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/query_compile.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "sql/node_kinds.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"

namespace {

int16_t noMemory(Statement* stmt) {
    rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
    return -1;
}

// Counts the tokens of a predicate, subqueries left out.
struct TokenCount {
    uint32_t ands = 0, ors = 0, betweens = 0, equals = 0;
};

void countTokens(const ParseNode* node, TokenCount* c) {
    for (; node; node = node->next) {
        switch (node->kind) {
            case kTokAnd: ++c->ands; break;
            case kTokOr: ++c->ors; break;
            case kTokBetween: ++c->betweens; break;
            case kTokEq: ++c->equals; break;
            case kSymSubQuery: continue;
            default: break;
        }
        countTokens(node->child, c);
    }
}

TokenCount tokensOf(const ParseNode* predicate) {
    TokenCount c;
    if (predicate) countTokens(predicate->child, &c);
    return c;
}

// No OR, and no AND but the one of a BETWEEN.
bool isSimple(const ParseNode* predicate) {
    TokenCount c = tokensOf(predicate);
    return c.ors == 0 && (c.ands == 0 || (c.ands == 1 && c.betweens == 1));
}

// The operator token of the first comparison operator of the predicate; 0 when none.
uint16_t firstCompareOp(ParseNode* predicate) {
    ParseNode* op = predicate ? PrsSearchSiblings(predicate->child, kSymCompareOp, 0, 0) : nullptr;
    return op && op->child ? op->child->kind : 0;
}

double factorOf(uint16_t op) {
    switch (op) {
        case kTokEq: return 0.2;
        case kTokGe:
        case kTokGt:
        case kTokLe:
        case kTokLt: return 0.5;
        default: return 1.0;
    }
}

uint32_t times(uint32_t estimate, double factor) {
    return static_cast<uint32_t>(static_cast<double>(estimate) * factor);
}

List* planList(Statement* stmt, uint32_t size) { return rcListCreate(5, size, 0, stmt->planPool); }

// The IdxMatchPred of a candidate for a predicate, or null.
IdxMatchPred* recorded(const IdxCandidate* c, const ParseNode* predicate) {
    for (uint32_t i = 0; i < rcListCount(c->matches); ++i) {
        auto* m = static_cast<IdxMatchColumn*>(rcListAt(c->matches, i));
        for (uint32_t k = 0; k < rcListCount(m->preds); ++k) {
            auto* p = static_cast<IdxMatchPred*>(rcListAt(m->preds, k));
            if (p->predicate == predicate) return p;
        }
    }
    return nullptr;
}

// Copies each recorded predicate's keep-as-filter flag into the table's predicate entries.
void rcPredMarkCovered(List* preds, const IdxCandidate* c) {
    for (uint32_t i = 0; i < rcListCount(preds); ++i) {
        auto* p = static_cast<PushedPred*>(rcListAt(preds, i));
        if (const IdxMatchPred* m = recorded(c, p->predicate)) p->keepAsFilter = m->keepAsFilter;
    }
}

struct PlanWalk {
    Statement* stmt;
    QueryBlock* block;
};

int planTableCallback(void* context, uint8_t kind, PlanNode* node) {
    auto* walk = static_cast<PlanWalk*>(context);
    if (kind == kPlanTable) rcPredToRange(walk->stmt, walk->block, static_cast<PlanTable*>(node));
    return 1;
}

// Predicates that may drive a key: no OR and no NOT anywhere in them.
bool drivable(const ParseNode* node) {
    for (; node; node = node->next) {
        if (node->kind == kTokOr || node->kind == kTokNot) return false;
        if (!drivable(node->child)) return false;
    }
    return true;
}

// The range of an index join: each leading key column bound by the first join predicate
// (JoinPred) that bounds it, the outer row's column giving the key value; the walk stops at
// the first column that none bounds. 0 with the one set in *out, or -1.
int16_t joinRanges(Statement* stmt, List* preds, IdxListEntry* index, List** out) {
    if (!index) return -1;
    IdxRangeSet work{};
    if (rcIdxRangeStart(stmt, index, &work) != 0) return -1;
    uint16_t keyCursor = 0;
    uint32_t bound = 0;
    while (IdxListColumn* key = rcIdxNextColumn(stmt, index, &keyCursor)) {
        JoinPred* used = nullptr;
        uint32_t residual = 0;
        for (uint32_t i = 0; i < rcListCount(preds) && !used; ++i) {
            auto* p = static_cast<JoinPred*>(rcListAt(preds, i));
            if (!drivable(p->predicate ? p->predicate->child : nullptr)) continue;
            residual = 0;
            int16_t rc = rcPredRange(stmt, nullptr, p->predicate, true, false, key, &work,
                                     &residual, nullptr, true);
            if (rc == -1) return -1;
            if (rc == 0) used = p;
        }
        if (!used) break;
        ++bound;
        // Only an equality the key answers exactly leaves the join's filter.
        if (!residual && tokensOf(used->predicate).equals > 0) used->keepAsFilter = 0;
        auto* element = static_cast<IdxRange*>(rcListAt(work.columns, key->position));
        if (!element->equality) break;
    }
    if (bound == 0) return -1;
    List* sets = planList(stmt, sizeof(IdxRangeSet));
    if (!sets || rcListAppend(sets, &work) != kListOk) return -1;
    if (index->unique && rcIdxCheckSingleRow(index, sets) != 0 &&
        index->order == kIdxOrderEqualityOnly)
        return -1;
    *out = sets;
    return 0;
}

constexpr uint32_t kOrAlternativesMax = 32;

// True when the subtree holds a node of the kind (subqueries left out).
bool holds(const ParseNode* node, uint16_t kind) {
    for (; node; node = node->next) {
        if (node->kind == kind) return true;
        if (node->kind != kSymSubQuery && holds(node->child, kind)) return true;
    }
    return false;
}

// The condition inside parentheses and one-child wrappers.
ParseNode* unwrap(ParseNode* node) {
    for (;;) {
        if (!node) return nullptr;
        if (node->kind == kSymBooleanPrimary && node->child && node->child->kind == kTokLParen) {
            node = node->child->next;
            continue;
        }
        if ((node->kind == kSymSearchCond || node->kind == kSymBooleanPrimary) && node->child &&
            !node->child->next) {
            node = node->child;
            continue;
        }
        return node;
    }
}

// The operands of the OR chain of a condition, in order; false when there are more than the
// most that a candidate takes.
bool orOperands(ParseNode* node, std::vector<ParseNode*>* out) {
    node = unwrap(node);
    if (node && node->kind == kSymSearchCond && node->child && node->child->next &&
        node->child->next->kind == kTokOr && node->child->next->next) {
        return orOperands(node->child, out) && orOperands(node->child->next->next, out);
    }
    out->push_back(node);
    return out->size() <= kOrAlternativesMax;
}

// The conjuncts of an alternative, in order.
void andOperands(ParseNode* node, std::vector<ParseNode*>* out) {
    node = unwrap(node);
    if (node && node->kind == kSymSearchCond && node->child && node->child->next &&
        node->child->next->kind == kTokAnd && node->child->next->next) {
        andOperands(node->child, out);
        andOperands(node->child->next->next, out);
        return;
    }
    out->push_back(node);
}

bool valueOperand(ParseNode* expression) {
    int cls = QryOperandColumn(expression, nullptr, 1);
    return cls == kOperandParam || cls == kOperandCharLiteral || cls == kOperandNumber ||
           cls == kOperandNegativeNumber;
}

// One OR alternative: equalities between the index's leading key columns, in key order, and
// literals or parameters; appended to matches as one list of IdxOrBound. 0, or -1.
int rcIdxOrAlternative(Statement* stmt, ParseNode* operand, List* matches, IdxListEntry* index,
                       uint32_t* bound) {
    std::vector<ParseNode*> conjuncts;
    andOperands(operand, &conjuncts);
    if (conjuncts.empty() || conjuncts.size() > rcListCount(index->columns)) return -1;
    List* list = planList(stmt, sizeof(IdxOrBound));
    if (!list) return -1;
    for (size_t i = 0; i < conjuncts.size(); ++i) {
        ParseNode* n = conjuncts[i];
        while (n && n->kind != kSymComparePredicate && n->child && !n->child->next &&
               n->kind != kSymSubQuery)
            n = n->child;
        if (!n || n->kind != kSymComparePredicate) return -1;
        ParseNode* left = n->child;
        ParseNode* op = left ? left->next : nullptr;
        ParseNode* right = op && op->next ? op->next->child : nullptr;
        if (!op || !op->child || op->child->kind != kTokEq || !right ||
            right->kind != kSymExpression)
            return -1;
        auto* key = static_cast<IdxListColumn*>(rcListAt(index->columns, static_cast<uint32_t>(i)));
        if (!key->column || !(key->ascending || index->order == kIdxOrderEqualityOnly)) return -1;
        void* column = nullptr;
        const bool keyLeft = QryOperandColumn(left, &column, 1) == kOperandColumn &&
                             column == key->column && valueOperand(right);
        column = nullptr;
        const bool keyRight = !keyLeft && QryOperandColumn(right, &column, 1) == kOperandColumn &&
                              column == key->column && valueOperand(left);
        if (!keyLeft && !keyRight) return -1;
        IdxOrBound b{key, n};
        if (rcListAppend(list, &b) != kListOk) return -1;
    }
    if (rcListAppend(matches, &list) != kListOk) return -1;
    *bound = static_cast<uint32_t>(conjuncts.size());
    return 0;
}

}  // namespace

int16_t rcIdxCandidatesOr(Statement* stmt, List* preds, TableRefInfo* table) {
    uint16_t cursor = 0;
    while (IdxListEntry* index = rcIdxNextUsable(stmt, table, &cursor)) {
        for (uint32_t i = 0; i < rcListCount(preds); ++i) {
            auto* p = static_cast<PushedPred*>(rcListAt(preds, i));
            if (isSimple(p->predicate)) continue;
            ParseNode* body = p->predicate ? p->predicate->child : nullptr;
            if (holds(body, kTokNot) || holds(body, kSymLikePredicate) ||
                holds(body, kSymBetweenPredicate) || holds(body, kSymNullPredicate) ||
                !holds(body, kTokOr))
                break;
            std::vector<ParseNode*> operands;
            if (!orOperands(p->predicate, &operands) || operands.size() < 2) break;
            List* alternatives = planList(stmt, sizeof(List*));
            if (!alternatives) return noMemory(stmt);
            uint32_t firstBound = 0;
            bool usable = true;
            for (size_t k = 0; k < operands.size() && usable; ++k) {
                uint32_t bound = 0;
                usable = rcIdxOrAlternative(stmt, operands[k], alternatives, index, &bound) == 0;
                if (k == 0) firstBound = bound;
            }
            if (!usable) break;
            IdxCandidate candidate{firstBound >= 2 ? kCandidateOrMany : kCandidateOrOne, table,
                                   index, static_cast<uint16_t>(firstBound >= 2 ? 1000 : 1),
                                   alternatives};
            if (!stmt->rangeList && !(stmt->rangeList = planList(stmt, sizeof(IdxCandidate))))
                return noMemory(stmt);
            if (rcListAppend(stmt->rangeList, &candidate) != kListOk) return noMemory(stmt);
        }
    }
    return 0;
}

IdxCandidate* rcIdxBestCandidate(Statement* stmt, const TableRefInfo* table,
                                 const IdxListEntry* index) {
    IdxCandidate* best = nullptr;
    for (uint32_t i = 0; i < rcListCount(stmt->rangeList); ++i) {
        auto* c = static_cast<IdxCandidate*>(rcListAt(stmt->rangeList, i));
        if (c->table != table || (index && c->index != index)) continue;
        if (!best || c->score > best->score) best = c;
    }
    return best;
}

int16_t rcIdxCandidatesAnd(Statement* stmt, QueryBlock* block, List* preds, TableRefInfo* table) {
    // Predicates on a later key column are always evaluated again as filters.
    uint32_t keep = 0;
    uint16_t cursor = 0;
    while (IdxListEntry* index = rcIdxNextUsable(stmt, table, &cursor)) {
        IdxCandidate candidate{kCandidateAnd, table, index, 0, nullptr};
        uint16_t keyCursor = 0;
        while (IdxListColumn* key = rcIdxNextColumn(stmt, index, &keyCursor)) {
            IdxMatchColumn column{key, nullptr};
            bool equalsOnly = true;
            for (uint32_t i = 0; i < rcListCount(preds); ++i) {
                auto* p = static_cast<PushedPred*>(rcListAt(preds, i));
                if (!isSimple(p->predicate)) continue;
                IdxRangeSet scratch{};
                uint32_t residual = 0;
                if (rcPredRange(stmt, block, p->predicate, false, false, key, &scratch, &residual,
                                nullptr) != 0)
                    continue;
                if (!column.preds && !(column.preds = planList(stmt, sizeof(IdxMatchPred))))
                    return noMemory(stmt);
                IdxMatchPred m{keep, p->predicate};
                if (rcListAppend(column.preds, &m) != kListOk) return noMemory(stmt);
                ++candidate.score;
                if (tokensOf(p->predicate).equals == 0) equalsOnly = false;
            }
            if (!column.preds) break;
            if (!candidate.matches && !(candidate.matches = planList(stmt, sizeof(IdxMatchColumn))))
                return noMemory(stmt);
            if (rcListAppend(candidate.matches, &column) != kListOk) return noMemory(stmt);
            candidate.score = static_cast<uint16_t>(candidate.score + 10);
            if (!equalsOnly) {
                if (candidate.score > 1) --candidate.score;
                break;
            }
            keep = 1;
        }
        if (rcListCount(candidate.matches) == 0) continue;
        if (!stmt->rangeList && !(stmt->rangeList = planList(stmt, sizeof(IdxCandidate))))
            return noMemory(stmt);
        if (rcListAppend(stmt->rangeList, &candidate) != kListOk) return noMemory(stmt);
    }
    return 0;
}

void rcIdxEstimateRows(PlanTable* table, List* preds, const IdxCandidate* best) {
    uint32_t estimate = table->tableRows;
    bool done = false;
    if (best && best->kind == kCandidateOrMany) {
        estimate = 1;
        done = true;
    } else if (best && best->kind == kCandidateAnd && rcListCount(best->matches) > 0) {
        auto* first = static_cast<IdxMatchColumn*>(rcListAt(best->matches, 0));
        auto* p = static_cast<IdxMatchPred*>(rcListAt(first->preds, 0));
        const uint16_t op = p ? firstCompareOp(p->predicate) : 0;
        if (op == kTokEq) {
            const bool fullUnique = best->index->unique &&
                                    rcListCount(best->matches) == rcListCount(best->index->columns);
            estimate = fullUnique ? 1 : times(estimate, 0.05);
            done = true;
        } else if (op == kTokGe || op == kTokGt || op == kTokLe || op == kTokLt) {
            estimate = times(estimate, 0.5);
            done = true;
        } else if (op != 0) {
            done = true;
        }
    }
    if (!done) {
        if (estimate == 0) estimate = 1;
        for (uint32_t i = 0; i < rcListCount(preds); ++i) {
            auto* p = static_cast<PushedPred*>(rcListAt(preds, i));
            estimate = times(estimate, factorOf(firstCompareOp(p->predicate)));
        }
        if (estimate < 2) estimate = 1;
    }
    table->estimatedRows = estimate < 1 ? 1 : estimate;
}

int16_t rcPredToRange(Statement* stmt, QueryBlock* block, PlanTable* table) {
    table->candidateIndex = nullptr;
    if (!table->tableRef || rcListCount(table->pushedPreds) == 0) return 0;
    // A filter the storage layer took in full leaves it nothing to gain from an index.
    if (rcFltTablePushed(stmt, table->tableRef)) return 0;
    if (rcIdxCandidatesOr(stmt, table->pushedPreds, table->tableRef) != 0 ||
        rcIdxCandidatesAnd(stmt, block, table->pushedPreds, table->tableRef) != 0)
        return -1;
    IdxCandidate* best = rcIdxBestCandidate(stmt, table->tableRef, nullptr);
    if (best) table->candidateIndex = best->index;
    rcIdxEstimateRows(table, table->pushedPreds, best);
    return 0;
}

int16_t rcPredPlan(Statement* stmt, QueryBlock* block) {
    PlanWalk walk{stmt, block};
    for (uint32_t i = 0; i < rcListCount(block->fromList); ++i) {
        auto* e = static_cast<FromEntry*>(rcListAt(block->fromList, i));
        if (!e->node) continue;
        if (e->node->kind == kPlanTable)
            rcPredToRange(stmt, block, static_cast<PlanTable*>(e->node));
        else
            rcPlanWalk(&walk, e->node, planTableCallback);
    }
    return 0;
}

namespace {

// The range sets of an OR candidate, one per alternative; the ORed predicate stays a filter.
int16_t orRanges(Statement* stmt, QueryBlock* block, const IdxCandidate* best, List** out) {
    List* sets = planList(stmt, sizeof(IdxRangeSet));
    if (!sets) return -1;
    for (uint32_t a = 0; a < rcListCount(best->matches); ++a) {
        List* alternative = *static_cast<List**>(rcListAt(best->matches, a));
        IdxRangeSet work{};
        if (rcIdxRangeStart(stmt, best->index, &work) != 0) return -1;
        for (uint32_t k = 0; k < rcListCount(alternative); ++k) {
            auto* b = static_cast<IdxOrBound*>(rcListAt(alternative, k));
            uint32_t residual = 0;
            if (rcPredRange(stmt, block, b->comparison, true, false, b->key, &work, &residual,
                            nullptr) != 0)
                return -1;
        }
        auto* first = static_cast<IdxRange*>(rcListAt(work.columns, 0));
        if (!first || first->startOp == kRangeStartNone) return -1;
        if (rcListAppend(sets, &work) != kListOk) return -1;
    }
    if (best->index->unique && rcIdxCheckSingleRow(best->index, sets) != 0 &&
        best->index->order == kIdxOrderEqualityOnly)
        return -1;
    *out = sets;
    return 0;
}

}  // namespace

int16_t rcIdxBuildRanges(Statement* stmt, QueryBlock* block, List* preds, const TableRefInfo* table,
                         void* index, List** out, bool joinMode, uint32_t*) {
    *out = nullptr;
    if (joinMode) return joinRanges(stmt, preds, static_cast<IdxListEntry*>(index), out);
    IdxCandidate* best = rcIdxBestCandidate(stmt, table, static_cast<IdxListEntry*>(index));
    if (!best) return -1;
    if (best->kind != kCandidateAnd) return orRanges(stmt, block, best, out);
    IdxRangeSet work{};
    if (rcIdxRangeStart(stmt, best->index, &work) != 0) return -1;
    bool any = false;
    List* alternatives = nullptr;  // the range sets of an IN list
    auto keepFrom = [&](uint32_t column) {
        for (uint32_t i = column; i < rcListCount(best->matches); ++i) {
            auto* m = static_cast<IdxMatchColumn*>(rcListAt(best->matches, i));
            for (uint32_t k = 0; k < rcListCount(m->preds); ++k)
                static_cast<IdxMatchPred*>(rcListAt(m->preds, k))->keepAsFilter = 1;
        }
    };
    for (uint32_t i = 0; i < rcListCount(best->matches) && !alternatives; ++i) {
        auto* m = static_cast<IdxMatchColumn*>(rcListAt(best->matches, i));
        uint32_t used = 0;
        for (uint32_t k = 0; k < rcListCount(m->preds); ++k) {
            auto* p = static_cast<IdxMatchPred*>(rcListAt(m->preds, k));
            uint32_t residual = 0;
            int16_t rc = rcPredRange(stmt, block, p->predicate, true, false, m->key, &work,
                                     &residual, &alternatives);
            if (rc == -1) return -1;
            // A predicate the range cannot hold after all (NOT BETWEEN with crossed bounds, no
            // memory) is answered by the filter alone.
            if (rc != 0) {
                p->keepAsFilter = 1;
                continue;
            }
            if (residual) p->keepAsFilter = 1;
            any = true;
            ++used;
            // An IN list ends the build with its sets: the predicates not in them (on this
            // column and the later ones) stay filters.
            if (alternatives) {
                keepFrom(i);
                break;
            }
        }
        // Two bounds on one column meet in one range that may hold more rows than both
        // predicates allow: each stays a filter.
        if (used > 1) keepFrom(i);
        // A key column left open ends the range there: bounds on later columns would stop
        // the scan at the first key past them. Their predicates stay filters.
        if (used == 0) {
            keepFrom(i);
            break;
        }
    }
    if (!any) return -1;
    List* sets = alternatives;
    if (!sets) {
        sets = planList(stmt, sizeof(IdxRangeSet));
        if (!sets || rcListAppend(sets, &work) != kListOk) return -1;
    }
    if (best->index->unique && rcIdxCheckSingleRow(best->index, sets) != 0 &&
        best->index->order == kIdxOrderEqualityOnly)
        return -1;
    rcPredMarkCovered(preds, best);
    *out = sets;
    return 0;
}

bool rcQryIsOuterColumn(const QueryBlock* block, const TableRefColumn* column) {
    return column && !QryFindFromEntry(block, column->table);
}

// ---- Minimum and maximum by one seek ----

namespace {

constexpr uint8_t kSeekAnswered = 1;
constexpr uint8_t kSeekNot = 2;
constexpr uint8_t kFunctionMin = 1;
constexpr uint8_t kFunctionMax = 2;

// The last index of the column's table (in list order) whose first key column is the column,
// that reads ascending from its first key to its last; null when none.
IdxListEntry* leadingIndex(Statement* stmt, const TableRefColumn* column) {
    List* indexes = nullptr;
    if (!column || !column->table || rcIdxListGet(stmt, column->table, &indexes) != 0)
        return nullptr;
    IdxListEntry* found = nullptr;
    for (uint32_t i = 0; i < rcListCount(indexes); ++i) {
        auto* index = static_cast<IdxListEntry*>(rcListAt(indexes, i));
        auto* key = static_cast<IdxListColumn*>(rcListAt(index->columns, 0));
        if (key && key->column == column) found = index;
    }
    if (!found || found->order == kIdxOrderEqualityOnly) return nullptr;
    auto* key = static_cast<IdxListColumn*>(rcListAt(found->columns, 0));
    return key->ascending ? found : nullptr;
}

// A column whose first and last keys are its minimum and maximum: never NULL, unless the
// storage layer can seek past NULL keys, and of a type the index orders as values compare
// (character and binary keys follow the index's own collation).
bool seekable(const Statement* stmt, const TableRefColumn* column) {
    if (!rcIdxOrdersAsValues(column)) return false;
    return !(column->flags & 0x1) || (stmt->storage.flags & kDrmFlagItem121);
}

void resetSeeks(const std::vector<PlanSetFunction*>& functions) {
    for (PlanSetFunction* f : functions) {
        f->sub = kSeekNot;
        f->seekIndex = nullptr;
        f->seekRanges = nullptr;
    }
}

}  // namespace

IdxListEntry* rcIdxFindLeadingIndex(Statement* stmt, const TableRefColumn* column) {
    return leadingIndex(stmt, column);
}

int16_t rcPredSearchCond(Statement* stmt, QueryBlock* block, bool subquery) {
    if (subquery || !block->aggregateHead || (block->flags & 0x1)) return 0;
    ParseNode* root = stmt->parseRoot;
    if (!root || PrsSearchSiblings(root, kTokWhere, 0, 0) ||
        PrsSearchSiblings(root, kTokGroup, 0, 0) || PrsSearchSiblings(root, kTokOn, 0, 0))
        return 0;
    // One table, read by itself.
    if (rcListCount(block->fromList) != 1) return 0;
    auto* entry = static_cast<FromEntry*>(rcListAt(block->fromList, 0));
    if (entry->tag != kEntryTable || !entry->node || entry->node->kind != kPlanTable) return 0;
    auto* table = static_cast<PlanTable*>(entry->node);
    if (table->index || table->candidateIndex) return 0;
    std::vector<PlanSetFunction*> functions;
    std::vector<IdxListEntry*> indexes;
    auto* head = static_cast<PlanAggregateHead*>(block->aggregateHead);
    for (PlanNode* n = head->first; n && n->kind == kPlanSetFunction;
         n = static_cast<PlanSetFunction*>(n)->input) {
        auto* f = static_cast<PlanSetFunction*>(n);
        if (f->functionCode != kFunctionMin && f->functionCode != kFunctionMax) return 0;
        ParseNode* col = f->argument ? PrsExprColName(f->argument) : nullptr;
        const auto* column = col ? reinterpret_cast<const TableRefColumn*>(col->attr1) : nullptr;
        if (!column || column->table != table->tableRef || !seekable(stmt, column)) return 0;
        IdxListEntry* index = leadingIndex(stmt, column);
        if (!index) return 0;
        functions.push_back(f);
        indexes.push_back(index);
    }
    if (functions.empty()) return 0;
    for (size_t i = 0; i < functions.size(); ++i) {
        PlanSetFunction* f = functions[i];
        List* ranges = nullptr;
        const int mode = f->functionCode == kFunctionMin ? 1 : 2;
        if (rcIdxMakeSeekRange(stmt, indexes[i], mode, nullptr, &ranges) != 0 || !ranges) {
            resetSeeks(functions);
            return 0;
        }
        f->sub = kSeekAnswered;
        f->seekIndex = indexes[i];
        f->seekRanges = ranges;
    }
    return 0;
}
