// The semantic pass: name resolution, expression typing and predicate checks over the parse
// tree of one prepare, the naming of extended predicates after the storage layer's
// procedures, and the parameter records and descriptions of the markers. Type records of
// computed values come from the statement's scratch pool; column references point at their
// table reference's own column descriptor. Runs under the prepare's lock, so the marker
// counter and the last-marker slot are plain statics.
#include "compiler/semantics.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "common/list.h"
#include "common/memory.h"
#include "compiler/statement.h"
#include "odbc/diagnostics.h"
#include "odbc/get_info.h"
#include "odbc/tam/tam.h"
#include "odbc/type_helpers.h"
#include "resources/string_table.h"
#include "sql/parse_checks.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "sql/to_text.h"
#include "values/decimal.h"
#include "values/dynamic_params.h"
#include "values/type_lookup.h"
#include "values/type_rules.h"
#include "values/type_table.h"

namespace {

// The kMsg numbers go to rcStmtAddError as the message id; where text is quoted beside them, its
// first five characters are the SQLSTATE. The kText numbers name detail texts from the string
// table, such as one with a %s for the column or table at fault.
constexpr uint32_t kMsgInvalidColumn = 11401;     // "S0022Invalid column name in select list."
constexpr uint32_t kMsgInvalidTable = 11403;      // "S0002Invalid view or table name."
constexpr uint32_t kMsgIncompatibleExpr = 11404;  // "S1000Incompatible types in expression."
constexpr uint32_t kMsgUnsupportedSql = 11405;    // "37000Unsupported SQL command in statement."
constexpr uint32_t kMsgExprError = 11406;         // "S1000Expression evaluation error."
constexpr uint32_t kMsgParamUnknown = 11418;      // "S1006Unable to determine dynamic ..."
constexpr uint32_t kMsgPredIncompatible = 11452;  // "S1000Incompatible types in predicate."
constexpr uint32_t kMsgOrderByType = 11455;
constexpr uint32_t kMsgGroupByType = 11456;
constexpr uint32_t kMsgLongSetFunction = 11461;
constexpr uint32_t kMsgCompareBinary = 11462;
constexpr uint32_t kMsgCollateMismatch = 11494;
constexpr uint32_t kMsgSyntax = 5124;
constexpr uint32_t kMsgGeneral = 5135;
constexpr uint32_t kMsgNoMemory = 5136;
constexpr uint32_t kMsgBadVariableParam = 5164;
constexpr uint32_t kMsgRestrictedType = 5105;  // "07006Restricted data type attribute violation."
constexpr uint32_t kMsgBadArgument = 5143;     // "S1009Invalid argument value."
constexpr uint32_t kMsgNotCapable = 5160;      // "S1C00Driver not capable."
constexpr uint32_t kMsgConvertTarget = 11457;  // "S1000Unsupported destination convert type."
constexpr uint32_t kTextBadLengthArg = 11284;
constexpr uint32_t kMsgBadSubqueryColumn = 11485;  // "S1000Invalid subquery column reference."
constexpr uint32_t kMsgBadExtPredicate = 11486;    // "S1000Invalid extended predicate: %s."
constexpr uint32_t kTextExprError = 11214;
constexpr uint32_t kTextPredError = 11215;
constexpr uint32_t kTextBadColumn = 11216;
constexpr uint32_t kTextBadTable = 11217;
constexpr uint32_t kTextNonUnique = 11251;
constexpr uint32_t kTextOnScope = 11290;
constexpr uint32_t kTextOnLiteral = 11306;
constexpr uint32_t kTextParamInSelect = 11312;
// Result of a step that has already posted its diagnostic. Callers compare against it before
// posting a returned id, so one failure isn't reported twice; a plain message id such as 11404
// still has to be posted by whoever receives it.
constexpr uint32_t kPosted = 65535;
constexpr size_t kExprTextSize = 256;  // 255 characters and the NUL
// Cap for the length of a concatenation. Lengths are summed in 32 bits and cut to this value
// before they are stored in the record's 16-bit length, so that a large sum can't wrap round to a
// small one.
constexpr uint16_t kMaxConcatLength = 65500;
// Markers are numbered by 16-bit indexes in the parameter records.
constexpr uint32_t kMaxMarkerIndex = 0xFFFF;

// Flag bits of a type record that say how its value is signed, and the type-row attribute
// bit that only a bare column reference keeps.
constexpr uint16_t kRecordUnsigned = 0x20;
constexpr uint16_t kRecordSigned = 0x40;
constexpr uint32_t kTypeAttr400 = 0x400;

// Fills the first %s of a string-table text with the argument. An id without text gives an empty
// string and a null argument is put in as nothing, so the result can be passed on without further
// tests.
std::string format(uint32_t id, const char* argument) {
    const char* text = rcStringTableFind(id);
    std::string out = text ? text : "";
    size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, argument ? argument : "");
    return out;
}

// Posts a message, with a detail text when textId is given. Without one a null text is passed to
// rcStmtAddError, so 0 can't be used as the id of a detail text.
void post(Statement* stmt, uint32_t id, uint32_t textId = 0, const char* argument = nullptr) {
    if (textId) {
        std::string text = format(textId, argument);
        rcStmtAddError(stmt, id, 0, text.c_str());
    } else {
        rcStmtAddError(stmt, id, 0, nullptr);
    }
}

bool isBinary(int16_t t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }
bool isChar(int16_t t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }
// SQL_TIME is left out on purpose of the rules that use this: date arithmetic in rcSemBinaryType
// accepts dates and timestamps, while a time as left operand is refused there.
bool isDateOrStamp(int16_t t) { return t == SQL_DATE || t == SQL_TIMESTAMP; }
bool isSmallInt(int16_t t) { return t == SQL_INTEGER || t == SQL_SMALLINT || t == kEngineTinyint; }
// SQL_BIT does not count as a number here. Arithmetic on it is therefore refused, and
// rcSemPredCompatible needs its own rule to let a bit column be compared with a number.
bool isNumeric(int16_t t) {
    return t == SQL_INTEGER || t == SQL_SMALLINT || t == SQL_FLOAT || t == SQL_REAL ||
           t == SQL_DOUBLE || t == kEngineTinyint || t == kEngineCurrency || t == kEngineNumeric;
}

// Takes a record from the statement's scratch pool, which is created on first use. The pool owns
// the record and nothing here frees a single one; null means no memory, with nothing posted, so
// each caller has to turn it into a message.
TableRefColumn* newRecord(Statement* stmt) {
    if (!stmt->scratchPool) stmt->scratchPool = rcMemPoolCreate(881);
    if (!stmt->scratchPool) return nullptr;
    return static_cast<TableRefColumn*>(rcMemPoolAlloc(stmt->scratchPool, sizeof(TableRefColumn)));
}

TableRefColumn* newTyped(Statement* stmt, int16_t type, uint16_t length) {
    TableRefColumn* r = newRecord(stmt);
    if (r) {
        r->sqlType = type;
        r->length = length;
    }
    return r;
}

// A copy of a record without column identity, for a computed value.
TableRefColumn* copyRecord(Statement* stmt, const TableRefColumn* from) {
    TableRefColumn* r = newRecord(stmt);
    if (r && from) {
        *r = *from;
        // Without id and cursor the copy no longer passes for a table's column. rcSemCheckExpr
        // tells a shared column descriptor from a computed record by its cursor, and changes the
        // type in place when there is none.
        r->columnId = 0;
        r->cursor = nullptr;
    }
    return r;
}

// Gives a value the system's collation but marks it as not binding. With valid at 0 the collation
// clash test of a concatenation passes it, and the result takes the other operand's collation when
// that one is valid.
void collateOfSystem(Statement* stmt, TableRefColumn* r) {
    r->collation = stmt->storage.capabilities;
    r->valid = 0;
}

bool isOperator(uint16_t kind) {
    return kind == kTokPlus || kind == kTokMinus || kind == kTokStar || kind == kTokSlash;
}

// Expression error: the pending message (when not posted yet), then 11406 with the text.
void postExprError(Statement* stmt, uint32_t result, const ParseNode* node, bool predicate) {
    // The message id sits in the low 16 bits. A result of 11404 is posted as 11404 and then
    // followed by 11406 with the expression text; 65535 means the first message is out already, so
    // 11406 follows alone.
    uint16_t id = static_cast<uint16_t>(result & 0xFFFF);
    if (id != 0 && id != kPosted) post(stmt, id);
    char text[kExprTextSize] = {};
    const char* head = rcStringTableFind(predicate ? kTextPredError : kTextExprError);
    std::snprintf(text, sizeof text, "%s", head ? head : "");
    // Starts at the child because rcSemExprText also walks siblings: given the node itself, it
    // would run on into the operator and operand that follow. The text is appended to the heading
    // already in the buffer.
    rcSemExprText(node ? node->child : nullptr, text, sizeof text);
    rcStmtAddError(stmt, kMsgExprError, 0, text);
}

// Returns the column's name and sets *qualifier when the reference is written with a table or
// correlation name. In that form the children are qualifier, separator and column, hence the two
// steps forward. A null qualifier is what tells resolveColName to search all the tables.
const char* columnText(const ParseNode* colName, const char** qualifier) {
    *qualifier = nullptr;
    const ParseNode* c = colName->child;
    if (c && c->kind == kSymTabNameOrCorName) {
        *qualifier = c->child ? c->child->text : "";
        c = c->next ? c->next->next : nullptr;
    }
    return c && c->child ? c->child->text : (c ? c->text : "");
}

int16_t resolveColName(Statement* stmt, ParseNode* colName) {
    // A reference that already has its descriptor is left as it is. The typing functions can come
    // to the same node several times, from rcSemCheckExpr and again from the predicate checks, and
    // must not search or post again.
    if (colName->attr1) return 0;
    const char* qualifier = nullptr;
    const char* name = columnText(colName, &qualifier);
    TableRefColumn* column = nullptr;
    int16_t rc = qualifier ? rcSemResolveTable(stmt, qualifier, name, &column)
                           : rcSemResolveColumn(stmt, name, &column);
    if (rc < 0) return -1;
    colName->attr1 = reinterpret_cast<uintptr_t>(column);
    return 0;
}

// Valid for nodes whose attr1 holds a type record, such as ColName and Expression once they are
// typed. Elsewhere attr1 means something else: a TableName keeps its TableRefInfo there, a
// ScalarFn its signature and a vendor string literal a type number.
TableRefColumn* recordOf(const ParseNode* node) {
    return reinterpret_cast<TableRefColumn*>(node->attr1);
}

