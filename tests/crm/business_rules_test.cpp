// Tests of the cross-column checks, the column defaults and the rule hooks on data directories
// made by the tool: the matrix of DFLT_LEVEL and VALIDATN_LEVEL for the default user and an
// ordinary one, the default kinds (written within their field), and the checks of owners and
// teams, strategies with details, to-do entries of activities, scores from standings and
// weights, privacy and the fixed columns of the write.
#include "crm/business_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "common/byte_order.h"
#include "crm/crm_memory.h"
#include "crm/rule_interpreter.h"
#include "crm/storage_values.h"
#include "tests/crm/rule_fixture.h"

namespace {

constexpr uint32_t kStrategy = 900;
constexpr uint32_t kFactor = 910;
constexpr uint32_t kStep = 920;

class BusinessRulesTest : public RuleFixture {
protected:
    // Prepares the cursor for a write of the mode: the record image, a before image for an
    // update (freed with the cursor), and the column flags as a prepared write has them.
    static void prepare(IsamCursor* cursor, uint8_t mode, const std::vector<uint8_t>& record,
                        const std::vector<uint8_t>& before = {}) {
        load(cursor, record);
        cursor->writeMode = mode;
        if (!cursor->beforeImage)
            cursor->beforeImage = static_cast<uint8_t*>(CrmAlloc(cursor->recordLength));
        std::memset(cursor->beforeImage, 0, cursor->recordLength);
        const std::vector<uint8_t>& b = before.empty() ? record : before;
        std::memcpy(cursor->beforeImage, b.data(),
                    b.size() < cursor->recordLength ? b.size() : cursor->recordLength);
        for (uint16_t n = 0; n < cursor->rowCount; ++n) {
            IsamColumn* c = CursorColumn(cursor, n);
            c->valueSet = 0;
            c->nullMark = 0;
            c->nullAllowed = 1;
            c->updatable = 1;
        }
        cursor->database->session->errorColumn[0] = '\0';
        cursor->database->session->lastRuleError = 0;
    }

