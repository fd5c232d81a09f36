// Dynamic parameters and statement values: the type check of a binding against its marker,
// the copy of a bound value (pool piece, block of its own, long data, NULL, data at
// execution), the reads through the converter with their warnings and refusals, the pieces
// of data at execution, and the value pool with its backup pools.
#include "values/dynamic_params.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "compiler/statement.h"
#include "odbc/bound_params.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/engine_services.h"
#include "odbc/tam/tam.h"
#include "values/converter.h"
#include "values/statement_values.h"
#include "values/type_table.h"

namespace {

struct Diag {
    uint32_t id;
    std::string text;
};

// A routine that stands in for a converter cell: records what it was handed and answers as
// told, so that the parameter code's own part is seen apart from the converter families.
struct Probe {
    int calls = 0;
    std::string text;  // the character source as the routine read it
    int32_t destinationLength = 0;
    int16_t precision = 0, scale = 0;
    std::vector<uint8_t> reply;
    int16_t result = kCnvResultOk;
};
// Global because probe() is registered as a plain function and has no argument through which a
// test could pass its own state. SetUp replaces it, so nothing recorded in one test reaches the
// next.
Probe gProbe;

// Has the signature of a converter routine. It copies the whole reply without comparing it to
// destinationLength, so a test must keep the reply no larger than the destination it reads into.
int16_t probe(const void* source, int16_t sourceCode, int32_t, void* destination, int16_t,
              int32_t destinationLength, int16_t precision, int16_t scale, int32_t* outLength) {
    ++gProbe.calls;
    // Reads up to the first NUL, so the recorded text also shows whether the parameter code
    // terminated its copy of the value.
    if (sourceCode == kCnvClassChar) gProbe.text = static_cast<const char*>(source);
    gProbe.destinationLength = destinationLength;
    gProbe.precision = precision;
    gProbe.scale = scale;
    // The reply and its length are delivered whatever the result code says. That lets a test see
    // what the caller does with output that arrives together with an error.
    std::memcpy(destination, gProbe.reply.data(), gProbe.reply.size());
    *outLength = static_cast<int32_t>(gProbe.reply.size());
    return gProbe.result;
}

// Plays the server's list of data types. Rows count from 1, so row 1 yields kListed[0] and row 9
// the last entry; row 10 answers -1603, after which the build in SetUp is still expected to
// succeed.
int32_t fetchTypes(void*, uint32_t row, TamTypeRow* out) {
    static const int16_t kListed[] = {kDrmColChar,   kDrmColInteger, kDrmColDouble,
                                      kDrmColDate,   kDrmColTime,    kDrmColTimestamp,
                                      kDrmColBinary, kDrmColBit,     kDrmColNumeric};
    if (row > sizeof kListed / sizeof kListed[0]) return -1603;
    *out = TamTypeRow{};
    out->type = kListed[row - 1];
    out->name = "T";
    out->attributes = 0x2;
    out->precision = out->type == kDrmColNumeric ? 38 : 254;
    out->localName = "T";
    return 0;
}

// Holds a bare connection and statement, filled in field by field with no server behind them. A
// typical test types a record with marker(), binds a value with bind(), lets rcParamCopyBound take
// it into the record and reads it back with rcParamFetchValue. Messages collect on the statement
// until diags() drains them.
class DynamicParams : public ::testing::Test {
protected:
    void SetUp() override {
        gProbe = Probe{};
        ASSERT_EQ(rcDiagCreate(&con.diag), 0);
        ASSERT_EQ(rcTypeTableBuildFrom(&con, fetchTypes, nullptr), 0);
        ASSERT_EQ(rcDiagCreate(&stmt.diag), 0);
        stmt.connection = &con;
        // Distinctive values, so that a read into an exact numeric type can be recognised by the
        // 20 and 4 that reach the probe.
        stmt.decimalPrecision = 20;
        stmt.decimalScale = 4;
        ASSERT_EQ(rcCnvInit(), 0);
    }
    void TearDown() override {
        rcCnvTerm();
        // The records go before the pools, because a record's value may be a piece of the
        // statement's value pool.
        rcParamFreeAll(&stmt);
        // The list exists only in tests that called bind().
        if (stmt.boundParams) rcListDestroy(stmt.boundParams);
        // One test has already dropped the pools itself, so this call also has to cope with
        // handles that are 0.
        rcValFreePools(&stmt);
        rcDiagDestroy(&stmt.diag);
        rcFree(con.typeTable);
        rcDiagDestroy(&con.diag);
    }

