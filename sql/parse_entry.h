// The statement parse entry: parses one SQL text into a parse tree with stored views merged
// in and the post-parse checks run. The prepare and the native-SQL translation call it under
// the engine lock, with the statement's prepare context set.
#pragma once

#include <cstdint>

struct BlockPool;
struct ParseNode;
struct Statement;

// Parses text into a tree whose nodes live in a parse-node pool made for it: 0 with *root and
// *pool set, or -1 with the diagnostic posted on the statement (5124 "37000Syntax Error."
// with the parser's message).
int16_t rcParseStatement(Statement* stmt, const char* text, ParseNode** root, BlockPool** pool);
