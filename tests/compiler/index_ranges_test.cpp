// Index lists, key ranges and index choice over a connection to the real CRM layer: the
// indexes a table reports, the range sets that predicates give on them (merges, BETWEEN,
// LIKE prefixes with escapes, NULL tests, values too long for their key), the index chosen
// with its row estimate, and the predicates that a range answers exactly leaving the filter.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <new>
#include <string>
#include <vector>

#include "common/list.h"
#include "compiler/filters.h"
#include "compiler/index_choice.h"
#include "compiler/index_lists.h"
#include "compiler/join_order.h"
#include "compiler/plan_tree.h"
#include "compiler/prepare.h"
#include "compiler/query_analysis.h"
#include "compiler/query_compile.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "compiler/switches.h"
#include "executor/table_access.h"
#include "odbc/catalog_keys.h"
#include "odbc/execute_entry.h"
#include "odbc/fetch.h"
#include "odbc/statement.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "tests/compiler/plan_compile.h"
#include "tests/odbc/connected_env.h"
#include "values/expr_program.h"
#include "values/expr_run.h"

namespace {

const std::string kUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

const char* startName(uint8_t op) {
    switch (op) {
        case kRangeStartGt: return "GT";
        case kRangeStartGe: return "GE";
        case kRangeStartEq: return "EQ";
        case kRangeStartMin: return "MIN";
        case kRangeStartLast: return "LAST";
        case kRangeStartLike: return "LIKE";
        default: return "";
    }
}
const char* endName(uint8_t op) {
    switch (op) {
        case kRangeEndNe: return "NE";
        case kRangeEndGt: return "GT";
        case kRangeEndGe: return "GE";
        case kRangeEndLike: return "LIKE";
        default: return "";
    }
}

class IndexPlanTest : public PlanCompileFixture<ConnectedEnv> {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        connect(kUsers, "Idx");
    }
    std::string value(uint16_t slot) {
        if (slot == 0) return "";
        char buffer[300] = {};
        uint32_t length = 0, isNull = 0;
        int16_t rc = rcExprRun(stmt, slot, 1, buffer, sizeof buffer - 1, &length, 0, &isNull);
        if (rc != 0 && rc != 1) return "?";
        return isNull ? "null" : std::string(buffer, length);
    }
    // The key-range restriction over the first table: its sets as "index: col0 | col1" with
    // each column "START v..END w"; "scan" when the table reads by itself.
    std::string ranges() {
        PlanNode* r =
            rcPlanFindKind(stmt->queryBlock ? stmt->queryBlock->root : nullptr, kPlanRestriction);
        while (r && static_cast<PlanRestriction*>(r)->sub != 1)
            r = rcPlanNextOfKind(stmt->queryBlock->root, r, kPlanRestriction);
        if (!r) return "scan";
        std::string out;
        List* sets = static_cast<PlanRestriction*>(r)->ranges;
        for (uint32_t i = 0; i < rcListCount(sets); ++i) {
            auto* set = static_cast<IdxRangeSet*>(rcListAt(sets, i));
            if (i) out += " ; ";
            out += std::string(set->index->name) + ":";
            for (uint32_t k = 0; k < rcListCount(set->columns); ++k) {
                auto* c = static_cast<IdxRange*>(rcListAt(set->columns, k));
                out += k ? " | " : " ";
                if (c->isNullTest) out += "NULL";
                out += startName(c->startOp);
                if (c->startOp != kRangeStartNone && c->startOp != kRangeStartMin &&
                    c->startOp != kRangeStartLast)
                    out += " " + value(c->startValue);
                out += "..";
                out += endName(c->endOp);
                if (c->endOp != kRangeEndNone && c->endValue) out += " " + value(c->endValue);
            }
            if (set->singleRow) out += " (1 row)";
        }
        return out;
    }
    // The predicates left in filters, as the number of filter restrictions.
    int filters() {
        int n = 0;
        for (PlanNode* r = rcPlanFindKind(stmt->queryBlock->root, kPlanRestriction); r;
             r = rcPlanNextOfKind(stmt->queryBlock->root, r, kPlanRestriction))
            if (static_cast<PlanRestriction*>(r)->sub == 2) ++n;
        return n;
    }
    PlanTable* firstTable() {
        return static_cast<PlanTable*>(rcPlanFindKind(stmt->queryBlock->root, kPlanTable));
    }
};

