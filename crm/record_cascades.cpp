// Cascades and derived writes of the business rules. Every key buffer handed down holds 256
// bytes: the gateway passes key length 255 and the record manager writes the found key back.
#include "crm/record_cascades.h"

#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "crm/btrieve_gateway.h"
#include "crm/dictionary.h"
#include "crm/record_access.h"
#include "crm/storage_values.h"

namespace {

constexpr size_t kKeyBuffer = 256;
constexpr uint16_t kRecordLengthMax = 65535;
// Team number that stands for no team: an activity of such an opportunity goes to the
// opportunity's own owner, with no member lookup.
constexpr uint16_t kSingleUserTeam = 65535;
constexpr int kFileMissing = -4012;  // status 12: the file does not exist
constexpr size_t kOwnerSize = 12;
// An identifier field of 24 bytes followed by a u16 number, 24 + 2 = 26. The same 26 bytes lead
// the keys on client and on opportunity.
constexpr size_t kClientKeySize = 26;
constexpr int8_t kDetailKindKey = 2;     // {Opp_Id, Opp_Number, kind}
constexpr int8_t kDetailContactKey = 3;  // {Opp_Id, Opp_Number, u32, u32, kind}
constexpr int8_t kHotlistRecordIdKey = 6;
// The second client reference of a related entry: the id fills bytes 44 to 67 and its number
// follows at 68.
constexpr uint16_t kRelatedFromIdOffset = 44;
constexpr uint16_t kRelatedFromNumberOffset = 68;
constexpr uint16_t kContactClientOffset = 44;

// A borrowed handle of a dictionary file, given back when the scope ends.
class Borrowed {
public:
    // With wanted false nothing is opened and the result stays 0, so a caller has to test get()
    // and not only result().
    Borrowed(IsamDatabase* db, uint8_t fileNumber, bool wanted = true) {
        if (!wanted) return;
        rc_ = CrmFileOpen(&db->files, fileNumber, &handle_, nullptr);
        if (rc_ != 0) handle_ = nullptr;
    }
    ~Borrowed() { FileHandleRelease(handle_); }
    // A copy would give the same handle back twice.
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    IsamOpenFile* get() const { return handle_; }
    int result() const { return rc_; }

private:
    IsamOpenFile* handle_ = nullptr;
    int rc_ = 0;
};

// Both codes mean that no further record matches. The walks below take them as their normal end,
// the single lookups as an absent record.
bool ended(int rc) { return rc == kBtrvKeyNotFound || rc == kBtrvEndOfFile; }

int op(IsamDatabase* db, uint16_t operation, IsamOpenFile* h, void* data, uint16_t length,
       uint8_t* key, int8_t keyNumber) {
    // Btrieve writes the length it returned back through the pointer. The local copy takes that,
    // so a loop can pass the same full buffer length on every call.
    uint16_t len = length;
    return BtrvOpHandle(&db->files, operation, h->posBlock, data, &len, key, keyNumber);
}

// The dictionary's record length of the file, bounded to what a 16-bit length holds.
uint16_t recordLengthOf(uint8_t fileNumber) {
    // A file without a dictionary entry gives 0, so callers that size a buffer from this have to
    // handle 0 themselves.
    const DictRecord* f = DictFileRecord(fileNumber);
    const uint32_t n = f ? DictFileRecordLength(f) : 0;
    return static_cast<uint16_t>(n > kRecordLengthMax ? kRecordLengthMax : n);
}

// Identifiers compare as texts of at most 24 characters.
bool sameId(const uint8_t* a, const uint8_t* b) {
    // The comparison ends at the first NUL, so bytes after it do not count, and neither does the
    // number that follows the 24-byte field.
    return std::strncmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b),
                        kIdFieldSize) == 0;
}

bool sameOwner(const uint8_t* a, const uint8_t* b) {
    return rcCpCompareNoCaseN(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b),
                              kOwnerSize) == 0;
}

// Writes the user id into a 12-byte owner field: at most 11 characters, NUL-filled.
void putOwner(uint8_t* field, const char* userId) {
    std::memset(field, 0, kOwnerSize);
    std::memcpy(field, userId, strnlen(userId, kOwnerSize - 1));
}

