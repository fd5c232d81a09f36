// Procedures, views, DDL and the optimizer's pushdown calls of the storage interface. This
// storage layer accepts the procedure and view calls without an object and refuses DDL and
// pushdown (-1001); the wrappers pass whatever it answers.
#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "common/list.h"
#include "common/memory.h"
#include "crm/drm.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"

namespace {

// Passes procedure, view, table, index and pushdown calls to the storage layer, translating many
// of the names and swapping engine cursors for storage cursors. Calls that take a database name
// open it first. They then either give the reference back before returning or leave it in the
// cursor or pin they hand out, which TamCloseCursor later releases. TamListProcedures is the
// exception in shape: it walks a whole list and builds procedures in session memory, which
// TamFindProcedure then searches.
constexpr uint32_t kProcListRecord = 28;

// Carries a plain number through a pointer-typed parameter. The result is not an address and is
// not dereferenced in this code.
void* asWord(uintptr_t w) { return reinterpret_cast<void*>(w); }
void* asWord(uint32_t w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }

// Used after a successful TamOpenTable. A failed release hides rc, so the caller learns that the
// table may still be held.
int32_t giveBack(TamSession* s, IsamDatabase* table, int32_t rc) {
    int32_t release = TamCloseTable(s, table);
    return release ? release : rc;
}

// The buffer starts zeroed, so value is set to 0 when the storage layer writes nothing. Positive
// results are folded to 0, which lets callers test for nonzero.
int32_t readWord(TamSession* s, IsamCursor* o, uint32_t attribute, uint32_t* value) {
    uint8_t b[4] = {};
    uint32_t n = 0;
    int rc = DrmGetData(s->storage, o, attribute, b, sizeof b, &n, nullptr);
    *value = rdU32(b);
    return rc < 0 ? rc : 0;
}

}  // namespace

// Groups the rows of the listing into procedures. Consecutive rows with the same number belong
// together: numbers 1, 1, 2 give one procedure with two columns and one with a single column. A
// number that comes back later would start a new procedure.
int32_t TamListProcedures(TamSession* session, List** out) {
    if (!session || !out) return kTamBadParameter;
    *out = nullptr;
    // The list and each procedure's column list come from the session's memory pool, which is
    // created on first use.
    if (!session->memoryPool && !(session->memoryPool = rcPoolCreate())) return kTamNoMemory;
    List* list = rcListCreate(10, sizeof(TamProcedure), 0, session->memoryPool);
    if (!list) return kTamNoMemory;
    uint8_t r[kProcListRecord] = {};
    wrU32(r, kProcListRecord);
    IsamCursor* object = nullptr;
    int32_t rc = DrmListProcedures(session->storage, r, &object);
    if (rc < 0) return rc;
    TamProcedure* current = nullptr;
    uint16_t position = 0;
    bool named = true;
    // Without an object the first result is -1, so the loop is skipped and the caller receives an
    // empty list with the call's own result. Any nonzero fetch ends the walk.
    for (int f = object ? DrmFetch(session->storage, object, kTamFetchFirst) : -1; f == 0;
         f = DrmFetch(session->storage, object, kTamFetchNext), ++position) {
        uint32_t number = 0, kind = 0, value = 0;
        if (readWord(session, object, rdU32(r + 12), &number) ||
            readWord(session, object, rdU32(r + 16), &kind))
            break;
        if (!current || number != current->number) {
            // A new number may start only after the previous procedure has had its name row;
            // otherwise the walk stops with kTamBadParameter. For the first row no procedure
            // exists yet, so there is nothing to check.
            if (current && !named) {
                rc = kTamBadParameter;
                break;
            }
            TamProcedure fresh{};
            fresh.number = number;
            fresh.columns = rcListCreate(10, sizeof(TamProcColumn), 0, session->memoryPool);
            if (!fresh.columns || rcListAppend(list, &fresh) != kListOk) {
                rc = kTamNoMemory;
                break;
            }
            // From here on the list's own element is changed, not the local one, so the name and
            // its position land in the result. The pointer is fetched anew after each append to
            // the outer list and is not carried across one.
            current = static_cast<TamProcedure*>(rcListAt(list, rcListCount(list) - 1));
            named = false;
        }
        if (kind == kTamProcNameKind) {
            uint32_t n = 0;
            DrmGetData(session->storage, object, rdU32(r + 24),
                       reinterpret_cast<uint8_t*>(current->name), kTamProcNameSize - 1, &n,
                       nullptr);
            // The reported length can exceed what was read, so the terminator is put at the last
            // byte at the latest. A name that is too long is cut.
            current->name[n < kTamProcNameSize ? n : kTamProcNameSize - 1] = '\0';
            // The position counts rows over the whole listing and does not start again with each
            // procedure.
            current->namePosition = position;
            named = true;
        }
        readWord(session, object, rdU32(r + 20), &value);
        // The name row is appended as a column too, so indexes into columns count it. A value that
        // could not be read stays 0.
        TamProcColumn column{value, kind};
        if (rcListAppend(current->columns, &column) != kListOk) {
            rc = kTamNoMemory;
            break;
        }
    }
    // The loop's error exits come through here as well, so the object is closed on each of them
    // and the list built so far is handed out along with a negative result.
    if (object) DrmCloseCursor(session->storage, object);
    *out = list;
    return rc < 0 ? rc : 0;
}

