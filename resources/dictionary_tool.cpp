// Build-time tool: turns the readable dictionary tables of this folder (dictionary_header.txt,
// _files, _tables, _columns, _keys, _rules) into the dictionary resource, a u32 record count
// followed by the 50-byte records in loader order, written as a C++ source file. It checks
// what the loader and the layer rely on (counts, numbering, order, field widths) and fails the
// build with a message naming the file and line when a table breaks it.
//
// Usage: plr_dictionary_tool <folder with the tables> <output .cpp>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/byte_order.h"

namespace {

// Size shared with the loader's side of the resource. The record kinds use fixed byte offsets
// below this size: the column builder fills up to byte 49 and the header's closing text takes
// bytes 40 to 49, so a smaller value would let those writes run past the array.
constexpr size_t kRecordSize = 50;
using Record = std::array<uint8_t, kRecordSize>;

// The two category names are not looked up among the dictionary's tables. buildRules turns
// "OppCategories" into 43 and "ClientCategories" into 44 before it searches the name map.
constexpr int kOppCategoryRuleTable = 43;
constexpr int kClientCategoryRuleTable = 44;
// Table number under which buildKeys expects column numbers instead of column names. It is also
// the highest table number a key row may carry.
constexpr int kCategoryKeyTable = 43;

// Ends the process with status 1, which is what makes the build stop. Because it never returns,
// callers go straight on as if the tested condition held, for example by dereferencing a map
// iterator after the test for end(). The output file is opened only after the table checks have
// passed, so a table that breaks a rule leaves an earlier output as it was.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    std::fprintf(stderr, "plr_dictionary_tool: %s: %s\n", where.c_str(), what.c_str());
    std::exit(1);
}

// One table row that survived comment and blank removal. The builders take fixed fields from
// tokens by position; only the header uses rest, since its values may contain blanks.
struct Line {
    // Made from the bare table name, without the folder, for example "dictionary_keys.txt:12".
    std::string where;  // file:line
    std::vector<std::string> tokens;
    // Inner blanks are kept here, which the split into tokens loses: the row "version 4.0 b" gives
    // three tokens but the rest "4.0 b".
    std::string rest;  // text after the first token, trimmed (header values)
};

// Carriage return counts as a blank, because the tables are read in binary mode and a CRLF file
// would otherwise leave one at the end of the last field. Text made only of blanks is answered
// early, since substr from npos would throw.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Reads a table: '#' starts a comment outside a quoted character, blank lines are skipped.
std::vector<Line> readTable(const std::string& folder, const std::string& name) {
    // A failed open is reported with the full path, unlike row errors, so that a wrong folder
    // argument shows in the message.
    std::string path = folder + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path, "cannot open");
    std::vector<Line> lines;
    std::string text;
    // Counts skipped lines too, so that a reported position agrees with what an editor shows.
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        // Toggled at each apostrophe and reset for the next line. In the row "'#' # note" the
        // first # lies between apostrophes and is kept, and the row is cut at the second. An
        // apostrophe without a partner keeps the state on to the end of its line, so a # after it
        // stays part of the row.
        bool quoted = false;
        size_t cut = text.size();
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\'') quoted = !quoted;
            if (text[i] == '#' && !quoted) {
                cut = i;
                break;
            }
        }
        // Trimming before the split makes the first blank found below the one that ends the first
        // token, not part of an indentation.
        text = trim(text.substr(0, cut));
        if (text.empty()) continue;
        Line line;
        line.where = name + ":" + std::to_string(number);
        // The split goes by blanks alone and knows nothing of apostrophes. A quoted blank would
        // fall apart into two tokens, so a field that means the blank character has to be written
        // as 32.
        std::istringstream words(text);
        std::string word;
        while (words >> word) line.tokens.push_back(word);
        size_t space = text.find_first_of(" \t");
        // A row of a single token has an empty rest, which buildHeader reports as a value that was
        // not given.
        line.rest = space == std::string::npos ? "" : trim(text.substr(space));
        lines.push_back(std::move(line));
    }
    return lines;
}

