// Join push-down over the scripted storage layer: what a storage layer that joins tables is
// offered, and how a statement reads the join node the storage layer answers with in place
// of the tables it joined.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/list.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/execute_entry.h"
#include "odbc/fetch.h"
#include "odbc/statement.h"
#include "sql/table_refs.h"
#include "tests/support/scripted_fixture.h"
#include "tests/support/scripted_storage.h"

namespace {

using S = scripted::Storage;
using scripted::sqlText;

// Tables A (X, P), B (Y, Q), C (Z); a join of A and B on X = Y gives the row a1 b1. The
// join node N reads rows of its own, in which X and Y differ, so that a row read from it
// shows both that the node was read and that the engine did not join again.
class JoinPushdownTest : public scripted::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        auto& s = scripted::storage();
        s.tables["A"] = {{{"X", 4, 4}, {"P", 10, 10}},
                         {},
                         {{S::word(1), S::text("a1")}, {S::word(2), S::text("a2")}}};
        s.tables["B"] = {{{"Y", 4, 4}, {"Q", 10, 10}},
                         {},
                         {{S::word(1), S::text("b1")}, {S::word(3), S::text("b3")}}};
        s.tables["C"] = {{{"Z", 4, 4}}, {}, {{S::word(2)}, {S::word(5)}}};
        // A and B are the statement's first two tables: cursor ids 1 and 2.
        s.tables["N"] = {{{"X", 4, 4, 0, 0, 0, 1},
                          {"P", 10, 10, 0, 0, 0, 1},
                          {"Y", 4, 4, 0, 0, 0, 2},
                          {"Q", 10, 10, 0, 0, 0, 2}},
                         {},
                         {{S::word(2), S::text("n2"), S::word(5), S::text("m5")},
                          {S::word(3), S::text("n3"), {}, {}}}};
        dataSources({{"Scripted", ""}, {"NoJoin", "NoJoinOpt=1\n"}});
    }

    // Runs the text on a new statement of a new connection to the source: its rows as
    // "v1 v2 | v1 v2" (NULL as "-", CHAR values without their padding), or "error STATE text" when
    // it fails. *offered gets the three arrays of every DrmJoinStatistics call as "conditions /
    // columns / tables".
    std::string run(const char* source, const std::string& text, std::string* offered = nullptr) {
        connect(source);
        Statement* stmt = newStatement();
        std::string out;
        const bool failed = rcApiExecDirect(stmt, sqlText(text), SQL_NTS) != SQL_SUCCESS;
        if (failed) {
            const auto d = scripted::nextError(nullptr, stmt);
            out = "error " + (d ? d->state + " " + d->text : std::string(" "));
        }
        virtualTables_.clear();
        for (uint32_t i = 0; i < rcListCount(stmt->tableRefs); ++i) {
            const auto* ref = static_cast<const TableRefInfo*>(rcListAt(stmt->tableRefs, i));
            if (ref->kind == kTableRefJoin) virtualTables_ += ref->tableName;
        }
        SQLSMALLINT columns = 0;
        rcApiNumResultCols(stmt, &columns);
        while (!failed && rcApiFetch(stmt) == SQL_SUCCESS) {
            std::string row;
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                char value[32] = {};
                SQLLEN length = 0;
                rcApiGetData(stmt, c, SQL_C_CHAR, value, sizeof value, &length);
                for (size_t n = std::strlen(value); n > 0 && value[n - 1] == ' ';) value[--n] = 0;
                row += (c > 1 ? " " : "") + std::string(length == SQL_NULL_DATA ? "-" : value);
            }
            out += (out.empty() ? "" : " | ") + row;
        }
        if (offered) *offered = scripted::joinOffers();
        rcApiFreeStmt(stmt, SQL_DROP);
        disconnect();
        return out;
    }

    // How often the last run handed the storage handle to the entry.
    static size_t callsOn(const char* entry, uintptr_t handle) {
        size_t n = 0;
        for (const scripted::Call& call : scripted::storage().callsOf(entry))
            n += call.words.at(1) == handle ? 1 : 0;
        return n;
    }

    // The storage layer joins the tables of the arrays into the nodes given, the columns
    // as given, and reads node 7 as table N.
    static void answer(std::vector<uint32_t> tables, std::vector<uint32_t> columns) {
        auto& s = scripted::storage();
        s.joinTables = std::move(tables);
        s.joinColumns = std::move(columns);
        s.joinNodes[7] = "N";
    }

    std::string virtualTables_;  // the names of the last run's virtual tables
};

