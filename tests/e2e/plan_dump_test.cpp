// The query-plan dump from end to end: an application connected through the real unixODBC
// Driver Manager to a data source whose odbc.ini entry turns QryPlan on and names the plan
// file runs statements; `plrdata plan` then prints the SELECT and the UPDATE, not the DELETE.
// A connection string cannot name a plan file of its own.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_env.h"
#include "tests/support/run_command.h"

namespace {

using e2e::sql;

class PlanDump : public e2e::Connected {
protected:
    // PlrPlan turns QryPlan on and names the plan file; PlrPlanNoFile turns it on only.
    static void SetUpTestSuite() {
        prepare("plrplan", "PlrPlan", "", false);
        const std::string data = tmp_->file("data") + "/";
        std::ofstream(tmp_->file("odbc.ini"))
            << e2e::dataSource("PlrPlan", data,
                               "QryPlan=1\nQryPlanOutput=" + tmp_->file("plan.spy") + "\n")
            << e2e::dataSource("PlrPlanNoFile", data, "QryPlan=1\n");
    }
    void run(const std::string& text) {
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(text), SQL_NTS))) << text << messages();
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
};

TEST_F(PlanDump, SelectAndUpdateAreDumpedAndPrintedByPlrdata) {
    const std::vector<std::string> texts = {
        "SELECT Company_Name FROM Company c WHERE Company_Name LIKE '%x'",
        "DELETE FROM Company WHERE Company_Name = 'none'",
        "UPDATE Company SET Company_Name = 'y' WHERE Company_Name = 'none'",
    };
    for (const std::string& text : texts) run(text);

    const std::string plan = tmp_->file("plan.spy");
    struct stat st {};
    ASSERT_EQ(::stat(plan.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string output;
    ASSERT_EQ(::run(std::string(PLRDATA_PATH) + " plan '" + plan + "'", output), 0) << output;
    std::vector<std::string> statements;
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Statement ", 0) == 0) statements.push_back(line);
        lines.push_back(line);
    }
    EXPECT_EQ(statements,
              (std::vector<std::string>{"Statement 1: " + texts[0], "Statement 2: " + texts[2]}));
    // The SELECT's plan: a filter over the table with its correlation name.
    const std::vector<std::string> select = {"  Plan:", "    Restriction (filter)",
                                             "      Predicate: Company_Name LIKE '%x'",
                                             "      Table COMPANY [C]"};
    ASSERT_GE(lines.size(), 1 + select.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 1 + select.size()),
              select);
}

TEST_F(PlanDump, AConnectionStringCannotNameThePlanFile) {
    disconnect();
    e2e::allocateHandles(env, dbc);
    const std::string file = tmp_->file("chosen.spy");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(
        dbc, nullptr, sql("DSN=PlrPlanNoFile;UID=KLOVUD;PWD=master;QryPlanOutput=" + file), SQL_NTS,
        nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    run("SELECT Company_Name FROM Company");
    struct stat st {};
    EXPECT_NE(::stat(file.c_str(), &st), 0);
}

}  // namespace
