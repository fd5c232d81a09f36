// SQLColumns. The row source walks the table list; for each table whose name matches the
// pattern it opens the table and its column list and gives a row per column whose name
// matches the column pattern, with its SQL type, sizes and nullability, and the column's
// position (counting every column) as a hidden sort key. Tables that cannot be opened are
// left out without a diagnostic.
#include "odbc/catalog_columns.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/trace.h"
#include "compiler/statement.h"
#include "odbc/catalog_cursors.h"
#include "odbc/catalog_keys.h"
#include "odbc/catalog_result.h"
#include "odbc/catalog_tables.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/statement.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"
#include "sql/table_refs.h"
#include "sql/view_store.h"
#include "values/type_lookup.h"
#include "values/type_rules.h"

namespace {

// This code is negative like the real storage errors, so the checks below test for it before the
// general rc < 0 test. Swapping those tests would turn the normal end of a column list into a
// posted error.
constexpr int32_t kNoMoreItems = -1603;
constexpr int32_t kBadPassword = -5005;
constexpr uint32_t kTextPercentQualifier = 11278;  // "% and _ not supported for Directory name."
constexpr uint32_t kTextBadPassword = 11218;       // "Missing or invalid password, table: %s."
constexpr uint32_t kTextUnsupportedType = 11293;   // "Unsupported data type in Column: ..."
constexpr int16_t kStorageNumeric = 103;
// rcTypeScale returns this value for a type that has no scale. Both row fillers then show NULL
// rather than the number.
constexpr int16_t kNoScale = -30000;
constexpr uint32_t kTableKindView = 4;
constexpr uint32_t kOpenForCatalog = 4;
constexpr uint16_t kDefaultMaxColumns = 256;

// Entry i describes slot i, and both row fillers write their slots by fixed index in this order.
// An entry inserted or moved here means renumbering the slots in both. The thirteenth entry is the
// position key, which lies outside the visible count of 12.
constexpr CatalogColumnSpec kColumnSpecs[] = {
    {SQL_VARCHAR, 129}, {SQL_VARCHAR, 32},  {SQL_VARCHAR, 65}, {SQL_VARCHAR, 65}, {SQL_SMALLINT, 2},
    {SQL_VARCHAR, 32},  {SQL_INTEGER, 4},   {SQL_INTEGER, 4},  {SQL_SMALLINT, 2}, {SQL_SMALLINT, 2},
    {SQL_SMALLINT, 2},  {SQL_VARCHAR, 256}, {SQL_SMALLINT, 2}};
constexpr uint32_t kColumnCount = 13;
constexpr uint32_t kVisibleColumns = 12;
constexpr uint32_t kPositionSlot = 12;

// Text longer than size - 1 bytes is cut, and a null text gives an empty field. The size must be
// at least 1, because size - 1 would otherwise wrap around.
void copyField(char* field, const char* text, size_t size) {
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memcpy(field, text, n);
    field[n] = '\0';
}

// The text must not be null. rcStripQuotes gets a writable copy including the terminator, so the
// caller's string stays untouched, and the returned string is built before the copy is destroyed.
std::string unquoted(const char* text) {
    std::vector<char> copy(text, text + std::strlen(text) + 1);
    return rcStripQuotes(copy.data(), '"');
}

TamSession* rcCatSessionOf(Statement* stmt) { return TamGetSession(stmt->connection); }

// The default acts as a floor, not a cap: a configured 100 gives 256, and 500 stays 500.
uint16_t maxColumns(const Statement* stmt) {
    return std::max<uint16_t>(stmt->engine.maxColumns, kDefaultMaxColumns);
}

// Returns -1 for types that have no radix, such as character types, which the row fillers show as
// NULL.
int16_t radixOf(int16_t sqlType) {
    switch (sqlType) {
        case SQL_BIT: return 2;
        case SQL_TINYINT:
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_DOUBLE: return 10;
        default: return -1;
    }
}

// The table is done: 100 after the last table of the list, else 1 to go on with the next.
int16_t tableDone(Statement* stmt) {
    CatalogWork& work = stmt->catalog.work;
    // Setting endFlag makes later calls of rcCatColumnRows return 100 at once, without looking at
    // the table list again.
    if (work.tableState == kCatTableLast) {
        stmt->catalog.endFlag = 1;
        return 100;
    }
    work.tableState = kCatTableNext;
    return 1;
}

// Opens the next matching table and its column list. 0 with the first column current, 100
// at the end, -1 posted.
int16_t openNextTable(Statement* stmt) {
    CatalogWork& work = stmt->catalog.work;
    TamSession* session = rcCatSessionOf(stmt);
    for (;;) {
        if (rcCatNextTable(stmt, 0, 0) != 0) {
            stmt->catalog.endFlag = 1;
            return 100;
        }
        // Closing comes before the opens below, which overwrite tableCursor and columnList with
        // those of the new table.
        rcCatCloseColumns(stmt);
        work.columnCounter = 0;
        // A view that is the last entry of the list still has to end the result, so it goes
        // through tableDone like a finished table.
        if (work.tableKind == kTableKindView) {
            // Views the storage layer keeps are not described through its column lists.
            if (tableDone(stmt) == 100) return 100;
            continue;
        }
        work.typeMask = 1;
        const char* path = work.qualifier[0] ? work.qualifier : nullptr;
        if (rcTblOpen(stmt, work.currentTable, nullptr, path, nullptr, kOpenForCatalog,
                      &work.tableCursor, 0) != 0) {
            // A table in the list that cannot be opened is left out.
            rcClearErrors(nullptr, nullptr, stmt);
            // The failed open must leave no stale cursor for the next rcCatCloseColumns call.
            work.tableCursor = nullptr;
            if (tableDone(stmt) == 100) return 100;
            continue;
        }
        int32_t rc = TamOpenColumnList(session, work.tableCursor, nullptr, &work.columnList,
                                       sizeof work.columnList);
        // The fetch runs only if the list was opened, so the tests below serve both calls. A list
        // without columns ends here with kNoMoreItems and the table is passed over.
        if (rc == 0) rc = TamFetch(session, work.columnList.pin, kTamFetchFirst);
        if (rc == kNoMoreItems) {
            if (tableDone(stmt) == 100) return 100;
            continue;
        }
        // From here on, failures are no longer skipped as a failed rcTblOpen is: they are posted
        // and end the whole result. A bad password gets its own text so that the message can name
        // the table.
        if (rc == kBadPassword)
            return rcCatPostText(stmt, TamErrorMessageId(rc), kTextBadPassword, work.currentTable,
                                 nullptr, rc);
        if (rc < 0) return rcCatPostStorage(stmt, rc);
        return 0;
    }
}

}  // namespace

