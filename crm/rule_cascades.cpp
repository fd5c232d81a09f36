// Cascades of the rule interpreter: privacy spread from a main client record, the deletes of the
// dependants of a client, an opportunity, a definition or a list item, parent totals, derived
// opportunity fields and address rows. Every record changed here goes through the record
// writers, inside the write's transaction.
#include "crm/rule_cascades.h"

#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "crm/btrieve_gateway.h"
#include "crm/crm_files.h"
#include "crm/dictionary.h"
#include "crm/record_access.h"
#include "crm/record_cascades.h"
#include "crm/storage_values.h"

namespace {

// Width that RuleClientPrivacy requires at p5 before it passes that offset on.
constexpr uint16_t kOwnerFieldSize = 12;
// Numbers from this one on are alternate addresses, which no related entry names.
constexpr uint16_t kFirstAddressNumber = 60000;

}  // namespace

RuleVerdict RuleClientPrivacy(const RuleCall& call) {
    const uint8_t* privateField = call.field(call.p(0), 2);
    const uint8_t* id = call.field(call.p(1), kIdFieldSize);
    const uint8_t* numberField = call.field(call.p(4), 2);
    // The owner is not read here. It is checked because p5 goes on as a bare offset, so this is
    // where the method makes sure that 12 bytes fit there.
    if (!privateField || !id || !numberField || !call.field(call.p(5), kOwnerFieldSize))
        return RuleRefuse(kRuleUnexpected);
    // Only a main record spreads its privacy.
    if (rdU16(numberField) != 0) return kRulePassed;
    const int rc = ClientRecordsSetPrivacy(call.cursor, call.p(1), id, CrmRoleFile(kDictRoleClient),
                                           static_cast<int8_t>(call.p(3)), call.p(0), call.p(5),
                                           rdU16(privateField), call.p(4));
    return rc ? RuleRefuse(rc) : kRulePassed;
}

// Builds one key from the id and number, then walks up to three (file, key) pairs and deletes by
// that key as a prefix. The first failure ends the walk with its code, so the pairs after it are
// not touched.
RuleVerdict RuleClientDependants(const RuleCall& call) {
    IsamDatabase* db = call.database;
    if (!db) return RuleRefuse(kDatabaseInvalid);
    // One span covers both parts, so the number has to lie directly behind the 24 bytes of the id.
    const uint8_t* field = call.field(call.p(0), kIdFieldSize + 2);
    if (!field) return RuleRefuse(kRuleUnexpected);
    const uint16_t number = rdU16(field + kIdFieldSize);
    // The id zero-padded to 24 bytes and the number: the key of the client's records.
    uint8_t key[kIdFieldSize + 2];
    RuleClientKey(field, number, key);
    // The length decides how far the delete reaches. With number 3 and p1 at 26 just the records
    // of number 3 match; with number 0 the key is cut to 24 bytes, and the records of the id match
    // whatever their number is.
    uint16_t keyLength = call.p(1);
    if (number == 0) keyLength = kIdFieldSize;
    // The key buffer holds 26 bytes, so a longer length would read past it; a length between the
    // two would split the number.
    if (keyLength != kIdFieldSize && keyLength != kIdFieldSize + 2)
        return RuleRefuse(kRuleUnexpected);

    const uint8_t clientFile = CrmRoleFile(kDictRoleClient);
    // Keys of 24 bytes or more compare as identifiers.
    constexpr int kCompareAsId = 1;
    const struct {
        // The file number stays 16 bits wide until it is checked, since the marker 32000 for an
        // unused pair would not survive a cast to one byte.
        uint16_t file, key;
    } targets[] = {{call.p(2), call.p(3)}, {call.p(4), call.p(5)}, {call.p(6), call.p(7)}};
    for (size_t i = 0; i < 3; ++i) {
        const uint16_t file = targets[i].file;
        // The first pair is not optional: 32000 in p2 falls through to the range check below and
        // refuses.
        if (i > 0 && file == kRuleAbsentField) continue;
        if (file > 255) return RuleRefuse(kRuleUnexpected);
        int rc = 0;
        // The client file is treated apart because the record being deleted lives there itself.
        // Number 0 removes the related entries and then the records of the id, number 5 removes
        // the related entries alone, and number 60001 removes nothing in this file.
        if (file == clientFile) {
            if (number < kFirstAddressNumber) rc = RelatedEntriesDeleteFor(db, key, number);
            if (rc == 0 && number == 0)
                rc = DeleteByKeyPrefix(kCompareAsId, db, key, kIdFieldSize, clientFile,
                                       static_cast<int8_t>(targets[i].key));
        } else {
            rc = DeleteByKeyPrefix(kCompareAsId, db, key, keyLength, static_cast<uint8_t>(file),
                                   static_cast<int8_t>(targets[i].key));
        }
        if (rc) return RuleRefuse(rc);
    }
    return kRulePassed;
}

