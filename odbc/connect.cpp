// Connecting and disconnecting: the four connect bodies, the login completion from odbc.ini,
// the prompting connect through the login prompter, the opening of the database on the
// storage layer (Tam session functions) and its undoing, the data source's translation
// library, and USE. Passwords are never traced: call lines and connection strings carry a
// mask in their place, and every block that held one is wiped before it is freed.
#include "odbc/connect.h"

#include <sqlext.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "common/trace.h"
#include "compiler/statement.h"
#include "odbc/connect_string.h"
#include "odbc/diagnostics.h"
#include "odbc/engine_services.h"
#include "odbc/login_prompter.h"
#include "odbc/options.h"
#include "odbc/registry.h"
#include "odbc/statement.h"
#include "odbc/storage_info.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"
#include "odbc/trace_settings.h"
#include "odbc/transaction.h"
#include "odbc/translation.h"
#include "resources/string_table.h"

namespace {

constexpr uint32_t kMsgStatementsNotFreed = 5001;  // detail text of 5135
constexpr uint32_t kMsgUnableToConnect = 5107;
constexpr uint32_t kMsgConnectionInUse = 5108;  // "08002Connection in use."
constexpr uint32_t kMsgInvalidTxnState = 5121;
constexpr uint32_t kMsgInvalidCompletion = 5183;  // "S1110Invalid driver completion."
constexpr uint32_t kMsgDialogFailed = 5184;       // "IM008Dialog failed."
constexpr uint32_t kMsgPathTooLong = 11204;       // detail text of 5107
constexpr uint32_t kMsgLogonErrorCaption = 11206;
constexpr uint32_t kMsgTableLabel = 11208;
constexpr uint32_t kMsgInvalidPasswordBox = 11347;
constexpr uint32_t kMsgInvalidUserIdBox = 11348;
constexpr uint32_t kMsgPasswordTooLong = 11439;
constexpr uint32_t kMsgUserIdTooLong = 11440;

constexpr int32_t kDrmInvalidAccount = -1903;
constexpr int32_t kDrmInvalidPassword = -1905;

// Global information items read before prompting and at connect.
constexpr int32_t kGlobalDatabaseChange = 1;
constexpr int32_t kGlobalDriverFile = 2;
constexpr int32_t kGlobalPasswordRequired = 3;
constexpr int32_t kGlobalUserIdRequired = 4;
constexpr uint32_t kSetOptionCodePage = 5;
constexpr int32_t kStorageBadCodePage = -5022;  // "S1000Invalid CodePage."

constexpr int16_t kNeedData = 99;  // SQL_NEED_DATA from the connection-string writer

// The connection count and the converter flag change together under this mutex: a connect
// sets the matrix up and raises the count in one hold, a disconnect lowers the count and
// releases the matrix in one, so a last disconnect never releases it under a connect.
std::mutex gConnectMutex;
bool gConverterReady = false;

int16_t asResult(uint16_t r) { return static_cast<int16_t>(r); }

ConnAttr& attr(Connection* con, uint32_t index) { return con->attributes[index]; }

const char* textOf(const char* s) { return s ? s : ""; }

// Copies text into an attribute value (at most 512 characters) and marks it given, or empties
// it and clears the flag.
void storeAttr(ConnAttr& a, const char* text) {
    size_t n = std::strlen(text);
    if (n == 0) {
        explicit_bzero(a.value, sizeof a.value);
        a.given = 0;
        return;
    }
    if (n > kAttrValueSize - 1) n = kAttrValueSize - 1;
    std::memcpy(a.value, text, n);
    a.value[n] = '\0';
    a.given = 1;
}

void copyText(char* out, size_t size, const char* text) {
    size_t n = std::strlen(textOf(text));
    if (n >= size) n = size - 1;
    std::memcpy(out, textOf(text), n);
    out[n] = '\0';
}

// Posts a storage result code: its message with the code as native code.
void postStorageCode(Connection* con, int32_t code) {
    uint16_t id = TamErrorMessageId(code);
    rcConPostError(con, id == kTamNoMessage ? uint32_t{kMsgGeneralError} : id, code, nullptr);
}

// Frees an argument copy, wiping it first (it may hold a password).
void freeArg(ArgPair& arg) {
    if (arg.owned && arg.text) explicit_bzero(const_cast<char*>(arg.text), std::strlen(arg.text));
    rcFreeArgPairs(&arg, 1);
    arg = ArgPair{};
}

// A connect call on a handle that is already connected is refused with 08002, and the open
// connection stays as it was: a failing reconnect must not close it.
bool refuseWhenConnected(Connection* con) {
    if (con->state < kConConnected) return false;
    rcConAddError(con, kMsgConnectionInUse, 0, nullptr);
    return true;
}

// A string argument with its length: SQL_NTS and SQL_NULL_DATA are honoured, any other
// negative length is refused with 5147.
uint32_t copyArgument(ArgPair* out, SQLCHAR* text, SQLSMALLINT length, int32_t maximum) {
    return rcCopyArgString(out, reinterpret_cast<const char*>(text), length, maximum, 0);
}

// The ODBC trace of the data source named by the DSN value, replacing an earlier one.
void openOdbcTrace(Connection* con) {
    const char* dsn = attr(con, con->dsnIndex).value;
    if (dsn[0] == '\0') return;
    rcTraceClose(con->odbcTrace);
    con->odbcTrace = nullptr;
    uint32_t level = 0;
    con->odbcTrace = rcTraceOpenDataSource(rcGetOdbcIniPath(), dsn, "OdbcTrace", &level);
    con->odbcTraceLevel = con->odbcTrace ? level : 0;
}

void openEngineTrace(Connection* con) {
    if (con->engineTrace) return;
    uint32_t level = 0;
    con->engineTrace = rcTraceOpenDataSource(rcGetOdbcIniPath(), attr(con, con->dsnIndex).value,
                                             "EngineTrace", &level);
    if (con->engineTrace) con->engineOptions.traceLevel = static_cast<uint16_t>(level);
}

// A connection string as it may be traced: the PWD values masked, cut to 600 characters.
struct MaskedText {
    explicit MaskedText(const char* text) {
        if (text)
            rcTraceMaskConnectString(text, buffer, sizeof buffer);
        else
            std::snprintf(buffer, sizeof buffer, "NULL");
    }
    char buffer[601];
};

// The profile lookup of one login value into out; false when nothing was found. A value that
// does not fit is refused with 5147.
bool lookUp(Connection* con, const char* key, char* out, uint32_t size, bool* failed) {
    int r = rcConGetProfileValue(con, key, out, size);
    if (r < 0) {
        rcConAddError(con, kMsgInvalidStringLength, 0, nullptr);
        *failed = true;
    }
    return r > 0 && out[0] != '\0';
}

void workingDirectory(char* out, size_t size) {
    if (!::getcwd(out, size)) out[0] = '\0';
}

// Reads a 32-bit (or 16-bit) information value of the session; 0 when it cannot be read.
uint32_t infoWord(TamSession* session, int32_t item, uint32_t width = 4) {
    uint8_t bytes[4] = {};
    if (TamGetInfo(session, item, bytes, width) != 0) return 0;
    return width == 2 ? rdU16(bytes) : rdU32(bytes);
}

uint32_t globalWord(int32_t item) {
    uint8_t bytes[4] = {};
    if (TamGetGlobalInfo(item, bytes, sizeof bytes) != 0) return 0;
    return rdU32(bytes);
}

// An owned information text buffer, allocated on first need.
char* infoBuffer(char*& field) {
    if (!field) field = static_cast<char*>(rcAlloc(kInfoTextSize));
    if (field) field[0] = '\0';
    return field;
}

void readInfoText(TamSession* session, int32_t item, char*& field) {
    char* buffer = infoBuffer(field);
    if (buffer && TamGetInfo(session, item, &buffer, kInfoTextSize) != 0) buffer[0] = '\0';
}

struct BlockWiper {
    void operator()(LoginBlock* block) const {
        explicit_bzero(block, sizeof *block);
        rcFree(block);
    }
};
using LoginBlockPtr = std::unique_ptr<LoginBlock, BlockWiper>;

LoginBlockPtr newLoginBlock(Connection* con) {
    auto* block = static_cast<LoginBlock*>(rcAlloc(sizeof(LoginBlock)));
    if (block) block->connection = con;
    return LoginBlockPtr(block);
}

// Global items 3 (password required), 4 (user id required) and 1 (database change allowed).
void readGlobalInfo(Connection* con) {
    con->passwordRequired = globalWord(kGlobalPasswordRequired);
    con->userIdRequired = globalWord(kGlobalUserIdRequired);
    con->storage.databaseChange = globalWord(kGlobalDatabaseChange);
}

// The extra attributes of the storage layer, each from odbc.ini or the connection string,
// written back into the table when the storage layer asks for it. The storage interface's
// option call carries a number, not a text, so no "name,value" pair goes down.
void passExtraAttrs(Connection* con) {
    for (uint32_t i = con->standardAttributeCount; i < con->attributeCount; ++i) {
        ConnAttr& a = attr(con, i);
        char value[kAttrValueSize];
        if (rcConGetProfileValue(con, a.name, value, sizeof value) != 1) continue;
        if (con->storage.flags & kDrmFlagExtraWriteBack) storeAttr(a, value);
    }
}

// Ending the session after a failed open.
void endSession(Connection* con) {
    TamEndSession(con->session, 1);
    con->session = nullptr;
    con->procedures = nullptr;
}

}  // namespace

