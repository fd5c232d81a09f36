// A scripted storage layer: a test double of every entry of the storage interface (crm/drm.h)
// for engine tests. A test binary that compiles scripted_storage.cpp into itself gets these
// entries in place of the CRM data layer's.
//
// It answers information items as the test sets them, keeps tables as scripted rows, answers
// the catalog lists (columns, indexes, types) from those rows, accepts DDL, records every call
// with its arguments (words, texts and the bytes of the records it was handed), and answers
// each entry from a script of result codes when the test queued any.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace scripted {

using Bytes = std::vector<uint8_t>;

// One call of the storage interface as it came in.
struct Call {
    std::string entry;               // "DrmCreateIndex", ...
    std::vector<uintptr_t> words;    // every argument as a word
    std::vector<std::string> texts;  // the arguments that are texts, in order
    std::vector<Bytes> records;      // the size-prefixed records handed in, in order
    int result = 0;
};

// One column of a scripted table.
struct Column {
    std::string name;
    uint32_t drmType = 1;  // DRM_COLTYPE
    uint32_t length = 10;
    uint32_t flags = 0;
    uint32_t precision = 0;
    uint32_t scale = 0;
    uint32_t joinAttr = 0;  // a join node's column: the cursor id of the table it comes from
};

// One index of a scripted table: its name and its key columns in order.
struct Index {
    std::string name;
    std::vector<std::string> columns;
    std::vector<uint32_t> descending;
    std::vector<uint32_t> missing;  // rows (from 0) that have no entry in it: a damaged index
};

// A table: columns, indexes and rows (one value per column, an absent value is NULL).
struct Table {
    std::vector<Column> columns;
    std::vector<Index> indexes;
    std::vector<std::vector<Bytes>> rows;
};

// One type of the type list, as the type-list attributes read it.
struct TypeRow {
    int16_t sqlType;
    std::string name;
    uint32_t createParams;  // the storage layer's create-parameter code
    uint32_t flags;
    uint32_t precision;
    uint32_t minScale = 0;
    uint32_t maxScale = 0;
};

// A procedure: its argument list (kind 1 return value, 2 input, 3 output, 4 both), its result
// columns and rows, and the values it writes into the output array's records in order (an
// empty value writes NULL). Its column list holds the arguments first, then the columns.
struct Procedure {
    struct Argument {
        uint32_t kind;
        uint32_t drmType;
        uint32_t length;
    };
    std::vector<Argument> arguments;
    std::vector<Column> columns;
    std::vector<std::vector<Bytes>> rows;
    std::vector<Bytes> outputs;
};

struct Storage {
    std::map<uint32_t, Bytes> info;       // DrmGetInfo items
    std::map<std::string, Table> tables;  // by name, as the storage layer names it
    // By name; DrmCallProcedure records the input and output arrays as they came in.
    std::map<std::string, Procedure> procedures;
    std::vector<TypeRow> types;
    // Result codes to answer, by entry name, each used once in order; an entry without a
    // queued code does its scripted work and answers 0.
    std::map<std::string, std::deque<int>> script;
    std::vector<Call> calls;
    // Join push-down: a DrmJoinStatistics that answers 0 writes joinTables into the join node
    // words of the tables array and joinColumns into the result words of the columns array,
    // in array order. A join node is read as the table of tables that joinNodes names for
    // its handle.
    std::vector<uint32_t> joinTables, joinColumns;
    std::map<uint32_t, std::string> joinNodes;

    void setInfo(uint32_t item, uint32_t value);
    void setInfoText(uint32_t item, const std::string& text);
    // The calls of one entry, in order.
    std::vector<Call> callsOf(const std::string& entry) const;
    // A character value of a row.
    static Bytes text(const std::string& value);
    // A little-endian u32 value of a row.
    static Bytes word(uint32_t value);
};

// The storage layer the entries answer from; reset() makes it new, with a minimal type list
// (CHAR, VARCHAR, INTEGER, SMALLINT, DOUBLE, DECIMAL, DATE) and the information items every
// connection reads.
Storage& storage();
void reset();

}  // namespace scripted
