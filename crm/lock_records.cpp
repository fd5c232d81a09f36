// Lock records and the library lock. A lock belongs to the session's client and to the open
// file it was taken through: the context's own lock-file and library-file handles take and
// release them, and a test of another client's lock goes through a borrowed handle, so that it
// never releases a lock that this context holds.
#include "crm/lock_records.h"

#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "crm/btrieve_gateway.h"
#include "crm/dictionary.h"
#include "crm/record_access.h"

namespace {

constexpr size_t kKeyBuffer = 256;
constexpr uint16_t kLibraryKey = 1;
constexpr size_t kStrategyIdOffset = 8;
constexpr size_t kStrategyNameOffset = 34;

// Both statuses count as a missing record, which lets the callers create it. Any other failure, a
// record locked elsewhere among them, goes back to the caller without an insert.
bool notFound(int rc) { return rc == kBtrvKeyNotFound || rc == kBtrvEndOfFile; }

bool isLibraryKind(uint16_t kind) { return (kind >= 17 && kind <= 25) || kind == 27; }

// Fills the 30-byte key: id at 0, number at 24, type at 26, zero at 28. The caller must pass a
// zeroed buffer, since only the id's own characters are copied: "AB" writes two bytes and relies
// on the other 22 being NUL already.
void lockKey(uint8_t* key, const char* id, uint16_t number) {
    if (id) std::memcpy(key, id, strnlen(id, kLockIdMax));
    wrU16(key + 24, number);
    wrU16(key + 26, kLockRecordType);
    wrU16(key + 28, 0);
}

int insertLockRecord(IsamDatabase* db, IsamOpenFile* handle, const char* id, uint16_t number) {
    uint8_t record[kLockRecordSize] = {};
    if (id) std::memcpy(record, id, strnlen(id, kLockIdMax));
    wrU16(record + 24, number);
    // As 16 bits, -1 is the 65535 that lockKey puts at the same offset, so the inserted record is
    // found by that key.
    wrI16(record + 26, -1);
    wrU16(record + 28, 0);
    wrU16(record + 30, 1);
    std::memset(record + 32, 0xFF, 164 - 32);
    uint8_t key[kKeyBuffer] = {};
    uint16_t length = kLockRecordSize;
    // Key number -1 makes Btrieve insert without moving the handle's position, and the insert
    // takes no lock. lockRecordGet therefore reads again afterwards.
    return BtrvOpHandle(&db->files, kBtrInsert, handle->posBlock, record, &length, key, -1);
}

int lockRecordGet(IsamDatabase* db, IsamOpenFile* handle, const char* id, uint16_t number,
                  uint16_t lockBias) {
    if (!handle) return kFileOpenError;
    uint8_t record[kLockRecordSize];
    // Key and length are set up anew for each read because Btrieve writes both back. The bias is
    // added to the operation code: Get Equal is 5, so a take with 400 sends 405.
    auto read = [&]() {
        uint8_t key[kKeyBuffer] = {};
        lockKey(key, id, number);
        uint16_t length = kLockRecordSize;
        return BtrvOpHandle(&db->files, static_cast<uint16_t>(kBtrGetEqual + lockBias),
                            handle->posBlock, record, &length, key, 0);
    };
    int rc = read();
    if (!notFound(rc)) return rc;
    rc = insertLockRecord(db, handle, id, number);
    // Another session may have created the record in between: it is there all the same.
    if (rc != 0 && rc != kRecordDuplicateKey) return rc;
    // This second read is what positions the handle and, with a lock bias, takes the lock. It can
    // still fail when another session locked the new record first.
    return read();
}

// The id (at most 23 characters) of a record's id field.
void idOf(const uint8_t* field, char* id) {
    // The caller's buffer needs 24 bytes. Clearing all of them first ends the id with a NUL even
    // when the field fills all 23 characters.
    std::memset(id, 0, kLockIdMax + 1);
    std::memcpy(id, field, strnlen(reinterpret_cast<const char*>(field), kLockIdMax));
}

// The entry (id and number) of a SoftLock row, through the related columns of Locked.
bool softLockEntry(IsamCursor* cursor, IsamColumn* column, char* id, uint16_t* number) {
    if (!cursor || !column || !cursor->record || !cursor->database) return false;
    // Follows two links: the given column's partner is the id column, and that one's partner is
    // the number column. If either is missing, or its bytes would run past the record, the result
    // is false and nothing is read from the row.
    const IsamColumn* idColumn = CursorColumn(cursor, column->partner);
    if (!idColumn) return false;
    const IsamColumn* numberColumn = CursorColumn(cursor, idColumn->partner);
    if (!numberColumn || idColumn->storageOffset + kLockIdMax > cursor->recordLength ||
        numberColumn->storageOffset + 2 > cursor->recordLength)
        return false;
    idOf(cursor->record + idColumn->storageOffset, id);
    *number = rdU16(cursor->record + numberColumn->storageOffset);
    return true;
}

}  // namespace

