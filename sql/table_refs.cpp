// Table references of a statement: every TableName of the tree is opened through the storage
// interface at prepare time (asking once for a table password the storage layer wants), its
// columns are read from the storage layer's column list (a stored view's from the view store)
// and kept sorted by name for lookups, and everything is closed again at the next prepare, at reset
// and around DDL. Tables kept open by statement option 1153 live on in the statement's openTables
// list.
#include "sql/table_refs.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/pointer_lists.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "executor/procedures.h"
#include "odbc/connect.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"
#include "odbc/transaction.h"
#include "resources/string_table.h"
#include "sql/node_kinds.h"
#include "sql/parse_node.h"
#include "sql/view_merge.h"
#include "sql/view_store.h"
#include "values/type_lookup.h"

namespace {

// The kMsg ids select the diagnostic that rcStmtAddError posts, and the quoted texts start with
// its SQLSTATE. The kText ids are patterns for the detail text: formatText fills them in and
// postText passes the result along with a kMsg id.
constexpr uint32_t kMsgInvalidTable = 11403;       // "S0002Invalid view or table name."
constexpr uint32_t kMsgUnsupportedSql = 11405;     // "37000Unsupported SQL command in statement."
constexpr uint32_t kMsgAliasTooLong = 11429;       // "S1000Alias name exceeds maximum length."
constexpr uint32_t kMsgBadPassword = 11435;        // "S1000Invalid or missing password."
constexpr uint32_t kMsgPasswordState = 11436;      // "S1000"
constexpr uint32_t kTextMissingPassword = 11209;   // "Missing or invalid password, table: %s."
constexpr uint32_t kTextTableEmpty = 11242;        // "Table empty or doesn't exist: %s."
constexpr uint32_t kTextColumnNotUnique = 11251;   // "Non unique column reference: %s."
constexpr uint32_t kTextPathTooLong = 11274;       // "Path name too long: %s."
constexpr uint32_t kTextNameTooLong = 11275;       // "Table name too long: %s."
constexpr uint32_t kTextExtensionTooLong = 11276;  // "File extension too long: %s."
constexpr uint32_t kTextUnsupportedType = 11293;   // "Unsupported data type in Column: ..."
constexpr uint32_t kTextUnableToOpen = 11297;      // "Unable to open table: %s."
constexpr uint32_t kTextTableNotUnique = 11308;    // "Non unique table reference: %s."

// Storage result codes the code compares against. kTamInvalidPassword starts the password question
// in rcTblOpen, and kTamNoMoreRows ends the fetch loop of rcTblAddColumn as a normal end, not as
// an error.
constexpr int32_t kTamInvalidPassword = -1905;
constexpr int32_t kTamNoMoreRows = -1603;
constexpr int32_t kTooManyColumns = 5040;  // a storage code without a message of its own

constexpr uint32_t kTableRefGrowth = 3;
constexpr uint32_t kColumnGrowth = 30;
constexpr uint32_t kOpenTableGrowth = 3;
// Length given to SQL_LONGVARCHAR and SQL_LONGVARBINARY columns in place of the reported one. It
// must fit the 16-bit length field of a column.
constexpr uint16_t kLongLength = 65500;
// The one storage type for which precision and scale are read from the column list.
constexpr int16_t kStorageNumeric = 103;
constexpr uint32_t kColumnNameBuffer = 65;
constexpr uint32_t kPasswordBuffer = kTablePasswordMax + 1;

// Open mode bits handed to the storage interface.
constexpr uint32_t kModeKeepOpen = 0x1 | 0x2;
constexpr uint32_t kModeResultSet = 0x4;

// Column-list attribute bits.
constexpr uint32_t kAttrNotNullable = 0x04;
constexpr uint32_t kAttrBit20 = 0x20;
constexpr uint32_t kAttrBit400 = 0x400;

// The message text of id with each "%s" replaced by the next argument.
std::string formatText(uint32_t id, const char* first, const char* second = nullptr) {
    // An id without a pattern gives an empty text, and a null argument is put in as an empty
    // string, so callers need not check either. At most two "%s" are replaced; a third would be
    // copied as it stands.
    const char* pattern = rcStringTableFind(id);
    std::string out;
    const char* args[2] = {first ? first : "", second ? second : ""};
    int used = 0;
    for (const char* p = pattern ? pattern : ""; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && used < 2) {
            out += args[used++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Fills the text pattern textId and posts it as the argument of message messageId. A native code
// of 0 means that no storage code belongs to the error.
void postText(Statement* stmt, uint32_t messageId, uint32_t textId, const char* first,
              const char* second = nullptr, int32_t native = 0) {
    std::string text = formatText(textId, first, second);
    rcStmtAddError(stmt, messageId, native, text.c_str());
}

// The storage layer's own diagnostic for a result code, with the code as native code.
void postStorage(Statement* stmt, int32_t code) {
    rcStmtPostError(stmt, TamErrorMessageId(code), code, nullptr);
}

// Copies at most max bytes of text into a field of max + 1 bytes.
void copyField(char* field, const char* text, size_t max) {
    // Longer text is cut without an error, so a caller that must refuse it checks the length
    // first, as rcTblParseName does for a written path. Null text gives an empty field.
    size_t n = text ? strnlen(text, max) : 0;
    if (n) std::memcpy(field, text, n);
    field[n] = '\0';
}

bool caseTables(const Statement* stmt) { return stmt->storage.flags & kDrmFlagCaseTables; }
uint32_t columnCaseRule(const Statement* stmt) {
    return (stmt->storage.flags & kDrmFlagCaseColumns) ? 1 : 0;
}
// Null counts as the empty string, so a missing extension matches an empty one. The flag picks
// which case setting applies, since qualifiers and tables have separate bits.
bool sameName(const Statement* stmt, const char* a, const char* b, uint32_t flag) {
    return rcStrCompare(a ? a : "", b ? b : "", (stmt->storage.flags & flag) ? 1 : 0) == 0;
}

// The name a reference is known by: its correlation name, else its table name.
const char* refName(const TableRefInfo* ref) {
    // With a correlation name the table name no longer identifies the reference: EMP E is known as
    // E, and a lookup of EMP passes it by.
    return ref->correlationName[0] ? ref->correlationName : ref->tableName;
}

Connection* connectionOf(Statement* stmt) { return stmt->connection; }
TamSession* sessionOf(Statement* stmt) {
    Connection* con = connectionOf(stmt);
    return con ? con->session : nullptr;
}

// The pointer is cleared as well, so destroying the same list again does nothing.
void destroyList(List** list) {
    if (*list) rcListDestroy(*list);
    *list = nullptr;
}

// Closes every kept-open cursor and drops the entries and their list.
void dropOpenTables(Statement* stmt) {
    List* open = stmt->engine.openTables;
    TamSession* session = sessionOf(stmt);
    for (uint32_t i = 0; i < rcListCount(open); ++i) {
        auto* entry = static_cast<OpenTableEntry*>(rcListAt(open, i));
        // Without a session the cursor can't be closed, but its entry is still dropped with the
        // list.
        if (entry->cursor && session) TamCloseCursor(session, entry->cursor);
        entry->cursor = nullptr;
    }
    destroyList(&stmt->engine.openTables);
}

// Everything of the statement closed after a failed open; the out cursor cleared.
int16_t failClosed(Statement* stmt, TamCursor** cursor) {
    rcTblCloseAll(stmt);
    if (cursor) *cursor = nullptr;
    return -1;
}

// Table name as the storage layer gets it. With item111 set, EMP and DAT give EMP.DAT; without it
// the extension is left out.
std::string fullName(const Statement* stmt, const char* name, const char* extension) {
    std::string full = name ? name : "";
    if (extension && extension[0] && stmt->storage.item111) full += std::string(".") + extension;
    return full;
}

// Reads an unsigned word of the column list's current row (2 or 4 bytes).
int32_t readWord(TamSession* session, TamCursor* pin, uint32_t attribute, uint32_t size,
                 uint32_t* value) {
    *value = 0;
    // The value stays 0, and callers rely on that: a missing skip word skips no row, and a missing
    // flags word leaves the column nullable.
    if (attribute == 0) return 0;  // a word the storage layer's list does not have
    uint8_t bytes[4] = {};
    uint32_t length = 0;
    int32_t rc =
        TamGetColumn(session, pin, attribute, bytes, size, &length, SQL_C_BINARY, nullptr, 0);
    if (rc < 0) return rc;
    *value = size == 2 ? rdU16(bytes) : rdU32(bytes);
    return 0;
}

// Copies the column's name into the string pool and appends the column to ref's lists: 0, or
// -1 with 5136 posted (a failed append drops both lists).
int16_t appendColumn(Statement* stmt, TableRefInfo* ref, TableRefColumn* column, const char* name) {
    if (!stmt->stringPool && rcStmtPoolCreate(&stmt->stringPool) != 0) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    // The caller's name is a local buffer, reused or gone after this call, so the column needs a
    // copy that lives in the statement's string pool.
    column->name = rcPoolStrDup(stmt->stringPool, name);
    if (!column->name) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    // The append copies the column, so sortedColumns must take the address of the stored element,
    // not of the caller's local. This relies on the elements of columns staying where they are
    // while the list grows.
    if (rcListAppend(ref->columns, column) == kListOk) {
        auto* stored =
            static_cast<TableRefColumn*>(rcListAt(ref->columns, rcListCount(ref->columns) - 1));
        if (rcListAppend(ref->sortedColumns, &stored) == kListOk) return 0;
    }
    // Both lists go together, because sortedColumns points into columns.
    destroyList(&ref->columns);
    destroyList(&ref->sortedColumns);
    rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
    return -1;
}

// A stored view named where a table may stand: read-only, so refused by INSERT, UPDATE and
// DELETE; otherwise a reference of kind 3 whose columns come from the view store.
int16_t openView(Statement* stmt, const char* tableName, const char* correlationName,
                 const char* path, const char* extension, TamSession* session, ViewEntry* view,
                 TamCursor** cursor, uint32_t makeRecord) {
    if (stmt->kind == kKindInsert || stmt->kind == kKindUpdate || stmt->kind == kKindDelete) {
        rcStmtAddError(stmt, kMsgUnsupportedSql, 0, nullptr);
        return failClosed(stmt, cursor);
    }
    // A caller that wants no record gets 0 with a null cursor for a view, since rcTblOpen cleared
    // the cursor at its start. Success therefore doesn't imply a cursor.
    if (!makeRecord) return 0;
    TableRefInfo record{};
    record.view = view;
    if (rcTblInitRef(stmt, &record, tableName, correlationName, path, extension, session, nullptr,
                     nullptr, kTableRefView) != 0)
        return failClosed(stmt, cursor);
    return 0;
}

}  // namespace

// The list takes its memory from the statement's query pool. rcTblInitRef calls this when the
// first reference is added, and rcTblCloseAll destroys the list again.
int16_t rcTblListCreate(Statement* stmt) {
    stmt->tableRefs = rcListCreate(kTableRefGrowth, sizeof(TableRefInfo), 1, stmt->queryPool);
    if (stmt->tableRefs) return 0;
    rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
    return -1;
}

// Opens the tables in the order PrsFindNode meets them. The kept entries are first marked unused;
// rcTblRememberOpen marks those this statement needs again, and what is still unmarked afterwards
// can be closed by rcTblReleaseAll with all set to 0.
int16_t rcTblOpenAll(Statement* stmt, ParseNode* tree) {
    List* open = stmt->engine.openTables;
    for (uint32_t i = 0; i < rcListCount(open); ++i)
        static_cast<OpenTableEntry*>(rcListAt(open, i))->inUse = 0;
    // The table named by CREATE TABLE is still to be created, so there is nothing to open.
    if (stmt->kind == kKindCreateTable) return 0;
    // Statement kinds are compared by order: kKindResultSet and the values above it ask for the
    // result set mode, unless the tables are to be kept open.
    const uint32_t mode =
        stmt->kind >= kKindResultSet && !stmt->keepTablesOpen ? kModeResultSet : 0;
    // A null start node begins the search; passing the last match continues behind it, so
    // TableNames inside subqueries are reached too.
    for (ParseNode* n = PrsFindNode(tree, kSymTableName, nullptr, 0); n;
         n = PrsFindNode(tree, kSymTableName, n, 0)) {
        TamCursor* cursor = nullptr;
        if (rcTblAddRef(stmt, n, mode, &cursor, 1) < 0) {
            dropOpenTables(stmt);
            rcTblCloseAll(stmt);
            return -1;
        }
    }
    return 0;
}

// Does the checks that need no cursor (alias length, name parts, device names, duplicates) before
// rcTblOpen touches the storage layer, so these failures leave nothing new to close.
int16_t rcTblAddRef(Statement* stmt, ParseNode* tableName, uint32_t mode, TamCursor** cursor,
                    uint32_t makeRecord) {
    *cursor = nullptr;
    const char* correlation = PrsTableCorrelationOf(tableName);
    if (correlation && std::strlen(correlation) > kTableRefCorrelationMax) {
        rcStmtAddError(stmt, kMsgAliasTooLong, 0, nullptr);
        return -1;
    }
    // Holds just the parsed name parts. The record that ends up in tableRefs is built later by
    // rcTblOpen and rcTblInitRef.
    TableRefInfo scratch{};
    if (rcTblParseName(stmt, &scratch, tableName) < 0) return -1;
    if (!rcTblNameNotDevice(stmt, scratch.tableName)) {
        rcStmtAddError(stmt, kMsgInvalidTable, 0, nullptr);
        return -1;
    }
    // Names must be unique over the whole statement, subqueries included.
    const char* name = correlation ? correlation : scratch.tableName;
    // Names are compared as refName gives them: EMP with EMP is refused, EMP A with EMP B is
    // accepted, and EMP A with a table called A is refused because both are known as A.
    for (uint32_t i = 0; i < rcListCount(stmt->tableRefs); ++i) {
        auto* other = static_cast<const TableRefInfo*>(rcListAt(stmt->tableRefs, i));
        if (sameName(stmt, refName(other), name, kDrmFlagCaseTables)) {
            postText(stmt, kMsgInvalidTable, kTextTableNotUnique, name);
            return -1;
        }
    }
    return rcTblOpen(stmt, scratch.tableName, correlation ? correlation : "", scratch.path,
                     scratch.extension, mode, cursor, makeRecord);
}

// Splits a TableName node into path, name and extension, writing them into out. Without a written
// path the connection's qualifier is used. The fields of out that it doesn't set keep their
// values, so the caller passes a zeroed record.
int16_t rcTblParseName(Statement* stmt, TableRefInfo* out, const ParseNode* tableName) {
    const char* path = PrsTablePathOf(tableName);
    if (path) {
        if (std::strlen(path) > kTableRefPathMax) {
            postText(stmt, kMsgGeneralError, kTextPathTooLong, path);
            return -1;
        }
        copyField(out->path, path, kTableRefPathMax);
    } else {
        Connection* con = connectionOf(stmt);
        copyField(out->path, con ? rcConGetQualifier(con) : "", kTableRefPathMax);
    }

    // The first IDENTIFIER child is the table name and the second is the extension; children of
    // other kinds are passed over.
    const ParseNode* first = nullptr;
    const ParseNode* second = nullptr;
    for (const ParseNode* c = tableName ? tableName->child : nullptr; c; c = c->next) {
        if (c->kind != kTokIdentifier) continue;
        if (!first) {
            first = c;
        } else {
            second = c;
            break;
        }
    }
    std::string name = first && first->text ? first->text : "";
    bool extensionInName = false;
    if (stmt->storage.item111) {
        // The split is at the first dot: EMP.DAT becomes EMP and DAT, while A.BC.D would need the
        // four-character extension BC.D and is refused.
        size_t dot = name.find('.');
        if (dot != std::string::npos) {
            std::string extension = name.substr(dot + 1);
            // The field holds three characters; a longer one is refused as the written form is.
            if (extension.size() > kTableRefExtensionMax) {
                postText(stmt, kMsgGeneralError, kTextExtensionTooLong, extension.c_str());
                return -1;
            }
            copyField(out->extension, extension.c_str(), kTableRefExtensionMax);
            name.resize(dot);
            extensionInName = true;
        }
    }
    // The limit applies to the name without its extension, which has been cut off above. A
    // connection limit of 0, or one larger than the field, is replaced by the field's own maximum,
    // so the copy below loses nothing.
    Connection* con = connectionOf(stmt);
    uint32_t maxName = con ? rcConnMaxTableNameLen(con) : 0;
    if (maxName == 0 || maxName > kTableRefNameMax) maxName = kTableRefNameMax;
    if (name.size() > maxName) {
        postText(stmt, kMsgGeneralError, kTextNameTooLong, name.c_str());
        return -1;
    }
    copyField(out->tableName, name.c_str(), kTableRefNameMax);
    if (second) {
        const char* extension = second->text ? second->text : "";
        // An extension may be given once, either inside the name or as the second identifier.
        // Giving both is refused with the same message as one that is too long.
        if (std::strlen(extension) > kTableRefExtensionMax || extensionInName) {
            postText(stmt, kMsgGeneralError, kTextExtensionTooLong, extension);
            return -1;
        }
        copyField(out->extension, extension, kTableRefExtensionMax);
    }
    return 0;
}

// Gets a cursor in three steps: a kept-open one if path, name, extension and alias all match, else
// a storage open with at most one password question, else a lookup among the stored views. On
// success with makeRecord set, the reference and its columns are in stmt->tableRefs.
int16_t rcTblOpen(Statement* stmt, const char* tableName, const char* correlationName,
                  const char* path, const char* extension, uint32_t mode, TamCursor** cursor,
                  uint32_t makeRecord) {
    *cursor = nullptr;
    Connection* con = connectionOf(stmt);
    TamSession* session = sessionOf(stmt);
    if (stmt->keepTablesOpen) mode |= kModeKeepOpen;
    // Caching stays on just for a SELECT query that has a WHERE clause and runs in result set
    // mode. In other cases kTamModeNoCache is added below.
    const bool filteredQuery = stmt->kind == kKindSelect && stmt->resultKind == kResultQuery &&
                               PrsFindNode(stmt->parseRoot, kTokWhere, nullptr, 0) &&
                               (mode & kModeResultSet);
    if (!filteredQuery) mode |= kTamModeNoCache;

    if (path && std::strlen(path) > kTableRefOpenPathMax) {
        rcStmtAddError(stmt, kMsgInvalidTable, 0, nullptr);
        return failClosed(stmt, cursor);
    }
    // An empty path falls back to the connection's qualifier, so the length is checked again on
    // the path that is really used.
    std::string openPath = path && path[0] ? path : (con ? rcConGetQualifier(con) : "");
    if (openPath.size() > kTableRefOpenPathMax) {
        rcStmtAddError(stmt, kMsgInvalidTable, 0, nullptr);
        return failClosed(stmt, cursor);
    }
    char password[kPasswordBuffer] = {};
    rcDrsFindTablePassword(stmt, tableName, password);
    const std::string full = fullName(stmt, tableName, extension);

    int32_t rc = 0;
    bool asked = false;
    TamCursor* opened = nullptr;
    // Runs at most twice. If the first open returns kTamInvalidPassword, the user is asked, the
    // password is stored and the open is repeated; a second refusal finds asked set and ends with
    // kMsgBadPassword. Cancelling the dialog ends the same way.
    for (;;) {
        OpenTableEntry* kept =
            rcTblFindOpen(stmt, openPath.c_str(), tableName, extension, correlationName);
        if (kept) {
            // A view remembered under keepTablesOpen has a null cursor here. With rc 0 and nothing
            // opened it falls through to the view lookup below.
            opened = kept->cursor;
            rc = 0;
        } else if (!session) {
            rc = kTamBadParameter;
        } else {
            rc = TamOpenCursor(session, password[0] ? password : nullptr, openPath.c_str(),
                               full.c_str(), 0, 0, mode, &opened);
        }
        // With item 104 off or the connection in quiet mode nobody may be asked, so rc keeps the
        // password code and is reported after the view lookup has failed too.
        if (rc != kTamInvalidPassword || !(stmt->storage.flags & kDrmFlagItem104) ||
            (con && con->quietMode != 0))
            break;
        char typed[kPasswordBuffer] = {};
        if (asked || rcLoginDialog(stmt, tableName, typed, sizeof typed) != 0) {
            rcStmtAddError(stmt, kMsgBadPassword, 0, nullptr);
            return failClosed(stmt, cursor);
        }
        asked = true;
        std::memcpy(password, typed, sizeof password);
        password[kTablePasswordMax] = '\0';
        // The entry has the form name,password, for example EMP,abc. It goes into the statement's
        // list and, where there are any, the connection's statement defaults, so the answer isn't
        // tied to this statement alone.
        std::string entry =
            std::string(tableName, strnlen(tableName, kTableRefNameMax)) + "," + password;
        if (rcDrsAddTablePassword(&stmt->engine.tablePasswords, entry.c_str()) < 0 ||
            (con && rcConGetStmtDefaults(con) &&
             rcDrsAddTablePassword(&rcConGetStmtDefaults(con)->tablePasswords, entry.c_str()) <
                 0)) {
            rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
            return failClosed(stmt, cursor);
        }
    }
    if (rc < 0 || !opened) {
        if (opened && session) TamCloseCursor(session, opened);
        // A name that is no table may be a stored view.
        ViewEntry* view = nullptr;
        // A negative result is a failure, 0 means a view was found, and anything else means there
        // is no such view, in which case the result of the open is reported.
        int16_t found = rcViewLookUp(stmt, openPath.c_str(), tableName, nullptr, &view);
        if (found < 0) return failClosed(stmt, cursor);
        if (found == 0)
            return openView(stmt, tableName, correlationName, openPath.c_str(), extension, session,
                            view, cursor, makeRecord);
        failClosed(stmt, cursor);
        // A password problem gets one diagnostic with the storage code as its native code. Other
        // failures get two: the table that could not be opened, then the storage layer's own
        // message.
        if (rc == kTamInvalidPassword) {
            postText(stmt, kMsgPasswordState, kTextMissingPassword, tableName, nullptr,
                     kTamInvalidPassword);
        } else {
            postText(stmt, kMsgGeneralError, kTextUnableToOpen, tableName);
            postStorage(stmt, rc);
        }
        return -1;
    }
    *cursor = opened;
    // Without a record nothing in tableRefs refers to the cursor, so the caller has to give it
    // back. rcTblReleaseOne does that and leaves a kept-open cursor alone.
    if (!makeRecord) return 0;
    TableRefInfo record{};
    if (rcTblInitRef(stmt, &record, tableName, correlationName, openPath.c_str(), extension,
                     session, opened, nullptr, kTableRefBase) != 0) {
        // A cursor that never became a reference is closed here; a stored one by the close.
        if (!rcTblFindOpen(stmt, openPath.c_str(), tableName, extension, correlationName)) {
            bool stored = false;
            for (uint32_t i = 0; i < rcListCount(stmt->tableRefs); ++i)
                stored = stored ||
                         static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, i))->cursor == opened;
            if (!stored) TamCloseCursor(session, opened);
        }
        return failClosed(stmt, cursor);
    }
    return 0;
}

// Fills the record, appends it to stmt->tableRefs and loads its columns. Returns 0, or 65535 with
// the error posted. After a late failure the stored reference stays in the list, so the caller
// must run rcTblCloseAll, as openView and rcTblOpen do through failClosed.
uint16_t rcTblInitRef(Statement* stmt, TableRefInfo* record, const char* tableName,
                      const char* correlationName, const char* path, const char* extension,
                      TamSession* session, TamCursor* cursor, TableRefInfo** out, uint32_t kind) {
    if (out) *out = nullptr;
    const std::string full = fullName(stmt, tableName, extension);
    record->kind = kind;
    if (!tableName || std::strlen(tableName) > kTableRefNameMax) {
        rcStmtAddError(stmt, kMsgInvalidTable, 0, nullptr);
        return 65535;
    }
    if (correlationName && std::strlen(correlationName) > kTableRefCorrelationMax) {
        rcStmtAddError(stmt, kMsgAliasTooLong, 0, nullptr);
        return 65535;
    }
    copyField(record->tableName, tableName, kTableRefNameMax);
    copyField(record->correlationName, correlationName, kTableRefCorrelationMax);
    copyField(record->path, path, kTableRefPathMax);
    copyField(record->extension, extension, kTableRefExtensionMax);
    record->session = session;
    record->cursor = cursor;
    // Names are folded to upper case only when table names ignore case and the storage layer asks
    // for it. Path and extension stay as written.
    if (!caseTables(stmt) && (stmt->storage.flags & kDrmFlagUpperNames)) {
        rcCpUpperString(record->tableName);
        rcCpUpperString(record->correlationName);
    }
    // A view has no cursor to ask, so its row count stays at the initial value.
    if (kind == kTableRefBase || kind == kTableRefJoin) {
        TamTableStatsDesc stats{};
        int32_t rc = TamGetTableStats(session, cursor, &stats, kTamTableStatsDescSize);
        if (rc != 0) {
            postText(stmt, kMsgGeneralError, kTextUnableToOpen, full.c_str());
            postStorage(stmt, rc);
            return 65535;
        }
        record->rowCount = stats.recordCount;
    }
    if (!stmt->tableRefs && rcTblListCreate(stmt) < 0) return 65535;
    // keepOpen is set before the append so that the stored copy carries it; rcTblCloseAll then
    // leaves the cursor to openTables. Join references are not remembered and are closed with the
    // statement's other tables.
    if (stmt->keepTablesOpen && kind != kTableRefJoin) {
        record->keepOpen = 1;
        if (rcTblRememberOpen(stmt, record) < 0) return 65535;
    }
    // The column lists are created on the stored copy, so a failed append leaks nothing.
    if (rcListAppend(stmt->tableRefs, record) != kListOk) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return 65535;
    }
    // From here on work goes to the stored element: the columns keep a pointer to their reference,
    // and the caller's record is a local that soon goes away.
    auto* stored =
        static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, rcListCount(stmt->tableRefs) - 1));
    stored->columns = rcListCreate(kColumnGrowth, sizeof(TableRefColumn), 1, 0);
    stored->sortedColumns = rcListCreate(kColumnGrowth, sizeof(TableRefColumn*), 1, 0);
    if (!stored->columns || !stored->sortedColumns) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return 65535;
    }
    if (rcTblLoadColumns(stmt, stored) < 0) return 65535;
    if (out) *out = stored;
    return 0;
}

