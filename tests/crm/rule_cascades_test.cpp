// Tests of the cascades of the rule interpreter: a main client record spreads its privacy and
// owner to the client's other records (code 501); deleting a client or a contact deletes its
// dependants by key prefix (code 601); and a Company row written through the DRM entry points
// runs its own insert, update and delete rules.
#include "crm/rule_cascades.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "crm/record_access.h"
#include "tests/crm/drm_fixture.h"
#include "tests/crm/rule_fixture.h"

namespace {

const DictRecord* ruleOf(uint8_t event, uint16_t table, uint16_t code, uint16_t step = 0) {
    const DictionaryView& view = DictView();
    for (uint16_t i = 0; i < view.ruleCount; ++i) {
        const DictRecord* r = &view.rules[i];
        if (DictRuleEvent(r) == event && DictRuleTable(r) == table && DictRuleCode(r) == code &&
            step-- == 0)
            return r;
    }
    ADD_FAILURE() << "no rule " << code << " of table " << table << " at event " << int(event);
    return nullptr;
}

class RuleCascadesTest : public RuleFixture {
protected:
    static uint16_t apply(IsamCursor* cursor, const DictRecord* rule) {
        cursor->database->session->lastRuleError = 0;
        return RuleApply(cursor, cursor->table, rule, cursor->record, nullptr, nullptr);
    }
    // True when a record of the file has a key beginning with the id (and number when given).
    static bool exists(IsamDatabase* db, uint8_t file, int8_t key, const std::string& id,
                       int number = -1) {
        uint8_t k[26] = {};
        std::memcpy(k, id.data(), id.size());
        if (number >= 0) wrU16(k + 24, static_cast<uint16_t>(number));
        return KeyPrefixExists(1, db, k, number >= 0 ? 26 : 24, file, key) == 0;
    }
    void hotlist(IsamDatabase* db, const std::string& id, uint16_t number) {
        std::vector<uint8_t> r = BlankRecord(kHotlistFile);
        PutText(r, 8, "ANNA");
        PutText(r, 28, id);
        wrU16(r.data() + 52, number);
        put(db, kHotlistFile, r);
    }
    void related(IsamDatabase* db, const std::string& to, const std::string& from) {
        std::vector<uint8_t> r = BlankRecord(kDetailFile);
        PutText(r, 8, to);
        wrU16(r.data() + 42, 14);
        PutText(r, 44, from);
        put(db, kDetailFile, r);
    }
};

TEST_F(RuleCascadesTest, AMainRecordSpreadsItsPrivacyAndOwner) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    put(db, kClientFile, ClientRecord("CLIENTA", 0, "1", "ANNA", 0));
    put(db, kClientFile, ClientRecord("CLIENTA", 1, "3", "ANNA", 0));
    put(db, kClientFile, ClientRecord("CLIENTA", 60001, "4", "ANNA", 0));
    put(db, kClientFile, ClientRecord("CLIENTB", 0, "1", "ANNA", 0));
    IsamCursor* company = open(db, "Company");
    ASSERT_NE(company, nullptr);
    const DictRecord* rule = ruleOf(kRuleEventUpdate, company->table, 501);

    // A contact's own change spreads nothing.
    load(company, ClientRecord("CLIENTA", 1, "3", "VERA", 1));
    EXPECT_EQ(apply(company, rule), 0);
    EXPECT_EQ(rdU16(client(db, "CLIENTA", 60001).data() + 22), 0);

    load(company, ClientRecord("CLIENTA", 0, "1", "VERA", 1));
    EXPECT_EQ(apply(company, rule), 0);
    for (uint16_t number : {1, 60001}) {
        std::vector<uint8_t> r = client(db, "CLIENTA", number);
        ASSERT_FALSE(r.empty()) << number;
        EXPECT_EQ(rdU16(r.data() + 22), 1) << number;
        EXPECT_STREQ(reinterpret_cast<const char*>(r.data() + 10), "VERA") << number;
    }
    std::vector<uint8_t> other = client(db, "CLIENTB", 0);
    EXPECT_EQ(rdU16(other.data() + 22), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(other.data() + 10), "ANNA");
}

