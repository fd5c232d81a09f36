// Tests of column data through the DRM entry points: what each storage type delivers, long
// values in pieces, catalog attributes, and the checks, conversion and casing of stored values.
// Storage types that the Company table does not hold are read through one of its columns
// whose descriptor is pointed, for the test, at a scratch area of the record in hand.
#include "crm/column_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crm/storage_values.h"
#include "tests/crm/drm_fixture.h"

namespace {

const std::string kRulesOff = "VALIDATN_LEVEL=3\n";
constexpr uint32_t kScratch = 1062;  // Address_Line_1 onwards: free bytes of these rows

class ColumnDataTest : public DrmFixture {
protected:
    void SetUp() override {
        DrmFixture::SetUp();
        std::string dir = dataDir("data", kDrmUsers);
        s_ = login(dir, "klovud", "master", kRulesOff);
        ASSERT_NE(s_, nullptr);
        c_ = cursor(s_, table(s_), "Company");
        ASSERT_NE(c_, nullptr);
        ASSERT_EQ(insertCompany(s_, c_, "Acme", "KLOVUD"), 0);
        ASSERT_EQ(DrmFetch(s_, c_, 0), 0);
    }
    // A column descriptor pointed at the scratch area with the storage type, and restored.
    struct Scratch {
        Scratch(IsamCursor* c, uint32_t handle, uint8_t type, uint32_t length, uint32_t drmType)
            : col(CursorColumnByHandle(c, handle)), saved(*col) {
            col->storageType = type;
            col->storageOffset = kScratch;
            col->storageLength = length;
            col->length = length;
            col->type = drmType;
        }
        ~Scratch() { *col = saved; }
        IsamColumn* col;
        IsamColumn saved;
    };
    int get(uint32_t handle, uint8_t* buffer, uint32_t length, uint32_t* out,
            const uint8_t* state = nullptr) {
        return DrmGetData(s_, c_, handle, buffer, length, out, state);
    }
    uint8_t* scratch() { return c_->record + kScratch; }

    IsamSession* s_ = nullptr;
    IsamCursor* c_ = nullptr;
};

TEST_F(ColumnDataTest, FixedStorageTypesDeliverTheirValues) {
    uint32_t h = column(c_, "Company_Name");
    struct Case {
        uint8_t type;
        uint32_t length;
        std::vector<uint8_t> stored;
        int rc;
        uint32_t out;
        std::vector<uint8_t> delivered;
    } cases[] = {
        {4, 4, {1, 2, 3, 4}, 0, 4, {1, 2, 3, 4}},
        {15, 4, {9, 0, 0, 0}, 0, 4, {9, 0, 0, 0}},
        {5, 2, {0x34, 0x12}, 0, 4, {0x34, 0x12, 0, 0}},
        {7, 2, {7, 1}, 0, 2, {7, 1}},
        {13, 2, {8, 0}, 0, 2, {8, 0}},
        {14, 4, {5, 0, 0, 0}, 0, 4, {5, 0, 0, 0}},
        {14, 4, {0, 0, 0, 0}, 1004, 0, {}},
        {8, 2, {'1', ' '}, 0, 2, {'1', ' '}},
        {11, 20, {'A', 'b', 0}, 0, 2, {'A', 'b'}},
        {11, 20, {0}, 1004, 0, {}},
    };
    for (const Case& t : cases) {
        Scratch sc(c_, h, t.type, t.length, kDrmChar);
        std::fill(scratch(), scratch() + 40, 0);
        std::copy(t.stored.begin(), t.stored.end(), scratch());
        uint8_t buffer[40] = {};
        uint32_t out = 99;
        EXPECT_EQ(get(h, buffer, sizeof buffer, &out), t.rc) << int(t.type);
        EXPECT_EQ(out, t.out) << int(t.type);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + t.delivered.size()), t.delivered)
            << int(t.type);
    }
    {
        Scratch sc(c_, h, 2, 8, kDrmFloat);
        wrF64(scratch(), 2.5);
        uint8_t buffer[8];
        uint32_t out = 0;
        ASSERT_EQ(get(h, buffer, 8, &out), 0);
        EXPECT_EQ(rdF64(buffer), 2.5);
        EXPECT_EQ(get(h, buffer, 7, &out), -1038);
    }
    {
        Scratch sc(c_, h, 3, 4, kDrmFloat);
        wrU32(scratch(), 4000000000u);
        uint8_t buffer[8];
        uint32_t out = 0;
        ASSERT_EQ(get(h, buffer, 8, &out), 0);
        EXPECT_EQ(rdF64(buffer), 4000000000.0);
    }
    {
        // A CHAR field of storage type 8 and length 20: 20 bytes without NUL, or -1038.
        Scratch sc(c_, h, 8, 20, kDrmChar);
        std::fill(scratch(), scratch() + 20, 'x');
        uint8_t buffer[20];
        uint32_t out = 0;
        ASSERT_EQ(get(h, buffer, 20, &out), 0);
        EXPECT_EQ(out, 20u);
        EXPECT_EQ(get(h, buffer, 19, &out), -1038);
    }
    {
        Scratch sc(c_, h, 10, 4, kDrmChar);
        uint8_t buffer[8];
        uint32_t out = 0;
        EXPECT_EQ(get(h, buffer, 8, &out), -1);
    }
    uint8_t buffer[8];
    uint32_t out = 0;
    EXPECT_EQ(get(0, buffer, 8, &out), -1507);
    EXPECT_EQ(get(c_->rowCount + 1, buffer, 8, &out), -1507);
}

