// Reading and storing column values and catalog attributes.
#include "crm/column_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "crm/business_rules.h"
#include "crm/dictionary.h"
#include "crm/keys_fetch.h"
#include "crm/lock_records.h"
#include "crm/owner_records.h"
#include "crm/record_access.h"
#include "crm/rule_interpreter.h"
#include "crm/storage_values.h"
#include "crm/table_catalog.h"
#include "crm/validation.h"
#include "resources/string_table.h"

namespace {

// In a record of a category table the category code stands at byte 26 and the item code at byte
// 28. Reading and storing a list value both go through this pair.
constexpr uint32_t kRecordCategoryOffset = 26;
constexpr uint32_t kCategoryItemOffset = 28;
constexpr uint32_t kEntryCodeOffset = 10;
// Column numbers count from 0, so this column has the handle 5.
constexpr uint16_t kCategoryValueColumn = 4;
constexpr uint32_t kItemNameMax = 29;
// Added to a row number that starts at 1, so the first type name is message 30100.
constexpr uint32_t kTypeNameMessage = 30099;

bool trueDateOf(const IsamCursor* cursor) {
    return cursor->database && cursor->database->session && cursor->database->session->trueDate;
}

int put32(uint8_t* buffer, uint32_t length, uint32_t* out, uint32_t value) {
    // The size is reported before the buffer is tested, so a caller whose buffer is too small
    // learns what is needed. put16 and putText keep to the same order.
    if (out) *out = 4;
    if (!buffer || length < 4) return kDatabaseBufferSmall;
    wrU32(buffer, value);
    return 0;
}
int put16(uint8_t* buffer, uint32_t length, uint32_t* out, uint16_t value) {
    if (out) *out = 2;
    if (!buffer || length < 2) return kDatabaseBufferSmall;
    wrU16(buffer, value);
    return 0;
}
// A text with its NUL; out = its length + 1.
int putText(uint8_t* buffer, uint32_t length, uint32_t* out, const char* text) {
    // The NUL is counted in the reported size: "12" gives 3. The name attributes of the lists
    // report their length without it.
    uint32_t n = static_cast<uint32_t>(std::strlen(text));
    if (out) *out = n + 1;
    if (!buffer || length < n + 1) return kDatabaseBufferSmall;
    std::memcpy(buffer, text, n + 1);
    return 0;
}
int deliverNull(uint8_t* buffer, uint32_t length, uint32_t* out) {
    // Clears at most the first 8 bytes and stays within the buffer. The length becomes 0 and the
    // result is kDataIsNull, which is a code of its own and not 0.
    if (buffer) std::memset(buffer, 0, std::min<uint32_t>(length, 8));
    if (out) *out = 0;
    return kDataIsNull;
}

size_t textLength(const uint8_t* field, size_t size) {
    // A field filled to its last byte has no NUL. The search stops at the field's size and returns
    // that, so the result never goes past the field.
    const void* nul = std::memchr(field, 0, size);
    return nul ? static_cast<const uint8_t*>(nul) - field : size;
}

// A list column of an ordinary table: its items joined. Without state the whole text (cut to
// the column length); with state the first piece at offset 0 and the kept rest after it.
int listText(IsamCursor* cursor, IsamColumn* column, uint8_t* buffer, uint32_t L, uint32_t* out,
             const uint8_t* state) {
    IsamDatabase* db = cursor->database;
    uint32_t offset = state ? rdU32(state + 4) : 0;
    // Bytes 4 to 7 of the state hold the offset the caller has reached. It serves to tell the
    // first call from later ones; the later pieces come from the column's kept buffer and not from
    // this position.
    if (!state || offset == 0) {
        if (!state && L < column->length) return kDatabaseBufferSmall;
        uint32_t length = state ? L : std::min(L, column->length + 1);
        int rc = LookupListText(db, cursor, column, reinterpret_cast<char*>(buffer), &length);
        if (rc != 0) return rc;
        *out = length;
        return length ? 0 : kDataIsNull;
    }
    // Nothing is left to deliver, so the kept block is released and its three fields are reset
    // together. CrmFree works on a local pointer here, which is why the column's own pointer has
    // to be cleared separately.
    if (!column->longBuffer || column->longRemaining == 0) {
        void* block = column->longBuffer;
        CrmFree(&block);
        column->longBuffer = nullptr;
        column->longRemaining = 0;
        column->longCapacity = 0;
        *out = column->length > offset ? column->length - offset : 0;
        return 0;
    }
    // The piece is taken from the front and the rest moves down, so the buffer always begins with
    // the next byte due. With 250 bytes kept and room for 100, the calls deliver 100, 100 and 50,
    // and just the last gets a NUL.
    uint32_t take = std::min(L, column->longRemaining);
    std::memcpy(buffer, column->longBuffer, take);
    std::memmove(column->longBuffer, column->longBuffer + take, column->longRemaining - take);
    column->longRemaining -= take;
    if (take < L) buffer[take] = 0;
    *out = take;
    return 0;
}

}  // namespace

