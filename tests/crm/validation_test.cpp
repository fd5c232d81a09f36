// Tests of column validation on a data directory made by the tool: one table of cases (table,
// column, value, user, VALIDATN_LEVEL, write mode -> code) through the format and the value
// checks as a column set runs them; the length limit at every level; the user-id class that
// compares within the value and upper-cases a copy; the record type that a People Client_Id
// sets; teams; owners in group mode; and the error context naming the column.
#include "crm/validation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "tests/crm/rule_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// This helper and the three after it build a value as raw bytes, the form in which a column set
// passes it. The size of the vector is the length under test, so the type must match the column's.
Bytes u16v(uint16_t v) {
    Bytes b(2);
    wrU16(b.data(), v);
    return b;
}
Bytes i16v(int16_t v) {
    Bytes b(2);
    wrI16(b.data(), v);
    return b;
}
Bytes u32v(uint32_t v) {
    Bytes b(4);
    wrU32(b.data(), v);
    return b;
}
Bytes f64v(double v) {
    Bytes b(8);
    wrF64(b.data(), v);
    return b;
}
// No NUL is added, so the checks get exactly the characters given. A case that wants a NUL passes
// a string with an explicit length.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The values index dbs_, so a new user needs a larger array and a login in SetUp.
enum User { kDefault, kOrdinary, kNoPrivate };
constexpr uint8_t kIns = kWriteInsert;
constexpr uint8_t kUpd = kWriteUpdate;

class ValidationTest : public RuleFixture {
protected:
    // The data must exist before the logins, and the logins before the team and the client, which
    // are written through the default user's database. An ASSERT that fails here keeps the test
    // body from running.
    void SetUp() override {
        RuleFixture::SetUp();
        makeData();
        dbs_[kDefault] = login("KLOVUD", "master");
        dbs_[kOrdinary] = login("ANNA", "anna");
        dbs_[kNoPrivate] = login("CARL", "carl");
        for (IsamDatabase* db : dbs_) ASSERT_NE(db, nullptr);
        // Team 7 is the one the Team_Id cases accept; 8 has no header and is refused.
        team(dbs_[kDefault], 7, {{"ANNA", true}});
        // The client that the People test looks up as an existing one.
        put(dbs_[kDefault], kClientFile, ClientRecord("KNOWN", 0, "1", "ANNA", 0));
    }

    // One cursor per user and table is opened on first use and then shared. What a case changes on
    // it stays for the next case, so a test must set the state it relies on. A failed open leaves
    // null in the map and is tried again on the next call.
    IsamCursor* cursorOf(User user, const std::string& table) {
        IsamCursor*& c = cursors_[{user, table}];
        if (!c) c = open(dbs_[user], table.c_str());
        return c;
    }

    // The checks of a column set: the format, then the class when the column has one.
    static int set(IsamCursor* cursor, IsamColumn* column, const Bytes& value,
                   IsamValueCopy* copy = nullptr) {
        const auto length = static_cast<uint16_t>(value.size());
        int rc = IsamValidateFormat(cursor, column, value.data(), length);
        // A value with a bad format never reaches its class, so the format code wins when both
        // would refuse. Class 0 means there is nothing more to check.
        if (rc == 0 && column->validation != 0)
            rc = IsamValidateColumn(cursor, column, value.data(), length, copy);
        return rc;
    }

    IsamDatabase* dbs_[3] = {};
    std::map<std::pair<int, std::string>, IsamCursor*> cursors_;
};

