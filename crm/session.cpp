// Sessions: the process-wide session list with the dictionary it keeps loaded, client ids,
// the begin and end of a session, the data source's options and the product settings. The
// list, the dictionary's load and free and the client numbers change only under the layer's
// state mutex; closing a session's files happens outside it, while the ending session is
// already unknown to every other caller but still holds its place and its client number.
#include "crm/session.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "crm/crm_files.h"
#include "crm/data_source.h"
#include "crm/dictionary.h"
#include "crm/drm_entries.h"
#include "crm/login.h"
#include "crm/module_error_log.h"
#include "crm/process_state.h"
#include "crm/storage_values.h"
#include "platform/settings.h"
#include "resources/string_table.h"

// The session list stores sessions by value.
static_assert(std::is_trivially_copyable_v<IsamSession>);

namespace {

constexpr uint16_t kSessionsPerBlock = 5;
constexpr size_t kLoginTextSize = 255;  // local copies of the user id and the password
constexpr size_t kMessageMax = 254;
constexpr size_t kOptionReadSize = 256;
constexpr int kInvalidParameter = -1003;

// Guarded by CrmStateMutex.
IsamList* gSessions = nullptr;
uint16_t gNextClientNumber = 1;

using StateLock = std::lock_guard<std::recursive_mutex>;

bool clientNumberLive(uint16_t number) {
    for (uint16_t i = 1; i <= IsamListCount(gSessions); ++i) {
        auto* s = static_cast<const IsamSession*>(IsamListAt(gSessions, i));
        if (s && s->clientNumber == number) return true;
    }
    return false;
}

// The next client number after the last one handed out that no live session holds. Numbers
// run on through 65535 before they come round, so an ended session's number is not reused at
// once either.
uint16_t nextClientNumber() {
    for (uint32_t tries = 0; tries < 65535; ++tries) {
        uint16_t n = gNextClientNumber;
        gNextClientNumber = n == 65535 ? 1 : static_cast<uint16_t>(n + 1);
        if (!clientNumberLive(n)) return n;
    }
    return 0;
}

// With the list empty: the list and the dictionary go.
void releaseEmptyListLocked() {
    if (!gSessions || IsamListCount(gSessions) != 0) return;
    IsamListDestroy(&gSessions);
    DictionaryFree();
}

void setDefaultOptions(IsamSession* s) {
    s->separator = ',';
    s->visible = 1;
    s->defaultLevel = 3;
    s->validationLevel = 15;
    s->autoLock = 1;
    s->trueDate = 0;
    s->mrMs = 0;
    s->softLock = 0;
}

// The data source's value of key cut to cut characters, as the product's fixed buffers read
// it; false when nothing is read.
bool readOption(const char* dataSourceName, const char* key, size_t cut, char* value) {
    char buffer[kOptionReadSize];
    if (CrmDsnRead(dataSourceName, key, buffer, sizeof buffer) <= 0) return false;
    CopyBounded(value, buffer, cut + 1);
    return true;
}

bool sameNoCase(const char* a, const char* b) { return rcCpCompareNoCase(a, b) == 0; }

}  // namespace

void SessionClientIdMake(uint32_t processId, uint16_t clientNumber, uint8_t* clientId) {
    std::memset(clientId, 0, kBtrvClientIdSize);
    wrU32(clientId, processId);
    clientId[12] = static_cast<uint8_t>('A' + (processId / 26) % 26);
    clientId[13] = static_cast<uint8_t>('A' + processId % 26);
    wrU16(clientId + 14, clientNumber);
}

int SessionCreate(IsamSession** session, const char* dataSourceName) {
    if (!session) return kInvalidParameter;
    *session = nullptr;
    // Everything that reads files is done before the list is touched.
    IsamSession prepared{};
    CopyBounded(prepared.login.dataSourceName, dataSourceName ? dataSourceName : "",
                sizeof prepared.login.dataSourceName);
    prepared.login.privateEntry = 1;
    setDefaultOptions(&prepared);
    LoginSettingsRead(prepared.userFileOwner, prepared.userFileGroupOwner, prepared.defaultUserId);

    StateLock lock(CrmStateMutex());
    if (!gSessions) {
        gSessions = IsamListCreate(kSessionsPerBlock, sizeof(IsamSession), false);
        if (!gSessions) return kSessionNoMemory;
    }
    // Every live session relies on a loaded dictionary: a load that failed before is retried.
    if (!DictView().base) {
        int rc = DictionaryLoad();
        if (rc != 0) {
            releaseEmptyListLocked();
            return rc;
        }
    }
    if (IsamListCount(gSessions) >= kMaxSessions) return kSessionLimit;
    prepared.clientNumber = nextClientNumber();
    SessionClientIdMake(static_cast<uint32_t>(::getpid()), prepared.clientNumber,
                        prepared.clientId);
    void* stored = nullptr;
    if (IsamListAppend(gSessions, &prepared, &stored) != 0) {
        releaseEmptyListLocked();
        return kSessionNoMemory;
    }
    if (CrmHandleRegister(stored, CrmHandleKind::kSession, nullptr) != 0) {
        uint16_t number = 0;
        if (IsamListIndexOf(gSessions, stored, &number) == 0) IsamListRemove(gSessions, number);
        releaseEmptyListLocked();
        return kSessionNoMemory;
    }
    *session = static_cast<IsamSession*>(stored);
    return 0;
}

