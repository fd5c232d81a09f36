// SQLGetInfo's body and value routine, the conversion-mask test the expression typing uses,
// and the supported-function table. Answers that vary come from the connection: attributes,
// qualifier, storage information block and transaction information read at connect, and the
// type table (through rcTypeConvertMask). Every text answer is a constant or lives in the
// connection, so no answer shares a buffer with another thread's.
#include "odbc/get_info.h"

#include <sqlext.h>

#include <cstring>

#include "common/messages.h"
#include "common/trace.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/engine_services.h"
#include "odbc/string_helpers.h"
#include "odbc/transaction.h"
#include "odbc/type_helpers.h"
#include "resources/string_table.h"

namespace {

constexpr uint32_t kMsgInfoOutOfRange = 5153;  // "S1096Information type out of range."
constexpr uint32_t kMsgDriverVersion = 11296;  // "04.00.0001"

// The range check in rcApiGetInfoValue rejects types above this as out of range, apart from the
// driver-specific ones below. A type at or below it that has no answer is reported as not capable
// instead.
constexpr SQLUSMALLINT kLastStandardType = 114;
// Each driver-specific type must be named both in the range check of rcApiGetInfoValue and in
// kConstAnswers. Without the first it is refused as out of range, without the second as not
// capable.
constexpr SQLUSMALLINT kInfoDriverSpecific = 1001;
constexpr SQLUSMALLINT kInfoDriverSpecific2 = 65002;
constexpr SQLUSMALLINT kInfoDriverSpecific3 = 65003;

// Conversion answers before narrowing, by source type.
constexpr uint32_t kCvtNone = 0;
// These masks are starting values: connectionAnswer passes a copy to rcTypeConvertMask before it
// answers, so an application may see a different mask from the one written here.
constexpr uint32_t kCvtNumeric = 13311;
constexpr uint32_t kCvtChar = 242685;
constexpr uint32_t kCvtDate = 164097;
constexpr uint32_t kCvtLongChar = 769;
constexpr uint32_t kCvtTime = 196865;
constexpr uint32_t kCvtTimestamp = 229633;

// One fixed answer. The form decides which member is meaningful: text for kInfoText, number for
// the two numeric forms. The unused member is null or 0.
struct ConstAnswer {
    SQLUSMALLINT type;
    InfoForm form;
    uint32_t number;
    const char* text;
};

// The answers that do not depend on the connection.
constexpr ConstAnswer kConstAnswers[] = {
    {SQL_ACTIVE_CONNECTIONS, kInfoU16, 0, nullptr},
    {SQL_ACTIVE_STATEMENTS, kInfoU16, 0, nullptr},
    {SQL_FETCH_DIRECTION, kInfoU32, SQL_FD_FETCH_NEXT, nullptr},
    {SQL_ODBC_API_CONFORMANCE, kInfoU16, SQL_OAC_LEVEL2, nullptr},
    {SQL_ODBC_VER, kInfoText, 0, "02.50"},
    {SQL_ODBC_SAG_CLI_CONFORMANCE, kInfoU16, SQL_OSCC_COMPLIANT, nullptr},
    {SQL_SEARCH_PATTERN_ESCAPE, kInfoText, 0, "\\"},
    {SQL_ODBC_SQL_CONFORMANCE, kInfoU16, SQL_OSC_MINIMUM, nullptr},
    {SQL_ACCESSIBLE_TABLES, kInfoText, 0, "N"},
    {SQL_CONCAT_NULL_BEHAVIOR, kInfoU16, SQL_CB_NON_NULL, nullptr},
    {SQL_CURSOR_COMMIT_BEHAVIOR, kInfoU16, SQL_CB_CLOSE, nullptr},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, kInfoU16, SQL_CB_CLOSE, nullptr},
    {SQL_EXPRESSIONS_IN_ORDERBY, kInfoText, 0, "Y"},
    {SQL_IDENTIFIER_QUOTE_CHAR, kInfoText, 0, "\""},
    {SQL_MAX_CURSOR_NAME_LEN, kInfoU16, 18, nullptr},
    {SQL_MAX_OWNER_NAME_LEN, kInfoU16, 0, nullptr},
    {SQL_MULT_RESULT_SETS, kInfoText, 0, "N"},
    {SQL_MULTIPLE_ACTIVE_TXN, kInfoText, 0, "N"},
    {SQL_OUTER_JOINS, kInfoText, 0, "Y"},
    {SQL_OWNER_TERM, kInfoText, 0, ""},
    {SQL_PROCEDURE_TERM, kInfoText, 0, "DRM vendor procedure"},
    {SQL_SCROLL_CONCURRENCY, kInfoU32, SQL_SCCO_READ_ONLY, nullptr},
    {SQL_SCROLL_OPTIONS, kInfoU32, SQL_SO_FORWARD_ONLY, nullptr},
    {SQL_TABLE_TERM, kInfoText, 0, "TABLE"},
    {SQL_CONVERT_FUNCTIONS, kInfoU32, SQL_FN_CVT_CONVERT, nullptr},
    {SQL_NUMERIC_FUNCTIONS, kInfoU32, SQL_FN_NUM_MOD, nullptr},
    {SQL_STRING_FUNCTIONS, kInfoU32, 7805, nullptr},
    {SQL_SYSTEM_FUNCTIONS, kInfoU32, SQL_FN_SYS_USERNAME | SQL_FN_SYS_DBNAME, nullptr},
    {SQL_TIMEDATE_FUNCTIONS, kInfoU32, 814, nullptr},
    {SQL_ODBC_SQL_OPT_IEF, kInfoText, 0, "N"},
    {SQL_CORRELATION_NAME, kInfoU16, SQL_CN_ANY, nullptr},
    {SQL_DRIVER_ODBC_VER, kInfoText, 0, "02.50"},
    {SQL_LOCK_TYPES, kInfoU32, 0, nullptr},
    {SQL_POS_OPERATIONS, kInfoU32, 0, nullptr},
    {SQL_POSITIONED_STATEMENTS, kInfoU32, 0, nullptr},
    {SQL_GETDATA_EXTENSIONS, kInfoU32, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER, nullptr},
    {SQL_BOOKMARK_PERSISTENCE, kInfoU32, 0, nullptr},
    {SQL_STATIC_SENSITIVITY, kInfoU32, 0, nullptr},
    {SQL_NULL_COLLATION, kInfoU16, SQL_NC_LOW, nullptr},
    {SQL_ALTER_TABLE, kInfoU32, 0, nullptr},
    {SQL_COLUMN_ALIAS, kInfoText, 0, "Y"},
    {SQL_GROUP_BY, kInfoU16, SQL_GB_GROUP_BY_CONTAINS_SELECT, nullptr},
    {SQL_KEYWORDS, kInfoText, 0, "SET,USE,IF"},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, kInfoText, 0, "N"},
    {SQL_OWNER_USAGE, kInfoU32, 0, nullptr},
    {SQL_QUALIFIER_USAGE, kInfoU32,
     SQL_QU_DML_STATEMENTS | SQL_QU_TABLE_DEFINITION | SQL_QU_INDEX_DEFINITION, nullptr},
    {SQL_SPECIAL_CHARACTERS, kInfoText, 0, "_"},
    {SQL_SUBQUERIES, kInfoU32, 31, nullptr},
    {SQL_UNION, kInfoU32, SQL_U_UNION | SQL_U_UNION_ALL, nullptr},
    {SQL_MAX_COLUMNS_IN_GROUP_BY, kInfoU16, 255, nullptr},
    {SQL_MAX_COLUMNS_IN_INDEX, kInfoU16, 255, nullptr},
    {SQL_MAX_COLUMNS_IN_ORDER_BY, kInfoU16, 255, nullptr},
    {SQL_MAX_COLUMNS_IN_SELECT, kInfoU16, 300, nullptr},
    {SQL_MAX_COLUMNS_IN_TABLE, kInfoU16, 255, nullptr},
    {SQL_MAX_INDEX_SIZE, kInfoU32, 0, nullptr},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG, kInfoText, 0, "Y"},
    // No fixed maximum row size: ODBC's answer for that is 0.
    {SQL_MAX_ROW_SIZE, kInfoU32, 0, nullptr},
    {SQL_MAX_STATEMENT_LEN, kInfoU32, 16384, nullptr},
    {SQL_MAX_TABLES_IN_SELECT, kInfoU32, 0, nullptr},
    {SQL_MAX_USER_NAME_LEN, kInfoU16, 128, nullptr},
    {SQL_MAX_CHAR_LITERAL_LEN, kInfoU32, 1000, nullptr},
    {SQL_TIMEDATE_ADD_INTERVALS, kInfoU32, 0, nullptr},
    {SQL_TIMEDATE_DIFF_INTERVALS, kInfoU32, 0, nullptr},
    {SQL_NEED_LONG_DATA_LEN, kInfoText, 0, "N"},
    {SQL_MAX_BINARY_LITERAL_LEN, kInfoU32, 1000, nullptr},
    {SQL_LIKE_ESCAPE_CLAUSE, kInfoText, 0, "Y"},
    {SQL_QUALIFIER_LOCATION, kInfoU16, SQL_QL_START, nullptr},
    {kInfoDriverSpecific, kInfoU32, 12345, nullptr},
    {kInfoDriverSpecific2, kInfoU32, 89, nullptr},
    {kInfoDriverSpecific3, kInfoU32, 89, nullptr},
};

