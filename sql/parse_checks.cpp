// The post-parse checks over a linked parse tree and the tree helpers of the grammar's
// actions. Checks record their error in the parse's error state and answer 0; they walk
// sibling chains in loops and recurse only into children, whose depth the parser bounds.
// Names compare ignoring case through the code-page table.
#include "sql/parse_checks.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include "common/codepage.h"
#include "sql/parse_node.h"
#include "sql/to_text.h"

namespace {

// Rejects trees that follow the grammar but break rules on names, grouping, set functions or
// scalar functions. The name walk goes first: it stores a signature in each scalar function it
// accepts and turns CONVERT's type name into a TYPENUM node. The semantic walk relies on that
// rewrite, because the grouping rule would otherwise take the type name for an ungrouped column.
// Both walks visit a node before its children and stop at the first failure, so the outermost
// problem met in tree order is the one recorded. The grouping and set-function rules also have
// entry points of their own, for use after the parse.
constexpr uint16_t kMsgUnknownQualifier = 1501;
constexpr uint16_t kMsgGlobalMemoryFull = 1503;
constexpr uint16_t kMsgUnknownSelectQualifier = 1504;
constexpr uint16_t kMsgConstraintColumn = 1506;
constexpr uint16_t kMsgColumnNotUnique = 1507;
constexpr uint16_t kMsgTableRefNotUnique = 1508;
constexpr uint16_t kMsgDistinctInHaving = 1514;
constexpr uint16_t kMsgMultipleColumns = 1516;
constexpr uint16_t kMsgNotGroupColumn = 1519;
constexpr uint16_t kMsgParamCount = 1520;
constexpr uint16_t kMsgUnknownFunction = 1521;
constexpr uint16_t kMsgNotRowBased = 1524;
constexpr uint16_t kMsgConvertType = 1525;
constexpr uint16_t kMsgBadIf = 1528;
constexpr uint16_t kMsgBadValue = 1529;
constexpr uint16_t kMsgParamInClause = 1530;
constexpr uint16_t kMsgUnknownSelectPath = 1534;
constexpr uint16_t kMsgOrderByWithUnion = 1536;

// Rows that share a name differ in paramCount, so name and count together select one row: LOCATE
// with 3 arguments gives code 23, with 2 arguments code 22. Nodes keep pointers into this table in
// attr1, so the rows need static storage. The row with the empty name ends the scan and has to
// stay last.
constexpr ScalarFnSignature kScalarFns[] = {
    {"CONCAT", 1, 2, {1, 1}},
    {"CONVERT", 2, 2, {0, 2}},
    {"CURDATE", 3, 0, {}},
    {"CURTIME", 4, 0, {}},
    {"DATABASE", 5, 0, {}},
    {"DAYOFMONTH", 11, 1, {5}},
    {"DAYOFWEEK", 12, 1, {5}},
    {"LCASE", 13, 1, {1}},
    {"LEFT", 14, 2, {1, 6}},
    {"LENGTH", 15, 1, {1}},
    {"LOCATE", 23, 3, {1, 1, 6}},
    {"LOCATE", 22, 2, {1, 1}},
    {"LTRIM", 21, 1, {1}},
    {"MOD", 24, 2, {2, 2}},
    {"MONTH", 25, 1, {5}},
    {"NULL", 31, 0, {}},
    {"RIGHT", 34, 2, {1, 6}},
    {"RTRIM", 35, 1, {1}},
    {"SUBSTRING", 36, 3, {1, 6, 6}},
    {"SUBSTRING", 41, 2, {1, 6}},
    {"UCASE", 42, 1, {1}},
    {"USER", 43, 0, {}},
    {"YEAR", 44, 1, {5}},
    {"", 0, 0, {}},
};

// CONVERT's type names and the SQL type numbers that replace them.
struct ConvertType {
    const char* name;
    // Held as text because it takes the place of the identifier's text in the tree.
    const char* number;
};
constexpr ConvertType kConvertTypes[] = {
    {"SQL_BIT", "-7"},           {"SQL_TINYINT", "-6"},   {"SQL_BIGINT", "-5"},
    {"SQL_LONGVARBINARY", "-4"}, {"SQL_VARBINARY", "-3"}, {"SQL_BINARY", "-2"},
    {"SQL_LONGVARCHAR", "-1"},   {"SQL_CHAR", "1"},       {"SQL_NUMERIC", "2"},
    {"SQL_DECIMAL", "3"},        {"SQL_INTEGER", "4"},    {"SQL_SMALLINT", "5"},
    {"SQL_FLOAT", "6"},          {"SQL_REAL", "7"},       {"SQL_DOUBLE", "8"},
    {"SQL_DATE", "9"},           {"SQL_TIME", "10"},      {"SQL_TIMESTAMP", "11"},
    {"SQL_VARCHAR", "12"},
};

// A null counts as an empty text, so two nulls are equal. Where a missing name must not match, the
// caller tests for null first.
bool sameNoCase(const char* a, const char* b) {
    return rcCpCompareNoCase(a ? a : "", b ? b : "") == 0;
}

const char* childText(const ParseNode* n) { return n && n->child ? n->child->text : nullptr; }

// The first node of kind in n's subtree (n itself included, its following siblings not).
ParseNode* findIn(ParseNode* n, uint16_t kind, uint16_t stopKind = 0) {
    // The kind test comes before the stop test, so n is returned even when its kind would also
    // stop the search. kPrsStopSubQuery stands for two kinds here, SubQuery and Union_Opt.
    if (!n) return nullptr;
    if (n->kind == kind) return n;
    if (stopKind && (n->kind == stopKind || (stopKind == kPrsStopSubQuery &&
                                             (n->kind == kSymSubQuery || n->kind == kSymUnionOpt))))
        return nullptr;
    return n->child ? PrsSearchSiblings(n->child, kind, 0, stopKind) : nullptr;
}

// The first node of kind below n (not n itself).
ParseNode* findBelow(ParseNode* n, uint16_t kind, uint16_t stopKind = 0) {
    // The stop kind is not tested on n itself, so a search may start at a SubQuery and still stop
    // at the subqueries nested in it.
    return n && n->child ? PrsSearchSiblings(n->child, kind, 0, stopKind) : nullptr;
}

// Calls f on every node of kind in n's subtree in pre-order (n included).
template <typename F>
bool eachIn(ParseNode* n, uint16_t kind, F&& f) {
    // False means that f refused a node. The walk ends there, and f has to record the error itself
    // because the callers just pass the failure on.
    if (!n) return true;
    if (n->kind == kind && !f(n)) return false;
    for (ParseNode* c = n->child; c; c = c->next)
        if (!eachIn(c, kind, f)) return false;
    return true;
}

// The text of a column's identifier: ColId(IDENTIFIER), or a bare IDENTIFIER.
const char* columnText(const ParseNode* n) {
    if (!n) return nullptr;
    if (n->kind == kTokIdentifier) return n->text;
    return childText(n);
}

// The argument may be null for messages without one. Some callers pass a text built in a local
// buffer, which is valid only during this call.
int fail(PrsErrorState* err, uint16_t id, const char* argument) {
    PrsSetError(err, id, argument);
    return 0;
}

// ---- Set functions ----

// Whether a set function may stand where fn stands: inside a subquery or a HAVING before a
// WHERE is met on the way up.
bool setFnAllowed(const ParseNode* fn) {
    // The nearest enclosing clause decides. In WHERE A = (SELECT MAX(B) FROM T) the way up from
    // MAX meets the subquery first and the answer is true; in WHERE MAX(B) = 1 it meets the WHERE
    // first and the answer is false. Reaching the root without either also gives false.
    for (ParseNode* p = PrsParentOf(fn); p; p = PrsParentOf(p)) {
        if (p->kind == kSymSubQuery || p->kind == kSymHavingOpt) return true;
        if (p->kind == kSymWhereSearchCondOpt) return false;
    }
    return false;
}

int checkSetFnClause(PrsErrorState* err, ParseNode* clause, const char* clauseName) {
    ParseNode* fn = findIn(clause, kSymSetFunctionRef);
    if (fn && !setFnAllowed(fn)) return fail(err, kMsgNotRowBased, clauseName);
    return 1;
}

// ---- Grouping ----

bool sameColumn(const ParseNode* a, const ParseNode* b) {
    // When both nodes carry a nonzero attr1, that value alone decides and the spelling is not
    // looked at. Names are compared if either lacks it.
    if (a->attr1 && b->attr1) return a->attr1 == b->attr1;
    return PrsColNameEqual(a, b) != 0;
}

// The first column of the chain not covered by a grouped expression; set functions, CONVERT
// type names and subqueries end the walk of the chain they stand in.
const ParseNode* ungroupedColumn(const ParseNode* first,
                                 const std::unordered_set<const ParseNode*>& grouped) {
    for (const ParseNode* n = first; n; n = n->next) {
        // A covered node is skipped with its whole subtree, so the ColId inside a grouped ColName
        // or expression is never reached.
        if (grouped.count(n)) continue;
        if (n->kind == kSymSetFunctionRef || n->kind == kKindTypeNum || n->kind == kSymSubQuery)
            return nullptr;
        // The test is on ColId, not ColName, because the grouped set holds nodes above it; a ColId
        // that is reached therefore has no grouped ancestor within the walk.
        if (n->kind == kSymColId) return n;
        if (const ParseNode* c = ungroupedColumn(n->child, grouped)) return c;
    }
    return nullptr;
}

// Works in two passes: first it collects every node below first that a grouping expression covers,
// then it looks for a column outside that set. With no grouping expressions the set is empty, so a
// column outside a set function fails at once. The set and the message text allocate, so callers
// must be ready for bad_alloc.
int groupingRule(PrsErrorState* err, ParseNode* first, ParseNode* groupBy, const char* clause) {
    std::unordered_set<const ParseNode*> grouped;
    // The grouping expressions: the Expression children of the clause's expression list.
    ParseNode* list = groupBy ? groupBy->child : nullptr;
    if (ParseNode* exprs =
            groupBy ? findBelow(groupBy, kSymExpressionList, kPrsStopSubQuery) : nullptr)
        list = exprs->child;
    for (ParseNode* g = list; g; g = g->next) {
        if (g->kind != kSymExpression) continue;
        // Whole expressions are matched here: GROUP BY A+1 covers A+1 in the checked expressions
        // but not an A standing alone.
        for (ParseNode* x = PrsFindEqualExpr(first, nullptr, g, 0); x;
             x = PrsFindEqualExpr(first, x, g, 1))
            grouped.insert(x);
        // A grouping expression that comes down to a column is also matched through sameColumn, so
        // its occurrences are covered inside larger expressions too: GROUP BY A covers the A of
        // A+1.
        if (ParseNode* col = PrsExprColName(g)) {
            for (ParseNode* x = PrsFindNode(first, kSymColName, nullptr, 0); x;
                 x = PrsFindNode(first, kSymColName, x, 0))
                if (sameColumn(x, col)) grouped.insert(x);
        }
    }
    const ParseNode* bad = ungroupedColumn(first, grouped);
    if (!bad) return 1;
    // For an ungrouped column B in a HAVING clause the argument reads "B in HAVING".
    std::string arg = columnText(bad) ? columnText(bad) : "";
    arg += " in ";
    arg += clause ? clause : "";
    return fail(err, kMsgNotGroupColumn, arg.c_str());
}

// ---- Names ----

const char* tableRefName(const ParseNode* ref) {
    // Null for a reference that does not start with a TableName, such as a join; the uniqueness
    // check passes over those.
    return ref->child && ref->child->kind == kSymTableName ? PrsTableNameOf(ref->child) : nullptr;
}

const char* tableRefCorrelation(const ParseNode* ref) {
    const ParseNode* t = ref->child;
    if (!t || t->kind != kSymTableName || !t->next || t->next->kind != kSymCorNameOpt)
        return nullptr;
    const ParseNode* cor = t->next->child;
    return cor && cor->kind == kSymCorName ? childText(cor) : nullptr;
}

// Compares the names the references go by: the correlation name where there is one, else the table
// name. "T A, T B" passes, while "T, T", "T A, A" and "T A, S A" fail. Looking at later siblings
// is enough, because the caller visits the references in order and so meets each pair of a chain
// once.
int checkTableRefUnique(PrsErrorState* err, ParseNode* ref) {
    const char* name = tableRefName(ref);
    if (!name) return 1;
    const char* cor = tableRefCorrelation(ref);
    for (ParseNode* o = ref->next; o; o = o->next) {
        if (o->kind != kSymTableRef) continue;
        const char* oName = tableRefName(o);
        if (!oName) continue;
        const char* oCor = tableRefCorrelation(o);
        if (cor) {
            if ((oCor && sameNoCase(cor, oCor)) || (!oCor && sameNoCase(cor, oName)))
                return fail(err, kMsgTableRefNotUnique, cor);
        } else if ((oCor && sameNoCase(name, oCor)) || (!oCor && sameNoCase(name, oName))) {
            return fail(err, kMsgTableRefNotUnique, name);
        }
    }
    return 1;
}

// No later item of the same list may name the column again.
int checkAssignUnique(PrsErrorState* err, ParseNode* item) {
    // The two item kinds hold the column at different depths: one level further down in a
    // ColAssign than in an ATColDef.
    const char* name = columnText(item->child ? item->child->child : nullptr);
    if (item->kind == kSymATColDef) name = columnText(item->child);
    if (!name) return 1;
    for (ParseNode* o = item->next; o; o = o->next) {
        if (o->kind != item->kind) continue;
        const char* other = o->kind == kSymATColDef
                                ? columnText(o->child)
                                : columnText(o->child ? o->child->child : nullptr);
        if (other && sameNoCase(name, other)) return fail(err, kMsgColumnNotUnique, name);
    }
    return 1;
}

// The name a ColumnElement defines, or null for a table constraint.
const char* definedColumn(const ParseNode* element) {
    const ParseNode* def = element->child;
    return def && def->kind == kSymColDef ? columnText(def->child) : nullptr;
}

// Constraint columns are checked before duplicate definitions, so a statement with both faults
// reports 1506 and not 1507.
int checkCreateTable(PrsErrorState* err, ParseNode* stmt) {
    ParseNode* list = findBelow(stmt, kSymColElementList);
    if (!list) return 1;
    auto defined = [&](const char* name) {
        for (ParseNode* e = list->child; e; e = e->next)
            if (e->kind == kSymColumnElement && definedColumn(e) &&
                sameNoCase(definedColumn(e), name))
                return true;
        return false;
    };
    const uint16_t constraints[] = {kSymCTUnique, kSymCTPrimaryKey, kSymCTForeignKey,
                                    kSymCTReferences};
    for (uint16_t kind : constraints) {
        bool ok = eachIn(list, kind, [&](ParseNode* c) {
            // After REFERENCES come the referenced table's columns.
            for (ParseNode* part = c->child; part && part->kind != kTokReferences;
                 part = part->next) {
                bool partOk = eachIn(part, kSymColId, [&](ParseNode* id) {
                    if (defined(columnText(id))) return true;
                    // The error is recorded here, inside the walk; the false that follows just
                    // unwinds both eachIn calls, and the outer code answers 0 without setting
                    // anything.
                    fail(err, kMsgConstraintColumn, columnText(id));
                    return false;
                });
                if (!partOk) return false;
            }
            return true;
        });
        if (!ok) return 0;
    }
    for (ParseNode* e = list->child; e; e = e->next) {
        const char* name = e->kind == kSymColumnElement ? definedColumn(e) : nullptr;
        if (!name) continue;
        for (ParseNode* o = e->next; o; o = o->next)
            if (o->kind == kSymColumnElement && definedColumn(o) &&
                sameNoCase(name, definedColumn(o)))
                return fail(err, kMsgColumnNotUnique, name);
    }
    return 1;
}

// The checks on a node run before the descent into its children. CONVERT depends on this: its type
// name is parsed as a ColName and must have become a TYPENUM before the walk reaches it.
int checkNamesChain(PrsErrorState* err, ParseNode* first) {
    for (ParseNode* n = first; n; n = n->next) {
        switch (n->kind) {
            case kSymSelectList:
                if (!PrsCheckSelectList(err, n->child, n)) return 0;
                continue;  // its children are checked there
            case kSymColName:
                if (n->child && n->child->kind == kSymTabNameOrCorName) {
                    const char* qualifier = childText(n->child);
                    // A path belonging to the column is the sibling right after the ColName, not a
                    // child of it.
                    const char* path =
                        n->next && n->next->kind == kTokPath ? n->next->text : nullptr;
                    if (!PrsQualifierInScope(n, qualifier, path))
                        return fail(err, kMsgUnknownQualifier, qualifier);
                }
                break;
            case kSymColAssign:
            case kSymATColDef:
                if (!checkAssignUnique(err, n)) return 0;
                break;
            case kSymScalarFn:
                if (!PrsCheckScalarFn(err, n)) return 0;
                break;
            case kSymTableRef:
                // A reference that holds an outer join has no name of its own; the references
                // inside it are compared when the descent reaches them.
                if (n->child && n->child->kind != kSymLeftOuterJoin && !checkTableRefUnique(err, n))
                    return 0;
                break;
            default: break;
        }
        if (n->child && !checkNamesChain(err, n->child)) return 0;
    }
    return 1;
}

// ---- Select list ----

int checkSelectChain(PrsErrorState* err, ParseNode* first, ParseNode* range) {
    for (ParseNode* n = first; n; n = n->next) {
        switch (n->kind) {
            case kSymSelectList:
                // The select list of a subquery met here (inside IF) has its own FROM list.
                if (!PrsCheckSelectList(err, n->child, n)) return 0;
                continue;
            case kSymTabNameOrCorName: {
                const char* name = childText(n);
                ParseNode* parent = PrsParentOf(n);
                if (name && !PrsFromListHasName(range, name, parent ? parent : n, 0))
                    return fail(err, kMsgUnknownSelectQualifier, name);
                break;
            }
            case kSymColName:
                // The last argument chooses what is looked up in the FROM list: 0 a table or
                // correlation name, 1 a path.
                if (n->next && n->next->kind == kTokPath &&
                    !PrsFromListHasName(range, n->next->text, n, 1))
                    return fail(err, kMsgUnknownSelectPath, n->next->text);
                break;
            case kSymScalarFn:
                if (!PrsCheckScalarFn(err, n)) return 0;
                break;
            default: break;
        }
        if (n->child && !checkSelectChain(err, n->child, range)) return 0;
    }
    return 1;
}

// ---- Semantics ----

// The select list of a subquery must give one column: not "*", no second item.
bool subqueryHasOneColumn(ParseNode* subQuery) {
    // The search starts below subQuery and stops at nested subqueries, so the list found is this
    // subquery's own. Without a select list the answer is true.
    ParseNode* list = findBelow(subQuery, kSymSelectList, kPrsStopSubQuery);
    if (!list || !list->child) return true;
    if (list->child->kind == '*') return false;
    // An item followed by a comma proves a second column: SELECT A, B fails at A, and SELECT A
    // passes.
    for (ParseNode* item = list->child->child; item; item = item->next)
        if (item->kind == kSymSelSubListItem && item->next && item->next->kind == ',') return false;
    return true;
}

int checkPredicate(PrsErrorState* err, ParseNode* pred) {
    // The subqueries that are operands of the predicate (deeper ones are checked with their
    // own predicates).
    for (ParseNode* c = pred->child; c; c = c->next) {
        // The loop runs at most once, for the first subquery of the operand. findIn also tests c
        // itself, so an operand that is a SubQuery node is found.
        for (ParseNode* s = findIn(c, kSymSubQuery); s; s = nullptr)
            if (!subqueryHasOneColumn(s)) return fail(err, kMsgMultipleColumns, nullptr);
    }
    if (pred->kind == kSymInPredicate) {
        // The stop kind keeps subqueries out: A IN (1, UCASE('x')) is refused with 1529, but a
        // scalar function within a subquery is not looked at here.
        ParseNode* values = findBelow(pred, kSymValueList, kPrsStopSubQuery);
        if (values && findBelow(values, kSymScalarFn, kPrsStopSubQuery))
            return fail(err, kMsgBadValue, nullptr);
    }
    return 1;
}

int checkHaving(PrsErrorState* err, ParseNode* having) {
    // The sibling before the HAVING serves as its grouping clause, so the rule depends on the
    // order of the clauses in the chain. A HAVING inside a subquery passes without the grouping
    // check.
    ParseNode* before = having->prev;
    if (!before || PrsFindAncestor(before, kSymSubQuery)) return 1;
    return groupingRule(err, having->child, before, kClauseHaving);
}

int checkSemanticsChain(PrsErrorState* err, ParseNode* first, ParseNode* root) {
    for (ParseNode* n = first; n; n = n->next) {
        switch (n->kind) {
            case kSymWhereSearchCondOpt:
                if (!checkSetFnClause(err, n, kClauseWhere)) return 0;
                break;
            case kSymUpdateStmt:
                if (!checkSetFnClause(err, n, kClauseUpdate)) return 0;
                break;
            case kSymLeftOuterJoin:
                if (!checkSetFnClause(err, n, kClauseOuterJoin)) return 0;
                break;
            case kSymGroupByOpt:
                if (!checkSetFnClause(err, n, kClauseGroupBy)) return 0;
                break;
            case kSymOrderByOpt:
                if (!checkSetFnClause(err, n, kClauseOrderBy)) return 0;
                if (findBelow(n, kSymDynamicParm))
                    return fail(err, kMsgParamInClause, kClauseOrderBy);
                break;
            case kSymInsertStmt: {
                ParseNode* values = findBelow(n, kSymInsValList);
                if (values && findBelow(values, kSymScalarFn))
                    return fail(err, kMsgBadValue, nullptr);
                break;
            }
            case kSymHavingOpt:
                if (!checkHaving(err, n)) return 0;
                break;
            case kSymSelectList:
                // DISTINCT is looked for from the select list because the HAVING is one of its
                // later siblings. A DISTINCT in a subquery of the HAVING does not count.
                for (ParseNode* s = n->next; s; s = s->next)
                    if (s->kind == kSymHavingOpt && findBelow(s, kTokDistinct, kPrsStopSubQuery))
                        return fail(err, kMsgDistinctInHaving, nullptr);
                break;
            case kSymComparePredicate:
            case kSymQuantifiedPredicate:
            case kSymInPredicate:
                if (!checkPredicate(err, n)) return 0;
                break;
            case kSymIFCondExpr:
                // An IF must stand within a select list item and may contain neither a set
                // function nor a subquery, at whatever depth.
                if (!PrsFindAncestor(n, kSymSelSubListItem) || findBelow(n, kSymSetFunctionRef) ||
                    findBelow(n, kSymSubQuery))
                    return fail(err, kMsgBadIf, nullptr);
                break;
            default: break;
        }
        if (n->child && !checkSemanticsChain(err, n->child, root)) return 0;
    }
    return 1;
}

// ---- Scalar functions ----

// CONVERT(value, type name): the type name becomes a TYPENUM over the type's number.
int convertTypeName(PrsErrorState* err, ParseNode* fn) {
    // The children are the function name, a parenthesis and the parameter list; within the list
    // the arguments alternate with commas, hence the double steps.
    ParseNode* parms = fn->child && fn->child->next ? fn->child->next->next : nullptr;
    ParseNode* firstArg = parms ? parms->child : nullptr;
    ParseNode* second = firstArg && firstArg->next ? firstArg->next->next : nullptr;
    if (!second || second->kind != kSymExpression) return fail(err, kMsgConvertType, "");
    // Already converted, so a repeated check passes. Without this test it would fail, since the
    // ColName it looks for is gone.
    if (ParseNode* done = findIn(second, kKindTypeNum); done && done->attr1) return 1;
    ParseNode* col = findIn(second, kSymColName);
    ParseNode* colId = col ? findBelow(col, kSymColId) : nullptr;
    ParseNode* ident = colId ? findBelow(colId, kTokIdentifier) : nullptr;
    if (!ident) {
        // No column name there: show the argument as written.
        char text[200] = {};
        rcPrsToText(nullptr, second->child, text, sizeof(text));
        for (size_t n = std::strlen(text); n && text[n - 1] == ' ';) text[--n] = '\0';
        return fail(err, kMsgConvertType, text);
    }
    for (const ConvertType& t : kConvertTypes) {
        if (!sameNoCase(ident->text, t.name)) continue;
        col->kind = kKindTypeNum;
        col->attr1 = reinterpret_cast<uintptr_t>(t.name);
        ident->text = t.number;
        return 1;
    }
    return fail(err, kMsgConvertType, ident->text);
}

}  // namespace

