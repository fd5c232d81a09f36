// The product's stored values and the small routines around them: conversion of a value from
// the engine into a column's storage type, stored dates ({u8 day, u8 month, u16 year}, all
// zero = empty) and times ({u8 hundredths, seconds, minutes, hours}) with their text forms,
// day numbers and the two-digit year rule, the unique-id clock, names, key comparison and the
// data directory. The clock is common/clock.h; case folds through common/codepage.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes of the conversions.
constexpr int kValueTooLong = -1038;         // "Buffer is too small.": too long, or u16 overflow
constexpr int kValueDoubleTooLarge = -1506;  // a double out of the u32 range
constexpr int kValueBadDate = -4420;         // "Date Out Of Range"
constexpr int kValueBadTime = -4413;         // "Invalid Time : "
constexpr int kValueNoStorage = -1;          // storage type 10 takes no value
constexpr int kNameTooManyDuplicates = -4424;
constexpr int kDataDirectoryBad = -4408;  // "Bad/missing  ODBC.INI   or <DataDirectory> ..."

constexpr size_t kStoredDateSize = 4;
constexpr size_t kStoredTimeSize = 4;
constexpr size_t kTrueDateSize = 6;       // u16 year, u16 month, u16 day
constexpr size_t kDateTextSize = 10;      // "yyyy/mm/dd"
constexpr size_t kTimeTextSize = 11;      // "hh:mm:ss:hh"
constexpr size_t kShortDateTextSize = 6;  // "yymmdd"

// Converts a value of srcLength bytes into storage type storageType, into the destSize bytes of
// the field at dest: zero-fills them, refuses a source longer than destCapacity (the longest
// value the column takes, 10 for a date text), then converts. 0 or a result code above.
int IsamConvertValue(bool trueDate, uint8_t storageType, uint16_t destSize, uint16_t destCapacity,
                     uint8_t* dest, const void* src, uint16_t srcLength);

// Stored dates: day at 0, month at 1, u16 year at 2.
inline uint8_t DateDay(const uint8_t* date) { return date[0]; }
inline uint8_t DateMonth(const uint8_t* date) { return date[1]; }
uint16_t DateYear(const uint8_t* date);
void DateSet(uint8_t* date, uint16_t year, uint8_t month, uint8_t day);
bool DateIsEmpty(const uint8_t* date);

// Years 0 to 79 are 2000 to 2079, 80 to 99 are 1980 to 1999; others are taken as they are.
uint16_t TwoDigitYear(uint32_t year);

// Days from a fixed origin: 365 x year + leap years before it (year 0 is one) + day of year.
// The two-digit rule applies to the year.
double CalendarDayNumber(uint32_t year, uint32_t month, uint32_t day);
// The inverse; the year comes back with the two-digit rule applied.
void DayNumberToDate(double dayNumber, uint16_t* year, uint8_t* month, uint8_t* day);
uint32_t LeapYearsBefore(uint32_t year);
// Days before the month plus the day, one more in a leap year from March on.
uint32_t DayOfYear(uint32_t month, uint32_t day, uint32_t year);

// The date n days later.
void DateAddDays(uint8_t* date, uint16_t n);
// The date (n / 86400 - 1) days later, the year taken without the two-digit rule.
void DateAddSeconds(const uint8_t* date, uint32_t n, uint8_t* out);
// |day number 2 - day number 1| x 1440 + the minutes of time 2 - the minutes of time 1;
// seconds and hundredths are ignored.
int32_t MinutesBetween(const uint8_t* date1, const uint8_t* time1, const uint8_t* date2,
                       const uint8_t* time2);
// The date and time the given number of minutes earlier; of the out time only the hours and
// minutes are written.
void DateTimeMinusMinutes(uint8_t* outDate, uint8_t* outTime, const uint8_t* date,
                          const uint8_t* time, uint32_t minutes);
// 1 when the month is 1 to 12 and the day within it. With twoDigit, years below 20 become
// 2000 + year and years below 100 become 1900 + year first.
int DateDayValid(uint32_t day, uint32_t month, uint32_t* year, bool twoDigit);

