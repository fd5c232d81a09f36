// The query-plan dump: every node of the statement's plans becomes one 140-byte record in the
// process-wide plan image, followed by the texts that refer to it (predicates, key ranges,
// table and index names, seeks), all written field by field little-endian and never past the
// image; the image goes with the SQL text to the plan file named in odbc.ini. Also the
// parse-tree printer of the spy outputs. The image and the file name are process-wide and
// guarded by the engine lock, which the dump holds throughout.
#include "compiler/plan_dump.h"

#include <sql.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/list.h"
#include "common/memory.h"
#include "common/trace.h"
#include "compiler/diag_move.h"
#include "compiler/index_lists.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "compiler/switches.h"
#include "odbc/diagnostics.h"
#include "odbc/file_manager.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "values/expr_program.h"
#include "values/expr_run.h"

namespace {

constexpr uint32_t kMsgMemoryError = 5136;  // "S1001Memory allocation error."

// Texts are at most this many characters: predicates and column expressions before their
// "%" are doubled, and a range set's text.
constexpr size_t kPlanTextMax = 255;
// A value of a key range is evaluated into a buffer of this size.
constexpr uint32_t kValueBufferSize = 128;
// The longest SQL text an entry carries: its length with the NUL is a u16.
constexpr size_t kEntrySqlMax = 65534;

// The image, made on first use and kept for the life of the process, and the plan file's
// name (at most 128 characters) as the last dump read it.
uint8_t* gImage = nullptr;
char gPlanFileName[129] = "";

uint8_t* planImage() {
    if (!gImage) gImage = new (std::nothrow) uint8_t[kPlanImageSize];
    return gImage;
}

void putWord(uint32_t recordAt, uint32_t word, uint32_t value) {
    wrU32(gImage + recordAt + 4 * word, value);
}

uint16_t aligned(uint32_t offset) {
    return static_cast<uint16_t>(std::min<uint32_t>((offset + 3) & ~3u, kPlanImageSize));
}

// Writes a text with its NUL at *offset, cut to what the image still holds, and moves *offset
// past the NUL to the next multiple of 4. The text's offset, or 0 when there was no room.
uint32_t putText(uint16_t* offset, const std::string& text) {
    const uint32_t at = *offset;
    if (at >= kPlanImageSize) return 0;
    const size_t n = std::min<size_t>(text.size(), kPlanImageSize - at - 1);
    std::memcpy(gImage + at, text.data(), n);
    gImage[at + n] = '\0';
    *offset = aligned(at + static_cast<uint32_t>(n) + 1);
    return at;
}

// An expression as the semantic pass renders it: the node alone, not the siblings after it.
std::string exprText(const ParseNode* node) {
    if (!node) return "";
    ParseNode alone = *node;
    alone.next = nullptr;
    char buffer[kPlanTextMax + 1] = "";
    rcSemExprText(&alone, buffer, sizeof buffer);
    return buffer;
}

// A viewer takes the predicate as a format: every "%" is doubled.
std::string doublePercent(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

const char* startOpText(uint8_t op) {
    switch (op) {
        case kRangeStartNone: return " None ";
        case kRangeStartGt: return " GT ";
        case kRangeStartGe: return " GE ";
        case kRangeStartEq: return " EQ ";
        case kRangeStartMin: return " MIN ";
        case kRangeStartLast: return " MAX ";
        case kRangeStartLike: return " LIKE ";
        default: return "";
    }
}

const char* endOpText(uint8_t op, uint8_t startOp) {
    switch (op) {
        case kRangeEndNe: return startOpText(startOp);
        case kRangeEndGt: return " GT ";
        case kRangeEndGe: return " GE ";
        case kRangeEndLike: return " LIKE ";
        default: return "";
    }
}

// The text of a key value: "[table->column]" for a column of another table than the range
// set's, else the value evaluated as characters. Evaluating at prepare time may fail (an
// unbound parameter, say): the value is then empty, and what the evaluation posted is
// dropped, since the dump only reads the statement.
std::string valueText(Statement* stmt, const IdxRangeSet* set, uint16_t slot) {
    if (!slot) return "";
    const TableRefColumn* column = rcExprValuePtr(stmt, slot);
    const TableRefInfo* own = set->index ? set->index->table : nullptr;
    if (column && column->table && column->table != own)
        return std::string("[") + column->table->tableName + "->" +
               (column->name ? column->name : "") + "]";
    const uint32_t before = rcListCount(stmt->diag.records);
    const uint32_t overflow = stmt->diag.overflow;
    char buffer[kValueBufferSize] = "";
    uint32_t length = 0;
    uint32_t isNull = 0;
    int16_t rc = rcExprRun(stmt, slot, SQL_CHAR, buffer, sizeof buffer, &length, 0, &isNull);
    rcDiagMoveFrom(&stmt->diag, before, nullptr);
    stmt->diag.overflow = overflow;
    if (rc < 0 || isNull) return "";
    buffer[std::min<uint32_t>(length, sizeof buffer - 1)] = '\0';
    return buffer;
}

// The range set's text, each piece added only while the whole stays shorter than 256
// characters.
std::string rangeSetText(Statement* stmt, const IdxRangeSet* set) {
    if (!set->columns) return "No active Index Code.";
    std::string text;
    auto add = [&text](const std::string& piece) {
        if (text.size() + piece.size() <= kPlanTextMax) text += piece;
    };
    for (uint32_t i = 0; i < rcListCount(set->columns); ++i) {
        const auto* range = static_cast<const IdxRange*>(rcListAt(set->columns, i));
        if (set->index) {
            const auto* key = static_cast<const IdxListColumn*>(rcListAt(set->index->columns, i));
            const char* name = key && key->column && key->column->name ? key->column->name : "";
            add(std::string("Index Col: ") + name);
            add("\r\n");
        }
        add("Seek Key " + valueText(stmt, set, range->startValue));
        add(startOpText(range->startOp));
        add("\r\n");
        add("End code Range " + std::to_string(i) + ".");
        if (range->endOp != kRangeEndNone) {
            if (range->endValue) {
                add("\t");
                add("HiValue: " + valueText(stmt, set, range->endValue));
                add(endOpText(range->endOp, range->startOp));
            } else {
                add(startOpText(range->startOp));
            }
        } else {
            add(" None ");
        }
        add("\r\n");
    }
    return text;
}

// Copies text into a name field of a table record, cut to the field (NUL-terminated only
// when shorter; the record starts zeroed).
void putName(uint32_t at, const std::string& text) {
    std::memcpy(gImage + at, text.data(), std::min<size_t>(text.size(), kPlanNameField));
}

// text, with the suffix when the whole still fits in a name field.
std::string withSuffix(std::string text, const std::string& suffix) {
    if (text.size() > kPlanNameField) text.resize(kPlanNameField);
    if (text.size() + suffix.size() <= kPlanNameField) text += suffix;
    return text;
}

uint32_t joinCode(uint8_t joinType) {
    switch (joinType) {
        case 2: return kPlanJoinType2;
        case 3: return kPlanJoinLeftOuter;
        case 4: return kPlanJoinIndex;
        default: return kPlanJoinNested;
    }
}

// Enters the input's offset in the word and records it; no input leaves the word 0.
void recordInput(Statement* stmt, uint32_t recordAt, uint32_t word, PlanNode* input,
                 uint16_t* offset) {
    if (!input) return;
    putWord(recordAt, word, *offset);
    rcQryPlanNodes(stmt, input, offset);
}

void recordTable(uint32_t at, const PlanTable* t) {
    if (const TableRefInfo* ref = t->tableRef) {
        putName(at + kPlanTableNameAt,
                ref->correlationName[0]
                    ? withSuffix(ref->tableName, std::string(" [") + ref->correlationName + "]")
                    : withSuffix(ref->tableName, ""));
    }
    if (const auto* index = static_cast<const IdxListEntry*>(t->index))
        putName(at + kPlanIndexNameAt, withSuffix(index->name, index->unique ? " *" : ""));
    wrU32(gImage + at + kPlanTableRowsAt, t->tableRows);
    wrU32(gImage + at + kPlanEstimatedRowsAt, t->estimatedRows);
}

void recordRestriction(Statement* stmt, uint32_t at, PlanRestriction* r, uint16_t* offset) {
    const bool keyRanges = r->sub == 1;
    putWord(at, 1, keyRanges ? kPlanFormKeyRange : kPlanFormFilter);
    putWord(at, 2, putText(offset, doublePercent(exprText(r->predicate))));
    if (keyRanges && *offset < kPlanImageSize) {
        // One text of concatenated pieces, kept one byte short of the image's end for its NUL.
        const uint16_t start = *offset;
        for (uint32_t i = 0; i < rcListCount(r->ranges); ++i) {
            std::string head = "Filter Range " + std::to_string(i) + ":\r\n";
            const size_t room = kPlanImageSize - 1 - *offset;
            const size_t n = std::min(head.size(), room);
            std::memcpy(gImage + *offset, head.data(), n);
            *offset = static_cast<uint16_t>(*offset + n);
            rcQryPlanIndexRange(stmt, static_cast<const IdxRangeSet*>(rcListAt(r->ranges, i)),
                                offset);
        }
        gImage[*offset] = '\0';
        *offset = aligned(*offset + 1u);
        putWord(at, 3, start);
    }
    recordInput(stmt, at, 4, r->input, offset);
}

void recordSetFunction(Statement* stmt, uint32_t at, PlanSetFunction* f, uint16_t* offset) {
    if (f->functionCode >= 1 && f->functionCode <= 5)
        putWord(at, 1, kPlanFunctionFirst + f->functionCode - 1);
    if (const auto* index = static_cast<const IdxListEntry*>(f->seekIndex))
        putWord(at, 3, putText(offset, std::string("Range:") + index->name));
    recordInput(stmt, at, 2, f->input, offset);
}

void recordTempTable(Statement* stmt, uint32_t at, PlanTempTableHead* t, uint16_t* offset) {
    const uint32_t count = rcListCount(t->columns);
    putWord(at, 2, count);
    recordInput(stmt, at, 4, t->input, offset);
    // The column array follows the input's records, then the columns' texts; an array that
    // no longer fits is left out.
    const uint32_t arrayAt = *offset;
    if (arrayAt + static_cast<uint64_t>(count) * kPlanColumnEntrySize > kPlanImageSize) return;
    std::memset(gImage + arrayAt, 0, count * kPlanColumnEntrySize);
    *offset = static_cast<uint16_t>(arrayAt + count * kPlanColumnEntrySize);
    putWord(at, 3, arrayAt);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* column = static_cast<const TempColumn*>(rcListAt(t->columns, i));
        if (column->columnKind < 1 || column->columnKind > 5) continue;
        uint8_t* entry = gImage + arrayAt + i * kPlanColumnEntrySize;
        wrU32(entry, column->columnKind);
        wrU32(entry + 4, putText(offset, exprText(column->expression)));
    }
}

void recordSubquery(Statement* stmt, uint32_t at, PlanSubquery* s, uint16_t* offset) {
    if (s->quantifier >= 1 && s->quantifier <= 4)
        putWord(at, 1, kPlanQuantFirst + s->quantifier - 1);
    std::string text = s->fcalc ? "(FCalc) " : "";
    if (s->seekApplied && s->seekIndex) {
        static const char* const kSeeks[] = {"", "Min(", "Max(", "Eq("};
        text += "Opt: Seek";
        text += s->seekKind <= 3 ? kSeeks[s->seekKind] : "";
        text += static_cast<const IdxListEntry*>(s->seekIndex)->name;
        text += ")";
    }
    putWord(at, 3, putText(offset, text));
    recordInput(stmt, at, 2, s->block.root, offset);
}

}  // namespace

