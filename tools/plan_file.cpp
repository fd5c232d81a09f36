// The plan viewer: walks the entries of a plan file and the records of each plan image,
// reading every field through the little-endian helpers and only within the bytes at hand.
// Inputs always follow their node's record in an image, so a walk that only moves forward
// ends whatever the bytes hold.
#include "tools/plan_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/byte_order.h"
#include "compiler/plan_dump.h"

namespace {

using Image = std::vector<uint8_t>;

// A NUL-terminated text of the image, cut at the image's end.
std::string textAt(const Image& image, uint32_t offset) {
    // An offset at or past the end gives an empty text, so callers can pass offsets straight from
    // the image. In an image of 100 bytes, a text at 90 with no NUL is cut to 10 characters.
    if (offset >= image.size()) return "";
    const auto* begin = reinterpret_cast<const char*>(image.data() + offset);
    return std::string(begin, strnlen(begin, image.size() - offset));
}

// A 60-byte name field of a table record.
std::string nameField(const Image& image, uint32_t offset) {
    // Does no range check of its own: node() must first have found that the whole record lies in
    // the image. A name that fills the field needs no NUL.
    const auto* begin = reinterpret_cast<const char*>(image.data() + offset);
    return std::string(begin, strnlen(begin, kPlanNameField));
}

// The predicate was written for a format: "%%" stands for "%".
std::string undoublePercent(const std::string& text) {
    // Pairs are taken from the left, so "5%%" becomes "5%" and "%%%" becomes "%%". A single "%" is
    // kept.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    return out;
}

// Prints a text of several lines ("\r\n" between them), each indented.
void printLines(std::ostream& out, const std::string& indent, const std::string& text) {
    // A final line break adds no empty line, because start then equals the size and the loop ends.
    // An empty line in the middle is printed as the bare indent.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Tabs become blanks before the end is trimmed, so trailing tabs are removed along with
        // the "\r".
        for (char& c : line)
            if (c == '\t') c = ' ';
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        out << indent << line << '\n';
        start = end + 1;
    }
}

const char* joinWords(uint32_t code) {
    switch (code) {
        case kPlanJoinNested: return "Join (nested loop)";
        case kPlanJoinLeftOuter: return "Join (left outer)";
        case kPlanJoinIndex: return "Join (by index)";
        case kPlanJoinType2: return "Join (type 2)";
        default: return "Join";
    }
}

// The names are indexed from kPlanFunctionFirst, so their order must follow the codes, and a code
// added to the range needs a name here. The range test keeps an unknown code from indexing past
// the table.
const char* functionWords(uint32_t code) {
    static const char* const kNames[] = {"MIN", "MAX", "SUM", "COUNT", "AVG"};
    return code >= kPlanFunctionFirst && code <= kPlanFunctionLast
               ? kNames[code - kPlanFunctionFirst]
               : "(unknown)";
}

// Follows the same rule as functionWords, with kPlanQuantFirst as the base.
const char* quantifierWords(uint32_t code) {
    static const char* const kNames[] = {"ANY", "ALL", "EXISTS", "single row"};
    return code >= kPlanQuantFirst && code <= kPlanQuantLast ? kNames[code - kPlanQuantFirst]
                                                             : "(unknown)";
}

// Kinds count from 1, so kind 1 is "key" and kind 5 the last entry; 0 and anything above 5 give
// "(none)".
const char* columnWords(uint32_t kind) {
    static const char* const kNames[] = {"key", "data", "long value", "bookmark",
                                         "bookmark of a lower table"};
    return kind >= 1 && kind <= 5 ? kNames[kind - 1] : "(none)";
}

// Prints one image as a tree: node() writes a record's line and details, then calls itself for the
// inputs. It keeps references only, so the image and the stream must outlive it.
class PlanPrinter {
public:
    PlanPrinter(const Image& image, std::ostream& out) : image_(image), out_(out) {}

