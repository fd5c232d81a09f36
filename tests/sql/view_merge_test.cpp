// View expansion in tree form: texts that name stored views, parsed as a prepare parses them,
// against the text of the merged tree (the aliases of the views' tables, the view's WHERE
// joined to the query's, a grouped view's WHERE turned into HAVING, DISTINCT carried up, views
// numbered across the whole statement).
#include "sql/view_merge.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "sql/parse_node.h"
#include "sql/to_text.h"
#include "sql/view_store.h"
#include "tests/odbc/connected_env.h"
#include "tests/odbc/odbc_fixture.h"

namespace {

const std::string kUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

struct StoredView {
    const char* name;
    std::vector<const char*> columns;
    const char* text;
};

const StoredView kViews[] = {
    {"V", {"A", "B"}, "SELECT T1.a, T1.b FROM t T1 WHERE T1.c = 1"},
    {"W", {"X"}, "SELECT T1.x FROM u T1"},
    {"G", {"K", "N"}, "SELECT T1.k, COUNT(*) FROM t T1 GROUP BY T1.k"},
    {"D", {"A"}, "SELECT DISTINCT T1.a FROM t T1"},
    {"VV", {"A"}, "SELECT T1.A FROM V T1 WHERE T1.B = 2"},
};

class ViewMergeTest : public ConnectedEnv {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        connect(kUsers, "Merge");
        dataSource("TovekEngineOptions", "ViewFileDirectory=" + dir + "/\n");
        for (const StoredView& v : kViews) {
            std::vector<ViewColumnRec> columns(v.columns.size());
            for (size_t i = 0; i < columns.size(); ++i) {
                columns[i] = ViewColumnRec{};
                std::strcpy(columns[i].name, v.columns[i]);
                columns[i].sqlType = SQL_INTEGER;
                columns[i].octetLength = 4;
            }
            ViewFault fault;
            ASSERT_EQ(rcViewStoreCreate(dir + "/", v.name, columns.data(),
                                        static_cast<uint32_t>(columns.size()), v.text, 0, &fault),
                      0)
                << fault.text;
        }
    }
    // The text of the merged tree of a query.
    std::string merged(const std::string& query) {
        EXPECT_EQ(parseAsPrepare(query), 0) << query << testing::PrintToString(ids(stmt->diag));
        char text[2000] = "";
        if (!stmt->parseRoot) return "";
        EXPECT_EQ(rcPrsToText(stmt, stmt->parseRoot, text, sizeof text), 0);
        return text;
    }
};

TEST_F(ViewMergeTest, TheMergedTreeIsOneFlatQueryOverTheViewsTables) {
    const struct {
        const char* query;
        const char* text;
    } cases[] = {
        {"SELECT a FROM v WHERE b > 2",
         "SELECT View1Tab1 .a a FROM t View1Tab1 WHERE (View1Tab1 .c = 1 )AND (View1Tab1 .b > 2 )"},
        {"SELECT * FROM v, w",
         "SELECT View1Tab1 .a A ,View1Tab1 .b B ,View2Tab1 .x X FROM t View1Tab1 ,u View2Tab1 "
         "WHERE View1Tab1 .c = 1 "},
        // A grouped view's WHERE filters its groups.
        {"SELECT k FROM g WHERE k > 5",
         "SELECT View1Tab1 .k k FROM t View1Tab1 GROUP BY View1Tab1 .k HAVING View1Tab1 .k > 5 "},
        {"SELECT a FROM d", "SELECT DISTINCT View1Tab1 .a a FROM t View1Tab1 "},
        // A view of a view: the inner one is number 2, and the outer merge happens at 2 too.
        {"SELECT a FROM vv",
         "SELECT View2Tab1 .a a FROM t View2Tab1 WHERE (View2Tab1 .c = 1 )AND (View2Tab1 .b = 2 )"},
        // Subqueries are expanded first.
        {"SELECT a FROM v WHERE EXISTS (SELECT * FROM w)",
         "SELECT View2Tab1 .a a FROM t View2Tab1 WHERE (View2Tab1 .c = 1 )AND "
         "(EXISTS (SELECT View1Tab1 .x X FROM u View1Tab1 ))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(merged(c.query), c.text);
    }
}

}  // namespace