const ScalarFnSignature* PrsScalarFnTable() { return kScalarFns; }

// Without a UNION in the tree nothing is refused. With one, ORDER BY 2 passes and ORDER BY A
// fails, because the mere presence of a ColName below the clause is the test.
int PrsCheckOrderBy(PrsErrorState* err, ParseNode* root) {
    if (!root || !PrsFindNode(root, kTokUnion, nullptr, 0)) return 1;
    for (ParseNode* o = PrsFindNode(root, kSymOrderByOpt, nullptr, 0); o;
         o = PrsFindNode(root, kSymOrderByOpt, o, 1))
        if (findBelow(o, kSymColName)) return fail(err, kMsgOrderByWithUnion, kClauseOrderBy);
    return 1;
}

int PrsCheckNames(PrsErrorState* err, ParseNode* root) {
    if (root && root->kind == kSymCreateTableStmt && !checkCreateTable(err, root)) return 0;
    return checkNamesChain(err, root);
}

int PrsCheckSemantics(PrsErrorState* err, ParseNode* chain, ParseNode* root) {
    // The grouping rule reached through a HAVING allocates; running out of memory becomes a
    // recorded error here, so no exception leaves the check.
    try {
        return checkSemanticsChain(err, chain, root);
    } catch (const std::bad_alloc&) {
        return fail(err, kMsgGlobalMemoryFull, nullptr);
    }
}

