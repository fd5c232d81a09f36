// Database contexts, cursors and catalog objects of the CRM layer. Below a session the layer
// keeps database contexts (the storage interface calls them table handles): every DrmOpenTable
// makes a new one with its own files, table catalog and objects. Below a context live its
// objects: cursors on tables, which carry the table's open file, a record buffer, the column
// descriptors built from the dictionary, the key state and the permissions, and the catalog
// objects through which the engine lists tables, columns, indexes and types.
//
// Every context, object and cursor column handed up is registered as a live handle
// (process_state.h) from its creation to its close; the workers here look a handle up in that
// registry before they touch it, so a stale or foreign handle is refused with its invalid-handle
// code. The process-wide open-cursor and open-context counts are kept there as well. A context
// and its objects belong to one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crm/crm_files.h"
#include "crm/crm_memory.h"
#include "crm/session.h"

// Results of this module (texts in the string table).
constexpr int kDatabaseInvalid = -1010;       // "S1000Invalid database id."
constexpr int kDatabaseNoMemory = -1011;      // "S1001Out of Memory."
constexpr int kDatabaseBadPath = -1023;       // "08004Invalid path."
constexpr int kDatabaseLimit = -1027;         // "S1000Database limit reached."
constexpr int kDatabaseAccessDenied = -1032;  // "42000File access denied."
constexpr int kDatabaseBufferSmall = -1038;   // "S1000Buffer is too small."
constexpr int kDatabaseNoSuchDb = -1203;      // "08004No such database."
constexpr int kDatabaseNoSuchTable = -1305;   // "S0002No such table or object."
constexpr int kObjectInvalid = -1310;         // "S1000Invalid table id."
constexpr int kCursorLimit = -1311;           // "S1000Cannot open any more tables."
constexpr int kJournalFileMissing = -4438;    // "Missing Transaction File:PLRTRAN.PEL"

constexpr uint16_t kMaxDatabasesPerSession = 100;
constexpr uint16_t kDatabasesPerBlock = 10;
constexpr uint16_t kObjectsPerBlock = 10;
constexpr uint16_t kColumnsPerBlock = 10;

constexpr size_t kTableNameSize = 34;   // at most 33 characters and the NUL
constexpr size_t kColumnNameSize = 33;  // at most 32 characters and the NUL
constexpr size_t kKeyBufferSize = 255;
constexpr uint32_t kClientBufferMinimum = 2411;  // the journal's client lookup reads this much
constexpr uint32_t kJournalBufferSize = 12408;
constexpr uint16_t kNoSegment = 65535;

// Size-prefixed records of the catalog openers.
constexpr uint32_t kTableListRecordSize = 28;
constexpr uint32_t kColumnListRecordSize = 52;
constexpr uint32_t kIndexListRecordSize = 36;
constexpr uint32_t kTableStatsRecordSize = 12;
constexpr uint32_t kTypeInfoRecordSize = 44;
constexpr uint16_t kTypeInfoRows = 9;

// Object kinds (IsamCursor::kind).
enum IsamObjectKind : uint32_t {
    kObjectCursor = 0,
    kObjectColumnList = 1,
    kObjectTableList = 3,
    kObjectIndexList = 4,
    kObjectTypeInfoList = 7,
};

// DRM column types of the column descriptors.
enum DrmColumnType : uint32_t {
    kDrmTinyInt = 2,
    kDrmSmallInt = 3,
    kDrmInteger = 4,
    kDrmFloat = 7,
    kDrmChar = 10,
    kDrmLongChar = 12,
    kDrmDate = 101,
    kDrmTime = 102,
    kDrmVarChar = 104,
};

// Rights and permissions: on a table entry and a cursor.
enum IsamPermission : uint16_t {
    kPermRead = 1,
    kPermInsert = 2,
    kPermUpdate = 4,
    kPermDelete = 8,
    kPermAll = 15,
};

// Write modes of a cursor.
enum IsamWriteMode : uint8_t {
    kWriteNone = 0,
    kWriteInsert = 1,
    kWriteDelete = 2,
    kWriteUpdate = 3,
};

// Value kinds of a category table (the category record's byte 17).
enum CategoryValueKind : uint8_t {
    kCategoryList = 0,
    kCategoryDate = 1,
    kCategoryNumber = 2,
    kCategoryText = 3,
};

// Category owners.
enum CategoryOwner : uint8_t {
    kCategoryOwnerNone = 0,
    kCategoryOwnerClient = 1,
    kCategoryOwnerOpportunity = 2,
};

