// The connection's type map and type table: which SQL types the connection offers, with their
// default C types, storage-interface column types and engine types.
#pragma once

#include <cstdint>

struct TypeMapEntry {
    uint16_t sqlType;
    uint16_t defaultCType;  // the C type that SQL_C_DEFAULT stands for
    uint16_t drmType;       // storage-interface column type
    uint16_t engineType;
};

struct TypeTableRow {
    int16_t sqlType = 0;
    const char* typeName = nullptr;
    const char* literalPrefix = nullptr;
    const char* literalSuffix = nullptr;
    const char* createParams = nullptr;
    uint32_t attributes = 0;  // 0x1 nullable ... 0x200 not auto-increment
    int16_t maxScale = -9999;
    uint32_t precision = 0;
    const char* localTypeName = nullptr;
    int16_t minScale = -9999;
    uint32_t byteLength = 0;     // bytes of a value of the type
    uint32_t maxColumnSize = 0;  // the type's maximum column size
};