    // The check of one column with its partner's stored value, as the write path runs it.
    static int check(IsamCursor* cursor, const char* name) {
        IsamColumn* c = column(cursor, name);
        IsamColumn* partner = CursorColumn(cursor, c->partner);
        return IsamCheckBusinessRules(
            1, cursor, c, partner, cursor->record + partner->storageOffset, partner->storageLength);
    }
    // Every check of the cursor's columns in column order, to the first failure.
    static int checks(IsamCursor* cursor) {
        for (uint16_t n = 0; n < cursor->rowCount; ++n) {
            IsamColumn* c = CursorColumn(cursor, n);
            if (!c->crossCheck) continue;
            IsamColumn* partner = CursorColumn(cursor, c->partner);
            int rc = IsamCheckBusinessRules(1, cursor, c, partner,
                                            cursor->record + partner->storageOffset,
                                            partner->storageLength);
            if (rc) return rc;
        }
        return 0;
    }
    static void set(IsamCursor* cursor, const char* name) { column(cursor, name)->valueSet = 1; }
};

std::vector<uint8_t> opportunityImage(const std::string& id, const std::string& owner,
                                      uint16_t teamId, uint32_t strategy = 4294967295u) {
    std::vector<uint8_t> r = BlankRecord(kOpportunityFile);
    PutText(r, 34, id);
    PutText(r, 86, owner);
    wrU32(r.data() + 98, strategy);
    wrU16(r.data() + 102, teamId);
    return r;
}

TEST_F(BusinessRulesTest, LevelsSwitchRulesOffForTheDefaultUserOnly) {
    makeData();
    IsamDatabase* admin = login("KLOVUD", "master");
    IsamDatabase* anna = login("ANNA", "anna");
    ASSERT_NE(admin, nullptr);
    ASSERT_NE(anna, nullptr);
    // A step that a strategy uses: deleting its activity links is refused (event 10).
    link(admin, kStrategy, kStep, 2);

    struct Case {
        bool defaultUser;
        uint16_t dflt, valid;
        bool columnDefault, event5, event6, event7, event8, event9, event10, cross;
    } cases[] = {
        {true, 3, 15, true, true, true, true, true, true, true, true},
        {true, 1, 15, true, false, true, true, true, true, true, true},
        {true, 0, 0, false, false, false, false, true, false, false, false},
        {true, 3, 4, true, true, true, false, true, false, false, true},
        {true, 3, 8, true, true, false, true, true, true, true, false},
        {true, 2, 3, true, true, false, false, true, false, false, false},
        {false, 0, 0, true, true, true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        IsamDatabase* db = c.defaultUser ? admin : anna;
        const char* user = c.defaultUser ? "KLOVUD" : "ANNA";
        db->session->defaultLevel = c.dflt;
        db->session->validationLevel = c.valid;
        const std::string what =
            std::string(user) + " " + std::to_string(c.dflt) + "/" + std::to_string(c.valid);

        // Column default and the defaults of event 5 on an appointment.
        IsamCursor* app = open(db, "Appointments");
        std::vector<uint8_t> a = BlankRecord(5);
        PutText(a, 8, user);
        DateSet(a.data() + 20, 2024, 5, 6);
        TimeNow(a.data() + 24);
        prepare(app, kWriteInsert, a);
        std::memset(app->record + 8, 0, 12);
        IsamApplyDefault(app, column(app, "Owner_Id"));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(app->record + 8)),
                  c.columnDefault ? user : "")
            << what;
        load(app, a);
        EXPECT_EQ(RuleHookDefaults(app), 0);
        EXPECT_EQ(rdU32(app->record + 28) != 0, c.event5) << what;

        // Event 6: an end time before the start time.
        a[43] = 1;  // End_Time 01:00
        a[27] = 2;  // App_Time 02:00
        load(app, a);
        EXPECT_EQ(RuleHookCheck(app) != 0, c.event6) << what;

        // Event 7: a reason's description longer than its type allows.
        IsamCursor* reason = open(db, "Reasons");
        std::vector<uint8_t> r = BlankRecord(kLibraryFile);
        wrU16(r.data() + 12, 10);
        PutText(r, 50, std::string(40, 'd'));
        prepare(reason, kWriteInsert, r);
        EXPECT_EQ(RuleHookCheck(reason) != 0, c.event7) << what;

        // Event 8 always runs: a contact that calls itself an individual.
        IsamCursor* people = open(db, "People");
        prepare(people, kWriteInsert, ClientRecord("I1", 7, "2", user, 0));
        EXPECT_EQ(RuleHookInsert(people), c.event8 ? kHookInsert : 0) << what;

        // Event 9: the reversed phone digits of an update.
        IsamCursor* company = open(db, "Company");
        std::vector<uint8_t> co = ClientRecord("CO", 0, "1", user, 0);
        PutText(co, 152, "123");
        prepare(company, kWriteUpdate, co);
        RuleHookUpdate(company);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(company->record + 174)),
                  c.event9 ? "321" : "")
            << what;

        // Event 10: an activity link of a step that a strategy uses.
        IsamCursor* stepLink = open(db, "Step_Activity_Link");
        std::vector<uint8_t> l = BlankRecord(kLinkFile);
        wrU32(l.data() + 8, kStep);
        wrU32(l.data() + 12, 1);
        wrU16(l.data() + 16, 1);
        prepare(stepLink, kWriteDelete, l);
        EXPECT_EQ(RuleHookDelete(stepLink) != 0, c.event10) << what;

        // Cross-column checks: a reason set on an opportunity without owner.
        IsamCursor* opp = open(db, "Opportunity");
        prepare(opp, kWriteInsert, opportunityImage("OPPX", "", 65535));
        set(opp, "Reason_Id");
        EXPECT_EQ(check(opp, "Reason_Id"), c.cross ? kCheckNullUnexpected : 0) << what;

        for (IsamCursor* cursor : {app, reason, people, company, stepLink, opp})
            ObjectClose(db->session, cursor);
    }
}

