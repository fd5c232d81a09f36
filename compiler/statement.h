// The engine statement record behind an ODBC statement handle, in parts with one owner each:
// the API state the ODBC layer keeps, the compiled statement one prepare builds (freed whole
// by the reset), the execution state, the defaults copied from the connection at allocation,
// and the storage layer's information. Its creation, reset and drop, the engine statement
// options with the table-password list, and the read-only check of changing statements.
#pragma once

#include <sql.h>

#include <cstdint>
#include <string>

#include "odbc/catalog_result.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "sql/view_store.h"

struct BlockPool;
struct DirectCopyArg;
struct ExprProgram;
struct FileHolder;
struct FilterProgram;
struct List;
struct ParseNode;
struct PrepareContext;
struct ProcCallState;
struct QueryBlock;
struct Statement;
struct TamCursor;
struct TamSession;

// Engine switch bits of the statement's option block.
constexpr uint32_t kSwitchTraceExact = 0x8000;
constexpr uint32_t kSwitchNoGetDataOpt = 0x80000;  // bound columns never copied directly

// Statement options 0..12 (SQL_QUERY_TIMEOUT .. SQL_USE_BOOKMARKS) in the layout of the
// connection's defaults block.
constexpr int kStmtOptionWords = 14;

// API states.
constexpr uint16_t kStmtAllocated = 1;
constexpr uint16_t kStmtPrepared = 2;
constexpr uint16_t kStmtExecuted = 3;    // no open cursor, or a result set read to its end
constexpr uint16_t kStmtCursorOpen = 4;  // result set open before its first row
constexpr uint16_t kStmtOnRow = 5;
constexpr uint16_t kStmtLastExecuted = 6;  // the highest state that counts as executed

// Statement kinds, set by the prepare from the root of the parse tree; 0 before the first
// prepare and after a reset. Kinds from kKindResultSet up produce a result set.
constexpr uint16_t kKindNone = 0;
constexpr uint16_t kKindUnsupported = 1;
constexpr uint16_t kKindInsert = 2;
constexpr uint16_t kKindUpdate = 3;
constexpr uint16_t kKindDelete = 5;
constexpr uint16_t kKindReserved7 = 7;
constexpr uint16_t kKindCreateIndex = 8;
constexpr uint16_t kKindCreateTable = 9;
constexpr uint16_t kKindDropIndex = 10;
constexpr uint16_t kKindDropTable = 11;
constexpr uint16_t kKindCreateView = 12;
constexpr uint16_t kKindDropView = 13;
constexpr uint16_t kKindResultSet = 100;
constexpr uint16_t kKindSelect = 100;
constexpr uint16_t kKindReserved101 = 101;
constexpr uint16_t kKindProcedureCall = 102;
constexpr uint16_t kKindUse = 4096;

// Result kind (how SQLGetData reads a column) of a result described by the result-column list.
constexpr uint16_t kResultQuery = 1;

// prepareState: nothing prepared, prepared (plan built), executed producing or positioning
// rows, executed otherwise or closed with the plan kept.
constexpr uint16_t kPrepareNone = 0;
constexpr uint16_t kPreparePlanned = 1;
constexpr uint16_t kPrepareExecutedRows = 2;
constexpr uint16_t kPrepareClosed = 3;

constexpr uint32_t kCursorNameMax = 19;

// The copy of the connection's engine option block a statement starts with; SET changes
// only the statement's copy.
struct EngineOptionBlock {
    List* tablePasswords = nullptr;  // the statement's own; none at allocation
    uint32_t switches = 0;
    int16_t debugLevel = 0;         // the statement trace level
    uint16_t maxColumns = 0;        // MaxColSupport
    List* openTables = nullptr;     // tables kept open for this statement (option 1153)
    uint32_t txnSignalOnFetch = 0;  // each fetch signals the transaction state machine
};

