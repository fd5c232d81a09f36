// SQLForeignKeys, SQLTablePrivileges and SQLColumnPrivileges. Each is a sorted catalog result
// built through odbc/catalog_result.h from the storage layer's foreign-key or privilege list;
// a storage layer that does not announce the feature gets "S1C00Driver not capable." before
// anything is opened. Codes the storage layer gives outside the known ones write NULL.
#include "odbc/catalog_privileges.h"

#include <sqlext.h>

#include <cstring>
#include <string>

#include "common/messages.h"
#include "common/trace.h"
#include "compiler/statement.h"
#include "odbc/catalog_cursors.h"
#include "odbc/catalog_keys.h"
#include "odbc/catalog_result.h"
#include "odbc/catalog_tables.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/storage_info.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"

namespace {

// Each rcApi function packs its name arguments and passes them to rcCatBodyWithArgs, which calls a
// builder with the copies. The builder checks the capability flag, defines the value slots, opens
// a storage list on its first row and sets the fetch source. It then gives a row source to
// rcCatBuildResult, which calls it for each row and sorts the result, and finishBuild closes the
// cursors. They share stmt->catalog: the slots, the cursors in work, and endFlag. A row source
// copies the row the list stands on and then fetches ahead, so endFlag set in one call ends the
// result at the next.
constexpr uint32_t kTableModeResultSet = 4;
// A storage answer that rcCatColumnPrivileges takes as an empty result instead of posting it as a
// failure.
constexpr int32_t kNoColumn = -1305;

// The position of an entry is the slot number the row source writes, so the order here and the
// numbers in rcCatForeignKeyRows must change together. Each slot gets one byte more than the
// length: 129 gives a buffer of 130.
constexpr CatalogColumnSpec kForeignKeySpecs[13] = {
    {SQL_VARCHAR, 129}, {SQL_VARCHAR, 2},  {SQL_VARCHAR, 65}, {SQL_VARCHAR, 65}, {SQL_VARCHAR, 129},
    {SQL_VARCHAR, 2},   {SQL_VARCHAR, 65}, {SQL_VARCHAR, 65}, {SQL_SMALLINT, 2}, {SQL_SMALLINT, 2},
    {SQL_SMALLINT, 2},  {SQL_VARCHAR, 65}, {SQL_VARCHAR, 65}};
// Slot 5 holds the privilege and slot 6 the grantable word. The sort keys of this result in
// odbc/catalog_result.cpp are slots 2 and 5, so moving a column means changing them too.
constexpr CatalogColumnSpec kTablePrivilegeSpecs[7] = {
    {SQL_VARCHAR, 129}, {SQL_VARCHAR, 2},  {SQL_VARCHAR, 65}, {SQL_VARCHAR, 129},
    {SQL_VARCHAR, 129}, {SQL_VARCHAR, 65}, {SQL_VARCHAR, 4}};
// The column name takes slot 3, which moves the privilege to slot 6 and the grantable word to slot
// 7. The sort keys are slots 3 and 6.
constexpr CatalogColumnSpec kColumnPrivilegeSpecs[8] = {
    {SQL_VARCHAR, 129}, {SQL_VARCHAR, 2},   {SQL_VARCHAR, 65}, {SQL_VARCHAR, 65},
    {SQL_VARCHAR, 129}, {SQL_VARCHAR, 129}, {SQL_VARCHAR, 65}, {SQL_VARCHAR, 4}};

// The index is not checked, so rcCatDefineColumns must already have made the slot.
CatalogValueSlot& slot(Statement* stmt, int i) { return stmt->catalog.slots[i]; }

// A text attribute of the list's current row into slot i (NULL when the storage layer answers
// NULL). 0 or the storage failure.
int32_t readSlotText(Statement* stmt, TamCursor* pin, uint32_t attribute, int i) {
    CatalogValueSlot& s = slot(stmt, i);
    // The slots are reused for every row, so the last row's text is wiped before a shorter one is
    // read.
    std::memset(s.buffer, 0, s.bufferSize);
    uint32_t length = 0;
    int32_t rc = TamGetColumn(rcCatSessionOf(stmt), pin, attribute, s.buffer, s.bufferSize, &length,
                              SQL_C_CHAR, nullptr, SQL_CHAR);
    // Tested before the general failure check, so that a NULL becomes a NULL slot and not a posted
    // error.
    if (rc == kTamNullValue) {
        rcCatSetNull(s);
        return 0;
    }
    if (rc < 0) return rc;
    // The terminator goes after the value, or into the last byte when the value fills the buffer:
    // with 66 bytes, a reported length of 70 puts it at index 65.
    s.buffer[length < s.bufferSize ? length : s.bufferSize - 1u] = '\0';
    s.sqlType = SQL_VARCHAR;
    // The length is measured up to the first zero byte, not taken from the storage layer, and
    // putRow stores that many bytes.
    s.length = static_cast<int32_t>(std::strlen(s.buffer));
    return 0;
}

// A 2-byte code of the list's current row; *isNull when the storage layer answers NULL.
int32_t readCode(Statement* stmt, TamCursor* pin, uint32_t attribute, int16_t* code, bool* isNull) {
    // The value is read as two bytes and joined low byte first: 2 then 0 gives the code 2.
    uint8_t bytes[2] = {};
    uint32_t length = 0;
    *isNull = false;
    int32_t rc = TamGetColumn(rcCatSessionOf(stmt), pin, attribute, bytes, sizeof bytes, &length,
                              SQL_C_SHORT, nullptr, SQL_SMALLINT);
    // The code is left as it was on NULL, so a caller must look at isNull or have set a default
    // beforehand.
    if (rc == kTamNullValue) {
        *isNull = true;
        return 0;
    }
    if (rc < 0) return rc;
    *code = static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
    return 0;
}

// Code 3 is DELETE for a table, but a column row gets no text for it, because a delete applies to
// whole rows. A null return makes the caller write NULL.
const char* privilegeText(int16_t code, bool columns) {
    switch (code) {
        case 0: return "SELECT";
        case 1: return "INSERT";
        case 2: return "UPDATE";
        case 3: return columns ? nullptr : "DELETE";
        case 4: return "REFERENCES";
        default: return nullptr;
    }
}

// Zero means YES here and 1 means NO, the reverse of a usual truth value.
const char* grantableText(int16_t code) { return code == 0 ? "YES" : code == 1 ? "NO" : nullptr; }

// The privilege and grantable slots of a privilege row. Unknown codes give NULL. 0 or the
// storage failure.
int32_t privilegeSlots(Statement* stmt, TamCursor* pin, uint32_t privilegeAttr,
                       uint32_t grantableAttr, int privilegeSlot, bool columns) {
    int16_t code = 0;
    bool isNull = false;
    int32_t rc = readCode(stmt, pin, privilegeAttr, &code, &isNull);
    if (rc < 0) return rc;
    // A NULL code and an unknown code both end as a null text and so as a NULL slot.
    const char* text = isNull ? nullptr : privilegeText(code, columns);
    if (text)
        rcCatSetText(slot(stmt, privilegeSlot), text, SQL_VARCHAR);
    else
        rcCatSetNull(slot(stmt, privilegeSlot));
    // The same code variable is used again. When this read answers NULL it still holds the
    // privilege code, which is why isNull is tested before grantableText is called.
    if ((rc = readCode(stmt, pin, grantableAttr, &code, &isNull)) < 0) return rc;
    text = isNull ? nullptr : grantableText(code);
    // The grantable word belongs in the slot after the privilege: 5 and 6 for table rows, 6 and 7
    // for column rows.
    if (text)
        rcCatSetText(slot(stmt, privilegeSlot + 1), text, SQL_VARCHAR);
    else
        rcCatSetNull(slot(stmt, privilegeSlot + 1));
    return 0;
}

// The builders call this first of all, so the slots and result columns of the statement are still
// untouched when it returns -1.
int16_t notCapable(Statement* stmt) {
    rcStmtAddError(stmt, kMsgDriverNotCapable, 0, nullptr);
    return -1;
}

// The last step of the three builders, reached with the value of rcCatBuildResult or with -1 after
// a posted storage failure. It must run after the build, because the row sources read through
// these cursors and the foreign-key sort order depends on which are open.
int16_t finishBuild(Statement* stmt, int16_t built) {
    // Every row is in the sorter: the lists and cursors go at once.
    rcCatCloseTables(stmt);
    // The closers skip null cursors and clear the ones they release, so all three can run
    // whichever builder was at work, although two of them name the same table cursor.
    rcCatCloseForeignKeys(stmt);
    rcCatClosePrivileges(stmt);
    // Only 0 and 1 mean a usable result. Otherwise the fetch source is cleared, so that rcCatFetch
    // answers -1 and does not look for a sorter.
    if (built != 0 && built != 1) {
        rcStmtClearResultKind(stmt);
        return built;
    }
    // The row source left endFlag at 1 when it ran out of rows. rcCatFetchSorted tests the same
    // flag first, so without this reset the sorted result would look empty.
    stmt->catalog.endFlag = 0;
    return built;
}

// Tells an argument given as an empty string from an absent one. Null sets no restriction, while
// an empty string makes the builders return no rows.
bool givenEmpty(const char* text) { return text && !text[0]; }

}  // namespace

