// Tests of the built-in data dictionary: the loader's checks on resources built here byte by
// byte, and the content of the compiled-in dictionary (header, files, tables, columns, keys and
// rule records).
#include "crm/dictionary.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "resources/dictionary_resource.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Loader edge cases on resources of our own.

struct RawDict {
    // Records lie back to back in dictionary order. The first one added must be the header,
    // because resource() writes the counts into it.
    std::vector<uint8_t> records;  // 50 bytes each
    void add(uint8_t kind, uint8_t b1 = 0, uint8_t b2 = 0) {
        size_t at = records.size();
        // Bytes that are not set stay spaces, the same filler the built-in records carry after
        // their last field. Only the first three bytes differ from one call to the next.
        records.resize(at + kDictRecordSize, ' ');
        records[at] = kind;
        // What these two bytes mean depends on the kind. In a rule record byte 1 is the table and
        // byte 2 the event, so add(kDictKindRule, 9, 5) is a rule of table 9 for event 5.
        records[at + 1] = b1;
        records[at + 2] = b2;
    }
    // Bytes of a resource whose header counts the records that follow it.
    std::vector<uint8_t> resource(uint8_t files, uint8_t tables, uint16_t columns, uint16_t keys,
                                  uint16_t rules, uint8_t lastTable, int countDelta = 0) const {
        // The resource is a 4-byte record count followed by the records, so three records give 4 +
        // 150 = 154 bytes. At least one record must have been added, since the header fields below
        // are written into the first.
        std::vector<uint8_t> out(4 + records.size());
        // countDelta changes only the count that is stated, not the bytes that follow. With +1,
        // eight records are announced as nine and the data ends one record early.
        uint32_t count = static_cast<uint32_t>(records.size() / kDictRecordSize) + countDelta;
        wrU32(out.data(), count);
        std::memcpy(out.data() + 4, records.data(), records.size());
        uint8_t* h = out.data() + 4;
        // The counts come from the caller and not from the records added, so that a test can make
        // the header contradict its records. The counts of tables and files take one byte each,
        // while those of columns, keys and rules take two.
        h[5] = tables;
        h[6] = files;
        wrU16(h + 7, columns);
        wrU16(h + 9, keys);
        wrU16(h + 11, rules);
        h[13] = lastTable;
        return out;
    }
};

// A well-formed dictionary: a header, one file, two tables, one column, one key, and rules of
// the given events in order.
RawDict smallDict(const std::vector<uint8_t>& ruleEvents) {
    // The order of the add calls is the order the loader demands: header, files, tables, columns,
    // keys, rules. With no events this gives six records, and a test may add rules of its own
    // behind them.
    RawDict d;
    d.add(kDictKindHeader);
    d.add(kDictKindFile);
    d.add(kDictKindTable);
    d.add(kDictKindTable);
    d.add(kDictKindColumn);
    d.add(kDictKindKey);
    // These rules belong to table 0. The loader refuses events that are not grouped, so {3, 3, 8}
    // loads and {3, 8, 3} does not.
    for (uint8_t e : ruleEvents) d.add(kDictKindRule, 0, e);
    return d;
}

// The loaded dictionary is state shared by the whole program, reached through DictView().
class DictionaryLoaderTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a dictionary loaded by one test does not reach the
    // next.
    void TearDown() override { DictionaryFree(); }
};

TEST_F(DictionaryLoaderTest, WellFormedResourceSetsTheView) {
    RawDict d = smallDict({3, 3, 8});
    // The arguments are files, tables, columns, keys, rules and last table. With the header that
    // makes 1 + 1 + 2 + 1 + 1 + 3 = 9 records, which is also the count in the first four bytes.
    std::vector<uint8_t> res = d.resource(1, 2, 1, 1, 3, 1);
    ASSERT_EQ(DictionaryLoadBytes(res.data(), res.size()), 0);
    const DictionaryView& v = DictView();
    ASSERT_NE(v.base, nullptr);
    // Each section starts where the one before it ends: the header is record 0, the file 1, the
    // tables 2 and 3, the column 4, the key 5 and the rules 6 to 8.
    EXPECT_EQ(v.files, v.base + 1);
    EXPECT_EQ(v.tables, v.base + 2);
    EXPECT_EQ(v.columns, v.base + 4);
    EXPECT_EQ(v.keys, v.base + 5);
    EXPECT_EQ(v.rules, v.base + 6);
    EXPECT_EQ(v.lastTable, 1);
    // tableBefore is the number just below lastTable: 0 for 1 here, and 41 for 42 in the built-in
    // dictionary.
    EXPECT_EQ(v.tableBefore, 0);
    EXPECT_EQ(DictRuleEvent(v.rules + 2), 8);
    // The view holds a copy: the caller's bytes may go.
    std::memset(res.data(), 0, res.size());
    EXPECT_EQ(DictRecordKind(v.base), kDictKindHeader);
}

