// The format checks by storage type and the 37 value rules by validation class. Numbers are
// read from the start of the value buffer, which may be shorter than the number: the missing
// bytes count as 0 and nothing past the value's length is read. Texts are bounded by the
// value's length. Lookups of users, ids and teams go through login.h and record_access.h.
#include "crm/validation.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "crm/dictionary.h"
#include "crm/login.h"
#include "crm/record_access.h"
#include "crm/rule_interpreter.h"
#include "crm/storage_values.h"
#include "crm/table_catalog.h"

namespace {

// This value splits the 16-bit range in two: classes 6 and 10 accept numbers from here up, and
// class 1 without a dictionary header stops just below, at 59999.
constexpr uint16_t kAddressFrom = 60000;
constexpr uint16_t kStepStatusFirst = 3337;
constexpr uint16_t kStepStatusLast = 3342;
constexpr uint16_t kSingleUserTeam = 65535;
constexpr uint32_t kLeadMinutesMax = 5000000;
constexpr uint32_t kEffortMax = 2500000000u;
constexpr double kAmountMax = 9999999999.0;
constexpr double kDigitsMax = 999999999999999.0;
constexpr size_t kUserWidth = 12;
constexpr size_t kIdWidth = 24;
constexpr uint16_t kClientRecordTypeOffset = 8;

// The first bytes of a value, zero-extended to 8.
struct Number {
    // The zero fill makes the bytes a short value lacks read as 0. Without it the readers below
    // would pick up stack garbage.
    uint8_t bytes[8] = {};
    Number(const void* value, uint16_t length) {
        // The bound works both ways: it never reads past the value, and it never writes past the 8
        // bytes when the value is a longer text.
        std::memcpy(bytes, value, length < sizeof bytes ? length : sizeof bytes);
    }
    uint16_t u16() const { return rdU16(bytes); }
    int16_t i16() const { return rdI16(bytes); }
    uint32_t u32() const { return rdU32(bytes); }
    double f64() const { return rdF64(bytes); }
};

bool isDefaultUser(const IsamCursor* cursor) { return RuleIsDefaultUser(cursor->database); }

uint16_t levelOf(const IsamCursor* cursor) {
    const IsamSession* s = cursor->database ? cursor->database->session : nullptr;
    // Without a session all bits count as set, so no check is switched off.
    return s ? s->validationLevel : 0xFFFF;
}

// The level switches a check off only for the default user.
bool switchedOff(const IsamCursor* cursor, uint16_t bit) {
    // The user matters only when the bit is clear. With level 1 the default user still gets the
    // format checks but skips the value checks, while other users get both.
    return !(levelOf(cursor) & bit) && isDefaultUser(cursor);
}

// A text of the value bounded by its length and by width.
void valueText(const void* value, uint16_t length, size_t width, char* out) {
    RuleIdText(static_cast<const uint8_t*>(value), length < width ? length : width, out);
}

// Class 3: a NUL or a non-blank character before the end of the value.
bool notAllBlank(const void* value, uint16_t length) {
    // A NUL passes at once, even as the first byte, so only a value made up entirely of spaces
    // fails. An empty value would give false, but both callers run with a length of at least 1.
    const auto* p = static_cast<const uint8_t*>(value);
    for (uint16_t i = 0; i < length; ++i)
        if (p[i] == 0 || p[i] != ' ') return true;
    return false;
}

// Class 17, the default user: a user of the user file.
int knownUser(IsamCursor* cursor, const void* value, uint16_t length) {
    char id[kUserWidth + 1];
    valueText(value, length, kUserWidth, id);
    // The lookup's own code becomes the result of the validation, so class 17 can return codes
    // other than those of validation.h.
    return UserIdCheck(&cursor->database->files, id);
}

// Class 17, any other user: the login user id, stored upper-cased (in a copy).
int loginUser(IsamCursor* cursor, const void* value, uint16_t length, IsamValueCopy* copy) {
    // The comparison covers at most 12 characters, but the copy below takes the full length of the
    // value.
    if (!RuleIsUser(cursor->database, static_cast<const uint8_t*>(value),
                    length < kUserWidth ? length : kUserWidth))
        return kValidNotLoginId;
    // Without a copy, or with a value over 32 bytes, the check still succeeds but used stays 0,
    // which tells the caller that no changed value came back.
    if (copy && length <= kValueCopyMax) {
        const auto* p = static_cast<const uint8_t*>(value);
        for (uint16_t i = 0; i < length; ++i) copy->bytes[i] = rcCpUpper(p[i]);
        copy->length = length;
        copy->used = 1;
    }
    return 0;
}

// Class 32: the single-user team, or a team whose header record exists.
int teamCheck(IsamCursor* cursor, uint16_t team) {
    IsamDatabase* db = cursor->database;
    // The single-user team is accepted before the team file is looked at, so it is valid with or
    // without one. Without a team file it is the only team accepted.
    if (team == kSingleUserTeam) return 0;
    if (!db->teamFile) return kValidSingleUserTeam;
    return TeamRecordExists(db, team, 0, 1) == 0 ? 0 : kValidBadTeam;
}

// Class 33: the table code of a list category of this context.
bool listCategory(const IsamDatabase* db, uint16_t code) {
    // Code 0 is refused up front so that it cannot match an entry whose category code is 0.
    if (code == 0 || !db->tables) return false;
    for (uint16_t i = kFirstCategoryEntry; i < db->tableCount; ++i) {
        const CategoryInfo& category = db->tables[i].category;
        if (category.code == code && category.valueKind == kCategoryList) return true;
    }
    return false;
}

// Relies on the caller for a non-null cursor, column, database and value and a length of at least
// 1. Besides judging the value, three classes have effects: 17 fills the copy, 26 may clear the
// column's updatable flag and 29 may write the client's type into the record.
int byClass(IsamCursor* cursor, IsamColumn* column, const void* value, uint16_t length,
            IsamValueCopy* copy) {
    IsamDatabase* db = cursor->database;
    const Number n(value, length);
    const bool insert = cursor->writeMode == kWriteInsert;
    switch (column->validation) {
        case 1: {
            const DictRecord* h = DictView().base;
            const uint32_t highest = h ? DictHeaderHighestContact(h) : 59999;
            return n.u16() <= highest ? 0 : kValidContactRange;
        }
        case 2: return n.u16() == 0 || n.u16() == 3 ? 0 : kValidOutOfRange;
        case 3: return notAllBlank(value, length) ? 0 : kValidBlank;
        case 4: return n.u16() <= 1 ? 0 : kValidOutOfRange;
        case 5: return n.u16() <= 9 ? 0 : kValidOutOfRange;
        case 6: return n.u16() == 0 || n.u16() >= kAddressFrom ? 0 : kValidOutOfRange;
        case 7: return n.u16() <= 5 ? 0 : kValidOutOfRange;
        case 8: {
            // Only the first two bytes are tested. A one-byte '3' leaves b at 0 through the zero
            // fill and passes, as does "31", while "21" fails.
            const uint8_t a = n.bytes[0], b = n.bytes[1];
            return (a == '2' && b == 0) || (a == '3' && (b == 0 || b == '1' || b == '2'))
                       ? 0
                       : kValidOutOfRange;
        }
        case 9: {
            const uint8_t a = n.bytes[0], b = n.bytes[1];
            return a == '4' && (b == 0 || b == '1' || b == '2') ? 0 : kValidOutOfRange;
        }
        case 10: return n.u16() >= kAddressFrom ? 0 : kValidOutOfRange;
        case 12:
            // The plain upper bound is tested first, so the duration rule only sees values up to
            // 5000000.
            if (n.u32() > kLeadMinutesMax) return kValidOutOfRange;
            return CheckDurationRule(n.u32()) ? 0 : kValidLeadMinutes;
        case 13: return n.u16() <= 100 ? 0 : kValidOutOfRange;
        // The number is read as signed here: read unsigned, -100 would be 65436 and fail.
        case 14: return n.i16() >= -100 && n.i16() <= 100 ? 0 : kValidOutOfRange;
        case 15: return n.u16() >= 10 && n.u16() <= 12 ? 0 : kValidOutOfRange;
        case 16: return n.u16() == 1 || n.u16() == 2 ? 0 : kValidOutOfRange;
        case 17:
            // The default user may enter the id of another user as long as it is known; everyone
            // else may enter only their own.
            if (isDefaultUser(cursor)) return knownUser(cursor, value, length);
            return loginUser(cursor, value, length, copy);
        // The test is written as what must hold, so a NaN, which compares false, is refused too.
        // Classes 23 and 24 work the same way.
        case 18: return n.f64() >= 0 ? 0 : kValidNegative;
        case 19:
            return n.u16() >= kStepStatusFirst && n.u16() <= kStepStatusLast ? 0 : kValidStepStatus;
        case 22: return n.u32() <= kEffortMax ? 0 : kValidOutOfRange;
        case 23: {
            // The 15 digits are shared between both sides of the decimal point. With extra at 2
            // the limit is divided by 10 twice, from 999999999999999 to about 9999999999999.99,
            // which leaves 13 digits before the point.
            double limit = kDigitsMax;
            for (uint8_t places = column->extra; places > 0; --places) limit /= 10;
            const double v = n.f64();
            return v >= -limit && v <= limit ? 0 : kValidTooManyDigits;
        }
        case 24: return n.f64() >= 0 && n.f64() <= kAmountMax ? 0 : kValidAmountRange;
        case 25: return n.u32() != 0 ? 0 : kValidNotPositive;
        case 26:
            if (!isDefaultUser(cursor) && db->noPrivate) {
                // The refusal outlasts this value: the column itself is marked as not updatable.
                column->updatable = 0;
                return kValidNoPrivate;
            }
            return n.u16() <= 1 ? 0 : kValidOutOfRange;
        case 27:
            // An insert may start in either the waiting or the applied state, but a later update
            // can only set applied.
            if (insert)
                return n.u16() == kActivityWaiting || n.u16() == kActivityApplied
                           ? 0
                           : kValidActivityStatus;
            return n.u16() == kActivityApplied ? 0 : kValidCannotUpdate;
        case 28: return n.i16() > 0 ? 0 : kValidNotPositive;
        case 29: {
            if (!notAllBlank(value, length)) return kValidBlank;
            // The type byte at offset 8 exists only in a record of at least 9 bytes; with a
            // shorter record or none, the value is accepted and no type is set.
            uint8_t* type = cursor->record && cursor->recordLength > kClientRecordTypeOffset
                                ? cursor->record + kClientRecordTypeOffset
                                : nullptr;
            // Only a type still at 0 is filled in, so one set earlier is kept. The order in which
            // columns are set therefore matters.
            if (type && type[0] == 0) {
                uint8_t id[kIdWidth] = {};
                const auto* p = static_cast<const uint8_t*>(value);
                const size_t bound = length < kIdWidth - 1 ? length : kIdWidth - 1;
                // At most 23 characters are copied, up to the first NUL, so the zero-filled id
                // stays terminated.
                std::memcpy(id, p, strnlen(reinterpret_cast<const char*>(p), bound));
                // An id that exists gives type '3', otherwise '2'; class 8 accepts both.
                type[0] = IdExists(db, id) ? '3' : '2';
            }
            return 0;
        }
        case 30: return isDefaultUser(cursor) ? 0 : kValidNotUpdatable;
        case 31:
            if (!isDefaultUser(cursor)) return kValidNotUpdatable;
            return n.u32() != 0 ? 0 : kValidNotPositive;
        case 32: return teamCheck(cursor, n.u16());
        case 33:
            if (!insert) return kValidNotUpdatable;
            return listCategory(db, n.u16()) ? 0 : kValidBadTypeId;
        case 34: return insert ? 0 : kValidNotUpdatable;
        case 36: {
            const IsamSession* s = db->session;
            // Outside group mode the value is not checked at all.
            if (!s || !s->groupMode) return 0;
            const auto* id = static_cast<const uint8_t*>(value);
            const size_t width = length < kUserWidth ? length : kUserWidth;
            // The user's own id and group are tried first; only when both fail does the default
            // user get the wider lookup in the user file.
            if (RuleIsUser(db, id, width) || RuleIsGroupOfUser(db, id, width)) return 0;
            if (isDefaultUser(cursor)) return knownUser(cursor, value, length);
            return kValidNotUserOrGroup;
        }
        case 37: return n.u16() <= 2 ? 0 : kValidOutOfRange;
        default: return 0;  // 0, 11, 20, 21, 35 and above 37 take every value
    }
}

}  // namespace