int16_t rcTblLoadColumns(Statement* stmt, TableRefInfo* ref) {
    if (ref->kind == kTableRefView) return rcTblLoadViewColumns(stmt, ref);
    TamColumnListDesc list{};
    int32_t rc =
        TamOpenColumnList(ref->session, ref->cursor, nullptr, &list, kTamColumnListDescSize);
    if (rc < 0) {
        // A failed call may still have opened the list's cursor, so it is closed here too.
        if (list.pin) TamCloseCursor(ref->session, list.pin);
        postStorage(stmt, rc);
        return -1;
    }
    uint32_t count = 0;
    int16_t result = rcTblAddColumn(stmt, ref, &list, &count);
    // Rows that were skipped don't count, so a list with nothing else is also reported as empty.
    // The message doesn't change the result, which stays 0.
    if (result == 0 && count == 0)
        postText(stmt, kMsgInvalidTable, kTextTableEmpty, ref->tableName);
    TamCloseCursor(ref->session, list.pin);
    return result;
}

// Asks the view store for columns 0, 1, 2 and so on until it returns a nonzero result. The type
// mapping, length limits and sorting match those of a base table, so lookups need not know which
// kind they search.
int16_t rcTblLoadViewColumns(Statement* stmt, TableRefInfo* ref) {
    char name[kViewNameSize] = {};
    uint16_t sqlType = 0, scale = 0;
    uint32_t octetLength = 0, precision = 0, attributes = 0;
    for (int32_t n = 0;
         ref->view && rcViewColumnInfo(stmt, ref->view, n, name, &sqlType, &octetLength, &precision,
                                       &scale, &attributes) == 0;
         ++n) {
        TableRefColumn column{};
        column.table = ref;
        column.session = ref->session;
        name[kViewNameSize - 1] = '\0';
        if (rcTypeMap(stmt, static_cast<int16_t>(sqlType), &column.sqlType) != 0) {
            postText(stmt, kMsgDriverNotCapable, kTextUnsupportedType, name, ref->tableName);
            return -1;
        }
        // The field has 16 bits: an octet length of 70000 is stored as 65535, and long types then
        // get kLongLength whatever was reported.
        column.length = octetLength > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(octetLength);
        if (column.sqlType == SQL_LONGVARCHAR || column.sqlType == SQL_LONGVARBINARY)
            column.length = kLongLength;
        column.precision = static_cast<uint16_t>(precision);
        column.scale = scale;
        // The view store's attributes are taken over as the column flags directly, while
        // rcTblAddColumn translates the storage bits one by one.
        column.flags = static_cast<uint16_t>(attributes & 0xFFFF);
        if (appendColumn(stmt, ref, &column, name) < 0) return -1;
    }
    // Sorted once after the last append. The searches must use the same compare function and case
    // rule as this sort, or they would miss names.
    rcListSortPtrsLocked(ref->sortedColumns, rcTblColumnCompare, columnCaseRule(stmt));
    return 0;
}

