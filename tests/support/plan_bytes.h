// Plan-file bytes built field by field from the layout, for tests that compare what the
// driver wrote or feed the plan viewer: a plan image with records and texts at the offsets a
// test names, the file header and one entry per statement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "compiler/plan_dump.h"

// An image of a given length, zeroed, with the header's first plan offset set.
class PlanImageBytes {
public:
    explicit PlanImageBytes(uint32_t length) : bytes_(length) {
        if (length >= kPlanImageHeaderSize) word(4, kPlanImageHeaderSize);
    }
    // A u32 at a byte offset; word i of the record at `at` is word(at + 4 * i, ...).
    PlanImageBytes& word(uint32_t at, uint32_t value) {
        wrU32(bytes_.data() + at, value);
        return *this;
    }
    PlanImageBytes& record(uint32_t at, uint32_t i, uint32_t value) {
        return word(at + 4 * i, value);
    }
    // Text bytes (no NUL: the image is zeroed) at a byte offset.
    PlanImageBytes& text(uint32_t at, const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i) bytes_[at + i] = static_cast<uint8_t>(s[i]);
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

inline void appendPlanFileHeader(std::vector<uint8_t>& out) {
    out.insert(out.end(), kPlanFileMagic, kPlanFileMagic + 4);
    uint8_t numbers[4];
    wrU16(numbers, kPlanFileVersion);
    wrU16(numbers + 2, kPlanFileRevision);
    out.insert(out.end(), numbers, numbers + 4);
}

inline void appendPlanEntry(std::vector<uint8_t>& out, const std::string& sql,
                            const std::vector<uint8_t>& image) {
    out.insert(out.end(), kPlanEntryMagic, kPlanEntryMagic + 4);
    uint8_t lengths[4];
    wrU16(lengths, static_cast<uint16_t>(image.size()));
    wrU16(lengths + 2, static_cast<uint16_t>(sql.size() + 1));
    out.insert(out.end(), lengths, lengths + 4);
    out.insert(out.end(), sql.begin(), sql.end());
    out.push_back(0);
    out.insert(out.end(), image.begin(), image.end());
}
