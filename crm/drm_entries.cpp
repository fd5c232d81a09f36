// The DRM entry points: each checks its handles among the live ones, calls its worker and,
// when the result is not 0 and the module-log switch is on, writes the module error log.
#include "crm/drm_entries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "crm/btrieve_gateway.h"
#include "crm/column_data.h"
#include "crm/database.h"
#include "crm/keys_fetch.h"
#include "crm/module_error_log.h"
#include "crm/process_state.h"
#include "crm/record_access.h"
#include "crm/record_write.h"
#include "crm/session.h"
#include "resources/string_table.h"

namespace {

// The level belongs to the process, not to a session. DrmSetOption writes it after its check for 0
// to 4, and DrmGetInfo reports it as item 115.
int16_t g_transactionLevel = 0;

// Identity of the pointer decides, so a null must be refused before this test, as
// checkSessionOrGlobal does.
bool isGlobal(const IsamSession* s) { return s == DrmGlobalSession(); }

// 0 when the session is live; -1104 otherwise.
int checkSession(const IsamSession* s) { return SessionIsLive(s) ? 0 : kSessionInvalid; }
// The entries that accept a global call: 0 for the global session or a live one.
int checkSessionOrGlobal(const IsamSession* s) {
    if (!s) return kSessionInvalid;
    return isGlobal(s) || SessionIsLive(s) ? 0 : kSessionInvalid;
}
// The session, then the context among the session's live ones.
int checkTable(const IsamSession* s, const IsamDatabase* db) {
    // The session comes first because the context is then looked up among that session's own; a
    // bad session therefore hides a bad context in the result.
    if (int rc = checkSession(s)) return rc;
    return DatabaseIsLive(db, s) ? 0 : kDatabaseInvalid;
}
// A live object; of the session when one is given.
bool objectLive(const IsamSession* s, const IsamCursor* object) {
    // The pointer itself must be known as live before object->database is read, since a closed
    // object's memory may be gone.
    if (!ObjectIsLive(object)) return false;
    return !s || DatabaseIsLive(object->database, s);
}
int checkObject(const IsamSession* s, const IsamCursor* object) {
    if (int rc = checkSession(s)) return rc;
    return objectLive(s, object) ? 0 : kObjectInvalid;
}
// The list entries hand out IsamCursor objects too, so being live is not enough here: the kind
// keeps those objects from workers that expect a table's cursor.
int checkCursor(const IsamSession* s, const IsamCursor* object) {
    if (int rc = checkObject(s, object)) return rc;
    return object->kind == kObjectCursor ? 0 : kObjectInvalid;
}
// The entries that ignore their session: the cursor alone must be live.
int checkCursorOnly(const IsamCursor* object) {
    // The null session makes objectLive skip the test of the owning database.
    return objectLive(nullptr, object) && object->kind == kObjectCursor ? 0 : kObjectInvalid;
}

// Delivers a text: its length as out; cut to the buffer (1006) when it does not fit with its
// NUL.
int deliverText(const std::string& text, char* buffer, uint32_t length, uint32_t* outLength) {
    // A text of 10 characters needs 11 bytes. With a length of 11 it is copied with its NUL and
    // outLength is 10; with a length of 8 the first 8 characters fill the buffer without a NUL,
    // outLength is 8 and the result is kDataTruncated. A reader of a cut text must therefore go by
    // the length.
    uint32_t n = static_cast<uint32_t>(text.size());
    if (outLength) *outLength = n;
    if (!buffer || n + 1 > length) {
        if (buffer && length) std::memcpy(buffer, text.data(), std::min(n, length));
        if (outLength) *outLength = length;
        return kDataTruncated;
    }
    std::memcpy(buffer, text.c_str(), n + 1);
    return 0;
}

// Shifts the code into the string table's range: -4999 becomes 0 and -4000 becomes 999.
// DrmGetErrorText refuses codes outside that range first, which keeps the sum from going negative
// before the cast. A code without a string gives an empty text, not an error.
std::string messageText(int32_t code, size_t maximum) {
    const char* text = rcStringTableFind(static_cast<uint32_t>(code + 4999));
    std::string s = text ? text : "";
    if (s.size() > maximum) s.resize(maximum);
    return s;
}

// Gives the difference of the first two bytes that differ after upper-casing, so the sign orders
// the values. The loop runs to the longer length: "ab" against "ABC" meets 0 against 67 at the
// third byte and gives -67. A null pointer compares as an empty value.
int16_t compareNoCase(const uint8_t* a, uint16_t lengthA, const uint8_t* b, uint16_t lengthB) {
    uint16_t n = std::max(lengthA, lengthB);
    for (uint16_t i = 0; i < n; ++i) {
        // Bytes past a value's length count as NUL.
        uint8_t x = (a && i < lengthA) ? rcCpUpper(a[i]) : 0;
        uint8_t y = (b && i < lengthB) ? rcCpUpper(b[i]) : 0;
        if (x != y) return static_cast<int16_t>(x - y);
        // Both bytes are NUL here, as unequal ones have returned above. The values end at this
        // point, and whatever follows the NUL in either of them does not count.
        if (x == 0) break;
    }
    return 0;
}

// The kind decides how DrmGetInfo writes an item and which size it reports: 4 bytes, 2 bytes or a
// text with its NUL.
enum class InfoKind { k32, k16, kText };
// A number is held in value and a text in text; the other field is unused for that kind. The texts
// are string literals, so nothing has to be freed.
struct InfoItem {
    InfoKind kind;
    uint32_t value;
    const char* text;
};

// Maps an item number to its answer. False means the number is unknown, leaves info as it was and
// becomes kDrmBadParameter in DrmGetInfo. Item 6 is unknown here because DrmGetInfo answers it
// before calling.
bool infoItem(uint32_t item, InfoItem* info) {
    switch (item) {
        case 1: *info = {InfoKind::k32, 0, nullptr}; return true;
        case 2: *info = {InfoKind::kText, 0, "PLRBTRV.DLL"}; return true;
        case 3:
        case 4: *info = {InfoKind::k32, 1, nullptr}; return true;
        case 100: *info = {InfoKind::k32, 0, nullptr}; return true;
        case 101: *info = {InfoKind::k32, 28, nullptr}; return true;
        case 102:
        case 103: *info = {InfoKind::k32, 1, nullptr}; return true;
        case 108: *info = {InfoKind::k16, 255, nullptr}; return true;
        case 109:
        case 110: *info = {InfoKind::k16, 64, nullptr}; return true;
        case 112: *info = {InfoKind::kText, 0, "PELORINTH"}; return true;
        case 113: *info = {InfoKind::kText, 0, "1.00B"}; return true;
        case 114: *info = {InfoKind::kText, 0, "DATABASE"}; return true;
        // The one answer that is not a constant: it follows the last level set through
        // DrmSetOption.
        case 115:
            *info = {InfoKind::k16, static_cast<uint16_t>(g_transactionLevel), nullptr};
            return true;
        case 116: *info = {InfoKind::k32, 31, nullptr}; return true;
        case 117: *info = {InfoKind::k32, 2, nullptr}; return true;
        case 120: *info = {InfoKind::k32, 1, nullptr}; return true;
        default:
            // These numbers are accepted with a 32-bit zero, which a caller can tell from a
            // refusal: item 130 gives 0, item 131 gives kDrmBadParameter.
            if ((item >= 104 && item <= 107) || item == 111 || item == 118 || item == 119 ||
                (item >= 121 && item <= 130)) {
                *info = {InfoKind::k32, 0, nullptr};
                return true;
            }
            return false;
    }
}

}  // namespace

