// Date and time texts, escape literals, validity checks and day numbers. Texts are read byte by
// byte in the C locale; the words of the vendor clause fold case through the Windows-1252
// table (common/codepage.h). Day numbers count whole days from 1899-12-30 in the Gregorian
// calendar for every year; the arithmetic runs in 64-bit integers so no year can overflow it.
#include "values/date_text.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "common/byte_order.h"
#include "common/clock.h"
#include "common/codepage.h"
#include "values/converters.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int monthLength(int64_t year, unsigned month) {
    static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && rcIsLeapYear(static_cast<int>(year))) return 29;
    return kLengths[month - 1];
}

int64_t yearLength(int64_t year) { return rcIsLeapYear(static_cast<int>(year)) ? 366 : 365; }

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Leap years in 1..y for y >= 0, extended below so that leapsUpTo(b) - leapsUpTo(a - 1) counts
// the leap years in a..b for any a <= b.
int64_t leapsUpTo(int64_t y) { return floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400); }

// Day number of January 1 of a year.
int64_t yearStart(int64_t year) {
    int64_t n = (year - 1900) * 365;
    if (year < 1900) n -= leapsUpTo(1899) - leapsUpTo(year - 1);
    if (year > 1900) n += leapsUpTo(year - 1) - leapsUpTo(1899);
    return n + 2;
}

// ---- Reading character values as dates and times ------------------------------------------

enum TextToken {
    kTokOpenBrace = 0,
    kTokOpenVendor = 1,
    kTokCloseBrace = 2,
    kTokCloseVendor = 3,
    kTokTs = 4,
    kTokD = 5,
    kTokT = 6,
    kTokQuote = 7,
    kTokDash = 8,
    kTokBlank = 9,
    kTokColon = 10,
    kTokDot = 11,
    kTokNumber = 12,
    kTokEnd = 13,
    kTokBad = 14,
};

struct Token {
    TextToken kind = kTokEnd;
    uint32_t value = 0;  // the first nine digits of a number
    size_t digits = 0;   // every digit of the number
};

bool matchWordNoCase(const char*& p, const char* word) {
    size_t n = std::strlen(word);
    if (rcCpCompareNoCaseN(p, word, n) != 0) return false;
    p += n;
    return true;
}

void skipBlanks(const char*& p) {
    while (*p == ' ') ++p;
}

// The vendor-clause opener after its "--(*": vendor(Microsoft),product(ODBC), blanks allowed
// between the parts. Advances p past it, or answers false.
bool matchVendorOpener(const char*& p) {
    static constexpr const char* kParts[] = {"vendor",  "(", "Microsoft", ")", ",",
                                             "product", "(", "ODBC",      ")"};
    const char* q = p;
    for (const char* part : kParts) {
        skipBlanks(q);
        if (!matchWordNoCase(q, part)) return false;
    }
    p = q;
    return true;
}

// Reads a run of digits: its digit count and the value of its first nine digits.
void readNumber(const char*& p, Token* t) {
    t->kind = kTokNumber;
    t->value = 0;
    t->digits = 0;
    while (isDigit(*p)) {
        if (t->digits < 9) t->value = t->value * 10 + static_cast<uint32_t>(*p - '0');
        ++t->digits;
        ++p;
    }
}

TextToken punctuationToken(char c, const char*& p, bool (*opener)(const char*&));

class TextLexer {
public:
    explicit TextLexer(const char* text) : p_(text) {}

    Token next() {
        Token t;
        char c = *p_;
        if (c == '\0') return t;
        if (isDigit(c)) {
            readNumber(p_, &t);
            return t;
        }
        ++p_;
        t.kind = punctuationToken(c, p_, matchVendorOpener);
        return t;
    }

private:
    const char* p_;
};

// The kind of a text: the first keyword or colon decides; a dash alone makes a date.
bool textKind(const char* text, uint32_t* kind) {
    TextLexer lexer(text);
    bool dashSeen = false;
    for (;;) {
        Token t = lexer.next();
        switch (t.kind) {
            case kTokTs: *kind = kDateTimeKindTimestamp; return true;
            case kTokD: *kind = kDateTimeKindDate; return true;
            case kTokT: *kind = kDateTimeKindTime; return true;
            case kTokColon:
                *kind = dashSeen ? kDateTimeKindTimestamp : kDateTimeKindTime;
                return true;
            case kTokDash: dashSeen = true; break;
            case kTokBad: return false;
            case kTokEnd: *kind = kDateTimeKindDate; return dashSeen;
            default: break;
        }
    }
}

