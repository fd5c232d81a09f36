// Parameter bindings and data at execution. SQLBindParameter checks a binding against the
// connection's type table and keeps it in the statement's boundParams list (element n - 1
// for marker n). At execute every marker's binding is checked and its value measured; values
// supplied at execution are then collected with SQLParamData and SQLPutData (or, for a long
// INSERT value, handed to the storage layer piece by piece) before the statement runs; the
// dynamic-parameter records (values/dynamic_params.h) take their copies from the bindings.
#include "odbc/params.h"

#include <sqlext.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "common/trace.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "executor/dml.h"
#include "executor/execute.h"
#include "odbc/bound_params.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/engine_services.h"
#include "odbc/execute_entry.h"
#include "odbc/get_info.h"
#include "odbc/statement.h"
#include "odbc/tam/tam.h"
#include "odbc/type_helpers.h"
#include "values/converter.h"
#include "values/dynamic_params.h"
#include "values/type_table.h"

namespace {

constexpr uint32_t kMsgInvalidParamNumber = 5150;  // "S1093Invalid parameter number."
constexpr uint32_t kMsgInvalidScale = 5151;        // "S1094Invalid scale value."
constexpr uint32_t kMsgParamNotSet = 5163;         // "07001Variable parameter not set."
constexpr uint32_t kMsgPutDataTooLong = 5165;      // "22001Maximum SQLPutData length exceeded."
constexpr uint32_t kMsgCharTruncation = 5166;      // "22001Character data right truncation."
constexpr uint32_t kMsgInvalidPrecision = 5180;    // "S1104Invalid precision value."
constexpr uint32_t kTextNotBound = 5003;           // "SQLBindParameter has not been called for ..."
constexpr uint32_t kTextNullBuffer = 5004;         // "... pcbValue must equal SQL_NULL_DATA if ..."
constexpr uint32_t kTextBadIndicator = 5005;       // "Invalid value stored in pcbValue."
constexpr uint32_t kTextTooLong = 5006;            // "String length exceeds column length ..."
constexpr uint32_t kTextNoDescriptions = 5009;     // "Parameter description is not supported ..."

// The most a value supplied at execution may collect.
constexpr SQLLEN kPutDataMax = 2000000000;

SQLRETURN postText(Statement* stmt, uint32_t messageId, uint32_t textId) {
    rcStmtAddError(stmt, messageId, 0, rcLoadMessage(static_cast<uint16_t>(textId)));
    return SQL_ERROR;
}

SQLRETURN postNumbered(Statement* stmt, uint32_t messageId, uint32_t textId, uint32_t number) {
    char text[300];
    std::snprintf(text, sizeof text, rcLoadMessage(static_cast<uint16_t>(textId)), number);
    rcStmtAddError(stmt, messageId, 0, text);
    return SQL_ERROR;
}

bool atExec(SQLLEN indicator) {
    return indicator == SQL_DATA_AT_EXEC || indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// The length announced with SQL_LEN_DATA_AT_EXEC, or -1 for SQL_DATA_AT_EXEC.
SQLLEN announcedLength(SQLLEN indicator) {
    return indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET ? SQL_LEN_DATA_AT_EXEC_OFFSET - indicator : -1;
}

BoundParameter* binding(const Statement* stmt, uint32_t index) {
    return static_cast<BoundParameter*>(rcListAt(stmt->boundParams, index));
}

// The binding of a marker when SQLBindParameter was called for it.
BoundParameter* bound(const Statement* stmt, uint32_t index) {
    BoundParameter* b = binding(stmt, index);
    return b && (b->flags & kBoundParamBound) ? b : nullptr;
}

bool isExactNumeric(int16_t sqlType) { return sqlType == SQL_NUMERIC || sqlType == SQL_DECIMAL; }

// The type-table row SQLBindParameter checks a binding against: the first row of the type
// (for TIMESTAMP the first precise enough); null when the connection has none.
const TypeTableRow* bindRow(const Connection* con, int16_t sqlType, SQLULEN columnSize) {
    uint32_t index = 0;
    uint32_t precision = columnSize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(columnSize);
    if (rcTypeFindByPrecision(con, 0, sqlType, precision, &index) != 0) return nullptr;
    return rcTypeInfoRow(con, index);
}

SQLRETURN bindParameter(Statement* stmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType,
                        SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef,
                        SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                        SQLLEN* pcbValue) {
    Connection* con = stmt->connection;
    if (rcStmtBusy(stmt)) return rcStmtFail(stmt, kMsgFunctionSequence);
    // Markers are numbered from 1: there is no element before the first.
    if (ipar == 0) return rcStmtFail(stmt, kMsgInvalidParamNumber);
    if (!rcTypeIsSupported(con, fSqlType)) return rcStmtFail(stmt, kMsgDriverNotCapable);
    const TypeTableRow* row = bindRow(con, fSqlType, cbColDef);
    if (row && isExactNumeric(fSqlType) && (ibScale < row->minScale || ibScale > row->maxScale))
        return rcStmtFail(stmt, kMsgInvalidScale);
    if (!row || cbColDef > row->precision) return rcStmtFail(stmt, kMsgInvalidPrecision);
    int16_t cType = fCType;
    if (cType == SQL_C_DEFAULT && rcTypeDefaultCType(con, fSqlType, &cType) != 0)
        return rcStmtFail(stmt, kMsgRestrictedType);
    if (!rcCnvCanConvert(cType, kCnvModeParameter, fSqlType))
        return rcStmtFail(stmt, kMsgRestrictedType);
    if (!stmt->boundParams) {
        stmt->boundParams = rcListCreate(5, sizeof(BoundParameter), 0, 0);
        if (!stmt->boundParams) return rcStmtFail(stmt, kMsgMemoryError);
    }
    // A number beyond what the binding list can ever hold names no marker any statement has.
    if (ipar > rcListMaxCount(stmt->boundParams)) return rcStmtFail(stmt, kMsgInvalidParamNumber);
    BoundParameter b{};
    // A binding made again keeps the buffer its values were collected in.
    if (BoundParameter* old = binding(stmt, ipar - 1u)) {
        b.execBuffer = old->execBuffer;
        b.execCapacity = old->execCapacity;
    }
    b.number = ipar;
    b.paramType = static_cast<uint16_t>(fParamType);
    b.cType = cType;
    b.sqlType = fSqlType;
    b.columnSize = cbColDef > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(cbColDef);
    // The scale belongs to the types that have one; for the others it is ignored, as ODBC
    // has it, so that a binding with any value there (clients pass -1) stays usable.
    b.scale = isExactNumeric(fSqlType) || fSqlType == SQL_TIMESTAMP ? ibScale : 0;
    b.value = rgbValue;
    b.appValue = rgbValue;
    b.bufferLength = cbValueMax;
    b.indicator = pcbValue;
    b.flags = kBoundParamBound;
    if (rcListSet(stmt->boundParams, &b, ipar - 1u) != kListOk)
        return rcStmtFail(stmt, kMsgMemoryError);
    return SQL_SUCCESS;
}

// The value's length by its C type and length indicator: 0, or SQL_ERROR after posting.
int16_t valueLength(Statement* stmt, BoundParameter* b) {
    if (b->isNull) {
        b->valueLength = 0;
        return 0;
    }
    const SQLLEN* ind = b->indicator;
    if (b->cType != SQL_C_CHAR && b->cType != SQL_C_BINARY) {
        b->valueLength = rcCTypeSize(b->value, b->cType);
        return 0;
    }
    auto textLength = [](const void* p) -> uint32_t {
        return p ? static_cast<uint32_t>(std::strlen(static_cast<const char*>(p))) : 0;
    };
    if (b->cType == SQL_C_BINARY) {
        if (ind && *ind >= 0 && *ind <= static_cast<SQLLEN>(UINT32_MAX)) {
            b->valueLength = static_cast<uint32_t>(*ind);
        } else if (ind && atExec(*ind)) {
            b->valueLength = b->execBuffer ? b->execLength : 0;
        } else {
            return static_cast<int16_t>(postText(stmt, kMsgInvalidStringLength, kTextBadIndicator));
        }
        return 0;
    }
    // A text that holds a NUL inside its given length would be cut there in silence: the
    // length does not describe a text, and the value is refused.
    if (!ind || *ind == SQL_NTS) {
        b->valueLength = textLength(b->value);
    } else if (*ind >= 0) {
        if (*ind > static_cast<SQLLEN>(UINT32_MAX) ||
            (b->value && std::memchr(b->value, '\0', static_cast<size_t>(*ind))))
            return static_cast<int16_t>(postText(stmt, kMsgInvalidStringLength, kTextBadIndicator));
        b->valueLength = static_cast<uint32_t>(*ind);
    } else if (atExec(*ind)) {
        b->valueLength = b->execBuffer ? textLength(b->execBuffer) : 0;
        if (b->execBuffer && b->valueLength != b->execLength)
            return static_cast<int16_t>(postText(stmt, kMsgInvalidStringLength, kTextBadIndicator));
    }
    return 0;
}

// A character value longer than its character column is refused, never cut.
int16_t checkLength(Statement* stmt, const BoundParameter* b) {
    if (!rcTypeCharCompatible(b->cType, b->sqlType) || !b->indicator) return 0;
    const SQLLEN ind = *b->indicator;
    if (!(ind >= 1 || ind == SQL_NTS || atExec(ind))) return 0;
    if (b->valueLength <= b->columnSize) return 0;
    return static_cast<int16_t>(
        postNumbered(stmt, kMsgCharTruncation, kTextTooLong, b->number ? b->number : 1u));
}

// The first marker after `after` (from the first for -1) whose value is supplied at
// execution, or -1.
int32_t nextAtExec(const Statement* stmt, int32_t after) {
    for (uint32_t i = static_cast<uint32_t>(after + 1); i < stmt->paramCount; ++i) {
        const BoundParameter* b = bound(stmt, i);
        if (b && b->indicator && atExec(*b->indicator)) return static_cast<int32_t>(i);
    }
    return -1;
}

// The most bytes a value collected for the binding may hold, or -1 for no limit.
SQLLEN collectLimit(Statement* stmt, const BoundParameter* b) {
    if (b->cType != SQL_C_CHAR && b->cType != SQL_C_BINARY) return -1;
    const int16_t t = b->sqlType;
    if (!rcTypeIsChar(t) && !rcTypeIsBinary(t) && !isExactNumeric(t)) return -1;
    InfoValue info;
    InfoForm form = kInfoText;
    if (rcApiGetInfoValue(stmt->connection, SQL_NEED_LONG_DATA_LEN, &info, &form) == 0 &&
        info.text && std::toupper(static_cast<unsigned char>(info.text[0])) == 'Y')
        return b->indicator ? announcedLength(*b->indicator) : -1;
    const TypeTableRow* row = bindRow(stmt->connection, t, b->columnSize);
    const SQLLEN rowLength = row ? static_cast<SQLLEN>(row->byteLength) : 0;
    // A column size of 0 gives no size of its own: the type's length bounds the value.
    if (isExactNumeric(t) || b->columnSize == 0) return rowLength;
    return rowLength < static_cast<SQLLEN>(b->columnSize) ? rowLength
                                                          : static_cast<SQLLEN>(b->columnSize);
}

// Appends one piece to the value collected in the binding's own buffer.
SQLRETURN collectPiece(Statement* stmt, BoundParameter* b, const void* data, SQLLEN cbValue) {
    if (b->isNull) return rcStmtFail(stmt, kMsgFunctionSequence);
    if (cbValue == SQL_NULL_DATA || (!data && cbValue == 0)) {
        b->isNull = 1;
        return SQL_SUCCESS;
    }
    SQLLEN length = cbValue;
    if (rcCTypeIsFixed(b->cType))
        length = static_cast<SQLLEN>(rcCTypeSize(data, b->cType));
    else if (cbValue == SQL_NTS)
        length = static_cast<SQLLEN>(std::strlen(static_cast<const char*>(data)));
    const SQLLEN total = static_cast<SQLLEN>(b->execLength) + length;
    if (total > kPutDataMax) return rcStmtFail(stmt, kMsgPutDataTooLong);
    const SQLLEN limit = collectLimit(stmt, b);
    if (limit >= 0 && total > limit) return rcStmtFail(stmt, kMsgCharTruncation);
    const bool character = b->cType == SQL_C_CHAR;
    const size_t needed = static_cast<size_t>(total) + (character ? 2 : 0);
    if (needed > b->execCapacity || !b->execBuffer) {
        void* block = b->execBuffer;
        if (rcRealloc(&block, needed ? needed : 1) != 0) return rcStmtFail(stmt, kMsgMemoryError);
        b->execBuffer = static_cast<char*>(block);
        b->execCapacity = static_cast<uint32_t>(needed ? needed : 1);
    }
    if (length > 0) std::memcpy(b->execBuffer + b->execLength, data, static_cast<size_t>(length));
    b->execLength = static_cast<uint32_t>(total);
    if (character) b->execBuffer[b->execLength] = '\0';
    return SQL_SUCCESS;
}

SQLRETURN putData(Statement* stmt, SQLPOINTER rgbValue, SQLLEN cbValue) {
    const bool asyncRun = rcStmtBusy(stmt);
    if (asyncRun && stmt->functionInProgress != kApiPutData)
        return rcStmtFail(stmt, kMsgFunctionSequence);
    if (stmt->state < kStmtExecuted || stmt->needDataState != kNeedDataTokenOut ||
        stmt->needDataParam < 0)
        return rcStmtFail(stmt, kMsgFunctionSequence);
    const auto index = static_cast<uint32_t>(stmt->needDataParam);
    BoundParameter* b = bound(stmt, index);
    if (!b) return rcStmtFail(stmt, kMsgFunctionSequence);
    SQLRETURN result = SQL_SUCCESS;
    if (asyncRun) {
        result = rcParamAppendData(stmt, index, rgbValue, cbValue);
    } else {
        if (rgbValue && cbValue < 0 && cbValue != SQL_NTS && cbValue != SQL_NULL_DATA)
            return rcStmtFail(stmt, kMsgInvalidStringLength);
        // No data to read: only a NULL (SQL_NULL_DATA, or no buffer with length 0) is a value.
        if (!rgbValue && cbValue != 0 && cbValue != SQL_NULL_DATA)
            return rcStmtFail(stmt, kMsgInvalidStringLength);
        if ((b->flags & kBoundParamPiecePut) && rcCTypeIsFixed(b->cType))
            return rcStmtFail(stmt, kMsgNumericOutOfRange);
        if (b->flags & kBoundParamToStorage) {
            result = rcParamAppendData(stmt, index, rgbValue, cbValue);
            if (result == SQL_ERROR || result < 0) return SQL_ERROR;
            if (DynParam* d = rcParamGet(stmt, static_cast<uint16_t>(index))) d->appendFlag = 1;
        } else {
            result = collectPiece(stmt, b, rgbValue, cbValue);
        }
    }
    if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO || result == SQL_STILL_EXECUTING)
        b->flags |= kBoundParamPiecePut;
    stmt->callInProgress = result == SQL_STILL_EXECUTING ? 1 : 0;
    stmt->functionInProgress = result == SQL_STILL_EXECUTING ? kApiPutData : 0;
    return result;
}

// Hands out the token of the marker at index: SQL_NEED_DATA, or the failure of making it
// current.
SQLRETURN handOutToken(Statement* stmt, uint32_t index, SQLPOINTER* prgbValue) {
    BoundParameter* b = bound(stmt, index);
    int16_t current = rcParamCurrent(stmt, index);
    if (current < 0) return SQL_ERROR;
    if (current == 0 || current == 1) b->flags |= kBoundParamToStorage;
    if (current == SQL_STILL_EXECUTING) {
        stmt->callInProgress = 1;
        stmt->functionInProgress = kApiParamData;
        return SQL_STILL_EXECUTING;
    }
    if (prgbValue) *prgbValue = b->appValue;
    stmt->needDataParam = static_cast<int32_t>(index);
    stmt->needDataState = kNeedDataTokenOut;
    b->execLength = 0;
    return SQL_NEED_DATA;
}

// Every value has arrived: convert and run the statement.
SQLRETURN runWithValues(Statement* stmt, bool* warning) {
    int16_t converted = rcParamConvertAll(stmt);
    if (converted == 1) {
        *warning = true;
    } else if (converted != 0) {
        return SQL_ERROR;
    }
    if (stmt->kind >= kKindResultSet) {
        stmt->rowCount = 0;
        stmt->rowCountState = 0;
    }
    int16_t executed = rcDrsExecute(stmt);
    SQLRETURN result = executed < 0 ? SQL_ERROR : static_cast<SQLRETURN>(executed);
    if (result == SQL_STILL_EXECUTING) {
        stmt->callInProgress = 1;
        stmt->functionInProgress = kApiParamData;
    } else if (result != SQL_ERROR) {
        stmt->needDataState = kNeedDataNone;
        stmt->needDataParam = -1;
        if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO) rcExecSetExecuted(stmt);
    }
    return result;
}

