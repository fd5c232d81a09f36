// The transaction state processor: the five state tables (one per transaction model), the
// seven state actions, the event entry points for statements, autocommit and SQLTransact,
// and the transaction answers of SQLGetInfo. The machine is process-wide and guarded by one
// recursive mutex; each connection keeps its own state and the machine works on the state and
// storage session of the connection whose event it is processing. Relies on TamTransact,
// TamGetInfo and TamSetGlobalOption of the storage interface.
#include "odbc/transaction.h"

#include <sqlext.h>

#include <mutex>

#include "common/byte_order.h"
#include "common/list.h"
#include "common/messages.h"
#include "common/trace.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"

namespace {

constexpr uint32_t kMsgInvalidEvent = 11470;      // "S1000Invalid event received in TSP FSM. ..."
constexpr uint32_t kMsgInvalidState = 11471;      // "S1000Current TSP state is invalid. ..."
constexpr uint32_t kMsgInvalidNextState = 11472;  // "S1000Next TSP state in STT is invalid. ..."
constexpr uint32_t kMsgActionFailed = 11473;      // "S1000Error in TSP state action."
constexpr uint32_t kMsgDdlInTxn = 11474;        // "S1000DDL statement encountered in transaction."
constexpr uint32_t kMsgAutocommitMove = 11475;  // "S1000State transition in AUTOCOMMIT mode. ..."

// Storage information items and the codes of TamTransact.
constexpr int32_t kInfoTxnCapable = 115;
constexpr int32_t kInfoIsolationOptions = 116;
constexpr int32_t kInfoDefaultIsolation = 117;
constexpr uint32_t kTransactAutocommit = 1;
constexpr uint32_t kTransactManual = 2;
constexpr uint32_t kTransactBegin = 3;
constexpr uint32_t kTransactCommit = 4;
constexpr uint32_t kTransactRollback = 5;
constexpr uint32_t kGlobalOptionTxnModel = 0;

// Isolation words keep the five ODBC isolation bits.
constexpr uint32_t kIsolationBits = 0x1F;

constexpr int16_t kEvents = 6;
constexpr int16_t kStateAutocommit = 4;
constexpr int16_t kStateCommittedAuto = 5;

// Statement kinds the per-statement event distinguishes.
constexpr uint16_t kKindQueryBits = 0x04 | 0x20 | 0x40;
constexpr uint16_t kKindQuery = 100;
constexpr uint16_t kKindUse = 4096;

// Table shorthand: I ignore, D refuse DDL in a transaction, A refuse in autocommit, P pass.
constexpr int16_t I = kTspIgnore;
constexpr int16_t D = kTspRefuseDdlInTxn;
constexpr int16_t A = kTspRefuseInAutocommit;
constexpr int16_t P = kTspPass;

// Rows: states; columns: DDL, DML, autocommit on, autocommit off, commit, rollback.
constexpr int16_t kModel0[6 * kEvents] = {
    A, A, A, A, A, A,  // 0
    A, A, A, A, A, A,  // 1
    A, A, A, A, A, A,  // 2
    A, A, A, A, A, A,  // 3
    I, I, I, I, I, I,  // 4
    A, A, A, A, A, A,  // 5
};
constexpr int16_t kModel1[6 * kEvents] = {
    I, 1, 4, I, I, I,  // 0
    D, I, 5, I, 2, 3,  // 1
    0, 1, 4, I, I, I,  // 2
    0, 1, 4, I, I, I,  // 3
    I, I, I, 0, I, I,  // 4
    I, I, I, 0, I, I,  // 5
};
constexpr int16_t kModel2[6 * kEvents] = {
    1, 1, 4, I, I, I,  // 0
    I, I, 5, I, 2, 3,  // 1
    1, 1, 4, I, I, I,  // 2
    1, 1, 4, I, I, I,  // 3
    I, I, I, 0, I, I,  // 4
    I, I, I, 0, I, I,  // 5
};
constexpr int16_t kModel3[7 * kEvents] = {
    I, 1, 4, I, I, I,  // 0
    6, I, 5, I, 2, 3,  // 1
    0, 1, 4, I, I, I,  // 2
    0, 1, 4, I, I, I,  // 3
    I, I, I, 0, I, I,  // 4
    I, I, I, 0, I, I,  // 5
    I, 1, 4, I, I, I,  // 6
};
constexpr int16_t kModel4[6 * kEvents] = {
    I, 1, 4, I, I, I,  // 0
    P, I, 5, I, 2, 3,  // 1
    0, 1, 4, I, I, I,  // 2
    0, 1, 4, I, I, I,  // 3
    I, I, I, 0, I, I,  // 4
    I, I, I, 0, I, I,  // 5
};

struct ModelTable {
    const int16_t* entries;
    int16_t states;
};
constexpr ModelTable kModels[5] = {
    {kModel0, 6}, {kModel1, 6}, {kModel2, 6}, {kModel3, 7}, {kModel4, 6},
};

using TspAction = int16_t (*)();
constexpr TspAction kActions[7] = {
    rcTspActSetManual, rcTspActBegin,         rcTspActCommit,          rcTspActRollback,
    rcTspActSetAuto,   rcTspActCommitSetAuto, rcTspActCommitSetManual,
};

struct TspMachine {
    const int16_t* table = nullptr;  // null until a model is chosen
    const TspAction* actions = nullptr;
    int16_t eventCount = kEvents;
    int16_t stateCount = 6;
    uint16_t model = 0;
    bool chosen = false;
    int16_t currentState = 0;
    TamSession* session = nullptr;  // set only while an event is processed
    uint32_t defaultIsolation = 0;
    uint32_t isolationOptions = 0;
    uint32_t wrapPending = 0;
};

std::recursive_mutex gTspMutex;
TspMachine gTsp;

using Lock = std::lock_guard<std::recursive_mutex>;

void chooseModel(uint16_t model) {
    gTsp.table = kModels[model].entries;
    gTsp.stateCount = kModels[model].states;
    gTsp.actions = kActions;
    gTsp.eventCount = kEvents;
    gTsp.model = model;
    gTsp.chosen = true;
}

// One storage transaction call on the session of the event being processed.
int16_t transact(uint32_t code) {
    if (!gTsp.session) return -1;
    return TamTransact(gTsp.session, code) == 0 ? 0 : -1;
}

// Two calls: the second runs even when the first failed.
int16_t transactTwice(uint32_t first, uint32_t second) {
    int16_t a = transact(first);
    int16_t b = transact(second);
    return (a != 0 || b != 0) ? -1 : 0;
}

// Reads a 4-byte storage information value (a 2-byte item fills the low bytes).
int32_t readInfo(TamSession* session, int32_t item, uint32_t* value) {
    uint8_t bytes[4] = {};
    int32_t rc = TamGetInfo(session, item, bytes, sizeof bytes);
    *value = rc == 0 ? rdU32(bytes) : 0;
    return rc;
}

bool inAutocommitState(int16_t state) {
    return state == kStateAutocommit || state == kStateCommittedAuto;
}

bool txnEnabled() { return gTsp.defaultIsolation != 0 || gTsp.isolationOptions != 0; }

}  // namespace

