// The journal field maps of the product's files, one per file kind, as constant tables. Offsets
// are those of the kind's record layout (the dictionary's columns); each table is checked at
// compile time to lie within its record and to use every field number once.
#include "crm/journal_maps.h"

#include <array>

namespace {

using C = JournalCompare;
using I = JournalImage;
using O = JournalOwner;

constexpr JournalField u16(uint16_t n, uint16_t at) { return {n, C::kU16, at, 2}; }
constexpr JournalField u32(uint16_t n, uint16_t at) { return {n, C::kU32, at, 4}; }
constexpr JournalField f64(uint16_t n, uint16_t at) { return {n, C::kF64, at, 8}; }
constexpr JournalField chars(uint16_t n, uint16_t at) { return {n, C::kChars, at, 2}; }
constexpr JournalField bytes(uint16_t n, uint16_t at, uint16_t width) {
    return {n, C::kBytes, at, width};
}
// A zero-terminated text; with a width, its value is the whole field of that width.
constexpr JournalField text(uint16_t n, uint16_t at, uint16_t width = 0) {
    return {n, C::kText, at, width};
}
// A text and the u16 beside it, changed when either differs; the value is the 26-byte pair.
constexpr JournalField pair(uint16_t n, uint16_t textAt, uint16_t numberAt) {
    return JournalField{n, C::kPair, textAt, numberAt}.pairValue(textAt, numberAt);
}

constexpr uint8_t kOwnerOld = kJournalOwnerFlagOld;
constexpr uint8_t kFollowOld = kJournalFollowOwnerFlagOld;

// The tables keep one entry per line with its columns beside it.
// clang-format off
// Kind 1, the client file PLRC.PEL (Client, Company, People, Address). Last_Modify_Date and
// _Time (134, 138) and the change bits (1542, 1546) are not compared; field numbers 11, 12 and
// 45 are not used. An owner change is followed by a record of the new Private.
constexpr JournalField kClientFields[] = {
    u32(1, 0),
    u32(2, 4),
    chars(3, 8),                               // Record_Type
    text(4, 10).then(5, 22).with(kFollowOld),  // Owner_Id, then Private
    u16(5, 22).with(kOwnerOld),                // Private
    text(6, 24),                               // Client_Id
    u16(7, 48),                                // Contact_Number
    chars(8, 50),                              // Name_Type
    text(9, 52),                               // Name
    u16(10, 132),                              // Address_Id
    bytes(13, 142, 4),                         // Transfer_Date
    bytes(14, 146, 4),                         // Transfer_Time
    u16(15, 150),                              // Highest_Alt_Add_No
    // Phone_1, Reverse_Phone_1, Phone_1_Extension ... Phone_4_Extension
    text(16, 152), text(17, 174), text(18, 196), text(19, 218), text(20, 240), text(21, 262),
    text(22, 284), text(23, 306), text(24, 328), text(25, 350), text(26, 372), text(27, 394),
    u16(28, 416),                              // Highest_Contact_No
    u16(29, 418),                              // Receives_Letters
    u16(30, 420),                              // Use_Client_Name
    text(31, 422),                             // First_Name
    text(32, 502),                             // Initial
    text(33, 582),                             // Mr/Ms
    text(34, 662),                             // Title
    text(35, 742),                             // Salutation
    text(36, 822),                             // Department
    text(37, 902),                             // Firm
    text(38, 982),                             // Division
    text(39, 1062),                            // Address_Line_1
    text(40, 1142),                            // Address_Line_2
    text(41, 1222),                            // City
    text(42, 1302),                            // State_Province
    text(43, 1382),                            // Country
    text(44, 1462),                            // Zip_Code
    text(46, 1550),                            // Last_Client_Id
};

// Kind 2, the lock file PLRD.PEL: user-defined field values of clients and opportunities.
constexpr JournalField kUdfValueFields[] = {
    pair(1, 0, 24),                     // Client_Id/Opp_Id with Contact_Number/Opp_Number
    bytes(2, 26, 4).definitionValue(),  // Type_Id or Code_Id: the new definition's id
    u16(3, 30),
    bytes(4, 32, 4),                    // Date
    bytes(5, 36, 8),                    // Number
    text(6, 44),                        // Alphanum
};

// Kind 4, the hotlist file PLRH.PEL.
constexpr JournalField kHotlistFields[] = {
    u32(1, 0),
    u32(2, 4),
    text(3, 8, 12),     // Owner_Id
    bytes(4, 20, 4),    // Schedule_Date
    bytes(5, 24, 4),    // Schedule_Time
    text(6, 28, 24),    // Client_Id
    u16(7, 52),         // Contact_Number
    u16(8, 54),         // Entry_Type
    bytes(9, 56, 4),    // Original_Date
    bytes(10, 60, 4),   // Original_Time
    u16(11, 64),        // Type_Id
    u16(12, 66),
    text(13, 68, 4),    // Priority
    u16(14, 72),        // Completed
    text(15, 74),       // Opp_Id
    u16(16, 98),        // Opp_Number
    u32(17, 100),       // Step_Id
    u32(18, 104),       // Activity_Id
    u16(19, 108),       // Alarm
    u16(20, 110),       // Icon_Type
    bytes(21, 112, 4),  // Lead_Date
    bytes(22, 116, 4),  // Lead_Time
    bytes(23, 120, 4),
    bytes(24, 124, 4),  // End_Time
    text(25, 268),      // Text
};

// Kind 5, PLRL.PEL (no table): owner at 8, client id at 20 with its number at 44, a private
// flag at 46. An update that changes none of these writes the kind's pair of records.
constexpr JournalField kPlrlFields[] = {
    u16(4, 46),
    text(5, 8).then(4, 46),
    bytes(1, 90, 4),
    bytes(2, 94, 4),
    text(3, 54),
};

// Kind 6, the notes file PLRN.PEL, in its group-mode layout: outside group mode its 64-byte
// group block at 58 (the marker and Owner_Id) is not there and Text lies at 58. The owner
// change and the records about privacy read the owner's flag from the old record.
constexpr JournalField kNotesFields[] = {
    u32(1, 0),
    u32(2, 4),
    text(11, 60).then(7, 48).with(kOwnerOld | kFollowOld),  // Owner_Id, then Private
    text(3, 8).with(kOwnerOld),                             // Creator_Id
    text(4, 20),                                            // Client_Id
    u16(5, 44),                                             // Contact_Number
    u16(6, 46),                                             // Type
    u16(7, 48).with(kOwnerOld),                             // Private
    bytes(8, 50, 4),                                        // Date
    bytes(9, 54, 4),                                        // Time
    text(10, 122),                                          // Text
};

// Kind 7, the appointment file PLRP.PEL. RSVP to Peg_Board_State (84 to 106) are not compared.
constexpr JournalField kAppointmentFields[] = {
    u32(1, 0),
    u32(2, 4),
    text(3, 8),       // Owner_Id
    bytes(4, 20, 4),  // App_Date
    bytes(5, 24, 4),  // App_Time
    bytes(6, 28, 4),  // Lead_Date
    bytes(7, 32, 4),  // Lead_Time
    bytes(8, 36, 4),
    bytes(9, 40, 4),  // End_Time
    text(10, 44),     // Client_Id
    u16(11, 68),      // Contact_Number
    u16(12, 70),
    u16(13, 72),
    u16(14, 74),      // Alert_Flag
    text(15, 76),     // Priority
    u16(16, 80),      // Completed
    u16(17, 82),      // Icon_Type
    text(18, 162),    // Text
};

// Kind 10, the user-defined field file PLRX.PEL (definitions and list items).
constexpr JournalField kUserFieldFields[] = {
    u32(1, 0),
    u32(2, 4),
    u16(3, 8),                                    // record type: 1 definition, 2 list item
    u16(4, 10),                                   // Type_Id
    u16(5, 12),                                   // Code_Id
    u16(6, 14),
    u16(7, 16).keyFromNew(kJournalNoOffset, 16),  // Len_Precision and UDF_Type
    u16(8, 18),                                   // InHotlist
    u16(9, 20),
    u16(10, 22),                                  // Client_Type
    text(11, 102),                                // Name
    u16(12, 24),                                  // Private
    text(13, 26).then(12, 24),                    // Owner_Id, then Private
};

// Kind 16, the opportunity file PLRO.PEL. A client or competitor change carries the whole
// pair; the Team_Id is the key number of every record.
constexpr JournalField kOpportunityFields[] = {
    u32(1, 0),
    u32(2, 4),
    text(3, 8).pairValue(8, 32),             // Client_Id
    u16(4, 32).pairValue(8, 32),             // Contact_Number
    text(5, 34),                             // Opp_Id
    u16(6, 58),                              // Opp_Number
    text(7, 60).pairValue(60, 84),           // Comp_Client_Id
    u16(8, 84).pairValue(60, 84),            // Comp_Contact_Number
    text(9, 86),                             // Owner_Id
    u32(10, 98).relatedFromNew(98),          // Strategy_Id
    u16(11, 102).keyFromNew(8, 32),          // Team_Id
    u16(12, 104).with(kJournalNoStatusTo2),  // Status
    text(13, 106),                           // Name
    text(14, 186, 254),                      // Objective
    u32(15, 440),                            // Reason_Id
    u16(16, 444),                            // Probability_Closing
    bytes(17, 446, 8),                       // Cost
    bytes(18, 454, 8),                       // Forecast_Revenue
    bytes(19, 462, 4),                       // Start_Date
    bytes(20, 466, 4),                       // Estimated_Close_Date
    bytes(21, 470, 4),                       // Close_Date
    bytes(22, 474, 4),                       // Last_Modify_Date
    text(24, 734, 508),                      // Comment
    bytes(23, 478, 8),                       // Actual_Revenue
    text(25, 1242, 508),                     // Completion_Comment
};

// Kind 17, the library item file PLRZ.PEL (activities, steps, roles, standings, success
// factors, reasons, probability ranges).
constexpr JournalField kLibraryItemFields[] = {
    u32(1, 0),
    u32(2, 4),
    u32(3, 8),      // the item's own id
    u16(4, 12),     // Type
    u16(5, 14),     // Sub_Type
    u16(6, 28),     // Icon_Type, Activity_Count, Score, Range_Min
    u32(7, 30),     // Effort of a step
    u32(8, 34),     // Duration
    u32(9, 38),     // Effort of an activity
    f64(10, 42),    // Cost
    text(11, 50),   // Name
    text(12, 130),  // Def_Priority
    u16(13, 134),   // Alarm, Calc_Score, Range_Max
    u32(14, 136),   // Alarm_Lead_Min, Color
    text(15, 220),  // Detail, Goal, Desc
};

// Kind 18, the library link file PLRY.PEL.
constexpr JournalField kLibraryLinkFields[] = {
    u32(1, 0),
    u32(2, 4),
    u32(3, 8),   // first linked id
    u32(4, 12),  // second linked id
    u16(5, 16),
    u16(6, 18),  // Chron_Order, Weight
    u16(7, 20),
};

// Kind 19, the strategy library file PLRW.PEL. Duration (22) is not compared.
constexpr JournalField kStrategyFields[] = {
    u32(1, 0),
    u32(2, 4),
    u32(3, 8),      // Strategy_Id
    u16(4, 12),     // Step_Count
    u16(5, 14),     // Activity_Count
    u16(6, 16),
    u32(7, 18),     // Effort
    f64(8, 26),     // Cost
    text(9, 34),    // Name
    text(10, 370),  // Desc
};

// Kind 26, the opportunity detail file PLRQ.PEL. Field number 9 is not used.
constexpr JournalField kOppDetailFields[] = {
    u32(1, 0).keyFromNew(8, 32),
    u32(2, 4).keyFromNew(8, 32),
    text(3, 8),        // Opp_Id, Related_To_Id
    u16(4, 32),        // Opp_Number, Related_To_Number
    u32(5, 34),        // Step_Id, Comp_Id, Success_Factor_Id, Role_Id, Related_Entries_Id
    u32(6, 38),        // Activity_Id, Contact_Id
    u16(7, 42),
    pair(8, 44, 68),   // the related client and its number
    u16(10, 70),       // Status
    u32(11, 72),       // Duration
    f64(12, 76),       // Cost
    bytes(13, 84, 4),  // Start_Date, Date_Created
    bytes(14, 88, 4),  // End_Date
    bytes(15, 92, 4),  // Start_Time, Time_Created
    u16(16, 96),       // Icon_Type, CalScore
    u16(17, 98),       // Alarm
    u32(18, 100),      // Alarm_Lead_Min
    u16(19, 104),      // Resp_Mem_Id
    u32(20, 106),      // With_Role_Id
    text(21, 110),     // Priority
    u32(22, 114),      // With_Contact_Id, Standing_Id
    u16(23, 118),      // Completed, Score
    text(24, 246),     // Detail, Comment, Desc
};

// clang-format on

constexpr JournalHeaderSource kOnlyRecordId{};

constexpr std::array<JournalKindMap, 12> kMaps = {{
    {.kind = 1,
     .recordLength = 2038,
     .insert = {.keyText = 24, .owner = O::kIfFlag, .ownerText = 10, .ownerFlag = 22},
     .remove = {.keyText = 24, .owner = O::kIfFlag, .ownerText = 10, .ownerFlag = 22},
     .update = {.keyText = 24, .owner = O::kIfFlag, .ownerText = 10, .ownerFlag = 22},
     .fields = kClientFields},
    {.kind = 2,
     .recordLength = 244,
     .insert = {.recordId = JournalRecordId::kDefinition,
                .keyText = 0,
                .keyNumber = 24,
                .related = JournalRelated::kClient,
                .append = JournalAppend::kUdfValue},
     .remove = {.recordId = JournalRecordId::kDefinition,
                .keyText = 0,
                .keyNumber = 24,
                .related = JournalRelated::kClient},
     .update = {.keyImage = I::kOld,
                .recordId = JournalRecordId::kDefinition,
                .keyText = 0,
                .keyNumber = 24,
                .related = JournalRelated::kClient},
     .fields = kUdfValueFields,
     .flags = kJournalSkipLockRecords,
     .typeId = 26,
     .codeId = 28},
    {.kind = 4,
     .recordLength = 388,
     .insert = {.keyText = 28, .keyNumber = 52, .owner = O::kAlways, .ownerText = 8},
     .remove = {.keyText = 28,
                .keyNumber = 52,
                .owner = O::kAlways,
                .ownerText = 8,
                .append = JournalAppend::kPair,
                .appendText = 74,
                .appendNumber = 98},
     .update =
         {.keyImage = I::kOld, .keyText = 28, .keyNumber = 52, .owner = O::kAlways, .ownerText = 8},
     .fields = kHotlistFields},
    {.kind = 5,
     .recordLength = 178,
     .insert =
         {.keyText = 20, .keyNumber = 44, .owner = O::kIfFlag, .ownerText = 8, .ownerFlag = 46},
     .remove = {.owner = O::kIfFlag, .ownerText = 8, .ownerFlag = 46},
     .update =
         {.keyText = 20, .keyNumber = 44, .owner = O::kIfFlag, .ownerText = 8, .ownerFlag = 46},
     .fields = kPlrlFields,
     .flags = kJournalUnchangedPair},
    {.kind = 6,
     .recordLength = 9338,
     .insert =
         {.keyText = 20, .keyNumber = 44, .owner = O::kIfFlag, .ownerText = 60, .ownerFlag = 48},
     .remove = {.owner = O::kIfFlag, .ownerText = 60, .ownerFlag = 48},
     .update =
         {.keyText = 20, .keyNumber = 44, .owner = O::kIfFlag, .ownerText = 60, .ownerFlag = 48},
     .fields = kNotesFields,
     .groupBlock = 58,
     .groupBlockSize = 64},
    {.kind = 7,
     .recordLength = 282,
     .insert =
         {.keyText = 44, .keyNumber = 68, .owner = O::kIfFlag, .ownerText = 8, .ownerFlag = 70},
     .remove = {.owner = O::kIfFlag, .ownerText = 8, .ownerFlag = 70},
     .update = {.keyImage = I::kOld,
                .keyText = 44,
                .keyNumber = 68,
                .owner = O::kIfFlag,
                .ownerText = 8,
                .ownerFlag = 70},
     .fields = kAppointmentFields},
    {.kind = 10,
     .recordLength = 182,
     .insert = {.owner = O::kIfFlag,
                .ownerText = 26,
                .ownerFlag = 24,
                .related = JournalRelated::kTypeDefinition},
     .remove = {.owner = O::kIfFlag,
                .ownerText = 26,
                .ownerFlag = 24,
                .append = JournalAppend::kDeleteMark},
     .update = kOnlyRecordId,
     .fields = kUserFieldFields,
     .typeId = 10,
     .codeId = 12},
    {.kind = 16,
     .recordLength = 1750,
     .insert = {.keyText = 8, .keyNumber = 32},
     .remove = {.keyText = 8,
                .keyNumber = 32,
                .append = JournalAppend::kPair,
                .appendText = 60,
                .appendNumber = 84},
     .update = {.keyNumber = 102},
     .fields = kOpportunityFields},
    {.kind = 17,
     .recordLength = 474,
     .insert = kOnlyRecordId,
     .remove = kOnlyRecordId,
     .update = kOnlyRecordId,
     .fields = kLibraryItemFields},
    {.kind = 18,
     .recordLength = 102,
     .insert = kOnlyRecordId,
     .remove = kOnlyRecordId,
     .update = kOnlyRecordId,
     .fields = kLibraryLinkFields},
    {.kind = 19,
     .recordLength = 1394,
     .insert = kOnlyRecordId,
     .remove = kOnlyRecordId,
     .update = kOnlyRecordId,
     .fields = kStrategyFields},
    {.kind = 26,
     .recordLength = 500,
     .insert = {.keyText = 44, .keyNumber = 68},
     .remove = {.keyText = 44,
                .keyNumber = 68,
                .append = JournalAppend::kOppId,
                .appendText = 8,
                .appendNumber = 32},
     .update = {.keyImage = I::kOld, .keyText = 8, .keyNumber = 32},
     .fields = kOppDetailFields},
}};

// Compile-time checks of the tables.

constexpr bool within(uint16_t offset, uint32_t width, uint16_t length) {
    return offset == kJournalNoOffset || offset + width <= length;
}

constexpr bool headerFits(const JournalHeaderSource& h, const JournalKindMap& m) {
    const uint16_t n = m.recordLength;
    bool ok = within(h.keyText, 1, n) && within(h.keyNumber, 2, n) && within(h.ownerText, 1, n) &&
              within(h.ownerFlag, 2, n);
    if (h.owner == O::kIfFlag)
        ok = ok && h.ownerText != kJournalNoOffset && h.ownerFlag != kJournalNoOffset;
    if (h.owner == O::kAlways) ok = ok && h.ownerText != kJournalNoOffset;
    if (h.append == JournalAppend::kPair || h.append == JournalAppend::kOppId)
        ok = ok && within(h.appendText, 1, n) && within(h.appendNumber, 2, n);
    if (h.recordId == JournalRecordId::kDefinition ||
        h.related == JournalRelated::kTypeDefinition || h.append == JournalAppend::kDeleteMark ||
        h.append == JournalAppend::kUdfValue)
        ok = ok && within(m.typeId, 2, n) && within(m.codeId, 2, n) &&
             m.typeId != kJournalNoOffset && m.codeId != kJournalNoOffset;
    if (h.append == JournalAppend::kUdfValue)
        ok = ok && within(kJournalUdfNumberOffset, 8, n) && within(kJournalUdfTextOffset, 1, n);
    return ok;
}

constexpr bool fieldFits(const JournalField& f, const JournalKindMap& m) {
    const uint16_t n = m.recordLength;
    bool ok = f.field != 0;
    switch (f.compare) {
        case C::kText: ok = ok && within(f.offset, f.width ? f.width : 1, n); break;
        case C::kPair: ok = ok && within(f.offset, 1, n) && within(f.width, 2, n); break;
        case C::kU16:
        case C::kChars: ok = ok && f.width == 2 && within(f.offset, 2, n); break;
        case C::kU32: ok = ok && f.width == 4 && within(f.offset, 4, n); break;
        case C::kF64: ok = ok && f.width == 8 && within(f.offset, 8, n); break;
        case C::kBytes: ok = ok && f.width > 0 && within(f.offset, f.width, n); break;
    }
    if (f.value == JournalValue::kPair)
        ok = ok && within(f.pairText, 1, n) && within(f.pairNumber, 2, n);
    if (f.value == JournalValue::kDefinitionId)
        ok = ok && m.typeId != kJournalNoOffset && m.codeId != kJournalNoOffset;
    if (f.follow) ok = ok && within(f.followOffset, 2, n);
    return ok && within(f.keyText, 1, n) && within(f.keyNumber, 2, n) &&
           within(f.relatedFirst, 4, n);
}

constexpr bool mapsValid() {
    uint16_t previousKind = 0;
    for (const JournalKindMap& m : kMaps) {
        if (m.kind <= previousKind || m.fields.empty()) return false;
        previousKind = m.kind;
        if (!headerFits(m.insert, m) || !headerFits(m.remove, m) || !headerFits(m.update, m))
            return false;
        for (size_t i = 0; i < m.fields.size(); ++i) {
            if (!fieldFits(m.fields[i], m)) return false;
            for (size_t k = 0; k < i; ++k)
                if (m.fields[k].field == m.fields[i].field) return false;
        }
    }
    return true;
}
static_assert(mapsValid(), "a journal field map reaches outside its record or repeats a field");

}  // namespace

const JournalKindMap* JournalKindMapOf(uint16_t kind) {
    for (const JournalKindMap& m : kMaps)
        if (m.kind == kind) return &m;
    return nullptr;
}

std::span<const JournalKindMap> JournalKindMaps() { return kMaps; }
