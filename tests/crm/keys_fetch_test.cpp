// Tests of keys, seeks, fetches and bookmarks through the DRM entry points: Company rows made
// by the default user, read by a user who may not see other users' private entries.
#include "crm/keys_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crm/btrieve_gateway.h"
#include "crm/hidden_runs.h"
#include "platform/btrieve/btrieve.h"
#include "tests/crm/drm_fixture.h"

namespace {

// The record manager's calls while a CallCount lives.
int gRecordCalls = 0;
// Passes each call on unchanged, so the code under test behaves as usual while its reads are
// counted.
int16_t countedCall(uint16_t op, void* posBlock, void* data, uint32_t* dataLen, void* key,
                    uint8_t keyLen, int8_t keyNum, const uint8_t* clientId) {
    ++gRecordCalls;
    return BTRCALLID(op, posBlock, data, dataLen, key, keyLen, keyNum, clientId);
}
// Construction saves the entry points in force, puts countedCall in their place and sets the
// counter to 0; destruction puts the saved ones back. The counter keeps its value afterwards. Do
// not nest two of these: the inner one would wipe the outer one's count.
struct CallCount {
    CallCount() : before(BtrvSetEntryPoints({nullptr, countedCall})) { gRecordCalls = 0; }
    ~CallCount() { BtrvSetEntryPoints(before); }
    BtrvEntryPoints before;
};

const std::string kRulesOff = "VALIDATN_LEVEL=3\n";

// Two sessions work on one data directory: owner_ writes the rows through writer_ and sees all
// three, while reader_ reads them through c_ and does not see "Hidden". Many tests take an id or
// bookmark from the owner's side and use it on the reader's.
class KeysFetchTest : public DrmFixture {
protected:
    void SetUp() override {
        DrmFixture::SetUp();
        dir_ = dataDir("data", kDrmUsers);
        owner_ = login(dir_, "klovud", "master", kRulesOff);
        ASSERT_NE(owner_, nullptr);
        IsamDatabase* db = table(owner_);
        writer_ = cursor(owner_, db, "Company");
        ASSERT_NE(writer_, nullptr);
        ASSERT_EQ(insertCompany(owner_, writer_, "Acme", "KLOVUD"), 0);
        // The trailing 1 marks the row private to VERA. anna is neither its user nor allowed to
        // see it, so the reader gets Acme and Zed only.
        ASSERT_EQ(insertCompany(owner_, writer_, "Hidden", "VERA", 1), 0);
        ASSERT_EQ(insertCompany(owner_, writer_, "Zed", "VERA"), 0);
        reader_ = login(dir_, "anna", "anna");
        ASSERT_NE(reader_, nullptr);
        db_ = table(reader_);
        c_ = cursor(reader_, db_, "Company");
        ASSERT_NE(c_, nullptr);
    }
    // Opens the cursor's index list so that its indexes are known.
    void knowIndexes(IsamSession* s, IsamCursor* c) {
        uint8_t record[kIndexListRecordSize] = {};
        ASSERT_EQ(DrmOpenIndexList(s, c, nullptr, record, sizeof record), 0);
    }
    // The bookmark of the writer's row of that name.
    std::vector<uint8_t> bookmarkOf(const std::string& name) {
        for (int rc = DrmFetch(owner_, writer_, 0); rc == 0; rc = DrmFetch(owner_, writer_, 1)) {
            if (getText(owner_, writer_, "Company_Name") != name) continue;
            std::vector<uint8_t> mark(4);
            uint32_t out = 0;
            EXPECT_EQ(DrmGetBookmark(owner_, writer_, mark.data(), 4, &out), 0);
            EXPECT_EQ(out, 4u);
            return mark;
        }
        ADD_FAILURE() << name;
        return {};
    }

