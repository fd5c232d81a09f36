// The external sort of fixed-length record files: the input is cut into runs that fit the
// memory budget, each run sorted in memory and appended to one work file (one without a name,
// so nothing is left behind whatever happens), then the runs are merged back into the output,
// which may be the input itself: every input record is read before the first output is
// written. The engine's compare routine orders the keys; the caller's cancel
// flag is polled during run sorting and merging.
#include "platform/extsort/extsort.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <queue>

#include "platform/work_file.h"

namespace {

struct EngineContext {
    void* session = nullptr;
    uint32_t storageInfo = 0;
    void* statement = nullptr;
    const uint32_t* cancelFlag = nullptr;
    SrtCompareRoutine compare = nullptr;
};

// Each thread's context and budget: what one thread sets never reaches another thread's sort.
thread_local EngineContext tContext;
thread_local uint32_t tBudget = 0;

constexpr uint32_t kDefaultCoreKb = 256;

struct Cancelled {};
struct Failed {
    int32_t status;
};

struct KeyName {
    const char* name;
    SrtKeyType type;
};
constexpr KeyName kKeyNames[] = {
    {"C", SrtKeyType::C},     {"I", SrtKeyType::I},     {"E", SrtKeyType::E},
    {"XD", SrtKeyType::XD},   {"XBD", SrtKeyType::XBD}, {"XTS", SrtKeyType::XTS},
    {"XTM", SrtKeyType::XTM}, {"XDT", SrtKeyType::XDT}, {"XB", SrtKeyType::XB},
    {"XN", SrtKeyType::XN},   {"XC", SrtKeyType::XC},
};

bool parseNumber(const std::string& text, uint32_t* out) {
    if (text.empty() || text.size() > 9) return false;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    *out = v;
    return true;
}

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

// An errno of a failed open or write as a status.
int32_t statusOf(int error, int32_t otherwise) {
    if (error == ENOSPC || error == EDQUOT) return kSrtNoSpace;
    if (error == EMFILE || error == ENFILE) return kSrtNoHandles;
    return otherwise;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the close's failure (a deferred write error shows here).
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    void reset(int fd) {
        close();
        fd_ = fd;
    }

private:
    int fd_;
};

void readAll(int fd, uint8_t* buffer, size_t n, off_t offset) {
    while (n > 0) {
        ssize_t got = ::pread(fd, buffer, n, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw Failed{kSrtReadFailed};
        buffer += got;
        n -= static_cast<size_t>(got);
        offset += got;
    }
}

void writeAll(int fd, const uint8_t* buffer, size_t n, off_t offset) {
    while (n > 0) {
        ssize_t put = ::pwrite(fd, buffer, n, offset);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw Failed{statusOf(put < 0 ? errno : ENOSPC, kSrtWriteFailed)};
        buffer += put;
        n -= static_cast<size_t>(put);
        offset += put;
    }
}

// The work file of the runs: one without a name, so that nothing of it outlives the process.
int openWorkFile(const std::string& directory) {
    int fd = WorkFileOpen(directory, "SWP");
    if (fd < 0) throw Failed{statusOf(errno, kSrtCreateFailed)};
    return fd;
}

class Sorting {
public:
    explicit Sorting(const SrtControl& control) : control_(control) {}

    // Negative, 0 or positive: the record order by every key.
    int compare(const uint8_t* a, const uint8_t* b) {
        if ((++compares_ & 1023) == 0) poll();
        for (const SrtKey& key : control_.keys) {
            int r;
            if (tContext.compare) {
                int answer = tContext.compare(tContext.statement, key.type, a + key.position,
                                              b + key.position, key.length);
                r = answer == 1 ? 1 : answer == 2 ? -1 : 0;
            } else {
                r = std::memcmp(a + key.position, b + key.position, key.length);
                r = r < 0 ? -1 : r > 0 ? 1 : 0;
            }
            if (r != 0) return key.descending ? -r : r;
        }
        return 0;
    }

    void poll() const {
        if (tContext.cancelFlag &&
            std::atomic_ref<const uint32_t>(*tContext.cancelFlag).load(std::memory_order_relaxed))
            throw Cancelled{};
    }

    // Sorts count records of the block in place; records with equal keys keep their order.
    void sortBlock(uint8_t* block, size_t count) {
        if (count < 2) return;
        const uint32_t length = control_.recordLength;
        std::vector<const uint8_t*> order(count);
        for (size_t i = 0; i < count; ++i) order[i] = block + i * length;
        std::stable_sort(order.begin(), order.end(),
                         [this](const uint8_t* x, const uint8_t* y) { return compare(x, y) < 0; });
        std::vector<uint8_t> sorted(count * length);
        for (size_t i = 0; i < count; ++i)
            std::memcpy(sorted.data() + i * length, order[i], length);
        std::memcpy(block, sorted.data(), sorted.size());
    }

private:
    const SrtControl& control_;
    uint64_t compares_ = 0;
};

struct Run {
    uint64_t first = 0;  // first record of the run in the work file
    uint64_t count = 0;
    // The records of the run in the buffer and the next one to read.
    std::vector<uint8_t> buffer;
    size_t loaded = 0;
    size_t next = 0;
    uint64_t consumed = 0;  // records of the run read into buffers so far
};

// Where the sorted records go: a file opened by name once the input is read (and closed), or
// the input's own descriptor, rewritten in place.
class Output {
public:
    Output(const char* path, int inPlace) : path_(path), inPlace_(inPlace) {}
    int open() {
        if (inPlace_ >= 0) return inPlace_;
        owned_.reset(::open(path_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (owned_.get() < 0) throw Failed{statusOf(errno, kSrtCreateFailed)};
        return owned_.get();
    }
    void close() {
        if (inPlace_ < 0 && !owned_.close()) throw Failed{statusOf(errno, kSrtWriteFailed)};
    }

private:
    const char* path_;
    int inPlace_;
    Fd owned_;
};

// Sorts the records read from `input` (the descriptor; closed here only when `ownInput`) into
// the output.
void sortRecords(int input, bool ownInput, Output& output, const SrtControl& control,
                 uint32_t* recordCount) {
    const uint32_t length = control.recordLength;
    Fd in(ownInput ? input : -1);
    struct stat st {};
    if (::fstat(input, &st) != 0) throw Failed{kSrtReadFailed};
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size % length != 0) throw Failed{kSrtBadInput};
    const uint64_t total = size / length;
    *recordCount = static_cast<uint32_t>(total);

    uint64_t budget = tBudget;
    if (budget == 0) budget = uint64_t{control.coreKb ? control.coreKb : kDefaultCoreKb} * 1024;
    const uint64_t runRecords = std::max<uint64_t>(2, budget / length);
    Sorting sorting(control);

    std::vector<uint8_t> block;
    if (total <= runRecords) {
        block.resize(size);
        readAll(input, block.data(), size, 0);
        in.close();
        sorting.sortBlock(block.data(), total);
        sorting.poll();
        writeAll(output.open(), block.data(), size, 0);
        output.close();
        return;
    }

    // Runs into the work file.
    Fd work(openWorkFile(control.workDirectory));
    std::vector<Run> runs;
    block.resize(runRecords * length);
    for (uint64_t first = 0; first < total; first += runRecords) {
        sorting.poll();
        const uint64_t count = std::min(runRecords, total - first);
        readAll(input, block.data(), count * length, static_cast<off_t>(first * length));
        sorting.sortBlock(block.data(), count);
        writeAll(work.get(), block.data(), count * length, static_cast<off_t>(first * length));
        Run run;
        run.first = first;
        run.count = count;
        runs.push_back(std::move(run));
    }
    in.close();
    std::vector<uint8_t>().swap(block);

    // The merge: each run reads through a buffer of its share of the budget.
    const uint64_t share = std::max<uint64_t>(1, runRecords / (runs.size() + 1));
    auto refill = [&](Run& run) {
        const uint64_t n = std::min(share, run.count - run.consumed);
        run.buffer.resize(n * length);
        readAll(work.get(), run.buffer.data(), n * length,
                static_cast<off_t>((run.first + run.consumed) * length));
        run.consumed += n;
        run.loaded = n;
        run.next = 0;
    };
    for (Run& run : runs) refill(run);

    auto head = [&](size_t i) { return runs[i].buffer.data() + runs[i].next * length; };
    // Ties go to the earlier run so that the merge keeps the runs' order among equal keys.
    auto after = [&](size_t x, size_t y) {
        int r = sorting.compare(head(x), head(y));
        return r > 0 || (r == 0 && x > y);
    };
    std::priority_queue<size_t, std::vector<size_t>, decltype(after)> heap(after);
    for (size_t i = 0; i < runs.size(); ++i) heap.push(i);

    const int out = output.open();
    std::vector<uint8_t> pending;
    pending.reserve(share * length);
    uint64_t written = 0;
    auto flush = [&] {
        writeAll(out, pending.data(), pending.size(), static_cast<off_t>(written));
        written += pending.size();
        pending.clear();
    };
    while (!heap.empty()) {
        size_t i = heap.top();
        heap.pop();
        const uint8_t* record = head(i);
        pending.insert(pending.end(), record, record + length);
        if (pending.size() >= share * length) {
            sorting.poll();
            flush();
        }
        Run& run = runs[i];
        if (++run.next == run.loaded) {
            if (run.consumed == run.count) {
                std::vector<uint8_t>().swap(run.buffer);
                continue;
            }
            refill(run);
        }
        heap.push(i);
    }
    flush();
    output.close();
}

}  // namespace

const char* SrtKeyTypeName(SrtKeyType type) {
    for (const KeyName& k : kKeyNames)
        if (k.type == type) return k.name;
    return "?";
}

bool SrtKeyTypeFromName(const std::string& name, SrtKeyType* type) {
    for (const KeyName& k : kKeyNames)
        if (name == k.name) {
            *type = k.type;
            return true;
        }
    return false;
}

std::string SrtFormatControl(const SrtControl& control) {
    std::string text = "S(";
    for (size_t i = 0; i < control.keys.size(); ++i) {
        const SrtKey& key = control.keys[i];
        if (i) text += ',';
        text += std::to_string(key.position + 1) + ',' + std::to_string(key.length) + ',' +
                SrtKeyTypeName(key.type) + ',' + (key.descending ? 'D' : 'A');
    }
    text += ") CORE(" + std::to_string(control.coreKb) + ") F(FIX," +
            std::to_string(control.recordLength) + ") W(" + control.workDirectory + ")";
    return text;
}

bool SrtParseControl(const char* text, SrtControl* control) {
    if (!text || !control) return false;
    const std::string s = text;
    SrtControl parsed;
    if (s.rfind("S(", 0) != 0) return false;
    size_t close = s.find(')');
    if (close == std::string::npos) return false;
    const std::string keyText = s.substr(2, close - 2);
    std::vector<std::string> fields;
    if (!keyText.empty()) fields = splitCommas(keyText);
    if (fields.size() % 4 != 0) return false;
    for (size_t i = 0; i < fields.size(); i += 4) {
        SrtKey key;
        uint32_t position = 0;
        if (!parseNumber(fields[i], &position) || position == 0) return false;
        key.position = position - 1;
        if (!parseNumber(fields[i + 1], &key.length) || key.length == 0) return false;
        if (!SrtKeyTypeFromName(fields[i + 2], &key.type)) return false;
        if (fields[i + 3] != "A" && fields[i + 3] != "D") return false;
        key.descending = fields[i + 3] == "D";
        parsed.keys.push_back(key);
    }
    size_t at = close + 1;
    auto expect = [&](const char* word) {
        size_t n = std::strlen(word);
        if (s.compare(at, n, word) != 0) return false;
        at += n;
        return true;
    };
    auto number = [&](uint32_t* out) {
        size_t end = s.find(')', at);
        if (end == std::string::npos || !parseNumber(s.substr(at, end - at), out)) return false;
        at = end + 1;
        return true;
    };
    if (!expect(" CORE(") || !number(&parsed.coreKb)) return false;
    if (!expect(" F(FIX,") || !number(&parsed.recordLength)) return false;
    if (parsed.recordLength == 0) return false;
    if (at < s.size()) {
        // The directory runs to the last parenthesis: a path may hold parentheses itself.
        if (!expect(" W(") || s.back() != ')') return false;
        parsed.workDirectory = s.substr(at, s.size() - 1 - at);
    }
    for (const SrtKey& key : parsed.keys)
        if (uint64_t{key.position} + key.length > parsed.recordLength) return false;
    *control = std::move(parsed);
    return true;
}

void SrtSetEngineContext(void* session, uint32_t storageInfo, void* statement,
                         const uint32_t* cancelFlag, SrtCompareRoutine compare) {
    tContext = EngineContext{session, storageInfo, statement, cancelFlag, compare};
}

void SrtSetMemoryBudget(uint32_t bytes) { tBudget = bytes; }

namespace {

// Runs a sort by the control statement (sort(control, &count) when it is valid) and reports
// as the entry points do.
template <typename Sort>
int32_t runSort(bool arguments, const char* controlText, Sort sort, uint32_t* recordCount,
                int32_t* status) {
    int32_t result = kSrtOk;
    uint32_t count = 0;
    try {
        SrtControl control;
        if (!arguments || !SrtParseControl(controlText, &control))
            result = kSrtBadStatement;
        else if (control.keys.size() > kSrtMaxKeys)
            result = kSrtTooManyKeys;
        else
            sort(control, &count);
    } catch (const Cancelled&) {
        result = kSrtCancelled;
    } catch (const Failed& f) {
        result = f.status;
    } catch (const std::bad_alloc&) {
        result = kSrtNoMemory;
    }
    if (result != kSrtOk) count = 0;
    if (recordCount) *recordCount = count;
    if (status) *status = result;
    return result;
}

}  // namespace

int32_t SrtSortFiles(const char* input, const char* output, const char* controlText,
                     uint32_t* recordCount, int32_t* status) {
    auto sort = [&](const SrtControl& control, uint32_t* count) {
        const int in = ::open(input, O_RDONLY | O_CLOEXEC);
        if (in < 0) throw Failed{statusOf(errno, kSrtCreateFailed)};
        Output out(output, -1);
        sortRecords(in, true, out, control, count);
    };
    return runSort(input && output, controlText, sort, recordCount, status);
}

int32_t SrtSortDescriptor(int file, const char* controlText, uint32_t* recordCount,
                          int32_t* status) {
    auto sort = [&](const SrtControl& control, uint32_t* count) {
        Output out(nullptr, file);
        sortRecords(file, false, out, control, count);
    };
    return runSort(file >= 0, controlText, sort, recordCount, status);
}
