// The exported ODBC 2 functions: each is a thin wrapper around its body, which checks the
// handle's state, does the work and posts diagnostics. Nothing else leaves the library.
#include <sql.h>
#include <sqlext.h>

#include "odbc/diagnostics.h"

#define PLR_EXPORT extern "C" __attribute__((visibility("default")))

PLR_EXPORT SQLRETURN SQL_API SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt,
                                      SQLCHAR* szSqlState, SQLINTEGER* pfNativeError,
                                      SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                                      SQLSMALLINT* pcbErrorMsg) {
    return rcSQLError(henv, hdbc, hstmt, szSqlState, pfNativeError, szErrorMsg, cbErrorMsgMax,
                      pcbErrorMsg);
}
