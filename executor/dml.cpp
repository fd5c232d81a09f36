// INSERT, UPDATE and DELETE: the prepare-time checks of target columns and values, and the
// execution that hands each row to the storage layer. The CRM layer behind the Tam calls
// converts, validates, applies its business rules, locks, journals and writes each row in a
// transaction of its own, so a failed row leaves nothing half-written; the rows of an UPDATE,
// a DELETE or an INSERT with a query are made durable together when the statement ends.
#include "executor/dml.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/diag_move.h"
#include "compiler/plan_tree.h"
#include "compiler/prepare.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "compiler/statement_trace.h"
#include "executor/execute.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/fetch.h"
#include "odbc/tam/tam.h"
#include "resources/string_table.h"
#include "sql/node_kinds.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "sql/to_text.h"
#include "values/converter.h"
#include "values/dynamic_params.h"
#include "values/expr_program.h"
#include "values/expr_run.h"
#include "values/type_lookup.h"
#include "values/type_rules.h"
#include "values/type_table.h"

namespace {

constexpr uint32_t kMsgInsertMismatch = 5113;     // "21S01Insert value list does not match ..."
constexpr uint32_t kMsgIntegrity = 5119;          // "23000Integrity constraint violation."
constexpr uint32_t kMsgInvalidColumn = 5134;      // "S0022Invalid column name; column not found."
constexpr uint32_t kMsgRightTruncation = 5166;    // "22001Character data right truncation."
constexpr uint32_t kMsgDuplicateColumn = 11449;   // "37000Duplicate column found in insert list."
constexpr uint32_t kMsgNotUpdateable = 11469;     // "42000Column not updateable."
constexpr uint32_t kMsgLongUpdateSize = 11493;    // "S1000Maximum column update size exceeded ..."
constexpr uint32_t kTextBadColumn = 11216;        // "Invalid column name: '%s'."
constexpr uint32_t kTextTruncatedColumn = 11233;  // "Data truncated column: %s."
constexpr uint32_t kTextIncompatible = 11234;     // "Incompatible types in column assignment list:"
constexpr uint32_t kTextExprColumn = 11288;       // "Expression = %d; Column = %d."
constexpr uint32_t kTextStringTooLong = 11300;    // "String exceeds column length. Data not ..."
constexpr uint32_t kTextNotNullable = 11301;      // "Column <%s> not nullable."

constexpr int32_t kNotNullable = -1504;
constexpr int32_t kStorageTooLong = -1047;
constexpr int32_t kWriteConflict = -1102;    // "S1000Write conflict: operation aborted."
constexpr int32_t kBookmarkInvalid = -1045;  // "S1000Invalid bookmark.": row gone or hidden
// Tries of one row's write that keep meeting other clients' changes of the row.
constexpr int kConflictTries = 100;
// Rows of one statement made durable together at most: a bigger statement commits in batches
// of this many, so that its storage transaction stays within what the record manager holds
// in memory.
constexpr SQLLEN kRowsPerDurableBatch = 4096;
// Outcomes of writeRow beside the storage results.
constexpr int32_t kRowSkipped = INT32_MIN;           // no longer qualifies: unchanged, uncounted
constexpr int32_t kRowFailed = INT32_MIN + 1;        // the row's failure is posted
constexpr int32_t kStatementFailed = INT32_MIN + 2;  // posted; the statement stops
constexpr uint32_t kLongPiece = 32000;
constexpr uint32_t kMaxValue = 65535;

// Tokens of INSERT values.
constexpr uint16_t kTokMinus = 45;
constexpr uint16_t kTokPlus = 43;

std::string textOf(uint32_t id, const char* argument) {
    const char* text = rcStringTableFind(id);
    std::string out = text ? text : "";
    size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, argument ? argument : "");
    return out;
}

void post(Statement* stmt, uint32_t id, uint32_t textId = 0, const char* argument = nullptr,
          int32_t native = 0) {
    if (textId) {
        std::string text = textOf(textId, argument);
        rcStmtAddError(stmt, id, native, text.c_str());
    } else {
        rcStmtAddError(stmt, id, native, nullptr);
    }
}

bool isCharType(int16_t t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }
bool isBinaryType(int16_t t) {
    return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}
bool isLongType(int16_t t) { return t == SQL_LONGVARCHAR || t == SQL_LONGVARBINARY; }
bool isNumericType(int16_t t) {
    switch (t) {
        case SQL_BIGINT:
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case kEngineTinyint:
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_DOUBLE:
        case kEngineCurrency:
        case kEngineNumeric:
        case -6: return true;
        default: return false;
    }
}
bool isNumericToken(uint16_t token) {
    return token == kTokUsintLit || token == kTokApproxNumLit || token == kTokDecnumLit;
}

uint32_t diagCount(const Statement* stmt) { return rcListCount(stmt->diag.records); }

TableRefColumn* columnAt(const Statement* stmt, uint32_t i) {
    return *static_cast<TableRefColumn**>(rcListAt(stmt->dmlColumns, i));
}

// The text of the identifier a ColId or ColName names (its last leaf).
const char* identifierOf(const ParseNode* node) {
    while (node && node->child) {
        node = node->child;
        while (node->next) node = node->next;
    }
    return node ? node->text : "";
}

TableRefInfo* targetTable(const Statement* stmt) {
    return rcListCount(stmt->tableRefs) ? static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, 0))
                                        : nullptr;
}

TamSession* sessionOf(const Statement* stmt) {
    const TableRefInfo* ref = targetTable(stmt);
    if (ref && ref->session) return ref->session;
    return stmt->connection ? TamGetSession(stmt->connection) : nullptr;
}

// The cursor of the first table node of the statement's plan, else of its target table.
TamCursor* findTargetCursor(Statement* stmt) {
    TamCursor* cursor = nullptr;
    if (stmt->queryBlock && stmt->queryBlock->root)
        rcPlanWalk(&cursor, stmt->queryBlock->root, rcDmlFindCursorCb);
    if (!cursor) {
        const TableRefInfo* ref = targetTable(stmt);
        if (ref) cursor = ref->cursor;
    }
    return cursor;
}

// ---- Prepare ----

// Appends a column to dmlColumns, refusing a second occurrence: 0 or -1 posted.
int16_t addColumn(Statement* stmt, TableRefColumn* column) {
    for (uint32_t i = 0; i < rcListCount(stmt->dmlColumns); ++i)
        if (columnAt(stmt, i) == column) {
            post(stmt, kMsgDuplicateColumn);
            return -1;
        }
    if (rcListAppend(stmt->dmlColumns, &column) != kListOk) {
        post(stmt, kMsgMemoryError);
        return -1;
    }
    return 0;
}

