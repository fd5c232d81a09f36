// The SQL lexer. Each rule is a small automaton; a scan runs all of them side by side over the
// characters of the token (the buffered read-ahead first, then the text), stops as soon as no
// rule can go on, and takes the longest prefix some rule accepts, the earlier rule winning a
// tie. The read position advances only when a character is fetched from the text, so a token
// after which no rule can continue (such as "(" or "=") reads nothing ahead.
#include "sql/lexer.h"

#include <cstring>

#include "common/codepage.h"
#include "sql/node_kinds.h"
#include "sql/parse_node.h"

namespace {

struct Keyword {
    const char* word;
    uint16_t kind;
};

constexpr Keyword kKeywords[] = {
    {"ADD", kTokAdd},
    {"ALL", kTokAll},
    {"ALTER", kTokAlter},
    {"AND", kTokAnd},
    {"ANY", kTokAny},
    {"AS", kTokAs},
    {"ASC", kTokAsc},
    {"AVG", kTokAvg},
    {"BETWEEN", kTokBetween},
    {"BY", kTokBy},
    {"CASCADE", kTokCascade},
    {"CHECK", kTokCheck},
    {"COUNT", kTokCount},
    {"CREATE", kTokCreate},
    {"DEFAULT", kTokDefault},
    {"DELETE", kTokDelete},
    {"DESC", kTokDesc},
    {"DISTINCT", kTokDistinct},
    {"DROP", kTokDrop},
    {"EXISTS", kTokExists},
    {"FOREIGN", kTokForeign},
    {"FROM", kTokFrom},
    {"GRANT", kTokGrant},
    {"GROUP", kTokGroup},
    {"HAVING", kTokHaving},
    {"IF", kTokIf},
    {"IN", kTokIn},
    {"INDEX", kTokIndex},
    {"INSERT", kTokInsert},
    {"INTO", kTokInto},
    {"IS", kTokIs},
    {"JOIN", kTokJoin},
    {"KEY", kTokKey},
    {"LEFT", kTokLeft},
    {"LIKE", kTokLike},
    {"MAX", kTokMax},
    {"MIN", kTokMin},
    {"NOT", kTokNot},
    {"NULL", kTokNull},
    {"ON", kTokOn},
    {"OR", kTokOr},
    {"ORDER", kTokOrder},
    {"OUTER", kTokOuter},
    {"PRIMARY", kTokPrimary},
    {"PUBLIC", kTokPublic},
    {"REFERENCES", kTokReferences},
    {"RESTRICT", kTokRestrict},
    {"REVOKE", kTokRevoke},
    {"SELECT", kTokSelect},
    {"SET", kTokSet},
    {"SUM", kTokSum},
    {"SVBEGIN", kTokSvBegin},
    {"SVEND", kTokSvEnd},
    {"TABLE", kTokTable},
    {"TO", kTokTo},
    {"UNION", kTokUnion},
    {"UNIQUE", kTokUnique},
    {"UPDATE", kTokUpdate},
    {"USER", kTokUser},
    {"VALUES", kTokValues},
    {"VIEW", kTokView},
    {"WHERE", kTokWhere},
};

constexpr const char* kReservedWords[] = {"AUTHORIZATION", "COBOL",     "ESCAPE",
                                          "LANGUAGE",      "MODULE",    "OPTION",
                                          "PRIVILEGES",    "PROCEDURE", "SCHEMA"};

// ---- Character classes ----

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x7F; }
bool isAsciiLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isWordChar(int c) { return isLetter(c) || isDigit(c) || c == '_'; }
bool isBlank(int c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == 0x8D; }
bool isSeparator(int c) { return c == '\\' || c == '/'; }
// c equals the upper-case ASCII letter up, in either case.
bool isLetterOf(int c, char up) { return c == up || c == up + ('a' - 'A'); }

// ---- The rules' automata ----

// The rules in priority order: of two rules that accept the same longest prefix, the earlier
// one gives the token. The comparison operators share one automaton, so do the single
// characters; no two of the characters or operators in one automaton ever tie.
enum Rule : int {
    kRuleString,    // 'text'
    kRuleInteger,   // D+
    kRuleApprox,    // mantissa E [+-] D+
    kRuleDecimal,   // D+ . D*  |  . D+
    kRuleNotLike,   // NOT B+ LIKE
    kRuleQuotedId,  // "name"
    kRuleWord,      // L W*
    kRuleSvBegin,   // --(*
    kRuleSvEnd,     // *)--
    kRuleCompare,   // < > <= >= = <>
    kRuleSingle,    // * , ? ( ) + - \ / . { } "
    kRulePath,      // directory path ending in a separator
    kRuleBlank,     // B+
    kRuleOther,     // any other character but line feed
    kRuleCount
};