// Describes the column on which the column list stands. The caller must already have put the
// column name in slot 3, which is also used in the error text below, and it sets the hidden
// position slot afterwards.
int16_t rcCatColumnRowFill(Statement* stmt) {
    CatalogResult& result = stmt->catalog;
    CatalogWork& work = result.work;
    CatalogValueSlot* slots = result.slots;
    TamColumnListDesc& list = work.columnList;
    rcCatSetText(slots[0], rcCatShownQualifier(stmt), SQL_VARCHAR);
    rcCatSetNull(slots[1]);
    rcCatSetText(slots[2], work.currentTable, SQL_VARCHAR);
    // Precision and scale stay 0 unless the storage type is numeric, and the type routines below
    // are then given those zeros.
    uint32_t storageType = 0, length = 0, precision = 0, scale = 0, flags = 0;
    int32_t rc = 0;
    if ((rc = rcCatReadWord(stmt, list.pin, list.storageType, 4, &storageType)) < 0 ||
        (rc = rcCatReadWord(stmt, list.pin, list.length, 4, &length)) < 0)
        return rcCatPostStorage(stmt, rc);
    const bool exact = static_cast<int16_t>(storageType) == kStorageNumeric;
    if (exact && ((rc = rcCatReadWord(stmt, list.pin, list.precision, 2, &precision)) < 0 ||
                  (rc = rcCatReadWord(stmt, list.pin, list.scale, 2, &scale)) < 0))
        return rcCatPostStorage(stmt, rc);
    int16_t engineType = 0;
    int16_t sqlType = 0;
    // The storage type is mapped in two steps, first to the engine's type and then to the SQL
    // type. If either step fails, the result ends with an error naming the column and the table;
    // the column is not skipped.
    if (rcTypeFromDrmType(stmt, static_cast<int16_t>(storageType), &engineType) != 0 ||
        rcTypeToSqlType(stmt, engineType, &sqlType) != 0)
        return rcCatPostText(stmt, kMsgDriverNotCapable, kTextUnsupportedType, slots[3].buffer,
                             work.currentTable);
    rcCatSetShort(slots[4], sqlType);
    // The length is adjusted before slots 6 and 7 are computed, so both the shown precision and
    // the shown length come from the adjusted value.
    length = rcTypeDefaultLength(sqlType, length, precision);
    if ((rc = rcCatReadWord(stmt, list.pin, list.flags, 4, &flags)) < 0)
        return rcCatPostStorage(stmt, rc);
    rcCatSetText(slots[5], rcTypeName(stmt->connection, sqlType), SQL_VARCHAR);
    rcCatSetLong(slots[6], static_cast<int32_t>(rcTypePrecision(sqlType, length, precision)));
    rcCatSetLong(slots[7], static_cast<int32_t>(rcTypeLength(sqlType, length, precision)));
    const int16_t shownScale = rcTypeScale(sqlType, static_cast<int16_t>(scale));
    if (shownScale == kNoScale)
        rcCatSetNull(slots[8]);
    else
        rcCatSetShort(slots[8], shownScale);
    const int16_t radix = radixOf(sqlType);
    if (radix < 0)
        rcCatSetNull(slots[9]);
    else
        rcCatSetShort(slots[9], radix);
    // Here a set bit means the column does not accept NULL: flags 0x5 gives 0 (SQL_NO_NULLS) and
    // flags 0x3 gives 1 (SQL_NULLABLE). The view attributes in rcCatListViewColumns have the
    // opposite sense.
    rcCatSetShort(slots[10], (flags & 0x4) ? 0 : 1);
    rcCatSetNull(slots[11]);
    return 0;
}

