// The transaction state processor: one process-wide state machine, driven by six events (DDL
// executed, DML or query executed, autocommit on, autocommit off, commit, rollback), whose
// table depends on the transaction model the storage layer announced (SQL_TXN_CAPABLE 0..4).
// Moving into a state runs its action, one or two TamTransact calls on the session of the
// connection that raised the event. Each connection keeps its own current state; the machine
// is guarded by one mutex, so events of two connections never interleave.
#pragma once

#include <sql.h>

#include <cstdint>

struct Connection;

enum TspEvent : int16_t {
    kTspEventDdl = 0,
    kTspEventDml = 1,
    kTspEventAutocommitOn = 2,
    kTspEventAutocommitOff = 3,
    kTspEventCommit = 4,
    kTspEventRollback = 5,
};

// Special table entries.
constexpr int16_t kTspIgnore = -1;
constexpr int16_t kTspRefuseDdlInTxn = -2;
constexpr int16_t kTspRefuseInAutocommit = -3;
constexpr int16_t kTspPass = -4;

// Chooses the process's model at the first connect (storage item 115), sets the connection's
// state to 4 (autocommit) and, for a model other than 0, switches the storage layer to
// autocommit. 0 or -1.
int16_t rcTspInit(Connection* con);
// The SET TxnModel statement: -1 for a model outside 0..4.
int16_t rcTspSetModel(uint16_t model);
// Raises one event for the connection; posts the refusal's message on it. *pass is set to 1
// when the statement is to be skipped with success.
int16_t rcTspEvent(Connection* con, int16_t event, uint32_t* pass);
// One step of the machine on its current state (no connection): 0 moved or ignored, -2, -3,
// -4, 1 bad event, 2 bad current state, 3 bad new state, 4 action failed.
int16_t rcTspStep(int16_t event, int16_t* actionResult);
// The event of executing a statement of that kind, and the per-statement wrapping.
int16_t rcTspStmtEvent(Connection* con, uint16_t statementKind, uint32_t* pass);
// SQLGetInfo 26, 46 and 72 from the storage information; 0 or -1 (no diagnostic). Connected,
// the item is read from the storage layer (recording the isolation words of the machine and
// the connection's txnInfo); without a session the connection's txnInfo answers.
int16_t rcTspTxnInfo(Connection* con, uint16_t infoType, uint32_t* value);

// The actions of states 0 to 6: manual commit, begin, commit, rollback, autocommit, commit
// and autocommit, commit and manual commit. Each calls TamTransact on the session of the event
// being processed; -1 when any of its calls failed, else 0.
int16_t rcTspActSetManual();
int16_t rcTspActBegin();
int16_t rcTspActCommit();
int16_t rcTspActRollback();
int16_t rcTspActSetAuto();
int16_t rcTspActCommitSetAuto();
int16_t rcTspActCommitSetManual();

// Commits the transaction that the per-statement wrapping began, when one is pending, the
// isolation is enabled and the connection is in an autocommit state (TamTransact 4, then the
// pending flag flips). Switching autocommit off and closing a statement's tables call it.
// 0, or -1 when the commit failed.
int16_t rcTspCommitWrapped(Connection* con);

// Queries of the machine: transactions enabled (either isolation word nonzero); the current
// state is 4 or 5, an autocommit state (the engine has no separate "in transaction" query:
// closing a statement's tables commits a wrapped transaction through rcTspCommitWrapped,
// which makes this test itself); the wrap-pending flag, and flipping it.
uint32_t rcTspTxnEnabled();
uint32_t rcTspInAutocommit();
uint32_t rcTspGetFlag();
void rcTspToggleFlag();
void rcTspSetIsolationMask(uint32_t bits);

// Events 2/3; on success stores `on` in the connection's autocommit option.
int16_t rcConnSetAutocommit(Connection* con, uint32_t on);
// Events 4 and 5 (the rollback adds 5160 to a failure).
int16_t rcDrsCommit(Connection* con);
int16_t rcDrsRollback(Connection* con);

// The body of SQLTransact on a connection (the export handles a null handle). A connection
// that is not connected gets 5144; a completion type other than commit or rollback is refused
// with S1012 and changes nothing.
SQLRETURN rcApiTransact(Connection* con, SQLUSMALLINT type);

// Forgets the chosen model and every process-wide word (tests only).
void rcTspResetForTests();
