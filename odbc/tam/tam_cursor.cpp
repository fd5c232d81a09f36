// Cursors of the storage layer on the engine side: opening one inside a shared open, moving,
// reading and writing columns, and the writes of rows.
#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "common/list.h"
#include "common/memory.h"
#include "crm/drm.h"
#include "odbc/connection.h"
#include "odbc/tam/tam.h"

namespace {

// Wraps each storage cursor in an engine cursor that also holds a table reference and an optional
// column cache. TamOpenCursor takes the table reference first and gives it back on any later
// failure; TamCloseCursor undoes both. Calls that move the cursor mark cached columns stale before
// they reach the storage layer, so values of the old row are not served again. Character data is
// translated on the way up in TamGetData and on the way down in TamSetColumn, while the remaining
// calls mostly pass straight through.
bool isCharacter(int16_t sqlType) { return sqlType == 1 || sqlType == 12 || sqlType == -1; }

// Gives back a reference that a failed open took; the release's failure, else rc.
int32_t giveBack(TamSession* s, IsamDatabase* table, int32_t rc) {
    int32_t release = TamCloseTable(s, table);
    return release ? release : rc;
}

}  // namespace

// Opens the table, translates the names, allocates the cursor and opens it below, in that order.
// From the table open on, each failure exit has to go through giveBack, or the table would stay
// referenced.
int32_t TamOpenCursor(TamSession* session, const char* qualifier, const char* databaseName,
                      const char* tableName, uint32_t, uint32_t, uint32_t mode, TamCursor** out) {
    if (!session || !out) return kTamBadParameter;
    *out = nullptr;
    IsamDatabase* table = nullptr;
    int32_t rc = TamOpenTable(session, databaseName ? databaseName : "",
                              (mode & kTamModeForUpdate) ? 1 : 0, &table);
    if (rc != 0) return rc;
    char name[kTamNameBuffer];
    char qual[kTamNameBuffer];
    if (tableName && (rc = TamTranslateDown(session, tableName, name, sizeof name)) != 0)
        return giveBack(session, table, rc);
    if (qualifier && (rc = TamTranslateDown(session, qualifier, qual, sizeof qual)) != 0)
        return giveBack(session, table, rc);
    auto* c = static_cast<TamCursor*>(rcAlloc(sizeof(TamCursor)));
    if (!c) return giveBack(session, table, kTamNoMemory);
    std::memset(c, 0, sizeof *c);
    c->table = table;
    // The no-cache bit is meant for this layer alone: it is kept in the cursor here and removed
    // from mode before the storage layer sees it.
    c->cacheEnabled = (mode & kTamModeNoCache) ? 0 : 1;
    mode &= ~kTamModeNoCache;
    rc = DrmOpenCursor(session->storage, table, tableName ? name : nullptr,
                       qualifier ? qual : nullptr, mode, &c->storage);
    // Only negative results are failures; a positive one keeps the cursor and is returned with it.
    // No cache exists yet, so freeing the cursor block is enough.
    if (rc < 0) {
        rcFree(c);
        return giveBack(session, table, rc);
    }
    *out = c;
    return rc;
}

// Every step runs even when an earlier one failed, so the cursor is gone afterwards whatever is
// returned. The storage cursor is closed before its table is released, and a failed release takes
// precedence over a failed close.
int32_t TamCloseCursor(TamSession* session, TamCursor* cursor) {
    if (!session || !cursor) return kTamBadParameter;
    // A list the storage layer answered without an object has nothing to close below.
    int32_t rc = cursor->storage ? DrmCloseCursor(session->storage, cursor->storage) : 0;
    int32_t release = cursor->table ? TamCloseTable(session, cursor->table) : 0;
    rcGetDataCacheFree(session, cursor);
    rcFree(cursor);
    return release ? release : rc;
}

