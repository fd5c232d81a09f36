// Weak stand-ins for services of other subsystems (engine_services.h), and the table of
// conversion bits that SQLGetInfo's conversion answers use. The type-table stand-in builds
// the real table from the storage layer's type list, so SQLGetInfo and the catalog have one.
#include "odbc/engine_services.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/registry.h"
#include "odbc/storage_info.h"
#include "odbc/tam/tam.h"
#include "odbc/type_helpers.h"

namespace {
struct ConvertBit {
    int16_t sqlType;
    uint32_t bit;
};
constexpr ConvertBit kConvertBits[] = {
    {SQL_CHAR, SQL_CVT_CHAR},
    {SQL_NUMERIC, SQL_CVT_NUMERIC},
    {SQL_DECIMAL, SQL_CVT_DECIMAL},
    {SQL_INTEGER, SQL_CVT_INTEGER},
    {SQL_SMALLINT, SQL_CVT_SMALLINT},
    {SQL_FLOAT, SQL_CVT_FLOAT},
    {SQL_REAL, SQL_CVT_REAL},
    {SQL_DOUBLE, SQL_CVT_DOUBLE},
    {SQL_VARCHAR, SQL_CVT_VARCHAR},
    {SQL_LONGVARCHAR, SQL_CVT_LONGVARCHAR},
    {SQL_BINARY, SQL_CVT_BINARY},
    {SQL_VARBINARY, SQL_CVT_VARBINARY},
    {SQL_BIT, SQL_CVT_BIT},
    {SQL_TINYINT, SQL_CVT_TINYINT},
    {SQL_BIGINT, SQL_CVT_BIGINT},
    {SQL_DATE, SQL_CVT_DATE},
    {SQL_TIME, SQL_CVT_TIME},
    {SQL_TIMESTAMP, SQL_CVT_TIMESTAMP},
    {SQL_LONGVARBINARY, SQL_CVT_LONGVARBINARY},
};
}  // namespace

uint32_t rcInfoConvertBit(int16_t sqlType) {
    for (const auto& c : kConvertBits)
        if (c.sqlType == sqlType) return c.bit;
    return 0;
}

__attribute__((weak)) void rcTypeConvertMask(Connection* con, uint32_t* mask) {
    uint32_t kept = 0;
    for (const auto& c : kConvertBits)
        if ((*mask & c.bit) && rcTypeIsSupported(con, c.sqlType)) kept |= c.bit;
    *mask = kept;
}

__attribute__((weak)) void rcDrsFreePasswordList(List** list) {
    if (*list) rcListDestroy(*list);
    *list = nullptr;
}

__attribute__((weak)) int16_t rcCnvInit() { return 0; }

__attribute__((weak)) void rcCnvTerm() {}

