// The expression compiler and interpreter over statements parsed and checked against the real
// CRM layer: the code a select item compiles to, values computed from literals, parameters,
// set functions and rows of the Company table, NULL propagation, the length cuts, piecewise
// delivery, and arithmetic faults that leave the caller's floating-point environment as it was.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/byte_order.h"
#include "common/list.h"
#include "compiler/plan_tree.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "tests/odbc/connected_env.h"
#include "tests/values/expr_fixture.h"
#include "values/converter.h"
#include "values/date_text.h"
#include "values/dynamic_params.h"
#include "values/expr_program.h"
#include "values/expr_run.h"
#include "values/statement_values.h"
#include "values/type_table.h"

namespace {

std::string showDouble(double d) {
    uint8_t v[8];
    wrF64(v, d);
    return showValue(SQL_DOUBLE, v, 8);
}

class ExprTest : public ExprEnv {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        connect(kExprUsers, "Expr");
    }

    // Parses and checks the statement as a prepare does; the Expressions of its select list.
    std::vector<ParseNode*> select(const std::string& sql) {
        std::vector<ParseNode*> out;
        EXPECT_EQ(parseAsPrepare(sql), 0) << sql;
        EXPECT_EQ(rcSemCheckSelect(stmt), 0) << sql << ids();
        ParseNode* list = PrsFindNode(stmt->parseRoot, kSymSelSubList, nullptr, 0);
        for (ParseNode* item = list ? list->child : nullptr; item; item = item->next)
            if (item->kind == kSymSelSubListItem) out.push_back(item->child);
        return out;
    }
    uint16_t compile(ParseNode* expr, int16_t hint = 0) {
        uint16_t slot = 0;
        EXPECT_EQ(rcExprCompile(stmt, expr, &slot, hint), 0) << ids();
        return slot;
    }
    void clearDiags() { rcClearErrors(nullptr, nullptr, stmt); }
    // The instructions of a slot, from after its header up to and with its END.
    std::vector<uint8_t> code(uint16_t slot) const {
        const ExprProgram* p = stmt->exprProgram;
        std::vector<uint8_t> out;
        for (uint32_t pc = slot + kExprHeaderSize; slot && pc < p->codeUsed && p->code[pc];
             pc += p->code[pc]) {
            out.insert(out.end(), p->code.begin() + pc, p->code.begin() + pc + p->code[pc]);
            if (p->code[pc + 1] == kExprOpEnd) break;
        }
        return out;
    }
    std::vector<uint8_t> opcodes(uint16_t slot) const {
        std::vector<uint8_t> out;
        std::vector<uint8_t> c = code(slot);
        for (size_t pc = 0; pc < c.size(); pc += c[pc]) out.push_back(c[pc + 1]);
        return out;
    }
    // Inserts a Company row through the table reference's cursor.
    std::string insertCompany(const TableRefInfo* ref, const std::string& name) {
        static int serial = 0;
        char id[32];
        std::snprintf(id, sizeof id, "2405016%04d0000000077C", ++serial);
        const char* refName = ref->correlationName[0] ? ref->correlationName : ref->tableName;
        auto set = [&](const char* column, const std::string& value) {
            setColumn(ref, refName, column, value);
        };
        EXPECT_EQ(TamPrepareUpdate(ref->session, ref->cursor, 0), 0);
        set("Company_Name", name);
        set("Owner_Id", "KLOVUD");
        set("Client_Id", id);
        EXPECT_EQ(TamUpdate(ref->session, ref->cursor), 0);
        return id;
    }
};

