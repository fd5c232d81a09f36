// Change-journal writers. Every journal record is built in the context's 12408-byte buffer and
// inserted with key number 0; the insert and delete records of each file kind take their key
// text, key number, owner and related id from the record as the product's log readers expect.
// Records of other files than those listed (the counter file, the user file, the team file and
// the like) write nothing.
#include "crm/journal.h"

#include <array>
#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "crm/btrieve_gateway.h"
#include "crm/dictionary.h"
#include "crm/record_access.h"
#include "crm/storage_values.h"

namespace {

constexpr size_t kKeyBuffer = 256;
constexpr uint16_t kUdfRecordSize = 182;
constexpr uint16_t kOppReadSize = 1798;
constexpr size_t kPairSize = 26;          // a text in a 24-byte area, then a u16
constexpr uint16_t kUdfLockType = 65533;  // Type_Id above it: a lock record, not journaled
constexpr uint16_t kUdfDeleteMarkType = 59900;

std::array<JournalUpdateMap, 256>& updateMaps() {
    static std::array<JournalUpdateMap, 256> maps{};
    return maps;
}

// The end of a record of the kind: the dictionary's record length of the file of that kind.
size_t recordLimit(uint16_t kind) {
    const DictionaryView& view = DictView();
    for (uint16_t n = 0; n < view.fileCount; ++n) {
        const DictRecord* f = DictFileRecord(n);
        if (f && DictFileKind(f) == kind) return DictFileRecordLength(f);
    }
    return 0;
}

size_t textLength(size_t limit, const uint8_t* record, size_t offset) {
    if (offset >= limit) return 0;
    return strnlen(reinterpret_cast<const char*>(record + offset), limit - offset);
}

int16_t insertRecord(IsamOpenFile* journalFile, JournalContext* context, size_t dataLength) {
    if (!journalFile) return kBtrFileNotOpen;
    uint8_t key[kKeyBuffer] = {};
    uint16_t length = static_cast<uint16_t>(dataLength);
    return BtrvCall(context->clientId, kBtrInsert, journalFile->posBlock, context->buffer, &length,
                    key, 0);
}

// Header of an insert or delete record.
void startRecord(JournalContext* context, uint16_t operation) {
    uint8_t* b = context->buffer;
    JournalRecordInit(b);
    wrU16(b + kJournalKindOffset, context->fileKind);
    wrU16(b + kJournalOperationOffset, operation);
    JournalStampTime(b);
    wrU32(b + kJournalMachineOffset, context->machineDbNumber);
}

// The 26-byte pair of a text (in a 24-byte area) and a u16, appended as the value of some
// delete records without setting the value length.
void appendPair(JournalContext* context, size_t limit, size_t textOffset, size_t numberOffset) {
    const uint8_t* r = context->newRecord;
    uint8_t* v = context->buffer + kJournalValueOffset;
    std::memset(v, 0, kPairSize);
    size_t n = textLength(limit, r, textOffset);
    if (n > kJournalKeyTextSize - 1) n = kJournalKeyTextSize - 1;
    std::memcpy(v, r + textOffset, n);
    if (numberOffset + 2 <= limit) std::memcpy(v + kJournalKeyTextSize, r + numberOffset, 2);
}

// The record id of the opportunity a detail record belongs to, read through the journal's own
// opportunity file, whose position is kept as it was.
void oppDetailOwnerId(JournalContext* context, size_t limit, uint8_t* out8) {
    std::memset(out8, 0, 8);
    IsamOpenFile* opp = context->opportunityFile;
    if (!opp) return;
    const uint8_t* r = context->newRecord;
    uint8_t saved[4] = {};
    uint8_t key[kKeyBuffer] = {};
    uint16_t length = sizeof saved;
    const bool positioned =
        BtrvCall(context->clientId, kBtrGetPosition, opp->posBlock, saved, &length, key, 0) == 0;

    std::vector<uint8_t> record(kOppReadSize);
    std::memset(key, 0, sizeof key);
    size_t n = textLength(limit, r, kOppDetailOppIdOffset);
    if (n > kIdFieldSize - 1) n = kIdFieldSize - 1;
    std::memcpy(key, r + kOppDetailOppIdOffset, n);
    std::memcpy(key + kIdFieldSize, r + kOppDetailOppNumberOffset, 2);
    length = kOppReadSize;
    if (BtrvCall(context->clientId, kBtrGetEqual, opp->posBlock, record.data(), &length, key, 1) ==
        0)
        std::memcpy(out8, record.data(), 8);

    if (positioned) {
        std::memset(record.data(), 0, record.size());
        std::memcpy(record.data(), saved, sizeof saved);
        std::memset(key, 0, sizeof key);
        length = kOppReadSize;
        BtrvCall(context->clientId, kBtrGetDirect, opp->posBlock, record.data(), &length, key, 0);
    }
}

// Fills the header of an insert (deleting false) or delete record of the context's kind and
// gives the data length; false for a kind that journals nothing.
bool fillInsertOrDelete(JournalContext* context, bool deleting, size_t* dataLength) {
    const uint8_t* r = context->newRecord;
    uint8_t* b = context->buffer;
    const size_t limit = recordLimit(context->fileKind);
    auto u16At = [&](size_t offset) -> uint16_t {
        return offset + 2 <= limit ? rdU16(r + offset) : 0;
    };
    auto key = [&](size_t textOffset, size_t numberOffset) {
        const size_t max = textOffset < limit ? limit - textOffset : 0;
        JournalSetKey(b, r + textOffset, max, u16At(numberOffset));
    };
    auto keyText = [&](size_t textOffset) {
        const size_t max = textOffset < limit ? limit - textOffset : 0;
        JournalSetKey(b, r + textOffset, max, 0);
    };
    auto owner = [&](size_t ownerOffset, uint16_t flag) {
        const size_t max = ownerOffset < limit ? limit - ownerOffset : 0;
        JournalSetOwner(b, r + ownerOffset, max, flag);
    };
    *dataLength = kJournalHeaderSize;

    switch (context->fileKind) {
        case kFileKindClient:
            JournalSetRecordId(b, r);
            keyText(24);
            owner(10, u16At(22));
            return true;
        case kFileKindLocks: {
            const uint16_t typeId = u16At(26);
            if (typeId > kUdfLockType) return false;
            key(0, 24);
            uint32_t first = rdU32(b + kJournalRecordIdOffset);
            uint32_t second = rdU32(b + kJournalRecordIdOffset + 4);
            const uint16_t valueType = JournalUdfLookup(context, context->userFieldFile, typeId,
                                                        u16At(28), &first, &second);
            wrU32(b + kJournalRecordIdOffset, first);
            wrU32(b + kJournalRecordIdOffset + 4, second);
            uint32_t relFirst = 0, relSecond = 0;
            JournalClientIdLookup(context, b + kJournalKeyTextOffset, u16At(24), &relFirst,
                                  &relSecond);
            wrU32(b + kJournalRelatedIdOffset, relFirst);
            wrU32(b + kJournalRelatedIdOffset + 4, relSecond);
            if (deleting) return true;
            uint32_t valueLength = 0;
            uint8_t* v = b + kJournalValueOffset;
            switch (valueType >> 8) {
                case 1:
                    valueLength = 4;
                    std::memcpy(v, r + 32, valueLength);
                    break;
                case 2:
                    valueLength = 8;
                    std::memcpy(v, r + 36, valueLength);
                    break;
                case 3: {
                    const size_t n = textLength(limit, r, 44);
                    std::memcpy(v, r + 44, n);
                    v[n] = 0;
                    valueLength = static_cast<uint32_t>(n + 1);
                    break;
                }
                default: break;
            }
            wrU32(b + kJournalValueLengthOffset, valueLength);
            *dataLength = kJournalHeaderSize + valueLength;
            return true;
        }
        case kFileKindHotlist:
            JournalSetRecordId(b, r);
            key(28, 52);
            owner(8, 1);
            if (deleting) {
                appendPair(context, limit, 74, 98);
                *dataLength = kJournalHeaderSize + kPairSize;
            }
            return true;
        case kFileKindPlrl:
            JournalSetRecordId(b, r);
            if (!deleting) key(20, 44);
            owner(8, u16At(46));
            return true;
        case kFileKindNotes:
            JournalSetRecordId(b, r);
            if (!deleting) key(20, 44);
            owner(60, u16At(48));
            return true;
        case kFileKindAppointments:
            JournalSetRecordId(b, r);
            if (!deleting) key(44, 68);
            owner(8, u16At(70));
            return true;
        case kFileKindUserFields: {
            JournalSetRecordId(b, r);
            owner(26, u16At(24));
            const uint16_t typeId = u16At(10);
            if (deleting) {
                if (typeId == kUdfDeleteMarkType) {
                    wrU16(b + kJournalFieldOffset, kUdfDeleteMarkType);
                    wrU32(b + kJournalValueLengthOffset, u16At(12));
                }
                return true;
            }
            uint32_t first = 0, second = 0;
            JournalUdfLookup(context, context->userFieldFile, typeId, 0, &first, &second);
            wrU32(b + kJournalRelatedIdOffset, first);
            wrU32(b + kJournalRelatedIdOffset + 4, second);
            return true;
        }
        case kFileKindOpportunity:
            JournalSetRecordId(b, r);
            key(8, 32);
            if (deleting) {
                appendPair(context, limit, 60, 84);
                *dataLength = kJournalHeaderSize + kPairSize;
            }
            return true;
        case kFileKindLibraryItems:
        case kFileKindLibraryLinks:
        case kFileKindStrategy: JournalSetRecordId(b, r); return true;
        case kFileKindOppDetail:
            JournalSetRecordId(b, r);
            key(44, 68);
            if (deleting) {
                oppDetailOwnerId(context, limit, b + kJournalValueOffset);
                *dataLength = kJournalHeaderSize + 8;
            }
            return true;
        default: return false;
    }
}

int16_t writeInsertOrDelete(JournalContext* context, bool deleting) {
    if (!context || !context->buffer || !context->newRecord) return kBtrInvalidOperation;
    startRecord(context, deleting ? kJournalDelete : kJournalInsert);
    size_t dataLength = 0;
    if (!fillInsertOrDelete(context, deleting, &dataLength)) return 0;
    return insertRecord(context->journalFile, context, dataLength);
}

}  // namespace

