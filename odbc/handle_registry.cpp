// Live-handle registry: the handle addresses the driver handed out, with their kinds, in a
// sharded set, so that the checks of the exported functions in different threads do not
// queue on one mutex.
#include "odbc/handle_registry.h"

#include "common/live_handles.h"

namespace {
LiveHandleSet<HandleKind> gLive;
}  // namespace

int rcHandleRegister(const void* handle, HandleKind kind) {
    if (!handle) return -1;
    return gLive.add(handle, kind) ? 0 : -1;
}

void rcHandleUnregister(const void* handle) { gLive.remove(handle); }

bool rcHandleIsLive(const void* handle, HandleKind kind) {
    HandleKind recorded{};
    return handle && gLive.find(handle, &recorded) && recorded == kind;
}