void rcQryPlanNodes(Statement* stmt, PlanNode* node, uint16_t* offset) {
    if (!node || !offset || !gImage || *offset >= kPlanRecordLimit) return;
    const uint32_t at = *offset;
    std::memset(gImage + at, 0, kPlanRecordSize);
    *offset = static_cast<uint16_t>(at + kPlanRecordSize);
    switch (node->kind) {
        case kPlanJoin: {
            auto* j = static_cast<PlanJoin*>(node);
            putWord(at, 0, kPlanRecJoin);
            putWord(at, 1, joinCode(j->sub));
            recordInput(stmt, at, 2, j->outer, offset);
            recordInput(stmt, at, 3, j->inner, offset);
            break;
        }
        case kPlanRestriction:
            putWord(at, 0, kPlanRecRestriction);
            recordRestriction(stmt, at, static_cast<PlanRestriction*>(node), offset);
            break;
        case kPlanTable:
            putWord(at, 0, kPlanRecTable);
            recordTable(at, static_cast<PlanTable*>(node));
            break;
        case kPlanDistinct:
            putWord(at, 0, kPlanRecDistinct);
            recordInput(stmt, at, 1, static_cast<PlanSingle*>(node)->input, offset);
            break;
        case kPlanSetFunction:
            putWord(at, 0, kPlanRecSetFunction);
            recordSetFunction(stmt, at, static_cast<PlanSetFunction*>(node), offset);
            break;
        case kPlanAggregateHead: {
            auto* h = static_cast<PlanAggregateHead*>(node);
            putWord(at, 0, kPlanRecAggregateHead);
            recordInput(stmt, at, 1, h->first, offset);
            recordInput(stmt, at, 2, h->second, offset);
            break;
        }
        case kPlanGroupHead:
        case kPlanGroup:
            putWord(at, 0, node->kind == kPlanGroup ? kPlanRecGroup : kPlanRecGroupHead);
            recordInput(stmt, at, 1, static_cast<PlanSingle*>(node)->input, offset);
            break;
        case kPlanTempTable:
            putWord(at, 0, kPlanRecTempTable);
            recordTempTable(stmt, at, static_cast<PlanTempTableHead*>(node), offset);
            break;
        case kPlanSubquery:
            putWord(at, 0, kPlanRecSubquery);
            recordSubquery(stmt, at, static_cast<PlanSubquery*>(node), offset);
            break;
        case kPlanUnion:
            putWord(at, 0, kPlanRecUnion);
            recordInput(stmt, at, 1, static_cast<PlanSingle*>(node)->input, offset);
            break;
        default: break;  // an unknown node stays a zeroed record
    }
}