// Reads one bound column of the current row straight from the storage layer into the
// application's buffer: 0 or SQL_ERROR (posted on the statement).
using DirectCopyFn = SQLRETURN (*)(Statement* stmt, const DirectCopyArg* arg, void* buffer,
                                   SQLLEN bufferLength, SQLLEN* outLength);

// Where a plain table column's value lives in the storage layer; session and cursor are null
// for a column computed by an expression.
struct ColumnSource {
    TamSession* session = nullptr;
    TamCursor* cursor = nullptr;
    uint32_t columnId = 0;  // the storage layer's column handle
    int16_t sqlType = 0;    // the SQL type of the stored value
    uint32_t length = 0;    // declared length in bytes
};

struct TableRefColumn;

// One column of the statement's result set (element of resultColumns). Held in a List, so
// it stays a plain record; its texts live in the statement's string pool.
struct ResultColumn {
    uint32_t typeIndex = 0;  // the column's SQL type in the connection's type map
    uint32_t octetLength = 0;
    uint32_t displaySize = 0;
    uint32_t precision = 0;
    int16_t scale = 0;
    uint32_t attributes = 0;  // the type row's attribute word as the expression adjusts it
    const char* tableName = nullptr;
    const char* qualifier = nullptr;
    const char* name = nullptr;                  // the column label
    const TableRefColumn* baseColumn = nullptr;  // a bare column reference's column
    uint16_t exprSlot = 0;                       // the compiled expression of its value
    uint32_t isConstant = 0;
    // The expression's type record, with the SQL type in place of the engine type.
    int16_t sqlType = 0;
    uint16_t length = 0;
    uint16_t exprPrecision = 0;
    int16_t exprScale = 0;
    uint16_t flags = 0;
    ColumnSource source;
    // The bound-column fast path: set while the bound buffer can take the stored value as it
    // is; SQLFreeStmt with SQL_UNBIND clears both.
    DirectCopyFn directCopy = nullptr;
    DirectCopyArg* directCopyArg = nullptr;
    // Piecewise get-data on the current row: bytes of the value already delivered, and 1 once
    // all of it was. Every fetched row starts both at 0.
    SQLLEN pieceOffset = 0;
    uint32_t pieceDone = 0;
};

// One application buffer bound to a result column (element n - 1 of boundColumns for column
// n; a null buffer means unbound), and the binding of the bookmark column.
struct BoundColumn {
    SQLSMALLINT cType = 0;
    SQLPOINTER buffer = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN* indicator = nullptr;
};

// The statement's cached view directory; the SQL front end loads it. Its three buffers and
// the record itself are plain blocks.
struct ViewDirectory {
    uint32_t loaded = 0;
    ViewEntry* current = nullptr;
    char* currentText = nullptr;
    char* pendingText = nullptr;
    ViewColumnRec* currentColumns = nullptr;
    uint32_t cursor = 0;  // position of the name enumeration
    uint32_t count = 0;
    ViewEntry entries[kViewSlots];
};

// The API state: the ODBC layer's (odbc/statement.*, and the prepare, execute, fetch and
// catalog bodies). The prepare sets kind, resultKind and paramCount; the ODBC layer saves
// and restores them around a failed call.
struct StmtApiState {
    Connection* connection = nullptr;
    uint16_t state = 0;
    uint16_t kind = kKindNone;
    uint16_t resultKind = 0;  // 0 nothing, 1 query or procedure; catalog codes of their own
    DiagArea diag;
    List* boundColumns = nullptr;  // BoundColumn
    List* boundParams = nullptr;   // parameters bound with SQLBindParameter
    uint32_t paramCount = 0;       // parameter markers of the prepared text
    uint16_t needDataState = 0;    // data-at-execution progress; 0 none
    int32_t needDataParam = -1;    // marker index whose value arrives now; -1 none
    uint32_t prepared = 0;         // 1 after a successful prepare
    char cursorName[kCursorNameMax + 1] = {};
    uint32_t cursorNameSet = 0;
    SQLLEN rowCount = 0;         // rows changed, or rows fetched so far
    uint16_t rowCountState = 0;  // 2 at the end of the result set
    SQLULEN options[kStmtOptionWords] = {};
    uint32_t currentBookmark = 0;   // SQL_GET_BOOKMARK of the current row
    uint32_t currentRowNumber = 0;  // SQL_ROW_NUMBER of the current row
    uint32_t extendedFetch = 0;
    SQLULEN paramSetCount = 1;           // SQLParamOptions
    SQLULEN* paramRowCounter = nullptr;  // SQLParamOptions
    uint32_t callInProgress = 0;         // an asynchronous call has not finished
    uint32_t functionInProgress = 0;     // its ODBC function number
    uint32_t cancelRequested = 0;        // polled by long engine work
    uint32_t callRunning = 0;            // an exported call on the statement is running
    uint32_t cancelSecond = 0;
    uint32_t executingDirectly = 0;  // set for the duration of SQLExecDirect
    uint32_t preparedByDirect = 0;   // SQLExecDirect's own prepare succeeded
    BoundColumn bookmark;
};

