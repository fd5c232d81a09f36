// The semantic pass over a connection to the real CRM layer: SQL texts are parsed, their
// tables opened, and the typing of select-list expressions and the type and name errors of
// whole statements are checked as tables of cases.
#include "compiler/semantics.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "compiler/prepare.h"
#include "compiler/statement.h"
#include "odbc/connect.h"
#include "odbc/environment.h"
#include "odbc/statement.h"
#include "odbc/tam/tam.h"
#include "odbc/type_helpers.h"
#include "sql/parse_entry.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "tests/compiler/procedure_list.h"
#include "tests/crm/crm_test_env.h"
#include "tests/odbc/connected_env.h"
#include "tests/odbc/odbc_fixture.h"
#include "values/dynamic_params.h"
#include "values/type_table.h"

namespace {

const std::string kUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

class SemanticsTest : public ConnectedEnv {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        connect(kUsers, "Sem");
    }
    int16_t parse(const std::string& text) { return parseAsPrepare(text); }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        List* records = stmt->diag.records;
        for (uint32_t i = 0; i < rcListCount(records); ++i) {
            auto* r = static_cast<rcDiagRecord*>(rcListAt(records, i));
            out.push_back(std::to_string(r->messageId) + ":" + (r->text ? r->text : ""));
        }
        return out;
    }
};

struct TypeCase {
    const char* expr;
    int16_t type;
    uint16_t length, precision, scale;
};

// Types the first select item before the select list's type substitution.
TEST_F(SemanticsTest, TypesExpressions) {
    const TypeCase cases[] = {
        {"200", kEngineTinyint, 1, 0, 0},
        {"300", SQL_SMALLINT, 2, 0, 0},
        {"40000", SQL_INTEGER, 4, 0, 0},
        {"1 + 1", SQL_DOUBLE, 8, 0, 0},
        {"'abc'", SQL_CHAR, 3, 0, 0},
        {"USER", SQL_CHAR, 128, 0, 0},
        // The CRM layer lists no exact numeric type: a long decimal literal is a double too,
        // not a number cut to the data source's decimal scale of 0.
        {"12345678901234567.5", SQL_DOUBLE, 8, 0, 0},
        // Trailing zeros of the fraction are no digits of its precision (REAL is not listed
        // by the CRM layer, so short literals are DOUBLE).
        {"1.50000000000000000000", SQL_DOUBLE, 8, 0, 0},
        {"1.5E300", SQL_DOUBLE, 8, 0, 0},
        {"-(2)", kEngineTinyint, 1, 0, 0},
        {"COUNT(*)", SQL_INTEGER, 4, 0, 0},
        {"'ab' + 'cde'", SQL_CHAR, 5, 0, 0},
        {"SUM(Sequence_Number)", SQL_DOUBLE, 8, 0, 0},
        // The CRM layer reports its dates as text, so date values come from escapes.
        {"{d '2020-01-31'} + 3", SQL_DATE, 0xFFFF, 0, 0},
        {"{d '2020-01-31'} - {d '2020-01-01'}", SQL_DOUBLE, 8, 0, 0},
        {"Company_Name - {d '2020-01-01'}", SQL_INTEGER, 4, 0, 0},
        {"Company_Name + Owner_Id", SQL_VARCHAR, 70, 0, 0},
        {"IF(Sequence_Number > 1, 2, 3.5E0)", SQL_DOUBLE, 8, 0, 0},
        {"CONCAT(Company_Name, Owner_Id)", SQL_CHAR, 70, 0, 0},
        {"LEFT(Company_Name, 3)", SQL_VARCHAR, 59, 0, 0},
        {"LEFT(Company_Name, ?)", SQL_VARCHAR, 59, 0, 0},
        {"LENGTH(Company_Name)", SQL_INTEGER, 4, 0, 0},
        {"CURDATE()", SQL_DATE, 6, 0, 0},
    };
    for (const TypeCase& c : cases) {
        std::string text = std::string("SELECT ") + c.expr + " FROM Company";
        ASSERT_EQ(parse(text), 0);
        ASSERT_EQ(rcTblOpenAll(stmt, stmt->parseRoot), 0) << text;
        ParseNode* list = PrsFindNode(stmt->parseRoot, kSymSelSubList, nullptr, 0);
        ParseNode* expr = PrsFindNode(list, kSymExpression, nullptr, 0);
        ASSERT_NE(expr, nullptr);
        TableRefColumn* r = nullptr;
        ASSERT_EQ(rcSemTypeExpr(stmt, expr, &r), 0) << text << testing::PrintToString(texts());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->sqlType, c.type) << text;
        if (c.length != 0xFFFF) {
            EXPECT_EQ(r->length, c.length) << text;
        }
        EXPECT_EQ(r->precision, c.precision) << text;
        EXPECT_EQ(r->scale, c.scale) << text;
    }
}

