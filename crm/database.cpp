// Database contexts, cursors and catalog objects: opening and closing them, their lists and the
// column descriptors of a cursor. Contexts live in their session's database list, objects in
// their context's object list, columns in their cursor's column list; every one handed up is
// registered as a live handle and looked up there before it is touched. Relies on the open-file
// list of crm_files.h, the login's system-record read, the dictionary and the table catalog.
#include "crm/database.h"

#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "crm/btrieve_gateway.h"
#include "crm/dictionary.h"
#include "crm/hidden_runs.h"
#include "crm/login.h"
#include "crm/process_state.h"
#include "crm/record_access.h"
#include "crm/storage_values.h"
#include "crm/table_catalog.h"

// The layer's lists store these by value and keep their addresses.
static_assert(std::is_trivially_copyable_v<IsamDatabase>);
static_assert(std::is_trivially_copyable_v<IsamCursor>);
static_assert(std::is_trivially_copyable_v<IsamColumn>);
static_assert(std::is_trivially_copyable_v<TableEntry>);

namespace {

using StateLock = std::lock_guard<std::recursive_mutex>;

constexpr int kSessionInvalidCode = -1104;
// Passed as the limit for the count of open databases, which is only tracked; the cap on contexts
// is the list check in DatabaseOpen.
constexpr uint32_t kUnlimited = 0xFFFFFFFFu;

// Ids of objects: process-wide, never 0.
uint32_t gNextObjectId = 0;

// After 0xFFFFFFFF the counter wraps to 0 and is stepped on to 1, because ObjectFromId takes 0 to
// mean no object. The lock is recursive, so a caller that already holds it may call this.
uint32_t nextObjectId() {
    StateLock lock(CrmStateMutex());
    if (++gNextObjectId == 0) ++gNextObjectId;
    return gNextObjectId;
}

// The base record of the dictionary. columnRecord compares against it to recognise a failed
// search, and DatabaseOpen refuses to start while it is null.
const DictRecord* header() { return DictView().base; }

// Without a dictionary the answer is 0, which is also the number of the first file, so the result
// means something only while a dictionary is loaded. DatabaseOpen checks that before it calls
// here.
uint8_t specialFile(DictFileRole role) {
    const DictRecord* h = header();
    return h ? DictHeaderSpecialFile(h, role) : 0;
}

// A file unknown to the dictionary gives 0; callers that allocate a buffer from the result replace
// 0 with a usable size.
uint32_t fileRecordLength(uint8_t fileNumber) {
    const DictRecord* f = DictFileRecord(fileNumber);
    return f ? DictFileRecordLength(f) : 0;
}

// Cuts a long name to size - 1 bytes and always terminates it. The size must be at least 1, as
// size - 1 would wrap for 0.
void copyName(char* dest, size_t size, std::string_view name) {
    size_t n = name.size() < size - 1 ? name.size() : size - 1;
    std::memcpy(dest, name.data(), n);
    dest[n] = '\0';
}

// A column record of the table, or nullptr when the dictionary has none (it answers with its
// header record then).
const DictRecord* columnRecord(uint16_t table, uint16_t column) {
    const DictRecord* c = DictFindColumn(table, column);
    if (!c || c == header() || DictRecordKind(c) != kDictKindColumn) return nullptr;
    return c;
}

// Takes the description of a column from its dictionary record.
void describeFrom(IsamColumn* column, const DictRecord* c) {
    column->type = DictColumnType(c);
    column->length = DictColumnLength(c);
    column->storageOffset = DictColumnOffset(c);
    column->storageType = DictColumnStorageType(c);
    column->storageLength = DictColumnStorageLength(c);
    column->defaultKind = DictColumnDefaultKind(c);
    column->validation = DictColumnValidation(c);
    column->flags = DictColumnFlags(c);
    column->partner = DictColumnRelated(c);
    column->crossCheck = DictColumnCheck(c);
}

// The entry of the n-th (1-based) category table of the owner, or nullptr.
const TableEntry* nthCategoryOf(const IsamDatabase* database, uint8_t owner, uint16_t n) {
    // Counts only the entries of this owner: with entries of client, opportunity, client, asking
    // for the client's second gives the third entry.
    uint16_t seen = 0;
    for (uint16_t i = kFirstCategoryEntry; i < database->tableCount; ++i) {
        const TableEntry& e = database->tables[i];
        if (e.category.owner != owner) continue;
        if (++seen == n) return &e;
    }
    return nullptr;
}

// A category's value column described from a template column of a combined table: value kind
// 3 shows the entry's length, value kind 2 keeps the entry's precision in the extra byte.
void describeCategoryValue(IsamColumn* column, const TableEntry& entry, uint16_t templateTable) {
    copyName(column->name, sizeof column->name, entry.name);
    column->category = entry.category;
    // The template column is chosen by the value kind, so kind 3 takes column 7 of the combined
    // table. When the dictionary has no such column, the column keeps only its name and category
    // from above.
    if (const DictRecord* t = columnRecord(templateTable, entry.category.valueKind + 4u))
        describeFrom(column, t);
    // Must follow describeFrom, which would overwrite the entry's own length with the template's.
    if (entry.category.valueKind == kCategoryText)
        column->length = entry.category.lengthOrPrecision;
    else if (entry.category.valueKind == kCategoryNumber)
        column->extra = entry.category.lengthOrPrecision;
}

// The flag tells a cursor's columns, which are registered as live handles, from the copies of a
// column list, which are not. Each long-value buffer is a separate allocation that the list knows
// nothing of, so it is freed before the list goes.
void freeColumns(IsamList** columns, bool registered) {
    if (!*columns) return;
    for (uint16_t n = 1; n <= IsamListCount(*columns); ++n) {
        auto* column = static_cast<IsamColumn*>(IsamListAt(*columns, n));
        if (!column) continue;
        if (registered) CrmHandleUnregister(column);
        void* buffer = column->longBuffer;
        CrmFree(&buffer);
        column->longBuffer = nullptr;
    }
    IsamListDestroy(columns);
}

// Appends a prepared object to the database's list and registers it: the stored object, or
// nullptr without memory.
IsamCursor* appendObject(IsamDatabase* database, const IsamCursor& prepared) {
    // The list copies the prepared object, so only the stored copy's address may be registered and
    // handed out. When registration fails the copy is taken out again, and the caller sees the
    // list unchanged.
    void* stored = nullptr;
    if (IsamListAppend(database->objects, &prepared, &stored) != 0) return nullptr;
    auto* object = static_cast<IsamCursor*>(stored);
    if (CrmHandleRegister(object, CrmHandleKind::kObject, database) != 0) {
        uint16_t number = 0;
        if (IsamListIndexOf(database->objects, object, &number) == 0)
            IsamListRemove(database->objects, number);
        return nullptr;
    }
    return object;
}

// A catalog object of the kind on the database, described from the base cursor when one is
// given.
IsamCursor prepareObject(IsamDatabase* database, uint32_t kind, IsamCursor* base) {
    // Every call draws a new id. The base's description is copied rather than read through the
    // pointer, so it remains after the base cursor closes and closeObject sets the pointer to
    // null.
    IsamCursor object{};
    object.kind = kind;
    object.id = nextObjectId();
    object.database = database;
    object.base = base;
    object.currentSegment = kNoSegment;
    if (base) {
        std::memcpy(object.tableName, base->tableName, sizeof object.tableName);
        object.category = base->category;
        object.file = base->file;
        object.table = base->table;
        object.tableFlags = base->tableFlags;
        object.permissions = base->permissions;
    }
    return object;
}

// Writes consecutive 32-bit fields, the first at offset 0, the second at 4, the third at 8.
// Nothing is bounded here: the caller has to check the record size first.
void writeRecord(uint8_t* record, std::initializer_list<uint32_t> fields) {
    size_t at = 0;
    for (uint32_t v : fields) {
        wrU32(record + at, v);
        at += 4;
    }
}

// An object handed to a catalog opener must be a live cursor (kind 0).
bool isLiveCursor(const IsamCursor* cursor) {
    // The order matters: the pointer is followed only after the registry has confirmed that it is
    // a live object.
    return ObjectIsLive(cursor) && cursor->kind == kObjectCursor && cursor->database;
}

// Parses an index number text: true with the number, false for none (all indexes).
bool indexNumberOf(const char* text, uint32_t* number, bool* valid) {
    *valid = true;
    if (!text || !text[0]) return false;
    uint32_t n = 0;
    for (const char* p = text; *p; ++p) {
        // The size test comes before the multiplication, so n is at most 100000 when a digit is
        // added and cannot exceed 1000009.
        if (*p < '0' || *p > '9' || n > 100000) {
            *valid = false;
            // Malformed text still counts as asking for one index, with valid cleared.
            // IndexListOpen then matches no key, where a false result would have listed them all.
            return true;
        }
        n = n * 10 + static_cast<uint32_t>(*p - '0');
    }
    *number = n;
    return true;
}

// Keeps the borrowed handle of one of the context's CRM files when the file is present.
int keepFile(IsamDatabase* database, DictFileRole role, IsamOpenFile** handle) {
    // The handle stays borrowed for the life of the context; it is not released one by one, since
    // OpenFileListClose ends all entries together. An absent file gives an error and is never
    // opened.
    return CrmFileOpen(&database->files, specialFile(role), handle, nullptr);
}

}  // namespace

