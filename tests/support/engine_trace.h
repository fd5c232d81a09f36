// An engine trace written to a file of the test's, at level 1 and made anew, so that a test
// can read back what the spy displays wrote.
#pragma once

#include <cstdint>
#include <string>

#include "common/trace.h"

inline TraceHandle* openEngineTraceFile(const std::string& path) {
    TraceSettings settings;
    settings.level = 1;
    settings.append = false;
    settings.output = path.c_str();
    uint32_t level = 0;
    return rcTraceOpen(settings, &level);
}
