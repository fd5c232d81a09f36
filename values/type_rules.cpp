// Result type, promotion rank and the size rules of SQL and engine types.
#include "values/type_rules.h"

#include <sqlext.h>

#include "odbc/connection.h"
#include "odbc/type_helpers.h"
#include "values/type_table.h"

// Holds the fixed rules that turn a type code into a common type, a rank, a precision, a scale or
// a size. SQL codes and engine codes share one number space here, so most switches name both forms
// of a type, and a code they do not name falls to a default that often hands back the caller's
// length. The length and declared precision arguments therefore matter only for some types. Only
// rcTypeStorageSizeEx consults a connection, for types without a built-in size.
int16_t rcTypeCommon(int16_t a, int16_t b) {
    // FLOAT is a double like DOUBLE and ranks with it, so that FLOAT 1.5 against INTEGER 1 is
    // compared as doubles rather than cut to an integer.
    static constexpr int16_t kOrder[] = {
        SQL_TIMESTAMP, SQL_DATE,  SQL_TIME, SQL_LONGVARCHAR, kEngineNumeric, kEngineCurrency,
        SQL_DOUBLE,    SQL_FLOAT, SQL_REAL, SQL_INTEGER,     SQL_SMALLINT,   kEngineTinyint};
    // The list runs from strongest to weakest and the first entry equal to either side wins:
    // SMALLINT with DOUBLE gives DOUBLE, and CHAR with INTEGER gives INTEGER.
    for (int16_t t : kOrder)
        if (a == t || b == t) return t;
    // Neither type is in the list, so the argument order decides: CHAR with VARCHAR gives CHAR.
    return a;
}

// The ranks are not the order of rcTypeCommon: TIMESTAMP is 95 here, below DOUBLE at 100, yet it
// wins there. Equal ranks mean neither type outranks the other, and 0 covers every type not named,
// character types among them.
int rcTypeRank(int16_t t) {
    switch (t) {
        case SQL_BIT: return 55;
        case kEngineTinyint:
        case SQL_TINYINT: return 60;
        case SQL_SMALLINT: return 65;
        case SQL_INTEGER: return 70;
        case SQL_REAL: return 75;
        case SQL_FLOAT: return 80;
        case SQL_TIME: return 85;
        case SQL_DATE: return 90;
        case SQL_TIMESTAMP: return 95;
        case SQL_DOUBLE:
        case kEngineCurrency: return 100;
        case kEngineNumeric: return 110;
        default: return 0;
    }
}

// The declared precision counts only for DECIMAL and the engine numeric; NUMERIC is always 10. The
// 19 of TIMESTAMP covers date and time to the second, without a fraction.
uint32_t rcTypePrecision(int16_t t, uint32_t length, uint32_t declaredPrecision) {
    switch (t) {
        case SQL_BIT: return 1;
        case SQL_TINYINT:
        case kEngineTinyint: return 3;
        case SQL_NUMERIC:
        case SQL_INTEGER: return 10;
        case SQL_SMALLINT: return 5;
        case SQL_FLOAT:
        case SQL_DOUBLE: return 15;
        case SQL_REAL: return 7;
        case SQL_DATE: return 10;
        case SQL_TIME: return 8;
        case SQL_TIMESTAMP: return 19;
        case SQL_DECIMAL:
        case kEngineNumeric: return declaredPrecision;
        default: return length;
    }
}

// Integer sizes are the digits plus a sign, so INTEGER is 10 + 1 = 11. Exact numerics add a sign
// and a decimal point: precision 10 gives 12. BINARY shows two hex digits a byte.
uint32_t rcTypeDisplaySize(int16_t t, uint32_t length, uint32_t declaredPrecision) {
    switch (t) {
        case SQL_TINYINT:
        case kEngineTinyint: return 4;
        case SQL_LONGVARBINARY: return 256000000;
        case SQL_BINARY: return 2 * length;
        case SQL_NUMERIC: return 10;
        case SQL_INTEGER: return 11;
        case SQL_SMALLINT: return 6;
        case SQL_FLOAT:
        case SQL_DOUBLE: return 22;
        case SQL_REAL: return 13;
        case SQL_DATE: return 10;
        case SQL_TIME: return 8;
        case SQL_TIMESTAMP: return 19;
        case SQL_DECIMAL:
        case kEngineNumeric: return declaredPrecision + 2;
        default: return length;
    }
}

// NUMERIC falls to the default, so callers must check for kScaleNotApplicable before they use the
// result as a scale.
int16_t rcTypeScale(int16_t t, int16_t scale) {
    switch (t) {
        case SQL_DECIMAL:
        case kEngineNumeric: return scale;
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_BIGINT:
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_TIMESTAMP: return 0;
        default: return kScaleNotApplicable;
    }
}

// Only DECIMAL is sized as text, with room for sign and point: precision 5 gives 7. The engine
// numeric keeps the given length, unlike in rcTypeDisplaySize.
uint32_t rcTypeLength(int16_t t, uint32_t length, uint32_t declaredPrecision) {
    return t == SQL_DECIMAL ? declaredPrecision + 2 : length;
}

uint32_t rcTypeDefaultLength(int16_t t, uint32_t length, uint32_t declaredPrecision) {
    // Long types keep a known length; 0 means none was given and is replaced by 65500.
    if (t == SQL_LONGVARCHAR || t == SQL_LONGVARBINARY) return length ? length : 65500;
    if (t == SQL_DECIMAL) return declaredPrecision + 2;
    // No value exists at this point, so null is passed, and only for types whose length is fixed.
    if (rcTypeIsFixedLength(t)) return rcSqlTypeSize(nullptr, t);
    return length;
}

// The value is used only for types the switch does not settle; it is passed on to rcSqlTypeSize.
uint32_t rcTypeStorageSize(const void* value, int16_t t) {
    switch (t) {
        case SQL_DATE: return kDateSize;
        case SQL_TIME: return kTimeSize;
        case SQL_TIMESTAMP: return kTimestampSize;
        case kEngineNumeric: return kNumericSize;
        // Currency is a 64-bit integer in every row, stack slot and key.
        case kEngineCurrency: return kCurrencySize;
        case kEngineTinyint: return 1;
        default: return rcSqlTypeSize(value, t);
    }
}

// The built-in sizes come first, so those types are answered even with a null connection. A return
// of 0 means the size is unknown, and *size is then 0.
int rcTypeStorageSizeEx(const Connection* con, int16_t t, uint32_t* size) {
    switch (t) {
        case SQL_DATE: *size = kDateSize; return 1;
        case SQL_TIME: *size = kTimeSize; return 1;
        case SQL_TIMESTAMP: *size = kTimestampSize; return 1;
        case kEngineNumeric: *size = kNumericSize; return 1;
        case kEngineCurrency: *size = kCurrencySize; return 1;
        case kEngineTinyint: *size = 1; return 1;
        default: break;
    }
    uint32_t index = 0;
    // The order of the tests matters: index means something only after rcTypeFind returned 0, and
    // it is checked against the map count before the table is read.
    if (con && con->typeTable && rcTypeFind(con, 1, t, &index) == 0 && index < con->typeMapCount) {
        *size = con->typeTable[index].byteLength;
        return 1;
    }
    *size = 0;
    return 0;
}

// SQL_NUMERIC answers 0, in line with rcTypePrecision, which ignores its declared precision.
int rcTypeIsDecimal(int16_t t) { return t == SQL_DECIMAL || t == kEngineNumeric ? 1 : 0; }