// Database contexts.

bool DatabaseIsLive(const IsamDatabase* database, const IsamSession* session) {
    return CrmHandleIsLive(database, CrmHandleKind::kDatabase, session);
}

namespace {

// Files opened only to find them present, closed together when the object ends. While one file
// of a directory is open the record manager keeps the directory's store open; closing each file
// at once would make it open and map the store anew for every file a context checks.
class PresenceProbes {
public:
    PresenceProbes() = default;
    // Copying is ruled out because two holders of the same position blocks would each close them.
    PresenceProbes(const PresenceProbes&) = delete;
    PresenceProbes& operator=(const PresenceProbes&) = delete;
    ~PresenceProbes() {
        // Closed without a context, so a refused close is dropped here and not kept for a retry.
        for (std::array<uint8_t, kBtrPosBlockSize>& block : blocks_)
            CrmFileClose(nullptr, nullptr, block.data());
    }
    bool exists(const char* dataDirectory, const char* fileName) {
        if (!fileName || !fileName[0]) return false;
        std::array<uint8_t, kBtrPosBlockSize> block{};
        // No session is passed, so a file that is simply absent leaves no path behind in the
        // session's error context.
        int rc = BtrvOpenFile(nullptr, dataDirectory, fileName, block.data(), nullptr);
        if (rc == 0) {
            try {
                blocks_.push_back(block);
            } catch (const std::bad_alloc&) {
                // When the block cannot be kept, the file is closed at once. The answer is still
                // true; only the benefit of holding the directory's store open is lost.
                CrmFileClose(nullptr, nullptr, block.data());
            }
            return true;
        }
        // Only a file the directory does not have is missing; a file that exists but refuses
        // this open (an owner name, a lock) is there.
        return rc != BtrvStatusToCode(kBtrFileNotFound) && rc != kFileOpenError;
    }

private:
    std::vector<std::array<uint8_t, kBtrPosBlockSize>> blocks_;
};

// Walks all files even after a required one proves missing, so that each present flag is set
// whatever the result. A missing optional file only clears its flag.
int checkFiles(const char* dataDirectory, IsamDatabase* database, PresenceProbes& probes) {
    if (!database) return kDatabaseInvalid;
    const DictionaryView& view = DictView();
    int rc = 0;
    // Bounded both by the dictionary's file count and by the 64 places of the context's file
    // table.
    for (uint16_t n = 0; n < view.fileCount && n < kMaxCrmFiles; ++n) {
        const DictRecord* f = DictFileRecord(n);
        std::string name(DictFileName(f));
        bool present =
            !(DictFileFlags(f) & kDictFileReserved) && probes.exists(dataDirectory, name.c_str());
        // CrmFileOpen relies on this flag and refuses a file marked absent.
        database->files.files[n].present = present ? 1 : 0;
        if (!present && DictFileRequired(f)) rc = kDatabaseNoSuchDb;
    }
    return rc;
}

}  // namespace

