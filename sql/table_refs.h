// Table references: one record per table a statement names, with its storage cursor and its
// columns, kept in the statement's tableRefs list; and the release of the tables a statement
// keeps open between executions.
#pragma once

#include <cstdint>

struct List;
struct Statement;
struct TableRefInfo;
struct TamCursor;
struct TamSession;
struct ViewEntry;

constexpr uint32_t kTableRefBase = 1;  // a base table opened through the storage interface
constexpr uint32_t kTableRefJoin = 2;  // a join node of the storage layer
constexpr uint32_t kTableRefView = 3;  // a stored view

// One column of a table reference (element of TableRefInfo::columns).
struct TableRefColumn {
    char* name;
    TableRefInfo* table;
    int16_t sqlType;  // the engine type
    uint16_t length;
    uint16_t precision;
    uint16_t scale;
    uint16_t flags;  // 0x1 nullable
    uint16_t valid;  // collation is significant
    uint32_t collation;
    TamSession* session;
    uint32_t columnId;
    TamCursor* cursor;
    uint32_t joinAttr;
};

// One table reference (element of the statement's tableRefs, in its query pool).
struct TableRefInfo {
    uint32_t kind;
    char path[256];
    char tableName[65];
    char extension[4];
    char correlationName[129];
    List* columns;        // TableRefColumn
    List* sortedColumns;  // TableRefColumn pointers by name
    TamSession* session;
    TamCursor* cursor;  // base and join tables
    uint32_t nullRow;
    void* indexes;
    uint32_t rowCount;
    uint32_t keepOpen;
    TableRefInfo* replacedBy;
    ViewEntry* view;
};

// Creates the statement's tableRefs list in its query pool: 0, or -1 with 5136 posted.
int16_t rcTblListCreate(Statement* stmt);
// Closes every table reference of the statement (its tables, views, temporary tables and
// table lists); the list stays, empty.
void rcTblCloseAll(Statement* stmt);
// Closes the kept-open tables that no reference uses (all 0), or every kept-open table and
// the list of them (all 1).
void rcTblReleaseAll(Statement* stmt, uint32_t all);
