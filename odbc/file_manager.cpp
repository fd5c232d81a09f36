// The file manager over POSIX file calls: tagged records in a holder's list, whole-buffer
// reads and writes that survive interrupted and partial transfers, 64-bit offsets, and
// temporary files created exclusively with fresh random names that their holder deletes when
// it goes. The operating-system error of the last failure is kept per thread for the texts.
#include "odbc/file_manager.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/list.h"
#include "common/messages.h"
#include "platform/odbc_ini.h"
#include "platform/work_file.h"

namespace {

thread_local long tLastError = 0;

constexpr char kTag[4] = {'F', 'I', 'L', '\0'};
constexpr uint32_t kHolderListStep = 10;
// Names tried before a temporary file is given up: a clash is already unlikely with 36^6
// names, so running out means the directory is not usable.
constexpr int kTempNameTries = 300;
constexpr uint32_t kTempDirectoryMax = 128;

uint32_t fail(uint32_t code) {
    tLastError = errno;
    return code;
}

bool valid(const FileRecord* record) {
    return record && std::memcmp(record->tag, kTag, sizeof kTag) == 0 && record->open == 1;
}

// A new zero-filled record of the holder, its list made on first use.
FileRecord* newRecord(FileHolder* holder) {
    if (!holder->records) {
        holder->records = rcListCreate(kHolderListStep, sizeof(FileRecord), 1, 0);
        if (!holder->records) return nullptr;
    }
    auto* record = static_cast<FileRecord*>(rcListAppendNew(holder->records));
    if (record) std::memset(record, 0, sizeof *record);
    return record;
}

// Takes the record out of its holder's list; its memory stays in the list's pool, so a
// stale pointer still reads a cleared tag until the holder goes.
void dropRecord(FileRecord* record) {
    std::memset(record->tag, 0, sizeof record->tag);
    record->open = 0;
    record->handle = -1;
    FileHolder* holder = record->holder;
    uint32_t index = 0;
    if (holder && holder->records && rcListFindPtr(holder->records, record, &index) == kListOk)
        rcListDelete(holder->records, index);
}

void forgetTemporary(FileHolder* holder, const char* path) {
    if (!holder || !path) return;
    auto& temps = holder->temporaries;
    temps.erase(std::remove(temps.begin(), temps.end(), std::string(path)), temps.end());
}

bool rememberTemporary(FileHolder* holder, const std::string& path) {
    if (!holder) return true;
    try {
        holder->temporaries.push_back(path);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Six characters of [0-9A-Z] from the kernel's random source; a time-and-counter mix when
// that is not available, which exclusive creation makes safe all the same.
void randomSuffix(char out[6]) {
    static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    uint8_t bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<uint64_t> counter{0};
        uint64_t mix =
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<uint64_t>(getpid()) << 32) ^ (++counter * 0x9E3779B97F4A7C15u);
        for (auto& b : bytes) {
            b = static_cast<uint8_t>(mix);
            mix = (mix >> 8) | (mix << 56);
            mix *= 0xBF58476D1CE4E5B9u;
        }
    }
    for (int i = 0; i < 6; ++i) out[i] = kChars[bytes[i] % 36];
}

std::string systemTempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? std::string(dir) : std::string("/tmp");
}

// Creates a fresh file prefix + 6 random characters + ".tmp" in directory, exclusively, mode
// 0600; the descriptor is open for reading and writing. The path goes to *path. -1 with
// errno set when the directory takes no new file.
int createExclusive(const std::string& directory, const char* prefix, std::string* path) {
    std::string base = directory;
    if (base.empty()) base = ".";
    if (base.back() != '/') base += '/';
    base += prefix ? prefix : "";
    for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
        char suffix[6];
        randomSuffix(suffix);
        std::string candidate = base + std::string(suffix, 6) + kFmTempExtension;
        if (candidate.size() > kFmMaxPath) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            // The process umask can only take bits away; the mode is set whole regardless.
            (void)::fchmod(fd, S_IRUSR | S_IWUSR);
            *path = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Reads or writes exactly n bytes unless the file ends or fails; the count transferred.
ssize_t transfer(int fd, uint8_t* data, uint32_t n, bool write) {
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = write ? ::write(fd, data + done, n - done) : ::read(fd, data + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return done ? static_cast<ssize_t>(done) : -1;
        }
        if (r == 0) {
            // A write that takes nothing is a full disk as far as its caller can tell.
            if (write) errno = ENOSPC;
            break;
        }
        done += static_cast<uint32_t>(r);
    }
    return static_cast<ssize_t>(done);
}

bool seekTo(FileRecord* record, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) {
        errno = EINVAL;
        return false;
    }
    return ::lseek(record->handle, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

// What creating a file of the holder starts with: *out cleared, the arguments checked and a
// fresh record taken, its holder set. nullptr with the failure in *code (errno set).
FileRecord* startCreate(FileHolder* holder, FileRecord** out, uint32_t* code) {
    if (out) *out = nullptr;
    if (!holder || !out) {
        errno = EINVAL;
        *code = fail(kFmOpenError);
        return nullptr;
    }
    FileRecord* record = newRecord(holder);
    if (!record) {
        errno = ENOMEM;
        *code = fail(kFmTooManyFiles);
        return nullptr;
    }
    record->holder = holder;
    return record;
}

}  // namespace

