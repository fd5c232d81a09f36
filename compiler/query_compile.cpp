// Compiling a checked query into the statement's plan: the plan pool and main query block,
// the select-list expansion of * and t.*, the analysis and optimisation passes in their
// order, the result-column descriptions, the compilation of the plan's predicates and
// expressions, the group sources, and the column hint. Relies on the semantic pass's
// annotations, query analysis and plan assembly, and the expression and filter compilers.
#include "compiler/query_compile.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "compiler/filters.h"
#include "compiler/join_order.h"
#include "compiler/plan_assembly.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "compiler/switches.h"
#include "odbc/diagnostics.h"
#include "odbc/type_helpers.h"
#include "resources/string_table.h"
#include "sql/parse_checks.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "sql/view_store.h"
#include "values/expr_program.h"
#include "values/type_lookup.h"
#include "values/type_rules.h"

namespace {

constexpr uint32_t kMsgSyntaxError = 5124;      // "37000Syntax Error."
constexpr uint32_t kMsgGeneralError = 5135;     // "S1000General error."
constexpr uint32_t kMsgNoMemory = 5136;         // "S1001Memory allocation error."
constexpr uint32_t kMsgInvalidTable = 11403;    // "S0002Invalid view or table name."
constexpr uint32_t kMsgUnsupportedSql = 11405;  // "37000Unsupported SQL command in statement."
constexpr uint32_t kMsgParamUnknown = 11418;  // "S1006Unable to determine dynamic parameter type."
constexpr uint32_t kTextTooManyColumns = 1533;
constexpr uint32_t kTextInvalidTable = 11217;
constexpr uint32_t kTextUnnamed = 11231;
constexpr uint32_t kTextJoinFailed = 11292;
constexpr uint32_t kTextCorrelatedHaving = 11355;
// Failure value of the functions here that return uint16_t. It has the same bits as the -1 of the
// int16_t functions, and callers of both test against 0 or for a negative int16_t.
constexpr uint16_t kFailed = 65535;
// A select list of exactly 300 columns is accepted and the 301st is refused. rcSelAddColumn also
// passes this limit as the literal text "300" for its message, so the two have to change together.
constexpr uint32_t kMaxSelectColumns = 300;
// Capacity of the column hint in pairs of cursor and column id. With the leading size word the
// array has 1 + 2 * 300 = 601 words.
constexpr uint32_t kHintPairs = 300;
constexpr size_t kGroupByTextLimit = 100;
constexpr uint8_t kQuantifierExists = 3;

// Posts the error and returns -1, so that a caller can report and leave in one return statement.
int16_t noMemory(Statement* stmt) {
    rcStmtAddError(stmt, kMsgNoMemory, 0, nullptr);
    return -1;
}

// Fills in one placeholder: the first %s, or the first %d when the text has no %s. The text is not
// run through printf, so percent signs in the argument are copied as they are. An unknown id gives
// an empty string, and a null argument removes the placeholder.
std::string formatText(uint32_t id, const char* argument) {
    const char* text = rcStringTableFind(id);
    std::string out = text ? text : "";
    size_t at = out.find("%s");
    if (at == std::string::npos) at = out.find("%d");
    if (at != std::string::npos) out.replace(at, 2, argument ? argument : "");
    return out;
}

void postWithText(Statement* stmt, uint32_t id, uint32_t textId, const char* argument) {
    std::string text = formatText(textId, argument);
    rcStmtAddError(stmt, id, 0, text.c_str());
}

// ---- Select-list expansion ----

ParseNode* newLeaf(Statement* stmt, uint16_t kind, const char* text) {
    return PrsNewLeaf(stmt->parsePool, kind, text);
}

// Splices the chain head..tail into the place of node among its siblings.
void replaceByChain(ParseNode* node, ParseNode* head, ParseNode* tail) {
    // The parent has to be looked up before any link changes. Only a first child carries a parent
    // link, so the parent is touched only when node has no previous sibling; then head becomes the
    // first child and takes over the link.
    ParseNode* parent = PrsParentOf(node);
    ParseNode* prev = node->prev;
    tail->next = node->next;
    if (node->next) node->next->prev = tail;
    if (prev) {
        prev->next = head;
        head->prev = prev;
    } else if (parent) {
        parent->child = head;
        head->parent = parent;
    }
    // The replaced node keeps its children but must not point into the tree any longer, because
    // its neighbours now belong to the chain.
    node->prev = node->next = node->parent = nullptr;
}

// The items of every table the FROM clause names, in FROM order, for "*".
int16_t expandStar(Statement* stmt, ParseNode* query, ParseNode* star) {
    ParseNode* refs = QryQueryPart(query, kSymTableRefList);
    ParseNode* head = nullptr;
    ParseNode* tail = nullptr;
    // One counter runs across all tables, so the column limit applies to the whole expanded list:
    // two tables of 200 columns each fail at the 101st column of the second.
    uint32_t counter = 0;
    for (ParseNode* ref = refs ? refs->child : nullptr; ref; ref = ref->next) {
        // The list also holds nodes of other kinds, such as separators, which are passed over. A
        // single reference can name several tables when it is a join, hence the inner search,
        // which does not enter subqueries.
        if (ref->kind != kSymTableRef) continue;
        for (ParseNode* name =
                 PrsFindNodeStop(ref->child, kSymTableName, nullptr, 0, kPrsStopSubQuery);
             name; name = PrsFindNodeStop(ref->child, kSymTableName, name, 0, kPrsStopSubQuery)) {
            // The table record was attached to the name by the semantic pass. A name without one
            // adds no columns.
            auto* table = reinterpret_cast<const TableRefInfo*>(name->attr1);
            if (!table) continue;
            if (rcSelAddColumn(stmt, table, head == nullptr, &head, &tail, &counter) < 0) return -1;
        }
    }
    // The star node is turned into the list node in place, so the select list above it needs no
    // relinking. Only the first item gets the parent link.
    star->kind = kSymSelSubList;
    star->text = "";
    star->child = head;
    if (head) head->parent = star;
    return 0;
}

// Replaces the first t.* item of the list by the columns of its table: 1 when one was
// replaced, 0 when there is none left, -1 posted.
int16_t expandOneQualifiedStar(Statement* stmt, ParseNode* list) {
    for (ParseNode* item = list->child; item; item = item->next) {
        if (item->kind != kSymSelSubListItem || !item->child ||
            item->child->kind != kSymTabNameOrCorName)
            continue;
        // A qualifier without text is looked up as an empty name, and the lookup result decides
        // whether the table error is posted.
        ParseNode* qualifier = item->child->child;
        const char* name = qualifier && qualifier->text ? qualifier->text : "";
        auto* table = static_cast<const TableRefInfo*>(rcTblFindRef(stmt, name, nullptr));
        if (!table) {
            postWithText(stmt, kMsgInvalidTable, kTextInvalidTable, name);
            return -1;
        }
        // The items of the list so far count against the limit, this one excepted.
        uint32_t counter = 0;
        // In "a, t.*, b" the count starts at 2, so t may bring 298 columns to reach the limit of
        // 300; a 299th is refused.
        for (ParseNode* other = list->child; other; other = other->next)
            if (other->kind == kSymSelSubListItem && other != item) ++counter;
        ParseNode* head = nullptr;
        ParseNode* tail = nullptr;
        // The chain is asked for without a leading comma, because the commas around the replaced
        // item stay where they are.
        if (rcSelAddColumn(stmt, table, true, &head, &tail, &counter) < 0) return -1;
        if (head) {
            replaceByChain(item, head, tail);
        } else {
            // A table without columns: the item goes with the comma that joined it.
            ParseNode* comma = item->next && item->next->kind == kTokComma   ? item->next
                               : item->prev && item->prev->kind == kTokComma ? item->prev
                                                                             : nullptr;
            // The comma was chosen before this call because detaching clears the item's sibling
            // links. "a, t.*, b" loses the comma after the item and "a, t.*" the one before it, so
            // no two commas meet and none is left at the end.
            rcSelDetachNode(item);
            if (comma) rcSelDetachNode(comma);
        }
        // The tree is relinked and the function returns at once, since the item the loop stands on
        // is no longer in the list. rcSelExpandList calls again until the result is 0.
        PrsLinkTree(list);
        return 1;
    }
    return 0;
}

// The chain of select items from "*" or t.*.
ParseNode* selectList(ParseNode* query) { return QryQueryPart(query, kSymSelectList); }

// ---- Result columns ----

char* poolCopy(BlockPool* pool, const char* text) {
    return text ? rcPoolStrDup(pool, text) : nullptr;
}

// Builds the ResultColumn of one select item from the type record on its Expression node, compiles
// the expression and appends the entry last, so an item that fails adds nothing to the list.
// unnamed is shared by the items of one list and grows only for those that need a made-up name.
int16_t describeItem(Statement* stmt, ParseNode* item, uint32_t* unnamed, List* columns) {
    ParseNode* expr = item->child;
    if (!expr || expr->kind != kSymExpression) {
        rcStmtAddError(stmt, kMsgUnsupportedSql, 0, nullptr);
        return -1;
    }
    // Computed expressions need this record as much as plain columns do: type, length, precision,
    // scale and flags are all taken from it.
    const auto* record = reinterpret_cast<const TableRefColumn*>(expr->attr1);
    if (!record) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    Connection* con = stmt->connection;
    ResultColumn column;
    // The label: the alias, else the base column's name, else a numbered name.
    char label[256] = {};
    bool namedByColumn = false;
    const char* name = label;
    // An alias was stored here by rcSelExpandList as a plain string in the plan pool.
    if (item->attr1) {
        name = reinterpret_cast<const char*>(item->attr1);
    } else if (QryBaseColumnName(expr, label, sizeof label)) {
        namedByColumn = true;
    } else {
        const char* pattern = rcStringTableFind(kTextUnnamed);
        // Only nameless items advance the number. With the fallback pattern, "a, b+1, c+1" gives
        // a, EXPR_1 and EXPR_2, not EXPR_2 and EXPR_3.
        std::snprintf(label, sizeof label, pattern ? pattern : "EXPR_%d", ++*unnamed);
    }
    if (!(column.name = poolCopy(stmt->stringPool, name))) return noMemory(stmt);
    if (record->table && record->joinAttr == 0) {
        column.tableName = poolCopy(stmt->stringPool, record->table->tableName);
        column.qualifier = poolCopy(stmt->stringPool, record->table->path);
        if (!column.tableName || !column.qualifier) return noMemory(stmt);
    }
    int16_t sqlType = record->sqlType;
    // The variable already holds the record's type, which stands if the conversion writes nothing;
    // the return value is not used.
    rcTypeToSqlType(stmt, record->sqlType, &sqlType);
    uint32_t length = record->length;
    uint32_t precision = record->precision;
    int16_t scale = static_cast<int16_t>(record->scale);
    // For NUMERIC the length is replaced by the display size first, because octet length,
    // precision and display size below are all computed from it.
    if (sqlType == SQL_NUMERIC) {
        scale = rcTypeScale(SQL_NUMERIC, scale);
        length = rcTypeDisplaySize(SQL_NUMERIC, length, precision);
    }
    uint32_t typeIndex = 0;
    // A type missing from the connection's type list is not an error here; the column then gets no
    // type attributes.
    const bool listed = rcTypeFind(con, 1, sqlType, &typeIndex) == 0;
    column.typeIndex = typeIndex;
    column.octetLength = rcTypeLength(sqlType, length, precision);
    column.precision = rcTypePrecision(sqlType, column.octetLength, precision);
    column.displaySize = rcTypeDisplaySize(sqlType, column.octetLength, precision);
    column.scale = scale;
    // Null for a computed expression. Such a column has no base column and no source cursor, even
    // when it is calculated from a single table column.
    ParseNode* bare = PrsExprColName(expr);
    column.attributes =
        listed ? rcSemTypeAttributes(con, typeIndex, record->flags, bare != nullptr) : 0;
    const auto* base = bare ? reinterpret_cast<const TableRefColumn*>(bare->attr1) : nullptr;
    column.baseColumn = base;
    // An item named after its base column cannot be constant, so the tree search is skipped. For
    // other items a set function also counts as constant, which resultsAllConstant depends on.
    column.isConstant = namedByColumn ? 0 : static_cast<uint32_t>(QryIsConstantExpr(expr));
    column.sqlType = sqlType;
    // The field is 16 bits wide, so long columns are capped instead of wrapping: a length of 70000
    // is stored as 65535, where a plain cast would give 4464.
    column.length = static_cast<uint16_t>(std::min<uint32_t>(length, 0xFFFF));
    column.exprPrecision = record->precision;
    column.exprScale = scale;
    column.flags = record->flags;
    // The source is filled in only when both the cursor and the session are known. Its type comes
    // from the base column's own record, not from the expression's, and so is converted
    // separately.
    if (base && base->cursor && base->session) {
        column.source.session = base->session;
        column.source.cursor = base->cursor;
        column.source.columnId = base->columnId;
        int16_t storedType = base->sqlType;
        rcTypeToSqlType(stmt, base->sqlType, &storedType);
        column.source.sqlType = storedType;
        column.source.length = base->length;
    }
    // The slot has to be written into the local entry before the entry is appended.
    if (rcExprCompile(stmt, expr, &column.exprSlot, 0) != 0) return -1;
    return rcListAppend(columns, &column) == kListOk ? 0 : noMemory(stmt);
}

// ---- Plan compilation ----

int16_t compileExpression(Statement* stmt, ParseNode* expr, uint16_t* slot) {
    // A missing expression is a success and leaves the slot unchanged, so nodes whose expression
    // is optional can be passed through without a test.
    return expr ? rcExprCompile(stmt, expr, slot, 0) : 0;
}

struct SourceWalk {
    Statement* stmt;
    List* list;
    PlanNode* top;
    bool failed;
};

// Collects the nodes that supply rows to a group. The walk goes on into the inputs on 1, skips
// them on 2 and ends on 0; as ending early is not an error for the walk itself, a failed append is
// reported through the failed flag.
int sourceCallback(void* context, uint8_t kind, PlanNode* node) {
    auto* walk = static_cast<SourceWalk*>(context);
    if (kind != kPlanTable && kind != kPlanTempTable) return 1;
    GroupPosition position{node, nullptr, 0};
    if (rcListAppend(walk->list, &position) != kListOk) {
        walk->failed = true;
        return 0;
    }
    // The rows below a temporary table come back from the table, not from its input.
    return kind == kPlanTempTable ? 2 : 1;
}

// Makes a new position list and walks only what lies below the group. Called from
// rcPlanGroupSources and again when the group is compiled, where the new list replaces the earlier
// one; both come from the plan pool, so the earlier one is not freed here.
int16_t makeGroupSources(Statement* stmt, PlanGroup* group) {
    group->positions = rcListCreate(4, sizeof(GroupPosition), 0, stmt->planPool);
    if (!group->positions) return noMemory(stmt);
    SourceWalk walk{stmt, group->positions, group, false};
    rcPlanWalk(&walk, group->input, sourceCallback);
    return walk.failed ? noMemory(stmt) : 0;
}

// Compiles the GROUP BY expressions into slots in the order they are written. Nodes between them
// that are not expressions are skipped, so "a, b+1" yields two slots. Without an expression list
// the slot list stays empty but is not null.
int16_t compileGroupKeys(Statement* stmt, PlanGroup* group) {
    group->keySlots = rcListCreate(4, sizeof(uint16_t), 0, stmt->planPool);
    if (!group->keySlots) return noMemory(stmt);
    ParseNode* list = PrsSearchSiblings(group->groupBy, kSymExpressionList, 0, kPrsStopSubQuery);
    for (ParseNode* e = list ? list->child : nullptr; e; e = e->next) {
        if (e->kind != kSymExpression) continue;
        uint16_t slot = 0;
        if (rcExprCompile(stmt, e, &slot, 0) != 0) return -1;
        if (rcListAppend(group->keySlots, &slot) != kListOk) return noMemory(stmt);
    }
    return 0;
}

// Compiles the expressions and predicates of a plan subtree by recursion: 0, or kFailed at the
// first failure, which ends the whole compilation. Node kinds not handled by the switch, base
// tables among them, have nothing to compile here and end the descent.
uint16_t compileNode(Statement* stmt, PlanNode* node, int depth) {
    if (!node) return 0;
    // Plans are shallow; a deeper one is not a tree.
    if (depth > 4096) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return kFailed;
    }
    switch (node->kind) {
        case kPlanJoin: {
            auto* join = static_cast<PlanJoin*>(node);
            if (compileNode(stmt, join->outer, depth + 1) != 0) return kFailed;
            return compileNode(stmt, join->inner, depth + 1);
        }
        case kPlanRestriction: {
            auto* r = static_cast<PlanRestriction*>(node);
            // A restriction without a predicate is allowed and gets no filter; its input is still
            // compiled.
            if (r->predicate && rcFltBuild(stmt, r->predicate, &r->filter) != 0) return kFailed;
            return compileNode(stmt, r->input, depth + 1);
        }
        case kPlanDistinct: {
            auto* d = static_cast<PlanDistinct*>(node);
            for (uint32_t i = 0; i < rcListCount(d->columns); ++i) {
                auto* c = static_cast<DistinctColumn*>(rcListAt(d->columns, i));
                if (compileExpression(stmt, c->expression, &c->slot) != 0) return kFailed;
            }
            return compileNode(stmt, d->input, depth + 1);
        }
        case kPlanSetFunction: {
            auto* f = static_cast<PlanSetFunction*>(node);
            if (compileExpression(stmt, f->argument, &f->slot) != 0) return kFailed;
            return compileNode(stmt, f->input, depth + 1);
        }
        // This relies on shareSecondCallback having run first. Until it has hung the head's input
        // under the last set function, that input cannot be reached through first and would stay
        // uncompiled.
        case kPlanAggregateHead:
            // Its input rows hang below the last set function of the chain and are compiled
            // there, once.
            return compileNode(stmt, static_cast<PlanAggregateHead*>(node)->first, depth + 1);
        case kPlanGroupHead:
        case kPlanUnion: return compileNode(stmt, static_cast<PlanSingle*>(node)->input, depth + 1);
        case kPlanGroup: {
            auto* g = static_cast<PlanGroup*>(node);
            // The input is compiled before the group's own keys and source positions, so a lower
            // temporary table has its slots when the group is handled.
            if (compileNode(stmt, g->input, depth + 1) != 0) return kFailed;
            if (compileGroupKeys(stmt, g) < 0 || makeGroupSources(stmt, g) < 0) return kFailed;
            return 0;
        }
        case kPlanTempTable: {
            auto* t = static_cast<PlanTempTableHead*>(node);
            if (compileNode(stmt, t->input, depth + 1) != 0) return kFailed;
            for (uint32_t i = 0; i < rcListCount(t->columns); ++i) {
                auto* c = static_cast<TempColumn*>(rcListAt(t->columns, i));
                if (compileExpression(stmt, c->expression, &c->exprSlot) != 0) return kFailed;
            }
            return 0;
        }
        default: return 0;
    }
}

