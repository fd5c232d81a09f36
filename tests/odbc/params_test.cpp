// Parameter bindings and data at execution: SQLBindParameter's checks, the checks every
// execution makes of the bindings, the SQLParamData and SQLPutData protocol with its
// sequence errors, and SQLNumParams and SQLDescribeParam. The statement is the credits query
// given markers by hand, so that the protocol runs through the real execution.
#include "odbc/params.h"

#include "compiler/semantics.h"
#include "odbc/bound_params.h"
#include "odbc/type_helpers.h"
#include "tests/odbc/credits_fixture.h"
#include "values/dynamic_params.h"

namespace {

// The fixture gives the credits query a marker count, binds parameters and reads back what an
// execution made of them. Most tests prepare, bind and execute one statement; where an indicator
// defers a value, execution stops with SQL_NEED_DATA and the test alternates SQLParamData, which
// hands out a token, with SQLPutData, which fills that value, until the last SQLParamData runs the
// query. Buffers and indicators are passed by address and read at execution, so they must stay
// alive until then. Refused calls are followed by a check of the SQLSTATE and often of what the
// statement still holds.
class ParamsTest : public CreditsFixture {
protected:
    // The credits query, prepared, with this many parameter markers.
    void prepareWithMarkers(uint32_t markers) {
        // A failed ASSERT returns only from this helper, so the calling test would carry on with
        // an unprepared statement.
        ASSERT_EQ(prepare(kCreditsQuery), SQL_SUCCESS);
        // Only the count changes. The query text is the same for every number, so a test can ask
        // for as many markers as it needs.
        stmt->paramCount = markers;
    }
    // ipar counts from 1, as ODBC does, while converted() counts from 0: what is bound here as
    // parameter 1 is read back with converted(0).
    SQLRETURN bind(SQLUSMALLINT ipar, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size,
                   void* value, SQLLEN bufferLength, SQLLEN* indicator, SQLSMALLINT scale = 0) {
        return rcApiBindParameter(stmt, ipar, SQL_PARAM_INPUT, cType, sqlType, size, scale, value,
                                  bufferLength, indicator);
    }
    // The value the execution gave marker index.
    std::string converted(uint16_t index) {
        DynParam* d = rcParamGet(stmt, index);
        // The buffer is tested before the indicator, so a NULL parameter reads as "(null)" only if
        // its record has a buffer as well; without one it reads as "(none)".
        if (!d || !d->value) return "(none)";
        if (d->indicator == SQL_NULL_DATA) return "(null)";
        // The length bounds the text, not a terminator. For an integer this would give its raw
        // bytes, which is why the integer below is copied out of the record instead.
        return std::string(reinterpret_cast<char*>(d->value), d->length);
    }
};

// All rows bind on the same statement with no reset between them, so the list checked at the end
// is what the two accepted rows left: marker 1 from the text row and marker 3 from the last.
TEST_F(ParamsTest, BindingsAreCheckedAgainstTheTypeTable) {
    char text[20] = "x";
    SQLLEN indicator = SQL_NTS;
    struct Case {
        const char* what;
        SQLUSMALLINT ipar;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        SQLULEN size;
        const char* state;  // null: accepted
    } cases[] = {
        {"marker 0 is before the first", 0, SQL_C_CHAR, SQL_CHAR, 10, "S1093"},
        {"a type the connection does not know", 1, SQL_C_CHAR, 1234, 10, "S1C00"},
        {"a size above the type's precision", 1, SQL_C_CHAR, SQL_VARCHAR, 100000, "S1104"},
        {"a C type that cannot become the SQL type", 1, SQL_C_DATE, SQL_INTEGER, 4, "07006"},
        {"text for an integer", 1, SQL_C_CHAR, SQL_INTEGER, 4, nullptr},
        {"the default C type", 3, SQL_C_DEFAULT, SQL_INTEGER, 4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SQLRETURN rc = bind(c.ipar, c.cType, c.sqlType, c.size, text, sizeof text, &indicator);
        if (c.state) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(onlyState(), c.state);
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS);
        }
    }
    // Nothing was written before the first element, and gaps are unbound.
    ASSERT_EQ(rcListCount(stmt->boundParams), 3u);
    // Marker n sits at index n - 1. Binding marker 3 when only marker 1 existed grew the list to
    // three elements, with index 1 as filler.
    const auto* first = static_cast<const BoundParameter*>(rcListAt(stmt->boundParams, 0));
    const auto* gap = static_cast<const BoundParameter*>(rcListAt(stmt->boundParams, 1));
    const auto* third = static_cast<const BoundParameter*>(rcListAt(stmt->boundParams, 2));
    EXPECT_EQ(first->number, 1);
    // An element in the list does not mean a bound marker; the flag decides.
    EXPECT_EQ(gap->flags & kBoundParamBound, 0);
    // SQL_C_DEFAULT is resolved while binding: for SQL_INTEGER the record holds SQL_C_LONG, not
    // the default code the caller passed.
    EXPECT_EQ(third->cType, SQL_C_LONG);
}

