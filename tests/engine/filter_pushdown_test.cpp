// Filter push-down over the scripted storage layer: which part of a predicate reaches the
// storage layer under its announced capabilities, and the filter and data arrays it gets.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <regex>
#include <string>

#include "odbc/connection.h"
#include "odbc/execute_entry.h"
#include "odbc/params.h"
#include "odbc/prepare_entry.h"
#include "odbc/statement.h"
#include "odbc/tam/tam.h"
#include "tests/compiler/procedure_list.h"
#include "tests/support/scripted_fixture.h"
#include "tests/support/scripted_storage.h"

namespace {

using scripted::readFile;
using scripted::sqlText;
using scripted::words;
using scripted::WordSign;

class FilterPushdownTest : public scripted::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // Timestamp and currency columns need their types in the type list.
        scripted::storage().types.push_back({11, "TIMESTAMP", 0, 0, 23});
        scripted::storage().types.push_back({2, "CURRENCY", 0, 0x20, 19});
        scripted::storage().tables["T"] = {
            {{"A", 10, 10}, {"B", 4, 4}, {"D", 101, 6}, {"S", 8, 16}, {"N", 103, 38}, {"C", 5, 8}},
            {},
            {}};
        dataSources({{"Scripted", ""}});
    }
    // Prepares the text: its return code, and the filter and data arrays of every filter the
    // storage layer was handed, as "filter / data", joined by " | ".
    // With seeks, also executes it and counts the indexes the execution read through.
    SQLRETURN prepare(const std::string& text, std::string* sent, std::string* state,
                      size_t* seeks = nullptr) {
        Statement* stmt = newStatement();
        SQLRETURN rc = rcApiPrepare(stmt, sqlText(text), SQL_NTS);
        if (rc != SQL_SUCCESS)
            if (auto d = scripted::nextError(nullptr, stmt)) *state = d->state;
        for (const scripted::Call& c : scripted::storage().callsOf("DrmSetFilter"))
            *sent += (sent->empty() ? "" : " | ") + words(c.records.at(0), WordSign::kSigned) +
                     " / " + words(c.records.at(1), WordSign::kSigned);
        if (seeks && rc == SQL_SUCCESS) {
            EXPECT_EQ(rcApiExecute(stmt), SQL_SUCCESS);
            *seeks = scripted::storage().callsOf("DrmSetIndex").size();
        }
        rcApiFreeStmt(stmt, SQL_DROP);
        return rc;
    }
};

// A = 'x' on the char column and B = 5 on the integer column, as flattened arrays: the
// comparison node (code, children, child indexes), the column leaf (500, cursor id 1, column
// id), the value leaf (type, length, 0, data offset); the data array holds the value.
constexpr const char* kBEq5 = "48 1004 2 5 8 500 1 2 4 4 0 8 / 16 0 5 0";

