// The parse tree's nodes and the tree operations over them. Nodes and their texts come from
// the statement's BlockPool and are released with it; the walks keep no state of their own.
// Names fold case only through the code-page table.
#include "sql/parse_node.h"

#include <cstdio>
#include <cstring>

#include "common/codepage.h"
#include "common/memory.h"
#include "resources/string_table.h"
#include "sql/parser.h"

namespace {

// A null counts as the empty text, so two nulls compare equal. Callers for which a missing name
// must not match test the pointer before calling.
bool sameNoCase(const char* a, const char* b) {
    return rcCpCompareNoCase(a ? a : "", b ? b : "") == 0;
}

// The way back relies on the prev links, so PrsLinkTree must have run over the chain. On an
// unlinked chain the node itself would be returned.
ParseNode* firstSibling(const ParseNode* node) {
    while (node->prev) node = node->prev;
    return const_cast<ParseNode*>(node);
}

const char* firstChildText(const ParseNode* node) {
    return node && node->child ? node->child->text : nullptr;
}

}  // namespace

// ---- Error state ----

void PrsSetError(PrsErrorState* err, uint16_t messageId, const char* argument) {
    // With no error state to write to, the error is dropped. Otherwise flag and id are set before
    // the text lookup, so an id without a string-table text is still recorded, with an empty
    // message.
    if (!err) return;
    err->flag = 1;
    err->id = messageId;
    const char* text = rcStringTableFind(messageId);
    if (!text) text = "";
    // The message is built piece by piece so that an over-long argument is cut at the end of
    // the buffer and never written past it.
    size_t out = 0;
    // One byte is held back for the NUL: the 208-byte buffer takes at most 207 characters. With
    // 200 already written, a 20-character piece is cut to 7, later pieces add nothing, and the NUL
    // lands on the last byte.
    const size_t cap = sizeof(err->text) - 1;
    auto put = [&](const char* s, size_t n) {
        size_t room = cap - out;
        if (n > room) n = room;
        std::memcpy(err->text + out, s, n);
        out += n;
    };
    // Only the first "%s" is replaced, and by copying rather than by a printf call, so percent
    // signs in the argument stay plain text. With a null argument the message keeps its "%s" as it
    // stands.
    const char* mark = argument ? std::strstr(text, "%s") : nullptr;
    if (mark) {
        put(text, static_cast<size_t>(mark - text));
        put(argument, std::strlen(argument));
        put(mark + 2, std::strlen(mark + 2));
    } else {
        put(text, std::strlen(text));
    }
    err->text[out] = '\0';
}

// The flag decides whether there is an error. The id outlives the setting of a new input, so on
// its own it may belong to an earlier one.
uint32_t PrsGetError(const PrsErrorState* err, uint16_t* id) {
    if (id) *id = err ? err->id : 0;
    return err ? err->flag : 0;
}

// ---- Memory ----

BlockPool* rcStmtPoolInit() { return rcMemPoolCreate(0); }

void* rcStmtPoolAlloc(BlockPool* pool, uint16_t size) {
    void* p = rcMemPoolAlloc(pool, size);
    if (p) std::memset(p, 0, size);
    return p;
}

void rcStmtPoolFreeAll(BlockPool* pool) { rcMemPoolFree(pool); }

// ---- Creating nodes ----

ParseNode* PrsNewLeaf(BlockPool* pool, uint16_t kind, const char* text) {
    if (!text) text = "";
    size_t len = std::strlen(text);
    size_t total = sizeof(ParseNode) + len + 1;
    // The length is checked as size_t before it is narrowed to 16 bits, since a long text could
    // otherwise wrap to a small block that the copy below would overrun. A text over the limit
    // gives null just as an exhausted pool does, so PrsYyNewLeaf records 1503 for both.
    if (total > kBlockPoolMaxAlloc) return nullptr;
    void* mem = rcStmtPoolAlloc(pool, static_cast<uint16_t>(total));
    if (!mem) return nullptr;
    // Node and text share one allocation: the constructor fills in the field defaults at the front
    // and the text follows directly. The caller's text need not outlive the call.
    auto* node = new (mem) ParseNode();
    char* copy = static_cast<char*>(mem) + sizeof(ParseNode);
    std::memcpy(copy, text, len + 1);
    node->kind = kind;
    node->text = copy;
    return node;
}

