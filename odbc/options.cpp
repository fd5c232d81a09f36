// Bodies of SQLSetConnectOption, SQLGetConnectOption, SQLSetStmtOption and SQLGetStmtOption,
// the connection's engine hook (the pending list before connecting; the storage layer, the
// transaction state processor and the default table once connected) and the check of a new
// database path. Statement options are checked here and handed to the engine statement
// (rcDrsSetStmtOption); the translation library is loaded by odbc/translation.
#include "odbc/options.h"

#include <sqlext.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "common/trace.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/statement.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"
#include "odbc/transaction.h"
#include "odbc/translation.h"

namespace {

// The texts beginning with five characters such as 24000 or S1009 carry their SQLSTATE in front;
// 11345 is a printf format instead, and 11346 a plain text.
constexpr uint32_t kMsgInvalidCursorState = 5120;  // "24000Invalid cursor state."
constexpr uint32_t kMsgInvalidArgument = 5143;     // "S1009Invalid argument value."
constexpr uint32_t kMsgInvalidNow = 5179;          // "S1011Operation invalid at this time."
constexpr uint32_t kMsgOptionChanged = 5182;       // "01S02Option value changed."
constexpr uint32_t kMsgOptionRange = 5149;         // "S1092Option type out of range."
constexpr uint32_t kMsgInvalidPath = 11345;        // "Invalid %s: %s."
constexpr uint32_t kMsgVersion = 11346;            // "Version4.0"

constexpr SQLUSMALLINT kOptVersion = 1161;
// Both connection and statement code compare against this bound: a number from 0 to 14 is a
// statement option, also when it arrives through SQLSetConnectOption.
constexpr SQLUSMALLINT kLastStmtOption = SQL_ROW_NUMBER;  // 14
constexpr uint32_t kPendingStep = 5;
constexpr int32_t kInfoTxnCapable = 115;
constexpr uint32_t kStorageOptionIsolation = 2;
// A new qualifier is cut to this many characters before it is checked.
constexpr size_t kQualifierCut = 199;
// Text answers of SQLGetConnectOption go into buffers of this size.
constexpr uint32_t kOptionText = SQL_MAX_OPTION_STRING_LENGTH;

// For these two options the SQLULEN value is really a text pointer, so it must be tested for null
// and copied rather than stored as a number.
bool isTextOption(SQLUSMALLINT option) {
    return option == kOptTranslateDll || option == kOptCurrentQualifier;
}

// Posts the message without native code or extra text and yields SQL_ERROR, so that a check can
// post and return in one statement.
SQLRETURN conError(Connection* con, uint32_t messageId) {
    rcConAddError(con, messageId, 0, nullptr);
    return SQL_ERROR;
}

SQLRETURN stmtError(Statement* stmt, uint32_t messageId) {
    rcStmtAddError(stmt, messageId, 0, nullptr);
    return SQL_ERROR;
}

// A failed storage call: its message, with the code as native code.
uint16_t postStorage(Connection* con, int32_t code) {
    // A code that has no message of its own is posted as the general error; the native code is
    // kept either way, so the application can still see what the storage layer reported.
    uint16_t id = TamErrorMessageId(code);
    rcConPostError(con, id == kTamNoMessage ? uint32_t{kMsgGeneralError} : id, code, nullptr);
    return 65535;
}

// Exactly four bytes are written, and a larger value is capped, not wrapped: 4294967301 comes out
// as 4294967295, not as 5. Copying with memcpy puts no alignment demand on the application's
// buffer.
void writeWord(SQLPOINTER out, SQLULEN value) {
    auto word = static_cast<SQLUINTEGER>(value > UINT32_MAX ? UINT32_MAX : value);
    std::memcpy(out, &word, sizeof word);
}

// A null text is answered as an empty string. The application's buffer size is not known here, so
// its buffer has to take kOptionText bytes.
void writeText(SQLPOINTER out, const char* text) {
    uint32_t length = 0;
    rcCopyOutString(static_cast<char*>(out), text ? text : "", kOptionText, &length);
}

// What a statement posted when it refused a connection-wide option goes to the connection too,
// where the application looks for it.
void copyDiagnostics(Connection* con, const Statement* stmt) {
    // A connection without a record list has nowhere to keep the copies, so nothing is copied.
    if (!con->diag.records) return;
    for (uint32_t i = 0; i < rcListCount(stmt->diag.records); ++i) {
        auto* r = static_cast<const rcDiagRecord*>(rcListAt(stmt->diag.records, i));
        // An empty SQLSTATE is passed as null, the form rcErrAdd takes for a record that has no
        // state of its own.
        rcErrAdd(con->diag.records, r->messageId, r->sqlState[0] ? r->sqlState : nullptr,
                 r->nativeCode, r->text);
    }
}

// Queues one option for rcConReplayPendingOptions. Setting the same option twice queues two
// elements; the replay runs them in order, so the later one is applied last.
uint16_t appendPending(Connection* con, SQLUSMALLINT option, SQLULEN value) {
    PendingOption element{option, value, nullptr};
    if (isTextOption(option)) {
        const char* text = reinterpret_cast<const char*>(value);
        if (!text) {
            rcConAddError(con, kMsgInvalidArgument, 0, nullptr);
            return 65535;
        }
        size_t length = std::strlen(text);
        // The application may reuse its buffer as soon as the call returns, while the replay comes
        // later, so the element needs its own copy, terminator included.
        element.text = static_cast<char*>(rcAlloc(length + 1));
        if (!element.text) {
            rcConAddError(con, kMsgMemoryError, 0, nullptr);
            return 65535;
        }
        std::memcpy(element.text, text, length + 1);
        element.value = 0;
    }
    // The list is created with the first pending option; until then the pointer is null.
    if (!con->pendingOptions)
        con->pendingOptions = rcListCreate(kPendingStep, sizeof(PendingOption), 0, 0);
    // When the element did not get into the list, rcConPendingFree will never see its text copy,
    // so it has to be freed here.
    if (!con->pendingOptions || rcListAppend(con->pendingOptions, &element) != kListOk) {
        rcFree(element.text);
        rcConAddError(con, kMsgMemoryError, 0, nullptr);
        return 65535;
    }
    return 0;
}

// Switching on goes straight to the transaction code. Switching off first asks the storage layer
// for its transaction model, since manual commit needs one that is supported; any value other than
// on or off is refused.
uint16_t setAutocommit(Connection* con, SQLULEN value) {
    if (value == SQL_AUTOCOMMIT_ON) return rcConnSetAutocommit(con, 1) == 0 ? 0 : 65535;
    if (value != SQL_AUTOCOMMIT_OFF) {
        rcConAddError(con, kMsgDriverNotCapable, 0, nullptr);
        return 65535;
    }
    uint8_t bytes[4] = {};
    if (int32_t rc = TamGetInfo(con->session, kInfoTxnCapable, bytes, sizeof bytes))
        return postStorage(con, rc);
    uint32_t model = rdU32(bytes);
    // Models 1 to 4 allow manual commit; 0 or 5, for example, is refused as not capable and
    // autocommit stays as it was.
    if (model < 1 || model > 4) {
        rcConAddError(con, kMsgDriverNotCapable, 0, nullptr);
        return 65535;
    }
    // The statement transaction that autocommit mode had open ends here.
    rcTspCommitWrapped(con);
    return rcConnSetAutocommit(con, 0) == 0 ? 0 : 65535;
}

// Applies option 109 once a session exists. The text is cut, checked if the storage layer allows a
// change of database, and then either made the default through rcConSetQualifier or, while the
// state is still below connected, just recorded on the connection.
uint16_t setQualifier(Connection* con, const char* text) {
    if (!text) {
        rcConAddError(con, kMsgInvalidArgument, 0, nullptr);
        return 65535;
    }
    char path[kQualifierCut + 1];
    // strnlen stops at the cut, so a text of 250 characters gives a path of 199 and the terminator
    // lands in the last of the 200 bytes.
    size_t length = strnlen(text, kQualifierCut);
    std::memcpy(path, text, length);
    path[length] = '\0';
    // The check also cuts trailing blanks in the local copy, so the steps below work with the
    // trimmed path and the caller's text stays untouched.
    if (con->storage.databaseChange && rcConCheckQualifierPath(con, path) != 0) return 65535;
    if (con->state >= kConConnected) {
        // The qualifier is the default table's name: a path the storage layer cannot open
        // leaves the previous one in place.
        int32_t code = 0;
        if (rcConSetQualifier(con, path, &code) != 0) return postStorage(con, code);
        return 0;
    }
    // The length is taken again because the check may have shortened the path.
    std::memcpy(con->qualifier, path, std::strlen(path) + 1);
    return 0;
}

uint16_t setConnectedOption(Connection* con, SQLUSMALLINT option, SQLULEN value) {
    // Statement options need no call to the storage layer here: setConnectOption has already
    // handed them to each statement of the connection.
    if (option <= kLastStmtOption) return 0;
    switch (option) {
        // Nothing to pass on for these two; returning 0 lets setConnectOption record the value on
        // the connection.
        case kOptAccessMode:
        case kOptQuietMode: return 0;
        case kOptAutocommit: return setAutocommit(con, value);
        case kOptTranslateDll:
        case kOptTranslateOption:
            // The storage layer takes the library's entry points and option through a call
            // that accepts everything: nothing to hand over.
            return 0;
        case kOptTxnIsolation: {
            // The isolation level has two takers, the transaction state processor and the storage
            // session, and both get the same 32-bit value.
            rcTspSetIsolationMask(static_cast<uint32_t>(value));
            int32_t rc =
                TamSetOption(con->session, kStorageOptionIsolation, static_cast<uint32_t>(value));
            return rc != 0 ? postStorage(con, rc) : 0;
        }
        case kOptCurrentQualifier: return setQualifier(con, reinterpret_cast<const char*>(value));
        default: rcConAddError(con, kMsgDriverNotCapable, 0, nullptr); return 65535;
    }
}

// Works in a fixed order: checks, then the connection's statements, then the engine hook, and last
// the connection's own field. A refusal at any step returns before the field is written, so
// SQLGetConnectOption keeps answering the previous value.
SQLRETURN setConnectOption(Connection* con, SQLUSMALLINT option, SQLULEN value) {
    if (rcConnStmtBusy(con)) return conError(con, kMsgFunctionSequence);
    // The isolation level cannot change under a transaction that has already begun.
    if (option == kOptTxnIsolation && con->state == kConInTransaction)
        return conError(con, kMsgInvalidNow);
    // This test must stay ahead of the length test below and of the hook, which read the text
    // through the pointer.
    if (isTextOption(option) && value == 0) return conError(con, kMsgInvalidArgument);
    if (option == kOptTranslateDll &&
        strnlen(reinterpret_cast<const char*>(value), kTranslateNameMax + 1) > kTranslateNameMax)
        return conError(con, kMsgInvalidStringLength);
    bool warning = false;
    if (option <= kLastStmtOption) {
        // An existing statement holds its own copy of the options, so each one is set separately.
        // An error ends the call before the hook and the connection's defaults are reached; a
        // warning is remembered and the loop goes on.
        for (uint32_t i = 0; i < rcListCount(con->statements); ++i) {
            Statement* stmt = *static_cast<Statement**>(rcListAt(con->statements, i));
            SQLRETURN r = rcApiSetStmtOption(stmt, option, value);
            // rcApiSetStmtOption clears the statement's diagnostics first, so what is copied here
            // stems from this option alone.
            if (r != SQL_SUCCESS) copyDiagnostics(con, stmt);
            if (r == SQL_ERROR) return SQL_ERROR;
            if (r == SQL_SUCCESS_WITH_INFO) warning = true;
        }
    }
    SQLULEN hooked = value;
    // The hook posts its own diagnostic when it refuses, so nothing is added here.
    if (rcConSetOption(con, option, value, &hooked) != 0) return SQL_ERROR;
    if (hooked != value) {
        rcConAddError(con, kMsgOptionChanged, 0, nullptr);
        warning = true;
        value = hooked;
    }
    switch (option) {
        case kOptAccessMode: con->accessMode = value; break;
        case kOptAutocommit: con->autocommit = value; break;
        case kOptLoginTimeout: con->loginTimeout = value; break;
        case kOptTranslateOption: con->translateOption = value; break;
        case kOptTxnIsolation: con->txnIsolation = value; break;
        case kOptOdbcCursors: con->odbcCursors = value; break;
        case kOptQuietMode: con->quietMode = value; break;
        case kOptPacketSize: con->packetSize = value; break;
        case kOptTranslateDll:
            if (rcConnLoadTranslation(con, reinterpret_cast<const char*>(value)) != SQL_SUCCESS)
                return SQL_ERROR;
            break;
        case kOptCurrentQualifier:
            // Connected, the hook has already stored the checked path.
            if (!con->session) {
                uint32_t length = 0;
                rcCopyOutString(con->qualifier, reinterpret_cast<const char*>(value),
                                kQualifierSize, &length);
            }
            break;
        default:
            // The connection keeps the value among its statement defaults too, stored by the same
            // routine that fills a statement's own options.
            if (option <= kLastStmtOption) rcStmtOptionStore(option, con->stmtDefaults, value);
            break;
    }
    return warning ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// Options 101 to 112 are answered from the connection's fields without asking the storage layer,
// so an option set before connecting can be read back at once.
SQLRETURN getConnectOption(Connection* con, SQLUSMALLINT option, SQLPOINTER out) {
    if (rcConnStmtBusy(con)) return conError(con, kMsgFunctionSequence);
    // A null buffer is no error: the call succeeds and writes nothing.
    if (!out) return SQL_SUCCESS;
    switch (option) {
        case kOptAccessMode: writeWord(out, con->accessMode); break;
        case kOptAutocommit: writeWord(out, con->autocommit); break;
        case kOptLoginTimeout: writeWord(out, con->loginTimeout); break;
        case kOptTranslateOption: writeWord(out, con->translateOption); break;
        case kOptTxnIsolation: writeWord(out, con->txnIsolation); break;
        case kOptOdbcCursors: writeWord(out, con->odbcCursors); break;
        case kOptQuietMode: writeWord(out, con->quietMode); break;
        case kOptPacketSize: writeWord(out, con->packetSize); break;
        case kOptTranslateDll: writeText(out, con->translateDllName); break;
        case kOptCurrentQualifier: writeText(out, con->qualifier); break;
        // The trace options succeed but leave the application's buffer unchanged.
        case kOptTraceOption:
        case kOptTraceFile: break;
        // The hook answers option 1161 only; for any other number the call still returns
        // SQL_SUCCESS with the buffer unchanged.
        default: rcConGetOption(con, option, out); break;
    }
    return SQL_SUCCESS;
}

// These options shape the cursor, so setStmtOption refuses them once the statement is prepared.
bool isCursorOption(SQLUSMALLINT option) {
    return option == SQL_CURSOR_TYPE || option == SQL_CONCURRENCY ||
           option == SQL_SIMULATE_CURSOR || option == SQL_USE_BOOKMARKS;
}

// The ODBC 2 statement options and the engine's own; any other number is out of range.
bool isKnownStmtOption(SQLUSMALLINT option) {
    return option <= kLastStmtOption || option == kStmtOptTablePassword ||
           option == kStmtOptKeepTablesOpen || option == kStmtOpt1171 || option == kStmtOpt1172 ||
           option == kStmtOpt1173;
}

SQLRETURN setStmtOption(Statement* stmt, SQLUSMALLINT option, SQLULEN value) {
    if (rcStmtBusy(stmt)) return stmtError(stmt, kMsgFunctionSequence);
    if (!isKnownStmtOption(option)) return stmtError(stmt, kMsgOptionRange);
    if (isCursorOption(option)) {
        // The comparison relies on the order of the statement states: everything from
        // kStmtCursorOpen upwards counts as an open cursor and gets 24000, while a prepared or
        // executed statement without one gets S1011.
        if (stmt->state >= kStmtCursorOpen) return stmtError(stmt, kMsgInvalidCursorState);
        if (stmt->state == kStmtPrepared || stmt->state == kStmtExecuted)
            return stmtError(stmt, kMsgInvalidNow);
    }
    // These two describe the current row, so they can be read through getStmtOption but not set.
    if (option == SQL_GET_BOOKMARK || option == SQL_ROW_NUMBER)
        return stmtError(stmt, kMsgDriverNotCapable);
    // The engine may replace the value. If 500 is asked for and the engine settles on 100, then
    // 100 is stored and the call returns SQL_SUCCESS_WITH_INFO with 01S02.
    SQLULEN changed = value;
    if (rcDrsSetStmtOption(stmt, option, value, &changed) != 0) return SQL_ERROR;
    rcStmtOptionStore(option, stmt->options, changed);
    if (changed != value) {
        rcStmtAddError(stmt, kMsgOptionChanged, 0, nullptr);
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

SQLRETURN getStmtOption(Statement* stmt, SQLUSMALLINT option, SQLPOINTER out) {
    if (rcStmtBusy(stmt)) return stmtError(stmt, kMsgFunctionSequence);
    if (!isKnownStmtOption(option)) return stmtError(stmt, kMsgOptionRange);
    if (option == SQL_GET_BOOKMARK || option == SQL_ROW_NUMBER) {
        // Both need a current row: fetched, and not past the end of the result set.
        if (stmt->state < kStmtOnRow || stmt->rowCountState == 2)
            return stmtError(stmt, kMsgInvalidCursorState);
        // A bookmark can be read only if bookmarks were switched on for this statement.
        if (option == SQL_GET_BOOKMARK &&
            stmt->options[rcStmtOptionWord(SQL_USE_BOOKMARKS)] == SQL_UB_OFF)
            return stmtError(stmt, kMsgInvalidNow);
    }
    // Tested after the state checks, so a call without a buffer still reports a wrong state or an
    // unknown option.
    if (!out) return SQL_SUCCESS;
    // Options 13 and 14 come from the current row, 0 to 12 from the statement's option words, and
    // the engine's own numbers from the engine statement.
    if (option == SQL_GET_BOOKMARK)
        writeWord(out, stmt->currentBookmark);
    else if (option == SQL_ROW_NUMBER)
        writeWord(out, stmt->currentRowNumber);
    else if (option <= SQL_USE_BOOKMARKS)
        writeWord(out, stmt->options[rcStmtOptionWord(option)]);
    else
        rcDrsGetStmtOption(stmt, option, out);
    return SQL_SUCCESS;
}

}  // namespace

// The handle is used at once for the trace, so the caller must have checked it. Diagnostics are
// cleared before the body runs, which leaves only this call's records for the application to read.
SQLRETURN rcApiSetConnectOption(Connection* con, SQLUSMALLINT option, SQLULEN value) {
    rcTraceCall(con->odbcTrace, "SQLSetConnectOption(0x%08lx, %u, %lu)", rcTracePtr(con),
                static_cast<unsigned>(option), static_cast<unsigned long>(value));
    rcClearErrors(nullptr, con, nullptr);
    SQLRETURN result = setConnectOption(con, option, value);
    rcTraceReturn(con->odbcTrace, "SQLSetConnectOption", result);
    return result;
}

SQLRETURN rcApiGetConnectOption(Connection* con, SQLUSMALLINT option, SQLPOINTER out) {
    rcTraceCall(con->odbcTrace, "SQLGetConnectOption(0x%08lx, %u, 0x%08lx)", rcTracePtr(con),
                static_cast<unsigned>(option), rcTracePtr(out));
    rcClearErrors(nullptr, con, nullptr);
    SQLRETURN result = getConnectOption(con, option, out);
    rcTraceReturn(con->odbcTrace, "SQLGetConnectOption", result);
    return result;
}

// Serves SQLSetStmtOption and also setConnectOption, which calls it for each statement of the
// connection; in that case the trace shows one nested call per statement.
SQLRETURN rcApiSetStmtOption(Statement* stmt, SQLUSMALLINT option, SQLULEN value) {
    rcTraceCall(rcStmtTrace(stmt), "SQLSetStmtOption(0x%08lx, %u, %lu)", rcTracePtr(stmt),
                static_cast<unsigned>(option), static_cast<unsigned long>(value));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = setStmtOption(stmt, option, value);
    rcTraceReturn(rcStmtTrace(stmt), "SQLSetStmtOption", result);
    return result;
}

SQLRETURN rcApiGetStmtOption(Statement* stmt, SQLUSMALLINT option, SQLPOINTER out) {
    rcTraceCall(rcStmtTrace(stmt), "SQLGetStmtOption(0x%08lx, %u, 0x%08lx)", rcTracePtr(stmt),
                static_cast<unsigned>(option), rcTracePtr(out));
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = getStmtOption(stmt, option, out);
    rcTraceReturn(rcStmtTrace(stmt), "SQLGetStmtOption", result);
    return result;
}

// The session decides the route: with one, the option is applied now; without one, it is queued or
// refused.
uint16_t rcConSetOption(Connection* con, SQLUSMALLINT option, SQLULEN value, SQLULEN*) {
    if (con->session) return setConnectedOption(con, option, value);
    switch (option) {
        case kOptAccessMode:
        case kOptAutocommit:
        case kOptTranslateDll:
        case kOptTranslateOption:
        case kOptTxnIsolation:
        case kOptCurrentQualifier:
        case kOptQuietMode: return appendPending(con, option, value);
        default:
            // Statement options are accepted but not queued, because the connection's defaults and
            // its existing statements hold them already.
            if (option <= kLastStmtOption) return 0;
            rcConAddError(con, kMsgDriverNotCapable, 0, nullptr);
            return 65535;
    }
}

uint16_t rcConGetOption(Connection*, SQLUSMALLINT option, SQLPOINTER out) {
    if (option == kOptVersion && out) writeText(out, rcLoadMessage(kMsgVersion));
    return 0;
}

// Frees the text copies before the list that holds the only pointers to them. Clearing the
// connection's pointer makes a second call harmless and lets a later option start a new list.
void rcConPendingFree(Connection* con) {
    List* list = con->pendingOptions;
    if (!list) return;
    for (uint32_t i = 0; i < rcListCount(list); ++i)
        rcFree(static_cast<PendingOption*>(rcListAt(list, i))->text);
    rcListDestroy(list);
    con->pendingOptions = nullptr;
}

// Must run with the session in place: without one, rcConSetOption would append to the very list
// being walked here.
int16_t rcConReplayPendingOptions(Connection* con) {
    int16_t result = 0;
    List* list = con->pendingOptions;
    for (uint32_t i = 0; i < rcListCount(list) && result == 0; ++i) {
        auto* p = static_cast<PendingOption*>(rcListAt(list, i));
        // A text option travels as a pointer to the element's copy, which stays valid during the
        // call because the list is freed only after the loop.
        SQLULEN value = p->text ? reinterpret_cast<SQLULEN>(p->text) : p->value;
        if (rcConSetOption(con, p->option, value, nullptr) != 0) result = -1;
    }
    rcConPendingFree(con);
    return result;
}

int16_t rcConCheckQualifierPath(Connection* con, char* path) {
    rcTrimRight(path);
    struct stat st {};
    // A relative path such as data/db fails on its first character and is never looked up. stat
    // follows symbolic links, so a link to a directory is accepted.
    if (path[0] == '/' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    char term[kInfoTextSize];
    std::snprintf(term, sizeof term, "%s",
                  con->storage.qualifierTerm ? con->storage.qualifierTerm : "qualifier");
    // The term stands in mid-sentence, so it is lowered: with the term Database and the path
    // /tmp/x the text reads "Invalid database: /tmp/x."
    rcCpLowerString(term);
    char text[512];
    // The loaded message is the format itself, so it must keep two %s, the term first and then the
    // path; a text over 511 characters is cut.
    std::snprintf(text, sizeof text, rcLoadMessage(kMsgInvalidPath), term, path);
    rcConAddError(con, kMsgGeneralError, 0, text);
    return -1;
}
