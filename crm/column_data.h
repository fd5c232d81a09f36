// Column values of a cursor's current record and attributes of a catalog object's current row
// (the read side), and values stored into a cursor's record buffer for a prepared insert or
// update (the write side: checked, converted into the column's storage type, upper-cased or
// defaulted as the dictionary says).
//
// A column handle crossing the storage interface is a 32-bit value: the column's number within
// its cursor plus 1 (0 is no column), so it fits the 4-byte fields of the catalog records.
#pragma once

#include <cstdint>

#include "crm/database.h"

constexpr int kDataIsNull = 1004;         // "S1000Column is NULL-valued."
constexpr int kDataTruncated = 1006;      // "01004Buffer too small, data truncated."
constexpr int kDataBadAttribute = -1003;  // "S1009Invalid API parameter."
constexpr int kDataNoColumn = -1507;      // "S0022No such column."
constexpr int kDataBadStorage = -1;       // a storage type that holds no value
constexpr int kDataNotUpdatable = -4412;  // "Not Updateable : "
constexpr int kDataNullInvalid = -4425;   // "Null is invalid for : "
constexpr int kDataBadTable = -4482;      // "Invalid Table Name"
// Size of the long-value read state record: u32 size, u32 offset already read.
constexpr uint32_t kLongStateSize = 8;

uint32_t ColumnHandleOf(const IsamColumn* column);
// The cursor's column of a handle, or nullptr.
IsamColumn* CursorColumnByHandle(const IsamCursor* cursor, uint32_t handle);

// DrmGetData's worker: by object kind. state is the long-value read state or none.
int GetDataDispatch(IsamCursor* object, uint32_t columnOrAttribute, uint8_t* buffer,
                    uint32_t length, uint32_t* outLength, const uint8_t* state);
int CursorGetData(IsamCursor* cursor, uint32_t column, uint8_t* buffer, uint32_t length,
                  uint32_t* outLength, const uint8_t* state);
int ColumnListGetData(IsamCursor* object, uint32_t attribute, uint8_t* buffer, uint32_t length,
                      uint32_t* outLength);
int TableListGetData(IsamCursor* object, uint32_t attribute, uint8_t* buffer, uint32_t length,
                     uint32_t* outLength);
int IndexListGetData(IsamCursor* object, uint32_t attribute, uint8_t* buffer, uint32_t length,
                     uint32_t* outLength);
int TypeInfoGetData(IsamCursor* object, uint32_t attribute, uint8_t* buffer, uint32_t length,
                    uint32_t* outLength);

// DrmSetData's worker: stores the value (length 0: NULL) into the column of the prepared write.
int IsamSetData(IsamCursor* cursor, uint32_t column, const void* value, uint32_t length,
                uint32_t reserved);

// For a layer code (-4999..-4000): names the column in the session's error context when it
// names none yet.
void ErrorContextSetColumn(int code, IsamDatabase* database, const IsamColumn* column);
// For a nonzero code: the column as the context column, "In Table " and the table's name as
// the context subject.
void ErrorContextSetTable(int code, IsamCursor* cursor, uint16_t tableEntry, uint16_t column);
