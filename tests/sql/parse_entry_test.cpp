// The statement parse entry and the post-parse checks: texts to result, diagnostics and the
// syntax-error echo (its windows for long texts and far positions, USE forms), the checks'
// messages as a table, the grouping check query analysis calls, and the path helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/list.h"
#include "compiler/statement.h"
#include "odbc/diagnostics.h"
#include "odbc/statement.h"
#include "sql/parse_checks.h"
#include "sql/parse_entry.h"
#include "sql/parser.h"
#include "tests/sql/tree_dump.h"
#include "tests/support/sql_text.h"

namespace {

// One diagnostic record, copied out of the statement so that it outlives the clearing done by the
// next parse().
struct Diag {
    uint32_t id;
    std::string text;
};

// A statement with a diagnostic area, enough for the parse entry.
class ParseEntryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(rcDiagCreate(&stmt.diag), 0); }
    void TearDown() override {
        if (pool) rcStmtPoolFreeAll(pool);
        // The parse looked the tables up among the stored views.
        rcStmtFreeViewDir(&stmt);
        rcDiagDestroy(&stmt.diag);
    }
    // Parses one text from a clean start, so a test can loop over many. The previous pool is freed
    // here, and the tree goes with it: nodes must not be kept from one call to the next.
    int16_t parse(const std::string& text) {
        if (pool) rcStmtPoolFreeAll(pool);
        pool = nullptr;
        root = nullptr;
        rcClearErrors(nullptr, nullptr, &stmt);
        return rcParseStatement(&stmt, text.c_str(), &root, &pool);
    }
    std::vector<Diag> diags() const {
        std::vector<Diag> out;
        for (uint32_t i = 0; i < rcListCount(stmt.diag.records); ++i) {
            auto* r = static_cast<rcDiagRecord*>(rcListAt(stmt.diag.records, i));
            out.push_back({r->messageId, r->text ? r->text : ""});
        }
        return out;
    }
    Statement stmt;
    ParseNode* root = nullptr;
    BlockPool* pool = nullptr;
};

// A WHERE clause with a stray ")" at index at, padded with blanks to length n.
std::string strayParen(size_t at, size_t n) {
    // The text is 21 characters long, so at must be at least 21, or the next resize cuts into
    // WHERE. With at 22 a blank fills index 21 and the ")" lands on 22. n must be larger than at,
    // or the last resize removes the ")" again.
    std::string s = "SELECT A FROM T WHERE";
    s.resize(at, ' ');
    s += ')';
    s.resize(n, ' ');
    return s;
}

