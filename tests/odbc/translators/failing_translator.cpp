// A translation library for the tests that refuses every value, with a message.
#include <sql.h>

#include <cstdio>

namespace {

// Both exported directions ignore the value and pass only their message arguments to this helper,
// which writes the text and returns 0 for failure, leaving the output buffer and its length
// unwritten.
BOOL refuse(SQLCHAR* message, SQLSMALLINT messageMax, SQLSMALLINT* messageLength) {
    int n = std::snprintf(reinterpret_cast<char*>(message), static_cast<size_t>(messageMax),
                          "code page not supported");
    // snprintf returns the untruncated length, so a messageMax of 10 stores nine characters and a
    // terminator yet reports 23.
    if (messageLength) *messageLength = static_cast<SQLSMALLINT>(n);
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL SQLDriverToDataSource(
    SQLUINTEGER, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*,
    SQLCHAR* message, SQLSMALLINT messageMax, SQLSMALLINT* messageLength) {
    return refuse(message, messageMax, messageLength);
}

extern "C" __attribute__((visibility("default"))) BOOL SQLDataSourceToDriver(
    SQLUINTEGER, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*,
    SQLCHAR* message, SQLSMALLINT messageMax, SQLSMALLINT* messageLength) {
    return refuse(message, messageMax, messageLength);
}
