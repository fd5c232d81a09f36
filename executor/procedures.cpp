// Stored-procedure calls: the prepare opens the procedure, describes its result columns and
// matches the call's arguments with its argument list; the execution checks the parameters'
// directions, packs the argument arrays, calls the storage layer and copies the returned
// values into the bound parameters; the fetch reads the result rows through the procedure's
// cursor; the reset releases what the prepare kept.
#include "executor/procedures.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/query_compile.h"
#include "compiler/semantics.h"
#include "compiler/spy_display.h"
#include "compiler/statement.h"
#include "compiler/switches.h"
#include "executor/execute.h"
#include "odbc/bound_params.h"
#include "odbc/catalog_result.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "sql/node_kinds.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "values/converter.h"
#include "values/expr_program.h"
#include "values/expr_run.h"
#include "values/type_lookup.h"

namespace {

constexpr uint32_t kMsgOptionNotSupported = 11210;  // "SQL option not supported."
constexpr uint32_t kMsgBadTableName = 11403;        // "S0002Invalid view or table name."
constexpr uint32_t kMsgArgumentError = 11352;       // "Error in procedure argument %d."
constexpr uint32_t kMsgOutputWriteError = 11358;    // "Error writing to output parameter %d."
constexpr uint32_t kMsgIncompatibleTypes = 11452;   // "S1000Incompatible types in predicate."
constexpr uint32_t kMsgBadDrmType = 11468;   // "S1000Invalid or duplicate DRM_COLTYP specified."
constexpr uint32_t kMsgBadArgument = 11487;  // "S1000Invalid or missing argument."
constexpr uint32_t kMsgNeedsOutputParam = 11488;   // "...argument requires an output parameter."
constexpr uint32_t kMsgDataSizeExceeded = 11489;   // "...stored procedure data size exceeded."
constexpr uint32_t kMsgDirectionMismatch = 11490;  // "Parameter Input/Output type does not..."
constexpr uint32_t kMsgNoReturnValue = 11491;  // "S1000Stored procedure does not return a value."
constexpr size_t kMaxProcedureName = 64;
// Three words of four bytes each. The NULL flag is the last of them, so it lies in the four bytes
// just before a record's data, where rcPrcWriteOutputs reads it.
constexpr uint32_t kRecordHeader = 12;  // storage type, data length, NULL flag
// The storage layer reports the end of a cursor with this negative code, so loops over a list must
// tell it apart from a real failure before they post anything.
constexpr int32_t kNoMoreRows = -1603;
// A positive code: it passes the tests for rc < 0, and listWord has to check for it separately to
// leave the value at 0.
constexpr int32_t kNullValue = 1004;
constexpr uint32_t kListGrowth = 5;

// Null for a statement without a connection, so callers that can run in that state test the result
// before they use it.
TamSession* sessionOf(const Statement* stmt) {
    return stmt->connection ? stmt->connection->session : nullptr;
}

// Posts the message with the text naming the output parameter, then the message alone.
int16_t outputFailed(Statement* stmt, uint32_t messageId, uint16_t number) {
    char text[64];
    std::snprintf(text, sizeof text, rcLoadMessage(kMsgOutputWriteError), number);
    rcStmtAddError(stmt, messageId, 0, text);
    rcStmtAddError(stmt, messageId, 0, nullptr);
    return -1;
}

// The general error naming the argument (ordinal from 0), then the message when one is given.
int16_t argumentFailed(Statement* stmt, uint16_t ordinal, uint32_t messageId) {
    // Rows are counted from 0 but the user sees them from 1: ordinal 0 is reported as argument 1.
    // A messageId of 0 means that the cause needs no second message here.
    char text[64];
    std::snprintf(text, sizeof text, rcLoadMessage(kMsgArgumentError), ordinal + 1);
    rcStmtAddError(stmt, kMsgGeneralError, 0, text);
    if (messageId) rcStmtAddError(stmt, messageId, 0, nullptr);
    return -1;
}

// Returning -1 lets callers post and leave in one statement; native is the storage layer's code
// where there is one.
int16_t failWith(Statement* stmt, uint32_t messageId, int32_t native = 0) {
    rcStmtAddError(stmt, messageId, native, nullptr);
    return -1;
}

// The first node of the kind in the subtree below node, in pre-order.
const ParseNode* findBelow(const ParseNode* node, uint16_t kind) {
    // The node itself is not tested, only what lies below it. A null node gives null, so calls can
    // be nested: searching below a node that was not found finds nothing instead of crashing.
    for (const ParseNode* c = node ? node->child : nullptr; c; c = c->next) {
        if (c->kind == kind) return c;
        if (const ParseNode* hit = findBelow(c, kind)) return hit;
    }
    return nullptr;
}

// The first non-empty text at or below node: the name a ProcedureName node carries.
const char* nameText(const ParseNode* node) {
    if (!node) return nullptr;
    if (node->text && *node->text) return node->text;
    for (const ParseNode* c = node->child; c; c = c->next)
        if (const char* t = nameText(c)) return t;
    return nullptr;
}

// The call's argument expressions in order: the outermost Expression nodes below node.
void collectArguments(ParseNode* node, std::vector<ParseNode*>* out) {
    // The walk does not go into an Expression it has found, so an expression nested in an argument
    // stays part of that argument and is not counted as another one. The order of the result is
    // the order of the call, which rcPrcBindArgs relies on.
    for (ParseNode* c = node ? node->child : nullptr; c; c = c->next) {
        if (c->kind == kSymExpression)
            out->push_back(c);
        else
            collectArguments(c, out);
    }
}

// The parameter marker an expression consists of alone, else null.
ParseNode* loneMarker(ParseNode* expr) {
    // Follows the chain of single children down. A node with two or more children ends the search
    // with null, so a plain ? is found through the grammar's wrapper nodes while ? + 1 is not.
    ParseNode* n = expr;
    while (n && n->kind != kSymDynamicParm) n = n->child && !n->child->next ? n->child : nullptr;
    return n;
}

// These types get special treatment in both directions: a terminator is sent with the value, and
// the length of a returned value is measured up to its terminator.
bool isCharType(int16_t t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }
bool isBinaryType(int16_t t) {
    return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

// The index counts from 0. A record that exists but is not flagged as bound counts as absent, so
// callers need only one null test.
BoundParameter* boundParam(Statement* stmt, uint16_t index) {
    auto* b = static_cast<BoundParameter*>(rcListAt(stmt->boundParams, index));
    return b && (b->flags & kBoundParamBound) ? b : nullptr;
}

// Reads a word of the argument list's current row; a NULL reads as 0.
int32_t listWord(TamSession* session, TamCursor* pin, uint32_t attribute, uint32_t* value) {
    *value = 0;
    // An attribute of 0 means that the list has no such column; the value then stays 0 and no read
    // is made.
    if (!attribute) return 0;
    uint8_t bytes[4] = {};
    uint32_t length = 0;
    int32_t rc = TamGetColumn(session, pin, attribute, bytes, sizeof bytes, &length, SQL_C_BINARY,
                              nullptr, 0);
    // Negative codes are passed on; the others, the NULL code included, become 0 so that callers
    // can go on with a plain test for 0.
    if (rc < 0) return rc;
    if (rc != kNullValue) *value = rdU32(bytes);
    return 0;
}

// One row of the argument list: its kind (the list's skip word: 0 for a result column), its
// storage column type and its length.
struct ArgumentRow {
    uint32_t kind = 0;
    uint32_t drmType = 0;
    uint32_t length = 0;
};
int32_t readArgumentRow(TamSession* session, const TamColumnListDesc* list, ArgumentRow* row) {
    // The reads stop at the first failure, and the fields not reached keep their zeros. The list
    // must already be positioned on a row by TamFetch.
    int32_t rc = listWord(session, list->pin, list->attribute9, &row->kind);
    if (rc == 0) rc = listWord(session, list->pin, list->storageType, &row->drmType);
    if (rc == 0) rc = listWord(session, list->pin, list->length, &row->length);
    return rc;
}

// Whether a table reference of the statement has taken the cursor over.
bool heldByTableRef(const Statement* stmt, const TamCursor* cursor) {
    // A null cursor is held by nobody, since the loop condition fails at once.
    for (uint32_t i = 0; cursor && i < rcListCount(stmt->tableRefs); ++i)
        if (static_cast<const TableRefInfo*>(rcListAt(stmt->tableRefs, i))->cursor == cursor)
            return true;
    return false;
}

// The cursor has one owner at a time. Once a table reference holds it, closing it here as well
// would close it twice, so it is closed only when no reference has the same pointer. The
// references must still be in the statement's list when this runs, or the cursor must have been
// detached first with rcPrcDetachCursor.
void freeState(Statement* stmt, ProcCallState* state) {
    if (!state) return;
    TamSession* session = sessionOf(stmt);
    if (state->procCursor && session && !heldByTableRef(stmt, state->procCursor))
        TamCloseCursor(session, state->procCursor);
    if (state->inputs) rcListDestroy(state->inputs);
    if (state->outputs) rcListDestroy(state->outputs);
    rcFree(state);
}

// The type record a parameter marker of an argument is typed from.
TableRefColumn argumentRecord(int16_t engineType, uint32_t length) {
    TableRefColumn record{};
    record.sqlType = engineType;
    // The record's length has 16 bits, so a longer one is held at the maximum instead of wrapping:
    // 70000 becomes 65535, not 4464.
    record.length = static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length);
    record.flags = kColumnNullable;
    return record;
}

int16_t appendEntry(Statement* stmt, List* list, const void* entry) {
    if (rcListAppend(list, entry) == kListOk) return 0;
    return failWith(stmt, kMsgMemoryError);
}

}  // namespace

