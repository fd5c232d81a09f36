// Index choice: the candidate accesses of a table from its own predicates, their scores, the
// best one as the table node's candidate index, and the row estimate of the node; then the
// key ranges of the chosen candidate, compiled when the plan builder makes the table's
// restrictions. Candidates live in the statement's rangeList (plan pool).
#pragma once

#include <cstdint>

#include "compiler/index_lists.h"

struct List;
struct ParseNode;
struct PlanTable;
struct QueryBlock;
struct Statement;
struct TableRefInfo;

// Kinds of IdxCandidate: an AND range on leading key columns; ORed equalities whose first
// alternative binds one key column, or two and more.
constexpr uint8_t kCandidateAnd = 1;
constexpr uint8_t kCandidateOrOne = 2;
constexpr uint8_t kCandidateOrMany = 3;

// One key column an OR alternative binds by equality (element of an alternative's list).
struct IdxOrBound {
    IdxListColumn* key;
    ParseNode* comparison;  // the ComparePredicate
};

// A predicate recorded for a key column: keepAsFilter is set when the range does not answer
// it exactly.
struct IdxMatchPred {
    uint32_t keepAsFilter;
    ParseNode* predicate;
};

// A matched leading key column with its predicates (IdxMatchPred) in the table's order.
struct IdxMatchColumn {
    IdxListColumn* key;
    List* preds;
};

// One candidate access of one table (element of the statement's rangeList).
struct IdxCandidate {
    uint8_t kind;
    TableRefInfo* table;
    IdxListEntry* index;
    uint16_t score;
    List* matches;  // IdxMatchColumn in key order; for the OR kinds, one List of IdxOrBound
                    // per alternative
};

// Chooses the table node's candidate index from its predicates and estimates its rows: 0, or
// -1 posted (the table then gets no index).
int16_t rcPredToRange(Statement* stmt, QueryBlock* block, PlanTable* table);
// Appends the OR candidates of the table's compound predicates to rangeList: 0, or -1.
int16_t rcIdxCandidatesOr(Statement* stmt, List* preds, TableRefInfo* table);
// Appends the AND candidates of the table's predicates (PushedPred) to rangeList: 0, or -1.
int16_t rcIdxCandidatesAnd(Statement* stmt, QueryBlock* block, List* preds, TableRefInfo* table);
// The table node's estimated rows from its predicates and the best candidate (or null).
void rcIdxEstimateRows(PlanTable* table, List* preds, const IdxCandidate* best);
// The best candidate of the table (on the index when one is given): the highest score, the
// first one on a tie; null when none.
IdxCandidate* rcIdxBestCandidate(Statement* stmt, const TableRefInfo* table,
                                 const IdxListEntry* index);