int16_t DrmTransactionLevel() { return g_transactionLevel; }

bool DrmCodePageKnown(uint32_t cp) {
    static const uint32_t known[] = {
        37,    437,   500,   708,   720,   737,   775,   850,   852,   855,   857,   858,   860,
        861,   862,   863,   864,   865,   866,   869,   870,   874,   875,   932,   936,   949,
        950,   1026,  1047,  1250,  1251,  1252,  1253,  1254,  1255,  1256,  1257,  1258,  1361,
        10000, 10001, 10006, 10007, 10029, 10079, 10081, 20127, 20866, 20932, 21866, 28591, 28592,
        28593, 28594, 28595, 28596, 28597, 28598, 28599, 28603, 28605, 65000, 65001};
    // The search is linear, so the table does not depend on its order.
    return std::find(std::begin(known), std::end(known), cp) != std::end(known);
}

// Sessions: DrmBeginSession and DrmEndSession are the session module's own.

int DrmOpenTable(IsamSession* session, const char*, IsamDatabase** table, uint32_t) {
    // Nothing is written to table here when the session is refused. DatabaseOpen works on the
    // session's own databases field, the one that DrmCloseTable hands to DatabaseClose.
    int rc = checkSession(session);
    if (rc == 0) rc = DatabaseOpen(session, &session->databases, table, &session->login);
    return ModuleResult(kModOpenTable, rc);
}