// Deletes (plain Delete) the kind-14 records met from the start key to the end of the file on
// key 2 whose id at idOffset is the client's and whose number at numberOffset matches.
int deleteRelated(IsamDatabase* db, IsamOpenFile* h, const uint8_t* start, const uint8_t* clientId,
                  uint16_t number, uint16_t idOffset, uint16_t numberOffset) {
    std::vector<uint8_t> record(kOppDetailRecordSize);
    uint8_t key[kKeyBuffer] = {};
    // The start key must hold 28 bytes: id, number and the u16 kind at offset 26.
    std::memcpy(key, start, kClientKeySize + 2);
    uint16_t operation = kBtrGetGreaterOrEqual;
    for (;;) {
        int rc = op(db, operation, h, record.data(), kOppDetailRecordSize, key, kDetailKindKey);
        if (ended(rc)) return 0;
        if (rc != 0) return rc;
        operation = kBtrGetNext;
        // Records that do not match are passed over and do not end the walk. That lets one loop
        // serve both id positions, although key 2 is ordered by only one of them.
        if (rdU16(record.data() + kActKindOffset) != kOppDetailKindRelated) continue;
        if (!sameId(record.data() + idOffset, clientId)) continue;
        // Number 0 matches the entries of every number of that client.
        if (number != 0 && rdU16(record.data() + numberOffset) != number) continue;
        // The Delete gets a key buffer of its own, so the walk's key stays as the last read left
        // it. Btrieve keeps its place after a Delete, and the next Get Next returns the record
        // that followed the deleted one.
        uint8_t deleteKey[kKeyBuffer] = {};
        uint16_t len = 0;
        rc = BtrvOpHandle(&db->files, kBtrDelete, h->posBlock, nullptr, &len, deleteKey, 0);
        if (rc != 0) return rc;
    }
}

}  // namespace

// Deletes every record whose key begins with the given bytes, by searching again from the last key
// found after each delete. With keys A1, A1, A2 and B and the prefix A, three rounds delete A1, A1
// and A2; the fourth finds B and returns 0. On an error the records deleted so far stay deleted
// unless the caller's transaction undoes them.
int DeleteByKeyPrefix(int compareMode, IsamDatabase* database, const void* key, uint16_t keyLength,
                      uint8_t fileNumber, int8_t keyNumber) {
    if (!database) return kDatabaseInvalid;
    // An empty prefix would match the whole file. The upper limit of 255 bytes leaves at least one
    // zero byte in the key buffer.
    if (!key || keyLength == 0 || keyLength >= kKeyBuffer) return kRecordBadArgument;
    Borrowed file(database, fileNumber);
    // A file that does not exist or cannot be opened holds nothing to delete, which counts as
    // success; other open errors are returned.
    if (!file.get())
        return file.result() == kFileOpenError || file.result() == kFileMissing ? 0 : file.result();
    const uint8_t kind = CrmFileKindOf(fileNumber);
    // The whole record, not only its head: the journal's delete record reads fields anywhere
    // in it.
    std::vector<uint8_t> record(recordLengthOf(fileNumber) ? recordLengthOf(fileNumber) : 1);
    // Holds the prefix, zero-filled, for the first search, and after that the key the record
    // manager wrote back, which is where the next search starts.
    uint8_t found[kKeyBuffer] = {};
    std::memcpy(found, key, keyLength);
    for (;;) {
        // The key-only read moves no record data, so the record itself is fetched only once its
        // key is known to match.
        uint16_t len = 0;
        int rc = BtrvOpHandle(&database->files, kBtrGetGreaterOrEqual + kBtrKeyOnlyBias,
                              file.get()->posBlock, nullptr, &len, found, keyNumber);
        if (ended(rc)) return 0;
        if (rc != 0) return rc;
        // Keys come in ascending order, so the first one without the prefix shows that none is
        // left.
        if (!KeyCompare(compareMode, found, key, keyLength)) return 0;
        // Get Equal on the key found reaches a record of it (duplicates share the prefix).
        rc = op(database, kBtrGetEqual, file.get(), record.data(),
                static_cast<uint16_t>(record.size()), found, keyNumber);
        if (rc != 0) return ended(rc) ? 0 : rc;
        // Get Equal has made this the current record, which is the one RecordDelete removes; the
        // buffer gives the journal its contents.
        rc = RecordDelete(database, kind, record.data(), file.get());
        if (rc != 0) return rc;
    }
}

