// The table catalog of a database context: the dictionary tables the session may see under
// their table numbers, then one category table per category definition of the user-defined
// field file, with the session's rights on each. Relies on the dictionary, the context's files
// and login copy, and the name helpers of storage_values.h.
#include "crm/table_catalog.h"

#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "crm/btrieve_gateway.h"
#include "crm/dictionary.h"
#include "crm/storage_values.h"

namespace {

constexpr uint16_t kKeyBufferBytes = 256;
// These bounds cut the category code range into bands, tested in rising order by
// CategoryCodeClassify. They must stay in ascending order, and kSpecialFirst is also the base of
// the index into the login's table-right bytes.
constexpr uint16_t kSpecialFirst = 59900;
constexpr uint16_t kSpecialEnd = 59950;  // 59900 to 59949
constexpr uint16_t kOrdinaryAgainFrom = 59950;
constexpr uint16_t kHiddenFrom = 60000;
constexpr uint16_t kListedAgainFrom = 62000;
constexpr uint16_t kHiddenAgainFrom = 63000;

// Dictionary tables that live in the strategy library's world: absent with PLRW.PEL.
bool needsLibrary(uint16_t t) {
    return t == 7 || t == 8 || t == 10 || (t >= 12 && t <= 30) || t == 41;
}
constexpr uint16_t kRelatedEntriesTable = 40;  // only in group mode

// The session's rights word of a rights slot: slot 0 gives every right.
uint16_t slotRights(const IsamDatabase* database, uint8_t slot) {
    if (slot == 0) return kPermAll;
    // Slots count from 1 while the rights array counts from 0, hence the slot - 1 below. A slot
    // past the array gives no rights instead of reading beyond it.
    if (slot > kRightsWords) return 0;
    return static_cast<uint16_t>(database->login.rights[slot - 1] & kPermAll);
}

uint8_t rightsSlotOf(uint16_t table) {
    const DictRecord* t = DictTableRecord(table);
    return t ? DictTableRightsSlot(t) : 0;
}

// The special-code table-right byte of the login (a 0 was handed on as 1).
uint8_t tableRightByte(const IsamDatabase* database, uint16_t code) {
    // Code 59903 gives index 3. A code below kSpecialFirst would turn into a huge index, so the
    // single upper bound check covers both sides and yields 0.
    size_t i = static_cast<size_t>(code - kSpecialFirst);
    return i < kTableRightsSize ? database->login.tableRights[i] : 0;
}

// A private category is hidden from a user who neither owns it, nor sees every private entry,
// nor is the default user, nor belongs to the owning group.
bool privateHidden(const IsamDatabase* database, const uint8_t* record) {
    if (rdU16(record + kCategoryPrivateOffset) != 1) return false;
    // The extra zero byte terminates an owner name that fills its whole field.
    char owner[kCategoryOwnerSize + 1] = {};
    std::memcpy(owner, record + kCategoryOwnerOffset, kCategoryOwnerSize);
    if (rcCpCompareNoCase(owner, database->login.userId) == 0) return false;
    if (database->seePrivate || database->defaultUser) return false;
    const IsamSession* session = database->session;
    // Without a session there is no group list to search, so the category stays hidden.
    if (session && GroupListFindAt(session->groupMode, session->groups, owner) != 0) return false;
    return true;
}

// Fills one slot from the dictionary. A table number without a record leaves the slot as it was.
void fillDictionaryTable(const IsamDatabase* database, uint16_t t, bool groupMode,
                         bool opportunityPresent, TableEntry* entry) {
    const DictRecord* r = DictTableRecord(t);
    if (!r) return;
    const uint16_t last = DictView().lastTable;
    const uint16_t before = DictView().tableBefore;
    entry->file = DictTableFile(r);
    entry->tableFlags = DictTableFlags(r);
    entry->tableNumber = t;
    int16_t columns = TableColumnCount(groupMode, t);
    entry->columnCount = columns > 0 ? static_cast<uint16_t>(columns) : 0;
    uint8_t slot = DictTableRightsSlot(r);
    uint16_t rights = slotRights(database, slot);
    // Tables with slot 0 keep every right. Otherwise the last table is cut to reading, and the one
    // numbered tableBefore is too, or loses all rights when the opportunity file is absent.
    if (slot != 0 && t == last) rights &= kPermRead;
    if (slot != 0 && t == before) rights = opportunityPresent ? (rights & kPermRead) : 0;
    entry->rights = rights;
    // The dictionary's names are OEM text; OEM and ANSI are one code page here.
    std::string_view name = DictTableName(r);
    size_t n = name.size() < kTableNameSize - 1 ? name.size() : kTableNameSize - 1;
    std::memcpy(entry->name, name.data(), n);
    entry->name[n] = '\0';
}

}  // namespace