void JournalRecordInit(uint8_t* buffer) {
    std::memset(buffer, 0, kJournalBufferSize);
    wrU16(buffer + kJournalKindOffset, 65535);
    wrU16(buffer + kJournalOperationOffset, 65535);
    wrU16(buffer + kJournalFieldOffset, kJournalNoField);
    wrU32(buffer + kJournalRecordIdOffset, 4294967295u);
    wrU32(buffer + kJournalRecordIdOffset + 4, 4294967295u);
}

void JournalStampTime(uint8_t* buffer) {
    uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
    LocalTimeGet(&hour, &minute, &second, &hundredths);
    uint16_t year = 0, month = 0, day = 0;
    LocalDateGet(&year, &month, &day, nullptr);
    DateSet(buffer + kJournalDateOffset, year, static_cast<uint8_t>(month),
            static_cast<uint8_t>(day));
    uint8_t* t = buffer + kJournalTimeOffset;
    t[0] = static_cast<uint8_t>(hundredths);
    t[1] = static_cast<uint8_t>(second);
    t[2] = static_cast<uint8_t>(minute);
    t[3] = static_cast<uint8_t>(hour);
}

void JournalSetRecordId(uint8_t* buffer, const uint8_t* record) {
    std::memcpy(buffer + kJournalRecordIdOffset, record, 8);
}