// What a category table's entry says of its category; copied into the cursor and into the
// columns that stand for the category. All zero for a dictionary table.
struct CategoryInfo {
    uint16_t code;              // Type_Id; for a category table the record-type code of its rows
    uint8_t lengthOrPrecision;  // Len_Precision
    uint8_t valueKind;          // CategoryValueKind (UDF_Type)
    uint8_t owner;              // CategoryOwner
    uint16_t clientTypes;       // Client_Type: bit 15 opportunity; bits 1, 2, 4 companies,
                                // individuals, contacts
};

// One SQL table of a database context's catalog with the session's rights on it. The array
// holds the dictionary tables under their table numbers (hidden ones stay zero), then the
// category tables. Entries begin with their name (EntrySearch and UniqueEntryName rely on it).
struct TableEntry {
    char name[kTableNameSize];  // NUL-terminated
    uint8_t file;               // dictionary file number of the rows' file
    uint16_t tableNumber;       // the entry's own place in the array
    uint16_t columnCount;       // columns shown to this session
    CategoryInfo category;      // category tables only
    uint8_t tableFlags;         // DictTableFlag; category tables take their combined table's
    uint16_t rights;            // IsamPermission
};

struct IsamDatabase;
struct IsamCursor;
struct HiddenRun;

// The change-journal context of a database context: filled at open when the journal switch
// of the login block is on.
struct JournalContext {
    IsamOpenFile* journalFile;      // PLRTRAN.PEL, opened for the journal
    IsamOpenFile* userFieldFile;    // PLRX.PEL, opened for the journal
    IsamOpenFile* opportunityFile;  // PLRO.PEL, opened for the journal (may be null)
    IsamOpenFile* clientFile;       // the context's own entry of PLRC.PEL
    uint16_t fileKind;              // kind of the file being written, set before each call
    uint8_t* buffer;                // kJournalBufferSize bytes, allocated on first use
    uint8_t* clientRecord;          // the context's client record buffer
    const uint8_t* newRecord;       // the image being written (for a delete, being deleted)
    const uint8_t* oldRecord;       // for an update, the image as it stands in the file
    uint32_t machineDbNumber;
    uint8_t groupMode;  // the session's: the maps follow the record layout of its mode
    uint8_t clientId[kBtrvClientIdSize];  // the session's client id
    char userId[kUserIdSize];
    uint32_t pending;  // an entry handed over and not yet written (0 between calls)
};

// A database context: one element of its session's database list, stored by value; the table
// handle is the element's address. Trivially copyable.
struct IsamDatabase {
    // The files part: the session, the data directory, the open-file list, the file-present
    // flags and sequence blocks per dictionary file, and the deferred closes.
    IsamFileContext files;

    IsamList* objects;  // IsamCursor, kObjectsPerBlock per block

    // Handles of the CRM files the context keeps open for its life (null when not had).
    IsamOpenFile* lockFile;         // PLRD.PEL, header byte 33
    IsamOpenFile* userFieldFile;    // PLRX.PEL, header byte 28
    IsamOpenFile* clientFile;       // PLRC.PEL, header byte 27
    IsamOpenFile* counterFile;      // PLRF.PEL, header byte 36
    IsamOpenFile* opportunityFile;  // PLRO.PEL, header byte 35
    IsamOpenFile* oppDetailFile;    // PLRQ.PEL, header byte 32
    IsamOpenFile* strategyFile;     // PLRW.PEL, header byte 30 (the library lock's file)
    IsamOpenFile* teamFile;         // PLRDIST.PEL, header byte 37

    // Record buffers: of the client file (at least kClientBufferMinimum bytes) and of the
    // opportunity detail file (header byte 32).
    uint8_t* clientRecord;
    uint32_t clientRecordSize;
    uint8_t* oppDetailRecord;
    uint32_t oppDetailRecordSize;

    // The table catalog.
    TableEntry* tables;
    uint16_t tableCount;

    // Record counts taken at open: of PLRX.PEL and of the file at header byte 33 (the row
    // count of the combined and category tables).
    uint32_t userFieldCount;
    uint32_t categoryRowCount;

    IsamSession* session;  // the same as files.session

    // Login flags derived at open, for the rules.
    uint8_t defaultUser;       // the user id is the default user id (KLOVUD)
    uint8_t seePrivate;        // rights word 0 has 0x200
    uint8_t noPrivate;         // rights word 0 lacks 0x100
    uint8_t privateLoginZero;  // the login's private-entry value is 0

    uint32_t libraryLockHeld;  // this context holds the strategy library lock

    JournalContext journal;

    // A copy of the session's login block; its journal value is the change-journal switch.
    IsamLoginBlock login;

