// SQLPrepare and SQLNativeSql, and the body of SQLPrepare that SQLExecDirect runs too.
#include "odbc/prepare_entry.h"

#include <sqlext.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/trace.h"
#include "compiler/native_sql.h"
#include "compiler/prepare.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/get_info.h"
#include "odbc/statement.h"
#include "odbc/string_helpers.h"

namespace {

// Room the native-SQL step gets beyond the text itself, for escapes that grow.
constexpr uint32_t kNativeSqlSlack = 5000;

TraceHandle* traceOf(const Connection* con) { return con ? con->odbcTrace : nullptr; }

// The connection's search-pattern escape character (SQLGetInfo 14), 0 when there is none.
char searchEscape(Connection* con) {
    // One character and its terminator fit here. Any answer but plain SQL_SUCCESS, a warning
    // included, counts as having no escape character.
    char escape[2] = "";
    SQLSMALLINT length = 0;
    if (!con ||
        rcApiGetInfo(con, SQL_SEARCH_PATTERN_ESCAPE, escape, sizeof escape, &length) != SQL_SUCCESS)
        return 0;
    return escape[0];
}

// Copies the argument; a failure posts its message id on the statement (or connection).
bool copyText(Statement* stmt, Connection* con, ArgPair* copy, const SQLCHAR* text,
              SQLINTEGER length) {
    uint32_t id = rcCopySqlText(copy, text, length, searchEscape(con));
    if (id == kMsgOk) return true;
    // SQLNativeSql has no statement and passes null, so its failures land on the connection
    // instead.
    if (stmt)
        rcStmtAddError(stmt, id, 0, nullptr);
    else
        rcConAddError(con, id, 0, nullptr);
    return false;
}

}  // namespace

// Copies the text, translates it to native SQL unless scanning is off, prepares it and then checks
// the parameter types. It neither traces nor clears diagnostics; rcApiPrepare does both around it.
SQLRETURN rcPrepareBody(Statement* stmt, SQLCHAR* text, SQLINTEGER length) {
    Connection* con = stmt->connection;
    // Only the call in progress may be called again while an asynchronous call runs; inside
    // SQLExecDirect that call is SQLExecDirect's, which keeps the bookkeeping itself.
    const bool direct = stmt->executingDirectly != 0;
    // True when the application repeats SQLPrepare to poll an asynchronous call still running.
    bool reentering = !direct && rcStmtAsyncOn(stmt) && stmt->callInProgress;
    if (reentering && stmt->functionInProgress != kApiPrepare) {
        rcStmtAddError(stmt, kMsgFunctionSequence, 0, nullptr);
        return SQL_ERROR;
    }
    if (!rcStmtCloseIfOpen(stmt)) return SQL_ERROR;
    ArgPair copy;
    if (!copyText(stmt, con, &copy, text, length)) return SQL_ERROR;
    const char* sql = copy.text;
    // Declared outside the block below because sql may point into it until rcDrsPrepare has
    // returned.
    std::vector<char> native;
    // A polling call skips both the close and the translation and goes straight to rcDrsPrepare.
    if (!reentering) {
        rcDrsCloseStmt(stmt);
        if (stmt->options[rcStmtOptionWord(SQL_NOSCAN)] != SQL_NOSCAN_ON && sql) {
            // A text of 100 characters gets a buffer of 5100 bytes, terminator included. The null
            // test above matters because length() must not be given a null pointer.
            size_t size = std::char_traits<char>::length(sql) + kNativeSqlSlack;
            native.assign(size, '\0');
            uint32_t nativeLength = 0;
            if (rcDrsNativeSql(con, stmt, sql, native.data(), static_cast<uint32_t>(size),
                               &nativeLength) < 0) {
                rcFreeArgPairs(&copy, 1);
                return SQL_ERROR;
            }
            sql = native.data();
        }
    }
    StmtSavedState saved;
    rcStmtSaveState(&saved, stmt);
    int16_t prepared = rcDrsPrepare(stmt, sql);
    // Every negative answer becomes SQL_ERROR; others pass through, so 1 is SQL_SUCCESS_WITH_INFO
    // and 2 is SQL_STILL_EXECUTING. The restore below needs this result, so the order matters.
    SQLRETURN result = prepared < 0 ? SQL_ERROR : static_cast<SQLRETURN>(prepared);
    rcStmtRestoreState(&saved, stmt, result);
    if (direct) {
        // SQLExecDirect records its own function number.
    } else if (result == SQL_STILL_EXECUTING) {
        // These two fields let the next SQLPrepare be recognized as a poll and any other recorded
        // function be refused.
        stmt->callInProgress = 1;
        stmt->functionInProgress = kApiPrepare;
    } else {
        // Cleared after an error as well, so the next call starts afresh instead of counting as a
        // poll.
        stmt->callInProgress = 0;
        stmt->functionInProgress = 0;
    }
    // Parameter types are checked only once the prepare has finished; while it is still executing,
    // the statement's state stays untouched here.
    if (result != SQL_ERROR && result != SQL_STILL_EXECUTING) {
        int16_t checked = rcParamCheckTypes(stmt);
        if (checked == 0 || checked == 1) {
            stmt->prepared = 1;
            stmt->state = kStmtPrepared;
            // A warning from the check raises success to SQL_SUCCESS_WITH_INFO; a clean check
            // leaves an earlier warning in place.
            if (checked == 1) result = SQL_SUCCESS_WITH_INFO;
        } else {
            // A failed check undoes the finished prepare: the statement returns to the allocated
            // state and the call reports an error.
            rcDrsResetPrepared(stmt);
            stmt->rowCount = 0;
            stmt->state = kStmtAllocated;
            result = SQL_ERROR;
        }
    }
    // Freed only now because, with scanning off or on a poll, sql still points into this copy.
    rcFreeArgPairs(&copy, 1);
    return result;
}

