// Stored values of the product: conversion into storage types, the calendar (day numbers, the
// two-digit year rule, date and time texts), the unique-id clock, entry names, key compares and
// the data directory check. Dates and times are read and written byte by byte in their stored
// layouts; the clock and local time come from common/clock.h only.
#include "crm/storage_values.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "common/byte_order.h"
#include "common/clock.h"
#include "common/codepage.h"
#include "common/messages.h"
#include "crm/crm_memory.h"
#include "crm/data_source.h"

namespace {

// Common-year figures: both tables leave out 29 February, so code that reads them adds one day
// itself, here for months after February and in kMonthDays for February.
constexpr uint32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr uint8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Gregorian rule, applied to year 0 as well: 2000 and 2024 are leap years, 1900 and 2023 are not.
bool isLeap(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Day number of a year taken as it is.
double rawDayNumber(uint32_t year, uint32_t month, uint32_t day) {
    // Day 1 is 1 January of year 0. That year has 366 days, so 1 January of year 1 is 0 + 365 + 1
    // + 1 = 367.
    return 365.0 * year + LeapYearsBefore(year) + DayOfYear(month, day, year);
}

// The date of a day number, its year as it comes out of the calendar.
void rawDayNumberToDate(double dayNumber, uint32_t* year, uint32_t* month, uint32_t* day) {
    // The negated comparison also catches NaN, for which a plain dayNumber < 1 would be false.
    if (!(dayNumber >= 1)) dayNumber = 1;  // before 1 January of year 0, or not a number
    double estimate = std::floor(dayNumber / 365) - 2;
    uint32_t y = estimate > 0 ? static_cast<uint32_t>(estimate) : 0;
    while (rawDayNumber(y + 1, 1, 1) <= dayNumber) ++y;
    double base = rawDayNumber(y, 1, 1);
    uint32_t dayOfYear = static_cast<uint32_t>(dayNumber - base) + 1;
    uint32_t m = 1;
    auto before = [&](uint32_t mm) { return kDaysBefore[mm - 1] + (isLeap(y) && mm > 2 ? 1 : 0); };
    // Picks the last month with fewer days before it than dayOfYear. Day 60 is 1 March in 2023 (59
    // days before March) but 29 February in 2024 (60 days before March, not less than 60).
    for (uint32_t mm = 2; mm <= 12; ++mm)
        if (before(mm) < dayOfYear) m = mm;
    *year = y;
    *month = m;
    *day = dayOfYear - before(m);
}

// The stored year is a u16, so a larger one is held at 65535 instead of wrapping to a small year.
void writeDate(uint8_t* date, uint32_t year, uint32_t month, uint32_t day) {
    DateSet(date, static_cast<uint16_t>(year > 65535 ? 65535 : year), static_cast<uint8_t>(month),
            static_cast<uint8_t>(day));
}

// Digits from text[*pos] while the value read does not exceed maxValue; the count must lie
// within minDigits .. maxDigits, else the result is maxValue + 1, which callers reject.
uint32_t parseDigits(const char* text, size_t length, size_t* pos, unsigned minDigits,
                     unsigned maxDigits, uint32_t maxValue) {
    uint32_t value = 0;
    unsigned digits = 0;
    // The test on value ends the loop right after the digit that passes the limit, so a long run
    // of digits cannot overflow: with maxValue 31, "999" is read as 9, then 99, and stops. Leading
    // zeros do not raise the value; the digit count refuses those.
    while (*pos < length && text[*pos] >= '0' && text[*pos] <= '9' && value <= maxValue) {
        value = value * 10 + static_cast<uint32_t>(text[*pos] - '0');
        ++*pos;
        ++digits;
    }
    if (digits < minDigits || digits > maxDigits || value > maxValue) return maxValue + 1;
    return value;
}

// For texts that may fill their buffer without a NUL: never reads past length bytes.
size_t boundedLength(const char* text, size_t length) {
    size_t n = 0;
    while (n < length && text[n] != '\0') ++n;
    return n;
}

// Writes the last two decimal digits and no NUL. Higher digits drop out, which DateToText uses to
// get "98" from 1998.
void twoDigits(char* out, uint32_t value) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

// Letters of Windows-1252: the ASCII ones, those with a case partner in the code page, and the
// four without one (sharp s, the two ordinal indicators, micro).
bool isLetter(uint8_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    if (c < 0x80) return false;
    if (rcCpUpper(c) != c || rcCpLower(c) != c) return true;
    return c == 0xDF || c == 0xAA || c == 0xBA || c == 0xB5;
}

std::mutex gUniqueIdMutex;
// Guarded by gUniqueIdMutex. Held in memory only, so the rising order it enforces covers one run
// of the process.
uint32_t gLastUniqueId = 0;

// An id counts 64 ms slots: the low four bits are the slot within the second (130 ms is slot 2,
// 999 ms slot 15), the upper 28 bits the low bits of the seconds.
uint32_t uniqueIdFromClock() {
    rcClockTime now = rcClockNow();
    uint32_t seconds = static_cast<uint32_t>(now.seconds) - 757382400u;
    return (seconds << 4) + (now.milliseconds >> 6);
}

}  // namespace

uint16_t DateYear(const uint8_t* date) { return rdU16(date + 2); }

// Stored layout of a date: day at byte 0, month at byte 1, year as a u16 at byte 2. Nothing is
// validated here.
void DateSet(uint8_t* date, uint16_t year, uint8_t month, uint8_t day) {
    date[0] = day;
    date[1] = month;
    wrU16(date + 2, year);
}

// Only four zero bytes mean "no date"; a date with just its year at 0 still counts as one.
bool DateIsEmpty(const uint8_t* date) {
    return date[0] == 0 && date[1] == 0 && date[2] == 0 && date[3] == 0;
}

// 79 becomes 2079, 80 becomes 1980, and 100 and later stay as they are. DateDayValid has its own,
// different split at 20, so the two must not be swapped.
uint16_t TwoDigitYear(uint32_t year) {
    if (year < 80) return static_cast<uint16_t>(2000 + year);
    if (year < 100) return static_cast<uint16_t>(1900 + year);
    return static_cast<uint16_t>(year > 65535 ? 65535 : year);
}

uint32_t LeapYearsBefore(uint32_t year) {
    // Without this, year - 1 would wrap to the largest u32.
    if (year == 0) return 0;
    uint32_t y = year - 1;
    // For 2001: 2000 / 4 - 2000 / 100 + 2000 / 400 + 1 = 500 - 20 + 5 + 1 = 486.
    return y / 4 - y / 100 + y / 400 + 1;  // + 1: year 0 is a leap year
}

uint32_t DayOfYear(uint32_t month, uint32_t day, uint32_t year) {
    // The range test protects the table index; it does not make this a validity check. 1 March
    // 2024 gives 59 + 1 + 1 = 61.
    uint32_t before = month >= 1 && month <= 12 ? kDaysBefore[month - 1] : 0;
    return before + day + (isLeap(year) && month > 2 ? 1 : 0);
}

// Widens a two-digit year first, so year 24 counts as 2024. rawDayNumber is the variant that
// leaves the year alone.
double CalendarDayNumber(uint32_t year, uint32_t month, uint32_t day) {
    return rawDayNumber(TwoDigitYear(year), month, day);
}

// The resulting year goes through the two-digit rule again, so a day number below 1, which is
// taken as 1 January of year 0, comes out as 1 January 2000.
void DayNumberToDate(double dayNumber, uint16_t* year, uint8_t* month, uint8_t* day) {
    uint32_t y = 0, m = 0, d = 0;
    rawDayNumberToDate(dayNumber, &y, &m, &d);
    *year = TwoDigitYear(y);
    *month = static_cast<uint8_t>(m);
    *day = static_cast<uint8_t>(d);
}

void DateAddDays(uint8_t* date, uint16_t n) {
    if (DateIsEmpty(date)) return;  // no date stays no date
    uint16_t y = 0;
    uint8_t m = 0, d = 0;
    // Going through the day number carries over month and year ends: 30 December 2023 plus 3 is 2
    // January 2024.
    DayNumberToDate(CalendarDayNumber(DateYear(date), DateMonth(date), DateDay(date)) + n, &y, &m,
                    &d);
    DateSet(date, y, m, d);
}

void DateAddSeconds(const uint8_t* date, uint32_t n, uint8_t* out) {
    if (DateIsEmpty(date)) {
        std::memset(out, 0, kStoredDateSize);
        return;
    }
    // Whole days less one: 86400 seconds give the date itself, 172800 the next day, and anything
    // under 86400 the day before. The subtraction is done in double because an unsigned 0 - 1
    // would wrap.
    double days = static_cast<double>(n / 86400) - 1;
    uint32_t y = 0, m = 0, d = 0;
    // The raw calendar is used on both ways, so unlike in DateAddDays a stored year of 50 stays
    // 50.
    rawDayNumberToDate(rawDayNumber(DateYear(date), DateMonth(date), DateDay(date)) + days, &y, &m,
                       &d);
    writeDate(out, y, m, d);
}

int32_t MinutesBetween(const uint8_t* date1, const uint8_t* time1, const uint8_t* date2,
                       const uint8_t* time2) {
    double day1 = CalendarDayNumber(DateYear(date1), DateMonth(date1), DateDay(date1));
    double day2 = CalendarDayNumber(DateYear(date2), DateMonth(date2), DateDay(date2));
    int32_t minutes = static_cast<int32_t>(std::fabs(day2 - day1) * 1440);
    // Hours are at byte 3 and minutes at byte 2; seconds do not count. From 23:50 to 00:10 on the
    // next day: 1440 + 10 - 1430 = 20.
    return minutes + (time2[3] * 60 + time2[2]) - (time1[3] * 60 + time1[2]);
}

void DateTimeMinusMinutes(uint8_t* outDate, uint8_t* outTime, const uint8_t* date,
                          const uint8_t* time, uint32_t minutes) {
    uint32_t days = minutes / 1440;
    int32_t rest = static_cast<int32_t>(minutes - days * 1440);
    int32_t t = time[3] * 60 + time[2] - rest;
    // A negative time of day borrows one more day. 00:10 less 1460 minutes: days 1, rest 20, t =
    // -10, which becomes two days back at 23:50.
    if (t < 0) {
        ++days;
        t += 1440;
    }
    uint16_t y = 0;
    uint8_t m = 0, d = 0;
    DayNumberToDate(CalendarDayNumber(DateYear(date), DateMonth(date), DateDay(date)) - days, &y,
                    &m, &d);
    DateSet(outDate, y, m, d);
    // Only hours and minutes are set; bytes 0 and 1 of outTime keep what the caller had there. The
    // inputs have been read by now, so they may share the output buffers.
    outTime[3] = static_cast<uint8_t>(t / 60);
    outTime[2] = static_cast<uint8_t>(t % 60);
}

int DateDayValid(uint32_t day, uint32_t month, uint32_t* year, bool twoDigit) {
    // The widened year is handed back through the pointer, even when the date is then refused: 19
    // becomes 2019, 20 becomes 1920.
    if (twoDigit) {
        if (*year < 20)
            *year += 2000;
        else if (*year < 100)
            *year += 1900;
    }
    // Must come before the table lookup, which month - 1 would otherwise leave.
    if (month < 1 || month > 12) return 0;
    uint32_t last = kMonthDays[month - 1] + (month == 2 && isLeap(*year) ? 1 : 0);
    return day >= 1 && day <= last ? 1 : 0;
}

int TextToDate(const char* text, uint8_t* date, size_t length) {
    // Cleared first, so a refused text leaves an empty date behind and not the previous one.
    std::memset(date, 0, kStoredDateSize);
    if (!text || length < 5 || length > 11) return 0;
    size_t n = boundedLength(text, length);
    // The length is tested first, so that positions 4 and 7 are known to lie inside the text.
    if (n != kDateTextSize || text[4] != '/' || text[7] != '/') return 0;
    size_t pos = 0;
    uint32_t year = parseDigits(text, n, &pos, 1, 4, 9999);
    if (year > 9999) return 0;
    // A year written with leading zeros falls under the two-digit rule: "0098/05/01" is stored as
    // 1998.
    year = TwoDigitYear(year);
    ++pos;  // the '/'
    uint32_t month = parseDigits(text, n, &pos, 1, 2, 12);
    if (month >= 13 || pos >= n || text[pos] != '/') return 0;
    ++pos;
    uint32_t day = parseDigits(text, n, &pos, 1, 2, 31);
    // Requiring the whole text to be used up, together with the fixed slashes, rejects stray
    // characters and short parts that parseDigits alone would let through.
    if (day >= 32 || pos != n) return 0;
    // The year is already widened, so twoDigit is false and the other split at 20 stays out of it.
    if (!DateDayValid(day, month, &year, false)) return 0;
    writeDate(date, year, month, day);
    return 1;
}

// Writes ten characters without a NUL; the caller terminates the text. An empty date is not
// special here and gives "2000/00/00".
void DateToText(const uint8_t* date, char* text) {
    uint32_t year = TwoDigitYear(DateYear(date));
    text[0] = static_cast<char>('0' + year / 1000 % 10);
    text[1] = static_cast<char>('0' + year / 100 % 10);
    twoDigits(text + 2, year);
    text[4] = '/';
    twoDigits(text + 5, DateMonth(date));
    text[7] = '/';
    twoDigits(text + 8, DateDay(date));
}

int TextToTime(const char* text, size_t length, uint8_t* time) {
    std::memset(time, 0, kStoredTimeSize);
    if (!text || length >= 12) return 0;
    size_t n = boundedLength(text, length);
    if (n != kTimeTextSize || text[2] != ':' || text[5] != ':' || text[8] != ':') return 0;
    static const uint32_t kLimits[4] = {23, 59, 59, 99};  // hours, minutes, seconds, hundredths
    uint32_t parts[4] = {};
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        // Exactly two digits per part: "9:05" style hours fail. An invalid part comes back as
        // limit + 1, which the next line catches.
        parts[i] = parseDigits(text, n, &pos, 2, 2, kLimits[i]);
        if (parts[i] > kLimits[i]) return 0;
        if (i < 3) {
            if (pos >= n || text[pos] != ':') return 0;
            ++pos;
        }
    }
    if (pos != n) return 0;
    // Stored smallest unit first: "13:45:30:25" becomes the bytes 25, 30, 45, 13.
    time[0] = static_cast<uint8_t>(parts[3]);
    time[1] = static_cast<uint8_t>(parts[2]);
    time[2] = static_cast<uint8_t>(parts[1]);
    time[3] = static_cast<uint8_t>(parts[0]);
    return 1;
}