// A number, or a quoted character ('c') standing for its code.
long number(const Line& line, const std::string& token, long low, long high) {
    // The range test at the end is what makes the narrowing casts in the builders lossless: each
    // caller passes limits that fit the bytes it writes. Passing wider limits would let a value be
    // cut silently instead of stopping the build.
    long value = 0;
    if (token.size() == 3 && token.front() == '\'' && token.back() == '\'') {
        // The cast to an unsigned byte keeps characters above 0x7f in 128 to 255 where plain char
        // is signed; without it they would be negative and fail the range test. 'A' gives 65.
        value = static_cast<uint8_t>(token[1]);
    } else {
        char* end = nullptr;
        // Base 10 is fixed, so leading zeros do not switch to octal and "010" is ten.
        value = std::strtol(token.c_str(), &end, 10);
        // The empty token needs its own test, because strtol leaves end on the terminating NUL
        // there and it would pass as 0. Such tokens do arise: "p3=" has an empty value, and
        // "[1,,2]" an empty middle number.
        if (token.empty() || *end != '\0') fail(line.where, "not a number: " + token);
    }
    // Both limits are allowed values.
    if (value < low || value > high)
        fail(line.where,
             token + " lies outside " + std::to_string(low) + ".." + std::to_string(high));
    return value;
}

// Demands the exact count, not a minimum, so a name that contains a blank or a forgotten field is
// caught here instead of shifting the later fields into wrong bytes.
void needTokens(const Line& line, size_t count) {
    if (line.tokens.size() != count)
        fail(line.where, "expected " + std::to_string(count) + " fields, found " +
                             std::to_string(line.tokens.size()));
}

// Starts a record of the given kind, 1 for the header up to 6 for a rule. The bytes are filled
// with blanks, not zeros, so a byte that no builder sets ends up as 0x20. In a file record, for
// example, bytes 26 to 49 stay blank. Builders that need zeros in a reserved or unused area must
// call zero for it.
Record blankRecord(uint8_t kind) {
    Record r;
    r.fill(' ');
    r[0] = kind;
    return r;
}

// Writes without a bounds check: at plus the width must stay within the record, and v must already
// have passed number with limits that fit the field.
void put16(Record& r, size_t at, long v) { wrU16(r.data() + at, static_cast<uint16_t>(v)); }
void put32(Record& r, size_t at, long v) { wrU32(r.data() + at, static_cast<uint32_t>(v)); }
// Replaces the blanks of blankRecord in a range.
void zero(Record& r, size_t at, size_t width) {
    for (size_t i = 0; i < width; ++i) r[at + i] = 0;
}

// A text field: the text, a NUL when it is shorter than the field, the leftover bytes after
// the NUL, zeros to the end. allowFull lets a text fill the field without a NUL.
void putText(Record& r, size_t at, size_t width, const std::string& text, const Line& line,
             bool allowFull, const std::string& leftover = "") {
    // Without allowFull one byte is kept back for the NUL, so a 13-byte file name field takes 12
    // characters and the 32-byte table name field takes 31. A column name, written with allowFull,
    // may use all 32.
    size_t room = allowFull ? width : width - 1;
    // An empty text is refused as well, so a name field written here starts with a character of
    // the text.
    if (text.empty() || text.size() > room)
        fail(line.where,
             "text \"" + text + "\" does not fit its field of " + std::to_string(width) + " bytes");
    // The three parts must fit together: a 10-character name in a 32-byte field leaves room for 21
    // leftover bytes after the NUL. The test is limited to a leftover that exists, as otherwise a
    // text of full width would be refused for a NUL it does not need.
    if (text.size() + 1 + leftover.size() > width && !leftover.empty())
        fail(line.where, "leftover bytes do not fit after the name");
    // The NUL and the closing zeros come from this step. It has to precede the copying, and
    // without it the name would be followed by the blanks of blankRecord.
    zero(r, at, width);
    for (size_t i = 0; i < text.size(); ++i) r[at + i] = static_cast<uint8_t>(text[i]);
    for (size_t i = 0; i < leftover.size(); ++i)
        r[at + text.size() + 1 + i] = static_cast<uint8_t>(leftover[i]);
}