uint32_t ColumnHandleOf(const IsamColumn* column) {
    // Handles count from 1 and column numbers from 0, so 0 is free to mean "no column".
    // CursorColumnByHandle reverses this and refuses handles above the cursor's column count.
    return column ? static_cast<uint32_t>(column->number) + 1 : 0;
}

IsamColumn* CursorColumnByHandle(const IsamCursor* cursor, uint32_t handle) {
    if (!cursor || handle == 0 || handle > cursor->rowCount) return nullptr;
    return CursorColumn(cursor, static_cast<uint16_t>(handle - 1));
}

// Fills in the column name only where the context has none yet, whereas ErrorContextSetTable
// overwrites the name that is there.
void ErrorContextSetColumn(int code, IsamDatabase* database, const IsamColumn* column) {
    if (database && database->session && column)
        RuleContextColumnIfEmpty(code, database->session, column);
}

void ErrorContextSetTable(int code, IsamCursor* cursor, uint16_t tableEntry, uint16_t column) {
    if (code == 0 || !cursor || !cursor->database || !cursor->database->session) return;
    IsamSession* s = cursor->database->session;
    const IsamColumn* c = CursorColumn(cursor, column);
    if (c) RuleContextColumnSet(s, c->name);
    const IsamDatabase* db = cursor->database;
    // The entry number is checked against the table count before the name is read. If it is out of
    // range, the column name is still set but no table is named.
    if (db->tables && tableEntry < db->tableCount) {
        std::string subject = std::string("In Table ") + db->tables[tableEntry].name;
        RuleContextSubjectSet(s, subject.c_str());
    }
}