TEST_F(IndexPlanTest, ReadsTheIndexesWithTheirFlagsAndOrder) {
    ASSERT_EQ(compile("SELECT * FROM Notes"), 0);
    auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, 0));
    List* list = nullptr;
    ASSERT_EQ(rcIdxListGet(stmt, ref, &list), 0);
    std::string text;
    for (uint32_t i = 0; i < rcListCount(list); ++i) {
        auto* e = static_cast<IdxListEntry*>(rcListAt(list, i));
        text += std::string(i ? "; " : "") + e->name + (e->unique ? "u" : "") + ":";
        for (uint32_t k = 0; k < rcListCount(e->columns); ++k) {
            auto* c = static_cast<IdxListColumn*>(rcListAt(e->columns, k));
            EXPECT_EQ(c->index, e);
            EXPECT_EQ(c->position, k);
            text += std::string(" ") + (c->column ? c->column->name : "?");
        }
        EXPECT_EQ(e->order, kIdxOrderAscending);
    }
    EXPECT_EQ(text,
              "1u: Data_Machine_Id Sequence_Number; 2: Date Time; 3: Type Date Time; "
              "4: Client_Id Contact_Number Date Time; 5: Client_Id Contact_Number Type Date Time");
    // A second request answers the cached list.
    List* again = nullptr;
    ASSERT_EQ(rcIdxListGet(stmt, ref, &again), 0);
    EXPECT_EQ(again, list);
}

// The catalog and the planner read the same indexes: SQLStatistics lists, for each index of a
// table, the key columns that the planner's index list holds.
TEST_F(IndexPlanTest, TheCatalogListsTheIndexesThePlannerUses) {
    auto upper = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    for (const char* table : {"Notes", "Company", "Address", "Opportunity", "Activity"}) {
        ASSERT_EQ(compile(std::string("SELECT * FROM ") + table), 0) << table;
        auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, 0));
        List* list = nullptr;
        ASSERT_EQ(rcIdxListGet(stmt, ref, &list), 0) << table;
        std::vector<std::string> planned;
        for (uint32_t i = 0; i < rcListCount(list); ++i) {
            auto* e = static_cast<IdxListEntry*>(rcListAt(list, i));
            for (uint32_t k = 0; k < rcListCount(e->columns); ++k) {
                auto* c = static_cast<IdxListColumn*>(rcListAt(e->columns, k));
                planned.push_back(std::string(e->name) + " " + std::to_string(k + 1) + " " +
                                  upper(c->column ? c->column->name : "?"));
            }
        }
        SQLHSTMT h = nullptr;
        ASSERT_EQ(rcApiAllocStmt(con, &h), SQL_SUCCESS);
        auto* catalog = static_cast<Statement*>(h);
        ASSERT_EQ(rcApiStatistics(catalog, nullptr, 0, nullptr, 0, sqlText(table), SQL_NTS,
                                  SQL_INDEX_ALL, SQL_QUICK),
                  SQL_SUCCESS)
            << table;
        std::vector<std::string> listed;
        while (rcApiFetch(catalog) == SQL_SUCCESS) {
            char name[80] = "", seq[8] = "", column[80] = "";
            SQLLEN length = 0;
            rcApiGetData(catalog, 6, SQL_C_CHAR, name, sizeof name, &length);
            if (length == SQL_NULL_DATA) continue;  // the table's statistics row
            rcApiGetData(catalog, 8, SQL_C_CHAR, seq, sizeof seq, &length);
            rcApiGetData(catalog, 9, SQL_C_CHAR, column, sizeof column, &length);
            listed.push_back(std::string(name) + " " + seq + " " + upper(column));
        }
        rcApiFreeStmt(catalog, SQL_DROP);
        std::sort(planned.begin(), planned.end());
        std::sort(listed.begin(), listed.end());
        EXPECT_FALSE(planned.empty()) << table;
        EXPECT_EQ(planned, listed) << table;
    }
}