bool rcConConverterReady() {
    std::lock_guard<std::mutex> guard(gConnectMutex);
    return gConverterReady;
}

void rcConFillLoginBlock(Connection* con, LoginBlock* block) {
    copyText(block->dataSource, sizeof block->dataSource, attr(con, kAttrDsn).value);
    copyText(block->databasePath, sizeof block->databasePath, attr(con, kAttrDbq).value);
    copyText(block->password, sizeof block->password, attr(con, kAttrPwd).value);
    copyText(block->userId, sizeof block->userId, attr(con, kAttrUid).value);
    copyText(block->codePage, sizeof block->codePage, attr(con, kAttrCodePage).value);
}

void rcConReadDrmInfo(Connection* con) {
    TamSession* s = con->session;
    StorageInfo& info = con->storage;
    // Words of an earlier connect do not survive: an item that cannot be read stays 0.
    info.capabilities = info.updateCapabilities = info.item102 = info.item111 = 0;
    info.maxQualifierLength = info.nonNullableColumns = info.flags = 0;
    info.item118 = info.item119 = 0;
    con->txnInfo = StorageTxnInfo{};

    info.databaseChange = globalWord(kGlobalDatabaseChange);
    if (char* name = infoBuffer(info.driverFileName))
        if (TamGetGlobalInfo(kGlobalDriverFile, name, kInfoTextSize) != 0) name[0] = '\0';
    info.item118 = infoWord(s, 118);
    info.item111 = infoWord(s, 111);
    readInfoText(s, 112, con->dbmsName);
    readInfoText(s, 113, con->dbmsVersion);
    readInfoText(s, 114, info.qualifierTerm);
    info.capabilities = infoWord(s, 100);
    info.updateCapabilities = infoWord(s, 101);
    info.item102 = infoWord(s, 102);
    info.nonNullableColumns = infoWord(s, 103);
    auto flag = [&](int32_t item, uint32_t bit) {
        if (infoWord(s, item)) info.flags |= bit;
    };
    flag(104, kDrmFlagItem104);
    flag(105, kDrmFlagCaseTables);
    flag(107, kDrmFlagCaseQualifiers);
    flag(106, kDrmFlagCaseColumns);
    flag(120, kDrmFlagUpperNames);
    flag(127, kDrmFlagViews);
    info.maxQualifierLength = infoWord(s, 108, 2);
    con->maxTableNameLength = static_cast<uint16_t>(infoWord(s, 109, 2));
    con->maxColumnNameLength = static_cast<uint16_t>(infoWord(s, 110, 2));
    // The transaction answers record themselves in the connection and the state machine.
    for (uint16_t type : {SQL_TXN_CAPABLE, SQL_TXN_ISOLATION_OPTION, SQL_DEFAULT_TXN_ISOLATION}) {
        uint32_t value = 0;
        rcTspTxnInfo(con, type, &value);
    }
    info.item119 = infoWord(s, 119);
    flag(121, kDrmFlagItem121);
    flag(122, kDrmFlagPrimaryKeys);
    flag(123, kDrmFlagForeignKeys);
    flag(124, kDrmFlagTablePrivileges);
    flag(125, kDrmFlagColumnPrivileges);
    flag(126, kDrmFlagProcedures);
    flag(128, kDrmFlagColumnsByName);
    flag(129, kDrmFlagItem129);
    flag(130, kDrmFlagExtraWriteBack);
    con->procedures = nullptr;
    if (TamListProcedures(s, &con->procedures) != 0) con->procedures = nullptr;
}

