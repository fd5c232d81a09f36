// Tests of the reference and integrity checks of the rule interpreter: the client or opportunity
// a record names must exist, a new id must not, empty ids and own notes pass, the error context
// names what failed, the found client's name is filled in; dates, references in files, the
// strategy's links, weights, ranges, relations, competitors and the client kinds of categories.
#include "crm/rule_references.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "tests/crm/rule_fixture.h"

namespace {

// The rule record of the event and table with that code (the nth one of them).
const DictRecord* ruleOf(uint8_t event, uint16_t table, uint16_t code, uint16_t nth = 0) {
    // The scan keeps the order of the dictionary's rule table, so nth selects among the matching
    // records in that order. The pointer returned leads into that table, not to a copy.
    const DictionaryView& view = DictView();
    for (uint16_t i = 0; i < view.ruleCount; ++i) {
        const DictRecord* r = &view.rules[i];
        // The chain of conditions stops at the first mismatch, so nth counts down only on records
        // that match event, table and code. With nth 1 the first match lowers it to 0 and the
        // second match is returned.
        if (DictRuleEvent(r) == event && DictRuleTable(r) == table && DictRuleCode(r) == code &&
            nth-- == 0)
            return r;
    }
    // A missing rule marks the test as failed but does not stop it. The event is cast to int
    // because a uint8_t would be printed as a character.
    ADD_FAILURE() << "no rule " << code << " of table " << table << " at event " << int(event);
    return nullptr;
}

// Applies one rule of the dictionary to a record image without inserting or changing that record
// in a file. A test makes the data directory, logs in, stores the records the rule will look up,
// opens a cursor and calls run(), then reads the verdict it returns and the error left in the
// session.
class RuleReferencesTest : public RuleFixture {
protected:
    // Runs the table's rule of that code and event on the record image: the verdict (0 pass,
    // 1 refused) with the session's recorded error.
    static uint16_t run(IsamCursor* cursor, uint8_t event, uint16_t code,
                        const std::vector<uint8_t>& record, uint16_t nth = 0,
                        uint16_t ruleTable = 0) {
        // The buffer is zeroed before the copy, so a cursor used twice keeps nothing of the
        // earlier record. The rule works on the cursor's copy: what it fills in shows in
        // cursor->record, while the caller's vector stays as it was.
        load(cursor, record);
        IsamSession* s = cursor->database->session;
        // The session outlives the single call, and the tests compare the error after passes too.
        // Without this reset a passing rule could seem to report the error of the case before it.
        s->lastRuleError = 0;
        s->errorColumn[0] = '\0';
        s->errorSubject[0] = '\0';
        // Table 0 stands for the cursor's own table. Another number runs a rule filed under that
        // table on this cursor, and the lookup and RuleApply must both get the same one.
        const uint16_t table = ruleTable ? ruleTable : cursor->table;
        return RuleApply(cursor, table, ruleOf(event, table, code, nth), cursor->record, nullptr,
                         nullptr);
    }
    // Stores one client of each kind: the company CLIENTA/0, its contact CLIENTA/3 and the
    // individual PERSONB/0. Tests rely on these exact numbers, for example CLIENTA/4 being free
    // and CLIENTA/9 missing.
    void clients(IsamDatabase* db) {
        put(db, kClientFile, ClientRecord("CLIENTA", 0, "1", "ANNA", 0));
        put(db, kClientFile, ClientRecord("CLIENTA", 3, "3", "ANNA", 0));
        std::vector<uint8_t> person = ClientRecord("PERSONB", 0, "2", "ANNA", 0);
        // PutText writes no terminator, so the name made by ClientRecord must be cleared first.
        // Otherwise "Smith" over "Name of PERSONB" would leave "Smithof PERSONB".
        std::memset(person.data() + 52, 0, 40);
        PutText(person, 52, "Smith");
        // The first name at 422 and the initial at 502 are stored apart from the last name at 52;
        // the opportunity test expects them joined as "Smith, John Q.".
        PutText(person, 422, "John");
        PutText(person, 502, "Q");
        put(db, kClientFile, person);
    }
};

TEST_F(RuleReferencesTest, ReferencesMustExistAndNewIdsMustNot) {
    // Must come before login(), which connects through the data source name set here.
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    clients(db);
    // One record image and the result expected of it. The offsets differ by table: the client file
    // has the id at 24 and the number at 48, the hotlist has them at 28 and 52, and rule 301 looks
    // at a second number of the company at 132.
    struct Case {
        const char* table;
        uint8_t event;
        uint16_t code;
        std::string id;
        uint16_t number;
        uint16_t idOffset, numberOffset;
        uint16_t refused;
        int error;
        const char* subject;  // nullptr: not tested
    } cases[] = {
        // A new company id must be new; an empty one passes (the insert makes it).
        {"Company", kRuleEventInsert, 408, "NEWCLIENT", 0, 24, 48, 0, 0, nullptr},
        {"Company", kRuleEventInsert, 408, "CLIENTA", 0, 24, 48, 1, -4457, "Client"},
        {"Company", kRuleEventInsert, 408, "", 0, 24, 48, 0, 0, nullptr},
        // A contact's id and number must be new.
        {"People", kRuleEventInsert, 408, "CLIENTA", 3, 24, 48, 1, -4457, nullptr},
        {"People", kRuleEventInsert, 408, "CLIENTA", 4, 24, 48, 0, 0, nullptr},
        // An address needs an existing client, and an empty id does not pass.
        {"Address", kRuleEventInsert, 408, "CLIENTA", 60001, 24, 48, 0, 0, nullptr},
        {"Address", kRuleEventInsert, 408, "NOSUCH", 60001, 24, 48, 1, -4458, nullptr},
        {"Address", kRuleEventInsert, 408, "", 60001, 24, 48, 1, -4458, nullptr},
        // A hotlist entry's client and number must exist; an empty client passes.
        {"Hotlist", kRuleEventInsert, 408, "CLIENTA", 3, 28, 52, 0, 0, nullptr},
        {"Hotlist", kRuleEventInsert, 408, "CLIENTA", 9, 28, 52, 1, -4458, "Client"},
        {"Hotlist", kRuleEventInsert, 408, "", 0, 28, 52, 0, 0, nullptr},
        // A company's address number: 0 passes, any other must exist with the id.
        {"Company", kRuleEventIntegrity, 301, "CLIENTA", 0, 24, 132, 0, 0, nullptr},
        {"Company", kRuleEventIntegrity, 301, "CLIENTA", 3, 24, 132, 0, 0, nullptr},
        {"Company", kRuleEventIntegrity, 301, "CLIENTA", 60007, 24, 132, 1, -4458, "ADDRESS"},
    };
    for (const Case& c : cases) {
        IsamCursor* cursor = open(db, c.table);
        ASSERT_NE(cursor, nullptr);
        std::vector<uint8_t> r(cursor->recordLength, 0);
        // The zeros already in the record end the id, since PutText copies the characters alone.
        // An empty id copies nothing and leaves the field zero, which is the empty value these
        // cases mean.
        PutText(r, c.idOffset, c.id);
        wrU16(r.data() + c.numberOffset, c.number);
        const std::string what = std::string(c.table) + " " + std::to_string(c.code) + " " + c.id +
                                 "/" + std::to_string(c.number);
        EXPECT_EQ(run(cursor, c.event, c.code, r), c.refused) << what;
        // Passing cases are compared as well: their expected 0 shows that the rule recorded no
        // error on its way to the verdict.
        EXPECT_EQ(db->session->lastRuleError, c.error) << what;
        // A null subject has to be skipped, because EXPECT_STREQ treats a null pointer as
        // different from any string, even an empty one.
        if (c.subject) {
            EXPECT_STREQ(db->session->errorSubject, c.subject) << what;
        }
    }
}

TEST_F(RuleReferencesTest, ACreatorsOwnNoteNeedsNoClient) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    clients(db);
    IsamCursor* notes = open(db, "Notes");
    ASSERT_NE(notes, nullptr);
    std::vector<uint8_t> r(notes->recordLength, 0);
    // The creator is at 8 and the client id at 20. No client named ANNA is stored, so the pass
    // below can come only from the two fields being equal while the number at 44 is 0.
    PutText(r, 8, "ANNA");
    PutText(r, 20, "ANNA");
    EXPECT_EQ(run(notes, kRuleEventInsert, 408, r), 0);
    wrU16(r.data() + 44, 1);  // a number: the id must then be a client
    EXPECT_EQ(run(notes, kRuleEventInsert, 408, r), 1);
    EXPECT_EQ(db->session->lastRuleError, -4458);
}