namespace {

// All 32 bits set. RuleStrategyCleared looks for it in the image before the update, not in the new
// one.
constexpr uint32_t kNoStrategy = 4294967295u;

}  // namespace

RuleVerdict RuleFirstValueCopy(const RuleCall& call) {
    const uint8_t* before = call.before(call.p(0), 4);
    const uint8_t* now = call.field(call.p(0), 4);
    uint8_t* target = call.field(call.p(1), 4);
    // A missing image or an offset past the record makes the rule do nothing; it has no refusing
    // path.
    if (!before || !now || !target) return kRulePassed;
    // A change from 0 to 7 stores 7 in the target, over whatever the target held. Changes from 5
    // to 7 and from 7 to 0 leave the target as it is.
    if (rdU32(before) == 0 && rdU32(now) != 0) wrU32(target, rdU32(now));
    return kRulePassed;
}

RuleVerdict RuleStrategyCleared(const RuleCall& call) {
    const uint8_t* before = call.before(call.p(0), 4);
    const uint8_t* now = call.field(call.p(0), 4);
    uint8_t* first = call.field(call.p(1), 4);
    uint8_t* second = call.field(call.p(2), 4);
    uint8_t* count = call.field(call.p(3), 2);
    uint8_t* cost = call.field(call.p(4), 8);
    // Every pointer is checked before the first write, so the four fields are cleared together or
    // not at all.
    if (!before || !now || !first || !second || !count || !cost) return kRulePassed;
    // Both ends of the change must match: 4294967295 to 0 clears, while 4294967295 to 5 or 0 to 0
    // leaves the fields alone.
    if (rdU32(before) != kNoStrategy || rdU32(now) != 0) return kRulePassed;
    wrU32(first, 0);
    wrU32(second, 0);
    wrU16(count, 0);
    std::memset(cost, 0, 8);
    return kRulePassed;
}

namespace {

constexpr int kFileMissing = -4012;  // status 12: the file does not exist

// Deletes, each through RecordDelete, every record of the file whose key begins with the bytes,
// compared byte for byte: the short keys hold binary ids, which a comparison without case would
// confuse (the id 65, 'A', with 97, 'a'). A file that is absent, no match and the end of the
// file are success; else the first failure.
int DeleteByExactPrefix(IsamDatabase* db, uint8_t file, int8_t keyNumber, const uint8_t* prefix,
                        uint16_t length) {
    const DictRecord* f = DictFileRecord(file);
    const uint32_t recordLength = f ? DictFileRecordLength(f) : 0;
    // An empty prefix would match every record and so empty the file, and it is refused here. The
    // prefix must also leave room in the key buffer, and the record length must fit the 16-bit
    // size given to Btrieve.
    if (!prefix || length == 0 || length >= kKeyBufferSize || recordLength == 0 ||
        recordLength > 65535)
        return kRuleUnexpected;
    IsamOpenFile* handle = nullptr;
    int rc = CrmFileOpen(&db->files, file, &handle, nullptr);
    if (rc == kFileOpenError || rc == kFileMissing) return 0;
    if (rc) return rc;
    std::vector<uint8_t> record(recordLength);
    // Each pass seeks again from the prefix instead of stepping on from a deleted record. The key,
    // and the size below it, are set anew because Btrieve returns the found key and the length
    // read through the same arguments. With the prefix 65, the passes delete the records under 65
    // until the seek lands on a later key, such as 66.
    for (;;) {
        uint8_t key[kKeyBufferSize] = {};
        std::memcpy(key, prefix, length);
        uint16_t size = static_cast<uint16_t>(recordLength);
        rc = BtrvOpHandle(&db->files, kBtrGetGreaterOrEqual, handle->posBlock, record.data(), &size,
                          key, keyNumber);
        if (rc) break;
        // The key buffer now holds the key of the record found. A mismatch leaves the loop with rc
        // at 0, which counts as success.
        if (std::memcmp(key, prefix, length) != 0) break;
        rc = RecordDelete(db, CrmFileKindOf(file), record.data(), handle);
        if (rc) break;
    }
    // Each way out of the loop is a break, so the handle is released here once, whatever the
    // outcome.
    FileHandleRelease(handle);
    return rc == kBtrvKeyNotFound || rc == kBtrvEndOfFile ? 0 : rc;
}

}  // namespace

