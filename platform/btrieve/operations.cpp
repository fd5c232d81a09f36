// The operations of BTRCALL and BTRCALLID over the process tables and LMDB.
//
// Transactions. Begin marks the client; its LMDB write transaction starts at its first
// operation on a file (which fixes the directory: a later write to another directory gets 41)
// and lives on the thread that made it, as LMDB requires; a call of that client from another
// thread that needs it gets 36. Reads and writes of a client in a transaction go through it, so
// the client sees its own writes. A write outside a transaction is a transaction of its own,
// committed (and synced) before the call returns. A writer waits while another thread or process
// holds the directory's write transaction, except when the holder is another client of its own
// thread: that wait could never end, so the call answers 85 at once.
//
// Statements. In a statement scope of the client the top-level write transaction is the
// statement's, begun at its first write and committed (one sync) when the scope ends; each
// Btrieve transaction and each write outside one is a nested LMDB transaction of it, which
// commits into it without a sync or aborts alone. Reads of the client outside a Btrieve
// transaction go through the statement's transaction once it is bound, so they see its writes.
//
// Reads outside a transaction use the open file's read transaction while it still shows the
// latest committed state (checked against the environment's last transaction id at every call),
// and renew it otherwise. The call resets it at its end, so that no snapshot outlives the call
// that needed it: a snapshot kept by an open file that sits idle, in this process or another,
// would stop LMDB from reusing the pages that later writes free, and the data file would grow
// with every write of a long session. Inside a snapshot scope of the calling thread (one driver
// call) the transaction stays until the scope ends, with its cursors where the last read left
// them, so Get Next and Step Next from the block that read produced take one cursor step.
//
// Conflicts. Every read that reaches a record, and every Insert or Update that makes one current,
// keeps the record's stamp (a 64-bit hash of its stored bytes) in the position block. An Update
// or Delete compares it with the stamp of the stored record inside its write transaction: a
// record that another client or another position changed since, or deleted, gives 80 and
// nothing is written. The stamp hashes the stored (compacted) form, which one record always has
// the same of, so it tells a change as the record's bytes would; Insert and Update stamp the
// form they store. The check costs one hash of the stored form per read and two per Update.
//
// Currency. A position block keeps the record address and, for a logical position, the key
// number and the encoded key; Get Next and Get Previous continue from that entry (so also after
// a Delete, and after a Get Direct, which sets the position on the key it was given). A Get Next
// on another key than the block's, or after a Step, starts from the current record's key on the
// key asked for. Failures leave the caller's buffers, length and position block as they were.
#include "platform/btrieve/btrieve_internal.h"

#include "common/byte_order.h"
#include "platform/btrieve/record_compact.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace btr {

namespace {

struct Op {
    uint16_t base = 0;
    uint16_t bias = 0;  // 0, 200 single-record lock, 400 multiple-record lock (no wait)
    bool keyOnly = false;
};

bool isRead(uint16_t base) {
    return (base >= kBtrGetEqual && base <= kBtrGetLast) || base == kBtrGetDirect ||
           base == kBtrStepNext || base == kBtrStepFirst;
}

// Splits an operation code into the operation and its biases. Begin Transaction accepts every
// bias (19, 1019, 1919 ...: all are one LMDB write transaction here); the others take only the
// key-only bias 50 (Get operations 5 to 13) and the no-wait lock biases 200 and 400 (reads).
bool decodeOp(uint16_t code, Op* op) {
    const uint16_t rest = code % 1000;
    op->base = rest % 100;
    op->bias = static_cast<uint16_t>(rest / 100 * 100);
    if (op->base == kBtrBeginTransaction) return true;
    if (code >= 1000) return false;
    if (op->base >= kBtrGetEqual + kBtrKeyOnlyBias && op->base <= kBtrGetLast + kBtrKeyOnlyBias) {
        op->base = static_cast<uint16_t>(op->base - kBtrKeyOnlyBias);
        op->keyOnly = true;
    }
    if (op->bias == 0) return true;
    return (op->bias == 200 || op->bias == kBtrNoWaitMultiLockBias) && isRead(op->base);
}

struct Args {
    uint8_t* pb;
    uint8_t* data;
    uint32_t* dataLen;
    uint8_t* key;
    uint8_t keyLen;
    int8_t keyNum;
    ClientKey client;
    uint32_t bufLen() const { return (data && dataLen) ? *dataLen : 0; }
};

std::shared_ptr<Client> clientLocked(const ClientKey& key) {
    Globals& g = btrG();
    const bool own = key.b[0] == 0;
    if (own && g.ownClient) return g.ownClient;
    if (!own && g.lastClient && g.lastClient->key == key) return g.lastClient;
    auto it = g.clients.find(key);
    std::shared_ptr<Client> c;
    if (it != g.clients.end()) {
        c = it->second;
    } else {
        c = std::make_shared<Client>();
        c->key = key;
        g.clients.emplace(key, c);
    }
    (own ? g.ownClient : g.lastClient) = c;
    return c;
}

// The open file a position block names, with the calling client.
struct Target {
    std::shared_ptr<OpenFile> h;
    std::shared_ptr<Client> c;
    PosBlock pos;
    bool inTxn = false;
    bool inStatement = false;
};

int16_t lookup(const Args& a, Target* t) {
    if (!a.pb || !btrReadPosBlock(a.pb, &t->pos)) return kBtrFileNotOpen;
    Globals& g = btrG();
    std::lock_guard<std::mutex> lock(g.mu);
    if (t->pos.slot >= g.handles.size()) return kBtrFileNotOpen;
    const auto& h = g.handles[t->pos.slot];
    if (!h || h->serial != t->pos.serial) return kBtrFileNotOpen;
    t->h = h;
    t->c = clientLocked(a.client);
    t->inTxn = t->c->inTxn;
    t->inStatement = t->c->inStatement;
    return kBtrOk;
}

uint32_t newTag(OpenFile& h) {
    if (++h.tagCounter == 0) ++h.tagCounter;
    return h.tagCounter;
}

// ---- Transactions of one call ---------------------------------------------------------------

std::atomic<uint64_t> gDurableCommits{0};

// Binds the client's write transactions on the open file's environment: the top-level one
// (the statement's in a statement, else the Btrieve transaction's) at the first operation that
// needs it, and in a statement the nested one of a running Btrieve transaction. *txn is the
// transaction the operation uses: the Btrieve transaction's while one runs, else the
// statement's.
int16_t bindClientTxn(Target& t, MDB_txn** txn) {
    Client& c = *t.c;
    Env* env = t.h->env;
    const auto me = std::this_thread::get_id();
    uint64_t generation = 0;
    bool bound;
    {
        std::lock_guard<std::mutex> lock(btrG().mu);
        if (!c.inTxn && !c.inStatement) return kBtrNoTransaction;
        bound = c.txnEnv != nullptr;
        if (bound) {
            if (c.txnEnv != env) return kBtrOperationNotAllowed;
            if (c.txnThread != me) return kBtrTransactionError;
            if (t.h->def->dbiGeneration > c.txnGeneration) return kBtrOperationNotAllowed;
            if (!c.inStatement || !c.inTxn || c.wtxn) {
                *txn = c.inTxn ? c.wtxn : c.stmtTxn;
                return kBtrOk;
            }
        } else {
            if (env->txnHeld && env->txnThread == me) return kBtrFileLocked;
            // Databases opened after this point are unknown to the transaction begun below.
            generation = env->dbiGeneration;
        }
    }
    if (!bound) {
        MDB_txn* top;
        int rc = mdb_txn_begin(env->env, nullptr, 0, &top);
        if (rc) return btrMapMdbError(rc);
        std::lock_guard<std::mutex> lock(btrG().mu);
        if ((!c.inTxn && !c.inStatement) || c.txnEnv) {  // ended or bound by another thread
            mdb_txn_abort(top);
            return c.txnEnv ? kBtrTransactionError : kBtrNoTransaction;
        }
        ++env->refs;
        c.txnEnv = env;
        (c.inStatement ? c.stmtTxn : c.wtxn) = top;
        c.wrote = false;
        c.txnThread = me;
        c.txnGeneration = generation;
        env->txnHeld = true;
        env->txnThread = me;
        env->txnClient = c.key;
        if (t.h->def->dbiGeneration > generation) return kBtrOperationNotAllowed;
        if (!c.inStatement || !c.inTxn) {
            *txn = top;
            return kBtrOk;
        }
    }
    // A Btrieve transaction inside the statement: a nested transaction, so that its Abort
    // undoes it alone.
    MDB_txn* child;
    int rc = mdb_txn_begin(env->env, c.stmtTxn, 0, &child);
    if (rc) return btrMapMdbError(rc);
    std::lock_guard<std::mutex> lock(btrG().mu);
    c.wtxn = child;
    c.childWrote = false;
    *txn = child;
    return kBtrOk;
}

// The statement's transaction for a read of the client outside a Btrieve transaction, so that
// the read sees the statement's writes; null while the statement has written nothing there.
int16_t statementReadTxn(Target& t, MDB_txn** txn) {
    *txn = nullptr;
    if (!t.inStatement) return kBtrOk;
    std::lock_guard<std::mutex> lock(btrG().mu);
    const Client& c = *t.c;
    if (!c.inStatement || c.inTxn || c.txnEnv != t.h->env) return kBtrOk;
    if (c.txnThread != std::this_thread::get_id()) return kBtrTransactionError;
    // A file made after the statement began is unknown to its transaction, and unwritten by it.
    if (t.h->def->dbiGeneration > c.txnGeneration) return kBtrOk;
    *txn = c.stmtTxn;
    return kBtrOk;
}

// Notes that the client's transaction in use holds a change (the Btrieve transaction's child
// in a statement, else the top-level one).
void noteClientWrite(Client& c) {
    std::lock_guard<std::mutex> lock(btrG().mu);
    (c.inStatement && c.inTxn ? c.childWrote : c.wrote) = true;
}

// Under the cache mutex: the open file's read transaction gives up its snapshot; the cached
// cursors lose their place with it, and refreshCache renews transaction and cursors at the next
// read.
void releaseCache(OpenFile& h) {
    if (!h.rtxn || !h.rtxnLive) return;
    mdb_txn_reset(h.rtxn);
    h.rtxnLive = false;
    h.cacheTag = 0;
}

// The same for an open file whose cache another call may be using: a busy cache is left to
// that call, which gives its snapshot up at its own end (or at the end of its scope).
void releaseIfIdle(OpenFile& h) {
    std::unique_lock<std::mutex> cache(h.cacheMu, std::try_to_lock);
    if (cache.owns_lock()) releaseCache(h);
}

// After a commit the snapshots that scopes keep are stale; they are given up at once rather
// than at the end of the scopes (the next read would renew them anyway).
void releaseIdleReads(Env* env) {
    std::vector<std::shared_ptr<OpenFile>> files;
    {
        std::lock_guard<std::mutex> lock(btrG().mu);
        for (const std::shared_ptr<OpenFile>& h : btrG().handles)
            if (h && h->env == env) files.push_back(h);
    }
    for (const std::shared_ptr<OpenFile>& h : files) releaseIfIdle(*h);
}

}  // namespace

