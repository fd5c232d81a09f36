// Services of the engine's other subsystems that the connection record and SQLGetInfo call:
// the narrowing of a conversion mask to the connection's types (values and types) and the
// release of the engine option block's table-password list (query compiler). Those
// subsystems provide them; engine_services.cpp holds weak stand-ins with the same contract
// until they do.
#pragma once

#include <cstdint>

struct Connection;
struct List;

// Narrows an SQLGetInfo conversion bit mask (the conversion bits of one source type) to the
// target types that the connection's type table supports.
void rcTypeConvertMask(Connection* con, uint32_t* mask);
// Destroys the list when there is one and clears the pointer.
void rcDrsFreePasswordList(List** list);

// The conversion bit of a target SQL type in an SQLGetInfo conversion answer, 0 for a type
// outside the list.
uint32_t rcInfoConvertBit(int16_t sqlType);
