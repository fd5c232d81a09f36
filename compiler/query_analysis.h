// Query analysis: turns the checked parse tree of one query block into plan-node fragments
// (table nodes, the FROM and join lists, predicates given to the tables they restrict, set
// functions, and the GROUP BY, HAVING, DISTINCT and ORDER BY chains with their temporary
// tables), and the parse-tree surgery and operand tests the later planning passes share.
// Nodes, entries and lists live in the statement's plan pool; copies of expressions in its
// parse-node pool. Runs inside the prepare.
#pragma once

#include <cstdint>

struct List;
struct ParseNode;
struct PlanNode;
struct PlanTable;
struct QueryBlock;
struct Statement;
struct TableRefColumn;
struct TableRefInfo;

// Tags that tell the entries of the FROM and join lists apart.
constexpr uint8_t kEntryTable = 20;   // FromEntry of a single table
constexpr uint8_t kEntryJoin = 21;    // JoinEntry
constexpr uint8_t kEntryJoined = 22;  // FromEntry of a joined-table expression (outer join)

// The head both entry kinds share, so that a side of a join entry can be either.
struct QryEntry {
    uint8_t tag;
};

struct JoinEntry;

// One top-level table reference of a FROM clause (element of fromList).
struct FromEntry : QryEntry {
    PlanNode* node;        // the table node, or the root of a joined-table expression's subtree
    List* preds;           // ParseNode*: predicates on the joined-table expression as a whole
    uint32_t indexUsable;  // a join predicate can drive an index on this entry's table
    JoinEntry* placedBy;   // the join entry that placed this entry in the join tree
};

// A join predicate record (element of JoinEntry::preds and of QryCollectJoinPreds' list).
struct JoinPred {
    uint32_t keepAsFilter;  // 1 until an index range answers the predicate exactly
    ParseNode* predicate;   // the SearchCond around the comparison
    uint32_t zero;
};

// A predicate given to a table node (element of PlanTable::pushedPreds).
struct PushedPred {
    uint32_t keepAsFilter;  // 1 until an index range answers the predicate exactly
    ParseNode* predicate;
};

// Row estimate of one side of a join entry, filled by the join ordering.
struct JoinSideEstimate {
    uint32_t tableRows;
    uint32_t joinEstimate;
    void* joinIndex;  // IdxListEntry
    uint32_t estimatedRows;
};

// A pair of entries to be joined, with the predicates that join them (element of joinList).
struct JoinEntry : QryEntry {
    uint16_t group;  // join-graph component; 65535 while unassigned
    QryEntry* left;
    QryEntry* right;  // null when the entry carries one input only
    JoinSideEstimate leftEstimate;
    JoinSideEstimate rightEstimate;
    List* preds;       // JoinPred
    uint8_t joinMode;  // 1 cross product made by the ordering, 4 index join
    uint16_t order;    // position inside its group
};

// Forms of a temporary table.
constexpr uint8_t kTempKeyed = 1;  // keys and a row number sorted, other columns apart
constexpr uint8_t kTempPlain = 2;  // every column in one sorted record

// Column kinds of a temporary table.
constexpr uint8_t kTempColumnKey = 1;           // in sorter A, sorted
constexpr uint8_t kTempColumnData = 2;          // in sorter B, in arrival order
constexpr uint8_t kTempColumnLong = 3;          // bytes in the long-value file, handle in sorter B
constexpr uint8_t kTempColumnBookmark = 4;      // a base table's bookmark, in sorter B
constexpr uint8_t kTempColumnBookmarkCopy = 5;  // a lower temporary table's bookmark column

// One column of a temporary table (element of a kind-9 node's columns): the planner's part
// (kind, direction, expression, the source it carries), then the fill's state.
struct TempColumn {
    uint32_t ascending;  // 1 ascending, 0 descending (key columns)
    uint8_t columnKind;  // kTempColumn*
    ParseNode* expression;
    uint16_t exprSlot;  // the compiled expression, set when the plan is compiled
    // The base column a carried data or bookmark column comes from (its table reference
    // gives the cursor of a bookmark column); null for computed values.
    const TableRefColumn* sourceColumnRef;
    // A kind-5 column: the lower temporary table and its column that it copies.
    PlanNode* sourceTemp;
    uint16_t sourceColumn;
    // Refreshed at every fill from exprSlot.
    int16_t sqlType;
    uint32_t length;
    uint32_t precision;
    const TableRefColumn* valueSource;  // the slot's bare column, or null
    uint16_t sorterColumn;              // position in sorter A (kind 1) or sorter B (kinds 2 to 5)
    uint32_t bookmarkLength;
    // Bound at fill for CHAR, INTEGER, SMALLINT, FLOAT and DOUBLE columns read straight from
    // the storage layer.
    void* directCopy;  // DirectCopyFn
    void* directCopyArg;
};