ParseNode* PrsNewNode(BlockPool* pool, uint16_t kind, ParseNode* firstChild) {
    ParseNode* node = PrsNewLeaf(pool, kind, "");
    // Only the downward link is set here. The prev and parent links of the children stay null
    // until PrsLinkTree runs, so climbing has to wait for that.
    if (node) node->child = firstChild;
    return node;
}

ParseNode* PrsYyNewLeaf(ParseContext* ctx, uint16_t kind, const char* text) {
    ParseNode* node = PrsNewLeaf(ctx->pool, kind, text);
    if (!node) PrsSetError(&ctx->error, 1503, nullptr);
    return node;
}

ParseNode* PrsYyNewNode(ParseContext* ctx, uint16_t kind, ParseNode* firstChild) {
    ParseNode* node = PrsNewNode(ctx->pool, kind, firstChild);
    if (!node) PrsSetError(&ctx->error, 1503, nullptr);
    return node;
}

// ---- Linking and naming ----

void PrsLinkTree(ParseNode* first) {
    // Iterative over the chain, recursive over the depth; the parser's nesting limit bounds
    // the depth of any tree it builds.
    ParseNode* prev = nullptr;
    for (ParseNode* n = first; n; n = n->next) {
        n->prev = prev;
        if (n->child) {
            // Only the first child gets a parent link. Its siblings reach the parent by going back
            // along prev, which is what firstSibling and PrsParentOf do, so code that moves nodes
            // about must link the tree again.
            n->child->parent = n;
            PrsLinkTree(n->child);
        }
        prev = n;
    }
}

int16_t PrsIsSymbol(uint16_t kind) { return (kind >= 1000 && kind <= 1400) ? 2 : 1; }

void PrsSymbolName(uint16_t kind, char* buffer, uint16_t size) {
    if (!buffer || size == 0) return;
    // A single-character token uses its character code as its kind, so kind 44 prints as ",". A
    // buffer of one byte has room for the NUL only and yields the empty text.
    if (kind < 255) {
        if (size >= 2) {
            buffer[0] = static_cast<char>(kind);
            buffer[1] = '\0';
        } else {
            buffer[0] = '\0';
        }
        return;
    }
    const char* text = rcStringTableFind(kind);
    // The buffer keeps its former content here, so a caller that prints it regardless has to
    // initialise it first.
    if (!text) return;
    std::snprintf(buffer, size, "%s", text);
}

// ---- Searching ----

ParseNode* PrsSearchSiblings(ParseNode* start, uint16_t kind, int skipStart, uint16_t stopKind) {
    for (ParseNode* n = start; n; n = n->next) {
        if (n == start && skipStart) continue;
        // The kind is compared before the stop rules below apply. A search for SubQuery nodes
        // under kPrsStopSubQuery therefore finds an outer subquery but none nested inside it.
        if (n->kind == kind) return n;
        if (!n->child) continue;
        if (n->kind == stopKind) continue;
        if (stopKind == kPrsStopSubQuery && (n->kind == kSymSubQuery || n->kind == kSymUnionOpt))
            continue;
        if (ParseNode* found = PrsSearchSiblings(n->child, kind, 0, stopKind)) return found;
    }
    return nullptr;
}

