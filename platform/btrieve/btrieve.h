// The record manager's call interface: Btrieve-style operations on the record files of a data
// directory, kept in one LMDB environment per directory. The CRM layer reaches it only through
// its gateway; the data-directory tool also creates files with BtrCreateFile, and the ODBC
// functions open a snapshot scope around their work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Size of the position block that the caller keeps per open file and hands to every call.
constexpr uint32_t kBtrPosBlockSize = 128;
// Size of a client id of BTRCALLID.
constexpr uint32_t kBtrClientIdSize = 16;

// Operation codes (a key-only read adds 50, a no-wait multiple-record lock adds 400).
enum BtrOp : uint16_t {
    kBtrOpen = 0,
    kBtrClose = 1,
    kBtrInsert = 2,
    kBtrUpdate = 3,
    kBtrDelete = 4,
    kBtrGetEqual = 5,
    kBtrGetNext = 6,
    kBtrGetPrevious = 7,
    kBtrGetGreater = 8,
    kBtrGetGreaterOrEqual = 9,
    kBtrGetLessThan = 10,
    kBtrGetLessOrEqual = 11,
    kBtrGetFirst = 12,
    kBtrGetLast = 13,
    kBtrStat = 15,
    kBtrBeginTransaction = 19,
    kBtrEndTransaction = 20,
    kBtrAbortTransaction = 21,
    kBtrGetPosition = 22,
    kBtrGetDirect = 23,
    kBtrStepNext = 24,
    kBtrStop = 25,
    kBtrVersion = 26,
    kBtrUnlock = 27,
    kBtrReset = 28,
    kBtrStepFirst = 33,
};
constexpr uint16_t kBtrKeyOnlyBias = 50;
constexpr uint16_t kBtrNoWaitMultiLockBias = 400;

// Statuses the callers test.
enum BtrStatus : int16_t {
    kBtrOk = 0,
    kBtrIoError = 2,
    kBtrFileNotOpen = 3,
    kBtrKeyNotFound = 4,
    kBtrDuplicateKey = 5,
    kBtrBadKeyNumber = 6,
    kBtrBadPositioning = 8,
    kBtrEndOfFile = 9,
    kBtrFileNotFound = 12,
    kBtrBufferTooShort = 22,
    kBtrBadRecordAddress = 43,
    kBtrBadOwner = 51,
    kBtrConflict = 80,  // Update or Delete of a record changed or deleted since it was read
    kBtrRecordLocked = 84,
    kBtrFileLocked = 85,

    // Further statuses of this record manager (Btrieve meanings).
    kBtrInvalidOperation = 1,      // unknown operation code or bias
    kBtrKeyNotModifiable = 10,     // Update changed a key that is not modifiable
    kBtrInvalidFileName = 11,      // empty or unusable file name
    kBtrDiskFull = 18,             // the environment's map or the disk is full
    kBtrKeyBufferTooShort = 21,    // key buffer shorter than the key (or none)
    kBtrBadKeyCount = 26,          // BtrCreateFile: more keys than an environment can hold
    kBtrBadKeyPosition = 27,       // BtrCreateFile: segment empty or outside the record
    kBtrBadRecordLength = 28,      // BtrCreateFile: record length 0
    kBtrBadKeyLength = 29,         // BtrCreateFile: segment length wrong for its type, key > 255
    kBtrNotRecordFile = 30,        // the directory's environment is not one of ours
    kBtrDirectoryError = 35,       // BtrCreateFile: the directory does not exist
    kBtrTransactionError = 36,     // a transaction used from another thread than its own
    kBtrTransactionActive = 37,    // Begin inside a transaction; Stop while another thread's runs
    kBtrNoTransaction = 39,        // End or Abort without Begin
    kBtrOperationNotAllowed = 41,  // a write to another directory inside a transaction
    kBtrKeyTypeError = 49,         // BtrCreateFile: unknown segment type
    kBtrFileExists = 59,           // BtrCreateFile: the directory already has that file
    kBtrFileTableFull = 86,        // BtrCreateFile: the environment holds no more databases
    kBtrHandleTableFull = 87,      // no reader slot left in the environment
};

