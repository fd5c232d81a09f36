// Tests of the rule interpreter and of the row filters and field setters, on data directories
// made by the tool: visibility of rows to an ordinary user, the default user, a user who sees
// private entries, a group member and the members of a team; the order of the rules and the
// stop at the first refusal; the rule tables of category tables; unknown codes; the common
// exit's mapping of -1601; and the setters of ids, numbers, constants and reversed digits.
#include "crm/rule_interpreter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "common/byte_order.h"
#include "crm/business_rules.h"
#include "crm/rule_filters.h"
#include "crm/storage_values.h"
#include "tests/crm/rule_fixture.h"

namespace {

// These codes number the tables that rule records and cursors refer to, and are separate from the
// file numbers that BlankRecord and put take. Notes is table 6, for example, but its record images
// are made by BlankRecord(3), and Company (4) and People (9) both use images of kClientFile.
constexpr uint16_t kAddressTable = 1;
constexpr uint16_t kAppointmentsTable = 2;
constexpr uint16_t kCompanyTable = 4;
constexpr uint16_t kNotesTable = 6;
constexpr uint16_t kOppActivityTable = 7;
constexpr uint16_t kPeopleTable = 9;

// The first rule record of the event and table with that code.
const DictRecord* ruleOf(uint8_t event, uint16_t table, uint16_t code) {
    // The scan follows the dictionary's own order, so where a table has several records of one
    // code at an event, the later ones are out of reach here. The returned pointer points into the
    // dictionary view and is not a copy.
    const DictionaryView& view = DictView();
    for (uint16_t i = 0; i < view.ruleCount; ++i) {
        const DictRecord* r = &view.rules[i];
        if (DictRuleEvent(r) == event && DictRuleTable(r) == table && DictRuleCode(r) == code)
            return r;
    }
    // ADD_FAILURE is used because the fatal ASSERT macros cannot stand in a function that returns
    // a value. It marks the test as failed and lets it run on, so the caller receives the null
    // pointer.
    ADD_FAILURE() << "no rule " << code << " of table " << table << " at event " << int(event);
    return nullptr;
}

// The tests use two ways in: hidden() runs the whole list of fetch rules, while apply() runs one
// rule record by itself. Both leave the changed image in cursor->record, where the tests read the
// result back by byte offset.
class RulesTest : public RuleFixture {
protected:
    // Runs the fetch rules of the cursor's table on the record image: 1 when the row is hidden.
    static uint16_t hidden(IsamCursor* cursor, const std::vector<uint8_t>& record) {
        // Loading the image afresh on each call keeps the changes that rules made to an earlier
        // row out of the next one.
        load(cursor, record);
        // RuleRun gets the address of subRow and may move it, so a position left from an earlier
        // row must not carry over.
        cursor->subRow = 0;
        // The rule table is looked up with RuleTableFor and not taken from cursor->table, because
        // the cursors of category tables run the rules of their owner's table.
        return RuleRun(kRuleEventFetch, cursor, RuleTableFor(cursor, kRuleEventFetch), 0,
                       cursor->record, nullptr, &cursor->subRow);
    }
    // The result is 0 when the rule passes and 1 when it refuses. No output buffer or slot index
    // is handed over, so the rules that serve slots are called through RuleApply directly in their
    // own test.
    static uint16_t apply(IsamCursor* cursor, const DictRecord* rule) {
        return RuleApply(cursor, cursor->table, rule, cursor->record, nullptr, nullptr);
    }
};

// Builds an OppActivity image that names its opportunity at offset 8. The opportunity need not be
// stored, which is how the case of a missing one is made.
std::vector<uint8_t> activityOf(const std::string& oppId) {
    std::vector<uint8_t> r = BlankRecord(kDetailFile);
    PutText(r, 8, oppId);
    wrU16(r.data() + 42, 1);
    return r;
}

// Each row image is shown to five users in turn, and the expected answers stand in a table. What
// is stored and what is in the image differ on purpose in places, so that the table shows which of
// the two a rule goes by.
TEST_F(RulesTest, RowsAreShownByOwnerPrivacyAndTeam) {
    makeData();
    IsamDatabase* admin = login("KLOVUD", "master");
    ASSERT_NE(admin, nullptr);
    // The arguments of ClientRecord are the client id, the contact number (0 for the main record),
    // the record type, the owner and the private flag. C1 is thus a private company of ANNA, C2 a
    // public one, and the third record is contact 3 of C1.
    put(admin, kClientFile, ClientRecord("C1", 0, "1", "ANNA", 1));
    put(admin, kClientFile, ClientRecord("C2", 0, "1", "ANNA", 0));
    put(admin, kClientFile, ClientRecord("C1", 3, "31", "ANNA", 1));
    team(admin, 7, {{"ANNA", true}});
    // O7 belongs to team 7, whose one member here is ANNA. The team number 65535 marks an
    // opportunity of a single user, and the table below expects its activities to be shown to all
    // five users.
    opportunity(admin, "O7", "ANNA", 7);
    opportunity(admin, "OSINGLE", "ANNA", 65535);

    // Row images as a fetch hands them to the rules.
    std::vector<uint8_t> contact = ClientRecord("C1", 3, "31", "BORIS", 0);  // stale image
    std::vector<uint8_t> note = BlankRecord(3);
    PutText(note, 8, "ANNA");  // Creator_Id
    PutText(note, 20, "C1");   // Client_Id of a private company
    // This note has ANNA as both creator and client id, which makes it personal. KLOVUD and VERA,
    // who do see the note of the private company, are refused this one.
    std::vector<uint8_t> personal = BlankRecord(3);
    PutText(personal, 8, "ANNA");
    PutText(personal, 20, "ANNA");
    std::vector<uint8_t> appointment = BlankRecord(5);
    PutText(appointment, 8, "ANNA");
    // A contact of a public company, owned by ANNA, is still hidden from all five users in the
    // address view: its number 3 and type 31 are those of a contact, not of an address.
    std::vector<uint8_t> address = ClientRecord("C2", 3, "31", "ANNA", 0);

    // The position in the hidden array is the position of the user in the users table below, so
    // the two must be kept in the same order.
    struct Row {
        const char* what;
        const char* table;
        std::vector<uint8_t> record;
        // Hidden from KLOVUD, ANNA, BORIS, CARL, VERA.
        uint16_t hidden[5];
    } rows[] = {
        {"private company of ANNA",
         "Company",
         ClientRecord("C1", 0, "1", "ANNA", 1),
         {0, 0, 1, 1, 0}},
        {"public company", "Company", ClientRecord("C2", 0, "1", "ANNA", 0), {0, 0, 0, 0, 0}},
        {"contact judged by its stored record", "People", contact, {0, 0, 1, 1, 0}},
        {"note of a private client", "Notes", note, {0, 0, 1, 1, 0}},
        {"personal note of ANNA", "Notes", personal, {1, 0, 1, 1, 1}},
        {"activity of team 7", "OppActivity", activityOf("O7"), {0, 0, 1, 1, 1}},
        {"activity of the single-user team", "OppActivity", activityOf("OSINGLE"), {0, 0, 0, 0, 0}},
        {"activity of a missing opportunity", "OppActivity", activityOf("NONE"), {0, 1, 1, 1, 1}},
        {"appointment of ANNA", "Appointments", appointment, {0, 0, 1, 1, 1}},
        {"contact row of the address view", "Address", address, {1, 1, 1, 1, 1}},
    };
    // The order must match the columns of Row::hidden. KLOVUD has to stay first, because the loop
    // reuses the admin login for index 0 and logs in only the other four.
    const char* users[][2] = {{"KLOVUD", "master"},
                              {"ANNA", "anna"},
                              {"BORIS", "boris"},
                              {"CARL", "carl"},
                              {"VERA", "vera"}};
    for (int u = 0; u < 5; ++u) {
        IsamDatabase* db = u == 0 ? admin : login(users[u][0], users[u][1]);
        ASSERT_NE(db, nullptr);
        for (const Row& row : rows) {
            // A new cursor for each row keeps the state that the rules leave in a cursor from
            // reaching the next case. It is closed again at the end of the step, with the session
            // it was opened in.
            IsamCursor* cursor = open(db, row.table);
            ASSERT_NE(cursor, nullptr);
            EXPECT_EQ(hidden(cursor, row.record), row.hidden[u]) << row.what << ", " << users[u][0];
            ObjectClose(db->session, cursor);
        }
    }
}

// The fetch rules do more than hide rows: for an applied activity they copy fields of the matching
// hotlist entry into the row image. The entry is matched by opportunity id and by the pair of
// numbers 5 and 6, held at 100 and 104 in the entry and at 34 and 38 in the activity.
TEST_F(RulesTest, AnAppliedActivityShowsItsToDoEntry) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    opportunity(db, "OPP", "ANNA", 65535);
    std::vector<uint8_t> entry = BlankRecord(kHotlistFile);
    PutText(entry, 8, "ANNA");
    DateSet(entry.data() + 20, 2024, 6, 3);   // Schedule_Date
    // The hour is the last of the four bytes of a time field, hence the offset of 3 from its
    // start.
    entry[24 + 3] = 10;                       // Schedule_Time 10:00
    DateSet(entry.data() + 112, 2024, 6, 3);  // Lead_Date
    entry[116 + 3] = 9;                       // Lead_Time 09:00
    PutText(entry, 74, "OPP");
    wrU32(entry.data() + 100, 5);
    wrU32(entry.data() + 104, 6);
    PutText(entry, 268, "call back");
    put(db, kHotlistFile, entry);