// ---- Row sources ----

int16_t rcCatForeignKeyRows(Statement* stmt) {
    CatalogResult& result = stmt->catalog;
    CatalogWork& work = result.work;
    // The builder leaves endFlag at 1 unless the list stands on a row, so below this line there is
    // a row to read.
    if (result.endFlag) return 100;
    TamCursor* pin = work.foreignKeys.pin;
    const uint32_t* a = work.foreignKeys.words;  // attribute n is a[n - 1]
    const char* current = stmt->connection ? rcConGetQualifier(stmt->connection) : "";
    // Slots 0 and 4 are the qualifiers of the primary-key and foreign-key tables. Each falls back
    // to the connection's current one when its work field is empty.
    rcCatSetText(slot(stmt, 0), work.qualifier[0] ? work.qualifier : current, SQL_VARCHAR);
    rcCatSetNull(slot(stmt, 1));
    rcCatSetText(slot(stmt, 4), work.qualifier2[0] ? work.qualifier2 : current, SQL_VARCHAR);
    rcCatSetNull(slot(stmt, 5));
    int32_t rc = 0;
    int16_t code = 0;
    bool isNull = false;
    // The chain stops at the first failing read, and rc then holds that failure for the message.
    if ((rc = readSlotText(stmt, pin, a[0], 2)) < 0 ||
        (rc = readSlotText(stmt, pin, a[1], 3)) < 0 ||
        (rc = readSlotText(stmt, pin, a[2], 6)) < 0 ||
        (rc = readSlotText(stmt, pin, a[3], 7)) < 0 ||
        (rc = readCode(stmt, pin, a[4], &code, &isNull)) < 0)
        return rcCatPostStorage(stmt, rc);
    // The storage layer's column number counts from 0 and the catalog's from 1, so a stored 0 is
    // written as 1.
    rcCatSetShort(slot(stmt, 8), static_cast<int16_t>(code + 1));
    // Attributes 6 and 7, at a[5] and a[6], are the update and delete rules and go to slots 9 and
    // 10.
    for (int i = 0; i < 2; ++i) {
        if ((rc = readCode(stmt, pin, a[5 + i], &code, &isNull)) < 0)
            return rcCatPostStorage(stmt, rc);
        // ODBC numbers these rules 0 to 2 from SQL_CASCADE to SQL_SET_NULL. A code of 3 or a
        // negative one gives NULL.
        if (isNull || code < SQL_CASCADE || code > SQL_SET_NULL)
            rcCatSetNull(slot(stmt, 9 + i));
        else
            rcCatSetShort(slot(stmt, 9 + i), code);
    }
    if ((rc = readSlotText(stmt, pin, a[7], 11)) < 0 ||
        (rc = readSlotText(stmt, pin, a[8], 12)) < 0)
        return rcCatPostStorage(stmt, rc);
    // The row is already in the slots, so the end found here only sets the flag. The call still
    // returns 0, and the next one returns 100.
    rc = TamFetch(rcCatSessionOf(stmt), pin, kTamFetchNext);
    if (rc == kDrmNoMoreItems)
        result.endFlag = 1;
    else if (rc < 0)
        return rcCatPostStorage(stmt, rc);
    return 0;
}

