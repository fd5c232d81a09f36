// Rule codes that keep an opportunity's activities and their to-do entries (hotlist records,
// found by the activity's Opp_Id, Opp_Number, Step_Id and Activity_Id on the hotlist's key 4)
// in step with the records the user writes: the to-do entry of an applied activity, the contact
// of the entries of activities held with an opportunity contact, and the owner and responsible
// member when the opportunity changes team. They run inside the write's Btrieve transaction,
// walk the opportunity detail file on a handle of their own (the cursor keeps its position) and
// write through the record writers, so the journal sees every change and a refusal that aborts
// the write undoes them too.
#pragma once

#include "crm/rule_interpreter.h"

// Codes 420 (insert) and 510 (update) of an OppActivity; the parameters are not read. An update
// that leaves the activity APPLIED fills its to-do entry from it (HotlistFromOppActivity) and
// writes it: a new entry when the activity was not applied before, else its open entry is
// rewritten (an entry that is missing or completed by then is left alone). An insert never
// holds. A failure refuses with its code.
RuleVerdict RuleAppliedActivityTodo(const RuleCall& call);

// Codes 512 (update) and 614 (delete) of an OppContact: the open to-do entries of the
// opportunity's activities held with that contact (the activity's u32 at p0 is the contact's
// Role_Id and its u32 at p1 its Contact_Id; the entry's key at p2 of the activity) take a new
// client and number: for 512 the contact's new Contact_Client_Id and Contact_Contact_Num (only
// when they changed), for 614 the opportunity's own Client_Id and Contact_Number. Activities
// without an open entry are passed over. A failure refuses with its code.
RuleVerdict RuleContactTodos(const RuleCall& call);

// Code 515 (update) of an Opportunity whose Team_Id changed; the parameters are not read. An
// empty Owner_Id becomes the new team's leader; any other must be a member of the new team,
// else the rule refuses with the check's code and nothing is written. Then each of the
// opportunity's activities takes Resp_Mem_Id 65534 when completed, else 0, and the open to-do
// entry of an activity that is not completed takes the opportunity's Owner_Id. A failure
// refuses with its code.
RuleVerdict RuleOpportunityTeam(const RuleCall& call);

// Code 514 (update) of an Opportunity; no rule record uses it and the parameters are not read.
// When Team_Id changed, each of the opportunity's activities loses its responsible member and
// the open to-do entry of each takes the user as owner (OppActivitiesReassign). A failure
// refuses with its code.
RuleVerdict RuleOpportunityReassign(const RuleCall& call);
