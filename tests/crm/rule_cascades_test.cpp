// Tests of the cascades of the rule interpreter: the records that a write changes besides its
// own change and are journaled with it: privacy spread from a main client record, dependants
// deleted with a client or a contact, the totals a link keeps in its parent, an opportunity's
// dates that follow its close date and strategy, the to-do entries of applied activities and of
// the activities held with a contact, a team change, the deletes by key prefix of definitions,
// opportunities and list items, and address rows; and that a failed cascade leaves every file
// as it was.
#include "crm/rule_cascades.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "crm/drm.h"
#include "crm/journal.h"
#include "crm/record_access.h"
#include "crm/record_cascades.h"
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

// The file kinds whose records the cascades rewrite.
constexpr uint8_t kRewrittenKinds[] = {kFileKindClient, kFileKindHotlist, kFileKindOpportunity,
                                       kFileKindLibraryItems, kFileKindOppDetail};

// Stands in for the update field map of a file kind that has none yet: one field record (field
// 0, no value) naming the old record's id when the record's head changed. The checks below only
// look for a field record with the record's id, which the kinds' own maps write as well.
int16_t standInUpdate(IsamOpenFile* journalFile, JournalContext* c) {
    size_t head = 1024;
    for (uint16_t n = 0; n < DictView().fileCount; ++n) {
        const DictRecord* f = DictFileRecord(n);
        if (f && DictFileKind(f) == c->fileKind && DictFileRecordLength(f) < head)
            head = DictFileRecordLength(f);
    }
    if (std::memcmp(c->oldRecord, c->newRecord, head) == 0) return 0;
    JournalRecordInit(c->buffer);
    JournalSetRecordId(c->buffer, c->oldRecord);
    return JournalWriteField(journalFile, c, 0, nullptr, 0);
}

// A failure injected into the record manager: the Delete after the given number of them.
int gDeletesLeft = -1;
int16_t failingDelete(uint16_t op, void* posBlock, void* data, uint32_t* dataLen, void* key,
                      uint8_t keyLen, int8_t keyNum, const uint8_t* clientId) {
    if (op == kBtrDelete && gDeletesLeft >= 0 && gDeletesLeft-- == 0) return kBtrIoError;
    return BTRCALLID(op, posBlock, data, dataLen, key, keyLen, keyNum, clientId);
}

class RuleCascadesTest : public RuleFixture {
protected:
    void SetUp() override {
        RuleFixture::SetUp();
        // UPDATE CHECKS: until every kind has its own field map, the stand-in writes the
        // field records that the tests look for; the kinds' maps take over where they exist.
        for (uint8_t kind : kRewrittenKinds) {
            if (JournalUpdateMapGet(kind)) continue;
            JournalUpdateMapSet(kind, standInUpdate);
            standIns_.push_back(kind);
        }
    }
    void TearDown() override {
        for (uint8_t kind : standIns_) JournalUpdateMapSet(kind, nullptr);
        BtrvSetEntryPoints({});
        gDeletesLeft = -1;
        RuleFixture::TearDown();
    }
    // A data directory with the journal on, and ANNA's database context on it.
    IsamDatabase* journaledData(const std::string& options = "") {
        makeData(false, options, true);
        return login("ANNA", "anna");
    }

    static uint16_t apply(IsamCursor* cursor, const DictRecord* rule) {
        cursor->database->session->lastRuleError = 0;
        return RuleApply(cursor, cursor->table, rule, cursor->record, nullptr, nullptr);
    }
    // Runs the rule as an update's rule runs: with the before image and the write mode.
    static uint16_t applyUpdate(IsamCursor* cursor, const DictRecord* rule,
                                std::vector<uint8_t> before, const std::vector<uint8_t>& now) {
        before.resize(cursor->recordLength);
        load(cursor, now);
        cursor->beforeImage = before.data();
        cursor->writeMode = kWriteUpdate;
        const uint16_t result = apply(cursor, rule);
        cursor->beforeImage = nullptr;
        cursor->writeMode = kWriteNone;
        return result;
    }