SQLRETURN paramData(Statement* stmt, SQLPOINTER* prgbValue) {
    bool warning = false;
    SQLRETURN result = SQL_SUCCESS;
    if (rcStmtBusy(stmt)) {
        if (stmt->functionInProgress != kApiParamData)
            return rcStmtFail(stmt, kMsgFunctionSequence);
        stmt->callInProgress = 0;
        stmt->functionInProgress = 0;
        if (stmt->needDataState == kNeedDataCollecting && stmt->needDataParam >= 0)
            result = handOutToken(stmt, static_cast<uint32_t>(stmt->needDataParam), prgbValue);
        else
            result = runWithValues(stmt, &warning);
    } else {
        // Only while SQLExecute or SQLExecDirect waits for values; once the statement ran, or
        // was closed, there is nothing to hand out.
        if (stmt->needDataState == kNeedDataNone || stmt->state < kStmtExecuted) {
            stmt->needDataState = kNeedDataNone;
            return rcStmtFail(stmt, kMsgFunctionSequence);
        }
        const int32_t current = stmt->needDataParam;
        if (current >= 0) {
            const BoundParameter* b = bound(stmt, static_cast<uint32_t>(current));
            if (!b || !(b->flags & kBoundParamPiecePut))
                return rcStmtFail(stmt, kMsgFunctionSequence);
        }
        int32_t next = nextAtExec(stmt, current);
        if (next >= 0) {
            stmt->needDataState = kNeedDataCollecting;
            stmt->needDataParam = next;
            result = handOutToken(stmt, static_cast<uint32_t>(next), prgbValue);
        } else {
            result = runWithValues(stmt, &warning);
        }
    }
    if (result != SQL_SUCCESS && result != SQL_SUCCESS_WITH_INFO && result != SQL_STILL_EXECUTING &&
        result != SQL_NEED_DATA) {
        // The data-at-execution sequence is over: the statement is back where it was
        // prepared (or allocated, after SQLExecDirect).
        stmt->needDataState = kNeedDataNone;
        stmt->needDataParam = -1;
        rcStmtResetResult(stmt);
    }
    if (result == SQL_SUCCESS && warning) result = SQL_SUCCESS_WITH_INFO;
    return result;
}

