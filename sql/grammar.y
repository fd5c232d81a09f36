/* The SQL grammar: an LALR(1) parser that builds the parse tree of one statement in the
   parse context's node pool, with the checks and counters made while rules are reduced. It is
   pure (all state lives in the ParseContext it is handed) and has no error recovery: the first
   rule that cannot apply ends the parse. */

%define api.pure full
%define api.prefix {prs_yy}
%parse-param {ParseContext* ctx}
%lex-param {ParseContext* ctx}

%code requires {
#include "sql/parse_node.h"
struct ParseContext;
}

%code {
#include <cstring>

// A fixed state stack of 1600 entries: a deeper parse is a syntax error.
#define YYINITDEPTH 1600
#define YYMAXDEPTH 1600
#define YYSTACK_USE_ALLOCA 0

#include "common/codepage.h"
#include "sql/parser.h"

namespace {

int prs_yylex(PRS_YYSTYPE* value, ParseContext* ctx) { return PrsGrammarLex(ctx, &value->text); }
void prs_yyerror(ParseContext*, const char*) {}

// Appends chain b to the end of chain a and returns the joined chain; either may be null.
ParseNode* cat(ParseNode* a, ParseNode* b) {
    if (!a) return b;
    if (b) {
        ParseNode* t = a;
        while (t->next) t = t->next;
        t->next = b;
    }
    return a;
}
template <typename... Rest>
ParseNode* cat(ParseNode* a, ParseNode* b, Rest... rest) {
    return cat(cat(a, b), rest...);
}

bool isWord(const char* text, const char* word) { return rcCpCompareNoCase(text, word) == 0; }

}  // namespace

/* Node makers that end the parse when the pool is exhausted or the tree grows too deep. */
#define LEAF(var, kind) \
    if (!((var) = PrsGrammarLeaf(ctx, (kind), ""))) YYABORT
#define TLEAF(var, kind, text) \
    if (!((var) = PrsGrammarLeaf(ctx, (kind), (text)))) YYABORT
#define NODE(var, kind, chain) \
    if (!((var) = PrsGrammarNode(ctx, (kind), (chain)))) YYABORT
/* A node over chain, or null when chain is empty (the items marked optional). */
#define OPT(var, kind, chain)     \
    do {                          \
        (var) = nullptr;          \
        if (chain) NODE(var, kind, chain); \
    } while (0)
#define FAIL(id, arg)                        \
    do {                                     \
        PrsSetError(&ctx->error, (id), (arg)); \
        YYABORT;                             \
    } while (0)
}

%union {
    const char* text;
    ParseNode* node;
}

%token <text> T_APPROX_NUM_LIT 262 T_CHAR_STR_LIT 269 T_DECNUM_LIT 273 T_IDENTIFIER 290
%token <text> T_PATH 313 T_USINT_LIT 330
%token T_ADD 257 T_ALL 258 T_ALTER 259 T_AND 260 T_ANY 261 T_AS 263 T_ASC 264 T_AVG 265
%token T_BETWEEN 266 T_BY 267 T_CASCADE 268 T_CHECK 270 T_COUNT 271 T_CREATE 272
%token T_DEFAULT 274 T_DELETE 275 T_DESC 276 T_DISTINCT 277 T_DROP 278 T_EQ 279 T_EXISTS 280
%token T_FILENAMEPART 281 T_FNDOTID 282 T_FOREIGN 283 T_FROM 284 T_GE 285 T_GRANT 286
%token T_GROUP 287 T_GT 288 T_HAVING 289 T_IF 291 T_IN 292 T_INDEX 293 T_INSERT 294
%token T_INTO 295 T_IS 296 T_JOIN 297 T_KEY 298 T_LE 299 T_LEFT 300 T_LIKE 301 T_LT 302
%token T_MAX 303 T_MIN 304 T_NE 305 T_NOT 306 T_NOT_LIKE 307 T_NULL 308 T_ON 309 T_OR 310
%token T_ORDER 311 T_OUTER 312 T_PRIMARY 314 T_PUBLIC 315 T_REFERENCES 316 T_RESTRICT 317
%token T_REVOKE 318 T_SELECT 319 T_SET 320 T_SUM 321 T_SVBEGIN 322 T_SVEND 323 T_TABLE 324
%token T_TO 325 T_UNION 326 T_UNIQUE 327 T_UPDATE 328 T_USER 329 T_VALUES 331 T_VIEW 332
%token T_WHERE 333

%left T_UNION
%left T_OR
%left T_AND
%left '+' '-'
%left '*' '/'
%precedence UNARY

%type <node> QueryStatement QueryTerm UnionOp SelectBlock QuerySpecBody SubQueryBody
%type <node> SetQuantifier SelectItems SelectItemList SelectItem ColumnAlias FromItemList
%type <node> FromItem OuterJoin CorrelationOpt TableSpec PathPrefix OwnerPrefix WhereOpt
%type <node> GroupByOpt GroupList HavingOpt OrderByClause SortList SortItem OrderOpt
%type <node> Condition BooleanTerm PredicateAlt ComparisonPred ComparisonOp ComparisonRight
%type <node> BetweenPred NotOpt NullPred LikePred LikeOp LikePattern InPred InRight
%type <node> InValueList InValue ExistsPred QuantifiedPred AnyOrAll VendorPred
%type <node> VendorPredBody VendorArgList VendorArg Expr PrimaryExpr ColumnRef NameIdent
%type <node> Param LiteralValue NumberValue ExactNumber IfExpr FunctionCall FunctionArgs
%type <node> ExprList SetFunction SetFunctionName EscapeClause EscapeBody FnOrCall
%type <node> ReturnParam DateTimeEscape VendorOpen VendorClose OuterJoinEscape OuterJoinBody
%type <node> ProcedureCall SelectBody
%type <node> InsertBody ColumnListOpt ColumnList InsertSource InsertValueList InsertValue
%type <node> UpdateBody AssignList Assignment AssignValue DeleteBody CreateTableBody
%type <node> ColumnElements ColumnElementAlt ColumnDefinition TypeSpec DefaultOpt
%type <node> DefaultValueAlt ColumnConstraintsOpt ColumnConstraints ColumnConstraint
%type <node> TableConstraint CheckClause ReferencesClause PrimaryKeyClause UniqueClause
%type <node> ForeignKeyClause AlterTableBody AddColumns AddColumnList AddColumn
%type <node> DropTableBody DropBehaviour CreateIndexBody UniqueOpt IndexColumns
%type <node> DropIndexBody IndexSpec CreateViewBody DropViewBody ViewSpec GrantBody
%type <node> GrantPrivileges GrantPrivilegeList GrantPrivilege RevokeBody RevokePrivileges
%type <node> RevokePrivilegeList RevokePrivilege Grantees UserList GranteeName
%type <node> SelectKeyword

%start SqlStatement

