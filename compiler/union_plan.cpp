// UNION preparation and planning: the operands of the UNION operators become branches, each
// analysed and planned as a query block of its own and kept in text order in the statement's
// unionBranches; their select lists must match; every branch plan gets a union node on top,
// with a temporary table and a DISTINCT node where duplicates must go. The last UNION operator
// of the text decides: when it is a plain UNION every branch removes duplicates; when it is
// UNION ALL, only a leading run of plain UNIONs does, which a separator entry ends. The
// executor runs the branches one after the other through the first branch's union node.
#include <sqlext.h>

#include <cstring>
#include <new>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/query_compile.h"
#include "compiler/statement.h"
#include "odbc/diagnostics.h"
#include "resources/string_table.h"
#include "sql/node_kinds.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"

namespace {

constexpr uint32_t kMsgSyntaxError = 5124;        // "37000Syntax Error."
constexpr uint32_t kMsgListsDiffer = 11483;       // "S1000Union select lists do not match."
constexpr uint32_t kMsgInvalidReference = 11484;  // "S1000Invalid union table reference."
constexpr uint32_t kTextLongBinary = 11356;
constexpr uint8_t kUnionIntoDistinct = 1;
constexpr uint8_t kUnionPassOn = 2;

int16_t noMemory(Statement* stmt) {
    rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
    return -1;
}

ParseNode* selectItems(ParseNode* query) {
    ParseNode* list = QryQueryPart(query, kSymSelSubList);
    return list ? list->child : nullptr;
}

// Every column the branch names (outside its subqueries) belongs to its own FROM list.
bool ownsItsColumns(ParseNode* query, const QueryBlock* block) {
    for (ParseNode* n = PrsFindNodeStop(query->child, kSymColName, nullptr, 0, kPrsStopSubQuery); n;
         n = PrsFindNodeStop(query->child, kSymColName, n, 0, kPrsStopSubQuery)) {
        const auto* column = reinterpret_cast<const TableRefColumn*>(n->attr1);
        if (column && !QryFindFromEntry(block, column->table)) return false;
    }
    return true;
}

// Prepares one branch and appends it: 0, or -1 posted. The branch is planned while it is the
// statement's block, so that plan edits find their root; the list keeps a copy of it.
int16_t addBranch(Statement* stmt, ParseNode* query) {
    void* memory = rcPoolAlloc(stmt->planPool, sizeof(UnionBranch));
    if (!memory) return noMemory(stmt);
    std::memset(memory, 0, sizeof(UnionBranch));
    auto* branch = new (memory) UnionBranch();
    branch->query = query;
    QueryBlock* main = stmt->queryBlock;
    stmt->queryBlock = &branch->block;
    int16_t rc = rcDrsAnalyzeSelect(stmt, query, &branch->block);
    if (rc == 0) rc = rcDrsOptimizeQuery(stmt, &branch->block, query, true, true);
    stmt->queryBlock = main;
    if (rc != 0) {
        // What was planned is released with the plan pool; its result columns are not.
        if (branch->block.resultColumns) rcListDestroy(branch->block.resultColumns);
        if (stmt->resultColumns) rcListDestroy(stmt->resultColumns);
        stmt->resultColumns = nullptr;
        return -1;
    }
    if (!ownsItsColumns(query, &branch->block)) {
        rcListDestroy(branch->block.resultColumns);
        rcStmtAddError(stmt, kMsgInvalidReference, 0, nullptr);
        return -1;
    }
    if (rcListAppend(stmt->unionBranches, branch) != kListOk) {
        rcListDestroy(branch->block.resultColumns);
        return noMemory(stmt);
    }
    return 0;
}

int16_t addSeparator(Statement* stmt) {
    UnionBranch separator{};
    separator.separator = 1;
    return rcListAppend(stmt->unionBranches, &separator) == kListOk ? 0 : noMemory(stmt);
}

bool holdsAll(const ParseNode* unionOpt) {
    for (const ParseNode* c = unionOpt->child; c; c = c->next)
        if (c->kind == kTokAll) return true;
    return false;
}

int16_t allProcedure(Statement* stmt, ParseNode* left, int depth);

// One operand: a branch, or a nested union handed to the procedure (plain or ALL).
int16_t operand(Statement* stmt, ParseNode* node, bool all, int depth);

// The operands of the union whose left operand is `left`, in text order; nested unions go on
// with the ALL procedure when all is set (they stand under a UNION ALL), else with this one.
int16_t plainProcedure(Statement* stmt, ParseNode* left, bool all, int depth) {
    ParseNode* op = left ? left->next : nullptr;
    if (!op || op->kind != kSymUnionOpt || depth > 1000) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    // The left side is prepared on its own: its link to the operator is cut meanwhile.
    left->next = nullptr;
    int16_t rc = operand(stmt, left, all, depth);
    left->next = op;
    if (rc != 0) return rc;
    return operand(stmt, op->next, all, depth);
}

int16_t operand(Statement* stmt, ParseNode* node, bool all, int depth) {
    if (node && node->kind == kSymSubSelectStmt) return addBranch(stmt, node);
    if (node && node->kind == kSymFullSelectStmt)
        return all ? allProcedure(stmt, node->child, depth + 1)
                   : plainProcedure(stmt, node->child, false, depth + 1);
    rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
    return -1;
}

// Under a UNION ALL: a nested plain UNION removes duplicates among its own branches, which a
// separator then ends.
int16_t allProcedure(Statement* stmt, ParseNode* left, int depth) {
    ParseNode* op = left ? left->next : nullptr;
    if (!op || op->kind != kSymUnionOpt) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    if (holdsAll(op)) return plainProcedure(stmt, left, true, depth);
    stmt->unionBranchDistinct = 1;
    int16_t rc = plainProcedure(stmt, left, false, depth);
    stmt->unionBranchDistinct = 0;
    return rc != 0 ? rc : addSeparator(stmt);
}

// Copies of each select item's Expression: 0 with *out filled, or -1 posted.
int16_t itemCopies(Statement* stmt, ParseNode* query, std::vector<ParseNode*>* out) {
    for (ParseNode* item = selectItems(query); item; item = item->next) {
        if (item->kind != kSymSelSubListItem || !item->child) continue;
        ParseNode* copy = QryCopyExpression(stmt, item->child);
        if (!copy) return noMemory(stmt);
        out->push_back(copy);
    }
    return 0;
}

bool listed(const Statement* stmt, uint32_t position) {
    for (uint32_t i = 0; i < rcListCount(stmt->unionColumns); ++i)
        if (*static_cast<const uint16_t*>(rcListAt(stmt->unionColumns, i)) == position) return true;
    return false;
}

int16_t appendColumn(Statement* stmt, PlanNode* temp, uint8_t kind, ParseNode* expression) {
    TempColumn column{};
    column.ascending = 1;
    column.columnKind = kind;
    column.expression = expression;
    List* columns = static_cast<PlanTempTableHead*>(temp)->columns;
    return rcListAppend(columns, &column) == kListOk ? 0 : noMemory(stmt);
}

PlanUnionHead* newUnionNode(Statement* stmt, uint8_t mode, PlanNode* input) {
    auto* u = static_cast<PlanUnionHead*>(QryNewPlanNode(stmt, kPlanUnion));
    if (!u) return nullptr;
    u->unionMode = mode;
    u->firstOpen = 1;
    if (input) rcPlanSetChild(u, &u->input, input);
    u->firstBranchInput = input;
    return u;
}

int16_t rcUnionTempTable(Statement* stmt, ParseNode* query, PlanNode** node);
int16_t rcUnionDistinctNode(Statement* stmt, ParseNode* query, PlanNode** node);

// DISTINCT over temp over u: the DISTINCT node, or null posted.
PlanNode* distinctOver(Statement* stmt, ParseNode* query, PlanNode* temp, PlanUnionHead* u) {
    PlanNode* distinct = nullptr;
    if (rcUnionDistinctNode(stmt, query, &distinct) != 0) return nullptr;
    auto* t = static_cast<PlanTempTableHead*>(temp);
    rcPlanSetChild(t, &t->input, u);
    u->unionTemp = temp;
    auto* d = static_cast<PlanDistinct*>(distinct);
    rcPlanSetChild(d, &d->input, temp);
    return distinct;
}

// A new union temporary table over u and a DISTINCT node over it: the DISTINCT node, or null
// posted.
PlanNode* newDistinctOver(Statement* stmt, ParseNode* query, PlanUnionHead* u) {
    PlanNode* temp = nullptr;
    if (rcUnionTempTable(stmt, query, &temp) != 0) return nullptr;
    return distinctOver(stmt, query, temp, u);
}

// The block's ORDER BY temporary table over input, which it takes out of the block: the table,
// or input when there is none.
PlanNode* orderOver(QueryBlock* block, PlanNode* input, PlanUnionHead* u) {
    PlanNode* order = block->orderTempTable;
    if (!order) return input;
    block->orderTempTable = nullptr;
    auto* t = static_cast<PlanTempTableHead*>(order);
    rcPlanSetChild(t, &t->input, input);
    u->unionTemp = order;
    return order;
}

int16_t rcUnionTempTable(Statement* stmt, ParseNode* query, PlanNode** node) {
    *node = QryNewTempTable(stmt, kTempKeyed);
    if (!*node) return -1;
    std::memcpy(static_cast<PlanTempTableHead*>(*node)->name, "UNI_TT", 7);
    std::vector<ParseNode*> items;
    if (itemCopies(stmt, query, &items) != 0) return -1;
    for (uint32_t i = 0; i < rcListCount(stmt->unionColumns); ++i) {
        const uint16_t p = *static_cast<const uint16_t*>(rcListAt(stmt->unionColumns, i));
        ParseNode* copy = p < items.size() ? QryCopyExpression(stmt, items[p]) : nullptr;
        if (!copy) return noMemory(stmt);
        if (appendColumn(stmt, *node, kTempColumnKey, copy) != 0) return -1;
    }
    for (uint32_t i = 0; i < items.size(); ++i)
        if (!listed(stmt, i) && appendColumn(stmt, *node, kTempColumnKey, items[i]) != 0) return -1;
    return 0;
}

int16_t rcUnionDistinctNode(Statement* stmt, ParseNode* query, PlanNode** node) {
    auto* distinct = static_cast<PlanDistinct*>(QryNewPlanNode(stmt, kPlanDistinct));
    if (!distinct) return -1;
    distinct->columns = rcListCreate(8, sizeof(DistinctColumn), 0, stmt->planPool);
    if (!distinct->columns) return noMemory(stmt);
    std::vector<ParseNode*> items;
    if (itemCopies(stmt, query, &items) != 0) return -1;
    for (ParseNode* copy : items) {
        DistinctColumn column{};
        column.expression = copy;
        if (rcListAppend(distinct->columns, &column) != kListOk) return noMemory(stmt);
    }
    *node = distinct;
    return 0;
}

}  // namespace

