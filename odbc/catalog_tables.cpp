// SQLTables and SQLGetTypeInfo. The table list is a sorted catalog result: the builder opens
// the storage layer's table list of the qualifier and the row source gives one row per table
// whose kind the type mask admits and whose name matches the pattern. The table types and
// the type list are served by the fetch itself from connection tables; their get-data is here.
#include "odbc/catalog_tables.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "common/messages.h"
#include "common/trace.h"
#include "compiler/statement.h"
#include "odbc/catalog_columns.h"
#include "odbc/catalog_result.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/get_info.h"
#include "odbc/statement.h"
#include "odbc/string_helpers.h"
#include "odbc/tam/tam.h"
#include "sql/view_store.h"
#include "values/type_info_rows.h"
#include "values/type_table.h"

namespace {

// Ends the table list when TamFetch returns it in rcCatTableRows. Other negative codes there are
// posted as errors.
constexpr int32_t kNoMoreItems = -1603;
constexpr uint32_t kTextPercentQualifier = 11278;  // "% and _ not supported for Directory name."
constexpr uint32_t kTableKindView = 4;
constexpr uint32_t kMsgInvalidColumnNumber = 5137;  // "S1002Invalid column number."
// Bits of the table-type mask that rcCatTableTypeMask combines from the connection's table types.
// Two whole values are special: 0 filters nothing, and -1 says that a type list was given but
// named no known type.
constexpr uint32_t kMaskTable = 0x1;
constexpr uint32_t kMaskView = 0x4;

// The stored columns of the table list.
constexpr CatalogColumnSpec kTableSpecs[] = {
    {SQL_VARCHAR, 129}, {SQL_VARCHAR, 129}, {SQL_VARCHAR, 65}, {SQL_VARCHAR, 32}, {SQL_VARCHAR, 2}};
// Must equal the number of entries in kTableSpecs. The row source and the view lister write slots
// 0 to 4 by index, so a change of the columns has to reach them as well.
constexpr uint32_t kTableColumns = 5;

// A null argument is not empty: null means the caller gave none, while an empty text is a value of
// its own. SQLTables depends on the difference to recognise its enumeration requests.
bool isEmptyArg(const SQLCHAR* text, SQLSMALLINT length) {
    return text && (text[0] == '\0' || length == 0);
}

// Accepts the NUL-terminated form and the counted form. With a length of 1 only the first byte is
// read, so that text needs no terminator.
bool isPercentArg(const SQLCHAR* text, SQLSMALLINT length) {
    if (!text) return false;
    const char* s = reinterpret_cast<const char*>(text);
    return (length == SQL_NTS && std::strcmp(s, "%") == 0) || (length == 1 && s[0] == '%');
}

// Asks the driver's own SQLGetInfo for a 2-byte value, so the limits used here are the ones an
// application is told. A failed query gives 0, which the caller cannot tell from a reported 0.
uint16_t infoShort(Connection* con, SQLUSMALLINT type) {
    SQLUSMALLINT value = 0;
    SQLSMALLINT length = 0;
    if (rcApiGetInfo(con, type, &value, sizeof value, &length) != SQL_SUCCESS) return 0;
    return value;
}

// The buffer holds one escape character and its terminator. A result of 0 means that no escape
// character is available.
char searchEscape(Connection* con) {
    char escape[2] = "";
    SQLSMALLINT length = 0;
    if (rcApiGetInfo(con, SQL_SEARCH_PATTERN_ESCAPE, escape, sizeof escape, &length) != SQL_SUCCESS)
        return 0;
    return escape[0];
}

// Cuts the text to size - 1 bytes and always terminates it; a null text empties the field. size
// must be at least 1. The copy is skipped for n = 0 so that memcpy never gets a null source.
void copyField(char* field, const char* text, size_t size) {
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memcpy(field, text, n);
    field[n] = '\0';
}

// The non-const parameter makes this a better match than the header's const overload for the calls
// in this file.
TamSession* rcCatSessionOf(Statement* stmt) { return TamGetSession(stmt->connection); }

const TableTypeEntry* tableTypes(const Connection* con) {
    return static_cast<const TableTypeEntry*>(con->tableTypes);
}

// The qualifier step shared by the table and column builders: 0 to go on with the work area's
// qualifier set, 1 when the storage layer contributes no rows, -1 posted.
int16_t takeQualifier(Statement* stmt, const char* qualifier) {
    // Null and "%" both select the connection's current qualifier. A longer text that starts with
    // "%" is refused, since qualifiers are not searched by pattern. An empty text gives 1, as does
    // a named qualifier whose path does not exist when databaseChange is set: an unknown directory
    // yields an empty result, not an error.
    CatalogWork& work = stmt->catalog.work;
    if (qualifier && qualifier[0] == '%' && qualifier[1] != '\0')
        return rcCatPostText(stmt, kMsgDriverNotCapable, kTextPercentQualifier, nullptr);
    if (!qualifier || std::strcmp(qualifier, "%") == 0) {
        const char* current = rcConGetQualifier(stmt->connection);
        copyField(work.qualifier, current ? current : "", sizeof work.qualifier);
    } else {
        copyField(work.qualifier, qualifier, sizeof work.qualifier);
    }
    // Must come before the path check below, which looks up the name as the work area holds it.
    rcCatUpperName(stmt, work.qualifier, kDrmFlagCaseQualifiers);
    if (qualifier && qualifier[0] == '\0') return 1;
    if (stmt->storage.databaseChange && qualifier && qualifier[0] && std::strcmp(qualifier, "%") &&
        !rcPathExists(stmt->connection, work.qualifier))
        return 1;
    return 0;
}

}  // namespace