SQLRETURN rcApiPrepare(Statement* stmt, SQLCHAR* text, SQLINTEGER length) {
    TraceHandle* trace = traceOf(stmt->connection);
    rcTraceCall(trace, "SQLPrepare(0x%08lx, \"%s\", %ld)", rcTracePtr(stmt),
                rcTraceShownText(text, length).c_str(), static_cast<long>(length));
    // Must come before the body, whose own messages would otherwise be wiped.
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = rcPrepareBody(stmt, text, length);
    rcTraceReturn(trace, "SQLPrepare", result);
    return result;
}

SQLRETURN rcApiNativeSql(Connection* con, SQLCHAR* text, SQLINTEGER length, SQLCHAR* out,
                         SQLINTEGER outMax, SQLINTEGER* outLength) {
    TraceHandle* trace = traceOf(con);
    rcTraceCall(trace, "SQLNativeSql(0x%08lx, \"%s\", %ld, 0x%08lx, %ld, 0x%08lx)", rcTracePtr(con),
                rcTraceShownText(text, length).c_str(), static_cast<long>(length), rcTracePtr(out),
                static_cast<long>(outMax), rcTracePtr(outLength));
    rcClearErrors(nullptr, con, nullptr);
    SQLRETURN result = SQL_SUCCESS;
    ArgPair copy;
    // The size is checked only when there is a buffer; with a null out it is ignored and 0 is
    // passed on. This branch reaches the free below with copy never filled, so a fresh ArgPair
    // must be acceptable there.
    if (out && outMax < 0) {
        rcConAddError(con, kMsgInvalidStringLength, 0, nullptr);
        result = SQL_ERROR;
    } else if (!copyText(nullptr, con, &copy, text, length)) {
        result = SQL_ERROR;
    } else if (copy.text && copy.text[0] && (out || outLength)) {
        uint32_t whole = 0;
        int16_t r = rcDrsNativeSql(con, nullptr, copy.text, reinterpret_cast<char*>(out),
                                   out ? static_cast<uint32_t>(outMax) : 0, &whole);
        // The length is unsigned but the caller's field is signed: 3000000000 is reported as
        // 2147483647 rather than as a negative number. It is written even when the translation
        // failed.
        if (outLength) *outLength = static_cast<SQLINTEGER>(whole > INT32_MAX ? INT32_MAX : whole);
        result = r < 0 ? SQL_ERROR : static_cast<SQLRETURN>(r);
    }
    rcFreeArgPairs(&copy, 1);
    rcTraceReturn(trace, "SQLNativeSql", result);
    return result;
}
