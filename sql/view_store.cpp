// The view store files, the statement's view directory, and CREATE VIEW and DROP VIEW: their
// checks and the stored text at prepare time (over the analysed tree and the table list of the
// storage layer), their changes of the store at execution.
#include "sql/view_store.h"

#include <sqlext.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "common/list.h"
#include "common/memory.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/file_manager.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"
#include "platform/odbc_ini.h"
#include "sql/node_kinds.h"
#include "sql/parse_entry.h"
#include "sql/parse_node.h"
#include "sql/parser.h"
#include "sql/table_refs.h"
#include "sql/to_text.h"
#include "sql/tree_build.h"

namespace {

// Longest ViewFileDirectory value that is used; a longer one counts as not set, see
// rcViewFileDirectory.
constexpr uint32_t kViewDirectoryMax = 128;  // characters of ViewFileDirectory
constexpr uint32_t kFmTextMax = 255;         // the file manager's text with its NUL

// A fault carrying the file manager's description of a failure.
int fileFault(ViewFault* fault, uint32_t code) {
    // The text is formatted into a local buffer and then copied into the fault, so the fault stays
    // valid after the return. The constant -1 lets a caller report and leave in one return
    // statement.
    char text[kFmTextMax];
    rcFmFormatError(code, text, sizeof text);
    fault->messageId = kMsgViewFileError;
    fault->text = text;
    return -1;
}

// Fills the fault and returns -1 for the caller to pass on. An empty text is allowed: post then
// hands the diagnostics a null text, leaving the message id to speak alone.
int fault(ViewFault* out, uint32_t messageId, std::string text) {
    out->messageId = messageId;
    out->text = std::move(text);
    return -1;
}

// The holder of one store operation's files: every file it opened is closed when it goes.
struct Files {
    // Stays null when the holder cannot be allocated. A constructor has no result to report that
    // with, so the store operations test it before opening a file.
    FileHolder* holder = nullptr;
    Files() { rcFmAllocHolder(&holder); }
    ~Files() { rcFmFreeList(holder); }
};

// Size of an open file.
uint32_t fileSize(FileRecord* record, uint64_t* size) {
    // Seeking to the end yields the size; the second seek puts the position back to the start, so
    // a later sequential read begins at byte 0.
    uint32_t rc = rcFmSeek(record, 0, 2, size);
    if (rc == kFmOk) rc = rcFmSeek(record, 0, 0, nullptr);
    return rc;
}

// Reads and checks the directory file into entries, which must have room for the views it lists.
// dataSize is the length of the data file and bounds what an entry may point at.
int readDirectory(FileHolder* holder, const std::string& dir, uint64_t dataSize, uint32_t* count,
                  ViewEntry* entries, ViewFault* out) {
    std::string path = dir + kViewDefFile;
    *count = 0;
    // No directory file means an empty store, not an error: the count is 0 and the call succeeds.
    if (!rcFmExists(path.c_str())) return 0;
    FileRecord* record = nullptr;
    uint32_t rc = rcFmOpen(holder, &record, path.c_str(), kFmOpenRead);
    if (rc != kFmOk) return fileFault(out, rc);
    // One byte more than a valid file holds. An oversized file then yields kViewDefFileSize + 1
    // bytes and fails the size check of the decoder instead of being cut to a plausible image.
    std::vector<uint8_t> image(kViewDefFileSize + 1);
    uint32_t got = 0;
    rc = rcFmRead(record, static_cast<uint32_t>(image.size()), image.data(), &got);
    rcFmClose(record, 0);
    // A short read is the normal outcome here, since a file of the right size cannot fill the
    // extra byte.
    if (rc != kFmOk && rc != kFmShortRead) return fileFault(out, rc);
    return rcViewDecodeDirectory(image.data(), got, dataSize, count, entries, out);
}

// Size of the data file; 0 when it does not exist.
int dataFileSize(FileHolder* holder, const std::string& dir, uint64_t* size, ViewFault* out) {
    std::string path = dir + kViewDatFile;
    *size = 0;
    // With size 0, any entry still listed in the directory ends beyond the data and is rejected by
    // rcViewDecodeDirectory.
    if (!rcFmExists(path.c_str())) return 0;
    FileRecord* record = nullptr;
    uint32_t rc = rcFmOpen(holder, &record, path.c_str(), kFmOpenRead);
    if (rc == kFmOk) rc = fileSize(record, size);
    if (record) rcFmClose(record, 0);
    return rc == kFmOk ? 0 : fileFault(out, rc);
}

// Opens the data file for writing, creating it when absent, and takes the store's exclusive
// lock on it (released when the file is closed). The data file is never replaced, so every
// writer locks the same file.
int lockStore(FileHolder* holder, const std::string& dir, FileRecord** data, ViewFault* out) {
    std::string path = dir + kViewDatFile;
    // The file may be created by another process between the existence test and the create-new
    // open. That open then reports kFmFileExists, and the next line opens the existing file just
    // as if the test had found it.
    uint32_t rc = rcFmExists(path.c_str()) ? kFmFileExists
                                           : rcFmOpen(holder, data, path.c_str(), kFmOpenCreateNew);
    if (rc == kFmFileExists) rc = rcFmOpen(holder, data, path.c_str(), kFmOpenWrite);
    if (rc != kFmOk) return fileFault(out, rc);
    int r;
    // Blocks until other holders of the lock let go. A signal may interrupt the wait with EINTR,
    // which is no failure, so the call is repeated.
    do r = ::flock((*data)->handle, LOCK_EX);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        // flock is called directly, so its errno has to be handed to the file manager before the
        // fault text is formatted.
        rcFmSetLastError(errno);
        return fileFault(out, kFmOpenError);
    }
    return 0;
}

