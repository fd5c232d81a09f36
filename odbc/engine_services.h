// Services of the engine's other subsystems that the connection record, connecting and
// SQLGetInfo call: the converter matrix (values and types), the engine switches read at
// connect, the spy outputs and the table-password list (query compiler). Those subsystems
// provide them; engine_services.cpp holds weak stand-ins with the same contract until they
// do. The type table and its conversion mask are the values subsystem's (values/).
#pragma once

#include <cstdint>

#include "values/converter.h"
#include "values/type_lookup.h"
#include "values/type_table.h"

struct Connection;
struct ConnEngineOptions;
struct List;

// Destroys a table-password list when there is one and clears the pointer (built with the
// statement record, compiler/statement.cpp).
void rcDrsFreePasswordList(List** list);

// The conversion bit of a target SQL type in an SQLGetInfo conversion answer, 0 for a type
// outside the list.
uint32_t rcInfoConvertBit(int16_t sqlType);

// The converter matrix's set-up and release (rcCnvInit, rcCnvTerm) are in values/converter.h.

// The engine switches (built in compiler/switches.cpp). rcDrsLoadOptions reads them at the
// end of a successful connect into the engine option block and the connection's plan flag,
// each from the data source's odbc.ini entry, else the connection-string attribute of that
// name; it rebuilds the block's switch word and maxColumns (at least 256) and always answers
// 0, which connecting does not use. rcSpyCloseAll closes the process-wide query-plan,
// parse-tree and push-down spy displays; the last disconnect calls it.
int16_t rcDrsLoadOptions(Connection* con, ConnEngineOptions* options);
void rcSpyCloseAll();

// Services the driver core's get-data, parameter and catalog paths call in the values and
// executor subsystems, in the shapes both sides keep to (built there with their parts).
struct Sorter;
struct Statement;
// Runs the compiled expression slot of a result column on the current row and delivers the
// value as the C type, from the piece offset on: 0, 1 when cut to the buffer, -1 after
// posting. It never answers 2: nothing in an expression runs asynchronously. *length is the
// value's length from the offset, always known (never SQL_NO_TOTAL); *isNull 1 for NULL.
int16_t rcExprRun(Statement* stmt, uint16_t slot, int16_t cType, void* buffer,
                  uint32_t bufferLength, uint32_t* length, uint32_t offset, uint32_t* isNull);
// Converts parameter binding index (of boundParams) into the marker's dynamic-parameter
// record before an execution. The value is the binding's current value as the driver core
// set it (the accumulated data-at-execution buffer, or the application's buffer) with its
// length and NULL flag. 0, 1 when the conversion posted a warning, -1 after posting. One
// routine under this name: the copy of the binding and its conversion with the record's
// type, precision and scale are the same step.
int16_t rcParamConvertScale(Statement* stmt, uint32_t index);
// Appends a column to a sorter. The fourth argument is the column's precision, which the
// sorter's compare takes as the length of both values; a catalog result passes its column's
// length there (the capability word has no meaning to the sorter). 0, or the list's failure.
int16_t rcSwpAddColumn(Statement* stmt, Sorter* sorter, int16_t sqlType, uint32_t precision,
                       uint32_t length);