int16_t rcUnionPrepare(Statement* stmt) {
    if (!stmt->hasUnion) return 0;
    ParseNode* root = stmt->parseRoot;
    ParseNode* top = root && root->next ? root->child : root;
    ParseNode* left = top ? top->child : nullptr;
    ParseNode* op = left ? left->next : nullptr;
    if (!op || op->kind != kSymUnionOpt) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    stmt->unionAll = holdsAll(op) ? 1 : 0;
    if (!stmt->unionBranches &&
        !(stmt->unionBranches = rcListCreate(4, sizeof(UnionBranch), 0, stmt->planPool)))
        return noMemory(stmt);
    try {
        if (stmt->unionAll) {
            stmt->unionBranchDistinct = 0;
            return allProcedure(stmt, left, 0);
        }
        stmt->unionBranchDistinct = 1;
        return plainProcedure(stmt, left, false, 0);
    } catch (const std::bad_alloc&) {
        return noMemory(stmt);
    }
}

int16_t rcUnionMatchLists(Statement* stmt) {
    const auto* first = static_cast<UnionBranch*>(rcListAt(stmt->unionBranches, 0));
    if (!first) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, nullptr);
        return -1;
    }
    const List* reference = first->block.resultColumns;
    const uint32_t count = rcListCount(reference);
    // The branches' ORDER BY temporary tables are in their plans by now: an ORDER BY is the
    // sibling that follows the statement's root.
    const bool noLongBinary = !stmt->unionAll || (stmt->parseRoot && stmt->parseRoot->next);
    for (uint32_t b = 1; b < rcListCount(stmt->unionBranches); ++b) {
        const auto* branch = static_cast<UnionBranch*>(rcListAt(stmt->unionBranches, b));
        if (branch->separator) continue;
        const List* columns = branch->block.resultColumns;
        if (rcListCount(columns) != count) {
            rcStmtAddError(stmt, kMsgListsDiffer, 0, nullptr);
            return -1;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const auto* a = static_cast<const ResultColumn*>(rcListAt(reference, i));
            const auto* c = static_cast<const ResultColumn*>(rcListAt(columns, i));
            if (a->sqlType != c->sqlType) {
                rcStmtAddError(stmt, kMsgListsDiffer, 0, nullptr);
                return -1;
            }
            if (noLongBinary &&
                (a->sqlType == SQL_LONGVARBINARY || c->sqlType == SQL_LONGVARBINARY)) {
                const char* text = rcStringTableFind(kTextLongBinary);
                rcStmtAddError(stmt, kMsgSyntaxError, 0, text ? text : "");
                return -1;
            }
        }
    }
    return 0;
}