// The marker goes in front of the character at the read position, counted from zero. In SELECT *
// FORM T the scan of FORM has read the blank at index 13, so 13 characters precede the marker. For
// the empty text nothing was read and the marker stands alone.
TEST_F(ParseEntryTest, SyntaxErrorEchoMarksTheReadPosition) {
    // These positions straddle one limit of the echo: an error at index 502 still shows the text
    // from its start, while at 503 the echo begins at index 303 and keeps only the 200 characters
    // before the marker.
    const std::string far502 = strayParen(502, 600), far503 = strayParen(503, 600);
    // These lengths straddle the other limit: 8196 characters are echoed whole, but with 8197 only
    // 10 characters before the marker and 30 from the read position on remain, here indexes 12 to
    // 21 and 22 to 51.
    const std::string whole = strayParen(22, 8196), cut = strayParen(22, 8197);
    const struct {
        std::string text;
        std::string echo;
    } cases[] = {
        {"SELECT * FORM T", "SELECT * FORM<< ??? >> T"},
        {"", "<< ??? >>"},
        {"   ", "  << ??? >> "},
        {"USED", "USE<< ??? >>D"},
        {far502, far502.substr(0, 502) + "<< ??? >>" + far502.substr(502)},
        {far503, far503.substr(303, 200) + "<< ??? >>" + far503.substr(503)},
        {whole, whole.substr(0, 22) + "<< ??? >>" + whole.substr(22)},
        {cut, cut.substr(12, 10) + "<< ??? >>" + cut.substr(22, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(parse(c.text), -1);
        EXPECT_EQ(root, nullptr);
        EXPECT_EQ(pool, nullptr);
        auto d = diags();
        // A plain syntax error posts two records under the same id, the echo and then one with no
        // text. ASSERT stops the test before d[0] is read if they are missing.
        ASSERT_EQ(d.size(), 2u);
        EXPECT_EQ(d[0].id, 5124u);
        EXPECT_EQ(d[0].text, c.echo);
        EXPECT_EQ(d[1].id, 5124u);
        EXPECT_EQ(d[1].text, "");
    }
}

// The DROP after the semicolon leaves no trace in the dump. The USE form matches its word in
// either case, drops the trailing blank and keeps the last backslash of the path.
TEST_F(ParseEntryTest, ParsesUseAndStatementsIntoAFreshPool) {
    const struct {
        const char* text;
        const char* dump;
    } cases[] = {
        {"use  c:\\data\\ ", "USESTMT(IDENTIFIER:USE PATH:c:\\data\\)"},
        {"SELECT A FROM T;DROP TABLE T",
         "SubSelectStmt(SELECT SelectList(SelSubList(SelSubListItem(Expression(Primary(ColName("
         "ColId(IDENTIFIER:A))))))) FROM TableRefList(TableRef(TableName(IDENTIFIER:T))))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(parse(c.text), 0);
        EXPECT_NE(pool, nullptr);
        EXPECT_EQ(PrsDumpTree(root), c.dump);
        EXPECT_TRUE(diags().empty());
    }
}

// Failures other than syntax errors post one 5124 carrying the message (or 5136).
// A syntax error with a message of its own (a limit, a refused word) is reported by that
// message alone; a refused word never leaves the rest of a whole statement dropped.
TEST_F(ParseEntryTest, SyntaxErrorsWithAMessageOfTheirOwnGiveIt) {
    // The limit rows go just past the limit: 301 values or columns against 300, and a 65-letter
    // name against 64. The ESCAPE row has a refused word after a LIKE predicate that is complete
    // without it.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"SELECT a FROM t WHERE a IN (" + repeatedList("1", 301) + ")",
         "Maximum number of values exceeded."},
        {"SELECT " + repeatedList("a", 301) + " FROM t",
         "Maximum number of 300 result columns exceeded."},
        {"SELECT a FROM t WHERE a LIKE 'a%' ESCAPE '!'", "Reserved keyword not allowed."},
        {"SELECT a FROM t WHERE a = 1 " + std::string(65, 'x'),
         "Identifier too long, maximum is database specific."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(parse(c.text), -1);
        auto d = diags();
        // One record instead of two: the message stands in place of the echo.
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].id, 5124u);
        EXPECT_EQ(d[0].text, c.message);
    }
    // Up to the limits the texts parse.
    EXPECT_EQ(parse("SELECT " + repeatedList("a", 300) + " FROM t WHERE a IN (" +
                    repeatedList("1", 300) + ")"),
              0);
}

