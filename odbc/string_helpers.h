// Copying string arguments in and out of the ODBC interface with its length conventions,
// and the small string routines the ODBC bodies and the engine share.
#pragma once

#include <sql.h>

#include <cstdint>
#include <string>

struct Statement;
struct Connection;

// A copy of a string argument: the argument itself, or an owned plain block.
struct ArgPair {
    const char* text = nullptr;
    uint32_t owned = 0;
};

// Returns a message id: 5100 done, 5147 longer than the maximum or a negative length other
// than SQL_NTS and SQL_NULL_DATA, 5160 maximum 0 with an argument, 5136 out of memory.
// maximum -1 means none; escape 0 means none.
// True when a string argument is given with a negative length other than SQL_NTS and
// SQL_NULL_DATA: it would be read as a huge one.
bool rcArgLengthBad(const void* argument, int32_t length);
// The copy of an SQL text argument: as rcCopyArgString with no maximum, and 5147 also for a
// text that holds a NUL inside its given length (the statement after it would be lost).
uint32_t rcCopySqlText(ArgPair* out, const SQLCHAR* text, SQLINTEGER length, char escape);
uint32_t rcCopyArgString(ArgPair* out, const char* argument, int32_t length, int32_t maximum,
                         char escape);
void rcFreeArgPairs(ArgPair* pairs, uint32_t count);
// The text as a trace line shows a statement text: "NULL" for none, else at most 600
// characters of a counted or SQL_NTS-terminated text.
std::string rcTraceShownText(const SQLCHAR* text, SQLINTEGER length);

// Copies source into a destination of size bytes: 0 when it fitted whole, 1 when cut (or
// nothing could be written). *length gets the length written, or the full source length
// when nothing was written.
int rcCopyOutString(char* destination, const char* source, uint32_t size, uint32_t* length);
// Copies at most n bytes as a NUL-terminated string, padding with NULs; 0.
int rcCopyValue(Statement* stmt, const char* source, char* destination, uint32_t n);
// Grows a plain block to hold needed bytes and a NUL (at most 65535); 0, or -1 after posting
// 5136 on the statement.
int rcStmtGrowBuffer(Statement* stmt, char** block, uint16_t* capacity, uint32_t needed);

int rcStrCompare(const char* a, const char* b, int caseFlag);
int rcLikeNoCase(char* value, char* pattern, uint32_t flags);
const char* rcFindWordUnquoted(const char* text, const char* word);
char* rcTrimChars(char* string, const char* set);
char* rcTrimRight(char* string);
char* rcStripQuotes(char* string, char quote);
// True when the pattern holds a "%" or "_" that the escape character (0 = none) does not
// escape; empty or null patterns give 0.
int rcPatternHasWildcardsEsc(const char* pattern, char escape);
// The same with the connection's search-pattern escape character (SQLGetInfo 14, read through
// the SQLGetInfo body, which clears the connection's diagnostics); none when it cannot be read.
int rcPatternHasWildcards(Connection* con, const char* pattern);
int rcPathExists(Connection* con, const char* path);
void rcFillZeroPair(int flag1, int flag2, uint32_t* a, uint32_t* b);