    // The sequence numbers of the records (of machine 77) that the journal holds records of
    // the kind and operation for: inserted, changed (a field record) or deleted.
    static std::multiset<uint32_t> journaled(IsamDatabase* db, uint16_t kind, uint16_t operation) {
        std::multiset<uint32_t> out;
        for (const auto& r : fileRecords(db, "PLRTRAN.PEL", 12618))
            if (rdU16(r.data()) == kind && rdU16(r.data() + 2) == operation &&
                rdU32(r.data() + kJournalRecordIdOffset) == 77)
                out.insert(rdU32(r.data() + kJournalRecordIdOffset + 4));
        return out;
    }
    static bool changed(IsamDatabase* db, uint16_t kind, uint32_t sequence) {
        return journaled(db, kind, kJournalFieldChange).count(sequence) > 0;
    }
    // The record just written by put().
    uint32_t last() const { return sequence_; }
    // True when a record of the file has a key beginning with the id (and number when given).
    static bool exists(IsamDatabase* db, uint8_t file, int8_t key, const std::string& id,
                       int number = -1) {
        uint8_t k[26] = {};
        std::memcpy(k, id.data(), id.size());
        if (number >= 0) wrU16(k + 24, static_cast<uint16_t>(number));
        return KeyPrefixExists(1, db, k, number >= 0 ? 26 : 24, file, key) == 0;
    }
    // A to-do entry of a client and number; its record id is last().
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
    // An activity of the opportunity: step and activity ids, status, completed flag, the
    // responsible member and the role and contact it is held with.
    static std::vector<uint8_t> activity(const std::string& opp, uint32_t step, uint32_t id,
                                         uint16_t status = kActivityWaiting, uint16_t completed = 0,
                                         uint16_t member = 0, uint32_t role = 0,
                                         uint32_t contact = 0) {
        std::vector<uint8_t> r = BlankRecord(kDetailFile);
        PutText(r, 8, opp);
        wrU32(r.data() + 34, step);
        wrU32(r.data() + 38, id);
        wrU16(r.data() + 42, 1);
        wrU16(r.data() + 70, status);
        wrU16(r.data() + 104, member);
        wrU32(r.data() + 106, role);
        wrU32(r.data() + 114, contact);
        wrU16(r.data() + 118, completed);
        PutText(r, 246, "Call them");
        return r;
    }
    // The to-do entry of an activity, owned by the owner for the client.
    void todo(IsamDatabase* db, const std::string& opp, uint32_t step, uint32_t id,
              const std::string& owner, const std::string& clientId, uint16_t completed = 0) {
        std::vector<uint8_t> r = BlankRecord(kHotlistFile);
        PutText(r, 8, owner);
        PutText(r, 28, clientId);
        wrU16(r.data() + 72, completed);
        PutText(r, 74, opp);
        wrU32(r.data() + 100, step);
        wrU32(r.data() + 104, id);
        put(db, kHotlistFile, r);
    }
    // The record ids of an opportunity's two activities of step 11, the open one (12, held by
    // member 1) and the completed one (13, member 2), and of their to-do entries of the owner.
    struct TeamActivities {
        uint32_t open, done, openTodo, doneTodo;
    };
    TeamActivities teamActivities(IsamDatabase* db, const std::string& opp,
                                  const std::string& owner) {
        TeamActivities ids{};
        put(db, kDetailFile, activity(opp, 11, 12, kActivityApplied, 0, 1));
        ids.open = last();
        put(db, kDetailFile, activity(opp, 11, 13, kActivityApplied, 1, 2));
        ids.done = last();
        todo(db, opp, 11, 12, owner, "");
        ids.openTodo = last();
        todo(db, opp, 11, 13, owner, "", 1);
        ids.doneTodo = last();
        return ids;
    }
    // An opportunity record image of the cursor's table: its id, owner and team (the image is
    // never shorter than those fields).
    static std::vector<uint8_t> opportunityImage(IsamCursor* cursor, const std::string& opp,
                                                 const std::string& owner, uint16_t teamId) {
        std::vector<uint8_t> r(std::max<size_t>(cursor->recordLength, 104), 0);
        PutText(r, 34, opp);
        PutText(r, 86, owner);
        wrU16(r.data() + 102, teamId);
        return r;
    }
    // The responsible member of the stored activity with that sequence number.
    static uint16_t member(IsamDatabase* db, uint32_t sequence) {
        return rdU16(stored(db, kDetailFile, sequence).data() + 104);
    }
    // The stored to-do entry of the activity; empty when there is none.
    static std::vector<uint8_t> todoOf(IsamDatabase* db, const std::string& opp, uint32_t step,
                                       uint32_t id) {
        for (auto& r : fileRecords(db, kHotlistFile, kHotlistRecordSize))
            if (r.size() > 108 && opp == reinterpret_cast<const char*>(r.data() + 74) &&
                rdU32(r.data() + 100) == step && rdU32(r.data() + 104) == id)
                return r;
        return {};
    }
    // The stored record of the file with that sequence number; empty when there is none.
    static std::vector<uint8_t> stored(IsamDatabase* db, uint8_t file, uint32_t sequence) {
        const DictRecord* f = DictFileRecord(file);
        for (auto& r : fileRecords(db, file, DictFileRecordLength(f)))
            if (rdU32(r.data() + 4) == sequence) return r;
        return {};
    }
    static std::string text(const std::vector<uint8_t>& r, size_t offset) {
        return r.size() > offset ? std::string(reinterpret_cast<const char*>(r.data() + offset))
                                 : std::string("?");
    }