// A match needs both the name and a name row at the given index of the procedure's own columns. A
// procedure whose row there has another kind, or that has no such row, is skipped even if its name
// is equal.
TamProcedure* TamFindProcedure(List* procedures, const char* name, uint32_t position) {
    if (!procedures || !name) return nullptr;
    for (uint32_t i = 0; i < rcListCount(procedures); ++i) {
        auto* p = static_cast<TamProcedure*>(rcListAt(procedures, i));
        auto* column = static_cast<TamProcColumn*>(rcListAt(p->columns, position));
        if (column && column->kind == kTamProcNameKind && rcStrCompare(p->name, name, 0) == 0)
            return p;
    }
    return nullptr;
}

// Follows the same steps as TamOpenCursor, with a not-for-update open. The zeroed cursor has its
// cache off, so its column reads go directly to the storage layer. On success the table reference
// belongs to the cursor.
int32_t TamOpenProcedure(TamSession* session, const char* databaseName, const char* name,
                         TamCursor** out) {
    if (!session || !out) return kTamBadParameter;
    *out = nullptr;
    IsamDatabase* table = nullptr;
    int32_t rc = TamOpenTable(session, databaseName ? databaseName : "", 0, &table);
    if (rc != 0) return rc;
    char translated[kTamNameBuffer];
    if (name && (rc = TamTranslateDown(session, name, translated, sizeof translated)) != 0)
        return giveBack(session, table, rc);
    auto* c = static_cast<TamCursor*>(rcAlloc(sizeof(TamCursor)));
    if (!c) return giveBack(session, table, kTamNoMemory);
    std::memset(c, 0, sizeof *c);
    c->table = table;
    rc = DrmOpenProcedure(session->storage, table, name ? translated : nullptr, &c->storage);
    if (rc < 0) {
        rcFree(c);
        return giveBack(session, table, rc);
    }
    *out = c;
    return rc;
}

int32_t TamCallProcedure(TamSession* session, TamCursor* procedure, uintptr_t word1,
                         uintptr_t word2) {
    return DrmCallProcedure(session->storage, procedure ? procedure->storage : nullptr,
                            asWord(word1), asWord(word2));
}

// Uses the same descriptor and word order as TamOpenTableList: words 2, 3, 6, 4, 5, where r + 24
// is word 6. The call returns no storage object, so the pin holds only the table.
int32_t TamOpenProcedureList(TamSession* session, const char* databaseName, TamTableListDesc* desc,
                             uint32_t size) {
    if (!session || !desc) return kTamBadParameter;
    if (size < sizeof(TamTableListDesc)) return -1038;
    IsamDatabase* table = nullptr;
    int32_t rc = TamOpenTable(session, databaseName ? databaseName : "", 1, &table);
    if (rc != 0) return rc;
    uint8_t r[28] = {};
    wrU32(r, sizeof r);
    rc = DrmOpenProcedureList(session->storage, table, r, asWord(uint32_t{sizeof r}));
    *desc = TamTableListDesc{kTamTableListDescSize, nullptr,       rdU32(r + 8), rdU32(r + 12),
                             rdU32(r + 24),         rdU32(r + 16), rdU32(r + 20)};
    // The descriptor is already filled with a null pin here, so on this exit and the next the
    // caller has no pin to close.
    if (rc < 0) return giveBack(session, table, rc);
    auto* pin = static_cast<TamCursor*>(rcAlloc(sizeof(TamCursor)));
    if (!pin) return giveBack(session, table, kTamNoMemory);
    std::memset(pin, 0, sizeof *pin);
    pin->table = table;  // keeps the reference of the open above
    desc->pin = pin;
    return rc;
}

