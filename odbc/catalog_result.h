// Built results: the value slots that hold the current row of a result the driver builds
// itself (the catalog functions, the credits query), their column specifications, the
// statement's fetch source, the catalog work area, the building of a catalog result whole
// into a sorter, its sorted fetch and the next-table step the row sources share.
#pragma once

#include <sql.h>

#include <cstdint>
#include <string>

#include "odbc/tam/tam.h"

struct Statement;
struct Sorter;
struct TraceHandle;

// Which routine serves a statement's fetches (Statement::fetchSource).
constexpr uint16_t kFetchSourceNone = 0;
constexpr uint16_t kFetchSourceTables = 1;
constexpr uint16_t kFetchSourceColumns = 2;
constexpr uint16_t kFetchSourceStatistics = 3;
constexpr uint16_t kFetchSourcePlan = 4;     // the query plan of a prepared statement
constexpr uint16_t kFetchSourceSpecial = 6;  // special columns, rows already in the sorter
constexpr uint16_t kFetchSourceCredits = 7;  // the fixed rows of the credits query
constexpr uint16_t kFetchSourcePrimaryKeys = 8;
constexpr uint16_t kFetchSourceForeignKeys = 9;
constexpr uint16_t kFetchSourceTablePrivileges = 10;
constexpr uint16_t kFetchSourceColumnPrivileges = 11;

// Result kinds (Statement::resultKind) of the built results.
constexpr uint16_t kResultCredits = 1;
constexpr uint16_t kResultTables = 2;
constexpr uint16_t kResultTableTypeList = 5;
constexpr uint16_t kResultColumns = 6;
constexpr uint16_t kResultStatistics = 7;
constexpr uint16_t kResultPrimaryKeys = 8;
constexpr uint16_t kResultTypeList = 9;
constexpr uint16_t kResultSpecialColumns = 10;
constexpr uint16_t kResultForeignKeys = 13;
constexpr uint16_t kResultTablePrivileges = 14;
constexpr uint16_t kResultColumnPrivileges = 15;

// Table state of the work area: move to the next table, on a matched table, on a matched
// table that is the last of the table list.
constexpr uint16_t kCatTableNext = 0;
constexpr uint16_t kCatTableMatched = 1;
constexpr uint16_t kCatTableLast = 2;

// Sizes of the work area's names with their terminators.
constexpr uint32_t kCatNameSize = 65;
constexpr uint32_t kCatQualifierSize = 129;

// The catalog work area of a statement: the arguments of the current catalog call and the
// storage lists and cursors its row source walks.
struct CatalogWork {
    char tablePattern[kCatNameSize] = {};
    char tablePattern2[kCatNameSize] = {};  // the foreign-key table (SQLForeignKeys)
    char currentTable[kCatNameSize] = {};
    char qualifier[kCatQualifierSize] = {};  // empty: the connection's current qualifier
    char qualifier2[kCatQualifierSize] = {};
    TamTableListDesc tableList = {};
    char columnPattern[kCatNameSize] = {};
    TamColumnListDesc columnList = {};
    TamIndexListDesc indexList = {};
    TamForeignKeyDesc foreignKeys = {};
    TamPrivilegeDesc privileges = {};
    uint16_t tableState = kCatTableNext;
    uint16_t position = 0;  // column position in a view; SQLStatistics: the unique-only switch
    int32_t typeMask = 0;   // SQLTables: table-type mask; SQLColumns: 1 base table, 3 view
    TamCursor* tableCursor = nullptr;
    TamCursor* secondCursor = nullptr;
    void* view = nullptr;
    uint16_t columnCounter = 0;
    uint32_t tableKind = 0;      // kind of the current table: 1 table, 4 view of the storage layer
    uint32_t typeInfoFirst = 0;  // SQLGetTypeInfo: the row of a single-type request
    uint32_t viewsExcluded = 0;  // SQLTables, SQLColumns: the qualifier lists no views
};

// One column of a built result as its builder specifies it. Columns after the visible ones
// are sort keys the application never sees.
struct CatalogColumnSpec {
    uint16_t sqlType;
    uint16_t length;
};

// The current value of one column of a built result.
struct CatalogValueSlot {
    uint16_t sqlType;
    int32_t length;       // bytes of the current value; -1 for NULL
    uint16_t bufferSize;  // the column's length + 1
    char* buffer;         // plain block of bufferSize bytes; texts are NUL-terminated
};

// A statement's built result.
struct CatalogResult {
    CatalogValueSlot* slots = nullptr;  // plain block of slotCount slots
    int16_t slotCount = 0;
    Sorter* sorter = nullptr;  // the catalog functions' sorted rows; none for the credits
    uint32_t endFlag = 0;      // 1 once the result is exhausted
    CatalogWork work;
};

// The row source of a catalog result: 0 a row is in the slots, 100 no more rows, -1 posted.
using CatRowSource = int16_t (*)(Statement* stmt);

// Replaces the statement's built result by count empty slots of these columns and a new
// result-column list describing the first visible ones (SQL type, length, type-map index).
// 0; -1 after posting 5136 when the slot array or the list cannot be made; -1 without a
// diagnostic when a value buffer cannot be (nothing of the new result is left then).
int16_t rcCatDefineColumns(Statement* stmt, uint32_t count, uint32_t visible,
                           const CatalogColumnSpec* specs);
