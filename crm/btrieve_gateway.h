// The CRM layer's one way to the record manager: BtrvCall picks BTRCALL or BTRCALLID, always
// with key length 255; BtrvRetry retries records and files locked by other clients and folds
// record-manager statuses into the layer's result codes; three thin variants fix the client id
// and the length write-back. Holds no state beyond the entry points, takes no lock.
#pragma once

#include <cstdint>

// Record-manager statuses folded by BtrvRetry that callers test by name.
constexpr int kBtrvKeyNotFound = -1601;  // status 4
constexpr int kBtrvEndOfFile = -1603;    // status 9
constexpr int kBtrvConflict = -4080;     // status 80: changed or deleted since it was read

// Size of a client id: 12 zero bytes, two upper-case station letters, the session's u16 number.
constexpr uint32_t kBtrvClientIdSize = 16;

// The two entry points of the record manager. Tests install a scripted fake; nullptr members
// stand for the real BTRCALL and BTRCALLID.
using BtrvCallFn = int16_t (*)(uint16_t op, void* posBlock, void* data, uint32_t* dataLen,
                               void* key, uint8_t keyLen, int8_t keyNum);
using BtrvCallIdFn = int16_t (*)(uint16_t op, void* posBlock, void* data, uint32_t* dataLen,
                                 void* key, uint8_t keyLen, int8_t keyNum, const uint8_t* clientId);
struct BtrvEntryPoints {
    BtrvCallFn call = nullptr;
    BtrvCallIdFn callId = nullptr;
};
// Installs the entry points and returns the ones in force before. Meant for tests, called
// while no other thread uses the gateway.
BtrvEntryPoints BtrvSetEntryPoints(BtrvEntryPoints entryPoints);

// One record-manager call, no retry: BTRCALL without a client id, BTRCALLID with one. The
// 16-bit length is widened for the call and its low 16 bits stored back when a pointer is
// given. Returns the raw status.
int16_t BtrvCall(const uint8_t* clientId, uint16_t op, void* posBlock, void* data,
                 uint16_t* dataLen, void* key, int8_t keyNum);

// BtrvCall up to three times while the status is 84 or 85, then the folded result: 0, -1601,
// -1603, or -4001 and below for other statuses. On success a read shorter than the caller's
// length zero-fills the rest of the buffer; with writeBack the returned length is stored.
int BtrvRetry(const uint8_t* clientId, uint16_t op, void* posBlock, void* data, uint16_t* dataLen,
              void* key, int8_t keyNum, bool writeBack);

// The layer code of a raw status, as BtrvRetry folds it (0 for 0 and 22).
int BtrvStatusToCode(int16_t status);

// BtrvRetry without client id and without write-back.
int BtrvOpNoClient(uint16_t op, void* posBlock, void* data, uint16_t* dataLen, void* key,
                   int8_t keyNum);
// BtrvRetry with the session's client id, without write-back: the layer's usual path.
int BtrvOpFile(const uint8_t* clientId, uint16_t op, void* posBlock, void* data, uint16_t* dataLen,
               void* key, int8_t keyNum);
// BtrvRetry with the session's client id and write-back of the returned length.
int BtrvOpFileLen(const uint8_t* clientId, uint16_t op, void* posBlock, void* data,
                  uint16_t* dataLen, void* key, int8_t keyNum);

// The record manager's statement scope of a client (BtrBeginStatement, BtrEndStatement): its
// writes in between become durable together at the end. The folded result, as BtrvRetry's.
int BtrvStatementBegin(const uint8_t* clientId);
int BtrvStatementEnd(const uint8_t* clientId);

// The stamp of the position block's current record as the record manager last read or wrote it
// there (BtrPositionStamp): no call of the record manager, so no status.
uint64_t BtrvPositionStamp(const void* posBlock);
// The version of the data behind the position block's file (BtrDataVersion): it changes with
// every committed write of the directory; 0 when it cannot be told, as while the client
// (16 bytes, or none) holds a transaction.
uint64_t BtrvDataVersion(const void* posBlock, const uint8_t* clientId);

// True for the reads whose short results are zero-filled: operations 5 to 13, 23, 24, 33 to
// 39, 44 and 45, as passed (a lock bias or the key-only bias makes another operation).
bool BtrvIsReadOp(uint16_t op);
