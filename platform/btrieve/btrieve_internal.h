// Internal pieces of the record manager shared by its source files: the stored form of a file
// definition, the order-preserving key encoding, the position block and the process tables of
// environments, open files and clients. Only platform/btrieve/ and the benchmark (which reads
// the database names for its raw cursor walk) include it.
#pragma once

#include "platform/btrieve/btrieve.h"

#include <lmdb.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace btr {

// ---- Names in a data directory -------------------------------------------------------------
// The environment is one LMDB file (no subdirectory) beside its LMDB lock file "PLR.MDB-lock";
// record locks live on "PLR.LCK". Inside the environment:
//   "$META"        file definitions "F<NAME>", next record address "N<NAME>" (u32), next file
//                  number "#" (u32) and the format marker "V" (u16)
//   "R:<NAME>"     records: 4-byte big-endian address -> the record's compact stored form
//                  (record_compact.h), which carries its exact length
//   "K<k>:<NAME>"  index of key k: encoded key + 4-byte big-endian address -> empty value
// Every index entry ends in the record address, so duplicates sort in insertion order (addresses
// only grow) and a unique key is checked by looking for any entry with the same key prefix.
// This keeps one plain sorted database per key: a cursor position is fully described by the
// entry bytes, which a position block can carry and re-find after any copy of it.
constexpr const char* kEnvFileName = "PLR.MDB";
constexpr const char* kLockFileName = "PLR.LCK";
constexpr const char* kMetaDbName = "$META";
// Format 1 stored records as they are; format 2 compacts them. A directory of another format
// is refused (status 30): `plrdata create` makes a new one.
constexpr uint16_t kFormatVersion = 2;

std::string btrRecordDbName(const std::string& file);
std::string btrIndexDbName(const std::string& file, unsigned key);

// Record addresses run from 1; 0 is "none" and 0xFFFFFFFF bounds searches past a key's entries.
constexpr uint32_t kNoAddress = 0;
constexpr uint32_t kMaxAddress = 0xFFFFFFFEu;
constexpr size_t kAddrSize = 4;
constexpr size_t kMaxEntry = kBtrMaxKeyLength + kAddrSize;