%%

SqlStatement
    : QueryStatement  { ctx->root = $1; }
    | InsertBody      { NODE(ctx->root, kSymInsertStmt, $1); }
    | UpdateBody      { NODE(ctx->root, kSymUpdateStmt, $1); }
    | DeleteBody      { NODE(ctx->root, kSymDeleteStmt, $1); }
    | CreateTableBody { NODE(ctx->root, kSymCreateTableStmt, $1); }
    | AlterTableBody  { NODE(ctx->root, kSymAlterTableStmt, $1); }
    | DropTableBody   { NODE(ctx->root, kSymDropTableStmt, $1); }
    | CreateIndexBody { NODE(ctx->root, kSymCreateIndexStmt, $1); }
    | DropIndexBody   { NODE(ctx->root, kSymDropIndexStmt, $1); }
    | CreateViewBody  { NODE(ctx->root, kSymCreateViewStmt, $1); }
    | DropViewBody    { NODE(ctx->root, kSymDropViewStmt, $1); }
    | GrantBody       { NODE(ctx->root, kSymGrantStmt, $1); }
    | RevokeBody      { NODE(ctx->root, kSymRevokeStmt, $1); }
    | ProcedureCall   { NODE(ctx->root, kSymProcedure, $1); }
    ;

/* ---- Queries ---- */

QueryStatement
    : QueryTerm { $$ = $1; }
    | QueryTerm OrderByClause {
          ParseNode *a, *b;
          NODE(a, kSymFullSelectStmt, $1);
          NODE(b, kSymOrderByOpt, $2);
          $$ = cat(a, b);
      }
    ;

QueryTerm
    : SelectBlock { NODE($$, kSymSubSelectStmt, $1); }
    | '(' QueryTerm ')' { $$ = $2; }
    | QueryTerm UnionOp QueryTerm %prec T_UNION {
          ParseNode* u;
          NODE(u, kSymUnionOpt, $2);
          NODE($$, kSymFullSelectStmt, cat($1, u, $3));
      }
    ;

UnionOp
    : T_UNION { LEAF($$, T_UNION); }
    | T_UNION T_ALL { ParseNode *a, *b; LEAF(a, T_UNION); LEAF(b, T_ALL); $$ = cat(a, b); }
    ;

/* The SELECT of a statement-level query block resets the select-item counter; that of a
   subquery, INSERT source or view definition does not. */
SelectKeyword
    : T_SELECT { ctx->selectItems = 0; LEAF($$, T_SELECT); }
    ;

SelectBlock
    : SelectKeyword SelectBody { $$ = cat($1, $2); }
    ;

QuerySpecBody
    : T_SELECT SelectBody { ParseNode* s; LEAF(s, T_SELECT); $$ = cat(s, $2); }
    ;

SelectBody
    : SetQuantifier SelectItems T_FROM FromItemList WhereOpt GroupByOpt HavingOpt {
          ParseNode *q, *l, *f, *t, *w, *g, *h;
          OPT(q, kSymAllDistinctOpt, $1);
          NODE(l, kSymSelectList, $2);
          LEAF(f, T_FROM);
          NODE(t, kSymTableRefList, $4);
          OPT(w, kSymWhereSearchCondOpt, $5);
          OPT(g, kSymGroupByOpt, $6);
          OPT(h, kSymHavingOpt, $7);
          $$ = cat(q, l, f, t, w, g, h);
      }
    ;

SubQueryBody
    : QuerySpecBody { NODE($$, kSymQuerySpec, $1); }
    ;

SetQuantifier
    : %empty { $$ = nullptr; }
    | T_DISTINCT { LEAF($$, T_DISTINCT); }
    | T_ALL { LEAF($$, T_ALL); }
    ;

SelectItems
    : SelectItemList { NODE($$, kSymSelSubList, $1); }
    | '*' { LEAF($$, '*'); }
    ;

SelectItemList
    : SelectItem { NODE($$, kSymSelSubListItem, $1); }
    | SelectItem ',' SelectItemList {
          ParseNode *i, *c;
          NODE(i, kSymSelSubListItem, $1);
          LEAF(c, ',');
          $$ = cat(i, c, $3);
      }
    ;

SelectItem
    : T_IDENTIFIER '.' '*' {
          ParseNode *id, *q, *d, *s;
          TLEAF(id, T_IDENTIFIER, $1);
          NODE(q, kSymTabNameOrCorName, id);
          LEAF(d, '.');
          LEAF(s, '*');
          $$ = cat(q, d, s);
      }
    | Expr ColumnAlias {
          if (++ctx->selectItems > kPrsMaxSelectItems) FAIL(1533, "300");
          ParseNode *e, *a;
          NODE(e, kSymExpression, $1);
          OPT(a, kSymColAliasOpt, $2);
          $$ = cat(e, a);
      }
    ;

ColumnAlias
    : %empty { $$ = nullptr; }
    | T_IDENTIFIER { TLEAF($$, T_IDENTIFIER, $1); }
    | T_AS T_IDENTIFIER { TLEAF($$, T_IDENTIFIER, $2); }
    ;

FromItemList
    : FromItem { NODE($$, kSymTableRef, $1); }
    | FromItem ',' FromItemList {
          ParseNode *r, *c;
          NODE(r, kSymTableRef, $1);
          LEAF(c, ',');
          $$ = cat(r, c, $3);
      }
    | OuterJoinEscape { NODE($$, kSymTableRef, $1); }
    | OuterJoinEscape ',' FromItemList {
          ParseNode *r, *c;
          NODE(r, kSymTableRef, $1);
          LEAF(c, ',');
          $$ = cat(r, c, $3);
      }
    ;

FromItem
    : TableSpec CorrelationOpt {
          ParseNode *t, *c;
          NODE(t, kSymTableName, $1);
          OPT(c, kSymCorNameOpt, $2);
          $$ = cat(t, c);
      }
    | OuterJoin { NODE($$, kSymLeftOuterJoin, $1); }
    | '(' OuterJoin ')' {
          ParseNode *o, *j, *c;
          LEAF(o, '(');
          NODE(j, kSymLeftOuterJoin, $2);
          LEAF(c, ')');
          $$ = cat(o, j, c);
      }
    ;

OuterJoin
    : FromItem T_LEFT T_OUTER T_JOIN FromItem T_ON Condition {
          ParseNode *a, *l, *o, *j, *b, *on, *c;
          NODE(a, kSymTableRef, $1);
          LEAF(l, T_LEFT);
          LEAF(o, T_OUTER);
          LEAF(j, T_JOIN);
          NODE(b, kSymTableRef, $5);
          LEAF(on, T_ON);
          NODE(c, kSymSearchCond, $7);
          $$ = cat(a, l, o, j, b, on, c);
      }
    ;