// Fields in the order a text gives them.
enum Field { kYear = 0, kMonth, kDay, kHour, kMinute, kSecond, kFraction, kNoField };

// Stores a number into a field when it has the field's form: exact digit counts and ranges.
bool storeField(int field, const Token& t, PackedDateTime* r) {
    auto two = [&t](uint32_t lo, uint32_t hi) {
        return t.digits == 2 && t.value >= lo && t.value <= hi;
    };
    switch (field) {
        case kYear:
            if (t.digits != 4) return false;
            r->year = static_cast<uint16_t>(t.value);
            return true;
        case kMonth:
            if (!two(1, 12)) return false;
            r->month = static_cast<uint8_t>(t.value);
            return true;
        case kDay:
            if (!two(1, 31)) return false;
            r->day = static_cast<uint8_t>(t.value);
            return true;
        case kHour:
            if (!two(0, 23)) return false;
            r->hour = static_cast<uint8_t>(t.value);
            return true;
        case kMinute:
        case kSecond:
            if (!two(0, 59)) return false;
            (field == kMinute ? r->minute : r->second) = static_cast<uint8_t>(t.value);
            return true;
        case kFraction: {
            uint32_t v = t.value;
            for (size_t i = t.digits; i < 9; ++i) v *= 10;
            r->fraction = v;
            return true;
        }
        default: return false;
    }
}

// The separator a field needs before it: "-" before month and day, a blank before the hour,
// ":" before minute and second, "." before the fraction.
TextToken separatorBefore(int field) {
    switch (field) {
        case kMonth:
        case kDay: return kTokDash;
        case kHour: return kTokBlank;
        case kMinute:
        case kSecond: return kTokColon;
        case kFraction: return kTokDot;
        default: return kTokBad;
    }
}

// The field pass: one walk over the tokens with the next field to fill.
bool readFields(const char* text, uint32_t kind, PackedDateTime* r) {
    enum Opener { kNone, kBrace, kVendor } opener = kNone;
    enum Quote { kUnquoted, kQuoteOpen, kQuoteClosed } quote = kUnquoted;
    int field = kind == kDateTimeKindTime ? kHour : kYear;
    bool needSeparator = false;  // a field was filled and its separator has not come yet
    bool anyToken = false;       // a token other than a blank came
    bool anyField = false;
    bool keyword = false;
    bool closed = false;
    TextLexer lexer(text);
    for (;;) {
        Token t = lexer.next();
        if (t.kind == kTokEnd) break;
        if (t.kind == kTokBlank) {
            if (needSeparator && field == kHour) needSeparator = false;
            continue;
        }
        if (closed) return false;
        bool first = !anyToken;
        anyToken = true;
        switch (t.kind) {
            case kTokOpenBrace:
            case kTokOpenVendor:
                if (!first) return false;
                opener = t.kind == kTokOpenBrace ? kBrace : kVendor;
                break;
            case kTokTs:
            case kTokD:
            case kTokT:
                if (keyword || quote != kUnquoted || anyField) return false;
                keyword = true;
                field = t.kind == kTokT ? kHour : kYear;
                break;
            case kTokQuote:
                if (quote == kUnquoted) {
                    if (anyField) return false;
                    quote = kQuoteOpen;
                } else if (quote == kQuoteOpen) {
                    if (opener == kNone) return false;
                    if (kind != kDateTimeKindDate && field <= kHour) return false;
                    quote = kQuoteClosed;
                } else {
                    return false;
                }
                break;
            case kTokDash:
            case kTokColon:
            case kTokDot:
                if (!needSeparator || quote == kQuoteClosed || separatorBefore(field) != t.kind)
                    return false;
                needSeparator = false;
                break;
            case kTokNumber:
                if (needSeparator || quote == kQuoteClosed || field == kNoField) return false;
                if (kind == kDateTimeKindDate && field >= kHour) return false;
                if (!storeField(field, t, r)) return false;
                ++field;
                needSeparator = true;
                anyField = true;
                break;
            case kTokCloseBrace:
            case kTokCloseVendor: {
                if (opener != (t.kind == kTokCloseBrace ? kBrace : kVendor)) return false;
                if (quote == kQuoteOpen) return false;
                int through = kind == kDateTimeKindDate ? kDay : kSecond;
                if (quote != kQuoteClosed && field <= through) return false;
                closed = true;
                break;
            }
            default: return false;
        }
    }
    // A text that gives no field at all ("d", "{ts ''") is no value.
    return anyField;
}

