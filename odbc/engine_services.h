// Services of the engine's other subsystems that the connection record, connecting and
// SQLGetInfo call: the converter matrix and the connection's type table (values and types),
// the engine switches read at connect, the spy outputs and the table-password list (query
// compiler). Those subsystems provide them; engine_services.cpp holds weak stand-ins with the
// same contract until they do.
#pragma once

#include <cstdint>

struct Connection;
struct ConnEngineOptions;
struct List;

// Narrows an SQLGetInfo conversion bit mask (the conversion bits of one source type) to the
// target types that the connection's type table supports.
void rcTypeConvertMask(Connection* con, uint32_t* mask);
// Destroys the list when there is one and clears the pointer.
void rcDrsFreePasswordList(List** list);

// The conversion bit of a target SQL type in an SQLGetInfo conversion answer, 0 for a type
// outside the list.
uint32_t rcInfoConvertBit(int16_t sqlType);

// Sets up the process-wide converter matrix: 0, or -1 when it cannot be allocated. Connecting
// calls it once per process, before the first type table is built.
int16_t rcCnvInit();
// Releases what rcCnvInit set up; the last disconnect calls it.
void rcCnvTerm();

// One entry of a connection's table-type list (SQLTables): the name and its mask bit.
struct TableTypeEntry {
    const char* name;
    uint32_t mask;
};

// Builds the connection's type table and type map from the storage layer's type list (read
// through the Tam type-list object of the connection's session) and installs the table-type
// list. 0, or 65535 after posting 5136, 11468 (a storage type listed twice or unknown) or the
// storage layer's message on the connection. The rows' texts live in the storage session's
// memory: the table is valid while the session is.
uint16_t rcTypeTableBuild(Connection* con);

// Reads the engine switches of the data source at the end of a successful connect into the
// engine option block and the connection's plan switch. Connecting uses no result of it.
int16_t rcDrsLoadOptions(Connection* con, ConnEngineOptions* options);
// Closes the process-wide query-plan, parse-tree and push-down spy outputs; the last
// disconnect calls it.
void rcSpyCloseAll();