CorrelationOpt
    : %empty { $$ = nullptr; }
    | T_IDENTIFIER { ParseNode* id; TLEAF(id, T_IDENTIFIER, $1); NODE($$, kSymCorName, id); }
    ;

TableSpec
    : T_IDENTIFIER { TLEAF($$, T_IDENTIFIER, $1); }
    | PathPrefix T_IDENTIFIER { ParseNode* id; TLEAF(id, T_IDENTIFIER, $2); $$ = cat($1, id); }
    | OwnerPrefix '/' T_IDENTIFIER { ParseNode* id; TLEAF(id, T_IDENTIFIER, $3); $$ = cat($1, id); }
    | OwnerPrefix '\\' T_IDENTIFIER { ParseNode* id; TLEAF(id, T_IDENTIFIER, $3); $$ = cat($1, id); }
    | OwnerPrefix '.' T_IDENTIFIER { ParseNode* id; TLEAF(id, T_IDENTIFIER, $3); $$ = cat($1, id); }
    ;

PathPrefix
    : T_PATH { if (!($$ = PrsGrammarPath(ctx, $1, true))) YYABORT; }
    ;

OwnerPrefix
    : T_IDENTIFIER { if (!($$ = PrsGrammarPath(ctx, $1, false))) YYABORT; }
    ;

WhereOpt
    : %empty { $$ = nullptr; }
    | T_WHERE Condition { ParseNode *w, *c; LEAF(w, T_WHERE); NODE(c, kSymSearchCond, $2); $$ = cat(w, c); }
    ;

GroupByOpt
    : %empty { $$ = nullptr; }
    | T_GROUP T_BY GroupList {
          ParseNode *g, *b, *l;
          LEAF(g, T_GROUP);
          LEAF(b, T_BY);
          NODE(l, kSymExpressionList, $3);
          $$ = cat(g, b, l);
      }
    ;

GroupList
    : Expr { NODE($$, kSymExpression, $1); }
    | Expr ',' GroupList { ParseNode *e, *c; NODE(e, kSymExpression, $1); LEAF(c, ','); $$ = cat(e, c, $3); }
    ;

HavingOpt
    : %empty { $$ = nullptr; }
    | T_HAVING Condition { ParseNode *h, *c; LEAF(h, T_HAVING); NODE(c, kSymSearchCond, $2); $$ = cat(h, c); }
    ;

OrderByClause
    : T_ORDER T_BY SortList {
          ParseNode *o, *b, *l;
          LEAF(o, T_ORDER);
          LEAF(b, T_BY);
          NODE(l, kSymSortSpecList, $3);
          $$ = cat(o, b, l);
      }
    ;

SortList
    : SortItem { NODE($$, kSymSortSpec, $1); }
    | SortItem ',' SortList { ParseNode *s, *c; NODE(s, kSymSortSpec, $1); LEAF(c, ','); $$ = cat(s, c, $3); }
    ;

SortItem
    : Expr OrderOpt { ParseNode *e, *o; NODE(e, kSymExpression, $1); OPT(o, kSymASCDESCOpt, $2); $$ = cat(e, o); }
    ;

OrderOpt
    : %empty { $$ = nullptr; }
    | T_ASC { LEAF($$, T_ASC); }
    | T_DESC { LEAF($$, T_DESC); }
    ;

/* ---- Search conditions and predicates ---- */

Condition
    : Condition T_OR Condition {
          ParseNode *a, *o, *b;
          NODE(a, kSymSearchCond, $1);
          LEAF(o, T_OR);
          NODE(b, kSymSearchCond, $3);
          $$ = cat(a, o, b);
      }
    | Condition T_AND Condition {
          ParseNode *a, *o, *b;
          NODE(a, kSymSearchCond, $1);
          LEAF(o, T_AND);
          NODE(b, kSymSearchCond, $3);
          $$ = cat(a, o, b);
      }
    | T_NOT BooleanTerm { ParseNode *n, *b; LEAF(n, T_NOT); NODE(b, kSymBooleanPrimary, $2); $$ = cat(n, b); }
    | BooleanTerm { NODE($$, kSymBooleanPrimary, $1); }
    ;

BooleanTerm
    : '(' Condition ')' {
          ParseNode *o, *s, *c;
          LEAF(o, '(');
          NODE(s, kSymSearchCond, $2);
          LEAF(c, ')');
          $$ = cat(o, s, c);
      }
    | PredicateAlt { NODE($$, kSymPredicate, $1); }
    ;

PredicateAlt
    : ComparisonPred { NODE($$, kSymComparePredicate, $1); }
    | BetweenPred { NODE($$, kSymBetweenPredicate, $1); }
    | NullPred { NODE($$, kSymNullPredicate, $1); }
    | LikePred { NODE($$, kSymLikePredicate, $1); }
    | InPred { NODE($$, kSymInPredicate, $1); }
    | ExistsPred { NODE($$, kSymExistsPredicate, $1); }
    | QuantifiedPred { NODE($$, kSymQuantifiedPredicate, $1); }
    | VendorPred { NODE($$, kSymVendorStringPredicate, $1); }
    ;

ComparisonPred
    : Expr ComparisonOp ComparisonRight {
          ParseNode *e, *o, *r;
          NODE(e, kSymExpression, $1);
          NODE(o, kSymCompareOp, $2);
          NODE(r, kSymExprOrSubQuery, $3);
          $$ = cat(e, o, r);
      }
    ;

ComparisonOp
    : T_EQ { LEAF($$, T_EQ); }
    | T_NE { LEAF($$, T_NE); }
    | T_LT { LEAF($$, T_LT); }
    | T_GT { LEAF($$, T_GT); }
    | T_LE { LEAF($$, T_LE); }
    | T_GE { LEAF($$, T_GE); }
    ;

ComparisonRight
    : Expr { NODE($$, kSymExpression, $1); }
    | '(' SubQueryBody ')' {
          ParseNode *o, *s, *c;
          LEAF(o, '(');
          NODE(s, kSymSubQuery, $2);
          LEAF(c, ')');
          $$ = cat(o, s, c);
      }
    ;

BetweenPred
    : Expr NotOpt T_BETWEEN Expr T_AND Expr {
          ParseNode *e, *n, *b, *l, *a, *h;
          NODE(e, kSymExpression, $1);
          OPT(n, kSymNOTOpt, $2);
          LEAF(b, T_BETWEEN);
          NODE(l, kSymExpression, $4);
          LEAF(a, T_AND);
          NODE(h, kSymExpression, $6);
          $$ = cat(e, n, b, l, a, h);
      }
    ;

NotOpt
    : %empty { $$ = nullptr; }
    | T_NOT { LEAF($$, T_NOT); }
    ;

NullPred
    : Expr T_IS NotOpt T_NULL {
          ParseNode *e, *i, *n, *u;
          NODE(e, kSymExpression, $1);
          LEAF(i, T_IS);
          OPT(n, kSymNOTOpt, $3);
          LEAF(u, T_NULL);
          $$ = cat(e, i, n, u);
      }
    ;

