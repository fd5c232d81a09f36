// The engine statement record behind an ODBC statement handle: the API state the ODBC layer
// keeps in it (state, kind, cursor name, row count, options, asynchronous and cancel words),
// its diagnostics, bindings and result columns, and its creation, reset and release. Only the
// fields the statement handle functions and the bound-column direct copy use are here so far;
// preparing and executing add theirs as they are built.
#pragma once

#include <sql.h>

#include <cstdint>

#include "odbc/connection.h"
#include "odbc/diagnostics.h"

struct BlockPool;
struct List;
struct Statement;
struct TamCursor;
struct TamSession;
struct DirectCopyArg;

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

// Statement kinds: kinds from kKindResultSet up produce a result set.
constexpr uint16_t kKindCreateView = 12;
constexpr uint16_t kKindResultSet = 100;
constexpr uint16_t kKindSelect = 100;
constexpr uint16_t kKindProcedureCall = 102;

// Result kind of a result described by the result-column list.
constexpr uint16_t kResultQuery = 1;

// prepareState: nothing prepared, prepared, executed, closed with the plan kept.
constexpr uint16_t kPrepareNone = 0;
constexpr uint16_t kPrepareClosed = 3;

constexpr uint32_t kCursorNameMax = 19;

// The copy of the connection's engine option block a statement starts with; SET changes
// only the statement's copy.
struct EngineOptionBlock {
    List* tablePasswords = nullptr;  // the statement's own; none at allocation
    uint32_t switches = 0;
    int16_t debugLevel = 0;   // the statement trace level
    uint16_t maxColumns = 0;  // MaxColSupport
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

// One column of the statement's result set (element of resultColumns).
struct ResultColumn {
    uint32_t typeIndex = 0;  // the column's SQL type in the connection's type map
    int16_t sqlType = 0;     // the same SQL type, kept with the column
    ColumnSource source;
    // The bound-column fast path: set while the bound buffer can take the stored value as it
    // is; SQLFreeStmt with SQL_UNBIND clears both.
    DirectCopyFn directCopy = nullptr;
    DirectCopyArg* directCopyArg = nullptr;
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
    void* current = nullptr;
    char* currentText = nullptr;
    char* pendingText = nullptr;
    void* currentColumns = nullptr;
};

struct Statement {
    Connection* connection = nullptr;
    uint16_t state = 0;
    uint16_t kind = 0;
    uint16_t resultKind = 0;
    DiagArea diag;
    List* resultColumns = nullptr;  // ResultColumn
    List* boundColumns = nullptr;   // BoundColumn
    List* boundParams = nullptr;    // parameters bound with SQLBindParameter
    uint32_t paramCount = 0;        // parameter markers of the prepared text
    uint16_t needDataState = 0;     // data-at-execution progress; 0 none
    uint32_t prepared = 0;          // 1 after a successful prepare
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
    uint32_t cancelSecond = 0;
    BoundColumn bookmark;

    uint16_t prepareState = kPrepareNone;
    ViewDirectory* viewDirectory = nullptr;
    EngineOptionBlock engine;
    // Engine statement options: 1153 keeps the statement's tables open between executions;
    // 1171, 1172 and 1173 are stored and read by nothing.
    uint32_t keepTablesOpen = 0;
    uint32_t option1171 = 0;
    uint32_t option1172 = 0;
    uint32_t option1173 = 0;
    // The connection's storage information block as it stood at allocation. Its two texts
    // stay the connection's: the statement reads them and never frees them.
    StorageInfo storage;
    uint32_t hasLeftOuterJoin = 0;  // no bound column is copied directly while either is set
    uint32_t outerJoinPlanned = 0;
    BlockPool* directCopyPool = nullptr;      // DirectCopyArg records; freed with the query
    DirectCopyArg* directCopyFree = nullptr;  // records given back, for reuse
    uint32_t valuePool = 0;                   // MemPool of statement values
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
// Copies the connection's storage information and engine option blocks into the statement
// and creates its value pool; 0, or -1 with 5136 posted on the connection.
int16_t rcDrsInitStmt(Statement* stmt);
// Releases everything built for the statement's current text (result columns, the
// direct-copy records, the cached view directory); keeps bindings, options and diagnostics.
int16_t rcDrsResetStmt(Statement* stmt);
int16_t rcDrsCloseStmt(Statement* stmt);
// Resets the statement and frees the record and what it owns beyond the ODBC layer's lists
// (diagnostics, bound columns and parameters). 0, or the reset's -1 with the record kept.
int16_t rcDrsDropStmt(Statement* stmt);
// Marks the current query closed, keeping its plan; 0.
int16_t rcDrsResetPrepared(Statement* stmt);
// The engine's part of SQLCancel: nothing to stop yet; 0.
int16_t rcDrsCancelStmt(Statement* stmt);
// Statements allocated and not yet dropped, in the whole process.
uint32_t rcDrsLiveStatements();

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
// when the storage layer uses table passwords: 1, else 0.
uint32_t rcDrsFindTablePassword(const Statement* stmt, const char* tableName, char* password);

// Parameter bindings (until the parameter functions are built, no element is ever bound):
// SQL_RESET_PARAMS clears the bound flag of every element; SQL_DROP frees the list.
void rcParamUnbindAll(Statement* stmt);
void rcParamListFree(Statement* stmt);
