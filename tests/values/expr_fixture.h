// What the expression and scalar-function tests share: the users of their data directory, a
// value shown as text by the type it was asked in, a table row of cases, and a connected
// statement that runs compiled slots and writes columns of a row.
#pragma once

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/list.h"
#include "compiler/statement.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "sql/table_refs.h"
#include "tests/odbc/connected_env.h"
#include "values/date_text.h"
#include "values/expr_run.h"

inline const std::string kExprUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

// A value as text, by the type it was asked in, for tables of cases.
inline std::string showValue(int16_t type, const uint8_t* v, uint32_t length) {
    char out[64] = {};
    switch (type) {
        case SQL_INTEGER: std::snprintf(out, sizeof out, "%d", rdI32(v)); break;
        case SQL_DOUBLE: std::snprintf(out, sizeof out, "%.17g", rdF64(v)); break;
        case SQL_DATE: {
            DateValue d = rcDateLoad(v);
            std::snprintf(out, sizeof out, "%04d-%02u-%02u", d.year, d.month, d.day);
            break;
        }
        case SQL_TIME: {
            TimeValue t = rcTimeLoad(v);
            std::snprintf(out, sizeof out, "%02u:%02u:%02u", t.hour, t.minute, t.second);
            break;
        }
        default: return std::string(reinterpret_cast<const char*>(v), length);
    }
    return out;
}

// An expression and the value it gives when asked in the type.
struct ValueCase {
    const char* expr;
    int16_t type;  // asked in
    const char* value;
};

class ExprEnv : public ConnectedEnv {
protected:
    // The message ids of the statement's diagnostics, each after a space.
    std::string ids() const {
        std::string out;
        List* records = stmt->diag.records;
        for (uint32_t i = 0; i < rcListCount(records); ++i)
            out +=
                " " + std::to_string(static_cast<rcDiagRecord*>(rcListAt(records, i))->messageId);
        return out;
    }
    // Runs a slot as type: the value as text, "NULL", or "error" and the diagnostics.
    std::string run(uint16_t slot, int16_t type, int16_t* rc = nullptr) {
        std::vector<uint8_t> buffer(1024);
        uint32_t length = 0;
        uint32_t isNull = 0;
        int16_t r = rcExprRun(stmt, slot, type, buffer.data(), static_cast<uint32_t>(buffer.size()),
                              &length, 0, &isNull);
        if (rc) *rc = r;
        if (r < 0) return "error" + ids();
        return isNull ? "NULL" : showValue(type, buffer.data(), length);
    }
    // Writes a column of the row being prepared on the table reference's cursor; refName is
    // the name the statement knows the reference by.
    void setColumn(const TableRefInfo* ref, const char* refName, const char* column,
                   const std::string& value) {
        const auto* c = static_cast<const TableRefColumn*>(rcTblFindRef(stmt, refName, column));
        ASSERT_NE(c, nullptr) << column;
        EXPECT_EQ(TamSetColumn(ref->session, ref->cursor, c->columnId, value.data(),
                               static_cast<uint32_t>(value.size()), 0, 0, SQL_CHAR, 0),
                  0)
            << column;
    }
};
