// Sorted pointer lists over the C library's qsort and bsearch. The context word is handed to
// compare routines through rcSortContext; it is kept per thread and restored afterwards, so
// neither another thread nor a nested sort can overwrite it, and no lock is needed.
#include "compiler/pointer_lists.h"

#include <cstdlib>

#include "common/list.h"

thread_local uint32_t rcSortContext = 0;

namespace {

// Sets the context for one locked call and puts the previous one back afterwards.
class SortContextScope {
public:
    explicit SortContextScope(uint32_t context) : saved_(rcSortContext) { rcSortContext = context; }
    ~SortContextScope() { rcSortContext = saved_; }
    SortContextScope(const SortContextScope&) = delete;
    SortContextScope& operator=(const SortContextScope&) = delete;

private:
    uint32_t saved_;
};

}  // namespace

void rcListSortPtrs(List* list, PtrCompareFn compare) {
    if (!list || !compare || list->count < 2 || !list->items) return;
    std::qsort(list->items, list->count, sizeof(void*), compare);
}

void rcListSortPtrsLocked(List* list, PtrCompareFn compare, uint32_t context) {
    SortContextScope scope(context);
    rcListSortPtrs(list, compare);
}

void* rcListSearchPtrsLocked(List* list, const void* key, PtrCompareFn compare, uint32_t context) {
    SortContextScope scope(context);
    if (!list || !compare || list->count == 0 || !list->items) return nullptr;
    const void* keySlot = key;
    auto* found = static_cast<void**>(
        std::bsearch(&keySlot, list->items, list->count, sizeof(void*), compare));
    return found ? *found : nullptr;
}

int rcGroupCountCompare(const void* a, const void* b) {
    auto* left = *static_cast<GroupCountHead* const*>(a);
    auto* right = *static_cast<GroupCountHead* const*>(b);
    if (right->count > left->count) return 1;
    if (right->count < left->count) return -1;
    return 0;
}
