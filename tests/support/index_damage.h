// Damages an index of a data directory on purpose, straight through LMDB: the greatest entry of
// one key of one record file is removed, so that its record is still stored but that index no
// longer finds it. The work runs in a child process of its own, because the calling process may
// hold the directory's environment open through the record manager (LMDB opens an environment
// once per process).
#pragma once

#include <lmdb.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// True when the child removed the entry of index `key` of record file `file` (its upper-case
// name, as "PLRY.PEL") with the greatest key.
inline bool removeLastIndexEntry(const std::string& directory, const std::string& file,
                                 unsigned key) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        MDB_env* env = nullptr;
        MDB_txn* txn = nullptr;
        MDB_cursor* cursor = nullptr;
        MDB_dbi dbi;
        MDB_val k{}, d{};
        const std::string name = "K" + std::to_string(key) + ":" + file;
        bool ok = mdb_env_create(&env) == 0;
        if (ok) {
            mdb_env_set_maxdbs(env, 1024);
            mdb_env_set_mapsize(env, size_t{64} << 30);
        }
        ok = ok && mdb_env_open(env, (directory + "/PLR.MDB").c_str(), MDB_NOSUBDIR, 0664) == 0 &&
             mdb_txn_begin(env, nullptr, 0, &txn) == 0 &&
             mdb_dbi_open(txn, name.c_str(), 0, &dbi) == 0 &&
             mdb_cursor_open(txn, dbi, &cursor) == 0 &&
             mdb_cursor_get(cursor, &k, &d, MDB_LAST) == 0 && mdb_cursor_del(cursor, 0) == 0;
        if (cursor) mdb_cursor_close(cursor);
        if (txn) ok = (ok ? mdb_txn_commit(txn) : (mdb_txn_abort(txn), -1)) == 0;
        if (env) mdb_env_close(env);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
