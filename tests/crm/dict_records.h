// Records made from the dictionary for the tests of the journal and the rules.
#pragma once

#include <cstdint>
#include <vector>

#include "common/byte_order.h"
#include "crm/dictionary.h"

// A zeroed record of the length the dictionary gives the file of that kind, whose record id
// (its first two u32) is {machine, sequence}; empty when no file has that kind.
inline std::vector<uint8_t> DictZeroRecord(uint8_t kind, uint32_t machine, uint32_t sequence) {
    const DictionaryView& v = DictView();
    for (uint16_t n = 0; n < v.fileCount; ++n)
        if (DictFileKind(DictFileRecord(n)) == kind) {
            std::vector<uint8_t> r(DictFileRecordLength(DictFileRecord(n)));
            wrU32(r.data(), machine);
            wrU32(r.data() + 4, sequence);
            return r;
        }
    return {};
}