TEST_F(BusinessRulesTest, DefaultsAreWrittenByKindWithinTheirField) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    struct Case {
        const char* table;
        const char* column;
        uint32_t width;
        std::vector<uint8_t> expected;  // empty: checked below
    } cases[] = {
        {"OppActivity", "Status", 2, {0x5C, 0x0E}},  // 3676
        {"OppStep", "Status", 2, {0x09, 0x0D}},      // 3337
        {"UDF_List", "Len_Precision", 1, {0x09}},    // the low byte of 3337 only
        {"Company", "Change_Bits_Low", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"Notes", "Creator_Id", 12, {'A', 'N', 'N', 'A', 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        IsamCursor* cursor = open(db, c.table);
        ASSERT_NE(cursor, nullptr) << c.table;
        IsamColumn* col = column(cursor, c.column);
        std::memset(cursor->record, 0xAA, cursor->recordLength);
        EXPECT_EQ(IsamApplyDefault(cursor, col), 0);
        const uint8_t* f = cursor->record + col->storageOffset;
        EXPECT_EQ(std::vector<uint8_t>(f, f + c.width), c.expected) << c.table << "." << c.column;
        EXPECT_EQ(f[c.width], 0xAA) << "the next field is left alone: " << c.column;
    }
    // Dates, times and unique ids.
    IsamCursor* company = open(db, "Company");
    std::memset(company->record, 0, company->recordLength);
    IsamApplyDefault(company, column(company, "Last_Modify_Date"));
    IsamApplyDefault(company, column(company, "Last_Modify_Time"));
    uint8_t today[4];
    DateToday(today, nullptr);
    EXPECT_EQ(std::memcmp(company->record + 134, today, 4), 0);
    EXPECT_LE(company->record[138 + 3], 23) << "hours of the time";
    EXPECT_LE(company->record[138 + 2], 59) << "minutes of the time";
    IsamCursor* step = open(db, "Step");
    IsamApplyDefault(step, column(step, "Step_Id"));
    const uint32_t first = rdU32(step->record + 8);
    IsamApplyDefault(step, column(step, "Step_Id"));
    EXPECT_GT(rdU32(step->record + 8), first);
}

TEST_F(BusinessRulesTest, OwnerAndTeamOfAnOpportunity) {
    makeData();
    IsamDatabase* anna = login("ANNA", "anna");
    IsamDatabase* boris = login("BORIS", "boris");
    ASSERT_NE(anna, nullptr);
    ASSERT_NE(boris, nullptr);
    team(anna, 7, {{"VERA", false}, {"ANNA", true}});
    IsamCursor* opp = open(anna, "Opportunity");

    // Moving a team to the single-user team is refused and names Team_Id.
    prepare(opp, kWriteUpdate, opportunityImage("O1", "ANNA", 65535),
            opportunityImage("O1", "ANNA", 7));
    EXPECT_EQ(check(opp, "Owner_Id"), kCheckTeamToSingle);
    EXPECT_STREQ(anna->session->errorColumn, "Team_Id");

    // An empty owner becomes the team's leader, or the user for the single-user team.
    prepare(opp, kWriteInsert, opportunityImage("O1", "", 7));
    EXPECT_EQ(check(opp, "Owner_Id"), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(opp->record + 86), "ANNA");
    prepare(opp, kWriteInsert, opportunityImage("O1", "", 65535));
    EXPECT_EQ(check(opp, "Owner_Id"), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(opp->record + 86), "ANNA");
    prepare(opp, kWriteInsert, opportunityImage("O1", "", 8));
    EXPECT_EQ(check(opp, "Owner_Id"), kCheckTeamMissing);

    // The owner must be a member; on an update of the owner the user must be one too.
    prepare(opp, kWriteInsert, opportunityImage("O1", "BORIS", 7));
    EXPECT_EQ(check(opp, "Owner_Id"), kCheckOwnerNotMember);
    EXPECT_STREQ(anna->session->errorColumn, "Owner_Id");
    prepare(opp, kWriteInsert, opportunityImage("O1", "VERA", 7));
    EXPECT_EQ(check(opp, "Owner_Id"), 0);
    IsamCursor* other = open(boris, "Opportunity");
    prepare(other, kWriteUpdate, opportunityImage("O1", "VERA", 7));
    set(other, "Owner_Id");
    EXPECT_EQ(check(other, "Owner_Id"), kCheckTeamMemberOnly);

    // Columns only the team changes.
    prepare(other, kWriteUpdate, opportunityImage("O1", "VERA", 7));
    set(other, "Comp_Client_Id");
    EXPECT_EQ(check(other, "Comp_Client_Id"), kCheckTeamMemberOnly);
    prepare(opp, kWriteUpdate, opportunityImage("O1", "VERA", 7));
    set(opp, "Comp_Client_Id");
    EXPECT_EQ(check(opp, "Comp_Client_Id"), 0);
    // Columns only the owner changes; the objective of a new opportunity needs a member.
    prepare(other, kWriteUpdate, opportunityImage("O1", "VERA", 7));
    set(other, "Forecast_Revenue");
    EXPECT_EQ(check(other, "Forecast_Revenue"), kCheckLeaderOnly);
    prepare(other, kWriteInsert, opportunityImage("O1", "VERA", 7));
    set(other, "Objective");
    EXPECT_EQ(check(other, "Objective"), kCheckTeamMemberOnly);
    prepare(opp, kWriteInsert, opportunityImage("O1", "VERA", 7));
    set(opp, "Objective");
    EXPECT_EQ(check(opp, "Objective"), 0);
    // Without a strategy, the plan columns are the team's; with one, the owner's.
    prepare(opp, kWriteUpdate, opportunityImage("O1", "VERA", 7));
    set(opp, "Cost");
    EXPECT_EQ(check(opp, "Cost"), 0);
    prepare(opp, kWriteUpdate, opportunityImage("O1", "VERA", 7, kStrategy));
    set(opp, "Cost");
    EXPECT_EQ(check(opp, "Cost"), kCheckLeaderOnly);
    // An update leaves a status of 0 that it does not set as 2.
    prepare(opp, kWriteUpdate, opportunityImage("O1", "ANNA", 7));
    EXPECT_EQ(check(opp, "Status"), 0);
    EXPECT_EQ(rdU16(opp->record + 104), 2);
}

TEST_F(BusinessRulesTest, TheStrategyOfAnOpportunityWithDetailsIsFixed) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    detail(db, "WITHSTEP", 2, kStep, 0);
    detail(db, "WITHCOMP", 8, 1, 0);
    detail(db, "WITHCOMPX", 1, 1, 0);  // a longer id whose activity belongs to another one
    IsamCursor* opp = open(db, "Opportunity");
    struct Case {
        const char* id;
        int rc;
    } cases[] = {{"WITHSTEP", kCheckNotUpdatable}, {"WITHCOMP", 0}, {"NODETAIL", 0}};
    for (const Case& c : cases) {
        prepare(opp, kWriteUpdate, opportunityImage(c.id, "ANNA", 65535));
        EXPECT_EQ(checks(opp), c.rc) << c.id;
        EXPECT_EQ(column(opp, "Strategy_Id")->updatable, c.rc ? 0 : 1) << c.id;
        EXPECT_STREQ(db->session->errorColumn, c.rc ? "Strategy_Id" : "") << c.id;
    }
}