// Walks the rows of the column list, one per column, and appends each one not marked to be
// skipped. count gets the number of those. On an error it returns -1 with the diagnostic posted;
// closing the list's cursor is left to rcTblLoadColumns.
int16_t rcTblAddColumn(Statement* stmt, TableRefInfo* ref, const TamColumnListDesc* list,
                       uint32_t* count) {
    *count = 0;
    TamSession* session = ref->session;
    TamCursor* pin = list->pin;
    // Words of the list whose meaning is the storage layer's: the skip word, the collation
    // and the join attribute.
    const uint32_t skipAttr = list->attribute9;
    const uint32_t collationAttr = list->attribute11;
    const uint32_t joinAttr = list->attribute12;
    // A value of 0 means no limit.
    const uint32_t maxColumns = stmt->engine.maxColumns;
    const uint32_t caseRule = columnCaseRule(stmt);

    int32_t rc = TamFetch(session, pin, kTamFetchFirst);
    // An empty list is not an error here; the caller sees it by count being 0.
    if (rc == kTamNoMoreRows) return 0;
    if (rc != 0) {
        postStorage(stmt, rc);
        return -1;
    }
    for (;;) {
        uint32_t skip = 0;
        if ((rc = readWord(session, pin, skipAttr, 4, &skip)) < 0) {
            postStorage(stmt, rc);
            return -1;
        }
        if (skip == 0) {
            ++*count;
            TableRefColumn column{};
            column.table = ref;
            column.session = session;
            column.cursor = ref->cursor;
            char name[kColumnNameBuffer] = {};
            uint32_t nameLength = 0;
            uint32_t storageType = 0, length = 0, attributes = 0, collation = 0;
            if ((rc = readWord(session, pin, list->number, 4, &column.columnId)) < 0 ||
                (rc = TamGetColumn(session, pin, list->name, name, sizeof name, &nameLength,
                                   SQL_C_CHAR, nullptr, SQL_CHAR)) < 0 ||
                (rc = readWord(session, pin, list->storageType, 4, &storageType)) < 0 ||
                (rc = readWord(session, pin, list->length, 4, &length)) < 0) {
                postStorage(stmt, rc);
                return -1;
            }
            // The reported length may exceed the buffer, so the terminator is put at byte 64 at
            // the latest. A length of 5 puts it at name[5].
            name[nameLength < sizeof name ? nameLength : sizeof name - 1] = '\0';
            // The scan goes over columns because sortedColumns isn't in order until the loop is
            // done. Whether Id and ID clash depends on the column case flag. Join and other kinds
            // may repeat a name.
            if (ref->kind == kTableRefBase) {
                for (uint32_t i = 0; i < rcListCount(ref->columns); ++i) {
                    auto* seen = static_cast<const TableRefColumn*>(rcListAt(ref->columns, i));
                    if (rcStrCompare(seen->name, name, static_cast<int>(caseRule)) == 0) {
                        postText(stmt, kMsgGeneralError, kTextColumnNotUnique, name);
                        return -1;
                    }
                }
            }
            if (static_cast<int16_t>(storageType) == kStorageNumeric) {
                uint32_t precision = 0, scale = 0;
                if ((rc = readWord(session, pin, list->precision, 2, &precision)) < 0 ||
                    (rc = readWord(session, pin, list->scale, 2, &scale)) < 0) {
                    postStorage(stmt, rc);
                    return -1;
                }
                column.precision = static_cast<uint16_t>(precision);
                column.scale = static_cast<uint16_t>(scale);
            }
            if (rcTypeFromDrmType(stmt, static_cast<int16_t>(storageType), &column.sqlType) != 0) {
                postText(stmt, kMsgDriverNotCapable, kTextUnsupportedType, name, ref->tableName);
                return -1;
            }
            column.length = length > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(length);
            if (column.sqlType == SQL_LONGVARCHAR || column.sqlType == SQL_LONGVARBINARY)
                column.length = kLongLength;
            if ((rc = readWord(session, pin, list->flags, 4, &attributes)) < 0 ||
                (rc = readWord(session, pin, collationAttr, 4, &collation)) < 0 ||
                (ref->kind == kTableRefJoin &&
                 (rc = readWord(session, pin, joinAttr, 4, &column.joinAttr)) < 0)) {
                postStorage(stmt, rc);
                return -1;
            }
            // The storage bits and column flags have crossed numbers: storage bit 0x400 sets
            // kColumnFlag20 and storage bit 0x20 sets kColumnFlag400. Attributes of 0x24 therefore
            // give kColumnFlag400 on a column that isn't nullable.
            if (attributes & kAttrBit400) column.flags |= kColumnFlag20;
            if (attributes & kAttrBit20)
                column.flags |= kColumnFlag400;
            else
                column.flags &= static_cast<uint16_t>(~kColumnFlag400);
            // The sense is reversed: storage marks the columns that may not be null, the flag
            // marks those that may.
            if (attributes & kAttrNotNullable)
                column.flags &= static_cast<uint16_t>(~kColumnNullable);
            else
                column.flags |= kColumnNullable;
            column.collation = collation;
            column.valid = 1;
            if (appendColumn(stmt, ref, &column, name) < 0) return -1;
        }
        rc = TamFetch(session, pin, kTamFetchNext);
        if (rc != 0 && rc != kTamNoMoreRows) {
            postStorage(stmt, rc);
            return -1;
        }
        if (maxColumns && *count + 1 >= maxColumns) {
            rcStmtPostError(stmt, TamErrorMessageId(kTooManyColumns), kTooManyColumns, nullptr);
            break;
        }
        if (rc == kTamNoMoreRows) break;
    }
    // Also reached when the column limit ends the loop early, so the columns read so far can be
    // searched.
    rcListSortPtrsLocked(ref->sortedColumns, rcTblColumnCompare, caseRule);
    return 0;
}

