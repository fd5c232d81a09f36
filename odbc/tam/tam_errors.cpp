// Texts of the storage layer's result codes.
#include <cstring>

#include "odbc/tam/tam.h"
#include "resources/string_table.h"

namespace {
constexpr int32_t kDrmInvalidParameter = -1003;
}

// Until the storage layer's sessions exist, the text comes straight from the string table,
// where the CRM layer's codes have their texts at code + 4999.
int32_t TamGetErrorText(TamSession*, int32_t code, char* buffer, uint32_t maximum,
                        uint32_t* length) {
    if (buffer && maximum) buffer[0] = '\0';
    if (length) *length = 0;
    if (code < -4999 || code > -4000) return kDrmInvalidParameter;
    const char* text = rcStringTableFind(static_cast<uint32_t>(code + 4999));
    if (!text || !buffer || maximum == 0) return 0;
    size_t n = std::strlen(text);
    if (n >= maximum) n = maximum - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    if (length) *length = static_cast<uint32_t>(n);
    return 0;
}