int LockRecordGet(IsamDatabase* database, const char* id, uint16_t number, uint16_t lockBias) {
    if (!database) return kDatabaseInvalid;
    return lockRecordGet(database, database->lockFile, id, number, lockBias);
}

int LockRecordInsert(IsamDatabase* database, const char* id, uint16_t number) {
    if (!database) return kDatabaseInvalid;
    if (!database->lockFile) return kFileOpenError;
    return insertLockRecord(database, database->lockFile, id, number);
}

// Finds the library record by id 0 on key 1, creating it when missing, through the strategy-file
// handle. The lock kind has no influence: the library kinds share this one record.
int LibraryLockRecord(IsamDatabase* database, uint16_t lockKind, uint16_t lockBias) {
    (void)lockKind;
    if (!database) return kDatabaseInvalid;
    IsamOpenFile* handle = database->strategyFile;
    if (!handle) return kFileOpenError;
    std::vector<uint8_t> record(kLibraryReadSize);
    auto read = [&]() {
        uint8_t key[kKeyBuffer] = {};
        wrU32(key, 0);
        uint16_t length = kLibraryReadSize;
        return BtrvOpHandle(&database->files, static_cast<uint16_t>(kBtrGetEqual + lockBias),
                            handle->posBlock, record.data(), &length, key, kLibraryKey);
    };
    int rc = read();
    if (rc == 0) {
        database->libraryLockHeld = 1;
        return 0;
    }
    if (!notFound(rc)) return rc;

    uint32_t sequence = 0;
    // The new record takes a number from the strategy file's sequence. A failure here returns
    // before anything is inserted.
    rc = SequenceNext(database, CrmRoleFile(kDictRoleStrategy), handle, &sequence);
    if (rc != 0) return rc;
    // Zeroes the buffer already handed to the read, so that fields not set below are zero. The
    // 28-character name at offset 34 ends at 62 and gets its NUL from this fill.
    std::fill(record.begin(), record.end(), 0);
    wrU32(record.data(), database->machineDbNumber);
    wrU32(record.data() + 4, sequence);
    wrU32(record.data() + kStrategyIdOffset, 0);
    std::memcpy(record.data() + kStrategyNameOffset, kLibraryLockName,
                std::strlen(kLibraryLockName));
    uint8_t key[kKeyBuffer] = {};
    uint16_t length = kLibraryLockRecordSize;
    rc = BtrvOpHandle(&database->files, kBtrInsert, handle->posBlock, record.data(), &length, key,
                      -1);
    // Another session may have created it first.
    if (rc != 0 && rc != kRecordDuplicateKey) return rc;
    rc = read();
    // The flag is set after the reread, not after the insert: until that read succeeds this
    // context holds no lock.
    if (rc == 0) database->libraryLockHeld = 1;
    return rc;
}

int LockTake(IsamDatabase* database, uint16_t lockKind, const uint8_t* record, uint16_t lockBias) {
    if (!database || lockKind == 0 || lockKind > 27) return 0;
    char id[kLockIdMax + 1];
    switch (lockKind) {
        case kFileKindClient:
            if (!record) return kRecordBadArgument;
            idOf(record + kClientIdOffset, id);
            return LockRecordGet(database, id, rdU16(record + kClientNumberOffset), lockBias);
        case kFileKindLocks:
            if (!record) return kRecordBadArgument;
            idOf(record, id);
            return LockRecordGet(database, id, rdU16(record + 24), lockBias);
        default:
            if (!isLibraryKind(lockKind)) return 0;
            // The flag is not a count. A take of kind 17 followed by one of kind 20 locks once,
            // and a single LockRelease of either kind frees the library.
            if (database->libraryLockHeld) return 0;
            return LibraryLockRecord(database, lockKind, lockBias);
    }
}

