// Rule codes that decide whether a fetched row is shown (event 3) and that fill or adjust the
// fields of a record about to be written (events 5, 8 and 9): record kinds, owners, private
// entries, team membership, category columns, applied activities, the notes upgrade, record
// ids, constants, reversed phone digits, record types, privacy from the main record, contact
// and address numbers, new client and opportunity ids; and the small ownership checks that the
// interpreter answers itself (codes 414, 511, 611, 605). Each is one operation of the rule
// interpreter's dispatch table (rule_interpreter.h), applied to the record image with the
// rule record's parameters p0 to p15. Lookups go through record_access.h.
#pragma once

#include "crm/rule_interpreter.h"

// Results of these codes (texts in the string table).
constexpr int kRulePrivateEntry = -4474;  // "Entry specified is Private and 'See All ..."
constexpr int kRuleDuplicateKey = -4435;  // "Duplicate Key "

// Record kinds of the client file: Record_Type at offset 8, its first character the record's
// own kind, its second the main record's.
constexpr uint16_t kClientRecordTypeOffset = 8;

// Operations answered by RuleApply (0 pass, 1 hide or refuse).
uint16_t RuleFieldEquals(const RuleCall& call);     // 1: hide when the field equals the value
uint16_t RuleFieldDiffers(const RuleCall& call);    // 2: hide when the bytes differ
uint16_t RuleFieldOutside(const RuleCall& call);    // 3: hide when outside [low, high]
uint16_t RuleSlotFirst(const RuleCall& call);       // 6: first non-empty slot of a record
uint16_t RuleSlotRead(const RuleCall& call);        // 7: copies the slot at the sub-row index
uint16_t RuleOwnerOnly(const RuleCall& call);       // 8, 318: only the owner's entries
uint16_t RulePersonalNote(const RuleCall& call);    // 10: another user's personal note
uint16_t RuleCategoryColumn(const RuleCall& call);  // 13, 14: the row's category is a column
uint16_t RuleNotesUpgrade(const RuleCall& call);    // 16: group block of an older note
uint16_t RuleFillEmpty(const RuleCall& call);       // 101: an all-zero field from another
uint16_t RuleEndDate(const RuleCall& call);         // 102: end date from start and duration
uint16_t RulePrivateOwner(const RuleCall& call);    // 103: an entry made private is the user's
uint16_t RuleRecordId(const RuleCall& call);        // 401: machine and sequence number
uint16_t RuleConstant(const RuleCall& call);        // 402: a constant into a field
uint16_t RuleReversePhone(const RuleCall& call);    // 403, 502: the digits in reverse order
uint16_t RuleCategoryFill(const RuleCall& call);    // 407: unused value fields 0xFF-filled
uint16_t RuleClientNeeded(const RuleCall& call);    // 414: an entry type needs a client
uint16_t RuleEmptyOwner(const RuleCall& call);      // 503: an empty owner becomes the user
uint16_t RuleCreatorOnly(const RuleCall& call);     // 511, 611: only the creator or its group
uint16_t RuleSubTypeFixed(const RuleCall& call);    // 605: only Sub_Type 0 is deleted

// Operations run through RuleApplyExt's common exit.
RuleVerdict RulePrivateEntryCheck(const RuleCall& call);  // 9, 304, 424: private entries
RuleVerdict RuleTeamMember(const RuleCall& call);         // 11: the opportunity's team only
RuleVerdict RuleAppliedActivity(const RuleCall& call);    // 15: fields from the to-do entry
RuleVerdict RuleRecordType(const RuleCall& call);         // 404: contact or address type
RuleVerdict RuleMainPrivacy(const RuleCall& call);        // 405: privacy of the main record
RuleVerdict RuleNextNumber(const RuleCall& call);         // 406: next contact or address number
RuleVerdict RuleNewClientId(const RuleCall& call);        // 421: a new client id
RuleVerdict RuleNewOppId(const RuleCall& call);           // 422: a new or unused opportunity id
