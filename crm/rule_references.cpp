// Reference checks of the rule interpreter: a client or opportunity that a record names must
// exist, or a new id must not exist yet; the found client's name can be filled into the record.
#include "crm/rule_references.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "crm/btrieve_gateway.h"
#include "crm/column_data.h"
#include "crm/crm_files.h"
#include "crm/record_access.h"
#include "crm/storage_values.h"

namespace {

constexpr int32_t kRuleFoundInTable = -4457;  // "Found in Table"
constexpr int32_t kRuleNotInTable = -4458;    // "NOT found in Table"
constexpr int32_t kRuleDateConflict = -4459;  // "One Date/Time field is in conflict ..."
constexpr int32_t kRuleOwnerIsClient = -4460;
constexpr int32_t kRuleIndividualFlags = -4461;
constexpr int32_t kRuleLeaderOnly = -4430;     // "Opportunity Leader Only "
constexpr int32_t kRuleOnlyOwner = -4478;      // "Only Owner allowed"
constexpr int32_t kRuleTextTooLong = -4479;    // "Name/Desc Exceed Maximimum Length"
constexpr int32_t kRuleDurationLimit = -4486;  // lead time over the duration rule
constexpr int32_t kFileAbsent = -4401;         // the file could not be opened
// A filled-in name takes up to 79 characters plus a terminator, so the target field must offer 80
// bytes.
constexpr uint16_t kNameTextMax = 79;          // characters of a filled-in name
constexpr uint16_t kOwnIdSize = 12;

// Client record fields read for the name.
constexpr uint16_t kNameTypeOffset = 50;
// The last name runs up to the first name at 422, which gives it 370 bytes; the first name
// likewise ends where the initial starts, 80 bytes on.
constexpr uint16_t kLastNameOffset = 52;  // also the company name
constexpr uint16_t kFirstNameOffset = 422;
constexpr uint16_t kInitialOffset = 502;

// The first byte alone decides: an id with a leading zero byte counts as empty whatever follows
// it.
bool IdEmpty(const uint8_t* id) { return id[0] == '\0'; }

// A text of the client record buffer at offset, at most max characters (empty past its end).
std::string ClientText(const IsamDatabase* db, uint16_t offset, size_t max) {
    if (!db->clientRecord || offset >= db->clientRecordSize) return {};
    const char* text = reinterpret_cast<const char*>(db->clientRecord + offset);
    const size_t room = db->clientRecordSize - offset;
    // The text ends at its terminator, at max, or at the end of the buffer, whichever comes first,
    // so a field filled to its last byte without a terminator is still read within bounds.
    return std::string(text, strnlen(text, max < room ? max : room));
}

// Fills the name of the client in the client record buffer into the record at the field.
void FillClientName(const IsamDatabase* db, uint8_t* field) {
    // The caller must have loaded the client record first, because the type byte is read here
    // without a null check, and field must have room for 80 bytes.
    std::string name;
    if (db->clientRecord[kNameTypeOffset] == 'C') {
        name = ClientText(db, kLastNameOffset, kNameTextMax);
    } else {
        const std::string last =
            ClientText(db, kLastNameOffset, kFirstNameOffset - kLastNameOffset);
        const std::string first =
            ClientText(db, kFirstNameOffset, kInitialOffset - kFirstNameOffset);
        const std::string initial = ClientText(db, kInitialOffset, kNameTextMax);
        // The sum leaves out the separators. Parts of 30, 40 and 9 characters make exactly 79 and
        // pass, then ", ", the space and the full stop bring the name to 83, which the resize
        // below cuts back to 79. Longer parts drop the first name and initial altogether.
        if (last.size() + first.size() + initial.size() <= kNameTextMax) {
            name = last + ", " + first + " " + initial;
            if (!initial.empty()) name += '.';
        } else {
            name = last;
        }
    }
    if (name.size() > kNameTextMax) name.resize(kNameTextMax);
    std::memcpy(field, name.data(), name.size());
    field[name.size()] = '\0';
}

// Chooses what the refusal message will point at. A rule that carries one of its own three context
// entries takes the names from the record; otherwise fixed column and subject names are set
// according to p6 and the file searched. Call it before returning the refusal.
void NameContext(const RuleCall& call, bool clientFile) {
    if (DictRuleContext(call.rule, 0) || DictRuleContext(call.rule, 1) ||
        DictRuleContext(call.rule, 2)) {
        RuleContextFromRecord(call);
    } else if (call.p(6) == 1) {
        RuleContextColumnSet(call.session, "Client_Id/Address_Id");
        RuleContextSubjectSet(call.session, "ADDRESS");
    } else if (clientFile) {
        RuleContextColumnSet(call.session, "Client_Id/Contact_Number");
        RuleContextSubjectSet(call.session, "CLIENT");
    } else {
        RuleContextColumnSet(call.session, "Opp_Id");
        RuleContextSubjectSet(call.session, "Opportunity");
    }
}

}  // namespace

