// Stored-procedure calls over the scripted storage layer: the arguments matched with the
// procedure's argument list, the input and output arrays the storage layer is handed, the
// returned values in the bound parameters, the result rows, and every refusal with its
// messages.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/trace.h"
#include "odbc/connection.h"
#include "odbc/execute_entry.h"
#include "odbc/fetch.h"
#include "odbc/params.h"
#include "odbc/prepare_entry.h"
#include "odbc/statement.h"
#include "tests/support/engine_trace.h"
#include "tests/support/scripted_fixture.h"
#include "tests/support/scripted_storage.h"
#include "tests/support/temp_dir.h"

namespace {

using Arg = scripted::Procedure::Argument;
using scripted::Bytes;
using S = scripted::Storage;
using scripted::sqlText;
using scripted::words;

constexpr uint32_t kReturn = 1, kIn = 2, kOut = 3, kInOut = 4;
constexpr uint32_t kInt = 4, kVarchar = 104, kChar = 10;
constexpr uint32_t kProcedureSupport = 126;

// One parameter as the application binds it: its direction, and an integer (SQL_C_LONG) or,
// with text set, a character value (SQL_C_CHAR) in a buffer of room bytes.
struct Binding {
    SQLSMALLINT io = SQL_PARAM_INPUT;
    int32_t number = 0;
    const char* text = nullptr;
    size_t room = 0;
};

// What the bound parameters hold after an execution.
struct Bound {
    std::vector<int32_t> numbers;
    std::vector<std::string> texts;
    std::vector<SQLLEN> indicators;
};

class ProcedureCallTest : public scripted::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        scripted::storage().setInfo(kProcedureSupport, 1);
        // Character values long enough to fill the argument arrays.
        for (scripted::TypeRow& t : scripted::storage().types)
            if (t.sqlType == SQL_VARCHAR) t.precision = 16000;
        dataSources({{"Scripted", ""}});
    }
    void TearDown() override {
        if (stmt_) rcApiFreeStmt(stmt_, SQL_DROP);
        stmt_ = nullptr;
        Fixture::TearDown();
    }
    // Every diagnostic of the statement, oldest first, without the vendor prefixes.
    std::string messages() { return scripted::messages(stmt_, scripted::VendorPrefix::kDropped); }
    // Prepares and executes the call with the parameters bound: the first failing step's
    // return code (SQL_SUCCESS when both ran) and what the parameters hold afterwards.
    SQLRETURN call(const std::string& text, const std::vector<Binding>& bindings, Bound* bound) {
        if (!con_) connect();
        if (stmt_) rcApiFreeStmt(stmt_, SQL_DROP);
        stmt_ = newStatement();
        bound->numbers.assign(bindings.size(), -1);
        bound->indicators.assign(bindings.size(), 99);
        bound->texts.assign(bindings.size(), std::string());
        for (size_t i = 0; i < bindings.size(); ++i) {
            const Binding& b = bindings[i];
            auto number = static_cast<SQLUSMALLINT>(i + 1);
            SQLRETURN rc;
            if (b.text) {
                bound->texts[i] = b.text;
                bound->texts[i].resize(b.room, '\0');
                bound->indicators[i] = SQL_NTS;
                rc = rcApiBindParameter(stmt_, number, b.io, SQL_C_CHAR, SQL_VARCHAR, b.room, 0,
                                        bound->texts[i].data(), static_cast<SQLLEN>(b.room),
                                        &bound->indicators[i]);
            } else {
                bound->numbers[i] = b.number;
                bound->indicators[i] = 0;
                rc = rcApiBindParameter(stmt_, number, b.io, SQL_C_LONG, SQL_INTEGER, 10, 0,
                                        &bound->numbers[i], 0, &bound->indicators[i]);
            }
            EXPECT_EQ(rc, SQL_SUCCESS) << i << " " << messages();
        }
        scripted::storage().calls.clear();
        SQLRETURN rc = rcApiPrepare(stmt_, sqlText(text), SQL_NTS);
        if (rc != SQL_SUCCESS) return rc;
        rc = rcApiExecute(stmt_);
        for (std::string& t : bound->texts) t = t.c_str();
        return rc;
    }
    // The input and output arrays of the one procedure call the storage layer saw.
    static std::vector<std::string> arraysSent() {
        std::vector<scripted::Call> calls = scripted::storage().callsOf("DrmCallProcedure");
        if (calls.size() != 1) return {"calls: " + std::to_string(calls.size())};
        return {words(calls[0].records[0]), words(calls[0].records[1])};
    }

    Statement* stmt_ = nullptr;
};

// A u32 word holding up to four characters, as the array holds them.
uint32_t textWord(const char* s) {
    uint32_t v = 0;
    std::memcpy(&v, s, std::min<size_t>(std::strlen(s), 4));
    return v;
}