// Collects the records by kind while the tables are read, together with the name maps that later
// tables need. Columns refer to tables, keys to columns and rules to table names, so the builders
// have to run in the order main calls them.
struct Dictionary {
    std::vector<Record> header, files, tables, columns, keys, rules;
    // Lets a rule row name its table; filled by buildTables.
    std::map<std::string, int> tableNumbers;
    // Indexed by table number. Names have to be unique only within one table, so the same column
    // name may stand in several of them.
    std::vector<std::map<std::string, int>> columnNumbers;  // per table
};

// Builds the one header record from name and value rows, which may come in any order. The record
// counts are taken as declared and handed back through counts, because the other tables have not
// been read yet; main compares them with the real numbers at the end.
void buildHeader(Dictionary& d, const std::vector<Line>& lines,
                 std::map<std::string, long>& counts) {
    static const std::set<std::string> known = {
        "file_records", "table_records", "column_records", "key_records",
        "rule_records", "last_table",    "unused",         "highest_contact",
        "version",      "special_files", "version_tail"};
    // Points into the caller's rows, which outlive this call. Keeping the row rather than its
    // value lets later errors name the place.
    std::map<std::string, const Line*> values;
    for (const Line& line : lines) {
        if (line.rest.empty()) fail(line.where, "missing value");
        // emplace leaves an existing entry alone and reports false, so a repeated field stops the
        // build instead of one of the two values winning.
        if (!values.emplace(line.tokens[0], &line).second)
            fail(line.where, "field given twice: " + line.tokens[0]);
    }
    // Fails for an absent name, so the reference returned is to a real row.
    auto get = [&](const char* key) -> const Line& {
        auto it = values.find(key);
        if (it == values.end()) fail("dictionary_header.txt", std::string("missing ") + key);
        return *it->second;
    };
    // Demands exactly one value, so "last_table 5 6" is refused rather than read as 5.
    auto num = [&](const char* key, long high) {
        const Line& line = get(key);
        if (line.tokens.size() != 2) fail(line.where, "expected one value");
        return number(line, line.tokens[1], 0, high);
    };
    for (const char* key :
         {"file_records", "table_records", "column_records", "key_records", "rule_records"})
        counts[key] = num(key, 65535);
    // The loop above allows 65535, which suits the 16-bit counts of columns, keys and rules. File
    // and table counts go into one byte each and need this tighter limit before the casts below.
    if (counts["file_records"] > 255 || counts["table_records"] > 255)
        fail("dictionary_header.txt", "file and table counts are single bytes");

    Record r = blankRecord(1);
    zero(r, 1, 4);
    // Tables come before files in the header bytes, the reverse of the order in which the records
    // follow.
    r[5] = static_cast<uint8_t>(counts["table_records"]);
    r[6] = static_cast<uint8_t>(counts["file_records"]);
    put16(r, 7, counts["column_records"]);
    put16(r, 9, counts["key_records"]);
    put16(r, 11, counts["rule_records"]);
    // Checked here only against the width of a byte. Whether it is an existing table can be told
    // only after buildTables, so main tests it.
    r[13] = static_cast<uint8_t>(num("last_table", 255));
    r[14] = static_cast<uint8_t>(num("unused", 255));
    put32(r, 15, num("highest_contact", 0x7fffffffL));
    const Line& version = get("version");
    // Takes the rest of the row, so a version text may contain blanks. It has to leave room for
    // the NUL and can have at most 7 characters.
    putText(r, 19, 8, version.rest, version, false);
    const Line& special = get("special_files");
    // The field name counts as a token too: 1 + 13 = 14.
    if (special.tokens.size() != 14) fail(special.where, "expected 13 file numbers");
    for (int i = 0; i < 13; ++i)
        r[27 + i] = static_cast<uint8_t>(number(special, special.tokens[1 + i], 0, 255));
    const Line& tail = get("version_tail");
    // This text has no terminator. It fills bytes 40 to 49 to the very end of the record, so the
    // length must match exactly. Being trimmed, it cannot begin or end with a blank.
    if (tail.rest.size() != 10) fail(tail.where, "the closing version text has 10 characters");
    for (size_t i = 0; i < 10; ++i) r[40 + i] = static_cast<uint8_t>(tail.rest[i]);
    // Catches misspelt extra fields. It runs after the required ones were fetched, so a misspelt
    // required field is reported as missing under its right name first.
    for (const auto& [key, line] : values)
        if (!known.count(key)) fail(line->where, "unknown field " + key);
    d.header.push_back(r);
}

