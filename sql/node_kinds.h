// The node kinds of the parse tree: every number a ParseNode's kind can hold, named as the
// lexer, the grammar and every later stage use them. A kind is a string-table id and the text
// of that id is the kind's printable name ("SELECT", "<>", "ColName", "VOID", ...): tokens
// 257-333, grammar symbols 1001-1134, special kinds from 1401. A single-character token is
// its own character code. Header only; it relies on nothing.
#pragma once

#include <cstdint>

// ---- Single-character tokens (the kind is the character) ----
constexpr uint16_t kTokDoubleQuote = 34;  // a double quote that opens no complete identifier
constexpr uint16_t kTokLParen = 40;
constexpr uint16_t kTokRParen = 41;
constexpr uint16_t kTokStar = 42;
constexpr uint16_t kTokPlus = 43;
constexpr uint16_t kTokComma = 44;
constexpr uint16_t kTokMinus = 45;
constexpr uint16_t kTokDot = 46;
constexpr uint16_t kTokSlash = 47;
constexpr uint16_t kTokQuestion = 63;
constexpr uint16_t kTokBackslash = 92;
constexpr uint16_t kTokLBrace = 123;
constexpr uint16_t kTokRBrace = 125;

// ---- Keyword, operator and literal tokens ----
constexpr uint16_t kTokAdd = 257;
constexpr uint16_t kTokAll = 258;
constexpr uint16_t kTokAlter = 259;
constexpr uint16_t kTokAnd = 260;
constexpr uint16_t kTokAny = 261;
constexpr uint16_t kTokApproxNumLit = 262;
constexpr uint16_t kTokAs = 263;
constexpr uint16_t kTokAsc = 264;
constexpr uint16_t kTokAvg = 265;
constexpr uint16_t kTokBetween = 266;
constexpr uint16_t kTokBy = 267;
constexpr uint16_t kTokCascade = 268;
constexpr uint16_t kTokCharLiteral = 269;  // 'text' with its quotes kept, doubled quotes reduced
constexpr uint16_t kTokCheck = 270;
constexpr uint16_t kTokCount = 271;
constexpr uint16_t kTokCreate = 272;
constexpr uint16_t kTokDecnumLit = 273;
constexpr uint16_t kTokDefault = 274;
constexpr uint16_t kTokDelete = 275;
constexpr uint16_t kTokDesc = 276;
constexpr uint16_t kTokDistinct = 277;
constexpr uint16_t kTokDrop = 278;
constexpr uint16_t kTokEq = 279;  // "="
constexpr uint16_t kTokExists = 280;
constexpr uint16_t kTokFilenamePart = 281;  // named, never produced
constexpr uint16_t kTokFnDotId = 282;       // named, never produced
constexpr uint16_t kTokForeign = 283;
constexpr uint16_t kTokFrom = 284;
constexpr uint16_t kTokGe = 285;  // ">="
constexpr uint16_t kTokGrant = 286;
constexpr uint16_t kTokGroup = 287;
constexpr uint16_t kTokGt = 288;  // ">"
constexpr uint16_t kTokHaving = 289;
constexpr uint16_t kTokIdentifier = 290;  // the name without quotes
constexpr uint16_t kTokIf = 291;
constexpr uint16_t kTokIn = 292;
constexpr uint16_t kTokIndex = 293;
constexpr uint16_t kTokInsert = 294;
constexpr uint16_t kTokInto = 295;
constexpr uint16_t kTokIs = 296;
constexpr uint16_t kTokJoin = 297;
constexpr uint16_t kTokKey = 298;
constexpr uint16_t kTokLe = 299;  // "<="
constexpr uint16_t kTokLeft = 300;
constexpr uint16_t kTokLike = 301;
constexpr uint16_t kTokLt = 302;  // "<"
constexpr uint16_t kTokMax = 303;
constexpr uint16_t kTokMin = 304;
constexpr uint16_t kTokNe = 305;  // "<>"
constexpr uint16_t kTokNot = 306;
constexpr uint16_t kTokNotLike = 307;  // "NOT LIKE"
constexpr uint16_t kTokNull = 308;
constexpr uint16_t kTokOn = 309;
constexpr uint16_t kTokOr = 310;
constexpr uint16_t kTokOrder = 311;
constexpr uint16_t kTokOuter = 312;
constexpr uint16_t kTokPath = 313;  // a directory path ending in a separator
constexpr uint16_t kTokPrimary = 314;
constexpr uint16_t kTokPublic = 315;
constexpr uint16_t kTokReferences = 316;
constexpr uint16_t kTokRestrict = 317;
constexpr uint16_t kTokRevoke = 318;
constexpr uint16_t kTokSelect = 319;
constexpr uint16_t kTokSet = 320;
constexpr uint16_t kTokSum = 321;
constexpr uint16_t kTokSvBegin = 322;  // "--(*" or the word SVBEGIN
constexpr uint16_t kTokSvEnd = 323;    // "*)--" or the word SVEND
constexpr uint16_t kTokTable = 324;
constexpr uint16_t kTokTo = 325;
constexpr uint16_t kTokUnion = 326;
constexpr uint16_t kTokUnique = 327;
constexpr uint16_t kTokUpdate = 328;
constexpr uint16_t kTokUser = 329;
constexpr uint16_t kTokUsintLit = 330;
constexpr uint16_t kTokValues = 331;
constexpr uint16_t kTokView = 332;
constexpr uint16_t kTokWhere = 333;
constexpr uint16_t kTokCharStrLit = kTokCharLiteral;