TEST_F(ExprTest, BareColumnsCompileToDirectAndDefaultArgumentsAreSupplied) {
    auto items = select(
        "SELECT Company_Name, Company_Name + 'x', SUBSTRING(Company_Name, 3), "
        "SUBSTRING(Company_Name, 3, 65000), LOCATE(Company_Name, Owner_Id), "
        "LOCATE(Company_Name, Owner_Id, 0) FROM Company");
    ASSERT_EQ(items.size(), 6u);
    const uint16_t bare = compile(items[0]);
    EXPECT_EQ(bare, kExprFirstSlot);
    EXPECT_EQ(opcodes(bare), (std::vector<uint8_t>{kExprOpDirect, kExprOpEnd}));
    const TableRefColumn* column = rcExprValuePtr(stmt, bare);
    ASSERT_NE(column, nullptr);
    EXPECT_STREQ(column->name, "Company_Name");
    EXPECT_EQ(rcExprResultType(stmt, bare), column->sqlType);
    EXPECT_EQ(rcExprResultLength(stmt, bare), column->length);

    // Inside an operator the same column is pushed, and the slot is no bare column.
    const uint16_t joined = compile(items[1]);
    EXPECT_EQ(rcExprValuePtr(stmt, joined), nullptr);
    std::vector<uint8_t> c = code(joined);
    ASSERT_GE(c.size(), 8u);
    EXPECT_EQ(c[1], kExprOpPush);
    EXPECT_EQ(c[kExprInsOperand + kExprOpdKind], kExprOperandColumn);
    EXPECT_EQ(opcodes(joined),
              (std::vector<uint8_t>{kExprOpPush, kExprOpPush, kExprOpAdd, kExprOpEnd}));

    // The short forms compile exactly like the long ones.
    EXPECT_EQ(code(compile(items[2])), code(compile(items[3])));
    EXPECT_EQ(code(compile(items[4])), code(compile(items[5])));

    // Slot 0 is no expression.
    EXPECT_EQ(rcExprResultType(stmt, 0), 0);
    EXPECT_EQ(rcExprResultLength(stmt, 0), 0u);
    EXPECT_EQ(rcExprResultCollation(stmt, 0), 65535u);
    EXPECT_EQ(rcExprResultHasCollation(stmt, 0), -1);
    EXPECT_EQ(rcExprValuePtr(stmt, 0), nullptr);
}

TEST_F(ExprTest, LiteralExpressionsEvaluate) {
    const ValueCase cases[] = {
        {"'ab' + 'cd'", SQL_VARCHAR, "abcd"},
        {"'ab' + 'cd'", SQL_CHAR, "abcd"},
        {"1 + 2", SQL_INTEGER, "3"},
        {"7 * 6 - 2", SQL_INTEGER, "40"},
        {"1 / 4", SQL_DOUBLE, "0.25"},
        {"1.5 / 0.5", SQL_DOUBLE, "3"},
        {"-(5)", SQL_INTEGER, "-5"},
        {"- 2.5E0 * 2", SQL_DOUBLE, "-5"},
        {"{d '2000-02-28'} + 1", SQL_DATE, "2000-02-29"},
        {"{d '2000-03-01'} - 1", SQL_DATE, "2000-02-29"},
        {"{d '2000-03-01'} - {d '2000-02-01'}", SQL_DOUBLE, "29"},
        {"{ts '2000-03-01 01:00:00'} - {ts '2000-02-29 23:00:00'}", SQL_DOUBLE, "1"},
        {"{d '2000-03-01'} - {ts '1999-03-01 12:00:00'}", SQL_DOUBLE, "366"},
        {"USER", SQL_VARCHAR, "KLOVUD"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.expr);
        auto items = select(std::string("SELECT ") + c.expr + " FROM Company");
        ASSERT_EQ(items.size(), 1u);
        uint16_t slot = compile(items[0]);
        EXPECT_EQ(run(slot, c.type), c.value);
    }
    // Integer arithmetic computes in DOUBLE; the value converts back when asked as INTEGER.
    auto items = select("SELECT 1 + 2 FROM Company");
    EXPECT_EQ(rcExprResultType(stmt, compile(items[0])), SQL_DOUBLE);
}

TEST_F(ExprTest, FaultsArePostedAndTheCallersFloatingPointEnvironmentIsKept) {
    auto items = select("SELECT 1 / 0, 1E308 * 10, 1E308 * 10 - 1E308 * 10 FROM Company");
    ASSERT_EQ(items.size(), 3u);
    const uint16_t byZero = compile(items[0]);
    const uint16_t overflow = compile(items[1]);
    const uint16_t invalid = compile(items[2]);

    // An environment of the application's own: another rounding, a raised flag, traps on; the
    // default comes back at the end of the test, however it ends.
    struct DefaultEnvironmentAfter {
        ~DefaultEnvironmentAfter() { fesetenv(FE_DFL_ENV); }
    } restore;
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    std::feraiseexcept(FE_INEXACT);
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    fenv_t before;
    fegetenv(&before);
    auto unchanged = [&] {
        fenv_t after;
        fegetenv(&after);
        return std::memcmp(&before, &after, sizeof before) == 0;
    };

    alignas(8) uint8_t v[8] = {};
    uint32_t length = 0;
    uint32_t isNull = 0;
    EXPECT_EQ(rcExprRun(stmt, byZero, SQL_DOUBLE, v, 8, &length, 0, &isNull), -1);
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(ids(), " 11444 11406");
    EXPECT_EQ(rcExprProgramFlag(stmt), 0u);

    clearDiags();
    EXPECT_EQ(rcExprRun(stmt, overflow, SQL_DOUBLE, v, 8, &length, 0, &isNull), 0);
    EXPECT_TRUE(unchanged());
    EXPECT_TRUE(std::isinf(rdF64(v)));

    EXPECT_EQ(rcExprRun(stmt, invalid, SQL_DOUBLE, v, 8, &length, 0, &isNull), -1);
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(ids(), " 11446 11406");
    EXPECT_EQ(rcExprProgramFlag(stmt), 1u);
}

