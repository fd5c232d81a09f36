// The cross-column checks by check number, the column defaults by default kind and the rule
// hooks of events 5 to 10. A check reads the fields of the cursor's record buffer (and, on an
// update, of its before image) only within the record; partner chains are followed through
// the columns' partner numbers. Team, library and opportunity lookups go through
// record_access.h; the opportunity detail file is read through a handle borrowed for the call.
#include "crm/business_rules.h"

#include <cstring>
#include <initializer_list>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "crm/btrieve_gateway.h"
#include "crm/crm_files.h"
#include "crm/dictionary.h"
#include "crm/record_access.h"
#include "crm/rule_interpreter.h"
#include "crm/storage_values.h"
#include "crm/validation.h"

namespace {

// A user id fills 12 bytes with its closing NUL, so the copies below take at most 11 characters.
constexpr size_t kUserWidth = 12;
constexpr size_t kIdWidth = 24;
// Check 3 refuses an update that moves an opportunity from another team to this number.
constexpr uint16_t kSingleUserTeam = 65535;
constexpr uint32_t kNoStrategy = 4294967295u;
constexpr uint16_t kStepStatusFirst = 3337;
constexpr uint16_t kOpportunityStatusOpen = 2;
constexpr uint16_t kDetailKindCompetitor = 8;
constexpr uint16_t kDetailKindActivity = 1;
// Check 23 limits the name length only while the partner's value is below this number.
constexpr uint16_t kListItemLimit = 59950;
constexpr size_t kListItemNameMax = 29;
constexpr int8_t kTeamMemberKey = 1;
constexpr int8_t kDetailByKindKey = 2;
constexpr int8_t kDetailFullKey = 3;
constexpr uint16_t kLibraryItemSize = 474;
constexpr uint16_t kLibrarySubTypeOffset = 14;
constexpr uint16_t kLibraryScoreOffset = 28;
constexpr size_t kKeyBuffer = 256;

IsamSession* sessionOf(const IsamCursor* cursor) {
    return cursor && cursor->database ? cursor->database->session : nullptr;
}

// Reads cursor->database without a test, so the cursor and its database must be known to exist.
// levelOff gets that from finding a session first.
bool isDefaultUser(const IsamCursor* cursor) { return RuleIsDefaultUser(cursor->database); }
bool isUpdate(const IsamCursor* cursor) { return cursor->writeMode == kWriteUpdate; }
bool isInsert(const IsamCursor* cursor) { return cursor->writeMode == kWriteInsert; }

// The field of a column in a buffer of the cursor's record length, or nullptr.
uint8_t* fieldIn(const IsamCursor* cursor, uint8_t* buffer, const IsamColumn* column,
                 uint32_t length) {
    // The offset is tested before it is subtracted, so the unsigned difference cannot wrap. With a
    // record of 100 bytes and a column at 98, a length of 2 passes and a length of 4 gives
    // nullptr.
    if (!buffer || !column || column->storageOffset > cursor->recordLength ||
        length > cursor->recordLength - column->storageOffset)
        return nullptr;
    return buffer + column->storageOffset;
}
uint8_t* fieldOf(const IsamCursor* cursor, const IsamColumn* column, uint32_t length) {
    return fieldIn(cursor, cursor->record, column, length);
}
uint8_t* beforeOf(const IsamCursor* cursor, const IsamColumn* column, uint32_t length) {
    return fieldIn(cursor, cursor->beforeImage, column, length);
}

// A column that is missing or lies outside the record reads as 0, the same as a stored 0. Callers
// that must tell the two apart ask fieldOf themselves.
uint16_t u16Of(const IsamCursor* cursor, const IsamColumn* column) {
    const uint8_t* f = fieldOf(cursor, column, 2);
    return f ? rdU16(f) : 0;
}
uint32_t u32Of(const IsamCursor* cursor, const IsamColumn* column) {
    const uint8_t* f = fieldOf(cursor, column, 4);
    return f ? rdU32(f) : 0;
}

// One step along a partner chain. A null column gives null again, so a chain can be walked to its
// end and tested once. Number 0 is followed like any other, so a caller for which 0 means "no
// partner" has to test it first.
const IsamColumn* partnerOf(const IsamCursor* cursor, const IsamColumn* column) {
    return column ? CursorColumn(cursor, column->partner) : nullptr;
}

// The cursor's rowCount serves as the number of its columns here. The comparison ignores case and
// the first match wins.
const IsamColumn* columnNamed(const IsamCursor* cursor, const char* name) {
    for (uint16_t n = 0; n < cursor->rowCount; ++n) {
        const IsamColumn* column = CursorColumn(cursor, n);
        if (column && rcCpCompareNoCase(column->name, name) == 0) return column;
    }
    return nullptr;
}

// The u16 of a partner's stored value, zero-extended when it is shorter.
uint16_t partnerU16(const uint8_t* field, uint32_t length) {
    // A missing partner field reads as 0, and of a longer field the first two bytes count.
    uint8_t bytes[2] = {};
    if (field) std::memcpy(bytes, field, length < 2 ? length : 2);
    return rdU16(bytes);
}

// The login user must be a member of the team.
int userInTeam(IsamDatabase* db, uint16_t team) {
    // Any nonzero status of the lookup, not just a missing member, is reported as
    // kCheckTeamMemberOnly.
    return TeamMemberCheck(db, team, db->login.userId, kTeamMemberKey) == 0 ? 0
                                                                            : kCheckTeamMemberOnly;
}

// Checks 8 to 16: the column is fixed unless the partner's value is one of the set.
int fixedUnless(IsamColumn* column, uint16_t value, std::initializer_list<uint16_t> allowed,
                bool nullToo) {
    // The column is not refused here: the result is 0 either way and just the flags change, which
    // IsamSetData tests before it stores a value. Under check 8 a partner value of 2 leaves the
    // column alone, while 3 clears both updatable and nullAllowed. Nothing here sets a flag back
    // to 1.
    for (uint16_t a : allowed)
        if (a == value) return 0;
    column->updatable = 0;
    if (nullToo) column->nullAllowed = 0;
    return 0;
}

// Check 3: owner and team of an opportunity.
int ownerAndTeam(IsamCursor* cursor, IsamColumn* column, const IsamColumn* partner, uint16_t team) {
    IsamDatabase* db = cursor->database;
    // Compares the old team with the new one: 7 to 65535 is refused, 65535 to 65535 passes. The
    // error names the partner column, as the team is what was changed and not the owner being
    // checked.
    if (isUpdate(cursor) && team == kSingleUserTeam) {
        const uint8_t* before = beforeOf(cursor, partner, 2);
        if (before && rdU16(before) != kSingleUserTeam) {
            RuleContextColumnSet(db->session, partner ? partner->name : "");
            return kCheckTeamToSingle;
        }
    }
    uint8_t* owner = fieldOf(cursor, column, kUserWidth);
    if (!owner) return kCheckOutOfRange;
    // An empty owner is replaced by the leader of the team, and the membership tests below are
    // skipped for it. A failed leader lookup returns its own code and leaves the record as it was.
    if (owner[0] == 0) {
        char leader[kUserWidth] = {};
        int rc = TeamLeaderGet(db, team, leader);
        if (rc != 0) return rc;
        // The whole field is cleared first, so the bytes after a short leader id are zero and the
        // last byte stays a NUL.
        std::memset(owner, 0, kUserWidth);
        std::memcpy(owner, leader, strnlen(leader, kUserWidth - 1));
        return 0;
    }
    // Whoever sets the owner on an update must belong to the team as well, apart from the default
    // user. The new owner's own membership is tested after that, for every user.
    if (isUpdate(cursor) && column->valueSet && !isDefaultUser(cursor) && userInTeam(db, team) != 0)
        return kCheckTeamMemberOnly;
    char ownerText[kUserWidth + 1];
    RuleIdText(owner, kUserWidth, ownerText);
    return TeamMemberCheck(db, team, ownerText, kTeamMemberKey) == 0 ? 0 : kCheckOwnerNotMember;
}

// Check 5: a set column of an opportunity needs an owner, and the user must be that owner.
int ownerOnly(IsamCursor* cursor, const IsamColumn* column, const uint8_t* owner,
              uint32_t ownerLength) {
    if (!column->valueSet) return 0;
    // Tested before the default user is let through, so a missing owner is refused for that user
    // too.
    if (!owner || ownerLength == 0 || owner[0] == 0) return kCheckNullUnexpected;
    if (isDefaultUser(cursor)) return 0;
    return RuleIsUser(cursor->database, owner, ownerLength < kUserWidth ? ownerLength : kUserWidth)
               ? 0
               : kCheckLeaderOnly;
}

// Check 17: the strategy of an opportunity with details other than competitors is fixed.
int strategyFixed(IsamCursor* cursor, IsamColumn* column, const uint8_t* oppId,
                  uint32_t oppIdLength) {
    IsamDatabase* db = cursor->database;
    if (!oppId) return 0;
    IsamOpenFile* details = nullptr;
    // A detail file that cannot be opened lets the check pass, whereas check 20 refuses in that
    // case.
    if (CrmFileOpen(&db->files, CrmRoleFile(kDictRoleOppDetail), &details, nullptr) != 0) return 0;
    uint8_t id[kIdWidth] = {};
    std::memcpy(id, oppId, oppIdLength < kIdWidth ? oppIdLength : kIdWidth);
    // The search starts at the 24-byte id followed by zero bytes and walks on from there in key
    // order. The key-only bias returns the key alone, which is why the data length can be 0.
    uint8_t key[kKeyBuffer] = {};
    std::memcpy(key, id, kIdWidth);
    uint16_t op = kBtrGetGreaterOrEqual + kBtrKeyOnlyBias;
    int result = 0;
    for (;;) {
        uint8_t data[4] = {};
        uint16_t length = 0;
        int rc =
            BtrvOpHandle(&db->files, op, details->posBlock, data, &length, key, kDetailByKindKey);
        if (rc != 0) {
            // Key not found and end of file just mean that there are no more details. Any other
            // status is an error and becomes the result.
            if (rc != kBtrvKeyNotFound && rc != kBtrvEndOfFile) result = rc;
            break;
        }
        // Keys of one opportunity lie together, so the first key with another id ends the search.
        if (!KeyCompare(0, key, id, kIdWidth)) break;
        // In this key the detail kind stands at byte 26. Competitor details are passed over, and
        // the first detail of another kind settles the result.
        if (rdU16(key + 26) != kDetailKindCompetitor) {
            column->updatable = 0;
            result = kCheckNotUpdatable;
            break;
        }
        op = kBtrGetNext + kBtrKeyOnlyBias;
    }
    // Each way out of the loop is a break and not a return, so the borrowed handle is given back
    // on errors and refusals too.
    FileHandleRelease(details);
    return result;
}

// Check 20: a to-do entry that names an opportunity activity must name an existing one.
int activityExists(IsamCursor* cursor, const IsamColumn* oppIdColumn) {
    // The chain runs from the opportunity id to the number, the step and the activity. If a link
    // is missing or the id lies outside the record, there is nothing to check and the result is 0.
    const IsamColumn* number = partnerOf(cursor, oppIdColumn);
    const IsamColumn* step = partnerOf(cursor, number);
    const IsamColumn* activity = partnerOf(cursor, step);
    const uint8_t* id = fieldOf(cursor, oppIdColumn, kIdWidth);
    if (!number || !step || !activity || !id) return 0;
    // The lookup is made when at least one of the four columns was written. A key that is empty in
    // all four parts names no activity and is allowed.
    const bool anySet =
        oppIdColumn->valueSet || number->valueSet || step->valueSet || activity->valueSet;
    const uint16_t n = u16Of(cursor, number);
    const uint32_t s = u32Of(cursor, step), a = u32Of(cursor, activity);
    if (!anySet || (id[0] == 0 && n == 0 && s == 0 && a == 0)) return 0;
    // The key is built by offset: id 0 to 23, number 24, step 26, activity 30, kind 34, together
    // 36 bytes. The id is copied up to its NUL, so stray bytes behind it cannot spoil the match.
    uint8_t key[36] = {};
    std::memcpy(key, id, strnlen(reinterpret_cast<const char*>(id), kIdWidth - 1));
    wrU16(key + 24, n);
    wrU32(key + 26, s);
    wrU32(key + 30, a);
    wrU16(key + 34, kDetailKindActivity);
    IsamDatabase* db = cursor->database;
    IsamOpenFile* details = nullptr;
    if (CrmFileOpen(&db->files, CrmRoleFile(kDictRoleOppDetail), &details, nullptr) != 0)
        return kCheckBadActivityKey;
    const bool found = KeyExistsIn(db, key, details, sizeof key, kDetailFullKey);
    FileHandleRelease(details);
    return found ? 0 : kCheckBadActivityKey;
}

// Check 22: score and standing of an opportunity success factor or role.
int scoreOfStanding(IsamCursor* cursor, IsamColumn* idColumn) {
    IsamDatabase* db = cursor->database;
    IsamSession* session = db->session;
    // The partners lead from the id to the standing, the score, the calculated score and the
    // opportunity id. Whichever of the first three is the input, the others are derived from it,
    // and writing a derived one is refused.
    const IsamColumn* standing = partnerOf(cursor, idColumn);
    const IsamColumn* score = partnerOf(cursor, standing);
    // A role's Score has no partner: there is no calculated score, the standing decides.
    const IsamColumn* calculated =
        score && score->partner != 0 ? partnerOf(cursor, score) : nullptr;
    const IsamColumn* oppId = partnerOf(cursor, calculated);
    uint8_t* standingField = fieldOf(cursor, standing, 4);
    uint8_t* scoreField = fieldOf(cursor, score, 2);
    if (!standingField || !scoreField) return 0;
    const bool scoreSet = score->valueSet || (calculated && calculated->valueSet);
    // Work is due when the id itself was written, or when the id is not NULL and one of the two
    // scores was written.
    if (!idColumn->valueSet && (idColumn->nullMark || !scoreSet)) return 0;

    const uint32_t id = u32Of(cursor, idColumn);
    uint8_t item[kLibraryItemSize] = {};
    uint8_t key[4];
    wrU32(key, id);
    if (LibraryItemRead(db, key, item, sizeof key, 1) != 0) return 0;
    // The sub type of the library item picks the direction. With 0 the standing gives the score,
    // with 1 the calculated score gives standing and score, and with other values the score gives
    // the standing. Without a calculated column it counts as 0.
    uint16_t subType = rdU16(item + kLibrarySubTypeOffset);
    if (!calculated) subType = 0;

    // Names the column that caused the refusal. IsamCheckBusinessRules later fills in the checked
    // column only where no name is set, so this one stays.
    auto refuseNaming = [&](const IsamColumn* named) {
        RuleContextColumnSet(session, named->name);
        return kCheckNotUpdatable;
    };
    if (subType == 0) {
        const uint32_t standingId = rdU32(standingField);
        // Without a standing there is nothing to derive from, so the record stays as it is and a
        // written score is not refused.
        if (standing->nullMark || standingId == 0) return 0;
        if (score->valueSet) return refuseNaming(score);
        if (calculated && calculated->valueSet) return refuseNaming(calculated);
        // The key and item buffers are used again, now for the standing's own library record,
        // whose score is copied as two raw bytes.
        wrU32(key, standingId);
        int rc = LibraryItemRead(db, key, item, sizeof key, 1);
        if (rc != 0) return rc;
        std::memcpy(scoreField, item + kLibraryScoreOffset, 2);
        return 0;
    }

    const uint8_t* calculatedField = fieldOf(cursor, calculated, 2);
    if (!calculatedField) return 0;
    // A weight of 100 is neutral in both scalings below. It is the starting value handed to the
    // lookup, whose result is not tested.
    uint16_t weight = 100;
    const uint8_t* oppIdField = fieldOf(cursor, oppId, kIdWidth);
    uint8_t oppKey[kIdWidth] = {};
    if (oppIdField)
        std::memcpy(oppKey, oppIdField,
                    strnlen(reinterpret_cast<const char*>(oppIdField), kIdWidth - 1));
    if (subType == 1) {
        if (standing->valueSet) return refuseNaming(standing);
        if (score->valueSet) return refuseNaming(score);
        if (calculated->nullMark) return 0;
        StrategyLinkWeight(db, oppIdField ? oppKey : nullptr, id, &weight);
        uint32_t nearest = 0;
        uint16_t nearestScore = 0;
        // The calculated score is compared as it stands, without the weight. The weight is applied
        // to the score of the standing that was found.
        int rc = StandingNearest(db, 1, id, &nearest, &nearestScore, rdI16(calculatedField));
        if (rc != 0) return rc;
        wrU32(standingField, nearest);
        // Widened to 32 bits before the product and rounded down by the division: a standing score
        // of 75 at weight 50 gives 3750 / 100 = 37.
        wrU16(scoreField,
              static_cast<uint16_t>(static_cast<uint32_t>(nearestScore) * weight / 100));
        return 0;
    }
    if (standing->valueSet) return refuseNaming(standing);
    if (calculated->valueSet) return refuseNaming(calculated);
    if (score->nullMark) return 0;
    StrategyLinkWeight(db, oppIdField ? oppKey : nullptr, id, &weight);
    // A weight of 0 gives no standing: the score cannot be scaled back to one.
    if (weight == 0) return kCheckOutOfRange;
    // The reverse of the scaling for sub type 1: a score of 40 at weight 50 looks for the standing
    // nearest to 80. The search takes a signed 16-bit number, so a score of 1000 at weight 1,
    // which gives 100000, is cut to 32767.
    uint32_t target = static_cast<uint32_t>(rdU16(scoreField)) * 100 / weight;
    if (target > 32767) target = 32767;
    uint32_t nearest = 0;
    int rc = StandingNearest(db, 2, id, &nearest, nullptr, static_cast<int16_t>(target));
    if (rc != 0) return rc;
    wrU32(standingField, nearest);
    return 0;
}

// Check 25: owner and privacy of an entry.
int ownerAndPrivacy(IsamCursor* cursor, IsamColumn* owner, IsamColumn* privateColumn) {
    IsamDatabase* db = cursor->database;
    if (!privateColumn || (!owner->valueSet && !privateColumn->valueSet)) return 0;
    const bool ordinary = !isDefaultUser(cursor);
    // A user may own an entry under the own login id or under a group the user belongs to.
    auto mayOwn = [&](const uint8_t* id) {
        return RuleIsUser(db, id, kUserWidth) || RuleIsGroupOfUser(db, id, kUserWidth);
    };
    // Judged by the before image, ahead of the new values. Otherwise an ordinary user could take
    // over another's private entry by writing the own id as owner in the same update.
    if (isUpdate(cursor) && ordinary) {
        const uint8_t* wasPrivate = beforeOf(cursor, privateColumn, 2);
        const uint8_t* wasOwner = beforeOf(cursor, owner, kUserWidth);
        if (wasPrivate && wasOwner && rdU16(wasPrivate) == 1 && !mayOwn(wasOwner)) {
            owner->updatable = 0;
            privateColumn->updatable = 0;
            return kCheckNotUserOrGroup;
        }
    }
    const uint8_t* newOwner = fieldOf(cursor, owner, kUserWidth);
    // For an ordinary user a private entry is refused altogether when the database bars them, even
    // under the own id. If they are allowed, an empty owner passes and any other must be the user
    // or one of the user's groups.
    if (u16Of(cursor, privateColumn) == 1 && ordinary && newOwner) {
        if (db->noPrivate) return kCheckNoPrivate;
        if (newOwner[0] != 0 && !mayOwn(newOwner)) {
            owner->updatable = 0;
            return kCheckNotUserOrGroup;
        }
    }
    return 0;
}

int runCheck(IsamCursor* cursor, IsamColumn* column, IsamColumn* partner,
             const uint8_t* partnerField, uint32_t partnerLength) {
    IsamDatabase* db = cursor->database;
    const IsamSession* session = db->session;
    const bool groupMode = session && session->groupMode;
    // Taken once for the cases that treat the partner as a number. The others read the raw partner
    // field or the partner's column.
    const uint16_t partnerValue = partnerU16(partnerField, partnerLength);
    switch (column->crossCheck) {
        case 1:
            if (!groupMode && partnerValue != 0) column->updatable = 0;
            return 0;
        case 2:
            // The partner is compared as text. It fixes the column when it begins with "41" or is
            // exactly "1"; the test for the NUL keeps a value such as "12" out.
            if (partnerField && partnerLength >= 2 && partnerField[0] == '4' &&
                partnerField[1] == '1')
                column->updatable = 0;
            if (partnerField && partnerLength >= 2 && partnerField[0] == '1' &&
                partnerField[1] == 0)
                column->updatable = 0;
            return 0;
        case 3: return ownerAndTeam(cursor, column, partner, partnerValue);
        case 4:
            if (!column->valueSet || isDefaultUser(cursor)) return 0;
            // An insert asks for membership in the team, found as the partner of the partner. An
            // update asks instead that the user is the one named in the partner field, and an
            // empty partner passes.
            if (isInsert(cursor)) {
                const IsamColumn* team = partnerOf(cursor, partner);
                return team ? userInTeam(db, u16Of(cursor, team)) : kCheckTeamMemberOnly;
            }
            if (isUpdate(cursor) && partnerField && partnerLength && partnerField[0] != 0 &&
                !RuleIsUser(db, partnerField,
                            partnerLength < kUserWidth ? partnerLength : kUserWidth))
                return kCheckLeaderOnly;
            return 0;
        case 5: return ownerOnly(cursor, column, partnerField, partnerLength);
        case 6:
            // An update that leaves this column at 0 and does not write it gets the open status. A
            // value that was written, even 0, is kept.
            if (isUpdate(cursor) && !column->valueSet && u16Of(cursor, column) == 0) {
                if (uint8_t* f = fieldOf(cursor, column, 2)) wrU16(f, kOpportunityStatusOpen);
            }
            return 0;
        case 7:
            if (isUpdate(cursor) && column->valueSet && !isDefaultUser(cursor))
                return userInTeam(db, partnerValue);
            return 0;
        case 8: return fixedUnless(column, partnerValue, {1, 2}, true);
        case 9: return fixedUnless(column, partnerValue, {1}, true);
        case 10: return fixedUnless(column, partnerValue, {3, 4}, true);
        case 11: return fixedUnless(column, partnerValue, {1, 4, 8}, true);
        case 12: return fixedUnless(column, partnerValue, {1, 4}, true);
        case 13: return fixedUnless(column, partnerValue, {2}, true);
        case 14: return fixedUnless(column, partnerValue, {1}, false);
        case 15: return fixedUnless(column, partnerValue, {1, 4}, false);
        case 16: return fixedUnless(column, partnerValue, {1, 4, 8}, false);
        case 17: return strategyFixed(cursor, column, partnerField, partnerLength);
        case 18:
            if (partner && partner->valueSet) {
                // The type is stored as a character, '2' for a partner value of 0 and '3' for any
                // other, and it replaces whatever the field held.
                if (uint8_t* type = fieldOf(cursor, column, 1))
                    type[0] = partnerValue == 0 ? '2' : '3';
            }
            return 0;
        case 19:
            // When the partner is set to applied while this column is 0 and unwritten, the column
            // is put into the state of a NULL that was written where none is allowed. The check
            // itself still returns 0.
            if (partner && partner->valueSet && partnerValue == kActivityApplied &&
                u32Of(cursor, column) == 0 && !column->valueSet) {
                column->valueSet = 1;
                column->nullMark = 1;
                column->nullAllowed = 0;
            }
            return 0;
        case 20: return activityExists(cursor, column);
        case 21:
            if (isUpdate(cursor) && partnerValue == 0) column->updatable = 0;
            return 0;
        case 22: return scoreOfStanding(cursor, column);
        case 23: {
            const uint8_t* name = fieldOf(cursor, column, column->storageLength);
            // With a partner value of 59949 a name of 30 characters is refused; with 59950 it
            // passes. The length is searched within the field, so a name without a NUL is no
            // problem.
            if (column->valueSet && name && partnerValue < kListItemLimit &&
                strnlen(reinterpret_cast<const char*>(name), column->storageLength) >
                    kListItemNameMax)
                return kCheckOutOfRange;
            return 0;
        }
        case 24: {
            // An all-ones strategy number replaces the owner rule with a team rule, which applies
            // to updates. Any other number, or a record without the column, falls under the same
            // owner test as check 5.
            const IsamColumn* strategy = columnNamed(cursor, "Strategy_Id");
            if (strategy && u32Of(cursor, strategy) == kNoStrategy) {
                if (isUpdate(cursor) && column->valueSet && !isDefaultUser(cursor)) {
                    const IsamColumn* team = partnerOf(cursor, partner);
                    return team ? userInTeam(db, u16Of(cursor, team)) : kCheckTeamMemberOnly;
                }
                return 0;
            }
            return ownerOnly(cursor, column, partnerField, partnerLength);
        }
        case 25: return ownerAndPrivacy(cursor, column, partner);
        default: return 0;
    }
}

// Runs the rules of an event for a hook; on a refusal the session's last rule error, else the
// hook's default code.
int hookRun(IsamCursor* cursor, uint8_t event, int defaultCode) {
    if (!cursor) return kDatabaseInvalid;
    // Just the result 1 counts as a refusal. Any other result of the interpreter lets the write go
    // on.
    if (RuleRun(event, cursor, RuleTableFor(cursor, event), 0, cursor->record, nullptr, nullptr) !=
        1)
        return 0;
    const IsamSession* session = sessionOf(cursor);
    return session && session->lastRuleError != 0 ? session->lastRuleError : defaultCode;
}

bool levelOff(const IsamCursor* cursor, uint16_t bit) {
    // A level bit that is off takes effect for the default user alone. Without a session nothing
    // is switched off.
    const IsamSession* session = sessionOf(cursor);
    return session && !(session->validationLevel & bit) && isDefaultUser(cursor);
}

}  // namespace