// The snapshot scopes of a thread: their depth, and the open files whose snapshots the calls
// inside them kept, by slot and serial (a file closed meanwhile has nothing left to give up).
// Plain data, so that reaching it costs no more than a thread-local address: every driver call
// opens a scope.
struct ThreadSnapshots {
    static constexpr int kMaxKept = 32;
    struct Kept {
        uint32_t slot;
        uint32_t serial;
    };
    int depth;
    int count;
    Kept kept[kMaxKept];
};

namespace {

thread_local ThreadSnapshots tSnapshots;

// Under the cache mutex, at the end of a call that read through the open file's cache: inside
// a scope the snapshot stays for the scope's later calls, else (and when the scope already
// keeps as many files as it can name) it is given up now.
void endCachedRead(OpenFile& h) {
    ThreadSnapshots& ts = tSnapshots;
    if (ts.depth > 0) {
        for (int i = 0; i < ts.count; ++i)
            if (ts.kept[i].slot == h.slot && ts.kept[i].serial == h.serial) return;
        if (ts.count < ThreadSnapshots::kMaxKept) {
            ts.kept[ts.count++] = {h.slot, h.serial};
            return;
        }
    }
    releaseCache(h);
}

// The end of a thread's outermost scope: the files it kept give up their snapshots.
void releaseKept(ThreadSnapshots& ts) {
    std::shared_ptr<OpenFile> files[ThreadSnapshots::kMaxKept];
    const int n = ts.count;
    ts.count = 0;
    {
        Globals& g = btrG();
        std::lock_guard<std::mutex> lock(g.mu);
        for (int i = 0; i < n; ++i) {
            const ThreadSnapshots::Kept& k = ts.kept[i];
            if (k.slot < g.handles.size() && g.handles[k.slot] &&
                g.handles[k.slot]->serial == k.serial)
                files[i] = g.handles[k.slot];
        }
    }
    for (int i = 0; i < n; ++i)
        if (files[i]) releaseIfIdle(*files[i]);
}

// Brings the open file's cached read transaction up to the latest committed state.
int16_t refreshCache(OpenFile& h) {
    MDB_env* env = h.env->env;
    if (!h.rtxn) {
        int rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, &h.rtxn);
        if (rc) {
            h.rtxn = nullptr;
            return btrMapMdbError(rc);
        }
        h.rtxnLive = true;
        h.cacheTag = 0;
        return kBtrOk;
    }
    if (h.rtxnLive) {
        MDB_envinfo info;
        mdb_env_info(env, &info);
        if (info.me_last_txnid == mdb_txn_id(h.rtxn)) return kBtrOk;
        mdb_txn_reset(h.rtxn);
        h.rtxnLive = false;
    }
    h.cacheTag = 0;
    int rc = mdb_txn_renew(h.rtxn);
    if (rc) return btrMapMdbError(rc);
    h.rtxnLive = true;
    auto renew = [&](MDB_cursor*& c) {
        if (c && mdb_cursor_renew(h.rtxn, c) != 0) {
            mdb_cursor_close(c);
            c = nullptr;
        }
    };
    renew(h.recCur);
    for (MDB_cursor*& c : h.idxCur) renew(c);
    return kBtrOk;
}

class Work {
public:
    Work() = default;
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    ~Work() { end(false); }

    int16_t beginRead(Target& t) {
        t_ = &t;
        if (t.inTxn) return beginClient(t);
        if (int16_t st = statementReadTxn(t, &txn_)) return st;
        if (txn_) {
            mode_ = kClient;
            return kBtrOk;
        }
        cacheLock_ = std::unique_lock<std::mutex>(t.h->cacheMu, std::try_to_lock);
        if (cacheLock_.owns_lock()) {
            int16_t st = refreshCache(*t.h);
            if (st) {
                cacheLock_.unlock();
                return st;
            }
            mode_ = kCached;
            txn_ = t.h->rtxn;
            return kBtrOk;
        }
        int rc = mdb_txn_begin(t.h->env->env, nullptr, MDB_RDONLY, &txn_);
        if (rc) return btrMapMdbError(rc);
        mode_ = kPrivateRead;
        return kBtrOk;
    }

    int16_t beginWrite(Target& t) {
        t_ = &t;
        writing_ = true;
        if (t.inTxn) return beginClient(t);
        Env* env = t.h->env;
        if (t.inStatement) {
            // A write of its own inside the statement: a nested transaction, atomic alone.
            MDB_txn* parent = nullptr;
            int16_t st = bindClientTxn(t, &parent);
            if (st) return st;
            int rc = mdb_txn_begin(env->env, parent, 0, &txn_);
            if (rc) return btrMapMdbError(rc);
            mode_ = kStatementWrite;
            return kBtrOk;
        }
        {
            std::lock_guard<std::mutex> lock(btrG().mu);
            if (env->txnHeld && env->txnThread == std::this_thread::get_id()) return kBtrFileLocked;
        }
        int rc = mdb_txn_begin(env->env, nullptr, 0, &txn_);
        if (rc) return btrMapMdbError(rc);
        mode_ = kOwnWrite;
        return kBtrOk;
    }

