// The rule interpreter: the product's business rules are the dictionary's rule records (kind 6),
// each naming a table, an event and a rule code with sixteen parameters. RuleRun picks the
// records of one event and table and applies them in dictionary order to a cursor's record
// image until one answers 1 (row hidden at fetch, write refused otherwise). Every rule code
// reaches its operation through one dispatch table (rule_interpreter.cpp); a code without an
// operation there refuses with -4450. Relies on the dictionary, the database context and its
// session (where a refusal's code and the error context texts are kept).
#pragma once

#include <cstddef>
#include <cstdint>

#include "crm/database.h"
#include "crm/dictionary.h"

// Results that the interpreter itself produces (texts in the string table).
constexpr int kRuleUnexpected = -4450;   // "System Error: Unexpected Physical Data Type"
constexpr int kRuleKeyNotFound = -4440;  // "Key not Found", shown for -1601
constexpr int kRuleEndOfFile = -4443;    // "End of File Reached", shown for -1603

// The points at which the layer consults the rules.
enum RuleEvent : uint8_t {
    kRuleEventFetch = 3,      // a row read, before it is shown: 1 hides it
    kRuleEventDefaults = 5,   // before a write: the result is ignored
    kRuleEventConflicts = 6,  // before a write: column conflicts
    kRuleEventIntegrity = 7,  // before a write: integrity
    kRuleEventInsert = 8,     // inside the insert's transaction, before the record is inserted
    kRuleEventUpdate = 9,     // inside the update's transaction, before the record is rewritten
    kRuleEventDelete = 10,    // inside the delete's transaction, after the record was deleted
};

// A parameter value that stands for an absent field where a code allows it.
constexpr uint16_t kRuleAbsentField = 32000;
// Statuses of an opportunity activity that rules, checks and defaults test: WAITING, and
// APPLIED (such an activity has a to-do entry).
constexpr uint16_t kActivityWaiting = 3676;
constexpr uint16_t kActivityApplied = 3677;
// Rule tables of the category tables: L + 1 (opportunity categories) and L + 2 (client ones).
constexpr uint16_t kRuleOppCategoryTable = 43;
constexpr uint16_t kRuleClientCategoryTable = 44;

// What one rule operation is handed: the cursor and its context, the rule record and the
// record image (the cursor's record buffer of recordLength bytes).
struct RuleCall {
    IsamCursor* cursor;
    IsamDatabase* database;
    IsamSession* session;
    uint16_t table;
    const DictRecord* rule;
    uint8_t* record;
    uint32_t recordLength;
    void* out;        // handed on from RuleRun (code 7 copies a slot into it)
    uint16_t* index;  // the cursor's sub-row index at fetch, null on writes

    uint16_t code() const { return DictRuleCode(rule); }
    uint16_t p(unsigned i) const { return DictRuleParam(rule, i); }
    // The length bytes of the record image at offset, or nullptr when they do not lie within
    // it: an operation whose fields do not fit the record does not touch it.
    uint8_t* field(uint32_t offset, uint32_t length) const {
        if (!record || offset > recordLength || length > recordLength - offset) return nullptr;
        return record + offset;
    }
    // The same bytes of the cursor's before image (an update's record as read), or nullptr
    // when there is none or they do not lie within it.
    const uint8_t* before(uint32_t offset, uint32_t length) const {
        const uint8_t* image = cursor ? cursor->beforeImage : nullptr;
        if (!image || offset > recordLength || length > recordLength - offset) return nullptr;
        return image + offset;
    }
};

// Outcome of an operation of RuleApplyExt: pass, or refuse with an error value (a CRM code, a
// lower layer's code, or 0 to leave the hook's default code in force).
struct RuleVerdict {
    bool refused;
    int32_t error;
};
constexpr RuleVerdict kRulePassed{false, 0};
inline RuleVerdict RuleRefuse(int32_t error) { return {true, error}; }

// The two kinds of operation: those RuleApply answers itself (0 pass, 1 refuse or hide, code 7
// a byte count; a refusal records nothing), and those RuleApplyExt runs through its common exit.
using RuleApplyOperation = uint16_t (*)(const RuleCall& call);
using RuleExtOperation = RuleVerdict (*)(const RuleCall& call);
struct RuleOperation {
    uint16_t code;
    RuleApplyOperation apply;  // exactly one of the two is set
    RuleExtOperation ext;
};
// The operation of a rule code in the dispatch table, or nullptr.
const RuleOperation* RuleOperationFind(uint16_t code);

