// The Connection record behind an ODBC connection handle: state, statements, diagnostics,
// connection options and statement-option defaults, the connection-string attribute table,
// the translation DLL, type table, supported-function table, the storage session with the
// information values the storage layer announced, and the two trace handles. Creation,
// release, the attribute table and the accessors other subsystems read it through.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "odbc/diagnostics.h"
#include "values/type_table.h"

struct Environment;
struct List;
struct Statement;
struct TraceHandle;
struct TamSession;

// Connection states.
constexpr uint16_t kConAllocated = 1;
constexpr uint16_t kConNeedData = 2;  // a browse connect still needs attributes
constexpr uint16_t kConConnected = 3;
constexpr uint16_t kConWithStatements = 4;
constexpr uint16_t kConInTransaction = 5;

// Attribute table limits: values hold 512 characters, extra attribute names 15.
constexpr uint32_t kAttrValueSize = 513;
constexpr uint32_t kAttrMaxEntries = 39;
constexpr uint32_t kAttrStandardCount = 19;
constexpr uint32_t kAttrMaxExtra = kAttrMaxEntries - kAttrStandardCount;
constexpr uint32_t kExtraNameSize = 16;
constexpr uint32_t kQualifierSize = 257;  // 256 characters and a terminator
constexpr uint32_t kInfoTextSize = 129;   // storage information texts: 128 and a terminator

// Attribute kinds (bit flags).
constexpr uint16_t kAttrSelectsSource = 0x1;  // DSN, DRIVER
constexpr uint16_t kAttrRequired = 0x2;
constexpr uint16_t kAttrOptional = 0x4;
constexpr uint16_t kAttrHasValueList = 0x1000;

// Positions of the standard attributes in the table.
enum AttrIndex : uint32_t {
    kAttrDsn = 0,
    kAttrDriver = 1,
    kAttrUid = 2,
    kAttrPwd = 3,
    kAttrDbq = 4,
    kAttrCodePage = 5,
};

// One entry of the connection-string attribute table.
struct ConnAttr {
    const char* name;  // the key in connection strings and odbc.ini
    uint32_t label;    // string-table id of a browse label; 0 = none
    uint32_t given;    // nonzero once a value was taken for this connection
    uint16_t kind;
    char value[kAttrValueSize];
    List* allowedValues;  // browse texts when kind has kAttrHasValueList
    // The name of an extra attribute announced by the storage layer; name points here. Each
    // connection keeps its own, so allocating connections in two threads cannot mix them.
    char extraName[kExtraNameSize];
};

// Storage information block: values the storage layer announced at connect; every new
// statement copies it.
struct StorageInfo {
    uint32_t capabilities = 0;        // item 100
    uint32_t updateCapabilities = 0;  // item 101: bit 8 positioned row updates; 0 read-only
    uint32_t item102 = 0;
    uint32_t databaseChange = 0;  // global item 1: USE and the qualifier option may change it
    uint32_t item111 = 0;
    char* driverFileName = nullptr;   // global item 2, owned kInfoTextSize buffer
    uint32_t maxQualifierLength = 0;  // item 108
    char* qualifierTerm = nullptr;    // item 114, owned kInfoTextSize buffer
    uint32_t nonNullableColumns = 0;  // item 103
    uint32_t flags = 0;               // items 104-107 and 120-130 as the bits below
    uint32_t item119 = 0;
    uint32_t item118 = 0;
};

// Bits of StorageInfo::flags.
constexpr uint32_t kDrmFlagCaseTables = 0x1;      // item 105: names compare with case
constexpr uint32_t kDrmFlagCaseColumns = 0x2;     // item 106
constexpr uint32_t kDrmFlagCaseQualifiers = 0x4;  // item 107
constexpr uint32_t kDrmFlagItem104 = 0x10;
constexpr uint32_t kDrmFlagItem121 = 0x40;
constexpr uint32_t kDrmFlagUpperNames = 0x80;  // item 120
constexpr uint32_t kDrmFlagPrimaryKeys = 0x100;
constexpr uint32_t kDrmFlagForeignKeys = 0x200;
constexpr uint32_t kDrmFlagTablePrivileges = 0x400;
constexpr uint32_t kDrmFlagColumnPrivileges = 0x800;
constexpr uint32_t kDrmFlagProcedures = 0x1000;  // item 126
constexpr uint32_t kDrmFlagViews = 0x2000;
constexpr uint32_t kDrmFlagColumnsByName = 0x4000;
constexpr uint32_t kDrmFlagItem129 = 0x8000;
constexpr uint32_t kDrmFlagExtraWriteBack = 0x10000;  // item 130

