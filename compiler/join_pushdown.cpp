// Join push-down: the equality joins of a query (which columns of which tables are equal)
// are offered to a storage layer that can join tables itself, as three arrays of 32-bit
// words. The engine plans the statement as written whatever the storage layer answers: the
// reading of a storage join node as one table is not built, so a join the storage layer
// accepts is still made by the engine.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/list.h"
#include "compiler/query_analysis.h"
#include "compiler/query_compile.h"
#include "compiler/spy_display.h"
#include "compiler/statement.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"

namespace {

constexpr int32_t kNothingJoined = -2002;

struct JoinColumn {
    uint32_t table;     // position in the tables
    uint32_t columnId;  // storage column id
    uint32_t onLeft;    // 1 for the left column of an ON condition's "="
};

struct JoinArrays {
    const Statement* stmt;
    std::vector<const TableRefInfo*> tables;
    std::vector<std::vector<JoinColumn>> groups;
    uint32_t conditions = 0;
};

uint32_t tableOf(JoinArrays* j, const TableRefInfo* table) {
    for (uint32_t i = 0; i < j->tables.size(); ++i)
        if (j->tables[i] == table) return i;
    j->tables.push_back(table);
    return static_cast<uint32_t>(j->tables.size() - 1);
}

// The group holding the column, or -1.
int groupOf(const JoinArrays* j, const JoinColumn& c) {
    for (size_t g = 0; g < j->groups.size(); ++g)
        for (const JoinColumn& m : j->groups[g])
            if (m.table == c.table && m.columnId == c.columnId) return static_cast<int>(g);
    return -1;
}

JoinColumn joinColumn(JoinArrays* j, const ParseNode* colName, uint32_t onLeft) {
    const auto* column = reinterpret_cast<const TableRefColumn*>(colName->attr1);
    return {tableOf(j, column->table), column->columnId, onLeft};
}

void record(JoinArrays* j, ParseNode* compare, int mode) {
    ParseNode* l = compare->child;
    ParseNode* op = l ? l->next : nullptr;
    ParseNode* r = op ? op->next : nullptr;
    if (r && r->kind == kSymExprOrSubQuery) r = r->child;
    ParseNode* lc = PrsExprColName(l);
    ParseNode* rc = PrsExprColName(r);
    if (!lc || !rc || !lc->attr1 || !rc->attr1) return;
    const auto* lt = reinterpret_cast<const TableRefColumn*>(lc->attr1)->table;
    const auto* rt = reinterpret_cast<const TableRefColumn*>(rc->attr1)->table;
    if (!lt || !rt || lt == rt) return;
    const ParseNode* opToken = op && op->kind == kSymCompareOp ? op->child : op;
    const bool equal = opToken && opToken->kind == kTokEq;
    if (mode == 1) {
        ++j->conditions;
        if (equal) j->groups.push_back({joinColumn(j, lc, 1), joinColumn(j, rc, 0)});
        return;
    }
    if (!equal) return;
    ++j->conditions;
    JoinColumn a = joinColumn(j, lc, 0), b = joinColumn(j, rc, 0);
    int ga = groupOf(j, a), gb = groupOf(j, b);
    if (ga < 0 && gb < 0) {
        j->groups.push_back({a, b});
    } else if (ga < 0) {
        j->groups[gb].push_back(a);
    } else if (gb < 0) {
        j->groups[ga].push_back(b);
    } else if (ga != gb) {
        auto& into = j->groups[std::min(ga, gb)];
        auto& from = j->groups[std::max(ga, gb)];
        into.insert(into.end(), from.begin(), from.end());
        j->groups.erase(j->groups.begin() + std::max(ga, gb));
    }
}

// The walk over a search condition: a NOT stops the walk into its branch, an OR the whole
// walk. false once stopped.
bool collect(JoinArrays* j, ParseNode* chain, int mode) {
    for (ParseNode* n = chain; n; n = n->next) {
        if (n->kind == kTokNot) return true;
        if (n->kind == kSymSearchCond && n->next && n->next->kind == kTokOr) return false;
        if (n->kind == kSymPredicate) {
            if (n->child && n->child->kind == kSymComparePredicate) record(j, n->child, mode);
            continue;
        }
        if (n->kind == kSymSearchCond || n->kind == kSymBooleanPrimary || n->kind == kTokLParen)
            if (!collect(j, n->child, mode)) return false;
    }
    return true;
}

uint32_t cursorIdOf(const Statement* stmt, const TableRefInfo* table) {
    for (uint32_t i = 0; i < rcListCount(stmt->tableRefs); ++i)
        if (rcListAt(stmt->tableRefs, i) == table) return i + 1;
    return 0;
}

}  // namespace