bool DataFileExists(const char* dataDirectory, const char* fileName) {
    // Going out of scope closes the file again, after the result has been computed.
    PresenceProbes probe;
    return probe.exists(dataDirectory, fileName);
}

int DataFilesCheck(const char* dataDirectory, IsamDatabase* database) {
    PresenceProbes probes;
    return checkFiles(dataDirectory, database, probes);
}

// Counts the user fields first, because the size of the catalog buffer is derived from them. The
// tables and their count are stored in the context only when the build succeeds, so a failure
// leaves both as they were.
int DatabaseLoadTables(IsamDatabase* database) {
    if (!database) return kDatabaseInvalid;
    uint32_t userFields = 0;
    uint32_t categoryRows = 0;
    // Both counts start at 0 and the results are not examined, so a file that cannot be counted
    // does not by itself stop the load.
    CrmFileRecordCount(&database->files, specialFile(kDictRoleUserFields), &userFields);
    CrmFileRecordCount(&database->files, specialFile(kDictRoleLocks), &categoryRows);
    database->userFieldCount = userFields;
    database->categoryRowCount = categoryRows;

    uint16_t capacity = TableCatalogCapacity(userFields);
    auto* entries = static_cast<TableEntry*>(CrmAlloc(sizeof(TableEntry) * capacity));
    if (!entries) return kDatabaseNoMemory;
    uint16_t count = 0;
    int rc = TableCatalogBuild(database, entries, capacity, &count);
    if (rc != 0) {
        void* block = entries;
        CrmFree(&block);
        return rc;
    }
    // Shrink to the entries built; the larger block serves when no smaller one can be had.
    if (count < capacity) {
        // Asks for at least one entry, so that an empty catalog still has a block and a non-null
        // table pointer.
        auto* shrunk = static_cast<TableEntry*>(CrmAlloc(sizeof(TableEntry) * (count ? count : 1)));
        if (shrunk) {
            std::memcpy(shrunk, entries, sizeof(TableEntry) * count);
            void* block = entries;
            CrmFree(&block);
            entries = shrunk;
        }
    }
    database->tables = entries;
    database->tableCount = count;
    return 0;
}