// The record of a set function: argument (may be null for COUNT(*)), function token.
int32_t typeSetFunction(Statement* stmt, uint16_t fn, ParseNode* arg, TableRefColumn** out) {
    TableRefColumn* a = nullptr;
    if (arg && arg->kind != kTokStar) {
        int32_t rc = rcSemTypeExpr(stmt, arg, &a);
        // A marker alone as the argument, as in MAX(?), has no other operand to take a type from,
        // so it is refused here and not handed up as a bare parameter.
        if (rc != 0) return rc == kSemBareParam ? kMsgIncompatibleExpr : rc;
    }
    // The argument of COUNT has been typed above although its type doesn't affect the result. That
    // way a bad column name inside COUNT is still reported.
    if (fn == kTokCount) {
        *out = newTyped(stmt, SQL_INTEGER, 4);
        return *out ? 0 : kMsgNoMemory;
    }
    if (!a) return kMsgIncompatibleExpr;
    // The result is the argument's own record, so for a plain column it is the shared column
    // descriptor. A caller that wants to change it has to copy it first, as rcSemCheckExpr does
    // for select items.
    if (fn == kTokMin || fn == kTokMax) {
        if (isBinary(a->sqlType)) return kMsgIncompatibleExpr;
        if (a->sqlType == SQL_LONGVARCHAR) post(stmt, kMsgLongSetFunction);
        *out = a;
        return 0;
    }
    if (isBinary(a->sqlType) || !isNumeric(a->sqlType)) return kMsgIncompatibleExpr;
    // The remaining set functions compute in double, or in the exact numeric type when the
    // argument has it. The 38, 74 and 37 are the same length, precision and scale that
    // rcSemBinaryType gives to exact arithmetic.
    TableRefColumn* r = a->sqlType == kEngineNumeric ? newTyped(stmt, kEngineNumeric, 38)
                                                     : newTyped(stmt, SQL_DOUBLE, 8);
    if (!r) return kMsgNoMemory;
    if (a->sqlType == kEngineNumeric) {
        r->precision = 74;
        r->scale = 37;
    }
    // Over no rows these functions yield null, so the result is nullable even when the argument
    // column is not.
    r->flags = kColumnNullable;
    *out = r;
    return 0;
}

// Types left, operator and right, which are three consecutive children. One operand may be a bare
// marker, which takes its type from the other; with markers on both sides there is nothing to
// derive a type from and the expression fails.
int32_t typeBinary(Statement* stmt, ParseNode* expr, TableRefColumn** out) {
    ParseNode* leftNode = expr->child;
    uint16_t op = leftNode->next->kind;
    ParseNode* rightNode = leftNode->next->next;
    TableRefColumn* left = nullptr;
    TableRefColumn* right = nullptr;
    int32_t lrc = rcSemTypeExpr(stmt, leftNode, &left);
    if (lrc != 0 && lrc != kSemBareParam) return lrc;
    int32_t rrc = rcSemTypeExpr(stmt, rightNode, &right);
    if (rrc != 0 && rrc != kSemBareParam) return rrc;
    if (lrc == kSemBareParam && rrc == kSemBareParam) {
        post(stmt, kMsgBadVariableParam);
        return kPosted;
    }
    int found = 0;
    // Work on copies, because left and right may point at the tables' own column descriptors and
    // the type is altered below for typing the result.
    TableRefColumn leftUse = *left;
    TableRefColumn rightUse = *right;
    if (lrc == kSemBareParam) {
        if (rcSemTypeNode(stmt, leftNode, right, &found) < 0 || !found) return kPosted;
        leftUse = *right;
        // Beside a date, a marker under + or - counts as a number of days when the result is
        // typed. For d + ? with d a SQL_DATE, rcSemBinaryType then sees date plus integer and
        // answers SQL_DATE; taken as a second date, the pair would be refused.
        if ((op == kTokPlus || op == kTokMinus) && isDateOrStamp(right->sqlType))
            leftUse.sqlType = SQL_INTEGER;
    } else if (rrc == kSemBareParam) {
        if (rcSemTypeNode(stmt, rightNode, left, &found) < 0 || !found) return kPosted;
        rightUse = *left;
        if ((op == kTokPlus || op == kTokMinus) && isDateOrStamp(left->sqlType))
            rightUse.sqlType = SQL_INTEGER;
    }
    TableRefColumn* r = newRecord(stmt);
    if (!r) return kMsgNoMemory;
    int16_t brc = rcSemBinaryType(stmt, &leftUse, &rightUse, op, r);
    if (brc != 0) return brc;
    // Has to come after rcSemBinaryType, which clears the whole output record. The result can be
    // null as soon as either operand can.
    r->flags = static_cast<uint16_t>((r->flags & ~kColumnNullable) |
                                     ((leftUse.flags | rightUse.flags) & kColumnNullable));
    // The record stays on the Expression node, where rcSemPropagateType and the predicate checks
    // read the operand's type later without deriving it again.
    expr->attr1 = reinterpret_cast<uintptr_t>(r);
    *out = r;
    return 0;
}

// Every parameter marker below node (pre-order) gets the next number of *count.
void numberParams(ParseNode* node, uint32_t* count) {
    // Numbers run from the starting value of *count in tree order, and *count ends as the number
    // of markers when it started at 0. With two markers the nodes get 0 and 1 in attr2 and the
    // count is 2.
    for (; node; node = node->next) {
        if (node->kind == kSymDynamicParm) node->attr2 = (*count)++;
        numberParams(node->child, count);
    }
}

// The SQL type a marker typed from record must have: unknown without a record or for a type
// without an SQL type.
int16_t markerType(Statement* stmt, const TableRefColumn* record) {
    int16_t sqlType = 0;
    if (!record || record->sqlType == kSemUnknownParamType ||
        rcTypeToSqlType(stmt, record->sqlType, &sqlType) != 0 || sqlType == 0)
        return kParamTypeUnknown;
    return sqlType;
}

// Every marker of the statement has its record from the start, of unknown type until an
// operand gives it one, so that each can be found by its number; what an earlier prepare
// of the statement left in the records (marker types, INSERT targets in a table list that
// is gone, pushed-down types) no longer applies. 0, or -1 posted.
int16_t prepareMarkerRecords(Statement* stmt, uint32_t count) {
    // Numbers go from 0 to 65535, so 65536 markers still fit and one more is refused. Without this
    // test the 16-bit cast in the loop below would give two markers the same record.
    if (count > kMaxMarkerIndex + 1) {
        post(stmt, kMsgUnsupportedSql);
        return -1;
    }
    // All existing records are reset, including those beyond this statement's count, since an
    // earlier prepare may have had more markers than this one.
    for (uint32_t i = 0; i < rcListCount(stmt->dynParams); ++i) {
        auto* d = static_cast<DynParam*>(rcListAt(stmt->dynParams, i));
        d->markerType = kParamTypeUnknown;
        d->targetSet = 0;
        d->targetColumn = nullptr;
        d->pushType = 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        DynParam* d = nullptr;
        if (rcParamGetOrCreate(stmt, static_cast<uint16_t>(i), &d) < 0) return -1;
        d->markerType = kParamTypeUnknown;
    }
    return 0;
}

// Looks at the descendants and not at the node itself, so a caller that cares about the top node's
// own kind has to test that separately.
bool holdsKind(const ParseNode* node, uint16_t kind) {
    for (const ParseNode* c = node ? node->child : nullptr; c; c = c->next)
        if (c->kind == kind || holdsKind(c, kind)) return true;
    return false;
}

// The first Expression node of the chain from node on (each with its subtree).
ParseNode* firstExpression(ParseNode* node) {
    // Because it walks siblings as well as children, callers can start just behind an operand and
    // skip keywords: BETWEEN starts at the node after its value to find the low bound, and behind
    // that to find the high one.
    for (; node; node = node->next) {
        if (node->kind == kSymExpression) return node;
        if (ParseNode* e = firstExpression(node->child)) return e;
    }
    return nullptr;
}

// Goes into nested subqueries too, unlike ownTables. The list for an ON condition thus holds every
// resolved table named anywhere below the join.
void collectTables(ParseNode* node, std::vector<const TableRefInfo*>* tables) {
    for (; node; node = node->next) {
        if (node->kind == kSymTableName && node->attr1)
            tables->push_back(reinterpret_cast<const TableRefInfo*>(node->attr1));
        collectTables(node->child, tables);
    }
}

// Each column below the join must belong to one of the join's tables. Nodes with attr1 still 0 are
// passed over, so the names have to be resolved before this runs; rcSemCheckExpr does that by
// handling the join's children first.
int16_t checkOnColumns(Statement* stmt, ParseNode* node,
                       const std::vector<const TableRefInfo*>& tables) {
    for (; node; node = node->next) {
        if (node->kind == kSymColName && node->attr1) {
            const TableRefInfo* owner = recordOf(node)->table;
            bool inside = false;
            for (const TableRefInfo* t : tables) inside = inside || t == owner;
            if (!inside) {
                const char* qualifier = nullptr;
                post(stmt, kMsgGeneral, kTextOnScope, columnText(node, &qualifier));
                return -1;
            }
        }
        if (checkOnColumns(stmt, node->child, tables) < 0) return -1;
    }
    return 0;
}

// Types both sides of a comparison, giving a bare parameter the other side's type.
int16_t typePair(Statement* stmt, ParseNode* leftNode, ParseNode* rightNode, TableRefColumn** left,
                 TableRefColumn** right) {
    int32_t lrc = rcSemTypeExpr(stmt, leftNode, left);
    if (lrc != 0 && lrc != kSemBareParam) {
        postExprError(stmt, lrc, leftNode, true);
        return -1;
    }
    int32_t rrc = rcSemTypeExpr(stmt, rightNode, right);
    if (rrc != 0 && rrc != kSemBareParam) {
        postExprError(stmt, rrc, rightNode, true);
        return -1;
    }
    int found = 0;
    if (lrc == kSemBareParam && rrc == kSemBareParam) {
        // With a marker on both sides, as in ? = ?, neither can lend the other a type.
        post(stmt, kMsgParamUnknown);
        return -1;
    }
    if (lrc == kSemBareParam) {
        // The marker gets its own copy of the other side's record through rcSemTypeNode, while
        // *left is set to the same record as *right. The compatibility check that follows thus
        // compares a type with itself, and of those pairs it still rejects the binary types.
        if (rcSemTypeNode(stmt, leftNode, *right, &found) < 0) return -1;
        *left = *right;
    } else if (rrc == kSemBareParam) {
        if (rcSemTypeNode(stmt, rightNode, *left, &found) < 0) return -1;
        *right = *left;
    }
    return 0;
}

// Turns the message id of rcSemPredCompatible into posted diagnostics. The node given as where
// supplies the expression text, which callers take from the left operand.
int16_t checkCompatible(Statement* stmt, const TableRefColumn* l, const TableRefColumn* r,
                        uint16_t op, const ParseNode* where) {
    uint16_t id = rcSemPredCompatible(stmt, l, r, op);
    if (!id) return 0;
    postExprError(stmt, id, where, true);
    return -1;
}