    std::vector<uint8_t> standIns_;
};

TEST_F(RuleCascadesTest, AMainRecordSpreadsItsPrivacyAndOwner) {
    IsamDatabase* db = journaledData();
    ASSERT_NE(db, nullptr);
    put(db, kClientFile, ClientRecord("CLIENTA", 0, "1", "ANNA", 0));
    const uint32_t main = last();
    put(db, kClientFile, ClientRecord("CLIENTA", 1, "3", "ANNA", 0));
    const uint32_t contact = last();
    put(db, kClientFile, ClientRecord("CLIENTA", 60001, "4", "ANNA", 0));
    const uint32_t address = last();
    put(db, kClientFile, ClientRecord("CLIENTB", 0, "1", "ANNA", 0));
    const uint32_t other = last();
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
    std::vector<uint8_t> untouched = client(db, "CLIENTB", 0);
    EXPECT_EQ(rdU16(untouched.data() + 22), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(untouched.data() + 10), "ANNA");
    // The rewritten records are journaled; the main record is the write's own.
    EXPECT_TRUE(changed(db, kFileKindClient, contact));
    EXPECT_TRUE(changed(db, kFileKindClient, address));
    EXPECT_FALSE(changed(db, kFileKindClient, main));
    EXPECT_FALSE(changed(db, kFileKindClient, other));
}