    IsamCursor* activities = open(db, "OppActivity");
    std::vector<uint8_t> row = activityOf("OPP");
    wrU32(row.data() + 34, 5);
    wrU32(row.data() + 38, 6);
    wrU16(row.data() + 70, kActivityApplied);
    EXPECT_EQ(hidden(activities, row), 0);
    EXPECT_EQ(DateDay(activities->record + 84), 3);
    EXPECT_STREQ(reinterpret_cast<char*>(activities->record + 246), "call back");
    // The lead in minutes is worked out from the two times of the entry: scheduled for 10:00 with
    // the lead at 09:00 on the same day gives 60.
    EXPECT_EQ(rdU32(activities->record + 100), 60u) << "Alarm_Lead_Min";
    // An applied activity without an entry, and one that is not applied, are shown as they are.
    wrU32(row.data() + 38, 7);
    // With 7 in place of 6 no entry matches. The row is still shown, and its text at 246 is empty
    // because hidden() loaded the plain image again over the one filled before.
    EXPECT_EQ(hidden(activities, row), 0);
    EXPECT_EQ(activities->record[246], 0);
    // The number goes back to the one that has an entry, so that the state at offset 70 is the
    // sole reason why nothing is filled in.
    wrU32(row.data() + 38, 6);
    wrU16(row.data() + 70, kActivityWaiting);
    EXPECT_EQ(hidden(activities, row), 0);
    EXPECT_EQ(activities->record[246], 0);
}

