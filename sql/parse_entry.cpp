// The statement parse entry: a fresh node pool, the parse with its checks, the diagnostics
// of a failed parse (the echo of a syntax error marks the lexer's read position), and the
// walk that replaces references to stored views by the views' queries. Each parse has its
// own ParseContext, so nothing of it outlives the call.
#include "sql/parse_entry.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/messages.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "resources/string_table.h"
#include "sql/parse_node.h"
#include "sql/parser.h"

namespace {

constexpr uint32_t kMsgSyntaxError = 5124;  // "37000Syntax Error."
constexpr uint32_t kMsgValueTooLong = 11230;

// The echo of a syntax error: the whole text up to this length, else a window around the
// marker; a marker beyond kEchoFarPosition shows from kEchoLead characters before it.
constexpr size_t kEchoWholeText = 8196;
constexpr size_t kEchoFarPosition = 502;
constexpr size_t kEchoLead = 200;
constexpr size_t kEchoWindowBefore = 10;
constexpr size_t kEchoWindowAfter = 30;
constexpr const char* kEchoMarker = "<< ??? >>";

std::string syntaxEcho(const char* text, int32_t position) {
    size_t n = std::strlen(text);
    // The report takes the position's low 16 bits as a signed value.
    int16_t p16 = static_cast<int16_t>(static_cast<uint32_t>(position) & 0xFFFF);
    size_t p = p16 < 0 ? 0 : static_cast<size_t>(p16);
    if (p > n) p = n;
    std::string echo;
    if (n <= kEchoWholeText) {
        echo.assign(text, p);
        echo += kEchoMarker;
        echo.append(text + p, n - p);
        if (p > kEchoFarPosition) echo.erase(0, p - kEchoLead);
    } else {
        if (p > kEchoWindowBefore) echo.assign(text + p - kEchoWindowBefore, kEchoWindowBefore);
        echo += kEchoMarker;
        echo.append(text + p, std::min(kEchoWindowAfter, n - p));
    }
    return echo;
}

// Looks a table reference up among the stored views. The view store is not built yet, so no
// name is a stored view and every reference stays a table.
bool findStoredView(Statement*, const char* /*path*/, const char* /*name*/) { return false; }

// Replaces the references to stored views in the first FROM list of the tree (nested
// references included) by the views' queries.
int16_t expandViews(Statement* stmt, ParseNode* root) {
    ParseNode* list = PrsFindNode(root, kSymTableRefList, nullptr, 0);
    if (!list) return 0;
    for (ParseNode* ref = PrsFindNode(list->child, kSymTableRef, nullptr, 0); ref;
         ref = PrsFindNode(list->child, kSymTableRef, ref, 0)) {
        ParseNode* table = ref->child;
        if (!table || table->kind != kSymTableName) continue;
        const char* path = PrsTablePathOf(table);
        if (!path) path = stmt->connection ? rcConGetQualifier(stmt->connection) : "";
        if (!findStoredView(stmt, path, PrsTableNameOf(table))) continue;
        // The merge of a view's query into the statement is built with the view store.
    }
    return 0;
}

}  // namespace

void rcParseReportError(Statement* stmt, const char* text, int32_t result,
                        const ParseContext* ctx) {
    switch (result) {
        case kPrsSyntaxError: {
            // A failure with a message of its own (a limit, a refused word) is reported by
            // that message, as the checks' failures are; the others by the echo.
            uint16_t id = 0;
            if (PrsGetError(&ctx->error, &id) && id != kPrsMsgSyntaxError) {
                rcStmtPostError(stmt, kMsgSyntaxError, 0, PrsErrorText(ctx));
                break;
            }
            try {
                std::string echo = syntaxEcho(text ? text : "", PrsGetPos(&ctx->lexer));
                rcStmtPostError(stmt, kMsgSyntaxError, 0, echo.c_str());
            } catch (const std::bad_alloc&) {
                // No memory for the echo: the plain diagnostic below still goes out.
            }
            rcStmtPostError(stmt, kMsgSyntaxError, 0, nullptr);
            break;
        }
        case kPrsNoMemory: rcStmtPostError(stmt, kMsgMemoryError, 0, nullptr); break;
        case kPrsNameError:
        case kPrsSemanticError: rcStmtPostError(stmt, kMsgSyntaxError, 0, PrsErrorText(ctx)); break;
        case kPrsTokenTooLong: {
            const char* t = rcStringTableFind(kMsgValueTooLong);
            rcStmtPostError(stmt, kMsgSyntaxError, 0, t ? t : "");
            break;
        }
        default: break;
    }
}

int16_t rcParseStatement(Statement* stmt, const char* text, ParseNode** root, BlockPool** pool) {
    return rcParseStatement(stmt, text, root, pool, nullptr, false);
}

int16_t rcParseStatement(Statement* stmt, const char* text, ParseNode** root, BlockPool** pool,
                         uint16_t* viewCounter, bool parsed) {
    if (!parsed) {
        *root = nullptr;
        *pool = rcStmtPoolInit();
        std::unique_ptr<ParseContext> ctx(new (std::nothrow) ParseContext);
        if (!*pool || !ctx) {
            if (*pool) rcStmtPoolFreeAll(*pool);
            *pool = nullptr;
            rcStmtPostError(stmt, kMsgMemoryError, 0, nullptr);
            return -1;
        }
        uint32_t escapes = stmt->options[SQL_NOSCAN] == SQL_NOSCAN_ON ? 0 : 1;
        int32_t result = rcPrsParse(ctx.get(), *pool, text ? text : "", root, escapes);
        if (result != kPrsParsed || !*root) {
            rcParseReportError(stmt, text, result, ctx.get());
            rcStmtPoolFreeAll(*pool);
            *pool = nullptr;
            *root = nullptr;
            return -1;
        }
    }
    if (!*root) return 0;
    // The defining query of CREATE VIEW keeps its view references as written.
    if ((*root)->kind == kSymCreateViewStmt) return 0;

    // Subqueries first: each outermost one expands its own nested ones.
    for (ParseNode* sub = PrsFindNode(*root, kSymSubQuery, nullptr, 0); sub;
         sub = PrsFindNode(*root, kSymSubQuery, sub, 1)) {
        if (!sub->child) continue;
        int16_t rc = rcParseStatement(stmt, nullptr, &sub->child, pool, viewCounter, true);
        if (rc) return rc;
    }
    return expandViews(stmt, *root);
}
