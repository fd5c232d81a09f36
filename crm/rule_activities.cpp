// The to-do entries of an opportunity's activities, kept by the rules of OppActivity, OppContact
// and Opportunity. Every record changed here goes through the record writers.
#include "crm/rule_activities.h"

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

constexpr uint16_t kOppKeySize = kIdFieldSize + 2;  // an id and its u16 number
constexpr uint16_t kActStatusOffset = 70;
constexpr uint16_t kCompletedMember = 65534;  // Resp_Mem_Id of a completed activity
constexpr int8_t kDetailKindKey = 2;          // {Opp_Id, Opp_Number, kind}
constexpr size_t kOwnerSize = 12;

// Opportunity fields: Opp_Id and Opp_Number lie together, as a key.
constexpr uint16_t kOppNumberOffset = 58;
static_assert(kOppIdOffset + kIdFieldSize == kOppNumberOffset);
constexpr uint16_t kOppOwnerOffset = 86;
constexpr uint16_t kOppTeamOffset = 102;

// OppContact fields.
constexpr uint16_t kContactRoleOffset = 34;
constexpr uint16_t kContactIdOffset = 38;
constexpr uint16_t kContactClientOffset = 44;  // Contact_Client_Id and Contact_Contact_Num

bool ended(int rc) { return rc == kBtrvKeyNotFound || rc == kBtrvEndOfFile; }

// The open to-do entry whose key is the 34 bytes at keyAt into todo (kHotlistRecordSize bytes):
// 0, kBtrvKeyNotFound when there is none or it is completed, else the read's failure.
int TodoRead(IsamDatabase* db, const uint8_t* keyAt, uint8_t* todo) {
    return HotlistRead(db, todo, keyAt, kActivityKeySize, kHotlistActivityKey);
}

// Rewrites a to-do entry read by TodoRead.
int TodoRewrite(IsamDatabase* db, uint8_t* todo) {
    return HotlistWrite(db, todo, nullptr, kHotlistActivityKey, 0);
}

// Walks the activities of the opportunity (its 26-byte id and number) in the opportunity detail
// file on key 2, on a handle of its own, handing each to visit with that handle positioned on
// it and its length. visit returns 0 to go on, else the walk ends with its result. The end of
// the opportunity's activities is success.
template <class Visit>
int ActivitiesWalk(IsamDatabase* db, const uint8_t* oppKey, Visit visit) {
    const uint8_t file = CrmRoleFile(kDictRoleOppDetail);
    const DictRecord* f = DictFileRecord(file);
    const uint32_t dictLength = f ? DictFileRecordLength(f) : 0;
    if (dictLength == 0 || dictLength > 65535) return kRuleUnexpected;
    const uint16_t length = static_cast<uint16_t>(
        dictLength < kOppDetailRecordSize ? kOppDetailRecordSize : dictLength);
    IsamOpenFile* handle = nullptr;
    int rc = CrmFileOpen(&db->files, file, &handle, nullptr);
    if (rc) return rc;
    std::vector<uint8_t> activity(length);
    uint8_t key[kKeyBufferSize] = {};
    std::memcpy(key, oppKey, kOppKeySize);
    wrU16(key + kOppKeySize, kOppDetailKindActivity);
    uint16_t op = kBtrGetGreaterOrEqual;
    for (;;) {
        uint16_t size = length;
        rc = BtrvOpHandle(&db->files, op, handle->posBlock, activity.data(), &size, key,
                          kDetailKindKey);
        if (rc) {
            if (ended(rc)) rc = 0;
            break;
        }
        op = kBtrGetNext;
        const uint8_t* a = activity.data();
        if (!KeyCompare(1, a + kOppDetailOppIdOffset, oppKey, kOppKeySize) ||
            rdU16(a + kActKindOffset) != kOppDetailKindActivity)
            break;
        rc = visit(handle, activity.data(), length, key);
        if (rc) break;
    }
    FileHandleRelease(handle);
    return rc;
}

}  // namespace

RuleVerdict RuleAppliedActivityTodo(const RuleCall& call) {
    IsamCursor* cursor = call.cursor;
    IsamDatabase* db = call.database;
    if (!cursor || !db) return RuleRefuse(kDatabaseInvalid);
    const uint8_t* status = call.field(kActStatusOffset, 2);
    if (!status || !call.field(0, kActDetailOffset + kHotTextSize))
        return RuleRefuse(kRuleUnexpected);
    if (cursor->writeMode != kWriteUpdate || rdU16(status) != kActivityApplied) return kRulePassed;

    std::vector<uint8_t> todo(kHotlistRecordSize, 0);
    const uint8_t* before = call.before(kActStatusOffset, 2);
    if (before && rdU16(before) == kActivityApplied) {
        const int rc = TodoRead(db, call.record + kActivityKeyOffset, todo.data());
        if (ended(rc)) return kRulePassed;
        if (rc) return RuleRefuse(rc);
    }
    int rc = HotlistFromOppActivity(cursor, call.record, todo.data());
    if (rc) return RuleRefuse(rc);
    // An entry without a record id is new: the write gives it the machine number and the next
    // sequence number of the hotlist file.
    const bool fresh = rdU32(todo.data()) == 0 && rdU32(todo.data() + 4) == 0;
    rc = HotlistWrite(db, todo.data(), nullptr, kHotlistActivityKey, fresh ? 1 : 0);
    return rc ? RuleRefuse(rc) : kRulePassed;
}

