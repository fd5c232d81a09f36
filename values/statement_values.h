// Statement values: value buffers a statement owns. Small ones are pieces of the statement's
// value pool (released only with the pool, at drop), large ones engine blocks of their own;
// a header in front of the data tells which, so one free routine serves both. Callers hold
// the address of the data, which is aligned for any value.
#pragma once

#include <cstdint>

struct Statement;

// Largest value a statement value holds.
constexpr uint32_t kValMaxSize = 65535;
// Values of this many bytes or more get a block of their own.
constexpr uint32_t kValOwnBlockFrom = 258;

// Header tags.
constexpr uint8_t kValTagPool = 1;
constexpr uint8_t kValTagBlock = 2;

// A zero-filled value of size bytes: null when the size is above kValMaxSize or no memory can
// be had (nothing posted). When the value pool has run out of pieces, posts 11467 as a warning
// (rowWarning set), keeps the exhausted pool until the drop and serves the value from a fresh
// pool.
void* rcValAlloc(Statement* stmt, uint32_t size);
// Gives *data room for newSize bytes, moving it when needed (*data is updated); with keep the
// old contents are preserved. A null *data gets a new value. 0, or -1 when no memory or
// newSize is above kValMaxSize (nothing posted, *data unchanged).
int16_t rcValRealloc(Statement* stmt, void** data, uint32_t newSize, int keep);
// Frees a block of its own; a pool piece stays until its pool is released. Null is ignored.
void rcValFree(Statement* stmt, void* data);
// Bytes the value can hold.
uint32_t rcValSize(Statement* stmt, const void* data);
// kValTagPool or kValTagBlock.
uint8_t rcValTag(const void* data);
// Releases the statement's value pool, its backup pool and every older exhausted pool kept
// with them; the statement drop calls it once nothing of the statement is in use any more.
void rcValFreePools(Statement* stmt);
