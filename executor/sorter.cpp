// The sorter: fixed-length records of typed slots in a growing memory area that spills to a
// temporary file; the in-memory stable sort or the external sort orders them with one key
// comparison; records are read back by position, a spilled one read on its own when the reads
// leave the stream order. Relies on the converter matrix, the typed
// comparison, the file manager and the external sort.
#include "executor/sorter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include <sqlext.h>

#include "common/byte_order.h"
#include "common/messages.h"
#include "common/trace.h"
#include "compiler/statement.h"
#include "compiler/statement_trace.h"
#include "compiler/switches.h"
#include "odbc/diagnostics.h"
#include "odbc/file_manager.h"
#include "platform/extsort/extsort.h"
#include "platform/odbc_ini.h"
#include "values/compare.h"
#include "values/converter.h"
#include "values/type_table.h"

namespace {

constexpr uint32_t kMsgCancelled = 5142;  // "S1008Operation cancelled."
constexpr uint32_t kMsgSortNoHandles =
    11409;  // "S1000Insufficient number of file handles for sort."
constexpr uint32_t kMsgSortWriteError = 11410;  // "S1000Error writing to temporary sort file."
constexpr uint32_t kMsgSortError = 11411;       // "S1000Error sorting data."
constexpr uint32_t kMsgSortOpenError = 11412;   // "S1000Unable to open temporary sort file."
constexpr uint32_t kMsgSortReadError = 11413;   // "S1000Error reading from temporary sort file."
constexpr uint32_t kMsgSortTooManyColumns =
    11432;                                       // "S1000Maximum number of sort columns exceeded."
constexpr uint32_t kMsgSortDiskFull = 11438;     // out of disk space writing the sort file
constexpr uint32_t kMsgSortCreateError = 11447;  // "S1000Error creating temporary sort file."
constexpr uint32_t kMsgSortRowTooLong = 11459;   // "S1000Sort data row exceeds 65500 bytes."
constexpr uint32_t kMsgSortRowLengthText = 11307;  // "Maximum row length exceeded on sort."

constexpr uint32_t kFmErrorTextSize = 256;

bool isCharClass(int16_t c) { return c == SQL_CHAR || c == SQL_VARCHAR || c == SQL_LONGVARCHAR; }
bool isBinaryClass(int16_t c) {
    return c == SQL_BINARY || c == SQL_VARBINARY || c == SQL_LONGVARBINARY;
}

// BIGINT, NUMERIC and DECIMAL values are numeric texts in the engine; the sorter keeps the
// text (read back exactly) and orders it by value.
bool isNumericTextClass(int16_t c) {
    return c == SQL_BIGINT || c == SQL_NUMERIC || c == SQL_DECIMAL;
}
bool isTextClass(int16_t c) { return isCharClass(c) || isNumericTextClass(c); }

uint32_t roundUp4(uint32_t n) { return (n + 3u) & ~3u; }
uint32_t slotSpan(const SortColumn& c) { return 4 + roundUp4(c.slotSize); }

// Storage class and slot size of a column's SQL type; false for a type the sorter cannot keep.
bool storageOf(int16_t sqlType, uint32_t length, int16_t* storageClass, uint32_t* slotSize) {
    switch (sqlType) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            *storageClass = sqlType;
            *slotSize = length > 254 ? 256 : length + 1;
            return true;
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_BIT:
        case SQL_TINYINT:
        case kEngineTinyint:
            *storageClass = SQL_INTEGER;
            *slotSize = 4;
            return true;
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_DOUBLE:
            *storageClass = SQL_DOUBLE;
            *slotSize = 8;
            return true;
        case SQL_DATE:
        case SQL_TIME:
            *storageClass = sqlType;
            *slotSize = 6;
            return true;
        case SQL_TIMESTAMP:
            *storageClass = SQL_TIMESTAMP;
            *slotSize = kTimestampSize;
            return true;
        case kEngineCurrency:
            *storageClass = kEngineCurrency;
            *slotSize = kCurrencySize;
            return true;
        case kEngineNumeric:
            *storageClass = kEngineNumeric;
            *slotSize = kNumericSize;
            return true;
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_BIGINT:
            // Digits, a sign and a decimal point.
            *storageClass = sqlType;
            *slotSize = std::min<uint32_t>(std::max<uint32_t>(length, 20) + 3, 256);
            return true;
        default: return false;
    }
}