// Returns the number of characters written, without a NUL, or 0 for a value out of range, in which
// case text is untouched.
int TimeToText(const uint8_t* time, char* text) {
    if (time[3] >= 24 || time[2] >= 60 || time[1] >= 60 || time[0] >= 100) return 0;
    twoDigits(text, time[3]);
    text[2] = ':';
    twoDigits(text + 3, time[2]);
    text[5] = ':';
    twoDigits(text + 6, time[1]);
    text[8] = ':';
    twoDigits(text + 9, time[0]);
    return static_cast<int>(kTimeTextSize);
}

void DateToYymmdd(const uint8_t* date, char* text) {
    char buffer[16];
    // The remainders keep each part at two digits, so the width is fixed: 5 March 2024 gives
    // "240305". The copy below leaves out the NUL that snprintf adds.
    std::snprintf(buffer, sizeof buffer, "%2.2d%2.2d%2.2d", TwoDigitYear(DateYear(date)) % 100,
                  DateMonth(date) % 100, DateDay(date) % 100);
    std::memcpy(text, buffer, kShortDateTextSize);
}

// The other date form is three u16 values: year at 0, month at 2, day at 4. TrueDateToDate is the
// way back.
void DateToTrueDate(const uint8_t* date, uint8_t* trueDate) {
    wrU16(trueDate, DateYear(date));
    wrU16(trueDate + 2, DateMonth(date));
    wrU16(trueDate + 4, DateDay(date));
}