int16_t rcTspActSetManual() {
    Lock lock(gTspMutex);
    return transact(kTransactManual);
}

int16_t rcTspActBegin() {
    Lock lock(gTspMutex);
    return transact(kTransactBegin);
}

int16_t rcTspActCommit() {
    Lock lock(gTspMutex);
    return transact(kTransactCommit);
}

int16_t rcTspActRollback() {
    Lock lock(gTspMutex);
    return transact(kTransactRollback);
}

int16_t rcTspActSetAuto() {
    Lock lock(gTspMutex);
    return transact(kTransactAutocommit);
}

int16_t rcTspActCommitSetAuto() {
    Lock lock(gTspMutex);
    return transactTwice(kTransactCommit, kTransactAutocommit);
}

int16_t rcTspActCommitSetManual() {
    Lock lock(gTspMutex);
    return transactTwice(kTransactCommit, kTransactManual);
}

int16_t rcTspInit(Connection* con) {
    Lock lock(gTspMutex);
    if (!gTsp.chosen) {
        uint32_t capable = 0;
        if (!con->session || readInfo(con->session, kInfoTxnCapable, &capable) != 0) return -1;
        if (capable == 5) capable = 0;
        // Any other value leaves the machine without a table: every event is then accepted.
        if (capable <= 4) chooseModel(static_cast<uint16_t>(capable));
    }
    con->tspState = static_cast<uint16_t>(kStateAutocommit);
    if (gTsp.chosen && gTsp.model != 0 && TamTransact(con->session, kTransactAutocommit) != 0)
        return -1;
    return 0;
}

