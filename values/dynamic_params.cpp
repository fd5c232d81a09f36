// Dynamic parameters: the record of each parameter marker, the check of a binding's type
// against the marker's, the copy of the application's bound value at execution, and the
// reads of that value in any type through the converter. Values of up to 65534 bytes are
// statement values; larger and long values are engine blocks of their own. Relies on the
// application's bindings (odbc/bound_params.h), the type map and the converter.
#include "values/dynamic_params.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/statement.h"
#include "odbc/bound_params.h"
#include "odbc/diagnostics.h"
#include "odbc/engine_services.h"
#include "odbc/tam/tam.h"
#include "odbc/type_helpers.h"
#include "values/converter.h"
#include "values/decimal.h"
#include "values/statement_values.h"
#include "values/type_lookup.h"
#include "values/type_rules.h"
#include "values/type_table.h"

namespace {

constexpr uint32_t kMsgInvalidVariable = 5164;  // "37000Invalid variable parameter."
constexpr uint32_t kMsgParamNotSet = 5163;      // "07001Variable parameter not set."
constexpr uint32_t kMsgInvalidParamNo = 5150;   // "S1093Invalid parameter number."
constexpr uint32_t kMsgInvalidScale = 5151;     // "S1094Invalid scale value."
constexpr uint32_t kMsgIncompatible = 11404;    // "S1000Incompatible types in expression."
constexpr uint32_t kMsgParamMismatch = 11423;   // "22005Dynamic parameter type mismatch."
constexpr uint32_t kTextNotBound = 5003;        // "SQLBindParameter has not been called ..."
constexpr uint32_t kTextIndicator = 11227;      // "pcbValue length exceeds buffer length ..."
constexpr uint32_t kTextParameter = 11228;      // "Parameter #%d."
constexpr uint32_t kTextMismatch = 11229;       // "Dynamic parameter #%d type mismatch."
constexpr uint32_t kTextTruncated = 11289;      // "Data truncated: Parameter %d."

// Largest value a statement value takes, its terminator included; larger ones get a block.
constexpr uint32_t kLargestStatementValue = 65535;
// Longest value a parameter of a fixed-size type is said to deliver.
constexpr uint32_t kMaxFixedValue = 65500;

void postNumbered(Statement* stmt, uint32_t messageId, uint32_t textId, uint32_t number) {
    char text[300];
    std::snprintf(text, sizeof text, rcLoadMessage(static_cast<uint16_t>(textId)), number);
    rcStmtAddError(stmt, messageId, 0, text);
}

int16_t noMemory(Statement* stmt) {
    rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
    return -1;
}

void enterStorageCall(Statement* stmt) {
    Connection* con = stmt->connection;
    if (con && con->session) TamInitCallContext(con->session, stmt, con);
}

// The engine type of a marker's or a binding's type; a type the map does not know stays.
int16_t engineTypeOf(Statement* stmt, int16_t type) {
    int16_t engine = 0;
    return rcTypeMap(stmt, type, &engine) == 0 ? engine : type;
}

bool isDateOrTimestamp(int16_t t) { return t == SQL_DATE || t == SQL_TIMESTAMP; }

bool compatible(Statement* stmt, int16_t a, int16_t b) {
    if ((a == SQL_LONGVARCHAR) != (b == SQL_LONGVARCHAR)) return false;
    if (rcTypeCharCompatible(a, b)) return true;
    if ((a == SQL_BIT && b == SQL_CHAR) || (a == SQL_CHAR && b == SQL_BIT)) return true;
    if (isDateOrTimestamp(a) && isDateOrTimestamp(b)) return true;
    bool numA = rcEngineTypeIsNumeric(stmt, a) != 0;
    bool numB = rcEngineTypeIsNumeric(stmt, b) != 0;
    if (numA && numB) return true;
    // Day numbers: a plain number stands for a date, but a bit or an exact value does not.
    auto dayNumber = [](bool numeric, int16_t t) {
        return numeric && t != SQL_BIT && t != kEngineNumeric;
    };
    if (dayNumber(numA, a) && isDateOrTimestamp(b)) return true;
    if (dayNumber(numB, b) && isDateOrTimestamp(a)) return true;
    return a == b;
}

// Gives the record's value room for size bytes, keeping nothing: a statement value up to the
// largest one, an engine block of its own beyond it. 0, or -1 (nothing posted).
int16_t reserveValue(Statement* stmt, DynParam* d, uint32_t size) {
    if (size > kLargestStatementValue) {
        if (d->value && d->heapOwned && rcMemSize(d->value) >= size) return 0;
        rcParamFreeValue(stmt, d);
        d->value = static_cast<uint8_t*>(rcAlloc(size));
        if (!d->value) return -1;
        d->heapOwned = 1;
        return 0;
    }
    if (d->heapOwned) rcParamFreeValue(stmt, d);
    if (!d->value) {
        d->value = static_cast<uint8_t*>(rcValAlloc(stmt, size));
        return d->value ? 0 : -1;
    }
    if (rcValSize(stmt, d->value) >= size) return 0;
    void* grown = d->value;
    if (rcValRealloc(stmt, &grown, size, 0) != 0) return -1;
    d->value = static_cast<uint8_t*>(grown);
    return 0;
}

int32_t clampIndicator(SQLLEN v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The statement's precision and scale of exact numeric values.
int16_t decimalOf(const Statement* stmt, int16_t* scale) {
    *scale = static_cast<int16_t>(stmt->decimalScale);
    return static_cast<int16_t>(stmt->decimalPrecision);
}

}  // namespace

DynParam* rcParamGet(Statement* stmt, uint16_t index) {
    return static_cast<DynParam*>(rcListAt(stmt->dynParams, index));
}

int16_t rcParamListCreate(Statement* stmt) {
    if (stmt->dynParams) return 0;
    stmt->dynParams = rcListCreate(5, sizeof(DynParam), 0, 0);
    if (!stmt->dynParams) return noMemory(stmt);
    stmt->currentParam = -1;
    return 0;
}

int16_t rcParamGetOrCreate(Statement* stmt, uint16_t index, DynParam** record) {
    *record = nullptr;
    if (rcParamListCreate(stmt) != 0) return -1;
    if (rcListCount(stmt->dynParams) <= index) {
        DynParam fresh;
        std::memset(&fresh, 0, sizeof fresh);
        fresh.number = static_cast<uint16_t>(index + 1);
        if (rcListSet(stmt->dynParams, &fresh, index) != kListOk) return noMemory(stmt);
    }
    DynParam* d = rcParamGet(stmt, index);
    // A record the list padded in gets its number once its marker asks for it, so that its
    // messages name the right parameter.
    if (d->number == 0) d->number = static_cast<uint16_t>(index + 1);
    d->flags &= static_cast<uint16_t>(~kParamStreamed);
    *record = d;
    return 0;
}

void rcParamFreeValue(Statement* stmt, DynParam* record) {
    if (!record || !record->value) return;
    if (record->heapOwned)
        rcFree(record->value);
    else
        rcValFree(stmt, record->value);
    record->value = nullptr;
    record->heapOwned = 0;
    record->length = 0;
}

void rcParamFreeAll(Statement* stmt) {
    if (!stmt->dynParams) return;
    for (uint32_t i = 0; i < rcListCount(stmt->dynParams); ++i)
        rcParamFreeValue(stmt, static_cast<DynParam*>(rcListAt(stmt->dynParams, i)));
    rcListDestroy(stmt->dynParams);
    stmt->dynParams = nullptr;
    stmt->currentParam = -1;
}

int16_t rcParamCheckCompatible(Statement* stmt, uint32_t index, int16_t markerType,
                               int16_t boundSqlType) {
    if (markerType == kParamTypeUnknown || boundSqlType == kParamTypeUnknown) return 0;
    if (compatible(stmt, engineTypeOf(stmt, markerType), engineTypeOf(stmt, boundSqlType)))
        return 0;
    postNumbered(stmt, kMsgParamMismatch, kTextMismatch, index + 1);
    return -1;
}

int16_t rcParamCheckType(Statement* stmt, uint32_t index, int16_t, int16_t sqlType) {
    enterStorageCall(stmt);
    if (rcListCount(stmt->dynParams) == 0) return 0;
    const DynParam* d = static_cast<const DynParam*>(rcListAt(stmt->dynParams, index));
    if (!d) {
        postNumbered(stmt, kMsgParamMismatch, kTextMismatch, index + 1);
        return -1;
    }
    // A record no typing reached has no type to hold the binding to.
    if (d->markerType == 0) return 0;
    return rcParamCheckCompatible(stmt, index, d->markerType, sqlType);
}

int16_t rcParamCheckFor(Statement* stmt, const DynParam* record, int16_t type) {
    if (!stmt->dynParams) return 0;
    if (!record) {
        rcStmtAddError(stmt, kMsgParamMismatch, 0, nullptr);
        return -1;
    }
    if (record->markerType == 0 || record->markerType == kParamTypeUnknown ||
        type == kParamTypeUnknown)
        return 0;
    uint32_t index = record->number ? record->number - 1u : 0u;
    return rcParamCheckCompatible(stmt, index, record->markerType, type);
}

int16_t rcParamCopyBound(Statement* stmt, uint32_t index) {
    enterStorageCall(stmt);
    if (index >= 0xFFFF) {
        rcStmtAddError(stmt, kMsgInvalidParamNo, 0, nullptr);
        return -1;
    }
    const auto* b = static_cast<const BoundParameter*>(rcListAt(stmt->boundParams, index));
    if (!b || !(b->flags & kBoundParamBound)) {
        postNumbered(stmt, kMsgParamNotSet, kTextNotBound, index + 1);
        return -1;
    }
    DynParam* d = nullptr;
    if (rcParamGetOrCreate(stmt, static_cast<uint16_t>(index), &d) != 0) return -1;
    if (b->scale < 0) {
        rcStmtAddError(stmt, kMsgInvalidScale, 0, nullptr);
        return -1;
    }
    if (d->markerType != 0 && rcParamCheckCompatible(stmt, index, d->markerType, b->sqlType) != 0)
        return -1;

    // A value that goes to the storage layer in pieces, or one supplied at execution whose
    // pieces have not come yet, is not in the binding's buffer: its pointer is then only the
    // application's token and must not be read.
    bool noValue = (b->flags & kBoundParamToStorage) ||
                   ((b->flags & kBoundParamAtExec) && !(b->flags & kBoundParamPiecePut));
    bool isNull = b->isNull || (b->indicator && *b->indicator == SQL_NULL_DATA);
    bool output = b->paramType == SQL_PARAM_OUTPUT;
    uint32_t n = isNull || output ? 0 : b->valueLength;
    const void* source = noValue || isNull ? nullptr : b->value;

    if (output) {
        rcParamFreeValue(stmt, d);
    } else if (rcParamIsLongData(b->sqlType, b->cType)) {
        rcParamFreeValue(stmt, d);
        if (!noValue) {
            // One byte more, zero-filled, so that a long text is terminated as well.
            d->value = static_cast<uint8_t*>(rcAlloc(size_t{n} + 1));
            if (!d->value) return noMemory(stmt);
            d->heapOwned = 1;
            if (source) std::memcpy(d->value, source, n);
        }
    } else {
        if (reserveValue(stmt, d, n + 1) != 0) {
            d->length = 0;
            return noMemory(stmt);
        }
        if (source) std::memcpy(d->value, source, n);
        if (b->cType == SQL_C_CHAR) d->value[n] = '\0';
    }

    d->indicator = isNull ? SQL_NULL_DATA : (b->indicator ? clampIndicator(*b->indicator) : 0);
    d->cType = b->cType;
    d->sqlType = b->sqlType;
    d->length = n;
    d->scale = b->scale;
    d->flags = noValue ? kParamNoValue : 0;
    return 0;
}

int16_t rcParamConvertScale(Statement* stmt, uint32_t index) {
    return rcParamCopyBound(stmt, index);
}

int16_t rcParamFetchValue(Statement* stmt, DynParam* record, void* buffer, uint32_t bufferLength,
                          int16_t type, uint32_t* isNull, uint32_t* length) {
    *isNull = 0;
    if (!record) {
        rcStmtAddError(stmt, kMsgIncompatible, 0, nullptr);
        return -1;
    }
    // A record that never received a value (an output-only binding) reads as NULL too.
    if ((record->flags & kParamNoValue) || record->indicator == SQL_NULL_DATA || !record->value) {
        *isNull = 1;
        *length = 0;
        return 0;
    }
    int16_t source = record->cType == SQL_C_TINYINT ? kEngineTinyint : record->cType;
    if (source == 0) {
        rcStmtAddError(stmt, kMsgIncompatible, 0, nullptr);
        return -1;
    }
    // The indicator may not claim more bytes than the value holds.
    if (!rcCTypeIsFixed(source) && record->indicator > 0 &&
        static_cast<uint32_t>(record->indicator) > record->length) {
        postNumbered(stmt, kMsgInvalidVariable, kTextIndicator, record->number);
        return -1;
    }
    int16_t scale = 0;
    int16_t precision = 0;
    if (type == kEngineCurrency || type == kEngineNumeric) precision = decimalOf(stmt, &scale);
    int32_t converted = 0;
    auto room = static_cast<int32_t>(std::min<uint32_t>(bufferLength, INT32_MAX));
    uint16_t message =
        rcCnvConvert(record->value, source, static_cast<int32_t>(record->length), kCnvModeParameter,
                     buffer, type, room, precision, scale, &converted);
    int16_t result = 0;
    if (message == kMsgDataTruncated || message == kMsgStringRightTruncation) {
        postNumbered(stmt, message, kTextTruncated, record->number);
        result = 1;
    } else if (message != kMsgOk) {
        char detail[64];
        std::snprintf(detail, sizeof detail, rcLoadMessage(kTextParameter), record->number);
        rcCnvErrorMessage(stmt, message, type, detail);
        *length = 0;
        return -1;
    }
    if (type == kEngineNumeric && (source == SQL_C_DOUBLE || source == SQL_C_FLOAT))
        rcNumRoundToScale(buffer, record->scale);
    uint32_t delivered = converted > 0 ? static_cast<uint32_t>(converted) : 0;
    if ((type == SQL_BINARY || type == SQL_LONGVARBINARY) && source == SQL_C_BINARY)
        *length = std::min(delivered, record->length);
    else if (type == SQL_CHAR && source == SQL_C_TIMESTAMP)
        *length = std::min(*length, delivered);
    else
        *length = delivered;
    return result;
}

int16_t rcParamConvert(Statement* stmt, const void* source, uint32_t sourceLength, DynParam* record,
                       void** buffer, uint32_t* length) {
    uint32_t needed = sourceLength / 2 + 1;
    if (record->length < needed || !record->value) {
        if (reserveValue(stmt, record, needed) != 0) {
            record->length = 0;
            return noMemory(stmt);
        }
        record->length = needed;
    }
    int16_t scale = 0;
    int16_t precision = 0;
    if (record->markerType == SQL_DECIMAL || record->markerType == kEngineNumeric)
        precision = decimalOf(stmt, &scale);
    int32_t converted = 0;
    uint16_t message = rcCnvConvert(
        source, record->cType, static_cast<int32_t>(std::min<uint32_t>(sourceLength, INT32_MAX)),
        kCnvModeParameter, record->value, record->markerType,
        static_cast<int32_t>(std::min<uint32_t>(record->length, INT32_MAX)), precision, scale,
        &converted);
    if (message != kMsgOk) {
        rcStmtAddError(stmt, message, 0, nullptr);
        return -1;
    }
    *buffer = record->value;
    *length = converted > 0 ? static_cast<uint32_t>(converted) : 0;
    return 0;
}

uint32_t rcValueMaxLength(Statement* stmt, const DynParam* record) {
    if (rcTypeCharCompatible(record->sqlType, record->cType)) return record->length;
    uint32_t size = 0;
    rcTypeStorageSizeEx(stmt->connection, record->sqlType, &size);
    return std::min(size, kMaxFixedValue);
}

int rcParamIsLongData(int16_t sqlType, int16_t cType) {
    return (sqlType == SQL_LONGVARCHAR && cType == SQL_C_CHAR) ||
           (sqlType == SQL_LONGVARBINARY && cType == SQL_C_BINARY);
}

int rcParamTypeSupported(Connection* con, int16_t sqlType) {
    return rcTypeIsSupported(con, sqlType);
}

void rcParamNoop(Statement*) {}

uint32_t rcListFirst(const void* pair) {
    uint32_t v;
    std::memcpy(&v, pair, sizeof v);
    return v;
}

uint32_t rcListSecond(const void* pair) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(pair) + sizeof(uint32_t), sizeof v);
    return v;
}