namespace {

constexpr int32_t kRuleNotLinked = -4446;   // "The Step_Id & Activity_Id are not linked ..."
constexpr int32_t kRuleWeightOver = -4444;  // "Total Weight is over 100"
constexpr int32_t kRuleRangeInvalid = -4470;
constexpr int32_t kRuleSelfRelated = -4487;

// A file borrowed for a scan on one key, given back at the end of the scope.
class Scan {
public:
    // A zero length becomes one byte so that the record buffer is not empty. The open result is
    // kept for opened(), which callers must check before read(), since read() uses the handle
    // without a test.
    Scan(IsamDatabase* db, uint8_t file, uint16_t length) : db_(db), record_(length ? length : 1) {
        rc_ = CrmFileOpen(&db->files, file, &handle_, nullptr);
    }
    ~Scan() {
        if (handle_) FileHandleRelease(handle_);
    }
    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;
    int opened() const { return rc_; }
    // Get Greater or Equal on the key (the first call) or Get Next.
    int read(uint16_t op, uint8_t* key, int8_t keyNumber) {
        // The length is set afresh for each call because Btrieve writes the size of the returned
        // record back into it; reusing the old value would shrink the buffer offered to the next
        // read. The key is also in and out: it returns holding the key of the record found.
        uint16_t length = static_cast<uint16_t>(record_.size());
        return BtrvOpHandle(&db_->files, op, handle_->posBlock, record_.data(), &length, key,
                            keyNumber);
    }
    const uint8_t* record() const { return record_.data(); }
    size_t size() const { return record_.size(); }

private:
    IsamDatabase* db_;
    IsamOpenFile* handle_ = nullptr;
    std::vector<uint8_t> record_;
    int rc_ = 0;
};

// Both statuses say that no further record matches, which for a scan is a normal end and not a
// failure.
bool EndOfScan(int rc) { return rc == kBtrvKeyNotFound || rc == kBtrvEndOfFile; }

// 0 when a record of the file has a key beginning with the bytes, compared byte for byte (the
// short keys are binary ids, which a comparison without case would confuse); kBtrvKeyNotFound
// when none has, else the failure.
int ExactPrefixExists(IsamDatabase* db, uint8_t file, const uint8_t* prefix, uint16_t length,
                      int8_t keyNumber) {
    const DictRecord* f = DictFileRecord(file);
    const uint32_t recordLength = f ? DictFileRecordLength(f) : 0;
    // The buffer length is passed to Btrieve in 16 bits, so an unknown, zero or larger record
    // length is refused before the file is opened.
    if (!f || recordLength == 0 || recordLength > 65535) return kRuleUnexpected;
    Scan scan(db, file, static_cast<uint16_t>(recordLength));
    if (scan.opened()) return scan.opened();
    uint8_t key[kKeyBufferSize] = {};
    // The prefix is padded with zero bytes, the lowest possible continuation, so the search starts
    // at or before the first key with that prefix. The caller must keep length within
    // kKeyBufferSize.
    std::memcpy(key, prefix, length);
    const int rc = scan.read(kBtrGetGreaterOrEqual, key, keyNumber);
    if (rc) return EndOfScan(rc) ? kBtrvKeyNotFound : rc;
    // The read has replaced key with the key it found, so this tells a true match from a mere
    // successor. For the prefix 05 00, a found key 05 00 07 00 matches, while 06 00 00 00 means
    // that no such key exists.
    return std::memcmp(key, prefix, length) == 0 ? 0 : kBtrvKeyNotFound;
}

// The kind of the link (strategy or step, id) in the link file, checked against the kind.
RuleVerdict LinkCheck(IsamDatabase* db, uint32_t from, uint32_t id, uint16_t file,
                      uint16_t keyNumber, uint16_t kindOffset, uint16_t kind) {
    uint8_t key[8];
    // The link key is two 32-bit numbers, the owning side first; swapping them would look up a
    // different link.
    wrU32(key, from);
    wrU32(key + 4, id);
    uint16_t found = 0;
    const int rc = RecordFieldU16(db, key, sizeof key, static_cast<uint8_t>(file),
                                  static_cast<int8_t>(keyNumber), &found, kindOffset);
    if (EndOfScan(rc)) return RuleRefuse(kRuleNotLinked);
    if (rc) return RuleRefuse(rc);
    // A link that exists but has another kind is refused with code 0, which keeps it apart from
    // kRuleNotLinked for a link that is absent.
    return found == kind ? kRulePassed : RuleRefuse(0);
}

// The strategy of the opportunity whose id and number lie at the offset of the record.
int StrategyOf(const RuleCall& call, uint16_t offset, uint16_t keyNumber, uint32_t* strategy) {
    // The id and its number must lie next to each other in the record, as one stretch of 26 bytes
    // is asked for and the number is taken from its last two.
    const uint8_t* key = call.field(offset, kIdFieldSize + 2);
    if (!key) return kRuleUnexpected;
    return OpportunityRecordGet(call.database, key, rdU16(key + kIdFieldSize),
                                static_cast<int8_t>(keyNumber), nullptr, nullptr, nullptr,
                                strategy);
}

}  // namespace

