// The record manager's call interface: Btrieve-style operations on the record files of a data
// directory, kept in one LMDB environment per directory. The CRM layer reaches it only through
// its gateway; the data-directory tool also creates files with BtrCreateFile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Size of the position block that the caller keeps per open file and hands to every call.
constexpr uint32_t kBtrPosBlockSize = 128;
// Size of a client id of BTRCALLID.
constexpr uint32_t kBtrClientIdSize = 16;

// Operation codes (a key-only read adds 50, a no-wait multiple-record lock adds 400).
enum BtrOp : uint16_t {
    kBtrOpen = 0,
    kBtrClose = 1,
    kBtrInsert = 2,
    kBtrUpdate = 3,
    kBtrDelete = 4,
    kBtrGetEqual = 5,
    kBtrGetNext = 6,
    kBtrGetPrevious = 7,
    kBtrGetGreater = 8,
    kBtrGetGreaterOrEqual = 9,
    kBtrGetLessThan = 10,
    kBtrGetLessOrEqual = 11,
    kBtrGetFirst = 12,
    kBtrGetLast = 13,
    kBtrStat = 15,
    kBtrBeginTransaction = 19,
    kBtrEndTransaction = 20,
    kBtrAbortTransaction = 21,
    kBtrGetPosition = 22,
    kBtrGetDirect = 23,
    kBtrStepNext = 24,
    kBtrStop = 25,
    kBtrVersion = 26,
    kBtrUnlock = 27,
    kBtrReset = 28,
    kBtrStepFirst = 33,
};
constexpr uint16_t kBtrKeyOnlyBias = 50;
constexpr uint16_t kBtrNoWaitMultiLockBias = 400;

// Statuses the callers test.
enum BtrStatus : int16_t {
    kBtrOk = 0,
    kBtrIoError = 2,
    kBtrFileNotOpen = 3,
    kBtrKeyNotFound = 4,
    kBtrDuplicateKey = 5,
    kBtrBadKeyNumber = 6,
    kBtrBadPositioning = 8,
    kBtrEndOfFile = 9,
    kBtrFileNotFound = 12,
    kBtrBufferTooShort = 22,
    kBtrBadRecordAddress = 43,
    kBtrBadOwner = 51,
    kBtrRecordLocked = 84,
    kBtrFileLocked = 85,
};

// One call of the record manager. dataLen is in/out; keyLen is the size of the key buffer
// (callers pass 255); keyNum selects the key (or the open mode for Open).
extern "C" int16_t BTRCALL(uint16_t op, void* posBlock, void* data, uint32_t* dataLen,
                           void* key, uint8_t keyLen, int8_t keyNum);
// The same with a 16-byte client id: transactions and locks belong to the client.
extern "C" int16_t BTRCALLID(uint16_t op, void* posBlock, void* data, uint32_t* dataLen,
                             void* key, uint8_t keyLen, int8_t keyNum, const uint8_t* clientId);

// Key segment types: how a segment's bytes order.
enum class BtrKeyType : uint8_t {
    kFixedText,  // fixed-length text, blank/NUL padded
    kZText,      // NUL-terminated text inside a fixed field
    kUnsigned,   // little-endian unsigned integer of 1, 2 or 4 bytes
    kSigned,     // little-endian signed integer of 1, 2, 4 or 8 bytes
    kDate,       // the product's date: u8 day, u8 month, u16 year; ordered by calendar
    kTime,       // the product's time: u8 hundredths, seconds, minutes, hours
    kDouble,     // IEEE double
};

struct BtrKeySegment {
    uint16_t offset = 0;
    uint16_t length = 0;
    BtrKeyType type = BtrKeyType::kFixedText;
    bool caseInsensitive = false;  // text folds case through the Windows-1252 table
    bool descending = false;
};

struct BtrKeySpec {
    std::vector<BtrKeySegment> segments;
    bool duplicates = false;  // duplicates kept in insertion order
    bool modifiable = true;
};

// Description of one record file. ownerSetting names the product setting that holds the
// file's owner name ("" = no owner); ownerDefault is that setting's default value.
struct BtrFileSpec {
    std::string fileName;  // "PLRC.PEL"
    uint16_t recordLength = 0;
    bool variableLength = false;
    std::string ownerSetting;
    std::string ownerDefault;
    std::vector<BtrKeySpec> keys;
};

// Creates an empty record file in a data directory (creating the directory's environment
// when it has none). ownerName may be empty. Returns a status: 0, or 59-style failures the
// implementation documents (file exists, I/O error).
int16_t BtrCreateFile(const std::string& directory, const BtrFileSpec& spec,
                      const std::string& ownerName);