// The context is assembled in a local and then copied into the session's list. Up to its
// registration a failure undoes everything and leaves no handle; after that *handle is set even
// when an error is returned. The later steps, buffers, system record, tables and kept files, work
// on the stored context because its address no longer changes.
int DatabaseOpen(IsamSession* session, IsamList** databases, IsamDatabase** handle,
                 const IsamLoginBlock* login) {
    if (!handle) return -1003;
    *handle = nullptr;
    if (!SessionIsLive(session) || !databases || !login || !DictView().base)
        return kSessionInvalidCode;
    if (!*databases) {
        *databases = IsamListCreate(kDatabasesPerBlock, sizeof(IsamDatabase), false);
        if (!*databases) return kDatabaseNoMemory;
        // Leaves the session the function that frees this list, set once when the list is created.
        session->freeDatabases = DatabaseListFree;
    }
    // Counts live contexts only, so closing one makes room for another.
    if (IsamListCount(*databases) >= kMaxDatabasesPerSession) return kDatabaseLimit;

    IsamDatabase prepared{};
    char directory[kLoginDirectoryMax + 1] = {};
    CopyBounded(directory, login->dataDirectory, sizeof directory);
    if (!DirectoryCheck(directory, sizeof directory)) return kDatabaseBadPath;
    int rc = OpenFileListCreate(&prepared.files, session, directory);
    if (rc != 0) {
        // Harmless when the list was never created, as IsamListDestroy accepts a null list.
        IsamListDestroy(&prepared.files.openFiles);
        return rc == kFileNoMemory ? kDatabaseNoMemory : kDatabaseBadPath;
    }
    // The files found stay open until the context has opened the ones it keeps.
    PresenceProbes probes;
    rc = checkFiles(directory, &prepared, probes);
    if (rc == 0) {
        prepared.objects = IsamListCreate(kObjectsPerBlock, sizeof(IsamCursor), false);
        if (!prepared.objects) rc = kDatabaseNoMemory;
    }
    void* stored = nullptr;
    // The stored copy now shares the object list and the open-file list with the local. On failure
    // the copy has to leave the list before those two are destroyed below.
    if (rc == 0 && IsamListAppend(*databases, &prepared, &stored) != 0) rc = kDatabaseNoMemory;
    if (rc == 0 && CrmHandleRegister(stored, CrmHandleKind::kDatabase, session) != 0) {
        uint16_t number = 0;
        if (IsamListIndexOf(*databases, stored, &number) == 0) IsamListRemove(*databases, number);
        rc = kDatabaseNoMemory;
    }
    if (rc != 0) {
        // Destroying the open-file list is enough here: it has no entries yet, since the files
        // opened so far belong to the probes.
        IsamListDestroy(&prepared.objects);
        IsamListDestroy(&prepared.files.openFiles);
        return rc;
    }
    auto* database = static_cast<IsamDatabase*>(stored);
    *handle = database;
    CrmCountTake(CrmCounter::kOpenDatabases, kUnlimited);

    // From here on a failure is returned with the context in place: it is closed by
    // DatabaseClose or with its session.
    database->session = session;
    // The login is copied whole, so later code does not depend on the caller's block staying
    // alive.
    database->login = *login;
    uint8_t clientFileNumber = specialFile(kDictRoleClient);
    uint8_t detailFileNumber = specialFile(kDictRoleOppDetail);
    database->clientRecordSize = fileRecordLength(clientFileNumber);
    // The client buffer is never smaller than the minimum, also when the dictionary has no client
    // file and the length came back as 0.
    if (database->clientRecordSize < kClientBufferMinimum)
        database->clientRecordSize = kClientBufferMinimum;
    database->oppDetailRecordSize = fileRecordLength(detailFileNumber);
    database->clientRecord = static_cast<uint8_t*>(CrmAlloc(database->clientRecordSize));
    database->oppDetailRecord = static_cast<uint8_t*>(
        CrmAlloc(database->oppDetailRecordSize ? database->oppDetailRecordSize : 1));
    if (!database->clientRecord || !database->oppDetailRecord) return kDatabaseNoMemory;

    // Supplies the machine number that is also copied into the journal context further down.
    rc = SystemRecordRead(&database->files, &database->machineDbNumber);
    if (rc != 0) return rc;
    database->defaultUser =
        std::strncmp(login->userId, session->defaultUserId, kUserIdSize) == 0 ? 1 : 0;
    // The two flags come from separate bits, and the second is inverted: rights of 0x300 give
    // seePrivate 1 and noPrivate 0, while rights of 0 give seePrivate 0 and noPrivate 1.
    database->seePrivate = (login->rights[0] & 0x200) ? 1 : 0;
    database->noPrivate = (login->rights[0] & 0x100) ? 0 : 1;
    database->privateLoginZero = login->privateEntry == 0 ? 1 : 0;
    database->libraryLockHeld = 0;
    // Has to come after the file check, because counting records borrows files that must be marked
    // present.
    rc = DatabaseLoadTables(database);
    if (rc != 0) return rc;

    // The files every context keeps open; the first four are needed by every write.
    if ((rc = keepFile(database, kDictRoleLocks, &database->lockFile)) != 0) return rc;
    if ((rc = keepFile(database, kDictRoleUserFields, &database->userFieldFile)) != 0) return rc;
    if ((rc = keepFile(database, kDictRoleClient, &database->clientFile)) != 0) return rc;
    if ((rc = keepFile(database, kDictRoleCounters, &database->counterFile)) != 0) return rc;
    // Needs the counter file handle obtained on the line before.
    CounterLayoutProbe(database, database->counterFile);

    // Optional files: a missing one leaves its handle null.
    keepFile(database, kDictRoleOpportunity, &database->opportunityFile);
    keepFile(database, kDictRoleOppDetail, &database->oppDetailFile);
    keepFile(database, kDictRoleStrategy, &database->strategyFile);
    keepFile(database, kDictRoleTeam, &database->teamFile);

    if (login->journal != 0) {
        JournalContext& journal = database->journal;
        // A journal was asked for, so its absence is an error here, and the open's own code is
        // replaced by one that names the cause.
        if (keepFile(database, kDictRoleJournal, &journal.journalFile) != 0)
            return kJournalFileMissing;
        // The context's own handle on this file is in use, so the journal gets a second open-file
        // entry with a position of its own.
        if ((rc = keepFile(database, kDictRoleUserFields, &journal.userFieldFile)) != 0) return rc;
        keepFile(database, kDictRoleOpportunity, &journal.opportunityFile);
        // Client file and client record are shared with the context and not owned by the journal;
        // DatabaseClose frees the record once, through the context's field.
        journal.clientFile = database->clientFile;
        journal.clientRecord = database->clientRecord;
        journal.machineDbNumber = database->machineDbNumber;
        journal.groupMode = session->groupMode ? 1 : 0;
        std::memcpy(journal.clientId, session->clientId, sizeof journal.clientId);
        std::memcpy(journal.userId, login->userId, sizeof journal.userId);
        journal.pending = 0;
    }
    IdCountersDefer(database);
    return 0;
}

