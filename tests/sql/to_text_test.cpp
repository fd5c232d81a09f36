// SQL text regeneration and the tree builders: regenerated text parses back to the same tree
// over a corpus, the exact form of a few texts, a buffer too small for the text, the
// builders' subtrees, and the unsupported-SQL report's cases.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/list.h"
#include "compiler/statement.h"
#include "odbc/diagnostics.h"
#include "sql/parser.h"
#include "sql/to_text.h"
#include "sql/tree_build.h"
#include "tests/sql/tree_dump.h"

namespace {

// One parse in its own pool.
struct Tree {
    // The parse gets its nodes from this object's own pool and the destructor frees that pool, so
    // a node found through root must not be used once the Tree is gone. A copy would free the same
    // pool twice, so keep a Tree as a local and pass its members on.
    ParseContext ctx;
    BlockPool* pool = rcStmtPoolInit();
    ParseNode* root = nullptr;
    // Kept beside root because the two answer different questions: a text can have a tree and
    // still get a result other than kPrsParsed. A null root means there is nothing to walk.
    int32_t result = 0;
    explicit Tree(const std::string& text) {
        result = rcPrsParse(&ctx, pool, text.c_str(), &root, 1);
    }
    ~Tree() { rcStmtPoolFreeAll(pool); }
};

// The buffer starts zeroed because rcPrsToText appends after the string already in it. The check
// is an EXPECT, as an ASSERT cannot be used in a function that returns a value.
std::string toText(const ParseNode* first) {
    std::vector<char> buf(70000, '\0');
    EXPECT_EQ(rcPrsToText(nullptr, first, buf.data(), buf.size()), 0);
    return buf.data();
}

// A statement with a diagnostic area.
class StmtFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(rcDiagCreate(&stmt.diag), 0); }
    void TearDown() override { rcDiagDestroy(&stmt.diag); }
    // Each record becomes "id:text", and a record without text ends at the colon, as in "11021:".
    // Comparing the whole vector therefore checks the number and order of the diagnostics as well
    // as their content.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < rcListCount(stmt.diag.records); ++i) {
            auto* r = static_cast<rcDiagRecord*>(rcListAt(stmt.diag.records, i));
            out.push_back(std::to_string(r->messageId) + ":" + (r->text ? r->text : ""));
        }
        return out;
    }
    Statement stmt;
};

std::vector<std::string> corpus() {
    std::vector<std::string> out = {
        "SELECT 'it''s', '''', '' FROM T",
        "SELECT \"my col\", \"select\", \"a\"\"b\", \"PROCEDURE\" FROM \"from\" \"x y\"",
        "SELECT {fn CURDATE()}, USER(), {fn LEFT(A, 2)}, NULL() FROM T",
        "SELECT {d '1999-12-31'}, {t '12:00:00'}, {ts '1999-12-31 12:00:00'} FROM T",
        "SELECT A - -1, - -A, -(-A), COUNT(*) - -1, A * -B FROM T",
        "SELECT A FROM c:\\T, c:\\data\\U, \\crm\\V, \\\\srv\\share\\W, own.X, own/Y",
        "SELECT A FROM T UNION (SELECT B FROM U UNION ALL SELECT C FROM V) ORDER BY 1",
        "(SELECT A FROM T UNION SELECT B FROM U) UNION SELECT C FROM V",
        "INSERT INTO T VALUES ({fn UCASE('a')}, {d '2000-01-01'}, -1, +2.5, ?, NULL, USER)",
        "SELECT A FROM T WHERE B IN ({fn CURDATE()}, -1, 'x', ?) AND C NOT LIKE 'a%'",
        "{call proc()}",
        "{?= call proc(?, 1)}",
        "SELECT A FROM T WHERE {pred A, AND, B + 1}",
        "SELECT A FROM {oj T X LEFT OUTER JOIN U Y ON X.A = Y.A LEFT OUTER JOIN V ON Y.B = V.B}",
        "SELECT A FROM T LEFT OUTER JOIN (U LEFT OUTER JOIN V ON U.A = V.A) ON T.A = U.A",
        "SELECT {fn CONVERT(A, SQL_INTEGER)}, {fn LOCATE(A, 'b', 3)} FROM T",
        "SELECT A FROM T WHERE A = (SELECT MAX(B) FROM U) GROUP BY A HAVING COUNT(DISTINCT C) > 1",
        "SELECT IF(A = 1 OR NOT B < 2, 'y', 'n') AS Z, T.* FROM T",
        "SELECT 1.5e3, .5, 5., 2147483648, 12345678901 FROM T",
        "UPDATE T SET A = NULL, B = B + 1 WHERE C BETWEEN 1 AND 2",
        "DELETE FROM T WHERE A IS NOT NULL",
        "SELECT '" + std::string(1050, 'x') + "' FROM T",
    };
    // The parser's seed corpus.
    const std::string dir = std::string(PLR_SOURCE_DIR) + "/tests/sql/corpus";
    // If the directory cannot be opened, the built-in texts above are the whole corpus. Names with
    // a leading dot are skipped, which also drops the "." and ".." entries that readdir returns.
    // Each remaining file is one text, line breaks included.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(dir + "/" + e->d_name);
            std::stringstream ss;
            ss << in.rdbuf();
            out.push_back(ss.str());
        }
        closedir(d);
    }
    return out;
}

