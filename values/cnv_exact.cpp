// Stand-in for this converter family until it is built: every conversion answers that it is
// not built, which the dispatcher reports as no conversion. The file is replaced whole when the
// family arrives.
#include "values/converters.h"

int16_t rcCnvExactFamily(const void*, int16_t, int32_t, void*, int16_t, int32_t, int16_t, int16_t,
                         int32_t* outLength) {
    *outLength = 0;
    return kCnvResultNotBuilt;
}