// The private company belongs to SALES, a group and not a user. BORIS is let in and ANNA is not,
// while the private note of ANNA is judged the other way round, although it hangs on that same
// company.
TEST_F(RulesTest, GroupMembersSeeTheGroupsPrivateEntries) {
    makeData(true);
    IsamDatabase* admin = login("KLOVUD", "master");
    ASSERT_NE(admin, nullptr);
    // The other expectations hold only in group mode, so the test stops here if makeData(true) did
    // not lead to a session in that mode.
    ASSERT_TRUE(admin->session->groupMode);
    put(admin, kClientFile, ClientRecord("G1", 0, "1", "SALES", 1));

    // A group-mode note carries its own privacy: marker 65535 at 58, Private 48, Owner_Id 60.
    std::vector<uint8_t> note = BlankRecord(3);
    PutText(note, 8, "ANNA");
    PutText(note, 20, "G1");
    wrU16(note.data() + 48, 1);
    wrU16(note.data() + 58, 65535);
    PutText(note, 60, "ANNA");
    // In group mode a contact's own record decides.
    std::vector<uint8_t> contact = ClientRecord("G1", 3, "31", "SALES", 1);

    struct Case {
        const char* user;
        const char* password;
        uint16_t company, note, contact;
    } cases[] = {
        {"BORIS", "boris", 0, 1, 0},
        {"ANNA", "anna", 1, 0, 1},
        {"KLOVUD", "master", 0, 0, 0},
    };
    for (const Case& c : cases) {
        IsamDatabase* db = login(c.user, c.password);
        ASSERT_NE(db, nullptr);
        IsamCursor* company = open(db, "Company");
        IsamCursor* notes = open(db, "Notes");
        IsamCursor* people = open(db, "People");
        EXPECT_EQ(hidden(company, ClientRecord("G1", 0, "1", "SALES", 1)), c.company) << c.user;
        EXPECT_EQ(hidden(notes, note), c.note) << c.user;
        EXPECT_EQ(hidden(people, contact), c.contact) << c.user;
    }
}

// An older note has its text at offset 58, where the newer layout keeps the marker 65535 followed
// by the owner at 60. The upgrade moves the text 64 bytes on, from 58 to 122, and puts the group
// block in the gap.
TEST_F(RulesTest, TheNotesUpgradeGivesAnOlderNoteItsGroupBlockOnce) {
    makeData(true);
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    IsamCursor* notes = open(db, "Notes");
    const DictRecord* upgrade = ruleOf(kRuleEventFetch, kNotesTable, 16);
    std::vector<uint8_t> old = BlankRecord(3);
    PutText(old, 8, "ANNA");
    PutText(old, 58, "the text");
    load(notes, old);
    EXPECT_EQ(apply(notes, upgrade), 0);
    EXPECT_EQ(rdU16(notes->record + 58), 65535);
    EXPECT_STREQ(reinterpret_cast<char*>(notes->record + 122), "the text");
    EXPECT_STREQ(reinterpret_cast<char*>(notes->record + 60), "ANNA");
    // The whole record is kept for comparison, because a second upgrade would move the text
    // another 64 bytes and could harm bytes that the single checks above do not look at. The
    // marker at 58 is what tells an upgraded note from an older one.
    std::vector<uint8_t> once(notes->record, notes->record + notes->recordLength);
    EXPECT_EQ(apply(notes, upgrade), 0);
    EXPECT_EQ(std::memcmp(once.data(), notes->record, once.size()), 0) << "upgraded once";

    // The group-mode marker of an insert is set in group mode only.
    const DictRecord* marker = ruleOf(kRuleEventInsert, kNotesTable, 402);
    load(notes, BlankRecord(3));
    EXPECT_EQ(apply(notes, marker), 0);
    // The same rule leaves 0 here when the session is not in group mode, which the test of the
    // setters checks.
    EXPECT_EQ(rdU16(notes->record + 58), 65535);
}

TEST_F(RulesTest, RulesRunInOrderAndStopAtTheFirstRefusal) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    IsamSession* session = db->session;
    IsamCursor* people = open(db, "People");
    ASSERT_NE(people, nullptr);
    ASSERT_EQ(people->table, kPeopleTable);

    // A contact (number 7) that calls itself an individual: the record-type rule (step 4)
    // refuses; the record ids, name type and counter of steps 0 to 2 are set, the reversed
    // phone digits of step 8 are not.
    std::vector<uint8_t> image = ClientRecord("I1", 7, "2", "", 0);
    std::memset(image.data() + 50, 0, 2);
    PutText(image, 152, "555-1234");
    load(people, image);
    // The return value 1 is the refusal. Changes made by the steps before it are not taken back,
    // and the checks below use this to tell how far the run got.
    EXPECT_EQ(RuleRun(kRuleEventInsert, people, kPeopleTable, 0, people->record, nullptr, nullptr),
              1);
    EXPECT_EQ(rdU32(people->record), 77u);
    EXPECT_NE(rdU32(people->record + 4), 0u);
    EXPECT_EQ(people->record[50], 'I');
    EXPECT_EQ(rdU16(people->record + 150), 60000);
    EXPECT_EQ(people->record[174], 0);
    EXPECT_EQ(session->lastRuleCode, 404);
    // The refusing rule left its code 404 but no error, and an error of 0 is what makes the insert
    // hook fall back to its default code in the next check.
    EXPECT_EQ(session->lastRuleError, 0);
    // A refusal without a code of its own reports the hook's default code.
    EXPECT_EQ(RuleHookInsert(people), kHookInsert);

    // A refusal by a code that records nothing reports the older error still held.
    IsamCursor* hotlist = open(db, "Hotlist");
    std::vector<uint8_t> entry = BlankRecord(kHotlistFile);
    wrU16(entry.data() + 54, 3);  // an Entry_Type without a Client_Id: code 414 refuses
    load(hotlist, entry);
    // The seeded pair makes a recorded refusal visible. Code 414 refuses without touching either
    // value, so the hook returns the older -4436 and the code stays 408.
    session->lastRuleError = -4436;
    session->lastRuleCode = 408;
    EXPECT_EQ(RuleHookInsert(hotlist), -4436);
    EXPECT_EQ(session->lastRuleCode, 408);

    // A table without rules of the event: nothing runs and the hook passes.
    IsamCursor* clientView = open(db, "Client");
    EXPECT_EQ(RuleRun(kRuleEventInsert, clientView, clientView->table, 0, clientView->record,
                      nullptr, nullptr),
              0);
    EXPECT_EQ(RuleHookInsert(clientView), 0);
    // A sub-key that no record holds selects nothing.
    EXPECT_EQ(RuleRun(kRuleEventInsert, people, kPeopleTable, 1, people->record, nullptr, nullptr),
              0);
}