int16_t rcJoinOptimize(Statement* stmt) {
    const uint32_t bits = stmt->storage.item119;
    if (!bits || stmt->hasUnion || !stmt->parseRoot) return 0;
    if (PrsFindNode(stmt->parseRoot->child, kSymSubQuery, nullptr, 0)) return 0;
    JoinArrays j{stmt, {}, {}, 0};
    for (ParseNode* loj = PrsFindNode(stmt->parseRoot->child, kSymLeftOuterJoin, nullptr, 0); loj;
         loj = PrsFindNode(stmt->parseRoot->child, kSymLeftOuterJoin, loj, 0)) {
        if (PrsFindNode(loj->child, kSymLeftOuterJoin, nullptr, 0)) return 0;  // nested
        if (!(bits & 0x2)) continue;
        ParseNode* on = loj->child;
        while (on && on->kind != kSymSearchCond) on = on->next;
        if (on) collect(&j, on, 1);
    }
    if (bits & 0x1)
        if (ParseNode* where = QryQueryPart(stmt->parseRoot, kSymWhereSearchCondOpt))
            if (where->child && where->child->kind == kTokWhere && where->child->next)
                collect(&j, where->child->next, 2);
    if (j.conditions == 0 || j.groups.empty()) return 0;

    std::vector<uint32_t> tables{static_cast<uint32_t>(8 * j.tables.size() + 4)};
    for (const TableRefInfo* t : j.tables) {
        tables.push_back(cursorIdOf(stmt, t));
        tables.push_back(0);
    }
    std::vector<uint32_t> columns{0}, conditions{static_cast<uint32_t>(4 * j.groups.size() + 4)};
    for (const auto& group : j.groups) {
        conditions.push_back(static_cast<uint32_t>(columns.size()));
        for (size_t i = 0; i < group.size(); ++i) {
            const JoinColumn& c = group[i];
            columns.insert(columns.end(), {c.columnId, 1 + 2 * c.table, c.onLeft, 0,
                                           i + 1 < group.size() ? 1u : 0u});
        }
    }
    columns[0] = static_cast<uint32_t>(4 * columns.size());
    // The three arrays on the push-down display, as sent and as answered.
    auto dumpArrays = [&]() {
        rcSpyWrite(kSpyText, "Join Conditions Array:\r\n\r\n");
        rcSpyWrite(kSpyWordArray, conditions.data());
        rcSpyWrite(kSpyText, "\r\nJoin Columns Array:\r\n\r\n");
        rcSpyWrite(kSpyWordArray, columns.data());
        rcSpyWrite(kSpyText, "\r\nJoin Tables Array:\r\n\r\n");
        rcSpyWrite(kSpyWordArray, tables.data());
    };
    rcSpyWrite(kSpyClear, nullptr);
    rcSpyWrite(kSpyText, "IN:  Join Arrays\r\n\r\n");
    dumpArrays();
    const auto* first = static_cast<const TableRefInfo*>(rcListAt(stmt->tableRefs, 0));
    if (!first) return 0;
    const int32_t answer = TamJoinStatistics(
        first->session, reinterpret_cast<uintptr_t>(conditions.data()),
        reinterpret_cast<uintptr_t>(columns.data()), reinterpret_cast<uintptr_t>(tables.data()));
    if (answer == kNothingJoined) return 0;
    if (answer != 0) {
        rcStmtAddError(stmt, TamErrorMessageId(answer), answer, nullptr);
        return -1;
    }
    rcSpyWrite(kSpyText, "\r\n\r\nOUT:  Join Arrays\r\n\r\n");
    dumpArrays();
    return 0;
}