int IsamCheckBusinessRules(uint8_t mode, IsamCursor* cursor, IsamColumn* column,
                           IsamColumn* partner, const uint8_t* partnerField,
                           uint32_t partnerLength) {
    if (!cursor || !column || !cursor->database) return kDatabaseInvalid;
    if (mode != 1 || levelOff(cursor, kLevelConflicts)) return 0;
    int rc = runCheck(cursor, column, partner, partnerField, partnerLength);
    // Runs after the check, so a column name that the check put into the context itself takes
    // precedence over this one.
    RuleContextColumnIfEmpty(rc, sessionOf(cursor), column);
    return rc;
}

int IsamApplyDefault(IsamCursor* cursor, IsamColumn* column) {
    if (!cursor || !column || !cursor->database) return 0;
    const IsamSession* session = sessionOf(cursor);
    if (session && session->defaultLevel == 0 && isDefaultUser(cursor)) return 0;
    // The default is written within the column's own field: a value wider than the field
    // keeps its low-order bytes, and nothing beyond the field is touched.
    const uint32_t width = column->storageLength;
    uint8_t* field = fieldOf(cursor, column, width);
    if (!field || width == 0) return 0;
    // Each default is first built in this buffer and then copied, so the helpers never write into
    // the record directly.
    uint8_t value[kUserWidth] = {};
    size_t size = 0;
    switch (column->defaultKind) {
        case kDefaultToday:
            DateToday(value, nullptr);
            size = kStoredDateSize;
            break;
        case kDefaultNow:
            TimeNow(value);
            size = kStoredTimeSize;
            break;
        case kDefaultUserId:
            std::memcpy(value, cursor->database->login.userId,
                        strnlen(cursor->database->login.userId, kUserWidth - 1));
            size = kUserWidth;
            break;
        case kDefaultAllBits:
            wrU32(value, 0xFFFFFFFFu);
            size = 4;
            break;
        case kDefaultUniqueId:
            wrU32(value, MakeUniqueId());
            size = 4;
            break;
        case kDefaultStepStatus:
            wrU16(value, kStepStatusFirst);
            size = 2;
            break;
        case kDefaultActivityWaiting:
            wrU16(value, kActivityWaiting);
            size = 2;
            break;
        default: return 0;
    }
    // In a 2-byte field the all-bits default writes two bytes. In a field wider than the default
    // the remaining bytes keep what they held.
    std::memcpy(field, value, size < width ? size : width);
    return 0;
}

