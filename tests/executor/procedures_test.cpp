// The argument arrays of a procedure call and the copy of its returned values into the
// application's bound output parameters.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/list.h"
#include "compiler/statement.h"
#include "executor/procedures.h"
#include "odbc/bound_params.h"
#include "odbc/diagnostics.h"
#include "values/converter.h"

namespace {

TEST(ProcedureArrays, RecordsAreLaidOutUntilTheSizeLimit) {
    // Each record takes 12 header bytes and its data padded to 4; the first starts after the
    // offset table of four arguments (word 6, byte 24). A record is refused when its offset
    // plus its length reaches 15996, or when it would not fit the block whole.
    struct Case {
        uint32_t length;
        bool fits;
        uint32_t wordIndex;
    } const cases[] = {{5, true, 6}, {15956, false, 0}, {15946, false, 0}, {15940, true, 11}};
    std::vector<uint8_t> array(kProcArraySize);
    ASSERT_TRUE(rcPrcArrayStart(array.data(), 4));
    const char value[] = "abcde";
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t used = rdU32(array.data());
        uint8_t* area = rcPrcArrayAdd(array.data(), i, 11, cases[i].length, 0, i ? nullptr : value);
        ASSERT_EQ(area != nullptr, cases[i].fits) << i;
        if (!area) {
            EXPECT_EQ(rdU32(array.data()), used) << "nothing appended";
            continue;
        }
        EXPECT_EQ(rdU32(array.data() + 8 + 4 * i), cases[i].wordIndex) << i;
        EXPECT_EQ(rdU32(area - 8), cases[i].length) << i;
        EXPECT_EQ(rdU32(array.data()), used + 12 + (cases[i].length + 3) / 4 * 4) << i;
    }
    EXPECT_EQ(std::memcmp(array.data() + 24 + 12, value, 5), 0);
    EXPECT_EQ(rdU32(array.data() + 4), 4u);
    EXPECT_FALSE(rcPrcArrayStart(array.data(), kProcArraySize));
}

class ProcedureOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(rcDiagCreate(&stmt.diag), 0);
        ASSERT_EQ(rcCnvInit(), 0);
        stmt.boundParams = rcListCreate(5, sizeof(BoundParameter), 0, 0);
        state.outputs = rcListCreate(5, sizeof(ProcOutputArg), 0, 0);
        ASSERT_TRUE(rcPrcArrayStart(array.data(), 1));
    }
    void TearDown() override {
        rcCnvTerm();
        rcListDestroy(stmt.boundParams);
        rcListDestroy(state.outputs);
        rcDiagDestroy(&stmt.diag);
    }
    std::string diags() {
        std::string out;
        for (uint32_t i = 0; i < rcListCount(stmt.diag.records); ++i) {
            auto* r = static_cast<rcDiagRecord*>(rcListAt(stmt.diag.records, i));
            out += (i ? " | " : "") + std::to_string(r->messageId) + " " + (r->text ? r->text : "");
        }
        return out;
    }
    Statement stmt;
    ProcCallState state;
    std::vector<uint8_t> array = std::vector<uint8_t>(kProcArraySize);
};

TEST_F(ProcedureOutputs, ReturnedValuesReachTheBoundParameters) {
    // One output argument per case, returned as the storage layer left it in the array.
    struct Case {
        const char* what;
        int16_t engineType;
        uint32_t isNull;
        uint32_t stored;  // the returned value, a 4-byte integer or a 1-byte bit
        bool indicator;
        bool bound;  // the argument has a bound parameter
        int16_t cType;
        int16_t rc;
        SQLLEN length;  // the indicator afterwards
        int32_t value;  // the buffer afterwards
        const char* diags;
    } const cases[] = {
        {"integer", SQL_INTEGER, 0, 42, true, true, SQL_C_LONG, 0, 4, 42, ""},
        {"integer, no indicator", SQL_INTEGER, 0, 7, false, true, SQL_C_LONG, 0, 0, 7, ""},
        {"bit 255 is 1", SQL_BIT, 0, 255, true, true, SQL_C_LONG, 0, 4, 1, ""},
        {"NULL", SQL_INTEGER, 1, 0, true, true, SQL_C_LONG, 0, SQL_NULL_DATA, -5, ""},
        {"NULL, no indicator", SQL_INTEGER, 1, 0, false, true, SQL_C_LONG, -1, 0, -5,
         "5135 Error writing to output parameter 1. | 5135 "},
        {"no parameter", SQL_INTEGER, 0, 9, true, false, SQL_C_LONG, 0, 99, -5, ""},
        // An output value goes to a binary buffer in its natural C type.
        {"integer into a binary buffer", SQL_INTEGER, 0, 42, true, true, SQL_C_BINARY, 0, 4, 42,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(rcPrcArrayStart(array.data(), 1));
        uint32_t size = c.engineType == SQL_BIT ? 1 : 4;
        uint8_t* data = rcPrcArrayAdd(array.data(), 0, 0, size, c.isNull, nullptr);
        ASSERT_NE(data, nullptr);
        wrU32(data, c.stored);
        int32_t buffer = -5;
        SQLLEN indicator = 99;
        BoundParameter b{};
        b.number = 1;
        b.paramType = SQL_PARAM_OUTPUT;
        b.cType = c.cType;
        b.value = &buffer;
        b.bufferLength = sizeof buffer;
        b.indicator = c.indicator ? &indicator : nullptr;
        ASSERT_EQ(rcListSet(stmt.boundParams, &b, 0), 0);
        ProcOutputArg out{};
        out.paramIndex = c.bound ? 0 : kProcNoParam;
        out.engineType = static_cast<uint16_t>(c.engineType);
        out.data = data;
        out.length = size;
        ASSERT_EQ(rcListSet(state.outputs, &out, 0), 0);
        EXPECT_EQ(rcPrcWriteOutputs(&stmt, &state), c.rc);
        EXPECT_EQ(buffer, c.value);
        if (c.indicator) {
            EXPECT_EQ(indicator, c.length);
        }
        EXPECT_EQ(diags(), c.diags);
        rcClearErrors(nullptr, nullptr, &stmt);
    }
}

}  // namespace