// ---- Aggregate heads ----

struct HeadWalk {
    bool failed;
};

// Hangs the input rows of an aggregate head below the last set function of its chain. From then on
// the rows are reachable both through the chain and through second, so a walk that must handle
// each node once has to remember what it has seen, as freeCallback does.
int shareSecondCallback(void* context, uint8_t kind, PlanNode* node) {
    auto* walk = static_cast<HeadWalk*>(context);
    if (kind != kPlanAggregateHead) return 1;
    auto* head = static_cast<PlanAggregateHead*>(node);
    if (!head->second) return 1;
    // The last set function of the chain reads the head's input rows; the head keeps its
    // parent link.
    PlanNode* parent = nullptr;
    PlanNode** slot =
        rcPlanFindFreeSlot(&head->first, kPlanSlotAggFirst | kPlanSlotAggSecond, &parent);
    // The free slot must belong to a set function. A result of &head->first means that the chain
    // is empty, and a parent of another kind means that the rows would end up in the wrong place;
    // both fail the compilation.
    if (!slot || slot == &head->first || !parent || parent->kind != kPlanSetFunction) {
        walk->failed = true;
        return 0;
    }
    *slot = head->second;
    return 1;
}

// ---- Column hint ----

void hintColumn(Statement* stmt, const TableRefColumn* column, bool* full) {
    // A column without a cursor cannot be named in the hint. Once full is set, nothing more is
    // added for this block.
    if (*full || !column || !column->cursor) return;
    uintptr_t* hint = stmt->prepareHint;
    const auto cursor = reinterpret_cast<uintptr_t>(column->cursor);
    // Pairs are packed from the front and a zero cursor word marks the first free one. The scan
    // therefore finds duplicates and the place for a new pair in one pass, provided unused words
    // are zero.
    uint32_t i = 0;
    for (; i < kHintPairs && hint[1 + 2 * i] != 0; ++i)
        if (hint[1 + 2 * i] == cursor && hint[2 + 2 * i] == column->columnId) return;
    if (i >= kHintPairs) {
        *full = true;
        return;
    }
    // Word 0 is kept for the size. Pair 0 takes words 1 and 2, and pair 299 takes words 599 and
    // 600.
    hint[1 + 2 * i] = cursor;
    hint[2 + 2 * i] = column->columnId;
    ++stmt->prepareHintCount;
    // The hint counts as full as soon as the 300th pair is stored, not only when a 301st is
    // wanted.
    if (stmt->prepareHintCount >= kHintPairs) *full = true;
}

