// Table access: the table node (plan node kind 3), where rows enter a plan. It reads its base
// table through the storage interface either by itself, in index or natural order, or one key
// range at a time: the start key is built from the range's start values and sought, and the
// rows are read on until an end test (a filter of the statement's filter program) says that
// the row lies past the range, which answers 102. The index and key-range records it reads
// are the index planning's (compiler/index_lists.h).
#pragma once

#include <cstdint>

#include "compiler/index_lists.h"

struct List;
struct PlanNode;
struct Statement;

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
// posted. When the storage layer cannot hold a key value, or the range of a signed integer
// column holds values on both sides of zero (which its keys keep in two runs, the negative
// values after the largest one), the key ends before that column and so does keyColumns (the
// end tests that run): the scan then holds every row that the bounds of the earlier columns
// allow, and *refused is set.
uint16_t rcIdxRngMakeKey(Statement* stmt, PlanNode* table, uint8_t* op, bool* refused);
// The next row of the table node's key range: 0, 102 or 65535 posted.
uint16_t rcIdxRngFetch(Statement* stmt, PlanNode* table, uint8_t continuation);
// Builds the end tests of a range set once, and the start tests that end a range of a signed
// integer column at its first negative key: 0, or -1 posted.
int16_t rcIdxRngPrepare(Statement* stmt, IdxRangeSet* range);

// Cuts a LIKE pattern at its first "%" or "_": the replacement byte goes there and a NUL
// after it (a pattern without either is left whole).
void rcLikePrefix(char* text, char replacement);
