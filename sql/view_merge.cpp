// View expansion: one stored view merged into the query that names it. The view's stored
// text names every table with a correlation name and qualifies every column, so each of its
// columns is bound to one of its tables; those tables are renamed "View<n>Tab<k>" and spliced
// into the query's FROM list, and the query's references to the view's columns are replaced
// by copies of the view's select-list expressions. Every node kept comes from the outer pool.
#include "sql/view_merge.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/messages.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/string_helpers.h"
#include "resources/string_table.h"
#include "sql/parse_checks.h"
#include "sql/parse_node.h"
#include "sql/tree_build.h"
#include "sql/view_store.h"

namespace {

constexpr uint32_t kMsgSyntaxError = 5124;    // "37000Syntax Error."
constexpr uint32_t kTextSetFnInWhere = 1512;  // "Set functions not allowed in WHERE clause."

struct ViewTableRecord;

// A qualified column reference of a tree that names a recorded table.
struct ViewColumnRef {
    ViewTableRecord* table;
    std::string columnName;
};

// A table of the first FROM list of the view (view side) or of the query (outer side).
struct ViewTableRecord {
    std::string viewName;  // view side only
    std::string tableName;
    std::string correlationName;
    std::string alias;                     // view side only: "View<n>Tab<k>"
    std::deque<ViewColumnRef> columnRefs;  // a deque keeps the addresses bound in attr1
};
using Records = std::vector<std::unique_ptr<ViewTableRecord>>;

// Thrown inside a merge when the outer pool is exhausted; rcViewMerge turns it into 5136.
struct PoolExhausted {};

template <typename T>
T* need(T* node) {
    if (!node) throw PoolExhausted{};
    return node;
}

bool sameName(const Statement* stmt, const char* a, const char* b, uint32_t caseBit) {
    return rcStrCompare(a ? a : "", b ? b : "", (stmt->storage.flags & caseBit) ? 1 : 0) == 0;
}

const std::string& refName(const ViewTableRecord& r) {
    return r.correlationName.empty() ? r.tableName : r.correlationName;
}

// The qualifier and the column identifier of a ColName, or null.
const char* qualifierOf(const ParseNode* col) {
    const ParseNode* q = col->child;
    return q && q->kind == kSymTabNameOrCorName && q->child ? q->child->text : nullptr;
}
const char* columnOf(const ParseNode* col) {
    for (const ParseNode* c = col->child; c; c = c->next)
        if (c->kind == kSymColId) return c->child ? c->child->text : nullptr;
    return nullptr;
}

bool holds(ParseNode* tree, uint16_t kind) { return PrsFindNode(tree, kind, nullptr, 0); }

// Every node of a kind in the tree, in pre-order, gathered before the tree changes.
std::vector<ParseNode*> nodesOf(ParseNode* tree, uint16_t kind) {
    std::vector<ParseNode*> out;
    for (ParseNode* n = PrsFindNode(tree, kind, nullptr, 0); n; n = PrsFindNode(tree, kind, n, 0))
        out.push_back(n);
    return out;
}

// The clause of a kind that follows the FROM list in the list's own query block.
ParseNode* clauseAfter(ParseNode* list, uint16_t kind) {
    for (ParseNode* n = list ? list->next : nullptr; n; n = n->next)
        if (n->kind == kind) return n;
    return nullptr;
}

ParseNode* lastSibling(ParseNode* n) {
    while (n->next) n = n->next;
    return n;
}

// Renews every link of the chain from first on, below it too: prev on every node, parent on
// first children only (first keeps its own parent).
void relink(ParseNode* first) {
    ParseNode* prev = nullptr;
    for (ParseNode* n = first; n; n = n->next) {
        n->prev = prev;
        if (prev) n->parent = nullptr;
        if (n->child) {
            n->child->parent = n;
            relink(n->child);
        }
        prev = n;
    }
}

// Replaces old by the chain first .. lastSibling(first); the links are renewed by the caller.
void replaceByChain(ParseNode* old, ParseNode* first) {
    ParseNode* parent = old->prev ? nullptr : PrsParentOf(old);
    if (old->prev) {
        old->prev->next = first;
    } else if (parent) {
        parent->child = first;
        first->parent = parent;
    }
    lastSibling(first)->next = old->next;
    old->next = old->prev = old->parent = nullptr;
}

// A copy of one node with its subtree (not its siblings), linked.
ParseNode* copyOne(BlockPool* pool, ParseNode* node) {
    ParseNode* next = node->next;
    node->next = nullptr;
    ParseNode* copy = nullptr;
    int ok = PrsCopyTree(pool, &copy, node);
    node->next = next;
    if (!ok) throw PoolExhausted{};
    return copy;
}
// A copy of the chain from first on.
ParseNode* copyChain(BlockPool* pool, ParseNode* first) {
    ParseNode* copy = nullptr;
    if (!PrsCopyTree(pool, &copy, first)) throw PoolExhausted{};
    return copy;
}

struct Merge {
    Statement* stmt;
    BlockPool* pool;
    const char* viewName;
    const char* correlation;  // of the view's reference; null when none
    const char* path;
    ParseNode* tree;
    ParseNode* viewTree;
    uint16_t counter;
    std::vector<std::string> viewColumns;
    std::vector<ParseNode*> viewItems;  // the view's select items, column i at i
    Records viewSide;
    Records outerSide;
};

// The outer query's star items become column references (stored views) and qualifier-star
// items (tables); a qualifier-star item over a view becomes the view's columns.
int16_t rcViewMapSelectList(Merge& m) {
    ParseNode* list = PrsFindNode(m.tree, kSymTableRefList, nullptr, 0);
    ParseNode* select = PrsFindNode(m.tree, kSymSelectList, nullptr, 0);
    if (!list || !select || !select->child) return 0;
    std::vector<ParseNode*> refs;
    for (ParseNode* r = PrsFindNode(list->child, kSymTableRef, nullptr, 0); r;
         r = PrsFindNode(list->child, kSymTableRef, r, 0))
        if (r->child && r->child->kind == kSymTableName) refs.push_back(r->child);

    // Items of the view's columns, each qualified by qualifier, chained with commas.
    auto columnItems = [&](const std::vector<std::string>& names, const char* qualifier) {
        ParseNode* first = nullptr;
        ParseNode* last = nullptr;
        for (const std::string& name : names) {
            ParseNode* item = need(rcPrsColumnRef(m.stmt, m.pool, qualifier, name.c_str()));
            if (last) {
                ParseNode* comma = need(PrsNewLeaf(m.pool, kTokComma, ""));
                last->next = comma;
                comma->next = item;
            } else {
                first = item;
            }
            last = item;
        }
        return first;
    };

    if (select->child->kind == kTokStar) {
        ParseNode* items = nullptr;
        for (ParseNode* table : refs) {
            const char* name = PrsTableNameOf(table);
            const char* cor = PrsTableCorrelationOf(table);
            const char* qualifier = cor ? cor : name;
            std::vector<std::string> names;
            int16_t rc = rcViewColumnNames(m.stmt, PrsTablePathOf(table), name, &names);
            if (rc < 0) return -1;
            ParseNode* part = nullptr;
            if (rc == 0) {
                part = columnItems(names, qualifier);
            } else {
                ParseNode* id = need(PrsNewLeaf(m.pool, kTokIdentifier, qualifier));
                ParseNode* q = need(PrsNewNode(m.pool, kSymTabNameOrCorName, id));
                ParseNode* dot = need(PrsNewLeaf(m.pool, kTokDot, ""));
                ParseNode* star = need(PrsNewLeaf(m.pool, kTokStar, ""));
                q->next = dot;
                dot->next = star;
                part = need(PrsNewNode(m.pool, kSymSelSubListItem, q));
            }
            if (!part) continue;
            if (items) {
                ParseNode* comma = need(PrsNewLeaf(m.pool, kTokComma, ""));
                lastSibling(items)->next = comma;
                comma->next = part;
            } else {
                items = part;
            }
        }
        if (items) replaceByChain(select->child, need(PrsNewNode(m.pool, kSymSelSubList, items)));
    } else {
        std::vector<ParseNode*> items;
        ParseNode* sub = select->child->kind == kSymSelSubList ? select->child : nullptr;
        for (ParseNode* item = sub ? sub->child : nullptr; item; item = item->next)
            if (item->kind == kSymSelSubListItem) items.push_back(item);
        for (ParseNode* item : items) {
            ParseNode* q = item->child;
            if (!q || q->kind != kSymTabNameOrCorName || !q->child) continue;
            ParseNode* table = nullptr;
            for (ParseNode* t : refs) {
                const char* cor = PrsTableCorrelationOf(t);
                if (sameName(m.stmt, cor ? cor : PrsTableNameOf(t), q->child->text,
                             kDrmFlagCaseTables)) {
                    table = t;
                    break;
                }
            }
            if (!table) return -1;  // the parse checks refuse unknown qualifiers before
            std::vector<std::string> names;
            int16_t rc =
                rcViewColumnNames(m.stmt, PrsTablePathOf(table), PrsTableNameOf(table), &names);
            if (rc < 0) return -1;
            if (rc != 0 || names.empty()) continue;
            replaceByChain(item, columnItems(names, q->child->text));
        }
    }
    relink(select->child);
    return 0;
}

// The references of the tree to a recorded table, bound through their attr1.
void rcViewCollectColumnRefs(Merge& m, ViewTableRecord* record, ParseNode* tree) {
    for (ParseNode* col : nodesOf(tree, kSymColName)) {
        const char* q = qualifierOf(col);
        if (!q || !sameName(m.stmt, q, refName(*record).c_str(), kDrmFlagCaseTables)) continue;
        const char* name = columnOf(col);
        record->columnRefs.push_back({record, name ? name : ""});
        col->attr1 = reinterpret_cast<uintptr_t>(&record->columnRefs.back());
    }
}

// The tables of the tree's first FROM list, bound through the TableName's attr1.
void rcViewCollectTables(Merge& m, ParseNode* tree, bool viewSide, Records* out) {
    ParseNode* list = PrsFindNode(tree, kSymTableRefList, nullptr, 0);
    if (!list) return;
    int position = 0;
    for (ParseNode* r = PrsFindNode(list->child, kSymTableRef, nullptr, 0); r;
         r = PrsFindNode(list->child, kSymTableRef, r, 0)) {
        ParseNode* table = r->child;
        if (!table || table->kind != kSymTableName) continue;
        auto record = std::make_unique<ViewTableRecord>();
        const char* name = PrsTableNameOf(table);
        const char* cor = PrsTableCorrelationOf(table);
        record->tableName = name ? name : "";
        record->correlationName = cor ? cor : "";
        if (viewSide) {
            char alias[40];
            std::snprintf(alias, sizeof alias, "View%dTab%d", m.counter, ++position);
            record->viewName = m.viewName;
            record->alias = alias;
        }
        rcViewCollectColumnRefs(m, record.get(), tree);
        table->attr1 = reinterpret_cast<uintptr_t>(record.get());
        out->push_back(std::move(record));
    }
}

// The view's select-list expression that defines the column, or null.
ParseNode* rcViewFindSelectItem(Merge& m, const char* columnName) {
    for (size_t i = 0; i < m.viewColumns.size(); ++i) {
        if (!sameName(m.stmt, m.viewColumns[i].c_str(), columnName, kDrmFlagCaseColumns)) continue;
        if (i >= m.viewItems.size()) return nullptr;
        ParseNode* e = m.viewItems[i]->child;
        return e && e->kind == kSymExpression ? e : nullptr;
    }
    return nullptr;
}

// A copy of the view's expression takes the place of the Expression that holds a reference
// to the view's column. A select item keeps its own alias, or is named after the column.
void rcViewReplaceColumnRef(Merge& m, ParseNode* target, ParseNode* expression,
                            const char* columnName) {
    if (!target || target->kind != kSymExpression) return;
    ParseNode* copy = copyOne(m.pool, expression);
    const bool selectItem = PrsParentOfKind(target, kSymSelSubListItem) && !target->next;
    PrsReplaceNode(target, copy);
    // Only a select item takes the column's name: elsewhere an alias has no place.
    if (selectItem && rcPrsColAlias(m.stmt, m.pool, copy, columnName) < 0) throw PoolExhausted{};
}

// Whether a qualified reference bound to the outer record r names the view's reference.
bool namesTheView(const Merge& m, const ViewTableRecord& r) {
    if (!r.correlationName.empty())
        return m.correlation &&
               sameName(m.stmt, r.correlationName.c_str(), m.correlation, kDrmFlagCaseTables);
    return sameName(m.stmt, r.tableName.c_str(), m.viewName, kDrmFlagCaseTables) &&
           (!m.correlation ||
            sameName(m.stmt, r.tableName.c_str(), m.correlation, kDrmFlagCaseTables));
}

void rcViewMapColumnRefs(Merge& m) {
    for (ParseNode* col : nodesOf(m.tree, kSymColName)) {
        if (qualifierOf(col)) {
            auto* ref = reinterpret_cast<ViewColumnRef*>(col->attr1);
            if (!ref || !namesTheView(m, *ref->table)) continue;
        }
        const char* name = columnOf(col);
        ParseNode* expression = name ? rcViewFindSelectItem(m, name) : nullptr;
        if (!expression) continue;
        rcViewReplaceColumnRef(m, PrsParentOf(PrsParentOf(col)), expression, name);
    }
    relink(m.tree);
}

// The view's tables, under their aliases, take the place of the view's reference.
void rcViewSpliceTables(Merge& m) {
    ParseNode* list = PrsFindNode(m.tree, kSymTableRefList, nullptr, 0);
    ParseNode* viewList = PrsFindNode(m.viewTree, kSymTableRefList, nullptr, 0);
    if (!list || !viewList || !viewList->child) return;
    ParseNode* ref = nullptr;
    for (ParseNode* r = PrsFindNode(list->child, kSymTableRef, nullptr, 0); r && !ref;
         r = PrsFindNode(list->child, kSymTableRef, r, 0))
        if (r->child && r->child->kind == kSymTableName &&
            sameName(m.stmt, PrsTableNameOf(r->child), m.viewName, kDrmFlagCaseTables))
            ref = r;
    if (!ref) return;
    ParseNode* copy = copyChain(m.pool, viewList->child);
    for (ParseNode* table : nodesOf(copy, kSymTableName)) {
        auto* record = reinterpret_cast<ViewTableRecord*>(table->attr1);
        if (record && rcPrsCorrelation(m.pool, table, record->alias.c_str()) < 0)
            throw PoolExhausted{};
    }
    replaceByChain(ref, copy);
    relink(list->child);
}

// Makes the keyword's condition (first) AND (second), each a copy in parentheses.
void rcViewAndWhere(Merge& m, ParseNode* keyword, ParseNode* first, ParseNode* second) {
    ParseNode* a = need(rcPrsParenSearchCond(m.pool, copyOne(m.pool, first)));
    ParseNode* b = need(rcPrsParenSearchCond(m.pool, copyOne(m.pool, second)));
    ParseNode* conjunction = need(PrsNewLeaf(m.pool, kTokAnd, ""));
    a->next = conjunction;
    conjunction->next = b;
    ParseNode* joined = need(PrsNewNode(m.pool, kSymSearchCond, a));
    ParseNode* old = keyword->next;
    joined->next = old ? old->next : nullptr;
    keyword->next = joined;
    relink(keyword);
}

// A grouped view (GROUP BY, set functions or DISTINCT) serves only as the one table of an
// ungrouped query: its GROUP BY and HAVING move into the query, whose WHERE becomes HAVING.
int16_t rcViewMoveGroupBy(Merge& m, bool severalTables, bool grouped) {
    if (severalTables || grouped) {
        rcStmtAddError(m.stmt, kMsgGroupedView, 0, nullptr);
        return -1;
    }
    ParseNode* list = PrsFindNode(m.tree, kSymTableRefList, nullptr, 0);
    ParseNode* viewList = PrsFindNode(m.viewTree, kSymTableRefList, nullptr, 0);
    ParseNode* where = clauseAfter(list, kSymWhereSearchCondOpt);
    ParseNode* viewGroup = clauseAfter(viewList, kSymGroupByOpt);
    ParseNode* viewHaving = clauseAfter(viewList, kSymHavingOpt);
    if (viewGroup && viewGroup->child) {
        ParseNode* group =
            need(PrsNewNode(m.pool, kSymGroupByOpt, copyChain(m.pool, viewGroup->child)));
        ParseNode* having = nullptr;
        if (where && where->child) {
            // The query's WHERE now filters groups: it follows the GROUP BY as HAVING.
            ParseNode* keyword = where->child;
            keyword->kind = kTokHaving;
            where->kind = kSymHavingOpt;
            if (viewHaving && viewHaving->child && viewHaving->child->next)
                rcViewAndWhere(m, keyword, keyword->next, viewHaving->child->next);
            where->prev->next = where->next;
            where->next = nullptr;
            having = where;
        } else if (viewHaving && viewHaving->child) {
            having = need(PrsNewNode(m.pool, kSymHavingOpt, copyChain(m.pool, viewHaving->child)));
        }
        lastSibling(list)->next = group;
        group->next = having;
    } else if (holds(m.viewTree, kSymSetFunctionRef) && where) {
        rcStmtAddError(m.stmt, kMsgSyntaxError, 0, rcStringTableFind(kTextSetFnInWhere));
        return -1;
    }
    if (holds(m.viewTree, kTokDistinct)) {
        ParseNode* query = PrsParentOf(list);
        ParseNode* select = query ? query->child : nullptr;
        if (select && select->kind == kTokSelect) {
            ParseNode* distinct = need(PrsNewLeaf(m.pool, kTokDistinct, ""));
            if (select->next && select->next->kind == kSymAllDistinctOpt) {
                select->next->child = distinct;  // SELECT ALL over the view turns DISTINCT
            } else {
                ParseNode* option = need(PrsNewNode(m.pool, kSymAllDistinctOpt, distinct));
                option->next = select->next;
                select->next = option;
            }
        }
    }
    relink(m.tree);
    return 0;
}

// The view's WHERE joins the query's, or becomes it.
void rcViewCarryWhere(Merge& m) {
    ParseNode* viewWhere =
        clauseAfter(PrsFindNode(m.viewTree, kSymTableRefList, nullptr, 0), kSymWhereSearchCondOpt);
    if (!viewWhere || !viewWhere->child || !viewWhere->child->next) return;
    ParseNode* list = PrsFindNode(m.tree, kSymTableRefList, nullptr, 0);
    ParseNode* where = clauseAfter(list, kSymWhereSearchCondOpt);
    if (where && where->child && where->child->kind == kTokWhere && where->child->next) {
        rcViewAndWhere(m, where->child, viewWhere->child->next, where->child->next);
        return;
    }
    ParseNode* copy =
        need(PrsNewNode(m.pool, kSymWhereSearchCondOpt, copyChain(m.pool, viewWhere->child)));
    copy->next = list->next;
    list->next = copy;
    relink(m.tree);
}

// The attr1 words the merge binds are its own: cleared before and after, so nothing stale
// is read by the merge or after it.
void clearBindings(ParseNode* tree) {
    for (uint16_t kind : {kSymColName, kSymTableName})
        for (ParseNode* n : nodesOf(tree, kind)) n->attr1 = 0;
}

int16_t merge(Merge& m) {
    ParseNode* list = PrsFindNode(m.tree, kSymTableRefList, nullptr, 0);
    ParseNode* firstRef = list ? PrsFindNode(list->child, kSymTableRef, nullptr, 0) : nullptr;
    const bool severalTables = firstRef && PrsFindNode(list, kSymTableRef, firstRef, 0);
    const bool grouped = holds(m.tree, kTokGroup) || holds(m.tree, kTokDistinct) ||
                         holds(m.tree, kSymSetFunctionRef);

    if (rcViewMapSelectList(m) < 0) return -1;
    clearBindings(m.tree);
    clearBindings(m.viewTree);
    rcViewCollectTables(m, m.viewTree, true, &m.viewSide);
    rcViewCollectTables(m, m.tree, false, &m.outerSide);
    int16_t rc = rcSemExtPredicate(m.stmt, m.viewTree);
    if (rc != 0) return rc;

    for (ParseNode* col : nodesOf(m.viewTree, kSymColName)) {
        auto* ref = reinterpret_cast<ViewColumnRef*>(col->attr1);
        if (!qualifierOf(col) || !ref || ref->table->alias.empty()) {
            rcStmtAddError(m.stmt, kMsgViewCoalesce, 0, nullptr);
            return -1;
        }
        if (rcPrsQualifyColumn(m.pool, col, ref->table->alias.c_str(), nullptr) < 0)
            throw PoolExhausted{};
    }
    rcViewMapColumnRefs(m);
    rcViewSpliceTables(m);
    if (holds(m.viewTree, kTokGroup) || holds(m.viewTree, kSymSetFunctionRef) ||
        holds(m.viewTree, kTokDistinct)) {
        if (rcViewMoveGroupBy(m, severalTables, grouped) < 0) return -1;
    }
    rcViewCarryWhere(m);
    relink(m.tree);
    return 0;
}

}  // namespace

