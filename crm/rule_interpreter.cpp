// The rule interpreter: selection of the rule records by event, table and sub-key, their order,
// the dispatch of rule codes to their operations, the common exit that records a refusal in
// the session, the rule tables of category tables and the error-context helpers the rules
// share. The rule records of an event and table come from the dictionary's index of them.
#include "crm/rule_interpreter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "crm/btrieve_gateway.h"
#include "crm/crm_memory.h"
#include "crm/record_access.h"
#include "crm/rule_activities.h"
#include "crm/rule_cascades.h"
#include "crm/rule_filters.h"
#include "crm/rule_references.h"

namespace {

// The dispatch table: one row per rule code, sorted by code. A row names the operation that
// RuleApply answers itself, or the one RuleApplyExt runs through its common exit. A code without
// a row refuses with -4450.
constexpr RuleOperation kOperations[] = {
    {1, RuleFieldEquals, nullptr},
    {2, RuleFieldDiffers, nullptr},
    {3, RuleFieldOutside, nullptr},
    {6, RuleSlotFirst, nullptr},
    {7, RuleSlotRead, nullptr},
    {8, RuleOwnerOnly, nullptr},
    {9, nullptr, RulePrivateEntryCheck},
    {10, RulePersonalNote, nullptr},
    {11, nullptr, RuleTeamMember},
    {13, RuleCategoryColumn, nullptr},
    {14, RuleCategoryColumn, nullptr},
    {15, nullptr, RuleAppliedActivity},
    {16, RuleNotesUpgrade, nullptr},
    {101, RuleFillEmpty, nullptr},
    {102, RuleEndDate, nullptr},
    {103, RulePrivateOwner, nullptr},
    {202, nullptr, RuleDateOrder},
    {203, nullptr, RuleTextsDiffer},
    {204, nullptr, RuleZeroFollows},
    {301, nullptr, RuleClientReference},
    {304, nullptr, RulePrivateEntryCheck},
    {307, nullptr, RuleFileReference},
    {308, nullptr, RuleCompetitor},
    {310, nullptr, RuleResponsibleMember},
    {311, nullptr, RuleStrategyLink},
    {312, nullptr, RuleStandingLink},
    {313, nullptr, RuleOpportunityLeader},
    {314, nullptr, RuleTotalWeight},
    {317, nullptr, RuleFileReference},
    {318, RuleOwnerOnly, nullptr},
    {319, nullptr, RuleTextLength},
    {401, RuleRecordId, nullptr},
    {402, RuleConstant, nullptr},
    {403, RuleReversePhone, nullptr},
    {404, nullptr, RuleRecordType},
    {405, nullptr, RuleMainPrivacy},
    {406, nullptr, RuleNextNumber},
    {407, RuleCategoryFill, nullptr},
    {408, nullptr, RuleClientReference},
    {410, nullptr, RuleProbabilityRange},
    {411, nullptr, RuleParentTotals},
    {412, nullptr, RuleTotalWeight},
    {413, nullptr, RuleFileReference},
    {414, RuleClientNeeded, nullptr},
    {416, nullptr, RuleOpportunityLeader},
    {417, nullptr, RuleStrategyLink},
    {418, nullptr, RuleStrategyActivity},
    {420, nullptr, RuleAppliedActivityTodo},
    {421, nullptr, RuleNewClientId},
    {422, nullptr, RuleNewOppId},
    {423, nullptr, RuleFileReference},
    {424, nullptr, RulePrivateEntryCheck},
    {425, nullptr, RuleCategoryClientKind},
    {426, nullptr, RuleTextLength},
    {427, nullptr, RuleLeadTime},
    {430, nullptr, RuleSelfRelation},
    {431, nullptr, RuleRelatedEntry},
    {432, nullptr, RuleDuplicateRelation},
    {501, nullptr, RuleClientPrivacy},
    {502, RuleReversePhone, nullptr},
    {503, RuleEmptyOwner, nullptr},
    {505, nullptr, RuleProbabilityRange},
    {507, nullptr, RuleTotalWeight},
    {510, nullptr, RuleAppliedActivityTodo},
    {511, RuleCreatorOnly, nullptr},
    {512, nullptr, RuleContactTodos},
    {513, nullptr, RuleClientReference},
    {514, nullptr, RuleOpportunityReassign},
    {515, nullptr, RuleOpportunityTeam},
    {516, nullptr, RuleTextLength},
    {517, nullptr, RuleFirstValueCopy},
    {518, nullptr, RuleStrategyCleared},
    {519, nullptr, RuleLeadTime},
    {601, nullptr, RuleClientDependants},
    {602, RuleAddressDelete, nullptr},
    {603, nullptr, RuleFileReference},
    {604, nullptr, RuleDeleteByPrefix},
    {605, RuleSubTypeFixed, nullptr},
    {606, nullptr, RuleParentTotals},
    {607, nullptr, RuleOwnerRequired},
    {608, nullptr, RuleOpportunityDetailsDelete},
    {609, nullptr, RuleDeleteByIdPrefix},
    {610, nullptr, RuleOpportunityLeader},
    {611, RuleCreatorOnly, nullptr},
    {614, nullptr, RuleContactTodos},
    {615, nullptr, RuleListItemValuesDelete},
};

// Strict order matters twice: equal neighbours fail too, so a code cannot have two rows, and the
// last row is known to hold the highest code, which the bound on kIndexedCodes relies on. A new
// row put in the wrong place stops the build.
constexpr bool sortedByCode() {
    for (size_t i = 1; i < std::size(kOperations); ++i)
        if (kOperations[i - 1].code >= kOperations[i].code) return false;
    return true;
}
static_assert(sortedByCode(), "the dispatch table is sorted by code, one row per code");

// Codes below this have their row by direct index: every record a cursor reads runs its fetch
// rules, and a search of the table per rule cost more than the rules themselves.
constexpr uint16_t kIndexedCodes = 1024;
// Looking at the last row alone is enough because the table is sorted. With this bound, each code
// written into the row index below has a slot there.
static_assert(std::end(kOperations)[-1].code < kIndexedCodes, "every code is indexed");

// kOperations row + 1 of each code, 0 for a code without a row.
constexpr std::array<uint8_t, kIndexedCodes> kOperationRow = [] {
    // Numbers are stored as row + 1 so that 0 can mean no row. Code 1 in row 0 is stored as 1,
    // code 6 in row 3 as 4. At the limit of 254 rows the largest stored number is 254, which a
    // byte holds without wrapping.
    static_assert(std::size(kOperations) < 255, "a row number fits a byte");
    std::array<uint8_t, kIndexedCodes> rows{};
    for (size_t i = 0; i < std::size(kOperations); ++i)
        rows[kOperations[i].code] = static_cast<uint8_t>(i + 1);
    return rows;
}();

// Rule codes up to this one are not recorded in the session when they refuse.
constexpr uint16_t kRuleRecordedAbove = 100;

// Gathers the arguments of one rule into the form the operations take. Database and session are
// followed from the cursor one step at a time, so a missing link leaves the later pointers null
// instead of being dereferenced, and operations must expect a null session.
RuleCall makeCall(IsamCursor* cursor, uint16_t table, const DictRecord* rule, uint8_t* record,
                  void* out, uint16_t* index) {
    RuleCall call{};
    call.cursor = cursor;
    call.database = cursor ? cursor->database : nullptr;
    call.session = call.database ? call.database->session : nullptr;
    call.table = table;
    call.rule = rule;
    call.record = record;
    // A length of 0 without a cursor makes RuleCall::field answer nullptr for every request of one
    // byte or more.
    call.recordLength = cursor ? cursor->recordLength : 0;
    call.out = out;
    call.index = index;
    return call;
}

// size counts the terminator, so at most size - 1 bytes are copied and the result is always
// terminated. A null text empties dest. size must be at least 1.
void copyText(char* dest, size_t size, const char* text) {
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memcpy(dest, text, n);
    dest[n] = '\0';
}

}  // namespace