// The handle is withdrawn first and the contents are torn down afterwards, outside the lock. A
// second close of the same handle finds it no longer live and gets kDatabaseInvalid without
// touching the memory.
int DatabaseClose(IsamList* databases, IsamDatabase* handle) {
    uint16_t number = 0;
    {
        StateLock lock(CrmStateMutex());
        if (!databases || !DatabaseIsLive(handle) ||
            IsamListIndexOf(databases, handle, &number) != 0)
            return kDatabaseInvalid;
        CrmHandleUnregister(handle);
    }
    void* block = handle->journal.buffer;
    CrmFree(&block);
    // Resets the borrowed pointers too, the client record among them, without freeing what they
    // point to.
    handle->journal = JournalContext{};
    block = handle->beforeImage;
    CrmFree(&block);
    block = handle->clientRecord;
    CrmFree(&block);
    block = handle->oppDetailRecord;
    CrmFree(&block);
    handle->beforeImage = handle->clientRecord = handle->oppDetailRecord = nullptr;
    // Must precede the closing of the files: each cursor releases its open-file entry, and those
    // entries live in the list that OpenFileListClose frees.
    CursorListFree(&handle->objects);
    block = handle->tables;
    CrmFree(&block);
    handle->tables = nullptr;
    handle->tableCount = 0;
    // Closing the files ends this client's locks on them, the library lock among them.
    handle->libraryLockHeld = 0;
    // Works on the context where it is stored, so the slot is given up only afterwards.
    int rc = OpenFileListClose(&handle->files);
    // The number is looked up again, because the lock was released in between and the removal of
    // another context would have shifted it.
    if (IsamListIndexOf(databases, handle, &number) == 0) IsamListRemove(databases, number);
    CrmCountGive(CrmCounter::kOpenDatabases);
    // A failure reported here concerns closing the files. The context is gone either way, and the
    // handle must not be used or closed again.
    return rc;
}

void DatabaseListFree(IsamList** databases) {
    if (!databases || !*databases) return;
    // Runs from the last to the first, because a removal renumbers only the elements after it; the
    // numbers still to be visited stay valid. Close failures are not reported, and the list is
    // freed regardless.
    for (uint16_t n = IsamListCount(*databases); n >= 1; --n) {
        auto* database = static_cast<IsamDatabase*>(IsamListAt(*databases, n));
        if (database) DatabaseClose(*databases, database);
    }
    IsamListDestroy(databases);
}

const TableEntry* TableEntryFind(const IsamDatabase* database, const char* name) {
    if (!database || !database->tables || !name || !name[0]) return nullptr;
    // The search sees the catalog as raw bytes with the entry size as its step; a negative index
    // means that no table has the name.
    int i = EntrySearch(reinterpret_cast<const uint8_t*>(database->tables), sizeof(TableEntry),
                        name, kTableNameSize, database->tableCount);
    return i < 0 ? nullptr : &database->tables[i];
}

// Cursors and catalog objects.

bool ObjectIsLive(const IsamCursor* object, const IsamDatabase* database) {
    return CrmHandleIsLive(object, CrmHandleKind::kObject, database);
}

bool ColumnIsLive(const IsamColumn* column, const IsamCursor* cursor) {
    return CrmHandleIsLive(column, CrmHandleKind::kColumn, cursor);
}

IsamCursor* ObjectFromId(const IsamDatabase* database, uint32_t id) {
    // Id 0 is never given out, so it is refused before the search.
    if (!DatabaseIsLive(database) || id == 0) return nullptr;
    for (uint16_t n = 1; n <= IsamListCount(database->objects); ++n) {
        auto* object = static_cast<IsamCursor*>(IsamListAt(database->objects, n));
        if (object && object->id == id) return object;
    }
    return nullptr;
}

IsamColumn* CursorColumn(const IsamCursor* cursor, uint16_t number) {
    if (!cursor || !cursor->columns) return nullptr;
    // Column numbers start at 0 and list numbers at 1, so column 0 is element 1. This holds
    // because CursorColumnsBuild appends the columns in order. Number 65535 wraps to 0, which the
    // list does not find.
    return static_cast<IsamColumn*>(IsamListAt(cursor->columns, static_cast<uint16_t>(number + 1)));
}