int PrsCheckGroupBy(PrsErrorState* err, ParseNode* first, ParseNode* groupBy, const char* clause) {
    try {
        return groupingRule(err, first, groupBy, clause);
    } catch (const std::bad_alloc&) {
        return fail(err, kMsgGlobalMemoryFull, nullptr);
    }
}

int PrsCheckSetFnContext(PrsErrorState* err, ParseNode* subtree, const char* clause) {
    return checkSetFnClause(err, subtree, clause);
}

// Counts the arguments, then scans the signature table by name and count. SUBSTRING(A, 2) has two
// and gets the row with code 41, SUBSTRING(A) is refused with 1520, and a name without any row
// gives 1521. The caller must treat the node as changed, since attr1 and CONVERT's second argument
// are rewritten.
int PrsCheckScalarFn(PrsErrorState* err, ParseNode* fn) {
    const char* name = childText(fn);
    if (!name) return 1;
    ParseNode* parms = fn->child->next ? fn->child->next->next : nullptr;
    uint16_t count = 0;
    for (ParseNode* a = parms ? parms->child : nullptr; a; a = a->next ? a->next->next : nullptr)
        if (a->kind != kKindVoid) ++count;
    bool named = false;
    bool matched = false;
    for (const ScalarFnSignature* row = kScalarFns; row->name[0]; ++row) {
        if (!sameNoCase(row->name, name)) continue;
        // Remembered apart from matched, so that a known name with a wrong count is told from an
        // unknown one.
        named = true;
        if (row->paramCount != count) continue;
        matched = true;
        fn->attr1 = reinterpret_cast<uintptr_t>(row);
        // Code 2 is CONVERT's row in the table; the two have to change together.
        if (row->code == 2 && !convertTypeName(err, fn)) return 0;
    }
    if (!named) return fail(err, kMsgUnknownFunction, name);
    if (!matched) return fail(err, kMsgParamCount, name);
    return 1;
}