// The result type depends on the arguments: a TableRefInfo when columnName is null, else a
// TableRefColumn. If a matching reference lacks the column, the search goes on with the next one.
void* rcTblFindRef(Statement* stmt, const char* name, const char* columnName) {
    if (!name) return nullptr;
    const uint32_t caseRule = columnCaseRule(stmt);
    for (uint32_t i = 0; i < rcListCount(stmt->tableRefs); ++i) {
        auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, i));
        if (!sameName(stmt, refName(ref), name, kDrmFlagCaseTables)) continue;
        if (!columnName) return ref;
        // The compare function reads nothing but the name, so a key with just that set is enough.
        // The search takes the address of a pointer because the elements of sortedColumns are
        // pointers.
        TableRefColumn key{};
        key.name = const_cast<char*>(columnName);
        TableRefColumn* keyPointer = &key;
        auto* found = static_cast<TableRefColumn**>(
            rcListSearchPtrsLocked(ref->sortedColumns, &keyPointer, rcTblColumnCompare, caseRule));
        if (found) return *found;
    }
    return nullptr;
}

// Returns 0 when at least two references hold the column. A result of 1 doesn't prove that the
// column exists: a name held by no table gives 1, as does a statement with fewer than two tables,
// where nothing is looked up.
uint32_t rcTblColumnIsUnique(const char* columnName, Statement* stmt) {
    const uint32_t count = rcListCount(stmt->tableRefs);
    if (count < 2) return 1;
    const uint32_t caseRule = columnCaseRule(stmt);
    uint32_t holders = 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, i));
        TableRefColumn key{};
        key.name = const_cast<char*>(columnName);
        TableRefColumn* keyPointer = &key;
        if (rcListSearchPtrsLocked(ref->sortedColumns, &keyPointer, rcTblColumnCompare, caseRule))
            if (++holders > 1) return 0;
    }
    return 1;
}

