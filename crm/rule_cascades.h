// Rule codes that change other records than the one being written: the privacy a main client
// record spreads to the client's other records, the dependants deleted with a client, an
// opportunity, a definition or a list item, the totals a link keeps in its parent, the fields
// of an opportunity that follow its dates and strategy, and the delete of an address row. They
// run inside the write's Btrieve transaction and write through the record writers, so the
// journal sees every change and a refusal that aborts the write also undoes theirs. The codes
// of an opportunity's activities and their to-do entries are in rule_activities.h.
#pragma once

#include "crm/rule_interpreter.h"

// Code 501 (update): a main client record (number at p4 is 0) gives its private flag (u16 at
// p0) and owner (12 characters at p5) to the client's other records (id at p1, key p3 of the
// client file). A failure refuses with its code.
RuleVerdict RuleClientPrivacy(const RuleCall& call);

// Code 601 (delete): deletes the dependants of a client or opportunity (id at p0, 24 bytes and
// a u16 number) by key prefix in up to three files (p2/p3, p4/p5, p6/p7; 32000 in p4 or p6:
// none) with key length p1 (24 when the number is 0). In the client file the related entries
// naming the client go (for numbers below 60000), and for a whole client (number 0) every
// record of the client. A failure refuses with its code.
RuleVerdict RuleClientDependants(const RuleCall& call);

// Code 517 (update): when the u32 at p0 was 0 before and is not now, the u32 at p1 takes it
// (an opportunity's Close_Date becomes its Estimated_Close_Date).
RuleVerdict RuleFirstValueCopy(const RuleCall& call);
// Code 518 (update): when the u32 at p0 was 4294967295 before and is 0 now, the u32 at p1 and
// p2, the u16 at p3 and the 8 bytes at p4 are cleared (an opportunity leaving its strategy).
RuleVerdict RuleStrategyCleared(const RuleCall& call);
// Code 604 (delete): deletes by key prefix, byte for byte, the records of file p1 whose key p2
// begins with the p3 bytes at p0 (the links that start from a deleted definition). A failure
// refuses with its code.
RuleVerdict RuleDeleteByPrefix(const RuleCall& call);
// Code 615 (delete): a list item whose u16 at 16 has a low byte of 0 takes its values with it:
// the records of the user-defined field values file whose key 1 begins with the item's Type_Id
// and Code_Id (4 bytes at 10), compared byte for byte. A failure refuses with its code.
RuleVerdict RuleListItemValuesDelete(const RuleCall& call);
// Code 602 (delete, answered as RuleApply answers: 1 refuses and records no code): the row of
// the Address table whose number (u16 at p0) is 0 is the main client record, which keeps
// itself and loses its address block (p2 bytes at p1); any other address record is deleted.
// Both write the cursor's current record through the record writers.
uint16_t RuleAddressDelete(const RuleCall& call);
// Code 608 (delete): every detail of the opportunity (id and number, p1 bytes at p0) in file p2
// on key p3 goes, each with the records of file p6 on key p7 whose key begins with the p5 bytes
// of the detail from offset p4 (Opp_Id, Opp_Number, Step_Id, Activity_Id: its to-do entry).
RuleVerdict RuleOpportunityDetailsDelete(const RuleCall& call);
// Code 609 (delete): deletes by key prefix (as an identifier) in file p2 on key p3 the records
// whose key begins with the p1 bytes at p0 (an activity's to-do entry).
RuleVerdict RuleDeleteByIdPrefix(const RuleCall& call);
// Codes 411 (insert) and 606 (delete): the parent of a link (its id at p3 of the link record)
// takes the totals of the child (id at p2) plus (p9 0) or minus (p9 1): its count (u16 at p5)
// by one, its cost (double at p7) by the child's, and either (p11 1, a parent in file p12 on
// key p13) its duration (u32 at p8), second count (u16 at p10) and effort (u32 at p6) by the
// child's duration (u32 at p14), count (u16 at p4) and effort, or (p11 0, a parent in the
// child's file p0 on key p1) its effort, and its duration while it equals the effort, by the
// child's effort. The parent is rewritten; a failure refuses with its code.
RuleVerdict RuleParentTotals(const RuleCall& call);