// The cases pin the limits by pairs, the last accepted value beside the first refused one:
// Probability_Closing takes 100 and refuses 101, Contact_Number takes 59999 and refuses 60000.
TEST_F(ValidationTest, ValuesAreCheckedByClassUserAndLevel) {
    struct Case {
        const char* table;
        const char* column;
        // A number here replaces the class, which lets Icon_Type stand in for classes that need no
        // column of their own. Its own class takes 9 and refuses 12, while class 16 takes 2 and
        // already refuses 3.
        uint8_t validation;  // 0: the column's own class
        Bytes value;
        User user;
        // A bit mask: 15 has all checks on, 14 lacks bit 1 and 13 lacks bit 2. At 14 the date
        // 2023/02/29, which does not exist, passes for the default user but still gives -4426 for
        // an ordinary one.
        uint16_t level;
        // The same value can get a different answer on an insert and on an update: Type_Id 61000
        // gives -4481 on an insert, where the value is judged, and -4412 on an update, where no
        // value is taken.
        uint8_t mode;
        int rc;
    } cases[] = {
        // Format checks (bit 1).
        {"Appointments", "App_Date", 0, text("2024/02/29"), kOrdinary, 15, kIns, 0},
        {"Appointments", "App_Date", 0, text("2023/02/29"), kOrdinary, 15, kIns, -4426},
        {"Appointments", "App_Date", 0, text("2023/02/29"), kDefault, 14, kIns, 0},
        {"Appointments", "App_Date", 0, text("2023/02/29"), kOrdinary, 14, kIns, -4426},
        {"Appointments", "App_Time", 0, text("25:00:00:00"), kOrdinary, 15, kIns, -4413},
        {"Hotlist", "Completed", 0, u16v(2), kOrdinary, 15, kIns, -4416},
        {"Hotlist", "Completed", 0, u16v(1), kOrdinary, 15, kIns, 0},
        // Value checks (bit 2): switched off for the default user only.
        {"Activity", "Icon_Type", 0, u16v(12), kDefault, 13, kIns, 0},
        {"Activity", "Icon_Type", 0, u16v(12), kOrdinary, 13, kIns, -4416},
        {"Activity", "Icon_Type", 0, u16v(12), kDefault, 15, kIns, -4416},
        {"Activity", "Icon_Type", 0, u16v(9), kOrdinary, 15, kIns, 0},
        {"Hotlist", "Contact_Number", 0, u16v(59999), kOrdinary, 15, kIns, 0},
        {"Hotlist", "Contact_Number", 0, u16v(60000), kOrdinary, 15, kIns, -4414},
        {"Hotlist", "Entry_Type", 0, u16v(3), kOrdinary, 15, kIns, 0},
        {"Hotlist", "Entry_Type", 0, u16v(2), kOrdinary, 15, kIns, -4416},
        {"Activity", "Name", 0, text("   "), kOrdinary, 15, kIns, -4415},
        {"Activity", "Name", 0, text(std::string("   \0", 4)), kOrdinary, 15, kIns, 0},
        {"Activity", "Name", 0, text("  x"), kOrdinary, 15, kIns, 0},
        {"Activity", "Alarm", 0, u16v(2), kOrdinary, 15, kIns, -4416},
        {"Company", "Address_Id", 0, u16v(59999), kOrdinary, 15, kIns, -4416},
        {"Company", "Address_Id", 0, u16v(60000), kOrdinary, 15, kIns, 0},
        {"Company", "Address_Id", 0, u16v(0), kOrdinary, 15, kIns, 0},
        {"Notes", "Type", 0, u16v(6), kOrdinary, 15, kIns, -4416},
        {"Address", "Address_Id", 0, u16v(0), kOrdinary, 15, kIns, -4416},
        {"Activity", "Alarm_Lead_Min", 0, u32v(1020), kOrdinary, 15, kIns, 0},
        {"Activity", "Alarm_Lead_Min", 0, u32v(1000), kOrdinary, 15, kIns, -4462},
        {"Activity", "Alarm_Lead_Min", 0, u32v(5000001), kOrdinary, 15, kIns, -4416},
        {"Opportunity", "Probability_Closing", 0, u16v(100), kOrdinary, 15, kIns, 0},
        {"Opportunity", "Probability_Closing", 0, u16v(101), kOrdinary, 15, kIns, -4416},
        {"OppSuccessFactor", "CalScore", 0, i16v(-100), kOrdinary, 15, kIns, 0},
        {"OppSuccessFactor", "CalScore", 0, i16v(-101), kOrdinary, 15, kIns, -4416},
        {"Reasons", "Type", 0, u16v(13), kOrdinary, 15, kIns, -4416},
        {"Reasons", "Type", 0, u16v(10), kOrdinary, 15, kIns, 0},
        {"Activity", "Icon_Type", 16, u16v(2), kOrdinary, 15, kIns, 0},
        {"Activity", "Icon_Type", 16, u16v(3), kOrdinary, 15, kIns, -4416},
        {"Activity", "Icon_Type", 8, text("31"), kOrdinary, 15, kIns, 0},
        {"Activity", "Icon_Type", 8, text("4"), kOrdinary, 15, kIns, -4416},
        {"Activity", "Icon_Type", 9, text("42"), kOrdinary, 15, kIns, 0},
        {"Activity", "Icon_Type", 9, text("43"), kOrdinary, 15, kIns, -4416},
        {"Opportunity", "Forecast_Revenue", 0, f64v(-0.5), kOrdinary, 15, kIns, -4434},
        {"OppStep", "Status", 0, u16v(3342), kOrdinary, 15, kIns, 0},
        {"OppStep", "Status", 0, u16v(3343), kOrdinary, 15, kIns, -4452},
        {"Activity", "Effort", 0, u32v(2500000001u), kOrdinary, 15, kIns, -4416},
        {"Activity", "Cost", 0, f64v(9999999999.0), kOrdinary, 15, kIns, 0},
        {"Activity", "Cost", 0, f64v(10000000000.0), kOrdinary, 15, kIns, -4442},
        {"Activity", "Cost", 0, f64v(-1), kOrdinary, 15, kIns, -4442},
        {"OppStep", "Step_Id", 0, u32v(0), kOrdinary, 15, kIns, -4447},
        {"Strategy_Step_Link", "Chron_Order", 0, i16v(0), kOrdinary, 15, kIns, -4447},
        {"Appointments", "Peg_Board_State", 0, u16v(3), kOrdinary, 15, kIns, -4416},
        // The activity status: WAITING or APPLIED on an insert, APPLIED on an update.
        {"OppActivity", "Status", 0, u16v(3676), kOrdinary, 15, kIns, 0},
        {"OppActivity", "Status", 0, u16v(3678), kOrdinary, 15, kIns, -4453},
        {"OppActivity", "Status", 0, u16v(3676), kOrdinary, 15, kUpd, -4422},
        {"OppActivity", "Status", 0, u16v(3677), kOrdinary, 15, kUpd, 0},
        // Ids only the default user sets.
        {"Activity", "Activity_Id", 0, u32v(0), kDefault, 15, kIns, -4447},
        {"Activity", "Activity_Id", 0, u32v(5), kDefault, 15, kIns, 0},
        {"Activity", "Activity_Id", 0, u32v(5), kOrdinary, 15, kIns, -4412},
        {"Success_Factor", "Sub_Type", 0, u16v(1), kOrdinary, 15, kIns, -4412},
        {"Success_Factor", "Sub_Type", 0, u16v(1), kDefault, 15, kIns, 0},
        // Private entries: a user who may not keep them cannot set the flag at all.
        {"Company", "Private", 0, u16v(1), kOrdinary, 15, kIns, 0},
        {"Company", "Private", 0, u16v(2), kOrdinary, 15, kIns, -4416},
        {"Company", "Private", 0, u16v(0), kNoPrivate, 15, kIns, -4467},
        {"Company", "Private", 0, u16v(1), kDefault, 15, kIns, 0},
        // User ids: the default user names any known user, others only themselves.
        {"Appointments", "Owner_Id", 0, text("BORIS"), kOrdinary, 15, kIns, -4427},
        {"Appointments", "Owner_Id", 0, text("anna"), kOrdinary, 15, kIns, 0},
        {"Appointments", "Owner_Id", 0, text("ann"), kOrdinary, 15, kIns, -4427},
        {"Appointments", "Owner_Id", 0, text("ANNAX"), kOrdinary, 15, kIns, -4427},
        {"Appointments", "Owner_Id", 0, text("boris"), kDefault, 15, kIns, 0},
        {"Appointments", "Owner_Id", 0, text("NOBODY"), kDefault, 15, kIns, -4468},
        // Teams: the single-user team or a team with a header record.
        {"Opportunity", "Team_Id", 0, u16v(65535), kOrdinary, 15, kIns, 0},
        {"Opportunity", "Team_Id", 0, u16v(7), kOrdinary, 15, kIns, 0},
        {"Opportunity", "Team_Id", 0, u16v(8), kOrdinary, 15, kIns, -4432},
        // List items: their category and code are given once.
        {"UDF_Table_Item", "Type_Id", 0, u16v(61000), kOrdinary, 15, kUpd, -4412},
        {"UDF_Table_Item", "Type_Id", 0, u16v(61000), kOrdinary, 15, kIns, -4481},
        {"UDF_Table_Item", "Type_Id", 0, u16v(0), kOrdinary, 15, kIns, -4481},
        {"UDF_Table_Item", "Code_Id", 0, u16v(3), kOrdinary, 15, kIns, 0},
        {"UDF_Table_Item", "Code_Id", 0, u16v(3), kOrdinary, 15, kUpd, -4412},
        // Outside group mode any owner passes.
        {"Company", "Owner_Id", 0, text("BORIS"), kOrdinary, 15, kIns, 0},
    };
    for (const Case& c : cases) {
        IsamCursor* cursor = cursorOf(c.user, c.table);
        ASSERT_NE(cursor, nullptr) << c.table;
        IsamColumn* found = column(cursor, c.column);
        ASSERT_NE(found, nullptr);
        // A copy, because the cursor and its columns are shared by later cases. A replaced class,
        // or a flag cleared by a refusal, must not carry over to them.
        IsamColumn col = *found;
        if (c.validation) col.validation = c.validation;
        // Set for each case, so that no result depends on the flag the column was opened with.
        col.updatable = 1;
        cursor->writeMode = c.mode;
        IsamSession* session = cursor->database->session;
        // The level belongs to the session and so applies to all cursors of this user. It is set
        // again for each case, as is the write mode of the shared cursor.
        session->validationLevel = c.level;
        // Cleared first, so that a name left by an earlier refusal can neither satisfy nor break
        // the check below.
        session->errorColumn[0] = '\0';
        const int rc = set(cursor, &col, c.value);
        EXPECT_EQ(rc, c.rc) << c.table << "." << c.column << " class " << int(col.validation)
                            << " user " << c.user << " level " << c.level;
        // A refusal names the column.
        EXPECT_STREQ(session->errorColumn, rc ? c.column : "") << c.table << "." << c.column;
    }
}