TEST_F(BusinessRulesTest, AToDoEntryMustNameAnExistingActivity) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    detail(db, "OPP", 1, kStep, 5);
    IsamCursor* hotlist = open(db, "Hotlist");
    struct Case {
        const char* opp;
        uint32_t step, activity;
        bool set;
        int rc;
    } cases[] = {
        {"OPP", kStep, 5, true, 0},
        {"OPP", kStep, 6, true, kCheckBadActivityKey},
        {"OTHER", kStep, 5, true, kCheckBadActivityKey},
        {"", 0, 0, true, 0},          // names no activity
        {"OPP", kStep, 6, false, 0},  // none of the four is set
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> r = BlankRecord(kHotlistFile);
        PutText(r, 74, c.opp);
        wrU32(r.data() + 100, c.step);
        wrU32(r.data() + 104, c.activity);
        prepare(hotlist, kWriteInsert, r);
        if (c.set) set(hotlist, "Activity_Id");
        EXPECT_EQ(check(hotlist, "Opp_Id"), c.rc) << c.opp << "/" << c.activity;
    }
}

TEST_F(BusinessRulesTest, ScoresFollowStandingsAndStrategyWeights) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    opportunity(db, "OPP", "ANNA", 65535, kStrategy);
    // A factor scored by its calculated score, one scored by its score, one by its standing.
    item(db, kFactor, 3, 1);
    item(db, kFactor + 1, 3, 2);
    item(db, kFactor + 2, 3, 0);
    link(db, kStrategy, kFactor, 3, 50);
    link(db, kStrategy, kFactor + 1, 3, 0);
    for (auto [standing, score, calc] :
         {std::tuple{931u, 40, 60}, std::tuple{932u, 90, 78}, std::tuple{933u, 100, 95}}) {
        item(db, standing, 6, 0, static_cast<uint16_t>(score), static_cast<int16_t>(calc));
        link(db, kFactor, standing, 6);
        link(db, kFactor + 2, standing, 6);
    }
    IsamCursor* factor = open(db, "OppSuccessFactor");
    auto image = [](uint32_t id, uint32_t standing, uint16_t score, int16_t calc) {
        std::vector<uint8_t> r = BlankRecord(kDetailFile);
        PutText(r, 8, "OPP");
        wrU32(r.data() + 34, id);
        wrU32(r.data() + 114, standing);
        wrU16(r.data() + 118, score);
        wrI16(r.data() + 96, calc);
        return r;
    };

    // The calculated score picks the nearest standing; the score is weighted by 50.
    prepare(factor, kWriteInsert, image(kFactor, 0, 0, 80));
    set(factor, "Success_Factor_Id");
    set(factor, "CalScore");
    EXPECT_EQ(check(factor, "Success_Factor_Id"), 0);
    EXPECT_EQ(rdU32(factor->record + 114), 932u);
    EXPECT_EQ(rdU16(factor->record + 118), 45);
    // Its standing and score are derived, not set.
    prepare(factor, kWriteInsert, image(kFactor, 0, 10, 80));
    set(factor, "Success_Factor_Id");
    set(factor, "Score");
    EXPECT_EQ(check(factor, "Success_Factor_Id"), kCheckNotUpdatable);
    EXPECT_STREQ(db->session->errorColumn, "Score");

    // A score scaled back by a weight of 0 has no standing: refused, nothing divided.
    prepare(factor, kWriteInsert, image(kFactor + 1, 0, 40, 0));
    set(factor, "Success_Factor_Id");
    set(factor, "Score");
    EXPECT_EQ(check(factor, "Success_Factor_Id"), kCheckOutOfRange);
    EXPECT_EQ(rdU32(factor->record + 114), 0u);

    // A standing gives its score.
    prepare(factor, kWriteInsert, image(kFactor + 2, 933, 0, 0));
    set(factor, "Success_Factor_Id");
    set(factor, "Standing_Id");
    EXPECT_EQ(check(factor, "Success_Factor_Id"), 0);
    EXPECT_EQ(rdU16(factor->record + 118), 100);
    // An unknown factor changes nothing.
    prepare(factor, kWriteInsert, image(999, 933, 7, 0));
    set(factor, "Success_Factor_Id");
    EXPECT_EQ(check(factor, "Success_Factor_Id"), 0);
    EXPECT_EQ(rdU16(factor->record + 118), 7);
}