// Parse, regenerate, parse again: the trees are equal, and so are their dumps (which also
// show every leaf text, paths and literals included). A text the checks refuse still has its
// tree, which must come back and be refused the same way.
TEST(ToTextTest, RegeneratedTextParsesToTheSameTree) {
    for (const std::string& text : corpus()) {
        SCOPED_TRACE(text.substr(0, 120));
        Tree first(text);
        // A text without a tree is recorded as a failure and the loop goes on, so one bad entry
        // does not hide the others. The ASSERT on the second parse ends the whole test instead,
        // because the comparisons after it need a comparable second tree.
        if (!first.root) {
            ADD_FAILURE() << "corpus text does not parse: " << first.ctx.error.text;
            continue;
        }
        std::string regenerated = toText(first.root);
        SCOPED_TRACE(regenerated.substr(0, 200));
        Tree second(regenerated);
        ASSERT_EQ(second.result, first.result) << second.ctx.error.text;
        EXPECT_EQ(PrsTreeEqual(first.root, second.root), 1);
        EXPECT_EQ(PrsDumpTree(second.root), PrsDumpTree(first.root));
        // Date escapes keep their type.
        for (ParseNode *a = PrsFindNode(first.root, kKindVendorStrLit, nullptr, 0),
                       *b = PrsFindNode(second.root, kKindVendorStrLit, nullptr, 0);
             a && b; a = PrsFindNode(first.root, kKindVendorStrLit, a, 0),
                       b = PrsFindNode(second.root, kKindVendorStrLit, b, 0))
            EXPECT_EQ(a->attr1, b->attr1);
    }
}

// The rows pin the spacing. Keywords come out in upper case while names keep theirs, runs of
// blanks collapse, and {fn ...} loses its braces. No blank follows a comma or a parenthesis, hence
// "A ,B" and "CURDATE ()FROM". A sign stays attached to its number, so "A-  -1" gives "A - -1" and
// the two minus signs never join into "--".
TEST(ToTextTest, ExactForms) {
    const struct {
        const char* text;
        const char* out;
    } cases[] = {
        {"SELECT A , B FROM T WHERE X = 'y'", "SELECT A ,B FROM T WHERE X = 'y' "},
        {"select a from c:\\data\\t where b not   like 'it''s'",
         "SELECT a FROM c:\\data\\t WHERE b NOT LIKE 'it''s' "},
        {"SELECT {fn CURDATE()} FROM T", "SELECT CURDATE ()FROM T "},
        {"SELECT A-  -1 FROM T", "SELECT A - -1 FROM T "},
        {"{call p(1)}", "{call p (1 )} "},
    };
    for (const auto& c : cases) {
        Tree t(c.text);
        ASSERT_EQ(t.result, kPrsParsed) << c.text;
        EXPECT_EQ(toText(t.root), c.out);
    }
}

TEST_F(StmtFixture, TooSmallBufferFailsAndLeavesTheTextAlone) {
    Tree t("SELECT A FROM T");
    const std::string full = "x:SELECT A FROM T ";
    // The full text has 18 characters, 2 of prefix and 16 of SQL, so sizes 0 to 18 must fail and
    // 19 is the first with room for the NUL as well.
    for (size_t size = 0; size <= full.size() + 1; ++size) {
        SCOPED_TRACE(size);
        rcClearErrors(nullptr, nullptr, &stmt);
        // Four guard bytes lie beyond the size passed on, and buf[size] is the first of them.
        std::vector<char> buf(size + 4, '#');
        // The prefix "x:" takes 3 bytes with its NUL, so sizes 1 and 2 start from an empty string.
        // At size 0 nothing may be stored, since even the first byte is already a guard byte.
        if (size) std::strcpy(buf.data(), size > 2 ? "x:" : "");
        std::string before = size ? buf.data() : "";
        int16_t rc = rcPrsToText(&stmt, t.root, buf.data(), size);
        if (size > full.size()) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(std::string(buf.data()), full);
            EXPECT_TRUE(texts().empty());
        } else {
            EXPECT_EQ(rc, -1);
            if (size) {
                EXPECT_EQ(std::string(buf.data()), before);
            }
            EXPECT_EQ(buf[size], '#');  // nothing written past the buffer
            EXPECT_EQ(texts(), std::vector<std::string>{"11021:"});
        }
    }
}