// The external sort's key type of a storage class; false when none.
bool keyTypeOf(int16_t storageClass, SrtKeyType* type) {
    switch (storageClass) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR: *type = SrtKeyType::C; return true;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY: *type = SrtKeyType::XB; return true;
        case SQL_INTEGER: *type = SrtKeyType::I; return true;
        case SQL_DOUBLE: *type = SrtKeyType::E; return true;
        case SQL_DATE: *type = SrtKeyType::XDT; return true;
        case SQL_TIME: *type = SrtKeyType::XTM; return true;
        case SQL_TIMESTAMP: *type = SrtKeyType::XTS; return true;
        case kEngineCurrency: *type = SrtKeyType::XD; return true;
        case kEngineNumeric: *type = SrtKeyType::XBD; return true;
        case SQL_BIGINT:
        case SQL_NUMERIC:
        case SQL_DECIMAL: *type = SrtKeyType::XN; return true;
        default: return false;
    }
}

int16_t classOfKeyType(SrtKeyType type) {
    switch (type) {
        case SrtKeyType::C: return SQL_VARCHAR;
        case SrtKeyType::I: return SQL_INTEGER;
        case SrtKeyType::E: return SQL_DOUBLE;
        case SrtKeyType::XD: return kEngineCurrency;
        case SrtKeyType::XBD: return kEngineNumeric;
        case SrtKeyType::XTS: return SQL_TIMESTAMP;
        case SrtKeyType::XTM: return SQL_TIME;
        case SrtKeyType::XDT: return SQL_DATE;
        case SrtKeyType::XB: return SQL_VARBINARY;
        case SrtKeyType::XN: return SQL_DECIMAL;
        case SrtKeyType::XC: return SQL_VARCHAR;
    }
    return 0;
}

// The placeholder a NULL leaves in its slot. Comparisons look at the null word; the
// placeholder only keeps the slot's bytes defined.
void writeNullPlaceholder(uint8_t* slot, const SortColumn& c) {
    std::memset(slot, 0, c.slotSize);
    if (c.storageClass == SQL_INTEGER) {
        wrU32(slot, 0x80000000u);
    } else if (c.storageClass == SQL_DOUBLE) {
        wrU32(slot, 0);
        wrU32(slot + 4, 0x00100000u);
    } else if (c.storageClass == kEngineCurrency) {
        wrU32(slot, 0);
        wrU32(slot + 4, 0x80000000u);  // the lowest 64-bit value
    }
}

uint32_t binaryLengthOf(const uint8_t* nullWord) {
    return static_cast<uint32_t>(nullWord[1]) | (static_cast<uint32_t>(nullWord[2]) << 8);
}

void postFmError(Statement* stmt, uint32_t messageId, uint32_t code) {
    rcStmtAddError(stmt, messageId, 0, nullptr);
    char text[kFmErrorTextSize] = {};
    rcFmFormatError(code, text, sizeof text);
    rcStmtAddError(stmt, kMsgGeneralError, 0, text[0] ? text : nullptr);
}

// Closes the spill file, which has no name: the rows it held are gone with it.
void dropSpillFile(Sorter* s) {
    if (s->sortFile) rcFmClose(s->sortFile, 1);
    s->sortFile = nullptr;
}

void markFailed(Sorter* s) {
    dropSpillFile(s);
    s->cachedRecord = -1;
    s->failed = 1;
    s->recordCount = 0;
    s->current = -1;
    s->dirty = 0;
}

// Writes the area's bytes to the spill file at the area's stream offset, creating the file
// on the first spill. 0; -1 after posting.
int16_t writeArea(Sorter* s) {
    Statement* stmt = s->stmt;
    if (!s->sortFile) {
        if (!s->holder) {
            uint32_t rc = rcFmAllocHolder(&s->holder);
            if (rc != kFmOk) {
                rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
                return -1;
            }
        }
        const std::string dir = rcFmTempDirectory();
        FileRecord* record = nullptr;
        uint32_t rc = rcFmCreateWorkFile(s->holder, &record, dir.c_str(), kFmTempPrefix);
        if (rc != kFmOk) {
            postFmError(stmt, kMsgSortOpenError, rc);
            return -1;
        }
        s->sortFile = record;
        s->spilled = 1;
    }
    const uint32_t used = s->writeOffset;
    if (used > 0) {
        uint32_t rc = rcFmWriteAt(s->sortFile, s->areaFileOffset, used, s->area.get());
        if (rc != kFmOk) {
            rcStmtAddError(stmt, rcFmLastError() == ENOSPC ? kMsgSortDiskFull : kMsgSortWriteError,
                           0, nullptr);
            return -1;
        }
    }
    s->dirty = 0;
    return 0;
}

