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
#include "compiler/query_analysis.h"
#include "compiler/spy_display.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "resources/string_table.h"
#include "sql/parse_node.h"
#include "sql/parser.h"
#include "sql/view_merge.h"
#include "sql/view_store.h"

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

// Views nest at most this deep: a view that refers to itself, directly or through other
// views (possible only in a damaged store), is refused instead of expanding without end.
constexpr uint32_t kMaxViewDepth = 32;
// A statement merges at most this many view references, so that views built on views named
// several times each cannot take the prepare into an expansion that grows without bound.
constexpr uint16_t kMaxViewMerges = 256;

// What mergeView answers for a view whose text cannot be had.
constexpr int16_t kNoViewText = 1;

int16_t parseStatement(Statement* stmt, const char* text, ParseNode** root, BlockPool** pool,
                       uint16_t* viewCounter, bool parsed, uint32_t depth);

void refuseExpansion(Statement* stmt, const char* name, bool tooDeep) {
    std::string text = std::string("View ") + name +
                       (tooDeep ? " refers to itself or nests views more than 32 deep."
                                : ": the statement names more than 256 views.");
    rcStmtAddError(stmt, kMsgGeneralError, 0, text.c_str());
}

// Merges one view reference (its TableName) into the tree: 0, or nonzero posted.
int16_t mergeView(Statement* stmt, ParseNode** root, BlockPool** pool, uint16_t* counter,
                  uint32_t depth, ParseNode* table, const char* name, const char* path) {
    if (PrsFindNode(*root, kTokOuter, nullptr, 0)) {
        rcStmtAddError(stmt, kMsgViewOuterJoin, 0, nullptr);
        return -1;
    }
    if (PrsFindNode(*root, kSymUnionOpt, nullptr, 0)) {
        rcStmtAddError(stmt, kMsgViewUnion, 0, nullptr);
        return -1;
    }
    const char* stored = rcViewCurrentDef(stmt);
    if (!stored) return kNoViewText;
    if (depth >= kMaxViewDepth || *counter >= kMaxViewMerges) {
        refuseExpansion(stmt, name, depth >= kMaxViewDepth);
        return -1;
    }
    // The store's current text changes with the next look-up: the merge keeps copies.
    const std::string viewText = stored;
    const std::string viewName = name;
    const std::string viewPath = path;
    const char* cor = PrsTableCorrelationOf(table);
    const std::string correlation = cor ? cor : "";
    const std::string written = table->child && table->child->text ? table->child->text : "";
    ++*counter;
    ParseNode* viewTree = nullptr;
    BlockPool* viewPool = nullptr;
    int16_t rc =
        parseStatement(stmt, viewText.c_str(), &viewTree, &viewPool, counter, false, depth + 1);
    if (rc == 0) {
        const std::string line =
            "\r\nMerging view " + written + ":(" + viewText.substr(0, 255) + ")\r\n";
        rcSpyParseTreeWrite(stmt, line.c_str(), nullptr);
        rc = rcViewMerge(stmt, *pool, viewName.c_str(), cor ? correlation.c_str() : nullptr,
                         viewPath.c_str(), *root, viewTree, *counter);
    }
    if (viewPool) rcStmtPoolFreeAll(viewPool);
    if (rc != 0) return rc;
    if (!QryCheckLinks(*root)) return -1;
    const std::string after = "\r\n--------- After merging view " + viewName + " ----------\r\n";
    rcSpyParseTreeWrite(stmt, after.c_str(), *root);
    return 0;
}

// Replaces the references to stored views in the first FROM list of the tree (nested
// references included) by the views' queries, each view's own views merged first.
int16_t expandViews(Statement* stmt, ParseNode** root, BlockPool** pool, uint16_t* counter,
                    uint32_t depth) {
    ParseNode* list = PrsFindNode(*root, kSymTableRefList, nullptr, 0);
    if (!list) return 0;
    ParseNode* ref = PrsFindNode(list->child, kSymTableRef, nullptr, 0);
    while (ref) {
        ParseNode* table = ref->child;
        const char* name = table && table->kind == kSymTableName ? PrsTableNameOf(table) : nullptr;
        int16_t found = 1000;
        const char* path = nullptr;
        if (name) {
            path = PrsTablePathOf(table);
            if (!path) path = stmt->connection ? rcConGetQualifier(stmt->connection) : "";
            ViewEntry* entry = nullptr;
            found = rcViewLookUp(stmt, path, name, nullptr, &entry);
            if (found < 0) return -1;
        }
        if (found != 0) {
            ref = PrsFindNode(list->child, kSymTableRef, ref, 0);
            continue;
        }
        int16_t rc = mergeView(stmt, root, pool, counter, depth, table, name, path);
        // A view without a text leaves the rest of the list as it is.
        if (rc == kNoViewText) return 0;
        if (rc != 0) return rc;
        // The view's tables, already expanded, stand where it stood: start the list again.
        ref = PrsFindNode(list->child, kSymTableRef, nullptr, 0);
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
    return parseStatement(stmt, text, root, pool, viewCounter, parsed, 0);
}

namespace {

int16_t parseStatement(Statement* stmt, const char* text, ParseNode** root, BlockPool** pool,
                       uint16_t* viewCounter, bool parsed, uint32_t depth) {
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
    // Views are numbered across the whole statement, its subqueries and views included.
    uint16_t ownCounter = 0;
    uint16_t* counter = viewCounter ? viewCounter : &ownCounter;

    // Subqueries first: each outermost one expands its own nested ones.
    for (ParseNode* sub = PrsFindNode(*root, kSymSubQuery, nullptr, 0); sub;
         sub = PrsFindNode(*root, kSymSubQuery, sub, 1)) {
        if (!sub->child) continue;
        int16_t rc = parseStatement(stmt, nullptr, &sub->child, pool, counter, true, depth);
        if (rc) return rc;
    }
    return expandViews(stmt, root, pool, counter, depth);
}

}  // namespace