// The range test comes first because codes come from dictionary records and may exceed the index.
// Code 6 finds 4 in the index and so gets row 3.
const RuleOperation* RuleOperationFind(uint16_t code) {
    if (code >= kIndexedCodes || kOperationRow[code] == 0) return nullptr;
    return &kOperations[kOperationRow[code] - 1];
}

// With 42 as the last dictionary table, a cursor on table 10 gives 10. A client category cursor
// gives 44 at event 6 but 43 at event 3 or 9, where the category's owner is not looked at.
uint16_t RuleTableFor(const IsamCursor* cursor, uint8_t event) {
    if (!cursor) return 0;
    const uint16_t last = DictView().lastTable;
    if (cursor->table <= last) return cursor->table;
    const bool byOwner =
        event == kRuleEventConflicts || event == kRuleEventIntegrity || event == kRuleEventInsert;
    if (byOwner && cursor->category.owner != kCategoryOwnerOpportunity)
        return static_cast<uint16_t>(last + 2);
    return static_cast<uint16_t>(last + 1);
}

uint16_t RuleRun(uint8_t event, IsamCursor* cursor, uint16_t table, uint16_t subKey,
                 uint8_t* record, void* out, uint16_t* index) {
    const DictionaryView& view = DictView();
    // The table is narrowed to a byte for the index lookup below. Without this bound table 300
    // would wrap to 44 and run the rules of another table.
    if (!view.rules || !cursor || table > 255) return 0;
    uint16_t result = 0;
    // The records of one event stand together (the loader refuses a dictionary where they do
    // not), so those of the event and table, in dictionary order, are all the run applies.
    for (uint16_t i : DictRulesOf(event, static_cast<uint8_t>(table))) {
        const DictRecord* rule = &view.rules[i];
        // A rule of another sub-key is passed over without touching result, so the answer stays
        // that of the last rule really applied.
        if (DictRuleSubKey(rule) != subKey) continue;
        result = RuleApply(cursor, table, rule, record, out, index);
        if (result == 1) return 1;
    }
    return result;
}