inline void btrPutAddrBE(uint8_t* p, uint32_t a) {
    p[0] = static_cast<uint8_t>(a >> 24);
    p[1] = static_cast<uint8_t>(a >> 16);
    p[2] = static_cast<uint8_t>(a >> 8);
    p[3] = static_cast<uint8_t>(a);
}
inline uint32_t btrGetAddrBE(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// ---- File definitions ----------------------------------------------------------------------
struct SegmentDef {
    uint16_t offset = 0;
    uint16_t length = 0;
    BtrKeyType type = BtrKeyType::kFixedText;
    bool caseInsensitive = false;
    bool descending = false;
};

struct KeyDef {
    std::vector<SegmentDef> segments;
    bool duplicates = false;
    bool modifiable = true;
    uint16_t length = 0;  // sum of the segment lengths: raw and encoded key length
    MDB_dbi dbi = 0;
};

struct FileDef {
    std::string name;  // upper-case
    uint32_t fileNo = 0;
    uint16_t recordLength = 0;
    bool variableLength = false;
    std::string ownerSetting;
    bool hasOwner = false;
    std::string owner;       // in clear, in memory only
    uint32_t minLength = 0;  // shortest record a write accepts
    uint32_t maxLength = 0;  // longest record a write stores
    std::vector<KeyDef> keys;
    MDB_dbi recordDbi = 0;
    uint64_t dbiGeneration = 0;  // when this process opened the file's databases
};

int16_t btrValidateSpec(const BtrFileSpec& spec, const std::string& owner);
std::string btrUpperName(const std::string& name);
std::vector<uint8_t> btrEncodeDef(const BtrFileSpec& spec, uint32_t fileNo,
                                  const std::string& owner);
// False when the bytes are not a definition this version understands.
bool btrDecodeDef(const std::string& name, const uint8_t* p, size_t n, FileDef* def);

// ---- Key encoding --------------------------------------------------------------------------
// A key's encoding has the key's length and sorts under memcmp as the key sorts.
void btrEncodeKeyFromRaw(const KeyDef& key, const uint8_t* raw, uint8_t* enc);
void btrEncodeKeyFromRecord(const KeyDef& key, const uint8_t* rec, uint8_t* enc);
void btrRawKeyFromRecord(const KeyDef& key, const uint8_t* rec, uint8_t* raw);

// ---- Position block ------------------------------------------------------------------------
// 128 bytes, little-endian, read and written field by field:
//   0 u32 magic, 4 u32 handle slot, 8 u32 handle serial, 12 u32 cache tag, 16 u32 record
//   address, 20 u32 long-key id, 24 i8 key number of the logical currency (-1 none), 25 u8
//   flags, 26 u8 stored key bytes, 27 u8 full encoded key length, 28 u64 stamp of the current
//   record as this position read or wrote it, 36.. encoded key (92 bytes).
// An Update or Delete compares the stamp with the stored record's: another client's change
// since this position read the record makes them fail with 80 (conflict).
// The cache tag names the cursor state of the open file that matches this block (0 none); a
// copy made before a later call carries an older tag and is re-found from its key and address.
// A key longer than the block's room keeps its first 92 bytes here and the whole key in the
// open file's memory under the long-key id.
constexpr uint32_t kPbMagic = 0x31424C50u;  // "PLB1"
constexpr size_t kPbKeyRoom = 92;
enum PbFlags : uint8_t {
    kPbOnRecord = 1,   // the address names the current record
    kPbLogical = 2,    // key number and key bytes give a position on that key
    kPbTruncated = 4,  // the key did not fit: see the long-key id
};

struct PosBlock {
    uint32_t slot = 0;
    uint32_t serial = 0;
    uint32_t tag = 0;
    uint32_t addr = kNoAddress;
    uint32_t longId = 0;
    int8_t keyNum = -1;
    uint8_t flags = 0;
    uint8_t storedLen = 0;
    uint8_t fullLen = 0;
    uint64_t stamp = 0;
    uint8_t key[kPbKeyRoom] = {};
};

// The stamp of a stored record: a 64-bit hash of its stored form's bytes and length. Two images
// that differ get the same stamp by a chance of about 2^-64; a change that brings a record back to
// the very bytes it had is no change to a position that read those bytes.
uint64_t btrRecordStamp(const void* rec, size_t n);

bool btrReadPosBlock(const void* p, PosBlock* pb);
void btrWritePosBlock(void* p, const PosBlock& pb);

// ---- Process tables ------------------------------------------------------------------------
// Client key: byte 0 is 0 for the process's own client of BTRCALL, 1 when the 16-byte client id
// of BTRCALLID follows.
struct ClientKey {
    std::array<uint8_t, 1 + kBtrClientIdSize> b{};
    bool operator==(const ClientKey& o) const { return b == o.b; }
    bool operator<(const ClientKey& o) const { return b < o.b; }
};
struct ClientKeyHash {
    size_t operator()(const ClientKey& k) const;
};

// Handles (serials) of one client holding one record lock.
struct LockHolders {
    std::vector<uint32_t> multi;
    std::vector<uint32_t> single;
};
// One client's record locks in one environment: its own open file description of the lock file
// (so locks of two clients of one process conflict) and the locks by lock-file offset.
struct ClientLocks {
    int fd = -1;
    std::map<uint64_t, LockHolders> held;
};

struct Env {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string dir;
    MDB_env* env = nullptr;
    int refs = 0;
    unsigned pageSize = 4096;
    std::string lockPath;
    int probeFd = -1;  // holds no lock: tests for locks of others
    bool hasMeta = false;
    MDB_dbi metaDbi = 0;
    std::map<std::string, std::shared_ptr<const FileDef>> files;
    uint64_t dbiGeneration = 0;
    // The client whose Btrieve transaction holds this environment's write transaction.
    bool txnHeld = false;
    std::thread::id txnThread;
    ClientKey txnClient;
    std::map<ClientKey, ClientLocks> locks;
};

struct HeldLock {
    ClientKey client;
    uint64_t offset = 0;
    bool single = false;
};

struct LongKey {
    uint32_t id = 0;
    std::vector<uint8_t> key;
};

// One Open: the process table entry a position block names.
struct OpenFile {
    uint32_t slot = 0;
    uint32_t serial = 0;
    Env* env = nullptr;  // one reference held
    std::shared_ptr<const FileDef> def;
    ClientKey opener;
    std::vector<HeldLock> held;  // under the process mutex

    // Read cache, taken with try_lock only (a busy cache means a private read transaction).
    // Within a snapshot scope the read transaction is kept between calls while it still shows
    // the latest committed state, with its cursors where the last read left them (see the
    // cache tag); outside one, and at the end of the scope, it is reset (holds no snapshot).
    std::mutex cacheMu;
    MDB_txn* rtxn = nullptr;
    bool rtxnLive = false;
    MDB_cursor* recCur = nullptr;
    std::vector<MDB_cursor*> idxCur;
    uint32_t cacheTag = 0;
    int cacheKey = -1;  // key whose cursor matches the tag, -1 physical only
    uint32_t tagCounter = 0;

    std::mutex longMu;
    std::array<LongKey, 8> longKeys;
    uint32_t longCounter = 0;

    ~OpenFile();
};

struct Client {
    ClientKey key;
    bool inTxn = false;        // from Begin to End or Abort
    bool inStatement = false;  // from BtrBeginStatement to BtrEndStatement
    // Bound at the first operation that needs a write transaction; one reference held. The
    // top-level transaction is the statement's (stmtTxn) in a statement, else the Btrieve
    // transaction's (wtxn); in a statement wtxn is a child of stmtTxn while a Begin runs.
    Env* txnEnv = nullptr;
    MDB_txn* wtxn = nullptr;
    MDB_txn* stmtTxn = nullptr;
    bool wrote = false;       // the top-level transaction holds a change
    bool childWrote = false;  // the running Btrieve transaction's child holds one
    std::thread::id txnThread;
    uint64_t txnGeneration = 0;
};

struct Globals {
    // Guards the tables below, the environments' fields and lock bookkeeping. Never held while
    // waiting for an LMDB write transaction.
    std::mutex mu;
    // Serialises mdb_dbi_open: taken after mu or alone, never mu after it.
    std::mutex dbiMu;
    std::map<std::pair<dev_t, ino_t>, Env*> envs;
    std::vector<std::shared_ptr<OpenFile>> handles;
    std::vector<uint32_t> freeSlots;
    uint32_t nextSerial = 1;
    std::unordered_map<ClientKey, std::shared_ptr<Client>, ClientKeyHash> clients;
    std::shared_ptr<Client> ownClient;  // BTRCALL's, also in clients
    // The client of BTRCALLID found last, also in clients: a scan calls for one client record
    // after record, and this spares it the hash of the client id at every call.
    std::shared_ptr<Client> lastClient;
};

Globals& btrG();

// Under mu. Finds or opens the environment of a directory; create makes it when missing.
// Returns 0 with a reference held, or a status.
int16_t btrEnvAcquireLocked(const std::string& dir, bool create, Env** out);
// Under mu.
void btrEnvReleaseLocked(Env* env);
// Takes mu itself.
void btrEnvRelease(Env* env);
// Under mu. Loads a definition not yet known to this process (takes dbiMu).
int16_t btrLoadDefLocked(Env& env, const std::string& name, std::shared_ptr<const FileDef>* out);

int16_t btrMapMdbError(int rc);

// ---- Record locks (under mu) ---------------------------------------------------------------
uint64_t btrLockOffset(const FileDef& def, uint32_t addr);
int16_t btrLockRecord(Env& env, const ClientKey& client, OpenFile& h, uint32_t addr, bool single);
// 0 when no other client holds a lock on the record, 84 when one does.
int16_t btrLockConflict(Env& env, const ClientKey& client, const FileDef& def, uint32_t addr);
void btrUnlockSingle(Env& env, const ClientKey& client, OpenFile& h);
void btrUnlockMulti(Env& env, const ClientKey& client, OpenFile& h, uint32_t addr);
void btrUnlockAllMulti(Env& env, const ClientKey& client, OpenFile& h);
void btrUnlockHandle(Env& env, OpenFile& h);
void btrUnlockClient(Env& env, const ClientKey& client);

}  // namespace btr
