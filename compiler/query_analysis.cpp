// Query analysis of one query block: the FROM list and the join list, WHERE predicates given
// to the tables or joined-table expressions they restrict, set functions, and the GROUP BY,
// HAVING, DISTINCT and ORDER BY chains with their temporary tables; and the parse-tree
// surgery (unlinking and ANDing predicates) and operand tests that the planning passes share.
// Relies on the semantic pass's annotations (TableRefInfo in TableName, TableRefColumn in
// ColName, type records in Expression nodes) and on the plan-tree utilities.
#include "compiler/query_analysis.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "compiler/plan_tree.h"
#include "compiler/prepare.h"
#include "compiler/query_compile.h"
#include "compiler/statement.h"
#include "odbc/diagnostics.h"
#include "resources/string_table.h"
#include "sql/parse_checks.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"

namespace {

// The message ids this pass posts through rcStmtAddError. Every failing step posts one of them, or
// leaves that to the call that failed, before it answers -1 or null.
constexpr uint32_t kMsgSyntaxError = 5124;        // "37000Syntax Error."
constexpr uint32_t kMsgNoMemory = 5136;           // "S1001Memory allocation error."
constexpr uint32_t kMsgGeneralError = 5135;       // "S1000General error."
constexpr uint32_t kMsgColumnOutOfRange = 11407;  // "S1000Column identifier out of range."
constexpr uint32_t kMsgUnsupportedSql = 11405;    // "37000Unsupported SQL command in statement."
constexpr uint32_t kMsgNestedSetFunctions = 11408;
constexpr uint32_t kMsgOrderByType = 11455;  // "S1000Unsupported type in ORDER BY clause."
constexpr uint32_t kTextHavingNeedsGroup = 1518;

// Values written into the sub field of table, restriction and join nodes by newTableNode,
// newFilter and buildOuterJoin.
constexpr uint8_t kAccessByItself = 2;
constexpr uint8_t kRestrictFilter = 2;
constexpr uint8_t kJoinLeftOuter = 3;
// Codes stored in PlanSetFunction::functionCode; functionCodeOf picks one from the keyword of the
// set function.
constexpr uint8_t kFunctionMin = 1;
constexpr uint8_t kFunctionMax = 2;
constexpr uint8_t kFunctionSum = 3;
constexpr uint8_t kFunctionCount = 4;
constexpr uint8_t kFunctionAvg = 5;
// Tested in QueryBlock::flags. It decides where makeSetFunction puts its nodes: with the bit set
// they wait in pendingSetFunctions for the group head, without it they go straight below the
// block's aggregate head. analyzeHaving needs the bit as well.
constexpr uint16_t kGroupByFlag = 0x1;

// Answers -1 so that a step can post and leave in one statement. Steps that return a pointer call
// it for the diagnostic and then return null themselves.
int16_t noMemory(Statement* stmt) {
    rcStmtAddError(stmt, kMsgNoMemory, 0, nullptr);
    return -1;
}

// Posts a message with a string-table text, its "%s" filled with the argument.
void postWithText(Statement* stmt, uint32_t id, uint32_t textId, const char* argument) {
    // An id without a text gives an empty message text instead of a null pointer. Only the first
    // "%s" is replaced, and a null argument, as analyzeHaving passes, removes it.
    const char* text = rcStringTableFind(textId);
    std::string out = text ? text : "";
    size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, argument ? argument : "");
    rcStmtAddError(stmt, id, 0, out.c_str());
}

// The temporary-table and set-function counters of the prepare in progress; a statement
// analysed outside a prepare numbers from counters of its own.
uint32_t* counter(Statement* stmt, bool tempTables) {
    // Kept per thread, so analyses running side by side outside a prepare don't disturb each
    // other's numbering. rcQryAnalyze sets both counters back to 1 at its start, so values left
    // from an earlier statement don't carry over.
    thread_local uint32_t looseTempTables = 0;
    thread_local uint32_t looseSetFunctions = 0;
    if (PrepareContext* c = stmt->prepareContext)
        return tempTables ? &c->tempTables : &c->setFunctions;
    return tempTables ? &looseTempTables : &looseSetFunctions;
}

// Hands out the counter's value and advances it. A fresh PrepareContext holds 0, which is read as
// 1: the first call returns 1 and leaves 2, the second returns 2 and leaves 3.
uint16_t nextNumber(Statement* stmt, bool tempTables) {
    uint32_t* c = counter(stmt, tempTables);
    uint32_t n = *c ? *c : 1;
    *c = n + 1;
    return static_cast<uint16_t>(n);
}

// Plan lists are created on the statement's plan pool, which rcDrsFreePlan destroys, so the error
// paths here drop a half-filled list without releasing it.
List* newPlanList(Statement* stmt, uint32_t elementSize, uint32_t unique = 0) {
    return rcListCreate(4, elementSize, unique, stmt->planPool);
}

// Appends a copy of the element to *list, making the list in the plan pool on first use.
int16_t appendTo(Statement* stmt, List** list, const void* element, uint32_t elementSize) {
    if (!*list && !(*list = newPlanList(stmt, elementSize))) return noMemory(stmt);
    // A duplicate counts as success, since the element wanted is then in the list already.
    int rc = rcListAppend(*list, element);
    if (rc != kListOk && rc != kListDuplicate) return noMemory(stmt);
    return 0;
}

// Nodes the predicate walks step into: the AND and parenthesis structure of a condition.
bool isConditionLevel(uint16_t kind) {
    return kind == kSymSearchCond || kind == kSymBooleanPrimary || kind == kTokLParen;
}

// Walks over one query block stop at these nodes, because the columns and set functions below them
// belong to the subquery's own block.
bool isSubqueryNode(uint16_t kind) {
    return kind == kSymSubQuery || kind == kKindSubQueryPredicate;
}

// The condition found here is the unit that the later steps record, push down and unlink: the
// SearchCond around a predicate, not the bare predicate node.
ParseNode* enclosingSearchCond(ParseNode* node) { return PrsFindAncestor(node, kSymSearchCond); }

// The semantic pass leaves the column descriptor in attr1 as an integer. A name it did not resolve
// has 0 there and gives a null table, which addTable ignores.
const TableRefInfo* columnTable(const ParseNode* colName) {
    const auto* column = reinterpret_cast<const TableRefColumn*>(colName->attr1);
    return column ? column->table : nullptr;
}

// Tables are compared by descriptor address. The linear search keeps the order of first
// appearance, which distributeOuterReferences uses when it picks the first table of its own block.
void addTable(const TableRefInfo* t, std::vector<const TableRefInfo*>* out) {
    bool seen = false;
    for (const TableRefInfo* s : *out) seen = seen || s == t;
    if (t && !seen) out->push_back(t);
}

// The tables of the column references of a subtree, each once, in pre-order. A subquery
// predicate counts the tables of its left operand and the outer tables its subquery reads:
// a condition holding it can only be decided where all of them have their row.
void collectTables(const ParseNode* node, bool withSiblings,
                   std::vector<const TableRefInfo*>* out) {
    // Without withSiblings only the node itself and its subtree count, so a caller can ask about
    // one operand of an AND. The recursion passes true because all children of a node belong to
    // it.
    for (const ParseNode* n = node; n; n = withSiblings ? n->next : nullptr) {
        if (n->kind == kKindSubQueryPredicate && n->attr1) {
            const auto* sub = reinterpret_cast<const PlanSubquery*>(n->attr1);
            if (sub->leftOperand) collectTables(sub->leftOperand, false, out);
            // The count is held to the capacity of outerTables, so a larger number can't make the
            // loop read past the array.
            const uint32_t kept = std::min(sub->outerTableCount, PlanSubquery::kOuterTablesMax);
            for (uint32_t i = 0; i < kept; ++i) addTable(sub->outerTables[i], out);
            continue;
        }
        // Any other subquery node is passed over, so column names inside it don't make the
        // condition look like one on more tables than it has.
        if (isSubqueryNode(n->kind)) continue;
        if (n->kind == kSymColName) addTable(columnTable(n), out);
        collectTables(n->child, true, out);
    }
}

// ---- Entries ----

FromEntry* fromEntryAt(const QueryBlock* block, uint32_t i) {
    // JoinEntry::left and right keep these pointers and are compared by address, so buildFromList
    // fills the whole list before the join steps take any of them.
    return static_cast<FromEntry*>(rcListAt(block->fromList, i));
}

// The tag decides whether the cast is valid, because a joined entry's node can be a join. Callers
// get null for those and treat them separately.
PlanTable* tableNodeOf(const FromEntry* entry) {
    return entry && entry->tag == kEntryTable ? static_cast<PlanTable*>(entry->node) : nullptr;
}

struct TableSearch {
    const TableRefInfo* table;
    PlanTable* found;
};