TEST_F(ValidationTest, TooLongIsRefusedAtEveryLevelForEveryUser) {
    for (User user : {kDefault, kOrdinary}) {
        IsamCursor* cursor = cursorOf(user, "Activity");
        IsamColumn* priority = column(cursor, "Def_Priority");
        // Level 0 has both check bits off, even for the default user whom the level can relieve of
        // checks, so the refusal can come only from the length.
        cursor->database->session->validationLevel = 0;
        Bytes value(priority->length + 1, 'x');
        EXPECT_EQ(
            IsamValidateFormat(cursor, priority, value.data(), static_cast<uint16_t>(value.size())),
            kValidTooLong);
        // One byte less is exactly the column's length, the longest value that passes.
        value.pop_back();
        EXPECT_EQ(
            IsamValidateFormat(cursor, priority, value.data(), static_cast<uint16_t>(value.size())),
            0);
    }
    // A NULL (length 0) is not validated.
    IsamCursor* cursor = cursorOf(kOrdinary, "Activity");
    // Icon_Type has a class of its own that refuses values such as 12, yet the null pointer with
    // length 0 gives 0.
    EXPECT_EQ(IsamValidateColumn(cursor, column(cursor, "Icon_Type"), nullptr, 0), 0);
}

TEST_F(ValidationTest, TheOwnUserIdIsStoredUpperCasedFromACopy) {
    IsamCursor* cursor = cursorOf(kOrdinary, "Appointments");
    IsamColumn* owner = column(cursor, "Owner_Id");
    // The mixed case shows both halves of the rule: the comparison with ANNA ignores case, and the
    // upper-cased text goes to the copy.
    char value[4] = {'a', 'N', 'n', 'a'};  // no NUL: the check stays within the 4 bytes
    IsamValueCopy copy{};
    EXPECT_EQ(IsamValidateColumn(cursor, owner, value, sizeof value, &copy), 0);
    EXPECT_EQ(std::string(value, 4), "aNna") << "the caller's buffer is left alone";
    ASSERT_EQ(copy.used, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.bytes), copy.length), "ANNA");
    // A refused value and other classes leave no copy.
    EXPECT_EQ(IsamValidateColumn(cursor, owner, "BORIS", 5, &copy), kValidNotLoginId);
    EXPECT_EQ(copy.used, 0);
}