// A plain scan, since the sorted list is ordered by name and not by id. A null reference gives
// null.
TableRefColumn* rcTblFindColumnById(const TableRefInfo* ref, uint32_t columnId) {
    for (uint32_t i = 0; ref && i < rcListCount(ref->columns); ++i) {
        auto* column = static_cast<TableRefColumn*>(rcListAt(ref->columns, i));
        if (column->columnId == columnId) return column;
    }
    return nullptr;
}

// Order of sortedColumns, for both sorting and searching. The case rule comes from rcSortContext
// instead of a parameter, so it must be set to the same rule for both.
int rcTblColumnCompare(const void* a, const void* b) {
    // Each slot holds the address of a sortedColumns element, which holds a column pointer.
    const TableRefColumn* left = **static_cast<TableRefColumn* const* const*>(a);
    const TableRefColumn* right = **static_cast<TableRefColumn* const* const*>(b);
    return rcStrCompare(left->name, right->name, static_cast<int>(rcSortContext));
}

// Drops all references and their column lists, and closes the cursors they own. Cursors marked
// keepOpen belong to openTables and survive as long as keepTablesOpen is set.
void rcTblCloseAll(Statement* stmt) {
    List* refs = stmt->tableRefs;
    Connection* con = connectionOf(stmt);
    for (uint32_t i = 0; i < rcListCount(refs); ++i) {
        auto* ref = static_cast<TableRefInfo*>(rcListAt(refs, i));
        if (con) rcTspCommitWrapped(con);
        if (ref->cursor && ref->session &&
            (ref->kind == kTableRefBase || ref->kind == kTableRefJoin))
            TamSetIndex(ref->session, ref->cursor, "");
        if (!ref->keepOpen && ref->cursor && ref->session && ref->kind != kTableRefView) {
            TamCloseCursor(ref->session, ref->cursor);
            // A procedure's result columns read through its cursor, which this closed.
            if (stmt->procCall && stmt->procCall->procCursor == ref->cursor)
                rcPrcDetachCursor(stmt);
        }
        ref->cursor = nullptr;
        // The column lists hang on the reference alone, so they must go before the list of
        // references is destroyed below.
        destroyList(&ref->columns);
        destroyList(&ref->sortedColumns);
        ref->indexes = nullptr;
    }
    destroyList(&stmt->tableRefs);
    // With the option off, entries left from when it was on are closed now too.
    if (!stmt->keepTablesOpen) dropOpenTables(stmt);
}

