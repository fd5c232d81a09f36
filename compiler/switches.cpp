// Engine switches: the table of the seventeen switches, their reading at connect from the
// data source (odbc.ini first, then the connection string), the SET statements that change
// a statement's copy, SET TxnModel and SET DebugLevel, the credits query and its fixed rows,
// and the three spy displays. The displays are process-wide and change only under the engine
// lock; the debug display interface of this system opens none of them.
#include "compiler/switches.h"

#include <sql.h>

#include <cstdlib>
#include <cstring>

#include "common/codepage.h"
#include "common/list.h"
#include "common/memory.h"
#include "common/trace.h"
#include "compiler/statement.h"
#include "odbc/catalog_result.h"
#include "odbc/connection.h"
#include "odbc/engine_services.h"
#include "odbc/registry.h"
#include "odbc/transaction.h"
#include "platform/odbc_ini.h"

const EngineOption EngineOptionTable[kEngineOptionCount] = {
    {kSwQryPlan, "QryPlan", 1},
    {kSwDrmSpy, "DrmSpy", 1},
    {kSwValidateIndex, "ValidateIndex", 1},
    {kSwDebugLevel, "DebugLevel", 0},
    {kSwStatistics, "Statistics", 1},
    {kSwSafeOpt, "SafeOpt", 1},
    {kSwTxnModel, "TxnModel", 0},
    {kSwPrsSpy, "PrsSpy", 1},
    {kSwNoJoinOpt, "NoJoinOpt", 1},
    {kSwFiltSpy, "FiltSpy", 1},
    {kSwNoFiltOpt, "NoFiltOpt", 1},
    {kSwNoStackCheck, "NoStackCheck", 1},
    {kSwNoIndexes, "NoIndexes", 1},
    {kSwTraceExact, "TraceExact", 1},
    {kSwMaxColSupport, "MaxColSupport", 1},
    {kSwNoGetDataOpt, "NoGetDataOpt", 1},
    {kSwNoOptSort, "NoOptSort", 1},
};

namespace {

constexpr const char* kCreditsQuery = "SELECT STARS FROM TOVEK";

constexpr CreditsRow kCredits[kCreditsRowCount] = {
    {"Pelorinth ODBC Driver", "Product", "ODBC 2 access to the contact and sales-opportunity data"},
    {"Driver core", "ODBC call interface",
     "Handles, diagnostics, options, connect and the Tam calls"},
    {"CRM data layer", "Storage", "Dictionary, login, visibility rules, record read and write"},
    {"Record manager", "Files", "Keyed record files over an ordered transactional store"},
    {"Values and types", "Expressions",
     "Type table, converters, exact decimals and scalar functions"},
    {"SQL front end", "Parser", "Lexer, grammar, parse tree, stored views and table references"},
    {"Query compiler", "Optimizer", "Prepare, semantic checks, plans, filters and index ranges"},
    {"Query executor", "Execution", "Plan nodes, temporary tables, sorting, changes and DDL"},
    {"Business rules", "Validation", "Field checks, defaults, references and cascades"},
    {"Change journal", "Audit", "One journal record for every changed field"},
    {"Logical locks", "Concurrency", "Soft locks that keep two users from one entry"},
    {"Engine switches", "Tuning", "QryPlan, NoIndexes, SafeOpt and the other SET switches"},
};

// The three spy displays; empty while closed.
void* gPlanDisplay = nullptr;
void* gParseTreeDisplay = nullptr;
void* gPushDownDisplay = nullptr;

constexpr int kSpyKindText = 0;

// No debug window opens in this system: the display then writes to the engine trace of the
// connection that opened it, when that trace has an output; else it stays empty.
void spyOpen(void** display, const char* title, Connection* con) {
    EngineLockGuard lock;
    if (*display) return;
    if (SpyOpen(display, title, kSpyKindText) == 0) return;
    *display = nullptr;
    if (con) rcSpyOpenOnTrace(display, con->engineTrace);
}

void spyClose(void** display) {
    EngineLockGuard lock;
    if (*display) SpyClose(*display);
    *display = nullptr;
}

// The spy display a switch opens when it goes on, or null.
void** displayOf(uint32_t bit) {
    if (bit == kSwPrsSpy) return &gParseTreeDisplay;
    if (bit == kSwFiltSpy) return &gPushDownDisplay;
    return nullptr;
}
const char* displayTitle(uint32_t bit) {
    return bit == kSwPrsSpy ? "Parse Tree Spy" : "Push-Down Spy";
}

// MaxColSupport's value: an unsigned number in the base its prefix gives (0x hexadecimal,
// a leading 0 octal, else decimal), at least 256. A value that is no number counts as none,
// and one beyond 65535 is held at 65535 rather than wrapped to a small count.
uint16_t maxColumnsOf(const char* value) {
    const char* p = value;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return kMaxColumnsDefault;
    unsigned long n = std::strtoul(p, nullptr, 0);
    if (n > 65535) n = 65535;
    return n < kMaxColumnsDefault ? kMaxColumnsDefault : static_cast<uint16_t>(n);
}

// A number given to SET: its leading decimal digits, held at limit; false without a digit.
bool leadingNumber(const char* value, uint32_t limit, uint32_t* out) {
    const char* p = value;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return false;
    uint32_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + static_cast<uint32_t>(*p - '0');
        if (n > limit) n = limit;
    }
    *out = n;
    return true;
}