LikePred
    : Expr LikeOp LikePattern {
          ParseNode *e, *o, *p;
          NODE(e, kSymExpression, $1);
          NODE(o, kSymNotOrNotLike, $2);
          NODE(p, kSymExpression, $3);
          $$ = cat(e, o, p);
      }
    ;

LikeOp
    : T_LIKE { LEAF($$, T_LIKE); }
    | T_NOT_LIKE { LEAF($$, T_NOT_LIKE); }
    ;

LikePattern
    : T_CHAR_STR_LIT { TLEAF($$, T_CHAR_STR_LIT, $1); }
    | T_USER { LEAF($$, T_USER); }
    | Param { NODE($$, kSymDynamicParm, $1); }
    ;

InPred
    : Expr NotOpt T_IN InRight {
          ctx->inValues = 0;
          ParseNode *e, *n, *i, *r;
          NODE(e, kSymExpression, $1);
          OPT(n, kSymNOTOpt, $2);
          LEAF(i, T_IN);
          NODE(r, kSymValueListORSubQuery, $4);
          $$ = cat(e, n, i, r);
      }
    ;

InRight
    : '(' SubQueryBody ')' {
          ParseNode *o, *s, *c;
          LEAF(o, '(');
          NODE(s, kSymSubQuery, $2);
          LEAF(c, ')');
          $$ = cat(o, s, c);
      }
    | '(' InValueList ')' {
          ParseNode *o, *s, *c;
          LEAF(o, '(');
          NODE(s, kSymValueList, $2);
          LEAF(c, ')');
          $$ = cat(o, s, c);
      }
    ;

InValueList
    : InValue {
          if (++ctx->inValues > kPrsMaxInValues) FAIL(1531, nullptr);
          NODE($$, kSymValue, $1);
      }
    | InValue ',' InValueList {
          if (++ctx->inValues > kPrsMaxInValues) FAIL(1531, nullptr);
          ParseNode *v, *c;
          NODE(v, kSymValue, $1);
          LEAF(c, ',');
          $$ = cat(v, c, $3);
      }
    ;

InValue
    : LiteralValue { NODE($$, kSymLiteral, $1); }
    | '+' LiteralValue { ParseNode *s, *l; LEAF(s, '+'); NODE(l, kSymLiteral, $2); $$ = cat(s, l); }
    | '-' LiteralValue { ParseNode *s, *l; LEAF(s, '-'); NODE(l, kSymLiteral, $2); $$ = cat(s, l); }
    | Param { NODE($$, kSymDynamicParm, $1); }
    | T_USER { LEAF($$, T_USER); }
    | EscapeClause { $$ = $1; }
    ;

ExistsPred
    : T_EXISTS '(' SubQueryBody ')' {
          ParseNode *e, *o, *s, *c;
          LEAF(e, T_EXISTS);
          LEAF(o, '(');
          NODE(s, kSymSubQuery, $3);
          LEAF(c, ')');
          $$ = cat(e, o, s, c);
      }
    ;

QuantifiedPred
    : Expr ComparisonOp AnyOrAll '(' SubQueryBody ')' {
          ParseNode *e, *op, *q, *o, *s, *c;
          NODE(e, kSymExpression, $1);
          NODE(op, kSymCompareOp, $2);
          NODE(q, kSymALLOrANY, $3);
          LEAF(o, '(');
          NODE(s, kSymSubQuery, $5);
          LEAF(c, ')');
          $$ = cat(e, op, q, o, s, c);
      }
    ;

AnyOrAll
    : T_ANY { LEAF($$, T_ANY); }
    | T_ALL { LEAF($$, T_ALL); }
    ;

VendorPred
    : '{' VendorPredBody '}' { $$ = $2; }
    | VendorOpen VendorPredBody VendorClose { $$ = $2; }
    ;

VendorPredBody
    : T_IDENTIFIER VendorArgList {
          if (!isWord($1, "pred")) YYABORT;
          $$ = $2;
      }
    ;

VendorArgList
    : VendorArg ',' VendorArg {
          ParseNode *a, *c, *b;
          if (!(a = PrsGrammarVendorArg(ctx, $1))) YYABORT;
          LEAF(c, ',');
          if (!(b = PrsGrammarVendorArg(ctx, $3))) YYABORT;
          $$ = cat(a, c, b);
      }
    | VendorArg ',' VendorArgList {
          ParseNode *a, *c;
          if (!(a = PrsGrammarVendorArg(ctx, $1))) YYABORT;
          LEAF(c, ',');
          $$ = cat(a, c, $3);
      }
    ;

VendorArg
    : Expr { $$ = $1; }
    | T_OR { LEAF($$, T_OR); }
    | T_AND { LEAF($$, T_AND); }
    ;

/* ---- Value expressions ---- */

Expr
    : Expr '+' Expr { if (!($$ = PrsGrammarBinary(ctx, $1, '+', $3))) YYABORT; }
    | Expr '-' Expr { if (!($$ = PrsGrammarBinary(ctx, $1, '-', $3))) YYABORT; }
    | Expr '*' Expr { if (!($$ = PrsGrammarBinary(ctx, $1, '*', $3))) YYABORT; }
    | Expr '/' Expr { if (!($$ = PrsGrammarBinary(ctx, $1, '/', $3))) YYABORT; }
    | '+' Expr %prec UNARY { ParseNode *s, *e; LEAF(s, '+'); NODE(e, kSymExpression, $2); $$ = cat(s, e); }
    | '-' Expr %prec UNARY { ParseNode *s, *e; LEAF(s, '-'); NODE(e, kSymExpression, $2); $$ = cat(s, e); }
    | PrimaryExpr { NODE($$, kSymPrimary, $1); }
    ;

PrimaryExpr
    : ColumnRef { NODE($$, kSymColName, $1); }
    | LiteralValue { NODE($$, kSymLiteral, $1); }
    | Param { NODE($$, kSymDynamicParm, $1); }
    | SetFunction { NODE($$, kSymSetFunctionRef, $1); }
    | FunctionCall { NODE($$, kSymScalarFn, $1); }
    | IfExpr { NODE($$, kSymIFCondExpr, $1); }
    | EscapeClause { $$ = $1; }
    | T_USER { LEAF($$, T_USER); }
    | '(' Expr ')' {
          ParseNode *o, *e, *c;
          LEAF(o, '(');
          NODE(e, kSymExpression, $2);
          LEAF(c, ')');
          $$ = cat(o, e, c);
      }
    ;

ColumnRef
    : NameIdent { NODE($$, kSymColId, $1); }
    | T_IDENTIFIER '.' NameIdent {
          ParseNode *id, *q, *d, *c;
          TLEAF(id, T_IDENTIFIER, $1);
          NODE(q, kSymTabNameOrCorName, id);
          LEAF(d, '.');
          NODE(c, kSymColId, $3);
          $$ = cat(q, d, c);
      }
    ;

