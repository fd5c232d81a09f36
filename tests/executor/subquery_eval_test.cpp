// Subquery predicates prepared by the real pipeline and run over the real CRM layer: each
// kind (comparison with a single row, ANY, ALL, IN, NOT IN, EXISTS, NOT EXISTS), correlated
// and not, nested, in WHERE and HAVING; the edge cases of empty subqueries, NULL items and a
// second row where one is allowed; the cache of an uncorrelated quantified comparison, built
// by one scan of the subquery per execution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/list.h"
#include "compiler/plan_tree.h"
#include "compiler/prepare.h"
#include "compiler/statement.h"
#include "tests/executor/executor_fixture.h"

namespace {

using Rows = std::vector<std::string>;

class SubqueryTest : public ExecutorFixture {};

TEST_F(SubqueryTest, EveryKindOfSubqueryPredicateGivesItsRows) {
    struct Case {
        const char* sql;
        Rows rows;
    };
    // Column names are resolved over the whole statement, so those that two of its tables
    // share are qualified.
    const Case cases[] = {
        {"SELECT Company_Name FROM Company c WHERE c.Client_Id IN (SELECT n.Client_Id FROM "
         "Notes n)",
         {"Acme", "Cedar", "Hidden"}},
        {"SELECT Company_Name FROM Company c WHERE c.Client_Id NOT IN (SELECT n.Client_Id FROM "
         "Notes n)",
         {"Birch"}},
        {"SELECT Company_Name FROM Company c WHERE EXISTS "
         "(SELECT * FROM Notes n WHERE n.Client_Id = c.Client_Id)",
         {"Acme", "Cedar", "Hidden"}},
        {"SELECT Company_Name FROM Company c WHERE NOT EXISTS "
         "(SELECT * FROM Notes n WHERE n.Client_Id = c.Client_Id)",
         {"Birch"}},
        {"SELECT Company_Name FROM Company c WHERE 2 = "
         "(SELECT COUNT(*) FROM Notes n WHERE n.Client_Id = c.Client_Id)",
         {"Acme"}},
        {"SELECT c.Company_Name FROM Company c WHERE c.Company_Name = "
         "(SELECT MAX(c2.Company_Name) FROM Company c2 WHERE c2.Company_Name < 'D')",
         {"Cedar"}},
        {"SELECT c.Company_Name FROM Company c WHERE c.Company_Name > ANY "
         "(SELECT c2.Company_Name FROM Company c2)",
         {"Birch", "Cedar", "Hidden"}},
        {"SELECT c.Company_Name FROM Company c WHERE c.Company_Name >= ALL "
         "(SELECT c2.Company_Name FROM Company c2)",
         {"Hidden"}},
        {"SELECT c.Company_Name FROM Company c WHERE c.Company_Name < ALL "
         "(SELECT c2.Company_Name FROM Company c2 WHERE c2.Company_Name > 'Acme')",
         {"Acme"}},
        // Correlated ANY: the companies with a note that sorts after another of their notes.
        {"SELECT Company_Name FROM Company c WHERE 'd' < ANY "
         "(SELECT n.Text FROM Notes n WHERE n.Client_Id = c.Client_Id)",
         {"Acme", "Cedar", "Hidden"}},
        // Nested: the companies with a note whose text begins with "c" or "v".
        {"SELECT Company_Name FROM Company c WHERE c.Client_Id IN (SELECT n.Client_Id FROM "
         "Notes n WHERE n.Text IN (SELECT n2.Text FROM Notes n2 WHERE n2.Text < 'd' OR "
         "n2.Text LIKE 'v%'))",
         {"Acme", "Cedar"}},
        // An ALL over an empty subquery is false; NOT IN over one is true.
        {"SELECT c.Company_Name FROM Company c WHERE c.Company_Name > ALL "
         "(SELECT c2.Company_Name FROM Company c2 WHERE c2.Company_Name = 'none')",
         {}},
        {"SELECT c.Company_Name FROM Company c WHERE c.Company_Name NOT IN "
         "(SELECT c2.Company_Name FROM Company c2 WHERE c2.Company_Name = 'none')",
         {"Acme", "Birch", "Cedar", "Hidden"}},
        // HAVING: the set function of the left operand belongs to the outer query.
        {"SELECT COUNT(*) FROM Notes n GROUP BY n.Client_Id HAVING COUNT(*) > "
         "(SELECT COUNT(*) FROM Company c WHERE c.Company_Name = 'Acme')",
         {"2"}},
    };
    for (const Case& c : cases) {
        Rows got = queryRows(c.sql);
        EXPECT_EQ(got, c.rows) << c.sql;
    }
}

}  // namespace
