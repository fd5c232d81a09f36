// The sorter: the engine's container of rows kept and read back in key order (temporary tables
// of ORDER BY, GROUP BY, DISTINCT and UNION, and the catalog result sets). Rows are
// fixed-length records of typed slots in a memory area that grows up to the SortMemory setting
// and then spills to a temporary file through the file manager; the sort runs in memory, or
// through the external sort (platform/extsort) once the rows spilled. Both paths order with
// one key comparison and keep equal keys in the order they were written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Statement;
struct FileHolder;
struct FileRecord;

// Growth of the record area: it starts at kSorterAreaStep bytes and doubles while below its
// limit; past the limit the area is written to the spill file and reused. The limit is the
// key SortMemory of the section "TovekEngineOptions" of odbc.ini, in kilobytes (at least 16),
// read when a sorter first outgrows its first step; kSorterAreaLimit when the key is absent or
// not a number: room for some 100,000 rows of a typical ORDER BY.
constexpr uint32_t kSorterAreaStep = 16000;
constexpr uint32_t kSorterAreaLimit = 64u * 1024 * 1024;
// The longest SortMemory, in kilobytes (1 GiB).
constexpr uint32_t kSorterAreaLimitMaxKb = 1024u * 1024;
// The area of a spilled sorter while the external sort runs and while its rows are read back
// in order: the sort itself takes the area limit for its runs.
constexpr uint32_t kSorterReadWindow = 256000;
// The longest record the external sort takes.
constexpr uint32_t kSorterMaxExternalRecord = 65500;

// SortColumn flag bits.
constexpr uint16_t kSortKey = 0x1;
constexpr uint16_t kSortDescending = 0x2;

// Directions of rcSwpFetch.
constexpr int16_t kSwpNext = 1;
constexpr int16_t kSwpPrevious = 2;
constexpr int16_t kSwpFirst = 3;

// Target type of rcSwpGetColumn that asks for the column's own SQL type.
constexpr int16_t kSwpStoredType = 99;

// One column of a sorter's records.
struct SortColumn {
    int16_t sqlType = 0;       // the column's SQL type
    uint32_t length = 0;       // declared length
    int16_t storageClass = 0;  // the form the slot holds
    uint32_t slotSize = 0;
    uint32_t offset = 0;     // position of the column's null word in the record
    int16_t keyNumber = -1;  // -1 when not a key
    uint16_t flags = 0;      // kSortKey, kSortDescending
    uint32_t precision = 0;  // the length the key compare is given for both values
};

// A record is, per column in column order, a 4-byte null word followed by the value slot
// padded with zero bytes to a multiple of 4. Null word byte 0: 1 NULL, 0 a value; for binary
// columns bytes 1 and 2 hold the value's length (little-endian), so that a value with trailing
// zero bytes keeps its length; the other bytes are 0. Record n starts at n x recordLength of
// the record stream. Stream offsets are 64-bit.
struct Sorter {
    Statement* stmt = nullptr;  // owner statement: diagnostics, cancel flag, switches
    uint32_t columnCount = 0;
    std::vector<SortColumn> columns;
    // The sorter's own file holder: the spill file lives exactly as long as the sorter,
    // whatever order the statement frees its parts in.
    FileHolder* holder = nullptr;
    // The spill file, a work file without a name that the external sort sorts in place; null
    // until the first spill.
    FileRecord* sortFile = nullptr;
    uint32_t areaSize = 0;
    uint32_t areaLimit = 0;  // largest area before spilling; 0 until the setting is read
    std::unique_ptr<uint8_t[]> area;
    uint64_t areaFileOffset = 0;  // stream offset of byte 0 of the area
    uint64_t totalBytes = 0;      // stream offset just past the last value written
    uint32_t recordLength = 0;
    uint32_t writeOffset = 0;  // where the next value goes inside the area
    uint64_t loadedStart = 0;  // the part of the stream the area holds
    uint64_t loadedEnd = 0;
    int32_t current = -1;  // current record number
    uint32_t recordCount = 0;
    uint32_t dirty = 0;  // the area holds values not yet in the spill file
    uint16_t keyCount = 0;
    uint32_t nextColumn = 0;      // column of the record being built that comes next
    uint32_t spilled = 0;         // 1 once anything went to the spill file
    uint32_t externalBudget = 0;  // memory of the external sort's runs; 0 its default
    uint32_t sorted = 0;          // 1 once sorted: no more rows may be written
    uint32_t failed = 0;          // 1 after a failure lost the rows (spill file deleted)
    // One record read on its own from the spill file, for reads out of stream order (sorter B
    // of a keyed temporary table is read in the order of sorter A): a read of that record
    // alone instead of a reload of the area. cachedRecord -1: none.
    std::unique_ptr<uint8_t[]> record;
    int64_t cachedRecord = -1;
    // After a sort in memory, the area's record number of each sorted position (the records
    // themselves stay where they were written); empty: records are in stream order.
    std::vector<uint32_t> order;
};