    // Ends the call's use of its transaction; an own write transaction commits when asked.
    int16_t end(bool commit) {
        if (mode_ != kCached) {
            for (MDB_cursor* c : idx_)
                if (c) mdb_cursor_close(c);
            if (rec_) mdb_cursor_close(rec_);
        }
        idx_.clear();
        rec_ = nullptr;
        int16_t st = kBtrOk;
        switch (mode_) {
            case kOwnWrite:
                if (commit) {
                    int rc = mdb_txn_commit(txn_);
                    if (rc) {
                        st = btrMapMdbError(rc);
                    } else {
                        ++gDurableCommits;
                        releaseIdleReads(t_->h->env);
                    }
                } else {
                    mdb_txn_abort(txn_);
                }
                break;
            case kStatementWrite:
                if (commit) {
                    int rc = mdb_txn_commit(txn_);  // into the statement's: no sync
                    if (rc)
                        st = btrMapMdbError(rc);
                    else
                        noteClientWrite(*t_->c);
                } else {
                    mdb_txn_abort(txn_);
                }
                break;
            case kPrivateRead: mdb_txn_abort(txn_); break;
            case kCached:
                endCachedRead(*t_->h);
                cacheLock_.unlock();
                break;
            case kClient:
                if (commit && writing_) noteClientWrite(*t_->c);
                break;
            case kNone: break;
        }
        mode_ = kNone;
        txn_ = nullptr;
        return st;
    }

    bool cached() const { return mode_ == kCached; }
    MDB_txn* txn() const { return txn_; }

    int16_t index(int k, MDB_cursor** out) {
        const FileDef& def = *t_->h->def;
        MDB_cursor** slot;
        if (mode_ == kCached) {
            slot = &t_->h->idxCur[k];
        } else {
            if (idx_.empty()) idx_.assign(def.keys.size(), nullptr);
            slot = &idx_[k];
        }
        if (!*slot) {
            int rc = mdb_cursor_open(txn_, def.keys[k].dbi, slot);
            if (rc) {
                *slot = nullptr;
                return btrMapMdbError(rc);
            }
        }
        *out = *slot;
        return kBtrOk;
    }

    int16_t records(MDB_cursor** out) {
        MDB_cursor** slot = mode_ == kCached ? &t_->h->recCur : &rec_;
        if (!*slot) {
            int rc = mdb_cursor_open(txn_, t_->h->def->recordDbi, slot);
            if (rc) {
                *slot = nullptr;
                return btrMapMdbError(rc);
            }
        }
        *out = *slot;
        return kBtrOk;
    }

private:
    int16_t beginClient(Target& t) {
        int16_t st = bindClientTxn(t, &txn_);
        if (st) return st;
        mode_ = kClient;
        return kBtrOk;
    }

    enum Mode { kNone, kClient, kCached, kPrivateRead, kOwnWrite, kStatementWrite };
    Mode mode_ = kNone;
    bool writing_ = false;
    Target* t_ = nullptr;
    MDB_txn* txn_ = nullptr;
    std::unique_lock<std::mutex> cacheLock_;
    std::vector<MDB_cursor*> idx_;
    MDB_cursor* rec_ = nullptr;
};

int16_t cursorStatus(int rc, int16_t notFound) {
    if (rc == 0) return kBtrOk;
    return rc == MDB_NOTFOUND ? notFound : btrMapMdbError(rc);
}

// ---- Stored records --------------------------------------------------------------------------
// Records are stored compacted (record_compact.h): written through compactRecord, read through
// storedLength and the expansions below, nowhere else. Every key lies within the file's shortest
// record, so its first minLength bytes are all a key needs.

// The length of a stored record; 2 when its stored form is damaged or shorter than the file's.
int16_t storedLength(const FileDef& def, const MDB_val& rec, uint32_t* len) {
    if (!btrCompactLength(static_cast<const uint8_t*>(rec.mv_data), rec.mv_size, len) ||
        *len < def.minLength)
        return kBtrIoError;
    return kBtrOk;
}

// The key bytes of a stored record (as far as its first minLength bytes).
int16_t expandKeys(const FileDef& def, const MDB_val& rec, ExpandedRecord* img) {
    uint32_t len;
    if (int16_t st = storedLength(def, rec, &len)) return st;
    return img->expand(static_cast<const uint8_t*>(rec.mv_data), rec.mv_size, def.minLength)
               ? int16_t{kBtrOk}
               : int16_t{kBtrIoError};
}

// The first cap bytes of a stored record into the caller's buffer.
int16_t expandInto(const MDB_val& rec, uint8_t* out, size_t cap) {
    return btrExpandRecord(static_cast<const uint8_t*>(rec.mv_data), rec.mv_size, out, cap)
               ? int16_t{kBtrOk}
               : int16_t{kBtrIoError};
}

// The stored form of the caller's record, and the stamp a position keeps of it.
uint64_t compactRecord(const uint8_t* rec, uint32_t len, std::vector<uint8_t>* stored) {
    btrCompactRecord(rec, len, stored);
    return btrRecordStamp(stored->data(), stored->size());
}

// ---- Positioning ------------------------------------------------------------------------------

// Positions an index cursor for a keyed Get; *found is the entry reached.
int16_t seekKeyed(MDB_cursor* c, uint16_t base, const uint8_t* enc, size_t n, MDB_val* found) {
    uint8_t probe[kMaxEntry];
    std::memcpy(probe, enc, n);
    btrPutAddrBE(probe + n, base == kBtrGetGreater ? 0xFFFFFFFFu : 0);
    MDB_val k{n + kAddrSize, probe}, d;
    int rc;
    switch (base) {
        case kBtrGetFirst: rc = mdb_cursor_get(c, &k, &d, MDB_FIRST); break;
        case kBtrGetLast: rc = mdb_cursor_get(c, &k, &d, MDB_LAST); break;
        case kBtrGetEqual:
            rc = mdb_cursor_get(c, &k, &d, MDB_SET_RANGE);
            if (rc == 0 && std::memcmp(k.mv_data, enc, n) != 0) rc = MDB_NOTFOUND;
            if (rc) return cursorStatus(rc, kBtrKeyNotFound);
            break;
        case kBtrGetGreater:
        case kBtrGetGreaterOrEqual: rc = mdb_cursor_get(c, &k, &d, MDB_SET_RANGE); break;
        case kBtrGetLessThan:
        case kBtrGetLessOrEqual:
            // Less or Equal takes the first record of an equal key (as Get Equal does), else the
            // last record before it; Less Than the last record before the key's first.
            rc = mdb_cursor_get(c, &k, &d, MDB_SET_RANGE);
            if (rc == 0 && base == kBtrGetLessOrEqual && std::memcmp(k.mv_data, enc, n) == 0) break;
            if (rc == 0)
                rc = mdb_cursor_get(c, &k, &d, MDB_PREV);
            else if (rc == MDB_NOTFOUND)
                rc = mdb_cursor_get(c, &k, &d, MDB_LAST);
            break;
        default: return kBtrInvalidOperation;
    }
    if (rc) return cursorStatus(rc, kBtrEndOfFile);
    *found = k;
    return kBtrOk;
}

// Moves from an entry (present or deleted) to the next or previous one.
int16_t moveFrom(MDB_cursor* c, bool next, const uint8_t* entry, size_t n, MDB_val* found) {
    uint8_t probe[kMaxEntry];
    std::memcpy(probe, entry, n);
    MDB_val k{n, probe}, d;
    int rc = mdb_cursor_get(c, &k, &d, MDB_SET_RANGE);
    if (next) {
        if (rc == 0 && k.mv_size == n && std::memcmp(k.mv_data, entry, n) == 0)
            rc = mdb_cursor_get(c, &k, &d, MDB_NEXT);
    } else if (rc == 0) {
        rc = mdb_cursor_get(c, &k, &d, MDB_PREV);
    } else if (rc == MDB_NOTFOUND) {
        rc = mdb_cursor_get(c, &k, &d, MDB_LAST);
    }
    if (rc) return cursorStatus(rc, kBtrEndOfFile);
    *found = k;
    return kBtrOk;
}

