// The engine side of the storage interface: the Tam functions through which the engine calls
// the storage layer's Drm entry points. A TamSession belongs to one connection; it shares one
// storage-level open per table name with a reference count, passes names through the
// connection's translation library, and maps every storage result code to a message id.
#pragma once

#include <cstdint>

struct BlockPool;
struct Connection;
struct IsamDatabase;
struct IsamSession;
struct List;
struct Statement;

// Longest data source name and longest shared-open table name (the entry holds a qualifier).
constexpr uint32_t kTamDsnMax = 255;
constexpr uint32_t kTamTableNameMax = 255;
// Buffers the names going down are translated into.
constexpr uint32_t kTamUserIdBuffer = 129;
constexpr uint32_t kTamPasswordBuffer = 15;
constexpr uint32_t kTamNameBuffer = 65;
constexpr uint32_t kTamTextInfoMax = 128;

// Result codes the Tam functions give themselves.
constexpr int32_t kTamBadParameter = -1003;
constexpr int32_t kTamNoMemory = -1011;
constexpr int32_t kTamTranslationError = -5019;
constexpr uint16_t kTamNoMessage = 65535;

// One shared storage-level open.
struct TamTableEntry {
    uint16_t references;
    char name[kTamTableNameMax + 1];  // as the engine gave it, not translated
    IsamDatabase* table;
    uint32_t forUpdate;  // the first open's flag; an open not for update clears it
};

struct TamSession {
    uint32_t owner;
    Connection* connection;
    Statement* currentStatement;  // where translation failures are posted; else the connection
    uint32_t memoryPool;          // MemPool number, 0 until first needed
    List* openTables;             // TamTableEntry
    IsamSession* storage;
    uint32_t readOnly;
    IsamDatabase* defaultTable;  // null when none
    char dataSourceName[kTamDsnMax + 1];
    List* objects;  // made by the first object allocation
    BlockPool* strings;
};

// Creates the session and its storage session; nothing survives a failure. 0, -1011, -1003
// (data source name too long), -5019 (translation), or DrmBeginSession's result.
int32_t TamBeginSession(Connection* con, uint32_t owner, TamSession** out, const char* userId,
                        const char* password, uint32_t readOnly, const char* dataSourceName);
// Closes every open table whatever its count, frees the session and ends the storage session,
// even when a close fails; returns the first failure, else DrmEndSession's result.
int32_t TamEndSession(TamSession* session, uint32_t ignored);

// A handle to the shared open of name (one reference more). 0, or the failure.
int32_t TamOpenTable(TamSession* session, const char* name, uint32_t forUpdate,
                     IsamDatabase** table);
// Drops one reference; the last one closes the storage-level open. -1 for an unknown handle.
int32_t TamCloseTable(TamSession* session, IsamDatabase* table);
// Opens name for update and makes it the default table, releasing the previous default.
int32_t TamOpenDefaultTable(TamSession* session, const char* name);
// The reference count of the shared open of that handle, 0 when none (for the engine's checks).
uint16_t TamTableReferences(const TamSession* session, const IsamDatabase* table);

TamSession* TamGetSession(Connection* con);
// The connection's list of the storage layer's procedures (built at connect).
List* rcConGetProcedureList(Connection* con);
// Makes stmt the session's current statement (with its connection); returns stmt.
Statement* TamInitCallContext(TamSession* session, Statement* stmt, Connection* stmtConnection);

int32_t TamTransact(TamSession* session, uint32_t action);
// Test seam: while a hook is set, TamTransact hands each call to it (a nonzero answer becomes
// -1) instead of the storage layer. Returns the hook it replaces.
using TamTransactHook = int32_t (*)(TamSession* session, uint32_t action);
TamTransactHook TamSetTransactHook(TamTransactHook hook);
int32_t TamSetOption(TamSession* session, uint32_t option, uint32_t value);
int32_t TamSetGlobalOption(uint32_t option, uint32_t value);
// Items 112, 113, 114 are texts: out points to a char* of at least 129 bytes. Every other item
// is read into out with the given length. 0, or the storage result.
int32_t TamGetInfo(TamSession* session, int32_t item, void* out, uint32_t length);
// Without a session: item 2 is a text of at most 128 characters and a terminator read into
// out; every other item is a value of length bytes.
int32_t TamGetGlobalInfo(int32_t item, void* out, uint32_t length);

// The storage layer's own text for one of its result codes. Empties the buffer first;
// returns the storage layer's result (0 when a text was found).
int32_t TamGetErrorText(TamSession* session, int32_t code, char* buffer, uint32_t maximum,
                        uint32_t* length);