TEST_F(ProcedureCallTest, EveryArgumentKindGoesThroughTheArraysAndBack) {
    scripted::storage().procedures["MIXED"] = {
        {{kReturn, kInt, 4}, {kIn, kInt, 4}, {kInOut, kVarchar, 10}, {kOut, kInt, 4}},
        {},
        {},
        {S::word(7), S::text("xyz"), S::word(42)}};
    Bound bound;
    ASSERT_EQ(call("{? = call MIXED(?, ?, ?)}",
                   {{SQL_PARAM_OUTPUT},
                    {SQL_PARAM_INPUT, 5},
                    {SQL_PARAM_INPUT_OUTPUT, 0, "ab", 11},
                    {SQL_PARAM_OUTPUT}},
                   &bound),
              SQL_SUCCESS)
        << messages();
    // Input array: the input and the input/output argument, the text with its terminator.
    // Output array: the return value, the input/output and the output argument, each a zeroed
    // area of the argument's length, laid out before the call.
    const std::string in =
        "48 2 4 8 "
        "4 4 0 5 "
        "104 3 0 " +
        std::to_string(textWord("ab"));
    const std::string out =
        "76 3 5 9 15 "
        "4 4 0 0 "
        "104 10 0 0 0 0 "
        "4 4 0 0";
    EXPECT_EQ(arraysSent(), (std::vector<std::string>{in, out}));
    EXPECT_EQ(bound.numbers[0], 7);
    EXPECT_EQ(bound.indicators[0], 4);
    EXPECT_EQ(bound.texts[2], "xyz");
    EXPECT_EQ(bound.indicators[2], 3);
    EXPECT_EQ(bound.numbers[3], 42);
    EXPECT_EQ(messages(), "");
}

