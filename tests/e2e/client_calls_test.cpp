// Calls everyday clients make, through the real unixODBC Driver Manager over a data directory
// made by plrdata and filled by e2e_load_rows: the column names they match between the catalog
// and a result, and parameters bound the way LibreOffice binds them.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/e2e_env.h"

namespace {

using e2e::Row;
using e2e::sql;

class ClientCalls : public e2e::Connected {
protected:
    static void SetUpTestSuite() { prepare("plrcc", "PlrClientCalls", "", true); }

    // Column c of every row of the open result.
    std::vector<std::string> columnOf(size_t c) {
        std::vector<std::string> values;
        for (const Row& r : fetchAll()) values.push_back(r[c]);
        return values;
    }
    // The names SQLDescribeCol and SQLColAttribute give the columns of the query's result.
    void describedNames(const std::string& query, std::vector<std::string>* described,
                        std::vector<std::string>* attributed) {
        ASSERT_EQ(SQLPrepare(stmt, sql(query), SQL_NTS), SQL_SUCCESS) << messages();
        SQLSMALLINT count = 0;
        ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
        for (SQLUSMALLINT c = 1; c <= count; ++c) {
            SQLCHAR name[128] = "";
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            ASSERT_EQ(SQLDescribeCol(stmt, c, name, sizeof name, &length, &type, &size, &digits,
                                     &nullable),
                      SQL_SUCCESS);
            described->push_back(reinterpret_cast<char*>(name));
            char label[128] = "";
            ASSERT_EQ(
                SQLColAttribute(stmt, c, SQL_DESC_NAME, label, sizeof label, &length, nullptr),
                SQL_SUCCESS);
            attributed->push_back(label);
        }
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    }
};

// Clients match index columns and result columns to SQLColumns by name (LibreOffice's table
// editing, pandas, R's sqlUpdate): every function spells a column as the dictionary does, while
// patterns and SQL names still compare without case.
TEST_F(ClientCalls, EveryFunctionSpellsAColumnAlike) {
    for (const char* table : {"Company", "People", "Notes"}) {
        SCOPED_TRACE(table);
        ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, sql(table), SQL_NTS, sql("%"), SQL_NTS),
                  SQL_SUCCESS);
        const std::vector<std::string> names = columnOf(3);
        ASSERT_GT(names.size(), 3u);
        // The dictionary spells names in mixed case.
        EXPECT_EQ(names[0], "Data_Machine_Id");

        std::vector<std::string> described, attributed;
        describedNames(std::string("SELECT * FROM ") + table, &described, &attributed);
        EXPECT_EQ(described, names);
        EXPECT_EQ(attributed, names);

        ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, nullptr, 0, sql(table), SQL_NTS, SQL_INDEX_ALL,
                                SQL_QUICK),
                  SQL_SUCCESS);
        std::vector<std::string> indexed = columnOf(8);
        indexed.erase(std::remove(indexed.begin(), indexed.end(), e2e::kNull), indexed.end());
        ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, sql(table),
                                    SQL_NTS, SQL_SCOPE_CURROW, SQL_NULLABLE),
                  SQL_SUCCESS);
        std::vector<std::string> best = columnOf(1);
        ASSERT_FALSE(indexed.empty());
        ASSERT_FALSE(best.empty());
        for (const std::vector<std::string>* keys : {&indexed, &best}) {
            for (const std::string& key : *keys)
                EXPECT_NE(std::find(names.begin(), names.end(), key), names.end()) << key;
        }
    }
    // A pattern in another case finds the column under the dictionary's spelling; a name in the
    // SQL text in another case is described by that spelling too.
    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, sql("COMPANY"), SQL_NTS, sql("company_nam_"),
                         SQL_NTS),
              SQL_SUCCESS);
    EXPECT_EQ(columnOf(3), std::vector<std::string>{"Company_Name"});
    std::vector<std::string> described, attributed;
    describedNames("SELECT company_name, CLIENT_ID FROM company", &described, &attributed);
    EXPECT_EQ(described, (std::vector<std::string>{"Company_Name", "Client_Id"}));
}

// LibreOffice binds its parameters with a scale (DecimalDigits) of -1 whatever the type: the
// scale belongs only to the types that have one and is ignored for the others.
TEST_F(ClientCalls, AScaleOfMinusOneIsIgnoredWhereTheTypeHasNoScale) {
    struct Case {
        const char* what;
        SQLSMALLINT cType, sqlType;
        const char* text;  // the value as text, or null for the integer 0
    };
    const Case cases[] = {
        {"text as SQL_CHAR", SQL_C_CHAR, SQL_CHAR, "Company 011"},
        {"text as SQL_VARCHAR", SQL_C_CHAR, SQL_VARCHAR, "Company 011"},
        {"number as SQL_INTEGER", SQL_C_SLONG, SQL_INTEGER, nullptr},
        {"number as SQL_DOUBLE", SQL_C_SLONG, SQL_DOUBLE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The text marker takes the text cases, the number marker the others.
        const bool text = c.sqlType == SQL_CHAR || c.sqlType == SQL_VARCHAR;
        const std::string query =
            text ? "SELECT Company_Name FROM Company WHERE Company_Name = ? AND Contact_Number = 0"
                 : "SELECT Company_Name FROM Company WHERE Company_Name = 'Company 011' AND "
                   "Contact_Number = ?";
        ASSERT_EQ(SQLPrepare(stmt, sql(query), SQL_NTS), SQL_SUCCESS) << messages();
        SQLINTEGER number = 0;
        std::string value = c.text ? c.text : "";
        SQLLEN indicator = c.text ? static_cast<SQLLEN>(value.size()) : 0;
        void* buffer = c.text ? static_cast<void*>(value.data()) : &number;
        const SQLULEN size = c.text ? value.size() : 10;
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, size, -1, buffer,
                                   static_cast<SQLLEN>(value.size()), &indicator),
                  SQL_SUCCESS)
            << messages();
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << messages();
        EXPECT_EQ(columnOf(0), std::vector<std::string>{"Company 011"});
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    }
}

}  // namespace