// Each rule record is found under its own event and table, in dictionary order, and under no
// other pair.
TEST_F(DictionaryLoaderTest, RulesAreFoundByTheirEventAndTable) {
    RawDict d = smallDict({});
    // The pairs are {table, event}, the order of the bytes in the record, while DictRulesOf takes
    // the event first. Tables may be mixed within one event, and table 9 is accepted although this
    // dictionary has just two tables.
    const std::pair<uint8_t, uint8_t> rules[] = {{0, 3}, {1, 3}, {0, 3}, {9, 5}, {0, 8}, {1, 8}};
    for (auto [table, event] : rules) d.add(kDictKindRule, table, event);
    std::vector<uint8_t> res = d.resource(1, 2, 1, 1, std::size(rules), 1);
    ASSERT_EQ(DictionaryLoadBytes(res.data(), res.size()), 0);
    struct Case {
        uint8_t event, table;
        // Positions count from the first rule record, not from the start of the dictionary. Event
        // 3 of table 0 is at 0 and 2 because the rule at 1 belongs to table 1.
        std::vector<uint16_t> positions;
    } cases[] = {
        {3, 0, {0, 2}}, {3, 1, {1}}, {5, 9, {3}}, {8, 0, {4}}, {8, 1, {5}},
        {3, 9, {}},     {5, 0, {}},  {6, 0, {}},  {8, 2, {}},  {255, 255, {}},
    };
    for (const Case& c : cases) {
        std::span<const uint16_t> found = DictRulesOf(c.event, c.table);
        // The span is copied into a vector because a span has no equality comparison.
        EXPECT_EQ(std::vector<uint16_t>(found.begin(), found.end()), c.positions)
            << int(c.event) << "/" << int(c.table);
    }
    DictionaryFree();
    // The same pair gave two positions before the free, so this shows that the index goes away
    // together with the records.
    EXPECT_TRUE(DictRulesOf(3, 0).empty());
}

TEST_F(DictionaryLoaderTest, RefusedResourcesLeaveNoDictionary) {
    RawDict d = smallDict({3, 8});
    // Eight records, 404 bytes, which would load. The variants below are made to break one rule
    // each, so that a refusal can be put down to that rule.
    std::vector<uint8_t> good = d.resource(1, 2, 1, 1, 2, 1);
    std::vector<uint8_t> fourBytes(good.begin(), good.begin() + 4);
    std::vector<uint8_t> shortByOne(good.begin(), good.end() - 1);
    std::vector<uint8_t> countTooHigh = d.resource(1, 2, 1, 1, 2, 1, +1);
    // The header claims three rules and so nine records in all, while the count and the data hold
    // eight.
    std::vector<uint8_t> countsDisagree = d.resource(1, 2, 1, 1, 3, 1);
    // Table 0 exists in this dictionary, yet a last table of 0 is refused. Together with the next
    // case this leaves 1 as the one value accepted for two tables.
    std::vector<uint8_t> noLastTable = d.resource(1, 2, 1, 1, 2, 0);
    std::vector<uint8_t> lastTableOutside = d.resource(1, 2, 1, 1, 2, 2);
    std::vector<uint8_t> kindOutOfPlace = good;
    // Record 3 starts at byte 4 + 3 * 50 = 154, and its first byte is its kind.
    kindOutOfPlace[4 + 3 * kDictRecordSize] = kDictKindColumn;  // second table record
    std::vector<uint8_t> noHeader = good;
    noHeader[4] = kDictKindFile;
    std::vector<uint8_t> zeroCount = good;
    wrU32(zeroCount.data(), 0);
    // The counts agree with the nine records here. What is wrong is that the rules of event 3
    // stand on both sides of the rule of event 8.
    RawDict split = smallDict({3, 8, 3});
    std::vector<uint8_t> eventsSplit = split.resource(1, 2, 1, 1, 3, 1);

    struct Case {
        const char* what;
        const std::vector<uint8_t>* bytes;
    } cases[] = {
        {"exactly 4 bytes", &fourBytes},
        {"one byte short of the count", &shortByOne},
        {"count claims a record more", &countTooHigh},
        {"header counts disagree with the count", &countsDisagree},
        {"last table 0", &noLastTable},
        {"last table beyond the tables", &lastTableOutside},
        {"a kind out of place", &kindOutOfPlace},
        {"no header first", &noHeader},
        {"count 0", &zeroCount},
        {"one event's rules apart", &eventsSplit},
    };
    for (const Case& c : cases) {
        // A good dictionary is loaded before each case, so the null base afterwards proves that a
        // refused load also drops the dictionary that was there before.
        ASSERT_EQ(DictionaryLoad(), 0);
        EXPECT_EQ(DictionaryLoadBytes(c.bytes->data(), c.bytes->size()), kDictLoadFailed) << c.what;
        EXPECT_EQ(DictView().base, nullptr) << c.what;
        // Without a dictionary the lookup gives null. With one loaded, a column that does not
        // exist gives the header record instead, as ColumnsAreDenseAndGroupedByTable checks.
        EXPECT_EQ(DictFindColumn(0, 0), nullptr) << c.what;
    }
    // The length is not 0, so it is the null pointer that has to be noticed before a byte is read.
    EXPECT_EQ(DictionaryLoadBytes(nullptr, 100), kDictLoadFailed);
}

TEST_F(DictionaryLoaderTest, HoldsAtMost1310Records) {
    // 1 header + 1 file + 2 tables + 1 column + 1 key + 1304 rules = 1310 records, 65,500 bytes.
    RawDict d = smallDict(std::vector<uint8_t>(1304, 3));
    std::vector<uint8_t> most = d.resource(1, 2, 1, 1, 1304, 1);
    ASSERT_EQ(most.size(), 4u + 65500u);
    ASSERT_EQ(DictionaryLoadBytes(most.data(), most.size()), 0);
    EXPECT_EQ(DictView().ruleCount, 1304);
    // Reading the last rule shows that the copy reaches the end of the data and was not cut short.
    EXPECT_EQ(DictRecordKind(DictView().rules + 1303), kDictKindRule);

    // One more would wrap the 16-bit byte count (to 14 bytes) and is refused.
    RawDict over = smallDict(std::vector<uint8_t>(1305, 3));
    // The header counts match the 1311 records, so size is the one reason left to refuse them. The
    // dictionary loaded above is still in place at this point, and the null base below shows that
    // it is dropped.
    std::vector<uint8_t> tooMany = over.resource(1, 2, 1, 1, 1305, 1);
    EXPECT_EQ(DictionaryLoadBytes(tooMany.data(), tooMany.size()), kDictLoadFailed);
    EXPECT_EQ(DictView().base, nullptr);
}

