// Weak stand-ins for services of other subsystems (engine_services.h), and the table of
// conversion bits that SQLGetInfo's conversion answers use.
#include "odbc/engine_services.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>

#include "common/list.h"
#include "odbc/connection.h"
#include "odbc/registry.h"

namespace {
// Maps a SQL type code to its SQL_CVT_ bit by a linear search of a constant table, so that a
// conversion mask can be put together one target type at a time; the codes are signed because
// several, such as SQL_BIT at -7, are negative.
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
    // A type without a row adds no bit when the answer is or-ed into a mask.
    return 0;
}