// A session without databases and a context that is not live in it give the same result,
// kDatabaseInvalid. The databases pointer is tested before anything is passed to DatabaseClose.
int DrmCloseTable(IsamSession* session, IsamDatabase* table) {
    int rc = checkSession(session);
    if (rc == 0)
        rc = session->databases && DatabaseIsLive(table, session)
                 ? DatabaseClose(session->databases, table)
                 : kDatabaseInvalid;
    return ModuleResult(kModCloseTable, rc);
}

// The second text and the number after it are ignored; the worker gets 0 as its fourth argument
// whatever the caller passes.
int DrmOpenCursor(IsamSession* session, IsamDatabase* table, const char* tableName, const char*,
                  uint32_t, IsamCursor** object) {
    int rc = checkTable(session, table);
    if (rc == 0) rc = CursorOpen(session, table, tableName, 0, object);
    return ModuleResult(kModOpenCursor, rc);
}

// Takes an object of whatever kind, so the lists opened by the entries below are closed here as
// well as table cursors. checkCursor would refuse those lists.
int DrmCloseCursor(IsamSession* session, IsamCursor* object) {
    int rc = checkSession(session);
    if (rc == 0) rc = objectLive(session, object) ? ObjectClose(session, object) : kObjectInvalid;
    return ModuleResult(kModCloseCursor, rc);
}

// The caller supplies the record buffer, and its size is checked here before the worker sees it. A
// null record and one below the list's record size both give kDatabaseBufferSmall. The other list
// entries and DrmGetTableStats follow the same pattern, each with its own size constant.
int DrmOpenTableList(IsamSession* session, IsamDatabase* table, uint8_t* record, uint32_t size,
                     IsamCursor** object) {
    int rc = checkTable(session, table);
    if (rc == 0)
        rc = record && size >= kTableListRecordSize ? TableListOpen(table, record, size, object)
                                                    : kDatabaseBufferSmall;
    return ModuleResult(kModOpenTableList, rc);
}

// The list is opened on a table's cursor rather than on a context, so the cursor must be live in
// this session and of the cursor kind.
int DrmOpenColumnList(IsamSession* session, IsamCursor* cursor, uint8_t* record, uint32_t size,
                      IsamCursor** object) {
    int rc = checkCursor(session, cursor);
    if (rc == 0)
        rc = record && size >= kColumnListRecordSize ? ColumnListOpen(cursor, record, size, object)
                                                     : kDatabaseBufferSmall;
    return ModuleResult(kModOpenColumnList, rc);
}

