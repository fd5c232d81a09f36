// The storage session of a connection: creation and end, transactions, options, information
// values and the passing of names through the connection's translation library.
#include <sqlext.h>

#include <cstring>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "crm/drm.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"

namespace {

constexpr uint16_t kStringPoolTag = 1000;
constexpr uint32_t kTranslateFailedMessage = 5167;  // "IM009Driver unable to load translate DLL."
constexpr int32_t kInfoDbmsName = 112;
constexpr int32_t kInfoDbmsVersion = 113;
constexpr int32_t kInfoQualifierTerm = 114;
constexpr int32_t kGlobalInfoDriverFile = 2;

using DriverToDataSource = SQLRETURN (*)(SQLUINTEGER, SQLSMALLINT, SQLPOINTER, SQLINTEGER,
                                         SQLPOINTER, SQLINTEGER, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                                         SQLSMALLINT*);

// Releases what a session holds on the engine side (not the storage session).
void releaseSession(TamSession* s) {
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
    out[n < kTamTextInfoMax ? n : kTamTextInfoMax] = '\0';
    return rc;
}

}  // namespace

int32_t TamTranslateValue(TamSession* session, const char* in, uint32_t inLength, char* out,
                          uint32_t outMax, uint32_t* outLength) {
    if (outLength) *outLength = 0;
    if (!out || outMax == 0 || (!in && inLength)) return kTamBadParameter;
    Connection* con = session ? session->connection : nullptr;
    auto translate = con ? reinterpret_cast<DriverToDataSource>(con->driverToDataSource) : nullptr;
    if (!translate) {
        if (inLength >= outMax) return kTamBadParameter;
        if (inLength) std::memmove(out, in, inLength);
        out[inLength] = '\0';
        if (outLength) *outLength = inLength;
        return 0;
    }
    // The library reads from a driver-owned copy, never from the caller's value.
    std::vector<char> copy(in, in + inLength);
    copy.push_back('\0');
    SQLINTEGER got = 0;
    SQLCHAR message[256] = {};
    SQLSMALLINT messageLength = 0;
    SQLRETURN r = translate(static_cast<SQLUINTEGER>(con->translateOption), SQL_CHAR, copy.data(),
                            static_cast<SQLINTEGER>(inLength), out, static_cast<SQLINTEGER>(outMax),
                            &got, message, sizeof message, &messageLength);
    if ((r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO) && got >= 0 &&
        static_cast<uint32_t>(got) < outMax) {
        out[got] = '\0';
        if (outLength) *outLength = static_cast<uint32_t>(got);
        return 0;
    }
    out[0] = '\0';
    const char* text = message[0] ? reinterpret_cast<const char*>(message) : nullptr;
    if (session->currentStatement)
        rcStmtAddError(session->currentStatement, kTranslateFailedMessage, 0, text);
    else
        rcConAddError(con, kTranslateFailedMessage, 0, text);
    return kTamTranslationError;
}

int32_t TamTranslateDown(TamSession* session, const char* value, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return kTamBadParameter;
    buffer[0] = '\0';
    if (!value) return 0;
    return TamTranslateValue(session, value, static_cast<uint32_t>(std::strlen(value)), buffer,
                             size, nullptr);
}

namespace {
// Runs the translation library over a character value in place, from a copy of its first
// length bytes (cut to maximum). True on success with *out the translated length (with
// checkLength, only when it lies within maximum); otherwise the value is put back as it was
// and message holds the library's text.
bool translateInPlace(DriverToDataSource translate, const Connection* con, int16_t sqlType,
                      char* value, uint32_t length, uint32_t maximum, bool checkLength,
                      SQLINTEGER* out, SQLCHAR (&message)[256]) {
    if (length > maximum) length = maximum;
    std::vector<char> in(value, value + length);
    SQLSMALLINT messageLength = 0;
    SQLRETURN r =
        translate(static_cast<SQLUINTEGER>(con->translateOption), sqlType, in.data(),
                  static_cast<SQLINTEGER>(length), value, static_cast<SQLINTEGER>(maximum), out,
                  message, sizeof message, &messageLength);
    bool ok = r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO;
    if (ok && checkLength) ok = *out >= 0 && static_cast<uint32_t>(*out) <= maximum;
    if (ok) return true;
    std::memcpy(value, in.data(), in.size());
    return false;
}
}  // namespace

