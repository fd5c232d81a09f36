// The table catalog of a database context: one TableEntry per SQL table the session may see, in
// a fixed order. The first 43 places hold the dictionary's tables under their table numbers;
// after them come the user-defined category tables, one per category definition of the
// user-defined field file PLRX.PEL, each a view of one user-defined field of clients or of
// opportunities. The catalog fixes each table's rights for the logged-in user. Lookups of a
// table by name go through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crm/database.h"

constexpr int kCatalogTooManyNames = -4424;  // "Too Many Duplicate Category Table Names"
constexpr int kCatalogBadTableName = -4482;  // "Invalid Table Name"

// The entries of the category tables start here (after the 43 dictionary tables).
constexpr uint16_t kFirstCategoryEntry = 43;
// The most entries a catalog holds (below 64000 bytes in the product's layout).
constexpr uint16_t kMaxTableEntries = 1254;
constexpr size_t kCatalogEntryLimitBytes = 64000;

// Category records of PLRX.PEL (182 bytes; key 0 is {u16 type, u16 code, u16 Code_Id} at 8).
constexpr uint16_t kCategoryRecordSize = 182;
constexpr size_t kCategoryTypeOffset = 8;
constexpr size_t kCategoryCodeOffset = 10;
constexpr size_t kCategoryCodeIdOffset = 12;
constexpr size_t kCategoryLengthOffset = 16;
constexpr size_t kCategoryKindOffset = 17;
constexpr size_t kCategoryClientTypesOffset = 22;
constexpr size_t kCategoryPrivateOffset = 24;
constexpr size_t kCategoryOwnerOffset = 26;
constexpr size_t kCategoryOwnerSize = 12;
constexpr size_t kCategoryNameOffset = 102;
constexpr size_t kCategoryNameSize = 80;
constexpr uint16_t kCategoryDefinition = 1;
constexpr uint16_t kOpportunityCategoryBit = 0x8000;

// Whether a category code is listed, and with which kind of prefix.
enum CategoryCodeClass : uint8_t {
    kCategoryNotListed = 0,
    kCategoryOrdinary = 1,  // "U_" client, "V_" opportunity
    kCategorySpecial = 2,   // "X_", listed by the user's table-right byte of the code
};
// The class of the code by the code ranges (a special code still depends on its right byte).
CategoryCodeClass CategoryCodeClassify(uint16_t code);

// Builds the catalog into the zero-filled array of capacity entries. *count is set (to the
// number of entries used) only on success. 0, -1011 (the array is full or no memory), -4424,
// or a record-manager code of the user-defined field file.
int TableCatalogBuild(IsamDatabase* database, TableEntry* entries, uint16_t capacity,
                      uint16_t* count);

// The capacity the catalog needs for a user-defined field file of n records: n + the last
// table number + 2, at most kMaxTableEntries.
uint16_t TableCatalogCapacity(uint32_t userFieldRecords);

// The file number of the context's entry of that name (case-insensitive over 34 characters):
// 0, or -4482 when there is none.
int TableEntryFileNumber(const IsamDatabase* database, const char* tableName, uint8_t* fileNumber);
