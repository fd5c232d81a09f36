// SQLGetInfo against the answers for the CRM storage layer (its information values filled in
// the fixture as connecting would read them), its buffer rules, the conversion-mask test,
// the supported-function table and the wildcard test that reads the escape through it.
#include "odbc/get_info.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/memory.h"
#include "compiler/statement.h"
#include "odbc/string_helpers.h"
#include "odbc_fixture.h"

namespace {

// Checks what rcApiGetInfo, rcInfoConvertMask, rcApiGetFunctions and rcPatternHasWildcards answer
// for a connection whose storage facts are written straight into its fields, without connecting.
// SetUp fills those fields and points the connection's type map at a vector held by the fixture;
// tests then change single fields, call again and read the diagnostics through messages(). The
// texts come from infoText, which allocates them with rcAlloc because TearDown passes them to
// rcConFreeInfoTexts before the base class frees the connection.
char* infoText(const char* text) {
    auto* buffer = static_cast<char*>(rcAlloc(kInfoTextSize));
    std::snprintf(buffer, kInfoTextSize, "%s", text);
    return buffer;
}

// Only the type code matters to these tests. The cast keeps the bit pattern of the negative ODBC
// codes, so SQL_LONGVARCHAR (-1) is stored as 65535 and SQL_BIT (-7) as 65529.
TypeMapEntry mapEntry(int16_t sqlType) {
    return TypeMapEntry{static_cast<uint16_t>(sqlType), 0, 0, 0};
}

class GetInfoTest : public ConnectionFixture {
protected:
    void SetUp() override {
        // Has to come first: it creates con, which the rest of this method writes through.
        ConnectionFixture::SetUp();
        // What connecting reads from the CRM layer's information items.
        StorageInfo& s = con->storage;
        s.capabilities = 0;
        // With this value the table expects "N" for SQL_DATA_SOURCE_READ_ONLY (25) and "Y" for
        // SQL_ROW_UPDATES (11). StorageFlagsChangeTheirAnswers sets it to 0 and expects both
        // answers reversed.
        s.updateCapabilities = 28;
        s.item102 = 1;
        s.databaseChange = 0;
        s.item111 = 0;
        s.driverFileName = infoText("PLRBTRV.DLL");
        s.maxQualifierLength = 255;
        s.qualifierTerm = infoText("DATABASE");
        s.nonNullableColumns = 1;
        s.flags = kDrmFlagUpperNames;
        con->dbmsName = infoText("PELORINTH");
        con->dbmsVersion = infoText("1.00B");
        con->maxColumnNameLength = 64;
        con->maxTableNameLength = 64;
        // All three known bits are set, so the three values after them count as answers of the
        // storage layer: 0 for row 46, 31 for row 72 and 2 for row 26 of the expected table.
        con->txnInfo = {kTxnKnownCapable | kTxnKnownOptions | kTxnKnownDefault, 0, 31, 2};
        std::strcpy(con->attributes[kAttrDsn].value, "PelDS");
        std::strcpy(con->attributes[kAttrUid].value, "KLOVUD");
        std::strcpy(con->qualifier, "/data/pel");
        // SQL_NUMERIC, SQL_BIGINT and the binary types are absent, and the conversion masks in
        // expectedAnswers depend on that. Adding a type here changes those rows.
        types_ = {mapEntry(SQL_CHAR),    mapEntry(SQL_VARCHAR),  mapEntry(SQL_LONGVARCHAR),
                  mapEntry(SQL_INTEGER), mapEntry(SQL_SMALLINT), mapEntry(SQL_DOUBLE),
                  mapEntry(SQL_FLOAT),   mapEntry(SQL_REAL),     mapEntry(SQL_DECIMAL),
                  mapEntry(SQL_BIT),     mapEntry(SQL_TINYINT),  mapEntry(SQL_DATE),
                  mapEntry(SQL_TIME),    mapEntry(SQL_TIMESTAMP)};
        useTypes();
    }
    void TearDown() override {
        rcConFreeInfoTexts(con);
        // The map belongs to the types_ vector, not to the connection, so the pointer is taken
        // away before the base class frees the connection.
        con->typeMap = nullptr;
        con->typeTableRows = 0;
        ConnectionFixture::TearDown();
    }
    // The connection holds a bare pointer and a count, not the vector itself. Call this again
    // after every change to types_, because push_back may move the elements and leave the old
    // pointer dangling.
    void useTypes() {
        con->typeMap = types_.data();
        con->typeMapCount = static_cast<uint32_t>(types_.size());
        // Every type of this map counts as listed by the storage layer.
        con->typeTableRows = con->typeMapCount;
    }
    std::vector<TypeMapEntry> types_;
};

// Selects how an answer is checked: as a terminated string, as a 2-byte or 4-byte number, or as a
// failure with one message id.
enum Kind { kText, kU16, kU32, kError };

struct Expected {
    Kind kind;
    uint32_t number;  // value, or message id for kError
    const char* text;
};

// These four helpers keep a table row to one short call. Each sets the field its kind is compared
// by and leaves the other at 0 or null.
Expected T(const char* text) { return {kText, 0, text}; }
Expected U16(uint32_t n) { return {kU16, n, nullptr}; }
Expected U32(uint32_t n) { return {kU32, n, nullptr}; }
Expected Err(uint32_t id) { return {kError, id, nullptr}; }

// Every information type answered, with the values for the CRM storage layer and a type table
// without NUMERIC and without binary types.
std::map<SQLUSMALLINT, Expected> expectedAnswers() {
    // 13311 is 0x33FF. Clearing the SQL_CVT_NUMERIC bit (2) gives 13309, the mask expected in the
    // nine rows that use this constant.
    const uint32_t numeric = 13311 & ~2u;  // narrowed: no NUMERIC
    // Keys are the raw information type numbers. BIGINT and the binary types as conversion sources
    // (53, 54, 69, 71) expect an empty mask because the map lacks them, while NUMERIC as a source
    // (63) expects the narrowed mask although it is absent too.
    return {
        {0, U16(0)},
        {1, U16(0)},
        {2, T("PelDS")},
        {3, Err(5160)},
        {4, Err(5160)},
        {5, Err(5160)},
        {6, T("PLRBTRV.DLL")},
        {7, T("04.00.0001")},
        {8, U32(1)},
        {9, U16(2)},
        {10, T("02.50")},
        {11, T("Y")},
        {12, U16(1)},
        {13, T("PELORINTH")},
        {14, T("\\")},
        {15, U16(0)},
        {16, T("/data/pel")},
        {17, T("PELORINTH")},
        {18, T("1.00B")},
        {19, T("N")},
        {20, T("N")},
        {21, T("N")},
        {22, U16(1)},
        {23, U16(1)},
        {24, U16(1)},
        {25, T("N")},
        {26, U32(2)},
        {27, T("Y")},
        {28, U16(4)},
        {29, T("\"")},
        {30, U16(64)},
        {31, U16(18)},
        {32, U16(0)},
        {33, U16(0)},
        {34, U16(255)},
        {35, U16(64)},
        {36, T("N")},
        {37, T("N")},
        {38, T("Y")},
        {39, T("")},
        {40, T("DRM vendor procedure")},
        {41, T(".")},
        {42, T("DATABASE")},
        {43, U32(1)},
        {44, U32(1)},
        {45, T("TABLE")},
        {46, U16(0)},
        {47, T("KLOVUD")},
        {48, U32(1)},
        {49, U32(2048)},
        {50, U32(7805)},
        {51, U32(3)},
        {52, U32(814)},
        {53, U32(0)},
        {54, U32(0)},
        {55, U32(numeric)},
        {56, U32(242685)},
        {57, U32(164097)},
        {58, U32(numeric)},
        {59, U32(numeric)},
        {60, U32(numeric)},
        {61, U32(numeric)},
        {62, U32(769)},
        {63, U32(numeric)},
        {64, U32(numeric)},
        {65, U32(numeric)},
        {66, U32(196865)},
        {67, U32(229633)},
        {68, U32(numeric)},
        {69, U32(0)},
        {70, U32(242685)},
        {71, U32(0)},
        {72, U32(31)},
        {73, T("N")},
        {74, U16(2)},
        {75, U16(1)},
        {76, Err(5160)},
        {77, T("02.50")},
        {78, U32(0)},
        {79, U32(0)},
        {80, U32(0)},
        {81, U32(3)},
        {82, U32(0)},
        {83, U32(0)},
        {84, U16(2)},
        {85, U16(1)},
        {86, U32(0)},
        {87, T("Y")},
        {88, U16(2)},
        {89, T("SET,USE,IF")},
        {90, T("N")},
        {91, U32(0)},
        {92, U32(13)},
        {93, U16(4)},
        {94, T("_")},
        {95, U32(31)},
        {96, U32(3)},
        {97, U16(255)},
        {98, U16(255)},
        {99, U16(255)},
        {100, U16(300)},
        {101, U16(255)},
        {102, U32(0)},
        {103, T("Y")},
        {104, U32(0)},
        {105, U32(16384)},
        {106, U32(0)},
        {107, U16(128)},
        {108, U32(1000)},
        {109, U32(0)},
        {110, U32(0)},
        {111, T("N")},
        {112, U32(1000)},
        {113, T("Y")},
        {114, U16(1)},
        {1001, U32(12345)},
        {65002, U32(89)},
        {65003, U32(89)},
    };
}

TEST_F(GetInfoTest, EveryTypeAnswersAsForTheCrmStorageLayer) {
    std::map<SQLUSMALLINT, Expected> answers = expectedAnswers();
    // The counter is 32 bits wide because a 16-bit one would wrap from 65535 to 0 and the loop
    // would not end.
    for (uint32_t t = 0; t <= 65535; ++t) {
        auto type = static_cast<SQLUSMALLINT>(t);
        auto it = answers.find(type);
        // Types not in the table lie above 114 and are out of range.
        Expected e = it != answers.end() ? it->second : Err(5153);
        // Types in the table are checked without exception. Of the others, 115 is tried as the
        // first number past the standard range, and so are the 65 multiples of 997 from 997 to
        // 64805.
        if (it == answers.end() && t % 997 != 0 && t != 115) continue;  // sample the rest
        SCOPED_TRACE(t);
        char out[600];
        // The '#' fill and the length of -1 make an omission visible: a missing terminator, an
        // unwritten number or an unset length fails the comparison instead of passing on leftover
        // zeros.
        std::memset(out, '#', sizeof out);
        SQLSMALLINT length = -1;
        SQLRETURN rc = rcApiGetInfo(con, type, out, sizeof out, &length);
        switch (e.kind) {
            case kError:
                EXPECT_EQ(rc, SQL_ERROR);
                // Comparing the whole vector demands exactly one record, so this also relies on
                // rcApiGetInfo clearing what the previous turn of the loop left behind.
                EXPECT_EQ(messages(), std::vector<uint32_t>{e.number});
                break;
            case kText:
                EXPECT_EQ(rc, SQL_SUCCESS);
                EXPECT_STREQ(out, e.text);
                // The length leaves out the terminator: "PelDS" gives 5.
                EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(e.text)));
                break;
            case kU16: {
                EXPECT_EQ(rc, SQL_SUCCESS);
                SQLUSMALLINT n = 0;
                // Copying the bytes avoids reading a number through a char buffer that need not be
                // aligned for it.
                std::memcpy(&n, out, sizeof n);
                EXPECT_EQ(n, e.number);
                EXPECT_EQ(length, 2);
                break;
            }
            case kU32: {
                EXPECT_EQ(rc, SQL_SUCCESS);
                SQLUINTEGER n = 0;
                std::memcpy(&n, out, sizeof n);
                EXPECT_EQ(n, e.number);
                EXPECT_EQ(length, 4);
                break;
            }
        }
    }
}