// An ODBC call keeps the caller's environment once for all its evaluations (FpCallScope); an
// evaluation outside any call keeps it itself. Either way each evaluation starts with its fault
// flags clear, so that a fault is posted only by the evaluation that raised it, and afterwards
// the caller finds its rounding, its traps and its flags as it set them.
TEST_F(ExprTest, EachFaultBelongsToItsEvaluationAndTheCallersEnvironmentComesBack) {
    auto items = select("SELECT 1 / 0, 1 + 2 FROM Company");
    ASSERT_EQ(items.size(), 2u);
    const uint16_t byZero = compile(items[0]);
    const uint16_t sum = compile(items[1]);
    struct DefaultEnvironmentAfter {
        ~DefaultEnvironmentAfter() { fesetenv(FE_DFL_ENV); }
    } restore;
    struct Case {
        const char* what;
        int rounding;
        int raised;  // flags the caller has raised
        int traps;
        bool callScope;
    };
    const Case cases[] = {
        {"traps on, one scope for the call", FE_DOWNWARD, FE_INEXACT, FE_DIVBYZERO | FE_INVALID,
         true},
        {"traps on, each evaluation alone", FE_DOWNWARD, FE_INEXACT, FE_DIVBYZERO | FE_INVALID,
         false},
        {"traps off, one scope for the call", FE_UPWARD, FE_INEXACT | FE_OVERFLOW, 0, true},
        {"traps off, each evaluation alone", FE_UPWARD, FE_INEXACT | FE_OVERFLOW, 0, false},
        {"traps off, no flag raised", FE_TOWARDZERO, 0, 0, true},
    };
    auto observed = [] {
        return std::make_tuple(std::fegetround(), fegetexcept(), std::fetestexcept(FE_ALL_EXCEPT));
    };
    for (const Case& c : cases) {
        fesetenv(FE_DFL_ENV);
        ASSERT_EQ(std::fesetround(c.rounding), 0);
        if (c.raised) std::feraiseexcept(c.raised);
        if (c.traps) feenableexcept(c.traps);
        const auto before = observed();
        alignas(8) uint8_t v[8] = {};
        uint32_t length = 0;
        uint32_t isNull = 0;
        {
            std::optional<FpCallScope> call;
            if (c.callScope) call.emplace(stmt->connection);
            clearDiags();
            EXPECT_EQ(rcExprRun(stmt, byZero, SQL_DOUBLE, v, 8, &length, 0, &isNull), -1) << c.what;
            EXPECT_EQ(ids(), " 11444 11406") << c.what;
            // A fault flag raised inside the call but outside any evaluation (the traps are off
            // there) is no evaluation's fault.
            if (c.callScope) std::feraiseexcept(FE_DIVBYZERO | FE_INVALID);
            clearDiags();
            EXPECT_EQ(rcExprRun(stmt, sum, SQL_DOUBLE, v, 8, &length, 0, &isNull), 0) << c.what;
            EXPECT_EQ(ids(), "") << c.what;
            EXPECT_EQ(rdF64(v), 3.0) << c.what;
        }
        EXPECT_EQ(observed(), before) << c.what;
    }
}