void TrueDateToDate(const uint8_t* trueDate, uint8_t* date) {
    DateSet(date, rdU16(trueDate), static_cast<uint8_t>(rdU16(trueDate + 2)),
            static_cast<uint8_t>(rdU16(trueDate + 4)));
}

// Either output may be null. The text is the unterminated short form of DateToYymmdd.
void DateToday(uint8_t* date, char* text) {
    std::tm local = rcClockLocal(rcClockNow().seconds);
    uint8_t today[kStoredDateSize];
    writeDate(today, static_cast<uint32_t>(local.tm_year + 1900),
              static_cast<uint32_t>(local.tm_mon + 1), static_cast<uint32_t>(local.tm_mday));
    if (date) std::memcpy(date, today, kStoredDateSize);
    if (text) DateToYymmdd(today, text);
}

void TimeNow(uint8_t* time) {
    std::tm local = rcClockLocal(rcClockNow().seconds);
    // Hundredths are stored as 0, since this works to whole seconds; LocalTimeGet is the one that
    // delivers them.
    time[0] = 0;
    time[1] = static_cast<uint8_t>(local.tm_sec);
    time[2] = static_cast<uint8_t>(local.tm_min);
    time[3] = static_cast<uint8_t>(local.tm_hour);
}

void LocalDateGet(uint16_t* year, uint16_t* month, uint16_t* day, uint16_t* dayOfWeek) {
    std::tm local = rcClockLocal(rcClockNow().seconds);
    *year = static_cast<uint16_t>(local.tm_year + 1900);
    *month = static_cast<uint16_t>(local.tm_mon + 1);
    *day = static_cast<uint16_t>(local.tm_mday);
    // Optional; counts from 0 for Sunday, as tm_wday does.
    if (dayOfWeek) *dayOfWeek = static_cast<uint16_t>(local.tm_wday);
}