// ---- Escape literals -------------------------------------------------------------------

constexpr size_t kEscMaxText = 34;

struct EscToken {
    TextToken kind = kTokEnd;
    uint32_t value = 0;
};

// The vendor opener of an escape literal: after "--(*", the words "vendor", then "product",
// then ")" anywhere later; the token ends after that parenthesis.
bool matchLooseVendorOpener(const char*& p) {
    const char* q = p;
    for (const char* word : {"vendor", "product", ")"}) {
        size_t n = std::strlen(word);
        while (*q && rcCpCompareNoCaseN(q, word, n) != 0) ++q;
        if (!*q) return false;
        q += n;
    }
    p = q;
    return true;
}

// The token of a character other than a digit, with the characters after it that belong to it;
// opener matches the rest of a vendor-clause opener "--(*vendor...". kTokBad for a character
// outside the token set or a broken vendor clause.
TextToken punctuationToken(char c, const char*& p, bool (*opener)(const char*&)) {
    switch (c) {
        case '{': return kTokOpenBrace;
        case '}': return kTokCloseBrace;
        case '\'': return kTokQuote;
        case ' ': return kTokBlank;
        case ':': return kTokColon;
        case '.': return kTokDot;
        case 'd': return kTokD;
        case 't':
            if (*p != 's') return kTokT;
            ++p;
            return kTokTs;
        case '-':
            if (std::strncmp(p, "-(*", 3) != 0) return kTokDash;
            p += 3;
            return opener(p) ? kTokOpenVendor : kTokBad;
        case '*':
            if (std::strncmp(p, ")--", 3) != 0) return kTokBad;
            p += 3;
            return kTokCloseVendor;
        default: return kTokBad;
    }
}

// Splits the literal into tokens; false for a character outside the token set or a number of
// ten digits or more.
bool escTokens(const char* p, EscToken* out, size_t* count) {
    size_t n = 0;
    for (;;) {
        EscToken t;
        char c = *p;
        if (c == '\0') {
            out[n++] = t;
            *count = n;
            return true;
        }
        if (isDigit(c)) {
            Token number;
            readNumber(p, &number);
            if (number.digits > 9) return false;
            t.kind = kTokNumber;
            t.value = number.value;
        } else {
            ++p;
            t.kind = punctuationToken(c, p, matchLooseVendorOpener);
            if (t.kind == kTokBad) return false;
        }
        out[n++] = t;
    }
}

// Walks the tokens of an escape literal; answers the value's kind (1 date, 2 time, 3 date
// with time) or 0 when the literal is malformed.
class EscParser {
public:
    explicit EscParser(const EscToken* tokens) : t_(tokens) {}

    int parse() {
        TextToken opener = kTokEnd, keyword = kTokEnd;
        if (is(kTokOpenBrace) || is(kTokOpenVendor)) {
            opener = t_[i_++].kind;
            blanks();
            if (!(is(kTokD) || is(kTokT) || is(kTokTs))) return 0;
            keyword = t_[i_++].kind;
            blanks();
            if (!take(kTokQuote)) return 0;
        }
        int kind = value();
        if (kind == 0) return 0;
        blanks();
        if (opener != kTokEnd) {
            if (!take(kTokQuote)) return 0;
            blanks();
            if (!take(opener == kTokOpenBrace ? kTokCloseBrace : kTokCloseVendor)) return 0;
            int wanted = keyword == kTokD   ? kEscKindDate
                         : keyword == kTokT ? kEscKindTime
                                            : kEscKindTimestamp;
            if (wanted != kind) return 0;
        }
        return is(kTokEnd) ? kind : 0;
    }

private:
    bool is(TextToken k) const { return t_[i_].kind == k; }
    bool take(TextToken k) {
        if (!is(k)) return false;
        ++i_;
        return true;
    }
    void blanks() {
        while (is(kTokBlank)) ++i_;
    }
    bool number(uint32_t lo, uint32_t hi, uint32_t* v) {
        if (!is(kTokNumber) || t_[i_].value < lo || t_[i_].value > hi) return false;
        *v = t_[i_++].value;
        return true;
    }

