// Process-wide state of the CRM layer behind one recursive mutex. The handle registry is made
// by the first registration and released with the last handle, so that no static destructor
// runs before a late call and nothing stays behind when the library is unloaded.
#include "crm/process_state.h"

#include <new>
#include <unordered_map>

namespace {

struct LiveHandle {
    CrmHandleKind kind;
    const void* owner;
};
using LiveMap = std::unordered_map<const void*, LiveHandle>;

LiveMap* gLive = nullptr;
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
    std::lock_guard<std::recursive_mutex> guard(CrmStateMutex());
    try {
        if (!gLive) gLive = new LiveMap();
        (*gLive)[handle] = LiveHandle{kind, owner};
    } catch (const std::bad_alloc&) {
        return -1011;
    }
    return 0;
}

void CrmHandleUnregister(const void* handle) {
    std::lock_guard<std::recursive_mutex> guard(CrmStateMutex());
    if (!gLive) return;
    gLive->erase(handle);
    if (gLive->empty()) {
        delete gLive;
        gLive = nullptr;
    }
}

bool CrmHandleIsLive(const void* handle, CrmHandleKind kind, const void* owner) {
    if (!handle) return false;
    std::lock_guard<std::recursive_mutex> guard(CrmStateMutex());
    if (!gLive) return false;
    auto it = gLive->find(handle);
    if (it == gLive->end() || it->second.kind != kind) return false;
    return !owner || it->second.owner == owner;
}

uint32_t CrmHandleCount(CrmHandleKind kind) {
    std::lock_guard<std::recursive_mutex> guard(CrmStateMutex());
    uint32_t n = 0;
    if (gLive)
        for (const auto& entry : *gLive)
            if (entry.second.kind == kind) ++n;
    return n;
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