// Type of a parameter marker that is argument `position` of scalar function `code`.
int16_t rcSemFnParamType(Statement* stmt, uint8_t code, int position, TableRefColumn** out) {
    // Positions count from 1 and the numbers are function codes of the signature table. A code
    // that is in no list for its position can't have a marker there: as first argument this holds
    // for codes 2, 11 and 12, which end in the bad-argument message.
    auto in = [code](std::initializer_list<int> codes) {
        for (int c : codes)
            if (c == code) return true;
        return false;
    };
    int16_t type = 0;
    uint16_t length = 0;
    if (position == 1 && in({1, 13, 14, 15, 21, 22, 23, 34, 35, 36, 41, 42})) {
        type = SQL_CHAR, length = 256;
    } else if (position == 1 && in({24, 33})) {
        type = SQL_INTEGER, length = 4;
    } else if (position == 1 && in({25, 44})) {
        type = SQL_DATE, length = 8;
    } else if (position == 2 && in({1, 22, 23})) {
        type = SQL_CHAR, length = 256;
    } else if (position == 2 && in({14, 24, 34, 36, 41})) {
        type = SQL_INTEGER;
    } else if (position == 3 && in({23, 36})) {
        type = SQL_INTEGER;
    } else {
        post(stmt, kMsgBadArgument);
        return -1;
    }
    *out = newTyped(stmt, type, length);
    if (!*out) {
        post(stmt, kMsgNoMemory);
        return -1;
    }
    return 0;
}

// Tests an argument's type against the class the signature asks for at that position. Class 5
// takes character strings besides dates and timestamps, and a class without a case accepts every
// type.
bool fitsClass(Statement* stmt, uint8_t paramClass, int16_t t) {
    switch (paramClass) {
        case 1: return isChar(t);
        case 2:
        case 6: return rcEngineTypeIsNumeric(stmt, t) != 0 || isNumeric(t);
        case 3: return t == SQL_FLOAT;
        case 4: return t == SQL_INTEGER;
        case 5: return t == SQL_DATE || t == SQL_TIMESTAMP || t == SQL_CHAR || t == SQL_VARCHAR;
        default: return true;
    }
}

// A length or position argument must be fixed when the statement is prepared.
bool constantLike(const ParseNode* arg) {
    // A nested scalar function is accepted whatever else the argument holds, so this test has to
    // come first. Otherwise a column, a character literal or a decimal literal rules the argument
    // out, while an integer literal or a marker passes.
    if (holdsKind(arg, kSymScalarFn)) return true;
    return !holdsKind(arg, kSymColName) && !holdsKind(arg, kTokCharLiteral) &&
           !holdsKind(arg, kTokDecnumLit);
}

// Types one argument, a bare parameter through the function's parameter table: 0, kPosted,
// or a message id not yet posted.
int32_t typeFnArg(Statement* stmt, const ScalarFnSignature* sig, int position, ParseNode* arg,
                  TableRefColumn** out) {
    int32_t rc = rcSemTypeExpr(stmt, arg, out);
    if (rc == kSemBareParam) {
        int found = 0;
        if (rcSemFnParamType(stmt, sig->code, position, out) < 0) return kPosted;
        if (rcSemTypeNode(stmt, arg, *out, &found) < 0) return kPosted;
    } else if (rc != 0) {
        return rc;
    }
    // Also run for a marker that has just been typed, so the parameter table and the signature's
    // classes have to agree. The class array counts from 0 and positions from 1.
    if (!fitsClass(stmt, sig->paramClass[position - 1], (*out)->sqlType))
        return kMsgIncompatibleExpr;
    return 0;
}

// Declared ahead for the posting wrapper below. rcSemTypeExpr calls it directly instead, since it
// hands unposted message ids up to a caller that adds the expression text.
int32_t typeScalarFn(Statement* stmt, ParseNode* fn, TableRefColumn** record);

}  // namespace

// For callers that want a plain 0 or -1 with everything posted. An id that typeScalarFn merely
// returned is posted here, and kPosted is recognised so that no second message follows.
int16_t rcSemTypeScalarFn(Statement* stmt, ParseNode* fn, TableRefColumn** record) {
    int32_t rc = typeScalarFn(stmt, fn, record);
    if (rc == 0) return 0;
    if (rc != kPosted) post(stmt, static_cast<uint32_t>(rc));
    return -1;
}

namespace {

// The result record starts as a copy of the first argument's and is then adjusted by function
// code, so nullability, length and collation carry over unless a step below changes them.
// Arguments are typed in order, and each failure ends the function.
int32_t typeScalarFn(Statement* stmt, ParseNode* fn, TableRefColumn** record) {
    auto* sig = reinterpret_cast<const ScalarFnSignature*>(fn->attr1);
    if (!sig) {
        post(stmt, kMsgUnsupportedSql);
        return kPosted;
    }
    auto fail = [stmt]() {
        post(stmt, kMsgNoMemory);
        return kPosted;
    };
    // Functions without arguments have nothing to copy, so their type and length follow from the
    // code alone. Codes 5, 31 and 43 yield text with the system collation.
    if (sig->paramCount == 0) {
        TableRefColumn* r = nullptr;
        switch (sig->code) {
            case 3: r = newTyped(stmt, SQL_DATE, 6); break;
            case 4: r = newTyped(stmt, SQL_TIME, 6); break;
            case 5: r = newTyped(stmt, SQL_CHAR, 31); break;
            case 31: r = newTyped(stmt, SQL_CHAR, 1); break;
            default: r = newTyped(stmt, SQL_CHAR, 128); break;
        }
        if (!r) return fail();
        if (sig->code == 5 || sig->code == 31 || sig->code == 43) collateOfSystem(stmt, r);
        *record = r;
        return 0;
    }
    static const uint8_t kCodes[] = {1,  2,  11, 12, 13, 14, 15, 21, 22, 23,
                                     24, 25, 33, 34, 35, 36, 41, 42, 44};
    bool known = false;
    // A code outside the list is refused before any argument is looked at, since the steps below
    // have no rule for its result type.
    for (uint8_t c : kCodes) known = known || c == sig->code;
    if (!known) {
        post(stmt, kMsgUnsupportedSql);
        return kPosted;
    }
    ParseNode* parms = fn->child && fn->child->next ? fn->child->next->next : nullptr;
    ParseNode* args[3] = {};
    int count = 0;
    // The argument list holds separators as well, so Expression nodes alone are collected, at most
    // three to stay within the array. A signature that asked for more than three would fail the
    // count test below.
    for (ParseNode* a = parms ? parms->child : nullptr; a && count < 3; a = a->next)
        if (a->kind == kSymExpression) args[count++] = a;
    if (count < static_cast<int>(sig->paramCount)) {
        post(stmt, kMsgUnsupportedSql);
        return kPosted;
    }
    TableRefColumn* first = nullptr;
    if (int32_t rc = typeFnArg(stmt, sig, 1, args[0], &first)) return rc;
    // A copy, because first may be the column descriptor shared by all references to that column;
    // changing its type here would change it for the rest of the statement.
    TableRefColumn* r = copyRecord(stmt, first);
    if (!r) return fail();
    switch (sig->code) {
        case 11:
        case 12:
        case 15:
        case 22:
        case 23:
        case 25:
        case 32:
        case 33:
        case 44:
            r->sqlType = SQL_INTEGER;
            r->length = 4;
            break;
        case 14:
        case 21:
        case 34:
        case 35:
        case 36:
        // These functions return text whose length is bounded by the first argument: a CHAR of
        // length 20 becomes a VARCHAR that keeps the length 20.
        case 41: r->sqlType = SQL_VARCHAR; break;
        default: break;
    }
    *record = r;
    if (sig->paramCount == 1) return 0;

    bool lengthArg = sig->code == 14 || sig->code == 34 || sig->code == 36 || sig->code == 41;
    // Tested before the argument is typed, so a column used as a length gives the message about
    // the length argument and not one about types.
    if (lengthArg && !constantLike(args[1])) {
        post(stmt, kMsgGeneral, kTextBadLengthArg);
        return kPosted;
    }
    TableRefColumn* second = nullptr;
    if (sig->code == 2) {
        // CONVERT: the target type's number stands under the TYPENUM node.
        ParseNode* typeNum = PrsFindNode(args[1], kKindTypeNum, nullptr, 0);
        ParseNode* id = typeNum ? PrsFindNode(typeNum->child, kTokIdentifier, nullptr, 0) : nullptr;
        int16_t target = id ? static_cast<int16_t>(std::atoi(id->text)) : 0;
        int16_t from = 0;
        rcTypeToSqlType(stmt, first->sqlType, &from);
        // The connection's conversion table decides first, from the SQL type of the source to the
        // target. A zero mask means the pair is not offered, and the conversion is refused here
        // instead of failing during execution.
        if (!rcInfoConvertMask(stmt->connection, from, target)) {
            post(stmt, kMsgRestrictedType);
            return kPosted;
        }
        if (isBinary(target)) {
            post(stmt, kMsgConvertTarget);
            return kPosted;
        }
        int16_t engine = 0;
        // The target is an SQL type number and the record needs the engine's type. A data source
        // without a matching type yields an error or 0, and both are reported as not capable.
        if (rcTypeMap(stmt, target, &engine) != 0 || engine == 0) {
            post(stmt, kMsgNotCapable);
            return kPosted;
        }
        uint32_t size = 0;
        rcTypeStorageSizeEx(stmt->connection, engine, &size);
        r->sqlType = engine;
        // Character targets get a fixed length of 255 and the others the storage size of their
        // type. Precision, scale and collation validity copied from the source are cleared, as
        // they describe the value before conversion.
        r->length = isChar(engine) ? 255 : static_cast<uint16_t>(size);
        r->precision = 0;
        r->scale = 0;
        r->valid = 0;
        return 0;
    }
    if (int32_t rc = typeFnArg(stmt, sig, 2, args[1], &second)) return rc;
    if (sig->code == 1) {
        // Two collations conflict when both operands have a valid one. A literal has none, so
        // joining it to a column passes, and the column's collation is taken over further down if
        // the literal came first.
        if (first->valid && second->valid && first->collation != second->collation) {
            post(stmt, kMsgCollateMismatch);
            return kMsgIncompatibleExpr;
        }
        uint32_t sum = static_cast<uint32_t>(first->length) + second->length;
        if (sum > kMaxConcatLength) sum = kMaxConcatLength;
        // Lengths of 100 and 155 add up to 255 and stay SQL_CHAR; 100 and 156 make 256 and become
        // SQL_LONGVARCHAR. A sum such as 70000 has been cut to 65500 by then and fits the 16-bit
        // length.
        r->sqlType = sum < 256 ? SQL_CHAR : SQL_LONGVARCHAR;
        r->length = static_cast<uint16_t>(sum);
        if (!first->valid && second->valid) {
            r->valid = second->valid;
            r->collation = second->collation;
        }
    } else if (sig->code == 24) {
        r->sqlType = rcTypeCommon(first->sqlType, second->sqlType);
    }
    // The first argument's nullable bit came with the copy, so adding the second's covers both.
    if (second->flags & kColumnNullable) r->flags |= kColumnNullable;
    if (sig->paramCount == 2) return 0;

    if (!constantLike(args[2])) {
        post(stmt, kMsgGeneral, kTextBadLengthArg);
        return kPosted;
    }
    TableRefColumn* third = nullptr;
    if (int32_t rc = typeFnArg(stmt, sig, 3, args[2], &third)) return rc;
    // A function with three arguments is marked nullable whatever its arguments are.
    r->flags |= kColumnNullable;
    return 0;
}

// The tables a query block names itself: TableName nodes outside nested subqueries.
void ownTables(ParseNode* node, std::vector<const TableRefInfo*>* tables) {
    for (; node; node = node->next) {
        // The subquery's own tables must not become visible to the enclosing block. To collect
        // them, the caller passes the subquery's child, which gets past this test.
        if (node->kind == kSymSubQuery) continue;
        if (node->kind == kSymTableName && node->attr1)
            tables->push_back(reinterpret_cast<const TableRefInfo*>(node->attr1));
        ownTables(node->child, tables);
    }
}

bool isCharLiteralValue(const ParseNode* n) {
    return n && (n->kind == kTokCharLiteral ||
                 (n->kind == kSymLiteral && n->child && n->child->kind == kTokCharLiteral));
}

}  // namespace