NameIdent
    : T_IDENTIFIER { TLEAF($$, T_IDENTIFIER, $1); }
    ;

Param
    : '?' { LEAF($$, '?'); }
    ;

LiteralValue
    : NumberValue { NODE($$, kSymNumericLiteral, $1); }
    | T_CHAR_STR_LIT { TLEAF($$, T_CHAR_STR_LIT, $1); }
    ;

NumberValue
    : T_APPROX_NUM_LIT { TLEAF($$, T_APPROX_NUM_LIT, $1); }
    | ExactNumber { NODE($$, kSymExactNumLit, $1); }
    ;

ExactNumber
    : T_USINT_LIT { TLEAF($$, T_USINT_LIT, $1); }
    | T_DECNUM_LIT { TLEAF($$, T_DECNUM_LIT, $1); }
    ;

IfExpr
    : T_IF '(' Condition ',' Expr ',' Expr ')' {
          ParseNode *i, *o, *s, *c1, *a, *c2, *b, *c;
          LEAF(i, T_IF);
          LEAF(o, '(');
          NODE(s, kSymSearchCond, $3);
          LEAF(c1, ',');
          NODE(a, kSymExpression, $5);
          LEAF(c2, ',');
          NODE(b, kSymExpression, $7);
          LEAF(c, ')');
          $$ = cat(i, o, s, c1, a, c2, b, c);
      }
    ;

FunctionCall
    : NameIdent '(' FunctionArgs ')' { if (!($$ = PrsGrammarCall(ctx, $1, $3))) YYABORT; }
    | T_NULL '(' FunctionArgs ')' {
          ParseNode* n;
          TLEAF(n, T_IDENTIFIER, "NULL");
          if (!($$ = PrsGrammarCall(ctx, n, $3))) YYABORT;
      }
    | T_LEFT '(' FunctionArgs ')' {
          ParseNode* n;
          TLEAF(n, T_IDENTIFIER, "LEFT");
          if (!($$ = PrsGrammarCall(ctx, n, $3))) YYABORT;
      }
    | T_USER '(' FunctionArgs ')' {
          ParseNode* n;
          TLEAF(n, T_IDENTIFIER, "USER");
          if (!($$ = PrsGrammarCall(ctx, n, $3))) YYABORT;
      }
    ;

FunctionArgs
    : %empty { TLEAF($$, kKindVoid, "VOID"); }
    | ExprList { $$ = $1; }
    ;

ExprList
    : Expr { NODE($$, kSymExpression, $1); }
    | Expr ',' ExprList { ParseNode *e, *c; NODE(e, kSymExpression, $1); LEAF(c, ','); $$ = cat(e, c, $3); }
    ;

SetFunction
    : T_COUNT '(' '*' ')' {
          ParseNode *n, *o, *s, *c;
          LEAF(n, T_COUNT);
          LEAF(o, '(');
          LEAF(s, '*');
          LEAF(c, ')');
          $$ = cat(n, o, s, c);
      }
    | T_COUNT '(' Expr ')' {
          ParseNode *n, *o, *e, *c;
          LEAF(n, T_COUNT);
          LEAF(o, '(');
          NODE(e, kSymExpression, $3);
          LEAF(c, ')');
          $$ = cat(n, o, e, c);
      }
    | SetFunctionName '(' Expr ')' {
          ParseNode *f, *o, *e, *c, *all;
          NODE(f, kSymDistAllFnOp, $1);
          LEAF(o, '(');
          NODE(e, kSymExpression, $3);
          LEAF(c, ')');
          NODE(all, kSymAllFn, cat(f, o, e, c));
          $$ = all;
      }
    | SetFunctionName '(' T_DISTINCT ColumnRef ')' {
          ParseNode *f, *o, *p, *d, *col, *c;
          NODE(f, kSymDistAllFnOp, $1);
          LEAF(o, '(');
          NODE(p, kSymDistinctFnOpParen, cat(f, o));
          LEAF(d, T_DISTINCT);
          NODE(col, kSymColName, $4);
          LEAF(c, ')');
          NODE($$, kSymDistinctFn, cat(p, d, col, c));
      }
    | T_COUNT '(' T_DISTINCT ColumnRef ')' {
          ParseNode *n, *o, *p, *d, *col, *c;
          LEAF(n, T_COUNT);
          LEAF(o, '(');
          NODE(p, kSymDistinctFnOpParen, cat(n, o));
          LEAF(d, T_DISTINCT);
          NODE(col, kSymColName, $4);
          LEAF(c, ')');
          NODE($$, kSymDistinctFn, cat(p, d, col, c));
      }
    ;

SetFunctionName
    : T_SUM { LEAF($$, T_SUM); }
    | T_MIN { LEAF($$, T_MIN); }
    | T_MAX { LEAF($$, T_MAX); }
    | T_AVG { LEAF($$, T_AVG); }
    ;

/* ---- ODBC escape clauses ---- */

EscapeClause
    : '{' EscapeBody '}' { $$ = $2; }
    | VendorOpen EscapeBody VendorClose { $$ = $2; }
    ;

EscapeBody
    : FnOrCall { $$ = $1; }
    | DateTimeEscape { $$ = $1; }
    ;

FnOrCall
    : T_IDENTIFIER FunctionCall {
          if (isWord($1, "fn")) {
              NODE($$, kSymScalarFn, $2);
          } else if (isWord($1, "call")) {
              NODE($$, kSymProcedureName, $2);
          } else {
              YYABORT;
          }
      }
    | ReturnParam T_IDENTIFIER FunctionCall {
          if (!isWord($2, "call")) YYABORT;
          ParseNode *r, *p;
          NODE(r, kSymProcedureReturnValue, $1);
          NODE(p, kSymProcedureName, $3);
          $$ = cat(r, p);
      }
    ;

ReturnParam
    : Param T_EQ { ParseNode *p, *e; NODE(p, kSymDynamicParm, $1); LEAF(e, T_EQ); $$ = cat(p, e); }
    ;

DateTimeEscape
    : T_IDENTIFIER LiteralValue { if (!($$ = PrsGrammarDateTime(ctx, $1, $2))) YYABORT; }
    ;

VendorOpen
    : T_SVBEGIN T_IDENTIFIER { if (!isWord($2, "Vendor")) YYABORT; }
      '(' T_IDENTIFIER { if (!isWord($5, "MicroSoft")) YYABORT; }
      ')' ',' T_IDENTIFIER { if (!isWord($9, "Product")) YYABORT; }
      '(' T_IDENTIFIER { if (!isWord($12, "ODBC")) YYABORT; }
      ')' { $$ = nullptr; }
    ;

