// SQL text from a parse tree, and the unsupported-SQL report. The text is the tree's token
// sequence with the few tokens the grammar drops written back (escape braces, the quotes of
// literals and identifiers, the parentheses around a nested UNION, a path's separator), so
// that parsing it again gives the same tree. Every write is bounded by the caller's buffer.
#include "sql/to_text.h"

#include <cstring>
#include <string_view>

#include "odbc/diagnostics.h"
#include "resources/string_table.h"
#include "sql/lexer.h"
#include "sql/parse_node.h"

namespace {

constexpr uint32_t kMsgBufferTooSmall = 11021;  // "S1000Buffer is too small."
constexpr uint32_t kMsgUnsupported = 11405;     // "37000Unsupported SQL command in statement."

// SQL types of a date, time or timestamp escape literal (attr1 of VENDORSTR_LIT).
constexpr uintptr_t kSqlDate = 9;
constexpr uintptr_t kSqlTime = 10;
constexpr uintptr_t kSqlTimestamp = 11;

bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x7F;
}
bool isWordChar(unsigned char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '_'; }
bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Bounded appender over the caller's buffer; remembers the last character written so that
// two minus signs never meet (the lexer would read "*)--" as the end of a vendor clause).
class TextOut {
public:
    TextOut(char* out, size_t size) : out_(out), size_(size) {
        len_ = size ? strnlen(out, size) : 0;
        start_ = len_;
        if (len_ >= size_) fail_ = true;
        last_ = len_ ? out_[len_ - 1] : ' ';
    }
    void put(std::string_view s) {
        if (fail_ || s.empty()) return;
        if (s.front() == '-' && last_ == '-') put1(' ');
        for (char c : s) put1(c);
    }
    void putChar(char c) { put(std::string_view(&c, 1)); }
    bool failed() const { return fail_; }
    void finish() {
        if (size_ == 0) return;
        if (fail_) len_ = start_ < size_ ? start_ : size_ - 1;
        out_[len_] = '\0';
    }

private:
    void put1(char c) {
        if (fail_) return;
        if (len_ + 1 >= size_) {
            fail_ = true;
            return;
        }
        out_[len_++] = c;
        last_ = c;
    }
    char* out_;
    size_t size_;
    size_t len_ = 0;
    size_t start_ = 0;
    char last_ = ' ';
    bool fail_ = false;
};

// An identifier that reads back as the same IDENTIFIER token without quotes: a word of at
// most 64 characters that is neither a keyword nor a refused reserved word.
bool identNeedsQuotes(const char* text) {
    size_t n = std::strlen(text);
    if (n == 0 || n > kLexMaxIdentifier) return true;
    if (!isLetter(static_cast<unsigned char>(text[0]))) return true;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // 0x8D is both a letter and a blank to the lexer: quote to be safe.
        if (!isWordChar(c) || c == 0x8D) return true;
    }
    return rcLexIsKeyword(text) || rcLexIsReservedWord(text);
}

void writeQuoted(TextOut& w, std::string_view body, char quote) {
    w.putChar(quote);
    for (char c : body) {
        w.putChar(c);
        if (c == quote) w.putChar(c);
    }
    w.putChar(quote);
}

void writeIdent(TextOut& w, const char* text) {
    if (identNeedsQuotes(text))
        writeQuoted(w, text, '"');
    else
        w.put(text);
}

// A character literal's text keeps its enclosing quotes; inner quotes are single.
void writeCharLiteral(TextOut& w, const char* text) {
    std::string_view s(text);
    if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') s = s.substr(1, s.size() - 2);
    writeQuoted(w, s, '\'');
}

// A directory path (as the lexer reads one: beginning with a separator, or a drive letter,
// ":" and a separator) or an owner name; both are followed by the separator before the table
// name, which the grammar does not keep.
void writePath(TextOut& w, const char* text) {
    size_t n = std::strlen(text);
    bool dirPath =
        n > 0 &&
        (isSeparator(text[0]) ||
         (n >= 3 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
          text[1] == ':' && isSeparator(text[2])));
    if (dirPath) {
        w.put(text);
        if (!isSeparator(text[n - 1])) w.putChar('\\');  // a drive root keeps its own
    } else {
        writeIdent(w, text);
        w.putChar('\\');
    }
}