int16_t checkColumnList(Statement* stmt) {
    TableRefInfo* ref = targetTable(stmt);
    if (!ref) {
        post(stmt, kMsgGeneralError);
        return -1;
    }
    if (stmt->dmlColumns) rcListDestroy(stmt->dmlColumns);
    stmt->dmlColumns = rcListCreate(3, sizeof(TableRefColumn*), 0, 0);
    if (!stmt->dmlColumns) {
        post(stmt, kMsgMemoryError);
        return -1;
    }
    const bool update = stmt->kind == kKindUpdate;
    const uint16_t listKind = update ? kSymColAssignList : kSymColIdList;
    const uint16_t itemKind = update ? kSymColAssign : kSymColId;
    ParseNode* list = PrsFindNodeStop(stmt->parseRoot, listKind, nullptr, 0, kPrsStopSubQuery);
    if (!list) {
        // INSERT without a column list: every column in table order.
        for (uint32_t i = 0; i < rcListCount(ref->columns); ++i)
            if (addColumn(stmt, static_cast<TableRefColumn*>(rcListAt(ref->columns, i))) < 0)
                return -1;
        return 0;
    }
    for (ParseNode* item = PrsFindNode(list, itemKind, nullptr, 0); item;
         item = PrsFindNode(list, itemKind, item, 1)) {
        const char* name = identifierOf(update ? item->child : item);
        auto* column = static_cast<TableRefColumn*>(rcTblFindRef(
            stmt, ref->correlationName[0] ? ref->correlationName : ref->tableName, name));
        if (!column) {
            post(stmt, kMsgInvalidColumn, kTextBadColumn, name);
            return -1;
        }
        if (update && !(column->flags & kColumnFlag400)) {
            post(stmt, kMsgNotUpdateable);
            return -1;
        }
        if (addColumn(stmt, column) < 0) return -1;
    }
    return 0;
}

char* poolCopy(Statement* stmt, const std::string& text) {
    auto* copy =
        static_cast<char*>(rcPoolAlloc(stmt->queryPool, static_cast<uint32_t>(text.size() + 1)));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

int16_t buildInsertValues(Statement* stmt) {
    if (stmt->insertValues) rcListDestroy(stmt->insertValues);
    stmt->insertValues = rcListCreate(4, sizeof(InsertValue), 0, 0);
    if (!stmt->insertValues) {
        post(stmt, kMsgMemoryError);
        return -1;
    }
    uint16_t marker = 0;
    ParseNode* list =
        PrsFindNodeStop(stmt->parseRoot, kSymInsValList, nullptr, 0, kPrsStopSubQuery);
    for (ParseNode* item = list ? PrsFindNode(list, kSymInsValue, nullptr, 0) : nullptr; item;
         item = PrsFindNode(list, kSymInsValue, item, 1)) {
        InsertValue value{};
        bool negative = false;
        ParseNode* node = item->child;
        while (node) {
            if (node->kind == kTokMinus || node->kind == kTokPlus) {
                negative = negative != (node->kind == kTokMinus);
                node = node->next;
            } else if (node->child) {
                node = node->child;
            } else {
                break;
            }
        }
        if (!node) {
            post(stmt, kMsgGeneralError);
            return -1;
        }
        value.token = node->kind;
        if (node->kind == kTokQuestion) {
            value.token = kTokQuestion;
            if (rcParamGetOrCreate(stmt, marker++, &value.param) < 0) return -1;
        } else if (node->kind != kTokNull && node->kind != kTokUser) {
            std::string text = node->text ? node->text : "";
            if ((node->kind == kTokCharLiteral || node->kind == kKindVendorStrLit) &&
                text.size() >= 2)
                text = text.substr(1, text.size() - 2);
            if (negative) text.insert(0, "-");
            if (node->kind == kKindVendorStrLit)
                value.literalType = static_cast<uint32_t>(node->attr1);
            value.text = poolCopy(stmt, text);
            if (!value.text) {
                post(stmt, kMsgMemoryError);
                return -1;
            }
        }
        if (rcListAppend(stmt->insertValues, &value) != kListOk) {
            post(stmt, kMsgMemoryError);
            return -1;
        }
    }
    return 0;
}

// Whether a literal or keyword value of the token may go to a column of the type.
bool valueSuits(uint16_t token, int16_t type) {
    const bool numeric = isNumericToken(token);
    switch (type) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY: return !numeric;
        case SQL_BIGINT:
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case kEngineTinyint: return numeric || token == kTokNull;
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_DOUBLE:
        case kEngineCurrency: return token != kTokCharLiteral && token != kTokUser;
        case SQL_DATE:
        case SQL_TIME:
        case SQL_TIMESTAMP:
            return token == kTokCharLiteral || token == kKindVendorStrLit || token == kTokNull;
        case kEngineNumeric:
        case SQL_BIT: return token != kTokUser;
        default: return true;
    }
}

int16_t checkInsertValues(Statement* stmt) {
    uint32_t count = rcListCount(stmt->dmlColumns);
    if (count != rcListCount(stmt->insertValues)) {
        post(stmt, kMsgInsertMismatch);
        return -1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        TableRefColumn* column = columnAt(stmt, i);
        auto* value = static_cast<InsertValue*>(rcListAt(stmt->insertValues, i));
        if (!(column->flags & kColumnFlag400)) {
            post(stmt, kMsgNotUpdateable);
            return -1;
        }
        if (value->token == kTokQuestion) {
            if (rcSemSetParamType(stmt, value->param->number - 1u, column) < 0) return -1;
            int16_t sqlType = column->sqlType;
            rcTypeToSqlType(stmt, column->sqlType, &sqlType);
            value->param->markerType = sqlType;
            value->param->targetColumn = column;
            value->param->targetSet = 1;
        } else if (!valueSuits(value->token, column->sqlType)) {
            post(stmt, kMsgErrorInAssignment);
            return -1;
        }
    }
    return 0;
}

// Whether a value of result type v may be assigned to a column of type c.
bool assignable(int16_t v, int16_t c) {
    if (isNumericType(c)) return isNumericType(v);
    if (isCharType(c)) return isCharType(v);
    switch (c) {
        case SQL_BIT: return v == SQL_BIT || v == SQL_CHAR || isNumericType(v);
        case SQL_DATE: return v == SQL_CHAR || v == SQL_DATE || v == SQL_TIMESTAMP;
        case SQL_TIME: return v == SQL_CHAR || v == SQL_TIME || v == SQL_TIMESTAMP;
        case SQL_TIMESTAMP: return v == SQL_CHAR || v == SQL_TIMESTAMP || v == SQL_DATE;
        default: return true;
    }
}

// The marker record of an expression that is a lone parameter marker, else null.
DynParam* loneParam(Statement* stmt, ParseNode* expression) {
    ParseNode* node = expression ? expression->child : nullptr;
    while (node && !node->next && node->child && node->kind != kSymDynamicParm) node = node->child;
    if (!node || node->next || node->kind != kSymDynamicParm) return nullptr;
    return rcParamGet(stmt, static_cast<uint16_t>(node->attr2));
}

