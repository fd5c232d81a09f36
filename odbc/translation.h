// The translation library: a shared library named by connection option 106 (or the data
// source's TranslationDLL) exporting SQLDriverToDataSource and SQLDataSourceToDriver with the
// ODBC 2 translation signature. Every name and character value that goes down to the storage
// layer passes rcTranslateValue; character values coming back pass rcTranslateValueAlt.
#pragma once

#include <sql.h>

#include <cstdint>

struct Connection;
struct Statement;

// The ODBC 2 translation entry points (unixODBC does not declare them).
extern "C" {
using SqlTranslateFn = SQLRETURN (*)(SQLUINTEGER option, SQLSMALLINT sqlType,
                                     SQLPOINTER valueIn, SQLINTEGER lengthIn,
                                     SQLPOINTER valueOut, SQLINTEGER valueOutMax,
                                     SQLINTEGER* lengthOut, SQLCHAR* message,
                                     SQLSMALLINT messageMax, SQLSMALLINT* messageLength);
}

// Loads the library of that name and makes it the connection's (option 106). An empty name
// unloads the current one. On a failure (5143 null name, 5136, 5167 cannot load or an entry
// point is missing) the old library stays; returns SQL_SUCCESS or SQL_ERROR.
SQLRETURN rcConnLoadTranslation(Connection* con, const char* name);
// Unloads the connection's library, if any (freeing the connection calls it).
void rcConnUnloadTranslation(Connection* con);

// Driver to data source. Nonzero on success; a failure posts 5167 with the library's message
// on the statement when one is given, else on the connection. Without a library the value is
// copied by its SQL type's width. The translated value never runs past `size`; a value that
// does not fit is refused, never cut.
int32_t rcTranslateValue(Connection* con, Statement* stmt, int16_t sqlType, const void* in,
                         SQLLEN length, void* out, SQLLEN size, SQLLEN* outLength);
// Data source to driver, in place; only called while a library is loaded.
int32_t rcTranslateValueAlt(Connection* con, int16_t sqlType, void* buffer, SQLLEN length,
                            SQLLEN size, char* message);
int32_t rcTranslateInPlace(Connection* con, Statement* stmt, int16_t sqlType, void* buffer,
                           SQLLEN length, SQLLEN size);
