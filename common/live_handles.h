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
// process was freed, and a freed handle is never found.
#pragma once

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
        Memo& memo = tMemo;
        for (const MemoEntry& e : memo.entries)
            if (e.handle == handle && e.set == this && e.generation == generation) {
                *value = e.value;
                return true;
            }
        if (!findLocked(handle, value)) return false;
        memo.entries[memo.next] = MemoEntry{this, handle, generation, *value};
        memo.next = (memo.next + 1) % kMemoEntries;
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

    // A thread's last handles found live, of any set of the value type: an entry names its set
    // (an empty one none, so it never holds).
    struct MemoEntry {
        const LiveHandleSet* set;
        const void* handle;
        uint64_t generation;
        Value value;
    };
    static constexpr uint32_t kMemoEntries = 8;
    struct Memo {
        MemoEntry entries[kMemoEntries];
        uint32_t next;
    };
    static inline thread_local Memo tMemo{};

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
};
