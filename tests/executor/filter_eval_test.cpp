// Filter evaluation over statements parsed and checked against the real CRM layer: predicates
// over rows of the Company table and over literals and parameter values of every type family,
// three-valued logic in every combination (with and without the short-circuit), the right
// operand skipped only where the left one decides, IN lists with NULL parameters, LIKE with
// its escape, nested IF conditions, the failure text and extended predicates.
#include "executor/filter_eval.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/list.h"
#include "common/trace.h"
#include "compiler/filters.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "compiler/switches.h"
#include "odbc/bound_params.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "sql/node_kinds.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "tests/compiler/procedure_list.h"
#include "tests/odbc/connected_env.h"
#include "tests/support/engine_trace.h"
#include "tests/support/temp_dir.h"
#include "values/dynamic_params.h"
#include "values/expr_program.h"
#include "values/expr_run.h"
#include "values/type_lookup.h"
#include "values/type_table.h"

namespace {

const std::string kUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

constexpr uint32_t T = kTruthTrue;
constexpr uint32_t F = kTruthFalse;
constexpr uint32_t U = kTruthUnknown;

// The companies every test reads: a name and a phone (null for none).
struct Seed {
    const char* name;
    const char* phone;
};
const Seed kSeeds[] = {
    {"Alpha Ltd", "555-0100"}, {"Beta Ltd", nullptr}, {"gamma co", "555-0199"},
    {"Delta 50%", nullptr},    {"a\\b", "1"},
};

class FilterEvalTest : public ConnectedEnv {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        connect(kUsers, "Fev");
        seed();
    }

