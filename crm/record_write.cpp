// The record write path.
#include "crm/record_write.h"

#include <cstring>
#include <vector>

#include "crm/btrieve_gateway.h"
#include "crm/business_rules.h"
#include "crm/column_data.h"
#include "crm/crm_files.h"
#include "crm/crm_memory.h"
#include "crm/dictionary.h"
#include "crm/keys_fetch.h"
#include "crm/lock_records.h"
#include "crm/record_access.h"

namespace {

constexpr uint16_t kOpBeginTransaction = 1919;
constexpr uint32_t kCategoryItemOffset = 28;
// The two fields are two bytes each and adjacent, 28 to 29 and 30 to 31, so a record must be at
// least 32 bytes long for the copy made in PrepareUpdate.
constexpr uint32_t kCategoryItemCopyOffset = 30;

// A cursor without a database yields no session, which the write and the delete then treat as
// automatic locking and transactions both switched off.
IsamSession* sessionOf(const IsamCursor* cursor) {
    return cursor->database ? cursor->database->session : nullptr;
}

void freeBeforeImage(IsamCursor* cursor) {
    void* block = cursor->beforeImage;
    CrmFree(&block);
    cursor->beforeImage = nullptr;
}

// Ends the write's transaction: End when everything inside it succeeded, else Abort. The
// first failure stays the result.
int transactionClose(IsamDatabase* database, int rc) {
    // A failing End becomes the write's result, so a caller sees 0 only if the End succeeded too.
    // The result of an Abort is dropped, because the failure that led to it is the one to report.
    if (rc == 0) return TransactionEnd(database);
    TransactionAbort(database);
    return rc;
}

// The result of a write: the record manager's conflict becomes the layer's write conflict.
int writeResult(int rc) { return rc == kBtrvConflict ? kWriteConflict : rc; }

// Begins the write's transaction unless WriteHold began it already: 0 or the Begin's failure.
int transactionOpen(IsamDatabase* database) {
    if (database->writeHeld) {
        // Clearing the mark hands the held transaction over to this write: transactionClose will
        // end or abort it, and a later WriteHold with 0 finds nothing left to abort.
        database->writeHeld = 0;
        return 0;
    }
    return BtrvOpNoPosition(database, kOpBeginTransaction);
}

// The cursor's columns by number (CursorColumn), found in one walk of its column list instead
// of one walk for each column.
class Columns {
public:
    explicit Columns(const IsamCursor* cursor) : cursor_(cursor), at_(cursor->rowCount) {
        // Slots start as null and stay so when the cursor has no column list, which is why the
        // loops over the columns skip null entries.
        if (cursor->columns && !at_.empty())
            IsamListAll(cursor->columns, at_.data(), cursor->rowCount);
    }
    IsamColumn* operator[](uint16_t n) const {
        // A number past the row count, which a column's partner could carry, is looked up through
        // CursorColumn instead of reading outside the vector.
        return n < at_.size() ? static_cast<IsamColumn*>(at_[n]) : CursorColumn(cursor_, n);
    }

private:
    const IsamCursor* cursor_;
    std::vector<void*> at_;
};

}  // namespace

// A file the dictionary does not know gives kind 0.
uint16_t CursorLockKind(const IsamCursor* cursor) {
    const DictRecord* file = DictFileRecord(cursor->file);
    return file ? DictFileKind(file) : 0;
}

