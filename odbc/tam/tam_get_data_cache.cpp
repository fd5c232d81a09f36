// The GetData prefetch cache of a Tam cursor: one slot per short column that a statement reads,
// all slots in one block, filled from the storage layer on the first read of a row and served
// from there until the cursor moves. Relies on TamGetData for the storage read (so slot values
// have already passed the translation library) and on the engine's plain blocks for memory.
#include <algorithm>
#include <cstring>

#include "common/memory.h"
#include "odbc/tam/tam.h"

namespace {

void freeCache(TamCursor* c) {
    rcFree(c->cacheEntries);
    rcFree(c->cacheData);
    c->cacheEntries = nullptr;
    c->cacheData = nullptr;
    c->cacheCapacity = 0;
    c->cacheArraySize = 0;
    c->cacheAdded = 0;
    c->cacheDataSize = 0;
    c->cacheBuilt = 0;
}

// The entry of a column among the added ones (sorted once built), or null.
GetDataCacheEntry* findEntry(TamCursor* c, uint32_t column) {
    GetDataCacheEntry* first = c->cacheEntries;
    GetDataCacheEntry* last = first + c->cacheAdded;
    GetDataCacheEntry* e = std::lower_bound(
        first, last, column,
        [](const GetDataCacheEntry& entry, uint32_t id) { return entry.columnId < id; });
    return e != last && e->columnId == column ? e : nullptr;
}

}  // namespace

int32_t rcGetDataCacheInit(TamSession*, TamCursor* cursor, uint32_t count) {
    if (!cursor) return kTamBadParameter;
    if (count > kTamCacheMaxColumns) cursor->cacheEnabled = 0;
    if (count == 0) {
        freeCache(cursor);
        return 0;
    }
    if (!cursor->cacheEnabled) return 0;
    cursor->cacheCapacity = static_cast<uint16_t>(count);
    // A larger count before the build widens the array, so that every add has room.
    if (!cursor->cacheBuilt && count > cursor->cacheArraySize) {
        void* block = cursor->cacheEntries;
        if (rcRealloc(&block, count * sizeof(GetDataCacheEntry)) != 0) {
            freeCache(cursor);
            return kTamNoMemory;
        }
        cursor->cacheEntries = static_cast<GetDataCacheEntry*>(block);
        cursor->cacheArraySize = count;
    }
    return 0;
}

int32_t rcGetDataCacheAddColumn(TamSession*, TamCursor* cursor, uint32_t columnId,
                                uint32_t length) {
    if (!cursor || cursor->cacheBuilt || !cursor->cacheEntries || !cursor->cacheEnabled) return 0;
    // An add past the announced count is ignored.
    if (cursor->cacheAdded >= cursor->cacheCapacity || cursor->cacheAdded >= cursor->cacheArraySize)
        return 0;
    GetDataCacheEntry& e = cursor->cacheEntries[cursor->cacheAdded];
    e = GetDataCacheEntry{};
    e.columnId = columnId;
    if (length >= 1 && length <= kTamCacheMaxSlot) {
        e.stale = 1;
        e.slotOffset = cursor->cacheDataSize;
        e.slotLength = length;
        cursor->cacheDataSize += (length + 3) & ~3u;
    } else {
        e.notCacheable = 1;
    }
    ++cursor->cacheAdded;
    return 0;
}

int32_t rcGetDataCacheBuild(TamSession*, TamCursor* cursor) {
    if (!cursor || cursor->cacheBuilt || !cursor->cacheEntries || !cursor->cacheEnabled) return 0;
    if (cursor->cacheDataSize > 0) {
        cursor->cacheData = static_cast<uint8_t*>(rcAlloc(cursor->cacheDataSize));
        if (!cursor->cacheData) {
            freeCache(cursor);
            return kTamNoMemory;
        }
    }
    GetDataCacheEntry* first = cursor->cacheEntries;
    GetDataCacheEntry* last = first + cursor->cacheAdded;
    for (GetDataCacheEntry* e = first; e != last; ++e)
        if (!e->notCacheable) e->slot = cursor->cacheData + e->slotOffset;
    std::sort(first, last, [](const GetDataCacheEntry& a, const GetDataCacheEntry& b) {
        return a.columnId < b.columnId;
    });
    cursor->cacheBuilt = 1;
    return 0;
}

int32_t rcGetDataCacheReset(TamSession*, TamCursor* cursor) {
    if (!cursor || !cursor->cacheEntries) return 0;
    for (uint32_t i = 0; i < cursor->cacheAdded; ++i) cursor->cacheEntries[i].stale = 1;
    return 0;
}

int32_t rcGetDataCached(TamSession* session, TamCursor* cursor, uint32_t column, void* buffer,
                        uint32_t length, uint32_t* outLength, int16_t cType, int16_t sqlType) {
    // Only a built cache has slots to serve from.
    GetDataCacheEntry* e = cursor->cacheEnabled && cursor->cacheBuilt && cursor->cacheEntries
                               ? findEntry(cursor, column)
                               : nullptr;
    if (!e || e->notCacheable)
        return TamGetData(session, cursor, column, buffer, length, outLength, cType, nullptr,
                          sqlType);
    int32_t rc = 0;
    if (e->stale) {
        std::memset(e->slot, 0, e->slotLength);
        uint32_t got = 0;
        rc = TamGetData(session, cursor, column, e->slot, e->slotLength, &got, cType, nullptr,
                        sqlType);
        e->isNull = rc == kTamNullValue ? 1 : 0;
        e->returnedLength = got;
        if (e->isNull || rc < 0) {
            if (outLength) *outLength = got;
            return rc;
        }
        // A value longer than its slot is only partly held: the next read asks again.
        e->stale = got > e->slotLength ? 1 : 0;
    }
    uint32_t n = std::min({e->slotLength, length, e->returnedLength});
    if (n > 0 && buffer) std::memcpy(buffer, e->slot, n);
    if (outLength) *outLength = n;
    return e->returnedLength > length ? kTamTruncated : rc;
}

int32_t rcGetDataCacheFree(TamSession*, TamCursor* cursor) {
    if (cursor) freeCache(cursor);
    return 0;
}