int CursorGetData(IsamCursor* cursor, uint32_t handle, uint8_t* buffer, uint32_t L, uint32_t* out,
                  const uint8_t* state) {
    IsamColumn* column = CursorColumnByHandle(cursor, handle);
    if (!column) return kDataNoColumn;
    uint32_t outDummy = 0;
    // With a substitute in place, the cases below can store a length without testing the pointer
    // each time.
    if (!out) out = &outDummy;
    *out = 0;
    if (!buffer && L) return kDatabaseBufferSmall;
    IsamDatabase* db = cursor->database;
    IsamSession* session = db ? db->session : nullptr;

    // In a combined cursor the columns from number 2 on belong to one kind of owner each, given by
    // the category code. If the record in the buffer is of another kind, the matching one is
    // sought first. The value is NULL when there is none.
    if (CursorIsCombined(cursor) && column->number >= 2) {
        if (cursor->rowMissing) return deliverNull(buffer, L, out);
        if (cursor->record && cursor->recordLength >= kOwnerTypeOffset + 2 &&
            rdU16(cursor->record + kOwnerTypeOffset) != column->category.code) {
            // The owner key is copied out first because the seek works on the same cursor, and the
            // field is read from that cursor's record afterwards.
            uint8_t owner[kOwnerKeySize];
            std::memcpy(owner, cursor->record, kOwnerKeySize);
            int status = 0;
            uint16_t found = OwnerRecordSeek(cursor, owner, column->category.code,
                                             column->storageType == 12, &status);
            if (cursor->rowMissing || found == 0) return deliverNull(buffer, L, out);
        }
    }
    // Only fields that lie within the record are read.
    const uint32_t size = column->storageLength;
    // The offset is compared before the subtraction, so a column beyond the end of the record
    // cannot wrap to a large remainder.
    const bool inRecord = cursor->record && column->storageOffset <= cursor->recordLength &&
                          size <= cursor->recordLength - column->storageOffset;
    // Types 16, 17, 18, 20 and 21 take their value from elsewhere and may have no field.
    const uint8_t t = column->storageType;
    if (!inRecord && !(t == 16 || t == 17 || t == 18 || t == 20 || t == 21)) return kDataBadStorage;
    // Stays null for the types that take their value from elsewhere, so the cases for those types
    // must not read it.
    uint8_t* field = inRecord ? cursor->record + column->storageOffset : nullptr;

    switch (column->storageType) {
        case 1: {
            // The whole buffer is cleared before the emptiness test, so an empty date leaves zeros
            // behind and a length of 0.
            if (buffer) std::memset(buffer, 0, L);
            if (DateIsEmpty(field)) return kDataIsNull;
            // The session setting decides between the binary date and its text. ColumnListGetData
            // reports the type by the same setting, so the two must change together.
            if (trueDateOf(cursor)) {
                *out = kTrueDateSize;
                if (L < kTrueDateSize) return kDatabaseBufferSmall;
                DateToTrueDate(field, buffer);
            } else {
                *out = kDateTextSize;
                if (L < kDateTextSize) return kDatabaseBufferSmall;
                DateToText(field, reinterpret_cast<char*>(buffer));
            }
            return 0;
        }
        case 2:
            *out = 8;
            if (L < 8 || size < 8) return kDatabaseBufferSmall;
            std::memcpy(buffer, field, 8);
            return 0;
        case 3:
            *out = 8;
            if (L < 8 || size < 4) return kDatabaseBufferSmall;
            // Four stored bytes, read as an unsigned number, go out as an 8-byte double. The
            // buffer therefore needs twice the size of the field.
            wrF64(buffer, static_cast<double>(rdU32(field)));
            return 0;
        case 4:
        case 15:
            *out = 4;
            if (L < 4 || size < 4) return kDatabaseBufferSmall;
            std::memcpy(buffer, field, 4);
            return 0;
        case 5:
            *out = 4;
            if (L < 4 || size < 2) return kDatabaseBufferSmall;
            // Two stored bytes are widened to four without a sign: 65535 stays 65535.
            wrU32(buffer, rdU16(field));
            return 0;
        case 6:
        case 8:
        case 11: {
            if (column->type != kDrmLongChar) {
                uint32_t n = std::min(column->length, size);
                *out = column->length;
                // The buffer must hold the declared length, whatever the text's actual length.
                // "ABC" in a column of 30 with room for 10 is refused and reports 30. When it
                // fits, 3 bytes go out without a NUL and the length is 3.
                if (L < column->length) return kDatabaseBufferSmall;
                // A stored text ends at its first NUL, the two-character types too.
                n = static_cast<uint32_t>(textLength(field, n));
                *out = n;
                if (n == 0) return kDataIsNull;
                std::memcpy(buffer, field, n);
                return 0;
            }
            uint32_t text = static_cast<uint32_t>(textLength(field, size));
            if (!state) {
                if (L < size) return kDatabaseBufferSmall;
                // One byte is kept back for the NUL, so a text that fills its field and a buffer
                // of the same size loses its last character.
                uint32_t n = std::min(text, L - 1);
                std::memcpy(buffer, field, n);
                buffer[n] = 0;
                *out = n;
                // A long text holds a value even when it is empty: it reads back as the empty
                // text, never as NULL.
                return 0;
            }
            uint32_t offset = rdU32(state + 4);
            if (offset > column->length) return kDatabaseBufferSmall;
            // An offset at or past the end of the text leaves a rest of 0, which is delivered as
            // an empty last piece.
            uint32_t rest = offset < text ? text - offset : 0;
            // The reported length has two meanings. On the last piece it is the bytes delivered;
            // before that it is what remains after this piece. A text of 250 with room for 100
            // gives 100 bytes and 150 at offset 0, then 50 bytes, a NUL and 50 at offset 200.
            if (rest + 1 <= L) {
                std::memcpy(buffer, field + offset, rest);
                buffer[rest] = 0;
                *out = rest;
            } else {
                std::memcpy(buffer, field + offset, L);
                *out = rest - L;
            }
            return 0;
        }
        case 7:
        case 13:
            *out = 2;
            if (L < size || L < 2) return kDatabaseBufferSmall;
            // Both bytes are cleared first, so a value stored in one byte arrives with its second
            // byte 0.
            std::memset(buffer, 0, 2);
            std::memcpy(buffer, field, std::min<uint32_t>(size, 2));
            return 0;
        case 9: {
            char text[kTimeTextSize];
            *out = kTimeTextSize;
            if (L < kTimeTextSize) return kDatabaseBufferSmall;
            // The text is built in a local buffer, so a time that yields no text is delivered as
            // NULL with nothing half written.
            if (TimeToText(field, text) == 0) return deliverNull(buffer, L, out);
            std::memcpy(buffer, text, kTimeTextSize);
            return 0;
        }
        case 10: return kDataBadStorage;
        case 12: {
            // A category record names a single item by the two codes in the record, and its name
            // is looked up. In any other table the column stands for a list of items, which
            // listText joins.
            if (CursorIsCategory(cursor)) {
                if (L < size) return kDatabaseBufferSmall;
                uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(size, 0xFFFF));
                int rc = UdfItemName(db, rdU16(cursor->record + kRecordCategoryOffset),
                                     rdU16(cursor->record + kCategoryItemOffset),
                                     reinterpret_cast<char*>(buffer), &n,
                                     static_cast<uint16_t>(std::min<uint32_t>(L, 0xFFFF)));
                // A buffer that is too small keeps its own code so that the caller can try again
                // with more room. Every other failure is reported as a missing list item.
                if (rc != 0) return rc == kRecordBufferSmall ? rc : kRecordListItemMissing;
                *out = n;
                return 0;
            }
            return listText(cursor, column, buffer, L, out, state);
        }
        case 14:
            *out = 4;
            if (L < 4 || size < 4) return kDatabaseBufferSmall;
            std::memcpy(buffer, field, 4);
            // A stored 0 means NULL for this type, unlike types 4 and 15, which deliver it as a
            // value. The four zero bytes are in the buffer all the same.
            if (rdU32(field) == 0) {
                *out = 0;
                return kDataIsNull;
            }
            return 0;
        case 16: {
            if (cursor->recordLength < kEntryCodeOffset + 2 || !db || !db->tables)
                return deliverNull(buffer, L, out);
            uint16_t code = rdU16(cursor->record + kEntryCodeOffset);
            // The table name is found by comparing the record's entry code with each table's
            // category code. Code 0 never matches, and the first table that fits is taken. The
            // name is cut to the buffer and gets no NUL.
            for (uint16_t i = 0; i < db->tableCount; ++i) {
                const TableEntry& e = db->tables[i];
                if (e.name[0] && e.category.code == code && code != 0) {
                    uint32_t n = static_cast<uint32_t>(strnlen(e.name, kTableNameSize));
                    n = std::min(n, L);
                    std::memcpy(buffer, e.name, n);
                    *out = n;
                    return 0;
                }
            }
            return deliverNull(buffer, L, out);
        }
        case 17: {
            int locked = SoftLockIsLocked(cursor, column);
            // A negative result is an error code and is passed on; any positive one is delivered
            // as 1.
            if (locked < 0) return locked;
            return put16(buffer, L, out, locked ? 1 : 0);
        }
        case 18: {
            *out = 4;
            if (L < 4) return kDatabaseBufferSmall;
            // The value is not stored in the record: the partner column names a table, that name
            // gives a file number, and SequenceNext supplies the number for this file. The buffer
            // size is tested beforehand, so a call with too little room does not reach the
            // sequence.
            IsamColumn* partner = CursorColumn(cursor, column->partner);
            if (!partner || partner->storageOffset + partner->storageLength > cursor->recordLength)
                return kDataBadTable;
            // The partner's text is what it reads as: a table-name column (type 19) reads the
            // key buffer's text, of which its 2-byte field keeps only the first character.
            char name[kTableNameSize] = {};
            if (partner->storageType == 19)
                std::memcpy(name, cursor->key, textLength(cursor->key, kTableNameSize - 1));
            else
                std::memcpy(name, cursor->record + partner->storageOffset,
                            std::min<uint32_t>(partner->storageLength, kTableNameSize - 1));
            uint8_t file = 0;
            uint32_t number = 0;
            if (TableEntryFileNumber(db, name, &file) != 0 ||
                SequenceNext(db, file, nullptr, &number) != 0)
                return kDataBadTable;
            wrU32(buffer, number);
            return 0;
        }
        case 19: {
            uint32_t n = static_cast<uint32_t>(textLength(cursor->key, kKeyBufferSize));
            *out = n;
            if (L < n) return kDatabaseBufferSmall;
            std::memcpy(buffer, cursor->key, n);
            // Reading this column also writes to the record: the field takes as much of the key
            // text as fits before a NUL. With "Orders" in the key and a field of 2 bytes the
            // caller gets six characters and the field "O". A buffer that is too small returns
            // before that.
            std::memset(field, 0, size);
            std::memcpy(field, cursor->key, std::min(n, size ? size - 1 : 0));
            return n ? 0 : kDataIsNull;
        }
        case 20:
        case 21: {
            // These two types read the session's group list at the cursor's current row, not the
            // record. A row beyond the list gives NULL.
            GroupNode* g =
                session ? GroupListNth(session->groupMode, session->groups, cursor->currentRow)
                        : nullptr;
            if (!g) return deliverNull(buffer, L, out);
            const char* text = column->storageType == 20 ? g->name : g->description;
            uint32_t n = static_cast<uint32_t>(std::strlen(text));
            *out = n;
            if (L < n) return kDatabaseBufferSmall;
            std::memcpy(buffer, text, n);
            if (n < L) buffer[n] = 0;
            return n ? 0 : kDataIsNull;
        }
        default: return kDataBadStorage;
    }
}

