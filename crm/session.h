// Sessions of the CRM layer: the layer's side of one connection, created by DrmBeginSession,
// which logs the user in to the product's database and reads the data source's options. The
// process keeps its live sessions in one list of at most 100; the first session loads the
// built-in dictionary, the end of the last one frees it and shuts the record manager down.
// Also the readers of the product's own settings (platform/settings.h) that the layer uses.
// The session list, the dictionary's load and free and the client numbers are guarded by the
// layer's state mutex (process_state.h); a session itself belongs to one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crm/btrieve_gateway.h"
#include "crm/crm_memory.h"

constexpr int kSessionLimit = -1101;     // "08004Cannot BeginSession."
constexpr int kSessionInvalid = -1104;   // "S1000Invalid Session handle."
constexpr int kSessionNoMemory = -1011;  // "S1001Out of Memory."
constexpr uint16_t kMaxSessions = 100;

constexpr size_t kDataSourceNameMax = 255;
constexpr size_t kLoginDirectoryMax = 255;
constexpr size_t kUserIdSize = 12;  // at most 11 characters and the NUL
constexpr size_t kUserIdMax = 11;
constexpr size_t kRightsWords = 9;
constexpr size_t kTableRightsSize = 50;
// The column text holds a column name (at most 32 characters), a few of them joined, or a rule's
// own explanation, the longest of which has 62 characters.
constexpr size_t kErrorColumnMax = 100;
constexpr size_t kErrorSubjectMax = 42;
constexpr size_t kErrorPathMax = 255;
// Owner names of the user file, from the product settings.
constexpr size_t kOwnerNameMax = 64;

// What a login gives a session; every database context the session opens takes a copy.
struct IsamLoginBlock {
    char dataSourceName[kDataSourceNameMax + 1];
    // The data directory with one trailing '/' (paths are bytes: the product's OEM conversion
    // is the identity on this platform and is applied nowhere).
    char dataDirectory[kLoginDirectoryMax + 1];
    char userId[kUserIdSize];  // upper case, NUL-terminated
    // Rights words 0 to 8 of the user record (word 6 already ANDed with word 0). A table's
    // rights come from the word its rights slot names: 1 read, 2 insert, 4 update, 8 delete;
    // in word 0, 0x200 lets the user see other users' private entries and 0x100 allows
    // private entries.
    uint16_t rights[kRightsWords];
    uint32_t journal;       // not 0: the change journal is on (system record, i16 at 60)
    uint32_t systemValue;   // system record u16 at 46, kept and not used further
    uint32_t privateEntry;  // user record i16 at 1090 (not 0: others' private entries hidden);
                            // 1 until the login sets it
    uint8_t tableRights[kTableRightsSize];  // one per special category code, 0 handed on as 1
};

// Closes every database context of a session's list, the last first, and frees the list.
using IsamDatabaseListFreeFn = void (*)(IsamList** databases);

// One live session: an element of the process-wide session list. The handle handed up is the
// element's address, registered as a live CrmHandleKind::kSession until SessionEnd.
// Trivially copyable: the list stores elements by value and keeps their addresses.
struct IsamSession {
    // The session's database contexts (IsamDatabase, 10 per block). The first database open
    // creates the list and sets freeDatabases; SessionEnd calls freeDatabases(&databases)
    // when the list exists (IsamListDestroy when no function was set).
    IsamList* databases;
    IsamDatabaseListFreeFn freeDatabases;

    // Error context shown once by DrmGetErrorText and cleared there: the column name, the
    // subject (a rule's subject word, or "In Table " and a table name), and the path of the
    // last failed file open (set by BtrvOpenFile).
    char errorColumn[kErrorColumnMax + 1];
    char errorSubject[kErrorSubjectMax + 1];
    char errorPath[kErrorPathMax + 1];

    // Record-manager client id: u32 process id (little-endian) at 0, zeros to 11, two station
    // letters at 12 and 13, u16 client number at 14. Unique among the live sessions of every
    // process of the machine (see SessionClientIdMake).
    uint8_t clientId[kBtrvClientIdSize];
    uint16_t clientNumber;  // unique among this process's live sessions, never 0