// Fills the same descriptor as TamOpenColumnList, in the same word order, so readers of column
// lists can treat tables and procedures alike.
int32_t TamOpenProcColumnList(TamSession* session, TamCursor* procedure, TamColumnListDesc* desc,
                              uint32_t size) {
    if (!session || !procedure || !desc) return kTamBadParameter;
    if (size < sizeof(TamColumnListDesc)) return -1038;
    uint8_t r[52] = {};
    wrU32(r, sizeof r);
    // The record is size-prefixed; the list's object comes back through the last argument,
    // as a machine word does not fit the record's 32-bit words.
    IsamCursor* object = nullptr;
    int32_t rc = DrmOpenProcColumnList(session->storage, procedure->storage, r, &object);
    auto w = [&](int i) { return rdU32(r + 4 * i); };
    *desc = TamColumnListDesc{kTamColumnListDescSize,
                              nullptr,
                              w(2),
                              w(3),
                              w(4),
                              w(5),
                              w(12),
                              w(6),
                              w(7),
                              w(9),
                              w(8),
                              w(10),
                              w(11)};
    if (rc < 0) return rc;
    // The pin holds no table reference.
    if (int32_t pin = TamWrapCursor(session, object, nullptr, &desc->pin)) {
        // TamWrapCursor leaves the object with its caller when it fails, so it has to be closed
        // here.
        if (object) DrmCloseCursor(session->storage, object);
        return pin;
    }
    return rc;
}

namespace {
// Runs a view call inside a not-for-update open of the database, released afterwards.
template <typename Call>
int32_t withDatabase(TamSession* s, const char* databaseName, Call call) {
    if (!s) return kTamBadParameter;
    IsamDatabase* table = nullptr;
    int32_t rc = TamOpenTable(s, databaseName ? databaseName : "", 0, &table);
    if (rc != 0) return rc;
    // The call finishes before the release, so it may use the table but must not keep it. Its
    // result, a positive one included, is returned unless the release fails.
    rc = call(table);
    return giveBack(s, table, rc);
}
}  // namespace

// The view name goes down without translation, unlike table and index names. The lambda may
// capture by reference because withDatabase runs it before returning.
int32_t TamViewCreate(TamSession* session, const char* databaseName, const char* viewName,
                      uintptr_t word1, uintptr_t word2, uintptr_t word3) {
    return withDatabase(session, databaseName, [&](IsamDatabase* t) {
        return DrmViewCreate(session->storage, t, const_cast<char*>(viewName), asWord(word1),
                             asWord(word2), asWord(word3));
    });
}

int32_t TamViewRead(TamSession* session, const char* databaseName, const char* viewName,
                    char* buffer, uintptr_t word1, uintptr_t word2, uintptr_t word3,
                    uintptr_t word4, uintptr_t word5) {
    // Stands in for a null buffer, so the storage layer receives a valid pointer to an empty text.
    static char empty[1] = {'\0'};
    return withDatabase(session, databaseName, [&](IsamDatabase* t) {
        return DrmViewRead(session->storage, t, const_cast<char*>(viewName),
                           buffer ? buffer : empty, asWord(word1), asWord(word2), asWord(word3),
                           asWord(word4), asWord(word5));
    });
}

int32_t TamViewDrop(TamSession* session, const char* databaseName, const char* viewName) {
    return withDatabase(session, databaseName, [&](IsamDatabase* t) {
        return DrmViewDrop(session->storage, t, const_cast<char*>(viewName));
    });
}

// Opens no database of its own; the context comes from object, which may be null. A table name
// that cannot be translated ends the call before the storage layer is asked.
int32_t TamCreateTable(TamSession* session, TamCursor* object, const char* tableName,
                       uintptr_t word1, uintptr_t word2, uintptr_t word3, uintptr_t word4) {
    char name[kTamNameBuffer];
    if (tableName) {
        if (int32_t rc = TamTranslateDown(session, tableName, name, sizeof name)) return rc;
    }
    return DrmCreateTable(session->storage, object ? object->storage : nullptr,
                          tableName ? name : nullptr, asWord(word1), asWord(word2), asWord(word3),
                          asWord(word4));
}

int32_t TamDropTable(TamSession* session, TamCursor* object, const char* tableName) {
    char name[kTamNameBuffer];
    if (tableName) {
        if (int32_t rc = TamTranslateDown(session, tableName, name, sizeof name)) return rc;
    }
    return DrmDropTable(session->storage, object ? object->storage : nullptr,
                        tableName ? name : nullptr);
}

// On success the new cursor owns the table reference, so the caller closes it with TamCloseCursor.
// On failure the cursor block is freed, the reference goes back and out stays null.
int32_t TamCreateIndex(TamSession* session, const char* databaseName, const char* indexName,
                       uint32_t, uint32_t, TamCursor** out) {
    if (!session || !out) return kTamBadParameter;
    *out = nullptr;
    IsamDatabase* table = nullptr;
    int32_t rc = TamOpenTable(session, databaseName ? databaseName : "", 0, &table);
    if (rc != 0) return rc;
    char name[kTamNameBuffer];
    if ((rc = TamTranslateDown(session, indexName, name, sizeof name)) != 0)
        return giveBack(session, table, rc);
    auto* c = static_cast<TamCursor*>(rcAlloc(sizeof(TamCursor)));
    if (!c) return giveBack(session, table, kTamNoMemory);
    std::memset(c, 0, sizeof *c);
    c->table = table;
    rc = DrmCreateIndex(session->storage, table, name, &c->storage);
    if (rc < 0) {
        rcFree(c);
        return giveBack(session, table, rc);
    }
    *out = c;
    return rc;
}

