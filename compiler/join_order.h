// Join ordering: the block's FROM entries become one left-deep tree of join entries, and the
// inner table of each join whose predicates can drive one of its indexes is read by key range
// for every outer row (an index join).
#pragma once

#include <cstdint>

struct List;
struct QueryBlock;
struct Statement;
struct TableRefInfo;
struct IdxListEntry;

// The index of the table that the join predicates (JoinPred) bound on the most leading key
// columns (a unique one on a tie, else the first), or null; *count receives that number.
IdxListEntry* rcIdxJoinChoose(Statement* stmt, QueryBlock* block, List* preds, TableRefInfo* table,
                              uint16_t* count);
