// SQLBindCol, SQLFetch and SQLGetData over a built result: long values in pieces (text, and
// binary as bytes and as hexadecimal text), NULL indicators, the column length limit, bound
// columns and the column-number checks.
#include "odbc/fetch.h"

#include "odbc/catalog_result.h"
#include "odbc/options.h"
#include "tests/odbc/credits_fixture.h"

namespace {

// Gives the tests a result whose fourth column they control. openResult runs the real credits
// query and redefines its columns, setValue fills the fourth slot, a fetch makes a row current,
// and pieces reads the value back in parts. The order matters: setValue needs the slots openResult
// defined, and pieces needs a current row.
class FetchTest : public CreditsFixture {
protected:
    // The credits result with a fourth column of the type whose value tests set.
    void openResult(int16_t sqlType, uint16_t length) {
        ASSERT_EQ(execDirect(kCreditsQuery), SQL_SUCCESS);
        // The first three columns stay texts for the credits rows to fill; only the type and
        // length of the fourth vary.
        const CatalogColumnSpec specs[4] = {{SQL_CHAR, 40},
                                            {SQL_CHAR, 40},
                                            {SQL_CHAR, 100},
                                            {static_cast<uint16_t>(sqlType), length}};
        // Replaces the columns of the query just run while its cursor remains open. The result is
        // marked as the credits source afterwards, so that fetches go on delivering the credits
        // rows.
        ASSERT_EQ(rcCatDefineColumns(stmt, 4, 4, specs), 0);
        rcStmtSetResultKind(stmt, kFetchSourceCredits);
    }
    // Sets the fourth column's value for the rows that follow (null: NULL).
    void setValue(const std::string* value) {
        // Slots count from 0 and ODBC columns from 1, so slot 3 is column 4. Fetching leaves this
        // slot alone, which is why one value serves several rows.
        CatalogValueSlot& slot = stmt->catalog.slots[3];
        if (!value) {
            // A length of -1 marks NULL; the buffer then doesn't matter.
            slot.length = -1;
            return;
        }
        // Strictly less, because the terminator needs a byte too: 300 characters take a buffer of
        // at least 301.
        ASSERT_LT(value->size(), slot.bufferSize);
        std::memcpy(slot.buffer, value->data(), value->size());
        slot.buffer[value->size()] = '\0';
        // The length leaves out the terminator. It is stored separately because binary values
        // can't be measured by looking for a zero byte.
        slot.length = static_cast<int32_t>(value->size());
    }
    struct Piece {
        SQLRETURN rc;
        SQLLEN indicator;
        std::string data;
    };
    // SQLGetData on column 4 until it answers anything but success with information.
    std::vector<Piece> pieces(SQLSMALLINT cType, SQLLEN bufferLength) {
        std::vector<Piece> out;
        // The bound stops the test if the driver never reports the last piece.
        for (int i = 0; i < 20; ++i) {
            // Filled with a byte that is not zero, so a terminator found later was written by the
            // driver. The driver is told one byte less than is allocated.
            std::vector<char> buffer(static_cast<size_t>(bufferLength) + 1, '\x7f');
            // A value no test expects, so an indicator that was not written is noticed.
            SQLLEN indicator = 12345;
            SQLRETURN rc = rcApiGetData(stmt, 4, cType, buffer.data(), bufferLength, &indicator);
            size_t n = 0;
            if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
                // The indicator gives what remained before the call, not what was delivered. Text
                // is therefore measured by its terminator, and other types by the smaller of
                // indicator and buffer: with 10 bytes left and a buffer of 4 that is 4, with 2
                // left it is 2.
                if (cType == SQL_C_CHAR)
                    n = std::strlen(buffer.data());
                else
                    n = static_cast<size_t>(
                        std::min<SQLLEN>(indicator == SQL_NULL_DATA ? 0 : indicator, bufferLength));
            }
            out.push_back({rc, indicator, std::string(buffer.data(), n)});
            // The piece is stored before this check, so the last element holds the answer that
            // ended the reading, whether success, no data or an error.
            if (rc != SQL_SUCCESS_WITH_INFO) break;
            EXPECT_EQ(states(), std::vector<std::string>{"01004"});
            EXPECT_EQ(texts(), std::vector<std::string>{"Data truncated column 4."});
        }
        return out;
    }
    static std::string joined(const std::vector<Piece>& ps) {
        std::string s;
        for (const Piece& p : ps) s += p.data;
        return s;
    }
};