// Works in stages: pass the cases that need no lookup, look the key up, hide clients the user may
// not see, compare the outcome with what p5 demands, and finally copy the name. p0 and p1 locate
// the id and number, p4 names the file, and p7 the target of the name.
RuleVerdict RuleClientReference(const RuleCall& call) {
    IsamDatabase* db = call.database;
    const DictRecord* header = DictView().base;
    if (!db || !header) return RuleRefuse(kDatabaseInvalid);
    const uint8_t* id = call.field(call.p(0), kIdFieldSize);
    const bool hasNumber = call.p(1) != kRuleAbsentField;
    const uint8_t* numberField = hasNumber ? call.field(call.p(1), 2) : nullptr;
    // A number field that the rule names but the record cannot supply is an error, whereas one
    // marked absent simply counts as number 0.
    if (!id || (hasNumber && !numberField)) return RuleRefuse(kRuleUnexpected);
    const uint16_t number = numberField ? rdU16(numberField) : 0;
    // Any file other than the client file is searched as the opportunity file.
    const bool clientFile = call.p(4) == DictHeaderSpecialFile(header, kDictRoleClient);
    const bool mustExist = call.p(5) == 0;

    // A record whose id is its own (the creator's own note) needs no reference.
    if (call.p(8) != 0 && number == 0) {
        const uint8_t* own = call.field(call.p(8), kOwnIdSize);
        if (own && std::memcmp(id, own, kOwnIdSize) == 0) return kRulePassed;
    }

    bool found = false;
    if (IdEmpty(id)) {
        // With p3 set, or with a number beside the empty id, the code goes on with found still
        // false. That refuses the record when the reference must exist, and passes it when the id
        // must be new.
        if (call.p(3) == 0 && number == 0) return kRulePassed;
        // An empty id that may not pass counts as a reference that is not found.
    } else {
        // With p6 at 1, number 0 means that nothing is referenced, so a filled id passes without a
        // lookup.
        if (call.p(6) == 1 && number == 0) return kRulePassed;
        uint8_t key[26];
        RuleClientKey(id, number, key);
        // Without a number field the search uses just the 24 id bytes, so the number does not
        // narrow it. The client file is searched on key 0 and the opportunity file on key 1.
        found = clientFile ? KeyExistsIn(db, key, db->clientFile, hasNumber ? 26 : 24, 0)
                           : KeyExistsIn(db, key, db->opportunityFile, hasNumber ? 26 : 24, 1);
        // A client entry that the user may not see answers as one that does not exist, also
        // where the id must not be taken yet: he is never told that it exists.
        if (found && clientFile &&
            RuleVisibleClientGet(db, key, hasNumber ? 26 : 24, 0) == kRecordClientMissing) {
            NameContext(call, clientFile);
            return RuleRefuse(kRuleNotInTable);
        }
    }

    // Refuses both kinds of mismatch: found is false but p5 is 0 gives kRuleNotInTable, and found
    // is true but p5 is 1 gives kRuleFoundInTable.
    if (found != mustExist) {
        NameContext(call, clientFile);
        return RuleRefuse(found ? kRuleFoundInTable : kRuleNotInTable);
    }
    // The name is filled only from a client record that was found.
    if (found && clientFile && call.p(7) != 0) {
        uint8_t* target = call.field(call.p(7), kNameTextMax + 1);
        if (!target) return RuleRefuse(kRuleUnexpected);
        uint8_t key[26];
        RuleClientKey(id, number, key);
        // Reads the record into the database's client buffer, which FillClientName then takes the
        // name from, so the two calls must stay in this order.
        const int rc = ClientRecordGet(db, key, hasNumber ? 26 : 24, 0);
        if (rc) return RuleRefuse(rc);
        FillClientName(db, target);
    }
    return kRulePassed;
}

// p2 picks the comparison between the two 32-bit values. Zero stands for a value not set and
// satisfies the ordered comparisons on the side that should be later: with p2 at 0, a = 5 and b =
// 0 pass, and with p2 at 3, a = 0 passes against any b.
RuleVerdict RuleDateOrder(const RuleCall& call) {
    const uint8_t* fa = call.field(call.p(0), 4);
    const uint8_t* fb = call.field(call.p(1), 4);
    if (!fa || !fb) return RuleRefuse(kRuleUnexpected);
    const uint32_t a = rdU32(fa);
    const uint32_t b = rdU32(fb);
    bool pass = false;
    switch (call.p(2)) {
        case 0: pass = a < b || b == 0; break;
        case 1: pass = a <= b || b == 0; break;
        // Equality makes no exception for zero: 5 against 0 is refused, 0 against 0 passes.
        case 2: pass = a == b; break;
        case 3: pass = a >= b || a == 0; break;
        case 4: pass = a > b || a == 0; break;
        default: pass = false; break;
    }
    return pass ? kRulePassed : RuleRefuse(kRuleDateConflict);
}

// p1 is the length of both fields. Texts that differ merely in case count as equal and are
// refused.
RuleVerdict RuleTextsDiffer(const RuleCall& call) {
    const uint8_t* a = call.field(call.p(0), call.p(1));
    const uint8_t* b = call.field(call.p(2), call.p(1));
    if (!a || !b) return RuleRefuse(kRuleUnexpected);
    return rcCpCompareNoCaseBytes(a, b, call.p(1)) == 0 ? RuleRefuse(kRuleOwnerIsClient)
                                                        : kRulePassed;
}

RuleVerdict RuleZeroFollows(const RuleCall& call) {
    const uint8_t* a = call.field(call.p(0), 2);
    const uint8_t* b = call.field(call.p(1), 2);
    if (!a || !b) return RuleRefuse(kRuleUnexpected);
    // The second value may be set only if the first is: 0 with 5 is refused, while 0 with 0, 3
    // with 0 and 3 with 5 pass.
    return rdU16(a) == 0 && rdU16(b) != 0 ? RuleRefuse(kRuleIndividualFlags) : kRulePassed;
}