int16_t rcCatTablePrivilegeRows(Statement* stmt) {
    CatalogResult& result = stmt->catalog;
    CatalogWork& work = result.work;
    if (result.endFlag) return 100;
    TamSession* session = rcCatSessionOf(stmt);
    // An open privilege list means that the current table still has rows. The loop runs only
    // between tables and passes over those that cannot be opened or have no privileges.
    while (!work.privileges.pin) {
        if (work.tableState == kCatTableNext) {
            // Zero for both slots asks for a match against the table pattern, not for one exact
            // name.
            const int16_t next = rcCatNextTable(stmt, 0, 0);
            if (next < 0) return -1;
            if (next != 0) {
                result.endFlag = 1;
                return 100;
            }
        }
        // Closed before the open below writes a new cursor into work.tableCursor, which would
        // otherwise lose the old one.
        rcCatClosePrivileges(stmt);
        // rcCatNextTable looks one entry ahead, so the state already tells whether this is the
        // last table of the list.
        const bool last = work.tableState == kCatTableLast;
        int32_t rc = TamOpenCursor(session, nullptr, work.qualifier, work.currentTable, 0, 0,
                                   kTableModeResultSet, &work.tableCursor);
        if (rc == 0) {
            rc = TamOpenTablePrivilegeList(session, work.tableCursor, &work.privileges,
                                           sizeof work.privileges);
            if (rc == 0) rc = TamFetch(session, work.privileges.pin, kTamFetchFirst);
            // The list stays open on its first privilege, and the code after the loop reads it
            // from there.
            if (rc == 0) break;
            if (rc != kDrmNoMoreItems) return rcCatPostStorage(stmt, rc);
        } else {
            // A table that cannot be opened is skipped: its diagnostics are removed, so that one
            // such table does not fail the whole result.
            work.tableCursor = nullptr;
            rcClearErrors(nullptr, nullptr, stmt);
        }
        rcCatClosePrivileges(stmt);
        if (last) {
            result.endFlag = 1;
            return 100;
        }
        // Without this the next turn would open the same table again, since rcCatNextTable moves
        // only in this state.
        work.tableState = kCatTableNext;
    }
    TamCursor* pin = work.privileges.pin;
    const uint32_t* a = work.privileges.words;
    rcCatSetText(slot(stmt, 0), rcCatShownQualifier(stmt), SQL_VARCHAR);
    rcCatSetNull(slot(stmt, 1));
    int32_t rc = 0;
    if ((rc = readSlotText(stmt, pin, a[0], 2)) < 0 ||
        (rc = readSlotText(stmt, pin, a[1], 3)) < 0 ||
        (rc = readSlotText(stmt, pin, a[2], 4)) < 0 ||
        (rc = privilegeSlots(stmt, pin, a[3], a[4], 5, false)) < 0)
        return rcCatPostStorage(stmt, rc);
    // For a table A with two privileges and a last table B with one, the calls return A's first
    // row, A's second row (the list closes), B's row (endFlag is set) and then 100.
    rc = TamFetch(session, pin, kTamFetchNext);
    if (rc == kDrmNoMoreItems) {
        if (work.tableState == kCatTableLast)
            result.endFlag = 1;
        else
            work.tableState = kCatTableNext;
        // Closing clears the pin, which sends the next call back into the loop above for another
        // table.
        rcCatClosePrivileges(stmt);
    } else if (rc < 0) {
        return rcCatPostStorage(stmt, rc);
    }
    return 0;
}