// The index number goes to the worker as it came, null included; DrmSetIndex, by contrast, turns a
// null into an empty text.
int DrmOpenIndexList(IsamSession* session, IsamCursor* cursor, const char* indexNumber,
                     uint8_t* record, uint32_t size, IsamCursor** object) {
    int rc = checkCursor(session, cursor);
    if (rc == 0)
        rc = record && size >= kIndexListRecordSize
                 ? IndexListOpen(cursor, indexNumber, record, size, object)
                 : kDatabaseBufferSmall;
    return ModuleResult(kModOpenIndexList, rc);
}

int DrmOpenTypeInfoList(IsamSession* session, IsamDatabase* table, uint8_t* record, uint32_t size,
                        IsamCursor** object) {
    int rc = checkTable(session, table);
    if (rc == 0)
        rc = record && size >= kTypeInfoRecordSize ? TypeInfoListOpen(table, record, size, object)
                                                   : kDatabaseBufferSmall;
    return ModuleResult(kModOpenTypeInfoList, rc);
}

// The statistics go into the caller's record within this one call; there is no list object to
// fetch from or to close.
int DrmGetTableStats(IsamSession* session, IsamCursor* cursor, uint8_t* record, uint32_t size) {
    int rc = checkCursor(session, cursor);
    if (rc == 0)
        rc = record && size >= kTableStatsRecordSize ? TableStatsGet(cursor, record, size)
                                                     : kDatabaseBufferSmall;
    return ModuleResult(kModGetTableStats, rc);
}

int DrmSetIndex(IsamSession* session, IsamCursor* cursor, const char* indexNumber) {
    int rc = checkCursor(session, cursor);
    if (rc == 0) rc = IsamSetIndex(cursor, indexNumber ? indexNumber : "");
    return ModuleResult(kModSetIndex, rc);
}

// The session argument is ignored and a bad one goes unnoticed. A null value is refused only when
// a length comes with it; null with length 0 reaches the worker.
int DrmMakeKey(IsamSession*, IsamCursor* cursor, const void* value, uint32_t length,
               uint32_t first) {
    int rc = checkCursorOnly(cursor);
    if (rc == 0)
        rc = length && !value ? kDrmBadParameter : IsamMakeKey(cursor, value, length, first);
    return ModuleResult(kModMakeKey, rc);
}

int DrmSeek(IsamSession*, IsamCursor* cursor, uint32_t mode) {
    int rc = checkCursorOnly(cursor);
    if (rc == 0) rc = IsamSeek(cursor, mode);
    return ModuleResult(kModSeek, rc);
}

// Serves table cursors and lists alike, since checkObject does not look at the kind. Directions 0
// and 0x80000000 both mean the first row, kFetchNext means the next one, and other values are
// refused before FetchDispatch is reached.
int DrmFetch(IsamSession* session, IsamCursor* object, uint32_t direction) {
    int rc = checkObject(session, object);
    if (rc == 0) {
        if (direction == 0 || direction == 0x80000000u)
            rc = FetchDispatch(object, kFetchFirst);
        else if (direction == kFetchNext)
            rc = FetchDispatch(object, kFetchNext);
        else
            rc = kDrmBadParameter;
    }
    return ModuleResult(kModFetch, rc);
}

// Like DrmMakeKey and DrmSeek, this and DrmGotoBookmark look at the cursor alone, so they work
// whatever session is passed.
int DrmGetBookmark(IsamSession*, IsamCursor* cursor, uint8_t* buffer, uint32_t length,
                   uint32_t* outLength) {
    int rc = checkCursorOnly(cursor);
    if (rc == 0) rc = IsamGetBookmark(cursor, buffer, length, outLength);
    return ModuleResult(kModGetBookmark, rc);
}

int DrmGotoBookmark(IsamSession*, IsamCursor* cursor, const uint8_t* bookmark, uint32_t length) {
    int rc = checkCursorOnly(cursor);
    if (rc == 0) rc = IsamGotoBookmark(cursor, bookmark, length);
    return ModuleResult(kModGotoBookmark, rc);
}

