// odbc.ini reads of the CRM layer, through the one reader the whole driver shares.
#include "crm/data_source.h"

#include "platform/odbc_ini.h"

int CrmDsnRead(const char* dataSourceName, const char* key, char* out, size_t outSize) {
    if (out && outSize) out[0] = '\0';
    if (!dataSourceName || !dataSourceName[0] || !key || !key[0]) return 0;
    return rcOdbcIniRead(dataSourceName, key, out,
                         outSize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(outSize));
}
