// The parse tree: the ParseNode record, the statement's parse-node pool the nodes live in,
// node creation, and the tree operations every later stage walks the tree with (linking,
// searching, comparing, copying, climbing, scope lookups of correlation and table names).
// Node kinds are the string-table ids of sql/node_kinds.h. Nodes are never freed one by one:
// the whole pool is released at once.
#pragma once

#include <cstdint>

#include "sql/node_kinds.h"

struct BlockPool;
struct ParseContext;

// One node of a parse tree. A leaf and an inner node differ only in whether child is null.
// The text is held in the pool right after the node (text points there): for a leaf made from
// a text-carrying token (identifier, literal, path) the token text, for keyword and
// punctuation leaves and for inner nodes the empty text. A TTCOL leaf is made with a
// two-blank text whose first two bytes then hold a u16 column number (the text is pool
// memory and may be written through a cast).
struct ParseNode {
    uint16_t kind = 0;
    ParseNode* child = nullptr;   // first child; null for a leaf
    ParseNode* next = nullptr;    // next sibling; null for the last child
    ParseNode* prev = nullptr;    // previous sibling; set only by PrsLinkTree
    ParseNode* parent = nullptr;  // set by PrsLinkTree on the first child of each node only
    uintptr_t attr1 = 0;          // meaning given by the stage that fills it (pointer-sized)
    uintptr_t attr2 = 0;
    const char* text = "";
};

// ---- The error state of a parse ----

// The last error recorded by a parse (lexer, grammar actions, post-parse checks). The flag is
// cleared when a new input is set; the id is not.
constexpr uint16_t kPrsErrorTextSize = 208;
struct PrsErrorState {
    uint32_t flag = 0;                  // 1 once an error was recorded for this input
    uint16_t id = 0;                    // string-table message id
    char text[kPrsErrorTextSize] = {};  // the message, formatted, NUL-terminated
};

// Sets the flag and the id and writes the string-table text of the id into the message,
// with argument substituted for its "%s" when argument is not null. A message longer than
// the buffer is cut to fit.
void PrsSetError(PrsErrorState* err, uint16_t messageId, const char* argument);
// The flag; writes the id when id is not null.
uint32_t PrsGetError(const PrsErrorState* err, uint16_t* id);

// ---- Memory of a tree ----

// A BlockPool (tag 0) for one statement's parse nodes; null when no memory.
BlockPool* rcStmtPoolInit();
// Zero-filled memory from the pool; null when exhausted.
void* rcStmtPoolAlloc(BlockPool* pool, uint16_t size);
// Releases every block of the pool and with it every node.
void rcStmtPoolFreeAll(BlockPool* pool);

// ---- Creating nodes ----

// A leaf of the given kind with a copy of text (null counts as empty); links null,
// attributes zero; null when the pool is exhausted (nothing recorded).
ParseNode* PrsNewLeaf(BlockPool* pool, uint16_t kind, const char* text);
// An inner node over the chain firstChild (may be null); empty text; null when exhausted.
ParseNode* PrsNewNode(BlockPool* pool, uint16_t kind, ParseNode* firstChild);
// The same on the pool of the parse in progress; when it is exhausted they record parse error
// 1503 "Global memory full." in the parse context and return null. (ParseContext is in
// sql/parser.h.)
ParseNode* PrsYyNewLeaf(ParseContext* ctx, uint16_t kind, const char* text);
ParseNode* PrsYyNewNode(ParseContext* ctx, uint16_t kind, ParseNode* firstChild);

// ---- Linking and naming ----

// Sets prev on every node of the chain starting at first and of every chain below it, and
// parent on each node's first child. first gets prev = null; its parent is not changed.
void PrsLinkTree(ParseNode* first);
// 2 for a grammar-symbol kind (1000..1400), else 1 (a token).
int16_t PrsIsSymbol(uint16_t kind);
// The printable name of a kind: a kind below 255 is its own character; otherwise the
// string-table text with that id, at most size bytes with its NUL (the text is cut to fit);
// nothing is written when the id has no text.
void PrsSymbolName(uint16_t kind, char* buffer, uint16_t size);

// ---- Searching (pre-order: a node, its children's chain, then its next sibling) ----

// Stop kind that keeps a search out of subqueries and the other members of a UNION.
constexpr uint16_t kPrsStopSubQuery = 65534;