// The walk goes on after a 1 and ends after a 0, so the search stops at the first node that reads
// the table.
int findTableCallback(void* context, uint8_t kind, PlanNode* node) {
    auto* search = static_cast<TableSearch*>(context);
    if (kind != kPlanTable || static_cast<PlanTable*>(node)->tableRef != search->table) return 1;
    search->found = static_cast<PlanTable*>(node);
    return 0;
}

// Matches the table descriptor and not a name, so two references to the same table with
// descriptors of their own stay apart.
PlanTable* findTableIn(PlanNode* root, const TableRefInfo* table) {
    TableSearch search{table, nullptr};
    rcPlanWalk(&search, root, findTableCallback);
    return search.found;
}

// The table node that takes a single-table predicate on the table: the table's own FROM entry
// or the first table (in pre-order) of a joined-table expression; null when neither is there.
PlanTable* predicateTable(const QueryBlock* block, const TableRefInfo* table) {
    // In a joined expression only the first table qualifies. It is on the outer side of a LEFT
    // OUTER JOIN, so filtering it early drops whole rows. Filtering an inner table early would
    // instead turn its outer rows into null-extended ones and change the result.
    for (uint32_t i = 0; i < rcListCount(block->fromList); ++i) {
        FromEntry* e = fromEntryAt(block, i);
        if (PlanTable* t = tableNodeOf(e); t && t->tableRef == table) return t;
        if (e->tag == kEntryJoined) {
            auto* first = static_cast<PlanTable*>(rcPlanFindKind(e->node, kPlanTable));
            if (first && first->tableRef == table) return first;
        }
    }
    return nullptr;
}

// Turns a resolved TableName into a plan leaf. The row estimate starts as the full row count of
// the table, before any predicate is taken into account.
PlanTable* newTableNode(Statement* stmt, ParseNode* tableName) {
    auto* ref = reinterpret_cast<TableRefInfo*>(tableName->attr1);
    if (!ref) {
        // The semantic pass resolves every table name; a tree without it cannot be planned.
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return nullptr;
    }
    auto* node = static_cast<PlanTable*>(QryNewPlanNode(stmt, kPlanTable));
    if (!node) return nullptr;
    node->sub = kAccessByItself;
    node->tableRef = ref;
    node->tableRows = ref->rowCount;
    node->estimatedRows = ref->rowCount;
    return node;
}

// The filter refers to the predicate in the parse tree and makes no copy. The input may be null:
// HAVING filters are linked into the chain later by rcPlanInsertAbove.
PlanRestriction* newFilter(Statement* stmt, ParseNode* predicate, PlanNode* input) {
    auto* r = static_cast<PlanRestriction*>(QryNewPlanNode(stmt, kPlanRestriction));
    if (!r) return nullptr;
    r->sub = kRestrictFilter;
    r->predicate = predicate;
    if (input) rcPlanSetChild(r, &r->input, input);
    return r;
}

// ---- The joined-table builder ----

PlanNode* buildJoined(Statement* stmt, ParseNode* chain, bool* failed);

PlanNode* buildOuterJoin(Statement* stmt, ParseNode* loj, bool* failed) {
    // LeftOuterJoin: left TableRef, LEFT, OUTER, JOIN, right TableRef, ON, SearchCond.
    ParseNode* left = loj->child;
    // The search starts after the left operand, so the left TableRef can't be taken for the right
    // one. The first TableRef found is the right operand, and a SearchCond at this level is the ON
    // condition.
    ParseNode* right = nullptr;
    ParseNode* on = nullptr;
    for (ParseNode* c = left ? left->next : nullptr; c; c = c->next) {
        if (c->kind == kSymTableRef && !right) right = c;
        if (c->kind == kSymSearchCond) on = c;
    }
    // A join without both operands and a condition can't be planned. The failed flag tells this
    // apart from buildJoined finding nothing, which also answers null.
    if (!left || !right || !on) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        *failed = true;
        return nullptr;
    }
    auto* join = static_cast<PlanJoin*>(QryNewPlanNode(stmt, kPlanJoin));
    if (!join) {
        *failed = true;
        return nullptr;
    }
    join->sub = kJoinLeftOuter;
    PlanNode* outer = buildJoined(stmt, left, failed);
    if (*failed) return nullptr;
    PlanNode* innerInput = buildJoined(stmt, right, failed);
    if (*failed) return nullptr;
    // The ON condition becomes a filter over the inner input, not over the join. An inner row that
    // fails it is dropped, while the outer row survives and can be null-extended. The finished
    // shape is join, with outer as the left operand and inner as filter above the right operand.
    PlanRestriction* inner = newFilter(stmt, on, innerInput);
    // An operand in which no table was found answers null without a diagnostic, while a failed
    // newFilter has posted its own. The general error is therefore added only when the statement
    // has none yet.
    if (!outer || !innerInput || !inner) {
        if (!rcHasErrors(nullptr, nullptr, stmt))
            rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        *failed = true;
        return nullptr;
    }
    rcPlanSetChild(join, &join->outer, outer);
    rcPlanSetChild(join, &join->inner, inner);
    stmt->outerJoinPlanned = 1;
    return join;
}

// Builds the first table, outer join or condition that the chain holds.
PlanNode* buildJoined(Statement* stmt, ParseNode* chain, bool* failed) {
    // Goes depth first, left to right, and answers the first thing it can build. A TableRef
    // holding something other than a table name, such as parentheses around a join, fits none of
    // the three cases, so the search goes on among its children.
    for (ParseNode* n = chain; n && !*failed; n = n->next) {
        if (n->kind == kSymLeftOuterJoin) return buildOuterJoin(stmt, n, failed);
        if (n->kind == kSymSearchCond) {
            PlanNode* r = newFilter(stmt, n, nullptr);
            if (!r) *failed = true;
            return r;
        }
        if (n->kind == kSymTableRef && n->child && n->child->kind == kSymTableName) {
            PlanNode* t = newTableNode(stmt, n->child);
            if (!t) *failed = true;
            return t;
        }
        if (PlanNode* built = buildJoined(stmt, n->child, failed)) return built;
    }
    return nullptr;
}

// Runs rcIdxUseIndex on each join of the tree. A nonzero answer is kept in the second half of the
// context and ends the walk; buildFromList reads it there, because the walk's own result is not
// used.
int useIndexCallback(void* context, uint8_t kind, PlanNode* node) {
    auto* c = static_cast<std::pair<Statement*, int16_t>*>(context);
    if (kind != kPlanJoin) return 1;
    c->second = rcIdxUseIndex(c->first, node, 1);
    return c->second == 0 ? 1 : 0;
}

// ---- Step 2: the FROM list ----

int16_t buildFromList(Statement* stmt, ParseNode* query, QueryBlock* block) {
    // Both lists are made for every statement kind, since rcQryAnalyze also runs pairUnconnected
    // for statements that have no joins.
    block->fromList = newPlanList(stmt, sizeof(FromEntry));
    block->joinList = newPlanList(stmt, sizeof(JoinEntry));
    if (!block->fromList || !block->joinList) return noMemory(stmt);
    // The other statement kinds work on one target table, so the first table name outside
    // subqueries becomes the only entry. A statement without a table name succeeds with an empty
    // list.
    if (stmt->kind != kKindSelect && stmt->kind != kKindCreateView) {
        ParseNode* name = QryQueryPart(query, kSymTableName);
        if (!name) return 0;
        PlanTable* node = newTableNode(stmt, name);
        if (!node) return -1;
        FromEntry entry{};
        entry.tag = kEntryTable;
        entry.node = node;
        return rcListAppend(block->fromList, &entry) == kListOk ? 0 : noMemory(stmt);
    }
    ParseNode* refs = QryQueryPart(query, kSymTableRefList);
    for (ParseNode* ref = refs ? refs->child : nullptr; ref; ref = ref->next) {
        // Children that are no table reference, such as separators, are skipped.
        if (ref->kind != kSymTableRef) continue;
        FromEntry entry{};
        if (ref->child && ref->child->kind == kSymTableName) {
            entry.tag = kEntryTable;
            entry.node = newTableNode(stmt, ref->child);
            if (!entry.node) return -1;
        } else {
            entry.tag = kEntryJoined;
            bool failed = false;
            entry.node = buildJoined(stmt, ref->child, &failed);
            if (failed) return -1;
            if (!entry.node) {
                rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
                return -1;
            }
            // The index step runs once the tree is complete, because it is given whole join nodes
            // with both inputs in place.
            std::pair<Statement*, int16_t> context{stmt, 0};
            rcPlanWalk(&context, entry.node, useIndexCallback);
            if (context.second != 0) return -1;
        }
        if (rcListAppend(block->fromList, &entry) != kListOk) return noMemory(stmt);
    }
    return 0;
}

// Removes a predicate from its AND structure; answers the node removed (the predicate, or
// the condition around its parentheses), null when the predicate is no operand of an AND.
ParseNode* unlinkPredicate(ParseNode* predicate);