// ---- The shared frame of the catalog bodies ----

uint32_t rcCatCopyArg(Statement* stmt, ArgPair* out, const SQLCHAR* argument, SQLSMALLINT length,
                      CatArgKind kind) {
    // A result other than kMsgOk has already been posted on the statement, so the caller only has
    // to stop and must not post it again.
    Connection* con = stmt->connection;
    if (rcArgLengthBad(argument, length)) {
        rcStmtAddError(stmt, kMsgInvalidStringLength, 0, nullptr);
        return kMsgInvalidStringLength;
    }
    // Many tools pass an empty owner for "any owner": the storage layer has no owners, so an
    // empty one means the same as none.
    if (kind == kCatArgOwner && isEmptyArg(argument, length)) argument = nullptr;
    // Indexed by kind, so the order of the entries must follow the values of CatArgKind:
    // qualifier, owner, table, column.
    static constexpr SQLUSMALLINT kMaxima[] = {SQL_MAX_QUALIFIER_NAME_LEN, SQL_MAX_OWNER_NAME_LEN,
                                               SQL_MAX_TABLE_NAME_LEN, SQL_MAX_COLUMN_NAME_LEN};
    const int32_t maximum = infoShort(con, kMaxima[kind]);
    uint32_t msg = rcCopyArgString(out, reinterpret_cast<const char*>(argument), length, maximum,
                                   searchEscape(con));
    if (msg != kMsgOk) rcStmtAddError(stmt, msg, 0, nullptr);
    return msg;
}

SQLRETURN rcCatRunBuilder(Statement* stmt, uint16_t resultKind,
                          const std::function<int16_t()>& builder) {
    // Runs a builder between saving and restoring the statement's state. The restore is told the
    // outcome, and only after it are the fields of the new open result set, so they are not
    // overwritten. After an error this function sets none of them. Builder results map as 0 to
    // success, 1 to success with info and the rest to error.
    rcDrsCloseStmt(stmt);
    StmtSavedState saved;
    rcStmtSaveState(&saved, stmt);
    int16_t rc = builder();
    SQLRETURN result = rc == 0 ? SQL_SUCCESS : rc == 1 ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
    rcStmtRestoreState(&saved, stmt, result);
    if (result != SQL_ERROR) {
        stmt->state = kStmtCursorOpen;
        stmt->kind = kKindResultSet;
        stmt->resultKind = resultKind;
        // The get-data functions for table types and type info use rowCount - 1 as their row
        // index, so 0 means that the cursor stands before the first row.
        stmt->rowCount = 0;
        // The type list is left out because rcApiGetTypeInfo sets its rowCountState itself once
        // this function has returned.
        if (resultKind != kResultTypeList) stmt->rowCountState = 0;
        if (!stmt->cursorNameSet) rcStmtDefaultCursorName(stmt);
        stmt->prepared = 0;
    }
    return result;
}

// ---- SQLTables ----

