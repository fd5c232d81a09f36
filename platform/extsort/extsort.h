// The external sort: sorts one file of fixed-length records in place by the keys of a control
// statement, in sorted runs held in memory and then a k-way merge back into the file. Records
// with equal keys keep the order they had in the file. Keys
// are compared by a routine the engine hands over with its context; the sort polls the
// caller's cancel flag. Sorts in different threads run at the same time: the context is kept
// per thread and each sort has a work file of its own.
//
// Control statement: "S(pos,len,type,order,...) CORE(n) F(FIX,recordLength) W(directory)".
// pos is the 1-based byte position of the key in the record, len its length, type one of C,
// I, E, XD, XBD, XTS, XTM, XDT (and XB for binary bytes, XN for other numeric forms, XC for
// the bytes of a text that C or XN found equal), order A or D. CORE gives the memory of the
// runs in kilobytes; W the directory of the work file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Statuses of SrtSortFiles.
constexpr int32_t kSrtOk = 0;
constexpr int32_t kSrtBadStatement = 100;  // the control statement cannot be read
constexpr int32_t kSrtTooManyKeys = 206;   // more keys than kSrtMaxKeys
constexpr int32_t kSrtWriteFailed = 210;   // writing the work file or the output failed
constexpr int32_t kSrtNoSpace = 219;       // the disk is full
constexpr int32_t kSrtReadFailed = 231;    // reading the input or the work file failed
constexpr int32_t kSrtBadInput = 241;      // the input is not a whole number of records
constexpr int32_t kSrtCreateFailed = 329;  // the input or the work file cannot be opened
constexpr int32_t kSrtNoHandles = 330;     // out of file handles
constexpr int32_t kSrtCancelled = 900;     // the cancel flag was set
constexpr int32_t kSrtNoMemory = 901;

constexpr uint32_t kSrtMaxKeys = 64;

// Key types of the control statement.
enum class SrtKeyType : uint8_t { C, I, E, XD, XBD, XTS, XTM, XDT, XB, XN, XC };

struct SrtKey {
    uint32_t position = 0;  // 0-based offset of the key in the record
    uint32_t length = 0;
    SrtKeyType type = SrtKeyType::C;
    bool descending = false;
};

struct SrtControl {
    std::vector<SrtKey> keys;
    uint32_t coreKb = 0;
    uint32_t recordLength = 0;
    std::string workDirectory;
};

// The key type's letters in the control statement, and back; false for an unknown text.
const char* SrtKeyTypeName(SrtKeyType type);
bool SrtKeyTypeFromName(const std::string& name, SrtKeyType* type);

// Builds and reads the control statement text. SrtParseControl: true when the text is well
// formed (every key inside the record, a record length above 0).
std::string SrtFormatControl(const SrtControl& control);
bool SrtParseControl(const char* text, SrtControl* control);

// Compares key a with key b of the given type and length (record is the start of each key;
// the 4 bytes before a key are its null word). Answers 1 when a is greater, 0 equal, 2 less,
// ascending; the sort reverses descending keys.
using SrtCompareRoutine = int (*)(void* statement, SrtKeyType type, const uint8_t* a,
                                  const uint8_t* b, uint32_t length);

// Stores the engine context of the next sort: the storage session and information value the
// compare needs, the statement, its cancel flag (read while the sort runs; may be null) and
// the compare routine.
void SrtSetEngineContext(void* session, uint32_t storageInfo, void* statement,
                         const uint32_t* cancelFlag, SrtCompareRoutine compare);
// The run memory of the calling thread's next sorts in bytes (0: the CORE value), so that
// tests can make small files merge from many runs.
void SrtSetMemoryBudget(uint32_t bytes);

// Sorts the records of input into output (the engine passes one path for both). *recordCount
// gets the number of records; *status kSrtOk or one of the codes above. Returns *status.
int32_t SrtSortFiles(const char* input, const char* output, const char* control,
                     uint32_t* recordCount, int32_t* status);
// Sorts the records of the open file in place (read and written through the descriptor, which
// stays open), so that a file without a name can be sorted. As SrtSortFiles otherwise.
int32_t SrtSortDescriptor(int file, const char* control, uint32_t* recordCount, int32_t* status);