// General lookup of a value in file p1 on key p2. The result is gathered first as a status, either
// from the kind of the record found or from the key alone, and is then judged by the mode in p5.
RuleVerdict RuleFileReference(const RuleCall& call) {
    IsamDatabase* db = call.database;
    if (!db) return RuleRefuse(kDatabaseInvalid);
    const uint16_t length = call.p(3);
    const uint8_t* value = call.field(call.p(0), length);
    // The length limit protects the key buffer that ExactPrefixExists copies into, and the file
    // number must fit the 8 bits it is cast to below.
    if (!value || length == 0 || length >= kKeyBufferSize || call.p(1) > 255)
        return RuleRefuse(kRuleUnexpected);
    const uint32_t asU32 = length == 4 ? rdU32(value) : 1;
    if (call.p(15) == 1 && ((length == 4 && asU32 == 0) || (length == 2 && rdU16(value) == 0)))
        return kRulePassed;
    const uint16_t mode = call.p(5);
    // In mode 2 a group session accepts the values 0 and 0xFFFFFFFF without looking them up;
    // outside a group session they must exist like any other value.
    if (mode == 2 && length == 4 && db->session && db->session->groupMode &&
        (asU32 == 0 || asU32 == 0xFFFFFFFFu))
        return kRulePassed;

    const uint8_t file = static_cast<uint8_t>(call.p(1));
    const int8_t keyNumber = static_cast<int8_t>(call.p(2));
    int result = 0;
    if (const uint16_t kinds = call.p(4); kinds > 0) {
        // The allowed kinds fill p7 to p14 at most.
        if (kinds > 8 || call.p(6) >= 49) return RuleRefuse(kRuleUnexpected);
        uint16_t kind = 0;
        result = RecordFieldU16(db, value, length, file, keyNumber, &kind, call.p(6));
        if (result == 0) {
            // Assume a mismatch and clear it when one of the kinds fits. With p7 = 3 and p8 = 5, a
            // record of kind 5 ends with 0, one of kind 4 stays refused.
            result = kRuleNotInTable;
            for (uint16_t i = 0; i < kinds; ++i)
                if (call.p(7 + i) == kind) result = 0;
        }
    } else {
        // Keys of 24 bytes or more compare as identifiers, shorter ones byte for byte.
        result = length >= kIdFieldSize ? KeyPrefixExists(1, db, value, length, file, keyNumber)
                                        : ExactPrefixExists(db, file, value, length, keyNumber);
    }

    const bool notFound = result == kBtrvKeyNotFound || result == kBtrvEndOfFile;
    // Mode 1 wants a new value. A file that could not be opened holds no such value either, so it
    // passes here, while in the other modes the same status is a refusal.
    if (mode == 1) {
        if (notFound || result == kFileAbsent) return kRulePassed;
        if (result == 0) result = kRuleFoundInTable;
    } else {
        if (result == 0) return kRulePassed;
        if (notFound) result = kRuleNotInTable;
    }
    // The context from the record goes with the two answers about existence; other failures are
    // returned with their own code and no context.
    if (result == kRuleFoundInTable || result == kRuleNotInTable) RuleContextFromRecord(call);
    return RuleRefuse(result);
}

RuleVerdict RuleOpportunityLeader(const RuleCall& call) {
    IsamDatabase* db = call.database;
    if (!db) return RuleRefuse(kDatabaseInvalid);
    // The default user is let through before the opportunity is read, so this also passes when the
    // key is missing or wrong.
    if (RuleIsDefaultUser(db)) return kRulePassed;
    const uint8_t* key = call.field(call.p(0), kIdFieldSize + 2);
    if (!key) return RuleRefuse(kRuleUnexpected);
    // One byte more than the 12 of the owner id, zeroed, keeps the text terminated.
    char owner[kOwnIdSize + 1] = {};
    const int rc =
        OpportunityRecordGet(db, key, rdU16(key + kIdFieldSize), static_cast<int8_t>(call.p(3)),
                             nullptr, owner, nullptr, nullptr);
    if (rc == 0 && RuleIsUser(db, reinterpret_cast<const uint8_t*>(owner), kOwnIdSize))
        return kRulePassed;
    // A failed read lands here too: an opportunity that cannot be read is reported as if the user
    // were not its leader.
    return RuleRefuse(kRuleLeaderOnly);
}

RuleVerdict RuleOwnerRequired(const RuleCall& call) {
    if (RuleIsDefaultUser(call.database)) return kRulePassed;
    const uint8_t* owner = call.field(call.p(0), kOwnIdSize);
    // A field that cannot be reached is refused as a wrong owner, not as kRuleUnexpected.
    if (owner && RuleIsUser(call.database, owner, kOwnIdSize)) return kRulePassed;
    return RuleRefuse(kRuleOnlyOwner);
}

RuleVerdict RuleTextLength(const RuleCall& call) {
    const uint8_t* kind = call.field(call.p(1), 1);
    const uint8_t* text = call.field(call.p(0), 1);
    if (!kind || !text) return RuleRefuse(kRuleUnexpected);
    // The limit applies to one kind of record, the one in p2. Both sides are signed, so a kind
    // byte of 0xFF matches p2 = 65535, as both read as -1.
    if (static_cast<int8_t>(kind[0]) != static_cast<int16_t>(call.p(2))) return kRulePassed;
    // The text may lack a terminator, so the count stops at the end of the record.
    const size_t room = call.recordLength - call.p(0);
    if (strnlen(reinterpret_cast<const char*>(text), room) <= call.p(3)) return kRulePassed;
    char expected[24];
    // The longest text, " Expected 65535", takes 16 bytes with its terminator and fits.
    std::snprintf(expected, sizeof expected, " Expected %d", static_cast<int>(call.p(3)));
    RuleContextColumnSet(call.session, expected);
    return RuleRefuse(kRuleTextTooLong);
}