// Resumes a pre-order walk without a stack: first the subtree of after, then the siblings to its
// right, then those of each ancestor up to root. It depends on the prev and parent links, so the
// tree must have been linked.
ParseNode* PrsFindNodeStop(ParseNode* root, uint16_t kind, ParseNode* after, int noDescend,
                           uint16_t stopKind) {
    if (!root) return nullptr;
    if (!after) return PrsSearchSiblings(root, kind, 0, stopKind);
    if (!noDescend && after->child) {
        // The children of after are entered unless after itself is a node the stop kind
        // keeps the search out of.
        bool stopped = after->kind == stopKind ||
                       (stopKind == kPrsStopSubQuery &&
                        (after->kind == kSymSubQuery || after->kind == kSymUnionOpt));
        if (!stopped) {
            if (ParseNode* found = PrsSearchSiblings(after->child, kind, 0, stopKind)) return found;
        }
    }
    ParseNode* cur = after;
    for (;;) {
        // The start is skipped because cur is either after itself or an ancestor the walk has
        // already passed. With R(A(B, C), D) and after = B, this tries C, then climbs to A and
        // tries D, then climbs to R and tries what follows R.
        if (ParseNode* found = PrsSearchSiblings(cur, kind, 1, stopKind)) return found;
        if (cur == root) return nullptr;
        // Root is looked for on the way back as well, because after may lie in a sibling that
        // follows root. Without that test the climb would leave the forest and return matches from
        // the surrounding tree.
        while (cur->prev) {
            cur = cur->prev;
            if (cur == root) return nullptr;
        }
        cur = cur->parent;
        if (!cur) return nullptr;
    }
}

ParseNode* PrsFindNode(ParseNode* root, uint16_t kind, ParseNode* after, int noDescend) {
    return PrsFindNodeStop(root, kind, after, noDescend, 0);
}

ParseNode* PrsFindNodeFrom(ParseNode* root, uint16_t kind, ParseNode* after) {
    return PrsFindNode(root, kind, after, 0);
}

ParseNode* PrsFindEqualExpr(ParseNode* root, ParseNode* after, ParseNode* expr,
                            int noDescendFirst) {
    if (!expr) return nullptr;
    // The caller's choice holds for the first step only. Later steps descend, so an expression
    // nested inside one that did not match is still compared.
    int noDescend = noDescendFirst;
    for (ParseNode* n = PrsFindNode(root, kSymExpression, after, noDescend); n;
         n = PrsFindNode(root, kSymExpression, n, 0)) {
        if (PrsTreeEqual(n->child, expr->child)) return n;
    }
    return nullptr;
}

ParseNode* PrsExprColName(ParseNode* expr) {
    if (!expr || expr->kind != kSymExpression) return nullptr;
    // Each level is checked through its first child alone, and siblings after the Primary or the
    // ColName are not looked at.
    ParseNode* primary = expr->child;
    if (!primary || primary->kind != kSymPrimary) return nullptr;
    ParseNode* col = primary->child;
    return col && col->kind == kSymColName ? col : nullptr;
}

// ---- Comparing and copying ----

