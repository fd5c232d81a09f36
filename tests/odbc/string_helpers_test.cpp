// Argument copies, output copies and the small string routines.
#include "odbc/string_helpers.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "odbc/type_helpers.h"

namespace {

// Feeds literal inputs to the argument-copy, output-copy, trimming, searching, pattern and type
// helpers and checks result codes and text. An ArgPair holds a text pointer and an owned flag: a
// counted string is copied and owned, a NUL-terminated one is borrowed as it stands, and
// rcFreeArgPairs releases the copy and clears the pointer. An owned pair therefore has to be freed
// before it is used again. Routines that edit in place are given writable arrays, since writing to
// a literal is undefined.
TEST(CopyArgStringTest, LengthRules) {
    ArgPair p;
    EXPECT_EQ(rcCopyArgString(&p, "abcdef", 3, -1, 0), kMsgOk);
    EXPECT_STREQ(p.text, "abc");
    EXPECT_EQ(p.owned, 1u);
    rcFreeArgPairs(&p, 1);
    EXPECT_EQ(p.text, nullptr);

    const char* arg = "abcdef";
    EXPECT_EQ(rcCopyArgString(&p, arg, SQL_NTS, -1, 0), kMsgOk);
    // Compares the addresses, not the text, to show that nothing was copied.
    EXPECT_EQ(p.text, arg);
    EXPECT_EQ(p.owned, 0u);
    // SQL_NULL_DATA as the length makes the argument null even though the pointer is not.
    EXPECT_EQ(rcCopyArgString(&p, arg, SQL_NULL_DATA, 10, 0), kMsgOk);
    EXPECT_EQ(p.text, nullptr);

    // The text has five characters, but the escape character is not counted against the limit: a,
    // %, b and c make 4, so a limit of 4 passes and 3 does not.
    EXPECT_EQ(rcCopyArgString(&p, "a\\%bc", SQL_NTS, 4, '\\'), kMsgOk);
    EXPECT_EQ(rcCopyArgString(&p, "a\\%bc", SQL_NTS, 3, '\\'), kMsgInvalidStringLength);
    // A limit of 0 means the argument is not supported: any text is refused, while a null pointer
    // passes.
    EXPECT_EQ(rcCopyArgString(&p, "a", SQL_NTS, 0, 0), kMsgDriverNotCapable);
    EXPECT_EQ(rcCopyArgString(&p, nullptr, SQL_NTS, 0, 0), kMsgOk);
    // Other negative lengths would be read as huge ones.
    for (int32_t length : {-2, -4, -100, INT32_MIN})
        EXPECT_EQ(rcCopyArgString(&p, "abc", length, -1, 0), kMsgInvalidStringLength) << length;
    // The null pointer is accepted before its length is looked at.
    EXPECT_EQ(rcCopyArgString(&p, nullptr, -2, -1, 0), kMsgOk);
}

TEST(CopyArgStringTest, SqlTextWithANulInsideItsLengthIsRefused) {
    ArgPair p;
    const char text[] = "SELECT 1\0 hidden";
    // The length is 16 and the NUL sits at index 8, inside it. With a length of 8 the text ends
    // just before the NUL and is accepted.
    EXPECT_EQ(rcCopySqlText(&p, reinterpret_cast<const SQLCHAR*>(text), sizeof text - 1, ' '),
              kMsgInvalidStringLength);
    EXPECT_EQ(p.text, nullptr);
    EXPECT_EQ(rcCopySqlText(&p, reinterpret_cast<const SQLCHAR*>(text), 8, ' '), kMsgOk);
    EXPECT_STREQ(p.text, "SELECT 1");
    rcFreeArgPairs(&p, 1);
    EXPECT_EQ(rcCopySqlText(&p, reinterpret_cast<const SQLCHAR*>(text), SQL_NTS, ' '), kMsgOk);
    EXPECT_STREQ(p.text, "SELECT 1");
}

TEST(CopyOutStringTest, CutReportsWrittenLength) {
    // "hello" needs 6 bytes. With 5 the result is cut to "hell" and the length is the 4 written,
    // not the 5 available. Without a destination or with size 0 the full 5 is reported, and size 1
    // has room for the NUL only.
    struct Case {
        bool dest;
        uint32_t size;
        int rc;
        const char* written;
        uint32_t length;
    } cases[] = {
        {true, 6, 0, "hello", 5}, {true, 5, 1, "hell", 4}, {false, 5, 1, "", 5},
        {true, 0, 1, "", 5},      {true, 1, 1, "", 0},
    };
    for (auto c : cases) {
        char buf[16] = "";
        uint32_t length = 99;
        EXPECT_EQ(rcCopyOutString(c.dest ? buf : nullptr, "hello", c.size, &length), c.rc);
        EXPECT_STREQ(buf, c.written) << c.size;
        EXPECT_EQ(length, c.length) << c.size;
    }
}

TEST(StringRoutinesTest, TrimStripFind) {
    // Arrays rather than literals, because the routines change them. b lacks its closing quote and
    // c is a lone quote, which must not be taken for both ends.
    char a[] = "'x'", b[] = "'x", c[] = "'", d[] = "   ", e[] = " \tab \t";
    EXPECT_STREQ(rcStripQuotes(a, '\''), "x");
    EXPECT_STREQ(rcStripQuotes(b, '\''), "x");
    EXPECT_STREQ(rcStripQuotes(c, '\''), "");
    // A string of blanks only keeps one blank instead of becoming empty.
    EXPECT_STREQ(rcTrimRight(d), " ");
    EXPECT_STREQ(rcTrimChars(e, " \t"), "ab");
    EXPECT_EQ(rcTrimChars(nullptr, " "), nullptr);

    const char* q = "SELECT * FROM T WHERE A = ?";
    // The match is the last character of the statement, so the search must reach the very end.
    EXPECT_EQ(rcFindWordUnquoted(q, "?"), q + std::strlen(q) - 1);
    EXPECT_EQ(rcFindWordUnquoted("SELECT '?' FROM T", "?"), nullptr);
    // The doubled quote does not end the literal, so the question mark is still inside it.
    EXPECT_EQ(rcFindWordUnquoted("SELECT 'it''s ?' FROM T", "?"), nullptr);
    EXPECT_NE(rcFindWordUnquoted("select x from t", "FROM"), nullptr);

    // The last argument selects a case-sensitive comparison when it is 1.
    EXPECT_EQ(rcStrCompare("abc", "ABC", 0), 0);
    EXPECT_NE(rcStrCompare("abc", "ABC", 1), 0);
}

TEST(StringRoutinesTest, PatternsAndLike) {
    EXPECT_EQ(rcPatternHasWildcardsEsc("A\\_B", '\\'), 0);
    EXPECT_EQ(rcPatternHasWildcardsEsc("A_B", '\\'), 1);
    EXPECT_EQ(rcPatternHasWildcardsEsc("A%", 0), 1);
    EXPECT_EQ(rcPatternHasWildcardsEsc("", '\\'), 0);

    // Flag 0 ignores case and 1 respects it. In "P_op%e" the underscore takes the first e of
    // "People" and the percent sign takes the l. An escaped percent sign matches only itself, so
    // "50\%" fits "50%" but not "500".
    struct Case {
        const char* value;
        const char* pattern;
        uint32_t flags;
        int match;
    } cases[] = {
        {"People", "peo%", 0, 1}, {"People", "peo%", 1, 0}, {"People", "P_op%e", 1, 1},
        {"50%", "50\\%", 1, 1},   {"500", "50\\%", 1, 0},   {"abc", "%%c", 1, 1},
        {"", "%", 1, 1},          {"abc", "a_", 1, 0},      {"aXbXc", "a%b%c", 1, 1},
    };
    for (auto c : cases) {
        // rcLikeNoCase takes writable text and may change it, so each case works on its own
        // copies.
        std::string v = c.value, p = c.pattern;
        EXPECT_EQ(rcLikeNoCase(v.data(), p.data(), c.flags) != 0, c.match != 0)
            << c.value << " " << c.pattern;
    }
    char v[] = "abc", p[] = "A%";
    EXPECT_TRUE(rcLikeNoCase(v, p, 0x80));
    EXPECT_STREQ(v, "ABC");  // upper-cased in place
}

TEST(StringRoutinesTest, PathsMustBeAbsolute) {
    EXPECT_EQ(rcPathExists(nullptr, "/tmp"), 1);
    // A relative name is refused without regard to what the working directory holds.
    EXPECT_EQ(rcPathExists(nullptr, "tmp"), 0);
    EXPECT_EQ(rcPathExists(nullptr, "/no/such/dir/here"), 0);
}

TEST(TypeHelpersTest, ClassifiersSizesAndStatuses) {
    EXPECT_EQ(rcSqlTypeSize(nullptr, SQL_TIMESTAMP), 16u);
    EXPECT_EQ(rcSqlTypeSize("x", SQL_VARBINARY), 0u);
    // A decimal is sized by its text, five digits here, whereas a timestamp has a fixed 16 bytes
    // and needs no value.
    EXPECT_EQ(rcSqlTypeSize("12345", SQL_DECIMAL), 5u);
    EXPECT_EQ(rcCTypeSize(nullptr, SQL_C_UTINYINT), 1u);
    EXPECT_EQ(rcCTypeSize(nullptr, SQL_C_BINARY), 0u);
    EXPECT_TRUE(rcTypeIsNumeric(SQL_BIT));
    EXPECT_FALSE(rcTypeIsNumeric(SQL_DATE));
    EXPECT_FALSE(rcTypeIsFixedLength(SQL_DECIMAL));
    EXPECT_TRUE(rcTypeCharCompatible(SQL_C_DEFAULT, SQL_C_CHAR));
    EXPECT_TRUE(rcTypeBinaryCompatible(SQL_LONGVARBINARY, SQL_BINARY));
    EXPECT_EQ(rcCnvStatusMessage(-6), kMsgDataTruncated);
    EXPECT_EQ(rcCnvStatusMessage(-9), kMsgInvalidDateTime);
    uint32_t a = 0, b = 5;
    // With a first argument of 0 the zero in a is replaced by the 5 from b; with 1 it is left
    // alone.
    rcFillZeroPair(0, 0, &a, &b);
    EXPECT_EQ(a, 5u);
    a = 0;
    rcFillZeroPair(1, 0, &a, &b);
    EXPECT_EQ(a, 0u);
}

}  // namespace
