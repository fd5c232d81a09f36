// Keys, seeks, fetches and bookmarks of cursors and catalog objects.
#include "crm/keys_fetch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "crm/dictionary.h"
#include "crm/hidden_runs.h"
#include "crm/lock_records.h"
#include "crm/owner_records.h"
#include "crm/record_access.h"
#include "crm/rule_interpreter.h"
#include "crm/storage_values.h"

namespace {

// Builds search keys, positions Btrieve cursors and moves them from one visible row to the next,
// with simpler row counters for the catalog lists. Keyed access runs in a fixed order:
// IsamSetIndex picks the key, IsamMakeKey adds one segment per call, then IsamSeek or a first
// CursorFetch reads. These steps share the cursor's key buffer, keyBuilt, btrieveKey and
// nextOperation. Both ways of reading end in CursorFetchVisible, which reads on with nextOperation
// until a record may be shown. Bookmarks bypass the keys and use the file position, but a record
// reached that way must still pass the fetch rules.
constexpr uint16_t kOpGetEqual = 5;
constexpr uint16_t kOpGetGreaterOrEqual = 9;
constexpr uint16_t kOpGetFirst = 12;
constexpr uint16_t kOpStepFirst = 33;
constexpr uint16_t kOpGetPosition = 22;
constexpr uint16_t kOpGetDirect = 23;
constexpr uint32_t kCategoryCodeOffset = 26;
constexpr uint16_t kHiddenCategoryCode = 60000;
constexpr uint16_t kLockNameSize = 24;
constexpr uint16_t kCategoryValueColumn = 4;
constexpr uint16_t kTextKeyPart = 40;

bool nameIs(const IsamCursor* cursor, const char* name) {
    return cursor && rcCpCompareNoCaseN(cursor->tableName, name, kTableNameSize) == 0;
}

// Without a loaded dictionary the result is 255, which the CursorIs tests then compare with the
// cursor's file number.
uint8_t headerFile(DictFileRole role) {
    const DictionaryView& view = DictView();
    return view.base ? DictHeaderSpecialFile(view.base, role) : 255;
}

const uint8_t* clientId(const IsamCursor* cursor) {
    return cursor->database && cursor->database->session ? cursor->database->session->clientId
                                                         : nullptr;
}

// One read of the cursor's file into its record buffer with its key buffer and key number.
int readRecord(IsamCursor* cursor, uint16_t operation) {
    if (!cursor->handle || !cursor->record) return kObjectInvalid;
    // The length is set again for every read because BtrvOpFile takes it by pointer and may change
    // it.
    uint16_t length = static_cast<uint16_t>(cursor->recordLength);
    return BtrvOpFile(clientId(cursor), operation, cursor->handle->posBlock, cursor->record,
                      &length, cursor->key, static_cast<int8_t>(cursor->btrieveKey));
}

// In a category table the Btrieve key depends on the kind of value, so a date category is read
// along key 3 and a number category along key 2; a kind not named here uses key 4.
uint8_t categoryKeyNumber(uint8_t valueKind) {
    switch (valueKind) {
        case kCategoryList: return 1;
        case kCategoryDate: return 3;
        case kCategoryNumber: return 2;
        default: return 4;
    }
}

// A missing record, or one shorter than 28 bytes, counts as category 0, so the two bytes at offset
// 26 are not read past the end.
uint16_t recordCategory(const IsamCursor* cursor) {
    return cursor->record && cursor->recordLength >= kCategoryCodeOffset + 2
               ? rdU16(cursor->record + kCategoryCodeOffset)
               : 0;
}

}  // namespace

// The longest source a conversion into the field accepts.
uint16_t StorageSourceCapacity(uint8_t storageType, bool trueDate, uint16_t fieldSize) {
    switch (storageType) {
        case 1: return trueDate ? kTrueDateSize : kDateTextSize + 1;
        case 9: return kTimeTextSize;
        case 2:
        case 3: return 8;
        case 4:
        case 5:
        case 14:
        case 15: return 4;
        case 6:
        // One byte is kept back for the NUL, so a 40-byte field accepts 39 characters. A size of 0
        // is handled apart because 0 - 1 would wrap to 65535.
        case 11: return fieldSize ? static_cast<uint16_t>(fieldSize - 1) : 0;
        default: return fieldSize;
    }
}