int RuleHookDefaults(IsamCursor* cursor) {
    const IsamSession* session = sessionOf(cursor);
    // For the default user a level of 1 still lets IsamApplyDefault work but skips the rules of
    // event 5. Other users get both at every level.
    if (!cursor || (session && session->defaultLevel < kDefaultLevelRules && isDefaultUser(cursor)))
        return 0;
    // The result is dropped on purpose of the contract: a rule that refuses here does not stop the
    // write.
    hookRun(cursor, kRuleEventDefaults, 0);
    return 0;
}

int RuleHookCheck(IsamCursor* cursor) {
    if (!cursor) return kDatabaseInvalid;
    // The two levels are tested separately, so switching off the conflict rules does not skip the
    // integrity rules.
    if (!levelOff(cursor, kLevelConflicts)) {
        int rc = hookRun(cursor, kRuleEventConflicts, kHookConflict);
        if (rc != 0) return rc;
    }
    if (levelOff(cursor, kLevelIntegrity)) return 0;
    return hookRun(cursor, kRuleEventIntegrity, kHookIntegrity);
}

int RuleHookInsert(IsamCursor* cursor) { return hookRun(cursor, kRuleEventInsert, kHookInsert); }

int RuleHookUpdate(IsamCursor* cursor) {
    if (!cursor) return kDatabaseInvalid;
    // Update and delete hang on the same integrity bit as event 7, so one setting turns off all
    // three for the default user.
    if (levelOff(cursor, kLevelIntegrity)) return 0;
    return hookRun(cursor, kRuleEventUpdate, kHookUpdate);
}

int RuleHookDelete(IsamCursor* cursor) {
    if (!cursor) return kDatabaseInvalid;
    if (levelOff(cursor, kLevelIntegrity)) return 0;
    return hookRun(cursor, kRuleEventDelete, kHookDelete);
}
