// The push-down display's formatters: the trees, blocks and arrays that the filter and join
// push-down, the storage-predicate evaluation and the procedure call hand to the storage
// layer, written as text to the push-down display. Every routine does nothing while its
// display is empty. Callers from outside a prepare hold the engine lock, so that no display
// is closed while they write.
#pragma once

#include <cstdint>

struct ParseNode;
struct Statement;

// One node of a tree the filter push-down builds. An operator node (code below 0 or from 1000
// on) has count children; a leaf is an operand: code 500 a column, any other code the storage
// value type of a literal, parameter or value.
struct PushFilterNode {
    uint16_t code = 0;
    uint16_t count = 0;        // children of an operator; a value's length in bytes
    uint16_t isParameter = 0;  // 1 parameter, 2 value converted from a vendor escape, 0 other
    // A column leaf's TableRefColumn, a literal's NUL-terminated text or a value's data, a
    // parameter's number, or an extended predicate's procedure id.
    uintptr_t extra = 0;
    PushFilterNode** children = nullptr;
};

// What rcSpyWrite writes.
constexpr int16_t kSpyFilterTree = 0;   // data: a PushFilterNode tree
constexpr int16_t kSpyTableHeader = 1;  // data: the table's name
constexpr int16_t kSpyClear = 2;        // data: unused
constexpr int16_t kSpyWordArray = 3;    // data: a block whose first u32 holds its byte size
constexpr int16_t kSpyText = 4;         // data: a text written as it stands

// Writes data to the push-down display as the operation says; any other operation does
// nothing.
void rcSpyWrite(int16_t operation, const void* data);
// With the statement's PrsSpy switch on and the parse-tree display open: the text, then the
// parse-tree print of the tree when there is one, on the parse-tree display.
void rcSpyParseTreeWrite(Statement* stmt, const char* text, ParseNode* tree);
// The parse-tree print of a tree on the push-down display.
void rcSpyPrintStmtTree(ParseNode* tree);
// One line per argument of a storage predicate's descriptor block ({u32 total length, then
// 16-byte descriptors {kind, storage column type, data offset in u32 words, NULL flag}}) with
// its data from the data block ({u32 total length, then the data}), on the display handle.
void rcSpyDumpPredicates(int32_t predicateId, const uint8_t* arguments, const uint8_t* data,
                         void* handle);
// One line per argument of a procedure's argument array, and a line with its value when it is
// not NULL, on the display handle.
void rcSpyDumpColumn(Statement* stmt, const uint8_t* array, void* handle);
