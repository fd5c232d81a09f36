// The state rules of SQLPrepare, SQLExecute, SQLExecDirect, SQLFetch and SQLMoreResults on a
// statement with a result set: what may run when, what an open cursor refuses, the end of a
// result, and that SQLExecDirect leaves nothing prepared behind it.
#include "odbc/execute_entry.h"

#include "odbc/options.h"
#include "tests/odbc/credits_fixture.h"

namespace {

using ExecuteEntryTest = CreditsFixture;

TEST_F(ExecuteEntryTest, ExecuteNeedsAPreparedStatement) {
    EXPECT_EQ(rcApiExecute(stmt), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1010");
    // A prepare that failed leaves nothing to run either.
    EXPECT_EQ(prepare("SELECT FROM WHERE"), SQL_ERROR);
    EXPECT_EQ(rcApiExecute(stmt), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1010");
    // Nothing ran, so there is no result set to fetch from.
    EXPECT_EQ(rcApiFetch(stmt), SQL_ERROR);
    EXPECT_EQ(onlyState(), "24000");
}

TEST_F(ExecuteEntryTest, PrepareWithAnOpenCursorIsRefusedAndTheCursorStaysOpen) {
    ASSERT_EQ(prepare(kCreditsQuery), SQL_SUCCESS);
    EXPECT_EQ(stmt->state, kStmtPrepared);
    // Prepared but not run: there is no result set to fetch from.
    EXPECT_EQ(rcApiFetch(stmt), SQL_ERROR);
    EXPECT_EQ(onlyState(), "24000");
    ASSERT_EQ(rcApiExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(stmt->state, kStmtCursorOpen);
    EXPECT_STRNE(stmt->cursorName, "");
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(firstColumn(), "Pelorinth ODBC Driver");
    EXPECT_EQ(prepare(kCreditsQuery), SQL_ERROR);
    EXPECT_EQ(onlyState(), "24000");
    EXPECT_EQ(execDirect(kCreditsQuery), SQL_ERROR);
    EXPECT_EQ(onlyState(), "24000");
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(firstColumn(), "Driver core");
}

TEST_F(ExecuteEntryTest, FetchPastTheEndKeepsAnsweringNoData) {
    ASSERT_EQ(execDirect(kCreditsQuery), SQL_SUCCESS);
    for (int row = 0; row < kCreditsRows; ++row) ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS) << row;
    EXPECT_EQ(rcApiFetch(stmt), SQL_NO_DATA_FOUND);
    EXPECT_EQ(stmt->state, kStmtExecuted);
    EXPECT_EQ(rcApiFetch(stmt), SQL_NO_DATA_FOUND);
    // No row is current any more.
    char buffer[8];
    SQLLEN length = 0;
    EXPECT_EQ(rcApiGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_EQ(onlyState(), "24000");
}

TEST_F(ExecuteEntryTest, AResultReadToItsEndMustBeClosedBeforeItRunsAgain) {
    ASSERT_EQ(prepare(kCreditsQuery), SQL_SUCCESS);
    ASSERT_EQ(rcApiExecute(stmt), SQL_SUCCESS);
    while (rcApiFetch(stmt) == SQL_SUCCESS) {
    }
    EXPECT_EQ(rcApiExecute(stmt), SQL_ERROR);
    EXPECT_EQ(onlyState(), "24000");
    ASSERT_EQ(rcApiFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(rcApiExecute(stmt), SQL_SUCCESS);
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(firstColumn(), "Pelorinth ODBC Driver");
}

TEST_F(ExecuteEntryTest, ExecDirectLeavesNothingPrepared) {
    ASSERT_EQ(execDirect(kCreditsQuery), SQL_SUCCESS);
    EXPECT_EQ(stmt->prepared, 0u);
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    // A query still open runs again from its first row.
    ASSERT_EQ(rcApiExecute(stmt), SQL_SUCCESS);
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(firstColumn(), "Pelorinth ODBC Driver");
    // Closed, it has nothing prepared to run.
    EXPECT_EQ(rcApiMoreResults(stmt), SQL_NO_DATA_FOUND);
    EXPECT_EQ(stmt->state, kStmtAllocated);
    EXPECT_EQ(rcApiExecute(stmt), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1010");
}

TEST_F(ExecuteEntryTest, AFailedExecDirectLeavesTheStatementEmpty) {
    ASSERT_EQ(prepare(kCreditsQuery), SQL_SUCCESS);
    EXPECT_EQ(execDirect("SELECT nothing FROM"), SQL_ERROR);
    EXPECT_EQ(stmt->state, kStmtAllocated);
    EXPECT_EQ(stmt->prepared, 0u);
    EXPECT_EQ(rcApiExecute(stmt), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1010");
}

TEST_F(ExecuteEntryTest, TheRowLimitEndsTheResultEarly) {
    ASSERT_EQ(rcApiSetStmtOption(stmt, SQL_MAX_ROWS, 2), SQL_SUCCESS);
    ASSERT_EQ(execDirect(kCreditsQuery), SQL_SUCCESS);
    EXPECT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(rcApiFetch(stmt), SQL_NO_DATA_FOUND);
    EXPECT_EQ(stmt->catalogRow, 2u);  // the third row was never read
}

}  // namespace
