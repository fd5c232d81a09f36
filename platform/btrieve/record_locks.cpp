// Record locks: open file description locks (F_OFD_SETLK, never waiting) of one byte on the
// directory's lock file "PLR.LCK", at the offset file number * 2^32 + record address. Each
// client has its own open file description per environment, so two clients of one process
// conflict as two processes do, and a crashed holder's locks vanish with its descriptors.
// Within a client a lock may be held through several open files and as a single-record lock
// (bias 200) or a multiple-record lock (bias 400); the byte stays locked while any holder
// remains. Everything here runs under the process mutex.
#include "platform/btrieve/btrieve_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace btr {

namespace {

int setLock(int fd, uint64_t offset, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = 1;
    fl.l_pid = 0;
    return ::fcntl(fd, F_OFD_SETLK, &fl);
}

void eraseValue(std::vector<uint32_t>& v, uint32_t x) {
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
}

// Removes one holder; the last one unlocks the byte.
void dropHolder(Env& env, const ClientKey& client, uint64_t offset, uint32_t serial, bool single) {
    auto cit = env.locks.find(client);
    if (cit == env.locks.end()) return;
    ClientLocks& cl = cit->second;
    auto it = cl.held.find(offset);
    if (it == cl.held.end()) return;
    eraseValue(single ? it->second.single : it->second.multi, serial);
    if (it->second.single.empty() && it->second.multi.empty()) {
        if (cl.fd >= 0) setLock(cl.fd, offset, F_UNLCK);
        cl.held.erase(it);
    }
}

template <typename Pred>
void dropWhere(Env& env, OpenFile& h, Pred pred) {
    for (auto it = h.held.begin(); it != h.held.end();) {
        if (pred(*it)) {
            dropHolder(env, it->client, it->offset, h.serial, it->single);
            it = h.held.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

uint64_t btrLockOffset(const FileDef& def, uint32_t addr) {
    return (static_cast<uint64_t>(def.fileNo) << 32) | addr;
}

int16_t btrLockRecord(Env& env, const ClientKey& client, OpenFile& h, uint32_t addr, bool single) {
    const uint64_t offset = btrLockOffset(*h.def, addr);
    ClientLocks& cl = env.locks[client];
    if (cl.fd < 0) {
        cl.fd = ::open(env.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
        if (cl.fd < 0) return kBtrIoError;
    }
    auto it = cl.held.find(offset);
    if (it == cl.held.end()) {
        if (setLock(cl.fd, offset, F_WRLCK) != 0)
            return (errno == EAGAIN || errno == EACCES) ? kBtrRecordLocked : kBtrIoError;
        it = cl.held.emplace(offset, LockHolders{}).first;
    }
    std::vector<uint32_t>& holders = single ? it->second.single : it->second.multi;
    if (std::find(holders.begin(), holders.end(), h.serial) == holders.end()) {
        holders.push_back(h.serial);
        h.held.push_back({client, offset, single});
    }
    // An open file holds one single-record lock at a time: a new one replaces the old.
    if (single)
        dropWhere(env, h, [&](const HeldLock& l) {
            return l.single && l.client == client && l.offset != offset;
        });
    return kBtrOk;
}

int16_t btrLockConflict(Env& env, const ClientKey& client, const FileDef& def, uint32_t addr) {
    auto cit = env.locks.find(client);
    // The client's own description does not see its own locks; the probe holds none.
    const int fd = (cit != env.locks.end() && cit->second.fd >= 0) ? cit->second.fd : env.probeFd;
    if (fd < 0) return kBtrOk;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(btrLockOffset(def, addr));
    fl.l_len = 1;
    fl.l_pid = 0;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return kBtrIoError;
    return fl.l_type == F_UNLCK ? kBtrOk : kBtrRecordLocked;
}

void btrUnlockSingle(Env& env, const ClientKey& client, OpenFile& h) {
    dropWhere(env, h, [&](const HeldLock& l) { return l.single && l.client == client; });
}

void btrUnlockMulti(Env& env, const ClientKey& client, OpenFile& h, uint32_t addr) {
    const uint64_t offset = btrLockOffset(*h.def, addr);
    dropWhere(env, h, [&](const HeldLock& l) {
        return !l.single && l.client == client && l.offset == offset;
    });
}

void btrUnlockAllMulti(Env& env, const ClientKey& client, OpenFile& h) {
    dropWhere(env, h, [&](const HeldLock& l) { return !l.single && l.client == client; });
}

void btrUnlockHandle(Env& env, OpenFile& h) {
    dropWhere(env, h, [](const HeldLock&) { return true; });
}

void btrUnlockClient(Env& env, const ClientKey& client) {
    auto cit = env.locks.find(client);
    if (cit == env.locks.end()) return;
    if (cit->second.fd >= 0) ::close(cit->second.fd);  // releases every lock of the client
    env.locks.erase(cit);
    for (auto& h : btrG().handles)
        if (h && h->env == &env)
            h->held.erase(std::remove_if(h->held.begin(), h->held.end(),
                                         [&](const HeldLock& l) { return l.client == client; }),
                          h->held.end());
}

}  // namespace btr
