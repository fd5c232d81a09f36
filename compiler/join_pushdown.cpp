// Join push-down: the equality joins of a query (which columns of which tables are equal)
// are offered to a storage layer that can join tables itself, as three arrays of 32-bit
// words. Where it answers with join nodes, each node becomes a table reference of its own
// (a virtual join table "_PA_VJT" plus the node's handle) and the statement is rewritten to
// read it: the joined tables, the joins the node makes and the duplicate FROM entries go.
// Runs on the linked parse tree of the top query, before its analysis.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "common/list.h"
#include "common/messages.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/query_compile.h"
#include "compiler/spy_display.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"

namespace {

constexpr int32_t kNothingJoined = -2002;
constexpr const char* kVirtualTablePrefix = "_PA_VJT";
constexpr uint32_t kModeOn = 1;
constexpr uint32_t kModeWhere = 2;

struct JoinTable {
    uint32_t cursor;  // the table's id in the arrays and in join attributes: tableRefs position + 1
    uint32_t result;  // the join node handle the storage layer assigns; 0 = not joined
    TableRefInfo* ref;
};

struct JoinColumn {
    uint32_t columnId;  // storage column id
    uint32_t table;     // position in tables
    uint32_t onLeft;    // 1 for the left column of an ON condition's "="
    uint32_t result;    // the storage layer's answer; 0 = not joined
    uint32_t mode;      // kModeOn or kModeWhere
    TableRefColumn* column;
};

struct JoinCondition {
    ParseNode* left;              // ColName
    ParseNode* right;             // ColName
    TableRefColumn* leftColumn;   // the columns as the statement named them
    TableRefColumn* rightColumn;  // (the rewrite redirects the ColName nodes)
    ParseNode* searchCond;        // the SearchCond that holds the comparison
    ParseNode* leftOuterJoin;     // of an ON condition; null for WHERE
    uint16_t op;                  // the operator token
    bool dropped;
};

struct JoinArrays {
    Statement* stmt;
    std::vector<JoinTable> tables;
    std::vector<std::vector<JoinColumn>> groups;
    std::vector<JoinCondition> conditions;
    // attr1 words of the parse tree that the rewrite replaces: a replaced table's record by
    // its virtual table's, each of its columns by the virtual table's matching column.
    std::map<uintptr_t, uintptr_t> redirects;
    std::vector<TableRefInfo*> made;  // the virtual tables made by this push-down
};

TableRefColumn* columnOf(const ParseNode* colName) {
    return reinterpret_cast<TableRefColumn*>(colName->attr1);
}

uint32_t cursorIdOf(const Statement* stmt, const TableRefInfo* table) {
    for (uint32_t i = 0; i < rcListCount(stmt->tableRefs); ++i)
        if (rcListAt(stmt->tableRefs, i) == table) return i + 1;
    return 0;
}

uint32_t tableOf(JoinArrays* j, TableRefInfo* table) {
    for (uint32_t i = 0; i < j->tables.size(); ++i)
        if (j->tables[i].ref == table) return i;
    j->tables.push_back({cursorIdOf(j->stmt, table), 0, table});
    return static_cast<uint32_t>(j->tables.size() - 1);
}

// The group holding the column and its place there; false when it is not registered.
bool rcJoinFindColumn(const JoinArrays* j, const TableRefColumn* column, size_t* group,
                      size_t* at = nullptr) {
    for (size_t g = 0; g < j->groups.size(); ++g)
        for (size_t i = 0; i < j->groups[g].size(); ++i)
            if (j->groups[g][i].column->table == column->table &&
                j->groups[g][i].columnId == column->columnId) {
                *group = g;
                if (at) *at = i;
                return true;
            }
    return false;
}

JoinColumn rcJoinAddColumn(JoinArrays* j, const ParseNode* colName, uint32_t onLeft,
                           uint32_t mode) {
    TableRefColumn* column = columnOf(colName);
    return {column->columnId, tableOf(j, column->table), onLeft, 0, mode, column};
}

void record(JoinArrays* j, ParseNode* predicate, uint32_t mode, ParseNode* leftOuterJoin) {
    ParseNode* compare = predicate->child;
    ParseNode* l = compare->child;
    ParseNode* op = l ? l->next : nullptr;
    ParseNode* r = op ? op->next : nullptr;
    if (r && r->kind == kSymExprOrSubQuery) r = r->child;
    ParseNode* lc = PrsExprColName(l);
    ParseNode* rc = PrsExprColName(r);
    if (!lc || !rc || !lc->attr1 || !rc->attr1) return;
    TableRefInfo* lt = columnOf(lc)->table;
    TableRefInfo* rt = columnOf(rc)->table;
    if (!lt || !rt || lt == rt) return;
    const ParseNode* opToken = op && op->kind == kSymCompareOp ? op->child : op;
    const uint16_t opKind = opToken ? opToken->kind : 0;
    const bool equal = opKind == kTokEq;
    if (mode == kModeWhere && !equal) return;
    j->conditions.push_back({lc, rc, columnOf(lc), columnOf(rc),
                             PrsFindAncestor(predicate, kSymSearchCond), leftOuterJoin, opKind,
                             false});
    if (mode == kModeOn) {
        if (equal)
            j->groups.push_back({rcJoinAddColumn(j, lc, 1, mode), rcJoinAddColumn(j, rc, 0, mode)});
        return;
    }
    JoinColumn a = rcJoinAddColumn(j, lc, 0, mode), b = rcJoinAddColumn(j, rc, 0, mode);
    size_t ga = 0, gb = 0;
    const bool hasA = rcJoinFindColumn(j, a.column, &ga);
    const bool hasB = rcJoinFindColumn(j, b.column, &gb);
    if (!hasA && !hasB) {
        j->groups.push_back({a, b});
    } else if (!hasA) {
        j->groups[gb].push_back(a);
    } else if (!hasB) {
        j->groups[ga].push_back(b);
    } else if (ga != gb) {
        auto& into = j->groups[std::min(ga, gb)];
        auto& from = j->groups[std::max(ga, gb)];
        into.insert(into.end(), from.begin(), from.end());
        j->groups.erase(j->groups.begin() + static_cast<std::ptrdiff_t>(std::max(ga, gb)));
    }
}

// The walk over a search condition: a NOT stops the walk into its branch, an OR the whole
// walk. false once stopped.
bool rcJoinCollectConds(JoinArrays* j, ParseNode* chain, uint32_t mode, ParseNode* loj) {
    for (ParseNode* n = chain; n; n = n->next) {
        if (n->kind == kTokNot) return true;
        if (n->kind == kSymSearchCond && n->next && n->next->kind == kTokOr) return false;
        if (n->kind == kSymPredicate) {
            if (n->child && n->child->kind == kSymComparePredicate) record(j, n, mode, loj);
            continue;
        }
        if (n->kind == kSymSearchCond || n->kind == kSymBooleanPrimary || n->kind == kTokLParen)
            if (!rcJoinCollectConds(j, n->child, mode, loj)) return false;
    }
    return true;
}

// The search condition of an outer join's ON clause.
ParseNode* onCondition(ParseNode* loj) {
    ParseNode* on = loj->child;
    while (on && on->kind != kSymSearchCond) on = on->next;
    return on;
}

// The WhereSearchCond_Opt of the top query and its condition (null when there is none).
ParseNode* whereCondition(Statement* stmt, ParseNode** clause = nullptr) {
    ParseNode* where = QryQueryPart(stmt->parseRoot, kSymWhereSearchCondOpt);
    if (clause) *clause = where;
    if (where && where->child && where->child->kind == kTokWhere) return where->child->next;
    return nullptr;
}

// ---- The virtual tables ----

TableRefInfo* findVirtual(Statement* stmt, uint32_t handle) {
    for (uint32_t i = 0; i < rcListCount(stmt->tableRefs); ++i) {
        auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, i));
        if (ref->kind == kTableRefJoin && ref->cursor &&
            reinterpret_cast<uintptr_t>(ref->cursor->storage) == handle)
            return ref;
    }
    return nullptr;
}

