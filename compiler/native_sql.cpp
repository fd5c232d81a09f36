// The native-SQL step of SQLPrepare (a length check and a copy) and the translation behind
// SQLNativeSql (parse on a temporary statement, regeneration from the
// tree into a buffer that grows as needed, the caller's buffer filled by the truncation rule).
// Relies on the statement handle bodies, the parse stage and the string table.
#include "compiler/native_sql.h"

#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/codepage.h"
#include "common/list.h"
#include "common/messages.h"
#include "compiler/diag_move.h"
#include "compiler/prepare.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/statement.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"
#include "sql/parse_node.h"

namespace {

constexpr uint32_t kMsgSyntaxError = 5124;   // "37000Syntax Error."
constexpr uint32_t kMsgTextTooLong = 11313;  // "SQL statement is too long. Maximum ..."
constexpr uint16_t kFirstKeywordToken = 257;
constexpr uint16_t kLastKeywordToken = 333;

// Words the lexer refuses even though they are no keywords of its table.
constexpr const char* kReservedWords[] = {"AUTHORIZATION", "COBOL",     "ESCAPE",
                                          "LANGUAGE",      "MODULE",    "OPTION",
                                          "PRIVILEGES",    "PROCEDURE", "SCHEMA"};

// The SQL type names written for the type argument of CONVERT.
struct TypeName {
    int16_t type;
    const char* name;
};
constexpr TypeName kTypeNames[] = {
    {-5, "SQL_BIGINT"},  {-2, "SQL_BINARY"},        {-7, "SQL_BIT"},         {1, "SQL_CHAR"},
    {9, "SQL_DATE"},     {3, "SQL_DECIMAL"},        {8, "SQL_DOUBLE"},       {6, "SQL_FLOAT"},
    {4, "SQL_INTEGER"},  {-4, "SQL_LONGVARBINARY"}, {-1, "SQL_LONGVARCHAR"}, {2, "SQL_NUMERIC"},
    {7, "SQL_REAL"},     {5, "SQL_SMALLINT"},       {10, "SQL_TIME"},        {11, "SQL_TIMESTAMP"},
    {-6, "SQL_TINYINT"}, {-3, "SQL_VARBINARY"},     {12, "SQL_VARCHAR"},
};

bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x7F;
}
bool isWordChar(unsigned char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

// A keyword leaf without text writes its kind's name: the character of a one-character
// token, else the string table's name of the kind.
void appendSymbolName(std::string* out, uint16_t kind) {
    if (kind < 255) {
        out->push_back(static_cast<char>(kind));
        return;
    }
    out->append(rcLoadMessage(kind));
}

void appendTypeName(std::string* out, const char* text) {
    char* end = nullptr;
    long type = std::strtol(text, &end, 10);
    if (end != text && *end == '\0')
        for (const TypeName& t : kTypeNames)
            if (t.type == type) {
                out->append(t.name);
                return;
            }
    out->append(text);
}

void appendLeaf(std::string* out, const ParseNode* leaf, const ParseNode* grandparent) {
    const char* text = leaf->text ? leaf->text : "";
    switch (leaf->kind) {
        case kTokCharLiteral:
        case kKindVendorStrLit: rcSqlAppendLiteral(out, text); return;
        case kTokIdentifier:
            if (grandparent && grandparent->kind == kKindTypeNum)
                appendTypeName(out, text);
            else
                rcSqlAppendIdentifier(out, text);
            return;
        default:
            if (text[0])
                out->append(text);
            else
                appendSymbolName(out, leaf->kind);
    }
}

void writeChain(const ParseNode* first, const ParseNode* parent, const ParseNode* grandparent,
                std::string* out) {
    for (const ParseNode* n = first; n; n = n->next) {
        if (n->child) {
            // The vendor-clause markers stand for the escape's braces: nothing of them is
            // written.
            if (n->kind != kSymStdVendorBegin && n->kind != kSymStdVendorEnd)
                writeChain(n->child, n, parent, out);
            continue;
        }
        if (n->kind == kKindVoid || n->kind == kSymStdVendorBegin || n->kind == kSymStdVendorEnd)
            continue;
        appendLeaf(out, n, grandparent);
        out->push_back(' ');
    }
}

// SQLPrepare's check: the text with its terminator must fit the buffer, and no text is longer
// than the engine's longest. The limit is computed in 32 bits, so a long text is never
// measured against a wrapped size.
int16_t checkAndCopy(Statement* stmt, const char* text, char* out, uint32_t outSize,
                     uint32_t* outLength) {
    size_t length = text ? std::strlen(text) : 0;
    uint32_t maximum = outSize == 0 ? 0 : outSize - 1;
    if (maximum > kSqlTextMax) maximum = kSqlTextMax;
    if (length > maximum) {
        char message[160];
        std::snprintf(message, sizeof message, rcLoadMessage(kMsgTextTooLong),
                      static_cast<int>(maximum));
        rcStmtPostError(stmt, kMsgSyntaxError, 0, message);
        return -1;
    }
    if (out) std::memcpy(out, text ? text : "", length + 1);
    if (outLength) *outLength = static_cast<uint32_t>(length);
    return 0;
}

int16_t translate(Connection* con, const char* text, char* out, uint32_t outSize,
                  uint32_t* outLength) {
    SQLHSTMT handle = nullptr;
    if (rcApiAllocStmt(con, &handle) != SQL_SUCCESS) return -1;
    auto* stmt = static_cast<Statement*>(handle);
    TamSession* session = con->session;
    Statement* previous = session ? session->currentStatement : nullptr;
    if (session) TamInitCallContext(session, stmt, con);

    std::string sql;
    int16_t result = 0;
    {
        // The parse keeps its state in a context of its own, as a prepare does.
        PrepareContext context;
        stmt->prepareContext = &context;
        if (rcDrsCurrentStages().parse(stmt, text ? text : "", &stmt->parseRoot, &stmt->parsePool) <
                0 ||
            !stmt->parseRoot) {
            if (!rcHasErrors(nullptr, nullptr, stmt))
                rcStmtAddError(stmt, kMsgSyntaxError, 0, nullptr);
            rcDiagMoveFrom(&stmt->diag, 0, &con->diag);
            result = -1;
        } else {
            rcSqlFromTree(stmt->parseRoot, &sql);
        }
        stmt->prepareContext = nullptr;
    }
    if (result == 0) {
        if (out && rcCopyOutString(out, sql.c_str(), outSize, nullptr) != 0) {
            rcConAddError(con, kMsgDataTruncated, 0, nullptr);
            result = 1;
        }
        if (outLength) *outLength = static_cast<uint32_t>(sql.size());
    }
    if (session) session->currentStatement = previous;
    rcApiFreeStmt(stmt, SQL_DROP);
    return result;
}

}  // namespace