int SessionEnd(IsamSession* session) {
    {
        StateLock lock(CrmStateMutex());
        uint16_t number = 0;
        if (!session || !CrmHandleIsLive(session, CrmHandleKind::kSession) ||
            IsamListIndexOf(gSessions, session, &number) != 0)
            return kSessionInvalid;
        CrmHandleUnregister(session);
    }

    GroupListFree(&session->groups);
    if (session->databases) {
        if (session->freeDatabases)
            session->freeDatabases(&session->databases);
        else
            IsamListDestroy(&session->databases);
    }

    StateLock lock(CrmStateMutex());
    uint16_t number = 0;
    if (IsamListIndexOf(gSessions, session, &number) == 0) IsamListRemove(gSessions, number);
    if (IsamListCount(gSessions) == 0) {
        releaseEmptyListLocked();
        BtrvShutdown();
    }
    return 0;
}

int DrmEndSession(IsamSession* session) {
    return ModuleResult(kModEndSession, SessionEnd(session));
}

void SessionEndAll() {
    std::vector<IsamSession*> live;
    {
        StateLock lock(CrmStateMutex());
        for (uint16_t i = 1; i <= IsamListCount(gSessions); ++i)
            live.push_back(static_cast<IsamSession*>(IsamListAt(gSessions, i)));
    }
    for (auto it = live.rbegin(); it != live.rend(); ++it) SessionEnd(*it);
}

uint16_t SessionCount() {
    StateLock lock(CrmStateMutex());
    return IsamListCount(gSessions);
}

bool SessionIsLive(const IsamSession* session) {
    return CrmHandleIsLive(session, CrmHandleKind::kSession);
}

int DrmBeginSession(IsamSession** session, const char* userId, const char* password,
                    const char* dataSourceName) {
    ModuleLogSwitchSet(ShowModuleErrEnabled());
    if (!session) return kInvalidParameter;
    *session = nullptr;

    char user[kLoginTextSize] = {};
    char secret[kLoginTextSize] = {};
    CopyBounded(user, userId ? userId : "", sizeof user);
    CopyBounded(secret, password ? password : "", sizeof secret);

    char directory[kDataDirectoryBufferSize] = {};
    IsamSession* s = nullptr;
    UserLoginResult result{};
    result.privateEntry = 1;
    int rc = ReadDsnDataDirectory(dataSourceName, directory);
    if (rc == 0) rc = SessionCreate(&s, dataSourceName);
    if (rc == 0) rc = UserLogin(s, directory, user, sizeof user, secret, &result, true);
    CrmWipe(secret, sizeof secret);

    if (rc == 0) {
        IsamLoginBlock& login = s->login;
        CopyBounded(login.userId, user, sizeof login.userId);
        CopyBounded(login.dataDirectory, directory, sizeof login.dataDirectory);
        std::memcpy(login.rights, result.rights, sizeof login.rights);
        login.journal = result.journal;
        login.systemValue = result.systemValue;
        login.privateEntry = result.privateEntry;
        std::memcpy(login.tableRights, result.tableRights, sizeof login.tableRights);
        s->groupMode = result.groupMode;
        s->transactionFlag = 1;
        IsamReadDsnOptions(s, dataSourceName);
        *session = s;
        return 0;
    }

    if (s) SessionEnd(s);
    if (rc <= -4000 && rc >= -4999) {
        char text[kMessageMax + 1] = {};
        const char* message = rcStringTableFind(static_cast<uint32_t>(rc + 4999));
        CopyBounded(text, message ? message : "", sizeof text);
        FatalErrorShow(text, "In Begin Session", "ODBC32");
    }
    // With the module-log switch on, the entry's failure goes to the module error log.
    return ModuleResult(kModBeginSession, rc);
}

void IsamReadDsnOptions(IsamSession* session, const char* dataSourceName) {
    if (!session) return;
    setDefaultOptions(session);
    char value[kOptionReadSize];
    if (readOption(dataSourceName, "Separator", 2, value) && !sameNoCase(value, "NO"))
        session->separator = value[0];
    if (readOption(dataSourceName, "Visible", 5, value) && sameNoCase(value, "False"))
        session->visible = 0;
    if (readOption(dataSourceName, "DFLT_LEVEL", 5, value) && std::strcmp(value, "NONE") != 0)
        session->defaultLevel = static_cast<uint16_t>(std::atoi(value));
    if (readOption(dataSourceName, "VALIDATN_LEVEL", 5, value) && std::strcmp(value, "NONE") != 0)
        session->validationLevel = static_cast<uint16_t>(std::atoi(value));
    if (readOption(dataSourceName, "TrueDate", 5, value) && sameNoCase(value, "TRUE"))
        session->trueDate = 1;
    if (readOption(dataSourceName, "Mr_Ms", 5, value) && sameNoCase(value, "TRUE"))
        session->mrMs = 1;
    if (readOption(dataSourceName, "AutoLock", 5, value) && sameNoCase(value, "FALSE"))
        session->autoLock = 0;
    if (readOption(dataSourceName, "SoftLock", 5, value) && sameNoCase(value, "TRUE"))
        session->softLock = 1;
}

uint32_t ReadProductSetting(const char* section, const char* key, const char* defaultValue,
                            char* out, uint32_t outSize) {
    return PlrSettingRead(section, key, defaultValue, out, outSize);
}

bool ProductSettingIs(const char* section, const char* key, const char* expected) {
    char value[256];
    if (ReadProductSetting(section, key, "<none>", value, sizeof value) == 0) return false;
    if (sameNoCase(value, "<none>")) return false;
    return !expected || sameNoCase(value, expected);
}

bool ShowModuleErrEnabled() {
    return ProductSettingIs(kSettingsSectionStartUp, kSettingShowModuleErr, "YES");
}