int16_t buildSetValues(Statement* stmt) {
    if (stmt->setList) rcListDestroy(stmt->setList);
    stmt->setList = rcListCreate(4, sizeof(SetValue), 0, 0);
    if (!stmt->setList) {
        post(stmt, kMsgMemoryError);
        return -1;
    }
    ParseNode* list =
        PrsFindNodeStop(stmt->parseRoot, kSymColAssignList, nullptr, 0, kPrsStopSubQuery);
    uint32_t i = 0;
    for (ParseNode* item = list ? PrsFindNode(list, kSymColAssign, nullptr, 0) : nullptr; item;
         item = PrsFindNode(list, kSymColAssign, item, 1), ++i) {
        if (i >= rcListCount(stmt->dmlColumns)) break;
        const TableRefColumn* column = columnAt(stmt, i);
        SetValue value{};
        ParseNode* holder = PrsSearchSiblings(item->child, kSymExprOrNull, 0, kPrsStopSubQuery);
        ParseNode* expression = holder ? holder->child : nullptr;
        if (expression && expression->kind == kSymExpression) {
            if (rcExprCompile(stmt, expression, &value.slot,
                              rcExprCommonDateType(column->sqlType, 0)) < 0)
                return -1;
            value.param = loneParam(stmt, expression);
        }
        if (rcListAppend(stmt->setList, &value) != kListOk) {
            post(stmt, kMsgMemoryError);
            return -1;
        }
    }
    return 0;
}

int16_t checkSetTypes(Statement* stmt) {
    for (uint32_t i = 0; i < rcListCount(stmt->setList); ++i) {
        auto* value = static_cast<SetValue*>(rcListAt(stmt->setList, i));
        const TableRefColumn* column = columnAt(stmt, i);
        if (!value->slot) continue;
        if (value->param) {
            if (rcSemSetParamType(stmt, value->param->number - 1u, column) < 0) return -1;
            int16_t sqlType = column->sqlType;
            rcTypeToSqlType(stmt, column->sqlType, &sqlType);
            value->param->markerType = sqlType;
            continue;
        }
        int16_t v = rcExprResultType(stmt, value->slot);
        if (!assignable(v, column->sqlType)) {
            std::string text =
                rcStringTableFind(kTextExprColumn) ? rcStringTableFind(kTextExprColumn) : "";
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, text.c_str(), static_cast<int>(v),
                          static_cast<int>(column->sqlType));
            rcStmtAddError(stmt, kMsgErrorInAssignment, 0, buffer);
            post(stmt, kMsgGeneralError, kTextIncompatible);
            return -1;
        }
    }
    return 0;
}

// ---- Writing values ----

// A row an UPDATE or DELETE collected: its bookmark and the stamp of its record as read then.
struct CollectedRow {
    std::vector<uint8_t> bookmark;
    uint64_t stamp = 0;
};

// The buffer one value is converted into: at most 65535 bytes with its terminator.
struct ValueBuffer {
    std::vector<uint8_t> bytes;
    // Room for size bytes and a terminator, cleared.
    void reset(uint32_t size) {
        if (size >= kMaxValue) size = kMaxValue - 1;
        bytes.assign(static_cast<size_t>(size) + 1, 0);
    }
    uint8_t* data() { return bytes.data(); }
    uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
};

// The destination length a conversion into the buffer may use: a character value's includes
// its terminator.
int32_t room(const ValueBuffer& buffer, int16_t type) {
    return static_cast<int32_t>(isCharType(type) ? buffer.size() : buffer.size() - 1);
}

// Writes one converted value: the truncation and storage results of TamSetColumn reported.
// 0, 1 (warning posted) or -1 posted.
int16_t setColumn(Statement* stmt, TamSession* session, TamCursor* cursor,
                  const TableRefColumn* column, uint8_t* value, uint32_t length) {
    int16_t result = 0;
    if (column->sqlType == SQL_BIT) value[0] = value[0] == 1 ? 255 : 0;
    if (length > column->length) {
        post(stmt, kMsgDataTruncated, kTextTruncatedColumn, column->name);
        length = column->length;
        result = 1;
    }
    int32_t rc =
        TamSetColumn(session, cursor, column->columnId, value, length, 0, 0, column->sqlType, 0);
    rcStmtTracePrintf(stmt, 3, "TamSetColumn returned %d.", static_cast<int>(rc));
    if (rc == 0) return result;
    if (rc == kTamTruncated) {
        rcStmtAddError(stmt, kMsgDataTruncated, rc, nullptr);
        return 1;
    }
    if (rc == kStorageTooLong && isCharType(column->sqlType)) {
        post(stmt, kMsgRightTruncation, kTextStringTooLong, nullptr, rc);
        return -1;
    }
    rcExecPostStorage(stmt, rc);
    return -1;
}

// NULL into a column with the reporting of INSERT and UPDATE: 0 or -1 posted.
int16_t setNull(Statement* stmt, TamSession* session, TamCursor* cursor,
                const TableRefColumn* column, bool withText) {
    int32_t rc = rcDmlSetNull(stmt, session, cursor, column);
    if (rc == 0) return 0;
    if (rc == kNotNullable) {
        if (withText)
            post(stmt, kMsgIntegrity, kTextNotNullable, column->name, rc);
        else
            rcStmtAddError(stmt, kMsgIntegrity, rc, nullptr);
    } else {
        rcExecPostStorage(stmt, rc);
    }
    return -1;
}

// A converter result as a diagnostic: 0, 1 (truncation posted) or -1 posted.
int16_t convertResult(Statement* stmt, uint16_t rc, const TableRefColumn* column) {
    if (rc == kMsgOk) return 0;
    if (rc == kMsgDataTruncated || rc == kMsgStringRightTruncation) {
        post(stmt, kMsgDataTruncated, kTextTruncatedColumn, column->name);
        return 1;
    }
    rcStmtAddError(stmt, rc, 0, nullptr);
    return -1;
}

int16_t insertValue(Statement* stmt, TamSession* session, TamCursor* cursor,
                    const TableRefColumn* column, const InsertValue* value) {
    const int16_t type = column->sqlType;
    uint32_t size = column->length;
    if (value->token == kTokQuestion)
        size = std::max(size, rcValueMaxLength(stmt, value->param));
    else if (value->text)
        size = std::max(size, static_cast<uint32_t>(std::strlen(value->text)));
    else if (value->token == kTokUser)
        size = std::max(size, kTamUserIdBuffer);  // the whole id, cut to the column after
    ValueBuffer buffer;
    buffer.reset(size);
    int16_t warning = 0;
    uint32_t length = 0;
    switch (value->token) {
        case kTokNull: return setNull(stmt, session, cursor, column, true);
        case kTokQuestion: {
            DynParam* param = value->param;
            if (param->flags & kParamStreamed) return 0;  // written piece by piece already
            uint32_t isNull = 0;
            // A character value's room includes its terminator: a value that fills the column
            // keeps its last character.
            const auto capacity = static_cast<uint32_t>(room(buffer, type));
            length = capacity;
            int16_t rc =
                rcParamFetchValue(stmt, param, buffer.data(), capacity, type, &isNull, &length);
            if (rc < 0) return -1;
            if (rc == 1) warning = 1;
            if (isNull) return setNull(stmt, session, cursor, column, false) < 0 ? -1 : warning;
            if (!isCharType(type) && !isBinaryType(type) && length == 0)
                length = rcTypeStorageSize(buffer.data(), type);
            break;
        }
        case kTokUser: {
            if (rcConGetUserId(stmt->connection, reinterpret_cast<char*>(buffer.data()),
                               buffer.size(), &length) != 0) {
                post(stmt, kMsgGeneralError);
                return -1;
            }
            length = static_cast<uint32_t>(
                strnlen(reinterpret_cast<char*>(buffer.data()), buffer.size()));
            if (length > column->length) length = column->length;  // cut to the column
            break;
        }
        case kKindVendorStrLit: {
            int16_t own = static_cast<int16_t>(value->literalType);
            uint8_t temp[24] = {};
            int32_t out = 0;
            uint16_t rc =
                rcCnvConvert(value->text, SQL_CHAR, static_cast<int32_t>(std::strlen(value->text)),
                             kCnvModeParameter, temp, own, 20, 0, 0, &out);
            int16_t r = convertResult(stmt, rc, column);
            if (r < 0) return -1;
            warning = std::max(warning, r);
            rc = rcCnvConvert(temp, own, out, kCnvModeParameter, buffer.data(), type,
                              room(buffer, type), 0, 0, &out);
            r = convertResult(stmt, rc, column);
            if (r < 0) return -1;
            warning = std::max(warning, r);
            length = static_cast<uint32_t>(out);
            break;
        }
        default: {
            int16_t precision = 0, scale = 0;
            if (type == kEngineCurrency) {
                precision = static_cast<int16_t>(stmt->decimalPrecision);
                scale = static_cast<int16_t>(stmt->decimalScale);
            } else if (type == kEngineNumeric) {
                precision = static_cast<int16_t>(column->precision);
                scale = static_cast<int16_t>(column->scale);
            }
            int32_t out = 0;
            uint16_t rc = rcCnvConvert(
                value->text, SQL_CHAR, static_cast<int32_t>(std::strlen(value->text)),
                kCnvModeParameter, buffer.data(), type, room(buffer, type), precision, scale, &out);
            int16_t r = convertResult(stmt, rc, column);
            if (r < 0) return -1;
            warning = std::max(warning, r);
            length = static_cast<uint32_t>(out);
            break;
        }
    }
    int16_t rc = setColumn(stmt, session, cursor, column, buffer.data(), length);
    return rc < 0 ? -1 : std::max(rc, warning);
}

