// Stored forms of the record manager: database names, the file definition kept in the
// environment, the order-preserving key encoding and the position block. All byte layouts go
// field by field through common/byte_order.h; text keys fold case through common/codepage.h.
#include "platform/btrieve/btrieve_internal.h"

#include "common/byte_order.h"
#include "common/codepage.h"

#include <algorithm>
#include <cstring>

namespace btr {

std::string btrRecordDbName(const std::string& file) { return "R:" + file; }
std::string btrIndexDbName(const std::string& file, unsigned key) {
    return "K" + std::to_string(key) + ":" + file;
}

std::string btrUpperName(const std::string& name) {
    std::string up = name;
    for (char& c : up) c = static_cast<char>(rcCpUpper(static_cast<uint8_t>(c)));
    return up;
}

// ---- Validation ----------------------------------------------------------------------------

namespace {

bool lengthFits(BtrKeyType type, uint16_t length) {
    switch (type) {
        case BtrKeyType::kFixedText:
        case BtrKeyType::kZText: return length >= 1;
        case BtrKeyType::kUnsigned:
        case BtrKeyType::kSigned: return length == 1 || length == 2 || length == 4 || length == 8;
        case BtrKeyType::kDate:
        case BtrKeyType::kTime: return length == 4;
        case BtrKeyType::kDouble: return length == 4 || length == 8;
    }
    return false;
}

bool knownType(BtrKeyType type) {
    return static_cast<uint8_t>(type) <= static_cast<uint8_t>(BtrKeyType::kDouble);
}

}  // namespace

int16_t btrValidateSpec(const BtrFileSpec& spec, const std::string& owner) {
    const std::string& n = spec.fileName;
    if (n.empty() || n.size() > kBtrMaxFileName || n == "." || n == "..")
        return kBtrInvalidFileName;
    for (char c : n)
        if (c == '/' || c == '\\' || c == '\0') return kBtrInvalidFileName;
    if (spec.recordLength == 0) return kBtrBadRecordLength;
    if (spec.keys.size() > kBtrMaxKeys) return kBtrBadKeyCount;
    for (const BtrKeySpec& key : spec.keys) {
        if (key.segments.empty()) return kBtrBadKeyPosition;
        uint32_t total = 0;
        for (const BtrKeySegment& seg : key.segments) {
            if (!knownType(seg.type)) return kBtrKeyTypeError;
            if (seg.length == 0) return kBtrBadKeyPosition;
            if (static_cast<uint32_t>(seg.offset) + seg.length > spec.recordLength)
                return kBtrBadKeyPosition;
            if (!lengthFits(seg.type, seg.length)) return kBtrBadKeyLength;
            total += seg.length;
        }
        if (total > kBtrMaxKeyLength) return kBtrBadKeyLength;
    }
    if (owner.size() > kBtrMaxOwner || owner.find('\0') != std::string::npos) return kBtrBadOwner;
    return kBtrOk;
}

// ---- Definition record ---------------------------------------------------------------------
// u16 version, u32 file number, u16 record length, u8 flags (1 variable length, 2 owner),
// u16 owner length + owner bytes (masked), u16 owner-setting length + bytes, u8 key count,
// then per key: u8 flags (1 duplicates, 2 modifiable), u8 segment count, and per segment
// u16 offset, u16 length, u8 type, u8 flags (1 case-insensitive, 2 descending).
// The owner name is masked with a running XOR so that it does not stand in clear in the file
// for anyone who lists its strings; it is not a protection against a determined reader, which
// Btrieve's own owner names were not either.

namespace {

void maskOwner(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] ^= static_cast<uint8_t>(0x5Au + 31u * i);
}

class Writer {
public:
    void u8(uint8_t v) { b_.push_back(v); }
    void u16(uint16_t v) {
        uint8_t t[2];
        wrU16(t, v);
        b_.insert(b_.end(), t, t + 2);
    }
    void u32(uint32_t v) {
        uint8_t t[4];
        wrU32(t, v);
        b_.insert(b_.end(), t, t + 4);
    }
    void bytes(const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        b_.insert(b_.end(), c, c + n);
    }
    std::vector<uint8_t> take() { return std::move(b_); }

private:
    std::vector<uint8_t> b_;
};

class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool u8(uint8_t* v) {
        if (!need(1)) return false;
        *v = p_[at_++];
        return true;
    }
    bool u16(uint16_t* v) {
        if (!need(2)) return false;
        *v = rdU16(p_ + at_);
        at_ += 2;
        return true;
    }
    bool u32(uint32_t* v) {
        if (!need(4)) return false;
        *v = rdU32(p_ + at_);
        at_ += 4;
        return true;
    }
    bool text(std::string* s) {
        uint16_t len;
        if (!u16(&len) || !need(len)) return false;
        s->assign(reinterpret_cast<const char*>(p_ + at_), len);
        at_ += len;
        return true;
    }
    bool done() const { return at_ == n_; }

private:
    bool need(size_t k) const { return n_ - at_ >= k; }
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

}  // namespace