int16_t rcDrsNativeSql(Connection* con, Statement* stmt, const char* text, char* out,
                       uint32_t outSize, uint32_t* outLength) {
    if (stmt) return checkAndCopy(stmt, text, out, outSize, outLength);
    return translate(con, text, out, outSize, outLength);
}

void rcSqlFromTree(const ParseNode* first, std::string* out) {
    size_t start = out->size();
    writeChain(first, nullptr, nullptr, out);
    if (out->size() > start && out->back() == ' ') out->pop_back();
}

void rcSqlAppendLiteral(std::string* out, const char* text) {
    size_t length = std::strlen(text);
    const char* inner = text;
    if (length >= 2 && text[0] == '\'' && text[length - 1] == '\'') {
        ++inner;
        length -= 2;
    }
    out->push_back('\'');
    for (size_t i = 0; i < length; ++i) {
        if (inner[i] == '\'') out->push_back('\'');
        out->push_back(inner[i]);
    }
    out->push_back('\'');
}

bool rcSqlIdentifierNeedsQuotes(const char* name) {
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    if (!isLetter(p[0])) return true;
    for (; *p; ++p)
        if (!isWordChar(*p)) return true;
    for (const char* word : kReservedWords)
        if (rcCpCompareNoCase(word, name) == 0) return true;
    // Every token name of the string table: the keywords and a few names no keyword has,
    // which quoting leaves the same identifier.
    for (uint16_t kind = kFirstKeywordToken; kind <= kLastKeywordToken; ++kind)
        if (rcCpCompareNoCase(rcLoadMessage(kind), name) == 0) return true;
    return false;
}

void rcSqlAppendIdentifier(std::string* out, const char* name) {
    if (!rcSqlIdentifierNeedsQuotes(name)) {
        out->append(name);
        return;
    }
    out->push_back('"');
    for (const char* p = name; *p; ++p) {
        if (*p == '"') out->push_back('"');
        out->push_back(*p);
    }
    out->push_back('"');
}
