// The owner records of the combined user-field tables. The records of a client or opportunity
// in the combined tables' file (one per field value) begin with the owner's 26-byte key: the
// 24-byte id and the u16 number, then the u16 Type_Id (the category code, at 26) and the u16
// Code_Id (the list item, at 28); key 0 of the file orders them by those four fields. One row
// of a combined table is one owner; its columns are the owner's records of their categories.
// These routines move the cursor's position block among the owner's records and keep its fetch
// state (keys_fetch.h) true to where the position lands: a record of the next owner is kept as
// already read for the next fetch, and the end of the file ends the cursor's data.
#pragma once

#include <cstdint>

#include "crm/database.h"

constexpr uint16_t kOwnerKeySize = 26;
constexpr uint16_t kOwnerTypeOffset = 26;
constexpr uint16_t kOwnerCodeOffset = 28;
// The longest text of the combined tables: the work buffer of a joined list.
constexpr uint32_t kOwnerTextMax = 3362;

// Positions the cursor's file on the owner's record of the category (key 0 on {owner, type}):
// Get Equal, or Get Greater or Equal when greater is set (the first item of a list category).
// Returns the type when the record read belongs to the owner and has that type, else 0.
// *status receives the read's result. A read that lands on another owner's record marks the
// row missing and keeps that record as already read; the end of the file marks the row missing
// and ends the data; a found record clears both marks.
uint16_t OwnerRecordSeek(IsamCursor* cursor, const uint8_t* owner, uint16_t type, bool greater,
                         int* status);

// Reads the next record of the cursor's file (key 0): 1 when it belongs to the owner and has
// the type; 0 when it has another type, belongs to another owner (kept as already read) or the
// file ends (the data ends). *status receives the read's result (0 when a record was read).
int OwnerRecordNext(IsamCursor* cursor, const uint8_t* owner, uint16_t type, int* status);

// Reads with the operation on the cursor's file, its key number and buffers, until the record
// read no longer begins with the 26 bytes of the record in hand at the call. 0 or the read's
// failure.
int SkipSameOwner(uint16_t operation, IsamCursor* cursor);

// The text of a list column of a combined table: the names of the list items of the owner's
// records of the column's category, from the record in hand on, joined by the session's
// separator and cut before the first item that would not fit the column length with its NUL.
// *length in: the size of text; out: the bytes handed out. A text that fits is handed out
// whole, NUL-terminated when there is room; a longer one fills text and the rest waits in the
// column's long-value buffer for the following pieces. 0, kRecordListItemMissing for an item
// that is not in the user-defined field file, kRecordNoMemory, or a read failure.
int LookupListText(IsamDatabase* database, IsamCursor* cursor, IsamColumn* column, char* text,
                   uint32_t* length);
