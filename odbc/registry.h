// Settings stored below the data-source registry path. On this platform the path's odbc.ini
// key is the ODBC installer's odbc.ini: a subkey is a section, a value a key of it.
#pragma once

#include <cstdint>

const char* rcGetOdbcIniPath();
void rcSetOdbcIniPath(const char* path);

// Reads a value of the key formed by path and subkey; with a null value name lists the key's
// value names (each NUL-terminated, a second NUL at the end). Returns the bytes read counting
// the terminator, 0 when nothing was read; then a given default is copied into out.
int32_t rcRegGetValue(const char* path, const char* subkey, const char* valueName,
                      const char* defaultValue, char* out, uint32_t outSize);