    void seed() {
        ASSERT_EQ(parseAsPrepare("SELECT Company_Name FROM Company"), 0);
        ASSERT_EQ(rcSemCheckSelect(stmt), 0) << ids();
        auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, 0));
        int serial = 0;
        for (const Seed& s : kSeeds) {
            char id[32];
            std::snprintf(id, sizeof id, "2405016%04d0000000077C", ++serial);
            ASSERT_EQ(TamPrepareUpdate(ref->session, ref->cursor, 0), 0);
            set(ref, "Company_Name", s.name);
            set(ref, "Owner_Id", "KLOVUD");
            set(ref, "Client_Id", id);
            if (s.phone) set(ref, "Phone_1", s.phone);
            ASSERT_EQ(TamUpdate(ref->session, ref->cursor), 0) << s.name;
        }
    }
    void set(TableRefInfo* ref, const char* column, const std::string& value) {
        const auto* c =
            static_cast<const TableRefColumn*>(rcTblFindRef(stmt, ref->tableName, column));
        ASSERT_NE(c, nullptr) << column;
        EXPECT_EQ(TamSetColumn(ref->session, ref->cursor, c->columnId, value.data(),
                               static_cast<uint32_t>(value.size()), 0, 0, SQL_CHAR, 0),
                  0)
            << column;
    }

    // Checks "SELECT Company_Name FROM Company WHERE <condition>" as a prepare does, compiles
    // the select item and builds the condition: the filter's offset (0 when the build failed).
    uint16_t where(const std::string& condition) {
        const std::string sql = "SELECT Company_Name FROM Company WHERE " + condition;
        EXPECT_EQ(parseAsPrepare(sql), 0) << sql;
        EXPECT_EQ(rcSemCheckSelect(stmt), 0) << sql << ids();
        ParseNode* item = PrsFindNode(stmt->parseRoot, kSymSelSubListItem, nullptr, 0);
        EXPECT_EQ(rcExprCompile(stmt, item->child, &nameSlot_, 0), 0) << ids();
        ParseNode* clause = PrsFindNode(stmt->parseRoot, kSymWhereSearchCondOpt, nullptr, 0);
        ParseNode* cond = clause ? PrsFindNode(clause, kSymSearchCond, nullptr, 1) : nullptr;
        uint16_t offset = 0;
        EXPECT_EQ(rcFltBuild(stmt, cond, &offset), 0) << sql << ids();
        rcClearErrors(nullptr, nullptr, stmt);
        return offset;
    }
    // The filter's truth value without a current row (for conditions on literals and
    // parameters); 0 when the evaluation failed.
    uint32_t truth(uint16_t offset) {
        uint16_t result = 0;
        if (rcFiltEvaluate(stmt, offset, &result) != 0) return 0;
        EXPECT_EQ(stmt->filterProgram->depth, 0);
        return result;
    }
    // The names of the companies whose rows pass the filter, sorted.
    std::vector<std::string> passing(uint16_t offset) {
        std::vector<std::string> out;
        auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, 0));
        for (int32_t rc = TamFetch(ref->session, ref->cursor, kTamFetchFirst); rc == 0;
             rc = TamFetch(ref->session, ref->cursor, kTamFetchNext)) {
            uint16_t result = 0;
            if (rcFiltEvaluate(stmt, offset, &result) != 0) {
                ADD_FAILURE() << ids();
                break;
            }
            uint16_t passes = 9;
            EXPECT_EQ(rcFiltEvalPredicate(stmt, offset, &passes), 0);
            EXPECT_EQ(passes, result == T ? 1 : 0);
            if (result != T) continue;
            char name[80] = {};
            uint32_t length = 0, isNull = 0;
            EXPECT_EQ(
                rcExprRun(stmt, nameSlot_, SQL_VARCHAR, name, sizeof name, &length, 0, &isNull), 0);
            out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    FilterHeader* header(uint16_t offset) const {
        return reinterpret_cast<FilterHeader*>(static_cast<uintptr_t>(
            rdU64(stmt->filterProgram->code.data() + offset + kFltHdrRecord)));
    }
    // Gives marker number (1-based) an INTEGER value, or NULL, as an execution copies it.
    void bind(uint16_t number, const int32_t* value) {
        if (!stmt->boundParams) stmt->boundParams = rcListCreate(5, sizeof(BoundParameter), 0, 0);
        static int32_t storage[8];
        static SQLLEN nullIndicator = SQL_NULL_DATA;
        BoundParameter b{};
        b.number = number;
        b.paramType = SQL_PARAM_INPUT;
        b.cType = SQL_C_LONG;
        b.sqlType = SQL_INTEGER;
        storage[number] = value ? *value : 0;
        b.value = b.appValue = &storage[number];
        b.valueLength = 4;
        b.indicator = value ? nullptr : &nullIndicator;
        b.isNull = value ? 0 : 1;
        b.flags = kBoundParamBound;
        ASSERT_EQ(rcListSet(stmt->boundParams, &b, number - 1u), 0);
        ASSERT_EQ(rcParamCopyBound(stmt, number - 1u), 0) << ids();
    }
    // Binds a truth value to `marker = 1`: 1 for true, 0 for false, NULL for unknown.
    void bindTruth(uint16_t number, uint32_t t) {
        const int32_t one = 1, zero = 0;
        bind(number, t == T ? &one : t == F ? &zero : nullptr);
    }
    std::string ids() const {
        std::string out;
        for (uint32_t i = 0; i < rcListCount(stmt->diag.records); ++i) {
            auto* r = static_cast<rcDiagRecord*>(rcListAt(stmt->diag.records, i));
            out += " " + std::to_string(r->messageId);
            if (r->text) out += std::string(":") + r->text;
        }
        return out;
    }
    void TearDown() override {
        if (stmt && stmt->boundParams) {
            rcListDestroy(stmt->boundParams);
            stmt->boundParams = nullptr;
        }
        ConnectedEnv::TearDown();
    }

    uint16_t nameSlot_ = 0;
};

uint32_t andOf(uint32_t a, uint32_t b) {
    if (a == F || b == F) return F;
    return a == T && b == T ? T : U;
}
uint32_t orOf(uint32_t a, uint32_t b) {
    if (a == T || b == T) return T;
    return a == U || b == U ? U : F;
}
uint32_t notOf(uint32_t a) { return a == T ? F : a == F ? T : U; }