SQLRETURN describeParam(Statement* stmt, SQLUSMALLINT ipar, SQLSMALLINT* pfSqlType,
                        SQLULEN* pcbColDef, SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
    if (rcStmtBusy(stmt)) return rcStmtFail(stmt, kMsgFunctionSequence);
    const uint32_t described = rcListCount(stmt->paramDescs);
    if (stmt->paramCount > 0 && described == 0)
        return postText(stmt, kMsgGeneralError, kTextNoDescriptions);
    // A marker the compiler recorded no description for is not described.
    if (ipar < 1 || ipar > stmt->paramCount || ipar > described)
        return rcStmtFail(stmt, kMsgInvalidParamNumber);
    const auto* desc = static_cast<const ParamDesc*>(rcListAt(stmt->paramDescs, ipar - 1u));
    int16_t sqlType = 0;
    rcTypeMapSqlType(stmt->connection, desc->typeIndex, &sqlType);
    if (pfSqlType) *pfSqlType = sqlType;
    if (pcbColDef) *pcbColDef = desc->precision;
    if (pibScale)
        *pibScale = static_cast<int16_t>(desc->scale) == kTypeNoScale
                        ? 0
                        : static_cast<SQLSMALLINT>(desc->scale);
    if (pfNullable) {
        if (!(desc->attributes & kTypeNullableKnown))
            *pfNullable = SQL_NULLABLE_UNKNOWN;
        else
            *pfNullable = (desc->attributes & kTypeNullable) ? SQL_NULLABLE : SQL_NO_NULLS;
    }
    return SQL_SUCCESS;
}

}  // namespace