// String-table message id of a storage result code; 65535 when the code has none.
uint16_t TamErrorMessageId(int32_t code);

// Passes a name or value to the storage layer: through the connection's translation library
// when one is loaded, else copied. The result with its terminator must fit in size bytes.
// 0, -1003 (too long) or -5019 (the library refused; posted on the current statement or the
// connection).
int32_t TamTranslateDown(TamSession* session, const char* value, char* buffer, uint32_t size);
// The same for a value of inLength bytes into out (outMax bytes with the terminator); the
// translated length goes to outLength. in and out may be the same buffer.
int32_t TamTranslateValue(TamSession* session, const char* in, uint32_t inLength, char* out,
                          uint32_t outMax, uint32_t* outLength);

// Passes a character value read from the storage layer back through the translation library
// (data source to driver), in place over length bytes of a buffer of maximum bytes; the new
// length goes to outLength. 0 without a library; -5019 when it refuses (posted).
int32_t TamTranslateUp(TamSession* session, char* value, uint32_t length, uint32_t maximum,
                       uint32_t* outLength);
// Translates a character value (SQL types 1, 12, -1) in place from the data source's form
// when the connection has a translation library; on failure posts 11088 with native code
// -5019 and the library's text on stmt (on the connection when stmt is null) and returns
// 65535. 0 otherwise. Until statements carry their connection, the session is passed.
uint16_t TamTranslateChars(TamSession* session, Statement* stmt, int16_t sqlType, char* value,
                           uint32_t length, uint32_t maximum);

// ---- Cursors and rows ----

struct IsamCursor;

// Open mode bit that keeps a cursor's reads out of the prefetch cache.
constexpr uint32_t kTamModeNoCache = 0x1000;
// Open mode bit of an open for update.
constexpr uint32_t kTamModeForUpdate = 0x4;
constexpr uint32_t kTamFetchNext = 1;
constexpr uint32_t kTamFetchFirst = 0x80000000u;
constexpr int32_t kTamNullValue = 1004;

// The GetData prefetch cache: most columns a cursor's cache announces, and the longest column
// that gets a slot.
constexpr uint32_t kTamCacheMaxColumns = 300;
constexpr uint32_t kTamCacheMaxSlot = 256;

// One column of a cursor's prefetch cache. Offsets and lengths are 32-bit: 300 slots of 256
// bytes pass 65535.
struct GetDataCacheEntry {
    uint32_t notCacheable;    // the column's length is not 1 to 256: always read from storage
    uint32_t stale;           // the slot does not hold the current row's value
    uint32_t columnId;        // storage column number; the key of the sort and the search
    uint32_t slotOffset;      // in the data buffer
    uint32_t slotLength;      // the column's declared length
    uint32_t returnedLength;  // of the value last read into the slot
    uint8_t* slot;
    uint32_t isNull;  // the last read gave 1004
};

// The engine's handle of a storage cursor or catalog object. A zero-filled cursor has an empty,
// disabled prefetch cache.
struct TamCursor {
    IsamDatabase* table;  // whose shared open this cursor holds one reference of; null: none
    IsamCursor* storage;
    // Prefetch cache.
    uint16_t cacheCapacity;           // columns announced at set-up
    GetDataCacheEntry* cacheEntries;  // sorted by column id once built
    uint32_t cacheArraySize;          // entries allocated; no add goes past it
    uint32_t cacheAdded;
    uint32_t cacheDataSize;  // sum of the slot lengths, each rounded up to a multiple of 4
    uint32_t cacheBuilt;
    uint32_t cacheEnabled;  // opened without mode bit 0x1000, and not more than 300 columns
    uint8_t* cacheData;     // one block holding every slot
};

// Opens tableName of the shared open of databaseName. Mode bit 0x1000 turns the prefetch
// cache off; bit 4 opens the shared open for update. Nothing survives a failure.
int32_t TamOpenCursor(TamSession* session, const char* qualifier, const char* databaseName,
                      const char* tableName, uint32_t ignored1, uint32_t ignored2, uint32_t mode,
                      TamCursor** out);
// Closes the storage cursor, releases the table reference and frees the cursor. The release's
// failure when it fails, else the close result.
int32_t TamCloseCursor(TamSession* session, TamCursor* cursor);
// Wraps a cursor the storage layer opened itself; one more reference of the table's entry.
int32_t TamWrapCursor(TamSession* session, IsamCursor* storage, IsamDatabase* table,
                      TamCursor** out);