// The store locked for a change, with the directory as read under the lock.
struct LockedStore {
    // Not owned here: the Files object of the operation closes it, and that close ends the lock.
    // The Files object must therefore live until the directory has been written.
    FileRecord* data = nullptr;  // the data file, which holds the lock
    uint64_t dataSize = 0;
    // Has all slots from the start, so a create can fill entries[count] without resizing.
    std::vector<ViewEntry> entries = std::vector<ViewEntry>(kViewSlots);
    uint32_t count = 0;
};

// The lock comes first, then the size, then the directory. Read before the lock, both could be out
// of date: two creates might append at the same offset, or one might write back a directory that
// lacks the other's view. After a failure the lock goes with files.
int openLockedStore(Files& files, const std::string& dir, LockedStore* store, ViewFault* out) {
    if (!files.holder) return fileFault(out, kFmNoMemory);
    if (lockStore(files.holder, dir, &store->data, out) != 0) return -1;
    uint32_t rc = fileSize(store->data, &store->dataSize);
    if (rc != kFmOk) return fileFault(out, rc);
    return readDirectory(files.holder, dir, store->dataSize, &store->count, store->entries.data(),
                         out);
}

// Replaces the directory file whole: the image goes to a new temporary file of the view
// directory, reaches the disk, and is renamed over "tovview.def".
int writeDirectory(FileHolder* holder, const std::string& dir, uint32_t count,
                   const ViewEntry* entries, ViewFault* out) {
    // The image has the full file size whatever the count, because the decoder accepts no other
    // size.
    std::vector<uint8_t> image(kViewDefFileSize);
    rcViewEncodeDirectory(count, entries, image.data());
    std::string temp;
    // The temporary file lies in the view directory itself, so the rename stays within one file
    // system and replaces the old directory file in one step.
    uint32_t rc = rcFmTempNameInDir(nullptr, dir.c_str(), "VWD", &temp);
    if (rc != kFmOk) return fileFault(out, rc);
    FileRecord* record = nullptr;
    rc = rcFmOpen(holder, &record, temp.c_str(), kFmOpenWrite);
    if (rc == kFmOk) rc = rcFmWrite(record, kViewDefFileSize, image.data());
    // The contents must be on disk before the name changes. Renamed earlier, a crash could leave
    // the directory file's name on an incomplete image.
    if (rc == kFmOk && ::fsync(record->handle) != 0) {
        rcFmSetLastError(errno);
        rc = kFmWriteError;
    }
    // Closing can itself report a failed write, so its result counts, but it does not hide an
    // earlier error.
    if (record) {
        uint32_t closed = rcFmClose(record, 0);
        if (rc == kFmOk) rc = closed;
    }
    std::string path = dir + kViewDefFile;
    // Until this succeeds the old directory file is untouched, so a failure at an earlier step
    // leaves the store's list of views as it was.
    if (rc == kFmOk && std::rename(temp.c_str(), path.c_str()) != 0) {
        rcFmSetLastError(errno);
        rc = kFmRenameError;
    }
    if (rc != kFmOk) {
        // The temporary file is removed on each failure after it was named, so failed changes do
        // not pile up files in the view directory.
        rcFmDelete(temp.c_str());
        return fileFault(out, rc);
    }
    return 0;
}

// Returns the index of the first entry whose name matches under caseFlag, or -1. The search stops
// at count; slots beyond it may hold leftovers.
int findEntry(uint32_t count, const ViewEntry* entries, const char* name, int caseFlag) {
    for (uint32_t i = 0; i < count; ++i)
        if (rcStrCompare(entries[i].name, name, caseFlag) == 0) return static_cast<int>(i);
    return -1;
}

void post(Statement* stmt, const ViewFault& f) {
    rcStmtAddError(stmt, f.messageId, 0, f.text.empty() ? nullptr : f.text.c_str());
}

// Reduces a storage flag to the 0 or 1 that the name comparison takes, whatever the position of
// the bit.
int caseFlag(Statement* stmt, uint32_t bit) { return (stmt->storage.flags & bit) ? 1 : 0; }

}  // namespace

// ---- Layouts ----

void rcViewEncodeEntry(const ViewEntry& entry, uint8_t* out) {
    // Clearing first gives the name its terminating NUL and keeps stray memory out of the unused
    // bytes. At most 63 name bytes are copied, so byte 63 stays zero.
    std::memset(out, 0, kViewEntrySize);
    std::memcpy(out, entry.name, strnlen(entry.name, kViewNameSize - 1));
    // The numbers follow the 64-byte name: column count at 64, data offset at 68, text length at
    // 72. rcViewDecodeEntry must use the same offsets.
    wrU32(out + 64, entry.columnCount);
    wrU32(out + 68, entry.dataOffset);
    wrU16(out + 72, entry.textLength);
}

void rcViewDecodeEntry(const uint8_t* in, ViewEntry* entry) {
    // The name is taken over as stored, without forcing a terminator; rcViewDecodeDirectory looks
    // for the NUL before the name is used as a string.
    std::memcpy(entry->name, in, kViewNameSize);
    entry->columnCount = rdU32(in + 64);
    entry->dataOffset = rdU32(in + 68);
    entry->textLength = rdU16(in + 72);
}

void rcViewEncodeColumn(const ViewColumnRec& column, uint8_t* out) {
    // Bytes 66-67 and 78-79 lie between fields and are not written below, so this clearing is what
    // gives them a fixed value.
    std::memset(out, 0, kViewColumnRecSize);
    std::memcpy(out, column.name, strnlen(column.name, kViewNameSize - 1));
    wrU16(out + 64, column.sqlType);
    wrU32(out + 68, column.octetLength);
    wrU32(out + 72, column.precision);
    wrI16(out + 76, column.scale);
    // Keeps the low 13 bits, so 0x2001 is stored as 0x0001.
    wrU32(out + 80, column.attributes & 0x1FFF);
}

