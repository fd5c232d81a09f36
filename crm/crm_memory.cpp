// Memory and list utilities of the CRM layer. Global blocks keep a small header before the
// caller's bytes (the original kept the block's handle there); IsamList blocks are global
// blocks holding a header, the slot numbers and the elements.
#include "crm/crm_memory.h"

#include "common/codepage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Header before a global block's bytes: the block size. 16 bytes keep the caller's bytes
// aligned for any type.
constexpr size_t kGlobalHeader = 16;

// Adds 15 and clears the low four bits: 1 becomes 16, 16 stays 16 and 17 becomes 32.
size_t roundUp16(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

}  // namespace

// A size of 0 still asks for one byte, so a null result always means that memory ran out and never
// an empty request.
void* CrmAlloc(size_t size) { return std::calloc(1, size ? size : 1); }

void CrmFree(void** block) {
    if (!block || !*block) return;
    std::free(*block);
    *block = nullptr;
}

void CrmWipe(void* block, size_t size) {
    if (block && size) explicit_bzero(block, size);
}

void* GlobalBlockAlloc(bool shared, size_t size) {
    (void)shared;
    // Keeps the sum below from wrapping. Without it a size near SIZE_MAX would yield a tiny block
    // and look like a success.
    if (size > SIZE_MAX - kGlobalHeader) return nullptr;
    auto* base = static_cast<uint8_t*>(std::calloc(1, kGlobalHeader + size));
    if (!base) return nullptr;
    std::memcpy(base, &size, sizeof size);
    return base + kGlobalHeader;
}

void GlobalBlockFree(void* block) {
    if (!block) return;
    // The pointer handed out lies 16 bytes past the one calloc gave, so it is moved back before
    // the free. For the same reason blocks of CrmAlloc and of GlobalBlockAlloc must not be freed
    // through each other's function.
    std::free(static_cast<uint8_t*>(block) - kGlobalHeader);
}

// One block of a list. The first block is the list: it alone keeps the count.
struct IsamList {
    // A slot stores the element's current number, not its position. Removal renumbers elements
    // here while their bytes stay where they are, which is what keeps element addresses stable.
    uint16_t* slots;    // capacity slot numbers, 0 = free
    uint8_t* elements;  // capacity elements of elementSize bytes
    uint16_t elementSize;
    uint16_t capacity;
    IsamList* next;
    uint16_t count;
};

namespace {

// Takes header, slot numbers and elements from one allocation, so a single GlobalBlockFree
// releases all three. With a capacity of 20 the slots need 40 bytes, rounded up to 48, which keeps
// the elements on a 16-byte boundary. The zero fill marks every slot free.
IsamList* newBlock(uint16_t capacity, uint16_t elementSize, bool shared) {
    size_t header = roundUp16(sizeof(IsamList));
    size_t slots = roundUp16(sizeof(uint16_t) * capacity);
    size_t elements = static_cast<size_t>(capacity) * elementSize;
    auto* base = static_cast<uint8_t*>(GlobalBlockAlloc(shared, header + slots + elements));
    if (!base) return nullptr;
    auto* block = new (base) IsamList{};
    block->slots = reinterpret_cast<uint16_t*>(base + header);
    block->elements = base + header + slots;
    block->elementSize = elementSize;
    block->capacity = capacity;
    return block;
}

uint8_t* elementAt(const IsamList* block, uint16_t slot) {
    return block->elements + static_cast<size_t>(slot) * block->elementSize;
}

// Finds the slot holding `number`; false when none does.
bool findNumber(const IsamList* list, uint16_t number, const IsamList** block, uint16_t* slot) {
    // Number 0 has to be refused here, because the search below would otherwise match the first
    // free slot.
    if (number == 0 || number > list->count) return false;
    for (const IsamList* b = list; b; b = b->next)
        for (uint16_t i = 0; i < b->capacity; ++i)
            if (b->slots[i] == number) {
                *block = b;
                *slot = i;
                return true;
            }
    return false;
}

}  // namespace