TEST_F(ColumnDataTest, DatesAndTimesFollowTrueDate) {
    uint32_t date = column(c_, "Last_Modify_Date");
    uint32_t time = column(c_, "Last_Modify_Time");
    IsamColumn* d = CursorColumnByHandle(c_, date);
    DateSet(c_->record + d->storageOffset, 2024, 5, 1);
    char text[16] = {};
    uint32_t out = 0;
    ASSERT_EQ(get(date, reinterpret_cast<uint8_t*>(text), sizeof text, &out), 0);
    EXPECT_EQ(out, 10u);
    EXPECT_EQ(std::string(text, 10), "2024/05/01");
    s_->trueDate = 1;
    uint8_t trueDate[6] = {};
    ASSERT_EQ(get(date, trueDate, 6, &out), 0);
    EXPECT_EQ(out, 6u);
    EXPECT_EQ(rdU16(trueDate), 2024);
    EXPECT_EQ(rdU16(trueDate + 2), 5);
    EXPECT_EQ(rdU16(trueDate + 4), 1);
    s_->trueDate = 0;
    std::fill(c_->record + d->storageOffset, c_->record + d->storageOffset + 4, 0);
    EXPECT_EQ(get(date, reinterpret_cast<uint8_t*>(text), sizeof text, &out), 1004);
    EXPECT_EQ(out, 0u);

    IsamColumn* t = CursorColumnByHandle(c_, time);
    uint8_t* f = c_->record + t->storageOffset;
    f[0] = 5;   // hundredths
    f[1] = 4;   // seconds
    f[2] = 3;   // minutes
    f[3] = 12;  // hours
    ASSERT_EQ(get(time, reinterpret_cast<uint8_t*>(text), sizeof text, &out), 0);
    EXPECT_EQ(std::string(text, out), "12:03:04:05");
}