// Spills the area and empties it at the end of the stream.
int16_t spillArea(Sorter* s) {
    if (writeArea(s) != 0) return -1;
    s->areaFileOffset += s->writeOffset;
    s->loadedStart = s->areaFileOffset;
    s->loadedEnd = s->areaFileOffset;
    s->writeOffset = 0;
    return 0;
}

// Refills the area from the stream offset. 0; -1 after posting (the spill file is dropped).
int16_t reloadArea(Sorter* s, uint64_t offset) {
    if (s->dirty && writeArea(s) != 0) {
        markFailed(s);
        return -1;
    }
    const uint64_t want64 = std::min<uint64_t>(s->areaSize, s->totalBytes - offset);
    const uint32_t want = static_cast<uint32_t>(want64);
    std::memset(s->area.get(), 0, s->areaSize);
    uint32_t got = 0;
    uint32_t rc =
        s->sortFile ? rcFmReadAt(s->sortFile, offset, want, s->area.get(), &got) : kFmBadHandle;
    if (rc != kFmOk || got != want) {
        rcStmtAddError(s->stmt, kMsgSortReadError, 0, nullptr);
        markFailed(s);
        return -1;
    }
    s->areaFileOffset = offset;
    s->loadedStart = offset;
    s->loadedEnd = offset + got;
    s->writeOffset = got;
    return 0;
}

// Puts the area at the end of the stream so that the next value is appended.
int16_t toAppendPosition(Sorter* s) {
    if (s->areaFileOffset + s->writeOffset == s->totalBytes) return 0;
    if (s->dirty && writeArea(s) != 0) return -1;
    s->areaFileOffset = s->totalBytes;
    s->loadedStart = s->loadedEnd = s->totalBytes;
    s->writeOffset = 0;
    return 0;
}

// Replaces the area by one of size bytes that keeps the first `keep` bytes.
// false after posting when memory is short.
bool resizeArea(Sorter* s, uint32_t size, uint32_t keep) {
    // Bytes past those kept are written before they are read: the new area needs no filling.
    uint8_t* area = new (std::nothrow) uint8_t[size];
    if (!area) {
        rcStmtAddError(s->stmt, kMsgMemoryError, 0, nullptr);
        return false;
    }
    std::memcpy(area, s->area.get(), std::min(keep, size));
    s->area.reset(area);
    s->areaSize = size;
    return true;
}

// Room for span more bytes: grow the area, doubling, up to its limit, then spill it.
int16_t makeRoom(Sorter* s, uint32_t span) {
    while (s->writeOffset + span > s->areaSize - 10) {
        if (s->areaLimit == 0) s->areaLimit = rcSwpMemorySetting();
        if (s->areaSize < s->areaLimit) {
            // Doubling keeps the copies of a growing area linear in its final size.
            const uint32_t grown =
                static_cast<uint32_t>(std::min<uint64_t>(uint64_t{s->areaSize} * 2, s->areaLimit));
            if (!resizeArea(s, grown, s->writeOffset)) return -1;
            continue;
        }
        if (spillArea(s) != 0) {
            // The rows cannot all be kept: none are, and no partial file stays behind.
            markFailed(s);
            return -1;
        }
        return 0;
    }
    return 0;
}

// A numeric text taken apart: sign, integer digits without leading zeros, fraction digits
// without trailing zeros. False for a text that is no plain decimal number.
struct NumericText {
    bool negative = false;
    std::string_view whole;
    std::string_view fraction;
};
bool parseNumericText(const char* text, NumericText* out) {
    std::string_view s(text);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        out->negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const size_t point = s.find('.');
    std::string_view whole = s.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : s.substr(point + 1);
    if (whole.empty() && fraction.empty()) return false;
    for (std::string_view part : {whole, fraction})
        for (char c : part)
            if (c < '0' || c > '9') return false;
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    if (whole.empty() && fraction.empty()) out->negative = false;  // -0 is 0
    out->whole = whole;
    out->fraction = fraction;
    return true;
}

int compareNumericTexts(const char* a, const char* b) {
    NumericText x, y;
    const bool okX = parseNumericText(a, &x), okY = parseNumericText(b, &y);
    if (!okX || !okY) return okX == okY ? 0 : (okX ? -1 : 1);  // malformed texts last
    if (x.negative != y.negative) return x.negative ? -1 : 1;
    int magnitude = 0;
    if (x.whole.size() != y.whole.size())
        magnitude = x.whole.size() < y.whole.size() ? -1 : 1;
    else if (int c = x.whole.compare(y.whole))
        magnitude = c;
    else if (int c = x.fraction.compare(y.fraction))
        magnitude = c;
    magnitude = magnitude < 0 ? -1 : magnitude > 0 ? 1 : 0;
    return x.negative ? -magnitude : magnitude;
}

