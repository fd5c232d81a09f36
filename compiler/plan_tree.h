// Plan nodes and query blocks, and the routines that walk and edit plan trees: the input
// slots and parent link of every node kind, linking, inserting and removing nodes, a
// pre-order walk with a callback and stepping from node to node. Nodes and blocks live in
// the statement's plan pool; nothing here allocates or frees memory.
#pragma once

#include <cstdint>

struct List;
struct ParseNode;
struct Statement;
struct TableRefInfo;

constexpr uint8_t kPlanJoin = 1;
constexpr uint8_t kPlanRestriction = 2;
constexpr uint8_t kPlanTable = 3;
constexpr uint8_t kPlanDistinct = 4;
constexpr uint8_t kPlanSetFunction = 5;
constexpr uint8_t kPlanAggregateHead = 6;
constexpr uint8_t kPlanGroupHead = 7;
constexpr uint8_t kPlanGroup = 8;
constexpr uint8_t kPlanTempTable = 9;
constexpr uint8_t kPlanSubquery = 10;
constexpr uint8_t kPlanUnion = 11;

// Every node starts with its kind and a byte whose meaning depends on the kind. The kinds
// below add the planner's fields; executor state follows them and starts zeroed.
struct PlanNode {
    uint8_t kind;
    uint8_t sub;
};

// The fetch callback of a node, installed in its parent's input slot when the plan opens.
// continuation is 0 for the first fetch after an open (the node starts from the beginning of
// its input), 1 for every further one. Answers 0 a row, 100 no more rows, 101 group break,
// 102 end of one key range; anything else is a failure with its diagnostic posted.
using PlanFetch = uint16_t (*)(Statement* stmt, PlanNode* node, uint8_t continuation);

struct PlanJoin : PlanNode {  // sub: joinType (1 nested loop, 3 left outer, 4 index join)
    PlanNode* outer;
    PlanNode* inner;
    PlanNode* parent;
    List* joinPreds;  // JoinPred: the column comparisons an index join on the inner side uses
    // Executor state: the inputs' callbacks and continuation flags; joinState 3 when an outer
    // row is needed next, 2 while the inner input runs for the current outer row.
    PlanFetch outerFetch;
    PlanFetch innerFetch;
    uint8_t outerContinue;
    uint8_t innerContinue;
    uint8_t joinState;
};

struct PlanRestriction : PlanNode {  // sub: mode (1 key ranges, 2 filter)
    List* ranges;
    PlanNode* table;
    ParseNode* predicate;
    PlanNode* input;
    PlanNode* parent;
    uint16_t filter;
    // Executor state: the input's callback; the range set running (key-range form) and
    // rangeState 2 while it runs, 1 once it has ended.
    PlanFetch inputFetch;
    uint16_t rangeIndex;
    uint16_t rangeState;
};

struct PlanTable : PlanNode {  // sub: accessKind (1 positioned, 2 reads by itself)
    PlanNode* parent;
    void* index;  // IdxListEntry
    TableRefInfo* tableRef;
    void* chosenRange;  // IdxRangeSet copy
    uint32_t useIndex;
    List* pushedPreds;
    void* candidateIndex;
    uint32_t tableRows;
    uint32_t estimatedRows;
    uint32_t groupByIndex;
    uint32_t orderByIndex;
    // Executor state: 1 once the node's index was selected on the cursor (first open).
    uint32_t indexSet;
};

// The one-input kinds (DISTINCT, set function, group head, group, temporary table, union)
// share this head: their input and parent come first, their own fields follow.
struct PlanSingle : PlanNode {
    PlanNode* input;
    PlanNode* parent;
};

struct PlanDistinct : PlanSingle {
    List* columns;
    PlanFetch inputFetch;  // executor: the input's callback
};