// The pattern repeats every 26 characters while the pieces are 99 long, so they start at different
// letters (a, v, q, l) and a lost or repeated piece changes the joined text.
std::string letters(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

TEST_F(FetchTest, ALongTextComesInPiecesOfTheBufferLessItsTerminator) {
    openResult(SQL_LONGVARCHAR, 300);
    const std::string value = letters(300);
    setValue(&value);
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    // A buffer of 100 carries 99 characters and a terminator: 300 leaves 201, then 102, then 3,
    // and the fourth piece fits.
    std::vector<Piece> got = pieces(SQL_C_CHAR, 100);
    ASSERT_EQ(got.size(), 4u);
    const SQLRETURN rcs[] = {SQL_SUCCESS_WITH_INFO, SQL_SUCCESS_WITH_INFO, SQL_SUCCESS_WITH_INFO,
                             SQL_SUCCESS};
    const SQLLEN totals[] = {300, 201, 102, 3};  // what remains, as ODBC reports it
    const size_t sizes[] = {99, 99, 99, 3};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].rc, rcs[i]) << i;
        EXPECT_EQ(got[i].indicator, totals[i]) << i;
        EXPECT_EQ(got[i].data.size(), sizes[i]) << i;
    }
    EXPECT_EQ(joined(got), value);
    char buffer[100];
    SQLLEN indicator = 0;
    // The last piece answered success; one more call on the same row finds nothing left.
    EXPECT_EQ(rcApiGetData(stmt, 4, SQL_C_CHAR, buffer, sizeof buffer, &indicator),
              SQL_NO_DATA_FOUND);
    // The next row starts the value afresh.
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(joined(pieces(SQL_C_CHAR, 100)), value);
}

TEST_F(FetchTest, BinaryValuesComeInPiecesOfBytesAndOfHexadecimalText) {
    openResult(SQL_BINARY, 10);
    const std::string value("\x01\x23\x45\x67\x89\xab\xcd\xef\x10\xff", 10);
    setValue(&value);
    // Ten bytes through a 4-byte buffer come as 4, 4 and 2, with 10, 6 and 2 remaining. As
    // hexadecimal text they are 20 digits; a 7-byte buffer holds 6 digits and the terminator, so
    // 20, 14, 8 and 2 remain.
    struct Case {
        SQLSMALLINT cType;
        SQLLEN buffer;
        std::vector<SQLLEN> indicators;
        std::string whole;
    } cases[] = {
        {SQL_C_BINARY, 4, {10, 6, 2}, value},
        {SQL_C_CHAR, 7, {20, 14, 8, 2}, "0123456789ABCDEF10FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cType);
        // The case before has read its value to the end, so each one needs a row of its own.
        ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
        std::vector<Piece> got = pieces(c.cType, c.buffer);
        ASSERT_EQ(got.size(), c.indicators.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].indicator, c.indicators[i]) << i;
        EXPECT_EQ(got.back().rc, SQL_SUCCESS);
        EXPECT_EQ(joined(got), c.whole);
    }
}

