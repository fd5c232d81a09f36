// The record write path: an insert or update is prepared (the record buffer cleared or kept,
// a before image taken, the columns' write flags set), filled column by column, and written:
// the cross-column checks, required values and defaults, the rule hooks, the entry's logical
// lock (AutoLock), then the rules of the write, the record and its change-journal records in
// one Btrieve transaction, ended or aborted, and the lock released. A delete takes the same
// lock and transaction around the record's removal and the delete rules.
//
// Concurrent writers: the record manager refuses an Update or Delete of a record that another
// client (or another position) changed or deleted since the cursor read it. The write then
// answers kWriteConflict and leaves nothing behind (its transaction aborted with the journal
// records and the rules' changes in it, its lock given back); the caller reads the record again
// and applies its change to what it finds, or gives up.
#pragma once

#include <cstdint>

#include "crm/database.h"

constexpr int kWriteBadMode = -1003;
constexpr int kWriteDenied = -1032;    // "42000File access denied."
constexpr int kWriteNoMemory = -1011;  // "S1001Out of Memory."
constexpr int kWriteConflict = -1102;  // "S1000Write conflict: operation aborted."
// DrmPrepareUpdate modes.
constexpr uint32_t kPrepareInsert = 0;
constexpr uint32_t kPrepareUpdate = 2;

// Prepares an insert (mode 0) or an update (mode 2) of the cursor. 0, -1003, -1032 or -1011.
int PrepareUpdate(IsamCursor* cursor, uint32_t mode);
// Writes the prepared insert or update. 0, kWriteConflict or the first failure.
int RecordWrite(IsamCursor* cursor);
// Deletes the cursor's current record. 0, kWriteConflict or the first failure.
int RecordDeleteCurrent(IsamCursor* cursor);
// hold 1: begins the write's transaction now (with the transaction flag of the session; none
// is begun twice), so that the reads before the next RecordWrite or RecordDeleteCurrent of the
// context, which ends it, see the records as no other client can change them until then: a
// write that met a conflict is made again this way. hold 0: aborts a transaction so begun that
// no write ended. 0 or the Begin's failure.
int WriteHold(IsamCursor* cursor, uint32_t hold);

// The lock kind of the cursor's table: byte 23 of the dictionary's record of its file.
uint16_t CursorLockKind(const IsamCursor* cursor);