// Makes a sorter of the statement with a 16000-byte area and no columns. 0; -1 after posting
// "S1001Memory allocation error." (5136).
int16_t rcSwpCreate(Statement* stmt, Sorter** out);
// Appends a column at the end of the record. precision is the length both values are given
// in the key compare (catalog results pass the column's length). NUMERIC, DECIMAL and BIGINT
// are kept as exact decimals, TINYINT as INTEGER. 0; -1 after posting "S1C00Driver not
// capable." for a type the sorter cannot keep or a sorter that already holds rows, 5136 when
// memory is short.
int16_t rcSwpAddColumn(Statement* stmt, Sorter* sorter, int16_t sqlType, uint32_t precision,
                       uint32_t length);
// Makes the column the keyNumber-th sort key, descending when asked. 0; -1 for a bad index.
int16_t rcSwpMarkKey(Sorter* sorter, uint16_t keyNumber, uint16_t column, int descending);
// Writes the next column of the record being built (column must be that next column); writing
// the last column completes the record. Character values are NUL-terminated texts (CHAR may
// fill its declared length without a NUL); binary values take the column's declared length;
// other types their engine form. 0; -1 after posting.
int16_t rcSwpPutValue(Sorter* sorter, const void* value, uint16_t column, int isNull);
// rcSwpPutValue with the value's byte length, which binary and character values use (binary
// values are compared over exactly their bytes).
int16_t rcSwpPutValueLen(Sorter* sorter, const void* value, uint32_t length, uint16_t column,
                         int isNull);
// Sorts the records by the marked keys in key order: in memory when nothing spilled and the
// switch NoOptSort is off, else through the external sort. Records whose keys compare equal
// keep the order they were written in on both paths, so that the memory area's size never
// changes a result. 0; -1 after posting (cancelled: "S1008Operation cancelled."). A failed
// sort leaves no spill file behind.
int16_t rcSwpSortExec(Sorter* sorter);
// Moves the current record: kSwpFirst, kSwpNext, kSwpPrevious. 100 with no records or after
// the last; else 0.
int16_t rcSwpFetch(Sorter* sorter, int16_t direction);
// Makes record number current: 0; -1 for a negative number or one at or past recordCount.
int16_t rcSwpSeek(Sorter* sorter, int32_t record);
int32_t rcSwpCurrentRecord(const Sorter* sorter);
// Converts the current record's column value to cType (kSwpStoredType: the column's SQL type)
// into the buffer. A NULL sets *isNull to 1 and writes nothing. 0; 1 after posting a
// truncation (5102, 5115); -1 after posting another failure. *outLength (may be null) gets
// the converted length.
int16_t rcSwpGetColumn(Sorter* sorter, uint16_t column, void* buffer, uint32_t bufferLength,
                       int16_t cType, uint32_t* isNull, int32_t* outLength = nullptr);
// Frees the sorter: its area, columns and spill file, which goes with it. Null does nothing.
void rcSwpFree(Sorter* sorter);
// The column of the key numbered keyNumber; null when there is none.
SortColumn* rcSwpKeyColumn(Sorter* sorter, uint16_t keyNumber);
// Creates, exclusively, an empty long-value file in the sorter's temporary directory and
// gives its path. 0; -1 after posting.
int16_t rcSwpOpenLongFile(Statement* stmt, std::string* path);

// The area limit of the setting SortMemory (see kSorterAreaLimit), in bytes.
uint32_t rcSwpMemorySetting();
// Test and benchmark hooks: the area limit past which rows spill (at least one step) and the
// memory of the external sort's runs (0: the area limit).
void rcSwpSetMemoryBudget(Sorter* sorter, uint32_t areaLimit, uint32_t externalBudget);

// The one key comparison of both sort paths: two slots of a storage class with their NULL
// flags and (binary) lengths. NULL first for every class; character values compare without
// regard to case, numeric texts by value; binary values byte by byte, a prefix first.
// Negative, 0 or positive (ascending order).
int rcSwpCompareSlots(Statement* stmt, int16_t storageClass, uint32_t precision, int nullA,
                      const uint8_t* a, uint32_t lengthA, int nullB, const uint8_t* b,
                      uint32_t lengthB);
// The order of two text slots that rcSwpCompareSlots found equal (case variants, 1.0 and 1):
// their bytes. Records are tie-broken so only after every key compared equal, so that case
// variants never interleave and a later key is never overruled. 0 for other classes and NULL.
int rcSwpTieBreak(int16_t storageClass, int nullA, const uint8_t* a, int nullB, const uint8_t* b);