    // Binds parameter number (1-based) as the execute path leaves it: value measured, NULL
    // flag set from the indicator.
    BoundParameter& bind(uint16_t number, int16_t cType, int16_t sqlType, const void* value,
                         uint32_t length, SQLLEN* indicator = nullptr) {
        // Created at the first binding, so a test that never binds runs with no list at all.
        if (!stmt.boundParams) stmt.boundParams = rcListCreate(5, sizeof(BoundParameter), 0, 0);
        BoundParameter b{};
        b.number = number;
        b.paramType = SQL_PARAM_INPUT;
        b.cType = cType;
        b.sqlType = sqlType;
        // Both pointers start out equal. A test of data at execution separates them afterwards:
        // value then leads to the collected bytes and appValue to the application's token. The
        // const_cast lets string literals be bound, so nothing may write through these pointers.
        b.value = b.appValue = const_cast<void*>(value);
        b.indicator = indicator;
        b.valueLength = length;
        b.isNull = indicator && *indicator == SQL_NULL_DATA;
        b.flags = kBoundParamBound;
        // The list keeps its own copy of the local b, and binding the same number again replaces
        // the entry. The reference returned below points into the list, which is why callers can
        // still change flags, scale or type through it before the copy is made.
        EXPECT_EQ(rcListSet(stmt.boundParams, &b, number - 1u), 0);
        return *static_cast<BoundParameter*>(rcListAt(stmt.boundParams, number - 1u));
    }
    // The record of a marker typed as markerType.
    DynParam* marker(uint16_t index, int16_t markerType) {
        // The index here counts from 0 while bind() counts from 1: marker(1, ...) and bind(2, ...)
        // speak of the same parameter, and messages call it number 2.
        DynParam* d = nullptr;
        EXPECT_EQ(rcParamGetOrCreate(&stmt, index, &d), 0);
        // EXPECT_EQ does not end the function, so a failed creation must not be followed by a
        // write through null.
        if (d) d->markerType = markerType;
        return d;
    }
    // Returns the statement's messages in the order they were posted and clears them, so the next
    // call sees just what came later. The texts are copied into strings first because the records
    // do not outlive the clearing.
    std::vector<Diag> diags() {
        std::vector<Diag> out;
        for (uint32_t i = 0; i < rcListCount(stmt.diag.records); ++i) {
            auto* r = static_cast<rcDiagRecord*>(rcListAt(stmt.diag.records, i));
            out.push_back({r->messageId, r->text ? r->text : ""});
        }
        rcClearErrors(nullptr, nullptr, &stmt);
        return out;
    }
    // Puts the probe into both routine slots of the conversion from a to b. A failed ASSERT leaves
    // this helper only; the test itself carries on.
    void useProbe(int16_t a, int16_t b) { ASSERT_EQ(rcCnvRegister(a, b, probe, probe), 0); }

    Connection con;
    Statement stmt;
};

}  // namespace

TEST_F(DynamicParams, BoundTypeMustSuitTheMarkerType) {
    struct Case {
        int16_t markerType, boundType;
        bool accepted;
    };
    const Case cases[] = {
        {SQL_INTEGER, SQL_DATE, true},  // a number stands for a day
        {SQL_INTEGER, SQL_BINARY, false},
        {SQL_DATE, SQL_TIMESTAMP, true},
        {SQL_TIMESTAMP, SQL_DOUBLE, true},
        {SQL_BIT, SQL_CHAR, true},
        {SQL_BIT, SQL_DATE, false},      // BIT is numeric but no day number
        {SQL_DECIMAL, SQL_DATE, false},  // nor is an exact value
        {kEngineNumeric, SQL_INTEGER, true},
        {SQL_TINYINT, SQL_SMALLINT, true},
        {SQL_TIME, SQL_TIME, true},
        {SQL_TIME, SQL_TIMESTAMP, false},
        {SQL_VARCHAR, SQL_CHAR, true},
        {SQL_LONGVARCHAR, SQL_CHAR, false},  // long text only with long text
        {SQL_LONGVARCHAR, SQL_LONGVARCHAR, true},
        {SQL_CHAR, SQL_INTEGER, false},
        {kParamTypeUnknown, SQL_BINARY, true},
        {SQL_BINARY, kParamTypeUnknown, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.markerType) + " bound as " + std::to_string(c.boundType));
        // This check works on the two type codes alone and needs neither a record nor a binding.
        // The index 2 serves just the message, which counts from 1 and so says #3.
        EXPECT_EQ(rcParamCheckCompatible(&stmt, 2, c.markerType, c.boundType), c.accepted ? 0 : -1);
        std::vector<Diag> d = diags();
        if (c.accepted) {
            EXPECT_TRUE(d.empty());
        } else {
            ASSERT_EQ(d.size(), 1u);
            EXPECT_EQ(d[0].id, 11423u);
            EXPECT_EQ(d[0].text, "Dynamic parameter #3 type mismatch.");
        }
    }
}