uint32_t rcFmAllocHolder(FileHolder** out) {
    *out = new (std::nothrow) FileHolder;
    return *out ? kFmOk : kFmNoMemory;
}

void rcFmFreeList(FileHolder* holder) {
    if (!holder) return;
    if (holder->records) {
        for (uint32_t i = 0; i < holder->records->count; ++i) {
            auto* record = static_cast<FileRecord*>(rcListAt(holder->records, i));
            if (valid(record)) ::close(record->handle);
        }
        rcListDestroy(holder->records);
    }
    for (const std::string& path : holder->temporaries) ::unlink(path.c_str());
    delete holder;
}

uint32_t rcFmOpen(FileHolder* holder, FileRecord** out, const char* path, uint32_t mode) {
    if (out) *out = nullptr;
    if (!holder || !out) {
        errno = EINVAL;
        return fail(kFmOpenError);
    }
    if (!path || !*path || std::strlen(path) > kFmMaxPath) {
        errno = path && *path ? ENAMETOOLONG : ENOENT;
        return fail(kFmOpenError);
    }
    bool create = mode & kFmModeCreate;
    bool replace = mode & kFmModeReplace;
    // A file opened for writing is also readable: the sorter reads back what it spilled.
    int flags = O_CLOEXEC | ((mode & kFmModeWrite) || create ? O_RDWR : O_RDONLY);
    if (create) flags |= O_CREAT | O_NOFOLLOW | (replace ? O_TRUNC : O_EXCL);
    if (mode & kFmModeAppend) flags |= O_APPEND;

    FileRecord* record = newRecord(holder);
    if (!record) {
        errno = ENOMEM;
        return fail(kFmTooManyFiles);
    }
    int fd = ::open(path, flags, (mode & kFmModePrivate) ? 0600 : 0666);
    if (fd < 0) {
        uint32_t code = create && !replace && errno == EEXIST ? kFmFileExists : kFmOpenError;
        tLastError = errno;
        record->holder = holder;
        dropRecord(record);
        return code;
    }
    record->handle = fd;
    record->openFlags = static_cast<uint32_t>(flags);
    record->open = 1;
    record->holder = holder;
    std::memcpy(record->tag, kTag, sizeof kTag);
    std::snprintf(record->path, sizeof record->path, "%s", path);
    *out = record;
    return kFmOk;
}

uint32_t rcFmClose(FileRecord* record, int deleteFile) {
    if (!valid(record)) return kFmBadHandle;
    uint32_t result = kFmOk;
    if (::close(record->handle) != 0 && errno != EINTR) result = fail(kFmCloseError);
    // A work file has no name (and no path) to delete: closing it took its content.
    if (deleteFile && record->path[0]) {
        int saved = errno;
        ::unlink(record->path);
        forgetTemporary(record->holder, record->path);
        errno = saved;
    }
    dropRecord(record);
    return result;
}

uint32_t rcFmRead(FileRecord* record, uint32_t n, void* buffer, uint32_t* count) {
    if (!valid(record)) return kFmBadHandle;
    if (count) *count = 0;
    ssize_t got = transfer(record->handle, static_cast<uint8_t*>(buffer), n, false);
    if (got < 0) return fail(kFmReadError);
    if (count) *count = static_cast<uint32_t>(got);
    return static_cast<uint32_t>(got) < n ? kFmShortRead : kFmOk;
}

uint32_t rcFmWrite(FileRecord* record, uint32_t n, const void* buffer) {
    if (!valid(record)) return kFmBadHandle;
    ssize_t put = transfer(record->handle,
                           const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)), n, true);
    if (put < 0 || static_cast<uint32_t>(put) < n) return fail(kFmWriteError);
    return kFmOk;
}

uint32_t rcFmReadAt(FileRecord* record, uint64_t offset, uint32_t n, void* buffer,
                    uint32_t* count) {
    if (!valid(record)) return kFmBadHandle;
    if (count) *count = 0;
    if (!seekTo(record, offset)) return fail(kFmReadError);
    return rcFmRead(record, n, buffer, count);
}

uint32_t rcFmWriteAt(FileRecord* record, uint64_t offset, uint32_t n, const void* buffer) {
    if (!valid(record)) return kFmBadHandle;
    if (!seekTo(record, offset)) return fail(kFmWriteError);
    return rcFmWrite(record, n, buffer);
}

uint32_t rcFmSeek(FileRecord* record, int64_t offset, int origin, uint64_t* position) {
    if (!valid(record)) return kFmBadHandle;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) {
        errno = EINVAL;
        return fail(kFmSeekError);
    }
    off_t at = ::lseek(record->handle, static_cast<off_t>(offset), whence);
    if (at < 0) return fail(kFmSeekError);
    if (position) *position = static_cast<uint64_t>(at);
    return kFmOk;
}

