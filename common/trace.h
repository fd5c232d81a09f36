// Call and engine traces: handles opened from the trace settings their callers read, shared
// outputs (standard output, standard error, the debugger stand-in or a file) and the exact
// line formats. Every writer ignores a null handle; what a line says comes from its caller.
#pragma once

#include <cstdarg>
#include <cstdint>

struct TraceHandle;

// The settings a trace is opened with: its level (0 none), whether a file output is appended
// to, the output ("stdout", "stderr", "debug" or a file name; empty: the handle writes
// nowhere), and whether call lines get time stamps (a setting of every trace at once).
struct TraceSettings {
    uint32_t level = 0;
    bool append = true;
    const char* output = "";
    bool timeStamps = false;
};

// Opens a trace with the settings (their time stamps taken in any case). Null when the level
// is 0, the handles are used up, or the output cannot be opened; *level is set only when a
// handle is returned.
TraceHandle* rcTraceOpen(const TraceSettings& settings, uint32_t* level);
void rcTraceCall(TraceHandle* handle, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void rcTraceCallV(TraceHandle* handle, const char* format, va_list args);
void rcTraceReturn(TraceHandle* handle, const char* function, int32_t result);
void rcTraceVPrintf(TraceHandle* handle, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void rcTraceVPrintfV(TraceHandle* handle, const char* format, va_list args);
// Writes the calling thread's line buffer to the handle's output after the marker.
void rcTraceWrite(TraceHandle* handle, char marker);
void rcTraceClose(TraceHandle* handle);

// Writes the marker and a text of any length (not cut to a line) to the handle's output.
void rcTraceText(TraceHandle* handle, char marker, const char* text);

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

// Debug windows of the engine. No window is ever opened: SpyOpen fails and leaves the handle
// as it was. A display can instead be aimed at a trace handle with an output
// (rcSpyOpenOnTrace): SpyWrite then writes its text, as it stands and without a marker, to that
// output, and SpyClear and SpyClose succeed without writing. On any other handle each fails.
int SpyOpen(void** window, const char* title, int kind);
int SpyClose(void* window);
int SpyClear(void* window);
int SpyWrite(void* window, const char* text, int flags);
// Makes *window a display that writes to the trace's output: 0, or -1 with *window left as it
// was when the trace is null or has no output. The display holds no reference: once the trace
// is closed, writes to it do nothing.
int rcSpyOpenOnTrace(void** window, TraceHandle* trace);