TEST_F(ParseEntryTest, CheckMessagesReachTheStatement) {
    // Names compare without regard to case, and a clash is reported in the first spelling, as [t]
    // for FROM t, T. SUM(c) in a subquery of an UPDATE passes, while SUM(b) in its SET list does
    // not. ORDER BY over a UNION takes a column number but no name. The CONVERT message spells its
    // argument anew, so 1 + 2 comes back as 1 +2.
    const struct {
        std::string text;
        const char* message;  // empty: the text passes
    } cases[] = {
        {"SELECT {fn LOCATE(a, b)}, {fn LOCATE(a, b, 3)} FROM t", ""},
        {"SELECT {fn LOCATE(a)} FROM t", "Invalid parameter count for scalar function LOCATE."},
        {"SELECT a FROM t WHERE {fn FOO(a)} = 1", "Invalid scalar function: FOO."},
        {"SELECT {fn CONVERT(x, SQL_WIDGET)} FROM t",
         "The second parameter SQL_WIDGET for CONVERT is invalid."},
        {"SELECT {fn CONVERT(x, 1 + 2)} FROM t",
         "The second parameter 1 +2 for CONVERT is invalid."},
        {"SELECT SUM(a) FROM t WHERE SUM(a) > 1", "Expression not row based in WHERE."},
        {"SELECT a FROM t GROUP BY SUM(a)", "Expression not row based in GROUP BY."},
        {"UPDATE t SET a = SUM(b)", "Expression not row based in UPDATE."},
        {"UPDATE t SET a = 1 WHERE b IN (SELECT SUM(c) FROM u)", ""},
        {"SELECT a FROM t GROUP BY a HAVING b > 1",
         "Column invalid. Must be a group by column: b in HAVING."},
        {"SELECT a FROM t GROUP BY a HAVING a > 1 AND COUNT(b) > 1", ""},
        {"SELECT COUNT(*) FROM t HAVING COUNT(*) > 1", ""},
        {"SELECT a FROM t WHERE b IN (SELECT c FROM u GROUP BY c HAVING d > 1)", ""},
        {"SELECT COUNT(*) FROM t GROUP BY a HAVING COUNT(DISTINCT a) > 1",
         "DISTINCT in select list and having clause not allowed."},
        {"SELECT a FROM t1 x, t2 x", "Table reference [x] must be unique."},
        {"SELECT a FROM t, T", "Table reference [t] must be unique."},
        {"SELECT a FROM t, u t", "Table reference [t] must be unique."},
        {"SELECT a FROM t x, u y", ""},
        {"UPDATE t SET a = 1, A = 2", "Column id [a] must be unique."},
        {"CREATE TABLE t (a INTEGER, PRIMARY KEY (b))", "Column id [b] invalid for constraint."},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES u (z))", ""},
        {"CREATE TABLE t (a INTEGER, A CHAR(2))", "Column id [a] must be unique."},
        {"SELECT a FROM t WHERE b IN (SELECT * FROM u)",
         "Multiple columns not allowed in subquery."},
        {"SELECT a FROM t WHERE b = (SELECT c, d FROM u)",
         "Multiple columns not allowed in subquery."},
        {"SELECT a FROM t WHERE EXISTS (SELECT * FROM u)", ""},
        {"SELECT a FROM t WHERE b = (SELECT c FROM u WHERE EXISTS (SELECT * FROM v))", ""},
        {"SELECT a FROM t WHERE b IN (1, {fn UCASE('x')})", "Invalid value in value list."},
        {"INSERT INTO t VALUES ({fn UCASE('x')})", "Invalid value in value list."},
        {"SELECT IF(a = 1, 1, 2) FROM t", ""},
        {"SELECT a FROM t WHERE IF(a = 1, 1, 2) = 1", "If condition is invalid."},
        {"SELECT IF(SUM(a) = 1, 1, 2) FROM t", "If condition is invalid."},
        {"SELECT a FROM t ORDER BY ?", "Dynamic Parameter not allowed in ORDER BY."},
        {"SELECT a FROM t UNION SELECT b FROM u ORDER BY a",
         "Reference to column name not allowed in ORDER BY with UNION."},
        {"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1", ""},
        {"SELECT x.a FROM t", "Unknown table or correlation name [x] in select list."},
        {"SELECT y.a, y.* FROM t y", ""},
        {"SELECT a FROM t WHERE y.b = 1", "Unknown table or correlation name [y]."},
        {"SELECT a FROM t x WHERE b IN (SELECT c FROM u WHERE u.c = x.a)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int16_t rc = parse(c.text);
        auto d = diags();
        if (!c.message[0]) {
            EXPECT_EQ(rc, 0);
            // gtest evaluates the streamed d[0] only when the check fails, and then d has a
            // record, so an empty vector is never indexed.
            EXPECT_TRUE(d.empty()) << d[0].text;
            continue;
        }
        EXPECT_EQ(rc, -1);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].id, 5124u);
        EXPECT_EQ(d[0].text, c.message);
    }
}

TEST_F(ParseEntryTest, TokenTooLongAndOverlongMessages) {
    ASSERT_EQ(parse("SELECT '" + std::string(1200, 'x') + "' FROM t"), -1);
    auto d = diags();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].text, "Value too long.");
    // A check message over its buffer is cut, never written past it.
    std::string name(60, 'q');
    ASSERT_EQ(parse("SELECT a FROM t WHERE {fn " + name + "(a)} = 1"), -1);
    d = diags();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].text, "Invalid scalar function: " + name + ".");
}

