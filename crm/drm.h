// The storage side of the DRM interface: the entry points through which the engine reaches the
// CRM data layer, and nothing else of it. Handles are opaque: a session (IsamSession), a table
// handle (IsamDatabase, a database context), an object handle (IsamCursor: a cursor or a
// catalog object) and a column handle (a 32-bit value: the column's number within its cursor
// plus 1, as the catalog records carry it). DrmGlobalSession() stands for "no session" in the
// entries that accept a global call.
//
// Every entry returns a signed 32-bit result: 0 success; warnings 1004 (column is NULL) and
// 1006 (data truncated); failures -1001 and below, the layer's own codes lying in -4999..-4000
// (DrmGetErrorText gives their texts). Texts are NUL-terminated 8-bit strings. The catalog
// openers fill size-prefixed records of u32 fields (little-endian): the record's size, the
// object's 32-bit id and the attribute numbers under which DrmGetData returns each property of
// a row; the object itself comes back through the optional out handle.
#pragma once

#include <cstdint>

struct IsamSession;
struct IsamDatabase;
struct IsamCursor;

inline IsamSession* DrmGlobalSession() {
    return reinterpret_cast<IsamSession*>(static_cast<intptr_t>(-1));
}

// Sessions.
int DrmBeginSession(IsamSession** session, const char* userId, const char* password,
                    const char* dataSourceName);
int DrmEndSession(IsamSession* session);

// Database contexts. The table name and open mode of DrmOpenTable are not used.
int DrmOpenTable(IsamSession* session, const char* tableName, IsamDatabase** table,
                 uint32_t openMode);
int DrmCloseTable(IsamSession* session, IsamDatabase* table);

// Cursors and catalog objects.
int DrmOpenCursor(IsamSession* session, IsamDatabase* table, const char* tableName,
                  const char* qualifier, uint32_t mode, IsamCursor** object);
int DrmCloseCursor(IsamSession* session, IsamCursor* object);
int DrmOpenTableList(IsamSession* session, IsamDatabase* table, uint8_t* record, uint32_t size,
                     IsamCursor** object = nullptr);
int DrmOpenColumnList(IsamSession* session, IsamCursor* cursor, uint8_t* record, uint32_t size,
                      IsamCursor** object = nullptr);
int DrmOpenIndexList(IsamSession* session, IsamCursor* cursor, const char* indexNumber,
                     uint8_t* record, uint32_t size, IsamCursor** object = nullptr);
int DrmOpenTypeInfoList(IsamSession* session, IsamDatabase* table, uint8_t* record, uint32_t size,
                        IsamCursor** object = nullptr);
int DrmGetTableStats(IsamSession* session, IsamCursor* cursor, uint8_t* record, uint32_t size);

// Keys, positioning and bookmarks. Fetch directions: 0 (or bit 31) first, 1 next.
int DrmSetIndex(IsamSession* session, IsamCursor* cursor, const char* indexNumber);
int DrmMakeKey(IsamSession* session, IsamCursor* cursor, const void* value, uint32_t length,
               uint32_t first);
int DrmSeek(IsamSession* session, IsamCursor* cursor, uint32_t mode);
int DrmFetch(IsamSession* session, IsamCursor* object, uint32_t direction);
int DrmGetBookmark(IsamSession* session, IsamCursor* cursor, uint8_t* buffer, uint32_t length,
                   uint32_t* outLength);
int DrmGotoBookmark(IsamSession* session, IsamCursor* cursor, const uint8_t* bookmark,
                    uint32_t length);

// The stamp of the cursor's current record as the cursor last read or wrote it: two reads of a
// record give one stamp unless another client or position changed it in between.
int DrmRecordStamp(IsamSession* session, IsamCursor* cursor, uint64_t* stamp);

// Column data. state: the long-value read state {u32 size 8, u32 offset already read} or none.
int DrmGetData(IsamSession* session, IsamCursor* object, uint32_t columnOrAttribute,
               uint8_t* buffer, uint32_t length, uint32_t* outLength, const uint8_t* state);
int DrmSetData(IsamSession* session, IsamCursor* cursor, uint32_t column, const void* value,
               uint32_t length, uint32_t reserved, uint32_t nullFlag);

// Writes: mode 0 insert, 2 update.
int DrmPrepareUpdate(IsamSession* session, IsamCursor* cursor, uint32_t mode);
int DrmUpdate(IsamSession* session, IsamCursor* cursor);
int DrmDeleteRecord(IsamSession* session, IsamCursor* cursor);
// Holds the next write's transaction from now on (hold 1) or gives it up (0): WriteHold.
int DrmHoldWrite(IsamSession* session, IsamCursor* cursor, uint32_t hold);
// The writes of the session between the two calls become durable together at the end, each
// row change still atomic on its own: StatementBegin, StatementEnd.
int DrmBeginStatement(IsamSession* session);
int DrmEndStatement(IsamSession* session);

// Information, options, texts, comparison.
int DrmGetInfo(IsamSession* session, uint32_t item, uint8_t* buffer, uint32_t length,
               uint32_t* outLength);
int DrmSetOption(IsamSession* session, uint32_t option, uint32_t value);
int DrmGetErrorText(IsamSession* session, int32_t code, char* buffer, uint32_t length,
                    uint32_t* outLength);
int DrmCompareValues(IsamSession* session, const void* value1, uint16_t length1, uint32_t ignored1,
                     const void* value2, uint16_t length2, uint32_t ignored2, int32_t* result);

// Refused: DDL, filter and join pushdown (-1001 "S1000API not supported").
int DrmAddIndexColumn(void*, void*, void*, void*, void*);
int DrmCreateTable(void*, void*, void*, void*, void*, void*, void*);
int DrmCreateIndex(void*, void*, void*, void*);
int DrmDropTable(void*, void*, void*);
int DrmDropIndex(void*, void*, void*);
int DrmJoinStatistics(void*, void*, void*, void*);
int DrmSetFilter(void*, void*, void*, void*);
int DrmCheckSelectColumn(void*, void*, void*, void*, void*);
// Accepted without effect: transactions (each row change is its own Btrieve transaction), the
// foreign-key, privilege and procedure lists (no object; out arguments untouched), hints,
// predicates, procedures and views.
int DrmTransact(void*, void*);
int DrmOpenForeignKeyList(void*, void*, void*, void*, void*);
int DrmOpenTablePrivilegeList(void*, void*, void*, void*);
int DrmOpenColumnPrivilegeList(void*, void*, void*, void*, void*);
int DrmPrepareHint(void*, void*);
int DrmListProcedures(void*, void*, void*);
int DrmEvalPredicate(void*, void*, void*, void*, void*);
int DrmOpenProcedureList(void*, void*, void*, void*);
int DrmOpenProcColumnList(void*, void*, void*, void*);
int DrmOpenProcedure(void*, void*, void*, void*);
int DrmCallProcedure(void*, void*, void*, void*);
int DrmViewCreate(void*, void*, void*, void*, void*, void*);
int DrmViewDrop(void*, void*, void*);
int DrmViewRead(void*, void*, void*, void*, void*, void*, void*, void*, void*);