// Table numbers fall into three groups. Those below tableBefore are described by the dictionary
// alone. The two combined tables take columns 0 and 1 from the dictionary and one further column
// per category. Higher numbers are single category tables. Whatever the source, the end of the
// method fixes date and time lengths and then places the column in the row.
void IsamBuildColumns(IsamDatabase* database, IsamCursor* cursor, IsamColumn* column,
                      uint16_t columnNumber, uint32_t* runningOffset) {
    const DictionaryView& view = DictView();
    const uint16_t last = view.lastTable;
    const uint16_t before = view.tableBefore;
    const uint16_t table = cursor->table;
    const IsamSession* session = database->session;
    column->owner = cursor;

    if (table < before || ((table == before || table == last) && columnNumber < 2)) {
        if (const DictRecord* c = columnRecord(table, columnNumber)) {
            copyName(column->name, sizeof column->name, DictColumnName(c));
            describeFrom(column, c);
        }
        // Applies only when the session asks for it; the name is matched in any case and the slash
        // becomes an underscore.
        if (session && session->mrMs && rcCpCompareNoCase(column->name, "Mr/Ms") == 0)
            copyName(column->name, sizeof column->name, "Mr_Ms");
        // Outside group mode a flagged column lies 64 bytes earlier in the record: offset 100
        // becomes 36. An offset below 64 is left alone, as there is nothing to subtract from.
        if ((!session || !session->groupMode) && (column->flags & kDictColumnGroupShift) &&
            column->storageOffset >= 64)
            column->storageOffset -= 64;
    } else if (table == before || table == last) {
        uint8_t owner = table == last ? kCategoryOwnerClient : kCategoryOwnerOpportunity;
        // Columns 0 and 1 are shared by all categories, so column 2 is the owner's first category
        // and the 1-based position is the number less 1. If there is no such category, the column
        // keeps its zeroed description.
        if (const TableEntry* entry =
                nthCategoryOf(database, owner, static_cast<uint16_t>(columnNumber - 1)))
            describeCategoryValue(column, *entry, table);
    } else if (cursor->table < database->tableCount) {
        // For a category table the table number is also its index in the context's catalog, hence
        // the check against tableCount.
        const TableEntry& entry = database->tables[cursor->table];
        uint16_t combined = entry.category.owner == kCategoryOwnerOpportunity ? before : last;
        // The first four columns, 0 to 3, are described by the combined table of the category's
        // owner.
        if (columnNumber < 4) {
            if (const DictRecord* c = columnRecord(combined, columnNumber)) {
                copyName(column->name, sizeof column->name, DictColumnName(c));
                describeFrom(column, c);
            }
        } else {
            // The value column uses the last table as its template for both owners, unlike the
            // first four columns, which follow the owner.
            describeCategoryValue(column, entry, last);
            // A list category is shown as text with its full storage length, replacing the type
            // and length taken from the template.
            if (entry.category.valueKind == kCategoryList) {
                column->type = kDrmVarChar;
                column->length = column->storageLength;
            }
        }
    }

    // These lengths must be settled before the row offset advances, since they decide where the
    // next column starts. A session with true dates keeps the dictionary's length.
    if (column->type == kDrmDate && !(session && session->trueDate)) column->length = 10;
    if (column->type == kDrmTime) column->length = 11;
    // The columns are packed without gaps: lengths of 12 and 10 give offsets 0 and 12, and the
    // next column starts at 22.
    column->rowOffset = *runningOffset;
    *runningOffset += column->length;
    column->number = columnNumber;
    // Taken after the group shift, so that it agrees with the adjusted storage offset.
    column->writePosition = column->storageOffset;
}

// The cursor must already be stored in its database's list, because each column keeps its address
// and is registered under it. After a failure the columns built so far stay on the cursor, and
// CursorOpen frees them by closing it.
int CursorColumnsBuild(IsamDatabase* database, IsamCursor* cursor) {
    cursor->columns = IsamListCreate(kColumnsPerBlock, sizeof(IsamColumn), false);
    if (!cursor->columns) return kDatabaseNoMemory;
    uint32_t offset = 0;
    for (uint16_t n = 0; n < cursor->rowCount; ++n) {
        IsamColumn column{};
        IsamBuildColumns(database, cursor, &column, n, &offset);
        void* stored = nullptr;
        if (IsamListAppend(cursor->columns, &column, &stored) != 0) return kDatabaseNoMemory;
        if (CrmHandleRegister(stored, CrmHandleKind::kColumn, cursor) != 0) {
            // The column just appended carries the highest number, which equals the count, so this
            // removes exactly that one. Columns left in the list are thus all registered.
            IsamListRemove(cursor->columns, IsamListCount(cursor->columns));
            return kDatabaseNoMemory;
        }
    }
    // After the last column the running offset is the sum of all lengths.
    cursor->rowLength = offset;
    return 0;
}

int CursorOpen(IsamSession* session, IsamDatabase* database, const char* tableName,
               uint32_t /*reserved*/, IsamCursor** object) {
    if (!object) return -1003;
    *object = nullptr;
    if (!DatabaseIsLive(database, session)) return kDatabaseInvalid;
    if (!database->objects) return kDatabaseInvalid;
    // The place is taken before anything is built. Until the cursor is stored, each failure has to
    // give it back by hand; later ObjectClose does so, and giving it back twice would upset the
    // count.
    if (!CrmCountTake(CrmCounter::kOpenCursors, kMaxOpenCursors)) return kCursorLimit;

    const TableEntry* entry = TableEntryFind(database, tableName);
    int rc = 0;
    if (!entry)
        rc = kDatabaseNoSuchTable;
    else if (!(entry->rights & kPermRead))
        rc = kDatabaseAccessDenied;
    else if (entry->file >= kMaxCrmFiles || !database->files.files[entry->file].present)
        rc = kDatabaseNoSuchTable;
    if (rc != 0) {
        CrmCountGive(CrmCounter::kOpenCursors);
        return rc;
    }

    IsamCursor prepared = prepareObject(database, kObjectCursor, nullptr);
    prepared.category = entry->category;
    prepared.file = entry->file;
    // For a cursor this field holds the number of columns, which is how CursorColumnsBuild and
    // ColumnListOpen read it.
    prepared.rowCount = entry->columnCount;
    prepared.table = entry->tableNumber;
    prepared.tableFlags = entry->tableFlags;
    // A table the dictionary marks read-only keeps at most the read right, whatever else the entry
    // grants.
    prepared.permissions = (entry->tableFlags & kDictTableReadOnly)
                               ? static_cast<uint16_t>(entry->rights & kPermRead)
                               : entry->rights;
    CopyBounded(prepared.tableName, tableName, sizeof prepared.tableName);
    IsamCursor* cursor = appendObject(database, prepared);
    if (!cursor) {
        CrmCountGive(CrmCounter::kOpenCursors);
        return kDatabaseNoMemory;
    }
    // A cursor is its own base. This can be set only now, because the address is not known before
    // the object is stored.
    cursor->base = cursor;

    // From here the cursor counts as open: closing it gives the count back.
    cursor->recordLength = fileRecordLength(cursor->file);
    rc = CrmFileOpen(&database->files, cursor->file, &cursor->handle, nullptr);
    if (rc == 0) rc = CursorColumnsBuild(database, cursor);
    if (rc == 0) {
        cursor->record =
            static_cast<uint8_t*>(CrmAlloc(cursor->recordLength ? cursor->recordLength : 1));
        if (!cursor->record) rc = kDatabaseNoMemory;
    }
    if (rc != 0) {
        // Copes with a half-built cursor: a null file handle, a null record and a missing column
        // list are each passed over. *object is still null, so the caller has nothing to close.
        ObjectClose(session, cursor);
        return rc;
    }
    *object = cursor;
    return 0;
}