// Turns rows of seven fields into file records, one row each.
void buildFiles(Dictionary& d, const std::vector<Line>& lines) {
    for (const Line& line : lines) {
        needTokens(line, 7);
        long no = number(line, line.tokens[0], 0, 255);
        // The count of records so far is the number the next row must have. This makes a file's
        // number equal to its position, which buildTables uses when it tests a file number against
        // the size of the list.
        if (no != static_cast<long>(d.files.size()))
            fail(line.where, "files are numbered 0, 1, ...");
        Record r = blankRecord(2);
        zero(r, 1, 2);
        put16(r, 3, no);
        putText(r, 5, 13, line.tokens[1], line, false);
        // The field is four bytes wide in the record although values above 65535 are refused.
        put32(r, 18, number(line, line.tokens[2], 0, 65535));
        // The remaining fields are single bytes; this first one accepts just 0 and 1.
        r[22] = static_cast<uint8_t>(number(line, line.tokens[3], 0, 1));
        r[23] = static_cast<uint8_t>(number(line, line.tokens[4], 0, 255));
        r[24] = static_cast<uint8_t>(number(line, line.tokens[5], 0, 255));
        r[25] = static_cast<uint8_t>(number(line, line.tokens[6], 0, 255));
        d.files.push_back(r);
    }
}

// Builds the table records and numbers the table names for the rules. It needs the files built,
// since each row refers to one by number.
void buildTables(Dictionary& d, const std::vector<Line>& lines) {
    for (const Line& line : lines) {
        needTokens(line, 7);
        long no = number(line, line.tokens[0], 0, 255);
        // Same rule as for files: the number is the position, so it can index columnNumbers later.
        if (no != static_cast<long>(d.tables.size()))
            fail(line.where, "tables are numbered 0, 1, ...");
        const std::string& name = line.tokens[1];
        // Names must be unique because rules find their table by name alone.
        if (!d.tableNumbers.emplace(name, static_cast<int>(no)).second)
            fail(line.where, "table name given twice: " + name);
        long file = number(line, line.tokens[2], 0, 255);
        // File numbers are dense from 0, so comparing with the size is a full test of existence.
        // With 3 files, 2 is accepted and 3 is not.
        if (file >= static_cast<long>(d.files.size())) fail(line.where, "no such file");
        Record r = blankRecord(3);
        zero(r, 1, 2);
        put16(r, 3, no);
        // Each row must have seven fields, so "-" stands for having no leftover bytes.
        std::string leftover = line.tokens[6] == "-" ? "" : line.tokens[6];
        putText(r, 5, 32, name, line, false, leftover);
        r[37] = static_cast<uint8_t>(file);
        // The fields are not written in the order they are read: the sixth goes to bytes 38 to 41,
        // while the fourth and fifth go to bytes 42 and 43.
        put32(r, 38, number(line, line.tokens[5], 0, 0x7fffffffL));
        r[42] = static_cast<uint8_t>(number(line, line.tokens[3], 0, 255));
        r[43] = static_cast<uint8_t>(number(line, line.tokens[4], 0, 9));
        d.tables.push_back(r);
    }
    // Has to happen before buildColumns, which indexes this list by table number without growing
    // it.
    d.columnNumbers.resize(d.tables.size() + 1);
}