// The key columns in key order.
std::vector<const SortColumn*> keyColumns(Sorter* s) {
    std::vector<const SortColumn*> keys;
    for (uint16_t k = 0; k < s->keyCount; ++k)
        if (const SortColumn* c = rcSwpKeyColumn(s, k)) keys.push_back(c);
    return keys;
}

// Every key by value, then, when all are equal, the text keys by their bytes.
int compareRecords(Statement* stmt, const std::vector<const SortColumn*>& keys, const uint8_t* a,
                   const uint8_t* b) {
    for (const SortColumn* c : keys) {
        const uint8_t* na = a + c->offset;
        const uint8_t* nb = b + c->offset;
        int r = rcSwpCompareSlots(stmt, c->storageClass, c->precision, na[0], na + 4,
                                  binaryLengthOf(na), nb[0], nb + 4, binaryLengthOf(nb));
        if (r != 0) return (c->flags & kSortDescending) ? -r : r;
    }
    for (const SortColumn* c : keys) {
        const uint8_t* na = a + c->offset;
        const uint8_t* nb = b + c->offset;
        int r = rcSwpTieBreak(c->storageClass, na[0], na + 4, nb[0], nb + 4);
        if (r != 0) return (c->flags & kSortDescending) ? -r : r;
    }
    return 0;
}

// The engine's compare routine for the external sort: the same key comparison as in memory,
// the tie-break keys (XC) after the value keys.
int externalCompare(void* statement, SrtKeyType type, const uint8_t* a, const uint8_t* b,
                    uint32_t length) {
    int r =
        type == SrtKeyType::XC
            ? rcSwpTieBreak(SQL_VARCHAR, a[-4], a, b[-4], b)
            : rcSwpCompareSlots(static_cast<Statement*>(statement), classOfKeyType(type), length,
                                a[-4], a, binaryLengthOf(a - 4), b[-4], b, binaryLengthOf(b - 4));
    return r > 0 ? 1 : r < 0 ? 2 : 0;
}

// The bytes of record n: in the area when it holds the record; else, when the reads go on
// in stream order (n starts inside the area's part of the stream or where it ends), the area
// refilled from there; else that record alone, read into the record buffer. Null after
// posting.
const uint8_t* recordAt(Sorter* s, int32_t n) {
    if (!s->order.empty()) n = static_cast<int32_t>(s->order[static_cast<uint32_t>(n)]);
    const uint32_t length = s->recordLength;
    const uint64_t start = uint64_t(n) * length;
    if (start >= s->loadedStart && start + length <= s->loadedEnd)
        return s->area.get() + (start - s->areaFileOffset);
    if (s->cachedRecord == n) return s->record.get();
    if (start >= s->loadedStart && start <= s->loadedEnd && length <= s->areaSize &&
        s->totalBytes - start >= length) {
        if (reloadArea(s, start) != 0) return nullptr;
        return s->area.get();
    }
    if (s->dirty && writeArea(s) != 0) {
        markFailed(s);
        return nullptr;
    }
    if (!s->record) {
        s->record.reset(new (std::nothrow) uint8_t[length]);
        if (!s->record) {
            rcStmtAddError(s->stmt, kMsgMemoryError, 0, nullptr);
            return nullptr;
        }
    }
    uint32_t got = 0;
    uint32_t rc =
        s->sortFile ? rcFmReadAt(s->sortFile, start, length, s->record.get(), &got) : kFmBadHandle;
    if (rc != kFmOk || got != length) {
        s->cachedRecord = -1;
        rcStmtAddError(s->stmt, kMsgSortReadError, 0, nullptr);
        markFailed(s);
        return nullptr;
    }
    s->cachedRecord = n;
    return s->record.get();
}

int16_t sortInMemory(Sorter* s) {
    rcStmtTracePrintf(s->stmt, 2, "Performing internal sort...\n");
    const uint32_t length = s->recordLength;
    const uint32_t count = s->recordCount;
    if (count > 1 && s->keyCount > 0) {
        const uint8_t* base = s->area.get();
        std::vector<uint32_t> order(count);
        for (uint32_t i = 0; i < count; ++i) order[i] = i;
        const std::vector<const SortColumn*> keys = keyColumns(s);
        std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
            return compareRecords(s->stmt, keys, base + uint64_t{x} * length,
                                  base + uint64_t{y} * length) < 0;
        });
        // The records stay where they are: reads go through the order.
        s->order = std::move(order);
    }
    rcStmtTracePrintf(s->stmt, 2, "Internal sort complete.\n");
    return 0;
}