    int value() {
        uint32_t first = 0;
        if (!is(kTokNumber)) return 0;
        size_t start = i_;
        first = t_[i_].value;
        ++i_;
        if (is(kTokColon)) {
            i_ = start;
            return time() ? kEscKindTime : 0;
        }
        uint32_t month = 0, day = 0;
        if (first > 9999 || !take(kTokDash) || !number(1, 12, &month) || !take(kTokDash)) return 0;
        if (!number(1, static_cast<uint32_t>(monthLength(first, month)), &day)) return 0;
        // A blank followed by a number starts the time; other blanks are trailing.
        size_t afterDate = i_;
        blanks();
        if (i_ > afterDate && is(kTokNumber)) return time() ? kEscKindTimestamp : 0;
        i_ = afterDate;
        return kEscKindDate;
    }

    bool time() {
        uint32_t v = 0;
        if (!number(0, 23, &v) || !take(kTokColon) || !number(0, 59, &v)) return false;
        if (take(kTokColon) && !number(0, 59, &v)) return false;
        // The fraction's digits only need to be digits: at most nine of them reach a token.
        if (take(kTokDot) && !number(0, 999999999, &v)) return false;
        return true;
    }

    const EscToken* t_;
    size_t i_ = 0;
};

}  // namespace

// ---- Engine layouts -----------------------------------------------------------------------

DateValue rcDateLoad(const void* bytes) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    return {rdI16(b), rdU16(b + 2), rdU16(b + 4)};
}

void rcDateStore(void* bytes, const DateValue& v) {
    auto* b = static_cast<uint8_t*>(bytes);
    wrI16(b, v.year);
    wrU16(b + 2, v.month);
    wrU16(b + 4, v.day);
}

TimeValue rcTimeLoad(const void* bytes) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    return {rdU16(b), rdU16(b + 2), rdU16(b + 4)};
}

void rcTimeStore(void* bytes, const TimeValue& v) {
    auto* b = static_cast<uint8_t*>(bytes);
    wrU16(b, v.hour);
    wrU16(b + 2, v.minute);
    wrU16(b + 4, v.second);
}

TimestampValue rcTimestampLoad(const void* bytes) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    return {rdI16(b),     rdU16(b + 2),  rdU16(b + 4), rdU16(b + 6),
            rdU16(b + 8), rdU16(b + 10), rdU32(b + 12)};
}

void rcTimestampStore(void* bytes, const TimestampValue& v) {
    auto* b = static_cast<uint8_t*>(bytes);
    wrI16(b, v.year);
    wrU16(b + 2, v.month);
    wrU16(b + 4, v.day);
    wrU16(b + 6, v.hour);
    wrU16(b + 8, v.minute);
    wrU16(b + 10, v.second);
    wrU32(b + 12, v.fraction);
}

// ---- Texts and literals -----------------------------------------------------------------

int16_t rcParseDateTimeText(const char* text, PackedDateTime* packed, uint32_t* kind) {
    if (!text || !packed || !kind) return kCnvResultBadDateTime;
    uint32_t k = 0;
    if (!textKind(text, &k)) return kCnvResultBadDateTime;
    PackedDateTime r;
    if (!readFields(text, k, &r)) return kCnvResultBadDateTime;
    bool valid = k == kDateTimeKindDate   ? rcIsValidDate(r)
                 : k == kDateTimeKindTime ? rcIsValidTime(r)
                                          : rcIsValidTimestamp(r);
    if (!valid) return kCnvResultBadDateTime;
    *packed = r;
    *kind = k;
    return 0;
}