// Guards the table rather than the code under test. If row 50 were deleted, the loop of the
// previous test would skip type 50 without a failure, since 50 is neither a multiple of 997 nor
// 115.
TEST_F(GetInfoTest, EveryStandardTypeIsInTheTable) {
    std::map<SQLUSMALLINT, Expected> answers = expectedAnswers();
    for (SQLUSMALLINT t = 0; t <= 114; ++t) EXPECT_EQ(answers.count(t), 1u) << t;
}

TEST_F(GetInfoTest, BufferRulesOfTheThreeForms) {
    // A fixed-size answer needs room for its width.
    char out[8];
    SQLSMALLINT length = -1;
    // Each size is one byte short: 1 for a 2-byte answer, then 3 for a 4-byte one.
    EXPECT_EQ(rcApiGetInfo(con, SQL_MAX_COLUMN_NAME_LEN, out, 1, &length), SQL_ERROR);
    EXPECT_EQ(messages(), std::vector<uint32_t>{5116});
    EXPECT_EQ(rcApiGetInfo(con, SQL_MAX_STATEMENT_LEN, out, 3, &length), SQL_ERROR);
    EXPECT_EQ(messages(), std::vector<uint32_t>{5116});

    // A cut text gives the length copied, not the full length.
    std::memset(out, '#', sizeof out);
    // Four bytes hold three characters and the terminator, which is why "DRM vendor procedure"
    // comes back as "DRM".
    EXPECT_EQ(rcApiGetInfo(con, SQL_PROCEDURE_TERM, out, 4, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(out, "DRM");
    EXPECT_EQ(length, 3);
    EXPECT_EQ(messages(), std::vector<uint32_t>{5102});

    // Without a buffer only the full length is stored.
    EXPECT_EQ(rcApiGetInfo(con, SQL_PROCEDURE_TERM, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 20);
    EXPECT_TRUE(messages().empty());

    // A negative size is refused rather than copied through.
    EXPECT_EQ(rcApiGetInfo(con, SQL_PROCEDURE_TERM, out, -1, &length), SQL_ERROR);
    EXPECT_EQ(messages(), std::vector<uint32_t>{5147});
}

TEST_F(GetInfoTest, TransactionAnswersFollowTheStorageLayer) {
    // 99 is no valid answer, so a call that succeeds without writing would show.
    SQLUSMALLINT n = 99;
    con->txnInfo.capable = 5;  // counts as none
    EXPECT_EQ(rcApiGetInfo(con, SQL_TXN_CAPABLE, &n, sizeof n, nullptr), SQL_SUCCESS);
    EXPECT_EQ(n, 0);
    con->txnInfo.capable = 2;
    EXPECT_EQ(rcApiGetInfo(con, SQL_TXN_CAPABLE, &n, sizeof n, nullptr), SQL_SUCCESS);
    EXPECT_EQ(n, 2);
    SQLUINTEGER mask = 0;
    // Only the five low bits, the isolation levels ODBC 2 defines, may pass: 0xFF comes back as
    // 0x1F.
    con->txnInfo.isolationOptions = 0xFF;
    EXPECT_EQ(rcApiGetInfo(con, SQL_TXN_ISOLATION_OPTION, &mask, sizeof mask, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(mask, 0x1Fu);
    // Information the storage layer could not give fails without a diagnostic of its own.
    con->txnInfo.known = 0;
    EXPECT_EQ(rcApiGetInfo(con, SQL_DEFAULT_TXN_ISOLATION, &mask, sizeof mask, nullptr), SQL_ERROR);
    EXPECT_TRUE(messages().empty());
}

TEST_F(GetInfoTest, StorageFlagsChangeTheirAnswers) {
    // The flags are added, so the kDrmFlagUpperNames set by SetUp stays in force. Each of the nine
    // cases below expects something other than the table in expectedAnswers, for example 1 instead
    // of 2 for SQL_FILE_USAGE.
    con->storage.flags |= kDrmFlagProcedures | kDrmFlagCaseColumns;
    con->storage.databaseChange = 1;
    con->storage.updateCapabilities = 0;
    struct Case {
        SQLUSMALLINT type;
        const char* text;
        uint32_t number;
    } cases[] = {{SQL_PROCEDURES, "Y", 0},
                 {SQL_ACCESSIBLE_PROCEDURES, "Y", 0},
                 {SQL_QUALIFIER_NAME_SEPARATOR, "\\", 0},
                 {SQL_DATA_SOURCE_READ_ONLY, "Y", 0},
                 {SQL_ROW_UPDATES, "N", 0},
                 {SQL_MAX_PROCEDURE_NAME_LEN, nullptr, 64},
                 {SQL_IDENTIFIER_CASE, nullptr, 3},
                 {SQL_QUOTED_IDENTIFIER_CASE, nullptr, 3},
                 {SQL_FILE_USAGE, nullptr, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        char out[16] = "";
        ASSERT_EQ(rcApiGetInfo(con, c.type, out, sizeof out, nullptr), SQL_SUCCESS);
        // A null text marks a numeric case, whose answer is read as two bytes.
        if (c.text) {
            EXPECT_STREQ(out, c.text);
        } else {
            SQLUSMALLINT n = 0;
            std::memcpy(&n, out, sizeof n);
            EXPECT_EQ(n, c.number);
        }
    }
}

TEST_F(GetInfoTest, AStatementInAnAsynchronousCallBlocksTheConnection) {
    Statement stmt;
    stmt.connection = con;
    stmt.options[3] = SQL_ASYNC_ENABLE_ON;  // the word of SQL_ASYNC_ENABLE
    // Both the option and callInProgress are set for the busy state; clearing callInProgress alone
    // is enough to let the call through again.
    stmt.callInProgress = 1;
    Statement* p = &stmt;
    // The list stores Statement pointers, so it is given the address of a pointer, not of the
    // statement.
    ASSERT_EQ(rcListAppend(con->statements, &p), kListOk);
    SQLUSMALLINT n = 0;
    EXPECT_EQ(rcApiGetInfo(con, SQL_ACTIVE_STATEMENTS, &n, sizeof n, nullptr), SQL_ERROR);
    EXPECT_EQ(messages(), std::vector<uint32_t>{5144});
    stmt.callInProgress = 0;
    EXPECT_EQ(rcApiGetInfo(con, SQL_ACTIVE_STATEMENTS, &n, sizeof n, nullptr), SQL_SUCCESS);
    // stmt lives on this function's stack. It has to leave the list before TearDown frees the
    // connection, or the list would hold a dangling pointer.
    rcListClear(con->statements);
}

TEST_F(GetInfoTest, ConvertMaskFollowsTheTypeTable) {
    EXPECT_EQ(rcInfoConvertMask(con, SQL_CHAR, SQL_NUMERIC), 0);
    EXPECT_EQ(rcInfoConvertMask(con, SQL_INTEGER, SQL_NUMERIC), 0);
    EXPECT_EQ(rcInfoConvertMask(con, SQL_INTEGER, SQL_CHAR), 1);
    // Agrees with row 57 of the table: 164097 is 0x28101, in which the SQL_CVT_TIME bit, 0x10000,
    // is clear.
    EXPECT_EQ(rcInfoConvertMask(con, SQL_DATE, SQL_TIME), 0);
    EXPECT_EQ(rcInfoConvertMask(con, SQL_BINARY, SQL_CHAR), 0);
    EXPECT_EQ(rcInfoConvertMask(con, 99, SQL_CHAR), 0);
    // A target outside the list counts as convertible whenever the answer is not empty.
    EXPECT_EQ(rcInfoConvertMask(con, SQL_CHAR, 99), 1);
    types_.push_back(mapEntry(SQL_NUMERIC));
    useTypes();
    EXPECT_EQ(rcInfoConvertMask(con, SQL_INTEGER, SQL_NUMERIC), 1);
    // Listing NUMERIC opens it to INTEGER but not to CHAR, so the type table can narrow what a
    // source converts to but does not widen it.
    EXPECT_EQ(rcInfoConvertMask(con, SQL_CHAR, SQL_NUMERIC), 0);
}

TEST_F(GetInfoTest, SupportedFunctionsAreReadFromTheTable) {
    SQLUSMALLINT flag = 9;
    EXPECT_EQ(rcApiGetFunctions(con, SQL_API_SQLSTATISTICS, &flag), SQL_SUCCESS);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(rcApiGetFunctions(con, SQL_API_SQLSETPARAM, &flag), SQL_SUCCESS);
    EXPECT_EQ(flag, 0);
    // 150 lies past the 100 entries of the table; the call still succeeds and reports the function
    // as unsupported.
    EXPECT_EQ(rcApiGetFunctions(con, 150, &flag), SQL_SUCCESS);
    EXPECT_EQ(flag, 0);
    // SQL_API_ALL_FUNCTIONS fills a caller's array of 100 flags, so passing the single flag used
    // above would be overrun.
    SQLUSMALLINT all[100];
    EXPECT_EQ(rcApiGetFunctions(con, SQL_API_ALL_FUNCTIONS, all), SQL_SUCCESS);
    EXPECT_EQ(std::memcmp(all, con->functions, sizeof all), 0);
    rcConnInitFunctions(con, 0);
    // The index is the ODBC function number: 44 is SQLGetFunctions, 23 SQLTransact, 72
    // SQLBindParameter and 55 SQLBrowseConnect.
    EXPECT_EQ(con->functions[44], 0);
    EXPECT_EQ(con->functions[23], 1);
    rcConnInitFunctions(con, 1);
    EXPECT_EQ(con->functions[72], 1);
    EXPECT_EQ(con->functions[55], 0);
}

TEST_F(GetInfoTest, WildcardTestReadsTheEscapeThroughGetInfo) {
    // Plants a record so that its disappearance proves the wildcard test went through the
    // information call.
    rcConAddError(con, 5135, 0, nullptr);
    // The C++ literal is the pattern A\_B. The backslash, the answer to type 14, makes the
    // underscore an ordinary character, whereas the bare one in A_B counts as a wildcard.
    EXPECT_EQ(rcPatternHasWildcards(con, "A\\_B"), 0);
    EXPECT_TRUE(messages().empty());  // the SQLGetInfo body cleared the connection
    EXPECT_EQ(rcPatternHasWildcards(con, "A_B"), 1);
    EXPECT_EQ(rcPatternHasWildcards(con, "100\\%"), 0);
    EXPECT_EQ(rcPatternHasWildcards(con, ""), 0);
    EXPECT_EQ(rcPatternHasWildcards(con, nullptr), 0);
}

}  // namespace
