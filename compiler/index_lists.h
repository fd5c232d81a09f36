// Table index lists: the indexes the storage layer reports for a base table, read once per
// table reference through the index-list catalog object and cached in the reference, and
// the two walks the key-range planning uses (the usable indexes of a table, the key columns
// of one index). Entries live in the statement's query pool with the table references. Also
// the key-range records that the index planning fills and the table node's scans read.
#pragma once

#include <cstdint>

struct List;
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
    List* startTests;     // u16 filter offsets, one per key column: true below its start value
    uint32_t covered;     // another set of the restriction that scans past its bounds holds it
};

// Index flag bits as the storage layer reports them.
constexpr uint32_t kIdxFlagUnique = 0x1;
constexpr uint32_t kIdxFlagBestRowId = 0x2;
constexpr uint32_t kIdxFlagEqualityOnly = 0x20;

// Order classes of IdxListEntry::order.
constexpr uint32_t kIdxOrderMixed = 1;
constexpr uint32_t kIdxOrderAscending = 2;
constexpr uint32_t kIdxOrderDescending = 3;
constexpr uint32_t kIdxOrderEqualityOnly = 4;

// The table's index list (IdxListEntry), read on first use: 0 with *out set (an empty list
// when NoIndexes is on, for a view, or when the storage layer keeps no index lists), or -1
// posted with *out null and nothing cached.
int16_t rcIdxListGet(Statement* stmt, TableRefInfo* table, List** out);
// The next index to consider from *cursor on (advanced past each entry looked at), or null.
// An UPDATE never walks an index whose key holds one of its assigned columns.
IdxListEntry* rcIdxNextUsable(Statement* stmt, TableRefInfo* table, uint16_t* cursor);
// The next key column of the index from *cursor on, or null after the last.
IdxListColumn* rcIdxNextColumn(Statement* stmt, const IdxListEntry* index, uint16_t* cursor);
// Destroys each entry's column list, then the list.
void rcIdxListFree(List* list);

// True when an index orders the column's keys exactly as its values compare: every type but
// the character and binary ones, whose keys follow the index's own collation and padding.
bool rcIdxOrdersAsValues(const TableRefColumn* column);
