// Builders of the small subtrees that view expansion and view definition splice into a
// parse tree: a qualified column reference, a correlation name, a parenthesised search
// condition, a select item for a column, and a column alias. Nodes come from the given pool.
#pragma once

#include <cstdint>

struct BlockPool;
struct ParseNode;
struct Statement;

// Qualifies the column reference colName with tableName (nothing changes when tableName is
// null): its children become TabNameOrCorName(IDENTIFIER tableName) "." ColId, the ColId a
// new one over columnName when given, else the one found under colName. An existing
// qualifier is replaced. 0; -1 when the pool is exhausted (the reference is left as it was).
int16_t rcPrsQualifyColumn(BlockPool* pool, ParseNode* colName, const char* tableName,
                           const char* columnName);
// Makes CorName_Opt(CorName(IDENTIFIER name)) the next sibling of node, dropping what
// followed it, when name is given and not empty. 0; -1 when the pool is exhausted.
int16_t rcPrsCorrelation(BlockPool* pool, ParseNode* node, const char* name);
// SearchCond(BooleanPrimary("(" cond ")")), linked; cond must be a single node (its next is
// overwritten). Null when the pool is exhausted.
ParseNode* rcPrsParenSearchCond(BlockPool* pool, ParseNode* cond);
// SelSubListItem(Expression(Primary(ColName(x)))), x being ColId(IDENTIFIER columnName),
// preceded by TabNameOrCorName(IDENTIFIER tableName) "." when tableName is given. Not
// linked. Null when the pool is exhausted.
ParseNode* rcPrsColumnRef(Statement* stmt, BlockPool* pool, const char* tableName,
                          const char* columnName);
// Makes ColAlias_Opt(IDENTIFIER alias) the next sibling of node and relinks node. 0; -1 when
// the pool is exhausted.
int16_t rcPrsColAlias(Statement* stmt, BlockPool* pool, ParseNode* node, const char* alias);