// Checks that each resolved column belongs to a table in scope, using allowed as a stack. For a
// query on A with a subquery on B, the list is {A} outside and {A, B} inside, so the subquery may
// refer to A while the outer query may not refer to B.
int16_t rcSemCheckSubqCols(Statement* stmt, std::vector<const TableRefInfo*>* allowed,
                           ParseNode* node) {
    for (; node; node = node->next) {
        // The later branches of a UNION are not walked from here; the walk goes on with the node's
        // next sibling.
        if (node->kind == kSymUnionOpt) continue;
        if (node->kind == kSymColName && node->attr1) {
            const TableRefColumn* col = recordOf(node);
            bool known = false;
            for (const TableRefInfo* t : *allowed)
                known = known || col->table == t || (t->cursor && col->cursor == t->cursor);
            if (!known) {
                post(stmt, kMsgBadSubqueryColumn);
                return -1;
            }
            continue;
        }
        if (node->kind == kSymSubQuery) {
            size_t before = allowed->size();
            ownTables(node->child, allowed);
            int16_t rc = rcSemCheckSubqCols(stmt, allowed, node->child);
            // Cut back to its former size before the result is looked at, so the caller gets its
            // scope back on failure too, and a following sibling subquery doesn't see this one's
            // tables.
            allowed->resize(before);
            if (rc < 0) return -1;
            continue;
        }
        if (rcSemCheckSubqCols(stmt, allowed, node->child) < 0) return -1;
    }
    return 0;
}

// Passes a wanted type down an expression; a target of 0 asks for nothing. A column below must
// have exactly that type, else the expression is incompatible. Needs the records of the operands
// in attr1, so it runs after rcSemTypeExpr.
int16_t rcSemPropagateType(Statement* stmt, ParseNode* node, int16_t target) {
    for (; node; node = node->next) {
        switch (node->kind) {
            case kSymScalarFn:
            case kSymSubQuery:
            case kSymIFCondExpr:
            // These nodes compute a type of their own, so what the surrounding expression wants
            // does not apply to the columns inside them.
            case kSymSetFunctionRef: continue;
            case kSymColName:
                if (target && node->attr1 && recordOf(node)->sqlType != target) {
                    post(stmt, kMsgIncompatibleExpr);
                    return -1;
                }
                continue;
            case kSymExpression: {
                ParseNode* first = node->child;
                if (first && first->next && isOperator(first->next->kind) && first->next->next &&
                    first->attr1 && first->next->next->attr1) {
                    int16_t l = recordOf(first)->sqlType;
                    int16_t r = recordOf(first->next->next)->sqlType;
                    int16_t t = target;
                    for (int16_t special : {int16_t{SQL_DATE}, int16_t{SQL_TIME},
                                            int16_t{SQL_TIMESTAMP}, kEngineNumeric})
                        if ((l == special && r == SQL_CHAR) || (r == special && l == SQL_CHAR))
                            t = special;
                    // The chosen type is kept in attr2 of the operator's Expression, 0 when
                    // nothing was asked for. It goes through uint16_t first so that a negative
                    // type number isn't sign-extended over the whole field.
                    node->attr2 = static_cast<uintptr_t>(static_cast<uint16_t>(t));
                    if (rcSemPropagateType(stmt, first, t) < 0) return -1;
                    continue;
                }
                if (rcSemPropagateType(stmt, first, target) < 0) return -1;
                continue;
            }
            default:
                if (rcSemPropagateType(stmt, node->child, target) < 0) return -1;
                continue;
        }
    }
    return 0;
}

int16_t rcSemCheckInList(Statement* stmt, ParseNode* in) {
    ParseNode* leftNode = in->child;
    // The left side normally has its record from rcSemCheckExpr, which runs before the predicate
    // checks, and is typed here when it hasn't.
    TableRefColumn* left = leftNode ? recordOf(leftNode) : nullptr;
    if (!left) {
        int32_t rc = rcSemTypeExpr(stmt, leftNode, &left);
        if (rc != 0) {
            if (rc == kSemBareParam) {
                post(stmt, kMsgParamUnknown);
            } else {
                postExprError(stmt, static_cast<uint32_t>(rc), leftNode, true);
            }
            return -1;
        }
    }
    ParseNode* right = PrsFindNode(in->child, kSymValueListORSubQuery, nullptr, 1);
    ParseNode* sub = right ? PrsFindNode(right->child, kSymSubQuery, nullptr, 1) : nullptr;
    if (sub) {
        // For IN (SELECT ...) the type compared is that of the subquery's first select item.
        ParseNode* list = PrsFindNode(sub->child, kSymSelSubList, nullptr, 0);
        ParseNode* item = list ? firstExpression(list->child) : nullptr;
        TableRefColumn* r = nullptr;
        int32_t rc = item ? rcSemTypeExpr(stmt, item, &r) : 0;
        if (rc != 0 && rc != kSemBareParam) {
            postExprError(stmt, static_cast<uint32_t>(rc), item, true);
            return -1;
        }
        if (r) return checkCompatible(stmt, left, r, kSymInPredicate, leftNode);
        return 0;
    }
    ParseNode* values = right ? PrsFindNode(right->child, kSymValueList, nullptr, 1) : nullptr;
    // A scratch record that takes the type of one list value after another. It is a copy, so the
    // left column's descriptor keeps its own type while the literals are described.
    TableRefColumn work = *left;
    for (ParseNode* v = values ? values->child : nullptr; v; v = v->next) {
        if (v->kind != kSymValue) continue;
        ParseNode* c = v->child;
        // A sign stands as a node of its own before the literal, so the type is read from the node
        // behind it.
        if (c && (c->kind == kTokPlus || c->kind == kTokMinus)) c = c->next;
        if (!c) continue;
        work.columnId = 0;
        work.cursor = nullptr;
        if (c->kind == kSymDynamicParm) {
            // Goes back to the left side's full record, as an earlier literal in the list may have
            // changed type and length: in c IN (5, ?) the 5 leaves an integer in work, yet the
            // marker must be described like c.
            work = *left;
            int found = 0;
            if (rcSemTypeNode(stmt, c, left, &found) < 0) return -1;
        } else if (isCharLiteralValue(c)) {
            const ParseNode* lit = c->kind == kSymLiteral ? c->child : c;
            work.sqlType = SQL_CHAR;
            work.length = static_cast<uint16_t>(std::strlen(lit->text));
        } else if (c->kind == kKindVendorStrLit ||
                   (c->child && c->child->kind == kKindVendorStrLit)) {
            const ParseNode* lit = c->kind == kKindVendorStrLit ? c : c->child;
            work.sqlType = SQL_CHAR;
            work.length = static_cast<uint16_t>(std::strlen(lit->text));
        } else if (c->kind == kTokUser) {
            work.sqlType = SQL_CHAR;
        } else if (c->kind == kSymLiteral) {
            const ParseNode* num = PrsFindNode(c->child, kTokUsintLit, nullptr, 0);
            if (num) {
                // An unsigned integer counts as SQL_INTEGER with length 4; a literal without one
                // is taken as SQL_DOUBLE with length 8.
                work.sqlType = SQL_INTEGER;
                work.length = 4;
            } else {
                work.sqlType = SQL_DOUBLE;
                work.length = 8;
            }
        }
        // Each value needs a record of its own, since work is overwritten by the next one and the
        // node keeps the pointer.
        TableRefColumn* copy = copyRecord(stmt, &work);
        if (!copy) {
            post(stmt, kMsgNoMemory);
            return -1;
        }
        v->attr1 = reinterpret_cast<uintptr_t>(copy);
        if (checkCompatible(stmt, left, copy, kSymInPredicate, leftNode) < 0) return -1;
    }
    return 0;
}

namespace {}  // namespace

// Returns 0 for a name that is a DOS device, which the system would open as a device and not as a
// table file, and 1 for a usable name. The test doesn't apply when the storage layer's
// databaseChange is set.
uint32_t rcTblNameNotDevice(Statement* stmt, const char* name) {
    if (stmt && stmt->storage.databaseChange) return 1;
    static const char* const kDevices[] = {"con",  "nul",  "prn",  "com1", "com2",
                                           "com3", "com4", "LPT1", "LPT2", "LPT3"};
    for (const char* d : kDevices)
        if (name && rcCpCompareNoCase(name, d) == 0) return 0;
    return 1;
}

// Appends the leaves of the tree to the buffer, each followed by a space. The buffer must hold a
// terminated string on entry, since the write position is its current length, which is how the
// callers' heading stays in front.
void rcSemExprText(const ParseNode* node, char* buffer, size_t limit) {
    for (; node; node = node->next) {
        size_t used = std::strlen(buffer);
        char piece[64];
        const char* text = node->text;
        if (node->kind == kKindTtCol) {
            // The text of this kind of node is a binary column number and not a string, so it must
            // not reach strlen; it is read as 16 bits and printed as a number.
            const uint16_t column = rdU16(node->text);
            std::snprintf(piece, sizeof piece, "TTCol %d", column);
            text = piece;
        } else if (node->kind == kSymSetFunctionRef && node->attr2) {
            std::snprintf(piece, sizeof piece, "SetRef ID: %d", static_cast<int>(node->attr2));
            text = piece;
        } else if (node->child) {
            rcSemExprText(node->child, buffer, limit);
            continue;
        } else if (!text || !*text) {
            PrsSymbolName(node->kind, piece, sizeof piece);
            text = piece;
        }
        size_t add = std::strlen(text) + 1;
        // A piece goes in whole or not at all. With a limit of 256 and 250 characters used, a
        // 4-letter word fills 250 to 253, the space 254 and the NUL 255; a 5-letter word would
        // need one byte more and ends this level of the walk.
        if (used + add + 1 > limit) return;
        std::memcpy(buffer + used, text, add - 1);
        buffer[used + add - 1] = ' ';
        buffer[used + add] = '\0';
    }
}