// The table reference of a join node, made when it is not there yet: 0, or -1 posted.
int16_t virtualTableOf(JoinArrays* j, const JoinTable& table, TableRefInfo** out) {
    Statement* stmt = j->stmt;
    if ((*out = findVirtual(stmt, table.result))) return 0;
    char name[kTableRefNameMax + 1];
    std::snprintf(name, sizeof name, "%s%ld", kVirtualTablePrefix, static_cast<long>(table.result));
    TamSession* session = table.ref->session;
    TamCursor* cursor = nullptr;
    // The handle is the storage layer's own and goes back to it as its cursor.
    auto* node = reinterpret_cast<IsamCursor*>(static_cast<uintptr_t>(table.result));
    int32_t rc = TamWrapCursor(session, node,
                               table.ref->cursor ? table.ref->cursor->table : nullptr, &cursor);
    if (rc != 0) {
        rcStmtAddError(stmt, TamErrorMessageId(rc), rc, nullptr);
        return -1;
    }
    TableRefInfo record{};
    if (rcTblInitRef(stmt, &record, name, "", table.ref->path, "", session, cursor, out,
                     kTableRefJoin) != 0) {
        // A stored record's cursor is closed with the statement's tables.
        if (!findVirtual(stmt, table.result)) TamCloseCursor(session, cursor);
        return -1;
    }
    j->made.push_back(*out);
    return 0;
}