TEST_F(IndexPlanTest, NoIndexesLeavesEveryListEmpty) {
    stmt->engine.switches |= kSwNoIndexes;
    ASSERT_EQ(compile("SELECT * FROM Company WHERE Data_Machine_Id = 5"), 0);
    EXPECT_EQ(ranges(), "scan");
    auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, 0));
    List* list = nullptr;
    ASSERT_EQ(rcIdxListGet(stmt, ref, &list), 0);
    EXPECT_EQ(rcListCount(list), 0u);
}

struct RangeCase {
    const char* where;
    const char* ranges;
    int filters;  // filter restrictions left in the plan
};

TEST_F(IndexPlanTest, PredicatesGiveTheirKeyRanges) {
    const std::string longText(30, 'x');
    const std::string tooLong(256, 'y');
    const RangeCase cases[] = {
        // An equality on a whole-number key is answered by the range alone.
        {"Data_Machine_Id = 5", "1: GE 5..GT 5", 0},
        {"Data_Machine_Id = 5 AND Sequence_Number = 7", "1: GE 5..GT 5 | GE 7..GT 7 (1 row)", 1},
        {"5 < Data_Machine_Id", "1: GT 5..", 1},
        // A bound without a start on the first key column runs from the index's first key.
        {"Data_Machine_Id <= 7", "1: ..GT 7", 1},
        {"Data_Machine_Id > 1 AND Data_Machine_Id <= 7", "1: GT 1..GT 7", 1},
        {"NOT Data_Machine_Id < 5", "1: GE 5..", 1},
        // Bounds on one column merge into the tighter ones; both stay filters.
        {"Data_Machine_Id > 3 AND Data_Machine_Id > 5", "1: GT 5..", 1},
        {"Data_Machine_Id >= 5 AND Data_Machine_Id > 5", "1: GT 5..", 1},
        {"Data_Machine_Id > 0 AND Data_Machine_Id < 9 AND Data_Machine_Id <= 7", "1: GT 0..GT 7",
         1},
        {"Data_Machine_Id = 4 AND Data_Machine_Id = 6", "1: GE 6..GT 4", 1},
        {"Data_Machine_Id BETWEEN 2 AND 8", "1: GE 2..GT 8", 0},
        // Character keys are confirmed by the filter.
        {"Client_Id = 'abc'", "4: GE abc..GT abc", 1},
        {"Client_Id LIKE 'ab%c'", "4: LIKE ab%c..LIKE ab%c", 1},
        {"Client_Id IS NULL", "4: NULL..GT", 0},
        // NOT BETWEEN: a set below the low bound and one past the high bound; it stays a
        // filter.
        {"Data_Machine_Id NOT BETWEEN 2 AND 8", "1: ..GE 2 ; 1: GT 8..", 1},
        // Crossed bounds would give overlapping sets.
        {"Data_Machine_Id NOT BETWEEN 8 AND 2", "scan", 1},
        {"Data_Machine_Id = 3 AND Sequence_Number NOT BETWEEN 5 AND 6", "1: GE 3..GT 3", 1},
        // Not usable: no range, the filter does all.
        // Each IN value is a range set of its own; the IN stays a filter.
        {"Data_Machine_Id IN (1, 2, 3)", "1: GE 1..GT 1 ; 1: GE 2..GT 2 ; 1: GE 3..GT 3", 1},
        {"Data_Machine_Id = 4 AND Sequence_Number IN (5, -6)",
         "1: GE 4..GT 4 | GE 5..GT 5 (1 row) ; 1: GE 4..GT 4 | GE -6..GT -6 (1 row)", 1},
        {"Data_Machine_Id NOT IN (1, 2)", "scan", 1},
        {"NOT (Data_Machine_Id = 1)", "scan", 1},
        // ORed equalities on leading key columns: one set per alternative, the OR a filter.
        {"Data_Machine_Id = 1 OR Data_Machine_Id = 2", "1: GE 1..GT 1 ; 1: GE 2..GT 2", 1},
        {"(Client_Id = 'a' AND Contact_Number = 2) OR (Contact_Number = 3 AND Client_Id = 'b')",
         "scan", 1},
        {"(Client_Id = 'a' AND Contact_Number = 2) OR (Client_Id = 'b' AND Contact_Number = 3)",
         "4: GE a..GT a | GE 2..GT 2 (1 row) ; 4: GE b..GT b | GE 3..GT 3 (1 row)", 1},
        {"Data_Machine_Id = 1 OR Sequence_Number = 2", "scan", 1},
        {"Data_Machine_Id = 1 OR Data_Machine_Id > 2", "scan", 1},
        {"Data_Machine_Id <> 1", "scan", 1},
        {"Client_Id LIKE '%b'", "scan", 1},
        {"Client_Id NOT LIKE 'ab%'", "scan", 1},
        // An escaped wildcard before the first real one: the cut prefix would be wrong.
        {"Client_Id LIKE 'a\\%b%'", "scan", 1},
        {"Client_Id IS NOT NULL", "scan", 1},
        {"Sequence_Number = 5", "scan", 1},
    };
    for (const RangeCase& c : cases) {
        const std::string sql = std::string("SELECT Company_Name FROM Company WHERE ") + c.where;
        ASSERT_EQ(compile(sql), 0) << sql;
        EXPECT_EQ(ranges(), c.ranges) << sql;
        EXPECT_EQ(filters(), c.filters) << sql;
    }
    // A value longer than the key column never bounds it for an order comparison; an
    // equality keeps its range (no row can hold the value) and its filter.
    const std::vector<std::pair<std::string, std::string>> lengths = {
        {"Client_Id > '" + longText + "'", "scan"},
        {"Client_Id = '" + longText + "'", "4: GE " + longText + "..GT " + longText},
        {"Client_Id = '" + tooLong + "'", "scan"},
        {"Data_Machine_Id > ?", "1: GE ?..GT ?"},
        {"Client_Id > ?", "scan"},
    };
    for (const auto& [where, expected] : lengths) {
        const std::string sql = "SELECT Company_Name FROM Company WHERE " + where;
        ASSERT_EQ(compile(sql), 0) << sql;
        std::string got = ranges();
        if (expected.find('?') != std::string::npos) {
            EXPECT_EQ(got.substr(0, 5), expected.substr(0, 5)) << sql;
        } else {
            EXPECT_EQ(got, expected) << sql;
        }
    }
}

