// The storage layer's calls that the connection record makes: the extra attribute names of
// global information item 6 and the opening of a qualifier as the default table, both Tam
// functions of the storage session (odbc/tam/tam.h), and the result codes these callers test.
#pragma once

#include <cstdint>

#include "odbc/tam/tam.h"

// Storage result codes these callers test or hand on.
constexpr int32_t kDrmNotSupported = -1001;
constexpr int32_t kDrmInvalidPath = -1023;
constexpr int32_t kDrmNoMoreItems = -1603;
constexpr int32_t kDrmTruncated = 1006;

// Global information item 6: the name of the next extra connection attribute.
constexpr int32_t kGlobalInfoExtraAttribute = 6;