    // Identifiers: the machine database number (system record) and the id counters with
    // their dates (stored dates). At open the counters stand at the day's first sequence; the
    // reads that move them past the day's highest ids wait for the first id handed out.
    uint32_t machineDbNumber;
    uint32_t clientCounter;
    uint8_t clientCounterDate[4];
    uint32_t oppCounter;
    uint8_t oppCounterDate[4];
    uint8_t idCountersStarted;  // IdCountersReset has run

    // Journal hand-off of the record writers: the before image read back for an update.
    uint8_t* beforeImage;
    uint32_t beforeImageSize;

    // record access, locks and journal
    // Ids that SeqIdGenerate handed out and no insert of this context has written yet, of a
    // client and of an opportunity: only a duplicate of such an id makes the insert retry.
    uint8_t freshClientId[24];
    uint8_t freshOppId[24];
    // Set from this context's Begin Transaction to its End or Abort.
    uint8_t transactionOpen;
    // Set while a transaction begun by WriteHold waits for the next write, which ends it.
    uint8_t writeHeld;
    // Per dictionary file: its sequence block was reserved inside the running transaction (an
    // Abort gives the block back).
    uint8_t sequenceInTransaction[kMaxCrmFiles];
};

// A column descriptor of a cursor (and, as copies, of a column list). Trivially copyable.
struct IsamColumn {
    IsamCursor* owner;
    char name[kColumnNameSize];
    uint32_t type;       // DrmColumnType
    uint32_t length;     // as shown to the engine
    uint32_t rowOffset;  // in the engine's row: the sum of the lengths before it
    // Long-value reads in pieces: the part not yet delivered.
    uint8_t* longBuffer;
    uint32_t longRemaining;
    uint32_t longCapacity;
    uint16_t number;         // 0-based
    uint32_t storageOffset;  // in the Btrieve record
    uint32_t writePosition;  // current write position (a storage offset)
    uint8_t storageType;     // 1..21
    uint32_t storageLength;
    uint8_t extra;  // category tables of value kind 2: the entry's length or precision
    // The dictionary's three flag bytes: the column flags (DictColumnFlag; an insert clears
    // bits 2 and 128 of them when they have bit 16), the default kind and the validation class.
    uint8_t flags;
    uint8_t defaultKind;
    uint8_t validation;
    // Write flags.
    uint8_t nullMark;       // no value given (NULL)
    uint8_t nullAllowed;    // NULL allowed in this write
    uint8_t updatable;      // updatable in this write
    uint8_t valueSet;       // a value was set
    uint8_t crossCheck;     // cross-column check number (0 = none)
    uint8_t partner;        // the related column (0-based) the check or a lock row reads
    CategoryInfo category;  // from the entry of the category the column stands for
};

// A cursor (kind 0) or catalog object: one element of its database's object list, stored by
// value; the object handle is the element's address. Trivially copyable.
struct IsamCursor {
    uint32_t kind;  // IsamObjectKind
    // The object's 32-bit id, written where a size-prefixed record carries the object handle:
    // unique among the live objects of the process, never 0 (see ObjectFromId).
    uint32_t id;
    IsamDatabase* database;
    // Itself for a cursor; the described cursor for column and index lists (null once that
    // cursor has closed).
    IsamCursor* base;
    char tableName[kTableNameSize];  // as given to the open
    uint16_t currentRow;  // catalog row; for the security-group table the group list position
    uint16_t rowCount;    // columns of a cursor, rows of a catalog object
    IsamList* columns;    // IsamColumn; none for table, index and type lists
    // Fetch state.
    uint32_t endOfData;
    uint32_t rowMissing;
    uint32_t alreadyRead;
    CategoryInfo category;   // from the table entry
    uint8_t file;            // dictionary file number
    uint16_t table;          // dictionary table number (the entry's place)
    uint16_t nextOperation;  // Btrieve read that continues a scan
    IsamOpenFile* handle;    // the table's open file (its position block); null for lists
    uint8_t key[kKeyBufferSize];
    uint32_t rowLength;     // the sum of the column lengths
    uint32_t recordLength;  // of the file, the record and before-image buffers
    uint8_t* record;
    uint8_t* beforeImage;
    uint16_t subRow;     // handed to the fetch-visibility rules
    uint8_t writeMode;   // IsamWriteMode
    uint8_t tableFlags;  // DictTableFlag
    // Key state.
    // firstKey is the 0-based index among the dictionary's key records of the table's first
    // key record. After DrmSetIndex the current key is firstKey + the index number, which
    // names key record keys[currentKey - 1]; while an index list is walked it counts the
    // table's keys from 1 instead.
    uint16_t firstKey;
    uint16_t keyCount;        // key records of the table; 0 = no index known
    uint16_t keyBuilt;        // bytes of key built
    uint16_t currentKey;      // 0 = none
    uint16_t currentSegment;  // kNoSegment = none
    uint8_t btrieveKey;       // key number for reads
    uint8_t indexFlags;       // flags of the current index
    uint16_t permissions;     // IsamPermission
    // The last long run of hidden records the cursor walked (hidden_runs.h), or null.
    HiddenRun* hiddenRun;
};

