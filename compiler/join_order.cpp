// Join ordering: the joins run in FROM order (the first entry drives, each later one is the
// inner side of the next join); the inner table of a join whose column-to-column predicates
// bound the leading key columns of one of its indexes gets that index, and the plan builder
// reads it by a key range whose values come from the outer row. Relies on the index lists,
// the predicate analysis into ranges and the FROM-order tree of the plan assembly.
#include "compiler/join_order.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "compiler/index_lists.h"
#include "compiler/index_ranges.h"
#include "compiler/plan_assembly.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/query_compile.h"
#include "compiler/statement.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"

namespace {

// rcJoinBuildTree sets this mode when it hands the inner table its join index, so the mode and the
// table's index change together.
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
    // Each usable index is scored by how many of its leading key columns some predicate bounds.
    // The loop only probes: rcPredRange runs with compile off, so nothing is compiled or stored
    // here.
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
                // A fresh range set for each probe keeps one predicate's attempt from reaching the
                // next, and only the zero result is used.
                IdxRangeSet scratch{};
                uint32_t residual = 0;
                found = rcPredRange(stmt, block, p->predicate, false, false, key, &scratch,
                                    &residual, nullptr, true) == 0;
            }
            // Key columns count only as an unbroken leading run. With key (a, b, c) and predicates
            // on a and c, the scan stops at b and bound is 1, because c cannot narrow a range
            // while b is open.
            if (!found) break;
            ++bound;
        }
        if (bound == 0) continue;
        // A higher count wins, and on a tie a unique index replaces a non-unique one; otherwise
        // the earlier index stays. The first index to get here has bound of at least 1 against a
        // count of 0, so best is set before the tie test needs it.
        if (bound > *count || (bound == *count && index->unique && best && !best->unique)) {
            best = index;
            *count = bound;
        }
    }
    return best;
}