TEST_F(ExprTest, NullOperandsMakeTheWholeExpressionNull) {
    select(
        "SELECT Company_Name FROM Company WHERE Sequence_Number = ? + 1 AND "
        "Company_Name = ? + 'x'");
    std::vector<uint16_t> slots;
    for (ParseNode* cmp = nullptr;
         (cmp = PrsFindNode(stmt->parseRoot, kSymComparePredicate, cmp, 0)) != nullptr;) {
        ParseNode* right = PrsFindNode(cmp->child, kSymExprOrSubQuery, nullptr, 0);
        ASSERT_NE(right, nullptr);
        slots.push_back(compile(right->child));
    }
    ASSERT_EQ(slots.size(), 2u);
    DynParam* number = rcParamGet(stmt, 0);
    DynParam* text = rcParamGet(stmt, 1);
    ASSERT_NE(number, nullptr);
    ASSERT_NE(text, nullptr);

    // Bound values: 41 and "ab".
    number->cType = SQL_C_SLONG;
    number->sqlType = SQL_INTEGER;
    number->value = static_cast<uint8_t*>(rcValAlloc(stmt, 4));
    wrI32(number->value, 41);
    number->length = 4;
    number->indicator = 4;
    text->cType = SQL_C_CHAR;
    text->sqlType = SQL_CHAR;
    text->value = static_cast<uint8_t*>(rcValAlloc(stmt, 3));
    std::memcpy(text->value, "ab", 3);
    text->length = 2;
    text->indicator = 2;
    EXPECT_EQ(run(slots[0], SQL_INTEGER), "42");
    EXPECT_EQ(run(slots[1], SQL_VARCHAR), "abx");

    // SQL NULL in either: the whole value is NULL, in a sum as in a concatenation.
    number->indicator = SQL_NULL_DATA;
    text->indicator = SQL_NULL_DATA;
    for (uint16_t slot : slots) {
        alignas(8) uint8_t v[64];
        std::memset(v, 'Z', sizeof v);
        uint32_t length = 7;
        uint32_t isNull = 0;
        EXPECT_EQ(rcExprRun(stmt, slot, SQL_VARCHAR, v, sizeof v, &length, 0, &isNull), 0);
        EXPECT_EQ(isNull, 1u);
        EXPECT_EQ(length, 0u);
    }
}

TEST_F(ExprTest, CharacterResultsAreCutAndDeliveredFromAnOffset) {
    const std::string a150(150, 'a');
    const std::string b150(150, 'b');
    auto items = select("SELECT 'abcdefghijklmnopqrstuvwxy', '" + a150 + "' + '" + b150 +
                        "', 'x' + ('" + a150 + "' + '" + b150 + "') FROM Company");
    ASSERT_EQ(items.size(), 3u);
    const uint16_t text = compile(items[0]);
    const uint16_t joined = compile(items[1]);
    const uint16_t nested = compile(items[2]);

    // Piecewise: from offset 10 the last 15 characters; a small buffer takes 7 and its NUL,
    // and nothing past it is written.
    char buffer[32];
    std::memset(buffer, 'Z', sizeof buffer);
    uint32_t length = 0;
    uint32_t isNull = 0;
    EXPECT_EQ(rcExprRun(stmt, text, SQL_CHAR, buffer, sizeof buffer, &length, 10, &isNull), 0);
    EXPECT_STREQ(buffer, "klmnopqrstuvwxy");
    EXPECT_EQ(length, 15u);
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(rcExprRun(stmt, text, SQL_CHAR, buffer, 8, &length, 10, &isNull), 1);
    EXPECT_STREQ(buffer, "klmnopq");
    EXPECT_EQ(length, 15u);
    EXPECT_EQ(buffer[8], 'Z');
    EXPECT_EQ(ids(), "");

    // A joined text of 300 characters read back as VARCHAR is cut to 255 with 01004.
    std::vector<char> big(400, 'Z');
    EXPECT_EQ(rcExprRun(stmt, joined, SQL_VARCHAR, big.data(), 400, &length, 0, &isNull), 1);
    EXPECT_EQ(std::string(big.data()), a150 + std::string(105, 'b'));
    EXPECT_EQ(length, 255u);
    EXPECT_EQ(ids(), " 5102");

    // The same join as the right operand of a concatenation is cut when it is read: the
    // expression fails.
    clearDiags();
    EXPECT_EQ(rcExprRun(stmt, nested, SQL_VARCHAR, big.data(), 400, &length, 0, &isNull), -1);
    EXPECT_EQ(ids(), " 5102 11406");
}

