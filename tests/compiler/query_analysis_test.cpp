// Query analysis and plan assembly over a connection to the real CRM layer: SQL texts are
// parsed, checked and compiled as the prepare does, and the plans are compared with the
// shapes they must have (tables, filters with the predicates they hold, joins), as tables of
// cases; then the queries whose plans need stages the engine does not run are refused, and
// the whole prepare leaves described result columns.
#include <gtest/gtest.h>

#include <cctype>
#include <new>
#include <string>
#include <vector>

#include "common/list.h"
#include "compiler/filters.h"
#include "compiler/plan_tree.h"
#include "compiler/prepare.h"
#include "compiler/query_analysis.h"
#include "compiler/query_compile.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "tests/compiler/plan_compile.h"
#include "tests/odbc/connected_env.h"
#include "values/expr_program.h"

namespace {

const std::string kUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

// A condition as text with its structure made explicit: "(A AND B)", "(A OR B)", "NOT A", and
// each predicate as its tokens.
std::string conditionText(const ParseNode* n) {
    if (!n) return "";
    if (n->kind == kSymSearchCond) {
        const ParseNode* first = n->child;
        if (first && first->kind == kTokNot) return "NOT " + conditionText(first->next);
        if (first && first->next && (first->next->kind == kTokAnd || first->next->kind == kTokOr))
            return "(" + conditionText(first) + (first->next->kind == kTokAnd ? " AND " : " OR ") +
                   conditionText(first->next->next) + ")";
        return conditionText(first);
    }
    if (n->kind == kSymBooleanPrimary) {
        const ParseNode* c = n->child;
        return c && c->kind == kTokLParen ? conditionText(c->next) : conditionText(c);
    }
    char text[256] = {};
    rcSemExprText(n->child, text, sizeof text);
    std::string s = text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Names are kept in upper case; the shapes read better in lower case.
std::string tableName(const PlanTable* t) {
    const TableRefInfo* ref = t->tableRef;
    std::string name = ref->correlationName[0] ? ref->correlationName : ref->tableName;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name;
}

// The plan as text: tables by name (access kind 1 marked "@"), filter(predicate)[input],
// join(outer, inner), loj(outer, inner), agg[first | second], set functions by code.
std::string shape(const PlanNode* n) {
    if (!n) return "-";
    switch (n->kind) {
        case kPlanTable: {
            auto* t = static_cast<const PlanTable*>(n);
            return (t->sub == 1 ? "@" : "") + tableName(t);
        }
        case kPlanRestriction: {
            auto* r = static_cast<const PlanRestriction*>(n);
            return "filter(" + conditionText(r->predicate) + ")[" + shape(r->input) + "]";
        }
        case kPlanJoin: {
            auto* j = static_cast<const PlanJoin*>(n);
            return std::string(j->sub == 3 ? "loj(" : "join(") + shape(j->outer) + ", " +
                   shape(j->inner) + ")";
        }
        case kPlanAggregateHead: {
            auto* h = static_cast<const PlanAggregateHead*>(n);
            return "agg[" + shape(h->first) + " | " + shape(h->second) + "]";
        }
        case kPlanSetFunction: {
            auto* f = static_cast<const PlanSetFunction*>(n);
            return "fn" + std::to_string(f->functionCode) + (f->argument ? "(x)" : "(*)") + "[" +
                   shape(f->input) + "]";
        }
        case kPlanDistinct:
            return "distinct[" + shape(static_cast<const PlanDistinct*>(n)->input) + "]";
        case kPlanGroupHead:
            return "head[" + shape(static_cast<const PlanGroupHead*>(n)->input) + "]";
        case kPlanGroup: return "group[" + shape(static_cast<const PlanGroup*>(n)->input) + "]";
        case kPlanTempTable: {
            // The temporary table's name and the directions of its key columns.
            auto* t = static_cast<const PlanTempTableHead*>(n);
            std::string keys;
            for (uint32_t i = 0; i < rcListCount(t->columns); ++i)
                keys += static_cast<TempColumn*>(rcListAt(t->columns, i))->ascending ? "a" : "d";
            return std::string(t->name) + "(" + keys + ")[" + shape(t->input) + "]";
        }
        default: return "kind" + std::to_string(n->kind);
    }
}

class PlanTest : public PlanCompileFixture<ConnectedEnv> {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        connect(kUsers, "Plan");
    }
    // Parse, semantic pass and the analysis of the query into a new block, without the
    // planning after it: 0, or the failing step's result.
    int16_t analyze(const std::string& text) {
        if (parseAsPrepare(text) != 0) return -2;
        PrepareContext context;
        stmt->prepareContext = &context;
        int16_t rc = rcSemCheckSelect(stmt);
        if (rc == 0) {
            stmt->planPool = rcPoolCreate();
            stmt->queryBlock = new (rcPoolAlloc(stmt->planPool, sizeof(QueryBlock))) QueryBlock();
            rc = rcDrsAnalyzeSelect(stmt, stmt->parseRoot, stmt->queryBlock);
        }
        stmt->prepareContext = nullptr;
        return rc;
    }
    std::string plan() const { return stmt->queryBlock ? shape(stmt->queryBlock->root) : "none"; }
    std::vector<uint32_t> messages() const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < rcListCount(stmt->diag.records); ++i)
            out.push_back(static_cast<rcDiagRecord*>(rcListAt(stmt->diag.records, i))->messageId);
        return out;
    }
};