    // The record at offset and its inputs, at depth; from is the offset of the record that
    // refers to it (inputs always lie after it).
    void node(uint32_t offset, uint32_t from, int depth) {
        const std::string indent(2 * depth, ' ');
        // Has to come before any field is read, as the reads below do no checks. A bad offset ends
        // only this branch; the caller goes on with its other inputs.
        if (offset + kPlanRecordSize > image_.size() || offset >= kPlanRecordLimit) {
            out_ << indent << "(not recorded: the plan image was full)\n";
            return;
        }
        // Offsets must strictly rise from a record to its input, which rules out endless
        // recursion. A record at 400 that names 400 or 300 as its input gets the "damaged" line
        // instead of a visit.
        if (offset <= from || offset < kPlanImageHeaderSize) {
            out_ << indent << "(damaged: a record offset points backwards)\n";
            return;
        }
        // Reads the record as 32-bit fields: word(0) is its kind, and word(3) is at bytes 12 to
        // 15.
        auto word = [&](uint32_t i) { return rdU32(image_.data() + offset + 4 * i); };
        // A zero field means there is no input and prints nothing. This record's offset goes along
        // as the lower bound for the next one.
        auto input = [&](uint32_t i) {
            if (word(i)) node(word(i), offset, depth + 1);
        };
        // Details are indented like the inputs below them: at depth 2 the node line has 4 blanks
        // and its details have 6.
        const std::string detail(2 * (depth + 1), ' ');
        // The meaning of the remaining words depends on the kind, so the same index can be an
        // input in one case and a count or a text in another. Each case prints its details before
        // its inputs, which keeps them next to their node.
        switch (word(0)) {
            case kPlanRecJoin:
                out_ << indent << joinWords(word(1)) << '\n';
                input(2);
                input(3);
                break;
            case kPlanRecRestriction:
                out_ << indent << "Restriction"
                     << (word(1) == kPlanFormKeyRange ? " (key ranges)" : " (filter)") << '\n';
                // Only the predicate is passed with true, so its doubled percent signs are undone;
                // the other texts are printed as they stand.
                text(detail, "Predicate: ", word(2), true);
                if (word(3)) {
                    out_ << detail << "Key ranges:\n";
                    printLines(out_, detail + "  ", textAt(image_, word(3)));
                }
                input(4);
                break;
            case kPlanRecTable: {
                out_ << indent << "Table " << nameField(image_, offset + kPlanTableNameAt) << '\n';
                const std::string index = nameField(image_, offset + kPlanIndexNameAt);
                out_ << detail << "Index: " << (index.empty() ? "none" : index) << '\n';
                // The two constants are byte offsets within the record, and dividing by 4 turns
                // them into indexes for word(). A table has no inputs, so the branch ends here.
                out_ << detail << "Rows: " << word(kPlanTableRowsAt / 4)
                     << ", estimated: " << word(kPlanEstimatedRowsAt / 4) << '\n';
                break;
            }
            case kPlanRecDistinct:
                out_ << indent << "Distinct\n";
                input(1);
                break;
            case kPlanRecSetFunction:
                out_ << indent << "Set function " << functionWords(word(1)) << '\n';
                text(detail, "Seek: ", word(3), false);
                input(2);
                break;
            case kPlanRecAggregateHead:
                out_ << indent << "Aggregate head\n";
                input(1);
                input(2);
                break;
            case kPlanRecGroupHead:
                out_ << indent << "Group head\n";
                input(1);
                break;
            case kPlanRecGroup:
                out_ << indent << "Group\n";
                input(1);
                break;
            case kPlanRecTempTable:
                out_ << indent << "Temporary table, " << word(2) << " columns\n";
                // The column count and the offset of the column list are separate fields, so
                // columns() has to check every entry against the image itself.
                columns(detail, word(2), word(3));
                input(4);
                break;
            case kPlanRecUnion:
                out_ << indent << "Union\n";
                input(1);
                break;
            case kPlanRecSubquery:
                out_ << indent << "Subquery " << quantifierWords(word(1)) << '\n';
                text(detail, "Optimised: ", word(3), false);
                input(2);
                break;
            // With an unknown kind there is no telling which words are inputs, so none is
            // followed.
            default: out_ << indent << "Unknown node kind " << word(0) << '\n';
        }
    }

private:
    // A text of the record, when it has one and it is not empty.
    void text(const std::string& indent, const char* label, uint32_t offset, bool format) {
        // Offset 0 means the record has no such text. One made up of blanks alone is dropped as
        // well, so no label is left without a value.
        if (!offset) return;
        std::string t = textAt(image_, offset);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (t.empty()) return;
        out_ << indent << label << (format ? undoublePercent(t) : t) << '\n';
    }

    void columns(const std::string& indent, uint32_t count, uint32_t at) {
        if (!at) return;
        for (uint32_t i = 0; i < count; ++i) {
            // Worked out in 64 bits so that a huge count can't wrap the product back into the
            // image. The first entry that does not fit ends the list, whatever count says.
            const uint64_t entry = at + static_cast<uint64_t>(i) * kPlanColumnEntrySize;
            if (entry + kPlanColumnEntrySize > image_.size()) {
                out_ << indent << "(the other columns were not recorded)\n";
                return;
            }
            // An entry starts with the column's kind, followed by the offset of its expression
            // text.
            const uint32_t kind = rdU32(image_.data() + entry);
            std::string expr = textAt(image_, rdU32(image_.data() + entry + 4));
            while (!expr.empty() && expr.back() == ' ') expr.pop_back();
            out_ << indent << "Column " << i + 1 << " (" << columnWords(kind) << ")"
                 << (expr.empty() ? "" : ": " + expr) << '\n';
        }
    }

