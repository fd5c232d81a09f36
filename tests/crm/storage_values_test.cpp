// Tests of the product's stored values: date and time texts and their edges (empty dates,
// two-digit years, leap days), calendar arithmetic, conversion into storage types, the unique-id
// clock, names, key compares and the data directory.
#include "crm/storage_values.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/byte_order.h"
#include "common/clock.h"

namespace {

// A plain aggregate, so that tables can list dates as {1999, 12, 31} and compare them as a whole
// instead of by packed bytes.
struct Ymd {
    uint16_t year;
    uint8_t month, day;
};

Ymd ymdOf(const uint8_t* date) { return {DateYear(date), DateMonth(date), DateDay(date)}; }

// EXPECT_EQ needs this operator, and the one below lets a failed check print the date readably.
bool operator==(const Ymd& a, const Ymd& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

std::ostream& operator<<(std::ostream& os, const Ymd& d) {
    // Month and day are uint8_t, which a stream would print as characters; the casts make them
    // numbers.
    return os << d.year << "-" << int(d.month) << "-" << int(d.day);
}

// Years 0 to 79 become 2000 to 2079, 80 to 99 become 1980 to 1999, and years from 100 on stay as
// written. The day is checked against the mapped year: 0000/02/29 is accepted because 2000 is a
// leap year.
TEST(StorageDatesTest, TextToDateAcceptsOnlyTheFullForm) {
    struct Case {
        const char* text;
        bool valid;
        Ymd date;
    } cases[] = {
        {"1999/12/31", true, {1999, 12, 31}},
        {"0099/12/31", true, {1999, 12, 31}},  // two-digit years
        {"0080/01/01", true, {1980, 1, 1}},
        {"0079/12/31", true, {2079, 12, 31}},
        {"0012/01/01", true, {2012, 1, 1}},
        {"0000/01/01", true, {2000, 1, 1}},
        {"0100/03/01", true, {100, 3, 1}},
        {"2000/02/29", true, {2000, 2, 29}},  // leap days
        {"2004/02/29", true, {2004, 2, 29}},
        {"1900/02/29", false, {}},
        {"2100/02/29", false, {}},
        {"2001/02/29", false, {}},
        {"0000/02/29", true, {2000, 2, 29}},
        {"1998/1/5", false, {}},  // 8 characters
        {"1999/13/01", false, {}},
        {"1999/00/10", false, {}},
        {"1999/12/32", false, {}},
        {"1999/04/31", false, {}},
        {"1999/12/00", false, {}},
        {"1999-12-31", false, {}},
        {"19x9/12/31", false, {}},
        {"1999/1x/31", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // The bytes start as nonzero, so an empty date after a refusal proves that the function
        // cleared them.
        uint8_t date[4] = {9, 9, 9, 9};
        // The empty text is passed with length 10, so that it is refused for what it contains and
        // not by the lower bound on the length.
        int ok = TextToDate(c.text, date, std::strlen(c.text) < 5 ? 10 : std::strlen(c.text));
        EXPECT_EQ(ok, c.valid ? 1 : 0) << c.text;
        if (c.valid)
            EXPECT_EQ(ymdOf(date), c.date) << c.text;
        else
            EXPECT_TRUE(DateIsEmpty(date)) << c.text;
    }
}

TEST(StorageDatesTest, TextToDateLengthBounds) {
    uint8_t date[4];
    // The bytes after the NUL keep the array longer than the largest length passed below, so even
    // a length of 12 stays inside it.
    const char text[] = "2001/05/06\0zzzz";
    EXPECT_EQ(TextToDate(text, date, 11), 1);  // a NUL ends the text inside the length
    EXPECT_EQ(ymdOf(date), (Ymd{2001, 5, 6}));
    EXPECT_EQ(TextToDate(text, date, 12), 0);  // length above 11
    EXPECT_EQ(TextToDate(text, date, 4), 0);   // length below 5
    EXPECT_EQ(TextToDate(text, date, 9), 0);   // cut to 9 characters
    EXPECT_EQ(TextToDate(nullptr, date, 10), 0);
}

TEST(StorageDatesTest, EmptyDate) {
    uint8_t empty[4] = {};
    EXPECT_TRUE(DateIsEmpty(empty));
    uint8_t date[4];
    DateSet(date, 2000, 1, 1);
    EXPECT_FALSE(DateIsEmpty(date));
    // Adding days or seconds to no date keeps no date.
    DateAddDays(empty, 5);
    EXPECT_TRUE(DateIsEmpty(empty));
    // The output differs from empty beforehand, so the call must write the empty date and not just
    // return.
    uint8_t out[4] = {1, 1, 1, 1};
    DateAddSeconds(empty, 86400 * 3, out);
    EXPECT_TRUE(DateIsEmpty(out));
    // A refused conversion leaves the field empty.
    uint8_t field[4] = {1, 2, 3, 4};
    EXPECT_EQ(IsamConvertValue(false, 1, 4, 10, field, "2001/02/30", 10), kValueBadDate);
    EXPECT_TRUE(DateIsEmpty(field));
}

TEST(StorageDatesTest, TextForms) {
    uint8_t date[4];
    // The buffers have one byte more than the text and start zeroed, so the compares work whether
    // or not the conversion writes a terminator.
    char text[11] = {};
    DateSet(date, 1999, 12, 31);
    DateToText(date, text);
    EXPECT_STREQ(text, "1999/12/31");
    DateSet(date, 5, 3, 7);  // a stored two-digit year is shown with the rule
    DateToText(date, text);
    EXPECT_STREQ(text, "2005/03/07");
    char shortText[7] = {};
    // The date still holds the year 5 here, and the short form pads it to "05".
    DateToYymmdd(date, shortText);
    EXPECT_STREQ(shortText, "050307");
    DateSet(date, 1987, 11, 2);
    DateToYymmdd(date, shortText);
    EXPECT_STREQ(shortText, "871102");

    uint8_t trueDate[6];
    DateSet(date, 2024, 2, 29);
    // The true date is three 16-bit numbers, year, month and day at offsets 0, 2 and 4, so it
    // takes 6 bytes where the stored date takes 4.
    DateToTrueDate(date, trueDate);
    EXPECT_EQ(rdU16(trueDate), 2024);
    EXPECT_EQ(rdU16(trueDate + 2), 2);
    EXPECT_EQ(rdU16(trueDate + 4), 29);
    uint8_t back[4];
    TrueDateToDate(trueDate, back);
    EXPECT_EQ(ymdOf(back), (Ymd{2024, 2, 29}));
}

// A time text has exactly 11 characters with colons at fixed places. "1:00:00:000" has the right
// length but is refused for its layout, and the hour must stay below 24, minutes and seconds below
// 60.
TEST(StorageTimesTest, TextToTimeAndBack) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"23:59:59:99", true},  {"00:00:00:00", true},  {"24:00:00:00", false},
        {"12:60:00:00", false}, {"12:00:60:00", false}, {"12:00:00", false},
        {"1:00:00:000", false}, {"12-00-00-00", false}, {"12:00:00:0x", false},
    };
    for (const Case& c : cases) {
        uint8_t time[4] = {7, 7, 7, 7};
        EXPECT_EQ(TextToTime(c.text, std::strlen(c.text), time), c.valid ? 1 : 0) << c.text;
        if (!c.valid) {
            // A refused text leaves four zero bytes, which is also how midnight is stored. Only
            // the return value tells the two apart.
            EXPECT_EQ(rdU32(time), 0u) << c.text;
            continue;
        }
        char text[12] = {};
        // The result is the number of characters written, or 0 when the stored time is invalid.
        EXPECT_EQ(TimeToText(time, text), 11);
        EXPECT_STREQ(text, c.text);
    }
    uint8_t time[4];
    // The parts are stored smallest first, hundredths at index 0 up to hours at index 3, the
    // reverse of their order in the text.
    ASSERT_EQ(TextToTime("13:45:07:02", 11, time), 1);
    EXPECT_EQ(time[0], 2);  // hundredths
    EXPECT_EQ(time[1], 7);  // seconds
    EXPECT_EQ(time[2], 45);
    EXPECT_EQ(time[3], 13);
    // The twelfth byte is the string's NUL. TextToDate accepts a NUL inside its length, but times
    // take no length other than 11.
    EXPECT_EQ(TextToTime("13:45:07:02", 12, time), 0);  // length 12 is refused