namespace {

// Closes a live object of its database's list; false when it is not one (any more).
bool closeObject(IsamCursor* object) {
    // Checks the object, finds its database and withdraws the handle in one locked step, so that
    // of two closes only one goes on. It does not ask whether the database is live, which lets
    // DatabaseClose use it after withdrawing its own handle.
    IsamDatabase* database = nullptr;
    uint16_t number = 0;
    {
        StateLock lock(CrmStateMutex());
        if (!ObjectIsLive(object)) return false;
        database = object->database;
        if (!database || !database->objects ||
            IsamListIndexOf(database->objects, object, &number) != 0)
            return false;
        CrmHandleUnregister(object);
    }
    // Table, type and index lists own nothing beyond their slot, so they skip both branches.
    if (object->kind == kObjectCursor) {
        // Gives the entry back without closing the file; the next cursor on the same file can
        // borrow it.
        FileHandleRelease(object->handle);
        object->handle = nullptr;
        object->keyCount = 0;
        void* block = object->record;
        CrmFree(&block);
        block = object->beforeImage;
        CrmFree(&block);
        object->record = object->beforeImage = nullptr;
        HiddenRunFree(object);
        // Only cursors were counted when opened, so only they give a place back.
        CrmCountGive(CrmCounter::kOpenCursors);
        freeColumns(&object->columns, true);
        // Catalog objects built on this cursor lose their base.
        for (uint16_t n = 1; n <= IsamListCount(database->objects); ++n) {
            // Without this a list would keep a pointer into a slot that the next object may reuse.
            // The cursor itself is skipped, as it is its own base.
            auto* other = static_cast<IsamCursor*>(IsamListAt(database->objects, n));
            if (other && other != object && other->base == object) other->base = nullptr;
        }
    } else if (object->kind == kObjectColumnList) {
        // These columns are the copies made by ColumnListOpen, which were never registered.
        freeColumns(&object->columns, false);
    }
    // Comes last, since the object's fields are read up to here, and looks the number up anew
    // because other removals may have changed it.
    if (IsamListIndexOf(database->objects, object, &number) == 0)
        IsamListRemove(database->objects, number);
    return true;
}

}  // namespace

int ObjectClose(IsamSession* session, IsamCursor* object) {
    {
        // The lock is dropped before closeObject, which checks again for itself. An object closed
        // by someone else in between therefore yields kObjectInvalid and not a second close.
        StateLock lock(CrmStateMutex());
        if (!ObjectIsLive(object) || !DatabaseIsLive(object->database, session))
            return kObjectInvalid;
    }
    return closeObject(object) ? 0 : kObjectInvalid;
}

void CursorListFree(IsamList** objects) {
    if (!objects || !*objects) return;
    // Goes backwards so that removals do not shift the numbers still to come. The caller's list
    // pointer has to stay set meanwhile, because closeObject reaches the list through the
    // database; it becomes null only at the end.
    for (uint16_t n = IsamListCount(*objects); n >= 1; --n) {
        auto* object = static_cast<IsamCursor*>(IsamListAt(*objects, n));
        if (object) closeObject(object);
    }
    IsamListDestroy(objects);
}

int TableListOpen(IsamDatabase* database, uint8_t* record, uint32_t size, IsamCursor** object) {
    if (object) *object = nullptr;
    if (!DatabaseIsLive(database) || !database->objects) return kDatabaseInvalid;
    // This check is what keeps writeRecord within the caller's record, so it has to precede any
    // writing.
    if (!record || size < kTableListRecordSize) return kDatabaseBufferSmall;
    // The list belongs to the whole database and has no base cursor, so closing a cursor does not
    // affect it.
    IsamCursor prepared = prepareObject(database, kObjectTableList, nullptr);
    prepared.rowCount = database->tableCount;
    IsamCursor* list = appendObject(database, prepared);
    if (!list) return kDatabaseNoMemory;
    // The seventh field stays as the engine set it.
    writeRecord(record, {kTableListRecordSize, list->id, 1, 2, 3, 4});
    if (object) *object = list;
    return 0;
}

int TypeInfoListOpen(IsamDatabase* database, uint8_t* record, uint32_t size, IsamCursor** object) {
    if (object) *object = nullptr;
    if (!DatabaseIsLive(database) || !database->objects) return kDatabaseInvalid;
    if (!record || size < kTypeInfoRecordSize) return kDatabaseBufferSmall;
    IsamCursor prepared = prepareObject(database, kObjectTypeInfoList, nullptr);
    prepared.rowCount = kTypeInfoRows;
    IsamCursor* list = appendObject(database, prepared);
    if (!list) return kDatabaseNoMemory;
    // Eleven fields, 44 bytes in all. The id at offset 4 is the value by which ObjectFromId finds
    // the list again.
    writeRecord(record, {kTypeInfoRecordSize, list->id, kTypeInfoRows, 1, 2, 5, 6, 7, 8, 9, 11});
    if (object) *object = list;
    return 0;
}

