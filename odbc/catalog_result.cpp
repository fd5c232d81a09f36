// Built results: the value slots of a statement's result built by the driver, the result
// columns that describe them, the fetch source and the credits rows; the building of a
// catalog result whole into a sorter, its sorted fetch, the next-table step of the row
// sources and the closing of the storage cursors they hold. Slots and their buffers are plain
// blocks the statement owns until the next built result or its reset; the sorter owns its rows.
#include "odbc/catalog_result.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/statement.h"
#include "compiler/switches.h"
#include "executor/sorter.h"
#include "odbc/catalog_cursors.h"
#include "odbc/catalog_tables.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/string_helpers.h"
#include "odbc/type_helpers.h"
#include "resources/string_table.h"
#include "sql/table_refs.h"
#include "values/converter.h"
#include "values/type_rules.h"

namespace {

// A catalog result passes twice through the same value slots. rcCatDefineColumns makes them, a row
// source fills them, and rcCatBuildResult stores each filling as a sorter record and then sorts.
// Later rcCatFetch picks the reader by the fetch source, and rcCatFetchSorted loads one record at
// a time back into the slots, from which rcCatConvertValue can turn a value into the application's
// type. endFlag ends both the filling and the fetching, so it must be cleared between them. The
// fetch source must be set before the build, because it selects the sort keys.
constexpr uint32_t kResultColumnCapacity = 5;
// The answer of TamFetch at the end of a list, which the functions here treat as an end and not as
// a failure.
constexpr int32_t kNoMoreItems = -1603;
// The sorter numbers its keys from this value on.
constexpr uint16_t kFirstKey = 0;
// The scratch block of a value read without an application buffer.
constexpr int64_t kCatScratch = 500;
// The engine's exact numeric type.
constexpr int16_t kEngineNumericType = 32021;

// Frees as many buffers as slotCount says, so the count must cover only slots whose buffer exists.
// The pointers and the count are reset, so that a second call does not free the same blocks. The
// sorter goes too, because its records match these slots.
void freeSlots(CatalogResult& result) {
    for (int16_t i = 0; i < result.slotCount; ++i) rcFree(result.slots[i].buffer);
    rcFree(result.slots);
    result.slots = nullptr;
    result.slotCount = 0;
    rcSwpFree(result.sorter);
    result.sorter = nullptr;
}

// Null when the statement has no connection.
TamSession* sessionOf(Statement* stmt) {
    return stmt->connection ? TamGetSession(stmt->connection) : nullptr;
}

// Closes a cursor of the catalog work, unless it is a table the statement keeps open (option
// 1153), which the catalog function only borrowed: that one stays the statement's.
void closeCursor(Statement* stmt, TamCursor** cursor) {
    // An empty cursor is passed over and a released one is cleared, so the closers below can be
    // called in any order and more than once.
    if (!*cursor) return;
    rcTblReleaseOne(stmt, *cursor);
    *cursor = nullptr;
}

// Puts the current slots into the sorter as one record.
int16_t putRow(Statement* stmt, Sorter* sorter, uint32_t count) {
    CatalogResult& result = stmt->catalog;
    for (uint32_t i = 0; i < count; ++i) {
        const CatalogValueSlot& slot = result.slots[i];
        // A negative length is the mark of NULL that rcCatSetNull leaves. It must not reach the
        // cast below, where -1 would become a huge unsigned length.
        const bool isNull = slot.length < 0;
        const uint32_t length = isNull ? 0 : static_cast<uint32_t>(slot.length);
        if (rcSwpPutValueLen(sorter, slot.buffer, length, static_cast<uint16_t>(i), isNull) != 0)
            return -1;
    }
    return 0;
}

// The sort keys of each kind of catalog result, as column indexes in key order.
std::vector<uint16_t> sortKeys(const Statement* stmt) {
    const CatalogWork& work = stmt->catalog.work;
    // The order inside each list matters: {3, 6, 4, 5, 7} sorts by slot 3 first and uses slot 7
    // only among rows equal in the other four.
    switch (stmt->fetchSource) {
        case kFetchSourceTables: return {2};
        case kFetchSourceColumns:
            return {2,
                    static_cast<uint16_t>((stmt->storage.flags & kDrmFlagColumnsByName) ? 3 : 12)};
        case kFetchSourceStatistics: return {3, 6, 4, 5, 7};
        case kFetchSourcePrimaryKeys: return {4};
        case kFetchSourceForeignKeys:
            // With the primary-key table open, or neither table, rows are sorted by the
            // foreign-key table's slots. With only the foreign-key table open they are sorted by
            // the primary-key table's. The cursors must therefore stay open until the sort.
            if (work.tableCursor || !work.secondCursor) return {6, 7, 8};
            return {2, 3, 8};
        case kFetchSourceTablePrivileges: return {2, 5};
        case kFetchSourceColumnPrivileges: return {3, 6};
        default: return {};
    }
}

// SQL_LONGVARCHAR is -1, which a 16-bit unsigned type holds as 65535. Without the cast the
// comparison would never be true.
bool isCharType(uint16_t t) {
    return t == SQL_CHAR || t == SQL_VARCHAR || t == static_cast<uint16_t>(SQL_LONGVARCHAR);
}

// Text that is too long is cut: a buffer of 5 bytes keeps 4 characters and the terminator. The
// buffer must have at least one byte, or the subtraction would wrap.
void setSlot(CatalogValueSlot& slot, const char* text) {
    size_t n = std::min(std::strlen(text), static_cast<size_t>(slot.bufferSize - 1u));
    std::memcpy(slot.buffer, text, n);
    slot.buffer[n] = '\0';
    slot.length = static_cast<int32_t>(n);
}

}  // namespace