TEST_F(RuleReferencesTest, AnOpportunityTakesItsClientsName) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    // The clients must be stored first, because the rule takes the name from the client record it
    // finds.
    clients(db);
    IsamCursor* opp = open(db, "Opportunity");
    ASSERT_NE(opp, nullptr);
    // The company's name is taken as it stands, while the individual's is put together from last
    // name, first name and initial.
    struct Case {
        const char* id;
        const char* name;
    } cases[] = {{"CLIENTA", "Name of CLIENTA"}, {"PERSONB", "Smith, John Q."}};
    for (const Case& c : cases) {
        std::vector<uint8_t> r(opp->recordLength, 0);
        PutText(r, 8, c.id);
        // The old text shows that the rule replaces a name already there and does not merely fill
        // an empty field.
        PutText(r, 106, "old name");
        EXPECT_EQ(run(opp, kRuleEventInsert, 408, r), 0) << c.id;
        // The name is read from the cursor's buffer, where the rule wrote it; r still holds "old
        // name".
        EXPECT_STREQ(reinterpret_cast<const char*>(opp->record + 106), c.name);
    }
}

// Writes the four bytes of a date: day, month, then the year in 16 bits. For 1 May 2024 the first
// two bytes are 1 and 5.
void date(std::vector<uint8_t>& r, size_t at, uint8_t day, uint8_t month, uint16_t year) {
    r[at] = day;
    r[at + 1] = month;
    wrU16(r.data() + at + 2, year);
}
// Writes minutes at the third byte and hours at the fourth. The first two bytes are left alone, so
// they stay zero in the zeroed records used here.
void time(std::vector<uint8_t>& r, size_t at, uint8_t hours, uint8_t minutes) {
    r[at + 2] = minutes;
    r[at + 3] = hours;
}