int16_t rcCatColumnPrivilegeRows(Statement* stmt) {
    CatalogResult& result = stmt->catalog;
    CatalogWork& work = result.work;
    if (result.endFlag) return 100;
    TamSession* session = rcCatSessionOf(stmt);
    TamCursor* pin = work.privileges.pin;
    const uint32_t* a = work.privileges.words;
    int32_t rc = 0;
    // Walks the list until a column name fits the pattern. The name is read straight into slot 3,
    // so it is already in place when the loop ends.
    for (;;) {
        if ((rc = readSlotText(stmt, pin, a[1], 3)) < 0) return rcCatPostStorage(stmt, rc);
        if (rcCatColumnMatches(stmt, slot(stmt, 3).buffer, work.columnPattern)) break;
        rc = TamFetch(session, pin, kTamFetchNext);
        if (rc == kDrmNoMoreItems) {
            result.endFlag = 1;
            return 100;
        }
        if (rc < 0) return rcCatPostStorage(stmt, rc);
    }
    rcCatSetText(slot(stmt, 0), rcCatShownQualifier(stmt), SQL_VARCHAR);
    rcCatSetNull(slot(stmt, 1));
    if ((rc = readSlotText(stmt, pin, a[0], 2)) < 0 ||
        (rc = readSlotText(stmt, pin, a[2], 4)) < 0 ||
        (rc = readSlotText(stmt, pin, a[3], 5)) < 0 ||
        (rc = privilegeSlots(stmt, pin, a[4], a[5], 6, true)) < 0)
        return rcCatPostStorage(stmt, rc);
    // Moves past the row just copied. At the end of the list this sets endFlag and still returns
    // 0, so the row is not lost.
    return rcCatStepList(stmt, session, pin);
}