struct ShapeCase {
    const char* sql;
    const char* shape;
};

TEST_F(PlanTest, PlansTablesFiltersAndJoins) {
    const ShapeCase cases[] = {
        {"SELECT Company_Name FROM Company", "company"},
        // Conjuncts on one table go to that table, in their order, as one filter.
        {"SELECT Company_Name FROM Company WHERE Sequence_Number = 1 AND Company_Name = 'x'",
         "filter((Sequence_Number = 1 AND Company_Name = 'x'))[company]"},
        // A whole OR is one unit; a parenthesised one comes out of its parentheses.
        {"SELECT Company_Name FROM Company WHERE Sequence_Number = 1 OR Company_Name = 'x'",
         "filter((Sequence_Number = 1 OR Company_Name = 'x'))[company]"},
        {"SELECT Company_Name FROM Company WHERE (Sequence_Number = 1 OR Sequence_Number = 2) "
         "AND Company_Name = 'x'",
         "filter(((Sequence_Number = 1 OR Sequence_Number = 2) AND Company_Name = 'x'))[company]"},
        // A NOT unit ends its level of the walk: what follows it stays in the WHERE filter.
        {"SELECT Company_Name FROM Company WHERE NOT Sequence_Number = 1 AND Company_Name = 'x'",
         "filter(Company_Name = 'x')[filter(NOT Sequence_Number = 1)[company]]"},
        // A predicate without columns restricts the whole query.
        {"SELECT Company_Name FROM Company WHERE 1 = 1", "filter(1 = 1)[company]"},
        // Join predicates of any comparison sit above their join; single-table ones below.
        // Over these empty tables only p has an estimate above 0 (its filter's): it drives.
        {"SELECT c.Company_Name FROM Company c, People p WHERE c.Sequence_Number = "
         "p.Sequence_Number AND p.Last_Name = 'x' AND c.Owner_Id < p.Owner_Id",
         "filter((c . Sequence_Number = p . Sequence_Number AND c . Owner_Id < p . Owner_Id))"
         "[join(filter(p . Last_Name = 'x')[p], c)]"},
        // An expression over a column is no join predicate.
        {"SELECT c.Company_Name FROM Company c, People p WHERE c.Sequence_Number + 1 = "
         "p.Sequence_Number",
         "filter(c . Sequence_Number + 1 = p . Sequence_Number)[join(c, p)]"},
        // Nor is a comparison of columns inside an OR: it joins nothing on its own.
        {"SELECT c.Company_Name FROM Company c, People p WHERE c.Sequence_Number = "
         "p.Sequence_Number OR c.Owner_Id = 'x'",
         "filter((c . Sequence_Number = p . Sequence_Number OR c . Owner_Id = 'x'))[join(c, p)]"},
        // Cross products nest in FROM order.
        {"SELECT a.Company_Name FROM Company a, People b, Notes c", "join(join(a, b), c)"},
        // Each join takes the predicates that reach back to the tables before it. c, read by
        // a key range on its Type index that answers c.Type = 2 alone, is the one table with
        // an estimate above 0: it drives, then b joined to it, then a. Empty tables are not
        // worth an index join.
        {"SELECT a.Company_Name FROM Company a, People b, Notes c WHERE b.Client_Id = "
         "c.Client_Id AND a.Client_Id = b.Client_Id AND c.Type = 2",
         "filter(a . Client_Id = b . Client_Id)[join(filter(b . Client_Id = c . Client_Id)"
         "[join(filter()[@c], b)], a)]"},
        // A left outer join: the ON condition restricts the inner side; a WHERE predicate on
        // the inner table stays above the join, one on the outer table goes to that table.
        {"SELECT c.Company_Name FROM {oj Company c LEFT OUTER JOIN People p ON "
         "c.Sequence_Number = p.Sequence_Number} WHERE p.Last_Name = 'x' AND "
         "c.Company_Name = 'y'",
         "filter(p . Last_Name = 'x')[loj(filter(c . Company_Name = 'y')[c], "
         "filter(c . Sequence_Number = p . Sequence_Number)[p])]"},
        // An outer join next to a plain table, joined by a predicate on its inner table.
        {"SELECT c.Company_Name FROM {oj Company c LEFT OUTER JOIN People p ON "
         "c.Sequence_Number = p.Sequence_Number}, Notes n WHERE p.Client_Id = n.Client_Id",
         "filter(p . Client_Id = n . Client_Id)[join(loj(c, filter(c . Sequence_Number = "
         "p . Sequence_Number)[p]), n)]"},
        // The searches of UPDATE and DELETE plan their one table.
        {"DELETE FROM Company WHERE Sequence_Number = 1", "filter(Sequence_Number = 1)[company]"},
        {"UPDATE Company SET Company_Name = 'a' WHERE Sequence_Number = 1 OR Owner_Id = 'K'",
         "filter((Sequence_Number = 1 OR Owner_Id = 'K'))[company]"},
        // An aggregate: the set functions form a chain over the rows of the query; with only
        // set functions selected the head itself reads no row.
        {"SELECT COUNT(*), MAX(Sequence_Number) FROM Company WHERE Sequence_Number > 1",
         "agg[fn4(*)[fn2(x)[filter(Sequence_Number > 1)[company]]] | -]"},
    };
    for (const ShapeCase& c : cases) {
        ASSERT_EQ(compile(c.sql), 0) << c.sql << testing::PrintToString(messages());
        EXPECT_EQ(plan(), c.shape) << c.sql;
    }
}