// The integrity checks on the product's rule records: date order, references that must or must
// not exist, reason kinds, opportunity leader, owner, text lengths and lead times.
TEST_F(RuleReferencesTest, IntegrityChecksOfTheRuleRecords) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    link(db, 501, 601, 1);  // step 501 holds activity 601
    // The bytes 65 and 97 are one letter when case is ignored. A lookup that compared these binary
    // ids as text would take the link of 97 for a link of 65, and the cases with 65 would then
    // give the wrong verdict.
    link(db, 501, 97, 1);   // and activity 97 ('a'), which 65 ('A') is not
    // Two library items that differ in kind: the opportunity's reason field at 440 takes 701, of
    // kind 10, and refuses 700, of kind 13, although both exist.
    item(db, 700, 13);
    item(db, 701, 10);
    // No team 65535 is stored, so for these opportunities check 313 has just the owner to tell
    // ANNA's from VERA's.
    opportunity(db, "OPPVERA", "VERA", 65535);
    opportunity(db, "OPPANNA", "ANNA", 65535);
    // Strategy 900 starts the chain that codes 417 and 418 follow: opportunity to strategy,
    // strategy to step, step to activity.
    opportunity(db, "OPPSTRAT", "ANNA", 65535, 900);
    opportunity(db, "OPPTEAM", "ANNA", 5);
    // team() numbers the members from 1, so ANNA is 1 and VERA is 2. Member 2 therefore passes
    // check 310 and member 3 is not found.
    team(db, 5, {{"ANNA", true}, {"VERA", false}});
    link(db, 900, 501, 2);      // strategy 900 holds step 501
    link(db, 900, 502, 3);      // and success factor 502
    link(db, 900, 611, 4, 60);  // and two roles weighing 90
    link(db, 900, 612, 4, 30);
    // A stored range from 40 to 60 with id 800. The range cases are measured against it, and the
    // update case uses its id to stand for the same record.
    std::vector<uint8_t> range = BlankRecord(kLibraryFile);
    wrU32(range.data() + 8, 800);
    wrU16(range.data() + 12, 9);
    wrU16(range.data() + 28, 40);
    wrU16(range.data() + 134, 60);
    put(db, kLibraryFile, range);
    // CLIENTA is stored with number 0 alone here; this test does not call clients(), so the
    // contact CLIENTA/3 does not exist.
    put(db, kClientFile, ClientRecord("CLIENTA", 0, "1", "ANNA", 0));
    link(db, 502, 950, 6);  // success factor 502 has standing 950
    // This differs from the link above in kind as well as id, so standing 951 is refused because
    // of the link's kind and 952 because it has no link.
    link(db, 502, 951, 7);  // and a role standing's link by mistake
    // The stored relation makes CLIENTA to CLIENTB a duplicate for code 432, while CLIENTA to
    // CLIENTC is still new.
    std::vector<uint8_t> relation = BlankRecord(kDetailFile);
    PutText(relation, 8, "CLIENTA");
    wrU16(relation.data() + 42, 14);
    PutText(relation, 44, "CLIENTB");
    put(db, kDetailFile, relation);
    // Activity 605 is tied to step 501, but by kind 4 where an activity's link has kind 1. Code
    // 418 must refuse it although the two ids match.
    link(db, 501, 605, 4);  // a role linked to step 501 by mistake
    // OPPCOMP's competitors: a public company, a private one and one without a client record.
    opportunity(db, "OPPCOMP", "ANNA", 65535);
    // ANNA owns this private client and is also the user logged in. Check 308 still refuses it as
    // a competitor, so ownership makes no exception.
    put(db, kClientFile, ClientRecord("CLIENTP", 0, "1", "ANNA", 1));
    // The competitor's number at 68 stays 0 in these records, so an opportunity that names contact
    // 3 of CLIENTA matches none of them.
    for (const char* competitor : {"CLIENTA", "CLIENTP", "CLIENTQ"}) {
        std::vector<uint8_t> comp = BlankRecord(kDetailFile);
        PutText(comp, 8, "OPPCOMP");
        wrU16(comp.data() + 42, 8);
        PutText(comp, 44, competitor);
        put(db, kDetailFile, comp);
    }
    using Fill = std::function<void(std::vector<uint8_t>&)>;
    // The fill function writes just the fields its rule looks at, into a zeroed record. Error 0
    // goes with a pass, but also with some refusals that record no error, so verdict and error are
    // separate expectations.
    struct Case {
        const char* label;
        const char* table;
        uint8_t event;
        uint16_t code;
        Fill fill;
        uint16_t refused;
        int error;
        const char* column;  // nullptr: not tested
        uint16_t nth = 0;    // which rule record of the code
        // The rules of this table on a cursor of the table above (Related_Entries, 40, shares
        // the opportunity detail file, and its cursor needs rights the fixture's users lack).
        uint16_t ruleTable = 0;
    } cases[] = {
        {"end time 0", "Appointments", kRuleEventConflicts, 202,
         [](auto& r) { time(r, 24, 10, 0); }, 0, 0, nullptr},
        {"end before start", "Appointments", kRuleEventConflicts, 202,
         [](auto& r) { time(r, 24, 10, 0), time(r, 40, 9, 59); }, 1, -4459, nullptr},
        {"end after start", "Appointments", kRuleEventConflicts, 202,
         [](auto& r) { time(r, 24, 10, 0), time(r, 40, 10, 1); }, 0, 0, nullptr},
        {"linked activity", "Activity", kRuleEventDelete, 603,
         [](auto& r) { wrU32(r.data() + 8, 601); }, 1, -4457, "Activity_Id"},
        {"activity 65 beside 97", "Activity", kRuleEventDelete, 603,
         [](auto& r) { wrU32(r.data() + 8, 65); }, 0, 0, nullptr},
        {"free activity", "Activity", kRuleEventDelete, 603,
         [](auto& r) { wrU32(r.data() + 8, 602); }, 0, 0, nullptr},
        {"strategy none", "Opportunity", kRuleEventIntegrity, 307,
         [](auto& r) { wrU32(r.data() + 98, 4294967295u); }, 1, -4458, nullptr},
        {"reason 0", "Opportunity", kRuleEventIntegrity, 307, [](auto&) {}, 0, 0, nullptr, 1},
        {"reason of kind 13", "Opportunity", kRuleEventIntegrity, 307,
         [](auto& r) { wrU32(r.data() + 440, 700); }, 1, -4458, nullptr, 1},
        {"reason of kind 10", "Opportunity", kRuleEventIntegrity, 307,
         [](auto& r) { wrU32(r.data() + 440, 701); }, 0, 0, nullptr, 1},
        {"missing reason", "Opportunity", kRuleEventIntegrity, 307,
         [](auto& r) { wrU32(r.data() + 440, 702); }, 1, -4458, nullptr, 1},
        {"other leader", "OppActivity", kRuleEventIntegrity, 313,
         [](auto& r) { PutText(r, 8, "OPPVERA"); }, 1, -4430, nullptr},
        {"own opportunity", "OppActivity", kRuleEventIntegrity, 313,
         [](auto& r) { PutText(r, 8, "OPPANNA"); }, 0, 0, nullptr},
        {"missing opportunity", "OppActivity", kRuleEventIntegrity, 313,
         [](auto& r) { PutText(r, 8, "OPPNONE"); }, 1, -4430, nullptr},
        {"owner deletes", "Opportunity", kRuleEventDelete, 607,
         [](auto& r) { PutText(r, 86, "anna"); }, 0, 0, nullptr},
        {"other deletes", "Opportunity", kRuleEventDelete, 607,
         [](auto& r) { PutText(r, 86, "VERA"); }, 1, -4478, nullptr},
        {"desc of 30", "Reasons", kRuleEventIntegrity, 319,
         [](auto& r) { r[12] = 10, PutText(r, 50, std::string(30, 'x')); }, 0, 0, nullptr},
        {"desc of 31", "Reasons", kRuleEventIntegrity, 319,
         [](auto& r) { r[12] = 10, PutText(r, 50, std::string(31, 'x')); }, 1, -4479,
         " Expected 30"},
        {"desc of another type", "Reasons", kRuleEventIntegrity, 319,
         [](auto& r) { r[12] = 11, PutText(r, 50, std::string(40, 'x')); }, 0, 0, nullptr},
        {"lead 30 minutes", "Appointments", kRuleEventInsert, 427,
         [](auto& r) {
             // The lead moment is at 28 and 32, the start at 20 and 24. Here the lead is 10:00 and
             // the start 10:30 on the same day.
             date(r, 28, 1, 5, 2024), time(r, 32, 10, 0);
             date(r, 20, 1, 5, 2024), time(r, 24, 10, 30);
         },
         0, 0, nullptr},
        {"lead a day and a minute", "Appointments", kRuleEventInsert, 427,
         [](auto& r) {
             // From 10:00 on 1 May to 10:01 on 2 May is 1441 minutes. The dates have to count: the
             // times alone are one minute apart and would pass.
             date(r, 28, 1, 5, 2024), time(r, 32, 10, 0);
             date(r, 20, 2, 5, 2024), time(r, 24, 10, 1);
         },
         1, -4486, nullptr},
        {"lead after start", "Appointments", kRuleEventInsert, 427,
         [](auto& r) {
             // The lead is 30 minutes later than the start. This is refused with the same error as
             // a lead that is too long.
             date(r, 28, 1, 5, 2024), time(r, 32, 10, 30);
             date(r, 20, 1, 5, 2024), time(r, 24, 10, 0);
         },
         1, -4486, nullptr},
        {"step of the strategy", "OppStep", kRuleEventInsert, 417,
         [](auto& r) { PutText(r, 8, "OPPSTRAT"), wrU32(r.data() + 34, 501); }, 0, 0, nullptr},
        {"step not linked", "OppStep", kRuleEventInsert, 417,
         [](auto& r) { PutText(r, 8, "OPPSTRAT"), wrU32(r.data() + 34, 503); }, 1, -4446, nullptr},
        {"link of another kind", "OppStep", kRuleEventInsert, 417,
         [](auto& r) { PutText(r, 8, "OPPSTRAT"), wrU32(r.data() + 34, 502); }, 1, 0, nullptr},
        {"role weights 100", "Strategy_Role_Link", kRuleEventIntegrity, 314,
         [](auto& r) {
             // Role 613 has no link yet, so its weight is added to the stored ones: 60 + 30 + 10 =
             // 100, the highest sum that passes.
             wrU32(r.data() + 8, 900), wrU32(r.data() + 12, 613), r[16] = 4, r[18] = 10;
         },
         0, 0, nullptr},
        {"role weights 101", "Strategy_Role_Link", kRuleEventIntegrity, 314,
         [](auto& r) {
             // 60 + 30 + 11 = 101, one above the limit.
             wrU32(r.data() + 8, 900), wrU32(r.data() + 12, 613), r[16] = 4, r[18] = 11;
         },
         1, -4444, nullptr},
        {"a role reweighed", "Strategy_Role_Link", kRuleEventIntegrity, 314,
         [](auto& r) {
             // Role 611 already has a link of weight 60, which the new weight replaces: 70 + 30 =
             // 100. Counting the stored link too would give 160 and a refusal.
             wrU32(r.data() + 8, 900), wrU32(r.data() + 12, 611), r[16] = 4, r[18] = 70;
         },
         0, 0, nullptr},
        {"range 30 to 50", "Prob_Close_Range", kRuleEventInsert, 410,
         [](auto& r) {
             // The upper end, 50, falls inside the stored 40 to 60.
             wrU32(r.data() + 8, 801), wrU16(r.data() + 28, 30), wrU16(r.data() + 134, 50);
         },
         1, -4470, nullptr},
        {"range 61 to 70", "Prob_Close_Range", kRuleEventInsert, 410,
         [](auto& r) {
             // Starts one above the stored upper end of 60, so the two ranges touch but share no
             // value.
             wrU32(r.data() + 8, 801), wrU16(r.data() + 28, 61), wrU16(r.data() + 134, 70);
         },
         0, 0, nullptr},
        {"range 45 to 55 around", "Prob_Close_Range", kRuleEventInsert, 410,
         [](auto& r) {
             // From 30 to 70 neither end lies inside 40 to 60, yet the stored range is enclosed. A
             // test of the two ends alone would miss this overlap.
             wrU32(r.data() + 8, 801), wrU16(r.data() + 28, 30), wrU16(r.data() + 134, 70);
         },
         1, -4470, nullptr},
        {"range reversed", "Prob_Close_Range", kRuleEventInsert, 410,
         [](auto& r) {
             // Both ends lie outside 40 to 60, so the refusal comes from the lower end being above
             // the upper one.
             wrU32(r.data() + 8, 801), wrU16(r.data() + 28, 70), wrU16(r.data() + 134, 61);
         },
         1, -4470, nullptr},
        {"the range itself", "Prob_Close_Range", kRuleEventUpdate, 505,
         [](auto& r) {
             // 35 to 60 overlaps the stored range, but that record has the same id, 800. An update
             // must leave its own record out of the comparison, or no range could be adjusted
             // slightly.
             wrU32(r.data() + 8, 800), wrU16(r.data() + 28, 35), wrU16(r.data() + 134, 60);
         },
         0, 0, nullptr},
        {"related to itself", "OppActivity", kRuleEventInsert, 430,
         [](auto& r) { PutText(r, 8, "CLIENTA"), PutText(r, 44, "CLIENTA"); }, 1, -4487,
         "Self-referential Relation NOT allowed in Table", 0, 40},
        {"related to a contact", "OppActivity", kRuleEventInsert, 430,
         [](auto& r) { PutText(r, 8, "CLIENTA"), PutText(r, 44, "CLIENTA"), r[68] = 1; }, 0, 0,
         nullptr, 0, 40},
        {"related to a client", "OppActivity", kRuleEventInsert, 431,
         [](auto& r) { PutText(r, 8, "CLIENTA"); }, 0, 0, nullptr, 0, 40},
        {"related to no client", "OppActivity", kRuleEventInsert, 431,
         [](auto& r) { PutText(r, 8, "NOSUCH"); }, 1, -4458,
         "Related_To_Id+Related_To_Number (Client_Id+Contact_Number)", 0, 40},
        {"standing linked", "OppSuccessFactor", kRuleEventIntegrity, 312,
         [](auto& r) { wrU32(r.data() + 34, 502), r[42] = 3, wrU32(r.data() + 114, 950); }, 0, 0,
         nullptr},
        {"standing of a role", "OppSuccessFactor", kRuleEventIntegrity, 312,
         [](auto& r) { wrU32(r.data() + 34, 502), r[42] = 3, wrU32(r.data() + 114, 951); }, 1,
         kRuleKeyNotFound, nullptr},
        {"standing not linked", "OppSuccessFactor", kRuleEventIntegrity, 312,
         [](auto& r) { wrU32(r.data() + 34, 502), r[42] = 3, wrU32(r.data() + 114, 952); }, 1,
         kRuleKeyNotFound, nullptr},
        {"member 0", "OppActivity", kRuleEventIntegrity, 310,
         [](auto& r) { PutText(r, 8, "OPPTEAM"); }, 0, 0, nullptr},
        {"member of the team", "OppActivity", kRuleEventIntegrity, 310,
         [](auto& r) { PutText(r, 8, "OPPTEAM"), r[104] = 2; }, 0, 0, nullptr},
        {"no such member", "OppActivity", kRuleEventIntegrity, 310,
         [](auto& r) { PutText(r, 8, "OPPTEAM"), r[104] = 3; }, 1, kRuleKeyNotFound, nullptr},
        {"65534 completed", "OppActivity", kRuleEventIntegrity, 310,
         [](auto& r) { PutText(r, 8, "OPPTEAM"), wrU16(r.data() + 104, 65534), r[118] = 1; }, 0, 0,
         nullptr},
        {"65534 open", "OppActivity", kRuleEventIntegrity, 310,
         [](auto& r) { PutText(r, 8, "OPPTEAM"), wrU16(r.data() + 104, 65534); }, 1,
         kRuleKeyNotFound, nullptr},
        {"65534 open, single user", "OppActivity", kRuleEventIntegrity, 310,
         [](auto& r) { PutText(r, 8, "OPPANNA"), wrU16(r.data() + 104, 65534); }, 1, 0, nullptr},
        {"activity of a step of the strategy", "OppActivity", kRuleEventInsert, 418,
         [](auto& r) {
             // The whole chain holds: OPPSTRAT has strategy 900, which is linked to step 501 by
             // kind 2, which is linked to activity 601 by kind 1.
             PutText(r, 8, "OPPSTRAT"), wrU32(r.data() + 34, 501), wrU32(r.data() + 38, 601);
         },
         0, 0, nullptr},
        {"activity not of the step", "OppActivity", kRuleEventInsert, 418,
         [](auto& r) {
             // The step belongs to the strategy, but no link joins 501 and 602, so the last part
             // of the chain is missing.
             PutText(r, 8, "OPPSTRAT"), wrU32(r.data() + 34, 501), wrU32(r.data() + 38, 602);
         },
         1, -4446, nullptr},
        {"activity 65 beside 97", "OppActivity", kRuleEventInsert, 418,
         [](auto& r) {
             // Step 501 has a link to 97, not to 65; the ids must be compared byte for byte for
             // this to be refused.
             PutText(r, 8, "OPPSTRAT"), wrU32(r.data() + 34, 501), wrU32(r.data() + 38, 65);
         },
         1, -4446, nullptr},
        {"activity linked as a role", "OppActivity", kRuleEventInsert, 418,
         [](auto& r) {
             // The ids 501 and 605 are linked, but by kind 4. The refusal leaves the error at 0,
             // unlike that of an activity with no link.
             PutText(r, 8, "OPPSTRAT"), wrU32(r.data() + 34, 501), wrU32(r.data() + 38, 605);
         },
         1, 0, nullptr},
        {"step not of the strategy", "OppActivity", kRuleEventInsert, 418,
         [](auto& r) {
             // Strategy 900 has no link to step 503. That activity 601 belongs to another step of
             // the strategy does not help.
             PutText(r, 8, "OPPSTRAT"), wrU32(r.data() + 34, 503), wrU32(r.data() + 38, 601);
         },
         1, -4446, nullptr},
        {"no competitor", "Opportunity", kRuleEventIntegrity, 308,
         [](auto& r) { PutText(r, 34, "OPPCOMP"); }, 0, 0, nullptr},
        {"public competitor", "Opportunity", kRuleEventIntegrity, 308,
         [](auto& r) { PutText(r, 34, "OPPCOMP"), PutText(r, 60, "clienta"); }, 0, 0, nullptr},
        {"competitor's contact", "Opportunity", kRuleEventIntegrity, 308,
         [](auto& r) {
             // The number at 84 belongs to the competitor id at 60. CLIENTA is stored as a
             // competitor with number 0, so CLIENTA/3 is not one.
             PutText(r, 34, "OPPCOMP"), PutText(r, 60, "CLIENTA"), wrU16(r.data() + 84, 3);
         },
         1, -4445, nullptr},
        {"private competitor", "Opportunity", kRuleEventIntegrity, 308,
         [](auto& r) { PutText(r, 34, "OPPCOMP"), PutText(r, 60, "CLIENTP"); }, 1, -4451, nullptr},
        {"competitor without a client", "Opportunity", kRuleEventIntegrity, 308,
         [](auto& r) { PutText(r, 34, "OPPCOMP"), PutText(r, 60, "CLIENTQ"); }, 1, -4445, nullptr},
        {"competitor of another opportunity", "Opportunity", kRuleEventIntegrity, 308,
         [](auto& r) { PutText(r, 34, "OPPANNA"), PutText(r, 60, "CLIENTA"); }, 1, -4445, nullptr},
        {"duplicate relation", "OppActivity", kRuleEventInsert, 432,
         [](auto& r) { PutText(r, 8, "CLIENTA"), PutText(r, 44, "CLIENTB"); }, 1, -4488,
         "Duplicate Relation Already exists in Table", 0, 40},
        {"new relation", "OppActivity", kRuleEventInsert, 432,
         [](auto& r) { PutText(r, 8, "CLIENTA"), PutText(r, 44, "CLIENTC"); }, 0, 0, nullptr, 0,
         40},
    };
    for (const Case& c : cases) {
        IsamCursor* cursor = open(db, c.table);
        ASSERT_NE(cursor, nullptr) << c.table;
        // A fresh zeroed record per case keeps fields set by an earlier fill from deciding a later
        // verdict.
        std::vector<uint8_t> r(cursor->recordLength, 0);
        c.fill(r);
        // For the relation cases the cursor is on OppActivity while the rule belongs to table 40;
        // elsewhere ruleTable is 0 and the cursor's own table is used.
        EXPECT_EQ(run(cursor, c.event, c.code, r, c.nth, c.ruleTable), c.refused) << c.label;
        EXPECT_EQ(db->session->lastRuleError, c.error) << c.label;
        if (c.column) {
            EXPECT_STREQ(db->session->errorColumn, c.column) << c.label;
        }
    }
}