void unlinkUnit(ParseNode* unit) {
    // When an enclosing condition went in its place, the unit still hangs inside it; it now
    // stands alone, as the filter built from it expects.
    ParseNode* removed = unlinkPredicate(unit);
    // For (A.x = 1) AND B.y = 2 the unit is the condition inside the parentheses, but the one
    // around them is what leaves the tree. Clearing the links cuts the inner unit off from that
    // removed wrapper.
    if (removed && removed != unit) unit->prev = unit->next = unit->parent = nullptr;
}

// ---- Step 3: the join list ----

JoinEntry* findJoinEntry(const QueryBlock* block, const QryEntry* a, const QryEntry* b) {
    // Either order matches, so A.x = B.x and B.y = A.y end up as two predicates of one entry
    // instead of two joins of the same pair.
    for (uint32_t i = 0; i < rcListCount(block->joinList); ++i) {
        auto* j = static_cast<JoinEntry*>(rcListAt(block->joinList, i));
        if ((j->left == a && j->right == b) || (j->left == b && j->right == a)) return j;
    }
    return nullptr;
}

JoinEntry* appendJoinEntry(Statement* stmt, QueryBlock* block, QryEntry* left, QryEntry* right) {
    JoinEntry entry{};
    entry.tag = kEntryJoin;
    entry.group = 0xFFFF;
    entry.order = 0xFFFF;
    entry.left = left;
    entry.right = right;
    if (rcListAppend(block->joinList, &entry) != kListOk) {
        noMemory(stmt);
        return nullptr;
    }
    // Answers the element inside the list and not the local copy, because the caller goes on to
    // add predicates to it.
    return static_cast<JoinEntry*>(rcListAt(block->joinList, rcListCount(block->joinList) - 1));
}

// The two bare columns a comparison joins, when it is one between columns.
bool comparedColumns(ParseNode* compare, ParseNode** left, ParseNode** right) {
    // The right operand may be wrapped in an ExprOrSubQuery, which is opened first. The operator
    // isn't looked at, so A.x < B.y is accepted just as A.x = B.y is. Both names must be resolved.
    ParseNode* l = compare->child;
    ParseNode* op = l ? l->next : nullptr;
    ParseNode* r = op ? op->next : nullptr;
    if (r && r->kind == kSymExprOrSubQuery) r = r->child;
    *left = PrsExprColName(l);
    *right = PrsExprColName(r);
    return *left && *right && (*left)->attr1 && (*right)->attr1;
}

// The comparisons between columns that a walk of the AND structure of a condition meets; an
// OR condition and a NOT are not looked into (their comparisons join nothing on their own),
// nor are predicates' operands (a comparison inside an IF is a value, not a join).
void collectColumnComparisons(ParseNode* chain, std::vector<ParseNode*>* out) {
    // What is collected is the ComparePredicate node itself. For A.x = B.x AND (A.y = 1 OR B.y =
    // 2) only the first comparison is collected: inside the parentheses the walk meets a condition
    // followed by OR and gives up that level.
    for (ParseNode* n = chain; n; n = n->next) {
        if (n->kind == kTokNot) return;
        if (n->kind == kSymSearchCond && n->next && n->next->kind == kTokOr) return;
        if (n->kind == kSymPredicate) {
            if (n->child && n->child->kind == kSymComparePredicate) out->push_back(n->child);
            continue;
        }
        if (isConditionLevel(n->kind)) collectColumnComparisons(n->child, out);
    }
}

// Turns the column comparisons of the WHERE condition into join entries and takes them out of the
// condition, so that later steps see only what is left.
int16_t buildJoinList(Statement* stmt, QueryBlock* block, ParseNode* whereCond) {
    std::vector<ParseNode*> compares;
    collectColumnComparisons(whereCond, &compares);
    std::vector<ParseNode*> recorded;
    for (ParseNode* cmp : compares) {
        ParseNode *l, *r;
        if (!comparedColumns(cmp, &l, &r)) continue;
        const TableRefInfo* tl = columnTable(l);
        const TableRefInfo* tr = columnTable(r);
        // A comparison within one table, such as A.x = A.y, is no join; it stays for
        // distributeSingleTable.
        if (!tl || !tr || tl == tr) continue;
        FromEntry* el = QryFindFromEntry(block, tl);
        FromEntry* er = QryFindFromEntry(block, tr);
        // A table missing from the FROM list belongs to an outer query, and two tables of one
        // joined expression share an entry. Neither case connects two entries, so the comparison
        // stays in the condition.
        if (!el || !er || el == er) continue;
        JoinEntry* j = findJoinEntry(block, el, er);
        if (!j && !(j = appendJoinEntry(stmt, block, el, er))) return -1;
        ParseNode* unit = enclosingSearchCond(cmp);
        if (!unit) continue;
        JoinPred pred{1, unit, 0};
        if (appendTo(stmt, &j->preds, &pred, sizeof pred) < 0) return -1;
        recorded.push_back(unit);
    }
    // Unlinking waits until every comparison is recorded, because it replaces and drops the
    // condition nodes that enclosingSearchCond climbs through. The units go in the order of the
    // walk, left operands before right ones.
    for (ParseNode* unit : recorded) unlinkUnit(unit);
    return 0;
}

// ---- Step 4: unconnected entries ----

int16_t pairUnconnected(Statement* stmt, QueryBlock* block) {
    // Gives each FROM entry without a join a place in the join list. With FROM A, B, C and no join
    // predicate, A makes the entry (A, none), B fills its empty right side to give (A, B), and C
    // makes (C, none). Only the first join entry is ever completed this way. A single table ends
    // as (A, none).
    for (uint32_t i = 0; i < rcListCount(block->fromList); ++i) {
        FromEntry* e = fromEntryAt(block, i);
        bool connected = false;
        for (uint32_t k = 0; k < rcListCount(block->joinList) && !connected; ++k) {
            auto* j = static_cast<JoinEntry*>(rcListAt(block->joinList, k));
            connected = j->left == e || j->right == e;
        }
        if (connected) continue;
        auto* first = static_cast<JoinEntry*>(rcListAt(block->joinList, 0));
        if (first && !first->right) {
            first->right = e;
        } else if (!appendJoinEntry(stmt, block, e, nullptr)) {
            return -1;
        }
    }
    return 0;
}

// ---- Steps 5 and 6: predicates given to their tables ----

// Gives a unit that restricts the table to it: to the table node that reads it first, else
// to the joined-table expression that holds it. False when no entry of the block holds it.
bool attachToTable(Statement* stmt, QueryBlock* block, const TableRefInfo* table, ParseNode* unit,
                   int16_t* rc) {
    // In A LEFT OUTER JOIN B with WHERE A.x = 1 AND B.y = 2, the first predicate goes to the node
    // of A. The second is not accepted for B's node and goes to the entry's own list below. A true
    // answer means a holder was found; whether the append worked is in rc.
    if (PlanTable* t = predicateTable(block, table)) {
        PushedPred pred{1, unit};
        *rc = appendTo(stmt, &t->pushedPreds, &pred, sizeof pred);
        return true;
    }
    // The predicate is kept with the joined expression as a whole, so it is not applied to the
    // inner table before null-extended rows exist.
    for (uint32_t i = 0; i < rcListCount(block->fromList); ++i) {
        FromEntry* e = fromEntryAt(block, i);
        if (e->tag != kEntryJoined || !findTableIn(e->node, table)) continue;
        *rc = appendTo(stmt, &e->preds, &unit, sizeof unit);
        return true;
    }
    // The table belongs to no entry here, as with a column of an outer query; the unit stays in
    // the condition.
    return false;
}

// A unit whose column references all belong to one table goes to that table.
bool distributeUnit(Statement* stmt, QueryBlock* block, ParseNode* unit, int16_t* rc) {
    // A unit without columns, such as 1 = 1, and a unit on two or more tables both stay in the
    // WHERE condition. A.x = 1 and A.x = A.y both have exactly one table and are given to A.
    std::vector<const TableRefInfo*> tables;
    collectTables(unit, false, &tables);
    if (tables.size() != 1) return false;
    return attachToTable(stmt, block, tables[0], unit, rc);
}