TEST_F(RuleCascadesTest, DeletingAClientOrAContactDeletesItsDependants) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    for (const char* id : {"CLIENTA", "CLIENTB"}) {
        put(db, kClientFile, ClientRecord(id, 0, "1", "ANNA", 0));
        put(db, kClientFile, ClientRecord(id, 1, "3", "ANNA", 0));
        put(db, kClientFile, ClientRecord(id, 2, "3", "ANNA", 0));
        hotlist(db, id, 1);
        hotlist(db, id, 2);
    }
    related(db, "CLIENTA", "CLIENTB");
    related(db, "CLIENTC", "CLIENTB");
    IsamCursor* people = open(db, "People");
    IsamCursor* company = open(db, "Company");
    ASSERT_NE(people, nullptr);
    ASSERT_NE(company, nullptr);

    // A contact takes its own to-do entries and nothing of the others.
    load(people, ClientRecord("CLIENTB", 1, "3", "ANNA", 0));
    for (uint16_t step : {0, 1}) {
        EXPECT_EQ(apply(people, ruleOf(kRuleEventDelete, people->table, 601, step)), 0);
    }
    EXPECT_FALSE(exists(db, kHotlistFile, 3, "CLIENTB", 1));
    EXPECT_TRUE(exists(db, kHotlistFile, 3, "CLIENTB", 2));
    EXPECT_TRUE(exists(db, kClientFile, 0, "CLIENTB", 2));

    // A company takes every record of its id and the relations that name it.
    load(company, ClientRecord("CLIENTA", 0, "1", "ANNA", 0));
    for (uint16_t step : {0, 1}) {
        EXPECT_EQ(apply(company, ruleOf(kRuleEventDelete, company->table, 601, step)), 0);
    }
    EXPECT_FALSE(exists(db, kClientFile, 0, "CLIENTA"));
    EXPECT_FALSE(exists(db, kHotlistFile, 3, "CLIENTA"));
    EXPECT_TRUE(exists(db, kClientFile, 0, "CLIENTB", 0));
    EXPECT_TRUE(exists(db, kHotlistFile, 3, "CLIENTB", 2));
    // The relation that names CLIENTA went with it; the other stays.
    EXPECT_FALSE(exists(db, kDetailFile, 2, "CLIENTA"));
    EXPECT_TRUE(exists(db, kDetailFile, 2, "CLIENTC"));
}

TEST_F(RuleCascadesTest, AnOpportunitysDatesFollowItsCloseDateAndStrategy) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    IsamCursor* opp = open(db, "Opportunity");
    ASSERT_NE(opp, nullptr);
    std::vector<uint8_t> before(opp->recordLength, 0);
    std::vector<uint8_t> now(opp->recordLength, 0);
    opp->beforeImage = before.data();
    // A first close date becomes the estimated one; a later change does not.
    wrU32(now.data() + 470, 0x07E80501);
    load(opp, now);
    EXPECT_EQ(apply(opp, ruleOf(kRuleEventUpdate, opp->table, 517)), 0);
    EXPECT_EQ(rdU32(opp->record + 466), 0x07E80501u);
    wrU32(before.data() + 470, 0x07E80401);
    load(opp, now);
    EXPECT_EQ(apply(opp, ruleOf(kRuleEventUpdate, opp->table, 517)), 0);
    EXPECT_EQ(rdU32(opp->record + 466), 0u);
    // Leaving the strategy (4294967295 to 0) clears the dates, probability and cost.
    for (uint32_t was : {4294967295u, 7u}) {
        wrU32(before.data() + 98, was);
        std::vector<uint8_t> r(opp->recordLength, 0);
        wrU32(r.data() + 462, 1), wrU32(r.data() + 470, 2), wrU16(r.data() + 444, 3);
        std::memset(r.data() + 446, 0x11, 8);
        load(opp, r);
        EXPECT_EQ(apply(opp, ruleOf(kRuleEventUpdate, opp->table, 518)), 0);
        const bool cleared = was == 4294967295u;
        EXPECT_EQ(rdU32(opp->record + 462), cleared ? 0u : 1u) << was;
        EXPECT_EQ(rdU32(opp->record + 470), cleared ? 0u : 2u) << was;
        EXPECT_EQ(rdU16(opp->record + 444), cleared ? 0u : 3u) << was;
        EXPECT_EQ(opp->record[453], cleared ? 0 : 0x11) << was;
    }
    opp->beforeImage = nullptr;
}

