// Moving diagnostic records from one handle to another, unchanged (message id, SQLSTATE,
// native code, text), so that a failure posted on a helper handle reaches the caller's.
#pragma once

#include <cstdint>

struct DiagArea;

// Moves the records of from, starting at index first, to the end of to (merged as posting
// merges them); they leave from. Nothing is moved into an area without a list.
void rcDiagMoveFrom(DiagArea* from, uint32_t first, DiagArea* to);