// Lays out an empty array: word 0 is the byte offset of the next free record, word 1 the count,
// then one word per record for its position. With count 3 the first record starts at byte 4 * (3 +
// 2) = 20. A count whose position table would not fit is refused. The caller must supply a block
// of kProcArraySize bytes, as all of it is cleared.
bool rcPrcArrayStart(uint8_t* array, uint32_t count) {
    if (count > kProcArraySize / 4 - 2) return false;
    std::memset(array, 0, kProcArraySize);
    wrU32(array, 4 * (count + 2));
    wrU32(array + 4, count);
    return true;
}

// Appends record i at the free offset and returns its data area, or null when it does not fit.
// Records are padded to four bytes so that the next one stays aligned: from offset 20, a length of
// 5 takes 12 + 8 bytes and moves the free offset to 40. The area points into the array, so it is
// valid only while the block stays where it is.
uint8_t* rcPrcArrayAdd(uint8_t* array, uint32_t i, uint32_t drmType, uint32_t length,
                       uint32_t isNull, const void* data) {
    uint32_t start = rdU32(array);
    // The record must also fit the block whole, header and padding included.
    uint32_t padded = (length + 3) / 4 * 4;
    // The length is compared with the limit on its own first, so that a huge value cannot wrap
    // around in the sums that follow and pass as small.
    if (i >= rdU32(array + 4) || length >= kProcArrayLimit || start + length >= kProcArrayLimit ||
        start + kRecordHeader + padded > kProcArraySize)
        return nullptr;
    uint8_t* record = array + start;
    // Positions are stored in words, not bytes: a record at byte 20 is entered as 5.
    wrU32(array + 8 + 4 * i, start / 4);
    wrU32(record, drmType);
    wrU32(record + 4, length);
    wrU32(record + 8, isNull ? 1 : 0);
    uint8_t* area = record + kRecordHeader;
    // A NULL or a missing data pointer still reserves the full length; the area then keeps the
    // zeros from rcPrcArrayStart. Output arguments are reserved this way.
    if (data && !isNull && length) std::memcpy(area, data, length);
    wrU32(array, start + kRecordHeader + padded);
    return area;
}

