// What the DRM entry points (crm/drm.h) keep and use beside their workers: the module numbers
// of the module error log, the interface's result codes, the global transaction level and the
// code pages the system knows.
#pragma once

#include <cstdint>

#include "crm/drm.h"

constexpr int kDrmNotSupported = -1001;  // "S1000API not supported"
constexpr int kDrmBadParameter = -1003;  // "S1009Invalid API parameter."
constexpr int kDrmBadOption = -1114;     // "S1000Invalid session option."
constexpr int kDrmBadCodePage = -5022;   // "S1000Invalid CodePage."
constexpr uint32_t kDrmErrorTextMax = 420;
constexpr uint32_t kDrmSessionMessageMax = 254;

enum DrmModule : int {
    kModBeginSession = 1,
    kModCloseTable = 2,
    kModCloseCursor = 3,
    kModDeleteRecord = 4,
    kModEndSession = 5,
    kModGetBookmark = 6,
    kModOpenTableList = 7,
    kModGetErrorText = 8,
    kModGetInfo = 9,
    kModOpenColumnList = 10,
    kModOpenIndexList = 11,
    kModGetTableStats = 12,
    kModOpenTypeInfoList = 13,
    kModGotoBookmark = 14,
    kModPrepareUpdate = 15,
    kModMakeKey = 16,
    kModFetch = 17,
    kModOpenTable = 18,
    kModOpenCursor = 19,
    kModGetData = 20,
    kModSeek = 21,
    kModSetData = 22,
    kModSetIndex = 23,
    kModUpdate = 24,
    kModSetOption = 25,
};

// The transaction level set by DrmSetOption(global, 0, level): 0 at load.
int16_t DrmTransactionLevel();
// True for a Windows code page number that the system knows.
bool DrmCodePageKnown(uint32_t codePage);
