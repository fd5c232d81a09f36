// The engine's file manager: its own files (sort spill files, long-value files, view store
// files, the plan dump) are opened, read, written and deleted through tagged file records kept
// in a holder that belongs to a statement. Temporary files are created exclusively (never by
// "find a free name, then truncate"), mode 0600, and the holder deletes every one it made when
// it is freed. Failures are result codes; the manager posts nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct List;

// Result codes; the file-manager codes are also the string-table ids of their texts.
constexpr uint32_t kFmOk = 0;
constexpr uint32_t kFmShortRead = 2;        // fewer bytes read than asked (end of file)
constexpr uint32_t kFmPrefix = 4002;        // "File Manager: "
constexpr uint32_t kFmOpenError = 4003;     // "Unable to open file."
constexpr uint32_t kFmReadError = 4004;     // "Unable to read from file."
constexpr uint32_t kFmWriteError = 4005;    // "Unable to write to file."
constexpr uint32_t kFmTooManyFiles = 4006;  // "Too many files open."
constexpr uint32_t kFmCloseError = 4007;    // "Unable to close file"
constexpr uint32_t kFmDeleteError = 4008;   // "Unable to delete file."
constexpr uint32_t kFmSeekError = 4009;     // "File Seek Error."
constexpr uint32_t kFmBadHandle = 4010;     // "Invalid file handle."
constexpr uint32_t kFmRenameError = 4012;   // "Error renaming file."
constexpr uint32_t kFmNoMemory = 4013;      // "Out of global memory."
constexpr uint32_t kFmFileExists = 4014;    // "File already exists."

// Mode bits of rcFmOpen. Reading is the default access; kFmModeRead changes nothing.
constexpr uint32_t kFmModeRead = 1;
constexpr uint32_t kFmModeWrite = 2;
constexpr uint32_t kFmModeCreate = 8;    // create; an existing file is truncated (with replace)
constexpr uint32_t kFmModeReplace = 16;  // with create: do not refuse an existing file
constexpr uint32_t kFmModeAppend = 32;   // every write goes to the end of the file
constexpr uint32_t kFmModePrivate = 64;  // a file this open creates is its owner's alone (0600)
// The modes in use: read; write an existing file; create a new file for writing (refused
// when it exists); create or replace for writing. The plan dump adds append (and private
// when it creates) to the second and third.
constexpr uint32_t kFmOpenRead = 1;
constexpr uint32_t kFmOpenWrite = 2;
constexpr uint32_t kFmOpenCreateNew = 10;
constexpr uint32_t kFmOpenCreateReplace = 27;

// Mode of rcFmTempFileName that asks for the temporary directory alone (with its trailing
// "/"); no file is left behind.
constexpr uint32_t kFmTempDirOnly = 3;

// Longest path a record keeps (its path field holds it with the NUL).
constexpr uint32_t kFmMaxPath = 255;
// Prefix and extension of the engine's temporary files.
inline constexpr const char* kFmTempPrefix = "SWP";
inline constexpr const char* kFmTempExtension = ".tmp";

struct FileHolder;

// One open file. The tag reads "FIL" and NUL from a successful open until the record is
// closed; every operation refuses a record whose tag differs (4010), so a record that was
// closed, or overwritten, never reaches the operating system.
struct FileRecord {
    char tag[4];
    int32_t handle;      // POSIX file descriptor
    char path[256];      // the path the file was opened with
    uint32_t open;       // 1 once opened
    uint32_t openFlags;  // the POSIX open flags used
    uint32_t temporary;  // 1 for a file rcFmCreateTemp made: the holder deletes it when freed
    FileHolder* holder;  // the holder that the record belongs to
};

// A statement's holder of file records: the list of open records (null until the first open)
// and the temporary files it made that still exist.
struct FileHolder {
    List* records = nullptr;
    std::vector<std::string> temporaries;
};

// Makes an empty holder. 0; 4013 when it cannot be allocated.
uint32_t rcFmAllocHolder(FileHolder** out);
// Closes every record still open, deletes every temporary file the holder made that was not
// deleted yet, and frees the holder. Null does nothing.
void rcFmFreeList(FileHolder* holder);