RuleVerdict RuleLeadTime(const RuleCall& call) {
    const uint8_t* leadDate = call.field(call.p(0), 4);
    const uint8_t* leadTime = call.field(call.p(1), 4);
    const uint8_t* startDate = call.field(call.p(2), 4);
    const uint8_t* startTime = call.field(call.p(3), 4);
    if (!leadDate || !leadTime || !startDate || !startTime) return RuleRefuse(kRuleUnexpected);
    const int32_t minutes = MinutesBetween(leadDate, leadTime, startDate, startTime);
    // The sign is tested before the cast; otherwise -1 minute would become 4294967295 and be put
    // to the duration rule as a huge span.
    if (minutes >= 0 && CheckDurationRule(static_cast<uint32_t>(minutes))) return kRulePassed;
    return RuleRefuse(kRuleDurationLimit);
}

RuleVerdict RuleStrategyLink(const RuleCall& call) {
    if (!call.database) return RuleRefuse(kDatabaseInvalid);
    const uint8_t* idField = call.field(call.p(2), 4);
    if (!idField) return RuleRefuse(kRuleUnexpected);
    // An id of 0 means that no link is named, so the opportunity is not read at all.
    if (rdU32(idField) == 0) return kRulePassed;
    uint32_t strategy = 0;
    if (const int rc = StrategyOf(call, call.p(0), call.p(4), &strategy)) return RuleRefuse(rc);
    return LinkCheck(call.database, strategy, rdU32(idField), call.p(6), call.p(7), call.p(8),
                     call.p(9));
}

// Checks a chain of two links in one file: from the opportunity's strategy to the step with kind
// p10, then from the step to the activity with kind p11. Without a step the activity is not
// checked.
RuleVerdict RuleStrategyActivity(const RuleCall& call) {
    if (!call.database) return RuleRefuse(kDatabaseInvalid);
    const uint8_t* stepField = call.field(call.p(2), 4);
    const uint8_t* activityField = call.field(call.p(3), 4);
    if (!stepField || !activityField) return RuleRefuse(kRuleUnexpected);
    const uint32_t step = rdU32(stepField);
    if (step == 0) return kRulePassed;
    uint32_t strategy = 0;
    if (const int rc = StrategyOf(call, call.p(0), call.p(5), &strategy)) return RuleRefuse(rc);
    RuleVerdict v =
        LinkCheck(call.database, strategy, step, call.p(7), call.p(8), call.p(9), call.p(10));
    // A refused first link ends the check, and so does activity 0, where the verdict on the step
    // is the answer.
    if (v.refused || rdU32(activityField) == 0) return v;
    return LinkCheck(call.database, step, rdU32(activityField), call.p(7), call.p(8), call.p(9),
                     call.p(11));
}

// Adds the weights of all links of the same strategy and kind, with the weight being saved in
// place of the stored one. In a link record the strategy lies at 8, the linked id at 12, the kind
// at 16 and the weight at 18.
RuleVerdict RuleTotalWeight(const RuleCall& call) {
    IsamDatabase* db = call.database;
    if (!db) return RuleRefuse(kDatabaseInvalid);
    if (RuleIsDefaultUser(db)) return kRulePassed;
    const uint8_t* link = call.field(0, 20);
    if (!link || call.p(0) > 255) return RuleRefuse(kRuleUnexpected);
    const uint32_t strategy = rdU32(link + 8);
    const uint32_t own = rdU32(link + 12);
    const uint16_t kind = call.p(5);
    uint32_t total = rdU16(link + 18);
    Scan scan(db, static_cast<uint8_t>(call.p(0)), static_cast<uint16_t>(call.recordLength));
    if (scan.opened()) return RuleRefuse(scan.opened());
    uint8_t key[kKeyBufferSize] = {};
    wrU32(key, strategy);
    wrU16(key + 4, kind);
    // Key 4 is searched by strategy and then kind, so the matching links follow one another and
    // the first different one ends the scan.
    int rc = scan.read(kBtrGetGreaterOrEqual, key, 4);
    for (; rc == 0 && total <= 100; rc = scan.read(kBtrGetNext, key, 4)) {
        const uint8_t* r = scan.record();
        if (rdU32(r + 8) != strategy || rdU16(r + 16) != kind) break;
        // The record's own stored row is skipped because its new weight opened the total. With 40
        // and 35 stored, changing the 40 to 60 gives 95 and passes; adding a further link of 30
        // gives 105 and is refused.
        if (rdU32(r + 12) != own) total += rdU16(r + 18);
    }
    if (total > 100) return RuleRefuse(kRuleWeightOver);
    // rc is still 0 when the loop left at a foreign row, which is as good an end as the end of the
    // file.
    return rc == 0 || EndOfScan(rc) ? kRulePassed : RuleRefuse(rc);
}