int32_t TamTranslateUp(TamSession* session, char* value, uint32_t length, uint32_t maximum,
                       uint32_t* outLength) {
    if (outLength) *outLength = length;
    Connection* con = session ? session->connection : nullptr;
    auto translate = con ? reinterpret_cast<DriverToDataSource>(con->dataSourceToDriver) : nullptr;
    if (!translate || !value) return 0;
    SQLINTEGER out = 0;
    SQLCHAR message[256] = {};
    if (translateInPlace(translate, con, SQL_CHAR, value, length, maximum, true, &out, message)) {
        if (outLength) *outLength = static_cast<uint32_t>(out);
        if (static_cast<uint32_t>(out) < maximum) value[out] = '\0';
        return 0;
    }
    const char* text = message[0] ? reinterpret_cast<const char*>(message) : nullptr;
    if (session->currentStatement)
        rcStmtAddError(session->currentStatement, kTranslateFailedMessage, 0, text);
    else
        rcConAddError(con, kTranslateFailedMessage, 0, text);
    return kTamTranslationError;
}

uint16_t TamTranslateChars(TamSession* session, Statement* stmt, int16_t sqlType, char* value,
                           uint32_t length, uint32_t maximum) {
    Connection* con = session ? session->connection : nullptr;
    if (!con || !con->dataSourceToDriver || !value) return 0;
    if (sqlType != SQL_CHAR && sqlType != SQL_VARCHAR && sqlType != SQL_LONGVARCHAR) return 0;
    auto translate = reinterpret_cast<DriverToDataSource>(con->dataSourceToDriver);
    SQLINTEGER out = 0;
    SQLCHAR message[256] = {};
    if (translateInPlace(translate, con, sqlType, value, length, maximum, false, &out, message))
        return 0;
    const char* text = message[0] ? reinterpret_cast<const char*>(message) : nullptr;
    uint16_t id = TamErrorMessageId(kTamTranslationError);
    if (stmt)
        rcStmtAddError(stmt, id, kTamTranslationError, text);
    else
        rcConAddError(con, id, kTamTranslationError, text);
    return kTamNoMessage;
}

int32_t TamBeginSession(Connection* con, uint32_t owner, TamSession** out, const char* userId,
                        const char* password, uint32_t readOnly, const char* dataSourceName) {
    if (!out) return kTamBadParameter;
    *out = nullptr;
    auto* s = static_cast<TamSession*>(rcAlloc(sizeof(TamSession)));
    if (!s) return kTamNoMemory;
    std::memset(s, 0, sizeof *s);
    s->strings = rcMemPoolCreate(kStringPoolTag);
    if (!s->strings) {
        releaseSession(s);
        return kTamNoMemory;
    }
    s->connection = con;
    s->currentStatement = nullptr;
    s->defaultTable = nullptr;
    const char* dsn = dataSourceName ? dataSourceName : "";
    size_t dsnLength = std::strlen(dsn);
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

int32_t TamEndSession(TamSession* session, uint32_t) {
    if (!session) return kTamBadParameter;
    int32_t first = 0;
    for (uint32_t i = 0; i < rcListCount(session->openTables); ++i) {
        auto* e = static_cast<TamTableEntry*>(rcListAt(session->openTables, i));
        int rc = DrmCloseTable(session->storage, e->table);
        if (rc < 0 && first == 0) first = rc;
    }
    IsamSession* storage = session->storage;
    releaseSession(session);
    int32_t rc = DrmEndSession(storage);
    return first ? first : rc;
}

TamSession* TamGetSession(Connection* con) { return con->session; }

List* rcConGetProcedureList(Connection* con) { return con->procedures; }

Statement* TamInitCallContext(TamSession* session, Statement* stmt, Connection* stmtConnection) {
    session->currentStatement = stmt;
    if (stmtConnection) session->connection = stmtConnection;
    return stmt;
}

int32_t TamTransact(TamSession* session, uint32_t action) {
    int rc = DrmTransact(session->storage, reinterpret_cast<void*>(static_cast<uintptr_t>(action)));
    return rc ? -1 : 0;
}

int32_t TamSetOption(TamSession* session, uint32_t option, uint32_t value) {
    return DrmSetOption(session->storage, option, value);
}

int32_t TamSetGlobalOption(uint32_t option, uint32_t value) {
    return DrmSetOption(DrmGlobalSession(), option, value) ? -1 : 0;
}

int32_t TamGetInfo(TamSession* session, int32_t item, void* out, uint32_t length) {
    if (!out) return kTamBadParameter;
    int rc;
    if (item == kInfoDbmsName || item == kInfoDbmsVersion || item == kInfoQualifierTerm) {
        rc = readText(session->storage, item, *static_cast<char**>(out));
    } else {
        uint32_t n = 0;
        rc = DrmGetInfo(session->storage, static_cast<uint32_t>(item), static_cast<uint8_t*>(out),
                        length, &n);
    }
    return rc;
}

int32_t TamGetGlobalInfo(int32_t item, void* out, uint32_t length) {
    if (!out) return kTamBadParameter;
    if (item == kGlobalInfoDriverFile)
        return readText(DrmGlobalSession(), item, static_cast<char*>(out));
    uint32_t n = 0;
    return DrmGetInfo(DrmGlobalSession(), static_cast<uint32_t>(item), static_cast<uint8_t*>(out),
                      length, &n);
}