// The stored value of a long parameter, piece by piece into the column: 0 or -1 posted.
int16_t copyLongParam(Statement* stmt, TamSession* session, TamCursor* cursor, DynParam* param,
                      const TableRefColumn* column) {
    std::vector<uint8_t> piece(kLongPiece);
    SQLLEN offset = 0;
    for (uint32_t n = 0;; ++n) {
        uint32_t isNull = 0;
        SQLLEN count = 0;
        int16_t rc = rcLongValueChunk(param, piece.data(), offset, kLongPiece, &isNull, &count);
        if (rc == 100) {
            if (n == 0) {  // an empty value is an empty value, not NULL
                int32_t w = TamSetColumn(session, cursor, column->columnId, piece.data(), 0, 0, 0,
                                         column->sqlType, 0);
                if (w < 0) {
                    rcExecPostStorage(stmt, w);
                    return -1;
                }
            }
            return 0;
        }
        if (isNull) return setNull(stmt, session, cursor, column, true);
        int32_t w =
            TamSetColumn(session, cursor, column->columnId, piece.data(),
                         static_cast<uint32_t>(count), n == 0 ? 0 : 1, 0, column->sqlType, 0);
        if (w < 0) {
            rcExecPostStorage(stmt, w);
            return -1;
        }
        offset += count;
    }
}

// One SET value into the column of the row being updated: 0, 1 (warning posted), or -1
// posted; *code gets the storage code of a storage failure (0 for others).
int16_t updateValue(Statement* stmt, TamSession* session, TamCursor* cursor,
                    const TableRefColumn* column, const SetValue* value, int32_t* code) {
    *code = 0;
    const int16_t type = column->sqlType;
    if (value->longParam) return copyLongParam(stmt, session, cursor, value->param, column);
    if (!value->slot) return setNull(stmt, session, cursor, column, true);
    ValueBuffer buffer;
    buffer.reset(column->length + (isCharType(type) ? 1u : 0u));
    uint32_t length = 0, isNull = 0;
    int16_t warning = 0;
    const int16_t valueType = rcExprResultType(stmt, value->slot);
    int16_t rc = 0;
    if (isBinaryType(type) && valueType == SQL_CHAR) {
        std::vector<uint8_t> text(static_cast<size_t>(column->length) * 2 + 1);
        rc = rcExprRun(stmt, value->slot, SQL_CHAR, text.data(), static_cast<uint32_t>(text.size()),
                       &length, 0, &isNull);
        if (rc >= 0 && !isNull) {
            int32_t out = 0;
            uint16_t c = rcCnvConvert(
                text.data(), SQL_CHAR,
                static_cast<int32_t>(std::min<size_t>(length, text.size() - 1)), kCnvModeParameter,
                buffer.data(), type, room(buffer, type), 0, 0, &out);
            int16_t r = convertResult(stmt, c, column);
            if (r < 0) return -1;
            warning = r;
            length = static_cast<uint32_t>(out);
        }
    } else {
        rc = rcExprRun(stmt, value->slot, type, buffer.data(), buffer.size() - 1, &length, 0,
                       &isNull);
    }
    if (rc < 0) return -1;
    if (rc == 1) {
        if (isLongType(type) && length > buffer.size() - 1) {
            post(stmt, kMsgLongUpdateSize);
            return -1;
        }
        if (rcExprProgramFlag(stmt)) return -1;
        warning = 1;
    }
    if (isNull) return setNull(stmt, session, cursor, column, true);
    if (isCharType(type) && length > column->length) {
        // A text longer than the column, cut to it by the evaluation: warned as INSERT warns.
        post(stmt, kMsgDataTruncated, kTextTruncatedColumn, column->name);
        warning = 1;
    }
    if (length > buffer.size() - 1) length = buffer.size() - 1;
    if (!isBinaryType(type)) length = rcTypeStorageSize(buffer.data(), type);
    if (isCharType(type) && length > buffer.size() - 1) length = buffer.size() - 1;
    if (type == SQL_BIT) buffer.data()[0] = buffer.data()[0] == 1 ? 255 : 0;
    if (length > column->length) {
        post(stmt, kMsgDataTruncated, kTextTruncatedColumn, column->name);
        length = column->length;
        warning = 1;
    }
    int32_t w =
        TamSetColumn(session, cursor, column->columnId, buffer.data(), length, 0, 0, type, 0);
    rcStmtTracePrintf(stmt, 3, "TamSetColumn returned %d.", static_cast<int>(w));
    if (w == 0) return warning;
    if (w == kTamTruncated) {
        rcStmtAddError(stmt, kMsgDataTruncated, w, nullptr);
        return 1;
    }
    *code = w;
    if (w == kNotNullable)
        post(stmt, kMsgIntegrity, kTextNotNullable, column->name, w);
    else
        rcExecPostStorage(stmt, w);
    return -1;
}

// Fetches the opened plan's next row and reads the record address the cursor stands on into
// *bookmark. 1 a row, 0 the end, -1 posted.
int16_t fetchBookmark(Statement* stmt, TamSession* session, TamCursor* cursor,
                      std::vector<uint8_t>* bookmark) {
    const int16_t rc = rcStmtFetchRowRaw(stmt);
    if (rc == 100) return 0;
    if (rc != 0) return -1;
    uint8_t address[16] = {};
    uint32_t length = 0;
    const int32_t got = TamGetBookmark(session, cursor, address, sizeof address, &length);
    if (got != 0) {
        rcExecPostStorage(stmt, got);
        return -1;
    }
    bookmark->assign(address, address + std::min<uint32_t>(length, sizeof address));
    return 1;
}

