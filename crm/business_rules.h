// Business rules of a write besides the rule records: the cross-column checks that the
// dictionary attaches to single columns (check number and partner column, IsamCheckBusinessRules),
// the column defaults by default kind (IsamApplyDefault), and the rule hooks that run the rule
// records of events 5 to 10 through the rule interpreter and turn a refusal into a CRM code.
// DFLT_LEVEL and VALIDATN_LEVEL switch them off, but only for the default user. The record
// write path calls them in its order; relies on the rule interpreter and record_access.h.
#pragma once

#include <cstdint>

#include "crm/database.h"

// Results of the checks (texts in the string table).
constexpr int kCheckNotUpdatable = -4412;    // "Not Updateable : "
constexpr int kCheckOutOfRange = -4416;      // "Data Out of Range : "
constexpr int kCheckNullUnexpected = -4428;  // "Null Unexpected "
constexpr int kCheckTeamMemberOnly = -4429;  // "Team Member Only "
constexpr int kCheckLeaderOnly = -4430;      // "Opportunity Leader Only "
constexpr int kCheckOwnerNotMember = -4463;  // "Owner_Id must be a member of the Team"
constexpr int kCheckBadActivityKey = -4464;  // "OppActivity Key (Opp_Id, ...) is not valid"
constexpr int kCheckTeamToSingle = -4466;    // "Not allowed to change Team to Single User"
constexpr int kCheckNoPrivate = -4467;       // "Private entries not allowed -- ..."
constexpr int kCheckTeamMissing = -4471;     // "Invalid Team Id or Member Id"
constexpr int kCheckNotUserOrGroup = -4484;  // "Must be equal to the Login Id or the ..."

// Default failure codes of the hooks, reported when the refusing rule left no code of its own.
constexpr int kHookConflict = -4419;   // "One of the Columns is in conflict with another"
constexpr int kHookIntegrity = -4433;  // "Integrity Violation "
constexpr int kHookInsert = -4421;     // "Cannot Insert"
constexpr int kHookUpdate = -4422;     // "Cannot Update"
constexpr int kHookDelete = -4423;     // "Cannot Delete"

// DFLT_LEVEL: 0 switches column defaults off for the default user, below 2 the rules of event 5.
constexpr uint16_t kDefaultLevelRules = 2;

// Default kinds (dictionary column byte 45).
enum DefaultKind : uint8_t {
    kDefaultNone = 0,
    kDefaultToday = 1,
    kDefaultNow = 2,
    kDefaultUserId = 3,
    kDefaultAllBits = 4,
    kDefaultUniqueId = 5,
    kDefaultStepStatus = 6,
    kDefaultActivityWaiting = 7,
};

// The cross-column check of the column's check number against its partner column (whose
// stored value is partnerField, partnerLength bytes): 0 or a CRM code (or a lookup's code). A
// check may set fields of the record and clear the updatable or NULL-allowed flags of columns;
// on a failure the column's name becomes the session's column text when that is empty. Every
// check runs with mode 1, the only mode the write path uses.
int IsamCheckBusinessRules(uint8_t mode, IsamCursor* cursor, IsamColumn* column,
                           IsamColumn* partner, const uint8_t* partnerField,
                           uint32_t partnerLength);
// Puts the column's default (by its default kind) into its field of the record buffer. Never
// fails; returns 0.
int IsamApplyDefault(IsamCursor* cursor, IsamColumn* column);

// The rule hooks of a write; each runs the rules of its event under the rule table of the
// cursor's table. RuleHookDefaults (event 5) always returns 0; the others return 0, or the
// session's last rule error when a rule refused and left one, else their default code.
int RuleHookDefaults(IsamCursor* cursor);
// Event 6 (-4419), then, when it passed, event 7 (-4433).
int RuleHookCheck(IsamCursor* cursor);
int RuleHookInsert(IsamCursor* cursor);  // event 8, -4421; never switched off
int RuleHookUpdate(IsamCursor* cursor);  // event 9, -4422
int RuleHookDelete(IsamCursor* cursor);  // event 10, -4423
