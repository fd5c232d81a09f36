// The query-plan dump written after a prepare while the QryPlan switch is on: one record per
// plan node with the texts a viewer needs, collected in one process-wide image and appended
// to the plan file that the data source's odbc.ini entry names; and the parse-tree printer of
// the spy outputs. The layout constants below are the plan file's format, which the plan
// viewer of the data-directory tool reads too. Runs under the engine lock.
#pragma once

#include <cstdint>

struct IdxRangeSet;
struct ParseNode;
struct PlanNode;
struct Statement;

// ---- The plan file ----

// File header, written once when the file is made: "SPY", NUL, u16 version, u16 revision.
inline constexpr char kPlanFileMagic[4] = {'S', 'P', 'Y', '\0'};
constexpr uint16_t kPlanFileVersion = 3101;
constexpr uint16_t kPlanFileRevision = 1;
constexpr uint32_t kPlanFileHeaderSize = 8;
// Entry head, one per dump: "QRY", NUL, u16 image length, u16 length of the SQL text with its
// NUL; the SQL text with its NUL and the image follow.
inline constexpr char kPlanEntryMagic[4] = {'Q', 'R', 'Y', '\0'};
constexpr uint32_t kPlanEntryHeadSize = 8;

// ---- The plan image ----

constexpr uint32_t kPlanImageSize = 16000;
// Header: a zero word, then eleven plan offsets (main plan, subqueries, UNION branches).
constexpr uint32_t kPlanImageHeaderSize = 48;
constexpr uint32_t kPlanImageSlots = 11;
// Node records; none starts at kPlanRecordLimit or later.
constexpr uint32_t kPlanRecordSize = 140;
constexpr uint32_t kPlanRecordLimit = 15860;

// Word 0 of a record: what the node is.
constexpr uint32_t kPlanRecJoin = 1;
constexpr uint32_t kPlanRecRestriction = 2;
constexpr uint32_t kPlanRecTable = 3;
constexpr uint32_t kPlanRecDistinct = 4;
constexpr uint32_t kPlanRecSetFunction = 5;
constexpr uint32_t kPlanRecAggregateHead = 6;
constexpr uint32_t kPlanRecGroupHead = 7;
constexpr uint32_t kPlanRecGroup = 8;
constexpr uint32_t kPlanRecTempTable = 9;
constexpr uint32_t kPlanRecUnion = 10;
constexpr uint32_t kPlanRecSubquery = 11;

// Word 1 of a join: its type.
constexpr uint32_t kPlanJoinNested = 5;
constexpr uint32_t kPlanJoinLeftOuter = 6;
constexpr uint32_t kPlanJoinIndex = 7;
constexpr uint32_t kPlanJoinType2 = 8;
// Word 1 of a restriction: its form.
constexpr uint32_t kPlanFormFilter = 3;
constexpr uint32_t kPlanFormKeyRange = 4;
// Word 1 of a set function: MIN, MAX, SUM, COUNT, AVG.
constexpr uint32_t kPlanFunctionFirst = 9;
constexpr uint32_t kPlanFunctionLast = 13;
// Word 1 of a subquery: ANY (IN), ALL, EXISTS, a single-row comparison.
constexpr uint32_t kPlanQuantFirst = 14;
constexpr uint32_t kPlanQuantLast = 17;

// Table record: the table name (with " [correlation]") and the index name (with " *" when
// unique), each in a 60-byte field, NUL-terminated when shorter; the table's row count and
// the node's estimated rows.
constexpr uint32_t kPlanTableNameAt = 8;
constexpr uint32_t kPlanIndexNameAt = 68;
constexpr uint32_t kPlanNameField = 60;
constexpr uint32_t kPlanTableRowsAt = 128;
constexpr uint32_t kPlanEstimatedRowsAt = 132;

// A temporary table's column array: per column {u32 column kind, u32 text offset}.
constexpr uint32_t kPlanColumnEntrySize = 8;

// The dump: records the statement's plans (SELECT and UPDATE only) and appends them with the
// SQL text to the plan file when odbc.ini names one. 0; -1 when the statement's file holder
// could not be made (posted).
int16_t rcQryPlanOutput(Statement* stmt);
// Writes the records of a plan subtree and their texts into the image from *offset on, and
// advances *offset past them. A subtree reached at kPlanRecordLimit or later is not recorded.
void rcQryPlanNodes(Statement* stmt, PlanNode* node, uint16_t* offset);
// Writes a range set's text (without NUL) into the image at *offset and advances it.
void rcQryPlanIndexRange(Statement* stmt, const IdxRangeSet* set, uint16_t* offset);
// Appends one entry (the SQL text and the first length bytes of image) to the plan file,
// creating the file, with its header and mode 0600, when there is none. 0; -1 when the file
// holder could not be made (posted). A file that cannot be opened or written is skipped.
int16_t rcQryPlanFile(Statement* stmt, const uint8_t* image, uint16_t length);

// Prints a parse subtree to the spy output: its leaves on running lines, a rule, then every
// node on its own line, indented by depth. Callers hold the engine lock.
void rcSpyPrintTree(ParseNode* node, void* spy);