RuleVerdict RuleContactTodos(const RuleCall& call) {
    IsamDatabase* db = call.database;
    if (!db) return RuleRefuse(kDatabaseInvalid);
    const uint8_t* oppKey = call.field(kOppDetailOppIdOffset, kOppKeySize);
    const uint8_t* role = call.field(kContactRoleOffset, 4);
    const uint8_t* contactId = call.field(kContactIdOffset, 4);
    const uint8_t* contact = call.field(kContactClientOffset, kOppKeySize);
    const uint16_t roleAt = call.p(0), contactAt = call.p(1), keyAt = call.p(2);
    if (!oppKey || !role || !contactId || !contact) return RuleRefuse(kRuleUnexpected);

    uint8_t opp[kOppKeySize];
    RuleClientKey(oppKey, rdU16(oppKey + kIdFieldSize), opp);
    uint8_t client[kOppKeySize] = {};
    if (call.code() == 512) {
        const uint8_t* before = call.before(kContactClientOffset, kOppKeySize);
        if (!before || KeyCompare(1, before, contact, kOppKeySize)) return kRulePassed;
        RuleClientKey(contact, rdU16(contact + kIdFieldSize), client);
    } else {
        // The opportunity the contact belongs to: its own id and number, as its activities'.
        const int rc = OpportunityRecordGet(db, opp, rdU16(opp + kIdFieldSize), 1, nullptr, nullptr,
                                            client, nullptr);
        if (rc) return RuleRefuse(rc);
    }

    std::vector<uint8_t> todo(kHotlistRecordSize);
    const int rc = ActivitiesWalk(
        db, opp, [&](IsamOpenFile*, uint8_t* activity, uint16_t length, uint8_t*) -> int {
            if (roleAt + 4u > length || contactAt + 4u > length ||
                keyAt + static_cast<uint32_t>(kActivityKeySize) > length)
                return kRuleUnexpected;
            if (rdU32(activity + roleAt) != rdU32(role) ||
                rdU32(activity + contactAt) != rdU32(contactId))
                return 0;
            int r = TodoRead(db, activity + keyAt, todo.data());
            if (ended(r)) return 0;  // no open to-do entry: the next activity may have one
            if (r) return r;
            std::memcpy(todo.data() + kHotClientOffset, client, kOppKeySize);
            return TodoRewrite(db, todo.data());
        });
    return rc ? RuleRefuse(rc) : kRulePassed;
}

RuleVerdict RuleOpportunityTeam(const RuleCall& call) {
    IsamDatabase* db = call.database;
    if (!db) return RuleRefuse(kDatabaseInvalid);
    const uint8_t* team = call.field(kOppTeamOffset, 2);
    const uint8_t* before = call.before(kOppTeamOffset, 2);
    uint8_t* owner = call.field(kOppOwnerOffset, kOwnerSize);
    const uint8_t* oppKey = call.field(kOppIdOffset, kOppKeySize);
    if (!team || !owner || !oppKey) return RuleRefuse(kRuleUnexpected);
    if (!before || rdU16(before) == rdU16(team)) return kRulePassed;
    const uint16_t teamId = rdU16(team);

    char user[kOwnerSize + 1] = {};
    RuleIdText(owner, kOwnerSize, user);
    int rc = 0;
    if (user[0] == '\0') {
        char leader[kOwnerSize] = {};
        rc = TeamLeaderGet(db, teamId, leader);
        if (rc) return RuleRefuse(rc);
        std::memset(owner, 0, kOwnerSize);
        std::memcpy(owner, leader, strnlen(leader, kOwnerSize - 1));
    } else {
        rc = TeamMemberCheck(db, teamId, user, 1);
        if (rc) return RuleRefuse(rc);
    }

    uint8_t opp[kOppKeySize];
    RuleClientKey(oppKey, rdU16(oppKey + kIdFieldSize), opp);
    const uint8_t detailFile = CrmRoleFile(kDictRoleOppDetail);
    std::vector<uint8_t> todo(kHotlistRecordSize);
    rc = ActivitiesWalk(
        db, opp,
        [&](IsamOpenFile* handle, uint8_t* activity, uint16_t length, uint8_t* key) -> int {
            const bool completed = rdU16(activity + kActCompletedOffset) != 0;
            wrU16(activity + kActRespMemberOffset, completed ? kCompletedMember : 0);
            int r = RecordUpdate(false, db, detailFile, handle, activity, length, key,
                                 kDetailKindKey, nullptr);
            if (r || completed) return r;
            r = TodoRead(db, activity + kActivityKeyOffset, todo.data());
            if (ended(r)) return 0;  // no open to-do entry to hand over
            if (r) return r;
            std::memcpy(todo.data() + kHotOwnerOffset, owner, kOwnerSize);
            todo[kHotOwnerOffset + kOwnerSize - 1] = 0;
            return TodoRewrite(db, todo.data());
        });
    return rc ? RuleRefuse(rc) : kRulePassed;
}

RuleVerdict RuleOpportunityReassign(const RuleCall& call) {
    IsamDatabase* db = call.database;
    if (!db) return RuleRefuse(kDatabaseInvalid);
    const uint8_t* team = call.field(kOppTeamOffset, 2);
    const uint8_t* before = call.before(kOppTeamOffset, 2);
    const uint8_t* oppKey = call.field(kOppIdOffset, kOppKeySize);
    if (!team || !oppKey) return RuleRefuse(kRuleUnexpected);
    if (!before || rdU16(before) == rdU16(team)) return kRulePassed;
    uint8_t opp[kOppKeySize];
    RuleClientKey(oppKey, rdU16(oppKey + kIdFieldSize), opp);
    const int rc = OppActivitiesReassign(call.cursor, db, nullptr, CrmRoleFile(kDictRoleOppDetail),
                                         db->login.userId, opp);
    return rc ? RuleRefuse(rc) : kRulePassed;
}
