// Stored-procedure calls: the prepare checks the storage layer's procedure support and the
// procedure name; the reset releases what the prepare kept.
#include "executor/procedures.h"

#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "common/list.h"

#include "common/memory.h"
#include "common/messages.h"
#include "compiler/statement.h"
#include "executor/execute.h"
#include "odbc/bound_params.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "sql/node_kinds.h"
#include "sql/parse_node.h"
#include "values/converter.h"

namespace {

constexpr uint32_t kMsgOptionNotSupported = 11210;  // "SQL option not supported."
constexpr uint32_t kMsgBadTableName = 11403;        // "S0002Invalid view or table name."
constexpr uint32_t kMsgUnsupportedSql = 11405;      // "37000Unsupported SQL command in statement."
constexpr uint32_t kMsgOutputWriteError = 11358;    // "Error writing to output parameter %d."
constexpr size_t kMaxProcedureName = 64;
constexpr uint32_t kRecordHeader = 12;  // storage type, data length, NULL flag

// Posts the message with the text naming the output parameter, then the message alone.
int16_t outputFailed(Statement* stmt, uint32_t messageId, uint16_t number) {
    char text[64];
    std::snprintf(text, sizeof text, rcLoadMessage(kMsgOutputWriteError), number);
    rcStmtAddError(stmt, messageId, 0, text);
    rcStmtAddError(stmt, messageId, 0, nullptr);
    return -1;
}

// The first node of the kind in the subtree below node, in pre-order.
const ParseNode* findBelow(const ParseNode* node, uint16_t kind) {
    for (const ParseNode* c = node ? node->child : nullptr; c; c = c->next) {
        if (c->kind == kind) return c;
        if (const ParseNode* hit = findBelow(c, kind)) return hit;
    }
    return nullptr;
}

// The first non-empty text at or below node: the name a ProcedureName node carries.
const char* nameText(const ParseNode* node) {
    if (!node) return nullptr;
    if (node->text && *node->text) return node->text;
    for (const ParseNode* c = node->child; c; c = c->next)
        if (const char* t = nameText(c)) return t;
    return nullptr;
}

void freeState(Statement* stmt, ProcCallState* state) {
    if (!state) return;
    if (state->procCursor && stmt->connection && stmt->connection->session)
        TamCloseCursor(stmt->connection->session, state->procCursor);
    rcFree(state);
}

}  // namespace

bool rcPrcArrayStart(uint8_t* array, uint32_t count) {
    if (count > kProcArraySize / 4 - 2) return false;
    std::memset(array, 0, kProcArraySize);
    wrU32(array, 4 * (count + 2));
    wrU32(array + 4, count);
    return true;
}

uint8_t* rcPrcArrayAdd(uint8_t* array, uint32_t i, uint32_t drmType, uint32_t length,
                       uint32_t isNull, const void* data) {
    uint32_t start = rdU32(array);
    // The record must also fit the block whole, header and padding included.
    uint32_t padded = (length + 3) / 4 * 4;
    if (i >= rdU32(array + 4) || length >= kProcArrayLimit || start + length >= kProcArrayLimit ||
        start + kRecordHeader + padded > kProcArraySize)
        return nullptr;
    uint8_t* record = array + start;
    wrU32(array + 8 + 4 * i, start / 4);
    wrU32(record, drmType);
    wrU32(record + 4, length);
    wrU32(record + 8, isNull ? 1 : 0);
    uint8_t* area = record + kRecordHeader;
    if (data && !isNull && length) std::memcpy(area, data, length);
    wrU32(array, start + kRecordHeader + padded);
    return area;
}

int16_t rcPrcWriteOutputs(Statement* stmt, ProcCallState* state) {
    for (uint32_t i = 0; i < rcListCount(state->outputs); ++i) {
        auto* out = static_cast<ProcOutputArg*>(rcListAt(state->outputs, i));
        if (out->paramIndex == kProcNoParam) continue;
        auto* b = static_cast<BoundParameter*>(rcListAt(stmt->boundParams, out->paramIndex));
        uint16_t number = out->paramIndex + 1;
        if (!b) return outputFailed(stmt, kMsgGeneralError, number);
        if (rdU32(out->data - 4)) {
            // A NULL needs the indicator to say so: without one the value cannot be handed
            // back, which the application must learn.
            if (!b->indicator) return outputFailed(stmt, kMsgGeneralError, number);
            *b->indicator = SQL_NULL_DATA;
            continue;
        }
        if (out->engineType == static_cast<uint16_t>(SQL_BIT) && out->length && out->data[0] == 255)
            out->data[0] = 1;
        auto written = static_cast<int32_t>(out->length);
        if (b->value) {
            uint16_t msg = rcCnvConvert(out->data, static_cast<int16_t>(out->engineType),
                                        static_cast<int32_t>(out->length), kCnvModeParameter,
                                        b->value, b->cType, static_cast<int32_t>(b->bufferLength),
                                        0, b->scale, &written);
            if (msg != kMsgOk && msg != kMsgDataTruncated) return outputFailed(stmt, msg, number);
            if (b->cType == SQL_C_CHAR && stmt->connection && stmt->connection->session &&
                TamTranslateChars(
                    stmt->connection->session, stmt, SQL_CHAR, static_cast<char*>(b->value),
                    static_cast<uint32_t>(written < b->bufferLength ? written
                                                                    : b->bufferLength - 1),
                    static_cast<uint32_t>(b->bufferLength)) != 0)
                return -1;
        }
        if (b->indicator) *b->indicator = written;
    }
    return 0;
}

int16_t rcPrcPrepare(Statement* stmt) {
    if (!(stmt->storage.flags & kDrmFlagProcedures)) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, rcLoadMessage(kMsgOptionNotSupported));
        return -1;
    }
    stmt->fetchSource = 0;
    void* block = rcAlloc(sizeof(ProcCallState));
    if (!block) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    auto* state = new (block) ProcCallState{};
    const char* name = nameText(findBelow(stmt->parseRoot, kSymProcedureName));
    if (!name) {
        freeState(stmt, state);
        return -1;
    }
    if (std::strlen(name) > kMaxProcedureName) {
        rcStmtAddError(stmt, kMsgBadTableName, 0, nullptr);
        freeState(stmt, state);
        return -1;
    }
    std::memcpy(state->name, name, std::strlen(name) + 1);
    Connection* con = stmt->connection;
    int32_t rc = con && con->session ? TamOpenProcedure(con->session, con->qualifier, state->name,
                                                        &state->procCursor)
                                     : -1;
    if (rc < 0) {
        rcExecPostStorage(stmt, rc);
        freeState(stmt, state);
        return -1;
    }
    // Binding the procedure's arguments and describing its result set are not done by this
    // engine yet: the call is refused as a statement it cannot run.
    freeState(stmt, state);
    rcStmtAddError(stmt, kMsgUnsupportedSql, 0, nullptr);
    return -1;
}

void rcPrcClose(Statement* stmt) {
    freeState(stmt, stmt->procCall);
    stmt->procCall = nullptr;
}

// Procedure calls never stay prepared yet, so their execution is never reached; should it
// be, it refuses.
int16_t rcPrcExecute(Statement* stmt) {
    rcStmtAddError(stmt, kMsgUnsupportedSql, 0, nullptr);
    return -1;
}