std::vector<uint8_t> btrEncodeDef(const BtrFileSpec& spec, uint32_t fileNo,
                                  const std::string& owner) {
    Writer w;
    w.u16(kFormatVersion);
    w.u32(fileNo);
    w.u16(spec.recordLength);
    w.u8(static_cast<uint8_t>((spec.variableLength ? 1 : 0) | (owner.empty() ? 0 : 2)));
    std::vector<uint8_t> masked(owner.begin(), owner.end());
    maskOwner(masked.data(), masked.size());
    w.u16(static_cast<uint16_t>(masked.size()));
    w.bytes(masked.data(), masked.size());
    const std::string setting = spec.ownerSetting.substr(0, 255);
    w.u16(static_cast<uint16_t>(setting.size()));
    w.bytes(setting.data(), setting.size());
    w.u8(static_cast<uint8_t>(spec.keys.size()));
    for (const BtrKeySpec& key : spec.keys) {
        w.u8(static_cast<uint8_t>((key.duplicates ? 1 : 0) | (key.modifiable ? 2 : 0)));
        w.u8(static_cast<uint8_t>(key.segments.size()));
        for (const BtrKeySegment& seg : key.segments) {
            w.u16(seg.offset);
            w.u16(seg.length);
            w.u8(static_cast<uint8_t>(seg.type));
            w.u8(static_cast<uint8_t>((seg.caseInsensitive ? 1 : 0) | (seg.descending ? 2 : 0)));
        }
    }
    return w.take();
}

bool btrDecodeDef(const std::string& name, const uint8_t* p, size_t n, FileDef* def) {
    Reader r(p, n);
    uint16_t version, recLen;
    uint8_t flags, keyCount;
    FileDef d;
    d.name = name;
    if (!r.u16(&version) || version != kFormatVersion) return false;
    if (!r.u32(&d.fileNo) || !r.u16(&recLen) || !r.u8(&flags)) return false;
    d.recordLength = recLen;
    d.variableLength = flags & 1;
    d.hasOwner = flags & 2;
    if (!r.text(&d.owner) || !r.text(&d.ownerSetting) || !r.u8(&keyCount)) return false;
    maskOwner(reinterpret_cast<uint8_t*>(d.owner.data()), d.owner.size());
    uint32_t keyEnd = 0;
    for (unsigned k = 0; k < keyCount; ++k) {
        KeyDef key;
        uint8_t kflags, segCount;
        if (!r.u8(&kflags) || !r.u8(&segCount) || segCount == 0) return false;
        key.duplicates = kflags & 1;
        key.modifiable = kflags & 2;
        for (unsigned s = 0; s < segCount; ++s) {
            SegmentDef seg;
            uint8_t type, sflags;
            if (!r.u16(&seg.offset) || !r.u16(&seg.length) || !r.u8(&type) || !r.u8(&sflags))
                return false;
            seg.type = static_cast<BtrKeyType>(type);
            if (!knownType(seg.type) || !lengthFits(seg.type, seg.length)) return false;
            if (static_cast<uint32_t>(seg.offset) + seg.length > recLen) return false;
            seg.caseInsensitive = sflags & 1;
            seg.descending = sflags & 2;
            key.length = static_cast<uint16_t>(key.length + seg.length);
            keyEnd = std::max<uint32_t>(keyEnd, static_cast<uint32_t>(seg.offset) + seg.length);
            key.segments.push_back(seg);
        }
        if (key.length > kBtrMaxKeyLength) return false;
        d.keys.push_back(std::move(key));
    }
    if (!r.done()) return false;
    // A fixed-length record is always the file's length. A variable-length record may be
    // shorter (the product writes up to the end of its last text) but must hold every key.
    d.minLength = d.variableLength ? keyEnd : recLen;
    d.maxLength = d.variableLength ? 0xFFFFu : recLen;
    *def = std::move(d);
    return true;
}