// ---- Builders ----

int16_t rcCatForeignKeys(Statement* stmt, const char* pkQualifier, const char*, const char* pkTable,
                         const char* fkQualifier, const char*, const char* fkTable) {
    if (!(stmt->storage.flags & kDrmFlagForeignKeys)) return notCapable(stmt);
    TamSession* session = rcCatSessionOf(stmt);
    if (session) TamInitCallContext(session, stmt, stmt->connection);
    CatalogWork& work = stmt->catalog.work;
    char pkName[kCatNameSize], fkName[kCatNameSize];
    rcCatTableArgument(pkTable, pkName);
    rcCatTableArgument(fkTable, fkName);
    // This frees the previous result and sets endFlag to 0, so it has to come before the builder
    // sets the flag to 1.
    if (rcCatDefineColumns(stmt, 13, 13, kForeignKeySpecs) != 0) return -1;
    // An empty argument yields an empty result, not an error. The columns are defined all the
    // same, so the application can still describe them.
    bool empty = givenEmpty(pkQualifier) || givenEmpty(pkTable) || givenEmpty(fkQualifier) ||
                 givenEmpty(fkTable);
    // Both calls are made even when the result is already known to be empty, because they also
    // fill the work qualifiers.
    if (!rcCatUseQualifier(stmt, pkQualifier, work.qualifier)) empty = true;
    if (!rcCatUseQualifier(stmt, fkQualifier, work.qualifier2)) empty = true;
    std::memcpy(work.tablePattern, pkName, kCatNameSize);
    std::memcpy(work.tablePattern2, fkName, kCatNameSize);
    rcCatUpperName(stmt, work.tablePattern, kDrmFlagCaseTables);
    rcCatUpperName(stmt, work.tablePattern2, kDrmFlagCaseTables);
    // The result counts as empty until a list stands on its first row. With the flag at 1 the row
    // source answers 100 at once.
    stmt->catalog.endFlag = 1;
    if (!empty && session) {
        bool opened = true;
        // Only a table that was named is opened. A named table that cannot be opened gives an
        // empty result, and the second open is then not tried.
        if (pkTable && TamOpenCursor(session, nullptr, work.qualifier, pkName, 0, 0,
                                     kTableModeResultSet, &work.tableCursor) != 0) {
            work.tableCursor = nullptr;
            opened = false;
        }
        if (opened && fkTable &&
            TamOpenCursor(session, nullptr, work.qualifier2, fkName, 0, 0, kTableModeResultSet,
                          &work.secondCursor) != 0) {
            work.secondCursor = nullptr;
            opened = false;
        }
        if (opened) {
            int32_t rc = TamOpenForeignKeyList(session, work.tableCursor, work.secondCursor,
                                               &work.foreignKeys, sizeof work.foreignKeys);
            if (rc >= 0) rc = TamFetch(session, work.foreignKeys.pin, kTamFetchFirst);
            if (rc < 0 && rc != kDrmNoMoreItems)
                return finishBuild(stmt, rcCatPostStorage(stmt, rc));
            // The end of the list at the first fetch is a valid empty result. Any other negative
            // code was posted above.
            stmt->catalog.endFlag = rc == kDrmNoMoreItems ? 1 : 0;
        }
    }
    // Set before the build, because rcCatBuildResult picks the sort keys by the fetch source.
    rcStmtSetResultKind(stmt, kFetchSourceForeignKeys);
    return finishBuild(stmt, rcCatBuildResult(stmt, kForeignKeySpecs, 13, rcCatForeignKeyRows));
}