// Every pair of truth values under AND, OR and NOT of both, on the first evaluation (every node
// runs) and on later ones (the short-circuit is active): the same answers, SQL's tables.
TEST_F(FilterEvalTest, ThreeValuedLogicHoldsForEveryCombination) {
    struct Form {
        const char* condition;
        std::function<uint32_t(uint32_t, uint32_t)> expected;
    };
    const Form forms[] = {
        {"? = 1 AND ? = 1", andOf},
        {"? = 1 OR ? = 1", orOf},
        {"NOT (? = 1 AND ? = 1)", [](uint32_t a, uint32_t b) { return notOf(andOf(a, b)); }},
        {"NOT (? = 1 OR ? = 1)", [](uint32_t a, uint32_t b) { return notOf(orOf(a, b)); }},
        {"NOT ? = 1 AND ? = 1", [](uint32_t a, uint32_t b) { return andOf(notOf(a), b); }},
    };
    for (const Form& form : forms) {
        const uint16_t offset = where(form.condition);
        ASSERT_NE(offset, 0) << form.condition;
        for (uint32_t a : {T, F, U}) {
            for (uint32_t b : {T, F, U}) {
                bindTruth(1, a);
                bindTruth(2, b);
                for (uint32_t primed : {0u, 1u}) {
                    header(offset)->primed = primed;
                    EXPECT_EQ(truth(offset), form.expected(a, b))
                        << form.condition << " a=" << a << " b=" << b << " primed=" << primed;
                }
            }
        }
    }
}

// The short-circuit skips the right operand only when the left one decides alone. The right
// operand's marker is made unreadable after the first evaluation: running it fails.
TEST_F(FilterEvalTest, RightOperandIsSkippedOnlyWhenTheLeftDecides) {
    struct Case {
        const char* condition;
        uint32_t left;
        uint32_t expected;  // 0: the right operand ran (and failed)
    };
    const Case cases[] = {
        {"? = 1 OR ? = 1", T, T},  {"? = 1 OR ? = 1", F, 0},  {"? = 1 OR ? = 1", U, 0},
        {"? = 1 AND ? = 1", F, F}, {"? = 1 AND ? = 1", T, 0}, {"? = 1 AND ? = 1", U, 0},
    };
    for (const Case& c : cases) {
        const uint16_t offset = where(c.condition);
        bindTruth(1, T);
        bindTruth(2, T);
        ASSERT_NE(truth(offset), 0u) << ids();
        ASSERT_EQ(header(offset)->primed, 1u);
        DynParam* right = rcParamGet(stmt, 1);
        ASSERT_NE(right, nullptr);
        right->cType = 0;
        bindTruth(1, c.left);
        EXPECT_EQ(truth(offset), c.expected) << c.condition << " left=" << c.left;
        if (c.expected == 0) {
            EXPECT_NE(ids().find("11427:Error in predicate: ? = 1 "), std::string::npos) << ids();
        }
        rcClearErrors(nullptr, nullptr, stmt);
    }
}