struct ChoiceCase {
    const char* where;
    uint32_t rows;
    const char* index;  // "" none
    uint32_t estimate;
};

TEST_F(IndexPlanTest, ChoosesTheBestScoredIndexAndEstimatesRows) {
    const ChoiceCase cases[] = {
        // The whole unique key by equalities: one row.
        {"Client_Id = 'a' AND Contact_Number = 2", 1000, "4", 1},
        {"Data_Machine_Id = 1 AND Sequence_Number = 2", 1000, "1", 1},
        // Part of a key by equality.
        {"Data_Machine_Id = 1", 1000, "1", 50},
        {"Data_Machine_Id > 5", 1000, "1", 500},
        // More matched key columns win over fewer.
        {"Name_Type = 'C' AND Company_Name = 'x' AND Data_Machine_Id = 3", 1000, "2", 50},
        // No usable index: the factors of every predicate.
        {"Sequence_Number = 1 AND Contact_Number > 2 AND Company_Name <> 'x'", 1000, "", 100},
        {"Sequence_Number = 1", 1, "", 1},
        // An OR of equalities on one key column scores 1: an AND range beats it.
        {"(Data_Machine_Id = 1 OR Data_Machine_Id = 2) AND Client_Id = 'a'", 1000, "4", 50},
        {"Data_Machine_Id = 1 OR Data_Machine_Id = 2", 1000, "1", 200},
        // Alternatives binding two key columns score 1000 and estimate one row.
        {"(Client_Id = 'a' AND Contact_Number = 2) OR (Client_Id = 'b' AND Contact_Number = 3)",
         1000, "4", 1},
    };
    for (const ChoiceCase& c : cases) {
        const std::string sql = std::string("SELECT Company_Name FROM Company WHERE ") + c.where;
        ASSERT_EQ(compile(sql), 0) << sql;
        PlanTable* t = firstTable();
        ASSERT_NE(t, nullptr);
        auto* chosen = static_cast<IdxListEntry*>(t->candidateIndex);
        EXPECT_EQ(std::string(chosen ? chosen->name : ""), c.index) << sql;
        t->tableRows = c.rows;
        rcIdxEstimateRows(t, t->pushedPreds, rcIdxBestCandidate(stmt, t->tableRef, nullptr));
        EXPECT_EQ(t->estimatedRows, c.estimate) << sql;
    }
}