RuleVerdict RuleDeleteByPrefix(const RuleCall& call) {
    if (!call.database) return RuleRefuse(kDatabaseInvalid);
    const uint8_t* prefix = call.field(call.p(0), call.p(3));
    // The file number is checked before it is narrowed: 300 would otherwise become file 44.
    if (!prefix || call.p(1) > 255) return RuleRefuse(kRuleUnexpected);
    const int rc = DeleteByExactPrefix(call.database, static_cast<uint8_t>(call.p(1)),
                                       static_cast<int8_t>(call.p(2)), prefix, call.p(3));
    return rc ? RuleRefuse(rc) : kRulePassed;
}

RuleVerdict RuleListItemValuesDelete(const RuleCall& call) {
    constexpr uint16_t kItemKindOffset = 16;  // its low byte 0: the item's values go with it
    constexpr uint16_t kItemTypeOffset = 10;  // Type_Id, then Code_Id
    constexpr int8_t kValuesByItemKey = 1;    // {Type_Id, Code_Id, owner}
    if (!call.database) return RuleRefuse(kDatabaseInvalid);
    const uint8_t* kind = call.field(kItemKindOffset, 2);
    const uint8_t* item = call.field(kItemTypeOffset, 4);
    if (!kind || !item) return RuleRefuse(kRuleUnexpected);
    // The high byte is ignored: 0x0100 goes on to the delete, 0x0001 passes without one.
    if ((rdU16(kind) & 0xFF) != 0) return kRulePassed;
    const int rc =
        DeleteByExactPrefix(call.database, CrmRoleFile(kDictRoleLocks), kValuesByItemKey, item, 4);
    return rc ? RuleRefuse(rc) : kRulePassed;
}

uint16_t RuleAddressDelete(const RuleCall& call) {
    IsamCursor* cursor = call.cursor;
    IsamDatabase* db = call.database;
    const uint8_t* number = call.field(call.p(0), 2);
    uint8_t* block = call.field(call.p(1), call.p(2));
    // Missing context or a field that does not fit gives the same 1 as a failed write below.
    if (!cursor || !db || !cursor->handle || !number || !block) return 1;
    int rc = 0;
    if (rdU16(number) == 0) {
        // The main record's address row: the client record stays, without its address.
        std::memset(block, 0, call.p(2));
        rc = RecordUpdate(false, db, cursor->file, cursor->handle, call.record,
                          static_cast<uint16_t>(call.recordLength), cursor->key,
                          static_cast<int8_t>(cursor->btrieveKey), nullptr);
    } else {
        // Any number but 0 deletes the whole record on which the cursor's handle stands.
        rc = RecordDelete(db, CrmFileKindOf(cursor->file), call.record, cursor->handle);
    }
    return rc ? 1 : 0;
}

RuleVerdict RuleDeleteByIdPrefix(const RuleCall& call) {
    const uint16_t length = call.p(1);
    const uint8_t* key = call.field(call.p(0), length);
    if (!call.database) return RuleRefuse(kDatabaseInvalid);
    // The comparison as an identifier is meant for keys of 24 bytes or more, so a shorter prefix
    // is refused.
    if (!key || length < kIdFieldSize || call.p(2) > 255) return RuleRefuse(kRuleUnexpected);
    const int rc = DeleteByKeyPrefix(1, call.database, key, length, static_cast<uint8_t>(call.p(2)),
                                     static_cast<int8_t>(call.p(3)));
    return rc ? RuleRefuse(rc) : kRulePassed;
}