TEST_F(FilterPushdownTest, PushesWhatTheCapabilitiesAllow) {
    struct Case {
        uint32_t bits;
        const char* where;
        const char* sent;
    } cases[] = {
        {0, "B = 5", ""},
        {0x8, "B = 5", kBEq5},
        {0x8, "B = 5 AND B < 3", kBEq5},
        {0x8, "B < 3 AND B = 5", kBEq5},
        {0x8, "B = 5 OR B < 3", ""},
        {0x4a, "B = 5 OR B < 3",
         "108 1002 2 5 16 1004 2 9 12 500 1 2 4 4 0 8 1007 2 20 23 500 1 2 4 4 0 16 / 24 0 5 0 3 "
         "0"},
        {0x4a, "(B = 5 OR B < 3) AND A = 'x'",
         "108 1002 2 5 16 1004 2 9 12 500 1 2 4 4 0 8 1007 2 20 23 500 1 2 4 4 0 16 / 24 0 5 0 3 "
         "0 | 48 1004 2 5 8 500 1 1 10 2 0 8 / 16 0 120 0"},
        {0x88, "B + 1 > 5", ""},
        {0x288, "B + 1 > 5", "80 1008 2 5 16 1010 2 9 12 500 1 2 4 4 0 8 4 4 0 16 / 24 0 1 0 5 0"},
        {0x4, "NOT B = 5", ""},
        {0xc, "NOT B = 5", "60 1003 1 4 1004 2 8 11 500 1 2 4 4 0 8 / 16 0 5 0"},
        {0x8, "A = 'x  '", "48 1004 2 5 8 500 1 1 10 2 0 8 / 16 0 120 0"},
        {0x100000, "A IS NULL", "28 1021 1 4 500 1 1 / 8 0"},
        {0x10000, "B BETWEEN 1 AND 3", "68 1017 3 6 9 13 500 1 2 4 4 0 8 4 4 0 16 / 24 0 1 0 3 0"},
        {0x8, "{fn UCASE(A)} = 'X'", ""},
        {0x8, "B = ?", "48 1004 2 5 8 500 1 2 4 4 1 0 / 8 0"},
        {0x8, "B = 2.5", ""},
        {0x8000, "B IN (1, 2)",
         "80 1016 2 5 8 500 1 2 1020 2 12 16 4 4 0 8 4 4 0 16 / 24 0 1 0 2 0"},
        {0x8, "B IN (1, 2)", ""},
        {0x8, "D = '1998-01-02'", "48 1004 2 5 8 500 1 3 101 6 0 8 / 16 0 67534 2"},
        {0x20000, "A LIKE 'x%'", "48 1018 2 5 8 500 1 1 10 3 0 8 / 16 0 9592 0"},
        {0x20004, "A NOT LIKE 'x%'", "60 1003 1 4 1018 2 8 11 500 1 1 10 3 0 8 / 16 0 9592 0"},
        {0x8, "A = USER", "48 1004 2 5 8 500 1 1 10 2 0 8 / 16 0 85 0"},
        {0x8, "D = {d '1998-01-02'}", "48 1004 2 5 8 500 1 3 101 6 0 8 / 16 0 67534 2"},
        // Timestamps: year, month, day, hour, minute, second in 16 bits each, then the fraction.
        {0x8, "S = {ts '1998-01-02 03:04:05'}",
         "48 1004 2 5 8 500 1 4 8 16 0 8 / 24 0 67534 196610 327684 0"},
        {0x8, "S = '1998-01-02 03:04:05.5'",
         "48 1004 2 5 8 500 1 4 8 16 0 8 / 24 0 67534 196610 327684 500000000"},
        // Exact numerics in ten words: status, exponent, limb count, the limbs (25 scaled by
        // 10^-1; -12 with its sign limb).
        {0x8, "N = 2.5", "48 1004 2 5 8 500 1 5 103 38 0 8 / 48 0 -65536 1638402 0 0 0 0 0 0 0 0"},
        {0x8, "N = '-12'", "48 1004 2 5 8 500 1 5 103 38 0 8 / 48 0 0 -786430 65535 0 0 0 0 0 0 0"},
        // Nothing converts to currency: the literal has no value to send.
        {0x8, "C = 2.5", ""},
        // The procedure's id and its two inputs, the separator left out; no bit needed.
        {0x8, "{pred near, B, AND, 5}", "52 1022 7 2 6 9 500 1 2 4 4 0 8 / 16 0 5 0"},
        {0x8, "{pred near, B, AND, ?}", "52 1022 7 2 6 9 500 1 2 4 4 1 0 / 8 0"},
        {0x8, "{pred near, B + 1, AND, 5}", ""},
        {0x208, "{pred near, B + 1, AND, 5} AND B = 5",
         "84 1022 7 2 6 17 1010 2 10 13 500 1 2 4 4 0 8 4 4 0 16 / 24 0 1 0 5 0 | 48 1004 2 5 8 "
         "500 1 2 4 4 0 8 / 16 0 5 0"},
    };
    for (const Case& c : cases) {
        scripted::storage().setInfo(118, c.bits);
        connect();
        {
            // "Near" names its predicate at argument 0; an input, a separator, an input.
            ScopedProcedureList procs(con_, "Near", 7,
                                      {{0, kTamProcNameKind}, {0, 1}, {0, 128}, {0, 1}});
            std::string sent, state;
            EXPECT_EQ(prepare(std::string("SELECT A FROM T WHERE ") + c.where, &sent, &state),
                      SQL_SUCCESS)
                << c.where << " " << state;
            EXPECT_EQ(sent, c.sent) << c.where << " bits " << c.bits;
        }
        disconnect();
    }
}