namespace {

int16_t planShapes(Statement* stmt, QueryBlock* block, ParseNode* query, PlanNode** top) {
    if (!stmt->unionAll) {
        // Plain: DISTINCT over the temporary table over the union node over the branch.
        PlanUnionHead* u = newUnionNode(stmt, kUnionIntoDistinct, *top);
        if (!u) return -1;
        PlanNode* temp = block->orderTempTable;
        block->orderTempTable = nullptr;
        PlanNode* distinct =
            temp ? distinctOver(stmt, query, temp, u) : newDistinctOver(stmt, query, u);
        if (!distinct) return -1;
        *top = distinct;
        return 0;
    }
    if (!stmt->unionBranchDistinct) {
        PlanUnionHead* u = newUnionNode(stmt, kUnionPassOn, *top);
        if (!u) return -1;
        *top = orderOver(block, u, u);
        return 0;
    }
    // A branch of the plain run that a UNION ALL follows: its duplicates go below a second
    // union node, which passes the run on to the branches after the separator.
    PlanUnionHead* u = newUnionNode(stmt, kUnionIntoDistinct, *top);
    if (!u) return -1;
    PlanNode* distinct = newDistinctOver(stmt, query, u);
    if (!distinct) return -1;
    PlanUnionHead* u2 = newUnionNode(stmt, kUnionPassOn, distinct);
    if (!u2) return -1;
    *top = orderOver(block, u2, u2);
    return 0;
}

}  // namespace

