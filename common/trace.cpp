// Trace handles and outputs. Lines are formatted into a buffer of the calling thread, so two
// threads tracing at once never overwrite each other's line; the handle and output tables are
// guarded by a mutex of their own.
#include "common/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "common/clock.h"
#include "common/codepage.h"

// Opens traces, formats their lines and sends them to outputs that several handles can share.
// rcTraceOpen takes the next slot of the handle table and either joins a live output of the same
// name or fills a free output slot. The printf-like writers format into the thread's line buffer
// and go through rcTraceWrite, while rcTraceText and SpyWrite hand their text over directly. Both
// paths end in writeText, which cuts text into pieces for the debugger sink or writes and flushes
// a stream. rcTraceClose drops the handle's reference, and the last one closes a file.
const char* const kTracePasswordMask = "********";

namespace {

// Size of both tables. Handle slots are given out in order and are not taken back on close, so at
// most 256 opens succeed in the life of the process; output slots do become free again.
constexpr int kMaxHandles = 256;
constexpr size_t kLineSize = 1024;
constexpr size_t kDebugPiece = 160;

// The kind decides ownership: a kFile stream was opened here and is closed with its last
// reference, a kStream is the process's stdout or stderr and stays open, and a kDebugger has no
// stream.
enum OutputKind { kStream = 0, kFile = 1, kDebugger = 2 };

// A slot is free when refs is 0; refs counts the handles that point to it.
struct TraceOutput {
    uint32_t refs = 0;
    std::string name;
    FILE* stream = nullptr;
    OutputKind kind = kStream;
};

}  // namespace

struct TraceHandle {
    int outputCount = 0;
    TraceOutput* output = nullptr;
};

namespace {

std::mutex gTableMutex;
TraceHandle gHandles[kMaxHandles];
int gHandlesUsed = 0;
TraceOutput gOutputs[kMaxHandles];
bool gTimeStamps = false;

thread_local char tLine[kLineSize];

void stderrSink(const char* piece) { std::fputs(piece, stderr); }
TraceDebugSink gDebugSink = stderrSink;

bool sameOutputName(const TraceOutput& o, const char* name) {
    // File names must match exactly, while the reserved names compare without case, so STDOUT
    // joins an output opened as stdout.
    if (o.kind == kFile) return o.name == name;
    return rcCpCompareNoCase(o.name.c_str(), name) == 0;
}

FILE* openTraceFile(const char* name, bool append) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. Mode 0600
    // limits a newly created file to its owner; an existing file keeps its mode.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = ::open(name, flags, 0600);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, append ? "a" : "w");
    if (!f) ::close(fd);
    return f;
}

// " hh:mm:ss.ms" of the current local time.
void formatStamp(char* out, size_t size) {
    rcClockTime now = rcClockNow();
    std::tm tm = rcClockLocal(now.seconds);
    std::snprintf(out, size, " %02d:%02d:%02d.%u", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  now.milliseconds);
}

// The fixed "%s" keeps percent signs in the text from being read as a format.
void setLine(const char* text) { std::snprintf(tLine, kLineSize, "%s", text); }

}  // namespace

TraceHandle* rcTraceOpen(const TraceSettings& settings, uint32_t* level) {
    gTimeStamps = settings.timeStamps;
    const uint32_t lvl = settings.level;
    std::lock_guard<std::mutex> guard(gTableMutex);
    if (lvl == 0 || gHandlesUsed >= kMaxHandles) return nullptr;

    const bool append = settings.append;
    const char* value = settings.output ? settings.output : "";
    TraceHandle* handle = &gHandles[gHandlesUsed];
    // With an empty output name the handle is still returned, but writeText does nothing for it.
    if (value[0] == '\0') {
        *handle = TraceHandle{};
    } else {
        TraceOutput* out = nullptr;
        for (auto& o : gOutputs)
            if (o.refs > 0 && sameOutputName(o, value)) out = &o;
        if (out) {
            out->refs++;
        } else {
            for (auto& o : gOutputs)
                if (o.refs == 0) {
                    out = &o;
                    break;
                }
            if (!out) return nullptr;
            // Built aside and moved into the slot only when complete, so a file that cannot be
            // opened leaves both the output slot and the handle slot for the next open.
            TraceOutput fresh;
            fresh.name = value;
            if (rcCpCompareNoCase(value, "debug") == 0) {
                fresh.kind = kDebugger;
            } else if (rcCpCompareNoCase(value, "stdout") == 0) {
                fresh.stream = stdout;
            } else if (rcCpCompareNoCase(value, "stderr") == 0) {
                fresh.stream = stderr;
            } else {
                fresh.kind = kFile;
                fresh.stream = openTraceFile(value, append);
                if (!fresh.stream) return nullptr;
            }
            fresh.refs = 1;
            *out = std::move(fresh);
        }
        handle->outputCount = 1;
        handle->output = out;
    }
    gHandlesUsed++;
    *level = lvl;
    return handle;
}