// Adds the columns of a subtree. With withSiblings false the siblings of the starting node are
// left out, which matters when the node still stands in a larger tree; below it, siblings are
// always followed.
void hintTree(Statement* stmt, const ParseNode* node, bool withSiblings, bool* full) {
    for (const ParseNode* n = node; n && !*full; n = withSiblings ? n->next : nullptr) {
        if (n->kind == kSymColName)
            hintColumn(stmt, reinterpret_cast<const TableRefColumn*>(n->attr1), full);
        hintTree(stmt, n->child, true, full);
    }
}

// Descends only through aggregate heads and set functions, so the walk stays in the chain and does
// not enter the input rows.
int hintSetFunctionCallback(void* context, uint8_t kind, PlanNode* node) {
    auto* c = static_cast<std::pair<Statement*, bool*>*>(context);
    if (kind == kPlanSetFunction)
        hintTree(c->first, static_cast<PlanSetFunction*>(node)->argument, false, c->second);
    return kind == kPlanSetFunction || kind == kPlanAggregateHead ? 1 : 2;
}

// ---- HAVING with correlated subqueries ----

int16_t checkHavingSubqueries(Statement* stmt, ParseNode* query) {
    // The search is confined to the HAVING clause of this query; correlated subqueries in other
    // clauses pass. It finds every subquery leaf in turn and refuses the statement at the first
    // correlated one.
    ParseNode* having = QryQueryPart(query, kSymHavingOpt);
    for (ParseNode* leaf = having ? PrsFindNode(having->child, kKindSubQueryPredicate, nullptr, 0)
                                  : nullptr;
         leaf; leaf = PrsFindNode(having->child, kKindSubQueryPredicate, leaf, 1)) {
        auto* node = reinterpret_cast<PlanSubquery*>(leaf->attr1);
        // The rewrite marked the subquery when it refers to a table it does not read itself
        // (the analysis has taken its predicates out of the tree by now).
        if (node && node->correlated) {
            postWithText(stmt, kMsgSyntaxError, kTextCorrelatedHaving, nullptr);
            return -1;
        }
    }
    return 0;
}

