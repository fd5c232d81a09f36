// The Connection record: creation with its defaults, attribute table and supported-function
// table, release, the keyword table of the attribute table and the accessors. Relies on the
// storage layer only for the extra attribute names and the default table (storage_info.h).
#include "odbc/connection.h"

#include <sqlext.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "common/codepage.h"
#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "common/trace.h"
#include "compiler/statement.h"
#include "odbc/engine_services.h"
#include "odbc/get_info.h"
#include "odbc/options.h"
#include "odbc/registry.h"
#include "odbc/storage_info.h"
#include "odbc/string_helpers.h"
#include "odbc/translation.h"
#include "resources/string_table.h"

namespace {

// One row of the standard keyword table. rcConnAttrInitFrom copies both fields into the entry at
// the same position of a connection's attribute table.
struct Keyword {
    const char* name;
    uint16_t kind;
};

// The order is part of the contract: the AttrIndex constants and the indexes set in rcConAlloc
// address the table by position, so DSN, DRIVER, UID, PWD, DBQ and CODEPAGE must stay at 0 to 5.
// The names are string literals shared by the connections, so nothing frees them.
constexpr Keyword kKeywords[kAttrStandardCount] = {
    {"DSN", kAttrSelectsSource},      {"DRIVER", kAttrSelectsSource},
    {"UID", kAttrOptional},           {"PWD", kAttrOptional},
    {"DBQ", kAttrOptional},           {"CODEPAGE", kAttrOptional},
    {"QryPlan", kAttrOptional},       {"DrmSpy", kAttrOptional},
    {"ValidateIndex", kAttrOptional}, {"Statistics", kAttrOptional},
    {"SafeOpt", kAttrOptional},       {"TxnModel", kAttrOptional},
    {"PrsSpy", kAttrOptional},        {"NoJoinOpt", kAttrOptional},
    {"FiltSpy", kAttrOptional},       {"NoFiltOpt", kAttrOptional},
    {"NoStackCheck", kAttrOptional},  {"NoIndexes", kAttrOptional},
    {"MaxColSupport", kAttrOptional},
};

constexpr uint32_t kEngineStmtOptions[] = {1151, 1153, 1171, 1172, 1173};

const char* const kDefaultOdbcIniPath = "HKEY_CURRENT_USER\\Software\\ODBC\\odbc.ini";

constexpr uint32_t kMsgKeyDbq = 11261;
constexpr uint32_t kMsgKeyUid = 11263;
constexpr uint32_t kMsgKeyCodePage = 11353;

std::once_flag gKeyNamesOnce;
// The key names start as empty texts, so the accessors return a usable pointer even before
// rcConLoadKeyNames has run.
const char* gKeyDbq = "";
const char* gKeyUid = "";
const char* gKeyCodePage = "";

uint16_t gConnectionCount = 0;

// Word of each statement option 0..12 in the defaults block.
constexpr int kOptionWord[13] = {0, 1, 4, 2, 3, 5, 10, 7, 9, 8, 12, 11, 13};

// Takes the pointer by reference to null it. rcConFreeInfoTexts runs on disconnect and again from
// rcConFree, and the second pass must not find a stale pointer.
void freeText(char*& text) {
    rcFree(text);
    text = nullptr;
}

}  // namespace

static_assert(kStmtDefaultWords == kStmtOptionWords, "statements copy the defaults block");

// The option is unsigned, so the upper bound alone keeps the index inside the table. Option 3, for
// example, gives word 2, and option 13 gives -1.
int rcStmtOptionWord(SQLUSMALLINT option) { return option <= 12 ? kOptionWord[option] : -1; }

void rcStmtOptionStore(SQLUSMALLINT option, SQLULEN* block, SQLULEN value) {
    int word = rcStmtOptionWord(option);
    if (word >= 0) block[word] = value;
}

// Expects a zeroed table: label, given, value and allowedValues are not set here, yet rcConFree
// later tests allowedValues in each of the 39 entries.
void rcConnAttrInitFrom(ConnAttr* table, uint32_t* count, uint32_t* standardCount,
                        ExtraNameSource source) {
    for (uint32_t i = 0; i < kAttrStandardCount; ++i) {
        table[i].name = kKeywords[i].name;
        table[i].kind = kKeywords[i].kind;
    }
    *standardCount = kAttrStandardCount;
    uint32_t n = kAttrStandardCount;
    // Each round passes the same item code, so moving on to the next name is up to the source.
    // With two extra names followed by an empty one, n stops at 21 and entry 21 is blanked again.
    while (n < kAttrMaxEntries) {
        ConnAttr& attr = table[n];
        std::memset(attr.extraName, 0, sizeof attr.extraName);
        attr.kind = kAttrOptional;
        // The name points into the entry itself, so an entry copied or moved bytewise would still
        // refer to its old place.
        attr.name = attr.extraName;
        // The slot has room for one byte more than the storage layer may write, so the name
        // stays terminated whatever it delivers; a name that did not fit ends the list.
        int32_t rc = source(kGlobalInfoExtraAttribute, attr.extraName, kExtraNameSize - 1);
        attr.extraName[kExtraNameSize - 1] = '\0';
        if (rc != 0 || attr.extraName[0] == '\0') {
            attr.name = nullptr;
            attr.kind = 0;
            break;
        }
        ++n;
    }
    *count = n;
}