struct JoinCase {
    const char* sql;
    const char* index;  // of the inner table; "" for a nested loop over a scan
    uint32_t keyColumns;
    uint8_t joinType = 0;  // 0: 4 (index join) with key columns, else 1 (nested loop)
};

TEST_F(IndexPlanTest, JoinPredicatesDriveTheInnerTablesIndex) {
    // The join ordering reaches a table by index only when it holds more than one row.
    for (int n = 1; n <= 3; ++n) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "INSERT INTO Company (Company_Name, Owner_Id, Client_Id) VALUES "
                      "('Join %d', 'KLOVUD', 'J%05d')",
                      n, n);
        ASSERT_TRUE(SQL_SUCCEEDED(rcApiExecDirect(stmt, sqlText(text), SQL_NTS))) << text;
        rcApiFreeStmt(stmt, SQL_CLOSE);
        std::snprintf(text, sizeof text,
                      "INSERT INTO People (Client_Id, Last_Name, First_Name) VALUES "
                      "('J%05d', 'Last %d', 'First')",
                      n, n);
        ASSERT_TRUE(SQL_SUCCEEDED(rcApiExecDirect(stmt, sqlText(text), SQL_NTS))) << text;
        rcApiFreeStmt(stmt, SQL_CLOSE);
    }
    const JoinCase cases[] = {
        // Client_Id leads the unique index (Client_Id, Contact_Number) of People.
        {"SELECT c.Company_Name FROM Company c, People p WHERE c.Client_Id = p.Client_Id", "4", 1},
        {"SELECT c.Company_Name FROM Company c, People p WHERE p.Client_Id = c.Client_Id AND "
         "p.Contact_Number = c.Contact_Number",
         "4", 2},
        // The driving table does not depend on the FROM order.
        {"SELECT c.Company_Name FROM People p, Company c WHERE c.Client_Id = p.Client_Id", "4", 1},
        {"SELECT c.Company_Name FROM People p, Company c WHERE c.Client_Id = p.Client_Id AND "
         "c.Company_Name = 'Join 2'",
         "4", 1},
        // An order comparison bounds the inner key from one side only.
        {"SELECT c.Company_Name FROM Company c, People p WHERE c.Client_Id < p.Client_Id", "4", 1},
        {"SELECT c.Company_Name FROM Company c, People p WHERE c.Sequence_Number = "
         "p.Sequence_Number",
         "", 0},
        // A join predicate under OR drives nothing.
        {"SELECT c.Company_Name FROM Company c, People p WHERE c.Client_Id = p.Client_Id OR "
         "c.Company_Name = 'x'",
         "", 0},
        // An outer join seeks its inner table by the ON condition's column comparisons (join
        // type 2) and keeps the whole ON condition as the inner side's filter.
        {"SELECT c.Company_Name FROM {oj Company c LEFT OUTER JOIN People p ON "
         "c.Client_Id = p.Client_Id}",
         "4", 1, 2},
        {"SELECT c.Company_Name FROM {oj Company c LEFT OUTER JOIN People p ON "
         "p.Client_Id = c.Client_Id AND p.Contact_Number = c.Contact_Number AND "
         "p.Last_Name <> c.Company_Name}",
         "4", 2, 2},
        {"SELECT c.Company_Name FROM {oj Company c LEFT OUTER JOIN People p ON "
         "c.Sequence_Number = p.Sequence_Number}",
         "", 0, 3},
        {"SELECT c.Company_Name FROM {oj Company c LEFT OUTER JOIN People p ON "
         "c.Client_Id = p.Client_Id OR c.Company_Name = p.Last_Name}",
         "", 0, 3},
    };
    for (const JoinCase& c : cases) {
        ASSERT_EQ(compile(c.sql), 0) << c.sql;
        auto* join = static_cast<PlanJoin*>(rcPlanFindKind(stmt->queryBlock->root, kPlanJoin));
        ASSERT_NE(join, nullptr) << c.sql;
        PlanNode* inner = join->inner;
        while (inner && inner->kind == kPlanRestriction)
            inner = static_cast<PlanRestriction*>(inner)->input;
        ASSERT_TRUE(inner && inner->kind == kPlanTable) << c.sql;
        auto* table = static_cast<PlanTable*>(inner);
        auto* index = static_cast<IdxListEntry*>(table->index);
        EXPECT_EQ(std::string(index && table->sub == 1 ? index->name : ""), c.index) << c.sql;
        EXPECT_EQ(join->sub, c.joinType ? c.joinType : c.keyColumns ? 4 : 1) << c.sql;
        auto* range = static_cast<IdxRangeSet*>(table->chosenRange);
        EXPECT_EQ(range ? rcListCount(range->columns) : 0u, c.keyColumns) << c.sql;
    }
}