// An empty list gives false, so that a query without described columns is not taken for a constant
// one.
bool resultsAllConstant(const Statement* stmt) {
    uint32_t count = rcListCount(stmt->resultColumns);
    for (uint32_t i = 0; i < count; ++i)
        if (!static_cast<ResultColumn*>(rcListAt(stmt->resultColumns, i))->isConstant) return false;
    return count > 0;
}

}  // namespace

// Takes a node out of its sibling chain and clears its links; its children stay attached. If it
// was the first child, the next sibling inherits the parent link and ends up with no previous
// sibling, which keeps the rule that no node has both.
void rcSelDetachNode(ParseNode* node) {
    ParseNode* parent = PrsParentOf(node);
    if (node->prev) {
        node->prev->next = node->next;
    } else if (parent) {
        parent->child = node->next;
        if (node->next) node->next->parent = parent;
    }
    if (node->next) node->next->prev = node->prev;
    node->prev = node->next = node->parent = nullptr;
}

// ---- The passes ----

int16_t rcDrsCompileQuery(Statement* stmt) {
    // An existing pool is reused. The query block is taken from it as well, so the block lives as
    // long as the pool does.
    if (!stmt->planPool) stmt->planPool = rcPoolCreate();
    if (!stmt->planPool) return noMemory(stmt);
    void* memory = rcPoolAlloc(stmt->planPool, sizeof(QueryBlock));
    if (!memory) return noMemory(stmt);
    std::memset(memory, 0, sizeof(QueryBlock));
    auto* block = new (memory) QueryBlock();
    stmt->queryBlock = block;
    ParseNode* root = stmt->parseRoot;
    // The search stops at subqueries, so a UNION inside one does not make the whole statement a
    // union.
    stmt->hasUnion = PrsSearchSiblings(root, kSymUnionOpt, 0, kSymSubQuery) ? 1 : 0;
    block->root = nullptr;
    const bool isQuery = stmt->kind == kKindSelect || stmt->kind == kKindCreateView;
    if (stmt->hasUnion && isQuery) {
        rcSemUnionOpt(stmt, root);
        if (rcUnionPrepare(stmt) != 0 || rcUnionMatchLists(stmt) != 0) return -1;
        auto* first = static_cast<UnionBranch*>(rcListAt(stmt->unionBranches, 0));
        // The result description of a union is that of its first branch. The list belongs to the
        // branch's block, where rcPlanFreeNodes destroys it; the statement holds a second pointer
        // to the same list. The main block's root stays null in this case.
        stmt->resultColumns = first ? first->block.resultColumns : nullptr;
        return 0;
    }
    if (!isQuery) {
        // An INSERT's query runs at each execution as a statement of its own, prepared from
        // the text regenerated from this tree, which rewrites its subquery predicates there.
        // Planning it here would replace them by leaves that have no text (an UPDATE or DELETE
        // that holds a subquery was refused before).
        if (stmt->kind == kKindInsert && PrsSearchSiblings(root, kSymSubQuery, 0, 0)) return 0;
        if (rcQryAnalyze(stmt, root, block) != 0) return -1;
    } else if (rcDrsAnalyzeSelect(stmt, root, block) != 0) {
        return -1;
    }
    return rcDrsOptimizeQuery(stmt, block, root, false, false);
}