void postSortStatus(Sorter* s, int32_t status) {
    Statement* stmt = s->stmt;
    switch (status) {
        case kSrtTooManyKeys: rcStmtAddError(stmt, kMsgSortTooManyColumns, 0, nullptr); return;
        case kSrtWriteFailed:
        case 229:
        case kSrtReadFailed:
        case 321: rcStmtAddError(stmt, kMsgSortWriteError, 0, nullptr); return;
        case kSrtNoSpace:
        case 240: rcStmtAddError(stmt, kMsgSortDiskFull, 0, nullptr); return;
        case kSrtCreateFailed: rcStmtAddError(stmt, kMsgSortCreateError, 0, nullptr); return;
        case kSrtNoHandles: rcStmtAddError(stmt, kMsgSortNoHandles, 0, nullptr); return;
        default: break;
    }
    if (s->recordLength > 30000) {
        char* text = rcLoadModuleString(kMsgSortRowLengthText);
        rcStmtAddError(stmt, kMsgSortError, 0, text);
        rcFreeModuleString(text);
    } else {
        rcStmtAddError(stmt, kMsgSortError, 0, nullptr);
    }
}

bool cancelRequested(Statement* stmt) {
    return std::atomic_ref<uint32_t>(stmt->cancelRequested).load(std::memory_order_relaxed) != 0;
}

int16_t sortExternal(Sorter* s) {
    Statement* stmt = s->stmt;
    SrtControl control;
    for (const SortColumn* c : keyColumns(s)) {
        SrtKey key;
        if (!keyTypeOf(c->storageClass, &key.type)) {
            rcStmtAddError(stmt, kMsgSortError, 0, nullptr);
            return -1;
        }
        key.position = c->offset + 4;
        key.length = c->slotSize;
        key.descending = (c->flags & kSortDescending) != 0;
        control.keys.push_back(key);
    }
    // The text keys again by their bytes, after every value key. Past the sort's key limit
    // the last ones are left out: their case variants may then come in any order.
    const size_t valueKeys = control.keys.size();
    for (size_t i = 0; i < valueKeys && control.keys.size() < kSrtMaxKeys; ++i) {
        if (!isTextClass(classOfKeyType(control.keys[i].type))) continue;
        SrtKey tie = control.keys[i];
        tie.type = SrtKeyType::XC;
        control.keys.push_back(tie);
    }
    if (s->recordLength > kSorterMaxExternalRecord) {
        rcStmtAddError(stmt, kMsgSortRowTooLong, 0, nullptr);
        return -1;
    }
    if (s->dirty || !s->sortFile) {
        if (toAppendPosition(s) != 0 || spillArea(s) != 0) {
            markFailed(s);
            return -1;
        }
    }
    // The runs take the memory of the area, which shrinks to a read window meanwhile.
    if (s->areaLimit == 0) s->areaLimit = rcSwpMemorySetting();
    if (s->areaSize > kSorterReadWindow && !resizeArea(s, kSorterReadWindow, 0)) {
        markFailed(s);
        return -1;
    }
    s->cachedRecord = -1;
    std::string dir = rcFmTempDirectory();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    control.coreKb = std::max<uint32_t>(s->areaLimit / 1024, 1);
    control.recordLength = s->recordLength;
    control.workDirectory = dir;
    const std::string text = SrtFormatControl(control);

    rcStmtTracePrintf(stmt, 2, "Invoking Optech sort...\n");
    if (s->externalBudget) SrtSetMemoryBudget(s->externalBudget);
    SrtSetEngineContext(stmt->connection ? stmt->connection->session : nullptr, 100, stmt,
                        &stmt->cancelRequested, externalCompare);
    uint32_t count = 0;
    int32_t status = 0;
    // The sort's context is this thread's and its work file has no name: sorts of other
    // statements run at the same time.
    SrtSortDescriptor(s->sortFile->handle, text.c_str(), &count, &status);
    if (s->externalBudget) SrtSetMemoryBudget(0);
    SrtSetEngineContext(nullptr, 0, nullptr, nullptr, nullptr);

    if (cancelRequested(stmt) || status == kSrtCancelled) {
        rcStmtTracePrintf(stmt, 2, "Optech sort cancelled (Async)\n");
        rcStmtAddError(stmt, kMsgCancelled, 0, nullptr);
        markFailed(s);
        return -1;
    }
    rcStmtTracePrintf(stmt, 2, "Optech sort complete\n");
    if (status == kSrtOk && count != s->recordCount) status = kSrtReadFailed;
    if (status != kSrtOk) {
        postSortStatus(s, status);
        markFailed(s);
        return -1;
    }
    s->dirty = 0;
    s->writeOffset = 0;
    s->areaFileOffset = s->loadedStart = s->loadedEnd = 0;
    return s->totalBytes > 0 ? reloadArea(s, 0) : 0;
}

}  // namespace