// Removes the related entries of a client in two passes, first those that carry it in the leading
// id field, then those that name it as the related-from side. Number 0 covers all numbers of the
// client. An error in the first pass leaves the second undone.
int RelatedEntriesDeleteFor(IsamDatabase* database, const uint8_t* clientId, uint16_t number) {
    if (!database) return kDatabaseInvalid;
    if (!clientId) return kRecordBadArgument;
    Borrowed file(database, CrmRoleFile(kDictRoleOppDetail));
    if (!file.get()) return file.result();
    uint8_t start[kClientKeySize + 2] = {};
    // At most 24 bytes are copied up to the first NUL, so a shorter id is padded with zeros and
    // whatever follows its NUL never enters the key.
    std::memcpy(start, clientId, strnlen(reinterpret_cast<const char*>(clientId), kIdFieldSize));
    wrU16(start + kIdFieldSize, number);
    wrU16(start + kClientKeySize, kOppDetailKindRelated);
    int rc = deleteRelated(database, file.get(), start, clientId, number, kOppDetailOppIdOffset,
                           kOppDetailOppNumberOffset);
    if (rc != 0) return rc;
    // The related-from side has no key of its own: walk every record from the lowest key.
    uint8_t lowest[kClientKeySize + 2] = {};
    wrU16(lowest + kClientKeySize, kOppDetailKindRelated);
    return deleteRelated(database, file.get(), lowest, clientId, number, kRelatedFromIdOffset,
                         kRelatedFromNumberOffset);
}

// Copies the private value and the owner from the cursor's record to the client's other records in
// the file. The key keyNumber must begin with the client id, since the walk ends at the first
// record with a different id. An error part way leaves the earlier rewrites in place.
int ClientRecordsSetPrivacy(IsamCursor* cursor, uint16_t keyOffset, const uint8_t* clientId,
                            uint8_t fileNumber, int8_t keyNumber, uint16_t privateOffset,
                            uint16_t ownerOffset, uint16_t privateValue, uint16_t numberOffset) {
    if (!cursor || !cursor->database) return kDatabaseInvalid;
    IsamDatabase* db = cursor->database;
    if (!clientId || !cursor->record) return kRecordBadArgument;
    const uint32_t size = recordLengthOf(fileNumber);
    // The end of each field is computed in size_t, so an offset near the 16-bit limit cannot wrap:
    // 65535 + 2 gives 65537 and is refused. Each field must fit both the file's record and the
    // cursor's record, because the values are read from one and written to the other at the same
    // offsets.
    const size_t fields[] = {keyOffset + kIdFieldSize, privateOffset + 2u, ownerOffset + kOwnerSize,
                             numberOffset + 2u};
    for (size_t end : fields)
        if (end > size || end > cursor->recordLength) return kRecordBufferSmall;
    Borrowed file(db, fileNumber);
    if (!file.get()) return file.result();
    const uint16_t length =
        static_cast<uint16_t>(size > kRecordLengthMax ? kRecordLengthMax : size);
    const uint8_t* owner = cursor->record + ownerOffset;
    const uint16_t ownNumber = rdU16(cursor->record + numberOffset);
    // A buffer of its own, not the context's client record buffer: the journal's client
    // lookup of each rewrite reads into that one.
    std::vector<uint8_t> buffer(length);
    uint8_t* rec = buffer.data();
    // Reads the buffer anew on each call, so it always judges the record fetched last.
    auto carries = [&] {
        return rdU16(rec + privateOffset) == privateValue && sameOwner(rec + ownerOffset, owner);
    };
    const bool groupMode = db->session && db->session->groupMode;
    const DictRecord* header = DictView().base;
    const uint32_t highestContact = header ? DictHeaderHighestContact(header) : 0;

    uint8_t key[kKeyBuffer] = {};
    // The number part of the key stays 0, so the search begins at the client's lowest record.
    std::memcpy(key, clientId, strnlen(reinterpret_cast<const char*>(clientId), kIdFieldSize));
    int rc = op(db, kBtrGetGreaterOrEqual, file.get(), rec, length, key, keyNumber);
    if (ended(rc)) return 0;
    if (rc != 0) return rc;
    if (!sameId(rec + keyOffset, clientId)) return 0;
    // The client's first record in key order stands for the rest: when it already holds both
    // values, the call ends without a rewrite.
    if (carries()) return 0;
    for (;;) {
        const uint16_t number = rdU16(rec + numberOffset);
        // Three kinds of record stay as they are: the cursor's own, in group mode those numbered
        // up to the dictionary's highest contact, and those that already hold both values, which
        // saves a rewrite and its journal records.
        const bool skip =
            number == ownNumber || (groupMode && number <= highestContact) || carries();
        if (!skip) {
            wrU16(rec + privateOffset, privateValue);
            std::memcpy(rec + ownerOffset, owner, kOwnerSize);
            // RecordUpdate issues the Btrieve Update with key number -1, which keeps the position,
            // so the Get Next below goes on along keyNumber from this record.
            rc = RecordUpdate(false, db, fileNumber, file.get(), rec, length, key, 0, nullptr);
            if (rc != 0) return rc;
        }
        rc = op(db, kBtrGetNext, file.get(), rec, length, key, keyNumber);
        if (ended(rc)) return 0;
        if (rc != 0) return rc;
        if (!sameId(rec + keyOffset, clientId)) return 0;
    }
}

