// The storage layer's calls that the connection record makes: the extra attribute names of
// global information item 6 and the opening of a qualifier as the default table. The storage
// session (the Tam functions of odbc/tam/) provides them; until it is built, storage_info.cpp
// holds weak stand-ins that answer as a storage layer without extra attributes and without a
// session would. A strong definition replaces them at link time.
#pragma once

#include <cstdint>

struct TamSession;

// Storage result codes these callers test or hand on.
constexpr int32_t kDrmNotSupported = -1001;
constexpr int32_t kDrmInvalidPath = -1023;
constexpr int32_t kDrmNoMoreItems = -1603;
constexpr int32_t kDrmTruncated = 1006;

// Global information item 6: the name of the next extra connection attribute.
constexpr int32_t kGlobalInfoExtraAttribute = 6;

// Information value without a session: item 2 is a text (at most 128 characters and a
// terminator), item 6 a name of at most `length` bytes, every other item a value of
// `length` bytes. 0, or the storage layer's code.
int32_t TamGetGlobalInfo(int32_t item, void* out, uint32_t length);
// Opens name for update and makes it the session's default table; 0, or the storage code.
int32_t TamOpenDefaultTable(TamSession* session, const char* name);
