// The Environment record behind an ODBC environment handle.
#pragma once

#include "odbc/diagnostics.h"

struct List;

struct Environment {
    List* connections = nullptr;  // Connection pointers, unique
    DiagArea diag;
};