// The record addresses of every row the opened plan delivers, read before any row changes so
// that a change that moves a row within the scan's order neither hides it nor brings it back,
// each with the stamp of its record as the plan read it. 0, or -1 posted.
int16_t collectRows(Statement* stmt, TamSession* session, TamCursor* cursor,
                    std::vector<CollectedRow>* rows) {
    for (;;) {
        CollectedRow row;
        const int16_t next = fetchBookmark(stmt, session, cursor, &row.bookmark);
        if (next != 1) return next;
        const int32_t got = TamRecordStamp(session, cursor, &row.stamp);
        if (got != 0) {
            rcExecPostStorage(stmt, got);
            return -1;
        }
        rows->push_back(std::move(row));
    }
}

// Whether the row of the bookmark is still one that the statement's plan delivers, its records
// read as they stand now: the plan runs again up to that row. 1 yes (the cursor is on it), 0 no,
// -1 posted.
int16_t stillQualifies(Statement* stmt, TamSession* session, TamCursor* cursor,
                       const std::vector<uint8_t>& row) {
    const int16_t open = rcDrsOpenCursor(stmt);
    if (open != 0 && open != 1) return -1;
    std::vector<uint8_t> bookmark;
    for (;;) {
        const int16_t next = fetchBookmark(stmt, session, cursor, &bookmark);
        if (next != 1) return next;
        if (bookmark == row) return 1;
    }
}

// Whether the record the cursor has just read is the collected row's as the plan read it: 0, or
// kWriteConflict when it changed since, or the storage failure.
int32_t asCollected(TamSession* session, TamCursor* cursor, const CollectedRow& row) {
    uint64_t stamp = 0;
    const int32_t rc = TamRecordStamp(session, cursor, &stamp);
    if (rc != 0) return rc;
    return stamp == row.stamp ? 0 : kWriteConflict;
}

// Changes one collected row: goes to its bookmark (reading its record) and runs write on it.
// When the record read there is not the one the plan read (another client changed it since
// the collection, so that the condition held on another record), or another client changed or
// deleted it since that read (kWriteConflict: nothing was written), or the bookmark finds no
// row any more, the row is looked for again through the plan; when it still qualifies the
// write runs again on the record as it is now (an UPDATE's values are evaluated on it), as a
// read-committed database does, and a row that no longer qualifies is left alone. The write's
// transaction is then held from before that look on, so that no other client can change the
// row between the reads and the write. write answers a storage result, kRowFailed or
// kStatementFailed; the diagnostics of a write that met a conflict go with it (the next write
// evaluates its values afresh, or none runs). The last write's result, kRowSkipped, or
// kStatementFailed.
template <typename Write>
int32_t writeRow(Statement* stmt, TamSession* session, TamCursor* cursor, const CollectedRow& row,
                 Write write) {
    const std::vector<uint8_t>& bookmark = row.bookmark;
    int32_t rc = kWriteConflict;
    for (int attempt = 0; attempt < kConflictTries && rc == kWriteConflict; ++attempt) {
        if (attempt > 0) {
            if ((rc = TamHoldWrite(session, cursor, 1)) != 0) return rc;
            const int16_t found = stillQualifies(stmt, session, cursor, bookmark);
            if (found <= 0) {
                TamHoldWrite(session, cursor, 0);
                return found < 0 ? kStatementFailed : kRowSkipped;
            }
        }
        rc = TamGotoBookmark(session, cursor, bookmark.data(),
                             static_cast<uint32_t>(bookmark.size()));
        if (attempt == 0) {
            if (rc == kBookmarkInvalid)
                rc = kWriteConflict;
            else if (rc == 0)
                rc = asCollected(session, cursor, row);
        }
        if (rc == 0) {
            const uint32_t before = diagCount(stmt);
            rc = write();
            if (rc == kWriteConflict) rcDiagMoveFrom(&stmt->diag, before, nullptr);
        }
        // A write that ran ended the held transaction; one that did not run gives it up.
        if (attempt > 0) TamHoldWrite(session, cursor, 0);
    }
    return rc;
}

// The storage scope of a statement that changes many rows: the rows it writes become durable
// together when it ends, with one sync, instead of one each (every row still written or undone
// on its own); a statement of more than kRowsPerDurableBatch rows ends and begins it again at
// each batch. durable() is the number of the counted rows known to be on disk: the row count
// the application is given, which never includes a row a failed end lost. Without a scope
// (its begin refused) each row is durable as it is written.
class StatementWrites {
public:
    explicit StatementWrites(TamSession* session) : session_(session) { begin(); }
    ~StatementWrites() {
        if (open_) TamEndStatement(session_);
    }
    StatementWrites(const StatementWrites&) = delete;
    StatementWrites& operator=(const StatementWrites&) = delete;

    // After each counted row (counted rows in all): ends a full batch and begins the next.
    // 0, or the failure of the end.
    int32_t rowDone(SQLLEN counted) {
        if (!open_ || counted - durable_ < kRowsPerDurableBatch) return 0;
        const int32_t rc = end(counted);
        if (rc == 0) begin();
        return rc;
    }
    // Ends the scope with counted rows written: 0, or the failure of the end.
    int32_t end(SQLLEN counted) {
        if (!open_) {
            durable_ = counted;
            return 0;
        }
        open_ = false;
        const int32_t rc = TamEndStatement(session_);
        if (rc == 0) durable_ = counted;
        return rc;
    }
    SQLLEN durable() const { return durable_; }

private:
    void begin() { open_ = TamBeginStatement(session_) == 0; }

    TamSession* session_;
    bool open_ = false;
    SQLLEN durable_ = 0;
};

// Ends a statement's writes after counted rows and sets its row count to the rows that are
// durable: result, or -1 with the storage failure posted when the end failed.
int16_t finishWrites(Statement* stmt, StatementWrites& writes, SQLLEN counted, int16_t result) {
    const int32_t rc = writes.end(counted);
    stmt->rowCount = writes.durable();
    if (rc == 0) return result;
    rcExecPostStorage(stmt, rc);
    return -1;
}

// After a counted row: -1 with the failure posted and the row count set when the batch it
// completed could not be made durable, else 0.
int16_t rowWritten(Statement* stmt, StatementWrites& writes, SQLLEN counted) {
    const int32_t rc = writes.rowDone(counted);
    if (rc == 0) return 0;
    stmt->rowCount = writes.durable();
    rcExecPostStorage(stmt, rc);
    return -1;
}

// Whether a row's result ends the statement: a failure posted as such, a fatal storage code, or
// a conflict that could not be resolved (the row's change is not made, and the application must
// not be told otherwise).
bool endsStatement(int32_t rc) {
    return rc == kStatementFailed || rc == kWriteConflict || rcDmlIsFatal(rc);
}

// ---- INSERT of a query's rows ----