int PrepareUpdate(IsamCursor* cursor, uint32_t mode) {
    if (cursor->kind != kObjectCursor || !cursor->record) return kObjectInvalid;
    bool insert = mode == kPrepareInsert;
    if (insert) {
        if (!(cursor->permissions & kPermInsert)) return kWriteDenied;
        // The buffer is cleared only once the permission is known, so a refused insert leaves the
        // record last read intact.
        std::memset(cursor->record, 0, cursor->recordLength);
        cursor->writeMode = kWriteInsert;
    } else if (mode == kPrepareUpdate) {
        if (!(cursor->permissions & kPermUpdate)) return kWriteDenied;
        cursor->writeMode = kWriteUpdate;
        // The copy keeps the item as it stood before the update: with 7 at offset 28, offset 30
        // becomes 7 and stays 7 when the update later sets offset 28 to 9. It is made before the
        // before image is taken, so the image holds the copy as well.
        if (CursorIsCategory(cursor) && cursor->recordLength >= kCategoryItemCopyOffset + 2)
            std::memcpy(cursor->record + kCategoryItemCopyOffset,
                        cursor->record + kCategoryItemOffset, 2);
    } else {
        return kWriteBadMode;
    }
    freeBeforeImage(cursor);
    cursor->beforeImage = static_cast<uint8_t*>(CrmAlloc(cursor->recordLength));
    if (!cursor->beforeImage) {
        // Without a before image the cursor does not count as prepared, and a RecordWrite that
        // follows answers kWriteBadMode.
        cursor->writeMode = kWriteNone;
        return kWriteNoMemory;
    }
    // For an insert the image is all zeros, since the record was just cleared; for an update it is
    // the record before any column is set.
    std::memcpy(cursor->beforeImage, cursor->record, cursor->recordLength);
    const Columns columns(cursor);
    for (uint16_t n = 0; n < cursor->rowCount; ++n) {
        IsamColumn* c = columns[n];
        if (!c) continue;
        if (insert && (c->flags & kDictColumnInsertClears))
            c->flags = static_cast<uint8_t>(c->flags & ~(kDictColumnUpdatable | 128));
        // An update starts from the stored record: no column of it counts as NULL until the
        // update sets one, whatever an earlier insert on the cursor left.
        c->nullMark = insert ? 1 : 0;
        c->writePosition = c->storageOffset;
        c->nullAllowed = (c->flags & kDictColumnNotNull) ? 0 : 1;
        c->updatable = (c->flags & (insert ? kDictColumnInsertable : kDictColumnUpdatable)) ? 1 : 0;
        c->valueSet = 0;
    }
    return 0;
}

int RecordWrite(IsamCursor* cursor) {
    if (cursor->kind != kObjectCursor || !cursor->record || !cursor->handle) return kObjectInvalid;
    if (cursor->writeMode != kWriteInsert && cursor->writeMode != kWriteUpdate)
        return kWriteBadMode;
    IsamDatabase* db = cursor->database;
    IsamSession* session = sessionOf(cursor);
    const bool update = cursor->writeMode == kWriteUpdate;
    int rc = 0;

    // Cross-column checks, in column order.
    const Columns columns(cursor);
    for (uint16_t n = 0; rc == 0 && n < cursor->rowCount; ++n) {
        IsamColumn* c = columns[n];
        if (!c || !c->crossCheck) continue;
        IsamColumn* partner = columns[c->partner];
        const uint8_t* field = nullptr;
        uint32_t length = 0;
        // A partner that is missing or reaches past the record's end is passed on as a null field
        // of length 0, and the check still runs.
        if (partner && partner->storageOffset + partner->storageLength <= cursor->recordLength) {
            field = cursor->record + partner->storageOffset;
            length = partner->storageLength;
        }
        rc = IsamCheckBusinessRules(1, cursor, c, partner, field, length);
    }
    // Required values and defaults.
    IsamColumn* last = nullptr;
    for (uint16_t n = 0; rc == 0 && n < cursor->rowCount; ++n) {
        IsamColumn* c = columns[n];
        if (!c) continue;
        // The loop stops at the first failing column, so this ends up as the column named in the
        // error context.
        last = c;
        // The mark is 1 for every column after an insert is prepared and 0 after an update is. A
        // column still marked here fails with kDataNullInvalid if it is NOT NULL, takes its
        // default if it has one, and otherwise goes through as it is.
        if (c->nullMark) {
            if (!c->nullAllowed)
                rc = kDataNullInvalid;
            else if (c->defaultKind)
                rc = IsamApplyDefault(cursor, c);
        }
        if (c->valueSet && !c->updatable) rc = kDataNotUpdatable;
    }
    ErrorContextSetColumn(rc, db, last);
    // The default rules run first, so that the check rules judge the record with those values
    // filled in.
    if (rc == 0 && (cursor->tableFlags & kDictTableDefaultRules)) rc = RuleHookDefaults(cursor);
    if (rc == 0 && (cursor->tableFlags & kDictTableCheckRules)) rc = RuleHookCheck(cursor);

    // For a table with the no-write flag the checks and hooks above still count, but no lock,
    // transaction or record write follows and the result is 0.
    if (rc == 0 && !(cursor->tableFlags & kDictTableNoWrite)) {
        const bool autoLock = session && session->autoLock;
        const uint16_t lockKind = CursorLockKind(cursor);
        bool locked = false;
        LockHeld held;
        // An insert takes no entry lock, so locked stays false for it and nothing is released
        // below.
        if (update && autoLock) {
            rc = LockTakeHeld(db, lockKind, cursor->record, &held);
            locked = rc == 0;
        }
        if (rc == 0) {
            const bool transaction = session && session->transactionFlag;
            // A failure before this point leaves a transaction begun by WriteHold open; the caller
            // must drop it with WriteHold 0 or end it with another write.
            if (transaction) rc = transactionOpen(db);
            if (rc == 0) {
                if (update && (cursor->tableFlags & kDictTableUpdateRules))
                    rc = RuleHookUpdate(cursor);
                else if (!update && (cursor->tableFlags & kDictTableInsertRules))
                    rc = RuleHookInsert(cursor);
            }
            if (rc == 0) {
                uint16_t length = static_cast<uint16_t>(cursor->recordLength);
                rc = update ? RecordUpdate(false, db, cursor->file, cursor->handle, cursor->record,
                                           length, cursor->key,
                                           static_cast<int8_t>(cursor->btrieveKey),
                                           cursor->beforeImage)
                            : RecordInsert(db, static_cast<uint8_t>(lockKind), cursor->handle,
                                           cursor->record, length, cursor->key,
                                           static_cast<int8_t>(cursor->btrieveKey));
            }
            if (transaction) rc = transactionClose(db, rc);
        }
        // The lock outlasts the transaction, so whoever takes it next finds the change either
        // completed or undone.
        if (locked) LockReleaseHeld(db, held, cursor->record);
        if (autoLock) db->libraryLockHeld = 0;
    }
    // Success and failure alike use up the preparation: a second attempt needs PrepareUpdate
    // again.
    freeBeforeImage(cursor);
    cursor->writeMode = kWriteNone;
    return writeResult(rc);
}

