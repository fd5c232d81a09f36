// Logical locks of the product: a lock on a client entry is a no-wait multiple-record lock on
// the entry's lock record in PLRD.PEL (created on first use, never deleted); the lock on the
// strategy library is one on its reserved strategy record (Strategy_Id 0) in PLRW.PEL. They are
// the layer's only coordination across processes: another client's lock makes a take fail at
// once (after the gateway's retries) instead of waiting. The write path takes them with
// AutoLock on; the Locked column of the SoftLock table shows and sets one entry's lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crm/database.h"

// Lock record (244 bytes): entry id (24, NUL-padded, at most 23 characters), u16 entry number,
// u16 type 65535, u16 0, u16 1, 0xFF bytes from 32 to 163, zero bytes to the end.
constexpr uint16_t kLockRecordSize = 244;
constexpr size_t kLockIdMax = 23;
constexpr size_t kLockKeySize = 30;
constexpr uint16_t kLockRecordType = 65535;
// The library lock record: a strategy record of 370 bytes, read with 1394.
constexpr uint16_t kLibraryReadSize = 1394;
constexpr uint16_t kLibraryLockRecordSize = 370;
inline constexpr const char* kLibraryLockName = "Strategy Library Lock Record";

// Lock biases added to Get Equal: none (find the record again), no-wait multiple-record lock.
constexpr uint16_t kLockBiasNone = 0;
constexpr uint16_t kLockBiasTake = 400;

// Takes the lock of the record of a file of that kind: kind 1 (client file) the entry of
// Client_Id and Contact_Number (24 and 48), kind 2 (lock file) the row's own entry (0 and 24),
// kinds 17 to 25 and 27 the library lock (once per context until LockRelease or the write path
// clears the flag). Without a database, and for other kinds, 0 at once. 0 or a layer code (an
// entry locked by another client: the folded record-locked status).
int LockTake(IsamDatabase* database, uint16_t lockKind, const uint8_t* record, uint16_t lockBias);
// Releases what LockTake took; the library lock only while this context holds it.
int LockRelease(IsamDatabase* database, uint16_t lockKind, const uint8_t* record);

// A lock the write path took for one write, and where it lies: for an entry's lock (kinds 1
// and 2) the address of the lock record locked, so that its release unlocks that record
// without looking for it again. The write may have removed it: a client's delete rules delete
// the entry's records of the lock file, the lock record among them, and a release that looked
// for it would make a new one and leave the lock of the old one held.
struct LockHeld {
    uint16_t kind = 0;
    bool atAddress = false;
    uint8_t address[4] = {};
};
// LockTake with kLockBiasTake on the record, noting what was taken in *held. 0 or a layer code
// (nothing held).
int LockTakeHeld(IsamDatabase* database, uint16_t lockKind, const uint8_t* record, LockHeld* held);
// Releases what LockTakeHeld took; the record is the one given to the take (a library lock or
// an entry lock whose address is unknown is released as LockRelease does).
int LockReleaseHeld(IsamDatabase* database, const LockHeld& held, const uint8_t* record);
// Reads (and with kLockBiasTake locks) the entry's lock record through the context's lock-file
// handle, creating the record when missing. 0 or a layer code.
int LockRecordGet(IsamDatabase* database, const char* id, uint16_t number, uint16_t lockBias);
// Inserts the entry's lock record (key number -1). 0 or a layer code.
int LockRecordInsert(IsamDatabase* database, const char* id, uint16_t number);
// Reads (and with kLockBiasTake locks) the library lock record, creating it when missing; sets
// the context's library-lock-held flag on success.
int LibraryLockRecord(IsamDatabase* database, uint16_t lockKind, uint16_t lockBias);

// The SoftLock table's Locked column: its row's id column is the column Locked relates to, and
// the number column the one the id relates to. 1 when another client holds the entry's lock,
// else 0 (a lock of this context stays as it was).
int SoftLockIsLocked(IsamCursor* cursor, IsamColumn* column);
// A value other than 0 takes the entry's lock and keeps it; 0 releases this client's lock.
int SoftLockSet(IsamCursor* cursor, IsamColumn* column, uint32_t value);