// What the storage layer is offered: nothing without the capability, under NoJoinOpt, with
// a UNION or a subquery, with a nested outer join, past an OR or under a NOT; one group for
// every set of columns the conditions make equal, over the tables in order of appearance.
TEST_F(JoinPushdownTest, OffersEqualityGroups) {
    struct Case {
        const char* source;
        uint32_t bits;
        const char* text;
        const char* offered;
    } cases[] = {
        {"Scripted", 0, "SELECT A.P FROM A, B WHERE A.X = B.Y", ""},
        {"NoJoin", 3, "SELECT A.P FROM A, B WHERE A.X = B.Y", ""},
        {"Scripted", 3, "SELECT A.X FROM A, B WHERE A.X = B.Y UNION SELECT C.Z FROM C", ""},
        {"Scripted", 3, "SELECT A.P FROM A, B WHERE A.X = B.Y AND A.X IN (SELECT Z FROM C)", ""},
        {"Scripted", 3,
         "SELECT A.P FROM A LEFT OUTER JOIN (B LEFT OUTER JOIN C ON B.Y = C.Z) ON A.X = B.Y "
         "WHERE A.X = B.Y",
         ""},
        {"Scripted", 3,
         "SELECT A.P FROM A LEFT OUTER JOIN B ON A.X = B.Y LEFT OUTER JOIN C ON B.Y = C.Z "
         "WHERE A.X = B.Y",
         ""},
        {"Scripted", 1, "SELECT A.P FROM A, B WHERE A.X = B.Y OR A.P = B.Q", ""},
        {"Scripted", 1, "SELECT A.P FROM A, B WHERE NOT A.X = B.Y", ""},
        {"Scripted", 1, "SELECT A.P FROM A, B, C WHERE A.X = B.Y AND B.Y = C.Z",
         "8 1 / 64 1 1 0 0 1 1 3 0 0 1 1 5 0 0 0 / 28 1 0 2 0 3 0"},
        {"Scripted", 1, "SELECT A.P FROM A, B, C WHERE A.X = C.Z AND B.Y = C.Z AND A.P < B.Q",
         "8 1 / 64 1 1 0 0 1 1 3 0 0 1 1 5 0 0 0 / 28 1 0 3 0 2 0"},
        {"Scripted", 2, "SELECT A.P FROM A LEFT OUTER JOIN B ON A.X = B.Y WHERE A.P = B.Q",
         "8 1 / 44 1 1 1 0 1 1 3 0 0 0 / 20 1 0 2 0"},
    };
    for (const Case& c : cases) {
        scripted::storage().setInfo(119, c.bits);
        std::string offered;
        const std::string rows = run(c.source, c.text, &offered);
        EXPECT_EQ(rows.rfind("error", 0), std::string::npos) << c.text << " " << rows;
        EXPECT_EQ(offered, c.offered) << c.source << " " << c.bits << " " << c.text;
    }
}