struct PlanSetFunction : PlanSingle {  // sub: seekMode
    ParseNode* argument;
    uint16_t slot;
    uint8_t functionCode;
    uint16_t number;
    void* seekIndex;
    void* seekRanges;
    // Executor state: the accumulation between two group breaks.
    uint32_t noValue;     // the index seek found no value
    uint32_t first;       // no value was accumulated yet
    uint32_t avgPending;  // an average not yet divided by its count
    int16_t resultType;   // engine type of the result
    uint32_t precision;
    uint32_t resultLength;
    uint8_t* accumulator;  // 256 bytes
    uint8_t* current;      // 256 bytes: the value of the current row
    uint32_t count;
    uint16_t lastResult;  // 101 when the previous fetch saw a group break
    PlanFetch inputFetch;
};

struct PlanAggregateHead : PlanNode {
    PlanNode* first;   // the chain of set functions
    PlanNode* second;  // the input rows
    PlanNode* parent;
    // Executor state: done is set when every result column is constant (second is then
    // empty); the callbacks of first and of second's root.
    uint32_t done;
    PlanFetch firstFetch;
    PlanFetch secondFetch;
};

struct PlanGroupHead : PlanSingle {
    PlanFetch inputFetch;  // executor: the input's callback
};

// A row source whose position a group break saves and restores (element of a group node's
// positions): a table node or a temporary table, and the saved position.
struct GroupPosition {
    PlanNode* node;
    void* saved;
    uint32_t length;
};

// One GROUP BY key's value (element of a group node's currentKeys and nextKeys).
struct GroupKeyValue {
    uint32_t isNull;
    uint16_t size;  // bytes of buffer: min(result length + 1, 256), more for a longer value
    int16_t type;   // the key's result type
    uint8_t* buffer;
    uint32_t length;  // the value's length: keys compare by all their bytes
};

struct PlanGroup : PlanSingle {
    uint32_t one;
    ParseNode* groupBy;
    // Made when the plan is compiled: the u16 slots of the GROUP BY expressions, and the row
    // sources (GroupPosition) whose positions a group break saves.
    List* keySlots;
    List* positions;
    PlanFetch inputFetch;  // executor: the input's callback
    // Executor state: groupState 1 first row of the first group, 2 after a group break, 3
    // inside a group, 4 input exhausted; the keys of the current group and of the row read.
    uint8_t groupState;
    List* currentKeys;
    List* nextKeys;
};

struct Sorter;
struct LongFile;

// One source of the columns a temporary table carries (element of its sources): a table
// below it (kind 1, source the TableRefInfo) or a lower temporary table (kind 2, the node).
constexpr uint32_t kTempSourceTable = 1;
constexpr uint32_t kTempSourceTemp = 2;
struct TempSource {
    uint32_t kind;
    const void* source;
};

// Kept in the attr2 of a column reference whose value a temporary table gives back by
// bookmark (the reference stays in the tree): the table and its bookmark column.
struct TempBookmarkRef {
    PlanNode* temp;
    uint16_t column;
};

struct PlanTempTableHead : PlanSingle {  // sub: tempKind (1 keyed, 2 plain)
    List* columns;                       // TempColumn
    uint16_t number;
    char name[7];
    // The sources of its carried columns (TempSource), built by the column fix-up.
    List* sources;
    void* ranges;  // IdxRangeSet of the planner
    // Executor state read by the nodes above: the input's callback; nullRow while the table
    // stands for the null-extended row of a left outer join; the column list as the first
    // fill found it, which a UNION gives back at a re-open.
    PlanFetch inputFetch;
    uint32_t nullRow;
    List* savedColumns;
    // Executor state of the fill: sorter A (keys and row number, or every column), sorter B
    // (the other columns in arrival order), the long-value file, the row-number column of A
    // (65535 when none), and the buffer one column value is evaluated into.
    Sorter* sorterA;
    Sorter* sorterB;
    LongFile* longFile;
    uint16_t rowNumberColumn;
    uint8_t* rowBuffer;
    uint32_t rowBufferSize;
};

