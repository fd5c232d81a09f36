// Tests of the owner records of the combined user-field tables on a data directory made by the
// tool: seeks and reads among one owner's records keep the cursor's fetch state true to where
// the position lands, and a list column joins the owner's item names within the column length.
#include "crm/owner_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "crm/record_access.h"
#include "tests/crm/crm_test_env.h"

namespace {

const std::string kUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";
const char* kOwnerA = "260101650001234567890C";
const char* kOwnerB = "260101650011234567890C";
constexpr uint16_t kList = 5;

class OwnerRecordsTest : public CrmTestEnv {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        db_ = openDatabase(dataDir("data", kUsers), "klovud", "master");
        ASSERT_NE(db_, nullptr);
        ASSERT_EQ(CursorOpen(db_->session, db_, "Combined_Client_User_Fields", 0, &cursor_), 0);
        value(kOwnerA, kList, 1);
        value(kOwnerA, kList, 2);
        value(kOwnerA, kList, 3);
        value(kOwnerA, 7, 0);
        value(kOwnerB, kList, 1);
        item(kList, 1, "Red");
        item(kList, 2, "Green");
        item(kList, 3, "Blue");
    }
    void TearDown() override {
        void* buffer = column_.longBuffer;
        CrmFree(&buffer);
        CrmTestEnv::TearDown();
    }

    void insert(const char* file, std::vector<uint8_t> r) {
        IsamOpenFile* h = borrowFile(db_, file);
        ASSERT_NE(h, nullptr);
        uint8_t key[256] = {};
        EXPECT_EQ(RecordInsert(db_, CrmFileKindOf(fileNumberOf(file)), h, r.data(),
                               static_cast<uint16_t>(r.size()), key, 0),
                  0);
        FileHandleRelease(h);
    }
    // One field value of an owner: {id, number 0, Type_Id, Code_Id}.
    void value(const char* owner, uint16_t type, uint16_t code) {
        std::vector<uint8_t> r(244);
        std::memcpy(r.data(), owner, std::strlen(owner));
        wrU16(r.data() + 26, type);
        wrU16(r.data() + 28, code);
        insert("PLRD.PEL", r);
    }
    // A list item of a category in the user-defined field file.
    void item(uint16_t category, uint16_t code, const char* name) {
        std::vector<uint8_t> r(182);
        wrU32(r.data(), 77);
        wrU32(r.data() + 4, ++serial_);
        wrU16(r.data() + 8, 2);
        wrU16(r.data() + 10, category);
        wrU16(r.data() + 12, code);
        std::memcpy(r.data() + 102, name, std::strlen(name));
        insert("PLRX.PEL", r);
    }
    static std::vector<uint8_t> ownerKey(const char* id) {
        std::vector<uint8_t> k(26);
        std::memcpy(k.data(), id, std::strlen(id));
        return k;
    }
    uint16_t codeInHand() const { return rdU16(cursor_->record + 28); }
    std::string idInHand() const { return reinterpret_cast<const char*>(cursor_->record); }
    void clearMarks() { cursor_->rowMissing = cursor_->alreadyRead = cursor_->endOfData = 0; }

    IsamDatabase* db_ = nullptr;
    IsamCursor* cursor_ = nullptr;
    IsamColumn column_{};
    uint32_t serial_ = 0;
};

TEST_F(OwnerRecordsTest, WalkAnOwnersRecordsIntoTheNextOwner) {
    const auto a = ownerKey(kOwnerA);
    int status = 1;
    ASSERT_EQ(OwnerRecordSeek(cursor_, a.data(), kList, true, &status), kList);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(codeInHand(), 1);
    EXPECT_EQ(OwnerRecordNext(cursor_, a.data(), kList, &status), 1);
    EXPECT_EQ(OwnerRecordNext(cursor_, a.data(), kList, &status), 1);
    EXPECT_EQ(codeInHand(), 3);
    // Past the category, still the owner's: no mark.
    EXPECT_EQ(OwnerRecordNext(cursor_, a.data(), kList, &status), 0);
    EXPECT_EQ(rdU16(cursor_->record + 26), 7);
    EXPECT_EQ(cursor_->alreadyRead | cursor_->endOfData | cursor_->rowMissing, 0u);
    // The next owner's record is kept for the next fetch; then the file ends.
    EXPECT_EQ(OwnerRecordNext(cursor_, a.data(), 7, &status), 0);
    EXPECT_EQ(idInHand(), kOwnerB);
    EXPECT_EQ(cursor_->alreadyRead, 1u);
    EXPECT_EQ(OwnerRecordNext(cursor_, ownerKey(kOwnerB).data(), kList, &status), 0);
    EXPECT_EQ(status, kBtrvEndOfFile);
    EXPECT_EQ(cursor_->endOfData, 1u);
    // Finding the owner's record again clears the marks.
    ASSERT_EQ(OwnerRecordSeek(cursor_, a.data(), 7, false, &status), 7);
    EXPECT_EQ(cursor_->alreadyRead | cursor_->endOfData, 0u);
}