namespace {

// The markers for group and order share the value 0xFFFF but belong to different fields. Real
// group numbers rise from 1 or fall from 32766, and real orders rise from 1.
constexpr uint16_t kNoGroup = 0xFFFF;
constexpr uint16_t kNotPlaced = 0xFFFF;
constexpr uint8_t kJoinModeCross = 1;
constexpr uint32_t kOtherRows = 1000000;
constexpr uint32_t kOtherEstimate = 100000000;

JoinEntry* entryAt(List* list, uint32_t i) { return static_cast<JoinEntry*>(rcListAt(list, i)); }

// Gives null for a null entry and for a join entry, so callers can pass either side of a join
// without checking its tag first.
FromEntry* asFrom(QryEntry* e) {
    return e && (e->tag == kEntryTable || e->tag == kEntryJoined) ? static_cast<FromEntry*>(e)
                                                                  : nullptr;
}

PlanTable* plainTable(QryEntry* e) {
    FromEntry* f = asFrom(e);
    if (!f || f->tag != kEntryTable || !f->node || f->node->kind != kPlanTable) return nullptr;
    return static_cast<PlanTable*>(f->node);
}

// Two joins are connected when they name the same FROM entry, compared by address. The null checks
// matter: two entries without a right side would otherwise match on null and fall into one group.
bool shares(const JoinEntry* a, const JoinEntry* b) {
    return (a->left && (a->left == b->left || a->left == b->right)) ||
           (a->right && (a->right == b->left || a->right == b->right));
}

// Reorders the join list by descending group and, within a group, ascending order.
void sortJoins(List* list) {
    // The entries are copied out and written back by value, so the list's slots stay put while
    // their contents move. A JoinEntry pointer taken before the sort may name a different join
    // afterwards; take such pointers after it.
    std::vector<JoinEntry> all;
    for (uint32_t i = 0; i < rcListCount(list); ++i) all.push_back(*entryAt(list, i));
    std::stable_sort(all.begin(), all.end(), [](const JoinEntry& a, const JoinEntry& b) {
        // Descending order puts the unconnected entries, numbered from 32766 down, ahead of the
        // connected groups numbered from 1. The sort is stable, so entries with equal keys keep
        // their list order.
        if (a.group != b.group) return a.group > b.group;
        return a.order < b.order;
    });
    for (uint32_t i = 0; i < all.size(); ++i) *entryAt(list, i) = all[i];
}

// Connected entries share a group; entries connected to none get their own, from 32766 down.
void rcJoinGroups(List* list, uint16_t* counter) {
    const uint32_t n = rcListCount(list);
    for (uint32_t i = 0; i < n; ++i) {
        JoinEntry* e = entryAt(list, i);
        for (uint32_t k = 0; k < n; ++k) {
            JoinEntry* f = entryAt(list, k);
            if (k == i || !shares(e, f)) continue;
            if (e->group != kNoGroup && f->group == kNoGroup) {
                f->group = e->group;
            } else if (e->group != kNoGroup && f->group != e->group) {
                // The old number is saved first because the loop overwrites f's own group on the
                // way; comparing with f->group directly would miss the members after it.
                const uint16_t old = f->group;
                for (uint32_t m = 0; m < n; ++m)
                    if (entryAt(list, m)->group == old) entryAt(list, m)->group = e->group;
            } else if (e->group == kNoGroup && f->group != kNoGroup) {
                e->group = f->group;
            } else if (e->group == kNoGroup) {
                e->group = f->group = (*counter)++;
            }
        }
    }
    uint16_t alone = 32766;
    for (uint32_t i = 0; i < n; ++i)
        if (entryAt(list, i)->group == kNoGroup) entryAt(list, i)->group = alone--;
    sortJoins(list);
}

// One side's estimate: its table's rows and estimate, and the index that the join predicates
// can drive on it. A table read through a key range of its own predicates keeps that range,
// so its side gets no join index.
int16_t rcJoinSideEstimate(Statement* stmt, QueryBlock* block, QryEntry* side, List* preds,
                           JoinSideEstimate* out) {
    out->tableRows = kOtherRows;
    out->joinIndex = nullptr;
    out->estimatedRows = kOtherEstimate;
    PlanTable* table = plainTable(side);
    if (!table) return 0;
    // An index is sought only when the table expects more than one row, has no access path yet and
    // there are predicates to drive it. A table expected to give at most one row gains nothing
    // from a key range per outer row.
    if (table->estimatedRows > 1 && !table->candidateIndex && !table->index && table->tableRef &&
        rcListCount(preds) > 0) {
        uint16_t count = 0;
        IdxListEntry* index = rcIdxJoinChoose(stmt, block, preds, table->tableRef, &count);
        out->joinIndex = index;
        out->joinEstimate = index ? 1 : 0;
    }
    out->tableRows = table->tableRows;
    out->estimatedRows = table->estimatedRows;
    return 0;
}

int16_t rcJoinEstimates(Statement* stmt, QueryBlock* block, List* list) {
    for (uint32_t i = 0; i < rcListCount(list); ++i) {
        JoinEntry* e = entryAt(list, i);
        // Entries without predicates keep the estimates they came with, since no column of the
        // other side could drive an index.
        if (rcListCount(e->preds) == 0) continue;
        if (rcJoinSideEstimate(stmt, block, e->left, e->preds, &e->leftEstimate) != 0 ||
            rcJoinSideEstimate(stmt, block, e->right, e->preds, &e->rightEstimate) != 0)
            return -1;
        // The mark sits on the FROM entry, not on the join: one join that can reach the table by
        // index keeps it out of the first driving search for every join it takes part in. The cast
        // cannot give null here, because a join index is set only for a plain table.
        if (e->leftEstimate.joinIndex) asFrom(e->left)->indexUsable = 1;
        if (e->rightEstimate.joinIndex) asFrom(e->right)->indexUsable = 1;
    }
    return 0;
}

void swapSides(JoinEntry* e) {
    // The estimates must move with their sides, because rcJoinBuildTree reads the inner table's
    // index from rightEstimate.
    std::swap(e->left, e->right);
    std::swap(e->leftEstimate, e->rightEstimate);
}

void place(JoinEntry* e) {
    if (FromEntry* l = asFrom(e->left)) l->placedBy = e;
    if (FromEntry* r = asFrom(e->right)) r->placedBy = e;
}

bool placedSide(QryEntry* side) {
    FromEntry* f = asFrom(side);
    return f && f->placedBy;
}

// Picks the driving entry of a group [first, end) and places the others one by one.
int16_t orderGroup(Statement* stmt, QueryBlock* block, List* list, uint32_t first, uint32_t end) {
    // The driving side: the largest table that no join predicate reaches by index, else the
    // smallest side that may drive.
    JoinEntry* drive = nullptr;
    bool driveRight = false;
    // The first search wants the largest estimate among sides not reachable by index. With 500
    // rows (reachable), 200 and 50, the 200-row side drives and the 500-row one is left to be read
    // by index. The strict comparison keeps the earlier side on a tie.
    uint32_t best = 0;
    for (uint32_t i = first; i < end; ++i) {
        JoinEntry* e = entryAt(list, i);
        for (int s = 0; s < 2; ++s) {
            FromEntry* f = asFrom(s == 0 ? e->left : e->right);
            const uint32_t rows =
                s == 0 ? e->leftEstimate.estimatedRows : e->rightEstimate.estimatedRows;
            if (!f || f->indexUsable || rows == 0 || rows <= best) continue;
            best = rows;
            drive = e;
            driveRight = s == 1;
        }
    }
    if (!drive) {
        for (uint32_t i = first; i < end; ++i) {
            JoinEntry* e = entryAt(list, i);
            // A side may drive if it has no join index itself or if the other side has one. When
            // only the left can be probed by index, leftOk is false and the right drives, so that
            // the left becomes the indexed inner table. When both or neither can, the smaller
            // estimate decides.
            const bool leftOk =
                !e->right || e->rightEstimate.joinIndex || !e->leftEstimate.joinIndex;
            const bool rightOk =
                e->right && (!(e->leftEstimate.joinIndex || e->rightEstimate.joinIndex) ||
                             e->leftEstimate.joinIndex);
            if (leftOk && (!drive || e->leftEstimate.estimatedRows < best)) {
                drive = e;
                driveRight = false;
                best = e->leftEstimate.estimatedRows;
            }
            if (rightOk && (!drive || e->rightEstimate.estimatedRows < best)) {
                drive = e;
                driveRight = true;
                best = e->rightEstimate.estimatedRows;
            }
        }
    }
    if (!drive) return -1;
    // The driver must stand on the left, since only right sides are given a join index later. The
    // other entries of the group are turned round in rcJoinBuildTree.
    if (driveRight) swapSides(drive);
    drive->order = 1;
    place(drive);
    uint16_t next = 2;
    // Each round places one entry that touches an entry already placed, so every later join has an
    // outer side to take its key values from. The group ends when no entry is left unplaced.
    for (;;) {
        JoinEntry* chosen = nullptr;
        const JoinSideEstimate* chosenEstimate = nullptr;
        bool remaining = false;
        for (uint32_t i = first; i < end; ++i) {
            JoinEntry* e = entryAt(list, i);
            if (e->order != kNotPlaced) continue;
            remaining = true;
            const JoinEntry* p = nullptr;
            for (uint32_t k = first; k < end && !p; ++k) {
                JoinEntry* c = entryAt(list, k);
                if (c->order != kNotPlaced && shares(e, c)) p = c;
            }
            if (!p) continue;
            // The side shared with the placed entry is already in the tree, so the estimate of the
            // opposite side, the table being added, is what ranks the candidate.
            const bool leftShared = e->left == p->left || e->left == p->right;
            const JoinSideEstimate* est = leftShared ? &e->rightEstimate : &e->leftEstimate;
            bool better = !chosen;
            if (chosen) {
                // An indexed table beats one without an index whatever their sizes. Between two
                // indexed tables the smaller estimate wins; between two without an index the
                // larger one does. So 900 rows with an index go before 10 without, and 5000
                // without go before 300 without.
                if (est->joinIndex && !chosenEstimate->joinIndex)
                    better = true;
                else if (est->joinIndex && chosenEstimate->joinIndex)
                    better = est->estimatedRows < chosenEstimate->estimatedRows;
                else if (!est->joinIndex && !chosenEstimate->joinIndex)
                    better = est->estimatedRows > chosenEstimate->estimatedRows;
            }
            if (better) {
                chosen = e;
                chosenEstimate = est;
            }
        }
        if (!remaining) return 0;
        if (!chosen) return -1;
        // With A-B and B-C placed, a third join A-C adds no table.
        if (placedSide(chosen->left) && placedSide(chosen->right)) {
            // A cycle: both tables are in the tree already; the predicates restrict the join.
            for (uint32_t k = 0; k < rcListCount(chosen->preds); ++k) {
                auto* p = static_cast<JoinPred*>(rcListAt(chosen->preds, k));
                if (QryAndWhere(stmt, &block->where, p->predicate) < 0) return -1;
            }
            // The predicates now belong to the WHERE restriction, so the entry drops them. Its
            // order of 0xFFFE differs from kNotPlaced, which keeps the next round from choosing it
            // again.
            chosen->preds = nullptr;
            chosen->order = kNotPlaced - 1;  // removed below
            continue;
        }
        place(chosen);
        chosen->order = next++;
    }
}

// Expects the list sorted by group, as rcJoinGroups leaves it, because a group is taken as a run
// of neighbours. Dropped entries are deleted from the back so that the positions still to be
// visited do not shift.
int16_t rcJoinOrderGroups(Statement* stmt, QueryBlock* block, List* list) {
    uint32_t i = 0;
    const uint32_t n = rcListCount(list);
    while (i < n) {
        uint32_t end = i + 1;
        while (end < n && entryAt(list, end)->group == entryAt(list, i)->group) ++end;
        if (orderGroup(stmt, block, list, i, end) != 0) return -1;
        i = end;
    }
    // Entries of a cycle that went into the WHERE restriction leave the list.
    for (uint32_t k = rcListCount(list); k-- > 0;)
        if (entryAt(list, k)->order == kNotPlaced - 1) rcListDelete(list, k);
    // Only now do the order numbers exist, so this second sort puts each group into its join
    // sequence for the tree builder.
    sortJoins(list);
    return 0;
}

// Chains each group into a left-deep run of joins, then ties the groups together. The tree points
// straight at the list's entries, so the list must not be sorted once this has run.
int16_t rcJoinBuildTree(Statement* stmt, QueryBlock* block, List* list) {
    const uint32_t n = rcListCount(list);
    // The FROM entries each join entry joined before the chain took its left side.
    std::vector<std::pair<QryEntry*, QryEntry*>> sides;
    // Chaining overwrites left with the previous join, which would hide the FROM entry that was
    // there. The saved pairs let later entries still be matched against the original tables.
    for (uint32_t i = 0; i < n; ++i)
        sides.emplace_back(entryAt(list, i)->left, entryAt(list, i)->right);
    std::vector<JoinEntry*> tops;
    uint32_t groupStart = 0;
    for (uint32_t i = 0; i < n; ++i) {
        JoinEntry* e = entryAt(list, i);
        if (i > 0 && e->group == entryAt(list, i - 1)->group) {
            // One side must already be in the chain, and the other is the new table, which has to
            // end up on the right. After A-B and B-C, an entry stored as D-C has its right side C
            // in the chain, so D moves to the right with its estimate and the previous join
            // becomes the left.
            bool rightEarlier = false, leftEarlier = false;
            for (uint32_t k = groupStart; k < i; ++k) {
                QryEntry* a = sides[k].first;
                QryEntry* b = sides[k].second;
                rightEarlier = rightEarlier || (e->right && (e->right == a || e->right == b));
                leftEarlier = leftEarlier || (e->left == a || e->left == b);
            }
            if (rightEarlier) {
                e->right = e->left;
                e->rightEstimate = e->leftEstimate;
            } else if (!leftEarlier) {
                return -1;
            }
            e->left = entryAt(list, i - 1);
            // The newest join stands above the earlier ones, so the last one recorded for a group
            // is the root of its chain.
            tops.back() = e;
        } else {
            groupStart = i;
            tops.push_back(e);
        }
    }
    QryEntry* tree = tops.empty() ? nullptr : tops[0];
    for (size_t g = 1; g < tops.size(); ++g) {
        JoinEntry* t = tops[g];
        // A single-table entry can serve as the joining node itself: its table moves to the right
        // and the tree so far goes to the left. Single entries A, B, C become A, then (A, B), then
        // ((A, B), C), with no extra node.
        if (!t->right) {
            t->right = t->left;
            t->rightEstimate = t->leftEstimate;
            t->left = tree;
            tree = t;
            continue;
        }
        // Two sides are already in use here, so a cross node from the plan pool has to hold this
        // group and the tree built so far.
        auto* cross = static_cast<JoinEntry*>(rcPoolAlloc(stmt->planPool, sizeof(JoinEntry)));
        if (!cross) return -1;
        *cross = JoinEntry{};
        cross->tag = kEntryJoin;
        cross->group = kNoGroup;
        cross->joinMode = kJoinModeCross;
        cross->order = kNotPlaced;
        cross->left = t;
        cross->right = tree;
        tree = cross;
    }
    // Indexes are handed out only once the right sides are final. A table that already has an
    // index or a candidate of its own keeps it, and the join then keeps its mode.
    for (uint32_t i = 0; i < n; ++i) {
        JoinEntry* e = entryAt(list, i);
        PlanTable* table = plainTable(e->right);
        if (!table || !e->rightEstimate.joinIndex || table->candidateIndex || table->index)
            continue;
        table->index = e->rightEstimate.joinIndex;
        e->joinMode = kJoinModeIndex;
    }
    block->joinRoot = tops.size() == 1 ? static_cast<QryEntry*>(entryAt(list, n - 1)) : tree;
    return 0;
}

}  // namespace