RuleVerdict RuleProbabilityRange(const RuleCall& call) {
    IsamDatabase* db = call.database;
    if (!db) return RuleRefuse(kDatabaseInvalid);
    const uint8_t* minField = call.field(call.p(0), 2);
    const uint8_t* maxField = call.field(call.p(1), 2);
    const uint8_t* idField = call.field(call.p(4), 4);
    if (!minField || !maxField || !idField || call.p(2) > 255) return RuleRefuse(kRuleUnexpected);
    const uint16_t low = rdU16(minField);
    const uint16_t high = rdU16(maxField);
    if (low > high) return RuleRefuse(kRuleRangeInvalid);
    constexpr uint16_t kRangeKind = 9;
    Scan scan(db, static_cast<uint8_t>(call.p(2)), static_cast<uint16_t>(call.recordLength));
    if (scan.opened()) return RuleRefuse(scan.opened());
    uint8_t key[kKeyBufferSize] = {};
    wrU16(key, kRangeKind);
    const int8_t keyNumber = static_cast<int8_t>(call.p(3));
    // The furthest byte that the loop reads from a row: the three fields placed by the rule, and
    // the kind at 12, which ends at 14. The loop compares it with the buffer size before touching
    // a row.
    const size_t reach = std::max<size_t>({call.p(0) + 2u, call.p(1) + 2u, call.p(4) + 4u, 14u});
    int rc = scan.read(kBtrGetGreaterOrEqual, key, keyNumber);
    for (; rc == 0; rc = scan.read(kBtrGetNext, key, keyNumber)) {
        const uint8_t* r = scan.record();
        if (reach > scan.size() || rdU16(r + 12) != kRangeKind) break;
        // The stored row of the record being saved must not collide with itself, or no range could
        // be changed.
        if (rdU32(r + call.p(4)) == rdU32(idField)) continue;
        const uint16_t l = rdU16(r + call.p(0));
        const uint16_t h = rdU16(r + call.p(1));
        auto within = [](uint16_t v, uint16_t a, uint16_t b) { return v >= a && v <= b; };
        // Both ends belong to a range, so 20 to 40 collides with 40 to 60 but not with 41 to 60.
        // The first two tests catch a stored end inside the new range, the last two a stored range
        // that encloses the new one, such as 10 to 90 around 20 to 40.
        if (within(l, low, high) || within(h, low, high) || within(low, l, h) || within(high, l, h))
            return RuleRefuse(kRuleRangeInvalid);
    }
    return EndOfScan(rc) || rc == 0 ? kRulePassed : RuleRefuse(rc);
}

RuleVerdict RuleSelfRelation(const RuleCall& call) {
    const uint8_t* to = call.field(call.p(0), kIdFieldSize);
    const uint8_t* from = call.field(call.p(2), kIdFieldSize);
    if (!to || !from) return RuleRefuse(kRuleUnexpected);
    if (IdEmpty(to) || IdEmpty(from)) return kRulePassed;
    // A number that is marked absent or cannot be reached counts as 0, so an entry without a
    // number equals the same id with number 0.
    auto number = [&](uint16_t offset) -> uint16_t {
        const uint8_t* f = offset == kRuleAbsentField ? nullptr : call.field(offset, 2);
        return f ? rdU16(f) : 0;
    };
    uint8_t a[26], b[26];
    RuleClientKey(to, number(call.p(1)), a);
    RuleClientKey(from, number(call.p(3)), b);
    // Id and number must both agree to be refused, so two contacts with different numbers under
    // one client id may be related.
    if (std::memcmp(a, b, sizeof a) != 0) return kRulePassed;
    RuleContextColumnSet(call.session, "Self-referential Relation NOT allowed in Table");
    RuleContextSubjectSet(call.session, "RELATED_ENTRIES");
    return RuleRefuse(kRuleSelfRelated);
}

RuleVerdict RuleRelatedEntry(const RuleCall& call) {
    IsamDatabase* db = call.database;
    if (!db) return RuleRefuse(kDatabaseInvalid);
    const uint8_t* id = call.field(call.p(0), kIdFieldSize);
    if (!id) return RuleRefuse(kRuleUnexpected);
    if (IdEmpty(id)) return kRulePassed;
    const uint8_t* numberField = call.p(1) == kRuleAbsentField ? nullptr : call.field(call.p(1), 2);
    uint8_t key[26];
    RuleClientKey(id, numberField ? rdU16(numberField) : 0, key);
    const int rc = RuleVisibleClientGet(db, key, sizeof key, 0);
    // A missing client, which is also the answer for one the user may not see, goes on to the
    // refusal with context; other failures return at once.
    if (rc != 0 && rc != kRecordClientMissing) return RuleRefuse(rc);
    // The client buffer is looked at after a successful read alone, since otherwise it could hold
    // a different client. Type 0 matches neither letter below.
    const uint8_t type = rc == 0 ? db->clientRecord[kNameTypeOffset] : 0;
    if (type == 'C' || type == 'I') return kRulePassed;
    RuleContextColumnSet(call.session,
                         call.p(2) == 0
                             ? "Related_To_Id+Related_To_Number (Client_Id+Contact_Number)"
                             : "Related_From_Id+Related_From_Number (Client_Id+Contact_Number)");
    RuleContextSubjectSet(call.session, "COMPANY or PEOPLE");
    return RuleRefuse(kRuleNotInTable);
}

RuleVerdict RuleStandingLink(const RuleCall& call) {
    IsamDatabase* db = call.database;
    if (!db) return RuleRefuse(kDatabaseInvalid);
    const uint8_t* kindField = call.field(call.p(2), 2);
    const uint8_t* idField = call.field(call.p(0), 4);
    const uint8_t* standingField = call.field(call.p(1), 4);
    if (!kindField || !idField || !standingField || call.p(3) > 255)
        return RuleRefuse(kRuleUnexpected);
    const uint16_t kind = rdU16(kindField);
    // Kinds other than 3 and 4 need no link and pass.
    if (kind != 3 && kind != 4) return kRulePassed;
    uint8_t key[8];
    // The bytes are copied as they stand in the record, id first, so no conversion of byte order
    // is needed.
    std::memcpy(key, idField, 4);
    std::memcpy(key + 4, standingField, 4);
    uint16_t linkKind = 0;
    const int rc = RecordFieldU16(db, key, sizeof key, static_cast<uint8_t>(call.p(3)),
                                  static_cast<int8_t>(call.p(4)), &linkKind, call.p(5));
    if (rc) {
        ErrorContextSetTable(rc, call.cursor, call.p(15), DictRuleContext(call.rule, 1));
        return RuleRefuse(rc);
    }
    // Each kind demands its own kind of link: 3 goes with 6 and 4 with 7. Kind 3 with a link of 7
    // is refused as though the link did not exist.
    if ((kind == 3 && linkKind == 6) || (kind == 4 && linkKind == 7)) return kRulePassed;
    return RuleRefuse(kBtrvKeyNotFound);
}