int16_t fetchRecord(MDB_cursor* rc, uint32_t addr, MDB_val* data) {
    uint8_t kb[kAddrSize];
    btrPutAddrBE(kb, addr);
    MDB_val k{kAddrSize, kb};
    return cursorStatus(mdb_cursor_get(rc, &k, data, MDB_SET), kBtrBadRecordAddress);
}

// Record cursor steps a fetch tries before it seeks.
constexpr int kFetchSteps = 8;

// The same with the record cursor known to stand on the record at address from: records read
// in address order (a key that follows insertion order) are a few cursor steps away, the
// records of the other kinds that share the file in between (a company's contacts and
// addresses follow it). A step costs less than a seek, which compares keys on its way.
int16_t fetchRecordFrom(MDB_cursor* rc, uint32_t from, uint32_t addr, MDB_val* data) {
    if (addr > from) {
        MDB_val k;
        for (int i = 0; i < kFetchSteps; ++i) {
            if (mdb_cursor_get(rc, &k, data, MDB_NEXT) != 0 || k.mv_size != kAddrSize) break;
            const uint32_t at = btrGetAddrBE(static_cast<const uint8_t*>(k.mv_data));
            if (at == addr) return kBtrOk;
            if (at > addr) break;
        }
    }
    return fetchRecord(rc, addr, data);
}

// The entry a block stands on for key k: its own key bytes when its logical position is on k,
// else the current record's key on k.
int16_t positionEntry(Work& w, Target& t, int k, uint8_t* entry, size_t* n) {
    const PosBlock& p = t.pos;
    OpenFile& h = *t.h;
    const KeyDef& key = h.def->keys[k];
    *n = key.length + kAddrSize;
    if ((p.flags & kPbLogical) && p.keyNum == k && p.fullLen == key.length) {
        if (!(p.flags & kPbTruncated)) {
            std::memcpy(entry, p.key, key.length);
            btrPutAddrBE(entry + key.length, p.addr);
            return kBtrOk;
        }
        std::lock_guard<std::mutex> lock(h.longMu);
        const LongKey& lk = h.longKeys[p.longId % h.longKeys.size()];
        if (lk.id == p.longId && lk.key.size() == key.length &&
            std::memcmp(lk.key.data(), p.key, kPbKeyRoom) == 0) {
            std::memcpy(entry, lk.key.data(), key.length);
            btrPutAddrBE(entry + key.length, p.addr);
            return kBtrOk;
        }
    }
    if (!(p.flags & kPbOnRecord) || p.addr == kNoAddress) return kBtrBadPositioning;
    MDB_cursor* rc = nullptr;
    int16_t st = w.records(&rc);
    if (st) return st;
    MDB_val rec;
    st = fetchRecord(rc, p.addr, &rec);
    if (st) return st == int16_t{kBtrBadRecordAddress} ? int16_t{kBtrBadPositioning} : st;
    ExpandedRecord img;
    if ((st = expandKeys(*h.def, rec, &img))) return st;
    btrEncodeKeyFromRecord(key, img.data(), entry);
    btrPutAddrBE(entry + key.length, p.addr);
    return kBtrOk;
}

// Stores the encoded key of a logical position in the block (the open file keeps a long one).
void storeKey(PosBlock& p, OpenFile& h, const uint8_t* enc, size_t n) {
    std::memset(p.key, 0, kPbKeyRoom);
    p.fullLen = static_cast<uint8_t>(n);
    p.longId = 0;
    if (n <= kPbKeyRoom) {
        std::memcpy(p.key, enc, n);
        p.storedLen = static_cast<uint8_t>(n);
        return;
    }
    std::memcpy(p.key, enc, kPbKeyRoom);
    p.storedLen = kPbKeyRoom;
    p.flags |= kPbTruncated;
    std::lock_guard<std::mutex> lock(h.longMu);
    if (++h.longCounter == 0) ++h.longCounter;
    LongKey& lk = h.longKeys[h.longCounter % h.longKeys.size()];
    lk.id = h.longCounter;
    lk.key.assign(enc, enc + n);
    p.longId = lk.id;
}

void setLogical(PosBlock& p, OpenFile& h, int k, const uint8_t* enc, size_t n, uint32_t addr) {
    p.flags = kPbOnRecord | kPbLogical;
    p.keyNum = static_cast<int8_t>(k);
    p.addr = addr;
    p.tag = 0;
    storeKey(p, h, enc, n);
}

// ---- Reads --------------------------------------------------------------------------------

int16_t opRead(const Op& op, Args& a) {
    Target t;
    int16_t st = lookup(a, &t);
    if (st) return st;
    OpenFile& h = *t.h;
    const FileDef& def = *h.def;
    const bool step = op.base == kBtrStepFirst || op.base == kBtrStepNext;
    const int k = a.keyNum;
    const KeyDef* key = nullptr;
    if (!step) {
        if (k < 0 || static_cast<size_t>(k) >= def.keys.size()) return kBtrBadKeyNumber;
        key = &def.keys[k];
        if (!a.key || a.keyLen < key->length) return kBtrKeyBufferTooShort;
    }
    uint32_t addr = kNoAddress;
    if (op.base == kBtrGetDirect) {
        if (a.bufLen() < kAddrSize) return kBtrBufferTooShort;
        addr = rdU32(a.data);
        if (addr == kNoAddress || addr > kMaxAddress) return kBtrBadRecordAddress;
    }

    Work w;
    st = w.beginRead(t);
    if (st) return st;
    // The cached cursors move from here on; they match a block again only on success.
    const bool fast =
        w.cached() && t.pos.tag != 0 && t.pos.tag == h.cacheTag && (t.pos.flags & kPbOnRecord);
    const int fastKey = w.cached() ? h.cacheKey : -1;
    if (w.cached()) h.cacheTag = 0;

    MDB_cursor* rc = nullptr;
    st = w.records(&rc);
    if (st) return st;
    MDB_val rec{0, nullptr};
    uint8_t enc[kMaxEntry];  // the entry reached on key k
    if (step) {
        MDB_val kv, dv;
        int r;
        if (op.base == kBtrStepFirst) {
            r = mdb_cursor_get(rc, &kv, &dv, MDB_FIRST);
        } else if (fast) {
            r = mdb_cursor_get(rc, &kv, &dv, MDB_NEXT);
        } else {
            if (t.pos.addr == kNoAddress) return kBtrBadPositioning;
            uint8_t kb[kAddrSize];
            btrPutAddrBE(kb, t.pos.addr);
            kv = {kAddrSize, kb};
            r = mdb_cursor_get(rc, &kv, &dv, MDB_SET_RANGE);
            if (r == 0 && btrGetAddrBE(static_cast<const uint8_t*>(kv.mv_data)) == t.pos.addr)
                r = mdb_cursor_get(rc, &kv, &dv, MDB_NEXT);
        }
        st = cursorStatus(r, kBtrEndOfFile);
        if (st) return st;
        if (kv.mv_size != kAddrSize) return kBtrIoError;
        addr = btrGetAddrBE(static_cast<const uint8_t*>(kv.mv_data));
        rec = dv;
    } else if (op.base == kBtrGetDirect) {
        st = fetchRecord(rc, addr, &rec);
        if (st) return st;
    } else {
        MDB_cursor* ic = nullptr;
        st = w.index(k, &ic);
        if (st) return st;
        MDB_val found;
        if (op.base == kBtrGetNext || op.base == kBtrGetPrevious) {
            const bool next = op.base == kBtrGetNext;
            if (fast && fastKey == k) {
                MDB_val d;
                st = cursorStatus(mdb_cursor_get(ic, &found, &d, next ? MDB_NEXT : MDB_PREV),
                                  kBtrEndOfFile);
            } else {
                uint8_t from[kMaxEntry];
                size_t n;
                st = positionEntry(w, t, k, from, &n);
                if (!st) st = moveFrom(ic, next, from, n, &found);
            }
        } else {
            uint8_t search[kMaxEntry];
            btrEncodeKeyFromRaw(*key, a.key, search);
            st = seekKeyed(ic, op.base, search, key->length, &found);
        }
        if (st) return st;
        if (found.mv_size != key->length + kAddrSize) return kBtrIoError;
        std::memcpy(enc, found.mv_data, key->length);
        addr = btrGetAddrBE(static_cast<const uint8_t*>(found.mv_data) + key->length);
        st = fast ? fetchRecordFrom(rc, t.pos.addr, addr, &rec) : fetchRecord(rc, addr, &rec);
        if (st) return st == int16_t{kBtrBadRecordAddress} ? int16_t{kBtrIoError} : st;
    }
    uint32_t len;
    if ((st = storedLength(def, rec, &len))) return st;

    if (op.bias) {
        std::lock_guard<std::mutex> lock(btrG().mu);
        st = btrLockRecord(*h.env, a.client, h, addr, op.bias == 200);
        if (st) return st;
    }

    int16_t result = kBtrOk;
    uint32_t copy = 0;
    if (!op.keyOnly) {
        const uint32_t cap = a.bufLen();
        copy = std::min(cap, len);
        if (copy && (st = expandInto(rec, a.data, copy))) return st;
        if (a.dataLen) *a.dataLen = copy;
        if (len > cap) result = kBtrBufferTooShort;
    }
    // The record's keys: from what the caller received when it holds them.
    ExpandedRecord img;
    const uint8_t* image = a.data;
    if (!step && (op.keyOnly || copy < def.minLength)) {
        if ((st = expandKeys(def, rec, &img))) return st;
        image = img.data();
    }
    PosBlock np = t.pos;
    np.stamp = btrRecordStamp(rec.mv_data, rec.mv_size);
    if (step) {
        np.flags = kPbOnRecord;
        np.keyNum = -1;
        np.addr = addr;
        np.storedLen = np.fullLen = 0;
        np.longId = 0;
        std::memset(np.key, 0, kPbKeyRoom);
    } else {
        if (op.base == kBtrGetDirect) btrEncodeKeyFromRecord(*key, image, enc);
        btrRawKeyFromRecord(*key, image, a.key);
        setLogical(np, h, k, enc, key->length, addr);
    }
    if (w.cached()) {
        np.tag = newTag(h);
        h.cacheTag = np.tag;
        // After Get Direct only the record cursor stands on the record.
        h.cacheKey = (step || op.base == kBtrGetDirect) ? -1 : k;
    } else {
        np.tag = 0;
    }
    btrWritePosBlock(a.pb, np);
    return result;
}

