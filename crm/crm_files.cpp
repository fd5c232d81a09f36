// Open files of a database context. A handle is the address of an entry of the context's
// open-file list (an IsamList keeps its elements in place); a file is opened again only when
// all of its entries are in use. Paths are bytes on this platform: the product's OEM conversion
// of paths is the identity and is applied nowhere. Every key buffer handed to the record
// manager holds 256 bytes, as the gateway always passes key length 255.
#include "crm/crm_files.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "common/byte_order.h"
#include "crm/btrieve_gateway.h"
#include "crm/dictionary.h"
#include "crm/login.h"
#include "crm/storage_values.h"

// Open-file lists and database lists store these by value.
static_assert(std::is_trivially_copyable_v<IsamOpenFile>);
static_assert(std::is_trivially_copyable_v<IsamFileContext>);

namespace {

constexpr size_t kKeyBufferSize = 256;
constexpr size_t kOwnerBufferSize = 256;
constexpr uint16_t kStatBufferSize = 600;
constexpr int kIncompatibleOpenMode = -4088;  // status 88
// The open mode travels in the key number argument of a kBtrOpen call, so these two share that
// argument's int8_t type.
constexpr int8_t kOpenNormal = 0;
constexpr int8_t kOpenAccelerated = -1;
constexpr int kInvalidParameter = -1003;

const uint8_t* clientOf(const IsamSession* session) {
    return session ? session->clientId : nullptr;
}

void noteFailedPath(IsamSession* session, const std::string& path) {
    if (session) CopyBounded(session->errorPath, path.c_str(), sizeof session->errorPath);
}

// Match function for IsamListFindIf: the argument points to a uint8_t file number, and an entry
// matches only when it holds that file and nobody is using it.
bool isFreeEntryOf(const void* element, void* argument) {
    const auto* entry = static_cast<const IsamOpenFile*>(element);
    return entry->inUse == 0 && entry->fileNumber == *static_cast<const uint8_t*>(argument);
}

}  // namespace

int OpenFileListCreate(IsamFileContext* context, IsamSession* session, const char* directory) {
    if (!context) return kInvalidParameter;
    // Zeroing leaves no deferred closes and no list, so the present flags that CrmFileOpen tests
    // must be set after this call. If a later step fails, openFiles stays null and CrmFileOpen
    // refuses the context.
    std::memset(context, 0, sizeof *context);
    context->session = session;
    // An explicit directory wins, then the session's login directory, then an empty string, which
    // makes BtrvOpenFile use the bare file name.
    const char* dir = directory ? directory : session ? session->login.dataDirectory : "";
    if (std::strlen(dir) > kLoginDirectoryMax) return kFileOpenError;
    std::strcpy(context->dataDirectory, dir);
    context->openFiles = IsamListCreate(kOpenFilesPerBlock, sizeof(IsamOpenFile), false);
    return context->openFiles ? 0 : kFileNoMemory;
}

// Closes every listed file, in use or not, and goes on after a failure; the first nonzero code is
// returned. Handles point into the list, so none may be used after this call.
int OpenFileListClose(IsamFileContext* context) {
    if (!context) return 0;
    int first = 0;
    // List positions start at 1, so the unsigned counter stops at 0 without wrapping.
    for (uint16_t n = IsamListCount(context->openFiles); n >= 1; --n) {
        auto* entry = static_cast<IsamOpenFile*>(IsamListAt(context->openFiles, n));
        if (!entry) continue;
        uint8_t key[kKeyBufferSize] = {};
        uint16_t length = 0;
        int rc = BtrvOpHandle(context, kBtrClose, entry->posBlock, nullptr, &length, key, 0);
        if (rc != 0 && first == 0) first = rc;
    }
    IsamListDestroy(&context->openFiles);
    CloseDeferredFiles(context);
    return first;
}