VendorClose
    : T_SVEND { $$ = nullptr; }
    ;

OuterJoinEscape
    : '{' OuterJoinBody '}' { $$ = $2; }
    | VendorOpen OuterJoinBody VendorClose { $$ = $2; }
    ;

OuterJoinBody
    : T_IDENTIFIER { if (!isWord($1, "oj")) YYABORT; } OuterJoin {
          NODE($$, kSymLeftOuterJoin, $3);
      }
    ;

ProcedureCall
    : EscapeClause {
          if (!$1 || ($1->kind != kSymProcedureName && $1->kind != kSymProcedureReturnValue))
              YYABORT;
          $$ = $1;
      }
    ;

/* ---- Data change ---- */

InsertBody
    : T_INSERT T_INTO TableSpec ColumnListOpt InsertSource {
          ParseNode *i, *n, *t, *c, *s;
          LEAF(i, T_INSERT);
          LEAF(n, T_INTO);
          NODE(t, kSymTableName, $3);
          OPT(c, kSymColIdListOpt, $4);
          NODE(s, kSymQuerySpecOrValList, $5);
          $$ = cat(i, n, t, c, s);
      }
    ;

ColumnListOpt
    : %empty { $$ = nullptr; }
    | '(' ColumnList ')' {
          ParseNode *o, *l, *c;
          LEAF(o, '(');
          NODE(l, kSymColIdList, $2);
          LEAF(c, ')');
          $$ = cat(o, l, c);
      }
    ;

ColumnList
    : NameIdent { NODE($$, kSymColId, $1); }
    | NameIdent ',' ColumnList { ParseNode *i, *c; NODE(i, kSymColId, $1); LEAF(c, ','); $$ = cat(i, c, $3); }
    ;

InsertSource
    : T_VALUES '(' InsertValueList ')' {
          ParseNode *v, *o, *l, *c;
          LEAF(v, T_VALUES);
          LEAF(o, '(');
          NODE(l, kSymInsValList, $3);
          LEAF(c, ')');
          $$ = cat(v, o, l, c);
      }
    | QuerySpecBody { NODE($$, kSymQuerySpec, $1); }
    ;

InsertValueList
    : InsertValue { NODE($$, kSymInsValue, $1); }
    | InsertValue ',' InsertValueList { ParseNode *v, *c; NODE(v, kSymInsValue, $1); LEAF(c, ','); $$ = cat(v, c, $3); }
    ;

InsertValue
    : LiteralValue { NODE($$, kSymLiteral, $1); }
    | '+' LiteralValue { ParseNode *s, *l; LEAF(s, '+'); NODE(l, kSymLiteral, $2); $$ = cat(s, l); }
    | '-' LiteralValue { ParseNode *s, *l; LEAF(s, '-'); NODE(l, kSymLiteral, $2); $$ = cat(s, l); }
    | Param { NODE($$, kSymDynamicParm, $1); }
    | T_NULL { LEAF($$, T_NULL); }
    | T_USER { LEAF($$, T_USER); }
    | EscapeClause { $$ = $1; }
    ;

UpdateBody
    : T_UPDATE TableSpec T_SET AssignList WhereOpt {
          ParseNode *u, *t, *s, *l, *w;
          LEAF(u, T_UPDATE);
          NODE(t, kSymTableName, $2);
          LEAF(s, T_SET);
          NODE(l, kSymColAssignList, $4);
          OPT(w, kSymWhereSearchCondOpt, $5);
          $$ = cat(u, t, s, l, w);
      }
    ;

AssignList
    : Assignment { NODE($$, kSymColAssign, $1); }
    | Assignment ',' AssignList { ParseNode *a, *c; NODE(a, kSymColAssign, $1); LEAF(c, ','); $$ = cat(a, c, $3); }
    ;

Assignment
    : NameIdent T_EQ AssignValue {
          ParseNode *n, *e, *v;
          NODE(n, kSymColName, $1);
          LEAF(e, T_EQ);
          NODE(v, kSymExprOrNull, $3);
          $$ = cat(n, e, v);
      }
    ;

AssignValue
    : Expr { NODE($$, kSymExpression, $1); }
    | T_NULL { LEAF($$, T_NULL); }
    ;

DeleteBody
    : T_DELETE T_FROM TableSpec WhereOpt {
          ParseNode *d, *f, *t, *w;
          LEAF(d, T_DELETE);
          LEAF(f, T_FROM);
          NODE(t, kSymTableName, $3);
          OPT(w, kSymWhereSearchCondOpt, $4);
          $$ = cat(d, f, t, w);
      }
    ;

/* ---- Tables and indexes ---- */

CreateTableBody
    : T_CREATE T_TABLE TableSpec '(' ColumnElements ')' {
          ParseNode *c, *t, *n, *o, *l, *e;
          LEAF(c, T_CREATE);
          LEAF(t, T_TABLE);
          NODE(n, kSymTableName, $3);
          LEAF(o, '(');
          NODE(l, kSymColElementList, $5);
          LEAF(e, ')');
          $$ = cat(c, t, n, o, l, e);
      }
    ;

ColumnElements
    : ColumnElementAlt { NODE($$, kSymColumnElement, $1); }
    | ColumnElementAlt ',' ColumnElements {
          ParseNode *e, *c;
          NODE(e, kSymColumnElement, $1);
          LEAF(c, ',');
          $$ = cat(e, c, $3);
      }
    ;

ColumnElementAlt
    : ColumnDefinition { NODE($$, kSymColDef, $1); }
    | TableConstraint { NODE($$, kSymTableConDef, $1); }
    ;

ColumnDefinition
    : NameIdent TypeSpec DefaultOpt ColumnConstraintsOpt {
          if (++ctx->columnDefs > kPrsMaxColumnDefs) FAIL(1527, nullptr);
          ParseNode *i, *t, *d, *c;
          NODE(i, kSymColId, $1);
          NODE(t, kSymDataType, $2);
          OPT(d, kSymDefaultOpt, $3);
          OPT(c, kSymColConDefListOpt, $4);
          $$ = cat(i, t, d, c);
      }
    ;

TypeSpec
    : T_IDENTIFIER { TLEAF($$, T_IDENTIFIER, $1); }
    | T_IDENTIFIER '(' T_USINT_LIT ')' {
          ParseNode *n, *o, *u, *l, *c;
          TLEAF(n, T_IDENTIFIER, $1);
          LEAF(o, '(');
          TLEAF(u, T_USINT_LIT, $3);
          NODE(l, kSymLength, u);
          LEAF(c, ')');
          $$ = cat(n, o, l, c);
      }
    | T_IDENTIFIER '(' T_USINT_LIT ',' T_USINT_LIT ')' {
          ParseNode *n, *o, *u, *p, *m, *v, *s, *c;
          TLEAF(n, T_IDENTIFIER, $1);
          LEAF(o, '(');
          TLEAF(u, T_USINT_LIT, $3);
          NODE(p, kSymPrecision, u);
          LEAF(m, ',');
          TLEAF(v, T_USINT_LIT, $5);
          NODE(s, kSymScale, v);
          LEAF(c, ')');
          $$ = cat(n, o, p, m, s, c);
      }
    ;