    // Hour 24 is out of range, and the preset text shows that a refused conversion writes nothing
    // into the buffer.
    const uint8_t bad[4] = {0, 0, 0, 24};
    char text[12] = "unchanged";
    EXPECT_EQ(TimeToText(bad, text), 0);
    EXPECT_STREQ(text, "unchanged");
}

TEST(StorageCalendarTest, DayNumbers) {
    // 2000 has a February 29 between these dates and 1900 has none: a century year is a leap year
    // only if 400 divides it.
    EXPECT_EQ(CalendarDayNumber(2000, 3, 1) - CalendarDayNumber(2000, 2, 28), 2);
    EXPECT_EQ(CalendarDayNumber(1900, 3, 1) - CalendarDayNumber(1900, 2, 28), 1);
    EXPECT_EQ(CalendarDayNumber(99, 1, 1), CalendarDayNumber(1999, 1, 1));
    EXPECT_EQ(CalendarDayNumber(79, 1, 1), CalendarDayNumber(2079, 1, 1));
    EXPECT_EQ(CalendarDayNumber(80, 1, 1), CalendarDayNumber(1980, 1, 1));
    EXPECT_EQ(CalendarDayNumber(2001, 1, 1) - CalendarDayNumber(2000, 1, 1), 366);
    // The count starts at year 0 and leaves out the given year itself. For 401 there are 101
    // multiples of 4 from 0 to 400, less 100, 200 and 300, which makes 98.
    EXPECT_EQ(LeapYearsBefore(0), 0u);
    EXPECT_EQ(LeapYearsBefore(1), 1u);     // year 0
    EXPECT_EQ(LeapYearsBefore(101), 25u);  // 0, 4, ..., 96; not 100
    EXPECT_EQ(LeapYearsBefore(401), 98u);  // 400 is one
    // The arguments are month, day, year. March 1 of 2000 is 31 + 29 + 1 = 61.
    EXPECT_EQ(DayOfYear(3, 1, 2000), 61u);
    EXPECT_EQ(DayOfYear(3, 1, 1999), 60u);
    EXPECT_EQ(DayOfYear(12, 31, 2000), 366u);

    // Every day from 1980 to 2080 maps back to itself, and the next day number is the next day.
    double dn = CalendarDayNumber(1980, 1, 1);
    for (uint32_t y = 1980; y <= 2080; ++y) {
        for (uint32_t m = 1; m <= 12; ++m) {
            for (uint32_t d = 1; d <= 31; ++d) {
                // DateDayValid can write to the year it is given, so it gets a copy and the loop
                // variable stays intact.
                uint32_t year = y;
                if (!DateDayValid(d, m, &year, false)) continue;
                // Day numbers are doubles, but whole numbers of this size are exact in a double,
                // so comparing for equality is sound.
                ASSERT_EQ(CalendarDayNumber(y, m, d), dn) << y << "-" << m << "-" << d;
                uint16_t yy;
                uint8_t mm, dd;
                DayNumberToDate(dn, &yy, &mm, &dd);
                ASSERT_EQ((Ymd{yy, mm, dd}), (Ymd{uint16_t(y), uint8_t(m), uint8_t(d)}));
                dn += 1;
            }
        }
    }
}

