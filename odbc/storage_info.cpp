// Stand-ins for the storage session's calls of storage_info.h, weak so that the storage
// session's own definitions take their place as soon as they are linked in.
#include "odbc/storage_info.h"

__attribute__((weak)) int32_t TamGetGlobalInfo(int32_t item, void*, uint32_t) {
    return item == kGlobalInfoExtraAttribute ? kDrmNoMoreItems : kDrmNotSupported;
}

__attribute__((weak)) int32_t TamOpenDefaultTable(TamSession*, const char*) {
    return kDrmNotSupported;
}