TEST_F(RulesTest, CategoryTablesTakeTheRuleTablesOfTheirOwner) {
    makeData();
    ASSERT_NE(login("ANNA", "anna"), nullptr);
    // RuleTableFor reads the table number and the category's owner here, so a bare zeroed cursor
    // will do and no table has to be opened.
    IsamCursor cursor{};
    cursor.table = kCompanyTable;
    // A cursor on an ordinary table keeps its own number, here 4, at each of these events.
    for (uint8_t event : {3, 5, 6, 7, 8, 9, 10}) EXPECT_EQ(RuleTableFor(&cursor, event), 4);
    cursor.table = 50;
    for (uint8_t owner : {kCategoryOwnerClient, kCategoryOwnerOpportunity}) {
        cursor.category.owner = owner;
        for (uint8_t event : {3, 5, 6, 7, 8, 9, 10}) {
            // The owner counts at events 6, 7 and 8 alone. At the others the rules of the
            // opportunity categories serve both owners: a client category gives
            // kRuleClientCategoryTable at event 6 but kRuleOppCategoryTable at event 3.
            const bool byOwner = event == 6 || event == 7 || event == 8;
            const uint16_t expected = byOwner && owner == kCategoryOwnerClient
                                          ? kRuleClientCategoryTable
                                          : kRuleOppCategoryTable;
            EXPECT_EQ(RuleTableFor(&cursor, event), expected) << int(owner) << "/" << int(event);
        }
    }
}

// A category definition of the user-defined field file: its code, value kind and owner.
std::vector<uint8_t> categoryDefinition(uint16_t code, uint8_t kind, bool opportunity,
                                        const std::string& name) {
    std::vector<uint8_t> r = BlankRecord(12);
    wrU16(r.data() + 8, 1);
    wrU16(r.data() + 10, code);
    r[17] = kind;
    // The owner is kept as bits: the top bit marks an opportunity category, and the three lowest
    // bits are set for a client category.
    wrU16(r.data() + 22, opportunity ? 0x8000 : 0x0007);
    PutText(r, 102, name);
    return r;
}

TEST_F(RulesTest, CategoryRowsAndInsertsFollowTheirCategory) {
    makeData();
    IsamDatabase* admin = login("KLOVUD", "master");
    ASSERT_NE(admin, nullptr);
    // The definition must be stored before the tables below are opened, since it is what provides
    // category 100 as a column and the table U_Birthday, named after the category with U_ in
    // front.
    put(admin, 12, categoryDefinition(100, kCategoryDate, false, "Birthday"));
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);

    // A row of the combined table is shown when its category is a column of the cursor.
    IsamCursor* combined = open(db, "Combined_Client_User_Fields");
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(CursorHasCategoryColumn(combined, 100), 1);
    EXPECT_EQ(CursorHasCategoryColumn(combined, 101), 0);
    std::vector<uint8_t> value(combined->recordLength, 0);
    // No client of this id is stored and the row is still shown, so the category code at 26 is
    // what decides between the two calls below.
    PutText(value, 0, "NOCLIENT");
    wrU16(value.data() + 26, 100);
    EXPECT_EQ(hidden(combined, value), 0);
    wrU16(value.data() + 26, 101);
    EXPECT_EQ(hidden(combined, value), 1);

    // An insert into a client category table runs the client categories' rules: the value
    // fields of the other kinds are 0xFF-filled before the rules that follow.
    IsamCursor* category = open(db, "U_Birthday");
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(RuleTableFor(category, kRuleEventInsert), kRuleClientCategoryTable);
    // In this layout the date takes the four bytes from 32, and the fields of the other kinds run
    // from 36 to 163. The category is a date, so the value at 32 must survive while both ends of
    // the remaining range turn to 0xFF.
    std::vector<uint8_t> row(category->recordLength, 0);
    wrU32(row.data() + 32, 0x07E80105);
    load(category, row);
    // The hook's result is left unchecked, since the rules after the fill may refuse this nearly
    // empty row. The fill has been done by then and stays in the record.
    RuleHookInsert(category);
    EXPECT_EQ(rdU32(category->record + 32), 0x07E80105u);
    EXPECT_EQ(category->record[36], 0xFF);
    EXPECT_EQ(category->record[163], 0xFF);
}

TEST_F(RulesTest, OnlyTheCreatorChangesANoteAndFixedSubTypesStay) {
    makeData();
    IsamDatabase* anna = login("ANNA", "anna");
    IsamDatabase* vera = login("VERA", "vera");
    IsamDatabase* admin = login("KLOVUD", "master");
    ASSERT_NE(anna, nullptr);
    ASSERT_NE(vera, nullptr);
    ASSERT_NE(admin, nullptr);
    // The creator stored as anna in small letters is accepted for the user ANNA, so the comparison
    // ignores case. VERA may change a note of BORIS although she did not create it.
    struct Case {
        IsamDatabase* db;
        const char* creator;
        uint16_t refused;
    } notes[] = {{anna, "BORIS", 1}, {anna, "anna", 0}, {vera, "BORIS", 0}};
    for (const Case& c : notes) {
        IsamCursor* cursor = open(c.db, "Notes");
        std::vector<uint8_t> r = BlankRecord(3);
        PutText(r, 8, c.creator);
        load(cursor, r);
        // The update rule 511 and the delete rule 611 are expected to give the same answer for
        // each case.
        EXPECT_EQ(apply(cursor, ruleOf(kRuleEventUpdate, kNotesTable, 511)), c.refused);
        EXPECT_EQ(apply(cursor, ruleOf(kRuleEventDelete, kNotesTable, 611)), c.refused);
    }
    // A sub-type of 1 at offset 14 keeps ANNA from deleting the entry but not KLOVUD, and with a
    // sub-type of 0 ANNA may delete it too.
    struct SubType {
        IsamDatabase* db;
        uint16_t subType;
        uint16_t refused;
    } factors[] = {{anna, 1, 1}, {anna, 0, 0}, {admin, 1, 0}};
    for (const SubType& c : factors) {
        IsamCursor* cursor = open(c.db, "Success_Factor");
        std::vector<uint8_t> r = BlankRecord(kLibraryFile);
        wrU16(r.data() + 14, c.subType);
        load(cursor, r);
        EXPECT_EQ(apply(cursor, ruleOf(kRuleEventDelete, 22, 605)), c.refused);
    }
}