void rcQryPlanIndexRange(Statement* stmt, const IdxRangeSet* set, uint16_t* offset) {
    if (!set || !offset || !gImage || *offset >= kPlanImageSize) return;
    const std::string text = rangeSetText(stmt, set);
    const size_t n = std::min<size_t>(text.size(), kPlanImageSize - 1 - *offset);
    std::memcpy(gImage + *offset, text.data(), n);
    *offset = static_cast<uint16_t>(*offset + n);
}

int16_t rcQryPlanFile(Statement* stmt, const uint8_t* image, uint16_t length) {
    if (!stmt->files && rcFmAllocHolder(&stmt->files) != kFmOk) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    // Made exclusively, so that exactly one writer puts the header in a new file; every
    // write then goes to the end, and one entry is one write.
    FileRecord* file = nullptr;
    uint32_t rc = rcFmOpen(stmt->files, &file, gPlanFileName,
                           kFmOpenCreateNew | kFmModeAppend | kFmModePrivate);
    const bool fresh = rc == kFmOk;
    if (rc == kFmFileExists)
        rc = rcFmOpen(stmt->files, &file, gPlanFileName, kFmOpenWrite | kFmModeAppend);
    if (rc != kFmOk) return 0;
    const size_t sqlLength = std::min(stmt->sqlText.size(), kEntrySqlMax);
    try {
        std::vector<uint8_t> entry(kPlanFileHeaderSize + kPlanEntryHeadSize + sqlLength + 1 +
                                   length);
        uint8_t* p = entry.data();
        if (fresh) {
            std::memcpy(p, kPlanFileMagic, 4);
            wrU16(p + 4, kPlanFileVersion);
            wrU16(p + 6, kPlanFileRevision);
            p += kPlanFileHeaderSize;
        }
        std::memcpy(p, kPlanEntryMagic, 4);
        wrU16(p + 4, length);
        wrU16(p + 6, static_cast<uint16_t>(sqlLength + 1));
        p += kPlanEntryHeadSize;
        std::memcpy(p, stmt->sqlText.data(), sqlLength);
        p[sqlLength] = '\0';
        p += sqlLength + 1;
        if (length) std::memcpy(p, image, length);
        p += length;
        rcFmWrite(file, static_cast<uint32_t>(p - entry.data()), entry.data());
    } catch (const std::bad_alloc&) {
        // No memory for the entry: this dump is skipped.
    }
    rcFmClose(file, 0);
    return 0;
}