int16_t rcDrsAnalyzeSelect(Statement* stmt, ParseNode* query, QueryBlock* block) {
    // The steps below run in a fixed order: links first, then the list of pending set functions,
    // which the select-list expansion is handed with the block, then the grouping check, the
    // push-down, the subquery rewrite and the analysis.
    PrsLinkTree(stmt->parseRoot);
    ParseNode* groupBy = QryQueryPart(query, kSymGroupByOpt);
    // Bit 0x1 records that the query has a GROUP BY. rcColNameCollect reads it to know where the
    // set functions are kept.
    block->flags = groupBy ? 0x1 : 0;
    block->pendingSetFunctions = rcListCreate(4, sizeof(PlanNode*), 1, stmt->planPool);
    if (!block->pendingSetFunctions) return noMemory(stmt);
    // Expansion comes before the grouping check, so columns that * or t.* bring in are checked
    // like those written out.
    if (rcSelExpandList(stmt, query, block) != 0) return -1;
    ParseNode* list = selectList(query);
    // A set function in the select list groups the whole table into one row, so a column
    // outside set functions is as ungrouped there as outside a GROUP BY.
    if (list &&
        (groupBy || PrsSearchSiblings(list->child, kSymSetFunctionRef, 0, kPrsStopSubQuery))) {
        PrsErrorState err;
        if (!PrsCheckGroupBy(&err, list->child, groupBy, kClauseSelectList)) {
            // strnlen bounds the read by the buffer, so the text does not need a terminator. It is
            // then cut to 100 characters.
            std::string text(err.text, strnlen(err.text, sizeof err.text));
            if (text.size() > kGroupByTextLimit) text.resize(kGroupByTextLimit);
            rcStmtAddError(stmt, kMsgSyntaxError, 0, text.c_str());
            return -1;
        }
    }
    // Push-down works on the whole statement, so it is started only by the statement's own top
    // query, not by subqueries that come through here, and not for a view definition.
    if (query == stmt->parseRoot && query->kind != kSymCreateViewStmt && rcQryPushDown(stmt) != 0)
        return -1;
    if (rcSubqTransform(stmt, query, block) != 0) return -1;
    return rcQryAnalyze(stmt, query, block);
}

