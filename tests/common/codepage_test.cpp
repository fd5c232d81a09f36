// The Windows-1252 case table.
#include "common/codepage.h"

#include <gtest/gtest.h>

namespace {

// Checks the case folding of the code page in both directions and the comparisons that ignore
// case, including texts with bytes above 0x7F and an embedded NUL.
TEST(CodePageTest, FoldsAsciiLatin1AndWindowsExtras) {
    struct Case {
        uint8_t lower, upper;
    } pairs[] = {{'a', 'A'},   {'z', 'Z'},   {0xE9, 0xC9}, {0xFE, 0xDE},
                 {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}};
    for (auto c : pairs) {
        EXPECT_EQ(rcCpUpper(c.lower), c.upper) << int(c.lower);
        EXPECT_EQ(rcCpLower(c.upper), c.lower) << int(c.upper);
    }
    // Signs and letters without a case pair stay as they are.
    for (uint8_t c : {uint8_t('1'), uint8_t(0xD7), uint8_t(0xF7), uint8_t(0xDF), uint8_t(0xB5)}) {
        // 0xD7 and 0xF7 differ by 0x20 just as letter pairs do, so a fold by plain offset would
        // wrongly join them.
        EXPECT_EQ(rcCpUpper(c), c);
        EXPECT_EQ(rcCpLower(c), c);
    }
}

TEST(CodePageTest, ComparesWithoutCase) {
    EXPECT_EQ(rcCpCompareNoCase("People", "PEOPLE"), 0);
    EXPECT_EQ(rcCpCompareNoCase("\xE9t\xE9", "\xC9T\xC9"), 0);
    EXPECT_LT(rcCpCompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(rcCpCompareNoCase("abcd", "ABC"), 0);
    EXPECT_EQ(rcCpCompareNoCaseN("abcX", "ABCY", 3), 0);
    // The explicit length of 3 carries the comparison past the NUL at index 1, so the third byte
    // decides.
    EXPECT_EQ(rcCpCompareNoCaseBytes("a\0b", "A\0B", 3), 0);
    EXPECT_NE(rcCpCompareNoCaseBytes("a\0b", "A\0C", 3), 0);
}

}  // namespace