int32_t rcCatTableTypeMask(const Statement* stmt, const char* list) {
    // No list means no filter, which is mask 0. An empty list is different: its one empty entry
    // matches no type name, so the result is -1 and no rows follow.
    if (!list) return 0;
    const Connection* con = stmt->connection;
    std::string text(list);
    int32_t mask = 0;
    bool matched = false;
    size_t start = 0;
    // Uses <= so that the empty entry after a trailing comma is also visited; start then moves
    // past the end and the loop stops. For "'TABLE', VIEW" the entries become TABLE and VIEW, and
    // if the connection gives them masks 1 and 4 the result is 5.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string entry = text.substr(start, comma - start);
        start = comma + 1;
        size_t b = entry.find_first_not_of(" \t");
        size_t e = entry.find_last_not_of(" \t");
        entry = b == std::string::npos ? std::string() : entry.substr(b, e - b + 1);
        // An empty quoted entry is passed over without counting as a match, so a list of nothing
        // but '' still gives -1.
        if (entry == "''") continue;
        // Quotes come off only when both ends have one, and then all leading and trailing quotes
        // go. The size test keeps a lone quote from counting as its own partner.
        if (entry.size() >= 2 && entry.front() == '\'' && entry.back() == '\'') {
            size_t qb = entry.find_first_not_of('\'');
            size_t qe = entry.find_last_not_of('\'');
            entry = qb == std::string::npos ? std::string() : entry.substr(qb, qe - qb + 1);
        }
        for (uint32_t i = 0; i < con->tableTypeCount; ++i) {
            if (rcCpCompareNoCase(entry.c_str(), tableTypes(con)[i].name) == 0) {
                mask |= static_cast<int32_t>(tableTypes(con)[i].mask);
                // Kept apart from the mask so that a known type whose mask is 0 is not mistaken
                // for an unknown one.
                matched = true;
            }
        }
    }
    return matched ? mask : -1;
}

// Fills the work area, then has rcCatBuildResult collect and sort the rows. The unnamed third
// parameter is the owner, which filters nothing. Without a table pattern "%" is used, which
// matches all names.
int16_t rcCatTables(Statement* stmt, const char* qualifier, const char*, const char* tablePattern,
                    int32_t typeMask) {
    Connection* con = stmt->connection;
    TamSession* session = rcCatSessionOf(stmt);
    TamInitCallContext(session, stmt, con);
    CatalogWork& work = stmt->catalog.work;
    std::string pattern = tablePattern ? tablePattern : "%";
    if (tablePattern) {
        // rcStripQuotes gets a writable, terminated copy, so the caller's argument stays
        // unchanged.
        std::vector<char> copy(pattern.begin(), pattern.end());
        copy.push_back('\0');
        pattern = rcStripQuotes(copy.data(), '"');
    }
    if (qualifier && qualifier[0] == '\0') pattern.clear();
    copyField(work.tablePattern, pattern.c_str(), sizeof work.tablePattern);
    rcCatUpperName(stmt, work.tablePattern, kDrmFlagCaseTables);

    int16_t q = takeQualifier(stmt, qualifier);
    if (q < 0) return -1;
    bool noRows = q == 1;
    // Set before the table list is opened on purpose: a qualifier that contributes no rows also
    // excludes the views, but a valid qualifier whose table list is merely empty can still show
    // views from the view directory.
    work.viewsExcluded = noRows ? 1 : 0;
    if (!noRows) {
        const int16_t opened = rcCatOpenTableList(stmt, session);
        if (opened < 0) return -1;
        noRows = opened == 1;
    }
    work.typeMask = typeMask;
    // "SYSTEM TABLE" alone admits none of the storage layer's tables, which are user tables.
    if (typeMask == -1 || (typeMask != 0 && !(typeMask & (kMaskTable | kMaskView)))) noRows = true;

    // Must precede the build, which picks its sort keys by the fetch source; rcCatListViews also
    // reads it to tell a table list from a column list.
    rcStmtSetResultKind(stmt, kFetchSourceTables);
    stmt->resultColumnCount = kTableColumns;
    stmt->kind = kKindResultSet;
    stmt->resultKind = kResultTables;
    if (rcCatDefineColumns(stmt, kTableColumns, kTableColumns, kTableSpecs) != 0) {
        rcStmtClearResultKind(stmt);
        return -1;
    }
    // A preset end flag makes rcCatTableRows return 100 at once, before it reads from a table list
    // that may not have been opened. The build can still go on to the views.
    stmt->catalog.endFlag = noRows ? 1 : 0;
    int16_t rc = rcCatBuildResult(stmt, kTableSpecs, kTableColumns, rcCatTableRows);
    if (rc == 0 || rc == 1) {
        // The row source leaves the flag at 1 after its last table. It is cleared here because the
        // sorted rows have yet to be fetched.
        stmt->catalog.endFlag = 0;
        return rc;
    }
    rcStmtClearResultKind(stmt);
    return rc;
}