TEST_F(DictionaryLoaderTest, BytesBeyondTheCountAreIgnored) {
    RawDict d = smallDict({3});
    std::vector<uint8_t> res = d.resource(1, 2, 1, 1, 1, 1);
    // 77 bytes are one whole record and a part of another, so neither a full record nor a fragment
    // behind the counted ones disturbs the load. The opposite case, data shorter than the count,
    // is refused.
    res.resize(res.size() + 77, 0xEE);
    EXPECT_EQ(DictionaryLoadBytes(res.data(), res.size()), 0);
}

// ---------------------------------------------------------------------------------------------
// Content of the built-in dictionary.

class DictionaryContentTest : public ::testing::Test {
protected:
    // The tests of this suite only read the dictionary, so one load serves them all. GoogleTest
    // runs the tests of a suite together, which keeps the frees of the loader tests from falling
    // between them.
    static void SetUpTestSuite() { ASSERT_EQ(DictionaryLoad(), 0); }
    static void TearDownTestSuite() { DictionaryFree(); }
};

TEST_F(DictionaryContentTest, ResourceAndHeader) {
    std::span<const uint8_t> res = rcDictionaryResource();
    // 955 is the sum of the header counts checked below: 1 header + 18 files + 43 tables + 446
    // columns + 125 keys + 322 rules. The size is asserted first because the next line reads from
    // the data.
    ASSERT_EQ(res.size(), 4u + 955u * 50u);
    EXPECT_EQ(rdU32(res.data()), 955u);

    const DictRecord* h = DictView().base;
    EXPECT_EQ(DictRecordKind(h), kDictKindHeader);
    EXPECT_EQ(rdU32(h->bytes + 1), 0u);
    EXPECT_EQ(DictHeaderTableCount(h), 43);
    EXPECT_EQ(DictHeaderFileCount(h), 18);
    EXPECT_EQ(DictHeaderColumnCount(h), 446);
    EXPECT_EQ(DictHeaderKeyCount(h), 125);
    EXPECT_EQ(DictHeaderRuleCount(h), 322);
    EXPECT_EQ(DictHeaderLastTable(h), 42);
    EXPECT_EQ(h->bytes[14], 8);
    EXPECT_EQ(DictHeaderHighestContact(h), 59999u);
    // The two version texts are separate fields with different content, so one cannot be derived
    // from the other.
    EXPECT_EQ(DictHeaderVersion(h), "1.0751");
    EXPECT_EQ(DictHeaderVersionTail(h), "Ver 1.0718");
    // Entry i is the value expected for the role whose enum value is i, so the list has to keep
    // the order of DictFileRole.
    const uint8_t special[kDictRoleCount] = {1, 12, 13, 9, 2, 6, 8, 14, 4, 16, 0, 11, 10};
    for (int i = 0; i < kDictRoleCount; ++i)
        EXPECT_EQ(DictHeaderSpecialFile(h, static_cast<DictFileRole>(i)), special[i]) << i;
    EXPECT_EQ(DictView().lastTable, 42);
    EXPECT_EQ(DictView().tableBefore, 41);
}

TEST_F(DictionaryContentTest, FileRecords) {
    // The position in this list is the file number, which is also what the file column of kTables
    // refers to. Hotlist, with file 2, is therefore kept in PLRH.PEL.
    struct File {
        const char* name;
        uint32_t length;
        bool required;
        // A kind need not be unique: three files have kind 0. A search by kind from the front, as
        // in DictZeroRecord, stops for 0 at PLRTRAN.PEL and gives 12618 bytes.
        uint8_t kind, sequenceKey, flags;
    } files[] = {
        {"PLRDIST.PEL", 490, false, 15, 0, 0}, {"PLRC.PEL", 2038, true, 1, 7, 0},
        {"PLRH.PEL", 388, false, 4, 6, 0},     {"PLRN.PEL", 9338, false, 6, 4, 0},
        {"PLRO.PEL", 1750, false, 16, 0, 0},   {"PLRP.PEL", 282, false, 7, 3, 0},
        {"PLRQ.PEL", 500, false, 26, 0, 0},    {"PLRS.PEL", 126, false, 8, 1, 0},
        {"PLRD.PEL", 244, true, 2, 0, 0},      {"PLRW.PEL", 1394, false, 19, 0, 0},
        {"PLRY.PEL", 102, false, 18, 0, 0},    {"PLRZ.PEL", 474, false, 17, 0, 0},
        {"PLRX.PEL", 182, true, 10, 4, 0},     {"PLRTRAN.PEL", 12618, false, 0, 0, 0},
        {"PLRU.PEL", 1566, true, 9, 0, 0},     {"PLRL.PEL", 178, false, 5, 3, 0},
        {"PLRF.PEL", 16, false, 0, 0, 0},      {"_RESERVE2", 0, false, 0, 0, kDictFileReserved},
    };
    for (uint16_t n = 0; n < 18; ++n) {
        const DictRecord* f = DictFileRecord(n);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(DictRecordKind(f), kDictKindFile);
        EXPECT_EQ(DictFileNumber(f), n);
        EXPECT_EQ(DictFileName(f), files[n].name);
        EXPECT_EQ(DictFileRecordLength(f), files[n].length) << files[n].name;
        EXPECT_EQ(DictFileRequired(f), files[n].required) << files[n].name;
        EXPECT_EQ(DictFileKind(f), files[n].kind) << files[n].name;
        EXPECT_EQ(DictFileSequenceKey(f), files[n].sequenceKey) << files[n].name;
        EXPECT_EQ(DictFileFlags(f), files[n].flags) << files[n].name;
        // The fields of a file record end before byte 26, and the rest is filler.
        for (size_t i = 26; i < kDictRecordSize; ++i) EXPECT_EQ(f->bytes[i], ' ');
    }
    // File numbers run from 0 to 17, and the first number past them gives null.
    EXPECT_EQ(DictFileRecord(18), nullptr);
}