// DrmModule has no number for this entry, so its result is returned directly and not passed to
// ModuleResult. The same holds for DrmHoldWrite, DrmBeginStatement and DrmEndStatement.
int DrmRecordStamp(IsamSession*, IsamCursor* cursor, uint64_t* stamp) {
    int rc = checkCursorOnly(cursor);
    // The handle must be present before its position block is read below. A null stamp shares the
    // result kObjectInvalid.
    if (rc == 0 && (!stamp || !cursor->handle)) rc = kObjectInvalid;
    if (rc == 0) *stamp = BtrvPositionStamp(cursor->handle->posBlock);
    return rc;
}

int DrmGetData(IsamSession* session, IsamCursor* object, uint32_t columnOrAttribute,
               uint8_t* buffer, uint32_t length, uint32_t* outLength, const uint8_t* state) {
    int rc = checkObject(session, object);
    // The state block begins with a 32-bit size. It is compared with kLongStateSize first, so that
    // a shorter block is refused before the dispatch gets it; a null state is allowed.
    if (rc == 0 && state && rdU32(state) < kLongStateSize) rc = kDrmBadParameter;
    // A null buffer with length 0 is let through, so the dispatch can be called without room for
    // data.
    if (rc == 0 && !buffer && length) rc = kDrmBadParameter;
    if (rc == 0) rc = GetDataDispatch(object, columnOrAttribute, buffer, length, outLength, state);
    return ModuleResult(kModGetData, rc);
}

int DrmSetData(IsamSession* session, IsamCursor* cursor, uint32_t column, const void* value,
               uint32_t length, uint32_t reserved, uint32_t nullFlag) {
    int rc = checkCursor(session, cursor);
    // The null flag is not passed to the worker; it acts by making the length 0. This has to
    // precede the pointer check: a null value with length 10 is accepted as length 0 when the flag
    // is set, and refused with kDrmBadParameter when it is not.
    if (nullFlag) length = 0;
    if (rc == 0)
        rc = length && !value ? kDrmBadParameter
                              : IsamSetData(cursor, column, value, length, reserved);
    return ModuleResult(kModSetData, rc);
}

// The mode is checked here, so PrepareUpdate is reached with kPrepareInsert or kPrepareUpdate and
// no other value.
int DrmPrepareUpdate(IsamSession* session, IsamCursor* cursor, uint32_t mode) {
    int rc = checkCursor(session, cursor);
    if (rc == 0)
        rc = mode == kPrepareInsert || mode == kPrepareUpdate ? PrepareUpdate(cursor, mode)
                                                              : kDrmBadParameter;
    return ModuleResult(kModPrepareUpdate, rc);
}

int DrmUpdate(IsamSession* session, IsamCursor* cursor) {
    int rc = checkCursor(session, cursor);
    if (rc == 0) rc = RecordWrite(cursor);
    return ModuleResult(kModUpdate, rc);
}

int DrmDeleteRecord(IsamSession* session, IsamCursor* cursor) {
    int rc = checkCursor(session, cursor);
    if (rc == 0) rc = RecordDeleteCurrent(cursor);
    return ModuleResult(kModDeleteRecord, rc);
}

int DrmHoldWrite(IsamSession* session, IsamCursor* cursor, uint32_t hold) {
    int rc = checkCursor(session, cursor);
    return rc == 0 ? WriteHold(cursor, hold) : rc;
}

int DrmBeginStatement(IsamSession* session) {
    int rc = checkSession(session);
    return rc == 0 ? StatementBegin(session) : rc;
}

int DrmEndStatement(IsamSession* session) {
    int rc = checkSession(session);
    return rc == 0 ? StatementEnd(session) : rc;
}