TEST_F(DynamicParams, TypeCheckOfABindingSeesOnlyTypedRecords) {
    // Without records there is nothing to check.
    EXPECT_EQ(rcParamCheckType(&stmt, 7, SQL_C_CHAR, SQL_BINARY), 0);
    // Creating index 1 also creates index 0 as an untyped filler, which gives the test one record
    // of each kind.
    marker(1, SQL_INTEGER);
    // Record 0 was padded in and never typed; record 1 is an INTEGER marker.
    EXPECT_EQ(rcParamCheckType(&stmt, 0, SQL_C_BINARY, SQL_BINARY), 0);
    EXPECT_EQ(rcParamCheckType(&stmt, 1, SQL_C_CHAR, SQL_DATE), 0);
    EXPECT_TRUE(diags().empty());
    // Reduces a refusal to its text, and yields "?" unless the call returned -1 and posted exactly
    // one message with id 11423. The check has already run when the lambda starts, since its
    // result is the argument, so diags() finds its message.
    auto textOf = [this](int16_t rc) {
        std::vector<Diag> d = diags();
        return rc == -1 && d.size() == 1 && d[0].id == 11423 ? d[0].text : std::string("?");
    };
    EXPECT_EQ(textOf(rcParamCheckType(&stmt, 1, SQL_C_CHAR, SQL_BINARY)),
              "Dynamic parameter #2 type mismatch.");
    // Beyond the records.
    EXPECT_EQ(textOf(rcParamCheckType(&stmt, 2, SQL_C_CHAR, SQL_CHAR)),
              "Dynamic parameter #3 type mismatch.");
    // The same rule applied to a record instead of an index. An unknown type on either side
    // passes: first as the type bound to an INTEGER marker, then as the type of the padded record
    // 0.
    EXPECT_EQ(rcParamCheckFor(&stmt, rcParamGet(&stmt, 1), SQL_BINARY), -1);
    EXPECT_EQ(rcParamCheckFor(&stmt, rcParamGet(&stmt, 1), kParamTypeUnknown), 0);
    EXPECT_EQ(rcParamCheckFor(&stmt, rcParamGet(&stmt, 0), SQL_BINARY), 0);
}

TEST_F(DynamicParams, RecordsArePaddedNumberedAndStayInPlace) {
    DynParam* third = marker(2, SQL_CHAR);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(stmt.currentParam, -1);
    // Asking for index 2 on an empty list makes records 0, 1 and 2.
    EXPECT_EQ(rcListCount(stmt.dynParams), 3u);
    EXPECT_EQ(third->number, 3);
    // Two flags are set so that the later request can show that it clears one and leaves the
    // other.
    third->flags = kParamStreamed | kParamNoValue;
    // The padded record takes its number when its marker asks for it; a record keeps its
    // address as the list grows, and asking again clears only the piecewise flag.
    DynParam* first = nullptr;
    ASSERT_EQ(rcParamGetOrCreate(&stmt, 0, &first), 0);
    EXPECT_EQ(first->number, 1);
    // Grows the list to 41 records, indexes 0 to 40, so that index 41 below is the first one past
    // the end.
    marker(40, SQL_CHAR);
    DynParam* again = nullptr;
    ASSERT_EQ(rcParamGetOrCreate(&stmt, 2, &again), 0);
    EXPECT_EQ(again, third);
    EXPECT_EQ(again->flags, kParamNoValue);
    EXPECT_EQ(rcParamGet(&stmt, 41), nullptr);
}