TEST_F(RuleCascadesTest, DeletingAClientOrAContactDeletesItsDependants) {
    IsamDatabase* db = journaledData();
    ASSERT_NE(db, nullptr);
    std::vector<uint32_t> todos;
    for (const char* id : {"CLIENTA", "CLIENTB"}) {
        put(db, kClientFile, ClientRecord(id, 0, "1", "ANNA", 0));
        put(db, kClientFile, ClientRecord(id, 1, "3", "ANNA", 0));
        put(db, kClientFile, ClientRecord(id, 2, "3", "ANNA", 0));
        hotlist(db, id, 1);
        todos.push_back(last());
        hotlist(db, id, 2);
        todos.push_back(last());
    }
    // Contacts 65 ('A') and 97 ('a'): numbers that differ only where a letter's case would.
    for (uint16_t number : {65, 97}) {
        put(db, kClientFile, ClientRecord("CLIENTB", number, "3", "ANNA", 0));
        hotlist(db, "CLIENTB", number);
    }
    related(db, "CLIENTA", "CLIENTB");
    related(db, "CLIENTC", "CLIENTB");
    IsamCursor* people = open(db, "People");
    IsamCursor* company = open(db, "Company");
    ASSERT_NE(people, nullptr);
    ASSERT_NE(company, nullptr);
    auto deleteWith = [&](IsamCursor* cursor, const std::vector<uint8_t>& record) {
        load(cursor, record);
        for (uint16_t step : {0, 1})
            EXPECT_EQ(apply(cursor, ruleOf(kRuleEventDelete, cursor->table, 601, step)), 0);
    };

    // A contact takes its own to-do entries and nothing of the others.
    deleteWith(people, ClientRecord("CLIENTB", 1, "3", "ANNA", 0));
    EXPECT_FALSE(exists(db, kHotlistFile, 3, "CLIENTB", 1));
    EXPECT_TRUE(exists(db, kHotlistFile, 3, "CLIENTB", 2));
    EXPECT_TRUE(exists(db, kClientFile, 0, "CLIENTB", 2));
    deleteWith(people, ClientRecord("CLIENTB", 65, "3", "ANNA", 0));
    EXPECT_FALSE(exists(db, kHotlistFile, 3, "CLIENTB", 65));
    EXPECT_TRUE(exists(db, kHotlistFile, 3, "CLIENTB", 97));

    // A company takes every record of its id and the relations that name it.
    deleteWith(company, ClientRecord("CLIENTA", 0, "1", "ANNA", 0));
    EXPECT_FALSE(exists(db, kClientFile, 0, "CLIENTA"));
    EXPECT_FALSE(exists(db, kHotlistFile, 3, "CLIENTA"));
    EXPECT_TRUE(exists(db, kClientFile, 0, "CLIENTB", 0));
    EXPECT_TRUE(exists(db, kHotlistFile, 3, "CLIENTB", 2));
    // The relation that names CLIENTA went with it; the other stays.
    EXPECT_FALSE(exists(db, kDetailFile, 2, "CLIENTA"));
    EXPECT_TRUE(exists(db, kDetailFile, 2, "CLIENTC"));

    // Every to-do entry deleted is journaled, and only those.
    const std::multiset<uint32_t> deleted = journaled(db, kFileKindHotlist, kJournalDelete);
    EXPECT_EQ(deleted.size(), 4u);
    for (size_t i : {0, 1, 2}) EXPECT_EQ(deleted.count(todos[i]), 1u) << i;
    EXPECT_EQ(deleted.count(todos[3]), 0u);
    EXPECT_EQ(journaled(db, kFileKindClient, kJournalDelete).size(), 3u);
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

// The derived fields travel with the update that made them: stored and journaled by its write.
TEST_F(RuleCascadesTest, AnOpportunityUpdateStoresAndJournalsItsDerivedFields) {
    IsamDatabase* db = journaledData();
    ASSERT_NE(db, nullptr);
    opportunity(db, "OPPD", "ANNA", 65535, 0);
    const uint32_t opp = last();
    IsamSession* s = db->session;
    IsamDatabase* t = nullptr;
    ASSERT_EQ(DrmOpenTable(s, "", &t, 0), 0);
    IsamCursor* c = nullptr;
    ASSERT_EQ(DrmOpenCursor(s, t, "Opportunity", nullptr, 0, &c), 0);
    ASSERT_EQ(DrmFetch(s, c, 0), 0);
    ASSERT_EQ(DrmPrepareUpdate(s, c, 2), 0);
    wrU32(c->record + 470, 0x07E80501);  // Close_Date, set for the first time
    ASSERT_EQ(DrmUpdate(s, c), 0) << s->lastRuleCode << " " << s->lastRuleError;
    EXPECT_EQ(rdU32(stored(db, kOpportunityFile, opp).data() + 466), 0x07E80501u);
    EXPECT_TRUE(changed(db, kFileKindOpportunity, opp));
}

TEST_F(RuleCascadesTest, ADeletedDefinitionTakesItsLinks) {
    IsamDatabase* db = journaledData();
    ASSERT_NE(db, nullptr);
    link(db, 501, 601, 1);
    const uint32_t first = last();
    link(db, 501, 602, 1);
    const uint32_t second = last();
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
    EXPECT_EQ(journaled(db, kFileKindLibraryLinks, kJournalDelete),
              (std::multiset<uint32_t>{first, second}));
}

TEST_F(RuleCascadesTest, ADeletedOpportunityTakesItsDetailsAndTheirToDoEntries) {
    IsamDatabase* db = journaledData();
    ASSERT_NE(db, nullptr);
    std::multiset<uint32_t> detailsOfA, todoOfA;
    for (const char* opp : {"OPPA", "OPPB"}) {
        detail(db, opp, 1, 11, 12);  // an activity (step 11, activity 12) with its to-do entry
        if (opp[3] == 'A') detailsOfA.insert(last());
        detail(db, opp, 1, 11, 13);
        if (opp[3] == 'A') detailsOfA.insert(last());
        detail(db, opp, 8, 21, 0);
        if (opp[3] == 'A') detailsOfA.insert(last());
        todo(db, opp, 11, 12, "ANNA", "");
        if (opp[3] == 'A') todoOfA.insert(last());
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
    EXPECT_EQ(journaled(db, kFileKindOppDetail, kJournalDelete), detailsOfA);
    EXPECT_EQ(journaled(db, kFileKindHotlist, kJournalDelete), todoOfA);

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
    EXPECT_EQ(journaled(db, kFileKindHotlist, kJournalDelete).size(), 2u);
}

TEST_F(RuleCascadesTest, ADeletedListItemTakesItsValues) {
    IsamDatabase* db = journaledData();
    ASSERT_NE(db, nullptr);
    const uint8_t values = CrmRoleFile(kDictRoleLocks);
    // Values of the owners: category 100 item 65 twice, item 97 ('a' beside 'A') and category
    // 101 item 65.
    struct Value {
        const char* owner;
        uint16_t type, code;
    } all[] = {
        {"CLIENTA", 100, 65}, {"CLIENTB", 100, 65}, {"CLIENTA", 100, 97}, {"CLIENTA", 101, 65}};
    for (const Value& v : all) {
        std::vector<uint8_t> r = BlankRecord(values);
        PutText(r, 0, v.owner);
        wrU16(r.data() + 26, v.type);
        wrU16(r.data() + 28, v.code);
        PutText(r, 44, "value");
        put(db, values, r, false);
    }
    auto held = [&] {
        std::vector<std::pair<uint16_t, uint16_t>> out;
        for (auto& r : fileRecords(db, values, BlankRecord(values).size()))
            out.emplace_back(rdU16(r.data() + 26), rdU16(r.data() + 28));
        return out;
    };
    IsamCursor* items = open(db, "UDF_Table_Item");
    ASSERT_NE(items, nullptr);
    const DictRecord* rule = ruleOf(kRuleEventDelete, items->table, 615);
    std::vector<uint8_t> item(items->recordLength, 0);
    wrU16(item.data() + 8, 2);
    wrU16(item.data() + 10, 100);
    wrU16(item.data() + 12, 65);
    // An item whose u16 at 16 has a low byte other than 0 keeps its values.
    item[16] = 1;
    load(items, item);
    EXPECT_EQ(apply(items, rule), 0);
    EXPECT_EQ(held().size(), 4u);
    item[16] = 0;
    item[17] = 3;  // the high byte does not count
    load(items, item);
    EXPECT_EQ(apply(items, rule), 0);
    using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;
    Pairs left = held();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Pairs{{100, 97}, {101, 65}}));
    size_t deletes = 0;
    for (const auto& r : fileRecords(db, "PLRTRAN.PEL", 12618))
        deletes += rdU16(r.data()) == kFileKindLocks && rdU16(r.data() + 2) == kJournalDelete;
    EXPECT_EQ(deletes, 2u);
}