int PrsCheckSelectList(PrsErrorState* err, ParseNode* first, ParseNode* selectList) {
    // The FROM list is taken to be the second sibling after the select list. It is null when the
    // chain ends earlier.
    ParseNode* range = selectList && selectList->next ? selectList->next->next : nullptr;
    return checkSelectChain(err, first, range);
}

// ---- Tree helpers ----

void PrsReplaceNode(ParseNode* oldNode, ParseNode* newNode) {
    if (!oldNode || !newNode) return;
    newNode->prev = oldNode->prev;
    newNode->next = oldNode->next;
    newNode->parent = oldNode->parent;
    if (oldNode->prev) oldNode->prev->next = newNode;
    if (oldNode->next) oldNode->next->prev = newNode;
    if (oldNode->parent) oldNode->parent->child = newNode;
    oldNode->prev = oldNode->next = oldNode->parent = nullptr;
}

// With children A B C D E and a next sibling X, node keeps A B C and is followed by D, E, X. With
// three children or fewer nothing moves. Just the next links are joined: D's prev is cleared, not
// pointed at node.
void PrsMoveSibling(ParseNode* node) {
    ParseNode* first = node ? node->child : nullptr;
    if (!first || !first->next || !first->next->next) return;
    ParseNode* third = first->next->next;
    ParseNode* rest = third->next;
    if (!rest) return;
    third->next = nullptr;
    rest->prev = nullptr;
    ParseNode* end = rest;
    while (end->next) end = end->next;
    end->next = node->next;
    node->next = rest;
}