struct TableRow {
    const char* name;
    uint8_t file, flags, rights;
    // The count in group mode, with the group-only columns included. It is signed to match what
    // TableColumnCount returns.
    int16_t columns;
    uint32_t combined;
};
// The row number is the table number, and the tests below use such numbers directly: 3 is Client,
// 8 Opportunity, 10 Team, 38 Seq. A row put in or moved would shift the meaning of those numbers.
// The four names that start with an asterisk, tables 31 to 34, have no columns.
const TableRow kTables[43] = {
    {"Activity", 11, 156, 8, 11, 0},
    {"Address", 1, 158, 7, 23, 0},
    {"Appointments", 5, 92, 0, 25, 0},
    {"Client", 1, 32, 1, 47, 0},
    {"Company", 1, 220, 1, 28, 0},
    {"Hotlist", 2, 92, 0, 23, 0},
    {"Notes", 3, 220, 5, 11, 0},
    {"OppActivity", 6, 220, 9, 21, 0},
    {"Opportunity", 4, 220, 9, 25, 0},
    {"People", 1, 220, 1, 35, 0},
    {"Team", 0, 32, 9, 6, 0},
    {"Saved_List", 17, 0, 0, 11, 0},
    {"Step", 11, 156, 8, 9, 0},
    {"Step_Activity_Link", 10, 140, 8, 4, 0},
    {"Strategy", 9, 156, 8, 10, 0},
    {"Role_Standing_Link", 10, 140, 8, 4, 0},
    {"Strategy_Step_Link", 10, 140, 8, 5, 0},
    {"Strategy_Success_Factor_Link", 10, 140, 8, 5, 0},
    {"Role", 11, 156, 8, 5, 0},
    {"Standing_For_Success_Factor", 11, 156, 8, 7, 0},
    {"Standing_For_Role", 11, 156, 8, 7, 0},
    {"Success_Factor_Standing_Link", 10, 140, 8, 4, 0},
    {"Success_Factor", 11, 156, 8, 6, 0},
    {"Strategy_Role_Link", 10, 140, 8, 5, 0},
    {"Reasons", 11, 156, 8, 5, 0},
    {"OppComp", 6, 220, 9, 8, 0},
    {"OppStep", 6, 220, 9, 11, 0},
    {"OppSuccessFactor", 6, 220, 9, 9, 0},
    {"OppRole", 6, 220, 9, 8, 0},
    {"OppContact", 6, 220, 9, 9, 0},
    {"Prob_Close_Range", 11, 156, 8, 8, 0},
    {"*0_NO_DEBUG", 17, 0, 0, 0, 0},
    {"*2_DEBUG_LEVEL_2", 17, 0, 0, 0, 0},
    {"*3_DEBUG_LEVEL_3", 17, 0, 0, 0, 0},
    {"*5_DEBUG_LEVEL_5", 17, 0, 0, 0, 0},
    {"UDF_List", 12, 32, 4, 12, 0},
    {"UDF_Table_Item", 12, 136, 4, 5, 0},
    {"SoftLock", 8, 137, 4, 3, 0},
    {"Seq", 16, 33, 1, 2, 0},
    {"Security_Group", 14, 33, 0, 2, 0},
    {"Related_Entries", 6, 220, 1, 11, 0},
    {"Combined_Opp_User_Fields", 8, 12, 3, 8, 3362},
    {"Combined_Client_User_Fields", 8, 12, 3, 8, 3362},
};

TEST_F(DictionaryContentTest, TableRecordsAndColumnCounts) {
    for (uint16_t t = 0; t < 43; ++t) {
        const DictRecord* r = DictTableRecord(t);
        ASSERT_NE(r, nullptr);
        const TableRow& want = kTables[t];
        EXPECT_EQ(DictRecordKind(r), kDictKindTable);
        EXPECT_EQ(DictTableNumber(r), t);
        EXPECT_EQ(DictTableName(r), want.name);
        EXPECT_EQ(DictTableFile(r), want.file) << want.name;
        EXPECT_EQ(DictTableFlags(r), want.flags) << want.name;
        EXPECT_EQ(DictTableRightsSlot(r), want.rights) << want.name;
        EXPECT_EQ(DictTableCombinedLength(r), want.combined) << want.name;
        EXPECT_EQ(TableColumnCount(true, t), want.columns) << want.name;
    }
    EXPECT_EQ(DictTableRecord(43), nullptr);
    // Outside group mode the count stops before the group-only Private and Owner_Id.
    EXPECT_EQ(TableColumnCount(false, 6), 9);
    // UDF_List has 12 columns in group mode, so two of them are group-only, as in Notes with 11
    // against 9.
    EXPECT_EQ(TableColumnCount(false, 35), 10);
    // Client has 47 columns in both modes because none of its columns is group-only.
    EXPECT_EQ(TableColumnCount(false, 3), 47);
}

