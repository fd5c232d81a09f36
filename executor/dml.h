// Preparing INSERT, UPDATE and DELETE once their searches are compiled, and running them. Every
// row goes to the storage layer through the Tam calls (TamPrepareUpdate, one TamSetColumn per
// column, TamUpdate; TamDeleteRecord), where the CRM layer validates, journals and writes it as
// one transaction of its own: a statement's changes are atomic per row, not per statement. The
// rows of a statement that changes many become durable together at its end (one sync), and
// its row count is given only then.
#pragma once

#include <sql.h>

#include <cstdint>

struct DynParam;
struct PlanNode;
struct Statement;
struct TableRefColumn;
struct TamCursor;
struct TamSession;

// One value of an INSERT (element of Statement::insertValues), in value order.
struct InsertValue {
    uint16_t token;        // 308 NULL, 329 USER, 63 parameter, 269 character, 1404 vendor,
                           // 330, 262, 273 numeric literals
    char* text;            // a literal's text (quotes dropped, "-" kept), in the query pool
    DynParam* param;       // a parameter marker's record
    uint32_t literalType;  // the SQL type of a vendor literal
};

// One SET item of an UPDATE (element of Statement::setList), in statement order.
struct SetValue {
    uint16_t slot;       // the compiled value; 0 for NULL
    DynParam* param;     // the record of a lone parameter marker, else null
    uint32_t longParam;  // the value is a long parameter copied in pieces
};

// Each: 0, or -1 with the diagnostic posted (UPDATE: 1 when a warning was posted).
int16_t rcDmlInsertPrep(Statement* stmt);
int16_t rcDmlUpdatePrep(Statement* stmt);
int16_t rcDmlDeletePrep(Statement* stmt);
// Running them once the statement executes (UPDATE and DELETE over the rows their opened plan
// delivers): 0, 1 with a warning posted, or -1 with the diagnostic posted.
int16_t rcDmlInsertExec(Statement* stmt);
int16_t rcDmlUpdateExec(Statement* stmt);
int16_t rcDmlDeleteExec(Statement* stmt);

// One data-at-execution piece of a long INSERT value, written straight to its column of the
// pending row (length SQL_NULL_DATA writes NULL, SQL_NTS takes the text length): 0, or -1
// posted.
int16_t rcDmlPutParam(Statement* stmt, DynParam* param, const void* data, SQLLEN length);
// Writes NULL into the column of the pending row: the storage result, or -1504 when the column
// cannot take NULL.
int32_t rcDmlSetNull(Statement* stmt, TamSession* session, TamCursor* cursor,
                     const TableRefColumn* column);
// 1 when a storage failure of one row must stop the whole statement.
int rcDmlIsFatal(int32_t code);
// rcPlanWalk callback: stops at the first table node, storing its cursor in *(TamCursor**).
int rcDmlFindCursorCb(void* context, uint8_t kind, PlanNode* node);
// Drops the pending INSERT row, so that no later execution writes what a failed one left.
void rcDmlClear(Statement* stmt);