// Works in two steps: infoItem finds the answer, then the switch writes it by kind. outLength is
// set before the buffer is examined, so a call with a null buffer returns kDatabaseBufferSmall and
// still tells the size. For a refused session or item, outLength is left alone.
int DrmGetInfo(IsamSession* session, uint32_t item, uint8_t* buffer, uint32_t length,
               uint32_t* outLength) {
    int rc = checkSessionOrGlobal(session);
    InfoItem info{};
    if (rc == 0) {
        // Item 6 has a result of its own, kNoCurrentRow, which sets it apart from an unknown
        // number.
        if (item == 6)
            rc = kNoCurrentRow;
        else if (!infoItem(item, &info))
            rc = kDrmBadParameter;
    }
    if (rc == 0) {
        switch (info.kind) {
            case InfoKind::k32:
                if (outLength) *outLength = 4;
                if (!buffer || length < 4)
                    rc = kDatabaseBufferSmall;
                else
                    wrU32(buffer, info.value);
                break;
            case InfoKind::k16:
                if (outLength) *outLength = 2;
                if (!buffer || length < 2)
                    rc = kDatabaseBufferSmall;
                else
                    wrU16(buffer, static_cast<uint16_t>(info.value));
                break;
            case InfoKind::kText: {
                uint32_t n = static_cast<uint32_t>(std::strlen(info.text));
                if (outLength) *outLength = n;
                // The minimum of 4 bytes applies to texts too, and it keeps length - 1 below from
                // wrapping around at length 0.
                if (!buffer || length < 4) {
                    rc = kDatabaseBufferSmall;
                } else {
                    // Leaves a byte for the NUL. "PLRBTRV.DLL" has 11 characters: in a buffer of 8
                    // it becomes "PLRBTRV" and its NUL, with outLength 11 and result 0. Unlike in
                    // deliverText, a cut shows only in outLength exceeding what was copied.
                    uint32_t c = std::min(n, length - 1);
                    std::memcpy(buffer, info.text, c);
                    buffer[c] = 0;
                }
                break;
            }
        }
    }
    return ModuleResult(kModGetInfo, rc);
}

// Options take effect for the global session alone. A live ordinary session gets 0 for whatever
// option it passes, and nothing changes.
int DrmSetOption(IsamSession* session, uint32_t option, uint32_t value) {
    int rc = checkSessionOrGlobal(session);
    if (rc == 0 && isGlobal(session)) {
        switch (option) {
            case 0: {
                // The upper half of the value is dropped and the rest is read as signed:
                // 0x00010002 sets level 2, while 0xFFFF becomes -1 and is refused. A refused value
                // leaves the old level in force.
                int16_t level = static_cast<int16_t>(value & 0xFFFF);
                if (level >= 0 && level <= 4)
                    g_transactionLevel = level;
                else
                    rc = kDrmBadParameter;
                break;
            }
            case 4: break;
            // The code page is checked but not stored.
            case 5: rc = DrmCodePageKnown(value) ? 0 : kDrmBadCodePage; break;
            default: rc = kDrmBadOption;
        }
    }
    return ModuleResult(kModSetOption, rc);
}