DefaultOpt
    : %empty { $$ = nullptr; }
    | T_DEFAULT DefaultValueAlt { ParseNode *d, *v; LEAF(d, T_DEFAULT); NODE(v, kSymDefaultValue, $2); $$ = cat(d, v); }
    ;

DefaultValueAlt
    : LiteralValue { NODE($$, kSymLiteral, $1); }
    | T_NULL { LEAF($$, T_NULL); }
    | T_USER { LEAF($$, T_USER); }
    ;

ColumnConstraintsOpt
    : %empty { $$ = nullptr; }
    | ColumnConstraints { NODE($$, kSymColConDefList, $1); }
    ;

ColumnConstraints
    : ColumnConstraint { NODE($$, kSymColConDef, $1); }
    | ColumnConstraint ColumnConstraints { ParseNode* c; NODE(c, kSymColConDef, $1); $$ = cat(c, $2); }
    ;

ColumnConstraint
    : T_NOT T_NULL { ParseNode *n, *u; LEAF(n, T_NOT); LEAF(u, T_NULL); $$ = cat(n, u); }
    | CheckClause { NODE($$, kSymCTCheck, $1); }
    | ReferencesClause { NODE($$, kSymCTReferences, $1); }
    | PrimaryKeyClause { NODE($$, kSymCTPrimaryKey, $1); }
    | UniqueClause { NODE($$, kSymCTUnique, $1); }
    ;

TableConstraint
    : CheckClause { NODE($$, kSymCTCheck, $1); }
    | PrimaryKeyClause { NODE($$, kSymCTPrimaryKey, $1); }
    | UniqueClause { NODE($$, kSymCTUnique, $1); }
    | ForeignKeyClause { NODE($$, kSymCTForeignKey, $1); }
    ;

CheckClause
    : T_CHECK '(' Condition ')' {
          ParseNode *k, *o, *s, *c;
          LEAF(k, T_CHECK);
          LEAF(o, '(');
          NODE(s, kSymSearchCond, $3);
          LEAF(c, ')');
          $$ = cat(k, o, s, c);
      }
    ;

ReferencesClause
    : T_REFERENCES TableSpec '(' ColumnList ')' {
          ParseNode *r, *t, *o, *l, *c;
          LEAF(r, T_REFERENCES);
          NODE(t, kSymTableName, $2);
          LEAF(o, '(');
          NODE(l, kSymColIdList, $4);
          LEAF(c, ')');
          $$ = cat(r, t, o, l, c);
      }
    ;

PrimaryKeyClause
    : T_PRIMARY T_KEY '(' ColumnList ')' {
          ParseNode *p, *k, *o, *l, *c;
          LEAF(p, T_PRIMARY);
          LEAF(k, T_KEY);
          LEAF(o, '(');
          NODE(l, kSymColIdList, $4);
          LEAF(c, ')');
          $$ = cat(p, k, o, l, c);
      }
    ;

UniqueClause
    : T_UNIQUE '(' ColumnList ')' {
          ParseNode *u, *o, *l, *c;
          LEAF(u, T_UNIQUE);
          LEAF(o, '(');
          NODE(l, kSymColIdList, $3);
          LEAF(c, ')');
          $$ = cat(u, o, l, c);
      }
    ;

ForeignKeyClause
    : T_FOREIGN T_KEY '(' ColumnList ')' T_REFERENCES TableSpec '(' ColumnList ')' {
          ParseNode *f, *k, *o1, *l1, *c1, *r, *t, *o2, *l2, *c2;
          LEAF(f, T_FOREIGN);
          LEAF(k, T_KEY);
          LEAF(o1, '(');
          NODE(l1, kSymColIdList, $4);
          LEAF(c1, ')');
          LEAF(r, T_REFERENCES);
          NODE(t, kSymTableName, $7);
          LEAF(o2, '(');
          NODE(l2, kSymColIdList, $9);
          LEAF(c2, ')');
          $$ = cat(f, k, o1, l1, c1, r, t, o2, l2, c2);
      }
    ;

AlterTableBody
    : T_ALTER T_TABLE TableSpec T_ADD AddColumns {
          ParseNode *a, *t, *n, *d, *c;
          LEAF(a, T_ALTER);
          LEAF(t, T_TABLE);
          NODE(n, kSymTableName, $3);
          LEAF(d, T_ADD);
          NODE(c, kSymATColDefs, $5);
          $$ = cat(a, t, n, d, c);
      }
    ;

AddColumns
    : AddColumn { NODE($$, kSymATColDef, $1); }
    | '(' AddColumnList ')' {
          ParseNode *o, *l, *c;
          LEAF(o, '(');
          NODE(l, kSymATColDefList, $2);
          LEAF(c, ')');
          $$ = cat(o, l, c);
      }
    ;

AddColumnList
    : AddColumn { NODE($$, kSymATColDef, $1); }
    | AddColumn ',' AddColumnList { ParseNode *d, *c; NODE(d, kSymATColDef, $1); LEAF(c, ','); $$ = cat(d, c, $3); }
    ;

AddColumn
    : NameIdent TypeSpec { ParseNode *i, *t; NODE(i, kSymColId, $1); NODE(t, kSymDataType, $2); $$ = cat(i, t); }
    ;

DropTableBody
    : T_DROP T_TABLE TableSpec DropBehaviour {
          ParseNode *d, *t, *n, *b;
          LEAF(d, T_DROP);
          LEAF(t, T_TABLE);
          NODE(n, kSymTableName, $3);
          OPT(b, kSymCasOrResOpt, $4);
          $$ = cat(d, t, n, b);
      }
    ;

DropBehaviour
    : %empty { $$ = nullptr; }
    | T_RESTRICT { LEAF($$, T_RESTRICT); }
    | T_CASCADE { LEAF($$, T_CASCADE); }
    ;

CreateIndexBody
    : T_CREATE UniqueOpt T_INDEX T_IDENTIFIER T_ON TableSpec '(' IndexColumns ')' {
          ParseNode *c, *u, *i, *n, *on, *t, *o, *l, *e;
          LEAF(c, T_CREATE);
          OPT(u, kSymUniqueOpt, $2);
          LEAF(i, T_INDEX);
          TLEAF(n, T_IDENTIFIER, $4);
          LEAF(on, T_ON);
          NODE(t, kSymTableName, $6);
          LEAF(o, '(');
          NODE(l, kSymIndexColList, $8);
          LEAF(e, ')');
          $$ = cat(c, u, i, n, on, t, o, l, e);
      }
    ;

