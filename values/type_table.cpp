// The default type map and type rows, and the build of a connection's type table from the
// storage layer's type list: one block of 17 type rows and 17 map rows, the listed types
// first in ascending SQL type, then the defaults of every type the storage layer left out.
#include "values/type_table.h"

#include <sqlext.h>

#include <algorithm>
#include <new>

#include "common/memory.h"
#include "common/messages.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/storage_info.h"
#include "odbc/tam/tam.h"
#include "odbc/type_helpers.h"

namespace {

// Negative codes such as SQL_LONGVARCHAR (-1) would be a narrowing error inside the braces of the
// map below, so each one is cast explicitly and wraps, here to 65535.
constexpr uint16_t u16(int value) { return static_cast<uint16_t>(value); }

// Each SQL type and each storage column type occurs once, so the first match of the lookups below
// is the only one. Row order matters: kDefaultSizes is read with the same index.
constexpr TypeMapEntry kDefaultMap[kTypeMapRows] = {
    {u16(SQL_CHAR), u16(SQL_C_CHAR), kDrmColChar, u16(SQL_CHAR)},
    {u16(SQL_NUMERIC), u16(SQL_C_CHAR), kDrmColCurrency, u16(kEngineCurrency)},
    {u16(SQL_DECIMAL), u16(SQL_C_CHAR), kDrmColNumeric, u16(kEngineNumeric)},
    {u16(SQL_INTEGER), u16(SQL_C_LONG), kDrmColInteger, u16(SQL_INTEGER)},
    {u16(SQL_SMALLINT), u16(SQL_C_SHORT), kDrmColSmallint, u16(SQL_SMALLINT)},
    {u16(SQL_FLOAT), u16(SQL_C_DOUBLE), kDrmColFloat, u16(SQL_FLOAT)},
    {u16(SQL_REAL), u16(SQL_C_FLOAT), kDrmColReal, u16(SQL_REAL)},
    {u16(SQL_DOUBLE), u16(SQL_C_DOUBLE), kDrmColDouble, u16(SQL_DOUBLE)},
    {u16(SQL_VARCHAR), u16(SQL_C_CHAR), kDrmColVarchar, u16(SQL_VARCHAR)},
    {u16(SQL_DATE), u16(SQL_C_DATE), kDrmColDate, u16(SQL_DATE)},
    {u16(SQL_TIME), u16(SQL_C_TIME), kDrmColTime, u16(SQL_TIME)},
    {u16(SQL_TIMESTAMP), u16(SQL_C_TIMESTAMP), kDrmColTimestamp, u16(SQL_TIMESTAMP)},
    {u16(SQL_LONGVARCHAR), u16(SQL_C_CHAR), kDrmColLongText, u16(SQL_LONGVARCHAR)},
    {u16(SQL_TINYINT), u16(SQL_C_TINYINT), kDrmColTinyint, u16(kEngineTinyint)},
    {u16(SQL_BIT), u16(SQL_C_BIT), kDrmColBit, u16(SQL_BIT)},
    {u16(SQL_BINARY), u16(SQL_C_BINARY), kDrmColBinary, u16(SQL_BINARY)},
    {u16(SQL_LONGVARBINARY), u16(SQL_C_BINARY), kDrmColLongBinary, u16(SQL_LONGVARBINARY)},
};

// Length, maximum scale and precision of each default type row, in map order.
struct DefaultSizes {
    uint32_t length;
    int16_t maxScale;
    uint32_t precision;
};
constexpr DefaultSizes kDefaultSizes[kTypeMapRows] = {
    {256, 0, 0},   {22, 4, 18}, {65, 64, 65},  {4, 0, 11},  {2, 0, 6},     {8, 37, 37},
    {4, 37, 37},   {8, 37, 37}, {256, 0, 254}, {6, 0, 10},  {6, 0, 8},     {16, 0, 26},
    {65500, 0, 0}, {1, 0, 4},   {1, 0, 1},     {256, 0, 0}, {65500, 0, 0},
};

constexpr TableTypeEntry kTableTypes[kTableTypeCount] = {
    {"TABLE", 1}, {"SYSTEM TABLE", 2}, {"VIEW", 4}};

constexpr uint32_t kMsgBadStorageType = 11468;

// Undoes the wrap of u16. Without the cast a stored 65535 would be promoted to int and never equal
// a signed code of -1.
int16_t sqlOf(const TypeMapEntry& m) { return static_cast<int16_t>(m.sqlType); }

// The default map row of a storage column type, or -1.
int defaultIndexOfDrm(int16_t drmColType) {
    for (uint32_t i = 0; i < kTypeMapRows; ++i)
        if (static_cast<int16_t>(kDefaultMap[i].drmType) == drmColType) return static_cast<int>(i);
    return -1;
}

// Finds the map row again once sorting has separated a type row from its default index; -1 when no
// default row has the type.
int defaultIndexOfSql(int16_t sqlType) {
    for (uint32_t i = 0; i < kTypeMapRows; ++i)
        if (sqlOf(kDefaultMap[i]) == sqlType) return static_cast<int>(i);
    return -1;
}

// The precision a listed type reports: fixed for the types that have one, else the list's.
uint32_t listedPrecision(int16_t sqlType, const TamTypeRow& listed) {
    // These values need not match the defaults: a listed INTEGER reports 10, while the default row
    // of an unlisted one carries 11.
    switch (sqlType) {
        case SQL_BIT: return 1;
        case SQL_TINYINT:
        case kEngineTinyint: return 3;
        case SQL_NUMERIC:
        case SQL_INTEGER:
        case SQL_DATE: return 10;
        case SQL_SMALLINT: return 5;
        case SQL_FLOAT:
        case SQL_DOUBLE: return 15;
        case SQL_REAL: return 7;
        case SQL_TIME: return 8;
        case SQL_TIMESTAMP: return 19;
        default: return listed.precision;  // DECIMAL, and the length of every other type
    }
}

// Only DECIMAL and exact numeric take the scale from the list; the other cases are either a fixed
// 0 or no scale at all.
int16_t listedMaxScale(int16_t sqlType, const TamTypeRow& listed) {
    switch (sqlType) {
        case SQL_DECIMAL:
        case kEngineNumeric: return static_cast<int16_t>(listed.maxScale);
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_BIGINT:
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_TIMESTAMP: return 0;
        default: return kTypeNoScale;
    }
}

int16_t listedMinScale(int16_t sqlType) {
    switch (sqlType) {
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_INTEGER:
        case SQL_SMALLINT: return 0;
        default: return kTypeNoScale;
    }
}

// The type row of one listed type whose default map row is at index d.
TypeTableRow listedRow(const TamTypeRow& listed, int d) {
    TypeTableRow row;
    // Set first, because the length, precision and scale below are all chosen by this SQL type
    // rather than by the storage type in the list.
    row.sqlType = sqlOf(kDefaultMap[d]);
    // Only pointers are copied here and for the other texts, so the strings must outlive the
    // connection's table.
    row.typeName = listed.name;
    row.literalPrefix = listed.prefix;
    row.literalSuffix = listed.suffix;
    row.createParams = listed.createParams;
    row.attributes = listed.attributes;
    // The list row's precision field carries the maximum length the storage layer reports.
    row.byteLength = rcTypeIsFixedLength(row.sqlType) ? kDefaultSizes[d].length : listed.precision;
    row.precision = listedPrecision(row.sqlType, listed);
    row.localTypeName = listed.localName;
    row.maxScale = listedMaxScale(row.sqlType, listed);
    row.minScale = listedMinScale(row.sqlType);
    return row;
}

// The map lies inside the block that typeTable points to, so one free releases both, and typeMap
// must never be freed on its own. The table-type list is static and stays installed.
void clearTable(Connection* con) {
    rcFree(con->typeTable);
    con->typeTable = nullptr;
    con->typeMap = nullptr;
    con->typeTableRows = 0;
    con->typeMapCount = 0;
}

// Posts the message that belongs to a storage code, or the general error when the code has none;
// the code itself is passed on in either case.
void postStorage(Connection* con, int32_t code) {
    uint16_t id = TamErrorMessageId(code);
    rcConPostError(con, id == kTamNoMessage ? uint32_t{kMsgGeneralError} : id, code, nullptr);
}

struct TamListContext {
    TamSession* session;
    TamObject* object;
};

// Adapts TamFetchObject to the TypeListFetch signature; context must point to a TamListContext
// that lives as long as the build.
int32_t fetchFromTam(void* context, uint32_t row, TamTypeRow* out) {
    auto* c = static_cast<TamListContext*>(context);
    return TamFetchObject(c->session, c->object, row, out);
}

}  // namespace

