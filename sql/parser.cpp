// The parse entry and the pieces the grammar's actions use: USE recognised by hand, the run
// of the generated parser over the lexer, the mapping of failures to results, the node makers
// that bound the tree's height, path checks and the date and time escape check.
#include "sql/parser.h"

#include <cstring>
#include <string>

#include "common/codepage.h"
#include "sql/parse_checks.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

// The height of a node during the parse is kept in attr2, which no stage reads before the
// parse ends; it is cleared again once the tree is accepted.
uintptr_t chainHeight(const ParseNode* chain) {
    uintptr_t h = 0;
    for (const ParseNode* n = chain; n; n = n->next)
        if (n->attr2 > h) h = n->attr2;
    return h;
}

void clearHeights(ParseNode* chain) {
    for (ParseNode* n = chain; n; n = n->next) {
        n->attr2 = 0;
        if (n->child) clearHeights(n->child);
    }
}

// ---- Date and time escape literals ----

// Reads 1..9 digits at *p: the value, or -1.
long readNumber(const char*& p, int* digits) {
    long v = 0;
    int n = 0;
    while (*p >= '0' && *p <= '9') {
        if (++n > 9) return -1;
        v = v * 10 + (*p - '0');
        ++p;
    }
    *digits = n;
    return n ? v : -1;
}

bool leapYear(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool readDate(const char*& p) {
    int d;
    long y = readNumber(p, &d);
    if (y < 0 || y > 9999 || *p != '-') return false;
    ++p;
    long m = readNumber(p, &d);
    if (m < 1 || m > 12 || *p != '-') return false;
    ++p;
    long day = readNumber(p, &d);
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    long last = kDays[m - 1] + (m == 2 && leapYear(y) ? 1 : 0);
    return day >= 1 && day <= last;
}

bool readTime(const char*& p) {
    int d;
    long h = readNumber(p, &d);
    if (h < 0 || h > 23 || *p != ':') return false;
    ++p;
    long mi = readNumber(p, &d);
    if (mi < 0 || mi > 59) return false;
    if (*p == ':') {
        ++p;
        long s = readNumber(p, &d);
        if (s < 0 || s > 59) return false;
    }
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p;
    }
    return true;
}

// Classifies the quoted text of a date (1), time (2) or timestamp (3) escape: 1 malformed,
// 2 a valid value of the asked kind, 3 a valid value of another kind.
int classifyEscapeLiteral(int kind, const char* quoted) {
    size_t len = std::strlen(quoted);
    if (len < 2 || len > 34) return 1;
    std::string body(quoted + 1, len - 1);
    while (!body.empty() && (body.back() == '\'' || body.back() == ' ' || body.back() == '\t'))
        body.pop_back();
    int found = 0;
    {
        const char* p = body.c_str();
        const char* q = p;
        if (readDate(q)) {
            if (*q == '\0')
                found = 1;
            else if (*q == ' ') {
                ++q;
                if (readTime(q) && *q == '\0') found = 3;
            }
        } else if (readTime(p) && *p == '\0') {
            found = 2;
        }
    }
    if (!found) return 1;
    return found == kind ? 2 : 3;
}

}  // namespace

// ---- Node makers ----

ParseNode* PrsGrammarLeaf(ParseContext* ctx, uint16_t kind, const char* text) {
    return PrsYyNewLeaf(ctx, kind, text);
}

ParseNode* PrsGrammarNode(ParseContext* ctx, uint16_t kind, ParseNode* chain) {
    uintptr_t height = chainHeight(chain) + 1;
    if (height > kPrsMaxTreeHeight) {
        PrsSetError(&ctx->error, kPrsMsgSyntaxError, nullptr);
        return nullptr;
    }
    ParseNode* node = PrsYyNewNode(ctx, kind, chain);
    if (node) node->attr2 = height;
    return node;
}

ParseNode* PrsGrammarPath(ParseContext* ctx, const char* text, bool trim) {
    char buf[400];
    size_t n = std::strlen(text);
    if (n >= sizeof(buf)) n = sizeof(buf) - 1;
    std::memcpy(buf, text, n);
    buf[n] = '\0';
    if (trim) PrsTrimPath(buf);
    if (!PrsCheckPathQuotes(buf)) {
        PrsSetError(&ctx->error, 1526, text);
        return nullptr;
    }
    return PrsYyNewLeaf(ctx, kTokPath, buf);
}

ParseNode* PrsGrammarBinary(ParseContext* ctx, ParseNode* a, uint16_t op, ParseNode* b) {
    ParseNode* left = PrsGrammarNode(ctx, kSymExpression, a);
    ParseNode* mid = left ? PrsGrammarLeaf(ctx, op, "") : nullptr;
    ParseNode* right = mid ? PrsGrammarNode(ctx, kSymExpression, b) : nullptr;
    if (!right) return nullptr;
    left->next = mid;
    mid->next = right;
    return left;
}

ParseNode* PrsGrammarCall(ParseContext* ctx, ParseNode* name, ParseNode* args) {
    ParseNode* open = PrsGrammarLeaf(ctx, '(', "");
    ParseNode* parms = open ? PrsGrammarNode(ctx, kSymSFParmsOrVoid, args) : nullptr;
    ParseNode* close = parms ? PrsGrammarLeaf(ctx, ')', "") : nullptr;
    if (!close) return nullptr;
    name->next = open;
    open->next = parms;
    parms->next = close;
    return name;
}

ParseNode* PrsGrammarVendorArg(ParseContext* ctx, ParseNode* arg) {
    if (arg && !arg->next && !arg->child && (arg->kind == kTokAnd || arg->kind == kTokOr))
        return arg;
    return PrsGrammarNode(ctx, kSymExpression, arg);
}