// The compiled statement: everything one prepare builds for one SQL text. It lives until the
// next reset, which frees what it points to and then clears the whole part, so no prepared
// state outlives a reset. The prepare and the stages it calls (parse, semantic checks,
// analysis, planning) fill it; execution reads it.
struct StmtCompiled {
    uint16_t prepareState = kPrepareNone;
    std::string sqlText;  // the text of the current prepare
    // The state of the prepare in progress (parser, counters, buffers); null outside it.
    PrepareContext* prepareContext = nullptr;
    List* resultColumns = nullptr;  // ResultColumn
    uint16_t resultColumnCount = 0;
    List* paramDescs = nullptr;        // ParamDesc per parameter marker
    uint32_t queryPool = 0;            // MemPool: table references, filters, UPDATE column lists
    uint32_t planPool = 0;             // MemPool: query blocks, plan nodes and plan lists
    BlockPool* stringPool = nullptr;   // names and texts, tag 1000
    BlockPool* parsePool = nullptr;    // parse nodes
    BlockPool* scratchPool = nullptr;  // short-lived: type records of one prepare, tag 881
    ParseNode* parseRoot = nullptr;
    List* tableRefs = nullptr;  // TableRefInfo, in queryPool
    List* subqueries = nullptr;
    List* unionBranches = nullptr;
    List* unionColumns = nullptr;
    QueryBlock* queryBlock = nullptr;  // the main query block, in planPool
    ExprProgram* exprProgram = nullptr;
    FilterProgram* filterProgram = nullptr;
    List* rangeList = nullptr;        // predicate ranges, in planPool
    List* pushedFilters = nullptr;    // filters pushed to the storage layer, in a pool
    BlockPool* filterPool = nullptr;  // the filter push-down's trees, only while it runs
    List* selfRefColumns = nullptr;   // UPDATE: columns both assigned and read in WHERE
    uint32_t hasUnion = 0;
    uint32_t unionAll = 0;
    uint32_t unionBranchDistinct = 0;
    // The column hint for the storage layer: word 0 its byte size, then pairs {table cursor,
    // storage column number}.
    uintptr_t* prepareHint = nullptr;
    uint16_t prepareHintCount = 0;
    std::string usePath;   // USE: the database path the execution changes to
    std::string viewName;  // CREATE VIEW, DROP VIEW: the view the execution adds or removes
    ViewDirectory* viewDirectory = nullptr;
    ProcCallState* procCall = nullptr;
    FileHolder* files = nullptr;              // plan file, view files, sort files
    uint32_t hasLeftOuterJoin = 0;            // no bound column is copied directly while set
    BlockPool* directCopyPool = nullptr;      // DirectCopyArg records of the bound columns
    DirectCopyArg* directCopyFree = nullptr;  // records given back, for reuse
};

