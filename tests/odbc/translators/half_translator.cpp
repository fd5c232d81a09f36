// A translation library for the tests that lacks SQLDataSourceToDriver.
#include <sql.h>

#include <cstring>

extern "C" __attribute__((visibility("default"))) BOOL SQLDriverToDataSource(
    SQLUINTEGER, SQLSMALLINT, SQLPOINTER in, SQLINTEGER inLength, SQLPOINTER out, SQLINTEGER outMax,
    SQLINTEGER* outLength, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*) {
    if (inLength > outMax) return 0;
    std::memcpy(out, in, static_cast<size_t>(inLength));
    *outLength = inLength;
    return 1;
}