TEST_F(DynamicParams, ValuesLiveInPoolPiecesOrBlocksOfTheirOwn) {
    struct Case {
        int16_t cType, sqlType;
        uint32_t length;
        uint32_t heapOwned;
        uint8_t tag;  // of a statement value; 0 for a block of the record's own
    };
    // The limits show in the lengths. A statement value can hold 65535 bytes, but a binding of
    // 65535 bytes already gets a block of its own while 65534 still fits, so the copy takes more
    // room than the bare data. Long data gets its own block even at 40 bytes.
    const Case cases[] = {
        {SQL_C_CHAR, SQL_CHAR, 100, 0, kValTagPool},
        {SQL_C_CHAR, SQL_CHAR, 300, 0, kValTagBlock},
        {SQL_C_BINARY, SQL_BINARY, 65534, 0, kValTagBlock},
        {SQL_C_BINARY, SQL_BINARY, 65535, 1, 0},  // beyond what a statement value holds
        {SQL_C_CHAR, SQL_CHAR, 200000, 1, 0},
        {SQL_C_CHAR, SQL_LONGVARCHAR, 40, 1, 0},  // long data
        {SQL_C_CHAR, SQL_CHAR, 10, 0, kValTagPool},
    };
    // One record serves all cases, so each copy also has to replace a value kept in a different
    // kind of storage, down to the last case, which returns from a block of the record's own to a
    // pool piece.
    DynParam* d = marker(0, kParamTypeUnknown);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<char> value(c.length);
        // A running pattern instead of one repeated byte, so that a shifted or partly copied value
        // fails the comparison.
        for (uint32_t i = 0; i < c.length; ++i) value[i] = static_cast<char>('a' + i % 26);
        bind(1, c.cType, c.sqlType, value.data(), c.length);
        ASSERT_EQ(rcParamCopyBound(&stmt, 0), 0);
        ASSERT_NE(d->value, nullptr);
        EXPECT_EQ(d->heapOwned, c.heapOwned);
        // The tag is asked for just when the value is a statement value; a block of the record's
        // own is recognised by heapOwned instead.
        if (c.tag) {
            EXPECT_EQ(rcValTag(d->value), c.tag);
        }
        EXPECT_EQ(d->length, c.length);
        EXPECT_EQ(std::memcmp(d->value, value.data(), c.length), 0);
        if (c.cType == SQL_C_CHAR) {
            // The source vector has no terminator and ends at its last character, so the NUL must
            // be added by the copy. It is not counted in d->length.
            EXPECT_EQ(d->value[c.length], '\0');
        }
        EXPECT_EQ(d->cType, c.cType);
        EXPECT_EQ(d->sqlType, c.sqlType);
        EXPECT_EQ(d->flags, 0);
    }
    EXPECT_TRUE(diags().empty());
}

TEST_F(DynamicParams, CopyRefusesWhatCannotBeCopied) {
    int32_t v = 5;
    marker(0, SQL_INTEGER);
    // The first refusal: a negative scale, reported as 5151 although the types agree.
    bind(1, SQL_C_LONG, SQL_INTEGER, &v, 4).scale = -1;
    EXPECT_EQ(rcParamCopyBound(&stmt, 0), -1);
    // Binding number 1 again starts from a fresh entry with scale 0, so what is refused now is the
    // binary type against the INTEGER marker.
    bind(1, SQL_C_CHAR, SQL_BINARY, "ab", 2);
    EXPECT_EQ(rcParamCopyBound(&stmt, 0), -1);
    // Index 3 lies beyond the single binding in the list; the message counts from 1 and names
    // parameter 4.
    EXPECT_EQ(rcParamCopyBound(&stmt, 3), -1);  // never bound
    std::vector<Diag> d = diags();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].id, 5151u);
    EXPECT_EQ(d[1].id, 11423u);
    EXPECT_EQ(d[2].id, 5163u);
    EXPECT_EQ(d[2].text, "SQLBindParameter has not been called for parameter #4.");
}

