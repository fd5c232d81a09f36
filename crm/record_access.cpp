// Record writers, transactions, sequence numbers, identifiers and lookups of the CRM layer.
// Every record-manager call goes through the gateway with the session's client id (so inside
// the session's running transaction); every key buffer handed down holds 256 bytes, since the
// gateway always passes key length 255 and the record manager writes the found key back.
#include "crm/record_access.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "crm/btrieve_gateway.h"
#include "crm/crm_memory.h"
#include "crm/dictionary.h"
#include "crm/journal.h"
#include "crm/product_files.h"
#include "crm/session.h"
#include "crm/storage_values.h"

namespace {

// The last byte of a key buffer stays zero when a key is copied in, because opByKey clips longer
// keys at 255 bytes.
constexpr size_t kKeyBuffer = 256;
// Record lengths travel as 16-bit values, so larger sizes from the dictionary or the context are
// cut to this before the cast.
constexpr uint16_t kRecordLengthMax = 65535;
// 24 bytes of client id and the 2-byte contact number, which is key 0 of the client file.
constexpr uint16_t kClientKeySize = 26;
// Room for a whole opportunity record: the file table gives 1750 bytes, and a buffer below that
// could not take the longest one.
constexpr uint16_t kOppReadSize = 1798;
constexpr uint16_t kTeamReadSize = 1384;
constexpr uint16_t kUdfRecordSize = 182;
constexpr uint16_t kLibraryItemSize = 474;
constexpr uint16_t kLinkReadSize = 102;
constexpr uint16_t kHotlistReadSize = 484;
constexpr uint16_t kFieldReadSize = 500;
constexpr uint16_t kShortReadSize = 50;
// A team number with no record behind it: TeamMemberCheck and TeamLeaderGet answer for it from the
// login's user id and leave the team file closed.
constexpr uint16_t kSingleUserTeam = 65535;
constexpr uint16_t kTeamMemberType = 2;
// The team record offsets agree with the segments of the team file's keys: type at 2, team at 4,
// user id at 8.
constexpr size_t kTeamOwnerOffset = 8;
constexpr size_t kTeamTypeOffset = 2;
constexpr size_t kTeamIdOffset = 4;
constexpr size_t kTeamLeaderOffset = 100;
constexpr size_t kUserIdBytes = 12;
// A value other than 0 at this offset makes HotlistRead report the entry as not found.
constexpr uint16_t kHotlistCompletedOffset = 72;
constexpr uint32_t kMaxIdDays = 3660;         // days an id counter may move on at one time
constexpr uint32_t kMaxIdAttempts = 2000000;  // ids tried by one SeqIdGenerate

IsamFileContext* filesOf(IsamDatabase* db) { return &db->files; }

// Null for a context without a session; position reads and transaction calls then go to the
// gateway with a null client id.
const uint8_t* clientOf(const IsamDatabase* db) {
    return db->session ? db->session->clientId : nullptr;
}

// A handle of a file for one call: the context's own when it has one, else borrowed and given
// back at the end.
class FileUse {
public:
    // An own handle leaves the result at 0 and is not released here. For a borrowed one the result
    // is the open's code, so callers test get() first and return result() when it is null.
    FileUse(IsamDatabase* db, IsamOpenFile* own, uint8_t fileNumber) {
        if (own) {
            handle_ = own;
        } else {
            // Only a successful open sets the borrowed flag; after a failure the handle is forced
            // to null so that the destructor has nothing to give back.
            rc_ = CrmFileOpen(filesOf(db), fileNumber, &handle_, nullptr);
            borrowed_ = rc_ == 0;
            if (rc_ != 0) handle_ = nullptr;
        }
    }
    ~FileUse() {
        if (borrowed_) FileHandleRelease(handle_);
    }
    // A copy would release the same borrowed handle twice.
    FileUse(const FileUse&) = delete;
    FileUse& operator=(const FileUse&) = delete;
    IsamOpenFile* get() const { return handle_; }
    int result() const { return rc_; }

private:
    IsamOpenFile* handle_ = nullptr;
    bool borrowed_ = false;
    int rc_ = 0;
};

// One operation on a handle with the context's client id; the key (keyLength bytes) is copied
// into a zero-filled key buffer of the call's own.
int opByKey(IsamDatabase* db, uint16_t op, IsamOpenFile* handle, void* data, uint16_t length,
            const void* key, uint16_t keyLength, int8_t keyNumber) {
    // Callers may pass the context's own file pointer unchecked; a file that is not open ends here
    // and not in a read through null.
    if (!handle) return kFileOpenError;
    uint8_t buffer[kKeyBuffer] = {};
    // A null key searches with an all-zero key. Since the copy is private, the found key that the
    // record manager writes back never reaches the caller's key.
    if (key) std::memcpy(buffer, key, keyLength < kKeyBuffer ? keyLength : kKeyBuffer - 1);
    // The length the record manager returns lands in this copy, so callers of this helper do not
    // learn how long the record was.
    uint16_t len = length;
    return BtrvOpHandle(filesOf(db), op, handle->posBlock, data, &len, buffer, keyNumber);
}

// Two codes mean "no such record": an exact search misses with the first, an ordered read that
// runs off the index ends with the second.
bool notFound(int rc) { return rc == kBtrvKeyNotFound || rc == kBtrvEndOfFile; }

bool journalOn(const IsamDatabase* db) { return db->login.journal != 0; }

// The buffer is allocated at the first journalled change and stays with the context, so later
// changes reuse it.
int journalBuffer(IsamDatabase* db) {
    if (db->journal.buffer) return 0;
    db->journal.buffer = static_cast<uint8_t*>(CrmAlloc(kJournalBufferSize));
    return db->journal.buffer ? 0 : kRecordNoMemory;
}

// Writes the journal records of one change (JournalInsert, JournalUpdate or JournalDelete)
// with the context pointing at the records only for the call. 0, or a layer code.
int journalWrite(IsamDatabase* db, int16_t (*writer)(JournalContext*), uint8_t fileKind,
                 const uint8_t* record, const uint8_t* before) {
    // Without a buffer the writer is not called at all, and the change is reported as out of
    // memory.
    if (int rc = journalBuffer(db)) return rc;
    JournalContext& j = db->journal;
    j.fileKind = fileKind;
    j.newRecord = record;
    j.oldRecord = before;
    j.pending = 1;
    const int16_t st = writer(&j);
    j.pending = 0;
    // The records belong to the caller and may be gone after this call, so the context must not
    // keep pointing at them.
    j.newRecord = j.oldRecord = nullptr;
    // Whatever the writer answers, callers see one code for a failed journal.
    return st != 0 ? kRecordJournalFailed : 0;
}

// Every kind but the client's gets the opportunity id, so callers must first make sure that the
// kind is one of these two.
uint8_t* freshIdOf(IsamDatabase* db, uint8_t kind) {
    return kind == kFileKindClient ? db->freshClientId : db->freshOppId;
}

// An id that starts with a zero byte matches nothing, so a cleared fresh id cannot match a record
// whose id is empty. The whole field is compared, which works because SeqIdGenerate zero-fills it
// behind the text.
bool sameId(const uint8_t* a, const uint8_t* b) {
    return a[0] != 0 && std::memcmp(a, b, kIdFieldSize) == 0;
}

// The length of a key of a file: the sum of its segments in the file table; 0 when unknown.
uint16_t keyLengthOf(uint8_t fileNumber, int8_t keyNumber) {
    // Key 0 of the client file, for example, has segments of 24 and 2 bytes and gives 26; key 3 of
    // the opportunity detail file gives 24 + 2 + 4 + 4 + 2 = 36.
    const DictRecord* f = DictFileRecord(fileNumber);
    if (!f || keyNumber < 0) return 0;
    const BtrFileSpec* spec = CrmFileSpecFind(DictFileName(f));
    if (!spec || static_cast<size_t>(keyNumber) >= spec->keys.size()) return 0;
    uint16_t n = 0;
    for (const BtrKeySegment& s : spec->keys[keyNumber].segments) n += s.length;
    return n;
}

// The counter and date of a letter.
void counterOf(IsamDatabase* db, char letter, uint32_t** counter, uint8_t** date) {
    // Any letter other than the client's selects the opportunity counter.
    if (letter == kClientLetter) {
        *counter = &db->clientCounter;
        *date = db->clientCounterDate;
    } else {
        *counter = &db->oppCounter;
        *date = db->oppCounterDate;
    }
}

// Gives back the sequence blocks reserved inside the transaction that just ended.
void settleSequenceBlocks(IsamDatabase* db, bool giveBack) {
    // The counter record's raise went with the transaction, so another session may be given the
    // same numbers. A sequence of 0 makes the next SequenceNext reserve afresh. After a successful
    // end only the marks are cleared and the blocks stay in use.
    for (uint16_t n = 0; n < kMaxCrmFiles; ++n) {
        if (giveBack && db->sequenceInTransaction[n]) {
            db->files.files[n].sequence = 0;
            db->files.files[n].blockEnd = 0;
        }
        db->sequenceInTransaction[n] = 0;
    }
    db->transactionOpen = 0;
}

// Reserves a new block of the counter kind: reads the counter record, raises its next number
// above the numbers the target file already holds, stores next + block size and hands out the
// block [next, next + size). Runs inside a transaction of the client.
int reserveBlock(IsamDatabase* db, uint16_t kind, IsamOpenFile* target, int8_t sequenceKey,
                 uint32_t* first, uint32_t* end) {
    // The Get Equal below makes the counter record current on this handle, and the later update
    // relies on that position. The search for the highest used number runs on the target's handle
    // and does not move it.
    const uint8_t counterNumber = CrmRoleFile(kDictRoleCounters);
    FileUse counters(db, db->counterFile, counterNumber);
    if (!counters.get()) return counters.result() ? counters.result() : kFileOpenError;
    // The second pass is for a counter that another client created between the failed read and the
    // insert; it then finds the record and updates it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint8_t record[kCounterRecordSize] = {};
        uint8_t key[kKeyBuffer] = {};
        wrU16(key, kind);
        uint16_t length = kCounterRecordSize;
        int rc = BtrvOpHandle(filesOf(db), kBtrGetEqual, counters.get()->posBlock, record, &length,
                              key, 0);
        // A missing counter is normal for a file that has had no numbers yet; other codes end the
        // reservation.
        if (rc != 0 && !notFound(rc)) return rc;
        const bool found = rc == 0;
        if (!found) {
            // The failed read may have touched the buffer, so the new counter starts from zeros,
            // with its kind and the default block size.
            std::memset(record, 0, sizeof record);
            wrU16(record, kind);
            wrU16(record + kCounterBlockOffset, kCounterDefaultBlock);
        }
        // Raises the next number inside the record buffer only; nothing is stored before the
        // update or insert below.
        rc = NextFreeSequence(db, target, record, sequenceKey);
        if (rc != 0) return rc;
        const uint32_t next = rdU32(record + kCounterNextOffset);
        uint16_t size = rdU16(record + kCounterBlockOffset);
        // A stored block size of 0 would hand out an empty block and leave the counter where it
        // was.
        if (size == 0) size = 1;
        // The sum must fit in 32 bits, or the counter would wrap and start handing out low numbers
        // again.
        if (next > UINT32_MAX - size) return kRecordIdCounterFailed;
        // With next 501 and size 20 the record stores 521, and the caller gets 501 to 520.
        wrU32(record + kCounterNextOffset, next + size);
        if (found) {
            // The read wrote the found key into this buffer, so it is rebuilt before it is passed
            // on.
            std::memset(key, 0, sizeof key);
            wrU16(key, kind);
            // The counter flag keeps this write out of the journal and fixes the record kind
            // without a dictionary lookup.
            rc = RecordUpdate(true, db, counterNumber, counters.get(), record, kCounterRecordSize,
                              key, 0, nullptr);
        } else {
            std::memset(key, 0, sizeof key);
            length = kCounterRecordSize;
            rc = BtrvOpHandle(filesOf(db), kBtrInsert, counters.get()->posBlock, record, &length,
                              key, 0);
            // Another client created the counter first: read it again and take a block of it.
            if (rc == kRecordDuplicateKey) continue;
        }
        if (rc != 0) return rc;
        *first = next;
        *end = next + size;
        return 0;
    }
    // Reached when both passes met a duplicate key.
    return kRecordDuplicateKey;
}