// Finds an unqualified column in the statement's tables, in list order, and returns the table
// reference's own descriptor. Whether letter case counts is decided by a flag of the storage
// layer.
int16_t rcSemResolveColumn(Statement* stmt, const char* columnName, TableRefColumn** column) {
    bool withCase = (stmt->storage.flags & kDrmFlagCaseColumns) != 0;
    TableRefColumn* hit = nullptr;
    for (uint32_t i = 0; !hit && i < rcListCount(stmt->tableRefs); ++i) {
        auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, i));
        for (uint32_t j = 0; !hit && j < rcListCount(ref->columns); ++j) {
            auto* c = static_cast<TableRefColumn*>(rcListAt(ref->columns, j));
            int cmp = withCase ? std::strcmp(c->name, columnName)
                               : rcCpCompareNoCase(c->name, columnName);
            if (cmp == 0) hit = c;
        }
    }
    if (!hit) {
        post(stmt, kMsgInvalidColumn, kTextBadColumn, columnName);
        return -1;
    }
    // Tested after the search so that the two errors stay apart: a name found nowhere is reported
    // as a bad column, and one that several tables offer as not unique.
    if (!rcTblColumnIsUnique(columnName, stmt)) {
        post(stmt, kMsgInvalidColumn, kTextNonUnique, columnName);
        return -1;
    }
    *column = hit;
    return 0;
}

// Finds a column through its qualifier. Tables and columns each have their own case flag. When a
// matching table lacks the column the search goes on, so a later reference of the same name can
// still supply it.
int16_t rcSemResolveTable(Statement* stmt, const char* qualifier, const char* columnName,
                          TableRefColumn** column) {
    bool tableCase = (stmt->storage.flags & kDrmFlagCaseTables) != 0;
    bool columnCase = (stmt->storage.flags & kDrmFlagCaseColumns) != 0;
    bool matched = false;
    for (uint32_t i = 0; i < rcListCount(stmt->tableRefs); ++i) {
        auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, i));
        // A correlation name replaces the table name: after FROM orders o, the qualifier o matches
        // and orders does not.
        const char* name = ref->correlationName[0] ? ref->correlationName : ref->tableName;
        int cmp = tableCase ? std::strcmp(name, qualifier) : rcCpCompareNoCase(name, qualifier);
        if (cmp != 0) continue;
        matched = true;
        for (uint32_t j = 0; j < rcListCount(ref->columns); ++j) {
            auto* c = static_cast<TableRefColumn*>(rcListAt(ref->columns, j));
            int ccmp = columnCase ? std::strcmp(c->name, columnName)
                                  : rcCpCompareNoCase(c->name, columnName);
            if (ccmp == 0) {
                *column = c;
                return 0;
            }
        }
    }
    // Tells the user which half was wrong: the column if some table bore the qualifier, otherwise
    // the table.
    if (matched)
        post(stmt, kMsgInvalidColumn, kTextBadColumn, columnName);
    else
        post(stmt, kMsgInvalidTable, kTextBadTable, qualifier);
    return -1;
}

// Symmetric test used for arithmetic and comparisons. Numeric types mix freely, and CHAR or
// VARCHAR goes with dates, times and exact numerics but not with other numbers. Binary fails even
// against itself, and DATE with TIMESTAMP fails here too; rcSemPredCompatible adds that pair for
// comparisons.
uint32_t rcTypesCompatible(Statement*, int16_t a, int16_t b) {
    if (isBinary(a) || isBinary(b)) return 0;
    if (a == b || (isNumeric(a) && isNumeric(b))) return 1;
    if (isChar(a) && isChar(b)) return rcTypeCharCompatible(a, b) ? 1 : 0;
    bool aShort = a == SQL_CHAR || a == SQL_VARCHAR;
    bool bShort = b == SQL_CHAR || b == SQL_VARCHAR;
    bool aTemporal = a == SQL_DATE || a == SQL_TIME || a == SQL_TIMESTAMP;
    bool bTemporal = b == SQL_DATE || b == SQL_TIME || b == SQL_TIMESTAMP;
    if ((aTemporal || a == kEngineNumeric) && bShort) return 1;
    if (aShort && (bTemporal || b == kEngineNumeric)) return 1;
    return 0;
}

// Sets type, length and, where needed, precision and collation of left op right. The left
// operand's type picks the group of rules, so order matters: a date minus an integer has a rule
// and an integer minus a date has none. Nullability is left to typeBinary.
int16_t rcSemBinaryType(Statement* stmt, const TableRefColumn* left, const TableRefColumn* right,
                        uint16_t op, TableRefColumn* out) {
    int16_t l = left->sqlType;
    int16_t r = right->sqlType;
    *out = TableRefColumn{};
    auto setType = [out](int16_t type, uint16_t length) {
        out->sqlType = type;
        out->length = length;
    };
    if (isNumeric(l)) {
        // A number plus a date gives the date's type, for numbers other than double, float and
        // currency. In every other case both sides must be compatible and the result is
        // arithmetic.
        if (op == kTokPlus && isDateOrStamp(r) && l != SQL_DOUBLE && l != SQL_FLOAT &&
            l != kEngineCurrency) {
            setType(r, right->length);
        } else if (rcTypesCompatible(stmt, l, r)) {
            if (l == kEngineNumeric || r == kEngineNumeric) {
                setType(kEngineNumeric, 38);
                out->precision = 74;
                out->scale = 37;
            } else {
                // Arithmetic without an exact numeric operand is done in double, so even integer
                // plus integer yields SQL_DOUBLE with length 8.
                setType(SQL_DOUBLE, 8);
            }
        } else {
            return kMsgIncompatibleExpr;
        }
        return 0;
    }
    if (isDateOrStamp(l)) {
        if (op == kTokPlus && isSmallInt(r))
            setType(l, left->length);
        else if (op == kTokMinus && isSmallInt(r))
            setType(l, left->length);
        else if (op == kTokMinus && (isDateOrStamp(r) || r == SQL_CHAR))
            setType(SQL_DOUBLE, 8);
        else
            return kMsgIncompatibleExpr;
        return 0;
    }
    if (l == SQL_TIME || l == SQL_BIT || isBinary(l)) return kMsgIncompatibleExpr;
    if (isChar(l)) {
        bool compatible = rcTypesCompatible(stmt, l, r) != 0;
        if (op == kTokPlus && compatible && isChar(r)) {
            if (left->valid && right->valid && left->collation != right->collation) {
                post(stmt, kMsgCollateMismatch);
                return kMsgIncompatibleExpr;
            }
            // With a type limit of 255, lengths of 100 and 50 keep the left type with length 150,
            // while 200 and 100 make 300 and switch to SQL_LONGVARCHAR. A limit of 0 means it is
            // not known, and the left type stays.
            uint32_t sum = static_cast<uint32_t>(left->length) + right->length;
            if (sum > kMaxConcatLength) sum = kMaxConcatLength;
            int16_t sqlType = 0;
            uint32_t maxLength = 0;
            if (rcTypeToSqlType(stmt, l, &sqlType) == 0) maxLength = rcTypeGetLength(stmt, sqlType);
            setType(maxLength && sum > maxLength ? SQL_LONGVARCHAR : l, static_cast<uint16_t>(sum));
            // The result keeps whichever collation is binding, the left one first, so that a
            // further concatenation can still detect a clash.
            const TableRefColumn* from = left->valid ? left : right;
            out->valid = from->valid;
            out->collation = from->collation;
            return 0;
        }
        if (op == kTokMinus && compatible && isDateOrStamp(r)) {
            setType(SQL_INTEGER, 4);
            return 0;
        }
        return kMsgIncompatibleExpr;
    }
    return 0;  // no type; only the nullable bit is carried
}