// Takes off one character at most, in place: "C:\DATA\" becomes "C:\DATA", and "C:\" stays.
void PrsTrimPath(char* path) {
    if (!path) return;
    size_t n = std::strlen(path);
    if (n <= 2) return;
    char last = path[n - 1];
    if (last != '\\' && last != '.') return;
    if (path[1] == ':' && n <= 3) return;  // a drive root keeps its separator
    path[n - 1] = '\0';
}

int PrsCheckPathQuotes(char* path) {
    if (!path) return 1;
    bool opening = path[0] == '"';
    // The count is the old length, which takes in the terminating zero as well as the remaining
    // characters.
    if (opening) std::memmove(path, path + 1, std::strlen(path));
    size_t n = std::strlen(path);
    bool closing = false;
    if (n >= 1 && path[n - 1] == '"') {
        path[n - 1] = '\0';
        closing = true;
    } else if (n >= 2 && (path[n - 1] == '\\' || path[n - 1] == '.') && path[n - 2] == '"') {
        path[n - 2] = path[n - 1];
        path[n - 1] = '\0';
        closing = true;
    }
    // A lone quote counts as opening and leaves an empty text with no closing quote, so it is
    // refused here.
    if (opening != closing) return 0;
    return std::strchr(path, '"') ? 0 : 1;
}