// Walks the AND structure and gives away whole units without changing the tree; unlinkDistributed
// removes them afterwards. The loops stop as soon as rc is nonzero.
void distributeSingleTable(Statement* stmt, QueryBlock* block, ParseNode* chain, int16_t* rc) {
    for (ParseNode* n = chain; n && *rc == 0; n = n->next) {
        // At this point n is the left operand, so the condition to give away is its parent. A.x =
        // 1 OR A.y = 2 goes to A in one piece, while A.x = 1 OR B.y = 2 has two tables and stays.
        if (n->kind == kSymSearchCond && n->next && n->next->kind == kTokOr) {
            // The whole OR condition is one unit; its other operand belongs to it.
            if (ParseNode* unit = PrsParentOf(n)) distributeUnit(stmt, block, unit, rc);
            return;
        }
        // A negated condition is offered whole, since its inner predicates are not true on their
        // own. It also ends this level, so operands to its right stay in the WHERE condition.
        if (n->kind == kSymSearchCond && n->child && n->child->kind == kTokNot) {
            distributeUnit(stmt, block, n, rc);
            return;
        }
        if (n->kind == kSymPredicate) {
            ParseNode* unit = enclosingSearchCond(n);
            if (unit && distributeUnit(stmt, block, unit, rc)) return;
            continue;
        }
        if (isConditionLevel(n->kind)) distributeSingleTable(stmt, block, n->child, rc);
    }
}

// Handles correlated predicates. In a subquery on B with WHERE B.x = A.x, where A is a table of
// the outer query, the join step finds no entry for A and the single-table step counts two tables.
// Here the predicate is given to B, where it can restrict the rows read.
void distributeOuterReferences(Statement* stmt, QueryBlock* block, ParseNode* chain, int16_t* rc) {
    for (ParseNode* n = chain; n && *rc == 0; n = n->next) {
        // Conditions under OR or NOT are left in place; only predicates that must hold by
        // themselves are given away.
        if (n->kind == kSymSearchCond && n->next && n->next->kind == kTokOr) return;
        if (n->kind == kSymSearchCond && n->child && n->child->kind == kTokNot) return;
        if (n->kind == kSymPredicate) {
            ParseNode* unit = enclosingSearchCond(n);
            std::vector<const TableRefInfo*> tables;
            collectTables(n, false, &tables);
            if (!unit || tables.size() < 2) continue;
            bool outer = false;
            // A table without an entry in this block is the sign of an outer reference. Predicates
            // whose tables are all local stay in the WHERE condition.
            for (const TableRefInfo* t : tables) outer = outer || !QryFindFromEntry(block, t);
            if (!outer) continue;
            for (const TableRefInfo* t : tables) {
                if (!QryFindFromEntry(block, t)) continue;
                if (attachToTable(stmt, block, t, unit, rc)) return;
                break;
            }
            continue;
        }
        if (isConditionLevel(n->kind)) distributeOuterReferences(stmt, block, n->child, rc);
    }
}

// ---- Step 7: unlinking what was distributed ----

int unlinkPushedCallback(void* context, uint8_t kind, PlanNode* node) {
    (void)context;
    // Has the form of a plan-walk callback, but is also called directly for plain table entries.
    // It answers 1 in every case so the walk reaches all tables. The pushedPreds lists keep their
    // pointers; only the links in the condition tree change.
    if (kind != kPlanTable) return 1;
    List* preds = static_cast<PlanTable*>(node)->pushedPreds;
    for (uint32_t i = 0; i < rcListCount(preds); ++i)
        unlinkUnit(static_cast<PushedPred*>(rcListAt(preds, i))->predicate);
    return 1;
}

// Runs after both distribution walks, which need the tree intact. For joined entries the
// predicates kept on the entry go first, then those pushed to tables inside it.
void unlinkDistributed(QueryBlock* block) {
    for (uint32_t i = 0; i < rcListCount(block->fromList); ++i) {
        FromEntry* e = fromEntryAt(block, i);
        if (e->tag == kEntryTable) {
            unlinkPushedCallback(nullptr, kPlanTable, e->node);
            continue;
        }
        for (uint32_t k = 0; k < rcListCount(e->preds); ++k)
            unlinkUnit(*static_cast<ParseNode**>(rcListAt(e->preds, k)));
        rcPlanWalk(nullptr, e->node, unlinkPushedCallback);
    }
}

// The condition after the WHERE keyword of the query's own WHERE clause, when there is one.
ParseNode* whereCondition(ParseNode* query) {
    // Expects the WHERE keyword followed by a condition. When unlinkPredicate has taken out the
    // whole condition, the keyword is gone too, and this answers null as if there had been no
    // WHERE clause.
    ParseNode* where = QryQueryPart(query, kSymWhereSearchCondOpt);
    ParseNode* keyword = where ? where->child : nullptr;
    if (!keyword || keyword->kind != kTokWhere) return nullptr;
    ParseNode* cond = keyword->next;
    return cond && cond->kind == kSymSearchCond ? cond : nullptr;
}

// ---- Temporary tables ----

int16_t addKeyColumn(Statement* stmt, PlanNode* temp, ParseNode* expr, bool ascending) {
    TempColumn column{};
    column.ascending = ascending ? 1 : 0;
    column.columnKind = kTempColumnKey;
    // The column refers to the expression and does not copy it, so callers pass a copy or a node
    // they have detached from the parse tree.
    column.expression = expr;
    List* columns = static_cast<PlanTempTableHead*>(temp)->columns;
    return rcListAppend(columns, &column) == kListOk ? 0 : noMemory(stmt);
}

TempColumn* tempColumn(PlanNode* temp, uint32_t i) {
    return static_cast<TempColumn*>(rcListAt(static_cast<PlanTempTableHead*>(temp)->columns, i));
}

// Temporary table a is served by b when b already orders its rows by a's key columns.
bool tempServedBy(PlanNode* a, PlanNode* b) {
    // The keys of a must be the first keys of b, with the same directions. Rows ordered by x, y
    // serve ORDER BY x but not ORDER BY y, and not ORDER BY x DESC, since GROUP BY keys are added
    // as ascending.
    if (!a || !b) return false;
    uint32_t count = rcListCount(static_cast<PlanTempTableHead*>(a)->columns);
    for (uint32_t i = 0; i < count; ++i) {
        TempColumn* ca = tempColumn(a, i);
        // The first column of a that is no key ends the comparison: all keys before it have
        // matched.
        if (ca->columnKind != kTempColumnKey) return true;
        TempColumn* cb = tempColumn(b, i);
        if (!cb || cb->columnKind != kTempColumnKey || cb->ascending != ca->ascending) return false;
        if (!PrsTreeEqual(ca->expression, cb->expression)) return false;
    }
    return true;
}

void nameTempTable(PlanNode* temp, const char* name) {
    // Copies seven bytes, which is six characters and the terminator, so a name must have exactly
    // the length of "GRP_TT".
    std::memcpy(static_cast<PlanTempTableHead*>(temp)->name, name, 7);
}

// The Expression of each select-list item, in order.
std::vector<ParseNode*> selectExpressions(ParseNode* query) {
    std::vector<ParseNode*> out;
    ParseNode* list = QryQueryPart(query, kSymSelSubList);
    for (ParseNode* item = list ? list->child : nullptr; item; item = item->next)
        if (item->kind == kSymSelSubListItem && item->child && item->child->kind == kSymExpression)
            out.push_back(item->child);
    return out;
}

// Puts the node directly below the group head of the chain.
void insertBelowGroupHead(PlanNode* head, PlanNode* node) {
    // Each call puts its node between the head and whatever was below it, so of several nodes the
    // last one inserted is nearest to the head.
    auto* h = static_cast<PlanGroupHead*>(head);
    rcPlanInsertAbove(head, node, true, &h->input);
}

// Places the set functions that were waiting for a group head. The list is cleared afterwards
// because both analyzeGroupBy and analyzeHaving call this, and a node inserted twice would corrupt
// the chain.
int16_t insertPendingSetFunctions(QueryBlock* block, PlanNode* head) {
    for (uint32_t i = 0; i < rcListCount(block->pendingSetFunctions); ++i)
        insertBelowGroupHead(head,
                             *static_cast<PlanNode**>(rcListAt(block->pendingSetFunctions, i)));
    if (block->pendingSetFunctions) rcListClear(block->pendingSetFunctions);
    return 0;
}

// ---- Steps 9 to 12 ----

int16_t analyzeGroupBy(Statement* stmt, ParseNode* query, QueryBlock* block) {
    // Builds the chain from the bottom up: group head, then group, then the keyed temporary table.
    // Set functions collected earlier go between the head and the group.
    ParseNode* groupBy = QryQueryPart(query, kSymGroupByOpt);
    if (!groupBy) return 0;
    auto* head = static_cast<PlanGroupHead*>(QryNewPlanNode(stmt, kPlanGroupHead));
    auto* group = static_cast<PlanGroup*>(QryNewPlanNode(stmt, kPlanGroup));
    PlanNode* temp = QryNewTempTable(stmt, kTempKeyed);
    if (!head || !group || !temp) return -1;
    nameTempTable(temp, "GRP_TT");
    group->one = 1;
    group->groupBy = groupBy->child;
    ParseNode* list = PrsSearchSiblings(groupBy->child, kSymExpressionList, 0, kPrsStopSubQuery);
    for (ParseNode* e = list ? list->child : nullptr; e; e = e->next) {
        if (e->kind != kSymExpression) continue;
        // The temporary table gets copies because the group node still refers to the clause in the
        // parse tree, and moving the expressions would empty it.
        ParseNode* copy = QryCopyExpression(stmt, e);
        if (!copy) return noMemory(stmt);
        if (addKeyColumn(stmt, temp, copy, true) < 0) return -1;
    }
    rcPlanSetChild(group, &group->input, temp);
    rcPlanSetChild(head, &head->input, group);
    block->groupChain = head;
    return insertPendingSetFunctions(block, head);
}