// The steps depend on each other: grouping sorts the list, the estimates set indexUsable, ordering
// reads both, and the tree needs the final order. A block without joins succeeds with a null
// joinRoot.
int16_t rcJoinPlan(Statement* stmt, QueryBlock* block, bool) {
    List* list = block->joinList;
    block->joinRoot = nullptr;
    if (rcListCount(list) == 0) return 0;
    // Grouping and ordering recognise untouched entries by these markers, and placedBy and
    // indexUsable are only ever set later on, so all four must be reset before the first step.
    for (uint32_t i = 0; i < rcListCount(list); ++i) {
        entryAt(list, i)->group = kNoGroup;
        entryAt(list, i)->order = kNotPlaced;
    }
    for (uint32_t i = 0; i < rcListCount(block->fromList); ++i) {
        auto* f = static_cast<FromEntry*>(rcListAt(block->fromList, i));
        f->placedBy = nullptr;
        f->indexUsable = 0;
    }
    uint16_t counter = 1;
    rcJoinGroups(list, &counter);
    if (rcJoinEstimates(stmt, block, list) != 0 || rcJoinOrderGroups(stmt, block, list) != 0 ||
        rcJoinBuildTree(stmt, block, list) != 0)
        return -1;
    return 0;
}

int16_t rcJoinIndexOrder(Statement* stmt, QueryBlock* block, JoinIndexOrder* out) {
    *out = JoinIndexOrder{};
    auto* temp = static_cast<PlanTempTableHead*>(block->orderingTempTable);
    if (!temp) return 0;
    const uint32_t count = rcListCount(temp->columns);
    if (count == 0) return -1;
    // Every sort column a bare column of one table.
    std::vector<const TableRefColumn*> columns;
    const TableRefInfo* owner = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        auto* c = static_cast<TempColumn*>(rcListAt(temp->columns, i));
        void* column = nullptr;
        // A sort expression that is not a bare column ends the search with success and a null
        // index, which the caller reads as keeping the sort.
        if (!c->expression || QryOperandColumn(c->expression, &column, 1) != kOperandColumn ||
            !column)
            return 0;
        auto* ref = static_cast<const TableRefColumn*>(column);
        if (owner && ref->table != owner) return 0;
        owner = ref->table;
        columns.push_back(ref);
    }
    FromEntry* entry = QryFindFromEntry(block, owner);
    PlanTable* table = entry ? plainTable(entry) : nullptr;
    if (!table || !table->tableRef) return 0;
    // A table with a selective key range of its own keeps it.
    if (table->candidateIndex && table->estimatedRows <= 1000) return 0;
    List* indexes = nullptr;
    if (rcIdxListGet(stmt, table->tableRef, &indexes) != 0) return -1;
    IdxListEntry* best = nullptr;
    uint16_t bestMatched = 0;
    for (uint32_t i = 0; i < rcListCount(indexes); ++i) {
        auto* index = static_cast<IdxListEntry*>(rcListAt(indexes, i));
        if (index->order == kIdxOrderEqualityOnly) continue;
        uint16_t matched = 0;
        // Sort column n must be key column n, the same column object and the same direction.
        // Sorting by a, b descending on an index with a, b, c all ascending matches 1 column, so
        // whole is false. Comparing both flags with 0 lets different nonzero values count as
        // ascending.
        while (matched < count && matched < rcListCount(index->columns)) {
            auto* key = static_cast<IdxListColumn*>(rcListAt(index->columns, matched));
            auto* c = static_cast<TempColumn*>(rcListAt(temp->columns, matched));
            if (key->column != columns[matched] || (key->ascending != 0) != (c->ascending != 0))
                break;
            ++matched;
        }
        // The strict comparison keeps the first index on a tie, and an index whose first key
        // column does not match is never chosen.
        if (matched > bestMatched) {
            best = index;
            bestMatched = matched;
        }
    }
    if (!best) return 0;
    *out = JoinIndexOrder{entry, best, bestMatched, bestMatched == count};
    return 0;
}

