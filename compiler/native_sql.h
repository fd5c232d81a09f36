// Native SQL: the length check and copy of the text SQLPrepare hands the engine, and the
// translation behind SQLNativeSql, which parses the text on a temporary statement and writes
// it back from the parse tree. The regenerated text quotes what needs quoting, so a literal's
// contents or an odd identifier never turn into SQL of their own.
#pragma once

#include <cstdint>
#include <string>

struct Connection;
struct ParseNode;
struct Statement;

// With a statement (SQLPrepare): copies text into out (outSize bytes) and its length into
// *outLength when it has at most the engine's longest text of characters and fits the buffer
// with its terminator; else posts 5124 "37000Syntax Error." on the statement with the text of
// 11313 filled with the maximum it met, and answers -1. Without a statement (SQLNativeSql):
// the text regenerated from its parse tree, cut to out (5102 "01004Data truncated." posted on
// the connection and 1 answered when it was cut; no copy without out), its whole length in
// *outLength; a parse failure's diagnostics are moved to the connection and -1 answered.
// 0 otherwise.
int16_t rcDrsNativeSql(Connection* con, Statement* stmt, const char* text, char* out,
                       uint32_t outSize, uint32_t* outLength);

// Appends the SQL text of the forest that starts at first (the node and its following
// siblings): every leaf in tree order followed by one blank, the last blank removed.
void rcSqlFromTree(const ParseNode* first, std::string* out);
// Appends a character literal: the leaf's text (with or without its enclosing quotes) between
// single quotes, each single quote inside doubled.
void rcSqlAppendLiteral(std::string* out, const char* text);
// Appends an identifier as it stands when it reads back as the same plain identifier, else
// between double quotes with each double quote inside doubled.
void rcSqlAppendIdentifier(std::string* out, const char* name);
// True when the name must be quoted to read back as one identifier: empty, not a letter
// followed by letters, digits and underscores, or a keyword or reserved word.
bool rcSqlIdentifierNeedsQuotes(const char* name);