void LocalTimeGet(uint16_t* hour, uint16_t* minute, uint16_t* second, uint16_t* hundredths) {
    // One clock reading serves both the seconds and the hundredths, so the two belong together
    // even at the turn of a second.
    rcClockTime now = rcClockNow();
    std::tm local = rcClockLocal(now.seconds);
    *hour = static_cast<uint16_t>(local.tm_hour);
    *minute = static_cast<uint16_t>(local.tm_min);
    *second = static_cast<uint16_t>(local.tm_sec);
    if (hundredths) *hundredths = static_cast<uint16_t>(now.milliseconds / 10);
}

// A duration passes when it can be written as at most 999 whole minutes, hours, days or weeks.
// 1020 passes as 17 hours; 1001 fits no unit; 60000 is 1000 hours and no whole number of days, so
// it fails.
int CheckDurationRule(uint32_t minutes) {
    if (minutes <= 999) return 1;
    for (uint32_t unit : {60u, 1440u, 10080u})
        if (minutes % unit == 0 && minutes / unit <= 999) return 1;
    return 0;
}

uint32_t MakeUniqueId() {
    // Ids are handed out under a lock, so that two connections writing at once never get the
    // same one. Within one 64 ms slot the clock is polled until the next slot; a clock that
    // does not move on (fixed by a test) or that went back gives the next value after the last
    // one, so ids stay unique and rising and no writer hangs.
    std::lock_guard<std::mutex> lock(gUniqueIdMutex);
    uint32_t value = uniqueIdFromClock();
    // Each poll sleeps at least 1 ms, so 100 of them outlast a 64 ms slot when the clock is
    // running.
    for (int polls = 0; value == gLastUniqueId && polls < 100; ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        value = uniqueIdFromClock();
    }
    // After the clock went back the value differs from the last id, so there is no polling: ids
    // simply count up by one until the clock overtakes them.
    if (value <= gLastUniqueId) value = gLastUniqueId + 1;
    gLastUniqueId = value;
    return value;
}