bool CursorIsSecurityGroup(const IsamCursor* cursor) {
    return cursor && cursor->file == headerFile(kDictRoleUsers) && nameIs(cursor, "SECURITY_GROUP");
}
bool CursorIsSequence(const IsamCursor* cursor) {
    // Only the first letter of the table name is tested, in either case; the file number does the
    // rest.
    return cursor && cursor->file == headerFile(kDictRoleCounters) &&
           rcCpUpper(static_cast<uint8_t>(cursor->tableName[0])) == 'S';
}
bool CursorIsLockTable(const IsamCursor* cursor) {
    return cursor && cursor->file == headerFile(kDictRoleLocks) && nameIs(cursor, "SOFTLOCK");
}
bool CursorIsCompany(const IsamCursor* cursor) { return nameIs(cursor, "COMPANY"); }
bool CursorIsPeople(const IsamCursor* cursor) { return nameIs(cursor, "PEOPLE"); }
// The last two dictionary tables qualify: with lastTable 20 these are 19 and 20. Tables above that
// are category tables, see CursorIsCategory.
bool CursorIsCombined(const IsamCursor* cursor) {
    const DictionaryView& view = DictView();
    return cursor && view.lastTable &&
           (cursor->table == view.lastTable || cursor->table + 1 == view.lastTable);
}
bool CursorIsCategory(const IsamCursor* cursor) {
    return cursor && cursor->table > DictView().lastTable;
}

// currentKey counts from 1 through the whole dictionary key list, with 0 for no index, so 15 is
// the entry at position 14. Callers must handle nullptr.
const DictRecord* CursorCurrentKey(const IsamCursor* cursor) {
    const DictionaryView& view = DictView();
    if (!cursor || cursor->currentKey == 0 || !view.keys || cursor->currentKey > view.keyCount)
        return nullptr;
    return view.keys + (cursor->currentKey - 1);
}

// The index number arrives as decimal text and counts the cursor's own keys from 1. Null or empty
// text selects no index. Either way the key buffer is cleared, so a key must be built after the
// index is chosen, not before.
int IsamSetIndex(IsamCursor* cursor, const char* indexNumber) {
    if (indexNumber && indexNumber[0]) {
        uint32_t n = 0;
        for (const char* p = indexNumber; *p; ++p) {
            // Testing n before it is multiplied keeps it at 655359 or less, so a long run of
            // digits cannot wrap round to a valid index number.
            if (*p < '0' || *p > '9' || n > 65535) return kKeyNoIndex;
            n = n * 10 + static_cast<uint32_t>(*p - '0');
        }
        if (cursor->keyCount == 0 || n == 0 || n > cursor->keyCount) return kKeyNoIndex;
        // firstKey is the zero-based start of the table's keys: with firstKey 12, index 3 becomes
        // currentKey 15.
        cursor->currentKey = static_cast<uint16_t>(cursor->firstKey + n);
        const DictRecord* key = CursorCurrentKey(cursor);
        if (!key) {
            cursor->currentKey = 0;
            return kKeyNoIndex;
        }
        cursor->btrieveKey = DictKeyBtrieveKey(key);
        cursor->indexFlags = DictKeyFlags(key);
        // For category tables the dictionary's key number only tells key 0 from the others; the
        // value kind decides which other key is really used.
        if (CursorIsCategory(cursor) && cursor->btrieveKey != 0)
            cursor->btrieveKey = categoryKeyNumber(cursor->category.valueKind);
        cursor->keyBuilt = 0;
        cursor->currentSegment = 0;
    } else {
        cursor->currentKey = 0;
        cursor->btrieveKey = 0;
        cursor->indexFlags = 0;
    }
    std::memset(cursor->key, 0, kKeyBufferSize);
    return 0;
}