int16_t rcQryPlanOutput(Statement* stmt) {
    if (!stmt) return 0;
    EngineLockGuard lock;
    char name[sizeof gPlanFileName];
    const bool toFile = rcDrsPlanOutputPath(stmt->connection, name, sizeof name) == 1;
    if (toFile) std::memcpy(gPlanFileName, name, sizeof name);
    if (stmt->kind != kKindSelect && stmt->kind != kKindUpdate) return 0;
    if (!planImage()) return 0;

    // Cleared whole, so that no byte of an earlier dump (or of the fresh buffer) reaches the
    // file between the texts.
    std::memset(gImage, 0, kPlanImageSize);
    uint16_t offset = kPlanImageHeaderSize;
    uint32_t slot = 0;
    auto record = [&](PlanNode* root) {
        if (slot >= kPlanImageSlots) return;
        wrU32(gImage + 4 + 4 * slot++, offset);
        rcQryPlanNodes(stmt, root, &offset);
    };
    // With UNION the main plan is the first branch's.
    const auto* first = static_cast<UnionBranch*>(rcListAt(stmt->unionBranches, 0));
    record(first ? first->block.root : stmt->queryBlock ? stmt->queryBlock->root : nullptr);
    for (uint32_t i = 0; i < rcListCount(stmt->subqueries); ++i)
        record(*static_cast<PlanNode**>(rcListAt(stmt->subqueries, i)));
    for (uint32_t i = 1; i < rcListCount(stmt->unionBranches); ++i) {
        auto* branch = static_cast<UnionBranch*>(rcListAt(stmt->unionBranches, i));
        if (!branch->separator && branch->block.root) record(branch->block.root);
    }
    return toFile ? rcQryPlanFile(stmt, gImage, offset) : 0;
}

