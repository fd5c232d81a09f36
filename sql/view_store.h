// The view store as the prepare reaches it: CREATE VIEW and DROP VIEW statements are checked
// and prepared against the view files.
#pragma once

#include <cstdint>

struct Statement;

// Checks a CREATE VIEW or DROP VIEW statement against the view store: 0, or -1 posted.
int16_t rcViewStatement(Statement* stmt);