void NameToIdentifier(char* text) {
    // A text of one character stays as it is, even when that character is not a letter or digit.
    if (!text || std::strlen(text) <= 1) return;
    for (char* p = text; *p; ++p) {
        uint8_t c = static_cast<uint8_t>(*p);
        // Replaced byte for byte, so the length does not change: "Sales Rep.1" becomes
        // "Sales_Rep_1".
        if (!isLetter(c) && !(c >= '0' && c <= '9')) *p = '_';
    }
}

int UniqueEntryName(const uint8_t* entries, size_t entrySize, size_t first, size_t end, char* name,
                    size_t size) {
    if (!name || size < 2) return kNameTooManyDuplicates;
    std::string base(name, boundedLength(name, size - 1));
    std::string candidate = base;
    size_t compare = entrySize < size ? entrySize : size;
    int n = 1;
    // The plain name is tried first, then the suffixes 1 to 997; if those clash too, the call
    // fails and name is left unchanged.
    while (n < 999) {
        bool clash = false;
        for (size_t i = first; i < end && !clash; ++i)
            clash = rcCpCompareNoCaseN(reinterpret_cast<const char*>(entries + i * entrySize),
                                       candidate.c_str(), compare) == 0;
        if (!clash) break;
        std::string digits = std::to_string(n);
        // Without room for the number, it replaces the last characters of the base: with size 11,
        // "Opportunit" is followed by "Opportuni1".
        if (base.size() + digits.size() <= size - 1)
            candidate = base + digits;
        else
            candidate = base.substr(0, size - 1 - digits.size()) + digits;
        ++n;
    }
    if (n >= 999) return kNameTooManyDuplicates;
    CopyBounded(name, candidate.c_str(), size < 34 ? size : 34);
    return 0;
}