// ---- Engine routines ----

int16_t rcParamCheckTypes(Statement* stmt) {
    for (uint32_t i = 0; i < stmt->paramCount; ++i) {
        const BoundParameter* b = bound(stmt, i);
        if (!b) continue;
        if (int16_t rc = rcParamCheckType(stmt, i, b->cType, b->sqlType)) return rc;
    }
    return 0;
}

void rcParamUnbindAll(Statement* stmt) {
    for (uint32_t i = 0; i < rcListCount(stmt->boundParams); ++i)
        binding(stmt, i)->flags &= static_cast<uint16_t>(~kBoundParamBound);
}

void rcParamListFree(Statement* stmt) {
    for (uint32_t i = 0; i < rcListCount(stmt->boundParams); ++i) {
        BoundParameter* b = binding(stmt, i);
        rcFree(b->execBuffer);
        b->execBuffer = nullptr;
    }
    if (stmt->boundParams) rcListDestroy(stmt->boundParams);
    stmt->boundParams = nullptr;
}

int16_t rcParamCheckAll(Statement* stmt) {
    if (stmt->paramCount == 0) return 0;
    stmt->needDataParam = -1;
    stmt->needDataState = kNeedDataNone;
    bool unbound = false;
    bool needData = false;
    for (uint32_t i = 0; i < stmt->paramCount; ++i) {
        BoundParameter* b = bound(stmt, i);
        if (!b) {
            postNumbered(stmt, kMsgParamNotSet, kTextNotBound, i + 1);
            unbound = true;
            continue;
        }
        b->flags &= static_cast<uint16_t>(~(kBoundParamPiecePut | kBoundParamCharType |
                                            kBoundParamToStorage | kBoundParamAtExec));
        b->isNull = 0;
        b->value = b->appValue;
        const SQLLEN* ind = b->indicator;
        if (ind && atExec(*ind)) {
            if (rcParamCheckType(stmt, i, b->cType, b->sqlType) != 0) return SQL_ERROR;
            needData = true;
            b->flags |= kBoundParamAtExec;
            b->execLength = 0;
            if (b->execBuffer) b->execBuffer[0] = '\0';
        }
        b->valueLength = 0;
        if (b->cType == SQL_C_CHAR) b->flags |= kBoundParamCharType;
        // Without a value buffer the value can only be NULL or still to come; a default
        // value has nothing to stand for it.
        if (!b->appValue && !(ind && (*ind == SQL_NULL_DATA || atExec(*ind))))
            return postText(stmt, kMsgInvalidStringLength, kTextNullBuffer);
        if ((b->cType == SQL_C_CHAR || b->cType == SQL_C_BINARY) && ind &&
            !(*ind >= 0 || *ind == SQL_NTS || *ind == SQL_NULL_DATA || *ind == SQL_DEFAULT_PARAM ||
              atExec(*ind)))
            return postText(stmt, kMsgInvalidStringLength, kTextBadIndicator);
        if (ind && *ind == SQL_NULL_DATA) b->isNull = 1;
        if (b->paramType != SQL_PARAM_OUTPUT && valueLength(stmt, b) != 0) return SQL_ERROR;
        if (checkLength(stmt, b) != 0) return SQL_ERROR;
    }
    if (unbound) return SQL_ERROR;
    if (needData) stmt->needDataState = kNeedDataCollecting;
    return needData ? kParamNeedData : 0;
}