// Conditions on literals and parameters of every type family, each with its truth value.
TEST_F(FilterEvalTest, LiteralConditionsOfEveryTypeFamily) {
    const bool caseSensitive = rcTypeCharAttr(con) != 0;
    struct Case {
        const char* condition;
        uint32_t expected;
    };
    const Case cases[] = {
        // integers of several sizes, doubles and exact numbers
        {"1 = 1", T},
        {"1 <> 1", F},
        {"300 > 2", T},
        {"40000 >= 40000", T},
        {"2 < 1", F},
        {"2 <= 2", T},
        {"1.5E0 > 1", T},
        {"2.5E0 BETWEEN 2 AND 3", T},
        {"1.25 = 1.250", T},
        {"-(3) < 0", T},
        // character: trailing blanks ignored, the storage layer's order without case
        {"'abc  ' = 'abc'", T},
        {"'abc' = 'ABC'", T},
        {"'abc' < 'abd'", T},
        {"'b' BETWEEN 'a' AND 'c'", T},
        {"'b' NOT BETWEEN 'a' AND 'c'", F},
        // dates, times and timestamps
        {"{d '2020-01-31'} > {d '2020-01-30'}", T},
        {"{d '2020-01-31'} = {ts '2020-01-31 00:00:00'}", T},
        {"{t '10:30:00'} < {t '11:00:00'}", T},
        {"{ts '2020-01-31 10:00:00'} BETWEEN {ts '2020-01-31 00:00:00'} AND "
         "{ts '2020-02-01 00:00:00'}",
         T},
        {"{d '1998-01-01'} IN ('1998-01-01', '1999-01-01')", T},
        {"{d '1998-01-02'} IN ('1998-01-01', {d '1999-01-01'})", F},
        // IN lists of numbers and texts
        {"5 IN (1, 5)", T},
        {"5 IN (1, 2)", F},
        {"5 NOT IN (1, 2)", T},
        {"2.5 IN (1, 2.5)", T},
        {"-2 IN (2, -2)", T},
        {"'b  ' IN ('a', 'b')", T},
        {"'KLOVUD' IN ('x', USER)", T},
        // LIKE with "%", "_" and the backslash escape
        {"'abc' LIKE 'a_c'", T},
        {"'ac' LIKE 'a_c'", F},
        {"'abc' LIKE '%b%'", T},
        {"'a%' LIKE 'a\\%'", T},
        {"'ab' LIKE 'a\\%'", F},
        {"'a_' LIKE 'a\\_'", T},
        {"'a\\b' LIKE 'a\\b'", T},
        {"'a\\' LIKE 'a\\\\'", T},
        {"'xyz' LIKE '%a%'", F},
        {"'' LIKE ''", T},
        {"'a' LIKE ''", F},
        {"'abc' LIKE '%'", T},
        {"'abc' LIKE 'A%'", caseSensitive ? F : T},
        {"'abc' NOT LIKE 'x%'", T},
        {"'aXbXc' LIKE '%b%c'", T},
        {"'abcb' LIKE '%b'", T},
    };
    for (const Case& c : cases) {
        const uint16_t offset = where(c.condition);
        ASSERT_NE(offset, 0) << c.condition;
        EXPECT_EQ(truth(offset), c.expected) << c.condition << ids();
        // A second evaluation, with the short-circuit active, gives the same answer.
        EXPECT_EQ(truth(offset), c.expected) << c.condition << ids();
    }
}

// NULL parameters: a comparison, LIKE or IN with a NULL value is unknown, also under NOT; an
// IN list holding a NULL is still true when another value matches.
TEST_F(FilterEvalTest, NullParametersMakePredicatesUnknown) {
    const int32_t five = 5;
    const int32_t minusThree = -3;
    struct Case {
        const char* condition;
        const int32_t* value;
        uint32_t expected;
    };
    const Case cases[] = {
        {"5 IN (1, ?)", nullptr, U},
        {"5 IN (1, ?)", &five, T},
        {"1 IN (1, ?)", nullptr, T},
        {"5 NOT IN (1, ?)", nullptr, U},
        {"6 IN (?, 5)", nullptr, U},
        {"NOT (6 IN (?, 5))", nullptr, U},
        {"? = 5", nullptr, U},
        {"NOT (? = 5)", nullptr, U},
        {"? = 5", &five, T},
        {"? BETWEEN 1 AND 9", nullptr, U},
        {"? IS NULL", nullptr, T},
        {"? IS NOT NULL", nullptr, F},
        {"? IS NULL", &five, F},
        {"? > 1 OR 1 = 1", nullptr, T},
        {"? > 1 AND 1 = 2", nullptr, F},
        {"NOT (? > 1 AND 1 = 2)", nullptr, T},
        {"-(3) IN (?, 1)", &minusThree, T},
        {"? < -(2)", &minusThree, T},
    };
    for (const Case& c : cases) {
        const uint16_t offset = where(c.condition);
        ASSERT_NE(offset, 0) << c.condition;
        bind(1, c.value);
        EXPECT_EQ(truth(offset), c.expected) << c.condition << ids();
        EXPECT_EQ(truth(offset), c.expected) << c.condition << ids();
    }
}

