// The application's parameter bindings: one element of the statement's boundParams list per
// SQLBindParameter call, at position ipar - 1 (gaps are zeroed elements). SQLBindParameter
// fills an element, the execute path measures its value and the data-at-execution protocol
// collects pieces in it; the dynamic-parameter records copy their values from it.
#pragma once

#include <sql.h>

#include <cstdint>

// Element flags.
constexpr uint16_t kBoundParamBound = 0x2;       // SQLBindParameter was called for it
constexpr uint16_t kBoundParamPiecePut = 0x8;    // SQLPutData has delivered a piece
constexpr uint16_t kBoundParamCharType = 0x10;   // character C type: room for a terminator
constexpr uint16_t kBoundParamToStorage = 0x20;  // the value goes to the storage layer in pieces
constexpr uint16_t kBoundParamAtExec = 0x40;     // the value is supplied at execution

struct BoundParameter {
    uint16_t number;     // 1-based, as given to SQLBindParameter
    uint16_t paramType;  // fParamType; SQL_PARAM_OUTPUT (4) values are not measured
    int16_t cType;       // after SQL_C_DEFAULT was replaced by the type's default
    int16_t sqlType;
    uint32_t columnSize;   // cbColDef
    int16_t scale;         // ibScale
    SQLPOINTER value;      // the current value: rgbValue, or the collected pieces at execute
    SQLLEN bufferLength;   // cbValueMax
    SQLLEN* indicator;     // pcbValue, or null
    uint32_t valueLength;  // bytes of the value, measured at execute
    uint32_t isNull;       // the value is SQL NULL
    uint16_t flags;
    char* execBuffer;  // plain block collecting the data-at-execution pieces
    uint32_t execCapacity;
    uint32_t execLength;  // bytes collected so far
    SQLPOINTER appValue;  // rgbValue as given; also the token SQLParamData hands out
};
