// The built-in data dictionary: loading the compiled-in resource of 50-byte DictRecord records
// into one block of the layer's heap, the process-wide view of it (header, first record of
// each kind), field readers for every record kind and the lookups by file, table and column.
// Relies on the resource in resources/ and the layer's heap (crm_memory.h). The view takes no
// lock: it is written only while the first session is created and cleared when the last ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/byte_order.h"

constexpr int kDictLoadFailed = -4480;  // "Unable to Load Datadef.da2"
constexpr int kDictNoMemory = -1011;    // "S1001Out of Memory."

constexpr size_t kDictRecordSize = 50;
// The record bytes are counted in 16 bits: 1310 records of 50 bytes is the most they hold.
constexpr uint32_t kDictMaxRecords = 1310;

// One record of the dictionary. Fields are read through the readers below, never by layout.
struct DictRecord {
    uint8_t bytes[kDictRecordSize];
};
static_assert(sizeof(DictRecord) == kDictRecordSize && alignof(DictRecord) == 1);

// Byte 0 of every record.
enum DictKind : uint8_t {
    kDictKindHeader = 1,
    kDictKindFile = 2,
    kDictKindTable = 3,
    kDictKindColumn = 4,
    kDictKindKey = 5,
    kDictKindRule = 6,
};

// A text field: up to its NUL or the field's width; bytes after the NUL are not part of it.
inline std::string_view DictText(const uint8_t* field, size_t width) {
    size_t n = 0;
    while (n < width && field[n] != 0) ++n;
    return {reinterpret_cast<const char*>(field), n};
}

inline uint8_t DictRecordKind(const DictRecord* r) { return r->bytes[0]; }

// Header record.
inline uint8_t DictHeaderTableCount(const DictRecord* h) { return h->bytes[5]; }
inline uint8_t DictHeaderFileCount(const DictRecord* h) { return h->bytes[6]; }
inline uint16_t DictHeaderColumnCount(const DictRecord* h) { return rdU16(h->bytes + 7); }
inline uint16_t DictHeaderKeyCount(const DictRecord* h) { return rdU16(h->bytes + 9); }
inline uint16_t DictHeaderRuleCount(const DictRecord* h) { return rdU16(h->bytes + 11); }
inline uint8_t DictHeaderLastTable(const DictRecord* h) { return h->bytes[13]; }
// Contact numbers above it are refused; group-mode privacy changes skip numbers at or below.
inline uint32_t DictHeaderHighestContact(const DictRecord* h) { return rdU32(h->bytes + 15); }
inline std::string_view DictHeaderVersion(const DictRecord* h) {
    return DictText(h->bytes + 19, 8);
}
inline std::string_view DictHeaderVersionTail(const DictRecord* h) {
    return {reinterpret_cast<const char*>(h->bytes + 40), 10};
}

// Files that the layer opens by role: header bytes 27 to 39, in this order.
enum DictFileRole : uint8_t {
    kDictRoleClient = 0,    // PLRC.PEL
    kDictRoleUserFields,    // PLRX.PEL
    kDictRoleJournal,       // PLRTRAN.PEL
    kDictRoleStrategy,      // PLRW.PEL, holds the library lock record
    kDictRoleHotlist,       // PLRH.PEL
    kDictRoleOppDetail,     // PLRQ.PEL
    kDictRoleLocks,         // PLRD.PEL, also the user-defined field values
    kDictRoleUsers,         // PLRU.PEL
    kDictRoleOpportunity,   // PLRO.PEL
    kDictRoleCounters,      // PLRF.PEL
    kDictRoleTeam,          // PLRDIST.PEL
    kDictRoleLibraryItems,  // PLRZ.PEL
    kDictRoleLibraryLinks,  // PLRY.PEL
    kDictRoleCount
};
inline uint8_t DictHeaderSpecialFile(const DictRecord* h, DictFileRole role) {
    return h->bytes[27 + role];
}