int rcFmCheckTag(const FileRecord* record) { return valid(record) ? 0 : 1; }

int rcFmExists(const char* path) {
    struct stat st;
    return path && *path && ::stat(path, &st) == 0 ? 1 : 0;
}

int rcFmDelete(const char* path, FileHolder* holder) {
    if (!path || !*path) return -1;
    int result = ::unlink(path);
    if (result != 0) {
        tLastError = errno;
        return -1;
    }
    forgetTemporary(holder, path);
    return 0;
}

uint32_t rcFmCreateTemp(FileHolder* holder, FileRecord** out, const char* directory,
                        const char* prefix) {
    std::string dir = directory && *directory ? std::string(directory) : systemTempDirectory();
    uint32_t code = kFmOk;
    FileRecord* record = startCreate(holder, out, &code);
    if (!record) return code;
    std::string path;
    int fd = createExclusive(dir, prefix, &path);
    if (fd < 0) {
        tLastError = errno;
        dropRecord(record);
        return kFmOpenError;
    }
    if (!rememberTemporary(holder, path)) {
        ::close(fd);
        ::unlink(path.c_str());
        errno = ENOMEM;
        tLastError = errno;
        dropRecord(record);
        return kFmTooManyFiles;
    }
    record->handle = fd;
    record->openFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    record->open = 1;
    record->temporary = 1;
    std::memcpy(record->tag, kTag, sizeof kTag);
    std::snprintf(record->path, sizeof record->path, "%s", path.c_str());
    *out = record;
    return kFmOk;
}

uint32_t rcFmCreateWorkFile(FileHolder* holder, FileRecord** out, const char* directory,
                            const char* prefix) {
    uint32_t code = kFmOk;
    FileRecord* record = startCreate(holder, out, &code);
    if (!record) return code;
    const int fd =
        WorkFileOpen(directory && *directory ? directory : systemTempDirectory(), prefix);
    if (fd < 0) {
        tLastError = errno;
        dropRecord(record);
        return kFmOpenError;
    }
    record->handle = fd;
    record->openFlags = O_RDWR | O_CLOEXEC;
    record->open = 1;
    std::memcpy(record->tag, kTag, sizeof kTag);
    record->path[0] = '\0';
    *out = record;
    return kFmOk;
}

uint32_t rcFmTempNameInDir(FileHolder* holder, const char* directory, const char* prefix,
                           std::string* name) {
    std::string path;
    int fd = createExclusive(directory && *directory ? directory : ".", prefix, &path);
    if (fd < 0) return fail(kFmOpenError);
    ::close(fd);
    if (!rememberTemporary(holder, path)) {
        ::unlink(path.c_str());
        errno = ENOMEM;
        return fail(kFmOpenError);
    }
    try {
        *name = path;
    } catch (const std::bad_alloc&) {
        ::unlink(path.c_str());
        forgetTemporary(holder, path.c_str());
        errno = ENOMEM;
        return fail(kFmOpenError);
    }
    return kFmOk;
}

uint32_t rcFmTempFileName(FileHolder* holder, const char* prefix, const char* directory,
                          std::string* name, uint32_t mode) {
    if (directory && *directory) return rcFmTempNameInDir(holder, directory, prefix, name);
    std::string dir = systemTempDirectory();
    if (mode == kFmTempDirOnly) {
        // Only the directory is asked for: nothing is created that would need removing.
        if (dir.back() != '/') dir += '/';
        *name = dir;
        return kFmOk;
    }
    return rcFmTempNameInDir(holder, dir.c_str(), prefix, name);
}

std::string rcFmTempDirectory() {
    char value[kOdbcIniBufferSize];
    int32_t n = rcOdbcIniRead("TovekEngineOptions", "TempFileDirectory", value, sizeof value);
    if (n > 0 && static_cast<uint32_t>(n) <= kTempDirectoryMax) return std::string(value, n);
    return systemTempDirectory();
}

void rcFmFormatError(uint32_t code, char* out, uint16_t size, void* /*module*/) {
    if (!out || size == 0) return;
    out[0] = '\0';
    bool described = code == kFmShortRead || (code >= kFmOpenError && code <= kFmBadHandle) ||
                     code == kFmRenameError || code == kFmNoMemory;
    if (!described) return;
    std::string text = rcLoadMessage(static_cast<uint16_t>(kFmPrefix));
    if (code != kFmShortRead) text += rcLoadMessage(static_cast<uint16_t>(code));
    char last[64];
    std::snprintf(last, sizeof last, "Operating system LastError = %ld", tLastError);
    if (text.size() + std::strlen(last) < size) text += last;
    std::snprintf(out, size, "%s", text.c_str());
}

long rcFmLastError() { return tLastError; }

void rcFmSetLastError(long error) { tLastError = error; }