// Searches start and the nodes after it in its chain, each with its subtree, for a node of
// kind. With skipStart the start node is neither compared nor entered. The children of a
// node of stopKind are not entered (with kPrsStopSubQuery: of SubQuery and Union_Opt nodes);
// a node of the stop kind is itself still compared. Null when nothing matches.
ParseNode* PrsSearchSiblings(ParseNode* start, uint16_t kind, int skipStart, uint16_t stopKind);
// The next node of kind after `after` in the pre-order walk of the forest made of root and
// the siblings that follow it; with after null the walk starts at root. With noDescend the
// subtree of after is skipped. Feed each result back as after to visit every match.
ParseNode* PrsFindNode(ParseNode* root, uint16_t kind, ParseNode* after, int noDescend);
// PrsFindNode with stopKind handed to every sibling search.
ParseNode* PrsFindNodeStop(ParseNode* root, uint16_t kind, ParseNode* after, int noDescend,
                           uint16_t stopKind);
// PrsFindNode with noDescend = 0.
ParseNode* PrsFindNodeFrom(ParseNode* root, uint16_t kind, ParseNode* after);
// The first Expression node after `after` (the first step skipping after's subtree when
// noDescendFirst) whose child chain equals that of expr (PrsTreeEqual); null when none.
ParseNode* PrsFindEqualExpr(ParseNode* root, ParseNode* after, ParseNode* expr, int noDescendFirst);
// The ColName of a bare column reference Expression(Primary(ColName ...)); else null.
ParseNode* PrsExprColName(ParseNode* expr);

// ---- Comparing and copying ----

// 1 when the chains starting at a and b are equal node by node: kinds equal; IDENTIFIER and
// number literals by text ignoring case, CHAR_STR_LIT byte for byte, TTCOL by attr1 and
// column number; a resolved ColName or SetFunctionRef (attr1 set) by attr1 alone, an
// unresolved one by PrsColNameEqual; every other node by its children. Else 0.
int PrsTreeEqual(const ParseNode* a, const ParseNode* b);
// 1 when two column references name the same column: qualifiers compared only when both
// have one, then the column identifiers ignoring case; 1 too when either column is missing.
int PrsColNameEqual(const ParseNode* a, const ParseNode* b);
// Copies the chain starting at first (siblings and all descendants, attributes included)
// into pool, links the copy and stores the copy of first through out: 1, or 0 when the pool
// is exhausted (the partial copy stays in the pool).
int PrsCopyTree(BlockPool* pool, ParseNode** out, const ParseNode* first);

// ---- Climbing ----

// The parent of node (found through its first sibling); null when none.
ParseNode* PrsParentOf(const ParseNode* node);
// The parent of node when it has the given kind, else null.
ParseNode* PrsParentOfKind(const ParseNode* node, uint16_t kind);
// The nearest proper ancestor of node of the given kind; null when none.
ParseNode* PrsFindAncestor(const ParseNode* node, uint16_t kind);

// ---- Scope lookups of correlation and table names ----

// Whether the chain starting at first, searched recursively, declares name: a correlation
// name, or a table name without correlation name (with path given, the table's path must
// equal path too). Names compare ignoring case. 1 / 0.
int PrsFromListDeclares(const ParseNode* first, const char* name, const char* path);
// Whether name is declared by a FROM list visible from node: that of its own query block or
// of an enclosing one. 1 / 0.
int PrsQualifierInScope(const ParseNode* node, const char* name, const char* path);
// The variant for select-list qualifiers: a correlation name, or a table without correlation
// name whose path (pathMode non-zero) or table name (pathMode zero, with the path that
// follows reference, if any, matching the table's) equals name. 1 / 0.
int PrsFromListHasName(const ParseNode* first, const char* name, const ParseNode* reference,
                       int pathMode);

// The table name and path of a TableName node (IDENTIFIER, or PATH then IDENTIFIER): the
// identifier's text, or null; the path's text, or null when there is none.
const char* PrsTableNameOf(const ParseNode* tableName);
const char* PrsTablePathOf(const ParseNode* tableName);
// The correlation name under the CorName_Opt that follows a TableName node, or null.
const char* PrsTableCorrelationOf(const ParseNode* tableName);
