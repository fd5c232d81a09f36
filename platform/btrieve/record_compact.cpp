// Compacting and expanding records (see record_compact.h for the stored form). A zero run is
// coded from three bytes on: a shorter one costs no more inside a literal. Zeros at the end of
// a record cost nothing, the length says how many there are.
#include "platform/btrieve/record_compact.h"

#include "common/byte_order.h"

#include <algorithm>
#include <cstring>

namespace btr {

namespace {

constexpr size_t kMinZeroRun = 3;
constexpr size_t kMaxLiteral = 0x80;
constexpr size_t kMaxShortZeros = 0x7F;
constexpr uint8_t kLongZeros = 0xFF;
// The block a short run is expanded as (see btrExpandRecord).
constexpr size_t kBlock = 32;

void putLiteral(const uint8_t* p, size_t n, std::vector<uint8_t>* out) {
    while (n > 0) {
        const size_t k = std::min(n, kMaxLiteral);
        out->push_back(static_cast<uint8_t>(k - 1));
        out->insert(out->end(), p, p + k);
        p += k;
        n -= k;
    }
}

void putZeros(size_t n, std::vector<uint8_t>* out) {
    if (n <= kMaxShortZeros) {
        out->push_back(static_cast<uint8_t>(0x80 + n - 1));
        return;
    }
    uint8_t len[2];
    wrU16(len, static_cast<uint16_t>(n));
    out->push_back(kLongZeros);
    out->insert(out->end(), len, len + 2);
}

}  // namespace

void btrCompactRecord(const uint8_t* rec, size_t n, std::vector<uint8_t>* out) {
    out->clear();
    out->reserve(kCompactHeader + n / 8 + 16);
    uint8_t len[2];
    wrU16(len, static_cast<uint16_t>(n));
    out->insert(out->end(), len, len + 2);
    size_t end = n;
    while (end > 0 && rec[end - 1] == 0) --end;
    size_t lit = 0;  // start of the literal not yet written
    size_t i = 0;
    while (i < end) {
        if (rec[i] != 0) {
            ++i;
            continue;
        }
        size_t z = i;
        while (z < end && rec[z] == 0) ++z;
        if (z - i >= kMinZeroRun) {
            putLiteral(rec + lit, i - lit, out);
            putZeros(z - i, out);
            lit = z;
        }
        i = z;
    }
    putLiteral(rec + lit, end - lit, out);
}

bool btrCompactLength(const uint8_t* stored, size_t storedLen, uint32_t* length) {
    if (storedLen < kCompactHeader) return false;
    *length = rdU16(stored);
    return true;
}

bool btrExpandRecord(const uint8_t* stored, size_t storedLen, uint8_t* out, size_t cap) {
    uint32_t length;
    if (!btrCompactLength(stored, storedLen, &length)) return false;
    const size_t want = std::min<size_t>(cap, length);
    const uint8_t* p = stored + kCompactHeader;
    const uint8_t* const end = stored + storedLen;
    size_t at = 0;  // bytes of the record expanded so far (some maybe beyond want)
    // A record is mostly short literals between short runs of zeros. A short run is written as
    // a whole block of kBlock bytes while the output has room for it (and a literal's block
    // lies within the stored bytes): the bytes past the run are garbage that the next tokens
    // write over, and the zeros after the last token are written at the end. Fixed-size copies
    // cost a few instructions where a call per run of any length costs a few dozen.
    while (p < end && at < want) {
        const uint8_t t = *p++;
        size_t n;
        if (t < 0x80) {
            n = size_t{t} + 1;
            if (static_cast<size_t>(end - p) < n || length - at < n) return false;
            if (n <= kBlock && want - at >= kBlock && static_cast<size_t>(end - p) >= kBlock)
                std::memcpy(out + at, p, kBlock);
            else
                std::memcpy(out + at, p, std::min(n, want - at));
            p += n;
        } else {
            if (t == kLongZeros) {
                if (end - p < 2) return false;
                n = rdU16(p);
                p += 2;
            } else {
                n = size_t{t} - 0x80 + 1;
            }
            if (length - at < n) return false;
            if (n <= kBlock && want - at >= kBlock)
                std::memset(out + at, 0, kBlock);
            else
                std::memset(out + at, 0, std::min(n, want - at));
        }
        at += n;
    }
    if (at >= length && p != end) return false;  // tokens beyond the record's length
    if (at < want) std::memset(out + at, 0, want - at);
    return true;
}

bool ExpandedRecord::expand(const uint8_t* stored, size_t storedLen, size_t upTo) {
    uint32_t length;
    if (!btrCompactLength(stored, storedLen, &length)) return false;
    const size_t want = std::min<size_t>(upTo, length);
    uint8_t* out = small_;
    if (want > sizeof small_) {
        large_.resize(want);
        out = large_.data();
    }
    data_ = out;
    return btrExpandRecord(stored, storedLen, out, want);
}

}  // namespace btr