TEST_F(RulesTest, UnknownCodesRefuseAndOnlyCodesAbove100AreRecorded) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    IsamCursor* company = open(db, "Company");
    IsamSession* session = db->session;
    struct Case {
        // The codes lie on both sides of 100. The low ones refuse silently, while the high ones
        // also leave their code and kRuleUnexpected in the session. The largest value, 65535,
        // checks that the lookup copes with the end of the range.
        uint16_t code;
        bool recorded;
    } cases[] = {{0, false},   {4, false},   {12, false},  {17, false},  {450, true},
                 {1023, true}, {1024, true}, {9999, true}, {65535, true}};
    for (const Case& c : cases) {
        // The values 1 and -1 are put in before each case, so that an untouched field can be told
        // from one that was written, and nothing is left from the case before.
        session->lastRuleCode = 1;
        session->lastRuleError = -1;
        DictRecord rule = craftedRule(c.code, {});
        EXPECT_EQ(RuleApply(company, kCompanyTable, &rule, company->record, nullptr, nullptr), 1)
            << c.code;
        EXPECT_EQ(session->lastRuleCode, c.recorded ? c.code : 1) << c.code;
        EXPECT_EQ(session->lastRuleError, c.recorded ? kRuleUnexpected : -1) << c.code;
    }
}

// The dispatch table is tested without the fixture, as the lookup needs no data directory or
// login. It is asked for each possible 16-bit code.
TEST(RuleDispatchTest, EveryCodeFindsItsOwnRowOrNone) {
    uint32_t found = 0;
    // The counter is 32 bits wide because a uint16_t would wrap from 65535 to 0 and the loop would
    // never end.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const RuleOperation* op = RuleOperationFind(static_cast<uint16_t>(code));
        if (!op) continue;
        ++found;
        EXPECT_EQ(op->code, code);
        // An operation has exactly one of its two function pointers set. The inequality of the two
        // null tests fails both when neither is set and when both are.
        EXPECT_NE(op->apply == nullptr, op->ext == nullptr) << code;
    }
    for (uint16_t code : {1, 2, 16, 101, 431, 615}) EXPECT_NE(RuleOperationFind(code), nullptr);
    // A lower bound, so that adding an operation does not break the test, while a lookup that
    // misses most of its rows does.
    EXPECT_GT(found, 80u);
}

TEST_F(RulesTest, KeyNotFoundIsShownAsKeyNotFoundOfTheRules) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    IsamCursor* address = open(db, "Address");
    // A new address of a client that does not exist: the main record's kind cannot be read.
    load(address, ClientRecord("NOSUCHCLIENT", 0, "", "", 0));
    // With the type emptied the rule has to derive it from the main record, and the lookup of that
    // record is what fails here.
    address->record[8] = 0;
    EXPECT_EQ(apply(address, ruleOf(kRuleEventInsert, kAddressTable, 404)), 1);
    EXPECT_EQ(db->session->lastRuleCode, 404);
    EXPECT_EQ(db->session->lastRuleError, kRuleKeyNotFound);
    // The column name is stored with a leading space, which is part of the expected text.
    EXPECT_STREQ(db->session->errorColumn, " Rec_Type");
}

// A contact's type is 3 and an address's is 4, followed by the main record's own type: 1 for a
// company and 2 for an individual. Contact 3 of CO becomes 31, and address 60001 of IN becomes 42.
// A type given by the insert is completed or checked, and a refused one stays as it was.
TEST_F(RulesTest, RecordTypesFollowTheMainRecord) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    put(db, kClientFile, ClientRecord("CO", 0, "1", "ANNA", 0));
    put(db, kClientFile, ClientRecord("IN", 0, "2", "ANNA", 0));
    IsamCursor* people = open(db, "People");
    IsamCursor* address = open(db, "Address");
    const DictRecord* peopleType = ruleOf(kRuleEventInsert, kPeopleTable, 404);
    const DictRecord* addressType = ruleOf(kRuleEventInsert, kAddressTable, 404);
    struct Case {
        IsamCursor* cursor;
        const DictRecord* rule;
        const char* id;
        uint16_t number;
        const char* type;
        uint16_t result;
        const char* after;
    } cases[] = {
        {people, peopleType, "NEW", 0, "", 0, "2"},     // a new individual
        {people, peopleType, "CO", 3, "3", 0, "31"},    // a company's contact
        {people, peopleType, "IN", 3, "", 0, "32"},     // an individual's contact
        {people, peopleType, "CO", 3, "32", 1, "32"},   // the wrong main kind
        {people, peopleType, "IN", 4, "2", 1, "2"},     // a contact cannot be an individual
        {people, peopleType, "NEW", 0, "32", 1, "32"},  // a main record of a contact's kind
        {address, addressType, "IN", 60001, "", 0, "42"},
    };
    for (const Case& c : cases) {
        load(c.cursor, ClientRecord(c.id, c.number, c.type, "", 0));
        c.cursor->record[50] = 0;
        // An empty first byte stands for a type that was not given, which the rule must fill in.
        if (!c.type[0]) c.cursor->record[8] = 0;
        EXPECT_EQ(apply(c.cursor, c.rule), c.result) << c.id << "/" << c.number << "/" << c.type;
        // Two bytes are taken from the record and then cut at the first NUL by c_str(), so that a
        // one-digit type such as 2 compares equal to its text and a two-digit type needs no NUL
        // after it.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(c.cursor->record + 8), 2).c_str(),
                  std::string(c.after))
            << c.id << "/" << c.number;
    }
    // A company's address takes the company's firm: setting Firm refuses and names it.
    load(address, ClientRecord("CO", 60001, "", "", 0));
    address->record[8] = 0;
    IsamColumn* firm = column(address, "Firm");
    // The flag marks Firm as given by the insert, which is what the rule refuses for a company's
    // address.
    firm->valueSet = 1;
    EXPECT_EQ(apply(address, addressType), 1);
    EXPECT_STREQ(db->session->errorColumn, " NOT UPDATEABLE : Firm");
}