int RecordDeleteCurrent(IsamCursor* cursor) {
    if (cursor->kind != kObjectCursor || !cursor->record || !cursor->handle) return kObjectInvalid;
    cursor->writeMode = kWriteDelete;
    if (!(cursor->permissions & kPermDelete)) return kWriteDenied;
    IsamDatabase* db = cursor->database;
    IsamSession* session = sessionOf(cursor);
    const bool autoLock = session && session->autoLock;
    const uint16_t lockKind = CursorLockKind(cursor);
    int rc = 0;
    bool locked = false;
    LockHeld held;
    if (autoLock) {
        rc = LockTakeHeld(db, lockKind, cursor->record, &held);
        locked = rc == 0;
    }
    if (rc == 0) {
        const bool transaction = session && session->transactionFlag;
        if (transaction) rc = transactionOpen(db);
        if (rc == 0 && !(cursor->tableFlags & kDictTableNoDelete))
            rc = RecordDelete(db, static_cast<uint8_t>(lockKind), cursor->record, cursor->handle);
        // Delete rules run after the removal, while insert and update rules run before their
        // record is written. They can still read the deleted record from the cursor's buffer, and
        // their failure aborts the removal too. With the no-delete flag they run although the
        // record stays.
        if (rc == 0 && (cursor->tableFlags & kDictTableDeleteRules)) rc = RuleHookDelete(cursor);
        if (transaction) rc = transactionClose(db, rc);
    }
    // The entry's lock is given back once the delete's transaction has ended, as an update does.
    if (locked) LockReleaseHeld(db, held, cursor->record);
    if (autoLock) db->libraryLockHeld = 0;
    return writeResult(rc);
}

int WriteHold(IsamCursor* cursor, uint32_t hold) {
    if (cursor->kind != kObjectCursor || !cursor->database) return kObjectInvalid;
    IsamDatabase* db = cursor->database;
    IsamSession* session = sessionOf(cursor);
    if (!hold) {
        if (!db->writeHeld) return 0;
        // The mark is cleared before the Abort, so a failed Abort is reported once and not tried
        // again by the next call.
        db->writeHeld = 0;
        return TransactionAbort(db);
    }
    // Success here does not prove that a transaction is open: a session without the transaction
    // flag also gets 0. The mark belongs to the database, so a hold begun through one cursor
    // counts for every cursor on it.
    if (db->writeHeld || !session || !session->transactionFlag) return 0;
    const int rc = BtrvOpNoPosition(db, kOpBeginTransaction);
    if (rc == 0) db->writeHeld = 1;
    return rc;
}
