// Tests of the product's file specification table: every file once with the dictionary's record
// length, segments inside the records (inside the part every record has, for files written
// with their exact length), dense keys within the key buffer, the owner name of the user file
// only, and the keys that the layer's code reads with the shapes it reads them.
#include "crm/product_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using T = BtrKeyType;

struct Seg {
    T type;
    uint16_t offset;
    uint16_t length;
};

const BtrFileSpec& spec(const char* name) {
    const BtrFileSpec* s = CrmFileSpecFind(name);
    EXPECT_NE(s, nullptr) << name;
    static const BtrFileSpec none;
    return s ? *s : none;
}

// Compares a key's segments with the expected (type, offset, length) list.
void expectKey(const char* file, size_t key, std::vector<Seg> expected, bool duplicates) {
    const BtrFileSpec& s = spec(file);
    ASSERT_LT(key, s.keys.size()) << file;
    const BtrKeySpec& k = s.keys[key];
    EXPECT_EQ(k.duplicates, duplicates) << file << " key " << key;
    ASSERT_EQ(k.segments.size(), expected.size()) << file << " key " << key;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(k.segments[i].type, expected[i].type) << file << " key " << key << " seg " << i;
        EXPECT_EQ(k.segments[i].offset, expected[i].offset)
            << file << " key " << key << " seg " << i;
        EXPECT_EQ(k.segments[i].length, expected[i].length)
            << file << " key " << key << " seg " << i;
    }
}

uint32_t keyLength(const BtrKeySpec& key) {
    uint32_t n = 0;
    for (const BtrKeySegment& s : key.segments) n += s.length;
    return n;
}

TEST(FileSpecs, EveryProductFileOnceWithItsRecordLength) {
    struct File {
        const char* name;
        uint16_t length;
        bool variable;
    } files[] = {
        {"PLRDIST.PEL", 490, false}, {"PLRC.PEL", 2038, false},    {"PLRH.PEL", 388, true},
        {"PLRN.PEL", 9338, true},    {"PLRO.PEL", 1750, true},     {"PLRP.PEL", 282, false},
        {"PLRQ.PEL", 500, true},     {"PLRS.PEL", 126, false},     {"PLRD.PEL", 244, false},
        {"PLRW.PEL", 1394, true},    {"PLRY.PEL", 102, true},      {"PLRZ.PEL", 474, true},
        {"PLRX.PEL", 182, false},    {"PLRTRAN.PEL", 12618, true}, {"PLRU.PEL", 1566, false},
        {"PLRL.PEL", 178, false},    {"PLRF.PEL", 16, false}};
    const auto& specs = CrmFileSpecs();
    ASSERT_EQ(specs.size(), std::size(files));
    std::set<std::string> names;
    for (size_t i = 0; i < specs.size(); ++i) {
        EXPECT_EQ(specs[i].fileName, files[i].name);
        EXPECT_EQ(specs[i].recordLength, files[i].length) << files[i].name;
        EXPECT_EQ(specs[i].variableLength, files[i].variable) << files[i].name;
        EXPECT_TRUE(names.insert(specs[i].fileName).second) << specs[i].fileName;
    }
    EXPECT_EQ(CrmFileSpecFind("plrc.pel"), &specs[1]);
    EXPECT_EQ(CrmFileSpecFind("_RESERVE2"), nullptr);
    EXPECT_EQ(CrmFileSpecFind("PLRC"), nullptr);
}

