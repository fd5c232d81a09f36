// Connecting a Connection to the product's database and disconnecting it: the bodies of
// SQLConnect, SQLDriverConnect, SQLBrowseConnect and SQLDisconnect, the common connect step
// that completes the login values from odbc.ini, the prompting connect with the login dialog,
// the opening of the database on the storage layer with everything it starts, the translation
// library of the data source, the change of database by USE and the table password dialog.
#pragma once

#include <sql.h>

#include <cstdint>

#include "odbc/connection.h"

struct Statement;

// The working record of a prompting connect. The table password dialog uses it with the
// table name in the password slot, which then returns the password. Wiped before it is freed.
struct LoginBlock {
    Connection* connection;
    char password[kAttrValueSize];
    char userId[kAttrValueSize];
    char dataSource[kAttrValueSize];
    char databasePath[kAttrValueSize];
    char codePage[kAttrValueSize];
};

// Limits of the login values and the database path.
constexpr uint32_t kConPasswordMax = 14;
constexpr uint32_t kConUserIdMax = 128;
constexpr uint32_t kConArgumentMax = kAttrValueSize - 1;  // SQLConnect's arguments
constexpr uint32_t kConDatabasePathMax = 255;
constexpr uint32_t kConChangePathMax = 199;  // USE

// Bodies of the exported functions.
SQLRETURN rcApiConnect(Connection* con, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* uid,
                       SQLSMALLINT uidLength, SQLCHAR* pwd, SQLSMALLINT pwdLength);
SQLRETURN rcApiDriverConnect(Connection* con, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength,
                             SQLCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLength,
                             SQLUSMALLINT completion);
SQLRETURN rcApiBrowseConnect(Connection* con, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                             SQLSMALLINT outMax, SQLSMALLINT* outLength);
SQLRETURN rcApiDisconnect(Connection* con);

// The common connect step: checks the login lengths, completes the database path and code
// page, opens the database. 0, 1, or 65535 after posting.
uint16_t rcConConnect(Connection* con);
// The prompting connect (completion 1, 2 or 3): 0, 1, 100 when the user cancelled the login
// dialog (no diagnostic), or 65535 after posting (IM008 when no dialog can be shown).
uint16_t rcConDriverConnect(Connection* con, void* window, uint16_t completion);
// Copies the DSN, DBQ, PWD, UID and CODEPAGE values into the block.
void rcConFillLoginBlock(Connection* con, LoginBlock* block);
// Opens the database: storage session, information values, extra attributes, code page,
// default table, converter matrix, type table, transaction model, pending options, engine
// switches. 0, 1 (a pending option was changed) or 65535 after posting; *storageCode gets the
// storage layer's code of the session start (0 when it was not reached).
uint16_t rcConOpenDatabase(Connection* con, const char* dsn, const char* dbq, const char* uid,
                           const char* pwd, const char* codePage, int32_t* storageCode);
// Fills the storage information block and the information texts from the session.
void rcConReadDrmInfo(Connection* con);
// Ends the storage session; the last connection releases the converter matrix. 0, or 1 when
// the storage layer reported a failure while ending the session (posted).
uint16_t rcConDisconnect(Connection* con);
// Loads the translation library named by the data source (TranslationDLL, TranslationOption).
// 0, 1 or 65535.
uint16_t rcConnSetTranslation(Connection* con);
// Undoes a connect: disconnects a connection in state 3 and clears every attribute.
void rcConnUndo(Connection* con);
// USE: checks the new database path in place (cut to 199 characters). 0 when the statement may
// keep it, 65535 after posting 5135 on the connection.
uint16_t rcConChangeDatabase(Connection* con, char* path);

// The login dialog for the block: 0 OK (or no dialog needed), 100 cancelled, -1 when the
// dialog cannot be shown.
int16_t rcLoginDialogPwd(Connection* con, LoginBlock* block, void* parent);
// The table password dialog over the connection's quiet-mode window: 0 with the password
// entered in password (size bytes), 65535 when cancelled, out of memory or no dialog can be
// shown.
uint16_t rcLoginDialog(Statement* stmt, const char* tableName, char* password, uint32_t size);
// The message box "Logon Error" with the text.
void rcLogonErrorBox(const char* text);

// True while the converter matrix is set up (from the first successful open to the last
// disconnect).
bool rcConConverterReady();