// ---- Writes --------------------------------------------------------------------------------

// The length a write stores, or a status.
int16_t recordLength(const FileDef& def, const Args& a, uint32_t* len) {
    if (!a.data || !a.dataLen) return kBtrBufferTooShort;
    uint32_t n = *a.dataLen;
    if (n < def.minLength) return kBtrBufferTooShort;
    if (n > def.maxLength) {
        // A fixed-length file stores its record length; a variable record is at most 64 KiB - 1.
        if (def.variableLength) return kBtrBufferTooShort;
        n = def.maxLength;
    }
    *len = n;
    return kBtrOk;
}

int16_t checkWriteKey(const FileDef& def, const Args& a) {
    if (a.keyNum < -1 || a.keyNum >= static_cast<int>(def.keys.size())) return kBtrBadKeyNumber;
    if (a.keyNum >= 0 && (!a.key || a.keyLen < def.keys[a.keyNum].length))
        return kBtrKeyBufferTooShort;
    return kBtrOk;
}

// True when some entry of the unique key starts with the encoded key.
int16_t keyTaken(MDB_cursor* c, const uint8_t* enc, size_t n, bool* taken) {
    uint8_t probe[kMaxEntry];
    std::memcpy(probe, enc, n);
    btrPutAddrBE(probe + n, 0);
    MDB_val k{n + kAddrSize, probe}, d;
    int rc = mdb_cursor_get(c, &k, &d, MDB_SET_RANGE);
    if (rc && rc != MDB_NOTFOUND) return btrMapMdbError(rc);
    *taken = rc == 0 && std::memcmp(k.mv_data, enc, n) == 0;
    return kBtrOk;
}

// Encoded entries of every key of a record (or of the keys marked in only), laid end to end.
struct Entries {
    std::vector<uint8_t> bytes;
    std::vector<size_t> at;
    void build(const FileDef& def, const uint8_t* rec, uint32_t addr,
               const std::vector<bool>* only = nullptr) {
        size_t total = 0;
        at.clear();
        for (const KeyDef& k : def.keys) {
            at.push_back(total);
            total += k.length + kAddrSize;
        }
        bytes.resize(total);
        for (size_t i = 0; i < def.keys.size(); ++i) {
            if (only && !(*only)[i]) continue;
            btrEncodeKeyFromRecord(def.keys[i], rec, bytes.data() + at[i]);
            btrPutAddrBE(bytes.data() + at[i] + def.keys[i].length, addr);
        }
    }
    uint8_t* entry(size_t k) { return bytes.data() + at[k]; }
};

// Whether two records hold the same bytes in every segment of the key (so the same entry).
bool sameKeyBytes(const KeyDef& key, const uint8_t* a, const uint8_t* b) {
    for (const SegmentDef& s : key.segments)
        if (std::memcmp(a + s.offset, b + s.offset, s.length) != 0) return false;
    return true;
}

int16_t mdbPut(MDB_txn* txn, MDB_dbi dbi, const void* k, size_t kn, const void* v, size_t vn,
               unsigned flags = 0) {
    MDB_val kv{kn, const_cast<void*>(k)}, vv{vn, const_cast<void*>(v)};
    int rc = mdb_put(txn, dbi, &kv, &vv, flags);
    return rc ? btrMapMdbError(rc) : int16_t{kBtrOk};
}

int16_t mdbDel(MDB_txn* txn, MDB_dbi dbi, const void* k, size_t kn) {
    MDB_val kv{kn, const_cast<void*>(k)};
    int rc = mdb_del(txn, dbi, &kv, nullptr);
    return (rc && rc != MDB_NOTFOUND) ? btrMapMdbError(rc) : int16_t{kBtrOk};
}

int16_t opInsert(Args& a) {
    Target t;
    int16_t st = lookup(a, &t);
    if (st) return st;
    OpenFile& h = *t.h;
    const FileDef& def = *h.def;
    uint32_t len;
    if ((st = checkWriteKey(def, a)) || (st = recordLength(def, a, &len))) return st;

    Work w;
    if ((st = w.beginWrite(t))) return st;
    MDB_txn* txn = w.txn();
    // The next address of the file, never reused: a counter beside the definition.
    const std::string counterKey = "N" + def.name;
    MDB_val ck{counterKey.size(), const_cast<char*>(counterKey.data())}, cv;
    int rc = mdb_get(txn, h.env->metaDbi, &ck, &cv);
    if (rc) return rc == MDB_NOTFOUND ? int16_t{kBtrIoError} : btrMapMdbError(rc);
    if (cv.mv_size != 4) return kBtrIoError;
    const uint32_t addr = rdU32(cv.mv_data);
    if (addr == kNoAddress || addr > kMaxAddress) return kBtrDiskFull;

    Entries e;
    e.build(def, a.data, addr);
    for (size_t k = 0; k < def.keys.size(); ++k) {
        if (def.keys[k].duplicates) continue;
        MDB_cursor* c = nullptr;
        bool taken = false;
        if ((st = w.index(static_cast<int>(k), &c)) ||
            (st = keyTaken(c, e.entry(k), def.keys[k].length, &taken)))
            return st;
        if (taken) return kBtrDuplicateKey;
    }
    uint8_t next[4];
    wrU32(next, addr + 1);
    uint8_t ak[kAddrSize];
    btrPutAddrBE(ak, addr);
    std::vector<uint8_t> stored;
    const uint64_t stamp = compactRecord(a.data, len, &stored);
    if ((st = mdbPut(txn, h.env->metaDbi, counterKey.data(), counterKey.size(), next, 4)) ||
        (st = mdbPut(txn, def.recordDbi, ak, kAddrSize, stored.data(), stored.size(), MDB_APPEND)))
        return st;
    for (size_t k = 0; k < def.keys.size(); ++k)
        if ((st = mdbPut(txn, def.keys[k].dbi, e.entry(k), def.keys[k].length + kAddrSize, nullptr,
                         0)))
            return st;
    if ((st = w.end(true))) return st;

    if (a.keyNum >= 0) {
        const KeyDef& key = def.keys[a.keyNum];
        btrRawKeyFromRecord(key, a.data, a.key);
        PosBlock np = t.pos;
        setLogical(np, h, a.keyNum, e.entry(a.keyNum), key.length, addr);
        np.stamp = stamp;
        btrWritePosBlock(a.pb, np);
    }
    return kBtrOk;
}

