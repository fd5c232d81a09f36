// Plain blocks, MemPool table, BlockPool and the engine lock.
// Pieces and BlockPool allocations are 16-byte aligned so that any record the engine keeps in
// them (pointers, doubles) sits at a properly aligned address.
// The engine lock guards the table: which slots are taken. A pool's blocks, pieces and given-back
// chain belong to whoever owns the pool (one statement, one sort, one list) and have a mutex of
// their own, so threads working on pools of their own never wait for one another.
#include "common/memory.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr size_t kAlign = 16;
constexpr size_t alignUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

// Plain blocks carry their size in a 16-byte header so that rcMemSize and rcRealloc work.
struct PlainHeader {
    size_t size;
    size_t pad;
};
static_assert(sizeof(PlainHeader) == kAlign);

PlainHeader* headerOf(const void* block) {
    return reinterpret_cast<PlainHeader*>(const_cast<char*>(static_cast<const char*>(block)) -
                                          sizeof(PlainHeader));
}

// Engine lock record.
struct EngineLock {
    std::recursive_mutex mutex;
    uint16_t refs = 0;
};
EngineLock* gLock = nullptr;

// MemPool block: a header, then pieces. Each piece is its u16 length in the two bytes just
// before its 16-byte-aligned data. A block has room for the largest piece after its header.
struct PoolBlock {
    uint32_t used;  // offset of the first free byte
    PoolBlock* next;
};
constexpr size_t kBlockHeader = alignUp(sizeof(PoolBlock));
constexpr size_t kBlockBytes = kBlockHeader + alignUp(2 + kPoolMaxPiece + kAlign);

struct PoolSlot {
    std::mutex mutex;  // guards every field below once the slot is taken
    PoolBlock* head = nullptr;
    PoolBlock* current = nullptr;
    void** pieces = nullptr;  // data address by piece number
    uint32_t pieceCount = 0;  // next piece number; 1 for a new pool
    uint32_t indexCapacity = 0;
    uint16_t blockSize = 0;
    void* freed = nullptr;  // pieces given back, chained through their first 8 bytes
};
PoolSlot gPools[kPoolSlots + 1];
// Slot taken flags and the lowest slot that may be free, both under the engine lock; a slot's
// own fields are only touched under its mutex.
bool gTaken[kPoolSlots + 1];
uint32_t gLowestFree = 1;

PoolBlock* newPoolBlock() {
    void* mem = std::calloc(1, kBlockBytes);
    if (!mem) return nullptr;
    auto* b = static_cast<PoolBlock*>(mem);
    b->used = kBlockHeader;
    b->next = nullptr;
    return b;
}

// Offset of the data of a piece of n bytes placed at `used`, and the end after it.
size_t pieceDataOffset(size_t used) { return alignUp(used + 2); }

// Takes a given-back piece of exactly n bytes off the pool's chain, zero-filled; null when
// there is none. The pool's mutex is held.
void* reuseFreedPiece(PoolSlot& s, uint32_t n) {
    void** link = &s.freed;
    while (*link) {
        void* piece = *link;
        uint16_t len;
        std::memcpy(&len, static_cast<char*>(piece) - 2, 2);
        void* next;
        std::memcpy(&next, piece, sizeof next);
        if (len == n) {
            *link = next;
            std::memset(piece, 0, n < sizeof next ? sizeof next : n);
            return piece;
        }
        link = static_cast<void**>(piece);
    }
    return nullptr;
}

// Places a piece and returns its piece number (0 = failure). The pool's mutex is held.
uint32_t rcPoolAllocIndex(PoolSlot& s, uint32_t n) {
    if (s.pieceCount > kPoolMaxPieces) return 0;
    if (!s.pieces) {
        s.pieces = static_cast<void**>(std::calloc(50, sizeof(void*)));
        if (!s.pieces) return 0;
        s.indexCapacity = 50;
    } else if (s.pieceCount >= s.indexCapacity) {
        void* grown = std::realloc(s.pieces, (s.indexCapacity + 50) * sizeof(void*));
        if (!grown) return 0;
        s.pieces = static_cast<void**>(grown);
        std::memset(s.pieces + s.indexCapacity, 0, 50 * sizeof(void*));
        s.indexCapacity += 50;
    }
    if (n > kPoolMaxPiece) return 0;
    PoolBlock* b = s.current;
    size_t data = pieceDataOffset(b->used);
    if (data + n > kBlockBytes) {
        PoolBlock* fresh = newPoolBlock();
        if (!fresh) return 0;
        // Large pieces may sit in blocks after the current one: keep the rest of the chain.
        fresh->next = b->next;
        b->next = fresh;
        s.current = b = fresh;
        data = pieceDataOffset(b->used);
    }
    char* base = reinterpret_cast<char*>(b);
    uint16_t len = static_cast<uint16_t>(n);
    std::memcpy(base + data - 2, &len, 2);
    uint32_t number = s.pieceCount;
    s.pieces[number] = base + data;
    s.pieceCount++;
    b->used = static_cast<uint32_t>(data + n);
    return number;
}