// Source SQL type and answer of each conversion information type.
struct ConvertAnswer {
    SQLUSMALLINT type;
    // Key of the reverse lookup in rcInfoConvertMask, which starts from a SQL type and needs the
    // information type.
    int16_t sourceType;
    uint32_t mask;
};

// The table is searched in two directions: connectionAnswer looks up the information type and
// takes the first match, rcInfoConvertMask looks up the source type and keeps the last. Both
// columns must therefore stay free of duplicates, or the two would use different rows.
constexpr ConvertAnswer kConvertAnswers[] = {
    {SQL_CONVERT_BIGINT, SQL_BIGINT, kCvtNone},
    {SQL_CONVERT_BINARY, SQL_BINARY, kCvtNone},
    {SQL_CONVERT_BIT, SQL_BIT, kCvtNumeric},
    {SQL_CONVERT_CHAR, SQL_CHAR, kCvtChar},
    {SQL_CONVERT_DATE, SQL_DATE, kCvtDate},
    {SQL_CONVERT_DECIMAL, SQL_DECIMAL, kCvtNumeric},
    {SQL_CONVERT_DOUBLE, SQL_DOUBLE, kCvtNumeric},
    {SQL_CONVERT_FLOAT, SQL_FLOAT, kCvtNumeric},
    {SQL_CONVERT_INTEGER, SQL_INTEGER, kCvtNumeric},
    {SQL_CONVERT_LONGVARCHAR, SQL_LONGVARCHAR, kCvtLongChar},
    {SQL_CONVERT_NUMERIC, SQL_NUMERIC, kCvtNumeric},
    {SQL_CONVERT_REAL, SQL_REAL, kCvtNumeric},
    {SQL_CONVERT_SMALLINT, SQL_SMALLINT, kCvtNumeric},
    {SQL_CONVERT_TIME, SQL_TIME, kCvtTime},
    {SQL_CONVERT_TIMESTAMP, SQL_TIMESTAMP, kCvtTimestamp},
    {SQL_CONVERT_TINYINT, SQL_TINYINT, kCvtNumeric},
    {SQL_CONVERT_VARBINARY, SQL_VARBINARY, kCvtNone},
    {SQL_CONVERT_VARCHAR, SQL_VARCHAR, kCvtChar},
    {SQL_CONVERT_LONGVARBINARY, SQL_LONGVARBINARY, kCvtNone},
};

