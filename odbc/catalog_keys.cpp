// SQLStatistics, SQLPrimaryKeys and SQLSpecialColumns. The statistics and primary-key rows
// come from row sources over the statement's catalog work area (the table list, the current
// table's cursor and its index list), built whole into the catalog sorter; SQLSpecialColumns
// opens the table as the statement's table reference and lists its best unique index.
#include "odbc/catalog_keys.h"

#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "common/trace.h"
#include "compiler/index_lists.h"
#include "compiler/statement.h"
#include "executor/sorter.h"
#include "executor/table_access.h"
#include "odbc/catalog_cursors.h"
#include "odbc/catalog_result.h"
#include "odbc/catalog_tables.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/statement.h"
#include "odbc/storage_info.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"
#include "sql/table_refs.h"
#include "values/type_lookup.h"
#include "values/type_rules.h"

namespace {

// Success code of rcCatCopyArg, as rcCatBodyWithArgs compares it; any other return stops the call
// before its builder runs.
constexpr uint32_t kMsgCopyDone = 5100;
constexpr uint32_t kMsgBadTablePassword = 11209;  // "Missing or invalid password, table: %s."
constexpr uint32_t kMsgNoPatternQualifier = 11278;
// Storage code of TamOpenIndexList that statisticsTable posts with the table's name instead of
// through the general storage error path.
constexpr int32_t kMissingPassword = -5005;
constexpr uint32_t kTableModeResultSet = 4;
constexpr uint32_t kTableKindStoredView = 4;
// What rcTypeScale gives for a type without a scale; putSpecialRows turns it into NULL, so the
// number never reaches the application.
constexpr int16_t kNoScale = -30000;

// Index flags of the storage layer's index list.
constexpr uint32_t kIndexUnique = 0x1;
constexpr uint32_t kIndexPrimary = 0x2;
constexpr uint32_t kIndexClustered = 0x20;

// Slots of the statistics result.
enum StatisticsSlot {
    // The order is that of the result columns and must match kStatisticsSpecs entry by entry,
    // since both are indexed by the same slot number.
    kStQualifier,
    kStOwner,
    kStTable,
    kStNonUnique,
    kStIndexQualifier,
    kStIndexName,
    kStType,
    kStSeq,
    kStColumn,
    kStCollation,
    kStCardinality,
    kStPages,
    kStFilter,
    kStCount
};

constexpr CatalogColumnSpec kStatisticsSpecs[kStCount] = {
    {SQL_VARCHAR, 129}, {SQL_VARCHAR, 2},  {SQL_VARCHAR, 65}, {SQL_INTEGER, 4},  {SQL_VARCHAR, 32},
    {SQL_VARCHAR, 64},  {SQL_SMALLINT, 2}, {SQL_SMALLINT, 2}, {SQL_VARCHAR, 32}, {SQL_VARCHAR, 1},
    {SQL_INTEGER, 4},   {SQL_INTEGER, 4},  {SQL_VARCHAR, 8}};
// Slots 0 to 5 as rcCatPrimaryKeyRows fills them: qualifier, owner, table, column, key position,
// index name. The row source uses bare numbers, so a change of order here has to be made there
// too.
constexpr CatalogColumnSpec kPrimaryKeySpecs[6] = {{SQL_VARCHAR, 129}, {SQL_VARCHAR, 2},
                                                   {SQL_VARCHAR, 65},  {SQL_VARCHAR, 65},
                                                   {SQL_SMALLINT, 2},  {SQL_VARCHAR, 65}};
// Slots 0 to 7 as putSpecialRows fills them: scope, column name, SQL type, type name, precision,
// length, scale, pseudo-column mark. The same table defines the sorter's columns in
// rcCatSpecialColumns, so slots and sorter columns share their numbering.
constexpr CatalogColumnSpec kSpecialSpecs[8] = {
    {SQL_SMALLINT, 2}, {SQL_VARCHAR, 65}, {SQL_SMALLINT, 2}, {SQL_VARCHAR, 32},
    {SQL_INTEGER, 4},  {SQL_INTEGER, 4},  {SQL_SMALLINT, 2}, {SQL_SMALLINT, 2}};

// No range check: i has to be below the slot count given to rcCatDefineColumns, which each builder
// calls before a row is filled.
CatalogValueSlot& slot(Statement* stmt, int i) { return stmt->catalog.slots[i]; }
// A null text becomes an empty string here, not SQL NULL; setNull is the way to a NULL column.
void setText(Statement* stmt, int i, const char* text) {
    rcCatSetText(slot(stmt, i), text ? text : "", SQL_VARCHAR);
}
void setNull(Statement* stmt, int i) { rcCatSetNull(slot(stmt, i)); }

// Reads a text attribute of a list's current row into buffer (size bytes with the NUL).
// 0, 1004 for NULL, or the storage failure.
int32_t readText(Statement* stmt, TamCursor* pin, uint32_t attribute, char* buffer, uint32_t size) {
    // Cleared first because indexRow treats only negative codes as failures: a NULL name returns
    // 1004, passes that test, and is then shown from this buffer as an empty string.
    std::memset(buffer, 0, size);
    uint32_t length = 0;
    int32_t rc = TamGetColumn(rcCatSessionOf(stmt), pin, attribute, buffer, size, &length,
                              SQL_C_CHAR, nullptr, SQL_CHAR);
    if (rc == kTamNullValue || rc < 0) return rc;
    // The reported length may exceed the buffer, so the terminator is held inside it. With size 8,
    // length 5 ends the text at index 5, while length 12 ends it at index 7.
    buffer[length < size ? length : size - 1] = '\0';
    return 0;
}

// "%" alone counts as absent; any other qualifier starting with "%" is refused. 0, or -1
// after posting 5160 with its text.
int16_t patternQualifier(Statement* stmt, const char** qualifier) {
    // Only the first character is examined: null, "" and "a%b" pass unchanged, "%" becomes null
    // through the caller's pointer, and "%abc" is refused.
    if (!*qualifier || (*qualifier)[0] != '%') return 0;
    if ((*qualifier)[1] == '\0') {
        *qualifier = nullptr;
        return 0;
    }
    return rcCatPostText(stmt, kMsgDriverNotCapable, kMsgNoPatternQualifier, nullptr);
}

// The end of the current table's index rows: on to the next table, or the end of the result
// after the last one.
void endOfIndexes(Statement* stmt) {
    // Changes only what the next call of rcCatStatisticsRows does. A row already in the slots is
    // still delivered, because the callers that have filled one return 0 afterwards.
    CatalogWork& work = stmt->catalog.work;
    if (work.tableState == kCatTableLast)
        stmt->catalog.endFlag = 1;
    else
        work.tableState = kCatTableNext;
}

// Closes the current table's index list and releases its table. The table came from the
// table references' open, which may keep it open for the statement: it goes back that way.
void releaseStatisticsTable(Statement* stmt) {
    // The index list was opened on the table's cursor, so it is closed before the table is
    // released. Both pointers are cleared, which lets statisticsTable and finishBuild call this in
    // turn without closing a cursor twice.
    CatalogWork& work = stmt->catalog.work;
    if (work.indexList.pin) TamCloseCursor(rcCatSessionOf(stmt), work.indexList.pin);
    work.indexList.pin = nullptr;
    rcTblReleaseOne(stmt, work.tableCursor);
    work.tableCursor = nullptr;
}

// The next table named as the pattern that can be opened, with its statistics row in the
// slots and its index list open. 0, 100, -1.
int16_t statisticsTable(Statement* stmt) {
    CatalogWork& work = stmt->catalog.work;
    TamSession* session = rcCatSessionOf(stmt);
    for (;;) {
        // The previous table is let go before the work area moves on, as currentTable, tableCursor
        // and indexList hold one table at a time.
        releaseStatisticsTable(stmt);
        // Hands over the two slots that receive the table's counts. A nonzero result, the end as
        // well as a posted failure, is passed on unchanged.
        if (int16_t rc = rcCatNextTable(stmt, kStCardinality, kStPages)) return rc;
        // The NON_UNIQUE slot's buffer doubles as the place where the table's kind is found after
        // rcCatNextTable. It has to be read before the setNull calls below reuse the slot for the
        // row.
        const uint32_t kind = rdU32(slot(stmt, kStNonUnique).buffer);
        // Stored views are skipped without an attempt to open them, since the kind is tested
        // first.
        if (kind == kTableKindStoredView ||
            rcTblOpen(stmt, work.currentTable, nullptr, work.qualifier, nullptr,
                      kTableModeResultSet, &work.tableCursor, 0) != 0) {
            // A table the user may not open is left out without a word.
            work.tableCursor = nullptr;
            // The failed open may have posted errors. They are dropped, or a successful call would
            // end with diagnostics about a table that the result doesn't mention.
            rcClearErrors(nullptr, nullptr, stmt);
            // If the skipped table was the last one there is nothing to go on to, so the result
            // ends here; otherwise the state is put back to "next" and the loop tries the
            // following table.
            if (work.tableState == kCatTableLast) {
                stmt->catalog.endFlag = 1;
                return 100;
            }
            work.tableState = kCatTableNext;
            continue;
        }
        break;
    }
    setText(stmt, kStQualifier, rcCatShownQualifier(stmt));
    setNull(stmt, kStOwner);
    setText(stmt, kStTable, work.currentTable);
    setNull(stmt, kStNonUnique);
    setNull(stmt, kStIndexQualifier);
    setNull(stmt, kStIndexName);
    // This is the table's own row: the index columns are NULL, and the cardinality and page
    // columns carry the counts. In index rows it is the other way round.
    rcCatSetShort(slot(stmt, kStType), SQL_TABLE_STAT);
    setNull(stmt, kStSeq);
    setNull(stmt, kStColumn);
    setNull(stmt, kStCollation);
    // The counts are already in the buffers from rcCatNextTable. Only the lengths need restoring,
    // because indexRow sets both slots to NULL for each index row and a negative length means
    // NULL.
    slot(stmt, kStCardinality).length = 4;
    slot(stmt, kStPages).length = 4;
    setNull(stmt, kStFilter);

    int32_t rc = TamOpenIndexList(session, work.tableCursor, nullptr, &work.indexList,
                                  sizeof work.indexList);
    // Gets the table's name into the message, so that the user can tell which password is missing.
    // The message id comes from the storage code, or is the general error if that code has none.
    if (rc == kMissingPassword) {
        uint16_t id = TamErrorMessageId(rc);
        return rcCatPostText(stmt, id == kTamNoMessage ? uint32_t{kMsgGeneralError} : id,
                             kMsgBadTablePassword, work.currentTable, nullptr, rc);
    }
    if (rc < 0) return rcCatPostStorage(stmt, rc);
    // Leaves the list on its first row, which is where indexRow expects it. A table without
    // indexes isn't an error: the end is noted for the next call, and 0 is still returned for the
    // table row in the slots. The end code is tested before the sign so that it isn't posted as a
    // failure.
    rc = TamFetch(session, work.indexList.pin, kTamFetchFirst);
    if (rc == kDrmNoMoreItems)
        endOfIndexes(stmt);
    else if (rc < 0)
        return rcCatPostStorage(stmt, rc);
    return 0;
}

// The index row of the index list's current row (unique indexes only when asked). 0, 100, -1.
int16_t indexRow(Statement* stmt) {
    // Works one row ahead: on entry the list stands on a row not yet reported, and before
    // returning 0 the function fetches the following one. The end of the list is therefore known
    // while the last row is still being delivered.
    CatalogWork& work = stmt->catalog.work;
    TamSession* session = rcCatSessionOf(stmt);
    TamIndexListDesc& list = work.indexList;
    uint32_t flags = 0;
    int32_t rc = 0;
    for (;;) {
        if ((rc = rcCatReadWord(stmt, list.pin, list.flags, 4, &flags)) < 0)
            return rcCatPostStorage(stmt, rc);
        // work.position holds the caller's unique argument, stored there by rcCatStatistics. With
        // SQL_INDEX_UNIQUE the non-unique rows are stepped over; with other values each row is
        // taken.
        if (work.position != SQL_INDEX_UNIQUE || (flags & kIndexUnique)) break;
        rc = TamFetch(session, list.pin, kTamFetchNext);
        if (rc == kDrmNoMoreItems) {
            // The remaining indexes were all filtered out, so no index row can be given. After the
            // last table that is the end of the result; otherwise this call has to return the next
            // table's own row, and statisticsTable closes the current list on its way there.
            endOfIndexes(stmt);
            if (stmt->catalog.endFlag) return 100;
            return statisticsTable(stmt);
        }
        if (rc < 0) return rcCatPostStorage(stmt, rc);
    }
    char indexName[kCatNameSize], columnName[kCatNameSize];
    uint32_t segment = 0, descending = 0;
    // The four reads stop at the first storage failure. NULL texts are positive codes and don't
    // count as one.
    if ((rc = readText(stmt, list.pin, list.name, indexName, sizeof indexName)) < 0 ||
        (rc = rcCatReadWord(stmt, list.pin, list.segment, 4, &segment)) < 0 ||
        (rc = rcCatReadWord(stmt, list.pin, list.descending, 4, &descending)) < 0 ||
        (rc = readText(stmt, list.pin, list.columnName, columnName, sizeof columnName)) < 0)
        return rcCatPostStorage(stmt, rc);
    setText(stmt, kStQualifier, rcCatShownQualifier(stmt));
    setNull(stmt, kStOwner);
    setText(stmt, kStTable, work.currentTable);
    // The column asks for "non-unique", so the flag is inverted: a unique index gives 0, others
    // give 1.
    rcCatSetLong(slot(stmt, kStNonUnique), (flags & kIndexUnique) ? 0 : 1);
    setNull(stmt, kStIndexQualifier);
    setText(stmt, kStIndexName, indexName);
    rcCatSetShort(slot(stmt, kStType),
                  (flags & kIndexClustered) ? SQL_INDEX_CLUSTERED : SQL_INDEX_OTHER);
    // Segments count from 0 in the storage layer and from 1 in the result: segment 0 is shown as
    // 1, segment 2 as 3.
    rcCatSetShort(slot(stmt, kStSeq), static_cast<int16_t>(segment + 1));
    setText(stmt, kStColumn, columnName);
    setText(stmt, kStCollation, descending == 1 ? "D" : "A");
    setNull(stmt, kStCardinality);
    setNull(stmt, kStPages);
    setNull(stmt, kStFilter);
    // Must come after the slots are filled, as it moves the list off the row they were read from.
    rc = TamFetch(session, list.pin, kTamFetchNext);
    if (rc == kDrmNoMoreItems)
        endOfIndexes(stmt);
    else if (rc < 0)
        return rcCatPostStorage(stmt, rc);
    return 0;
}

// Finishes a sorted builder: the lists it opened go at once (the rows are all in the sorter),
// and a failure leaves no fetch source.
int16_t finishBuild(Statement* stmt, int16_t built) {
    // Tables opened for the statistics go back through rcTblReleaseOne, and this has to happen
    // before rcCatCloseIndexes: the release clears the pointers in the work area. For primary
    // keys, whose table came straight from TamOpenCursor, that step is left out.
    rcCatCloseTables(stmt);
    if (stmt->fetchSource == kFetchSourceStatistics) releaseStatisticsTable(stmt);
    rcCatCloseIndexes(stmt);
    // Both 0 and 1 count as success; other values drop the result kind and go back to the caller
    // as they are.
    if (built != 0 && built != 1) {
        rcStmtClearResultKind(stmt);
        return built;
    }
    // The flag served the row source while the sorter was being filled. It is reset so that
    // fetching from the finished result doesn't start out at its end.
    stmt->catalog.endFlag = 0;
    return built;
}

// ---- SQLSpecialColumns ----

// The index whose columns identify a row best, from the engine's index list of the table (the
// list the optimizer plans with, so both see the same indexes, and none under NoIndexes): the
// first primary-key index, else the first unique one, whose key columns are all columns of the
// table and, when the caller wants no NULLs, none nullable; null when none qualifies.
const IdxListEntry* chooseIndex(List* indexes, uint16_t nullable) {
    // Two passes, so that a usable primary-key index wins over a unique one wherever they stand in
    // the list. Example: under SQL_NO_NULLS a primary index with a nullable column is passed over,
    // and a unique index on a non-nullable column is returned in the second pass. The returned
    // entry belongs to the list.
    for (bool primary : {true, false}) {
        for (uint32_t i = 0; i < rcListCount(indexes); ++i) {
            auto* index = static_cast<const IdxListEntry*>(rcListAt(indexes, i));
            if (primary ? !index->bestRowId : !index->unique) continue;
            // An index without key columns identifies nothing, so it starts as unfit.
            bool fits = rcListCount(index->columns) > 0;
            for (uint32_t k = 0; k < rcListCount(index->columns); ++k) {
                const TableRefColumn* column =
                    static_cast<const IdxListColumn*>(rcListAt(index->columns, k))->column;
                // A null column means that this key part is no column of the table and can't be
                // reported by name.
                if (!column || (nullable == SQL_NO_NULLS && (column->flags & kColumnNullable)))
                    fits = false;
            }
            if (fits) return index;
        }
    }
    return nullptr;
}

// One record per column of the chosen index, in key order. 0, or -1 posted.
int16_t putSpecialRows(Statement* stmt, Sorter* sorter, const IdxListEntry& index) {
    CatalogResult& result = stmt->catalog;
    for (uint32_t k = 0; k < rcListCount(index.columns); ++k) {
        const TableRefColumn* column =
            static_cast<const IdxListColumn*>(rcListAt(index.columns, k))->column;
        // Starts with the column's own type, in case rcTypeToSqlType doesn't replace it. The
        // result of that call isn't looked at.
        int16_t sqlType = column->sqlType;
        rcTypeToSqlType(stmt, column->sqlType, &sqlType);
        setNull(stmt, 0);
        setText(stmt, 1, column->name);
        rcCatSetShort(slot(stmt, 2), sqlType);
        setText(stmt, 3, rcTypeName(stmt->connection, sqlType));
        rcCatSetLong(slot(stmt, 4), static_cast<int32_t>(rcTypePrecision(sqlType, column->length,
                                                                         column->precision)));
        // The length takes two steps: the default length is worked out from the column's length
        // and precision, and rcTypeLength then turns it into the length to report.
        const uint32_t length = rcTypeDefaultLength(sqlType, column->length, column->precision);
        rcCatSetLong(slot(stmt, 5),
                     static_cast<int32_t>(rcTypeLength(sqlType, length, column->precision)));
        const int16_t scale = rcTypeScale(sqlType, static_cast<int16_t>(column->scale));
        if (scale == kNoScale)
            setNull(stmt, 6);
        else
            rcCatSetShort(slot(stmt, 6), scale);
        rcCatSetShort(slot(stmt, 7), SQL_PC_UNKNOWN);
        // The record is written slot by slot, with the slot number as the sorter's column number.
        // A negative length stands for NULL; it is sent as 0 bytes plus the null mark, since
        // casting it to unsigned would give a huge size.
        for (int16_t i = 0; i < result.slotCount; ++i) {
            const CatalogValueSlot& s = result.slots[i];
            const uint32_t bytes = s.length < 0 ? 0 : static_cast<uint32_t>(s.length);
            if (rcSwpPutValueLen(sorter, s.buffer, bytes, static_cast<uint16_t>(i), s.length < 0))
                return -1;
        }
    }
    return 0;
}

// Opens the table as the statement's one table reference and puts the rows of its best
// index into the sorter. A table that cannot be opened gives no rows. 0, or -1 posted.
int16_t specialColumnRows(Statement* stmt, Sorter* sorter, const char* table, uint16_t nullable) {
    char name[kCatNameSize];
    rcCatTableArgument(table, name);
    // This path runs without a parsed statement, so the pools and the table reference list that a
    // query would have set up are created here if the statement lacks them. They must exist before
    // rcTblOpen.
    if (!stmt->queryPool) stmt->queryPool = rcPoolCreate();
    if (!stmt->queryPool || (!stmt->stringPool && rcStmtPoolCreate(&stmt->stringPool) != 0)) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    if (!stmt->tableRefs && rcTblListCreate(stmt) != 0) return -1;
    TamCursor* cursor = nullptr;
    if (rcTblOpen(stmt, name, nullptr, stmt->catalog.work.qualifier, nullptr, kTableModeResultSet,
                  &cursor, 1) != 0) {
        // Same rule as in statisticsTable: a table that can't be opened is no error, and its
        // messages are removed. The caller then returns a valid, empty result.
        rcClearErrors(nullptr, nullptr, stmt);
        return 0;
    }
    // The reference just made by rcTblOpen is taken from the end of the list. The index list is
    // asked for through this reference, not through the cursor.
    const uint32_t refs = rcListCount(stmt->tableRefs);
    auto* ref = refs ? static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, refs - 1)) : nullptr;
    int16_t result = 0;
    List* indexes = nullptr;
    // A failure of rcIdxListGet ends up in result and still passes through the release below. If
    // no index qualifies, result stays 0 and no row is written.
    if (ref && (result = rcIdxListGet(stmt, ref, &indexes)) == 0) {
        if (const IdxListEntry* index = chooseIndex(indexes, nullable))
            result = putSpecialRows(stmt, sorter, *index);
    }
    // The rows are copied: the table goes now, and its reference keeps no storage handle.
    rcTblReleaseOne(stmt, cursor);
    // The reference outlives this function in stmt->tableRefs; with the old pointer left in place,
    // a later user of the list would find a cursor that has already been released.
    if (ref && ref->cursor == cursor) ref->cursor = nullptr;
    return result;
}

