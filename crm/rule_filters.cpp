// Operations of the row filters (event 3), the field setters (events 5, 8 and 9) and the small
// ownership checks that the interpreter answers itself. Fields are taken from the record image
// only through RuleCall::field, so a rule whose parameters reach past the record leaves it
// alone: such a filter hides the row, such a setter refuses. Lookups of other records go
// through record_access.h, with the context's own handles or borrowed ones.
#include "crm/rule_filters.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "crm/btrieve_gateway.h"
#include "crm/crm_files.h"
#include "crm/record_access.h"
#include "crm/record_cascades.h"
#include "crm/storage_values.h"

namespace {

constexpr uint16_t kTypeBytes = 10;   // a parameter type: bytes (one-byte text)
constexpr uint16_t kTypeU16 = 5;      // a u16 field
constexpr uint16_t kTypeU32 = 4;      // a u32 field
constexpr uint16_t kTypeU32Id = 14;   // a u32 id field
constexpr size_t kValueBytesAt = 13;  // parameter p3 as bytes within the rule record
constexpr size_t kIdWidth = 24;       // client and opportunity ids
constexpr size_t kUserWidth = 12;     // user ids and owners
constexpr uint16_t kFirstAddressNumber = 60000;
// Stored in the first two bytes of a region to show that RuleNotesUpgrade has already shifted it.
constexpr uint16_t kGroupMarker = 65535;
// Twenty digits and the closing NUL.
constexpr uint16_t kReverseTargetSize = 21;
// First byte of a creator id that RuleNotesUpgrade replaces with the session's default user.
constexpr uint8_t kLegacyCreatorMark = 0xE2;
constexpr uint16_t kActivityStatusOffset = 70;
constexpr uint16_t kCategoryCodeOffset = 26;
// The 24 bytes of the id followed by the u16 number, as RuleClientKey fills them.
constexpr uint16_t kClientKeySize = 26;

// A length of 0 counts as all zero.
bool allZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Without a session the answer is no, so callers need no check of their own.
bool inGroupMode(const RuleCall& c) { return c.session && c.session->groupMode != 0; }

// The p1 bytes at p0 compared with the rule record's bytes from parameter p3 on: 1 equal,
// 0 different, -1 when either does not fit.
int bytesEqualValue(const RuleCall& c) {
    const uint16_t length = c.p(1);
    const uint8_t* f = c.field(c.p(0), length);
    // The second test keeps the comparison inside the rule record, where the value starts at byte
    // 13.
    if (!f || length > kDictRecordSize - kValueBytesAt) return -1;
    return std::memcmp(f, c.rule->bytes + kValueBytesAt, length) == 0 ? 1 : 0;
}

// Writes the login user id into a 12-byte field, zero-padded.
void putUserId(const RuleCall& c, uint8_t* f) {
    // Clearing first leaves no remains of a longer id, and the copy stops at 11 bytes so that the
    // twelfth stays NUL. The database must not be null here.
    std::memset(f, 0, kUserWidth);
    std::memcpy(f, c.database->login.userId, strnlen(c.database->login.userId, kUserWidth - 1));
}

// The record length of a dictionary file.
uint16_t fileLength(uint8_t fileNumber) {
    // An unknown file gives 0, and a length above 65535 is capped to fit the result.
    const DictRecord* f = DictFileRecord(fileNumber);
    uint32_t n = f ? DictFileRecordLength(f) : 0;
    return static_cast<uint16_t>(n > 65535 ? 65535 : n);
}

}  // namespace

// Row filters.

uint16_t RuleFieldEquals(const RuleCall& c) {
    // A filter answers 1 to hide the row and 0 to keep it, so a row whose field equals the rule's
    // value is hidden. p2 tells how the field is read, and a type not listed here hides the row.
    switch (c.p(2)) {
        // The test against 0 also catches -1, so a value that does not fit hides the row just as
        // an equal one does.
        case kTypeBytes: return bytesEqualValue(c) != 0 ? 1 : 0;
        case kTypeU16: {
            const uint8_t* f = c.field(c.p(0), 2);
            return !f || rdU16(f) == c.p(3) ? 1 : 0;
        }
        case kTypeU32:
        case kTypeU32Id: {
            const uint8_t* f = c.field(c.p(0), 4);
            return !f || rdU32(f) == c.p(3) ? 1 : 0;
        }
        default: return 1;
    }
}

