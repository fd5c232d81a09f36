// The engine's file manager as its owners release it: a holder of file records (plan file,
// view files, sort files) belongs to a statement.
#pragma once

struct FileHolder;

// Closes and frees every file record of the holder and the holder; nothing without one.
void rcFmFreeList(FileHolder* holder);
