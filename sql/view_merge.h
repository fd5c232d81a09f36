// View expansion: a query that names a stored view is rewritten so that the view's tables
// take the reference's place, the query's references to the view's columns become copies of
// the view's select-list expressions, and the view's WHERE, GROUP BY, HAVING and DISTINCT are
// carried into the query. The parse entry parses each view's text and merges it here; what
// is left is one flat query. Relies on the parse tree, its builders and the view store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BlockPool;
struct ParseNode;
struct Statement;
struct ViewEntry;

constexpr uint32_t kMsgGroupedView = 11477;    // "S1000Grouped view access violation."
constexpr uint32_t kMsgViewCoalesce = 11481;   // "S1000'View coalesce error."
constexpr uint32_t kMsgViewOuterJoin = 11495;  // views with outer join clauses
constexpr uint32_t kMsgViewUnion = 11492;      // views with UNION

// Looks name (with its path) up as a stored view and reads its definition, which then is the
// store's current one: 0 a view (*entry, *columnCount set), 1000 not a view, -1 posted.
int16_t rcViewLookUp(Statement* stmt, const char* path, const char* name, uint16_t* columnCount,
                     ViewEntry** entry);
// The column names of a stored view in column order: 0 a view, 1000 not a view, -1 posted.
int16_t rcViewColumnNames(Statement* stmt, const char* path, const char* name,
                          std::vector<std::string>* names);

// Merges viewTree, the parsed (and already expanded) text of the view viewName, into tree,
// whose first FROM list names the view, under the reference's correlation name (or none) and
// path. New nodes and copies come from pool, the outer tree's, so the view's own pool may be
// freed afterwards. counter is the view's number, used for the aliases of its tables
// ("View%dTab%d"). 0, or -1 with the diagnostic posted (11477, 11481, 5124, 5136).
int16_t rcViewMerge(Statement* stmt, BlockPool* pool, const char* viewName, const char* correlation,
                    const char* path, ParseNode* tree, ParseNode* viewTree, uint16_t counter);
