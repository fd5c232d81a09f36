// Classifiers and byte sizes of SQL and C types, look-ups in the connection's type map and
// type table, and the mapping of converter statuses to message ids.
#pragma once

#include <cstdint>

struct Connection;
struct TypeTableRow;

bool rcTypeIsChar(int16_t sqlType);
bool rcTypeIsBinary(int16_t sqlType);
bool rcTypeIsNumeric(int16_t sqlType);
bool rcTypeIsFixedLength(int16_t sqlType);
bool rcCTypeIsFixed(int16_t cType);
bool rcTypeCharCompatible(int16_t a, int16_t b);
bool rcTypeBinaryCompatible(int16_t a, int16_t b);

// Bytes of a value of a fixed-width SQL type (BIT 1 ... TIMESTAMP 16); 0 for the variable-length
// types and any type outside the list.
uint32_t rcSqlTypeFixedWidth(int16_t sqlType);
uint32_t rcSqlTypeSize(const void* value, int16_t sqlType);
uint32_t rcCTypeSize(const void* value, int16_t cType);

int rcTypeIsSupported(const Connection* con, int16_t sqlType);
int rcTypeFind(const Connection* con, int all, int16_t sqlType, uint32_t* index);
int rcTypeFindByPrecision(const Connection* con, int all, int16_t sqlType, uint32_t precision,
                          uint32_t* index);
const TypeTableRow* rcTypeInfoRow(const Connection* con, uint32_t index);
int rcTypeMapField2(const Connection* con, uint32_t index, uint16_t* drmType);
int rcTypeMapSqlType(const Connection* con, uint32_t index, int16_t* sqlType);
int16_t rcTypeMapDefaultCType(const Connection* con, uint32_t index);
int rcTypeDefaultCType(const Connection* con, int16_t sqlType, int16_t* cType);
int rcTypeSqlForCType(const Connection* con, int16_t cType, int16_t* sqlType);
int rcTypeColumnSize(const Connection* con, int16_t sqlType, uint32_t* size);
int rcTypeMaxColumnSize(const Connection* con, int16_t cType, uint32_t* size);

int rcConnStmtBusy(const Connection* con);
uint32_t rcCnvStatusMessage(int status);