void rcViewDecodeColumn(const uint8_t* in, ViewColumnRec* column) {
    std::memcpy(column->name, in, kViewNameSize);
    // Column records have no later check of their own, so the terminator is forced here; a name
    // filling the whole field loses its last byte.
    column->name[kViewNameSize - 1] = '\0';
    column->sqlType = rdU16(in + 64);
    column->octetLength = rdU32(in + 68);
    column->precision = rdU32(in + 72);
    column->scale = rdI16(in + 76);
    column->attributes = rdU32(in + 80);
}

// The layout is two 32-bit words, the second being the count, then the entries from byte 8 on.
// Entry 2, for instance, starts at 8 + 2 * kViewEntrySize. Unused slots remain zero.
void rcViewEncodeDirectory(uint32_t count, const ViewEntry* entries, uint8_t* out) {
    std::memset(out, 0, kViewDefFileSize);
    wrU32(out, 1);
    wrU32(out + 4, count);
    // The second condition keeps the writes inside the image and the reads inside the caller's
    // slots if the count is too large.
    for (uint32_t i = 0; i < count && i < kViewSlots; ++i)
        rcViewEncodeEntry(entries[i], out + 8 + kViewEntrySize * i);
}

// Checks the image before its numbers are used as offsets and sizes. The count is set at the very
// end and is 0 after a failure, so a caller never sees a partly checked list; entries may have
// been overwritten all the same.
int rcViewDecodeDirectory(const uint8_t* image, uint32_t size, uint64_t dataSize, uint32_t* count,
                          ViewEntry* entries, ViewFault* out) {
    auto damaged = [&](const char* why) {
        *count = 0;
        return fault(out, kMsgViewFileError, std::string("The view store is damaged: ") + why);
    };
    if (size != kViewDefFileSize) return damaged("the directory file has the wrong size.");
    uint32_t n = rdU32(image + 4);
    // Must come before the loop, which writes one slot of the caller's array per view.
    if (n > kViewMaxCount) return damaged("the directory holds too many views.");
    for (uint32_t i = 0; i < n; ++i) {
        ViewEntry& e = entries[i];
        rcViewDecodeEntry(image + 8 + kViewEntrySize * i, &e);
        // Summed in 64 bits because 32 would wrap: offset 4294967000 plus a text of 500 bytes
        // already passes 4294967296 and would look like a small, valid end.
        uint64_t end = static_cast<uint64_t>(e.dataOffset) +
                       static_cast<uint64_t>(e.columnCount) * kViewColumnRecSize + e.textLength;
        // An entry needs a terminated, non-empty name, at least one column and a text. The limit
        // of UINT32_MAX on its end also lets rcViewStoreReadDef pass the part's size as a 32-bit
        // number.
        if (e.name[0] == '\0' || !std::memchr(e.name, '\0', kViewNameSize) || e.columnCount == 0 ||
            e.textLength == 0 || end > dataSize || end > UINT32_MAX)
            return damaged("a view entry lies outside the data file.");
    }
    *count = n;
    return 0;
}

// ---- Store operations ----

int rcViewStoreRead(const std::string& dir, uint32_t* count, ViewEntry* entries, ViewFault* out) {
    Files files;
    if (!files.holder) return fileFault(out, kFmNoMemory);
    uint64_t dataSize = 0;
    // The data file's size is needed first, since the entries of the directory are checked against
    // it.
    if (dataFileSize(files.holder, dir, &dataSize, out) != 0) return -1;
    return readDirectory(files.holder, dir, dataSize, count, entries, out);
}

// Reads one view's columns and text. The entry's offset and sizes are used without another check,
// so it should come from a directory that rcViewDecodeDirectory accepted.
int rcViewStoreReadDef(const std::string& dir, const ViewEntry& entry,
                       std::vector<ViewColumnRec>* columns, std::string* text, ViewFault* out) {
    Files files;
    if (!files.holder) return fileFault(out, kFmNoMemory);
    std::string path = dir + kViewDatFile;
    FileRecord* record = nullptr;
    uint32_t rc = rcFmOpen(files.holder, &record, path.c_str(), kFmOpenRead);
    if (rc != kFmOk) return fileFault(out, rc);
    // A view's part of the data file is its column records followed directly by its text, so one
    // read fetches both.
    std::vector<uint8_t> part(static_cast<size_t>(entry.columnCount) * kViewColumnRecSize +
                              entry.textLength);
    rc = rcFmReadAt(record, entry.dataOffset, static_cast<uint32_t>(part.size()), part.data(),
                    nullptr);
    if (rc != kFmOk) return fileFault(out, rc);
    columns->resize(entry.columnCount);
    for (uint32_t i = 0; i < entry.columnCount; ++i)
        rcViewDecodeColumn(part.data() + kViewColumnRecSize * i, &(*columns)[i]);
    const char* stored =
        reinterpret_cast<const char*>(part.data()) + kViewColumnRecSize * entry.columnCount;
    // textLength counts the stored NUL, which must not become part of the string. Bounding the
    // search by it also keeps a text without a NUL inside the buffer.
    text->assign(stored, strnlen(stored, entry.textLength));
    return 0;
}