// Keeps the row on an exact match alone: both 0 (different) and -1 (does not fit) hide it.
uint16_t RuleFieldDiffers(const RuleCall& c) { return bytesEqualValue(c) == 1 ? 0 : 1; }

// Hides the row when the field lies outside p3 to p4; both limits belong to the range.
uint16_t RuleFieldOutside(const RuleCall& c) {
    switch (c.p(2)) {
        case kTypeBytes: {
            const uint8_t* f = c.field(c.p(0), 1);
            if (!f) return 1;
            // Bytes compare as signed numbers, unlike the u16 case below. With the limits 0xFF and
            // 5 the range is -1 to 5, so a byte of 0xFF is kept and 0xFE, which is -2, is hidden.
            const int8_t v = static_cast<int8_t>(f[0]);
            const int8_t low = static_cast<int8_t>(c.p(3) & 0xFF);
            const int8_t high = static_cast<int8_t>(c.p(4) & 0xFF);
            return v < low || v > high ? 1 : 0;
        }
        case kTypeU16: {
            const uint8_t* f = c.field(c.p(0), 2);
            if (!f) return 1;
            const uint16_t v = rdU16(f);
            return v < c.p(3) || v > c.p(4) ? 1 : 0;
        }
        default: return 1;
    }
}

// Lets one record appear as several rows, one for each filled slot. It searches from *index on and
// leaves the index at the slot found; RuleSlotRead then copies that slot and moves the index past
// it. With four slots and just slot 1 filled, the first call stops at 1, and the next call,
// starting at 2, finds nothing and answers 1.
uint16_t RuleSlotFirst(const RuleCall& c) {
    const uint16_t size = c.p(4);
    const uint16_t count = c.p(5);
    // The product is formed in 32 bits, which hold even 65535 times 65535.
    const uint8_t* slots = c.field(c.p(0), static_cast<uint32_t>(size) * count);
    if (!slots || size == 0 || count == 0) return 1;
    const uint16_t start = c.index ? *c.index : 0;
    for (uint16_t i = start; i < count; ++i) {
        if (!allZero(slots + static_cast<size_t>(i) * size, size)) {
            if (c.index) *c.index = i;
            return 0;
        }
    }
    // A record whose slots are all empty is shown once, at its last slot.
    if (start == 0) {
        // Pointing at the last slot makes the single row end the record: with four slots the index
        // is 3, reading moves it to 4, and the next search has nothing left and hides.
        if (c.index) *c.index = static_cast<uint16_t>(count - 1);
        return 0;
    }
    return 1;
}

// Answers the number of bytes in the slot, or 1 when the slot does not fit the record. The index
// advances even when there is no output buffer.
uint16_t RuleSlotRead(const RuleCall& c) {
    const uint16_t size = c.p(1);
    const uint16_t index = c.index ? *c.index : 0;
    const uint8_t* slot = c.field(c.p(0) + static_cast<uint32_t>(index) * size, size);
    if (!slot) return 1;
    if (c.out) std::memcpy(c.out, slot, size);
    if (c.index) ++*c.index;
    return size;
}

uint16_t RuleOwnerOnly(const RuleCall& c) {
    if (RuleIsDefaultUser(c.database)) return 0;
    const uint8_t* owner = c.field(c.p(0), kUserWidth);
    // An owner field that does not fit hides the row, as another user's id does.
    return owner && RuleIsUser(c.database, owner, kUserWidth) ? 0 : 1;
}

// Hides a note whose two ids are the same user, unless that user is the one logged in. With "ANN"
// in both fields just ANN sees it; with "ANN" and "BOB" the filter hides it from nobody.
uint16_t RulePersonalNote(const RuleCall& c) {
    const uint8_t* a = c.field(c.p(0), kUserWidth);
    const uint8_t* b = c.field(c.p(1), kUserWidth);
    if (!a || !b) return 1;
    char first[kUserWidth + 1], second[kUserWidth + 1];
    RuleIdText(a, kUserWidth, first);
    RuleIdText(b, kUserWidth, second);
    return rcCpCompareNoCase(first, second) == 0 && !RuleIsUser(c.database, a, kUserWidth) ? 1 : 0;
}

