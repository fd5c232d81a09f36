// The semantic pass of a prepared statement: opens every table the statement names, resolves
// every column and table name to its table reference, gives every expression a type record
// (a TableRefColumn from the statement's scratch pool), types the parameter markers from the
// operands they meet (with their parameter records and descriptions), names extended
// predicates after the storage layer's procedures and checks predicates for comparable
// types. Relies on the parse tree, the table references, the parameter records and the
// connection's type tables and procedure list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Connection;
struct ParseNode;
struct Statement;
struct TableRefColumn;
struct TableRefInfo;

// Engine type of a parameter marker whose type is not known yet.
constexpr int16_t kSemUnknownParamType = 22222;
// Answer of rcSemTypeExpr for a bare parameter marker of unknown type.
constexpr int32_t kSemBareParam = 1111;
// Node that names the storage procedure of an extended predicate ({pred ...}): placed by
// rcSemExtPredicate in the naming argument's place, with that argument's identifier as its
// only child.
constexpr uint16_t kKindExtPredName = 11351;

// Description of one parameter marker (element of the statement's paramDescs, by number).
struct ParamDesc {
    uint32_t typeIndex;  // the SQL type's index in the connection's type map
    uint32_t precision;
    uint16_t scale;
    uint32_t attributes;
};

// The whole pass over the statement's parse tree: 0, or -1 with the diagnostic posted.
int16_t rcSemCheckSelect(Statement* stmt);
// Resolves names and types expressions in the chain starting at node: low 16 bits 0, 65535
// (posted) or a message id not yet posted.
uint32_t rcSemCheckExpr(Statement* stmt, ParseNode* node);
// Predicate checks over the chain: 0, or -1 posted.
int16_t rcSemCheckPredicate(Statement* stmt, ParseNode* node);
// Types one node: 0, kSemBareParam, 11404 (not posted) or 65535 (posted).
int32_t rcSemTypeExpr(Statement* stmt, ParseNode* node, TableRefColumn** record);
// Result type of a binary operator: 0, or 11404 (not posted).
int16_t rcSemBinaryType(Statement* stmt, const TableRefColumn* left, const TableRefColumn* right,
                        uint16_t op, TableRefColumn* out);
uint32_t rcTypesCompatible(Statement* stmt, int16_t a, int16_t b);
// 0, or the message id of the refusal (not posted).
uint16_t rcSemPredCompatible(Statement* stmt, const TableRefColumn* left,
                             const TableRefColumn* right, uint16_t op);
int16_t rcSemResolveColumn(Statement* stmt, const char* columnName, TableRefColumn** column);
int16_t rcSemResolveTable(Statement* stmt, const char* qualifier, const char* columnName,
                          TableRefColumn** column);
// Types a ScalarFn node whose attr1 holds its signature row: 0, or -1 posted.
int16_t rcSemTypeScalarFn(Statement* stmt, ParseNode* fn, TableRefColumn** record);
// Gives every parameter marker of the subtree the record's type (unknown when null): in its
// attr1, in its parameter record (found by its number, attr2) as the SQL type the marker must
// have, and in its description. *found becomes 1 when a marker was met. 0, or -1 posted.
int16_t rcSemTypeNode(Statement* stmt, ParseNode* subtree, const TableRefColumn* record,
                      int* found);
int16_t rcSemSetParamType(Statement* stmt, uint32_t number, const TableRefColumn* record);
// The attribute word of a described value (result column or parameter marker): the type
// row's word with the nullable bit kept only for a nullable value, the signed and unsigned
// bits taken from the record's flags, and bit 0x400 kept only for a bare column reference
// whose record carries it.
uint32_t rcSemTypeAttributes(const Connection* con, uint32_t typeIndex, uint16_t flags,
                             bool bareColumn);
// Names every extended predicate of the tree not yet named: the first argument that is a bare
// column whose identifier names a storage procedure at that argument position. 0, or -1
// with 11486 (or 5136) posted.
int16_t rcSemExtPredicate(Statement* stmt, ParseNode* tree);
// Types the parameter arguments of the named extended predicates from the procedure's
// argument descriptions, else from the common type of their column arguments. 0, or -1
// with 11452 (or 5136) posted.
int16_t rcSemExtPredTypes(Statement* stmt, ParseNode* tree);
// Checks the ON condition of a LeftOuterJoin node: 0, or -1 posted.
int16_t rcSemCheckOnCond(Statement* stmt, ParseNode* leftOuterJoin);
// Checks the values of an IN predicate against its left operand: 0, or -1 posted.
int16_t rcSemCheckInList(Statement* stmt, ParseNode* in);
// Every column of the chain must belong to one of the allowed tables (a subquery adds its
// own for its walk): 0, or -1 with 11485 posted.
int16_t rcSemCheckSubqCols(Statement* stmt, std::vector<const TableRefInfo*>* allowed,
                           ParseNode* node);
// Hands the conversion target of mixed character operands down an expression (attr2 of its
// binary Expressions): 0, or -1 with 11404 posted.
int16_t rcSemPropagateType(Statement* stmt, ParseNode* node, int16_t target);
// In a UNION, gives the character items at each select-list position the largest length any
// select list of the statement has there. 0.
int16_t rcSemUnionOpt(Statement* stmt, ParseNode* root);
// Appends the text of the chain to buffer (NUL-terminated, at most limit bytes with the NUL).
void rcSemExprText(const ParseNode* node, char* buffer, size_t limit);
// 0 for a device name, else 1 (always 1 when the storage layer lets any name through).
uint32_t rcTblNameNotDevice(Statement* stmt, const char* name);
