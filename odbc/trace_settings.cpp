// Trace settings read from the ODBC settings files, for the traces a connection opens.
#include "odbc/trace_settings.h"

#include <cstdlib>
#include <cstring>

#include "common/trace.h"
#include "odbc/registry.h"

namespace {

const char* const kTraceKey = "Tovek Trace";

// Reads a trace setting from the data source's key, else from "Tovek Trace".
bool readSetting(const char* path, const char* dsn, const char* name, char* out, size_t size) {
    out[0] = '\0';
    if (dsn && dsn[0] && rcRegGetValue(path, dsn, name, nullptr, out, size) > 0) return true;
    return rcRegGetValue(path, kTraceKey, name, nullptr, out, size) > 0;
}

}  // namespace

TraceHandle* rcTraceOpenDataSource(const char* registryPath, const char* dataSource,
                                   const char* levelKey, uint32_t* level) {
    TraceSettings settings;
    char value[512];
    rcRegGetValue(registryPath, kTraceKey, "Time", "0", value, sizeof value);
    settings.timeStamps = value[0] == '1';
    if (readSetting(registryPath, dataSource, levelKey, value, sizeof value))
        settings.level = static_cast<uint32_t>(std::strtoul(value, nullptr, 0));
    if (settings.level == 0) return rcTraceOpen(settings, level);
    readSetting(registryPath, dataSource, "TraceAppend", value, sizeof value);
    settings.append = value[0] == '\0' || std::strchr("1TtYy", value[0]) != nullptr;
    char output[512];
    readSetting(registryPath, dataSource, "TraceOutput", output, sizeof output);
    settings.output = output;
    return rcTraceOpen(settings, level);
}