// File record.
constexpr size_t kDictFileNameSize = 13;
constexpr uint8_t kDictFileReserved = 2;  // never opened, counts as absent
inline uint16_t DictFileNumber(const DictRecord* f) { return rdU16(f->bytes + 3); }
inline std::string_view DictFileName(const DictRecord* f) {
    return DictText(f->bytes + 5, kDictFileNameSize);
}
inline uint32_t DictFileRecordLength(const DictRecord* f) { return rdU32(f->bytes + 18); }
inline bool DictFileRequired(const DictRecord* f) { return f->bytes[22] == 1; }
inline uint8_t DictFileKind(const DictRecord* f) { return f->bytes[23]; }
inline uint8_t DictFileSequenceKey(const DictRecord* f) { return f->bytes[24]; }
inline uint8_t DictFileFlags(const DictRecord* f) { return f->bytes[25]; }

// Table record.
constexpr size_t kDictNameSize = 32;
enum DictTableFlag : uint8_t {
    kDictTableNoWrite = 1,        // no physical insert or update
    kDictTableNoDelete = 2,       // no physical delete
    kDictTableCheckRules = 4,     // events 6 and 7 on a write
    kDictTableInsertRules = 8,    // event 8
    kDictTableUpdateRules = 16,   // event 9
    kDictTableReadOnly = 32,      // only the read right remains
    kDictTableDefaultRules = 64,  // event 5
    kDictTableDeleteRules = 128,  // event 10
};
inline uint16_t DictTableNumber(const DictRecord* t) { return rdU16(t->bytes + 3); }
inline std::string_view DictTableName(const DictRecord* t) {
    return DictText(t->bytes + 5, kDictNameSize);
}
inline uint8_t DictTableFile(const DictRecord* t) { return t->bytes[37]; }
inline uint32_t DictTableCombinedLength(const DictRecord* t) { return rdU32(t->bytes + 38); }
inline uint8_t DictTableFlags(const DictRecord* t) { return t->bytes[42]; }
inline uint8_t DictTableRightsSlot(const DictRecord* t) { return t->bytes[43]; }

// Column record.
constexpr uint16_t kDictNoField = 65528;  // offset of a column that has no field
enum DictColumnFlag : uint8_t {
    kDictColumnNotNull = 1,
    kDictColumnUpdatable = 2,
    kDictColumnInsertable = 4,
    kDictColumnUpperCase = 8,
    kDictColumnInsertClears = 16,  // an insert clears bits 2 and 128 of the column's flags
    kDictColumnGroupOnly = 32,     // exists only in group mode; such columns come last
    kDictColumnGroupShift = 64,    // outside group mode the field lies 64 bytes lower
};
inline uint16_t DictColumnTable(const DictRecord* c) { return rdU16(c->bytes + 1); }
inline uint16_t DictColumnNumber(const DictRecord* c) { return rdU16(c->bytes + 3); }
inline std::string_view DictColumnName(const DictRecord* c) {
    return DictText(c->bytes + 5, kDictNameSize);
}
inline uint8_t DictColumnType(const DictRecord* c) { return c->bytes[37]; }
inline uint16_t DictColumnLength(const DictRecord* c) { return rdU16(c->bytes + 38); }
inline uint16_t DictColumnOffset(const DictRecord* c) { return rdU16(c->bytes + 40); }
inline uint8_t DictColumnStorageType(const DictRecord* c) { return c->bytes[42]; }
inline uint16_t DictColumnStorageLength(const DictRecord* c) { return rdU16(c->bytes + 43); }
inline uint8_t DictColumnDefaultKind(const DictRecord* c) { return c->bytes[45]; }
inline uint8_t DictColumnValidation(const DictRecord* c) { return c->bytes[46]; }
inline uint8_t DictColumnFlags(const DictRecord* c) { return c->bytes[47]; }
inline uint8_t DictColumnRelated(const DictRecord* c) { return c->bytes[48]; }
inline uint8_t DictColumnCheck(const DictRecord* c) { return c->bytes[49]; }