    std::string dir_;
    IsamSession* owner_ = nullptr;
    IsamCursor* writer_ = nullptr;
    IsamSession* reader_ = nullptr;
    IsamDatabase* db_ = nullptr;
    IsamCursor* c_ = nullptr;
};

TEST_F(KeysFetchTest, FetchSkipsAnotherUsersPrivateRowAndRefusesItsBookmark) {
    EXPECT_EQ(rows(owner_, writer_, "Company_Name"),
              (std::vector<std::string>{"Acme", "Hidden", "Zed"}));
    EXPECT_EQ(rows(reader_, c_, "Company_Name"), (std::vector<std::string>{"Acme", "Zed"}));
    // The walk above has already run off the end; one more step still answers -1603 and does not
    // start over.
    EXPECT_EQ(DrmFetch(reader_, c_, 1), -1603);

    std::vector<uint8_t> hidden = bookmarkOf("Hidden");
    std::vector<uint8_t> zed = bookmarkOf("Zed");
    // The mark was taken in the owner's session and is used here in the reader's: it names a
    // record of the file and is not bound to the cursor that gave it.
    ASSERT_EQ(DrmGotoBookmark(reader_, c_, zed.data(), 4), 0);
    EXPECT_EQ(getText(reader_, c_, "Company_Name"), "Zed");
    EXPECT_EQ(DrmGotoBookmark(reader_, c_, hidden.data(), 4), -1045);
    // The refused bookmark left the row in hand as it was.
    EXPECT_EQ(getText(reader_, c_, "Company_Name"), "Zed");

    // Bookmarks of another length, or naming no record.
    uint8_t longer[5] = {zed[0], zed[1], zed[2], zed[3], 0};
    EXPECT_EQ(DrmGotoBookmark(reader_, c_, longer, 5), -1045);
    EXPECT_EQ(DrmGotoBookmark(reader_, c_, zed.data(), 3), -1045);
    // With the low byte first this is 0x7FFFFFFF, the largest positive 32-bit value, far beyond
    // any record of this small file.
    uint8_t nowhere[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(DrmGotoBookmark(reader_, c_, nowhere, 4), -1045);
    uint8_t small[3];
    uint32_t out = 0;
    // Three bytes are too few for a bookmark. The call fails but still reports the 4 bytes needed,
    // so a caller can allocate and try again.
    EXPECT_EQ(DrmGetBookmark(reader_, c_, small, 3, &out), -1038);
    EXPECT_EQ(out, 4u);
}

TEST_F(KeysFetchTest, KeysNeedAKnownIndexAndTakeTheirSegments) {
    EXPECT_EQ(DrmSetIndex(reader_, c_, "2"), -1515);
    // An empty name is accepted even before the indexes are known, but it selects no index: the
    // key and the seek that follow are refused.
    EXPECT_EQ(DrmSetIndex(reader_, c_, ""), 0);
    EXPECT_EQ(DrmMakeKey(reader_, c_, "C", 1, 1), -1515);
    EXPECT_EQ(DrmSeek(reader_, c_, 1), -1515);
    knowIndexes(reader_, c_);
    // Knowing the indexes does not make any number valid. Company has indexes 1 to 4, so 9 is
    // still refused with the same code.
    EXPECT_EQ(DrmSetIndex(reader_, c_, "9"), -1515);
    // Index 2: Name_Type, Company_Name.
    ASSERT_EQ(DrmSetIndex(reader_, c_, "2"), 0);
    // The last argument 1 starts a new key; 0 adds the next segment to the key begun before.
    // Segments must come in index order, here the name type "C" and then the company name.
    ASSERT_EQ(DrmMakeKey(reader_, c_, "C", 1, 1), 0);
    ASSERT_EQ(DrmMakeKey(reader_, c_, "Zed", 3, 0), 0);
    // Index 2 has two segments and both are filled, so a third is refused with -1516. The finished
    // key stays usable, as the seek that follows shows.
    EXPECT_EQ(DrmMakeKey(reader_, c_, "x", 1, 0), -1516);
    ASSERT_EQ(DrmSeek(reader_, c_, 1), 0);
    EXPECT_EQ(getText(reader_, c_, "Company_Name"), "Zed");

    // Get Equal on a hidden row ends the seek; greater or equal moves past it.
    ASSERT_EQ(DrmMakeKey(reader_, c_, "C", 1, 1), 0);
    ASSERT_EQ(DrmMakeKey(reader_, c_, "Hidden", 6, 0), 0);
    // The key exists, but its row may not be seen by this reader. The answer is -1603, unlike the
    // -1601 further down for a key that matches no record.
    EXPECT_EQ(DrmSeek(reader_, c_, 1), -1603);
    ASSERT_EQ(DrmMakeKey(reader_, c_, "C", 1, 1), 0);
    ASSERT_EQ(DrmMakeKey(reader_, c_, "B", 1, 0), 0);
    // Seek code 0 takes the first key at or after ("C", "B"). Acme sorts before it, Hidden comes
    // next and is passed over, so the reader lands on Zed.
    ASSERT_EQ(DrmSeek(reader_, c_, 0), 0);
    EXPECT_EQ(getText(reader_, c_, "Company_Name"), "Zed");
    ASSERT_EQ(DrmMakeKey(reader_, c_, "C", 1, 1), 0);
    ASSERT_EQ(DrmMakeKey(reader_, c_, "Nobody", 6, 0), 0);
    EXPECT_EQ(DrmSeek(reader_, c_, 1), -1601);
}

TEST_F(KeysFetchTest, TextKeysAreBoundedByTheKeyBuffer) {
    IsamCursor* seq = cursor(owner_, writer_->database, "Seq");
    ASSERT_NE(seq, nullptr);
    knowIndexes(owner_, seq);
    ASSERT_EQ(DrmSetIndex(owner_, seq, "1"), 0);
    // The longest text that fits: its kTextKeyMax characters fill key[0] up to key[kTextKeyMax -
    // 1] and leave the next byte for the terminator checked below.
    std::string longest(kTextKeyMax, 'S');
    EXPECT_EQ(DrmMakeKey(owner_, seq, longest.data(), kTextKeyMax, 1), 0);
    EXPECT_EQ(seq->key[kTextKeyMax], 0);
    std::string tooLong(kTextKeyMax + 1, 'S');
    // One character more is refused with kKeyComplete instead of being cut down to fit, and so is
    // a text far longer than the buffer.
    EXPECT_EQ(DrmMakeKey(owner_, seq, tooLong.data(), kTextKeyMax + 1, 1), kKeyComplete);
    std::string huge(4000, 'S');
    EXPECT_EQ(DrmMakeKey(owner_, seq, huge.data(), 4000, 1), kKeyComplete);
    // The sequence table has one row.
    EXPECT_EQ(DrmFetch(owner_, seq, 0), 0);
    EXPECT_EQ(DrmFetch(owner_, seq, 1), -1603);
}

TEST_F(KeysFetchTest, TableListsFollowTheOptions) {
    // Opens the session's table list and returns the names in it. Column 1 holds the table name.
    auto list = [&](IsamSession* s) {
        IsamDatabase* db = table(s);
        uint8_t record[kTableListRecordSize] = {};
        IsamCursor* object = nullptr;
        EXPECT_EQ(DrmOpenTableList(s, db, record, sizeof record, &object), 0);
        // A record buffer one byte too small is refused with -1038. The list opened just before
        // stays usable for the walk below.
        EXPECT_EQ(DrmOpenTableList(s, db, record, sizeof record - 1), -1038);
        std::vector<std::string> names;
        for (int rc = DrmFetch(s, object, 0); rc == 0; rc = DrmFetch(s, object, 1)) {
            char name[40] = {};
            uint32_t out = 0;
            EXPECT_EQ(DrmGetData(s, object, 1, reinterpret_cast<uint8_t*>(name), sizeof name, &out,
                                 nullptr),
                      0);
            // Takes exactly the number of bytes the call reported, so the name does not depend on
            // a terminator.
            names.emplace_back(name, out);
        }
        return names;
    };
    auto has = [](const std::vector<std::string>& v, const char* name) {
        for (const std::string& n : v)
            if (n == name) return true;
        return false;
    };
    // This login passes no options, so the list shows the defaults: SoftLock, Seq and
    // Security_Group are left out and the combined client user fields are in.
    std::vector<std::string> shown = list(reader_);
    EXPECT_TRUE(has(shown, "Company"));
    EXPECT_TRUE(has(shown, "Client"));
    EXPECT_FALSE(has(shown, "SoftLock"));
    EXPECT_FALSE(has(shown, "Seq"));
    EXPECT_FALSE(has(shown, "Security_Group"));
    EXPECT_TRUE(has(shown, "Combined_Client_User_Fields"));

    // The same user with two options given at login. SoftLock and Seq now appear and
    // Combined_Client_User_Fields goes, while Combined_Opp_User_Fields stays, so the options do
    // not drop the combined tables as a group.
    IsamSession* narrow = login(dir_, "anna", "anna", "Visible=False\nSoftLock=True\n");
    std::vector<std::string> few = list(narrow);
    EXPECT_TRUE(has(few, "Company"));
    EXPECT_TRUE(has(few, "SoftLock"));
    EXPECT_TRUE(has(few, "Seq"));
    EXPECT_FALSE(has(few, "Combined_Client_User_Fields"));
    EXPECT_TRUE(has(few, "Combined_Opp_User_Fields"));
}

TEST_F(KeysFetchTest, CatalogObjectsWalkTheirRows) {
    uint8_t record[kIndexListRecordSize] = {};
    IsamCursor* indexes = nullptr;
    ASSERT_EQ(DrmOpenIndexList(reader_, c_, nullptr, record, sizeof record, &indexes), 0);
    std::vector<std::string> segments;
    // The list has one row for each index segment and not for each index: index 2 gives two rows,
    // one for Name_Type and one for Company_Name.
    for (int rc = DrmFetch(reader_, indexes, 0); rc == 0; rc = DrmFetch(reader_, indexes, 1)) {
        // Declared inside the loop so that both buffers start zeroed for each row; a shorter name
        // would otherwise keep the tail of the one before.
        char number[8] = {}, name[40] = {};
        uint32_t out = 0;
        ASSERT_EQ(
            DrmGetData(reader_, indexes, 1, reinterpret_cast<uint8_t*>(number), 8, &out, nullptr),
            0);
        ASSERT_EQ(
            DrmGetData(reader_, indexes, 6, reinterpret_cast<uint8_t*>(name), 40, &out, nullptr),
            0);
        segments.push_back(std::string(number) + ":" + name);
    }
    // The order matters as well as the content: segments of an index stand together and in the
    // order in which DrmMakeKey takes them.
    EXPECT_EQ(segments,
              (std::vector<std::string>{"1:Data_Machine_Id", "1:Sequence_Number", "2:Name_Type",
                                        "2:Company_Name", "3:Reverse_Phone_1", "4:Client_Id",
                                        "4:Contact_Number"}));
    uint8_t types[kTypeInfoRecordSize] = {};
    IsamCursor* typeList = nullptr;
    ASSERT_EQ(DrmOpenTypeInfoList(reader_, db_, types, sizeof types, &typeList), 0);
    int count = 0;
    for (int rc = DrmFetch(reader_, typeList, 0); rc == 0; rc = DrmFetch(reader_, typeList, 1))
        ++count;
    EXPECT_EQ(count, 9);
    // Catalog cursors accept the first and next steps used above; a fetch code such as 7 is
    // refused with -1003.
    EXPECT_EQ(DrmFetch(reader_, typeList, 7), -1003);
}

TEST_F(KeysFetchTest, TheClientTableSeeksByKeyAndHidesPrivateEntries) {
    IsamCursor* client = cursor(reader_, db_, "Client");
    ASSERT_NE(client, nullptr);
    // The private company is hidden here too, so the Client table applies the same rule to the
    // reader as the Company table does.
    EXPECT_EQ(rows(reader_, client, "Name"), (std::vector<std::string>{"Acme", "Zed"}));
    knowIndexes(reader_, client);
    // Index 8: Client_Id, Contact_Number (unique): a built key reads with Get Equal.
    ASSERT_EQ(DrmSetIndex(reader_, client, "8"), 0);
    // The owner's first row is Acme, as the rows come in the order they were inserted. Its id is
    // needed as the first segment of the reader's key.
    ASSERT_EQ(DrmFetch(owner_, writer_, 0), 0);
    std::string id = getText(owner_, writer_, "Client_Id");
    ASSERT_EQ(DrmMakeKey(reader_, client, id.data(), static_cast<uint32_t>(id.size()), 1), 0);
    // The second segment is a binary two-byte number and not text. Zero is the contact number of
    // the company's own entry, so the key matches Acme itself.
    uint8_t number[2] = {};  // SMALLINT
    ASSERT_EQ(DrmMakeKey(reader_, client, number, 2, 0), 0);
    ASSERT_EQ(DrmSeek(reader_, client, 1), 0);
    EXPECT_EQ(getText(reader_, client, "Name"), "Acme");
    EXPECT_EQ(getText(reader_, client, "Client_Id"), id);
    // Fetch first with the key built finds the same row.
    ASSERT_EQ(DrmFetch(reader_, client, 0), 0);
    EXPECT_EQ(getText(reader_, client, "Name"), "Acme");
}

// Companies without contacts are hidden records of a PEOPLE cursor on Client_Id: a seek for
// any of them walks to the end of the key. The first walk reads them all; later seeks into the
// same run go on from its last record after a few reads, and find what the first found.
TEST_F(KeysFetchTest, SeeksIntoALongRunOfHiddenRecordsReadItOnce) {
    // Large enough that reading the run record by record stands out clearly from the small number
    // of calls allowed for later seeks.
    constexpr int kCompanies = 60;
    for (int i = 0; i < kCompanies; ++i)
        ASSERT_EQ(insertCompany(owner_, writer_, "Run " + std::to_string(i), "KLOVUD"), 0);
    std::vector<std::string> ids;
    for (int rc = DrmFetch(owner_, writer_, 0); rc == 0; rc = DrmFetch(owner_, writer_, 1))
        ids.push_back(getText(owner_, writer_, "Client_Id"));
    // Sorted as the key sorts them, so a position in ids is also a position in the run. The later
    // checks need this to know which seeks start before the written contact and which after it.
    std::sort(ids.begin(), ids.end());
    // The 60 companies made here and the 3 from SetUp.
    ASSERT_EQ(ids.size(), kCompanies + 3u);

    IsamCursor* people = cursor(owner_, writer_->database, "People");
    ASSERT_NE(people, nullptr);
    knowIndexes(owner_, people);
    // The index on Client_Id, Contact_Number: Btrieve key 0.
    for (int n = 1; n <= people->keyCount; ++n) {
        ASSERT_EQ(DrmSetIndex(owner_, people, std::to_string(n).c_str()), 0);
        if (people->btrieveKey == 0) break;
    }
    ASSERT_EQ(people->btrieveKey, 0);
    // Builds a key from the client id alone, without the contact number, and seeks from there. The
    // count covers both the key and the seek, and is read while the CallCount is still alive.
    auto seek = [&](const std::string& id, int* calls) {
        CallCount count;
        EXPECT_EQ(DrmMakeKey(owner_, people, id.data(), static_cast<uint32_t>(id.size()), 1), 0);
        // With code 8 the seek goes on past the given id to the first row that may be shown. That
        // is why a seek from ids[20] can end on ids[50] further down.
        int rc = DrmSeek(owner_, people, 8);
        *calls = gRecordCalls;
        return rc;
    };
    int calls = 0;
    // Starting at the lowest id, this seek meets each of the 63 companies before it reaches the
    // end, so it takes more than 60 calls.
    EXPECT_EQ(seek(ids[0], &calls), -1603);
    EXPECT_GT(calls, kCompanies);
    // Starts from the middle, the very end and back near the front, so the saving must hold for
    // any place in the run and not just for seeks that move forward.
    for (size_t at : {size_t{30}, ids.size() - 1, size_t{5}, size_t{12}, size_t{40}}) {
        EXPECT_EQ(seek(ids[at], &calls), -1603) << at;
        // The bound does not grow with the number of companies: some records are read before the
        // run is recognised, plus a few calls for the key and the jump to the run's last record.
        EXPECT_LE(calls, static_cast<int>(kHiddenRunThreshold) + 6) << at;
    }

    // A contact written into the run: the run is dropped, and the seek finds it.
    ASSERT_EQ(DrmPrepareUpdate(owner_, people, 0), 0);
    ASSERT_EQ(setText(owner_, people, "Client_Id", ids[50]), 0);
    ASSERT_EQ(setText(owner_, people, "Last_Name", "Late"), 0);
    ASSERT_EQ(DrmUpdate(owner_, people), 0);
    // The calls are not checked here, because the dropped run has to be read again from ids[20] up
    // to the contact at ids[50].
    EXPECT_EQ(seek(ids[20], &calls), 0);
    EXPECT_EQ(getText(owner_, people, "Last_Name"), "Late");
    EXPECT_EQ(getText(owner_, people, "Client_Id"), ids[50]);
    EXPECT_EQ(seek(ids[25], &calls), 0);
    EXPECT_EQ(getText(owner_, people, "Last_Name"), "Late");
    // Starts inside the stretch that the seek before has just read, so it is cheap again and still
    // stops at the contact instead of jumping past it.
    EXPECT_LE(calls, static_cast<int>(kHiddenRunThreshold) + 6);
    // The contact lies before this start, so there is nothing left to show up to the end of the
    // key.
    EXPECT_EQ(seek(ids[51], &calls), -1603);
}

TEST_F(KeysFetchTest, SeekingALockOfAnExistingClientMakesItsLockRecord) {
    IsamDatabase* db = writer_->database;
    IsamCursor* locks = cursor(owner_, db, "SoftLock");
    ASSERT_NE(locks, nullptr);
    knowIndexes(owner_, locks);
    ASSERT_EQ(DrmSetIndex(owner_, locks, "1"), 0);
    ASSERT_EQ(DrmFetch(owner_, writer_, 0), 0);
    std::string id = getText(owner_, writer_, "Client_Id");
    // Counted in the file itself and not through the cursor, so that a record made by the seek
    // shows up as a plain difference of one.
    size_t before = fileRecords(db, "PLRD.PEL", 4096).size();
    uint8_t number[2] = {};
    ASSERT_EQ(DrmMakeKey(owner_, locks, id.data(), static_cast<uint32_t>(id.size()), 1), 0);
    ASSERT_EQ(DrmMakeKey(owner_, locks, number, 2, 0), 0);
    // An exact seek that succeeds although no lock record was there for this client: the seek
    // writes the record first and then returns it as its row.
    ASSERT_EQ(DrmSeek(owner_, locks, 1), 0);
    EXPECT_EQ(getText(owner_, locks, "Client_Id"), id);
    EXPECT_EQ(fileRecords(db, "PLRD.PEL", 4096).size(), before + 1);
    // Filled with nines beforehand so that a call that stored nothing could not pass for an
    // unlocked 0.
    uint8_t locked[2] = {9, 9};
    uint32_t out = 0;
    ASSERT_EQ(DrmGetData(owner_, locks, column(locks, "Locked"), locked, 2, &out, nullptr), 0);
    EXPECT_EQ(rdU16(locked), 0);
    // A name without a client makes nothing.
    before = fileRecords(db, "PLRD.PEL", 4096).size();
    ASSERT_EQ(DrmMakeKey(owner_, locks, "NOSUCHCLIENT", 12, 1), 0);
    ASSERT_EQ(DrmMakeKey(owner_, locks, number, 2, 0), 0);
    // Any error will do here. What counts is that the file has not grown, so a mistyped id leaves
    // no lock record behind.
    EXPECT_NE(DrmSeek(owner_, locks, 1), 0);
    EXPECT_EQ(fileRecords(db, "PLRD.PEL", 4096).size(), before);
}

}  // namespace