int16_t analyzeHaving(Statement* stmt, ParseNode* query, QueryBlock* block) {
    ParseNode* having = QryQueryPart(query, kSymHavingOpt);
    if (!having) return 0;
    PlanNode* head = rcPlanFindKind(block->groupChain, kPlanGroupHead);
    // HAVING is accepted only with GROUP BY: the block must be flagged as grouped and
    // analyzeGroupBy must have built its head.
    if (!(block->flags & kGroupByFlag) || !head) {
        postWithText(stmt, kMsgSyntaxError, kTextHavingNeedsGroup, nullptr);
        return -1;
    }
    ParseNode* cond = PrsSearchSiblings(having->child, kSymSearchCond, 0, kPrsStopSubQuery);
    if (!cond) return 0;
    // Set functions named only in HAVING have to be computed with the groups. They are collected
    // here and placed below the head at the end, so the filter above it can use their values.
    if (QryCollectSetFunctions(stmt, cond, block, false) < 0) return -1;
    PlanRestriction* r = newFilter(stmt, cond, nullptr);
    if (!r) return -1;
    // The filter must sit above the head to see finished groups. If the head has a parent, the
    // filter takes over the child slot that holds the head, whichever of the two it is. Otherwise
    // it becomes the new top of the group chain.
    if (PlanNode* above = rcPlanParent(head)) {
        PlanNode** slot = rcPlanChildSlot(above, true);
        if (!slot || *slot != head) slot = rcPlanChildSlot(above, false);
        rcPlanInsertAbove(above, r, true, slot);
    } else {
        rcPlanInsertAbove(nullptr, r, true, &block->groupChain);
    }
    return insertPendingSetFunctions(block, head);
}

int16_t analyzeDistinct(Statement* stmt, ParseNode* query, QueryBlock* block) {
    ParseNode* option = QryQueryPart(query, kSymAllDistinctOpt);
    if (!option || !option->child || option->child->kind != kTokDistinct) return 0;
    auto* distinct = static_cast<PlanDistinct*>(QryNewPlanNode(stmt, kPlanDistinct));
    PlanNode* temp = QryNewTempTable(stmt, kTempKeyed);
    if (!distinct || !temp) return -1;
    nameTempTable(temp, "DST_TT");
    distinct->columns = newPlanList(stmt, sizeof(DistinctColumn));
    if (!distinct->columns) return noMemory(stmt);
    for (ParseNode* e : selectExpressions(query)) {
        ParseNode* keyCopy = QryCopyExpression(stmt, e);
        // Two copies are needed: one is the key of the temporary table, the other stays with the
        // distinct node and is still there when the temporary table is dropped below.
        ParseNode* ownCopy = QryCopyExpression(stmt, e);
        if (!keyCopy || !ownCopy) return noMemory(stmt);
        if (addKeyColumn(stmt, temp, keyCopy, true) < 0) return -1;
        DistinctColumn column{};
        column.expression = ownCopy;
        if (rcListAppend(distinct->columns, &column) != kListOk) return noMemory(stmt);
    }
    block->distinctChain = distinct;
    // In SELECT DISTINCT x with GROUP BY x, y, the group's table already delivers equal values of
    // x next to each other, so a second table is not needed. Without GROUP BY there is nothing to
    // compare with and the new table is kept.
    if (tempServedBy(temp, rcPlanFindKind(block->groupChain, kPlanTempTable))) {
        rcPlanFreeNode(stmt, temp);
        return 0;
    }
    rcPlanSetChild(distinct, &distinct->input, temp);
    return 0;
}

bool bareUnsignedInteger(ParseNode* expr, uint32_t* value) {
    void* leaf = nullptr;
    // Mode 2 delivers the literal's leaf. A negative number has another result code and is not
    // taken as a column number; a decimal literal is stopped by the token test that follows.
    if (QryOperandColumn(expr, &leaf, 2) != kOperandNumber) return false;
    auto* n = static_cast<ParseNode*>(leaf);
    if (!n || n->kind != kTokUsintLit) return false;
    // The whole number counts: a column number past the select list (0 among them) is out
    // of range, never its low bits taken for another column.
    unsigned long long v = std::strtoull(n->text, nullptr, 10);
    *value = v == 0 || v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    return true;
}

int16_t analyzeOrderBy(Statement* stmt, ParseNode* query, QueryBlock* block) {
    // A UNION's ORDER BY follows the statement's root and orders every branch.
    const bool unionBranch = stmt->hasUnion && query->kind == kSymSubSelectStmt;
    // Only the statement's own query and the branches of a UNION are ordered. Blocks of subqueries
    // leave here without a temporary table.
    if (query != stmt->parseRoot && !unionBranch) return 0;
    ParseNode* orderBy = nullptr;
    for (ParseNode* n = (unionBranch ? stmt->parseRoot : query)->next; n && !orderBy; n = n->next)
        if (n->kind == kSymOrderByOpt) orderBy = n;
    if (!orderBy) return 0;
    ParseNode* specs = PrsSearchSiblings(orderBy->child, kSymSortSpecList, 0, kPrsStopSubQuery);
    PlanNode* temp = QryNewTempTable(stmt, kTempKeyed);
    if (!temp) return -1;
    nameTempTable(temp, "ORD_TT");
    std::vector<ParseNode*> items = selectExpressions(query);
    for (ParseNode* spec = specs ? specs->child : nullptr; spec; spec = spec->next) {
        if (spec->kind != kSymSortSpec || !spec->child) continue;
        ParseNode* expr = spec->child;
        bool descending = false;
        // A sort item without a direction, or with ASC, stays ascending; only the DESC keyword
        // changes it.
        for (ParseNode* c = expr->next; c; c = c->next)
            if (c->kind == kSymASCDESCOpt && c->child && c->child->kind == kTokDesc)
                descending = true;
        uint32_t number = 0;
        ParseNode* sortExpr = nullptr;
        if (bareUnsignedInteger(expr, &number)) {
            // Zero was turned into the largest 32-bit value by bareUnsignedInteger, so this one
            // test refuses it too and the index number - 1 can't wrap around. With three select
            // items, 3 picks items[2] and 4 is refused.
            if (number > items.size()) {
                rcStmtAddError(stmt, kMsgColumnOutOfRange, 0, nullptr);
                return -1;
            }
            ParseNode* item = items[number - 1];
            const auto* type = reinterpret_cast<const TableRefColumn*>(item->attr1);
            if (type && (type->sqlType == SQL_BINARY || type->sqlType == SQL_LONGVARBINARY)) {
                rcStmtAddError(stmt, kMsgOrderByType, 0, nullptr);
                return -1;
            }
            // The order columns of a UNION are recorded while its branch list is still empty, so
            // later branches don't record them again. They are passed counted from 0: ORDER BY 2
            // is recorded as 1.
            if (stmt->hasUnion && rcListCount(stmt->unionBranches) == 0 &&
                rcUnionAddOrderColumn(stmt, static_cast<uint16_t>(number - 1)) < 0)
                return -1;
            // The select list still needs its expression, so the sort key is a copy.
            if (!(sortExpr = QryCopyExpression(stmt, item))) return noMemory(stmt);
        } else if (unionBranch) {
            // Each branch names its own columns: only a column number orders them all.
            rcStmtAddError(stmt, kMsgUnsupportedSql, 0, nullptr);
            return -1;
        } else {
            // The sort spec's own expression moves into the temporary table.
            ParseNode* rest = expr->next;
            spec->child = rest;
            // Only the first child of a node carries the parent link, so the node that moves up
            // has to receive it and lose its prev link.
            if (rest) {
                rest->prev = nullptr;
                rest->parent = spec;
            }
            expr->next = expr->prev = expr->parent = nullptr;
            sortExpr = expr;
        }
        if (addKeyColumn(stmt, temp, sortExpr, !descending) < 0) return -1;
    }
    // In a UNION the branch's table is kept in every case; it is not compared with the tables of
    // GROUP BY or DISTINCT.
    if (stmt->hasUnion) {
        if (rcUnionOrderColumns(stmt, query, temp) < 0) return -1;
        block->orderTempTable = temp;
        return 0;
    }
    // The GROUP BY table is compared first, and the DISTINCT table only when there is none. With
    // GROUP BY x, y and ORDER BY x the new table is freed again and orderTempTable stays unset.
    PlanNode* groupTemp = rcPlanFindKind(block->groupChain, kPlanTempTable);
    PlanNode* served = groupTemp ? groupTemp : rcPlanFindKind(block->distinctChain, kPlanTempTable);
    if (tempServedBy(temp, served)) {
        rcPlanFreeNode(stmt, temp);
        return 0;
    }
    block->orderTempTable = temp;
    return 0;
}