int ColumnListGetData(IsamCursor* object, uint32_t attribute, uint8_t* buffer, uint32_t L,
                      uint32_t* out) {
    // The list's rows count from 1 and the columns from 0, so row 1 describes column 0. Row 0
    // means that no row has been fetched.
    const IsamColumn* column =
        object->currentRow ? CursorColumn(object, static_cast<uint16_t>(object->currentRow - 1))
                           : nullptr;
    if (!column) return kNoCurrentRow;
    if (attribute < 1 || attribute > 12) return kDataBadAttribute;
    bool trueDate =
        object->database && object->database->session && object->database->session->trueDate;
    switch (attribute) {
        case 1:
            // The handle is of use only with the cursor the list was made from, so that cursor
            // must still be live.
            if (!object->base || !ObjectIsLive(object->base)) return kObjectInvalid;
            return put32(buffer, L, out, ColumnHandleOf(column));
        case 2: {
            uint32_t n = static_cast<uint32_t>(strnlen(column->name, kColumnNameSize));
            if (out) *out = n;
            if (!buffer || L < n || L == 0) return kDatabaseBufferSmall;
            uint32_t c = std::min(n, L - 1);
            std::memcpy(buffer, column->name, c);
            buffer[c] = 0;
            return 0;
        }
        case 3: {
            uint32_t type = column->type;
            // Times, and dates without the true-date setting, are reported as variable text
            // because CursorGetData delivers them as text.
            if ((type == kDrmDate && !trueDate) || type == kDrmTime) type = kDrmVarChar;
            return put32(buffer, L, out, type);
        }
        case 4: return put32(buffer, L, out, column->length);
        case 5: return kDataBadAttribute;
        case 6: {
            // A column that can be inserted or updated gives 32 and one that refuses NULL adds 4,
            // so a required writable column reports 36.
            uint32_t flags =
                (column->flags & (kDictColumnInsertable | kDictColumnUpdatable)) ? 32 : 0;
            if (column->flags & kDictColumnNotNull) flags |= 4;
            return put32(buffer, L, out, flags);
        }
        case 7:
        case 8: return put16(buffer, L, out, 0);
        default: return put32(buffer, L, out, 0);
    }
}