RuleVerdict RuleCategoryClientKind(const RuleCall& call) {
    IsamDatabase* db = call.database;
    if (!db || !call.cursor) return RuleRefuse(kDatabaseInvalid);
    constexpr uint16_t kCompanies = 1, kIndividuals = 2, kContacts = 4;
    const uint16_t allowed = call.cursor->category.clientTypes;
    // A category open to all three client types, 1 + 2 + 4 = 7, needs no look at the client and
    // saves the read.
    if ((allowed & (kCompanies | kIndividuals | kContacts)) ==
        (kCompanies | kIndividuals | kContacts))
        return kRulePassed;
    const uint8_t* key = call.field(call.p(0), kIdFieldSize + 2);
    if (!key) return RuleRefuse(kRuleUnexpected);
    uint8_t clientKey[26];
    RuleClientKey(key, rdU16(key + kIdFieldSize), clientKey);
    char type = 0;
    const int rc = ClientFieldRead(db, clientKey, sizeof clientKey, static_cast<int8_t>(call.p(2)),
                                   call.p(3), 1, &type);
    if (rc) return RuleRefuse(rc);
    // The type is a digit character, not a bit, so each one is matched to its flag by hand. With
    // allowed = 5, companies and contacts, type '2' is refused with -4476. A type outside '1' to
    // '3' passes.
    if (type == '1' && !(allowed & kCompanies)) return RuleRefuse(-4475);
    if (type == '2' && !(allowed & kIndividuals)) return RuleRefuse(-4476);
    if (type == '3' && !(allowed & kContacts)) return RuleRefuse(-4477);
    return kRulePassed;
}

// Scans the stored relations that share the target entry and looks for one with the same source
// entry. Both ends are needed, so a relation with either id empty passes.
RuleVerdict RuleDuplicateRelation(const RuleCall& call) {
    IsamDatabase* db = call.database;
    if (!db) return RuleRefuse(kDatabaseInvalid);
    const uint8_t* to = call.field(call.p(0), kIdFieldSize);
    const uint8_t* toNumber = call.field(call.p(1), 2);
    const uint8_t* from = call.field(call.p(2), kIdFieldSize);
    const uint8_t* fromNumber = call.field(call.p(3), 2);
    if (!to || !toNumber || !from || !fromNumber) return RuleRefuse(kRuleUnexpected);
    if (IdEmpty(to) || IdEmpty(from)) return kRulePassed;
    constexpr uint16_t kRelatedKind = 14;
    constexpr uint16_t kToOffset = 8, kToNumberOffset = 32, kKindOffset = 42;
    constexpr uint16_t kFromOffset = 44, kFromNumberOffset = 68;
    const uint8_t file = CrmRoleFile(kDictRoleOppDetail);
    Scan scan(db, file, static_cast<uint16_t>(call.recordLength));
    if (scan.opened()) return RuleRefuse(scan.opened());
    // Rows are read up to the source number, which ends at byte 70, so a shorter buffer is refused
    // before the scan.
    if (scan.size() < kFromNumberOffset + 2u) return RuleRefuse(kRuleUnexpected);
    // Each read overwrites key, so the start value is kept apart: 26 bytes of id and number, then
    // the kind. The loop compares rows with it to see where the group ends.
    uint8_t start[28];
    RuleClientKey(to, rdU16(toNumber), start);
    wrU16(start + 26, kRelatedKind);
    uint8_t key[kKeyBufferSize] = {};
    std::memcpy(key, start, sizeof start);
    int rc = scan.read(kBtrGetGreaterOrEqual, key, 2);
    for (; rc == 0; rc = scan.read(kBtrGetNext, key, 2)) {
        const uint8_t* r = scan.record();
        // KeyCompare answers 1 for equal. The first row with another target, number or kind closes
        // the group.
        if (KeyCompare(1, r + kToOffset, start, 26) != 1 ||
            rdU16(r + kToNumberOffset) != rdU16(toNumber) || rdU16(r + kKindOffset) != kRelatedKind)
            break;
        // The comparison of the source ids stops at a terminator, so bytes behind it do not
        // matter.
        if (strncmp(reinterpret_cast<const char*>(r + kFromOffset),
                    reinterpret_cast<const char*>(from), kIdFieldSize) == 0 &&
            rdU16(r + kFromNumberOffset) == rdU16(fromNumber)) {
            RuleContextColumnSet(call.session, "Duplicate Relation Already exists in Table");
            RuleContextSubjectSet(call.session, "RELATED_ENTRIES");
            return RuleRefuse(-4488);
        }
    }
    return rc == 0 || EndOfScan(rc) ? kRulePassed : RuleRefuse(rc);
}

