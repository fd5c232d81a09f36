// The parse entry: rcPrsParse turns the SQL text of one statement into a parse tree in a
// node pool the caller owns, recognising USE by hand and handing every other text to the
// LALR(1) grammar (sql/grammar.y) fed by the lexer, then links the tree and runs the
// post-parse checks. All state of a parse lives in a ParseContext, so parses on different
// contexts may run at the same time.
#pragma once

#include <cstdint>

#include "sql/lexer.h"
#include "sql/parse_node.h"

struct BlockPool;

// Limits the grammar's actions enforce.
constexpr uint16_t kPrsMaxSelectItems = 300;  // select items, counted across subqueries
constexpr uint16_t kPrsMaxInValues = 300;     // values of one IN list
constexpr uint16_t kPrsMaxColumnDefs = 256;   // column definitions of CREATE TABLE
constexpr uint32_t kPrsStackDepth = 1600;     // parser state stack
// Height of any tree the parser builds. Long operator chains (A+B+C...) and nested
// parentheses or subqueries grow a tree without bound otherwise, and every later stage walks
// it recursively; beyond this height the parse fails with 1502.
constexpr uint32_t kPrsMaxTreeHeight = 1000;

// rcPrsParse results.
constexpr int32_t kPrsSyntaxError = 0;
constexpr int32_t kPrsParsed = 1;
constexpr int32_t kPrsNoMemory = 2;
constexpr int32_t kPrsNameError = 3;
constexpr int32_t kPrsSemanticError = 4;
constexpr int32_t kPrsTokenTooLong = 5;

// The message of a syntax error that has no message of its own.
constexpr uint16_t kPrsMsgSyntaxError = 1502;

// rcPrsUseStmt results.
constexpr uint32_t kPrsUseBuilt = 1;
constexpr uint32_t kPrsUseMalformed = 0;
constexpr uint32_t kPrsNotUse = 4;

// The state of one parse: the node pool, the tree being built, the error state, the
// grammar's counters and the lexer. The error state and the lexer's read position stay
// readable after the parse, for the syntax-error report.
struct ParseContext {
    BlockPool* pool = nullptr;
    ParseNode* root = nullptr;
    PrsErrorState error;
    uint16_t selectItems = 0;
    uint16_t inValues = 0;
    uint16_t columnDefs = 0;
    Lexer lexer;
};

// Parses text into *root (pool owns the nodes): 1 parsed and checked; 0 syntax error; 2 no
// memory (1503); 3 name error; 4 semantic error (or 1527); 5 a token too long (1522). *root is
// set also when a post-parse check fails, null when the text was not accepted. The message of
// every failure is in ctx->error. escapeFlag is handed to the lexer.
int32_t rcPrsParse(ParseContext* ctx, BlockPool* pool, const char* text, ParseNode** root,
                   uint32_t escapeFlag);
// Recognises USE: 1 built USESTMT(IDENTIFIER "USE", PATH path) into *root; 0 a malformed USE
// (the lexer's read position marks the fault); 4 not a USE statement.
uint32_t rcPrsUseStmt(ParseContext* ctx, const char* text, ParseNode** root);
// The message of the last recorded error.
inline const char* PrsErrorText(const ParseContext* ctx) { return ctx->error.text; }

// ---- Used by the grammar's actions (sql/grammar.y) ----

// Runs the generated parser on the context's lexer: 0 accepted (ctx->root set), 1 not.
int PrsGrammarParse(ParseContext* ctx);
// The next token for the grammar; *text gets the token text of text-carrying tokens.
int PrsGrammarLex(ParseContext* ctx, const char** text);
// Leaf and inner node of the parse in progress; null (with the error recorded) when the pool
// is exhausted (1503) or the node would make the tree too high (1502).
ParseNode* PrsGrammarLeaf(ParseContext* ctx, uint16_t kind, const char* text);
ParseNode* PrsGrammarNode(ParseContext* ctx, uint16_t kind, ParseNode* chain);
// The PATH leaf of a path prefix (trimmed when trim) or owner prefix, with its double quotes
// checked; null with 1526 recorded when they are wrong.
ParseNode* PrsGrammarPath(ParseContext* ctx, const char* text, bool trim);
// Expression(a) "op" Expression(b).
ParseNode* PrsGrammarBinary(ParseContext* ctx, ParseNode* a, uint16_t op, ParseNode* b);
// name "(" SFParmsOrVoid(args) ")".
ParseNode* PrsGrammarCall(ParseContext* ctx, ParseNode* name, ParseNode* args);
// An argument of a vendor predicate: an AND or OR leaf itself, anything else in Expression.
ParseNode* PrsGrammarVendorArg(ParseContext* ctx, ParseNode* arg);
// The literal of a date, time or timestamp escape re-kinded to VENDORSTR_LIT and typed
// (attr1 9, 10 or 11), in Literal; null when the word or literal is wrong (with 1532 recorded
// when the text is a valid value of another of the three kinds).
ParseNode* PrsGrammarDateTime(ParseContext* ctx, const char* word, ParseNode* literal);
