// Built results: the value slots that hold the current row of a result the driver builds
// itself (the catalog functions, the credits query), their column specifications, the
// statement's fetch source, and the credits rows served from them. The catalog functions'
// row sources and their sorter come with those functions; this is the part the engine uses.
#pragma once

#include <cstdint>

struct Statement;
struct Sorter;

// Which routine serves a statement's fetches (Statement::fetchSource).
constexpr uint16_t kFetchSourceNone = 0;
constexpr uint16_t kFetchSourcePlan = 4;     // the query plan of a prepared statement
constexpr uint16_t kFetchSourceCredits = 7;  // the fixed rows of the credits query

// One column of a built result as its builder specifies it. Columns after the visible ones
// are sort keys the application never sees.
struct CatalogColumnSpec {
    uint16_t sqlType;
    uint16_t length;
};

// The current value of one column of a built result.
struct CatalogValueSlot {
    uint16_t sqlType;
    int32_t length;       // bytes of the current value; -1 for NULL
    uint16_t bufferSize;  // the column's length + 1
    char* buffer;         // plain block of bufferSize bytes; texts are NUL-terminated
};

// A statement's built result.
struct CatalogResult {
    CatalogValueSlot* slots = nullptr;  // plain block of slotCount slots
    int16_t slotCount = 0;
    Sorter* sorter = nullptr;  // the catalog functions' sorted rows; none for the credits
    uint32_t endFlag = 0;      // 1 once the result is exhausted
};

// Replaces the statement's built result by count empty slots of these columns and a new
// result-column list describing the first visible ones (SQL type, length, type-map index).
// 0; -1 after posting 5136 when the slot array or the list cannot be made; -1 without a
// diagnostic when a value buffer cannot be (nothing of the new result is left then).
int16_t rcCatDefineColumns(Statement* stmt, uint32_t count, uint32_t visible,
                           const CatalogColumnSpec* specs);
// Frees the value slots and the sorter of the statement's built result, whose fetch source
// goes with them (a query plan's stays); harmless without.
void rcCatFree(Statement* stmt);

// Sets the fetch source and puts the statement's position in its built result back to the
// first row. Each statement keeps its own position, so two statements reading the credits at
// the same time each get every row.
void rcStmtSetResultKind(Statement* stmt, uint16_t fetchSource);
void rcStmtClearResultKind(Statement* stmt);

// The next row of the statement's built result into its slots: 0 a row, 100 no more rows,
// -1 (nothing posted) for a fetch source that serves no built rows here.
int16_t rcCatFetch(Statement* stmt);
// The next credits row into slots 0 to 2: 0, or 100 after the last row.
int16_t rcCatFetchCredits(Statement* stmt);
