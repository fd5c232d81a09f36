// The filter builder over statements parsed and checked against the real CRM layer: the node
// sequence each kind of predicate compiles to, the values of IN lists after the build, the
// warning for long operands, the refusal of subquery predicates, and the growth and limit of
// the code buffer.
#include "compiler/filters.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/list.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "odbc/diagnostics.h"
#include "sql/node_kinds.h"
#include "sql/parse_node.h"
#include "tests/odbc/connected_env.h"
#include "values/date_text.h"
#include "values/expr_program.h"
#include "values/type_table.h"

namespace {

const std::string kUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

class FiltersTest : public ConnectedEnv {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        connect(kUsers, "Flt");
    }

    // Checks "SELECT Company_Name FROM Company WHERE <condition>" as a prepare does and
    // builds its WHERE condition: the build's answer, the filter's offset in *offset.
    int16_t build(const std::string& condition, uint16_t* offset) {
        const std::string sql = "SELECT Company_Name FROM Company WHERE " + condition;
        EXPECT_EQ(parseAsPrepare(sql), 0) << sql;
        EXPECT_EQ(rcSemCheckSelect(stmt), 0) << sql << ids();
        ParseNode* where = PrsFindNode(stmt->parseRoot, kSymWhereSearchCondOpt, nullptr, 0);
        ParseNode* cond = where ? PrsFindNode(where, kSymSearchCond, nullptr, 1) : nullptr;
        EXPECT_NE(cond, nullptr) << sql;
        rcClearErrors(nullptr, nullptr, stmt);
        return rcFltBuild(stmt, cond, offset);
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
    const uint8_t* code(uint16_t at) const { return stmt->filterProgram->code.data() + at; }
    // The positions of the filter's nodes after its header, the end node last.
    std::vector<uint16_t> nodes(uint16_t offset) const {
        std::vector<uint16_t> out;
        for (uint16_t pc = offset + kFltHeaderSize;; pc += code(pc)[1]) {
            out.push_back(pc);
            if (code(pc)[0] == kFltOpEnd || code(pc)[1] == 0) break;
        }
        return out;
    }
    std::vector<int> ops(uint16_t offset) const {
        std::vector<int> out;
        for (uint16_t pc : nodes(offset)) out.push_back(code(pc)[0]);
        return out;
    }
    const FilterInList* inList(uint16_t node) const {
        return reinterpret_cast<const FilterInList*>(
            static_cast<uintptr_t>(rdU64(code(node) + kFltInList)));
    }
};

// Each predicate kind compiles to its postfix node sequence.
TEST_F(FiltersTest, PredicatesCompileToPostfixNodes) {
    struct Case {
        const char* condition;
        std::vector<int> ops;
    };
    const Case cases[] = {
        {"Sequence_Number = 1", {1, 100}},
        {"Sequence_Number = 1 AND Company_Name = 'a'", {1, 8, 1, 4, 100}},
        {"Sequence_Number = 1 OR Phone_1 IS NULL", {1, 8, 3, 5, 100}},
        {"Sequence_Number NOT BETWEEN 1 AND 5", {1, 1, 4, 6, 100}},
        {"NOT Sequence_Number BETWEEN 1 AND 5", {1, 1, 4, 6, 100}},
        {"Sequence_Number NOT IN (1, 2)", {7, 6, 100}},
        {"Company_Name LIKE 'a%' OR NOT (Phone_1 IS NOT NULL)", {2, 8, 3, 6, 5, 100}},
        {"(Sequence_Number > 1 OR Sequence_Number < 0) AND Company_Name <> 'x'",
         {1, 8, 1, 5, 8, 1, 4, 100}},
    };
    for (const Case& c : cases) {
        uint16_t offset = 0;
        ASSERT_EQ(build(c.condition, &offset), 0) << c.condition << ids();
        EXPECT_EQ(ops(offset), c.ops) << c.condition;
        EXPECT_EQ(stmt->filterProgram->filters.back(), offset);
    }
}

TEST_F(FiltersTest, NodesCarryOperatorsSlotsAndJumpTargets) {
    uint16_t offset = 0;
    ASSERT_EQ(build("Sequence_Number >= 1 AND Company_Name <> 'a'", &offset), 0) << ids();
    std::vector<uint16_t> n = nodes(offset);
    ASSERT_EQ(n.size(), 5u);
    EXPECT_EQ(code(n[0])[kFltCmpCode], 3);
    EXPECT_EQ(static_cast<int16_t>(rdU32(code(n[0]) + kFltCmpLeftType)), SQL_INTEGER);
    EXPECT_EQ(code(n[1])[kFltScKind], 1);
    // The short-circuit of the AND lands on the end node, right after the AND.
    EXPECT_EQ(offset + rdU16(code(n[1]) + kFltScTarget), n[4]);
    EXPECT_EQ(code(n[2])[kFltCmpCode], 6);
    EXPECT_EQ(static_cast<int16_t>(rdU32(code(n[2]) + kFltCmpRightType)), SQL_CHAR);
    auto* header = reinterpret_cast<FilterHeader*>(
        static_cast<uintptr_t>(rdU64(code(offset) + kFltHdrRecord)));
    EXPECT_EQ(header->name, "Sequence_Number >= 1 AND Company_Name <> 'a' ");
    EXPECT_EQ(header->primed, 0u);

    // BETWEEN compares value >= low and value <= high with one value slot.
    ASSERT_EQ(build("Sequence_Number NOT BETWEEN 1 AND 5", &offset), 0) << ids();
    n = nodes(offset);
    EXPECT_EQ(code(n[0])[kFltCmpCode], 3);
    EXPECT_EQ(code(n[1])[kFltCmpCode], 5);
    EXPECT_EQ(rdU16(code(n[0]) + kFltCmpLeftSlot), rdU16(code(n[1]) + kFltCmpLeftSlot));
    EXPECT_NE(rdU16(code(n[0]) + kFltCmpRightSlot), rdU16(code(n[1]) + kFltCmpRightSlot));

    // LIKE keeps the literal without its quotes; a marker pattern is a slot of its own.
    ASSERT_EQ(build("Company_Name NOT LIKE 'a\\%''b'", &offset), 0) << ids();
    n = nodes(offset);
    EXPECT_EQ(code(n[0])[kFltLikeNegate], 1);
    EXPECT_EQ(rdU32(code(n[0]) + kFltLikeParamFlag), 0u);
    EXPECT_EQ(*reinterpret_cast<const std::string*>(
                  static_cast<uintptr_t>(rdU64(code(n[0]) + kFltLikePattern))),
              "a\\%'b");
    ASSERT_EQ(build("Company_Name LIKE ?", &offset), 0) << ids();
    n = nodes(offset);
    EXPECT_EQ(code(n[0])[kFltLikeNegate], 2);
    EXPECT_EQ(rdU32(code(n[0]) + kFltLikeParamFlag), 1u);
    EXPECT_NE(rdU16(code(n[0]) + kFltLikePatternSlot), 0);

    ASSERT_EQ(build("Phone_1 IS NULL OR Phone_1 IS NOT NULL", &offset), 0) << ids();
    n = nodes(offset);
    EXPECT_EQ(code(n[0])[kFltTruthTest], 2);
    EXPECT_EQ(code(n[2])[kFltTruthTest], 1);
}

// The analysis ANDs predicates of any kind into a new SearchCond, and hands over conjuncts
// that may still stand beside an AND: each compiles as the condition it is.
TEST_F(FiltersTest, ConditionsCompileAsTheyStand) {
    uint16_t offset = 0;
    ASSERT_EQ(build("Sequence_Number = 1 AND Company_Name = 'a'", &offset), 0) << ids();
    ParseNode* where = PrsFindNode(stmt->parseRoot, kSymWhereSearchCondOpt, nullptr, 0);
    ParseNode* whole = PrsFindNode(where, kSymSearchCond, nullptr, 1);
    ASSERT_NE(whole, nullptr);
    ParseNode* leftConjunct = whole->child;
    ASSERT_EQ(leftConjunct->kind, kSymSearchCond);
    ASSERT_EQ(leftConjunct->next->kind, kTokAnd);
    ASSERT_EQ(rcFltBuild(stmt, leftConjunct, &offset), 0) << ids();
    EXPECT_EQ(ops(offset), (std::vector<int>{1, 100}));

    ParseNode* first = PrsFindNode(whole, kSymComparePredicate, nullptr, 0);
    ParseNode* second = PrsFindNode(whole, kSymComparePredicate, first, 0);
    ASSERT_NE(second, nullptr);
    ParseNode* andLeaf = PrsNewLeaf(stmt->parsePool, kTokAnd, "AND");
    first->next = andLeaf;
    andLeaf->next = second;
    ParseNode* both = PrsNewNode(stmt->parsePool, kSymSearchCond, first);
    PrsLinkTree(both);
    ASSERT_EQ(rcFltBuild(stmt, both, &offset), 0) << ids();
    EXPECT_EQ(ops(offset), (std::vector<int>{1, 8, 1, 4, 100}));
}

// IN-list values after the build: numbers by their literal and the IN type, signs applied,
// parameters by their record, character texts, and date texts turned into dates.
TEST_F(FiltersTest, InListValuesAreConvertedAtTheBuild) {
    uint16_t offset = 0;
    ASSERT_EQ(build("Sequence_Number IN (1, -2, +3, ?, 2.5, 1E3, 12345678901)", &offset), 0)
        << ids();
    std::vector<uint16_t> n = nodes(offset);
    ASSERT_EQ(code(n[0])[0], kFltOpIn);
    EXPECT_EQ(rdU16(code(n[0]) + kFltInCount), 7);
    const FilterInList* list = inList(n[0]);
    ASSERT_EQ(list->values.size(), 7u);
    const int16_t types[] = {SQL_INTEGER, SQL_INTEGER, SQL_INTEGER, 0,
                             SQL_DOUBLE,  SQL_DOUBLE,  SQL_DOUBLE};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(list->values[i].type, types[i]) << i;
    EXPECT_EQ(rdI32(list->values[1].value), -2);
    EXPECT_EQ(rdI32(list->values[2].value), 3);
    EXPECT_EQ(list->values[3].isParam, 1u);
    EXPECT_NE(list->values[3].param, nullptr);
    EXPECT_EQ(rdF64(list->values[4].value), 2.5);
    EXPECT_EQ(rdF64(list->values[5].value), 1000.0);
    // Beyond 32 bits an integer is kept exactly, as a double.
    EXPECT_EQ(rdF64(list->values[6].value), 12345678901.0);
    EXPECT_EQ(rdI16(code(n[0]) + kFltInCompareType), SQL_DOUBLE);

    ASSERT_EQ(build("Company_Name NOT IN ('a', USER)", &offset), 0) << ids();
    n = nodes(offset);
    list = inList(n[0]);
    ASSERT_EQ(list->values.size(), 2u);
    EXPECT_EQ(list->values[0].text, "a");
    EXPECT_EQ(list->values[1].text, "KLOVUD");
    EXPECT_EQ(rdI16(code(n[0]) + kFltInCompareType), SQL_VARCHAR);
    EXPECT_EQ(code(n[1])[0], kFltOpNot);

    // A date escape makes the list a date list: every text becomes a date.
    ASSERT_EQ(build("{d '1998-01-02'} IN ('1998-01-01', {d '1999-03-04'})", &offset), 0) << ids();
    n = nodes(offset);
    list = inList(n[0]);
    ASSERT_EQ(list->values.size(), 2u);
    EXPECT_EQ(rdI16(code(n[0]) + kFltInType), SQL_DATE);
    for (const InListValue& v : list->values) EXPECT_EQ(v.type, SQL_DATE);
    DateValue d = rcDateLoad(list->values[1].value);
    EXPECT_EQ(d.year, 1999);
    EXPECT_EQ(d.month, 3u);
    EXPECT_EQ(d.day, 4u);
}

TEST_F(FiltersTest, LongCharacterLiteralsWarnAndAreCut) {
    uint16_t offset = 0;
    const std::string text(300, 'x');
    ASSERT_EQ(build("Company_Name IN ('" + text + "')", &offset), 0) << ids();
    EXPECT_NE(ids().find("5171:Filter comparisons will be limited to 256 bytes"), std::string::npos)
        << ids();
    const FilterInList* list = inList(nodes(offset)[0]);
    EXPECT_EQ(list->values[0].text, std::string(255, 'x'));
}

// Predicates with a subquery need planning the engine cannot do yet: they are refused, and the
// failed filter is never listed.
TEST_F(FiltersTest, SubqueryPredicatesAreRefused) {
    const char* conditions[] = {
        "Company_Name IN (SELECT Name FROM Activity)",
        "EXISTS (SELECT Name FROM Activity)",
        "Company_Name = (SELECT Name FROM Activity)",
        "Company_Name = ANY (SELECT Name FROM Activity)",
        "Company_Name = 'x' OR EXISTS (SELECT Name FROM Activity)",
    };
    for (const char* c : conditions) {
        uint16_t offset = 0;
        const size_t before = stmt->filterProgram ? stmt->filterProgram->filters.size() : 0;
        EXPECT_EQ(build(c, &offset), -1) << c;
        EXPECT_NE(ids().find(" 11405"), std::string::npos) << c << ids();
        EXPECT_EQ(stmt->filterProgram->filters.size(), before) << c;
    }
}

// The code buffer grows in steps of 4096 bytes up to 61440; the filter that would pass the
// limit fails with 5136 and the ones before it stay whole.
TEST_F(FiltersTest, CodeBufferGrowsInStepsUpToItsLimit) {
    uint16_t first = 0;
    ASSERT_EQ(build("Sequence_Number = 1", &first), 0) << ids();
    const std::vector<uint16_t> n = nodes(first);
    const uint16_t left = rdU16(code(n[0]) + kFltCmpLeftSlot);
    const uint16_t right = rdU16(code(n[0]) + kFltCmpRightSlot);
    FilterProgram* p = stmt->filterProgram;
    std::vector<uint32_t> capacities;
    uint16_t offset = 0;
    int16_t rc = 0;
    int built = 0;
    while ((rc = rcFltBuildExpr(stmt, left, right, kTokLe, &offset)) == 0) {
        ++built;
        if (capacities.empty() || capacities.back() != p->code.size())
            capacities.push_back(static_cast<uint32_t>(p->code.size()));
        ASSERT_LT(built, 5000);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_NE(ids().find(" 5136"), std::string::npos);
    EXPECT_GT(built, 1000);
    EXPECT_EQ(capacities.back(), kFltCodeMax);
    for (size_t i = 0; i < capacities.size(); ++i)
        EXPECT_EQ(capacities[i], kFltCodeStep * (i + 1)) << i;
    EXPECT_EQ(p->filters.size(), static_cast<size_t>(built) + 1);
    EXPECT_LE(p->used, kFltCodeMax);
    EXPECT_EQ(ops(p->filters.back()), (std::vector<int>{1, 100}));
    EXPECT_EQ(code(nodes(p->filters.back())[0])[kFltCmpCode], 5);
}

TEST_F(FiltersTest, OneNodeFiltersForRangesAndSubqueryComparisons) {
    uint16_t offset = 0;
    ASSERT_EQ(build("Sequence_Number = 1", &offset), 0) << ids();
    const uint16_t slot = rdU16(code(nodes(offset)[0]) + kFltCmpLeftSlot);
    ASSERT_EQ(rcFltBuildExpr(stmt, slot, 0, 0, &offset), 0);
    EXPECT_EQ(ops(offset), (std::vector<int>{3, 100}));
    EXPECT_EQ(code(nodes(offset)[0])[kFltTruthTest], 1);
    ASSERT_EQ(rcFltBuildExpr(stmt, slot, slot, kTokNe, &offset), 0);
    EXPECT_EQ(code(nodes(offset)[0])[kFltCmpCode], 6);
    EXPECT_EQ(static_cast<int16_t>(rdU32(code(nodes(offset)[0]) + kFltCmpLeftType)), SQL_INTEGER);
    EXPECT_EQ(rcFltBuildExpr(stmt, slot, slot, kTokLike, &offset), -1);
    ASSERT_EQ(rcFltBuildValue(stmt, slot, "ab%", &offset), 0);
    EXPECT_EQ(ops(offset), (std::vector<int>{2, 100}));
    EXPECT_EQ(code(nodes(offset)[0])[kFltLikeNegate], 1);
}

}  // namespace