ParseNode* PrsGrammarDateTime(ParseContext* ctx, const char* word, ParseNode* literal) {
    int kind;
    if (rcCpCompareNoCase(word, "d") == 0)
        kind = 1;
    else if (rcCpCompareNoCase(word, "t") == 0)
        kind = 2;
    else if (rcCpCompareNoCase(word, "ts") == 0)
        kind = 3;
    else
        return nullptr;
    if (!literal || literal->kind != kTokCharLiteral) return nullptr;
    if (classifyEscapeLiteral(kind, literal->text) == 3) {
        PrsSetError(&ctx->error, 1532, nullptr);
        return nullptr;
    }
    literal->kind = kKindVendorStrLit;
    literal->attr1 = static_cast<uintptr_t>(8 + kind);
    return PrsGrammarNode(ctx, kSymLiteral, literal);
}

// ---- The lexer as the grammar sees it ----

int PrsGrammarLex(ParseContext* ctx, const char** text) {
    *text = nullptr;
    int token = rcLexNext(&ctx->lexer, &ctx->error, text);
    return token < 0 ? 0 : token;
}

// ---- USE ----

uint32_t rcPrsUseStmt(ParseContext* ctx, const char* text, ParseNode** root) {
    const char* p = text;
    while (isBlank(*p)) ++p;
    if (rcCpUpper(static_cast<uint8_t>(p[0])) != 'U' ||
        rcCpUpper(static_cast<uint8_t>(p[1])) != 'S' ||
        rcCpUpper(static_cast<uint8_t>(p[2])) != 'E')
        return kPrsNotUse;
    p += 3;
    const char* afterUse = p;
    while (isBlank(*p)) ++p;
    if (p == afterUse) {
        PrsSetPos(&ctx->lexer, static_cast<int32_t>(afterUse - text));
        return kPrsUseMalformed;
    }
    size_t restLen = std::strlen(p);
    if (restLen > 255) return kPrsUseMalformed;
    std::string path(p, restLen);
    while (!path.empty() && isBlank(path.back())) path.pop_back();
    // Only blanks after USE: no path to check at all.
    if (path.empty()) {
        PrsSetPos(&ctx->lexer, static_cast<int32_t>(p - text));
        return kPrsUseMalformed;
    }
    char buf[256];
    std::memcpy(buf, path.data(), path.size());
    buf[path.size()] = '\0';
    if (!PrsCheckPathQuotes(buf)) {
        PrsSetPos(&ctx->lexer, static_cast<int32_t>(p - text));
        return kPrsUseMalformed;
    }
    ParseNode* word = PrsYyNewLeaf(ctx, kTokIdentifier, "USE");
    ParseNode* pathLeaf = word ? PrsYyNewLeaf(ctx, kTokPath, buf) : nullptr;
    ParseNode* use = pathLeaf ? PrsYyNewNode(ctx, kKindUseStmt, word) : nullptr;
    if (!use) return kPrsUseMalformed;
    word->next = pathLeaf;
    *root = use;
    return kPrsUseBuilt;
}

// ---- The parse entry ----

int32_t rcPrsParse(ParseContext* ctx, BlockPool* pool, const char* text, ParseNode** root,
                   uint32_t escapeFlag) {
    ctx->selectItems = 0;
    ctx->inValues = 0;
    ctx->columnDefs = 0;
    ctx->pool = pool;
    ctx->root = nullptr;
    ctx->error.flag = 0;
    if (root) *root = nullptr;
    if (!text) text = "";

    ParseNode* use = nullptr;
    switch (rcPrsUseStmt(ctx, text, &use)) {
        case kPrsUseBuilt:
            PrsLinkTree(use);
            if (root) *root = use;
            return kPrsParsed;
        case kPrsUseMalformed:
            // A pool exhausted while the leaves were made has already recorded 1503.
            if (ctx->error.flag && ctx->error.id == 1503) return kPrsNoMemory;
            PrsSetError(&ctx->error, kPrsMsgSyntaxError, nullptr);
            return kPrsSyntaxError;
        default: break;
    }

    rcLexSetMode(&ctx->lexer, escapeFlag);
    rcLexReset(&ctx->lexer);
    PrsSetInput(&ctx->lexer, text);
    ctx->error.flag = 0;

    int rc = PrsGrammarParse(ctx);
    // A word the lexer refused ends the token stream; when what came before it is a whole
    // statement the rest of the text (an ESCAPE clause, say) would be dropped in silence.
    if (rc == 0 && ctx->error.flag &&
        (ctx->error.id == kLexMsgReservedWord || ctx->error.id == kLexMsgIdentifierTooLong))
        return kPrsSyntaxError;
    if (rc == 0) {
        ParseNode* tree = ctx->root;
        PrsLinkTree(tree);
        clearHeights(tree);
        if (root) *root = tree;
        if (!PrsCheckOrderBy(&ctx->error, tree)) return kPrsSemanticError;
        if (!PrsCheckNames(&ctx->error, tree)) return kPrsNameError;
        if (!PrsCheckSemantics(&ctx->error, tree, tree)) return kPrsSemanticError;
        return kPrsParsed;
    }
    if (!ctx->error.flag) PrsSetError(&ctx->error, kPrsMsgSyntaxError, nullptr);
    switch (ctx->error.id) {
        case 1503: return kPrsNoMemory;
        case 1522: return kPrsTokenTooLong;
        case 1527: return kPrsSemanticError;
        default: return kPrsSyntaxError;
    }
}
