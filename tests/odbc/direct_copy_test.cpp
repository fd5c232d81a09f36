// The bound-column direct copy: which bindings qualify, the set-up and its release on a
// rebinding, and the copy itself over a real storage cursor of the CRM layer (values, NULL,
// text termination, a failing read, and a translation library loaded after the binding).
#include "odbc/direct_copy.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/list.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/statement.h"
#include "odbc/tam/tam.h"
#include "tests/crm/drm_fixture.h"

namespace {

// Has the signature of an ODBC translation library's data-source-to-driver function. It lowers
// ASCII capitals, so "Alpha Ltd" becomes "alpha ltd" and a test can see from the text whether
// translation took place. It writes no terminator.
BOOL lowerTranslator(SQLUINTEGER, SQLSMALLINT, SQLPOINTER in, SQLINTEGER inLength, SQLPOINTER out,
                     SQLINTEGER outMax, SQLINTEGER* outLength, SQLCHAR*, SQLSMALLINT,
                     SQLSMALLINT*) {
    // Returning 0 reports failure; nothing has been written at that point.
    if (inLength > outMax) return 0;
    const char* from = static_cast<const char*>(in);
    char* to = static_cast<char*>(out);
    for (SQLINTEGER i = 0; i < inLength; ++i)
        to[i] = from[i] >= 'A' && from[i] <= 'Z' ? static_cast<char>(from[i] + 32) : from[i];
    *outLength = inLength;
    return 1;
}

// Public, so that the case table's set-up steps can reach the fixture.
class DirectCopyTest : public DrmFixture {
public:
    // Builds by hand what a prepared SELECT would have: a session, a cursor on the Company table
    // standing on a real row, and a statement with three result columns that point at that cursor.
    void SetUp() override {
        DrmFixture::SetUp();
        ASSERT_EQ(rcDiagCreate(&con.diag), 0);
        ASSERT_EQ(rcDiagCreate(&stmt.diag), 0);
        std::string dir = dataDir("data", kDrmUsers);
        // Each session of the process needs a data source name of its own.
        std::string source = "Copy" + std::to_string(++sources_);
        dataSource(source, "DataDirectory=" + dir + "\n");
        ASSERT_EQ(TamBeginSession(&con, 1, &session, "KLOVUD", "master", 0, source.c_str()), 0);
        con.session = session;
        ASSERT_EQ(TamOpenCursor(session, nullptr, dir.c_str(), "Company", 0, 0, 0, &cursor), 0);
        ASSERT_EQ(insertCompany(session->storage, cursor->storage, "Alpha Ltd", "KLOVUD"), 0);
        // Places the cursor on a record; the copies read from the cursor's current row.
        ASSERT_EQ(TamFetch(session, cursor, kTamFetchFirst), 0);

        stmt.connection = &con;
        stmt.kind = kKindSelect;
        // A direct copy is set up only for query results, so the kind has to be in place before
        // anything is bound.
        stmt.resultKind = kResultQuery;
        stmt.resultColumns = rcListCreate(4, sizeof(ResultColumn), 0, 0);
        ASSERT_NE(stmt.resultColumns, nullptr);
        addColumn("Sequence_Number", SQL_INTEGER, 4);
        addColumn("Company_Name", SQL_VARCHAR, 60);
        addColumn("Phone_2", SQL_VARCHAR, 22);  // left empty: NULL
    }
    // gtest calls this even when SetUp stopped at a failed ASSERT, hence the null checks. The
    // cursor is closed before its session, and the connection's diagnostics go after both.
    void TearDown() override {
        rcDrsResetStmt(&stmt);
        if (stmt.boundColumns) rcListDestroy(stmt.boundColumns);
        rcDiagDestroy(&stmt.diag);
        if (cursor) {
            EXPECT_EQ(TamCloseCursor(session, cursor), 0);
        }
        if (session) {
            EXPECT_EQ(TamEndSession(session, 0), 0);
        }
        rcDiagDestroy(&con.diag);
        DrmFixture::TearDown();
    }
    // The source names the session, cursor, column id, type and stored length, which together
    // decide whether a binding qualifies and where the copy reads.
    void addColumn(const char* name, int16_t sqlType, uint32_t length) {
        ResultColumn c;
        c.sqlType = sqlType;
        c.typeIndex = UINT32_MAX;  // the connection has no type map here
        c.source = ColumnSource{session, cursor, column(cursor->storage, name), sqlType, length};
        ASSERT_EQ(rcListAppend(stmt.resultColumns, &c), kListOk);
    }
    // Counts from 0, while rcBindDirectColumn takes column numbers from 1: col(0) is column 1.
    ResultColumn* col(uint32_t i) {
        return static_cast<ResultColumn*>(rcListAt(stmt.resultColumns, i));
    }
    // Copies column i (0-based) through its direct copy into the buffer.
    SQLRETURN copy(uint32_t i, void* buffer, SQLLEN size, SQLLEN* length) {
        const ResultColumn* c = col(i);
        EXPECT_NE(c->directCopy, nullptr);
        // EXPECT does not end the function, so without this test a missing copy would be a call
        // through a null pointer.
        if (!c->directCopy) return SQL_ERROR;
        return c->directCopy(&stmt, c->directCopyArg, buffer, size, length);
    }