struct ChainCase {
    const char* sql;
    const char* group;
    const char* distinct;
    const char* order;
};

// The chains analysis stacks for grouping, HAVING, DISTINCT and ORDER BY, before the planning
// that follows refuses what needs temporary tables.
TEST_F(PlanTest, StacksGroupingDistinctAndOrderChains) {
    const ChainCase cases[] = {
        {"SELECT Company_Name, Owner_Id FROM Company GROUP BY Company_Name, Owner_Id",
         "head[group[GRP_TT(aa)[-]]]", "-", "-"},
        // DISTINCT over the grouping columns reads the grouping chain: no DST_TT.
        {"SELECT DISTINCT Company_Name, Owner_Id FROM Company GROUP BY Company_Name, Owner_Id",
         "head[group[GRP_TT(aa)[-]]]", "distinct[-]", "-"},
        {"SELECT DISTINCT Company_Name FROM Company", "-", "distinct[DST_TT(a)[-]]", "-"},
        // ORDER BY served by the order of another temporary table needs none of its own;
        // another direction does.
        {"SELECT Company_Name FROM Company GROUP BY Company_Name ORDER BY 1",
         "head[group[GRP_TT(a)[-]]]", "-", "-"},
        {"SELECT Company_Name FROM Company GROUP BY Company_Name ORDER BY Company_Name DESC",
         "head[group[GRP_TT(a)[-]]]", "-", "ORD_TT(d)[-]"},
        {"SELECT DISTINCT Company_Name FROM Company ORDER BY Company_Name", "-",
         "distinct[DST_TT(a)[-]]", "-"},
        {"SELECT Company_Name, Owner_Id FROM Company ORDER BY Owner_Id, 1 DESC", "-", "-",
         "ORD_TT(ad)[-]"},
        // The set functions of a grouped query go below the group head, HAVING above it.
        {"SELECT COUNT(*), Company_Name FROM Company GROUP BY Company_Name HAVING "
         "MAX(Sequence_Number) > 1",
         "filter(MAX ( ) > 1)[head[fn2(x)[fn4(*)[group[GRP_TT(a)[-]]]]]]", "-", "-"},
    };
    for (const ChainCase& c : cases) {
        ASSERT_EQ(analyze(c.sql), 0) << c.sql << testing::PrintToString(messages());
        QueryBlock* b = stmt->queryBlock;
        EXPECT_EQ(shape(b->groupChain), c.group) << c.sql;
        EXPECT_EQ(shape(b->distinctChain), c.distinct) << c.sql;
        EXPECT_EQ(shape(b->orderTempTable), c.order) << c.sql;
        EXPECT_EQ(rcListCount(b->pendingSetFunctions), 0u) << c.sql;
        // The first temporary table found orders the rows.
        PlanNode* first = rcPlanFindKind(b->groupChain, kPlanTempTable);
        if (!first) first = rcPlanFindKind(b->distinctChain, kPlanTempTable);
        if (!first) first = b->orderTempTable;
        EXPECT_EQ(b->orderingTempTable, first) << c.sql;
    }
}