// The call-line tail of a body's two numeric arguments.
std::string numericTail(SQLUSMALLINT first, SQLUSMALLINT second) {
    // Starts with a comma because it is appended directly to the traced arguments: 1 and 0 give ",
    // 1, 0".
    return ", " + std::to_string(first) + ", " + std::to_string(second);
}

}  // namespace

// ---- Shared helpers ----

void rcCatCopyText(char* destination, const char* source, size_t size) {
    // Cuts to size - 1 characters and zeroes the rest: "abcdef" into 4 bytes gives "abc" and a
    // NUL. A null source gives an empty string. The size must be at least 1, or size - 1 wraps
    // around, and source and destination must not overlap, because the destination is cleared
    // before the copy.
    const size_t n = strnlen(source ? source : "", size - 1);
    std::memset(destination, 0, size);
    if (n) std::memcpy(destination, source, n);
}

// Takes the given qualifier, or the connection's current one if it is null or empty, or else an
// empty string, and puts it into workQualifier. False means that the storage allows changing
// databases but the explicitly given path doesn't exist; the callers here answer that with an
// empty result, not an error. workQualifier is filled in both cases.
bool rcCatUseQualifier(Statement* stmt, const char* given, char* workQualifier) {
    const char* current = stmt->connection ? rcConGetQualifier(stmt->connection) : nullptr;
    const char* used = given && given[0] ? given : (current ? current : "");
    rcCatCopyText(workQualifier, used, kCatQualifierSize);
    rcCatUpperName(stmt, workQualifier, kDrmFlagCaseQualifiers);
    // Tests the text as the caller gave it, not the copy that rcCatUpperName may have changed. A
    // qualifier taken from the connection isn't checked.
    return !(stmt->storage.databaseChange && given && given[0] &&
             !rcPathExists(stmt->connection, given));
}