int IsamValidateFormat(IsamCursor* cursor, IsamColumn* column, const void* value, uint16_t length) {
    if (!cursor || !column || !cursor->database) return kDatabaseInvalid;
    // Comes before the null test, so a NULL passed as a null pointer with length 0 is accepted.
    if (length == 0) return 0;
    if (!value) return kValidOutOfRange;
    int rc = 0;
    // Stands outside the level test, so the default user cannot switch it off.
    if (length > column->length) {
        rc = kValidTooLong;
    } else if (!switchedOff(cursor, kLevelFormat)) {
        const IsamSession* s = cursor->database->session;
        const char* text = static_cast<const char*>(value);
        switch (column->storageType) {
            case 1:
                // With trueDate set the value is not parsed as date text. Otherwise the parsed
                // date is thrown away, as only the success of the conversion counts here.
                if (!(s && s->trueDate)) {
                    uint8_t date[kStoredDateSize];
                    if (!TextToDate(text, date, length)) rc = kValidBadDate;
                }
                break;
            case 9: {
                uint8_t time[kStoredTimeSize];
                if (!TextToTime(text, length, time)) rc = kValidBadTime;
                break;
            }
            case 13:
                if (Number(value, length).u16() > 1) rc = kValidOutOfRange;
                break;
            default: break;
        }
    }
    RuleContextColumnIfEmpty(rc, cursor->database->session, column);
    return rc;
}

int IsamValidateColumn(IsamCursor* cursor, IsamColumn* column, const void* value, uint16_t length,
                       IsamValueCopy* copy) {
    if (!cursor || !column || !cursor->database) return kDatabaseInvalid;
    // Cleared before the early returns for empty and null values, so a copy reused from an earlier
    // column cannot pass on its old bytes.
    if (copy) copy->used = 0;
    if (length == 0) return 0;
    if (!value) return kValidOutOfRange;
    // Switching the value checks off also skips their effects: no upper-cased copy, no client type
    // filled in and no change to the updatable flag. The length is not compared with the column
    // here; that is left to IsamValidateFormat.
    int rc = switchedOff(cursor, kLevelValues) ? 0 : byClass(cursor, column, value, length, copy);
    RuleContextColumnIfEmpty(rc, cursor->database->session, column);
    return rc;
}
