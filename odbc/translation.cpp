// The connection's translation library: loading it with dlopen (SQLDriverToDataSource and
// SQLDataSourceToDriver looked up with dlsym), unloading it, and the two directions every name
// and character value crossing the storage interface takes through it. Every translation is
// bounded by the caller's buffer: the library is told the room it has, and what it answers is
// checked against it before the driver terminates the value.
#include "odbc/translation.h"

#include <dlfcn.h>
#include <sqlext.h>

#include <cstring>
#include <vector>

#include "common/memory.h"
#include "common/messages.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/type_helpers.h"

namespace {

constexpr uint32_t kMsgInvalidArgument = 5143;  // "S1009Invalid argument value."
constexpr uint32_t kMsgTranslateFailed = 5167;  // "IM009Driver unable to load translate DLL."
constexpr SQLSMALLINT kMessageMax = 255;        // the library's message, less the terminator
constexpr SQLLEN kLengthMax = INT32_MAX;        // what the library's SQLINTEGER lengths hold

bool isCharacter(int16_t sqlType) {
    return sqlType == SQL_CHAR || sqlType == SQL_VARCHAR || sqlType == SQL_LONGVARCHAR;
}

// Bytes a value of that type and length takes when copied without a library.
SQLLEN copyCount(int16_t sqlType, const void* in, SQLLEN length) {
    if (uint32_t width = rcSqlTypeFixedWidth(sqlType)) return width;
    // Variable-length types, and any type not listed: the length given.
    if (length >= 0) return length;
    if (length == SQL_NTS && in)
        return static_cast<SQLLEN>(std::strlen(static_cast<const char*>(in))) + 1;
    return 0;
}

SqlTranslateFn entryOf(void* p) { return reinterpret_cast<SqlTranslateFn>(p); }

char* copyName(const char* name, size_t length) {
    auto* copy = static_cast<char*>(rcAlloc(length + 1));
    if (copy) std::memcpy(copy, name, length + 1);
    return copy;
}

SQLRETURN loadFailed(Connection* con, void* module, char* nameCopy, uint32_t messageId,
                     const char* text) {
    rcConAddError(con, messageId, 0, text);
    if (module) dlclose(module);
    rcFree(nameCopy);
    return SQL_ERROR;
}

}  // namespace

SQLRETURN rcConnLoadTranslation(Connection* con, const char* name) {
    if (!name) {
        rcConAddError(con, kMsgInvalidArgument, 0, nullptr);
        return SQL_ERROR;
    }
    size_t length = strnlen(name, kTranslateNameMax + 1);
    if (length > kTranslateNameMax) {
        rcConAddError(con, kMsgInvalidStringLength, 0, nullptr);
        return SQL_ERROR;
    }
    if (length == 0) {
        rcConnUnloadTranslation(con);
        return SQL_SUCCESS;
    }
    char* nameCopy = copyName(name, length);
    if (!nameCopy) return loadFailed(con, nullptr, nullptr, kMsgMemoryError, nullptr);
    dlerror();
    void* module = dlopen(nameCopy, RTLD_NOW | RTLD_LOCAL);
    if (!module) return loadFailed(con, nullptr, nameCopy, kMsgTranslateFailed, dlerror());
    void* toDriver = dlsym(module, "SQLDataSourceToDriver");
    void* toDataSource = dlsym(module, "SQLDriverToDataSource");
    if (!toDriver || !toDataSource)
        return loadFailed(con, module, nameCopy, kMsgTranslateFailed, nullptr);
    rcConnUnloadTranslation(con);
    con->translateDllName = nameCopy;
    con->translateModule = module;
    con->dataSourceToDriver = toDriver;
    con->driverToDataSource = toDataSource;
    return SQL_SUCCESS;
}

void rcConnUnloadTranslation(Connection* con) {
    // The entry points go first, so that nothing calls into a library being unloaded.
    con->driverToDataSource = nullptr;
    con->dataSourceToDriver = nullptr;
    if (con->translateModule) dlclose(con->translateModule);
    con->translateModule = nullptr;
    rcFree(con->translateDllName);
    con->translateDllName = nullptr;
}

