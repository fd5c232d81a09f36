// Connection strings: the parser of "key=value;" pairs, their validation into the connection's
// attribute table, and the text handed back (the browse list of SQLBrowseConnect and the
// completed string of SQLDriverConnect).
#pragma once

#include <cstdint>

struct Connection;
struct List;

// One parsed pair: pointers into the parsed text, nothing copied.
struct ConnStrPair {
    const char* key;
    uint32_t keyLength;
    const char* value;
    uint32_t valueLength;
};

// Parser results.
constexpr int32_t kConnStrOk = 0;
constexpr int32_t kConnStrSyntax = -8;     // empty key, or the text ends after a key
constexpr int32_t kConnStrNoEquals = -9;   // a key not followed by "="
constexpr int32_t kConnStrNoMemory = -10;  // the pair list could not grow

// Appends the pairs of text to a list of ConnStrPair elements.
int32_t rcParseConnectString(List* pairs, const char* text);
// Parses text into the attribute table: 0, 1 after posting 5175 for an unrecognised key, or
// 65535 after posting 5136, 5176, 5177, 5178 or 5181.
uint16_t rcConnStrValidate(Connection* con, const char* text);
// Writes the browse list (browse nonzero: the attributes still missing) or the completed
// string (the attributes given) into out. 0; 1 when cut (5102 unless more is needed); 99 when
// more is needed; 65535 after posting 5136. *outLength gets the length in out, or the whole
// length when nothing could be written.
uint16_t rcConnStrBrowseOut(Connection* con, char* out, int32_t outSize, int32_t* outLength,
                            int browse);
uint16_t rcBrowseStep1(Connection* con, const char* text);
uint16_t rcBrowseStep2(Connection* con, char* out, int32_t outSize, int32_t* outLength);