void JournalSetKey(uint8_t* buffer, const uint8_t* keyText, size_t keyTextLimit,
                   uint16_t keyNumber) {
    uint8_t* k = buffer + kJournalKeyTextOffset;
    std::memset(k, 0, kJournalKeyTextSize);
    if (keyText) {
        size_t limit =
            keyTextLimit < kJournalKeyTextSize - 1 ? keyTextLimit : kJournalKeyTextSize - 1;
        std::memcpy(k, keyText, strnlen(reinterpret_cast<const char*>(keyText), limit));
    }
    wrU16(buffer + kJournalKeyNumberOffset, keyNumber);
}

void JournalSetOwner(uint8_t* buffer, const uint8_t* ownerText, size_t ownerTextLimit,
                     uint16_t flag) {
    uint8_t* o = buffer + kJournalOwnerOffset;
    std::memset(o, 0, kJournalOwnerSize);
    if (!flag || !ownerText) return;
    size_t limit = ownerTextLimit < kJournalOwnerSize - 1 ? ownerTextLimit : kJournalOwnerSize - 1;
    std::memcpy(o, ownerText, strnlen(reinterpret_cast<const char*>(ownerText), limit));
}

int16_t JournalWriteField(IsamOpenFile* journalFile, JournalContext* context, uint16_t field,
                          const void* value, uint32_t valueLength) {
    if (!context || !context->buffer) return kBtrInvalidOperation;
    if (valueLength > kJournalValueMax) return kBtrBufferTooShort;
    uint8_t* b = context->buffer;
    wrU16(b + kJournalKindOffset, context->fileKind);
    wrU16(b + kJournalOperationOffset, kJournalFieldChange);
    wrU16(b + kJournalFieldOffset, field);
    wrU32(b + kJournalValueLengthOffset, valueLength);
    wrU32(b + kJournalMachineOffset, context->machineDbNumber);
    JournalStampTime(b);
    if (valueLength) std::memcpy(b + kJournalValueOffset, value, valueLength);
    return insertRecord(journalFile, context, kJournalHeaderSize + valueLength);
}