// One column a DISTINCT node compares (element of its columns); the DISTINCT executor keeps
// the previous row's value after these.
struct DistinctColumn {
    ParseNode* expression;
    uint16_t slot;
    uint8_t* previous;  // the previous row's value, min(result length, 256) bytes
    uint32_t previousNull;
    uint32_t previousLength;
};

// Operand classes of QryOperandColumn.
constexpr int kOperandOther = 0;
constexpr int kOperandParam = 1;
constexpr int kOperandCharLiteral = 2;
constexpr int kOperandNumber = 3;
constexpr int kOperandNegativeNumber = 4;
constexpr int kOperandColumn = 5;

// The analysis pass over one query block (the main query, a subquery's query specification,
// a UNION branch, or the single table of UPDATE and DELETE): 0, or -1 with the diagnostic
// posted.
int16_t rcQryAnalyze(Statement* stmt, ParseNode* query, QueryBlock* block);

// A zeroed node of the kind from the plan pool; null with 5136 posted.
PlanNode* QryNewPlanNode(Statement* stmt, uint8_t kind);
// A temporary table of the kind with the next temporary-table number and an empty column
// list; null with 5136 posted.
PlanNode* QryNewTempTable(Statement* stmt, uint8_t tempKind);
// Makes a set-function node for every SetFunctionRef of the subtree and detaches its argument
// from the parse tree: 0, or -1 posted.
int16_t QrySetFunction(Statement* stmt, ParseNode* subtree, QueryBlock* block);
// QrySetFunction on the first operand of every Expression of the subtree (with wholeChain,
// of the node's following siblings too): 0, or -1 posted.
int16_t QryCollectSetFunctions(Statement* stmt, ParseNode* node, QueryBlock* block,
                               bool wholeChain);
// The FROM entry whose table node reads the table, else the first joined-table entry whose
// subtree reads it; null when the block has none.
struct FromEntry* QryFindFromEntry(const QueryBlock* block, const TableRefInfo* table);
// Appends {1, predicate, 0} to *list (made on first use) for every comparison of the
// condition between a bare column of A's table and one of B's: 0, or -1 posted.
int16_t QryCollectJoinPreds(Statement* stmt, ParseNode* condition, PlanTable* a, PlanTable* b,
                            List** list);
// Offers every single-table conjunct of the WHERE clause to the filter push-down of the
// storage layer: 0, or the first failure.
int16_t QryPushSingleTablePreds(Statement* stmt);

// Operand class of an Expression (kOperand*); in mode 1 *out receives the column's
// TableRefColumn, in mode 2 a literal's leaf or a parameter's DynamicParm node.
int QryOperandColumn(ParseNode* expression, void** out, int mode = 1);
bool QryIsColumnRef(ParseNode* expression);
// 1 when the subtree holds no column reference, parameter or temporary-table column (a set
// function ends the search with 1).
int QryIsConstantExpr(const ParseNode* node);
// 1 with the base column's name copied (through temporary-table columns down to the table
// column) when the expression is a column; else 0.
int QryBaseColumnName(ParseNode* expression, char* buffer, uint32_t size);

// Removes a predicate (a SearchCond) from the AND structure it stands in; its own links are
// cleared.
void QryUnlinkPredicate(ParseNode* predicate);
// A copy of one expression (without its siblings) in the parse-node pool; null when the pool
// is exhausted.
ParseNode* QryCopyExpression(Statement* stmt, ParseNode* expr);
// ANDs a predicate into *condition (an empty condition takes the predicate): 0, or -1 with
// 5136 posted.
int16_t QryAndWhere(Statement* stmt, ParseNode** condition, ParseNode* predicate);
// Searches the node, its previous siblings and then its ancestors for a node of the kind;
// null at the stop node or at a node of the stop kind.
ParseNode* QryFindUp(uint16_t kind, ParseNode* node, const ParseNode* stop, uint16_t stopKind);
// 1 when every node's first child points back to it and no node has both a previous sibling
// and a parent link.
int QryCheckLinks(const ParseNode* node);

// The first node of the query's own clauses (not inside subqueries or other UNION members)
// of the kind; null when none.
ParseNode* QryQueryPart(ParseNode* query, uint16_t kind);
// The table node of a plan subtree reached first through outer inputs of joins and inputs of
// restrictions; null when there is none.
PlanTable* QryFirstTable(PlanNode* node);