// Column type and reported length that the storage interface shows for a storage type.
void columnTypeOf(const Line& line, long storage, long storageLength, uint8_t* type,
                  uint16_t* length) {
    // Several storage types share one reported type. The cases that accept the row return; those
    // that break, and unknown types, reach the failure at the end. A new storage type in the
    // tables needs a case here or the build stops.
    switch (storage) {
        case 0:
        case 7:
        case 13:
        case 17: *type = 3, *length = 2; return;
        case 4:
        case 14:
        case 15:
        case 18: *type = 4, *length = 4; return;
        case 2: *type = 7, *length = 8; return;
        // The reported length is one less than the stored one: a stored length of 31 is reported
        // as 30. A stored length of 1 would report 0, and 0 would wrap to 65535 in the 16-bit
        // cast, so lengths below 2 leave the switch for the failure.
        case 6:
            *type = 12, *length = static_cast<uint16_t>(storageLength - 1);
            if (storageLength < 2) break;
            return;
        // The stored length plays no part here, nor in the other cases with a fixed length.
        case 12: *type = 12, *length = 3000; return;
        case 1: *type = 101, *length = 8; return;
        case 9: *type = 102, *length = 6; return;
        // Same reduction by one, and the same lower limit of 2, as for storage type 6, but under
        // another reported type.
        case 11:
        case 16:
        case 20:
        case 21:
            *type = 104, *length = static_cast<uint16_t>(storageLength - 1);
            if (storageLength < 2) break;
            return;
        case 8: *type = 104, *length = 2; return;
        case 19: *type = 104, *length = 34; return;
        default: break;
    }
    // Reached by a storage type without a case and by one whose stored length is too short.
    fail(line.where, "no column type for storage type " + std::to_string(storage) + " of length " +
                         std::to_string(storageLength));
}

// Builds the column records and records each column's number under its name for buildKeys. The
// reported type and length are not given in the row but derived from its storage type and length,
// so the two descriptions in a record cannot disagree.
void buildColumns(Dictionary& d, const std::vector<Line>& lines) {
    // Starting at -1 makes the first row count as a change of table.
    long lastTable = -1, nextColumn = 0;
    for (const Line& line : lines) {
        needTokens(line, 11);
        // The upper limit keeps the table number a valid index into columnNumbers.
        long table = number(line, line.tokens[0], 0, static_cast<long>(d.tables.size()) - 1);
        long column = number(line, line.tokens[1], 0, 255);
        // Tables may be skipped but not revisited. Rows for (table, column) of (0,0), (0,1), (2,0)
        // pass; (0,0), (0,2) fails on the gap, and a return to table 0 after table 2 fails here.
        if (table < lastTable) fail(line.where, "columns go by table number");
        // Resets the expected number before the comparison below, so the first column of each
        // table has to be 0.
        if (table != lastTable) nextColumn = 0;
        lastTable = table;
        if (column != nextColumn) fail(line.where, "column numbers are dense from 0");
        ++nextColumn;
        const std::string& name = line.tokens[2];
        // The map belongs to this table alone, so a name used in another table is no conflict.
        if (!d.columnNumbers[table].emplace(name, static_cast<int>(column)).second)
            fail(line.where, "column name given twice in the table: " + name);
        long storage = number(line, line.tokens[3], 0, 255);
        long storageLength = number(line, line.tokens[4], 0, 65535);
        uint8_t type = 0;
        uint16_t length = 0;
        // Has to come before the record is filled, as bytes 37 to 39 take its results.
        columnTypeOf(line, storage, storageLength, &type, &length);
        Record r = blankRecord(4);
        put16(r, 1, table);
        put16(r, 3, column);
        // A name of 32 characters fills the field and then has no NUL, so a reader must stop at
        // the width of the field too.
        putText(r, 5, 32, name, line, true);
        r[37] = type;
        put16(r, 38, length);
        put16(r, 40, number(line, line.tokens[5], 0, 65535));
        // The raw storage type and length are kept beside the derived ones: bytes 42 to 44
        // describe the stored form, bytes 37 to 39 the reported one.
        r[42] = static_cast<uint8_t>(storage);
        put16(r, 43, storageLength);
        // The closing single-byte fields use up the record to byte 49, so a column record has no
        // spare bytes.
        r[45] = static_cast<uint8_t>(number(line, line.tokens[6], 0, 7));
        r[46] = static_cast<uint8_t>(number(line, line.tokens[7], 0, 37));
        r[47] = static_cast<uint8_t>(number(line, line.tokens[8], 0, 255));
        r[48] = static_cast<uint8_t>(number(line, line.tokens[9], 0, 255));
        r[49] = static_cast<uint8_t>(number(line, line.tokens[10], 0, 25));
        d.columns.push_back(r);
    }
}