// Opens path with the mode bits into a new record of the holder. 0 with *out; 4003 (cannot
// open, or a path longer than 255 characters), 4006 (no record could be made), 4014 (create
// without replace of an existing file). Files are created with O_NOFOLLOW, so that a symbolic
// link planted at the path is never written through; create without replace is exclusive.
uint32_t rcFmOpen(FileHolder* holder, FileRecord** out, const char* path, uint32_t mode);
// Closes the record and, when asked, deletes its file (the delete's outcome is not reported).
// The record leaves its holder and its tag is cleared. 0, 4007 or 4010.
uint32_t rcFmClose(FileRecord* record, int deleteFile);

// Reads up to n bytes at the current position. 0; 2 when fewer than n were read (end of
// file); 4004; 4010. *count (may be null) gets the bytes read.
uint32_t rcFmRead(FileRecord* record, uint32_t n, void* buffer, uint32_t* count);
// Writes n bytes at the current position. 0; 4005 when fewer were written; 4010.
uint32_t rcFmWrite(FileRecord* record, uint32_t n, const void* buffer);
// As rcFmRead and rcFmWrite at an offset from the start (the position moves past the bytes
// transferred). A failed seek gives 4004 and 4005.
uint32_t rcFmReadAt(FileRecord* record, uint64_t offset, uint32_t n, void* buffer, uint32_t* count);
uint32_t rcFmWriteAt(FileRecord* record, uint64_t offset, uint32_t n, const void* buffer);
// Moves the position by offset from origin (0 start, 1 current, 2 end). 0; 4009; 4010.
// *position (may be null) gets the new position.
uint32_t rcFmSeek(FileRecord* record, int64_t offset, int origin, uint64_t* position);

// 0 when the record is valid (its tag reads "FIL" and NUL), else nonzero.
int rcFmCheckTag(const FileRecord* record);
// 1 when a file (or directory) exists at path, else 0.
int rcFmExists(const char* path);
// Deletes the file; 0, or -1 on failure. With a holder, the path is no longer one of the
// holder's temporary files.
int rcFmDelete(const char* path, FileHolder* holder = nullptr);

// Creates a new temporary file exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) named with
// the prefix, six random characters and ".tmp" in the directory (null or empty: the system
// temporary directory, $TMPDIR or /tmp), and opens it for reading and writing into a record of
// the holder. The file is one of the holder's temporaries: closed with delete it goes, and
// whatever is left of it goes when the holder is freed. 0 with *out; 4003 (the directory is
// missing or not writable, or no fresh name was found), 4006.
uint32_t rcFmCreateTemp(FileHolder* holder, FileRecord** out, const char* directory,
                        const char* prefix = kFmTempPrefix);
// Opens a new work file without a name (WorkFileOpen) in the directory (null or empty: the
// system temporary directory) for reading and writing, into a record of the holder: nothing of
// it is left in the directory whatever ends the process, and its content goes when it is
// closed. The record's path is empty. 0 with *out; 4003 (the directory is missing or not
// writable), 4006.
uint32_t rcFmCreateWorkFile(FileHolder* holder, FileRecord** out, const char* directory,
                            const char* prefix = kFmTempPrefix);
// Makes a temporary file name: with a non-empty directory through rcFmTempNameInDir, else in
// the system temporary directory. The file is created, exclusively and empty, mode 0600, and
// stays; with a holder it is one of the holder's temporaries. With kFmTempDirOnly the name is
// the temporary directory with a trailing "/" and no file is made. 0, or 4003.
uint32_t rcFmTempFileName(FileHolder* holder, const char* prefix, const char* directory,
                          std::string* name, uint32_t mode);
// Creates an empty file with a fresh name (prefix + six random characters + ".tmp") in the
// directory (null or empty: "."), exclusively, mode 0600, and gives its path. 0, or 4003.
uint32_t rcFmTempNameInDir(FileHolder* holder, const char* directory, const char* prefix,
                           std::string* name);
// The directory of the engine's temporary files: TempFileDirectory of the section
// "TovekEngineOptions" of odbc.ini (at most 128 characters), else $TMPDIR, else /tmp.
std::string rcFmTempDirectory();

// Writes the message text for a code into out (size bytes with the NUL): for 2, 4003 to 4010,
// 4012 and 4013 "File Manager: ", the code's text, then "Operating system LastError = %ld"
// with the error of the manager's last failure when the whole still fits; for any other code
// the empty text. module is unused (the texts are compiled in).
void rcFmFormatError(uint32_t code, char* out, uint16_t size, void* module = nullptr);
// The operating-system error (errno) of the calling thread's last file-manager failure; the
// setter is for tests.
long rcFmLastError();
void rcFmSetLastError(long error);