TEST_F(DynamicParams, NullValuesReadAsNullInEveryType) {
    SQLLEN nullData = SQL_NULL_DATA;
    // One byte, although the binding claims 5000: a copy that followed this pointer would run far
    // past the array.
    char token[1] = {'x'};
    DynParam* d = marker(0, SQL_CHAR);
    // A NULL value; a data-at-execution value whose pieces have not come (its pointer is the
    // application's token, which must not be read); an output-only binding.
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        BoundParameter& b =
            bind(1, SQL_C_CHAR, SQL_CHAR, token, 5000, variant == 0 ? &nullData : nullptr);
        // The flag for a delivered piece, kBoundParamPiecePut, is left out; that is what makes
        // this value read as NULL. The next test sets both flags and gets a value.
        if (variant == 1) b.flags |= kBoundParamAtExec;
        if (variant == 2) b.paramType = SQL_PARAM_OUTPUT;
        ASSERT_EQ(rcParamCopyBound(&stmt, 0), 0);
        const int16_t types[] = {SQL_CHAR,      SQL_INTEGER,    SQL_DOUBLE, SQL_DATE,
                                 SQL_TIMESTAMP, kEngineNumeric, SQL_BINARY};
        for (int16_t type : types) {
            alignas(8) uint8_t buffer[64];
            // Starting values that no correct answer would have, so the checks prove that the read
            // wrote both outputs.
            uint32_t isNull = 7, length = 9;
            EXPECT_EQ(rcParamFetchValue(&stmt, d, buffer, sizeof buffer, type, &isNull, &length),
                      0);
            EXPECT_EQ(isNull, 1u);
            EXPECT_EQ(length, 0u);
        }
    }
    EXPECT_TRUE(diags().empty());
}

TEST_F(DynamicParams, CollectedDataAtExecutionValueIsRead) {
    useProbe(SQL_CHAR, SQL_INTEGER);
    // The four bytes of the integer 42, lowest byte first, as the little-endian int32_t read below
    // expects.
    gProbe.reply = {42, 0, 0, 0};
    char collected[] = "42";
    char token[1] = {'t'};
    // The ODBC macro turns 2 into -102. That differs from SQL_NULL_DATA, so bind() does not mark
    // the value as NULL.
    SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(2);
    DynParam* d = marker(0, SQL_INTEGER);
    BoundParameter& b = bind(1, SQL_C_CHAR, SQL_INTEGER, collected, 2, &atExec);
    // Separates the token from the collected bytes. The probe's text then tells which pointer was
    // followed: it must be "42", not the token.
    b.appValue = token;
    b.flags |= kBoundParamAtExec | kBoundParamPiecePut;
    // Takes the place of rcParamCopyBound here and leaves the record ready to be read.
    ASSERT_EQ(rcParamConvertScale(&stmt, 0), 0);
    int32_t out = 0;
    uint32_t isNull = 1, length = 0;
    ASSERT_EQ(rcParamFetchValue(&stmt, d, &out, sizeof out, SQL_INTEGER, &isNull, &length), 0);
    EXPECT_EQ(isNull, 0u);
    EXPECT_EQ(gProbe.text, "42");
    EXPECT_EQ(out, 42);
    EXPECT_EQ(length, 4u);
}

