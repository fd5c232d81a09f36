// The query-plan dump written after a prepare while the QryPlan switch is on.
#pragma once

#include <cstdint>

struct ParseNode;
struct Statement;

// Appends the statement's text and plan to the plan file: 0, or -1 posted.
int16_t rcQryPlanOutput(Statement* stmt);
// Prints the parse subtree of node on the spy display spy.
void rcSpyPrintTree(ParseNode* node, void* spy);
