// A translation library for the tests: values going to the data source are upper-cased,
// values coming back are lower-cased. With translation option 1 every character is written
// twice, so that a value can come out longer than the room it is given: the library then
// fills the room and answers the full length, as a translation library reports truncation.
#include <sql.h>

#include <cctype>

namespace {

BOOL translate(SQLUINTEGER option, bool upper, SQLPOINTER in, SQLINTEGER inLength, SQLPOINTER out,
               SQLINTEGER outMax, SQLINTEGER* outLength) {
    const auto* from = static_cast<const unsigned char*>(in);
    auto* to = static_cast<char*>(out);
    const SQLINTEGER copies = option == 1 ? 2 : 1;
    SQLINTEGER n = 0;
    for (SQLINTEGER i = 0; i < inLength; ++i) {
        char c = static_cast<char>(upper ? std::toupper(from[i]) : std::tolower(from[i]));
        for (SQLINTEGER k = 0; k < copies; ++k, ++n)
            if (n < outMax) to[n] = c;
    }
    *outLength = n;
    return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL SQLDriverToDataSource(
    SQLUINTEGER option, SQLSMALLINT, SQLPOINTER in, SQLINTEGER inLength, SQLPOINTER out,
    SQLINTEGER outMax, SQLINTEGER* outLength, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*) {
    return translate(option, true, in, inLength, out, outMax, outLength);
}

extern "C" __attribute__((visibility("default"))) BOOL SQLDataSourceToDriver(
    SQLUINTEGER option, SQLSMALLINT, SQLPOINTER in, SQLINTEGER inLength, SQLPOINTER out,
    SQLINTEGER outMax, SQLINTEGER* outLength, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*) {
    return translate(option, false, in, inLength, out, outMax, outLength);
}