int rcEscLiteral(uint16_t kind, const char* text) {
    if (!text) return kEscMalformed;
    size_t length = std::strlen(text);
    if (length > kEscMaxText || length < 2) return kEscMalformed;
    char body[kEscMaxText + 1] = {};
    size_t n = length - 1;
    std::memcpy(body, text + 1, n);
    char last = body[n - 1];
    if (last == ' ' || last == '\t' || last == '\'') body[n - 1] = '\0';
    // Every token takes at least one character, and the end takes one more slot.
    EscToken tokens[kEscMaxText + 1];
    size_t count = 0;
    if (!escTokens(body, tokens, &count)) return kEscMalformed;
    int found = EscParser(tokens).parse();
    if (found == 0) return kEscMalformed;
    return found == kind ? kEscThisKind : kEscOtherKind;
}

// ---- Validity checks --------------------------------------------------------------------

int rcIsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int rcIsValidDate(const PackedDateTime& v) {
    // Month 0 has length 0, which leaves day 0 as its only day.
    return v.year <= 9999 && v.month <= 12 && v.day <= monthLength(v.year, v.month) ? 1 : 0;
}

int rcIsValidTime(const PackedDateTime& v) {
    return v.hour < 24 && v.minute < 60 && v.second < 60 ? 1 : 0;
}

int rcIsValidTimestamp(const PackedDateTime& v) {
    return rcIsValidDate(v) && rcIsValidTime(v) && v.fraction < 1000000000u ? 1 : 0;
}

// ---- Day numbers and date arithmetic ----------------------------------------------------

int16_t rcDateToDays(const DateValue& date, double* days) {
    if (date.month < 1 || date.month > 12) return kCnvResultBadDateTime;
    if (date.day < 1 || date.day > monthLength(date.year, date.month)) return kCnvResultBadDateTime;
    int64_t n = yearStart(date.year);
    for (unsigned m = 1; m < date.month; ++m) n += monthLength(date.year, m);
    n += date.day - 1;
    *days = static_cast<double>(n);
    return 0;
}

int16_t rcDaysToDate(double days, DateValue* date) {
    // Written so that NaN fails both tests.
    if (!(days < 2147483647.0) || !(days >= -2147483648.0)) return kCnvResultRange;
    auto n = static_cast<int64_t>(std::trunc(days));
    // 146097 days make 400 Gregorian years, so the estimate is at most a year off.
    int64_t year = 1900 + floorDiv((n - 2) * 400, 146097);
    int64_t d = n - yearStart(year);
    while (d < 0) d += yearLength(--year);
    while (d >= yearLength(year)) d -= yearLength(year++);
    if (year < -32767 || year > 32766) return kCnvResultRange;
    unsigned month = 1;
    while (d >= monthLength(year, month)) d -= monthLength(year, month++);
    date->year = static_cast<int16_t>(year);
    date->month = static_cast<uint16_t>(month);
    date->day = static_cast<uint16_t>(d + 1);
    return 0;
}

int16_t rcDateAddDays(const DateValue& date, double days, DateValue* result) {
    double n = 0;
    if (rcDateToDays(date, &n) != 0) return kCnvResultBadDateTime;
    DateValue out;
    if (rcDaysToDate(n + days, &out) != 0) return kCnvResultBadDateTime;
    *result = out;
    return 0;
}

int16_t rcDateSubDays(const DateValue& date, double days, DateValue* result) {
    return rcDateAddDays(date, -days, result);
}

int16_t rcTimestampAddDays(const TimestampValue& value, double days, TimestampValue* result) {
    DateValue date{value.year, value.month, value.day};
    if (rcDateAddDays(date, days, &date) != 0) return kCnvResultBadDateTime;
    *result = value;
    result->year = date.year;
    result->month = date.month;
    result->day = date.day;
    return 0;
}

int16_t rcTimestampSubDays(const TimestampValue& value, double days, TimestampValue* result) {
    return rcTimestampAddDays(value, -days, result);
}

int16_t rcDateDiff(const DateValue& a, const DateValue& b, double* days) {
    double na = 0, nb = 0;
    if (rcDateToDays(a, &na) != 0 || rcDateToDays(b, &nb) != 0) return kCnvResultBadDateTime;
    *days = na - nb;
    return 0;
}

int16_t rcTimestampDiff(const TimestampValue& a, const TimestampValue& b, double* days) {
    return rcDateDiff({a.year, a.month, a.day}, {b.year, b.month, b.day}, days);
}

DateValue rcToday() {
    std::tm tm = rcClockLocal(rcClockNow().seconds);
    return {static_cast<int16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
            static_cast<uint16_t>(tm.tm_mday)};
}