TEST_F(PlanTest, MarksOuterJoinsAndCompilesEveryFilter) {
    // A storage layer that takes filters is offered the WHERE conjuncts; the statement learns
    // that it holds an outer join, whose tables keep their predicates.
    stmt->storage.item118 = 1;
    ASSERT_EQ(compile("SELECT c.Company_Name, p.Last_Name FROM {oj Company c LEFT OUTER JOIN "
                      "People p ON c.Sequence_Number = p.Sequence_Number} WHERE c.Owner_Id = 'a'"),
              0);
    EXPECT_EQ(stmt->outerJoinPlanned, 1u);
    EXPECT_EQ(stmt->hasLeftOuterJoin, 1u);
    // Every restriction holds a compiled filter, every table its own table reference.
    int restrictions = 0;
    for (PlanNode* n = rcPlanNextNode(stmt->queryBlock->root, nullptr); n;
         n = rcPlanNextNode(stmt->queryBlock->root, n)) {
        if (n->kind == kPlanRestriction) {
            ++restrictions;
            EXPECT_NE(static_cast<PlanRestriction*>(n)->filter, 0u);
        }
        if (PlanNode* parent = rcPlanParent(n)) {
            PlanNode** first = rcPlanChildSlot(parent, true);
            PlanNode** second = rcPlanChildSlot(parent, false);
            EXPECT_TRUE(*first == n || *second == n) << "a parent link that no slot matches";
        }
    }
    EXPECT_EQ(restrictions, 2);
    ASSERT_EQ(rcListCount(stmt->resultColumns), 2u);
    auto* second = static_cast<ResultColumn*>(rcListAt(stmt->resultColumns, 1));
    EXPECT_STREQ(second->name, "Last_Name");
    EXPECT_STREQ(second->tableName, "PEOPLE");
    EXPECT_NE(second->exprSlot, 0u);
}

TEST_F(PlanTest, ExpandsStarsAndNamesResultColumns) {
    ASSERT_EQ(compile("SELECT * FROM Company c, Notes n"), 0);
    EXPECT_EQ(rcListCount(stmt->resultColumns), 28u + 9u);
    ASSERT_EQ(compile("SELECT n.*, Sequence_Number + 1, c.Company_Name AS nm, 'k' FROM Company c, "
                      "Notes n WHERE c.Sequence_Number = n.Sequence_Number"),
              -1);  // Sequence_Number alone names a column of both tables
    ASSERT_EQ(compile("SELECT n.*, c.Sequence_Number + 1, c.Company_Name AS nm, 'k' FROM Company "
                      "c, Notes n"),
              0)
        << testing::PrintToString(messages());
    ASSERT_EQ(rcListCount(stmt->resultColumns), 12u);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < 12; ++i)
        names.push_back(static_cast<ResultColumn*>(rcListAt(stmt->resultColumns, i))->name);
    EXPECT_EQ(names[0], "Data_Machine_Id");
    EXPECT_EQ(names[8], "Text");
    EXPECT_EQ(names[9], "EXPR_1");
    EXPECT_EQ(names[10], "nm");
    EXPECT_EQ(names[11], "EXPR_2");
    auto* constant = static_cast<ResultColumn*>(rcListAt(stmt->resultColumns, 11));
    EXPECT_EQ(constant->isConstant, 1u);
    EXPECT_EQ(constant->tableName, nullptr);
}

struct RefusalCase {
    const char* sql;
    uint32_t message;
};