// ---- The parse-tree printer ----

namespace {

std::string symbolName(uint16_t kind) {
    char name[128] = "";
    PrsSymbolName(kind, name, sizeof name);
    return name;
}

// A TTCOL leaf carries its column number in the first two bytes of its text.
std::string ttColText(const ParseNode* node) {
    return symbolName(node->kind) + "-" + std::to_string(rdU16(node->text));
}

void printLeaves(const ParseNode* node, void* spy, size_t* running) {
    if (node->child) {
        for (const ParseNode* c = node->child; c; c = c->next) printLeaves(c, spy, running);
        return;
    }
    std::string text = node->kind == kKindTtCol           ? ttColText(node)
                       : node->text && node->text[0] != 0 ? std::string(node->text)
                                                          : symbolName(node->kind);
    text += ' ';
    if (*running > 60) {
        SpyWrite(spy, "\r\n", 0);
        *running = 0;
    }
    SpyWrite(spy, text.c_str(), 0);
    *running += text.size();
}

void printNodes(const ParseNode* node, void* spy, size_t depth) {
    std::string line(3 * depth, ' ');
    if (PrsIsSymbol(node->kind) == 2)
        line += symbolName(node->kind);
    else if (node->kind == kKindTtCol)
        line += ttColText(node);
    else
        line += symbolName(node->kind) + " " + (node->text ? node->text : "");
    line += "\r\n";
    SpyWrite(spy, line.c_str(), 0);
    for (const ParseNode* c = node->child; c; c = c->next) printNodes(c, spy, depth + 1);
}

}  // namespace

void rcSpyPrintTree(ParseNode* node, void* spy) {
    if (!node) return;
    try {
        size_t running = 0;
        printLeaves(node, spy, &running);
        SpyWrite(spy, "\r\n-------------------------------\r\n", 0);
        printNodes(node, spy, 0);
    } catch (const std::bad_alloc&) {
        // A debugging aid: without memory the rest of the tree is not printed.
    }
}
