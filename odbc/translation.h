// The translation library: a shared library named by connection option 106 (or the data
// source's TranslationDLL) exporting SQLDriverToDataSource and SQLDataSourceToDriver with the
// ODBC 2 translation signature. Every name and character value that goes down to the storage
// layer passes rcTranslateValue; character values coming back pass rcTranslateValueAlt.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>

struct Connection;
struct Statement;

// The ODBC 2 translation entry points (unixODBC does not declare them). They answer a BOOL:
// nonzero when the value was translated, 0 when it was not.
extern "C" {
using SqlTranslateFn = BOOL (*)(SQLUINTEGER option, SQLSMALLINT sqlType, SQLPOINTER valueIn,
                                SQLINTEGER lengthIn, SQLPOINTER valueOut, SQLINTEGER valueOutMax,
                                SQLINTEGER* lengthOut, SQLCHAR* message, SQLSMALLINT messageMax,
                                SQLSMALLINT* messageLength);
}

// Loads the library of that name and makes it the connection's (option 106). An empty name
// unloads the current one. On a failure (5143 null name, 5147 name over 255 characters, 5136,
// 5167 cannot load or an entry point is missing) the old library stays; returns SQL_SUCCESS or
// SQL_ERROR.
SQLRETURN rcConnLoadTranslation(Connection* con, const char* name);
// Unloads the connection's library, if any (freeing the connection calls it).
void rcConnUnloadTranslation(Connection* con);

// Longest library name option 106 takes (a longer one gets 5147): the name must come back whole
// from SQLGetConnectOption into a buffer of SQL_MAX_OPTION_STRING_LENGTH.
constexpr size_t kTranslateNameMax = 255;

// Outcome of one translation.
enum TranslateResult : int16_t {
    kTranslateOk = 0,
    kTranslateRefused = 1,  // the library returned FALSE
    kTranslateTooLong = 2,  // the value, or what the library made of it, does not fit
};

// Driver to data source, into out of size bytes; the length written goes to *outLength. With
// a library loaded its output must lie within size (less one for the character types 1, 12
// and -1, whose value is then terminated); a refusal posts 5167 with the library's message on
// stmt, else on the connection. Without a library the value is copied by its SQL type's
// width; a character value needs room for its terminator. A value that does not fit is
// refused (nothing posted), never cut. The library always reads a private copy of the input,
// so in and out may be the same buffer; on failure an in-place value is left as it was.
TranslateResult rcTranslateDown(Connection* con, Statement* stmt, int16_t sqlType, const void* in,
                                SQLLEN length, void* out, SQLLEN size, SQLLEN* outLength);
// Data source to driver, in place over length bytes of a buffer of size bytes, through the
// library's SQLDataSourceToDriver; the new length goes to *outLength. A CHAR value (type 1) is
// terminated when the new length leaves room. Posts nothing: message (256 bytes, or null)
// receives the library's text. Without a library the value stays and kTranslateOk is returned.
TranslateResult rcTranslateUp(Connection* con, int16_t sqlType, void* buffer, SQLLEN length,
                              SQLLEN size, char* message, SQLLEN* outLength);

// Driver to data source. Nonzero on success; a failure posts 5167 with the library's message
// on the statement when one is given, else on the connection. Without a library the value is
// copied by its SQL type's width. The translated value never runs past `size`; a value that
// does not fit is refused (FALSE without a diagnostic), never cut.
int32_t rcTranslateValue(Connection* con, Statement* stmt, int16_t sqlType, const void* in,
                         SQLLEN length, void* out, SQLLEN size, SQLLEN* outLength);
// Data source to driver, in place; only called while a library is loaded.
int32_t rcTranslateValueAlt(Connection* con, int16_t sqlType, void* buffer, SQLLEN length,
                            SQLLEN size, char* message);
int32_t rcTranslateInPlace(Connection* con, Statement* stmt, int16_t sqlType, void* buffer,
                           SQLLEN length, SQLLEN size);
