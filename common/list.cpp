// List operations. Only those that allocate (create, append, set past the end, destroy of an
// owning list) take the engine lock, through their pool calls.
#include "common/list.h"

#include <cstring>

#include "common/memory.h"

List* rcListCreate(uint32_t initialCapacity, uint32_t elementSize, uint32_t unique, uint32_t pool) {
    if (initialCapacity < 1) initialCapacity = 1;
    bool own = pool == 0;
    if (own) {
        pool = rcPoolCreate();
        if (!pool) return nullptr;
    }
    auto* list = static_cast<List*>(rcPoolAlloc(pool, sizeof(List)));
    void** items =
        list ? static_cast<void**>(rcPoolAlloc(pool, initialCapacity * sizeof(void*))) : nullptr;
    if (!items) {
        if (own) rcPoolDestroy(pool);
        return nullptr;
    }
    list->capacity = initialCapacity;
    list->count = 0;
    list->growStep = initialCapacity;
    list->elementSize = elementSize;
    list->unique = unique;
    list->pool = pool;
    list->ownsPool = own ? 1 : 0;
    list->items = items;
    return list;
}

namespace {

// Makes room for one more element pointer.
int ensureRoom(List* list) {
    if (list->count < list->capacity) return kListOk;
    // The item array is limited as a piece of 32-bit addresses would be (about 4000 items),
    // so a list holds as many elements as it always could.
    uint64_t slots = static_cast<uint64_t>(list->capacity) + list->growStep;
    if (slots > rcListMaxCount(list)) return kListNoMemory;
    void* grown =
        rcPoolReallocWide(list->pool, list->items, static_cast<uint32_t>(slots * sizeof(void*)));
    if (!grown) return kListNoMemory;
    list->items = static_cast<void**>(grown);
    list->capacity += list->growStep;
    return kListOk;
}

}  // namespace

int rcListAppend(List* list, const void* element) {
    if (list->unique) {
        for (uint32_t i = 0; i < list->count; ++i)
            if (std::memcmp(list->items[i], element, list->elementSize) == 0) return kListDuplicate;
    }
    if (int rc = ensureRoom(list)) return rc;
    void* piece = rcPoolAlloc(list->pool, list->elementSize);
    if (!piece) return kListNoMemory;
    std::memcpy(piece, element, list->elementSize);
    list->items[list->count++] = piece;
    return kListOk;
}

void* rcListAppendNew(List* list) {
    if (list->unique) {
        // A zero-filled element must still be unique.
        for (uint32_t i = 0; i < list->count; ++i) {
            const auto* p = static_cast<const uint8_t*>(list->items[i]);
            bool zero = true;
            for (uint32_t b = 0; b < list->elementSize && zero; ++b) zero = p[b] == 0;
            if (zero) return nullptr;
        }
    }
    if (ensureRoom(list)) return nullptr;
    void* piece = rcPoolAlloc(list->pool, list->elementSize);
    if (!piece) return nullptr;
    list->items[list->count++] = piece;
    return piece;
}

int rcListDelete(List* list, uint32_t index) {
    if (index >= list->count) return kListBadIndex;
    std::memmove(list->items + index, list->items + index + 1,
                 (list->count - index - 1) * sizeof(void*));
    list->count--;
    return kListOk;
}

int rcListRelease(List* list, uint32_t index) {
    if (index >= list->count) return kListBadIndex;
    void* piece = list->items[index];
    rcListDelete(list, index);
    rcPoolFree(list->pool, piece);
    return kListOk;
}

int rcListSet(List* list, const void* element, uint32_t index) {
    if (index < list->count) {
        std::memcpy(list->items[index], element, list->elementSize);
        return kListOk;
    }
    while (list->count < index) {
        if (!rcListAppendNew(list)) {
            // Tell a duplicate filler apart from a memory failure, as an append would.
            if (list->unique && list->count > 0) return kListDuplicate;
            return kListNoMemory;
        }
    }
    return rcListAppend(list, element);
}

int rcListGet(const List* list, void* out, uint32_t index) {
    if (index >= list->count) return kListBadIndex;
    std::memcpy(out, list->items[index], list->elementSize);
    return kListOk;
}

uint32_t rcListCount(const List* list) { return list ? list->count : 0; }

uint32_t rcListMaxCount(const List* list) {
    // The item array is limited as a piece of 32-bit addresses would be; it grows by steps.
    const uint32_t slots = kPoolMaxPiece / 4;
    if (list->capacity >= slots || list->growStep == 0) return list->capacity;
    return list->capacity + (slots - list->capacity) / list->growStep * list->growStep;
}

int rcListFind(const List* list, const void* value, uint32_t* index) {
    for (uint32_t i = 0; i < list->count; ++i) {
        if (std::memcmp(list->items[i], value, list->elementSize) == 0) {
            if (index) *index = i;
            return kListOk;
        }
    }
    return kListNotFound;
}

int rcListFindPtr(const List* list, const void* element, uint32_t* index) {
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->items[i] == element) {
            if (index) *index = i;
            return kListOk;
        }
    }
    return kListNotFound;
}

void rcListClear(List* list) { list->count = 0; }

void rcListDestroy(List* list) {
    if (!list) return;
    list->count = 0;
    if (list->ownsPool) rcPoolDestroy(list->pool);
}
