// Rule codes that refuse a write because the record refers to a client or an opportunity that
// does not exist (or, for a new id, one that exists already). Each is an operation of the rule
// interpreter's dispatch table (rule_interpreter.h), run through RuleApplyExt's common exit.
#pragma once

#include "crm/rule_interpreter.h"

// Codes 301, 408 and 513: the client or opportunity named by a 24-character id (with a u16
// number unless its offset is kRuleAbsentField) must exist (mode 0) or must not (any other
// mode). Parameters: p0 id, p1 number, p3 0 lets an empty id pass (with no number or number
// 0), p4 the file (the client file when it is the header's client file, else the opportunity
// file), p5 mode, p6 1 lets a number of 0 pass (an address number), p7 where the client's name
// is filled in (0: none), p8 a 12-character id that may stand for the reference when the number
// is 0. Refusals: -4458 not found, -4457 found, with the error context named.
RuleVerdict RuleClientReference(const RuleCall& call);

// Code 202: order of two stored dates or times (u32 at p0 and p1) by the relation p2 (0 a < b,
// 1 a <= b, 2 a = b, 3 a >= b, 4 a > b; a zero on the far side passes). Refusal -4459.
RuleVerdict RuleDateOrder(const RuleCall& call);
// Code 203: the p1 characters at p2 must differ from those at p0 (without case); -4460.
RuleVerdict RuleTextsDiffer(const RuleCall& call);
// Code 204: the u16 at p1 must be 0 when the u16 at p0 is 0; -4461.
RuleVerdict RuleZeroFollows(const RuleCall& call);
// Codes 307, 317, 413, 423 and 603: the p3 bytes at p0 as a key (p2) of file p1 must name a
// record (p5 0 or 2; of one of the p4 kinds from p7 on, read as a u16 at p6 of it) or must not
// (p5 1). p15 1 lets a zero value pass. Refusals -4458 not found, -4457 found, with the error
// context named.
RuleVerdict RuleFileReference(const RuleCall& call);
// Codes 313, 416 and 610: only the opportunity's owner (or the default user) writes its
// details (opportunity id and number at p0, key number p3). Refusal -4430.
RuleVerdict RuleOpportunityLeader(const RuleCall& call);
// Code 607: only the owner (12 characters at p0) or the default user; -4478.
RuleVerdict RuleOwnerRequired(const RuleCall& call);
// Codes 319, 426 and 516: the text at p0 holds at most p3 characters when the signed byte at p1
// equals p2; -4479 with " Expected <p3>" as column text.
RuleVerdict RuleTextLength(const RuleCall& call);
// Codes 427 and 519: the minutes from the lead date and time (p0, p1) to the start (p2, p3)
// must pass the duration rule; -4486.
RuleVerdict RuleLeadTime(const RuleCall& call);
// Codes 311 and 417: the u32 id at p2 (0 passes) is linked to the strategy of the opportunity
// (id and number at p0, file p3 key p4, Strategy_Id at p5) in the link file p6 (key p7) with
// the kind p9 (u16 at p8 of the link). Not linked: -4446; another kind: error value 0.
RuleVerdict RuleStrategyLink(const RuleCall& call);
// Code 418: the step at p2 linked to the opportunity's strategy with kind p10 and the activity
// at p3 linked to that step with kind p11 (p4 to p9 as p3 to p8 of code 311).
RuleVerdict RuleStrategyActivity(const RuleCall& call);
// Codes 314, 412 and 507: the weights of the strategy's links of kind p5 in file p0, with the
// record's own weight in place of its stored one, total at most 100; -4444.
RuleVerdict RuleTotalWeight(const RuleCall& call);
// Codes 410 and 505: the probability range (u16 minimum at p0, maximum at p1) is ordered and
// overlaps no other range (records of kind 9 on key p3 of file p2, own id at p4); -4470.
RuleVerdict RuleProbabilityRange(const RuleCall& call);
// Code 430: a related-entries record may not relate an entry to itself (ids at p0 and p2,
// numbers at p1 and p3); -4487.
RuleVerdict RuleSelfRelation(const RuleCall& call);
// Code 431: the related entry (id at p0, number at p1; p2 0 the related-to, 1 the related-from
// entry) exists as a company or individual record; -4458.
RuleVerdict RuleRelatedEntry(const RuleCall& call);
// Code 312: a success factor (record kind 3) or role (4) detail's standing (u32 at p1) is
// linked to its id (u32 at p0) in link file p3 (key p4, link kind at p5): kinds 6 and 7. A
// missing link names column C1 in table p15; a wrong kind refuses with -1601.
RuleVerdict RuleStandingLink(const RuleCall& call);
// Code 425: the client (id and number at p0) of a client category row is of a kind the
// category allows (record type at p3 of the client: '1' mask 1, '2' mask 2, '3' mask 4 of the
// category's client kinds); -4475, -4476, -4477.
RuleVerdict RuleCategoryClientKind(const RuleCall& call);
// Code 432: no second related-entries record with the same related-to and related-from entry
// (ids at p0 and p2, numbers at p1 and p3); -4488.
RuleVerdict RuleDuplicateRelation(const RuleCall& call);
// Code 310: the responsible member (u16 at p2) of an opportunity activity is 0, a member of the
// opportunity's team (id and number at p0, key p4), or 65534 on a completed activity (and
// 65535 for a single-user team). A failed read names column C2 in table T; a missing member
// names C1 in table p15; a value a single-user team cannot have refuses with error value 0.
RuleVerdict RuleResponsibleMember(const RuleCall& call);
// Code 308: the competitor of an opportunity (client id and number, 26 bytes at p2; empty passes
// when p8 is 1) is one of its OppComp details (kind p7 on key p5 of the opportunity detail file
// from the opportunity's 26 bytes at p0, competitor at p6 of the detail), else -4445; and,
// outside group mode, a public client (private flag u16 at p4 of its record, key p9), else
// -4451.
RuleVerdict RuleCompetitor(const RuleCall& call);