IsamList* IsamListCreate(uint16_t capacity, uint16_t elementSize, bool shared) {
    if (capacity == 0 || elementSize == 0) return nullptr;
    return newBlock(capacity, elementSize, shared);
}

int IsamListAppend(IsamList* list, const void* element, void** address) {
    if (!list) return kIsamListNoList;
    // Numbers are 16 bits wide and 0 means free. One more element after 65535 would wrap to 0 and
    // leave its slot looking unused.
    if (list->count == UINT16_MAX) return kIsamListNoMemory;
    IsamList* last = list;
    for (IsamList* b = list; b; b = b->next) {
        last = b;
        // Takes the first free slot, so storage order and number order can differ. With slots 1,
        // 2, 3, removing number 1 leaves 0, 1, 2, and the next append puts number 3 into the first
        // slot.
        for (uint16_t i = 0; i < b->capacity; ++i) {
            if (b->slots[i] != 0) continue;
            uint8_t* target = elementAt(b, i);
            if (element)
                std::memcpy(target, element, b->elementSize);
            else
                std::memset(target, 0, b->elementSize);
            b->slots[i] = ++list->count;
            if (address) *address = target;
            return 0;
        }
    }
    // Reached only when every slot of every block is taken. The new block is linked at the end, so
    // no existing element moves, and a failed allocation leaves the list as it was.
    IsamList* added = newBlock(list->capacity, list->elementSize, false);
    if (!added) return kIsamListNoMemory;
    last->next = added;
    // Without an element nothing needs writing, as the new block is already zero.
    if (element) std::memcpy(added->elements, element, added->elementSize);
    added->slots[0] = ++list->count;
    if (address) *address = added->elements;
    return 0;
}

int IsamListGet(const IsamList* list, void** address, uint16_t number) {
    if (!list) return kIsamListNoList;
    const IsamList* block;
    uint16_t slot;
    if (!findNumber(list, number, &block, &slot)) return kIsamListNotFound;
    if (address) *address = elementAt(block, slot);
    return 0;
}

void* IsamListAt(const IsamList* list, uint16_t number) {
    void* address = nullptr;
    return IsamListGet(list, &address, number) == 0 ? address : nullptr;
}

void IsamListAll(const IsamList* list, void** out, uint16_t count) {
    // Cleared first because count may exceed the number of live elements; the surplus entries then
    // stay null.
    std::fill(out, out + count, nullptr);
    for (const IsamList* b = list; b; b = b->next)
        for (uint16_t i = 0; i < b->capacity; ++i)
            if (b->slots[i] != 0 && b->slots[i] <= count) out[b->slots[i] - 1] = elementAt(b, i);
}

int IsamListIndexOf(const IsamList* list, const void* address, uint16_t* number) {
    if (!list) return kIsamListNoList;
    auto* p = static_cast<const uint8_t*>(address);
    for (const IsamList* b = list; b; b = b->next) {
        const uint8_t* begin = b->elements;
        const uint8_t* end = begin + static_cast<size_t>(b->capacity) * b->elementSize;
        if (p < begin || p >= end) continue;
        size_t offset = static_cast<size_t>(p - begin);
        // An address inside an element, rather than at its start, is not accepted as that element.
        if (offset % b->elementSize != 0) return kIsamListNotFound;
        uint16_t n = b->slots[offset / b->elementSize];
        // The address of a removed element is not found until its slot is reused; after that it
        // yields the number of the new element.
        if (n == 0) return kIsamListNotFound;
        if (number) *number = n;
        return 0;
    }
    return kIsamListNotFound;
}

int IsamListRemove(IsamList* list, uint16_t number) {
    if (!list) return kIsamListNoList;
    const IsamList* block;
    uint16_t slot;
    if (!findNumber(list, number, &block, &slot)) return kIsamListNotFound;
    // Only the slot number is cleared. The element's bytes stay until the slot is reused, and an
    // emptied block remains in the chain until the list is destroyed.
    const_cast<IsamList*>(block)->slots[slot] = 0;
    // Closes the gap in the numbering: removing number 2 from 1, 2, 3 leaves 1, 0, 2. Free slots
    // are untouched, since 0 is never greater than the number removed. Numbers that callers
    // remembered for later elements are stale after this.
    for (IsamList* b = list; b; b = b->next)
        for (uint16_t i = 0; i < b->capacity; ++i)
            if (b->slots[i] > number) --b->slots[i];
    --list->count;
    return 0;
}