namespace {
// Writes the marker (none for 0) and a text to the handle's output.
void writeText(TraceHandle* handle, char marker, const char* text) {
    if (!handle || handle->outputCount == 0 || !handle->output) return;
    TraceOutput* out = handle->output;
    if (out->kind == kDebugger) {
        size_t len = std::strlen(text);
        size_t pos = 0;
        bool first = true;
        // The loop runs at least once, so an empty text still delivers its marker. Of a 200-byte
        // text, 160 bytes go out first and 40 second, with the marker before the first piece only.
        do {
            char piece[kDebugPiece + 2];
            size_t at = 0;
            if (first && marker) piece[at++] = marker;
            size_t n = len - pos < kDebugPiece ? len - pos : kDebugPiece;
            std::memcpy(piece + at, text + pos, n);
            piece[at + n] = '\0';
            gDebugSink(piece);
            pos += n;
            first = false;
        } while (pos < len);
        return;
    }
    if (!out->stream) return;
    if (marker) std::fputc(marker, out->stream);
    std::fputs(text, out->stream);
    // Flushed after each write, so the lines written so far are not lost in the stream's buffer if
    // the process dies.
    std::fflush(out->stream);
}
}  // namespace

void rcTraceWrite(TraceHandle* handle, char marker) { writeText(handle, marker, tLine); }

void rcTraceVPrintfV(TraceHandle* handle, const char* format, va_list args) {
    if (!handle) return;
    std::vsnprintf(tLine, kLineSize, format, args);
    rcTraceWrite(handle, ' ');
}

void rcTraceVPrintf(TraceHandle* handle, const char* format, ...) {
    if (!handle) return;
    va_list args;
    va_start(args, format);
    rcTraceVPrintfV(handle, format, args);
    va_end(args);
}

// Each part replaces the line buffer, so it is written before the next one is set. Together they
// form one line: ">text: 09:03:07.5 " with time stamps, ">text " without, each followed by the
// newline.
void rcTraceCallV(TraceHandle* handle, const char* format, va_list args) {
    if (!handle) return;
    std::vsnprintf(tLine, kLineSize, format, args);
    rcTraceWrite(handle, '>');
    if (gTimeStamps) {
        char stamp[64];
        formatStamp(stamp, sizeof stamp);
        setLine(stamp);
        rcTraceWrite(handle, ':');
    }
    setLine("\n");
    rcTraceWrite(handle, ' ');
}

void rcTraceText(TraceHandle* handle, char marker, const char* text) {
    writeText(handle, marker, text);
}

void rcTraceCall(TraceHandle* handle, const char* format, ...) {
    if (!handle) return;
    va_list args;
    va_start(args, format);
    rcTraceCallV(handle, format, args);
    va_end(args);
}

void rcTraceReturn(TraceHandle* handle, const char* function, int32_t result) {
    if (!handle) return;
    if (!gTimeStamps) {
        // The name is cut to 200 characters so that the result and the line end still fit in the
        // buffer.
        std::snprintf(tLine, kLineSize, "%.200s returned %ld.\n", function,
                      static_cast<long>(result));
        rcTraceWrite(handle, '<');
        return;
    }
    std::snprintf(tLine, kLineSize, "%.200s returned %ld:", function, static_cast<long>(result));
    rcTraceWrite(handle, '<');
    char stamp[64];
    formatStamp(stamp, sizeof stamp);
    setLine(stamp);
    rcTraceWrite(handle, ' ');
    setLine("\n");
    rcTraceWrite(handle, ' ');
}