// The row is kept if the cursor has a column for the category code at offset 26.
uint16_t RuleCategoryColumn(const RuleCall& c) {
    const uint8_t* code = c.field(kCategoryCodeOffset, 2);
    return code && CursorHasCategoryColumn(c.cursor, rdU16(code)) ? 0 : 1;
}

// Runs among the filters but answers 0 on every path, so it hides no row. Its work is to change
// the record image in place when the session is in group mode.
uint16_t RuleNotesUpgrade(const RuleCall& c) {
    if (!inGroupMode(c)) return 0;
    const uint16_t block = c.p(1);
    const uint16_t moved = c.p(2);
    uint8_t* region = c.field(c.p(0), static_cast<uint32_t>(block) + moved);
    // The region must hold the p1 bytes of the new block and the p2 bytes that move, and at least
    // the two bytes of the marker.
    if (!region || static_cast<uint32_t>(block) + moved < 2) return 0;
    // A region that carries the marker was shifted before; shifting it again would push its
    // contents out of place.
    if (rdU16(region) == kGroupMarker) return 0;
    // The two ranges may overlap, hence memmove, and the move must come before the clearing. With
    // p1 at 4 and p2 at 10, bytes 0 to 9 go to 4 to 13, bytes 0 to 3 are cleared, and the marker
    // takes bytes 0 and 1.
    std::memmove(region + block, region, moved);
    std::memset(region, 0, block);
    wrU16(region, kGroupMarker);
    uint8_t* creator = c.field(c.p(3), kUserWidth);
    uint8_t* owner = c.field(c.p(4), kUserWidth);
    // The owner is copied before the creator may be replaced below, so it receives the creator as
    // it stood in the record.
    if (creator && owner) std::memmove(owner, creator, kUserWidth);
    if (creator && creator[0] == kLegacyCreatorMark && c.session) {
        std::memset(creator, 0, kUserWidth);
        std::memcpy(creator, c.session->defaultUserId,
                    strnlen(c.session->defaultUserId, kUserWidth - 1));
    }
    return 0;
}

// Field setters.

uint16_t RuleFillEmpty(const RuleCall& c) {
    // A setter answers 1 to refuse the write and 0 to let it go on, whether or not it changed
    // anything.
    uint8_t* target = c.field(c.p(0), c.p(1));
    const uint8_t* source = c.field(c.p(2), c.p(1));
    if (!target || !source) return 1;
    // One byte that is not zero is enough to keep the target. The move allows source and target to
    // overlap.
    if (allZero(target, c.p(1))) std::memmove(target, source, c.p(1));
    return 0;
}

uint16_t RuleEndDate(const RuleCall& c) {
    const uint8_t* start = c.field(c.p(0), kStoredDateSize);
    const uint8_t* seconds = c.field(c.p(1), 4);
    uint8_t* end = c.field(c.p(2), kStoredDateSize);
    if (!start || !seconds || !end) return 1;
    // A start whose first four bytes are zero counts as no date, and the end keeps what it held.
    if (rdU32(start) != 0) {
        // The sum is built in a local buffer, so the start is not overwritten while it is still
        // being read.
        uint8_t date[kStoredDateSize];
        DateAddSeconds(start, rdU32(seconds), date);
        std::memcpy(end, date, sizeof date);
    }
    return 0;
}

uint16_t RulePrivateOwner(const RuleCall& c) {
    uint8_t* owner = c.field(c.p(0), kUserWidth);
    const uint8_t* flag = c.field(c.p(1), 2);
    if (!owner || !flag) return 1;
    // A flag other than 1, or the default user as the writer, leaves the owner as given.
    if (rdU16(flag) != 1 || RuleIsDefaultUser(c.database)) return 0;
    // The writer becomes the owner only of an entry that this write makes private: an insert,
    // or an update of an entry that was not private. An edit of a private entry, by a user who
    // may see it, keeps its owner.
    const uint8_t* before = c.before(c.p(1), 2);
    // When the state before the write is not known, because there is no cursor or no earlier flag,
    // the entry counts as newly private.
    const bool madePrivate =
        !c.cursor || c.cursor->writeMode != kWriteUpdate || !before || rdU16(before) != 1;
    if (!madePrivate) return 0;
    // In group mode an owner already given is kept and just an empty one is filled; outside it the
    // user replaces any owner.
    if (!inGroupMode(c) || owner[0] == 0) putUserId(c, owner);
    return 0;
}