void writeKindName(TextOut& w, uint16_t kind) {
    char name[64] = {};
    PrsSymbolName(kind, name, sizeof(name));
    w.put(name);
}

void writeLeaf(TextOut& w, const ParseNode* n) {
    const char* text = n->text ? n->text : "";
    switch (n->kind) {
        case kKindVoid: return;  // "F()" reads back as the empty argument list
        case kKindTtCol:         // its text holds a binary column number
            writeKindName(w, n->kind);
            w.putChar(' ');
            return;
        case kTokCharLiteral:
            writeCharLiteral(w, text);
            w.putChar(' ');
            return;
        case kKindVendorStrLit: {
            const char* word = n->attr1 == kSqlDate        ? "d"
                               : n->attr1 == kSqlTime      ? "t"
                               : n->attr1 == kSqlTimestamp ? "ts"
                                                           : nullptr;
            if (word) {
                w.putChar('{');
                w.put(word);
                w.putChar(' ');
            }
            writeCharLiteral(w, text);
            w.put(word ? "} " : " ");
            return;
        }
        case kTokIdentifier:
            writeIdent(w, text);
            w.putChar(' ');
            return;
        case kTokPath: writePath(w, text); return;
        default: break;
    }
    if (text[0]) {
        w.put(text);
        w.putChar(' ');
    } else if (n->kind < 255) {
        w.putChar(static_cast<char>(n->kind));
    } else if (PrsIsSymbol(n->kind) == 1 && n->kind < 1000) {
        writeKindName(w, n->kind);
        w.putChar(' ');
    }
    // A grammar symbol or special kind without children writes nothing.
}

bool holdsKind(const ParseNode* first, uint16_t kind) {
    for (const ParseNode* c = first; c; c = c->next)
        if (c->kind == kind) return true;
    return false;
}

void writeChain(TextOut& w, const ParseNode* first, const ParseNode* parent);

void writeNode(TextOut& w, const ParseNode* n, const ParseNode* parent) {
    if (!n->child) {
        writeLeaf(w, n);
        return;
    }
    switch (n->kind) {
        case kKindUseStmt:
            // USE takes the rest of the text as its path, as written.
            w.put("USE ");
            if (n->child->next) w.put(n->child->next->text);
            w.putChar(' ');
            return;
        case kKindTypeNum:
            // CONVERT's type argument after the checks: the number stands in the identifier,
            // the name the checks matched in attr1.
            if (n->attr1) {
                w.put(reinterpret_cast<const char*>(n->attr1));
                w.putChar(' ');
                return;
            }
            break;
        case kSymProcedureReturnValue: w.putChar('{'); break;
        case kSymProcedureName:
            w.put(n->prev && n->prev->kind == kSymProcedureReturnValue ? "call " : "{call ");
            break;
        case kSymVendorStringPredicate: w.put("{pred "); break;
        case kSymScalarFn:
            // Outside an expression (VALUES, IN lists) only the escape form is accepted.
            if (!parent || parent->kind != kSymPrimary) w.put("{fn ");
            break;
        case kSymFullSelectStmt:
            // Unions nest to the left; one on the right of UNION needs its parentheses back.
            if (n->prev && n->prev->kind == kSymUnionOpt && holdsKind(n->child, kSymUnionOpt)) {
                w.putChar('(');
                writeChain(w, n->child, n);
                w.putChar(')');
                return;
            }
            break;
        default: break;
    }
    writeChain(w, n->child, n);
    switch (n->kind) {
        case kSymProcedureName:
        case kSymVendorStringPredicate: w.put("} "); break;
        case kSymScalarFn:
            if (!parent || parent->kind != kSymPrimary) w.put("} ");
            break;
        default: break;
    }
}

void writeChain(TextOut& w, const ParseNode* first, const ParseNode* parent) {
    for (const ParseNode* n = first; n && !w.failed(); n = n->next) writeNode(w, n, parent);
}

// ---- The unsupported-SQL report ----