// The checks no rule record uses run through the same dispatch: 203 and 204 on a Company's
// fields, 412 and 507 as code 314 on a role link's weight.
TEST_F(RuleReferencesTest, CodesWithoutRuleRecordsRefuseAsTheirTextsSay) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    // The two stored weights make 90, so a third role passes with 10 and is refused with 11.
    link(db, 900, 611, 4, 60);
    link(db, 900, 612, 4, 30);
    IsamCursor* company = open(db, "Company");
    IsamCursor* roles = open(db, "Strategy_Role_Link");
    ASSERT_NE(company, nullptr);
    ASSERT_NE(roles, nullptr);
    using Fill = std::function<void(std::vector<uint8_t>&)>;
    // Each case carries its own rule record, since ruleOf() could find none for these codes. In
    // 203 the owner at 10 is compared with the id at 24 without regard to case; in 204 a value at
    // 418 needs one at 420.
    struct Case {
        const char* label;
        IsamCursor* cursor;
        DictRecord rule;
        Fill fill;
        int error;  // 0: passes
    } cases[] = {
        {"owner is the client", company, craftedRule(203, {10, 12, 24}),
         [](auto& r) { PutText(r, 10, "ANNA"), PutText(r, 24, "anna"); }, -4460},
        {"owner differs", company, craftedRule(203, {10, 12, 24}),
         [](auto& r) { PutText(r, 10, "ANNA"), PutText(r, 24, "CLIENTA"); }, 0},
        {"letters without a client name", company, craftedRule(204, {420, 418}),
         [](auto& r) { wrU16(r.data() + 418, 1); }, -4461},
        {"letters with a client name", company, craftedRule(204, {420, 418}),
         [](auto& r) { wrU16(r.data() + 418, 1), wrU16(r.data() + 420, 1); }, 0},
        {"neither", company, craftedRule(204, {420, 418}), [](auto&) {}, 0},
    };
    // The array is copied into a vector so that the weight cases, made once per code, can be added
    // to it.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (uint16_t code : {412, 507}) {
        // The parameters carry 10, the value of kLinkFile, and 4, the kind of the stored role
        // links.
        const DictRecord rule = craftedRule(code, {10, 0, 0, 0, 0, 4});
        auto weight = [](uint16_t w) {
            // The weight is captured by value because the returned function is kept in the case
            // and called after weight() has ended; a reference would then point to nothing.
            return [w](std::vector<uint8_t>& r) {
                wrU32(r.data() + 8, 900), wrU32(r.data() + 12, 613), r[16] = 4, r[18] = w;
            };
        };
        all.push_back({"weights 100", roles, rule, weight(10), 0});
        all.push_back({"weights 101", roles, rule, weight(11), -4444});
    }
    for (Case& c : all) {
        // The labels of the weight cases repeat for 412 and 507, so the code is added to tell a
        // failure of one from the other.
        const std::string what = std::string(c.label) + " " + std::to_string(DictRuleCode(&c.rule));
        std::vector<uint8_t> r(c.cursor->recordLength, 0);
        c.fill(r);
        // run() looks its rule up in the dictionary and cannot take a crafted one, so its steps
        // are repeated here: load the record, clear the error, apply the rule.
        load(c.cursor, r);
        db->session->lastRuleError = 0;
        EXPECT_EQ(RuleApply(c.cursor, c.cursor->table, &c.rule, c.cursor->record, nullptr, nullptr),
                  c.error ? 1 : 0)
            << what;
        EXPECT_EQ(db->session->lastRuleError, c.error) << what;
    }
}