// Database contexts.

// DrmOpenTable's worker: opens a new database context of the session with a copy of the login
// block and appends it to the session's database list (created on the first open). 0 with
// *handle set; -1104 for a session that is not live, -1027, -1023, -1203, -1011, -4438, or the
// failure of a file open (*handle then set: the context stays until closed or the session ends).
int DatabaseOpen(IsamSession* session, IsamList** databases, IsamDatabase** handle,
                 const IsamLoginBlock* login);
// DrmCloseTable's worker: closes the context and everything it owns. -1010 for a handle that is
// not a live context of the list; else the file-closing result.
int DatabaseClose(IsamList* databases, IsamDatabase* handle);
// Closes every context of the list, the last first, and frees the list.
void DatabaseListFree(IsamList** databases);
// Builds the context's table catalog. 0 or the catalog's failure.
int DatabaseLoadTables(IsamDatabase* database);
// True when the handle is a live context (of the session, when one is given).
bool DatabaseIsLive(const IsamDatabase* database, const IsamSession* session = nullptr);

// Sets the present flag of every dictionary file: -1203 when a required file is absent.
int DataFilesCheck(const char* dataDirectory, IsamDatabase* database);
// True when the file exists in the data directory (a name holding '/' is taken alone).
bool DataFileExists(const char* dataDirectory, const char* fileName);

// Cursors and catalog objects.

// DrmOpenCursor's worker: a cursor on the table of that name (case-insensitive). 0 with
// *object set; -1010, -1311, -1305, -1032, -1011 or the file open's failure.
int CursorOpen(IsamSession* session, IsamDatabase* database, const char* tableName,
               uint32_t reserved, IsamCursor** object);
// DrmCloseCursor's worker: -1310 for an object that is not live in its database's list.
int ObjectClose(IsamSession* session, IsamCursor* object);
// Closes every object of the list, the last first, and frees the list.
void CursorListFree(IsamList** objects);
// True when the handle is a live object (of the database, when one is given).
bool ObjectIsLive(const IsamCursor* object, const IsamDatabase* database = nullptr);
// The live object of the database with that id, or nullptr.
IsamCursor* ObjectFromId(const IsamDatabase* database, uint32_t id);
// True when the handle is a live column of a live cursor (of that cursor, when given).
bool ColumnIsLive(const IsamColumn* column, const IsamCursor* cursor = nullptr);

// Catalog openers. Each fills the size-prefixed record (u32 fields, little-endian, written
// through common/byte_order.h); a size below the record's gives -1038. The first u32 of the
// record is its size, the second the object's id (a handle does not fit 32 bits here: the
// object itself comes back through *object, and ObjectFromId finds it by its id).
int TableListOpen(IsamDatabase* database, uint8_t* record, uint32_t size, IsamCursor** object);
int TypeInfoListOpen(IsamDatabase* database, uint8_t* record, uint32_t size, IsamCursor** object);
int IndexListOpen(IsamCursor* cursor, const char* indexNumber, uint8_t* record, uint32_t size,
                  IsamCursor** object);
int ColumnListOpen(IsamCursor* cursor, uint8_t* record, uint32_t size, IsamCursor** object);
int TableStatsGet(IsamCursor* cursor, uint8_t* record, uint32_t size);

// Locates the table's key records in the dictionary (tables above the last count as the last
// + 1): the cursor's first key record and key count; current key 0, segment none.
void IndexSegmentsLocate(IsamCursor* cursor);

// Column descriptors of a cursor.
int CursorColumnsBuild(IsamDatabase* database, IsamCursor* cursor);
void IsamBuildColumns(IsamDatabase* database, IsamCursor* cursor, IsamColumn* column,
                      uint16_t columnNumber, uint32_t* runningOffset);
// The cursor's column numbered `number` (0-based), or nullptr.
IsamColumn* CursorColumn(const IsamCursor* cursor, uint16_t number);

// The table entry of the context with that name (case-insensitive over 34 characters), or
// nullptr.
const TableEntry* TableEntryFind(const IsamDatabase* database, const char* name);