// Copies the table argument without its double quotes into name, which must hold kCatNameSize
// bytes; longer names are cut and null gives an empty name. The quotes are removed in place, so
// this works on a private copy, with an extra NUL that keeps the terminator within the string's
// own characters.
void rcCatTableArgument(const char* table, char* name) {
    std::string copy = table ? table : "";
    copy.push_back('\0');
    rcStripQuotes(copy.data(), '"');
    rcCatCopyText(name, copy.c_str(), kCatNameSize);
}

// The common course of the catalog calls: trace, clear old errors, check the statement's state,
// copy the arguments, run the builder, free the copies, trace the result. The builder receives the
// copies in the order of args, and must copy whatever it wants to keep, since they are freed
// before this returns.
SQLRETURN rcCatBodyWithArgs(Statement* stmt, const char* function, uint16_t resultKind,
                            const CatArgSpec* args, uint32_t count, const std::string& tail,
                            const std::function<int16_t(const char* const* copies)>& builder) {
    // Traced before any check, so that refused calls show up too, with each argument followed by
    // its length as passed in.
    if (TraceHandle* trace = rcCatTraceOf(stmt)) {
        std::string shown;
        for (uint32_t i = 0; i < count; ++i)
            shown += ", \"" + rcCatShownName(args[i].text, args[i].length) + "\", " +
                     std::to_string(args[i].length);
        rcTraceCall(trace, "%s(0x%08lx%s%s)", function, rcTracePtr(stmt), shown.c_str(),
                    tail.c_str());
    }
    // Has to precede the busy check, or it would wipe out the sequence error posted there.
    rcClearErrors(nullptr, nullptr, stmt);
    // Stands for each path that doesn't reach the builder: a busy statement, a failed close or a
    // failed argument copy.
    SQLRETURN result = SQL_ERROR;
    // The vector value-initializes its pairs, so rcFreeArgPairs can be given the full count even
    // if copying stopped at the first argument or never began.
    std::vector<ArgPair> pairs(count);
    std::vector<const char*> copies(count, nullptr);
    // A busy statement is refused before the close, so that the operation in progress keeps its
    // state.
    if (rcStmtBusy(stmt)) {
        rcStmtAddError(stmt, kMsgFunctionSequence, 0, nullptr);
    } else if (rcStmtCloseIfOpen(stmt)) {
        bool copied = true;
        for (uint32_t i = 0; i < count && copied; ++i) {
            copied = rcCatCopyArg(stmt, &pairs[i], args[i].text, args[i].length,
                                  static_cast<CatArgKind>(args[i].kind)) == kMsgCopyDone;
            copies[i] = pairs[i].text;
        }
        if (copied)
            result = rcCatRunBuilder(stmt, resultKind, [&] { return builder(copies.data()); });
    }
    rcFreeArgPairs(pairs.data(), count);
    rcTraceReturn(rcCatTraceOf(stmt), function, result);
    return result;
}

