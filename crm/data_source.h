// The CRM layer's reads of the data source's entries in odbc.ini, through the ODBC installer
// library (the user's file, then the system file). Every CRM read goes through CrmDsnRead.
#pragma once

#include <cstddef>

// Reads key of the data source's section. Returns the value's length (> 0) with the value in
// out; 0 when the data source name is empty, or the key is absent or empty; -1 when the value
// does not fit in outSize bytes with its terminator (out is then empty: a value is never cut).
int CrmDsnRead(const char* dataSourceName, const char* key, char* out, size_t outSize);