// Counts the rows the table node reads from the storage layer: the hook stands between the
// node and its parent.
int gReads = 0;
uint16_t countingFetch(Statement* stmt, PlanNode* node, uint8_t continuation) {
    uint16_t rc = rcTableScanFetch(stmt, node, continuation);
    if (rc == 0) ++gReads;
    return rc;
}

TEST_F(IndexPlanTest, AKeyLookupReadsOneRowWhereAScanReadsThemAll) {
    constexpr int kRows = 60;
    for (int n = 1; n <= kRows; ++n) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "INSERT INTO Company (Company_Name, Owner_Id, Client_Id) VALUES "
                      "('Lookup %02d', 'KLOVUD', 'K%05d')",
                      n, n);
        ASSERT_TRUE(SQL_SUCCEEDED(rcApiExecDirect(stmt, sqlText(text), SQL_NTS))) << text;
    }
    for (bool scan : {false, true}) {
        if (scan) stmt->engine.switches |= kSwNoIndexes;
        ASSERT_TRUE(SQL_SUCCEEDED(rcApiExecDirect(
            stmt, sqlText("SELECT Company_Name FROM Company WHERE Client_Id = 'K00030'"),
            SQL_NTS)));
        PlanTable* table = firstTable();
        ASSERT_NE(table, nullptr);
        auto* parent = static_cast<PlanRestriction*>(table->parent);
        ASSERT_TRUE(parent && parent->kind == kPlanRestriction);
        ASSERT_EQ(parent->inputFetch, &rcTableScanFetch);
        parent->inputFetch = countingFetch;
        gReads = 0;
        int rows = 0;
        while (SQL_SUCCEEDED(rcApiFetch(stmt))) ++rows;
        EXPECT_EQ(rows, 1) << scan;
        if (scan) {
            EXPECT_EQ(gReads, kRows);
        } else {
            EXPECT_LE(gReads, 2);
        }
        rcApiFreeStmt(stmt, SQL_CLOSE);
    }
}