// Transaction information of the storage layer, read at connect with the information block:
// items 115 (transaction capability), 116 (isolation options), 117 (default isolation) as
// the storage layer gave them. A bit of `known` is set for each item that could be read.
struct StorageTxnInfo {
    uint32_t known = 0;
    uint32_t capable = 0;
    uint32_t isolationOptions = 0;
    uint32_t defaultIsolation = 0;
};
constexpr uint32_t kTxnKnownCapable = 0x1;
constexpr uint32_t kTxnKnownOptions = 0x2;
constexpr uint32_t kTxnKnownDefault = 0x4;

// The connection's engine option block, copied by every new statement.
struct ConnEngineOptions {
    List* tablePasswords = nullptr;
    uint32_t switches = 0;
    uint16_t traceLevel = 0;  // level of the engine trace, the statements' DebugLevel
    uint16_t maxColumns = 0;  // MaxColSupport
};

// Statement option defaults: 14 words holding ODBC statement options 0..12 in the order
// below (word 6 holds none); the statement's own block has the same layout.
constexpr int kStmtDefaultWords = 14;
// The word of a statement option, or -1 for an option above 12.
int rcStmtOptionWord(SQLUSMALLINT option);
// Writes one statement option into a block of that layout; options above 12 are ignored.
void rcStmtOptionStore(SQLUSMALLINT option, SQLULEN* block, SQLULEN value);

constexpr uint32_t kFunctionSlots = 100;

class FpCallScope;  // values/expr_run.h

struct Connection {
    Environment* environment = nullptr;
    uint16_t state = 0;
    List* statements = nullptr;  // Statement pointers, unique
    DiagArea diag;

    // Connection options.
    SQLULEN accessMode = 0;            // 101
    SQLULEN autocommit = 0;            // 102
    SQLULEN loginTimeout = 0;          // 103
    SQLULEN txnIsolation = 0;          // 108
    SQLULEN translateOption = 0;       // 107, passed to every call of the translation DLL
    char* translateDllName = nullptr;  // 106, owned copy; null while none is loaded
    void* translateModule = nullptr;
    void* driverToDataSource = nullptr;   // the DLL's SQLDriverToDataSource
    void* dataSourceToDriver = nullptr;   // the DLL's SQLDataSourceToDriver
    char qualifier[kQualifierSize] = {};  // 109: the database path
    SQLULEN odbcCursors = 0;              // 110
    SQLULEN packetSize = 0;               // 112
    SQLULEN quietMode = 0;                // 111, a window handle
    SQLULEN stmtDefaults[kStmtDefaultWords] = {};

    // The connection's type table and type map. The rows are a plain block the connection
    // owns (released with it); the map belongs to the type subsystem.
    TypeTableRow* typeTable = nullptr;
    uint32_t typeTableRows = 0;
    TypeMapEntry* typeMap = nullptr;
    uint32_t typeMapCount = 0;
    const void* tableTypes = nullptr;  // table-type list of the type subsystem
    uint32_t tableTypeCount = 0;
    const uint32_t* engineStmtOptions = nullptr;  // {1151, 1153, 1171, 1172, 1173}
    uint32_t engineStmtOptionCount = 0;

    uint16_t functions[kFunctionSlots] = {};  // supported ODBC functions by number

    ConnAttr* attributes = nullptr;  // kAttrMaxEntries entries
    uint32_t attributeCount = 0;
    uint32_t dsnIndex = 0, driverIndex = 0, uidIndex = 0, pwdIndex = 0;