TEST_F(RulesTest, NextNumbersSkipThoseInUseAndTheMainRecordKeepsItsCounter) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    std::vector<uint8_t> main = ClientRecord("CO", 0, "1", "ANNA", 0);
    // The counter is behind on purpose: it says 4 while contact 5 exists as well. Counting on from
    // 4 gives 5, which is taken, and then 6, which is free.
    wrU16(main.data() + 416, 4);  // Highest_Contact_No
    put(db, kClientFile, main);
    put(db, kClientFile, ClientRecord("CO", 4, "31", "ANNA", 0));
    put(db, kClientFile, ClientRecord("CO", 5, "31", "ANNA", 0));
    put(db, kClientFile, ClientRecord("CO", 60000, "41", "ANNA", 0));

    IsamCursor* people = open(db, "People");
    load(people, ClientRecord("CO", 0, "31", "ANNA", 0));
    EXPECT_EQ(apply(people, ruleOf(kRuleEventInsert, kPeopleTable, 406)), 0);
    EXPECT_EQ(rdU16(people->record + 48), 6);
    // The counter went into the main record, which is otherwise as it was, and the lookups
    // did not make the update overwrite the last contact they found.
    std::vector<uint8_t> stored = client(db, "CO", 0);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(rdU16(stored.data() + 416), 6);
    EXPECT_EQ(stored[8], '1');
    EXPECT_STREQ(reinterpret_cast<char*>(stored.data() + 52), "Name of CO");
    std::vector<uint8_t> five = client(db, "CO", 5);
    ASSERT_FALSE(five.empty());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(five.data() + 8), 2), "31");
    // Contact 5 was the last record found while looking for a free number. Had the counter been
    // written to it and not to the main record, this field would hold 6.
    EXPECT_EQ(rdU16(five.data() + 416), 0);

    // Addresses count from 60000 in their own counter.
    IsamCursor* address = open(db, "Address");
    load(address, ClientRecord("CO", 0, "41", "ANNA", 0));
    EXPECT_EQ(apply(address, ruleOf(kRuleEventInsert, kAddressTable, 406)), 0);
    // Number 60000 is already taken by a stored address, so the next one is used. Its counter is
    // at 150 in the main record, apart from the contacts' counter at 416.
    EXPECT_EQ(rdU16(address->record + 48), 60001);
    EXPECT_EQ(rdU16(client(db, "CO", 0).data() + 150), 60001);

    // A main record and a given number need none; a client without a main record passes.
    for (auto [id, number, type] :
         {std::tuple{"CO", uint16_t{9}, "31"}, std::tuple{"CO", uint16_t{0}, "2"},
          std::tuple{"NONE", uint16_t{0}, "31"}}) {
        // The three cases leave the number as given: 9 is already set, type 2 is a main record and
        // keeps 0, and NONE has no main record to count in.
        load(people, ClientRecord(id, number, type, "ANNA", 0));
        EXPECT_EQ(apply(people, ruleOf(kRuleEventInsert, kPeopleTable, 406)), 0);
        EXPECT_EQ(rdU16(people->record + 48), number) << id;
    }
}

TEST_F(RulesTest, ContactsTakeThePrivacyOfTheirMainRecord) {
    makeData();
    IsamDatabase* db = login("VERA", "vera");
    ASSERT_NE(db, nullptr);
    put(db, kClientFile, ClientRecord("CO", 0, "1", "ANNA", 1));
    IsamCursor* people = open(db, "People");
    const DictRecord* rule = ruleOf(kRuleEventInsert, kPeopleTable, 405);
    // The image names VERA as owner and is not private. Both fields are replaced by those of the
    // main record, so a contact cannot be more open than its company.
    load(people, ClientRecord("CO", 2, "31", "VERA", 0));
    EXPECT_EQ(apply(people, rule), 0);
    EXPECT_EQ(rdU16(people->record + 22), 1);
    EXPECT_STREQ(reinterpret_cast<char*>(people->record + 10), "ANNA");
    // A missing main record refuses with the lookup's code, and so does one that the user
    // may not see.
    load(people, ClientRecord("GONE", 2, "31", "VERA", 0));
    EXPECT_EQ(apply(people, rule), 1);
    EXPECT_EQ(db->session->lastRuleError, kRecordClientMissing);
    IsamDatabase* boris = login("BORIS", "boris");
    ASSERT_NE(boris, nullptr);
    // The local name covers the helper hidden() of the fixture for the rest of this test.
    IsamCursor* hidden = open(boris, "People");
    load(hidden, ClientRecord("CO", 2, "31", "BORIS", 0));
    EXPECT_EQ(apply(hidden, rule), 1);
    // BORIS gets the same code as for a client that does not exist, so the refusal does not reveal
    // that a private record is there. The check after it shows that the privacy was not copied
    // either.
    EXPECT_EQ(boris->session->lastRuleError, kRecordClientMissing);
    EXPECT_EQ(rdU16(hidden->record + 22), 0);
}