// Byte 8 of the record holds the type. While it is 0, an id found among the clients sets '3' and
// an unknown id sets '2'. In the third case the byte is already '2' and stays so, although KNOWN
// alone would give '3'.
TEST_F(ValidationTest, APeopleClientIdSetsTheRecordTypeOnce) {
    IsamCursor* people = cursorOf(kOrdinary, "People");
    IsamColumn* id = column(people, "Client_Id");
    struct Case {
        const char* id;
        uint8_t typeBefore;
        uint8_t typeAfter;
    } cases[] = {{"KNOWN", 0, '3'}, {"NEWONE", 0, '2'}, {"KNOWN", '2', '2'}};
    for (const Case& c : cases) {
        // The cursor's record is shared by the cases, so the type set by one must be wiped before
        // the next.
        std::memset(people->record, 0, people->recordLength);
        people->record[8] = c.typeBefore;
        EXPECT_EQ(IsamValidateColumn(people, id, c.id, static_cast<uint16_t>(strlen(c.id))), 0);
        EXPECT_EQ(people->record[8], c.typeAfter) << c.id;
    }
    EXPECT_EQ(IsamValidateColumn(people, id, "  ", 2), kValidBlank);
}

// Works on the cursor's own column and not on a copy, because the change of its flag is the point.
// The flag is set to 1 first, so the 0 afterwards can come only from the refusal.
TEST_F(ValidationTest, PrivateRefusalFixesTheColumnForTheWrite) {
    IsamCursor* company = cursorOf(kNoPrivate, "Company");
    IsamColumn* privateColumn = column(company, "Private");
    privateColumn->updatable = 1;
    const Bytes one = u16v(1);
    EXPECT_EQ(IsamValidateColumn(company, privateColumn, one.data(), 2), kValidNoPrivate);
    EXPECT_EQ(privateColumn->updatable, 0);
}