// Unlike TamOpenCursor, this takes over a cursor that is already open. On failure the storage
// cursor stays with the caller, which must close it. The zeroed block leaves the cache off, so
// reads go straight to the storage layer. A table found in no entry is not stored, and closing
// then releases none.
int32_t TamWrapCursor(TamSession* session, IsamCursor* storage, IsamDatabase* table,
                      TamCursor** out) {
    if (!session || !out) return kTamBadParameter;
    *out = nullptr;
    auto* c = static_cast<TamCursor*>(rcAlloc(sizeof(TamCursor)));
    if (!c) return kTamNoMemory;
    std::memset(c, 0, sizeof *c);
    c->storage = storage;
    // Only a handle that some entry holds is referenced (and later released).
    for (uint32_t i = 0; i < rcListCount(session->openTables); ++i) {
        auto* e = static_cast<TamTableEntry*>(rcListAt(session->openTables, i));
        if (table && e->table == table) {
            ++e->references;
            c->table = table;
            break;
        }
    }
    *out = c;
    return 0;
}

// Any direction other than kTamFetchNext goes to the first row. The cache is reset before the
// move, so even a failed move makes the next read ask the storage layer.
int32_t TamFetch(TamSession* session, TamCursor* cursor, uint32_t direction) {
    rcGetDataCacheReset(session, cursor);
    return DrmFetch(session->storage, cursor->storage,
                    direction == kTamFetchNext ? kTamFetchNext : kTamFetchFirst);
}

int32_t TamSetIndex(TamSession* session, TamCursor* cursor, const char* indexName) {
    char name[kTamNameBuffer];
    if (indexName) {
        if (int32_t rc = TamTranslateDown(session, indexName, name, sizeof name)) return rc;
    }
    return DrmSetIndex(session->storage, cursor->storage, indexName ? name : nullptr);
}

// The key bytes go down as given; no translation is applied here.
int32_t TamMakeKey(TamSession* session, TamCursor* cursor, const void* value, uint32_t length,
                   uint32_t flags) {
    return DrmMakeKey(session->storage, cursor->storage, value, length, flags);
}

int32_t TamSeek(TamSession* session, TamCursor* cursor, uint32_t mode) {
    rcGetDataCacheReset(session, cursor);
    return DrmSeek(session->storage, cursor->storage, mode);
}

int32_t TamGetBookmark(TamSession* session, TamCursor* cursor, uint8_t* buffer, uint32_t length,
                       uint32_t* outLength) {
    return DrmGetBookmark(session->storage, cursor->storage, buffer, length, outLength);
}

int32_t TamGotoBookmark(TamSession* session, TamCursor* cursor, const uint8_t* bookmark,
                        uint32_t length) {
    rcGetDataCacheReset(session, cursor);
    return DrmGotoBookmark(session->storage, cursor->storage, bookmark, length);
}

int32_t TamRecordStamp(TamSession* session, TamCursor* cursor, uint64_t* stamp) {
    return DrmRecordStamp(session->storage, cursor->storage, stamp);
}

// A position selects a read from inside the value and travels as an 8-byte block: its own size,
// then the offset. Without one, null is passed and the block stays unused.
int32_t TamGetData(TamSession* session, TamCursor* cursor, uint32_t column, void* buffer,
                   uint32_t length, uint32_t* outLength, int16_t, const uint32_t* position,
                   int16_t sqlType) {
    uint8_t state[8];
    if (position) {
        wrU32(state, sizeof state);
        wrU32(state + 4, *position);
    }
    uint32_t got = 0;
    int32_t rc =
        DrmGetData(session->storage, cursor->storage, column, static_cast<uint8_t*>(buffer), length,
                   &got, position ? state : nullptr);
    if (outLength) *outLength = got;
    // Translation happens in place and only for character types with a value present. Its failure
    // is returned even though the bytes were already read.
    if (rc >= 0 && rc != kTamNullValue && isCharacter(sqlType) && buffer) {
        // The reported length may exceed the buffer. With length 10 and a value of 25, 10 bytes
        // are translated and outLength stays 25. With a value of 4 that grows to 5, outLength
        // becomes 5.
        uint32_t n = got < length ? got : length;
        uint32_t translated = n;
        if (int32_t t = TamTranslateUp(session, static_cast<char*>(buffer), n, length, &translated))
            return t;
        // A full (truncated) value keeps the storage layer's total length.
        if (outLength && n == got) *outLength = translated;
    }
    return rc;
}