TEST_F(DictionaryContentTest, NamesEndAtTheirNul) {
    const DictRecord* oppActivity = DictTableRecord(7);
    const DictRecord* seq = DictTableRecord(38);
    EXPECT_EQ(DictTableName(oppActivity), "OppActivity");
    EXPECT_EQ(DictTableName(seq), "Seq");
    // The name starts at byte 5. "OppActivity" and its NUL take 12 bytes, and behind them the
    // field still holds other text. Reading the field to its full width would therefore give a
    // wrong name.
    EXPECT_EQ(std::memcmp(oppActivity->bytes + 5 + 12, "Factor", 6), 0);
    EXPECT_EQ(std::memcmp(seq->bytes + 5 + 4, "erved8", 6), 0);
}

TEST_F(DictionaryContentTest, ColumnsAreDenseAndGroupedByTable) {
    const DictionaryView& v = DictView();
    ASSERT_EQ(v.columnCount, 446);
    int total = 0;
    for (uint16_t t = 0; t < 43; ++t) {
        for (uint16_t c = 0; c < static_cast<uint16_t>(kTables[t].columns); ++c) {
            // total is the number of columns passed so far and thus the position where this one
            // must stand. A gap, a duplicate or a swapped pair breaks the match.
            const DictRecord* col = DictFindColumn(t, c);
            ASSERT_EQ(DictRecordKind(col), kDictKindColumn) << kTables[t].name << " " << c;
            // In dictionary order, table by table, column by column.
            EXPECT_EQ(col, v.columns + total) << kTables[t].name << " " << c;
            ++total;
        }
        // The first column number past the end gives the header record, not null, so a caller has
        // to test the kind of what it gets. For a table without columns this tests column 0.
        EXPECT_EQ(DictRecordKind(DictFindColumn(t, kTables[t].columns)), kDictKindHeader);
    }
    EXPECT_EQ(total, 446);
    // Group-only columns come last in their tables.
    for (uint16_t i = 0; i + 1 < v.columnCount; ++i) {
        const DictRecord* a = v.columns + i;
        const DictRecord* b = v.columns + i + 1;
        // Comparing neighbours is enough: once a group-only column appears, the next one in the
        // same table must be group-only too, and so on to the end of the table. That order lets
        // the count outside group mode simply stop early.
        if ((DictColumnFlags(a) & kDictColumnGroupOnly) &&
            DictColumnTable(a) == DictColumnTable(b)) {
            EXPECT_TRUE(DictColumnFlags(b) & kDictColumnGroupOnly) << DictColumnName(b);
        }
    }
}

TEST_F(DictionaryContentTest, ColumnFieldsOfSampleColumns) {
    struct Sample {
        uint16_t table, column;
        const char* name;
        uint8_t type;
        uint16_t length, offset;
        uint8_t storage;
        uint16_t storageLength;
        uint8_t deflt, valid, flags, related, check;
    } samples[] = {
        {11, 8, "Key_Number", 3, 2, 65528, 0, 0, 0, 0, 0, 0, 0},
        {3, 8, "Name", 104, 59, 52, 11, 60, 0, 0, 0, 0, 0},
        {3, 32, "Mr/Ms", 104, 39, 582, 11, 40, 0, 0, 0, 0, 0},
        {6, 8, "Text", 12, 9215, 122, 6, 9216, 0, 3, 71, 0, 0},
        {42, 4, "Look_up", 12, 3000, 94, 12, 29, 0, 11, 7, 0, 0},
        {38, 0, "Table_Name", 104, 34, 0, 19, 2, 0, 0, 0, 0, 0},
        {38, 1, "Sequence_Number", 4, 4, 2, 18, 4, 0, 0, 0, 0, 0},
        {2, 3, "App_Date", 101, 8, 20, 1, 4, 1, 0, 7, 0, 0},
        {2, 4, "App_Time", 102, 6, 24, 9, 4, 2, 0, 7, 0, 0},
        {8, 17, "Cost", 7, 8, 446, 2, 8, 0, 24, 6, 8, 24},
        {9, 2, "Record_Type", 104, 2, 8, 8, 2, 0, 0, 0, 6, 18},
        {4, 3, "Owner_Id", 104, 11, 10, 11, 12, 3, 36, 14, 4, 25},
        {35, 4, "Len_Precision", 3, 2, 16, 7, 1, 6, 0, 0, 0, 0},
        {37, 2, "Locked", 3, 2, 26, 17, 2, 0, 4, 6, 0, 0},
        {39, 1, "Group_Name", 104, 39, 20, 21, 40, 0, 0, 0, 0, 0},
        {1, 7, "Name", 104, 59, 52, 11, 60, 0, 3, 7, 6, 21},
    };
    for (const Sample& s : samples) {
        const DictRecord* c = DictFindColumn(s.table, s.column);
        // A wrong number would give the header record, whose bytes would then be read as column
        // fields, so the kind is asserted first.
        ASSERT_EQ(DictRecordKind(c), kDictKindColumn) << s.name;
        EXPECT_EQ(DictColumnName(c), s.name);
        EXPECT_EQ(DictColumnType(c), s.type) << s.name;
        EXPECT_EQ(DictColumnLength(c), s.length) << s.name;
        EXPECT_EQ(DictColumnOffset(c), s.offset) << s.name;
        EXPECT_EQ(DictColumnStorageType(c), s.storage) << s.name;
        EXPECT_EQ(DictColumnStorageLength(c), s.storageLength) << s.name;
        EXPECT_EQ(DictColumnDefaultKind(c), s.deflt) << s.name;
        EXPECT_EQ(DictColumnValidation(c), s.valid) << s.name;
        EXPECT_EQ(DictColumnFlags(c), s.flags) << s.name;
        EXPECT_EQ(DictColumnRelated(c), s.related) << s.name;
        EXPECT_EQ(DictColumnCheck(c), s.check) << s.name;
    }
}