RuleVerdict RuleOpportunityDetailsDelete(const RuleCall& call) {
    IsamDatabase* db = call.database;
    if (!db) return RuleRefuse(kDatabaseInvalid);
    constexpr uint16_t kOppKeySize = kIdFieldSize + 2;
    const uint8_t* field = call.field(call.p(0), kOppKeySize);
    const uint16_t detailFile = call.p(2);
    const uint16_t todoFile = call.p(6);
    const uint16_t partOffset = call.p(4);
    const uint16_t partLength = call.p(5);
    const DictRecord* fileRecord = detailFile <= 255 ? DictFileRecord(detailFile) : nullptr;
    const uint32_t recordLength = fileRecord ? DictFileRecordLength(fileRecord) : 0;
    // These checks cover what the loop reads from each detail: the 26-byte opportunity key and the
    // p5 bytes at p4. They are made once, since every detail is read into a buffer of the same
    // length.
    if (!field || call.p(1) != kOppKeySize || !fileRecord || todoFile > 255 ||
        partLength < kIdFieldSize || partOffset + partLength > recordLength ||
        kOppDetailOppIdOffset + kOppKeySize > recordLength || recordLength > 65535)
        return RuleRefuse(kRuleUnexpected);
    uint8_t oppKey[kOppKeySize];
    RuleClientKey(field, rdU16(field + kIdFieldSize), oppKey);

    IsamOpenFile* handle = nullptr;
    int rc = CrmFileOpen(&db->files, static_cast<uint8_t>(detailFile), &handle, nullptr);
    // A detail file that cannot be opened refuses, unlike in DeleteByExactPrefix, where an absent
    // file counts as nothing to delete.
    if (rc) return RuleRefuse(rc);
    std::vector<uint8_t> record(recordLength);
    const int8_t keyNumber = static_cast<int8_t>(call.p(3));
    // Each pass reads the first detail left under the opportunity's key: the one before it
    // was deleted, so the scan never continues from a deleted position.
    for (;;) {
        uint8_t key[kKeyBufferSize] = {};
        std::memcpy(key, oppKey, kOppKeySize);
        uint16_t length = static_cast<uint16_t>(recordLength);
        rc = BtrvOpHandle(&db->files, kBtrGetGreaterOrEqual, handle->posBlock, record.data(),
                          &length, key, keyNumber);
        if (rc) break;
        // KeyCompare answers 1 for equal keys. The comparison uses the id and number inside the
        // detail itself, and the first detail of another opportunity ends the scan with rc at 0.
        if (KeyCompare(1, record.data() + kOppDetailOppIdOffset, oppKey, kOppKeySize) != 1) break;
        // The to-do entries go first, found by bytes taken from the detail just read. If that
        // fails, the detail is not deleted.
        rc = DeleteByKeyPrefix(1, db, record.data() + partOffset, partLength,
                               static_cast<uint8_t>(todoFile), static_cast<int8_t>(call.p(7)));
        if (rc == 0)
            rc = RecordDelete(db, CrmFileKindOf(static_cast<uint8_t>(detailFile)), record.data(),
                              handle);
        if (rc) break;
    }
    FileHandleRelease(handle);
    // 0 means that the scan met another opportunity's detail, and the two Btrieve statuses mean
    // that no detail was left to read.
    if (rc == 0 || rc == kBtrvKeyNotFound || rc == kBtrvEndOfFile) return kRulePassed;
    return RuleRefuse(rc);
}

namespace {

// A record of a file read by Get Equal on a u32 key into a handle of its own.
class KeyedRecord {
public:
    // Opens the file and reads the record at once. A constructor cannot return a failure, so it is
    // kept in rc_, and the caller must see result() at 0 before using at() or rewrite().
    KeyedRecord(IsamDatabase* db, uint16_t file, uint16_t keyNumber, uint32_t id) : db_(db) {
        const DictRecord* f = file <= 255 ? DictFileRecord(static_cast<uint8_t>(file)) : nullptr;
        const uint32_t length = f ? DictFileRecordLength(f) : 0;
        if (!f || length == 0 || length > 65535) {
            rc_ = kRuleUnexpected;
            return;
        }
        file_ = static_cast<uint8_t>(file);
        keyNumber_ = static_cast<int8_t>(keyNumber);
        record_.resize(length);
        rc_ = CrmFileOpen(&db->files, file_, &handle_, nullptr);
        if (rc_) return;
        // The key is a member because rewrite() passes it on again with the same key number.
        wrU32(key_, id);
        uint16_t size = static_cast<uint16_t>(length);
        rc_ = BtrvOpHandle(&db->files, kBtrGetEqual, handle_->posBlock, record_.data(), &size, key_,
                           keyNumber_);
    }
    ~KeyedRecord() {
        if (handle_) FileHandleRelease(handle_);
    }
    // A copy would hold the same handle, and both destructors would release it.
    KeyedRecord(const KeyedRecord&) = delete;
    KeyedRecord& operator=(const KeyedRecord&) = delete;
    int result() const { return rc_; }
    // The field at offset of the record, or nullptr when it does not fit.
    uint8_t* at(uint32_t offset, uint32_t length) {
        return offset + length <= record_.size() ? record_.data() + offset : nullptr;
    }
    // Writes the whole buffer back through the handle that read the record, so changes made
    // through at() reach the file here and not before.
    int rewrite() {
        return RecordUpdate(false, db_, file_, handle_, record_.data(),
                            static_cast<uint16_t>(record_.size()), key_, keyNumber_, nullptr);
    }

private:
    IsamDatabase* db_;
    IsamOpenFile* handle_ = nullptr;
    std::vector<uint8_t> record_;
    uint8_t key_[kKeyBufferSize] = {};
    uint8_t file_ = 0;
    int8_t keyNumber_ = 0;
    int rc_ = 0;
};

}  // namespace