TEST_F(DynamicParams, ReadsHandTheConverterTheValueAndMapItsAnswers) {
    useProbe(SQL_CHAR, SQL_INTEGER);
    useProbe(SQL_CHAR, kEngineNumeric);
    useProbe(SQL_CHAR, SQL_BINARY);
    struct Case {
        int16_t target;
        int16_t result;
        int16_t answer;
        uint32_t message;
        const char* text;
    };
    // How converter results become answers: a loss is a warning, 1, and the value still arrives;
    // the range, bad character and not-built results become -1. Range and bad character share
    // their wording and differ in the message id.
    const Case cases[] = {
        {SQL_INTEGER, kCnvResultOk, 0, 0, nullptr},
        {SQL_INTEGER, kCnvResultLoss, 1, 5102, "Data truncated: Parameter 2."},
        {SQL_INTEGER, kCnvResultRange, -1, 5116, "Error converting to numeric type: Parameter #2."},
        {SQL_INTEGER, kCnvResultBadChar, -1, 5117,
         "Error converting to numeric type: Parameter #2."},
        {kEngineNumeric, kCnvResultOk, 0, 0, nullptr},
        {SQL_BINARY, kCnvResultNotBuilt, -1, 5105, "Data conversion error: Parameter #2."},
    };
    DynParam* d = marker(1, kParamTypeUnknown);
    bind(2, SQL_C_CHAR, SQL_CHAR, "1234567", 4);  // the value is the first four characters
    // Copied once and read in every case below, so a read must leave the record's value as it was.
    ASSERT_EQ(rcParamCopyBound(&stmt, 1), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + " answered " + std::to_string(c.result));
        gProbe.result = c.result;
        gProbe.reply = {1, 2, 3, 4};
        gProbe.calls = 0;
        alignas(8) uint8_t buffer[40] = {};
        uint32_t isNull = 0, length = 99;
        // The size passed is 33 although the buffer has 40 bytes, so the probe can show that the
        // caller's figure is handed on unchanged.
        EXPECT_EQ(rcParamFetchValue(&stmt, d, buffer, 33, c.target, &isNull, &length), c.answer);
        // The probe reports 4 bytes each time. After an error the length must nevertheless be 0,
        // while a truncation warning keeps the 4.
        EXPECT_EQ(length, c.answer < 0 ? 0u : 4u);
        {
            EXPECT_EQ(gProbe.calls, 1);
            EXPECT_EQ(gProbe.text, "1234");
            EXPECT_EQ(gProbe.destinationLength, 33);
            // Exact targets get the statement's precision and scale, others none.
            EXPECT_EQ(gProbe.precision, c.target == kEngineNumeric ? 20 : 0);
            EXPECT_EQ(gProbe.scale, c.target == kEngineNumeric ? 4 : 0);
        }
        std::vector<Diag> diag = diags();
        if (!c.message) {
            EXPECT_TRUE(diag.empty());
        } else {
            ASSERT_EQ(diag.size(), 1u);
            EXPECT_EQ(diag[0].id, c.message);
            EXPECT_EQ(diag[0].text, c.text);
        }
    }
}

TEST_F(DynamicParams, ReadsRefuseABadSourceOrAnIndicatorBeyondTheValue) {
    useProbe(SQL_CHAR, SQL_CHAR);
    gProbe.reply = {'a', 0};
    struct Case {
        int32_t indicator;
        int16_t cType;
        int16_t answer;
        uint32_t message;
    };
    const Case cases[] = {
        {8, SQL_C_CHAR, -1, 5164},  // claims more than the 5 bytes held
        {3, SQL_C_CHAR, 0, 0},      // less is fine
        {5, SQL_C_CHAR, 0, 0},     {SQL_NTS, SQL_C_CHAR, 0, 0}, {8, SQL_C_BINARY, -1, 5164},
        {8, SQL_C_LONG, -1, 5105},  // fixed-size types have no length to check; no cell here
        {0, 0, -1, 11404},
    };
    DynParam* d = marker(0, kParamTypeUnknown);
    bind(1, SQL_C_CHAR, SQL_CHAR, "abcde", 5);
    ASSERT_EQ(rcParamCopyBound(&stmt, 0), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.indicator) + " " + std::to_string(c.cType));
        // Changes the record after the copy, so the refusals below come from the read and not from
        // binding or copying. SQL_NTS is negative and marks a terminated string, so it is not
        // compared with the 5 bytes held.
        d->indicator = c.indicator;
        d->cType = c.cType;
        char buffer[16];
        uint32_t isNull = 0, length = 0;
        // No probe is registered for a binary target. The C long case therefore ends in 5105, a
        // missing conversion, and not in 5164, which shows that its indicator of 8 was not
        // measured against the value.
        int16_t target = c.cType == SQL_C_LONG ? SQL_BINARY : SQL_CHAR;
        EXPECT_EQ(rcParamFetchValue(&stmt, d, buffer, sizeof buffer, target, &isNull, &length),
                  c.answer);
        std::vector<Diag> diag = diags();
        ASSERT_EQ(diag.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(diag[0].id, c.message);
        }
        if (c.message == 5164) {
            EXPECT_EQ(diag[0].text, "pcbValue length exceeds buffer length Parameter #1.");
        }
    }
}

