// Index join of an outer join: the column comparisons of the ON condition between a table of
// the outer side and one of the inner side are kept on the join node while the joined-table
// expression is analysed; when its plan is assembled, the inner table gets the index those
// comparisons bound on the most leading key columns and is read by a key range whose values
// come from the outer row, instead of whole for every outer row. The ON condition stays a
// filter above the inner table, so the range only narrows what it reads.
#include <vector>

#include "common/list.h"
#include "compiler/index_lists.h"
#include "compiler/join_order.h"
#include "compiler/plan_assembly.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/query_compile.h"
#include "compiler/statement.h"

namespace {

constexpr uint8_t kJoinOuterByIndex = 2;

std::vector<PlanTable*> tablesUnder(PlanNode* root) {
    std::vector<PlanTable*> tables;
    for (PlanNode* n = rcPlanNextOfKind(root, nullptr, kPlanTable); n;
         n = rcPlanNextOfKind(root, n, kPlanTable))
        tables.push_back(static_cast<PlanTable*>(n));
    return tables;
}

PlanRestriction* restrictionAbove(PlanNode* node) {
    for (PlanNode* n = rcPlanParent(node); n; n = rcPlanParent(n))
        if (n->kind == kPlanRestriction) return static_cast<PlanRestriction*>(n);
    return nullptr;
}

// Chooses and prepares B's index from the join predicates: 0 (also when B keeps its scan),
// or -1 posted.
int16_t useIndexOn(Statement* stmt, PlanJoin* join, PlanTable* b) {
    if (b->index || !b->tableRef) return 0;
    uint16_t count = 0;
    IdxListEntry* index = rcIdxJoinChoose(stmt, nullptr, join->joinPreds, b->tableRef, &count);
    if (!index) return 0;
    List* ranges = nullptr;
    if (rcIdxBuildRanges(stmt, nullptr, join->joinPreds, b->tableRef, index, &ranges, true,
                         nullptr) != 0 ||
        rcListCount(ranges) == 0)
        return 0;
    b->index = index;
    if (QryPositionByRange(stmt, b, ranges) != 0) return -1;
    join->sub = kJoinOuterByIndex;
    return 0;
}

}  // namespace

int16_t rcIdxUseIndex(Statement* stmt, PlanNode* node, int mode) {
    auto* join = static_cast<PlanJoin*>(node);
    const std::vector<PlanTable*> outer = tablesUnder(join->outer);
    const std::vector<PlanTable*> inner = tablesUnder(join->inner);
    for (PlanTable* a : outer) {
        for (PlanTable* b : inner) {
            if (mode == 1) {
                PlanRestriction* on = restrictionAbove(b);
                if (on && QryCollectJoinPreds(stmt, on->predicate, a, b, &join->joinPreds) < 0)
                    return -1;
            } else if (useIndexOn(stmt, join, b) != 0) {
                return -1;
            }
        }
    }
    return 0;
}
