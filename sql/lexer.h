// The SQL lexer: turns the text of one statement into the token kinds of sql/node_kinds.h, one
// token per call, by longest match over single bytes with the rules in a fixed priority. It
// keeps the read position (the index of the last character it fetched from the text), which
// the syntax-error echo marks, so how far it reads ahead is part of its behaviour. All its
// state lives in a Lexer the caller owns (the parse context); there is no process-wide state.
// Errors are recorded in the parse's PrsErrorState (sql/parse_node.h). Case folding goes
// through common/codepage.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct PrsErrorState;

// Limits.
constexpr size_t kLexMaxToken = 1100;           // characters one scan may take (else 1522)
constexpr size_t kLexMaxIdentifier = 64;        // an unquoted identifier (else 1510)
constexpr size_t kLexMaxQuotedIdentifier = 65;  // a quoted identifier token, quotes included
constexpr size_t kLexMaxPath = 295;             // characters of a path's text that are kept
constexpr size_t kLexIdentSlots = 10;           // identifier texts alive at once

// Messages the lexer records.
constexpr uint16_t kLexMsgIdentifierTooLong = 1510;  // "Identifier too long, ..."
constexpr uint16_t kLexMsgReservedWord = 1515;       // "Reserved keyword not allowed."
constexpr uint16_t kLexMsgTokenTooLong = 1522;       // "Token value exceeded maximum length."

// The scanner state of one parse. Zero-initialised it is an empty input; set it up with
// rcLexSetMode, rcLexReset and PrsSetInput before each parse.
struct Lexer {
    const char* input = "";   // the NUL-terminated text
    const char* read = "";    // next character to fetch
    int32_t pos = -1;         // index of the last character fetched; -1 before the first
    uint32_t escapeFlag = 0;  // non-zero: "{" and "--(*" are tokens; zero: they end the input
    // Characters of the current scan followed by those read ahead of the last token.
    char buf[kLexMaxToken + 1] = {};
    size_t bufLen = 0;  // characters in buf
    // Token texts handed to the parser; each stays valid until its slot comes round again.
    char ident[kLexIdentSlots][kLexMaxIdentifier + 1] = {};
    size_t identNext = 0;
    char literal[2][kLexMaxToken + 1] = {};
    size_t literalNext = 0;
    char path[kLexMaxPath + 1] = {};
};

// Starts reading text (not copied; it must outlive the parse): read position -1. The caller
// clears the parse error flag.
void PrsSetInput(Lexer* lex, const char* text);
// The next character of the text (1-255), advancing the read position; -1 at the NUL (the
// position then stays).
int32_t PrsGetChar(Lexer* lex);
// The read position: the index of the last character fetched, -1 when none was.
int32_t PrsGetPos(const Lexer* lex);
void PrsSetPos(Lexer* lex, int32_t pos);
// Empties the token buffer and the read-ahead.
void rcLexReset(Lexer* lex);
// Sets the escape flag (see Lexer::escapeFlag).
void rcLexSetMode(Lexer* lex, uint32_t flag);

// The yylex of the grammar: the next token kind; 0 at the end of the text; -1 when a token
// is too long (1522 recorded); -2 on a character no rule accepts, on "{" or "--(*" with the
// escape flag clear (nothing recorded), on a reserved word (1515) or an identifier over 64
// characters (1510). A quoted identifier over 65 characters records 1510 and gives 0. Every
// result <= 0 ends the token stream. For IDENTIFIER, PATH and the four literal kinds *text
// gets the token text (identifiers without quotes, character literals with theirs); for
// other tokens *text is not written. err may be null (nothing is recorded then).
int rcLexNext(Lexer* lex, PrsErrorState* err, const char** text);

// The token kind of a keyword (case ignored), 0 when word is none. "SVBEGIN" and "SVEND" are
// keywords too.
uint16_t rcLexKeyword(const char* word);
bool rcLexIsKeyword(const char* word);
// Whether word (case ignored) is one of the words the lexer refuses (PROCEDURE, ...).
bool rcLexIsReservedWord(const char* word);
