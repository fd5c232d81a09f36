// Runs of hidden records: a walk that passes over many records the fetch rules hide, in a
// key's order, remembers their addresses and the last of them, under the data version in
// which it read them. A later walk on the same cursor and key that meets one of them goes on
// from the last at once, instead of reading and hiding every record between again: a join
// that seeks an inner table once per outer row would otherwise walk the same long run of
// hidden records for every seek that finds no visible row. What the walk shows is the same:
// the records between are known to be hidden, and any committed write drops the run.
#pragma once

#include <cstdint>
#include <vector>

#include "crm/database.h"

struct HiddenRun;

// Walks of fewer hidden records than this record nothing and cost no extra call.
constexpr uint32_t kHiddenRunThreshold = 8;
// A run records at most this many addresses; a longer one is dropped.
constexpr size_t kHiddenRunMax = size_t{1} << 18;

// One walk of CursorFetchVisible. Passed() is called for each hidden record before the next
// read; the walk's record is kept when the object ends (whatever the walk's outcome).
class HiddenWalk {
public:
    // operation: the read that reached the first record; nextOperation: the one that reads on.
    HiddenWalk(IsamCursor* cursor, uint16_t operation);
    ~HiddenWalk();
    HiddenWalk(const HiddenWalk&) = delete;
    HiddenWalk& operator=(const HiddenWalk&) = delete;
    // The cursor's record is hidden and the walk reads on. When the record belongs to a known
    // run, the cursor is moved to the run's last record, so that the next read reaches the
    // record after the run.
    void passed();

private:
    bool currentAddress(uint32_t* address) const;
    void keep();

    IsamCursor* cursor_;
    bool eligible_;
    uint32_t hidden_ = 0;
    uint64_t version_ = 0;
    bool known_ = false;  // the cursor's run is of this version and key
    bool jumped_ = false;
    size_t beforeJump_ = 0;
    std::vector<uint32_t> addresses_;
};

// Frees the cursor's run (at close).
void HiddenRunFree(IsamCursor* cursor);