struct ErrorCase {
    const char* sql;
    std::vector<std::string> diags;
};

TEST_F(SemanticsTest, ReportsNameAndTypeErrors) {
    const ErrorCase cases[] = {
        {"SELECT Sequence_Number FROM Company a, Company b",
         {"11401:Non unique column reference: Sequence_Number.",
          "11406:Error in expression: Sequence_Number "}},
        {"SELECT Company_Name FROM Company WHERE Company.zz = 1",
         {"11401:Invalid column name: 'zz'.", "11406:Error in expression: Company . zz "}},
        {"SELECT Company_Name FROM Company WHERE zz = 1",
         {"11401:Invalid column name: 'zz'.", "11406:Error in expression: zz "}},
        {"SELECT Company_Name FROM Company a WHERE Sequence_Number IN "
         "(SELECT Sequence_Number FROM People)",
         {"11401:Non unique column reference: Sequence_Number.",
          "11406:Error in expression: Sequence_Number "}},
        {"SELECT Company_Name FROM Company WHERE ? = ?", {"11418:"}},
        {"SELECT ? FROM Company", {"11405:Parameters are not permitted in the SELECT list."}},
        {"SELECT Last_Modify_Date * 2 FROM Company",
         {"11404:", "11406:Error in expression: Last_Modify_Date * 2 "}},
        {"SELECT Company_Name FROM Company WHERE Sequence_Number LIKE ?",
         {"11404:", "11406:Error in predicate: Sequence_Number "}},
        {"SELECT LEFT(Company_Name, Sequence_Number) FROM Company",
         {"5135:Invalid scalar function length parameter.",
          "11406:Error in expression: LEFT ( Company_Name , Sequence_Number ) "}},
        {"SELECT UCASE(Sequence_Number) FROM Company",
         {"11404:", "11406:Error in expression: UCASE ( Sequence_Number ) "}},
        {"SELECT Company_Name FROM Company WHERE Sequence_Number IN (1, 'a')",
         {"11452:", "11406:Error in predicate: Sequence_Number "}},
        {"SELECT c.Company_Name FROM {oj Company c LEFT OUTER JOIN People p ON "
         "c.Sequence_Number = x.Sequence_Number}, Company x",
         {"5135:On condition column reference must be within outer join scope: "
          "Sequence_Number."}},
        {"SELECT c.Company_Name FROM {oj Company c LEFT OUTER JOIN People p ON "
         "c.Sequence_Number = 1}",
         {"5124:Literal not allowed in ON condition."}},
        {"SELECT Company_Name FROM Company WHERE Last_Modify_Time = 3",
         {"11452:", "11406:Error in predicate: Last_Modify_Time "}},
        // The CRM layer announces no procedures, so no extended predicate can be named.
        {"SELECT Company_Name FROM Company WHERE {pred Sequence_Number, Company_Name, 'x'}",
         {"11486:Invalid extended predicate: Company_Name."}},
        {"SELECT Company_Name FROM Company WHERE {pred 'a', 1}",
         {"11486:Invalid extended predicate: ."}},
    };
    for (const ErrorCase& c : cases) {
        ASSERT_EQ(parse(c.sql), 0);
        EXPECT_EQ(rcSemCheckSelect(stmt), -1) << c.sql;
        EXPECT_EQ(texts(), c.diags) << c.sql;
    }
}