int16_t rcParamConvertAll(Statement* stmt) {
    bool warning = false;
    for (uint32_t i = 0; i < stmt->paramCount; ++i) {
        BoundParameter* b = bound(stmt, i);
        if (!b) {
            postNumbered(stmt, kMsgParamNotSet, kTextNotBound, i + 1);
            return SQL_ERROR;
        }
        if (b->flags & kBoundParamToStorage) continue;
        if (b->flags & kBoundParamAtExec) {
            b->value = b->execBuffer;
            if (valueLength(stmt, b) != 0 || checkLength(stmt, b) != 0) return SQL_ERROR;
        } else {
            b->value = b->appValue;
        }
        int16_t rc = rcParamConvertScale(stmt, i);
        if (rc < 0) return SQL_ERROR;
        if (rc == 1) warning = true;
    }
    return warning ? 1 : 0;
}

int16_t rcParamCurrent(Statement* stmt, uint32_t index) {
    Connection* con = stmt->connection;
    if (con && con->session) TamInitCallContext(con->session, stmt, con);
    const BoundParameter* b = bound(stmt, index);
    DynParam* d = index < 0xFFFF ? rcParamGet(stmt, static_cast<uint16_t>(index)) : nullptr;
    if (!b || !d) return 100;
    int16_t defaultCType = 0;
    rcTypeDefaultCType(con, b->sqlType, &defaultCType);
    const bool longType = b->sqlType == SQL_LONGVARCHAR || b->sqlType == SQL_LONGVARBINARY;
    const bool pieceType =
        b->cType == defaultCType || b->cType == SQL_C_CHAR || b->cType == SQL_C_BINARY;
    // Only an INSERT value whose target column is known can go to the storage layer as it
    // arrives; everything else is collected and converted once complete.
    if (d->targetSet && longType && stmt->kind == kKindInsert && pieceType) {
        d->cType = b->cType;
        d->flags = static_cast<uint16_t>((d->flags | kParamStreamed) & ~kParamNoValue);
        d->appendFlag = 0;
        return 0;
    }
    d->flags &= static_cast<uint16_t>(~kParamStreamed);
    return 100;
}