// Hands the returned values to the application. It must run while the output array is alive,
// because the entries point into it. It stops at the first failure, and parameters written before
// that keep their new values.
int16_t rcPrcWriteOutputs(Statement* stmt, ProcCallState* state) {
    for (uint32_t i = 0; i < rcListCount(state->outputs); ++i) {
        auto* out = static_cast<ProcOutputArg*>(rcListAt(state->outputs, i));
        if (out->paramIndex == kProcNoParam || !out->data) continue;
        auto* b = static_cast<BoundParameter*>(rcListAt(stmt->boundParams, out->paramIndex));
        uint16_t number = out->paramIndex + 1;
        if (!b) return outputFailed(stmt, kMsgGeneralError, number);
        if (rdU32(out->data - 4)) {
            // A NULL needs the indicator to say so: without one the value cannot be handed
            // back, which the application must learn.
            if (!b->indicator) return outputFailed(stmt, kMsgGeneralError, number);
            *b->indicator = SQL_NULL_DATA;
            continue;
        }
        // A true bit comes back from the storage layer as 255 and is turned into 1 before the
        // conversion. rcPrcBuildInputArray does the reverse on the way in.
        if (out->engineType == static_cast<uint16_t>(SQL_BIT) && out->length && out->data[0] == 255)
            out->data[0] = 1;
        // A character value ends at its terminator within the argument's area.
        uint32_t length = out->length;
        if (isCharType(static_cast<int16_t>(out->engineType)))
            length = static_cast<uint32_t>(
                strnlen(reinterpret_cast<const char*>(out->data), out->length));
        auto written = static_cast<int32_t>(length);
        if (b->value) {
            // As values read from the storage layer: a binary buffer receives the value in
            // its natural C type.
            uint16_t msg =
                rcCnvConvert(out->data, static_cast<int16_t>(out->engineType),
                             static_cast<int32_t>(length), kCnvModeStorage, b->value, b->cType,
                             static_cast<int32_t>(b->bufferLength), 0, b->scale, &written);
            // Truncation is accepted here: the buffer has what fits, and the indicator below
            // receives the length reported by the conversion.
            if (msg != kMsgOk && msg != kMsgDataTruncated) return outputFailed(stmt, msg, number);
            // Character data is translated in place after the conversion. If the reported length
            // does not fit, only the part in the buffer is translated: with a buffer of 10 and a
            // length of 25, that is 9 characters, which leaves room for the terminator.
            if (b->cType == SQL_C_CHAR && stmt->connection && stmt->connection->session &&
                TamTranslateChars(
                    stmt->connection->session, stmt, SQL_CHAR, static_cast<char*>(b->value),
                    static_cast<uint32_t>(written < b->bufferLength ? written
                                                                    : b->bufferLength - 1),
                    static_cast<uint32_t>(b->bufferLength)) != 0)
                return -1;
        }
        // Also reached without a value buffer: the application then learns just the length, taken
        // before any conversion.
        if (b->indicator) *b->indicator = written;
    }
    return 0;
}