// With the flag set, the century turns at 20 and not at 80 as in the date texts: 19 becomes 2019
// and 20 becomes 1920. The full year is written back through the pointer. Without the flag the
// year is used as it stands.
TEST(StorageCalendarTest, DateDayValidTwoDigitFlag) {
    uint32_t year = 19;
    EXPECT_EQ(DateDayValid(29, 2, &year, true), 0);  // 2019
    EXPECT_EQ(year, 2019u);
    year = 20;
    EXPECT_EQ(DateDayValid(29, 2, &year, true), 1);  // 1920
    EXPECT_EQ(year, 1920u);
    year = 0;
    EXPECT_EQ(DateDayValid(29, 2, &year, false), 1);  // year 0 is a leap year
    EXPECT_EQ(year, 0u);
    year = 2000;
    // The arguments are day, then month, so this is day 1 of month 13, and the next is day 0 of
    // January.
    EXPECT_EQ(DateDayValid(1, 13, &year, false), 0);
    EXPECT_EQ(DateDayValid(0, 1, &year, false), 0);
}

// The rows cross month, year and century ends. From 2000/02/29, 365 days lead to 2001/02/28, so
// 366 reach March 1. A stored year of 99 counts as 1999 and the result has all four digits.
TEST(StorageCalendarTest, AddingDaysAndSeconds) {
    struct Case {
        Ymd from;
        uint16_t days;
        Ymd to;
    } cases[] = {
        {{1999, 12, 31}, 1, {2000, 1, 1}},  {{2000, 2, 28}, 1, {2000, 2, 29}},
        {{2000, 2, 29}, 1, {2000, 3, 1}},   {{1900, 2, 28}, 1, {1900, 3, 1}},
        {{2000, 2, 29}, 366, {2001, 3, 1}}, {{2024, 1, 1}, 0, {2024, 1, 1}},
        {{99, 12, 31}, 1, {2000, 1, 1}},    {{2079, 12, 31}, 1, {2080, 1, 1}},
    };
    for (const Case& c : cases) {
        uint8_t date[4];
        DateSet(date, c.from.year, c.from.month, c.from.day);
        DateAddDays(date, c.days);
        EXPECT_EQ(ymdOf(date), c.to) << c.from << " + " << c.days;
    }
    // n / 86400 - 1 days: one whole day ends on the start date.
    uint8_t start[4], end[4];
    DateSet(start, 2000, 2, 28);
    DateAddSeconds(start, 86400, end);
    EXPECT_EQ(ymdOf(end), (Ymd{2000, 2, 28}));
    // The 500 odd seconds are dropped: three whole days less one is two, and two days after
    // 2000/02/28 is March 1 of a leap year.
    DateAddSeconds(start, 3 * 86400 + 500, end);
    EXPECT_EQ(ymdOf(end), (Ymd{2000, 3, 1}));
    // Zero seconds gives -1 day, so the day count must be able to go negative; the result is the
    // day before the start.
    DateAddSeconds(start, 0, end);
    EXPECT_EQ(ymdOf(end), (Ymd{2000, 2, 27}));
}