int16_t rcTspSetModel(uint16_t model) {
    if (model > 4) return -1;
    Lock lock(gTspMutex);
    chooseModel(model);
    TamSetGlobalOption(kGlobalOptionTxnModel, model);
    return 0;
}

int16_t rcTspStep(int16_t event, int16_t* actionResult) {
    Lock lock(gTspMutex);
    int16_t ignored = 0;
    int16_t& result = actionResult ? *actionResult : ignored;
    result = 0;
    if (event < 0 || event >= gTsp.eventCount) return 1;
    if (!gTsp.table || gTsp.currentState < 0 || gTsp.currentState >= gTsp.stateCount) return 2;
    int16_t entry = gTsp.table[gTsp.currentState * gTsp.eventCount + event];
    if (entry == kTspIgnore) return 0;
    if (entry < 0) return entry;
    if (entry >= gTsp.stateCount) return 3;
    gTsp.currentState = entry;
    result = gTsp.actions[entry]();
    return result != 0 ? 4 : 0;
}

int16_t rcTspEvent(Connection* con, int16_t event, uint32_t* pass) {
    if (pass) *pass = 0;
    Lock lock(gTspMutex);
    if (!gTsp.table) return 0;
    gTsp.session = con->session;
    gTsp.currentState = static_cast<int16_t>(con->tspState);
    int16_t actionResult = 0;
    int16_t step = rcTspStep(event, &actionResult);
    // The session may end once the event is over; the machine keeps no pointer to it.
    gTsp.session = nullptr;
    uint32_t message = 0;
    switch (step) {
        case 0: con->tspState = static_cast<uint16_t>(gTsp.currentState); return 0;
        case 4: rcConAddError(con, kMsgActionFailed, 0, nullptr); return actionResult;
        case kTspPass:
            if (pass) *pass = 1;
            return 0;
        case kTspRefuseInAutocommit: message = kMsgAutocommitMove; break;
        case kTspRefuseDdlInTxn: message = kMsgDdlInTxn; break;
        case 1: message = kMsgInvalidEvent; break;
        case 2: message = kMsgInvalidState; break;
        default: message = kMsgInvalidNextState; break;
    }
    rcConAddError(con, message, 0, nullptr);
    return -1;
}

int16_t rcTspStmtEvent(Connection* con, uint16_t statementKind, uint32_t* pass) {
    if (pass) *pass = 0;
    uint16_t kind = (statementKind & kKindQueryBits) ? kKindQuery : statementKind;
    Lock lock(gTspMutex);
    int16_t result = 0;
    if ((kind >= 2 && kind <= 5) || kind == 100 || kind == 101) {
        result = rcTspEvent(con, kTspEventDml, pass);
    } else if (kind >= 7 && kind <= 11) {
        result = rcTspEvent(con, kTspEventDdl, pass);
    } else if (kind != 0 && kind != 1 && kind != kKindUse) {
        return -1;
    }
    if (result != 0 || kind == kKindUse) return result;
    // In autocommit mode with isolation, each statement runs in a transaction of its own. The
    // connection's own state decides, not whatever another connection's event left behind.
    if (txnEnabled() && inAutocommitState(static_cast<int16_t>(con->tspState)) && con->session) {
        if (gTsp.wrapPending) {
            if (TamTransact(con->session, kTransactCommit) != 0) result = -1;
            gTsp.wrapPending = 0;
        }
        if (TamTransact(con->session, kTransactBegin) != 0) result = -1;
        gTsp.wrapPending = 1;
    }
    return result;
}

int16_t rcTspCommitWrapped(Connection* con) {
    Lock lock(gTspMutex);
    if (!gTsp.wrapPending || !txnEnabled() ||
        !inAutocommitState(static_cast<int16_t>(con->tspState)) || !con->session)
        return 0;
    int16_t result = TamTransact(con->session, kTransactCommit) == 0 ? 0 : -1;
    gTsp.wrapPending ^= 1;
    return result;
}