// Update (delete = false) or Delete of the current record.
int16_t opChange(Args& a, bool del) {
    Target t;
    int16_t st = lookup(a, &t);
    if (st) return st;
    OpenFile& h = *t.h;
    const FileDef& def = *h.def;
    uint32_t len = 0;
    if (!del && ((st = checkWriteKey(def, a)) || (st = recordLength(def, a, &len)))) return st;
    if (!(t.pos.flags & kPbOnRecord) || t.pos.addr == kNoAddress) return kBtrBadPositioning;
    const uint32_t addr = t.pos.addr;

    Work w;
    if ((st = w.beginWrite(t))) return st;
    MDB_txn* txn = w.txn();
    uint8_t ak[kAddrSize];
    btrPutAddrBE(ak, addr);
    MDB_val kv{kAddrSize, ak}, old;
    int rc = mdb_get(txn, def.recordDbi, &kv, &old);
    // The record this position read is gone: another client (or position) deleted it.
    if (rc) return rc == MDB_NOTFOUND ? int16_t{kBtrConflict} : btrMapMdbError(rc);
    ExpandedRecord oldKeys;
    if ((st = expandKeys(def, old, &oldKeys))) return st;
    {
        std::lock_guard<std::mutex> lock(btrG().mu);
        if ((st = btrLockConflict(*h.env, a.client, def, addr))) return st;
    }
    // Changed since this position read it: writing the caller's record would lose that change.
    if (btrRecordStamp(old.mv_data, old.mv_size) != t.pos.stamp) return kBtrConflict;
    std::vector<uint8_t> stored;
    uint64_t stamp = 0;
    if (!del) stamp = compactRecord(a.data, len, &stored);
    // An update encodes only the keys whose bytes it changes (and the key it positions on):
    // the entries of the others stay as they are.
    std::vector<bool> encode(def.keys.size(), true);
    if (!del)
        for (size_t k = 0; k < def.keys.size(); ++k)
            encode[k] = static_cast<int>(k) == a.keyNum ||
                        !sameKeyBytes(def.keys[k], oldKeys.data(), a.data);
    Entries before;
    before.build(def, oldKeys.data(), addr, &encode);
    Entries after;
    if (del) {
        for (size_t k = 0; k < def.keys.size(); ++k)
            if ((st =
                     mdbDel(txn, def.keys[k].dbi, before.entry(k), def.keys[k].length + kAddrSize)))
                return st;
        if ((st = mdbDel(txn, def.recordDbi, ak, kAddrSize))) return st;
    } else {
        after.build(def, a.data, addr, &encode);
        std::vector<bool> changed(def.keys.size());
        for (size_t k = 0; k < def.keys.size(); ++k) {
            const KeyDef& key = def.keys[k];
            changed[k] = encode[k] && std::memcmp(before.entry(k), after.entry(k), key.length) != 0;
            if (!changed[k]) continue;
            if (!key.modifiable) return kBtrKeyNotModifiable;
            if (key.duplicates) continue;
            MDB_cursor* c = nullptr;
            bool taken = false;
            if ((st = w.index(static_cast<int>(k), &c)) ||
                (st = keyTaken(c, after.entry(k), key.length, &taken)))
                return st;
            if (taken) return kBtrDuplicateKey;
        }
        for (size_t k = 0; k < def.keys.size(); ++k) {
            if (!changed[k]) continue;
            const size_t n = def.keys[k].length + kAddrSize;
            if ((st = mdbDel(txn, def.keys[k].dbi, before.entry(k), n)) ||
                (st = mdbPut(txn, def.keys[k].dbi, after.entry(k), n, nullptr, 0)))
                return st;
        }
        if ((st = mdbPut(txn, def.recordDbi, ak, kAddrSize, stored.data(), stored.size())))
            return st;
    }
    if ((st = w.end(true))) return st;

    {
        std::lock_guard<std::mutex> lock(btrG().mu);
        btrUnlockSingle(*h.env, a.client, h);
    }
    PosBlock np = t.pos;
    np.tag = 0;
    if (!del) np.stamp = stamp;
    if (del) {
        // No current record; the logical position stays between its neighbours.
        np.flags = static_cast<uint8_t>(np.flags & ~kPbOnRecord);
    } else if (a.keyNum >= 0) {
        const KeyDef& key = def.keys[a.keyNum];
        btrRawKeyFromRecord(key, a.data, a.key);
        setLogical(np, h, a.keyNum, after.entry(a.keyNum), key.length, addr);
    }
    btrWritePosBlock(a.pb, np);
    return kBtrOk;
}

// ---- Other operations on an open file --------------------------------------------------------

int16_t opGetPosition(Args& a) {
    Target t;
    int16_t st = lookup(a, &t);
    if (st) return st;
    if (!(t.pos.flags & kPbOnRecord) || t.pos.addr == kNoAddress) return kBtrBadPositioning;
    if (a.bufLen() < kAddrSize) return kBtrBufferTooShort;
    wrU32(a.data, t.pos.addr);
    *a.dataLen = kAddrSize;
    return kBtrOk;
}

// Stat reply: u16 record length, u16 page size, u16 key count, u32 record count, u16 flags
// (1 variable length, 2 owner), u16 segment count, u16 0; then 16 bytes per key segment in key
// order: u16 offset (from 0), u16 length, u16 flags (1 duplicates, 2 modifiable, 0x10 another
// segment of the key follows, 0x40 descending, 0x400 case-insensitive), u8 type (BtrKeyType),
// u8 key number, 8 bytes 0. A short buffer gets what fits, with status 22.
int16_t opStat(Args& a) {
    Target t;
    int16_t st = lookup(a, &t);
    if (st) return st;
    const FileDef& def = *t.h->def;
    uint64_t count;
    {
        Work w;
        if ((st = w.beginRead(t))) return st;
        MDB_stat ms;
        int rc = mdb_stat(w.txn(), def.recordDbi, &ms);
        if (rc) return btrMapMdbError(rc);
        count = ms.ms_entries;
    }
    size_t segs = 0;
    for (const KeyDef& k : def.keys) segs += k.segments.size();
    std::vector<uint8_t> r(16 + 16 * segs, 0);
    wrU16(&r[0], def.recordLength);
    wrU16(&r[2], static_cast<uint16_t>(std::min<unsigned>(t.h->env->pageSize, 0xFFFF)));
    wrU16(&r[4], static_cast<uint16_t>(def.keys.size()));
    wrU32(&r[6], static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFFFFFFu)));
    wrU16(&r[10], static_cast<uint16_t>((def.variableLength ? 1 : 0) | (def.hasOwner ? 2 : 0)));
    wrU16(&r[12], static_cast<uint16_t>(segs));
    size_t at = 16;
    for (size_t k = 0; k < def.keys.size(); ++k) {
        const KeyDef& key = def.keys[k];
        for (size_t s = 0; s < key.segments.size(); ++s, at += 16) {
            const SegmentDef& seg = key.segments[s];
            uint16_t flags = (key.duplicates ? 0x1 : 0) | (key.modifiable ? 0x2 : 0) |
                             (s + 1 < key.segments.size() ? 0x10 : 0) |
                             (seg.descending ? 0x40 : 0) | (seg.caseInsensitive ? 0x400 : 0);
            wrU16(&r[at], seg.offset);
            wrU16(&r[at + 2], seg.length);
            wrU16(&r[at + 4], flags);
            r[at + 6] = static_cast<uint8_t>(seg.type);
            r[at + 7] = static_cast<uint8_t>(k);
        }
    }
    const uint32_t cap = a.bufLen();
    const uint32_t copy = std::min<uint32_t>(cap, static_cast<uint32_t>(r.size()));
    if (copy) std::memcpy(a.data, r.data(), copy);
    if (a.dataLen) *a.dataLen = copy;
    return copy < r.size() ? kBtrBufferTooShort : kBtrOk;
}