int16_t rcUnionPlan(Statement* stmt, QueryBlock* block, ParseNode* query, PlanNode** top) {
    if (!stmt->hasUnion) return 0;
    try {
        return planShapes(stmt, block, query, top);
    } catch (const std::bad_alloc&) {
        return noMemory(stmt);
    }
}

int16_t rcUnionAddOrderColumn(Statement* stmt, uint16_t position) {
    if (!stmt->unionColumns &&
        !(stmt->unionColumns = rcListCreate(4, sizeof(uint16_t), 0, stmt->planPool)))
        return noMemory(stmt);
    return rcListAppend(stmt->unionColumns, &position) == kListOk ? 0 : noMemory(stmt);
}

int16_t rcUnionOrderColumns(Statement* stmt, ParseNode* query, PlanNode* tempTable) {
    std::vector<ParseNode*> items;
    try {
        if (itemCopies(stmt, query, &items) != 0) return -1;
    } catch (const std::bad_alloc&) {
        return noMemory(stmt);
    }
    const uint8_t kind = stmt->unionAll ? kTempColumnData : kTempColumnKey;
    for (uint32_t i = 0; i < items.size(); ++i)
        if (!listed(stmt, i) && appendColumn(stmt, tempTable, kind, items[i]) != 0) return -1;
    return 0;
}
