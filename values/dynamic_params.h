// The statement's dynamic-parameter records: one per parameter marker, made by the typing of
// a prepare, refreshed from the application's bindings at every execution, read by the
// expressions, filters and changes in whatever type they need. They live until the drop.
#pragma once

#include <cstdint>

struct Connection;
struct Statement;
struct TableRefColumn;

// Marker type of a marker whose type could not be determined.
constexpr int16_t kParamTypeUnknown = 22222;

// DynParam flags.
constexpr uint16_t kParamNoValue = 0x1;   // nothing to read: the value reads as NULL
constexpr uint16_t kParamStreamed = 0x2;  // the value goes to targetColumn in pieces

// Element of the statement's dynParams list, at the marker's index (0 for the first marker).
// A plain record: the list copies it byte for byte, and its address stays valid until the
// statement is dropped.
struct DynParam {
    uint32_t targetSet;            // an INSERT value whose targetColumn is set
    TableRefColumn* targetColumn;  // the INSERT column a long piecewise value is written to
    uint16_t number;               // index + 1
    int16_t markerType;            // SQL type the marker must have; kParamTypeUnknown
    int16_t cType;                 // C type of the binding, copied at execution
    int16_t sqlType;               // SQL type of the binding, copied at execution
    uint32_t heapOwned;            // value is an engine block of its own, else a statement value
    uint8_t* value;                // the copied value; null before the first copy
    uint32_t length;               // bytes of the copied value
    int16_t scale;                 // scale of the binding
    int32_t indicator;             // the binding's length indicator (0 without one); -1 NULL
    uint16_t flags;
    uint32_t appendFlag;  // append flag of the next piece written to targetColumn
    uint16_t pushType;    // DRM_COLTYPE the value is sent in with a pushed filter; 0 none
};

// The record at the index, or null (no list, or index beyond it).
DynParam* rcParamGet(Statement* stmt, uint16_t index);
// The record at the index, made (and the list before it) when missing, with kParamStreamed
// cleared. 0, or -1 with 5136 posted.
int16_t rcParamGetOrCreate(Statement* stmt, uint16_t index, DynParam** record);
// Makes the empty list when the statement has none (currentParam -1). 0, or -1 with 5136.
int16_t rcParamListCreate(Statement* stmt);
// Frees every record's value and the list.
void rcParamFreeAll(Statement* stmt);
// Frees one record's value.
void rcParamFreeValue(Statement* stmt, DynParam* record);

// Checks a binding's SQL type against the marker's record at the index (the C type is not
// consulted). 0 also when the statement has no records; -1 posted.
int16_t rcParamCheckType(Statement* stmt, uint32_t index, int16_t cType, int16_t sqlType);
// 0 when a value bound as boundSqlType may stand for a marker of markerType, else -1 with
// 11423 posted (the text names parameter index + 1).
int16_t rcParamCheckCompatible(Statement* stmt, uint32_t index, int16_t markerType,
                               int16_t boundSqlType);
// 0 without a list, for a record without marker type, or when either type is undetermined;
// -1 for a missing record (posted); otherwise rcParamCheckCompatible.
int16_t rcParamCheckFor(Statement* stmt, const DynParam* record, int16_t type);

// Copies binding index of boundParams into the record at that index before an execution.
// 0, or -1 posted.
int16_t rcParamCopyBound(Statement* stmt, uint32_t index);
// Reads the record's value converted to the type into buffer (bufferLength bytes). *length
// is in and out: for a CHAR result from a TIMESTAMP value the length passed in caps the one
// delivered. 0; 1 when cut (01004 or 22001 posted as a warning); -1 posted. A NULL value gives
// *isNull 1 and *length 0.
int16_t rcParamFetchValue(Statement* stmt, DynParam* record, void* buffer, uint32_t bufferLength,
                          int16_t type, uint32_t* isNull, uint32_t* length);
// Converts one data-at-execution piece from the record's C type to its marker type into the
// record's own buffer; *buffer and *length give the converted value. 0, or -1 posted.
int16_t rcParamConvert(Statement* stmt, const void* source, uint32_t sourceLength, DynParam* record,
                       void** buffer, uint32_t* length);
// The longest value the parameter can deliver.
uint32_t rcValueMaxLength(Statement* stmt, const DynParam* record);
// 1 for a LONGVARCHAR bound as CHAR or a LONGVARBINARY bound as BINARY.
int rcParamIsLongData(int16_t sqlType, int16_t cType);
int rcParamTypeSupported(Connection* con, int16_t sqlType);
// Called when a statement is freed; nothing to do.
void rcParamNoop(Statement* stmt);

// The first and the second u32 of a two-word record.
uint32_t rcListFirst(const void* pair);
uint32_t rcListSecond(const void* pair);
