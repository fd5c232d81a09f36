// Table index lists: reads a table's indexes through the storage interface's index-list
// catalog object into IdxListEntry records with their key columns, caches the list in the
// table reference, and walks the usable indexes and the key columns of one index. Relies on
// the storage interface (odbc/tam) and the table references of sql/table_refs.h.
#include "compiler/index_lists.h"

#include <sqlext.h>

#include <cstring>

#include "common/codepage.h"
#include "common/list.h"
#include "common/messages.h"
#include "compiler/statement.h"
#include "compiler/switches.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"

namespace {

constexpr int32_t kTamNotSupported = -1001;
constexpr int32_t kTamNoRows = -1603;
// Room for 64 characters and the terminator. IdxListEntry's name is filled by copying this many
// bytes, so it must hold at least 65.
constexpr uint32_t kNameBuffer = 65;

// Posts a storage failure and returns -1, so a caller can return the result directly. A code that
// has no message of its own is posted as the general error, with the storage code still attached.
int16_t postStorage(Statement* stmt, int32_t code) {
    uint16_t id = TamErrorMessageId(code);
    rcStmtPostError(stmt, id == kTamNoMessage ? uint32_t{kMsgGeneralError} : uint32_t{id}, code,
                    nullptr);
    return -1;
}

int16_t noMemory(Statement* stmt) {
    rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
    return -1;
}

// The table reference's own session wins over the one of the statement's connection; the result is
// null when neither exists.
TamSession* sessionOf(Statement* stmt, const TableRefInfo* ref) {
    if (ref->session) return ref->session;
    return stmt->connection ? TamGetSession(stmt->connection) : nullptr;
}

void freeEntries(List* list) {
    for (uint32_t i = 0; i < rcListCount(list); ++i) {
        auto* e = static_cast<IdxListEntry*>(rcListAt(list, i));
        if (e->columns) rcListDestroy(e->columns);
        e->columns = nullptr;
    }
}

// The state of one pass over the index-list cursor: a row fetched for the next index is kept
// for the next call.
struct IdxReader {
    TamSession* session;
    TamIndexListDesc desc;
    bool fetched = false;  // the first fetch was made
    bool pending = false;  // the current row is still to be used
    bool ended = false;
};

// Reads a character attribute of the current row. The buffer is cleared first, so a null value
// gives an empty string and 0, not an error; text of 65 or more characters is cut to 64.
int32_t readText(IdxReader& r, uint32_t attribute, char* buffer) {
    std::memset(buffer, 0, kNameBuffer);
    uint32_t length = 0;
    int32_t rc = TamGetColumn(r.session, r.desc.pin, attribute, buffer, kNameBuffer, &length,
                              SQL_C_CHAR, nullptr, SQL_CHAR);
    if (rc == kTamNullValue) return 0;
    if (rc < 0) return rc;
    buffer[length < kNameBuffer ? length : kNameBuffer - 1] = '\0';
    return 0;
}

// A null value reads as 0, which the caller takes as no flags set or as an ascending column.
int32_t readWord(IdxReader& r, uint32_t attribute, uint32_t* value) {
    int32_t word = 0;
    uint32_t length = 0;
    int32_t rc = TamGetColumn(r.session, r.desc.pin, attribute, &word, sizeof word, &length,
                              SQL_C_SLONG, nullptr, SQL_INTEGER);
    if (rc == kTamNullValue)
        word = 0;
    else if (rc < 0)
        return rc;
    *value = static_cast<uint32_t>(word);
    return 0;
}

// One index into entry: 1 no more indexes, 3 one index complete, 4 failure posted.
int rcIdxReadOne(Statement* stmt, IdxReader& r, const TableRefInfo* table, IdxListEntry* entry) {
    // The end of rows may be found while an index is still being gathered; that call returns 3,
    // and this test lets the next one return 1 without another fetch.
    if (r.ended) return 1;
    *entry = IdxListEntry{};
    for (;;) {
        if (!r.pending) {
            int32_t rc =
                TamFetch(r.session, r.desc.pin, r.fetched ? kTamFetchNext : kTamFetchFirst);
            r.fetched = true;
            if (rc == kTamNoRows) {
                r.ended = true;
                // The end of rows also completes the index in hand. With rows A, A, B the first
                // call returns A with two columns and keeps B pending, the second uses B, meets
                // the end here and returns 3, and the third returns 1.
                return rcListCount(entry->columns) > 0 ? 3 : 1;
            }
            if (rc < 0) {
                postStorage(stmt, rc);
                return 4;
            }
        }
        r.pending = false;
        char name[kNameBuffer];
        uint32_t columnId = 0, flags = 0, direction = 0;
        int32_t rc = readText(r, r.desc.name, name);
        if (rc == 0) rc = readWord(r, r.desc.column, &columnId);
        if (rc == 0) rc = readWord(r, r.desc.flags, &flags);
        if (rc == 0) rc = readWord(r, r.desc.descending, &direction);
        if (rc < 0) {
            postStorage(stmt, rc);
            return 4;
        }
        const uint32_t count = rcListCount(entry->columns);
        // A change of name, ignoring case, is the only boundary between indexes, so the rows of
        // one index must arrive next to each other and in key order. The first row has no earlier
        // name to compare with.
        if (count > 0 && rcCpCompareNoCase(name, entry->name) != 0) {
            r.pending = true;  // the row opens the next index
            return 3;
        }
        if (count == 0) {
            std::memcpy(entry->name, name, kNameBuffer);
            entry->columns = rcListCreate(5, sizeof(IdxListColumn), 0, stmt->queryPool);
            if (!entry->columns) {
                noMemory(stmt);
                return 4;
            }
        }
        const uint32_t ascending = (direction & 1) == 0 ? 1 : 0;
        // Flags accumulate over the rows of an index: one row carrying a flag is enough to set it
        // for the whole entry.
        if (flags & kIdxFlagUnique) entry->unique = 1;
        if (flags & kIdxFlagBestRowId) entry->bestRowId = 1;
        // Equality-only sticks: once a row has set it, the directions of later rows no longer
        // change the order.
        if (flags & kIdxFlagEqualityOnly) {
            entry->order = kIdxOrderEqualityOnly;
        } else if (entry->order != kIdxOrderEqualityOnly) {
            if (count == 0) {
                entry->order = ascending ? kIdxOrderAscending : kIdxOrderDescending;
            } else {
                auto* last = static_cast<IdxListColumn*>(rcListAt(entry->columns, count - 1));
                // Comparing with the previous column alone is enough because mixed is never reset
                // here. For ascending, descending, descending, the second column sets mixed and
                // the third, equal to its neighbour, leaves it.
                if (last->ascending != ascending) entry->order = kIdxOrderMixed;
            }
        }
        // The back pointer to the index stays null for now, because the entry is still the
        // caller's local variable; readList sets it once the entries are in their final place. The
        // last value is the zero-based key position.
        IdxListColumn column{rcTblFindColumnById(table, columnId), ascending, nullptr,
                             static_cast<uint16_t>(count)};
        if (rcListAppend(entry->columns, &column) != kListOk) {
            rcListDestroy(entry->columns);
            entry->columns = nullptr;
            noMemory(stmt);
            return 4;
        }
    }
}

int16_t readList(Statement* stmt, TableRefInfo* table, List* list) {
    IdxReader r{};
    r.session = sessionOf(stmt, table);
    int32_t rc =
        TamOpenIndexList(r.session, table->cursor, nullptr, &r.desc, kTamIndexListDescSize);
    // Storage without an index list is not an error: the list stays empty and the table is treated
    // as having no indexes.
    if (rc == kTamNotSupported) return 0;
    if (rc < 0) return postStorage(stmt, rc);
    int16_t result = 0;
    for (;;) {
        IdxListEntry entry{};
        int answer = rcIdxReadOne(stmt, r, table, &entry);
        if (answer == 1) break;
        if (answer == 4) {
            result = -1;
            break;
        }
        entry.table = table;
        if (rcListAppend(list, &entry) != kListOk) {
            rcListDestroy(entry.columns);
            result = noMemory(stmt);
            break;
        }
    }
    // The cursor is closed after a failed read too. A failure to close is posted only when nothing
    // failed before, so the first error remains the reported one.
    rc = TamCloseCursor(r.session, r.desc.pin);
    if (rc < 0 && result == 0) result = postStorage(stmt, rc);
    if (result != 0) return result;
    // The list no longer grows: the back pointers may now point into it.
    for (uint32_t i = 0; i < rcListCount(list); ++i) {
        auto* e = static_cast<IdxListEntry*>(rcListAt(list, i));
        for (uint32_t k = 0; k < rcListCount(e->columns); ++k)
            static_cast<IdxListColumn*>(rcListAt(e->columns, k))->index = e;
    }
    return 0;
}

// The column an assignment of an UPDATE sets, matched with the key column by storage cursor
// and column id, or by name when the assignment was not resolved.
bool assigns(const ParseNode* assign, const TableRefColumn* key) {
    const ParseNode* name = assign->child;
    if (!name || name->kind != kSymColName) return false;
    // A resolved name is decided here and never falls through to the name comparison. Two
    // different column records still match when cursor, column id and table all agree.
    if (auto* c = reinterpret_cast<const TableRefColumn*>(name->attr1))
        return c == key ||
               (c->cursor == key->cursor && c->columnId == key->columnId && c->table == key->table);
    // For an unresolved name, the deepest first child holds the text that is compared with the
    // key's name.
    const ParseNode* leaf = name->child;
    while (leaf && leaf->child) leaf = leaf->child;
    return leaf && key->name && rcCpCompareNoCase(leaf->text, key->name) == 0;
}

// Searches a node, its following siblings and their subtrees. Subqueries are skipped, and an
// assignment is judged only by its target: in SET a = b, a key column b does not count as
// assigned.
bool anyAssigns(const ParseNode* node, const TableRefColumn* key) {
    for (; node; node = node->next) {
        if (node->kind == kSymColAssign) {
            if (assigns(node, key)) return true;
            continue;
        }
        if (node->kind == kSymSubQuery) continue;
        if (anyAssigns(node->child, key)) return true;
    }
    return false;
}

// Reading by an index whose key the UPDATE changes could move a row ahead of the scan and meet it
// again. Any key column counts, not only the leading one: SET a = a + 1 rules out an index on (b,
// a). Other statements are never restricted.
bool keyIsAssigned(const Statement* stmt, const IdxListEntry* index) {
    if (stmt->kind != kKindUpdate || !stmt->parseRoot) return false;
    for (uint32_t i = 0; i < rcListCount(index->columns); ++i) {
        auto* k = static_cast<const IdxListColumn*>(rcListAt(index->columns, i));
        if (k->column && anyAssigns(stmt->parseRoot, k->column)) return true;
    }
    return false;
}

}  // namespace