// Walks the argument list once and pairs its rows with the call's arguments by position, filling
// the inputs and outputs lists. The ordinal counts every row, result columns included;
// rcPrcCheckDirections counts the same way, so an ordinal kept here finds the same row at
// execution.
int16_t rcPrcBindArgs(Statement* stmt, ProcCallState* state, const TamColumnListDesc* list) {
    TamSession* session = sessionOf(stmt);
    state->inputs = rcListCreate(kListGrowth, sizeof(ProcInputArg), 0, 0);
    state->outputs = rcListCreate(kListGrowth, sizeof(ProcOutputArg), 0, 0);
    if (!state->inputs || !state->outputs) return failWith(stmt, kMsgMemoryError);
    // Null when the call does not ask for a return value.
    ParseNode* returnMarker = const_cast<ParseNode*>(
        findBelow(findBelow(stmt->parseRoot, kSymProcedureReturnValue), kSymDynamicParm));
    std::vector<ParseNode*> args;
    collectArguments(const_cast<ParseNode*>(findBelow(stmt->parseRoot, kSymProcedureName)), &args);
    size_t next = 0;
    bool firstArgument = true;
    int found = 0;
    int32_t rc = TamFetch(session, list->pin, kTamFetchFirst);
    for (uint16_t ordinal = 0; rc == 0;
         ++ordinal, rc = TamFetch(session, list->pin, kTamFetchNext)) {
        ArgumentRow row;
        if ((rc = readArgumentRow(session, list, &row)) < 0) break;
        if (row.kind == 0) continue;  // a result column
        int16_t engineType = 0;
        if (rcTypeFromDrmType(stmt, static_cast<int16_t>(row.drmType), &engineType) != 0)
            return argumentFailed(stmt, ordinal, kMsgBadDrmType);
        const TableRefColumn record = argumentRecord(engineType, row.length);
        // A return value is accepted for the call's marker only if it is the first argument row.
        // Result columns before it do not count, as they are skipped above.
        const bool first = firstArgument;
        firstArgument = false;
        // An output entry of this argument, received by the bound parameter (kProcNoParam:
        // none).
        auto addOutput = [&](uint16_t param) {
            ProcOutputArg out{};
            out.paramIndex = param;
            out.drmType = row.drmType;
            out.length = row.length;
            out.ordinal = ordinal;
            return appendEntry(stmt, state->outputs, &out);
        };
        if (row.kind == kProcArgReturn) {
            // Without a marker in the call the return value still gets an entry, so that the
            // output array has a record for it; kProcNoParam makes rcPrcWriteOutputs pass over it.
            // The row uses up none of the call's arguments, so next stays as it is.
            uint16_t param = kProcNoParam;
            if (returnMarker) {
                if (rcSemTypeNode(stmt, returnMarker, &record, &found) < 0) return -1;
                param = static_cast<uint16_t>(returnMarker->attr2);
            }
            if (addOutput(param) < 0) return -1;
            state->flags |= kProcHasReturnValue;
            continue;
        }
        if (first && returnMarker) return failWith(stmt, kMsgNoReturnValue);
        // The list has more arguments than the call supplies.
        if (next >= args.size()) return failWith(stmt, kMsgBadArgument);
        ParseNode* expr = args[next++];
        if (row.kind == kProcArgInput || row.kind == kProcArgInputOutput) {
            // The types must be settled before the expression is compiled below: a marker has no
            // type of its own and takes it from the argument's record.
            if (rcSemTypeNode(stmt, expr, &record, &found) < 0)
                return failWith(stmt, kMsgIncompatibleTypes);
            ProcInputArg in{};
            if (rcExprCompile(stmt, expr, &in.slot, rcExprCommonDateType(engineType, 0)) != 0)
                return argumentFailed(stmt, ordinal, 0);
            const ParseNode* marker = loneMarker(expr);
            // Set for pure input arguments alone. An input/output argument also gets an output
            // entry, and its direction is checked there; if it were marked here too,
            // rcPrcCheckDirections would refuse a parameter bound as SQL_PARAM_INPUT_OUTPUT.
            in.isParam = row.kind == kProcArgInput && marker ? 1 : 0;
            // The 0 for an expression without a marker is no real index; isParam tells whether the
            // index may be used.
            in.paramIndex = marker ? static_cast<uint16_t>(marker->attr2) : 0;
            in.drmType = row.drmType;
            in.ordinal = ordinal;
            if (appendEntry(stmt, state->inputs, &in) < 0) return -1;
            state->flags |= kProcHasInputs;
        }
        if (row.kind == kProcArgOutput || row.kind == kProcArgInputOutput) {
            // The value needs somewhere to go, so an expression such as ? + 1 or a constant is
            // refused. An input/output argument passes through both blocks and has one entry in
            // each list, made from the same expression.
            ParseNode* marker = loneMarker(expr);
            if (!marker) return argumentFailed(stmt, ordinal, kMsgNeedsOutputParam);
            if (rcSemTypeNode(stmt, marker, &record, &found) < 0) return -1;
            if (addOutput(static_cast<uint16_t>(marker->attr2)) < 0) return -1;
            state->flags |= kProcHasOutputs;
        }
    }
    // The loop ends normally only with the end-of-rows code; anything else came from a failed read
    // or fetch.
    if (rc != kNoMoreRows) {
        rcExecPostStorage(stmt, rc);
        return -1;
    }
    // The list had no argument rows at all, so the test inside the loop was not reached.
    if (firstArgument && returnMarker) return failWith(stmt, kMsgNoReturnValue);
    // Arguments the list has no row for still get a type of their own.
    for (; next < args.size(); ++next)
        if (rcSemTypeNode(stmt, args[next], nullptr, &found) < 0) return -1;
    return 0;
}

