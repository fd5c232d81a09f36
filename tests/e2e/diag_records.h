// The diagnostic records of a handle as an application reads them through the Driver Manager.
#pragma once

#include <sql.h>

#include <string>
#include <vector>

struct DiagRecord {
    std::string state;
    std::string message;
};

inline std::vector<DiagRecord> diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<DiagRecord> records;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = "";
        SQLCHAR message[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length) !=
            SQL_SUCCESS)
            break;
        records.push_back({reinterpret_cast<char*>(state), reinterpret_cast<char*>(message)});
    }
    return records;
}