// "yyyy/mm/dd" (length 5 to 11 accepted, a NUL ends the text earlier) into a stored date:
// 1 when valid, else 0 with the date zero-filled.
int TextToDate(const char* text, uint8_t* date, size_t length);
// The 10 characters of the date's text (no NUL written).
void DateToText(const uint8_t* date, char* text);
// "hh:mm:ss:hh" (length below 12) into a stored time: 1 when valid, else 0, zero-filled.
int TextToTime(const char* text, size_t length, uint8_t* time);
// The 11 characters of the time's text (no NUL written): 11, or 0 when the time is out of
// range and nothing was written.
int TimeToText(const uint8_t* time, char* text);
// The 6 characters "yymmdd" (no NUL written).
void DateToYymmdd(const uint8_t* date, char* text);
void DateToTrueDate(const uint8_t* date, uint8_t* trueDate);
void TrueDateToDate(const uint8_t* trueDate, uint8_t* date);

// The local date (and its "yymmdd" text when text is given) and time from the clock.
void DateToday(uint8_t* date, char* text);
void TimeNow(uint8_t* time);
void LocalDateGet(uint16_t* year, uint16_t* month, uint16_t* day, uint16_t* dayOfWeek);
void LocalTimeGet(uint16_t* hour, uint16_t* minute, uint16_t* second, uint16_t* hundredths);

// 1 when the minutes are 0 to 999, or a whole number of hours, days or weeks of at most 999.
int CheckDurationRule(uint32_t minutes);

// A unique id from the clock: seconds since 1994-01-01 shifted left by 4 plus the
// milliseconds shifted right by 6. Within the slot of the last id it waits for the next slot;
// when the clock does not move on (or went back) it takes the value after the last: ids never
// repeat and always rise.
uint32_t MakeUniqueId();

// Every character that is neither a letter nor a digit becomes '_' (one-character texts are
// left alone).
void NameToIdentifier(char* text);
// Entries are fixed-size records of entrySize bytes that begin with their name. Makes name
// (a buffer of size bytes) differ, case-insensitively over size characters, from the names of
// entries first .. end - 1 by appending 1, 2, ...: 0, or kNameTooManyDuplicates.
int UniqueEntryName(const uint8_t* entries, size_t entrySize, size_t first, size_t end, char* name,
                    size_t size);
// Index of the first of count entries whose leading text equals name case-insensitively over
// compareLength characters, or -1.
int EntrySearch(const uint8_t* entries, size_t entrySize, const char* name, size_t compareLength,
                size_t count);

// 1 when the keys are equal: mode 0 compares length bytes without case; mode 1 compares the
// first 24 bytes as text without case and the rest byte for byte, and is never equal below 24.
int KeyCompare(int mode, const void* a, const void* b, size_t length);
// Copies at most size - 1 characters and terminates; 1 when the source did not fit.
int CopyBounded(char* dest, const char* src, size_t size);
void UpperCaseInPlace(char* text);
// Sets bytes from .. to - 1 of the buffer to value.
void FillBytes(size_t from, uint8_t* buffer, uint8_t value, size_t to);
void CopyBytes(void* dest, const void* src, size_t count);

// Data directories. A path is checked for an existing directory and left with exactly one
// trailing '/' (capacity is the buffer's size): 1 when it exists, else 0.
int DirectoryCheck(char* path, size_t capacity);
int DirectoryExists(const char* path, size_t length);
// The data source's DataDirectory from odbc.ini (at most 117 characters), checked as above:
// 0, or kDataDirectoryBad. directory must hold kDataDirectoryBufferSize bytes.
constexpr size_t kDataDirectoryMax = 117;
constexpr size_t kDataDirectoryBufferSize = kDataDirectoryMax + 2;
int ReadDsnDataDirectory(const char* dataSourceName, char* directory);

// The driver's module handle.
void* CrmModuleHandle();
// Hands "FATAL ERROR " and the three texts joined to the layer's message hook, when together
// they are shorter than 499 characters.
void FatalErrorShow(const char* text1, const char* text2, const char* text3);