// Builds the key records, turning column names into the numbers that buildColumns assigned; it
// must run after it.
void buildKeys(Dictionary& d, const std::vector<Line>& lines) {
    long lastTable = -1, lastIndex = 0;
    for (const Line& line : lines) {
        // Four leading fields plus 1 to 10 segments give 5 to 14 tokens. The ten are also the
        // limit of the slots in the record.
        if (line.tokens.size() < 5 || line.tokens.size() > 14)
            fail(line.where, "a key has 1 to 10 segments");
        long table = number(line, line.tokens[0], 0, kCategoryKeyTable);
        long index = number(line, line.tokens[1], 1, 65535);
        // Index numbers have to grow within a table but may leave gaps: 1, 3 passes, while 1, 1
        // and 2, 1 do not.
        if (table < lastTable || (table == lastTable && index <= lastIndex))
            fail(line.where, "keys go by table and index number");
        // Applies to the first key of a table; the ordering test above handles the later ones.
        if (table != lastTable && index != 1) fail(line.where, "index numbers start at 1");
        lastTable = table;
        lastIndex = index;
        const std::string& kind = line.tokens[2];
        // P gives 5, U gives 1 and D gives 0. Since 0 is a valid result, 0xff marks an unknown
        // letter.
        uint8_t flags = kind == "P" ? 5 : kind == "U" ? 1 : kind == "D" ? 0 : 0xff;
        if (flags == 0xff) fail(line.where, "key flags are P, U or D");
        Record r = blankRecord(5);
        put16(r, 1, table);
        put16(r, 3, index);
        r[5] = flags;
        r[6] = static_cast<uint8_t>(number(line, line.tokens[3], 0, 255));
        // The number of segments is whatever follows the four leading fields.
        size_t segments = line.tokens.size() - 4;
        r[7] = static_cast<uint8_t>(segments);
        // Clears the ten 16-bit slots in bytes 8 to 27. A cleared slot looks the same as column 0,
        // so the count in byte 7 is what tells how many are in use.
        zero(r, 8, 20);
        for (size_t i = 0; i < segments; ++i) {
            const std::string& segment = line.tokens[4 + i];
            long column = 0;
            // Keys of this table name no columns; their segments are given directly as column
            // numbers 0 to 4.
            if (table == kCategoryKeyTable) {
                column = number(line, segment, 0, 4);
            } else {
                // Searches only the columns of the key's own table, so a name that exists
                // elsewhere is still an error.
                auto it = d.columnNumbers[table].find(segment);
                if (it == d.columnNumbers[table].end())
                    fail(line.where, "no column " + segment + " in the table");
                column = it->second;
            }
            // Segments keep the order of the row: the third one, i = 2, goes to bytes 12 and 13.
            put16(r, 8 + 2 * i, column);
        }
        d.keys.push_back(r);
    }
}

// Gives an accepted event its position in the list, 3 being 0 and 5 being 1, and -1 to any other
// such as 4. buildRules uses it both to refuse unknown events and to check the order of the rows,
// so a change of the list changes both.
int eventRank(long event) {
    static const long order[] = {3, 5, 6, 7, 8, 9, 10};
    for (int i = 0; i < 7; ++i)
        if (order[i] == event) return i;
    return -1;
}

