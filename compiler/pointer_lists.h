// Sorted pointer lists: sorting a List's array of element pointers once and searching it by
// binary search, with a context word for compare routines that need one (the case rule of
// the name lists). The locked forms set that word for the running thread while they run.
#pragma once

#include <cstdint>

struct List;

// Compare routines receive pointers to array slots, each holding an element pointer.
using PtrCompareFn = int (*)(const void* a, const void* b);

// The context word of the sort or search that runs on this thread (for the name compares:
// the case flag handed to rcStrCompare, 0 = without regard to case). Valid only inside a
// locked sort or search.
extern thread_local uint32_t rcSortContext;

// Sorts the list's element pointers in place; nothing happens below 2 elements or without
// a compare routine. Takes no lock and sets no context.
void rcListSortPtrs(List* list, PtrCompareFn compare);
// As rcListSortPtrs, with this thread's rcSortContext set to the context word meanwhile.
void rcListSortPtrsLocked(List* list, PtrCompareFn compare, uint32_t context);
// Binary search of a sorted list for the key, with this thread's context set meanwhile:
// the element found, or null (also for an empty list or no compare routine).
void* rcListSearchPtrsLocked(List* list, const void* key, PtrCompareFn compare, uint32_t context);

// Elements ordered by rcGroupCountCompare begin with this head (a join entry's tag and
// group number).
struct GroupCountHead {
    uint8_t tag;
    uint16_t count;
};
// Orders elements by their count, larger first.
int rcGroupCountCompare(const void* a, const void* b);