    TraceHandle* odbcTrace = nullptr;
    uint32_t odbcTraceLevel = 0;
    TamSession* session = nullptr;
    uint32_t passwordRequired = 0;  // global item 3
    uint32_t userIdRequired = 0;    // global item 4
    ConnEngineOptions engineOptions;
    uint32_t planSwitch = 0;
    StorageInfo storage;
    StorageTxnInfo txnInfo;
    uint16_t tspState = 0;
    uint32_t standardAttributeCount = 0;
    TraceHandle* engineTrace = nullptr;
    List* procedures = nullptr;        // in the storage session's memory
    char* dbmsName = nullptr;          // item 112, owned kInfoTextSize buffer
    uint16_t maxColumnNameLength = 0;  // item 110
    uint16_t maxTableNameLength = 0;   // item 109
    char* dbmsVersion = nullptr;       // item 113, owned kInfoTextSize buffer
    List* pendingOptions = nullptr;    // options set before the storage session exists

    // Taken by every exported function of the connection and its statements, around the body.
    std::recursive_mutex mutex;
    // The floating-point scope of the statement call running under the mutex, or null.
    FpCallScope* fpCall = nullptr;
};

// Creates the record with its defaults, attribute table and function table; 0, or 65535
// after posting 5136 on the environment (a half-made record is left in *out for rcConFree).
uint16_t rcConAlloc(Environment* env, Connection** out);
// Releases the record and what it owns; 0.
int rcConFree(Connection* con);

// Fills a fresh attribute table: the 19 keywords, then the extra attributes the storage layer
// names (global information item 6) up to 39 entries.
void rcConnAttrInit(ConnAttr* table, uint32_t* count, uint32_t* standardCount);
// The same with the extra names taken from a source of that item's form (for tests).
using ExtraNameSource = int32_t (*)(int32_t item, void* out, uint32_t length);
void rcConnAttrInitFrom(ConnAttr* table, uint32_t* count, uint32_t* standardCount,
                        ExtraNameSource source);
// The attribute whose name has length bytes and equals key without regard to case, or null.
ConnAttr* rcConnAttrFind(Connection* con, const char* key, size_t length);
// Clears the given flag and the value of every attribute.
void rcConnAttrClear(Connection* con);

const char* rcConGetQualifier(Connection* con);
// Makes name the current qualifier and opens it as the storage session's default table.
// On a storage failure the previous qualifier stays, the code is stored and 65535 returned.
// A name longer than 256 characters is refused the same way (code -1023, invalid path)
// without reaching the storage layer.
uint16_t rcConSetQualifier(Connection* con, const char* name, int32_t* storageCode);
uint16_t rcConGetUserId(Connection* con, char* buffer, uint32_t maximum, uint32_t* length);
const char* rcConGetDsn(Connection* con);
ConnEngineOptions* rcConGetStmtDefaults(Connection* con);
ConnEngineOptions* rcConGetStmtDefaultsTwin(Connection* con);
StorageInfo* rcConGetDrmInfo(Connection* con);
uint32_t rcConGetDrmCaps(Connection* con);
void rcConSetQryPlan(Connection* con, uint32_t on);
uint32_t rcConGetQryPlan(Connection* con);
uint16_t rcConnMaxColumnNameLen(Connection* con);
uint16_t rcConnMaxTableNameLen(Connection* con);
const char* rcConnGetDbmsName(Connection* con);
// Releases the four information texts a connect allocated (driver file name, qualifier term,
// DBMS name and version); disconnecting calls it.
void rcConFreeInfoTexts(Connection* con);
int rcStmtStackCheck(Statement* stmt);

// The default key names under which connecting looks the database path, user id and code
// page up in odbc.ini (messages 11261, 11263, 11353). Loaded once per process.
void rcConLoadKeyNames();
const char* rcConKeyNameDbq();
const char* rcConKeyNameUid();
const char* rcConKeyNameCodePage();
// The ANSI code page of the data as decimal text: the code-page table is Windows-1252.
void rcCodePageText(char* buffer, size_t size);

// Process-wide count of connections whose database is open, guarded by the engine lock (which
// is recursive: connecting may hold it across the count and the set-up of the first
// connection). Both return the count after the change; lowering stops at 0.
uint16_t rcConCountRaise();
uint16_t rcConCountLower();
uint16_t rcConCount();