TEST_F(SemanticsTest, ResolvesNamesAndTypesMarkers) {
    ASSERT_EQ(parse("SELECT c.Company_Name FROM Company c WHERE c.Last_Modify_Date = ? AND "
                    "Sequence_Number > ?"),
              0);
    ASSERT_EQ(rcSemCheckSelect(stmt), 0) << testing::PrintToString(texts());
    EXPECT_EQ(stmt->paramCount, 2u);
    ASSERT_EQ(rcListCount(stmt->paramDescs), 2u);
    int16_t described = 0;
    rcTypeMapSqlType(con, static_cast<ParamDesc*>(rcListAt(stmt->paramDescs, 1))->typeIndex,
                     &described);
    EXPECT_EQ(described, SQL_INTEGER);
    ParseNode* col = PrsFindNode(stmt->parseRoot, kSymColName, nullptr, 0);
    auto* column = reinterpret_cast<TableRefColumn*>(col->attr1);
    ASSERT_NE(column, nullptr);
    EXPECT_STREQ(column->name, "Company_Name");
    ParseNode* marker = PrsFindNode(stmt->parseRoot, kSymDynamicParm, nullptr, 0);
    ASSERT_NE(marker->attr1, 0u);
    EXPECT_EQ(reinterpret_cast<TableRefColumn*>(marker->attr1)->sqlType, SQL_VARCHAR);
    marker = PrsFindNode(stmt->parseRoot, kSymDynamicParm, marker, 0);
    ASSERT_NE(marker->attr1, 0u);
    EXPECT_EQ(reinterpret_cast<TableRefColumn*>(marker->attr1)->sqlType, SQL_INTEGER);

    // A correlated subquery may read the columns of the query around it.
    ASSERT_EQ(parse("SELECT c.Company_Name FROM Company c WHERE EXISTS (SELECT p.Sequence_Number "
                    "FROM People p WHERE p.Sequence_Number = c.Sequence_Number AND "
                    "p.Sequence_Number IN (1, 2, ?))"),
              0);
    ASSERT_EQ(rcSemCheckSelect(stmt), 0) << testing::PrintToString(texts());
    EXPECT_EQ(stmt->paramCount, 1u);

    // The items of a UNION take the largest length at their position.
    ASSERT_EQ(parse("SELECT c.Company_Name FROM Company c UNION SELECT p.Owner_Id FROM People p"),
              0);
    ASSERT_EQ(rcSemCheckSelect(stmt), 0) << testing::PrintToString(texts());
    EXPECT_EQ(rcSemUnionOpt(stmt, stmt->parseRoot), 0);
    for (ParseNode* item = PrsFindNode(stmt->parseRoot, kSymSelSubListItem, nullptr, 0); item;
         item = PrsFindNode(stmt->parseRoot, kSymSelSubListItem, item, 1))
        EXPECT_EQ(reinterpret_cast<TableRefColumn*>(item->child->attr1)->length, 59u);

    EXPECT_EQ(rcTblNameNotDevice(stmt, "nUl"), 0u);
    EXPECT_EQ(rcTblNameNotDevice(stmt, "Company"), 1u);
}

