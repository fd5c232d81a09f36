// Runs of hidden records remembered by the cursor that walked them, and the jump over a known
// run. Relies on the gateway for the record address (Get Position), the repositioning (Get
// Direct on the walk's key) and the data version of the cursor's file.
#include "crm/hidden_runs.h"

#include <new>
#include <unordered_set>

#include "common/byte_order.h"
#include "crm/btrieve_gateway.h"
#include "crm/dictionary.h"
#include "platform/btrieve/btrieve.h"

struct HiddenRun {
    uint64_t version = 0;
    uint8_t btrieveKey = 0;
    uint32_t last = 0;
    std::unordered_set<uint32_t> members;
};

namespace {

const uint8_t* clientId(const IsamCursor* cursor) {
    return cursor->database && cursor->database->session ? cursor->database->session->clientId
                                                         : nullptr;
}

// A walk in a key's order that nothing but the records decide: not a category table, whose
// end depends on the key sought, not a Get Equal, which stops at the first hidden record.
bool walksKeyOrder(const IsamCursor* cursor, uint16_t operation) {
    return cursor->handle && cursor->record && cursor->currentKey != 0 &&
           cursor->table <= DictView().lastTable && operation != kBtrGetEqual &&
           cursor->nextOperation == kBtrGetNext;
}

}  // namespace

HiddenWalk::HiddenWalk(IsamCursor* cursor, uint16_t operation)
    : cursor_(cursor), eligible_(walksKeyOrder(cursor, operation)) {}

HiddenWalk::~HiddenWalk() { keep(); }

bool HiddenWalk::currentAddress(uint32_t* address) const {
    uint8_t bytes[4] = {};
    uint16_t length = sizeof bytes;
    if (BtrvOpFile(clientId(cursor_), kBtrGetPosition, cursor_->handle->posBlock, bytes, &length,
                   nullptr, 0) != 0)
        return false;
    *address = rdU32(bytes);
    return true;
}

void HiddenWalk::passed() {
    if (!eligible_ || ++hidden_ <= kHiddenRunThreshold) return;
    if (version_ == 0) {
        version_ = BtrvDataVersion(cursor_->handle->posBlock, clientId(cursor_));
        const HiddenRun* run = cursor_->hiddenRun;
        known_ = run && version_ != 0 && run->version == version_ &&
                 run->btrieveKey == cursor_->btrieveKey;
        if (version_ == 0) {
            eligible_ = false;
            return;
        }
    }
    uint32_t address = 0;
    if (!currentAddress(&address)) {
        eligible_ = false;
        return;
    }
    if (known_ && !jumped_ && cursor_->hiddenRun->members.count(address)) {
        // The records from here to the run's last are hidden: the next read goes on after it.
        wrU32(cursor_->record, cursor_->hiddenRun->last);
        uint16_t length = static_cast<uint16_t>(cursor_->recordLength);
        if (BtrvOpFile(clientId(cursor_), kBtrGetDirect, cursor_->handle->posBlock, cursor_->record,
                       &length, cursor_->key, static_cast<int8_t>(cursor_->btrieveKey)) != 0) {
            // A failed read leaves the position where it was: the walk reads on from there.
            eligible_ = false;
            return;
        }
        jumped_ = true;
        beforeJump_ = addresses_.size();
        return;
    }
    try {
        addresses_.push_back(address);
    } catch (const std::bad_alloc&) {
        eligible_ = false;
    }
}

void HiddenWalk::keep() {
    if (!eligible_ || addresses_.empty() || addresses_.size() > kHiddenRunMax) return;
    // A write committed during the walk: what it read is of two versions.
    if (BtrvDataVersion(cursor_->handle->posBlock, clientId(cursor_)) != version_) {
        HiddenRunFree(cursor_);
        return;
    }
    try {
        HiddenRun* run = cursor_->hiddenRun;
        if (!jumped_) {
            // A run of its own: it takes the place of the one before.
            if (!run) run = cursor_->hiddenRun = new HiddenRun;
            run->members.clear();
            run->version = version_;
            run->btrieveKey = cursor_->btrieveKey;
            run->last = addresses_.back();
        } else if (addresses_.size() > beforeJump_) {
            // Hidden records followed the known run: they extend it.
            run->last = addresses_.back();
        }
        if (run->members.size() + addresses_.size() > kHiddenRunMax) {
            HiddenRunFree(cursor_);
            return;
        }
        run->members.insert(addresses_.begin(), addresses_.end());
    } catch (const std::bad_alloc&) {
        HiddenRunFree(cursor_);
    }
}

void HiddenRunFree(IsamCursor* cursor) {
    if (!cursor) return;
    delete cursor->hiddenRun;
    cursor->hiddenRun = nullptr;
}