// Every unbound marker is posted; repeated records of one message merge into the first, which
// then names the last marker posted.
TEST_F(ParamsTest, EveryUnboundMarkerIsReported) {
    prepareWithMarkers(3);
    char text[4] = "x";
    SQLLEN indicator = SQL_NTS;
    // Binding only the middle marker leaves one unbound on each side: marker 1 as a gap inside the
    // list, marker 3 past its end.
    ASSERT_EQ(bind(2, SQL_C_CHAR, SQL_VARCHAR, 10, text, sizeof text, &indicator), SQL_SUCCESS);
    EXPECT_EQ(rcApiExecute(stmt), SQL_ERROR);
    EXPECT_EQ(states(), std::vector<std::string>{"07001"});
    EXPECT_EQ(texts(),
              std::vector<std::string>{"SQLBindParameter has not been called for parameter #3."});
    EXPECT_EQ(stmt->state, kStmtPrepared);
}

TEST_F(ParamsTest, BadValuesAreRefusedAtExecution) {
    char text[8] = "abcdefg";
    SQLLEN indicator = 0;
    struct Case {
        const char* what;
        void* value;
        SQLLEN indicator;
        SQLULEN size;
        const char* state;
    } cases[] = {
        {"no buffer and not NULL", nullptr, 3, 10, "S1090"},
        {"no buffer and a default value", nullptr, SQL_DEFAULT_PARAM, 10, "S1090"},
        {"a negative length", text, -7, 10, "S1090"},
        {"one character longer than the column", text, SQL_NTS, 6, "22001"},
        {"as long as the column", text, SQL_NTS, 7, nullptr},
        {"no buffer and NULL", nullptr, SQL_NULL_DATA, 10, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepareWithMarkers(1);
        indicator = c.indicator;
        // Binding succeeds even for the rows that fail later, because the value and its indicator
        // are judged only when the statement executes.
        ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, c.size, c.value, 8, &indicator), SQL_SUCCESS);
        SQLRETURN rc = rcApiExecute(stmt);
        if (c.state) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(onlyState(), c.state);
            EXPECT_EQ(stmt->state, kStmtPrepared);
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS);
            EXPECT_EQ(converted(0), c.value ? "abcdefg" : "(null)");
            // The accepted rows leave the statement executed, so it is closed before the next row
            // prepares it again.
            ASSERT_EQ(rcApiFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        }
    }
}