// Conditions on the columns of the Company rows, against the rows each one passes. A NULL
// phone makes its predicates unknown, which rejects the row both as it stands and under NOT.
TEST_F(FilterEvalTest, ColumnConditionsSelectTheirRows) {
    const bool caseSensitive = rcTypeCharAttr(con) != 0;
    struct Case {
        const char* condition;
        std::vector<std::string> rows;
    };
    const std::vector<std::string> all = {"Alpha Ltd", "Beta Ltd", "Delta 50%", "a\\b", "gamma co"};
    const Case cases[] = {
        {"Company_Name = 'Beta Ltd'", {"Beta Ltd"}},
        {"Company_Name = 'beta ltd'", {"Beta Ltd"}},
        {"Company_Name <> 'Beta Ltd'", {"Alpha Ltd", "Delta 50%", "a\\b", "gamma co"}},
        {"Company_Name > 'b'", {"Beta Ltd", "Delta 50%", "gamma co"}},
        {"Company_Name BETWEEN 'B' AND 'E'", {"Beta Ltd", "Delta 50%"}},
        {"Company_Name NOT BETWEEN 'B' AND 'E'", {"Alpha Ltd", "a\\b", "gamma co"}},
        {"Company_Name IN ('Alpha Ltd', 'GAMMA CO', 'none')", {"Alpha Ltd", "gamma co"}},
        {"Company_Name NOT IN ('Alpha Ltd')", {"Beta Ltd", "Delta 50%", "a\\b", "gamma co"}},
        {"Company_Name LIKE 'Al%'", {"Alpha Ltd"}},
        {"Company_Name LIKE 'a%'", caseSensitive ? std::vector<std::string>{"a\\b"}
                                                 : std::vector<std::string>{"Alpha Ltd", "a\\b"}},
        {"Company_Name LIKE '%ta%'", {"Beta Ltd", "Delta 50%"}},
        {"Company_Name LIKE '%50\\%'", {"Delta 50%"}},
        {"Company_Name LIKE 'a\\b'", {"a\\b"}},
        {"Company_Name LIKE '_____'", {}},
        {"Company_Name LIKE '________'", {"Beta Ltd", "gamma co"}},
        {"Phone_1 IS NULL", {"Beta Ltd", "Delta 50%"}},
        {"Phone_1 IS NOT NULL", {"Alpha Ltd", "a\\b", "gamma co"}},
        {"Phone_1 = '555-0100'", {"Alpha Ltd"}},
        {"NOT (Phone_1 = '555-0100')", {"a\\b", "gamma co"}},
        {"Phone_1 LIKE '555%'", {"Alpha Ltd", "gamma co"}},
        {"Phone_1 NOT LIKE '555%'", {"a\\b"}},
        {"Phone_1 IN ('555-0100', '1')", {"Alpha Ltd", "a\\b"}},
        {"Phone_1 NOT IN ('555-0100', '1')", {"gamma co"}},
        {"Phone_1 = '555-0100' OR Company_Name = 'Beta Ltd'", {"Alpha Ltd", "Beta Ltd"}},
        // Unknown AND false is false, so NOT makes it true: the Delta row (no phone, another
        // name) passes; Beta (no phone, the name) stays unknown.
        {"NOT (Phone_1 = '555-0100' AND Company_Name = 'Beta Ltd')",
         {"Alpha Ltd", "Delta 50%", "a\\b", "gamma co"}},
        {"NOT (Phone_1 = '555-0100' OR Company_Name = 'Beta Ltd')", {"a\\b", "gamma co"}},
        {"Sequence_Number > 0", all},
        {"Sequence_Number + 0.5 > 0 AND Sequence_Number < 99999999999", all},
        {"Sequence_Number IN (0, -1)", {}},
    };
    for (const Case& c : cases) {
        const uint16_t offset = where(c.condition);
        ASSERT_NE(offset, 0) << c.condition;
        EXPECT_EQ(passing(offset), c.rows) << c.condition;
        // Once more, with the short-circuit active from the first row on.
        EXPECT_EQ(passing(offset), c.rows) << c.condition;
    }
}