namespace {

uint16_t ttColNumber(const ParseNode* n) {
    const auto* b = reinterpret_cast<const uint8_t*>(n->text);
    if (!b[0]) return 0;
    // The low byte comes first whatever the machine's byte order: bytes 5 and 1 give 5 + 256 =
    // 261. Reading through uint8_t keeps bytes above 127 from being sign-extended.
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

}  // namespace

int PrsTreeEqual(const ParseNode* a, const ParseNode* b) {
    // Two missing chains are equal. Chains of unequal length differ: a shorter b is caught inside
    // the loop, a longer one by the final return.
    if (!a) return b == nullptr;
    for (; a; a = a->next, b = b->next) {
        if (!b) return 0;
        if (a->kind != b->kind) return 0;
        switch (a->kind) {
            case kTokIdentifier:
            case kTokApproxNumLit:
            case kTokDecnumLit:
            case kTokUsintLit:
                if (!sameNoCase(a->text, b->text)) return 0;
                break;
            case kTokCharLiteral:
                if (std::strcmp(a->text, b->text) != 0) return 0;
                break;
            case kKindTtCol:
                if (a->attr1 != b->attr1 || ttColNumber(a) != ttColNumber(b)) return 0;
                break;
            default: break;
        }
        if (a->kind == kSymColName || a->kind == kSymSetFunctionRef) {
            // Once a is resolved the written names no longer count, so T.A and A are equal if both
            // carry the same attr1. The children are not visited in that case.
            if (a->attr1) {
                if (b->attr1 != a->attr1) return 0;
            } else if (!PrsColNameEqual(a, b)) {
                return 0;
            }
        } else if (!PrsTreeEqual(a->child, b->child)) {
            return 0;
        }
    }
    return b == nullptr;
}

int PrsColNameEqual(const ParseNode* a, const ParseNode* b) {
    // A qualified reference is a chain of qualifier, separator and column, so the column is two
    // siblings after the qualifier. An unqualified one starts with the column.
    auto split = [](const ParseNode* n, const ParseNode** qual, const ParseNode** col) {
        const ParseNode* first = n ? n->child : nullptr;
        if (first && first->kind == kSymTabNameOrCorName) {
            *qual = first;
            *col = first->next ? first->next->next : nullptr;
        } else {
            *qual = nullptr;
            *col = first;
        }
    };
    const ParseNode *qa, *ca, *qb, *cb;
    split(a, &qa, &ca);
    split(b, &qb, &cb);
    // The qualifier can only rule a match out when both sides have one: T.A equals A, while T.A
    // and U.A differ.
    if (qa && qb && !sameNoCase(firstChildText(qa), firstChildText(qb))) return 0;
    if (!ca || !cb || !ca->child || !cb->child) return 1;
    return sameNoCase(ca->child->text, cb->child->text) ? 1 : 0;
}

int PrsCopyTree(BlockPool* pool, ParseNode** out, const ParseNode* first) {
    struct Copier {
        BlockPool* pool;
        ParseNode* copy(const ParseNode* src, bool* ok) {
            ParseNode* head = nullptr;
            ParseNode* tail = nullptr;
            for (const ParseNode* s = src; s; s = s->next) {
                ParseNode* n;
                if (s->child) {
                    // The children are copied first because PrsNewNode takes the finished chain.
                    // An inner node's own text is not carried over, as PrsNewNode gives it the
                    // empty one.
                    ParseNode* kids = copy(s->child, ok);
                    if (!*ok) return nullptr;
                    n = PrsNewNode(pool, s->kind, kids);
                } else if (s->kind == kKindTtCol) {
                    // A TTCOL's text is its two-byte column number, which may hold a NUL byte:
                    // both bytes are copied whatever they are.
                    n = PrsNewLeaf(pool, s->kind, "  ");
                    if (n) std::memcpy(const_cast<char*>(n->text), s->text, 2);
                } else {
                    n = PrsNewLeaf(pool, s->kind, s->text);
                }
                if (!n) {
                    *ok = false;
                    return nullptr;
                }
                // The attributes are copied as bare values, so one that holds a pointer refers to
                // the same object in both the copy and the source.
                n->attr1 = s->attr1;
                n->attr2 = s->attr2;
                if (tail)
                    tail->next = n;
                else
                    head = n;
                tail = n;
            }
            return head;
        }
    };
    Copier c{pool};
    bool ok = true;
    ParseNode* head = c.copy(first, &ok);
    // On failure *out is left untouched. A null first is no failure: it returns 1 and stores null.
    if (!ok) return 0;
    // The copier sets only child and next, so one pass over the finished copy adds prev and
    // parent. Nothing in the copy points back into the source tree.
    PrsLinkTree(head);
    if (out) *out = head;
    return 1;
}

// ---- Climbing ----

ParseNode* PrsParentOf(const ParseNode* node) {
    return node ? firstSibling(node)->parent : nullptr;
}

ParseNode* PrsParentOfKind(const ParseNode* node, uint16_t kind) {
    ParseNode* p = PrsParentOf(node);
    return p && p->kind == kind ? p : nullptr;
}

ParseNode* PrsFindAncestor(const ParseNode* node, uint16_t kind) {
    // PrsParentOf steps back to the first sibling at each level, so the search starts above node
    // and never returns node itself.
    for (ParseNode* p = PrsParentOf(node); p; p = PrsParentOf(p)) {
        if (p->kind == kind) return p;
    }
    return nullptr;
}

// ---- Scope lookups ----

const char* PrsTableNameOf(const ParseNode* tableName) {
    if (!tableName) return nullptr;
    for (const ParseNode* c = tableName->child; c; c = c->next) {
        if (c->kind == kTokIdentifier) return c->text;
    }
    return nullptr;
}

const char* PrsTablePathOf(const ParseNode* tableName) {
    const ParseNode* c = tableName ? tableName->child : nullptr;
    return c && c->kind == kTokPath ? c->text : nullptr;
}

// The correlation name is a sibling of the TableName, not a child, so it can only be found from
// the node inside its chain. Both forms are accepted: the name wrapped in a CorName node, or
// directly under the CorName_Opt.
const char* PrsTableCorrelationOf(const ParseNode* tableName) {
    const ParseNode* opt = tableName ? tableName->next : nullptr;
    if (!opt || opt->kind != kSymCorNameOpt || !opt->child) return nullptr;
    const ParseNode* cor = opt->child;
    if (cor->kind == kSymCorName) cor = cor->child;
    return cor ? cor->text : nullptr;
}

int PrsFromListDeclares(const ParseNode* first, const char* name, const char* path) {
    for (const ParseNode* n = first; n; n = n->next) {
        if (n->kind == kSymTableName) {
            // A table with a correlation name is found by that name only.
            if (n->next && n->next->kind == kSymCorNameOpt) continue;
            const char* table = PrsTableNameOf(n);
            // With a path asked for, a table written without one does not match. The
            // correlation-name test further down ignores path and goes by name alone.
            if (path) {
                const char* own = PrsTablePathOf(n);
                if (own && sameNoCase(own, path) && table && sameNoCase(table, name)) return 1;
            } else if (table && sameNoCase(table, name)) {
                return 1;
            }
            continue;
        }
        if (n->kind == kSymCorName && n->child && sameNoCase(n->child->text, name)) return 1;
        if (n->child && PrsFromListDeclares(n->child, name, path)) return 1;
    }
    return 0;
}

int PrsQualifierInScope(const ParseNode* node, const char* name, const char* path) {
    const ParseNode* cur = node;
    // The climb out of that query's last TableRef comes back to the same FullSelectStmt.
    // Remembering it lets the climb go on to the parent instead of entering the query again
    // without end.
    const ParseNode* jumpedFrom = nullptr;  // the ORDER BY query already entered
    while (cur) {
        const ParseNode* s = cur;
        // Going back to the first sibling serves two ends: FROM lists passed on the way are
        // tested, and s ends on the one node of the chain that holds the parent link.
        for (;;) {
            if ((s->kind == kSymTableRefList || s->kind == kSymTableName) &&
                PrsFromListDeclares(s, name, path))
                return 1;
            if (!s->prev) break;
            s = s->prev;
        }
        if (s->kind == kSymFullSelectStmt && s->next && s->next->kind == kSymOrderByOpt &&
            s != jumpedFrom) {
            // A query with ORDER BY: its sort keys see the FROM list of the last query block.
            ParseNode* last = nullptr;
            ParseNode* root = const_cast<ParseNode*>(s);
            // Feeding each match back in visits the TableRef nodes in pre-order, so the final one
            // is kept. Climbing on from there meets the FROM list that holds it.
            for (ParseNode* t = PrsFindNode(root->child, kSymTableRef, nullptr, 0); t;
                 t = PrsFindNode(root->child, kSymTableRef, t, 0))
                last = t;
            if (!last) return 0;
            jumpedFrom = s;
            cur = last;
        } else {
            cur = s->parent;
        }
    }
    return 0;
}

int PrsFromListHasName(const ParseNode* first, const char* name, const ParseNode* reference,
                       int pathMode) {
    for (const ParseNode* n = first; n; n = n->next) {
        if (n->kind == kSymCorName && n->child && sameNoCase(n->child->text, name)) return 1;
        // A following sibling means the table has a correlation name, which then hides the table
        // name; the test above finds such a table by its CorName.
        if (n->kind == kSymTableName && !n->next) {
            if (pathMode) {
                const char* own = PrsTablePathOf(n);
                if (own && sameNoCase(own, name)) return 1;
            } else {
                const char* refPath = nullptr;
                if (reference && reference->next && reference->next->kind == kTokPath)
                    refPath = reference->next->text;
                const char* table = PrsTableNameOf(n);
                if (table && sameNoCase(table, name)) {
                    const char* own = PrsTablePathOf(n);
                    // Paths can only rule a match out when both the table and the reference have
                    // one. A reference without a path matches the table name under any path.
                    if (!own || !refPath || sameNoCase(own, refPath)) return 1;
                }
            }
        }
        if (n->child && PrsFromListHasName(n->child, name, reference, pathMode)) return 1;
    }
    return 0;
}
