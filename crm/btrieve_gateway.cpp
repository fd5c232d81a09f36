// Btrieve gateway: every record-manager call of the CRM layer passes here. The record manager's
// length argument is 32 bits wide, the layer's lengths 16; the gateway widens and narrows them.
// Statuses 84 and 85 (held by another client) are retried at once, twice at most.
#include "crm/btrieve_gateway.h"

#include "platform/btrieve/btrieve.h"

#include <cstring>

namespace {

constexpr uint8_t kKeyLength = 255;
constexpr int kTries = 3;

BtrvEntryPoints gEntry{&BTRCALL, &BTRCALLID};

// Folds a failing status into the layer's codes: statuses 1..1000 land on -4001..-5000,
// 1001..2000 on -4201..-5200, 2001 and above on -4251 and below.
int mapStatus(int16_t status) {
    switch (status) {
        case kBtrKeyNotFound: return kBtrvKeyNotFound;
        case kBtrBufferTooShort: return 0;
        case kBtrEndOfFile: return kBtrvEndOfFile;
        default: break;
    }
    if (status > 2000) return -2250 - status;
    if (status > 1000) return -3200 - status;
    if (status <= 0) return status;
    if (status == 200) return -4100;
    return -4000 - status;
}

}  // namespace

BtrvEntryPoints BtrvSetEntryPoints(BtrvEntryPoints entryPoints) {
    BtrvEntryPoints before = gEntry;
    gEntry.call = entryPoints.call ? entryPoints.call : &BTRCALL;
    gEntry.callId = entryPoints.callId ? entryPoints.callId : &BTRCALLID;
    return before;
}

uint64_t BtrvPositionStamp(const void* posBlock) { return BtrPositionStamp(posBlock); }

uint64_t BtrvDataVersion(const void* posBlock, const uint8_t* clientId) {
    return BtrDataVersion(posBlock, clientId);
}

int BtrvStatementBegin(const uint8_t* clientId) {
    return BtrvStatusToCode(BtrBeginStatement(clientId));
}

int BtrvStatementEnd(const uint8_t* clientId) {
    return BtrvStatusToCode(BtrEndStatement(clientId));
}

int16_t BtrvCall(const uint8_t* clientId, uint16_t op, void* posBlock, void* data,
                 uint16_t* dataLen, void* key, int8_t keyNum) {
    uint32_t length = dataLen ? *dataLen : 0;
    // An Open carries the file's path in the key buffer. Paths are used as they are here: the
    // short form of a path is the path itself.
    int16_t status =
        clientId ? gEntry.callId(op, posBlock, data, &length, key, kKeyLength, keyNum, clientId)
                 : gEntry.call(op, posBlock, data, &length, key, kKeyLength, keyNum);
    if (dataLen) *dataLen = static_cast<uint16_t>(length & 0xFFFF);
    return status;
}

int BtrvRetry(const uint8_t* clientId, uint16_t op, void* posBlock, void* data, uint16_t* dataLen,
              void* key, int8_t keyNum, bool writeBack) {
    const uint16_t given = dataLen ? *dataLen : 0;
    uint16_t length = given;
    int16_t status = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // Every try starts from the caller's length: a refused try may have changed it.
        length = given;
        status = BtrvCall(clientId, op, posBlock, data, dataLen ? &length : nullptr, key, keyNum);
        if (status != kBtrRecordLocked && status != kBtrFileLocked) break;
    }
    if (status != kBtrOk) return mapStatus(status);

    if (BtrvIsReadOp(op) && dataLen) {
        if (data && length < given)
            std::memset(static_cast<uint8_t*>(data) + length, 0, given - length);
        if (writeBack) *dataLen = length;
    }
    return 0;
}

int BtrvStatusToCode(int16_t status) { return status == kBtrOk ? 0 : mapStatus(status); }

int BtrvOpNoClient(uint16_t op, void* posBlock, void* data, uint16_t* dataLen, void* key,
                   int8_t keyNum) {
    return BtrvRetry(nullptr, op, posBlock, data, dataLen, key, keyNum, false);
}

int BtrvOpFile(const uint8_t* clientId, uint16_t op, void* posBlock, void* data, uint16_t* dataLen,
               void* key, int8_t keyNum) {
    return BtrvRetry(clientId, op, posBlock, data, dataLen, key, keyNum, false);
}

int BtrvOpFileLen(const uint8_t* clientId, uint16_t op, void* posBlock, void* data,
                  uint16_t* dataLen, void* key, int8_t keyNum) {
    return BtrvRetry(clientId, op, posBlock, data, dataLen, key, keyNum, true);
}

bool BtrvIsReadOp(uint16_t op) {
    return (op >= 5 && op <= 13) || op == 23 || op == 24 || (op >= 33 && op <= 39) || op == 44 ||
           op == 45;
}