// Unlock: key number 0 the open file's single-record lock, -1 its multiple-record lock on the
// record whose address is in the data buffer, -2 all its multiple-record locks. Releasing a lock
// that is not held succeeds: the caller's aim, not holding it, is met.
int16_t opUnlock(Args& a) {
    Target t;
    int16_t st = lookup(a, &t);
    if (st) return st;
    OpenFile& h = *t.h;
    uint32_t addr = 0;
    if (a.keyNum == -1) {
        if (a.bufLen() < kAddrSize) return kBtrBufferTooShort;
        addr = rdU32(a.data);
    } else if (a.keyNum != 0 && a.keyNum != -2) {
        return kBtrBadKeyNumber;
    }
    std::lock_guard<std::mutex> lock(btrG().mu);
    if (a.keyNum == 0)
        btrUnlockSingle(*h.env, a.client, h);
    else if (a.keyNum == -1)
        btrUnlockMulti(*h.env, a.client, h, addr);
    else
        btrUnlockAllMulti(*h.env, a.client, h);
    return kBtrOk;
}

// Open: the path in the key buffer (NUL-terminated or the whole buffer), its last '/' or '\'
// parting directory and file name; the owner name NUL-terminated in the data buffer. The data
// length is not consulted for the owner (callers pass the path's length there): the name is read
// up to its NUL, at most one byte beyond the length of the file's owner name.
int16_t opOpen(Args& a) {
    if (!a.pb) return kBtrFileNotOpen;
    if (!a.key || a.keyLen == 0) return kBtrInvalidFileName;
    const char* kp = reinterpret_cast<const char*>(a.key);
    std::string path(kp, strnlen(kp, a.keyLen));
    const size_t sep = path.find_last_of("/\\");
    std::string dir, name;
    if (sep == std::string::npos) {
        dir.assign(1, '.');
        name = path;
    } else {
        // assign() rather than a literal: GCC 12 warns falsely (restrict) on the literal form
        // in optimised sanitizer builds.
        if (sep == 0)
            dir.assign(1, '/');
        else
            dir = path.substr(0, sep);
        name = path.substr(sep + 1);
    }
    if (name.empty()) return kBtrInvalidFileName;
    if (a.keyNum != 0 && a.keyNum != -1) return kBtrInvalidOperation;
    name = btrUpperName(name);

    Globals& g = btrG();
    std::shared_ptr<OpenFile> h;
    {
        std::lock_guard<std::mutex> lock(g.mu);
        Env* env;
        int16_t st = btrEnvAcquireLocked(dir, false, &env);
        if (st) return st;
        std::shared_ptr<const FileDef> def;
        st = btrLoadDefLocked(*env, name, &def);
        if (!st && def->hasOwner) {
            const char* given = reinterpret_cast<const char*>(a.data);
            const size_t n = given ? strnlen(given, def->owner.size() + 1) : 0;
            if (n != def->owner.size() || std::memcmp(given, def->owner.data(), n) != 0)
                st = kBtrBadOwner;
        }
        if (st) {
            btrEnvReleaseLocked(env);
            return st;
        }
        h = std::make_shared<OpenFile>();
        h->env = env;
        h->def = def;
        h->opener = a.client;
        h->idxCur.assign(def->keys.size(), nullptr);
        if (++g.nextSerial == 0) ++g.nextSerial;
        h->serial = g.nextSerial;
        if (!g.freeSlots.empty()) {
            h->slot = g.freeSlots.back();
            g.freeSlots.pop_back();
            g.handles[h->slot] = h;
        } else {
            h->slot = static_cast<uint32_t>(g.handles.size());
            g.handles.push_back(h);
        }
        clientLocked(a.client);
    }
    PosBlock p;
    p.slot = h->slot;
    p.serial = h->serial;
    btrWritePosBlock(a.pb, p);
    return kBtrOk;
}

int16_t opClose(Args& a) {
    Target t;
    int16_t st = lookup(a, &t);
    if (st) return st;
    Globals& g = btrG();
    {
        std::lock_guard<std::mutex> lock(g.mu);
        if (t.pos.slot >= g.handles.size() || g.handles[t.pos.slot] != t.h) return kBtrFileNotOpen;
        auto& slot = g.handles[t.pos.slot];
        btrUnlockHandle(*t.h->env, *t.h);
        slot.reset();
        g.freeSlots.push_back(t.pos.slot);
    }
    std::memset(a.pb, 0, kBtrPosBlockSize);
    return kBtrOk;  // the open file ends with the last call still using it
}

// ---- Transactions, Reset, Stop, Version ---------------------------------------------------

int16_t opBegin(Args& a) {
    std::lock_guard<std::mutex> lock(btrG().mu);
    auto c = clientLocked(a.client);
    if (c->inTxn) return kBtrTransactionActive;
    c->inTxn = true;
    return kBtrOk;
}

// Detaches a client's transactions under mu (the Btrieve transaction, and the statement with
// the Btrieve transaction nested in it); the caller commits or aborts them afterwards.
struct Detached {
    MDB_txn* child = nullptr;  // a Btrieve transaction nested in the statement: always aborted
    MDB_txn* top = nullptr;
    Env* env = nullptr;
    bool wrote = false;
};

Detached detachTxnLocked(Client& c) {
    Detached d;
    d.child = c.inStatement ? c.wtxn : nullptr;
    d.top = c.inStatement ? c.stmtTxn : c.wtxn;
    d.env = c.txnEnv;
    d.wrote = c.wrote;
    if (c.txnEnv) c.txnEnv->txnHeld = false;
    c.inTxn = false;
    c.inStatement = false;
    c.txnEnv = nullptr;
    c.wtxn = nullptr;
    c.stmtTxn = nullptr;
    c.wrote = c.childWrote = false;
    return d;
}

int16_t finishDetached(const Detached& d, bool commit) {
    int16_t st = kBtrOk;
    if (d.child) mdb_txn_abort(d.child);
    if (d.top) {
        if (commit) {
            int rc = mdb_txn_commit(d.top);
            if (rc) {
                st = btrMapMdbError(rc);
            } else {
                if (d.wrote) ++gDurableCommits;
                if (d.env) releaseIdleReads(d.env);
            }
        } else {
            mdb_txn_abort(d.top);
        }
    }
    if (d.env) btrEnvRelease(d.env);
    return st;
}

// End or Abort. Inside a statement the Btrieve transaction is the statement's nested one: End
// commits it into the statement's transaction (no sync), Abort drops it alone.
int16_t opEnd(Args& a, bool commit) {
    Detached d;
    std::shared_ptr<Client> c;
    MDB_txn* child = nullptr;
    bool nested;
    {
        std::lock_guard<std::mutex> lock(btrG().mu);
        c = clientLocked(a.client);
        if (!c->inTxn) return kBtrNoTransaction;
        if (c->txnEnv && c->txnThread != std::this_thread::get_id()) return kBtrTransactionError;
        nested = c->inStatement;
        if (!nested) {
            d = detachTxnLocked(*c);
        } else {
            child = c->wtxn;
            c->wtxn = nullptr;
            c->inTxn = false;
            if (!commit) c->childWrote = false;
        }
    }
    if (!nested) return finishDetached(d, commit);
    if (!child) return kBtrOk;
    if (!commit) {
        mdb_txn_abort(child);
        return kBtrOk;
    }
    int rc = mdb_txn_commit(child);
    std::lock_guard<std::mutex> lock(btrG().mu);
    if (rc == 0 && c->childWrote) c->wrote = true;
    c->childWrote = false;
    return rc ? btrMapMdbError(rc) : int16_t{kBtrOk};
}