// Each call appends one segment at keyBuilt. first equal to 1 starts a new key, any other value
// goes on to the next segment, so the values must come in segment order. A key of three segments
// takes three calls and answers a fourth with kKeyComplete.
int IsamMakeKey(IsamCursor* cursor, const void* value, uint32_t length, uint32_t first) {
    const DictRecord* key = cursor->keyCount ? CursorCurrentKey(cursor) : nullptr;
    if (!key) return kKeyNoIndex;
    if (first == 1) {
        cursor->currentSegment = 0;
        cursor->keyBuilt = 0;
        std::memset(cursor->key, 0, kKeyBufferSize);
        // The bytes from 26 on lie behind the 24-byte name and the u16 that IsamSeek takes from
        // this key. They are preset here because the buffer was just cleared.
        if (CursorIsLockTable(cursor)) wrU16(cursor->key + 26, 65535);
        if (CursorIsCategory(cursor) && cursor->category.valueKind == kCategoryNumber &&
            cursor->btrieveKey == 2)
            std::memset(cursor->key + 2, 255, 8);
    } else {
        // IndexListFetch leaves kNoSegment behind when it runs off its end, and no part can be
        // added from that state.
        if (cursor->currentSegment == kNoSegment ||
            cursor->currentSegment + 1u >= DictKeySegmentCount(key))
            return kKeyComplete;
        ++cursor->currentSegment;
    }
    IsamColumn* column = CursorColumn(cursor, DictKeySegment(key, cursor->currentSegment));
    if (!column) return kKeyComplete;
    IsamDatabase* db = cursor->database;
    IsamSession* session = db->session;
    bool trueDate = session && session->trueDate;
    uint32_t part = column->storageLength;
    // Long text enters a key with at most 40 bytes, although the column itself may be longer.
    if (column->storageType == 11 && part > kTextKeyPart) part = kTextKeyPart;
    // This has to precede the cast: a length of 65536 would otherwise become 0 and pass as an
    // empty value.
    if (length > 0xFFFF) return kKeyComplete;
    uint16_t valueLength = static_cast<uint16_t>(length);
    int rc = 0;
    uint8_t* at = cursor->key + cursor->keyBuilt;
    // Each branch checks its part against this room before writing, so keyBuilt cannot exceed
    // kKeyBufferSize and the subtraction cannot wrap.
    uint32_t room = kKeyBufferSize - cursor->keyBuilt;

    // The value column of a category is keyed as the u16 category code followed by the value. For
    // a list value, item 7 of category 12 gives the two u16 12 and 7 and adds 4 to keyBuilt.
    if (CursorIsCategory(cursor) && column->number == kCategoryValueColumn) {
        if (room < 4) return kKeyComplete;
        wrU16(at, cursor->category.code);
        wrU16(at + 2, 0);
        // Key 0 takes just the four bytes of code and item; a value that is not from a list leaves
        // the item at 0.
        if (cursor->btrieveKey == 0) {
            part = 4;
            if (column->storageType == 12) {
                uint16_t item = 0;
                rc = UdfItemCode(db, cursor->category.code, &item, static_cast<const char*>(value),
                                 valueLength);
                if (rc == 0) wrU16(at + 2, item);
            }
        } else if (column->storageType == 12) {
            uint16_t item = 0;
            rc = UdfItemCode(db, cursor->category.code, &item, static_cast<const char*>(value),
                             valueLength);
            if (rc == 0) wrU16(at + 2, item);
            part = 4;
        } else {
            // The code needs two bytes besides the value, so an 8-byte value takes 10 bytes of the
            // room and is converted to offset 2.
            if (part + 2 > room) return kKeyComplete;
            rc = IsamConvertValue(
                trueDate, column->storageType, static_cast<uint16_t>(part),
                StorageSourceCapacity(column->storageType, trueDate, static_cast<uint16_t>(part)),
                at + 2, value, valueLength);
            part += 2;
        }
    } else if (CursorIsSequence(cursor) || CursorIsSecurityGroup(cursor)) {
        // The text is the whole key: bounded by the key buffer and its NUL.
        if (length > kTextKeyMax || (length && !value)) return kKeyComplete;
        std::memset(cursor->key, 0, kKeyBufferSize);
        if (length) std::memcpy(cursor->key, value, length);
        // These tables are not searched through Btrieve, so the text replaces the whole buffer
        // instead of being appended as a segment.
        cursor->keyBuilt = static_cast<uint16_t>(length);
        return 0;
    } else {
        // In the user field file, a key that opens with a column whose second letter is y starts
        // with the u16 2 and the value follows at byte 2. An 8-byte part thus leaves keyBuilt at
        // 10. The room shrinks as well, so the check below counts the prefix.
        if (cursor->keyBuilt == 0 && cursor->file == headerFile(kDictRoleUserFields) &&
            column->name[0] && column->name[1] == 'y') {
            wrU16(at, 2);
            cursor->keyBuilt = 2;
            at += 2;
            room -= 2;
        }
        if (part > room) return kKeyComplete;
        rc = IsamConvertValue(
            trueDate, column->storageType, static_cast<uint16_t>(part),
            StorageSourceCapacity(column->storageType, trueDate, static_cast<uint16_t>(part)), at,
            value, valueLength);
    }
    // A failed part is not counted in keyBuilt, but currentSegment has already moved on, so the
    // key must be started again with first equal to 1. The column is recorded for the error
    // message only where no name is set yet.
    if (rc != 0) {
        if (session) RuleContextColumnIfEmpty(rc, session, column);
        if (session && session->errorColumn[0] == 0) RuleContextColumnSet(session, column->name);
        return rc;
    }
    cursor->keyBuilt = static_cast<uint16_t>(cursor->keyBuilt + part);
    return 0;
}