// The virtual table's column that stands for the replaced table's column of that name.
TableRefColumn* matchingColumn(const Statement* stmt, const TableRefInfo* joined,
                               const JoinTable& table, const char* name) {
    const int caseRule = (stmt->storage.flags & kDrmFlagCaseColumns) ? 1 : 0;
    for (uint32_t i = 0; i < rcListCount(joined->columns); ++i) {
        auto* column = static_cast<TableRefColumn*>(rcListAt(joined->columns, i));
        if (column->joinAttr == table.cursor && rcStrCompare(column->name, name, caseRule) == 0)
            return column;
    }
    return nullptr;
}

// Marks the table replaced by the virtual one once every column of it is found there; false
// when one is missing.
bool replaceTable(JoinArrays* j, const JoinTable& table, TableRefInfo* joined) {
    if (table.ref->replacedBy == joined) return true;
    for (uint32_t i = 0; i < rcListCount(table.ref->columns); ++i) {
        auto* column = static_cast<TableRefColumn*>(rcListAt(table.ref->columns, i));
        TableRefColumn* match = matchingColumn(j->stmt, joined, table, column->name);
        if (!match) return false;
        j->redirects[reinterpret_cast<uintptr_t>(column)] = reinterpret_cast<uintptr_t>(match);
    }
    j->redirects[reinterpret_cast<uintptr_t>(table.ref)] = reinterpret_cast<uintptr_t>(joined);
    table.ref->replacedBy = joined;
    return true;
}

// Takes back what the virtual tables changed: the statement reads its tables as written.
void dropVirtualTables(JoinArrays* j) {
    for (JoinTable& t : j->tables) t.ref->replacedBy = nullptr;
    j->redirects.clear();
    List* refs = j->stmt->tableRefs;
    for (TableRefInfo* joined : j->made) {
        uint32_t at = 0;
        if (rcListFindPtr(refs, joined, &at) != kListOk) continue;
        if (joined->cursor) TamCloseCursor(joined->session, joined->cursor);
        rcListDestroy(joined->columns);
        rcListDestroy(joined->sortedColumns);
        rcListDelete(refs, at);
    }
    j->made.clear();
}

// Whether two joined columns read the same column of one virtual table's row: the same
// column, or both joined in that table within one group.
bool sameValue(const JoinArrays* j, const TableRefColumn* a, const TableRefColumn* b) {
    if (a == b) return true;
    size_t ga = 0, gb = 0, ia = 0, ib = 0;
    if (!rcJoinFindColumn(j, a, &ga, &ia) || !rcJoinFindColumn(j, b, &gb, &ib) || ga != gb)
        return false;
    const JoinColumn& ca = j->groups[ga][ia];
    const JoinColumn& cb = j->groups[gb][ib];
    const TableRefInfo* va = j->tables[ca.table].ref->replacedBy;
    return ca.result && cb.result && va && va == j->tables[cb.table].ref->replacedBy;
}

