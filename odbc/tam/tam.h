// The engine side of the storage interface: the Tam functions through which the engine calls
// the storage layer's Drm entry points.
#pragma once

#include <cstdint>

struct TamSession;

// The storage layer's own text for one of its result codes. Empties the buffer first;
// returns the storage layer's result (0 when a text was found).
int32_t TamGetErrorText(TamSession* session, int32_t code, char* buffer, uint32_t maximum,
                        uint32_t* length);
