// Stand-ins for the converter families until they are built: every routine answers that its
// conversion is not built, which the dispatcher reports as no conversion. The file is replaced
// whole when the families arrive.
#include "values/converters.h"

int16_t rcCnvTextFamily(const void*, int16_t, int32_t, void*, int16_t, int32_t, int16_t, int16_t,
                        int32_t* outLength) {
    *outLength = 0;
    return kCnvResultNotBuilt;
}

int16_t rcCnvNumberFamily(const void*, int16_t, int32_t, void*, int16_t, int32_t, int16_t, int16_t,
                          int32_t* outLength) {
    *outLength = 0;
    return kCnvResultNotBuilt;
}

int16_t rcCnvDateTimeFamily(const void*, int16_t, int32_t, void*, int16_t, int32_t, int16_t,
                            int16_t, int32_t* outLength) {
    *outLength = 0;
    return kCnvResultNotBuilt;
}

int16_t rcCnvExactFamily(const void*, int16_t, int32_t, void*, int16_t, int32_t, int16_t, int16_t,
                         int32_t* outLength) {
    *outLength = 0;
    return kCnvResultNotBuilt;
}