int16_t rcCatTablePrivileges(Statement* stmt, const char* qualifier, const char*,
                             const char* tablePattern) {
    if (!(stmt->storage.flags & kDrmFlagTablePrivileges)) return notCapable(stmt);
    TamSession* session = rcCatSessionOf(stmt);
    if (session) TamInitCallContext(session, stmt, stmt->connection);
    CatalogWork& work = stmt->catalog.work;
    char pattern[kCatNameSize];
    // An absent table name means every table, so it becomes the pattern that matches any name.
    rcCatTableArgument(tablePattern ? tablePattern : "%", pattern);
    const bool emptyQualifier = givenEmpty(qualifier);
    if (emptyQualifier) pattern[0] = '\0';
    if (rcCatDefineColumns(stmt, 7, 7, kTablePrivilegeSpecs) != 0) return -1;
    const bool passes = rcCatUseQualifier(stmt, qualifier, work.qualifier);
    std::memcpy(work.tablePattern, pattern, kCatNameSize);
    rcCatUpperName(stmt, work.tablePattern, kDrmFlagCaseTables);
    stmt->catalog.endFlag = 1;
    if (!emptyQualifier && passes && session) {
        // The table list must stand on its first entry, since rcCatNextTable reads the current
        // entry before it fetches the next.
        int32_t rc = TamOpenTableList(session, work.qualifier, 0, 0, 0, &work.tableList,
                                      sizeof work.tableList);
        if (rc >= 0) rc = TamFetch(session, work.tableList.pin, kTamFetchFirst);
        if (rc < 0 && rc != kDrmNoMoreItems) return finishBuild(stmt, rcCatPostStorage(stmt, rc));
        stmt->catalog.endFlag = rc == kDrmNoMoreItems ? 1 : 0;
    }
    // Makes the first call of the row source take a table from the list.
    work.tableState = kCatTableNext;
    rcStmtSetResultKind(stmt, kFetchSourceTablePrivileges);
    return finishBuild(stmt,
                       rcCatBuildResult(stmt, kTablePrivilegeSpecs, 7, rcCatTablePrivilegeRows));
}

int16_t rcCatColumnPrivileges(Statement* stmt, const char* qualifier, const char*,
                              const char* table, const char* columnPattern) {
    if (!(stmt->storage.flags & kDrmFlagColumnPrivileges)) return notCapable(stmt);
    TamSession* session = rcCatSessionOf(stmt);
    if (session) TamInitCallContext(session, stmt, stmt->connection);
    CatalogWork& work = stmt->catalog.work;
    char name[kCatNameSize];
    rcCatTableArgument(table, name);
    const bool noTable = givenEmpty(qualifier) || !name[0];
    if (rcCatDefineColumns(stmt, 8, 8, kColumnPrivilegeSpecs) != 0) return -1;
    const bool passes = rcCatUseQualifier(stmt, qualifier, work.qualifier);
    std::memcpy(work.tablePattern, name, kCatNameSize);
    rcCatUpperName(stmt, work.tablePattern, kDrmFlagCaseTables);
    // The pattern is kept for the row source, which checks every column name against it. An absent
    // one matches all columns.
    rcCatCopyText(work.columnPattern, columnPattern ? columnPattern : "%", kCatNameSize);
    rcCatUpperName(stmt, work.columnPattern, kDrmFlagCaseColumns);
    stmt->catalog.endFlag = 1;
    if (!noTable && passes && session &&
        TamOpenCursor(session, nullptr, work.qualifier, name, 0, 0, kTableModeResultSet,
                      &work.tableCursor) == 0) {
        // A plain name is passed down so that the storage layer lists only that column. With
        // wildcards, or no pattern, it lists all columns and the row source picks out the matching
        // ones.
        const bool wildcards =
            !columnPattern || rcPatternHasWildcards(stmt->connection, columnPattern);
        int32_t rc = TamOpenColumnPrivilegeList(session, work.tableCursor,
                                                wildcards ? nullptr : columnPattern,
                                                &work.privileges, sizeof work.privileges);
        if (rc >= 0) rc = TamFetch(session, work.privileges.pin, kTamFetchFirst);
        // The end of the list and an unknown column both give an empty result. Other failures are
        // posted and end the build.
        if (rc < 0 && rc != kDrmNoMoreItems && rc != kNoColumn)
            return finishBuild(stmt, rcCatPostStorage(stmt, rc));
        stmt->catalog.endFlag = rc < 0 ? 1 : 0;
    } else {
        work.tableCursor = nullptr;
    }
    rcStmtSetResultKind(stmt, kFetchSourceColumnPrivileges);
    return finishBuild(stmt,
                       rcCatBuildResult(stmt, kColumnPrivilegeSpecs, 8, rcCatColumnPrivilegeRows));
}