// ---- Row sources ----

int16_t rcCatStatisticsRows(Statement* stmt) {
    // A small state machine over tableState. For a table with two single-column indexes, the first
    // call returns the table row, the second and third the index rows; the third also sets
    // kCatTableNext or the end flag, which the fourth call acts on.
    if (stmt->catalog.endFlag) return 100;
    if (stmt->catalog.work.tableState != kCatTableNext) return indexRow(stmt);
    return statisticsTable(stmt);
}

// Returns the columns of the primary index of the single table that rcCatPrimaryKeys opened, one
// per call: 0, 100 or -1. Like indexRow, it expects the list to stand on a row not yet reported.
int16_t rcCatPrimaryKeyRows(Statement* stmt) {
    CatalogResult& result = stmt->catalog;
    CatalogWork& work = result.work;
    if (result.endFlag) return 100;
    TamSession* session = rcCatSessionOf(stmt);
    TamIndexListDesc& list = work.indexList;
    uint32_t flags = 0;
    int32_t rc = 0;
    for (;;) {
        if ((rc = rcCatReadWord(stmt, list.pin, list.flags, 4, &flags)) < 0)
            return rcCatPostStorage(stmt, rc);
        // Rows of other indexes are stepped over. If the list runs out first, the end is set, so a
        // table without a primary key gives an empty result.
        if (flags & kIndexPrimary) break;
        rc = TamFetch(session, list.pin, kTamFetchNext);
        if (rc == kDrmNoMoreItems) {
            result.endFlag = 1;
            return 100;
        }
        if (rc < 0) return rcCatPostStorage(stmt, rc);
    }
    char indexName[kCatNameSize], columnName[kCatNameSize];
    uint32_t segment = 0;
    // Kept apart from rc, which the next reads overwrite: the NULL code is needed further down to
    // show a nameless key as NULL, not as an empty string.
    const int32_t named = readText(stmt, list.pin, list.name, indexName, sizeof indexName);
    if (named < 0) return rcCatPostStorage(stmt, named);
    if ((rc = rcCatReadWord(stmt, list.pin, list.segment, 4, &segment)) < 0 ||
        (rc = readText(stmt, list.pin, list.columnName, columnName, sizeof columnName)) < 0)
        return rcCatPostStorage(stmt, rc);
    setText(stmt, 0, rcCatShownQualifier(stmt));
    setNull(stmt, 1);
    // The name comes from the call's argument, with rcCatUpperName applied, and isn't read back
    // from storage.
    setText(stmt, 2, work.tablePattern);
    setText(stmt, 3, columnName);
    rcCatSetShort(slot(stmt, 4), static_cast<int16_t>(segment + 1));
    if (named == kTamNullValue)
        setNull(stmt, 5);
    else
        setText(stmt, 5, indexName);
    // Moves the list past the row just copied; the slots keep their values for the caller.
    return rcCatStepList(stmt, session, list.pin);
}

