// Column validation: every value the engine sets into a column of a CRM table is checked before
// it is converted into the record, first its length and text format, then its value by the
// column's validation class (the dictionary's column byte 46, one of 37 value rules). A failed
// check leaves the record untouched and returns a CRM code; the column's name goes into the
// session's error context. VALIDATN_LEVEL switches the format checks (bit 1) and the value
// checks (bit 2) off, but only for the default user. Relies on the dictionary, the database
// context (login, catalog, files) and the lookups of record_access.h and login.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crm/database.h"

// Results of the checks (texts in the string table; most name the column after them).
constexpr int kValidNotUpdatable = -4412;    // "Not Updateable : "
constexpr int kValidBadTime = -4413;         // "Invalid Time : "
constexpr int kValidContactRange = -4414;    // "Contact # out of Range"
constexpr int kValidBlank = -4415;           // "At least one none-blank Character"
constexpr int kValidOutOfRange = -4416;      // "Data Out of Range : "
constexpr int kValidCannotUpdate = -4422;    // "Cannot Update"
constexpr int kValidBadDate = -4426;         // "Invalid Date : "
constexpr int kValidNotLoginId = -4427;      // "Must Be Equal to Login Id : "
constexpr int kValidBadTeam = -4432;         // "Invalid Team Id "
constexpr int kValidNegative = -4434;        // "Column Must be Positive "
constexpr int kValidTooManyDigits = -4441;   // "Maximum 15 digits for Double Type"
constexpr int kValidAmountRange = -4442;     // "Only 0 to 9,999,999,999 allowed"
constexpr int kValidNotPositive = -4447;     // "Must be greater than zero"
constexpr int kValidStepStatus = -4452;      // "Status for OppStep must be between ..."
constexpr int kValidActivityStatus = -4453;  // "Status for OppActivity must be either ..."
constexpr int kValidLeadMinutes = -4462;     // "Alarm_Lead_Min must be <=999 whole ..."
constexpr int kValidNoPrivate = -4467;       // "Private entries not allowed -- ..."
constexpr int kValidBadUserId = -4468;       // "Invalid Logon User Id"
constexpr int kValidTooLong = -4469;         // "Input too big for field"
constexpr int kValidSingleUserTeam = -4472;  // "No Team so only Single-User Team(-1) ..."
constexpr int kValidBadTypeId = -4481;       // "Invalid Type Id -- Must be an existing ..."
constexpr int kValidNotUserOrGroup = -4484;  // "Must be equal to the Login Id or the ..."

// VALIDATN_LEVEL bits.
enum ValidationLevelBit : uint16_t {
    kLevelFormat = 1,     // format checks
    kLevelValues = 2,     // value checks
    kLevelConflicts = 4,  // cross-column checks and the rules of event 6
    kLevelIntegrity = 8,  // the rules of events 7, 9 and 10
};

// The value a validated column stores when a check changed it: the caller's buffer is never
// written, the changed bytes come back here (a user id upper-cased) with used set.
constexpr size_t kValueCopyMax = 32;
struct IsamValueCopy {
    uint8_t bytes[kValueCopyMax];
    uint16_t length;
    uint8_t used;
};

// Length and format of a value of `length` bytes (length 0, a NULL, is not validated): 0,
// -4469 (longer than the column takes, at every level and for every user), -4426, -4413, -4416.
int IsamValidateFormat(IsamCursor* cursor, IsamColumn* column, const void* value, uint16_t length);
// The value by the column's validation class: 0 or the class's CRM code (or a lookup's code).
// copy, when given, receives a value the check changed.
int IsamValidateColumn(IsamCursor* cursor, IsamColumn* column, const void* value, uint16_t length,
                       IsamValueCopy* copy = nullptr);
