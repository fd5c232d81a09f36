// The statement's dynamic-parameter records, which live from allocation to drop.
#pragma once

struct Statement;

// Frees every dynamic-parameter record of the statement and the list.
void rcParamFreeAll(Statement* stmt);
