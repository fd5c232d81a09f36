// The driver's string table: every message, name and label of the system by its numeric id.
// Texts are compiled into the library; a missing id has no text.
#pragma once

#include <cstdint>

// Text of a string-table id, or nullptr when the table has no such id.
const char* rcStringTableFind(uint32_t id);

// Number of entries, and the entry at a position (ids ascending), for checks and tools.
uint32_t rcStringTableCount();
bool rcStringTableEntry(uint32_t position, uint32_t* id, const char** text);