// Each marker's record, found by the marker's number, has the SQL type of the operand the
// marker met. The texts run on one statement, so a record an earlier text typed must not
// keep its type in a later one.
TEST_F(SemanticsTest, GivesEachMarkerItsRecord) {
    struct Case {
        const char* sql;
        std::vector<int16_t> markerTypes;
    };
    const int16_t unknown = kParamTypeUnknown;
    const Case cases[] = {
        {"SELECT Company_Name FROM Company WHERE Sequence_Number > ?", {SQL_INTEGER}},
        {"SELECT Company_Name FROM Company WHERE ? IS NULL AND Sequence_Number = ?",
         {unknown, SQL_INTEGER}},
        {"SELECT Company_Name FROM Company WHERE ? = Company_Name", {SQL_VARCHAR}},
        {"SELECT Company_Name FROM Company WHERE Sequence_Number IN (1, ?, ?)",
         {SQL_INTEGER, SQL_INTEGER}},
        {"SELECT Company_Name FROM Company WHERE LEFT(Company_Name, ?) = 'a'", {SQL_INTEGER}},
        {"SELECT Company_Name FROM Company WHERE Sequence_Number + ? > 3", {SQL_INTEGER}},
        // A signed marker beside an operator is still bare and takes the other side's type.
        {"SELECT Company_Name FROM Company WHERE Sequence_Number + + ? > 3", {SQL_INTEGER}},
        {"SELECT Company_Name FROM Company WHERE - ? - Sequence_Number > 3", {SQL_INTEGER}},
        {"UPDATE Company SET Sequence_Number = Sequence_Number - - ?", {SQL_INTEGER}},
        {"SELECT Company_Name FROM Company WHERE Company_Name LIKE ?", {SQL_VARCHAR}},
        {"SELECT Company_Name FROM Company WHERE ? BETWEEN 1 AND Sequence_Number", {SQL_TINYINT}},
        {"UPDATE Company SET Company_Name = ?", {unknown}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(parse(c.sql), 0);
        ASSERT_EQ(rcSemCheckSelect(stmt), 0) << c.sql << testing::PrintToString(texts());
        ASSERT_EQ(stmt->paramCount, c.markerTypes.size()) << c.sql;
        ParseNode* marker = nullptr;
        for (int16_t type : c.markerTypes) {
            marker = PrsFindNode(stmt->parseRoot, kSymDynamicParm, marker, 0);
            ASSERT_NE(marker, nullptr) << c.sql;
            DynParam* d = rcParamGet(stmt, static_cast<uint16_t>(marker->attr2));
            ASSERT_NE(d, nullptr) << c.sql;
            EXPECT_EQ(d->number, marker->attr2 + 1) << c.sql;
            EXPECT_EQ(d->markerType, type) << c.sql << " marker " << marker->attr2;
        }
    }
}

// The attribute word of a described value: the type row's word adjusted by the record's flags.
TEST(SemanticsAttributes, AdjustsTheTypeRowByTheRecordFlags) {
    struct Case {
        uint32_t row;
        uint16_t flags;
        bool bareColumn;
        uint32_t expected;
    };
    const Case cases[] = {
        {0x1 | 0x2 | 0x8, 0, false, 0x2 | 0x8},          // not nullable: 0x1 goes
        {0x1 | 0x2 | 0x8, 0x1, false, 0x1 | 0x2 | 0x8},  // nullable: 0x1 stays
        {0x2, 0x1, false, 0x2},                          // a type row not nullable
        {0x40 | 0x800, 0x20, false, 0x20 | 0x800},       // unsigned replaces signed
        {0x20 | 0x800, 0x40, false, 0x40 | 0x800},       // signed replaces unsigned
        {0x400 | 0x800, 0x400, true, 0x400 | 0x800},     // a bare column keeps 0x400
        {0x400 | 0x800, 0x400, false, 0x800},            // a computed value does not
        {0x400 | 0x800, 0, true, 0x800},                 // nor a column without the flag
    };
    TypeTableRow row;
    Connection con;
    con.typeTable = &row;
    con.typeMapCount = 1;
    for (const Case& c : cases) {
        row.attributes = c.row;
        EXPECT_EQ(rcSemTypeAttributes(&con, 0, c.flags, c.bareColumn), c.expected)
            << std::hex << c.row << " " << c.flags;
    }
    con.typeTable = nullptr;  // the row is not the connection's to free
    con.typeMapCount = 0;
}

// A marker is described with the attribute word of its type's row, nullable only when the
// operand it took its type from is, and never with the bare-column bit 0x400.
TEST_F(SemanticsTest, DescribesMarkersWithTheirTypeRowAttributes) {
    ASSERT_EQ(parse("SELECT Company_Name FROM Company WHERE Sequence_Number = ? AND "
                    "Company_Name = ? AND ? = 'abc'"),
              0);
    ASSERT_EQ(rcSemCheckSelect(stmt), 0) << testing::PrintToString(texts());
    struct Expected {
        int16_t sqlType;
        bool nullable;
    };
    const Expected expected[] = {{SQL_INTEGER, true}, {SQL_VARCHAR, false}, {SQL_CHAR, false}};
    ASSERT_EQ(rcListCount(stmt->paramDescs), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        auto* d = static_cast<ParamDesc*>(rcListAt(stmt->paramDescs, i));
        int16_t described = 0;
        rcTypeMapSqlType(con, d->typeIndex, &described);
        EXPECT_EQ(described, expected[i].sqlType) << i;
        uint32_t row = con->typeTable[d->typeIndex].attributes;
        EXPECT_EQ(d->attributes & kTypeNullable, expected[i].nullable ? kTypeNullable : 0u) << i;
        EXPECT_EQ(d->attributes & 0x400u, 0u) << i;
        EXPECT_EQ(d->attributes | 0x401u, row | 0x401u) << i;
    }
}

// A procedure list in place of the connection's for one test: "Near" names its predicate at
// argument 0 and takes an INTEGER and an argument of no storage type after it.
class ExtPredicateTest : public SemanticsTest {
protected:
    void SetUp() override {
        SemanticsTest::SetUp();
        procs_ = std::make_unique<ScopedProcedureList>(
            con, "Near", 0,
            std::initializer_list<TamProcColumn>{
                {0, kTamProcNameKind}, {kDrmColInteger, 1}, {999, 1}});
    }
    void TearDown() override {
        procs_.reset();
        SemanticsTest::TearDown();
    }
    std::unique_ptr<ScopedProcedureList> procs_;
};

TEST_F(ExtPredicateTest, NamesThePredicateAndTypesItsMarkers) {
    ASSERT_EQ(parse("SELECT Company_Name FROM Company WHERE {pred near, ?, ?, Company_Name}"), 0);
    ASSERT_EQ(rcSemCheckSelect(stmt), 0) << testing::PrintToString(texts());
    ParseNode* pred = PrsFindNode(stmt->parseRoot, kSymVendorStringPredicate, nullptr, 0);
    ASSERT_NE(pred, nullptr);
    ASSERT_EQ(pred->child->kind, kKindExtPredName);
    ASSERT_NE(pred->child->child, nullptr);
    EXPECT_STREQ(pred->child->child->text, "near");
    EXPECT_EQ(pred->child->parent, pred);
    // The first marker takes the procedure's INTEGER; the second, whose argument has no
    // storage type, the type of the column arguments.
    const int16_t expected[] = {SQL_INTEGER, SQL_VARCHAR};
    ParseNode* marker = nullptr;
    for (int16_t type : expected) {
        marker = PrsFindNode(stmt->parseRoot, kSymDynamicParm, marker, 0);
        ASSERT_NE(marker, nullptr);
        ASSERT_NE(marker->attr1, 0u);
        EXPECT_EQ(reinterpret_cast<TableRefColumn*>(marker->attr1)->sqlType, type);
    }
    EXPECT_EQ(rcListCount(stmt->paramDescs), 2u);

    const ErrorCase cases[] = {
        // The name counts only at the argument position the procedure gives it.
        {"SELECT Company_Name FROM Company WHERE {pred Company_Name, Near}",
         {"11486:Invalid extended predicate: Near."}},
        // A marker with neither an argument type nor a column argument to take one from.
        {"SELECT Company_Name FROM Company WHERE {pred Near, 1, ?}", {"11452:"}},
    };
    for (const ErrorCase& c : cases) {
        ASSERT_EQ(parse(c.sql), 0);
        EXPECT_EQ(rcSemCheckSelect(stmt), -1) << c.sql;
        EXPECT_EQ(texts(), c.diags) << c.sql;
    }
}

}  // namespace