int TableListGetData(IsamCursor* object, uint32_t attribute, uint8_t* buffer, uint32_t L,
                     uint32_t* out) {
    if (object->currentRow == 0) return kNoCurrentRow;
    switch (attribute) {
        case 1: {
            uint32_t n = static_cast<uint32_t>(strnlen(object->tableName, kTableNameSize));
            if (out) *out = n;
            if (!buffer || n >= L) return kDatabaseBufferSmall;
            std::memcpy(buffer, object->tableName, n);
            return 0;
        }
        case 2: return put32(buffer, L, out, 1);
        case 3: {
            // The buffer is tested before the count is taken, so a call that just asks for the
            // size does not touch the file.
            if (!buffer || L < 4) {
                if (out) *out = 4;
                return kDatabaseBufferSmall;
            }
            uint32_t count = 0;
            IsamDatabase* db = object->database;
            // From the dictionary's last table on, the count comes from the database's category
            // rows. The tables before it are counted in their own file.
            if (object->table + 1u >= DictView().lastTable) {
                count = db->categoryRowCount;
            } else {
                int rc = CrmFileRecordCount(&db->files, object->file, &count);
                if (rc != 0) return rc;
            }
            return put32(buffer, L, out, count);
        }
        case 4: return put32(buffer, L, out, 0);
        default: return 0;
    }
}