constexpr int kDead = -1;

// The path automaton runs several forms at once: its state is a set of these bits.
enum PathState : int {
    kPathStart = 1,
    kPathAfterSep = 2,   // accepting: a separator ended the path so far
    kPathComponent = 4,  // inside a component (L W*)
    kPathOneBack = 8,    // "\" of a server path
    kPathTwoBack = 16,   // "\\"
    kPathServer = 32,    // "\\" L+
    kPathDrive = 64,     // drive letter
    kPathColon = 128,    // drive letter and ":"
};

int stepPath(int s, int c) {
    int n = 0;
    if (s & kPathStart) {
        if (isSeparator(c)) n |= kPathAfterSep;
        if (c == '\\') n |= kPathOneBack;
        if (isAsciiLetter(c)) n |= kPathDrive;
    }
    if ((s & kPathAfterSep) && isLetter(c)) n |= kPathComponent;
    if (s & kPathComponent) {
        if (isWordChar(c)) n |= kPathComponent;
        if (isSeparator(c)) n |= kPathAfterSep;
    }
    if ((s & kPathOneBack) && c == '\\') n |= kPathTwoBack;
    if ((s & (kPathTwoBack | kPathServer)) && isLetter(c)) n |= kPathServer;
    if ((s & kPathServer) && isSeparator(c)) n |= kPathAfterSep;
    if ((s & kPathDrive) && c == ':') n |= kPathColon;
    if ((s & kPathColon) && isSeparator(c)) n |= kPathAfterSep;
    return n ? n : kDead;
}

// The next state of rule r from state s (0 is every rule's start) on character c.
int step(int r, int s, int c) {
    switch (r) {
        case kRuleString:
        case kRuleQuotedId: {
            const int q = r == kRuleString ? '\'' : '"';
            if (s == 0) return c == q ? 1 : kDead;
            if (s == 1) return c == q ? 2 : 1;  // inside
            return c == q ? 1 : kDead;          // after a quote: a doubled one goes on
        }
        case kRuleInteger: return isDigit(c) ? 1 : kDead;
        case kRuleApprox:
            // 1 D+, 2 D+ "." D* or "." D+, 3 ".", 4 after E, 5 after the sign, 6 exponent digits
            switch (s) {
                case 0: return isDigit(c) ? 1 : c == '.' ? 3 : kDead;
                case 1: return isDigit(c) ? 1 : c == '.' ? 2 : isLetterOf(c, 'E') ? 4 : kDead;
                case 2: return isDigit(c) ? 2 : isLetterOf(c, 'E') ? 4 : kDead;
                case 3: return isDigit(c) ? 2 : kDead;
                case 4: return isDigit(c) ? 6 : (c == '+' || c == '-') ? 5 : kDead;
                default: return isDigit(c) ? 6 : kDead;
            }
        case kRuleDecimal:
            // 1 D+, 2 accepting, 3 "."
            switch (s) {
                case 0: return isDigit(c) ? 1 : c == '.' ? 3 : kDead;
                case 1: return isDigit(c) ? 1 : c == '.' ? 2 : kDead;
                default: return isDigit(c) ? 2 : kDead;
            }
        case kRuleNotLike:
            // N O T, blanks (state 4), L I K E (state 8 accepts and ends)
            switch (s) {
                case 0: return isLetterOf(c, 'N') ? 1 : kDead;
                case 1: return isLetterOf(c, 'O') ? 2 : kDead;
                case 2: return isLetterOf(c, 'T') ? 3 : kDead;
                case 3: return isBlank(c) ? 4 : kDead;
                case 4: return isBlank(c) ? 4 : isLetterOf(c, 'L') ? 5 : kDead;
                case 5: return isLetterOf(c, 'I') ? 6 : kDead;
                case 6: return isLetterOf(c, 'K') ? 7 : kDead;
                case 7: return isLetterOf(c, 'E') ? 8 : kDead;
                default: return kDead;
            }
        case kRuleWord: return (s == 0 ? isLetter(c) : isWordChar(c)) ? 1 : kDead;
        case kRuleSvBegin:
        case kRuleSvEnd: {
            const char* seq = r == kRuleSvBegin ? "--(*" : "*)--";
            return s < 4 && c == seq[s] ? s + 1 : kDead;
        }
        case kRuleCompare:
            // 1 "<", 2 ">", 3 a finished operator
            if (s == 0) return c == '<' ? 1 : c == '>' ? 2 : c == '=' ? 3 : kDead;
            if (s == 1) return (c == '=' || c == '>') ? 3 : kDead;
            if (s == 2) return c == '=' ? 3 : kDead;
            return kDead;
        case kRuleSingle: return s == 0 && c != 0 && std::strchr("*,?()+-\\/.{}\"", c) ? 1 : kDead;
        case kRulePath: return stepPath(s == 0 ? kPathStart : s, c);
        case kRuleBlank: return isBlank(c) ? 1 : kDead;
        case kRuleOther: return s == 0 && c != '\n' ? 1 : kDead;
        default: return kDead;
    }
}