// Appends the view's part to the data file and then publishes it by replacing the directory. If
// the second step fails, the appended bytes are referred to by no entry, and the next create
// starts after them.
int rcViewStoreCreate(const std::string& dir, const char* name, const ViewColumnRec* columns,
                      uint32_t columnCount, const char* text, int caseFlag, ViewFault* out) {
    // The arguments are checked before the store is opened, so a refused view neither creates the
    // data file nor waits for the lock.
    size_t nameLength = std::strlen(name);
    if (nameLength == 0 || nameLength >= kViewNameSize)
        return fault(out, kMsgViewInvalidName, "View names have at most 63 characters.");
    size_t textLength = std::strlen(text);
    // The limit also protects the 16-bit textLength of the entry: 20000 characters and the NUL
    // make 20001, well below 65536.
    if (textLength > kViewTextMax)
        return fault(out, kMsgViewGeneral,
                     "The view's query text is longer than 20000 characters.");
    if (columnCount == 0) return fault(out, kMsgViewColumnList, "");
    for (uint32_t i = 0; i < columnCount; ++i)
        if (!std::memchr(columns[i].name, '\0', kViewNameSize) || columns[i].name[0] == '\0')
            return fault(out, kMsgViewColumnList, "View column names have at most 63 characters.");

    Files files;
    LockedStore store;
    if (openLockedStore(files, dir, &store, out) != 0) return -1;
    FileRecord* data = store.data;
    uint64_t dataSize = store.dataSize;
    std::vector<ViewEntry>& entries = store.entries;
    uint32_t count = store.count;
    // One slot is always left free: the last create accepted finds kViewSlots - 2 views and leaves
    // kViewSlots - 1.
    if (count + 1 >= kViewSlots) return fault(out, kMsgViewCountExceeded, "");
    // Tested under the lock, so no other writer can add the name between this test and the new
    // directory.
    if (findEntry(count, entries.data(), name, caseFlag) >= 0)
        return fault(out, kMsgViewExists, "");
    uint64_t partSize = static_cast<uint64_t>(columnCount) * kViewColumnRecSize + textLength + 1;
    // The entry stores its offset in 32 bits, and the decoder refuses an end above UINT32_MAX;
    // such a view would make the whole directory unreadable.
    if (dataSize + partSize > UINT32_MAX)
        return fault(out, kMsgViewGeneral, "The view data file is full.");

    // The first unused slot. The change is in memory until writeDirectory stores it.
    ViewEntry& entry = entries[count];
    std::memset(&entry, 0, sizeof entry);
    std::memcpy(entry.name, name, nameLength);
    entry.columnCount = columnCount;
    // The old end of the file, where the part is written below. It is current because it was
    // measured under the lock.
    entry.dataOffset = static_cast<uint32_t>(dataSize);
    entry.textLength = static_cast<uint16_t>(textLength + 1);
    std::vector<uint8_t> part(partSize);
    for (uint32_t i = 0; i < columnCount; ++i)
        rcViewEncodeColumn(columns[i], part.data() + kViewColumnRecSize * i);
    // Copies the terminating NUL too, matching the textLength of the entry and the extra byte in
    // partSize.
    std::memcpy(part.data() + kViewColumnRecSize * columnCount, text, textLength + 1);
    uint32_t rc = rcFmWriteAt(data, dataSize, static_cast<uint32_t>(part.size()), part.data());
    // The data must reach the disk before a directory that points at it does. In the other order a
    // crash could leave an entry for a view whose columns and text were never stored.
    if (rc == kFmOk && ::fsync(data->handle) != 0) {
        rcFmSetLastError(errno);
        rc = kFmWriteError;
    }
    if (rc != kFmOk) return fileFault(out, rc);
    return writeDirectory(files.holder, dir, count + 1, entries.data(), out);
}

// Removes the entry from the directory alone. The view's columns and text stay in the data file,
// and the offsets of the other views remain valid.
int rcViewStoreDrop(const std::string& dir, const char* name, int caseFlag, ViewFault* out) {
    Files files;
    LockedStore store;
    if (openLockedStore(files, dir, &store, out) != 0) return -1;
    std::vector<ViewEntry>& entries = store.entries;
    uint32_t count = store.count;
    int i = findEntry(count, entries.data(), name, caseFlag);
    if (i < 0) return fault(out, kMsgViewInvalidName, "");
    // Closes the gap and keeps the order of the rest: dropping index 1 of 4 moves 2 to 1 and 3 to
    // 2, and three entries are written.
    for (uint32_t k = static_cast<uint32_t>(i); k + 1 < count; ++k) entries[k] = entries[k + 1];
    return writeDirectory(files.holder, dir, count - 1, entries.data(), out);
}

// ---- The statement's directory ----

void rcViewFileDirectory(Statement* stmt, std::string* dir) {
    char value[kOdbcIniBufferSize];
    int32_t n = rcOdbcIniRead("TovekEngineOptions", "ViewFileDirectory", value, sizeof value);
    // A configured value of 1 to 128 characters wins. Otherwise the connection's qualifier is
    // used, or nothing when the statement has no connection.
    if (n > 0 && static_cast<uint32_t>(n) <= kViewDirectoryMax)
        dir->assign(value, static_cast<size_t>(n));
    else
        dir->assign(stmt->connection ? rcConGetQualifier(stmt->connection) : "");
    // Without either the files are the working directory's, never the root's.
    if (dir->empty()) dir->assign(".");
    // The store functions append file names directly to the directory, so "/srv/views" has to
    // become "/srv/views/".
    if (dir->back() != '/') dir->push_back('/');
}

int16_t rcViewLoadDirectory(Statement* stmt) {
    // The directory object is made at the first need and reused by later loads, which overwrite
    // its entries.
    if (!stmt->viewDirectory) {
        void* block = rcAlloc(sizeof(ViewDirectory));
        if (!block) {
            rcStmtAddError(stmt, kMsgViewNoMemory, 0, nullptr);
            return -1;
        }
        // Built inside a block from rcAlloc, so a plain delete does not match this allocation.
        stmt->viewDirectory = new (block) ViewDirectory;
    }
    ViewDirectory* vd = stmt->viewDirectory;
    std::string dir;
    rcViewFileDirectory(stmt, &dir);
    ViewFault f;
    // Marked as not loaded before the read, and current is dropped because it points into the
    // entries about to be overwritten.
    vd->loaded = 0;
    vd->current = nullptr;
    if (rcViewStoreRead(dir, &vd->count, vd->entries, &f) != 0) {
        // With a count of 0, lookups after a failed read find nothing instead of stale views.
        vd->count = 0;
        post(stmt, f);
        return -1;
    }
    vd->loaded = 1;
    return 0;
}