// The condition of an IF compiles into a filter of its own, which the expression interpreter
// evaluates for each row.
TEST_F(FilterEvalTest, IfConditionsAreFiltersOfTheirOwn) {
    ASSERT_EQ(parseAsPrepare("SELECT Company_Name, IF(Phone_1 IS NULL OR Company_Name LIKE '%co', "
                             "'x', 'y') FROM Company"),
              0);
    ASSERT_EQ(rcSemCheckSelect(stmt), 0) << ids();
    ParseNode* first = PrsFindNode(stmt->parseRoot, kSymSelSubListItem, nullptr, 0);
    ParseNode* second = PrsFindNode(stmt->parseRoot, kSymSelSubListItem, first, 1);
    uint16_t slot = 0;
    ASSERT_EQ(rcExprCompile(stmt, first->child, &nameSlot_, 0), 0) << ids();
    ASSERT_EQ(rcExprCompile(stmt, second->child, &slot, 0), 0) << ids();
    ASSERT_EQ(stmt->filterProgram->filters.size(), 1u);
    std::vector<std::string> chosen;
    auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, 0));
    for (int32_t rc = TamFetch(ref->session, ref->cursor, kTamFetchFirst); rc == 0;
         rc = TamFetch(ref->session, ref->cursor, kTamFetchNext)) {
        char name[80] = {}, value[8] = {};
        uint32_t length = 0, isNull = 0;
        ASSERT_EQ(rcExprRun(stmt, nameSlot_, SQL_VARCHAR, name, sizeof name, &length, 0, &isNull),
                  0);
        ASSERT_EQ(rcExprRun(stmt, slot, SQL_VARCHAR, value, sizeof value, &length, 0, &isNull), 0)
            << ids();
        if (std::string(value) == "x") chosen.push_back(name);
    }
    std::sort(chosen.begin(), chosen.end());
    EXPECT_EQ(chosen, (std::vector<std::string>{"Beta Ltd", "Delta 50%", "gamma co"}));
}

// The one-node filters of key-range end tests and subquery comparisons over the rows.
TEST_F(FilterEvalTest, OneNodeFiltersEvaluateOverTheRows) {
    where("Phone_1 = '555-0100'");
    const auto* name =
        static_cast<const TableRefColumn*>(rcTblFindRef(stmt, "Company", "Company_Name"));
    const auto* phone =
        static_cast<const TableRefColumn*>(rcTblFindRef(stmt, "Company", "Phone_1"));
    uint16_t nameSlot = 0, phoneSlot = 0, pastB = 0, notNull = 0, same = 0;
    ASSERT_EQ(rcExprCompileAt(stmt, name, &nameSlot), 0);
    ASSERT_EQ(rcExprCompileAt(stmt, phone, &phoneSlot), 0);
    ASSERT_EQ(rcFltBuildValue(stmt, nameSlot, "B%", &pastB), 0);
    ASSERT_EQ(rcFltBuildExpr(stmt, phoneSlot, 0, 0, &notNull), 0);
    ASSERT_EQ(rcFltBuildExpr(stmt, phoneSlot, phoneSlot, kTokGe, &same), 0);
    EXPECT_EQ(passing(pastB),
              (std::vector<std::string>{"Alpha Ltd", "Delta 50%", "a\\b", "gamma co"}));
    EXPECT_EQ(passing(notNull), (std::vector<std::string>{"Alpha Ltd", "a\\b", "gamma co"}));
    EXPECT_EQ(passing(same), (std::vector<std::string>{"Alpha Ltd", "a\\b", "gamma co"}));
}

// Character operands are compared without their trailing blanks; the values read stay as
// they were.
TEST_F(FilterEvalTest, TrailingBlanksAreIgnoredAndTheBuffersKept) {
    const uint16_t offset = where("'abc  ' = 'abc'");
    EXPECT_EQ(truth(offset), T);
    const FilterHeader* h = header(offset);
    EXPECT_STREQ(reinterpret_cast<const char*>(h->a.buffer.data()), "abc  ");
    EXPECT_STREQ(reinterpret_cast<const char*>(h->b.buffer.data()), "abc");
}

// A failing operand fails the evaluation with the predicate's text; the stack is left empty.
TEST_F(FilterEvalTest, FailureNamesThePredicate) {
    const uint16_t offset = where("Sequence_Number / 0 > 1");
    auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, 0));
    ASSERT_EQ(TamFetch(ref->session, ref->cursor, kTamFetchFirst), 0);
    uint16_t result = 77;
    EXPECT_EQ(rcFiltEvaluate(stmt, offset, &result), -1);
    EXPECT_EQ(result, 77);
    EXPECT_NE(ids().find("11427:Error in predicate: Sequence_Number / 0 > 1 "), std::string::npos)
        << ids();
    EXPECT_EQ(stmt->filterProgram->depth, 0);
    EXPECT_EQ(stmt->filterProgram->top, 0);
    // An offset that names no filter is refused.
    EXPECT_EQ(rcFiltEvaluate(stmt, 0, &result), -1);
    EXPECT_EQ(rcFiltEvaluate(stmt, 60000, &result), -1);
}