// Adds the procedure's result columns to ref and builds a select list over them. The reference
// must be the last in the statement's list, because that is the one removed when there are no
// columns.
int16_t rcPrcAddResultColumns(Statement* stmt, TableRefInfo* ref, const TamColumnListDesc* list) {
    uint32_t count = 0;
    if (rcTblAddColumn(stmt, ref, list, &count) < 0) return -1;
    if (rcListCount(ref->columns) == 0) {
        // No result set: the reference goes again and the cursor stays the state's.
        rcListDestroy(ref->columns);
        rcListDestroy(ref->sortedColumns);
        ref->columns = ref->sortedColumns = nullptr;
        // Clearing the cursor gives it back to the call state, so that freeState closes it later.
        // After the deletion below, ref must not be used again.
        ref->cursor = nullptr;
        rcListDelete(stmt->tableRefs, rcListCount(stmt->tableRefs) - 1);
        return 0;
    }
    // Needs stmt->procCall to be set already, which is why rcPrcPrepare stores the state before it
    // calls this.
    stmt->procCall->flags |= kProcHasResultSet;
    ParseNode* head = nullptr;
    ParseNode* tail = nullptr;
    uint32_t counter = 0;
    if (rcSelAddColumn(stmt, ref, true, &head, &tail, &counter) < 0) return -1;
    // Wraps the columns in the nodes that a query's select list has, so that the naming of
    // expressions works on them as on a query. Each node is made only if the one inside it was,
    // which leaves a single test for lack of memory at the end.
    ParseNode* items = PrsNewNode(stmt->parsePool, kSymSelSubList, head);
    ParseNode* selectList = items ? PrsNewNode(stmt->parsePool, kSymSelectList, items) : nullptr;
    ParseNode* query =
        selectList ? PrsNewNode(stmt->parsePool, kSymProcedure, selectList) : nullptr;
    if (!query) return failWith(stmt, kMsgMemoryError);
    PrsLinkTree(query);
    if (rcSelNameExprs(stmt, query) < 0) return -1;
    stmt->resultKind = 1;
    return 0;
}