// Code 425 on the client category tables: the category's client-kind bits 1, 2 and 4 let
// companies, individuals and contacts have its values.
TEST_F(RuleReferencesTest, AClientCategoryTakesTheClientKindsItAllows) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    // The cases need the company, the contact and the individual stored here, one for each
    // client-kind bit.
    clients(db);
    const uint8_t udf = CrmRoleFile(kDictRoleUserFields);
    struct Category {
        const char* name;
        // The kinds are bits that add up: 7 is 1 + 2 + 4 and admits companies, individuals and
        // contacts.
        uint16_t code, kinds;
    } categories[] = {
        {"Firms", 100, 1}, {"Persons", 101, 2}, {"Contacts", 102, 4}, {"Anyone", 103, 7}};
    for (const Category& c : categories) {
        std::vector<uint8_t> r = BlankRecord(udf);
        wrU16(r.data() + 8, 1);
        wrU16(r.data() + 10, c.code);
        r[16] = 20;
        r[17] = kCategoryText;
        wrU16(r.data() + 22, c.kinds);
        PutText(r, 102, c.name);
        put(db, udf, r);
    }
    // A new context: its catalog lists the categories.
    db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    // The error follows the kind of the client, not the category: PERSONB gets -4476 from both
    // U_Firms and U_Contacts. NOSUCH passes in U_Anyone, where the three bits leave nothing to
    // refuse, but in U_Firms the client must be found to learn its kind.
    struct Case {
        const char* table;
        const char* id;
        uint16_t number;
        int error;
    } cases[] = {
        {"U_Firms", "CLIENTA", 0, 0},        {"U_Firms", "PERSONB", 0, -4476},
        {"U_Firms", "CLIENTA", 3, -4477},    {"U_Persons", "CLIENTA", 0, -4475},
        {"U_Persons", "PERSONB", 0, 0},      {"U_Contacts", "CLIENTA", 3, 0},
        {"U_Contacts", "PERSONB", 0, -4476}, {"U_Anyone", "PERSONB", 0, 0},
        {"U_Anyone", "NOSUCH", 0, 0},        {"U_Firms", "NOSUCH", 0, kRuleKeyNotFound},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.table) + " " + c.id + "/" + std::to_string(c.number);
        IsamCursor* cursor = open(db, c.table);
        ASSERT_NE(cursor, nullptr) << what;
        std::vector<uint8_t> r(cursor->recordLength, 0);
        // A category table's record begins with the client id, so id and number are at 0 and 24,
        // not at 24 and 48 as in the client file.
        PutText(r, 0, c.id);
        wrU16(r.data() + 24, c.number);
        // The rule is filed under one table number shared by the client categories, not under that
        // of the opened table, so it has to be passed explicitly.
        EXPECT_EQ(run(cursor, kRuleEventInsert, 425, r, 0, kRuleClientCategoryTable),
                  c.error ? 1 : 0)
            << what;
        EXPECT_EQ(db->session->lastRuleError, c.error) << what;
    }
}

}  // namespace
