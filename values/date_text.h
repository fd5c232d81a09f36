// Dates and times in text and as day numbers: reading a character value as a date, time or
// timestamp (plain, ODBC brace escape and ODBC vendor-clause forms), checking the quoted text of
// a date/time escape literal, the validity checks of the date/time converters, and serial day
// numbers counted from 1899-12-30 (day 0) with the date arithmetic built on them. Pure
// functions; "today" for time values comes from common/clock.h.
#pragma once

#include <cstdint>

// Engine values: DATE and TIME are 6 bytes, TIMESTAMP 16 (little-endian fields, in this order).
struct DateValue {
    int16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
};
struct TimeValue {
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
};
struct TimestampValue {
    int16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint32_t fraction = 0;  // nanoseconds
};

// Reads and writes the engine layouts field by field.
DateValue rcDateLoad(const void* bytes);
void rcDateStore(void* bytes, const DateValue& value);
TimeValue rcTimeLoad(const void* bytes);
void rcTimeStore(void* bytes, const TimeValue& value);
TimestampValue rcTimestampLoad(const void* bytes);
void rcTimestampStore(void* bytes, const TimestampValue& value);

// The date-time record rcParseDateTimeText fills; fields the text does not give stay 0. It has
// the fields of the packed timestamp the converters exchange.
struct PackedDateTime {
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint32_t fraction = 0;  // nanoseconds
};

// Kinds rcParseDateTimeText answers (the converter classes).
constexpr uint32_t kDateTimeKindDate = 12;
constexpr uint32_t kDateTimeKindTime = 13;
constexpr uint32_t kDateTimeKindTimestamp = 14;

// Reads a NUL-terminated character value as a date, a time or a timestamp: 0 with the record
// and the kind filled, or -10 (kCnvResultBadDateTime) when the text is none of them.
int16_t rcParseDateTimeText(const char* text, PackedDateTime* packed, uint32_t* kind);

// Kinds asked of rcEscLiteral, and its answers.
constexpr uint16_t kEscKindDate = 1;
constexpr uint16_t kEscKindTime = 2;
constexpr uint16_t kEscKindTimestamp = 3;
constexpr int kEscMalformed = 1;
constexpr int kEscThisKind = 2;
constexpr int kEscOtherKind = 3;

// Classifies the text of a date, time or timestamp escape literal as written, with its quotes
// (NUL-terminated): kEscMalformed, kEscThisKind (a well-formed value of the asked kind) or
// kEscOtherKind (a well-formed value of one of the other two kinds).
int rcEscLiteral(uint16_t kind, const char* text);

// Validity checks of the date and time converters: 1 for valid, else 0. Day 0 is valid in
// every month, and month 0 only with day 0.
int rcIsLeapYear(int year);
int rcIsValidDate(const PackedDateTime& value);       // year, month, day
int rcIsValidTime(const PackedDateTime& value);       // hour, minute, second
int rcIsValidTimestamp(const PackedDateTime& value);  // all fields, fraction below 1e9

// Day numbers: whole days from 1899-12-30, carried as a double.
// rcDateToDays: 0, or -10 for a month outside 1..12 or a day outside 1..the month's length.
int16_t rcDateToDays(const DateValue& date, double* days);
// rcDaysToDate: the day number cut toward zero, as a date: 0, or -8 when it is not below
// 2147483647 or is below -2147483648 (or is not a number), or when the year would leave
// -32767..32766.
int16_t rcDaysToDate(double days, DateValue* date);

// Date arithmetic of the expression interpreter. Each answers 0, or -10 (kCnvResultBadDateTime)
// when the operand is no valid date or the result falls outside the dates a day number can
// give; on failure the result is left untouched and the caller reports an invalid date, time or
// timestamp value (22008). The timestamp forms work on the date part and copy the time of day.
int16_t rcDateAddDays(const DateValue& date, double days, DateValue* result);
int16_t rcDateSubDays(const DateValue& date, double days, DateValue* result);
int16_t rcTimestampAddDays(const TimestampValue& value, double days, TimestampValue* result);
int16_t rcTimestampSubDays(const TimestampValue& value, double days, TimestampValue* result);
// Day number of a minus day number of b; for timestamps the times of day do not count.
int16_t rcDateDiff(const DateValue& a, const DateValue& b, double* days);
int16_t rcTimestampDiff(const TimestampValue& a, const TimestampValue& b, double* days);

// Today's local calendar date from the system clock (the one tests can fix).
DateValue rcToday();