// Starts the counter of a letter at the date, as IdCounterInit does.
int counterInit(IsamDatabase* db, uint32_t* counter, uint8_t* date, bool client) {
    // Key 0 of the client file and key 1 of the opportunity file both consist of the id and a
    // 2-byte number, so one search key serves both.
    IsamOpenFile* handle = client ? db->clientFile : db->opportunityFile;
    const int8_t keyNumber = client ? 0 : 1;
    const char letter = client ? kClientLetter : kOppLetter;
    if (!handle) return kRecordIdCounterFailed;
    // Each pass tries one day: it looks up the highest id already stored for that day and moves on
    // only when the day's numbers are used up. The caller's date is changed in place, so counter
    // and date always belong together.
    for (uint32_t day = 0; day < kMaxIdDays; ++day) {
        *counter = kFirstDailySequence;
        char yymmdd[kShortDateTextSize + 1] = {};
        DateToYymmdd(date, yymmdd);
        uint8_t key[kKeyBuffer] = {};
        // Ids hold digits where this key holds the letter Z, and Z sorts above the digits. The key
        // therefore lies above every id of the day, whatever its machine number.
        std::snprintf(reinterpret_cast<char*>(key), kIdFieldSize, "%s99999ZZZZZZZZZZ%c", yymmdd,
                      letter);
        // The number part is set to 65535, its highest value, so that no entry of the same id lies
        // above the search key.
        key[kIdFieldSize] = 0xFF;
        key[kIdFieldSize + 1] = 0xFF;
        uint16_t length = 0;
        // The key alone is needed, so the read is key-only and takes no record data; the found key
        // replaces the search key in the buffer.
        int rc = BtrvOpHandle(filesOf(db), kBtrGetLessOrEqual + kBtrKeyOnlyBias, handle->posBlock,
                              nullptr, &length, key, keyNumber);
        // No id lies at or below the key, so the day is unused and the counter keeps its first
        // number.
        if (notFound(rc)) return 0;
        if (rc != 0) return kRecordIdCounterFailed;
        // The nearest lower id belongs to an earlier day, which also means this day is unused.
        if (rcCpCompareNoCaseN(reinterpret_cast<const char*>(key), yymmdd, kShortDateTextSize) != 0)
            return 0;
        uint32_t sequence = 0;
        // The five digits after the date are the daily number: 00041 gives 41, and the counter
        // goes on with 42.
        for (size_t i = kShortDateTextSize; i < kShortDateTextSize + 5; ++i) {
            if (key[i] < '0' || key[i] > '9') {
                // An id with other characters in this place was not numbered this way; it counts
                // as 0, and the day starts at its first number.
                sequence = 0;
                break;
            }
            sequence = sequence * 10 + (key[i] - '0');
        }
        // Low or unreadable numbers are lifted to the first daily number.
        uint32_t next = sequence + 1 < kFirstDailySequence ? kFirstDailySequence : sequence + 1;
        if (next <= kLastDailySequence) {
            *counter = next;
            return 0;
        }
        // The highest stored id already carries the day's last number, so the search is repeated
        // for the following day.
        DateAddDays(date, 1);
    }
    return kRecordIdCounterFailed;
}

}  // namespace

uint8_t CrmRoleFile(uint8_t role) {
    // 255 is the answer when no dictionary is loaded or the role is out of range.
    const DictionaryView& view = DictView();
    if (!view.base || role >= kDictRoleCount) return 255;
    return DictHeaderSpecialFile(view.base, static_cast<DictFileRole>(role));
}

uint8_t CrmFileKindOf(uint8_t fileNumber) {
    const DictRecord* f = DictFileRecord(fileNumber);
    return f ? DictFileKind(f) : 0;
}

// ---- Record writers ---------------------------------------------------------------------