int16_t rcCatTableRows(Statement* stmt) {
    CatalogResult& result = stmt->catalog;
    CatalogWork& work = result.work;
    // Covers two cases: no rows from the start, and a previous call that delivered the last entry
    // and found nothing after it.
    if (result.endFlag) return 100;
    TamSession* session = rcCatSessionOf(stmt);
    TamTableListDesc& list = work.tableList;
    CatalogValueSlot* slots = result.slots;
    rcCatSetText(slots[0], rcCatShownQualifier(stmt), SQL_VARCHAR);
    const uint32_t mask = static_cast<uint32_t>(work.typeMask);
    // The list already stands on an unread entry when the loop begins, since opening it moves to
    // the first one and each delivered row steps on to the next. Each pass therefore reads first
    // and advances afterwards; fetching first would lose a table.
    for (;;) {
        uint32_t kind = 0;
        int32_t rc = rcCatReadWord(stmt, list.pin, list.kind, 4, &kind);
        if (rc < 0) return rcCatPostStorage(stmt, rc);
        CatalogValueSlot& name = slots[2];
        uint32_t length = 0;
        std::memset(name.buffer, 0, name.bufferSize);
        rc = TamGetColumn(session, list.pin, list.name, name.buffer, name.bufferSize, &length,
                          SQL_C_CHAR, nullptr, SQL_CHAR);
        if (rc < 0) return rcCatPostStorage(stmt, rc);
        // The reported length is bounded before it is used as an index. The name column has length
        // 65, so its buffer has 66 bytes and the terminator lands at index 65 at the latest.
        name.buffer[std::min<uint32_t>(length, name.bufferSize - 1u)] = '\0';
        rcCatUpperName(stmt, name.buffer, kDrmFlagCaseTables);
        name.length = static_cast<int32_t>(std::strlen(name.buffer));
        // Kinds are filtered only when the mask has exactly one of the two bits. Mask 1 drops kind
        // 4, mask 4 drops kind 1, and masks 0 and 5 keep both.
        bool skip = false;
        if ((mask & kMaskTable) && !(mask & kMaskView)) skip = kind == kTableKindView;
        if ((mask & kMaskView) && !(mask & kMaskTable)) skip = kind == 1;
        if (!skip && rcLikeNoCase(name.buffer, work.tablePattern, stmt->storage.flags)) {
            rcCatSetNull(slots[1]);
            // rcCatSetNull takes no type, so the slot's type is set separately.
            slots[1].sqlType = SQL_CHAR;
            rcCatSetText(slots[3], kind == 1 ? "TABLE" : "VIEW", SQL_CHAR);
            rcCatSetNull(slots[4]);
            slots[4].sqlType = SQL_CHAR;
            // Steps on while the slots keep the finished row. If nothing is left, the end flag is
            // set but this call still returns 0, and the next one returns 100.
            return rcCatStepList(stmt, session, list.pin);
        }
        // Reached only for an entry that was filtered out. Reaching the end here gives 100
        // directly, as there is no row to deliver.
        rc = TamFetch(session, list.pin, kTamFetchNext);
        if (rc == kNoMoreItems) {
            result.endFlag = 1;
            return 100;
        }
        if (rc < 0) return rcCatPostStorage(stmt, rc);
    }
}

// Advances through the view directory to the next name that matches the table pattern, which it
// leaves in name. Results other than 0 from rcViewNext are passed on unchanged.
int16_t rcCatNextView(Statement* stmt, int restart, char* name) {
    CatalogWork& work = stmt->catalog.work;
    for (;;) {
        int16_t rc = rcViewNext(stmt, restart, name);
        if (rc != 0) return rc;
        // Only the first step may restart. Otherwise a first view that does not match would be
        // read again and again without end.
        restart = 0;
        // View names follow the rule of table names, so that they sort and match with them.
        rcCatUpperName(stmt, name, kDrmFlagCaseTables);
        if (rcLikeNoCase(name, work.tablePattern, stmt->storage.flags)) return 0;
    }
}