// ---- Builders ----

int16_t rcCatStatistics(Statement* stmt, const char* qualifier, const char*, const char* table,
                        uint16_t unique) {
    // A missing session isn't an error here: the table list isn't opened and the result comes out
    // empty.
    TamSession* session = rcCatSessionOf(stmt);
    if (session) TamInitCallContext(session, stmt, stmt->connection);
    CatalogWork& work = stmt->catalog.work;
    char name[kCatNameSize];
    rcCatTableArgument(table, name);
    // An empty qualifier differs from an absent one: "" selects no tables at all, while null means
    // the current qualifier. This is settled before patternQualifier can turn "%" into null.
    const bool emptyQualifier = qualifier && !qualifier[0];
    if (emptyQualifier) name[0] = '\0';
    if (rcCatDefineColumns(stmt, kStCount, kStCount, kStatisticsSpecs) != 0) return -1;
    if (patternQualifier(stmt, &qualifier) != 0) return -1;
    const bool passes = rcCatUseQualifier(stmt, qualifier, work.qualifier);
    // An absent table name is compared as "%", which names no table: the result is empty.
    rcCatCopyText(work.tablePattern, table ? name : "%", kCatNameSize);
    rcCatUpperName(stmt, work.tablePattern, kDrmFlagCaseTables);
    // The result is taken as empty until a table list with rows is open. rcCatOpenTableList gives
    // a negative value on failure and 1 if nothing is listed, which leaves the flag set.
    stmt->catalog.endFlag = 1;
    if (!emptyQualifier && passes && table && session) {
        const int16_t opened = rcCatOpenTableList(stmt, session);
        if (opened < 0) return finishBuild(stmt, -1);
        stmt->catalog.endFlag = opened == 1 ? 1 : 0;
    }
    // Set before the build, because finishBuild looks at the fetch source to decide whether a
    // table has to be released.
    rcStmtSetResultKind(stmt, kFetchSourceStatistics);
    work.tableState = kCatTableNext;
    // Carries the uniqueness filter to indexRow, as a row source gets nothing but the statement.
    work.position = unique;
    return finishBuild(stmt,
                       rcCatBuildResult(stmt, kStatisticsSpecs, kStCount, rcCatStatisticsRows));
}

