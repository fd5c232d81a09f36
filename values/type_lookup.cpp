// Type-map look-ups by engine type.
#include "values/type_lookup.h"

#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/type_helpers.h"

int rcEngineTypeIsNumeric(const Statement* stmt, uint16_t engineType) {
    const Connection* con = stmt ? stmt->connection : nullptr;
    if (!con) return 0;
    for (uint32_t i = 0; i < con->typeMapCount; ++i)
        if (con->typeMap[i].engineType == engineType)
            return rcTypeIsNumeric(static_cast<int16_t>(con->typeMap[i].sqlType)) ? 1 : 0;
    return 0;
}