// Clears the responsible member of every activity of an opportunity and hands the open to-do
// entries tied to them to the given user. The key argument must hold 26 bytes, id and number.
int OppActivitiesReassign(IsamCursor* cursor, IsamDatabase* database, IsamOpenFile* handle,
                          uint8_t fileNumber, const char* userId, const uint8_t* oppIdAndNumber) {
    if (!database && cursor) database = cursor->database;
    if (!database) return kDatabaseInvalid;
    if (!userId || !oppIdAndNumber) return kRecordBadArgument;
    // Opens the file only when the caller gave no handle; a caller's handle is used but not given
    // back here.
    Borrowed own(database, fileNumber, handle == nullptr);
    IsamOpenFile* h = handle;
    if (!h) {
        if (!own.get()) return own.result();
        h = own.get();
    }
    Borrowed hotlistFile(database, CrmRoleFile(kDictRoleHotlist));
    // The buffer is never smaller than the detail record, since the fields below are read at fixed
    // offsets even when the dictionary gives a shorter length or none.
    const uint16_t length = recordLengthOf(fileNumber) > kOppDetailRecordSize
                                ? recordLengthOf(fileNumber)
                                : kOppDetailRecordSize;
    std::vector<uint8_t> activity(length);
    std::vector<uint8_t> hotlist(kHotlistRecordSize);
    uint8_t start[kClientKeySize + 2] = {};
    std::memcpy(start, oppIdAndNumber, kClientKeySize);
    wrU16(start + kClientKeySize, kOppDetailKindActivity);
    uint8_t key[kKeyBuffer] = {};
    std::memcpy(key, start, sizeof start);
    uint16_t operation = kBtrGetGreaterOrEqual;
    for (;;) {
        int rc = op(database, operation, h, activity.data(), length, key, kDetailKindKey);
        if (ended(rc)) return 0;
        if (rc != 0) return rc;
        operation = kBtrGetNext;
        // Key 2 keeps the activities of one opportunity together, so the first record that differs
        // in id, number or kind ends the walk.
        if (!sameId(activity.data() + kOppDetailOppIdOffset, oppIdAndNumber) ||
            rdU16(activity.data() + kOppDetailOppNumberOffset) != rdU16(oppIdAndNumber + 24) ||
            rdU16(activity.data() + kActKindOffset) != kOppDetailKindActivity)
            return 0;
        // The responsible member is no part of key 2, so the rewrite does not move the record
        // within the walk.
        wrU16(activity.data() + kActRespMemberOffset, 0);
        rc = RecordUpdate(false, database, fileNumber, h, activity.data(), length, key,
                          kDetailKindKey, nullptr);
        if (rc != 0) return rc;
        if (!hotlistFile.get()) continue;  // no hotlist file: no to-do entries to hand over
        // The to-do entry is found by the activity's own key, in a separate buffer and on a
        // separate handle, so neither the key nor the position of the walk is disturbed.
        uint8_t hotKey[kKeyBuffer] = {};
        std::memcpy(hotKey, activity.data() + kActivityKeyOffset, kActivityKeySize);
        rc = op(database, kBtrGetEqual, hotlistFile.get(), hotlist.data(), kHotlistRecordSize,
                hotKey, kHotlistActivityKey);
        if (ended(rc)) continue;
        if (rc != 0) return rc;
        // A completed entry keeps its owner.
        if (rdU16(hotlist.data() + kHotCompletedOffset) != 0) continue;
        putOwner(hotlist.data() + kHotOwnerOffset, userId);
        rc = RecordUpdate(false, database, CrmRoleFile(kDictRoleHotlist), hotlistFile.get(),
                          hotlist.data(), kHotlistRecordSize, hotKey, kHotlistActivityKey, nullptr);
        if (rc != 0) return rc;
    }
}