int16_t rcCatPrimaryKeys(Statement* stmt, const char* qualifier, const char*, const char* table) {
    // Storage layers without primary-key support are refused with an error, before any work is
    // done; an empty result would look like a table without a key.
    if (!(stmt->storage.flags & kDrmFlagPrimaryKeys)) {
        rcStmtAddError(stmt, kMsgDriverNotCapable, 0, nullptr);
        return -1;
    }
    TamSession* session = rcCatSessionOf(stmt);
    if (session) TamInitCallContext(session, stmt, stmt->connection);
    CatalogWork& work = stmt->catalog.work;
    char name[kCatNameSize];
    rcCatTableArgument(table, name);
    // An empty qualifier or an empty table name selects nothing. A null table also arrives here as
    // an empty name.
    const bool noTable = (qualifier && !qualifier[0]) || !name[0];
    if (rcCatDefineColumns(stmt, 6, 6, kPrimaryKeySpecs) != 0) return -1;
    const bool passes = rcCatUseQualifier(stmt, qualifier, work.qualifier);
    // Copies the whole buffer, which rcCatTableArgument has filled with zeros behind the name. The
    // table itself is opened below by the name as given; this copy is the one shown in the rows.
    std::memcpy(work.tablePattern, name, kCatNameSize);
    rcCatUpperName(stmt, work.tablePattern, kDrmFlagCaseTables);
    stmt->catalog.endFlag = 1;
    if (!noTable && passes && session &&
        TamOpenCursor(session, nullptr, work.qualifier, name, 0, 0, kTableModeResultSet,
                      &work.tableCursor) == 0) {
        int32_t rc = TamOpenIndexList(session, work.tableCursor, nullptr, &work.indexList,
                                      sizeof work.indexList);
        if (rc >= 0) rc = TamFetch(session, work.indexList.pin, kTamFetchFirst);
        // Running out of rows on the first fetch means that the table has no indexes, which gives
        // an empty result. Other negative codes are posted, and finishBuild closes what was
        // opened.
        if (rc < 0 && rc != kDrmNoMoreItems) return finishBuild(stmt, rcCatPostStorage(stmt, rc));
        stmt->catalog.endFlag = rc == kDrmNoMoreItems ? 1 : 0;
    } else {
        // A table that can't be opened gives an empty result without an error; the pointer is
        // cleared so that cleanup finds no cursor.
        work.tableCursor = nullptr;
    }
    rcStmtSetResultKind(stmt, kFetchSourcePrimaryKeys);
    return finishBuild(stmt, rcCatBuildResult(stmt, kPrimaryKeySpecs, 6, rcCatPrimaryKeyRows));
}

