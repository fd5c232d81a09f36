// List: the engine's growable array of fixed-size elements. Every element is its own copy in
// a MemPool; element addresses stay valid until the pool goes, also after a delete or clear.
// A list either owns its pool (made at creation, destroyed with the list) or lives in a pool
// that its owner passes in.
#pragma once

#include <cstdint>

constexpr int kListOk = 0;
constexpr int kListDuplicate = -7;
constexpr int kListNoMemory = -8;
constexpr int kListNotFound = -9;
constexpr int kListBadIndex = -10;

struct List {
    uint32_t capacity;
    uint32_t count;
    uint32_t growStep;
    uint32_t elementSize;
    uint32_t unique;
    uint32_t pool;
    uint32_t ownsPool;
    void** items;
};

List* rcListCreate(uint32_t initialCapacity, uint32_t elementSize, uint32_t unique, uint32_t pool);
int rcListAppend(List* list, const void* element);
void* rcListAppendNew(List* list);
int rcListDelete(List* list, uint32_t index);
// As rcListDelete, but the element's copy goes back to the pool for the next append: for lists
// whose elements come and go for as long as the pool lives and whose element addresses no one
// keeps.
int rcListRelease(List* list, uint32_t index);
int rcListSet(List* list, const void* element, uint32_t index);
int rcListGet(const List* list, void* out, uint32_t index);
uint32_t rcListCount(const List* list);
// The most elements the list can ever hold, whatever memory there is.
uint32_t rcListMaxCount(const List* list);
int rcListFind(const List* list, const void* value, uint32_t* index);
int rcListFindPtr(const List* list, const void* element, uint32_t* index);
void rcListClear(List* list);
void rcListDestroy(List* list);

// Address of the stored element at index, or nullptr past the end.
inline void* rcListAt(const List* list, uint32_t index) {
    return list && index < list->count ? list->items[index] : nullptr;
}