// A switch value read at connect leaves the switch off when it begins with F or 0, and also
// for the words OFF and NO (and N), which would otherwise turn it on.
bool connectValueOn(const char* value) {
    if (value[0] == '\0' || value[0] == 'F' || value[0] == 'f' || value[0] == '0') return false;
    if (value[0] == 'N' || value[0] == 'n') return false;
    return rcCpCompareNoCaseN(value, "OFF", 4) != 0;
}

// The switch row whose "SET " and name begin the text (without regard to case), in table
// order; the first match decides. Null when none does.
const EngineOption* matchSetStatement(const char* text) {
    if (rcCpCompareNoCaseN(text, "SET ", 4) != 0) return nullptr;
    for (const EngineOption& row : EngineOptionTable) {
        size_t n = std::strlen(row.name);
        if (rcCpCompareNoCaseN(text + 4, row.name, n) == 0 && std::strlen(text + 4) >= n)
            return &row;
    }
    return nullptr;
}

}  // namespace

int16_t rcDrsLoadOptions(Connection* con, ConnEngineOptions* options) {
    if (!con || !options) return -1;
    // The block is rebuilt at every connect; a plan flag of an earlier connect does not stay.
    options->switches = 0;
    options->maxColumns = kMaxColumnsDefault;
    rcConSetQryPlan(con, 0);
    for (const EngineOption& row : EngineOptionTable) {
        if (!row.readAtConnect) continue;
        char value[kAttrValueSize];
        bool given = rcConGetProfileValue(con, row.name, value, sizeof value) == 1;
        if (row.bit == kSwMaxColSupport) {
            if (given) options->maxColumns = maxColumnsOf(value);
            continue;
        }
        if (!given || !connectValueOn(value)) continue;
        options->switches |= row.bit;
        if (row.bit == kSwQryPlan) rcConSetQryPlan(con, 1);
        if (void** display = displayOf(row.bit)) spyOpen(display, displayTitle(row.bit), con);
    }
    return 0;
}

int16_t rcDrsSetSwitch(Statement* stmt, const char* text, int16_t* result) {
    int16_t ignored = 0;
    if (!result) result = &ignored;
    *result = -1;
    if (!stmt || !text) return 0;

    if (const EngineOption* row = matchSetStatement(text)) {
        // The value starts one character after the name, whatever that character is.
        size_t n = 4 + std::strlen(row->name);
        const char* value = text[n] ? text + n + 1 : text + n;
        if (row->bit == kSwDebugLevel) {
            uint32_t level = 0;
            leadingNumber(value, 32767, &level);
            stmt->engine.debugLevel = static_cast<int16_t>(level);
        } else if (row->bit == kSwTxnModel) {
            // A number outside 0..4, or no number at all, leaves the model as it is.
            uint32_t model = 0;
            if (leadingNumber(value, 65535, &model) && model <= 4)
                rcTspSetModel(static_cast<uint16_t>(model));
        } else {
            bool on = rcCpCompareNoCase(value, "ON") == 0;
            if (on)
                stmt->engine.switches |= row->bit;
            else
                stmt->engine.switches &= ~row->bit;
            if (row->bit == kSwQryPlan) {
                // Plan dumps stay on for the connection once asked for; OFF only closes the
                // plan display.
                if (!on)
                    spyClose(&gPlanDisplay);
                else if (stmt->connection)
                    rcConSetQryPlan(stmt->connection, 1);
            }
            if (void** display = displayOf(row->bit)) {
                if (on)
                    spyOpen(display, displayTitle(row->bit), stmt->connection);
                else
                    spyClose(display);
            }
        }
        // The statement did its work: the prepare succeeds without a result set.
        *result = 0;
        return 1;
    }

    if (rcCpCompareNoCase(text, kCreditsQuery) == 0) {
        rcDrsCreditsResult(stmt);
        *result = 0;
        return 1;
    }
    if (stmt->fetchSource == kFetchSourceCredits) rcStmtClearResultKind(stmt);
    return 0;
}

void rcDrsCreditsResult(Statement* stmt) {
    static const CatalogColumnSpec kSpecs[3] = {{SQL_CHAR, 40}, {SQL_CHAR, 40}, {SQL_CHAR, 100}};
    static const char* const kNames[3] = {"Name", "Title", "Desc"};
    if (rcCatDefineColumns(stmt, 3, 3, kSpecs) != 0) return;
    for (uint32_t i = 0; i < 3; ++i) {
        auto* column = static_cast<ResultColumn*>(rcListAt(stmt->resultColumns, i));
        if (!column) return;
        column->name = kNames[i];
        column->octetLength = kSpecs[i].length;
        column->precision = kSpecs[i].length;
        column->displaySize = kSpecs[i].length + 1u;
        column->scale = 0;
    }
    rcStmtSetResultKind(stmt, kFetchSourceCredits);
    stmt->resultColumnCount = 3;
    stmt->kind = kKindSelect;
    stmt->resultKind = kResultQuery;
}

const CreditsRow* rcDrsCreditsRow(uint32_t index) {
    return index < kCreditsRowCount ? &kCredits[index] : nullptr;
}

int rcDrsPlanOutputPath(Connection* con, char* out, uint32_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    if (!con) return 0;
    int32_t n = rcOdbcIniRead(rcConGetDsn(con), "QryPlanOutput", out, size);
    if (n > 0) return 1;
    out[0] = '\0';
    return 0;
}

void* rcSpyPlanDisplay() { return gPlanDisplay; }
void* rcSpyParseTreeDisplay() { return gParseTreeDisplay; }
void* rcSpyPushDownDisplay() { return gPushDownDisplay; }

void rcSpyCloseAll() {
    spyClose(&gPlanDisplay);
    spyClose(&gParseTreeDisplay);
    spyClose(&gPushDownDisplay);
}