uint16_t RuleApply(IsamCursor* cursor, uint16_t table, const DictRecord* rule, uint8_t* record,
                   void* out, uint16_t* index) {
    // A missing rule record refuses instead of passing.
    if (!rule) return 1;
    const RuleOperation* op = RuleOperationFind(DictRuleCode(rule));
    // Rows with only an ext operation and codes with no row both fall through to RuleApplyExt,
    // which tells them apart.
    if (op && op->apply) return op->apply(makeCall(cursor, table, rule, record, out, index));
    return RuleApplyExt(cursor, table, rule, record, out, index);
}

uint16_t RuleApplyExt(IsamCursor* cursor, uint16_t table, const DictRecord* rule, uint8_t* record,
                      void* out, uint16_t* index) {
    if (!rule) return 1;
    const uint16_t code = DictRuleCode(rule);
    const RuleOperation* op = RuleOperationFind(code);
    // The verdict starts as a refusal and only an ext operation can replace it. A code without a
    // row, or one whose row has just an apply operation, therefore ends as -4450 here.
    RuleVerdict verdict = RuleRefuse(kRuleUnexpected);
    if (op && op->ext) verdict = op->ext(makeCall(cursor, table, rule, record, out, index));
    if (!verdict.refused) return 0;

    // The common exit of every refusal.
    int32_t error = verdict.error;
    // These two lower-layer codes get their rule-level counterparts before anything is recorded.
    // Every other value goes through unchanged, including 0.
    if (error == kBtrvKeyNotFound) error = kRuleKeyNotFound;
    if (error == kBtrvEndOfFile) error = kRuleEndOfFile;
    // The session is looked up again here because the RuleCall lives only for the operation's
    // call, and cursor or database may be null.
    IsamSession* session = cursor && cursor->database ? cursor->database->session : nullptr;
    // Code 9 hiding a row at fetch leaves the last rule error as it was, while code 304, which
    // runs the same operation, records its refusal. Error and code are written together so that
    // they describe the same refusal.
    if (code > kRuleRecordedAbove && session) {
        session->lastRuleError = error;
        session->lastRuleCode = code;
    }
    return 1;
}