int16_t rcDrsOptimizeQuery(Statement* stmt, QueryBlock* block, ParseNode* query, bool subquery,
                           bool noUnion) {
    // Runs before any planning, so a HAVING clause that cannot be executed is refused early. Every
    // later step uses what the earlier ones left in the block: predicates, join order, plan nodes,
    // then compiled slots.
    if (checkHavingSubqueries(stmt, query) < 0) return -1;
    if (rcPredPlan(stmt, block) != 0) return -1;
    if (rcJoinPlan(stmt, block, subquery) != 0 || rcPredSearchCond(stmt, block, subquery) != 0) {
        postWithText(stmt, kMsgGeneralError, kTextJoinFailed, nullptr);
        return -1;
    }
    if (rcSubqAttachSeek(stmt) != 0) return -1;
    if (rcQryBuildPlan(stmt, query, block, subquery && !noUnion) != 0) return -1;
    if (rcJoinApplyIndexOrder(stmt, block) != 0) {
        postWithText(stmt, kMsgGeneralError, kTextJoinFailed, nullptr);
        return -1;
    }
    // Gives each group its source positions before the column references are fixed and the
    // expressions compiled.
    if (rcPlanGroupSources(stmt, &block->root) != 0) return -1;
    // A subquery is a query whatever statement holds it (an INSERT's query may hold one).
    const bool isQuery = stmt->kind == kKindSelect || stmt->kind == kKindCreateView || subquery;
    if (isQuery) {
        if (rcTtFixColRefs(stmt, block, query) != 0) return -1;
        HeadWalk walk{false};
        rcPlanWalk(&walk, block->root, shareSecondCallback);
        if (walk.failed) {
            rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
            return -1;
        }
        // Describing the result columns also compiles their expressions, so it has to wait until
        // rcTtFixColRefs is done with the column references.
        if (rcSelNameExprs(stmt, query) != 0) return -1;
    }
    if (rcPlanCompile(stmt, &block->root) != 0) return -1;
    if (rcSubqPrepareList(stmt, block) != 0) return -1;
    // Items made of set functions count as constant too. Clearing second drops only the head's own
    // link to the input; the rows stay reachable through the set-function chain, which is why this
    // must come after the sharing walk above.
    if (isQuery && block->root && block->root->kind == kPlanAggregateHead &&
        resultsAllConstant(stmt)) {
        auto* head = static_cast<PlanAggregateHead*>(block->root);
        head->second = nullptr;
        head->done = 1;
    }
    // The list moves to the subquery's block. If the statement kept the pointer, the next
    // rcSelNameExprs, which destroys whatever list it finds there, would destroy the subquery's
    // description.
    if (subquery) {
        block->resultColumns = stmt->resultColumns;
        stmt->resultColumns = nullptr;
    }
    return 0;
}

int16_t rcSelExpandList(Statement* stmt, ParseNode* query, QueryBlock* block) {
    ParseNode* list = selectList(query);
    if (!list || !list->child) return 0;
    // A lone * needs none of the item checks below: its items are generated bare columns without
    // aliases, parameters or set functions.
    if (list->child->kind == kTokStar) {
        if (expandStar(stmt, query, list->child) < 0) return -1;
        PrsLinkTree(list->child);
        return stmt->kind == kKindCreateView ? rcViewStatement(stmt) : 0;
    }
    ParseNode* items = list->child;
    for (;;) {
        int16_t rc = expandOneQualifiedStar(stmt, items);
        if (rc < 0) return -1;
        if (rc == 0) break;
    }
    // For a view, rcViewStatement is called after the stars are replaced, in this branch as in the
    // * branch, so it meets the written-out columns.
    if (stmt->kind == kKindCreateView && rcViewStatement(stmt) != 0) return -1;
    for (ParseNode* item = items->child; item; item = item->next) {
        if (item->kind != kSymSelSubListItem) continue;
        for (ParseNode* c = item->child; c; c = c->next) {
            if (c->kind != kSymColAliasOpt || !c->child || !c->child->text) continue;
            // The terminator is included: an alias "total" takes 6 bytes. The copy is hung on the
            // item, where describeItem picks it up as the column name.
            size_t length = std::strlen(c->child->text) + 1;
            auto* alias =
                static_cast<char*>(rcPoolAlloc(stmt->planPool, static_cast<uint32_t>(length)));
            if (!alias) return noMemory(stmt);
            std::memcpy(alias, c->child->text, length);
            item->attr1 = reinterpret_cast<uintptr_t>(alias);
        }
        ParseNode* expr = item->child;
        if (!expr || expr->kind != kSymExpression) {
            rcStmtAddError(stmt, kMsgUnsupportedSql, 0, nullptr);
            return -1;
        }
        void* operand = nullptr;
        // A parameter standing alone has no operand to take its type from and is refused. A bare
        // column cannot contain a set function, so only other expressions are searched for them.
        int cls = QryOperandColumn(expr, &operand, 1);
        if (cls == kOperandParam) {
            rcStmtAddError(stmt, kMsgParamUnknown, 0, nullptr);
            return -1;
        }
        if (cls != kOperandColumn && QrySetFunction(stmt, expr, block) != 0) return -1;
    }
    return 0;
}