TEST_F(DictionaryContentTest, KeysFollowTheFlagsRule) {
    const DictionaryView& v = DictView();
    ASSERT_EQ(v.keyCount, 125);
    std::map<uint16_t, std::vector<const DictRecord*>> byTable;
    for (uint16_t i = 0; i < v.keyCount; ++i) {
        const DictRecord* k = v.keys + i;
        uint16_t table = DictKeyTable(k);
        byTable[table].push_back(k);
        // The key was added to its table just before, so the size is its number counted from 1.
        // Keys of a table must therefore appear in the order 1, 2, 3 without gaps.
        EXPECT_EQ(DictKeyIndex(k), byTable[table].size()) << "table " << table;
        uint8_t segments = DictKeySegmentCount(k);
        ASSERT_GE(segments, 1);
        ASSERT_LE(segments, kDictMaxSegments);
        // Keys of kDictCategoryKeyTable are held to a fixed limit of 5 columns, numbers 0 to 4,
        // instead of a count from the dictionary.
        int16_t columns = table == kDictCategoryKeyTable ? 5 : TableColumnCount(true, table);
        for (unsigned s = 0; s < segments; ++s)
            EXPECT_LT(DictKeySegment(k, s), columns) << "table " << table;
        // Unused segments are 0, which is also a valid column number, so only the segment count
        // tells where the list ends.
        for (unsigned s = segments; s < kDictMaxSegments; ++s) EXPECT_EQ(DictKeySegment(k, s), 0);
        for (size_t b = 28; b < kDictRecordSize; ++b) EXPECT_EQ(k->bytes[b], ' ');
    }
    // This needs a second pass, since the keys of a table can be judged together only once they
    // have been collected.
    for (const auto& [table, keys] : byTable) {
        int primary = 0, other = 0;
        for (const DictRecord* k : keys) {
            uint8_t f = DictKeyFlags(k);
            EXPECT_TRUE(f == 5 || f == 1 || f == 0) << "table " << table;
            if (f == 5) ++primary;
            if (f != 5) ++other;
        }
        if (table == 10) {  // Team: two keys allowing duplicates
            EXPECT_EQ(primary, 0);
            ASSERT_EQ(keys.size(), 2u);
            // The OR of both flags is 0 only if each of them is 0.
            EXPECT_EQ(DictKeyFlags(keys[0]) | DictKeyFlags(keys[1]), 0);
        } else if (table == 38) {  // Seq: one unique key
            ASSERT_EQ(keys.size(), 1u);
            EXPECT_EQ(DictKeyFlags(keys[0]), kDictKeyUnique);
        } else if (table == 41 || table == 42) {  // combined tables: one key with duplicates
            ASSERT_EQ(keys.size(), 1u);
            EXPECT_EQ(DictKeyFlags(keys[0]), 0);
        } else {
            // Apart from the tables handled above, exactly one key of a table has flags 5. The
            // others have 1 or 0.
            EXPECT_EQ(primary, 1) << "table " << table;
        }
    }
    // Sample: Hotlist key 2 on Btrieve key 1 with seven segments.
    const DictRecord* k = byTable[5][1];
    // The Btrieve key number is a field of its own, next to the number within the table: 1 here
    // for the key that DictKeyIndex counts as 2.
    EXPECT_EQ(DictKeyBtrieveKey(k), 1);
    ASSERT_EQ(DictKeySegmentCount(k), 7);
    // The order of the segments is part of the key and need not follow the column numbers: column
    // 10 comes before 8 and 9.
    const uint16_t want[7] = {2, 5, 6, 7, 10, 8, 9};
    for (unsigned s = 0; s < 7; ++s) EXPECT_EQ(DictKeySegment(k, s), want[s]);
    // Tables get into the map through their key records, so this is the number of tables that have
    // at least one key.
    EXPECT_EQ(byTable.size(), 39u);
}

// Rule records per table and event: events 3, 5, 6, 7, 8, 9, 10.
struct RuleCounts {
    uint8_t table;
    // counts[i] belongs to the event kEvents[i]. The row {8, {0, 0, 2, ...}} says that table 8 has
    // two rules for event 6.
    int counts[7];
};
// Tables without rules, such as 11 and 38, are left out, and the test fails if a rule turns up for
// a table not listed. Rows 43 and 44 lie beyond the last table of the dictionary, which is 42.
const RuleCounts kRuleCounts[] = {
    {0, {1, 0, 0, 1, 2, 0, 1}},  {1, {3, 0, 0, 1, 7, 2, 1}},  {2, {1, 3, 1, 1, 4, 1, 0}},
    {3, {1, 0, 0, 0, 0, 0, 0}},  {4, {2, 1, 0, 1, 11, 6, 2}}, {5, {2, 3, 1, 1, 5, 1, 0}},
    {6, {3, 1, 0, 1, 3, 1, 1}},  {7, {3, 0, 0, 3, 8, 1, 2}},  {8, {0, 0, 2, 4, 4, 3, 3}},
    {9, {2, 1, 0, 0, 13, 7, 2}}, {10, {1, 0, 0, 0, 0, 0, 0}}, {12, {1, 0, 0, 1, 2, 0, 2}},
    {13, {1, 0, 0, 0, 7, 0, 2}}, {14, {1, 0, 0, 1, 1, 0, 2}}, {15, {1, 0, 0, 0, 7, 0, 1}},
    {16, {1, 0, 0, 1, 6, 0, 2}}, {17, {1, 0, 0, 2, 5, 0, 1}}, {18, {1, 0, 0, 1, 3, 0, 2}},
    {19, {1, 0, 0, 1, 3, 0, 1}}, {20, {1, 0, 0, 1, 3, 0, 1}}, {21, {1, 0, 0, 0, 7, 0, 1}},
    {22, {1, 0, 0, 1, 3, 0, 3}}, {23, {1, 0, 0, 2, 5, 0, 1}}, {24, {1, 0, 0, 1, 1, 0, 0}},
    {25, {2, 0, 0, 0, 6, 0, 1}}, {26, {2, 1, 0, 1, 5, 0, 1}}, {27, {2, 0, 0, 1, 8, 0, 1}},
    {28, {2, 0, 0, 1, 5, 0, 1}}, {29, {2, 0, 0, 1, 7, 1, 2}}, {30, {1, 0, 0, 1, 4, 1, 1}},
    {35, {2, 0, 0, 0, 0, 0, 0}}, {36, {1, 0, 0, 0, 2, 0, 1}}, {37, {0, 0, 0, 1, 0, 0, 0}},
    {40, {3, 0, 0, 0, 8, 0, 0}}, {41, {2, 0, 0, 0, 0, 0, 0}}, {42, {2, 0, 0, 0, 0, 0, 0}},
    {43, {0, 0, 0, 1, 1, 0, 0}}, {44, {0, 0, 0, 2, 2, 0, 0}},
};
// In ascending order, so comparing positions gives the same result as comparing event numbers. The
// ordering test below relies on this.
const uint8_t kEvents[7] = {3, 5, 6, 7, 8, 9, 10};