// Registers no probe, so the converter's own character routine does the cutting.
TEST_F(DynamicParams, CharValueCutToTheBufferWarnsWithTheParameterNumber) {
    const std::string thirty(30, 'q');
    DynParam* d = marker(1, SQL_CHAR);
    bind(2, SQL_C_CHAR, SQL_CHAR, thirty.c_str(), 30);
    ASSERT_EQ(rcParamCopyBound(&stmt, 1), 0);
    char buffer[20];
    uint32_t isNull = 0, length = 0;
    EXPECT_EQ(rcParamFetchValue(&stmt, d, buffer, sizeof buffer, SQL_CHAR, &isNull, &length), 1);
    // Of the 30 characters 19 arrive, because the twentieth byte of the buffer is taken by the
    // terminator.
    EXPECT_EQ(std::string(buffer), std::string(19, 'q'));
    std::vector<Diag> diag = diags();
    ASSERT_EQ(diag.size(), 1u);
    EXPECT_EQ(diag[0].id, 5102u);
    EXPECT_EQ(diag[0].text, "Data truncated: Parameter 2.");
}

TEST_F(DynamicParams, DataAtExecutionPieceConvertsIntoTheRecordsBuffer) {
    useProbe(SQL_CHAR, SQL_LONGVARBINARY);
    DynParam* d = marker(0, SQL_LONGVARBINARY);
    // Set by hand, since no binding is made or copied in this test and rcParamConvert has to learn
    // the piece's C type from the record.
    d->cType = SQL_C_CHAR;
    const std::string hex = "0A0B0C0D";
    gProbe.reply = {10, 11, 12, 13};
    void* out = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(rcParamConvert(&stmt, hex.data(), 8, d, &out, &length), 0);
    EXPECT_EQ(out, d->value);
    // Here d->length is the room made for the result, 8 / 2 + 1 = 5, while the bytes actually
    // produced come back in length, 4.
    EXPECT_EQ(d->length, 5u);  // half the text and one
    EXPECT_EQ(gProbe.destinationLength, 5);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::memcmp(out, gProbe.reply.data(), 4), 0);
    // A longer piece grows the buffer; a refusal is posted.
    const std::string longer(300000, 'F');
    gProbe.result = kCnvResultBadChar;
    EXPECT_EQ(rcParamConvert(&stmt, longer.data(), 300000, d, &out, &length), -1);
    // 300000 / 2 + 1 = 150001, more than a statement value can hold, hence the block of the
    // record's own. The buffer grows before the conversion runs, so the new size stays even though
    // the piece is refused.
    EXPECT_EQ(d->length, 150001u);
    EXPECT_EQ(d->heapOwned, 1u);
    std::vector<Diag> diag = diags();
    ASSERT_EQ(diag.size(), 1u);
    EXPECT_EQ(diag[0].id, 5117u);
}

TEST_F(DynamicParams, LongestValueAndLongData) {
    DynParam* d = marker(0, SQL_CHAR);
    bind(1, SQL_C_CHAR, SQL_VARCHAR, "hello", 5);
    ASSERT_EQ(rcParamCopyBound(&stmt, 0), 0);
    EXPECT_EQ(rcValueMaxLength(&stmt, d), 5u);
    int32_t v = 1;
    // Finds the existing record and only changes its type, so d stays valid for the second half.
    marker(0, SQL_INTEGER);
    bind(1, SQL_C_LONG, SQL_INTEGER, &v, 4);
    ASSERT_EQ(rcParamCopyBound(&stmt, 0), 0);
    EXPECT_EQ(rcValueMaxLength(&stmt, d), 4u);
    // Long data takes a matching pair: the long character type with character data, or the long
    // binary type with binary data. A long type with the other C type does not count, nor does an
    // ordinary VARCHAR.
    EXPECT_EQ(rcParamIsLongData(SQL_LONGVARCHAR, SQL_C_CHAR), 1);
    EXPECT_EQ(rcParamIsLongData(SQL_LONGVARBINARY, SQL_C_BINARY), 1);
    EXPECT_EQ(rcParamIsLongData(SQL_LONGVARCHAR, SQL_C_BINARY), 0);
    EXPECT_EQ(rcParamIsLongData(SQL_VARCHAR, SQL_C_CHAR), 0);
}