// Derives the type record of a node by its kind. Returns 0, kSemBareParam for a marker whose type
// has to come from outside, kPosted, or a message id the caller still has to post. The record may
// be a column's shared descriptor, so it must be copied before it is changed.
int32_t rcSemTypeExpr(Statement* stmt, ParseNode* node, TableRefColumn** record) {
    *record = nullptr;
    if (!node) return kMsgIncompatibleExpr;
    switch (node->kind) {
        case kTokUsintLit: {
            // Takes the narrowest type that holds the value: 200 is a tinyint, 300 a smallint and
            // 40000 an integer.
            unsigned long long v = std::strtoull(node->text, nullptr, 10);
            *record = v <= 255     ? newTyped(stmt, kEngineTinyint, 1)
                      : v <= 32767 ? newTyped(stmt, SQL_SMALLINT, 2)
                                   : newTyped(stmt, SQL_INTEGER, 4);
            break;
        }
        case kTokDecnumLit: {
            // Digits as the exact-number reader counts them, so that zeros padding the
            // fraction do not make a literal exact numeric.
            NumParseResult parsed;
            if (!rcNumParse(node->text, &parsed)) {
                *record = newTyped(stmt, SQL_DOUBLE, 8);
                break;
            }
            // Digits on both sides of the point decide: 12.5 has three and is a REAL where that
            // type exists, eight to sixteen digits give a DOUBLE, and from seventeen on the exact
            // numeric type is used where it is listed.
            uint32_t digits = static_cast<uint32_t>(parsed.intCount + parsed.fracCount);
            // Exact only where the data source lists an exact numeric type: its decimal
            // precision and scale would cut the literal otherwise, and the expression compiler
            // makes such a literal a double anyway.
            if (digits > 16 && rcTypeIsSupported2(stmt, kEngineNumeric))
                *record = newTyped(stmt, kEngineNumeric, 38);
            else if (digits < 8 && rcTypeExists(stmt->connection, SQL_REAL))
                *record = newTyped(stmt, SQL_REAL, 4);
            else
                *record = newTyped(stmt, SQL_DOUBLE, 8);
            break;
        }
        case kTokApproxNumLit: {
            double v = std::strtod(node->text, nullptr);
            double mag = v < 0 ? -v : v;
            // The bounds are the smallest normal and the largest finite single-precision value. So
            // 1E10 can be REAL and 1E300 is DOUBLE; zero lies below the lower bound and is DOUBLE
            // as well.
            bool real = mag >= 1.1754943508222875e-38 && mag <= 3.4028234663852886e38 &&
                        rcTypeExists(stmt->connection, SQL_REAL);
            *record = real ? newTyped(stmt, SQL_REAL, 4) : newTyped(stmt, SQL_DOUBLE, 8);
            break;
        }
        case kTokCharLiteral: {
            size_t n = std::strlen(node->text);
            // The quotes don't count towards the length: 'abc' has five characters of text and
            // length 3. Testing n again before the closing quote keeps a text of a single quote
            // from going below zero.
            if (n && node->text[0] == '\'') --n;
            if (n && node->text[std::strlen(node->text) - 1] == '\'') --n;
            *record = newTyped(stmt, SQL_CHAR, static_cast<uint16_t>(n));
            if (*record) collateOfSystem(stmt, *record);
            break;
        }
        case kTokUser:
            *record = newTyped(stmt, SQL_CHAR, 128);
            if (*record) collateOfSystem(stmt, *record);
            break;
        case kSymDynamicParm:
            *record = newTyped(stmt, kSemUnknownParamType, 40);
            // The placeholder record is returned along with kSemBareParam, so callers can copy
            // from it even before the marker has a type.
            if (!*record) break;
            return kSemBareParam;
        case kSymColName:
            if (resolveColName(stmt, node) < 0) return kPosted;
            *record = recordOf(node);
            return 0;
        case kTokLParen: return rcSemTypeExpr(stmt, node->next, record);
        case kTokPlus:
        case kTokMinus: {
            TableRefColumn* operand = nullptr;
            int32_t rc = rcSemTypeExpr(stmt, node->next, &operand);
            // A signed bare parameter is still bare: it takes its type from the other
            // operand, through its own record.
            if (rc == kSemBareParam) {
                *record = operand;
                return rc;
            }
            if (rc != 0) return rc;
            if (!isNumeric(operand->sqlType)) return kMsgIncompatibleExpr;
            *record = node->kind == kTokMinus ? copyRecord(stmt, operand) : operand;
            break;
        }
        case kTokCount: {
            ParseNode* arg = node->next ? node->next->next : nullptr;
            // COUNT(DISTINCT col): the argument follows the DISTINCT keyword of the parent.
            if (node->parent && node->parent->kind == kSymDistinctFnOpParen)
                arg = node->parent->next ? node->parent->next->next : nullptr;
            int32_t rc = typeSetFunction(stmt, kTokCount, arg, record);
            return rc;
        }
        case kSymAllFn: {
            ParseNode* op = node->child;
            ParseNode* arg = op && op->next ? op->next->next : nullptr;
            return typeSetFunction(stmt, op && op->child ? op->child->kind : 0, arg, record);
        }
        case kSymDistinctFn: {
            ParseNode* head = node->child;
            ParseNode* fn = head ? head->child : nullptr;
            ParseNode* arg = head && head->next ? head->next->next : nullptr;
            uint16_t kind =
                fn ? (fn->kind == kSymDistAllFnOp && fn->child ? fn->child->kind : fn->kind) : 0;
            return typeSetFunction(stmt, kind, arg, record);
        }
        case kSymSubQuery: {
            ParseNode* list = PrsFindNode(node->child, kSymSelSubList, nullptr, 0);
            ParseNode* item = firstExpression(list ? list->child : nullptr);
            if (!item) return kMsgIncompatibleExpr;
            // A subquery used as a value has the type of its first select item.
            return rcSemTypeExpr(stmt, item, record);
        }
        case kSymScalarFn: return typeScalarFn(stmt, node, record);
        case kSymIFCondExpr: {
            ParseNode* cond = PrsFindNode(node->child, kSymSearchCond, nullptr, 1);
            if (cond) {
                // The condition is a search condition of its own inside an expression. Names and
                // expressions are resolved first and its predicates checked after that, the same
                // order rcSemCheckSelect uses for the whole statement.
                uint32_t crc = rcSemCheckExpr(stmt, cond->child);
                if (crc & 0xFFFF) return static_cast<int32_t>(crc & 0xFFFF);
                if (rcSemCheckPredicate(stmt, cond->child) < 0) return kPosted;
            }
            ParseNode* thenNode = cond && cond->next ? cond->next->next : nullptr;
            ParseNode* elseNode = thenNode && thenNode->next ? thenNode->next->next : nullptr;
            TableRefColumn* a = nullptr;
            TableRefColumn* b = nullptr;
            int32_t rc = rcSemTypeExpr(stmt, thenNode, &a);
            // Neither branch may be a bare marker, since the branches are typed on their own and
            // not from each other.
            if (rc != 0) return rc == kSemBareParam ? kMsgIncompatibleExpr : rc;
            rc = rcSemTypeExpr(stmt, elseNode, &b);
            if (rc != 0) return rc == kSemBareParam ? kMsgIncompatibleExpr : rc;
            TableRefColumn* r = copyRecord(stmt, a);
            if (!r) break;
            if (a->sqlType != b->sqlType) {
                if (!isNumeric(a->sqlType) || !isNumeric(b->sqlType)) return kMsgIncompatibleExpr;
                r->sqlType = b->sqlType == kEngineNumeric ? kEngineNumeric : SQL_DOUBLE;
            }
            // The result must have room for either branch: lengths 10 and 25 give 25.
            if (b->length > r->length) r->length = b->length;
            node->attr1 = reinterpret_cast<uintptr_t>(r);
            *record = r;
            return 0;
        }
        case kKindTypeNum: *record = newTyped(stmt, SQL_INTEGER, 4); break;
        case kKindVendorStrLit: {
            int16_t engine = 0;
            uint32_t size = 0;
            rcTypeMap(stmt, static_cast<int16_t>(node->attr1), &engine);
            rcTypeStorageSizeEx(stmt->connection, engine, &size);
            *record = newTyped(stmt, engine, static_cast<uint16_t>(size));
            node->attr2 = 0;
            break;
        }
        case kSymExpression: {
            ParseNode* first = node->child;
            // An operator between two operands is recognised by its shape, with an Expression on
            // the right. Other forms, such as a parenthesised or signed one, take the type of what
            // they contain.
            if (first && first->next && isOperator(first->next->kind) && first->next->next &&
                first->next->next->kind == kSymExpression)
                return typeBinary(stmt, node, record);
            int32_t rc = rcSemTypeExpr(stmt, first, record);
            if (rc == 0) node->attr1 = reinterpret_cast<uintptr_t>(*record);
            // In an UPDATE a lone marker gets its record straight away, still of unknown type. The
            // bare result is returned all the same, so an enclosing comparison can give it a real
            // type later.
            if (rc == kSemBareParam && stmt->kind == kKindUpdate) {
                int found = 0;
                if (rcSemTypeNode(stmt, first, nullptr, &found) < 0) return kPosted;
            }
            return rc;
        }
        default:
            if (node->child) return rcSemTypeExpr(stmt, node->child, record);
            *record = newTyped(stmt, 0, 0);
            break;
    }
    // The cases that get here have just asked for a record, so a null one means the pool had no
    // memory.
    return *record ? 0 : kMsgNoMemory;
}

// Fills the description of one marker for the application. It may be called again for the same
// number as better type knowledge arrives, and each call starts from an empty description.
int16_t rcSemSetParamType(Statement* stmt, uint32_t number, const TableRefColumn* record) {
    if (!stmt->paramDescs) {
        stmt->paramDescs = rcListCreate(8, sizeof(ParamDesc), 0, 0);
        if (!stmt->paramDescs) {
            post(stmt, kMsgNoMemory);
            return -1;
        }
    }
    // Markers can be typed out of order, so the list grows until the entry exists: number 3 with
    // one entry present adds three. Those in between stay undescribed until their own turn.
    while (rcListCount(stmt->paramDescs) <= number) {
        if (!rcListAppendNew(stmt->paramDescs)) {
            post(stmt, kMsgNoMemory);
            return -1;
        }
    }
    auto* desc = static_cast<ParamDesc*>(rcListAt(stmt->paramDescs, number));
    *desc = ParamDesc{};
    // A marker of unknown type has its entry, which is left empty, and that is no error here.
    if (!record || record->sqlType == kSemUnknownParamType) return 0;
    int16_t sqlType = 0;
    rcTypeToSqlType(stmt, record->sqlType, &sqlType);
    uint32_t index = 0;
    bool listed = rcTypeFind(stmt->connection, 1, sqlType, &index) == 0;
    if (listed) desc->typeIndex = index;
    desc->precision = rcTypePrecision(record->sqlType, record->length, record->precision);
    desc->scale = sqlType == SQL_DECIMAL
                      ? static_cast<uint16_t>(rcTypeScale(record->sqlType, record->scale))
                      : 0;
    // A marker is never a bare column reference, so its 0x400 bit always goes.
    desc->attributes = listed ? rcSemTypeAttributes(stmt->connection, index, record->flags, false)
                              : ((record->flags & kColumnNullable) ? kTypeNullable : 0);
    return 0;
}

uint32_t rcSemTypeAttributes(const Connection* con, uint32_t typeIndex, uint16_t flags,
                             bool bareColumn) {
    // The type block holds a row for every map entry, listed or not.
    uint32_t attributes = con && con->typeTable && typeIndex < con->typeMapCount
                              ? con->typeTable[typeIndex].attributes
                              : 0;
    // The type row says what the type can do and the record what this value does. A bit such as
    // nullable thus survives only if both have it, while the signedness flags of the record
    // replace the row's.
    if (!(flags & kColumnNullable)) attributes &= ~kTypeNullable;
    if (flags & kRecordUnsigned) attributes = (attributes | kTypeUnsigned) & ~kTypeSigned;
    if (flags & kRecordSigned) attributes = (attributes | kTypeSigned) & ~kTypeUnsigned;
    if (!(bareColumn && (flags & kColumnFlag400))) attributes &= ~kTypeAttr400;
    return attributes;
}

// Gives every marker in the subtree a record and a description, and sets *found when there was
// one. Each marker receives its own copy of the record; a null record means unknown type. Callers
// clear found beforehand, as it is not reset here.
int16_t rcSemTypeNode(Statement* stmt, ParseNode* subtree, const TableRefColumn* record,
                      int* found) {
    if (!subtree) return 0;
    if (subtree->kind == kSymDynamicParm) {
        TableRefColumn* r =
            record ? copyRecord(stmt, record) : newTyped(stmt, kSemUnknownParamType, 40);
        if (!r) {
            post(stmt, kMsgNoMemory);
            return -1;
        }
        subtree->attr1 = reinterpret_cast<uintptr_t>(r);
        *found = 1;
        // The expression compiler and the execution find the marker's record by its number.
        if (subtree->attr2 > kMaxMarkerIndex) {
            post(stmt, kMsgUnsupportedSql);
            return -1;
        }
        DynParam* param = nullptr;
        if (rcParamGetOrCreate(stmt, static_cast<uint16_t>(subtree->attr2), &param) < 0) return -1;
        param->markerType = markerType(stmt, record);
        return rcSemSetParamType(stmt, static_cast<uint32_t>(subtree->attr2), r);
    }
    // The node's own subtree only, never its siblings.
    for (ParseNode* c = subtree->child; c; c = c->next)
        if (rcSemTypeNode(stmt, c, record, found) < 0) return -1;
    // An Expression around the marker may hold the record of unknown type it was given before
    // the marker was typed: it takes the marker's, so that whatever compiles the operand reads
    // the value in the type and at the length given (not at the placeholder's 40 characters).
    const auto* own = reinterpret_cast<const TableRefColumn*>(subtree->attr1);
    if (subtree->kind != kSymExpression || !own || own->sqlType != kSemUnknownParamType) return 0;
    const ParseNode* marker = PrsFindNode(subtree->child, kSymDynamicParm, nullptr, 0);
    const auto* typed = marker ? reinterpret_cast<const TableRefColumn*>(marker->attr1) : nullptr;
    if (typed && typed->sqlType != kSemUnknownParamType) subtree->attr1 = marker->attr1;
    return 0;
}

// Returns 0 when the two sides can be compared, else the id of the message, which is not posted
// here. Binary operands come first so that they get a message of their own.
uint16_t rcSemPredCompatible(Statement* stmt, const TableRefColumn* left,
                             const TableRefColumn* right, uint16_t op) {
    int16_t l = left->sqlType;
    int16_t r = right->sqlType;
    if (isBinary(l) || isBinary(r)) return kMsgCompareBinary;
    if (rcTypesCompatible(stmt, l, r)) return 0;
    // A bit on the left may be tested for equality, inequality or membership against a number; an
    // ordering such as less-than is not accepted.
    if (l == SQL_BIT && (op == kTokEq || op == kTokNe || op == kSymInPredicate) && isNumeric(r))
        return 0;
    if ((l == SQL_DATE && r == SQL_TIMESTAMP) || (l == SQL_TIMESTAMP && r == SQL_DATE)) return 0;
    return kMsgPredIncompatible;
}

