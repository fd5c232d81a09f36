// Loading message texts from the string table by id. Texts of messages posted as
// diagnostics begin with their five-character SQLSTATE.
#pragma once

#include <cstdint>

// Message ids used by the core.
enum MessageId : uint32_t {
    kMsgOk = 5100,
    kMsgDataTruncated = 5102,          // "01004Data truncated."
    kMsgRestrictedType = 5105,         // "07006Restricted data type attribute violation."
    kMsgStringRightTruncation = 5115,  // "22001String data right truncation."
    kMsgNumericOutOfRange = 5116,      // "22003Numeric value out of range."
    kMsgErrorInAssignment = 5117,      // "22005Error in assignment."
    kMsgGeneralError = 5135,           // "S1000General error."
    kMsgMemoryError = 5136,            // "S1001Memory allocation error."
    kMsgFunctionSequence = 5144,       // "S1010Function sequence error."
    kMsgInvalidStringLength = 5147,    // "S1090Invalid string or buffer length."
    kMsgDriverNotCapable = 5160,       // "S1C00Driver not capable."
    kMsgInvalidDateTime = 5169,        // "22008Invalid date, time or timestamp value."
    kMsgGeneralWarning = 5171,         // "01000General warning."
    kMsgPrefixVendor = 5197,           // "[Pelorinth]"
    kMsgPrefixDriver = 5198,           // "[ODBC Driver]"
    kMsgPrefixDatabase = 5199,         // "[Btrieve Database]"
    kMsgConvertBit = 11244,            // "Error converting to Bit type."
    kMsgConvertDate = 11245,           // "Error converting to Date type."
    kMsgConvertNumeric = 11246,        // "Error converting to numeric type"
    kMsgConvertOther = 11247,          // "Data conversion error"
};

// The module handle: recorded once when the library is loaded; the string table is compiled
// in, so the handle only identifies the module to callers that ask for it.
void rcSetModuleHandle(void* module);
void* rcGetModuleHandle();

// A new plain block of 257 bytes holding the text (empty when the id is unknown); null only
// when the block cannot be allocated. Free with rcFreeStringAlloc.
char* rcLoadStringAlloc(void* module, uint32_t id);
void rcFreeStringAlloc(char* block);
char* rcLoadModuleString(uint32_t id);
void rcFreeModuleString(char* block);

// The text in a 256-byte buffer of the calling thread, overwritten by its next call.
const char* rcLoadMessage(uint16_t id);