int eventIndex(uint8_t event) {
    for (int i = 0; i < 7; ++i)
        if (kEvents[i] == event) return i;
    // An event outside the list gives -1, which must not be used as an index. The count test
    // asserts against it first.
    return -1;
}

TEST_F(DictionaryContentTest, RuleCountsPerTableAndEvent) {
    const DictionaryView& v = DictView();
    ASSERT_EQ(v.ruleCount, 322);
    std::map<uint8_t, std::array<int, 7>> found;
    int perEvent[7] = {};
    for (uint16_t i = 0; i < v.ruleCount; ++i) {
        const DictRecord* r = v.rules + i;
        int e = eventIndex(DictRuleEvent(r));
        ASSERT_GE(e, 0) << "rule " << i;
        // A table met for the first time gets a row of zeros from the map, so the counts need no
        // set-up.
        found[DictRuleTable(r)][e] += 1;
        perEvent[e] += 1;
        EXPECT_EQ(DictRuleSubKey(r), 0);
    }
    std::set<uint8_t> tables;
    for (const RuleCounts& rc : kRuleCounts) {
        tables.insert(rc.table);
        for (int e = 0; e < 7; ++e)
            EXPECT_EQ(found[rc.table][e], rc.counts[e])
                << "table " << int(rc.table) << " event " << int(kEvents[e]);
    }
    // The loop above finds rules missing from the dictionary, and this one finds tables that are
    // too many. Rows the loop itself added to the map belong to listed tables and do no harm here.
    for (const auto& [table, counts] : found) EXPECT_TRUE(tables.count(table)) << int(table);
    // These are the sums of the columns of kRuleCounts, and together they make the 322 rules.
    const int totals[7] = {53, 10, 4, 34, 158, 24, 39};
    for (int e = 0; e < 7; ++e) EXPECT_EQ(perEvent[e], totals[e]) << int(kEvents[e]);
    // The index of the rules by event and table holds the same records.
    for (uint8_t event : kEvents)
        for (const RuleCounts& rc : kRuleCounts)
            EXPECT_EQ(DictRulesOf(event, rc.table).size(),
                      static_cast<size_t>(found[rc.table][eventIndex(event)]))
                << "table " << int(rc.table) << " event " << int(event);
}

TEST_F(DictionaryContentTest, RulesAreOrderedAndWellFormed) {
    // The codes the rule interpreter carries out; any other code fails every write it meets.
    const std::set<uint16_t> known = {
        1,   2,   3,   6,   7,   8,   9,   10,  11,  13,  14,  15,  16,  101, 102, 103, 202, 203,
        204, 301, 304, 307, 308, 310, 311, 312, 313, 314, 317, 318, 319, 401, 402, 403, 404, 405,
        406, 407, 408, 410, 411, 412, 413, 414, 416, 417, 418, 420, 421, 422, 423, 424, 425, 426,
        427, 430, 431, 432, 501, 502, 503, 505, 507, 510, 511, 512, 513, 514, 515, 516, 517, 518,
        519, 601, 602, 603, 604, 605, 606, 607, 608, 609, 610, 611, 614, 615};
    const DictionaryView& v = DictView();
    for (uint16_t i = 0; i < v.ruleCount; ++i) {
        const DictRecord* r = v.rules + i;
        EXPECT_TRUE(known.count(DictRuleCode(r))) << "rule " << i << " code " << DictRuleCode(r);
        // The fields of a rule record end before byte 42.
        for (size_t b = 42; b < kDictRecordSize; ++b) EXPECT_EQ(r->bytes[b], ' ');
        // Context columns are columns of the rule's own table, the context table a table.
        uint8_t table = DictRuleTable(r);
        // Three zeros mean that the rule has no context. Otherwise entry 0 is a table and entries
        // 1 and 2 are columns of the rule's own table: {3, 6, 6} on a rule of table 8 names table
        // 3 and column 6 of table 8, twice.
        if (DictRuleContext(r, 0) || DictRuleContext(r, 1) || DictRuleContext(r, 2)) {
            EXPECT_LT(DictRuleContext(r, 0), 43) << "rule " << i;
            // Tables 43 and 44 have no table record to count columns from, so their limit is fixed
            // at 5.
            int16_t columns = table <= 42 ? TableColumnCount(true, table) : 5;
            EXPECT_LT(DictRuleContext(r, 1), columns) << "rule " << i;
            EXPECT_LT(DictRuleContext(r, 2), columns) << "rule " << i;
        }
        // The first rule has no record before it to compare with.
        if (i == 0) continue;
        const DictRecord* p = r - 1;
        auto key = [](const DictRecord* x) {
            // Tuples compare from left to right: by event, then table, then step.
            return std::make_tuple(eventIndex(DictRuleEvent(x)), DictRuleTable(x), DictRuleStep(x));
        };
        // Equal keys are allowed, because several rules may share a step: event 3 of table 6 has
        // codes 9 and 10 both at step 3.
        EXPECT_LE(key(p), key(r)) << "rule " << i;
    }
}