void rcTraceClose(TraceHandle* handle) {
    // A handle closed before has no output left, so a second close does not drop a reference that
    // belongs to another handle.
    if (!handle || !handle->output) return;
    std::lock_guard<std::mutex> guard(gTableMutex);
    TraceOutput* out = handle->output;
    if (out->refs > 0 && --out->refs == 0 && out->kind == kFile) {
        if (out->stream) std::fclose(out->stream);
        out->stream = nullptr;
        out->name.clear();
    }
    if (out->refs == 0 && out->kind != kFile) out->name.clear();
    handle->output = nullptr;
    handle->outputCount = 0;
}

// Walks the string pair by pair and copies everything but the PWD values: "DSN=x;PWD={a;b};UID=u"
// becomes "DSN=x;PWD=********;UID=u". An empty PWD value is replaced as well, so the trace does
// not show that it was empty.
void rcTraceMaskConnectString(const char* in, char* out, uint32_t outSize) {
    if (!out || outSize == 0) return;
    std::string result;
    const char* p = in ? in : "";
    while (*p) {
        // Key up to '=' or ';'.
        const char* keyStart = p;
        while (*p && *p != '=' && *p != ';') ++p;
        std::string key(keyStart, p);
        result.append(key);
        if (*p != '=') {
            // A part without '=' has no value to hide and is copied with its ';'.
            if (*p == ';') result.push_back(*p++);
            continue;
        }
        result.push_back(*p++);
        // Value: braced (may hold ';') or up to the next ';'.
        const char* valueStart = p;
        if (*p == '{') {
            while (*p && *p != '}') ++p;
            if (*p == '}') ++p;
        }
        while (*p && *p != ';') ++p;
        // Blanks around the key are ignored for the comparison only; the output keeps them. The
        // length test stops longer keys that merely begin with PWD from matching.
        size_t b = key.find_first_not_of(" \t");
        size_t e = key.find_last_not_of(" \t");
        bool isPwd = b != std::string::npos && e - b + 1 == 3 &&
                     rcCpCompareNoCaseN(key.c_str() + b, "PWD", 3) == 0;
        if (isPwd)
            result.append(kTracePasswordMask);
        else
            result.append(valueStart, p);
        if (*p == ';') result.push_back(*p++);
    }
    std::snprintf(out, outSize, "%s", result.c_str());
}

void rcTraceSetDebugSink(TraceDebugSink sink) { gDebugSink = sink ? sink : stderrSink; }

namespace {
// The trace handle a display stands for, or null for any other value: only a slot of the
// handle table is taken for one.
TraceHandle* spyTrace(void* window) {
    // Only addresses are compared, so a foreign pointer is refused without being read.
    for (auto& h : gHandles)
        if (&h == window) return &h;
    return nullptr;
}
}  // namespace

int SpyOpen(void**, const char*, int) { return -1; }
int SpyClose(void* window) { return spyTrace(window) ? 0 : -1; }
int SpyClear(void* window) { return spyTrace(window) ? 0 : -1; }

int SpyWrite(void* window, const char* text, int) {
    TraceHandle* handle = spyTrace(window);
    if (!handle) return -1;
    // Under the table mutex, so that the trace is not closed while the text is written.
    std::lock_guard<std::mutex> guard(gTableMutex);
    writeText(handle, '\0', text ? text : "");
    return 0;
}

int rcSpyOpenOnTrace(void** window, TraceHandle* trace) {
    if (!window || !spyTrace(trace)) return -1;
    std::lock_guard<std::mutex> guard(gTableMutex);
    // Refuses a handle that was opened without an output or has been closed.
    if (trace->outputCount == 0 || !trace->output) return -1;
    *window = trace;
    return 0;
}
