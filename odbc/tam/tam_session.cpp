// The storage session of a connection: creation and end, transactions, options, information
// values and the passing of names through the connection's translation library.
#include <sqlext.h>

#include <atomic>
#include <cstring>

#include "common/list.h"
#include "common/memory.h"
#include "crm/drm.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "odbc/translation.h"

namespace {

// Carries one connection's storage session from creation to end and forwards transactions, options
// and information requests to the engine. User ids, passwords and names go down through the
// connection's translation before the engine sees them, and values coming up are translated in
// place. Both directions work from the session's connection and current statement, which
// TamInitCallContext sets, so messages reach the right handle. Engine codes are returned as they
// come, except by the transaction and global option calls, which reduce them to 0 or -1.
constexpr uint16_t kStringPoolTag = 1000;
constexpr uint32_t kTranslateFailedMessage = 5167;  // "IM009Driver unable to load translate DLL."
constexpr int32_t kInfoDbmsName = 112;
constexpr int32_t kInfoDbmsVersion = 113;
constexpr int32_t kInfoQualifierTerm = 114;
constexpr int32_t kGlobalInfoDriverFile = 2;

// Releases what a session holds on the engine side (not the storage session).
void releaseSession(TamSession* s) {
    // The null checks let TamBeginSession call this on a half-built session; they depend on the
    // structure having been zeroed right after allocation.
    if (s->openTables) rcListDestroy(s->openTables);
    if (s->objects) rcListDestroy(s->objects);
    if (s->strings) rcMemPoolFree(s->strings);
    if (s->memoryPool) rcPoolDestroy(s->memoryPool);
    rcFree(s);
}

// Reads a text item of at most 128 characters into out and terminates it.
int32_t readText(IsamSession* storage, int32_t item, char* out) {
    if (!out) return kTamBadParameter;
    out[0] = '\0';
    uint32_t n = 0;
    int rc = DrmGetInfo(storage, static_cast<uint32_t>(item), reinterpret_cast<uint8_t*>(out),
                        kTamTextInfoMax, &n);
    // With n at the full 128 the terminator lands in out[128], so the caller's buffer needs
    // kTamTextInfoMax + 1 bytes.
    out[n < kTamTextInfoMax ? n : kTamTextInfoMax] = '\0';
    return rc;
}

}  // namespace

namespace {

constexpr int32_t kTamTranslatedTooLong = -1002;

// Posts a refusal of the library on the session's current statement, else on the connection.
void postTranslateFailure(TamSession* session, const char* text) {
    if (session->currentStatement)
        rcStmtAddError(session->currentStatement, kTranslateFailedMessage, 0, text);
    else
        rcConAddError(session->connection, kTranslateFailedMessage, 0, text);
}

}  // namespace

int32_t TamTranslateValue(TamSession* session, const char* in, uint32_t inLength, char* out,
                          uint32_t outMax, uint32_t* outLength) {
    // Cleared first, so a caller reads a length of 0 after any failure.
    if (outLength) *outLength = 0;
    if (!out || outMax == 0 || (!in && inLength)) return kTamBadParameter;
    Connection* con = session ? session->connection : nullptr;
    const bool library = con && con->driverToDataSource;
    SQLLEN got = 0;
    TranslateResult r = rcTranslateDown(con, session ? session->currentStatement : nullptr,
                                        SQL_CHAR, in, inLength, out, outMax, &got);
    if (r == kTranslateOk) {
        if (outLength) *outLength = static_cast<uint32_t>(got);
        return 0;
    }
    // Only the code is returned here; TamTranslateUp, by contrast, posts the refusal itself.
    if (r == kTranslateRefused) return kTamTranslationError;
    // A name too long for its buffer is a bad argument; a library answer that does not fit is
    // an invalid name. Neither is cut.
    return library ? kTamTranslatedTooLong : kTamBadParameter;
}

int32_t TamTranslateDown(TamSession* session, const char* value, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return kTamBadParameter;
    buffer[0] = '\0';
    // A null value counts as an empty string and succeeds, so a missing user id or password
    // reaches the engine as "".
    if (!value) return 0;
    return TamTranslateValue(session, value, static_cast<uint32_t>(std::strlen(value)), buffer,
                             size, nullptr);
}

