// Statement values: pieces of the statement's value pool for small values, engine blocks for
// large ones, told apart by a tag in a header in front of the data. A pool that runs out of
// pieces is kept (its values may still be read) and a fresh one takes over; every exhausted
// pool of a statement stays until the drop. Relies on the pools of common/memory and the
// statement's diagnostics.
#include "values/statement_values.h"

#include <algorithm>
#include <cstring>

#include "common/memory.h"
#include "compiler/statement.h"
#include "odbc/diagnostics.h"

namespace {

constexpr uint32_t kMsgBackupPool = 11467;  // "S1000Backup memory pool invoked. ..."

// The header keeps the data at the alignment pool pieces and plain blocks have; byte 0 is
// the tag.
constexpr uint32_t kHeader = 16;

// For each pool that became a statement's backup pool while an older backup pool existed:
// that older pool, so that all of them can be released at the drop. Indexed by pool id; an
// entry is written whenever its pool becomes a backup pool, so a stale entry of a reused id
// is never read. An entry is only touched by the statement that owns its pool: no lock.
uint32_t gOlderPool[kPoolSlots + 1];

uint8_t* headerOf(const void* data) {
    return const_cast<uint8_t*>(static_cast<const uint8_t*>(data)) - kHeader;
}

void* tagged(void* header, uint8_t tag) {
    auto* h = static_cast<uint8_t*>(header);
    h[0] = tag;
    return h + kHeader;
}

void* newBlock(uint32_t size) {
    void* block = rcAlloc(size_t{size} + kHeader);
    return block ? tagged(block, kValTagBlock) : nullptr;
}

// The value pool ran out: it becomes the backup pool, an older backup pool being kept with it.
void retirePool(Statement* stmt) {
    stmt->rowWarning = 1;
    rcStmtAddError(stmt, kMsgBackupPool, 0, nullptr);
    gOlderPool[stmt->valuePool] = stmt->backupValuePool;
    stmt->backupValuePool = stmt->valuePool;
    stmt->valuePool = 0;
}

}  // namespace

void* rcValAlloc(Statement* stmt, uint32_t size) {
    if (size > kValMaxSize) return nullptr;
    // One retry with a fresh pool: a fresh pool that cannot give a piece either has no memory.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!stmt->valuePool) {
            stmt->valuePool = rcPoolCreate();
            if (!stmt->valuePool) return nullptr;
        }
        if (size >= kValOwnBlockFrom) return newBlock(size);
        if (void* piece = rcPoolAlloc(stmt->valuePool, size + kHeader))
            return tagged(piece, kValTagPool);
        if (attempt == 0) retirePool(stmt);
    }
    return nullptr;
}

int16_t rcValRealloc(Statement* stmt, void** data, uint32_t newSize, int keep) {
    if (newSize > kValMaxSize) return -1;
    if (!*data) {
        void* fresh = rcValAlloc(stmt, newSize);
        if (!fresh) return -1;
        *data = fresh;
        return 0;
    }
    uint8_t* header = headerOf(*data);
    uint32_t oldSize = rcValSize(stmt, *data);
    if (header[0] == kValTagBlock) {
        void* block = header;
        if (rcRealloc(&block, size_t{newSize} + kHeader) != 0) return -1;
        *data = static_cast<uint8_t*>(block) + kHeader;
        return 0;
    }
    if (header[0] != kValTagPool) return 0;
    // A piece is never given back, so one that is large enough stays where it is.
    if (newSize <= oldSize) return 0;
    if (newSize > kValOwnBlockFrom) {
        void* fresh = newBlock(std::max(newSize, oldSize));
        if (!fresh) return -1;
        if (keep) std::memcpy(fresh, *data, oldSize);
        *data = fresh;
        return 0;
    }
    // The old piece stays readable in its pool, so it is the saved contents for every path.
    void* piece =
        stmt->valuePool ? rcPoolRealloc(stmt->valuePool, header, newSize + kHeader) : nullptr;
    if (piece) {
        *data = tagged(piece, kValTagPool);
        return 0;
    }
    void* fresh = nullptr;
    if (stmt->valuePool) {
        if (void* p = rcPoolAlloc(stmt->valuePool, newSize + kHeader))
            fresh = tagged(p, kValTagPool);
    }
    if (!fresh) fresh = newBlock(newSize);
    if (!fresh) return -1;
    if (keep) std::memcpy(fresh, *data, oldSize);
    *data = fresh;
    return 0;
}

void rcValFree(Statement*, void* data) {
    if (!data) return;
    uint8_t* header = headerOf(data);
    if (header[0] == kValTagBlock) rcFree(header);
}

uint32_t rcValSize(Statement*, const void* data) {
    if (!data) return 0;
    const uint8_t* header = headerOf(data);
    size_t bytes = header[0] == kValTagBlock ? rcMemSize(header) : rcPoolSize(0, header);
    return bytes > kHeader ? static_cast<uint32_t>(bytes - kHeader) : 0;
}

uint8_t rcValTag(const void* data) { return headerOf(data)[0]; }

void rcValFreePools(Statement* stmt) {
    if (stmt->valuePool) rcPoolDestroy(stmt->valuePool);
    for (uint32_t pool = stmt->backupValuePool; pool;) {
        uint32_t older = gOlderPool[pool];
        gOlderPool[pool] = 0;
        rcPoolDestroy(pool);
        pool = older;
    }
    stmt->valuePool = stmt->backupValuePool = 0;
}