TEST_F(DynamicParams, StatementValuesComeFromThePoolOrBlocksAndGrow) {
    void* small = rcValAlloc(&stmt, 100);
    void* large = rcValAlloc(&stmt, 300);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(rcValTag(small), kValTagPool);
    EXPECT_EQ(rcValTag(large), kValTagBlock);
    EXPECT_EQ(rcValSize(&stmt, small), 100u);
    EXPECT_EQ(rcValSize(&stmt, large), 300u);
    // One byte past the largest statement value, 65535; the answer is null and not a block of
    // another kind.
    EXPECT_EQ(rcValAlloc(&stmt, 65536), nullptr);
    // Freeing a piece releases nothing: it stays readable until the pool goes.
    std::memset(small, 'k', 100);
    uint32_t blocks = rcPoolBlockCount(stmt.valuePool);
    rcValFree(&stmt, small);
    rcValFree(&stmt, large);
    EXPECT_EQ(rcPoolBlockCount(stmt.valuePool), blocks);
    EXPECT_EQ(static_cast<char*>(small)[99], 'k');

    // Growing: in the pool up to 258 bytes, then a block; contents kept when asked.
    void* v = rcValAlloc(&stmt, 10);
    std::memcpy(v, "0123456789", 10);
    // The steps straddle the limit: 258 is still served from the pool, 259 moves the value into a
    // block, and 65535 is the largest size accepted.
    for (uint32_t size : {200u, 258u, 259u, 5000u, 65535u}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(rcValRealloc(&stmt, &v, size, 1), 0);
        EXPECT_EQ(rcValTag(v), size <= 258 ? kValTagPool : kValTagBlock);
        EXPECT_GE(rcValSize(&stmt, v), size);
        EXPECT_EQ(std::memcmp(v, "0123456789", 10), 0);
    }
    // A refused growth leaves the old value in place and still owned by the caller, which is why v
    // is freed afterwards.
    EXPECT_EQ(rcValRealloc(&stmt, &v, 65536, 1), -1);
    rcValFree(&stmt, v);
    // Growing a null value works as a first allocation.
    void* none = nullptr;
    ASSERT_EQ(rcValRealloc(&stmt, &none, 20, 0), 0);
    EXPECT_EQ(rcValTag(none), kValTagPool);
}

TEST_F(DynamicParams, ExhaustedPoolsAreKeptAndFreshOnesTakeOver) {
    auto* early = static_cast<char*>(rcValAlloc(&stmt, 8));
    // Six bytes, the five letters and the terminator. This value lies in the first pool and is
    // read again after two pools have run out.
    std::memcpy(early, "early", 6);
    uint32_t first = stmt.valuePool;
    uint32_t served = 0;
    std::vector<uint32_t> retired;
    // Stops after two changes of pool; the cap of 200000 ends the loop if the pool never runs out.
    while (retired.size() < 2 && served < 200000) {
        uint32_t before = stmt.valuePool;
        ASSERT_NE(rcValAlloc(&stmt, 4), nullptr);
        ++served;
        // The change happens inside an allocation that still succeeds, so a caller notices it just
        // by the new handle, the warning flag and the message.
        if (stmt.valuePool != before) {
            retired.push_back(before);
            EXPECT_EQ(stmt.backupValuePool, before);
            EXPECT_EQ(stmt.rowWarning, 1u);
            // Reset by hand so that the next change has to raise it anew.
            stmt.rowWarning = 0;
            std::vector<Diag> d = diags();
            ASSERT_EQ(d.size(), 1u);
            EXPECT_EQ(d[0].id, 11467u);
        }
    }
    ASSERT_EQ(retired.size(), 2u);
    EXPECT_EQ(retired[0], first);
    EXPECT_GT(served, 65000u);
    EXPECT_STREQ(early, "early");
    // The drop releases the current pool and both exhausted ones.
    rcValFreePools(&stmt);
    EXPECT_EQ(stmt.valuePool, 0u);
    EXPECT_EQ(stmt.backupValuePool, 0u);
    for (uint32_t pool : retired) EXPECT_EQ(rcPoolBlockCount(pool), 0u);
}

TEST_F(DynamicParams, PairWords) {
    // Two different words, so that swapped accessors would be noticed.
    uint32_t pair[2] = {7, 9};
    EXPECT_EQ(rcListFirst(pair), 7u);
    EXPECT_EQ(rcListSecond(pair), 9u);
}