namespace {

// The 17 types the engine knows, in type-map order: the map row, and the type row's length,
// maximum scale and precision for a type the storage layer does not list.
struct DefaultType {
    TypeMapEntry map;
    uint32_t length;
    int16_t maxScale;
    uint32_t precision;
};

constexpr uint16_t u16(int value) { return static_cast<uint16_t>(value); }

constexpr DefaultType kDefaultTypes[] = {
    {{u16(SQL_CHAR), u16(SQL_C_CHAR), 10, u16(SQL_CHAR)}, 256, 0, 0},
    {{u16(SQL_NUMERIC), u16(SQL_C_CHAR), 5, 32020}, 22, 4, 18},
    {{u16(SQL_DECIMAL), u16(SQL_C_CHAR), 103, 32021}, 65, 64, 65},
    {{u16(SQL_INTEGER), u16(SQL_C_LONG), 4, u16(SQL_INTEGER)}, 4, 0, 11},
    {{u16(SQL_SMALLINT), u16(SQL_C_SHORT), 3, u16(SQL_SMALLINT)}, 2, 0, 6},
    {{u16(SQL_FLOAT), u16(SQL_C_DOUBLE), 0, u16(SQL_FLOAT)}, 8, 37, 37},
    {{u16(SQL_REAL), u16(SQL_C_FLOAT), 6, u16(SQL_REAL)}, 4, 37, 37},
    {{u16(SQL_DOUBLE), u16(SQL_C_DOUBLE), 7, u16(SQL_DOUBLE)}, 8, 37, 37},
    {{u16(SQL_VARCHAR), u16(SQL_C_CHAR), 104, u16(SQL_VARCHAR)}, 256, 0, 254},
    {{u16(SQL_DATE), u16(SQL_C_DATE), 101, u16(SQL_DATE)}, 6, 0, 10},
    {{u16(SQL_TIME), u16(SQL_C_TIME), 102, u16(SQL_TIME)}, 6, 0, 8},
    {{u16(SQL_TIMESTAMP), u16(SQL_C_TIMESTAMP), 8, u16(SQL_TIMESTAMP)}, 16, 0, 26},
    {{u16(SQL_LONGVARCHAR), u16(SQL_C_CHAR), 12, u16(SQL_LONGVARCHAR)}, 65500, 0, 0},
    {{u16(SQL_TINYINT), u16(SQL_C_TINYINT), 2, u16(-28)}, 1, 0, 4},
    {{u16(SQL_BIT), u16(SQL_C_BIT), 1, u16(SQL_BIT)}, 1, 0, 1},
    {{u16(SQL_BINARY), u16(SQL_C_BINARY), 9, u16(SQL_BINARY)}, 256, 0, 0},
    {{u16(SQL_LONGVARBINARY), u16(SQL_C_BINARY), 11, u16(SQL_LONGVARBINARY)}, 65500, 0, 0},
};
constexpr uint32_t kTypeCount = sizeof kDefaultTypes / sizeof kDefaultTypes[0];

constexpr TableTypeEntry kTableTypes[] = {{"TABLE", 1}, {"SYSTEM TABLE", 2}, {"VIEW", 4}};

constexpr uint32_t kMsgBadStorageType = 11468;

TypeTableRow defaultRow(const DefaultType& d) {
    TypeTableRow row;
    row.sqlType = static_cast<int16_t>(d.map.sqlType);
    row.maxScale = d.maxScale;
    row.precision = d.precision;
    row.minScale = 0;
    row.byteLength = d.length;
    row.maxColumnSize = d.length;
    return row;
}

const DefaultType* defaultFor(int16_t sqlType) {
    for (const DefaultType& d : kDefaultTypes)
        if (static_cast<int16_t>(d.map.sqlType) == sqlType) return &d;
    return nullptr;
}

uint32_t typePrecision(int16_t type, const TamTypeRow& listed) {
    switch (type) {
        case SQL_BIT: return 1;
        case SQL_TINYINT:
        case -28: return 3;
        case SQL_NUMERIC:
        case SQL_INTEGER:
        case SQL_DATE: return 10;
        case SQL_DECIMAL:
        case 32021: return listed.precision;
        case SQL_SMALLINT: return 5;
        case SQL_FLOAT:
        case SQL_DOUBLE: return 15;
        case SQL_REAL: return 7;
        case SQL_TIME: return 8;
        case SQL_TIMESTAMP: return 19;
        default: return listed.precision;
    }
}

// The type row of one entry of the storage layer's list; false when its storage type is
// unknown.
bool listedRow(const TamTypeRow& listed, TypeTableRow* row) {
    const DefaultType* d = nullptr;
    for (const DefaultType& c : kDefaultTypes)
        if (static_cast<int16_t>(c.map.drmType) == listed.type) d = &c;
    if (!d) return false;
    int16_t type = static_cast<int16_t>(d->map.sqlType);
    *row = TypeTableRow{};
    row->sqlType = type;
    row->typeName = listed.name;
    row->literalPrefix = listed.prefix;
    row->literalSuffix = listed.suffix;
    row->createParams = listed.createParams;
    row->attributes = listed.attributes;
    row->byteLength = rcTypeIsFixedLength(type) ? d->length : listed.precision;
    row->maxColumnSize = row->byteLength;
    row->precision = typePrecision(type, listed);
    row->localTypeName = listed.localName;
    switch (type) {
        case SQL_DECIMAL: row->maxScale = static_cast<int16_t>(listed.maxScale); break;
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_BIGINT:
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_TIMESTAMP: row->maxScale = 0; break;
        default: row->maxScale = -9999;
    }
    switch (type) {
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_INTEGER:
        case SQL_SMALLINT: row->minScale = 0; break;
        default: row->minScale = -9999;
    }
    return true;
}

void postStorage(Connection* con, int32_t code) {
    uint16_t id = TamErrorMessageId(code);
    rcConPostError(con, id == kTamNoMessage ? uint32_t{kMsgGeneralError} : id, code, nullptr);
}

}  // namespace

