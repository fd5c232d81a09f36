// Diagnostics: the records that every handle keeps for its latest call, the posting rules
// (merge of repeated records, overflow, codes of the storage layer, SQLSTATE 40001), clearing,
// and the body of SQLError that hands the records to the application newest first.
#pragma once

#include <sql.h>

#include <cstdint>

struct List;
struct Environment;
struct Connection;
struct Statement;

// One diagnostic record.
struct rcDiagRecord {
    uint32_t messageId;  // string-table id; 0 when an explicit SQLSTATE is given
    int32_t nativeCode;
    char sqlState[6];  // explicit SQLSTATE or empty
    char* text;        // plain-block copy of the record's own text, or null
};

// The diagnostic list of a handle with its overflow flag.
struct DiagArea {
    List* records = nullptr;
    uint32_t overflow = 0;
};

constexpr uint16_t kDiagOverflow = 65535;

// Creates and destroys a handle's diagnostic list (capacity 3, own pool). Create: 0 or -1.
int rcDiagCreate(DiagArea* area);
void rcDiagDestroy(DiagArea* area);

uint16_t rcErrAdd(List* list, uint32_t messageId, const char* sqlState, int32_t nativeCode,
                  const char* text);
int rcErrMerge(List* list, rcDiagRecord* record);

uint16_t rcEnvAddError(Environment* env, uint32_t messageId, int32_t nativeCode, const char* text);
uint16_t rcConAddError(Connection* con, uint32_t messageId, int32_t nativeCode, const char* text);
uint16_t rcStmtAddError(Statement* stmt, uint32_t messageId, int32_t nativeCode, const char* text);
uint16_t rcEnvAddState(Environment* env, const char* sqlState, int32_t nativeCode,
                       const char* text);
uint16_t rcConAddState(Connection* con, const char* sqlState, int32_t nativeCode, const char* text);
uint16_t rcStmtAddState(Statement* stmt, const char* sqlState, int32_t nativeCode,
                        const char* text);

// Post with the storage-layer rule: a native code from -4998 to -4001 is posted as 5135 with
// the storage layer's own text for it.
uint16_t rcStmtPostError(Statement* stmt, uint32_t messageId, int32_t nativeCode, const char* text);
uint16_t rcConPostError(Connection* con, uint32_t messageId, int32_t nativeCode, const char* text);

SQLRETURN rcStmtErrorReturn(Statement* stmt, uint32_t messageId);
SQLRETURN rcNotCapable(Statement* stmt);
uint16_t rcGeneralWarning(Statement* stmt, const char* text);
uint16_t rcCnvErrorMessage(Statement* stmt, uint32_t messageId, int16_t valueType,
                           const char* detail);

void rcClearErrors(Environment* env, Connection* con, Statement* stmt);
int rcHasErrors(Environment* env, Connection* con, Statement* stmt);

// Body of SQLError.
SQLRETURN rcSQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* szSqlState,
                     SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                     SQLSMALLINT* pcbErrorMsg);
