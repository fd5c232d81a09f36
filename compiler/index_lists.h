// Table index lists: the indexes the storage layer reports for a base table, read once per
// table reference through the index-list catalog object and cached in the reference, and
// the two walks the key-range planning uses (the usable indexes of a table, the key columns
// of one index). Entries live in the statement's query pool with the table references.
#pragma once

#include <cstdint>

#include "executor/table_access.h"

struct List;
struct Statement;
struct TableRefColumn;
struct TableRefInfo;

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