// Each call puts one view into the slots. continued is 0 for the first call, which loads the
// directory and starts at its beginning, and nonzero for the calls that go on from there. When the
// fetch source is the column list, the work goes to rcCatListViewColumns.
int16_t rcCatListViews(Statement* stmt, int continued) {
    CatalogResult& result = stmt->catalog;
    CatalogWork& work = result.work;
    if (work.viewsExcluded) return 100;
    // The store may have changed since the statement last read it.
    if (!continued && rcViewLoadDirectory(stmt) != 0) return -1;
    if (stmt->fetchSource == kFetchSourceColumns) return rcCatListViewColumns(stmt, continued);
    const int32_t mask = work.typeMask;
    // Mask 0 admits views, mask 1 does not. As in rcCatTables, -1 needs its own test because it
    // contains the view bit.
    if (mask == -1 || (mask != 0 && !(mask & kMaskView))) return 100;
    char name[kViewNameSize];
    int16_t rc = rcCatNextView(stmt, !continued, name);
    if (rc != 0) return rc;
    CatalogValueSlot* slots = result.slots;
    rcCatSetText(slots[0], rcCatShownQualifier(stmt), SQL_VARCHAR);
    rcCatSetNull(slots[1]);
    slots[1].sqlType = SQL_CHAR;
    rcCatSetText(slots[2], name, SQL_VARCHAR);
    rcCatSetText(slots[3], "VIEW", SQL_CHAR);
    rcCatSetNull(slots[4]);
    slots[4].sqlType = SQL_CHAR;
    return 0;
}