TEST_F(ExprTest, SetFunctionsOverNoRows) {
    auto items = select("SELECT MIN(Sequence_Number), COUNT(*), AVG(Sequence_Number) FROM Company");
    ASSERT_EQ(items.size(), 3u);
    // The nodes query analysis would make, with their accumulators.
    PlanSetFunction fns[3] = {};
    uint8_t areas[3][2][256] = {};
    const uint8_t codes[3] = {1, 4, 5};
    for (int i = 0; i < 3; ++i) {
        ParseNode* ref = PrsFindNode(items[i], kSymSetFunctionRef, nullptr, 0);
        ASSERT_NE(ref, nullptr);
        fns[i].kind = kPlanSetFunction;
        fns[i].functionCode = codes[i];
        fns[i].argument = i == 1 ? nullptr : PrsFindNode(ref->child, kSymExpression, nullptr, 0);
        fns[i].accumulator = areas[i][0];
        fns[i].current = areas[i][1];
        ref->attr1 = reinterpret_cast<uintptr_t>(&fns[i]);
    }
    const uint16_t min = compile(items[0]);
    const uint16_t count = compile(items[1]);
    const uint16_t avg = compile(items[2]);
    EXPECT_EQ(fns[1].resultType, SQL_INTEGER);
    fns[2].resultType = SQL_DOUBLE;  // the open gives SUM and AVG their own result type
    for (PlanSetFunction& fn : fns) EXPECT_EQ(rcSetFnReset(&fn), 1);
    EXPECT_EQ(rdI32(fns[0].accumulator), fns[0].resultType == SQL_INTEGER ? INT32_MAX : 0);

    EXPECT_EQ(run(min, SQL_INTEGER), "NULL");
    EXPECT_EQ(run(count, SQL_INTEGER), "0");
    EXPECT_EQ(run(avg, SQL_DOUBLE), "NULL");

    // After rows: the average divides once, however often it is read.
    wrF64(fns[2].accumulator, 10.0);
    fns[2].count = 4;
    fns[2].first = 0;
    fns[1].count = 4;
    EXPECT_EQ(run(avg, SQL_DOUBLE), "2.5");
    EXPECT_EQ(run(avg, SQL_DOUBLE), "2.5");
    EXPECT_EQ(run(count, SQL_INTEGER), "4");
}

// Exact numerics: operands that typing gave the exact numeric target compute in it, and a
// quotient has 18 decimal places.
TEST_F(ExprTest, ExactOperandsComputeExactly) {
    auto items = select("SELECT 1.0 / 3, 1.5 / 0.0 FROM Company");
    ASSERT_EQ(items.size(), 2u);
    stmt->decimalPrecision = 74;
    stmt->decimalScale = 37;
    for (ParseNode* e : items) e->attr2 = kEngineNumeric;
    const uint16_t third = compile(items[0]);
    const uint16_t byZero = compile(items[1]);
    std::string text = run(third, SQL_CHAR);
    ASSERT_NE(text.find('.'), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find('.')), "." + std::string(18, '3'));
    int16_t rc = 0;
    run(byZero, SQL_CHAR, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(ids(), " 11444 11406");
}

TEST_F(ExprTest, CodeBufferStopsBeforeItsLimit) {
    auto items = select("SELECT 12 FROM Company");
    uint16_t slot = 0;
    int compiled = 0;
    uint16_t last = 0;
    while (rcExprCompile(stmt, items[0], &slot, 0) == 0 && compiled < 2000) {
        last = slot;
        ++compiled;
    }
    EXPECT_LT(compiled, 2000);
    EXPECT_GT(compiled, 800);
    EXPECT_EQ(ids(), " 5136");
    EXPECT_LE(stmt->exprProgram->code.size(), kExprCodeMax);
    // Every slot compiled before the limit still runs.
    clearDiags();
    EXPECT_EQ(run(last, SQL_INTEGER), "12");
}