int16_t JournalInsert(JournalContext* context) { return writeInsertOrDelete(context, false); }

int16_t JournalDelete(JournalContext* context) { return writeInsertOrDelete(context, true); }

int16_t JournalUpdate(JournalContext* context) {
    if (!context || !context->buffer || !context->newRecord || !context->oldRecord)
        return kBtrInvalidOperation;
    if (context->fileKind > 255) return 0;
    JournalUpdateMap map = JournalUpdateMapGet(static_cast<uint8_t>(context->fileKind));
    if (!map) return 0;
    return map(context->journalFile, context);
}

void JournalClientIdLookup(JournalContext* context, const uint8_t* keyText, uint16_t keyNumber,
                           uint32_t* first, uint32_t* second) {
    if (!context || !keyText || !keyText[0] || !context->clientFile || !context->clientRecord)
        return;
    uint8_t key[kKeyBuffer] = {};
    std::memcpy(key, keyText, strnlen(reinterpret_cast<const char*>(keyText), kIdFieldSize - 1));
    wrU16(key + kIdFieldSize, keyNumber);
    uint16_t length = static_cast<uint16_t>(kClientBufferMinimum);
    if (BtrvCall(context->clientId, kBtrGetEqual, context->clientFile->posBlock,
                 context->clientRecord, &length, key, 0) != 0)
        return;
    *first = rdU32(context->clientRecord);
    *second = rdU32(context->clientRecord + 4);
}

uint16_t JournalUdfLookup(JournalContext* context, IsamOpenFile* file, uint16_t typeId,
                          uint16_t codeId, uint32_t* first, uint32_t* second) {
    if (!context || !file) return 0;
    uint8_t key[kKeyBuffer] = {};
    wrU16(key, codeId != 0 ? 2 : 1);
    wrU16(key + 2, typeId);
    wrU16(key + 4, codeId);
    uint8_t record[kUdfRecordSize] = {};
    uint16_t length = kUdfRecordSize;
    if (BtrvCall(context->clientId, kBtrGetEqual, file->posBlock, record, &length, key, 0) != 0)
        return 0;
    *first = rdU32(record);
    *second = rdU32(record + 4);
    return rdU16(record + 16);
}

size_t JournalTextLength(const JournalContext* context, const uint8_t* record, uint16_t offset) {
    return textLength(recordLimit(context->fileKind), record, offset);
}

bool JournalFieldDiffers(const JournalContext* context, JournalCompare compare,
                         const uint8_t* oldRecord, const uint8_t* newRecord, uint16_t offset,
                         uint16_t width) {
    const uint8_t* a = oldRecord + offset;
    const uint8_t* b = newRecord + offset;
    switch (compare) {
        case JournalCompare::kU16: return rdU16(a) != rdU16(b);
        case JournalCompare::kU32: return rdU32(a) != rdU32(b);
        case JournalCompare::kBytes: return std::memcmp(a, b, width) != 0;
        // Equal values (also 0 and -0) and equal bytes (also of a NaN) are unchanged.
        case JournalCompare::kF64: return rdF64(a) != rdF64(b) && std::memcmp(a, b, 8) != 0;
        case JournalCompare::kChars: return a[0] != b[0] || a[1] != b[1];
        case JournalCompare::kText: {
            const size_t la = JournalTextLength(context, oldRecord, offset);
            const size_t lb = JournalTextLength(context, newRecord, offset);
            return la != lb || std::memcmp(a, b, la) != 0;
        }
    }
    return false;
}

JournalUpdateMap JournalUpdateMapSet(uint8_t fileKind, JournalUpdateMap map) {
    JournalUpdateMap before = updateMaps()[fileKind];
    updateMaps()[fileKind] = map;
    return before;
}

JournalUpdateMap JournalUpdateMapGet(uint8_t fileKind) { return updateMaps()[fileKind]; }
