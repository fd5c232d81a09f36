// SQLColAttributes and SQLDescribeCol. A result of kind 1 (a query, the credits) is described
// from its result-column entries and the connection's type table; the catalog results from
// the fixed column tables below, one per result kind. Strings report their full length even
// when cut; every output is written only when its address is given.
#include "odbc/describe.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "common/list.h"
#include "common/messages.h"
#include "common/trace.h"
#include "compiler/statement.h"
#include "odbc/catalog_result.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/statement.h"
#include "odbc/string_helpers.h"
#include "odbc/type_helpers.h"
#include "values/type_table.h"

namespace {

constexpr uint32_t kMsgInvalidCursorState = 5120;  // "24000Invalid cursor state."
constexpr uint32_t kMsgInvalidColumn = 5137;       // "S1002Invalid column number."
constexpr uint32_t kMsgDescriptorRange = 5148;     // "S1091Descriptor type out of range."
constexpr uint32_t kTextNull = 5008;               // "NULL"

// ---- Catalog column tables ----

constexpr uint32_t kNullable = 1;
constexpr uint32_t kNoNulls = 0;

// Shared by result kinds 2 to 5. In this and the following tables the row order is the column
// order, since catalogColumn takes row icol - 1. The third field is the width of a text column, or
// the byte size of a number, which catalogPrecision turns into digits.
constexpr CatalogColumnDesc kTablesDesc[] = {
    {"TABLE_QUALIFIER", SQL_VARCHAR, 128, kNullable}, {"TABLE_OWNER", SQL_VARCHAR, 128, kNullable},
    {"TABLE_NAME", SQL_VARCHAR, 128, kNullable},      {"TABLE_TYPE", SQL_VARCHAR, 128, kNullable},
    {"REMARKS", SQL_VARCHAR, 254, kNullable},
};

constexpr CatalogColumnDesc kColumnsDesc[] = {
    {"TABLE_QUALIFIER", SQL_VARCHAR, 128, kNullable},
    {"TABLE_OWNER", SQL_VARCHAR, 128, kNullable},
    {"TABLE_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"COLUMN_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"DATA_TYPE", SQL_SMALLINT, 2, kNoNulls},
    {"TYPE_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"PRECISION", SQL_INTEGER, 4, kNullable},
    {"LENGTH", SQL_INTEGER, 4, kNullable},
    {"SCALE", SQL_SMALLINT, 2, kNullable},
    {"RADIX", SQL_SMALLINT, 2, kNullable},
    {"NULLABLE", SQL_SMALLINT, 2, kNoNulls},
    {"REMARKS", SQL_VARCHAR, 254, kNullable},
};

// COLLATION is the one SQL_CHAR column in these tables. catalogAttribute reports it as searchable
// like the SQL_VARCHAR columns, but not as case sensitive, and rcDescCatalogTypeName has no
// substitute list for its type.
constexpr CatalogColumnDesc kStatisticsDesc[] = {
    {"TABLE_QUALIFIER", SQL_VARCHAR, 128, kNullable},
    {"TABLE_OWNER", SQL_VARCHAR, 128, kNullable},
    {"TABLE_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"NON_UNIQUE", SQL_SMALLINT, 2, kNullable},
    {"INDEX_QUALIFIER", SQL_VARCHAR, 128, kNullable},
    {"INDEX_NAME", SQL_VARCHAR, 128, kNullable},
    {"TYPE", SQL_SMALLINT, 2, kNoNulls},
    {"SEQ_IN_INDEX", SQL_SMALLINT, 2, kNullable},
    {"COLUMN_NAME", SQL_VARCHAR, 128, kNullable},
    {"COLLATION", SQL_CHAR, 1, kNullable},
    {"CARDINALITY", SQL_INTEGER, 4, kNullable},
    {"PAGES", SQL_INTEGER, 4, kNullable},
    {"FILTER_CONDITION", SQL_VARCHAR, 128, kNullable},
};

constexpr CatalogColumnDesc kPrimaryKeysDesc[] = {
    {"TABLE_QUALIFIER", SQL_VARCHAR, 128, kNullable}, {"TABLE_OWNER", SQL_VARCHAR, 128, kNullable},
    {"TABLE_NAME", SQL_VARCHAR, 128, kNoNulls},       {"COLUMN_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"KEY_SEQ", SQL_SMALLINT, 2, kNoNulls},           {"PK_NAME", SQL_VARCHAR, 128, kNullable},
};

constexpr CatalogColumnDesc kTypeInfoDesc[] = {
    {"TYPE_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"DATA_TYPE", SQL_SMALLINT, 2, kNoNulls},
    {"PRECISION", SQL_INTEGER, 4, kNullable},
    {"LITERAL_PREFIX", SQL_VARCHAR, 128, kNullable},
    {"LITERAL_SUFFIX", SQL_VARCHAR, 128, kNullable},
    {"CREATE_PARAMS", SQL_VARCHAR, 128, kNullable},
    {"NULLABLE", SQL_SMALLINT, 2, kNoNulls},
    {"CASE_SENSITIVE", SQL_SMALLINT, 2, kNoNulls},
    {"SEARCHABLE", SQL_SMALLINT, 2, kNoNulls},
    {"UNSIGNED_ATTRIBUTE", SQL_SMALLINT, 2, kNullable},
    {"MONEY", SQL_SMALLINT, 2, kNoNulls},
    {"AUTO_INCREMENT", SQL_SMALLINT, 2, kNullable},
    {"LOCAL_TYPE_NAME", SQL_VARCHAR, 128, kNullable},
    {"MINIMUM_SCALE", SQL_INTEGER, 4, kNullable},
    {"MAXIMUM_SCALE", SQL_INTEGER, 4, kNullable},
};

constexpr CatalogColumnDesc kSpecialColumnsDesc[] = {
    {"SCOPE", SQL_SMALLINT, 2, kNullable},    {"COLUMN_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"DATA_TYPE", SQL_SMALLINT, 2, kNoNulls}, {"TYPE_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"PRECISION", SQL_INTEGER, 4, kNullable}, {"LENGTH", SQL_INTEGER, 4, kNullable},
    {"SCALE", SQL_SMALLINT, 2, kNullable},    {"PSEUDO_COLUMN", SQL_SMALLINT, 2, kNullable},
};

constexpr CatalogColumnDesc kProceduresDesc[] = {
    {"PROCEDURE_QUALIFIER", SQL_VARCHAR, 128, kNullable},
    {"PROCEDURE_OWNER", SQL_VARCHAR, 128, kNullable},
    {"PROCEDURE_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"NUM_INPUT_PARAMS", SQL_INTEGER, 4, kNullable},
    {"NUM_OUTPUT_PARAMS", SQL_INTEGER, 4, kNullable},
    {"NUM_RESULT_SETS", SQL_INTEGER, 4, kNullable},
    {"REMARKS", SQL_VARCHAR, 254, kNullable},
    {"PROCEDURE_TYPE", SQL_SMALLINT, 2, kNullable},
};

constexpr CatalogColumnDesc kProcedureColumnsDesc[] = {
    {"PROCEDURE_QUALIFIER", SQL_VARCHAR, 128, kNullable},
    {"PROCEDURE_OWNER", SQL_VARCHAR, 128, kNullable},
    {"PROCEDURE_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"COLUMN_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"COLUMN_TYPE", SQL_SMALLINT, 2, kNoNulls},
    {"DATA_TYPE", SQL_SMALLINT, 2, kNoNulls},
    {"TYPE_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"PRECISION", SQL_INTEGER, 4, kNullable},
    {"LENGTH", SQL_INTEGER, 4, kNullable},
    {"SCALE", SQL_SMALLINT, 2, kNullable},
    {"RADIX", SQL_SMALLINT, 2, kNullable},
    {"NULLABLE", SQL_SMALLINT, 2, kNoNulls},
    {"REMARKS", SQL_VARCHAR, 254, kNullable},
};

constexpr CatalogColumnDesc kForeignKeysDesc[] = {
    {"PKTABLE_QUALIFIER", SQL_VARCHAR, 128, kNullable},
    {"PKTABLE_OWNER", SQL_VARCHAR, 128, kNullable},
    {"PKTABLE_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"PKCOLUMN_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"FKTABLE_QUALIFIER", SQL_VARCHAR, 128, kNullable},
    {"FKTABLE_OWNER", SQL_VARCHAR, 128, kNullable},
    {"FKTABLE_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"FKCOLUMN_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"KEY_SEQ", SQL_SMALLINT, 2, kNoNulls},
    {"UPDATE_RULE", SQL_SMALLINT, 2, kNullable},
    {"DELETE_RULE", SQL_SMALLINT, 2, kNullable},
    {"FK_NAME", SQL_VARCHAR, 128, kNullable},
    {"PK_NAME", SQL_VARCHAR, 128, kNullable},
};

// IS_GRANTABLE is three wide, enough for the YES and NO that ODBC defines for it.
constexpr CatalogColumnDesc kTablePrivilegesDesc[] = {
    {"TABLE_QUALIFIER", SQL_VARCHAR, 128, kNullable}, {"TABLE_OWNER", SQL_VARCHAR, 128, kNullable},
    {"TABLE_NAME", SQL_VARCHAR, 128, kNoNulls},       {"GRANTOR", SQL_VARCHAR, 128, kNullable},
    {"GRANTEE", SQL_VARCHAR, 128, kNoNulls},          {"PRIVILEGE", SQL_VARCHAR, 128, kNoNulls},
    {"IS_GRANTABLE", SQL_VARCHAR, 3, kNullable},
};

constexpr CatalogColumnDesc kColumnPrivilegesDesc[] = {
    {"TABLE_QUALIFIER", SQL_VARCHAR, 128, kNullable}, {"TABLE_OWNER", SQL_VARCHAR, 128, kNullable},
    {"TABLE_NAME", SQL_VARCHAR, 128, kNoNulls},       {"COLUMN_NAME", SQL_VARCHAR, 128, kNoNulls},
    {"GRANTOR", SQL_VARCHAR, 128, kNullable},         {"GRANTEE", SQL_VARCHAR, 128, kNoNulls},
    {"PRIVILEGE", SQL_VARCHAR, 128, kNoNulls},        {"IS_GRANTABLE", SQL_VARCHAR, 3, kNullable},
};

// The row count is deduced from the array, so it follows when a table gains or loses a row. The
// count pointer must not be null; rcCatColumnDescs sees to that.
template <size_t N>
const CatalogColumnDesc* table(const CatalogColumnDesc (&rows)[N], uint32_t* count) {
    *count = N;
    return rows;
}

// ---- Shared helpers ----

// Copies a string answer: the full length goes to *length (cut to what the 16-bit output
// holds) whatever was written; a cut posts 5102 and gives SQL_SUCCESS_WITH_INFO when a buffer
// was given.
SQLRETURN copyString(Statement* stmt, const char* text, void* buffer, SQLSMALLINT size,
                     SQLSMALLINT* length) {
    // A missing text is answered as an empty string with length 0. queryAttribute relies on this
    // for owner names and for a type without a row.
    if (!text) text = "";
    size_t full = std::strlen(text);
    // Set before the buffer is looked at, so a caller can ask for the length alone. For
    // "TABLE_NAME" and a size of 5 it is 10, although the buffer gets less and the call reports
    // the cut.
    if (length) *length = static_cast<SQLSMALLINT>(std::min<size_t>(full, INT16_MAX));
    if (!buffer) return SQL_SUCCESS;
    uint32_t written = 0;
    // A negative size counts as no room; converted directly to unsigned it would become a huge
    // one.
    uint32_t room = size > 0 ? static_cast<uint32_t>(size) : 0;
    if (rcCopyOutString(static_cast<char*>(buffer), text, room, &written) == 0) return SQL_SUCCESS;
    rcStmtAddError(stmt, kMsgDataTruncated, 0, nullptr);
    return SQL_SUCCESS_WITH_INFO;
}

// The connection's type row that describes a query column: the one its entry names when that
// row is of the column's SQL type, else the first of that type.
const TypeTableRow* queryTypeRow(const Connection* con, const ResultColumn& column) {
    if (!con || !con->typeTable) return nullptr;
    if (column.typeIndex < con->typeMapCount) {
        const TypeTableRow& row = con->typeTable[column.typeIndex];
        // A column whose sqlType is 0 accepts the row its index names, whatever type that row has.
        // Otherwise the types must agree, and on a mismatch the search below takes over.
        if (column.sqlType == 0 || row.sqlType == column.sqlType) return &row;
    }
    uint32_t index = 0;
    // A failed search or an index past the bound ends in null. Callers must expect that:
    // querySqlType falls back to the column's own type, and the type name becomes an empty string.
    if (rcTypeFind(con, 1, column.sqlType, &index) == 0 && index < con->typeMapCount)
        return &con->typeTable[index];
    return nullptr;
}

// Resolves a column whose own sqlType is 0 to the type of the row its typeIndex names. Without a
// row, the column's value is returned as it stands, 0 included.
int16_t querySqlType(const Connection* con, const ResultColumn& column) {
    const TypeTableRow* row = queryTypeRow(con, column);
    return row ? row->sqlType : column.sqlType;
}

SQLLEN queryNullable(uint32_t attributes) {
    // The known bit is tested first: a clear kTypeNullable bit means "no nulls" only when the
    // known bit is set.
    if (!(attributes & kTypeNullableKnown)) return SQL_NULLABLE_UNKNOWN;
    return (attributes & kTypeNullable) ? SQL_NULLABLE : SQL_NO_NULLS;
}

SQLLEN searchable(uint32_t attributes) {
    // The mask leaves just the two search bits, so other attribute bits cannot disturb the match,
    // and the four cases cover each combination. Neither bit set gives SQL_UNSEARCHABLE.
    switch (attributes & (kTypeSearchCompare | kTypeSearchLike)) {
        case kTypeSearchCompare: return SQL_ALL_EXCEPT_LIKE;
        case kTypeSearchLike: return SQL_LIKE_ONLY;
        case kTypeSearchCompare | kTypeSearchLike: return SQL_SEARCHABLE;
        default: return SQL_UNSEARCHABLE;
    }
}

// The tables hold byte sizes for integers, while ODBC counts precision in decimal digits:
// 2147483647 has 10 and 32767 has 5. Text columns report their width. SQLColAttributes and
// SQLDescribeCol both use this function, so their answers agree.
SQLLEN catalogPrecision(const CatalogColumnDesc& desc) {
    if (desc.sqlType == SQL_INTEGER) return 10;
    if (desc.sqlType == SQL_SMALLINT) return 5;
    return static_cast<SQLLEN>(desc.precision);
}

// Relies on ODBC numbering these attributes in one run, from SQL_COLUMN_TYPE (2) to
// SQL_COLUMN_SEARCHABLE (13). An attribute that queryAttribute or catalogAttribute answers with 1
// must be accepted here, because colAttributes then writes *pfDesc without testing it again.
bool numericAttribute(SQLUSMALLINT fDescType) {
    return fDescType == SQL_COLUMN_COUNT ||
           (fDescType >= SQL_COLUMN_TYPE && fDescType <= SQL_COLUMN_SEARCHABLE);
}

// Column numbers start at 1 and list positions at 0. The caller must have ruled out 0, which would
// wrap to the largest unsigned index.
const ResultColumn* resultColumn(const Statement* stmt, SQLUSMALLINT icol) {
    return static_cast<const ResultColumn*>(rcListAt(stmt->resultColumns, icol - 1u));
}

// ---- SQLColAttributes ----

// Answer for a query column (result kind 1): 1 a numeric answer in *number, 2 a string in
// *text, 0 nothing.
int queryAttribute(const Connection* con, const ResultColumn& c, SQLUSMALLINT fDescType,
                   SQLLEN* number, const char** text) {
    const uint32_t a = c.attributes;
    switch (fDescType) {
        case SQL_COLUMN_NAME: *text = c.name; return 2;
        case SQL_COLUMN_TYPE: *number = querySqlType(con, c); return 1;
        case SQL_COLUMN_LENGTH: {
            // The resolved type is used instead of c.sqlType, so a column with type 0 is handled
            // too. Dates and times report the size of the ODBC structure that carries them: three
            // 16-bit fields make 6 bytes, and a timestamp's six 16-bit fields plus a 32-bit
            // fraction make 16.
            int16_t type = querySqlType(con, c);
            *number = type == SQL_DATE || type == SQL_TIME ? 6
                      : type == SQL_TIMESTAMP              ? 16
                                                           : static_cast<SQLLEN>(c.octetLength);
            return 1;
        }
        case SQL_COLUMN_PRECISION: *number = static_cast<SQLLEN>(c.precision); return 1;
        // kTypeNoScale is an internal marker and must not reach the application, so it is reported
        // as 0. describeCol does the same.
        case SQL_COLUMN_SCALE: *number = c.scale == kTypeNoScale ? 0 : c.scale; return 1;
        case SQL_COLUMN_DISPLAY_SIZE: *number = static_cast<SQLLEN>(c.displaySize); return 1;
        case SQL_COLUMN_NULLABLE: *number = queryNullable(a); return 1;
        // The stored bit says signed and ODBC asks for unsigned, so the answer is inverted. A
        // column without the bit, whatever its type, answers 1.
        case SQL_COLUMN_UNSIGNED: *number = (a & kTypeSigned) ? 0 : 1; return 1;
        case SQL_COLUMN_MONEY: *number = (a & kTypeMoney) ? 1 : 0; return 1;
        case SQL_COLUMN_UPDATABLE: *number = (a & 0x400u) ? 1 : 0; return 1;
        case SQL_COLUMN_AUTO_INCREMENT: *number = (a & kTypeAutoIncrement) ? 1 : 0; return 1;
        case SQL_COLUMN_CASE_SENSITIVE: *number = (a & kTypeCaseSensitive) ? 1 : 0; return 1;
        case SQL_COLUMN_SEARCHABLE: *number = searchable(a); return 1;
        // The name comes from the connection's type table, not from the column entry. Without a
        // matching row the text stays null and copyString delivers an empty string.
        case SQL_COLUMN_TYPE_NAME: {
            const TypeTableRow* row = queryTypeRow(con, c);
            *text = row ? row->typeName : nullptr;
            return 2;
        }
        case SQL_COLUMN_TABLE_NAME: *text = c.tableName; return 2;
        // The storage layer's tables have no owner a query could name.
        case SQL_COLUMN_OWNER_NAME: *text = nullptr; return 2;
        case SQL_COLUMN_QUALIFIER_NAME: *text = c.qualifier; return 2;
        case SQL_COLUMN_LABEL: *text = c.name; return 2;
        default: return 0;
    }
}

// Uses the return codes of queryAttribute: 1 for a number, 2 for a text, 0 for nothing. The
// connection is needed just for the type name; the rest follows from the descriptor.
int catalogAttribute(const Connection* con, const CatalogColumnDesc& d, SQLUSMALLINT fDescType,
                     SQLLEN* number, const char** text) {
    switch (fDescType) {
        case SQL_COLUMN_NAME: *text = d.name; return 2;
        case SQL_COLUMN_TYPE: *number = d.sqlType; return 1;
        // The length is the stored byte size, unlike the precision in the next case: an
        // SQL_INTEGER column answers 4 here and 10 there.
        case SQL_COLUMN_LENGTH: *number = static_cast<SQLLEN>(d.precision); return 1;
        case SQL_COLUMN_PRECISION: *number = catalogPrecision(d); return 1;
        case SQL_COLUMN_SCALE: *number = 0; return 1;
        // Room for the longest value with its sign: -2147483648 takes 11 characters and -32768
        // takes 6. Text columns need their full width.
        case SQL_COLUMN_DISPLAY_SIZE:
            *number = d.sqlType == SQL_INTEGER    ? 11
                      : d.sqlType == SQL_SMALLINT ? 6
                                                  : static_cast<SQLLEN>(d.precision);
            return 1;
        case SQL_COLUMN_NULLABLE: *number = d.nullable ? SQL_NULLABLE : SQL_NO_NULLS; return 1;
        // Text counts as unsigned, matching queryAttribute, where a column without the signed bit
        // answers 1. The integer columns hold signed values and answer 0.
        case SQL_COLUMN_UNSIGNED: *number = rcTypeIsNumeric(d.sqlType) ? 0 : 1; return 1;
        case SQL_COLUMN_MONEY:
        case SQL_COLUMN_UPDATABLE:
        case SQL_COLUMN_AUTO_INCREMENT: *number = 0; return 1;
        case SQL_COLUMN_CASE_SENSITIVE: *number = d.sqlType == SQL_VARCHAR ? 1 : 0; return 1;
        // LIKE applies to text, so the numeric columns are offered for the other comparisons only.
        case SQL_COLUMN_SEARCHABLE:
            *number = d.sqlType == SQL_VARCHAR || d.sqlType == SQL_CHAR ? SQL_SEARCHABLE
                                                                        : SQL_ALL_EXCEPT_LIKE;
            return 1;
        case SQL_COLUMN_TYPE_NAME: *text = rcDescCatalogTypeName(con, d.sqlType); return 2;
        case SQL_COLUMN_LABEL: *text = d.name; return 2;
        default: return 0;  // table, owner and qualifier: a catalog column has none
    }
}

// The catalog descriptor of column icol, or null.
const CatalogColumnDesc* catalogColumn(const Statement* stmt, SQLUSMALLINT icol) {
    uint32_t count = 0;
    // Result kinds without a column table give null here, so the pointer is tested before the
    // range. The bound is the fixed table's own row count, independent of the statement's column
    // list that the callers check first.
    const CatalogColumnDesc* rows = rcCatColumnDescs(stmt->resultKind, &count);
    return rows && icol >= 1 && icol <= count ? &rows[icol - 1] : nullptr;
}

// The order of the checks decides what the caller sees: first the result set, then a missing
// output for a numeric attribute, then the column count, and only after that the column number and
// the attribute. The answer itself comes from one of the two attribute functions, and its code
// picks the output to write.
SQLRETURN colAttributes(Statement* stmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                        SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc,
                        SQLLEN* pfDesc) {
    if (stmt->kind < kKindResultSet) return rcStmtFail(stmt, kMsgInvalidCursorState);
    // With nowhere to put the number there is nothing to do, and the call succeeds even for a
    // column number that would be refused below. From here on pfDesc is known to be set for
    // numeric attributes, SQL_COLUMN_COUNT included.
    if (numericAttribute(fDescType) && !pfDesc) return SQL_SUCCESS;
    // The count is taken from the statement's list for catalog results as well, so that list must
    // be filled for them too, or each column number would be refused.
    uint32_t columns = rcListCount(stmt->resultColumns);
    // Answered before the column number is checked, because ODBC ignores that number for the count
    // and a caller may pass 0.
    if (fDescType == SQL_COLUMN_COUNT) {
        *pfDesc = static_cast<SQLLEN>(columns);
        return SQL_SUCCESS;
    }
    if (icol == 0 || icol > columns) return rcStmtFail(stmt, kMsgInvalidColumn);
    // An attribute this driver does not know is refused: a success would leave the caller's
    // buffers unwritten, and callers read them as if they had been answered.
    if (fDescType > SQL_COLUMN_LABEL) return rcStmtFail(stmt, kMsgDescriptorRange);

    SQLLEN number = 0;
    const char* text = nullptr;
    int answer = 0;
    if (stmt->resultKind == kResultQuery) {
        const ResultColumn* column = resultColumn(stmt, icol);
        if (column) answer = queryAttribute(stmt->connection, *column, fDescType, &number, &text);
    } else if (const CatalogColumnDesc* desc = catalogColumn(stmt, icol)) {
        answer = catalogAttribute(stmt->connection, *desc, fDescType, &number, &text);
    }
    // Writing without a null test is sound here: answer 1 arises only for attributes that
    // numericAttribute accepts, and those returned early when pfDesc was null.
    if (answer == 1) {
        *pfDesc = number;
        return SQL_SUCCESS;
    }
    // Text answers use rgbDesc and pcbDesc and leave pfDesc untouched. copyString also decides
    // between plain success and success with a truncation message.
    if (answer == 2) return copyString(stmt, text, rgbDesc, cbDescMax, pcbDesc);
    return SQL_SUCCESS;
}

// ---- SQLDescribeCol ----

SQLRETURN describeCol(Statement* stmt, SQLUSMALLINT icol, SQLCHAR* szColName,
                      SQLSMALLINT cbColNameMax, SQLSMALLINT* pcbColName, SQLSMALLINT* pfSqlType,
                      SQLULEN* pcbColDef, SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
    // The state is tested before the kind, so a statement that was never prepared reports a
    // sequence error and not an invalid cursor. A prepared statement that yields no result set
    // fails the next test.
    if (stmt->state < kStmtPrepared) return rcStmtFail(stmt, kMsgFunctionSequence);
    if (stmt->kind < kKindResultSet) return rcStmtFail(stmt, kMsgInvalidCursorState);
    if (icol == 0 || icol > rcListCount(stmt->resultColumns))
        return rcStmtFail(stmt, kMsgInvalidColumn);

    const char* name = nullptr;
    if (stmt->resultKind == kResultQuery) {
        const ResultColumn* c = resultColumn(stmt, icol);
        if (!c) return SQL_SUCCESS;
        // These outputs are filled before the name is copied, so a name that is cut, and so gives
        // SQL_SUCCESS_WITH_INFO, still comes with a complete type, precision, scale and
        // nullability.
        if (pfNullable) *pfNullable = static_cast<SQLSMALLINT>(queryNullable(c->attributes));
        if (pfSqlType) *pfSqlType = querySqlType(stmt->connection, *c);
        if (pcbColDef) *pcbColDef = c->precision;
        if (pibScale) *pibScale = c->scale == kTypeNoScale ? 0 : c->scale;
        name = c->name;
    } else if (const CatalogColumnDesc* d = catalogColumn(stmt, icol)) {
        if (pfNullable) *pfNullable = d->nullable ? SQL_NULLABLE : SQL_NO_NULLS;
        if (pfSqlType) *pfSqlType = d->sqlType;
        // Digits rather than the stored byte size: DATA_TYPE in the columns result gives 5 here,
        // not 2.
        if (pcbColDef) *pcbColDef = static_cast<SQLULEN>(catalogPrecision(*d));
        if (pibScale) *pibScale = 0;
        name = d->name;
    } else {
        return SQL_SUCCESS;
    }
    // The return code depends on the name alone. A null szColName still yields the length through
    // pcbColName and plain success.
    return copyString(stmt, name, szColName, cbColNameMax, pcbColName);
}

}  // namespace

const CatalogColumnDesc* rcCatColumnDescs(uint16_t resultKind, uint32_t* count) {
    uint32_t ignored = 0;
    // Callers may leave out the count. Pointing it at a local lets the code below write without
    // further tests, and clearing it first means an unknown kind returns null together with 0.
    if (!count) count = &ignored;
    *count = 0;
    switch (resultKind) {
        case 2:
        case 3:
        case 4:
        case 5: return table(kTablesDesc, count);
        case 6: return table(kColumnsDesc, count);
        case 7: return table(kStatisticsDesc, count);
        case 8: return table(kPrimaryKeysDesc, count);
        case 9: return table(kTypeInfoDesc, count);
        case 10: return table(kSpecialColumnsDesc, count);
        case 11: return table(kProceduresDesc, count);
        case 12: return table(kProcedureColumnsDesc, count);
        case 13: return table(kForeignKeysDesc, count);
        case 14: return table(kTablePrivilegesDesc, count);
        case 15: return table(kColumnPrivilegesDesc, count);
        default: return nullptr;
    }
}

const char* rcDescCatalogTypeName(const Connection* con, int16_t sqlType) {
    // The two empty results differ: null means the connection has no row of that type and lets the
    // search go on, while "" means a row exists without a local name and ends it. The first row of
    // a type wins.
    auto localName = [con](int16_t type) -> const char* {
        if (!con || !con->typeTable) return nullptr;
        for (uint32_t i = 0; i < con->typeTableRows; ++i)
            if (con->typeTable[i].sqlType == type)
                return con->typeTable[i].localTypeName ? con->typeTable[i].localTypeName : "";
        return nullptr;
    };
    if (const char* name = localName(sqlType)) return name;
    // The substitutes are tried from left to right and the first type with a row gives the name.
    // If the type table has no SQL_INTEGER row but has one for SQL_SMALLINT, an integer catalog
    // column is reported under the SMALLINT row's local name.
    static constexpr int16_t kForInteger[] = {SQL_SMALLINT, SQL_TINYINT,      SQL_NUMERIC,
                                              SQL_FLOAT,    SQL_REAL,         SQL_DOUBLE,
                                              SQL_BINARY,   SQL_LONGVARBINARY};
    static constexpr int16_t kForSmallint[] = {SQL_INTEGER, SQL_TINYINT,      SQL_NUMERIC,
                                               SQL_FLOAT,   SQL_REAL,         SQL_DOUBLE,
                                               SQL_BINARY,  SQL_LONGVARBINARY};
    static constexpr int16_t kForVarchar[] = {SQL_CHAR, SQL_LONGVARCHAR, SQL_BINARY,
                                              SQL_LONGVARBINARY};
    // Stays empty for types other than the three below, so those go straight from the failed
    // direct lookup to the message text.
    std::span<const int16_t> substitutes;
    if (sqlType == SQL_INTEGER) substitutes = kForInteger;
    if (sqlType == SQL_SMALLINT) substitutes = kForSmallint;
    if (sqlType == SQL_VARCHAR) substitutes = kForVarchar;
    for (int16_t type : substitutes)
        if (const char* name = localName(type)) return name;
    // Also reached without a connection or a type table, since each lookup then gives null.
    return rcLoadMessage(static_cast<uint16_t>(kTextNull));
}

SQLRETURN rcApiColAttributes(Statement* stmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                             SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc,
                             SQLLEN* pfDesc) {
    rcTraceCall(
        rcStmtTrace(stmt), "SQLColAttributes(0x%08lx, %u, %u, 0x%08lx, %d, 0x%08lx, 0x%08lx)",
        rcTracePtr(stmt), static_cast<unsigned>(icol), static_cast<unsigned>(fDescType),
        rcTracePtr(rgbDesc), static_cast<int>(cbDescMax), rcTracePtr(pcbDesc), rcTracePtr(pfDesc));
    // Messages of the previous call are dropped before the work starts, so what the application
    // reads afterwards belongs to this call. Clearing after colAttributes would lose the messages
    // it has just posted.
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = colAttributes(stmt, icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc);
    rcTraceReturn(rcStmtTrace(stmt), "SQLColAttributes", result);
    return result;
}

SQLRETURN rcApiDescribeCol(Statement* stmt, SQLUSMALLINT icol, SQLCHAR* szColName,
                           SQLSMALLINT cbColNameMax, SQLSMALLINT* pcbColName,
                           SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef, SQLSMALLINT* pibScale,
                           SQLSMALLINT* pfNullable) {
    // The arguments are logged before any work and the result after it, so a call that does not
    // return still leaves its entry line. Output pointers are logged as addresses and not read, as
    // they may be null or not yet filled.
    rcTraceCall(rcStmtTrace(stmt),
                "SQLDescribeCol(0x%08lx, %u, 0x%08lx, %d, 0x%08lx, 0x%08lx, 0x%08lx, 0x%08lx, "
                "0x%08lx)",
                rcTracePtr(stmt), static_cast<unsigned>(icol), rcTracePtr(szColName),
                static_cast<int>(cbColNameMax), rcTracePtr(pcbColName), rcTracePtr(pfSqlType),
                rcTracePtr(pcbColDef), rcTracePtr(pibScale), rcTracePtr(pfNullable));
    // Must stay ahead of describeCol for the same reason as in rcApiColAttributes: a truncation
    // message posted there has to survive until the application asks for it.
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = describeCol(stmt, icol, szColName, cbColNameMax, pcbColName, pfSqlType,
                                   pcbColDef, pibScale, pfNullable);
    rcTraceReturn(rcStmtTrace(stmt), "SQLDescribeCol", result);
    return result;
}