// Direction 1 is next, every other value first. -1603: no more rows.
int32_t TamFetch(TamSession* session, TamCursor* cursor, uint32_t direction);
int32_t TamSetIndex(TamSession* session, TamCursor* cursor, const char* indexName);
int32_t TamMakeKey(TamSession* session, TamCursor* cursor, const void* value, uint32_t length,
                   uint32_t flags);
int32_t TamSeek(TamSession* session, TamCursor* cursor, uint32_t mode);
int32_t TamGetBookmark(TamSession* session, TamCursor* cursor, uint8_t* buffer, uint32_t length,
                       uint32_t* outLength);
int32_t TamGotoBookmark(TamSession* session, TamCursor* cursor, const uint8_t* bookmark,
                        uint32_t length);
// The stamp of the cursor's current record as the cursor last read or wrote it: DrmRecordStamp.
int32_t TamRecordStamp(TamSession* session, TamCursor* cursor, uint64_t* stamp);
// Reads a column (or a catalog attribute). position: offset already read of a long value, or
// null. Character values (SQL types 1, 12, -1) come back through the translation library.
// 1004 for NULL (never translated).
int32_t TamGetData(TamSession* session, TamCursor* cursor, uint32_t column, void* buffer,
                   uint32_t length, uint32_t* outLength, int16_t cType, const uint32_t* position,
                   int16_t sqlType);
// The same through the cursor's prefetch cache when it is enabled and no long-value position
// is given.
int32_t TamGetColumn(TamSession* session, TamCursor* cursor, uint32_t column, void* buffer,
                     uint32_t length, uint32_t* outLength, int16_t cType, const uint32_t* position,
                     int16_t sqlType);
// Sets a column. A character value passes the translation library as a driver-owned copy;
// the caller's buffer is never written.
int32_t TamSetColumn(TamSession* session, TamCursor* cursor, uint32_t column, const void* value,
                     uint32_t length, uint32_t option, uint32_t ignored, int16_t sqlType,
                     uint32_t nullFlag);
// Mode 0 prepares an insert, 2 an update.
int32_t TamPrepareUpdate(TamSession* session, TamCursor* cursor, uint32_t mode);
int32_t TamUpdate(TamSession* session, TamCursor* cursor);
int32_t TamDeleteRecord(TamSession* session, TamCursor* cursor);
// hold 1: the next TamUpdate or TamDeleteRecord's transaction begins now, so that the reads up
// to it see the records as no other client can change them; hold 0: ends such a transaction
// that no write ended, writing nothing.
int32_t TamHoldWrite(TamSession* session, TamCursor* cursor, uint32_t hold);
// The row changes of one statement between the two calls become durable together when
// TamEndStatement returns 0 (one sync), each row still written or undone on its own; the
// statement's own reads see its earlier rows. A failed end keeps none of them.
int32_t TamBeginStatement(TamSession* session);
int32_t TamEndStatement(TamSession* session);
// Case-insensitive comparison of two character values; the sign goes to result. Lengths above
// 65535 are refused (-1003) rather than cut.
int32_t TamCompareValues(TamSession* session, const void* value1, uint32_t length1, uint32_t word1,
                         const void* value2, uint32_t length2, uint32_t word2, int32_t* result);

// ---- GetData prefetch cache ----
// The executor announces the columns a statement reads from a cursor (Init, AddColumn per
// column, Build); each value is then fetched from the storage layer once per row. Moves make
// every slot stale; TamCloseCursor frees the cache. The session argument of the set-up calls is
// not read.

// Sizes the cache for count columns. Above 300 the cache is turned off for good; 0 frees it
// (a new set-up may follow). On a built cache only the capacity changes. 0, or -1011.
int32_t rcGetDataCacheInit(TamSession* session, TamCursor* cursor, uint32_t count);
// Adds one column with its declared length; ignored when built, full, unsized or disabled.
int32_t rcGetDataCacheAddColumn(TamSession* session, TamCursor* cursor, uint32_t columnId,
                                uint32_t length);
// Lays the slots out in one block and sorts the entries. 0, or -1011 (the cache is emptied).
int32_t rcGetDataCacheBuild(TamSession* session, TamCursor* cursor);
// Makes every slot stale.
int32_t rcGetDataCacheReset(TamSession* session, TamCursor* cursor);
// The cached read behind TamGetColumn. A column without a slot is read with TamGetData. A
// slot's value goes to the caller cut to the buffer (5003 when cut), with the length copied;
// NULL is never kept (1004 each time), nor is a failed read.
int32_t rcGetDataCached(TamSession* session, TamCursor* cursor, uint32_t column, void* buffer,
                        uint32_t length, uint32_t* outLength, int16_t cType, int16_t sqlType);