int16_t rcViewExists(Statement* stmt, const char* name) {
    // Loads only when no directory object exists yet. A failed load answers 0 like a missing view,
    // with the difference that a diagnostic has been posted.
    if (!stmt->viewDirectory && rcViewLoadDirectory(stmt) != 0) return 0;
    ViewDirectory* vd = stmt->viewDirectory;
    return findEntry(vd->count, vd->entries, name, caseFlag(stmt, kDrmFlagCaseTables)) >= 0;
}

// Finds a view and loads its definition. Returns 0 when both are done, 1000 when there is no such
// view, and -1 with a diagnostic posted when a read fails.
int16_t rcViewFind(Statement* stmt, const char* name, uint16_t* columnCount, ViewEntry** entry) {
    if (!rcViewExists(stmt, name)) return 1000;
    ViewDirectory* vd = stmt->viewDirectory;
    if (!vd->loaded && rcViewLoadDirectory(stmt) != 0) return -1;
    int i = findEntry(vd->count, vd->entries, name, caseFlag(stmt, kDrmFlagCaseColumns));
    if (i < 0) return 1000;
    // The caller gets a pointer into the statement's directory, not a copy; the next
    // rcViewLoadDirectory overwrites what it points at.
    ViewEntry* e = &vd->entries[i];
    *entry = e;
    if (columnCount) *columnCount = static_cast<uint16_t>(e->columnCount);
    return rcViewReadDef(stmt, e);
}

// Makes the entry's definition the statement's current one, the source for rcViewCurrentDef and
// rcViewColumnInfo. One definition is held at a time, so pointers to the previous text end here.
int16_t rcViewReadDef(Statement* stmt, ViewEntry* entry) {
    ViewDirectory* vd = stmt->viewDirectory;
    std::string dir;
    rcViewFileDirectory(stmt, &dir);
    std::vector<ViewColumnRec> columns;
    std::string text;
    ViewFault f;
    // The file is read before the old definition is freed, so a failed read leaves the previous
    // one in place.
    if (rcViewStoreReadDef(dir, *entry, &columns, &text, &f) != 0) {
        post(stmt, f);
        return -1;
    }
    rcFree(vd->currentColumns);
    rcFree(vd->currentText);
    vd->currentColumns = nullptr;
    vd->current = nullptr;
    vd->currentText = static_cast<char*>(rcAlloc(text.size() + 1));
    void* block = rcAlloc(columns.size() * sizeof(ViewColumnRec));
    // Both blocks are checked together, so a definition is never left with a text but no columns.
    if (!vd->currentText || !block) {
        rcFree(vd->currentText);
        rcFree(block);
        vd->currentText = nullptr;
        rcStmtAddError(stmt, kMsgViewNoMemory, 0, nullptr);
        return -1;
    }
    std::memcpy(vd->currentText, text.c_str(), text.size() + 1);
    vd->currentColumns = static_cast<ViewColumnRec*>(block);
    std::memcpy(vd->currentColumns, columns.data(), columns.size() * sizeof(ViewColumnRec));
    // Set last, once the text and the columns belong to this entry.
    vd->current = entry;
    return 0;
}

// Returns the directory's own buffer, which the caller must not free or keep past the next
// rcViewReadDef. Null when no directory or no definition has been loaded.
const char* rcViewCurrentDef(Statement* stmt) {
    return stmt->viewDirectory ? stmt->viewDirectory->currentText : nullptr;
}

// Describes column n, counted from 0, of the current definition. The limit comes from entry but
// the data from the last rcViewReadDef, so entry must be the one read last. The outputs after name
// may be null.
int16_t rcViewColumnInfo(Statement* stmt, const ViewEntry* entry, int32_t n, char* name,
                         uint16_t* sqlType, uint32_t* octetLength, uint32_t* precision,
                         uint16_t* scale, uint32_t* attributes) {
    if (n < 0) return -1;
    ViewDirectory* vd = stmt->viewDirectory;
    // 100 says that there is no such column, which lets a caller count n upwards until it appears.
    // It is also the answer when no definition is loaded.
    if (!vd || !vd->currentColumns || static_cast<uint32_t>(n) >= entry->columnCount) return 100;
    const ViewColumnRec& c = vd->currentColumns[n];
    std::memcpy(name, c.name, kViewNameSize);
    if (sqlType) *sqlType = c.sqlType;
    if (octetLength) *octetLength = c.octetLength;
    if (precision) *precision = c.precision;
    // A negative scale keeps its bits in the unsigned result: -2 comes out as 65534.
    if (scale) *scale = static_cast<uint16_t>(c.scale);
    // Clears 0x400 and the bits above 0x800, then sets 0x1000: 0x0C05 becomes 0x0805 and then
    // 0x1805.
    if (attributes) *attributes = (c.attributes & 0xBFF) | 0x1000;
    return 0;
}

// Hands out one view name per call and 100 after the last. The position is kept in the statement's
// directory, so two walks of one statement share it. name needs kViewNameSize bytes.
int16_t rcViewNext(Statement* stmt, int restart, char* name) {
    if ((!stmt->viewDirectory || !stmt->viewDirectory->loaded) && rcViewLoadDirectory(stmt) != 0)
        return -1;
    ViewDirectory* vd = stmt->viewDirectory;
    if (restart) vd->cursor = 0;
    if (vd->cursor >= vd->count) return 100;
    std::memcpy(name, vd->entries[vd->cursor++].name, kViewNameSize);
    return 0;
}

// ---- CREATE VIEW and DROP VIEW ----