// ---- Grammar symbols (the rule that builds each one gives its children) ----
constexpr uint16_t kSymAllDistinctOpt = 1001;
constexpr uint16_t kSymAllFn = 1002;
constexpr uint16_t kSymALLOrANY = 1003;
constexpr uint16_t kSymAllOrGPriv = 1004;
constexpr uint16_t kSymAllOrRPriv = 1005;
constexpr uint16_t kSymAlterTableStmt = 1006;
constexpr uint16_t kSymASOpt = 1007;
constexpr uint16_t kSymASCDESCOpt = 1008;
constexpr uint16_t kSymATColDef = 1009;
constexpr uint16_t kSymATColDefList = 1010;
constexpr uint16_t kSymATColDefs = 1011;
constexpr uint16_t kSymBetweenPredicate = 1012;
constexpr uint16_t kSymBooleanPrimary = 1013;
constexpr uint16_t kSymCasOrResOpt = 1014;
constexpr uint16_t kSymColAliasOpt = 1015;
constexpr uint16_t kSymColAssign = 1016;
constexpr uint16_t kSymColAssignList = 1017;
constexpr uint16_t kSymColConDef = 1018;
constexpr uint16_t kSymColConDefList = 1019;
constexpr uint16_t kSymColConDefListOpt = 1020;
constexpr uint16_t kSymColDef = 1021;
constexpr uint16_t kSymColElementList = 1022;
constexpr uint16_t kSymColId = 1023;
constexpr uint16_t kSymColIdList = 1024;
constexpr uint16_t kSymColIdListOpt = 1025;
constexpr uint16_t kSymColName = 1026;
constexpr uint16_t kSymColumnElement = 1027;
constexpr uint16_t kSymCompareOp = 1028;
constexpr uint16_t kSymComparePredicate = 1029;
constexpr uint16_t kSymCorName = 1030;
constexpr uint16_t kSymCorNameOpt = 1031;
constexpr uint16_t kSymCreateIndexStmt = 1032;
constexpr uint16_t kSymCreateTableStmt = 1033;
constexpr uint16_t kSymCreateViewStmt = 1034;
constexpr uint16_t kSymCTCheck = 1035;
constexpr uint16_t kSymCTForeignKey = 1036;
constexpr uint16_t kSymCTPrimaryKey = 1037;
constexpr uint16_t kSymCTReferences = 1038;
constexpr uint16_t kSymCTUnique = 1039;
constexpr uint16_t kSymDataType = 1040;
constexpr uint16_t kSymDateTimeTSValueVT = 1041;
constexpr uint16_t kSymDefaultOpt = 1042;
constexpr uint16_t kSymDefaultValue = 1043;
constexpr uint16_t kSymDeleteStmt = 1044;
constexpr uint16_t kSymDistAllFnOp = 1045;
constexpr uint16_t kSymDistinctFn = 1046;
constexpr uint16_t kSymDistinctFnOpParen = 1047;
constexpr uint16_t kSymDropIndexStmt = 1048;
constexpr uint16_t kSymDropTableStmt = 1049;
constexpr uint16_t kSymDropViewStmt = 1050;
constexpr uint16_t kSymDynamicParm = 1051;
constexpr uint16_t kSymEmpty = 1052;
constexpr uint16_t kSymExactNumLit = 1053;
constexpr uint16_t kSymExecStmt = 1054;
constexpr uint16_t kSymExistsPredicate = 1055;
constexpr uint16_t kSymExpression = 1056;
constexpr uint16_t kSymExpressionList = 1057;
constexpr uint16_t kSymExprOrNull = 1058;
constexpr uint16_t kSymExprOrSubQuery = 1059;
constexpr uint16_t kSymFNPart = 1060;
constexpr uint16_t kSymFunctionVT = 1061;
constexpr uint16_t kSymGPriv = 1062;
constexpr uint16_t kSymGPrivList = 1063;
constexpr uint16_t kSymGrantStmt = 1064;
constexpr uint16_t kSymGroupByOpt = 1065;
constexpr uint16_t kSymHavingOpt = 1066;
constexpr uint16_t kSymIFCondExpr = 1067;
constexpr uint16_t kSymIndexColList = 1068;
constexpr uint16_t kSymIndexName = 1069;
constexpr uint16_t kSymInPredicate = 1070;
constexpr uint16_t kSymInsertStmt = 1071;
constexpr uint16_t kSymInsValList = 1072;
constexpr uint16_t kSymInsValue = 1073;
constexpr uint16_t kSymLeftOuterJoin = 1074;
constexpr uint16_t kSymLength = 1075;
constexpr uint16_t kSymLikePredicate = 1076;
constexpr uint16_t kSymLiteral = 1077;
constexpr uint16_t kSymNOTOpt = 1078;
constexpr uint16_t kSymNotOrNotLike = 1079;
constexpr uint16_t kSymNullPredicate = 1080;
constexpr uint16_t kSymNumericLiteral = 1081;
constexpr uint16_t kSymOrderByOpt = 1082;
constexpr uint16_t kSymOuterJoinVS = 1083;
constexpr uint16_t kSymOuterJoinVT = 1084;
constexpr uint16_t kSymPathOpt = 1085;
constexpr uint16_t kSymPatternValue = 1086;
constexpr uint16_t kSymPrecision = 1087;
constexpr uint16_t kSymPredicate = 1088;
constexpr uint16_t kSymPrimary = 1089;
constexpr uint16_t kSymPublicOrUsers = 1090;
constexpr uint16_t kSymQuantifiedPredicate = 1091;
constexpr uint16_t kSymQuerySpec = 1092;
constexpr uint16_t kSymQuerySpecOrValList = 1093;
constexpr uint16_t kSymRevokeStmt = 1094;
constexpr uint16_t kSymRPriv = 1095;
constexpr uint16_t kSymRPrivList = 1096;
constexpr uint16_t kSymScalarFn = 1097;
constexpr uint16_t kSymScale = 1098;
constexpr uint16_t kSymSearchCond = 1099;
constexpr uint16_t kSymSelectList = 1100;
constexpr uint16_t kSymSelectStmt = 1101;
constexpr uint16_t kSymSelSubList = 1102;
constexpr uint16_t kSymSelSubListItem = 1103;
constexpr uint16_t kSymSetFunctionRef = 1104;
constexpr uint16_t kSymSFParmList = 1105;
constexpr uint16_t kSymSFParmsOrVoid = 1106;
constexpr uint16_t kSymSortSpec = 1107;
constexpr uint16_t kSymSortSpecList = 1108;
constexpr uint16_t kSymStdVendorBegin = 1109;
constexpr uint16_t kSymStdVendorEnd = 1110;
constexpr uint16_t kSymSubQuery = 1111;
constexpr uint16_t kSymTableConDef = 1112;
constexpr uint16_t kSymTableName = 1113;
constexpr uint16_t kSymTableRef = 1114;
constexpr uint16_t kSymTableRefList = 1115;
constexpr uint16_t kSymTabNameOrCorName = 1116;
constexpr uint16_t kSymUnionOpt = 1117;
constexpr uint16_t kSymUniqueOpt = 1118;
constexpr uint16_t kSymUpdateStmt = 1119;
constexpr uint16_t kSymUserName = 1120;
constexpr uint16_t kSymUserNameList = 1121;
constexpr uint16_t kSymValue = 1122;
constexpr uint16_t kSymValueList = 1123;
constexpr uint16_t kSymValueListORSubQuery = 1124;
constexpr uint16_t kSymValueVS = 1125;
constexpr uint16_t kSymValueVT = 1126;
constexpr uint16_t kSymViewedTableName = 1127;
constexpr uint16_t kSymWhereSearchCondOpt = 1128;
constexpr uint16_t kSymVendorStringPredicate = 1129;
constexpr uint16_t kSymProcedureName = 1130;
constexpr uint16_t kSymProcedure = 1131;
constexpr uint16_t kSymProcedureReturnValue = 1132;
constexpr uint16_t kSymSubSelectStmt = 1133;
constexpr uint16_t kSymFullSelectStmt = 1134;