uint16_t RuleRecordId(const RuleCall& c) {
    uint8_t* machine = c.field(c.p(0), 4);
    uint8_t* sequence = c.field(c.p(1), 4);
    if (!machine || !sequence || !c.database) return 1;
    // Each half of the id is filled on its own and only while it is zero, so a record that arrives
    // with an id keeps it and draws no sequence number.
    if (rdU32(machine) == 0) wrU32(machine, c.database->machineDbNumber);
    if (rdU32(sequence) == 0) {
        uint32_t next = 0;
        // The range of p2 is tested first, so SequenceNext is not called with a file number cut to
        // one byte.
        if (c.p(2) > 255 ||
            SequenceNext(c.database, static_cast<uint8_t>(c.p(2)), nullptr, &next) != 0)
            return 1;
        wrU32(sequence, next);
    }
    return 0;
}

uint16_t RuleConstant(const RuleCall& c) {
    // With p3 at 1 the constant applies in group mode alone; elsewhere the write goes on
    // unchanged.
    if (c.p(3) == 1 && !inGroupMode(c)) return 0;
    if (c.p(2) == kTypeU16) {
        uint8_t* f = c.field(c.p(0), 2);
        if (!f) return 1;
        wrU16(f, c.p(1));
    } else {
        uint8_t* f = c.field(c.p(0), 1);
        if (!f) return 1;
        // Any type but u16 stores one byte, so a p1 of 0x0141 leaves 0x41.
        f[0] = static_cast<uint8_t>(c.p(1) & 0xFF);
    }
    return 0;
}

// Stores the digits of a phone number from last to first and drops all other characters: "(555)
// 12-34" becomes "4321555".
uint16_t RuleReversePhone(const RuleCall& c) {
    const uint16_t last = c.p(1);
    // p1 is the index of the last byte, so the text is one byte longer than p1.
    const uint8_t* text = c.field(c.p(0), static_cast<uint32_t>(last) + 1);
    uint8_t* target = c.field(c.p(2), kReverseTargetSize);
    if (!text || !target) return 1;
    // The text ends at its NUL: bytes after it are leftovers, not digits of this number. The
    // digits go into the cleared bytes only, so the target always ends within them.
    const size_t length = strnlen(reinterpret_cast<const char*>(text), last + 1u);
    uint8_t digits[kReverseTargetSize] = {};
    size_t used = 0;
    // Stops after 20 digits. As the walk starts at the end, a longer number loses its leading
    // digits and keeps its final ones.
    for (size_t i = length; i-- > 0 && used < kReverseTargetSize - 1;)
        if (text[i] >= '0' && text[i] <= '9') digits[used++] = text[i];
    std::memcpy(target, digits, kReverseTargetSize);
    return 0;
}

// Fills with 0xFF the value fields that the category's kind does not use, so that just the bytes
// belonging to that kind keep their contents.
uint16_t RuleCategoryFill(const RuleCall& c) {
    const uint32_t first = c.p(1);
    const uint32_t number = c.p(2);
    // The value fields are one run: 12 bytes and then the p4 bytes of the text.
    const uint32_t span = static_cast<uint32_t>(c.p(4)) + 12;
    uint8_t* fields = c.field(first, span);
    if (!fields || !c.cursor) return 1;
    switch (c.cursor->category.valueKind) {
        case kCategoryList: std::memset(fields, 0xFF, span); break;
        case kCategoryDate: {
            if (span < 4) return 1;
            // The date is in the first four bytes, which stay.
            std::memset(fields + 4, 0xFF, span - 4);
            break;
        }
        case kCategoryNumber: {
            uint8_t* kept = c.field(number, 8);
            if (!kept) return 1;
            // The number is set aside, the whole run is filled, and the number is put back. This
            // works wherever in the run its 8 bytes lie.
            uint8_t value[8];
            std::memcpy(value, kept, sizeof value);
            std::memset(fields, 0xFF, span);
            std::memcpy(kept, value, sizeof value);
            break;
        }
        // The text follows the first 12 bytes, so the fill ends there.
        case kCategoryText: std::memset(fields, 0xFF, span < 12 ? span : 12); break;
        default: break;
    }
    return 0;
}