    const Image& image_;
    std::ostream& out_;
};

// Needs at least a full header, which PlanFilePrintBytes checks, because the slot reads are
// unguarded. Slot 0 is at byte 4, slot 1 at byte 8, and a zero slot is skipped.
void printImage(const Image& image, std::ostream& out) {
    PlanPrinter printer(image, out);
    for (uint32_t slot = 0; slot < kPlanImageSlots; ++slot) {
        const uint32_t offset = rdU32(image.data() + 4 + 4 * slot);
        if (!offset) continue;
        // Looks ahead at the record's kind to choose the heading, so it needs its own range check;
        // a bad offset gets a heading here and its message from node().
        const bool subquery = offset + kPlanRecordSize <= image.size() &&
                              rdU32(image.data() + offset) == kPlanRecSubquery;
        out << "  "
            << (slot == 0  ? "Plan"
                : subquery ? "Subquery plan"
                           : "UNION branch plan")
            << ":\n";
        // One less than the header size lets a root record directly after the header pass the test
        // that offsets must rise.
        printer.node(offset, kPlanImageHeaderSize - 1, 2);
    }
}

}  // namespace

int PlanFilePrintBytes(const std::vector<uint8_t>& bytes, std::ostream& out, std::string& error) {
    // The size is tested first, which covers the magic here and the version fields read below.
    if (bytes.size() < kPlanFileHeaderSize || std::memcmp(bytes.data(), kPlanFileMagic, 4) != 0) {
        error = "not a plan file";
        return 1;
    }
    if (rdU16(bytes.data() + 4) != kPlanFileVersion ||
        rdU16(bytes.data() + 6) != kPlanFileRevision) {
        error = "plan file version " + std::to_string(rdU16(bytes.data() + 4)) + "." +
                std::to_string(rdU16(bytes.data() + 6)) + " is not " +
                std::to_string(kPlanFileVersion) + "." + std::to_string(kPlanFileRevision);
        return 1;
    }
    // A file with nothing after its header is valid: the loop does not run, and 0 is returned with
    // no output.
    size_t at = kPlanFileHeaderSize;
    for (int n = 1; at < bytes.size(); ++n) {
        const std::string where = "entry " + std::to_string(n) + " at byte " + std::to_string(at);
        if (bytes.size() - at < kPlanEntryHeadSize) {
            error = where + " is truncated";
            return 1;
        }
        const uint8_t* head = bytes.data() + at;
        if (std::memcmp(head, kPlanEntryMagic, 4) != 0) {
            error = where + " is not a plan entry";
            return 1;
        }
        const uint32_t imageLength = rdU16(head + 4);
        const uint32_t sqlLength = rdU16(head + 6);
        // Compares with the bytes left, which can't wrap since the entry head was found to fit.
        // The two 16-bit lengths add up to 131070 at most.
        if (bytes.size() - at - kPlanEntryHeadSize < size_t{sqlLength} + imageLength) {
            error = where + " is truncated";
            return 1;
        }
        // The SQL text comes first and the image after it, although the image's length is stored
        // first in the head.
        const uint8_t* sql = head + kPlanEntryHeadSize;
        // A statement needs at least its closing NUL. An image may be missing altogether, and then
        // just the statement line is printed, but one shorter than its header would make
        // printImage read past the end.
        if (sqlLength == 0 || sql[sqlLength - 1] != '\0' ||
            (imageLength != 0 && imageLength < kPlanImageHeaderSize)) {
            error = where + " is damaged";
            return 1;
        }
        out << "Statement " << n << ": "
            << std::string(reinterpret_cast<const char*>(sql),
                           strnlen(reinterpret_cast<const char*>(sql), sqlLength))
            << '\n';
        // The image is copied into a vector of its own, so its offsets count from its first byte
        // and the size checks stop at its end rather than at the end of the file.
        if (imageLength) printImage(Image(sql + sqlLength, sql + sqlLength + imageLength), out);
        at += kPlanEntryHeadSize + sqlLength + imageLength;
    }
    return 0;
}

int PlanFilePrint(const std::string& path, std::ostream& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return 1;
    }
    // Stream buffer iterators take the bytes as they are; formatted reading would skip those that
    // look like white space.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path;
        return 1;
    }
    if (PlanFilePrintBytes(bytes, out, error) == 0) return 0;
    // PlanFilePrintBytes knows no file name, so the path is put in front of its message here.
    error = path + ": " + error;
    return 1;
}