// Keeps a missing connection text from reaching strlen or the copy as a null pointer; the
// application sees an empty string.
const char* textOrEmpty(const char* text) { return text ? text : ""; }

const char* yesNo(bool yes) { return yes ? "Y" : "N"; }

// A single case flag, for tables, columns or qualifiers, is enough to report all identifiers as
// case sensitive. Quoted and unquoted identifiers get the same answer.
uint32_t identifierCase(const Connection* con) {
    constexpr uint32_t kCaseBits =
        kDrmFlagCaseTables | kDrmFlagCaseColumns | kDrmFlagCaseQualifiers;
    return (con->storage.flags & kCaseBits) ? SQL_IC_SENSITIVE : SQL_IC_MIXED;
}

// Types 26, 46 and 72 from the storage layer's transaction information (through the
// transaction state processor, which records the isolation words); false when the item could
// not be read. A value of 5 answers 0.
bool txnAnswer(Connection* con, SQLUSMALLINT type, uint32_t* value) {
    uint32_t v = 0;
    // On failure *value is left untouched, so the caller's initial 0 stands.
    if (rcTspTxnInfo(con, type, &v) != 0) return false;
    *value = v == 5 ? 0 : v;
    return true;
}

// The answers that depend on the connection; false for a type it does not answer.
bool connectionAnswer(Connection* con, SQLUSMALLINT type, InfoValue* value, InfoForm* form,
                      bool* failed) {
    const StorageInfo& s = con->storage;
    // Each of these three helpers sets one member of the value together with the matching form, so
    // the two cannot disagree. This one stores only the pointer, so the text must outlive the
    // call.
    auto text = [&](const char* t) {
        value->text = t;
        *form = kInfoText;
    };
    auto u16 = [&](uint32_t n) {
        value->number = n;
        *form = kInfoU16;
    };
    auto u32 = [&](uint32_t n) {
        value->number = n;
        *form = kInfoU32;
    };
    // Returning true means that the type is known here, not that it was read successfully; a
    // failed read is reported through *failed.
    switch (type) {
        case SQL_DATA_SOURCE_NAME: text(rcConGetDsn(con)); return true;
        case SQL_DRIVER_NAME: text(textOrEmpty(s.driverFileName)); return true;
        case SQL_DRIVER_VER: text(textOrEmpty(rcStringTableFind(kMsgDriverVersion))); return true;
        // Row updates depend on one bit, while the read-only answer below requires the whole word
        // to be 0. With updateCapabilities 8 the answers are "Y" here and "N" there; with 4 both
        // are "N".
        case SQL_ROW_UPDATES: text(yesNo(s.updateCapabilities & 8)); return true;
        case SQL_SERVER_NAME:
        case SQL_DBMS_NAME: text(textOrEmpty(con->dbmsName)); return true;
        case SQL_DATABASE_NAME: text(con->qualifier); return true;
        case SQL_DBMS_VER: text(textOrEmpty(con->dbmsVersion)); return true;
        case SQL_ACCESSIBLE_PROCEDURES:
        case SQL_PROCEDURES: text(yesNo(s.flags & kDrmFlagProcedures)); return true;
        case SQL_DATA_SOURCE_READ_ONLY: text(yesNo(s.updateCapabilities == 0)); return true;
        case SQL_IDENTIFIER_CASE:
        case SQL_QUOTED_IDENTIFIER_CASE: u16(identifierCase(con)); return true;
        case SQL_MAX_COLUMN_NAME_LEN: u16(con->maxColumnNameLength); return true;
        case SQL_MAX_PROCEDURE_NAME_LEN: u16(s.flags & kDrmFlagProcedures ? 64 : 0); return true;
        // The answer is 16 bits wide, so only the low half of the stored length is kept: 128 stays
        // 128, but 65536 would give 0.
        case SQL_MAX_QUALIFIER_NAME_LEN: u16(s.maxQualifierLength & 0xFFFF); return true;
        case SQL_MAX_TABLE_NAME_LEN: u16(con->maxTableNameLength); return true;
        // The same databaseChange setting selects the SQL_FILE_USAGE answer below: a backslash
        // goes with SQL_FILE_TABLE, a period with SQL_FILE_QUALIFIER. Change the two together so
        // that applications get a consistent picture.
        case SQL_QUALIFIER_NAME_SEPARATOR: text(s.databaseChange ? "\\" : "."); return true;
        case SQL_QUALIFIER_TERM: text(textOrEmpty(s.qualifierTerm)); return true;
        case SQL_USER_NAME: text(con->attributes[con->uidIndex].value); return true;
        case SQL_NON_NULLABLE_COLUMNS:
            u16(s.nonNullableColumns ? SQL_NNC_NON_NULL : 0);
            return true;
        case SQL_FILE_USAGE:
            u16(s.databaseChange ? SQL_FILE_TABLE : SQL_FILE_QUALIFIER);
            return true;
        // A failed read still returns true, with *failed set. The caller then returns -1 without
        // adding the not-capable message, which is meant for types that have no answer at all.
        case SQL_DEFAULT_TXN_ISOLATION:
        case SQL_TXN_ISOLATION_OPTION: {
            uint32_t n = 0;
            *failed = !txnAnswer(con, type, &n);
            u32(n);
            return true;
        }
        // Read in the same way as the isolation types, but this answer is 16 bits wide, so it
        // needs its own case.
        case SQL_TXN_CAPABLE: {
            uint32_t n = 0;
            *failed = !txnAnswer(con, type, &n);
            u16(n);
            return true;
        }
        default: break;
    }
    // Conversion types have no case of their own in the switch and are found here by search.
    for (const auto& c : kConvertAnswers) {
        if (c.type != type) continue;
        // The table is constant and shared by all connections, so the mask is copied before
        // rcTypeConvertMask adjusts it for this one.
        uint32_t mask = c.mask;
        rcTypeConvertMask(con, &mask);
        u32(mask);
        return true;
    }
    return false;
}

}  // namespace