TEST_F(ParseEntryTest, ConvertTypeNameBecomesItsNumber) {
    ASSERT_EQ(parse("SELECT {fn CONVERT(x, sql_integer)} FROM t"), 0);
    // The check rewrites the type argument: this node keeps the type name in capitals behind
    // attr1, and the identifier below it now reads 4, the number ODBC gives SQL_INTEGER.
    ParseNode* typeNum = PrsFindNode(root, kKindTypeNum, nullptr, 0);
    ASSERT_NE(typeNum, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(typeNum->attr1), "SQL_INTEGER");
    EXPECT_STREQ(PrsFindNode(typeNum, kTokIdentifier, nullptr, 0)->text, "4");
    ParseNode* fn = PrsFindNode(root, kSymScalarFn, nullptr, 0);
    // What attr1 holds depends on the node kind: text on the type node above, the matched
    // signature on a scalar function call. The cast is right only for the kind searched for.
    EXPECT_EQ(reinterpret_cast<const ScalarFnSignature*>(fn->attr1)->code, 2);
}

// The grouping check of the select list, as query analysis calls it.
TEST_F(ParseEntryTest, GroupByCheckOfTheSelectList) {
    // The parse accepts each of these texts, the first included, so the check has to be called to
    // find an ungrouped column in the select list. The whole expression a + 1 may match a group
    // item; in a + b the grouped a passes and the message names b.
    const struct {
        const char* text;
        const char* message;  // empty: passes
    } cases[] = {
        {"SELECT a FROM t GROUP BY b",
         "Column invalid. Must be a group by column: a in SELECT LIST."},
        {"SELECT a, SUM(b) FROM t GROUP BY a", ""},
        {"SELECT t.a FROM t GROUP BY a", ""},
        {"SELECT a + 1, COUNT(*) FROM t GROUP BY a + 1", ""},
        {"SELECT a + b FROM t GROUP BY a",
         "Column invalid. Must be a group by column: b in SELECT LIST."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(parse(c.text), 0);
        ParseNode* list = PrsFindNode(root, kSymSelectList, nullptr, 0);
        ParseNode* group = PrsFindNode(root, kSymGroupByOpt, nullptr, 0);
        PrsErrorState err;
        // The check takes the node below SelectList and the GROUP BY node, and returns 1 for a
        // pass. On failure it writes the message to err, with the clause named by the last
        // argument.
        int ok = PrsCheckGroupBy(&err, list->child, group, kClauseSelectList);
        EXPECT_EQ(ok, c.message[0] ? 0 : 1);
        if (!ok) {
            EXPECT_STREQ(err.text, c.message);
        }
    }
}

TEST(ParseChecksTest, PathTrimAndQuotes) {
    const struct {
        const char* in;
        const char* trimmed;
    } trims[] = {{"C:\\", "C:\\"}, {"C:\\DATA\\", "C:\\DATA"}, {"AB\\", "AB"},
                 {"A\\", "A\\"},   {"\\crm.", "\\crm"},        {"/crm/", "/crm/"}};
    for (const auto& t : trims) {
        std::string s = t.in;
        // The path is shortened in place while s keeps its old size, so the comparison goes
        // through c_str(), which ends at the new terminator.
        PrsTrimPath(s.data());
        EXPECT_STREQ(s.c_str(), t.trimmed) << t.in;
    }
    const struct {
        const char* in;
        int ok;
        const char* out;
    } quotes[] = {{"\"c:\\my data\"", 1, "c:\\my data"},
                  {"\"c:\\x\"\\", 1, "c:\\x\\"},
                  {"\"abc", 0, ""},
                  {"abc\"", 0, ""},
                  {"a\"b", 0, ""},
                  {"", 1, ""},
                  {"\"", 0, ""},
                  {"plain", 1, "plain"}};
    for (const auto& q : quotes) {
        std::string s = q.in;
        EXPECT_EQ(PrsCheckPathQuotes(s.data()), q.ok) << q.in;
        if (q.ok) {
            EXPECT_STREQ(s.c_str(), q.out) << q.in;
        }
    }
}

}  // namespace