TEST_F(FetchTest, NullGivesAnEmptyTextAndTheNullIndicatorOnce) {
    openResult(SQL_LONGVARCHAR, 300);
    setValue(nullptr);
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    // Prefilled, so that the empty string below proves a terminator was written for NULL.
    char text[8] = "xxxxxxx";
    SQLLEN indicator = 0;
    EXPECT_EQ(rcApiGetData(stmt, 4, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS);
    EXPECT_EQ(indicator, SQL_NULL_DATA);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(rcApiGetData(stmt, 4, SQL_C_CHAR, text, sizeof text, &indicator), SQL_NO_DATA_FOUND);
    // Bound, the indicator says NULL on every row.
    SQLLEN bound = 0;
    char boundText[16];
    ASSERT_EQ(rcApiBindCol(stmt, 4, SQL_C_CHAR, boundText, sizeof boundText, &bound), SQL_SUCCESS);
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(bound, SQL_NULL_DATA);
    EXPECT_STREQ(boundText, "");
}

TEST_F(FetchTest, TheColumnLengthLimitEndsAValueWithoutTruncation) {
    // Set before the query runs, so the limit is in force when the result is opened.
    ASSERT_EQ(rcApiSetStmtOption(stmt, SQL_MAX_LENGTH, 10), SQL_SUCCESS);
    openResult(SQL_LONGVARCHAR, 300);
    const std::string value = letters(300);
    setValue(&value);
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    std::vector<Piece> got = pieces(SQL_C_CHAR, 100);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rc, SQL_SUCCESS);
    // The indicator reports the limited length and not the 300 characters stored, so the
    // application sees a complete value of 10 and no 01004.
    EXPECT_EQ(got[0].indicator, 10);
    EXPECT_EQ(got[0].data, value.substr(0, 10));
    // In small pieces the limit still holds.
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    // A buffer of 5 carries 4 characters, so the 10 arrive as 4, 4 and 2.
    got = pieces(SQL_C_CHAR, 5);
    EXPECT_EQ(joined(got), value.substr(0, 10));
    EXPECT_EQ(got.back().rc, SQL_SUCCESS);
}

TEST_F(FetchTest, BoundColumnsAreFilledByEveryFetch) {
    openResult(SQL_LONGVARCHAR, 300);
    const std::string value = letters(300);
    setValue(&value);
    char name[41] = "";
    char desc[301] = "";
    SQLLEN nameLength = 0;
    SQLLEN descLength = 0;
    // One binding lasts for all following fetches; nothing is bound again between the first two
    // rows.
    ASSERT_EQ(rcApiBindCol(stmt, 1, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
    ASSERT_EQ(rcApiBindCol(stmt, 4, SQL_C_CHAR, desc, sizeof desc, &descLength), SQL_SUCCESS);
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    EXPECT_STREQ(name, "Pelorinth ODBC Driver");
    EXPECT_EQ(nameLength, 21);
    EXPECT_EQ(desc, value);
    EXPECT_EQ(descLength, 300);
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    EXPECT_STREQ(name, "Driver core");
    // A bound column is not read with SQLGetData; unbound, it is, from the next row on.
    char buffer[64];
    SQLLEN length = 0;
    EXPECT_EQ(rcApiGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1002");
    // A null buffer removes the binding.
    ASSERT_EQ(rcApiBindCol(stmt, 1, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
    // The fetch already delivered this row's value into the bound buffer, so nothing of it is left
    // to read although the column is now unbound.
    EXPECT_EQ(rcApiGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_NO_DATA_FOUND);
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(rcApiGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_STREQ(buffer, "CRM data layer");
    // A bound buffer too small is filled as far as it goes, and says so.
    char small[5];
    // Four characters and the terminator fit. The indicator still gives the full length of 5, from
    // which an application can tell how much it missed.
    ASSERT_EQ(rcApiBindCol(stmt, 2, SQL_C_CHAR, small, sizeof small, &length), SQL_SUCCESS);
    EXPECT_EQ(rcApiFetch(stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(small, "File");
    EXPECT_EQ(length, 5);  // "Files"
}

TEST_F(FetchTest, ColumnNumbersOutsideTheResultAreRefused) {
    openResult(SQL_LONGVARCHAR, 300);
    char buffer[8];
    SQLLEN length = 0;
    ASSERT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(rcApiGetData(stmt, 5, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1002");
    // No bookmarks: column 0 is no column.
    EXPECT_EQ(rcApiGetData(stmt, 0, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1002");
    // Binding column 0 has a state of its own, S1C00, where reading it gives S1002.
    EXPECT_EQ(rcApiBindCol(stmt, 0, SQL_C_BOOKMARK, buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1C00");
    // A binding beyond the result fails the next fetch.
    ASSERT_EQ(rcApiBindCol(stmt, 5, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_EQ(rcApiFetch(stmt), SQL_ERROR);
    EXPECT_EQ(onlyState(), "S1002");
    // Removing the binding is enough to recover: the failed fetch did not close the cursor.
    ASSERT_EQ(rcApiBindCol(stmt, 5, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rcApiFetch(stmt), SQL_SUCCESS);
}

}  // namespace