// ---- Set functions ----

uint8_t functionCodeOf(ParseNode* setFunction, ParseNode* argument) {
    // COUNT(*) has no argument expression and COUNT with an argument starts with its own keyword;
    // both are settled here. The other functions have their keyword inside a DistAllFnOp node.
    if (!argument || (setFunction->child && setFunction->child->kind == kTokCount))
        return kFunctionCount;
    ParseNode* op = PrsSearchSiblings(setFunction->child, kSymDistAllFnOp, 0, kPrsStopSubQuery);
    uint16_t keyword = op && op->child ? op->child->kind : 0;
    switch (keyword) {
        case kTokAvg: return kFunctionAvg;
        case kTokMax: return kFunctionMax;
        case kTokMin: return kFunctionMin;
        case kTokSum: return kFunctionSum;
        default: return kFunctionCount;
    }
}

int16_t makeSetFunction(Statement* stmt, ParseNode* ref, QueryBlock* block) {
    ParseNode* argument = PrsSearchSiblings(ref->child, kSymExpression, 0, kPrsStopSubQuery);
    // SUM(MAX(x)) is refused. A set function inside a subquery of the argument is not found by
    // this search, because it belongs to the subquery's block.
    if (argument && PrsSearchSiblings(argument->child, kSymSetFunctionRef, 0, kPrsStopSubQuery)) {
        rcStmtAddError(stmt, kMsgNestedSetFunctions, 0, nullptr);
        return -1;
    }
    auto* node = static_cast<PlanSetFunction*>(QryNewPlanNode(stmt, kPlanSetFunction));
    if (!node) return -1;
    node->number = nextNumber(stmt, false);
    node->argument = argument;
    node->functionCode = functionCodeOf(ref, argument);
    // Links the reference to its plan node and also marks it as done: setFunctionsBelow makes no
    // second node for a reference whose attr1 is set, so overlapping walks are harmless.
    ref->attr1 = reinterpret_cast<uintptr_t>(node);
    if (argument) rcSelDetachNode(argument);
    // Without GROUP BY all set functions of the block share one aggregate head, which is made for
    // the first of them.
    if (!(block->flags & kGroupByFlag)) {
        if (!block->aggregateHead &&
            !(block->aggregateHead = QryNewPlanNode(stmt, kPlanAggregateHead)))
            return -1;
        auto* head = static_cast<PlanAggregateHead*>(block->aggregateHead);
        return rcPlanInsertNode(&head->first, head, node, kPlanSlotAggFirst) == 0 ? 0
                                                                                  : noMemory(stmt);
    }
    // With GROUP BY the node waits in a list of pointers, because the group head may not be built
    // yet.
    PlanNode* pointer = node;
    return appendTo(stmt, &block->pendingSetFunctions, &pointer, sizeof pointer);
}

int16_t setFunctionsBelow(Statement* stmt, ParseNode* node, QueryBlock* block, bool withSiblings) {
    for (ParseNode* n = node; n; n = withSiblings ? n->next : nullptr) {
        // A subquery has its own block, and its set functions are counted there.
        if (isSubqueryNode(n->kind)) continue;
        if (n->kind == kSymSetFunctionRef && !n->attr1) {
            if (makeSetFunction(stmt, n, block) < 0) return -1;
            continue;
        }
        if (setFunctionsBelow(stmt, n->child, block, true) < 0) return -1;
    }
    return 0;
}

// Answers 1 or 0 as soon as a node decides and 2 while none has, so the loop can go on to the next
// sibling. For 1 + 2 nothing decides and the result is 2, which QryIsConstantExpr reports as
// constant; a column, parameter or temporary-table column met first gives 0.
int constantCallback(const ParseNode* n, bool withSiblings) {
    for (; n; n = withSiblings ? n->next : nullptr) {
        switch (n->kind) {
            case kSymSetFunctionRef: return 1;
            case kSymColName:
            case kSymDynamicParm:
            case kKindTtCol: return 0;
            default: break;
        }
        int inner = constantCallback(n->child, true);
        if (inner != 2) return inner;
    }
    return 2;  // nothing decided yet
}

// The single-table predicates and NOT units of a condition, walked as the distribution walks
// it (an OR ends a level, so does a NOT unit), each with its table.
void collectPushable(ParseNode* chain, std::vector<std::pair<ParseNode*, const TableRefInfo*>>* out,
                     ParseNode* owner = nullptr) {
    // The owner is the node whose children are being walked. When the walk finds an OR, the owner
    // is the whole OR condition, which is recorded only if a single table is involved. No owner
    // exists at the top call.
    for (ParseNode* n = chain; n; n = n->next) {
        if (n->kind == kSymSearchCond && n->next && n->next->kind == kTokOr) {
            // An OR is one conjunct as a whole: its operands are not walked into.
            std::vector<const TableRefInfo*> tables;
            if (owner) collectTables(owner, false, &tables);
            if (tables.size() == 1) out->emplace_back(owner, tables[0]);
            return;
        }
        // A NOT unit and a plain predicate are both recorded as one piece; everything else is
        // either a level to step into or ignored.
        const bool notUnit = n->kind == kSymSearchCond && n->child && n->child->kind == kTokNot;
        if (!notUnit && n->kind != kSymPredicate) {
            if (isConditionLevel(n->kind)) collectPushable(n->child, out, n);
            continue;
        }
        std::vector<const TableRefInfo*> tables;
        collectTables(n, false, &tables);
        if (tables.size() == 1) out->emplace_back(n, tables[0]);
        if (notUnit) return;
    }
}

// Whether the table is named inside a LeftOuterJoin of the tree (outside subqueries).
bool inOuterJoin(ParseNode* root, const TableRefInfo* table) {
    // Tries each outer join in turn and looks at all table names below it, on both sides and in
    // nested joins.
    for (ParseNode* loj = PrsFindNodeStop(root, kSymLeftOuterJoin, nullptr, 0, kPrsStopSubQuery);
         loj; loj = PrsFindNodeStop(root, kSymLeftOuterJoin, loj, 0, kPrsStopSubQuery)) {
        for (ParseNode* t = PrsFindNode(loj->child, kSymTableName, nullptr, 0); t;
             t = PrsFindNode(loj->child, kSymTableName, t, 0))
            if (reinterpret_cast<const TableRefInfo*>(t->attr1) == table) return true;
    }
    return false;
}

}  // namespace

// ---- Nodes ----

PlanNode* QryNewPlanNode(Statement* stmt, uint8_t kind) {
    // The size depends on the kind because the nodes are different structures sharing a PlanNode
    // base. A new kind must be added to both switches: the first refuses what it doesn't know, so
    // the default of the second is reached only by kPlanUnion.
    size_t size = 0;
    switch (kind) {
        case kPlanJoin: size = sizeof(PlanJoin); break;
        case kPlanRestriction: size = sizeof(PlanRestriction); break;
        case kPlanTable: size = sizeof(PlanTable); break;
        case kPlanDistinct: size = sizeof(PlanDistinct); break;
        case kPlanSetFunction: size = sizeof(PlanSetFunction); break;
        case kPlanAggregateHead: size = sizeof(PlanAggregateHead); break;
        case kPlanGroupHead: size = sizeof(PlanGroupHead); break;
        case kPlanGroup: size = sizeof(PlanGroup); break;
        case kPlanTempTable: size = sizeof(PlanTempTableHead); break;
        case kPlanSubquery: size = sizeof(PlanSubquery); break;
        case kPlanUnion: size = sizeof(PlanUnionHead); break;
        default: rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr); return nullptr;
    }
    // The memory belongs to the plan pool and goes with it in rcDrsFreePlan. A statement without a
    // plan pool is reported as out of memory.
    void* memory =
        stmt->planPool ? rcPoolAlloc(stmt->planPool, static_cast<uint32_t>(size)) : nullptr;
    if (!memory) {
        noMemory(stmt);
        return nullptr;
    }
    std::memset(memory, 0, size);
    PlanNode* node;
    switch (kind) {
        case kPlanJoin: node = new (memory) PlanJoin(); break;
        case kPlanRestriction: node = new (memory) PlanRestriction(); break;
        case kPlanTable: node = new (memory) PlanTable(); break;
        case kPlanDistinct: node = new (memory) PlanDistinct(); break;
        case kPlanSetFunction: node = new (memory) PlanSetFunction(); break;
        case kPlanAggregateHead: node = new (memory) PlanAggregateHead(); break;
        case kPlanGroupHead: node = new (memory) PlanGroupHead(); break;
        case kPlanGroup: node = new (memory) PlanGroup(); break;
        case kPlanTempTable: node = new (memory) PlanTempTableHead(); break;
        case kPlanSubquery: node = new (memory) PlanSubquery(); break;
        default: node = new (memory) PlanUnionHead(); break;
    }
    // Walks and casts throughout the planner choose the structure by this field, so it must agree
    // with the type constructed above.
    node->kind = kind;
    return node;
}