int16_t rcCatSpecialColumns(Statement* stmt, uint16_t columnType, const char* qualifier,
                            const char*, const char* table, uint16_t scope, uint16_t nullable) {
    // Here a null and an empty qualifier mean the same, the current qualifier, unlike in the two
    // builders above, where "" selects nothing.
    if (!qualifier) qualifier = "";
    if (patternQualifier(stmt, &qualifier) != 0) return -1;
    TamSession* session = rcCatSessionOf(stmt);
    if (session) TamInitCallContext(session, stmt, stmt->connection);
    if (rcCatDefineColumns(stmt, 8, 8, kSpecialSpecs) != 0) return -1;
    Sorter* sorter = nullptr;
    // The sorter belongs to this function until it is stored in stmt->catalog. Later failures are
    // therefore collected in result, and a single exit frees it.
    if (rcSwpCreate(stmt, &sorter) != 0) return -1;
    int16_t result = 0;
    for (const CatalogColumnSpec& spec : kSpecialSpecs)
        if (result == 0 && rcSwpAddColumn(stmt, sorter, static_cast<int16_t>(spec.sqlType),
                                          spec.length, spec.length) != 0)
            result = -1;
    const bool passes = rcCatUseQualifier(stmt, qualifier, stmt->catalog.work.qualifier);
    // Rows exist only for the best row identifier at the scope of the current row. Other column
    // types or scopes, such as SQL_ROWVER, and an absent table name succeed with no rows.
    if (result == 0 && passes && columnType == SQL_BEST_ROWID && table && table[0] &&
        scope == SQL_SCOPE_CURROW)
        result = specialColumnRows(stmt, sorter, table, nullable);
    if (result != 0) {
        rcSwpFree(sorter);
        rcStmtClearResultKind(stmt);
        return -1;
    }
    // The rows stay in the index's key order: this result is not sorted.
    stmt->catalog.sorter = sorter;
    // The statement now holds the sorter, and fetching starts at its first record.
    stmt->catalog.endFlag = 0;
    rcStmtSetResultKind(stmt, kFetchSourceSpecial);
    return 0;
}

