// BtrCreateFile: makes an empty record file in a data directory, in one LMDB write transaction:
// its definition and address counter in the meta database and its record and index databases.
// The environment itself ("PLR.MDB" with its LMDB lock file, and the record lock file "PLR.LCK")
// is made by the first file created in a directory.
#include "platform/btrieve/btrieve_internal.h"

#include "common/byte_order.h"

#include <cstring>

namespace btr {

namespace {

int16_t put(MDB_txn* txn, MDB_dbi dbi, const std::string& key, const void* v, size_t n,
            unsigned flags = 0) {
    MDB_val kv{key.size(), const_cast<char*>(key.data())}, vv{n, const_cast<void*>(v)};
    int rc = mdb_put(txn, dbi, &kv, &vv, flags);
    return rc ? btrMapMdbError(rc) : int16_t{kBtrOk};
}

// The body of the creation, inside the write transaction, with dbiMu held.
int16_t createIn(MDB_txn* txn, const BtrFileSpec& spec, const std::string& name,
                 const std::string& owner, FileDef* def, MDB_dbi* meta) {
    int rc = mdb_dbi_open(txn, kMetaDbName, MDB_CREATE, meta);
    if (rc) return btrMapMdbError(rc);
    uint8_t version[2];
    wrU16(version, kFormatVersion);
    MDB_val vk{1, const_cast<char*>("V")}, vv;
    rc = mdb_get(txn, *meta, &vk, &vv);
    if (rc == MDB_NOTFOUND) {
        if (int16_t st = put(txn, *meta, "V", version, 2)) return st;
    } else if (rc) {
        return btrMapMdbError(rc);
    } else if (vv.mv_size != 2 || rdU16(vv.mv_data) != kFormatVersion) {
        return kBtrNotRecordFile;
    }
    const std::string defKey = "F" + name;
    MDB_val dk{defKey.size(), const_cast<char*>(defKey.data())}, dv;
    rc = mdb_get(txn, *meta, &dk, &dv);
    if (rc == 0) return kBtrFileExists;
    if (rc != MDB_NOTFOUND) return btrMapMdbError(rc);

    uint32_t fileNo = 1;
    MDB_val nk{1, const_cast<char*>("#")}, nv;
    rc = mdb_get(txn, *meta, &nk, &nv);
    if (rc == 0 && nv.mv_size == 4)
        fileNo = rdU32(nv.mv_data);
    else if (rc && rc != MDB_NOTFOUND)
        return btrMapMdbError(rc);
    if (fileNo == 0 || fileNo >= 0x7FFFFFFFu) return kBtrFileTableFull;  // lock offsets
    uint8_t buf[4];
    wrU32(buf, fileNo + 1);
    if (int16_t st = put(txn, *meta, "#", buf, 4)) return st;

    const std::vector<uint8_t> stored = btrEncodeDef(spec, fileNo, owner);
    if (!btrDecodeDef(name, stored.data(), stored.size(), def)) return kBtrIoError;
    if (int16_t st = put(txn, *meta, defKey, stored.data(), stored.size())) return st;
    wrU32(buf, 1);  // first record address
    if (int16_t st = put(txn, *meta, "N" + name, buf, 4)) return st;

    rc = mdb_dbi_open(txn, btrRecordDbName(name).c_str(), MDB_CREATE, &def->recordDbi);
    for (unsigned k = 0; rc == 0 && k < def->keys.size(); ++k)
        rc = mdb_dbi_open(txn, btrIndexDbName(name, k).c_str(), MDB_CREATE, &def->keys[k].dbi);
    return rc ? btrMapMdbError(rc) : int16_t{kBtrOk};
}

}  // namespace

}  // namespace btr

int16_t BtrCreateFile(const std::string& directory, const BtrFileSpec& spec,
                      const std::string& ownerName) {
    using namespace btr;
    // Releases what is held when an allocation fails on the way.
    struct Held {
        Env* env = nullptr;
        MDB_txn* txn = nullptr;
        ~Held() {
            if (txn) mdb_txn_abort(txn);
            if (env) btrEnvRelease(env);
        }
    } held;
    try {
        if (int16_t st = btrValidateSpec(spec, ownerName)) return st;
        const std::string name = btrUpperName(spec.fileName);
        auto def = std::make_shared<FileDef>();
        Globals& g = btrG();
        {
            std::lock_guard<std::mutex> lock(g.mu);
            if (int16_t st = btrEnvAcquireLocked(directory, true, &held.env)) {
                held.env = nullptr;
                return st;
            }
            // The write transaction of a client of this thread would never let ours begin.
            if (held.env->txnHeld && held.env->txnThread == std::this_thread::get_id()) {
                btrEnvReleaseLocked(held.env);
                held.env = nullptr;
                return kBtrFileLocked;
            }
        }
        int rc = mdb_txn_begin(held.env->env, nullptr, 0, &held.txn);
        if (rc) {
            held.txn = nullptr;
            return btrMapMdbError(rc);
        }
        MDB_dbi meta = 0;
        int16_t st;
        {
            // Database handles opened here become the process's at the commit.
            std::lock_guard<std::mutex> dbiLock(g.dbiMu);
            st = createIn(held.txn, spec, name, ownerName, def.get(), &meta);
            if (!st) {
                rc = mdb_txn_commit(held.txn);
                held.txn = nullptr;
                if (rc) st = btrMapMdbError(rc);
            } else {
                mdb_txn_abort(held.txn);
                held.txn = nullptr;
            }
        }
        if (!st) {
            std::lock_guard<std::mutex> lock(g.mu);
            Env* env = held.env;
            env->hasMeta = true;
            env->metaDbi = meta;
            def->dbiGeneration = ++env->dbiGeneration;
            env->files[name] = def;
        }
        return st;
    } catch (...) {
        return kBtrIoError;
    }
}