// Frees the value slots and the sorter of the statement's built result, whose fetch source
// goes with them (a query plan's stays); harmless without.
void rcCatFree(Statement* stmt);

// Builds the whole result of the statement's fetch source into a new sorter: every row the
// row source gives (the first count slots of each), then the views of the engine's view
// directory for the table and column lists, sorted by the keys of the fetch source. The
// sorter becomes the statement's catalog sorter. 0; 1 when diagnostics were posted on the
// way; -1 posted.
int16_t rcCatBuildResult(Statement* stmt, const CatalogColumnSpec* specs, uint32_t count,
                         CatRowSource rowSource);
// The next sorted row into the slots: 0, 100 at the end, -1 posted.
int16_t rcCatFetchSorted(Statement* stmt);
// Moves the table list to the next table matching the work area's table pattern (LIKE, or
// equality when both slot indexes are given, which then receive the record count and the
// list's fourth word). The name goes to the work area's current table, the table kind (1
// table, 4 view the storage layer keeps) to its table kind and to slot 3 when that slot holds
// 4 bytes. 0 a table matched; 100 none is left; -1
// posted.
int16_t rcCatNextTable(Statement* stmt, uint16_t slotA, uint16_t slotB);
// Opens the list of the work area's qualifier's tables on its first entry: 0 when it has one,
// 1 when it is empty, -1 posted.
int16_t rcCatOpenTableList(Statement* stmt, TamSession* session);
// Moves a list to its next entry once the current one has given its row: 0, with the result's
// end flag set when none is left; -1 posted.
int16_t rcCatStepList(Statement* stmt, TamSession* session, TamCursor* pin);

// Upper-cases a name in place when the storage layer keeps names in upper case and names of
// this kind (the case bit: kDrmFlagCaseTables, ...Columns, ...Qualifiers) compare without case.
void rcCatUpperName(const Statement* stmt, char* name, uint32_t caseBit);
// Whether a column name matches a column pattern, compared as rcLikeNoCase compares names but on
// copies: the name keeps the dictionary's own spelling, the one every function reports a column
// by, even where the storage layer keeps names in upper case.
bool rcCatColumnMatches(const Statement* stmt, char* name, char* pattern);
// Copies a text into a slot (cut to its buffer) with its length and the given SQL type.
void rcCatSetText(CatalogValueSlot& slot, const char* text, uint16_t sqlType);
// Sets a slot NULL: an empty text, length -1.
void rcCatSetNull(CatalogValueSlot& slot);
// Stores a SMALLINT or INTEGER value in a slot of that type.
void rcCatSetShort(CatalogValueSlot& slot, int16_t value);
void rcCatSetLong(CatalogValueSlot& slot, int32_t value);
// The ODBC trace of the statement's connection and its storage session; null without a
// connection.
TraceHandle* rcCatTraceOf(const Statement* stmt);
TamSession* rcCatSessionOf(const Statement* stmt);
// The text a trace line shows for a name argument: "NULL" for none, the text to its NUL for
// SQL_NTS, its first length bytes for a positive length, else nothing.
std::string rcCatShownName(const SQLCHAR* text, SQLSMALLINT length);
// Posts a storage result code as its message with the code as native code; returns -1.
int16_t rcCatPostStorage(Statement* stmt, int32_t code);
// Posts messageId with the text of textId, its "%s" filled with first and second; returns -1.
int16_t rcCatPostText(Statement* stmt, uint32_t messageId, uint32_t textId, const char* first,
                      const char* second = nullptr, int32_t native = 0);
// Reads a 2- or 4-byte attribute of a catalog list's current row (0 for attribute 0).
int32_t rcCatReadWord(Statement* stmt, TamCursor* pin, uint32_t attribute, uint32_t size,
                      uint32_t* value);
// The qualifier shown in TABLE_QUALIFIER: the work area's, else the connection's current one.
const char* rcCatShownQualifier(Statement* stmt);

// Delivers a catalog value (NULL when length is -1) as the C type from offset bytes on (texts
// and binary values arrive in pieces): 0; 1 when cut to the buffer; -1 posted. *indicator
// gets SQL_NULL_DATA, the text length for SQL_C_CHAR, else the converted length (a SMALLINT
// read as SQL_C_LONG gives 4). Without a buffer a 501-byte scratch block takes the value.
int16_t rcCatConvertValue(Statement* stmt, const void* value, int16_t sqlType, int32_t length,
                          int16_t cType, void* buffer, int64_t bufferLength, int64_t* indicator,
                          int64_t maxLength, int64_t offset);

// Sets the fetch source and puts the statement's position in its built result back to the
// first row. Each statement keeps its own position, so two statements reading the credits at
// the same time each get every row.
void rcStmtSetResultKind(Statement* stmt, uint16_t fetchSource);
void rcStmtClearResultKind(Statement* stmt);

// The next row of the statement's built result into its slots: 0 a row, 100 no more rows,
// -1 (nothing posted) for a fetch source that serves no built rows here.
int16_t rcCatFetch(Statement* stmt);
// The next credits row into slots 0 to 2: 0, or 100 after the last row.
int16_t rcCatFetchCredits(Statement* stmt);