// Fills a to-do entry from an activity: first the fields copied straight across, then the owner
// and client, which need lookups. When a lookup fails, the copied fields are already changed but
// the owner and client are still as the caller passed them.
int HotlistFromOppActivity(IsamCursor* cursor, const uint8_t* activity, uint8_t* hotlist) {
    if (!cursor || !cursor->database) return kDatabaseInvalid;
    if (!activity || !hotlist) return kRecordBadArgument;
    IsamDatabase* db = cursor->database;
    std::memcpy(hotlist + kHotOppKeyOffset, activity + kActivityKeyOffset, kActivityKeySize);
    std::memcpy(hotlist + kHotScheduleDateOffset, activity + kActStartDateOffset, 4);
    std::memcpy(hotlist + kHotScheduleTimeOffset, activity + kActStartTimeOffset, 4);
    std::memcpy(hotlist + kHotIconOffset, activity + kActIconOffset, 2);
    std::memcpy(hotlist + kHotAlarmOffset, activity + kActAlarmOffset, 2);
    std::memcpy(hotlist + kHotCompletedOffset, activity + kActCompletedOffset, 2);
    std::memcpy(hotlist + kHotPriorityOffset, activity + kActPriorityOffset, 4);
    std::memcpy(hotlist + kHotTextOffset, activity + kActDetailOffset, kHotTextSize);
    // The copy takes a fixed number of bytes, so a longer detail text is cut here to one character
    // less than the field.
    hotlist[kHotTextOffset + kHotTextSize - 1] = 0;
    // The alarm time is the scheduled time less the lead: 10:00 with a lead of 15 minutes gives
    // 09:45. It reads the schedule fields of the to-do entry, so they have to be copied before
    // this.
    DateTimeMinusMinutes(hotlist + kHotLeadDateOffset, hotlist + kHotLeadTimeOffset,
                         hotlist + kHotScheduleDateOffset, hotlist + kHotScheduleTimeOffset,
                         rdU32(activity + kActAlarmLeadOffset));

    uint16_t team = 0;
    char owner[kOwnerSize] = {};
    uint8_t client[kClientKeySize] = {};
    // The opportunity supplies the default owner and client; the two steps below replace them
    // where the activity says more.
    int rc = OpportunityRecordGet(db, activity + kOppDetailOppIdOffset,
                                  rdU16(activity + kOppDetailOppNumberOffset), 1, &team, owner,
                                  client, nullptr);
    if (rc != 0) return rc;
    if (team != kSingleUserTeam) {
        rc = TeamMemberUserGet(db, team, rdU16(activity + kActRespMemberOffset), owner);
        if (rc != 0) return rc;
    }
    const uint32_t withContact = rdU32(activity + kActWithContactOffset);
    if (withContact != 0) {
        Borrowed details(db, CrmRoleFile(kDictRoleOppDetail));
        if (!details.get()) return details.result();
        uint8_t key[kKeyBuffer] = {};
        std::memcpy(key, activity + kOppDetailOppIdOffset, kClientKeySize);
        // The key is 36 bytes: id and number up to 26, the role at 26, the contact at 30 and the
        // kind at 34.
        std::memcpy(key + kClientKeySize, activity + kActWithRoleOffset, 4);
        wrU32(key + kClientKeySize + 4, withContact);
        wrU16(key + kClientKeySize + 8, kOppDetailKindContact);
        std::vector<uint8_t> contact(kOppDetailRecordSize);
        rc = op(db, kBtrGetEqual, details.get(), contact.data(), kOppDetailRecordSize, key,
                kDetailContactKey);
        // When the contact's detail record is gone, the opportunity's client stays in the entry;
        // other errors end the call.
        if (rc == 0)
            std::memcpy(client, contact.data() + kContactClientOffset, kClientKeySize);
        else if (!ended(rc))
            return rc;
    }
    std::memcpy(hotlist + kHotOwnerOffset, owner, kOwnerSize);
    hotlist[kHotOwnerOffset + kOwnerSize - 1] = 0;
    std::memcpy(hotlist + kHotClientOffset, client, kClientKeySize);
    return 0;
}