// The execution state: what running the compiled statement keeps between calls. The
// executor owns it and frees its part of it at reset (rcDrsFreeExecState); the value pools,
// the dynamic parameters and outerJoinPlanned live until the drop.
struct StmtExecution {
    uint16_t execState = 0;
    uint16_t fetchSource = 0;  // 4 the query plan, 7 the credits rows, others catalog kinds
    uint32_t catalogRow = 0;   // position inside a built result
    CatalogResult catalog;     // value slots and sorter of a built result (catalog, credits)
    uint32_t rowWarning = 0;   // a warning was posted while the current row was produced
    List* dynParams = nullptr;
    int32_t currentParam = -1;     // parameter being converted; -1 none
    uint32_t valuePool = 0;        // MemPool of statement values; allocation to drop
    uint32_t backupValuePool = 0;  // used when the first is exhausted
    uint16_t unionBranchIndex = 0;
    List* insertValues = nullptr;
    List* dmlColumns = nullptr;
    List* setList = nullptr;
    void* indexState = nullptr;        // CREATE INDEX work record
    void* createTableState = nullptr;  // CREATE TABLE work record
    TamCursor* dmlCursor = nullptr;    // cursor of INSERT and DROP INDEX
    uint32_t updatePrepared = 0;
    uint16_t dmlValueBufferSize = 0;
    uint8_t* dmlValueBuffer = nullptr;
    // Set once a plan of this statement had a left outer join; it stays for the statement's
    // life and bars the direct copy of bound columns.
    uint32_t outerJoinPlanned = 0;
    // Whether the open plan reads every value from its tables' cursors, as the fetch found it
    // once: 0 not yet looked at since the cursor opened, 1 it does, 2 it does not.
    uint8_t plainPlanState = 0;
};

struct Statement : StmtApiState, StmtCompiled, StmtExecution {
    // Defaults copied from the connection at allocation (rcDrsInitStmt).
    EngineOptionBlock engine;
    uint16_t decimalPrecision = 0;  // given to exact numeric results without their own
    uint16_t decimalScale = 0;
    // Engine statement options: 1153 keeps the statement's tables open between executions;
    // 1171, 1172 and 1173 are stored and read by nothing.
    uint32_t keepTablesOpen = 0;
    uint32_t option1171 = 0;
    uint32_t option1172 = 0;
    uint32_t option1173 = 0;
    // The connection's storage information block as it stood at allocation. Its two texts
    // stay the connection's: the statement reads them and never frees them.
    StorageInfo storage;
};

// The head of a statement as a call found it, so that a failed call can put it back.
struct StmtSavedState {
    uint16_t state;
    uint16_t kind;
    uint16_t resultKind;
    uint32_t paramCount;
    uint16_t needDataState;
    uint32_t prepared;
    char cursorName[kCursorNameMax + 1];
    uint32_t cursorNameSet;
    SQLLEN rowCount;
    uint16_t rowCountState;
    SQLULEN options[kStmtOptionWords];
    uint32_t extendedFetch;
    SQLULEN paramSetCount;
    SQLULEN* paramRowCounter;
    uint32_t callInProgress;
    uint32_t functionInProgress;
    uint32_t cancelRequested;
    uint32_t cancelSecond;
};

