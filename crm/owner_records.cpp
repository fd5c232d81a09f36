// Owner records of the combined user-field tables: seeks and reads among one owner's records
// and the joined text of a list column.
#include "crm/owner_records.h"

#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "crm/btrieve_gateway.h"
#include "crm/record_access.h"

namespace {

constexpr size_t kKeyBuffer = 256;
constexpr int8_t kOwnerKey = 0;
constexpr uint16_t kLengthMax = 65535;
constexpr uint16_t kItemNameMax = 80;

uint16_t readLength(const IsamCursor* c) {
    // The record manager takes a 16-bit length. Without the cap, a record length of 70000 would
    // wrap to 4464.
    return static_cast<uint16_t>(c->recordLength > kLengthMax ? kLengthMax : c->recordLength);
}

bool cursorUsable(const IsamCursor* c) {
    // The record must reach past the code word at 28, so 30 bytes at least; the functions below
    // read the type and code without further checks.
    return c && c->database && c->handle && c->record && c->recordLength >= kOwnerCodeOffset + 2u;
}

// The record begins with the owner's key: the id as a text of at most 24 characters and the
// number.
bool ofOwner(const uint8_t* record, const uint8_t* owner) {
    // The id comparison stops at the NUL, so bytes after a short id's terminator do not matter.
    // The number must match as well.
    return std::strncmp(reinterpret_cast<const char*>(record), reinterpret_cast<const char*>(owner),
                        kIdFieldSize) == 0 &&
           rdU16(record + kIdFieldSize) == rdU16(owner + kIdFieldSize);
}

int readOwnerKey(IsamCursor* c, uint16_t operation, uint8_t* key) {
    uint16_t len = readLength(c);
    return BtrvOpHandle(&c->database->files, operation, c->handle->posBlock, c->record, &len, key,
                        kOwnerKey);
}

}  // namespace

uint16_t OwnerRecordSeek(IsamCursor* cursor, const uint8_t* owner, uint16_t type, bool greater,
                         int* status) {
    int dummy = 0;
    if (!status) status = &dummy;
    if (!cursorUsable(cursor) || !owner) {
        *status = kRecordBadArgument;
        return 0;
    }
    uint8_t key[kKeyBuffer] = {};
    std::memcpy(key, owner, kOwnerKeySize);
    // The code after the type stays 0. Get Greater or Equal therefore lands on the category's
    // first item, while Get Equal finds only a record whose code is 0.
    wrU16(key + kOwnerTypeOffset, type);
    const int rc = readOwnerKey(cursor, greater ? kBtrGetGreaterOrEqual : kBtrGetEqual, key);
    *status = rc;
    if (rc == kBtrvEndOfFile) {
        cursor->rowMissing = 1;
        cursor->endOfData = 1;
        return 0;
    }
    if (rc != 0) return 0;  // not found (the record in hand and the position stay) or failure
    // The owner has nothing at or after the key, and the read went on to a later owner. That
    // record stays in the buffer, and alreadyRead saves it from being skipped by the next fetch.
    if (!ofOwner(cursor->record, owner)) {
        cursor->rowMissing = 1;
        cursor->alreadyRead = 1;
        return 0;
    }
    // The owner's record is in hand again: the next fetch reads on from it.
    cursor->alreadyRead = 0;
    cursor->endOfData = 0;
    // A seek for type 5 that lands on the same owner's type 7 returns 0 with status 0, so callers
    // must not take a status of 0 for a match.
    return rdU16(cursor->record + kOwnerTypeOffset) == type ? type : 0;
}

int OwnerRecordNext(IsamCursor* cursor, const uint8_t* owner, uint16_t type, int* status) {
    int dummy = 0;
    if (!status) status = &dummy;
    if (!cursorUsable(cursor) || !owner) {
        *status = kRecordBadArgument;
        return 0;
    }
    uint8_t key[kKeyBuffer] = {};
    // Get Next moves on from the cursor's current position, so a seek or fetch must have placed it
    // before this call.
    const int rc = readOwnerKey(cursor, kBtrGetNext, key);
    *status = rc;
    if (rc == kBtrvEndOfFile) {
        cursor->endOfData = 1;
        return 0;
    }
    if (rc != 0) return 0;
    if (!ofOwner(cursor->record, owner)) {
        // The next owner's record is kept for the coming fetch. The row is not marked missing, as
        // OwnerRecordSeek does.
        cursor->alreadyRead = 1;
        return 0;
    }
    return rdU16(cursor->record + kOwnerTypeOffset) == type ? 1 : 0;
}