int16_t rcSemCheckOnCond(Statement* stmt, ParseNode* leftOuterJoin) {
    // Covers everything below the join node, so a literal at any depth makes the outer join fail,
    // and this is reported before any question of scope.
    if (holdsKind(leftOuterJoin, kSymLiteral)) {
        post(stmt, kMsgSyntax, kTextOnLiteral);
        return -1;
    }
    // A growing list, so that a join over any number of tables is checked whole.
    std::vector<const TableRefInfo*> tables;
    collectTables(leftOuterJoin->child, &tables);
    return checkOnColumns(stmt, leftOuterJoin->child, tables);
}

// Resolves names and types expressions over a whole chain of nodes. It leaves its results in attr1
// of the nodes, which the ON, predicate and subquery checks read afterwards. A result with
// non-zero low 16 bits is a failure that has been posted.
uint32_t rcSemCheckExpr(Statement* stmt, ParseNode* node) {
    for (; node; node = node->next) {
        switch (node->kind) {
            case kSymColName:
                if (resolveColName(stmt, node) < 0) return kPosted;
                break;
            // Renamed for good, so that the later checks, which look for Expression nodes, also
            // find the pattern of a LIKE.
            case kSymPatternValue: node->kind = kSymExpression; [[fallthrough]];
            case kSymExpression: {
                TableRefColumn* r = nullptr;
                int32_t rc = rcSemTypeExpr(stmt, node, &r);
                if (rc != 0 && rc != kSemBareParam) {
                    postExprError(stmt, static_cast<uint32_t>(rc), node, false);
                    return kPosted;
                }
                // A bare marker's Expression gets the record of unknown type here. rcSemTypeNode
                // looks for exactly that record and replaces it once the marker has been typed.
                if (r && !node->attr1) node->attr1 = reinterpret_cast<uintptr_t>(r);
                if (rc == 0 && rcSemPropagateType(stmt, node, 0) < 0) {
                    postExprError(stmt, kPosted, node, false);
                    return kPosted;
                }
                if (r && node->attr1 && PrsFindAncestor(node, kSymSelSubListItem)) {
                    // The described type must be one the data source lists; a column's own
                    // descriptor is left alone.
                    TableRefColumn* own = recordOf(node);
                    // A cursor marks the table's own descriptor. The type is substituted on a
                    // copy, because predicates and other references to the column must go on
                    // seeing the stored type.
                    if (own->cursor) own = copyRecord(stmt, own);
                    if (!own) {
                        post(stmt, kMsgNoMemory);
                        return kPosted;
                    }
                    rcTypeSubstitute(stmt, &own->sqlType, &own->length, &own->precision,
                                     &own->scale);
                    node->attr1 = reinterpret_cast<uintptr_t>(own);
                }
                break;
            }
            case kSymGroupByOpt:
            case kSymOrderByOpt: {
                // The children come first: the binary test below reads the records that this call
                // attaches to the expressions.
                uint32_t rc = rcSemCheckExpr(stmt, node->child);
                if (rc & 0xFFFF) return rc;
                for (ParseNode* e = PrsFindNode(node->child, kSymExpression, nullptr, 0); e;
                     e = PrsFindNode(node->child, kSymExpression, e, 1)) {
                    if (e->attr1 && isBinary(recordOf(e)->sqlType)) {
                        post(stmt,
                             node->kind == kSymGroupByOpt ? kMsgGroupByType : kMsgOrderByType);
                        return kPosted;
                    }
                }
                break;
            }
            case kSymLeftOuterJoin: {
                // Tables and columns below the join have to be resolved before the ON check, which
                // compares the column's table with the tables found there.
                uint32_t rc = rcSemCheckExpr(stmt, node->child);
                if (rc & 0xFFFF) return rc;
                if (rcSemCheckOnCond(stmt, node) < 0) return kPosted;
                break;
            }
            case kSymTableName: {
                const ParseNode* id = node->child;
                if (id && id->kind == kTokPath) id = id->next;
                if (id && !rcTblNameNotDevice(stmt, id->text)) {
                    post(stmt, kMsgInvalidTable);
                    return kPosted;
                }
                const char* name = id ? id->text : "";
                // A table with a correlation name is looked up under that name. The name sits at
                // the bottom of the correlation node, so the loop goes down to the leaf.
                if (node->next && node->next->kind == kSymCorNameOpt && node->next->child) {
                    const ParseNode* cor = node->next->child;
                    while (cor && cor->child) cor = cor->child;
                    if (cor && cor->text && *cor->text) name = cor->text;
                }
                // From here on the TableName node leads to its table reference, which
                // collectTables and ownTables rely on.
                node->attr1 = reinterpret_cast<uintptr_t>(rcTblFindRef(stmt, name, nullptr));
                break;
            }
            default: {
                uint32_t rc = rcSemCheckExpr(stmt, node->child);
                if (rc & 0xFFFF) return rc;
                break;
            }
        }
    }
    return 0;
}

// Checks operand types predicate by predicate and gives markers the type of what they are compared
// with. Children are visited first for IN and comparisons, so predicates inside their subqueries
// are checked before the outer one. Expects the names resolved by rcSemCheckExpr.
int16_t rcSemCheckPredicate(Statement* stmt, ParseNode* node) {
    for (; node; node = node->next) {
        switch (node->kind) {
            case kSymNullPredicate: break;
            case kSymInPredicate:
                if (rcSemCheckPredicate(stmt, node->child) < 0) return -1;
                if (rcSemCheckInList(stmt, node) < 0) return -1;
                break;
            case kSymComparePredicate:
            case kSymQuantifiedPredicate: {
                if (rcSemCheckPredicate(stmt, node->child) < 0) return -1;
                ParseNode* leftNode = firstExpression(node->child);
                ParseNode* opNode = PrsFindNode(node->child, kSymCompareOp, nullptr, 1);
                ParseNode* rightNode = opNode ? firstExpression(opNode->next) : nullptr;
                if (node->kind == kSymQuantifiedPredicate && rightNode) {
                    // For a quantified comparison the right side is a query, so its first select
                    // item is the operand to compare with.
                    ParseNode* list = PrsFindNode(opNode->next, kSymSelSubList, nullptr, 0);
                    rightNode = list ? firstExpression(list->child) : rightNode;
                }
                if (!leftNode || !rightNode) break;
                TableRefColumn* l = nullptr;
                TableRefColumn* r = nullptr;
                if (typePair(stmt, leftNode, rightNode, &l, &r) < 0) return -1;
                uint16_t op = opNode && opNode->child ? opNode->child->kind : kTokEq;
                if (checkCompatible(stmt, l, r, op, leftNode) < 0) return -1;
                break;
            }
            case kSymBetweenPredicate: {
                ParseNode* value = node->child;
                ParseNode* low = value ? firstExpression(value->next) : nullptr;
                ParseNode* high = low ? firstExpression(low->next) : nullptr;
                if (!high) break;
                TableRefColumn *v = nullptr, *lo = nullptr, *hi = nullptr;
                int32_t vrc = rcSemTypeExpr(stmt, value, &v);
                int32_t lrc = rcSemTypeExpr(stmt, low, &lo);
                int32_t hrc = rcSemTypeExpr(stmt, high, &hi);
                for (auto [rc, n] :
                     {std::pair{vrc, value}, std::pair{lrc, low}, std::pair{hrc, high}})
                    if (rc != 0 && rc != kSemBareParam) {
                        postExprError(stmt, rc, n, true);
                        return -1;
                    }
                int found = 0;
                // In ? BETWEEN a AND b the value takes its type from the low bound, and both
                // bounds must have one. In the other direction a marker as bound takes the value's
                // type, so c BETWEEN ? AND ? types both markers like c.
                if (vrc == kSemBareParam) {
                    if (lrc == kSemBareParam || hrc == kSemBareParam) {
                        post(stmt, kMsgParamUnknown);
                        return -1;
                    }
                    if (rcSemTypeNode(stmt, value, lo, &found) < 0) return -1;
                    v = lo;
                }
                if (lrc == kSemBareParam) {
                    if (rcSemTypeNode(stmt, low, v, &found) < 0) return -1;
                    lo = v;
                }
                if (hrc == kSemBareParam) {
                    if (rcSemTypeNode(stmt, high, v, &found) < 0) return -1;
                    hi = v;
                }
                if (checkCompatible(stmt, v, lo, kSymBetweenPredicate, value) < 0 ||
                    checkCompatible(stmt, v, hi, kSymBetweenPredicate, value) < 0)
                    return -1;
                break;
            }
            case kSymLikePredicate: {
                ParseNode* value = node->child;
                ParseNode* pattern = value && value->next ? value->next->next : nullptr;
                if (!pattern) break;
                TableRefColumn *v = nullptr, *p = nullptr;
                int32_t vrc = rcSemTypeExpr(stmt, value, &v);
                int32_t prc = rcSemTypeExpr(stmt, pattern, &p);
                for (auto [rc, n] : {std::pair{vrc, value}, std::pair{prc, pattern}})
                    if (rc != 0 && rc != kSemBareParam) {
                        postExprError(stmt, rc, n, true);
                        return -1;
                    }
                int found = 0;
                // Two markers are allowed in a LIKE, unlike in a comparison, since the predicate
                // itself implies text: both become SQL_CHAR with length 256.
                if (vrc == kSemBareParam && prc == kSemBareParam) {
                    TableRefColumn* c = newTyped(stmt, SQL_CHAR, 256);
                    if (!c) {
                        post(stmt, kMsgNoMemory);
                        return -1;
                    }
                    v = p = c;
                    if (rcSemTypeNode(stmt, value, c, &found) < 0) return -1;
                    if (rcSemTypeNode(stmt, pattern, c, &found) < 0) return -1;
                } else if (vrc == kSemBareParam) {
                    if (rcSemTypeNode(stmt, value, p, &found) < 0) return -1;
                    v = p;
                } else if (prc == kSemBareParam) {
                    if (rcSemTypeNode(stmt, pattern, v, &found) < 0) return -1;
                }
                // Tested after the markers have their types, so v is the final type of the value.
                // Text, dates and timestamps can be matched against a pattern; a number is
                // refused.
                if (!isChar(v->sqlType) && !isDateOrStamp(v->sqlType)) {
                    postExprError(stmt, kMsgIncompatibleExpr, value, true);
                    return -1;
                }
                break;
            }
            default:
                if (rcSemCheckPredicate(stmt, node->child) < 0) return -1;
                break;
        }
    }
    return 0;
}