// Places a piece larger than a block in a block of its own, linked after the head so that
// the current block stays the one that takes small pieces. The pool's mutex is held.
void* allocLargePiece(PoolSlot& s, uint32_t n) {
    if (s.pieceCount > kPoolMaxPieces || n > 65535) return nullptr;
    if (!s.pieces || s.pieceCount >= s.indexCapacity) {
        // Let the ordinary path grow the index with a zero-byte piece first.
        if (!rcPoolAllocIndex(s, 0)) return nullptr;
    }
    size_t data = pieceDataOffset(kBlockHeader);
    auto* b = static_cast<PoolBlock*>(std::calloc(1, data + n));
    if (!b) return nullptr;
    b->used = static_cast<uint32_t>(data + n);
    b->next = s.head->next;
    s.head->next = b;
    char* base = reinterpret_cast<char*>(b);
    uint16_t len = static_cast<uint16_t>(n);
    std::memcpy(base + data - 2, &len, 2);
    s.pieces[s.pieceCount++] = base + data;
    return base + data;
}

bool inRange(uint32_t pool) { return pool >= 1 && pool <= kPoolSlots; }

// A taken pool's slot, its mutex held while the guard lives; empty for a pool that is not live.
class SlotGuard {
public:
    explicit SlotGuard(uint32_t pool) {
        if (!inRange(pool)) return;
        lock_ = std::unique_lock<std::mutex>(gPools[pool].mutex);
        if (gPools[pool].head) slot_ = &gPools[pool];
    }
    PoolSlot* slot() const { return slot_; }

private:
    std::unique_lock<std::mutex> lock_;
    PoolSlot* slot_ = nullptr;
};

// Copies an old piece's bytes (at most n) into a fresh piece of n bytes; returns fresh.
void* copyInto(void* fresh, const void* old, uint32_t n) {
    if (fresh && old) {
        uint32_t oldLen = rcPoolSize(0, old);
        std::memcpy(fresh, old, oldLen < n ? oldLen : n);
    }
    return fresh;
}

// BlockPool block header; the first allocation starts 16 bytes in.
}  // namespace

struct BlockPool {
    uint16_t tag;
    uint16_t used;
    uint32_t size;
    BlockPool* next;
};

namespace {
constexpr size_t kBpHeader = alignUp(sizeof(BlockPool));
// Room for the largest allocation after the header.
constexpr size_t kBpBytes = kBpHeader + alignUp(kBlockPoolMaxAlloc);

BlockPool* newBpBlock(uint16_t tag) {
    auto* b = static_cast<BlockPool*>(rcAlloc(kBpBytes));
    if (!b) return nullptr;
    b->tag = tag;
    b->used = kBpHeader;
    b->size = kBlockPoolSize;
    b->next = nullptr;
    return b;
}
}  // namespace

void* rcAlloc(size_t size) {
    void* mem = std::calloc(1, sizeof(PlainHeader) + size);
    if (!mem) return nullptr;
    auto* h = static_cast<PlainHeader*>(mem);
    h->size = size;
    return h + 1;
}

void rcFree(void* block) {
    if (block) std::free(headerOf(block));
}

int rcRealloc(void** block, size_t newSize) {
    if (!block) return -10;
    if (!*block) {
        *block = rcAlloc(newSize);
        return *block ? 0 : -10;
    }
    PlainHeader* h = headerOf(*block);
    size_t old = h->size;
    void* grown = std::realloc(h, sizeof(PlainHeader) + newSize);
    if (!grown) return -10;
    h = static_cast<PlainHeader*>(grown);
    if (newSize > old) std::memset(reinterpret_cast<char*>(h + 1) + old, 0, newSize - old);
    h->size = newSize;
    *block = h + 1;
    return 0;
}

size_t rcMemSize(const void* block) { return block ? headerOf(block)->size : 0; }

void rcLockInit() {
    if (!gLock) {
        gLock = new (std::nothrow) EngineLock;
        if (!gLock) return;
    }
    gLock->refs = gLock->refs == 0 ? 1 : static_cast<uint16_t>(gLock->refs + 1);
}

void rcLockTerm() {
    if (!gLock) return;
    if (gLock->refs > 0) gLock->refs--;
    if (gLock->refs == 0) {
        delete gLock;
        gLock = nullptr;
    }
}

bool rcLockExists() { return gLock != nullptr; }

void rcLockEnter() {
    if (gLock) gLock->mutex.lock();
}