// The one element of insertValues that an INSERT with a query keeps: the query's own text.
const InsertValue* insertQuery(const Statement* stmt) {
    if (rcListCount(stmt->insertValues) != 1) return nullptr;
    const auto* value = static_cast<const InsertValue*>(rcListAt(stmt->insertValues, 0));
    return value->token == kSymQuerySpec ? value : nullptr;
}

// Keeps the text of the query whose rows an INSERT writes, regenerated from its tree: it runs
// at each execution as a query of its own. Its parameter markers are the INSERT's, in the
// same order (an INSERT with a query has no other place for one); their values are handed
// to the query statement at each execution. 0, or -1 posted.
int16_t buildInsertQuery(Statement* stmt, ParseNode* query) {
    std::vector<char> text(kMaxValue + 1, '\0');
    if (rcPrsToText(stmt, query, text.data(), text.size()) < 0) return -1;
    if (stmt->insertValues) rcListDestroy(stmt->insertValues);
    stmt->insertValues = rcListCreate(1, sizeof(InsertValue), 0, 0);
    if (!stmt->insertValues) {
        post(stmt, kMsgMemoryError);
        return -1;
    }
    InsertValue value{};
    value.token = kSymQuerySpec;
    value.text = poolCopy(stmt, text.data());
    if (!value.text || rcListAppend(stmt->insertValues, &value) != kListOk) {
        post(stmt, kMsgMemoryError);
        return -1;
    }
    return 0;
}

// Moves the diagnostics of the query statement to the INSERT.
void takeDiagnostics(Statement* stmt, Statement* inner) {
    for (uint32_t i = 0; i < rcListCount(inner->diag.records); ++i) {
        const auto* r = static_cast<const rcDiagRecord*>(rcListAt(inner->diag.records, i));
        if (r->messageId)
            rcStmtAddError(stmt, r->messageId, r->nativeCode, r->text);
        else
            rcStmtAddState(stmt, r->sqlState, r->nativeCode, r->text);
    }
    rcClearErrors(nullptr, nullptr, inner);
}

// Hands the INSERT's parameter values, copied from the application's bindings for this
// execution, to the query statement just prepared from the INSERT's query: marker n of the
// query is marker n of the INSERT. Each value is copied, so that the query statement owns and
// frees its own. A value that does not suit the query's marker is refused as it would be on a
// query of the application's. 0, or -1 posted on the query statement.
int16_t shareParams(Statement* stmt, Statement* inner) {
    if (inner->paramCount != stmt->paramCount) {
        // The regenerated text lost or gained a marker: running it would read wrong values.
        rcStmtAddError(inner, kMsgDriverNotCapable, 0, nullptr);
        return -1;
    }
    for (uint32_t i = 0; i < inner->paramCount; ++i) {
        const DynParam* from = rcParamGet(stmt, static_cast<uint16_t>(i));
        DynParam* to = nullptr;
        if (!from) {
            rcStmtAddError(inner, kMsgGeneralError, 0, nullptr);
            return -1;
        }
        if (rcParamGetOrCreate(inner, static_cast<uint16_t>(i), &to) != 0) return -1;
        if (to->markerType != 0 &&
            rcParamCheckCompatible(inner, i, to->markerType, from->sqlType) != 0)
            return -1;
        rcParamFreeValue(inner, to);
        if (from->value) {
            // One byte more, zero-filled, so that a text stays terminated.
            to->value = static_cast<uint8_t*>(rcAlloc(size_t{from->length} + 1));
            if (!to->value) {
                rcStmtAddError(inner, kMsgMemoryError, 0, nullptr);
                return -1;
            }
            to->heapOwned = 1;
            std::memcpy(to->value, from->value, from->length);
            to->value[from->length] = 0;
        }
        to->indicator = from->indicator;
        to->cType = from->cType;
        to->sqlType = from->sqlType;
        to->length = from->length;
        to->scale = from->scale;
        to->flags = from->flags & kParamNoValue;
    }
    return 0;
}

// The query statement of an INSERT, dropped with its tables when it goes. An engine statement
// comes without a diagnostics area (the ODBC layer gives its statements theirs): this one
// gets its own, so that the query's messages are kept and handed to the INSERT.
struct InnerStatement {
    Statement* stmt = nullptr;
    ~InnerStatement() {
        if (!stmt) return;
        rcDiagDestroy(&stmt->diag);
        rcDrsDropStmt(stmt);
    }
};

// One value of a query row, already in the type of its target column.
struct RowValue {
    bool isNull = false;
    std::vector<uint8_t> bytes;
};

// Reads the current row of the query into the types of the target columns, with the checks
// and truncation warnings of UPDATE's values: 0, 1 (warning posted) or -1 posted.
int16_t readQueryRow(Statement* stmt, Statement* inner, std::vector<RowValue>* row) {
    int16_t warning = 0;
    row->assign(rcListCount(stmt->dmlColumns), RowValue{});
    for (uint32_t i = 0; i < row->size(); ++i) {
        const TableRefColumn* column = columnAt(stmt, i);
        const auto* result = static_cast<const ResultColumn*>(rcListAt(inner->resultColumns, i));
        const int16_t type = column->sqlType;
        ValueBuffer buffer;
        buffer.reset(column->length + (isCharType(type) ? 1u : 0u));
        uint32_t length = 0, isNull = 0;
        int16_t rc = 0;
        if (isBinaryType(type) && result->sqlType == SQL_CHAR) {
            std::vector<uint8_t> text(static_cast<size_t>(column->length) * 2 + 1);
            rc = rcExprRun(inner, result->exprSlot, SQL_CHAR, text.data(),
                           static_cast<uint32_t>(text.size()), &length, 0, &isNull);
            if (rc >= 0 && !isNull) {
                int32_t out = 0;
                uint16_t c = rcCnvConvert(
                    text.data(), SQL_CHAR,
                    static_cast<int32_t>(std::min<size_t>(length, text.size() - 1)),
                    kCnvModeParameter, buffer.data(), type, room(buffer, type), 0, 0, &out);
                int16_t r = convertResult(stmt, c, column);
                if (r < 0) return -1;
                warning = std::max(warning, r);
                length = static_cast<uint32_t>(out);
            }
        } else {
            rc = rcExprRun(inner, result->exprSlot, type, buffer.data(), buffer.size() - 1, &length,
                           0, &isNull);
        }
        takeDiagnostics(stmt, inner);
        if (rc < 0) return -1;
        if (rc == 1) {
            if (isLongType(type) && length > buffer.size() - 1) {
                post(stmt, kMsgLongUpdateSize);
                return -1;
            }
            post(stmt, kMsgDataTruncated, kTextTruncatedColumn, column->name);
            warning = 1;
        }
        RowValue& value = (*row)[i];
        if (isNull) {
            value.isNull = true;
            continue;
        }
        if (length > buffer.size() - 1) length = buffer.size() - 1;
        if (!isBinaryType(type)) length = rcTypeStorageSize(buffer.data(), type);
        if (isCharType(type) && length > buffer.size() - 1) length = buffer.size() - 1;
        value.bytes.assign(buffer.data(), buffer.data() + length);
    }
    return warning;
}

