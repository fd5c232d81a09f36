// Change-journal writers. Every journal record is built in the context's 12408-byte buffer and
// inserted with key number 0. What a record carries for the file kind of the changed record
// (its key text, key number, owner, related id and value), and which fields an update
// compares, comes from the kind's field map (journal_maps.h); a kind without a map (the
// counter, user and team files and the like) writes nothing.
#include "crm/journal.h"

#include <array>
#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "crm/btrieve_gateway.h"
#include "crm/dictionary.h"
#include "crm/journal_maps.h"
#include "crm/record_access.h"
#include "crm/storage_values.h"

namespace {

constexpr size_t kKeyBuffer = 256;
constexpr uint16_t kUdfRecordSize = 182;
constexpr uint16_t kOppReadSize = 1798;
constexpr size_t kPairSize = 26;  // a text in a 24-byte area, then a u16
constexpr size_t kPairTextMax = kJournalKeyTextSize - 1;
constexpr size_t kIdSize = 8;  // a record id: two u32

// The routine in force per kind: at first use the one of each kind's map.
std::array<JournalUpdateMap, 256>& updateMaps() {
    static std::array<JournalUpdateMap, 256> maps = [] {
        std::array<JournalUpdateMap, 256> m{};
        for (const JournalKindMap& k : JournalKindMaps()) {
            if (k.kind >= m.size()) continue;
            switch (k.kind) {
                case kFileKindClient: m[k.kind] = JournalUpdateClient; break;
                case kFileKindOpportunity: m[k.kind] = JournalUpdateOpportunity; break;
                case kFileKindOppDetail: m[k.kind] = JournalUpdateOppDetail; break;
                default: m[k.kind] = JournalUpdateFields; break;
            }
        }
        return m;
    }();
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

// A record image bounded by the end of its kind's record: what lies beyond reads as zero.
struct Image {
    const uint8_t* data;
    size_t limit;

    const uint8_t* at(size_t offset) const { return data + offset; }
    size_t room(size_t offset) const { return offset < limit ? limit - offset : 0; }
    uint16_t u16(size_t offset) const { return offset + 2 <= limit ? rdU16(data + offset) : 0; }
    uint32_t u32(size_t offset) const { return offset + 4 <= limit ? rdU32(data + offset) : 0; }
    size_t text(size_t offset) const { return textLength(limit, data, offset); }
};

// The images a header reads: the record id, the key (and the lookups made with it), the owner
// text and the owner's flag.
struct HeaderImages {
    const Image& id;
    const Image& key;
    const Image& owner;
    const Image& flag;
};

// The map of the context's kind and the end of that kind's record; nullptr for a kind that
// journals nothing. A dictionary whose record is shorter than the map (never the built-in one)
// has no map either: the map would read past the images.
const JournalKindMap* mapOf(const JournalContext* context, size_t* limit) {
    const JournalKindMap* map = JournalKindMapOf(context->fileKind);
    if (!map) return nullptr;
    *limit = recordLimit(context->fileKind);
    return *limit >= map->recordLength ? map : nullptr;
}

// A kind's map moved to the record layout of the context's mode (JournalKindMap's group block):
// the map itself, or a copy in `storage` whose offsets lie where a record outside group mode
// keeps its fields, without the fields and header sources that such a record does not have.
struct Layout {
    JournalKindMap map;
    std::vector<JournalField> fields;
};

const JournalKindMap* layoutOf(const JournalContext* context, const JournalKindMap* map,
                               Layout* storage) {
    if (!map || context->groupMode || map->groupBlock == kJournalNoOffset) return map;
    const uint16_t start = map->groupBlock;
    const uint16_t size = map->groupBlockSize;
    // Moves an offset of the group-mode layout; false when it lies in the missing block.
    auto move = [&](uint16_t& offset) {
        if (offset == kJournalNoOffset || offset < start) return true;
        if (offset < start + size) return false;
        offset = static_cast<uint16_t>(offset - size);
        return true;
    };
    auto moveOrDrop = [&](uint16_t& offset) {
        if (!move(offset)) offset = kJournalNoOffset;
    };
    storage->map = *map;
    for (JournalHeaderSource* h :
         {&storage->map.insert, &storage->map.remove, &storage->map.update}) {
        moveOrDrop(h->keyText);
        moveOrDrop(h->keyNumber);
        if (!move(h->ownerText) || !move(h->ownerFlag)) h->owner = JournalOwner::kNone;
        move(h->appendText);
        move(h->appendNumber);
    }
    storage->fields.clear();
    for (JournalField f : map->fields) {
        if (!move(f.offset)) continue;
        if (f.compare == JournalCompare::kPair && !move(f.width)) continue;
        if (f.follow && !move(f.followOffset)) f.follow = 0;
        if (f.value == JournalValue::kPair && (!move(f.pairText) || !move(f.pairNumber))) continue;
        moveOrDrop(f.keyText);
        moveOrDrop(f.keyNumber);
        moveOrDrop(f.relatedFirst);
        storage->fields.push_back(f);
    }
    storage->map.fields = storage->fields;
    return &storage->map;
}

int16_t insertRecord(IsamOpenFile* journalFile, JournalContext* context, size_t dataLength) {
    if (!journalFile) return kBtrFileNotOpen;
    uint8_t key[kKeyBuffer] = {};
    uint16_t length = static_cast<uint16_t>(dataLength);
    return BtrvCall(context->clientId, kBtrInsert, journalFile->posBlock, context->buffer, &length,
                    key, 0);
}

// Header of an insert or delete record (and of the pair of kind 5).
void startRecord(JournalContext* context, uint16_t operation) {
    uint8_t* b = context->buffer;
    JournalRecordInit(b);
    wrU16(b + kJournalKindOffset, context->fileKind);
    wrU16(b + kJournalOperationOffset, operation);
    JournalStampTime(b);
    wrU32(b + kJournalMachineOffset, context->machineDbNumber);
}

// Value builders: each writes at out and gives the number of bytes it wrote.

// Fixed-width bytes; what lies beyond the record is zero.
size_t putBytes(uint8_t* out, const Image& r, size_t offset, size_t width) {
    const size_t n = r.room(offset) < width ? r.room(offset) : width;
    if (n) std::memcpy(out, r.at(offset), n);
    if (n < width) std::memset(out + n, 0, width - n);
    return width;
}
// A text and its terminator.
size_t putText(uint8_t* out, const Image& r, size_t offset) {
    const size_t n = r.text(offset);
    if (n) std::memcpy(out, r.at(offset), n);
    out[n] = 0;
    return n + 1;
}
// A text in a field of the width: its characters, then zeros to the end of the field. The
// bytes after a text's terminator mean nothing and may be stale, so they are not copied.
size_t putFixedText(uint8_t* out, const Image& r, size_t offset, size_t width) {
    size_t n = r.text(offset);
    if (n > width) n = width;
    if (n) std::memcpy(out, r.at(offset), n);
    std::memset(out + n, 0, width - n);
    return width;
}
// The 26-byte pair: the text in a 24-byte area (zeros after its terminator), then the u16.
size_t putPair(uint8_t* out, const Image& r, size_t textOffset, size_t numberOffset) {
    std::memset(out, 0, kPairSize);
    size_t n = r.text(textOffset);
    if (n > kPairTextMax) n = kPairTextMax;
    if (n) std::memcpy(out, r.at(textOffset), n);
    putBytes(out + kJournalKeyTextSize, r, numberOffset, 2);
    return kPairSize;
}

// The record id of the opportunity {text, number} read through the journal's own opportunity
// file, whose position is put back as it was; zeros when there is no such opportunity.
void oppRecordId(JournalContext* context, const Image& r, size_t textOffset, size_t numberOffset,
                 uint8_t* out) {
    std::memset(out, 0, kIdSize);
    IsamOpenFile* opp = context->opportunityFile;
    if (!opp) return;
    uint8_t saved[4] = {};
    uint8_t key[kKeyBuffer] = {};
    uint16_t length = sizeof saved;
    const bool positioned =
        BtrvCall(context->clientId, kBtrGetPosition, opp->posBlock, saved, &length, key, 0) == 0;

    std::vector<uint8_t> record(kOppReadSize);
    std::memset(key, 0, sizeof key);
    size_t n = r.text(textOffset);
    if (n > kIdFieldSize - 1) n = kIdFieldSize - 1;
    if (n) std::memcpy(key, r.at(textOffset), n);
    wrU16(key + kIdFieldSize, r.u16(numberOffset));
    length = kOppReadSize;
    if (BtrvCall(context->clientId, kBtrGetEqual, opp->posBlock, record.data(), &length, key, 1) ==
            0 &&
        length >= kIdSize)
        std::memcpy(out, record.data(), kIdSize);

    if (positioned) {
        std::memset(record.data(), 0, record.size());
        std::memcpy(record.data(), saved, sizeof saved);
        std::memset(key, 0, sizeof key);
        length = kOppReadSize;
        BtrvCall(context->clientId, kBtrGetDirect, opp->posBlock, record.data(), &length, key, 0);
    }
}

// Fills the record id, key text, key number, owner id and related id of a started record as
// the source says. Gives the value type of the definition when the record id is a
// definition's (0 when it was not found, or is the record's own).
uint16_t fillHeader(JournalContext* context, const JournalKindMap& map,
                    const JournalHeaderSource& h, const HeaderImages& im) {
    uint8_t* b = context->buffer;
    uint16_t valueType = 0;
    if (h.recordId == JournalRecordId::kOwn) {
        JournalSetRecordId(b, im.id.data);
    } else {
        uint32_t first = rdU32(b + kJournalRecordIdOffset);
        uint32_t second = rdU32(b + kJournalRecordIdOffset + 4);
        valueType = JournalUdfLookup(context, context->userFieldFile, im.key.u16(map.typeId),
                                     im.key.u16(map.codeId), &first, &second);
        wrU32(b + kJournalRecordIdOffset, first);
        wrU32(b + kJournalRecordIdOffset + 4, second);
    }
    if (h.keyText != kJournalNoOffset || h.keyNumber != kJournalNoOffset) {
        const bool text = h.keyText != kJournalNoOffset;
        JournalSetKey(b, text ? im.key.at(h.keyText) : nullptr, text ? im.key.room(h.keyText) : 0,
                      h.keyNumber != kJournalNoOffset ? im.key.u16(h.keyNumber) : 0);
    }
    if (h.owner != JournalOwner::kNone) {
        const uint16_t flag = h.owner == JournalOwner::kAlways ? 1 : im.flag.u16(h.ownerFlag);
        JournalSetOwner(b, im.owner.at(h.ownerText), im.owner.room(h.ownerText), flag);
    }
    uint32_t first = 0, second = 0;
    switch (h.related) {
        case JournalRelated::kNone: return valueType;
        case JournalRelated::kClient:
            JournalClientIdLookup(context, b + kJournalKeyTextOffset,
                                  rdU16(b + kJournalKeyNumberOffset), &first, &second);
            break;
        case JournalRelated::kTypeDefinition:
            JournalUdfLookup(context, context->userFieldFile, im.key.u16(map.typeId), 0, &first,
                             &second);
            break;
    }
    wrU32(b + kJournalRelatedIdOffset, first);
    wrU32(b + kJournalRelatedIdOffset + 4, second);
    return valueType;
}

// The value an insert or delete record appends at offset 96; gives its size, which the data
// length counts (the value length field is set only where the record's kind says).
size_t appendValue(JournalContext* context, const JournalKindMap& map, const JournalHeaderSource& h,
                   const Image& r, uint16_t valueType) {
    uint8_t* b = context->buffer;
    uint8_t* v = b + kJournalValueOffset;
    switch (h.append) {
        case JournalAppend::kNone: return 0;
        case JournalAppend::kUdfValue: {
            size_t n = 0;
            switch (valueType >> 8) {
                case 1: n = putBytes(v, r, kJournalUdfDateOffset, 4); break;
                case 2: n = putBytes(v, r, kJournalUdfNumberOffset, 8); break;
                case 3: n = putText(v, r, kJournalUdfTextOffset); break;
                default: break;  // no definition, or a list: no value
            }
            wrU32(b + kJournalValueLengthOffset, static_cast<uint32_t>(n));
            return n;
        }
        case JournalAppend::kPair: return putPair(v, r, h.appendText, h.appendNumber);
        case JournalAppend::kOppId:
            oppRecordId(context, r, h.appendText, h.appendNumber, v);
            return kIdSize;
        case JournalAppend::kDeleteMark:
            if (r.u16(map.typeId) == kJournalDeleteMarkType) {
                wrU16(b + kJournalFieldOffset, kJournalDeleteMarkType);
                wrU32(b + kJournalValueLengthOffset, r.u16(map.codeId));
            }
            return 0;
    }
    return 0;
}

int16_t writeInsertOrDelete(JournalContext* context, bool deleting) {
    if (!context || !context->buffer || !context->newRecord) return kBtrInvalidOperation;
    size_t limit = 0;
    Layout layout;
    const JournalKindMap* map = layoutOf(context, mapOf(context, &limit), &layout);
    if (!map) return 0;
    const Image r{context->newRecord, limit};
    if ((map->flags & kJournalSkipLockRecords) && r.u16(map->typeId) > kJournalLockTypeAbove)
        return 0;
    const JournalHeaderSource& h = deleting ? map->remove : map->insert;
    startRecord(context, deleting ? kJournalDelete : kJournalInsert);
    const uint16_t valueType = fillHeader(context, *map, h, {r, r, r, r});
    const size_t dataLength = kJournalHeaderSize + appendValue(context, *map, h, r, valueType);
    return insertRecord(context->journalFile, context, dataLength);
}

// The value of a field-change record, built at offset 96; gives its length.
uint32_t putFieldValue(JournalContext* context, const JournalKindMap& map, const JournalField& f,
                       const Image& r) {
    uint8_t* v = context->buffer + kJournalValueOffset;
    switch (f.value) {
        case JournalValue::kPair:
            return static_cast<uint32_t>(putPair(v, r, f.pairText, f.pairNumber));
        case JournalValue::kDefinitionId: {
            // Zeros when the new definition does not exist.
            uint32_t first = 0, second = 0;
            JournalUdfLookup(context, context->userFieldFile, r.u16(map.typeId), r.u16(map.codeId),
                             &first, &second);
            wrU32(v, first);
            wrU32(v + 4, second);
            return kIdSize;
        }
        case JournalValue::kField: break;
    }
    switch (f.compare) {
        case JournalCompare::kText:
            return static_cast<uint32_t>(f.width ? putFixedText(v, r, f.offset, f.width)
                                                 : putText(v, r, f.offset));
        case JournalCompare::kPair: return static_cast<uint32_t>(putPair(v, r, f.offset, f.width));
        default: return static_cast<uint32_t>(putBytes(v, r, f.offset, f.width));
    }
}

bool fieldChanged(const JournalContext* context, const JournalField& f, const Image& oldImage,
                  const Image& newImage) {
    if (!JournalFieldDiffers(context, f.compare, oldImage.data, newImage.data, f.offset, f.width))
        return false;
    if (f.flags & kJournalNoStatusTo2) {
        const uint16_t before = oldImage.u16(f.offset);
        if (newImage.u16(f.offset) == 2 && (before == 0 || before == 1)) return false;
    }
    return true;
}

// Writes the record of a changed field (follow false) or the record that follows it.
int16_t writeFieldRecord(IsamOpenFile* journalFile, JournalContext* context,
                         const JournalKindMap& map, const JournalField& f, bool follow,
                         const Image& oldImage, const Image& newImage) {
    uint8_t* b = context->buffer;
    JournalRecordInit(b);
    const uint8_t flagOld = follow ? kJournalFollowOwnerFlagOld : kJournalOwnerFlagOld;
    const Image& key = map.update.keyImage == JournalImage::kOld ? oldImage : newImage;
    fillHeader(context, map, map.update,
               {oldImage, key, newImage, (f.flags & flagOld) ? oldImage : newImage});
    if (f.keyText != kJournalNoOffset)
        JournalSetKey(b, newImage.at(f.keyText), newImage.room(f.keyText),
                      rdU16(b + kJournalKeyNumberOffset));
    if (f.keyNumber != kJournalNoOffset)
        wrU16(b + kJournalKeyNumberOffset, newImage.u16(f.keyNumber));
    if (f.relatedFirst != kJournalNoOffset)
        wrU32(b + kJournalRelatedIdOffset, newImage.u32(f.relatedFirst));
    uint8_t* v = b + kJournalValueOffset;
    const uint32_t length = follow ? static_cast<uint32_t>(putBytes(v, newImage, f.followOffset, 2))
                                   : putFieldValue(context, map, f, newImage);
    return JournalWriteField(journalFile, context, follow ? f.follow : f.field, v, length);
}

// The pair of records of an update of kind 5 that changes none of its fields: a delete record
// of field 16, then, when it was written, an insert record of field 17 with the owner.
int16_t writeUnchangedPair(IsamOpenFile* journalFile, JournalContext* context,
                           const JournalKindMap& map, const Image& oldImage,
                           const Image& newImage) {
    const HeaderImages im{newImage, newImage, newImage, oldImage};
    JournalHeaderSource first = map.update;
    first.owner = JournalOwner::kNone;
    startRecord(context, kJournalDelete);
    wrU16(context->buffer + kJournalFieldOffset, kJournalPairDeleteField);
    fillHeader(context, map, first, im);
    if (int16_t st = insertRecord(journalFile, context, kJournalHeaderSize)) return st;
    startRecord(context, kJournalInsert);
    wrU16(context->buffer + kJournalFieldOffset, kJournalPairInsertField);
    fillHeader(context, map, map.update, im);
    return insertRecord(journalFile, context, kJournalHeaderSize);
}

// Compares the old and the new record by the map and writes a record for each changed field
// (and the record that follows it, where the map says), in the map's order.
int16_t updateByMap(IsamOpenFile* journalFile, JournalContext* context) {
    if (!context || !context->buffer || !context->newRecord || !context->oldRecord)
        return kBtrInvalidOperation;
    size_t limit = 0;
    Layout layout;
    const JournalKindMap* map = layoutOf(context, mapOf(context, &limit), &layout);
    if (!map) return 0;
    const Image oldImage{context->oldRecord, limit};
    const Image newImage{context->newRecord, limit};
    if ((map->flags & kJournalSkipLockRecords) && newImage.u16(map->typeId) > kJournalLockTypeAbove)
        return 0;
    bool changed = false;
    for (const JournalField& f : map->fields) {
        if (!fieldChanged(context, f, oldImage, newImage)) continue;
        changed = true;
        if (int16_t st = writeFieldRecord(journalFile, context, *map, f, false, oldImage, newImage))
            return st;
        if (f.follow) {
            if (int16_t st =
                    writeFieldRecord(journalFile, context, *map, f, true, oldImage, newImage))
                return st;
        }
    }
    if (!changed && (map->flags & kJournalUnchangedPair))
        return writeUnchangedPair(journalFile, context, *map, oldImage, newImage);
    return 0;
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
    if (valueLength && value != b + kJournalValueOffset)
        std::memmove(b + kJournalValueOffset, value, valueLength);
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
        case JournalCompare::kPair:
            return JournalFieldDiffers(context, JournalCompare::kText, oldRecord, newRecord, offset,
                                       0) ||
                   rdU16(oldRecord + width) != rdU16(newRecord + width);
    }
    return false;
}

int16_t JournalUpdateFields(IsamOpenFile* journalFile, JournalContext* context) {
    return updateByMap(journalFile, context);
}

int16_t JournalUpdateClient(IsamOpenFile* journalFile, JournalContext* context) {
    if (!context || context->fileKind != kFileKindClient) return 0;
    return updateByMap(journalFile, context);
}

int16_t JournalUpdateOpportunity(IsamOpenFile* journalFile, JournalContext* context) {
    if (!context || context->fileKind != kFileKindOpportunity) return 0;
    return updateByMap(journalFile, context);
}

int16_t JournalUpdateOppDetail(IsamOpenFile* journalFile, JournalContext* context) {
    if (!context || context->fileKind != kFileKindOppDetail) return 0;
    return updateByMap(journalFile, context);
}

JournalUpdateMap JournalUpdateMapSet(uint8_t fileKind, JournalUpdateMap map) {
    JournalUpdateMap before = updateMaps()[fileKind];
    updateMaps()[fileKind] = map;
    return before;
}

JournalUpdateMap JournalUpdateMapGet(uint8_t fileKind) { return updateMaps()[fileKind]; }