// Rule records whose every value is fixed by the product's layout: they must stand verbatim.
struct LiteralRule {
    uint8_t event, table, step;
    uint16_t code;
    // Trailing zeros may be left out here, since matches() takes missing parameters as 0.
    std::vector<uint16_t> params;
    uint8_t context[3];
};
// The last test picks entries 15 and 16 by position, so a new entry placed before them would make
// it compare the wrong rules.
const LiteralRule kLiteralRules[26] = {
    {3, 1, 0, 9, {24, 48, 0, 22, 10, 1}, {0, 0, 0}},
    {3, 1, 1, 1, {8, 1, 10, 51}, {0, 0, 0}},
    {3, 1, 2, 1, {8, 1, 10, 53}, {0, 0, 0}},
    {3, 6, 2, 16, {58, 64, 9216, 8, 60}, {0, 0, 0}},
    {3, 6, 3, 9, {20, 44, 0, 48, 60, 2}, {0, 0, 0}},
    {3, 6, 3, 10, {8, 20}, {0, 0, 0}},
    {3, 7, 0, 11, {8, 32, 1, 102, 1}, {0, 0, 0}},
    {3, 7, 0, 2, {42, 1, 5, 1}, {0, 0, 0}},
    {3, 7, 3, 15, {}, {0, 0, 0}},
    {3, 42, 0, 14, {}, {0, 0, 0}},
    {3, 42, 2, 9, {0, 24, 0, 22, 10}, {0, 0, 0}},
    {5, 2, 0, 101, {28, 4, 20}, {0, 0, 0}},
    {5, 2, 1, 101, {32, 4, 24}, {0, 0, 0}},
    {5, 2, 2, 101, {40, 4, 24}, {0, 0, 0}},
    {5, 26, 0, 102, {84, 72, 88}, {0, 0, 0}},
    {6, 8, 0, 202, {466, 462, 3}, {0, 0, 0}},
    {6, 8, 1, 202, {470, 462, 3}, {0, 0, 0}},
    {7, 8, 0, 308, {34, 26, 60, 26, 22, 2, 44, 8, 1}, {0, 0, 0}},
    {7, 8, 1, 301, {60, 32000, 0, 0, 1}, {3, 6, 6}},
    {7, 8, 1, 307, {98, 9, 1, 4, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {14, 9, 9}},
    {7, 8, 2, 307, {440, 11, 1, 4, 3, 0, 12, 10, 11, 12, 0, 0, 0, 0, 0, 1}, {24, 14, 14}},
    {10, 22, 0, 603, {8, 10, 5, 4, 0, 1}, {17, 2, 2}},
    {10, 22, 1, 605, {14}, {0, 0, 0}},
    {10, 22, 2, 604, {8, 10, 1, 4}, {0, 0, 0}},
    {10, 29, 20, 610, {8, 26, 4, 1, 86}, {0, 0, 0}},
    {10, 29, 99, 614, {106, 114, 8}, {0, 0, 0}},
};

bool matches(const DictRecord* r, const LiteralRule& want) {
    if (DictRuleEvent(r) != want.event || DictRuleTable(r) != want.table ||
        DictRuleStep(r) != want.step || DictRuleCode(r) != want.code)
        return false;
    // With params {14} the first parameter must be 14 and the rest 0, so a stray value behind the
    // listed ones is a mismatch too.
    for (unsigned p = 0; p < kDictRuleParams; ++p)
        if (DictRuleParam(r, p) != (p < want.params.size() ? want.params[p] : 0)) return false;
    for (unsigned c = 0; c < 3; ++c)
        if (DictRuleContext(r, c) != want.context[c]) return false;
    return true;
}

TEST_F(DictionaryContentTest, PublishedRuleRecordsAreVerbatim) {
    const DictionaryView& v = DictView();
    for (const LiteralRule& want : kLiteralRules) {
        int hits = 0;
        for (uint16_t i = 0; i < v.ruleCount; ++i) hits += matches(v.rules + i, want) ? 1 : 0;
        // Exactly one hit is wanted, so a record that appears twice fails just like one that is
        // missing.
        EXPECT_EQ(hits, 1) << "event " << int(want.event) << " table " << int(want.table)
                           << " step " << int(want.step) << " code " << want.code;
    }
    // The two rule records of the Opportunity's event 6 are the whole event for that table,
    // in that order.
    const DictRecord* first = nullptr;
    // The condition on first ends the loop at the first match, before a later rule can replace it.
    for (uint16_t i = 0; i < v.ruleCount && !first; ++i)
        if (DictRuleEvent(v.rules + i) == 6 && DictRuleTable(v.rules + i) == 8) first = v.rules + i;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(matches(first, kLiteralRules[15]));
    // The rules are sorted by event and table, so the second one is the direct neighbour of the
    // first. That there are just these two follows from the count of 2 in kRuleCounts.
    EXPECT_TRUE(matches(first + 1, kLiteralRules[16]));
}

}  // namespace