TEST(FileSpecs, SegmentsAreTypedAndLieInsideTheRecord) {
    // Files written with their exact length: the shortest record still holds every key.
    struct Shortest {
        const char* name;
        uint16_t length;
    } shortest[] = {{"PLRH.PEL", 268}, {"PLRN.PEL", 58},  {"PLRO.PEL", 734}, {"PLRQ.PEL", 246},
                    {"PLRW.PEL", 370}, {"PLRY.PEL", 102}, {"PLRZ.PEL", 220}, {"PLRTRAN.PEL", 96}};
    for (const BtrFileSpec& s : CrmFileSpecs()) {
        uint16_t limit = s.recordLength;
        for (const Shortest& v : shortest)
            if (s.fileName == v.name) limit = v.length;
        ASSERT_FALSE(s.keys.empty()) << s.fileName;
        for (size_t k = 0; k < s.keys.size(); ++k) {
            const BtrKeySpec& key = s.keys[k];
            ASSERT_FALSE(key.segments.empty()) << s.fileName << " key " << k;
            EXPECT_LE(keyLength(key), 255u) << s.fileName << " key " << k;
            for (const BtrKeySegment& seg : key.segments) {
                std::string where =
                    s.fileName + " key " + std::to_string(k) + " at " + std::to_string(seg.offset);
                EXPECT_GT(seg.length, 0) << where;
                EXPECT_LE(seg.offset + seg.length, limit) << where;
                switch (seg.type) {
                    case T::kUnsigned:
                    case T::kSigned:
                        EXPECT_TRUE(seg.length == 1 || seg.length == 2 || seg.length == 4) << where;
                        break;
                    case T::kDate:
                    case T::kTime: EXPECT_EQ(seg.length, 4) << where; break;
                    case T::kDouble: EXPECT_EQ(seg.length, 8) << where; break;
                    case T::kFixedText:
                    case T::kZText: break;
                }
                if (seg.caseInsensitive) {
                    EXPECT_TRUE(seg.type == T::kZText || seg.type == T::kFixedText) << where;
                }
            }
        }
        EXPECT_FALSE(s.variableLength && s.recordLength == 0) << s.fileName;
    }
}

TEST(FileSpecs, OnlyTheUserFileHasAnOwnerName) {
    for (const BtrFileSpec& s : CrmFileSpecs()) {
        if (s.fileName == "PLRU.PEL") {
            EXPECT_EQ(s.ownerSetting, kUserFileOwnerSetting);
            EXPECT_EQ(s.ownerDefault, "KLOVUD");
        } else {
            EXPECT_TRUE(s.ownerSetting.empty()) << s.fileName;
            EXPECT_TRUE(s.ownerDefault.empty()) << s.fileName;
        }
    }
    EXPECT_STREQ(kUserFileGroupOwnerDefault, "QUENFARB");
    EXPECT_STRNE(kUserFileOwnerSetting, kUserFileGroupOwnerSetting);
}

TEST(FileSpecs, SequenceKeysAreTheUnsignedRecordId) {
    // The dictionary's sequence key of every file that takes sequence numbers.
    struct Sequenced {
        const char* name;
        size_t key;
    } files[] = {{"PLRC.PEL", 7}, {"PLRH.PEL", 6}, {"PLRN.PEL", 4}, {"PLRO.PEL", 0},
                 {"PLRP.PEL", 3}, {"PLRQ.PEL", 0}, {"PLRS.PEL", 1}, {"PLRW.PEL", 0},
                 {"PLRY.PEL", 0}, {"PLRZ.PEL", 0}, {"PLRX.PEL", 4}, {"PLRL.PEL", 3}};
    for (const Sequenced& f : files)
        expectKey(f.name, f.key, {{T::kUnsigned, 0, 4}, {T::kUnsigned, 4, 4}}, false);
}