int LockRelease(IsamDatabase* database, uint16_t lockKind, const uint8_t* record) {
    if (!database || lockKind == 0 || lockKind > 27) return 0;
    char id[kLockIdMax + 1];
    int rc = 0;
    switch (lockKind) {
        case kFileKindClient:
        case kFileKindLocks:
            if (!record) return kRecordBadArgument;
            if (lockKind == kFileKindClient) {
                idOf(record + kClientIdOffset, id);
                rc =
                    LockRecordGet(database, id, rdU16(record + kClientNumberOffset), kLockBiasNone);
            } else {
                idOf(record, id);
                // Reading without a bias puts the handle back on the entry's record, which the
                // unlock below relies on. The handle may have moved to another entry since the
                // take.
                rc = LockRecordGet(database, id, rdU16(record + 24), kLockBiasNone);
            }
            if (rc != 0) return rc;
            return RecordUnlock(database, database->lockFile, 1);
        default:
            if (!isLibraryKind(lockKind) || !database->libraryLockHeld) return 0;
            rc = LibraryLockRecord(database, lockKind, kLockBiasNone);
            if (rc == 0) rc = RecordUnlock(database, database->strategyFile, 1);
            // Cleared only after the unlock succeeded, so a failed release leaves the flag set and
            // can be tried again.
            if (rc == 0) database->libraryLockHeld = 0;
            return rc;
    }
}

int LockTakeHeld(IsamDatabase* database, uint16_t lockKind, const uint8_t* record, LockHeld* held) {
    *held = LockHeld{};
    const int rc = LockTake(database, lockKind, record, kLockBiasTake);
    if (rc != 0) return rc;
    held->kind = lockKind;
    // The take's Get Equal left the lock-file handle on the record it locked.
    if (database && (lockKind == kFileKindClient || lockKind == kFileKindLocks))
        held->atAddress = BtrvGetPosition(database->session ? database->session->clientId : nullptr,
                                          database->lockFile, held->address) == 0;
    return 0;
}

int LockReleaseHeld(IsamDatabase* database, const LockHeld& held, const uint8_t* record) {
    if (!held.atAddress) return LockRelease(database, held.kind, record);
    return RecordUnlockAt(database, database->lockFile, held.address);
}

// Tests the lock by trying to take it without waiting, and gives it back at once if that works.
// The test creates the entry's lock record when there is none. A row whose entry can't be read, or
// a probe that doesn't open, gives 0.
int SoftLockIsLocked(IsamCursor* cursor, IsamColumn* column) {
    char id[kLockIdMax + 1];
    uint16_t number = 0;
    if (!softLockEntry(cursor, column, id, &number)) return 0;
    IsamDatabase* db = cursor->database;
    // A handle of its own: a lock this context holds through its lock-file handle is seen as
    // free and stays held when the probe's lock is released.
    IsamOpenFile* probe = nullptr;
    if (CrmFileOpen(&db->files, CrmRoleFile(kDictRoleLocks), &probe, nullptr) != 0) return 0;
    int locked = 0;
    if (lockRecordGet(db, probe, id, number, kLockBiasTake) != 0)
        locked = 1;
    else
        RecordUnlock(db, probe, 1);
    FileHandleRelease(probe);
    return locked;
}

int SoftLockSet(IsamCursor* cursor, IsamColumn* column, uint32_t value) {
    char id[kLockIdMax + 1];
    uint16_t number = 0;
    if (!softLockEntry(cursor, column, id, &number)) return kRecordBadArgument;
    IsamDatabase* db = cursor->database;
    if (value != 0) return LockRecordGet(db, id, number, kLockBiasTake);
    // Positions the context's own handle on the entry before unlocking. It has to be the handle
    // SoftLockSet took the lock through, as a lock belongs to its open file.
    int rc = LockRecordGet(db, id, number, kLockBiasNone);
    if (rc != 0) return rc;
    return RecordUnlock(db, db->lockFile, 1);
}