// What the calls do beyond the statuses' Btrieve meanings:
// - A failure leaves the data buffer, the data length, the key buffer and the position block
//   as they were. A position block holds only plain data; any copy of it is a position.
// - Open: the path in the key buffer (up to a NUL or keyLen bytes); its last '/' or '\' parts
//   directory and file name, the name compared without case. The owner name is read up to its
//   NUL from the data buffer, whatever the data length. Open mode (key number) 0 or -1, others 1.
//   12 when the directory has no record files or not this one; 30 when its data file is of
//   another format (see the data file's format number) or none of this record manager.
// - Records are stored compacted; every read gives back the record's bytes and length as they
//   were written. A stored record found damaged gives 2.
// - Reads (5-13, 23, 24, 33; key-only 55-63) that reach a record copy it into the data buffer
//   and set the data length to the bytes copied; a short buffer gets what fits with status 22,
//   and the read still sets the position. They write the record's key of the key number (the
//   segments' bytes as in the record, end to end: the key's full length) to the start of the
//   key buffer, which must be at least that long (21, nothing done). Key-only reads copy no data
//   and leave the data length alone. Step First and Step Next go in record address order
//   (insertion order) and write no key.
// - Get Equal, Greater and the like take the search key from the key buffer in the same layout.
//   Not found: Get Equal 4, the others 9. Get Less or Equal gives the first record of an equal
//   key (as Get Equal), else the last record below it. Duplicates come in insertion order.
// - Get Next / Previous continue from the position of the block, also after a Delete (from
//   where the record was) and after Get Direct; on another key than the block's they start from
//   the current record's key on the key asked for. Without a position: 8.
// - Get Position (22): the current record's u32 address, little-endian, in 4 bytes (data length
//   at least 4, else 22); 8 without a current record (also after a Delete). Get Direct (23): that
//   address in the first 4 bytes of the data buffer (length at least 4, else 22), the key number
//   (0 .. keys - 1, else 6) names the key its position is set on; 43 when no record has it.
// - Insert (2): key number -1 keeps the position, 0 .. keys - 1 makes the new record current on
//   that key and writes its key back. Update (3) changes the current record, likewise; Delete
//   (4) removes it (position kept between its neighbours). Without a current record 8; 5 a
//   duplicate of a unique key; 10 a changed key that is not modifiable; 84 the record is locked
//   by another client; 80 the stored record is no longer the one this position last read or
//   wrote (another client, or another position block, changed or deleted it since): nothing
//   changes, and a read of the record makes the position current again. Length: a fixed-length
//   file takes at least its record length (22) and stores the record length; a variable-length
//   file takes from the end of its last key segment up to 65535 bytes and keeps the exact length.
// - Lock biases, no-wait only: 400 a multiple-record lock, 200 a single-record lock (it replaces
//   the open file's previous one and ends with an Update or Delete through that open file);
//   84 when another client holds the record. 100 and 300 (waiting locks) give 1. Locks belong to
//   the client and the open file; Close and Reset release them, and so does the death of the
//   process. Unlock (27): key number 0 the single-record lock, -1 the multiple-record lock on the
//   address in the data buffer (length at least 4), -2 all of the open file's; releasing a lock
//   that is not held succeeds; other key numbers 6.
// - Stat (15): u16 record length at 0, u16 page size at 2, u16 key count at 4, u32 record count
//   at 6, u16 flags at 10 (1 variable length, 2 owner), u16 segment count at 12, then 16 bytes
//   per key segment (u16 offset, u16 length, u16 flags: 1 duplicates, 2 modifiable, 0x10 more
//   segments follow, 0x40 descending, 0x400 no case; u8 type, u8 key number); a short buffer
//   gets what fits with 22.
// - Begin (19 with any bias: 1919), End (20), Abort (21) need no position block; 37 Begin in a
//   transaction, 39 End or Abort without one. A transaction covers every file of one directory
//   and lives on the thread of its first operation: from another thread its client gets 36.
//   A write waits while another thread or process holds the directory's write transaction, but
//   gets 85 at once when another client of the calling thread holds it.
// - Version (26): one entry {u16 6, u16 15, 'L'}, data length 5. Reset (28): the client's
//   transaction, locks and open files end. Stop (25): every client's (37 while a transaction runs
//   on another thread). Unknown operations 1.
//
// One call of the record manager. dataLen is in/out; keyLen is the size of the key buffer
// (callers pass 255); keyNum selects the key (or the open mode for Open).
extern "C" int16_t BTRCALL(uint16_t op, void* posBlock, void* data, uint32_t* dataLen, void* key,
                           uint8_t keyLen, int8_t keyNum);
// The same with a 16-byte client id: transactions and locks belong to the client.
extern "C" int16_t BTRCALLID(uint16_t op, void* posBlock, void* data, uint32_t* dataLen, void* key,
                             uint8_t keyLen, int8_t keyNum, const uint8_t* clientId);

// Statement scopes. Between BtrBeginStatement and BtrEndStatement the client's writes go into
// one LMDB write transaction of the statement, bound at its first write, instead of one durable
// commit each: a Btrieve transaction (Begin .. End or Abort) becomes a nested transaction of
// it, and a write outside one a nested transaction of its own, so each stays atomic (an Abort
// or a failed write undoes only itself). The client's reads see the statement's writes; other
// clients and processes see them when BtrEndStatement commits them with one sync, and their
// writers wait for it as for any writer. A statement lives on the thread of its first write
// (36 from another one). Begin: 0, 37 when the client has a statement or a transaction running.
// End: 0 or the commit's status (18 disk full, 2 I/O error: none of the statement's writes
// stays); a Btrieve transaction still open is aborted first; 39 without a statement.
int16_t BtrBeginStatement(const uint8_t* clientId);
int16_t BtrEndStatement(const uint8_t* clientId);

