// Specification table of the product's record files. Each key lists its segments in key order;
// segment types follow the fields' storage types: NUL-terminated text for the product's text
// fields (bytes after the NUL may hold leftovers and must not count), unsigned integers for its
// u16 and u32 fields, the product's date and time layouts, IEEE doubles.
//
// Text segments fold case: the layer compares the keys it reads back without case (ids, names,
// user and group ids, which the product also stores upper-cased), so the record manager must
// order and match them the same way.
#include "crm/product_files.h"

#include "common/codepage.h"

namespace {

BtrKeySegment u16(uint16_t offset) { return {offset, 2, BtrKeyType::kUnsigned, false, false}; }
BtrKeySegment u32(uint16_t offset) { return {offset, 4, BtrKeyType::kUnsigned, false, false}; }
BtrKeySegment text(uint16_t offset, uint16_t length) {
    return {offset, length, BtrKeyType::kZText, true, false};
}
BtrKeySegment date(uint16_t offset) { return {offset, 4, BtrKeyType::kDate, false, false}; }
BtrKeySegment timeOfDay(uint16_t offset) { return {offset, 4, BtrKeyType::kTime, false, false}; }
BtrKeySegment real(uint16_t offset) { return {offset, 8, BtrKeyType::kDouble, false, false}; }

BtrKeySpec unique(std::vector<BtrKeySegment> segments) { return {std::move(segments), false}; }
BtrKeySpec dups(std::vector<BtrKeySegment> segments) { return {std::move(segments), true}; }

// The record id of most files: Data_Machine_Id and Sequence_Number. The sequence-number
// search reads it with Get Less Than from {machine, 4294967295}, so both parts are unsigned.
BtrKeySpec recordId() { return unique({u32(0), u32(4)}); }

BtrFileSpec file(const char* name, uint16_t recordLength, bool variableLength,
                 std::vector<BtrKeySpec> keys) {
    BtrFileSpec spec;
    spec.fileName = name;
    spec.recordLength = recordLength;
    spec.variableLength = variableLength;
    spec.keys = std::move(keys);
    return spec;
}

std::vector<BtrFileSpec> buildSpecs() {
    std::vector<BtrFileSpec> specs;

    // Team file (Team). Key 0 is read by team lookups as {u16 1, u16 record type, u16 team,
    // u16 member}: a team's header (type 1, member 0) and each member number exist once, so the
    // key is unique. Keys 1 and 2 are the dictionary's (Rec_Type, Team_Id, Owner_Id) and
    // (Rec_Type, Owner_Id, Team_Id); the member check reads key 1 with the 16 bytes
    // {2, team, user id}.
    specs.push_back(file("PLRDIST.PEL", 490, false,
                         {
                             unique({u16(0), u16(2), u16(4), u16(6)}),
                             dups({u16(2), u16(4), text(8, 12)}),
                             dups({u16(2), text(8, 12), u16(4)}),
                         }));

    // Client file (Client, Company, People, Address). Key 0 (Client_Id, Contact_Number or
    // Address_Id) is read with 26-byte keys; the id counter searches it with Get Less or Equal
    // from "yymmdd99999ZZZZZZZZZZC" and 0xFFFF, so the number is unsigned. Key 1 begins with
    // Name_Type, whose first byte 'C' or 'I' selects the Company and People views.
    specs.push_back(file("PLRC.PEL", 2038, false,
                         {
                             unique({text(24, 24), u16(48)}),
                             dups({text(50, 2), text(52, 60)}),
                             dups({text(1222, 40)}),
                             dups({text(1302, 40)}),
                             dups({text(1462, 20)}),
                             dups({text(902, 60)}),
                             dups({text(174, 22)}),
                             recordId(),
                         }));

    // Hotlist file: records end in free text at 268. Key 4 (Opp_Id, Opp_Number, Step_Id,
    // Activity_Id) finds the to-do entry of an opportunity activity. The dictionary marks it
    // unique, but every entry that belongs to no activity holds the same empty value there: a
    // unique key would refuse the second such entry, so it allows duplicates. The rules that
    // write activity entries find the existing one first.
    specs.push_back(file(
        "PLRH.PEL", 388, true,
        {
            dups({text(8, 12), date(20), timeOfDay(24)}),
            dups({text(8, 12), text(28, 24), u16(52), u16(54), u16(64), date(56), timeOfDay(60)}),
            dups({text(8, 12), u16(72), date(20), timeOfDay(24)}),
            dups({text(28, 24), u16(52), date(20), timeOfDay(24)}),
            dups({text(74, 24), u16(98), u32(100), u32(104)}),
            dups({text(8, 12), u16(108), date(112), timeOfDay(116)}),
            recordId(),
        }));

    // Notes file: records end in the note text (at 122 in group mode, 58 before it). All keys
    // lie in the first 58 bytes.
    specs.push_back(file("PLRN.PEL", 9338, true,
                         {
                             dups({text(20, 24), u16(44), u16(46), date(50), timeOfDay(54)}),
                             dups({date(50), timeOfDay(54)}),
                             dups({u16(46), date(50), timeOfDay(54)}),
                             dups({text(20, 24), u16(44), date(50), timeOfDay(54)}),
                             recordId(),
                         }));

    // Opportunity file: records end in Comment (734) or Completion_Comment (1242). Key 1
    // (Opp_Id, Opp_Number) is searched like the client key by the id counter; key 3 is
    // Strategy_Id, which holds 4294967295 for "no strategy".
    specs.push_back(file("PLRO.PEL", 1750, true,
                         {
                             recordId(),
                             unique({text(34, 24), u16(58)}),
                             dups({text(8, 24), u16(32)}),
                             dups({u32(98)}),
                         }));

    // Appointment file.
    specs.push_back(file("PLRP.PEL", 282, false,
                         {
                             dups({text(8, 12), date(20), timeOfDay(24)}),
                             dups({text(44, 24), u16(68), date(20), timeOfDay(24)}),
                             dups({text(8, 12), u16(74), date(28), timeOfDay(32)}),
                             recordId(),
                         }));

    // Opportunity detail file (the Opp* tables and Related_Entries): records end in free text
    // at 246. Key 2 is read from {id, number, record kind} and its kind taken from key byte
    // 26: (Opp_Id, Opp_Number, kind at 42). Key 3 is read with 36 bytes from Opp_Id through the
    // detail's two u32 ids to the kind; the dictionary's shorter key 3 of each table is its
    // prefix. Both allow duplicates as the dictionary says; the insert rules refuse doubles.
    specs.push_back(file("PLRQ.PEL", 500, true,
                         {
                             recordId(),
                             dups({text(8, 24), u16(32)}),
                             dups({text(8, 24), u16(32), u16(42)}),
                             dups({text(8, 24), u16(32), u32(34), u32(38), u16(42)}),
                         }));

    // PLRS.PEL has no table of its own in the dictionary, but its record id is key 1, as for
    // the reserved Saved_List table, whose columns fit its 126 bytes: key 0 is that table's
    // Type_Id.
    specs.push_back(file("PLRS.PEL", 126, false,
                         {
                             dups({u16(8)}),
                             recordId(),
                         }));

    // Lock file with the user-defined field values. Key 0 is the 30-byte lock key {id,
    // number, 65535, 0}, and for values {owner id, number, Type_Id, Code_Id}: one record per
    // value, so unique; the combined tables' (id, number) key is its prefix. Keys 1 to 4 serve
    // the category tables by value kind: list item (Code_Id), number, date, text, each after
    // the category code and before the owner id, as the dictionary's category key (value,
    // owner) says. Value fields of the other kinds are 0xFF-filled. The first read of a
    // number category starts from eight 0xFF bytes, a negative NaN, which the order of double
    // segments puts below every number.
    specs.push_back(file("PLRD.PEL", 244, false,
                         {
                             unique({text(0, 24), u16(24), u16(26), u16(28)}),
                             dups({u16(26), u16(28), text(0, 24)}),
                             dups({u16(26), real(36), text(0, 24)}),
                             dups({u16(26), date(32), text(0, 24)}),
                             dups({u16(26), text(44, 120), text(0, 24)}),
                         }));

    // Strategy library file: records end in the description at 370. Key 1 is Strategy_Id; the
    // library lock record holds Strategy_Id 0.
    specs.push_back(file("PLRW.PEL", 1394, true,
                         {
                             recordId(),
                             unique({u32(8)}),
                         }));

    // Library link file (the six link tables): first id at 8, second id at 12, link kind at
    // 16, Chron_Order or Weight at 18. The weight check reads key 4 by {strategy id, link
    // kind}, so the stored key carries the kind between the dictionary's Strategy_Id and
    // Weight. Key 3 (first id, second id) is unique across kinds: the insert rule refuses a
    // pair stored under another kind.
    specs.push_back(file("PLRY.PEL", 102, true,
                         {
                             recordId(),
                             dups({u32(8)}),
                             dups({u16(18)}),
                             unique({u32(8), u32(12)}),
                             dups({u32(8), u16(16), u16(18)}),
                             unique({u32(12), u32(8)}),
                         }));

    // Library item file (activities, steps, roles, standings, success factors, reasons,
    // probability ranges): records end in free text at 220. Key 1 is the item's id, unique
    // over all kinds. Key 2 is the item kind (u16 at 12), which the probability-range check
    // walks from kind 9; nothing orders within a kind, so it has that one segment.
    specs.push_back(file("PLRZ.PEL", 474, true,
                         {
                             recordId(),
                             unique({u32(8)}),
                             dups({u16(12)}),
                         }));

    // User-defined field file: category definitions (record type 1) and list items (2). Key 0
    // is {record type, Type_Id, Code_Id}: item and definition lookups read it with Get Equal on
    // those 6 bytes, so Name (which the dictionary names for list items) is not part of it.
    // Key 1 is {record type, Name}. No path reads keys 2 and 3, which exist because the record
    // id is key 4: they order the records by owner and by record type and client types.
    specs.push_back(file("PLRX.PEL", 182, false,
                         {
                             unique({u16(8), u16(10), u16(12)}),
                             dups({u16(8), text(102, 80)}),
                             dups({text(26, 12)}),
                             dups({u16(8), u16(22)}),
                             recordId(),
                         }));

    // Change journal: a 96-byte header and the value, written with their exact length. The
    // writers insert with key 0 and never read a key; key 0 orders the journal by its time
    // stamp (duplicates stay in writing order), key 1 gives the history of one changed record.
    specs.push_back(file("PLRTRAN.PEL", 12618, true,
                         {
                             dups({date(10), timeOfDay(14)}),
                             dups({u16(0), u32(44), u32(48)}),
                         }));

    // User file: system, user, group and membership records, each under {kind, name}; the
    // name is stored upper-cased. Guarded by an owner name.
    BtrFileSpec users = file("PLRU.PEL", 1566, false, {unique({u16(0), text(2, 12)})});
    users.ownerSetting = kUserFileOwnerSetting;
    users.ownerDefault = kUserFileOwnerDefault;
    specs.push_back(std::move(users));

    // PLRL.PEL has no table; the journal knows its layout: owner at 8, client id at 20 with
    // its number at 44, a private flag at 46, two 4-byte stored values at 90 and 94. The delete
    // of a client's dependants reads key 1 from {client id, number}; its record id is key 3.
    // Keys 0 and 2 are read by no path: by owner, and by the date and time at 90 and 94.
    specs.push_back(file("PLRL.PEL", 178, false,
                         {
                             dups({text(8, 12)}),
                             dups({text(20, 24), u16(44)}),
                             dups({date(90), timeOfDay(94)}),
                             recordId(),
                         }));

    // Counter file: one 16-byte record per counter kind; two clients creating the same counter
    // meet on the unique key.
    specs.push_back(file("PLRF.PEL", 16, false,
                         {
                             unique({u16(0)}),
                         }));

    return specs;
}

}  // namespace

const std::vector<BtrFileSpec>& CrmFileSpecs() {
    static const std::vector<BtrFileSpec> specs = buildSpecs();
    return specs;
}

const BtrFileSpec* CrmFileSpecFind(std::string_view fileName) {
    for (const BtrFileSpec& spec : CrmFileSpecs())
        if (spec.fileName.size() == fileName.size() &&
            rcCpCompareNoCaseBytes(spec.fileName.data(), fileName.data(), fileName.size()) == 0)
            return &spec;
    return nullptr;
}