namespace {

constexpr uint32_t kMsgTableExists = 5129;  // "S0001Table or view already exists."
constexpr uint32_t kViewMaxNesting = 32;    // views one view may reach through others
// Counted in levels, where the views named by the query itself form the first.
constexpr int32_t kNoMoreItems = -1603;

// The counterpart of fault for code that has the statement at hand: it posts at once and returns
// -1 for the caller to pass on.
int16_t postText(Statement* stmt, uint32_t messageId, const std::string& text) {
    rcStmtAddError(stmt, messageId, 0, text.empty() ? nullptr : text.c_str());
    return -1;
}

int16_t noMemory(Statement* stmt) { return postText(stmt, kMsgViewNoMemory, ""); }

// The direct child of node of the given kind.
ParseNode* childOfKind(ParseNode* node, uint16_t kind) {
    // Looks at direct children and not deeper. A null node gives null, so lookups can be chained
    // without a test between them.
    for (ParseNode* c = node ? node->child : nullptr; c; c = c->next)
        if (c->kind == kind) return c;
    return nullptr;
}

// The name of the view a CREATE VIEW or DROP VIEW statement names: the identifier of its
// ViewedTableName, never a path written before it. Empty when there is none.
std::string viewNameOf(ParseNode* root) {
    const char* name = nullptr;
    ParseNode* viewed = childOfKind(root, kSymViewedTableName);
    // The loop runs to the end on purpose: the last identifier with a text wins, so those of a
    // leading path are passed over.
    for (ParseNode* c = viewed ? viewed->child : nullptr; c; c = c->next)
        if (c->kind == kTokIdentifier && c->text) name = c->text;
    return name ? name : "";
}

// A view name must fit the entry's name field.
int16_t checkViewName(Statement* stmt, const std::string& name) {
    if (!name.empty() && name.size() < kViewNameSize) return 0;
    return postText(stmt, kMsgViewInvalidName, "View names have 1 to 63 characters.");
}

// 1 when the connection's current database has a table of the name, 0 when not, -1 posted.
int16_t isTableName(Statement* stmt, const std::string& name) {
    Connection* con = stmt->connection;
    TamSession* session = con ? TamGetSession(con) : nullptr;
    // Without a connection or session there is no table list to ask, and the name counts as free.
    if (!session) return 0;
    TamTableListDesc list{};
    int32_t rc = TamOpenTableList(session, rcConGetQualifier(con), 0, 0, 0, &list, sizeof list);
    int16_t found = 0;
    if (rc >= 0) rc = TamFetch(session, list.pin, kTamFetchFirst);
    // Ends at the first match or at the first negative result; the end of the list is such a
    // result too and is told from real errors after the loop.
    while (rc >= 0 && !found) {
        char table[kViewNameSize + 1] = {};
        uint32_t length = 0;
        rc = TamGetColumn(session, list.pin, list.name, table, sizeof table, &length, SQL_C_CHAR,
                          nullptr, SQL_CHAR);
        if (rc < 0) break;
        // The reported length may exceed the buffer, so it is capped: a length of 80 puts the NUL
        // at index 64, the last byte of table.
        table[std::min<uint32_t>(length, kViewNameSize)] = '\0';
        found = rcStrCompare(table, name.c_str(), caseFlag(stmt, kDrmFlagCaseTables)) == 0;
        if (!found) rc = TamFetch(session, list.pin, kTamFetchNext);
    }
    // Closed before the result is judged, so that matches, the normal end and errors all release
    // the cursor.
    if (list.pin) TamCloseCursor(session, list.pin);
    if (found || rc == kNoMoreItems) return found;
    rcStmtAddError(stmt, TamErrorMessageId(rc), rc, nullptr);
    return -1;
}

// The names of the tables (or views) that the chain from root on names, in pre-order.
void namedTables(ParseNode* root, std::vector<std::string>* names) {
    // Names are copied, so they outlive the tree. A table named twice is listed twice;
    // checkNoCycle sorts out repeats.
    for (ParseNode* t = PrsFindNode(root, kSymTableName, nullptr, 0); t;
         t = PrsFindNode(root, kSymTableName, t, 0))
        if (const char* name = PrsTableNameOf(t)) names->push_back(name);
}

// Parses text into a pool of its own and hands the parser's result, its context and the tree to
// use(ctx, result, root), whose answer is returned; the tree is freed afterwards. -1 posted
// when no memory is left for the parse.
template <class Use>
int16_t withParsedText(Statement* stmt, const char* text, Use&& use) {
    // A separate pool keeps the temporary tree apart from the statement's own and lets it be freed
    // in one call.
    BlockPool* pool = rcStmtPoolInit();
    std::unique_ptr<ParseContext> ctx(new (std::nothrow) ParseContext);
    if (!pool || !ctx) {
        if (pool) rcStmtPoolFreeAll(pool);
        return noMemory(stmt);
    }
    ParseNode* root = nullptr;
    int32_t result = rcPrsParse(ctx.get(), pool, text, &root, 1);
    // The tree exists only during this call, so use has to copy whatever it wants to keep. A
    // failed parse is passed on as well, and use decides what it means.
    int16_t answer = use(ctx.get(), result, root);
    rcStmtPoolFreeAll(pool);
    return answer;
}

// The names a stored view's text names. A text that does not parse names nothing: the view's
// own use reports it. 0, or -1 posted.
int16_t namedByText(Statement* stmt, const char* text, std::vector<std::string>* names) {
    return withParsedText(stmt, text, [&](ParseContext*, int32_t result, ParseNode* root) {
        if (result == kPrsParsed && root) namedTables(root, names);
        return int16_t{0};
    });
}

// Refuses a view whose query reaches the view itself, directly or through the stored texts of
// the views it names, or reaches views nested more than kViewMaxNesting deep. 0, or -1 posted.
int16_t checkNoCycle(Statement* stmt, const std::string& name, ParseNode* query) {
    // Walks the references level by level. Creating V over table T and view A, where A names B and
    // B names V, gives the levels {T, A}, {B} and {V}; T is skipped as no view, and the last level
    // reports that V refers to itself through A.
    struct Reached {
        std::string name;
        std::string through;  // the view of the query that led here; empty for the query's own
    };
    const int flag = caseFlag(stmt, kDrmFlagCaseTables);
    std::vector<std::string> first;
    namedTables(query, &first);
    std::vector<Reached> level;
    for (std::string& n : first) level.push_back({std::move(n), ""});
    std::vector<std::string> visited;
    for (uint32_t depth = 0; !level.empty(); ++depth) {
        std::vector<Reached> next;
        for (const Reached& r : level) {
            // Compared before the store is asked, because the view being created is normally not
            // stored yet and would otherwise be skipped as unknown.
            if (rcStrCompare(r.name.c_str(), name.c_str(), flag) == 0)
                return postText(
                    stmt, kMsgViewGeneral,
                    r.through.empty()
                        ? "View " + name + " refers to itself."
                        : "View " + name + " refers to itself through view " + r.through + ".");
            bool seen = false;
            // Each stored view is expanded once. Besides saving reads when two views share a
            // third, this ends the walk if stored views refer to each other in a ring without V.
            for (const std::string& v : visited)
                seen = seen || rcStrCompare(v.c_str(), r.name.c_str(), flag) == 0;
            if (seen || !rcViewExists(stmt, r.name.c_str())) continue;
            // Comes after the existence test, so a plain table at this depth is no error. Views at
            // depths 0 to 31 pass, and one first reached at depth 32 is refused.
            if (depth >= kViewMaxNesting)
                return postText(stmt, kMsgViewGeneral,
                                "View " + name + " refers to views nested more than " +
                                    std::to_string(kViewMaxNesting) + " deep.");
            visited.push_back(r.name);
            ViewEntry* entry = nullptr;
            // Replaces the statement's current definition, so the text below is this view's. Its
            // names are copied out before the next round loads another.
            int16_t found = rcViewFind(stmt, r.name.c_str(), nullptr, &entry);
            if (found < 0) return -1;
            if (found != 0) continue;
            std::vector<std::string> names;
            if (namedByText(stmt, rcViewCurrentDef(stmt), &names) != 0) return -1;
            for (std::string& n : names)
                next.push_back({std::move(n), r.through.empty() ? r.name : r.through});
        }
        level = std::move(next);
    }
    return 0;
}

// Proves that a regenerated text parses. 0, or -1 with the parser's diagnostics posted.
int16_t checkParses(Statement* stmt, const char* text) {
    return withParsedText(stmt, text, [&](ParseContext* ctx, int32_t result, ParseNode*) {
        if (result == kPrsParsed) return int16_t{0};
        rcParseReportError(stmt, text, result, ctx);
        return int16_t{-1};
    });
}

// Regenerates the chain from first on into text (kViewTextMax characters and the NUL).
int16_t regenerate(Statement* stmt, const ParseNode* first, char* text) {
    text[0] = '\0';
    // The limit passed includes the NUL, so text must have kViewTextMax + 1 bytes. A nonzero
    // result is reported as a text that is too long.
    if (rcPrsToText(nullptr, first, text, kViewTextMax + 1) == 0) return 0;
    return postText(stmt, kMsgViewGeneral,
                    "The view's query text is longer than 20000 characters.");
}

// The column records of the view a CREATE VIEW defines: one per result column, named by the
// column list when one is given, else by the result column. 0, or -1 posted.
int16_t viewColumns(Statement* stmt, std::vector<ViewColumnRec>* out) {
    std::vector<const char*> listed;
    if (ParseNode* list = childOfKind(stmt->parseRoot, kSymColIdListOpt)) {
        for (ParseNode* id = PrsFindNode(list->child, kSymColId, nullptr, 0); id;
             id = PrsFindNode(list->child, kSymColId, id, 1))
            listed.push_back(id->child && id->child->text ? id->child->text : "");
        if (listed.empty()) listed.push_back("");  // a list, however written, names no column
    }
    const uint32_t count = rcListCount(stmt->resultColumns);
    // A column list must name at least as many columns as the query returns; two names for three
    // result columns are refused. This also keeps listed[i] below within bounds.
    if (count == 0 || (!listed.empty() && listed.size() < count))
        return postText(stmt, kMsgViewColumnList, "");
    out->assign(count, ViewColumnRec{});
    for (uint32_t i = 0; i < count; ++i) {
        const auto* rc = static_cast<const ResultColumn*>(rcListAt(stmt->resultColumns, i));
        const char* name = listed.empty() ? rc->name : listed[i];
        size_t length = name ? std::strlen(name) : 0;
        if (length == 0 || length >= kViewNameSize)
            return postText(stmt, kMsgViewColumnList, "View column names have 1 to 63 characters.");
        ViewColumnRec& c = (*out)[i];
        std::memcpy(c.name, name, length);
        // Names are stored in upper case unless the case flag for tables is set, so a column
        // written as id is kept as ID. The record was zeroed, so the name is already terminated.
        if (!(stmt->storage.flags & kDrmFlagCaseTables)) rcCpUpperString(c.name);
        c.sqlType = static_cast<uint16_t>(rc->sqlType);
        c.octetLength = rc->octetLength;
        c.precision = rc->precision;
        c.scale = rc->scale;
        c.attributes = rc->attributes & 0x1FFF;
    }
    return 0;
}

// After a change of the store the statement's copy of the directory is read anew. A failed
// read leaves the change done and its diagnostic a warning: 0 or 1.
int16_t refreshDirectory(Statement* stmt) { return rcViewLoadDirectory(stmt) == 0 ? 0 : 1; }

int16_t storeFault(Statement* stmt, const ViewFault& f) {
    post(stmt, f);
    return -1;
}

}  // namespace