int IndexListGetData(IsamCursor* object, uint32_t attribute, uint8_t* buffer, uint32_t L,
                     uint32_t* out) {
    IsamCursor* base = object->base;
    if (!base || !ObjectIsLive(base)) return kObjectInvalid;
    const DictionaryView& view = DictView();
    // The position is kept in the base cursor, not in the list object. Its key number counts from
    // 1: with firstKey 10, key 1 is dictionary entry 10. For key 0 the subtraction gives no usable
    // index, so that case is tested before the entry is read.
    uint32_t index = base->firstKey + base->currentKey - 1u;
    if (base->currentKey == 0 || base->currentSegment == kNoSegment || !view.keys ||
        index >= view.keyCount)
        return kNoCurrentRow;
    const DictRecord* key = view.keys + index;
    IsamColumn* column = CursorColumn(base, DictKeySegment(key, base->currentSegment));
    switch (attribute) {
        case 1: {
            // Ten digits are the most a 32-bit number needs, so 12 bytes hold it with its NUL.
            char text[12];
            std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(base->currentKey));
            return putText(buffer, L, out, text);
        }
        case 2: {
            uint8_t flags = DictKeyFlags(key);
            // Asking for this attribute also stores the key's flags in the base cursor.
            base->indexFlags = flags;
            uint32_t v = (flags & kDictKeyUnique) ? 1 : 0;
            // The value 2 is added when the key is both unique and primary and the cursor has at
            // least one write permission. Such a key reports 3, and the same key on a read-only
            // cursor 1.
            if ((base->permissions & (kPermInsert | kPermUpdate | kPermDelete)) &&
                (flags & kDictKeyUnique) && (flags & kDictKeyPrimary))
                v |= 2;
            return put32(buffer, L, out, v);
        }
        case 3: return put32(buffer, L, out, base->currentSegment);
        // A segment without a column gives the handle 0 here and an empty name under attribute 6.
        case 4: return put32(buffer, L, out, ColumnHandleOf(column));
        case 5: return put32(buffer, L, out, (DictKeyFlags(key) & kDictKeyIndexAttribute) ? 1 : 0);
        case 6: return putText(buffer, L, out, column ? column->name : "");
        default: return kDataBadAttribute;
    }
}