namespace {

// The code page text as a number: decimal digits only (blanks around them aside), within
// 32 bits.
bool codePageNumber(const char* text, uint32_t* page) {
    std::string digits = text;
    const size_t first = digits.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    digits = digits.substr(first, digits.find_last_not_of(" \t") - first + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    unsigned long value = std::strtoul(digits.c_str(), nullptr, 10);
    if (errno != 0 || value > UINT32_MAX) return false;
    *page = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

uint16_t rcConOpenDatabase(Connection* con, const char* dsn, const char* dbq, const char* uid,
                           const char* pwd, const char* codePage, int32_t* storageCode) {
    if (storageCode) *storageCode = 0;
    con->session = nullptr;
    auto fail = [&]() -> uint16_t {
        con->qualifier[0] = '\0';
        con->session = nullptr;
        con->procedures = nullptr;
        return 65535;
    };
    size_t pathLength = std::strlen(textOf(dbq));
    if (pathLength > kConDatabasePathMax) {
        rcConAddError(con, kMsgUnableToConnect, 0, rcStringTableFind(kMsgPathTooLong));
        return fail();
    }
    std::memcpy(con->qualifier, textOf(dbq), pathLength + 1);

    TamSession* session = nullptr;
    int32_t code = TamBeginSession(con, 0, &session, textOf(uid), textOf(pwd), 0, textOf(dsn));
    if (storageCode) *storageCode = code;
    if (code < 0) {
        postStorageCode(con, code);
        return fail();
    }
    if (!session) return fail();
    con->session = session;

    rcConReadDrmInfo(con);
    passExtraAttrs(con);

    // A session takes any code page; the storage layer knows which ones exist only through
    // its global session, so the number is checked there first. A text that is not a plain
    // decimal number names no code page at all.
    uint32_t page = 0;
    if (!codePageNumber(textOf(codePage), &page) ||
        TamSetGlobalOption(kSetOptionCodePage, page) != 0)
        code = kStorageBadCodePage;
    else
        code = TamSetOption(session, kSetOptionCodePage, page);
    if (code == 0) code = TamOpenDefaultTable(session, con->qualifier);
    if (code != 0) {
        postStorageCode(con, code);
        endSession(con);
        return fail();
    }

    // From the converter matrix to the count, one hold of the connect mutex (see above).
    std::lock_guard<std::mutex> guard(gConnectMutex);
    if (!gConverterReady) {
        if (rcCnvInit() != 0) {
            endSession(con);
            return fail();
        }
        gConverterReady = true;
    }
    if (rcTypeTableBuild(con) != 0 || rcTspInit(con) != 0) {
        endSession(con);
        return fail();
    }
    int16_t result = rcConReplayPendingOptions(con);
    if (result < 0) {
        endSession(con);
        return fail();
    }
    rcConCountRaise();
    rcDrsLoadOptions(con, &con->engineOptions);
    return static_cast<uint16_t>(result);
}

uint16_t rcConConnect(Connection* con) {
    openEngineTrace(con);
    ConnAttr& pwd = attr(con, kAttrPwd);
    ConnAttr& uid = attr(con, kAttrUid);
    ConnAttr& dbq = attr(con, kAttrDbq);
    ConnAttr& codePage = attr(con, kAttrCodePage);
    if (std::strlen(pwd.value) > kConPasswordMax) {
        rcConAddError(con, kMsgPasswordTooLong, 0, nullptr);
        return 65535;
    }
    if (std::strlen(uid.value) > kConUserIdMax) {
        rcConAddError(con, kMsgUserIdTooLong, 0, nullptr);
        return 65535;
    }
    bool failed = false;
    char value[kAttrValueSize];
    if (dbq.value[0] == '\0') {
        if (lookUp(con, rcConKeyNameDbq(), value, sizeof value, &failed))
            copyText(dbq.value, sizeof dbq.value, value);
        else if (!failed)
            workingDirectory(dbq.value, sizeof dbq.value);
    }
    if (!failed && codePage.value[0] == '\0') {
        if (lookUp(con, rcConKeyNameCodePage(), value, sizeof value, &failed))
            copyText(codePage.value, sizeof codePage.value, value);
        else if (!failed)
            rcCodePageText(codePage.value, sizeof codePage.value);
    }
    if (failed) return 65535;
    for (ConnAttr* a : {&codePage, &dbq, &uid})
        if (a->value[0]) a->given = 1;
    int32_t code = 0;
    return rcConOpenDatabase(con, attr(con, kAttrDsn).value, dbq.value, uid.value, pwd.value,
                             codePage.value, &code);
}

int16_t rcLoginDialogPwd(Connection* con, LoginBlock* block, void* parent) {
    if (!con->passwordRequired && !con->userIdRequired) return kPromptOk;
    LoginFields fields;
    fields.userIdEnabled = con->userIdRequired != 0;
    fields.passwordEnabled = con->passwordRequired != 0;
    if (fields.userIdEnabled) copyText(fields.userId, sizeof fields.userId, block->userId);
    if (fields.passwordEnabled) copyText(fields.password, sizeof fields.password, block->password);
    if (fields.userIdEnabled && fields.userId[0] == '\0')
        fields.focus = LoginFocus::kUserId;
    else if (fields.passwordEnabled && fields.password[0] == '\0')
        fields.focus = LoginFocus::kPassword;
    else
        fields.focus = LoginFocus::kPasswordSelected;
    int16_t end = rcLoginPrompter()->login(parent, fields);
    if (end == kPromptOk) {
        fields.userId[kPromptUserIdMax] = '\0';
        fields.password[kPromptPasswordMax] = '\0';
        if (fields.userIdEnabled) copyText(block->userId, sizeof block->userId, fields.userId);
        if (fields.passwordEnabled)
            copyText(block->password, sizeof block->password, fields.password);
    }
    explicit_bzero(&fields, sizeof fields);
    return end;
}

void rcLogonErrorBox(const char* text) {
    rcLoginPrompter()->errorBox(textOf(rcStringTableFind(kMsgLogonErrorCaption)), text);
}

uint16_t rcLoginDialog(Statement* stmt, const char* tableName, char* password, uint32_t size) {
    if (!password || size == 0) return 65535;
    password[0] = '\0';
    Connection* con = stmt ? stmt->connection : nullptr;
    LoginBlockPtr block = newLoginBlock(con);
    if (!block) return 65535;
    copyText(block->password, sizeof block->password, tableName);
    char label[kAttrValueSize + 16];
    std::snprintf(label, sizeof label, "%s%s", textOf(rcStringTableFind(kMsgTableLabel)),
                  block->password);
    char entered[kPromptPasswordMax + 1] = {};
    // The quiet-mode option holds the application's window: without one no dialog is shown.
    void* parent = con ? reinterpret_cast<void*>(con->quietMode) : nullptr;
    int16_t end = rcLoginPrompter()->tablePassword(parent, label, entered, sizeof entered);
    entered[kPromptPasswordMax] = '\0';
    copyText(block->password, sizeof block->password, end == kPromptOk ? entered : "");
    explicit_bzero(entered, sizeof entered);
    copyText(password, size, block->password);
    return end == kPromptOk ? 0 : 65535;
}

uint16_t rcConDriverConnect(Connection* con, void* window, uint16_t completion) {
    LoginBlockPtr block = newLoginBlock(con);
    if (!block) {
        rcConAddError(con, kMsgMemoryError, 0, nullptr);
        return 65535;
    }
    openEngineTrace(con);
    rcConFillLoginBlock(con, block.get());

    bool failed = false;
    ConnAttr& dbq = attr(con, kAttrDbq);
    if (!(dbq.given && dbq.value[0]))
        lookUp(con, rcConKeyNameDbq(), block->databasePath, sizeof block->databasePath, &failed);
    if (failed) return 65535;
    if ((completion == SQL_DRIVER_COMPLETE || completion == SQL_DRIVER_COMPLETE_REQUIRED) &&
        block->databasePath[0] == '\0')
        workingDirectory(block->databasePath, sizeof block->databasePath);
    if (std::strlen(block->databasePath) > kConDatabasePathMax) {
        rcConAddError(con, kMsgInvalidStringLength, 0, nullptr);
        return 65535;
    }
    ConnAttr& codePage = attr(con, kAttrCodePage);
    if (!(codePage.given && codePage.value[0]))
        lookUp(con, rcConKeyNameCodePage(), block->codePage, sizeof block->codePage, &failed);
    if (failed) return 65535;
    if (block->codePage[0] == '\0') rcCodePageText(block->codePage, sizeof block->codePage);

    readGlobalInfo(con);

    if (!attr(con, kAttrUid).given)
        lookUp(con, rcConKeyNameUid(), block->userId, sizeof block->userId, &failed);
    if (failed) return 65535;
    if (std::strlen(block->userId) > kConUserIdMax ||
        std::strlen(block->password) > kConPasswordMax) {
        rcConAddError(con, kMsgInvalidStringLength, 0, nullptr);
        return 65535;
    }

    auto open = [&](int32_t* code) {
        return asResult(rcConOpenDatabase(con, block->dataSource, block->databasePath,
                                          block->userId, block->password, block->codePage, code));
    };
    auto dialog = [&]() -> int16_t {
        int16_t end = rcLoginDialogPwd(con, block.get(), window);
        if (end == kPromptUnavailable) rcConAddError(con, kMsgDialogFailed, 0, nullptr);
        return end;
    };
    int16_t result = -1;
    if (completion == SQL_DRIVER_PROMPT) {
        int16_t end = dialog();
        if (end != kPromptOk) return static_cast<uint16_t>(end);
        int32_t code = 0;
        result = open(&code);
    } else {
        // Each wrong login value is asked for again while it is required; the prompter's
        // Cancel ends the loop.
        for (;;) {
            if ((con->passwordRequired && block->password[0] == '\0') ||
                (con->userIdRequired && block->userId[0] == '\0')) {
                int16_t end = dialog();
                if (end != kPromptOk) return static_cast<uint16_t>(end);
            }
            int32_t code = 0;
            result = open(&code);
            if (result >= 0) break;
            bool account = code == kDrmInvalidAccount;
            bool password = code == kDrmInvalidPassword;
            if (!account && !password) break;
            bool again = account ? con->userIdRequired != 0 : con->passwordRequired != 0;
            // Without another prompt the storage layer's diagnostic stays as the reason.
            if (!again) break;
            rcClearErrors(nullptr, con, nullptr);
            rcLogonErrorBox(
                textOf(rcStringTableFind(account ? kMsgInvalidUserIdBox : kMsgInvalidPasswordBox)));
            char* field = account ? block->userId : block->password;
            explicit_bzero(field, sizeof block->userId);
        }
    }
    if (result < 0) return 65535;
    storeAttr(attr(con, kAttrDsn), block->dataSource);
    storeAttr(attr(con, kAttrDbq), block->databasePath);
    storeAttr(attr(con, kAttrUid), block->userId);
    storeAttr(attr(con, kAttrPwd), block->password);
    storeAttr(attr(con, kAttrCodePage), block->codePage);
    return static_cast<uint16_t>(result);
}

uint16_t rcConDisconnect(Connection* con) {
    uint16_t result = 0;
    int32_t rc = con->session ? TamEndSession(con->session, 1) : 0;
    con->session = nullptr;
    con->procedures = nullptr;
    if (rc < 0) {
        postStorageCode(con, rc);
        result = 1;
    }
    rcConFreeInfoTexts(con);
    // The type table's texts lived in the session's memory.
    rcFree(con->typeTable);
    con->typeTable = nullptr;
    con->typeMap = nullptr;
    con->typeTableRows = con->typeMapCount = 0;
    std::lock_guard<std::mutex> guard(gConnectMutex);
    if (rcConCountLower() == 0) {
        rcSpyCloseAll();
        if (gConverterReady) {
            rcCnvTerm();
            gConverterReady = false;
        }
    }
    return result;
}

void rcConnUndo(Connection* con) {
    if (con->state == kConConnected) {
        rcConDisconnect(con);
        con->state = kConAllocated;
    }
    rcConnAttrClear(con);
}

uint16_t rcConnSetTranslation(Connection* con) {
    const char* dsn = attr(con, con->dsnIndex).value;
    char value[256];
    if (rcRegGetValue(rcGetOdbcIniPath(), dsn, "TranslationDLL", "", value, sizeof value) > 0 &&
        value[0]) {
        if (rcConnLoadTranslation(con, value) != SQL_SUCCESS) return 65535;
    }
    if (rcRegGetValue(rcGetOdbcIniPath(), dsn, "TranslationOption", "", value, sizeof value) > 0 &&
        value[0]) {
        SQLULEN option = std::strtoul(value, nullptr, 10);
        uint16_t r = rcConSetOption(con, kOptTranslateOption, option, nullptr);
        if (r == 65535) return r;
        con->translateOption = option;
        if (r != 0) return r;
    }
    return 0;
}

uint16_t rcConChangeDatabase(Connection* con, char* path) {
    if (!path) return 65535;
    char work[kConChangePathMax + 1];
    copyText(work, sizeof work, path);
    // The storage layer opens any name as its default table, so whether or not it lets the
    // database change, only an absolute directory that exists is taken; the path is trimmed
    // only where the storage layer takes changes.
    if (rcConCheckQualifierPath(con, work) != 0) return 65535;
    if (con->storage.databaseChange) std::memcpy(path, work, std::strlen(work) + 1);
    return 0;
}

SQLRETURN rcApiConnect(Connection* con, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* uid,
                       SQLSMALLINT uidLength, SQLCHAR* pwd, SQLSMALLINT pwdLength) {
    rcClearErrors(nullptr, con, nullptr);
    if (refuseWhenConnected(con)) return SQL_ERROR;
    ArgPair args[3];
    SQLCHAR* texts[3] = {dsn, uid, pwd};
    SQLSMALLINT lengths[3] = {dsnLength, uidLength, pwdLength};
    int16_t result = 0;
    for (int i = 0; i < 3 && result == 0; ++i) {
        uint32_t id = copyArgument(&args[i], texts[i], lengths[i], kConArgumentMax);
        if (id != kMsgOk) {
            rcConAddError(con, id, 0, nullptr);
            result = -1;
        }
    }
    if (result == 0) {
        ConnAttr& dsnAttr = attr(con, con->dsnIndex);
        // Traced before the arguments are stored, the data source named by the call.
        if (args[0].text && args[0].text[0]) {
            copyText(dsnAttr.value, sizeof dsnAttr.value, args[0].text);
            openOdbcTrace(con);
        }
        rcTraceCall(con->odbcTrace, "SQLConnect(0x%08lx, \"%s\", %d, \"%s\", %d, \"%s\", %d)",
                    rcTracePtr(con), args[0].text ? args[0].text : "NULL",
                    static_cast<int>(dsnLength), args[1].text ? args[1].text : "NULL",
                    static_cast<int>(uidLength), args[2].text ? kTracePasswordMask : "NULL",
                    static_cast<int>(pwdLength));
        const uint32_t slots[3] = {con->dsnIndex, con->uidIndex, con->pwdIndex};
        for (int i = 0; i < 3; ++i)
            if (args[i].text) storeAttr(attr(con, slots[i]), args[i].text);
        result = asResult(rcConConnect(con));
        if (result == kNeedData) result = -1;
        if (result >= 0) {
            con->state = kConConnected;
            int16_t t = asResult(rcConnSetTranslation(con));
            if (t < 0)
                result = -1;
            else if (t == 1)
                result = 1;
        }
    }
    if (result < 0) {
        if (con->state == kConConnected) {
            rcConDisconnect(con);
            con->state = kConAllocated;
        }
        rcConnAttrClear(con);
    }
    for (ArgPair& a : args) freeArg(a);
    SQLRETURN rc = result < 0 ? SQL_ERROR : result;
    rcTraceReturn(con->odbcTrace, "SQLConnect", rc);
    return rc;
}

// The first steps of SQLDriverConnect and SQLBrowseConnect: copies the connection string,
// checks the output size and validates the string into the attribute table. 0, or -1 with
// the message posted; *warning is set when the validation warned.
static int16_t takeConnectString(Connection* con, ArgPair* text, SQLCHAR* in, SQLSMALLINT inLength,
                                 SQLCHAR* out, SQLSMALLINT outMax, bool* warning) {
    uint32_t id = copyArgument(text, in, inLength, -1);
    if (id != kMsgOk) {
        rcConAddError(con, id, 0, nullptr);
        return -1;
    }
    if (out && outMax < 0) {
        rcConAddError(con, kMsgInvalidStringLength, 0, nullptr);
        return -1;
    }
    int16_t v = asResult(rcConnStrValidate(con, textOf(text->text)));
    if (v < 0) return -1;
    *warning = v == 1;
    return 0;
}

SQLRETURN rcApiDriverConnect(Connection* con, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength,
                             SQLCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLength,
                             SQLUSMALLINT completion) {
    rcClearErrors(nullptr, con, nullptr);
    if (refuseWhenConnected(con)) return SQL_ERROR;
    ArgPair text;
    bool warning = false;
    bool traced = false;
    int16_t result = takeConnectString(con, &text, in, inLength, out, outMax, &warning);
    if (result == 0) {
        openOdbcTrace(con);
        MaskedText masked(text.text);
        rcTraceCall(con->odbcTrace,
                    "SQLDriverConnect(0x%08lx, 0x%04x, \"%-.600s\", %d, 0x%08lx, %d, 0x%08lx, %d)",
                    rcTracePtr(con), static_cast<unsigned>(rcTracePtr(window)), masked.buffer,
                    static_cast<int>(inLength), rcTracePtr(out), static_cast<int>(outMax),
                    rcTracePtr(outLength), static_cast<int>(completion));
        traced = true;
        if (completion > SQL_DRIVER_COMPLETE_REQUIRED) {
            // A completion the driver does not know reaches no connect step.
            rcConAddError(con, kMsgInvalidCompletion, 0, nullptr);
            result = -1;
        } else if (completion == SQL_DRIVER_NOPROMPT) {
            result = asResult(rcConConnect(con));
        } else {
            result = asResult(rcConDriverConnect(con, window, completion));
        }
        if (result == kNeedData) result = -1;
    }
    if (result == SQL_NO_DATA_FOUND) {
        // The user cancelled the login dialog: state and attributes stay as they are.
        freeArg(text);
        rcTraceReturn(con->odbcTrace, "SQLDriverConnect", SQL_NO_DATA_FOUND);
        return SQL_NO_DATA_FOUND;
    }
    if (result >= 0) {
        con->state = kConConnected;
        if (asResult(rcConnSetTranslation(con)) < 0) result = -1;
    }
    if (result >= 0 && out) {
        int32_t length = 0;
        result =
            asResult(rcConnStrBrowseOut(con, reinterpret_cast<char*>(out), outMax, &length, 0));
        if (outLength)
            *outLength = static_cast<SQLSMALLINT>(length > INT16_MAX ? INT16_MAX : length);
    }
    if (result < 0) {
        if (con->state == kConConnected) {
            rcConDisconnect(con);
            con->state = kConAllocated;
        }
        rcConnAttrClear(con);
    }
    freeArg(text);
    if (result == 0 && warning) result = 1;
    SQLRETURN rc = result < 0 ? SQL_ERROR : result;
    if (traced) rcTraceReturn(con->odbcTrace, "SQLDriverConnect", rc);
    return rc;
}

SQLRETURN rcApiBrowseConnect(Connection* con, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                             SQLSMALLINT outMax, SQLSMALLINT* outLength) {
    rcClearErrors(nullptr, con, nullptr);
    if (refuseWhenConnected(con)) return SQL_ERROR;
    ArgPair text;
    bool warning = false;
    bool traced = false;
    char* outText = reinterpret_cast<char*>(out);
    auto writeOut = [&](int browse) {
        int32_t length = 0;
        int16_t r = asResult(rcConnStrBrowseOut(con, outText, outMax, &length, browse));
        if (outLength)
            *outLength = static_cast<SQLSMALLINT>(length > INT16_MAX ? INT16_MAX : length);
        return r;
    };
    int16_t result = takeConnectString(con, &text, in, inLength, out, outMax, &warning);
    bool done = result < 0;
    if (!done) {
        openOdbcTrace(con);
        MaskedText masked(text.text);
        rcTraceCall(con->odbcTrace,
                    "SQLBrowseConnect(0x%08lx, \"%-.600s\", %d, 0x%08lx, %d, 0x%08lx)",
                    rcTracePtr(con), masked.buffer, static_cast<int>(inLength), rcTracePtr(out),
                    static_cast<int>(outMax), rcTracePtr(outLength));
        traced = true;
        result = writeOut(1);
        if (result < 0) {
            done = true;
        } else if (result == kNeedData) {
            con->state = kConNeedData;
            done = true;
        } else if (result == 1) {
            warning = true;
            result = 0;
        }
    }
    if (!done) {
        result = asResult(rcConConnect(con));
        if (result == kNeedData) {
            con->state = kConNeedData;
            result = writeOut(1);
            done = true;
        } else if (result >= 0) {
            con->state = kConConnected;
            if (asResult(rcConnSetTranslation(con)) < 0) result = -1;
        }
        if (result < 0) done = true;
    }
    if (!done && out) result = writeOut(0);
    // A browse that failed starts again from nothing: what it took stays out of the next one.
    if (result < 0) rcConnUndo(con);
    freeArg(text);
    if (result == 0 && warning) result = 1;
    SQLRETURN rc = result < 0 ? SQL_ERROR : result;
    if (traced) rcTraceReturn(con->odbcTrace, "SQLBrowseConnect", rc);
    return rc;
}

SQLRETURN rcApiDisconnect(Connection* con) {
    rcTraceCall(con->odbcTrace, "SQLDisconnect(0x%08lx)", rcTracePtr(con));
    rcClearErrors(nullptr, con, nullptr);
    SQLRETURN result = SQL_SUCCESS;
    if (con->state == kConInTransaction) {
        rcConAddError(con, kMsgInvalidTxnState, 0, nullptr);
        result = SQL_ERROR;
    } else if (con->state == kConConnected || con->state == kConWithStatements) {
        if (rcConnLoadTranslation(con, "") != SQL_SUCCESS) result = SQL_ERROR;
        while (result != SQL_ERROR && rcListCount(con->statements) > 0) {
            Statement* stmt = nullptr;
            rcListGet(con->statements, &stmt, 0);
            if (rcApiFreeStmt(stmt, SQL_DROP) != SQL_SUCCESS) {
                const char* detail = rcStringTableFind(kMsgStatementsNotFreed);
                if (detail)
                    rcConAddError(con, kMsgGeneralError, 0, detail);
                else
                    rcConAddError(con, kMsgMemoryError, 0, nullptr);
                result = SQL_ERROR;
            }
        }
        if (result != SQL_ERROR) result = rcConDisconnect(con) == 1 ? SQL_SUCCESS_WITH_INFO : 0;
    }
    if (result != SQL_ERROR) {
        con->state = kConAllocated;
        rcConnAttrClear(con);
    }
    if (con->odbcTrace) {
        rcTraceReturn(con->odbcTrace, "SQLDisconnect", result);
        rcTraceClose(con->odbcTrace);
        con->odbcTrace = nullptr;
        con->odbcTraceLevel = 0;
    }
    return result;
}