// Reset: aborts the client's transaction, releases its locks and closes the files it opened.
int16_t opReset(Args& a) {
    Globals& g = btrG();
    Detached d;
    std::vector<std::shared_ptr<OpenFile>> closed;
    {
        std::lock_guard<std::mutex> lock(g.mu);
        auto it = g.clients.find(a.client);
        if (it != g.clients.end()) {
            Client& c = *it->second;
            if (c.txnEnv && c.txnThread != std::this_thread::get_id()) return kBtrTransactionError;
            d = detachTxnLocked(c);
        }
        for (auto& [key, env] : g.envs) btrUnlockClient(*env, a.client);
        for (uint32_t slot = 0; slot < g.handles.size(); ++slot) {
            auto& h = g.handles[slot];
            if (!h || !(h->opener == a.client)) continue;
            btrUnlockHandle(*h->env, *h);
            closed.push_back(std::move(h));
            g.freeSlots.push_back(slot);
        }
        if (it != g.clients.end()) g.clients.erase(it);
        if (a.client.b[0] == 0) g.ownClient.reset();
        if (g.lastClient && g.lastClient->key == a.client) g.lastClient.reset();
    }
    finishDetached(d, false);
    return kBtrOk;  // closed open files end outside the mutex, here
}

// Stop: ends the record manager's work in this process (every client's transaction, lock and
// open file; the environments close with their last file). Refused with 37 while a transaction
// runs on another thread, which alone may end it.
int16_t opStop() {
    Globals& g = btrG();
    std::vector<Detached> txns;
    std::vector<std::shared_ptr<OpenFile>> closed;
    {
        std::lock_guard<std::mutex> lock(g.mu);
        const auto me = std::this_thread::get_id();
        for (auto& [key, c] : g.clients)
            if (c->txnEnv && c->txnThread != me) return kBtrTransactionActive;
        for (auto& [key, c] : g.clients) txns.push_back(detachTxnLocked(*c));
        for (auto& [key, env] : g.envs) {
            for (auto& [client, locks] : env->locks)
                if (locks.fd >= 0) ::close(locks.fd);
            env->locks.clear();
        }
        for (uint32_t slot = 0; slot < g.handles.size(); ++slot) {
            if (!g.handles[slot]) continue;
            g.handles[slot]->held.clear();
            closed.push_back(std::move(g.handles[slot]));
            g.freeSlots.push_back(slot);
        }
        g.clients.clear();
        g.ownClient.reset();
        g.lastClient.reset();
    }
    for (const Detached& d : txns) finishDetached(d, false);
    return kBtrOk;
}

// Version: entries {u16 major, u16 minor, platform letter}; one entry, 6.15 on 'L' (Linux).
int16_t opVersion(Args& a) {
    uint8_t v[5];
    wrU16(v, 6);
    wrU16(v + 2, 15);
    v[4] = 'L';
    const uint32_t copy = std::min<uint32_t>(a.bufLen(), sizeof v);
    if (copy) std::memcpy(a.data, v, copy);
    if (a.dataLen && a.data) *a.dataLen = copy;
    return copy < sizeof v ? kBtrBufferTooShort : kBtrOk;
}

ClientKey clientKeyOf(const uint8_t* clientId) {
    ClientKey key;
    if (clientId) {
        key.b[0] = 1;
        std::memcpy(key.b.data() + 1, clientId, kBtrClientIdSize);
    }
    return key;
}

int16_t beginStatement(const uint8_t* clientId) {
    std::lock_guard<std::mutex> lock(btrG().mu);
    auto c = clientLocked(clientKeyOf(clientId));
    if (c->inStatement || c->inTxn) return kBtrTransactionActive;
    c->inStatement = true;
    return kBtrOk;
}

int16_t endStatement(const uint8_t* clientId) {
    Detached d;
    {
        std::lock_guard<std::mutex> lock(btrG().mu);
        auto c = clientLocked(clientKeyOf(clientId));
        if (!c->inStatement) return kBtrNoTransaction;
        if (c->txnEnv && c->txnThread != std::this_thread::get_id()) return kBtrTransactionError;
        d = detachTxnLocked(*c);
    }
    return finishDetached(d, true);
}

int16_t dispatch(uint16_t code, void* posBlock, void* data, uint32_t* dataLen, void* key,
                 uint8_t keyLen, int8_t keyNum, const uint8_t* clientId) {
    Op op;
    if (!decodeOp(code, &op)) return kBtrInvalidOperation;
    Args a{static_cast<uint8_t*>(posBlock),
           static_cast<uint8_t*>(data),
           dataLen,
           static_cast<uint8_t*>(key),
           key ? keyLen : uint8_t{0},
           keyNum,
           clientKeyOf(clientId)};
    if (isRead(op.base)) return opRead(op, a);
    switch (op.base) {
        case kBtrOpen: return opOpen(a);
        case kBtrClose: return opClose(a);
        case kBtrInsert: return opInsert(a);
        case kBtrUpdate: return opChange(a, false);
        case kBtrDelete: return opChange(a, true);
        case kBtrStat: return opStat(a);
        case kBtrBeginTransaction: return opBegin(a);
        case kBtrEndTransaction: return opEnd(a, true);
        case kBtrAbortTransaction: return opEnd(a, false);
        case kBtrGetPosition: return opGetPosition(a);
        case kBtrStop: return opStop();
        case kBtrVersion: return opVersion(a);
        case kBtrUnlock: return opUnlock(a);
        case kBtrReset: return opReset(a);
        default: return kBtrInvalidOperation;
    }
}

}  // namespace

}  // namespace btr

extern "C" int16_t BTRCALLID(uint16_t op, void* posBlock, void* data, uint32_t* dataLen, void* key,
                             uint8_t keyLen, int8_t keyNum, const uint8_t* clientId) {
    try {
        return btr::dispatch(op, posBlock, data, dataLen, key, keyLen, keyNum, clientId);
    } catch (...) {  // allocation failure: nothing changed that the caller can see
        return kBtrIoError;
    }
}

extern "C" int16_t BTRCALL(uint16_t op, void* posBlock, void* data, uint32_t* dataLen, void* key,
                           uint8_t keyLen, int8_t keyNum) {
    return BTRCALLID(op, posBlock, data, dataLen, key, keyLen, keyNum, nullptr);
}

int16_t BtrBeginStatement(const uint8_t* clientId) {
    try {
        return btr::beginStatement(clientId);
    } catch (...) {
        return kBtrIoError;
    }
}

int16_t BtrEndStatement(const uint8_t* clientId) {
    try {
        return btr::endStatement(clientId);
    } catch (...) {
        return kBtrIoError;
    }
}

uint64_t BtrDurableCommits() { return btr::gDurableCommits.load(); }

btr::ThreadSnapshots* BtrBeginSnapshotScope() {
    btr::ThreadSnapshots* ts = &btr::tSnapshots;
    ++ts->depth;
    return ts;
}

void BtrEndSnapshotScope(btr::ThreadSnapshots* ts) {
    if (--ts->depth == 0 && ts->count > 0) btr::releaseKept(*ts);
}

uint64_t BtrPositionStamp(const void* posBlock) {
    btr::PosBlock pb;
    return posBlock && btr::btrReadPosBlock(posBlock, &pb) ? pb.stamp : 0;
}

uint64_t BtrDataVersion(const void* posBlock, const uint8_t* clientId) {
    btr::PosBlock pb;
    if (!posBlock || !btr::btrReadPosBlock(posBlock, &pb)) return 0;
    btr::ClientKey client{};
    if (clientId) {
        client.b[0] = 1;
        std::memcpy(client.b.data() + 1, clientId, kBtrClientIdSize);
    }
    btr::Globals& g = btr::btrG();
    std::lock_guard<std::mutex> lock(g.mu);
    if (pb.slot >= g.handles.size()) return 0;
    const auto& h = g.handles[pb.slot];
    if (!h || h->serial != pb.serial) return 0;
    // The writes of an open transaction are not committed: they carry no version.
    auto it = g.clients.find(client);
    if (it != g.clients.end() && it->second->inTxn) return 0;
    MDB_envinfo info;
    if (mdb_env_info(h->env->env, &info) != 0) return 0;
    return static_cast<uint64_t>(info.me_last_txnid) + 1;
}