// Levels the lengths of character columns across the branches of a UNION, so that rows from every
// branch fit one column description. The first pass finds the longest length at each position, the
// second writes it back: CHAR 10 and CHAR 25 both end as 25. Needs the records already attached to
// the select items.
int16_t rcSemUnionOpt(Statement*, ParseNode* root) {
    if (!root || !PrsFindNode(root, kSymUnionOpt, nullptr, 0)) return 0;
    constexpr size_t kMaxItems = 300;
    std::vector<uint16_t> longest(kMaxItems, 0);
    auto itemRecord = [](ParseNode* item) -> TableRefColumn* {
        ParseNode* e = item->child && item->child->kind == kSymExpression ? item->child : nullptr;
        return e && e->attr1 ? recordOf(e) : nullptr;
    };
    for (ParseNode* list = PrsFindNode(root, kSymSelSubList, nullptr, 0); list;
         list = PrsFindNode(root, kSymSelSubList, list, 0)) {
        size_t position = 0;
        for (ParseNode* item = list->child; item && position < kMaxItems; item = item->next) {
            if (item->kind != kSymSelSubListItem) continue;
            if (TableRefColumn* r = itemRecord(item))
                longest[position] = std::max(longest[position], r->length);
            ++position;
        }
    }
    for (ParseNode* list = PrsFindNode(root, kSymSelSubList, nullptr, 0); list;
         list = PrsFindNode(root, kSymSelSubList, list, 0)) {
        size_t position = 0;
        for (ParseNode* item = list->child; item && position < kMaxItems; item = item->next) {
            if (item->kind != kSymSelSubListItem) continue;
            ParseNode* col = PrsFindNode(item->child, kSymColName, nullptr, 0);
            if (!col) break;
            TableRefColumn* r = itemRecord(item);
            // The item's record and the column's descriptor can be separate records after the type
            // substitution for select items, so both get the new length.
            if (r && isChar(r->sqlType)) r->length = longest[position];
            if (col->attr1 && isChar(recordOf(col)->sqlType))
                recordOf(col)->length = longest[position];
            ++position;
        }
    }
    return 0;
}

namespace {

// The arguments of an extended predicate: its children between the commas, in order.
std::vector<ParseNode*> extPredArgs(ParseNode* pred) {
    // Positions in this list are what TamFindProcedure and the procedure's column list are asked
    // with, so the commas must not be counted.
    std::vector<ParseNode*> args;
    for (ParseNode* c = pred->child; c; c = c->next)
        if (c->kind != kTokComma) args.push_back(c);
    return args;
}

// The identifier of an argument that is an unqualified bare column reference, else null.
ParseNode* bareIdentifier(ParseNode* arg) {
    // With a table qualifier the first child is not a ColId and the result is null, so a qualified
    // name can't be taken for a procedure.
    ParseNode* col = arg && arg->kind == kSymExpression ? PrsExprColName(arg) : nullptr;
    ParseNode* id =
        col && col->child && col->child->kind == kSymColId ? col->child->child : nullptr;
    return id && id->kind == kTokIdentifier && !id->next ? id : nullptr;
}

// The argument that names the predicate's procedure, with its position; null when the
// predicate has not been named yet.
ParseNode* extPredName(const std::vector<ParseNode*>& args, uint32_t* position) {
    for (uint32_t i = 0; i < args.size(); ++i) {
        if (args[i]->kind == kKindExtPredName) {
            *position = i;
            return args[i];
        }
    }
    return nullptr;
}

List* procedureList(Statement* stmt) {
    return stmt->connection ? rcConGetProcedureList(stmt->connection) : nullptr;
}

// Puts replacement in old's place in the child chain of parent and relinks the chain.
void replaceChild(ParseNode* parent, ParseNode* old, ParseNode* replacement) {
    // Takes over the successor before old->next is cleared below; the other way round the rest of
    // the chain would be lost.
    replacement->next = old->next;
    if (parent->child == old) {
        parent->child = replacement;
    } else {
        ParseNode* before = parent->child;
        while (before && before->next != old) before = before->next;
        if (before) before->next = replacement;
    }
    old->next = nullptr;
    PrsLinkTree(parent->child);
    parent->child->parent = parent;
}

}  // namespace

// Finds in each extended predicate the argument that names a procedure. It must run before
// rcSemCheckExpr: the name is parsed as a column reference and would be reported there as an
// unknown column.
int16_t rcSemExtPredicate(Statement* stmt, ParseNode* tree) {
    List* procedures = procedureList(stmt);
    for (ParseNode* pred = PrsFindNode(tree, kSymVendorStringPredicate, nullptr, 0); pred;
         pred = PrsFindNode(tree, kSymVendorStringPredicate, pred, 0)) {
        std::vector<ParseNode*> args = extPredArgs(pred);
        uint32_t position = 0;
        // A predicate that already has its naming node is skipped, so a second run over the same
        // tree changes nothing.
        if (extPredName(args, &position)) continue;
        const char* tried = "";
        ParseNode* naming = nullptr;
        for (uint32_t i = 0; i < args.size() && !naming; ++i) {
            ParseNode* id = bareIdentifier(args[i]);
            if (!id) continue;
            tried = id->text;
            // The position counts along with the name, and the first argument that matches ends
            // the search.
            if (TamFindProcedure(procedures, id->text, i)) naming = args[i];
        }
        if (!naming) {
            // The message carries the name itself, after its SQLSTATE.
            std::string text = format(kMsgBadExtPredicate, tried);
            rcStmtAddError(stmt, kMsgBadExtPredicate, 0, text.size() > 5 ? text.c_str() + 5 : "");
            return -1;
        }
        ParseNode* id = bareIdentifier(naming);
        ParseNode* name = PrsNewNode(stmt->parsePool, kKindExtPredName, nullptr);
        if (!name) {
            post(stmt, kMsgNoMemory);
            return -1;
        }
        // The identifier moves under the naming node, which takes the argument's place; the
        // column reference it stood in is dropped from the tree.
        name->child = id;
        id->prev = nullptr;
        replaceChild(pred, naming, name);
    }
    return 0;
}

// Gives types to the bare markers among the arguments of extended predicates. The type comes from
// the procedure's description of that argument, or else from the column arguments. Runs after
// rcSemCheckExpr, as the columns must have their descriptors.
int16_t rcSemExtPredTypes(Statement* stmt, ParseNode* tree) {
    List* procedures = procedureList(stmt);
    for (ParseNode* pred = PrsFindNode(tree, kSymVendorStringPredicate, nullptr, 0); pred;
         pred = PrsFindNode(tree, kSymVendorStringPredicate, pred, 0)) {
        std::vector<ParseNode*> args = extPredArgs(pred);
        uint32_t namePosition = 0;
        ParseNode* name = extPredName(args, &namePosition);
        if (!name || !name->child) continue;
        TamProcedure* proc = TamFindProcedure(procedures, name->child->text, namePosition);
        // The common type of the column arguments, and a column of that type to copy.
        int16_t common = 0;
        for (ParseNode* arg : args) {
            ParseNode* col = arg->kind == kSymExpression ? PrsExprColName(arg) : nullptr;
            if (col && col->attr1)
                common =
                    common ? rcTypeCommon(common, recordOf(col)->sqlType) : recordOf(col)->sqlType;
        }
        const TableRefColumn* commonColumn = nullptr;
        for (ParseNode* arg : args) {
            ParseNode* col = arg->kind == kSymExpression ? PrsExprColName(arg) : nullptr;
            // The common type can be one that none of the columns has. Then there is no record to
            // copy, and a marker the procedure doesn't describe is refused.
            if (!commonColumn && col && col->attr1 && recordOf(col)->sqlType == common)
                commonColumn = recordOf(col);
        }
        for (uint32_t i = 0; i < args.size(); ++i) {
            if (args[i]->kind != kSymExpression) continue;
            TableRefColumn* typed = nullptr;
            if (rcSemTypeExpr(stmt, args[i], &typed) != kSemBareParam) continue;
            auto* described =
                proc ? static_cast<const TamProcColumn*>(rcListAt(proc->columns, i)) : nullptr;
            int16_t engine = 0;
            TableRefColumn* record = nullptr;
            if (described &&
                rcTypeFromDrmType(stmt, static_cast<int16_t>(described->value), &engine) == 0 &&
                engine != 0) {
                uint32_t size = 0;
                rcTypeStorageSizeEx(stmt->connection, engine, &size);
                record =
                    newTyped(stmt, engine,
                             static_cast<uint16_t>(std::min<uint32_t>(size, kMaxConcatLength)));
            } else if (commonColumn) {
                record = copyRecord(stmt, commonColumn);
            } else {
                post(stmt, kMsgPredIncompatible);
                return -1;
            }
            if (!record) {
                post(stmt, kMsgNoMemory);
                return -1;
            }
            int found = 0;
            if (rcSemTypeNode(stmt, args[i], record, &found) < 0 || !found) {
                post(stmt, kMsgPredIncompatible);
                return -1;
            }
            // The Expression takes the same record as its marker, replacing the one of unknown
            // type it got in rcSemCheckExpr.
            args[i]->attr1 = reinterpret_cast<uintptr_t>(record);
        }
    }
    return 0;
}

// Runs the semantic steps in the order they depend on each other: number the markers, open the
// tables, name the extended predicates, resolve and type expressions, then check predicates and
// subquery scope. The first failure ends it with -1.
int16_t rcSemCheckSelect(Statement* stmt) {
    ParseNode* root = stmt->parseRoot;
    if (!root) return 0;
    int16_t unsupported = rcPrsReportUnsupported(stmt, root);
    if (unsupported) {
        rcStmtAddError(stmt, static_cast<uint32_t>(unsupported), 0, nullptr);
        return -1;
    }
    uint32_t markers = 0;
    // Comes before any typing, since rcSemTypeNode stores a marker's type under the number given
    // here.
    numberParams(root, &markers);
    if (prepareMarkerRecords(stmt, markers) < 0) return -1;
    if (!stmt->tableRefs && rcTblListCreate(stmt) < 0) return -1;
    if (rcTblOpenAll(stmt, root) < 0) return -1;
    // A CREATE TABLE has no expressions to check, so it is done once the tables are handled.
    if (stmt->kind == kKindCreateTable) return 0;
    if (rcSemExtPredicate(stmt, root) < 0) return -1;
    if (rcSemCheckExpr(stmt, root) & 0xFFFF) return -1;
    if (rcSemExtPredTypes(stmt, root) < 0) return -1;
    if (stmt->kind != kKindInsert && rcSemCheckPredicate(stmt, root) < 0) return -1;
    if (stmt->kind == kKindSelect) {
        // A marker in the select list has no operand that would settle the type of the result
        // column, so a SELECT with one is refused.
        ParseNode* list = PrsFindNode(root, kSymSelSubList, nullptr, 0);
        if (list && holdsKind(list, kSymDynamicParm)) {
            post(stmt, kMsgUnsupportedSql, kTextParamInSelect);
            return -1;
        }
    }
    std::vector<const TableRefInfo*> allowed;
    // The scope starts with the tables of the main query; those of each subquery are added while
    // it is being walked.
    ownTables(root, &allowed);
    if (rcSemCheckSubqCols(stmt, &allowed, root) < 0) return -1;
    // Set at the very end, so a statement that failed a check doesn't take on the new count.
    stmt->paramCount = markers;
    return 0;
}