int EntrySearch(const uint8_t* entries, size_t entrySize, const char* name, size_t compareLength,
                size_t count) {
    // Limited to one entry, so the compare does not run on into the next entry. The result is the
    // index of the first match, from 0.
    size_t compare = compareLength < entrySize ? compareLength : entrySize;
    for (size_t i = 0; i < count; ++i)
        if (rcCpCompareNoCaseN(reinterpret_cast<const char*>(entries + i * entrySize), name,
                               compare) == 0)
            return static_cast<int>(i);
    return -1;
}

// Returns 1 for equal and 0 for different, not a sort order. Mode 0 folds case over all bytes;
// mode 1 folds only the first 24. Another mode, or a mode 1 key shorter than 24 bytes, counts as
// different.
int KeyCompare(int mode, const void* a, const void* b, size_t length) {
    if (mode == 0) return rcCpCompareNoCaseBytes(a, b, length) == 0 ? 1 : 0;
    if (mode != 1 || length < 24) return 0;
    if (rcCpCompareNoCaseN(static_cast<const char*>(a), static_cast<const char*>(b), 24) != 0)
        return 0;
    // What follows the id is binary (contact and opportunity numbers, u32 ids, kinds): folding
    // it would take the number 65 ('A') for 97 ('a').
    if (length > 24 && std::memcmp(static_cast<const uint8_t*>(a) + 24,
                                   static_cast<const uint8_t*>(b) + 24, length - 24) != 0)
        return 0;
    return 1;
}

// Returns 1 when the text was cut and 0 when it fitted. With size 4, "abcd" is stored as "abc".
// The result is NUL-terminated unless size is 0, when nothing is written.
int CopyBounded(char* dest, const char* src, size_t size) {
    if (size == 0) return 1;
    size_t n = std::strlen(src);
    if (n < size) {
        std::memcpy(dest, src, n + 1);
        return 0;
    }
    std::memcpy(dest, src, size - 1);
    dest[size - 1] = '\0';
    return 1;
}

void UpperCaseInPlace(char* text) {
    if (text) rcCpUpperString(text);
}

// Offsets, not a start and a count: to is exclusive, and to at or below from writes nothing.
void FillBytes(size_t from, uint8_t* buffer, uint8_t value, size_t to) {
    for (size_t i = from; i < to; ++i) buffer[i] = value;
}

void CopyBytes(void* dest, const void* src, size_t count) {
    // The regions may overlap. The test on count keeps null pointers away from memmove, which
    // matters for the empty values IsamConvertValue accepts.
    if (count) std::memmove(dest, src, count);
}