// The rule table under which the rules of the cursor's table are looked up for an event: the
// table number itself for a dictionary table; for a category table 43 at events 6, 7 and 8 when
// it is an opportunity category and 44 for a client category, 43 at every other event.
uint16_t RuleTableFor(const IsamCursor* cursor, uint8_t event);

// Applies the rule records of the event, table and sub-key in dictionary order: 1 as soon as
// one answers 1 (the rest do not run), else the result of the last one applied (0 when none).
// The record is the cursor's record buffer; out and index are handed to every rule.
uint16_t RuleRun(uint8_t event, IsamCursor* cursor, uint16_t table, uint16_t subKey,
                 uint8_t* record, void* out, uint16_t* index);
// Applies one rule record: the codes of RuleApply here, every other one through RuleApplyExt.
uint16_t RuleApply(IsamCursor* cursor, uint16_t table, const DictRecord* rule, uint8_t* record,
                   void* out, uint16_t* index);
// Applies one rule record of the codes that refuse through the common exit: 0 pass, 1 refused.
// A refusal's error value (-1601 shown as -4440, -1603 as -4443) becomes the session's last
// rule error, and the code its last rule code, when the code is above 100. A code without an
// operation refuses with -4450.
uint16_t RuleApplyExt(IsamCursor* cursor, uint16_t table, const DictRecord* rule, uint8_t* record,
                      void* out, uint16_t* index);

// 1 when one of the cursor's columns from the third on carries the category code, else 0.
int CursorHasCategoryColumn(const IsamCursor* cursor, uint16_t code);

// Helpers of the rule operations, validation and the business checks.

// True for the default user's session (KLOVUD): it passes the ownership and privacy rules.
bool RuleIsDefaultUser(const IsamDatabase* database);
// True when the id (a text of at most `width` bytes, up to its NUL) equals the login user id,
// as a whole and without case.
bool RuleIsUser(const IsamDatabase* database, const uint8_t* id, size_t width);
// True when the id (as above) is one of the user's security groups (never outside group mode).
bool RuleIsGroupOfUser(const IsamDatabase* database, const uint8_t* id, size_t width);
// The private flag and owner of a client-file record.
constexpr uint16_t kClientPrivateOffset = 22;  // u16 Private
constexpr uint16_t kClientOwnerOffset = 10;    // Owner_Id
constexpr size_t kClientOwnerSize = 12;

// True when an entry with this private flag and owner (12 characters) is another user's private
// entry that the session may not see: the flag is set, the session has no see-private right and
// is not the default user's, and the owner is neither the user nor one of the user's groups.
bool RuleEntryHidden(const IsamDatabase* database, uint16_t privateFlag, const uint8_t* owner);
// Reads the client record with the key into the context's client buffer (ClientRecordGet, or
// with a field, ClientFieldRead of that field into out). A record that the session may not see
// (RuleEntryHidden) is answered as one that does not exist: -4436 from the record read, -1601
// from the field read. A parent entry that a user cannot see is one he cannot attach rows to,
// and nothing he is told shows that it exists.
int RuleVisibleClientGet(IsamDatabase* database, const uint8_t* key, uint16_t keyLength,
                         int8_t keyNumber);
int RuleVisibleClientField(IsamDatabase* database, const uint8_t* key, uint16_t keyLength,
                           int8_t keyNumber, uint16_t offset, uint16_t length, void* out);
// The id as a NUL-terminated text of at most `width` bytes (out holds width + 1 bytes).
void RuleIdText(const uint8_t* id, size_t width, char* out);
// A 26-byte client-file key: the text at id (at most 23 characters, up to its NUL) zero-padded
// to 24 bytes, then the number as u16.
void RuleClientKey(const uint8_t* id, uint16_t number, uint8_t* key);

// The session's error context: the column text (at most kErrorColumnMax characters) and the
// subject text.
void RuleContextColumnSet(IsamSession* session, const char* text);
void RuleContextSubjectSet(IsamSession* session, const char* text);
// For a CRM code (-4999..-4000): when the column text is empty, the column's name becomes it.
void RuleContextColumnIfEmpty(int code, IsamSession* session, const IsamColumn* column);
// Names what a rule record's error context bytes name: table T as the subject and the cursor's
// columns C1 to C2 (only C1 when C2 is below it), joined by ",", as the column text. Nothing
// when all three bytes are 0.
void RuleContextFromRecord(const RuleCall& call);