TraceHandle* rcCatTraceOf(const Statement* stmt) {
    return stmt->connection ? stmt->connection->odbcTrace : nullptr;
}

TamSession* rcCatSessionOf(const Statement* stmt) {
    return stmt->connection ? TamGetSession(stmt->connection) : nullptr;
}

// For display only: a null pointer shows as NULL, SQL_NTS reads up to the terminator, a positive
// length takes that many bytes, and zero or another negative length shows nothing.
std::string rcCatShownName(const SQLCHAR* text, SQLSMALLINT length) {
    if (!text) return "NULL";
    const char* s = reinterpret_cast<const char*>(text);
    if (length == SQL_NTS) return s;
    return length > 0 ? std::string(s, static_cast<size_t>(length)) : std::string();
}

int16_t rcCatDefineColumns(Statement* stmt, uint32_t count, uint32_t visible,
                           const CatalogColumnSpec* specs) {
    CatalogResult& result = stmt->catalog;
    // The old result goes first, before the arguments are checked, so it is gone even when this
    // call fails.
    freeSlots(result);
    // slotCount is a signed 16-bit number, which sets the upper limit.
    if (count > 32767 || (count && !specs)) return -1;
    auto* slots = static_cast<CatalogValueSlot*>(rcAlloc(sizeof(CatalogValueSlot) * count));
    if (!slots && count) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    if (stmt->resultColumns) rcListDestroy(stmt->resultColumns);
    stmt->resultColumns = rcListCreate(kResultColumnCapacity, sizeof(ResultColumn), 0, 0);
    if (!stmt->resultColumns) {
        // The array does not belong to the result yet, so it is freed here directly.
        rcFree(slots);
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    result.slots = slots;
    for (uint32_t i = 0; i < count; ++i) {
        CatalogValueSlot& slot = slots[i];
        // One byte is added for the terminator, so a length of 65 gives 66. The size field has 16
        // bits, hence the cap.
        slot.bufferSize = static_cast<uint16_t>(std::min<uint32_t>(specs[i].length + 1u, 65535));
        slot.buffer = static_cast<char*>(rcAlloc(slot.bufferSize));
        if (!slot.buffer) {
            freeSlots(result);
            return -1;
        }
        slot.sqlType = specs[i].sqlType;
        // Counted only once its buffer exists, so a failure at slot 4 makes freeSlots free exactly
        // the four buffers before it.
        result.slotCount = static_cast<int16_t>(i + 1);
        // Slots from visible on hold values for the driver's own use. They have a buffer but no
        // result column, so the application does not see them.
        if (i >= visible) continue;
        auto* column = static_cast<ResultColumn*>(rcListAppendNew(stmt->resultColumns));
        if (!column) {
            rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
            return -1;
        }
        uint32_t index = 0;
        auto sqlType = static_cast<int16_t>(specs[i].sqlType);
        // An unknown type is no error: the column keeps the index it was created with.
        if (rcTypeFind(stmt->connection, 1, sqlType, &index) == 0) column->typeIndex = index;
        column->sqlType = sqlType;
        column->length = specs[i].length;
    }
    result.endFlag = 0;
    return 0;
}

int16_t rcCatBuildResult(Statement* stmt, const CatalogColumnSpec* specs, uint32_t count,
                         CatRowSource rowSource) {
    CatalogResult& result = stmt->catalog;
    // putRow reads slots 0 to count - 1, so there must be at least that many.
    if (count > static_cast<uint32_t>(std::max<int16_t>(result.slotCount, 0))) return -1;
    Sorter* sorter = nullptr;
    if (rcSwpCreate(stmt, &sorter) != 0) return -1;
    // The sorter is freed on every failure below: no temporary file outlives a failed build.
    auto fail = [&]() -> int16_t {
        rcSwpFree(sorter);
        return -1;
    };
    // The sorter's columns are added in slot order, so a column number means the same in the
    // sorter, in the slots and in the sort keys.
    for (uint32_t i = 0; i < count; ++i) {
        if (rcSwpAddColumn(stmt, sorter, static_cast<int16_t>(specs[i].sqlType), specs[i].length,
                           specs[i].length) != 0)
            return fail();
    }
    for (;;) {
        // Zero means the slots hold a new row, 100 ends the loop, and a negative value stops the
        // build. Without a row source the result is empty.
        int16_t rc = rowSource ? rowSource(stmt) : 100;
        if (rc == 0) {
            if (putRow(stmt, sorter, count) != 0) return fail();
            continue;
        }
        if (rc < 0) return fail();
        break;
    }
    // When the storage layer does not announce views, their rows are added here for the tables and
    // columns results. They go in before the sort and so end up among the other rows.
    if (!(stmt->storage.flags & kDrmFlagViews) &&
        (stmt->fetchSource == kFetchSourceTables || stmt->fetchSource == kFetchSourceColumns)) {
        // Zero on the first call and 1 afterwards tells rcCatListViews whether to start or to go
        // on.
        int continued = 0;
        while (rcCatListViews(stmt, continued) == 0) {
            if (putRow(stmt, sorter, count) != 0) return fail();
            continued = 1;
        }
    }
    uint16_t key = kFirstKey;
    for (uint16_t column : sortKeys(stmt)) {
        // A column outside the result is skipped before a key number is used, so the key numbers
        // stay without gaps.
        if (column >= count) continue;
        if (rcSwpMarkKey(sorter, key++, column, 0) != 0) return fail();
    }
    if (rcSwpSortExec(sorter) != 0) return fail();
    // The new sorter replaces the old one only after the sort has succeeded. Until then the
    // failure path frees the new one.
    rcSwpFree(result.sorter);
    result.sorter = sorter;
    // The result is usable in both cases. 1 tells the caller that diagnostics were collected on
    // the way.
    return rcHasErrors(nullptr, nullptr, stmt) ? 1 : 0;
}

int16_t rcCatFetchSorted(Statement* stmt) {
    CatalogResult& result = stmt->catalog;
    if (result.endFlag) return 100;
    // A result without a sorter is read as an empty one, not as an error.
    if (!result.sorter) {
        result.endFlag = 1;
        return 100;
    }
    int16_t rc = rcSwpFetch(result.sorter, kSwpNext);
    if (rc == 100) {
        result.endFlag = 1;
        return 100;
    }
    if (rc != 0) {
        // A failure also ends the result, so further fetches answer 100 and do not touch the
        // sorter again.
        result.endFlag = 1;
        return -1;
    }
    for (int16_t i = 0; i < result.slotCount; ++i) {
        CatalogValueSlot& slot = result.slots[i];
        uint32_t isNull = 0;
        int32_t got = 0;
        // The slots still hold the previous row, so each is cleared before the next value is
        // loaded.
        std::memset(slot.buffer, 0, slot.bufferSize);
        if (rcSwpGetColumn(result.sorter, static_cast<uint16_t>(i), slot.buffer, slot.bufferSize,
                           kSwpStoredType, &isNull, &got) != 0) {
            result.endFlag = 1;
            return -1;
        }
        if (isNull) {
            slot.length = -1;
            slot.buffer[0] = '\0';
        } else if (isCharType(slot.sqlType)) {
            // Ends the text inside the buffer even if the stored value filled it, so that the
            // length can be measured.
            slot.buffer[slot.bufferSize - 1u] = '\0';
            slot.length = static_cast<int32_t>(std::strlen(slot.buffer));
        } else {
            // A value that is not text has no terminator to look for, so its length follows from
            // its type.
            slot.length = static_cast<int32_t>(
                rcTypeStorageSize(slot.buffer, static_cast<int16_t>(slot.sqlType)));
        }
    }
    return 0;
}

int16_t rcCatOpenTableList(Statement* stmt, TamSession* session) {
    CatalogWork& work = stmt->catalog.work;
    int32_t rc =
        TamOpenTableList(session, work.qualifier, 0, 0, 0, &work.tableList, sizeof work.tableList);
    if (rc < 0) return rcCatPostStorage(stmt, rc);
    // rcCatNextTable expects the list to stand on an entry. An empty list gives 1, which callers
    // can tell from a posted failure.
    rc = TamFetch(session, work.tableList.pin, kTamFetchFirst);
    if (rc == kNoMoreItems) return 1;
    if (rc < 0) return rcCatPostStorage(stmt, rc);
    return 0;
}

// The caller's row is already in its slots, so the end of the list is only noted in endFlag, and 0
// still hands that row over.
int16_t rcCatStepList(Statement* stmt, TamSession* session, TamCursor* pin) {
    int32_t rc = TamFetch(session, pin, kTamFetchNext);
    if (rc == kNoMoreItems)
        stmt->catalog.endFlag = 1;
    else if (rc < 0)
        return rcCatPostStorage(stmt, rc);
    return 0;
}

int16_t rcCatNextTable(Statement* stmt, uint16_t slotA, uint16_t slotB) {
    CatalogWork& work = stmt->catalog.work;
    // In any other state the current table is still in use or was the last one, so nothing is
    // read. A row source asks for another table by setting kCatTableNext.
    if (work.tableState != kCatTableNext) return 0;
    TamSession* session = sessionOf(stmt);
    TamTableListDesc& list = work.tableList;
    // Two zeros select pattern matching. If either slot is given, the name must be equal to the
    // pattern, and two numbers of the table entry are written into those slots.
    const bool exact = slotA != 0 || slotB != 0;
    for (;;) {
        uint32_t length = 0;
        std::memset(work.currentTable, 0, sizeof work.currentTable);
        int32_t rc = TamGetColumn(session, list.pin, list.name, work.currentTable,
                                  sizeof work.currentTable, &length, SQL_C_CHAR, nullptr, SQL_CHAR);
        if (rc < 0) return rcCatPostStorage(stmt, rc);
        // The terminator stays within the name field even when the reported length is larger.
        work.currentTable[std::min<uint32_t>(length, kCatNameSize - 1)] = '\0';
        rcCatUpperName(stmt, work.currentTable, kDrmFlagCaseTables);
        uint32_t kind = 0;
        if ((rc = rcCatReadWord(stmt, list.pin, list.kind, 4, &kind)) < 0)
            return rcCatPostStorage(stmt, rc);
        work.tableKind = kind;
        CatalogResult& result = stmt->catalog;
        // The raw kind goes into slot 3 if it has room for 4 bytes. A row source that shows
        // something else there must fill the slot after this call, as rcCatTablePrivilegeRows
        // does.
        if (result.slotCount > 3 && result.slots[3].bufferSize >= 4)
            wrU32(reinterpret_cast<uint8_t*>(result.slots[3].buffer), kind);
        bool matched = false;
        if (exact) {
            uint32_t count = 0, fourth = 0;
            if ((rc = rcCatReadWord(stmt, list.pin, list.recordCount, 4, &count)) < 0 ||
                (rc = rcCatReadWord(stmt, list.pin, list.attribute4, 4, &fourth)) < 0)
                return rcCatPostStorage(stmt, rc);
            // Only the bytes are written. The length of the slot does not change here.
            if (slotA < result.slotCount && result.slots[slotA].bufferSize >= 4)
                wrU32(reinterpret_cast<uint8_t*>(result.slots[slotA].buffer), count);
            if (slotB < result.slotCount && result.slots[slotB].bufferSize >= 4)
                wrU32(reinterpret_cast<uint8_t*>(result.slots[slotB].buffer), fourth);
            matched = rcStrCompare(work.currentTable, work.tablePattern,
                                   (stmt->storage.flags & kDrmFlagCaseTables) ? 1 : 0) == 0;
        } else {
            matched = rcLikeNoCase(work.currentTable, work.tablePattern, stmt->storage.flags) != 0;
        }
        if (matched) work.tableState = kCatTableMatched;
        // Fetches ahead even after a match, to learn whether the matched table is the last. With
        // A, B and C listed and only B matching, the first call returns B in the matched state,
        // and the next finds no match in C and returns 100.
        rc = TamFetch(session, list.pin, kTamFetchNext);
        if (rc == kNoMoreItems) {
            // Replaces the matched state set above, so the row source ends after this table and
            // does not ask for another.
            work.tableState = kCatTableLast;
            if (matched) return 0;
            stmt->catalog.endFlag = 1;
            return 100;
        }
        if (rc < 0) return rcCatPostStorage(stmt, rc);
        if (matched) return 0;
    }
}

int16_t rcCatConvertValue(Statement* stmt, const void* value, int16_t sqlType, int32_t length,
                          int16_t cType, void* buffer, int64_t bufferLength, int64_t* indicator,
                          int64_t maxLength, int64_t offset) {
    std::vector<char> scratch;
    // Without an application buffer the value is converted into a scratch block, so the indicator
    // still gets a length.
    if (!buffer) {
        scratch.assign(kCatScratch + 1, '\0');
        buffer = scratch.data();
        bufferLength = kCatScratch;
    }
    // A NULL is reported through the indicator. A text buffer is also emptied, so it shows nothing
    // from an earlier row.
    if (length < 0) {
        if (cType == SQL_C_CHAR && bufferLength > 0) static_cast<char*>(buffer)[0] = '\0';
        *indicator = SQL_NULL_DATA;
        return 0;
    }
    int16_t precision = 0;
    int16_t scale = 0;
    int16_t target = 0;
    // The statement's precision and scale count only if the C type maps to a decimal or the
    // engine's numeric type. Otherwise both stay 0.
    if (rcTypeSqlForCType(stmt->connection, cType, &target) == 0 &&
        (target == SQL_DECIMAL || target == kEngineNumericType)) {
        precision = static_cast<int16_t>(stmt->decimalPrecision);
        scale = static_cast<int16_t>(stmt->decimalScale);
    }
    int64_t limit = bufferLength;
    // The smaller of buffer size and maximum length applies. A maximum of 0 or less means no
    // limit.
    if (maxLength > 0 && maxLength < limit) limit = maxLength;
    // Pieces of a text or binary value start where the previous call stopped.
    const bool pieces = isCharType(static_cast<uint16_t>(sqlType)) || sqlType == SQL_BINARY ||
                        sqlType == SQL_VARBINARY || sqlType == SQL_LONGVARBINARY;
    // For a text of 10 bytes, an offset of 4 converts the last 6. An offset of 15 is cut to 10 and
    // leaves nothing. Values of other types are converted whole each time.
    const int64_t skip = pieces ? std::min<int64_t>(offset, length) : 0;
    int32_t out = 0;
    uint16_t msg = rcCnvConvert(static_cast<const char*>(value) + skip, sqlType,
                                static_cast<int32_t>(length - skip), kCnvModeStorage, buffer, cType,
                                static_cast<int32_t>(std::min<int64_t>(limit, INT32_MAX)),
                                precision, scale, &out);
    // Truncation returns 1 and adds no diagnostic here. The rest can be read by a later call with
    // a larger offset.
    if (msg == kMsgDataTruncated || msg == kMsgStringRightTruncation) {
        *indicator = out;
        return 1;
    }
    if (msg != kMsgOk) {
        rcStmtAddError(stmt, msg, 0, nullptr);
        return -1;
    }
    // For text, the indicator is the number of characters found in the buffer, counted no further
    // than the limit.
    if (cType == SQL_C_CHAR)
        *indicator = static_cast<int64_t>(
            strnlen(static_cast<char*>(buffer), static_cast<size_t>(std::max<int64_t>(limit, 0))));
    else
        *indicator = out;
    return 0;
}

void rcCatUpperName(const Statement* stmt, char* name, uint32_t caseBit) {
    if (!name) return;
    // Names are changed only if the storage layer keeps them in upper case and the flag for this
    // kind of name is not set. Tables and columns have separate flags.
    if (!(stmt->storage.flags & caseBit) && (stmt->storage.flags & kDrmFlagUpperNames))
        rcCpUpperString(name);
}

bool rcCatColumnMatches(const Statement* stmt, char* name, char* pattern) {
    // The upper-names flag is taken out of the comparison, while rcCatNextTable passes the flags
    // unchanged for table names.
    return rcLikeNoCase(name, pattern, stmt->storage.flags & ~kDrmFlagUpperNames) != 0;
}

// The type is set along with the text, because rcCatFetchSorted uses it to decide how to measure
// the value. A null text becomes an empty string; for NULL use rcCatSetNull.
void rcCatSetText(CatalogValueSlot& slot, const char* text, uint16_t sqlType) {
    slot.sqlType = sqlType;
    setSlot(slot, text ? text : "");
}

void rcCatSetNull(CatalogValueSlot& slot) {
    if (slot.bufferSize) slot.buffer[0] = '\0';
    // The length alone marks the NULL. putRow and rcCatConvertValue both test for a negative one.
    slot.length = -1;
}

void rcCatSetShort(CatalogValueSlot& slot, int16_t value) {
    if (slot.bufferSize >= 2)
        wrU16(reinterpret_cast<uint8_t*>(slot.buffer), static_cast<uint16_t>(value));
    slot.length = 2;
}

void rcCatSetLong(CatalogValueSlot& slot, int32_t value) {
    if (slot.bufferSize >= 4)
        wrU32(reinterpret_cast<uint8_t*>(slot.buffer), static_cast<uint32_t>(value));
    slot.length = 4;
}

// Returns -1, so a caller can post and leave in one statement.
int16_t rcCatPostStorage(Statement* stmt, int32_t code) {
    rcStmtPostError(stmt, TamErrorMessageId(code), code, nullptr);
    return -1;
}

int16_t rcCatPostText(Statement* stmt, uint32_t messageId, uint32_t textId, const char* first,
                      const char* second, int32_t native) {
    const char* pattern = rcStringTableFind(textId);
    const char* args[2] = {first ? first : "", second ? second : ""};
    std::string text;
    int used = 0;
    for (const char* p = pattern ? pattern : ""; *p; ++p) {
        // Each %s takes the next argument, and a third one stays in the text as it is. With "T1"
        // and "D", the pattern "%s in %s" gives "T1 in D". Inserted text is not searched again, so
        // a %s inside a name has no effect.
        if (p[0] == '%' && p[1] == 's' && used < 2) {
            text += args[used++];
            ++p;
        } else {
            text += *p;
        }
    }
    rcStmtAddError(stmt, messageId, native, text.c_str());
    return -1;
}

int32_t rcCatReadWord(Statement* stmt, TamCursor* pin, uint32_t attribute, uint32_t size,
                      uint32_t* value) {
    *value = 0;
    // Attribute number 0 means there is nothing to read. The value stays 0 and the call succeeds
    // without asking the storage layer.
    if (attribute == 0) return 0;
    // The size must not exceed these 4 bytes. The array starts at zero, so bytes that are not
    // delivered count as 0.
    uint8_t bytes[4] = {};
    uint32_t length = 0;
    int32_t rc = TamGetColumn(sessionOf(stmt), pin, attribute, bytes, size, &length, SQL_C_BINARY,
                              nullptr, 0);
    if (rc < 0) return rc;
    *value = size == 2 ? rdU16(bytes) : rdU32(bytes);
    return 0;
}

// The result is never null, so it can be shown as it is.
const char* rcCatShownQualifier(Statement* stmt) {
    if (stmt->catalog.work.qualifier[0]) return stmt->catalog.work.qualifier;
    const char* current = stmt->connection ? rcConGetQualifier(stmt->connection) : nullptr;
    return current ? current : "";
}

// Closes only the list. A table cursor opened from it stays until one of the closers below runs.
void rcCatCloseTables(Statement* stmt) { closeCursor(stmt, &stmt->catalog.work.tableList.pin); }

void rcCatCloseColumns(Statement* stmt) {
    closeCursor(stmt, &stmt->catalog.work.columnList.pin);
    closeCursor(stmt, &stmt->catalog.work.tableCursor);
}

void rcCatCloseIndexes(Statement* stmt) {
    closeCursor(stmt, &stmt->catalog.work.indexList.pin);
    closeCursor(stmt, &stmt->catalog.work.tableCursor);
}

// The list was opened on these two table cursors, so it is closed before them.
void rcCatCloseForeignKeys(Statement* stmt) {
    closeCursor(stmt, &stmt->catalog.work.foreignKeys.pin);
    closeCursor(stmt, &stmt->catalog.work.secondCursor);
    closeCursor(stmt, &stmt->catalog.work.tableCursor);
}

void rcCatClosePrivileges(Statement* stmt) {
    closeCursor(stmt, &stmt->catalog.work.privileges.pin);
    closeCursor(stmt, &stmt->catalog.work.tableCursor);
}

void rcCatFree(Statement* stmt) {
    // This frees the slots and the sorter but closes no storage cursor; the closers above do that.
    freeSlots(stmt->catalog);
    // Without its slots a built result has nothing left to serve.
    if (stmt->fetchSource != kFetchSourcePlan) rcStmtClearResultKind(stmt);
}

void rcStmtSetResultKind(Statement* stmt, uint16_t fetchSource) {
    stmt->fetchSource = fetchSource;
    // The credits rows are read by this number, so a new result starts at its first row. endFlag
    // is not changed here.
    stmt->catalogRow = 0;
}

// From here on rcCatFetch answers -1, until another result kind is set.
void rcStmtClearResultKind(Statement* stmt) { stmt->fetchSource = kFetchSourceNone; }

int16_t rcCatFetch(Statement* stmt) {
    int16_t rc = 0;
    switch (stmt->fetchSource) {
        case kFetchSourceTables:
        case kFetchSourceColumns:
        case kFetchSourceStatistics:
        case kFetchSourceSpecial:
        case kFetchSourcePrimaryKeys:
        case kFetchSourceForeignKeys:
        case kFetchSourceTablePrivileges:
        case kFetchSourceColumnPrivileges: rc = rcCatFetchSorted(stmt); break;
        case kFetchSourceCredits: rc = rcCatFetchCredits(stmt); break;
        default: return -1;
    }
    // Also true when a fetch has failed, since rcCatFetchSorted sets the flag then as well. The
    // cursors already closed after the build are null and are passed over.
    if (stmt->catalog.endFlag) {
        // The result is read to its end: the storage lists go now, not at the reset.
        CatalogWork& work = stmt->catalog.work;
        closeCursor(stmt, &work.tableList.pin);
        closeCursor(stmt, &work.columnList.pin);
        closeCursor(stmt, &work.tableCursor);
        closeCursor(stmt, &work.indexList.pin);
        closeCursor(stmt, &work.foreignKeys.pin);
        closeCursor(stmt, &work.secondCursor);
        closeCursor(stmt, &work.privileges.pin);
    }
    return rc;
}

int16_t rcCatFetchCredits(Statement* stmt) {
    CatalogResult& result = stmt->catalog;
    if (result.endFlag) return 100;
    const CreditsRow* row = rcDrsCreditsRow(stmt->catalogRow);
    // The three texts need three slots. Without them, or past the last row, the result ends.
    if (!row || result.slotCount < 3) {
        result.endFlag = 1;
        return 100;
    }
    setSlot(result.slots[0], row->name);
    setSlot(result.slots[1], row->title);
    setSlot(result.slots[2], row->desc);
    // The flag is set together with the last row. That row is still returned with 0, and the next
    // call answers 100.
    if (++stmt->catalogRow >= kCreditsRowCount) result.endFlag = 1;
    return 0;
}