// Opens the procedure and builds the call state. Until the state is stored in the statement, each
// failing path frees it itself; after that, errors are collected in result and cleaned up together
// at the end.
int16_t rcPrcPrepare(Statement* stmt) {
    if (!(stmt->storage.flags & kDrmFlagProcedures)) {
        rcStmtAddError(stmt, kMsgGeneralError, 0, rcLoadMessage(kMsgOptionNotSupported));
        return -1;
    }
    stmt->fetchSource = 0;
    // A state left from an earlier prepare is released first, since its pointer is overwritten
    // below.
    rcPrcClose(stmt);
    void* block = rcAlloc(sizeof(ProcCallState));
    if (!block) return failWith(stmt, kMsgMemoryError);
    auto* state = new (block) ProcCallState{};
    const char* name = nameText(findBelow(stmt->parseRoot, kSymProcedureName));
    if (!name) {
        freeState(stmt, state);
        return -1;
    }
    // A name of exactly 64 characters passes, so the copy below can write 65 bytes with the
    // terminator.
    if (std::strlen(name) > kMaxProcedureName) {
        rcStmtAddError(stmt, kMsgBadTableName, 0, nullptr);
        freeState(stmt, state);
        return -1;
    }
    std::memcpy(state->name, name, std::strlen(name) + 1);
    Connection* con = stmt->connection;
    TamSession* session = sessionOf(stmt);
    int32_t rc =
        session ? TamOpenProcedure(session, con->qualifier, state->name, &state->procCursor) : -1;
    if (rc < 0) {
        rcExecPostStorage(stmt, rc);
        freeState(stmt, state);
        return -1;
    }
    // The state is the statement's from here on, so that the result columns can mark it and
    // the table reference can take its cursor over.
    stmt->procCall = state;
    TamColumnListDesc list{};
    int16_t result = 0;
    if (!stmt->tableRefs && rcTblListCreate(stmt) < 0) {
        result = -1;
    } else if ((rc = TamOpenProcColumnList(session, state->procCursor, &list,
                                           kTamColumnListDescSize)) < 0) {
        rcExecPostStorage(stmt, rc);
        result = -1;
    } else {
        TableRefInfo record{};
        record.kind = kTableRefBase;
        std::memcpy(record.tableName, state->name, sizeof record.tableName - 1);
        record.session = session;
        // From here both the state and the reference hold the cursor, and freeState leaves the
        // closing to the reference for as long as it is in the list.
        record.cursor = state->procCursor;
        TableRefInfo* ref = nullptr;
        if (rcListAppend(stmt->tableRefs, &record) != kListOk) {
            result = failWith(stmt, kMsgMemoryError);
        } else {
            // The entry is looked up again because the list has its own copy; changes to the local
            // record would be lost.
            ref = static_cast<TableRefInfo*>(
                rcListAt(stmt->tableRefs, rcListCount(stmt->tableRefs) - 1));
            ref->columns = rcListCreate(8, sizeof(TableRefColumn), 1, 0);
            ref->sortedColumns = rcListCreate(8, sizeof(TableRefColumn*), 1, 0);
            if (!ref->columns || !ref->sortedColumns)
                result = failWith(stmt, kMsgMemoryError);
            else if (rcPrcAddResultColumns(stmt, ref, &list) < 0 ||
                     rcPrcBindArgs(stmt, state, &list) < 0)
                result = -1;
        }
    }
    // The list's own cursor is needed just for the prepare and is closed on success and failure
    // alike. It is null when the list could not be opened.
    if (list.pin) TamCloseCursor(session, list.pin);
    if (result < 0) {
        // The statement must not keep a pointer to the freed state.
        stmt->procCall = nullptr;
        freeState(stmt, state);
    }
    return result;
}

// Compares the directions of the bound parameters with the argument list. This happens at each
// execution and not in the prepare, because the application may bind or rebind its parameters in
// between.
int16_t rcPrcCheckDirections(Statement* stmt, ProcCallState* state) {
    TamSession* session = sessionOf(stmt);
    TamColumnListDesc list{};
    int32_t rc =
        session ? TamOpenProcColumnList(session, state->procCursor, &list, kTamColumnListDescSize)
                : -1;
    if (rc >= 0) rc = TamFetch(session, list.pin, kTamFetchFirst);
    bool matches = rc == 0;
    for (uint16_t ordinal = 0; rc == 0 && matches;
         ++ordinal, rc = TamFetch(session, list.pin, kTamFetchNext)) {
        ArgumentRow row;
        if ((rc = readArgumentRow(session, &list, &row)) < 0) break;
        for (uint32_t i = 0; i < rcListCount(state->outputs); ++i) {
            auto* out = static_cast<const ProcOutputArg*>(rcListAt(state->outputs, i));
            // Entries of other rows, entries without a parameter and parameters not bound are
            // passed over; they do not count as a mismatch.
            const BoundParameter* b = out->ordinal == ordinal && out->paramIndex != kProcNoParam
                                          ? boundParam(stmt, out->paramIndex)
                                          : nullptr;
            if (!b) continue;
            switch (b->paramType) {
                case SQL_PARAM_INPUT: matches = matches && row.kind == kProcArgInput; break;
                case SQL_PARAM_INPUT_OUTPUT:
                    matches = matches && row.kind == kProcArgInputOutput;
                    break;
                case SQL_PARAM_OUTPUT:
                    // A return value has no direction of its own in ODBC's binding here: a
                    // parameter bound as output takes either kind of row.
                    matches = matches && (row.kind == kProcArgOutput || row.kind == kProcArgReturn);
                    break;
                default: matches = false; break;
            }
        }
        for (uint32_t i = 0; i < rcListCount(state->inputs); ++i) {
            auto* in = static_cast<const ProcInputArg*>(rcListAt(state->inputs, i));
            const BoundParameter* b =
                in->ordinal == ordinal && in->isParam ? boundParam(stmt, in->paramIndex) : nullptr;
            if (b && b->paramType != SQL_PARAM_INPUT) matches = false;
        }
    }
    if (list.pin) TamCloseCursor(session, list.pin);
    if (matches && rc == kNoMoreRows) return 0;
    // The native code is given when reading the rows broke off with matching directions; for a
    // true mismatch it is 0.
    return failWith(stmt, kMsgDirectionMismatch, matches ? rc : 0);
}

