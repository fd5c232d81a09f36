// Loading of the built-in data dictionary and the lookups by file, table and column. The
// records are copied into one block of the layer's heap; every other part of the layer reads
// them through the view and never writes them.
#include "crm/dictionary.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "crm/crm_memory.h"
#include "resources/dictionary_resource.h"

namespace {

DictionaryView gView;
void* gBlock = nullptr;  // the heap block behind gView.base

// The rule records by event and table: the positions of every rule record sorted by (event,
// table) and, within one, in dictionary order; and per event present, for each table number,
// where its positions start and how many there are.
struct RuleIndex {
    std::vector<uint16_t> order;
    std::array<uint8_t, 256> eventSlot{};           // 0: no record of the event; else slot + 1
    std::vector<std::array<uint32_t, 256>> groups;  // start << 16 | count
};
RuleIndex gRules;

void buildRuleIndex(const DictRecord* rules, uint16_t count) {
    RuleIndex index;
    index.order.resize(count);
    for (uint16_t i = 0; i < count; ++i) index.order[i] = i;
    auto keyOf = [&](uint16_t i) {
        return (DictRuleEvent(&rules[i]) << 8) | DictRuleTable(&rules[i]);
    };
    std::stable_sort(index.order.begin(), index.order.end(),
                     [&](uint16_t a, uint16_t b) { return keyOf(a) < keyOf(b); });
    for (uint16_t at = 0; at < count;) {
        const uint8_t event = DictRuleEvent(&rules[index.order[at]]);
        const uint8_t table = DictRuleTable(&rules[index.order[at]]);
        uint16_t end = at;
        while (end < count && keyOf(index.order[end]) == keyOf(index.order[at])) ++end;
        if (index.eventSlot[event] == 0) {
            index.groups.emplace_back();
            index.groups.back().fill(0);
            index.eventSlot[event] = static_cast<uint8_t>(index.groups.size());
        }
        index.groups[index.eventSlot[event] - 1u][table] =
            (static_cast<uint32_t>(at) << 16) | static_cast<uint32_t>(end - at);
        at = end;
    }
    gRules = std::move(index);
}

// The loader finds each kind's first record by adding the header's counts and later parts rely
// on the kinds standing where the counts say, so a resource whose counts or kinds disagree is
// refused whole instead of being read out of its bounds.
bool recordsConsistent(const uint8_t* records, uint32_t count) {
    const DictRecord* r = reinterpret_cast<const DictRecord*>(records);
    if (DictRecordKind(&r[0]) != kDictKindHeader) return false;
    const uint32_t counts[] = {DictHeaderFileCount(r), DictHeaderTableCount(r),
                               DictHeaderColumnCount(r), DictHeaderKeyCount(r),
                               DictHeaderRuleCount(r)};
    const uint8_t kinds[] = {kDictKindFile, kDictKindTable, kDictKindColumn, kDictKindKey,
                             kDictKindRule};
    uint32_t total = 1;
    for (uint32_t c : counts) total += c;
    if (total != count) return false;
    uint32_t at = 1;
    for (int k = 0; k < 5; ++k)
        for (uint32_t i = 0; i < counts[k]; ++i, ++at)
            if (DictRecordKind(&r[at]) != kinds[k]) return false;
    // The table before the last one must exist too.
    uint8_t last = DictHeaderLastTable(r);
    if (last < 1 || last >= DictHeaderTableCount(r)) return false;
    // The rule runner ends a run at the first record of another event: each event's records
    // must stand together.
    const DictRecord* rules = r + 1 + counts[0] + counts[1] + counts[2] + counts[3];
    bool seen[256] = {};
    for (uint32_t i = 0; i < counts[4]; ++i) {
        uint8_t event = DictRuleEvent(&rules[i]);
        if (i > 0 && event == DictRuleEvent(&rules[i - 1])) continue;
        if (seen[event]) return false;
        seen[event] = true;
    }
    return true;
}

}  // namespace

const DictionaryView& DictView() { return gView; }

void DictionaryFree() {
    CrmFree(&gBlock);
    gView = DictionaryView{};
    gRules = RuleIndex{};
}

int DictionaryLoadBytes(const uint8_t* resource, size_t size) {
    DictionaryFree();
    if (!resource || size <= 4) return kDictLoadFailed;
    uint32_t count = rdU32(resource);
    // A count above the limit would wrap the 16-bit byte count and leave the view pointing
    // past the copied records.
    if (count == 0 || count > kDictMaxRecords) return kDictLoadFailed;
    uint16_t recordBytes = static_cast<uint16_t>(count * kDictRecordSize);
    if (size - 4 < recordBytes) return kDictLoadFailed;
    if (!recordsConsistent(resource + 4, count)) return kDictLoadFailed;

    void* block = CrmAlloc(recordBytes);
    if (!block) return kDictNoMemory;
    std::memcpy(block, resource + 4, recordBytes);
    gBlock = block;

    const DictRecord* base = static_cast<const DictRecord*>(block);
    DictionaryView view;
    view.base = base;
    view.fileCount = DictHeaderFileCount(base);
    view.tableCount = DictHeaderTableCount(base);
    view.columnCount = DictHeaderColumnCount(base);
    view.keyCount = DictHeaderKeyCount(base);
    view.ruleCount = DictHeaderRuleCount(base);
    view.lastTable = DictHeaderLastTable(base);
    view.tableBefore = static_cast<uint8_t>(view.lastTable - 1);
    view.files = base + 1;
    view.tables = view.files + view.fileCount;
    view.columns = view.tables + view.tableCount;
    view.keys = view.columns + view.columnCount;
    view.rules = view.keys + view.keyCount;
    try {
        buildRuleIndex(view.rules, view.ruleCount);
    } catch (const std::bad_alloc&) {
        CrmFree(&gBlock);
        return kDictNoMemory;
    }
    gView = view;
    return 0;
}

int DictionaryLoad() {
    std::span<const uint8_t> resource = rcDictionaryResource();
    return DictionaryLoadBytes(resource.data(), resource.size());
}

const DictRecord* DictFileRecord(uint16_t n) {
    if (!gView.base || n >= gView.fileCount) return nullptr;
    return gView.files + n;
}

const DictRecord* DictTableRecord(uint16_t t) {
    if (!gView.base || t >= gView.tableCount) return nullptr;
    return gView.tables + t;
}

const DictRecord* DictFindColumn(uint16_t table, uint16_t column) {
    if (!gView.base) return nullptr;
    for (uint16_t i = 0; i < gView.columnCount; ++i) {
        const DictRecord* c = gView.columns + i;
        if (DictColumnTable(c) == table && DictColumnNumber(c) == column) return c;
    }
    return gView.base;
}

std::span<const uint16_t> DictRulesOf(uint8_t event, uint8_t table) {
    if (!gView.base || gRules.eventSlot[event] == 0) return {};
    const uint32_t group = gRules.groups[gRules.eventSlot[event] - 1u][table];
    return std::span<const uint16_t>(gRules.order).subspan(group >> 16, group & 0xFFFF);
}

int16_t TableColumnCount(bool groupMode, uint16_t table) {
    if (!gView.base) return 0;
    int16_t count = 0;
    for (uint16_t i = 0; i < gView.columnCount; ++i) {
        const DictRecord* c = gView.columns + i;
        if (DictColumnTable(c) != table) continue;
        if (!groupMode && (DictColumnFlags(c) & kDictColumnGroupOnly)) break;
        ++count;
    }
    return count;
}
