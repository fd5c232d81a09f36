// Process tables of the record manager. One LMDB environment per data directory per process
// (LMDB forbids opening one twice in a process), found by the device and inode of its file and
// reference-counted by the open files, by a client's bound transaction and by a file creation:
// it closes when the last reference goes, so when the last file closes and at Stop. The open
// files that position blocks name live in a slot table; clients by their key.
// A forked child must not touch what it inherited (LMDB environments and read transactions
// belong to the parent, the lock file descriptions are shared with it): it closes the inherited
// lock file descriptors and forgets everything else without running any destructor.
#include "platform/btrieve/btrieve_internal.h"

#include "common/byte_order.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace btr {

namespace {

// Address space reserved for a directory's data (the file grows only as it is used).
constexpr size_t kMapSize = size_t{64} << 30;
// Databases per environment: a file takes one for its records and one per key.
constexpr unsigned kMaxDbs = 1024;
// Reader slots: every open file keeps one for its read transaction.
constexpr unsigned kMaxReaders = 4096;

Globals* gGlobals = nullptr;

void forkPrepare() {
    gGlobals->mu.lock();
    gGlobals->dbiMu.lock();
}

void forkParent() {
    gGlobals->dbiMu.unlock();
    gGlobals->mu.unlock();
}

// What a child inherited stays reachable here and is never destroyed.
struct Inherited {
    std::vector<Env*> envs;
    std::vector<std::shared_ptr<OpenFile>> handles;
    std::vector<std::shared_ptr<Client>> clients;
};

void forkChild() {
    Globals& g = *gGlobals;
    static Inherited* inherited = new Inherited;
    for (auto& [key, env] : g.envs) {
        // The parent still holds these descriptions, so closing our copies releases no lock.
        if (env->probeFd >= 0) ::close(env->probeFd);
        env->probeFd = -1;
        for (auto& [client, locks] : env->locks) {
            if (locks.fd >= 0) ::close(locks.fd);
            locks.fd = -1;
        }
        inherited->envs.push_back(env);
    }
    g.envs.clear();
    for (auto& h : g.handles)
        if (h) inherited->handles.push_back(std::move(h));
    g.handles.clear();
    g.freeSlots.clear();
    for (auto& [key, client] : g.clients) inherited->clients.push_back(std::move(client));
    g.clients.clear();
    g.ownClient.reset();
    g.lastClient.reset();
    g.dbiMu.unlock();
    g.mu.unlock();
}

}  // namespace

Globals& btrG() {
    static Globals* g = [] {
        auto* p = new Globals;  // never destroyed: other threads may still call at exit
        gGlobals = p;
        pthread_atfork(forkPrepare, forkParent, forkChild);
        return p;
    }();
    return *g;
}

size_t ClientKeyHash::operator()(const ClientKey& k) const {
    uint64_t a, b;
    std::memcpy(&a, k.b.data(), 8);
    std::memcpy(&b, k.b.data() + 8, 8);
    uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ ((b + k.b[16]) * 0xC2B2AE3D27D4EB4Full);
    return static_cast<size_t>(h ^ (h >> 29));
}

int16_t btrMapMdbError(int rc) {
    switch (rc) {
        case MDB_MAP_FULL:
        case MDB_TXN_FULL:
        case ENOSPC: return kBtrDiskFull;
        case MDB_DBS_FULL: return kBtrFileTableFull;
        case MDB_READERS_FULL: return kBtrHandleTableFull;
        default: return kBtrIoError;
    }
}

OpenFile::~OpenFile() {
    for (MDB_cursor* c : idxCur)
        if (c) mdb_cursor_close(c);
    if (recCur) mdb_cursor_close(recCur);
    if (rtxn) mdb_txn_abort(rtxn);
    if (env) btrEnvRelease(env);
}

