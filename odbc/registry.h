// Configuration sources of a connection: the data-source settings that lived below the ODBC
// registry key are sections of odbc.ini here, read through one wrapper over unixODBC's
// installer library; the registry readers and the profile lookup of a connection sit on top.
#pragma once

#include <cstdint>

#include "platform/odbc_ini.h"

struct Connection;

// The data-source registry path ("HKEY_CURRENT_USER\Software\ODBC\odbc.ini" once a connection
// has been allocated), guarded by a mutex of its own. The text returned is a copy in a buffer
// of the calling thread, valid until that thread's next call.
const char* rcGetOdbcIniPath();
// Sets the path; 0, or -1 (path unchanged) when it is longer than 255 characters.
int rcSetOdbcIniPath(const char* path);

// Reads a value of the key formed by path and subkey. The path's key must end in "odbc.ini"
// (below HKEY_CURRENT_USER, the default root, or HKEY_LOCAL_MACHINE) and the subkey names the
// section; every other key holds nothing here. With a null value name lists the key's value
// names (each NUL-terminated, a second NUL at the end; a list that does not fit ends after its
// last whole name and the result is outSize - 2). Returns the bytes read counting the
// terminator, 0 when nothing was read (a value longer than outSize - 1 is not read); then a
// given default is copied into out, cut to fit.
int32_t rcRegGetValue(const char* path, const char* subkey, const char* valueName,
                      const char* defaultValue, char* out, uint32_t outSize);

// Profile lookup of a connection: the odbc.ini value of key in the section of the connection's
// data source name, else the value of the connection-string attribute of that name when it
// was given. 1 found (text in out), 0 not found, -1 when the odbc.ini value does not fit in
// outSize bytes (out empty; the attribute is not consulted then). An attribute value that
// does not fit is likewise refused with -1. Callers take a value only on 1: -1 is no value.
int rcConGetProfileValue(Connection* con, const char* key, char* out, uint32_t outSize);