uint16_t RuleClientNeeded(const RuleCall& c) {
    const uint8_t* text = c.field(c.p(0), 1);
    const uint8_t* kind = c.field(c.p(1), 2);
    if (!text || !kind) return 1;
    // Refuses when the text is empty while the u16 at p1 is not 0; either condition alone passes.
    return text[0] == 0 && rdU16(kind) != 0 ? 1 : 0;
}

uint16_t RuleEmptyOwner(const RuleCall& c) {
    const uint16_t length = c.p(1);
    uint8_t* f = c.field(c.p(0), length);
    // A length of 0 is refused here because the length less one, used below, would wrap.
    if (!f || length == 0 || !c.database) return 1;
    if (f[0] != 0) return 0;
    // At most length - 1 bytes are copied, which leaves room for the NUL. Bytes after that NUL
    // keep their old contents.
    const size_t n = strnlen(c.database->login.userId, length - 1u);
    std::memcpy(f, c.database->login.userId, n);
    f[n] = 0;
    return 0;
}

uint16_t RuleCreatorOnly(const RuleCall& c) {
    const uint8_t* id = c.field(c.p(0), kUserWidth);
    if (!id || !c.database) return 1;
    // The restriction applies to users whose login has privateEntry set; others pass whoever the
    // creator is.
    if (c.database->login.privateEntry == 0) return 0;
    if (RuleIsUser(c.database, id, kUserWidth) || RuleIsGroupOfUser(c.database, id, kUserWidth))
        return 0;
    return 1;
}

uint16_t RuleSubTypeFixed(const RuleCall& c) {
    const uint8_t* f = c.field(c.p(0), 2);
    if (!f) return 1;
    // A value of 0 passes for everyone, any other value for the default user alone.
    return rdU16(f) != 0 && !RuleIsDefaultUser(c.database) ? 1 : 0;
}

// Operations of the common exit.

RuleVerdict RulePrivateEntryCheck(const RuleCall& c) {
    IsamDatabase* db = c.database;
    if (!db) return RuleRefuse(kRuleUnexpected);
    // These users pass before any field is read, so for them even parameters past the record do
    // not refuse.
    if (db->seePrivate || RuleIsDefaultUser(db)) return kRulePassed;
    uint16_t number = 0;
    if (c.p(1) != kRuleAbsentField) {
        const uint8_t* n = c.field(c.p(1), 2);
        if (!n) return RuleRefuse(kRuleUnexpected);
        number = rdU16(n);
    }
    const uint16_t mode = c.p(5);
    // Chooses where the flag and owner come from. In mode 1, number 0 uses the row itself, and
    // number 5 uses the row in group mode but the client record outside it; number 60001 uses the
    // client record in both. Mode 2 uses the row in group mode alone, and any other mode uses the
    // client record.
    const bool fromRecord =
        (mode == 1 && number == 0) ||
        (inGroupMode(c) && (mode == 2 || (mode == 1 && number < kFirstAddressNumber)));
    uint16_t privateFlag = 0;
    const uint8_t* owner = nullptr;
    if (fromRecord) {
        const uint8_t* flag = c.field(c.p(3), 2);
        owner = c.field(c.p(4), kUserWidth);
        if (!flag || !owner) return RuleRefuse(kRuleUnexpected);
        privateFlag = rdU16(flag);
    } else {
        const uint8_t* id = c.field(c.p(0), kIdWidth);
        if (!id) return RuleRefuse(kRuleUnexpected);
        uint8_t key[kClientKeySize];
        RuleClientKey(id, number, key);
        // An entry whose client record cannot be read is shown.
        if (c.p(2) > 127 || !db->clientRecord ||
            ClientRecordGet(db, key, sizeof key, static_cast<int8_t>(c.p(2))) != 0)
            return kRulePassed;
        privateFlag = rdU16(db->clientRecord + kClientPrivateOffset);
        // This points into the context's client buffer and holds until the next client record is
        // read there.
        owner = db->clientRecord + kClientOwnerOffset;
        // A new row under an entry that the user may not see: the entry is taken as one that
        // does not exist, which the row's reference check refuses as it refuses an unknown
        // one, so that the refusal does not tell that the entry exists.
        if (c.cursor && c.cursor->writeMode == kWriteInsert) return kRulePassed;
    }
    return RuleEntryHidden(db, privateFlag, owner) ? RuleRefuse(kRulePrivateEntry) : kRulePassed;
}