int IsamConvertValue(bool trueDate, uint8_t storageType, uint16_t destSize, uint16_t destCapacity,
                     uint8_t* dest, const void* src, uint16_t srcLength) {
    if (!dest) return kValueTooLong;
    // Clearing up front pads short values with zeros and leaves a zero field when the value is
    // refused. It covers destSize bytes before destCapacity is looked at, so dest must really have
    // that room.
    std::memset(dest, 0, destSize);
    if (destCapacity < srcLength) return kValueTooLong;
    // A null source is accepted only as an empty value.
    if (!src && srcLength) return kValueTooLong;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    // Every write stays inside the destSize bytes of the field: a source shorter than its
    // type, or a field too small for the value, is refused instead of read or written past.
    auto fixed = [&](size_t sourceBytes, size_t fieldBytes) {
        return srcLength >= sourceBytes && destSize >= fieldBytes;
    };
    switch (storageType) {
        case 1:
            if (destSize < kStoredDateSize) return kValueTooLong;
            // The flag picks the source form: a text date, or the three u16 values of a true date.
            if (!trueDate)
                return TextToDate(reinterpret_cast<const char*>(s), dest, srcLength)
                           ? 0
                           : kValueBadDate;
            if (srcLength < kTrueDateSize) return kValueBadDate;
            TrueDateToDate(s, dest);
            return 0;
        case 2:
        case 7:
        case 8:
        case 13:
            // No NUL is reserved for these types, so a value may fill the field completely.
            if (srcLength > destSize) return kValueTooLong;
            CopyBytes(dest, s, srcLength);
            return 0;
        case 3: {
            if (!fixed(8, 4)) return kValueTooLong;
            double d = rdF64(s);
            // Written so that NaN fails as well. The cast drops the fraction, which is why -0.5 is
            // accepted and stored as 0 while -1 is refused.
            if (!(d > -1.0 && d <= 4294967295.0)) return kValueDoubleTooLarge;
            wrU32(dest, static_cast<uint32_t>(d));
            return 0;
        }
        case 4:
        case 14:
        case 15:
            if (!fixed(4, 4)) return kValueTooLong;
            CopyBytes(dest, s, 4);
            return 0;
        case 5: {
            if (!fixed(4, 2)) return kValueTooLong;
            uint32_t v = rdU32(s);
            // The source is a u32 but the field a u16: larger values are refused, not cut to their
            // low half.
            if (v > 65535) return kValueTooLong;
            wrU16(dest, static_cast<uint16_t>(v));
            return 0;
        }
        case 6:
        case 11:
            // These types keep a NUL, so a value as long as the field is refused, unlike in the
            // group of type 2.
            if (static_cast<size_t>(srcLength) + 1 > destSize) return kValueTooLong;
            CopyBytes(dest, s, srcLength);
            dest[srcLength] = 0;
            return 0;
        case 9:
            if (destSize < kStoredTimeSize) return kValueTooLong;
            return TextToTime(reinterpret_cast<const char*>(s), srcLength, dest) ? 0
                                                                                 : kValueBadTime;
        case 10: return kValueNoStorage;
        default: return 0;  // written by their own routines
    }
}

int DirectoryExists(const char* path, size_t length) {
    if (!path) return 0;
    std::string p(path, boundedLength(path, length));
    if (p.empty()) return 0;
    struct stat st {};
    // stat follows symbolic links, so a link to a directory counts as one.
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int DirectoryCheck(char* path, size_t capacity) {
    if (!path || capacity == 0) return 0;
    size_t n = boundedLength(path, capacity);
    if (n == 0 || n == capacity) return 0;  // empty, or not terminated inside the buffer
    // The slash is taken off for the test and put back below, so "/data" and "/data/" both end as
    // "/data/". The root "/" is left alone.
    if (n > 1 && path[n - 1] == '/') path[--n] = '\0';
    int exists = DirectoryExists(path, n);
    if (n > 1 && path[n - 1] != '/') {
        // Needs room for the slash and the NUL; without it the check fails even when the directory
        // exists.
        if (n + 2 > capacity) return 0;
        path[n] = '/';
        path[n + 1] = '\0';
    }
    return exists;
}

int ReadDsnDataDirectory(const char* dataSourceName, char* directory) {
    if (!directory) return kDataDirectoryBad;
    directory[0] = '\0';
    if (!dataSourceName || !dataSourceName[0]) return kDataDirectoryBad;
    char value[kDataDirectoryMax + 1] = {};
    // A value longer than kDataDirectoryMax is refused, never cut into another directory's name.
    int n = CrmDsnRead(dataSourceName, "DataDirectory", value, sizeof value);
    if (n <= 0) return kDataDirectoryBad;
    // Paths are bytes here: the product's OEM conversion is the identity, applied nowhere.
    CopyBounded(directory, value, kDataDirectoryBufferSize);
    // The path is already in directory when this check fails, so callers must go by the result and
    // not by a non-empty buffer.
    return DirectoryCheck(directory, kDataDirectoryBufferSize) ? 0 : kDataDirectoryBad;
}

void* CrmModuleHandle() { return rcGetModuleHandle(); }

// The parts are joined without separators, and a null part counts as empty. A joined text of 499
// characters or more is not shown at all rather than cut.
void FatalErrorShow(const char* text1, const char* text2, const char* text3) {
    std::string text =
        std::string(text1 ? text1 : "") + (text2 ? text2 : "") + (text3 ? text3 : "");
    if (text.size() < 499) DisplayMessage(nullptr, "FATAL ERROR ", text.c_str());
}