// The checks that need the analysed tree and the table list. Nothing is changed in the store, and
// a view of the same name is not looked for here: rcViewStoreCreate does that under the lock.
int16_t rcViewCheckCreate(Statement* stmt) {
    const std::string name = viewNameOf(stmt->parseRoot);
    if (checkViewName(stmt, name) != 0) return -1;
    int16_t table = isTableName(stmt, name);
    if (table < 0) return -1;
    if (table) return postText(stmt, kMsgTableExists, "A table named " + name + " exists.");
    ParseNode* query = childOfKind(stmt->parseRoot, kSymQuerySpec);
    // The stored text is run later without this statement's parameter values.
    if (PrsFindNode(query, '?', nullptr, 0))
        return postText(stmt, kMsgViewGeneral, "A view's query takes no parameters.");
    return checkNoCycle(stmt, name, query);
}

// Rewrites the statement's tree in place and puts the query's text into text. Tables become T1, T2
// and so on, and columns are qualified with them, so a column a of the first table is written as
// T1.a.
int16_t rcViewBuildColumns(Statement* stmt, BlockPool* pool, char* text) {
    ParseNode* root = stmt->parseRoot;
    uint32_t tables = 0;
    for (ParseNode* t = PrsFindNode(root, kSymTableName, nullptr, 0); t;
         t = PrsFindNode(root, kSymTableName, t, 1)) {
        char correlation[16];
        std::snprintf(correlation, sizeof correlation, "T%u", ++tables);
        if (rcPrsCorrelation(pool, t, correlation) != 0) return noMemory(stmt);
        // Recorded in the table's reference as well, because the column loop takes its qualifier
        // from there. This is why the tables have to be numbered first.
        if (auto* ref = reinterpret_cast<TableRefInfo*>(t->attr1))
            std::snprintf(ref->correlationName, sizeof ref->correlationName, "%s", correlation);
    }
    for (ParseNode* c = PrsFindNode(root, kSymColName, nullptr, 0); c;
         c = PrsFindNode(root, kSymColName, c, 1)) {
        const auto* column = reinterpret_cast<const TableRefColumn*>(c->attr1);
        // A column name that was not resolved to a numbered table stays as written.
        if (!column || !column->table || !column->table->correlationName[0]) continue;
        if (rcPrsQualifyColumn(pool, c, column->table->correlationName, nullptr) != 0)
            return noMemory(stmt);
    }
    ParseNode* query = childOfKind(root, kSymQuerySpec);
    if (!query) return postText(stmt, kMsgViewGeneral, "");
    // Starts at the query's child, so the stored text is the query alone, without the CREATE VIEW
    // words and the column list.
    return regenerate(stmt, query->child, text);
}