int32_t TamGetColumn(TamSession* session, TamCursor* cursor, uint32_t column, void* buffer,
                     uint32_t length, uint32_t* outLength, int16_t cType, const uint32_t* position,
                     int16_t sqlType) {
    // Reads at a position bypass the cache, because a slot holds a value from its start. With
    // caching enabled but no cache built, rcGetDataCached falls back to TamGetData itself.
    if (!position && cursor->cacheEnabled)
        return rcGetDataCached(session, cursor, column, buffer, length, outLength, cType, sqlType);
    return TamGetData(session, cursor, column, buffer, length, outLength, cType, position, sqlType);
}

int32_t TamSetColumn(TamSession* session, TamCursor* cursor, uint32_t column, const void* value,
                     uint32_t length, uint32_t option, uint32_t, int16_t sqlType,
                     uint32_t nullFlag) {
    const void* data = value;
    std::vector<char> copy;
    Connection* con = session->connection;
    // Nulls, empty values, other types and connections without a driver-to-source translator go
    // down untouched, straight from the caller's memory.
    if (!nullFlag && con && con->driverToDataSource && length > 0 && isCharacter(sqlType) &&
        value) {
        // The translated copy has room for one byte more than the input. The vector is declared
        // outside this block because data points into it until DrmSetData has returned. A failed
        // translation leaves the column unset.
        copy.resize(static_cast<size_t>(length) + 1);
        uint32_t translated = 0;
        if (int32_t rc = TamTranslateValue(session, static_cast<const char*>(value), length,
                                           copy.data(), length + 1, &translated))
            return rc;
        data = copy.data();
        length = translated;
    }
    return DrmSetData(session->storage, cursor->storage, column, data, length, option, nullFlag);
}

// This wrapper and the write calls after it use session and cursor without a null check, so
// callers must pass both.
int32_t TamPrepareUpdate(TamSession* session, TamCursor* cursor, uint32_t mode) {
    return DrmPrepareUpdate(session->storage, cursor->storage, mode);
}

int32_t TamUpdate(TamSession* session, TamCursor* cursor) {
    return DrmUpdate(session->storage, cursor->storage);
}

int32_t TamDeleteRecord(TamSession* session, TamCursor* cursor) {
    return DrmDeleteRecord(session->storage, cursor->storage);
}

int32_t TamHoldWrite(TamSession* session, TamCursor* cursor, uint32_t hold) {
    return DrmHoldWrite(session->storage, cursor->storage, hold);
}

int32_t TamBeginStatement(TamSession* session) { return DrmBeginStatement(session->storage); }

int32_t TamEndStatement(TamSession* session) { return DrmEndStatement(session->storage); }

int32_t TamCompareValues(TamSession* session, const void* value1, uint32_t length1, uint32_t word1,
                         const void* value2, uint32_t length2, uint32_t word2, int32_t* result) {
    // The storage layer takes 16-bit lengths. Without this check a length of 65536 would be
    // narrowed to 0 and compared as an empty value.
    if (length1 > UINT16_MAX || length2 > UINT16_MAX) return kTamBadParameter;
    // A comparison needs no open cursor, so it also works without a session by using the global
    // one.
    return DrmCompareValues(session ? session->storage : DrmGlobalSession(), value1,
                            static_cast<uint16_t>(length1), word1, value2,
                            static_cast<uint16_t>(length2), word2, result);
}