    Connection con;
    Statement stmt;
    TamSession* session = nullptr;
    TamCursor* cursor = nullptr;
};

// The binding must match in type as well as in size: SHORT is refused for an INTEGER even with 4
// bytes. A VARCHAR of 60 needs a buffer of 61 for the terminator, and a maximum length of 30 rules
// it out because values could need cutting.
TEST_F(DirectCopyTest, OnlyBindingsThatTakeTheStoredValueQualify) {
    struct Case {
        const char* what;
        uint32_t column;
        SQLSMALLINT cType;
        SQLLEN buffer;
        // Puts the fixture into the state the case needs; null where the plain set-up will do.
        std::function<void(DirectCopyTest&)> change;
        bool usable;
    } cases[] = {
        {"SQL_C_LONG to INTEGER", 0, SQL_C_LONG, 4, nullptr, true},
        {"SQL_C_CHAR to INTEGER", 0, SQL_C_CHAR, 100, nullptr, false},
        {"SQL_C_SHORT to INTEGER", 0, SQL_C_SHORT, 4, nullptr, false},
        {"buffer too short", 0, SQL_C_LONG, 3, nullptr, false},
        {"SQL_C_CHAR to VARCHAR", 1, SQL_C_CHAR, 61, nullptr, true},
        {"no room for the terminator", 1, SQL_C_CHAR, 60, nullptr, false},
        {"SQL_C_BINARY", 1, SQL_C_BINARY, 100, nullptr, false},
        {"NoGetDataOpt", 0, SQL_C_LONG, 4,
         [](DirectCopyTest& t) { t.stmt.engine.switches |= kSwitchNoGetDataOpt; }, false},
        {"left outer join", 0, SQL_C_LONG, 4,
         [](DirectCopyTest& t) { t.stmt.hasLeftOuterJoin = 1; }, false},
        {"an expression", 0, SQL_C_LONG, 4,
         [](DirectCopyTest& t) { t.col(0)->source.cursor = nullptr; }, false},
        {"SQL_MAX_LENGTH below the column", 1, SQL_C_CHAR, 61,
         [](DirectCopyTest& t) { t.stmt.options[rcStmtOptionWord(SQL_MAX_LENGTH)] = 30; }, false},
        {"translation library, character column", 1, SQL_C_CHAR, 61,
         [](DirectCopyTest& t) {
             t.con.dataSourceToDriver = reinterpret_cast<void*>(&lowerTranslator);
         },
         false},
        {"translation library, INTEGER column", 0, SQL_C_LONG, 4,
         [](DirectCopyTest& t) {
             // Translation concerns character data, so an INTEGER column keeps its direct copy
             // with the same library loaded.
             t.con.dataSourceToDriver = reinterpret_cast<void*>(&lowerTranslator);
         },
         true},
    };
    for (const auto& c : cases) {
        // The options and the column are saved before the change and put back after the check, so
        // a case cannot influence the ones after it.
        SQLULEN options[kStmtOptionWords];
        std::memcpy(options, stmt.options, sizeof options);
        ResultColumn column = *col(c.column);
        if (c.change) c.change(*this);
        // This only asks whether the binding would qualify; nothing is bound and no copy is set
        // up.
        EXPECT_EQ(rcBindDirectUsable(&stmt, col(c.column), c.cType, c.buffer), c.usable) << c.what;
        stmt.engine.switches = 0;
        stmt.hasLeftOuterJoin = 0;
        std::memcpy(stmt.options, options, sizeof stmt.options);
        con.dataSourceToDriver = nullptr;
        *col(c.column) = column;
    }
}

TEST_F(DirectCopyTest, BindingSetsUpAndRebindingReleases) {
    EXPECT_EQ(rcBindDirectColumn(&stmt, 1, SQL_C_LONG, 4), 1);
    EXPECT_EQ(col(0)->directCopy, &rcBindDirectCopy);
    DirectCopyArg* arg = col(0)->directCopyArg;
    ASSERT_NE(arg, nullptr);
    // The record holds the storage layer's own session and cursor, so the copy does not go through
    // the outer wrappers.
    EXPECT_EQ(arg->session, session->storage);
    EXPECT_EQ(arg->cursor, cursor->storage);
    EXPECT_EQ(arg->sqlType, SQL_INTEGER);
    // A new binding that does not qualify takes the old one's copy away.
    EXPECT_EQ(rcBindDirectColumn(&stmt, 1, SQL_C_CHAR, 100), 0);
    EXPECT_EQ(col(0)->directCopy, nullptr);
    EXPECT_EQ(col(0)->directCopyArg, nullptr);
    // Binding again and again reuses the record.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rcBindDirectColumn(&stmt, 1, SQL_C_LONG, 4), 1);
    // The same address comes back although the column's pointer was null in between: releasing a
    // copy detaches its record but keeps it for the next binding.
    EXPECT_EQ(col(0)->directCopyArg, arg);
    // With three columns, 0 and 4 are just out of range; both are turned down without an error.
    EXPECT_EQ(rcBindDirectColumn(&stmt, 0, SQL_C_LONG, 4), 0);
    EXPECT_EQ(rcBindDirectColumn(&stmt, 4, SQL_C_LONG, 4), 0);

    // After a prepare only the bound columns that qualify are set up; not for a catalog result.
    stmt.boundColumns = rcListCreate(5, sizeof(BoundColumn), 0, 0);
    char name[61];
    BoundColumn bound{SQL_C_CHAR, name, sizeof name, nullptr};
    ASSERT_EQ(rcListSet(stmt.boundColumns, &bound, 1), kListOk);  // column 2; column 1 unbound
    // Goes over the whole result: column 1, still set up by the loop above, loses its copy because
    // it is not in the list of bound columns, and column 2 gains one.
    rcBindDirectAll(&stmt);
    EXPECT_EQ(col(0)->directCopy, nullptr);
    EXPECT_NE(col(1)->directCopy, nullptr);
    EXPECT_EQ(col(2)->directCopy, nullptr);
    // Any kind other than kResultQuery would do here; the copy set up a moment ago must be taken
    // away again.
    stmt.resultKind = 5;
    rcBindDirectAll(&stmt);
    EXPECT_EQ(col(1)->directCopy, nullptr);
    stmt.resultKind = kResultQuery;
    // Sets the copy up once more so that SQL_UNBIND has something to release. Unbinding also
    // destroys the list, so TearDown finds a null pointer and skips it.
    EXPECT_EQ(rcBindDirectColumn(&stmt, 2, SQL_C_CHAR, 61), 1);
    stmt.state = kStmtAllocated;
    EXPECT_EQ(rcApiFreeStmt(&stmt, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(col(1)->directCopy, nullptr);
    EXPECT_EQ(stmt.boundColumns, nullptr);
}

TEST_F(DirectCopyTest, CopiesValuesNullsAndTextStraightFromStorage) {
    ASSERT_EQ(rcBindDirectColumn(&stmt, 1, SQL_C_LONG, 4), 1);
    ASSERT_EQ(rcBindDirectColumn(&stmt, 2, SQL_C_CHAR, 61), 1);
    ASSERT_EQ(rcBindDirectColumn(&stmt, 3, SQL_C_CHAR, 23), 1);

    SQLINTEGER number = -7;
    SQLLEN length = 0;
    uint32_t expected = 0, got = 0;
    // Fetches the same column by the ordinary route, which gives the value the direct copy has to
    // match.
    ASSERT_EQ(TamGetData(session, cursor, col(0)->source.columnId, &expected, sizeof expected, &got,
                         SQL_C_LONG, nullptr, SQL_INTEGER),
              0);
    EXPECT_EQ(copy(0, &number, sizeof number, &length), SQL_SUCCESS);
    EXPECT_EQ(static_cast<uint32_t>(number), expected);
    EXPECT_EQ(length, 4);

    char text[61];
    // Filling the buffer with 'x' makes sure that the terminator found after the text was written
    // by the copy.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(copy(1, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "Alpha Ltd");
    EXPECT_EQ(length, 9);

    char phone[23];
    std::memset(phone, 'x', sizeof phone);
    EXPECT_EQ(copy(2, phone, sizeof phone, &length), SQL_SUCCESS);
    // A NULL is reported through the length, and the buffer still receives an empty string in
    // place of the 'x' filling.
    EXPECT_EQ(length, SQL_NULL_DATA);
    EXPECT_STREQ(phone, "");

    // A CHAR value is terminated too: the storage layer does not do it.
    col(1)->source.sqlType = col(1)->sqlType = SQL_CHAR;
    // Bound again because the record takes its SQL type at binding time and would otherwise still
    // say VARCHAR.
    ASSERT_EQ(rcBindDirectColumn(&stmt, 2, SQL_C_CHAR, 61), 1);
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(copy(1, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "Alpha Ltd");

    // A library loaded after the binding still sees the character value.
    con.dataSourceToDriver = reinterpret_cast<void*>(&lowerTranslator);
    // Copied without a new binding: the copy looks at the connection's translator when it runs,
    // not just when it is set up.
    EXPECT_EQ(copy(1, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "alpha ltd");
    EXPECT_EQ(length, 9);
    con.dataSourceToDriver = nullptr;

    // A failing read is posted with the storage code as native code.
    DirectCopyArg bad = *col(0)->directCopyArg;
    // Changed in a local copy of the record, so the column's own record stays usable. No column
    // has this id, which makes the storage read fail.
    bad.columnId = 9999;
    EXPECT_EQ(rcBindDirectCopy(&stmt, &bad, &number, sizeof number, &length), SQL_ERROR);
    // Exactly one record also shows that none of the successful copies before it posted anything.
    ASSERT_EQ(rcListCount(stmt.diag.records), 1u);
    auto* r = static_cast<rcDiagRecord*>(rcListAt(stmt.diag.records, 0));
    EXPECT_EQ(r->nativeCode, -1507);
    EXPECT_EQ(r->messageId, TamErrorMessageId(-1507));
}

// For temporary tables the function and its record are returned through two outputs instead of
// being stored in a result column. The record's SQL type is 0 here.
TEST_F(DirectCopyTest, TemporaryTableColumns) {
    DirectCopyFn fn = nullptr;
    DirectCopyArg* arg = nullptr;
    ColumnSource number = col(0)->source;
    ColumnSource name = col(1)->source;
    rcBindDirectTempCol(&stmt, &number, &fn, &arg);
    ASSERT_EQ(fn, &rcBindDirectCopy);
    ASSERT_NE(arg, nullptr);
    EXPECT_EQ(arg->sqlType, 0);
    EXPECT_EQ(arg->columnId, number.columnId);

    con.dataSourceToDriver = reinterpret_cast<void*>(&lowerTranslator);
    // The outputs still hold the INTEGER column's values from the call above, so the nulls prove
    // that a refusal clears them both.
    rcBindDirectTempCol(&stmt, &name, &fn, &arg);
    EXPECT_EQ(fn, nullptr);
    EXPECT_EQ(arg, nullptr);
    rcBindDirectTempCol(&stmt, &number, &fn, &arg);
    EXPECT_NE(fn, nullptr);
    con.dataSourceToDriver = nullptr;

    // The switch turns direct copies off altogether, even for the INTEGER column that qualified a
    // moment ago.
    stmt.engine.switches = kSwitchNoGetDataOpt;
    rcBindDirectTempCol(&stmt, &number, &fn, &arg);
    EXPECT_EQ(fn, nullptr);
    EXPECT_EQ(arg, nullptr);
}

}  // namespace
