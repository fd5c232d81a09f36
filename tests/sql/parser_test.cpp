// The parser: SQL texts to tree dumps over the grammar's forms and edge cases, texts to
// results and message ids (limits, USE forms, stack depth), and the tree utilities.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "sql/parser.h"
#include "tests/sql/tree_dump.h"

namespace {

struct Parsed {
    int32_t result;
    uint16_t id;
    std::string dump;
};

// Each call has a context and a pool of its own, so no state passes between texts. The tree is
// gone on return; a test that needs nodes calls rcPrsParse itself.
Parsed parse(const std::string& text, uint32_t escapeFlag = 1) {
    ParseContext ctx;
    BlockPool* pool = rcStmtPoolInit();
    ParseNode* root = nullptr;
    Parsed p;
    p.result = rcPrsParse(&ctx, pool, text.c_str(), &root, escapeFlag);
    p.id = ctx.error.flag ? ctx.error.id : 0;
    // The dump has to be taken before the pool is freed, because the nodes of the tree live in it.
    p.dump = PrsDumpTree(root);
    rcStmtPoolFreeAll(pool);
    return p;
}

std::string repeat(const std::string& item, int n, const std::string& sep) {
    std::string s;
    // The separator goes in front of each item but the first: repeat("A", 3, ",") gives A,A,A, and
    // a count of 0 gives an empty string.
    for (int i = 0; i < n; ++i) s += (i ? sep : "") + item;
    return s;
}

// Pieces of expected dumps.
std::string id(const std::string& t) { return "IDENTIFIER:" + t; }
// An unqualified column used as a value. The target of an UPDATE assignment has another shape,
// with the identifier directly under ColName, and is written out there.
std::string col(const std::string& c) {
    return "Expression(Primary(ColName(ColId(" + id(c) + "))))";
}
std::string qcol(const std::string& q, const std::string& c) {
    return "Expression(Primary(ColName(TabNameOrCorName(" + id(q) + ") \".\" ColId(" + id(c) +
           "))))";
}
// A literal without the Expression around it, as an INSERT value list has it; num() adds those
// levels for other places. n must be a whole number up to 2147483648, since the lexer gives a
// larger one another kind.
std::string lit(const std::string& n) {
    return "Literal(NumericLiteral(ExactNumLit(USINT_LIT:" + n + ")))";
}
std::string num(const std::string& n) { return "Expression(Primary(" + lit(n) + "))"; }
// Ends at BooleanPrimary, without a SearchCond: where() adds that level for a lone condition, and
// each side of an AND or OR needs it written around the call.
std::string cmp(const std::string& l, const std::string& op, const std::string& r) {
    return "BooleanPrimary(Predicate(ComparePredicate(" + l + " CompareOp(" + op +
           ") ExprOrSubQuery(" + r + "))))";
}
std::string table(const std::string& t) { return "TableRef(TableName(" + id(t) + "))"; }
// Each string is the whole content of one list item, so an alias is appended to the text of its
// expression. Two strings X and Y give SelSubListItem(X) "," SelSubListItem(Y) inside
// SelectList(SelSubList()).
std::string items(const std::vector<std::string>& exprs) {
    std::string s;
    for (const std::string& e : exprs)
        s += (s.empty() ? "" : " \",\" ") + ("SelSubListItem(" + e + ")");
    return "SelectList(SelSubList(" + s + "))";
}
// kind is the node at the top: SubSelectStmt for a statement or one side of a UNION, QuerySpec for
// a subquery, the source of an INSERT or the body of a view. from is the inside of the
// TableRefList, with the commas between tables. rest is set off by a blank only if there is any.
std::string query(const std::string& kind, const std::string& list, const std::string& from,
                  const std::string& rest = "") {
    return kind + "(SELECT " + list + " FROM TableRefList(" + from + ")" +
           (rest.empty() ? "" : " " + rest) + ")";
}
std::string select(const std::string& list, const std::string& from, const std::string& rest = "") {
    return query("SubSelectStmt", list, from, rest);
}
// cond must come without its outer SearchCond, which is added here; otherwise the expected dump
// has one level too many.
std::string where(const std::string& cond) {
    return "WhereSearchCond_Opt(WHERE SearchCond(" + cond + "))";
}
// A lone star hangs directly under SelectList, without the SelSubList and items of a column list,
// whereas T.* is an ordinary list item.
const std::string kStar = "SelectList(\"*\")";
// The opening of the long escape form, with the blank before the escape's own text. Each use must
// add the closing *)-- itself.
const std::string kVendor = "--(*vendor(Microsoft),product(ODBC) ";

TEST(Parser, TreesOfTheQueryForms) {
    struct Case {
        const char* text;
        std::string dump;
    };
    // query() has no place for DISTINCT, so that case builds the plain dump and inserts
    // AllDistinct_Opt right behind its first SELECT. ORDER BY stands beside the inner
    // FullSelectStmt, so it applies to the whole UNION and not to its second query. In the second
    // join case the first ON closes the inner join, so the right operand of A is the whole join of
    // B and C.
    const std::vector<Case> cases = {
        {"SELECT A FROM T", select(items({col("A")}), table("T"))},
        {"SELECT A AS X FROM T",
         select(items({col("A") + " ColAlias_Opt(" + id("X") + ")"}), table("T"))},
        {"SELECT DISTINCT T.*, 'it''s' FROM T",
         select("SelectList(SelSubList(SelSubListItem(TabNameOrCorName(" + id("T") +
                    ") \".\" \"*\") \",\" SelSubListItem(Expression(Primary(Literal("
                    "CHAR_STR_LIT:'it's'))))))",
                table("T"))
             .insert(std::strlen("SubSelectStmt(SELECT "), "AllDistinct_Opt(DISTINCT) ")},
        // AND binds tighter than OR; NOT takes one boolean primary.
        {"SELECT * FROM T WHERE A = 1 OR B = 2 AND C = 3",
         select(kStar, table("T"),
                where("SearchCond(" + cmp(col("A"), "=", num("1")) + ") OR SearchCond(SearchCond(" +
                      cmp(col("B"), "=", num("2")) + ") AND SearchCond(" +
                      cmp(col("C"), "=", num("3")) + "))"))},
        {"SELECT * FROM T WHERE NOT A = 1 AND B <> 2",
         select(kStar, table("T"),
                where("SearchCond(NOT " + cmp(col("A"), "=", num("1")) + ") AND SearchCond(" +
                      cmp(col("B"), "<>", num("2")) + ")"))},
        // * before +, left to right; a unary minus applies before any binary operator.
        {"SELECT A + B * C - D FROM T",
         select(items({"Expression(Expression(Expression(Primary(ColName(ColId(" + id("A") +
                       ")))) \"+\" Expression(Expression(Primary(ColName(ColId(" + id("B") +
                       ")))) \"*\" Expression(Primary(ColName(ColId(" + id("C") +
                       ")))))) \"-\" Expression(Primary(ColName(ColId(" + id("D") + ")))))"}),
                table("T"))},
        {"SELECT -A * B FROM T",
         select(items({"Expression(Expression(\"-\" Expression(Primary(ColName(ColId(" + id("A") +
                       "))))) \"*\" Expression(Primary(ColName(ColId(" + id("B") + ")))))"}),
                table("T"))},
        {"SELECT COUNT(DISTINCT A), SUM(B), COUNT(*) FROM T",
         select(
             items({"Expression(Primary(SetFunctionRef(DistinctFn(DistinctFnOpParen(COUNT \"(\") "
                    "DISTINCT ColName(ColId(" +
                        id("A") + ")) \")\"))))",
                    "Expression(Primary(SetFunctionRef(AllFn(DistAllFnOp(SUM) \"(\" " + col("B") +
                        " \")\"))))",
                    "Expression(Primary(SetFunctionRef(COUNT \"(\" \"*\" \")\")))"}),
             table("T"))},
        {"SELECT IF(A IS NOT NULL, LEFT(B, 2), CURDATE()) FROM T",
         select(items({"Expression(Primary(IFCondExpr(IF \"(\" SearchCond(BooleanPrimary(Predicate("
                       "NullPredicate(" +
                       col("A") +
                       " IS NOT_Opt(NOT) NULL)))) \",\" "
                       "Expression(Primary(ScalarFn(" +
                       id("LEFT") + " \"(\" SFParmsOrVoid(" + col("B") + " \",\" " + num("2") +
                       ") \")\"))) \",\" Expression(Primary("
                       "ScalarFn(" +
                       id("CURDATE") + " \"(\" SFParmsOrVoid(VOID) \")\"))) \")\")))"}),
                table("T"))},
        {"SELECT A FROM T WHERE A NOT IN (SELECT B FROM U) AND C LIKE 'x%'",
         select(items({col("A")}), table("T"),
                where("SearchCond(BooleanPrimary(Predicate(InPredicate(" + col("A") +
                      " NOT_Opt(NOT) IN ValueListORSubQuery(\"(\" SubQuery(" +
                      query("QuerySpec", items({col("B")}), table("U")) +
                      ") \")\"))))) AND SearchCond(BooleanPrimary(Predicate(LikePredicate(" +
                      col("C") + " NotOrNotLike(LIKE) Expression(CHAR_STR_LIT:'x%')))))"))},
        {"SELECT A FROM T UNION ALL SELECT B FROM U ORDER BY 1 DESC",
         "FullSelectStmt(FullSelectStmt(" + select(items({col("A")}), table("T")) +
             " Union_Opt(UNION ALL) " + select(items({col("B")}), table("U")) +
             ")) OrderBy_Opt(ORDER BY SortSpecList(SortSpec(" + num("1") + " ASCDESC_Opt(DESC))))"},
        // Outer joins nest to the left; a join written inside another is its right operand.
        {"SELECT * FROM A LEFT OUTER JOIN B ON A.X = B.X LEFT OUTER JOIN C ON B.Y = C.Y",
         select(kStar, "TableRef(LeftOuterJoin(TableRef(LeftOuterJoin(" + table("A") +
                           " LEFT OUTER JOIN " + table("B") + " ON SearchCond(" +
                           cmp(qcol("A", "X"), "=", qcol("B", "X")) + "))) LEFT OUTER JOIN " +
                           table("C") + " ON SearchCond(" +
                           cmp(qcol("B", "Y"), "=", qcol("C", "Y")) + ")))")},
        {"SELECT * FROM A LEFT OUTER JOIN B LEFT OUTER JOIN C ON B.Y = C.Y ON A.X = B.X",
         select(kStar, "TableRef(LeftOuterJoin(" + table("A") +
                           " LEFT OUTER JOIN TableRef(LeftOuterJoin(" + table("B") +
                           " LEFT OUTER JOIN " + table("C") + " ON SearchCond(" +
                           cmp(qcol("B", "Y"), "=", qcol("C", "Y")) + "))) ON SearchCond(" +
                           cmp(qcol("A", "X"), "=", qcol("B", "X")) + ")))")},
        // Paths: a trailing separator is cut except from a drive root; owner and table.
        {"SELECT * FROM c:\\data\\ T, c:\\ U, O.V X",
         select(kStar, "TableRef(TableName(PATH:c:\\data " + id("T") +
                           ")) \",\" TableRef(TableName(PATH:c:\\ " + id("U") +
                           ")) \",\" TableRef(TableName(PATH:O " + id("V") +
                           ") CorName_Opt(CorName(" + id("X") + ")))")},
        // Escapes: procedure calls, typed date literals, vendor predicates.
        {"{?= call p(1)}", "Procedure(ProcedureReturnValue(DynamicParm(\"?\") =) ProcedureName(" +
                               id("p") + " \"(\" SFParmsOrVoid(" + num("1") + ") \")\"))"},
        {"SELECT * FROM T WHERE D = {d '1999-12-31'}",
         select(kStar, table("T"),
                where(cmp(col("D"), "=",
                          "Expression(Primary(Literal(VENDORSTR_LIT:'1999-12-31')))")))},
        {"SELECT * FROM T WHERE {pred A, AND, B}",
         select(kStar, table("T"),
                where("BooleanPrimary(Predicate(VendorStringPredicate(" + col("A") +
                      " \",\" AND \",\" " + col("B") + ")))"))},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_EQ(p.result, kPrsParsed) << c.text;
        EXPECT_EQ(p.dump, c.dump) << c.text;
    }
}

TEST(Parser, TreesOfTheOtherStatements) {
    struct Case {
        const char* text;
        std::string dump;
    };
    // The values of the first case. The minus sign is a token next to the literal, so a negative
    // value is not an Expression here; NULL and USER are bare tokens; the date escape keeps just
    // its quoted text, under a kind of its own.
    const std::string values = "InsValList(InsValue(\"-\" " + lit("1") +
                               ") \",\" InsValue(Literal(CHAR_STR_LIT:'a')) \",\" InsValue(NULL) "
                               "\",\" InsValue(USER) \",\" InsValue(DynamicParm(\"?\")) \",\" "
                               "InsValue(Literal(VENDORSTR_LIT:'2000-01-01')))";
    const std::vector<Case> cases = {
        {"INSERT INTO T VALUES (-1, 'a', NULL, USER, ?, {d '2000-01-01'})",
         "InsertStmt(INSERT INTO TableName(" + id("T") + ") QuerySpecOrValList(VALUES \"(\" " +
             values + " \")\"))"},
        {"INSERT INTO T (A, B) SELECT C, D FROM U",
         "InsertStmt(INSERT INTO TableName(" + id("T") + ") ColIdList_Opt(\"(\" ColIdList(ColId(" +
             id("A") + ") \",\" ColId(" + id("B") + ")) \")\") QuerySpecOrValList(" +
             query("QuerySpec", items({col("C"), col("D")}), table("U")) + "))"},
        {"UPDATE T SET A = NULL, B = B + 1 WHERE C = 2",
         "UpdateStmt(UPDATE TableName(" + id("T") + ") SET ColAssignList(ColAssign(ColName(" +
             id("A") + ") = ExprOrNull(NULL)) \",\" ColAssign(ColName(" + id("B") +
             ") = ExprOrNull(Expression(Expression(Primary(ColName(ColId(" + id("B") +
             ")))) \"+\" " + num("1") + ")))) " + where(cmp(col("C"), "=", num("2"))) + ")"},
        {"DELETE FROM \\crm\\ T WHERE A = 1", "DeleteStmt(DELETE FROM TableName(PATH:\\crm " +
                                                  id("T") + ") " +
                                                  where(cmp(col("A"), "=", num("1"))) + ")"},
        {"CREATE TABLE T (A INTEGER NOT NULL, B CHAR(10) DEFAULT 'x', PRIMARY KEY (A))",
         "CreateTableStmt(CREATE TABLE TableName(" + id("T") +
             ") \"(\" ColElementList("
             "ColumnElement(ColDef(ColId(" +
             id("A") + ") DataType(" + id("INTEGER") +
             ") ColConDefList_Opt(ColConDefList(ColConDef(NOT NULL))))) \",\" "
             "ColumnElement(ColDef(ColId(" +
             id("B") + ") DataType(" + id("CHAR") +
             " \"(\" Length(USINT_LIT:10) \")\") Default_Opt(DEFAULT DefaultValue(Literal("
             "CHAR_STR_LIT:'x'))))) \",\" ColumnElement(TableConDef(CTPrimaryKey(PRIMARY KEY "
             "\"(\" ColIdList(ColId(" +
             id("A") + ")) \")\")))) \")\")"},
        {"CREATE TABLE U (X DECIMAL(10,2) UNIQUE (X) REFERENCES T (A), "
         "FOREIGN KEY (X) REFERENCES T (A), CHECK (X > 0))",
         "CreateTableStmt(CREATE TABLE TableName(" + id("U") +
             ") \"(\" ColElementList("
             "ColumnElement(ColDef(ColId(" +
             id("X") + ") DataType(" + id("DECIMAL") +
             " \"(\" Precision(USINT_LIT:10) \",\" Scale(USINT_LIT:2) \")\") "
             "ColConDefList_Opt(ColConDefList(ColConDef(CTUnique(UNIQUE \"(\" ColIdList(ColId(" +
             id("X") + ")) \")\")) ColConDef(CTReferences(REFERENCES TableName(" + id("T") +
             ") \"(\" ColIdList(ColId(" + id("A") +
             ")) \")\")))))) \",\" "
             "ColumnElement(TableConDef(CTForeignKey(FOREIGN KEY \"(\" ColIdList(ColId(" +
             id("X") + ")) \")\" REFERENCES TableName(" + id("T") + ") \"(\" ColIdList(ColId(" +
             id("A") +
             ")) \")\"))) \",\" ColumnElement(TableConDef(CTCheck(CHECK \"(\" "
             "SearchCond(" +
             cmp(col("X"), ">", num("0")) + ") \")\")))) \")\")"},
        {"ALTER TABLE T ADD C INT", "AlterTableStmt(ALTER TABLE TableName(" + id("T") +
                                        ") ADD ATColDefs(ATColDef(ColId(" + id("C") +
                                        ") DataType(" + id("INT") + "))))"},
        {"ALTER TABLE T ADD (C INT, D CHAR(5))",
         "AlterTableStmt(ALTER TABLE TableName(" + id("T") +
             ") ADD ATColDefs(\"(\" "
             "ATColDefList(ATColDef(ColId(" +
             id("C") + ") DataType(" + id("INT") + ")) \",\" ATColDef(ColId(" + id("D") +
             ") DataType(" + id("CHAR") + " \"(\" Length(USINT_LIT:5) \")\"))) \")\"))"},
        {"DROP TABLE T CASCADE",
         "DropTableStmt(DROP TABLE TableName(" + id("T") + ") CasOrRes_Opt(CASCADE))"},
        {"CREATE UNIQUE INDEX IX ON T (A DESC, B)",
         "CreateIndexStmt(CREATE Unique_Opt(UNIQUE) INDEX " + id("IX") + " ON TableName(" +
             id("T") + ") \"(\" IndexColList(ColId(" + id("A") +
             ") ASCDESC_Opt(DESC) \",\" ColId(" + id("B") + ")) \")\")"},
        {"DROP INDEX T.IX",
         "DropIndexStmt(DROP INDEX IndexName(TableName(" + id("T") + ") \".\" " + id("IX") + "))"},
        {"CREATE VIEW O.V (X) AS SELECT A FROM T",
         "CreateViewStmt(CREATE VIEW ViewedTableName(PATH:O " + id("V") +
             ") ColIdList_Opt(\"(\" ColIdList(ColId(" + id("X") + ")) \")\") AS " +
             query("QuerySpec", items({col("A")}), table("T")) + ")"},
        {"DROP VIEW V", "DropViewStmt(DROP VIEW ViewedTableName(" + id("V") + "))"},
        {"GRANT SELECT, UPDATE (A) ON T TO U1, U2",
         "GrantStmt(GRANT AllOrGPriv(GPrivList(GPriv(SELECT) \",\" GPriv(UPDATE "
         "ColIdList_Opt(\"(\" ColIdList(ColId(" +
             id("A") + ")) \")\")))) ON TableName(" + id("T") +
             ") TO PublicOrUsers(UserNameList(UserName(" + id("U1") + ") \",\" UserName(" +
             id("U2") + "))))"},
        {"GRANT ALL ON T TO PUBLIC",
         "GrantStmt(GRANT AllOrGPriv(ALL) ON TableName(" + id("T") + ") TO PublicOrUsers(PUBLIC))"},
        {"REVOKE INSERT, REFERENCES ON T FROM PUBLIC RESTRICT",
         "RevokeStmt(REVOKE AllOrRPriv(RPrivList(RPriv(INSERT) \",\" RPriv(REFERENCES))) ON "
         "TableName(" +
             id("T") + ") FROM PublicOrUsers(PUBLIC) CasOrRes_Opt(RESTRICT))"},
        {"{call p()}", "Procedure(ProcedureName(" + id("p") + " \"(\" SFParmsOrVoid(VOID) \")\"))"},
        {"USE  c:\\data\\ ", "USESTMT(IDENTIFIER:USE PATH:c:\\data\\)"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_EQ(p.result, kPrsParsed) << c.text;
        EXPECT_EQ(p.dump, c.dump) << c.text;
    }
}

// Texts that must give the same tree as each other: the brace escapes and their long
// vendor-clause form, AS before an alias, the owner separators.
TEST(Parser, EquivalentSpellingsGiveTheSameTree) {
    // Vendor and product names match without regard to case, the blank before the closing *)-- may
    // be left out, and the owner separators dot, slash and backslash all give the same leaf. Code
    // that walks the tree therefore has one shape to handle per meaning.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"SELECT A AS X FROM T", "SELECT A X FROM T"},
        {"SELECT {fn UCASE(N)} FROM T", "SELECT UCASE(N) FROM T"},
        {"SELECT * FROM O/T", "SELECT * FROM O.T"},
        {"SELECT * FROM O\\T", "SELECT * FROM O.T"},
        {"SELECT * FROM T X LEFT OUTER JOIN U Y ON X.A = Y.A",
         "SELECT * FROM {oj T X LEFT OUTER JOIN U Y ON X.A = Y.A}"},
        {"SELECT {fn UCASE(N)} FROM T", "SELECT " + kVendor + "fn UCASE(N) *)-- FROM T"},
        {"SELECT * FROM {oj T X LEFT OUTER JOIN U Y ON X.A = Y.A}",
         "SELECT * FROM " + kVendor + "OJ T X LEFT OUTER JOIN U Y ON X.A = Y.A *)--"},
        {"{call p(1, ?)}", kVendor + "call p(1, ?)*)--"},
        {"{?= call p()}", "--(*VENDOR(MICROSOFT),PRODUCT(odbc) ?= CALL p() *)--"},
        {"SELECT * FROM T WHERE D = {ts '2000-01-01 10:00:00'}",
         "SELECT * FROM T WHERE D = " + kVendor + "ts '2000-01-01 10:00:00' *)--"},
        {"INSERT INTO T VALUES ({t '10:00:00'})",
         "INSERT INTO T VALUES (" + kVendor + "t '10:00:00' *)--)"},
        {"SELECT * FROM T WHERE {pred A, OR, B}",
         "SELECT * FROM T WHERE " + kVendor + "pred A, OR, B*)--"},
    };
    for (const auto& [a, b] : pairs) {
        Parsed pa = parse(a), pb = parse(b);
        // Both results are checked as well as the dumps, because two texts that failed to parse
        // could give equal dumps and pass unnoticed.
        EXPECT_EQ(pa.result, kPrsParsed) << a;
        EXPECT_EQ(pb.result, kPrsParsed) << b;
        EXPECT_EQ(pa.dump, pb.dump) << a << " / " << b;
    }
}

// The leaf of a date, time or timestamp escape carries its SQL type.
TEST(Parser, DateTimeEscapesAreTyped) {
    // The number is the ODBC type code: 9 for a date, 10 for a time, 11 for a timestamp. The last
    // row combines the long vendor form with a time in single digits, 1:2:3.
    const std::pair<const char*, uintptr_t> cases[] = {
        {"SELECT * FROM T WHERE D = {d '1999-12-31'}", 9},
        {"SELECT * FROM T WHERE D = {t '23:59:59'}", 10},
        {"SELECT * FROM T WHERE D = --(*vendor(Microsoft),product(ODBC) ts '1999-12-31 1:2:3' *)--",
         11},
    };
    for (const auto& [text, type] : cases) {
        // parse() would not do here: it frees the tree before it returns, and its dump prints the
        // text of a leaf but not attr1, where the type is kept.
        ParseContext ctx;
        BlockPool* pool = rcStmtPoolInit();
        ParseNode* root = nullptr;
        ASSERT_EQ(rcPrsParse(&ctx, pool, text, &root, 1), kPrsParsed) << text;
        ParseNode* leaf = PrsFindNode(root, kKindVendorStrLit, nullptr, 0);
        ASSERT_NE(leaf, nullptr) << text;
        EXPECT_EQ(leaf->attr1, type) << text;
        rcStmtPoolFreeAll(pool);
    }
}

// The rows with 1502 also fix what the grammar leaves out: a join needs the word OUTER, AS may
// stand before the alias of a column but not of a table, a subquery cannot be the left side of a
// comparison, and DROP INDEX needs the table's name. A semicolon ends the statement, so the DELETE
// after it is ignored.
TEST(Parser, ResultsAndMessages) {
    struct Case {
        std::string text;
        int32_t result;
        // 0 means that no error was recorded and 1502 is the general syntax error. Other ids name
        // the cause, such as 1532 for a time text in a {d} escape or 1526 for a quote inside a
        // path.
        uint16_t id;
    };
    // Count limits are tested at the last accepted number and one past it. Select items add up,
    // 200 outside and 101 in the EXISTS making 301, whereas each IN list is counted by itself, so
    // 200 and 200 pass. A USE path may have 255 characters and a user name 8.
    const std::vector<Case> cases = {
        {"", kPrsSyntaxError, 1502},
        {"   ", kPrsSyntaxError, 1502},
        {"USED", kPrsSyntaxError, 1502},
        {"USE   ", kPrsSyntaxError, 1502},
        {"USE " + std::string(255, 'x'), kPrsParsed, 0},
        {"USE " + std::string(256, 'x'), kPrsSyntaxError, 1502},
        {"SELECT " + repeat("A", 300, ",") + " FROM T", kPrsParsed, 0},
        {"SELECT " + repeat("A", 301, ",") + " FROM T", kPrsSyntaxError, 1533},
        // Subquery items count on from the outer list's total.
        {"SELECT " + repeat("A", 200, ",") + " FROM T WHERE EXISTS (SELECT " +
             repeat("B", 101, ",") + " FROM U)",
         kPrsSyntaxError, 1533},
        {"SELECT A FROM T WHERE A IN (" + repeat("1", 300, ",") + ")", kPrsParsed, 0},
        {"SELECT A FROM T WHERE A IN (" + repeat("1", 301, ",") + ")", kPrsSyntaxError, 1531},
        {"SELECT A FROM T WHERE A IN (" + repeat("1", 200, ",") + ") AND B IN (" +
             repeat("1", 200, ",") + ")",
         kPrsParsed, 0},
        {"CREATE TABLE T (" +
             [] {
                 // Builds C1 INT, C2 INT and so on up to C256 INT. The names differ from each
                 // other, so only their number is under test.
                 std::string s;
                 for (int i = 1; i <= 256; ++i)
                     s += (i > 1 ? ", C" : "C") + std::to_string(i) + " INT";
                 return s;
             }() +
             ")",
         kPrsParsed, 0},
        {"CREATE TABLE T (" +
             [] {
                 std::string s;
                 // One column more than the limit. This is the only row that ends in
                 // kPrsSemanticError; the other failures in the table come back as
                 // kPrsSyntaxError.
                 for (int i = 1; i <= 257; ++i)
                     s += (i > 1 ? ", C" : "C") + std::to_string(i) + " INT";
                 return s;
             }() +
             ")",
         kPrsSemanticError, 1527},
        // Nesting beyond the parser stack or the tree-height bound is a plain syntax error.
        {"SELECT " + std::string(1600, '(') + "1" + std::string(1600, ')') + " FROM T",
         kPrsSyntaxError, 1502},
        {"SELECT " + repeat("A", 5000, "+") + " FROM T", kPrsSyntaxError, 1502},
        {"SELECT * FROM T WHERE " + repeat("NOT (", 2000, "") + "A = 1" + std::string(2000, ')'),
         kPrsSyntaxError, 1502},
        {"GRANT SELECT ON T TO ABCDEFGH", kPrsParsed, 0},
        {"GRANT SELECT ON T TO ABCDEFGHI", kPrsSyntaxError, 1511},
        {"SELECT * FROM \"a\"\"b\".T", kPrsSyntaxError, 1526},
        {"DROP INDEX IX", kPrsSyntaxError, 1502},
        {"SELECT A FROM T WHERE D = {d '12:00:00'}", kPrsSyntaxError, 1532},
        {"SELECT A FROM T WHERE D = {d 1999}", kPrsSyntaxError, 1502},
        {"SELECT A FROM T WHERE D = {x '1'}", kPrsSyntaxError, 1502},
        {"SELECT A FROM T WHERE D = " + kVendor + "x '1' *)--", kPrsSyntaxError, 1502},
        {"SELECT A FROM T WHERE D = --(*vendor(Acme),product(ODBC) d '1999-01-01' *)--",
         kPrsSyntaxError, 1502},
        {"SELECT * FROM T WHERE {prd A, B}", kPrsSyntaxError, 1502},
        {"SELECT * FROM {jo T LEFT OUTER JOIN U ON A = B}", kPrsSyntaxError, 1502},
        {"{fn UCASE(A)}", kPrsSyntaxError, 1502},
        {"{?= fn F()}", kPrsSyntaxError, 1502},
        {"{call p}", kPrsSyntaxError, 1502},
        {"SELECT A FROM T AS X", kPrsSyntaxError, 1502},
        {"SELECT A FROM T LEFT JOIN U ON A = B", kPrsSyntaxError, 1502},
        {"SELECT A FROM T JOIN U ON A = B", kPrsSyntaxError, 1502},
        {"SELECT A FROM (T)", kPrsSyntaxError, 1502},
        {"SELECT A", kPrsSyntaxError, 1502},
        {"SELECT A FROM T WHERE (SELECT B FROM U) = A", kPrsSyntaxError, 1502},
        {"SELECT A FROM T WHERE A IN (SELECT B FROM U ORDER BY B)", kPrsSyntaxError, 1502},
        {"INSERT INTO T VALUES (A + 1)", kPrsSyntaxError, 1502},
        {"CREATE VIEW V AS SELECT A FROM T UNION SELECT B FROM U", kPrsSyntaxError, 1502},
        {"SELECT * FROM T; DELETE FROM T", kPrsParsed, 0},
        // A refused word never leaves the rest of a whole statement dropped.
        {"SELECT * FROM T PROCEDURE", kPrsSyntaxError, 1515},
        {"SELECT * FROM T WHERE A LIKE 'a%' ESCAPE '!'", kPrsSyntaxError, 1515},
        {"SELECT * FROM T WHERE A PROCEDURE", kPrsSyntaxError, 1515},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_EQ(p.result, c.result) << c.text.substr(0, 80);
        EXPECT_EQ(p.id, c.id) << c.text.substr(0, 80);
    }
}

// The escape flag off: "{" and "--(*" end the input.
TEST(Parser, EscapesNeedTheEscapeFlag) {
    // Nothing stands before the brace, so with the flag off the parser sees an empty statement.
    EXPECT_EQ(parse("{call p()}", 0).result, kPrsSyntaxError);
    // The input stops after D =, where the right operand is still missing.
    EXPECT_EQ(parse("SELECT * FROM T WHERE D = {d '1999-12-31'}", 0).result, kPrsSyntaxError);
    // Here the part before the brace is a complete query, so the parse succeeds and the unfinished
    // {oj is dropped.
    EXPECT_EQ(parse("SELECT * FROM T {oj", 0).result, kPrsParsed);
}

// An error recorded by an earlier parse does not decide the result of the next one.
TEST(Parser, EarlierErrorDoesNotLeakIntoTheNextParse) {
    // One context serves both parses. The parse() helper makes a new one each time and could not
    // show a leftover error.
    ParseContext ctx;
    BlockPool* pool = rcStmtPoolInit();
    ParseNode* root = nullptr;
    std::string longLit = "SELECT '" + std::string(1200, 'x') + "' FROM T";
    EXPECT_EQ(rcPrsParse(&ctx, pool, longLit.c_str(), &root, 1), kPrsTokenTooLong);
    // If the error of the first parse still counted, this one could report a token that is too
    // long again instead of its own syntax error.
    EXPECT_EQ(rcPrsParse(&ctx, pool, "SELECT FROM", &root, 1), kPrsSyntaxError);
    EXPECT_EQ(ctx.error.id, 1502);
    EXPECT_STREQ(PrsErrorText(&ctx), "Syntax error");
    rcStmtPoolFreeAll(pool);
}

// Keeps one pool for the whole test, so several trees can be held and compared at the same time.
// They all end together in TearDown.
class TreeUtil : public ::testing::Test {
protected:
    void SetUp() override { pool = rcStmtPoolInit(); }
    void TearDown() override { rcStmtPoolFreeAll(pool); }
    ParseNode* tree(const char* text) {
        // The context may go out of scope while the tree lives on, since the nodes belong to the
        // pool.
        ParseContext ctx;
        ParseNode* root = nullptr;
        // EXPECT and not ASSERT, because the ASSERT macros of gtest return without a value and do
        // not compile in a function that returns one.
        EXPECT_EQ(rcPrsParse(&ctx, pool, text, &root, 1), kPrsParsed) << text;
        return root;
    }
    // The first select-list expression of a query.
    ParseNode* firstItem(const char* text) {
        // Relies on the select list standing before the other clauses, whose expressions the
        // search would otherwise meet first. The text must name an item: SELECT * has no
        // Expression in its list.
        return PrsFindNode(tree(text), kSymExpression, nullptr, 0);
    }
    BlockPool* pool = nullptr;
};

TEST_F(TreeUtil, TreeEqualRules) {
    struct Case {
        const char* a;
        const char* b;
        int equal;
    };
    // Identifiers compare without regard to case, but character literals do not. Numbers compare
    // by their digits and not by value, so 1.0 and 1.00 differ, while the case of the exponent
    // letter is ignored. A qualifier on one side only is no difference; T1.B and T2.B are
    // different.
    const Case cases[] = {
        {"SELECT T.B FROM T", "SELECT B FROM T", 1},
        {"SELECT T1.B FROM T1, T2", "SELECT T2.B FROM T1, T2", 0},
        {"SELECT 'abc' FROM T", "SELECT 'ABC' FROM T", 0},
        {"SELECT Col FROM T", "SELECT COL FROM T", 1},
        {"SELECT 1.0 FROM T", "SELECT 1.00 FROM T", 0},
        {"SELECT 1E2 FROM T", "SELECT 1e2 FROM T", 1},
        {"SELECT A + B FROM T", "SELECT A - B FROM T", 0},
        {"SELECT A + B FROM T", "SELECT A + B + C FROM T", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrsTreeEqual(firstItem(c.a), firstItem(c.b)), c.equal) << c.a;
}

TEST_F(TreeUtil, CopyLinksAndSearches) {
    ParseNode* root = tree("SELECT A FROM T X, U WHERE B IN (SELECT C FROM V)");
    // The link and search checks below run on the copy, so they also show that copying sets the
    // links between the new nodes and does not lead back into the original.
    ParseNode* copy = nullptr;
    ASSERT_EQ(PrsCopyTree(pool, &copy, root), 1);
    EXPECT_EQ(PrsTreeEqual(root, copy), 1);
    // Stricter than the comparison before it, which ignores the case of identifiers and a missing
    // qualifier; the dump shows both as written.
    EXPECT_EQ(PrsDumpTree(root), PrsDumpTree(copy));
    // Parent links only on first children; the climb finds them through prev.
    ParseNode* from = PrsFindNode(copy, kSymTableRefList, nullptr, 0);
    ASSERT_NE(from, nullptr);
    // TableRefList comes after SELECT, the select list and FROM, so its own parent is null. Code
    // that needs the parent of an arbitrary node has to call PrsParentOf, which goes back to the
    // SELECT leaf and takes the parent from there.
    EXPECT_EQ(from->parent, nullptr);
    EXPECT_EQ(PrsParentOf(from), copy);
    // A sibling search that stays out of subqueries finds the SubQuery but nothing inside.
    EXPECT_NE(PrsSearchSiblings(copy->child, kSymSubQuery, 0, kPrsStopSubQuery), nullptr);
    ParseNode* whereNode = PrsFindNode(copy, kSymWhereSearchCondOpt, nullptr, 0);
    // From the WHERE clause on, the only TableRefList is that of FROM V inside the subquery, so
    // null shows that the search stopped at the SubQuery.
    EXPECT_EQ(PrsSearchSiblings(whereNode, kSymTableRefList, 0, kPrsStopSubQuery), nullptr);
    // Iterating visits both TableRefs of the outer FROM and the one of the subquery.
    int refs = 0;
    for (ParseNode* n = PrsFindNode(copy, kSymTableRef, nullptr, 0); n;
         n = PrsFindNode(copy, kSymTableRef, n, 0))
        ++refs;
    // The loop passes the node found last as the third argument, which makes the search go on
    // behind it; null had started it at the top. The three are T, U and V.
    EXPECT_EQ(refs, 3);
    // Scope of a WHERE column: X and U are declared; T only through its correlation name.
    ParseNode* colA = PrsFindNode(copy, kSymColName, nullptr, 0);
    // The search goes in text order, so the first ColName is A in the select list and the next is
    // B, which belongs to the outer WHERE and not to the subquery.
    ParseNode* colB = PrsFindNode(copy, kSymColName, colA, 0);
    ASSERT_NE(colB, nullptr);
    EXPECT_EQ(PrsQualifierInScope(colB, "x", nullptr), 1);
    EXPECT_EQ(PrsQualifierInScope(colB, "U", nullptr), 1);
    EXPECT_EQ(PrsQualifierInScope(colB, "T", nullptr), 0);

    // A temporary-table column's two-byte number is copied whole, also with a zero byte.
    for (uint16_t number : {0, 1, 256, 513}) {
        // The two blanks reserve the two bytes that the number then overwrites. In either byte
        // order one of 1 and 256 begins with a zero byte, where a string copy would stop and lose
        // the byte after it; 513 has no zero byte and 0 has two.
        ParseNode* leaf = PrsNewLeaf(pool, kKindTtCol, "  ");
        ASSERT_NE(leaf, nullptr);
        wrU16(const_cast<char*>(leaf->text), number);
        ParseNode* copied = nullptr;
        ASSERT_EQ(PrsCopyTree(pool, &copied, leaf), 1);
        EXPECT_EQ(rdU16(copied->text), number);
    }
}

TEST(ParseError, LongMessageIsCutToTheBuffer) {
    PrsErrorState err;
    // The 400 letters must be more than err.text can hold. If that buffer is enlarged, this length
    // has to grow with it, or the length check below fails.
    std::string path(400, 'p');
    PrsSetError(&err, 1526, path.c_str());
    EXPECT_EQ(err.id, 1526);
    EXPECT_EQ(std::strlen(err.text), sizeof(err.text) - 1);
    // With 0 as its start position rfind can match only at the front, so this tests how the
    // message begins: the words before the path stay and the path is cut at its end.
    EXPECT_EQ(std::string(err.text).rfind("Quote locations in path ppp", 0), 0u);
}

}  // namespace
