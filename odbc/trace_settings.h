// The trace settings of a data source, read from the ODBC settings below a registry path: the
// level key (OdbcTrace or EngineTrace), TraceAppend and TraceOutput, each from the data
// source's key and else from "Tovek Trace", and Time from "Tovek Trace".
#pragma once

#include <cstdint>

struct TraceHandle;

// Opens the trace those settings describe (common/trace.h): the handle, or null when the
// level is 0, the handles are used up, or the output cannot be opened; *level is set only
// when a handle is returned.
TraceHandle* rcTraceOpenDataSource(const char* registryPath, const char* dataSource,
                                   const char* levelKey, uint32_t* level);