// Builds the message from the string table and, for an ordinary session, adds the details that the
// last error left there. Details are cleared as they are used, before the text is delivered, so a
// second call for the same code, even after a truncated first one, no longer has them.
int DrmGetErrorText(IsamSession* session, int32_t code, char* buffer, uint32_t length,
                    uint32_t* outLength) {
    if (int rc = checkSessionOrGlobal(session)) return ModuleResult(kModGetErrorText, rc);
    if (code > -4000 || code < -4999) return ModuleResult(kModGetErrorText, kDrmBadParameter);
    std::string text;
    if (isGlobal(session)) {
        text = messageText(code, kDrmErrorTextMax);
    } else {
        // The message has a smaller limit than the whole text, 254 against 420, which leaves room
        // for the names and the rule codes.
        std::string message = messageText(code, kDrmSessionMessageMax);
        // The column goes before the path. If both are set, this call uses and clears the column,
        // and the path remains for the next call. With column C, message M and subject S the text
        // is " C M S"; without a subject it is " M - C".
        if (session->errorColumn[0]) {
            if (session->errorSubject[0]) {
                text = std::string(" ") + session->errorColumn + " " + message + " " +
                       session->errorSubject;
                session->errorSubject[0] = 0;
            } else {
                text = " " + message + " - " + session->errorColumn;
            }
            session->errorColumn[0] = 0;
        } else if (session->errorPath[0]) {
            text = " " + message + " - " + session->errorPath;
            session->errorPath[0] = 0;
        } else {
            text = message;
        }
        if (session->lastRuleCode != 0 || session->lastRuleError != 0) {
            // The fixed characters take 18 bytes and the two numbers at most 11 and 20, so with
            // the NUL 50 of the 64 bytes suffice.
            char tail[64];
            std::snprintf(tail, sizeof tail, " (Rcode:%d) (Ecode:%ld)",
                          static_cast<int>(session->lastRuleCode),
                          static_cast<long>(session->lastRuleError));
            text += tail;
            session->lastRuleCode = 0;
            session->lastRuleError = 0;
        }
        // The cut comes after the tail is added, so an overlong text loses its rule codes first.
        if (text.size() > kDrmErrorTextMax) text.resize(kDrmErrorTextMax);
    }
    return ModuleResult(kModGetErrorText, deliverText(text, buffer, length, outLength));
}

// Needs no live session, ignores the two unnamed numbers and returns 0; the order is told by the
// sign of result, which may be null.
int DrmCompareValues(IsamSession*, const void* value1, uint16_t length1, uint32_t,
                     const void* value2, uint16_t length2, uint32_t, int32_t* result) {
    int16_t r = compareNoCase(static_cast<const uint8_t*>(value1), length1,
                              static_cast<const uint8_t*>(value2), length2);
    if (result) *result = r;
    return 0;
}

// This entry and the ones down to DrmCheckSelectColumn refuse the call without looking at an
// argument: no handle is checked and no log is written.
int DrmAddIndexColumn(void*, void*, void*, void*, void*) { return kDrmNotSupported; }
int DrmCreateTable(void*, void*, void*, void*, void*, void*, void*) { return kDrmNotSupported; }
int DrmCreateIndex(void*, void*, void*, void*) { return kDrmNotSupported; }
int DrmDropTable(void*, void*, void*) { return kDrmNotSupported; }
int DrmDropIndex(void*, void*, void*) { return kDrmNotSupported; }
int DrmJoinStatistics(void*, void*, void*, void*) { return kDrmNotSupported; }
int DrmSetFilter(void*, void*, void*, void*) { return kDrmNotSupported; }
int DrmCheckSelectColumn(void*, void*, void*, void*, void*) { return kDrmNotSupported; }
// From here on the entries report success without doing anything. Arguments meant to receive a
// value stay as they were, so a caller has to set them beforehand.
int DrmTransact(void*, void*) { return 0; }
int DrmOpenForeignKeyList(void*, void*, void*, void*, void*) { return 0; }
int DrmOpenTablePrivilegeList(void*, void*, void*, void*) { return 0; }
int DrmOpenColumnPrivilegeList(void*, void*, void*, void*, void*) { return 0; }
int DrmPrepareHint(void*, void*) { return 0; }
int DrmListProcedures(void*, void*, void*) { return 0; }
int DrmEvalPredicate(void*, void*, void*, void*, void*) { return 0; }
int DrmOpenProcedureList(void*, void*, void*, void*) { return 0; }
int DrmOpenProcColumnList(void*, void*, void*, void*) { return 0; }
int DrmOpenProcedure(void*, void*, void*, void*) { return 0; }
int DrmCallProcedure(void*, void*, void*, void*) { return 0; }
int DrmViewCreate(void*, void*, void*, void*, void*, void*) { return 0; }
int DrmViewDrop(void*, void*, void*) { return 0; }
int DrmViewRead(void*, void*, void*, void*, void*, void*, void*, void*, void*) { return 0; }