// ---- Bodies ----

SQLRETURN rcApiStatistics(Statement* stmt, SQLCHAR* qualifier, SQLSMALLINT qualifierLength,
                          SQLCHAR* owner, SQLSMALLINT ownerLength, SQLCHAR* table,
                          SQLSMALLINT tableLength, SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
    // The order fixes the indexes used in the lambda: c[0] qualifier, c[1] owner, c[2] table. The
    // builder ignores the owner, and accuracy appears in the trace but doesn't affect the rows.
    const CatArgSpec args[] = {{qualifier, qualifierLength, kCatArgQualifier},
                               {owner, ownerLength, kCatArgOwner},
                               {table, tableLength, kCatArgTable}};
    return rcCatBodyWithArgs(
        stmt, "SQLStatistics", kResultStatistics, args, 3, numericTail(unique, accuracy),
        [&](const char* const* c) { return rcCatStatistics(stmt, c[0], c[1], c[2], unique); });
}

SQLRETURN rcApiPrimaryKeys(Statement* stmt, SQLCHAR* qualifier, SQLSMALLINT qualifierLength,
                           SQLCHAR* owner, SQLSMALLINT ownerLength, SQLCHAR* table,
                           SQLSMALLINT tableLength) {
    const CatArgSpec args[] = {{qualifier, qualifierLength, kCatArgQualifier},
                               {owner, ownerLength, kCatArgOwner},
                               {table, tableLength, kCatArgTable}};
    return rcCatBodyWithArgs(
        stmt, "SQLPrimaryKeys", kResultPrimaryKeys, args, 3, "",
        [&](const char* const* c) { return rcCatPrimaryKeys(stmt, c[0], c[1], c[2]); });
}

SQLRETURN rcApiSpecialColumns(Statement* stmt, SQLUSMALLINT columnType, SQLCHAR* qualifier,
                              SQLSMALLINT qualifierLength, SQLCHAR* owner, SQLSMALLINT ownerLength,
                              SQLCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT scope,
                              SQLUSMALLINT nullable) {
    const CatArgSpec args[] = {{qualifier, qualifierLength, kCatArgQualifier},
                               {owner, ownerLength, kCatArgOwner},
                               {table, tableLength, kCatArgTable}};
    // The lambda captures by reference, which holds because rcCatBodyWithArgs runs the builder
    // before it returns.
    return rcCatBodyWithArgs(stmt, "SQLSpecialColumns", kResultSpecialColumns, args, 3,
                             numericTail(scope, nullable), [&](const char* const* c) {
                                 return rcCatSpecialColumns(stmt, columnType, c[0], c[1], c[2],
                                                            scope, nullable);
                             });
}