TEST_F(ValidationTest, WithoutATeamFileOnlyTheSingleUserTeamIsTaken) {
    IsamCursor* opp = cursorOf(kOrdinary, "Opportunity");
    IsamColumn* teamColumn = column(opp, "Team_Id");
    // The pointer is kept and put back at the end because the database belongs to the fixture. The
    // checks in between are EXPECTs, which do not leave the test early, so the restore is reached
    // even when one fails.
    IsamOpenFile* teamFile = opp->database->teamFile;
    opp->database->teamFile = nullptr;
    // Team 7 has a header and passes in the table of cases; here it is refused because there is no
    // file to look it up in. The temporary vector lives until the end of the full expression, so
    // its data stays valid during the call.
    EXPECT_EQ(IsamValidateColumn(opp, teamColumn, u16v(7).data(), 2), kValidSingleUserTeam);
    EXPECT_EQ(IsamValidateColumn(opp, teamColumn, u16v(65535).data(), 2), 0);
    opp->database->teamFile = teamFile;
}

// The decimals are taken off the 15 digits. With 2 places 13 remain before the point, so thirteen
// nines pass and the next whole number, with 14 digits, is refused. With 0 places the limit is
// fifteen nines, and 1e15 is one too many.
TEST_F(ValidationTest, NumbersOfUserFieldsHaveFifteenDigitsWithTheirDecimals) {
    IsamCursor* cursor = cursorOf(kOrdinary, "Activity");
    IsamColumn number = *column(cursor, "Cost");
    // Cost only lends its 8-byte number column. Its own class refuses -1, while class 23 takes
    // negative values of the same size.
    number.validation = 23;
    struct Case {
        uint8_t places;
        double value;
        int rc;
    } cases[] = {{2, 9999999999999.0, 0},
                 {2, 10000000000000.0, kValidTooManyDigits},
                 {2, -9999999999999.0, 0},
                 {0, 999999999999999.0, 0},
                 {0, 1e15, kValidTooManyDigits}};
    for (const Case& c : cases) {
        // For this class extra holds the number of decimal places.
        number.extra = c.places;
        EXPECT_EQ(IsamValidateColumn(cursor, &number, f64v(c.value).data(), 8), c.rc) << c.value;
    }
}

