// The view store: the directory file "tovview.def" (a fixed array of entries) and the data
// file "tovview.dat" (each view's column records, then its query text) in the view
// directory, the statement's in-memory copy of the directory and the lookups over it, and the
// preparation and execution of CREATE VIEW and DROP VIEW.
// The files are read and written field by field, little-endian. Changes of the directory run
// under an exclusive lock on the data file, re-read the directory under that lock and replace
// "tovview.def" through a temporary file and a rename, so that two writers lose neither's
// view and a crash leaves the old or the new directory whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BlockPool;
struct Statement;

constexpr uint32_t kViewNameSize = 64;  // name field with its NUL: at most 63 characters
constexpr uint32_t kViewEntrySize = 76;
constexpr uint32_t kViewColumnRecSize = 84;
constexpr uint32_t kViewSlots = 255;     // entries in the file
constexpr uint32_t kViewMaxCount = 254;  // entries that may be in use
constexpr uint32_t kViewDefFileSize = 8 + kViewSlots * kViewEntrySize;  // 19388
constexpr uint32_t kViewTextMax = 20000;  // characters of a stored text, without its NUL
inline constexpr const char* kViewDefFile = "tovview.def";
inline constexpr const char* kViewDatFile = "tovview.dat";

// One entry of the directory.
struct ViewEntry {
    char name[kViewNameSize];
    uint32_t columnCount;
    uint32_t dataOffset;  // offset in the data file of the view's first column record
    uint16_t textLength;  // stored text with its NUL
};

// One column record of a view.
struct ViewColumnRec {
    char name[kViewNameSize];
    uint16_t sqlType;
    uint32_t octetLength;
    uint32_t precision;
    int16_t scale;
    uint32_t attributes;  // bits 0 to 12 of the result column's attribute word
};

// A failure of the store: the message id to post and the text it carries (may be empty).
struct ViewFault {
    uint32_t messageId = 0;
    std::string text;
};

// Message ids of the store.
constexpr uint32_t kMsgViewInvalidName = 11403;    // "S0002Invalid view or table name."
constexpr uint32_t kMsgViewFileError = 11412;      // file failures, with the manager's text
constexpr uint32_t kMsgViewColumnList = 11478;     // "S1000'Invalid view column list."
constexpr uint32_t kMsgViewCountExceeded = 11479;  // "S1000'Maximum view count exceeded."
constexpr uint32_t kMsgViewExists = 11480;         // "S1000'View already exists."
constexpr uint32_t kMsgViewGeneral = 5135;         // "S1000General error."
constexpr uint32_t kMsgViewNoMemory = 5136;        // "S1001Memory allocation error."

// Field-by-field images of the stored layouts.
void rcViewEncodeEntry(const ViewEntry& entry, uint8_t* out);  // 76 bytes
void rcViewDecodeEntry(const uint8_t* in, ViewEntry* entry);
void rcViewEncodeColumn(const ViewColumnRec& column, uint8_t* out);  // 84 bytes
void rcViewDecodeColumn(const uint8_t* in, ViewColumnRec* column);
// The whole directory file image (19388 bytes) for count entries.
void rcViewEncodeDirectory(uint32_t count, const ViewEntry* entries, uint8_t* out);
// Reads a directory image of size bytes, checking it against a data file of dataSize bytes:
// the image is whole, count is at most 254, and every entry in use has a terminated name and
// lies inside the data file. 0, or -1 with the fault (a damaged view store).
int rcViewDecodeDirectory(const uint8_t* image, uint32_t size, uint64_t dataSize, uint32_t* count,
                          ViewEntry* entries, ViewFault* fault);

// The store's operations on a view directory (a path ending in "/"). Each answers 0, or -1
// with the fault. A missing directory file is an empty directory.
int rcViewStoreRead(const std::string& dir, uint32_t* count, ViewEntry* entries, ViewFault* fault);
// Reads the column records and the text (with its NUL) of an entry from the data file.
int rcViewStoreReadDef(const std::string& dir, const ViewEntry& entry,
                       std::vector<ViewColumnRec>* columns, std::string* text, ViewFault* fault);
