// Tests of the string table: ordering and lookup, the SQLSTATE prefixes that diagnostics take
// from their message texts, and a set of texts that callers and users see verbatim.
#include "resources/string_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

bool isStateChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// Five letters or digits, at least one of them a digit: the shape of "S1000...", "01004...".
// Lower-case letters count here so that a mistyped state is caught rather than skipped.
bool looksLikeSqlState(const char* text) {
    bool digit = false;
    for (int i = 0; i < 5; ++i) {
        char c = text[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool num = c >= '0' && c <= '9';
        if (!letter && !num) return false;
        digit = digit || num;
    }
    return digit;
}

// A two-character class and a three-character subclass, each of [0-9A-Z].
bool hasValidSqlState(const char* text) {
    for (int i = 0; i < 5; ++i)
        if (!isStateChar(text[i])) return false;
    return true;
}

bool inAny(uint32_t id, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
    for (auto [lo, hi] : ranges)
        if (id >= lo && id <= hi) return true;
    return false;
}

TEST(StringTable, IdsStrictlyAscendAndEveryEntryIsFound) {
    uint32_t count = rcStringTableCount();
    ASSERT_GT(count, 700u);
    uint32_t previous = 0;
    for (uint32_t pos = 0; pos < count; ++pos) {
        uint32_t id = 0;
        const char* text = nullptr;
        ASSERT_TRUE(rcStringTableEntry(pos, &id, &text));
        ASSERT_NE(text, nullptr);
        if (pos > 0) {
            EXPECT_LT(previous, id) << "id " << id << " out of order or repeated";
        }
        previous = id;
        EXPECT_EQ(rcStringTableFind(id), text) << id;
        EXPECT_GT(std::strlen(text), 0u) << id;
        // The message loader hands out 256 characters at most.
        EXPECT_LE(std::strlen(text), 256u) << id;
    }
    EXPECT_FALSE(rcStringTableEntry(count, nullptr, nullptr));
    // Ids without a text: below the first entry, in gaps, and past the last entry.
    for (uint32_t id : {0u, 256u, 594u, 5007u, 11018u, 11202u, 11350u, 65535u})
        EXPECT_EQ(rcStringTableFind(id), nullptr) << id;
}

TEST(StringTable, SqlStatesAreWellFormedAndWhereDiagnosticsNeedThem) {
    for (uint32_t pos = 0; pos < rcStringTableCount(); ++pos) {
        uint32_t id = 0;
        const char* text = nullptr;
        ASSERT_TRUE(rcStringTableEntry(pos, &id, &text));
        std::string where = std::to_string(id) + " \"" + text + "\"";
        if (looksLikeSqlState(text)) {
            EXPECT_TRUE(hasValidSqlState(text)) << where;
        }
        // Ids posted as diagnostics take their SQLSTATE from the first five characters.
        if (inAny(id, {{5100, 5182}, {11002, 11090}, {11401, 11495}})) {
            EXPECT_TRUE(hasValidSqlState(text)) << where;
        }
        // Detail texts and format strings are never posted by id and carry no state.
        if (inAny(id, {{1501, 1536}, {4002, 4014}, {5001, 5009}, {11204, 11358}, {513, 599}})) {
            EXPECT_FALSE(looksLikeSqlState(text)) << where;
        }
    }
}

TEST(StringTable, TextsMatchTheSystemsOwnWording) {
    struct Case {
        uint32_t id;
        const char* text;
    };
    const Case cases[] = {
        {5144, "S1010Function sequence error."},
        {5102, "01004Data truncated."},
        {5181, "08004Key value must not contain any of the following characters: "
               "[ ] { } ( ) , ; ? * = ! @"},
        {5197, "[Pelorinth]"},
        {5198, "[ODBC Driver]"},
        {5199, "[Btrieve Database]"},
        {11002, "S1000API not supported"},
        {11028, "S1000Can't build key for this sort order.."},
        {11436, "S1000"},
        {11482, "S1000'Invalid row-count in subquery."},
        {574, "Null is invalid for : "},                       // CRM code -4425
        {590, "Bad/missing  PLRU.PEL"},                        // CRM code -4409
        {899, "Btrieve warning 300: Record size error.  Please check that dictionary agrees "
              "with data files, and use Verify Database to update report."},
        {4014, "File already exists."},
        {1533, "Maximum number of %s result columns exceeded."},
        {307, "NOT LIKE"},
        {279, "="},
        {1134, "FullSelectStmt"},
        {1410, "USESTMT"},
        {11353, "CODEPAGE"},
        {30106, "TIME    "},
    };
    for (const Case& c : cases) {
        const char* text = rcStringTableFind(c.id);
        ASSERT_NE(text, nullptr) << c.id;
        EXPECT_STREQ(text, c.text) << c.id;
    }
}

}  // namespace