SQLRETURN rcApiTables(Statement* stmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                      SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                      SQLSMALLINT cbTableName, SQLCHAR* szTableType, SQLSMALLINT cbTableType) {
    TraceHandle* trace = rcCatTraceOf(stmt);
    rcTraceCall(trace, "SQLTables(0x%08lx, \"%s\", %d, \"%s\", %d, \"%s\", %d, \"%s\", %d)",
                rcTracePtr(stmt), rcCatShownName(szTableQualifier, cbTableQualifier).c_str(),
                cbTableQualifier, rcCatShownName(szTableOwner, cbTableOwner).c_str(), cbTableOwner,
                rcCatShownName(szTableName, cbTableName).c_str(), cbTableName,
                rcCatShownName(szTableType, cbTableType).c_str(), cbTableType);
    rcClearErrors(nullptr, nullptr, stmt);
    // Starts as an error, so the branches that only post a diagnostic need not set it.
    SQLRETURN result = SQL_ERROR;
    ArgPair args[4];
    const bool qualifierEmpty = isEmptyArg(szTableQualifier, cbTableQualifier);
    const bool ownerEmpty = isEmptyArg(szTableOwner, cbTableOwner);
    const bool tableEmpty = isEmptyArg(szTableName, cbTableName);
    // The order of the chain matters: a busy statement is refused before its open result would be
    // closed, and the lengths are checked before the special argument combinations are acted on.
    if (rcStmtBusy(stmt)) {
        rcStmtAddError(stmt, kMsgFunctionSequence, 0, nullptr);
    } else if (!rcStmtCloseIfOpen(stmt)) {
        // 5120 is posted.
    } else if (rcArgLengthBad(szTableQualifier, cbTableQualifier) ||
               rcArgLengthBad(szTableOwner, cbTableOwner) ||
               rcArgLengthBad(szTableName, cbTableName) ||
               rcArgLengthBad(szTableType, cbTableType)) {
        rcStmtAddError(stmt, kMsgInvalidStringLength, 0, nullptr);
    } else if ((qualifierEmpty && tableEmpty && isPercentArg(szTableOwner, cbTableOwner)) ||
               (ownerEmpty && tableEmpty && isPercentArg(szTableQualifier, cbTableQualifier))) {
        // The owner and qualifier enumerations: the storage layer has neither owners nor a
        // list of qualifiers.
        result = rcCatRunBuilder(stmt, kResultTables, [&]() -> int16_t {
            // Posted inside the builder so that this refusal also closes, saves and restores the
            // statement as a failed build does.
            rcStmtAddError(stmt, kMsgDriverNotCapable, 0, nullptr);
            return -1;
        });
    } else if (qualifierEmpty && ownerEmpty && tableEmpty &&
               isPercentArg(szTableType, cbTableType)) {
        result = rcCatRunBuilder(stmt, kResultTableTypeList, [&]() -> int16_t {
            // Only the fourth column ever holds a value, so the others have length 0. The names
            // are not stored in slots: rcCatTableTypesGetData reads them from the connection by
            // row number.
            CatalogColumnSpec specs[kTableColumns] = {{SQL_VARCHAR, 0},
                                                      {SQL_VARCHAR, 0},
                                                      {SQL_VARCHAR, 0},
                                                      {SQL_VARCHAR, 128},
                                                      {SQL_VARCHAR, 0}};
            if (rcCatDefineColumns(stmt, kTableColumns, kTableColumns, specs) != 0) return -1;
            // Clears the fetch source, because this result has no row source and no sorter behind
            // it.
            rcStmtClearResultKind(stmt);
            stmt->resultColumnCount = kTableColumns;
            return 0;
        });
    } else if (rcCatCopyArg(stmt, &args[0], szTableQualifier, cbTableQualifier, kCatArgQualifier) ==
                   kMsgOk &&
               rcCatCopyArg(stmt, &args[1], szTableOwner, cbTableOwner, kCatArgOwner) == kMsgOk &&
               rcCatCopyArg(stmt, &args[2], szTableName, cbTableName, kCatArgTable) == kMsgOk) {
        // The type list is not a name, so it is copied with -1 and 0 in place of the queried
        // maximum and the search escape that rcCatCopyArg uses.
        uint32_t msg = rcCopyArgString(&args[3], reinterpret_cast<const char*>(szTableType),
                                       cbTableType, -1, 0);
        if (msg != kMsgOk) {
            rcStmtAddError(stmt, msg, 0, nullptr);
        } else {
            std::string types;
            if (args[3].text) {
                std::vector<char> copy(args[3].text, args[3].text + std::strlen(args[3].text) + 1);
                types = rcTrimChars(copy.data(), " \t");
            }
            // A missing type list must be passed on as null. The empty string left in types would
            // give mask -1 and an empty result instead of all types.
            const int32_t mask = rcCatTableTypeMask(stmt, args[3].text ? types.c_str() : nullptr);
            result = rcCatRunBuilder(stmt, kResultTables, [&]() {
                return rcCatTables(stmt, args[0].text, args[1].text, args[2].text, mask);
            });
        }
    }
    // Runs on all paths, including those that copied no argument or stopped after the first few.
    rcFreeArgPairs(args, 4);
    rcTraceReturn(trace, "SQLTables", result);
    return result;
}

int16_t rcCatTableTypesGetData(Statement* stmt, uint16_t column, int16_t cType, void* buffer,
                               int64_t bufferLength, int64_t* indicator, int64_t offset) {
    const Connection* con = stmt->connection;
    // rowCount is 1 on the first row, which makes its index 0. Before a fetch the index is -1, and
    // the test below then reports NULL, as it does for rows past the end and for columns other
    // than 4.
    const int64_t row = stmt->rowCount - 1;
    if (column != 4 || row < 0 || row >= static_cast<int64_t>(con->tableTypeCount)) {
        *indicator = SQL_NULL_DATA;
        return 0;
    }
    const char* name = tableTypes(con)[row].name;
    const int64_t length = static_cast<int64_t>(std::strlen(name));
    return rcCatConvertValue(stmt, name, SQL_VARCHAR, static_cast<int32_t>(length), cType, buffer,
                             bufferLength, indicator, 0, offset);
}

// ---- SQLGetTypeInfo ----