// Appends one item per column to the chain head..tail, with a comma between items, and counts each
// column in counter. The three are kept by the caller, so that several tables can extend one
// chain. With an empty chain and first false, the chain begins with a comma, ready to follow an
// existing list.
int16_t rcSelAddColumn(Statement* stmt, const TableRefInfo* table, bool first, ParseNode** head,
                       ParseNode** tail, uint32_t* counter) {
    for (uint32_t i = 0; i < rcListCount(table->columns); ++i) {
        auto* column = static_cast<TableRefColumn*>(rcListAt(table->columns, i));
        if (++*counter > kMaxSelectColumns) {
            postWithText(stmt, kMsgSyntaxError, kTextTooManyColumns, "300");
            return -1;
        }
        ParseNode* item = rcSelMakeItem(stmt, column);
        if (!item) return noMemory(stmt);
        if (!*head) {
            *head = *tail = item;
            if (!first) {
                ParseNode* comma = newLeaf(stmt, kTokComma, ",");
                if (!comma) return noMemory(stmt);
                *head = comma;
                comma->next = item;
                item->prev = comma;
            }
            continue;
        }
        ParseNode* comma = newLeaf(stmt, kTokComma, ",");
        if (!comma) return noMemory(stmt);
        (*tail)->next = comma;
        comma->prev = *tail;
        comma->next = item;
        item->prev = comma;
        *tail = item;
    }
    return 0;
}

ParseNode* rcSelMakeItem(Statement* stmt, TableRefColumn* column) {
    const auto attr = reinterpret_cast<uintptr_t>(column);
    // The nodes are built from the leaf upwards. Each step is skipped once an earlier one has
    // failed, so the single test of item covers every allocation.
    ParseNode* id = newLeaf(stmt, kTokIdentifier, column->name ? column->name : "");
    ParseNode* colId = id ? PrsNewNode(stmt->parsePool, kSymColId, id) : nullptr;
    ParseNode* colName = colId ? PrsNewNode(stmt->parsePool, kSymColName, colId) : nullptr;
    ParseNode* primary = colName ? PrsNewNode(stmt->parsePool, kSymPrimary, colName) : nullptr;
    ParseNode* expr = primary ? PrsNewNode(stmt->parsePool, kSymExpression, primary) : nullptr;
    ParseNode* item = expr ? PrsNewNode(stmt->parsePool, kSymSelSubListItem, expr) : nullptr;
    if (!item) return nullptr;
    id->parent = colId;
    colId->parent = colName;
    colName->parent = primary;
    primary->parent = expr;
    expr->parent = item;
    // The column record goes on each node where later code looks for it: describeItem reads it
    // from the expression and hintColumn gets it from the column name.
    colId->attr1 = colName->attr1 = expr->attr1 = attr;
    return item;
}

int16_t rcSelNameExprs(Statement* stmt, ParseNode* query) {
    if (stmt->resultColumns) rcListDestroy(stmt->resultColumns);
    // Unlike the plan's lists, this one is created without a pool, so it has to be destroyed
    // explicitly. That is why an earlier list is released first.
    stmt->resultColumns = rcListCreate(8, sizeof(ResultColumn), 0, 0);
    if (!stmt->resultColumns) return noMemory(stmt);
    ParseNode* list = selectList(query);
    ParseNode* items = list ? list->child : nullptr;
    uint32_t unnamed = 0;
    for (ParseNode* item = items ? items->child : nullptr; item; item = item->next) {
        if (item->kind != kSymSelSubListItem) continue;
        if (describeItem(stmt, item, &unnamed, stmt->resultColumns) < 0) return -1;
    }
    return 0;
}

uint16_t rcPlanCompile(Statement* stmt, PlanNode** slot) {
    return slot ? compileNode(stmt, *slot, 0) : 0;
}

uint16_t rcPlanGroupSources(Statement* stmt, PlanNode** slot) {
    for (PlanNode* g = slot ? rcPlanNextOfKind(*slot, nullptr, kPlanGroup) : nullptr; g;
         g = rcPlanNextOfKind(*slot, g, kPlanGroup)) {
        auto* group = static_cast<PlanGroup*>(g);
        // A group that already has its positions is left alone, so calling this again on the same
        // plan does no harm.
        if (!group->positions && makeGroupSources(stmt, group) < 0) return kFailed;
    }
    return 0;
}

int16_t rcQryPushDown(Statement* stmt) {
    // Each switch turns its optimisation off when set. The join optimisation comes first, and its
    // failure keeps the filter push-down from running.
    const uint32_t switches = stmt->engine.switches;
    if (!(switches & kSwNoJoinOpt) && rcJoinOptimize(stmt) != 0) return -1;
    if (!(switches & kSwNoFiltOpt)) return rcFltPushDown(stmt);
    return 0;
}