TEST(StorageCalendarTest, MinutesAndLeadTimes) {
    uint8_t d1[4], d2[4];
    // Times are hundredths, seconds, minutes, hours, so these are 10:00 and 09:00. From 10:00 to
    // 09:00 of the next day is 23 * 60 = 1380 minutes.
    uint8_t t1[4] = {0, 0, 0, 10}, t2[4] = {0, 0, 0, 9};
    DateSet(d1, 1998, 1, 1);
    DateSet(d2, 1998, 1, 2);
    EXPECT_EQ(MinutesBetween(d1, t1, d2, t2), 1380);
    uint8_t t3[4] = {99, 59, 30, 10};  // seconds and hundredths are ignored
    EXPECT_EQ(MinutesBetween(d1, t1, d1, t3), 30);

    uint8_t date[4], time[4] = {0, 0, 10, 0};
    DateSet(date, 2000, 3, 1);
    uint8_t outDate[4], outTime[4] = {5, 6, 0, 0};
    // 20 minutes before 00:10 is 23:50 of the day before, which is February 29 in 2000. The borrow
    // has to reach the date as well as the hour.
    DateTimeMinusMinutes(outDate, outTime, date, time, 20);
    EXPECT_EQ(ymdOf(outDate), (Ymd{2000, 2, 29}));
    EXPECT_EQ(outTime[3], 23);
    EXPECT_EQ(outTime[2], 50);
    EXPECT_EQ(outTime[1], 6);  // only hours and minutes are written
    EXPECT_EQ(outTime[0], 5);
    // 2885 minutes are two days and 5 minutes, so the time goes from 00:10 to 00:05 and the date
    // back by exactly two days.
    DateTimeMinusMinutes(outDate, outTime, date, time, 2 * 1440 + 5);
    EXPECT_EQ(ymdOf(outDate), (Ymd{2000, 2, 28}));
    EXPECT_EQ(outTime[3], 0);
    EXPECT_EQ(outTime[2], 5);
}

// A duration passes if it is a whole number, up to 999, of minutes, hours, days or weeks. 1020 is
// 17 hours, but 1001 is too many minutes and not a whole hour. 60000 is 1000 hours and no whole
// number of days, so it fails.
TEST(StorageCalendarTest, DurationRule) {
    struct Case {
        uint32_t minutes;
        int ok;
    } cases[] = {{0, 1},     {999, 1},        {1000, 0},        {1020, 1},         {59940, 1},
                 {60000, 0}, {1440 * 999, 1}, {10080 * 999, 1}, {10080 * 1000, 0}, {1001, 0}};
    for (const Case& c : cases) EXPECT_EQ(CheckDurationRule(c.minutes), c.ok) << c.minutes;
}