int BtrvOpenFile(IsamSession* session, const char* directory, const char* fileName,
                 uint8_t* posBlock, const char* ownerName) {
    if (!fileName || !fileName[0] || !posBlock) return kFileOpenError;
    std::string path;
    // A name containing a slash is taken as a complete path and the directory is ignored.
    // Otherwise the two are joined with one slash: "/data" and "A.DAT" give "/data/A.DAT", while
    // an empty directory adds no slash.
    if (std::strchr(fileName, '/')) {
        path = fileName;
    } else {
        path = directory ? directory : "";
        if (!path.empty() && path.back() != '/') path += '/';
        path += fileName;
    }
    if (path.size() > kFilePathMax) {
        noteFailedPath(session, path);
        return kFileOpenError;
    }
    char key[kKeyBufferSize] = {};
    // The copy carries no terminator; the zero-filled buffer supplies it, which relies on
    // kFilePathMax being below kKeyBufferSize.
    std::memcpy(key, path.data(), path.size());
    uint8_t owner[kOwnerBufferSize] = {};
    if (ownerName) std::memcpy(owner, ownerName, strnlen(ownerName, kOwnerBufferSize - 1));

    // The record manager reads the owner name up to its NUL; the length passed is the path's.
    uint16_t length = static_cast<uint16_t>(path.size());
    int rc = BtrvOp(clientOf(session), kBtrOpen, posBlock, owner, &length, key, kOpenNormal);
    // Only this status earns a second attempt, in accelerated mode. The length went in by pointer
    // and is set again before the call.
    if (rc == kIncompatibleOpenMode) {
        length = static_cast<uint16_t>(path.size());
        rc = BtrvOp(clientOf(session), kBtrOpen, posBlock, owner, &length, key, kOpenAccelerated);
    }
    // The owner name is wiped before the result is looked at, so it leaves the stack on success
    // and failure alike.
    CrmWipe(owner, sizeof owner);
    if (rc != 0) noteFailedPath(session, path);
    return rc;
}

// Hands out a free entry of the file if there is one and opens the file again otherwise. With one
// holder of file 3, a second call opens another entry; once either is released, the next call
// reuses it. Both output pointers receive the same entry, and on failure handle is left untouched.
int CrmFileOpen(IsamFileContext* context, uint8_t fileNumber, IsamOpenFile** handle,
                IsamOpenFile** second) {
    if (second) *second = nullptr;
    // The range check must come before the files lookup, which uses fileNumber as its index.
    if (!context || !context->openFiles || fileNumber >= kMaxCrmFiles ||
        !context->files[fileNumber].present)
        return kFileOpenError;
    const DictRecord* file = DictFileRecord(fileNumber);
    if (!file) return kFileOpenError;

    void* found = nullptr;
    uint8_t wanted = fileNumber;
    if (IsamListFindIf(context->openFiles, &found, nullptr, isFreeEntryOf, &wanted) == 0) {
        auto* entry = static_cast<IsamOpenFile*>(found);
        // Only the flag changes: the position block keeps the state its previous user left, so a
        // caller must not assume a fresh position.
        entry->inUse = 1;
        if (handle) *handle = entry;
        if (second) *second = entry;
        return 0;
    }

    // The user file is guarded by the owner name of the session's mode; no other file is.
    char owner[kOwnerNameMax + 1] = {};
    if (fileNumber == UserFileNumber()) {
        if (context->session) {
            const IsamSession* s = context->session;
            CopyBounded(owner, s->groupMode ? s->userFileGroupOwner : s->userFileOwner,
                        sizeof owner);
        } else {
            char groupOwner[kOwnerNameMax + 1];
            char defaultUser[kUserIdSize];
            LoginSettingsRead(owner, groupOwner, defaultUser);
        }
    }

    IsamOpenFile entry{};
    std::string name(DictFileName(file));
    // An empty owner name is passed as null, which BtrvOpenFile turns into a zero-filled owner
    // buffer.
    int rc = BtrvOpenFile(context->session, context->dataDirectory, name.c_str(), entry.posBlock,
                          owner[0] ? owner : nullptr);
    CrmWipe(owner, sizeof owner);
    if (rc != 0) return rc;
    entry.fileNumber = fileNumber;
    entry.inUse = 1;
    void* stored = nullptr;
    // The list stores a copy, so the handle must be the stored address and not that of the local
    // entry.
    if (IsamListAppend(context->openFiles, &entry, &stored) != 0) {
        // Without a list entry nothing could close the file later, so it is closed here. The null
        // context means a refused close is not queued.
        CrmFileClose(clientOf(context->session), nullptr, entry.posBlock);
        return kFileOpenError;
    }
    if (handle) *handle = static_cast<IsamOpenFile*>(stored);
    if (second) *second = static_cast<IsamOpenFile*>(stored);
    return 0;
}

// The file stays open and its entry becomes available to CrmFileOpen; the actual close happens in
// OpenFileListClose.
void FileHandleRelease(IsamOpenFile* handle) {
    if (handle) handle->inUse = 0;
}

// A close that fails but is queued still returns its own error code, so nonzero does not mean the
// block was lost. kFileTooManyDeferred replaces that code when the queue takes no more.
int CrmFileClose(const uint8_t* clientId, IsamFileContext* context, uint8_t* posBlock) {
    uint8_t key[kKeyBufferSize] = {};
    uint16_t length = 0;
    int rc = BtrvOp(clientId, kBtrClose, posBlock, nullptr, &length, key, 0);
    if (rc == 0 || !context) return rc;
    // A Close refused inside a transaction is tried again when the transaction ends.
    if (!DeferCloseAdd(context, posBlock)) return kFileTooManyDeferred;
    return rc;
}