// The push-down display of the query below: the OR of two comparisons is pushed (the
// character literal without its quotes and trailing blanks, the date escape as a value), the
// comparison with < is not.
const char* const kDisplayText =
    "\r\n"
    "---------------------------------\r\n"
    "Filter Info:\r\n"
    "---------------------------------\r\n"
    "TABLE: T\r\n"
    "Operator: OR\r\n"
    "    Operator: EQ\r\n"
    "        Column: SQL_CHAR: A\r\n"
    "        Literal: Untyped: 'x  '\r\n"
    "    Operator: EQ\r\n"
    "        Column: SQL_DATE: D\r\n"
    "        Vendor: Date: \r\n"
    "After ValidationOperator: OR\r\n"
    "    Operator: EQ\r\n"
    "        Column: SQL_CHAR: A\r\n"
    "        Literal: Text: x\r\n"
    "    Operator: EQ\r\n"
    "        Column: SQL_DATE: D\r\n"
    "        Vendor: Date: \r\n"
    "\r\n"
    "---------------------------------\r\n"
    "Final Filter Form:\r\n"
    "  Filter Tree:\r\n"
    "  [ 0]    0x0000006c    l . . .    108\r\n"
    "  [ 1]    0x000003ea    \xea \x03 . .    1002\r\n"
    "  [ 2]    0x00000002    \x02 . . .    2\r\n"
    "  [ 3]    0x00000005    \x05 . . .    5\r\n"
    "  [ 4]    0x00000010    \x10 . . .    16\r\n"
    "  [ 5]    0x000003ec    \xec \x03 . .    1004\r\n"
    "  [ 6]    0x00000002    \x02 . . .    2\r\n"
    "  [ 7]    0x00000009    \t . . .    9\r\n"
    "  [ 8]    0x0000000c    \f . . .    12\r\n"
    "  [ 9]    0x000001f4    \xf4 \x01 . .    500\r\n"
    "  [10]    0x00000001    \x01 . . .    1\r\n"
    "  [11]    0x00000001    \x01 . . .    1\r\n"
    "  [12]    0x0000000a    \n . . .    10\r\n"
    "  [13]    0x00000002    \x02 . . .    2\r\n"
    "  [14]    0x00000000    . . . .    0\r\n"
    "  [15]    0x00000008    \b . . .    8\r\n"
    "  [16]    0x000003ec    \xec \x03 . .    1004\r\n"
    "  [17]    0x00000002    \x02 . . .    2\r\n"
    "  [18]    0x00000014    \x14 . . .    20\r\n"
    "  [19]    0x00000017    \x17 . . .    23\r\n"
    "  [20]    0x000001f4    \xf4 \x01 . .    500\r\n"
    "  [21]    0x00000001    \x01 . . .    1\r\n"
    "  [22]    0x00000003    \x03 . . .    3\r\n"
    "  [23]    0x00000065    e . . .    101\r\n"
    "  [24]    0x00000006    \x06 . . .    6\r\n"
    "  [25]    0x00000000    . . . .    0\r\n"
    "  [26]    0x00000010    \x10 . . .    16\r\n"
    "\r\n"
    "  Data Tree:\r\n"
    "  [ 0]    0x00000018    \x18 . . .    24\r\n"
    "  [ 1]    0x00000000    . . . .    0\r\n"
    "  [ 2]    0x00000078    x . . .    120\r\n"
    "  [ 3]    0x00000000    . . . .    0\r\n"
    "  [ 4]    0x000107ce    \xce \a \x01 .    67534\r\n"
    "  [ 5]    0x00000002    \x02 . . .    2\r\n"
    "\r\n"
    "\r\n"
    "---------------------------------\r\n"
    "Filter Info:\r\n"
    "---------------------------------\r\n"
    "TABLE: T\r\n"
    "Operator: LT\r\n"
    "    Column: SQL_INTEGER: B\r\n"
    "    Literal: Untyped: 3\r\n"
    "\r\n"
    "Killing filter - operator not supported\r\n"
    "\r\n";

// With FiltSpy on, each single-table predicate is shown on the push-down display (the engine
// trace): the table, the tree as built, and for one that is pushed the tree after validation
// and the two arrays as handed to the storage layer; one that is not says why.
TEST_F(FilterPushdownTest, TheDisplayShowsWhatIsPushed) {
    const std::string trace = tmp_.file("engine.log");
    dataSources({{"ScriptedSpy", "EngineTrace=1\nTraceOutput=" + trace + "\nFiltSpy=1\n"}});
    scripted::storage().setInfo(118, 0xa);  // OR and =
    connect("ScriptedSpy");
    const size_t baseline = readFile(trace).size();
    std::string sent, state;
    ASSERT_EQ(prepare("SELECT A FROM T WHERE (A = 'x  ' OR D = {d '1998-01-02'}) AND B < 3", &sent,
                      &state),
              SQL_SUCCESS)
        << state;
    // The engine's own trace lines (calls and returns) are left out.
    const std::regex calls("[<>]rc[A-Za-z]+[^\n]*\n");
    EXPECT_EQ(std::regex_replace(readFile(trace).substr(baseline), calls, ""), kDisplayText);
}

