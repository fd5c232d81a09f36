// The checks a freshly parsed tree must pass before the parse reports success (ORDER BY with
// UNION, names, semantics), the two checks query analysis runs later (grouping, set-function
// context), the scalar-function signature table, and the small tree helpers the grammar's
// actions and the later rewrites use. Checks report through the parse's error state
// (PrsSetError) and answer 1 passed, 0 error recorded.
#pragma once

#include <cstdint>

struct ParseNode;
struct PrsErrorState;

// One row of the scalar-function signature table. paramClass: 0 any, 1 character,
// 2 numeric, 5 date, 6 numeric count or position.
struct ScalarFnSignature {
    char name[65];
    uint8_t code;
    uint16_t paramCount;
    uint8_t paramClass[4];
};

// The 23 rows in table order, then a row with an empty name.
const ScalarFnSignature* PrsScalarFnTable();

// Clause names handed to the checks' messages.
inline constexpr const char* kClauseWhere = "WHERE";
inline constexpr const char* kClauseUpdate = "UPDATE";
inline constexpr const char* kClauseOuterJoin = "OUTER JOIN";
inline constexpr const char* kClauseGroupBy = "GROUP BY";
inline constexpr const char* kClauseOrderBy = "ORDER BY";
inline constexpr const char* kClauseHaving = "HAVING";
inline constexpr const char* kClauseSelectList = "SELECT LIST";

// ---- Post-parse checks, run in this order on the linked tree ----

// With UNION, ORDER BY may name result columns by number only (1536).
int PrsCheckOrderBy(PrsErrorState* err, ParseNode* root);
// Qualifiers in scope, unique column and table-reference names, CREATE TABLE constraint
// columns, scalar-function signatures (1501, 1504, 1506, 1507, 1508, 1520, 1521, 1525, 1534).
int PrsCheckNames(PrsErrorState* err, ParseNode* root);
// Placement of set functions, grouping in HAVING, subquery shape, value lists, IF
// conditions, parameters in ORDER BY (1514, 1516, 1519, 1524, 1528, 1529, 1530).
int PrsCheckSemantics(PrsErrorState* err, ParseNode* chain, ParseNode* root);

// ---- Checks run by query analysis ----

// Every column of the expressions starting at first must be grouped by groupBy (a
// GroupBy_Opt node, or the clause before a HAVING); else 1519 naming the column and clause.
int PrsCheckGroupBy(PrsErrorState* err, ParseNode* first, ParseNode* groupBy, const char* clause);
// The first set function of subtree must stand where set functions are allowed; else 1524.
int PrsCheckSetFnContext(PrsErrorState* err, ParseNode* subtree, const char* clause);

// ---- Pieces of the checks ----

// Finds the signature of a ScalarFn node (stored in its attr1) and, for CONVERT, turns the
// type-name argument into a TYPENUM whose attr1 holds the type name and whose identifier
// text becomes the type number (1520, 1521, 1525).
int PrsCheckScalarFn(PrsErrorState* err, ParseNode* fn);
// Qualifiers, paths and scalar functions of a select list against its query's FROM list
// (1504, 1534, and those of PrsCheckScalarFn).
int PrsCheckSelectList(PrsErrorState* err, ParseNode* first, ParseNode* selectList);

// ---- Tree helpers ----

// newNode takes over old's prev, next and parent links (neighbours and the parent's child
// link now lead to it); old's three links are cleared.
void PrsReplaceNode(ParseNode* oldNode, ParseNode* newNode);
// On a new ColName: when the first child has a next sibling that has a next sibling, the
// chain after that third child is cut off and becomes the node's next sibling.
void PrsMoveSibling(ParseNode* node);
// Removes a trailing "\" or "." from a path longer than 2 characters; a text whose second
// character is ":" keeps it unless it is longer than 3 characters (C:\ keeps it).
void PrsTrimPath(char* path);
// Removes a leading double quote and a closing one that ends the text or stands just before
// a trailing "\" or "."; 0 when only one of the two was there or a quote remains, else 1.
int PrsCheckPathQuotes(char* path);