// Returns 1 when queued and 0 when not, unlike the error codes used elsewhere here. The position
// block is copied, so the caller's storage may go away afterwards.
int DeferCloseAdd(IsamFileContext* context, const uint8_t* posBlock) {
    if (!context || !posBlock || context->deferredCount >= kMaxDeferredCloses) return 0;
    std::memcpy(context->deferred[context->deferredCount++], posBlock, kBtrPosBlockSize);
    return 1;
}

// Tries each queued close once, ignores the results and empties the queue, so a block that fails
// again is not kept.
void CloseDeferredFiles(IsamFileContext* context) {
    if (!context) return;
    for (uint16_t i = 0; i < context->deferredCount; ++i) {
        uint8_t key[kKeyBufferSize] = {};
        uint16_t length = 0;
        BtrvOpHandle(context, kBtrClose, context->deferred[i], nullptr, &length, key, 0);
    }
    std::memset(context->deferred, 0, sizeof context->deferred);
    context->deferredCount = 0;
}

int FileRecordCount(IsamFileContext* context, IsamOpenFile* handle, uint32_t* count) {
    if (!handle || !count) return kInvalidParameter;
    uint8_t reply[kStatBufferSize] = {};
    uint8_t key[kKeyBufferSize] = {};
    uint16_t length = kStatBufferSize;
    // A reply that does not fit comes back as success (status 22): the count is in its head.
    int rc = BtrvOpHandle(context, kBtrStat, handle->posBlock, reply, &length, key, 0);
    if (rc != 0) return rc;
    *count = rdU32(reply + 6);
    return 0;
}

// The handle is released whether or not the count succeeds; otherwise the entry would stay in use
// and later calls would open the file again.
int CrmFileRecordCount(IsamFileContext* context, uint8_t fileNumber, uint32_t* count) {
    IsamOpenFile* handle = nullptr;
    int rc = CrmFileOpen(context, fileNumber, &handle, nullptr);
    if (rc != 0) return rc;
    rc = FileRecordCount(context, handle, count);
    FileHandleRelease(handle);
    return rc;
}

// Tests whether a key exists without fetching its record: the bias selects the key-only form of
// readOp, so no data buffer is passed. A keyLength of 255 is the largest accepted, leaving a zero
// byte at the end of the buffer.
int BtrvGetByKey(IsamFileContext* context, int compareMode, IsamOpenFile* handle, uint16_t readOp,
                 const void* key, uint16_t keyLength, int8_t keyNumber) {
    if (!handle || !key || keyLength >= kKeyBufferSize) return kInvalidParameter;
    uint8_t buffer[kKeyBufferSize] = {};
    std::memcpy(buffer, key, keyLength);
    uint16_t length = 0;
    int rc = BtrvOpHandle(context, static_cast<uint16_t>(readOp + kBtrKeyOnlyBias),
                          handle->posBlock, nullptr, &length, buffer, keyNumber);
    if (rc == kBtrvEndOfFile) return kBtrvKeyNotFound;
    if (rc != 0) return rc;
    // The call puts the key it found into buffer. A read other than get-equal can land on a
    // neighbour, so a search for 5 that stops at 7 must count as not found; the first keyLength
    // bytes decide.
    if (readOp != kBtrGetEqual && !KeyCompare(compareMode, buffer, key, keyLength))
        return kBtrvKeyNotFound;
    return 0;
}

int BtrvOp(const uint8_t* clientId, uint16_t op, void* posBlock, void* data, uint16_t* dataLen,
           void* key, int8_t keyNumber) {
    return BtrvOpFile(clientId, op, posBlock, data, dataLen, key, keyNumber);
}

// Uses the session's client id when there is one, and the call without a client otherwise, so a
// context with no session still works.
int BtrvOpHandle(IsamFileContext* context, uint16_t op, void* posBlock, void* data,
                 uint16_t* dataLen, void* key, int8_t keyNumber) {
    if (!context || !context->session)
        return BtrvOpNoClient(op, posBlock, data, dataLen, key, keyNumber);
    return BtrvOpFile(context->session->clientId, op, posBlock, data, dataLen, key, keyNumber);
}

// Resets first, then stops the record manager, both without a client id. The results are ignored,
// and length is restored between the calls because it is passed by pointer.
void BtrvShutdown() {
    uint8_t posBlock[kBtrPosBlockSize] = {};
    uint8_t data[2] = {};
    uint8_t key[kKeyBufferSize] = {};
    uint16_t length = sizeof data;
    BtrvOpNoClient(kBtrReset, posBlock, data, &length, key, 0);
    length = sizeof data;
    BtrvOpNoClient(kBtrStop, posBlock, data, &length, key, 0);
}
