// SQLGetInfo: what the driver and the data source can do, answered from engine constants, the
// connection's attributes and qualifier, the storage information block and the conversions
// of the connection's type table; and the connection's table of supported ODBC functions.
#pragma once

#include <sql.h>

#include <cstdint>

struct Connection;

// Form of an information answer.
enum InfoForm : uint16_t { kInfoText = 1, kInfoU16 = 2, kInfoU32 = 3 };

// An answer: a number, or a text that stays valid while the connection is connected.
struct InfoValue {
    uint32_t number = 0;
    const char* text = nullptr;
};

// Body of SQLGetInfo.
SQLRETURN rcApiGetInfo(Connection* con, SQLUSMALLINT type, SQLPOINTER out, SQLSMALLINT outSize,
                       SQLSMALLINT* outLength);
// The answer for one information type: 0, or -1 after posting 5153 (type out of range) or
// 5160 (not answered); -1 without a diagnostic when the storage layer's transaction
// information could not be read (types 26, 46, 72).
int16_t rcApiGetInfoValue(Connection* con, SQLUSMALLINT type, InfoValue* value, InfoForm* form);
// 1 when the conversion answer of source type from has the conversion bit of target type to.
int rcInfoConvertMask(Connection* con, int16_t from, int16_t to);
// Fills the supported-function table for conformance level 0, 1 or 2.
void rcConnInitFunctions(Connection* con, int level);
// Reads the supported-function table: function 0 copies all 100 flags, any other function its
// own flag (0 for a number above 99). Not exported: the table serves an implementation that
// exports SQLGetFunctions.
SQLRETURN rcApiGetFunctions(Connection* con, SQLUSMALLINT function, SQLUSMALLINT* out);
