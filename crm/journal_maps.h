// Journal field maps: for every file kind that the change journal records, where the header
// fields of its insert, delete and field-change records come from, and which fields of an
// updated record are compared, in which order, under which field number and with which value.
// The maps are constant data; the writers of journal.h interpret them. A kind without a map
// (the counter, user and team files, and every kind not listed) journals nothing.
#pragma once

#include <cstdint>
#include <span>

#include "crm/journal.h"

constexpr uint16_t kJournalNoOffset = 0xFFFF;

// Field numbers of the unchanged-record pair of PLRL.PEL (kind 5).
constexpr uint16_t kJournalPairDeleteField = 16;
constexpr uint16_t kJournalPairInsertField = 17;

// A user-defined field value (kind 2) whose Type_Id is above this is a lock record.
constexpr uint16_t kJournalLockTypeAbove = 65533;
// Where a user-defined field value keeps its value, by the value type of its definition.
constexpr uint16_t kJournalUdfDateOffset = 32;    // 1: 4-byte date
constexpr uint16_t kJournalUdfNumberOffset = 36;  // 2: 8-byte number
constexpr uint16_t kJournalUdfTextOffset = 44;    // 3: text
// A user-defined field record (kind 10) of this type is deleted with a mark record: field
// number 59900 and, in the value length, its Code_Id.
constexpr uint16_t kJournalDeleteMarkType = 59900;

// The image of an update that a header field is read from. Inserts and deletes have one
// record, which the writers hand over as the new one.
enum class JournalImage : uint8_t { kNew, kOld };

enum class JournalOwner : uint8_t {
    kNone,    // the owner id stays empty
    kIfFlag,  // the owner text when the u16 flag is not 0
    kAlways,
};

enum class JournalRecordId : uint8_t {
    kOwn,         // the record's first two u32 (an update: the old record's)
    kDefinition,  // the record id of the value's definition: JournalUdfLookup(Type_Id, Code_Id)
};

enum class JournalRelated : uint8_t {
    kNone,
    kClient,          // JournalClientIdLookup with the record's key text and key number
    kTypeDefinition,  // JournalUdfLookup(Type_Id, 0): the definition of the record's type
};

// What an insert or delete record carries after its header.
enum class JournalAppend : uint8_t {
    kNone,
    kUdfValue,    // the value of a user-defined field by its definition's value type
    kPair,        // 26 bytes: the text at appendText in 24 bytes, the u16 at appendNumber;
                  // the value length stays 0
    kOppId,       // 8 bytes: the record id of the opportunity {text at appendText, u16 at
                  // appendNumber}; the value length stays 0
    kDeleteMark,  // a record of kJournalDeleteMarkType: field number and Code_Id, no value
};

// Where the header of one kind of record comes from.
struct JournalHeaderSource {
    JournalImage keyImage = JournalImage::kNew;  // of the key text, key number and lookups
    JournalRecordId recordId = JournalRecordId::kOwn;
    uint16_t keyText = kJournalNoOffset;    // none: empty
    uint16_t keyNumber = kJournalNoOffset;  // u16; none: 0
    JournalOwner owner = JournalOwner::kNone;
    uint16_t ownerText = kJournalNoOffset;  // always from the new record
    uint16_t ownerFlag = kJournalNoOffset;  // u16 of the new record (see kJournalOwnerFlagOld)
    JournalRelated related = JournalRelated::kNone;
    JournalAppend append = JournalAppend::kNone;
    uint16_t appendText = 0;
    uint16_t appendNumber = 0;
};

// What a field-change record carries as its value (always from the new record).
enum class JournalValue : uint8_t {
    kField,         // the compared field: its 2, 4 or width bytes; a text and its NUL, or
                    // for a fixed-width text the whole field
    kPair,          // 26 bytes: the text at pairText in 24 bytes, the u16 at pairNumber
    kDefinitionId,  // 8 bytes: the record id of the definition of the new Type_Id and Code_Id
};

enum JournalFieldFlag : uint8_t {
    kJournalOwnerFlagOld = 1,        // this record's owner test reads the old record's flag
    kJournalFollowOwnerFlagOld = 2,  // so does that of the record that follows it
    kJournalNoStatusTo2 = 4,         // a change from 0 or 1 to 2 writes no record
};

// One entry of an update map.
struct JournalField {
    uint16_t field;          // written at offset 8
    JournalCompare compare;  // how old and new are compared
    uint16_t offset;
    // kBytes: the bytes compared; kText: 0, or the width of a fixed-width text (its value is
    // the whole field); kPair: the offset of the u16 beside the text. The other compares have
    // the width of their type.
    uint16_t width;
    JournalValue value = JournalValue::kField;
    uint16_t pairText = 0;  // kPair values
    uint16_t pairNumber = 0;
    // A second record written after this one, changed or not: its field number (0: none) and
    // the new u16 at followOffset as its value.
    uint16_t follow = 0;
    uint16_t followOffset = 0;
    uint8_t flags = 0;  // JournalFieldFlag
    // Header fields taken from the new record in place of the kind's (none: the kind's).
    uint16_t keyText = kJournalNoOffset;
    uint16_t keyNumber = kJournalNoOffset;
    uint16_t relatedFirst = kJournalNoOffset;  // u32 as the first half of the related id

    constexpr JournalField then(uint16_t followField, uint16_t at) const {
        JournalField f = *this;
        f.follow = followField;
        f.followOffset = at;
        return f;
    }
    constexpr JournalField with(uint8_t flag) const {
        JournalField f = *this;
        f.flags = static_cast<uint8_t>(f.flags | flag);
        return f;
    }
    constexpr JournalField pairValue(uint16_t text, uint16_t number) const {
        JournalField f = *this;
        f.value = JournalValue::kPair;
        f.pairText = text;
        f.pairNumber = number;
        return f;
    }
    constexpr JournalField keyFromNew(uint16_t text, uint16_t number) const {
        JournalField f = *this;
        f.keyText = text;
        f.keyNumber = number;
        return f;
    }
    constexpr JournalField relatedFromNew(uint16_t at) const {
        JournalField f = *this;
        f.relatedFirst = at;
        return f;
    }
    constexpr JournalField definitionValue() const {
        JournalField f = *this;
        f.value = JournalValue::kDefinitionId;
        return f;
    }
};

enum JournalKindFlag : uint8_t {
    kJournalSkipLockRecords = 1,  // records whose Type_Id is above kJournalLockTypeAbove
    kJournalUnchangedPair = 2,    // an update that changes no field writes the pair of kind 5
};

// The map of one file kind.
struct JournalKindMap {
    uint16_t kind;
    uint16_t recordLength;  // of the kind's file: every offset of the map lies within it
    JournalHeaderSource insert;
    JournalHeaderSource remove;
    JournalHeaderSource update;  // of every field record; the record id from the old record
    std::span<const JournalField> fields;  // in the order in which they are compared
    uint8_t flags = 0;                     // JournalKindFlag
    uint16_t typeId = kJournalNoOffset;    // u16 Type_Id and Code_Id of kinds 2 and 10
    uint16_t codeId = kJournalNoOffset;
    // The offsets are those of the group-mode layout. Outside group mode a record of the kind
    // lacks the groupBlockSize bytes at groupBlock: what lies in them is not there, and what
    // follows them lies that many bytes lower.
    uint16_t groupBlock = kJournalNoOffset;
    uint16_t groupBlockSize = 0;
};

// The map of the kind, or nullptr for a kind that journals nothing.
const JournalKindMap* JournalKindMapOf(uint16_t kind);
// Every map, in kind order.
std::span<const JournalKindMap> JournalKindMaps();