// Finds one answer without touching a caller's buffer: 0 with value and form set, or -1. It
// neither clears earlier errors nor checks for a busy statement; rcApiGetInfo does both first,
// while rcInfoConvertMask calls it directly.
int16_t rcApiGetInfoValue(Connection* con, SQLUSMALLINT type, InfoValue* value, InfoForm* form) {
    *value = InfoValue{};
    *form = kInfoU32;
    // For example, 115 stops here with the out-of-range message, while 76 passes and ends in the
    // not-capable message at the bottom.
    if (type > kLastStandardType && type != kInfoDriverSpecific && type != kInfoDriverSpecific2 &&
        type != kInfoDriverSpecific3) {
        rcConAddError(con, kMsgInfoOutOfRange, 0, nullptr);
        return -1;
    }
    // The constant table is searched first, so a type listed there never reaches connectionAnswer.
    // To make an answer depend on the connection, remove its row as well as adding a case.
    for (const auto& c : kConstAnswers) {
        if (c.type != type) continue;
        value->number = c.number;
        value->text = c.text;
        *form = c.form;
        return 0;
    }
    // Must start as false, because connectionAnswer writes it only for the transaction types.
    bool failed = false;
    if (connectionAnswer(con, type, value, form, &failed)) return failed ? -1 : 0;
    // Types 3, 4, 5 and 76 are left without an answer.
    rcConAddError(con, kMsgDriverNotCapable, 0, nullptr);
    return -1;
}