int16_t rcViewLookUp(Statement* stmt, const char* /*path*/, const char* name, uint16_t* columnCount,
                     ViewEntry** entry) {
    // A storage layer that keeps views of its own announces them (storageFlags 0x2000); this
    // one never does, so views come from the view files, and with that bit none would exist.
    if (stmt->storage.flags & kDrmFlagViews) return 1000;
    return rcViewFind(stmt, name ? name : "", columnCount, entry);
}

int16_t rcViewColumnNames(Statement* stmt, const char* path, const char* name,
                          std::vector<std::string>* names) {
    names->clear();
    ViewEntry* entry = nullptr;
    int16_t rc = rcViewLookUp(stmt, path, name, nullptr, &entry);
    if (rc != 0) return rc;
    char column[kViewNameSize];
    for (int32_t n = 0;
         rcViewColumnInfo(stmt, entry, n, column, nullptr, nullptr, nullptr, nullptr, nullptr) == 0;
         ++n)
        names->emplace_back(column, strnlen(column, sizeof column));
    return 0;
}

int16_t rcViewMerge(Statement* stmt, BlockPool* pool, const char* viewName, const char* correlation,
                    const char* path, ParseNode* tree, ParseNode* viewTree, uint16_t counter) {
    if (!tree || !viewTree || !viewName) return 0;
    Merge m{stmt, pool, viewName, correlation, path, tree, viewTree, counter, {}, {}, {}, {}};
    int16_t rc = -1;
    try {
        rc = rcViewColumnNames(stmt, path, viewName, &m.viewColumns);
        m.viewItems = nodesOf(viewTree, kSymSelSubListItem);
        if (rc >= 0) rc = merge(m);
    } catch (const PoolExhausted&) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        rc = -1;
    } catch (const std::bad_alloc&) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        rc = -1;
    }
    clearBindings(tree);
    return rc;
}