// Gives one row per call: 0 with the slots filled, 100 at the end, or -1 after posting. Between
// calls, either tableState asks for the next table or the column list already stands on a column
// not yet examined. Every path that returns a row must restore that state.
int16_t rcCatColumnRows(Statement* stmt) {
    CatalogResult& result = stmt->catalog;
    CatalogWork& work = result.work;
    if (result.endFlag) return 100;
    TamSession* session = rcCatSessionOf(stmt);
    CatalogValueSlot* slots = result.slots;
    for (;;) {
        // openNextTable leaves the first column current, so the scan below reads a column before
        // it fetches another.
        if (work.tableState == kCatTableNext) {
            int16_t rc = openNextTable(stmt);
            if (rc != 0) return rc;
        }
        // Scan the current table's columns for the next one the pattern matches.
        TamColumnListDesc& list = work.columnList;
        bool found = false;
        for (;;) {
            // The name is read straight into its result slot, so a matching column needs no
            // further copy and a rejected name is simply overwritten by the next one.
            CatalogValueSlot& name = slots[3];
            uint32_t length = 0;
            std::memset(name.buffer, 0, name.bufferSize);
            int32_t rc = TamGetColumn(session, list.pin, list.name, name.buffer, name.bufferSize,
                                      &length, SQL_C_CHAR, nullptr, SQL_CHAR);
            if (rc < 0) return rcCatPostStorage(stmt, rc);
            // The reported length may exceed the buffer, so the terminator is kept inside it: with
            // a 65-byte buffer and a length of 80 it goes to index 64.
            name.buffer[std::min<uint32_t>(length, name.bufferSize - 1u)] = '\0';
            name.length = static_cast<int32_t>(std::strlen(name.buffer));
            name.sqlType = SQL_CHAR;
            // Counting comes before the match, so rejected columns keep their place: if only the
            // third column matches, the counter reads 3 and that becomes its position.
            ++work.columnCounter;
            if (rcCatColumnMatches(stmt, name.buffer, work.columnPattern)) {
                found = true;
                break;
            }
            // With a limit of 256, the 256th column is still tested but no later one is fetched.
            if (work.columnCounter >= maxColumns(stmt)) break;
            rc = TamFetch(session, list.pin, kTamFetchNext);
            if (rc == kNoMoreItems) break;
            if (rc < 0) return rcCatPostStorage(stmt, rc);
        }
        if (!found) {
            if (tableDone(stmt) == 100) return 100;
            continue;
        }
        if (rcCatColumnRowFill(stmt) != 0) return -1;
        rcCatSetShort(slots[kPositionSlot], static_cast<int16_t>(work.columnCounter));
        // The list is moved on before the row is returned, so the end of a table is noticed now
        // and the next call starts with the next table. Reaching the column limit counts as the
        // end of the table.
        int32_t rc = work.columnCounter >= maxColumns(stmt)
                         ? kNoMoreItems
                         : TamFetch(session, list.pin, kTamFetchNext);
        if (rc == kNoMoreItems) {
            // The row just filled is still returned with 0. After the last table, endFlag makes
            // the following call return 100.
            if (work.tableState == kCatTableLast)
                result.endFlag = 1;
            else
                work.tableState = kCatTableNext;
        } else if (rc < 0) {
            return rcCatPostStorage(stmt, rc);
        }
        return 0;
    }
}