SQLRETURN rcApiGetInfo(Connection* con, SQLUSMALLINT type, SQLPOINTER out, SQLSMALLINT outSize,
                       SQLSMALLINT* outLength) {
    rcTraceCall(con->odbcTrace, "SQLGetInfo(0x%08lx, %u, 0x%08lx, %d, 0x%08lx)", rcTracePtr(con),
                static_cast<unsigned>(type), rcTracePtr(out), static_cast<int>(outSize),
                rcTracePtr(outLength));
    // Diagnostics of the previous call are dropped before anything below can add a new one.
    rcClearErrors(nullptr, con, nullptr);
    SQLRETURN result = SQL_SUCCESS;
    InfoValue value;
    InfoForm form;
    // The order of this chain matters: value and form are read only in the branches reached after
    // rcApiGetInfoValue has returned 0.
    if (rcConnStmtBusy(con)) {
        rcConAddError(con, kMsgFunctionSequence, 0, nullptr);
        result = SQL_ERROR;
    } else if (rcApiGetInfoValue(con, type, &value, &form) != 0) {
        result = SQL_ERROR;
    } else if (form == kInfoText) {
        const char* text = textOrEmpty(value.text);
        if (out && outSize < 0) {
            // A negative size would let the copy run past the caller's buffer.
            rcConAddError(con, kMsgInvalidStringLength, 0, nullptr);
            result = SQL_ERROR;
        } else if (out) {
            uint32_t copied = 0;
            // The cast to unsigned relies on the check above: a size of -1 would become
            // 4294967295. A nonzero result means that the text did not fit, which is a warning and
            // not an error.
            if (rcCopyOutString(static_cast<char*>(out), text, static_cast<uint32_t>(outSize),
                                &copied)) {
                rcConAddError(con, kMsgDataTruncated, 0, nullptr);
                result = SQL_SUCCESS_WITH_INFO;
            }
            if (outLength) *outLength = static_cast<SQLSMALLINT>(copied);
        } else if (outLength) {
            *outLength = static_cast<SQLSMALLINT>(std::strlen(text));
        }
    } else {
        // The width serves both as the smallest acceptable buffer size and as the length reported.
        // A size of 2 is enough for a 16-bit answer, but gives the numeric-out-of-range error for
        // a 32-bit one.
        SQLSMALLINT width = form == kInfoU16 ? 2 : 4;
        if (outSize < width) {
            rcConAddError(con, kMsgNumericOutOfRange, 0, nullptr);
            result = SQL_ERROR;
        } else {
            if (out && form == kInfoU16) {
                // Narrowing into a local of the exact width writes just two bytes, and the right
                // two on any byte order. Using memcpy also means that the caller's buffer need not
                // be aligned.
                auto n = static_cast<SQLUSMALLINT>(value.number);
                std::memcpy(out, &n, sizeof n);
            } else if (out) {
                auto n = static_cast<SQLUINTEGER>(value.number);
                std::memcpy(out, &n, sizeof n);
            }
            if (outLength) *outLength = width;
        }
    }
    // Every path, including the failures, falls through to here, so each traced call gets its
    // matching return line.
    rcTraceReturn(con->odbcTrace, "SQLGetInfo", result);
    return result;
}