int TypeInfoGetData(IsamCursor* object, uint32_t attribute, uint8_t* buffer, uint32_t L,
                    uint32_t* out) {
    struct Row {
        uint16_t code;
        const char* name;
        uint16_t character;
        uint32_t maximum;
    };
    // The order of the rows is part of the interface: the current row picks the entry here and, by
    // the same number, the display name in the string table. A row that is moved or added needs
    // its message moved as well.
    static const Row rows[kTypeInfoRows] = {
        {10, "CHAR", 1, 254}, {12, "LONGCHAR", 1, 65500}, {101, "DATE", 0, 0},
        {4, "INTEGER", 0, 0}, {7, "FLOAT", 0, 0},         {3, "SMALLINT", 0, 0},
        {102, "TIME", 0, 0},  {2, "TINYINT", 0, 0},       {104, "VARCHAR", 1, 254}};
    if (object->currentRow < 1 || object->currentRow > kTypeInfoRows) return kNoCurrentRow;
    const Row& r = rows[object->currentRow - 1];
    switch (attribute) {
        case 1: return put16(buffer, L, out, r.code);
        case 2: {
            uint32_t n = static_cast<uint32_t>(std::strlen(r.name));
            if (out) *out = n;
            if (!buffer || L < n) return kDatabaseBufferSmall;
            std::memcpy(buffer, r.name, n);
            return 0;
        }
        case 5: return put16(buffer, L, out, r.character);
        case 6:
        case 9: return put32(buffer, L, out, 0);
        case 7: return put32(buffer, L, out, r.maximum);
        case 8: return put16(buffer, L, out, 0);
        case 11: {
            const char* text = rcStringTableFind(kTypeNameMessage + object->currentRow);
            // A message that is not in the string table falls back to the built-in type name.
            return putText(buffer, L, out, text ? text : r.name);
        }
        default:
            // Attributes without a case succeed with a length of 0, where the index list answers
            // with an error.
            if (out) *out = 0;
            return 0;
    }
}

int GetDataDispatch(IsamCursor* object, uint32_t columnOrAttribute, uint8_t* buffer,
                    uint32_t length, uint32_t* outLength, const uint8_t* state) {
    // The kind of object decides how the number is read: as a column handle for a cursor, as an
    // attribute number for the four lists. The state for reading in pieces is passed on for a
    // cursor alone.
    switch (object->kind) {
        case kObjectCursor:
            return CursorGetData(object, columnOrAttribute, buffer, length, outLength, state);
        case kObjectColumnList:
            return ColumnListGetData(object, columnOrAttribute, buffer, length, outLength);
        case kObjectTableList:
            return TableListGetData(object, columnOrAttribute, buffer, length, outLength);
        case kObjectIndexList:
            return IndexListGetData(object, columnOrAttribute, buffer, length, outLength);
        case kObjectTypeInfoList:
            return TypeInfoGetData(object, columnOrAttribute, buffer, length, outLength);
        default: return kNoCurrentRow;
    }
}