// Prepare step for both statements. It leaves the view's name, and for CREATE VIEW the finished
// text, with the statement; rcViewCreate and rcViewDrop rely on them at execution.
int16_t rcViewStatement(Statement* stmt) {
    const std::string name = viewNameOf(stmt->parseRoot);
    if (stmt->kind == kKindDropView) {
        if (checkViewName(stmt, name) != 0) return -1;
        if (!stmt->viewDirectory && rcViewLoadDirectory(stmt) != 0) return -1;
        if (!rcViewExists(stmt, name.c_str())) return postText(stmt, kMsgViewInvalidName, "");
        stmt->viewName = name;
        return 0;
    }
    if (!stmt->viewDirectory && rcViewLoadDirectory(stmt) != 0) return -1;
    ViewDirectory* vd = stmt->viewDirectory;
    // The text is built once. The tree has been rewritten by then, so a repeated call must not run
    // the steps below over it again.
    if (vd->pendingText) return 0;
    if (checkViewName(stmt, name) != 0) return -1;
    vd->pendingText = static_cast<char*>(rcAlloc(kViewTextMax + 1));
    if (!vd->pendingText) return noMemory(stmt);
    // The whole statement's text must parse back before the view's query is rewritten, and
    // the stored text must parse as the view's later uses will parse it.
    if (regenerate(stmt, stmt->parseRoot, vd->pendingText) != 0 ||
        checkParses(stmt, vd->pendingText) != 0 ||
        rcViewBuildColumns(stmt, stmt->parsePool, vd->pendingText) != 0 ||
        checkParses(stmt, vd->pendingText) != 0) {
        rcFree(vd->pendingText);
        // A pending text that is not null therefore means a complete, checked one, which the test
        // above and rcViewCreate depend on.
        vd->pendingText = nullptr;
        return -1;
    }
    stmt->viewName = name;
    return 0;
}

// Executes CREATE VIEW. Returns 0 when done, 1 when the view was stored but the directory could
// not be read again, and -1 when it was not created.
int16_t rcViewCreate(Statement* stmt) {
    ViewDirectory* vd = stmt->viewDirectory;
    // Without a successful rcViewStatement before it there is neither a text nor a name to store.
    if (!vd || !vd->pendingText || stmt->viewName.empty())
        return postText(stmt, kMsgViewGeneral, "");
    std::vector<ViewColumnRec> columns;
    if (viewColumns(stmt, &columns) != 0) return -1;
    std::string dir;
    rcViewFileDirectory(stmt, &dir);
    ViewFault f;
    // The text stays with the statement, so that executing it again after a DROP VIEW
    // creates the view again.
    if (rcViewStoreCreate(dir, stmt->viewName.c_str(), columns.data(),
                          static_cast<uint32_t>(columns.size()), vd->pendingText,
                          caseFlag(stmt, kDrmFlagCaseTables), &f) != 0)
        return storeFault(stmt, f);
    return refreshDirectory(stmt);
}

// Executes DROP VIEW with the name kept by rcViewStatement. The entry is looked up again under the
// lock, so a view that has disappeared since then is reported as a fault and nothing is removed.
int16_t rcViewDrop(Statement* stmt) {
    if (stmt->viewName.empty()) return postText(stmt, kMsgViewInvalidName, "");
    std::string dir;
    rcViewFileDirectory(stmt, &dir);
    ViewFault f;
    // The name was found under the table-name rule; the same rule picks the entry to remove.
    if (rcViewStoreDrop(dir, stmt->viewName.c_str(), caseFlag(stmt, kDrmFlagCaseTables), &f) != 0)
        return storeFault(stmt, f);
    return refreshDirectory(stmt);
}