// Adds the columns a query block uses to the statement's hint array, then writes the used size and
// sorts the pairs. It can run for several blocks of a statement, and the pairs add up. The hint is
// optional: if its memory cannot be had, the function returns without an error.
void rcColNameCollect(Statement* stmt, QueryBlock* block, ParseNode* query) {
    const uint16_t kind = stmt->kind;
    if (kind != kKindSelect && kind != kKindUpdate && kind != kKindDelete) return;
    if (!stmt->prepareHint) {
        stmt->prepareHint =
            static_cast<uintptr_t*>(rcAlloc((1 + 2 * kHintPairs) * sizeof(uintptr_t)));
        stmt->prepareHintCount = 0;
        if (!stmt->prepareHint) return;
    }
    const uintptr_t before = stmt->prepareHint[0];
    bool full = stmt->prepareHintCount >= kHintPairs;
    hintTree(stmt, query, false, &full);
    // Set-function arguments were detached from the parse tree, so the walk over the query above
    // misses them. Without GROUP BY they hang below the aggregate head; with it they are taken
    // from the pending list.
    if (!(block->flags & 0x1)) {
        std::pair<Statement*, bool*> context{stmt, &full};
        rcPlanWalk(&context, block->aggregateHead, hintSetFunctionCallback);
    } else {
        for (uint32_t i = 0; i < rcListCount(block->pendingSetFunctions); ++i) {
            auto* f = *static_cast<PlanSetFunction**>(rcListAt(block->pendingSetFunctions, i));
            hintTree(stmt, f->argument, false, &full);
        }
    }
    // The left operands of the subquery predicates are kept in the subquery nodes rather than in
    // the tree. They are added once, with the top query; EXISTS is skipped.
    if (query == stmt->parseRoot) {
        for (uint32_t i = 0; i < rcListCount(stmt->subqueries); ++i) {
            auto* node = *static_cast<PlanSubquery**>(rcListAt(stmt->subqueries, i));
            if (node && node->quantifier != kQuantifierExists)
                hintTree(stmt, node->leftOperand, false, &full);
        }
    }
    if (full) {
        stmt->prepareHint[0] = before;
        return;
    }
    const uint32_t pairs = stmt->prepareHintCount;
    // The size is in bytes and covers the size word itself: with 8-byte words, 3 pairs give 8 * (1
    // + 6) = 56.
    stmt->prepareHint[0] = sizeof(uintptr_t) * (1 + 2 * pairs);
    // Pairs by their cursor word, ascending.
    std::vector<std::pair<uintptr_t, uintptr_t>> sorted;
    for (uint32_t i = 0; i < pairs; ++i)
        sorted.emplace_back(stmt->prepareHint[1 + 2 * i], stmt->prepareHint[2 + 2 * i]);
    // The sort is stable, so columns of the same cursor keep the order in which they were found.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (uint32_t i = 0; i < pairs; ++i) {
        stmt->prepareHint[1 + 2 * i] = sorted[i].first;
        stmt->prepareHint[2 + 2 * i] = sorted[i].second;
    }
}

// ---- Freeing ----

namespace {

// State of one freeing walk. The list of seen nodes belongs to a single plan root and is not
// carried over to the next.
struct FreeWalk {
    Statement* stmt;
    std::vector<PlanNode*> seen;  // an aggregate head's input is reached twice
};

int freeCallback(void* context, uint8_t kind, PlanNode* node) {
    auto* walk = static_cast<FreeWalk*>(context);
    // A node met again is neither freed a second time nor entered, so everything below a shared
    // input is released once.
    if (std::find(walk->seen.begin(), walk->seen.end(), node) != walk->seen.end()) return 2;
    walk->seen.push_back(node);
    // Nodes themselves live in the plan pool; only these three kinds are passed to rcPlanFreeNode.
    // The walk goes on into the inputs afterwards, so that call must leave the node's input link
    // intact.
    if (kind == kPlanTempTable || kind == kPlanGroup || kind == kPlanDistinct)
        rcPlanFreeNode(walk->stmt, node);
    return 1;
}

void freePlan(Statement* stmt, PlanNode* root) {
    FreeWalk walk{stmt, {}};
    rcPlanWalk(&walk, root, freeCallback);
}

}  // namespace

void rcPlanFreeNodes(Statement* stmt) {
    // In a union the plans hang in the branches, which are handled at the end of this function.
    if (!stmt->hasUnion && stmt->queryBlock) freePlan(stmt, stmt->queryBlock->root);
    for (uint32_t i = 0; i < rcListCount(stmt->subqueries); ++i) {
        auto* node = *static_cast<PlanSubquery**>(rcListAt(stmt->subqueries, i));
        if (!node) continue;
        // The subquery's plan is released before the node, since the plan's root is stored inside
        // the node.
        freePlan(stmt, node->block.root);
        rcSubqFree(stmt, node);
    }
    if (stmt->subqueries) rcListDestroy(stmt->subqueries);
    // The pointer is cleared so that a later call does not reach the destroyed list.
    stmt->subqueries = nullptr;
    for (uint32_t i = 0; i < rcListCount(stmt->unionBranches); ++i) {
        auto* branch = static_cast<UnionBranch*>(rcListAt(stmt->unionBranches, i));
        // Separator entries stand between the real branches and have no plan or result list to
        // release.
        if (branch->separator) continue;
        freePlan(stmt, branch->block.root);
        if (branch->block.resultColumns) rcListDestroy(branch->block.resultColumns);
        branch->block.resultColumns = nullptr;
    }
    if (stmt->unionBranches) rcListDestroy(stmt->unionBranches);
    stmt->unionBranches = nullptr;
}