uint16_t IsamListCount(const IsamList* list) { return list ? list->count : 0; }

int IsamListFindIf(const IsamList* list, void** address, uint16_t* number, IsamListTest test,
                   void* argument) {
    if (!list) return kIsamListNoList;
    if (!test) return kIsamListNotFound;
    for (const IsamList* b = list; b; b = b->next)
        for (uint16_t i = 0; i < b->capacity; ++i) {
            if (b->slots[i] == 0 || !test(elementAt(b, i), argument)) continue;
            if (address) *address = elementAt(b, i);
            if (number) *number = b->slots[i];
            return 0;
        }
    return kIsamListNotFound;
}

void IsamListDestroy(IsamList** list) {
    if (!list) return;
    IsamList* b = *list;
    while (b) {
        // Read before the free, because the link lies inside the block being released.
        IsamList* next = b->next;
        GlobalBlockFree(b);
        b = next;
    }
    *list = nullptr;
}

// The link may be the list head or the next field of a node, so the same call inserts at the
// front, in the middle or at the end.
GroupNode* GroupNodeNew(GroupNode** link, const char* name) {
    if (!link) return nullptr;
    auto* node = static_cast<GroupNode*>(CrmAlloc(sizeof(GroupNode)));
    if (!node) return nullptr;
    if (name) {
        // At most 12 characters are copied; the thirteenth byte stays zero from CrmAlloc and ends
        // the name.
        size_t n = strnlen(name, kGroupNameSize);
        std::memcpy(node->name, name, n);
    }
    node->next = *link;
    *link = node;
    return node;
}

void GroupListFree(GroupNode** head) {
    if (!head) return;
    GroupNode* node = *head;
    while (node) {
        GroupNode* next = node->next;
        std::free(node);
        node = next;
    }
    *head = nullptr;
}

GroupNode* GroupListNth(uint32_t groupMode, GroupNode* head, uint32_t n) {
    if (groupMode == 0 || n == 0) return nullptr;
    for (uint32_t i = 1; head; head = head->next, ++i)
        if (i == n) return head;
    return nullptr;
}

uint32_t GroupListFindAt(uint32_t groupMode, const GroupNode* head, const char* name) {
    if (groupMode == 0 || !name || !*name) return 0;
    for (uint32_t i = 1; head; head = head->next, ++i)
        if (rcCpCompareNoCase(head->name, name) == 0) return i;
    return 0;
}

bool MemberTableHas(const uint8_t* table, const char* name) {
    if (!table || !name || !*name) return false;
    for (size_t i = 0; i < kMemberTableEntries; ++i) {
        // An entry that uses all 12 characters has no terminator, which is why the comparison is
        // bounded by the entry size.
        auto* entry = reinterpret_cast<const char*>(table + i * kMemberIdSize);
        if (rcCpCompareNoCaseN(entry, name, kMemberIdSize) == 0) return true;
    }
    return false;
}

// For target 5, the pair 3 and 9 gives the lower, 3, although 9 is above it; the pair 0 and 6
// gives 0; the pair 7 and 9 gives 7 by distance. A tie is possible only when both candidates are
// the same value.
bool NearerValue(int16_t t, int16_t a, int16_t b) {
    if (a == t || b == t) return a == t;
    int lo = a < b ? a : b;
    int hi = a < b ? b : a;
    if (lo < t && t < hi) return (a == 0 || b == 0) ? a == 0 : a < b;
    // Computed as int, since the difference of two 16-bit values can reach 65535 and would not fit
    // in 16 bits.
    int da = a - t, db = b - t;
    return (da < 0 ? -da : da) < (db < 0 ? -db : db);
}

void DisplayMessage(void* owner, const char* title, const char* text) {
    (void)owner;
    (void)title;
    (void)text;
}
