// Predicate analysis into key ranges: whether one predicate can bound one key column of an
// index and with which start and end, the merge of several bounds on one column, and the
// compilation of the chosen bounds into the expression program so that the table node can
// build its start key when the scan starts. Runs inside the prepare.
#pragma once

#include <cstdint>

#include "compiler/index_lists.h"

struct List;
struct ParseNode;
struct QueryBlock;
struct Statement;
struct TableRefColumn;

// The answer of a predicate that does not bound the key column (never posted).
constexpr int16_t kRangeNotUsable = 105;

// Whether the predicate bounds the key column: 0 yes, kRangeNotUsable no, -1 a compile
// failure posted. With compile the value is compiled and the bound stored in the working set
// (combined with what it holds for the column); an IN list leaves its alternatives in *out.
// *residual is set when the predicate must still be evaluated as a filter. In join mode both
// sides are columns and the one that is not the key column is the key value.
int16_t rcPredRange(Statement* stmt, QueryBlock* block, ParseNode* predicate, bool compile,
                    bool negated, const IdxListColumn* key, IdxRangeSet* work, uint32_t* residual,
                    List** out, bool joinMode = false);
// ANDs the stored bound s into the new bound n: 1 when n now holds the tighter of both, 0 when
// the two cannot be compared (n is then as modified so far).
int rcIdxRangeMerge(Statement* stmt, IdxRange* n, const IdxRange* s);
// True when bounding the key by the value would change the comparison's result.
bool rcTypeNarrows(const TableRefColumn* key, const TableRefColumn* value);
// A one-column set on the index's first key column (mode 1 first non-NULL key, 2 last key, 3
// equal to the value) as element 0 of *out: 0 (nothing stored on an equality-only index), -1
// a compile failure posted.
int16_t rcIdxMakeSeekRange(Statement* stmt, const IdxListEntry* index, int mode, ParseNode* value,
                           List** out);
// Marks every set single-row when each binds every key column of the unique index by
// equality: 0, or -1 when some set does not.
int16_t rcIdxCheckSingleRow(const IdxListEntry* index, List* sets);
// A new empty working set on the index in the plan pool's lists: 0, or -1 (no memory).
int16_t rcIdxRangeStart(Statement* stmt, const IdxListEntry* index, IdxRangeSet* work);