TEST_F(FilterEvalTest, LikePatternRewrite) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\\%", "a\\%"},   {"a\\_", "a\\_"}, {"a\\\\", "a\\\\"},
        {"a\\b", "a\\\\b"}, {"a\\", "a\\"},   {"%x%", "%x%"},
    };
    for (const auto& [in, out] : cases) {
        std::string rewritten;
        rcFiltLikePattern(in, &rewritten);
        EXPECT_EQ(rewritten, out) << in;
    }
}

// An extended predicate named after a storage procedure hands its arguments to the storage
// layer, whose answer this CRM layer never sets: the predicate is false, and NOT of it true.
class ExtPredicateEvalTest : public FilterEvalTest {
protected:
    void SetUp() override {
        FilterEvalTest::SetUp();
        procs_ = std::make_unique<ScopedProcedureList>(
            con, "Near", 7,
            std::initializer_list<TamProcColumn>{
                {0, kTamProcNameKind}, {kDrmColInteger, 1}, {0, 1}});
    }
    void TearDown() override {
        procs_.reset();
        FilterEvalTest::TearDown();
    }
    std::unique_ptr<ScopedProcedureList> procs_;
};

TEST_F(ExtPredicateEvalTest, StoragePredicatesAreAskedOfTheStorageLayer) {
    uint16_t offset = where("{pred near, Sequence_Number, Company_Name}");
    ASSERT_NE(offset, 0);
    const uint8_t* node = stmt->filterProgram->code.data() + offset + kFltHeaderSize;
    ASSERT_EQ(node[0], kFltOpStoragePred);
    EXPECT_EQ(rdU32(node + kFltSpProcedure), 7u);
    auto* pred = reinterpret_cast<const FilterStoragePred*>(
        static_cast<uintptr_t>(rdU64(node + kFltSpArgs)));
    ASSERT_EQ(pred->args.size(), 2u);
    EXPECT_EQ(pred->args[0].engineType, SQL_INTEGER);
    EXPECT_EQ(pred->args[1].engineType, SQL_INTEGER);  // the common type of the columns
    EXPECT_EQ(passing(offset), std::vector<std::string>{});

    offset = where("NOT {pred near, Sequence_Number + 1, 'x'} AND Phone_1 IS NULL");
    EXPECT_EQ(passing(offset), (std::vector<std::string>{"Beta Ltd", "Delta 50%"}));

    // More arguments than the procedure takes.
    ASSERT_EQ(parseAsPrepare("SELECT Company_Name FROM Company WHERE "
                             "{pred near, Sequence_Number, 1, 2}"),
              0);
    ASSERT_EQ(rcSemCheckSelect(stmt), 0) << ids();
    ParseNode* cond = PrsFindNode(stmt->parseRoot, kSymSearchCond, nullptr, 0);
    EXPECT_EQ(rcFltBuild(stmt, cond, &offset), -1);
    EXPECT_NE(ids().find("11487"), std::string::npos) << ids();
}

TEST_F(ExtPredicateEvalTest, WithFiltSpyTheArgumentBlockGoesToTheEngineTrace) {
    TempDir traceDir("plrspy");
    const std::string log = traceDir.file("engine.log");
    con->engineTrace = openEngineTraceFile(log);
    ASSERT_NE(con->engineTrace, nullptr);
    int16_t result = 0;
    ASSERT_EQ(rcDrsSetSwitch(stmt, "SET FiltSpy ON", &result), 1);

    const uint16_t offset = where("{pred near, Sequence_Number, 5}");
    ASSERT_NE(offset, 0);
    EXPECT_EQ(passing(offset), std::vector<std::string>{});
    std::ifstream in(log, std::ios::binary);
    const std::string trace{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The column goes as a reference, the literal as a value.
    const std::string column = "PredID=7: ArgType=ColID, DRM_COLTYPE=4, Data Offset=1, NULL=0, ";
    ASSERT_EQ(trace.rfind(column, 0), 0u) << trace;
    const std::string literal =
        "\r\nPredID=7: ArgType=Literal, DRM_COLTYPE=4, Data Offset=4, NULL=0, ";
    EXPECT_NE(trace.find(literal), std::string::npos) << trace;
}

}  // namespace