namespace {

// A key column whose index order is the sort's: a value of a type the sort and the index
// order alike, never NULL.
bool sortsLikeIndex(const TableRefColumn* column) {
    return column && !(column->flags & 0x1) && rcIdxOrdersAsValues(column);
}

}  // namespace

int16_t rcJoinApplyIndexOrder(Statement* stmt, QueryBlock* block) {
    if (stmt->hasUnion || !block->orderingTempTable) return 0;
    JoinIndexOrder order{};
    if (rcJoinIndexOrder(stmt, block, &order) != 0) return -1;
    // A partial match leaves the sort in place, so there is nothing to change in the plan.
    if (!order.index || !order.whole) return 0;
    PlanTable* table = plainTable(order.entry);

    auto* temp = static_cast<PlanTempTableHead*>(block->orderingTempTable);
    // Only the outermost table passes its row order on through the joins above it. An inner table
    // is read again for each outer row, so its index order would not be the order of the result.
    if (!table || QryFirstTable(temp->input) != table) return 0;
    if (table->sub != 2 || table->index || table->candidateIndex) return 0;
    for (uint16_t i = 0; i < order.matched; ++i) {
        auto* key = static_cast<IdxListColumn*>(rcListAt(order.index->columns, i));
        if (!key || !sortsLikeIndex(key->column)) return 0;
    }
    // The ORDER BY table at the top of the plan is held by the root as well: the root must
    // take its input.
    const bool orderTable = block->orderTempTable == temp;
    if (orderTable) block->orderTempTable = nullptr;
    // The node is removed before the table is touched, so a refusal needs only orderTempTable put
    // back to leave the plan as it was.
    if (!rcPlanRemoveNode(stmt, block, temp)) {
        if (orderTable) block->orderTempTable = temp;
        return 0;
    }
    table->index = order.index;
    table->orderByIndex = 1;
    // Seven bytes take in the terminating zero, so the name must match in full and not just begin
    // with these letters. The name is read after the removal, so the node's memory must outlive
    // its place in the plan.
    if (std::memcmp(temp->name, "GRP_TT", 7) == 0) table->groupByIndex = 1;
    // With this cleared, a second call on the block returns at its first test.
    block->orderingTempTable = nullptr;
    return 0;
}