TEST_F(BusinessRulesTest, PrivateEntriesBelongToTheUserOrItsGroup) {
    makeData();
    IsamDatabase* anna = login("ANNA", "anna");
    IsamDatabase* carl = login("CARL", "carl");
    IsamDatabase* admin = login("KLOVUD", "master");
    ASSERT_NE(anna, nullptr);
    ASSERT_NE(carl, nullptr);
    ASSERT_NE(admin, nullptr);
    struct Case {
        IsamDatabase* db;
        uint8_t mode;
        const char* owner;
        uint16_t privateFlag;
        const char* ownerBefore;
        uint16_t privateBefore;
        int rc;
        bool ownerFixed, privateFixed;
    } cases[] = {
        {anna, kWriteInsert, "ANNA", 1, "", 0, 0, false, false},
        {anna, kWriteInsert, "", 1, "", 0, 0, false, false},
        {anna, kWriteInsert, "BORIS", 1, "", 0, kCheckNotUserOrGroup, true, false},
        {anna, kWriteInsert, "BORIS", 0, "", 0, 0, false, false},
        {carl, kWriteInsert, "CARL", 1, "", 0, kCheckNoPrivate, false, false},
        {admin, kWriteInsert, "BORIS", 1, "", 0, 0, false, false},
        {anna, kWriteUpdate, "ANNA", 0, "VERA", 1, kCheckNotUserOrGroup, true, true},
        {anna, kWriteUpdate, "VERA", 1, "ANNA", 1, kCheckNotUserOrGroup, true, false},
        {admin, kWriteUpdate, "ANNA", 0, "VERA", 1, 0, false, false},
    };
    for (const Case& c : cases) {
        IsamCursor* company = open(c.db, "Company");
        prepare(company, c.mode, ClientRecord("CO", 0, "1", c.owner, c.privateFlag),
                ClientRecord("CO", 0, "1", c.ownerBefore, c.privateBefore));
        set(company, "Private");
        EXPECT_EQ(check(company, "Owner_Id"), c.rc) << c.owner << "/" << c.ownerBefore;
        EXPECT_EQ(column(company, "Owner_Id")->updatable == 0, c.ownerFixed) << c.owner;
        EXPECT_EQ(column(company, "Private")->updatable == 0, c.privateFixed) << c.owner;
        ObjectClose(c.db->session, company);
    }
}