// The reverse of HotlistFromOppActivity: brings the to-do entry's schedule, state and text back
// into the activity. Without a linked entry the activity stays unchanged and the result is 0.
int OppActivityFromHotlist(IsamDatabase* database, uint8_t* activity) {
    if (!database) return kDatabaseInvalid;
    if (!activity) return kRecordBadArgument;
    Borrowed file(database, CrmRoleFile(kDictRoleHotlist));
    if (!file.get()) return file.result();
    std::vector<uint8_t> hot(kHotlistRecordSize);
    uint8_t key[kKeyBuffer] = {};
    std::memcpy(key, activity + kActivityKeyOffset, kActivityKeySize);
    int rc = op(database, kBtrGetEqual, file.get(), hot.data(), kHotlistRecordSize, key,
                kHotlistActivityKey);
    if (ended(rc)) return 0;
    if (rc != 0) return rc;
    const uint8_t* h = hot.data();
    std::memcpy(activity + kActStartDateOffset, h + kHotScheduleDateOffset, 4);
    std::memcpy(activity + kActStartTimeOffset, h + kHotScheduleTimeOffset, 4);
    std::memcpy(activity + kActIconOffset, h + kHotIconOffset, 2);
    std::memcpy(activity + kActAlarmOffset, h + kHotAlarmOffset, 2);
    std::memcpy(activity + kActCompletedOffset, h + kHotCompletedOffset, 2);
    std::memcpy(activity + kActPriorityOffset, h + kHotPriorityOffset, 4);
    // The whole detail field is cleared first, so nothing of a longer earlier text remains behind
    // a shorter new one.
    std::memset(activity + kActDetailOffset, 0, kActDetailSize);
    std::memcpy(activity + kActDetailOffset, h + kHotTextOffset,
                strnlen(reinterpret_cast<const char*>(h + kHotTextOffset), kHotTextSize - 1));
    // The entry stores the alarm as a date and time, the activity as minutes before the start:
    // 09:45 for 10:00 becomes 15.
    const int32_t minutes = MinutesBetween(h + kHotLeadDateOffset, h + kHotLeadTimeOffset,
                                           h + kHotScheduleDateOffset, h + kHotScheduleTimeOffset);
    wrU32(activity + kActAlarmLeadOffset, static_cast<uint32_t>(minutes));
    return 0;
}

// Inserts the entry under a new record id in mode 1 and rewrites the stored entry with the same id
// in any other mode. A key buffer passed in must hold 256 bytes; without one a local buffer is
// used.
int HotlistWrite(IsamDatabase* database, uint8_t* hotlist, uint8_t* key, int8_t keyNumber,
                 int mode) {
    if (!database) return kDatabaseInvalid;
    if (!hotlist) return kRecordBadArgument;
    const uint8_t fileNumber = CrmRoleFile(kDictRoleHotlist);
    Borrowed file(database, fileNumber);
    if (!file.get()) return file.result();
    uint8_t local[kKeyBuffer] = {};
    if (mode == 1) {
        uint32_t sequence = 0;
        int rc = SequenceNext(database, fileNumber, file.get(), &sequence);
        if (rc != 0) return rc;
        // The record id is the machine's database number followed by the sequence number, 4 + 4 =
        // 8 bytes, so equal sequences of two machines still give different ids. It is written into
        // the caller's buffer, which therefore holds the new id afterwards.
        wrU32(hotlist, database->machineDbNumber);
        wrU32(hotlist + 4, sequence);
        return RecordInsert(database, kFileKindHotlist, file.get(), hotlist, kHotlistRecordSize,
                            key ? key : local, keyNumber);
    }
    // The rewrite needs the stored entry as current record: find it by its record id.
    std::vector<uint8_t> stored(kHotlistRecordSize);
    uint8_t idKey[kKeyBuffer] = {};
    std::memcpy(idKey, hotlist, 8);
    int rc = op(database, kBtrGetEqual, file.get(), stored.data(), kHotlistRecordSize, idKey,
                kHotlistRecordIdKey);
    // A missing entry is an error here, because there is no current record to rewrite.
    if (rc != 0) return rc;
    // The stored copy served only to set the position; the caller's buffer replaces the whole
    // record.
    return RecordUpdate(false, database, fileNumber, file.get(), hotlist, kHotlistRecordSize,
                        key ? key : local, keyNumber, nullptr);
}