TEST_F(IndexPlanTest, AnOrOfAtMostThirtyTwoAlternativesMakesACandidate) {
    for (int alternatives : {32, 33}) {
        std::string sql = "SELECT Company_Name FROM Company WHERE Data_Machine_Id = 0";
        for (int i = 1; i < alternatives; ++i) sql += " OR Data_Machine_Id = " + std::to_string(i);
        ASSERT_EQ(compile(sql), 0) << alternatives;
        auto* chosen = static_cast<IdxListEntry*>(firstTable()->candidateIndex);
        EXPECT_EQ(chosen != nullptr, alternatives == 32) << alternatives;
    }
}

TEST_F(IndexPlanTest, AnOrderByColumnNumberCountsWhole) {
    for (const char* number : {"65537", "0", "3"}) {
        ASSERT_NE(
            compile(std::string("SELECT Company_Name, Client_Id FROM Company ORDER BY ") + number),
            0)
            << number;
        bool outOfRange = false;
        for (uint32_t i = 0; i < rcListCount(stmt->diag.records); ++i)
            outOfRange |=
                static_cast<rcDiagRecord*>(rcListAt(stmt->diag.records, i))->messageId == 11407;
        EXPECT_TRUE(outOfRange) << number;
    }
}

TEST_F(IndexPlanTest, AnUpdateNeverWalksAnIndexOnAnAssignedColumn) {
    ASSERT_EQ(compile("UPDATE Company SET Client_Id = 'x' WHERE Client_Id = 'a'"), 0);
    EXPECT_EQ(ranges(), "scan");
    ASSERT_EQ(compile("UPDATE Company SET Company_Name = 'x' WHERE Client_Id = 'a'"), 0);
    EXPECT_EQ(ranges(), "4: GE a..GT a");
}

}  // namespace

namespace {

struct OrderCase {
    const char* sql;
    const char* index;  // "" when no index order applies
    uint16_t matched;
    bool whole;
};

}  // namespace

TEST_F(IndexPlanTest, AnIndexOrderStandsInForTheSortOnlyWhenItGivesTheWholeOrder) {
    const OrderCase cases[] = {
        {"SELECT Client_Id FROM Company GROUP BY Client_Id", "4", 1, true},
        {"SELECT Data_Machine_Id, Sequence_Number FROM Company GROUP BY Data_Machine_Id, "
         "Sequence_Number",
         "1", 2, true},
        // Only the leading sort column comes in index order: the sort stays.
        {"SELECT Data_Machine_Id, Company_Name FROM Company GROUP BY Data_Machine_Id, "
         "Company_Name",
         "1", 1, false},
        {"SELECT Sequence_Number FROM Company GROUP BY Sequence_Number", "", 0, false},
        // Sort columns of two tables: no one table's index gives the order.
        {"SELECT c.Client_Id, p.Last_Name FROM Company c, People p GROUP BY c.Client_Id, "
         "p.Last_Name",
         "", 0, false},
        {"SELECT Client_Id FROM Company", "", 0, false},
    };
    for (const OrderCase& c : cases) {
        // The sort itself is not planned yet: the block is analysed and its tables' ranges
        // chosen, as the join ordering finds them.
        ASSERT_EQ(parseAsPrepare(c.sql), 0) << c.sql;
        PrepareContext context;
        stmt->prepareContext = &context;
        ASSERT_EQ(rcSemCheckSelect(stmt), 0) << c.sql;
        stmt->planPool = rcPoolCreate();
        stmt->queryBlock = new (rcPoolAlloc(stmt->planPool, sizeof(QueryBlock))) QueryBlock();
        ASSERT_EQ(rcDrsAnalyzeSelect(stmt, stmt->parseRoot, stmt->queryBlock), 0) << c.sql;
        ASSERT_EQ(rcPredPlan(stmt, stmt->queryBlock), 0) << c.sql;
        stmt->prepareContext = nullptr;
        JoinIndexOrder order{};
        ASSERT_EQ(rcJoinIndexOrder(stmt, stmt->queryBlock, &order), 0) << c.sql;
        EXPECT_EQ(std::string(order.index ? order.index->name : ""), c.index) << c.sql;
        EXPECT_EQ(order.matched, c.matched) << c.sql;
        EXPECT_EQ(order.whole, c.whole) << c.sql;
    }
}
