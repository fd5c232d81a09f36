// A process-wide set of live handle addresses, each with a small value (its kind, its owner),
// kept in shards that lock apart: threads that check, register and forget handles of their own
// seldom meet on one mutex. A shard's map is made by its first registration and released with
// its last handle, so that no static destructor runs before a late call and nothing stays
// behind when the library is unloaded; a set is meant to be a namespace-scope variable.
//
// A thread remembers the last handles it found live, with their values, and answers the same
// handle again from that memo without a lock for as long as nothing was forgotten or replaced
// in the set since (by any thread): every removal and every replacement advances the set's
// generation, and a memo entry holds only for the generation it was made in. A statement whose
// values are read one call each thus takes the shard's lock again only after some handle of the
// process was freed, and a freed handle is never found. A thread finds its memo by its thread
// id (pthread_self) among the set's memos, each claimed by the first thread
// that maps to it (a thread-local variable of a library loaded at run time is slower to reach than
// the lock); a thread that finds its memos claimed by others looks its handles up under the lock.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>

template <typename Value>
class LiveHandleSet {
public:
    // Records the handle with its value (replacing one it had); false when the set cannot grow.
    bool add(const void* handle, const Value& value) {
        Shard& s = shardOf(handle);
        std::lock_guard<std::mutex> guard(s.mutex);
        try {
            if (!s.map) s.map = new Map();
            if (!s.map->insert_or_assign(handle, value).second) advance();
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // Forgets the handle; one that is not recorded is ignored.
    void remove(const void* handle) {
        Shard& s = shardOf(handle);
        std::lock_guard<std::mutex> guard(s.mutex);
        if (!s.map) return;
        if (s.map->erase(handle)) advance();
        if (s.map->empty()) {
            delete s.map;
            s.map = nullptr;
        }
    }
    // True when the handle is recorded, its value copied to *value.
    bool find(const void* handle, Value* value) {
        // Read before the lookup: a removal meanwhile makes the new memo entry stale at once.
        const uint64_t generation = generation_.load(std::memory_order_acquire);
        Memo* memo = threadMemo();
        if (!memo) return findLocked(handle, value);
        if (memo->generation != generation) {
            memo->generation = generation;
            memo->count = 0;
        }
        for (uint32_t i = 0; i < memo->count; ++i)
            if (memo->handles[i] == handle) {
                *value = memo->values[i];
                return true;
            }
        if (!findLocked(handle, value)) return false;
        const uint32_t at =
            memo->count < kMemoEntries ? memo->count++ : memo->next++ % kMemoEntries;
        memo->handles[at] = handle;
        memo->values[at] = *value;
        return true;
    }
    // Number of recorded handles whose value passes the test.
    template <typename Test>
    uint32_t count(Test test) {
        uint32_t n = 0;
        for (Shard& s : shards_) {
            std::lock_guard<std::mutex> guard(s.mutex);
            if (s.map)
                for (const auto& entry : *s.map)
                    if (test(entry.second)) ++n;
        }
        return n;
    }

private:
    using Map = std::unordered_map<const void*, Value>;
    struct Shard {
        std::mutex mutex;
        Map* map = nullptr;
    };
    static constexpr unsigned kShardBits = 8;
    static constexpr size_t kShards = size_t{1} << kShardBits;

    // A thread's last handles found live, all in the generation the memo names.
    static constexpr uint32_t kMemoEntries = 8;
    static constexpr unsigned kMemoBits = 6;
    static constexpr uint32_t kMemoProbes = 4;
    struct alignas(64) Memo {
        std::atomic<uintptr_t> owner{0};  // the id of the thread it belongs to
        uint64_t generation = 0;
        uint32_t count = 0;
        uint32_t next = 0;  // the entry a full memo replaces next
        const void* handles[kMemoEntries] = {};
        Value values[kMemoEntries] = {};
    };

    // The calling thread's memo, claimed on its first use; null when every memo the thread maps
    // to belongs to another thread. A thread that ends leaves its memo to a later thread with the
    // same id: what a memo holds is true of the set whichever thread reads it.
    Memo* threadMemo() {
        const auto self = static_cast<uintptr_t>(pthread_self());
        const uint64_t mixed = static_cast<uint64_t>(self) * 0x9E3779B97F4A7C15ull;
        for (uint32_t probe = 0; probe < kMemoProbes; ++probe) {
            Memo& m = memos_[((mixed >> (64 - kMemoBits)) + probe) % (1u << kMemoBits)];
            uintptr_t owner = m.owner.load(std::memory_order_acquire);
            if (owner == self) return &m;
            if (owner == 0 &&
                m.owner.compare_exchange_strong(owner, self, std::memory_order_acq_rel))
                return &m;
        }
        return nullptr;
    }

    void advance() { generation_.fetch_add(1, std::memory_order_acq_rel); }

    bool findLocked(const void* handle, Value* value) {
        Shard& s = shardOf(handle);
        std::lock_guard<std::mutex> guard(s.mutex);
        if (!s.map) return false;
        auto it = s.map->find(handle);
        if (it == s.map->end()) return false;
        *value = it->second;
        return true;
    }

    Shard& shardOf(const void* handle) {
        // Handles are heap addresses: their low bits say little, so mix them all in.
        const uint64_t mixed =
            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)) * 0x9E3779B97F4A7C15ull;
        return shards_[mixed >> (64 - kShardBits)];
    }

    Shard shards_[kShards];
    std::atomic<uint64_t> generation_{1};
    Memo memos_[1u << kMemoBits];
};
