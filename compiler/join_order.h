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

struct FromEntry;

// The index order that can stand in for the sort of the block's GROUP BY, DISTINCT or ORDER BY
// temporary table: every sort column a bare column of one table T, read in the order of the
// index of T whose leading key columns match the most sort columns one to one, in order and
// direction (equality-only indexes never give an order). whole: every sort column matched, so
// that the rows come out of the index in exactly the order asked and the sort is not needed;
// otherwise the sort stays and only gets rows that arrive partly ordered.
struct JoinIndexOrder {
    FromEntry* entry;     // T's FROM entry; null when no index order applies
    IdxListEntry* index;  // the winning index of T
    uint16_t matched;     // sort columns matched by its leading key columns
    bool whole;
};
// 0 with *out filled (out->index null when no index order applies), or -1 when the temporary
// table has no columns or T's index list cannot be read.
int16_t rcJoinIndexOrder(Statement* stmt, QueryBlock* block, JoinIndexOrder* out);

// After the plan is assembled: when the rows of the block's GROUP BY, DISTINCT or ORDER BY
// temporary table would come out of an index in exactly the order the sort gives, the table
// is read in that index's order and the temporary table is removed from the plan. That holds
// only when the index's table drives the whole plan below the temporary table and is read by
// itself from end to end (no key range, no index join), every sort column is matched, and
// every matched key column is neither nullable nor of a character or binary type (whose index
// collation and NULL placement need not be the sort's). Otherwise the plan is left as it is.
// 0, or -1 when the index list cannot be read.
int16_t rcJoinApplyIndexOrder(Statement* stmt, QueryBlock* block);
