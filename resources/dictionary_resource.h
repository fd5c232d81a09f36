// The built-in data dictionary as compiled into the library: the resource of type 301, name 1.
// Its bytes are a u32 record count followed by the 50-byte records, header first, then the
// file, table, column, key and rule records. They are produced at build time from the readable
// dictionary tables of this folder.
#pragma once

#include <cstdint>
#include <span>

inline constexpr uint16_t kDictionaryResourceType = 301;
inline constexpr uint16_t kDictionaryResourceName = 1;

// The resource's bytes; they live as long as the library.
std::span<const uint8_t> rcDictionaryResource();