// The arguments after the true-date flag are the storage type, the size of the field, the longest
// source the column takes, the field, the value and its length. The calls show that the two sizes
// are checked separately.
TEST(StorageConvertTest, ConvertsByStorageType) {
    uint8_t field[16];

    // Dates: text, or the true date.
    ASSERT_EQ(IsamConvertValue(false, 1, 4, 10, field, "0050/06/15", 10), 0);
    EXPECT_EQ(ymdOf(field), (Ymd{2050, 6, 15}));
    uint8_t trueDate[6];
    wrU16(trueDate, 1996);
    wrU16(trueDate + 2, 2);
    wrU16(trueDate + 4, 29);
    ASSERT_EQ(IsamConvertValue(true, 1, 4, 6, field, trueDate, 6), 0);
    EXPECT_EQ(ymdOf(field), (Ymd{1996, 2, 29}));
    // The true date needs all of its 6 bytes; a shorter length is reported as a bad date and not
    // as a length error.
    EXPECT_EQ(IsamConvertValue(true, 1, 4, 6, field, trueDate, 4), kValueBadDate);

    // Times.
    ASSERT_EQ(IsamConvertValue(false, 9, 4, 11, field, "08:30:00:00", 11), 0);
    EXPECT_EQ(field[3], 8);
    EXPECT_EQ(field[2], 30);
    EXPECT_EQ(IsamConvertValue(false, 9, 4, 11, field, "08:30", 5), kValueBadTime);
    // A refused time clears the field, so the 08:30 stored by the call before must not remain.
    EXPECT_EQ(rdU32(field), 0u);

    // Text is copied and terminated; the rest of the field is zero.
    std::memset(field, 0xAA, sizeof field);
    ASSERT_EQ(IsamConvertValue(false, 11, 12, 11, field, "ABC", 3), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(field), "ABC");
    for (int i = 4; i < 12; ++i) EXPECT_EQ(field[i], 0) << i;
    EXPECT_EQ(field[12], 0xAA);  // nothing past the field
    // Twelve characters exceed the column's 11. The next call fails for the other size: "ABC" fits
    // the column, but a field of 3 bytes has no room for the terminator.
    EXPECT_EQ(IsamConvertValue(false, 11, 12, 11, field, "ABCDEFGHIJKL", 12), kValueTooLong);
    EXPECT_EQ(IsamConvertValue(false, 11, 3, 11, field, "ABC", 3), kValueTooLong);

    // Integers.
    uint8_t u32[4];
    wrU32(u32, 123456789);
    ASSERT_EQ(IsamConvertValue(false, 15, 4, 4, field, u32, 4), 0);
    EXPECT_EQ(rdU32(field), 123456789u);
    // A 4-byte source may go into a 2-byte field if its value fits. 65535 is the largest that
    // does, and 65536 is refused rather than cut to 0.
    wrU32(u32, 65535);
    ASSERT_EQ(IsamConvertValue(false, 5, 2, 4, field, u32, 4), 0);
    EXPECT_EQ(rdU16(field), 65535);
    wrU32(u32, 65536);
    EXPECT_EQ(IsamConvertValue(false, 5, 2, 4, field, u32, 4), kValueTooLong);
    uint8_t u16[2];
    wrU16(u16, 7);
    ASSERT_EQ(IsamConvertValue(false, 7, 2, 2, field, u16, 2), 0);
    EXPECT_EQ(rdU16(field), 7);

    // Doubles into u32 by truncation.
    uint8_t dbl[8];
    // Truncated, this value would just fit into 32 bits, yet it is refused: the range is checked
    // before the fraction is dropped.
    wrF64(dbl, 4294967295.9);
    EXPECT_EQ(IsamConvertValue(false, 3, 4, 8, field, dbl, 8), kValueDoubleTooLarge);
    wrF64(dbl, 4294967295.0);
    ASSERT_EQ(IsamConvertValue(false, 3, 4, 8, field, dbl, 8), 0);
    EXPECT_EQ(rdU32(field), 4294967295u);
    wrF64(dbl, 12.9);
    ASSERT_EQ(IsamConvertValue(false, 3, 4, 8, field, dbl, 8), 0);
    EXPECT_EQ(rdU32(field), 12u);
    // Negative numbers get the same code as those that are too large, since neither fits an
    // unsigned field.
    wrF64(dbl, -5);
    EXPECT_EQ(IsamConvertValue(false, 3, 4, 8, field, dbl, 8), kValueDoubleTooLarge);

    // A source longer than the column takes; storage types without a conversion.
    EXPECT_EQ(IsamConvertValue(false, 2, 8, 4, field, dbl, 8), kValueTooLong);
    EXPECT_EQ(IsamConvertValue(false, 10, 4, 4, field, u32, 4), kValueNoStorage);
    std::memset(field, 0xAA, sizeof field);
    // Type 12 reports success although it stores nothing but zeros, whereas type 10 above returns
    // an error. The return value alone does not tell that a value was stored.
    EXPECT_EQ(IsamConvertValue(false, 12, 4, 4, field, u32, 4), 0);
    EXPECT_EQ(rdU32(field), 0u);  // zero-filled, nothing written
}