// ---- Bodies ----

SQLRETURN rcApiForeignKeys(Statement* stmt, SQLCHAR* pkQualifier, SQLSMALLINT pkQualifierLength,
                           SQLCHAR* pkOwner, SQLSMALLINT pkOwnerLength, SQLCHAR* pkTable,
                           SQLSMALLINT pkTableLength, SQLCHAR* fkQualifier,
                           SQLSMALLINT fkQualifierLength, SQLCHAR* fkOwner,
                           SQLSMALLINT fkOwnerLength, SQLCHAR* fkTable, SQLSMALLINT fkTableLength) {
    // The order of the entries sets the indexes of the copies: c[0] to c[2] are the primary-key
    // side and c[3] to c[5] the foreign-key side.
    const CatArgSpec args[] = {{pkQualifier, pkQualifierLength, kCatArgQualifier},
                               {pkOwner, pkOwnerLength, kCatArgOwner},
                               {pkTable, pkTableLength, kCatArgTable},
                               {fkQualifier, fkQualifierLength, kCatArgQualifier},
                               {fkOwner, fkOwnerLength, kCatArgOwner},
                               {fkTable, fkTableLength, kCatArgTable}};
    return rcCatBodyWithArgs(stmt, "SQLForeignKeys", kResultForeignKeys, args, 6, "",
                             [&](const char* const* c) {
                                 return rcCatForeignKeys(stmt, c[0], c[1], c[2], c[3], c[4], c[5]);
                             });
}

SQLRETURN rcApiTablePrivileges(Statement* stmt, SQLCHAR* qualifier, SQLSMALLINT qualifierLength,
                               SQLCHAR* owner, SQLSMALLINT ownerLength, SQLCHAR* table,
                               SQLSMALLINT tableLength) {
    const CatArgSpec args[] = {{qualifier, qualifierLength, kCatArgQualifier},
                               {owner, ownerLength, kCatArgOwner},
                               {table, tableLength, kCatArgTable}};
    // The count must equal the entries of args, since the lambda reads one copy for each of them.
    // The owner is passed on, but the builder does not use it.
    return rcCatBodyWithArgs(
        stmt, "SQLTablePrivileges", kResultTablePrivileges, args, 3, "",
        [&](const char* const* c) { return rcCatTablePrivileges(stmt, c[0], c[1], c[2]); });
}

SQLRETURN rcApiColumnPrivileges(Statement* stmt, SQLCHAR* qualifier, SQLSMALLINT qualifierLength,
                                SQLCHAR* owner, SQLSMALLINT ownerLength, SQLCHAR* table,
                                SQLSMALLINT tableLength, SQLCHAR* column,
                                SQLSMALLINT columnLength) {
    const CatArgSpec args[] = {{qualifier, qualifierLength, kCatArgQualifier},
                               {owner, ownerLength, kCatArgOwner},
                               {table, tableLength, kCatArgTable},
                               {column, columnLength, kCatArgColumn}};
    return rcCatBodyWithArgs(
        stmt, "SQLColumnPrivileges", kResultColumnPrivileges, args, 4, "",
        [&](const char* const* c) { return rcCatColumnPrivileges(stmt, c[0], c[1], c[2], c[3]); });
}
