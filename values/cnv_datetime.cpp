// The date, time and timestamp converter family: character text to each of the three, each of
// them to character text and to binary, and the conversions among them. Values arrive and
// leave in the packed forms of values/converters.h; texts are read by rcParseDateTimeText and
// written digit by digit, so the host locale never enters. "Today" comes from common/clock.h.
#include <cstring>

#include "common/byte_order.h"
#include "values/converters.h"
#include "values/date_text.h"

namespace {

// Codes the dispatcher hands this family (the converter classes).
constexpr int16_t kCodeChar = 0;
constexpr int16_t kCodeBinary = 11;
constexpr int16_t kCodeDate = 12;
constexpr int16_t kCodeTime = 13;
constexpr int16_t kCodeTimestamp = 14;

PackedDateTime unpackDate(const void* source) {
    const auto* b = static_cast<const uint8_t*>(source);
    PackedDateTime v;
    v.year = rdU16(b);
    v.month = b[2];
    v.day = b[3];
    return v;
}

PackedDateTime unpackTime(const void* source) {
    const auto* b = static_cast<const uint8_t*>(source);
    PackedDateTime v;
    v.hour = b[0];
    v.minute = b[1];
    v.second = b[2];
    return v;
}

PackedDateTime unpackTimestamp(const void* source) {
    const auto* b = static_cast<const uint8_t*>(source);
    PackedDateTime v;
    v.year = rdU16(b);
    v.month = b[2];
    v.day = b[3];
    v.hour = b[4];
    v.minute = b[5];
    v.second = b[6];
    v.fraction = rdU32(b + 8);
    return v;
}

void packDate(const PackedDateTime& v, uint8_t* b) {
    wrU16(b, v.year);
    b[2] = v.month;
    b[3] = v.day;
}

void packTime(const PackedDateTime& v, uint8_t* b) {
    b[0] = v.hour;
    b[1] = v.minute;
    b[2] = v.second;
}

void packTimestamp(const PackedDateTime& v, uint8_t* b) {
    wrU16(b, v.year);
    b[2] = v.month;
    b[3] = v.day;
    b[4] = v.hour;
    b[5] = v.minute;
    b[6] = v.second;
    b[7] = 0;
    wrU32(b + 8, v.fraction);
}

// Writes value as exactly `width` decimal digits (the value always fits).
char* putDigits(char* p, uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

// "yyyy-mm-dd hh:mm:ss.fffffffff" for a valid timestamp: 29 characters and a NUL.
void timestampText(const PackedDateTime& v, char* out) {
    char* p = putDigits(out, v.year, 4);
    *p++ = '-';
    p = putDigits(p, v.month, 2);
    *p++ = '-';
    p = putDigits(p, v.day, 2);
    *p++ = ' ';
    p = putDigits(p, v.hour, 2);
    *p++ = ':';
    p = putDigits(p, v.minute, 2);
    *p++ = ':';
    p = putDigits(p, v.second, 2);
    *p++ = '.';
    p = putDigits(p, v.fraction, 9);
    *p = '\0';
}

// The packed result of a date, time or timestamp target: -8 when the buffer cannot hold it.
int16_t deliverPacked(const PackedDateTime& v, int16_t code, void* destination, int32_t room,
                      int32_t* outLength) {
    uint32_t size = code == kCodeDate   ? kPackedDateSize
                    : code == kCodeTime ? kPackedTimeSize
                                        : kPackedTimestampSize;
    if (room < 0 || static_cast<uint32_t>(room) < size) return kCnvResultRange;
    auto* b = static_cast<uint8_t*>(destination);
    if (code == kCodeDate)
        packDate(v, b);
    else if (code == kCodeTime)
        packTime(v, b);
    else
        packTimestamp(v, b);
    *outLength = static_cast<int32_t>(size);
    return kCnvResultOk;
}

// A fixed-width text ("yyyy-mm-dd" or "hh:mm:ss") with its NUL, or -8 when it does not fit.
int16_t deliverFixedText(const char* text, int32_t length, void* destination, int32_t room,
                         int32_t* outLength) {
    if (room <= length) return kCnvResultRange;
    std::memcpy(destination, text, static_cast<size_t>(length));
    static_cast<char*>(destination)[length] = '\0';
    *outLength = length;
    return kCnvResultOk;
}

int16_t rcCnvTimestampToChar(const PackedDateTime& v, void* destination, int32_t room,
                             int16_t scale, int32_t* outLength) {
    int32_t n = scale < 1 ? 19 : 20 + (scale > 9 ? 9 : scale);
    if (room < 20) return kCnvResultRange;
    char text[32];
    timestampText(v, text);
    auto* out = static_cast<char*>(destination);
    *outLength = n;
    if (n < room) {
        std::memcpy(out, text, static_cast<size_t>(n));
        out[n] = '\0';
        return kCnvResultOk;
    }
    std::memcpy(out, text, static_cast<size_t>(room - 1));
    out[room - 1] = '\0';
    return kCnvResultLoss;
}

// A value to character text, by its class.
int16_t toChar(const PackedDateTime& v, int16_t sourceCode, void* destination, int32_t room,
               int16_t scale, int32_t* outLength) {
    char text[32];
    timestampText(v, text);
    if (sourceCode == kCodeDate) return deliverFixedText(text, 10, destination, room, outLength);
    if (sourceCode == kCodeTime)
        return deliverFixedText(text + 11, 8, destination, room, outLength);
    return rcCnvTimestampToChar(v, destination, room, scale, outLength);
}

// A date, time or timestamp value converted among the three classes. Time becomes a
// timestamp on today's date; a timestamp loses its time of day (date) or its fraction (time)
// with a warning.
int16_t amongDateTime(PackedDateTime v, int16_t sourceCode, int16_t destinationCode,
                      void* destination, int32_t room, int32_t* outLength) {
    bool loss = false;
    if (destinationCode == kCodeTimestamp && sourceCode == kCodeTime) {
        DateValue today = rcToday();
        v.year = static_cast<uint16_t>(today.year);
        v.month = static_cast<uint8_t>(today.month);
        v.day = static_cast<uint8_t>(today.day);
    } else if (sourceCode == kCodeTimestamp && destinationCode == kCodeDate) {
        loss = v.hour != 0 || v.minute != 0 || v.second != 0 || v.fraction != 0;
    } else if (sourceCode == kCodeTimestamp && destinationCode == kCodeTime) {
        loss = v.fraction != 0;
    } else if (sourceCode != destinationCode && destinationCode != kCodeTimestamp) {
        return kCnvResultNotBuilt;  // date to time and time to date have no cell
    }
    int16_t rc = deliverPacked(v, destinationCode, destination, room, outLength);
    return rc == kCnvResultOk && loss ? kCnvResultLoss : rc;
}

// Character text to a date, time or timestamp. A text that holds no part of the target (a
// time alone to DATE, a date alone to TIME) is no value of it.
int16_t fromChar(const char* text, int16_t destinationCode, void* destination, int32_t room,
                 int32_t* outLength) {
    PackedDateTime v;
    uint32_t kind = 0;
    if (rcParseDateTimeText(text, &v, &kind) != 0) return kCnvResultBadDateTime;
    bool loss = false;
    if (destinationCode == kCodeTimestamp) {
        if (kind == kDateTimeKindTime) {
            DateValue today = rcToday();
            v.year = static_cast<uint16_t>(today.year);
            v.month = static_cast<uint8_t>(today.month);
            v.day = static_cast<uint8_t>(today.day);
        }
    } else if (destinationCode == kCodeDate) {
        if (kind == kDateTimeKindTime) return kCnvResultBadDateTime;
        loss = v.hour != 0 || v.minute != 0 || v.second != 0 || v.fraction != 0;
    } else {
        if (kind == kDateTimeKindDate) return kCnvResultBadDateTime;
        loss = v.fraction != 0;
    }
    int16_t rc = deliverPacked(v, destinationCode, destination, room, outLength);
    return rc == kCnvResultOk && loss ? kCnvResultLoss : rc;
}

bool isDateTimeClass(int16_t code) {
    return code == kCodeDate || code == kCodeTime || code == kCodeTimestamp;
}

}  // namespace

int16_t rcCnvDateTimeFamily(const void* source, int16_t sourceCode, int32_t, void* destination,
                            int16_t destinationCode, int32_t destinationLength, int16_t,
                            int16_t scale, int32_t* outLength) {
    *outLength = 0;
    if (sourceCode == kCodeChar) {
        if (!isDateTimeClass(destinationCode)) return kCnvResultNotBuilt;
        return fromChar(static_cast<const char*>(source), destinationCode, destination,
                        destinationLength, outLength);
    }

    PackedDateTime v;
    int valid = 0;
    uint32_t packedSize = 0;
    switch (sourceCode) {
        case kCodeDate:
            v = unpackDate(source);
            valid = rcIsValidDate(v);
            packedSize = kPackedDateSize;
            break;
        case kCodeTime:
            v = unpackTime(source);
            valid = rcIsValidTime(v);
            packedSize = kPackedTimeSize;
            break;
        case kCodeTimestamp:
            v = unpackTimestamp(source);
            valid = rcIsValidTimestamp(v);
            packedSize = kPackedTimestampSize;
            break;
        default: return kCnvResultNotBuilt;
    }
    if (!valid) return kCnvResultBadDateTime;

    if (destinationCode == kCodeChar)
        return toChar(v, sourceCode, destination, destinationLength, scale, outLength);
    if (destinationCode == kCodeBinary) {
        // The packed bytes are the binary value; a buffer too small for them takes nothing.
        if (destinationLength < 0 || static_cast<uint32_t>(destinationLength) < packedSize)
            return kCnvResultRange;
        return deliverPacked(v, sourceCode, destination, destinationLength, outLength);
    }
    if (!isDateTimeClass(destinationCode)) return kCnvResultNotBuilt;
    return amongDateTime(v, sourceCode, destinationCode, destination, destinationLength, outLength);
}
