// The engine's allocators and its one process-wide lock: zero-filled plain blocks, the
// numbered MemPool table behind every List, the BlockPool bump allocator of statements and
// sessions, and the recursive engine lock that guards the pool table (which slots are taken;
// each pool's own pieces are guarded by a mutex of the pool's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

// Plain blocks: zero-filled, fixed address until rcFree.
void* rcAlloc(size_t size);
void rcFree(void* block);
// Resizes *block (allocates when it holds null); a grown tail is zero-filled. 0, or -10 with
// *block unchanged.
int rcRealloc(void** block, size_t newSize);
size_t rcMemSize(const void* block);

// Engine lock, reference-counted by environments.
void rcLockInit();
void rcLockTerm();
// True while at least one environment holds a reference.
bool rcLockExists();
// Enters and leaves the engine lock; both are no-ops while no lock exists.
void rcLockEnter();
void rcLockLeave();

// Scoped hold of the engine lock.
class EngineLockGuard {
public:
    EngineLockGuard() { rcLockEnter(); }
    ~EngineLockGuard() { rcLockLeave(); }
    EngineLockGuard(const EngineLockGuard&) = delete;
    EngineLockGuard& operator=(const EngineLockGuard&) = delete;
};

// MemPool table: pool ids 1..kPoolSlots, 0 = no pool.
constexpr uint32_t kPoolSlots = 8192;
constexpr uint32_t kPoolBlockSize = 16000;
constexpr uint32_t kPoolMaxPieces = 65500;
constexpr uint32_t kPoolMaxPiece = 15998;

uint32_t rcPoolCreate();
void rcPoolDestroy(uint32_t pool);
void* rcPoolAlloc(uint32_t pool, uint32_t n);
void* rcPoolRealloc(uint32_t pool, const void* old, uint32_t n);
// As rcPoolRealloc, but a piece of up to 65535 bytes may be asked for; a piece larger than a
// block gets a block of its own. For arrays of pointers, which are twice as wide as the
// 32-bit pointers the pool's limits were sized for.
void* rcPoolReallocWide(uint32_t pool, const void* old, uint32_t n);
// Gives a piece back: the next piece of the same size asked of the pool reuses it. The caller
// holds no address of it any more.
void rcPoolFree(uint32_t pool, void* data);
uint16_t rcPoolSize(uint32_t pool, const void* data);
// Number of blocks in a pool's chain (0 for a free slot); for checks of the packing.
uint32_t rcPoolBlockCount(uint32_t pool);

// BlockPool: a chain of 16000-byte blocks with bump allocation.
struct BlockPool;
constexpr uint32_t kBlockPoolSize = 16000;
constexpr uint32_t kBlockPoolMaxAlloc = 15988;

BlockPool* rcMemPoolCreate(uint16_t tag);
void rcMemPoolFree(BlockPool* pool);
void* rcMemPoolAlloc(BlockPool* pool, uint16_t size);
// A copy of a NUL-terminated text (with its NUL) in a BlockPool, such as a statement's string
// pool; null for a null text, a text longer than the pool's largest piece, or no memory.
char* rcPoolStrDup(BlockPool* pool, const char* text);
