// Table references: one record per table a statement names, with its storage cursor and its
// columns, kept in the statement's tableRefs list; and the tables a statement keeps open
// between executions (statement option 1153).
#pragma once

#include <cstdint>

struct List;
struct ParseNode;
struct Statement;
struct TableRefInfo;
struct TamColumnListDesc;
struct TamCursor;
struct TamSession;
struct ViewEntry;

constexpr uint32_t kTableRefBase = 1;  // a base table opened through the storage interface
constexpr uint32_t kTableRefJoin = 2;  // a join node of the storage layer
constexpr uint32_t kTableRefView = 3;  // a stored view

// Longest texts of a table reference (the fields hold one more byte for the NUL).
constexpr uint32_t kTableRefPathMax = 256;
constexpr uint32_t kTableRefOpenPathMax = 128;  // longest path a table is opened with
constexpr uint32_t kTableRefNameMax = 64;
constexpr uint32_t kTableRefExtensionMax = 3;
constexpr uint32_t kTableRefCorrelationMax = 128;

// Bits of TableRefColumn::flags.
constexpr uint16_t kColumnNullable = 0x1;
constexpr uint16_t kColumnFlag20 = 0x20;    // the column list's attribute bit 0x400
constexpr uint16_t kColumnFlag400 = 0x400;  // the column list's attribute bit 0x20

// One column of a table reference (element of TableRefInfo::columns).
struct TableRefColumn {
    char* name;  // in the statement's string pool
    TableRefInfo* table;
    int16_t sqlType;  // the engine type
    uint16_t length;  // 65500 for the two long types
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
    char path[kTableRefPathMax + 1];
    char tableName[kTableRefNameMax + 1];
    char extension[kTableRefExtensionMax + 1];
    char correlationName[kTableRefCorrelationMax + 1];
    List* columns;        // TableRefColumn
    List* sortedColumns;  // TableRefColumn pointers by name
    TamSession* session;
    TamCursor* cursor;  // base and join tables
    uint32_t nullRow;   // 1 while the table stands for the null row of a left outer join
    void* indexes;
    uint32_t rowCount;
    uint32_t keepOpen;
    TableRefInfo* replacedBy;
    ViewEntry* view;
};

// A table kept open for a statement between executions (element of its openTables).
struct OpenTableEntry {
    char path[kTableRefOpenPathMax + 1];
    char tableName[kTableRefNameMax + 1];
    char extension[kTableRefExtensionMax + 1];
    char correlationName[kTableRefCorrelationMax + 1];
    TamCursor* cursor;
    uint32_t inUse;
};

// Creates the statement's tableRefs list in its query pool: 0, or -1 with 5136 posted.
int16_t rcTblListCreate(Statement* stmt);
// Opens every table the tree names, subqueries included: 0, or -1 posted with every table of
// the statement closed.
int16_t rcTblOpenAll(Statement* stmt, ParseNode* tree);
// One table reference of a TableName node: correlation name, name parsing, device and
// uniqueness checks, then rcTblOpen. 0, or -1 posted.
int16_t rcTblAddRef(Statement* stmt, ParseNode* tableName, uint32_t mode, TamCursor** cursor,
                    uint32_t makeRecord);
// Fills path, tableName and extension of out from a TableName node: 0, or -1 posted.
int16_t rcTblParseName(Statement* stmt, TableRefInfo* out, const ParseNode* tableName);
// Opens a table (asking for its password when the storage layer wants one). With makeRecord
// the table becomes a reference of the statement with its columns; without, only *cursor is
// wanted. 0, or -1 posted with *cursor null and every table of the statement closed.
int16_t rcTblOpen(Statement* stmt, const char* tableName, const char* correlationName,
                  const char* path, const char* extension, uint32_t mode, TamCursor** cursor,
                  uint32_t makeRecord);
// Completes record, stores it in tableRefs and loads its columns; the stored record through
// out when out is given. 0, or 65535 posted.
uint16_t rcTblInitRef(Statement* stmt, TableRefInfo* record, const char* tableName,
                      const char* correlationName, const char* path, const char* extension,
                      TamSession* session, TamCursor* cursor, TableRefInfo** out, uint32_t kind);
// Loads the columns of a table: a base or join table's from the storage layer, a view's from
// the view store. 0, or -1 posted.
int16_t rcTblLoadColumns(Statement* stmt, TableRefInfo* ref);
// Loads the columns of a stored view (ref->view, the view found last) from the view store:
// 0, or -1 posted.
int16_t rcTblLoadViewColumns(Statement* stmt, TableRefInfo* ref);
// Adds the columns of an open column list (its pin cursor and attribute numbers) to ref;
// *count is the number of columns seen. 0, or -1 posted.
int16_t rcTblAddColumn(Statement* stmt, TableRefInfo* ref, const TamColumnListDesc* list,
                       uint32_t* count);
// The reference whose correlation name (or table name when it has none) is name; with a
// column name, the first such reference's column of that name (TableRefColumn*). Null when
// none.
void* rcTblFindRef(Statement* stmt, const char* name, const char* columnName);
// 1 when fewer than two tables are referenced or at most one of them has a column of that
// name; else 0.
uint32_t rcTblColumnIsUnique(const char* columnName, Statement* stmt);
TableRefColumn* rcTblFindColumnById(const TableRefInfo* ref, uint32_t columnId);
// Orders two slots of TableRefColumn pointers by name under the case rule of the sorted-list
// context word.
int rcTblColumnCompare(const void* a, const void* b);
// Closes every table reference of the statement (kept-open tables stay open while option
// 1153 is set) and destroys tableRefs.
void rcTblCloseAll(Statement* stmt);
// Closes the kept-open tables that no reference uses (all 0), or every kept-open table and
// the list of them (all 1).
void rcTblReleaseAll(Statement* stmt, uint32_t all);
// Closes a cursor unless a kept-open entry holds it.
void rcTblReleaseOne(Statement* stmt, TamCursor* cursor);
OpenTableEntry* rcTblFindOpen(Statement* stmt, const char* path, const char* tableName,
                              const char* extension, const char* correlationName);
// Remembers ref's table as kept open (or marks its entry in use): 0, or -1 posted.
int16_t rcTblRememberOpen(Statement* stmt, const TableRefInfo* ref);
