// Call and engine traces: handles opened from a data source's trace settings, shared outputs
// (standard output, standard error, the debugger stand-in or a file), the exact line formats,
// and the statement trace filter. Every writer ignores a null handle.
#pragma once

#include <cstdarg>
#include <cstdint>

struct TraceHandle;
struct Statement;

// Opens a trace from the settings below the registry path: the level key (OdbcTrace or
// EngineTrace), TraceAppend, TraceOutput and Time, each from the data source's key and else
// from "Tovek Trace". Null when the level is 0, the handles are used up, or the output cannot
// be opened; *level is set only when a handle is returned.
TraceHandle* rcTraceOpen(const char* registryPath, const char* dataSource, const char* levelKey,
                         uint32_t* level);
void rcTraceCall(TraceHandle* handle, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void rcTraceReturn(TraceHandle* handle, const char* function, int32_t result);
void rcTraceVPrintf(TraceHandle* handle, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void rcTraceVPrintfV(TraceHandle* handle, const char* format, va_list args);
// Writes the calling thread's line buffer to the handle's output after the marker.
void rcTraceWrite(TraceHandle* handle, char marker);
void rcTraceClose(TraceHandle* handle);

// Statement trace filter: with TraceExact on, only lines whose level equals the statement's
// DebugLevel; otherwise lines of level up to DebugLevel; written to the connection's engine
// trace.
void rcStmtTraceCall(Statement* stmt, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void rcStmtTraceReturn(Statement* stmt, int level, const char* name, int32_t result);
void rcStmtTracePrintf(Statement* stmt, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Whether a statement trace line of the level would be written (so that a caller builds the
// text of a costly line only then).
bool rcStmtTraceLevelOn(Statement* stmt, int level);

// Handles and pointers in call lines are written as 0x%08lx.
inline unsigned long rcTracePtr(const void* p) { return reinterpret_cast<unsigned long>(p); }

// The text that stands for a password in trace lines.
extern const char* const kTracePasswordMask;
// Copies a connection string with the value of every PWD pair (any case, braced or not)
// replaced by the mask; the copy is cut to fit the output.
void rcTraceMaskConnectString(const char* in, char* out, uint32_t outSize);

// Where the debugger output goes (standard error unless a test replaces it); each call gets
// one piece of at most 160 characters.
using TraceDebugSink = void (*)(const char* piece);
void rcTraceSetDebugSink(TraceDebugSink sink);

// Debug windows of the engine; there are none, so each fails.
int SpyOpen(void** window, const char* title, int kind);
int SpyClose(void* window);
int SpyClear(void* window);
int SpyWrite(void* window, const char* text, int flags);