RuleVerdict RuleTeamMember(const RuleCall& c) {
    IsamDatabase* db = c.database;
    if (!db) return RuleRefuse(kRuleUnexpected);
    if (RuleIsDefaultUser(db)) return kRulePassed;
    const uint8_t* id = c.field(c.p(0), kIdWidth);
    const uint8_t* number = c.field(c.p(1), 2);
    if (!id || !number || c.p(2) > 127 || c.p(4) > 127) return RuleRefuse(kRuleUnexpected);
    // Copying up to the NUL into a cleared buffer drops leftovers behind the id, which would
    // otherwise become part of the lookup.
    uint8_t oppId[kIdWidth] = {};
    std::memcpy(oppId, id, strnlen(reinterpret_cast<const char*>(id), kIdWidth - 1));
    uint16_t team = 0;
    int rc = OpportunityRecordGet(db, oppId, rdU16(number), static_cast<int8_t>(c.p(2)), &team,
                                  nullptr, nullptr, nullptr);
    // Membership is checked only once the opportunity has been read and its team is known.
    // Whichever of the two calls fails gives the code of the refusal.
    if (rc == 0) rc = TeamMemberCheck(db, team, db->login.userId, static_cast<int8_t>(c.p(4)));
    return rc == 0 ? kRulePassed : RuleRefuse(rc);
}

RuleVerdict RuleAppliedActivity(const RuleCall& c) {
    const uint8_t* status = c.field(kActivityStatusOffset, 2);
    // The whole record is checked, not just the status, because the call below gets the record
    // itself and no length.
    if (!status || !c.database || !c.field(0, kOppDetailRecordSize))
        return RuleRefuse(kRuleUnexpected);
    if (rdU16(status) != kActivityApplied) return kRulePassed;
    // Without a to-do entry the row is shown as it is; another failure hides it.
    int rc = OppActivityFromHotlist(c.database, c.record);
    if (rc == 0 || rc == kBtrvKeyNotFound || rc == kBtrvEndOfFile) return kRulePassed;
    return RuleRefuse(rc);
}

// Sets and checks a two-character type: the first character is the row's own kind from p5, the
// second is the kind of the client's main record. A main record leaves the second empty.
RuleVerdict RuleRecordType(const RuleCall& c) {
    IsamDatabase* db = c.database;
    uint8_t* type = c.field(c.p(0), 2);
    const uint8_t* numberField = c.field(c.p(1), 2);
    const uint8_t* id = c.field(c.p(2), kIdWidth);
    if (!db || !type || !numberField || !id || c.p(4) > 127) return RuleRefuse(kRuleUnexpected);
    const uint16_t number = rdU16(numberField);
    const uint8_t own = static_cast<uint8_t>(c.p(5) & 0xFF);
    // The column is named before the checks so that a refusal below points at it; success clears
    // it at the end.
    RuleContextColumnSet(c.session, " Rec_Type");

    // Refuses a main record that brings a second character, and on the next line a numbered record
    // that claims to be a '2'.
    if (number == 0 && type[0] == own && type[1] != 0) return RuleRefuse(0);
    if (number != 0 && type[0] == '2') return RuleRefuse(0);
    // An empty type on a main record becomes '2' when p5 is '3', and no main record is looked up
    // for it.
    if (type[0] == 0 && own == '3' && number == 0) {
        type[0] = '2';
    } else if (!(number == 0 && type[0] == '2')) {
        type[0] = own;
        uint8_t key[kClientKeySize];
        RuleClientKey(id, 0, key);
        uint8_t mainKind = 0;
        int rc = RuleVisibleClientField(db, key, sizeof key, static_cast<int8_t>(c.p(4)),
                                        kClientRecordTypeOffset, 1, &mainKind);
        if (rc != 0) return RuleRefuse(rc);
        // An empty second character is filled from the main record, a given one must agree with
        // it. With p5 at '3' and a main record of kind '1', an empty type becomes "31", while a
        // given "32" is refused.
        if (type[1] == 0)
            type[1] = mainKind;
        else if (type[1] != mainKind)
            return RuleRefuse(0);
    }
    if (type[0] == '1' || (type[0] == '4' && type[1] == '1')) {
        // For these types the column at p6 may not be written: a value set for it in the cursor
        // refuses, with a text that names the column.
        const IsamColumn* column = CursorColumn(c.cursor, c.p(6));
        if (column && column->valueSet) {
            char text[kErrorColumnMax + 1] = " NOT UPDATEABLE : ";
            size_t used = std::strlen(text);
            // A long column name is cut at kErrorColumnMax; the buffer has one byte more for the
            // NUL.
            for (const char* n = column->name; *n && used < kErrorColumnMax; ++n) text[used++] = *n;
            text[used] = '\0';
            RuleContextColumnSet(c.session, text);
            return RuleRefuse(0);
        }
    }
    RuleContextColumnSet(c.session, "");
    return kRulePassed;
}