// Translates value in place, within maximum bytes. Without a library, or with a null value, the
// text is left alone and 0 is returned. On failure outLength still holds the length passed in.
int32_t TamTranslateUp(TamSession* session, char* value, uint32_t length, uint32_t maximum,
                       uint32_t* outLength) {
    if (outLength) *outLength = length;
    Connection* con = session ? session->connection : nullptr;
    if (!con || !con->dataSourceToDriver || !value) return 0;
    char message[256];
    SQLLEN got = length;
    TranslateResult r = rcTranslateUp(con, SQL_CHAR, value, length, maximum, message, &got);
    if (r == kTranslateOk) {
        if (outLength) *outLength = static_cast<uint32_t>(got);
        return 0;
    }
    if (r == kTranslateTooLong) return kTamTranslatedTooLong;
    postTranslateFailure(session, message[0] ? message : nullptr);
    return kTamTranslationError;
}

// Returns a message id rather than a Tam code: 0 when there is nothing to report, kTamNoMessage
// when the error has already been posted here. The error goes to the statement passed in, not to
// the session's current one.
uint16_t TamTranslateChars(TamSession* session, Statement* stmt, int16_t sqlType, char* value,
                           uint32_t length, uint32_t maximum) {
    Connection* con = session ? session->connection : nullptr;
    if (!con || !con->dataSourceToDriver || !value) return 0;
    // Values of other SQL types must keep their bytes, so only the three character types are
    // translated.
    if (sqlType != SQL_CHAR && sqlType != SQL_VARCHAR && sqlType != SQL_LONGVARCHAR) return 0;
    char message[256];
    TranslateResult r = rcTranslateUp(con, sqlType, value, length, maximum, message, nullptr);
    if (r == kTranslateOk) return 0;
    int32_t code = r == kTranslateTooLong ? kTamTranslatedTooLong : kTamTranslationError;
    // Library text accompanies a refusal only; a result that is too long is posted without text.
    const char* text = r == kTranslateRefused && message[0] ? message : nullptr;
    uint16_t id = TamErrorMessageId(code);
    if (stmt)
        rcStmtAddError(stmt, id, code, text);
    else
        rcConAddError(con, id, code, text);
    return kTamNoMessage;
}

int32_t TamBeginSession(Connection* con, uint32_t owner, TamSession** out, const char* userId,
                        const char* password, uint32_t readOnly, const char* dataSourceName) {
    if (!out) return kTamBadParameter;
    *out = nullptr;
    auto* s = static_cast<TamSession*>(rcAlloc(sizeof(TamSession)));
    if (!s) return kTamNoMemory;
    // Must come before the first releaseSession call, which tests each member for null.
    std::memset(s, 0, sizeof *s);
    s->strings = rcMemPoolCreate(kStringPoolTag);
    if (!s->strings) {
        releaseSession(s);
        return kTamNoMemory;
    }
    // Needed before the TamTranslateDown calls below, which find the translation library through
    // the session's connection.
    s->connection = con;
    s->currentStatement = nullptr;
    s->defaultTable = nullptr;
    const char* dsn = dataSourceName ? dataSourceName : "";
    size_t dsnLength = std::strlen(dsn);
    // An overlong name is refused, not cut; the copy below also takes the terminator, hence
    // dsnLength + 1.
    if (dsnLength > kTamDsnMax) {
        releaseSession(s);
        return kTamBadParameter;
    }
    std::memcpy(s->dataSourceName, dsn, dsnLength + 1);
    s->readOnly = readOnly;
    s->openTables = rcListCreate(10, sizeof(TamTableEntry), 0, 0);
    if (!s->openTables) {
        releaseSession(s);
        return kTamNoMemory;
    }
    char user[kTamUserIdBuffer];
    char pass[kTamPasswordBuffer];
    // The steps are chained through rc, so the first failure skips the rest. User id and password
    // are translated; the data source name goes to the engine as given.
    int32_t rc = TamTranslateDown(s, userId, user, sizeof user);
    if (rc == 0) rc = TamTranslateDown(s, password, pass, sizeof pass);
    if (rc == 0) rc = DrmBeginSession(&s->storage, user, pass, s->dataSourceName);
    std::memset(pass, 0, sizeof pass);
    if (rc != 0) {
        releaseSession(s);
        return rc;
    }
    s->owner = owner;
    *out = s;
    return 0;
}