UniqueOpt
    : %empty { $$ = nullptr; }
    | T_UNIQUE { LEAF($$, T_UNIQUE); }
    ;

IndexColumns
    : NameIdent OrderOpt {
          ParseNode *i, *o;
          NODE(i, kSymColId, $1);
          OPT(o, kSymASCDESCOpt, $2);
          $$ = cat(i, o);
      }
    | NameIdent OrderOpt ',' IndexColumns {
          ParseNode *i, *o, *c;
          NODE(i, kSymColId, $1);
          OPT(o, kSymASCDESCOpt, $2);
          LEAF(c, ',');
          $$ = cat(i, o, c, $4);
      }
    ;

DropIndexBody
    : T_DROP T_INDEX IndexSpec {
          ParseNode *d, *i, *n;
          LEAF(d, T_DROP);
          LEAF(i, T_INDEX);
          NODE(n, kSymIndexName, $3);
          $$ = cat(d, i, n);
      }
    ;

IndexSpec
    : T_IDENTIFIER '.' T_IDENTIFIER {
          ParseNode *t, *tn, *d, *i;
          TLEAF(t, T_IDENTIFIER, $1);
          NODE(tn, kSymTableName, t);
          LEAF(d, '.');
          TLEAF(i, T_IDENTIFIER, $3);
          $$ = cat(tn, d, i);
      }
    ;

/* ---- Views ---- */

CreateViewBody
    : T_CREATE T_VIEW ViewSpec ColumnListOpt T_AS QuerySpecBody {
          ParseNode *c, *v, *n, *l, *a, *q;
          LEAF(c, T_CREATE);
          LEAF(v, T_VIEW);
          NODE(n, kSymViewedTableName, $3);
          OPT(l, kSymColIdListOpt, $4);
          LEAF(a, T_AS);
          NODE(q, kSymQuerySpec, $6);
          $$ = cat(c, v, n, l, a, q);
      }
    ;

DropViewBody
    : T_DROP T_VIEW ViewSpec {
          ParseNode *d, *v, *n;
          LEAF(d, T_DROP);
          LEAF(v, T_VIEW);
          NODE(n, kSymViewedTableName, $3);
          $$ = cat(d, v, n);
      }
    ;

ViewSpec
    : T_IDENTIFIER { TLEAF($$, T_IDENTIFIER, $1); }
    | PathPrefix T_IDENTIFIER { ParseNode* id; TLEAF(id, T_IDENTIFIER, $2); $$ = cat($1, id); }
    | OwnerPrefix '/' T_IDENTIFIER { ParseNode* id; TLEAF(id, T_IDENTIFIER, $3); $$ = cat($1, id); }
    | OwnerPrefix '\\' T_IDENTIFIER { ParseNode* id; TLEAF(id, T_IDENTIFIER, $3); $$ = cat($1, id); }
    | OwnerPrefix '.' T_IDENTIFIER { ParseNode* id; TLEAF(id, T_IDENTIFIER, $3); $$ = cat($1, id); }
    ;

/* ---- Privileges ---- */

GrantBody
    : T_GRANT GrantPrivileges T_ON TableSpec T_TO Grantees {
          ParseNode *g, *p, *o, *t, *to, *u;
          LEAF(g, T_GRANT);
          NODE(p, kSymAllOrGPriv, $2);
          LEAF(o, T_ON);
          NODE(t, kSymTableName, $4);
          LEAF(to, T_TO);
          NODE(u, kSymPublicOrUsers, $6);
          $$ = cat(g, p, o, t, to, u);
      }
    ;

GrantPrivileges
    : T_ALL { LEAF($$, T_ALL); }
    | GrantPrivilegeList { NODE($$, kSymGPrivList, $1); }
    ;

GrantPrivilegeList
    : GrantPrivilege { NODE($$, kSymGPriv, $1); }
    | GrantPrivilege ',' GrantPrivilegeList { ParseNode *p, *c; NODE(p, kSymGPriv, $1); LEAF(c, ','); $$ = cat(p, c, $3); }
    ;

GrantPrivilege
    : T_SELECT { LEAF($$, T_SELECT); }
    | T_INSERT { LEAF($$, T_INSERT); }
    | T_DELETE { LEAF($$, T_DELETE); }
    | T_UPDATE ColumnListOpt {
          ParseNode *u, *l;
          LEAF(u, T_UPDATE);
          OPT(l, kSymColIdListOpt, $2);
          $$ = cat(u, l);
      }
    | T_REFERENCES ColumnListOpt {
          ParseNode *r, *l;
          LEAF(r, T_REFERENCES);
          OPT(l, kSymColIdListOpt, $2);
          $$ = cat(r, l);
      }
    ;

RevokeBody
    : T_REVOKE RevokePrivileges T_ON TableSpec T_FROM Grantees DropBehaviour {
          ParseNode *r, *p, *o, *t, *f, *u, *b;
          LEAF(r, T_REVOKE);
          NODE(p, kSymAllOrRPriv, $2);
          LEAF(o, T_ON);
          NODE(t, kSymTableName, $4);
          LEAF(f, T_FROM);
          NODE(u, kSymPublicOrUsers, $6);
          OPT(b, kSymCasOrResOpt, $7);
          $$ = cat(r, p, o, t, f, u, b);
      }
    ;

RevokePrivileges
    : T_ALL { LEAF($$, T_ALL); }
    | RevokePrivilegeList { NODE($$, kSymRPrivList, $1); }
    ;

RevokePrivilegeList
    : RevokePrivilege { NODE($$, kSymRPriv, $1); }
    | RevokePrivilege ',' RevokePrivilegeList { ParseNode *p, *c; NODE(p, kSymRPriv, $1); LEAF(c, ','); $$ = cat(p, c, $3); }
    ;

RevokePrivilege
    : T_SELECT { LEAF($$, T_SELECT); }
    | T_INSERT { LEAF($$, T_INSERT); }
    | T_DELETE { LEAF($$, T_DELETE); }
    | T_UPDATE { LEAF($$, T_UPDATE); }
    | T_REFERENCES { LEAF($$, T_REFERENCES); }
    ;

Grantees
    : T_PUBLIC { LEAF($$, T_PUBLIC); }
    | UserList { NODE($$, kSymUserNameList, $1); }
    ;

UserList
    : GranteeName { NODE($$, kSymUserName, $1); }
    | GranteeName ',' UserList { ParseNode *u, *c; NODE(u, kSymUserName, $1); LEAF(c, ','); $$ = cat(u, c, $3); }
    ;

GranteeName
    : T_IDENTIFIER {
          if (std::strlen($1) > 8) FAIL(1511, nullptr);
          TLEAF($$, T_IDENTIFIER, $1);
      }
    ;

%%

int PrsGrammarParse(ParseContext* ctx) { return prs_yyparse(ctx) == 0 ? 0 : 1; }