bool isUnsupportedKind(uint16_t kind) {
    switch (kind) {
        case kTokAdd:
        case kTokAlter:
        case kTokCascade:
        case kTokCheck:
        case kTokDefault:
        case kTokForeign:
        case kTokGrant:
        case kTokPublic:
        case kTokReferences:
        case kTokRestrict:
        case kTokRevoke:
        case kTokTo:
        case kSymAllOrGPriv:
        case kSymAllOrRPriv:
        case kSymAlterTableStmt:
        case kSymATColDef:
        case kSymATColDefList:
        case kSymATColDefs:
        case kSymCasOrResOpt:
        case kSymDefaultOpt:
        case kSymDefaultValue:
        case kSymDistinctFn:
        case kSymDistinctFnOpParen:
        case kSymEmpty:
        case kSymGPriv:
        case kSymGPrivList:
        case kSymGrantStmt:
        case kSymPublicOrUsers:
        case kSymRevokeStmt:
        case kSymRPriv:
        case kSymRPrivList:
        case kSymUniqueOpt:
        case kSymUserName:
        case kSymUserNameList: return true;
        default: return false;
    }
}

// The message that names the construct; 0 for the generic "Unsupported SQL: " and name.
uint32_t unsupportedText(uint16_t kind) {
    switch (kind) {
        case kSymAllOrGPriv:
        case kSymAllOrRPriv:
        case kSymGPriv:
        case kSymGPrivList:
        case kSymGrantStmt: return 11236;  // "Privileges not supported."
        case kSymAlterTableStmt:
        case kSymATColDef:
        case kSymATColDefList:
        case kSymATColDefs: return 11237;  // "Alter not supported."
        case kSymCasOrResOpt:
        case kSymDefaultOpt:
        case kSymDefaultValue:
        case kSymEmpty:
        case kSymPublicOrUsers:
        case kSymQuerySpec:
        case kSymRPriv:
        case kSymRPrivList:
        case kSymScale: return 11210;  // "SQL option not supported."
        case kSymCreateIndexStmt:
        case kSymIndexColList:
        case kSymIndexName: return 11238;  // "Index option not supported."
        case kSymDistinctFn:
        case kSymDistinctFnOpParen: return 11241;  // "Distinct option not supported."
        case kSymRevokeStmt: return 11211;         // "Revoke option not supported."
        case kSymUniqueOpt: return 11212;          // "Unique option not supported."
        case kSymSubQuery: return 11235;           // "Subqueries not supported."
        case kSymUserName:
        case kSymUserNameList: return 11240;  // "User name option not supported."
        default: return 0;
    }
}

int16_t reportChain(Statement* stmt, const ParseNode* first) {
    for (const ParseNode* n = first; n; n = n->next) {
        if (isUnsupportedKind(n->kind)) {
            rcPrsPostUnsupported(stmt, n->kind);
            return static_cast<int16_t>(kMsgUnsupported);
        }
        if (n->child) {
            int16_t rc = reportChain(stmt, n->child);
            if (rc) return rc;
        }
    }
    return 0;
}

}  // namespace

int16_t rcPrsToText(Statement* stmt, const ParseNode* first, char* out, size_t size) {
    if (!out || size == 0) {
        if (stmt) rcStmtPostError(stmt, kMsgBufferTooSmall, 0, nullptr);
        return -1;
    }
    TextOut w(out, size);
    writeChain(w, first, nullptr);
    w.finish();
    if (!w.failed()) return 0;
    if (stmt) rcStmtPostError(stmt, kMsgBufferTooSmall, 0, nullptr);
    return -1;
}

int16_t rcPrsReportUnsupported(Statement* stmt, const ParseNode* first) {
    // The parser bounds the height of every tree, so the recursion below is bounded too.
    return reportChain(stmt, first);
}

int16_t rcPrsPostUnsupported(Statement* stmt, uint16_t kind) {
    char text[128] = {};
    uint32_t id = unsupportedText(kind);
    if (id) {
        const char* t = rcStringTableFind(id);
        std::strncpy(text, t ? t : "", sizeof(text) - 1);
    } else {
        const char* head = rcStringTableFind(11273);  // "Unsupported SQL: "
        std::strncpy(text, head ? head : "", sizeof(text) - 1);
        size_t n = std::strlen(text);
        PrsSymbolName(kind, text + n, 60);
    }
    rcStmtPostError(stmt, kMsgUnsupported, 0, text);
    return 0;
}