// Evaluates the input expressions and packs their values in list order, so that record i belongs
// to entry i. Binary arguments are refused.
int16_t rcPrcBuildInputArray(Statement* stmt, ProcCallState* state, uint8_t* array) {
    const uint32_t count = rcListCount(state->inputs);
    if (!rcPrcArrayStart(array, count)) return failWith(stmt, kMsgDataSizeExceeded);
    for (uint32_t i = 0; i < count; ++i) {
        auto* in = static_cast<const ProcInputArg*>(rcListAt(state->inputs, i));
        int16_t engineType = 0;
        if (rcTypeFromDrmType(stmt, static_cast<int16_t>(in->drmType), &engineType) != 0)
            return argumentFailed(stmt, in->ordinal, kMsgBadDrmType);
        if (isBinaryType(engineType)) return failWith(stmt, kMsgBadArgument);
        std::string bytes;
        uint32_t isNull = 0;
        if (isCharType(engineType)) {
            // Read whole, up to what the array can hold, so that a long value is refused
            // below rather than cut.
            const uint32_t room = std::min(rcExprResultLength(stmt, in->slot), kProcArraySize);
            uint32_t length = 0;
            // One byte more than the buffer size passed to the run. For a room of 10, the string
            // has 12 bytes and the run may use 11; the text abc then has length 3 and is sent as 4
            // bytes.
            bytes.assign(room + 2, '\0');
            if (rcExprRun(stmt, in->slot, engineType, bytes.data(), room + 1, &length, 0, &isNull) <
                0)
                return argumentFailed(stmt, in->ordinal, 0);
            if (length > room) return failWith(stmt, kMsgDataSizeExceeded);
            // The length counts the terminator, which the storage layer receives too.
            bytes.resize(isNull ? 0 : length + 1);
        } else {
            void* value = nullptr;
            uint32_t length = 0;
            // The value is released on both paths, after a failure as well as after it was copied
            // into bytes.
            if (rcExprEvaluate(stmt, in->slot, engineType, &value, &length, &isNull) < 0) {
                rcExprFreeValue(stmt, value);
                return argumentFailed(stmt, in->ordinal, 0);
            }
            if (!isNull && value && engineType == SQL_BIT)
                bytes.assign(1, static_cast<char>(*static_cast<uint8_t*>(value) == 1 ? 255 : 0));
            else if (!isNull && value)
                bytes.assign(static_cast<const char*>(value), length);
            rcExprFreeValue(stmt, value);
        }
        // The terminator is left out of the length to translate but counted in the buffer size. A
        // NULL is skipped: its string is empty, and size() - 1 would wrap around.
        if (isCharType(engineType) && !isNull &&
            TamTranslateChars(sessionOf(stmt), stmt, SQL_CHAR, bytes.data(),
                              static_cast<uint32_t>(bytes.size() - 1),
                              static_cast<uint32_t>(bytes.size())) != 0)
            return -1;
        if (!rcPrcArrayAdd(array, i, in->drmType, static_cast<uint32_t>(bytes.size()), isNull,
                           bytes.data()))
            return failWith(stmt, kMsgDataSizeExceeded);
    }
    return 0;
}

// Reserves an area of the declared length for each output and notes its address and type for
// rcPrcWriteOutputs. The array must not be moved or resized afterwards, as the entries point into
// it.
int16_t rcPrcBuildOutputArray(Statement* stmt, ProcCallState* state, uint8_t* array) {
    const uint32_t count = rcListCount(state->outputs);
    if (!rcPrcArrayStart(array, count)) return failWith(stmt, kMsgDataSizeExceeded);
    for (uint32_t i = 0; i < count; ++i) {
        auto* out = static_cast<ProcOutputArg*>(rcListAt(state->outputs, i));
        // A parameter that can take neither the value nor its length takes nothing.
        const BoundParameter* b =
            out->paramIndex != kProcNoParam ? boundParam(stmt, out->paramIndex) : nullptr;
        if (!b || (!b->value && !b->indicator)) out->paramIndex = kProcNoParam;
        int16_t engineType = 0;
        if (rcTypeFromDrmType(stmt, static_cast<int16_t>(out->drmType), &engineType) != 0)
            return argumentFailed(stmt, out->ordinal, kMsgBadDrmType);
        if (isBinaryType(engineType)) return failWith(stmt, kMsgBadArgument);
        uint8_t* area = rcPrcArrayAdd(array, i, out->drmType, out->length, 0, nullptr);
        if (!area) return failWith(stmt, kMsgDataSizeExceeded);
        out->engineType = static_cast<uint16_t>(engineType);
        out->data = area;
    }
    return 0;
}