// Needs an open file and a chosen index. The sequence table succeeds without a read and the group
// table is searched in the session's list; other tables go through Btrieve and may then skip
// hidden records.
int IsamSeek(IsamCursor* cursor, uint32_t mode) {
    if (cursor->keyCount == 0 || !cursor->handle || cursor->currentKey == 0) return kKeyNoIndex;
    if (CursorIsSequence(cursor)) return 0;
    IsamDatabase* db = cursor->database;
    IsamSession* session = db->session;
    if (CursorIsSecurityGroup(cursor)) {
        // The extra byte keeps the name terminated even when the key fills the whole buffer.
        char name[kKeyBufferSize + 1] = {};
        std::memcpy(name, cursor->key, kKeyBufferSize);
        // The position counts from 1 and becomes the current row; 0 means that the name is not in
        // the list, or that there is no session.
        uint32_t at = session ? GroupListFindAt(session->groupMode, session->groups, name) : 0;
        if (at == 0) return kKeyNotFound;
        cursor->currentRow = static_cast<uint16_t>(at);
        return 0;
    }
    bool lockTable = CursorIsLockTable(cursor);
    if (lockTable && mode == 8) mode = 1;
    uint16_t operation = SeekOperation(mode);
    int rc = readRecord(cursor, operation);
    // nextOperation must be set before CursorFetchVisible runs, because that method uses it to
    // read past hidden records.
    cursor->nextOperation = NextOperation(operation);
    cursor->currentRow = 1;
    // A lock record is created on demand. If none is found but the start of the key exists in the
    // client file, a record is inserted from the 24-byte name and the u16 behind it, and the same
    // read is repeated. If the insert fails, the first read's result stands.
    if (lockTable && (rc == kKeyNotFound || rc == kNoCurrentRow)) {
        char name[kLockNameSize + 1] = {};
        std::memcpy(name, cursor->key, kLockNameSize);
        uint8_t clientKey[kOwnerKeySize] = {};
        std::memcpy(clientKey, cursor->key, kOwnerKeySize);
        if (KeyExistsIn(db, clientKey, db->clientFile, kOwnerKeySize, 0)) {
            int inserted = LockRecordInsert(db, name, rdU16(cursor->key + kLockNameSize));
            if (inserted == 0) rc = readRecord(cursor, operation);
        }
    }
    if (rc != 0) return rc;
    // Only a successful read resets this state. With alreadyRead at 0, the next fetch moves past
    // the record found here instead of returning it again.
    cursor->alreadyRead = 0;
    cursor->endOfData = 0;
    cursor->rowMissing = 0;
    cursor->subRow = 0;
    return CursorFetchVisible(cursor, operation, rc);
}

// Only a rule result of 1 hides the record. The rules also receive subRow: if it is not 0
// afterwards, the next CursorFetch runs them again on the same record instead of reading another.
bool CursorRecordHidden(IsamCursor* cursor) {
    uint16_t table = RuleTableFor(cursor, kRuleEventFetch);
    return RuleRun(kRuleEventFetch, cursor, table, 0, cursor->record, nullptr, &cursor->subRow) ==
           1;
}