TEST(FileSpecs, KeysReadByTheLayerHaveTheShapesItReads) {
    // User file: {u16 kind, 12-byte name}.
    expectKey("PLRU.PEL", 0, {{T::kUnsigned, 0, 2}, {T::kZText, 2, 12}}, false);
    EXPECT_TRUE(spec("PLRU.PEL").keys[0].segments[1].caseInsensitive);
    // Lock file: the 30-byte lock key, then the category keys by value kind.
    expectKey(
        "PLRD.PEL", 0,
        {{T::kZText, 0, 24}, {T::kUnsigned, 24, 2}, {T::kUnsigned, 26, 2}, {T::kUnsigned, 28, 2}},
        false);
    EXPECT_EQ(keyLength(spec("PLRD.PEL").keys[0]), 30u);
    expectKey("PLRD.PEL", 1, {{T::kUnsigned, 26, 2}, {T::kUnsigned, 28, 2}, {T::kZText, 0, 24}},
              true);
    expectKey("PLRD.PEL", 2, {{T::kUnsigned, 26, 2}, {T::kDouble, 36, 8}, {T::kZText, 0, 24}},
              true);
    expectKey("PLRD.PEL", 3, {{T::kUnsigned, 26, 2}, {T::kDate, 32, 4}, {T::kZText, 0, 24}}, true);
    expectKey("PLRD.PEL", 4, {{T::kUnsigned, 26, 2}, {T::kZText, 44, 120}, {T::kZText, 0, 24}},
              true);
    // User-defined field file: {record type, type, code} and {record type, name}.
    expectKey("PLRX.PEL", 0, {{T::kUnsigned, 8, 2}, {T::kUnsigned, 10, 2}, {T::kUnsigned, 12, 2}},
              false);
    expectKey("PLRX.PEL", 1, {{T::kUnsigned, 8, 2}, {T::kZText, 102, 80}}, true);
    // Opportunity details: key 2 {id, number, kind}, the kind at key byte 26; key 3 the 36
    // bytes from Opp_Id to the kind.
    expectKey("PLRQ.PEL", 1, {{T::kZText, 8, 24}, {T::kUnsigned, 32, 2}}, true);
    expectKey("PLRQ.PEL", 2, {{T::kZText, 8, 24}, {T::kUnsigned, 32, 2}, {T::kUnsigned, 42, 2}},
              true);
    expectKey("PLRQ.PEL", 3,
              {{T::kZText, 8, 24},
               {T::kUnsigned, 32, 2},
               {T::kUnsigned, 34, 4},
               {T::kUnsigned, 38, 4},
               {T::kUnsigned, 42, 2}},
              true);
    EXPECT_EQ(keyLength(spec("PLRQ.PEL").keys[3]), 36u);
    // Team file: the four u16 of key 0, and key 1 read with {2, team, user id}.
    expectKey(
        "PLRDIST.PEL", 0,
        {{T::kUnsigned, 0, 2}, {T::kUnsigned, 2, 2}, {T::kUnsigned, 4, 2}, {T::kUnsigned, 6, 2}},
        false);
    expectKey("PLRDIST.PEL", 1, {{T::kUnsigned, 2, 2}, {T::kUnsigned, 4, 2}, {T::kZText, 8, 12}},
              true);
    // Library items by id (key 1) and kind (key 2); links by first id (key 1), pair (key 3),
    // strategy and kind (key 4) and second id (key 5).
    expectKey("PLRZ.PEL", 1, {{T::kUnsigned, 8, 4}}, false);
    expectKey("PLRZ.PEL", 2, {{T::kUnsigned, 12, 2}}, true);
    expectKey("PLRY.PEL", 1, {{T::kUnsigned, 8, 4}}, true);
    expectKey("PLRY.PEL", 3, {{T::kUnsigned, 8, 4}, {T::kUnsigned, 12, 4}}, false);
    expectKey("PLRY.PEL", 4, {{T::kUnsigned, 8, 4}, {T::kUnsigned, 16, 2}, {T::kUnsigned, 18, 2}},
              true);
    expectKey("PLRY.PEL", 5, {{T::kUnsigned, 12, 4}, {T::kUnsigned, 8, 4}}, false);
    // Client and opportunity ids, read with 26-byte keys.
    expectKey("PLRC.PEL", 0, {{T::kZText, 24, 24}, {T::kUnsigned, 48, 2}}, false);
    expectKey("PLRC.PEL", 1, {{T::kZText, 50, 2}, {T::kZText, 52, 60}}, true);
    expectKey("PLRO.PEL", 1, {{T::kZText, 34, 24}, {T::kUnsigned, 58, 2}}, false);
    expectKey("PLRO.PEL", 3, {{T::kUnsigned, 98, 4}}, true);
    // Hotlist key 4: the 34-byte key of an activity's to-do entry.
    expectKey("PLRH.PEL", 4,
              {{T::kZText, 74, 24},
               {T::kUnsigned, 98, 2},
               {T::kUnsigned, 100, 4},
               {T::kUnsigned, 104, 4}},
              true);
    // Strategy by id, counters by kind, the client dependants of PLRL.PEL by id and number.
    expectKey("PLRW.PEL", 1, {{T::kUnsigned, 8, 4}}, false);
    expectKey("PLRF.PEL", 0, {{T::kUnsigned, 0, 2}}, false);
    expectKey("PLRL.PEL", 1, {{T::kZText, 20, 24}, {T::kUnsigned, 44, 2}}, true);
    // The journal is written with key 0.
    EXPECT_FALSE(spec("PLRTRAN.PEL").keys.empty());
}

}  // namespace
