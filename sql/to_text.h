// SQL text regeneration from a parse tree (the view store keeps a view's query as this text)
// and the report of the first construct of a statement that the engine parses but does not
// run. The regenerated text parses back to the same tree.
#pragma once

#include <cstddef>
#include <cstdint>

struct ParseNode;
struct Statement;

// Appends to the NUL-terminated text in out (size bytes in all) the SQL text of the chain
// that starts at first: its nodes, their following siblings and all their descendants. Every
// keyword, identifier and literal is followed by one blank, punctuation by none. 0; -1 when
// the text does not fit, with out left as it was and 11021 "S1000Buffer is too small."
// posted on stmt when stmt is not null.
int16_t rcPrsToText(Statement* stmt, const ParseNode* first, char* out, size_t size);

// 0 when the chain starting at first holds no construct the engine does not run; 11405 after
// posting the diagnostic for the first one found in pre-order.
int16_t rcPrsReportUnsupported(Statement* stmt, const ParseNode* first);
// Posts 11405 "37000Unsupported SQL command in statement." with a text naming the construct
// of the given kind. 0.
int16_t rcPrsPostUnsupported(Statement* stmt, uint16_t kind);
