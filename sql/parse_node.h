// The parse tree's node record and the node kinds that the stages after the parser test:
// statement roots, the nodes the prepare searches, and the leaves that text regeneration
// writes in a form of their own. Kinds are string-table ids: tokens 257-333, grammar symbols
// 1001-1134, special kinds from 1401; a single-character token is its character code.
#pragma once

#include <cstdint>

struct ParseNode {
    uint16_t kind = 0;
    ParseNode* child = nullptr;   // first child; null for a leaf
    ParseNode* next = nullptr;    // next sibling
    ParseNode* prev = nullptr;    // previous sibling, once the tree is linked
    ParseNode* parent = nullptr;  // set on the first child of each node only
    uintptr_t attr1 = 0;          // meaning given by the stage that fills it
    uintptr_t attr2 = 0;
    const char* text = "";  // a leaf's token text; empty for inner nodes and keywords
};

// Tokens.
constexpr uint16_t kTokCharLiteral = 269;  // CHAR_STR_LIT: text with its enclosing quotes
constexpr uint16_t kTokIdentifier = 290;   // text without quotes
constexpr uint16_t kTokPath = 313;

// Grammar symbols.
constexpr uint16_t kSymColAssignList = 1017;
constexpr uint16_t kSymColName = 1026;
constexpr uint16_t kSymCreateIndexStmt = 1032;
constexpr uint16_t kSymCreateTableStmt = 1033;
constexpr uint16_t kSymCreateViewStmt = 1034;
constexpr uint16_t kSymDeleteStmt = 1044;
constexpr uint16_t kSymDropIndexStmt = 1048;
constexpr uint16_t kSymDropTableStmt = 1049;
constexpr uint16_t kSymDropViewStmt = 1050;
constexpr uint16_t kSymInsertStmt = 1071;
constexpr uint16_t kSymStdVendorBegin = 1109;
constexpr uint16_t kSymStdVendorEnd = 1110;
constexpr uint16_t kSymSubQuery = 1111;
constexpr uint16_t kSymUnionOpt = 1117;
constexpr uint16_t kSymUpdateStmt = 1119;
constexpr uint16_t kSymWhereSearchCondOpt = 1128;
constexpr uint16_t kSymProcedure = 1131;
constexpr uint16_t kSymSubSelectStmt = 1133;
constexpr uint16_t kSymFullSelectStmt = 1134;

// Special kinds.
constexpr uint16_t kKindVoid = 1401;          // an empty argument list
constexpr uint16_t kKindTypeNum = 1403;       // the SQL type argument of CONVERT
constexpr uint16_t kKindVendorStrLit = 1404;  // quoted text of a date or time escape
constexpr uint16_t kKindUseStmt = 1410;       // root of USE: keyword leaf, then the path
