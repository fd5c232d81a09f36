// Work files without a name: a process's scratch files (the spill and run files of a sort, the
// long-value file of a result) live in a folder while the process holds them open, and nothing
// of them is left there whatever ends the process, a crash or kill -9 included.
#pragma once

#include <string>

// Opens a new file for reading and writing in the folder (empty: $TMPDIR, else /tmp) that has
// no name from the start (O_TMPFILE), or, where the folder's file system cannot make one, is
// created exclusively under a fresh name (prefix, six random characters, ".tmp"), mode 0600,
// and unlinked at once. The descriptor closes on exec. -1 with errno set when the folder takes
// no new file.
int WorkFileOpen(const std::string& folder, const char* prefix);
