// Moving cursors and catalog objects from row to row: the current index, search keys built
// segment by segment, seeks, the first and next row of a cursor with the product's record-level
// visibility rules (the fetch rules of the table, run on every record read), the rows of the
// catalog objects, and bookmarks (a record's 4-byte physical position).
//
// Some tables are not plain record files: the security-group table lists the session's groups,
// the sequence table has one virtual row, the lock table (SOFTLOCK) creates a missing lock
// record when its entry exists, COMPANY and PEOPLE are the client file's records of one
// record type, and the category tables are the records of one category code in the lock file.
#pragma once

#include <cstdint>

#include "crm/database.h"
#include "crm/dictionary.h"

constexpr int kKeyNoIndex = -1515;       // "S1000Invalid wo a current index."
constexpr int kKeyComplete = -1516;      // "S1000The key is completely made."
constexpr int kKeyNotFound = -1601;      // "S1000The key was not found."
constexpr int kNoCurrentRow = -1603;     // "S1000Currency not on a record."
constexpr int kBookmarkInvalid = -1045;  // "S1000Invalid bookmark."
constexpr uint32_t kBookmarkSize = 4;
// The longest text the key of the sequence and security-group tables takes (and its NUL).
constexpr uint32_t kTextKeyMax = kKeyBufferSize - 1;

// Fetch directions.
constexpr uint32_t kFetchFirst = 0;
constexpr uint32_t kFetchNext = 1;

// Special tables of a cursor.
bool CursorIsSecurityGroup(const IsamCursor* cursor);
bool CursorIsSequence(const IsamCursor* cursor);
bool CursorIsLockTable(const IsamCursor* cursor);
bool CursorIsCompany(const IsamCursor* cursor);
bool CursorIsPeople(const IsamCursor* cursor);
bool CursorIsCombined(const IsamCursor* cursor);  // tables L - 1 and L
bool CursorIsCategory(const IsamCursor* cursor);  // tables above L

// The cursor's current key record, or nullptr.
const DictRecord* CursorCurrentKey(const IsamCursor* cursor);

// Selects the index numbered by the text (the table's n-th key; an empty text: none). 0, or
// -1515 for an unknown index.
int IsamSetIndex(IsamCursor* cursor, const char* indexNumber);
// Adds the next key segment's value (first: the key starts anew). 0, -1515, -1516, or a
// conversion failure with the column named in the session's error context.
int IsamMakeKey(IsamCursor* cursor, const void* value, uint32_t length, uint32_t first);
// Positions with the built key by the seek mode (1 equal, 16 greater, 32 first, 64 last, else
// greater or equal), then on the first visible record. 0, -1515, -1601, -1603 or a read failure.
int IsamSeek(IsamCursor* cursor, uint32_t mode);

// Next row of a cursor or catalog object (direction 0 first, 1 next): 0 or -1603.
int FetchDispatch(IsamCursor* object, uint32_t direction);
int CursorFetch(IsamCursor* cursor, uint32_t direction);
// Shows the record in hand when the fetch rules let the session see it, else reads on with
// the next operation until one is shown (a Get Equal stops at the first hidden one: -1603).
int CursorFetchVisible(IsamCursor* cursor, uint16_t operation, int readResult);
// True when the fetch rules hide the cursor's record from the session.
bool CursorRecordHidden(IsamCursor* cursor);

int TableListFetch(IsamCursor* object, uint32_t direction);
int ColumnListFetch(IsamCursor* object, uint32_t direction);
int IndexListFetch(IsamCursor* object, uint32_t direction);
int TypeInfoFetch(IsamCursor* object, uint32_t direction);
// The longest source a conversion into a field of the storage type and size accepts.
uint16_t StorageSourceCapacity(uint8_t storageType, bool trueDate, uint16_t fieldSize);

// True when the table is hidden from this session (SOFTLOCK, SEQ, SECURITY_GROUP by options).
bool TableVisibleToUser(const IsamDatabase* database, const TableEntry* entry);

// The current record's 4-byte position: 0; -1038 for a buffer below 4 bytes, -1310 without a
// file.
int IsamGetBookmark(IsamCursor* cursor, uint8_t* buffer, uint32_t length, uint32_t* outLength);
// Positions on the record of a 4-byte bookmark: 0; -1045 for a bookmark of another length, an
// address that names no record, or a record the session may not see; -1310 without a file.
int IsamGotoBookmark(IsamCursor* cursor, const uint8_t* bookmark, uint32_t length);