TranslateResult rcTranslateDown(Connection* con, Statement* stmt, int16_t sqlType, const void* in,
                                SQLLEN length, void* out, SQLLEN size, SQLLEN* outLength) {
    if (outLength) *outLength = 0;
    const bool character = isCharacter(sqlType);
    SqlTranslateFn translate = con ? entryOf(con->driverToDataSource) : nullptr;
    if (!translate) {
        if (out == in) {
            if (outLength) *outLength = length;
            return kTranslateOk;
        }
        SQLLEN count = length == SQL_NULL_DATA ? 0 : copyCount(sqlType, in, length);
        // A character value keeps room for its terminator; an SQL_NTS count already has it.
        SQLLEN needed = character && length != SQL_NTS ? count + 1 : count;
        if (size < 0 || needed > size || (count > 0 && !in)) return kTranslateTooLong;
        if (count > 0) std::memmove(out, in, static_cast<size_t>(count));
        if (size > count) static_cast<char*>(out)[count] = '\0';
        if (outLength) *outLength = count;
        return kTranslateOk;
    }

    if (length == SQL_NTS && in)
        length = static_cast<SQLLEN>(std::strlen(static_cast<const char*>(in)));
    if (length < 0 || !in) length = 0;
    // The library gets room for the value only: the driver's terminator follows it.
    SQLLEN room = character ? size - 1 : size;
    if (room < 0 || length > kLengthMax) return kTranslateTooLong;
    if (room > kLengthMax) room = kLengthMax;
    // The library reads a private copy, never the buffer it may be writing over. In place, the
    // whole buffer is kept, so that a failure leaves it exactly as it was.
    const bool inPlace = out == in;
    const SQLLEN kept = inPlace && size > length ? size : length;
    std::vector<char> copy(static_cast<size_t>(kept) + 1, '\0');
    if (kept > 0) std::memcpy(copy.data(), in, static_cast<size_t>(kept));
    SQLINTEGER got = 0;
    SQLCHAR message[kMessageMax + 1] = {};
    SQLSMALLINT messageLength = 0;
    BOOL ok = translate(static_cast<SQLUINTEGER>(con->translateOption), sqlType, copy.data(),
                        static_cast<SQLINTEGER>(length), out, static_cast<SQLINTEGER>(room), &got,
                        message, kMessageMax, &messageLength);
    TranslateResult result = kTranslateOk;
    if (!ok)
        result = kTranslateRefused;
    else if (got < 0 || got > room)
        result = kTranslateTooLong;
    if (result == kTranslateOk) {
        if (character) static_cast<char*>(out)[got] = '\0';
        if (outLength) *outLength = got;
        return kTranslateOk;
    }
    // Whatever the library left in the buffer is not a value.
    if (inPlace)
        std::memcpy(out, copy.data(), static_cast<size_t>(kept));
    else if (character && size > 0)
        static_cast<char*>(out)[0] = '\0';
    if (result == kTranslateRefused) {
        message[kMessageMax] = '\0';
        if (messageLength >= 0 && messageLength < kMessageMax) message[messageLength] = '\0';
        const char* text = message[0] ? reinterpret_cast<const char*>(message) : nullptr;
        if (stmt)
            rcStmtAddError(stmt, kMsgTranslateFailed, 0, text);
        else
            rcConAddError(con, kMsgTranslateFailed, 0, text);
    }
    return result;
}

TranslateResult rcTranslateUp(Connection* con, int16_t sqlType, void* buffer, SQLLEN length,
                              SQLLEN size, char* message, SQLLEN* outLength) {
    if (outLength) *outLength = length;
    if (message) message[0] = '\0';
    SqlTranslateFn translate = con ? entryOf(con->dataSourceToDriver) : nullptr;
    if (!translate || !buffer) return kTranslateOk;
    if (size < 0) size = 0;
    if (size > kLengthMax) size = kLengthMax;
    if (length < 0) length = 0;
    if (length > size) length = size;
    // The library reads a copy of the whole buffer, which also puts it back on a failure.
    std::vector<char> copy(static_cast<char*>(buffer), static_cast<char*>(buffer) + size);
    copy.push_back('\0');
    SQLINTEGER got = 0;
    SQLCHAR local[kMessageMax + 1] = {};
    SQLCHAR* text = message ? reinterpret_cast<SQLCHAR*>(message) : local;
    SQLSMALLINT messageLength = 0;
    BOOL ok = translate(static_cast<SQLUINTEGER>(con->translateOption), sqlType, copy.data(),
                        static_cast<SQLINTEGER>(length), buffer, static_cast<SQLINTEGER>(size),
                        &got, text, kMessageMax, &messageLength);
    text[kMessageMax] = '\0';
    if (messageLength >= 0 && messageLength < kMessageMax) text[messageLength] = '\0';
    TranslateResult result = kTranslateOk;
    if (!ok)
        result = kTranslateRefused;
    else if (got < 0 || got > size)
        result = kTranslateTooLong;
    if (result != kTranslateOk) {
        std::memcpy(buffer, copy.data(), static_cast<size_t>(size));
        return result;
    }
    if (sqlType == SQL_CHAR && got < size) static_cast<char*>(buffer)[got] = '\0';
    if (outLength) *outLength = got;
    return kTranslateOk;
}

int32_t rcTranslateValue(Connection* con, Statement* stmt, int16_t sqlType, const void* in,
                         SQLLEN length, void* out, SQLLEN size, SQLLEN* outLength) {
    return rcTranslateDown(con, stmt, sqlType, in, length, out, size, outLength) == kTranslateOk;
}

int32_t rcTranslateValueAlt(Connection* con, int16_t sqlType, void* buffer, SQLLEN length,
                            SQLLEN size, char* message) {
    return rcTranslateUp(con, sqlType, buffer, length, size, message, nullptr) == kTranslateOk;
}

int32_t rcTranslateInPlace(Connection* con, Statement* stmt, int16_t sqlType, void* buffer,
                           SQLLEN length, SQLLEN size) {
    return rcTranslateValue(con, stmt, sqlType, buffer, length, buffer, size, nullptr);
}