// Whether the query's result columns can go to the target columns: their number, and each
// value type against its column's type as for UPDATE. 0, or -1 posted.
int16_t checkQueryColumns(Statement* stmt, Statement* inner) {
    const uint32_t count = rcListCount(stmt->dmlColumns);
    if (rcListCount(inner->resultColumns) != count) {
        post(stmt, kMsgInsertMismatch);
        return -1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const TableRefColumn* column = columnAt(stmt, i);
        const auto* result = static_cast<const ResultColumn*>(rcListAt(inner->resultColumns, i));
        if (assignable(result->sqlType, column->sqlType)) continue;
        const char* format = rcStringTableFind(kTextExprColumn);
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, format ? format : "",
                      static_cast<int>(result->sqlType), static_cast<int>(column->sqlType));
        rcStmtAddError(stmt, kMsgErrorInAssignment, 0, buffer);
        post(stmt, kMsgGeneralError, kTextIncompatible);
        return -1;
    }
    return 0;
}

// INSERT ... SELECT: runs the query as a statement of its own, reads every row it delivers
// into the target columns' types before the first row is written (so that rows the INSERT
// adds to a table the query reads are never read back), then writes each row as INSERT with
// VALUES does, one storage transaction per row. The first refused row stops the statement:
// the rows before it stay written and are counted. 0, 1 (warning posted) or -1 posted.
int16_t insertQueryRows(Statement* stmt, TamSession* session, TamCursor* cursor, const char* text) {
    stmt->rowCount = 0;
    const uint32_t before = diagCount(stmt);
    Connection* con = stmt->connection;
    InnerStatement inner;
    if (!con || rcDrsAllocStmt(con, &inner.stmt) != 0 || !inner.stmt ||
        (!inner.stmt->diag.records && rcDiagCreate(&inner.stmt->diag) != 0)) {
        post(stmt, kMsgMemoryError);
        return -1;
    }
    std::vector<std::vector<RowValue>> rows;
    int16_t rc = rcDrsPrepare(inner.stmt, text);
    if (rc >= 0) rc = checkQueryColumns(stmt, inner.stmt);
    if (rc >= 0) rc = shareParams(stmt, inner.stmt);
    if (rc >= 0) rc = rcDrsExecute(inner.stmt);
    while (rc >= 0) {
        int16_t fetched = rcDrsFetchRoot(inner.stmt);
        if (fetched == 100) break;
        if (fetched < 0 || fetched > 1) {
            rc = -1;
            break;
        }
        rows.emplace_back();
        if (readQueryRow(stmt, inner.stmt, &rows.back()) < 0) rc = -1;
    }
    takeDiagnostics(stmt, inner.stmt);
    // The storage session works for the INSERT again, not for the query.
    if (con->session) TamInitCallContext(con->session, stmt, con);
    if (rc < 0) {
        // The application is always told why nothing was written.
        if (diagCount(stmt) == before) post(stmt, kMsgGeneralError);
        return -1;
    }
    SQLLEN inserted = 0;
    StatementWrites writes(session);
    for (const auto& row : rows) {
        int32_t prepared = TamPrepareUpdate(session, cursor, 0);
        if (prepared != 0) {
            rcExecPostStorage(stmt, prepared);
            return finishWrites(stmt, writes, inserted, -1);
        }
        stmt->updatePrepared = 1;
        bool failed = false;
        for (uint32_t i = 0; i < row.size() && !failed; ++i) {
            const TableRefColumn* column = columnAt(stmt, i);
            std::vector<uint8_t> value = row[i].bytes;
            value.push_back(0);
            failed = row[i].isNull ? setNull(stmt, session, cursor, column, true) < 0
                                   : setColumn(stmt, session, cursor, column, value.data(),
                                               static_cast<uint32_t>(row[i].bytes.size())) < 0;
        }
        int32_t written = failed ? 0 : TamUpdate(session, cursor);
        rcDmlClear(stmt);
        if (!failed && written != 0) rcExecPostStorage(stmt, written);
        if (failed || written != 0) return finishWrites(stmt, writes, inserted, -1);
        if (rowWritten(stmt, writes, ++inserted) < 0) return -1;
    }
    return finishWrites(stmt, writes, inserted, diagCount(stmt) > before ? 1 : 0);
}

}  // namespace

// ---- Interfaces ----

int rcDmlFindCursorCb(void* context, uint8_t kind, PlanNode* node) {
    if (kind != kPlanTable) return 1;
    auto* table = static_cast<PlanTable*>(node);
    if (table->tableRef) *static_cast<TamCursor**>(context) = table->tableRef->cursor;
    return 0;
}

int rcDmlIsFatal(int32_t code) {
    if (code >= -4998 && code <= -4001) return 1;
    switch (code) {
        case -1809:
        case -1907:
        case -1302:
        case -1309:
        case -1207:
        case -1206:
        case -1032:
        case -1024: return 1;
        default: return 0;
    }
}

int32_t rcDmlSetNull(Statement* stmt, TamSession* session, TamCursor* cursor,
                     const TableRefColumn* column) {
    if (rcTypeAttr(stmt->connection, column->sqlType) == 0 || !(column->flags & kColumnNullable))
        return kNotNullable;
    static const uint8_t empty[1] = {};
    return TamSetColumn(session, cursor, column->columnId, empty, 0, 0, 0, column->sqlType, 1);
}

void rcDmlClear(Statement* stmt) { stmt->updatePrepared = 0; }

int16_t rcDmlInsertPrep(Statement* stmt) {
    ParseNode* query =
        PrsFindNodeStop(stmt->parseRoot, kSymQuerySpec, nullptr, 0, kPrsStopSubQuery);
    if (query) {
        if (buildInsertQuery(stmt, query) < 0 || checkColumnList(stmt) < 0) return -1;
        for (uint32_t i = 0; i < rcListCount(stmt->dmlColumns); ++i)
            if (!(columnAt(stmt, i)->flags & kColumnFlag400)) {
                post(stmt, kMsgNotUpdateable);
                return -1;
            }
    } else if (buildInsertValues(stmt) < 0 || checkColumnList(stmt) < 0 ||
               checkInsertValues(stmt) < 0) {
        return -1;
    }
    stmt->updatePrepared = 0;
    stmt->dmlCursor = findTargetCursor(stmt);
    if (!stmt->dmlCursor) {
        post(stmt, kMsgGeneralError);
        return -1;
    }
    return 0;
}

int16_t rcDmlUpdatePrep(Statement* stmt) {
    if (checkColumnList(stmt) < 0 || buildSetValues(stmt) < 0 || checkSetTypes(stmt) < 0) return -1;
    return 0;
}

int16_t rcDmlDeletePrep(Statement*) { return 0; }