// With all set, closes every kept table. Otherwise it closes those whose inUse mark is still 0,
// meaning the last rcTblOpenAll cleared it and no reference has set it again.
void rcTblReleaseAll(Statement* stmt, uint32_t all) {
    List* open = stmt->engine.openTables;
    if (!open) return;
    if (all) {
        dropOpenTables(stmt);
        return;
    }
    TamSession* session = sessionOf(stmt);
    // Runs from the end so that a deletion doesn't shift entries still to be visited. For three
    // entries i takes 2, 1 and 0, and the test before the decrement ends the loop without using a
    // wrapped index.
    for (uint32_t i = rcListCount(open); i-- > 0;) {
        auto* entry = static_cast<OpenTableEntry*>(rcListAt(open, i));
        if (entry->inUse) continue;
        if (entry->cursor && session) TamCloseCursor(session, entry->cursor);
        entry->cursor = nullptr;
        rcListDelete(open, i);
    }
}

// Closes a cursor that was opened without a record. One found in openTables is left open, because
// its entry still owns it and a later open may reuse it.
void rcTblReleaseOne(Statement* stmt, TamCursor* cursor) {
    if (!cursor) return;
    List* open = stmt->engine.openTables;
    for (uint32_t i = 0; i < rcListCount(open); ++i)
        if (static_cast<OpenTableEntry*>(rcListAt(open, i))->cursor == cursor) return;
    if (TamSession* session = sessionOf(stmt)) TamCloseCursor(session, cursor);
}