void rcConnAttrInit(ConnAttr* table, uint32_t* count, uint32_t* standardCount) {
    rcConnAttrInitFrom(table, count, standardCount, TamGetGlobalInfo);
}

// The lengths are compared first because key may lie inside a longer text with no terminator after
// it; "PW" therefore does not match PWD. The scan runs from the front, so a standard keyword wins
// over an extra attribute of the same name.
ConnAttr* rcConnAttrFind(Connection* con, const char* key, size_t length) {
    if (!con || !con->attributes || !key) return nullptr;
    for (uint32_t i = 0; i < con->attributeCount; ++i) {
        ConnAttr& attr = con->attributes[i];
        if (attr.name && std::strlen(attr.name) == length &&
            rcCpCompareNoCaseN(attr.name, key, length) == 0)
            return &attr;
    }
    return nullptr;
}

void rcConnAttrClear(Connection* con) {
    if (!con->attributes) return;
    // The whole value goes: the PWD entry held a password.
    for (uint32_t i = 0; i < con->attributeCount; ++i) {
        con->attributes[i].given = 0;
        explicit_bzero(con->attributes[i].value, sizeof con->attributes[i].value);
    }
}

uint16_t rcConAlloc(Environment* env, Connection** out) {
    *out = nullptr;
    // Fills in the default only while no path is set, so a path chosen earlier is kept.
    if (rcGetOdbcIniPath()[0] == '\0') rcSetOdbcIniPath(kDefaultOdbcIniPath);

    void* block = rcAlloc(sizeof(Connection));
    if (!block) {
        rcEnvAddError(env, kMsgMemoryError, 0, nullptr);
        return 65535;
    }
    // Placement new runs the member initializers and constructs the mutex in memory from rcAlloc.
    // The counterpart is the explicit destructor call followed by rcFree in rcConFree; a plain
    // delete would not match.
    auto* con = new (block) Connection();
    *out = con;
    con->accessMode = SQL_MODE_READ_WRITE;
    con->autocommit = SQL_AUTOCOMMIT_ON;
    con->loginTimeout = 0;
    con->txnIsolation = SQL_TXN_READ_UNCOMMITTED;
    con->translateOption = 0;

    con->attributes = static_cast<ConnAttr*>(rcAlloc(sizeof(ConnAttr) * kAttrMaxEntries));
    if (!con->attributes) {
        rcEnvAddError(env, kMsgMemoryError, 0, nullptr);
        return 65535;
    }
    rcConnAttrInit(con->attributes, &con->attributeCount, &con->standardAttributeCount);

    con->dsnIndex = kAttrDsn;
    con->driverIndex = kAttrDriver;
    con->uidIndex = kAttrUid;
    con->pwdIndex = kAttrPwd;
    for (int i = 0; i < 7; ++i) con->stmtDefaults[i] = 0;
    con->engineStmtOptions = kEngineStmtOptions;
    con->engineStmtOptionCount = sizeof kEngineStmtOptions / sizeof kEngineStmtOptions[0];

    rcConnInitFunctions(con, 2);
    // These entries are cleared after rcConnInitFunctions has set up the table; clearing them
    // before that call could be undone by it.
    for (int f : {SQL_API_SQLEXTENDEDFETCH, SQL_API_SQLPARAMOPTIONS, SQL_API_SQLSETPOS,
                  SQL_API_SQLSETSCROLLOPTIONS})
        con->functions[f] = 0;

    rcConLoadKeyNames();
    return 0;
}

int rcConFree(Connection* con) {
    if (!con) return 0;
    if (con->attributes) {
        // Covers the full 39 slots rather than attributeCount, and must come before the wipe,
        // which erases the list pointers.
        for (uint32_t i = 0; i < kAttrMaxEntries; ++i)
            if (con->attributes[i].allowedValues) rcListDestroy(con->attributes[i].allowedValues);
        // explicit_bzero instead of memset: the block is freed right afterwards, and a compiler
        // may drop a plain memset whose result is never read.
        explicit_bzero(con->attributes, sizeof(ConnAttr) * kAttrMaxEntries);
        rcFree(con->attributes);
        con->attributes = nullptr;
    }
    rcDrsFreePasswordList(&con->engineOptions.tablePasswords);
    rcFree(con->typeTable);
    con->typeTable = nullptr;
    rcTraceClose(con->engineTrace);
    con->engineTrace = nullptr;
    // What a connect would have released, should the record go without one.
    rcConPendingFree(con);
    rcConFreeInfoTexts(con);
    rcConnUnloadTranslation(con);
    // No member may be used after this point. The mutex goes too, so the caller must not hold it:
    // destroying a locked mutex is undefined.
    con->~Connection();
    rcFree(con);
    return 0;
}