__attribute__((weak)) uint16_t rcTypeTableBuild(Connection* con) {
    con->tableTypes = kTableTypes;
    con->tableTypeCount = sizeof kTableTypes / sizeof kTableTypes[0];
    // Rows and map in one block, which the connection releases with its type table.
    rcFree(con->typeTable);
    con->typeTable = nullptr;
    con->typeMap = nullptr;
    con->typeTableRows = 0;
    con->typeMapCount = 0;
    void* block = rcAlloc(kTypeCount * (sizeof(TypeTableRow) + sizeof(TypeMapEntry)));
    if (!block) {
        rcConAddError(con, kMsgMemoryError, 0, nullptr);
        return 65535;
    }
    auto* rows = static_cast<TypeTableRow*>(block);
    for (uint32_t i = 0; i < kTypeCount; ++i) new (&rows[i]) TypeTableRow();
    auto* map = reinterpret_cast<TypeMapEntry*>(rows + kTypeCount);
    con->typeTable = rows;
    con->typeMap = map;
    con->typeMapCount = kTypeCount;

    TamSession* session = TamGetSession(con);
    TamObject* list = nullptr;
    int32_t rc = TamAllocObject(session, &list, kTamObjectTypeList);
    uint32_t count = 0;
    for (uint32_t n = 1; rc == 0; ++n) {
        TamTypeRow listed{};
        rc = TamFetchObject(session, list, n, &listed);
        if (rc != 0) break;
        TypeTableRow row;
        bool known = count < kTypeCount && listedRow(listed, &row);
        for (uint32_t i = 0; known && i < count; ++i) known = rows[i].sqlType != row.sqlType;
        if (!known) {
            TamCloseObject(session, list);
            rcConAddError(con, kMsgBadStorageType, 0, nullptr);
            return 65535;
        }
        rows[count++] = row;
    }
    if (list) TamCloseObject(session, list);
    if (rc != kDrmNoMoreItems) {
        rcFree(block);
        con->typeTable = nullptr;
        con->typeMap = nullptr;
        con->typeMapCount = 0;
        postStorage(con, rc);
        return 65535;
    }
    std::sort(rows, rows + count,
              [](const TypeTableRow& a, const TypeTableRow& b) { return a.sqlType < b.sqlType; });
    for (uint32_t i = 0; i < count; ++i) map[i] = defaultFor(rows[i].sqlType)->map;
    uint32_t next = count;
    for (const DefaultType& d : kDefaultTypes) {
        bool listed = false;
        for (uint32_t i = 0; i < count; ++i)
            listed = listed || rows[i].sqlType == static_cast<int16_t>(d.map.sqlType);
        if (listed) continue;
        map[next] = d.map;
        rows[next] = defaultRow(d);
        ++next;
    }
    con->typeTableRows = count;
    return 0;
}

__attribute__((weak)) int16_t rcDrsLoadOptions(Connection* con, ConnEngineOptions* options) {
    // The switch bits belong to the query compiler; until it reads them, only the two
    // settings the connection itself keeps are taken.
    char value[kAttrValueSize];
    auto on = [](const char* v) {
        return v[0] != '\0' && v[0] != 'F' && v[0] != 'f' && v[0] != '0';
    };
    options->maxColumns = 256;
    if (rcConGetProfileValue(con, "MaxColSupport", value, sizeof value) == 1) {
        long n = std::strtol(value, nullptr, 10);
        if (n > 256) options->maxColumns = static_cast<uint16_t>(std::min(n, 65535L));
    }
    int plan = rcConGetProfileValue(con, "QryPlan", value, sizeof value);
    rcConSetQryPlan(con, plan == 1 && on(value) ? 1 : 0);
    return 0;
}

__attribute__((weak)) void rcSpyCloseAll() {}