// Tells whether a value of SQL type from can be converted to type to, as 1 or 0. It turns from
// into its conversion information type, asks for that type's mask and tests the bit of to.
int rcInfoConvertMask(Connection* con, int16_t from, int16_t to) {
    SQLUSMALLINT type = 0;
    for (const auto& c : kConvertAnswers)
        if (c.sourceType == from) type = c.type;
    // 0 can stand for "not found" because no conversion information type has that number. An
    // unlisted source type converts to nothing.
    if (type == 0) return 0;
    InfoValue value;
    InfoForm form;
    // Asking through the SQLGetInfo value routine, and not reading the table's mask directly,
    // keeps the answer in line with what the application is told, including the connection's
    // adjustments.
    if (rcApiGetInfoValue(con, type, &value, &form) != 0) return 0;
    uint32_t bit = rcInfoConvertBit(to);
    // A target without a bit of its own cannot be tested, so the answer is then whether the source
    // converts to anything at all.
    if (bit == 0) return value.number != 0 ? 1 : 0;
    return (value.number & bit) ? 1 : 0;
}

// Fills the table that rcApiGetFunctions reads, indexed by ODBC function number. Levels are
// cumulative: level 0 marks 22 functions, level 1 brings that to 38 and level 2 to 55. The array
// needs at least 73 slots.
void rcConnInitFunctions(Connection* con, int level) {
    // Clearing first makes every number not marked below unsupported, 22 and 24 to 39 among them,
    // and lets a repeated call lower the level.
    std::memset(con->functions, 0, sizeof con->functions);
    // Starts at 1 because 0 is not a function: as SQL_API_ALL_FUNCTIONS it requests the whole
    // table.
    for (int f = 1; f <= 21; ++f) con->functions[f] = 1;
    con->functions[23] = 1;
    if (level >= 1) {
        for (int f = 40; f <= 54; ++f) con->functions[f] = 1;
        // Number 72, SQLBindParameter, already belongs to level 1 although it lies outside that
        // level's range; the level 2 loop merely sets it again.
        con->functions[72] = 1;
    }
    if (level >= 2)
        for (int f = 55; f <= 72; ++f) con->functions[f] = 1;
}

SQLRETURN rcApiGetFunctions(Connection* con, SQLUSMALLINT function, SQLUSMALLINT* out) {
    rcTraceCall(con->odbcTrace, "SQLGetFunctions(0x%08lx, %u, 0x%08lx)", rcTracePtr(con),
                static_cast<unsigned>(function), rcTracePtr(out));
    rcClearErrors(nullptr, con, nullptr);
    // A null out is accepted: nothing is stored and the call still succeeds.
    if (out) {
        if (function == SQL_API_ALL_FUNCTIONS) {
            // Writes kFunctionSlots elements, so for this request the caller must pass an array of
            // at least that size, not a single variable. For a single function, a number beyond
            // the table answers 0 and is not an error.
            for (uint32_t i = 0; i < kFunctionSlots; ++i) out[i] = con->functions[i];
        } else {
            *out = function < kFunctionSlots ? con->functions[function] : 0;
        }
    }
    rcTraceReturn(con->odbcTrace, "SQLGetFunctions", SQL_SUCCESS);
    return SQL_SUCCESS;
}