TEST_F(StmtFixture, BuildersMakeTheSubtreesViewsSpliceIn) {
    Tree t("SELECT A FROM T");
    BlockPool* pool = t.pool;
    ParseNode* col = PrsFindNode(t.root, kSymColName, nullptr, 0);
    // With neither a table nor a column name given, the column keeps its single ColId child.
    ASSERT_EQ(rcPrsQualifyColumn(pool, col, nullptr, nullptr), 0);
    EXPECT_EQ(PrsDumpTree(col), "ColName(ColId(IDENTIFIER:A))");
    // A null column name keeps the present one, so A only gains its qualifier. The next call
    // replaces T1 with T2 instead of adding a second qualifier, and renames the column as well.
    ASSERT_EQ(rcPrsQualifyColumn(pool, col, "T1", nullptr), 0);
    EXPECT_EQ(toText(col), "T1 .A ");
    ASSERT_EQ(rcPrsQualifyColumn(pool, col, "T2", "B"), 0);
    EXPECT_EQ(PrsDumpTree(col),
              "ColName(TabNameOrCorName(IDENTIFIER:T2) \".\" ColId(IDENTIFIER:B))");
    EXPECT_EQ(col->child->parent, col);

    ParseNode* table = PrsFindNode(t.root, kSymTableName, nullptr, 0);
    // An empty correlation name succeeds without adding a node, so the table still has no right
    // sibling.
    ASSERT_EQ(rcPrsCorrelation(pool, table, ""), 0);
    EXPECT_EQ(table->next, nullptr);
    ASSERT_EQ(rcPrsCorrelation(pool, table, "V1"), 0);
    ParseNode* expr = PrsFindNode(t.root, kSymExpression, nullptr, 0);
    ASSERT_EQ(rcPrsColAlias(&stmt, pool, expr, "Z"), 0);
    // The calls above edited nodes inside t's tree, so one print of the root shows the qualifier,
    // the column alias and the correlation name together.
    EXPECT_EQ(toText(t.root), "SELECT T2 .B Z FROM T V1 ");

    ParseNode* item = rcPrsColumnRef(&stmt, pool, "T", "C");
    EXPECT_EQ(PrsDumpTree(item),
              "SelSubListItem(Expression(Primary(ColName(TabNameOrCorName(IDENTIFIER:T) \".\" "
              "ColId(IDENTIFIER:C)))))");
    Tree cond("SELECT A FROM T WHERE A = 1");
    ParseNode* sc = PrsFindNode(cond.root, kSymSearchCond, nullptr, 0);
    // The new parentheses come from cond's pool, not t's, so that they live exactly as long as the
    // condition they wrap.
    ParseNode* paren = rcPrsParenSearchCond(cond.pool, sc);
    EXPECT_EQ(toText(paren), "(A = 1 )");
    // The printed text follows child and next links; this checks the backward link between
    // siblings, which a print would not show to be wrong.
    EXPECT_EQ(paren->child->child->next->prev, paren->child->child);
}

TEST_F(StmtFixture, UnsupportedReportNamesTheFirstConstruct) {
    const struct {
        const char* text;
        const char* report;  // empty: supported
    } cases[] = {
        {"SELECT COUNT(DISTINCT A) FROM T", "Distinct option not supported."},
        {"GRANT SELECT ON T TO PUBLIC", "Privileges not supported."},
        {"REVOKE ALL ON T FROM U1", "Revoke option not supported."},
        {"ALTER TABLE T ADD A INTEGER", "Alter not supported."},
        {"CREATE TABLE T (A INTEGER, CHECK (A > 0))", "Unsupported SQL: CHECK"},
        {"CREATE TABLE T (A INTEGER DEFAULT 1)", "SQL option not supported."},
        {"CREATE TABLE T (A INTEGER REFERENCES U (B))", "Unsupported SQL: REFERENCES"},
        {"DROP TABLE T CASCADE", "SQL option not supported."},
        {"CREATE UNIQUE INDEX IX ON T (A)", "Unique option not supported."},
        {"SELECT A FROM T WHERE B IN (SELECT C FROM U) ORDER BY 1", ""},
        {"CREATE INDEX IX ON T (A)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        rcClearErrors(nullptr, nullptr, &stmt);
        Tree t(c.text);
        // Every row must parse cleanly, so that the refusal is known to come from the walk over
        // the finished tree and not from the parser.
        ASSERT_EQ(t.result, kPrsParsed) << t.ctx.error.text;
        int16_t rc = rcPrsReportUnsupported(&stmt, t.root);
        if (!c.report[0]) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(texts().empty());
        } else {
            // The walk returns the message number itself and posts exactly one record, even where
            // a statement might hold several unsupported parts.
            EXPECT_EQ(rc, 11405);
            EXPECT_EQ(texts(), std::vector<std::string>{std::string("11405:") + c.report});
        }
    }
    // Kinds the walk never reports still have their texts.
    rcClearErrors(nullptr, nullptr, &stmt);
    // Posting directly returns 0 although it adds a record, unlike the walk, which returns 11405.
    // The walk accepts subqueries, as the IN (SELECT ...) row shows, so this text can be reached
    // here only by a direct call.
    EXPECT_EQ(rcPrsPostUnsupported(&stmt, kSymSubQuery), 0);
    EXPECT_EQ(texts(), std::vector<std::string>{"11405:Subqueries not supported."});
}

}  // namespace
