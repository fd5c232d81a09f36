// Connection and statement options: SQLSetConnectOption, SQLGetConnectOption,
// SQLSetStmtOption and SQLGetStmtOption, where each value lives, and the engine hook through
// which a connection option reaches the storage layer or the transaction state processor.
// Options set before connecting are kept on the connection's pending list and replayed at the
// end of connecting.
#pragma once

#include <sql.h>

#include <cstdint>

#include "odbc/type_helpers.h"

struct Connection;
struct Statement;

// Connection options of ODBC 2.
constexpr SQLUSMALLINT kOptAccessMode = 101;
constexpr SQLUSMALLINT kOptAutocommit = 102;
constexpr SQLUSMALLINT kOptLoginTimeout = 103;
constexpr SQLUSMALLINT kOptTraceOption = 104;
constexpr SQLUSMALLINT kOptTraceFile = 105;
constexpr SQLUSMALLINT kOptTranslateDll = 106;
constexpr SQLUSMALLINT kOptTranslateOption = 107;
constexpr SQLUSMALLINT kOptTxnIsolation = 108;
constexpr SQLUSMALLINT kOptCurrentQualifier = 109;
constexpr SQLUSMALLINT kOptOdbcCursors = 110;
constexpr SQLUSMALLINT kOptQuietMode = 111;
constexpr SQLUSMALLINT kOptPacketSize = 112;

// The bodies behind the exports (trace lines, diagnostics cleared, busy tests included).
SQLRETURN rcApiSetConnectOption(Connection* con, SQLUSMALLINT option, SQLULEN value);
SQLRETURN rcApiGetConnectOption(Connection* con, SQLUSMALLINT option, SQLPOINTER out);
SQLRETURN rcApiSetStmtOption(Statement* stmt, SQLUSMALLINT option, SQLULEN value);
SQLRETURN rcApiGetStmtOption(Statement* stmt, SQLUSMALLINT option, SQLPOINTER out);

// The engine hook of SQLSetConnectOption: before connecting it keeps the options that must
// reach the storage layer on the pending list; connected, it passes them on. 0 or 65535.
// For options 106 and 109 the value is a text pointer; a pending element keeps its own copy.
uint16_t rcConSetOption(Connection* con, SQLUSMALLINT option, SQLULEN value, SQLULEN* valueAddress);
// The engine hook of SQLGetConnectOption for options outside 101..112; always 0.
uint16_t rcConGetOption(Connection* con, SQLUSMALLINT option, SQLPOINTER out);
// rcConnStmtBusy (type_helpers.h): a statement of the connection has an asynchronous call in
// progress.

// One element of the pending-options list: the option and its value; for options 106 and 109
// the value is a text, of which the element holds its own copy (text; value is then unused).
struct PendingOption {
    SQLUSMALLINT option;
    SQLULEN value;
    char* text;
};
// Destroys the pending-options list and the text copies it holds.
void rcConPendingFree(Connection* con);
// The replay at the end of connecting: each pending option in order through rcConSetOption
// (a text option with its copy as the value), then the list is destroyed. 0, or -1 at the
// first refusal (its diagnostic posted; the list is destroyed all the same).
int16_t rcConReplayPendingOptions(Connection* con);

// The check of a new database path when the storage layer allows a change of database (option
// 109 and USE): trailing blanks are cut in place; the path must be absolute and name an
// existing directory, else 5135 "Invalid <qualifier term>: <path>." is posted on the
// connection and -1 returned. 0 when the path may be used.
int16_t rcConCheckQualifierPath(Connection* con, char* path);