int RecordUpdate(bool counterRecord, IsamDatabase* database, uint8_t fileNumber,
                 IsamOpenFile* handle, uint8_t* record, uint16_t length, uint8_t* key,
                 int8_t keyNumber, uint8_t* beforeImage) {
    if (!database) return kDatabaseInvalid;
    if (!handle || !record) return kRecordBadArgument;
    // A counter record has its kind fixed here, so the file number matters only for ordinary
    // records.
    const uint8_t kind =
        counterRecord ? static_cast<uint8_t>(kFileKindCounter) : CrmFileKindOf(fileNumber);
    // Cuts the record after its closing text, so that leftovers behind the NUL are not stored.
    VarRecordLength(kind, record, &length);

    if (!counterRecord && journalOn(database)) {
        const DictRecord* f = DictFileRecord(fileNumber);
        // The before image takes the file's full record length, since the stored record may be
        // longer than the new one. A buffer supplied by the caller must have room for that many
        // bytes.
        uint32_t fileLength = f ? DictFileRecordLength(f) : length;
        if (fileLength > kRecordLengthMax) fileLength = kRecordLengthMax;
        uint8_t* before = beforeImage;
        if (!before) {
            // The context's own buffer, kept for the next update and freed with the context.
            const uint32_t need = fileLength > length ? fileLength : length;
            // The buffer only grows. With a stored record of 1750 bytes and a new one of 900, at
            // least 1750 bytes are needed.
            if (database->beforeImageSize < need) {
                void* old = database->beforeImage;
                CrmFree(&old);
                database->beforeImage = static_cast<uint8_t*>(CrmAlloc(need));
                // A size of 0 after a failed allocation makes the next update try again and not
                // write through a null pointer.
                database->beforeImageSize = database->beforeImage ? need : 0;
                if (!database->beforeImage) return kRecordNoMemory;
            }
            before = database->beforeImage;
        }
        // The read of the before image makes the handle's position current on the stored
        // record; the caller's position is put back after it, so that the Update still answers
        // a conflict when that record changed since the caller read it (the journal records,
        // written inside the same transaction, then go with its abort).
        uint8_t callerPosition[kBtrPosBlockSize];
        // The position block must be saved before the two calls below, which both work on the
        // handle itself.
        std::memcpy(callerPosition, handle->posBlock, sizeof callerPosition);
        uint8_t position[4] = {};
        int rc = BtrvGetPosition(clientOf(database), handle, position);
        if (rc != 0) return rc;
        std::memset(before, 0, fileLength);
        // Get Direct takes the wanted record's 4-byte position from the start of the data buffer
        // and then overwrites it with the record, so the position goes in after the clearing.
        std::memcpy(before, position, sizeof position);
        uint8_t readKey[kKeyBuffer] = {};
        // Callers may pass a negative key number, which the read cannot use as an access path; key
        // 0 stands in for it.
        rc = BtrvGetDirect(clientOf(database), handle, before, static_cast<uint16_t>(fileLength),
                           readKey, keyNumber >= 0 ? keyNumber : 0);
        // Restored before the result is looked at, so that a failed read also leaves the caller's
        // position as it was.
        std::memcpy(handle->posBlock, callerPosition, sizeof callerPosition);
        // No record at the position: another client deleted it since the caller read it.
        if (rc == BtrvStatusToCode(kBtrBadRecordAddress)) return kBtrvConflict;
        if (rc != 0) return rc;
        // The journal is written first, and a failure here stops the change before it reaches the
        // file.
        if ((rc = journalWrite(database, JournalUpdate, kind, record, before)) != 0) return rc;
    }

    uint8_t local[kKeyBuffer] = {};
    uint16_t len = length;
    // Key number -1 asks Btrieve to leave the handle's place in its key order alone, so a caller
    // walking a key can go on from where it was even if the update changed that key.
    return BtrvOpHandle(filesOf(database), kBtrUpdate, handle->posBlock, record, &len,
                        key ? key : local, -1);
}

int RecordInsert(IsamDatabase* database, uint8_t fileKind, IsamOpenFile* handle, uint8_t* record,
                 uint16_t length, uint8_t* key, int8_t keyNumber) {
    // With a caller's key buffer the inserted record's key comes back in it, so the buffer must
    // have the full 256 bytes; without one, a local buffer takes it.
    if (!database) return kDatabaseInvalid;
    if (!handle || !record) return kRecordBadArgument;
    VarRecordLength(fileKind, record, &length);
    uint8_t local[kKeyBuffer] = {};
    uint8_t* keyBuffer = key ? key : local;
    uint16_t len = length;
    int rc = BtrvOpHandle(filesOf(database), kBtrInsert, handle->posBlock, record, &len, keyBuffer,
                          keyNumber);

    // Only client and opportunity records carry a generated id, at an offset that depends on the
    // kind.
    const bool identified = fileKind == kFileKindClient || fileKind == kFileKindOpportunity;
    const uint16_t idOffset = fileKind == kFileKindClient ? kClientIdOffset : kOppIdOffset;
    // The length check keeps the id accesses inside the record.
    if (rc == kRecordDuplicateKey && identified && length >= idOffset + kIdFieldSize) {
        // Only the id itself may be replaced: one this context generated for a new entry and
        // found taken by another record since. A record that repeats the number of an existing
        // entry keeps its id (a new one would cut it off from its entry).
        uint8_t* fresh = freshIdOf(database, fileKind);
        // Other unique keys, such as the record id, can cause the duplicate as well. IdExists
        // makes sure that it is the id that is taken before it is replaced.
        if (sameId(fresh, record + idOffset) && IdExists(database, record + idOffset)) {
            const char letter = fileKind == kFileKindClient ? kClientLetter : kOppLetter;
            uint32_t* counter = nullptr;
            uint8_t* date = nullptr;
            counterOf(database, letter, &counter, &date);
            // The new id is written straight into the caller's record, so the caller must read it
            // from there afterwards. SeqIdGenerate also notes it as the fresh one.
            rc = SeqIdGenerate(database, date, counter, letter, record + idOffset);
            if (rc != 0) return rc;
            len = length;
            // Tried once more only; a second duplicate goes back to the caller.
            rc = BtrvOpHandle(filesOf(database), kBtrInsert, handle->posBlock, record, &len,
                              keyBuffer, keyNumber);
        }
    }
    if (rc != 0) return rc;
    // Once stored, the id is no longer fresh. A further record under the same id, such as another
    // contact, then keeps it even when its insert meets a duplicate.
    if (identified && sameId(freshIdOf(database, fileKind), record + idOffset))
        std::memset(freshIdOf(database, fileKind), 0, kIdFieldSize);

    if (journalOn(database)) {
        // The journal follows the insert here, so a refused duplicate leaves no journal entry and
        // the journal shows the final id. When this fails the record is already in the file, and
        // the caller has to abort its transaction to take it out.
        if ((rc = journalWrite(database, JournalInsert, fileKind, record, nullptr)) != 0) return rc;
    }
    return 0;
}

int RecordDelete(IsamDatabase* database, uint8_t fileKind, const uint8_t* record,
                 IsamOpenFile* handle) {
    if (!database) return kDatabaseInvalid;
    if (!handle) return kRecordBadArgument;
    // The record's contents are needed for the journal alone, so null is accepted while the
    // journal is off.
    if (journalOn(database)) {
        if (!record) return kRecordBadArgument;
        if (int rc = journalWrite(database, JournalDelete, fileKind, record, nullptr)) return rc;
    }
    uint8_t key[kKeyBuffer] = {};
    uint16_t len = 0;
    // Deletes the handle's current record, so the caller must have read that record on this same
    // handle just before.
    return BtrvOpHandle(filesOf(database), kBtrDelete, handle->posBlock, nullptr, &len, key, 0);
}

