// Posting, merging, clearing and reading diagnostic records.
#include "odbc/diagnostics.h"

#include <sqlext.h>

#include <cstdio>
#include <cstring>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "common/trace.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/environment.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"
#include "values/type_lookup.h"
#include "values/type_table.h"

namespace {

// Keeps a list of diagnostic records for each environment, connection and statement, and hands
// them out one at a time, newest first. The posting functions that take a handle go through addTo,
// which sets the handle's overflow flag when a record cannot be stored. Below it, rcErrAdd builds
// the record and either merges it into a matching one or appends it. rcSQLError reads and removes
// the last record of a single handle, but returns an error as long as that handle's overflow flag
// is set. A handle needs rcDiagCreate before its first post, and clearing it empties the list and
// resets the flag.
constexpr uint32_t kDiagGrowStep = 3;

// The copy is a block of its own from rcAlloc, outside the list's pool, so whoever drops a record
// must rcFree its text first. The text must not be null; null is returned when memory runs out.
char* copyText(const char* text) {
    size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(rcAlloc(n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

// A handle without a list counts as overflowed, so the lost post still shows up as SQL_ERROR from
// rcSQLError. The flag stays set through later successful posts until the area is cleared or
// destroyed.
uint16_t addTo(DiagArea& area, uint32_t id, const char* state, int32_t native, const char* text) {
    if (!area.records) {
        area.overflow = 1;
        return kDiagOverflow;
    }
    uint16_t rc = rcErrAdd(area.records, id, state, native, text);
    if (rc == kDiagOverflow) area.overflow = 1;
    return rc;
}

// Must run before the records are dropped, since destroying or clearing the list is not what frees
// these blocks.
void freeTexts(List* list) {
    for (uint32_t i = 0; i < rcListCount(list); ++i) {
        auto* rec = static_cast<rcDiagRecord*>(rcListAt(list, i));
        rcFree(rec->text);
        rec->text = nullptr;
    }
}

// Clears one handle's records. The list lives in its own pool, which never gives space back
// piece by piece; a list that held records is therefore made anew, so that a long-lived
// handle cleared at every call does not fill its pool for good.
void clearArea(DiagArea& area) {
    if (!area.records) return;
    if (rcListCount(area.records) > 0) {
        freeTexts(area.records);
        // The new list is made before the old one is destroyed, so if creation fails the handle
        // still has a list, which is then emptied in place.
        List* fresh = rcListCreate(kDiagGrowStep, sizeof(rcDiagRecord), 0, 0);
        if (fresh) {
            rcListDestroy(area.records);
            area.records = fresh;
        } else {
            rcListClear(area.records);
        }
    }
    area.overflow = 0;
}

Connection* connectionOf(Statement* stmt) { return stmt ? stmt->connection : nullptr; }

uint16_t postWithStorageRule(DiagArea& area, Connection* con, uint32_t id, int32_t native,
                             const char* text) {
    // Both bounds are exclusive: -4998 and -4001 take this branch, -4999 and -4000 do not. Inside
    // it the caller's message id and text are dropped in favour of the general error with the
    // storage layer's text.
    if (native > -4999 && native < -4000) {
        char buffer[256];
        uint32_t length = 0;
        TamGetErrorText(con ? con->session : nullptr, native, buffer, sizeof buffer, &length);
        // Keeps the terminator inside the buffer: a reported length of 256 or 300 becomes 255, the
        // last valid index.
        if (length >= sizeof buffer) length = sizeof buffer - 1;
        buffer[length] = '\0';
        return addTo(area, kMsgGeneralError, nullptr, native, buffer);
    }
    return addTo(area, id, nullptr, native, text);
}

}  // namespace

// On failure the records pointer stays null, which later posts treat as an overflow.
int rcDiagCreate(DiagArea* area) {
    area->records = rcListCreate(kDiagGrowStep, sizeof(rcDiagRecord), 0, 0);
    area->overflow = 0;
    return area->records ? 0 : -1;
}

void rcDiagDestroy(DiagArea* area) {
    if (!area->records) return;
    freeTexts(area->records);
    rcListDestroy(area->records);
    area->records = nullptr;
    area->overflow = 0;
}

uint16_t rcErrAdd(List* list, uint32_t messageId, const char* sqlState, int32_t nativeCode,
                  const char* text) {
    // Zeroing matters: an empty sqlState makes rcSQLError take the state from the message string,
    // and a null text makes it use the message's own wording.
    rcDiagRecord rec{};
    rec.messageId = messageId;
    rec.nativeCode = nativeCode;
    if (sqlState) {
        // Takes at most five characters; a shorter state is padded with zeros.
        std::strncpy(rec.sqlState, sqlState, 5);
        rec.sqlState[5] = '\0';
    }
    if (text) {
        rec.text = copyText(text);
        if (!rec.text) return kDiagOverflow;
    }
    // After a successful merge the stored record owns rec.text, so it must not be freed here. Only
    // a failed append leaves the copy with this function.
    if (rcErrMerge(list, &rec)) return 0;
    if (rcListAppend(list, &rec) != kListOk) {
        rcFree(rec.text);
        return kDiagOverflow;
    }
    return 0;
}

// Records match on message id and native code together. A new text replaces the stored one and its
// ownership moves to the list. A new record without text merges only with a stored one that has
// none either, so an existing text is never lost to an empty repeat. Returns 1 when merged, 0 when
// the caller still has to append.
int rcErrMerge(List* list, rcDiagRecord* record) {
    for (uint32_t i = 0; i < rcListCount(list); ++i) {
        auto* stored = static_cast<rcDiagRecord*>(rcListAt(list, i));
        if (stored->messageId != record->messageId || stored->nativeCode != record->nativeCode)
            continue;
        if (!stored->text && !record->text) return 1;
        if (record->text) {
            rcFree(stored->text);
            stored->text = record->text;
            return 1;
        }
    }
    return 0;
}

uint16_t rcEnvAddError(Environment* env, uint32_t messageId, int32_t nativeCode, const char* text) {
    return addTo(env->diag, messageId, nullptr, nativeCode, text);
}

uint16_t rcConAddError(Connection* con, uint32_t messageId, int32_t nativeCode, const char* text) {
    return addTo(con->diag, messageId, nullptr, nativeCode, text);
}

uint16_t rcStmtAddError(Statement* stmt, uint32_t messageId, int32_t nativeCode, const char* text) {
    return addTo(stmt->diag, messageId, nullptr, nativeCode, text);
}

uint16_t rcEnvAddState(Environment* env, const char* sqlState, int32_t nativeCode,
                       const char* text) {
    return addTo(env->diag, 0, sqlState, nativeCode, text);
}

uint16_t rcConAddState(Connection* con, const char* sqlState, int32_t nativeCode,
                       const char* text) {
    // The connection's state changes before the record is stored, so it takes effect even when the
    // post overflows.
    if (sqlState && std::strncmp(sqlState, "40001", 5) == 0) con->state = 3;
    return addTo(con->diag, 0, sqlState, nativeCode, text);
}

uint16_t rcStmtAddState(Statement* stmt, const char* sqlState, int32_t nativeCode,
                        const char* text) {
    Connection* con = connectionOf(stmt);
    // Same rule as for connections, applied to the statement's parent; a statement without a
    // connection only gets the record.
    if (con && sqlState && std::strncmp(sqlState, "40001", 5) == 0) con->state = 3;
    return addTo(stmt->diag, 0, sqlState, nativeCode, text);
}

uint16_t rcStmtPostError(Statement* stmt, uint32_t messageId, int32_t nativeCode,
                         const char* text) {
    return postWithStorageRule(stmt->diag, connectionOf(stmt), messageId, nativeCode, text);
}

uint16_t rcConPostError(Connection* con, uint32_t messageId, int32_t nativeCode, const char* text) {
    return postWithStorageRule(con->diag, con, messageId, nativeCode, text);
}

// Returns SQL_ERROR whether or not the record could be stored, so callers can end with it
// directly.
SQLRETURN rcStmtErrorReturn(Statement* stmt, uint32_t messageId) {
    rcStmtAddError(stmt, messageId, 0, nullptr);
    return SQL_ERROR;
}

SQLRETURN rcNotCapable(Statement* stmt) { return rcStmtErrorReturn(stmt, kMsgDriverNotCapable); }

uint16_t rcGeneralWarning(Statement* stmt, const char* text) {
    return rcStmtAddError(stmt, kMsgGeneralWarning, 0, text);
}

// Two ids are at work: messageId identifies the posted record, and so its SQLSTATE, while
// valueType selects the wording. The text ends in ": " and the detail, or in a full stop when
// there is none, and is cut at 511 characters.
uint16_t rcCnvErrorMessage(Statement* stmt, uint32_t messageId, int16_t valueType,
                           const char* detail) {
    uint32_t textId = kMsgConvertOther;
    if (valueType == SQL_BIT)
        textId = kMsgConvertBit;
    else if (valueType == SQL_DATE)
        textId = kMsgConvertDate;
    else if (rcEngineTypeIsNumeric(stmt, static_cast<uint16_t>(valueType)))
        textId = kMsgConvertNumeric;
    char text[512];
    std::snprintf(text, sizeof text, "%s%s%s", rcLoadMessage(static_cast<uint16_t>(textId)),
                  detail ? ": " : ".", detail ? detail : "");
    return rcStmtAddError(stmt, messageId, 0, text);
}

void rcClearErrors(Environment* env, Connection* con, Statement* stmt) {
    if (env) clearArea(env->diag);
    if (con) clearArea(con->diag);
    if (stmt) clearArea(stmt->diag);
}

int rcHasErrors(Environment* env, Connection* con, Statement* stmt) {
    if (env && rcListCount(env->diag.records)) return 1;
    if (con && rcListCount(con->diag.records)) return 1;
    if (stmt && rcListCount(stmt->diag.records)) return 1;
    return 0;
}

SQLRETURN rcSQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* szSqlState,
                     SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                     SQLSMALLINT* pcbErrorMsg) {
    auto* env = static_cast<Environment*>(henv);
    auto* con = static_cast<Connection*>(hdbc);
    auto* stmt = static_cast<Statement*>(hstmt);

    Connection* traceCon = stmt ? stmt->connection : con;
    TraceHandle* trace = traceCon ? traceCon->odbcTrace : nullptr;
    uint32_t traceLevel = traceCon ? traceCon->odbcTraceLevel : 0;
    rcTraceCall(trace,
                "SQLError(0x%08lx, 0x%08lx, 0x%08lx, 0x%08lx, 0x%08lx, 0x%08lx, %d, 0x%08lx)",
                rcTracePtr(henv), rcTracePtr(hdbc), rcTracePtr(hstmt), rcTracePtr(szSqlState),
                rcTracePtr(pfNativeError), rcTracePtr(szErrorMsg), static_cast<int>(cbErrorMsgMax),
                rcTracePtr(pcbErrorMsg));

    // Only the most specific handle given is read: statement, then connection, then environment.
    // Records of the others are not looked at.
    DiagArea* area = stmt ? &stmt->diag : con ? &con->diag : env ? &env->diag : nullptr;
    SQLRETURN result = SQL_ERROR;
    bool truncated = false;
    // The lambda lets each early exit still reach the trace output below.
    [&] {
        if (area && area->overflow) return;
        if (!area || rcListCount(area->records) == 0) {
            if (szSqlState) std::memcpy(szSqlState, "00000", 6);
            if (szErrorMsg && cbErrorMsgMax > 0) szErrorMsg[0] = '\0';
            if (pfNativeError) *pfNativeError = 0;
            if (pcbErrorMsg) *pcbErrorMsg = 0;
            result = SQL_NO_DATA_FOUND;
            return;
        }
        uint32_t last = rcListCount(area->records) - 1;
        rcDiagRecord rec;
        // The local copy shares its text pointer with the stored record, so that block may be
        // freed only after the message has been built.
        rcListGet(area->records, &rec, last);

        char* work = static_cast<char*>(rcAlloc(1025));
        char* vendor = rcLoadModuleString(kMsgPrefixVendor);
        char* driver = rcLoadModuleString(kMsgPrefixDriver);
        char* database = rcLoadModuleString(kMsgPrefixDatabase);
        char* message = rcLoadModuleString(rec.messageId ? rec.messageId : kMsgGeneralError);
        auto release = [&] {
            rcFree(work);
            rcFreeModuleString(vendor);
            rcFreeModuleString(driver);
            rcFreeModuleString(database);
            rcFreeModuleString(message);
        };
        // Leaves with SQL_ERROR and the record still in the list, so a later call can fetch it.
        if (!work || !vendor || !driver || !database || !message) {
            release();
            return;
        }
        std::snprintf(work, 1025, "%s%s%s", vendor, driver, rec.nativeCode ? database : "");
        // Message strings carry their SQLSTATE in the first five characters, with the wording from
        // the sixth on. A string "S1000Failed" would give state S1000 and body "Failed". An
        // explicit state on the record takes precedence.
        const char* state = rec.sqlState[0] ? rec.sqlState : message;
        if (szSqlState) {
            std::memcpy(szSqlState, state, 5);
            szSqlState[5] = '\0';
            // A message without a SQLSTATE yields an empty one rather than stray text.
            if (!rec.sqlState[0] && std::strlen(message) < 5) szSqlState[0] = '\0';
        }
        if (szErrorMsg) {
            const char* body = rec.text && rec.text[0]     ? rec.text
                               : std::strlen(message) >= 5 ? message + 5
                                                           : "";
            size_t used = std::strlen(work);
            // Body and prefixes together stay within 1023 characters: prefixes of 40 leave room
            // for 983, and a longer body is cut and reported as truncated.
            size_t room = 1023 - used;
            size_t n = std::strlen(body);
            if (n > room) {
                n = room;
                truncated = true;
            }
            std::memcpy(work + used, body, n);
            work[used + n] = '\0';
            uint32_t written = 0;
            // A negative buffer size is treated as 0, and a nonzero result here means the caller's
            // buffer was too small.
            if (rcCopyOutString(reinterpret_cast<char*>(szErrorMsg), work,
                                static_cast<uint32_t>(cbErrorMsgMax < 0 ? 0 : cbErrorMsgMax),
                                &written))
                truncated = true;
            if (pcbErrorMsg) *pcbErrorMsg = static_cast<SQLSMALLINT>(written);
        }
        if (pfNativeError) *pfNativeError = rec.nativeCode;
        // The record is removed even when its message was truncated, so a further call moves on to
        // the next older record instead of repeating this one.
        auto* stored = static_cast<rcDiagRecord*>(rcListAt(area->records, last));
        rcFree(stored->text);
        rcListDelete(area->records, last);
        release();
        result = truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }();

    if (trace) {
        // Output values are printed only after success, because the SQL_ERROR paths leave the
        // caller's buffers unwritten.
        if (traceLevel > 1 && (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO)) {
            if (szSqlState)
                rcTraceVPrintf(trace, " SqlState: \"%-.5s\"\n",
                               reinterpret_cast<char*>(szSqlState));
            if (pfNativeError)
                rcTraceVPrintf(trace, " NativeError: %ld\n", static_cast<long>(*pfNativeError));
            if (szErrorMsg)
                rcTraceVPrintf(trace, " ErrorMsg: %-.256s\n", reinterpret_cast<char*>(szErrorMsg));
        }
        rcTraceReturn(trace, "SQLError", result);
    }
    return result;
}