TEST_F(ColumnDataTest, ALongTextComesInPieces) {
    uint32_t h = column(c_, "Company_Name");
    Scratch sc(c_, h, 6, 400, kDrmLongChar);
    std::string note;
    for (int i = 0; i < 300; ++i) note += static_cast<char>('a' + i % 26);
    std::fill(scratch(), scratch() + 400, 0);
    std::copy(note.begin(), note.end(), scratch());
    uint8_t state[8];
    wrU32(state, 8);
    std::string read;
    std::vector<uint32_t> still;
    for (uint32_t offset = 0; offset < 300; offset += 100) {
        wrU32(state + 4, offset);
        uint8_t buffer[100];
        uint32_t out = 0;
        ASSERT_EQ(get(h, buffer, 100, &out, state), 0);
        read.append(reinterpret_cast<char*>(buffer), 100);
        still.push_back(out);
    }
    EXPECT_EQ(read, note);
    EXPECT_EQ(still, (std::vector<uint32_t>{200, 100, 0}));
    // Without state the text comes NUL-terminated, cut to the buffer.
    uint8_t whole[400];
    uint32_t out = 0;
    ASSERT_EQ(get(h, whole, 400, &out), 0);
    EXPECT_EQ(out, 300u);
    EXPECT_EQ(get(h, whole, 399, &out), -1038);
    wrU32(state + 4, 401);
    EXPECT_EQ(get(h, whole, 400, &out, state), -1038);
    uint8_t badState[8] = {4, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(get(h, whole, 400, &out, badState), -1003);
}

TEST_F(ColumnDataTest, AnEmptyLongTextReadsBackEmptyNotNull) {
    // A note written with an empty text, read back from its stored record. The product's
    // Notes text is NOT NULL, which refuses an empty one at the write: the test lets this
    // cursor's descriptor take it, to store one.
    const std::string client = getText(s_, c_, "Client_Id");
    IsamCursor* notes = cursor(s_, table(s_), "Notes");
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(DrmPrepareUpdate(s_, notes, 0), 0);
    CursorColumnByHandle(notes, column(notes, "Text"))->nullAllowed = 1;
    ASSERT_EQ(setText(s_, notes, "Client_Id", client), 0);
    ASSERT_EQ(setText(s_, notes, "Date", "2024/07/01"), 0);
    ASSERT_EQ(setText(s_, notes, "Time", "11:00:00:00"), 0);
    ASSERT_EQ(setText(s_, notes, "Text", ""), 0);
    ASSERT_EQ(DrmUpdate(s_, notes), 0);
    ASSERT_EQ(DrmFetch(s_, notes, 0), 0);
    const uint32_t text = column(notes, "Text");
    ASSERT_EQ(CursorColumnByHandle(notes, text)->storageType, 6);
    uint8_t buffer[70000];
    uint32_t out = 99;
    EXPECT_EQ(DrmGetData(s_, notes, text, buffer, sizeof buffer, &out, nullptr), 0);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(buffer[0], 0);
    uint8_t state[8] = {};
    wrU32(state, 8);
    out = 99;
    EXPECT_EQ(DrmGetData(s_, notes, text, buffer, 100, &out, state), 0);
    EXPECT_EQ(out, 0u);
    // A short text column that is empty still reads as NULL.
    int rc = 0;
    EXPECT_EQ(getText(s_, c_, "Phone_1", &rc), "");
    EXPECT_EQ(rc, kDataIsNull);
}

TEST_F(ColumnDataTest, StoredValuesAreCheckedConvertedAndCased) {
    ASSERT_EQ(DrmPrepareUpdate(s_, c_, 2), 0);
    uint32_t name = column(c_, "Company_Name");
    {
        // Pieces of a long text follow each other; one that does not fit is refused.
        Scratch sc(c_, name, 6, 10, kDrmLongChar);
        sc.col->writePosition = kScratch;
        sc.col->updatable = 1;
        EXPECT_EQ(DrmSetData(s_, c_, name, "abcdef", 6, 0, 0), 0);
        EXPECT_EQ(DrmSetData(s_, c_, name, "ghi", 3, 0, 0), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(scratch())), "abcdefghi");
        EXPECT_EQ(DrmSetData(s_, c_, name, "j", 1, 0, 0), -1038);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(scratch())), "abcdefghi");
        // NULL into a NOT NULL long text is accepted.
        sc.col->nullAllowed = 0;
        EXPECT_EQ(DrmSetData(s_, c_, name, nullptr, 0, 0, 1), 0);
    }
    // NULL into a NOT NULL text is refused and names the column.
    EXPECT_EQ(DrmSetData(s_, c_, name, "x", 1, 0, 1), -4425);
    char text[100];
    uint32_t out = 0;
    ASSERT_EQ(DrmGetErrorText(s_, -4425, text, sizeof text, &out), 0);
    EXPECT_STREQ(text, " Null is invalid for :  - Company_Name");

    // An upper-case column stores its value upper-cased.
    ASSERT_EQ(DrmPrepareUpdate(s_, c_, 0), 0);
    uint32_t id = column(c_, "Client_Id");
    ASSERT_EQ(DrmSetData(s_, c_, id, "240501abc", 9, 0, 0), 0);
    IsamColumn* col = CursorColumnByHandle(c_, id);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c_->record + col->storageOffset)), "240501ABC");
    // Too long for the field.
    std::string longName(61, 'n');
    EXPECT_NE(DrmSetData(s_, c_, name, longName.data(), 61, 0, 0), 0);
}

TEST_F(ColumnDataTest, ColumnListAttributes) {
    uint8_t record[kColumnListRecordSize] = {};
    IsamCursor* list = nullptr;
    ASSERT_EQ(DrmOpenColumnList(s_, c_, record, sizeof record, &list), 0);
    EXPECT_EQ(DrmOpenColumnList(s_, c_, record, sizeof record - 1), -1038);
    uint8_t buffer[40];
    uint32_t out = 0;
    EXPECT_EQ(DrmGetData(s_, list, 2, buffer, 40, &out, nullptr), -1603);
    std::vector<std::string> names;
    for (int rc = DrmFetch(s_, list, 0); rc == 0; rc = DrmFetch(s_, list, 1)) {
        ASSERT_EQ(DrmGetData(s_, list, 2, buffer, 40, &out, nullptr), 0);
        std::string n(reinterpret_cast<char*>(buffer));
        names.push_back(n);
        ASSERT_EQ(DrmGetData(s_, list, 1, buffer, 4, &out, nullptr), 0);
        EXPECT_EQ(rdU32(buffer), column(c_, n.c_str()));
        ASSERT_EQ(DrmGetData(s_, list, 3, buffer, 4, &out, nullptr), 0);
        if (n == "Last_Modify_Date" || n == "Last_Modify_Time") {
            EXPECT_EQ(rdU32(buffer), 104u);
        }
        if (n == "Company_Name") {
            ASSERT_EQ(DrmGetData(s_, list, 6, buffer, 4, &out, nullptr), 0);
            EXPECT_EQ(rdU32(buffer), 32u + 4u);
            ASSERT_EQ(DrmGetData(s_, list, 4, buffer, 4, &out, nullptr), 0);
            EXPECT_EQ(rdU32(buffer), 59u);  // the text without its NUL
        }
    }
    EXPECT_EQ(names.size(), c_->rowCount);
    EXPECT_EQ(DrmGetData(s_, list, 5, buffer, 40, &out, nullptr), -1003);
    EXPECT_EQ(DrmGetData(s_, list, 13, buffer, 40, &out, nullptr), -1003);
    EXPECT_EQ(DrmGetData(s_, list, 4, buffer, 3, &out, nullptr), -1038);
}

}  // namespace