// Shortens a record that ends in free text to that text and its NUL. The length only ever goes
// down.
void VarRecordLength(uint8_t fileKind, const uint8_t* record, uint16_t* length) {
    if (!record || !length) return;
    size_t textOffset = 0;
    switch (fileKind) {
        case kFileKindHotlist: textOffset = 268; break;
        case kFileKindNotes: textOffset = 122; break;
        case kFileKindCounter: textOffset = 16; break;
        case kFileKindOpportunity:
            // Opportunity records end in two texts. The completion comment at 1242 decides the
            // length when it has text; otherwise the record ends with the comment at 734. The
            // length test comes first, so byte 1242 is not read in a shorter record.
            textOffset = (*length > 1242 && record[1242] != 0) ? 1242 : 734;
            break;
        case kFileKindLibraryItems: textOffset = 220; break;
        case kFileKindLibraryLinks: textOffset = 102; break;
        case kFileKindStrategy: textOffset = 370; break;
        case kFileKindOppDetail: textOffset = 246; break;
        // The other kinds have a fixed length and keep it.
        default: return;
    }
    // A record that stops before its text has nothing to cut.
    if (textOffset >= *length) return;
    const size_t text =
        strnlen(reinterpret_cast<const char*>(record + textOffset), *length - textOffset);
    // The NUL is kept. A hotlist record of 388 bytes with a text of 5 characters becomes 268 + 5 +
    // 1 = 274 bytes.
    const size_t end = textOffset + text + 1;
    // Text that fills the record without a NUL gives an end one past the length, and the length
    // then stays as it is.
    if (end < *length) *length = static_cast<uint16_t>(end);
}

int RecordUnlock(IsamDatabase* database, IsamOpenFile* handle, int mode) {
    if (!database) return kDatabaseInvalid;
    if (!handle) return kRecordBadArgument;
    uint8_t key[kKeyBuffer] = {};
    uint8_t position[4] = {};
    uint16_t len = 0;
    // Mode 0 releases a single-record lock, mode 1 one of several record locks, that of the
    // current record, and any other mode all multiple-record locks of the handle. Btrieve tells
    // them apart by the key number: 0, -1 and -2.
    if (mode == 0)
        return BtrvOpHandle(filesOf(database), kBtrUnlock, handle->posBlock, nullptr, &len, key, 0);
    if (mode == 1) {
        int rc = BtrvGetPosition(clientOf(database), handle, position);
        return rc != 0 ? rc : RecordUnlockAt(database, handle, position);
    }
    len = sizeof position;
    return BtrvOpHandle(filesOf(database), kBtrUnlock, handle->posBlock, position, &len, key, -2);
}

int RecordUnlockAt(IsamDatabase* database, IsamOpenFile* handle, const uint8_t* position) {
    if (!database) return kDatabaseInvalid;
    if (!handle || !position) return kRecordBadArgument;
    uint8_t key[kKeyBuffer] = {};
    // The gateway takes a writable data buffer, so the caller's constant position is copied first.
    uint8_t address[4];
    std::memcpy(address, position, sizeof address);
    uint16_t len = sizeof address;
    return BtrvOpHandle(filesOf(database), kBtrUnlock, handle->posBlock, address, &len, key, -1);
}

int BtrvGetPosition(const uint8_t* clientId, IsamOpenFile* handle, uint8_t* position) {
    if (!handle || !position) return kRecordBadArgument;
    uint8_t key[kKeyBuffer] = {};
    // A record position is 4 bytes, and the caller's buffer must have room for them.
    uint16_t len = 4;
    return BtrvOpFile(clientId, kBtrGetPosition, handle->posBlock, position, &len, key, 0);
}

int BtrvGetDirect(const uint8_t* clientId, IsamOpenFile* handle, uint8_t* buffer, uint16_t length,
                  uint8_t* key, int8_t keyNumber) {
    // The buffer is input and output: its first 4 bytes name the record, hence the minimum length,
    // and the record then overwrites them.
    if (!handle || !buffer || length < 4) return kRecordBadArgument;
    uint8_t local[kKeyBuffer] = {};
    uint16_t len = length;
    return BtrvOpFile(clientId, kBtrGetDirect, handle->posBlock, buffer, &len, key ? key : local,
                      keyNumber);
}

// Modes without a case of their own, 0 included, start at the first key not below the search key.
uint16_t SeekOperation(uint32_t seekMode) {
    switch (seekMode) {
        case 1: return kBtrGetEqual;
        case 16: return kBtrGetGreater;
        case 32: return kBtrGetFirst;
        case 64: return kBtrGetLast;
        default: return kBtrGetGreaterOrEqual;
    }
}

// Walks go forward in key order unless they started at the last record, in which case they go
// backward. A walk that began with a physical step stays in physical order. After an exact search
// the next read can leave the key value, so callers compare the key themselves.
uint16_t NextOperation(uint16_t firstOperation) {
    if (firstOperation == kBtrGetLast) return kBtrGetPrevious;
    if (firstOperation == kBtrStepFirst) return kBtrStepNext;
    return kBtrGetNext;
}

// ---- Transactions -----------------------------------------------------------------------

int BtrvOpNoPosition(IsamDatabase* database, uint16_t operation) {
    if (!database) return kDatabaseInvalid;
    uint8_t key[kKeyBuffer] = {};
    uint16_t len = 0;
    int rc = BtrvOpFile(clientOf(database), operation, nullptr, nullptr, &len, key, 0);
    // Lock and concurrency biases are added to an operation in hundreds, so the remainder
    // recognises a Begin in each of its forms.
    if (rc == 0 && operation % 100 == kBtrBeginTransaction) {
        // Marks start empty with each transaction, so that an abort gives back only the blocks
        // reserved inside it.
        std::memset(database->sequenceInTransaction, 0, sizeof database->sequenceInTransaction);
        database->transactionOpen = 1;
    }
    return rc;
}

int TransactionEnd(IsamDatabase* database) {
    if (!database) return kDatabaseInvalid;
    uint8_t key[kKeyBuffer] = {};
    uint16_t len = 0;
    int rc = BtrvOpFile(clientOf(database), kBtrEndTransaction, nullptr, nullptr, &len, key, 0);
    // A failed End leaves none of the transaction's writes, the counter records included.
    settleSequenceBlocks(database, rc != 0);
    // Follows the end whatever its result, since the transaction is over for this context either
    // way.
    CloseDeferredFiles(filesOf(database));
    return rc;
}

int TransactionAbort(IsamDatabase* database) {
    if (!database) return kDatabaseInvalid;
    uint8_t key[kKeyBuffer] = {};
    uint16_t len = 0;
    int rc = BtrvOpFile(clientOf(database), kBtrAbortTransaction, nullptr, nullptr, &len, key, 0);
    // The blocks are given back even when the abort reports an error: dropping a block costs at
    // most a gap in the numbers, while keeping one could repeat a number.
    settleSequenceBlocks(database, true);
    CloseDeferredFiles(filesOf(database));
    return rc;
}

int StatementBegin(IsamSession* session) {
    if (!session) return kDatabaseInvalid;
    return BtrvStatementBegin(session->clientId);
}

int StatementEnd(IsamSession* session) {
    if (!session) return kDatabaseInvalid;
    const int rc = BtrvStatementEnd(session->clientId);
    // A failed end drops the blocks of every context of the session, not just of one, because the
    // session's contexts share one client id.
    if (rc != 0 && session->databases) {
        // The session's list counts from 1.
        for (uint16_t n = 1; n <= IsamListCount(session->databases); ++n) {
            auto* db = static_cast<IsamDatabase*>(IsamListAt(session->databases, n));
            if (!db) continue;
            // With both values at 0 the next SequenceNext goes back to the counter record.
            for (IsamFileState& state : db->files.files) state.sequence = state.blockEnd = 0;
        }
    }
    return rc;
}

// ---- Sequence numbers -------------------------------------------------------------------