bool accepts(int r, int s) {
    switch (r) {
        case kRuleString:
        case kRuleQuotedId: return s == 2;
        case kRuleApprox: return s == 6;
        case kRuleDecimal: return s == 2;
        case kRuleNotLike: return s == 8;
        case kRuleSvBegin:
        case kRuleSvEnd: return s == 4;
        case kRulePath: return s > 0 && (s & kPathAfterSep);
        default: return s > 0;  // integer, word, compare, single, blank, other
    }
}

// Whether rule r in state s can take any further character at all.
bool canGoOn(int r, int s) {
    switch (r) {
        case kRuleNotLike: return s < 8;
        case kRuleSvBegin:
        case kRuleSvEnd: return s < 4;
        case kRuleCompare: return s < 3;
        case kRuleSingle:
        case kRuleOther: return s == 0;
        default: return true;
    }
}

// ---- Actions ----

bool equalsNoCase(const char* a, const char* b) { return rcCpCompareNoCase(a, b) == 0; }

// USINT_LIT up to 2147483648, DECNUM_LIT beyond, by digit count and then by text.
uint16_t integerKind(const char* digits, size_t n) {
    if (n < 10) return kTokUsintLit;
    if (n > 10) return kTokDecnumLit;
    return std::strcmp(digits, "2147483648") <= 0 ? kTokUsintLit : kTokDecnumLit;
}

char* nextLiteral(Lexer* lex) {
    char* out = lex->literal[lex->literalNext];
    lex->literalNext ^= 1;
    return out;
}

char* nextIdent(Lexer* lex) {
    char* out = lex->ident[lex->identNext];
    lex->identNext = (lex->identNext + 1) % kLexIdentSlots;
    return out;
}

// Copies the n characters between the enclosing quotes of token, each doubled quote reduced
// to one; returns the length written.
size_t copyUnquoted(char* out, const char* token, size_t n, char quote) {
    size_t len = 0;
    for (size_t i = 1; i + 1 < n; ++i) {
        out[len++] = token[i];
        if (token[i] == quote) ++i;  // the second of a doubled quote
    }
    out[len] = '\0';
    return len;
}

void setError(PrsErrorState* err, uint16_t id) {
    if (err) PrsSetError(err, id, nullptr);
}

// The action's result for blanks: scan again.
constexpr int kSkip = -3;

int act(Lexer* lex, PrsErrorState* err, int rule, const char* tok, size_t n, const char** text) {
    switch (rule) {
        case kRuleString: {
            // Keep the enclosing quotes, reduce every doubled quote inside.
            char* out = nextLiteral(lex);
            out[0] = '\'';
            size_t len = 1 + copyUnquoted(out + 1, tok, n, '\'');
            out[len++] = '\'';
            out[len] = '\0';
            *text = out;
            return kTokCharLiteral;
        }
        case kRuleInteger:
        case kRuleApprox:
        case kRuleDecimal: {
            char* out = nextLiteral(lex);
            std::memcpy(out, tok, n);
            out[n] = '\0';
            *text = out;
            if (rule == kRuleInteger) return integerKind(out, n);
            return rule == kRuleApprox ? kTokApproxNumLit : kTokDecnumLit;
        }
        case kRuleNotLike: return kTokNotLike;
        case kRuleQuotedId: {
            if (n > kLexMaxQuotedIdentifier) {
                setError(err, kLexMsgIdentifierTooLong);
                return 0;
            }
            char* out = nextIdent(lex);
            copyUnquoted(out, tok, n, '"');
            *text = out;
            return kTokIdentifier;
        }
        case kRuleWord: {
            if (uint16_t kw = rcLexKeyword(tok)) return kw;
            if (rcLexIsReservedWord(tok)) {
                setError(err, kLexMsgReservedWord);
                return -2;
            }
            if (n > kLexMaxIdentifier) {
                setError(err, kLexMsgIdentifierTooLong);
                return -2;
            }
            char* out = nextIdent(lex);
            std::memcpy(out, tok, n + 1);
            *text = out;
            return kTokIdentifier;
        }
        case kRuleSvBegin: return lex->escapeFlag ? kTokSvBegin : -2;
        case kRuleSvEnd: return kTokSvEnd;
        case kRuleCompare:
            if (n == 1) return tok[0] == '<' ? kTokLt : tok[0] == '>' ? kTokGt : kTokEq;
            if (tok[0] == '<') return tok[1] == '=' ? kTokLe : kTokNe;
            return kTokGe;
        case kRuleSingle:
            if (tok[0] == '{' && !lex->escapeFlag) return -2;
            return static_cast<unsigned char>(tok[0]);
        case kRulePath: {
            size_t keep = n < kLexMaxPath ? n : kLexMaxPath;
            std::memcpy(lex->path, tok, keep);
            lex->path[keep] = '\0';
            *text = lex->path;
            return kTokPath;
        }
        case kRuleBlank: return kSkip;
        default: return -2;
    }
}

}  // namespace