SQLRETURN rcApiGetTypeInfo(Statement* stmt, SQLSMALLINT fSqlType) {
    TraceHandle* trace = rcCatTraceOf(stmt);
    rcTraceCall(trace, "SQLGetTypeInfo(0x%08lx, %d)", rcTracePtr(stmt), fSqlType);
    rcClearErrors(nullptr, nullptr, stmt);
    SQLRETURN result = SQL_ERROR;
    if (rcStmtCloseIfOpen(stmt)) {
        uint32_t first = 0;
        const uint32_t rows = rcTypeInfoSelect(stmt->connection, fSqlType, &first);
        static constexpr CatalogColumnSpec kSpecs[kTypeInfoColumns] = {
            {SQL_VARCHAR, 128}, {SQL_SMALLINT, 2},  {SQL_INTEGER, 4},  {SQL_VARCHAR, 128},
            {SQL_VARCHAR, 128}, {SQL_VARCHAR, 128}, {SQL_SMALLINT, 2}, {SQL_SMALLINT, 2},
            {SQL_SMALLINT, 2},  {SQL_SMALLINT, 2},  {SQL_SMALLINT, 2}, {SQL_SMALLINT, 2},
            {SQL_VARCHAR, 128}, {SQL_SMALLINT, 2},  {SQL_SMALLINT, 2}};
        result = rcCatRunBuilder(stmt, kResultTypeList, [&]() -> int16_t {
            if (rcCatDefineColumns(stmt, kTypeInfoColumns, kTypeInfoColumns, kSpecs) != 0)
                return -1;
            rcStmtClearResultKind(stmt);
            stmt->resultColumnCount = kTypeInfoColumns;
            // A single row is listed from its own index, every row from the row count.
            stmt->catalog.work.typeInfoFirst = fSqlType == SQL_ALL_TYPES ? 65535u : first;
            return 0;
        });
        // Done after the builder has succeeded, since rcCatRunBuilder leaves this field alone for
        // the type list. The values are 0 for all types, 1 when the requested type has a row and 2
        // when it has none.
        if (result == SQL_SUCCESS)
            stmt->rowCountState = fSqlType == SQL_ALL_TYPES ? 0 : rows ? 1 : 2;
    }
    rcTraceReturn(trace, "SQLGetTypeInfo", result);
    return result;
}

int16_t rcCatTypeInfoGetData(Statement* stmt, uint16_t column, int16_t cType, void* buffer,
                             int64_t bufferLength, int64_t* indicator, int64_t maxLength,
                             int64_t offset) {
    const Connection* con = stmt->connection;
    const uint32_t single = stmt->catalog.work.typeInfoFirst;
    // A single-type request keeps reading its one table row whatever the row count is. For all
    // types the row count selects the row, so the third fetched row reads index 2.
    const int64_t row = single < 65535u ? single : stmt->rowCount - 1;
    if (!con->typeTable || row < 0 || row >= static_cast<int64_t>(con->typeTableRows)) {
        *indicator = SQL_NULL_DATA;
        return 0;
    }
    TypeInfoValue value;
    if (rcTypeInfoColumn(con->typeTable[row], column, &value) != 0) {
        rcStmtAddError(stmt, kMsgInvalidColumnNumber, 0, nullptr);
        return -1;
    }
    // The length -1 marks the value as NULL for the conversion; the empty text is only a
    // placeholder.
    if (value.isNull)
        return rcCatConvertValue(stmt, "", SQL_VARCHAR, -1, cType, buffer, bufferLength, indicator,
                                 maxLength, offset);
    if (value.cType == SQL_C_CHAR)
        return rcCatConvertValue(stmt, value.text, SQL_VARCHAR,
                                 static_cast<int32_t>(std::strlen(value.text)), cType, buffer,
                                 bufferLength, indicator, maxLength, offset);
    // rcCatConvertValue takes numbers as raw bytes in the layout the wrU32 and wrU16 helpers
    // write, not as host integers. Four bytes are enough for the wider of the two types.
    uint8_t bytes[4] = {};
    if (value.cType == SQL_C_SLONG) {
        wrU32(bytes, static_cast<uint32_t>(value.number));
        return rcCatConvertValue(stmt, bytes, SQL_INTEGER, 4, cType, buffer, bufferLength,
                                 indicator, maxLength, offset);
    }
    // Whatever is neither text nor a 4-byte integer is delivered as a SMALLINT, so a further C
    // type in the type rows would need its own branch before this one.
    wrU16(bytes, static_cast<uint16_t>(value.number));
    return rcCatConvertValue(stmt, bytes, SQL_SMALLINT, 2, cType, buffer, bufferLength, indicator,
                             maxLength, offset);
}