// Whether a virtual table would stand on one side of an outer join only: it joins that side
// with tables outside the outer join, so reading it there would change which rows the outer
// join extends with nulls. Such an answer is not taken; nor one that joins both sides of an
// outer join that is no FROM entry of its own and so cannot become the virtual table.
bool splitsOuterJoin(const Statement* stmt) {
    ParseNode* root = stmt->parseRoot->child;
    for (ParseNode* loj = PrsFindNode(root, kSymLeftOuterJoin, nullptr, 0); loj;
         loj = PrsFindNode(root, kSymLeftOuterJoin, loj, 0)) {
        const TableRefInfo* first = nullptr;
        bool joined = false, whole = true;
        for (ParseNode* t = PrsFindNode(loj->child, kSymTableName, nullptr, 0); t;
             t = PrsFindNode(loj->child, kSymTableName, t, 0)) {
            const auto* table = reinterpret_cast<const TableRefInfo*>(t->attr1);
            const TableRefInfo* read = table ? table->replacedBy : nullptr;
            if (!first) first = read;
            joined = joined || read;
            whole = whole && read && read == first;
        }
        if (joined && (!whole || !PrsParentOfKind(loj, kSymTableRef) || !onCondition(loj)))
            return true;
    }
    return false;
}

// Gives back to the storage layer, once each, the join nodes it answered with that no
// virtual table holds (those that virtual tables held are closed with them).
void closeUnreadNodes(const JoinArrays* j, std::vector<uint32_t> wrapped) {
    for (const JoinTable& t : j->tables) {
        if (!t.result || std::find(wrapped.begin(), wrapped.end(), t.result) != wrapped.end())
            continue;
        wrapped.push_back(t.result);
        TamCursor* node = nullptr;
        if (TamWrapCursor(t.ref->session,
                          reinterpret_cast<IsamCursor*>(static_cast<uintptr_t>(t.result)), nullptr,
                          &node) == 0)
            TamCloseCursor(t.ref->session, node);
    }
}

// Whether every group joins none or at least two of its columns, each in the node of its
// table, and every table it joins is read whole from that node; virtual tables are made on
// the way.
bool placeGroups(JoinArrays* j, int16_t* failed) {
    for (auto& group : j->groups) {
        uint32_t joined = 0;
        for (JoinColumn& c : group) {
            if (!c.result) continue;
            const JoinTable& table = j->tables[c.table];
            if (!table.result) return false;
            TableRefInfo* virtualTable = nullptr;
            if ((*failed = virtualTableOf(j, table, &virtualTable)) != 0) return false;
            if (!replaceTable(j, table, virtualTable)) return false;
            ++joined;
        }
        if (joined == 1) return false;
    }
    return !splitsOuterJoin(j->stmt);
}

int16_t rcJoinMakeVirtualTables(JoinArrays* j, bool* made) {
    *made = false;
    int16_t failed = 0;
    const bool placed = placeGroups(j, &failed);
    if (failed) return -1;
    std::vector<uint32_t> wrapped;
    for (const TableRefInfo* joined : j->made)
        wrapped.push_back(
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(joined->cursor->storage)));
    if (!placed) dropVirtualTables(j);
    closeUnreadNodes(j, std::move(wrapped));
    for (const JoinTable& t : j->tables) *made = *made || t.ref->replacedBy;
    return 0;
}

// ---- The rewrite ----