std::span<const TypeMapEntry> rcTypeDefaultMap() { return kDefaultMap; }

TypeTableRow rcTypeDefaultRow(uint32_t index) {
    TypeTableRow row;
    // An index past the map gives an empty row with null texts, whereas a valid default row has
    // empty strings, a null local name and no attribute bits.
    if (index >= kTypeMapRows) return row;
    row.sqlType = sqlOf(kDefaultMap[index]);
    row.typeName = "";
    row.literalPrefix = "";
    row.literalSuffix = "";
    row.createParams = "";
    row.byteLength = kDefaultSizes[index].length;
    row.maxScale = kDefaultSizes[index].maxScale;
    row.precision = kDefaultSizes[index].precision;
    row.minScale = 0;
    return row;
}

int16_t rcTypeTableBuildFrom(Connection* con, TypeListFetch fetch, void* context) {
    con->tableTypes = kTableTypes;
    con->tableTypeCount = kTableTypeCount;
    // A second build on the same connection replaces the first.
    clearTable(con);

    // One block holds 17 type rows followed by 17 map rows. The type rows come first because their
    // pointers need the stricter alignment; the 16-bit map fields fit directly behind them.
    void* block = rcAlloc(kTypeMapRows * (sizeof(TypeTableRow) + sizeof(TypeMapEntry)));
    if (!block) {
        rcConPostError(con, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    auto* rows = static_cast<TypeTableRow*>(block);
    for (uint32_t i = 0; i < kTypeMapRows; ++i) new (&rows[i]) TypeTableRow();
    auto* map = reinterpret_cast<TypeMapEntry*>(rows + kTypeMapRows);
    // Installed before the list is read, so that clearTable can release the block on every later
    // failure.
    con->typeTable = rows;
    con->typeMap = map;
    con->typeMapCount = kTypeMapRows;

    uint32_t count = 0;
    int32_t rc = 0;
    // List rows are numbered from 1, and the loop ends only when fetch returns nonzero or a type
    // is refused.
    for (uint32_t n = 1;; ++n) {
        TamTypeRow listed{};
        rc = fetch(context, n, &listed);
        if (rc != 0) break;
        // A type is accepted if it has a default row and no earlier row used it. This also bounds
        // the block: after 17 accepted rows any further one is a repeat or unknown, so
        // rows[count++] cannot overrun.
        int d = defaultIndexOfDrm(listed.type);
        bool known = d >= 0;
        for (uint32_t i = 0; known && i < count; ++i)
            known = rows[i].sqlType != sqlOf(kDefaultMap[d]);
        if (!known) {
            // The rows would point at texts of a session that a failed connect ends, so no
            // partial table is left behind.
            clearTable(con);
            rcConPostError(con, kMsgBadStorageType, 0, nullptr);
            return -1;
        }
        rows[count++] = listedRow(listed, d);
    }
    // Only the end-of-list code counts as success; any other code discards the rows already read.
    if (rc != kDrmNoMoreItems) {
        clearTable(con);
        postStorage(con, rc);
        return -1;
    }

    // The comparison is signed, so LONGVARCHAR (-1) sorts before CHAR (1). No SQL type repeats, so
    // the order is fully determined.
    std::sort(rows, rows + count,
              [](const TypeTableRow& a, const TypeTableRow& b) { return a.sqlType < b.sqlType; });
    // Filled only after the sort, so that map[i] and rows[i] describe the same type.
    for (uint32_t i = 0; i < count; ++i) map[i] = kDefaultMap[defaultIndexOfSql(rows[i].sqlType)];
    uint32_t next = count;
    // Appends each unlisted default to both arrays at the same index. With 15 listed types the
    // last two go to indexes 15 and 16, so all 17 places are filled; an empty list leaves just the
    // defaults.
    for (uint32_t d = 0; d < kTypeMapRows; ++d) {
        bool listed = false;
        for (uint32_t i = 0; i < count && !listed; ++i)
            listed = rows[i].sqlType == sqlOf(kDefaultMap[d]);
        if (listed) continue;
        map[next] = kDefaultMap[d];
        rows[next] = rcTypeDefaultRow(d);
        ++next;
    }
    // Counts the listed rows only, while typeMapCount stays 17, so a search through all types has
    // to run over the map count.
    con->typeTableRows = count;
    return 0;
}

int16_t rcTypeTableBuild(Connection* con) {
    // Repeated here because a failed allocation returns before rcTypeTableBuildFrom could install
    // the list.
    con->tableTypes = kTableTypes;
    con->tableTypeCount = kTableTypeCount;
    TamListContext list{TamGetSession(con), nullptr};
    int32_t rc = TamAllocObject(list.session, &list.object, kTamObjectTypeList);
    if (rc != 0) {
        clearTable(con);
        postStorage(con, rc);
        return -1;
    }
    // The result is kept so that the list object is closed after success and failure alike.
    int16_t result = rcTypeTableBuildFrom(con, fetchFromTam, &list);
    TamCloseObject(list.session, list.object);
    return result;
}
