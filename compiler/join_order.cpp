// Join ordering: the joins run in FROM order (the first entry drives, each later one is the
// inner side of the next join); the inner table of a join whose column-to-column predicates
// bound the leading key columns of one of its indexes gets that index, and the plan builder
// reads it by a key range whose values come from the outer row. Relies on the index lists,
// the predicate analysis into ranges and the FROM-order tree of the plan assembly.
#include "compiler/join_order.h"

#include "common/list.h"
#include "compiler/index_lists.h"
#include "compiler/index_ranges.h"
#include "compiler/plan_assembly.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/query_compile.h"
#include "compiler/statement.h"
#include "sql/parse_node.h"

namespace {

constexpr uint8_t kJoinModeIndex = 4;

// Predicates that may drive a key: no OR and no NOT anywhere in them.
bool drivable(const ParseNode* node) {
    for (; node; node = node->next) {
        if (node->kind == kTokOr || node->kind == kTokNot) return false;
        if (!drivable(node->child)) return false;
    }
    return true;
}

}  // namespace

IdxListEntry* rcIdxJoinChoose(Statement* stmt, QueryBlock* block, List* preds, TableRefInfo* table,
                              uint16_t* count) {
    *count = 0;
    IdxListEntry* best = nullptr;
    uint16_t cursor = 0;
    while (IdxListEntry* index = rcIdxNextUsable(stmt, table, &cursor)) {
        uint16_t bound = 0;
        uint16_t keyCursor = 0;
        while (IdxListColumn* key = rcIdxNextColumn(stmt, index, &keyCursor)) {
            bool found = false;
            for (uint32_t i = 0; i < rcListCount(preds) && !found; ++i) {
                auto* p = static_cast<JoinPred*>(rcListAt(preds, i));
                if (!drivable(p->predicate ? p->predicate->child : nullptr)) continue;
                IdxRangeSet scratch{};
                uint32_t residual = 0;
                found = rcPredRange(stmt, block, p->predicate, false, false, key, &scratch,
                                    &residual, nullptr, true) == 0;
            }
            if (!found) break;
            ++bound;
        }
        if (bound == 0) continue;
        if (bound > *count || (bound == *count && index->unique && best && !best->unique)) {
            best = index;
            *count = bound;
        }
    }
    return best;
}

int16_t rcJoinPlan(Statement* stmt, QueryBlock* block, bool) {
    if (QryJoinFromOrder(stmt, block) != 0) return -1;
    for (uint32_t i = 0; i < rcListCount(block->joinList); ++i) {
        auto* join = static_cast<JoinEntry*>(rcListAt(block->joinList, i));
        if (!join->right || join->right->tag != kEntryTable || rcListCount(join->preds) == 0)
            continue;
        auto* entry = static_cast<FromEntry*>(join->right);
        if (!entry->node || entry->node->kind != kPlanTable) continue;
        auto* table = static_cast<PlanTable*>(entry->node);
        // A table read through a range of its own predicates keeps that range.
        if (table->candidateIndex || table->index || !table->tableRef) continue;
        uint16_t count = 0;
        IdxListEntry* index = rcIdxJoinChoose(stmt, block, join->preds, table->tableRef, &count);
        if (!index) continue;
        table->index = index;
        join->rightEstimate.joinIndex = index;
        join->joinMode = kJoinModeIndex;
    }
    return 0;
}
