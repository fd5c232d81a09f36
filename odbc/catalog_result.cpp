// Built results: the value slots of a statement's result built by the driver, the result
// columns that describe them, the fetch source and the credits rows. Slots and their buffers
// are plain blocks the statement owns until the next built result or its reset.
#include "odbc/catalog_result.h"

#include <algorithm>
#include <cstring>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/statement.h"
#include "compiler/switches.h"
#include "odbc/diagnostics.h"
#include "odbc/type_helpers.h"

namespace {

constexpr uint32_t kResultColumnCapacity = 5;

void freeSlots(CatalogResult& result) {
    for (int16_t i = 0; i < result.slotCount; ++i) rcFree(result.slots[i].buffer);
    rcFree(result.slots);
    result.slots = nullptr;
    result.slotCount = 0;
    // No builder makes a sorter yet; the catalog functions free theirs with the slots.
    result.sorter = nullptr;
}

void setSlot(CatalogValueSlot& slot, const char* text) {
    size_t n = std::min(std::strlen(text), static_cast<size_t>(slot.bufferSize - 1u));
    std::memcpy(slot.buffer, text, n);
    slot.buffer[n] = '\0';
    slot.length = static_cast<int32_t>(n);
}

}  // namespace

int16_t rcCatDefineColumns(Statement* stmt, uint32_t count, uint32_t visible,
                           const CatalogColumnSpec* specs) {
    CatalogResult& result = stmt->catalog;
    freeSlots(result);
    if (count > 32767 || (count && !specs)) return -1;
    auto* slots = static_cast<CatalogValueSlot*>(rcAlloc(sizeof(CatalogValueSlot) * count));
    if (!slots && count) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    if (stmt->resultColumns) rcListDestroy(stmt->resultColumns);
    stmt->resultColumns = rcListCreate(kResultColumnCapacity, sizeof(ResultColumn), 0, 0);
    if (!stmt->resultColumns) {
        rcFree(slots);
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    result.slots = slots;
    for (uint32_t i = 0; i < count; ++i) {
        CatalogValueSlot& slot = slots[i];
        slot.bufferSize = static_cast<uint16_t>(std::min<uint32_t>(specs[i].length + 1u, 65535));
        slot.buffer = static_cast<char*>(rcAlloc(slot.bufferSize));
        if (!slot.buffer) {
            freeSlots(result);
            return -1;
        }
        slot.sqlType = specs[i].sqlType;
        result.slotCount = static_cast<int16_t>(i + 1);
        if (i >= visible) continue;
        auto* column = static_cast<ResultColumn*>(rcListAppendNew(stmt->resultColumns));
        if (!column) {
            rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
            return -1;
        }
        uint32_t index = 0;
        auto sqlType = static_cast<int16_t>(specs[i].sqlType);
        if (rcTypeFind(stmt->connection, 1, sqlType, &index) == 0) column->typeIndex = index;
        column->sqlType = sqlType;
        column->length = specs[i].length;
    }
    result.endFlag = 0;
    return 0;
}

void rcCatFree(Statement* stmt) {
    freeSlots(stmt->catalog);
    // Without its slots a built result has nothing left to serve.
    if (stmt->fetchSource != kFetchSourcePlan) rcStmtClearResultKind(stmt);
}

void rcStmtSetResultKind(Statement* stmt, uint16_t fetchSource) {
    stmt->fetchSource = fetchSource;
    stmt->catalogRow = 0;
}

void rcStmtClearResultKind(Statement* stmt) { stmt->fetchSource = kFetchSourceNone; }

int16_t rcCatFetch(Statement* stmt) {
    if (stmt->fetchSource == kFetchSourceCredits) return rcCatFetchCredits(stmt);
    return -1;
}

int16_t rcCatFetchCredits(Statement* stmt) {
    CatalogResult& result = stmt->catalog;
    if (result.endFlag) return 100;
    const CreditsRow* row = rcDrsCreditsRow(stmt->catalogRow);
    if (!row || result.slotCount < 3) {
        result.endFlag = 1;
        return 100;
    }
    setSlot(result.slots[0], row->name);
    setSlot(result.slots[1], row->title);
    setSlot(result.slots[2], row->desc);
    if (++stmt->catalogRow >= kCreditsRowCount) result.endFlag = 1;
    return 0;
}
