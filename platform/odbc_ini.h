// The one reader of odbc.ini, over unixODBC's installer library, shared by the engine's
// configuration readers and the CRM layer's data-source options. It designs around three
// habits of libodbcinst 2.3: an empty section name matches any section (so it is never
// passed), results are cached per section and key, and a read with a short buffer stores the
// cut text in that cache for every later reader (so every read uses one buffer larger than any
// value, and the caller's limit is applied afterwards). The configuration mode is never
// changed: the installer reads the user's and the system file.
#pragma once

#include <cstdint>

// Size of the one buffer every odbc.ini read goes through: larger than any value the
// installer library delivers, so that no read of ours stores a cut value in its cache.
constexpr uint32_t kOdbcIniBufferSize = 4096;

// Reads key of section from odbc.ini: the user's file, then the system file, as the installer
// library does by default (a section of the user's file hides the system section of that
// name). With a null key the section's key names are listed, each with its terminator.
// Returns the length read (> 0) with the text in out; 0 when the section name is empty (the
// installer would match any section), or the key is absent or empty; -1 when the text does not
// fit in outSize bytes with its terminator (out is then empty: a value is never cut).
int32_t rcOdbcIniRead(const char* section, const char* key, char* out, uint32_t outSize);

// The source behind rcOdbcIniRead, with SQLGetPrivateProfileString's contract for the file
// "odbc.ini" and an empty default. Tests replace it; null restores the installer library.
// Returns the source that was in place.
using OdbcIniSource = int (*)(const char* section, const char* key, char* out, int outSize);
OdbcIniSource rcOdbcIniSetSource(OdbcIniSource source);
