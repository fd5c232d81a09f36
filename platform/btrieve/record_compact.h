// The compact stored form of a record: what the record manager writes to a file's record
// database and expands again on every read. Runs of zeros (most of a product record) are coded,
// other bytes stand as they are, so that records fit several to an LMDB page instead of one
// overflow page each. Plain functions over bytes; relies on nothing but common/byte_order.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace btr {

// Stored form: u16 record length (little-endian), then tokens up to the end of the stored
// bytes; whatever the tokens leave of the length is zeros. A token byte 0x00..0x7F is a literal
// run of that value + 1 bytes, which follow; 0x80..0xFE a zero run of 1..127 bytes (the low seven
// bits + 1); 0xFF a zero run whose u16 length follows. The encoding is a function of the bytes
// alone, so one record always has one stored form (the stamp of a record hashes it).
constexpr size_t kCompactHeader = 2;
constexpr uint32_t kCompactMaxLength = 0xFFFFu;

// Appends nothing: replaces *out with the stored form of n bytes (n <= kCompactMaxLength).
void btrCompactRecord(const uint8_t* rec, size_t n, std::vector<uint8_t>* out);

// The record length a stored form carries; false when it is too short to carry one.
bool btrCompactLength(const uint8_t* stored, size_t storedLen, uint32_t* length);

// Expands the first min(length, cap) bytes of the record into out. False when the stored form
// is damaged (a token runs past its bytes or past the record's length); out may then hold part
// of the record.
bool btrExpandRecord(const uint8_t* stored, size_t storedLen, uint8_t* out, size_t cap);

// A record expanded as far as a caller needs it (the key bytes, say): on the stack up to 4 KiB,
// on the heap beyond.
class ExpandedRecord {
public:
    // False when the stored form is damaged.
    bool expand(const uint8_t* stored, size_t storedLen, size_t upTo);
    const uint8_t* data() const { return data_; }

private:
    uint8_t small_[4096];
    std::vector<uint8_t> large_;
    const uint8_t* data_ = small_;
};

}  // namespace btr