TEST_F(ParamsTest, ValuesSuppliedAtExecutionArriveInPieces) {
    prepareWithMarkers(2);
    // For a deferred value the bound address serves only as the token that SQLParamData returns.
    // The text "t1" never reaches the parameter.
    char token1[4] = "t1";
    SQLLEN atExec1 = SQL_DATA_AT_EXEC;
    int32_t number = 0;
    // The macro yields -4 - 100 = -104, the second way to defer a value besides SQL_DATA_AT_EXEC.
    SQLLEN atExec2 = SQL_LEN_DATA_AT_EXEC(4);
    ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, 20, token1, 0, &atExec1), SQL_SUCCESS);
    ASSERT_EQ(bind(2, SQL_C_LONG, SQL_INTEGER, 4, &number, 0, &atExec2), SQL_SUCCESS);
    ASSERT_EQ(rcApiExecute(stmt), SQL_NEED_DATA);
    // Pieces are taken only once a token is out.
    EXPECT_EQ(rcApiPutData(stmt, const_cast<char*>("x"), 1), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1010");
    // Nothing can be read before the statement ran.
    EXPECT_EQ(rcApiFetch(stmt), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1010");

    SQLPOINTER token = nullptr;
    ASSERT_EQ(rcApiParamData(stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, token1);
    // Each value needs at least one piece before the next token.
    EXPECT_EQ(rcApiParamData(stmt, &token), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1010");
    ASSERT_EQ(rcApiPutData(stmt, const_cast<char*>("Pelorinth"), SQL_NTS), SQL_SUCCESS);
    // The length 5 takes " ODBC" and leaves out "xx". Joined to the 9 characters before it, the
    // value has 14 of the 20 allowed.
    ASSERT_EQ(rcApiPutData(stmt, const_cast<char*>(" ODBCxx"), 5), SQL_SUCCESS);
    ASSERT_EQ(rcApiParamData(stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, &number);
    int32_t value = 4711;
    // The length 0 does not matter for a fixed-size C type: the whole integer is taken, as the
    // 4711 read back below shows.
    ASSERT_EQ(rcApiPutData(stmt, &value, 0), SQL_SUCCESS);
    // A fixed-size value comes in one piece.
    EXPECT_EQ(rcApiPutData(stmt, &value, 0), SQL_ERROR);
    EXPECT_EQ(onlyState(), "22003");
    // No value is left to ask for, so this call runs the statement and returns the result of the
    // execution.
    ASSERT_EQ(rcApiParamData(stmt, &token), SQL_SUCCESS);
    EXPECT_EQ(converted(0), "Pelorinth ODBC");
    DynParam* second = rcParamGet(stmt, 1);
    ASSERT_NE(second, nullptr);
    int32_t got = 0;
    std::memcpy(&got, second->value, sizeof got);
    EXPECT_EQ(got, 4711);
    // The statement ran: its rows can be read, and no value is awaited any more.
    EXPECT_EQ(stmt->state, kStmtCursorOpen);
    EXPECT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(rcApiParamData(stmt, &token), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1010");
}

TEST_F(ParamsTest, ANullPieceEndsTheValue) {
    prepareWithMarkers(1);
    char token1[4] = "t1";
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, 20, token1, 0, &atExec), SQL_SUCCESS);
    ASSERT_EQ(rcApiExecute(stmt), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(rcApiParamData(stmt, &token), SQL_NEED_DATA);
    // NULL counts as the piece a value needs, so SQLParamData may move on, but nothing can be
    // appended to it.
    ASSERT_EQ(rcApiPutData(stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    EXPECT_EQ(rcApiPutData(stmt, const_cast<char*>("late"), 4), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1010");
    ASSERT_EQ(rcApiParamData(stmt, &token), SQL_SUCCESS);
    EXPECT_EQ(converted(0), "(null)");
}

TEST_F(ParamsTest, ClosingTheStatementGivesUpTheAwaitedValues) {
    prepareWithMarkers(1);
    char token1[4] = "t1";
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, 20, token1, 0, &atExec), SQL_SUCCESS);
    ASSERT_EQ(rcApiExecute(stmt), SQL_NEED_DATA);
    // Executing again while values are awaited is a sequence error; the wait has to be completed
    // or closed first.
    EXPECT_EQ(rcApiExecute(stmt), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1010");
    ASSERT_EQ(rcApiFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    SQLPOINTER token = nullptr;
    EXPECT_EQ(rcApiParamData(stmt, &token), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1010");
    // Closing kept the prepared query and the binding, so execution asks for the value afresh and
    // the token must be fetched again before any piece.
    EXPECT_EQ(rcApiExecute(stmt), SQL_NEED_DATA);
    ASSERT_EQ(rcApiParamData(stmt, &token), SQL_NEED_DATA);
    ASSERT_EQ(rcApiPutData(stmt, const_cast<char*>("again"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(rcApiParamData(stmt, &token), SQL_SUCCESS);
    EXPECT_EQ(converted(0), "again");
}

TEST_F(ParamsTest, ACollectedValueMayNotOutgrowItsColumn) {
    prepareWithMarkers(1);
    char token1[4] = "t1";
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, 6, token1, 0, &atExec), SQL_SUCCESS);
    ASSERT_EQ(rcApiExecute(stmt), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(rcApiParamData(stmt, &token), SQL_NEED_DATA);
    ASSERT_EQ(rcApiPutData(stmt, const_cast<char*>("abcd"), 4), SQL_SUCCESS);
    // 4 + 3 = 7 characters exceed the size of 6, so the whole piece is refused and none of it is
    // kept. The value stays open with "abcd", and the next piece brings it to exactly 6.
    EXPECT_EQ(rcApiPutData(stmt, const_cast<char*>("efg"), 3), SQL_ERROR);
    EXPECT_EQ(onlyState(), "22001");
    ASSERT_EQ(rcApiPutData(stmt, const_cast<char*>("ef"), 2), SQL_SUCCESS);
    ASSERT_EQ(rcApiParamData(stmt, &token), SQL_SUCCESS);
    EXPECT_EQ(converted(0), "abcdef");
}

TEST_F(ParamsTest, MarkersAreCountedAndDescribedAsRecorded) {
    SQLSMALLINT count = -1;
    ASSERT_EQ(rcApiNumParams(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    prepareWithMarkers(2);
    ASSERT_EQ(rcApiNumParams(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    SQLSMALLINT type = 0, scale = -1, nullable = -1;
    SQLULEN size = 0;
    // With no descriptions recorded at all the answer is S1000, even for a valid marker number.
    EXPECT_EQ(rcApiDescribeParam(stmt, 1, &type, &size, &scale, &nullable), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1000");
    EXPECT_EQ(texts(),
              std::vector<std::string>{"Parameter description is not supported by data source."});

    // The compiler recorded the first marker only.
    stmt->paramDescs = rcListCreate(8, sizeof(ParamDesc), 0, 0);
    ParamDesc desc{};
    uint32_t index = 0;
    ASSERT_EQ(rcTypeFind(con, 1, SQL_INTEGER, &index), 0);
    // The description stores a position in the connection's type table, not the SQL type itself;
    // SQLDescribeParam turns it back into SQL_INTEGER.
    desc.typeIndex = index;
    desc.precision = 10;
    desc.attributes = kTypeNullableKnown | kTypeNullable;
    ASSERT_EQ(rcListAppend(stmt->paramDescs, &desc), kListOk);
    ASSERT_EQ(rcApiDescribeParam(stmt, 1, &type, &size, &scale, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_INTEGER);
    EXPECT_EQ(size, 10u);
    // The 0 comes from the zero-initialised description. The variable started at -1, so this also
    // shows that the call wrote it.
    EXPECT_EQ(scale, 0);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    // 0 lies before the first marker, 2 is a marker of the statement without a recorded
    // description, and 3 is beyond both. Once a list exists, all three count as bad numbers.
    for (SQLUSMALLINT ipar : {0, 2, 3}) {
        EXPECT_EQ(rcApiDescribeParam(stmt, ipar, &type, &size, &scale, &nullable), SQL_ERROR);
        EXPECT_EQ(onlyState(), "S1093") << ipar;
    }
}

}  // namespace
