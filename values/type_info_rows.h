// The rows of SQLGetTypeInfo, taken from the connection's type table: which rows a request
// lists, and the value of each of the 15 result columns of a row with the C type the catalog
// converts it from.
#pragma once

#include <cstdint>

struct Connection;
struct TypeTableRow;

constexpr uint16_t kTypeInfoColumns = 15;

// One result value: a text (cType SQL_C_CHAR) or a number (SQL_C_SSHORT or SQL_C_SLONG);
// isNull set for NULL, with an empty text for the text columns.
struct TypeInfoValue {
    int16_t cType = 0;
    bool isNull = false;
    const char* text = "";
    int32_t number = 0;
};

// The rows SQLGetTypeInfo lists for an SQL type (SQL_ALL_TYPES: every listed row in table
// order; else the listed row of that type, or none): the count, and the first row's index.
uint32_t rcTypeInfoSelect(const Connection* con, int16_t sqlType, uint32_t* first);

// The value of result column 1 to 15 of a type row: 0, or -1 for another column number.
int rcTypeInfoColumn(const TypeTableRow& row, uint16_t column, TypeInfoValue* out);
