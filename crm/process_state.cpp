// Process-wide state of the CRM layer. The handle registry is a sharded set with locks of its
// own: every call through the storage interface checks its handles there, so threads must not
// queue on one mutex for it. The counts and the module-log switch sit behind one recursive
// mutex.
#include "crm/process_state.h"

#include "common/live_handles.h"

namespace {

struct LiveHandle {
    CrmHandleKind kind;
    const void* owner;
};

LiveHandleSet<LiveHandle> gLive;
uint32_t gCounts[2] = {0, 0};
bool gModuleLog = false;

}  // namespace

std::recursive_mutex& CrmStateMutex() {
    // The platform's recursive mutex needs no teardown (its destructor does nothing), so sessions
    // may still end from the application's static destructors, and nothing is left behind when
    // the driver is unloaded.
    static std::recursive_mutex mutex;
    return mutex;
}

int CrmHandleRegister(const void* handle, CrmHandleKind kind, const void* owner) {
    if (!handle) return -1011;
    return gLive.add(handle, LiveHandle{kind, owner}) ? 0 : -1011;
}

void CrmHandleUnregister(const void* handle) { gLive.remove(handle); }

bool CrmHandleIsLive(const void* handle, CrmHandleKind kind, const void* owner) {
    LiveHandle live{};
    if (!handle || !gLive.find(handle, &live) || live.kind != kind) return false;
    return !owner || live.owner == owner;
}

uint32_t CrmHandleCount(CrmHandleKind kind) {
    return gLive.count([kind](const LiveHandle& live) { return live.kind == kind; });
}

bool CrmCountTake(CrmCounter counter, uint32_t limit) {
    std::lock_guard<std::recursive_mutex> guard(CrmStateMutex());
    uint32_t& count = gCounts[static_cast<size_t>(counter)];
    if (count >= limit) return false;
    ++count;
    return true;
}

void CrmCountGive(CrmCounter counter) {
    std::lock_guard<std::recursive_mutex> guard(CrmStateMutex());
    uint32_t& count = gCounts[static_cast<size_t>(counter)];
    if (count > 0) --count;
}

uint32_t CrmCountGet(CrmCounter counter) {
    std::lock_guard<std::recursive_mutex> guard(CrmStateMutex());
    return gCounts[static_cast<size_t>(counter)];
}

void ModuleLogSwitchSet(bool on) {
    std::lock_guard<std::recursive_mutex> guard(CrmStateMutex());
    gModuleLog = on;
}

bool ModuleLogSwitchOn() {
    std::lock_guard<std::recursive_mutex> guard(CrmStateMutex());
    return gModuleLog;
}