// A prepared SELECT's select list compiled and evaluated over rows of the Company table.
TEST_F(ExprTest, SelectListEvaluatesOverCrmRows) {
    auto items = select(
        "SELECT Company_Name, Company_Name + '!', Sequence_Number + 1, -Sequence_Number, "
        "Owner_Id + '/' + Company_Name, Phone_1 + 'x' FROM Company");
    ASSERT_EQ(items.size(), 6u);
    auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, 0));
    ASSERT_NE(ref, nullptr);
    const std::vector<std::string> names = {"Alpha Ltd", "Beta Ltd", "Gamma Co"};
    for (const std::string& n : names) insertCompany(ref, n);

    std::vector<uint16_t> slots;
    for (ParseNode* item : items) slots.push_back(compile(item));
    const auto* sequence =
        static_cast<const TableRefColumn*>(rcTblFindRef(stmt, "Company", "Sequence_Number"));
    ASSERT_NE(sequence, nullptr);

    std::vector<std::string> seen;
    for (int32_t rc = TamFetch(ref->session, ref->cursor, kTamFetchFirst); rc == 0;
         rc = TamFetch(ref->session, ref->cursor, kTamFetchNext)) {
        std::string name = run(slots[0], SQL_VARCHAR);
        seen.push_back(name);
        EXPECT_EQ(run(slots[1], SQL_VARCHAR), name + "!");
        EXPECT_EQ(run(slots[4], SQL_VARCHAR), "KLOVUD/" + name);
        // No phone was given: NULL, also inside the concatenation.
        EXPECT_EQ(run(slots[5], SQL_VARCHAR), "NULL");
        // The numeric column as the storage layer gives it, and the two computed from it.
        alignas(8) uint8_t raw[16] = {};
        uint32_t length = 0;
        uint32_t isNull = 0;
        ASSERT_EQ(rcExprColumnValue(stmt, sequence, raw, sizeof raw, &isNull, &length), 0);
        double value = 0;
        ASSERT_EQ(rcCnvConvert(raw, sequence->sqlType, static_cast<int32_t>(length),
                               kCnvModeExpression, &value, SQL_DOUBLE, 8, 0, 0, nullptr),
                  5100);
        EXPECT_EQ(run(slots[2], SQL_DOUBLE), showDouble(value + 1));
        EXPECT_EQ(run(slots[3], SQL_DOUBLE), showDouble(-value));

        // The bare column piece by piece: from an offset straight into the buffer, and cut
        // to a buffer smaller than the column.
        char piece[80];
        std::memset(piece, 'Z', sizeof piece);
        EXPECT_EQ(rcExprRun(stmt, slots[0], SQL_CHAR, piece, sizeof piece, &length, 3, &isNull), 0);
        EXPECT_EQ(std::string(piece), name.substr(3));
        EXPECT_EQ(length, name.size() - 3);
        std::memset(piece, 'Z', sizeof piece);
        EXPECT_EQ(rcExprRun(stmt, slots[0], SQL_CHAR, piece, 5, &length, 0, &isNull), 1);
        EXPECT_EQ(std::string(piece), name.substr(0, 4));
        EXPECT_EQ(length, name.size());
        EXPECT_EQ(piece[5], 'Z');
        clearDiags();
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, names);
}

// A long text column read piece by piece as SQLGetData asks for it: each piece is what the
// buffer holds less its NUL, the length counts what remains from the offset, and the last piece
// comes whole.
TEST_F(ExprTest, LongColumnsAreDeliveredPieceByPiece) {
    auto items = select("SELECT Text FROM Notes, Company");
    ASSERT_EQ(items.size(), 1u);
    auto* notes = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, 0));
    auto* company = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, 1));
    const std::string clientId = insertCompany(company, "Alpha Ltd");
    auto column = [&](const char* name) {
        return static_cast<const TableRefColumn*>(rcTblFindRef(stmt, "Notes", name));
    };
    std::string body;
    for (int i = 0; i < 60; ++i) body += "line " + std::to_string(i) + ";";
    ASSERT_EQ(body.size(), 470u);
    ASSERT_EQ(TamPrepareUpdate(notes->session, notes->cursor, 0), 0);
    const std::pair<const char*, std::string> values[] = {
        {"Date", "2024/05/01"}, {"Time", "10:30:00:00"}, {"Client_Id", clientId}, {"Text", body}};
    for (const auto& [name, value] : values)
        ASSERT_EQ(TamSetColumn(notes->session, notes->cursor, column(name)->columnId, value.data(),
                               static_cast<uint32_t>(value.size()), 0, 0, column(name)->sqlType, 0),
                  0)
            << name;
    const uint8_t contact[2] = {};
    ASSERT_EQ(TamSetColumn(notes->session, notes->cursor, column("Contact_Number")->columnId,
                           contact, 2, 0, 0, SQL_SMALLINT, 0),
              0);
    ASSERT_EQ(TamUpdate(notes->session, notes->cursor), 0);
    ASSERT_EQ(TamFetch(notes->session, notes->cursor, kTamFetchFirst), 0);

    const uint16_t slot = compile(items[0]);
    std::string read;
    for (uint32_t offset = 0;;) {
        char piece[100];
        uint32_t length = 0;
        uint32_t isNull = 0;
        int16_t rc = rcExprRun(stmt, slot, SQL_CHAR, piece, sizeof piece, &length, offset, &isNull);
        ASSERT_GE(rc, 0) << ids();
        EXPECT_EQ(length, body.size() - offset);
        read += piece;
        if (rc == 0) break;
        EXPECT_EQ(std::strlen(piece), sizeof piece - 1);
        offset += sizeof piece - 1;
        ASSERT_LT(offset, body.size());
    }
    EXPECT_EQ(read, body);
}

}  // namespace