struct PlanUnionHead : PlanSingle {
    // Executor state: unionMode 1 when the branches feed a DISTINCT; the temporary table that
    // collects the branches' rows, or none; the child's continuation flag; firstOpen, set by
    // the planner, until the first open; the statement's result columns at the first open and
    // the first branch's input, both put back when the last branch ends.
    uint8_t unionMode;
    PlanNode* unionTemp;
    uint8_t unionContinue;
    uint32_t firstOpen;
    List* savedResultColumns;
    PlanNode* firstBranchInput;
    PlanFetch inputFetch;
};

// The planning context of one query specification: the main query, a subquery (embedded in
// its node) or a UNION branch.
struct QueryBlock {
    uint16_t flags;  // 0x1 the block has a GROUP BY
    PlanNode* orderingTempTable;
    ParseNode* where;
    PlanNode* aggregateHead;
    PlanNode* distinctChain;
    PlanNode* orderTempTable;
    PlanNode* groupChain;
    List* pendingSetFunctions;
    List* fromList;
    List* joinList;
    void* joinRoot;  // FromEntry or JoinEntry, told apart by their tag
    PlanNode* root;
    uint8_t rootContinue;
    PlanFetch rootFetch;
    List* resultColumns;
};

// The quantifier of a subquery predicate, as the rewrite sets it and the evaluation reads it.
constexpr uint32_t kQuantAny = 1;  // IN, or a comparison with ANY or SOME
constexpr uint32_t kQuantAll = 2;
constexpr uint32_t kQuantExists = 3;
constexpr uint32_t kQuantSingle = 4;  // a comparison with a single-row subquery

struct PlanSubquery : PlanNode {
    uint32_t quantifier;  // one of kQuant...
    QueryBlock block;
    ParseNode* predicate;
    ParseNode* querySpec;
    ParseNode* leftOperand;
    uint16_t compareToken;
    uint32_t one;
    uint32_t negated;
    QueryBlock* outerBlock;  // the block of the query whose predicate it was
    // Set by the preparation: the compiled comparison of the left operand with the select
    // item, both operands' slots, their common type and the item's collation.
    uint16_t filterOffset;
    uint16_t columnSlot;
    uint16_t leftSlot;
    uint32_t openPending;  // 1 until the subquery's plan has been opened once
    uint32_t correlated;   // the subquery refers to columns of an outer query
    // The tables of enclosing queries whose columns the subquery reads (at any depth), so that
    // a condition holding it is evaluated only where those tables have their row; more than
    // fit are counted in outerTableCount all the same.
    static constexpr uint32_t kOuterTablesMax = 8;
    const TableRefInfo* outerTables[kOuterTablesMax];
    uint32_t outerTableCount;
    uint32_t fcalc;  // answered by the subquery's minimum or maximum
    // Executor state: the extreme value kept for the current open (or the positioned row of
    // a seek), and whether any non-NULL item was kept.
    uint32_t cacheValid;
    uint8_t* cacheValue;
    uint32_t cacheNull;
    // What is known of the subquery's items for the current open: itemsKnown once learned (by
    // the scan that built the cache, or by a look at the seek index's first key), itemRows
    // when it gives a row, itemNull when an item is NULL.
    uint32_t itemsKnown;
    uint32_t itemRows;
    uint32_t itemNull;
    uint16_t cacheSize;
    uint16_t commonType;
    uint32_t columnCollation;
    uint16_t columnHasCollation;
    uint32_t prepared;
    // The seek shortcut: the subquery's table is positioned by the index on the outer value
    // (seekKind 3) or on its first (1) or last (2) key.
    uint32_t seekApplied;
    void* seekIndex;  // IdxListEntry
    uint32_t seekKind;
    List* seekRanges;  // IdxRangeSet
};

// Element of the statement's unionBranches: the branch's block, its query and whether the
// entry only separates runs of branches (then it has no plan).
struct UnionBranch {
    QueryBlock block;
    ParseNode* query;
    uint32_t separator;
};

