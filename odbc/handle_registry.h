// The live handles the driver has handed out. The exported functions check a handle here
// before they touch it, so a handle the driver did not create, or has freed, is answered with
// SQL_INVALID_HANDLE and never dereferenced.
#pragma once

#include <cstdint>

enum class HandleKind : uint8_t { kEnv = 1, kDbc = 2, kStmt = 3 };

// 0, or -1 when the registry cannot grow.
int rcHandleRegister(const void* handle, HandleKind kind);
void rcHandleUnregister(const void* handle);
bool rcHandleIsLive(const void* handle, HandleKind kind);
