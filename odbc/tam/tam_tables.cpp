// The shared storage-level opens of a session: one DrmOpenTable per table name, held by a
// reference count, and the session's default table.
#include <cstring>

#include "common/list.h"
#include "crm/drm.h"
#include "odbc/connection.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"

namespace {

// Lets several users of a session share one engine open per table name. Opening searches the
// session's list by name and either raises a count or opens the table and appends an entry;
// closing searches by handle and reaches the engine only with the last reference. Each successful
// open therefore needs its own close. The default table is one more such reference, taken and
// given back through the same two methods.
constexpr uint32_t kOpenModeReadOnly = 2;

TamTableEntry* entryOf(const TamSession* s, const IsamDatabase* table, uint32_t* index) {
    for (uint32_t i = 0; i < rcListCount(s->openTables); ++i) {
        auto* e = static_cast<TamTableEntry*>(rcListAt(s->openTables, i));
        if (e->table == table) {
            if (index) *index = i;
            return e;
        }
    }
    return nullptr;
}

}  // namespace

int32_t TamOpenTable(TamSession* session, const char* name, uint32_t forUpdate,
                     IsamDatabase** table) {
    if (!session || !name || !table) return kTamBadParameter;
    *table = nullptr;
    size_t length = std::strlen(name);
    if (length > kTamTableNameMax) return kTamBadParameter;
    const Connection* con = session->connection;
    int withCase = con && (con->storage.flags & kDrmFlagCaseTables) ? 1 : 0;
    for (uint32_t i = 0; i < rcListCount(session->openTables); ++i) {
        auto* e = static_cast<TamTableEntry*>(rcListAt(session->openTables, i));
        if (rcStrCompare(e->name, name, withCase) != 0) continue;
        // One more would wrap the 16-bit count from 65535 to 0 while the table is still in use.
        if (e->references == UINT16_MAX) return kTamBadParameter;
        // The mark survives only while every open asks for update: opens with 1, 0, 1 leave it at
        // 0.
        if (e->forUpdate && !forUpdate) e->forUpdate = 0;
        ++e->references;
        *table = e->table;
        return 0;
    }
    char translated[kTamTableNameMax + 1];
    // Only the engine sees the translated name; the entry keeps the caller's spelling, which later
    // lookups compare.
    int32_t rc = TamTranslateDown(session, name, translated, sizeof translated);
    if (rc != 0) return rc;
    IsamDatabase* handle = nullptr;
    rc = DrmOpenTable(session->storage, translated, &handle,
                      session->readOnly ? kOpenModeReadOnly : 0);
    // Only negative codes are failures; a positive one still yields an entry and a return of 0.
    if (rc < 0) return rc;
    TamTableEntry entry{};
    entry.references = 1;
    std::memcpy(entry.name, name, length + 1);
    entry.table = handle;
    entry.forUpdate = forUpdate;
    if (rcListAppend(session->openTables, &entry) != kListOk) {
        // Nothing may stay open that no entry holds.
        DrmCloseTable(session->storage, handle);
        return kTamNoMemory;
    }
    *table = handle;
    return 0;
}

int32_t TamCloseTable(TamSession* session, IsamDatabase* table) {
    if (!session) return -1;
    uint32_t index = 0;
    TamTableEntry* e = entryOf(session, table, &index);
    if (!e) return -1;
    if (e->references > 1) {
        --e->references;
        return 0;
    }
    // The entry goes before the engine close, so a failing close leaves no entry behind. From here
    // e must not be used.
    if (rcListDelete(session->openTables, index) != kListOk) return -1;
    return DrmCloseTable(session->storage, table);
}

int32_t TamOpenDefaultTable(TamSession* session, const char* name) {
    if (!session) return kTamBadParameter;
    IsamDatabase* handle = nullptr;
    // Opening the new table before releasing the old keeps a repeated name open: its count goes
    // from 1 to 2 and back to 1 without an engine close.
    int32_t rc = TamOpenTable(session, name, 1, &handle);
    if (rc != 0) return rc;
    if (session->defaultTable) {
        rc = TamCloseTable(session, session->defaultTable);
        if (rc != 0) {
            // The default stays as it was; the new reference is given back.
            TamCloseTable(session, handle);
            return rc;
        }
    }
    session->defaultTable = handle;
    return 0;
}

uint16_t TamTableReferences(const TamSession* session, const IsamDatabase* table) {
    const TamTableEntry* e = session ? entryOf(session, table, nullptr) : nullptr;
    // An unknown handle or a null session counts as 0 references.
    return e ? e->references : 0;
}