// A storage layer that joins A and B into node 7: the statement reads node 7 as table
// _PA_VJT7, once, with the join condition gone (the node's X and Y differ), the outer join
// too; a third table still joins to the node on what the conditions left.
TEST_F(JoinPushdownTest, ReadsTheJoinNode) {
    struct Case {
        uint32_t bits;
        const char* text;
        std::vector<uint32_t> columns;
        const char* rows;
    } cases[] = {
        {1, "SELECT A.P, B.Q FROM A, B WHERE A.X = B.Y", {7, 7}, "n2 m5 | n3 -"},
        {1, "SELECT * FROM A, B WHERE A.X = B.Y AND A.P <> 'n3'", {7, 7}, "2 n2 5 m5"},
        {2, "SELECT A.P, B.Q FROM A LEFT OUTER JOIN B ON A.X = B.Y", {7, 7}, "n2 m5 | n3 -"},
        {2,
         "SELECT A.P, B.Q FROM A LEFT OUTER JOIN B ON A.X = B.Y WHERE A.P <> 'n2'",
         {7, 7},
         "n3 -"},
        {1,
         "SELECT A.P, B.Q, C.Z FROM A, B, C WHERE A.X = B.Y AND B.Y = C.Z AND A.X = C.Z",
         {7, 7, 0},
         "n2 m5 2"},
    };
    for (const Case& c : cases) {
        scripted::storage().setInfo(119, c.bits);
        answer({7, 7, 0}, c.columns);
        EXPECT_EQ(run("Scripted", c.text), c.rows) << c.text;
        EXPECT_EQ(virtualTables_, "_PA_VJT7") << c.text;
        EXPECT_EQ(callsOn("DrmOpenColumnList", 7), 1u) << c.text;
        EXPECT_EQ(callsOn("DrmCloseCursor", 7), 1u) << c.text;
    }
}

// A storage layer whose answer cannot be read as one table leaves the statement as written:
// one column of a group joined, a joined column whose table has no node, a node that lacks a
// column of a table it joined, a node that would take one side of an outer join into a join
// with a table outside it, a node that joins no column.
TEST_F(JoinPushdownTest, UnreadableAnswerRunsAsWritten) {
    const char* inner = "SELECT A.P, B.Q FROM A, B WHERE A.X = B.Y";
    const char* outer = "SELECT A.P, B.Q FROM A LEFT OUTER JOIN B ON A.X = B.Y, C WHERE B.Y = C.Z";
    auto& s = scripted::storage();
    s.tables["C"].rows.push_back({S::word(1)});
    // B and C (cursor ids 2 and 3 in the outer-join statement) joined into node 8.
    s.tables["M"] = {{{"Y", 4, 4, 0, 0, 0, 2}, {"Q", 10, 10, 0, 0, 0, 2}, {"Z", 4, 4, 0, 0, 0, 3}},
                     {},
                     {{S::word(1), S::text("m1"), S::word(1)}}};
    s.joinNodes[8] = "M";
    struct Case {
        const char* text;
        std::vector<uint32_t> tables, columns;
        bool dropQ;
    } cases[] = {
        {inner, {7, 7}, {7, 0}, false}, {inner, {7, 0}, {7, 7}, false},
        {inner, {7, 7}, {7, 7}, true},  {outer, {8, 8}, {8, 8}, false},
        {inner, {7, 7}, {0, 0}, false},
    };
    for (const Case& c : cases) {
        s.setInfo(119, 1);
        answer(c.tables, c.columns);
        if (c.dropQ) s.tables["N"].columns.pop_back();
        EXPECT_EQ(run("Scripted", c.text), "a1 b1")
            << c.text << " " << c.tables[1] << " " << c.columns[1];
        EXPECT_EQ(virtualTables_, "") << c.text;
        // The node goes back to the storage layer once, read or not.
        EXPECT_EQ(callsOn("DrmCloseCursor", c.tables[0]), 1u) << c.text << " " << c.columns[1];
    }
}

// A node's columns match the joined tables' by name under the storage layer's case rule for
// column names: without it x stands for X, with it the node lacks X and is not read.
TEST_F(JoinPushdownTest, NodeColumnsMatchUnderTheCaseRule) {
    auto& s = scripted::storage();
    for (scripted::Column& column : s.tables["N"].columns) column.name[0] += 'a' - 'A';
    const struct {
        uint32_t caseColumns;
        const char* rows;
    } cases[] = {{0, "n2 m5 | n3 -"}, {1, "a1 b1"}};
    for (const auto& c : cases) {
        s.setInfo(106, c.caseColumns);
        s.setInfo(119, 1);
        answer({7, 7}, {7, 7});
        EXPECT_EQ(run("Scripted", "SELECT A.P, B.Q FROM A, B WHERE A.X = B.Y"), c.rows)
            << c.caseColumns;
    }
}

}  // namespace