int32_t TamDropIndex(TamSession* session, const char* databaseName, const char* indexName) {
    if (!session) return kTamBadParameter;
    IsamDatabase* table = nullptr;
    int32_t rc = TamOpenTable(session, databaseName ? databaseName : "", 0, &table);
    if (rc != 0) return rc;
    char name[kTamNameBuffer];
    // There is no early return once the table is open: a failed translation skips the drop but
    // still reaches the release below.
    rc = TamTranslateDown(session, indexName, name, sizeof name);
    if (rc == 0) rc = DrmDropIndex(session->storage, table, name);
    return giveBack(session, table, rc);
}

int32_t TamAddIndexColumn(TamSession* session, TamCursor* index, const char* columnName,
                          const TamIndexColumn* column, uint32_t, uint32_t, uint32_t* out) {
    char name[kTamNameBuffer];
    if (columnName) {
        if (int32_t rc = TamTranslateDown(session, columnName, name, sizeof name)) return rc;
    }
    // The 20-byte record is its size, two 32-bit values, two 16-bit values at offsets 12 and 14,
    // and a last 32-bit value at 16. Without a column only the size is set and the rest stays
    // zero.
    uint8_t record[20] = {};
    wrU32(record, sizeof record);
    if (column) {
        wrU32(record + 4, column->value1);
        wrU32(record + 8, column->value2);
        wrU16(record + 12, column->value3);
        wrU16(record + 14, column->value4);
        wrU32(record + 16, column->value5);
    }
    return DrmAddIndexColumn(session->storage, index ? index->storage : nullptr,
                             columnName ? name : nullptr, record, out);
}

int32_t TamSetFilter(TamSession* session, TamCursor* cursor, void* filter, void* data) {
    return DrmSetFilter(session->storage, cursor ? cursor->storage : nullptr, filter, data);
}

int32_t TamCheckSelectColumn(TamSession* session, uintptr_t word1, uintptr_t word2, uintptr_t word3,
                             uintptr_t word4) {
    // Folds every nonzero answer, positive or negative, into -1, so callers cannot tell the
    // reasons apart.
    return DrmCheckSelectColumn(session->storage, asWord(word1), asWord(word2), asWord(word3),
                                asWord(word4))
               ? -1
               : 0;
}

int32_t TamPrepareHint(TamSession* session, const uintptr_t* hint) {
    if (!session || !hint) return kTamBadParameter;
    // The hint's first word is its size in bytes; its words are machine words here, so the
    // count is taken from the size over the word width.
    uintptr_t size = hint[0];
    // The size counts its own word, so anything smaller cannot be a hint. The check also keeps the
    // subtraction below from wrapping around.
    if (size < sizeof(uintptr_t)) return kTamBadParameter;
    // With 8-byte words a size of 40 gives n = 4, the words after the size. The pairs are then 1,
    // 2 and 3, 4, and the cursors at 1 and 3 are replaced. An odd last word has no partner and is
    // left alone, and bytes short of a whole word are dropped.
    size_t n = (size - sizeof(uintptr_t)) / sizeof(uintptr_t);
    // The cursors are replaced in a copy, so the caller's hint keeps its engine cursors and can be
    // used again. Null cursors are passed on as they are.
    std::vector<uintptr_t> copy(hint, hint + 1 + n);
    // Pairs {cursor, column} follow the size word: the cursors stand at positions 1, 3, 5...
    if (n >= 2)
        for (size_t i = 1; i < n; i += 2)
            if (copy[i])
                copy[i] = reinterpret_cast<uintptr_t>(
                    reinterpret_cast<const TamCursor*>(copy[i])->storage);
    return DrmPrepareHint(session->storage, copy.data());
}

// The words go down unconverted. Unlike in TamPrepareHint, an engine cursor among them would not
// be swapped for its storage cursor.
int32_t TamEvalPredicate(TamSession* session, uintptr_t word1, uintptr_t word2, uintptr_t word3,
                         uintptr_t word4) {
    return DrmEvalPredicate(session->storage, asWord(word1), asWord(word2), asWord(word3),
                            asWord(word4));
}

int32_t TamJoinStatistics(TamSession* session, uintptr_t word1, uintptr_t word2, uintptr_t word3) {
    return DrmJoinStatistics(session->storage, asWord(word1), asWord(word2), asWord(word3));
}

// Both report success without looking at their arguments or reaching the storage layer.
int32_t TamNop2(uintptr_t, uintptr_t) { return 0; }
int32_t TamNop3(uintptr_t, uintptr_t, uintptr_t) { return 0; }