int rcSwpCompareSlots(Statement* stmt, int16_t storageClass, uint32_t, int nullA, const uint8_t* a,
                      uint32_t lengthA, int nullB, const uint8_t* b, uint32_t lengthB) {
    if (nullA || nullB) return nullA && nullB ? 0 : (nullA ? -1 : 1);
    if (isCharClass(storageClass)) return rcCmpValues(stmt, storageClass, 0, a, 0, b, 0, 0);
    if (isBinaryClass(storageClass)) return rcCmpBinary(a, lengthA, b, lengthB);
    if (isNumericTextClass(storageClass))
        return compareNumericTexts(reinterpret_cast<const char*>(a),
                                   reinterpret_cast<const char*>(b));
    if (storageClass == SQL_DOUBLE) {
        // Exact order: a tolerant compare is no strict weak order, which a sort needs.
        const double x = rdF64(a), y = rdF64(b);
        const bool nx = x != x, ny = y != y;
        if (nx || ny) return nx == ny ? 0 : (nx ? 1 : -1);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    return rcCmpValues(stmt, storageClass, 0, a, 0, b, 0, 0);
}

int rcSwpTieBreak(int16_t storageClass, int nullA, const uint8_t* a, int nullB, const uint8_t* b) {
    if (nullA || nullB || !isTextClass(storageClass)) return 0;
    int r = std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int16_t rcSwpCreate(Statement* stmt, Sorter** out) {
    if (!out) return -1;
    *out = nullptr;
    auto* s = new (std::nothrow) Sorter;
    uint8_t* area = new (std::nothrow) uint8_t[kSorterAreaStep]();
    if (!s || !area) {
        delete s;
        delete[] area;
        if (stmt) rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    s->stmt = stmt;
    s->area.reset(area);
    s->areaSize = kSorterAreaStep;
    *out = s;
    return 0;
}

int16_t rcSwpAddColumn(Statement* stmt, Sorter* sorter, int16_t sqlType, uint32_t precision,
                       uint32_t length) {
    if (!sorter) return -1;
    SortColumn c;
    if (sorter->totalBytes > 0 || !storageOf(sqlType, length, &c.storageClass, &c.slotSize)) {
        rcStmtAddError(stmt ? stmt : sorter->stmt, kMsgDriverNotCapable, 0, nullptr);
        return -1;
    }
    c.sqlType = sqlType;
    c.length = length;
    c.offset = sorter->recordLength;
    c.precision = precision;
    if (uint64_t{sorter->recordLength} + slotSpan(c) > 0x7FFFFFFFu) {
        rcStmtAddError(stmt ? stmt : sorter->stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    try {
        sorter->columns.push_back(c);
    } catch (const std::bad_alloc&) {
        rcStmtAddError(stmt ? stmt : sorter->stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }
    sorter->recordLength += slotSpan(c);
    sorter->columnCount = static_cast<uint32_t>(sorter->columns.size());
    return 0;
}

int16_t rcSwpMarkKey(Sorter* sorter, uint16_t keyNumber, uint16_t column, int descending) {
    if (!sorter || column >= sorter->columns.size()) return -1;
    SortColumn& c = sorter->columns[column];
    if (!(c.flags & kSortKey)) ++sorter->keyCount;
    c.flags = static_cast<uint16_t>(kSortKey | (descending ? kSortDescending : 0));
    c.keyNumber = static_cast<int16_t>(keyNumber);
    return 0;
}

SortColumn* rcSwpKeyColumn(Sorter* sorter, uint16_t keyNumber) {
    if (!sorter) return nullptr;
    for (SortColumn& c : sorter->columns)
        if ((c.flags & kSortKey) && c.keyNumber == static_cast<int16_t>(keyNumber)) return &c;
    return nullptr;
}

int16_t rcSwpPutValue(Sorter* sorter, const void* value, uint16_t column, int isNull) {
    if (!sorter || column >= sorter->columns.size()) return -1;
    const SortColumn& c = sorter->columns[column];
    uint32_t length = c.length;
    if ((c.sqlType == SQL_VARCHAR || c.sqlType == SQL_LONGVARCHAR ||
         isNumericTextClass(c.sqlType)) &&
        value && !isNull)
        length = static_cast<uint32_t>(std::strlen(static_cast<const char*>(value)));
    return rcSwpPutValueLen(sorter, value, length, column, isNull);
}

int16_t rcSwpPutValueLen(Sorter* sorter, const void* value, uint32_t length, uint16_t column,
                         int isNull) {
    if (!sorter) return -1;
    Statement* stmt = sorter->stmt;
    if (sorter->sorted || sorter->failed || column != sorter->nextColumn ||
        column >= sorter->columns.size() ||
        (!value && !isNull &&
         (length > 0 || !(isTextClass(sorter->columns[column].sqlType) ||
                          isBinaryClass(sorter->columns[column].sqlType))))) {
        rcStmtAddError(stmt, kMsgFunctionSequence, 0, nullptr);
        return -1;
    }
    const SortColumn& c = sorter->columns[column];
    const uint32_t span = slotSpan(c);
    try {
        if (toAppendPosition(sorter) != 0 || makeRoom(sorter, span) != 0) return -1;
    } catch (const std::bad_alloc&) {
        rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
        return -1;
    }

    uint8_t* nullWord = sorter->area.get() + sorter->writeOffset;
    uint8_t* slot = nullWord + 4;
    std::memset(nullWord, 0, span);
    if (isNull) {
        nullWord[0] = 1;
        writeNullPlaceholder(slot, c);
    } else if (!value) {
        // An empty text or binary value given without bytes: the zero-filled slot.
    } else if (isTextClass(c.sqlType) || isBinaryClass(c.sqlType)) {
        const auto* bytes = static_cast<const uint8_t*>(value);
        uint32_t n = length;
        if (isTextClass(c.sqlType)) {
            // A text stops at its NUL and keeps one inside the slot whatever its length.
            n = static_cast<uint32_t>(std::find(bytes, bytes + length, uint8_t{0}) - bytes);
            n = std::min(n, c.slotSize - 1);
        } else {
            n = std::min(n, c.slotSize);
            nullWord[1] = static_cast<uint8_t>(n & 0xFF);
            nullWord[2] = static_cast<uint8_t>(n >> 8);
        }
        std::memcpy(slot, bytes, n);
    } else if (c.sqlType == SQL_DATE || c.sqlType == SQL_TIME || c.sqlType == SQL_TIMESTAMP ||
               c.sqlType == c.storageClass) {
        std::memcpy(slot, value, c.slotSize);
    } else {
        int32_t outLength = 0;
        const bool exact = c.storageClass == kEngineNumeric;
        uint16_t msg =
            rcCnvConvert(value, c.sqlType, static_cast<int32_t>(c.length), kCnvModeExpression, slot,
                         c.storageClass, static_cast<int32_t>(c.slotSize),
                         static_cast<int16_t>(exact ? stmt->decimalPrecision : 0),
                         static_cast<int16_t>(exact ? stmt->decimalScale : 0), &outLength);
        if (msg != kMsgOk && msg != kMsgDataTruncated) {
            rcStmtAddError(stmt, msg, 0, nullptr);
            return -1;
        }
    }
    sorter->writeOffset += span;
    sorter->totalBytes += span;
    sorter->loadedEnd = sorter->areaFileOffset + sorter->writeOffset;
    sorter->dirty = 1;
    if (++sorter->nextColumn == sorter->columns.size()) {
        sorter->nextColumn = 0;
        ++sorter->recordCount;
    }
    return 0;
}

int16_t rcSwpSortExec(Sorter* sorter) {
    if (!sorter) return -1;
    Statement* stmt = sorter->stmt;
    rcStmtTraceCall(stmt, 2, "rcSwpSortExec(%ld)", rcTracePtr(sorter));
    int16_t result;
    if (sorter->failed || sorter->nextColumn != 0) {
        rcStmtAddError(stmt, kMsgFunctionSequence, 0, nullptr);
        result = -1;
    } else {
        try {
            if (!sorter->spilled && !(stmt->engine.switches & kSwNoOptSort))
                result = sortInMemory(sorter);
            else
                result = sortExternal(sorter);
        } catch (const std::bad_alloc&) {
            rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
            result = -1;
        }
        if (result != 0 && sorter->spilled && !sorter->failed) markFailed(sorter);
    }
    if (result == 0) sorter->sorted = 1;
    rcStmtTraceReturn(stmt, 2, "rcSwpSortExec", result);
    return result;
}

int16_t rcSwpFetch(Sorter* sorter, int16_t direction) {
    if (!sorter || sorter->recordCount == 0) return 100;
    const int32_t last = static_cast<int32_t>(sorter->recordCount) - 1;
    switch (direction) {
        case kSwpFirst: sorter->current = 0; return 0;
        case kSwpNext:
            if (sorter->current >= last) return 100;
            ++sorter->current;
            return 0;
        case kSwpPrevious:
            if (sorter->current > 0)
                --sorter->current;
            else
                sorter->current = 0;
            return 0;
        default: return 0;
    }
}

int16_t rcSwpSeek(Sorter* sorter, int32_t record) {
    if (!sorter || record < 0 || static_cast<uint32_t>(record) >= sorter->recordCount) return -1;
    sorter->current = record;
    return 0;
}

int32_t rcSwpCurrentRecord(const Sorter* sorter) { return sorter ? sorter->current : -1; }

int16_t rcSwpGetColumn(Sorter* sorter, uint16_t column, void* buffer, uint32_t bufferLength,
                       int16_t cType, uint32_t* isNull, int32_t* outLength) {
    if (!sorter) return -1;
    Statement* stmt = sorter->stmt;
    if (isNull) *isNull = 0;
    if (column >= sorter->columns.size() || sorter->current < 0 ||
        static_cast<uint32_t>(sorter->current) >= sorter->recordCount) {
        rcStmtAddError(stmt, kMsgFunctionSequence, 0, nullptr);
        return -1;
    }
    const SortColumn& c = sorter->columns[column];
    const uint8_t* nullWord = recordAt(sorter, sorter->current);
    if (!nullWord) return -1;
    nullWord += c.offset;
    const uint8_t* slot = nullWord + 4;
    if (nullWord[0] == 1) {
        if (isNull) *isNull = 1;
        if (outLength) *outLength = -1;
        return 0;
    }
    int16_t source = c.storageClass;
    if (c.sqlType == SQL_DATE || c.sqlType == SQL_TIME || c.sqlType == SQL_TIMESTAMP)
        source = c.sqlType;
    int32_t sourceLength = static_cast<int32_t>(c.slotSize);
    if (isTextClass(source))
        sourceLength =
            static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(slot), c.slotSize));
    else if (isBinaryClass(source))
        sourceLength = static_cast<int32_t>(binaryLengthOf(nullWord));
    const int16_t target = cType == kSwpStoredType ? c.sqlType : cType;
    const bool exact = target == SQL_DECIMAL || target == SQL_NUMERIC || target == kEngineNumeric;
    int32_t length = 0;
    uint16_t msg = rcCnvConvert(slot, source, sourceLength, kCnvModeExpression, buffer, target,
                                static_cast<int32_t>(bufferLength),
                                static_cast<int16_t>(exact ? stmt->decimalPrecision : 0),
                                static_cast<int16_t>(exact ? stmt->decimalScale : 0), &length);
    if (outLength) *outLength = length;
    if (msg == kMsgOk) return 0;
    rcStmtAddError(stmt, msg, 0, nullptr);
    return (msg == kMsgDataTruncated || msg == kMsgStringRightTruncation) ? 1 : -1;
}

void rcSwpFree(Sorter* sorter) {
    if (!sorter) return;
    dropSpillFile(sorter);
    rcFmFreeList(sorter->holder);
    delete sorter;
}

int16_t rcSwpOpenLongFile(Statement* stmt, std::string* path) {
    if (!path) return -1;
    uint32_t rc = kFmNoMemory;
    try {
        const std::string dir = rcFmTempDirectory();
        rc = rcFmTempNameInDir(nullptr, dir.c_str(), kFmTempPrefix, path);
    } catch (const std::bad_alloc&) {
    }
    if (rc != kFmOk) {
        postFmError(stmt, kMsgSortOpenError, rc);
        return -1;
    }
    return 0;
}

uint32_t rcSwpMemorySetting() {
    char value[kOdbcIniBufferSize];
    const int32_t n = rcOdbcIniRead("TovekEngineOptions", "SortMemory", value, sizeof value);
    if (n <= 0 || n > 9) return kSorterAreaLimit;
    uint32_t kb = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (value[i] < '0' || value[i] > '9') return kSorterAreaLimit;
        kb = kb * 10 + static_cast<uint32_t>(value[i] - '0');
    }
    return std::clamp<uint32_t>(kb, 16, kSorterAreaLimitMaxKb) * 1024;
}

void rcSwpSetMemoryBudget(Sorter* sorter, uint32_t areaLimit, uint32_t externalBudget) {
    if (!sorter) return;
    sorter->areaLimit = std::max(areaLimit, kSorterAreaStep);
    sorter->externalBudget = externalBudget;
}
