// The push-down display's formatters. Each builds its lines as text and writes them through
// the debug display interface; with an empty display nothing is formatted.
#include "compiler/spy_display.h"

#include <sql.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/byte_order.h"
#include "common/trace.h"
#include "compiler/plan_dump.h"
#include "compiler/statement.h"
#include "compiler/switches.h"
#include "sql/table_refs.h"
#include "values/converter.h"
#include "values/type_lookup.h"

namespace {

// Renders filter trees, word blocks, predicate arguments and procedure arguments as indented or
// labelled text lines. rcSpyWrite picks a formatter by operation code and looks up the push-down
// display itself, while the two dump routines write to a handle their caller passes in. Tree
// output descends recursively through writeTree, which names operators and operands with the label
// tables. The block readers take the byte size from a block's first word and measure offsets in
// 4-byte words. Memory exhaustion ends the output early without reaching the caller, and lines
// already written stay.
constexpr const char* kLineEnd = "\r\n";
constexpr uint16_t kColumnCode = 500;
constexpr uint16_t kFirstOperator = 1000;
constexpr uint16_t kLastListedOperator = 1021;  // the last code whose children are shown
constexpr size_t kLiteralShown = 64;
// A procedure argument's value is shown as at most this many characters.
constexpr int32_t kValueShown = 256;
// The argument arrays of a procedure call are blocks of this size.
constexpr uint32_t kArgArraySize = 16000;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, so a result longer than 511 characters is cut there and still
// terminated. Text of unknown length is therefore appended to the returned string by the callers
// instead of passing through here.
std::string format(const char* fmt, ...) {
    char line[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    return line;
}

const char* operatorName(int16_t code) {
    static const char* const kNames[] = {"None",
                                         "AND",
                                         "OR",
                                         "NOT",
                                         "EQ",
                                         "LE",
                                         "GE",
                                         "LT",
                                         "GT",
                                         "NE",
                                         "Add",
                                         "Subtract",
                                         "Multiply",
                                         "Divide",
                                         "Remainder",
                                         "Negative",
                                         "IN",
                                         "BETWEEN",
                                         "LIKE",
                                         "EXISTS",
                                         "Value List",
                                         "Is NULL",
                                         "Ext. Predicate"};
    // The table is indexed by code minus 1000, so its order is part of the node code numbering:
    // 1004 gives index 4, "EQ", and 1022 gives index 22, the last entry. A new name needs the
    // upper bound raised with it.
    if (code >= 1000 && code <= 1022) return kNames[code - 1000];
    return "WARNING! Unknown operator node type.";
}

const char* columnTypeLabel(int16_t sqlType) {
    switch (sqlType) {
        case 1: return "SQL_CHAR: ";
        case 2: return "SQL_NUMERIC: ";
        case 3: return "SQL_DECIMAL: ";
        case 4: return "SQL_INTEGER: ";
        case 5: return "SQL_SMALLINT: ";
        case 6: return "SQL_FLOAT: ";
        case 7: return "SQL_REAL: ";
        case 8: return "SQL_DOUBLE: ";
        case 9: return "SQL_DATE: ";
        case 10: return "SQL_TIME: ";
        case 11: return "SQL_TIMESTAMP: ";
        case 12: return "SQL_VARCHAR: ";
        case -1: return "SQL_LONGVARCHAR: ";
        case 32020: return "JET_CURRENCY: ";
        case -28: return "JET_BYTE: ";
        case 32021: return "JET_BCD: ";
        // Type 0, which operandText passes for a column leaf without a column record, also ends
        // here.
        default: return "Unknown: ";
    }
}

// The label of a storage value type, or null for a code that has none.
const char* valueTypeLabel(uint16_t code) {
    switch (code) {
        case 0: return "Nil";
        case 1: return "Bit: ";
        case 2: return "UByte: ";
        case 3: return "Short: ";
        case 4: return "Long: ";
        case 5: return "Currency: ";
        case 6: return "IEEE Single: ";
        case 7: return "IEEE Double: ";
        case 8: return "DateTime: ";
        case 10: return "Text: ";
        case 11: return "Long Binary: ";
        case 12: return "Long Text: ";
        case 101: return "Date: ";
        case 102: return "Time: ";
        case 103: return "Numeric: ";
        case 104: return "Var Text: ";
        case 501: return "Untyped: ";
        case 502: return "Can't Type: ";
        default: return nullptr;
    }
}

bool isOperator(uint16_t code) {
    // Codes are stored unsigned but judged as signed: 65535 reads as -1 and counts as an operator,
    // while 500 and the value types stay operands.
    const auto signedCode = static_cast<int16_t>(code);
    return signedCode < 0 || signedCode >= static_cast<int16_t>(kFirstOperator);
}

// Builds a leaf's text in the order origin, type label, value. What extra holds depends on code
// and isParameter, so the column test must come first and each branch casts extra only for its own
// case.
std::string operandText(const PushFilterNode* node) {
    if (node->code == kColumnCode) {
        const auto* column = reinterpret_cast<const TableRefColumn*>(node->extra);
        return std::string("Column: ") + columnTypeLabel(column ? column->sqlType : 0) +
               (column && column->name ? column->name : "");
    }
    std::string text = node->isParameter == 1   ? "Dynamic: "
                       : node->isParameter == 0 ? "Literal: "
                                                : "Vendor: ";
    const char* type = valueTypeLabel(node->code);
    if (!type) return text + "WARNING! Unknown operand node type.";
    text += type;
    // Nil has no value to show, so extra is left unread.
    if (node->code == 0) return text;
    // A parameter shows its number, such as "Dynamic: Long: #2", and a literal shows its text. A
    // vendor value ends after its type label, because extra then points to converted data that
    // need not be terminated text.
    if (node->isParameter == 1) {
        text += format("#%d", static_cast<int>(node->extra));
    } else if (node->isParameter == 0) {
        const auto* literal = reinterpret_cast<const char*>(node->extra);
        const size_t n = literal ? std::strlen(literal) : 0;
        // A literal of 64 characters is shown whole; one of 65 is replaced by the notice, not cut.
        // A null pointer counts as an empty text.
        text += n <= kLiteralShown ? std::string(literal ? literal : "")
                                   : std::string("Data too long to display.");
    }
    return text;
}

// Writes the node before its children, indented four spaces per level, so a node at depth 2 starts
// after eight spaces. Null children are skipped.
void writeTree(void* spy, const PushFilterNode* node, size_t depth) {
    if (!node) return;
    std::string line(4 * depth, ' ');
    if (isOperator(node->code))
        line += std::string("Operator: ") + operatorName(static_cast<int16_t>(node->code));
    else
        line += operandText(node);
    line += kLineEnd;
    SpyWrite(spy, line.c_str(), 0);
    // This compares the unsigned code, so operators with a negative signed code lie above the
    // limit and end here, as does 1022. They get their own line but no children.
    if (node->code < kFirstOperator || node->code > kLastListedOperator || !node->children) return;
    for (uint16_t i = 0; i < node->count; ++i) writeTree(spy, node->children[i], depth + 1);
}

void writeWords(void* spy, const uint8_t* block) {
    const uint32_t words = rdU32(block) / 4;
    for (uint32_t i = 0; i < words; ++i) {
        const uint8_t* w = block + 4 * i;
        // A zero byte must be replaced: format returns its buffer as a C string, and a zero
        // written by %c would end the line there.
        auto shown = [](uint8_t c) { return c ? static_cast<char>(c) : '.'; };
        const std::string line =
            format("  [%2d]    0x%08lx    %c %c %c %c    %ld\r\n", static_cast<int>(i),
                   static_cast<unsigned long>(rdU32(w)), shown(w[0]), shown(w[1]), shown(w[2]),
                   shown(w[3]), static_cast<long>(rdI32(w)));
        SpyWrite(spy, line.c_str(), 0);
    }
}

const char* argTypeName(uint32_t kind) {
    switch (kind) {
        case 16: return "PredName";
        case 32: return "ColID";
        case 64: return "Literal";
        case 128: return "Seperator";
        default: return "";
    }
}

// The text at a word offset of a block of size bytes, cut at the block's end.
std::string textAt(const uint8_t* block, uint32_t size, uint32_t wordOffset) {
    // The product is taken in 64 bits, since a large word offset such as 0x40000000 would wrap to
    // 0 in 32 bits and pass the bounds test.
    const uint64_t at = 4ull * wordOffset;
    // With no data block the callers pass size 0, so this returns before the null pointer is used.
    if (at >= size) return "";
    const auto* text = reinterpret_cast<const char*>(block + at);
    return std::string(text, strnlen(text, size - at));
}

}  // namespace

void rcSpyWrite(int16_t operation, const void* data) {
    void* spy = rcSpyPushDownDisplay();
    if (!spy) return;
    try {
        switch (operation) {
            // The root starts at depth 0, without indentation.
            case kSpyFilterTree: writeTree(spy, static_cast<const PushFilterNode*>(data), 0); break;
            case kSpyTableHeader: {
                const std::string text = std::string("\r\n---------------------------------\r\n") +
                                         "TABLE: " + (data ? static_cast<const char*>(data) : "") +
                                         kLineEnd;
                SpyWrite(spy, text.c_str(), 0);
                break;
            }
            case kSpyClear: SpyClear(spy); break;
            case kSpyWordArray:
                if (data) writeWords(spy, static_cast<const uint8_t*>(data));
                break;
            case kSpyText:
                if (data) SpyWrite(spy, static_cast<const char*>(data), 0);
                break;
            default: break;
        }
    } catch (const std::bad_alloc&) {
        // A debugging aid: without memory the rest is not shown.
    }
}

void rcSpyParseTreeWrite(Statement* stmt, const char* text, ParseNode* tree) {
    // The switch is tested before the display is looked up, so a statement without it costs only
    // this check.
    if (!stmt || !(stmt->engine.switches & kSwPrsSpy)) return;
    void* spy = rcSpyParseTreeDisplay();
    if (!spy) return;
    if (text && *text) SpyWrite(spy, text, 0);
    if (tree) rcSpyPrintTree(tree, spy);
}

void rcSpyPrintStmtTree(ParseNode* tree) {
    if (void* spy = rcSpyPushDownDisplay()) rcSpyPrintTree(tree, spy);
}

void rcSpyDumpPredicates(int32_t predicateId, const uint8_t* arguments, const uint8_t* data,
                         void* handle) {
    // The data block may be missing: its size then counts as 0, and the descriptors are still
    // listed without their data.
    if (!handle || !arguments) return;
    const uint32_t size = rdU32(arguments);
    const uint32_t dataSize = data ? rdU32(data) : 0;
    try {
        // Descriptors start after the length word, and one that does not fit whole is not read. A
        // size of 36 gives two, at 4 and 20.
        for (uint32_t at = 4; at + 16 <= size; at += 16) {
            const uint8_t* d = arguments + at;
            const uint32_t kind = rdU32(d);
            const uint32_t offset = rdU32(d + 8);
            std::string line = format(
                "PredID=%ld: ArgType=%s, DRM_COLTYPE=%ld, Data Offset=%ld, "
                "NULL=%ld, ",
                static_cast<long>(predicateId), argTypeName(kind), static_cast<long>(rdI32(d + 4)),
                static_cast<long>(offset), static_cast<long>(rdI32(d + 12)));
            if (kind == 16) {
                // Appended to the finished prefix, so the text is not subject to format's line
                // limit.
                line += textAt(data, dataSize, offset);
            } else if (kind == 32) {
                const uint64_t wordAt = 4ull * offset;
                // The whole word must lie inside the data block; otherwise the line ends after its
                // fixed part.
                if (wordAt + 4 <= dataSize)
                    line +=
                        format("TabID,ColID=%lx", static_cast<unsigned long>(rdU32(data + wordAt)));
            } else if (kind == 64) {
                line += "'" + textAt(data, dataSize, offset) + "'";
            }
            line += kLineEnd;
            SpyWrite(handle, line.c_str(), 0);
        }
    } catch (const std::bad_alloc&) {
        // A debugging aid: without memory the rest is not shown.
    }
}

// Reads the array as a size word, a count word, then one word offset per argument, each leading to
// a record of type, length, NULL flag and value bytes.
void rcSpyDumpColumn(Statement* stmt, const uint8_t* array, void* handle) {
    if (!handle || !array) return;
    // The stated size is capped at the block size, and all later bounds tests use this capped
    // value.
    const uint32_t size = std::min(rdU32(array), kArgArraySize);
    const uint32_t count = size >= 8 ? rdU32(array + 4) : 0;
    try {
        // The count alone does not bound the loop; the offset entry must also fit. With size 16 at
        // most two entries are read, at 8 and 12.
        for (uint32_t i = 0; i < count && 8 + 4ull * (i + 1) <= size; ++i) {
            const uint64_t at = 4ull * rdU32(array + 8 + 4 * i);
            // The three header words must fit before they are read. A bad offset skips this
            // argument only, and the loop goes on.
            if (at + 12 > size) continue;
            const uint8_t* record = array + at;
            const int32_t drmType = rdI32(record);
            const uint32_t length = rdU32(record + 4);
            const uint32_t isNull = rdU32(record + 8);
            int16_t engineType = 0;
            // A type without an engine equivalent skips the whole argument, its description line
            // included.
            if (rcTypeFromDrmType(stmt, static_cast<int16_t>(drmType), &engineType) != 0) continue;
            const std::string line =
                format("DRM_COLTYPE=%ld, DataLen=%ld, NULL=%ld%s", static_cast<long>(drmType),
                       static_cast<long>(length), static_cast<long>(isNull), kLineEnd);
            SpyWrite(handle, line.c_str(), 0);
            // The description line is already out, so a NULL or overlong value loses only its
            // second line. The sum is 64-bit because at is, so a huge length cannot wrap.
            if (isNull || at + 12 + length > size) continue;
            char value[kValueShown + 1] = "";
            int32_t out = 0;
            const uint16_t rc =
                rcCnvConvert(record + 12, engineType, static_cast<int32_t>(length), kCnvModeStorage,
                             value, SQL_CHAR, sizeof value, 0, 0, &out);
            // Any other return code drops the value line, and the loop goes on with the next
            // argument.
            if (rc != 5100 && rc != 5102) continue;
            // The reported length is clamped to 0 through 256 before it serves as an index, so the
            // terminator stays inside the 257-byte buffer even when out is negative or exceeds
            // what was stored.
            value[std::min<int32_t>(std::max<int32_t>(out, 0), kValueShown)] = '\0';
            SpyWrite(handle, (std::string(value) + kLineEnd).c_str(), 0);
        }
    } catch (const std::bad_alloc&) {
        // A debugging aid: without memory the rest is not shown.
    }
}