int16_t rcDmlInsertExec(Statement* stmt) {
    TamSession* session = sessionOf(stmt);
    TamCursor* cursor = stmt->dmlCursor;
    if (!session || !cursor) {
        post(stmt, kMsgGeneralError);
        return -1;
    }
    if (const InsertValue* query = insertQuery(stmt))
        return insertQueryRows(stmt, session, cursor, query->text);
    const uint32_t before = diagCount(stmt);
    if (!stmt->updatePrepared) {
        int32_t rc = TamPrepareUpdate(session, cursor, 0);
        if (rc != 0) {
            rcExecPostStorage(stmt, rc);
            return -1;
        }
        stmt->updatePrepared = 1;
    }
    for (uint32_t i = 0; i < rcListCount(stmt->dmlColumns); ++i) {
        const auto* value = static_cast<const InsertValue*>(rcListAt(stmt->insertValues, i));
        if (insertValue(stmt, session, cursor, columnAt(stmt, i), value) < 0) {
            rcDmlClear(stmt);
            return -1;
        }
    }
    int32_t rc = TamUpdate(session, cursor);
    rcDmlClear(stmt);
    if (rc != 0) {
        rcExecPostStorage(stmt, rc);
        return -1;
    }
    stmt->rowCount = 1;
    return diagCount(stmt) > before ? 1 : 0;
}

int16_t rcDmlUpdateExec(Statement* stmt) {
    stmt->rowCount = 0;
    TamSession* session = sessionOf(stmt);
    TamCursor* cursor = findTargetCursor(stmt);
    if (!session || !cursor) {
        post(stmt, kMsgGeneralError);
        return -1;
    }
    for (uint32_t i = 0; i < rcListCount(stmt->setList); ++i) {
        auto* value = static_cast<SetValue*>(rcListAt(stmt->setList, i));
        value->longParam =
            value->param && rcParamIsLongData(value->param->sqlType, value->param->cType) ? 1 : 0;
    }
    const uint32_t before = diagCount(stmt);
    std::vector<CollectedRow> rows;
    if (collectRows(stmt, session, cursor, &rows) < 0) return -1;
    SQLLEN updated = 0;
    auto update = [&]() -> int32_t {
        int32_t rc = TamPrepareUpdate(session, cursor, 2);
        if (rc != 0) {
            rcExecPostStorage(stmt, rc);
            return rcDmlIsFatal(rc) ? kStatementFailed : kRowFailed;
        }
        for (uint32_t i = 0; i < rcListCount(stmt->dmlColumns); ++i) {
            int32_t code = 0;
            const auto* value = static_cast<const SetValue*>(rcListAt(stmt->setList, i));
            if (updateValue(stmt, session, cursor, columnAt(stmt, i), value, &code) < 0)
                return rcDmlIsFatal(code) ? kStatementFailed : kRowFailed;
        }
        return TamUpdate(session, cursor);
    };
    StatementWrites writes(session);
    for (const auto& row : rows) {
        const int32_t rc = writeRow(stmt, session, cursor, row, update);
        if (rc == 0) {
            if (rowWritten(stmt, writes, ++updated) < 0) return -1;
            continue;
        }
        if (rc == kRowSkipped || rc == kRowFailed) continue;
        if (rc != kStatementFailed) rcExecPostStorage(stmt, rc);
        if (endsStatement(rc)) return finishWrites(stmt, writes, updated, -1);
    }
    const int16_t result = diagCount(stmt) == before ? 0 : updated > 0 ? 1 : -1;
    return finishWrites(stmt, writes, updated, result);
}

int16_t rcDmlDeleteExec(Statement* stmt) {
    stmt->rowCount = 0;
    if (rcListCount(stmt->tableRefs) == 0) return 0;
    TamSession* session = sessionOf(stmt);
    TamCursor* cursor = findTargetCursor(stmt);
    if (!session || !cursor) {
        post(stmt, kMsgGeneralError);
        return -1;
    }
    std::vector<CollectedRow> rows;
    if (collectRows(stmt, session, cursor, &rows) < 0) return -1;
    SQLLEN deleted = 0;
    bool failed = false;
    StatementWrites writes(session);
    for (const auto& row : rows) {
        const int32_t rc =
            writeRow(stmt, session, cursor, row, [&] { return TamDeleteRecord(session, cursor); });
        if (rc == 0) {
            if (rowWritten(stmt, writes, ++deleted) < 0) return -1;
            continue;
        }
        if (rc == kRowSkipped) continue;
        if (rc != kStatementFailed) rcExecPostStorage(stmt, rc);
        failed = true;
        if (endsStatement(rc)) return finishWrites(stmt, writes, deleted, -1);
    }
    return finishWrites(stmt, writes, deleted, !failed ? 0 : deleted > 0 ? 1 : -1);
}

int16_t rcDmlPutParam(Statement* stmt, DynParam* param, const void* data, SQLLEN length) {
    if (!param || !(param->flags & kParamStreamed) || !param->targetColumn ||
        (param->flags & kParamNoValue)) {
        post(stmt, kMsgFunctionSequence);
        return -1;
    }
    TamSession* session = sessionOf(stmt);
    TamCursor* cursor = stmt->dmlCursor;
    const TableRefColumn* column = param->targetColumn;
    if (!session || !cursor) {
        post(stmt, kMsgGeneralError);
        return -1;
    }
    // The first piece of the first value sent at execution starts a new row: whatever an
    // abandoned execution left pending is dropped, never written with this one.
    bool startsRow = param->appendFlag == 0;
    for (uint32_t i = 0; startsRow && i < rcListCount(stmt->dynParams); ++i) {
        const auto* other = static_cast<const DynParam*>(rcListAt(stmt->dynParams, i));
        if (other == param) break;
        if (other->targetSet && (other->flags & kParamStreamed)) startsRow = false;
    }
    if (!stmt->updatePrepared || startsRow) {
        int32_t rc = TamPrepareUpdate(session, cursor, 0);
        if (rc != 0) {
            rcDmlClear(stmt);
            rcExecPostStorage(stmt, rc);
            return -1;
        }
        stmt->updatePrepared = 1;
    }
    if (length == SQL_NULL_DATA) {
        int32_t rc = rcDmlSetNull(stmt, session, cursor, column);
        if (rc == 0) {
            param->flags |= kParamNoValue;
            return 0;
        }
        rcDmlClear(stmt);
        if (rc == kNotNullable)
            rcStmtAddError(stmt, kMsgNumericOutOfRange, rc, nullptr);
        else
            rcExecPostStorage(stmt, rc);
        return -1;
    }
    if (length == SQL_NTS)
        length = data ? static_cast<SQLLEN>(std::strlen(static_cast<const char*>(data))) : 0;
    if (length < 0 || (!data && length > 0)) {
        rcDmlClear(stmt);
        post(stmt, kMsgInvalidStringLength);
        return -1;
    }
    const void* value = data;
    uint32_t size = static_cast<uint32_t>(std::min<SQLLEN>(length, UINT32_MAX));
    if (column->sqlType == SQL_LONGVARBINARY && param->cType == SQL_C_CHAR) {
        void* converted = nullptr;
        if (rcParamConvert(stmt, data, size, param, &converted, &size) < 0) {
            rcDmlClear(stmt);
            return -1;
        }
        value = converted;
    }
    static const uint8_t empty[1] = {};
    int32_t rc = TamSetColumn(session, cursor, column->columnId, value ? value : empty, size,
                              param->appendFlag, 0, column->sqlType, 0);
    if (rc == 0 || rc == kTamTruncated) {
        param->appendFlag = 1;
        if (rc == kTamTruncated) rcStmtAddError(stmt, kMsgDataTruncated, rc, nullptr);
        return 0;
    }
    rcDmlClear(stmt);
    rcExecPostStorage(stmt, rc);
    return -1;
}