// Column numbers without a column are skipped, and the first match ends the search. A null cursor
// counts as having no such column.
int CursorHasCategoryColumn(const IsamCursor* cursor, uint16_t code) {
    if (!cursor) return 0;
    for (uint16_t n = 2; n < cursor->rowCount; ++n) {
        const IsamColumn* column = CursorColumn(cursor, n);
        if (column && column->category.code == code) return 1;
    }
    return 0;
}

// Helpers.

bool RuleIsDefaultUser(const IsamDatabase* database) {
    // Without a database the answer is false, so a missing context grants no exemption.
    return database && database->defaultUser != 0;
}

// Id fields in a record need not end in NUL when they fill their whole width, so the length is
// bounded by width before copying. A null id gives an empty text.
void RuleIdText(const uint8_t* id, size_t width, char* out) {
    size_t n = id ? strnlen(reinterpret_cast<const char*>(id), width) : 0;
    if (n) std::memcpy(out, id, n);
    out[n] = '\0';
}

bool RuleIsUser(const IsamDatabase* database, const uint8_t* id, size_t width) {
    if (!database || !id) return false;
    char text[kUserIdSize + 1];
    // The width is capped at kUserIdSize because text has room for that many bytes and the
    // terminator, whatever width the caller passes.
    RuleIdText(id, width < kUserIdSize ? width : kUserIdSize, text);
    return rcCpCompareNoCase(text, database->login.userId) == 0;
}

bool RuleIsGroupOfUser(const IsamDatabase* database, const uint8_t* id, size_t width) {
    // Group mode and group list both live in the session, so without one no id counts as a group
    // of the user.
    const IsamSession* session = database ? database->session : nullptr;
    if (!session || !id) return false;
    char text[kGroupNameSize + 1];
    RuleIdText(id, width < kGroupNameSize ? width : kGroupNameSize, text);
    return GroupListFindAt(session->groupMode, session->groups, text) != 0;
}

bool RuleEntryHidden(const IsamDatabase* database, uint16_t privateFlag, const uint8_t* owner) {
    // The exemptions are tested first, which spares the owner comparisons for entries that are not
    // private. Any nonzero flag counts as private.
    if (!database || privateFlag == 0 || database->seePrivate || RuleIsDefaultUser(database))
        return false;
    // Both comparisons must fail for the entry to be hidden: an entry owned by a group stays
    // visible to its members. A null owner matches neither and is hidden.
    return !RuleIsUser(database, owner, kClientOwnerSize) &&
           !RuleIsGroupOfUser(database, owner, kClientOwnerSize);
}

namespace {

// Judges whatever the context's client buffer holds at the moment, so it must follow directly on a
// successful read of the record in question. database must not be null.
bool clientRecordHidden(const IsamDatabase* database) {
    const uint8_t* r = database->clientRecord;
    return RuleEntryHidden(database, rdU16(r + kClientPrivateOffset), r + kClientOwnerOffset);
}

}  // namespace

int RuleVisibleClientGet(IsamDatabase* database, const uint8_t* key, uint16_t keyLength,
                         int8_t keyNumber) {
    int rc = ClientRecordGet(database, key, keyLength, keyNumber);
    // The privacy test runs only after rc 0, since after a failed read the buffer need not hold
    // the record asked for. Read errors are handed on as they are.
    return rc == 0 && clientRecordHidden(database) ? kRecordClientMissing : rc;
}