// A copy of the text in the parse-node pool; null when it is exhausted.
const char* poolText(Statement* stmt, const char* text) {
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(rcStmtPoolAlloc(stmt->parsePool, static_cast<uint16_t>(n)));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

void redirectTree(JoinArrays* j, ParseNode* chain) {
    for (ParseNode* n = chain; n; n = n->next) {
        auto it = j->redirects.find(n->attr1);
        if (n->attr1 && it != j->redirects.end()) {
            n->attr1 = it->second;
            if (n->kind == kSymTableName) {
                ParseNode* id = n->child;
                if (id && id->kind == kTokPath) id = id->next;
                const char* name =
                    poolText(j->stmt, reinterpret_cast<const TableRefInfo*>(n->attr1)->tableName);
                if (id && name) id->text = name;
            }
        }
        redirectTree(j, n->child);
    }
}

void rcJoinRedirectRefs(JoinArrays* j) { redirectTree(j, j->stmt->parseRoot); }

int redirectSetFunction(void* context, uint8_t kind, PlanNode* node) {
    if (kind == kPlanSetFunction)
        redirectTree(static_cast<JoinArrays*>(context),
                     static_cast<PlanSetFunction*>(node)->argument);
    return kind == kPlanSetFunction || kind == kPlanAggregateHead ? 1 : 2;
}

// The set-function arguments the main query block already holds apart from the tree.
void rcJoinRedirectSetFns(JoinArrays* j) {
    QueryBlock* block = j->stmt->queryBlock;
    if (!block) return;
    if (block->flags & 0x1) {
        for (uint32_t i = 0; i < rcListCount(block->pendingSetFunctions); ++i)
            redirectTree(j,
                         (*static_cast<PlanSetFunction**>(rcListAt(block->pendingSetFunctions, i)))
                             ->argument);
    } else if (block->aggregateHead) {
        rcPlanWalk(j, block->aggregateHead, redirectSetFunction);
    }
}

// ANDs the condition into the top query's WHERE clause, which is made when there is none:
// 0, or -1 posted.
int16_t rcJoinAndIntoWhere(Statement* stmt, ParseNode* condition) {
    ParseNode* clause = nullptr;
    ParseNode* where = whereCondition(stmt, &clause);
    condition->prev = condition->next = condition->parent = nullptr;
    if (where) {
        ParseNode* keyword = clause->child;
        if (QryAndWhere(stmt, &where, condition) != 0) return -1;
        keyword->next = where;
        where->prev = keyword;
        return 0;
    }
    ParseNode* refs = QryQueryPart(stmt->parseRoot, kSymTableRefList);
    ParseNode* keyword = PrsNewLeaf(stmt->parsePool, kTokWhere, "WHERE");
    ParseNode* made =
        keyword ? PrsNewNode(stmt->parsePool, kSymWhereSearchCondOpt, keyword) : nullptr;
    if (!made || !refs) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    keyword->next = condition;
    made->next = refs->next;
    refs->next = made;
    return 0;
}

// An outer join whose two tables are now one virtual table becomes that table: its ON
// predicates go into the WHERE clause. 0, or -1 posted.
int16_t rcJoinMoveOnConds(JoinArrays* j) {
    std::vector<ParseNode*> outerJoins;
    ParseNode* root = j->stmt->parseRoot->child;
    for (ParseNode* loj = PrsFindNode(root, kSymLeftOuterJoin, nullptr, 0); loj;
         loj = PrsFindNode(root, kSymLeftOuterJoin, loj, 0))
        outerJoins.push_back(loj);
    for (ParseNode* loj : outerJoins) {
        ParseNode* first = PrsFindNode(loj->child, kSymTableName, nullptr, 0);
        const uintptr_t table = first ? first->attr1 : 0;
        bool whole = table && reinterpret_cast<const TableRefInfo*>(table)->kind == kTableRefJoin;
        for (ParseNode* t = first; t && whole; t = PrsFindNode(loj->child, kSymTableName, t, 0))
            whole = t->attr1 == table;
        ParseNode* holder = PrsParentOfKind(loj, kSymTableRef);
        ParseNode* on = onCondition(loj);
        if (!whole || !holder || !on) continue;
        for (JoinCondition& c : j->conditions)
            if (c.leftOuterJoin == loj) c.leftOuterJoin = nullptr;
        if (rcJoinAndIntoWhere(j->stmt, on) != 0) return -1;
        first->next = nullptr;
        holder->child = first;
        PrsLinkTree(j->stmt->parseRoot);
    }
    return 0;
}

void dropCondition(Statement* stmt, JoinCondition* c) {
    QryUnlinkPredicate(c->searchCond);
    c->dropped = true;
    ParseNode* clause = nullptr;
    if (!whereCondition(stmt, &clause) && clause) rcSelDetachNode(clause);
}

bool isWhereEquality(const JoinCondition& c) {
    return !c.dropped && !c.leftOuterJoin && c.op == kTokEq;
}

// The "=" conditions of the WHERE clause that the virtual tables make.
void rcJoinDropWhereConds(JoinArrays* j) {
    for (JoinCondition& c : j->conditions)
        if (isWhereEquality(c) && c.leftColumn != c.rightColumn &&
            sameValue(j, c.leftColumn, c.rightColumn))
            dropCondition(j->stmt, &c);
}

// Whether c states no more than d: each side of c reads what one side of d reads.
bool rcJoinCondImplied(const JoinArrays* j, const JoinCondition& c, const JoinCondition& d) {
    return (sameValue(j, c.leftColumn, d.leftColumn) &&
            sameValue(j, c.rightColumn, d.rightColumn)) ||
           (sameValue(j, c.leftColumn, d.rightColumn) && sameValue(j, c.rightColumn, d.leftColumn));
}

void rcJoinDropImplied(JoinArrays* j) {
    for (JoinCondition& c : j->conditions) {
        if (!isWhereEquality(c)) continue;
        for (const JoinCondition& d : j->conditions)
            if (&d != &c && isWhereEquality(d) && rcJoinCondImplied(j, c, d)) {
                dropCondition(j->stmt, &c);
                break;
            }
    }
}

// FROM entries that name a table an earlier entry names already.
void rcJoinDropDupRefs(JoinArrays* j) {
    ParseNode* refs = QryQueryPart(j->stmt->parseRoot, kSymTableRefList);
    std::vector<uintptr_t> named;
    for (ParseNode* ref = refs ? refs->child : nullptr; ref;) {
        ParseNode* next = ref->next;
        if (ref->kind == kSymTableRef) {
            std::vector<uintptr_t> own;
            for (ParseNode* t = PrsFindNode(ref->child, kSymTableName, nullptr, 0); t;
                 t = PrsFindNode(ref->child, kSymTableName, t, 0))
                own.push_back(t->attr1);
            bool duplicate = ref->child && ref->child->kind == kSymTableName;
            for (uintptr_t t : own) {
                bool seen = false;
                for (uintptr_t n : named) seen = seen || n == t;
                duplicate = duplicate && seen;
            }
            if (duplicate) {
                ParseNode* comma = ref->prev && ref->prev->kind == kTokComma ? ref->prev : nullptr;
                rcSelDetachNode(ref);
                if (comma) rcSelDetachNode(comma);
            } else {
                named.insert(named.end(), own.begin(), own.end());
            }
        }
        ref = next;
    }
}

int16_t rcJoinRewrite(JoinArrays* j) {
    rcJoinRedirectRefs(j);
    rcJoinRedirectSetFns(j);
    if (rcJoinMoveOnConds(j) != 0) return -1;
    rcJoinDropWhereConds(j);
    rcJoinDropImplied(j);
    rcJoinDropDupRefs(j);
    PrsLinkTree(j->stmt->parseRoot);
    return 0;
}

// The ON conditions of the outer joins, when the storage layer joins from them; false when
// an outer join nested in another disables the step.
bool rcJoinCollectOnConds(JoinArrays* j, uint32_t bits) {
    ParseNode* root = j->stmt->parseRoot->child;
    for (ParseNode* loj = PrsFindNode(root, kSymLeftOuterJoin, nullptr, 0); loj;
         loj = PrsFindNode(root, kSymLeftOuterJoin, loj, 0)) {
        if (PrsFindNode(loj->child, kSymLeftOuterJoin, nullptr, 0)) return false;
        if (!(bits & 0x2)) continue;
        if (ParseNode* on = onCondition(loj)) rcJoinCollectConds(j, on, kModeOn, loj);
    }
    return true;
}

void rcJoinCollectWhere(JoinArrays* j) {
    if (ParseNode* where = whereCondition(j->stmt))
        rcJoinCollectConds(j, where, kModeWhere, nullptr);
}

// The three arrays the storage layer is handed, each led by its size in bytes.
struct FlatArrays {
    std::vector<uint32_t> conditions, columns, tables;
};

void rcJoinFillArrays(const JoinArrays* j, FlatArrays* f) {
    f->tables = {static_cast<uint32_t>(8 * j->tables.size() + 4)};
    for (const JoinTable& t : j->tables) f->tables.insert(f->tables.end(), {t.cursor, 0});
    f->conditions = {static_cast<uint32_t>(4 * j->groups.size() + 4)};
    f->columns = {0};
    for (const auto& group : j->groups) {
        f->conditions.push_back(static_cast<uint32_t>(f->columns.size()));
        for (size_t i = 0; i < group.size(); ++i) {
            const JoinColumn& c = group[i];
            f->columns.insert(f->columns.end(), {c.columnId, 1 + 2 * c.table, c.onLeft, 0,
                                                 i + 1 < group.size() ? 1u : 0u});
        }
    }
    f->columns[0] = static_cast<uint32_t>(4 * f->columns.size());
}

// The storage layer's answer as the arrays carry it back.
void rcJoinReadResults(JoinArrays* j, const FlatArrays& f) {
    for (size_t i = 0; i < j->tables.size(); ++i) j->tables[i].result = f.tables[2 + 2 * i];
    size_t at = 1;
    for (auto& group : j->groups)
        for (JoinColumn& c : group) {
            c.result = f.columns[at + 3];
            at += 5;
        }
}

int16_t joinOptimize(Statement* stmt) {
    const uint32_t bits = stmt->storage.item119;
    if (!bits || stmt->hasUnion || !stmt->parseRoot) return 0;
    if (PrsFindNode(stmt->parseRoot->child, kSymSubQuery, nullptr, 0)) return 0;
    JoinArrays j{stmt, {}, {}, {}, {}, {}};
    if (!rcJoinCollectOnConds(&j, bits)) return 0;
    if (bits & 0x1) rcJoinCollectWhere(&j);
    if (j.conditions.empty() || j.groups.empty()) return 0;
    FlatArrays f;
    rcJoinFillArrays(&j, &f);
    // The three arrays on the push-down display, as sent and as answered.
    auto dumpArrays = [&]() {
        rcSpyWrite(kSpyText, "Join Conditions Array:\r\n\r\n");
        rcSpyWrite(kSpyWordArray, f.conditions.data());
        rcSpyWrite(kSpyText, "\r\nJoin Columns Array:\r\n\r\n");
        rcSpyWrite(kSpyWordArray, f.columns.data());
        rcSpyWrite(kSpyText, "\r\nJoin Tables Array:\r\n\r\n");
        rcSpyWrite(kSpyWordArray, f.tables.data());
    };
    rcSpyWrite(kSpyClear, nullptr);
    rcSpyWrite(kSpyText, "IN:  Join Arrays\r\n\r\n");
    dumpArrays();
    const auto* first = static_cast<const TableRefInfo*>(rcListAt(stmt->tableRefs, 0));
    if (!first) return 0;
    const int32_t answer =
        TamJoinStatistics(first->session, reinterpret_cast<uintptr_t>(f.conditions.data()),
                          reinterpret_cast<uintptr_t>(f.columns.data()),
                          reinterpret_cast<uintptr_t>(f.tables.data()));
    if (answer == kNothingJoined) return 0;
    if (answer != 0) {
        rcStmtAddError(stmt, TamErrorMessageId(answer), answer, nullptr);
        return -1;
    }
    rcSpyWrite(kSpyText, "\r\n\r\nOUT:  Join Arrays\r\n\r\n");
    dumpArrays();
    rcJoinReadResults(&j, f);
    bool made = false;
    if (rcJoinMakeVirtualTables(&j, &made) != 0) return -1;
    return made ? rcJoinRewrite(&j) : 0;
}

}  // namespace

int16_t rcJoinOptimize(Statement* stmt) {
    // The working set of the step lives in containers of its own; running out of memory for
    // them fails the preparation like any other allocation.
    try {
        return joinOptimize(stmt);
    } catch (const std::bad_alloc&) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
}