int SkipSameOwner(uint16_t operation, IsamCursor* cursor) {
    if (!cursorUsable(cursor)) return kRecordBadArgument;
    uint8_t start[kOwnerKeySize];
    // The starting owner is copied because each read overwrites the cursor's record.
    std::memcpy(start, cursor->record, kOwnerKeySize);
    uint8_t key[kKeyBuffer] = {};
    // The reads work on a copy of the key. The cursor's own key changes only once another owner is
    // found, so a failed read leaves it as it was, though the record buffer may have changed.
    std::memcpy(key, cursor->key, kKeyBufferSize);
    for (;;) {
        uint16_t len = readLength(cursor);
        const int rc = BtrvOpHandle(&cursor->database->files, operation, cursor->handle->posBlock,
                                    cursor->record, &len, key, cursor->btrieveKey);
        if (rc != 0) return rc;
        // All 26 bytes count here, including those after the id's terminator, unlike in ofOwner.
        if (std::memcmp(cursor->record, start, kOwnerKeySize) != 0) break;
    }
    std::memcpy(cursor->key, key, kKeyBufferSize);
    return 0;
}

int LookupListText(IsamDatabase* database, IsamCursor* cursor, IsamColumn* column, char* text,
                   uint32_t* length) {
    if (!database && cursor) database = cursor->database;
    if (!database) return kDatabaseInvalid;
    if (!cursorUsable(cursor) || !column || !text || !length) return kRecordBadArgument;
    const uint16_t category = column->category.code;
    const char separator =
        database->session && database->session->separator ? database->session->separator : ',';
    // The joined text holds at most the column length with its NUL, and the work buffer.
    uint32_t limit = column->length ? column->length - 1 : 0;
    // The cap leaves room in the work buffer for the NUL written at joined[used]. A column length
    // of 0 gives a limit of 0, and so an empty text.
    if (limit > kOwnerTextMax - 1) limit = kOwnerTextMax - 1;
    std::vector<char> joined(kOwnerTextMax, '\0');
    uint32_t used = 0;

    uint8_t owner[kOwnerKeySize];
    std::memcpy(owner, cursor->record, kOwnerKeySize);
    // If the record in hand is of another category the loop does not run, and the result is an
    // empty text with return code 0.
    bool have = rdU16(cursor->record + kOwnerTypeOffset) == category;
    bool first = true;
    while (have) {
        char name[kItemNameMax + 1] = {};
        uint16_t nameLength = 0;
        int rc = UdfItemName(database, category, rdU16(cursor->record + kOwnerCodeOffset), name,
                             &nameLength, sizeof name);
        if (rc != 0) return rc;
        const uint32_t need = nameLength + (first ? 0u : 1u);
        // Items go in whole or not at all. With a limit of 9, "Red" takes 3 and ",Blue" brings it
        // to 8; ",Tan" would make 12, so the text ends as "Red,Blue".
        if (used + need > limit) break;
        if (!first) joined[used++] = separator;
        std::memcpy(joined.data() + used, name, nameLength);
        used += nameLength;
        first = false;
        int status = 0;
        have = OwnerRecordNext(cursor, owner, category, &status) == 1;
        // Another type, another owner or the end of the file ends the list normally; other
        // statuses are passed on, and nothing is handed out.
        if (!have && status != 0 && status != kBtrvEndOfFile) return status;
    }
    joined[used] = '\0';

    const uint32_t capacity = *length;
    if (used <= capacity) {
        std::memcpy(text, joined.data(), used);
        if (used < capacity) text[used] = '\0';
        column->longRemaining = 0;
        *length = used;
        return 0;
    }
    // With room for 5 bytes, "Red,Blue" puts "Red,B" in text and "lue" in the column's buffer.
    // *length stays at 5, which is already the number of bytes handed out.
    const uint32_t rest = used - capacity;
    // A buffer that is large enough is used again. Otherwise the old one is freed first, as its
    // content is no longer needed, and a failed allocation leaves capacity and remaining length at
    // 0.
    if (column->longCapacity < rest || !column->longBuffer) {
        void* old = column->longBuffer;
        CrmFree(&old);
        column->longBuffer = static_cast<uint8_t*>(CrmAlloc(rest));
        column->longCapacity = column->longBuffer ? rest : 0;
        column->longRemaining = 0;
        if (!column->longBuffer) return kRecordNoMemory;
    }
    std::memcpy(text, joined.data(), capacity);
    std::memcpy(column->longBuffer, joined.data() + capacity, rest);
    column->longRemaining = rest;
    return 0;
}