// Frees the entries and the data buffer; the cache is left empty.
int32_t rcGetDataCacheFree(TamSession* session, TamCursor* cursor);

constexpr int32_t kTamTruncated = 5003;

// ---- Catalog lists ----

// Size values of the engine's catalog descriptors.
constexpr uint32_t kTamColumnListDescSize = 80;
constexpr uint32_t kTamIndexListDescSize = 72;
constexpr uint32_t kTamTableListDescSize = 48;
constexpr uint32_t kTamForeignKeyDescSize = 48;
constexpr uint32_t kTamPrivilegeDescSize = 36;
constexpr uint32_t kTamTableStatsDescSize = 40;

// Each list descriptor holds its pin: a TamCursor wrapping the catalog object, which holds a
// reference of the table's shared open. Rows come by TamFetch on the pin, properties by
// TamGetColumn with the attribute numbers below; TamCloseCursor on the pin ends the list.
struct TamColumnListDesc {
    uint32_t size;
    TamCursor* pin;
    uint32_t rowCount;
    uint32_t name, number, storageType, attribute12, length, flags, precision, scale, attribute9,
        attribute11;
};
struct TamIndexListDesc {
    uint32_t size;
    TamCursor* pin;
    uint32_t rowCount;
    uint32_t name, flags, segment, column, descending, columnName;
};
struct TamTableListDesc {
    uint32_t size;
    TamCursor* pin;
    uint32_t name, kind, lastWord, recordCount, attribute4;
};
struct TamForeignKeyDesc {
    uint32_t size;
    TamCursor* pin;
    uint32_t words[10];
};
struct TamPrivilegeDesc {
    uint32_t size;
    TamCursor* pin;
    uint32_t words[7];
};
struct TamTableStatsDesc {
    uint32_t size;
    uint32_t recordCount;
    uint32_t pageCount;
};

// The size argument must cover the descriptor (else -1038); the descriptor's first field
// then holds its size value.
int32_t TamOpenColumnList(TamSession* session, TamCursor* cursor, const char* columnName,
                          TamColumnListDesc* desc, uint32_t size);
int32_t TamOpenIndexList(TamSession* session, TamCursor* cursor, const char* indexName,
                         TamIndexListDesc* desc, uint32_t size);
int32_t TamOpenTableList(TamSession* session, const char* databaseName, uint32_t ignored1,
                         uint32_t ignored2, uint32_t ignored3, TamTableListDesc* desc,
                         uint32_t size);
int32_t TamOpenForeignKeyList(TamSession* session, TamCursor* primary, TamCursor* foreign,
                              TamForeignKeyDesc* desc, uint32_t size);
int32_t TamOpenTablePrivilegeList(TamSession* session, TamCursor* cursor, TamPrivilegeDesc* desc,
                                  uint32_t size);
int32_t TamOpenColumnPrivilegeList(TamSession* session, TamCursor* cursor, const char* columnName,
                                   TamPrivilegeDesc* desc, uint32_t size);
int32_t TamGetTableStats(TamSession* session, TamCursor* cursor, TamTableStatsDesc* desc,
                         uint32_t size);

// ---- Type list objects ----

constexpr uint16_t kTamObjectTypeList = 1;

struct TamObject {
    uint16_t kind;
    uint8_t record[44];  // the storage layer's type-list record
    IsamCursor* object;  // its catalog object once opened
};

// One row of the storage layer's type list; texts live in the session's string pool.
struct TamTypeRow {
    int16_t type;
    const char* name;
    const char* prefix;
    const char* suffix;
    const char* createParams;
    uint32_t attributes;
    // The type's precision as the storage layer reports it: its maximum length for every type
    // (18 for currency 5, the maximum scale for numeric 103). The engine's type table takes a
    // variable-length type's length from it; the type-list row has no length of its own.
    uint32_t precision;
    int16_t minScale;
    uint32_t maxScale;
    const char* localName;
};

int32_t TamAllocObject(TamSession* session, TamObject** out, uint16_t kind);
// Row 1 opens the list and fetches the first type, any other number the next. -1603 after
// the last type; an object of another kind gives its kind.
int32_t TamFetchObject(TamSession* session, TamObject* object, uint32_t row, TamTypeRow* out);
int32_t TamCloseObject(TamSession* session, TamObject* object);