TEST_F(RuleCascadesTest, ADeletedDefinitionTakesItsLinks) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    link(db, 501, 601, 1);
    link(db, 501, 602, 1);
    link(db, 502, 603, 1);
    link(db, 97, 604, 1);  // 'a': its id differs from 65 ('A') only in the case of a letter
    IsamCursor* step = open(db, "Step");
    ASSERT_NE(step, nullptr);
    std::vector<uint8_t> r(step->recordLength, 0);
    wrU32(r.data() + 8, 501);
    load(step, r);
    EXPECT_EQ(apply(step, ruleOf(kRuleEventDelete, step->table, 604)), 0);
    auto linked = [&](uint32_t id) {
        uint8_t k[4];
        wrU32(k, id);
        return KeyPrefixExists(0, db, k, 4, kLinkFile, 1) == 0;
    };
    EXPECT_FALSE(linked(501));
    EXPECT_TRUE(linked(502));
    wrU32(r.data() + 8, 65);
    load(step, r);
    EXPECT_EQ(apply(step, ruleOf(kRuleEventDelete, step->table, 604)), 0);
    EXPECT_TRUE(linked(97));
}

TEST_F(RuleCascadesTest, ADeletedOpportunityTakesItsDetailsAndTheirToDoEntries) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    for (const char* opp : {"OPPA", "OPPB"}) {
        detail(db, opp, 1, 11, 12);  // an activity (step 11, activity 12) with its to-do entry
        detail(db, opp, 1, 11, 13);
        detail(db, opp, 8, 21, 0);
        std::vector<uint8_t> todo = BlankRecord(kHotlistFile);
        PutText(todo, 74, opp);
        wrU32(todo.data() + 74 + 26, 11);
        wrU32(todo.data() + 74 + 30, 12);
        put(db, kHotlistFile, todo);
    }
    auto held = [&](uint8_t file, int8_t key, const char* opp) {
        uint8_t k[26] = {};
        std::memcpy(k, opp, std::strlen(opp));
        return KeyPrefixExists(1, db, k, sizeof k, file, key) == 0;
    };
    ASSERT_TRUE(held(kDetailFile, 1, "OPPA"));
    ASSERT_TRUE(held(kHotlistFile, 4, "OPPA"));
    IsamCursor* opp = open(db, "Opportunity");
    ASSERT_NE(opp, nullptr);
    std::vector<uint8_t> r(opp->recordLength, 0);
    PutText(r, 34, "OPPA");
    load(opp, r);
    EXPECT_EQ(apply(opp, ruleOf(kRuleEventDelete, opp->table, 608)), 0);
    EXPECT_FALSE(held(kDetailFile, 1, "OPPA"));
    EXPECT_FALSE(held(kHotlistFile, 4, "OPPA"));
    EXPECT_TRUE(held(kDetailFile, 1, "OPPB"));
    EXPECT_TRUE(held(kHotlistFile, 4, "OPPB"));

    // An activity's own delete takes its to-do entry.
    IsamCursor* activity = open(db, "OppActivity");
    ASSERT_NE(activity, nullptr);
    std::vector<uint8_t> a(activity->recordLength, 0);
    PutText(a, 8, "OPPB");
    wrU32(a.data() + 34, 11);
    wrU32(a.data() + 38, 12);
    load(activity, a);
    EXPECT_EQ(apply(activity, ruleOf(kRuleEventDelete, activity->table, 609)), 0);
    EXPECT_FALSE(held(kHotlistFile, 4, "OPPB"));
}