// ---- Key encoding --------------------------------------------------------------------------
// Per segment, the same number of bytes as the segment: text as is (or folded to upper case);
// NUL-terminated text up to its NUL, then zeros; integers big-endian, signed ones with the sign
// bit flipped; the date {day, month, year} as {year high, year low, month, day} and the time
// {hundredths, seconds, minutes, hours} as {hours, minutes, seconds, hundredths}, both simply
// the bytes reversed; IEEE numbers with the sign bit flipped, negative ones all bits flipped, and
// -0 taken as +0. A descending segment has its encoded bytes inverted. Comparisons of a search
// key (Get Greater and the like) follow this order, so for a descending segment "greater" means
// later in the key's order.

namespace {

void encodeSegment(const SegmentDef& s, const uint8_t* src, uint8_t* dst) {
    const uint16_t n = s.length;
    switch (s.type) {
        case BtrKeyType::kFixedText:
            for (uint16_t i = 0; i < n; ++i)
                dst[i] = s.caseInsensitive ? rcCpUpper(src[i]) : src[i];
            break;
        case BtrKeyType::kZText: {
            bool ended = false;
            for (uint16_t i = 0; i < n; ++i) {
                if (src[i] == 0) ended = true;
                dst[i] = ended ? 0 : (s.caseInsensitive ? rcCpUpper(src[i]) : src[i]);
            }
            break;
        }
        case BtrKeyType::kUnsigned:
        case BtrKeyType::kDate:
        case BtrKeyType::kTime:
            for (uint16_t i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
            break;
        case BtrKeyType::kSigned:
            for (uint16_t i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
            dst[0] ^= 0x80;
            break;
        case BtrKeyType::kDouble: {
            uint64_t bits;
            unsigned width = n * 8;
            if (n == 8) {
                bits = rdU64(src);
            } else {
                bits = rdU32(src);
            }
            const uint64_t sign = uint64_t{1} << (width - 1);
            if (bits == sign) bits = 0;  // -0 sorts with +0
            const uint64_t mask = width == 64 ? ~uint64_t{0} : ((uint64_t{1} << width) - 1);
            bits = (bits & sign) ? (~bits & mask) : (bits | sign);
            for (uint16_t i = 0; i < n; ++i)
                dst[i] = static_cast<uint8_t>(bits >> (8 * (n - 1 - i)));
            break;
        }
    }
    if (s.descending)
        for (uint16_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
}

}  // namespace

void btrEncodeKeyFromRaw(const KeyDef& key, const uint8_t* raw, uint8_t* enc) {
    for (const SegmentDef& s : key.segments) {
        encodeSegment(s, raw, enc);
        raw += s.length;
        enc += s.length;
    }
}

void btrEncodeKeyFromRecord(const KeyDef& key, const uint8_t* rec, uint8_t* enc) {
    for (const SegmentDef& s : key.segments) {
        encodeSegment(s, rec + s.offset, enc);
        enc += s.length;
    }
}

void btrRawKeyFromRecord(const KeyDef& key, const uint8_t* rec, uint8_t* raw) {
    for (const SegmentDef& s : key.segments) {
        std::memcpy(raw, rec + s.offset, s.length);
        raw += s.length;
    }
}

// ---- Position block ------------------------------------------------------------------------

bool btrReadPosBlock(const void* p, PosBlock* pb) {
    const auto* b = static_cast<const uint8_t*>(p);
    if (rdU32(b) != kPbMagic) return false;
    pb->slot = rdU32(b + 4);
    pb->serial = rdU32(b + 8);
    pb->tag = rdU32(b + 12);
    pb->addr = rdU32(b + 16);
    pb->longId = rdU32(b + 20);
    pb->keyNum = static_cast<int8_t>(b[24]);
    pb->flags = b[25];
    pb->storedLen = std::min<uint8_t>(b[26], kPbKeyRoom);
    pb->fullLen = b[27];
    pb->stamp = rdU64(b + 28);
    std::memcpy(pb->key, b + 36, kPbKeyRoom);
    return true;
}

void btrWritePosBlock(void* p, const PosBlock& pb) {
    auto* b = static_cast<uint8_t*>(p);
    wrU32(b, kPbMagic);
    wrU32(b + 4, pb.slot);
    wrU32(b + 8, pb.serial);
    wrU32(b + 12, pb.tag);
    wrU32(b + 16, pb.addr);
    wrU32(b + 20, pb.longId);
    b[24] = static_cast<uint8_t>(pb.keyNum);
    b[25] = pb.flags;
    b[26] = pb.storedLen;
    b[27] = pb.fullLen;
    wrU64(b + 28, pb.stamp);
    std::memcpy(b + 36, pb.key, kPbKeyRoom);
}

// A 64-bit hash in the manner of wyhash: pairs of words folded by a 64 x 64 -> 128-bit multiply
// (the two halves of the product xored), three independent lanes over 48-byte stripes, then the
// remaining 16-byte blocks, the tail and the length, and a final fold. About 20 bytes per
// nanosecond: a small part of what a read costs, also for the longest records.
namespace {

uint64_t fold(uint64_t a, uint64_t b) {
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

}  // namespace

uint64_t btrRecordStamp(const void* rec, size_t n) {
    constexpr uint64_t kS0 = 0xA0761D6478BD642Full;
    constexpr uint64_t kS1 = 0xE7037ED1A0B428DBull;
    constexpr uint64_t kS2 = 0x8EBC6AF09C88C6E3ull;
    constexpr uint64_t kS3 = 0x589965CC75374CC3ull;
    const auto* p = static_cast<const uint8_t*>(rec);
    size_t i = 0;
    uint64_t h = kS0 ^ n;
    if (n >= 48) {
        uint64_t l1 = h, l2 = h;
        for (; i + 48 <= n; i += 48) {
            h = fold(rdU64(p + i) ^ kS1, rdU64(p + i + 8) ^ h);
            l1 = fold(rdU64(p + i + 16) ^ kS2, rdU64(p + i + 24) ^ l1);
            l2 = fold(rdU64(p + i + 32) ^ kS3, rdU64(p + i + 40) ^ l2);
        }
        h ^= l1 ^ l2;
    }
    for (; i + 16 <= n; i += 16) h = fold(rdU64(p + i) ^ kS1, rdU64(p + i + 8) ^ h);
    uint8_t tail[16] = {};
    std::memcpy(tail, p + i, n - i);
    h = fold(rdU64(tail) ^ kS2, rdU64(tail + 8) ^ h);
    return fold(h ^ kS3, n ^ kS1);
}

}  // namespace btr