// Expects the first read to be done and its result passed in; a failed read is returned at once.
// On success the record buffer holds a row that may be shown.
int CursorFetchVisible(IsamCursor* cursor, uint16_t operation, int readResult) {
    char entryKey[24];
    // The key is copied after the first read, when Btrieve get operations have put the found
    // record's key in the buffer. Later records are compared with it.
    std::memcpy(entryKey, cursor->key, sizeof entryKey);
    int rc = readResult;
    HiddenWalk walk(cursor, operation);
    for (;;) {
        if (rc != 0) return rc;
        bool category = CursorIsCategory(cursor);
        uint16_t code = recordCategory(cursor);
        // Finds the end of a category. Keys other than 0 start with the category code, so a
        // different code means the range is over. On key 0 a different code ends the scan only
        // once the 24-byte key text has changed too; until then the record is merely skipped
        // below.
        if (category && code != cursor->category.code &&
            (cursor->btrieveKey != 0 ||
             (cursor->key[0] != 0 && rcCpCompareNoCaseN(reinterpret_cast<const char*>(cursor->key),
                                                        entryKey, sizeof entryKey) != 0)))
            return kNoCurrentRow;
        // Without an index, companies are read as the run of keys that start with C, so the first
        // other letter ends the table.
        if (CursorIsCompany(cursor) && cursor->currentKey == 0 && cursor->key[0] != 'C')
            return kNoCurrentRow;
        bool hidden;
        // In the last two dictionary tables the category code alone decides, without the rules:
        // 59999 is shown and 60000 is hidden.
        if (CursorIsCombined(cursor))
            hidden = code >= kHiddenCategoryCode;
        else if (category)
            hidden = code != cursor->category.code;
        else
            hidden = CursorRecordHidden(cursor);
        if (!hidden) return 0;
        // An equal read asks for one exact key, so a hidden match means no row rather than a
        // reason to read on.
        if (operation == kOpGetEqual) return kNoCurrentRow;
        walk.passed();
        rc = readRecord(cursor, cursor->nextOperation);
        cursor->rowMissing = 0;
        // The sub-row belonged to the record just passed and must not carry over to the new one.
        cursor->subRow = 0;
    }
}

// Any direction but kFetchNext starts over from the first row, using the built key if there is
// one; kFetchNext continues from the state that the last read or seek left.
int CursorFetch(IsamCursor* cursor, uint32_t direction) {
    IsamSession* session = cursor->database ? cursor->database->session : nullptr;
    // The sequence table acts as a single row: the first fetch succeeds and the next one ends.
    if (CursorIsSequence(cursor)) return direction == kFetchNext ? kNoCurrentRow : 0;
    if (CursorIsSecurityGroup(cursor)) {
        if (cursor->currentKey != 0 && cursor->keyBuilt == 0) return 0;
        if (direction != kFetchNext) {
            cursor->currentRow = 1;
            return 0;
        }
        ++cursor->currentRow;
        return session && GroupListNth(session->groupMode, session->groups, cursor->currentRow)
                   ? 0
                   : kNoCurrentRow;
    }
    if (!cursor->handle || !cursor->record) return kObjectInvalid;
    const uint16_t last = DictView().lastTable;
    if (direction != kFetchNext) {
        cursor->endOfData = 0;
        cursor->rowMissing = 0;
        cursor->alreadyRead = 0;
        cursor->currentRow = 1;
        uint16_t operation;
        if (cursor->currentKey != 0 && cursor->keyBuilt != 0) {
            // A unique key can match one record at most, so it is read exactly. Any other key
            // starts at the first record not below it.
            operation = (cursor->indexFlags & kDictKeyUnique) ? kOpGetEqual : kOpGetGreaterOrEqual;
        } else if (CursorIsCompany(cursor) || CursorIsPeople(cursor)) {
            // Companies and people are told apart by the first key letter. The remaining zeros
            // make this the lowest key with that letter, so the read lands on the first such
            // record.
            std::memset(cursor->key, 0, kKeyBufferSize);
            cursor->key[0] = CursorIsCompany(cursor) ? 'C' : 'I';
            cursor->btrieveKey = 1;
            operation = kOpGetGreaterOrEqual;
        } else if (CursorIsCategory(cursor)) {
            std::memset(cursor->key, 0, kKeyBufferSize);
            // With the code in front, the read starts within the category's part of the key, and
            // CursorFetchVisible stops where the code changes.
            wrU16(cursor->key, cursor->category.code);
            cursor->btrieveKey = categoryKeyNumber(cursor->category.valueKind);
            if (cursor->category.valueKind == kCategoryNumber) std::memset(cursor->key + 2, 255, 8);
            operation = kOpGetGreaterOrEqual;
        } else {
            // Ordinary tables are read in physical order, which needs no key. The last two are
            // read in key order and continued with SkipSameOwner: with lastTable 20, table 18
            // steps and table 19 uses the key.
            operation = cursor->table + 1u < last ? kOpStepFirst : kOpGetFirst;
        }
        int rc = readRecord(cursor, operation);
        cursor->subRow = 0;
        cursor->nextOperation = NextOperation(operation);
        return CursorFetchVisible(cursor, operation, rc);
    }
    if (cursor->endOfData) return kNoCurrentRow;
    int rc = 0;
    // A sub-row other than 0 means the record in hand has another row to give, so nothing is read.
    if (cursor->subRow == 0) {
        // The record in the buffer has not been returned as a row yet; the flag is used up so that
        // the following fetch reads again.
        if (cursor->alreadyRead) {
            cursor->alreadyRead = 0;
        } else if (CursorIsCombined(cursor)) {
            rc = SkipSameOwner(cursor->nextOperation, cursor);
        } else {
            rc = readRecord(cursor, cursor->nextOperation);
        }
        cursor->rowMissing = 0;
    }
    ++cursor->currentRow;
    return CursorFetchVisible(cursor, cursor->nextOperation, rc);
}