TEST_F(OwnerRecordsTest, SeekMissesMarkTheCursorByWhereTheyLand) {
    const auto a = ownerKey(kOwnerA);
    int status = 0;
    ASSERT_EQ(OwnerRecordSeek(cursor_, a.data(), kList, true, &status), kList);

    // No record of that type: only the column is missing; the record in hand stays.
    EXPECT_EQ(OwnerRecordSeek(cursor_, a.data(), 6, false, &status), 0);
    EXPECT_EQ(status, kBtrvKeyNotFound);
    EXPECT_EQ(idInHand(), kOwnerA);
    EXPECT_EQ(cursor_->rowMissing | cursor_->alreadyRead | cursor_->endOfData, 0u);

    // Landing on the next owner: row missing, that record kept as already read.
    EXPECT_EQ(OwnerRecordSeek(cursor_, a.data(), 8, true, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(idInHand(), kOwnerB);
    EXPECT_EQ(cursor_->rowMissing, 1u);
    EXPECT_EQ(cursor_->alreadyRead, 1u);

    // Past the last record: row missing and end of data.
    clearMarks();
    EXPECT_EQ(OwnerRecordSeek(cursor_, ownerKey(kOwnerB).data(), 9, true, &status), 0);
    EXPECT_EQ(status, kBtrvEndOfFile);
    EXPECT_EQ(cursor_->rowMissing, 1u);
    EXPECT_EQ(cursor_->endOfData, 1u);
}

TEST_F(OwnerRecordsTest, SkipSameOwnerStopsAtTheNextOwner) {
    int status = 0;
    ASSERT_EQ(OwnerRecordSeek(cursor_, ownerKey(kOwnerA).data(), kList, true, &status), kList);
    cursor_->btrieveKey = 0;
    ASSERT_EQ(SkipSameOwner(kBtrGetNext, cursor_), 0);
    EXPECT_EQ(idInHand(), kOwnerB);
    EXPECT_EQ(SkipSameOwner(kBtrGetNext, cursor_), kBtrvEndOfFile);
}

TEST_F(OwnerRecordsTest, ListTextJoinsTheItemsWithinTheColumn) {
    column_.category.code = kList;
    const auto a = ownerKey(kOwnerA);
    struct Case {
        uint32_t columnLength;
        char separator;
        uint32_t callerLength;
        std::string text;  // handed out
        std::string rest;  // kept for the following pieces
    };
    const Case cases[] = {
        {40, ',', 40, "Red,Green,Blue", ""},
        {40, ';', 40, "Red;Green;Blue", ""},
        {15, ',', 40, "Red,Green,Blue", ""},  // exactly the column with its NUL
        {14, ',', 40, "Red,Green", ""},       // "Blue" would not fit with the NUL
        {3, ',', 40, "", ""},                 // not even the first item
        {40, ',', 6, "Red,Gr", "een,Blue"},   // a long read in pieces
    };
    for (const Case& c : cases) {
        int status = 0;
        ASSERT_EQ(OwnerRecordSeek(cursor_, a.data(), kList, true, &status), kList);
        column_.length = c.columnLength;
        db_->session->separator = c.separator;
        std::vector<char> text(c.callerLength + 1, '#');
        uint32_t length = c.callerLength;
        ASSERT_EQ(LookupListText(db_, cursor_, &column_, text.data(), &length), 0)
            << c.columnLength;
        EXPECT_EQ(std::string(text.data(), length), c.text) << c.columnLength;
        if (length < c.callerLength) {
            EXPECT_EQ(text[length], '\0');
        }
        const std::string rest =
            column_.longRemaining
                ? std::string(reinterpret_cast<char*>(column_.longBuffer), column_.longRemaining)
                : std::string();
        EXPECT_EQ(rest, c.rest) << c.columnLength;
    }
    db_->session->separator = ',';

    // An item missing from the user-defined field file.
    value(kOwnerB, kList, 4);
    int status = 0;
    ASSERT_EQ(OwnerRecordSeek(cursor_, ownerKey(kOwnerB).data(), kList, true, &status), kList);
    column_.length = 40;
    char text[41];
    uint32_t length = 40;
    EXPECT_EQ(LookupListText(db_, cursor_, &column_, text, &length), kRecordListItemMissing);
}

}  // namespace