TEST_F(RuleCascadesTest, AStepKeepsTheTotalsOfItsActivities) {
    IsamDatabase* db = journaledData();
    ASSERT_NE(db, nullptr);
    std::vector<uint8_t> step = BlankRecord(kLibraryFile);
    wrU32(step.data() + 8, 501);
    wrU16(step.data() + 12, 2);
    wrU16(step.data() + 28, 2);     // Activity_Count
    wrU32(step.data() + 30, 100);   // Effort
    wrU32(step.data() + 34, 100);   // Duration
    wrF64(step.data() + 42, 10.0);  // Cost
    put(db, kLibraryFile, step);
    const uint32_t stepId = last();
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
    EXPECT_TRUE(changed(db, kFileKindLibraryItems, stepId));
    load(link, r);
    EXPECT_EQ(apply(link, ruleOf(kRuleEventDelete, link->table, 606)), 0);
    t = totals();
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(t.effort, 100u);
    EXPECT_EQ(t.duration, 100u);
    EXPECT_DOUBLE_EQ(t.cost, 10.0);
    // A missing activity refuses and leaves the step as it was.
    const size_t journaledBefore = journaled(db, kFileKindLibraryItems, kJournalFieldChange).size();
    wrU32(r.data() + 12, 602);
    load(link, r);
    EXPECT_EQ(apply(link, ruleOf(kRuleEventInsert, link->table, 411)), 1);
    EXPECT_EQ(totals().count, 2);
    EXPECT_EQ(journaled(db, kFileKindLibraryItems, kJournalFieldChange).size(), journaledBefore);
}

