// The change journal: when the product's database asks for it (the journal switch of the
// login block), every record that the layer inserts, updates or deletes is also recorded in the
// transaction log PLRTRAN.PEL: one record per inserted or deleted record, one per changed field
// of an updated record. The record writers (record_access.h) are the only callers; they hand
// over the record in the database context's JournalContext (database.h). Journal calls go
// straight to BtrvCall with the session's client id, so they run inside the write's
// transaction and give raw record-manager statuses (0 = written).
//
// What each record carries, and which fields an update compares, comes from one field map per
// file kind (journal_maps.h), in force from the start; JournalUpdateMapSet lets a test put
// another update routine in place of a kind's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crm/database.h"

// Journal record (PLRTRAN.PEL): a 96-byte header, then the value.
constexpr size_t kJournalHeaderSize = 96;
constexpr size_t kJournalValueMax = kJournalBufferSize - kJournalHeaderSize;  // 12312
constexpr size_t kJournalKindOffset = 0;       // u16 file kind of the changed record
constexpr size_t kJournalOperationOffset = 2;  // u16 JournalOperation
constexpr size_t kJournalMachineOffset = 4;    // u32 machine database number
constexpr size_t kJournalFieldOffset = 8;      // u16 field number
constexpr size_t kJournalDateOffset = 10;      // stored date
constexpr size_t kJournalTimeOffset = 14;      // stored time
constexpr size_t kJournalKeyTextOffset = 18;   // client or opportunity id, zero-terminated
constexpr size_t kJournalKeyTextSize = 24;
constexpr size_t kJournalKeyNumberOffset = 42;  // u16 contact or opportunity number
constexpr size_t kJournalRecordIdOffset = 44;   // two u32: the record's first two u32
constexpr size_t kJournalRelatedIdOffset = 52;  // two u32: a related record's id
constexpr size_t kJournalOwnerOffset = 60;      // owner id of a private entry
constexpr size_t kJournalOwnerSize = 12;
constexpr size_t kJournalValueLengthOffset = 72;  // u32
constexpr size_t kJournalValueOffset = kJournalHeaderSize;

constexpr uint16_t kJournalNoField = 65535;

enum JournalOperation : uint16_t {
    kJournalInsert = 0,
    kJournalFieldChange = 1,
    kJournalDelete = 2,
};

// Fills the first kJournalBufferSize bytes of the buffer with zero, then sets the file kind,
// the operation and the field number to 65535 and both halves of the record id to 4294967295.
void JournalRecordInit(uint8_t* buffer);

// Stamps the local time, then (a second reading of the clock) the local date.
void JournalStampTime(uint8_t* buffer);

// Header fillers: the first two u32 of a record as the record id; a key text (at most 23
// characters of the text, up to its NUL) and a key number; the owner id (at most 11 characters)
// when the flag is not 0.
void JournalSetRecordId(uint8_t* buffer, const uint8_t* record);
void JournalSetKey(uint8_t* buffer, const uint8_t* keyText, size_t keyTextLimit,
                   uint16_t keyNumber);
void JournalSetOwner(uint8_t* buffer, const uint8_t* ownerText, size_t ownerTextLimit,
                     uint16_t flag);

// Completes and writes one field-change record: the caller has initialised the buffer and
// filled the key fields (offsets 18 to 71). Sets the kind, operation 1, the field number, the
// value length and the machine number, stamps the time, copies the value and inserts 96 + the
// value length bytes. The value may already stand at offset 96 of the buffer, where a caller
// built it. The raw status; a value longer than kJournalValueMax is refused with 22 and
// nothing is written.
int16_t JournalWriteField(IsamOpenFile* journalFile, JournalContext* context, uint16_t field,
                          const void* value, uint32_t valueLength);

// The writers. 0 when the journal was written or nothing had to be written, else the raw
// status of the failing journal insert. The caller has set the context's file kind and new
// record (and for an update the old record) and allocated its buffer.
int16_t JournalInsert(JournalContext* context);
int16_t JournalDelete(JournalContext* context);
int16_t JournalUpdate(JournalContext* context);

// The record id of the client record with that id and contact number, read by key 0 into the
// context's client record buffer; the outputs are left as they are when there is none (or no
// key text).
void JournalClientIdLookup(JournalContext* context, const uint8_t* keyText, uint16_t keyNumber,
                           uint32_t* first, uint32_t* second);
// Reads the user-defined field file's record {2 when codeId is not 0 else 1, typeId, codeId}
// (key 0): its record id through the outputs and its u16 at 16, whose high byte is the value
// type (1 date, 2 number, 3 text); 0 and the outputs left alone when there is none.
uint16_t JournalUdfLookup(JournalContext* context, IsamOpenFile* file, uint16_t typeId,
                          uint16_t codeId, uint32_t* first, uint32_t* second);

// How a field map compares one field of the old and the new record.
enum class JournalCompare : uint8_t {
    kU16,    // 2-byte integer
    kU32,    // 4-byte integer
    kBytes,  // width bytes (dates, times, some 8-byte numbers)
    kF64,    // 64-bit floating point (0 and -0 are equal)
    kChars,  // two one-byte characters
    kText,   // zero-terminated text, case-sensitive
    kPair,   // a text at the offset and a u16 at the offset given as the width
};
// True when the field differs between the two images. Texts are read at most up to the end of
// the kind's record (the dictionary's record length of the file of that kind).
bool JournalFieldDiffers(const JournalContext* context, JournalCompare compare,
                         const uint8_t* oldRecord, const uint8_t* newRecord, uint16_t offset,
                         uint16_t width);
// Length of the zero-terminated text at the offset of a record of the context's kind, bounded
// by the end of that record; the value of a text field is this plus its terminator.
size_t JournalTextLength(const JournalContext* context, const uint8_t* record, uint16_t offset);

// An update routine of one file kind: compares the context's old and new record field by field
// and writes a field-change record (JournalWriteField) for each changed one. Returns 0, or the
// first nonzero status of a field record, after which it writes no further record: a field
// that was not journaled fails the update.
using JournalUpdateMap = int16_t (*)(IsamOpenFile* journalFile, JournalContext* context);
// The routines of the kinds' maps: JournalUpdateFields walks the map of the context's kind;
// the other three walk the map of the client file (kind 1), the opportunity file (16) and the
// opportunity detail file (26), and write nothing for a context of another kind.
int16_t JournalUpdateFields(IsamOpenFile* journalFile, JournalContext* context);
int16_t JournalUpdateClient(IsamOpenFile* journalFile, JournalContext* context);
int16_t JournalUpdateOpportunity(IsamOpenFile* journalFile, JournalContext* context);
int16_t JournalUpdateOppDetail(IsamOpenFile* journalFile, JournalContext* context);
// The routine in force for a kind: the one of its map unless another was put in its place
// (nullptr: the kind journals no update). Set installs one and returns the one in force
// before, so that a test can put it back; it is called while no other thread writes records.
JournalUpdateMap JournalUpdateMapSet(uint8_t fileKind, JournalUpdateMap map);
JournalUpdateMap JournalUpdateMapGet(uint8_t fileKind);