// Builds the rule records. A row has four leading fields, then up to 16 parameters by position or
// by number, then possibly a bracketed context as its last token.
void buildRules(Dictionary& d, const std::vector<Line>& lines) {
    long lastRank = -1, lastTable = -1, lastStep = -1;
    for (const Line& line : lines) {
        if (line.tokens.size() < 4) fail(line.where, "a rule needs event, table, step and code");
        long event = number(line, line.tokens[0], 0, 255);
        int rank = eventRank(event);
        if (rank < 0) fail(line.where, "events are 3, 5, 6, 7, 8, 9 and 10");
        const std::string& tableName = line.tokens[1];
        long table = 0;
        // The category names are handled before the map search, so they need no row in the tables
        // file and would win over one of the same name.
        if (tableName == "OppCategories") {
            table = kOppCategoryRuleTable;
        } else if (tableName == "ClientCategories") {
            table = kClientCategoryRuleTable;
        } else {
            auto it = d.tableNumbers.find(tableName);
            if (it == d.tableNumbers.end()) fail(line.where, "no table " + tableName);
            table = it->second;
        }
        long step = number(line, line.tokens[2], 0, 255);
        // Compares event rank, then table, then step, as one combined key. Equal keys are
        // accepted, so several rules can share a step and keep the order they have in the file.
        // Tables are compared by number, not by name.
        if (rank < lastRank || (rank == lastRank && table < lastTable) ||
            (rank == lastRank && table == lastTable && step < lastStep))
            fail(line.where, "rules go by event, then table, then step");
        lastRank = rank;
        lastTable = table;
        lastStep = step;
        // A rule stores its table in one byte, unlike columns and keys, which use two.
        Record r = blankRecord(6);
        r[1] = static_cast<uint8_t>(table);
        r[2] = static_cast<uint8_t>(event);
        r[3] = 0;
        r[4] = static_cast<uint8_t>(step);
        put16(r, 5, number(line, line.tokens[3], 0, 65535));
        // Clears bytes 7 to 41: sixteen 2-byte parameters in 7 to 38 and three context bytes in 39
        // to 41. Parameters that a row leaves out, and an absent context, are therefore zero
        // rather than blanks.
        zero(r, 7, 35);
        // Slot for the next parameter that does not name its own.
        size_t next = 0;
        bool context = false;
        for (size_t i = 4; i < line.tokens.size(); ++i) {
            const std::string& token = line.tokens[i];
            if (token.front() == '[') {
                // The context must be a single token, so it is written without blanks, as in
                // "[3,1,2]". With a blank inside, the first piece would lack its closing bracket
                // and be refused.
                if (token.back() != ']' || context || i + 1 != line.tokens.size())
                    fail(line.where, "the context [T,C1,C2] ends the row");
                std::string inner = token.substr(1, token.size() - 2);
                std::vector<std::string> parts;
                std::stringstream ss(inner);
                std::string part;
                while (std::getline(ss, part, ',')) parts.push_back(part);
                if (parts.size() != 3) fail(line.where, "the context has three numbers");
                // The three numbers go to bytes 39, 40 and 41 in the order written.
                for (int k = 0; k < 3; ++k)
                    r[39 + k] = static_cast<uint8_t>(number(line, parts[k], 0, 255));
                context = true;
                continue;
            }
            // A plain value takes the running slot; the numbered form below replaces both the slot
            // and the text to convert.
            size_t at = next;
            std::string value = token;
            // "p5=12" puts 12 into slot 5, which is bytes 17 and 18, and a plain value after it
            // goes to slot 6. Slots jumped over keep their zero. A form without a slot number,
            // such as "p=1", comes here too and fails as not being a number.
            if (token.size() > 2 && token[0] == 'p' && token.find('=') != std::string::npos) {
                at = static_cast<size_t>(number(line, token.substr(1, token.find('=') - 1), 0, 15));
                value = token.substr(token.find('=') + 1);
            } else if (next >= 16) {
                fail(line.where, "more than 16 parameters");
            }
            put16(r, 7 + 2 * at, number(line, value, 0, 65535));
            next = at + 1;
        }
        d.rules.push_back(r);
    }
}

// Compares a count declared in the header with the number of rows built. The header bytes were
// written from the declared count, so a mismatch would describe a resource that does not match its
// records. The key must be one that buildHeader stored, as at() throws for others.
void expectCount(const std::map<std::string, long>& counts, const char* key, size_t actual) {
    if (counts.at(key) != static_cast<long>(actual))
        fail("dictionary_header.txt", std::string(key) + " says " + std::to_string(counts.at(key)) +
                                          ", the table has " + std::to_string(actual));
}