int RuleVisibleClientField(IsamDatabase* database, const uint8_t* key, uint16_t keyLength,
                           int8_t keyNumber, uint16_t offset, uint16_t length, void* out) {
    int rc = ClientFieldRead(database, key, keyLength, keyNumber, offset, length, out);
    // A refusal that carries this code through RuleApplyExt is recorded as -4440, just like one
    // for a key that was not found.
    return rc == 0 && clientRecordHidden(database) ? kBtrvKeyNotFound : rc;
}

void RuleClientKey(const uint8_t* id, uint16_t number, uint8_t* key) {
    // Clearing all 26 bytes first supplies the padding, and as at most 23 characters are copied,
    // byte 23 stays 0. Id "AB12" with number 3 gives text in bytes 0 to 3, zeros in 4 to 23 and
    // the number in 24 and 25. A null id leaves the text part empty.
    std::memset(key, 0, 26);
    if (id) std::memcpy(key, id, strnlen(reinterpret_cast<const char*>(id), 23));
    wrU16(key + 24, number);
}

void RuleContextColumnSet(IsamSession* session, const char* text) {
    // Longer text is cut to the session's array, and a null text clears it.
    if (session) copyText(session->errorColumn, sizeof session->errorColumn, text);
}

void RuleContextSubjectSet(IsamSession* session, const char* text) {
    if (session) copyText(session->errorSubject, sizeof session->errorSubject, text);
}

void RuleContextColumnIfEmpty(int code, IsamSession* session, const IsamColumn* column) {
    // Both ends of the range belong to it: -4450 may name the column, while 0 or -1601 leaves the
    // context alone.
    if (!session || !column || code > -4000 || code < -4999) return;
    // A name that is already there is kept, so a more specific text set earlier by a rule is not
    // overwritten by this general one.
    if (session->errorColumn[0] == '\0') RuleContextColumnSet(session, column->name);
}

void RuleContextFromRecord(const RuleCall& call) {
    const uint8_t table = DictRuleContext(call.rule, 0);
    const uint8_t first = DictRuleContext(call.rule, 1);
    uint8_t last = DictRuleContext(call.rule, 2);
    if ((table == 0 && first == 0 && last == 0) || !call.session) return;
    char subject[kErrorSubjectMax + 1] = {};
    if (const DictRecord* t = DictTableRecord(table)) {
        std::string_view name = DictTableName(t);
        std::memcpy(subject, name.data(), std::min(name.size(), kErrorSubjectMax));
    }
    // The subject is set even when the table number has no record; it is then empty, which removes
    // the subject of an earlier error.
    RuleContextSubjectSet(call.session, subject);
    // Bytes 5 and 0 thus name column 5 alone, where the loop would otherwise not run at all.
    if (last < first) last = first;
    // The names joined by ",", cut to what the column text holds.
    char columns[kErrorColumnMax + 1] = {};
    size_t used = 0;
    // The counter is wider than the bytes it runs between: with last at 255 a byte counter would
    // wrap to 0 and the loop would not end.
    for (unsigned c = first; c <= last; ++c) {
        const IsamColumn* column = CursorColumn(call.cursor, static_cast<uint16_t>(c));
        // Skipped before the comma is written, so columns A, none, C give "A,C".
        if (!column) continue;
        // The comma obeys the same limit as the names. used therefore never passes
        // kErrorColumnMax, and the terminator after the loop still fits the array. A name that
        // does not fit is cut in the middle.
        if (used > 0 && used < kErrorColumnMax) columns[used++] = ',';
        for (const char* n = column->name; *n && used < kErrorColumnMax; ++n) columns[used++] = *n;
    }
    columns[used] = '\0';
    RuleContextColumnSet(call.session, columns);
}