// Runs the call in a fixed order: check the directions, build the arrays, call, write the outputs.
// The statement's state changes only after all of it has worked, so a failed call does not appear
// as executed.
int16_t rcPrcExecute(Statement* stmt) {
    ProcCallState* state = stmt->procCall;
    TamSession* session = sessionOf(stmt);
    if (!state || !session) return failWith(stmt, kMsgGeneralError);
    if (rcPrcCheckDirections(stmt, state) < 0) return -1;
    const bool inputs = state->flags & kProcHasInputs;
    const bool outputs = state->flags & (kProcHasOutputs | kProcHasReturnValue);
    std::vector<uint8_t> input, output;
    // The arrays are allocated only if needed, and a failed allocation is turned into a posted
    // error so that no exception leaves the function.
    try {
        if (inputs) input.resize(kProcArraySize);
        if (outputs) output.resize(kProcArraySize);
    } catch (const std::bad_alloc&) {
        return failWith(stmt, kMsgMemoryError);
    }
    if (inputs && rcPrcBuildInputArray(stmt, state, input.data()) < 0) return -1;
    if (outputs && rcPrcBuildOutputArray(stmt, state, output.data()) < 0) return -1;
    // The arrays go to the push-down display as sent and, for the outputs, as answered; under
    // the engine lock, so that the display is not closed while it is written.
    auto show = [&](const char* heading, const std::vector<uint8_t>& array) {
        EngineLockGuard lock;
        void* spy = rcSpyPushDownDisplay();
        if (!spy || array.empty()) return;
        rcSpyWrite(kSpyText, heading);
        rcSpyDumpColumn(stmt, array.data(), spy);
    };
    show("Input Array:\r\n", input);
    // An array that the call does not need is passed as a null address.
    int32_t rc = TamCallProcedure(session, state->procCursor,
                                  reinterpret_cast<uintptr_t>(inputs ? input.data() : nullptr),
                                  reinterpret_cast<uintptr_t>(outputs ? output.data() : nullptr));
    // After a failed call there is no answer to show.
    if (rc >= 0) show("Output Array:\r\n", output);
    int16_t result = 0;
    if (rc < 0) {
        rcExecPostStorage(stmt, rc);
        result = -1;
    } else if (outputs && rcPrcWriteOutputs(stmt, state) < 0) {
        result = -1;
    }
    // The data areas lived in the output array, which goes now.
    for (uint32_t i = 0; i < rcListCount(state->outputs); ++i)
        static_cast<ProcOutputArg*>(rcListAt(state->outputs, i))->data = nullptr;
    if (result < 0) return -1;
    const bool rows = state->flags & kProcHasResultSet;
    if (rows) {
        // Makes the next rcPrcFetch start at the first row, also when the same statement is
        // executed again.
        state->fetchStarted = 0;
        stmt->fetchSource = kFetchSourcePlan;
    }
    stmt->execState = 1;
    stmt->prepareState = rows ? kPrepareExecutedRows : kPrepareClosed;
    stmt->resultColumnCount =
        rows ? static_cast<uint16_t>(rcListCount(stmt->resultColumns)) : uint16_t{0};
    return 0;
}

// Returns 0 for a row, 100 (SQL_NO_DATA) at the end and -1 after posting an error.
int16_t rcPrcFetch(Statement* stmt) {
    ProcCallState* state = stmt->procCall;
    TamSession* session = sessionOf(stmt);
    // A call without a result set has no rows.
    if (!state || !(state->flags & kProcHasResultSet) || !state->procCursor || !session ||
        stmt->fetchSource != kFetchSourcePlan)
        return 100;
    int32_t rc =
        TamFetch(session, state->procCursor, state->fetchStarted ? kTamFetchNext : kTamFetchFirst);
    if (rc == 0 || rc == kNoMoreRows) {
        // Set at the end of the rows too, so that a later call asks for the next row and does not
        // start over. After an error it stays as it was, and a first fetch that failed is tried as
        // the first again.
        state->fetchStarted = 1;
        return rc == 0 ? 0 : 100;
    }
    rcExecPostStorage(stmt, rc);
    return -1;
}

// Can be called repeatedly or without a call state: freeState ignores null, and the pointer is
// cleared after the first time.
void rcPrcClose(Statement* stmt) {
    freeState(stmt, stmt->procCall);
    stmt->procCall = nullptr;
}

void rcPrcDetachCursor(Statement* stmt) {
    // Afterwards freeState has no cursor to close and rcPrcFetch reports no rows. The cursor
    // itself is not closed here; that is left to whoever else holds it.
    if (stmt->procCall) stmt->procCall->procCursor = nullptr;
}