int16_t rcTspTxnInfo(Connection* con, uint16_t infoType, uint32_t* value) {
    *value = 0;
    int32_t item = 0;
    uint32_t knownBit = 0;
    uint32_t* cached = nullptr;
    StorageTxnInfo& info = con->txnInfo;
    switch (infoType) {
        case SQL_DEFAULT_TXN_ISOLATION:
            item = kInfoDefaultIsolation;
            knownBit = kTxnKnownDefault;
            cached = &info.defaultIsolation;
            break;
        case SQL_TXN_CAPABLE:
            item = kInfoTxnCapable;
            knownBit = kTxnKnownCapable;
            cached = &info.capable;
            break;
        case SQL_TXN_ISOLATION_OPTION:
            item = kInfoIsolationOptions;
            knownBit = kTxnKnownOptions;
            cached = &info.isolationOptions;
            break;
        default: return -1;
    }
    uint32_t raw = 0;
    if (con->session) {
        // Connected: the storage layer's current value, kept for the answers given later
        // without a session.
        if (readInfo(con->session, item, &raw) != 0) {
            info.known &= ~knownBit;
            return -1;
        }
        *cached = raw;
        info.known |= knownBit;
    } else {
        if (!(info.known & knownBit)) return -1;
        raw = *cached;
    }
    Lock lock(gTspMutex);
    switch (infoType) {
        case SQL_DEFAULT_TXN_ISOLATION:
            *value = raw & kIsolationBits;
            if (con->session) gTsp.defaultIsolation = *value;
            break;
        case SQL_TXN_ISOLATION_OPTION:
            *value = raw & kIsolationBits;
            if (con->session) gTsp.isolationOptions = *value;
            break;
        default: *value = raw <= 5 ? raw : 0; break;
    }
    return 0;
}

uint32_t rcTspTxnEnabled() {
    Lock lock(gTspMutex);
    return txnEnabled() ? 1 : 0;
}

uint32_t rcTspInAutocommit() {
    Lock lock(gTspMutex);
    return inAutocommitState(gTsp.currentState) ? 1 : 0;
}

uint32_t rcTspGetFlag() {
    Lock lock(gTspMutex);
    return gTsp.wrapPending;
}

void rcTspToggleFlag() {
    Lock lock(gTspMutex);
    gTsp.wrapPending ^= 1;
}

void rcTspSetIsolationMask(uint32_t bits) {
    Lock lock(gTspMutex);
    gTsp.isolationOptions = bits & kIsolationBits;
}

int16_t rcConnSetAutocommit(Connection* con, uint32_t on) {
    int16_t rc = rcTspEvent(con, on ? kTspEventAutocommitOn : kTspEventAutocommitOff, nullptr);
    if (rc == 0) con->autocommit = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    return rc;
}

int16_t rcDrsCommit(Connection* con) { return rcTspEvent(con, kTspEventCommit, nullptr); }

int16_t rcDrsRollback(Connection* con) {
    int16_t rc = rcTspEvent(con, kTspEventRollback, nullptr);
    if (rc != 0) rcConAddError(con, kMsgDriverNotCapable, 0, nullptr);
    return rc;
}

SQLRETURN rcApiTransact(Connection* con, SQLUSMALLINT type) {
    rcTraceCall(con->odbcTrace, "SQLTransact(0x%08lx)", rcTracePtr(con));
    rcClearErrors(nullptr, con, nullptr);
    SQLRETURN result = SQL_ERROR;
    if (con->state < kConConnected || !con->session) {
        // Nothing to commit or roll back, and the connection must not come out of it looking
        // connected.
        rcConAddError(con, kMsgFunctionSequence, 0, nullptr);
    } else if (type != SQL_COMMIT && type != SQL_ROLLBACK) {
        // An unknown completion type is refused rather than taken for a rollback, which would
        // throw the application's work away.
        rcConAddState(con, "S1012", 0, "Invalid transaction operation code.");
    } else {
        result = type == SQL_COMMIT ? rcDrsCommit(con) : rcDrsRollback(con);
        if (result != SQL_ERROR)
            con->state = rcListCount(con->statements) > 0 ? kConWithStatements : kConConnected;
    }
    rcTraceReturn(con->odbcTrace, "SQLTransact", result);
    return result;
}

void rcTspResetForTests() {
    Lock lock(gTspMutex);
    gTsp = TspMachine{};
}
