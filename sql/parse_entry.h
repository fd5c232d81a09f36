// The statement parse entry: parses one SQL text into a parse tree with stored views merged
// in and the post-parse checks run, and turns a failed parse into the statement's
// diagnostics (a syntax error echoes the text with "<< ??? >>" where the lexer stopped). The
// prepare and the native-SQL translation call it, each with a PrepareContext of its own.
#pragma once

#include <cstdint>

struct BlockPool;
struct ParseContext;
struct ParseNode;
struct Statement;

// Parses text into a tree whose nodes live in a parse-node pool made for it: 0 with *root and
// *pool set, or -1 with the diagnostics posted on the statement (5124 "37000Syntax Error."
// with the parser's message, 5136 when no memory); *root and *pool are null then.
int16_t rcParseStatement(Statement* stmt, const char* text, ParseNode** root, BlockPool** pool);
// The full form. With parsed set, *root is a tree already parsed into *pool (a subquery's
// first child) and only the view expansion runs on it. viewCounter (may be null) counts the
// view texts parsed across the whole statement.
int16_t rcParseStatement(Statement* stmt, const char* text, ParseNode** root, BlockPool** pool,
                         uint16_t* viewCounter, bool parsed);

// Posts the diagnostics of a failed rcPrsParse of text on ctx: the echo and a plain 5124 for
// a syntax error (0), 5136 for no memory (2), 5124 with the parser message for a name or
// semantic error (3, 4), 5124 with "Value too long." for a token too long (5).
void rcParseReportError(Statement* stmt, const char* text, int32_t result, const ParseContext* ctx);