// Key record.
constexpr uint16_t kDictCategoryKeyTable = 43;  // the keys of every user-defined category table
constexpr uint8_t kDictMaxSegments = 10;
enum DictKeyFlag : uint8_t {
    kDictKeyUnique = 1,
    kDictKeyIndexAttribute = 2,
    kDictKeyPrimary = 4,
};
inline uint16_t DictKeyTable(const DictRecord* k) { return rdU16(k->bytes + 1); }
inline uint16_t DictKeyIndex(const DictRecord* k) { return rdU16(k->bytes + 3); }
inline uint8_t DictKeyFlags(const DictRecord* k) { return k->bytes[5]; }
inline uint8_t DictKeyBtrieveKey(const DictRecord* k) { return k->bytes[6]; }
inline uint8_t DictKeySegmentCount(const DictRecord* k) { return k->bytes[7]; }
// Column number of segment i (0-based, below kDictMaxSegments).
inline uint16_t DictKeySegment(const DictRecord* k, unsigned i) {
    return rdU16(k->bytes + 8 + 2 * i);
}

// Rule record.
constexpr unsigned kDictRuleParams = 16;
inline uint8_t DictRuleTable(const DictRecord* r) { return r->bytes[1]; }
inline uint8_t DictRuleEvent(const DictRecord* r) { return r->bytes[2]; }
inline uint8_t DictRuleSubKey(const DictRecord* r) { return r->bytes[3]; }
inline uint8_t DictRuleStep(const DictRecord* r) { return r->bytes[4]; }
inline uint16_t DictRuleCode(const DictRecord* r) { return rdU16(r->bytes + 5); }
// Parameter p0 to p15.
inline uint16_t DictRuleParam(const DictRecord* r, unsigned i) {
    return rdU16(r->bytes + 7 + 2 * i);
}
// Error context: 0 the table, 1 and 2 the first and last column named by a failure.
inline uint8_t DictRuleContext(const DictRecord* r, unsigned i) { return r->bytes[39 + i]; }

// The process-wide view of the loaded dictionary. base is nullptr while none is loaded.
struct DictionaryView {
    const DictRecord* base = nullptr;  // the header record
    const DictRecord* files = nullptr;
    const DictRecord* tables = nullptr;
    const DictRecord* columns = nullptr;
    const DictRecord* keys = nullptr;
    const DictRecord* rules = nullptr;
    uint16_t fileCount = 0;
    uint16_t tableCount = 0;
    uint16_t columnCount = 0;
    uint16_t keyCount = 0;
    uint16_t ruleCount = 0;
    uint8_t lastTable = 0;    // the client combined user-field table (42)
    uint8_t tableBefore = 0;  // the opportunity combined user-field table (41)
};
const DictionaryView& DictView();

// Loads the built-in dictionary: 0, kDictLoadFailed or kDictNoMemory. A dictionary loaded
// before is freed first.
int DictionaryLoad();
// Loads a dictionary from resource bytes (a u32 record count, then the records): the same
// checks and results as DictionaryLoad. The bytes are copied.
int DictionaryLoadBytes(const uint8_t* resource, size_t size);
// Frees the loaded dictionary; the view's base becomes nullptr.
void DictionaryFree();

// File record n and table record t, or nullptr when there is no such record (or no dictionary).
const DictRecord* DictFileRecord(uint16_t n);
const DictRecord* DictTableRecord(uint16_t t);
// The column record of (table, column), scanning in dictionary order; the header record when
// none matches, which callers take as the absence of the column (nullptr without dictionary).
const DictRecord* DictFindColumn(uint16_t table, uint16_t column);
// The positions (in view.rules) of the rule records of one event and table, in dictionary
// order: an index built once per load, so that a rule lookup does not scan every rule record.
// Empty without a dictionary or when no record names that event and table.
std::span<const uint16_t> DictRulesOf(uint8_t event, uint8_t table);
// Number of column records of the table. Outside group mode the count stops at the first
// column that exists only in group mode.
int16_t TableColumnCount(bool groupMode, uint16_t table);