TEST_F(PlanTest, RefusesWhatThePlanCannotRun) {
    const RefusalCase cases[] = {
        {"SELECT COUNT(*) FROM Company c GROUP BY c.Private HAVING COUNT(*) > "
         "(SELECT COUNT(*) FROM Notes n WHERE n.Client_Id = c.Client_Id)",
         5124},
        {"SELECT Company_Name FROM Company UNION SELECT Last_Name, First_Name FROM People", 11483},
        {"SELECT c.Company_Name FROM Company c UNION SELECT p.Sequence_Number FROM People p",
         11483},
        {"SELECT MAX(SUM(Sequence_Number)) FROM Company", 11408},
        {"SELECT Company_Name FROM Company ORDER BY 0", 11407},
        {"SELECT Company_Name FROM Company ORDER BY 2", 11407},
        // A set function without GROUP BY groups the whole table: a bare column is ungrouped.
        {"SELECT Private, COUNT(*) FROM Company", 5124},
        {"SELECT COUNT(*), Company_Name FROM Company", 5124},
    };
    for (const RefusalCase& c : cases) {
        EXPECT_EQ(compile(c.sql), -1) << c.sql;
        std::vector<uint32_t> got = messages();
        ASSERT_FALSE(got.empty()) << c.sql;
        EXPECT_EQ(got.back(), c.message) << c.sql << testing::PrintToString(got);
    }
}

TEST_F(PlanTest, ThePrepareKeepsThePlanAndDropsAFailedOne) {
    ASSERT_EQ(rcDrsPrepare(stmt,
                           "SELECT c.Company_Name, p.Last_Name FROM Company c, People p "
                           "WHERE c.Client_Id = p.Client_Id AND p.Last_Name LIKE 'A%'"),
              0)
        << testing::PrintToString(messages());
    ASSERT_NE(stmt->queryBlock, nullptr);
    EXPECT_EQ(stmt->resultColumnCount, 2u);
    const PlanNode* root = stmt->queryBlock->root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, kPlanRestriction);
    EXPECT_NE(stmt->prepareHint, nullptr);
    EXPECT_EQ(stmt->prepareHint[0], sizeof(uintptr_t) * (1 + 2 * stmt->prepareHintCount));
    EXPECT_EQ(stmt->prepareHintCount, 4u);  // two columns of each table

    EXPECT_EQ(rcDrsPrepare(stmt, "SELECT Company_Name FROM Company ORDER BY 2"), -1);
    EXPECT_EQ(stmt->queryBlock, nullptr);
    EXPECT_EQ(stmt->planPool, 0u);
    EXPECT_EQ(stmt->tableRefs, nullptr);
}

}  // namespace

// The branch list of a UNION in text order, and each branch's plan from its root down to its
// own query: the last operator decides whether every branch loses its duplicates (DISTINCT
// over the union temporary table over the union node) or only a leading plain run does, which
// a separator ends and a second union node passes on.
TEST_F(PlanTest, UnionBranchesGetThePlanShapeTheirOperatorsGive) {
    const std::string a = "SELECT a.Company_Name FROM Company a";
    const std::string b = "SELECT b.Last_Name FROM People b";
    const std::string c = "SELECT c.Company_Name FROM Company c";
    const struct {
        std::string sql;
        const char* shapes;  // per branch: the kinds from its root down; "sep" a separator
    } cases[] = {
        {a + " UNION ALL " + b + " UNION ALL " + c, "11 | 11 | 11"},
        {a + " UNION " + b + " UNION ALL " + c, "11 4 9 11 | 11 4 9 11 | sep | 11"},
        {a + " UNION ALL " + b + " UNION " + c, "4 9 11 | 4 9 11 | 4 9 11"},
        {a + " UNION ALL " + b + " ORDER BY 1", "9 11 | 9 11"},
        {a + " UNION " + b + " ORDER BY 1 DESC", "4 9 11 | 4 9 11"},
    };
    for (const auto& k : cases) {
        ASSERT_EQ(compile(k.sql), 0) << k.sql;
        std::string shapes;
        for (uint32_t i = 0; i < rcListCount(stmt->unionBranches); ++i) {
            auto* branch = static_cast<UnionBranch*>(rcListAt(stmt->unionBranches, i));
            if (i) shapes += " | ";
            if (branch->separator) {
                shapes += "sep";
                continue;
            }
            std::string kinds;
            for (PlanNode* n = branch->block.root;
                 n &&
                 (n->kind == kPlanDistinct || n->kind == kPlanTempTable || n->kind == kPlanUnion);
                 n = static_cast<PlanSingle*>(n)->input)
                kinds += (kinds.empty() ? "" : " ") + std::to_string(n->kind);
            shapes += kinds;
        }
        EXPECT_EQ(shapes, k.shapes) << k.sql;
        EXPECT_EQ(stmt->resultColumns,
                  static_cast<UnionBranch*>(rcListAt(stmt->unionBranches, 0))->block.resultColumns)
            << k.sql;
    }
}