// The session is gone afterwards even when an error is returned. Each listed table is closed once,
// whatever its reference count. The first failing close decides the result: closes giving -3 and
// -7 return -3, even if DrmEndSession succeeds.
int32_t TamEndSession(TamSession* session, uint32_t) {
    if (!session) return kTamBadParameter;
    int32_t first = 0;
    for (uint32_t i = 0; i < rcListCount(session->openTables); ++i) {
        auto* e = static_cast<TamTableEntry*>(rcListAt(session->openTables, i));
        int rc = DrmCloseTable(session->storage, e->table);
        if (rc < 0 && first == 0) first = rc;
    }
    // Saved because releaseSession frees the structure, while the engine session has to outlive
    // the table closes and is ended last.
    IsamSession* storage = session->storage;
    releaseSession(session);
    int32_t rc = DrmEndSession(storage);
    return first ? first : rc;
}

TamSession* TamGetSession(Connection* con) { return con->session; }

List* rcConGetProcedureList(Connection* con) { return con->procedures; }

// A null stmtConnection keeps the present connection. A null stmt clears the current statement,
// and translation refusals are then posted on the connection.
Statement* TamInitCallContext(TamSession* session, Statement* stmt, Connection* stmtConnection) {
    session->currentStatement = stmt;
    if (stmtConnection) session->connection = stmtConnection;
    return stmt;
}

namespace {
// Shared by all sessions of the process; while null, transactions go to the engine.
std::atomic<TamTransactHook> gTransactHook{nullptr};
}  // namespace

// Returns the previous hook, so a caller can put it back later.
TamTransactHook TamSetTransactHook(TamTransactHook hook) { return gTransactHook.exchange(hook); }

int32_t TamTransact(TamSession* session, uint32_t action) {
    // Loaded once, so the pointer tested is the pointer called even if another thread changes the
    // hook in between.
    if (TamTransactHook hook = gTransactHook.load()) return hook(session, action) ? -1 : 0;
    // The action number itself travels in the pointer argument: action 4 becomes the pointer value
    // 4, not the address of a 4.
    int rc = DrmTransact(session->storage, reinterpret_cast<void*>(static_cast<uintptr_t>(action)));
    return rc ? -1 : 0;
}

int32_t TamSetOption(TamSession* session, uint32_t option, uint32_t value) {
    return DrmSetOption(session->storage, option, value);
}

int32_t TamSetGlobalOption(uint32_t option, uint32_t value) {
    return DrmSetOption(DrmGlobalSession(), option, value) ? -1 : 0;
}

// The meaning of out depends on the item. For the three text items it points to a char pointer,
// whose buffer takes the text, and length is ignored; for others it is the destination itself,
// length bytes long.
int32_t TamGetInfo(TamSession* session, int32_t item, void* out, uint32_t length) {
    if (!out) return kTamBadParameter;
    int rc;
    if (item == kInfoDbmsName || item == kInfoDbmsVersion || item == kInfoQualifierTerm) {
        rc = readText(session->storage, item, *static_cast<char**>(out));
    } else {
        // The byte count is not handed back, so a caller expecting a shorter item should clear its
        // buffer first, as readInfo does with its four bytes.
        uint32_t n = 0;
        rc = DrmGetInfo(session->storage, static_cast<uint32_t>(item), static_cast<uint8_t*>(out),
                        length, &n);
    }
    return rc;
}

int32_t TamGetGlobalInfo(int32_t item, void* out, uint32_t length) {
    if (!out) return kTamBadParameter;
    // Unlike the text items of TamGetInfo, out is here the character buffer itself, again with
    // room for the terminator.
    if (item == kGlobalInfoDriverFile)
        return readText(DrmGlobalSession(), item, static_cast<char*>(out));
    uint32_t n = 0;
    return DrmGetInfo(DrmGlobalSession(), static_cast<uint32_t>(item), static_cast<uint8_t*>(out),
                      length, &n);
}
