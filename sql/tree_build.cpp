// Builders of the little subtrees that view expansion and view definition splice into a
// parse tree. Punctuation leaves they make have empty text, as the parser's do. They keep
// the prev link of the node they extend: relinking only fixes what lies below and after it.
#include "sql/tree_build.h"

#include "sql/parse_node.h"

namespace {

// Relinks the chain from node on without losing node's link to the sibling before it.
void relink(ParseNode* node) {
    ParseNode* prev = node->prev;
    PrsLinkTree(node);
    node->prev = prev;
}

// IDENTIFIER:text wrapped in a node of the given kind.
ParseNode* identIn(BlockPool* pool, uint16_t kind, const char* text) {
    ParseNode* id = PrsNewLeaf(pool, kTokIdentifier, text);
    return id ? PrsNewNode(pool, kind, id) : nullptr;
}

}  // namespace

int16_t rcPrsQualifyColumn(BlockPool* pool, ParseNode* colName, const char* tableName,
                           const char* columnName) {
    if (!tableName || !colName) return 0;
    ParseNode* col = nullptr;
    if (columnName) {
        col = identIn(pool, kSymColId, columnName);
    } else {
        col = PrsFindNode(colName->child, kSymColId, nullptr, 0);
        if (!col) return 0;  // nothing to qualify
    }
    ParseNode* qualifier = identIn(pool, kSymTabNameOrCorName, tableName);
    ParseNode* dot = PrsNewLeaf(pool, '.', "");
    if (!col || !qualifier || !dot) return -1;
    col->prev = nullptr;
    col->parent = nullptr;
    col->next = nullptr;
    qualifier->next = dot;
    dot->next = col;
    colName->child = qualifier;
    relink(colName);
    return 0;
}

int16_t rcPrsCorrelation(BlockPool* pool, ParseNode* node, const char* name) {
    if (!node || !name || !name[0]) return 0;
    ParseNode* corName = identIn(pool, kSymCorName, name);
    ParseNode* opt = corName ? PrsNewNode(pool, kSymCorNameOpt, corName) : nullptr;
    if (!opt) return -1;
    node->next = opt;
    relink(node);
    return 0;
}

ParseNode* rcPrsParenSearchCond(BlockPool* pool, ParseNode* cond) {
    ParseNode* open = PrsNewLeaf(pool, '(', "");
    ParseNode* close = PrsNewLeaf(pool, ')', "");
    if (!open || !close || !cond) return nullptr;
    open->next = cond;
    cond->next = close;
    ParseNode* primary = PrsNewNode(pool, kSymBooleanPrimary, open);
    ParseNode* result = primary ? PrsNewNode(pool, kSymSearchCond, primary) : nullptr;
    if (!result) {
        cond->next = nullptr;
        return nullptr;
    }
    PrsLinkTree(result);
    return result;
}

ParseNode* rcPrsColumnRef(Statement*, BlockPool* pool, const char* tableName,
                          const char* columnName) {
    ParseNode* chain = identIn(pool, kSymColId, columnName);
    if (!chain) return nullptr;
    if (tableName) {
        ParseNode* qualifier = identIn(pool, kSymTabNameOrCorName, tableName);
        ParseNode* dot = PrsNewLeaf(pool, '.', "");
        if (!qualifier || !dot) return nullptr;
        qualifier->next = dot;
        dot->next = chain;
        chain = qualifier;
    }
    ParseNode* colName = PrsNewNode(pool, kSymColName, chain);
    ParseNode* primary = colName ? PrsNewNode(pool, kSymPrimary, colName) : nullptr;
    ParseNode* expr = primary ? PrsNewNode(pool, kSymExpression, primary) : nullptr;
    return expr ? PrsNewNode(pool, kSymSelSubListItem, expr) : nullptr;
}

int16_t rcPrsColAlias(Statement*, BlockPool* pool, ParseNode* node, const char* alias) {
    if (!node) return 0;
    ParseNode* opt = identIn(pool, kSymColAliasOpt, alias);
    if (!opt) return -1;
    node->next = opt;
    relink(node);
    return 0;
}
