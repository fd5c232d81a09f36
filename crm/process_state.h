// The CRM layer's process-wide state: the registry of live handles handed up through the
// storage interface (with locks of its own), and the open-cursor and open-context counts and
// the module-log switch behind one mutex. The session list and the dictionary (session.cpp) are
// guarded by the same mutex. The mutex is recursive, so a guarded routine may call another one;
// a routine holding it may call the registry, never the other way round.
#pragma once

#include <cstdint>
#include <mutex>

// The mutex of the CRM layer's process-wide state. Hold it only around short updates of that
// state, never around a call that may wait for another session (a record-manager write).
std::recursive_mutex& CrmStateMutex();

// Kinds of handles that cross the storage interface.
enum class CrmHandleKind : uint8_t {
    kSession = 1,   // IsamSession
    kDatabase = 2,  // IsamDatabase, the table handle
    kObject = 3,    // IsamCursor, a cursor or catalog object
    kColumn = 4,    // IsamColumn
};

// Records a handle as live, with the handle it belongs to (its session for a database context,
// its context for an object; none for a session). 0, or -1011 when the registry cannot grow.
int CrmHandleRegister(const void* handle, CrmHandleKind kind, const void* owner);
// Forgets a handle; one that is not registered is ignored.
void CrmHandleUnregister(const void* handle);
// True when the handle is live, of that kind and, when owner is given, belongs to it. The
// handle itself is never dereferenced, so a stale or foreign handle is safely refused.
bool CrmHandleIsLive(const void* handle, CrmHandleKind kind, const void* owner = nullptr);
// Number of live handles of a kind.
uint32_t CrmHandleCount(CrmHandleKind kind);

// Process-wide counts of open objects.
enum class CrmCounter : uint8_t {
    kOpenCursors = 0,    // at most kMaxOpenCursors
    kOpenDatabases = 1,  // no limit of its own
};
constexpr uint32_t kMaxOpenCursors = 100;

// Adds one when the count is below limit: true; false (count unchanged) at the limit.
bool CrmCountTake(CrmCounter counter, uint32_t limit);
// Takes one off (never below 0).
void CrmCountGive(CrmCounter counter);
uint32_t CrmCountGet(CrmCounter counter);

// The module-log switch, set at every DrmBeginSession from the product setting ShowModuleErr.
void ModuleLogSwitchSet(bool on);
bool ModuleLogSwitchOn();