const char* rcConGetQualifier(Connection* con) { return con->qualifier; }

// A null name counts as an empty one. A length of 256 still fits with its terminator, while 257 is
// refused before anything changes, so the copy below cannot cut the name.
uint16_t rcConSetQualifier(Connection* con, const char* name, int32_t* storageCode) {
    size_t length = name ? std::strlen(name) : 0;
    if (length >= kQualifierSize) {
        if (storageCode) *storageCode = kDrmInvalidPath;
        return 65535;
    }
    // The storage call takes its name from con->qualifier, so the field is overwritten before the
    // outcome is known. This copy puts the old name back if the open fails.
    char saved[kQualifierSize];
    std::memcpy(saved, con->qualifier, sizeof saved);
    uint32_t copied = 0;
    rcCopyOutString(con->qualifier, name ? name : "", kQualifierSize, &copied);
    int32_t rc = TamOpenDefaultTable(con->session, con->qualifier);
    if (rc != 0) {
        std::memcpy(con->qualifier, saved, sizeof saved);
        if (storageCode) *storageCode = rc;
        return 65535;
    }
    return 0;
}

// Needs the attribute table to exist. The result is that of rcCopyOutString, narrowed to 16 bits.
uint16_t rcConGetUserId(Connection* con, char* buffer, uint32_t maximum, uint32_t* length) {
    return static_cast<uint16_t>(
        rcCopyOutString(buffer, con->attributes[con->uidIndex].value, maximum, length));
}

const char* rcConGetDsn(Connection* con) {
    return con->attributes ? con->attributes[con->dsnIndex].value : "";
}

// Both of these functions return the same block inside the record, so a change made through one is
// seen through the other. The pointer is valid until rcConFree.
ConnEngineOptions* rcConGetStmtDefaults(Connection* con) { return &con->engineOptions; }
ConnEngineOptions* rcConGetStmtDefaultsTwin(Connection* con) { return &con->engineOptions; }
StorageInfo* rcConGetDrmInfo(Connection* con) { return &con->storage; }
uint32_t rcConGetDrmCaps(Connection* con) { return con->storage.capabilities; }
void rcConSetQryPlan(Connection* con, uint32_t on) { con->planSwitch = on; }
uint32_t rcConGetQryPlan(Connection* con) { return con->planSwitch; }
uint16_t rcConnMaxColumnNameLen(Connection* con) { return con->maxColumnNameLength; }
uint16_t rcConnMaxTableNameLen(Connection* con) { return con->maxTableNameLength; }
const char* rcConnGetDbmsName(Connection* con) { return con->dbmsName ? con->dbmsName : ""; }

void rcConFreeInfoTexts(Connection* con) {
    freeText(con->storage.driverFileName);
    freeText(con->storage.qualifierTerm);
    freeText(con->dbmsName);
    freeText(con->dbmsVersion);
}

int rcStmtStackCheck(Statement*) { return 0; }

void rcConLoadKeyNames() {
    // Threads arriving during the first load wait for it to finish, so after this call the names
    // can be read without a lock. A text that is not found becomes an empty string, which keeps
    // the accessors from returning null.
    std::call_once(gKeyNamesOnce, [] {
        auto load = [](uint32_t id) {
            const char* text = rcStringTableFind(id);
            return text ? text : "";
        };
        gKeyDbq = load(kMsgKeyDbq);
        gKeyUid = load(kMsgKeyUid);
        gKeyCodePage = load(kMsgKeyCodePage);
    });
}

const char* rcConKeyNameDbq() { return gKeyDbq; }
const char* rcConKeyNameUid() { return gKeyUid; }
const char* rcConKeyNameCodePage() { return gKeyCodePage; }

// Writes "1252", which needs five bytes with its terminator. A smaller nonzero size gets a cut but
// terminated text.
void rcCodePageText(char* buffer, size_t size) { std::snprintf(buffer, size, "%u", 1252u); }

uint16_t rcConCountRaise() {
    EngineLockGuard guard;
    // Stops at 65535 instead of wrapping to 0, which would look like no open connection. The value
    // is returned under the same lock, so a caller can tell from a result of 1 that it raised the
    // count from 0.
    if (gConnectionCount < UINT16_MAX) ++gConnectionCount;
    return gConnectionCount;
}

uint16_t rcConCountLower() {
    EngineLockGuard guard;
    // The test keeps an extra call from wrapping 0 round to 65535.
    if (gConnectionCount > 0) --gConnectionCount;
    return gConnectionCount;
}

uint16_t rcConCount() {
    EngineLockGuard guard;
    return gConnectionCount;
}