int IsamSetData(IsamCursor* cursor, uint32_t handle, const void* value, uint32_t length,
                uint32_t /*reserved*/) {
    IsamColumn* column = CursorColumnByHandle(cursor, handle);
    if (!column) return kDataNoColumn;
    IsamDatabase* db = cursor->database;
    IsamSession* session = db ? db->session : nullptr;
    int rc = 0;
    // The flag can have been cleared by a cross-column check such as fixedUnless, so a column may
    // be refused that was writable at first. Outside an insert or update every column is refused.
    if (!column->updatable ||
        (cursor->writeMode != kWriteInsert && cursor->writeMode != kWriteUpdate)) {
        rc = kDataNotUpdatable;
        if (session) RuleContextColumnSet(session, column->name);
        return rc;
    }
    // The cross-column checks read this flag to tell the columns the caller wrote from those that
    // merely hold a value. It is set for a NULL as well.
    column->valueSet = 1;
    const uint32_t fieldEnd = column->storageOffset + column->storageLength;
    if (!cursor->record || fieldEnd > cursor->recordLength) return kDataBadStorage;
    if (length > 0) {
        // The length is handled in 16 bits from here on, so anything above 65535 is refused before
        // it is narrowed.
        if (!value || length > 0xFFFF) {
            rc = kDatabaseBufferSmall;
        } else {
            column->nullMark = 0;
            uint16_t n = static_cast<uint16_t>(length);
            // Validation can supply a replacement for the caller's value. From then on value
            // points at the bytes of this copy, so it has to live until the conversion is done.
            IsamValueCopy copy{};
            rc = IsamValidateFormat(cursor, column, value, n);
            if (rc == 0 && column->validation)
                rc = IsamValidateColumn(cursor, column, value, n, &copy);
            if (rc == 0 && copy.used) {
                value = copy.bytes;
                n = copy.length;
            }
            if (rc == 0) {
                bool trueDate = session && session->trueDate;
                if (CursorIsCategory(cursor) && column->number == kCategoryValueColumn &&
                    cursor->recordLength >= kCategoryItemOffset + 2) {
                    // The category code has to be in the record before the item lookup below,
                    // which reads it from there. The item code is reset to 0 first, so a name that
                    // is not found does not leave the code of the previous item.
                    wrU16(cursor->record + kRecordCategoryOffset, cursor->category.code);
                    wrU16(cursor->record + kCategoryItemOffset, 0);
                }
                if (column->storageType == 17) {
                    // Fewer than four bytes are filled up with zeros, and of a longer value the
                    // first four count. The result goes to the lock records and not into the
                    // field.
                    uint8_t bits[4] = {};
                    std::memcpy(bits, value, std::min<uint16_t>(n, 4));
                    rc = SoftLockSet(cursor, column, rdU32(bits));
                } else if (column->storageType == 12) {
                    // The caller passes the item's name, of which at most 29 bytes are looked up,
                    // and the record receives its code.
                    uint16_t item = 0;
                    rc = cursor->recordLength >= kCategoryItemOffset + 2
                             ? UdfItemCode(db, rdU16(cursor->record + kRecordCategoryOffset), &item,
                                           static_cast<const char*>(value),
                                           std::min<uint16_t>(n, kItemNameMax))
                             : kDataBadStorage;
                    if (rc == 0) wrU16(cursor->record + kCategoryItemOffset, item);
                } else {
                    // A long text arrives in consecutive pieces; every other value is whole.
                    bool pieces = column->storageType == 6;
                    uint32_t at = pieces ? column->writePosition : column->storageOffset;
                    // The write position is an offset in the record, and one outside the field
                    // starts again at its beginning. For a field of 500 bytes at offset 100, a
                    // first piece of 200 moves it to 300, and the next piece then has 300 bytes of
                    // room.
                    if (at < column->storageOffset || at > fieldEnd) at = column->storageOffset;
                    uint16_t room = static_cast<uint16_t>(fieldEnd - at);
                    uint16_t capacity = StorageSourceCapacity(column->storageType, trueDate, room);
                    if (pieces && n > capacity) {
                        rc = kDatabaseBufferSmall;  // a piece that does not fit is refused
                    } else {
                        rc = IsamConvertValue(trueDate, column->storageType, room, capacity,
                                              cursor->record + at, value, n);
                        // Moves on only after a successful conversion, so a failed piece can be
                        // sent again to the same place.
                        if (rc == 0 && pieces) column->writePosition = at + n;
                    }
                    if (rc == 0 && (column->flags & kDictColumnUpperCase)) {
                        // Upper case is applied in the record after the conversion, over the bytes
                        // just written and not past the end of the field. Earlier pieces are not
                        // touched again.
                        uint32_t m = std::min<uint32_t>(n, fieldEnd - at);
                        for (uint32_t i = 0; i < m; ++i)
                            cursor->record[at + i] = rcCpUpper(cursor->record[at + i]);
                    }
                }
            }
        }
    } else {
        column->nullMark = 1;
        // A length of 0 means NULL. Where NULL is not allowed it is an error, except for a long
        // text, which is accepted here without a change to its field.
        if (!column->nullAllowed) {
            if (column->storageType != 6) {
                rc = kDataNullInvalid;
                if (session) RuleContextColumnSet(session, column->name);
            }
        } else if (column->defaultKind == 0) {
            std::memset(cursor->record + column->storageOffset, 0, column->storageLength);
        } else {
            rc = IsamApplyDefault(cursor, column);
        }
    }
    ErrorContextSetColumn(rc, db, column);
    return rc;
}
