// Connection strings: parsing and validation into the attribute table, and the browse and
// completed strings handed back.
#include "odbc/connect_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odbc_fixture.h"

namespace {

// Tests connection strings in both directions: text is validated into the connection's attribute
// table, and the browse or completed string is written back out of that table. The tests share a
// result convention: 0 is success, 1 is success with a message, and this value is a refusal.
// Validation works in two stages, first splitting the whole text into pairs and then taking the
// values one by one, which is why a syntax error changes nothing while a refused value leaves the
// earlier ones in place.
constexpr uint16_t kFail = 65535;

struct ValidateCase {
    const char* name;
    std::string text;
    uint16_t result;
    // The complete list of message numbers in order, so an extra message fails the case as well.
    std::vector<uint32_t> messages;
    // Expected attribute values by index; nullptr means "not given".
    std::vector<std::pair<uint32_t, const char*>> attributes;
};

std::vector<ValidateCase> validateCases() {
    // The strings are static because the cases keep pointers into them through c_str(), and those
    // must stay valid after the function returns.
    static const std::string v512(512, 'x'), v513(513, 'x');
    // Blanks are dropped before a key and around the equals sign but kept at the end of a value,
    // so " DSN = ds ;" gives "ds ". In "PWD=p;;UID=u" the second semicolon becomes part of the
    // next key, which is then unknown: it draws a warning and UID stays unset. The length limit
    // holds for unknown keys too, while parentheses and commas are allowed in DRIVER alone.
    return {
        {"DsnFirstWins",
         "DSN=ds;DRIVER={Pelorinth}",
         0,
         {},
         {{kAttrDsn, "ds"}, {kAttrDriver, nullptr}}},
        {"DriverFirstWins",
         "DRIVER={Pelorinth};DSN=ds",
         0,
         {},
         {{kAttrDsn, nullptr}, {kAttrDriver, "{Pelorinth}"}}},
        {"FirstValueWins", "UID=a;UID=b", 0, {}, {{kAttrUid, "a"}}},
        {"KeyIgnoresCase", "uid=a;pWd=b", 0, {}, {{kAttrUid, "a"}, {kAttrPwd, "b"}}},
        {"UnknownKeyWarns", "DSNX=a;UID=u", 1, {5175}, {{kAttrDsn, nullptr}, {kAttrUid, "u"}}},
        {"BlanksAroundKeysAndEquals",
         " DSN = ds ;\tUID= u ;PWD=p",
         0,
         {},
         {{kAttrDsn, "ds "}, {kAttrUid, "u "}, {kAttrPwd, "p"}}},
        {"EmptyValueIsGiven", "UID=;PWD=p", 0, {}, {{kAttrUid, ""}, {kAttrPwd, "p"}}},
        {"DoubleSemicolonStartsKey",
         "PWD=p;;UID=u",
         1,
         {5175},
         {{kAttrPwd, "p"}, {kAttrUid, nullptr}}},
        {"EmptyText", "", 0, {}, {{kAttrDsn, nullptr}, {kAttrUid, nullptr}}},
        {"Value512Accepted", "UID=" + v512, 0, {}, {{kAttrUid, v512.c_str()}}},
        {"Value513Refused",
         "PWD=p;UID=" + v513,
         kFail,
         {5178},
         {{kAttrPwd, "p"}, {kAttrUid, nullptr}}},
        {"LongValueOfUnknownKeyRefused", "ZZZ=" + v513, kFail, {5178}, {}},
        {"ParenthesisRefused", "UID=a(b", kFail, {5181}, {{kAttrUid, nullptr}}},
        {"EqualsInValueRefused", "PWD=a=b", kFail, {5181}, {{kAttrPwd, nullptr}}},
        {"DriverMayHoldAnything", "DRIVER={Pel (x), y}", 0, {}, {{kAttrDriver, "{Pel (x), y}"}}},
        {"MissingEquals", "UID x", kFail, {5177}, {}},
        {"KeyAloneWithBlank", "UID ", kFail, {5177}, {}},
        {"LeadingEquals", "=x", kFail, {5176}, {}},
        {"KeyAlone", "UID", kFail, {5176}, {}},
        {"BlanksOnly", "  \t ", kFail, {5176}, {}},
        {"SyntaxErrorTakesNothing",
         "UID=u;PWD=p;DBQ",
         kFail,
         {5176},
         {{kAttrUid, nullptr}, {kAttrPwd, nullptr}}},
        {"RefusedValueKeepsEarlierOnes",
         "UID=u;PWD=p;DBQ=a(b",
         kFail,
         {5181},
         {{kAttrUid, "u"}, {kAttrPwd, "p"}, {kAttrDbq, nullptr}}},
    };
}

class ConnectStringTest : public ConnectionFixture {};

TEST_F(ConnectStringTest, ValidatesThePartsEdgeCases) {
    for (const ValidateCase& c : validateCases()) {
        SCOPED_TRACE(c.name);
        // The cases share one connection. Messages or values left from the case before would mix
        // with this one's, above all where the first value wins.
        rcClearErrors(nullptr, con, nullptr);
        rcConnAttrClear(con);
        EXPECT_EQ(rcConnStrValidate(con, c.text.c_str()), c.result);
        EXPECT_EQ(messages(), c.messages);
        for (const auto& [index, expected] : c.attributes) {
            if (expected) {
                EXPECT_TRUE(given(index)) << con->attributes[index].name;
                EXPECT_EQ(value(index), expected) << con->attributes[index].name;
            } else {
                EXPECT_FALSE(given(index)) << con->attributes[index].name;
            }
        }
    }
}

TEST_F(ConnectStringTest, ParserKeepsPointersIntoTheText) {
    List* pairs = rcListCreate(3, sizeof(ConnStrPair), 0, 0);
    ASSERT_NE(pairs, nullptr);
    const char* text = "a = 1 ; b=2";
    ASSERT_EQ(rcParseConnectString(pairs, text), kConnStrOk);
    ASSERT_EQ(rcListCount(pairs), 2u);
    auto* first = static_cast<ConnStrPair*>(rcListAt(pairs, 0));
    auto* second = static_cast<ConnStrPair*>(rcListAt(pairs, 1));
    // Keys and values are not terminated, so each is read with its length.
    EXPECT_EQ(std::string(first->key, first->keyLength), "a");
    EXPECT_EQ(std::string(first->value, first->valueLength), "1 ");
    // The key points into the caller's text and is no copy, so the text has to outlive the list.
    EXPECT_EQ(first->key, text);
    EXPECT_EQ(std::string(second->key, second->keyLength), "b");
    EXPECT_EQ(std::string(second->value, second->valueLength), "2");
    rcListDestroy(pairs);
}

struct BrowseRead {
    uint16_t result;
    std::string text;
    int32_t length;
};

BrowseRead browse(Connection* con, int32_t size, int mode, bool buffer = true) {
    // At least one byte is allocated so that data() is usable for size 0, and the '#' filling
    // keeps unwritten bytes from passing for a terminator.
    std::vector<char> out(static_cast<size_t>(size > 0 ? size : 1), '#');
    BrowseRead r{};
    // An unlikely start value shows when the call has not written the length.
    r.length = -77;
    r.result = rcConnStrBrowseOut(con, buffer ? out.data() : nullptr, size, &r.length, mode);
    if (buffer && size > 0) r.text = out.data();
    return r;
}

TEST_F(ConnectStringTest, BrowseListNamesTheSourceUntilOneIsGiven) {
    BrowseRead whole = browse(con, 100, 1);
    EXPECT_EQ(whole.result, 0);
    EXPECT_EQ(whole.text, "DSN=?;DRIVER=?;");
    // "DSN=?;" has 6 characters and "DRIVER=?;" has 9, together 15 without the terminator.
    EXPECT_EQ(whole.length, 15);
    EXPECT_TRUE(messages().empty());

    BrowseRead cut = browse(con, 10, 1);
    EXPECT_EQ(cut.result, 1);
    EXPECT_EQ(cut.text, "DSN=?;DRI");
    // A buffer of 10 holds 9 characters and the terminator, and the length reported is that of the
    // cut text, not the full 15.
    EXPECT_EQ(cut.length, 9);
    EXPECT_EQ(messages(), std::vector<uint32_t>{5102});

    rcClearErrors(nullptr, con, nullptr);
    BrowseRead none = browse(con, 0, 1, false);
    EXPECT_EQ(none.result, 1);
    // Without a buffer the full length is reported, so a caller can learn the size needed.
    EXPECT_EQ(none.length, 15);
    EXPECT_EQ(messages(), std::vector<uint32_t>{5102});

    // DSN and DRIVER each name the source, so giving one of them leaves nothing to ask for.
    ASSERT_EQ(rcConnStrValidate(con, "UID=u;DRIVER={Pelorinth}"), 0);
    BrowseRead known = browse(con, 100, 1);
    EXPECT_EQ(known.result, 0);
    EXPECT_EQ(known.text, "");
    EXPECT_EQ(known.length, 0);
}

TEST_F(ConnectStringTest, CompletedStringListsGivenAttributesInTableOrder) {
    ASSERT_EQ(rcConnStrValidate(con, "CODEPAGE=1252;DBQ=/data/pel;PWD=secret;UID=KLOVUD;DSN=Pel"),
              0);
    BrowseRead done = browse(con, 200, 0);
    EXPECT_EQ(done.result, 0);
    // The input lists the same attributes in reverse, so the order here can come only from the
    // table. Every entry ends with a semicolon, the last one too.
    EXPECT_EQ(done.text, "DSN=Pel;UID=KLOVUD;PWD=secret;DBQ=/data/pel;CODEPAGE=1252;");
    EXPECT_EQ(done.length, static_cast<int32_t>(done.text.size()));
}

// A storage layer that names twenty extra attributes, each with a value of 512 characters,
// makes a completed string far longer than a fixed 16385-byte buffer would hold.
int32_t twentyNames(int32_t, void* out, uint32_t) {
    // The counter lives on between calls, so successive calls give Extra00 to Extra19 and then
    // start again.
    static int next = 0;
    std::snprintf(static_cast<char*>(out), kExtraNameSize, "Extra%02d", next++ % 20);
    // The return value is 0 on every call and signals no end, so the size of the table has to stop
    // the filling.
    return 0;
}

TEST_F(ConnectStringTest, CompletedStringGrowsBeyondTheOldFixedBuffer) {
    rcConnAttrInitFrom(con->attributes, &con->attributeCount, &con->standardAttributeCount,
                       twentyNames);
    ASSERT_EQ(con->attributeCount, kAttrMaxEntries);
    std::string text;
    for (uint32_t i = 0; i < con->attributeCount; ++i) {
        // DSN comes first in the text and would make a later DRIVER ignored, so the output would
        // no longer equal the input.
        if (i == kAttrDriver) continue;
        if (!text.empty()) text += ";";
        // 512 characters is the longest value accepted. The letter changes with the index, so
        // neighbouring values cannot be swapped unnoticed.
        text += std::string(con->attributes[i].name) + "=" +
                std::string(512, static_cast<char>('a' + i % 26));
    }
    ASSERT_GT(text.size(), 16385u);
    ASSERT_EQ(rcConnStrValidate(con, text.c_str()), 0);
    BrowseRead done = browse(con, 25000, 0);
    EXPECT_EQ(done.result, 0);
    // The input has no semicolon after its last value but the output does, hence one character
    // more.
    EXPECT_EQ(done.length, static_cast<int32_t>(text.size() + 1));
    EXPECT_EQ(done.text, text + ";");
    // The count goes back to the standard entries, so later users of the connection do not see the
    // extra ones.
    con->attributeCount = kAttrStandardCount;
}

}  // namespace
