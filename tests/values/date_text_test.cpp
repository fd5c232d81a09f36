// Date and time texts, escape literals, day numbers and date arithmetic, and the date/time
// converter family through rcCnvConvert (also under a comma-decimal locale), with the clock
// fixed so that "today" is known.
#include "values/date_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/clock.h"
#include "values/converter.h"

namespace {

// Independent reference: days from 1970-01-01 of a proleptic Gregorian date.
int64_t referenceDays(int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so January and February belong to the year before and a leap day
    // falls at the very end of its year.
    y -= m <= 2;
    // Rounds down for negative years too, where plain division would round toward zero: year -1
    // gives era -1, which leaves yoe at 399 and not at -1.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Days since 1 March. The term (153 * n + 2) / 5 adds up the month lengths with March as n =
    // 0: April gives 31, May 61 and January 306.
    int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    // No term for the 400th year is needed: yoe stops at 399, and the extra leap day is the last
    // day of the era.
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01 the steps give era 4, yoe 369, doy 306
    // and doe 135080; 584388 + 135080 - 719468 is 0.
    return era * 146097 + doe - 719468;
}
// Moves a reference number to the zero day of the tested functions: 2000-01-01 is day 10957 from
// 1970, and 10957 + 25569 gives the 36526 of the table below.
constexpr int64_t kDays1970 = 25569;  // 1970-01-01 counted from 1899-12-30

// Needs m in 1 to 12, as it indexes the table unchecked. The leap rule is the library's own, but
// an error in it would still show in the round trip: a surplus 29 February is checked against the
// reference, and a missing one breaks the run of consecutive numbers.
int monthDays(int y, unsigned m) {
    static const int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && rcIsLeapYear(y) ? 29 : kLen[m - 1];
}

bool sameDate(const DateValue& a, const DateValue& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

TEST(DayNumbers, KnownDatesAndInvalidOnes) {
    // Dates before 1899-12-30 have negative numbers. 1900-02-28 is 60 and 1900-03-01 is 61, which
    // leaves no number for a 29 February in 1900. An impossible month or day answers -10, and the
    // days column of such a row is not looked at.
    struct Case {
        int16_t y;
        uint16_t m, d;
        int16_t rc;
        double days;
    } cases[] = {
        {1899, 12, 30, 0, 0},   {1899, 12, 31, 0, 1},   {1899, 12, 29, 0, -1},
        {1900, 1, 1, 0, 2},     {1900, 2, 28, 0, 60},   {1900, 3, 1, 0, 61},
        {2000, 1, 1, 0, 36526}, {2000, 3, 1, 0, 36586}, {1, 1, 1, 0, -693593},
        {1900, 2, 29, -10, 0},  {1999, 0, 1, -10, 0},   {1999, 13, 1, -10, 0},
        {1999, 4, 31, -10, 0},  {1999, 4, 0, -10, 0},
    };
    for (const Case& c : cases) {
        // A number no row expects, so a call that answers 0 without storing a result fails the
        // compare.
        double days = -12345;
        EXPECT_EQ(rcDateToDays({c.y, c.m, c.d}, &days), c.rc) << c.y << "-" << c.m << "-" << c.d;
        if (c.rc == 0) {
            EXPECT_EQ(days, c.days) << c.y << "-" << c.m << "-" << c.d;
        }
    }
}

// Every date of years -400..9999 goes to the reference's number and back unchanged, and
// consecutive dates have consecutive numbers (so month and leap-year edges hold).
TEST(DayNumbers, RoundTripAgainstReference) {
    double previous = 0;
    bool first = true;
    int failures = 0;
    // The failure limit is tested once per year, so a year with errors is reported to its end
    // before the loop stops.
    for (int y = -400; y <= 9999 && failures < 5; ++y)
        for (unsigned m = 1; m <= 12; ++m)
            for (int d = 1; d <= monthDays(y, m); ++d) {
                DateValue date{static_cast<int16_t>(y), static_cast<uint16_t>(m),
                               static_cast<uint16_t>(d)};
                double days = 0;
                DateValue back;
                // The order matters: the number is checked against the reference and against the
                // day before it is turned back, and back is read only after rcDaysToDate has
                // answered 0. Whole days of this size are exact in a double, so == is a fair test.
                bool ok = rcDateToDays(date, &days) == 0 &&
                          days == static_cast<double>(referenceDays(y, m, d) + kDays1970) &&
                          (first || days == previous + 1) && rcDaysToDate(days, &back) == 0 &&
                          sameDate(back, date);
                // The increment runs only for a failed date and its result is then never 0, so the
                // condition both counts and reports.
                if (!ok && ++failures) ADD_FAILURE() << y << "-" << m << "-" << d << " -> " << days;
                // Taken over even from a failed date, so the next date is measured from that
                // number and may be reported along with it.
                previous = days;
                first = false;
            }
}

// Fractions are dropped toward zero: -1.5 becomes day -1, 1899-12-29, where rounding down would
// give the 28th. Whatever can't become a date answers -8, NaN and infinity included. The accepted
// years run from -32767 to 32766, one short of the 16-bit range at each end, and the rows sit on
// both sides of each limit.
TEST(DayNumbers, CutTowardZeroAndRangeLimits) {
    struct Case {
        double days;
        int16_t rc;
        DateValue date;
    } cases[] = {
        {2.9, 0, {1900, 1, 1}},
        {-0.5, 0, {1899, 12, 30}},
        {-1.5, 0, {1899, 12, 29}},
        {2147483647.0, -8, {}},
        {-2147483649.0, -8, {}},
        {std::nan(""), -8, {}},
        {INFINITY, -8, {}},
        {static_cast<double>(referenceDays(32766, 12, 31) + kDays1970), 0, {32766, 12, 31}},
        {static_cast<double>(referenceDays(32767, 1, 1) + kDays1970), -8, {}},
        {static_cast<double>(referenceDays(-32767, 1, 1) + kDays1970), 0, {-32767, 1, 1}},
        {static_cast<double>(referenceDays(-32768, 12, 31) + kDays1970), -8, {}},
        {-2147483648.0, -8, {}},  // a valid number, but millions of years back
    };
    for (const Case& c : cases) {
        DateValue out{7, 7, 7};
        EXPECT_EQ(rcDaysToDate(c.days, &out), c.rc) << c.days;
        if (c.rc == 0) {
            EXPECT_TRUE(sameDate(out, c.date)) << c.days << " " << out.year;
        }
    }
}

TEST(DateArithmetic, AddSubtractAndDifference) {
    struct Case {
        DateValue date;
        double days;
        DateValue sum;
    } cases[] = {
        {{2000, 2, 28}, 1, {2000, 2, 29}},   {{2000, 2, 28}, 1.9, {2000, 2, 29}},
        {{1900, 2, 28}, 1, {1900, 3, 1}},    {{1999, 12, 31}, 1, {2000, 1, 1}},
        {{2000, 3, 1}, -1, {2000, 2, 29}},   {{2100, 3, 1}, -1, {2100, 2, 28}},
        {{1999, 1, 31}, 365, {2000, 1, 31}}, {{2000, 1, 31}, 366, {2001, 1, 31}},
    };
    for (const Case& c : cases) {
        DateValue sum, back;
        ASSERT_EQ(rcDateAddDays(c.date, c.days, &sum), 0);
        EXPECT_TRUE(sameDate(sum, c.sum)) << c.date.year << "-" << c.date.month << " + " << c.days;
        // The addition ignores the part of a day, so the way back and the difference must use
        // whole days: 1.9 added to 2000-02-28 gives the 29th, and both checks then work with 1.
        double whole = std::trunc(c.days);
        ASSERT_EQ(rcDateSubDays(sum, whole, &back), 0);
        EXPECT_TRUE(sameDate(back, c.date));
        double diff = 0;
        // The difference is the first date minus the second, so it carries the sign of the days
        // added.
        ASSERT_EQ(rcDateDiff(sum, c.date, &diff), 0);
        EXPECT_EQ(diff, whole);
    }
}

// Two days from 28 February 2000 pass over the leap day and end on 1 March, with hour, minute,
// second and fraction unchanged.
TEST(DateArithmetic, TimestampsKeepTheTimeOfDayAndDiffIgnoresIt) {
    TimestampValue ts{2000, 2, 28, 23, 59, 58, 123456789};
    TimestampValue out;
    ASSERT_EQ(rcTimestampAddDays(ts, 2, &out), 0);
    EXPECT_EQ(out.year, 2000);
    EXPECT_EQ(out.month, 3);
    EXPECT_EQ(out.day, 1);
    EXPECT_EQ(out.hour, 23);
    EXPECT_EQ(out.minute, 59);
    EXPECT_EQ(out.second, 58);
    EXPECT_EQ(out.fraction, 123456789u);
    // Source and result are the same object here, so the function has to cope with being called in
    // place.
    ASSERT_EQ(rcTimestampSubDays(out, 2, &out), 0);
    EXPECT_EQ(out.day, 28);
    double diff = 0;
    // One second past midnight on 1 March is little more than 24 hours after ts, but the answer is
    // 2, because the calendar days alone are subtracted.
    TimestampValue morning{2000, 3, 1, 0, 0, 1, 0};
    ASSERT_EQ(rcTimestampDiff(morning, ts, &diff), 0);
    EXPECT_EQ(diff, 2);
}

// A failed day-number conversion inside the arithmetic is an answer of its own, and the
// result is left as it was.
TEST(DateArithmetic, FailuresAreReportedAndLeaveTheResult) {
    const DateValue untouched{1234, 5, 6};
    // The rows fail at different points: the first two dates have no day number, while the others
    // start from a valid date and leave the range of days or years. All answer -10, also where
    // rcDaysToDate by itself answers -8, as for the day after 32766-12-31.
    struct Case {
        DateValue date;
        double days;
    } cases[] = {
        {{1999, 13, 1}, 1},    {{1999, 2, 29}, 1},           {{2000, 1, 1}, 1e12},
        {{2000, 1, 1}, -1e12}, {{2000, 1, 1}, std::nan("")}, {{32766, 12, 31}, 1},
    };
    for (const Case& c : cases) {
        DateValue out = untouched;
        EXPECT_EQ(rcDateAddDays(c.date, c.days, &out), -10) << c.days;
        EXPECT_TRUE(sameDate(out, untouched));
        TimestampValue ts{c.date.year, c.date.month, c.date.day, 1, 2, 3, 4};
        // Starts as zeros, so a year still 0 after the call shows that the failed addition stored
        // no date.
        TimestampValue tsOut{};
        EXPECT_EQ(rcTimestampAddDays(ts, c.days, &tsOut), -10);
        EXPECT_EQ(tsOut.year, 0);
    }
    double diff = 99;
    EXPECT_EQ(rcDateDiff({1999, 2, 29}, {1999, 1, 1}, &diff), -10);
    EXPECT_EQ(diff, 99);
}

struct TextCase {
    const char* text;
    int16_t rc;
    // 12 stands for a date, 13 for a time and 14 for a timestamp, as the rows below pair them.
    uint32_t kind;
    PackedDateTime want;
};

TEST(DateTimeText, EveryFormAndTheInvalidOnes) {
    // Fractions are held in billionths: ".5" gives 500000000, ".123" gives 123000000, and a tenth
    // digit is dropped. "1999-12" is taken as a date with day 0 and "12:30" as a time with second
    // 0. In an escape the letter must fit the content and the closer must match the opener, so "{d
    // ... *)--" is refused.
    const TextCase cases[] = {
        {"1999-12-31", 0, 12, {1999, 12, 31, 0, 0, 0, 0}},
        {"23:59:59", 0, 13, {0, 0, 0, 23, 59, 59, 0}},
        {"1999-12-31 23:59:59.123", 0, 14, {1999, 12, 31, 23, 59, 59, 123000000}},
        {"1999-12-31 23:59:59.1234567891", 0, 14, {1999, 12, 31, 23, 59, 59, 123456789}},
        {"23:59:59.5", 0, 13, {0, 0, 0, 23, 59, 59, 500000000}},
        {"12:30", 0, 13, {0, 0, 0, 12, 30, 0, 0}},
        {"1999-12", 0, 12, {1999, 12, 0, 0, 0, 0, 0}},
        {"  1999-12-31  ", 0, 12, {1999, 12, 31, 0, 0, 0, 0}},
        {"{d '1999-12-31'}", 0, 12, {1999, 12, 31, 0, 0, 0, 0}},
        {"{t '10:15:00'}", 0, 13, {0, 0, 0, 10, 15, 0, 0}},
        {"{t '10:15'}", 0, 13, {0, 0, 0, 10, 15, 0, 0}},
        {"{ts '2000-02-29 10:15:00.000000001'}", 0, 14, {2000, 2, 29, 10, 15, 0, 1}},
        {"{d 1999-12-31}", 0, 12, {1999, 12, 31, 0, 0, 0, 0}},
        {"--(*vendor(Microsoft),product(ODBC) d '1999-12-31' *)--",
         0,
         12,
         {1999, 12, 31, 0, 0, 0, 0}},
        {"--(* VENDOR ( microsoft ) , Product ( odbc ) ts '1999-12-31 10:00:00'*)--",
         0,
         14,
         {1999, 12, 31, 10, 0, 0, 0}},
        // Invalid: digit counts, ranges, stray characters and separators, unmatched closers.
        {"1999-1-31", -10, 0, {}},
        {"99-12-31", -10, 0, {}},
        {"19999-12-31", -10, 0, {}},
        {"1999-12-31x", -10, 0, {}},
        {"1999-02-30", -10, 0, {}},
        {"1900-02-29", -10, 0, {}},
        {"1999-13-01", -10, 0, {}},
        {"1999-00-01", -10, 0, {}},
        {"24:00:00", -10, 0, {}},
        {"23:60:00", -10, 0, {}},
        {"1999--12", -10, 0, {}},
        {"1999-12-31 23", -10, 0, {}},
        {"1999-12-31 23:59:59:00", -10, 0, {}},
        {"1999-12-31T10:00:00", -10, 0, {}},
        {"'1999-12-31'", -10, 0, {}},
        {"{ts '1999-12-31'}", -10, 0, {}},
        {"{d '12:30:00'}", -10, 0, {}},
        {"{t 10:15}", -10, 0, {}},
        {"{d 1999}", -10, 0, {}},
        {"{d '1999-12-31}", -10, 0, {}},
        {"{d '1999-12-31'*)--", -10, 0, {}},
        {"--(*vendor(Microsoft),product(ODBC) d '1999-12-31'}", -10, 0, {}},
        {"--(*vendor(Oracle),product(ODBC) d '1999-12-31' *)--", -10, 0, {}},
        {"{d '1999-12-31'} x", -10, 0, {}},
        {"x{d '1999-12-31'}", -10, 0, {}},
        {"{}", -10, 0, {}},
        {"d", -10, 0, {}},
        {"", -10, 0, {}},
        {"hello", -10, 0, {}},
        {"12", -10, 0, {}},
    };
    for (const TextCase& c : cases) {
        // Filled with nines so that a field the parser fails to clear is noticed: a plain date
        // must come back with hour, minute, second and fraction at 0.
        PackedDateTime got{9, 9, 9, 9, 9, 9, 9};
        uint32_t kind = 99;
        ASSERT_EQ(rcParseDateTimeText(c.text, &got, &kind), c.rc) << c.text;
        if (c.rc != 0) continue;
        EXPECT_EQ(kind, c.kind) << c.text;
        const PackedDateTime& w = c.want;
        // The unary plus in the failure text turns a byte-sized field into an int, so it prints as
        // a number and not as a character.
        EXPECT_TRUE(got.year == w.year && got.month == w.month && got.day == w.day &&
                    got.hour == w.hour && got.minute == w.minute && got.second == w.second &&
                    got.fraction == w.fraction)
            << c.text << ": " << got.year << "-" << +got.month << "-" << +got.day << " "
            << +got.hour << ":" << +got.minute << ":" << +got.second << "." << got.fraction;
    }
}

TEST(EscapeLiteral, KindsAndMalformedTexts) {
    // Kind 1 asks for a date, 2 for a time and 3 for a timestamp. Answer 2 means the text fits the
    // kind, 3 that it is a valid text of another kind, and 1 that it is malformed. This check is
    // looser than rcParseDateTimeText on digit counts: '1999-1-5' passes here, while the parser
    // refuses 1999-1-31. An escape whose letter contradicts its content, such as t around a date,
    // is malformed and not merely another kind.
    struct Case {
        uint16_t kind;
        const char* text;
        int answer;
    } cases[] = {
        {1, "'1999-12-31'", 2},
        {3, "'1999-12-31'", 3},
        {2, "'1999-12-31'", 3},
        {1, "'1999-02-30'", 1},
        {1, "'2000-02-29'", 2},
        {1, "'1900-02-29'", 1},
        {2, "'12:30'", 2},
        {2, "'12:30:45.5'", 2},
        {3, "'1999-12-31 12:30:45.123'", 2},
        {1, "'1999-12-31 12:30:45'", 3},
        {1, "'1999-1-5'", 2},
        {1, "'1999-12-31 '", 2},
        {1, "'{d '1999-12-31'}'", 2},
        {3, "'{ts '1999-12-31 10:00'}'", 2},
        {2, "'{t '1999-12-31'}'", 1},
        {1, "'--(*vendor product)d '1-1-1'*)--'", 2},
        {1, "'--(*vendor product) d '1-1-1' *)--'", 1},  // 36 characters
        {1, "'--(*vendor) d '1-1-1' *)--'", 1},
        {2, "'24:00'", 1},
        {2, "'12:60'", 1},
        {2, "'12'", 1},
        {1, "'10000-01-01'", 1},
        {2, "'12:30:1234567890'", 1},
        {1, "'1999-12-31x'", 1},
        {1, "'1999-12-31 1'", 1},
        {3, "'1999-12-31 12:30:45.123456789 00'", 1},
        {3, "'1999-12-31 12:30:45.1234567890000'", 1},
        {1, "'{d '1999-12-31'", 1},
        {1, "''", 1},
        {1, "'", 1},
        {1, "", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(rcEscLiteral(c.kind, c.text), c.answer) << c.text;
}

// ---- The converter family -----------------------------------------------------------------

std::vector<uint8_t> dateBytes(int16_t y, uint16_t m, uint16_t d) {
    std::vector<uint8_t> b(6);
    // The table also builds impossible values this way, such as month 0 or day 30 of February, so
    // the store function must write the fields as given and leave the judgement to the converter.
    rcDateStore(b.data(), {y, m, d});
    return b;
}
std::vector<uint8_t> timeBytes(uint16_t h, uint16_t m, uint16_t s) {
    std::vector<uint8_t> b(6);
    rcTimeStore(b.data(), {h, m, s});
    return b;
}
std::vector<uint8_t> tsBytes(int16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi,
                             uint16_t s, uint32_t f) {
    // Six 16-bit fields and a 32-bit fraction make the 16 bytes.
    std::vector<uint8_t> b(16);
    rcTimestampStore(b.data(), {y, mo, d, h, mi, s, f});
    return b;
}
std::vector<uint8_t> text(const char* s) { return {s, s + std::strlen(s) + 1}; }

struct CnvCase {
    const char* label;
    int16_t sourceType;
    std::vector<uint8_t> source;
    // Bytes of the source, or kNts for a text that ends at its NUL. The "explicit length" row
    // passes 10 to stop before the trailing words.
    int32_t sourceLength;
    int16_t target;
    // The room announced to the converter, which may be far less than the test's real 64-byte
    // buffer.
    int32_t buffer;
    int16_t scale;
    // In these rows 5100 is a complete result, 5102 a result that lost something, 5116 a
    // destination too small to hold a useful value, 5169 an invalid date or time and 5105 a pair
    // of types that doesn't convert.
    uint16_t message;
    std::vector<uint8_t> bytes;  // the destination's first bytes
    // For a text that was cut this is the full length and not the delivered one: 23 for a
    // timestamp with three decimals, although 19 characters fit.
    int32_t outLength;
};

// The clock is fixed at 2021-06-15 12:00:00 UTC with the zone set to UTC, so today is known.
class DateTimeFamily : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied at once, because the pointer from getenv may not survive the setenv below. hadTz_
        // is kept apart so that TearDown can tell an unset variable from an empty one.
        savedTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC0", 1);
        // Makes the C library take up the changed TZ; "today" in the time-to-timestamp rows
        // depends on zone and clock together.
        tzset();
        rcClockSet({1623758400, 0});
        ASSERT_EQ(rcCnvInit(), 0);
    }
    // Undoes every process-wide change of SetUp, since later tests share the matrix, the clock and
    // the environment. GoogleTest calls it even when the assertion in SetUp has failed.
    void TearDown() override {
        rcCnvTerm();
        rcClockReset();
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void run(const std::vector<CnvCase>& cases) {
        for (const CnvCase& c : cases) {
            // The buffer is larger than the room of any row, so a write past the announced room
            // lands inside it and shows up as a changed 0xAA.
            std::vector<uint8_t> out(64, 0xAA);
            int32_t length = -1;
            uint16_t message =
                rcCnvConvert(c.source.data(), c.sourceType, c.sourceLength, kCnvModeExpression,
                             out.data(), c.target, c.buffer, 0, c.scale, &length);
            EXPECT_EQ(message, c.message) << c.label;
            // Only 5100 and 5102 deliver a value; after another message neither length nor bytes
            // are checked.
            if (c.message != 5100 && c.message != 5102) continue;
            EXPECT_EQ(length, c.outLength) << c.label;
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.bytes.size()), c.bytes)
                << c.label;
            // Texts and binary values vary in size, so the byte right after the expected ones must
            // be untouched. The timestamp cut to 20 bytes fills them with 19 characters and a NUL,
            // and out[20] stays 0xAA.
            if (c.target == 1 || c.target == -2) {  // nothing past what was delivered
                EXPECT_EQ(out[c.bytes.size()], 0xAA) << c.label;
            }
        }
    }
    std::string savedTz_;
    bool hadTz_ = false;
};

// The same value as ODBC's SQL_NTS, whose header is not included here.
const int32_t kNts = -3;

std::vector<CnvCase> conversionTable() {
    // Shared by the rows that need a fraction. The text takes 19 characters and a NUL, so room for
    // 20 works and 19 gives 5116. Scale 3 adds ".123" and needs 24; scale 12 yields no more than
    // the nine digits there are.
    const auto ts = tsBytes(1999, 12, 31, 23, 59, 58, 123456789);
    // Binary results are packed, with the year in two bytes, low byte first, and one byte for each
    // other field: 1999 is CF 07, and a timestamp shrinks from 16 bytes to 12. Dropping a time
    // other than midnight, or a fraction, answers 5102. Dropping the date of a timestamp on the
    // way to a time doesn't count as a loss.
    return {
        // Date, time and timestamp to character text.
        {"date to char", 9, dateBytes(1999, 12, 31), 6, 1, 11, 0, 5100, text("1999-12-31"), 10},
        {"date to short char", 9, dateBytes(1999, 12, 31), 6, 1, 10, 0, 5116, {}, 0},
        {"date day 0", 9, dateBytes(1998, 5, 0), 6, 1, 11, 0, 5100, text("1998-05-00"), 10},
        {"date year 1", 9, dateBytes(1, 1, 1), 6, 1, 11, 0, 5100, text("0001-01-01"), 10},
        {"date month 0", 9, dateBytes(1998, 0, 1), 6, 1, 11, 0, 5169, {}, 0},
        {"1998-02-29", 9, dateBytes(1998, 2, 29), 6, 1, 11, 0, 5169, {}, 0},
        {"1996-02-29", 9, dateBytes(1996, 2, 29), 6, 1, 11, 0, 5100, text("1996-02-29"), 10},
        {"1900-02-29", 9, dateBytes(1900, 2, 29), 6, 1, 11, 0, 5169, {}, 0},
        {"year 10000", 9, dateBytes(10000, 1, 1), 6, 1, 11, 0, 5169, {}, 0},
        {"time to char", 10, timeBytes(7, 5, 9), 6, 1, 9, 0, 5100, text("07:05:09"), 8},
        {"time to short char", 10, timeBytes(7, 5, 9), 6, 1, 8, 0, 5116, {}, 0},
        {"time 24:00", 10, timeBytes(24, 0, 0), 6, 1, 9, 0, 5169, {}, 0},
        {"time 300 hours", 10, timeBytes(300, 0, 0), 6, 1, 9, 0, 5169, {}, 0},
        {"ts scale 0", 11, ts, 16, 1, 20, 0, 5100, text("1999-12-31 23:59:58"), 19},
        {"ts scale 3 in 20", 11, ts, 16, 1, 20, 3, 5102, text("1999-12-31 23:59:58"), 23},
        {"ts scale 3 in 24", 11, ts, 16, 1, 24, 3, 5100, text("1999-12-31 23:59:58.123"), 23},
        {"ts scale 12", 11, ts, 16, 1, 40, 12, 5100, text("1999-12-31 23:59:58.123456789"), 29},
        {"ts in 19", 11, ts, 16, 1, 19, 0, 5116, {}, 0},
        {"ts fraction 1e9",
         11,
         tsBytes(1999, 1, 1, 0, 0, 0, 1000000000),
         16,
         1,
         30,
         0,
         5169,
         {},
         0},
        // To binary: the packed bytes.
        {"date to binary", 9, dateBytes(1999, 12, 31), 6, -2, 4, 0, 5100, {0xCF, 0x07, 12, 31}, 4},
        {"date to short binary", 9, dateBytes(1999, 12, 31), 6, -2, 3, 0, 5116, {}, 0},
        {"time to binary", 10, timeBytes(23, 59, 58), 6, -2, 3, 0, 5100, {23, 59, 58}, 3},
        {"ts to binary",
         11,
         ts,
         16,
         -2,
         12,
         0,
         5100,
         {0xCF, 0x07, 12, 31, 23, 59, 58, 0, 0x15, 0xCD, 0x5B, 0x07},
         12},
        {"bad date to binary", 9, dateBytes(1999, 2, 30), 6, -2, 4, 0, 5169, {}, 0},
        // Among the three.
        {"date copy", 9, dateBytes(2000, 2, 29), 6, 9, 6, 0, 5100, dateBytes(2000, 2, 29), 6},
        {"date to ts", 9, dateBytes(2000, 2, 29), 6, 11, 16, 0, 5100,
         tsBytes(2000, 2, 29, 0, 0, 0, 0), 16},
        {"date to time", 9, dateBytes(2000, 2, 29), 6, 10, 6, 0, 5105, {}, 0},
        {"time copy", 10, timeBytes(10, 15, 0), 6, 10, 6, 0, 5100, timeBytes(10, 15, 0), 6},
        {"time to ts is today", 10, timeBytes(10, 15, 0), 6, 11, 16, 0, 5100,
         tsBytes(2021, 6, 15, 10, 15, 0, 0), 16},
        {"time to date", 10, timeBytes(10, 15, 0), 6, 9, 6, 0, 5105, {}, 0},
        {"ts copy", 11, ts, 16, 11, 16, 0, 5100, ts, 16},
        {"ts at noon to date", 11, tsBytes(2000, 1, 2, 12, 0, 0, 0), 16, 9, 6, 0, 5102,
         dateBytes(2000, 1, 2), 6},
        {"ts at midnight to date", 11, tsBytes(2000, 1, 2, 0, 0, 0, 0), 16, 9, 6, 0, 5100,
         dateBytes(2000, 1, 2), 6},
        {"ts with fraction to time", 11, ts, 16, 10, 6, 0, 5102, timeBytes(23, 59, 58), 6},
        {"ts to time", 11, tsBytes(2000, 1, 2, 8, 0, 1, 0), 16, 10, 6, 0, 5100, timeBytes(8, 0, 1),
         6},
        {"ts to integer", 11, ts, 16, 4, 4, 0, 5105, {}, 0},
        // Character text to the three.
        {"text to date", 1, text("1999-12-31"), kNts, 9, 6, 0, 5100, dateBytes(1999, 12, 31), 6},
        {"text with time to date", 1, text("1999-12-31 10:00:00"), kNts, 9, 6, 0, 5102,
         dateBytes(1999, 12, 31), 6},
        {"text at midnight to date", 1, text("{ts '1999-12-31 00:00:00'}"), kNts, 9, 6, 0, 5100,
         dateBytes(1999, 12, 31), 6},
        {"time text to date", 1, text("10:15:00"), kNts, 9, 6, 0, 5169, {}, 0},
        {"text to time", 1, text("{t '10:15:00'}"), kNts, 10, 6, 0, 5100, timeBytes(10, 15, 0), 6},
        {"text ts to time", 1, text("1999-12-31 10:15:00"), kNts, 10, 6, 0, 5100,
         timeBytes(10, 15, 0), 6},
        {"text fraction to time", 1, text("10:15:00.5"), kNts, 10, 6, 0, 5102, timeBytes(10, 15, 0),
         6},
        {"date text to time", 1, text("1999-12-31"), kNts, 10, 6, 0, 5169, {}, 0},
        {"text to ts", 1, text("1999-12-31 23:59:58.123456789"), kNts, 11, 16, 0, 5100, ts, 16},
        {"date text to ts", 1, text("1999-12-31"), kNts, 11, 16, 0, 5100,
         tsBytes(1999, 12, 31, 0, 0, 0, 0), 16},
        {"time text to ts is today", 1, text("10:15:00"), kNts, 11, 16, 0, 5100,
         tsBytes(2021, 6, 15, 10, 15, 0, 0), 16},
        {"vendor text to date", 12, text("--(*vendor(Microsoft),product(ODBC) d '2000-02-29' *)--"),
         kNts, 9, 6, 0, 5100, dateBytes(2000, 2, 29), 6},
        {"explicit length", 1, text("1999-12-31 garbage"), 10, 9, 6, 0, 5100,
         dateBytes(1999, 12, 31), 6},
        {"invalid text", 1, text("1999-02-30"), kNts, 9, 6, 0, 5169, {}, 0},
        {"not a date", 1, text("hello"), kNts, 11, 16, 0, 5169, {}, 0},
    };
}

TEST_F(DateTimeFamily, ConversionTable) { run(conversionTable()); }

// Texts are read and written the same way whatever the application's locale.
TEST_F(DateTimeFamily, ConversionTableUnderCommaDecimalLocale) {
    // Copied into a string, because a later setlocale call may overwrite the storage the pointer
    // refers to.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    // The locale's name is spelled differently between systems, so both forms are tried. A failed
    // setlocale changes nothing, so the skip has nothing to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    // Formatting that followed the locale would write "58,123" for the seconds and fail the rows
    // with a scale.
    run(conversionTable());
    // Reached even when rows fail, since run() uses only EXPECT checks, so the locale doesn't leak
    // into later tests.
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