TEST_F(BusinessRulesTest, ChecksFixColumnsAndDeriveFields) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);

    // A contact takes its privacy from the main record; its type follows its number.
    IsamCursor* people = open(db, "People");
    prepare(people, kWriteInsert, ClientRecord("CO", 3, "", "ANNA", 0));
    set(people, "Contact_Number");
    EXPECT_EQ(checks(people), 0);
    EXPECT_EQ(column(people, "Private")->updatable, 0);
    EXPECT_EQ(people->record[8], '3');
    prepare(people, kWriteInsert, ClientRecord("CO", 0, "", "ANNA", 0));
    set(people, "Contact_Number");
    EXPECT_EQ(checks(people), 0);
    EXPECT_EQ(column(people, "Private")->updatable, 1);
    EXPECT_EQ(people->record[8], '2');

    // A company's address takes the company's firm; the main address takes the client's name.
    IsamCursor* address = open(db, "Address");
    for (auto [type, number, mode, firmFixed, nameFixed] :
         {std::tuple{"41", uint16_t{60001}, kWriteInsert, true, false},
          std::tuple{"42", uint16_t{60001}, kWriteInsert, false, false},
          std::tuple{"1", uint16_t{0}, kWriteUpdate, true, true},
          std::tuple{"42", uint16_t{60001}, kWriteUpdate, false, false}}) {
        prepare(address, mode, ClientRecord("CO", number, type, "ANNA", 0));
        EXPECT_EQ(checks(address), 0);
        EXPECT_EQ(column(address, "Firm")->updatable == 0, firmFixed) << type;
        EXPECT_EQ(column(address, "Name")->updatable == 0, nameFixed) << type;
    }

    // An applied activity needs its start date: the write will find it missing.
    IsamCursor* activity = open(db, "OppActivity");
    std::vector<uint8_t> a = BlankRecord(kDetailFile);
    wrU16(a.data() + 70, 3677);
    prepare(activity, kWriteUpdate, a);
    set(activity, "Status");
    EXPECT_EQ(check(activity, "Start_Date"), 0);
    IsamColumn* start = column(activity, "Start_Date");
    EXPECT_EQ(start->valueSet, 1);
    EXPECT_EQ(start->nullMark, 1);
    EXPECT_EQ(start->nullAllowed, 0);

    // A list item's name is at most 29 characters below type 59950.
    IsamCursor* items = open(db, "UDF_Table_Item");
    for (auto [typeId, length, rc] :
         {std::tuple{uint16_t{100}, 30, kCheckOutOfRange}, std::tuple{uint16_t{100}, 29, 0},
          std::tuple{uint16_t{59950}, 30, 0}}) {
        std::vector<uint8_t> r(items->recordLength, 0);
        wrU16(r.data() + 10, typeId);
        PutText(r, 102, std::string(static_cast<size_t>(length), 'n'));
        prepare(items, kWriteInsert, r);
        set(items, "Name");
        EXPECT_EQ(check(items, "Name"), rc) << typeId << "/" << length;
    }
}

}  // namespace