    // Set by the rule interpreter, shown as " (Rcode:%d) (Ecode:%ld)" and cleared.
    uint16_t lastRuleCode;
    int32_t lastRuleError;

    IsamLoginBlock login;

    // Options of the data source (IsamReadDsnOptions) and flags of the write path.
    char separator;            // joins the items of a multi-item text; default ','
    uint32_t visible;          // Visible, default 1
    uint16_t defaultLevel;     // DFLT_LEVEL, default 3
    uint16_t validationLevel;  // VALIDATN_LEVEL, default 15: 1 format, 2 values, 4 conflicts,
                               // 8 integrity
    uint32_t counterLayout;    // set at every database open by CounterLayoutProbe
    uint32_t autoLock;         // AutoLock, default 1
    uint32_t transactionFlag;  // 1 once logged in
    uint8_t trueDate;          // TrueDate, default 0
    uint8_t mrMs;              // Mr_Ms, default 0
    uint32_t softLock;         // SoftLock, default 0

    uint32_t groupMode;  // not 0 when the login opened the user file with the group owner name
    GroupNode* groups;   // the user's security groups in group mode, freed with the session

    // Product settings taken when the session was created, so that one session uses one set
    // throughout: the owner names of the user file (normal and group mode) and the default
    // user id, which bypasses the ownership and privacy rules and logs in to a single-user
    // database.
    char userFileOwner[kOwnerNameMax + 1];
    char userFileGroupOwner[kOwnerNameMax + 1];
    char defaultUserId[kUserIdSize];
};

// DrmBeginSession: creates a session, logs the user in to the data source's data directory
// and reads the data source's options. 0 with *session set, else the failing code with
// *session null and no session left behind: -4408 (data directory), -1101, -1011, the
// dictionary's code, or the login's (-1903 unknown user, -1905 wrong password, -44xx, ...).
// Buffers that held the password are wiped before it returns.
int DrmBeginSession(IsamSession** session, const char* userId, const char* password,
                    const char* dataSourceName);
// DrmEndSession: SessionEnd.
int DrmEndSession(IsamSession* session);

// Creates a session for the data source and appends it to the list, loading the dictionary
// when none is loaded (a failed load is retried by the next call). 0, kSessionLimit with 100
// sessions live, kSessionNoMemory, or the dictionary loader's code; *session null on failure.
int SessionCreate(IsamSession** session, const char* dataSourceName);
// Ends a live session: frees its group list, closes its database contexts and removes it; the
// last session also frees the list and the dictionary and shuts the record manager down.
// 0, or kSessionInvalid for a handle that is null, stale or not a session.
int SessionEnd(IsamSession* session);
// Ends every live session, the last in the list first.
void SessionEndAll();
// Number of live sessions.
uint16_t SessionCount();
// True when the handle is a live session (checked without dereferencing it).
bool SessionIsLive(const IsamSession* session);

// The client id of a session: process id at 0 (u32, little-endian), station letters
// 'A' + (pid / 26) % 26 and 'A' + pid % 26 at 12 and 13, the client number at 14 (u16).
void SessionClientIdMake(uint32_t processId, uint16_t clientNumber, uint8_t* clientId);

// Fills the session's options from the data source's entries in odbc.ini; a key that is
// absent or empty keeps its default (the defaults are set here first).
void IsamReadDsnOptions(IsamSession* session, const char* dataSourceName);

// A product setting of section [StartUp] and the like (platform/settings.h): the value's length
// with the value in out, or 0 with the default in out.
uint32_t ReadProductSetting(const char* section, const char* key, const char* defaultValue,
                            char* out, uint32_t outSize);
// True when the setting is found, is not "<none>" (any case) and, when expected is given,
// equals it in any case.
bool ProductSettingIs(const char* section, const char* key, const char* expected);
// [StartUp] ShowModuleErr is "YES" (any case).
bool ShowModuleErrEnabled();