TEST_F(ValidationTest, AListItemNamesAListCategoryOfTheCatalog) {
    std::vector<uint8_t> list = BlankRecord(12);
    wrU16(list.data() + 8, 1);
    // The word at 10 is the code that Type_Id must name: 120 for the list and 121 for the date
    // category below.
    wrU16(list.data() + 10, 120);
    PutText(list, 102, "Colour");
    put(dbs_[kDefault], 12, list);
    // A copy of the first record, so the two differ only in code, kind and name. It is the kind in
    // byte 17 that makes 121 unfit for list items.
    std::vector<uint8_t> date = list;
    wrU16(date.data() + 10, 121);
    date[17] = kCategoryDate;
    PutText(date, 102, "Birthday");
    put(dbs_[kDefault], 12, date);
    // The logins of SetUp took place before these records were written, so a new one is needed for
    // a catalog that includes them.
    IsamDatabase* db = login("ANNA", "anna");  // its catalog holds the two categories
    ASSERT_NE(db, nullptr);
    IsamCursor* items = open(db, "UDF_Table_Item");
    // On an update Type_Id is refused whatever its value, so the check of the category is reached
    // only in insert mode.
    items->writeMode = kWriteInsert;
    IsamColumn* type = column(items, "Type_Id");
    EXPECT_EQ(IsamValidateColumn(items, type, u16v(120).data(), 2), 0);
    EXPECT_EQ(IsamValidateColumn(items, type, u16v(121).data(), 2), kValidBadTypeId);
}

// Not derived from ValidationTest, whose SetUp already makes a directory without group mode; this
// test has to make its own.
class GroupValidationTest : public RuleFixture {};

// Boris may name himself or his group, and "sales" in lower case is taken too. ANNA is a known
// user but neither of these, so he is refused while the administrator may name her. NOBODY fails
// even for the administrator because no such user exists.
TEST_F(GroupValidationTest, OwnersInGroupModeAreTheUserOrOneOfItsGroups) {
    makeData(true);
    IsamDatabase* boris = login("BORIS", "boris");
    IsamDatabase* admin = login("KLOVUD", "master");
    ASSERT_NE(boris, nullptr);
    ASSERT_NE(admin, nullptr);
    struct Case {
        IsamDatabase* db;
        const char* owner;
        int rc;
    } cases[] = {
        {boris, "BORIS", 0},
        {boris, "sales", 0},
        {boris, "ANNA", kValidNotUserOrGroup},
        {admin, "ANNA", 0},
        {admin, "NOBODY", kValidBadUserId},
    };
    // Each case opens its own cursor and closes it again, so no state passes from one owner to the
    // next.
    for (const Case& c : cases) {
        IsamCursor* company = open(c.db, "Company");
        EXPECT_EQ(IsamValidateColumn(company, column(company, "Owner_Id"), c.owner,
                                     static_cast<uint16_t>(strlen(c.owner))),
                  c.rc)
            << c.owner;
        ObjectClose(c.db->session, company);
    }
}

}  // namespace