// The storage layer's answer: declining or taking with reservation is no error and leaves the
// index choice as it was; a filter taken in full reads the table without its index; any other
// refusal fails the prepare with its message.
TEST_F(FilterPushdownTest, StorageAnswers) {
    struct Case {
        int answer;
        SQLRETURN rc;
        bool seeks;
    } cases[] = {{0, SQL_SUCCESS, false},
                 {-2003, SQL_SUCCESS, true},
                 {-2004, SQL_SUCCESS, true},
                 {-1001, SQL_ERROR, false}};
    scripted::storage().tables["T"].indexes = {{"TB", {"B"}, {0}, {}}};
    scripted::storage().tables["T"].rows = {
        {scripted::Storage::text("x"), scripted::Storage::word(5)}};
    for (const Case& c : cases) {
        scripted::storage().setInfo(118, 0x8);
        scripted::storage().script["DrmSetFilter"] = {c.answer};
        connect();
        std::string sent, state;
        size_t seeks = 0;
        EXPECT_EQ(prepare("SELECT A FROM T WHERE B = 5", &sent, &state, &seeks), c.rc) << c.answer;
        EXPECT_EQ(sent, kBEq5) << c.answer;
        EXPECT_EQ(state, c.rc == SQL_ERROR ? "S1000" : "") << c.answer;
        EXPECT_EQ(seeks > 0, c.seeks) << c.answer;
        disconnect();
    }
}

// Before each execution the values of the parameters in pushed filters are sent, by their
// position and in the column's storage type; a parameter in no pushed filter is skipped and
// the later ones are still sent.
TEST_F(FilterPushdownTest, SendsPushedParametersAtExecution) {
    scripted::storage().setInfo(118, 0x48);  // = and <, no + nor >
    connect();
    Statement* stmt = newStatement();
    ASSERT_EQ(
        rcApiPrepare(stmt, sqlText("SELECT A FROM T WHERE B = ? AND B + ? > 1 AND B < ?"), SQL_NTS),
        SQL_SUCCESS);
    SQLINTEGER values[3] = {7, 8, 9};
    SQLLEN lengths[3] = {0, 0, 0};
    for (SQLUSMALLINT i = 0; i < 3; ++i)
        ASSERT_EQ(rcApiBindParameter(stmt, i + 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                                     &values[i], 0, &lengths[i]),
                  SQL_SUCCESS);
    for (SQLINTEGER run = 0; run < 2; ++run) {
        values[0] = 7 + run;
        scripted::storage().calls.clear();
        ASSERT_EQ(rcApiExecute(stmt), SQL_SUCCESS);
        std::string sent;
        for (const scripted::Call& c : scripted::storage().callsOf("DrmCheckSelectColumn")) {
            sent += (sent.empty() ? "" : " ") + std::to_string(c.words.at(1)) + ":" +
                    std::to_string(c.words.at(2)) + ":" + std::to_string(c.words.at(4));
        }
        EXPECT_EQ(sent, "0:4:4 2:4:4") << run;
        rcApiFreeStmt(stmt, SQL_CLOSE);
    }
    rcApiFreeStmt(stmt, SQL_DROP);
}

// The equality joins offered to a storage layer that joins tables: one group per set of
// equal columns, as conditions / columns / tables arrays; nothing from an OR, a NOT or
// without the capability. Whatever the storage layer answers, the statement runs as written.
TEST_F(FilterPushdownTest, OffersEqualityJoins) {
    scripted::storage().tables["U"] = {{{"B", 4, 4}}, {}, {}};
    scripted::storage().tables["V"] = {{{"C", 4, 4}}, {}, {}};
    struct Case {
        uint32_t bits;
        const char* where;
        int answer;
        SQLRETURN rc;
        const char* offered;
    } cases[] = {
        {0, "T.B = U.B", 0, SQL_SUCCESS, ""},
        {1, "T.B = U.B AND U.B = V.C", -2002, SQL_SUCCESS,
         "8 1 / 64 2 1 0 0 1 1 3 0 0 1 1 5 0 0 0 / 28 1 0 2 0 3 0"},
        {1, "T.B = U.B AND U.B = V.C", 0, SQL_SUCCESS,
         "8 1 / 64 2 1 0 0 1 1 3 0 0 1 1 5 0 0 0 / 28 1 0 2 0 3 0"},
        {1, "T.B = U.B OR U.B = V.C", 0, SQL_SUCCESS, ""},
        {1, "NOT T.B = U.B", 0, SQL_SUCCESS, ""},
        {1, "T.B = U.B", -1001, SQL_ERROR, "8 1 / 44 2 1 0 0 1 1 3 0 0 0 / 20 1 0 2 0"},
    };
    for (const Case& c : cases) {
        scripted::storage().setInfo(119, c.bits);
        scripted::storage().script["DrmJoinStatistics"] = {c.answer};
        connect();
        Statement* stmt = newStatement();
        EXPECT_EQ(
            rcApiExecDirect(stmt, sqlText(std::string("SELECT T.A FROM T, U, V WHERE ") + c.where),
                            SQL_NTS),
            c.rc)
            << c.where << " " << c.answer;
        EXPECT_EQ(scripted::joinOffers(WordSign::kSigned), c.offered) << c.where << " " << c.answer;
        rcApiFreeStmt(stmt, SQL_DROP);
        disconnect();
    }
}

}  // namespace
