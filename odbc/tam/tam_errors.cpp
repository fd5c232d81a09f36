// Texts and message ids of the storage layer's result codes.
#include <cstring>

#include "crm/drm.h"
#include "odbc/tam/tam.h"

namespace {

// Turns a storage result code into a message id through a fixed table, or into a text by asking
// the storage layer. The two ways are independent, so a code without a table row may still have a
// text.
struct CodeMessage {
    int32_t code;
    uint16_t messageId;
};

// Searched in order: the first equal code gives the message id.
constexpr CodeMessage kCodeMessages[] = {
    {-1001, 11002}, {-1002, 11003}, {-1003, 11004}, {1004, 11005},  {1006, 11006},  {-1010, 11007},
    {-1011, 11008}, {-1020, 11009}, {-1021, 11010}, {-1022, 11011}, {-1023, 11012}, {-1024, 11013},
    {-1025, 11014}, {-1026, 11015}, {-1027, 11016}, {-1028, 11017}, {-1029, 11018}, {-1031, 11019},
    {-1032, 11020}, {-1038, 11021}, {1039, 11022},  {-1040, 11023}, {-1044, 11024}, {-1045, 11025},
    {-1047, 11026}, {-1051, 11027}, {-1064, 11028}, {-1101, 11029}, {-1102, 11030}, {-1104, 11031},
    {-1105, 11032}, {-1113, 11033}, {-1114, 11034}, {-1202, 11035}, {-1203, 11036}, {-1204, 11037},
    {-1206, 11038}, {-1207, 11039}, {1301, 11040},  {-1302, 11041}, {-1303, 11042}, {-1304, 11043},
    {-1305, 11044}, {-1309, 11045}, {-1310, 11046}, {-1311, 11047}, {-1404, 11048}, {-1402, 11049},
    {-1403, 11050}, {-1501, 11051}, {-1504, 11052}, {-1505, 11053}, {-1506, 11054}, {-1507, 11055},
    {-1508, 11056}, {-1511, 11057}, {1512, 11058},  {-1513, 11059}, {-1514, 11060}, {-1515, 11061},
    {-1516, 11062}, {-1517, 11063}, {-1601, 11064}, {-1603, 11065}, {-1605, 11066}, {-1608, 11067},
    {-1609, 11068}, {-1804, 11069}, {-1805, 11070}, {-1806, 11071}, {-1807, 11072}, {-1808, 11073},
    {-1809, 11074}, {-1811, 11075}, {-1901, 11076}, {-1902, 11077}, {-1903, 11078}, {-1905, 11079},
    {-1907, 11080}, {-5002, 11081}, {5003, 11082},  {-5004, 11083}, {-5008, 11084}, {5011, 11085},
    {-5020, 11086}, {-5021, 11087}, {-5019, 11088}, {5040, 11089},  {-5022, 11090},
};
// Guards against a row being lost or added by accident; change the count together with the table.
static_assert(sizeof kCodeMessages / sizeof kCodeMessages[0] == 89);

}  // namespace

// Buffer and length are cleared first, so the caller sees an empty text if the storage layer
// writes none. Without a session the global one answers.
int32_t TamGetErrorText(TamSession* session, int32_t code, char* buffer, uint32_t maximum,
                        uint32_t* length) {
    if (buffer && maximum) buffer[0] = '\0';
    if (length) *length = 0;
    IsamSession* storage = session ? session->storage : DrmGlobalSession();
    return DrmGetErrorText(storage, code, buffer, maximum, length);
}

// The sign is part of the match: -1038 gives 11021, while 1038 has no row and gives kTamNoMessage.
// The rows are not fully sorted by code (-1404 stands before -1402), so the scan cannot become a
// binary search as it is.
uint16_t TamErrorMessageId(int32_t code) {
    for (const CodeMessage& row : kCodeMessages)
        if (row.code == code) return row.messageId;
    return kTamNoMessage;
}