int16_t rcIdxListGet(Statement* stmt, TableRefInfo* table, List** out) {
    *out = nullptr;
    // A cached list counts as read even when it is empty, so a table without indexes does not go
    // back to storage on each call.
    if (table->indexes) {
        *out = static_cast<List*>(table->indexes);
        return 0;
    }
    List* list = rcListCreate(5, sizeof(IdxListEntry), 0, stmt->queryPool);
    if (!list) return noMemory(stmt);
    table->indexes = list;
    if ((stmt->engine.switches & kSwNoIndexes) || table->kind == kTableRefView || !table->cursor) {
        *out = list;
        return 0;
    }
    if (readList(stmt, table, list) != 0) {
        // The list was cached before reading, so the pointer must be cleared along with freeing
        // it; otherwise the next call would return a destroyed list instead of reading again.
        rcIdxListFree(list);
        table->indexes = nullptr;
        return -1;
    }
    *out = list;
    return 0;
}

// The caller starts the cursor at 0 and passes it back unchanged; it moves past skipped entries as
// well as the returned one. Null means either the end of the list or a failure to read it.
IdxListEntry* rcIdxNextUsable(Statement* stmt, TableRefInfo* table, uint16_t* cursor) {
    List* list = nullptr;
    if (rcIdxListGet(stmt, table, &list) != 0) return nullptr;
    while (*cursor < rcListCount(list)) {
        auto* e = static_cast<IdxListEntry*>(rcListAt(list, (*cursor)++));
        if (!keyIsAssigned(stmt, e)) return e;
    }
    return nullptr;
}

// Walks the columns in key order with a cursor used as in rcIdxNextUsable; a null index simply
// yields no columns.
IdxListColumn* rcIdxNextColumn(Statement*, const IdxListEntry* index, uint16_t* cursor) {
    if (!index || *cursor >= rcListCount(index->columns)) return nullptr;
    return static_cast<IdxListColumn*>(rcListAt(index->columns, (*cursor)++));
}

// The key column lists go first, since the entries that point to them disappear with the outer
// list. Column pointers taken from the list are invalid afterwards.
void rcIdxListFree(List* list) {
    if (!list) return;
    freeEntries(list);
    rcListDestroy(list);
}

// Decides by SQL type alone: SQL_INTEGER gives true, SQL_VARCHAR false. A null column, such as a
// key column that was not resolved, also gives false.
bool rcIdxOrdersAsValues(const TableRefColumn* column) {
    if (!column) return false;
    switch (column->sqlType) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY: return false;
        default: return true;
    }
}
