// The engine's debugging and tuning switches: the table of the seventeen switches, reading
// them from the data source at connect, the SET statements that change a statement's copy
// (and SET TxnModel, SET DebugLevel), and the credits query "SELECT STARS FROM TOVEK" that
// answers fixed rows. Relies on the connection's profile lookup, the transaction state
// machine and the spy-display interface of the driver core.
#pragma once

#include <cstdint>

struct Connection;
struct ConnEngineOptions;
struct Statement;

// Bits of the engine switch word (the connection's defaults block and each statement's copy).
constexpr uint32_t kSwQryPlan = 0x2;
constexpr uint32_t kSwDrmSpy = 0x4;
constexpr uint32_t kSwValidateIndex = 0x8;
constexpr uint32_t kSwDebugLevel = 0x10;
constexpr uint32_t kSwStatistics = 0x20;
constexpr uint32_t kSwSafeOpt = 0x40;
constexpr uint32_t kSwTxnModel = 0x80;
constexpr uint32_t kSwPrsSpy = 0x100;
constexpr uint32_t kSwNoJoinOpt = 0x200;
constexpr uint32_t kSwFiltSpy = 0x400;
constexpr uint32_t kSwNoFiltOpt = 0x800;
constexpr uint32_t kSwNoStackCheck = 0x1000;
constexpr uint32_t kSwNoIndexes = 0x4000;
constexpr uint32_t kSwTraceExact = 0x8000;
constexpr uint32_t kSwMaxColSupport = 0x40000;
constexpr uint32_t kSwNoGetDataOpt = 0x80000;
constexpr uint32_t kSwNoOptSort = 0x100000;

// MaxColSupport: the fewest columns a statement may have, and the value without an entry.
constexpr uint16_t kMaxColumnsDefault = 256;

// One row of the switch table; the table's order is also the matching order of SET.
struct EngineOption {
    uint32_t bit;
    char name[16];
    uint32_t readAtConnect;
};
constexpr uint32_t kEngineOptionCount = 17;
extern const EngineOption EngineOptionTable[kEngineOptionCount];

// Offers a text to the switch intake before it is parsed; the prepare calls it first.
// Answers 1 when it handled the text, and the prepare then ends with
// *result: 0 for a SET statement that took effect (no result set, the statement stays
// unprepared, kind 0) and for the credits query (kind 100, fetch source 7, three result
// columns). Answers 0 (and leaves *result -1) when the text is for the parser; a fetch source
// 7 left by an earlier credits query is cleared then.
int16_t rcDrsSetSwitch(Statement* stmt, const char* text, int16_t* result);

// Builds the credits result on the statement: three CHAR columns "Name", "Title" and "Desc"
// of 40, 40 and 100 characters, fetch source 7, kind 100. A failure to build leaves the
// statement without result columns (nothing is posted but the memory error).
void rcDrsCreditsResult(Statement* stmt);

// The fixed rows the credits result serves, in order.
constexpr uint32_t kCreditsRowCount = 12;
struct CreditsRow {
    const char* name;   // at most 40 characters
    const char* title;  // at most 40
    const char* desc;   // at most 100
};
// Row index (0 .. kCreditsRowCount - 1) of the credits table, or null past the end.
const CreditsRow* rcDrsCreditsRow(uint32_t index);

// The file the query-plan dump appends to: the data source's "QryPlanOutput" entry of
// odbc.ini, never a connection-string attribute (a connection string must not be able to
// make the driver write SQL text to a path of its choosing). 1 with the path in out, 0 when
// odbc.ini names none or the path does not fit in size bytes (out empty then).
int rcDrsPlanOutputPath(Connection* con, char* out, uint32_t size);

// The process-wide spy displays (plan, parse tree, push-down); empty while closed. The debug
// display interface of this system opens no window: a switch that opens a display aims it at
// the engine trace of the connection that set it, when that trace has an output, so that the
// display's lines go there; otherwise the display stays empty.
void* rcSpyPlanDisplay();
void* rcSpyParseTreeDisplay();
void* rcSpyPushDownDisplay();

// rcDrsLoadOptions (reading the switches at connect) and rcSpyCloseAll (closing the three
// displays at the last disconnect) are declared in odbc/engine_services.h, where connecting
// calls them; they are built here.