// Codes 420 and 510: an activity that is APPLIED by an update gets a to-do entry, and keeps it
// in step with later updates; an insert makes none.
TEST_F(RuleCascadesTest, AnAppliedActivityKeepsItsToDoEntry) {
    IsamDatabase* db = journaledData();
    ASSERT_NE(db, nullptr);
    opportunity(db, "OPPT", "VERA", 65535, 0, "CLIENTA");
    IsamCursor* cursor = open(db, "OppActivity");
    ASSERT_NE(cursor, nullptr);
    const DictRecord* onInsert = ruleOf(kRuleEventInsert, cursor->table, 420);
    const DictRecord* onUpdate = ruleOf(kRuleEventUpdate, cursor->table, 510);
    const std::vector<uint8_t> waiting = activity("OPPT", 11, 12);
    std::vector<uint8_t> applied = activity("OPPT", 11, 12, kActivityApplied);
    wrU32(applied.data() + 84, 0x07E80501);  // Start_Date
    applied[92 + 3] = 10;                    // Start_Time 10:00
    wrU32(applied.data() + 100, 30);         // Alarm_Lead_Min

    load(cursor, applied);
    EXPECT_EQ(apply(cursor, onInsert), 0);
    EXPECT_TRUE(todoOf(db, "OPPT", 11, 12).empty());

    EXPECT_EQ(applyUpdate(cursor, onUpdate, waiting, applied), 0);
    std::vector<uint8_t> entry = todoOf(db, "OPPT", 11, 12);
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(text(entry, 8), "VERA");
    EXPECT_EQ(text(entry, 28), "CLIENTA");
    EXPECT_EQ(text(entry, 268), "Call them");
    // The lead time: the schedule moved back by Alarm_Lead_Min.
    EXPECT_EQ(rdU32(entry.data() + 112), 0x07E80501u);
    EXPECT_EQ(entry[116 + 3], 9);
    EXPECT_EQ(entry[116 + 2], 30);
    const uint32_t entryId = rdU32(entry.data() + 4);
    EXPECT_EQ(journaled(db, kFileKindHotlist, kJournalInsert).count(entryId), 1u);

    // Still applied, with a new text: the same entry follows.
    std::vector<uint8_t> again = applied;
    std::memset(again.data() + 246, 0, 254);
    PutText(again, 246, "Call again");
    EXPECT_EQ(applyUpdate(cursor, onUpdate, applied, again), 0);
    entry = todoOf(db, "OPPT", 11, 12);
    EXPECT_EQ(text(entry, 268), "Call again");
    EXPECT_EQ(rdU32(entry.data() + 4), entryId);
    EXPECT_TRUE(changed(db, kFileKindHotlist, entryId));
    EXPECT_EQ(fileRecords(db, kHotlistFile, kHotlistRecordSize).size(), 1u);
}

// Codes 512 and 614: the open to-do entries of the activities held with an opportunity contact
// follow the contact's client, and go back to the opportunity's client when it is deleted.
TEST_F(RuleCascadesTest, ToDoEntriesFollowTheContactTheyAreHeldWith) {
    IsamDatabase* db = journaledData();
    ASSERT_NE(db, nullptr);
    opportunity(db, "OPPC", "ANNA", 65535, 0, "CLIENTA");
    // Activities held with role 7 and contact 8: the first has no to-do entry, the second has
    // one; a third is held with another contact.
    put(db, kDetailFile, activity("OPPC", 11, 12, kActivityApplied, 0, 0, 7, 8));
    put(db, kDetailFile, activity("OPPC", 11, 13, kActivityApplied, 0, 0, 7, 8));
    put(db, kDetailFile, activity("OPPC", 11, 14, kActivityApplied, 0, 0, 7, 9));
    todo(db, "OPPC", 11, 13, "ANNA", "OLDCLIENT");
    const uint32_t held = last();
    todo(db, "OPPC", 11, 14, "ANNA", "OLDCLIENT");
    const uint32_t other = last();
    IsamCursor* cursor = open(db, "OppContact");
    ASSERT_NE(cursor, nullptr);
    auto contact = [](const std::string& clientId, uint16_t number) {
        std::vector<uint8_t> r = BlankRecord(kDetailFile);
        PutText(r, 8, "OPPC");
        wrU32(r.data() + 34, 7);
        wrU32(r.data() + 38, 8);
        wrU16(r.data() + 42, 13);
        PutText(r, 44, clientId);
        wrU16(r.data() + 68, number);
        return r;
    };
    auto clientOf = [&](uint32_t step, uint32_t id) {
        std::vector<uint8_t> e = todoOf(db, "OPPC", step, id);
        return text(e, 28) + "/" + std::to_string(e.size() > 54 ? rdU16(e.data() + 52) : 0);
    };
    const DictRecord* onUpdate = ruleOf(kRuleEventUpdate, cursor->table, 512);

    // The same contact written in another case changes nothing.
    EXPECT_EQ(applyUpdate(cursor, onUpdate, contact("OLDCLIENT", 0), contact("oldclient", 0)), 0);
    EXPECT_FALSE(changed(db, kFileKindHotlist, held));

    EXPECT_EQ(applyUpdate(cursor, onUpdate, contact("OLDCLIENT", 0), contact("NEWCLIENT", 2)), 0);
    EXPECT_EQ(clientOf(11, 13), "NEWCLIENT/2");
    EXPECT_EQ(clientOf(11, 14), "OLDCLIENT/0");
    EXPECT_TRUE(changed(db, kFileKindHotlist, held));
    EXPECT_FALSE(changed(db, kFileKindHotlist, other));

    load(cursor, contact("NEWCLIENT", 2));
    EXPECT_EQ(apply(cursor, ruleOf(kRuleEventDelete, cursor->table, 614)), 0);
    EXPECT_EQ(clientOf(11, 13), "CLIENTA/0");
    EXPECT_EQ(clientOf(11, 14), "OLDCLIENT/0");
}