// Answers a table with an empty column list and the next free number; the caller adds the keys and
// the name.
PlanNode* QryNewTempTable(Statement* stmt, uint8_t tempKind) {
    auto* temp = static_cast<PlanTempTableHead*>(QryNewPlanNode(stmt, kPlanTempTable));
    if (!temp) return nullptr;
    temp->sub = tempKind;
    temp->columns = rcListCreate(10, sizeof(TempColumn), 0, stmt->planPool);
    if (!temp->columns) {
        noMemory(stmt);
        return nullptr;
    }
    temp->number = nextNumber(stmt, true);
    temp->rowNumberColumn = 65535;
    return temp;
}

// ---- Set functions ----

int16_t QrySetFunction(Statement* stmt, ParseNode* subtree, QueryBlock* block) {
    // Looks at this expression only, not at its siblings. Without an expression there is nothing
    // to collect and the answer is 0.
    return subtree ? setFunctionsBelow(stmt, subtree, block, false) : 0;
}

int16_t QryCollectSetFunctions(Statement* stmt, ParseNode* node, QueryBlock* block,
                               bool wholeChain) {
    // Every set function of the subtree stands in the first operand of some Expression, so
    // collecting them from the whole subtree is the same walk; those already made are passed.
    return node ? setFunctionsBelow(stmt, node, block, wholeChain) : 0;
}

// ---- Entries and join predicates ----

FromEntry* QryFindFromEntry(const QueryBlock* block, const TableRefInfo* table) {
    // Plain tables are searched before the joined expressions. Null is a normal answer and means
    // the table is not in this block; distributeOuterReferences recognises outer references by it.
    if (!block || !table) return nullptr;
    for (uint32_t i = 0; i < rcListCount(block->fromList); ++i) {
        FromEntry* e = fromEntryAt(block, i);
        if (PlanTable* t = tableNodeOf(e); t && t->tableRef == table) return e;
    }
    for (uint32_t i = 0; i < rcListCount(block->fromList); ++i) {
        FromEntry* e = fromEntryAt(block, i);
        if (e->tag == kEntryJoined && findTableIn(e->node, table)) return e;
    }
    return nullptr;
}

// Collects the comparisons that join exactly these two tables, in either order. Unlike
// buildJoinList it records the comparison node itself and leaves the condition tree unchanged.
// With either table null there is nothing to join and the list is not touched.
int16_t QryCollectJoinPreds(Statement* stmt, ParseNode* condition, PlanTable* a, PlanTable* b,
                            List** list) {
    if (!a || !b) return 0;
    std::vector<ParseNode*> compares;
    collectColumnComparisons(condition, &compares);
    for (ParseNode* cmp : compares) {
        ParseNode *l, *r;
        if (!comparedColumns(cmp, &l, &r)) continue;
        const TableRefInfo* tl = columnTable(l);
        const TableRefInfo* tr = columnTable(r);
        bool joins =
            (tl == a->tableRef && tr == b->tableRef) || (tl == b->tableRef && tr == a->tableRef);
        if (!joins) continue;
        JoinPred pred{1, cmp, 0};
        if (appendTo(stmt, list, &pred, sizeof pred) < 0) return -1;
    }
    return 0;
}

int16_t QryPushSingleTablePreds(Statement* stmt) {
    ParseNode* cond = whereCondition(stmt->parseRoot);
    if (!cond) return 0;
    // Records whether the statement has a LEFT OUTER JOIN outside its subqueries, so the loop
    // below needs the costlier search through the joins only in that case.
    stmt->hasLeftOuterJoin =
        PrsSearchSiblings(stmt->parseRoot, kSymLeftOuterJoin, 0, kPrsStopSubQuery) ? 1 : 0;
    std::vector<std::pair<ParseNode*, const TableRefInfo*>> units;
    collectPushable(cond, &units);
    for (const auto& [unit, table] : units) {
        // The tables of an outer join keep their predicates: a pushed one would drop the
        // null-extended rows that the WHERE clause must see.
        if (stmt->hasLeftOuterJoin && inOuterJoin(stmt->parseRoot, table)) continue;
        // Any nonzero result, positive or negative, ends the loop and is passed to the caller.
        if (int16_t rc = rcFltOptimize(stmt, unit, table)) return rc;
    }
    return 0;
}

// ---- Operands ----

int QryOperandColumn(ParseNode* expression, void** out, int mode) {
    // Peels wrappers, parentheses and minus signs off an operand until it meets a leaf, and
    // answers what kind of leaf it is.
    if (!expression || expression->kind != kSymExpression) return kOperandOther;
    bool negated = false;
    ParseNode* n = expression->child;
    while (n) {
        switch (n->kind) {
            case kSymPrimary:
            case kSymLiteral:
            case kSymNumericLiteral:
            case kSymExactNumLit: n = n->child; continue;
            // The parenthesised expression is the next sibling of "(", not its child; the
            // Expression case below accepts it by looking back at that token.
            case kTokLParen: n = n->next; continue;
            case kTokMinus:
                // Signs cancel in pairs: -5 gives kOperandNegativeNumber, and two minus signs
                // before 5 give kOperandNumber. The leaf delivered holds the digits without the
                // sign in both cases.
                negated = !negated;
                n = n->next;
                if (n && n->kind == kSymExpression) n = n->child;
                continue;
            case kSymExpression:
                // Reached through "(": a parenthesised operand.
                if (n->prev && n->prev->kind == kTokLParen) {
                    n = n->child;
                    continue;
                }
                return kOperandOther;
            case kSymColName:
                // The descriptor is delivered in every mode, and before the sign is considered, so
                // for -x out is filled although the answer is kOperandOther. Callers must test the
                // result before they use it.
                if (out) *out = reinterpret_cast<void*>(n->attr1);
                return negated ? kOperandOther : kOperandColumn;
            case kSymDynamicParm:
                if (out && mode == 2) *out = reinterpret_cast<void*>(n->attr1);
                return negated ? kOperandOther : kOperandParam;
            case kTokCharStrLit:
            case kKindVendorStrLit:
                if (out && mode == 2) *out = n;
                return kOperandCharLiteral;
            case kTokUsintLit:
            case kTokDecnumLit:
                if (out && mode == 2) *out = n;
                return negated ? kOperandNegativeNumber : kOperandNumber;
            default: return kOperandOther;
        }
    }
    return kOperandOther;
}

bool QryIsColumnRef(ParseNode* expression) {
    void* column = nullptr;
    return QryOperandColumn(expression, &column, 1) == kOperandColumn;
}

// Only a definite 0 means not constant; an expression in which nothing decided counts as constant.
int QryIsConstantExpr(const ParseNode* node) { return constantCallback(node, false) == 0 ? 0 : 1; }

int QryBaseColumnName(ParseNode* expression, char* buffer, uint32_t size) {
    // Follows a column through temporary tables back to the base table: each round replaces a
    // temporary-table column by the expression that fills it. The limit of 64 rounds ends the loop
    // if such references form a circle.
    for (int depth = 0; expression && depth < 64; ++depth) {
        if (ParseNode* col = PrsExprColName(expression)) {
            const auto* column = reinterpret_cast<const TableRefColumn*>(col->attr1);
            if (!column || !column->name || size == 0) return 0;
            // strncpy writes no terminator when the name fills the space, so the next line adds
            // one. With size 8 the name CUSTOMER is cut to CUSTOME. A size of 0 was refused above,
            // which keeps size - 1 from wrapping.
            std::strncpy(buffer, column->name, size - 1);
            buffer[size - 1] = 0;
            return 1;
        }
        ParseNode* leaf = expression->kind == kSymExpression ? expression->child : nullptr;
        if (!leaf || leaf->kind != kKindTtCol || leaf->next || !leaf->attr1) return 0;
        const auto* b = reinterpret_cast<const uint8_t*>(leaf->text);
        // The leaf's text is not characters but the column's index in two bytes, low byte first:
        // the bytes 2 and 1 give 2 + 256 = 258. The table itself is in attr1.
        uint16_t number = static_cast<uint16_t>(b[0] | (b[1] << 8));
        TempColumn* column = tempColumn(reinterpret_cast<PlanNode*>(leaf->attr1), number);
        expression = column ? column->expression : nullptr;
    }
    return 0;
}

// ---- Parse-tree surgery ----

void QryUnlinkPredicate(ParseNode* predicate) { unlinkPredicate(predicate); }