int SequenceNext(IsamDatabase* database, uint8_t fileNumber, IsamOpenFile* handle,
                 uint32_t* number) {
    if (!database) return kDatabaseInvalid;
    const DictRecord* f = DictFileRecord(fileNumber);
    // The file number indexes the context's file table, so it is checked against the table's size
    // before use.
    if (!number || !f || fileNumber >= kMaxCrmFiles) return kRecordBadArgument;
    IsamFileState& state = database->files.files[fileNumber];
    // The usual path needs no file access. A sequence of 0 means that no block is held, and the
    // block end itself is not handed out.
    if (state.sequence != 0 && state.sequence < state.blockEnd) {
        *number = state.sequence++;
        return 0;
    }

    uint16_t kind = DictFileKind(f);
    // Counter files of the other layout store the same counters under shifted kinds;
    // CounterLayoutProbe decided which layout applies.
    if (database->session && database->session->counterLayout) CounterKindRemap(&kind);
    FileUse target(database, handle, fileNumber);
    if (!target.get()) return target.result() ? target.result() : kFileOpenError;

    // The counter record is read and rewritten inside one transaction: the write's own when one
    // runs, else one of its own, so that no other session reads it in between.
    bool own = false;
    bool inWrite = database->transactionOpen != 0;
    if (!inWrite) {
        uint8_t key[kKeyBuffer] = {};
        uint16_t len = 0;
        int rc =
            BtrvOpFile(clientOf(database), kBtrBeginTransaction, nullptr, nullptr, &len, key, 0);
        // Only a transaction begun here is ended here; the other cases leave the end to its owner.
        if (rc == 0)
            own = true;
        else if (rc == kRecordInTransaction)
            inWrite = true;  // another context of the session runs one
        else
            return rc;
    }
    uint32_t first = 0, end = 0;
    int rc = reserveBlock(database, kind, target.get(), static_cast<int8_t>(DictFileSequenceKey(f)),
                          &first, &end);
    if (own) {
        uint8_t key[kKeyBuffer] = {};
        uint16_t len = 0;
        // A reservation that failed midway is aborted, so a raised counter is not left behind
        // without a block in use.
        const uint16_t op = rc == 0 ? kBtrEndTransaction : kBtrAbortTransaction;
        int ended = BtrvOpFile(clientOf(database), op, nullptr, nullptr, &len, key, 0);
        CloseDeferredFiles(filesOf(database));
        // A failed End undoes the counter's raise, so its code replaces the success and the block
        // is not used.
        if (rc == 0) rc = ended;
    }
    if (rc != 0) return rc;
    // The context takes the block only now, after the reservation has succeeded and a transaction
    // of its own has ended.
    state.sequence = first;
    state.blockEnd = end;
    // Inside a running transaction the raise can still be undone, so the block is marked for
    // settleSequenceBlocks.
    if (inWrite) database->sequenceInTransaction[fileNumber] = 1;
    *number = state.sequence++;
    return 0;
}

int NextFreeSequence(IsamDatabase* database, IsamOpenFile* handle, uint8_t* counterRecord,
                     int8_t keyNumber) {
    if (!database) return kDatabaseInvalid;
    if (!handle || !counterRecord) return kRecordBadArgument;
    uint8_t key[kKeyBuffer] = {};
    wrU32(key, database->machineDbNumber);
    // The highest possible second part makes Get Less Than land on the machine's highest stored
    // number. The key must therefore be the one made of machine number and sequence number.
    wrU32(key + 4, 4294967295u);
    uint16_t len = 0;
    int rc = BtrvOpHandle(filesOf(database), kBtrGetLessThan + kBtrKeyOnlyBias, handle->posBlock,
                          nullptr, &len, key, keyNumber);
    uint32_t next = rdU32(counterRecord + kCounterNextOffset);
    if (rc == 0) {
        // The highest number of this machine; a record of a lower machine number says nothing.
        if (rdU32(key) == database->machineDbNumber) {
            // With machine 7, a found key {7, 120} lifts a stored next number of 100 to 121, while
            // {6, 900} leaves it at 100. A used number of 4294967295 has no successor and is
            // passed over.
            const uint32_t used = rdU32(key + 4);
            if (used != UINT32_MAX && used + 1 > next) next = used + 1;
        }
    } else if (!notFound(rc)) {
        // An empty file or one without a lower key is fine; real errors stop the reservation
        // before the counter is touched.
        return rc;
    }
    // Never below the first number, and never back: another context may hold a block below
    // the stored number whose records are not written yet.
    if (next < kFirstSequenceNumber) next = kFirstSequenceNumber;
    // Changes the caller's record buffer only; reserveBlock stores it.
    wrU32(counterRecord + kCounterNextOffset, next);
    return 0;
}

int CounterLayoutProbe(IsamDatabase* database, IsamOpenFile* counterFile) {
    if (!database || !counterFile) return kRecordBadArgument;
    uint8_t key[kKeyBuffer] = {};
    wrU16(key, kCounterProbeKind);
    uint16_t len = 0;
    int rc = BtrvOpHandle(filesOf(database), kBtrGetEqual + kBtrKeyOnlyBias, counterFile->posBlock,
                          nullptr, &len, key, 0);
    // Only a hit on the probe kind selects layout 0, and every other result selects 1.
    // SequenceNext reads this flag before each reservation.
    if (database->session) database->session->counterLayout = rc == 0 ? 0 : 1;
    return 0;
}

