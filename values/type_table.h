// The engine's type codes and the connection's two type tables: the type map (17 fixed rows
// tying SQL type, default C type, storage column type and engine type together) and the type
// table (the SQLGetTypeInfo rows), built at connect from the storage layer's type list.
// Relies on the connection record, the Tam type-list object and the diagnostics.
#pragma once

#include <cstdint>
#include <span>

struct Connection;
struct TamTypeRow;

// Engine types that are not SQL types: currency stands for NUMERIC, exact numeric for
// DECIMAL, and TINYINT values are unsigned bytes (the same number as SQL_C_UTINYINT).
constexpr int16_t kEngineCurrency = 32020;
constexpr int16_t kEngineNumeric = 32021;
constexpr int16_t kEngineTinyint = -28;

// Bytes of a value of the fixed-size engine types.
constexpr uint32_t kCurrencySize = 8;
constexpr uint32_t kNumericSize = 38;  // a DecNumber
constexpr uint32_t kDateSize = 6;
constexpr uint32_t kTimeSize = 6;
constexpr uint32_t kTimestampSize = 16;

// The storage interface's column types, as the storage layer lists them in its type list and
// reports them for columns.
enum DRM_COLTYPE : int16_t {
    kDrmColFloat = 0,
    kDrmColBit = 1,
    kDrmColTinyint = 2,
    kDrmColSmallint = 3,
    kDrmColInteger = 4,
    kDrmColCurrency = 5,
    kDrmColReal = 6,
    kDrmColDouble = 7,
    kDrmColTimestamp = 8,
    kDrmColBinary = 9,
    kDrmColChar = 10,
    kDrmColLongBinary = 11,
    kDrmColLongText = 12,
    kDrmColDate = 101,
    kDrmColTime = 102,
    kDrmColNumeric = 103,
    kDrmColVarchar = 104,
};

// One row of the type map. The fields are 16-bit type codes; the driver core reads them
// as unsigned words and casts back to the signed code.
struct TypeMapEntry {
    uint16_t sqlType;
    uint16_t defaultCType;  // the C type that SQL_C_DEFAULT stands for
    uint16_t drmType;       // DRM_COLTYPE
    uint16_t engineType;
};

// Attribute bits of a type row.
constexpr uint32_t kTypeNullable = 0x1;
constexpr uint32_t kTypeNullableKnown = 0x2;  // without it NULLABLE is unknown
constexpr uint32_t kTypeCaseSensitive = 0x4;
constexpr uint32_t kTypeSearchCompare = 0x8;  // searchable with comparison operators
constexpr uint32_t kTypeSearchLike = 0x10;
constexpr uint32_t kTypeUnsigned = 0x20;
constexpr uint32_t kTypeSigned = 0x40;
constexpr uint32_t kTypeMoney = 0x80;
constexpr uint32_t kTypeAutoIncrement = 0x100;
constexpr uint32_t kTypeNotAutoIncrement = 0x200;
constexpr uint32_t kTypeIndexable = 0x800;  // values of the type may be index columns

// A scale that a type does not have (MINIMUM_SCALE and MAXIMUM_SCALE are NULL).
constexpr int16_t kTypeNoScale = -9999;

// One row of the type table. The texts of listed rows live in the storage session's string
// pool; absent texts are null.
struct TypeTableRow {
    int16_t sqlType = 0;
    const char* typeName = nullptr;
    const char* literalPrefix = nullptr;
    const char* literalSuffix = nullptr;
    const char* createParams = nullptr;
    uint32_t attributes = 0;
    // The type's length: the column size used for storage and defaults. A variable-length
    // type takes the maximum length the storage layer reports; a fixed-length type its size.
    uint32_t byteLength = 0;
    int16_t maxScale = kTypeNoScale;
    uint32_t precision = 0;
    const char* localTypeName = nullptr;
    int16_t minScale = kTypeNoScale;
};

// Rows of the type map, and of the type table's block (listed rows first, then the default
// rows of the types the storage layer did not list, which are not counted).
constexpr uint32_t kTypeMapRows = 17;

// The 17 default map rows and default type rows, in default order.
std::span<const TypeMapEntry> rcTypeDefaultMap();
TypeTableRow rcTypeDefaultRow(uint32_t index);

// One entry of a connection's table-type list (SQLTables): the name and its mask bit.
struct TableTypeEntry {
    const char* name;
    uint32_t mask;
};
constexpr uint32_t kTableTypeCount = 3;

// Builds the connection's type table and type map from the storage layer's type list (the
// Tam type-list object of the connection's session) and installs the table-type list. 0, or
// -1 after posting 5136, 11468 (a storage type listed twice or unknown) or the storage
// layer's message on the connection; after a failure the connection has no type table.
int16_t rcTypeTableBuild(Connection* con);

// The same build from any type list: fetch gives row 1, 2, ... as TamFetchObject does (0 a
// row, -1603 after the last, anything else a failure).
using TypeListFetch = int32_t (*)(void* context, uint32_t row, TamTypeRow* out);
int16_t rcTypeTableBuildFrom(Connection* con, TypeListFetch fetch, void* context);