namespace {

// Opens the databases of one definition in a transaction that dbiMu serialises.
int16_t openDefDbis(MDB_txn* txn, FileDef& def) {
    int rc = mdb_dbi_open(txn, btrRecordDbName(def.name).c_str(), 0, &def.recordDbi);
    for (unsigned k = 0; rc == 0 && k < def.keys.size(); ++k)
        rc = mdb_dbi_open(txn, btrIndexDbName(def.name, k).c_str(), 0, &def.keys[k].dbi);
    return rc == 0 ? int16_t{kBtrOk}
                   : (rc == MDB_NOTFOUND ? int16_t{kBtrIoError} : btrMapMdbError(rc));
}

int16_t checkFormat(MDB_txn* txn, MDB_dbi meta) {
    MDB_val k{1, const_cast<char*>("V")}, v;
    int rc = mdb_get(txn, meta, &k, &v);
    if (rc == MDB_NOTFOUND) return kBtrNotRecordFile;
    if (rc) return btrMapMdbError(rc);
    if (v.mv_size != 2 || rdU16(v.mv_data) != kFormatVersion) return kBtrNotRecordFile;
    return kBtrOk;
}

// Under mu. Opens the meta database when it exists (a first BtrCreateFile makes it) and, with
// all set, every file's databases, so that a write transaction begun later knows them all.
int16_t loadDefs(Env& env, const std::string* only, std::shared_ptr<const FileDef>* found) {
    std::lock_guard<std::mutex> dbiLock(btrG().dbiMu);
    MDB_txn* txn;
    int rc = mdb_txn_begin(env.env, nullptr, MDB_RDONLY, &txn);
    if (rc) return btrMapMdbError(rc);
    MDB_dbi meta;
    rc = mdb_dbi_open(txn, kMetaDbName, 0, &meta);
    if (rc == MDB_NOTFOUND) {
        mdb_txn_abort(txn);
        return only ? kBtrFileNotFound : kBtrOk;
    }
    int16_t st = rc ? btrMapMdbError(rc) : checkFormat(txn, meta);
    std::vector<std::shared_ptr<FileDef>> defs;
    MDB_cursor* cur = nullptr;
    if (st == kBtrOk && (rc = mdb_cursor_open(txn, meta, &cur)) != 0) st = btrMapMdbError(rc);
    if (st == kBtrOk) {
        std::string first = only ? "F" + *only : "F";
        MDB_val k{first.size(), first.data()}, v;
        for (rc = mdb_cursor_get(cur, &k, &v, MDB_SET_RANGE); rc == 0;
             rc = mdb_cursor_get(cur, &k, &v, MDB_NEXT)) {
            const char* kp = static_cast<const char*>(k.mv_data);
            if (k.mv_size < 2 || kp[0] != 'F') break;
            std::string name(kp + 1, k.mv_size - 1);
            if (only && name != *only) break;
            if (env.files.count(name)) continue;
            auto def = std::make_shared<FileDef>();
            // A definition this version cannot read leaves its file unopenable (status 2).
            if (!btrDecodeDef(name, static_cast<const uint8_t*>(v.mv_data), v.mv_size, def.get()) ||
                openDefDbis(txn, *def) != kBtrOk) {
                if (only) st = kBtrIoError;
                continue;
            }
            defs.push_back(std::move(def));
        }
        if (st == kBtrOk && rc && rc != MDB_NOTFOUND) st = btrMapMdbError(rc);
    }
    if (cur) mdb_cursor_close(cur);
    if (st) {
        mdb_txn_abort(txn);
        return st;
    }
    // Committing the read transaction makes the database handles the environment's.
    rc = mdb_txn_commit(txn);
    if (rc) return btrMapMdbError(rc);
    env.hasMeta = true;
    env.metaDbi = meta;
    for (auto& def : defs) {
        def->dbiGeneration = ++env.dbiGeneration;
        if (found && only && def->name == *only) *found = def;
        env.files[def->name] = std::move(def);
    }
    if (only && found && !*found) return kBtrFileNotFound;
    return kBtrOk;
}

}  // namespace

int16_t btrLoadDefLocked(Env& env, const std::string& name, std::shared_ptr<const FileDef>* out) {
    auto it = env.files.find(name);
    if (it != env.files.end()) {
        *out = it->second;
        return kBtrOk;
    }
    return loadDefs(env, &name, out);
}

int16_t btrEnvAcquireLocked(const std::string& dirIn, bool create, Env** out) {
    Globals& g = btrG();
    const std::string dir = dirIn.empty() ? "." : dirIn;
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return create ? kBtrDirectoryError : kBtrFileNotFound;
    const std::string path = dir + "/" + kEnvFileName;
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && !create) return kBtrFileNotFound;
    if (exists) {
        auto it = g.envs.find({st.st_dev, st.st_ino});
        if (it != g.envs.end()) {
            ++it->second->refs;
            *out = it->second;
            return kBtrOk;
        }
    }
    MDB_env* menv;
    int rc = mdb_env_create(&menv);
    if (rc) return btrMapMdbError(rc);
    mdb_env_set_maxdbs(menv, kMaxDbs);
    mdb_env_set_maxreaders(menv, kMaxReaders);
    mdb_env_set_mapsize(menv, kMapSize);
    // Default syncing: a commit is on disk when it returns. NOTLS ties reader slots to
    // transaction objects, so that one thread may hold several (one per open file).
    rc = mdb_env_open(menv, path.c_str(), MDB_NOSUBDIR | MDB_NOTLS, 0664);
    if (rc == 0 && ::stat(path.c_str(), &st) != 0) rc = EIO;
    if (rc) {
        mdb_env_close(menv);
        return (rc == MDB_INVALID || rc == MDB_VERSION_MISMATCH) ? int16_t{kBtrNotRecordFile}
                                                                 : btrMapMdbError(rc);
    }
    // Reader slots of processes that died (killed while reading) would pin old pages.
    int dead = 0;
    mdb_reader_check(menv, &dead);

    auto env = std::make_unique<Env>();
    env->dev = st.st_dev;
    env->ino = st.st_ino;
    env->dir = dir;
    env->env = menv;
    env->lockPath = dir + "/" + kLockFileName;
    env->probeFd = ::open(env->lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
    MDB_stat ms;
    if (mdb_env_stat(menv, &ms) == 0) env->pageSize = ms.ms_psize;
    int16_t status = loadDefs(*env, nullptr, nullptr);
    if (status) {
        if (env->probeFd >= 0) ::close(env->probeFd);
        mdb_env_close(menv);
        return status;
    }
    env->refs = 1;
    *out = env.get();
    g.envs[{env->dev, env->ino}] = env.get();
    env.release();
    return kBtrOk;
}

void btrEnvReleaseLocked(Env* env) {
    if (--env->refs > 0) return;
    btrG().envs.erase({env->dev, env->ino});
    for (auto& [client, locks] : env->locks)
        if (locks.fd >= 0) ::close(locks.fd);
    if (env->probeFd >= 0) ::close(env->probeFd);
    mdb_env_close(env->env);
    delete env;
}

void btrEnvRelease(Env* env) {
    std::lock_guard<std::mutex> lock(btrG().mu);
    btrEnvReleaseLocked(env);
}

}  // namespace btr