// Reduces a table's keys to a first position and a count, which is enough only because the keys of
// one table stand together in the dictionary. With key tables 3, 3, 5, 5, 5, table 5 gets firstKey
// 2 and keyCount 3.
void IndexSegmentsLocate(IsamCursor* cursor) {
    const DictionaryView& view = DictView();
    // All tables beyond the last dictionary table share one set of keys, filed under lastTable +
    // 1: with lastTable 30, table 35 uses the keys of table 31.
    uint16_t table =
        cursor->table > view.lastTable ? static_cast<uint16_t>(view.lastTable + 1) : cursor->table;
    cursor->firstKey = 0;
    cursor->keyCount = 0;
    for (uint16_t k = 0; k < view.keyCount; ++k) {
        if (DictKeyTable(&view.keys[k]) != table) continue;
        if (cursor->keyCount == 0) cursor->firstKey = k;
        ++cursor->keyCount;
    }
    // Also resets the cursor's current key and segment, so opening an index list restarts any walk
    // through the keys.
    cursor->currentKey = 0;
    cursor->currentSegment = kNoSegment;
}

int IndexListOpen(IsamCursor* cursor, const char* indexNumber, uint8_t* record, uint32_t size,
                  IsamCursor** object) {
    if (object) *object = nullptr;
    if (!isLiveCursor(cursor)) return kObjectInvalid;
    if (!record || size < kIndexListRecordSize) return kDatabaseBufferSmall;
    IsamDatabase* database = cursor->database;
    if (!database->objects) return kObjectInvalid;

    IndexSegmentsLocate(cursor);
    uint32_t wanted = 0;
    bool valid = true;
    bool one = indexNumberOf(indexNumber, &wanted, &valid);
    uint32_t rows = 0;
    const DictionaryView& view = DictView();
    // Counts the rows the list will return. A malformed index number matches no key, so the list
    // opens with 0 rows and no error.
    for (uint16_t k = 0; k < cursor->keyCount; ++k) {
        const DictRecord* key = &view.keys[cursor->firstKey + k];
        if (one && (!valid || DictKeyIndex(key) != wanted)) continue;
        // There is one row per key segment, not per key: keys of two and three segments make five
        // rows.
        rows += DictKeySegmentCount(key);
    }

    IsamCursor prepared = prepareObject(database, kObjectIndexList, cursor);
    prepared.rowCount = static_cast<uint16_t>(rows);
    IsamCursor* list = appendObject(database, prepared);
    if (!list) return kDatabaseNoMemory;
    writeRecord(record, {kIndexListRecordSize, list->id, rows, 1, 2, 3, 4, 5, 6});
    if (object) *object = list;
    return 0;
}

// Gives the list its own copy of the column descriptions, so that it remains readable after the
// cursor has closed and its columns are freed.
int ColumnListOpen(IsamCursor* cursor, uint8_t* record, uint32_t size, IsamCursor** object) {
    if (object) *object = nullptr;
    if (!isLiveCursor(cursor)) return kObjectInvalid;
    if (!record || size < kColumnListRecordSize) return kDatabaseBufferSmall;
    IsamDatabase* database = cursor->database;
    if (!database->objects) return kObjectInvalid;

    IsamCursor prepared = prepareObject(database, kObjectColumnList, cursor);
    prepared.rowCount = cursor->rowCount;
    prepared.columns = IsamListCreate(kColumnsPerBlock, sizeof(IsamColumn), false);
    if (!prepared.columns) return kDatabaseNoMemory;
    for (uint16_t n = 1; n <= IsamListCount(cursor->columns); ++n) {
        IsamColumn copy = *static_cast<IsamColumn*>(IsamListAt(cursor->columns, n));
        // The copy describes; long values are read through the cursor's own column.
        copy.longBuffer = nullptr;
        // Goes with the null buffer above: if the copy kept the pointer, freeColumns would release
        // the same buffer once for the cursor and once for the list.
        copy.longRemaining = copy.longCapacity = 0;
        if (IsamListAppend(prepared.columns, &copy, nullptr) != 0) {
            // The copies own no buffers and are not registered, so destroying the list frees
            // everything.
            IsamListDestroy(&prepared.columns);
            return kDatabaseNoMemory;
        }
    }
    IsamCursor* list = appendObject(database, prepared);
    if (!list) {
        // The columns still belong only to the local object here, because appendObject keeps
        // nothing when it fails.
        IsamListDestroy(&prepared.columns);
        return kDatabaseNoMemory;
    }
    writeRecord(record, {kColumnListRecordSize, list->id, cursor->rowCount, 2, 1, 3, 4, 6, 7, 8, 9,
                         11, 12});
    if (object) *object = list;
    return 0;
}

// Tables below tableBefore have their records counted by the record manager on each call. The
// combined and category tables all report the category row count that DatabaseLoadTables stored, a
// total over all categories and not a figure for the one table.
int TableStatsGet(IsamCursor* cursor, uint8_t* record, uint32_t size) {
    if (!isLiveCursor(cursor)) return kObjectInvalid;
    if (!record || size < kTableStatsRecordSize) return kDatabaseBufferSmall;
    IsamDatabase* database = cursor->database;
    uint32_t count = 0;
    if (cursor->table < DictView().tableBefore) {
        int rc = CrmFileRecordCount(&database->files, cursor->file, &count);
        if (rc != 0) return rc;
    } else {
        count = database->categoryRowCount;
    }
    // Three fields, 12 bytes: the record size, the count and a zero.
    writeRecord(record, {kTableStatsRecordSize, count, 0});
    return 0;
}