// Slot flags of rcPlanFindFreeSlot and rcPlanInsertNode.
constexpr uint32_t kPlanSlotAggFirst = 0x1;   // descend into an aggregate head's first
constexpr uint32_t kPlanSlotAggSecond = 0x2;  // ... else into its second
constexpr uint32_t kPlanSlotOuter = 0x4;      // descend into a join's outer (also 0x10)
constexpr uint32_t kPlanSlotOuterToo = 0x10;

// Input slot of a node: the first when `first` is set, else the second (the same slot for
// the one-input kinds); null for table and subquery nodes.
PlanNode** rcPlanChildSlot(PlanNode* node, bool first);
// The node's parent link; null for subquery nodes, which are never linked into a tree.
PlanNode** rcPlanParentSlot(PlanNode* node);
// Parent of a node, or null.
PlanNode* rcPlanParent(PlanNode* node);
// The slot that points at the node: the parent's input slot that holds it; for a node
// without a parent, the root of the statement's block (main query, UNION branch or
// subquery) whose root it is. Null when nothing holds the node.
PlanNode** rcPlanLinkSlot(Statement* stmt, PlanNode* node);
// The block of the statement whose plan holds the node (climbing to its top), or null.
QueryBlock* rcPlanOwningBlock(Statement* stmt, PlanNode* node);
// Descends from a slot to the first empty input slot by the flags; `parent` receives the
// node owning that slot (unchanged when the slot itself is empty). Null when there is none.
PlanNode** rcPlanFindFreeSlot(PlanNode** slot, uint32_t flags, PlanNode** parent);
// Puts a node into the first free slot under rootSlot and links it to the slot's owner
// (`parent` when rootSlot itself is empty): 0, or -1 with nothing changed.
int16_t rcPlanInsertNode(PlanNode** rootSlot, PlanNode* parent, PlanNode* node, uint32_t flags);
// Puts a node between a holder slot and the node it held, which becomes the new node's
// input (for joins and aggregate heads its first input when `first` is set, else the
// second); the new node's parent becomes `parent`. 0, or -1 for a node without inputs.
int16_t rcPlanInsertAbove(PlanNode* parent, PlanNode* node, bool first, PlanNode** holder);
// Stores the node in the slot and, when a parent is given, links the node to it.
void rcPlanSetChild(PlanNode* parent, PlanNode** slot, PlanNode* node);
// Unlinks a node, puts its input in its place and releases its executor state. False, with
// nothing changed, when the node is not where its links say or would take a second input
// with it.
bool rcPlanRemoveNode(Statement* stmt, QueryBlock* block, PlanNode* node);

// Walk callback: 0 stops the walk, 2 skips the node's inputs, anything else goes on.
using PlanWalkFn = int (*)(void* context, uint8_t kind, PlanNode* node);
// Pre-order walk from root: 1 when it ran to its end, 0 when a callback stopped it.
int rcPlanWalk(void* context, PlanNode* root, PlanWalkFn callback);
// First node of the kind in pre-order, or null.
PlanNode* rcPlanFindKind(PlanNode* root, uint8_t kind);
// Pre-order successor of a node within root's tree (root itself for a null node), or null.
PlanNode* rcPlanNextNode(PlanNode* root, PlanNode* node);
// Next node of the kind after start (from root itself when start is null), or null.
PlanNode* rcPlanNextOfKind(PlanNode* root, PlanNode* start, uint8_t kind);

// Releases the executor state of one node (temporary tables, groups, DISTINCT nodes).
void rcPlanFreeNode(Statement* stmt, PlanNode* node);
// Destroys a subquery node's result columns and its cache buffer: 0.
int16_t rcSubqFree(Statement* stmt, PlanSubquery* node);
// Frees the executor state of every plan of the statement and destroys the subquery and
// UNION branch lists (each branch's result columns with it). The plan pool itself stays.
void rcPlanFreeNodes(Statement* stmt);