// A true result makes TableListFetch leave the table out. With both modes on nothing is left out;
// with only softLock on, just SECURITY_GROUP is; with only groupMode on, SOFTLOCK and SEQ are. No
// session counts as both modes off.
bool TableVisibleToUser(const IsamDatabase* database, const TableEntry* entry) {
    const IsamSession* s = database->session;
    bool softLock = s && s->softLock;
    bool groupMode = s && s->groupMode;
    if (softLock && groupMode) return false;
    if (!softLock && (rcCpCompareNoCase(entry->name, "SOFTLOCK") == 0 ||
                      rcCpCompareNoCase(entry->name, "SEQ") == 0))
        return true;
    if (!groupMode && rcCpCompareNoCase(entry->name, "SECURITY_GROUP") == 0) return true;
    return false;
}

int TableListFetch(IsamCursor* object, uint32_t direction) {
    IsamDatabase* db = object->database;
    if (!db || !db->tables || db->tableCount == 0) return kNoCurrentRow;
    uint32_t row;
    if (direction != kFetchNext) {
        row = 1;
    } else {
        if (object->currentRow >= db->tableCount) return kNoCurrentRow;
        row = object->currentRow + 1u;
    }
    const IsamSession* s = db->session;
    if (row > DictView().lastTable && !(s && s->visible)) return kNoCurrentRow;
    for (; row <= db->tableCount; ++row) {
        const TableEntry& e = db->tables[row - 1];
        // The file number is checked first because it indexes the file array.
        bool present = e.file < kMaxCrmFiles && db->files.files[e.file].present;
        if (!present || !(e.rights & kPermRead) || e.name[0] == 0) continue;
        if (e.category.code == 0 && TableVisibleToUser(db, &e)) continue;
        // The row is the position in the full table array, so skipped tables leave gaps: if row 3
        // is left out, row 2 is followed by 4.
        object->currentRow = static_cast<uint16_t>(row);
        object->file = e.file;
        object->table = e.tableNumber;
        std::memcpy(object->tableName, e.name, kTableNameSize);
        object->tableName[kTableNameSize - 1] = 0;
        return 0;
    }
    // Parking on the last position makes a further kFetchNext end at once instead of searching
    // again.
    object->currentRow = db->tableCount;
    return kNoCurrentRow;
}

// Rows run from 1 to rowCount. At the end the position stays on the last row, and an empty list
// reports no row from the start.
int ColumnListFetch(IsamCursor* object, uint32_t direction) {
    if (direction != kFetchNext) {
        object->currentRow = 1;
        return object->rowCount ? 0 : kNoCurrentRow;
    }
    if (object->currentRow >= object->rowCount) return kNoCurrentRow;
    ++object->currentRow;
    return 0;
}

int TypeInfoFetch(IsamCursor* object, uint32_t direction) {
    if (direction != kFetchNext) {
        object->currentRow = 1;
        return 0;
    }
    if (object->currentRow >= kTypeInfoRows) return kNoCurrentRow;
    ++object->currentRow;
    return 0;
}