// Two conditions must hold: the competitor is listed among the opportunity's details of kind p7,
// and, outside group mode, its client record is not private. The second check is reached only
// after the first has succeeded.
RuleVerdict RuleCompetitor(const RuleCall& call) {
    IsamDatabase* db = call.database;
    if (!db) return RuleRefuse(kDatabaseInvalid);
    constexpr uint16_t kKeySize = kIdFieldSize + 2;
    constexpr int32_t kRuleNoSuchCompetitor = -4445;
    constexpr int32_t kRulePublicOnly = -4451;  // "Public Client Only For Competitor"
    constexpr uint16_t kDetailKindOffset = 42;
    const uint8_t* opp = call.field(call.p(0), kKeySize);
    const uint8_t* competitor = call.field(call.p(2), kKeySize);
    const uint16_t at = call.p(6);
    const uint16_t kind = call.p(7);
    if (!opp || !competitor || call.p(1) != kKeySize || call.p(3) != kKeySize)
        return RuleRefuse(kRuleUnexpected);
    if (IdEmpty(competitor) && call.p(8) == 1) return kRulePassed;

    // Ids compare as text without case, the numbers after them byte for byte (KeyCompare).
    uint8_t oppKey[kKeySize], competitorKey[kKeySize];
    RuleClientKey(opp, rdU16(opp + kIdFieldSize), oppKey);
    RuleClientKey(competitor, rdU16(competitor + kIdFieldSize), competitorKey);
    const uint8_t file = CrmRoleFile(kDictRoleOppDetail);
    const DictRecord* f = DictFileRecord(file);
    const uint32_t recordLength = f ? DictFileRecordLength(f) : 0;
    // The three fields compared in each row must lie inside the record. The sum with p6 is made in
    // more than 16 bits, so 65535 + 26 gives 65561 and is refused instead of wrapping to 25.
    if (recordLength > 65535 || at + uint32_t{kKeySize} > recordLength ||
        kOppDetailOppIdOffset + kKeySize > recordLength || kDetailKindOffset + 2u > recordLength)
        return RuleRefuse(kRuleUnexpected);
    Scan scan(db, file, static_cast<uint16_t>(recordLength));
    if (scan.opened()) return RuleRefuse(scan.opened());
    uint8_t key[kKeyBufferSize] = {};
    std::memcpy(key, oppKey, kKeySize);
    // The kind follows the 26 bytes of id and number, so the scan starts at the first detail of
    // this kind for the opportunity.
    wrU16(key + kKeySize, kind);
    const int8_t keyNumber = static_cast<int8_t>(call.p(5));
    bool found = false;
    int rc = scan.read(kBtrGetGreaterOrEqual, key, keyNumber);
    for (; rc == 0; rc = scan.read(kBtrGetNext, key, keyNumber)) {
        const uint8_t* r = scan.record();
        // Only the details of this opportunity and kind.
        if (!KeyCompare(1, r + kOppDetailOppIdOffset, oppKey, kKeySize) ||
            rdU16(r + kDetailKindOffset) != kind)
            break;
        if (KeyCompare(1, r + at, competitorKey, kKeySize)) {
            found = true;
            break;
        }
    }
    // Leaving the group or reaching the end means that the competitor is not listed; a genuine
    // read failure keeps its own code.
    if (!found) return RuleRefuse(rc == 0 || EndOfScan(rc) ? kRuleNoSuchCompetitor : rc);

    if (call.session && call.session->groupMode) return kRulePassed;
    uint8_t privateFlag[2] = {};
    rc = ClientFieldRead(db, competitorKey, kKeySize, static_cast<int8_t>(call.p(9)), call.p(4), 2,
                         privateFlag);
    // A listed competitor whose client record is gone is reported just like one that is not
    // listed.
    if (EndOfScan(rc)) return RuleRefuse(kRuleNoSuchCompetitor);
    if (rc) return RuleRefuse(rc);
    return rdU16(privateFlag) != 0 ? RuleRefuse(kRulePublicOnly) : kRulePassed;
}

// Member 0 means that nobody is assigned and passes. Other members are judged against the team of
// the opportunity, with 65535 and 65534 acting as markers instead of ordinary member numbers.
RuleVerdict RuleResponsibleMember(const RuleCall& call) {
    IsamDatabase* db = call.database;
    if (!db) return RuleRefuse(kDatabaseInvalid);
    constexpr uint16_t kCompletedOffset = 118;
    constexpr uint16_t kSingleUserTeam = 65535, kCompletedMember = 65534;
    const uint8_t* memberField = call.field(call.p(2), 2);
    const uint8_t* completedField = call.field(kCompletedOffset, 2);
    const uint8_t* key = call.field(call.p(0), kIdFieldSize + 2);
    if (!memberField || !completedField || !key) return RuleRefuse(kRuleUnexpected);
    const uint16_t member = rdU16(memberField);
    const bool completed = rdU16(completedField) != 0;
    if (member == 0) return kRulePassed;
    uint16_t team = 0;
    // The opportunity is read before the completed marker is considered, so even a completed
    // record is refused when its opportunity cannot be read.
    int rc = OpportunityRecordGet(db, key, rdU16(key + kIdFieldSize),
                                  static_cast<int8_t>(call.p(4)), &team, nullptr, nullptr, nullptr);
    if (rc) {
        ErrorContextSetTable(rc, call.cursor, DictRuleContext(call.rule, 0),
                             DictRuleContext(call.rule, 2));
        return RuleRefuse(rc);
    }
    if (completed && member == kCompletedMember) return kRulePassed;
    // A team of 65535 has no member list to search: member 65535 is the one that fits, and
    // another, such as 3, is refused with code 0.
    if (team == kSingleUserTeam) return member == kSingleUserTeam ? kRulePassed : RuleRefuse(0);
    rc = TeamRecordExists(db, team, member, 2);
    if (rc == 0) return kRulePassed;
    ErrorContextSetTable(rc, call.cursor, call.p(15), DictRuleContext(call.rule, 1));
    return RuleRefuse(rc);
}