TEST_F(ProcedureCallTest, AResultSetIsFetchedThroughTheProcedureToItsEnd) {
    scripted::storage().procedures["ROWS"] = {
        {{kIn, kInt, 4}},
        {{"NAME", kChar, 10}, {"N", kInt, 4}},
        {{S::text("a"), S::word(1)}, {S::text("b"), S::word(2)}},
        {}};
    Bound bound;
    ASSERT_EQ(call("{call ROWS(3)}", {}, &bound), SQL_SUCCESS) << messages();
    SQLSMALLINT columns = 0;
    ASSERT_EQ(rcApiNumResultCols(stmt_, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 2);
    std::vector<std::string> rows;
    SQLRETURN rc;
    while ((rc = rcApiFetch(stmt_)) == SQL_SUCCESS) {
        char name[11] = {};
        int32_t n = 0;
        SQLLEN length = 0;
        ASSERT_EQ(rcApiGetData(stmt_, 1, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS);
        ASSERT_EQ(rcApiGetData(stmt_, 2, SQL_C_LONG, &n, 0, &length), SQL_SUCCESS);
        rows.push_back(std::string(name) + "=" + std::to_string(n));
    }
    EXPECT_EQ(rc, SQL_NO_DATA_FOUND) << messages();
    EXPECT_EQ(rows, (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(arraysSent(), (std::vector<std::string>{"28 1 3 4 4 0 3", ""}));
    // The rows are read through the procedure's cursor: first, then next until the end.
    std::vector<uint32_t> directions;
    const uintptr_t cursor = scripted::storage().callsOf("DrmCallProcedure")[0].words[1];
    for (const scripted::Call& c : scripted::storage().callsOf("DrmFetch"))
        if (c.words[1] == cursor) directions.push_back(static_cast<uint32_t>(c.words[2]));
    EXPECT_EQ(directions, (std::vector<uint32_t>{0x80000000u, 1, 1}));
    // Closed and run again, the call delivers its rows from the first, into bound columns too.
    ASSERT_EQ(rcApiFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
    int32_t n = 0;
    SQLLEN length = 0;
    ASSERT_EQ(rcApiBindCol(stmt_, 2, SQL_C_LONG, &n, 0, &length), SQL_SUCCESS);
    ASSERT_EQ(rcApiExecute(stmt_), SQL_SUCCESS) << messages();
    ASSERT_EQ(rcApiFetch(stmt_), SQL_SUCCESS) << messages();
    char name[11] = {};
    ASSERT_EQ(rcApiGetData(stmt_, 1, SQL_C_CHAR, name, sizeof name, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(name, "a");
    EXPECT_EQ(n, 1);
}

TEST_F(ProcedureCallTest, RefusalsAndNullOutputs) {
    const std::string big(8000, 'x'), fits(7000, 'y');
    struct Case {
        const char* what;
        bool support;
        std::vector<Arg> arguments;
        std::vector<Bytes> outputs;
        const char* text;
        std::vector<Binding> bindings;
        SQLRETURN rc;
        const char* messages;
        SQLLEN indicator;    // of the last parameter afterwards
        int callResult = 0;  // the storage layer's answer to the call, when scripted
    } const cases[] = {
        {"output argument bound as input",
         true,
         {{kIn, kInt, 4}, {kOut, kInt, 4}},
         {},
         "{call P(?, ?)}",
         {{SQL_PARAM_INPUT, 1}, {SQL_PARAM_INPUT, 2}},
         SQL_ERROR,
         "S1000 0 Parameter Input/Output type does not match stored procedure definition.",
         0},
        {"input argument bound as output",
         true,
         {{kIn, kInt, 4}},
         {},
         "{call P(?)}",
         {{SQL_PARAM_OUTPUT}},
         SQL_ERROR,
         "S1000 0 Parameter Input/Output type does not match stored procedure definition.",
         0},
        {"return value marker without a return value",
         true,
         {{kIn, kInt, 4}},
         {},
         "{? = call P()}",
         {{SQL_PARAM_OUTPUT}},
         SQL_ERROR,
         "S1000 0 Stored procedure does not return a value.",
         0},
        {"output argument given as a literal",
         true,
         {{kIn, kInt, 4}, {kOut, kInt, 4}},
         {},
         "{call P(?, 3)}",
         {{SQL_PARAM_INPUT, 1}},
         SQL_ERROR,
         "S1000 0 Error in procedure argument 2. | "
         "S1000 0 Stored procedure argument requires an output parameter.",
         0},
        {"fewer arguments than the list",
         true,
         {{kIn, kInt, 4}, {kIn, kInt, 4}},
         {},
         "{call P(1)}",
         {},
         SQL_ERROR,
         "S1000 0 Invalid or missing argument.",
         0},
        {"inputs reaching the array limit",
         true,
         {{kIn, kVarchar, 9000}, {kIn, kVarchar, 9000}},
         {},
         "{call P(?, ?)}",
         {{SQL_PARAM_INPUT, 0, big.c_str(), 8001}, {SQL_PARAM_INPUT, 0, big.c_str(), 8001}},
         SQL_ERROR,
         "S1000 0 Maximum stored procedure data size exceeded.",
         SQL_NTS},
        {"inputs below the array limit",
         true,
         {{kIn, kVarchar, 9000}, {kIn, kVarchar, 9000}},
         {},
         "{call P(?, ?)}",
         {{SQL_PARAM_INPUT, 0, fits.c_str(), 7001}, {SQL_PARAM_INPUT, 0, fits.c_str(), 7001}},
         SQL_SUCCESS,
         "",
         SQL_NTS},
        {"NULL output",
         true,
         {{kOut, kInt, 4}},
         {Bytes{}},
         "{call P(?)}",
         {{SQL_PARAM_OUTPUT, 5}},
         SQL_SUCCESS,
         "",
         SQL_NULL_DATA},
        {"the storage layer refuses the call",
         true,
         {{kOut, kInt, 4}},
         {S::word(5)},
         "{call P(?)}",
         {{SQL_PARAM_OUTPUT, 3}},
         SQL_ERROR,
         "S1000 -1001 API not supported",
         0,
         -1001},
        {"no procedure support",
         false,
         {{kIn, kInt, 4}},
         {},
         "{call P(1)}",
         {},
         SQL_ERROR,
         "S1000 0 SQL option not supported.",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (!c.support) scripted::storage().info.erase(kProcedureSupport);
        scripted::storage().procedures["P"] = {c.arguments, {}, {}, c.outputs};
        if (c.callResult) scripted::storage().script["DrmCallProcedure"] = {c.callResult};
        Bound bound;
        EXPECT_EQ(call(c.text, c.bindings, &bound), c.rc);
        EXPECT_EQ(messages(), c.messages);
        if (!c.bindings.empty()) {
            EXPECT_EQ(bound.indicators.back(), c.indicator);
        }
        // The storage layer is called only when everything was accepted.
        EXPECT_EQ(scripted::storage().callsOf("DrmCallProcedure").size(),
                  c.rc == SQL_SUCCESS || c.callResult ? 1u : 0u);
        // A refused call hands nothing back.
        if (c.callResult) {
            EXPECT_EQ(bound.numbers.back(), 3);
        }
    }
}

TEST_F(ProcedureCallTest, WithFiltSpyTheArraysGoToTheEngineTrace) {
    scripted::storage().procedures["P"] = {{{kIn, kInt, 4}, {kOut, kInt, 4}}, {}, {}, {S::word(9)}};
    connect();
    TempDir traceDir("plrspy");
    const std::string log = traceDir.file("engine.log");
    con_->engineTrace = openEngineTraceFile(log);
    ASSERT_NE(con_->engineTrace, nullptr);
    Bound bound;
    EXPECT_EQ(call("SET FiltSpy ON", {}, &bound), SQL_SUCCESS) << messages();
    EXPECT_EQ(call("{call P(5, ?)}", {{SQL_PARAM_OUTPUT}}, &bound), SQL_SUCCESS) << messages();
    EXPECT_EQ(bound.numbers[0], 9);
    const std::string trace = scripted::readFile(log);
    EXPECT_NE(trace.find("Input Array:\r\nDRM_COLTYPE=4, DataLen=4, NULL=0\r\n5\r\n"
                         "Output Array:\r\nDRM_COLTYPE=4, DataLen=4, NULL=0\r\n9\r\n"),
              std::string::npos)
        << trace;
}

}  // namespace
