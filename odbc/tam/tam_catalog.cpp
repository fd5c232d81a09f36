// The catalog lists of the storage layer as engine descriptors, each pinning the table it
// belongs to, and the type list that builds the connection's type table.
#include <cstring>

#include "common/byte_order.h"
#include "common/list.h"
#include "common/memory.h"
#include "crm/drm.h"
#include "odbc/tam/tam.h"

namespace {

// Asks the storage layer for a catalog list, receives a small record of 32-bit words and often a
// cursor object, and copies the words into an engine descriptor. The descriptor's pin keeps the
// list and its table open until it goes through TamCloseCursor. The type list works differently:
// TamAllocObject makes an object in the session, TamFetchObject with row 1 opens it and reads the
// first row, further calls read on, and TamCloseObject closes its cursor. Negative results are
// failures; the list openers pass a positive one on together with a usable descriptor.
constexpr int32_t kBufferSmall = -1038;
// Record sizes in bytes, read as 32-bit words: 52 bytes hold words 0 to 12, and word 12 is the
// highest that TamOpenColumnList reads. A field at a higher index needs a larger record first.
constexpr uint32_t kColumnRecord = 52;
constexpr uint32_t kIndexRecord = 36;
constexpr uint32_t kTableRecord = 28;
constexpr uint32_t kForeignKeyRecord = 48;
constexpr uint32_t kPrivilegeRecord = 36;
constexpr uint32_t kStatsRecord = 12;
constexpr uint32_t kTypeRecord = 44;
constexpr uint32_t kTextRead = 256;

// The index counts words, not bytes: word(r, 3) reads bytes 12 to 15. Nothing checks the bound, so
// the index must stay below the record size divided by four.
uint32_t word(const uint8_t* record, uint32_t index) { return rdU32(record + 4 * index); }

// A pin for a catalog object of table: one more reference of the table's entry when held.
int32_t makePin(TamSession* s, IsamDatabase* table, IsamCursor* object, TamCursor** pin) {
    *pin = nullptr;
    // Ownership of the object passes to this call: when no pin can be made it is closed here, so
    // callers must not close it again. A null object is allowed and gives a pin that can hold a
    // table reference alone.
    int32_t rc = TamWrapCursor(s, object, table, pin);
    if (rc != 0 && object) DrmCloseCursor(s->storage, object);
    return rc;
}

// Copies a text into the session's string pool; null when it cannot.
const char* poolText(TamSession* s, const char* text, uint32_t length) {
    // The pool takes a 16-bit size, so length + 1 must fit in 16 bits. readText passes at most
    // 256, which asks for 257 bytes with the terminator.
    auto* copy = static_cast<char*>(rcMemPoolAlloc(s->strings, static_cast<uint16_t>(length + 1)));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Reads one 32-bit attribute of the current row. A null value reads as 0 and counts as success,
// and positive results are folded to 0, so callers can treat any nonzero return as an error.
int32_t readWord(TamSession* s, IsamCursor* object, uint32_t attribute, uint32_t* value) {
    uint8_t buffer[4] = {};
    uint32_t n = 0;
    int rc = DrmGetData(s->storage, object, attribute, buffer, sizeof buffer, &n, nullptr);
    *value = rc == kTamNullValue ? 0 : rdU32(buffer);
    return rc < 0 ? rc : 0;
}

// Reads a text attribute into a stack buffer and hands out a copy from the session's string pool,
// which the caller does not free. A null value becomes an empty string rather than a null pointer.
int32_t readText(TamSession* s, IsamCursor* object, uint32_t attribute, const char** out) {
    char buffer[kTextRead + 1] = {};
    uint32_t n = 0;
    int rc = DrmGetData(s->storage, object, attribute, reinterpret_cast<uint8_t*>(buffer),
                        kTextRead, &n, nullptr);
    if (rc < 0) return rc;
    if (rc == kTamNullValue) n = 0;
    // The reported length may be the full length of a value that was cut to fit. A reported 300 is
    // brought down to 256, so the copy stays inside the buffer.
    if (n > kTextRead) n = kTextRead;
    *out = poolText(s, buffer, n);
    return *out ? 0 : kTamNoMemory;
}

bool among(int16_t type, std::initializer_list<int16_t> types) {
    for (int16_t t : types)
        if (t == type) return true;
    return false;
}

}  // namespace

// The record starts zeroed, so words the storage layer leaves alone read as 0. The descriptor's
// order is not the record's: word 12 comes after word 5, and word 9 before word 8. Keep each word
// in its place when adding fields.
int32_t TamOpenColumnList(TamSession* session, TamCursor* cursor, const char*,
                          TamColumnListDesc* desc, uint32_t size) {
    if (!session || !cursor || !desc) return kTamBadParameter;
    if (size < sizeof(TamColumnListDesc)) return kBufferSmall;
    uint8_t r[kColumnRecord] = {};
    IsamCursor* object = nullptr;
    int32_t rc = DrmOpenColumnList(session->storage, cursor->storage, r, sizeof r, &object);
    *desc = TamColumnListDesc{kTamColumnListDescSize,
                              nullptr,
                              word(r, 2),
                              word(r, 3),
                              word(r, 4),
                              word(r, 5),
                              word(r, 12),
                              word(r, 6),
                              word(r, 7),
                              word(r, 9),
                              word(r, 8),
                              word(r, 10),
                              word(r, 11)};
    // By now the descriptor is filled and its pin is null, so a failed call leaves no stale pin
    // behind for the caller to close.
    if (rc < 0) return rc;
    // The pin adds its own reference to the cursor's table, so the list can outlive the cursor it
    // was opened from.
    int32_t pin = makePin(session, cursor->table, object, &desc->pin);
    return pin ? pin : rc;
}

int32_t TamOpenIndexList(TamSession* session, TamCursor* cursor, const char* indexName,
                         TamIndexListDesc* desc, uint32_t size) {
    if (!session || !cursor || !desc) return kTamBadParameter;
    if (size < sizeof(TamIndexListDesc)) return kBufferSmall;
    char name[kTamNameBuffer];
    if (indexName) {
        // The name is translated before anything is opened, so a failure here has nothing to undo
        // and leaves the descriptor untouched. A null name skips this and reaches the storage
        // layer as null.
        if (int32_t rc = TamTranslateDown(session, indexName, name, sizeof name)) return rc;
    }
    uint8_t r[kIndexRecord] = {};
    IsamCursor* object = nullptr;
    int32_t rc = DrmOpenIndexList(session->storage, cursor->storage, indexName ? name : nullptr, r,
                                  sizeof r, &object);
    *desc = TamIndexListDesc{kTamIndexListDescSize,
                             nullptr,
                             word(r, 2),
                             word(r, 3),
                             word(r, 4),
                             word(r, 5),
                             word(r, 6),
                             word(r, 7),
                             word(r, 8)};
    if (rc < 0) return rc;
    int32_t pin = makePin(session, cursor->table, object, &desc->pin);
    return pin ? pin : rc;
}

int32_t TamOpenTableList(TamSession* session, const char* databaseName, uint32_t, uint32_t,
                         uint32_t, TamTableListDesc* desc, uint32_t size) {
    if (!session || !desc) return kTamBadParameter;
    if (size < sizeof(TamTableListDesc)) return kBufferSmall;
    IsamDatabase* table = nullptr;
    // The 1 asks for a for-update open, as TamOpenCursor does for kTamModeForUpdate. A null
    // database name is opened as the empty name.
    int32_t rc = TamOpenTable(session, databaseName ? databaseName : "", 1, &table);
    if (rc != 0) return rc;
    uint8_t r[kTableRecord] = {};
    IsamCursor* object = nullptr;
    rc = DrmOpenTableList(session->storage, table, r, sizeof r, &object);
    *desc = TamTableListDesc{
        kTamTableListDescSize, nullptr, word(r, 2), word(r, 3), word(r, 6), word(r, 4), word(r, 5)};
    if (rc >= 0) {
        // The pin takes over the reference of the open above.
        auto* pin = static_cast<TamCursor*>(rcAlloc(sizeof(TamCursor)));
        // Built by hand rather than through makePin, which would add a second reference to the
        // table while closing the pin gives back one.
        if (pin) {
            std::memset(pin, 0, sizeof *pin);
            pin->table = table;
            pin->storage = object;
            desc->pin = pin;
            return rc;
        }
        if (object) DrmCloseCursor(session->storage, object);
        rc = kTamNoMemory;
    }
    // Reached when the list failed to open or no pin could be allocated. The table reference from
    // the open above is returned, and a failure in doing so replaces the earlier result.
    int32_t release = TamCloseTable(session, table);
    return release ? release : rc;
}

int32_t TamOpenForeignKeyList(TamSession* session, TamCursor* primary, TamCursor* foreign,
                              TamForeignKeyDesc* desc, uint32_t size) {
    if (!session || !desc) return kTamBadParameter;
    if (size < sizeof(TamForeignKeyDesc)) return kBufferSmall;
    uint8_t r[kForeignKeyRecord] = {};
    // This record carries its own size in word 0, and the size is also passed as the last
    // argument, converted to a pointer type. Both use the same constant and must agree.
    wrU32(r, kForeignKeyRecord);
    int32_t rc = DrmOpenForeignKeyList(session->storage, primary ? primary->storage : nullptr,
                                       foreign ? foreign->storage : nullptr, r,
                                       reinterpret_cast<void*>(uintptr_t{kForeignKeyRecord}));
    desc->size = kTamForeignKeyDescSize;
    desc->pin = nullptr;
    // Words 0 and 1 are left out; ten words from index 2 end at word 11, the last one in 48 bytes.
    for (uint32_t i = 0; i < 10; ++i) desc->words[i] = word(r, 2 + i);
    if (rc < 0) return rc;
    // The primary side's table is pinned when given, otherwise the foreign side's. With neither,
    // the pin exists but holds no table. The list has no storage object, so closing the pin closes
    // nothing below.
    TamCursor* owner = primary ? primary : foreign;
    int32_t pin = makePin(session, owner ? owner->table : nullptr, nullptr, &desc->pin);
    return pin ? pin : rc;
}

namespace {
// Shared body of the two privilege lists. The column name is used only when columns is true; the
// table variant passes null for it. Seven words from index 2 fill the 36-byte record up to word 8.
int32_t privilegeList(TamSession* s, TamCursor* cursor, const char* columnName, bool columns,
                      TamPrivilegeDesc* desc, uint32_t size) {
    if (!s || !cursor || !desc) return kTamBadParameter;
    if (size < sizeof(TamPrivilegeDesc)) return kBufferSmall;
    char name[kTamNameBuffer];
    if (columnName) {
        if (int32_t rc = TamTranslateDown(s, columnName, name, sizeof name)) return rc;
    }
    uint8_t r[kPrivilegeRecord] = {};
    wrU32(r, kPrivilegeRecord);
    void* length = reinterpret_cast<void*>(uintptr_t{kPrivilegeRecord});
    int32_t rc = columns ? DrmOpenColumnPrivilegeList(s->storage, cursor->storage,
                                                      columnName ? name : nullptr, r, length)
                         : DrmOpenTablePrivilegeList(s->storage, cursor->storage, r, length);
    desc->size = kTamPrivilegeDescSize;
    desc->pin = nullptr;
    for (uint32_t i = 0; i < 7; ++i) desc->words[i] = word(r, 2 + i);
    if (rc < 0) return rc;
    int32_t pin = makePin(s, cursor->table, nullptr, &desc->pin);
    return pin ? pin : rc;
}
}  // namespace

int32_t TamOpenTablePrivilegeList(TamSession* session, TamCursor* cursor, TamPrivilegeDesc* desc,
                                  uint32_t size) {
    return privilegeList(session, cursor, nullptr, false, desc, size);
}

int32_t TamOpenColumnPrivilegeList(TamSession* session, TamCursor* cursor, const char* columnName,
                                   TamPrivilegeDesc* desc, uint32_t size) {
    return privilegeList(session, cursor, columnName, true, desc, size);
}

// Gives plain numbers without a pin, so the caller has nothing to close. The descriptor is written
// even when the call fails, with zeros for words that were not filled.
int32_t TamGetTableStats(TamSession* session, TamCursor* cursor, TamTableStatsDesc* desc,
                         uint32_t size) {
    if (!session || !cursor || !desc) return kTamBadParameter;
    if (size < sizeof(TamTableStatsDesc)) return kBufferSmall;
    uint8_t r[kStatsRecord] = {};
    int32_t rc = DrmGetTableStats(session->storage, cursor->storage, r, sizeof r);
    *desc = TamTableStatsDesc{kTamTableStatsDescSize, word(r, 1), word(r, 2)};
    return rc;
}

// Builds the attribute bits of a type. Several input flags are inverted: a clear flag sets the
// output bit. Type 4 with flags 0 gives 0xE4B; type 12 with flags 0x10 gives 0xC1B, as the set
// flag drops 0x4.
uint32_t TamTypeAttributes(int16_t type, uint32_t flags) {
    uint32_t bits = 0;
    if (!(flags & 0x1)) bits |= 0x1;
    if (among(type, {2, 3, 4, 5, 6, 7, 103})) {
        // For these types exactly one bit of each pair is set, 0x20 or 0x40 and 0x100 or 0x200.
        // For other types both pairs stay clear, which tells "does not apply" from "no".
        bits |= (flags & 0x20) ? 0x20 : 0x40;
        bits |= (flags & 0x2) ? 0x100 : 0x200;
        if (flags & 0x40) bits |= 0x80;
    }
    if (!(flags & 0x4)) bits |= 0x400;
    if (!(flags & 0x8)) bits |= 0x800;
    bits |= 0x2;
    if (among(type, {8, 101, 102})) bits |= 0x10;
    if (among(type, {10, 12, 104})) {
        if (!(flags & 0x10)) bits |= 0x4;
        bits |= 0x10;
    }
    if (type != 11) bits |= 0x8;
    return bits;
}

// One text serves as both prefix and suffix of a literal; null means literals of the type are
// written without quotes.
const char* TamTypeLiteralAffix(int16_t type) {
    return among(type, {8, 10, 11, 12, 101, 102, 104}) ? "'" : nullptr;
}

const char* TamTypeCreateParams(int16_t type, uint32_t createFlag) {
    if (!createFlag) return nullptr;
    if (type == 11 || type == 12) return "max length";
    if (type == 103) return "precision,scale";
    return "length";
}

// The session's object list is created on first use. The new entry is appended and then looked up
// as the last element, so the caller gets the list's own entry and not the local one.
int32_t TamAllocObject(TamSession* session, TamObject** out, uint16_t kind) {
    if (!session || !out) return kTamBadParameter;
    *out = nullptr;
    if (!session->objects) {
        // Not unique: two fresh objects of one kind are equal until they are opened.
        session->objects = rcListCreate(5, sizeof(TamObject), 0, 0);
        if (!session->objects) return kTamNoMemory;
    }
    TamObject fresh{};
    fresh.kind = kind;
    if (rcListAppend(session->objects, &fresh) != kListOk) return kTamNoMemory;
    *out = static_cast<TamObject*>(rcListAt(session->objects, rcListCount(session->objects) - 1));
    return 0;
}

// Only row 1 has a meaning as a number: it closes any earlier cursor and starts over. Any other
// value reads the next row, so row 1 must come first, and rows cannot be picked at random.
int32_t TamFetchObject(TamSession* session, TamObject* object, uint32_t row, TamTypeRow* out) {
    if (!session || !object || !out) return kTamBadParameter;
    if (object->kind != kTamObjectTypeList) return object->kind;
    int32_t rc;
    if (row == 1) {
        if (object->object) {
            DrmCloseCursor(session->storage, object->object);
            object->object = nullptr;
        }
        // The open fills the object's record with the attribute ids used for the reads below.
        // Later calls do not open again, so the record has to live in the object and not on the
        // stack.
        rc = DrmOpenTypeInfoList(session->storage, session->defaultTable, object->record,
                                 kTypeRecord, &object->object);
        if (rc != 0) return rc;
        rc = DrmFetch(session->storage, object->object, kTamFetchFirst);
    } else {
        rc = DrmFetch(session->storage, object->object, kTamFetchNext);
    }
    // Any nonzero result, the end of the list included, leaves the caller's row as it was. A
    // failed column read further down returns with the row partly filled.
    if (rc != 0) return rc;
    const uint8_t* r = object->record;
    IsamCursor* o = object->object;
    *out = TamTypeRow{};
    uint32_t type = 0, create = 0, flags = 0, precision = 0;
    if ((rc = readWord(session, o, word(r, 3), &type))) return rc;
    out->type = static_cast<int16_t>(type & 0xFFFF);
    if ((rc = readText(session, o, word(r, 4), &out->name))) return rc;
    out->prefix = out->suffix = TamTypeLiteralAffix(out->type);
    if ((rc = readWord(session, o, word(r, 5), &create))) return rc;
    out->createParams = TamTypeCreateParams(out->type, create);
    if ((rc = readWord(session, o, word(r, 6), &flags))) return rc;
    out->attributes = TamTypeAttributes(out->type, flags);
    if ((rc = readWord(session, o, word(r, 7), &precision))) return rc;
    // Type 5 reports 18 whatever the storage layer stores.
    out->precision = out->type == 5 ? 18 : precision;
    // Type 103 replaces the precision read above with its maximum scale. The minimum keeps its low
    // 16 bits, so a stored 0xFFFF becomes -1.
    if (out->type == 103) {
        uint32_t minimum = 0, maximum = 0;
        if ((rc = readWord(session, o, word(r, 8), &minimum))) return rc;
        if ((rc = readWord(session, o, word(r, 9), &maximum))) return rc;
        out->minScale = static_cast<int16_t>(minimum & 0xFFFF);
        out->maxScale = maximum;
        out->precision = maximum;
    }
    return readText(session, o, word(r, 10), &out->localName);
}

int32_t TamCloseObject(TamSession* session, TamObject* object) {
    if (!session || !object) return kTamBadParameter;
    // Closing an unopened or already closed object succeeds. The pointer is cleared even if the
    // close fails, so the cursor is not closed twice. The entry stays in the session's list and
    // can be opened again with row 1.
    if (!object->object) return 0;
    int32_t rc = DrmCloseCursor(session->storage, object->object);
    object->object = nullptr;
    return rc;
}