// The alias is part of the match, so EMP A and EMP B in one statement get separate entries and
// cursors, each with its own position. The path follows the case flag for qualifiers, the other
// parts the one for tables.
OpenTableEntry* rcTblFindOpen(Statement* stmt, const char* path, const char* tableName,
                              const char* extension, const char* correlationName) {
    List* open = stmt->engine.openTables;
    for (uint32_t i = 0; i < rcListCount(open); ++i) {
        auto* entry = static_cast<OpenTableEntry*>(rcListAt(open, i));
        if (sameName(stmt, entry->path, path, kDrmFlagCaseQualifiers) &&
            sameName(stmt, entry->tableName, tableName, kDrmFlagCaseTables) &&
            sameName(stmt, entry->extension, extension, kDrmFlagCaseTables) &&
            sameName(stmt, entry->correlationName, correlationName, kDrmFlagCaseTables))
            return entry;
    }
    return nullptr;
}

int16_t rcTblRememberOpen(Statement* stmt, const TableRefInfo* ref) {
    if (OpenTableEntry* entry =
            rcTblFindOpen(stmt, ref->path, ref->tableName, ref->extension, ref->correlationName)) {
        // The cursor isn't replaced: rcTblOpen looks for a kept entry first, so the reference
        // already uses the cursor of this one.
        entry->inUse = 1;
        return 0;
    }
    if (!stmt->engine.openTables) {
        stmt->engine.openTables = rcListCreate(kOpenTableGrowth, sizeof(OpenTableEntry), 1, 0);
        if (!stmt->engine.openTables) {
            rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
            return -1;
        }
    }
    OpenTableEntry entry{};
    copyField(entry.path, ref->path, kTableRefOpenPathMax);
    copyField(entry.tableName, ref->tableName, kTableRefNameMax);
    copyField(entry.extension, ref->extension, kTableRefExtensionMax);
    copyField(entry.correlationName, ref->correlationName, kTableRefCorrelationMax);
    // The reference and the entry now share the cursor, and the entry owns it. That is why
    // rcTblInitRef sets keepOpen before calling this.
    entry.cursor = ref->cursor;
    entry.inUse = 1;
    if (rcListAppend(stmt->engine.openTables, &entry) != kListOk) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    return 0;
}