RuleVerdict RuleParentTotals(const RuleCall& call) {
    IsamDatabase* db = call.database;
    if (!db) return RuleRefuse(kDatabaseInvalid);
    const uint8_t* childId = call.field(call.p(2), 4);
    const uint8_t* parentId = call.field(call.p(3), 4);
    if (!childId || !parentId) return RuleRefuse(kRuleUnexpected);
    const bool otherFile = call.p(11) == 1;
    const bool subtract = call.p(9) == 1;
    // The child's effort lies at another offset depending on the parent's kind: 38 when the parent
    // is in the child's own file, 30 when it is in file p12.
    constexpr uint16_t kChildCost = 42, kChildEffortOwn = 38, kChildEffortOther = 30;

    KeyedRecord child(db, call.p(0), call.p(1), rdU32(childId));
    if (child.result()) return RuleRefuse(child.result());
    // The parent gets a handle of its own even in the same file, so reading it does not move the
    // child's position.
    KeyedRecord parent(db, otherFile ? call.p(12) : call.p(0), otherFile ? call.p(13) : call.p(1),
                       rdU32(parentId));
    if (parent.result()) return RuleRefuse(parent.result());

    // Unsigned arithmetic wraps, so subtracting a value undoes exactly an earlier addition of the
    // same value.
    auto add32 = [subtract](uint8_t* field, uint32_t v) {
        wrU32(field, subtract ? rdU32(field) - v : rdU32(field) + v);
    };
    auto add16 = [subtract](uint8_t* field, uint16_t v) {
        wrU16(field, static_cast<uint16_t>(subtract ? rdU16(field) - v : rdU16(field) + v));
    };
    uint8_t* count = parent.at(call.p(5), 2);
    uint8_t* effort = parent.at(call.p(6), 4);
    uint8_t* cost = parent.at(call.p(7), 8);
    uint8_t* duration = parent.at(call.p(8), 4);
    const uint8_t* childCost = child.at(kChildCost, 8);
    // The shared fields are checked before the first change. Later refusals also leave the stored
    // parent as it was, since the changes stay in the buffer until rewrite().
    if (!count || !effort || !cost || !duration || !childCost) return RuleRefuse(kRuleUnexpected);
    add16(count, 1);
    wrF64(cost, subtract ? rdF64(cost) - rdF64(childCost) : rdF64(cost) + rdF64(childCost));
    if (otherFile) {
        const uint8_t* childDuration = child.at(call.p(14), 4);
        const uint8_t* childEffort = child.at(kChildEffortOther, 4);
        if (!childDuration || !childEffort) return RuleRefuse(kRuleUnexpected);
        add32(duration, rdU32(childDuration));
        // The second count needs both offsets; 32000 in either p10 or p4 skips it.
        if (call.p(10) != kRuleAbsentField && call.p(4) != kRuleAbsentField) {
            uint8_t* second = parent.at(call.p(10), 2);
            const uint8_t* childCount = child.at(call.p(4), 2);
            if (!second || !childCount) return RuleRefuse(kRuleUnexpected);
            add16(second, rdU16(childCount));
        }
        add32(effort, rdU32(childEffort));
    } else {
        const uint8_t* childEffort = child.at(kChildEffortOwn, 4);
        if (!childEffort) return RuleRefuse(kRuleUnexpected);
        // The comparison must come before the effort changes. With effort 10, duration 10 and a
        // child of 4, both become 14; with the duration at 12, the effort becomes 14 and the
        // duration stays 12. Adding to the effort first would make equal values look different.
        if (rdU32(effort) == rdU32(duration)) add32(duration, rdU32(childEffort));
        add32(effort, rdU32(childEffort));
    }
    const int rc = parent.rewrite();
    return rc ? RuleRefuse(rc) : kRulePassed;
}
