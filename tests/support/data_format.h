// Rewrites the format marker of a data directory's data file straight through LMDB, so that a
// test can hold a directory that another version of the record manager made. The record
// manager must not have the directory open in this process (LMDB opens an environment once).
#pragma once

#include <lmdb.h>

#include <cstdint>
#include <string>

// True when the marker now says `version`.
inline bool setDataFormat(const std::string& directory, uint16_t version) {
    MDB_env* env = nullptr;
    if (mdb_env_create(&env) != 0) return false;
    mdb_env_set_maxdbs(env, 4);
    mdb_env_set_mapsize(env, size_t{64} << 30);
    MDB_txn* txn = nullptr;
    MDB_dbi meta;
    bool ok = mdb_env_open(env, (directory + "/PLR.MDB").c_str(), MDB_NOSUBDIR, 0664) == 0 &&
              mdb_txn_begin(env, nullptr, 0, &txn) == 0 &&
              mdb_dbi_open(txn, "$META", 0, &meta) == 0;
    if (ok) {
        uint8_t v[2] = {static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8)};
        MDB_val k{1, const_cast<char*>("V")}, d{2, v};
        ok = mdb_put(txn, meta, &k, &d, 0) == 0;
    }
    if (txn) ok = (ok ? mdb_txn_commit(txn) : (mdb_txn_abort(txn), -1)) == 0;
    mdb_env_close(env);
    return ok;
}