// What a type row derives from the storage type and its flags word.
uint32_t TamTypeAttributes(int16_t type, uint32_t flags);
const char* TamTypeLiteralAffix(int16_t type);  // prefix and suffix alike; null for none
const char* TamTypeCreateParams(int16_t type, uint32_t createFlag);

// ---- Procedures, views, DDL and pushdown ----

constexpr uint32_t kTamProcNameSize = 60;  // 59 characters and a terminator
constexpr uint32_t kTamProcNameKind = 16;  // the column row that carries the name

struct TamProcColumn {
    uint32_t value;
    uint32_t kind;
};
struct TamProcedure {
    char name[kTamProcNameSize];
    List* columns;  // TamProcColumn
    uint32_t number;
    uint16_t namePosition;
};

// Builds the list of the storage layer's procedures (in the session's memory); 0, -1011, or
// -1003 when a procedure has no name row.
int32_t TamListProcedures(TamSession* session, List** out);
// The first procedure with a name row at that column position whose name equals name without
// regard to case; null when none.
TamProcedure* TamFindProcedure(List* procedures, const char* name, uint32_t position);
int32_t TamOpenProcedure(TamSession* session, const char* databaseName, const char* name,
                         TamCursor** out);
int32_t TamCallProcedure(TamSession* session, TamCursor* procedure, uintptr_t word1,
                         uintptr_t word2);
int32_t TamOpenProcedureList(TamSession* session, const char* databaseName, TamTableListDesc* desc,
                             uint32_t size);
int32_t TamOpenProcColumnList(TamSession* session, TamCursor* procedure, TamColumnListDesc* desc,
                              uint32_t size);

int32_t TamViewCreate(TamSession* session, const char* databaseName, const char* viewName,
                      uintptr_t word1, uintptr_t word2, uintptr_t word3);
int32_t TamViewRead(TamSession* session, const char* databaseName, const char* viewName,
                    char* buffer, uintptr_t word1, uintptr_t word2, uintptr_t word3,
                    uintptr_t word4, uintptr_t word5);
int32_t TamViewDrop(TamSession* session, const char* databaseName, const char* viewName);

// DDL, in the storage interface's shapes: a table is created and dropped through an object of
// the storage layer, an index by database and index name (the cursor TamCreateIndex gives is
// the index object), and a column of a table or index being created is added with
// TamAddIndexColumn on that object, its description becoming the 20-byte column record. The
// engine's DDL execution maps its statements onto these calls; this storage layer answers
// every one of them with -1001 ("S1000API not supported").
int32_t TamCreateTable(TamSession* session, TamCursor* object, const char* tableName,
                       uintptr_t word1, uintptr_t word2, uintptr_t word3, uintptr_t word4);
int32_t TamDropTable(TamSession* session, TamCursor* object, const char* tableName);
int32_t TamCreateIndex(TamSession* session, const char* databaseName, const char* indexName,
                       uint32_t ignored1, uint32_t ignored2, TamCursor** out);
int32_t TamDropIndex(TamSession* session, const char* databaseName, const char* indexName);
// The caller's index column description: two u32, two u16, one u32.
struct TamIndexColumn {
    uint32_t value1, value2;
    uint16_t value3, value4;
    uint32_t value5;
};
int32_t TamAddIndexColumn(TamSession* session, TamCursor* index, const char* columnName,
                          const TamIndexColumn* column, uint32_t ignored1, uint32_t ignored2,
                          uint32_t* out);
int32_t TamSetFilter(TamSession* session, TamCursor* cursor, void* filter, void* data);
int32_t TamCheckSelectColumn(TamSession* session, uintptr_t word1, uintptr_t word2, uintptr_t word3,
                             uintptr_t word4);
// hint: 32-bit size in bytes, then words; odd positions hold TamCursor handles, replaced by
// their storage handles in the copy handed down.
int32_t TamPrepareHint(TamSession* session, const uintptr_t* hint);
int32_t TamEvalPredicate(TamSession* session, uintptr_t word1, uintptr_t word2, uintptr_t word3,
                         uintptr_t word4);
int32_t TamJoinStatistics(TamSession* session, uintptr_t word1, uintptr_t word2, uintptr_t word3);
int32_t TamNop2(uintptr_t, uintptr_t);
int32_t TamNop3(uintptr_t, uintptr_t, uintptr_t);