TEST(StorageUniqueIdTest, IdsComeFromTheClockAndNeverRepeat) {
    // An id is the seconds since the start of 1994 times 16, plus the milliseconds divided by 64.
    // For 1000 s and 130 ms that is 16000 + 2 = 16002.
    const std::time_t t = 757382400 + 1000;  // 1000 s after 1994-01-01
    rcClockSet({t, 130});
    // The exact value holds only if no higher id was handed out before in this process, because
    // ids never go down. A call under the real clock ahead of this one would break the check.
    uint32_t first = MakeUniqueId();
    EXPECT_EQ(first, (1000u << 4) + (130u >> 6));
    // The clock stands still: the next id is still new.
    uint32_t second = MakeUniqueId();
    EXPECT_EQ(second, first + 1);
    // The clock went back: ids keep rising.
    rcClockSet({t - 50, 0});
    EXPECT_EQ(MakeUniqueId(), second + 1);
    // A later slot gives the clock's value again.
    rcClockSet({t + 1, 999});
    EXPECT_EQ(MakeUniqueId(), (1001u << 4) + 15u);
    rcClockReset();
    uint32_t a = MakeUniqueId();
    uint32_t b = MakeUniqueId();
    EXPECT_NE(a, b);
}

TEST(StorageClockTest, TodayAndNowFromTheClock) {
    const char* oldTz = getenv("TZ");
    // The value is copied before setenv runs, which may invalidate the pointer from getenv. The
    // pointer itself is later only tested for null, to tell an unset variable from an empty one.
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC0", 1);
    // The C library may go on using the old zone until tzset reads the changed variable, so the
    // call follows both the change here and the restore at the end.
    tzset();
    rcClockSet({951782400 + 3600 * 13 + 60 * 5 + 9, 470});  // 2000-02-29 13:05:09.47 UTC
    uint8_t date[4];
    char text[7] = {};
    DateToday(date, text);
    EXPECT_EQ(ymdOf(date), (Ymd{2000, 2, 29}));
    EXPECT_STREQ(text, "000229");
    uint8_t time[4] = {9, 9, 9, 9};
    TimeNow(time);
    // TimeNow stores 0 hundredths although the clock stands at 47; LocalTimeGet below does report
    // them.
    EXPECT_EQ(time[0], 0);
    EXPECT_EQ(time[1], 9);
    EXPECT_EQ(time[2], 5);
    EXPECT_EQ(time[3], 13);
    uint16_t y, m, d, dow, h, mi, s, hs;
    LocalDateGet(&y, &m, &d, &dow);
    LocalTimeGet(&h, &mi, &s, &hs);
    EXPECT_EQ(y, 2000);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(d, 29);
    // Days of the week count from Sunday as 0.
    EXPECT_EQ(dow, 2);  // a Tuesday
    EXPECT_EQ(h, 13);
    EXPECT_EQ(hs, 47);
    rcClockReset();
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(StorageNamesTest, IdentifiersAndUniqueNames) {
    // The space and the slash turn into underscores, while the digit and the bytes above 0x7F stay
    // as they are.
    char name[] = "Sales Region/2\xE9t\xE9";
    NameToIdentifier(name);
    EXPECT_STREQ(name, "Sales_Region_2\xE9t\xE9");
    // A name of a single character is left alone, even when that character would be replaced in a
    // longer name.
    char one[] = "#";
    NameToIdentifier(one);
    EXPECT_STREQ(one, "#");

    // Entries of 40 bytes that begin with their names.
    uint8_t entries[4][40] = {};
    std::strcpy(reinterpret_cast<char*>(entries[0]), "Region");
    std::strcpy(reinterpret_cast<char*>(entries[1]), "REGION1");
    std::strcpy(reinterpret_cast<char*>(entries[2]), "Other");
    std::strcpy(reinterpret_cast<char*>(entries[3]), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFG");
    char candidate[34] = "region";
    // Case is ignored when names are compared: "region" clashes with "Region" and "region1" with
    // "REGION1", so the first free digit is 2. The candidate keeps its own spelling.
    ASSERT_EQ(UniqueEntryName(&entries[0][0], 40, 0, 4, candidate, sizeof candidate), 0);
    EXPECT_STREQ(candidate, "region2");
    char fresh[34] = "New";
    ASSERT_EQ(UniqueEntryName(&entries[0][0], 40, 0, 4, fresh, sizeof fresh), 0);
    EXPECT_STREQ(fresh, "New");
    // Only entries first .. end - 1 count.
    char late[34] = "Region";
    ASSERT_EQ(UniqueEntryName(&entries[0][0], 40, 1, 4, late, sizeof late), 0);
    EXPECT_STREQ(late, "Region");
    // A full-length name gets its last characters replaced by the digits.
    char full[34] = "abcdefghijklmnopqrstuvwxyzabcdefg";
    ASSERT_EQ(UniqueEntryName(&entries[0][0], 40, 0, 4, full, sizeof full), 0);
    EXPECT_STREQ(full, "abcdefghijklmnopqrstuvwxyzabcdef1");

    EXPECT_EQ(EntrySearch(&entries[0][0], 40, "other", 12, 4), 2);
    EXPECT_EQ(EntrySearch(&entries[0][0], 40, "region1", 12, 4), 1);
    EXPECT_EQ(EntrySearch(&entries[0][0], 40, "none", 12, 4), -1);
    // The last argument is the number of entries to look at. "Other" is at index 2, so a search of
    // the first two does not find it.
    EXPECT_EQ(EntrySearch(&entries[0][0], 40, "other", 12, 2), -1);
}

TEST(StorageKeysTest, KeyCompareAndCopies) {
    uint8_t a[26] = {}, b[26] = {};
    std::memcpy(a, "abc", 3);
    std::memcpy(b, "ABC", 3);
    std::memcpy(b + 10, "junk", 4);  // after the NUL: not part of the text
    // With a first argument of 1, the leading 24 bytes are a text that ends at its NUL and is
    // compared without regard to case, so the junk behind it does not count.
    EXPECT_EQ(KeyCompare(1, a, b, 24), 1);
    // With 0, all the bytes given are compared, so the junk makes the keys differ. Case is not the
    // reason: the last compare below uses 0 too and finds "Key" and "KEY" equal.
    EXPECT_EQ(KeyCompare(0, a, b, 24), 0);
    EXPECT_EQ(KeyCompare(1, a, b, 23), 0);  // never equal below 24
    // The two bytes behind the text are part of the key and must match exactly, as the change from
    // 3 to 4 shows.
    wrU16(a + 24, 3);
    wrU16(b + 24, 3);
    EXPECT_EQ(KeyCompare(1, a, b, 26), 1);
    wrU16(b + 24, 4);
    EXPECT_EQ(KeyCompare(1, a, b, 26), 0);
    EXPECT_EQ(KeyCompare(0, "Key\xE9", "KEY\xC9", 4), 1);

    char dest[5];
    // Five bytes hold four characters and the terminator. A longer text is cut to fit, still
    // terminated, and reported by a result of 1.
    EXPECT_EQ(CopyBounded(dest, "abcd", sizeof dest), 0);
    EXPECT_STREQ(dest, "abcd");
    EXPECT_EQ(CopyBounded(dest, "abcdef", sizeof dest), 1);
    EXPECT_STREQ(dest, "abcd");

    char upper[] = "owner\xE9";
    // Upper-casing covers the accented Latin-1 letters too: 0xE9 becomes 0xC9.
    UpperCaseInPlace(upper);
    EXPECT_STREQ(upper, "OWNER\xC9");

    uint8_t buffer[6] = {1, 2, 3, 4, 5, 6};
    // The first argument is the start index and the last is the index to stop before, not a count:
    // bytes 1 to 3 are filled and byte 4 stays 5.
    FillBytes(1, buffer, 0xFF, 4);
    const uint8_t filled[6] = {1, 0xFF, 0xFF, 0xFF, 5, 6};
    EXPECT_EQ(std::memcmp(buffer, filled, 6), 0);
    // Source and destination overlap. A plain forward copy would spread the first byte and give 1,
    // 1, 1, 1, so the copy has to behave like memmove.
    CopyBytes(buffer + 1, buffer, 3);
    const uint8_t moved[6] = {1, 1, 0xFF, 0xFF, 5, 6};
    EXPECT_EQ(std::memcmp(buffer, moved, 6), 0);
}

// Each test gets a temporary directory of its own. The reference is bound to a path held by tmp_,
// so tmp_ has to be declared, and thereby constructed, first.
class DataDirectoryTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no path is ever built from an
    // empty directory name.
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    TempDir tmp_{"plrdir"};
    const std::string& dir_ = tmp_.path();
};

// DirectoryCheck works in place: it appends a separator if there is none and leaves an existing
// one, so "/" does not become "//". The size argument is the whole buffer, terminator included.
TEST_F(DataDirectoryTest, DirectoryCheckLeavesOneTrailingSeparator) {
    char path[256];
    std::snprintf(path, sizeof path, "%s/", dir_.c_str());
    EXPECT_EQ(DirectoryCheck(path, sizeof path), 1);
    EXPECT_EQ(std::string(path), dir_ + "/");
    std::snprintf(path, sizeof path, "%s", dir_.c_str());
    EXPECT_EQ(DirectoryCheck(path, sizeof path), 1);
    EXPECT_EQ(std::string(path), dir_ + "/");
    std::snprintf(path, sizeof path, "/");
    EXPECT_EQ(DirectoryCheck(path, sizeof path), 1);
    EXPECT_STREQ(path, "/");
    std::snprintf(path, sizeof path, "%s/missing", dir_.c_str());
    EXPECT_EQ(DirectoryCheck(path, sizeof path), 0);
    path[0] = '\0';
    EXPECT_EQ(DirectoryCheck(path, sizeof path), 0);
    // No room for the separator: refused, nothing written past the buffer.
    std::string exact = dir_;
    // The buffer holds the path and its NUL with no byte to spare. The directory exists, so the
    // missing room is the one reason for the refusal.
    std::vector<char> tight(exact.begin(), exact.end());
    tight.push_back('\0');
    EXPECT_EQ(DirectoryCheck(tight.data(), tight.size()), 0);
    // A plain file is no directory.
    std::ofstream(dir_ + "/file").put('x');
    EXPECT_EQ(DirectoryExists((dir_ + "/file").c_str(), 300), 0);
}

TEST_F(DataDirectoryTest, ReadsTheDataSourcesDataDirectory) {
    std::string data = dir_ + "/data";
    std::filesystem::create_directories(data);
    {
        // The stream lives in a block of its own: its end closes and flushes the file before the
        // first lookup reads it.
        std::ofstream ini(dir_ + "/odbc.ini");
        ini << "[Good]\nDataDirectory = " << data << "\n"
            << "[Missing]\nDataDirectory = " << dir_ << "/nowhere\n"
            << "[NoEntry]\nDriver = x\n";
    }
    // Both values are copied, since the calls to setenv below may invalidate what getenv returned.
    std::string oldSys = getenv("ODBCSYSINI") ? getenv("ODBCSYSINI") : "";
    std::string oldIni = getenv("ODBCINI") ? getenv("ODBCINI") : "";
    // Both variables lead to the test's own file, so data sources set up on the machine can't
    // influence the lookups.
    setenv("ODBCSYSINI", dir_.c_str(), 1);
    setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);

    char directory[kDataDirectoryBufferSize];
    EXPECT_EQ(ReadDsnDataDirectory("Good", directory), 0);
    // The entry has no trailing separator and spaces around its equals sign; the result is trimmed
    // and ends in one separator.
    EXPECT_EQ(std::string(directory), data + "/");
    // A directory that does not exist, a source without the entry, an unknown source and an empty
    // name all give the same code, so a caller can't tell them apart by it.
    EXPECT_EQ(ReadDsnDataDirectory("Missing", directory), kDataDirectoryBad);
    EXPECT_EQ(ReadDsnDataDirectory("NoEntry", directory), kDataDirectoryBad);
    EXPECT_EQ(ReadDsnDataDirectory("Unknown", directory), kDataDirectoryBad);
    EXPECT_EQ(ReadDsnDataDirectory("", directory), kDataDirectoryBad);

    // The environment belongs to the whole process, so it is put back for the tests that follow.
    oldSys.empty() ? unsetenv("ODBCSYSINI") : setenv("ODBCSYSINI", oldSys.c_str(), 1);
    oldIni.empty() ? unsetenv("ODBCINI") : setenv("ODBCINI", oldIni.c_str(), 1);
}

}  // namespace