// Gives the same row layout as rcCatColumnRows, but from the view store. Zero in continued starts
// the listing again; otherwise it resumes from the view and position kept in work.
int16_t rcCatListViewColumns(Statement* stmt, int continued) {
    CatalogResult& result = stmt->catalog;
    CatalogWork& work = result.work;
    CatalogValueSlot* slots = result.slots;
    if (!continued) {
        work.tableState = kCatTableNext;
        work.position = 0;
    }
    for (;;) {
        if (work.tableState == kCatTableNext) {
            int16_t rc = rcCatNextView(stmt, !continued, work.currentTable);
            if (rc != 0) return rc;
            // One call may pass over several views without finding a matching column. Once the
            // first has been delivered, the following rounds must ask for the next view and not
            // start again.
            continued = 1;
            ViewEntry* entry = nullptr;
            if (rcViewFind(stmt, work.currentTable, nullptr, &entry) != 0) return 100;
            // The entry is kept in work so that later calls can go on with the same view's columns
            // without another lookup.
            work.view = entry;
            work.tableState = kCatTableMatched;
            work.position = 0;
        }
        char name[kViewNameSize] = {};
        uint16_t sqlType = 0, scale = 0;
        uint32_t length = 0, precision = 0, attributes = 0;
        // A nonzero return serves as the end of the view's columns and moves the listing to the
        // next view.
        if (rcViewColumnInfo(stmt, static_cast<const ViewEntry*>(work.view), work.position, name,
                             &sqlType, &length, &precision, &scale, &attributes) != 0) {
            work.tableState = kCatTableNext;
            continue;
        }
        // The step comes before the pattern test, because the continue below would otherwise read
        // the same column forever. It also turns the zero-based index into a one-based position:
        // the column read at 0 is stored as 1.
        ++work.position;
        if (!rcCatColumnMatches(stmt, name, work.columnPattern)) continue;
        const auto type = static_cast<int16_t>(sqlType);
        rcCatSetText(slots[0], rcCatShownQualifier(stmt), SQL_VARCHAR);
        rcCatSetNull(slots[1]);
        rcCatSetText(slots[2], work.currentTable, SQL_VARCHAR);
        rcCatSetText(slots[3], name, SQL_CHAR);
        rcCatSetShort(slots[4], type);
        rcCatSetText(slots[5], rcTypeName(stmt->connection, type), SQL_VARCHAR);
        // The view store delivers precision and length ready for display, so they skip the
        // rcTypePrecision and rcTypeLength conversions that table columns go through.
        rcCatSetLong(slots[6], static_cast<int32_t>(precision));
        rcCatSetLong(slots[7], static_cast<int32_t>(length));
        const int16_t shownScale = rcTypeScale(type, static_cast<int16_t>(scale));
        if (shownScale == kNoScale)
            rcCatSetNull(slots[8]);
        else
            rcCatSetShort(slots[8], shownScale);
        const int16_t radix = radixOf(type);
        if (radix < 0)
            rcCatSetNull(slots[9]);
        else
            rcCatSetShort(slots[9], radix);
        rcCatSetShort(slots[10], (attributes & 0x1) ? 1 : 0);
        rcCatSetNull(slots[11]);
        rcCatSetShort(slots[kPositionSlot], static_cast<int16_t>(work.position));
        return 0;
    }
}

