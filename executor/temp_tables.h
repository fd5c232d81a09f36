// Temporary tables (plan node kind 9): the reads of a column of the current sorted row that
// expressions above the table make.
#pragma once

#include <cstdint>

struct PlanNode;
struct Statement;

// The value of a column of the table's current row converted to cType (99: the column's own
// type) into the buffer; *length its length, *isNull 1 for NULL. 0, 1 when cut with a warning
// posted, or -1 after posting.
int16_t rcTmpGetColumn(Statement* stmt, PlanNode* node, uint16_t column, int16_t cType,
                       void* buffer, uint32_t bufferLength, uint32_t* length, uint32_t* isNull);
// The length and the engine type of a column: 0xFFFFFFFF and 0 for a bad index.
uint32_t rcTmpColumnLength(const PlanNode* node, uint16_t column);
int16_t rcTmpColumnType(const PlanNode* node, uint16_t column);
