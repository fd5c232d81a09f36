// The scalar functions as applications call them: SQL text parsed, checked and compiled as a
// prepare does, then run over a connected statement with the clock fixed. Cases are a table of
// SQL text and the value it gives; then NULL arguments, the argument-type errors of the
// typing pass and of the readers, CONVERT's warning rule, long texts, and columns of real rows.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/clock.h"
#include "common/list.h"
#include "common/messages.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "tests/odbc/connected_env.h"
#include "tests/values/expr_fixture.h"
#include "values/date_text.h"
#include "values/dynamic_params.h"
#include "values/expr_run.h"
#include "values/scalar_functions.h"
#include "values/statement_values.h"

namespace {

// 2024-02-29 13:45:30 local time, a Thursday.
std::time_t fixedNow() {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 1;
    tm.tm_mday = 29;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 30;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class ScalarFnTest : public ExprEnv {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        rcClockSet({fixedNow(), 0});
        connect(kExprUsers, "Fn");
    }
    void TearDown() override {
        ConnectedEnv::TearDown();
        rcClockReset();
    }

    // Parses and checks the statement as a prepare does: 0 and its select-list Expressions,
    // or the typing pass's failure.
    int16_t check(const std::string& sql, std::vector<ParseNode*>* items) {
        if (parseAsPrepare(sql) != 0) return -2;
        int16_t rc = rcSemCheckSelect(stmt);
        ParseNode* list = PrsFindNode(stmt->parseRoot, kSymSelSubList, nullptr, 0);
        for (ParseNode* item = list ? list->child : nullptr; item && items; item = item->next)
            if (item->kind == kSymSelSubListItem) items->push_back(item->child);
        return rc;
    }
    // The select items of one statement compiled; a new statement drops the slots of the last.
    std::vector<uint16_t> compileAll(const std::string& list) {
        std::vector<ParseNode*> items;
        std::vector<uint16_t> slots;
        EXPECT_EQ(check("SELECT " + list + " FROM Company", &items), 0) << list << ids();
        for (ParseNode* item : items) {
            uint16_t slot = 0;
            EXPECT_EQ(rcExprCompile(stmt, item, &slot, 0), 0) << ids();
            slots.push_back(slot);
        }
        return slots;
    }
    uint16_t compileOne(const std::string& expr) {
        std::vector<uint16_t> slots = compileAll(expr);
        EXPECT_EQ(slots.size(), 1u) << expr;
        return slots.empty() ? 0 : slots[0];
    }
    std::string eval(const std::string& expr, int16_t type) { return run(compileOne(expr), type); }
};

TEST_F(ScalarFnTest, FunctionsOfLiteralsGiveTheirValues) {
    const ValueCase cases[] = {
        {"LEFT('abcdef', 2)", SQL_VARCHAR, "ab"},
        {"RIGHT('abcdef', 2)", SQL_VARCHAR, "ef"},
        {"LEFT('ab', 5)", SQL_VARCHAR, "ab"},
        {"RIGHT('ab', 5)", SQL_VARCHAR, "ab"},
        {"LEFT('ab', -1)", SQL_VARCHAR, ""},
        {"RIGHT('ab', 0)", SQL_VARCHAR, ""},
        {"{fn SUBSTRING('abcdef', 2, 3)}", SQL_VARCHAR, "bcd"},
        {"SUBSTRING('abcdef', 0, 2)", SQL_VARCHAR, "ab"},
        {"SUBSTRING('abcdef', 3)", SQL_VARCHAR, "cdef"},
        {"SUBSTRING('abc', 3, 5)", SQL_VARCHAR, "c"},
        {"SUBSTRING('abc', 2, 0)", SQL_VARCHAR, ""},
        // A start past the end is the empty text, not the last character.
        {"SUBSTRING('abc', 10, 2)", SQL_VARCHAR, ""},
        {"SUBSTRING('abc', 4)", SQL_VARCHAR, ""},
        // Positions count from 1, for the start as for the answer.
        {"LOCATE('a', 'abcb')", SQL_INTEGER, "1"},
        {"LOCATE('b', 'abcb')", SQL_INTEGER, "2"},
        {"LOCATE('b', 'abcb', 2)", SQL_INTEGER, "2"},
        {"LOCATE('b', 'abcb', 3)", SQL_INTEGER, "4"},
        {"LOCATE('b', 'abcb', 0)", SQL_INTEGER, "2"},
        {"LOCATE('b', 'abcb', 5)", SQL_INTEGER, "0"},
        {"LOCATE('x', 'abc')", SQL_INTEGER, "0"},
        {"LOCATE('cb', 'abcb')", SQL_INTEGER, "3"},
        {"LOCATE('abcd', 'abc')", SQL_INTEGER, "0"},
        {"LTRIM('  a ')", SQL_VARCHAR, "a "},
        {"RTRIM(' a  ')", SQL_VARCHAR, " a"},
        {"RTRIM('   ')", SQL_VARCHAR, " "},
        {"LENGTH('abc')", SQL_INTEGER, "3"},
        {"LENGTH('ab  ')", SQL_INTEGER, "2"},  // a character literal is CHAR
        {"LENGTH('')", SQL_INTEGER, "0"},
        {"UCASE('abc\xe9z')", SQL_VARCHAR, "ABC\xc9Z"},
        {"LCASE('ABC\xc9Z')", SQL_VARCHAR, "abc\xe9z"},
        {"CONCAT('ab', 'cd')", SQL_VARCHAR, "abcd"},
        {"CONCAT(CONCAT('a', 'b'), UCASE('c'))", SQL_VARCHAR, "abC"},
        {"UCASE(LEFT('abcdef', 3)) + 'x'", SQL_VARCHAR, "ABCx"},
        {"LENGTH(SUBSTRING('abcdef', 2)) * 10", SQL_INTEGER, "50"},
        // An argument that is itself a run of its own (the chosen value of an IF).
        {"CONCAT(IF(1 = 2, 'a', LCASE('BC')), UCASE('d'))", SQL_VARCHAR, "bcD"},
        {"LOCATE('c', IF(1 = 1, CONCAT('ab', 'c'), 'x'))", SQL_INTEGER, "3"},
        {"MOD(7, 3)", SQL_INTEGER, "1"},
        {"MOD(-7, 3)", SQL_INTEGER, "-1"},
        {"MOD(7, -3)", SQL_INTEGER, "1"},
        {"MOD(7.5E0, 2)", SQL_DOUBLE, "1.5"},
        {"CONVERT('12', SQL_INTEGER) + 1", SQL_INTEGER, "13"},
        {"CONVERT(42, SQL_VARCHAR)", SQL_VARCHAR, "42"},
        {"CONVERT('1999-12-31', SQL_DATE) + 1", SQL_DATE, "2000-01-01"},
        {"DAYOFWEEK({d '1999-12-31'})", SQL_INTEGER, "6"},
        {"DAYOFWEEK({d '2000-01-01'})", SQL_INTEGER, "7"},
        {"DAYOFWEEK({d '2000-01-02'})", SQL_INTEGER, "1"},
        {"MONTH('2024-05-17')", SQL_INTEGER, "5"},
        {"YEAR({ts '1999-12-31 23:59:59'})", SQL_INTEGER, "1999"},
        {"DAYOFMONTH({d '2000-02-29'})", SQL_INTEGER, "29"},
        {"DAYOFMONTH('2000-02-29 10:11:12')", SQL_INTEGER, "29"},
        // The clock is fixed at 2024-02-29 13:45:30, a Thursday.
        {"CURDATE()", SQL_DATE, "2024-02-29"},
        {"CURTIME()", SQL_TIME, "13:45:30"},
        {"CURDATE() + 1", SQL_DATE, "2024-03-01"},
        {"DAYOFWEEK(CURDATE())", SQL_INTEGER, "5"},
        {"YEAR(CURDATE())", SQL_INTEGER, "2024"},
        {"USER()", SQL_VARCHAR, "KLOVUD"},
        {"LCASE(USER())", SQL_VARCHAR, "klovud"},
        {"NULL()", SQL_VARCHAR, "NULL"},
        {"CONCAT(NULL(), 'a')", SQL_VARCHAR, "NULL"},
        {"CONCAT('a', NULL())", SQL_VARCHAR, "NULL"},
        {"LENGTH(NULL()) + 1", SQL_INTEGER, "NULL"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(eval(c.expr, c.type), c.value);
        EXPECT_EQ(ids(), "");
    }
    EXPECT_EQ(eval("DATABASE()", SQL_VARCHAR), rcConGetQualifier(con));
}

// Failures of the functions themselves: the function's own message, then the interpreter's
// evaluation error.
TEST_F(ScalarFnTest, FailuresPostTheirMessageThenTheEvaluationError) {
    const ValueCase cases[] = {
        {"MOD(7, 0)", SQL_INTEGER, "error 5118 11406"},
        {"MOD(7.5E0, 0.0E0)", SQL_DOUBLE, "error 5118 11406"},
        {"CONVERT('abc', SQL_INTEGER)", SQL_INTEGER, "error 5117 11406"},
        {"CONVERT('1E20', SQL_INTEGER)", SQL_INTEGER, "error 5116 11406"},
        {"MONTH('no date')", SQL_INTEGER, "error 5169 11406"},
        {"DAYOFWEEK('2023-02-29')", SQL_INTEGER, "error 5169 11406"},
        {"LEFT('abc', 1E10)", SQL_VARCHAR, "error 5116 11406"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(eval(c.expr, c.type), c.value);
    }
}

// Arguments of the wrong class are refused when the statement is checked, so the evaluator
// only ever sees arguments it can read.
TEST_F(ScalarFnTest, ArgumentsOfTheWrongClassFailTheCheck) {
    const std::pair<const char*, const char*> cases[] = {
        {"UCASE(5)", " 11404"},
        {"LENGTH(Sequence_Number)", " 11404"},
        {"MONTH(7)", " 11404"},
        {"MOD('a', 2)", " 11404"},
        {"LEFT('abc', 'x')", " 5135"},
        {"LEFT(Company_Name, Sequence_Number)", " 5135"},
        {"SUBSTRING('abc', 1, Sequence_Number)", " 5135"},
    };
    for (const auto& [expr, expected] : cases) {
        SCOPED_TRACE(expr);
        std::vector<ParseNode*> items;
        EXPECT_LT(check(std::string("SELECT ") + expr + " FROM Company", &items), 0);
        ASSERT_GE(ids().size(), std::strlen(expected));
        EXPECT_EQ(ids().substr(0, std::strlen(expected)), expected);
    }
}

// Parameters as arguments: a NULL one makes the call NULL, and a value that does not read in
// the argument's type fails the call with the converter's message.
TEST_F(ScalarFnTest, ParameterArgumentsReadInTheArgumentsType) {
    std::vector<ParseNode*> items;
    ASSERT_EQ(
        check("SELECT Company_Name FROM Company WHERE Company_Name = LEFT('abcdef', ?)", &items), 0)
        << ids();
    ParseNode* cmp = PrsFindNode(stmt->parseRoot, kSymComparePredicate, nullptr, 0);
    ASSERT_NE(cmp, nullptr);
    ParseNode* right = PrsFindNode(cmp->child, kSymExprOrSubQuery, nullptr, 0);
    ASSERT_NE(right, nullptr);
    uint16_t slot = 0;
    ASSERT_EQ(rcExprCompile(stmt, right->child, &slot, 0), 0) << ids();
    DynParam* n = rcParamGet(stmt, 0);
    ASSERT_NE(n, nullptr);
    auto bind = [&](int16_t cType, int16_t sqlType, const char* text, int32_t indicator) {
        n->cType = cType;
        n->sqlType = sqlType;
        n->value = static_cast<uint8_t*>(rcValAlloc(stmt, 16));
        std::memcpy(n->value, text, std::strlen(text) + 1);
        n->length = static_cast<int32_t>(std::strlen(text));
        n->indicator = indicator;
    };
    bind(SQL_C_CHAR, SQL_INTEGER, "3", 1);
    EXPECT_EQ(run(slot, SQL_VARCHAR), "abc");
    bind(SQL_C_CHAR, SQL_INTEGER, "3", SQL_NULL_DATA);
    EXPECT_EQ(run(slot, SQL_VARCHAR), "NULL");
    bind(SQL_C_CHAR, SQL_CHAR, "x", 1);
    EXPECT_EQ(run(slot, SQL_VARCHAR), "error 5117 11406");
}

// CONVERT cuts to its target quietly, but takes away no other diagnostic: neither the
// statement's earlier ones (an earlier truncation warning included) nor others of its own.
TEST_F(ScalarFnTest, ConvertSuppressesOnlyItsOwnTruncationWarning) {
    const std::string long300(300, 'q');
    const std::vector<uint16_t> slots =
        compileAll("CONVERT('" + long300 + "', SQL_CHAR), CONVERT(1.75, SQL_INTEGER)");
    ASSERT_EQ(slots.size(), 2u);
    const uint16_t cut = slots[0];
    const uint16_t fraction = slots[1];
    int16_t rc = 0;
    EXPECT_EQ(run(cut, SQL_VARCHAR, &rc), std::string(255, 'q'));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ids(), "");
    EXPECT_EQ(run(fraction, SQL_INTEGER), "1");
    EXPECT_EQ(ids(), "");

    rcStmtAddError(stmt, kMsgGeneralWarning, 0, nullptr);
    rcStmtAddError(stmt, kMsgDataTruncated, 0, nullptr);
    EXPECT_EQ(run(cut, SQL_VARCHAR), std::string(255, 'q'));
    EXPECT_EQ(run(fraction, SQL_INTEGER), "1");
    EXPECT_EQ(ids(), " 5171 5102");
}

// Texts longer than a short text: CONCAT turns LONGVARCHAR and is read whole, by the
// functions over it too; the other functions give CHAR, which a text over 255 characters
// leaves cut to 255 with 01004 (5102), wherever it is read.
TEST_F(ScalarFnTest, LongTextsAreWholeOnlyFromConcat) {
    const std::string a(200, 'a');
    const std::string b(200, 'b');
    const std::string joined = "CONCAT('" + a + "', '" + b + "')";
    const struct {
        std::string expr;
        int16_t type;
        std::string value;
        int16_t rc;
    } cases[] = {
        {joined, SQL_LONGVARCHAR, a + b, 0},
        {"LENGTH(" + joined + ")", SQL_INTEGER, "400", 0},
        {"LOCATE('ab', " + joined + ")", SQL_INTEGER, "200", 0},
        {"LOCATE(" + joined + ", " + joined + ")", SQL_INTEGER, "1", 0},
        {"SUBSTRING(" + joined + ", 199, 4)", SQL_VARCHAR, "aabb", 0},
        {"UCASE(" + joined + ")", SQL_LONGVARCHAR, std::string(200, 'A') + std::string(55, 'B'), 1},
        {"RIGHT(" + joined + ", 300)", SQL_VARCHAR, std::string(100, 'a') + std::string(155, 'b'),
         1},
        {"LEFT(" + joined + ", 300)", SQL_LONGVARCHAR, a + std::string(55, 'b'), 1},
        {"LEFT(CONCAT(" + joined + ", 'c'), 260)", SQL_VARCHAR, a + std::string(55, 'b'), 1},
        {"LEFT(" + joined + ", 255)", SQL_VARCHAR, a + std::string(55, 'b'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr.substr(0, 40));
        rcClearErrors(nullptr, nullptr, stmt);
        const uint16_t slot = compileOne(c.expr);
        int16_t rc = -1;
        EXPECT_EQ(run(slot, c.type, &rc), c.value);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(ids(), c.rc ? " 5102" : "");
    }
}

// Functions over the columns of a row the storage layer wrote and read back.
TEST_F(ScalarFnTest, FunctionsOverColumnsOfARow) {
    const std::vector<uint16_t> slots = compileAll(
        "LENGTH(Company_Name), UCASE(Company_Name), LOCATE('Ltd', Company_Name), "
        "CONCAT(Owner_Id, Company_Name), RTRIM(Company_Name), Company_Name");
    ASSERT_EQ(slots.size(), 6u);
    auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, 0));
    ASSERT_NE(ref, nullptr);
    auto set = [&](const char* column, const std::string& value) {
        setColumn(ref, "Company", column, value);
    };
    ASSERT_EQ(TamPrepareUpdate(ref->session, ref->cursor, 0), 0);
    set("Company_Name", "Caf\xe9 Ltd  ");
    set("Owner_Id", "KLOVUD");
    set("Client_Id", "24050160001000000077C");
    ASSERT_EQ(TamUpdate(ref->session, ref->cursor), 0);
    ASSERT_EQ(TamFetch(ref->session, ref->cursor, kTamFetchFirst), 0);
    // A VARCHAR value's trailing blanks are part of it.
    EXPECT_EQ(run(slots[0], SQL_INTEGER), "10");
    EXPECT_EQ(run(slots[1], SQL_VARCHAR), "CAF\xc9 LTD  ");
    EXPECT_EQ(run(slots[2], SQL_INTEGER), "6");
    EXPECT_EQ(run(slots[3], SQL_VARCHAR), "KLOVUDCaf\xe9 Ltd  ");
    EXPECT_EQ(run(slots[4], SQL_VARCHAR), "Caf\xe9 Ltd");
    EXPECT_EQ(run(slots[5], SQL_VARCHAR), "Caf\xe9 Ltd  ");
    EXPECT_EQ(ids(), "");
}

// The day of the week against the standard library's calendar, from before year 0 to past
// 2400, so every leap-year exception of the Gregorian calendar is crossed.
TEST(DayOfWeek, MatchesTheCivilCalendar) {
    using namespace std::chrono;
    for (sys_days d = sys_days{year{-401} / January / 1}; d < sys_days{year{2401} / March / 1};
         d += days{1}) {
        const year_month_day ymd{d};
        const unsigned expected = weekday{d}.c_encoding() + 1;  // Sunday 1 .. Saturday 7
        ASSERT_EQ(rcDayOfWeek(static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                              static_cast<int>(unsigned(ymd.day()))),
                  static_cast<int16_t>(expected))
            << static_cast<int>(ymd.year()) << "-" << unsigned(ymd.month()) << "-"
            << unsigned(ymd.day());
    }
}

}  // namespace
