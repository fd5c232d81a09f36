// The product's record files as a database context keeps them: open-file entries that callers
// borrow (CrmFileOpen) and give back (FileHandleRelease), opened on first demand and kept open
// until the context closes; closes refused inside a transaction, kept to be retried; record
// counts by Stat; the key-only existence test BtrvGetByKey; the record manager's shutdown.
// Every call reaches the record manager through the gateway (btrieve_gateway.h). No lock: a
// database context and its files belong to one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crm/crm_memory.h"
#include "crm/session.h"
#include "platform/btrieve/btrieve.h"

constexpr int kFileOpenError = -4401;  // "Error opening file."
// "System Error: Files in Transaction cannot be closed "
constexpr int kFileTooManyDeferred = -4465;
constexpr int kFileNoMemory = -1011;

constexpr size_t kFilePathMax = 255;  // a record file's path, without its NUL
constexpr uint16_t kMaxDeferredCloses = 20;
// Dictionary file numbers a context keeps state for (the dictionary has 18 files).
constexpr uint16_t kMaxCrmFiles = 64;
constexpr uint16_t kOpenFilesPerBlock = 20;

// One open-file entry: the position block of one open of a file. Several entries may exist for
// one file, one per handle in use at the same time. Entries live in the context's open-file
// list and keep their addresses until the context closes: a file handle is the entry's address.
struct IsamOpenFile {
    uint8_t posBlock[kBtrPosBlockSize];
    uint8_t fileNumber;  // dictionary file number
    uint8_t inUse;       // 1 from CrmFileOpen to FileHandleRelease
};

// Per dictionary file of a context: whether the file is present (set when the database opens;
// a file that is absent cannot be opened here), and the sequence block of its records (the
// current sequence number and the end of the reserved block, both 0 at open).
struct IsamFileState {
    uint8_t present;
    uint32_t sequence;
    uint32_t blockEnd;
};

// The file part of a database context (IsamDatabase embeds one). Trivially copyable: contexts
// are stored by value in the session's database list.
struct IsamFileContext {
    IsamSession* session;  // the client id of its calls, the user file's owner name; may be null
    char dataDirectory[kLoginDirectoryMax + 1];
    IsamList* openFiles;  // IsamOpenFile entries, kOpenFilesPerBlock per block
    IsamFileState files[kMaxCrmFiles];
    // Position blocks whose Close was refused; closed again when a transaction ends or aborts.
    uint8_t deferred[kMaxDeferredCloses][kBtrPosBlockSize];
    uint16_t deferredCount;
};

// Prepares a zeroed context for the session's data directory (or the directory given) and
// creates its open-file list. 0, kFileNoMemory, or kFileOpenError for a directory longer
// than kLoginDirectoryMax.
int OpenFileListCreate(IsamFileContext* context, IsamSession* session, const char* directory);
// Closes every open file of the context, the last first, then the deferred ones, and frees the
// list. Every file is closed even after a failure; the first failure is returned (else 0).
int OpenFileListClose(IsamFileContext* context);

// Opens the file in the directory on the position block: the path is the directory, a '/' when
// it lacks one, and the name; a name holding a '/' is the path itself. With the owner name, or
// none. Uses the session's client id when a session is given and, when the open fails, keeps
// the path in the session's error context. A path longer than kFilePathMax gives kFileOpenError;
// a refused open mode (-4088) is retried in accelerated mode. Else the open's result.
int BtrvOpenFile(IsamSession* session, const char* directory, const char* fileName,
                 uint8_t* posBlock, const char* ownerName);

// Borrows a handle of the dictionary file: a free entry of the file when there is one, else a
// new open (the user file with the session's owner name for its mode, other files without).
// On success *handle and *second (each optional) receive the handle; *second is null on failure.
// kFileOpenError when the file is not present or its entry cannot be stored, else the open's
// failure (for example -4012 when the file does not exist).
int CrmFileOpen(IsamFileContext* context, uint8_t fileNumber, IsamOpenFile** handle,
                IsamOpenFile** second);
// Gives a handle back; null is ignored.
void FileHandleRelease(IsamOpenFile* handle);

// Closes the position block (with the client id when given). A refused Close with a context is
// kept among its deferred closes and its failure returned, or kFileTooManyDeferred when the 20
// places are taken; without a context the failure is returned.
int CrmFileClose(const uint8_t* clientId, IsamFileContext* context, uint8_t* posBlock);
// Keeps a position block to be closed later: 1, or 0 when the 20 places are taken.
int DeferCloseAdd(IsamFileContext* context, const uint8_t* posBlock);
// Closes every deferred position block (results ignored) and empties the list.
void CloseDeferredFiles(IsamFileContext* context);

// Record count of an open file, or of a dictionary file borrowed for the call, by Stat.
int FileRecordCount(IsamFileContext* context, IsamOpenFile* handle, uint32_t* count);
int CrmFileRecordCount(IsamFileContext* context, uint8_t fileNumber, uint32_t* count);

// Existence test and key read: the key-only form of readOp (readOp + 50) on the key (at most
// 255 bytes), no data transferred. For reads other than Get Equal the key the record manager
// returns must equal the given one (KeyCompare in compareMode over keyLength bytes), else
// -1601; end of file is -1601 too. 0 or a layer code.
int BtrvGetByKey(IsamFileContext* context, int compareMode, IsamOpenFile* handle, uint16_t readOp,
                 const void* key, uint16_t keyLength, int8_t keyNumber);

// One operation through BtrvOpFile with the client id given; and with the client id of the
// context's session (through BtrvOpNoClient without context or session).
int BtrvOp(const uint8_t* clientId, uint16_t op, void* posBlock, void* data, uint16_t* dataLen,
           void* key, int8_t keyNumber);
int BtrvOpHandle(IsamFileContext* context, uint16_t op, void* posBlock, void* data,
                 uint16_t* dataLen, void* key, int8_t keyNumber);

// Resets and stops the record manager (no client id): after the last session has ended.
void BtrvShutdown();
