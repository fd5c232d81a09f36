// Tests of the table catalog on data directories made by the tool: the dictionary tables a
// session sees (strategy library absent, group mode, rights), the category tables of the
// user-defined field file (names, prefixes, code ranges, special codes, privacy, the
// opportunity file absent) and the look-up of a table's file by name.
#include "crm/table_catalog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "crm/database.h"
#include "crm/dictionary.h"
#include "crm/product_files.h"
#include "crm/login.h"
#include "crm/process_state.h"
#include "platform/btrieve/btrieve.h"
#include "tests/crm/crm_test_env.h"
#include "tools/sample_users.h"

namespace {

// Shared by the tests below, some of which put a "mode group" line in front of it. The numbers
// after rights= and tables= are counted from 0: ANNA's word 3 is the single 7 in her list, and
// byte 5 of the table rights is 3 for her and 2 for VERA. Changing either number changes the
// rights expected below. KLOVUD and VERA have 0x30f as their first word, the others 0x10f.
const std::string kUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n"
    "user ANNA password=anna rights=0x10f,15,15,7,15,15,15,15,15 private=1 tables=1,1,1,1,1,3\n"
    "user VERA password=vera rights=0x30f,15,15,15,15,15,15,15,15 private=0 tables=1,1,1,1,1,2\n"
    "user BORIS password=boris rights=0x10f,15,15,15,15,15,15,15,15 private=1 groups=SALES\n"
    "user IVAN password=ivan rights=0x10f,15,15,15,15,15,15,15,15 private=1\n"
    "group SALES Sales team\n";

// What a test states about one category definition; addCategories turns it into a record. The
// owner is a user or a group name and hides the category only when privateFlag is set.
struct Category {
    uint16_t code;
    std::string name;
    bool opportunity;
    uint16_t privateFlag;
    std::string owner;
};

// The defaults give a public client category without an owner, so a test spells out only what
// differs from that.
Category cat(uint16_t code, const std::string& name, bool opportunity = false,
             uint16_t privateFlag = 0, const std::string& owner = "") {
    return Category{code, name, opportunity, privateFlag, owner};
}

class TableCatalogTest : public CrmTestEnv {
protected:
    // Writes category definitions into the directory's PLRX.PEL.
    void addCategories(const std::string& dir, const std::vector<Category>& categories) {
        // Btrieve keeps the state of the open file in this block, so the same block has to go
        // through the open, the inserts and the close.
        uint8_t pos[kBtrPosBlockSize] = {};
        char key[256] = {};
        std::string path = dir + "PLRX.PEL";
        // The terminating NUL comes from the zeroed buffer, so the path must stay shorter than the
        // 256 bytes of key.
        std::memcpy(key, path.c_str(), path.size());
        uint8_t owner[256] = {};
        uint32_t length = 0;
        // On an open the data buffer carries an owner name, and length 0 means none is given. A
        // failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(BTRCALL(kBtrOpen, pos, owner, &length, key, 255, 0), 0);
        for (const Category& c : categories) {
            // A fresh zeroed record for each category, so that short names end in zeros and
            // nothing is left over from the previous one.
            uint8_t r[kCategoryRecordSize] = {};
            // 77 is the machine number of kUsers. The counter after it differs for each record, so
            // no two definitions share their first eight bytes.
            wrU32(r, 77);
            wrU32(r + 4, ++sequence_);
            wrU16(r + kCategoryTypeOffset, kCategoryDefinition);
            wrU16(r + kCategoryCodeOffset, c.code);
            // This word decides the kind of table: 0x8000 gives an opportunity table with the
            // prefix V_, 7 a client table.
            wrU16(r + kCategoryClientTypesOffset, c.opportunity ? 0x8000 : 7);
            wrU16(r + kCategoryPrivateOffset, c.privateFlag);
            // Owner and name are copied without a length check, so a test must keep both within
            // their fields.
            std::memcpy(r + kCategoryOwnerOffset, c.owner.data(), c.owner.size());
            std::memcpy(r + kCategoryNameOffset, c.name.data(), c.name.size());
            uint8_t k[256] = {};
            // The length goes in by pointer, so it is set anew before each call.
            length = kCategoryRecordSize;
            // Key number -1 asks Btrieve for an insert that leaves the current position in the
            // file unchanged.
            ASSERT_EQ(BTRCALL(kBtrInsert, pos, r, &length, k, 255, -1), 0) << c.name;
        }
        // A list item (record type 2) after the definitions ends the scan.
        uint8_t item[kCategoryRecordSize] = {};
        wrU32(item + 4, ++sequence_);
        wrU16(item + kCategoryTypeOffset, 2);
        wrU16(item + kCategoryCodeOffset, 1);
        std::memcpy(item + kCategoryNameOffset, "Item", 4);
        uint8_t k[256] = {};
        length = kCategoryRecordSize;
        ASSERT_EQ(BTRCALL(kBtrInsert, pos, item, &length, k, 255, -1), 0);
        length = 0;
        BTRCALL(kBtrClose, pos, nullptr, &length, k, 255, 0);
    }