RuleVerdict RuleMainPrivacy(const RuleCall& c) {
    IsamDatabase* db = c.database;
    uint8_t* flag = c.field(c.p(0), 2);
    const uint8_t* number = c.field(c.p(1), 2);
    const uint8_t* id = c.field(c.p(2), kIdWidth);
    uint8_t* owner = c.field(c.p(7), kUserWidth);
    if (!db || !flag || !number || !id || !owner || c.p(4) > 127)
        return RuleRefuse(kRuleUnexpected);
    // A main record has its own privacy. In group mode, or when p6 is not 1, a numbered record
    // keeps the values it was given.
    if (rdU16(number) == 0 || inGroupMode(c) || c.p(6) != 1) return kRulePassed;
    // p0 and p7 serve as offsets in the row and in the main record alike, so they must also fit
    // the context's client buffer.
    if (!db->clientRecord || static_cast<uint32_t>(c.p(0)) + 2 > db->clientRecordSize ||
        static_cast<uint32_t>(c.p(7)) + kUserWidth > db->clientRecordSize)
        return RuleRefuse(kRuleUnexpected);
    uint8_t key[kClientKeySize];
    RuleClientKey(id, 0, key);
    int rc = RuleVisibleClientGet(db, key, sizeof key, static_cast<int8_t>(c.p(4)));
    if (rc != 0) return RuleRefuse(rc);
    // Flag and owner are taken together, replacing whatever the writer put in the row.
    std::memcpy(flag, db->clientRecord + c.p(0), 2);
    std::memcpy(owner, db->clientRecord + c.p(7), kUserWidth);
    return kRulePassed;
}