// The owner argument is ignored, and the owner column of the rows is NULL. Returns 0 or 1 with the
// result set built; other results leave the statement without a result kind.
int16_t rcCatColumns(Statement* stmt, const char* qualifier, const char*, const char* tablePattern,
                     const char* columnPattern) {
    Connection* con = stmt->connection;
    TamSession* session = rcCatSessionOf(stmt);
    TamInitCallContext(session, stmt, con);
    CatalogWork& work = stmt->catalog.work;
    // A missing pattern becomes "%", which matches every name.
    std::string table = tablePattern ? unquoted(tablePattern) : "%";
    std::string column = columnPattern ? unquoted(columnPattern) : "%";
    if (qualifier && qualifier[0] == '\0') table.clear();
    if (rcCatDefineColumns(stmt, kColumnCount, kVisibleColumns, kColumnSpecs) != 0) return -1;
    // A lone "%" means the current directory, as a null qualifier does, while "%data" is refused
    // here. An empty qualifier is not an error; it leads to an empty result below.
    if (qualifier && qualifier[0] == '%' && qualifier[1] != '\0')
        return rcCatPostText(stmt, kMsgDriverNotCapable, kTextPercentQualifier, nullptr);
    if (!qualifier || std::strcmp(qualifier, "%") == 0) {
        const char* current = rcConGetQualifier(con);
        copyField(work.qualifier, current ? current : "", sizeof work.qualifier);
    } else {
        copyField(work.qualifier, qualifier, sizeof work.qualifier);
    }
    rcCatUpperName(stmt, work.qualifier, kDrmFlagCaseQualifiers);
    bool noRows = qualifier && qualifier[0] == '\0';
    // Only a directory named by the caller is checked, not the one taken from the connection. A
    // path that does not exist gives an empty result instead of an error.
    if (!noRows && stmt->storage.databaseChange && qualifier && std::strcmp(qualifier, "%") &&
        !rcPathExists(con, work.qualifier))
        noRows = true;
    // This is set before the table list is opened, so a return of 1 from rcCatOpenTableList stops
    // the table rows but does not exclude views.
    work.viewsExcluded = noRows ? 1 : 0;
    if (!noRows) {
        const int16_t opened = rcCatOpenTableList(stmt, session);
        if (opened < 0) return -1;
        noRows = opened == 1;
    }
    rcStmtSetResultKind(stmt, kFetchSourceColumns);
    stmt->resultColumnCount = kVisibleColumns;
    stmt->kind = kKindResultSet;
    stmt->resultKind = kResultColumns;
    work.tableState = kCatTableNext;
    work.position = 0;
    // The row sources receive nothing but the statement, so the patterns must be in work, in their
    // final letter case, before rcCatBuildResult is given the callback.
    copyField(work.tablePattern, table.c_str(), sizeof work.tablePattern);
    rcCatUpperName(stmt, work.tablePattern, kDrmFlagCaseTables);
    copyField(work.columnPattern, column.c_str(), sizeof work.columnPattern);
    rcCatUpperName(stmt, work.columnPattern, kDrmFlagCaseColumns);
    // With the flag set, rcCatColumnRows returns 100 on its first call and never touches a table
    // list, which may not have been opened.
    stmt->catalog.endFlag = noRows ? 1 : 0;
    int16_t rc = rcCatBuildResult(stmt, kColumnSpecs, kColumnCount, rcCatColumnRows);
    if (rc == 0 || rc == 1) {
        stmt->catalog.endFlag = 0;
        return rc;
    }
    // Undoes the rcStmtSetResultKind call made before the build.
    rcStmtClearResultKind(stmt);
    return rc;
}

SQLRETURN rcApiColumns(Statement* stmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                       SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                       SQLSMALLINT cbTableName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) {
    // The order of the entries matters: the lambda below receives the prepared strings by the same
    // index, c[0] being the qualifier and c[3] the column pattern.
    const CatArgSpec args[] = {{szTableQualifier, cbTableQualifier, kCatArgQualifier},
                               {szTableOwner, cbTableOwner, kCatArgOwner},
                               {szTableName, cbTableName, kCatArgTable},
                               {szColumnName, cbColumnName, kCatArgColumn}};
    return rcCatBodyWithArgs(
        stmt, "SQLColumns", kResultColumns, args, 4, "",
        [&](const char* const* c) { return rcCatColumns(stmt, c[0], c[1], c[2], c[3]); });
}