TEST_F(RulesTest, ReversedPhoneDigitsEndAtTheTextsNul) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    IsamCursor* company = open(db, "Company");
    const DictRecord* insert = ruleOf(kRuleEventInsert, kCompanyTable, 403);
    const DictRecord* update = ruleOf(kRuleEventUpdate, kCompanyTable, 502);
    struct Case {
        std::string phone;  // the 22 bytes of Phone_1, leftovers after a NUL included
        const char* reversed;
    } cases[] = {
        {std::string("1-2-3\0"
                     "99",
                     8),
         "321"},
        {"(089) 12 34-5", "54321980"},
        {"", ""},
        {"1234567890123456789012", "21098765432109876543"},  // 20 digits at most
    };
    // The insert and the update rule must give the same digits, so both run through the same
    // cases.
    for (const DictRecord* rule : {insert, update}) {
        for (const Case& c : cases) {
            std::vector<uint8_t> r = ClientRecord("CO", 0, "1", "ANNA", 0);
            PutText(r, 152, c.phone);
            // The target field takes the 22 bytes from 174 to 195. Filling it with X shows that
            // the old content is replaced and that the result gets its own NUL, and the byte at
            // 196 shows that the write stops in time.
            std::memset(r.data() + 174, 'X', 22);
            load(company, r);
            EXPECT_EQ(apply(company, rule), 0);
            EXPECT_STREQ(reinterpret_cast<char*>(company->record + 174), c.reversed) << c.phone;
            EXPECT_EQ(company->record[196], 0) << "nothing beyond the field";
        }
    }
}

TEST_F(RulesTest, SettersFillIdsConstantsAndDates) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    IsamCursor* activity = open(db, "Activity");
    // This record is filed under table 0 and is run here on a cursor of the Activity table.
    const DictRecord* recordId = ruleOf(kRuleEventInsert, 0, 401);
    load(activity, BlankRecord(kLibraryFile));
    EXPECT_EQ(apply(activity, recordId), 0);
    EXPECT_EQ(rdU32(activity->record), 77u);
    // The start of the counter is not fixed, so the test keeps the first number and expects the
    // next record to get exactly one more.
    const uint32_t first = rdU32(activity->record + 4);
    EXPECT_NE(first, 0u);
    load(activity, BlankRecord(kLibraryFile));
    EXPECT_EQ(apply(activity, recordId), 0);
    EXPECT_EQ(rdU32(activity->record + 4), first + 1);
    // Numbers given by the insert are kept.
    std::vector<uint8_t> given = BlankRecord(kLibraryFile);
    wrU32(given.data(), 5);
    wrU32(given.data() + 4, 555);
    load(activity, given);
    EXPECT_EQ(apply(activity, recordId), 0);
    EXPECT_EQ(rdU32(activity->record), 5u);
    EXPECT_EQ(rdU32(activity->record + 4), 555u);

    // Constants: a byte and a u16; the group-mode marker is left alone outside group mode.
    IsamCursor* company = open(db, "Company");
    load(company, BlankRecord(kClientFile));
    const DictionaryView& view = DictView();
    // The loop applies each 402 record of the table, as ruleOf would return just the first and one
    // record need not set all three constants checked below.
    for (uint16_t i = 0; i < view.ruleCount; ++i) {
        const DictRecord* r = &view.rules[i];
        if (DictRuleEvent(r) == kRuleEventInsert && DictRuleTable(r) == kCompanyTable &&
            DictRuleCode(r) == 402) {
            EXPECT_EQ(apply(company, r), 0);
        }
    }
    EXPECT_EQ(company->record[8], '1');
    EXPECT_EQ(company->record[50], 'C');
    EXPECT_EQ(rdU16(company->record + 150), 60000);
    IsamCursor* notes = open(db, "Notes");
    load(notes, BlankRecord(3));
    EXPECT_EQ(apply(notes, ruleOf(kRuleEventInsert, kNotesTable, 402)), 0);
    EXPECT_EQ(rdU16(notes->record + 58), 0);

    // Defaults of event 5: fill an empty field from another; a private entry gets its owner.
    IsamCursor* appointments = open(db, "Appointments");
    std::vector<uint8_t> app = BlankRecord(5);
    DateSet(app.data() + 20, 2024, 3, 9);
    wrU32(app.data() + 28, 0x01020304);  // a lead date already given
    load(appointments, app);
    EXPECT_EQ(RuleRun(kRuleEventDefaults, appointments, kAppointmentsTable, 0, appointments->record,
                      nullptr, nullptr),
              0);
    EXPECT_EQ(rdU32(appointments->record + 28), 0x01020304u);
    // The image is private but has neither id nor owner. The rule puts in the user, since a
    // private entry without an owner would belong to nobody.
    std::vector<uint8_t> privateCompany = ClientRecord("", 0, "1", "", 1);
    load(company, privateCompany);
    EXPECT_EQ(apply(company, ruleOf(kRuleEventDefaults, kCompanyTable, 103)), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(company->record + 10), "ANNA");

    IsamCursor* step = open(db, "OppStep");
    std::vector<uint8_t> s = BlankRecord(kDetailFile);
    DateSet(s.data() + 84, 2024, 1, 10);
    // The length of the step is held in seconds: three days are 259200. The end date counts the
    // first day in, so a start on 10 January gives the 12th and not the 13th.
    wrU32(s.data() + 72, 3 * 86400);
    load(step, s);
    EXPECT_EQ(apply(step, ruleOf(kRuleEventDefaults, 26, 102)), 0);
    EXPECT_EQ(DateDay(step->record + 88), 12);

    // An empty owner becomes the user on an update.
    load(company, ClientRecord("CO", 0, "1", "", 0));
    EXPECT_EQ(apply(company, ruleOf(kRuleEventUpdate, kCompanyTable, 503)), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(company->record + 10), "ANNA");
}