// Codes outside the listed bands get no table: 59925 is special, 59975 ordinary, 61000 not listed,
// 62500 ordinary again and 63000 not listed.
CategoryCodeClass CategoryCodeClassify(uint16_t code) {
    if (code < kSpecialFirst) return kCategoryOrdinary;
    if (code < kSpecialEnd) return kCategorySpecial;
    if (code >= kOrdinaryAgainFrom && code < kHiddenFrom) return kCategoryOrdinary;
    if (code >= kListedAgainFrom && code < kHiddenAgainFrom) return kCategoryOrdinary;
    return kCategoryNotListed;
}

uint16_t TableCatalogCapacity(uint32_t userFieldRecords) {
    // Tables 0 to lastTable need lastTable + 1 slots, and each user field record adds at most one.
    // The remaining slot is spare because the build fails unless its final index stays below the
    // capacity. With lastTable 45 and 10 records this gives 57, while the index reaches 56 at
    // most.
    uint32_t wanted = userFieldRecords + DictView().lastTable + 2u;
    if (wanted > kMaxTableEntries) wanted = kMaxTableEntries;
    return static_cast<uint16_t>(wanted);
}

// An entry's index is its table number, so skipped dictionary tables leave gaps that are not
// written here. The array should arrive cleared, since an empty name is later read as an absent
// table. Once the arguments are accepted, a failure sets count to 0, though entries may already be
// partly filled.
int TableCatalogBuild(IsamDatabase* database, TableEntry* entries, uint16_t capacity,
                      uint16_t* count) {
    if (!database || !entries || !count) return -1003;
    const DictionaryView& view = DictView();
    if (!view.base) return -1003;
    const uint16_t last = view.lastTable;
    const uint16_t before = view.tableBefore;
    const IsamSession* session = database->session;
    const bool groupMode = session && session->groupMode;

    uint8_t opportunityFile = DictHeaderSpecialFile(view.base, kDictRoleOpportunity);
    bool opportunityPresent =
        opportunityFile < kMaxCrmFiles && database->files.files[opportunityFile].present;
    const DictRecord* strategy =
        DictFileRecord(DictHeaderSpecialFile(view.base, kDictRoleStrategy));
    bool libraryPresent = strategy && DataFileExists(database->files.dataDirectory,
                                                     std::string(DictFileName(strategy)).c_str());

    for (uint16_t t = 0; t <= last && t < capacity; ++t) {
        if (!libraryPresent && needsLibrary(t)) continue;
        if (!groupMode && t == kRelatedEntriesTable) continue;
        fillDictionaryTable(database, t, groupMode, opportunityPresent, &entries[t]);
    }

    // Categories are numbered from last + 1 even when dictionary tables were skipped, which keeps
    // index and table number equal.
    uint16_t i = static_cast<uint16_t>(last + 1);
    uint16_t clientCategories = 0;
    uint16_t opportunityCategories = 0;
    IsamOpenFile* handle = nullptr;
    int rc = CrmFileOpen(&database->files, DictHeaderSpecialFile(view.base, kDictRoleUserFields),
                         &handle, nullptr);
    if (rc == 0) {
        const uint8_t clientSlot = rightsSlotOf(last);
        const uint8_t opportunitySlot = rightsSlotOf(before);
        const DictRecord* clientTable = DictTableRecord(last);
        const DictRecord* opportunityTable = DictTableRecord(before);
        uint8_t record[kCategoryRecordSize] = {};
        uint8_t key[kKeyBufferBytes] = {};
        // The scan starts at the first key not below the category definition type and ends at the
        // first record of another type.
        wrU16(key, kCategoryDefinition);
        uint16_t op = kBtrGetGreaterOrEqual;
        for (;;) {
            uint16_t length = kCategoryRecordSize;
            rc = BtrvOpHandle(&database->files, op, handle->posBlock, record, &length, key, 0);
            // Switched before any continue, so a skipped record still moves the scan forward
            // instead of repeating the first read.
            op = kBtrGetNext;
            // Running out of slots leaves rc at 0; the index test after the loop turns that into
            // -1011.
            if (rc != 0 || i >= capacity) break;
            if (rdU16(record + kCategoryTypeOffset) != kCategoryDefinition) break;

            uint16_t code = rdU16(record + kCategoryCodeOffset);
            CategoryCodeClass kind = CategoryCodeClassify(code);
            if (kind == kCategoryNotListed) continue;
            if (kind == kCategorySpecial && !(tableRightByte(database, code) & 1)) continue;
            if (privateHidden(database, record)) continue;

            TableEntry& entry = entries[i];
            entry = TableEntry{};
            entry.tableNumber = i;
            entry.category.code = code;
            entry.category.lengthOrPrecision = record[kCategoryLengthOffset];
            entry.category.valueKind = record[kCategoryKindOffset];
            entry.category.clientTypes = rdU16(record + kCategoryClientTypesOffset);
            bool opportunity = (entry.category.clientTypes & kOpportunityCategoryBit) != 0;
            entry.category.owner = opportunity ? kCategoryOwnerOpportunity : kCategoryOwnerClient;
            const DictRecord* combined = opportunity ? opportunityTable : clientTable;
            if (combined) {
                entry.file = DictTableFile(combined);
                entry.tableFlags = DictTableFlags(combined);
            }
            uint8_t slot = opportunity ? opportunitySlot : clientSlot;
            // Slot 0 is tested first, so it gives every right even when the opportunity file is
            // absent. Unlike the two combined tables, category tables are not cut to reading.
            if (slot == 0)
                entry.rights = kPermAll;
            else if (opportunity && !opportunityPresent)
                entry.rights = 0;
            else
                entry.rights = slotRights(database, slot);
            entry.columnCount = 5;

            char text[kCategoryNameSize + 1] = {};
            std::memcpy(text, record + kCategoryNameOffset, kCategoryNameSize);
            // A client category "Shoe size" becomes "U_Shoe_size". Special codes take "X_"
            // whichever owner they have, and a name too long for the entry is cut.
            NameToIdentifier(text);
            std::string name = kind == kCategorySpecial ? "X_" : opportunity ? "V_" : "U_";
            name += text;
            CopyBounded(entry.name, name.c_str(), kTableNameSize);
            // The login's byte narrows the slot's rights and can't add any: a byte of 3 leaves at
            // most the two lowest bits.
            if (kind == kCategorySpecial)
                entry.rights &= static_cast<uint16_t>(tableRightByte(database, code) & 0x0F);

            // The search covers entries last to i - 1, that is the last dictionary table and the
            // categories already added, but not the earlier dictionary tables. A second "U_Size"
            // becomes "U_Size1". This relies on TableEntry beginning with its name.
            rc = UniqueEntryName(reinterpret_cast<const uint8_t*>(entries), sizeof(TableEntry),
                                 last, i, entry.name, kTableNameSize);
            if (rc != 0) {
                // The slot is cleared so no half-built entry remains, and the break still reaches
                // the handle release.
                entry = TableEntry{};
                rc = kCatalogTooManyNames;
                break;
            }
            ++(opportunity ? opportunityCategories : clientCategories);
            ++i;
        }
        // Both codes just mean that no further record exists; any other code is kept and fails the
        // build.
        if (rc == kBtrvEndOfFile || rc == kBtrvKeyNotFound) rc = 0;
        FileHandleRelease(handle);
    }

    *count = 0;
    if (rc == 0 && i < capacity) {
        *count = i;
        // The combined tables' column counts are known only now, as they grow with their
        // categories: three client categories give 5. Special categories count too, by their
        // opportunity bit.
        entries[last].columnCount = static_cast<uint16_t>(2 + clientCategories);
        if (entries[before].name[0])
            entries[before].columnCount = static_cast<uint16_t>(2 + opportunityCategories);
        return 0;
    }
    // Reads that succeeded but filled the array give -1011; otherwise the open, read or naming
    // error is passed on.
    return rc == 0 ? -1011 : rc;
}

// The fileNumber pointer may be null when only the name's existence matters; it is left untouched
// for an unknown name.
int TableEntryFileNumber(const IsamDatabase* database, const char* tableName, uint8_t* fileNumber) {
    const TableEntry* entry = TableEntryFind(database, tableName);
    if (!entry) return kCatalogBadTableName;
    if (fileNumber) *fileNumber = entry->file;
    return 0;
}
