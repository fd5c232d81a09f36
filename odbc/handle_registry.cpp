// Live-handle registry: a set of handle addresses with their kinds behind a mutex of its own.
#include "odbc/handle_registry.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace {
using LiveMap = std::unordered_map<const void*, HandleKind>;

std::mutex gRegistryMutex;
// Made by the first registration and released with the last handle, so that no static
// destructor runs before a late call and nothing is left behind when the library is unloaded.
LiveMap* gLive = nullptr;
}  // namespace

int rcHandleRegister(const void* handle, HandleKind kind) {
    if (!handle) return -1;
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    try {
        if (!gLive) gLive = new LiveMap();
        (*gLive)[handle] = kind;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

void rcHandleUnregister(const void* handle) {
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    if (!gLive) return;
    gLive->erase(handle);
    if (gLive->empty()) {
        delete gLive;
        gLive = nullptr;
    }
}

bool rcHandleIsLive(const void* handle, HandleKind kind) {
    if (!handle) return false;
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    if (!gLive) return false;
    auto it = gLive->find(handle);
    return it != gLive->end() && it->second == kind;
}