TEST_F(RulesTest, NewIdsAreMadeAndGivenOpportunityIdsMustBeUnused) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    IsamCursor* company = open(db, "Company");
    IsamCursor* people = open(db, "People");
    for (IsamCursor* cursor : {company, people}) {
        load(cursor, BlankRecord(kClientFile));
        EXPECT_EQ(apply(cursor, ruleOf(kRuleEventInsert, cursor->table, 421)), 0);
        const std::string id(reinterpret_cast<char*>(cursor->record + 24));
        // A made id has 22 characters: 11 in front, then ten digits with the number 77 that record
        // ids also carry, and a last letter for the kind, C for clients and O for opportunities.
        EXPECT_EQ(id.size(), 22u) << id;
        EXPECT_EQ(id.back(), 'C');
        EXPECT_EQ(id.substr(11, 10), "0000000077");
        EXPECT_EQ(cursor->record[8], cursor == company ? '1' : '2');
    }
    // A given id is kept.
    load(company, ClientRecord("GIVEN", 0, "1", "", 0));
    EXPECT_EQ(apply(company, ruleOf(kRuleEventInsert, kCompanyTable, 421)), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(company->record + 24), "GIVEN");

    opportunity(db, "OPP1", "ANNA", 65535);
    IsamCursor* opp = open(db, "Opportunity");
    const DictRecord* rule = ruleOf(kRuleEventInsert, 8, 422);
    std::vector<uint8_t> r = BlankRecord(kOpportunityFile);
    load(opp, r);
    EXPECT_EQ(apply(opp, rule), 0);
    // The id starts at 34, so its last character, the 22nd, is at 34 + 21.
    EXPECT_EQ(opp->record[34 + 21], 'O');
    PutText(r, 34, "OPP1");
    load(opp, r);
    EXPECT_EQ(apply(opp, rule), 1);
    EXPECT_EQ(db->session->lastRuleError, kRuleDuplicateKey);
    EXPECT_EQ(db->session->lastRuleCode, 422);
}

TEST_F(RulesTest, CategoryValuesKeepOnlyTheFieldOfTheirKind) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    IsamCursor* values = open(db, "Combined_Client_User_Fields");
    ASSERT_NE(values, nullptr);
    // The crafted rule describes a date at 32 and an eight-byte number at 36. The text follows at
    // 44 and takes 120 bytes, which makes 163 the last value byte and 164 the first that must stay
    // untouched.
    DictRecord rule = craftedRule(407, {0, 32, 36, 0, 120});
    struct Case {
        uint8_t kind;
        bool dateKept, numberKept, textKept;
    } cases[] = {
        {kCategoryList, false, false, false},
        {kCategoryDate, true, false, false},
        {kCategoryNumber, false, true, false},
        {kCategoryText, false, false, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> r(values->recordLength, 0);
        wrU32(r.data() + 32, 0x11111111);
        wrU64(r.data() + 36, 0x2222222222222222ull);
        PutText(r, 44, "text");
        load(values, r);
        // The kind is set on the open cursor, so that one table can serve all four kinds without a
        // category being defined for each.
        values->category.valueKind = c.kind;
        EXPECT_EQ(apply(values, &rule), 0);
        EXPECT_EQ(rdU32(values->record + 32) == 0x11111111u, c.dateKept) << int(c.kind);
        EXPECT_EQ(rdU64(values->record + 36) == 0x2222222222222222ull, c.numberKept);
        EXPECT_EQ(std::memcmp(values->record + 44, "text", 4) == 0, c.textKept);
        // The last byte of the text field is still the zero of the blank image when the text is
        // kept, and is filled like the rest otherwise.
        EXPECT_EQ(values->record[163], c.textKept ? 0 : 0xFF);
        EXPECT_EQ(values->record[164], 0) << "nothing beyond the value fields";
    }
}

TEST_F(RulesTest, SlotsAreServedOneSubRowAtATime) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    IsamCursor* cursor = open(db, "Company");
    // The crafted rule describes three slots of four bytes from offset 10, that is at 10, 14 and
    // 18. Slot 0 is left empty below and must be skipped.
    DictRecord first = craftedRule(6, {10, 0, 0, 0, 4, 3});
    DictRecord read = craftedRule(7, {10, 4});
    std::vector<uint8_t> r(cursor->recordLength, 0);
    wrU32(r.data() + 14, 0x0A0B0C0D);  // slot 1
    wrU32(r.data() + 18, 0x01020304);  // slot 2
    load(cursor, r);
    uint16_t index = 0;
    uint32_t out = 0;
    std::vector<uint32_t> served;
    // The two rules work as a pair sharing the index: the first moves it to the next filled slot,
    // or refuses when none is left, and the second copies that slot to the output and returns its
    // length of 4.
    while (RuleApply(cursor, 4, &first, cursor->record, &out, &index) == 0) {
        EXPECT_EQ(RuleApply(cursor, 4, &read, cursor->record, &out, &index), 4);
        served.push_back(rdU32(&out));
    }
    EXPECT_EQ(served, (std::vector<uint32_t>{0x0A0B0C0D, 0x01020304}));
    // A record whose slots are all empty is served once.
    load(cursor, std::vector<uint8_t>(cursor->recordLength, 0));
    // The index belongs to one record and has to go back to 0 before another is served.
    index = 0;
    EXPECT_EQ(RuleApply(cursor, 4, &first, cursor->record, &out, &index), 0);
    // The index jumps to 2, the last of the three slots, so the read still succeeds once and the
    // call after it finds nothing more.
    EXPECT_EQ(index, 2);
    EXPECT_EQ(RuleApply(cursor, 4, &read, cursor->record, &out, &index), 4);
    EXPECT_EQ(RuleApply(cursor, 4, &first, cursor->record, &out, &index), 1);
}

TEST_F(RulesTest, RulesWhoseFieldsLieOutsideTheRecordTouchNothing) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    IsamCursor* notes = open(db, "Notes");
    load(notes, BlankRecord(3));
    std::vector<uint8_t> before(notes->record, notes->record + notes->recordLength);
    // Each rule names at least one offset from 9300 up, beyond the end of a note. The last one
    // also has its number field inside the record at 36, so the comparison below would catch a
    // rule that fills one field before it has checked the others.
    for (DictRecord rule : {craftedRule(101, {9330, 12, 0}), craftedRule(403, {0, 21, 9330}),
                            craftedRule(402, {9338, 1, 5, 0}), craftedRule(1, {9337, 2, 5, 0}),
                            craftedRule(407, {0, 9300, 36, 0, 120})})
        EXPECT_EQ(RuleApply(notes, kNotesTable, &rule, notes->record, nullptr, nullptr), 1)
            << DictRuleCode(&rule);
    EXPECT_EQ(std::memcmp(before.data(), notes->record, before.size()), 0);
}

}  // namespace
