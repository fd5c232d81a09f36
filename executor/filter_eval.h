// Filter evaluation: runs one filter of the statement's filter program (compiler/filters.h) on
// the current row, with three-valued logic over comparisons, LIKE, IN lists, NULL tests and
// the storage layer's extended predicates. The operands are expression slots run through the
// expression interpreter; values compare through rcCmpValues. Runs without the engine lock.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/filters.h"

struct Statement;

// Evaluates the filter at offset for the current row: *result 1 when the filter is true, 0
// when it is false or unknown. 0, or -1 with the diagnostic posted and *result unchanged.
// (rcFiltEvaluate, in compiler/filters.h, answers the truth value itself.)
int16_t rcFiltEvalPredicate(Statement* stmt, uint16_t offset, uint16_t* result);

// Rewrites a LIKE pattern whose backslash escapes only "%", "_" and a backslash (a backslash
// before any other character stands for itself) into the form rcLikeMatch reads.
void rcFiltLikePattern(const char* pattern, std::string* out);