void writeSource(const std::string& path, const Dictionary& d) {
    // Holds pointers into the dictionary, which stays unchanged while the text is made.
    std::vector<const Record*> all;
    // This list fixes the order of the records in the resource: header, files, tables, columns,
    // keys, rules. Within a kind they keep the order of their table.
    for (const auto* kind : {&d.header, &d.files, &d.tables, &d.columns, &d.keys, &d.rules})
        for (const Record& r : *kind) all.push_back(&r);
    // The whole source is made in memory first, so that it can be compared with the file on disk
    // before anything is overwritten.
    std::ostringstream out;
    out << "// Generated at build time by plr_dictionary_tool from the dictionary tables in\n"
           "// resources/; edit those, not this file.\n"
           "#include \"resources/dictionary_resource.h\"\n\n"
           "namespace {\n"
           "// u32 record count, then one 50-byte record per line.\n"
           "const char kDictionaryBytes[] =\n";
    // Uses three octal digits even for small values, because an octal escape ends after three.
    // Byte 1 followed by the character 5 becomes \0015 and reads back as those two bytes; a
    // shorter escape would swallow the digit.
    auto octal = [&](uint8_t b) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\%03o", b);
        out << buf;
    };
    uint32_t count = static_cast<uint32_t>(all.size());
    out << "    \"";
    // Writes the lowest byte first. A count of 601, which is 0x259, comes out as \131\002\000\000.
    for (int i = 0; i < 4; ++i) octal(static_cast<uint8_t>(count >> (8 * i)));
    out << "\"\n";
    for (const Record* r : all) {
        out << "    \"";
        for (uint8_t b : *r) {
            // Printable ASCII stays readable in the generated file. A double quote or a backslash
            // would end or alter the literal, and two question marks in a row could start a
            // trigraph, so these three are escaped like the unprintable bytes.
            if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\' && b != '?')
                out << static_cast<char>(b);
            else
                octal(b);
        }
        out << "\"\n";
    }
    // The adjacent literals join into one array, to which the language adds a NUL. The generated
    // function takes that byte off again, leaving 4 bytes of count plus 50 for each record.
    out << "    ;\n"
           "}  // namespace\n\n"
           "std::span<const uint8_t> rcDictionaryResource() {\n"
           "    return {reinterpret_cast<const uint8_t*>(kDictionaryBytes),\n"
           "            sizeof kDictionaryBytes - 1};\n"
           "}\n";
    std::string text = out.str();
    // Leave an unchanged file alone so that nothing rebuilds needlessly.
    std::ifstream old(path, std::ios::binary);
    // An absent or unreadable output is no error here; the file is then simply written.
    if (old) {
        std::string before((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        // Returning early keeps the file's modification time, which build tools compare.
        if (before == text) return;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // A failed open sets the same error state that a failed write does, so this one test after the
    // write reports both.
    if (!file) fail(path, "cannot write");
}

}  // namespace

// Runs the builders in the order of their dependencies, then the checks that need all tables, and
// writes the output last. Swapping builders breaks name and number lookups: keys need the columns,
// columns need the tables, and tables need the files.
int main(int argc, char** argv) {
    if (argc != 3) fail("usage", "plr_dictionary_tool <table folder> <output .cpp>");
    std::string folder = argv[1];
    Dictionary d;
    std::map<std::string, long> counts;
    // The rows are a temporary that lives until the end of this statement, long enough for the
    // pointers that buildHeader keeps into them while it runs.
    buildHeader(d, readTable(folder, "dictionary_header.txt"), counts);
    buildFiles(d, readTable(folder, "dictionary_files.txt"));
    buildTables(d, readTable(folder, "dictionary_tables.txt"));
    buildColumns(d, readTable(folder, "dictionary_columns.txt"));
    buildKeys(d, readTable(folder, "dictionary_keys.txt"));
    buildRules(d, readTable(folder, "dictionary_rules.txt"));
    // These comparisons have to wait for all builders, because the header is built first and its
    // counts are only claims until then.
    expectCount(counts, "file_records", d.files.size());
    expectCount(counts, "table_records", d.tables.size());
    expectCount(counts, "column_records", d.columns.size());
    expectCount(counts, "key_records", d.keys.size());
    expectCount(counts, "rule_records", d.rules.size());
    // The 1 is the header record, which the counts in the header do not include. The limit below
    // allows 1310 records in total, since 1310 * 50 = 65500 fits in 16 bits and 1311 * 50 = 65550
    // does not.
    size_t total =
        1 + d.files.size() + d.tables.size() + d.columns.size() + d.keys.size() + d.rules.size();
    // The loader counts the record bytes in 16 bits.
    if (total * kRecordSize > 65535) fail("dictionary", "more records than the loader can hold");
    // Reads last_table back from byte 13 of the header record. Table 0 is not accepted, and with
    // 40 tables the highest allowed value is 39.
    long last = d.header[0][13];
    if (last < 1 || last >= static_cast<long>(d.tables.size()))
        fail("dictionary_header.txt", "last_table is not a table");
    writeSource(argv[2], d);
    return 0;
}