// Code 515: an opportunity moved to another team takes an owner of that team; its activities'
// responsible members are cleared and the open to-do entries follow the owner.
TEST_F(RuleCascadesTest, ATeamChangeHandsTheActivitiesToTheNewTeam) {
    IsamDatabase* db = journaledData();
    ASSERT_NE(db, nullptr);
    team(db, 5, {{"ANNA", true}, {"VERA", false}});
    team(db, 6, {{"BORIS", false}, {"VERA", true}});
    opportunity(db, "OPPT", "ANNA", 5, 0);
    const TeamActivities ids = teamActivities(db, "OPPT", "ANNA");
    IsamCursor* cursor = open(db, "Opportunity");
    ASSERT_NE(cursor, nullptr);
    const DictRecord* rule = ruleOf(kRuleEventUpdate, cursor->table, 515);
    auto image = [&](const std::string& owner, uint16_t teamId) {
        return opportunityImage(cursor, "OPPT", owner, teamId);
    };

    // An owner who is not a member of the new team: refused, nothing rewritten.
    EXPECT_EQ(applyUpdate(cursor, rule, image("ANNA", 5), image("ANNA", 6)), 1);
    EXPECT_EQ(db->session->lastRuleError, kRuleKeyNotFound);
    EXPECT_EQ(member(db, ids.open), 1);
    EXPECT_EQ(member(db, ids.done), 2);
    EXPECT_TRUE(journaled(db, kFileKindOppDetail, kJournalFieldChange).empty());

    // No owner: the new team's leader.
    EXPECT_EQ(applyUpdate(cursor, rule, image("ANNA", 5), image("", 6)), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(cursor->record + 86), "VERA");
    EXPECT_EQ(member(db, ids.open), 0);
    EXPECT_EQ(member(db, ids.done), 65534);
    EXPECT_EQ(text(todoOf(db, "OPPT", 11, 12), 8), "VERA");
    EXPECT_EQ(text(todoOf(db, "OPPT", 11, 13), 8), "ANNA");
    EXPECT_TRUE(changed(db, kFileKindOppDetail, ids.open));
    EXPECT_TRUE(changed(db, kFileKindOppDetail, ids.done));
    EXPECT_TRUE(changed(db, kFileKindHotlist, ids.openTodo));
    EXPECT_FALSE(changed(db, kFileKindHotlist, ids.doneTodo));
}

// Code 514 (no rule record uses it): an opportunity whose team changes clears the responsible
// member of each of its activities and hands their open to-do entries to the user; with the
// team unchanged nothing is rewritten.
TEST_F(RuleCascadesTest, ATeamChangeReassignsTheActivitiesToTheUser) {
    IsamDatabase* db = journaledData();
    ASSERT_NE(db, nullptr);
    opportunity(db, "OPPR", "VERA", 5, 0);
    const TeamActivities ids = teamActivities(db, "OPPR", "VERA");
    IsamCursor* cursor = open(db, "Opportunity");
    ASSERT_NE(cursor, nullptr);
    const DictRecord rule = craftedRule(514, {});
    auto image = [&](uint16_t teamId) { return opportunityImage(cursor, "OPPR", "VERA", teamId); };

    EXPECT_EQ(applyUpdate(cursor, &rule, image(5), image(5)), 0);
    EXPECT_EQ(member(db, ids.open), 1);
    EXPECT_FALSE(changed(db, kFileKindOppDetail, ids.open));

    EXPECT_EQ(applyUpdate(cursor, &rule, image(5), image(6)), 0) << db->session->lastRuleError;
    EXPECT_EQ(member(db, ids.open), 0);
    EXPECT_EQ(member(db, ids.done), 0);
    EXPECT_EQ(text(todoOf(db, "OPPR", 11, 12), 8), "ANNA");
    EXPECT_EQ(text(todoOf(db, "OPPR", 11, 13), 8), "VERA");
    EXPECT_TRUE(changed(db, kFileKindOppDetail, ids.open));
    EXPECT_TRUE(changed(db, kFileKindHotlist, ids.openTodo));
    EXPECT_FALSE(changed(db, kFileKindHotlist, ids.doneTodo));
}

