// Table access: the table node (plan node kind 3), where rows enter a plan. It reads its base
// table through the storage interface either by itself, in index or natural order, or one key
// range at a time: the start key is built from the range's start values and sought, and the
// rows are read on until an end test (a filter of the statement's filter program) says that
// the row lies past the range, which answers 102. Also the index and key-range records that
// the index planning fills and these scans read.
#pragma once

#include <cstdint>

struct List;
struct PlanNode;
struct Statement;
struct TableRefColumn;
struct TableRefInfo;

// One index of a table as its index list gives it (element of a table reference's indexes).
struct IdxListEntry {
    char name[65];  // as the storage layer names it; TamSetIndex takes it
    List* columns;  // IdxListColumn, in key order
    uint32_t bestRowId;
    uint32_t unique;
    uint32_t order;  // 1 mixed, 2 ascending, 3 descending, 4 equality only
    TableRefInfo* table;
};

// One key column of an index.
struct IdxListColumn {
    TableRefColumn* column;  // null when the storage column names no column of the table
    uint32_t ascending;
    IdxListEntry* index;
    uint16_t position;
};

// Start and end operators of a key column's bounds.
constexpr uint8_t kRangeStartNone = 0;  // from the first key
constexpr uint8_t kRangeStartGt = 1;
constexpr uint8_t kRangeStartGe = 2;
constexpr uint8_t kRangeStartEq = 4;
constexpr uint8_t kRangeStartMin = 5;   // the first non-NULL key
constexpr uint8_t kRangeStartLast = 6;  // the last key
constexpr uint8_t kRangeStartLike = 7;  // the pattern's fixed prefix
constexpr uint8_t kRangeEndNone = 0;
constexpr uint8_t kRangeEndNe = 1;  // ends at the first key that differs from the value
constexpr uint8_t kRangeEndGt = 2;
constexpr uint8_t kRangeEndGe = 3;
constexpr uint8_t kRangeEndLike = 4;  // ends at the first key without the pattern's prefix

// The bounds of one key column (element i of IdxRangeSet::columns bounds key column i).
struct IdxRange {
    uint32_t startConst;  // the start value is a literal
    uint16_t startValue;  // expression slot of the start key value; 0 none
    uint8_t startOp;
    uint32_t endConst;
    uint16_t endValue;  // expression slot of the end value; 0 none
    uint8_t endOp;
    uint32_t isNullTest;  // IS NULL: the range ends at the first non-NULL key
    uint32_t equality;
};

// One key range on one index. A table node runs a copy of it (its chosenRange).
struct IdxRangeSet {
    uint32_t prepared;  // the end tests are built
    IdxListEntry* index;
    List* endTests;       // u16 filter offsets, one per key column; 0 no test
    List* columns;        // IdxRange
    uint32_t duplicate;   // an earlier set of the same restriction starts at the same keys
    uint32_t singleRow;   // a unique index bound by equality on every key column
    uint16_t keyColumns;  // key parts made at the start of the scan
    List* nullTests;      // u16 filter offsets, one per key column: true when it is not NULL
    uint32_t covered;     // another set of the restriction that scans past its bounds holds it
};

// The table node's open: selects the node's index on the cursor at the plan's first open.
// 0, or -1 with the storage failure posted.
uint16_t rcTableScanOpen(Statement* stmt, PlanNode* node, uint8_t reopen);
// The table node's fetch callback: 0 a row, 100 the end of a scan of its own, 102 the end of
// its key range, 65535 a failure posted.
uint16_t rcTableScanFetch(Statement* stmt, PlanNode* node, uint8_t continuation);

// Positions the table node on the first row of its chosenRange: 0, 102 (the range is empty)
// or 65535 posted.
uint16_t rcIdxRngStart(Statement* stmt, PlanNode* table);
// Builds the start key of the table node's chosenRange on its cursor without seeking: 0 with
// *op the seek operator (0 when no key part was made), 102 when the range is empty, 65535
// posted. When the storage layer cannot hold a key value, the key ends before that column and
// so does keyColumns (the end tests that run): the scan then holds every row that the bounds
// of the earlier columns allow, and *refused is set.
uint16_t rcIdxRngMakeKey(Statement* stmt, PlanNode* table, uint8_t* op, bool* refused);
// The next row of the table node's key range: 0, 102 or 65535 posted.
uint16_t rcIdxRngFetch(Statement* stmt, PlanNode* table, uint8_t continuation);
// Builds the end tests of a range set once: 0, or -1 posted.
int16_t rcIdxRngPrepare(Statement* stmt, IdxRangeSet* range);

// Cuts a LIKE pattern at its first "%" or "_": the replacement byte goes there and a NUL
// after it (a pattern without either is left whole).
void rcLikePrefix(char* text, char replacement);