int16_t rcParamAppendData(Statement* stmt, uint32_t index, const void* data, SQLLEN length) {
    DynParam* d = index < 0xFFFF ? rcParamGet(stmt, static_cast<uint16_t>(index)) : nullptr;
    if (!d) return static_cast<int16_t>(rcStmtFail(stmt, kMsgFunctionSequence));
    return rcDmlPutParam(stmt, d, data, length);
}

// ---- Bodies of the exported functions ----

SQLRETURN rcApiBindParameter(Statement* stmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType,
                             SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef,
                             SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                             SQLLEN* pcbValue) {
    rcTraceCall(rcStmtTrace(stmt),
                "SQLBindParameter(0x%08lx, %u, %d, %d, %d, %lu, %d, 0x%08lx, %lu, 0x%08lx)",
                rcTracePtr(stmt), static_cast<unsigned>(ipar), static_cast<int>(fParamType),
                static_cast<int>(fCType), static_cast<int>(fSqlType),
                static_cast<unsigned long>(cbColDef), static_cast<int>(ibScale),
                rcTracePtr(rgbValue), static_cast<unsigned long>(cbValueMax), rcTracePtr(pcbValue));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = bindParameter(stmt, ipar, fParamType, fCType, fSqlType, cbColDef, ibScale,
                                     rgbValue, cbValueMax, pcbValue);
    rcTraceReturn(rcStmtTrace(stmt), "SQLBindParameter", result);
    return result;
}