// Code 602, through the DRM entry points: deleting the main record's address row clears its
// address and keeps the client; deleting an alternate address deletes its record.
TEST_F(RuleCascadesTest, DeletingAnAddressRow) {
    IsamDatabase* db = journaledData();
    ASSERT_NE(db, nullptr);
    std::vector<uint8_t> main = ClientRecord("CLIENTA", 0, "1", "ANNA", 0);
    PutText(main, 822, "Sales");
    PutText(main, 1222, "Oslo");
    put(db, kClientFile, main);
    const uint32_t mainId = last();
    std::vector<uint8_t> alternate = ClientRecord("CLIENTA", 60001, "41", "ANNA", 0);
    PutText(alternate, 1222, "Bergen");
    put(db, kClientFile, alternate);
    const uint32_t alternateId = last();
    IsamSession* s = db->session;
    IsamDatabase* t = nullptr;
    ASSERT_EQ(DrmOpenTable(s, "", &t, 0), 0);
    IsamCursor* c = nullptr;
    ASSERT_EQ(DrmOpenCursor(s, t, "Address", nullptr, 0, &c), 0);
    auto deleteRow = [&](uint16_t number) {
        for (int rc = DrmFetch(s, c, 0); rc == 0; rc = DrmFetch(s, c, 1))
            if (rdU16(c->record + 48) == number) return DrmDeleteRecord(s, c);
        ADD_FAILURE() << "no address row " << number;
        return -1;
    };
    EXPECT_EQ(deleteRow(0), 0) << s->lastRuleError;
    std::vector<uint8_t> kept = client(db, "CLIENTA", 0);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(text(kept, 52), "Name of CLIENTA");
    EXPECT_EQ(text(kept, 822), "");
    EXPECT_EQ(text(kept, 1222), "");
    EXPECT_TRUE(changed(db, kFileKindClient, mainId));

    EXPECT_EQ(deleteRow(60001), 0) << s->lastRuleError;
    EXPECT_TRUE(client(db, "CLIENTA", 60001).empty());
    EXPECT_FALSE(client(db, "CLIENTA", 0).empty());
    EXPECT_EQ(journaled(db, kFileKindClient, kJournalDelete),
              (std::multiset<uint32_t>{alternateId}));
}

// A cascade that fails part-way aborts the row's transaction: the deleted Company, the
// dependants already deleted and their journal records all come back.
TEST_F(RuleCascadesTest, AFailedCascadeLeavesEveryFileAsItWas) {
    // Without AutoLock: the logical lock of an entry is taken before the row's transaction and
    // stays, which is no part of what the Abort restores.
    IsamDatabase* db = journaledData("AutoLock=FALSE\n");
    ASSERT_NE(db, nullptr);
    put(db, kClientFile, ClientRecord("CLIENTA", 0, "1", "ANNA", 0));
    for (uint16_t number : {1, 2, 3}) {
        put(db, kClientFile, ClientRecord("CLIENTA", number, "3", "ANNA", 0));
        hotlist(db, "CLIENTA", number);
    }
    auto everyFile = [&] {
        std::vector<std::vector<std::vector<uint8_t>>> out;
        for (uint16_t n = 0; n < DictView().fileCount; ++n)
            if (n < kMaxCrmFiles && db->files.files[n].present)
                out.push_back(fileRecords(db, static_cast<uint8_t>(n),
                                          DictFileRecordLength(DictFileRecord(n))));
        return out;
    };
    const auto before = everyFile();
    ASSERT_GT(before.size(), 10u);

    IsamSession* s = db->session;
    IsamDatabase* t = nullptr;
    ASSERT_EQ(DrmOpenTable(s, "", &t, 0), 0);
    IsamCursor* c = nullptr;
    ASSERT_EQ(DrmOpenCursor(s, t, "Company", nullptr, 0, &c), 0);
    ASSERT_EQ(DrmFetch(s, c, 0), 0);
    // The company's own record and two contacts go; the third contact's delete fails.
    gDeletesLeft = 3;
    BtrvSetEntryPoints({nullptr, failingDelete});
    EXPECT_NE(DrmDeleteRecord(s, c), 0);
    BtrvSetEntryPoints({});
    EXPECT_EQ(gDeletesLeft, -1) << "the failure was not reached";
    EXPECT_EQ(everyFile(), before);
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