void rcLockLeave() {
    if (gLock) gLock->mutex.unlock();
}

uint32_t rcPoolCreate() {
    PoolBlock* b = newPoolBlock();
    if (!b) return 0;
    uint32_t id = 0;
    {
        EngineLockGuard guard;
        for (uint32_t n = gLowestFree; n <= kPoolSlots; ++n) {
            if (gTaken[n]) continue;
            gTaken[n] = true;
            id = n;
            break;
        }
        gLowestFree = id ? id + 1 : kPoolSlots + 1;
    }
    if (!id) {
        std::free(b);
        return 0;
    }
    PoolSlot& s = gPools[id];
    std::lock_guard<std::mutex> lock(s.mutex);
    s.blockSize = static_cast<uint16_t>(kPoolBlockSize);
    s.head = s.current = b;
    s.pieceCount = 1;
    return id;
}

void rcPoolDestroy(uint32_t pool) {
    if (!inRange(pool)) return;
    PoolBlock* chain = nullptr;
    void** pieces = nullptr;
    {
        PoolSlot& s = gPools[pool];
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.head) return;
        chain = s.head;
        pieces = s.pieces;
        s.head = s.current = nullptr;
        s.pieces = nullptr;
        s.indexCapacity = 0;
        s.pieceCount = 0;
        s.freed = nullptr;
    }
    {
        EngineLockGuard guard;
        gTaken[pool] = false;
        if (pool < gLowestFree) gLowestFree = pool;
    }
    // The blocks are the caller's alone now: freed with no lock held.
    for (PoolBlock* b = chain; b;) {
        PoolBlock* next = b->next;
        std::free(b);
        b = next;
    }
    std::free(pieces);
}

void* rcPoolAlloc(uint32_t pool, uint32_t n) {
    SlotGuard guard(pool);
    PoolSlot* s = guard.slot();
    if (!s) return nullptr;
    if (void* piece = reuseFreedPiece(*s, n)) return piece;
    uint32_t number = rcPoolAllocIndex(*s, n);
    return number ? s->pieces[number] : nullptr;
}

void* rcPoolRealloc(uint32_t pool, const void* old, uint32_t n) {
    return copyInto(rcPoolAlloc(pool, n), old, n);
}

void* rcPoolReallocWide(uint32_t pool, const void* old, uint32_t n) {
    if (n <= kPoolMaxPiece) return rcPoolRealloc(pool, old, n);
    void* fresh = nullptr;
    {
        SlotGuard guard(pool);
        if (PoolSlot* s = guard.slot()) fresh = allocLargePiece(*s, n);
    }
    return copyInto(fresh, old, n);
}

void rcPoolFree(uint32_t pool, void* data) {
    // A zero-byte piece at the very end of a block has no room for the link; it costs nothing.
    if (!data || rcPoolSize(pool, data) == 0) return;
    SlotGuard guard(pool);
    PoolSlot* s = guard.slot();
    if (!s) return;
    // Every piece has room for the chain link: its data is 16-byte aligned and the next
    // piece's length sits at least 14 bytes further on.
    std::memcpy(data, &s->freed, sizeof s->freed);
    s->freed = data;
}

uint16_t rcPoolSize(uint32_t, const void* data) {
    uint16_t len;
    std::memcpy(&len, static_cast<const char*>(data) - 2, 2);
    return len;
}

uint32_t rcPoolBlockCount(uint32_t pool) {
    SlotGuard guard(pool);
    uint32_t n = 0;
    if (PoolSlot* s = guard.slot())
        for (PoolBlock* b = s->head; b; b = b->next) ++n;
    return n;
}

BlockPool* rcMemPoolCreate(uint16_t tag) { return newBpBlock(tag); }

void rcMemPoolFree(BlockPool* pool) {
    while (pool) {
        BlockPool* next = pool->next;
        rcFree(pool);
        pool = next;
    }
}

void* rcMemPoolAlloc(BlockPool* pool, uint16_t size) {
    if (!pool || size > kBlockPoolMaxAlloc) return nullptr;
    BlockPool* b = pool;
    while (b->next) b = b->next;
    if (b->used + size > kBpBytes) {
        BlockPool* fresh = newBpBlock(pool->tag);
        if (!fresh) return nullptr;
        b->next = fresh;
        b = fresh;
    }
    char* addr = reinterpret_cast<char*>(b) + b->used;
    b->used = static_cast<uint16_t>(b->used + alignUp(size));
    return addr;
}

char* rcPoolStrDup(BlockPool* pool, const char* text) {
    if (!pool || !text) return nullptr;
    size_t n = std::strlen(text);
    if (n >= kBlockPoolMaxAlloc) return nullptr;
    auto* copy = static_cast<char*>(rcMemPoolAlloc(pool, static_cast<uint16_t>(n + 1)));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}