ParseNode* QryCopyExpression(Statement* stmt, ParseNode* expr) {
    // The sibling link is cut while copying, so the copy holds this expression alone and not the
    // rest of its list. It is restored whether or not the copy succeeded.
    ParseNode* saved = expr->next;
    expr->next = nullptr;
    ParseNode* copy = nullptr;
    int ok = PrsCopyTree(stmt->parsePool, &copy, expr);
    expr->next = saved;
    return ok ? copy : nullptr;
}

namespace {

ParseNode* unlinkPredicate(ParseNode* predicate) {
    // From here on s is the node that will leave the tree. It starts as the predicate and moves
    // outwards while it is the content of parentheses, since removing only the content would leave
    // an empty pair.
    ParseNode* s = predicate;
    ParseNode* parent = PrsParentOf(s);
    // A condition standing alone inside parentheses takes its enclosing condition with it.
    while (parent && parent->kind == kSymBooleanPrimary) {
        ParseNode* around = PrsParentOf(parent);
        if (!around || around->kind != kSymSearchCond) return nullptr;
        s = around;
        parent = PrsParentOf(s);
    }
    if (!parent) return nullptr;
    if (parent->kind == kSymSearchCond) {
        ParseNode* first = parent->child;
        ParseNode* op = first ? first->next : nullptr;
        // Only an operand of AND can leave without changing the meaning of what remains. An
        // operand of OR, or a condition with no second operand, is left in place and the answer is
        // null.
        if (!op || op->kind != kTokAnd || !op->next) return nullptr;
        if (first == s) {
            // Removing the left operand: the right one takes the place of the whole AND condition.
            // In A.x = 1 AND B.y = 2, taking out the first leaves B.y = 2 where the AND stood.
            ParseNode* right = op->next;
            right->prev = right->next = nullptr;
            PrsReplaceNode(parent, right);
        } else if (op->next == s) {
            // Removing the right operand: a parenthesised left condition replaces the AND node,
            // while any other left condition gives its content to it, and the AND node stays as
            // the condition around that content.
            ParseNode* left = first;
            ParseNode* content = left->child;
            bool parenthesised = content && content->kind == kSymBooleanPrimary && content->child &&
                                 content->child->kind == kTokLParen;
            if (parenthesised) {
                left->prev = left->next = left->parent = nullptr;
                PrsReplaceNode(parent, left);
            } else {
                parent->child = content;
                // Only the first child carries the parent link, so relinking it moves the whole
                // chain of children.
                if (content) content->parent = parent;
            }
        } else {
            return nullptr;
        }
    } else if (s->prev && s->prev->kind == kTokWhere) {
        // The whole condition goes, and the WHERE keyword with it.
        ParseNode* keyword = s->prev;
        // The keyword and the condition are cut out together, by joining what stood before the
        // keyword to what follows the condition.
        if (keyword->prev) {
            keyword->prev->next = s->next;
        } else {
            parent->child = s->next;
            if (s->next) s->next->parent = parent;
        }
        if (s->next) s->next->prev = keyword->prev;
        keyword->prev = keyword->next = keyword->parent = nullptr;
    } else {
        return nullptr;
    }
    // The removed node ends with no links to the tree, so a walk that starts at it in a filter
    // can't run back into the old condition.
    s->prev = s->next = s->parent = nullptr;
    return s;
}

}  // namespace

// Extends a condition to "condition AND predicate". An empty condition simply becomes the
// predicate. The predicate's links are overwritten, so it must already be detached from any other
// tree.
int16_t QryAndWhere(Statement* stmt, ParseNode** condition, ParseNode* predicate) {
    if (!predicate) return 0;
    if (!*condition) {
        *condition = predicate;
        return 0;
    }
    ParseNode* andLeaf = PrsNewLeaf(stmt->parsePool, kTokAnd, "AND");
    ParseNode* both = andLeaf ? PrsNewNode(stmt->parsePool, kSymSearchCond, *condition) : nullptr;
    // Nothing has been relinked up to here, so on failure the caller's condition is still whole.
    if (!both) return noMemory(stmt);
    ParseNode* left = *condition;
    left->prev = nullptr;
    left->next = andLeaf;
    left->parent = both;
    andLeaf->prev = left;
    andLeaf->next = predicate;
    // As the third child the predicate has a prev link and no parent link, which is the form
    // QryCheckLinks accepts.
    predicate->prev = andLeaf;
    predicate->next = nullptr;
    predicate->parent = nullptr;
    *condition = both;
    return 0;
}

// Each step goes to the previous sibling and, from the first one, to the parent. Earlier siblings
// are therefore tested as well as ancestors, and so is the starting node. The stops are tested
// first, so a node that is both a stop and of the wanted kind gives null. A stopKind of 0 means no
// such stop.
ParseNode* QryFindUp(uint16_t kind, ParseNode* node, const ParseNode* stop, uint16_t stopKind) {
    for (ParseNode* n = node; n;) {
        if (n == stop || (stopKind && n->kind == stopKind)) return nullptr;
        if (n->kind == kind) return n;
        n = n->prev ? n->prev : n->parent;
    }
    return nullptr;
}

// Checks the link rule the tree surgery depends on: the first child points to its parent, and a
// node with a previous sibling has no parent link. Answers 1 for a sound tree, an empty one
// included.
int QryCheckLinks(const ParseNode* node) {
    for (const ParseNode* n = node; n; n = n->next) {
        if (n->child && n->child->parent != n) return 0;
        if (n->prev && n->parent) return 0;
        if (!QryCheckLinks(n->child)) return 0;
    }
    return 1;
}

// Searches only this query: a clause of the same kind inside a subquery is not found.
ParseNode* QryQueryPart(ParseNode* query, uint16_t kind) {
    return query ? PrsSearchSiblings(query->child, kind, 0, kPrsStopSubQuery) : nullptr;
}

// Follows the outer input of joins and the input of filters, which leads to the table that is read
// first. Any other node on the way gives null.
PlanTable* QryFirstTable(PlanNode* node) {
    while (node) {
        switch (node->kind) {
            case kPlanTable: return static_cast<PlanTable*>(node);
            case kPlanJoin: node = static_cast<PlanJoin*>(node)->outer; break;
            case kPlanRestriction: node = static_cast<PlanRestriction*>(node)->input; break;
            default: return nullptr;
        }
    }
    return nullptr;
}

// ---- The pass ----

int16_t rcQryAnalyze(Statement* stmt, ParseNode* query, QueryBlock* block) {
    if (!stmt || !query || !block) return -1;
    *counter(stmt, true) = 1;
    *counter(stmt, false) = 1;
    // The unlinking steps climb through prev and parent links, so the links of the whole tree are
    // set before the first of them runs.
    PrsLinkTree(stmt->parseRoot);
    rcColNameCollect(stmt, block, query);
    if (buildFromList(stmt, query, block) < 0) return -1;
    const bool isQuery = stmt->kind == kKindSelect || stmt->kind == kKindCreateView;
    // The condition is fetched again before each step that uses it, because taking out join
    // predicates can replace its top node or remove the WHERE clause altogether. A pointer kept
    // from before would lead into detached nodes.
    ParseNode* cond = whereCondition(query);
    if (isQuery && cond && buildJoinList(stmt, block, cond) < 0) return -1;
    // Must follow the join predicates, or entries they connect would be listed as unconnected
    // first.
    if (pairUnconnected(stmt, block) < 0) return -1;
    int16_t rc = 0;
    if ((cond = whereCondition(query))) distributeSingleTable(stmt, block, cond, &rc);
    if (rc < 0) return -1;
    if ((cond = whereCondition(query))) distributeOuterReferences(stmt, block, cond, &rc);
    if (rc < 0) return -1;
    unlinkDistributed(block);
    cond = whereCondition(query);
    // What neither joins entries nor was taken out for a table remains as the block's own
    // condition; null means nothing is left to test.
    block->where = cond && cond->child ? cond : nullptr;
    if (isQuery) {
        // The order matters. HAVING needs the group head from GROUP BY, and DISTINCT and ORDER BY
        // compare their keys with the temporary tables built before them in order to do without
        // one of their own.
        if (analyzeGroupBy(stmt, query, block) < 0 || analyzeHaving(stmt, query, block) < 0 ||
            analyzeDistinct(stmt, query, block) < 0 || analyzeOrderBy(stmt, query, block) < 0)
            return -1;
    }
    // Picks the first table present in the order GROUP BY, DISTINCT, ORDER BY. With GROUP BY x
    // ORDER BY y this is the group's table, while the table for y stays in orderTempTable.
    block->orderingTempTable = rcPlanFindKind(block->groupChain, kPlanTempTable);
    if (!block->orderingTempTable)
        block->orderingTempTable = rcPlanFindKind(block->distinctChain, kPlanTempTable);
    if (!block->orderingTempTable) block->orderingTempTable = block->orderTempTable;
    return 0;
}