SQLRETURN rcApiParamData(Statement* stmt, SQLPOINTER* prgbValue) {
    rcTraceCall(rcStmtTrace(stmt), "SQLParamData(0x%08lx, 0x%08lx)", rcTracePtr(stmt),
                rcTracePtr(prgbValue));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = paramData(stmt, prgbValue);
    rcTraceReturn(rcStmtTrace(stmt), "SQLParamData", result);
    return result;
}

SQLRETURN rcApiPutData(Statement* stmt, SQLPOINTER rgbValue, SQLLEN cbValue) {
    rcTraceCall(rcStmtTrace(stmt), "SQLPutData(0x%08lx, 0x%08lx, %ld)", rcTracePtr(stmt),
                rcTracePtr(rgbValue), static_cast<long>(cbValue));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = putData(stmt, rgbValue, cbValue);
    rcTraceReturn(rcStmtTrace(stmt), "SQLPutData", result);
    return result;
}

SQLRETURN rcApiNumParams(Statement* stmt, SQLSMALLINT* pcpar) {
    rcTraceCall(rcStmtTrace(stmt), "SQLNumParams(0x%08lx, 0x%08lx)", rcTracePtr(stmt),
                rcTracePtr(pcpar));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = SQL_SUCCESS;
    if (rcStmtBusy(stmt))
        result = rcStmtFail(stmt, kMsgFunctionSequence);
    else if (pcpar)
        *pcpar =
            static_cast<SQLSMALLINT>(stmt->paramCount > INT16_MAX ? INT16_MAX : stmt->paramCount);
    rcTraceReturn(rcStmtTrace(stmt), "SQLNumParams", result);
    return result;
}