// Allocates and initialises a Statement of the connection. 0; -1 with 5136 posted on the
// connection and *out null when the record cannot be allocated; -1 with the record in *out
// when its initialisation failed (the caller drops it).
int16_t rcDrsAllocStmt(Connection* con, Statement** out);
// Creates the value pool and copies the connection's storage information and engine option
// blocks into the statement (without a password list: each statement starts with none), and
// the default exact-numeric precision and scale of the connection's type table. 0, or -1
// with 5136 posted on the connection.
int16_t rcDrsInitStmt(Statement* stmt);
// Releases everything built for the statement's current text, in order: catalog cursors,
// expression and filter programs, tables, catalog slots, parameter descriptions, the plan,
// the execution state of changes and DDL, the pools, the files, the view directory and the
// procedure state, the hint; then clears the compiled part (kind 0, nothing prepared). Keeps
// the record, bindings, options, diagnostics, value pools, dynamic parameters and table
// passwords. 0, or -1 when the plan could not be freed. A second reset does nothing.
int16_t rcDrsResetStmt(Statement* stmt);
int16_t rcDrsCloseStmt(Statement* stmt);
// Resets the statement, releases its tables (also those kept open) and frees the record and
// what it owns beyond the ODBC layer's lists (diagnostics, bound columns and parameters).
// 0, or the reset's -1 with the record kept.
int16_t rcDrsDropStmt(Statement* stmt);
// Marks the current query closed, keeping its plan; 0.
int16_t rcDrsResetPrepared(Statement* stmt);
// The engine's part of SQLCancel: the cancel flag does the work; 0.
int16_t rcDrsCancelStmt(Statement* stmt);
// Statements allocated and not yet dropped, in the whole process.
uint32_t rcDrsLiveStatements();
// 1 when the connection may change data; 0 with 5127 "42000Access violation." posted on the
// statement when the connection is read only (access mode option).
uint32_t rcDrsCheckWritable(Statement* stmt);

// The statement's string pool: a BlockPool with tag 1000. Create: 0, or -1 when no memory
// (nothing posted). Free: frees the pool when there is one and clears the pointer.
int16_t rcStmtPoolCreate(BlockPool** pool);
void rcStmtPoolFree(BlockPool** pool);

// Engine statement options: 1151 (a table password), 1153 (keep tables open), 1171, 1172 and
// 1173 (stored flags and a value).
constexpr SQLUSMALLINT kStmtOptTablePassword = 1151;
constexpr SQLUSMALLINT kStmtOptKeepTablesOpen = 1153;
constexpr SQLUSMALLINT kStmtOpt1171 = 1171;
constexpr SQLUSMALLINT kStmtOpt1172 = 1172;
constexpr SQLUSMALLINT kStmtOpt1173 = 1173;
// A table-password entry: a table name, a comma and the password, at most 78 characters.
constexpr uint32_t kTablePasswordEntry = 79;
constexpr uint32_t kTablePasswordMax = 14;

// The engine part of SQLSetStmtOption, after the ODBC layer's state checks: refuses with 5160
// what the engine cannot do, passes maximum rows to the storage layer, keeps the engine
// options. The ODBC layer stores options below 13 itself. 0, or -1 after posting on the
// statement. The value is never changed.
int16_t rcDrsSetStmtOption(Statement* stmt, SQLUSMALLINT option, SQLULEN value,
                           SQLULEN* valueAddress);
// The engine part of SQLGetStmtOption for options above 14: 1153 writes the keep-open flag
// (32 bits); any other option writes nothing. 0.
int16_t rcDrsGetStmtOption(Statement* stmt, SQLUSMALLINT option, SQLPOINTER out);
// Adds a table-password entry (cut to 78 characters), replacing the entry of the same table
// name (the text before the first comma, compared without case); creates the list on first
// use. 0, or -1 when memory is short.
int16_t rcDrsAddTablePassword(List** list, const char* entry);
// The password stored for the table (at most 14 characters into password, which holds 15),
// when the storage layer uses table passwords: the statement's own list first, then the
// connection's. 1, else 0. An entry without a comma holds no password.
uint32_t rcDrsFindTablePassword(const Statement* stmt, const char* tableName, char* password);
// Destroys a password list when there is one and clears the pointer.
void rcDrsFreePasswordList(List** list);

// Parameter bindings of the ODBC layer: SQL_RESET_PARAMS clears the bound flag of every
// element; SQL_DROP frees the list.
void rcParamUnbindAll(Statement* stmt);
// Checks the bound parameters' types against the prepared statement's markers after a
// prepare: 0, 1 with a warning posted, or -1 with the diagnostic posted.
int16_t rcParamCheckTypes(Statement* stmt);
void rcParamListFree(Statement* stmt);