// Adds a view: refuses a name over 63 characters or empty (11403), a text over 20000
// characters (5135), a column name over 63 characters (11478); then, under the lock, reloads
// the directory, refuses a 255th view (11479) and a name in use (11480, compared with
// caseFlag as rcStrCompare takes it), appends the definition to the data file and replaces
// the directory file. Nothing changes when it fails.
int rcViewStoreCreate(const std::string& dir, const char* name, const ViewColumnRec* columns,
                      uint32_t columnCount, const char* text, int caseFlag, ViewFault* fault);
// Removes the first entry of the name under the lock, on a directory read anew; a name that
// is no view (any more) is 11403. The view's records in the data file stay.
int rcViewStoreDrop(const std::string& dir, const char* name, int caseFlag, ViewFault* fault);

// ---- The statement's view directory ----

// The view directory: ViewFileDirectory of "TovekEngineOptions" (at most 128 characters),
// else the connection's current qualifier, with a "/" added when it does not end in one.
void rcViewFileDirectory(Statement* stmt, std::string* dir);
// Reads the directory file into the statement's viewDirectory (allocated when absent). 0, or
// -1 posted.
int16_t rcViewLoadDirectory(Statement* stmt);
// 1 when the name is a view (table-name case rule), else 0; loads the directory when the
// statement has none yet.
int16_t rcViewExists(Statement* stmt, const char* name);
// 0 found and its definition read (*entry, *columnCount), 1000 not a view, -1 posted.
int16_t rcViewFind(Statement* stmt, const char* name, uint16_t* columnCount, ViewEntry** entry);
// Reads an entry's definition into the statement's current buffers. 0, or -1 posted.
int16_t rcViewReadDef(Statement* stmt, ViewEntry* entry);
// The text of the view found last.
const char* rcViewCurrentDef(Statement* stmt);
// Column n (from 0) of the view found last: 0, 100 past the last column, -1 for a negative n.
int16_t rcViewColumnInfo(Statement* stmt, const ViewEntry* entry, int32_t n, char* name,
                         uint16_t* sqlType, uint32_t* octetLength, uint32_t* precision,
                         uint16_t* scale, uint32_t* attributes);
// The next view name (64 bytes): 0, 100 after the last, or -1 when the load failed.
int16_t rcViewNext(Statement* stmt, int restart, char* name);

// ---- CREATE VIEW and DROP VIEW ----

// Checks what a CREATE VIEW names before its query is checked: a view name of 1 to 63
// characters (11403), no table of that name (5129), no parameter marker in the query (5135),
// and no way from the view's query back to the view through the stored texts of the views it
// names, nor views nested more than 32 deep (5135, naming the view). 0, or -1 posted.
int16_t rcViewCheckCreate(Statement* stmt);
// The preparation of DROP VIEW (the view must exist) and of CREATE VIEW (once the query is
// checked and its tables opened): the statement's text must parse back, then the view's query
// becomes the stored text in pendingText. The view's name is kept in viewName. 0, or -1
// posted.
int16_t rcViewStatement(Statement* stmt);
// Turns the CREATE VIEW's analysed tree into the stored text: every table gets the
// correlation name T1, T2, ... in pre-order (its table reference too), every column reference
// is qualified with its table's, and the query from SELECT on is regenerated into text.
// 0, or -1 posted.
int16_t rcViewBuildColumns(Statement* stmt, BlockPool* pool, char* text);
// The execution: the view is added to (or removed from) the store, which reads its directory
// anew under its lock; then the statement's copy of the directory is read again. 0, 1 when
// that read failed (posted as a warning), or -1 posted.
int16_t rcViewCreate(Statement* stmt);
int16_t rcViewDrop(Statement* stmt);