TEST_F(RuleCascadesTest, AStepKeepsTheTotalsOfItsActivities) {
    makeData();
    IsamDatabase* db = login("ANNA", "anna");
    ASSERT_NE(db, nullptr);
    std::vector<uint8_t> step = BlankRecord(kLibraryFile);
    wrU32(step.data() + 8, 501);
    wrU16(step.data() + 12, 2);
    wrU16(step.data() + 28, 2);     // Activity_Count
    wrU32(step.data() + 30, 100);   // Effort
    wrU32(step.data() + 34, 100);   // Duration
    wrF64(step.data() + 42, 10.0);  // Cost
    put(db, kLibraryFile, step);
    std::vector<uint8_t> activity = BlankRecord(kLibraryFile);
    wrU32(activity.data() + 8, 601);
    wrU16(activity.data() + 12, 1);
    wrU32(activity.data() + 38, 30);
    wrF64(activity.data() + 42, 5.5);
    put(db, kLibraryFile, activity);

    IsamCursor* link = open(db, "Step_Activity_Link");
    ASSERT_NE(link, nullptr);
    std::vector<uint8_t> r(link->recordLength, 0);
    wrU32(r.data() + 8, 501);
    wrU32(r.data() + 12, 601);
    wrU16(r.data() + 16, 1);
    struct Totals {
        uint16_t count;
        uint32_t effort, duration;
        double cost;
    };
    auto totals = [&] {
        uint8_t key[4], head[22] = {};
        wrU32(key, 501);
        EXPECT_EQ(RecordFieldsRead(db, kLibraryFile, key, 4, 1, 28, 22, head, 0, 0, nullptr), 0);
        return Totals{rdU16(head), rdU32(head + 2), rdU32(head + 6), rdF64(head + 14)};
    };
    load(link, r);
    EXPECT_EQ(apply(link, ruleOf(kRuleEventInsert, link->table, 411)), 0);
    Totals t = totals();
    EXPECT_EQ(t.count, 3);
    EXPECT_EQ(t.effort, 130u);
    EXPECT_EQ(t.duration, 130u);
    EXPECT_DOUBLE_EQ(t.cost, 15.5);
    load(link, r);
    EXPECT_EQ(apply(link, ruleOf(kRuleEventDelete, link->table, 606)), 0);
    t = totals();
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(t.effort, 100u);
    EXPECT_EQ(t.duration, 100u);
    EXPECT_DOUBLE_EQ(t.cost, 10.0);
    // A missing activity refuses and leaves the step as it was.
    wrU32(r.data() + 12, 602);
    load(link, r);
    EXPECT_EQ(apply(link, ruleOf(kRuleEventInsert, link->table, 411)), 1);
    EXPECT_EQ(totals().count, 2);
}

class CompanyRowTest : public DrmFixture {};

// A Company row written through the DRM entry points with every rule of its table in force:
// the insert gives it its id, the update spreads its privacy, the delete takes its contacts.
TEST_F(CompanyRowTest, ACompanyRowRunsItsOwnRules) {
    std::string dir = dataDir("data", kDrmUsers);
    IsamSession* s = login(dir, "anna", "anna");
    ASSERT_NE(s, nullptr);
    IsamDatabase* db = table(s);
    IsamCursor* company = cursor(s, db, "Company");
    ASSERT_NE(company, nullptr);
    ASSERT_EQ(DrmPrepareUpdate(s, company, 0), 0);
    ASSERT_EQ(setText(s, company, "Company_Name", "Acme"), 0);
    ASSERT_EQ(setText(s, company, "Owner_Id", "ANNA"), 0);
    ASSERT_EQ(DrmUpdate(s, company), 0) << s->lastRuleCode << " " << s->lastRuleError;
    const std::string id = getText(s, company, "Client_Id");
    EXPECT_EQ(id.size(), 22u) << id;

    // A second company with the same id is refused as found.
    ASSERT_EQ(DrmPrepareUpdate(s, company, 0), 0);
    ASSERT_EQ(setText(s, company, "Company_Name", "Acme again"), 0);
    ASSERT_EQ(setText(s, company, "Owner_Id", "ANNA"), 0);
    ASSERT_EQ(setText(s, company, "Client_Id", id), 0);
    EXPECT_NE(DrmUpdate(s, company), 0);
    EXPECT_EQ(s->lastRuleError, -4457);
    EXPECT_EQ(rows(s, company, "Company_Name"), std::vector<std::string>{"Acme"});

    ASSERT_EQ(DrmFetch(s, company, 0), 0);
    EXPECT_EQ(DrmDeleteRecord(s, company), 0) << s->lastRuleCode << " " << s->lastRuleError;
    EXPECT_TRUE(rows(s, company, "Company_Name").empty());
}

}  // namespace
