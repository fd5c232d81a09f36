// Temporary tables (plan node kind 9): the rows of their input materialised in sorters and
// read back in sort order, with long values in a long-value file and base tables put back
// on each row by bookmark; and the reads of a column of the current sorted row that
// expressions above the table make.
#pragma once

#include <cstdint>

#include "compiler/plan_tree.h"

struct LongFile;
struct PlanNode;
struct Statement;

// The open routine of kind 9: fills the table from its input, which is already opened into
// the node's inputFetch, and sorts it. 0, or 65535 after posting.
uint16_t rcTmpFill(Statement* stmt, PlanNode* node, PlanFetch* slot, uint8_t reopen);
// The fetch callback: 0 a row, 100 at the end, 65535 after posting.
uint16_t rcTmpFetch(Statement* stmt, PlanNode* node, uint8_t continuation);
// The value of a column of the table's current row converted to cType (99: the column's own
// type) into the buffer; *length its length, *isNull 1 for NULL. 0, 1 when cut with a warning
// posted, or -1 after posting.
int16_t rcTmpGetColumn(Statement* stmt, PlanNode* node, uint16_t column, int16_t cType,
                       void* buffer, uint32_t bufferLength, uint32_t* length, uint32_t* isNull);
// The length and the engine type of a column: 0xFFFFFFFF and 65535 for a bad index.
uint32_t rcTmpColumnLength(const PlanNode* node, uint16_t column);
int16_t rcTmpColumnType(const PlanNode* node, uint16_t column);
// Makes sorted row `row` current again, base tables re-positioned: 0, or -1 after posting.
int16_t rcTmpPosition(Statement* stmt, PlanNode* node, int32_t row);
// The current sorted row number.
int32_t rcTmpCurrentRow(const PlanNode* node);
// Frees the sorters and the long-value file (the plan's freeing).
void rcTmpClose(Statement* stmt, PlanNode* node);

// The long-value file of a temporary table: records of a 4-byte little-endian length and the
// value's bytes, a value's handle being the offset of its length word. Created exclusively
// with mode 0600 in the temporary directory and deleted when freed.
int16_t rcLongFileCreate(Statement* stmt, LongFile** file);
int16_t rcLongFileWrite(LongFile* file, const void* data, int16_t sqlType, int32_t length);
int16_t rcLongFileTell(LongFile* file, uint32_t* offset);
int16_t rcLongFileRead(LongFile* file, uint32_t offset, void* buffer, uint32_t bufferLength,
                       uint32_t* isNull);
void rcLongFileFree(LongFile* file);
