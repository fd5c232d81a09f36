// The fix-up of references above temporary tables, over prepared queries on the real CRM
// layer: which columns each temporary table ends up with (keys, carried data, bookmarks,
// values carried through a lower table), what the select list, the group keys, the DISTINCT
// columns and the set-function arguments read after it, and the sources each table records.
// Once the tables fill, the ordered rows themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/list.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/query_compile.h"
#include "sql/parse_node.h"
#include "tests/compiler/plan_compile.h"
#include "tests/executor/executor_fixture.h"
#include "values/expr_program.h"

namespace {

std::string tempName(const ParseNode* leaf) {
    auto* tt = reinterpret_cast<const PlanTempTableHead*>(leaf->attr1);
    return (tt ? std::string(tt->name) : "?") + "." + std::to_string(rdU16(leaf->text));
}

// An expression chain as its leaves' texts; a temporary-table column as NAME.n, a column
// read back by bookmark as its name followed by "@NAME.n".
std::string text(const ParseNode* n) {
    std::string out;
    for (; n; n = n->next) {
        std::string piece;
        if (n->kind == kKindTtCol) {
            piece = tempName(n);
        } else if (n->child) {
            piece = text(n->child);
        } else if (n->text && *n->text) {
            piece = n->text;
        } else {
            char name[64] = {};
            PrsSymbolName(n->kind, name, sizeof name);
            piece = name;
        }
        if (n->kind == kSymColName && n->attr2) {
            auto* record = reinterpret_cast<const TempBookmarkRef*>(n->attr2);
            piece += "@" + std::string(static_cast<PlanTempTableHead*>(record->temp)->name) + "." +
                     std::to_string(record->column);
        }
        if (!piece.empty()) out += (out.empty() ? "" : " ") + piece;
    }
    return out;
}

std::string one(const ParseNode* expr) {
    if (!expr) return "-";
    ParseNode* saved = expr->next;
    const_cast<ParseNode*>(expr)->next = nullptr;
    std::string s = text(expr);
    const_cast<ParseNode*>(expr)->next = saved;
    return s;
}

// Columns of a temporary table as "kind:expression", a descending key marked "d".
std::string columns(const PlanNode* node) {
    if (!node) return "none";
    auto* tt = static_cast<const PlanTempTableHead*>(node);
    std::string out;
    for (uint32_t i = 0; i < rcListCount(tt->columns); ++i) {
        auto* c = static_cast<const TempColumn*>(rcListAt(tt->columns, i));
        out += (i ? ", " : "") + std::to_string(c->columnKind) +
               (c->columnKind == kTempColumnKey && !c->ascending ? "d" : "") + ":" +
               one(c->expression);
    }
    return out;
}

std::string sources(const PlanNode* node) {
    auto* tt = static_cast<const PlanTempTableHead*>(node);
    std::string out;
    for (uint32_t i = 0; i < rcListCount(tt->sources); ++i) {
        auto* s = static_cast<const TempSource*>(rcListAt(tt->sources, i));
        std::string name =
            s->kind == kTempSourceTable
                ? std::string(static_cast<const TableRefInfo*>(s->source)->tableName)
                : std::string(static_cast<const PlanTempTableHead*>(s->source)->name);
        out += (i ? ", " : "") + name;
    }
    return out;
}

class TtFixupTest : public PlanCompileFixture<ExecutorFixture> {
protected:
    PlanNode* temp(const char* name) {
        for (PlanNode* n = rcPlanNextOfKind(root(), nullptr, kPlanTempTable); n;
             n = rcPlanNextOfKind(root(), n, kPlanTempTable))
            if (std::string(static_cast<PlanTempTableHead*>(n)->name) == name) return n;
        return nullptr;
    }
    PlanNode* root() const { return stmt->queryBlock ? stmt->queryBlock->root : nullptr; }
    // The select items' expressions, separated by " | ".
    std::string selectList() const {
        ParseNode* list = QryQueryPart(stmt->parseRoot, kSymSelSubList);
        std::string out;
        for (ParseNode* item = list ? list->child : nullptr; item; item = item->next)
            if (item->kind == kSymSelSubListItem)
                out += (out.empty() ? "" : " | ") + one(item->child);
        return out;
    }
    std::string groupKeys() const {
        auto* g = static_cast<PlanGroup*>(rcPlanFindKind(root(), kPlanGroup));
        if (!g) return "none";
        return one(PrsSearchSiblings(g->groupBy, kSymExpressionList, 0, kPrsStopSubQuery));
    }
};

struct FixCase {
    const char* sql;
    const char* group;     // columns of GRP_TT
    const char* distinct;  // of DST_TT
    const char* order;     // of ORD_TT
    const char* select;    // what the select list reads
};

TEST_F(TtFixupTest, RewritesReferencesAndCarriesColumns) {
    const FixCase cases[] = {
        // GRP_TT is fixed first; the count then matches ORD_TT's key and the grouping column,
        // already a GRP_TT reference, goes through ORD_TT as data.
        {"SELECT Owner_Id, COUNT(*) FROM Company GROUP BY Owner_Id ORDER BY 2", "1:Owner_Id",
         "none", "1:COUNT ( * ), 2:GRP_TT.0", "ORD_TT.1 | ORD_TT.0"},
        // The whole expression matches the key: one reference, no data column.
        {"SELECT DISTINCT Sequence_Number + 1 FROM Company", "none", "1:Sequence_Number + 1",
         "none", "DST_TT.0"},
        {"SELECT Company_Name, Owner_Id FROM Company ORDER BY Company_Name", "none", "none",
         "1:Company_Name, 2:Owner_Id", "ORD_TT.0 | ORD_TT.1"},
        // A long value is read back by bookmark: its reference stays, marked with its column.
        {"SELECT Text, Type FROM Notes ORDER BY Type", "none", "none", "1:Type, 4:Text",
         "Text@ORD_TT.1 | ORD_TT.0"},
        // Set functions above GRP_TT: their arguments read it, and a higher table carries
        // the values they give.
        {"SELECT Owner_Id, MAX(Sequence_Number) FROM Company GROUP BY Owner_Id HAVING "
         "COUNT(*) > 1 ORDER BY Owner_Id DESC",
         "1:Owner_Id, 2:Sequence_Number", "none", "1d:GRP_TT.0, 2:MAX ( )", "ORD_TT.0 | ORD_TT.1"},
        // Columns of both tables of a join.
        {"SELECT c.Company_Name, n.Date, c.Owner_Id FROM Company c, Notes n WHERE c.Client_Id "
         "= n.Client_Id ORDER BY n.Date DESC, c.Company_Name",
         "none", "none", "1d:n . Date, 1:c . Company_Name, 2:c . Owner_Id",
         "ORD_TT.1 | ORD_TT.0 | ORD_TT.2"},
        // An expression over a column that is no key carries the column, not the expression.
        {"SELECT Sequence_Number * 2, -Sequence_Number FROM Company ORDER BY Company_Name", "none",
         "none", "1:Company_Name, 2:Sequence_Number", "ORD_TT.1 * 2 | - ORD_TT.1"},
    };
    for (const FixCase& c : cases) {
        ASSERT_EQ(compile(c.sql), 0) << c.sql << diags();
        EXPECT_EQ(columns(temp("GRP_TT")), c.group) << c.sql;
        EXPECT_EQ(columns(temp("DST_TT")), c.distinct) << c.sql;
        EXPECT_EQ(columns(temp("ORD_TT")), c.order) << c.sql;
        EXPECT_EQ(selectList(), c.select) << c.sql;
    }
}

// What the nodes above the tables read, and the sources each table records: its own tables,
// and the lower temporary table without the tables below that one.
TEST_F(TtFixupTest, FixesTheNodesAboveAndRecordsSources) {
    ASSERT_EQ(compile("SELECT Owner_Id, MAX(Sequence_Number) FROM Company GROUP BY Owner_Id "
                      "HAVING COUNT(*) > 1 AND Owner_Id <> 'x' ORDER BY Owner_Id DESC"),
              0)
        << diags();
    EXPECT_EQ(groupKeys(), "GRP_TT.0");
    // HAVING's count went in nearest the group head; the maximum is below it.
    PlanSetFunction* max = nullptr;
    for (PlanNode* n = rcPlanNextOfKind(root(), nullptr, kPlanSetFunction); n && !max;
         n = rcPlanNextOfKind(root(), n, kPlanSetFunction))
        if (static_cast<PlanSetFunction*>(n)->functionCode == 2)
            max = static_cast<PlanSetFunction*>(n);
    ASSERT_NE(max, nullptr);
    EXPECT_EQ(one(max->argument), "GRP_TT.1");
    auto* having = static_cast<PlanRestriction*>(rcPlanFindKind(root(), kPlanRestriction));
    ASSERT_NE(having, nullptr);
    EXPECT_EQ(one(having->predicate), "COUNT ( * ) > 1 AND GRP_TT.0 <> 'x'");
    // A result column read through both tables keeps the base column's name.
    ASSERT_EQ(rcListCount(stmt->resultColumns), 2u);
    EXPECT_STREQ(static_cast<ResultColumn*>(rcListAt(stmt->resultColumns, 0))->name, "Owner_Id");
    EXPECT_STREQ(static_cast<ResultColumn*>(rcListAt(stmt->resultColumns, 1))->name, "EXPR_1");
    EXPECT_EQ(sources(temp("GRP_TT")), "COMPANY");
    EXPECT_EQ(sources(temp("ORD_TT")), "GRP_TT");

    ASSERT_EQ(compile("SELECT DISTINCT c.Company_Name, n.Type FROM Company c, Notes n WHERE "
                      "c.Client_Id = n.Client_Id"),
              0)
        << diags();
    auto* distinct = static_cast<PlanDistinct*>(rcPlanFindKind(root(), kPlanDistinct));
    ASSERT_NE(distinct, nullptr);
    std::string read;
    for (uint32_t i = 0; i < rcListCount(distinct->columns); ++i)
        read += (i ? " | " : "") +
                one(static_cast<DistinctColumn*>(rcListAt(distinct->columns, i))->expression);
    EXPECT_EQ(read, "DST_TT.0 | DST_TT.1");
    EXPECT_EQ(sources(temp("DST_TT")), "COMPANY, NOTES");
}

// The rows themselves: what is read above the temporary table is the sorted row, for both
// tables of a join, for a long value read back by bookmark, and for a null-extended row.
TEST_F(TtFixupTest, OrderedQueriesReadTheSortedRow) {
    using Rows = std::vector<std::string>;
    struct Case {
        const char* sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT Company_Name, Owner_Id FROM Company ORDER BY Owner_Id DESC, Company_Name",
         {"Cedar/VERA", "Hidden/VERA", "Acme/KLOVUD", "Birch/KLOVUD"}},
        {"SELECT n.Text, c.Company_Name FROM Company c, Notes n WHERE c.Client_Id = "
         "n.Client_Id ORDER BY c.Company_Name DESC, n.Text",
         {"secret/Hidden", "visit/Cedar", "call back/Acme", "sent offer/Acme"}},
        {"SELECT c.Company_Name, n.Text FROM {oj Company c LEFT OUTER JOIN Notes n ON "
         "c.Client_Id = n.Client_Id} WHERE c.Company_Name <> 'Acme' ORDER BY 1 DESC",
         {"Hidden/secret", "Cedar/visit", "Birch/NULL"}},
        {"SELECT c.Company_Name, COUNT(*) FROM Company c, Notes n WHERE c.Client_Id = "
         "n.Client_Id GROUP BY c.Company_Name ORDER BY 2 DESC, 1",
         {"Acme/2", "Cedar/1", "Hidden/1"}},
        // The long argument of a set function over GRP_TT is read back by bookmark, row by
        // row of each group.
        {"SELECT c.Owner_Id, MAX(n.Text), COUNT(*) FROM Company c, Notes n WHERE c.Client_Id "
         "= n.Client_Id GROUP BY c.Owner_Id HAVING COUNT(*) > 1",
         {"KLOVUD/sent offer/2", "VERA/visit/2"}},
        {"SELECT DISTINCT Owner_Id FROM Company ORDER BY 1 DESC", {"VERA", "KLOVUD"}},
        {"SELECT Company_Name FROM Company WHERE Company_Name = 'none' ORDER BY 1", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(queryRows(c.sql), c.rows) << c.sql;
}

}  // namespace