// Gives one row per key segment: keys of two and one segments give three rows. The position is
// kept in the base cursor, where currentKey now counts the table's own keys from 1, not the
// dictionary's as after IsamSetIndex. Listing therefore replaces the base's chosen index, which
// must be set again before a seek.
int IndexListFetch(IsamCursor* object, uint32_t direction) {
    IsamCursor* base = object->base;
    if (!base || !ObjectIsLive(base) || base->keyCount == 0) return kNoCurrentRow;
    const DictionaryView& view = DictView();
    auto keyAt = [&](uint16_t k) -> const DictRecord* {
        // Matches the numbering of IsamSetIndex: with firstKey 12, key 1 is dictionary position
        // 12.
        uint32_t index = base->firstKey + k - 1u;
        return view.keys && index < view.keyCount ? view.keys + index : nullptr;
    };
    if (direction != kFetchNext) {
        base->currentKey = 1;
        base->currentSegment = 0;
        return keyAt(1) ? 0 : kNoCurrentRow;
    }
    if (base->currentKey == 0 || base->currentSegment == kNoSegment) return kNoCurrentRow;
    const DictRecord* key = keyAt(base->currentKey);
    ++base->currentSegment;
    if (!key || base->currentSegment >= DictKeySegmentCount(key)) {
        ++base->currentKey;
        base->currentSegment = 0;
        if (base->currentKey > base->keyCount || !keyAt(base->currentKey)) {
            // This end state makes each later kFetchNext return no row until the list is started
            // again.
            base->currentKey = 0;
            base->currentSegment = kNoSegment;
            return kNoCurrentRow;
        }
    }
    return 0;
}

int FetchDispatch(IsamCursor* object, uint32_t direction) {
    switch (object->kind) {
        case kObjectCursor: return CursorFetch(object, direction);
        case kObjectColumnList: return ColumnListFetch(object, direction);
        case kObjectTableList: return TableListFetch(object, direction);
        case kObjectIndexList: return IndexListFetch(object, direction);
        case kObjectTypeInfoList: return TypeInfoFetch(object, direction);
        default: return kNoCurrentRow;
    }
}

int IsamGetBookmark(IsamCursor* cursor, uint8_t* buffer, uint32_t length, uint32_t* outLength) {
    // The size is reported before any check, so a caller can ask for it with a null buffer.
    if (outLength) *outLength = kBookmarkSize;
    if (!buffer || length < kBookmarkSize) return kDatabaseBufferSmall;
    if (!cursor->handle) return kObjectInvalid;
    uint16_t dataLength = kBookmarkSize;
    // Get Position reports where the file stands now, so the bookmark belongs to the record last
    // read through this handle.
    return BtrvOpFile(clientId(cursor), kOpGetPosition, cursor->handle->posBlock, buffer,
                      &dataLength, nullptr, 0);
}

int IsamGotoBookmark(IsamCursor* cursor, const uint8_t* bookmark, uint32_t length) {
    if (!bookmark || length != kBookmarkSize) return kBookmarkInvalid;
    cursor->alreadyRead = 0;
    // Get Direct takes the position from the start of the data buffer and returns the record in
    // the same place, so the buffer must be large enough for both.
    if (!cursor->handle || !cursor->record || cursor->recordLength < kBookmarkSize)
        return kObjectInvalid;
    // The read goes to a buffer of its own: the record in hand stays until a record is found.
    std::vector<uint8_t> image(cursor->recordLength);
    std::memcpy(image.data(), bookmark, kBookmarkSize);
    uint16_t dataLength = static_cast<uint16_t>(cursor->recordLength);
    int rc = BtrvOpFile(clientId(cursor), kOpGetDirect, cursor->handle->posBlock, image.data(),
                        &dataLength, cursor->key, static_cast<int8_t>(cursor->btrieveKey));
    // Any Btrieve error is reported as an invalid bookmark, and the cursor's record has not been
    // touched yet.
    if (rc != 0) return kBookmarkInvalid;
    // The rules run on the record found; a hidden one gives the record in hand back, so none
    // of its fields can be read.
    std::swap_ranges(image.begin(), image.end(), cursor->record);
    if (CursorRecordHidden(cursor)) {
        std::memcpy(cursor->record, image.data(), cursor->recordLength);
        return kBookmarkInvalid;
    }
    return 0;
}