// Commits of this process that changed the data and so waited for the disk (one LMDB commit
// with its flushes each), counted from the start of the process.
uint64_t BtrDurableCommits();

// Read snapshots. A read outside a transaction reads a snapshot of the latest committed state
// (the open file's LMDB read transaction). A call gives its snapshot up when it ends, unless a
// snapshot scope is open on the calling thread: then the snapshots of the calls made inside the
// scope stay, with their cursors where the last read left them (the next Get Next or Step Next
// of the file is one cursor step), and the end of the outermost scope gives them up. A snapshot
// that stays keeps LMDB from reusing the pages that later writes free, in every process that
// writes the directory: a scope spans one unit of the caller's work (one driver call), never
// its idle time. Scopes nest; each thread has its own. Results are the same inside a scope or
// outside: every read still sees the latest committed state.
namespace btr {
struct ThreadSnapshots;  // the calling thread's scopes
}
btr::ThreadSnapshots* BtrBeginSnapshotScope();
// Ends the scope on the thread that began it.
void BtrEndSnapshotScope(btr::ThreadSnapshots* scopes);

// A snapshot scope for the lifetime of the object.
class BtrSnapshotScope {
public:
    BtrSnapshotScope() : scopes_(BtrBeginSnapshotScope()) {}
    ~BtrSnapshotScope() { BtrEndSnapshotScope(scopes_); }
    BtrSnapshotScope(const BtrSnapshotScope&) = delete;
    BtrSnapshotScope& operator=(const BtrSnapshotScope&) = delete;

private:
    btr::ThreadSnapshots* scopes_;
};

// The stamp of the current record as the position block last read or wrote it (0 for bytes
// that are no position block): a second read of the record gives the same stamp unless the
// record changed in between. The caller keeps it to tell whether a record it read once is
// still the one it reads again.
uint64_t BtrPositionStamp(const void* posBlock);

// The version of the data that the position block's file lies in: it changes with every
// committed write to any file of the directory, by any client or process. 0 when it cannot be
// told: no open file behind the block, or the client (16 bytes, or none) holds a transaction,
// whose writes count only once they are committed.
uint64_t BtrDataVersion(const void* posBlock, const uint8_t* clientId);

// Key segment types: how a segment's bytes order.
enum class BtrKeyType : uint8_t {
    kFixedText,  // fixed-length text, blank/NUL padded
    kZText,      // NUL-terminated text inside a fixed field
    kUnsigned,   // little-endian unsigned integer of 1, 2 or 4 bytes
    kSigned,     // little-endian signed integer of 1, 2, 4 or 8 bytes
    kDate,       // the product's date: u8 day, u8 month, u16 year; ordered by calendar
    kTime,       // the product's time: u8 hundredths, seconds, minutes, hours
    kDouble,     // IEEE double
};

struct BtrKeySegment {
    uint16_t offset = 0;
    uint16_t length = 0;
    BtrKeyType type = BtrKeyType::kFixedText;
    bool caseInsensitive = false;  // text folds case through the Windows-1252 table
    bool descending = false;
};

struct BtrKeySpec {
    std::vector<BtrKeySegment> segments;
    bool duplicates = false;  // duplicates kept in insertion order
    bool modifiable = true;
};

// Description of one record file. ownerSetting names the product setting that holds the
// file's owner name ("" = no owner); ownerDefault is that setting's default value.
struct BtrFileSpec {
    std::string fileName;  // "PLRC.PEL"
    uint16_t recordLength = 0;
    bool variableLength = false;
    std::string ownerSetting;
    std::string ownerDefault;
    std::vector<BtrKeySpec> keys;
};

// Creates an empty record file in a data directory (creating the directory's environment
// when it has none). ownerName may be empty. Returns a status: 0, or 59-style failures the
// implementation documents (file exists, I/O error).
//   11 file name empty, longer than kBtrMaxFileName or holding '/', '\\' or NUL;
//   35 the directory does not exist or is not a directory;
//   28 record length 0; 26 more than kBtrMaxKeys keys;
//   27 a key without segments, or a segment of length 0 or reaching past the record length;
//   29 a segment length its type does not allow (unsigned/signed 1, 2, 4, 8; date, time 4;
//      double 4 or 8), or a key longer than kBtrMaxKeyLength bytes;
//   49 an unknown segment type; 51 an owner name holding NUL or longer than kBtrMaxOwner;
//   59 the file exists; 85 the calling thread holds the directory's write transaction for a
//   client; 86 the environment holds no more databases; 18 disk full; 30 the directory's
//   environment is not one of this record manager, or of another format; 2 any other I/O
//   failure.
int16_t BtrCreateFile(const std::string& directory, const BtrFileSpec& spec,
                      const std::string& ownerName);

// Limits of BtrCreateFile.
constexpr uint32_t kBtrMaxFileName = 64;
constexpr uint32_t kBtrMaxKeys = 119;
constexpr uint32_t kBtrMaxKeyLength = 255;
constexpr uint32_t kBtrMaxOwner = 255;