void CounterKindRemap(uint16_t* kind) {
    if (!kind) return;
    // The two tables pair up by position: kind 4 becomes 2 and kind 14 becomes 11. Kinds that are
    // not listed, such as 3 and 13, pass through unchanged.
    static const uint16_t from[] = {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14};
    static const uint16_t to[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (size_t i = 0; i < sizeof from / sizeof from[0]; ++i)
        if (*kind == from[i]) {
            *kind = to[i];
            return;
        }
}

// ---- Identifiers ------------------------------------------------------------------------

int IdCountersReset(IsamDatabase* database) {
    if (!database) return kDatabaseInvalid;
    // Both counters start from today, and counterInit then moves a date on if that day's numbers
    // are used up.
    DateToday(database->clientCounterDate, nullptr);
    DateToday(database->oppCounterDate, nullptr);
    int rc = counterInit(database, &database->clientCounter, database->clientCounterDate, true);
    // Without an open opportunity file its counter is left alone, and the reset still counts as
    // complete. The client file, in contrast, must be open.
    if (rc == 0 && database->opportunityFile)
        rc = counterInit(database, &database->oppCounter, database->oppCounterDate, false);
    // After a failure the flag stays off, so the next id request runs the reset again.
    database->idCountersStarted = rc == 0 ? 1 : 0;
    return rc;
}

void IdCountersDefer(IsamDatabase* database) {
    if (!database) return;
    DateToday(database->clientCounterDate, nullptr);
    DateToday(database->oppCounterDate, nullptr);
    database->clientCounter = database->oppCounter = kFirstDailySequence;
    // No file is read here. The cleared flag makes the first SeqIdGenerate or IdCounterNextDay run
    // IdCountersReset, which looks up the real numbers.
    database->idCountersStarted = 0;
}

int IdCounterInit(IsamDatabase* database, uint32_t* counter, uint8_t* date, bool client) {
    if (!database) return kDatabaseInvalid;
    if (!counter || !date) return kRecordBadArgument;
    return counterInit(database, counter, date, client);
}

int IdCounterNextDay(IsamDatabase* database, char letter) {
    if (!database) return kDatabaseInvalid;
    // The date must be a real starting day before it can be moved on, hence the reset first.
    if (!database->idCountersStarted) {
        int rc = IdCountersReset(database);
        if (rc != 0) return rc;
    }
    uint32_t* counter = nullptr;
    uint8_t* date = nullptr;
    counterOf(database, letter, &counter, &date);
    DateAddDays(date, 1);
    // The new day may already hold ids, so its counter is looked up and not simply set to the
    // first number.
    return counterInit(database, counter, date, letter == kClientLetter);
}

int SeqIdGenerate(IsamDatabase* database, uint8_t* date, uint32_t* counter, char letter,
                  uint8_t* out) {
    if (!database) return kDatabaseInvalid;
    if (!date || !counter || !out) return kRecordBadArgument;
    // Callers normally pass the context's own date and counter, which the reset fills in place
    // before they are read below.
    if (!database->idCountersStarted) {
        int rc = IdCountersReset(database);
        if (rc != 0) return rc;
    }
    for (uint32_t attempt = 0; attempt < kMaxIdAttempts; ++attempt) {
        // The day's numbers are used up: go to the next day and start above the ids that it
        // already holds.
        if (*counter > kLastDailySequence) {
            DateAddDays(date, 1);
            int rc = counterInit(database, counter, date, letter == kClientLetter);
            if (rc != 0) return rc;
        }
        char text[32];
        // Two digits each for year, month and day, five for the counter, ten for the machine
        // number and the letter make 22 characters. Year 31, month 4, day 9, counter 12, machine 7
        // and letter C give 310409000120000000007C.
        std::snprintf(text, sizeof text, "%2.2d%2.2d%2.2d%5.5lu%10.10lu%c", DateYear(date) % 100,
                      DateMonth(date) % 100, DateDay(date) % 100,
                      static_cast<unsigned long>(*counter),
                      static_cast<unsigned long>(database->machineDbNumber), letter);
        // The field is longer than the text, and its zero tail lets whole fields be compared byte
        // by byte.
        std::memset(out, 0, kIdFieldSize);
        std::memcpy(out, text, kIdLength);
        // Counted up before the check, so an id that turns out to be taken is not tried again.
        ++*counter;
        if (!IdExists(database, out)) {
            // Remembered as this context's new id, the only one that RecordInsert may replace.
            std::memcpy(letter == kClientLetter ? database->freshClientId : database->freshOppId,
                        out, kIdFieldSize);
            return 0;
        }
    }
    return kRecordIdCounterFailed;
}

bool IdExists(IsamDatabase* database, const uint8_t* id) {
    if (!database || !id) return false;
    struct {
        IsamOpenFile* handle;
        // The id is the leading segment of key 0 in the client file and of key 1 in the
        // opportunity file. Both are searched, whichever kind of id is asked about.
        int8_t key;
    } files[] = {{database->clientFile, 0}, {database->opportunityFile, 1}};
    for (const auto& f : files) {
        // A file that the context has not opened takes no part in the check.
        if (!f.handle) continue;
        // Any record of the id counts, whatever its number.
        if (BtrvGetByKey(filesOf(database), 1, f.handle, kBtrGetGreaterOrEqual, id, kIdFieldSize,
                         f.key) == 0)
            return true;
    }
    return false;
}

bool KeyExistsIn(IsamDatabase* database, const void* key, IsamOpenFile* handle, uint16_t keyLength,
                 int8_t keyNumber) {
    if (!database || !handle || !key) return false;
    // True needs an exact hit on the full key; missing arguments and every other result give
    // false.
    return BtrvGetByKey(filesOf(database), 0, handle, kBtrGetEqual, key, keyLength, keyNumber) == 0;
}

// ---- Lookups ----------------------------------------------------------------------------

int ClientRecordGet(IsamDatabase* database, const void* key, uint16_t keyLength, int8_t keyNumber) {
    if (!database) return kDatabaseInvalid;
    // The record goes into the context's shared buffer, which ClientFieldRead also fills, so it is
    // valid only until the next client lookup.
    if (!database->clientRecord) return kRecordNoMemory;
    FileUse file(database, database->clientFile, CrmRoleFile(kDictRoleClient));
    if (!file.get()) return file.result();
    const uint16_t size = static_cast<uint16_t>(database->clientRecordSize > kRecordLengthMax
                                                    ? kRecordLengthMax
                                                    : database->clientRecordSize);
    int rc = opByKey(database, kBtrGetEqual, file.get(), database->clientRecord, size, key,
                     keyLength, keyNumber);
    // Both not-found codes become the client's own code, while other errors pass through.
    return notFound(rc) ? kRecordClientMissing : rc;
}

int ClientFieldRead(IsamDatabase* database, const void* key, uint16_t keyLength, int8_t keyNumber,
                    uint16_t offset, uint16_t length, void* out) {
    if (!database) return kDatabaseInvalid;
    if (!database->clientRecord || !out) return kRecordBadArgument;
    // The sum is formed in 32 bits: offset 65530 with length 10 gives 65540 and is refused, where
    // 16 bits would wrap to 4.
    if (static_cast<uint32_t>(offset) + length > database->clientRecordSize)
        return kRecordBufferSmall;
    FileUse file(database, database->clientFile, CrmRoleFile(kDictRoleClient));
    if (!file.get()) return file.result();
    // A shorter key is padded with zeros, so an id alone looks for number 0. The read overwrites
    // the context's client record with the whole record, not just the field.
    uint8_t padded[kClientKeySize] = {};
    if (key) std::memcpy(padded, key, keyLength < kClientKeySize ? keyLength : kClientKeySize);
    const uint16_t size = static_cast<uint16_t>(database->clientRecordSize > kRecordLengthMax
                                                    ? kRecordLengthMax
                                                    : database->clientRecordSize);
    int rc = opByKey(database, kBtrGetEqual, file.get(), database->clientRecord, size, padded,
                     kClientKeySize, keyNumber);
    if (rc != 0) return rc;
    std::memcpy(out, database->clientRecord + offset, length);
    return 0;
}

int OpportunityRecordGet(IsamDatabase* database, const uint8_t* id, uint16_t number,
                         int8_t keyNumber, uint16_t* teamId, char* ownerId,
                         uint8_t* clientIdAndNumber, uint32_t* strategyId) {
    if (!database) return kDatabaseInvalid;
    if (!id) return kRecordBadArgument;
    FileUse file(database, database->opportunityFile, CrmRoleFile(kDictRoleOpportunity));
    if (!file.get()) return file.result();
    uint8_t key[kIdFieldSize + 2] = {};
    // Copying stops at the NUL, so leftovers behind the caller's id do not enter the key.
    std::memcpy(key, id, strnlen(reinterpret_cast<const char*>(id), kIdFieldSize));
    wrU16(key + kIdFieldSize, number);
    std::vector<uint8_t> record(kOppReadSize);
    int rc = opByKey(database, kBtrGetEqual, file.get(), record.data(), kOppReadSize, key,
                     sizeof key, keyNumber);
    if (rc != 0) return rc;
    // Each output is optional. The owner needs room for 12 bytes, and the client part for 26: the
    // id at 8 and its number at 32.
    if (teamId) *teamId = rdU16(record.data() + 102);
    if (ownerId) std::memcpy(ownerId, record.data() + 86, kUserIdBytes);
    if (clientIdAndNumber) std::memcpy(clientIdAndNumber, record.data() + 8, kClientKeySize);
    if (strategyId) *strategyId = rdU32(record.data() + 98);
    return 0;
}

int TeamMemberCheck(IsamDatabase* database, uint16_t teamId, const char* userId, int8_t keyNumber) {
    if (!database) return kDatabaseInvalid;
    if (!userId) return kRecordBadArgument;
    if (teamId == kSingleUserTeam) {
        // The one member of this team is the logged-in user, and the answer uses the same codes as
        // a file search.
        const char* own = database->login.userId;
        return rcCpCompareNoCaseN(userId, own, kUserIdBytes) == 0 ? 0 : kBtrvKeyNotFound;
    }
    FileUse file(database, database->teamFile, CrmRoleFile(kDictRoleTeam));
    if (!file.get()) return file.result();
    // The layout is that of key 1 of the team file: type (2 bytes), team (2) and user id (12).
    uint8_t key[16] = {};
    wrU16(key, kTeamMemberType);
    wrU16(key + 2, teamId);
    // At most 11 characters are taken, so the id in the key always ends in a NUL.
    std::memcpy(key + 4, userId, strnlen(userId, kUserIdBytes - 1));
    return BtrvGetByKey(filesOf(database), 0, file.get(), kBtrGetEqual, key, sizeof key, keyNumber);
}

int TeamRecordExists(IsamDatabase* database, uint16_t teamId, uint16_t memberId,
                     uint16_t recordType) {
    if (!database) return kDatabaseInvalid;
    FileUse file(database, database->teamFile, CrmRoleFile(kDictRoleTeam));
    if (!file.get()) return file.result();
    uint8_t key[8];
    // Key 0 of the team file is {1, record type, team, member}. It is unique, so an exact hit
    // settles the question; 0 means that the record exists.
    wrU16(key, 1);
    wrU16(key + 2, recordType);
    wrU16(key + 4, teamId);
    wrU16(key + 6, memberId);
    return BtrvGetByKey(filesOf(database), 0, file.get(), kBtrGetEqual, key, sizeof key, 0);
}

int TeamMemberUserGet(IsamDatabase* database, uint16_t teamId, uint16_t memberId, char* userId) {
    if (!database) return kDatabaseInvalid;
    if (!userId) return kRecordBadArgument;
    FileUse file(database, database->teamFile, CrmRoleFile(kDictRoleTeam));
    if (!file.get()) return file.result();
    uint8_t key[8];
    wrU16(key, 1);
    wrU16(key + 2, kTeamMemberType);
    wrU16(key + 4, teamId);
    wrU16(key + 6, memberId);
    std::vector<uint8_t> record(kTeamReadSize);
    int rc = opByKey(database, kBtrGetEqual, file.get(), record.data(), kTeamReadSize, key,
                     sizeof key, 0);
    // Only a missing member gets the team's own code; read errors keep theirs.
    if (notFound(rc)) return kRecordTeamMissing;
    if (rc != 0) return rc;
    // Copies the full 12-byte field, so the caller's buffer must be at least that large.
    std::memcpy(userId, record.data() + kTeamOwnerOffset, kUserIdBytes);
    return 0;
}

int TeamLeaderGet(IsamDatabase* database, uint16_t teamId, char* userId) {
    if (!database) return kDatabaseInvalid;
    if (!userId) return kRecordBadArgument;
    if (teamId == kSingleUserTeam) {
        // Cleared first so that the result is zero-padded to 12 bytes.
        std::memset(userId, 0, kUserIdBytes);
        CopyBounded(userId, database->login.userId, kUserIdBytes);
        return 0;
    }
    FileUse file(database, database->teamFile, CrmRoleFile(kDictRoleTeam));
    if (!file.get()) return file.result();
    // The key has the full buffer size because each step of the walk writes the found key back
    // into it.
    uint8_t key[kKeyBuffer] = {};
    wrU16(key, kTeamMemberType);
    // The user id part stays zero, so the search starts at or before the team's first member in
    // key 1.
    wrU16(key + 2, teamId);
    std::vector<uint8_t> record(kTeamReadSize);
    uint16_t op = kBtrGetGreaterOrEqual;
    for (;;) {
        uint16_t len = kTeamReadSize;
        int rc =
            BtrvOpHandle(filesOf(database), op, file.get()->posBlock, record.data(), &len, key, 1);
        if (notFound(rc)) return kRecordTeamMissing;
        if (rc != 0) return rc;
        // Members of a team lie together in this key, so the first record of another type or team
        // ends the walk without a leader.
        if (rdU16(record.data() + kTeamTypeOffset) != kTeamMemberType ||
            rdU16(record.data() + kTeamIdOffset) != teamId)
            return kRecordTeamMissing;
        // The value 1 in this field marks the team's leader.
        if (rdU32(record.data() + kTeamLeaderOffset) == 1) {
            std::memcpy(userId, record.data() + kTeamOwnerOffset, kUserIdBytes);
            return 0;
        }
        op = kBtrGetNext;
    }
}

int KeyPrefixExists(int compareMode, IsamDatabase* database, const void* key, uint16_t keyLength,
                    uint8_t fileNumber, int8_t keyNumber) {
    if (!database) return kDatabaseInvalid;
    if (!key) return kRecordBadArgument;
    // No context handle is used, so the search cannot move the position of a file that the caller
    // is walking.
    FileUse file(database, nullptr, fileNumber);
    if (!file.get()) return file.result();
    return BtrvGetByKey(filesOf(database), compareMode, file.get(), kBtrGetGreaterOrEqual, key,
                        keyLength, keyNumber);
}

int RecordFieldU16(IsamDatabase* database, const void* key, uint16_t keyLength, uint8_t fileNumber,
                   int8_t keyNumber, uint16_t* out, uint16_t offset) {
    if (!database) return kDatabaseInvalid;
    if (!out) return kRecordBadArgument;
    // Only the first 50 bytes are read, so the last usable offset is 48.
    if (offset + 2u > kShortReadSize) return kRecordBufferSmall;
    FileUse file(database, nullptr, fileNumber);
    if (!file.get()) return file.result();
    uint8_t record[kShortReadSize] = {};
    int rc = opByKey(database, kBtrGetEqual, file.get(), record, kShortReadSize, key, keyLength,
                     keyNumber);
    if (rc != 0) return rc;
    *out = rdU16(record + offset);
    return 0;
}

int RecordFieldsRead(IsamDatabase* database, uint8_t fileNumber, const void* key,
                     uint16_t keyLength, int8_t keyNumber, uint16_t offset1, uint16_t length1,
                     void* out1, uint16_t offset2, uint16_t length2, void* out2) {
    if (!database) return kDatabaseInvalid;
    // A second length of 0 means that one field is wanted, and the second pointer may then be
    // null.
    if (!out1 || (length2 != 0 && !out2)) return kRecordBadArgument;
    // Both ranges are checked before the file is opened, so nothing is copied for a request that
    // fits only in part.
    if (static_cast<uint32_t>(offset1) + length1 > kFieldReadSize ||
        (length2 != 0 && static_cast<uint32_t>(offset2) + length2 > kFieldReadSize))
        return kRecordBufferSmall;
    FileUse file(database, nullptr, fileNumber);
    if (!file.get()) return file.result();
    uint8_t record[kFieldReadSize] = {};
    int rc = opByKey(database, kBtrGetEqual, file.get(), record, kFieldReadSize, key, keyLength,
                     keyNumber);
    if (rc != 0) return rc;
    std::memcpy(out1, record + offset1, length1);
    if (length2 != 0) std::memcpy(out2, record + offset2, length2);
    return 0;
}

int RecordSearch(IsamDatabase* database, uint8_t fileNumber, uint8_t* buffer, uint16_t operation,
                 uint16_t length, uint8_t* key, int8_t keyNumber, const char* value1,
                 uint16_t length1, uint16_t offset1, const char* value2, uint16_t length2,
                 uint16_t offset2, void* out, uint16_t outOffset, uint16_t outLength) {
    if (!database) return kDatabaseInvalid;
    if (!buffer || !key || !value1 || !out) return kRecordBadArgument;
    // All three ranges must lie within the caller's record length, since the compares and the copy
    // below work directly on its buffer.
    if (static_cast<uint32_t>(offset1) + length1 > length ||
        (value2 && static_cast<uint32_t>(offset2) + length2 > length) ||
        static_cast<uint32_t>(outOffset) + outLength > length)
        return kRecordBufferSmall;
    FileUse file(database, nullptr, fileNumber);
    if (!file.get()) return file.result();
    const uint16_t keyLength = keyLengthOf(fileNumber, keyNumber);
    // Each read replaces the caller's key with the found one, so the key searched for is kept here
    // for the comparison.
    uint8_t start[kKeyBuffer] = {};
    std::memcpy(start, key, keyLength);
    uint16_t op = operation;
    for (;;) {
        // Set anew for every read because the previous one returned its record's length in it.
        uint16_t len = length;
        int rc =
            BtrvOpHandle(filesOf(database), op, file.get()->posBlock, buffer, &len, key, keyNumber);
        if (rc != 0) return rc;
        // Set before the checks below, as their skips go straight to the next read.
        op = kBtrGetNext;
        // Leaving the searched key value ends the walk, also when the first read already landed on
        // another key.
        if (!KeyCompare(0, key, start, keyLength)) return kBtrvKeyNotFound;
        if (rcCpCompareNoCaseN(reinterpret_cast<const char*>(buffer + offset1), value1, length1) !=
            0)
            continue;
        if (value2 && rcCpCompareNoCaseN(reinterpret_cast<const char*>(buffer + offset2), value2,
                                         length2) != 0)
            continue;
        // The caller's buffer still holds the whole matching record, not just the copied part.
        std::memcpy(out, buffer + outOffset, outLength);
        return 0;
    }
}

int UdfItemName(IsamDatabase* database, uint16_t categoryCode, uint16_t itemCode, char* name,
                uint16_t* length, uint16_t capacity) {
    if (!database) return kDatabaseInvalid;
    if (!name || !length) return kRecordBadArgument;
    // The length is input and output: on entry the size the caller expects, which the capacity
    // must cover, and on return the name's length.
    if (capacity < *length || capacity == 0) return kRecordBufferSmall;
    FileUse file(database, database->userFieldFile, CrmRoleFile(kDictRoleUserFields));
    if (!file.get()) return file.result();
    uint8_t key[6];
    // Key 0 of this file is {2 for a list item, category, item}, 6 bytes in all.
    wrU16(key, 2);
    wrU16(key + 2, categoryCode);
    wrU16(key + 4, itemCode);
    uint8_t record[kUdfRecordSize] = {};
    int rc =
        opByKey(database, kBtrGetEqual, file.get(), record, kUdfRecordSize, key, sizeof key, 0);
    if (notFound(rc)) return kRecordListItemMissing;
    if (rc != 0) return rc;
    // The name field has 182 - 102 = 80 bytes, and one byte of the capacity is kept for the NUL. A
    // capacity of 33 allows 32 characters.
    const size_t limit =
        capacity - 1u < kUdfRecordSize - 102u ? capacity - 1u : kUdfRecordSize - 102u;
    const size_t n = strnlen(reinterpret_cast<const char*>(record + 102), limit);
    std::memcpy(name, record + 102, n);
    name[n] = '\0';
    *length = static_cast<uint16_t>(n);
    return 0;
}

int UdfItemCode(IsamDatabase* database, uint16_t categoryCode, uint16_t* itemCode, const char* name,
                uint16_t nameLength) {
    if (!database) return kDatabaseInvalid;
    if (!itemCode || !name) return kRecordBadArgument;
    FileUse file(database, database->userFieldFile, CrmRoleFile(kDictRoleUserFields));
    if (!file.get()) return file.result();
    constexpr size_t kNameField = 80;
    uint8_t key[2 + kNameField] = {};
    wrU16(key, 2);
    // One byte of the 80-byte name stays zero, so the key's text is always terminated.
    const size_t n = strnlen(name, nameLength < kNameField - 1 ? nameLength : kNameField - 1);
    std::memcpy(key + 2, name, n);
    uint8_t buffer[kKeyBuffer] = {};
    std::memcpy(buffer, key, sizeof key);
    uint8_t record[kUdfRecordSize] = {};
    uint16_t len = 0;
    IsamOpenFile* h = file.get();
    // A key-only read checks first whether any item carries the name, without fetching a record.
    int rc = BtrvOpHandle(filesOf(database), kBtrGetEqual + kBtrKeyOnlyBias, h->posBlock, nullptr,
                          &len, buffer, 1);
    if (rc == 0) {
        // The first read wrote the stored key into the buffer, so the search key is put back for
        // the full read.
        std::memcpy(buffer, key, sizeof key);
        len = kUdfRecordSize;
        rc = BtrvOpHandle(filesOf(database), kBtrGetEqual, h->posBlock, record, &len, buffer, 1);
    }
    // Items of other categories may carry the same name: walk on to the category's own.
    while (rc == 0 && rdU16(record + 8) == 2 && rdU16(record + 10) != categoryCode) {
        len = kUdfRecordSize;
        rc = BtrvOpHandle(filesOf(database), kBtrGetNext, h->posBlock, record, &len, buffer, 1);
    }
    if (notFound(rc)) return kRecordItemNotFound;
    if (rc != 0) return rc;
    char wanted[kNameField] = {};
    std::memcpy(wanted, name, n);
    // Only the first 32 bytes of the name are compared, without case.
    if (rdU16(record + 8) != 2 || rdU16(record + 10) != categoryCode ||
        rcCpCompareNoCaseN(reinterpret_cast<const char*>(record + 102), wanted, 32) != 0)
        return kRecordItemNotFound;
    *itemCode = rdU16(record + 12);
    return 0;
}

int LibraryItemRead(IsamDatabase* database, const void* key, uint8_t* record, uint16_t keyLength,
                    int8_t keyNumber) {
    if (!database) return kDatabaseInvalid;
    if (!record || !key) return kRecordBadArgument;
    FileUse file(database, nullptr, CrmRoleFile(kDictRoleLibraryItems));
    if (!file.get()) return file.result();
    // Eight bytes serve both a 4-byte item id and the 8-byte record id. The caller's record buffer
    // must hold 474 bytes.
    uint8_t padded[8] = {};
    std::memcpy(padded, key, keyLength < sizeof padded ? keyLength : sizeof padded);
    return opByKey(database, kBtrGetEqual, file.get(), record, kLibraryItemSize, padded,
                   sizeof padded, keyNumber);
}

int StandingNearest(IsamDatabase* database, int mode, uint32_t id, uint32_t* standingId,
                    uint16_t* score, int16_t target) {
    if (!database) return kDatabaseInvalid;
    if (!standingId) return kRecordBadArgument;
    *standingId = 0;
    FileUse links(database, nullptr, CrmRoleFile(kDictRoleLibraryLinks));
    if (!links.get()) return links.result();
    // Key 1 of the link file is the first id alone and allows duplicates, so all links of the id
    // are read one after another.
    uint8_t key[kKeyBuffer] = {};
    wrU32(key, id);
    uint8_t link[kLinkReadSize] = {};
    uint8_t item[kLibraryItemSize] = {};
    bool have = false;
    int16_t best = 0;
    uint16_t bestScore = 0;
    uint16_t op = kBtrGetEqual;
    for (;;) {
        uint16_t len = kLinkReadSize;
        int rc = BtrvOpHandle(filesOf(database), op, links.get()->posBlock, link, &len, key, 1);
        if (notFound(rc)) break;
        if (rc != 0) return rc;
        // The next read has moved on to another first id, so all links of this one are done.
        if (rdU32(link + 8) != id) break;
        // Set before the item is read; otherwise a skipped item would repeat the same exact search
        // forever.
        op = kBtrGetNext;
        uint8_t itemKey[4];
        std::memcpy(itemKey, link + 12, 4);
        // The second id of the link names the item. A link whose item cannot be read is skipped,
        // and the item's separate file handle leaves the walk's position alone.
        if (LibraryItemRead(database, itemKey, item, sizeof itemKey, 1) != 0) continue;
        // Mode 1 compares the value at 134, every other mode the one at 28.
        const int16_t value = static_cast<int16_t>(rdU16(item + (mode == 1 ? 134 : 28)));
        // The first item is taken as it is; a later one replaces it only when it is nearer to the
        // target.
        if (!have || NearerValue(target, value, best)) {
            have = true;
            best = value;
            bestScore = rdU16(item + 28);
            *standingId = rdU32(item + 8);
        }
    }
    // The score is given out in mode 1 only. Without a usable link it is left untouched, the id
    // stays 0 and the result is still 0.
    if (have && mode == 1 && score) *score = bestScore;
    return 0;
}

int StrategyLinkWeight(IsamDatabase* database, const uint8_t* oppId, uint32_t linkedId,
                       uint16_t* weight) {
    if (!database) return kDatabaseInvalid;
    if (!weight) return kRecordBadArgument;
    *weight = 100;
    uint32_t strategy = 0;
    // The strategy comes from the opportunity's record with number 0. When it cannot be read, the
    // default weight of 100 stands and the call still succeeds.
    if (!oppId ||
        OpportunityRecordGet(database, oppId, 0, 1, nullptr, nullptr, nullptr, &strategy) != 0)
        return 0;
    FileUse links(database, nullptr, CrmRoleFile(kDictRoleLibraryLinks));
    if (!links.get()) return 0;
    // Key 3 of the link file is {first id, second id} and unique, so one exact read finds the
    // link.
    uint8_t key[8];
    wrU32(key, strategy);
    wrU32(key + 4, linkedId);
    uint8_t link[kLinkReadSize] = {};
    if (opByKey(database, kBtrGetEqual, links.get(), link, kLinkReadSize, key, sizeof key, 3) == 0)
        *weight = rdU16(link + 18);
    return 0;
}

int HotlistRead(IsamDatabase* database, uint8_t* record, const void* key, uint16_t keyLength,
                int8_t keyNumber) {
    if (!database) return kDatabaseInvalid;
    if (!record || !key) return kRecordBadArgument;
    FileUse file(database, nullptr, CrmRoleFile(kDictRoleHotlist));
    if (!file.get()) return file.result();
    // The caller's buffer must hold 484 bytes, and of several entries under the same key only the
    // first is read.
    int rc = opByKey(database, kBtrGetEqual, file.get(), record, kHotlistReadSize, key, keyLength,
                     keyNumber);
    if (rc != 0) return rc;
    // A completed entry is reported as not found, although its record is already in the caller's
    // buffer.
    return rdU16(record + kHotlistCompletedOffset) != 0 ? kBtrvKeyNotFound : 0;
}