RuleVerdict RuleNextNumber(const RuleCall& c) {
    IsamDatabase* db = c.database;
    const uint8_t* id = c.field(c.p(0), kIdWidth);
    uint8_t* numberField = c.field(c.p(1), 2);
    const uint8_t* type = c.field(c.p(6), 2);
    if (!db || !id || !numberField || !type || c.p(3) > 127) return RuleRefuse(kRuleUnexpected);
    // A main record (type "1" or "2", second character empty) and a given number need none.
    const uint16_t kind = rdU16(type);
    if (kind == '1' || kind == '2' || rdU16(numberField) > 0) return kRulePassed;

    const int8_t keyNumber = static_cast<int8_t>(c.p(3));
    const uint16_t counterOffset = c.p(4);
    const uint8_t clientFile = CrmRoleFile(kDictRoleClient);
    const uint16_t clientLength = fileLength(clientFile);
    // The buffer must hold a full client record, because the main record is later rewritten in its
    // whole length, and the counter must lie within it.
    if (!db->clientRecord || !db->clientFile || clientLength > db->clientRecordSize ||
        static_cast<uint32_t>(counterOffset) + 2 > clientLength)
        return RuleRefuse(kRuleUnexpected);

    uint8_t mainKey[kClientKeySize];
    RuleClientKey(id, 0, mainKey);
    uint8_t counterBytes[2] = {};
    int rc = RuleVisibleClientField(db, mainKey, sizeof mainKey, keyNumber, counterOffset, 2,
                                    counterBytes);
    // Without a main record there is no counter to draw from, and the row passes with its number
    // still 0.
    if (rc == kBtrvKeyNotFound || rc == kBtrvEndOfFile) return kRulePassed;
    if (rc != 0) return RuleRefuse(rc);
    // The number is kept in 32 bits so that counting past 65535 is noticed instead of wrapping to
    // 0, the number of the main record.
    uint32_t number = rdU16(counterBytes);
    if (number < c.p(5)) number = c.p(5);

    // The numbers in use are looked up through a position block of their own, so that the
    // context's client handle is not moved by them.
    IsamOpenFile* lookup = nullptr;
    rc = CrmFileOpen(&db->files, clientFile, &lookup, nullptr);
    if (rc != 0) return RuleRefuse(rc);
    // Searches upwards from the counter for a free number. With the counter at 5 and numbers 5 and
    // 6 in use, 7 is taken and stored as the counter; the next call starts at 7, finds it in use
    // and takes 8.
    for (;;) {
        uint8_t key[kClientKeySize];
        RuleClientKey(id, static_cast<uint16_t>(number), key);
        if (!KeyExistsIn(db, key, lookup, sizeof key, keyNumber)) break;
        if (++number > 65535) break;
    }
    FileHandleRelease(lookup);
    if (number > 65535) return RuleRefuse(0);

    // The main record is read again, which also puts the context's client handle on it, and
    // rewritten in full with its journal.
    rc = ClientRecordGet(db, mainKey, sizeof mainKey, keyNumber);
    if (rc != 0) return RuleRefuse(rc);
    wrU16(db->clientRecord + counterOffset, static_cast<uint16_t>(number));
    rc = RecordUpdate(false, db, clientFile, db->clientFile, db->clientRecord, clientLength,
                      nullptr, keyNumber, nullptr);
    if (rc != 0) return RuleRefuse(rc);
    // The row gets its number last, once the main record has been rewritten, so a failure before
    // this leaves it at 0.
    wrU16(numberField, static_cast<uint16_t>(number));
    return kRulePassed;
}

RuleVerdict RuleNewClientId(const RuleCall& c) {
    IsamDatabase* db = c.database;
    uint8_t* id = c.field(c.p(0), kIdWidth);
    uint8_t* type = c.field(c.p(1), 1);
    if (!db || !id || !type || !c.cursor) return RuleRefuse(kRuleUnexpected);
    // A given id is kept, and the type is then left alone as well.
    if (id[0] != 0) return kRulePassed;
    // The first letter of the table name, in either case, decides the type: C gives '1', anything
    // else '2'.
    type[0] = rcCpUpper(static_cast<uint8_t>(c.cursor->tableName[0])) == 'C' ? '1' : '2';
    int rc = SeqIdGenerate(db, db->clientCounterDate, &db->clientCounter, kClientLetter, id);
    return rc == 0 ? kRulePassed : RuleRefuse(rc);
}

RuleVerdict RuleNewOppId(const RuleCall& c) {
    IsamDatabase* db = c.database;
    uint8_t* id = c.field(c.p(0), kIdWidth);
    if (!db || !id) return RuleRefuse(kRuleUnexpected);
    // An empty id is generated from the counter kept in the database context; a given one goes on
    // to the duplicate check below.
    if (id[0] == 0) {
        int rc = SeqIdGenerate(db, db->oppCounterDate, &db->oppCounter, kOppLetter, id);
        return rc == 0 ? kRulePassed : RuleRefuse(rc);
    }
    // The id is copied up to its NUL and padded with zeros, so bytes left behind the NUL cannot
    // make a known id look new.
    uint8_t given[kIdWidth] = {};
    std::memcpy(given, id, strnlen(reinterpret_cast<const char*>(id), kIdWidth - 1));
    return IdExists(db, given) ? RuleRefuse(kRuleDuplicateKey) : kRulePassed;
}
