// Type classifiers, sizes and type-map look-ups.
#include "odbc/type_helpers.h"

#include <sqlext.h>

#include <cstring>

#include "common/list.h"
#include "common/messages.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "values/type_table.h"

// Answers questions about SQL and C type codes and looks types up in a connection's type map and
// type table. The classifiers and size functions depend on nothing but their arguments. The
// look-ups scan the map from the front, so its order decides which of several matches wins. Map
// entry i and table row i describe the same type, and an index found in one is used on the other;
// the map may be longer than the table, which is why searches can be limited to entries that have
// a row. Two last helpers tell whether an asynchronous call is running on a connection and turn
// conversion statuses into message ids.
bool rcTypeIsChar(int16_t t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }

bool rcTypeIsBinary(int16_t t) {
    return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

// The codes from SQL_NUMERIC (2) to SQL_DOUBLE (8) are contiguous; the other three are negative
// and have to be named.
bool rcTypeIsNumeric(int16_t t) {
    return (t >= SQL_NUMERIC && t <= SQL_DOUBLE) || t == SQL_BIGINT || t == SQL_TINYINT ||
           t == SQL_BIT;
}

// Decided by exclusion, so an unknown code counts as fixed. SQL_BIGINT does too, although
// rcSqlTypeFixedWidth answers 0 for it; the two tests are not interchangeable.
bool rcTypeIsFixedLength(int16_t t) {
    return !rcTypeIsChar(t) && t != SQL_NUMERIC && t != SQL_DECIMAL && !rcTypeIsBinary(t);
}

bool rcCTypeIsFixed(int16_t c) { return c != SQL_C_CHAR && c != SQL_C_BINARY; }

// Takes SQL and C codes alike, since SQL_C_CHAR equals SQL_CHAR. SQL_C_DEFAULT pairs with that one
// code only: with SQL_VARCHAR, or with itself, the answer is false.
bool rcTypeCharCompatible(int16_t a, int16_t b) {
    if (rcTypeIsChar(a) && rcTypeIsChar(b)) return true;
    return (a == SQL_C_CHAR && b == SQL_C_DEFAULT) || (a == SQL_C_DEFAULT && b == SQL_C_CHAR);
}

bool rcTypeBinaryCompatible(int16_t a, int16_t b) {
    if (rcTypeIsBinary(a) && rcTypeIsBinary(b)) return true;
    return (a == SQL_BINARY && b == SQL_C_DEFAULT) || (a == SQL_C_DEFAULT && b == SQL_BINARY);
}

// 0 means the width depends on the value, and callers such as rcSqlTypeSize branch on it. Date and
// time are three 16-bit fields (6 bytes); a timestamp is six plus a 32-bit fraction (16).
uint32_t rcSqlTypeFixedWidth(int16_t t) {
    switch (t) {
        case SQL_BIT:
        case SQL_TINYINT: return 1;
        case SQL_SMALLINT: return 2;
        case SQL_INTEGER:
        case SQL_REAL: return 4;
        case SQL_FLOAT:
        case SQL_DOUBLE: return 8;
        case SQL_DATE:
        case SQL_TIME: return 6;
        case SQL_TIMESTAMP: return 16;
        default: return 0;
    }
}

uint32_t rcSqlTypeSize(const void* value, int16_t t) {
    if (uint32_t width = rcSqlTypeFixedWidth(t)) return width;
    switch (t) {
        // SQL_BIGINT is measured as terminated text, like the decimals: "-12" gives 3, the
        // terminator not counted.
        case SQL_BIGINT:
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            return value ? static_cast<uint32_t>(std::strlen(static_cast<const char*>(value))) : 0;
        default: return 0;
    }
}

uint32_t rcCTypeSize(const void* value, int16_t c) {
    switch (c) {
        case SQL_C_BIT:
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
        case SQL_C_UTINYINT: return 1;
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
        case SQL_C_USHORT: return 2;
        case SQL_C_LONG:
        case SQL_C_SLONG:
        case SQL_C_ULONG:
        case SQL_C_FLOAT: return 4;
        case SQL_C_DOUBLE: return 8;
        case SQL_C_DATE:
        case SQL_C_TIME: return 6;
        case SQL_C_TIMESTAMP: return 16;
        case SQL_C_CHAR:
            return value ? static_cast<uint32_t>(std::strlen(static_cast<const char*>(value))) : 0;
        default: return 0;
    }
}

namespace {
// Entries searched: all map entries, or those that have a type-table row.
uint32_t searchCount(const Connection* con, int all) {
    // The smaller count keeps an index valid in both arrays: 20 map entries and 15 rows search 15.
    return all ? con->typeMapCount
               : (con->typeTableRows < con->typeMapCount ? con->typeTableRows : con->typeMapCount);
}
}  // namespace

int rcTypeIsSupported(const Connection* con, int16_t sqlType) {
    for (uint32_t i = 0; i < con->typeMapCount; ++i)
        if (static_cast<int16_t>(con->typeMap[i].sqlType) == sqlType) return 1;
    return 0;
}

// Returns 0 when found and -1 otherwise, leaving *index untouched on a miss.
int rcTypeFind(const Connection* con, int all, int16_t sqlType, uint32_t* index) {
    uint32_t n = searchCount(con, all);
    for (uint32_t i = 0; i < n; ++i) {
        if (static_cast<int16_t>(con->typeMap[i].sqlType) == sqlType) {
            *index = i;
            return 0;
        }
    }
    return -1;
}

// Precision matters for timestamps only. The first row that is large enough wins, not the
// tightest: with rows of 26 then 19, a request for 19 gets 26.
int rcTypeFindByPrecision(const Connection* con, int all, int16_t sqlType, uint32_t precision,
                          uint32_t* index) {
    if (sqlType != SQL_TIMESTAMP) return rcTypeFind(con, all, sqlType, index);
    uint32_t n = searchCount(con, all);
    for (uint32_t i = 0; i < n; ++i) {
        if (static_cast<int16_t>(con->typeMap[i].sqlType) != sqlType) continue;
        // The bound is tested before the row is read, because with `all` set i can run past the
        // table.
        if (i < con->typeTableRows && con->typeTable[i].precision >= precision) {
            *index = i;
            return 0;
        }
    }
    return -1;
}

const TypeTableRow* rcTypeInfoRow(const Connection* con, uint32_t index) {
    return index < con->typeTableRows ? &con->typeTable[index] : nullptr;
}

// Returns 0 even for an index past the map; only the zero stored in *drmType shows it.
int rcTypeMapField2(const Connection* con, uint32_t index, uint16_t* drmType) {
    *drmType = index < con->typeMapCount ? con->typeMap[index].drmType : 0;
    return 0;
}

int rcTypeMapSqlType(const Connection* con, uint32_t index, int16_t* sqlType) {
    *sqlType = index < con->typeMapCount ? static_cast<int16_t>(con->typeMap[index].sqlType) : 0;
    return 0;
}

int16_t rcTypeMapDefaultCType(const Connection* con, uint32_t index) {
    return index < con->typeMapCount ? static_cast<int16_t>(con->typeMap[index].defaultCType) : 0;
}

int rcTypeDefaultCType(const Connection* con, int16_t sqlType, int16_t* cType) {
    for (uint32_t i = 0; i < con->typeMapCount; ++i) {
        if (static_cast<int16_t>(con->typeMap[i].sqlType) == sqlType) {
            *cType = static_cast<int16_t>(con->typeMap[i].defaultCType);
            return 0;
        }
    }
    return -1;
}

// Several SQL types can share a default C type; the earliest map entry is the answer, so
// reordering the map changes it.
int rcTypeSqlForCType(const Connection* con, int16_t cType, int16_t* sqlType) {
    for (uint32_t i = 0; i < con->typeMapCount; ++i) {
        if (static_cast<int16_t>(con->typeMap[i].defaultCType) == cType) {
            *sqlType = static_cast<int16_t>(con->typeMap[i].sqlType);
            return 0;
        }
    }
    return -1;
}

// Unlike rcTypeFind, 1 means found and 0 not found; on a miss *size is not written.
int rcTypeColumnSize(const Connection* con, int16_t sqlType, uint32_t* size) {
    uint32_t index;
    if (rcTypeFind(con, 0, sqlType, &index) != 0) return 0;
    *size = con->typeTable[index].byteLength;
    return 1;
}

// Takes the largest byteLength among the matching rows: 254 and 4000 give 4000. The result tells a
// miss from a real size of 0.
int rcTypeMaxColumnSize(const Connection* con, int16_t cType, uint32_t* size) {
    *size = 0;
    int found = 0;
    uint32_t n = searchCount(con, 0);
    for (uint32_t i = 0; i < n; ++i) {
        if (static_cast<int16_t>(con->typeMap[i].defaultCType) != cType) continue;
        if (!found || con->typeTable[i].byteLength > *size) *size = con->typeTable[i].byteLength;
        found = 1;
    }
    return found;
}

int rcConnStmtBusy(const Connection* con) {
    for (uint32_t i = 0; i < rcListCount(con->statements); ++i) {
        Statement* stmt = *static_cast<Statement**>(rcListAt(con->statements, i));
        // The option block keeps SQL_ASYNC_ENABLE in its own word, not at its option number.
        if (stmt && stmt->options[rcStmtOptionWord(SQL_ASYNC_ENABLE)] && stmt->callInProgress)
            return 1;
    }
    return 0;
}

// Any status not listed, positive ones included, becomes the general error, so an unknown value is
// not reported as success.
uint32_t rcCnvStatusMessage(int status) {
    switch (status) {
        case 0: return kMsgOk;
        case -5: return kMsgMemoryError;
        case -6: return kMsgDataTruncated;
        case -7: return kMsgNumericOutOfRange;
        case -8: return kMsgErrorInAssignment;
        case -9: return kMsgInvalidDateTime;
        case -10: return kMsgRestrictedType;
        default: return kMsgGeneralError;
    }
}