    // Logs the user in to the directory and opens a database context.
    IsamDatabase* open(const std::string& dir, const char* user, const char* password) {
        // Each call gets a data source name of its own, which lets one test log several users in
        // to the same directory.
        std::string source = "Src" + std::to_string(++sources_);
        dataSource(source, "DataDirectory=" + dir + "\n");
        IsamSession* s = nullptr;
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value. A
        // failed login gives a null pointer instead, which callers check before they use the
        // database.
        EXPECT_EQ(DrmBeginSession(&s, user, password, source.c_str()), 0) << user;
        if (!s) return nullptr;
        IsamDatabase* db = nullptr;
        EXPECT_EQ(DatabaseOpen(s, &s->databases, &db, &s->login), 0) << user;
        return db;
    }

    // The catalog's category tables by name, with their rights.
    static std::map<std::string, uint16_t> categories(const IsamDatabase* db) {
        // The map sorts by name, so the order of the catalog is lost here. Lists compared with its
        // keys must be alphabetical; the test of the order walks the entries itself.
        std::map<std::string, uint16_t> out;
        for (uint16_t i = kFirstCategoryEntry; i < db->tableCount; ++i)
            out[db->tables[i].name] = db->tables[i].rights;
        return out;
    }

    // Kept in the fixture and not in addCategories, so the numbers run on if a test writes
    // definitions more than once.
    uint32_t sequence_ = 0;
};

TEST_F(TableCatalogTest, DictionaryTablesTakeTheirPlacesNamesAndRights) {
    std::string dir = dataDir("data", kUsers);
    IsamDatabase* db = open(dir, "anna", "anna");
    ASSERT_NE(db, nullptr);
    const uint16_t last = DictView().lastTable;
    ASSERT_EQ(db->tableCount, last + 1) << "no categories: only the dictionary tables";
    for (uint16_t t = 0; t <= last; ++t) {
        const TableEntry& e = db->tables[t];
        // The slot stays in the array with an empty name, so the tables after it keep an index
        // equal to their table number.
        if (t == 40) {
            EXPECT_EQ(e.name[0], '\0') << "Related_Entries only in group mode";
            continue;
        }
        // The std::string makes this a comparison of the text; two char pointers would be compared
        // as addresses.
        EXPECT_EQ(e.name, std::string(DictTableName(DictTableRecord(t)))) << t;
        EXPECT_EQ(e.tableNumber, t);
        EXPECT_EQ(e.file, DictTableFile(DictTableRecord(t))) << t;
        EXPECT_EQ(e.category.code, 0) << t;
    }
    // Rights by slot: slot 0 all; Address slot 7 (word 6 = 15); UDF_List slot 4 (word 3 = 7);
    // the combined tables keep only the read right.
    struct Case {
        const char* table;
        uint16_t rights;
    } cases[] = {{"Appointments", 15},
                 {"Address", 15},
                 {"UDF_List", 7},
                 {"Combined_Client_User_Fields", 1},
                 {"Combined_Opp_User_Fields", 1}};
    // UDF_List is the telling row: 7 occurs once in ANNA's rights, so reading a neighbouring word
    // would give 15.
    for (const Case& c : cases) {
        const TableEntry* e = TableEntryFind(db, c.table);
        ASSERT_NE(e, nullptr) << c.table;
        EXPECT_EQ(e->rights, c.rights) << c.table;
    }
    EXPECT_EQ(db->tables[last].columnCount, 2) << "the owner's id and number, no categories";

    // 99 is a start value that differs from the expected 1, so the check shows that the look-up
    // wrote its result. The odd spelling shows that case is ignored, and Related_Entries is not
    // found although its slot exists, because the slot has no name.
    uint8_t file = 99;
    EXPECT_EQ(TableEntryFileNumber(db, "cLiEnT", &file), 0);
    EXPECT_EQ(file, 1);
    EXPECT_EQ(TableEntryFileNumber(db, "NoSuchTable", &file), kCatalogBadTableName);
    EXPECT_EQ(TableEntryFileNumber(db, "Related_Entries", &file), kCatalogBadTableName);
}

TEST_F(TableCatalogTest, GroupModeShowsRelatedEntries) {
    std::string dir = dataDir("group", "mode group\n" + kUsers);
    IsamDatabase* db = open(dir, "boris", "boris");
    ASSERT_NE(db, nullptr);
    EXPECT_STREQ(db->tables[40].name, "Related_Entries");
    EXPECT_NE(TableEntryFind(db, "Security_Group"), nullptr);
}

TEST_F(TableCatalogTest, WithoutTheStrategyLibraryItsTablesAreAbsent) {
    std::string dir = dirWithout("nolib", kUsers, {"PLRW.PEL"});
    addCategories(dir, {cat(100, "Region")});
    IsamDatabase* db = open(dir, "klovud", "master");
    ASSERT_NE(db, nullptr);
    for (uint16_t t = 0; t <= DictView().lastTable; ++t) {
        // These 23 slots depend on the strategy library. Slot 40 is empty for another reason, the
        // missing group mode, so 24 names are blank in all. The comparison works both ways: a name
        // in an absent slot fails as well.
        bool library = t == 7 || t == 8 || t == 10 || (t >= 12 && t <= 30) || t == 41;
        bool absent = library || t == 40;
        EXPECT_EQ(db->tables[t].name[0] == '\0', absent) << t;
    }
    // Empty slots still count, so the first category stands at the same index as with the library
    // present.
    ASSERT_EQ(db->tableCount, kFirstCategoryEntry + 1);
    EXPECT_STREQ(db->tables[kFirstCategoryEntry].name, "U_Region");
    IsamCursor* c = nullptr;
    EXPECT_EQ(CursorOpen(db->session, db, "Opportunity", 0, &c), kDatabaseNoSuchTable);
}

// Ten definitions give eight tables, because 61000 and 63000 lie in ranges that are not listed.
// Code 104 is written last but comes fifth, which shows that the code decides the order and not
// the insertion.
TEST_F(TableCatalogTest, CategoryTablesAreNamedListedAndCountedByTheirCodes) {
    std::string dir = dataDir("cats", kUsers);
    addCategories(dir, {
                           cat(100, "Region / Area"),
                           cat(101, "Region / Area"),
                           cat(102, "Region / Area"),
                           cat(103, "Region / Area", true),
                           cat(59905, "Special"),
                           cat(59950, "High"),
                           cat(61000, "Never"),
                           cat(62500, "Late"),
                           cat(63000, "Hidden"),
                           cat(104, "A very long category name that cannot fit in a table name"),
                       });
    IsamDatabase* anna = open(dir, "anna", "anna");
    ASSERT_NE(anna, nullptr);
    std::vector<std::string> names;
    for (uint16_t i = kFirstCategoryEntry; i < anna->tableCount; ++i) {
        names.push_back(anna->tables[i].name);
        EXPECT_EQ(anna->tables[i].tableNumber, i);
        EXPECT_EQ(anna->tables[i].columnCount, 5);
    }
    // In the order of the codes; names cut to 33 characters.
    std::vector<std::string> expected = {"U_Region___Area",
                                         "U_Region___Area1",
                                         "U_Region___Area2",
                                         "V_Region___Area",
                                         "U_A_very_long_category_name_that_",
                                         "X_Special",
                                         "U_High",
                                         "U_Late"};
    EXPECT_EQ(names, expected);

    // The special code's rights are the combined table's slot (word 2 = 15) AND its byte (3).
    const TableEntry* special = TableEntryFind(anna, "X_Special");
    ASSERT_NE(special, nullptr);
    // 15 AND 3 is 3. For vera below it is 15 AND 2, which is 2 and lacks the read right 1, so the
    // table drops out of her catalog.
    EXPECT_EQ(special->rights, 3);
    EXPECT_EQ(special->category.code, 59905);
    const TableEntry* opp = TableEntryFind(anna, "V_Region___Area");
    EXPECT_EQ(opp->category.owner, kCategoryOwnerOpportunity);
    EXPECT_EQ(opp->file, DictTableFile(DictTableRecord(DictView().tableBefore)));
    EXPECT_EQ(TableEntryFind(anna, "U_Region___Area")->category.owner, kCategoryOwnerClient);
    // The combined tables show the owner's id and number and one column per category.
    EXPECT_EQ(anna->tables[DictView().lastTable].columnCount, 2 + 7);
    EXPECT_EQ(anna->tables[DictView().tableBefore].columnCount, 2 + 1);

    // With table-right byte 5 = 2 the special code is not listed.
    IsamDatabase* vera = open(dir, "vera", "vera");
    ASSERT_NE(vera, nullptr);
    EXPECT_EQ(TableEntryFind(vera, "X_Special"), nullptr);
    EXPECT_EQ(vera->tableCount, anna->tableCount - 1);
}

TEST_F(TableCatalogTest, PrivateCategoriesOfOthersAreHidden) {
    std::string dir = dataDir("private", "mode group\n" + kUsers);
    addCategories(dir, {
                           cat(100, "Public"),
                           cat(101, "Annas", false, 1, "anna"),
                           cat(102, "Sales", false, 1, "SALES"),
                           cat(103, "NotPrivate", false, 0, "IVAN"),
                       });
    // The seen lists are alphabetical because categories() returns a sorted map. NotPrivate names
    // IVAN as owner but has flag 0, so everyone sees it: the owner alone hides nothing.
    struct Case {
        const char* user;
        const char* password;
        std::vector<std::string> seen;
    } cases[] = {
        {"anna", "anna", {"U_Annas", "U_NotPrivate", "U_Public"}},
        {"ivan", "ivan", {"U_NotPrivate", "U_Public"}},
        {"boris", "boris", {"U_NotPrivate", "U_Public", "U_Sales"}},           // member of SALES
        {"vera", "vera", {"U_Annas", "U_NotPrivate", "U_Public", "U_Sales"}},  // sees private
        {"klovud", "master", {"U_Annas", "U_NotPrivate", "U_Public", "U_Sales"}},  // master
    };
    for (const Case& c : cases) {
        IsamDatabase* db = open(dir, c.user, c.password);
        ASSERT_NE(db, nullptr) << c.user;
        std::vector<std::string> seen;
        for (const auto& [name, rights] : categories(db)) seen.push_back(name);
        EXPECT_EQ(seen, c.seen) << c.user;
    }
}

TEST_F(TableCatalogTest, OpportunityCategoriesWithoutTheOpportunityFileHaveNoRights) {
    std::string dir = dirWithout("noopp", kUsers, {"PLRO.PEL"});
    addCategories(dir, {cat(100, "Stage", true), cat(101, "Region")});
    IsamDatabase* db = open(dir, "anna", "anna");
    ASSERT_NE(db, nullptr);
    auto cats = categories(db);
    // The size is checked first because the [] look-ups below would add a missing name with the
    // value 0.
    ASSERT_EQ(cats.size(), 2u);
    EXPECT_EQ(cats["V_Stage"], 0);
    EXPECT_EQ(cats["U_Region"], 15);
    EXPECT_EQ(TableEntryFind(db, "Combined_Opp_User_Fields")->rights, 0);
    IsamCursor* c = nullptr;
    // Denied, and not kDatabaseNoSuchTable, proves that V_Stage is listed without rights. Tables
    // of an absent strategy library behave differently: they have no name at all.
    EXPECT_EQ(CursorOpen(db->session, db, "V_Stage", 0, &c), kDatabaseAccessDenied);
    EXPECT_EQ(CursorOpen(db->session, db, "U_Region", 0, &c), 0);
}

// Each pair of codes stands on both sides of a limit: special is 59900 to 59949, not listed is
// 60000 to 61999 and everything from 63000 up, and the rest is ordinary. Moving a limit by one
// breaks a row.
TEST_F(TableCatalogTest, CodeClassesFollowTheRanges) {
    struct Case {
        uint16_t code;
        CategoryCodeClass cls;
    } cases[] = {
        {0, kCategoryOrdinary},      {59899, kCategoryOrdinary},  {59900, kCategorySpecial},
        {59949, kCategorySpecial},   {59950, kCategoryOrdinary},  {59999, kCategoryOrdinary},
        {60000, kCategoryNotListed}, {61999, kCategoryNotListed}, {62000, kCategoryOrdinary},
        {62999, kCategoryOrdinary},  {63000, kCategoryNotListed}, {65535, kCategoryNotListed}};
    for (const Case& c : cases) EXPECT_EQ(CategoryCodeClassify(c.code), c.cls) << c.code;
}

}  // namespace
