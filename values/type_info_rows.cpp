// SQLGetTypeInfo's rows and column values from the connection's type table.
#include "values/type_info_rows.h"

#include <sqlext.h>

#include "odbc/connection.h"
#include "odbc/type_helpers.h"
#include "values/type_table.h"

// Answers SQLGetTypeInfo from the connection's type table in two steps: rcTypeInfoSelect turns the
// requested SQL type into a first row index and a row count, then rcTypeInfoColumn turns one of
// those rows and a column number into a typed value. The type map and the type table are parallel,
// so an index found through the map is used for the table. Texts are handed out as pointers taken
// from the row, not as copies, so a value must not outlive the strings of its row.
uint32_t rcTypeInfoSelect(const Connection* con, int16_t sqlType, uint32_t* first) {
    *first = 0;
    if (!con || !con->typeTable || !con->typeMap) return 0;
    // The smaller count keeps an index valid in both arrays: 20 table rows against 17 map rows
    // list 17.
    uint32_t listed =
        con->typeTableRows < con->typeMapCount ? con->typeTableRows : con->typeMapCount;
    if (sqlType == SQL_ALL_TYPES) return listed;
    uint32_t index = 0;
    // The index found may belong to a map row behind the listed ones: with 12 listed rows, index
    // 14 counts as no match.
    if (rcTypeFind(con, 0, sqlType, &index) != 0 || index >= listed) return 0;
    *first = index;
    return 1;
}

namespace {

// The text pointer is never null. A missing value in a column that is not nullable gives an empty
// text with isNull false.
void text(TypeInfoValue* out, const char* value, bool nullable) {
    out->cType = SQL_C_CHAR;
    out->isNull = nullable && !value;
    out->text = value ? value : "";
}

// A NULL clears the number, so a marker such as kTypeNoScale does not reach the caller as a value.
void number(TypeInfoValue* out, int16_t cType, int32_t value, bool isNull = false) {
    out->cType = cType;
    out->isNull = isNull;
    out->number = isNull ? 0 : value;
}

}  // namespace

int rcTypeInfoColumn(const TypeTableRow& row, uint16_t column, TypeInfoValue* out) {
    *out = TypeInfoValue{};
    uint32_t a = row.attributes;
    switch (column) {
        case 1: text(out, row.typeName, false); break;
        case 2: number(out, SQL_C_SSHORT, row.sqlType); break;
        case 3: number(out, SQL_C_SLONG, static_cast<int32_t>(row.precision)); break;
        case 4: text(out, row.literalPrefix, true); break;
        case 5: text(out, row.literalSuffix, true); break;
        case 6: text(out, row.createParams, true); break;
        case 7:
            // The known bit is tested first: without it the nullable bit has no effect and the
            // answer is unknown.
            number(out, SQL_C_SSHORT,
                   !(a & kTypeNullableKnown) ? SQL_NULLABLE_UNKNOWN
                   : (a & kTypeNullable)     ? SQL_NULLABLE
                                             : SQL_NO_NULLS);
            break;
        case 8: number(out, SQL_C_SSHORT, (a & kTypeCaseSensitive) ? 1 : 0); break;
        case 9: {
            // Two independent bits give four answers; the compare bit alone, for instance, means
            // every comparison except LIKE.
            uint32_t s = a & (kTypeSearchCompare | kTypeSearchLike);
            number(out, SQL_C_SSHORT,
                   s == (kTypeSearchCompare | kTypeSearchLike) ? SQL_SEARCHABLE
                   : s == kTypeSearchCompare                   ? SQL_ALL_EXCEPT_LIKE
                   : s == kTypeSearchLike                      ? SQL_LIKE_ONLY
                                                               : SQL_UNSEARCHABLE);
            break;
        }
        case 10:
            // With neither sign bit set the column is NULL; if both were set, unsigned would win.
            number(out, SQL_C_SSHORT, (a & kTypeUnsigned) ? 1 : 0,
                   !(a & (kTypeUnsigned | kTypeSigned)));
            break;
        case 11: number(out, SQL_C_SSHORT, (a & kTypeMoney) ? 1 : 0); break;
        case 12:
            // Zero needs the explicit kTypeNotAutoIncrement bit; with neither bit set the column
            // is NULL.
            number(out, SQL_C_SSHORT, (a & kTypeAutoIncrement) ? 1 : 0,
                   !(a & (kTypeAutoIncrement | kTypeNotAutoIncrement)));
            break;
        case 13: text(out, row.localTypeName, true); break;
        case 14: number(out, SQL_C_SSHORT, row.minScale, row.minScale == kTypeNoScale); break;
        case 15: number(out, SQL_C_SSHORT, row.maxScale, row.maxScale == kTypeNoScale); break;
        default: return -1;
    }
    return 0;
}