SQLRETURN rcApiDescribeParam(Statement* stmt, SQLUSMALLINT ipar, SQLSMALLINT* pfSqlType,
                             SQLULEN* pcbColDef, SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
    rcTraceCall(rcStmtTrace(stmt),
                "SQLDescribeParam(0x%08lx, %u, 0x%08lx, 0x%08lx, 0x%08lx, 0x%08lx)",
                rcTracePtr(stmt), static_cast<unsigned>(ipar), rcTracePtr(pfSqlType),
                rcTracePtr(pcbColDef), rcTracePtr(pibScale), rcTracePtr(pfNullable));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = describeParam(stmt, ipar, pfSqlType, pcbColDef, pibScale, pfNullable);
    rcTraceReturn(rcStmtTrace(stmt), "SQLDescribeParam", result);
    return result;
}

SQLRETURN rcApiParamOptions(Statement* stmt, SQLULEN crow, SQLULEN* pirow) {
    rcTraceCall(rcStmtTrace(stmt), "SQLParamOptions(0x%08lx, %lu, 0x%08lx)", rcTracePtr(stmt),
                static_cast<unsigned long>(crow), rcTracePtr(pirow));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = SQL_SUCCESS;
    if (rcStmtBusy(stmt)) {
        result = rcStmtFail(stmt, kMsgFunctionSequence);
    } else {
        stmt->paramSetCount = crow;
        stmt->paramRowCounter = pirow;
    }
    rcTraceReturn(rcStmtTrace(stmt), "SQLParamOptions", result);
    return result;
}
