// Releases the executor state that plan nodes own outside the plan pool: the sorters and
// long-value file of a temporary table, the key lists of a group node and the previous-row
// buffers of a DISTINCT node. The other kinds keep all their state in the plan pool.
#include "compiler/plan_tree.h"
#include "executor/plan_nodes.h"
#include "executor/temp_tables.h"

void rcPlanFreeNode(Statement* stmt, PlanNode* node) {
    if (!node) return;
    switch (node->kind) {
        case kPlanTempTable: rcTmpClose(stmt, node); break;
        case kPlanGroup: rcGroupFree(stmt, node); break;
        case kPlanDistinct: rcDistinctFree(stmt, node); break;
        default: break;
    }
}