// ---- Special kinds ----
constexpr uint16_t kKindVoid = 1401;                // empty argument list of a call: leaf "VOID"
constexpr uint16_t kKindTtCol = 1402;               // column of a temporary table (query analysis)
constexpr uint16_t kKindTypeNum = 1403;             // SQL type name argument of CONVERT
constexpr uint16_t kKindVendorStrLit = 1404;        // quoted text of a date/time/timestamp escape
constexpr uint16_t kKindUseStmt = 1410;             // root of a USE statement
constexpr uint16_t kKindSubQueryPredicate = 11350;  // a predicate rewritten into a subquery leaf

// ---- Ranges ----
constexpr uint16_t kTokFirst = 257;
constexpr uint16_t kTokLast = 333;
constexpr uint16_t kSymFirst = 1001;
constexpr uint16_t kSymLast = 1134;
// Every kind from kSymbolRangeLow to kSymbolRangeHigh inclusive counts as a grammar symbol;
// any other kind counts as a token.
constexpr uint16_t kSymbolRangeLow = 1000;
constexpr uint16_t kSymbolRangeHigh = 1400;

// 2 for a grammar-symbol kind, else 1 (a token). Defined with the tree operations.
int16_t PrsIsSymbol(uint16_t kind);
// The same, usable in constant expressions.
constexpr bool PrsKindIsSymbol(uint16_t kind) {
    return kind >= kSymbolRangeLow && kind <= kSymbolRangeHigh;
}