// ---- Input and position ----

void PrsSetInput(Lexer* lex, const char* text) {
    lex->input = text ? text : "";
    lex->read = lex->input;
    lex->pos = -1;
}

int32_t PrsGetChar(Lexer* lex) {
    unsigned char c = static_cast<unsigned char>(*lex->read);
    if (c == 0) return -1;
    ++lex->read;
    ++lex->pos;
    return c;
}

int32_t PrsGetPos(const Lexer* lex) { return lex->pos; }

void PrsSetPos(Lexer* lex, int32_t pos) { lex->pos = pos; }

void rcLexReset(Lexer* lex) { lex->bufLen = 0; }

void rcLexSetMode(Lexer* lex, uint32_t flag) { lex->escapeFlag = flag; }

// ---- Keywords ----

uint16_t rcLexKeyword(const char* word) {
    if (!word) return 0;
    for (const Keyword& k : kKeywords)
        if (equalsNoCase(word, k.word)) return k.kind;
    return 0;
}

bool rcLexIsKeyword(const char* word) { return rcLexKeyword(word) != 0; }

bool rcLexIsReservedWord(const char* word) {
    if (!word) return false;
    for (const char* r : kReservedWords)
        if (equalsNoCase(word, r)) return true;
    return false;
}

// ---- Scanning ----

int rcLexNext(Lexer* lex, PrsErrorState* err, const char** text) {
    const char* ignored = nullptr;
    if (!text) text = &ignored;
    for (;;) {
        // The read-ahead of the previous token is already at the front of the buffer.
        int state[kRuleCount] = {};
        size_t taken = 0;    // characters of this scan, read-ahead included
        size_t bestLen = 0;  // longest accepted prefix
        int bestRule = kDead;
        for (;;) {
            bool goOn = false;
            for (int r = 0; r < kRuleCount && !goOn; ++r)
                goOn = state[r] != kDead && canGoOn(r, state[r]);
            if (!goOn) break;
            if (taken == kLexMaxToken) {
                setError(err, kLexMsgTokenTooLong);
                return -1;
            }
            int c;
            if (taken < lex->bufLen) {
                c = static_cast<unsigned char>(lex->buf[taken]);
            } else {
                c = PrsGetChar(lex);
                if (c < 0) break;
                lex->buf[lex->bufLen++] = static_cast<char>(c);
            }
            ++taken;
            bool alive = false;
            int accepted = kDead;
            for (int r = 0; r < kRuleCount; ++r) {
                if (state[r] == kDead) continue;
                state[r] = step(r, state[r], c);
                if (state[r] == kDead) continue;
                alive = true;
                if (accepted == kDead && accepts(r, state[r])) accepted = r;
            }
            if (!alive) break;  // the character stays read ahead
            if (accepted != kDead) {
                bestLen = taken;
                bestRule = accepted;
            }
        }
        if (bestRule == kDead) {
            // Every character starts some rule, so only the end of the text gets here.
            lex->bufLen = 0;
            return 0;
        }
        // The token text, NUL-terminated; the rest of the buffer is kept as read-ahead.
        char tok[kLexMaxToken + 1];
        std::memcpy(tok, lex->buf, bestLen);
        tok[bestLen] = '\0';
        lex->bufLen -= bestLen;
        std::memmove(lex->buf, lex->buf + bestLen, lex->bufLen);
        int result = act(lex, err, bestRule, tok, bestLen, text);
        if (result != kSkip) return result;
    }
}
