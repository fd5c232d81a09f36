// The connection's type table and type map: the build from the real storage layer's type
// list and from crafted lists (sorting, defaults for unlisted types, failures), the look-ups
// and their row counts, the decimal defaults, the type rules and SQLGetTypeInfo's values.
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "compiler/statement.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "tests/crm/drm_fixture.h"
#include "values/type_info_rows.h"
#include "values/type_lookup.h"
#include "values/type_rules.h"
#include "values/type_table.h"

namespace {

// A type list given row by row; failAt names the row whose fetch answers failCode.
struct CraftedList {
    std::vector<TamTypeRow> rows;
    // Rows are numbered from 1, so 0 names no row and the whole list reads without a failure.
    uint32_t failAt = 0;
    int32_t failCode = 0;
};

// Stands in for the storage layer's row fetch. The build passes its context pointer back here,
// asks for rows by a number counted from 1, and gets each row copied into its own buffer.
int32_t fetchCrafted(void* context, uint32_t row, TamTypeRow* out) {
    auto* list = static_cast<CraftedList*>(context);
    // Tested before the end of the list, so a planned failure wins over both a stored row and the
    // end code.
    if (row == list->failAt) return list->failCode;
    // The answer past the last row. Builds from good lists must return 0 although they meet this
    // code, so it has to mean the end of the list; another negative code, such as the -1001 used
    // below, makes the build fail.
    if (row > list->rows.size()) return -1603;
    *out = list->rows[row - 1];
    return 0;
}

// Makes one storage row with the fields the tests vary; the value initialisation zeroes the
// others. The defaults suit types without sizes or parameters, such as DATE.
TamTypeRow listed(int16_t drm, const char* name, uint32_t precision = 0, uint32_t maxScale = 0,
                  const char* createParams = nullptr) {
    TamTypeRow row{};
    row.type = drm;
    row.name = name;
    row.createParams = createParams;
    // Bit 0x2 without 0x1 reads as "nullability known, no nulls". The look-up test relies on it
    // when it expects SQL_NO_NULLS for a listed type and SQL_NULLABLE_UNKNOWN for a default row.
    row.attributes = 0x2;
    row.precision = precision;
    row.maxScale = maxScale;
    row.localName = name;
    return row;
}

// The SQL types of the map rows from..16.
std::vector<int16_t> mapTypes(const Connection& con, uint32_t from) {
    std::vector<int16_t> out;
    // Starting at the count of listed rows gives just the unlisted types, in the order the build
    // left them; a start at or past the count gives an empty list.
    for (uint32_t i = from; i < con.typeMapCount; ++i)
        out.push_back(static_cast<int16_t>(con.typeMap[i].sqlType));
    return out;
}

// Collects the message numbers in record order, so one comparison checks which messages were
// posted and how many.
std::vector<uint32_t> diagIds(const Connection& con) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < rcListCount(con.diag.records); ++i)
        out.push_back(static_cast<rcDiagRecord*>(rcListAt(con.diag.records, i))->messageId);
    return out;
}

// Fixture for builds from crafted lists. It needs no storage session: a bare connection with a
// diagnostics area is enough for rcTypeTableBuildFrom, and the statement only leads the look-ups
// to that connection.
class CraftedTypeTable : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before any build, because a failing build posts its message to this area.
        ASSERT_EQ(rcDiagCreate(&con.diag), 0);
        stmt.connection = &con;
    }
    void TearDown() override {
        // Frees the table of the last build only; each earlier one was replaced by the build after
        // it.
        rcFree(con.typeTable);
        rcDiagDestroy(&con.diag);
    }
    // Replaces the rows but leaves failAt and failCode as they are, so a test that plans a failure
    // sets them before the call and resets failAt before it expects success.
    int16_t build(std::vector<TamTypeRow> rows) {
        list.rows = std::move(rows);
        return rcTypeTableBuildFrom(&con, fetchCrafted, &list);
    }

    Connection con;
    Statement stmt;
    CraftedList list;
};

}  // namespace

TEST_F(CraftedTypeTable, ListedTypesComeFirstSortedAndTheOthersKeepTheirDefaults) {
    // DATE is given first on purpose. The rows are sorted by SQL type code, so CHAR (1) has to
    // move ahead of DATE (9).
    ASSERT_EQ(build({listed(kDrmColDate, "DATE"), listed(kDrmColChar, "CHAR", 254, 0, "length")}),
              0);
    ASSERT_EQ(con.typeTableRows, 2u);
    ASSERT_EQ(con.typeMapCount, 17u);
    EXPECT_EQ(con.typeTable[0].sqlType, SQL_CHAR);
    EXPECT_EQ(con.typeTable[1].sqlType, SQL_DATE);
    // The two listed types are skipped, which leaves 15 of the 17. These keep a fixed order of
    // their own rather than the sorted one: VARCHAR (12) stands before TIME (10), for instance.
    EXPECT_EQ(mapTypes(con, 2),
              (std::vector<int16_t>{SQL_NUMERIC, SQL_DECIMAL, SQL_INTEGER, SQL_SMALLINT, SQL_FLOAT,
                                    SQL_REAL, SQL_DOUBLE, SQL_VARCHAR, SQL_TIME, SQL_TIMESTAMP,
                                    SQL_LONGVARCHAR, SQL_TINYINT, SQL_BIT, SQL_BINARY,
                                    SQL_LONGVARBINARY}));
    // Unlisted rows hold the default type rows; the map still knows every type.
    EXPECT_EQ(con.typeTable[2].sqlType, SQL_NUMERIC);
    // Here 22 is the default length. When the source lists the type, the listed size takes its
    // place, as ExactTypesTakeTheirSizesFromTheList shows.
    EXPECT_EQ(con.typeTable[2].byteLength, 22u);
    int16_t engine = 0;
    EXPECT_EQ(rcTypeMap(&stmt, SQL_NUMERIC, &engine), 0);
    EXPECT_EQ(engine, kEngineCurrency);
    EXPECT_EQ(rcTypeGetLength(&stmt, SQL_NUMERIC), 22u);
    EXPECT_EQ(rcTypeGetMaxScale(&stmt, SQL_NUMERIC), 4);
    // SQLGetTypeInfo shows the listed rows only.
    uint32_t first = 99;
    EXPECT_EQ(rcTypeInfoSelect(&con, SQL_ALL_TYPES, &first), 2u);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(rcTypeInfoSelect(&con, SQL_DATE, &first), 1u);
    EXPECT_EQ(first, 1u);
    // NUMERIC has a row in the table, yet the count is 0 because the selection stops at
    // typeTableRows. The value of first is not checked when nothing matches.
    EXPECT_EQ(rcTypeInfoSelect(&con, SQL_NUMERIC, &first), 0u);
}

// Separates two groups of look-ups. Those by SQL or engine type search all 17 map rows, while
// those by storage type, by name or for existence see only the three listed rows, so the same
// unlisted type succeeds in one group and fails in the other.
TEST_F(CraftedTypeTable, LookupsSeeAllMapRowsOrOnlyTheListedOnes) {
    ASSERT_EQ(build({listed(kDrmColDate, "DATE"), listed(kDrmColChar, "CHAR", 254, 0, "length"),
                     listed(kDrmColTinyint, "TINYINT")}),
              0);
    struct Case {
        const char* what;
        int got;
        int want;
    };
    int16_t engine = 0, sql = 0;
    // Starts at a value other than 0, so the failed look-up of DOUBLE must be seen to reset it to
    // 0.
    int32_t drm = 7;
    // The order of the entries matters. A braced list is evaluated from left to right, so an entry
    // that reads engine, sql or drm holds what the call in the entry just before it stored. Moving
    // an entry or putting one between such a pair changes what is tested. On failure the storage
    // type look-ups set their output to 0, but rcTypeToSqlType keeps the old value, which is why
    // SQL_NUMERIC is expected twice.
    const Case cases[] = {
        {"from drm CHAR", rcTypeFromDrmType(&stmt, kDrmColChar, &engine), 0},
        {"from drm CHAR type", engine, SQL_CHAR},
        {"from drm currency (unlisted)", rcTypeFromDrmType(&stmt, kDrmColCurrency, &engine), -1},
        {"from drm currency type", engine, 0},
        {"to drm tinyint", rcTypeToDrmType(&stmt, kEngineTinyint, &drm), 0},
        {"to drm tinyint type", drm, kDrmColTinyint},
        {"to drm double (unlisted)", rcTypeToDrmType(&stmt, SQL_DOUBLE, &drm), -1},
        {"to drm double type", drm, 0},
        {"map by SQL type", rcTypeMap(&stmt, SQL_TINYINT, &engine), 0},
        {"map by SQL type result", engine, kEngineTinyint},
        {"map by engine type", rcTypeMap(&stmt, kEngineNumeric, &engine), 0},
        {"map by engine type result", engine, kEngineNumeric},
        {"map of VARBINARY", rcTypeMap(&stmt, SQL_VARBINARY, &engine), -1},
        {"to SQL of currency", rcTypeToSqlType(&stmt, kEngineCurrency, &sql), 0},
        {"to SQL of currency result", sql, SQL_NUMERIC},
        {"to SQL of BIGINT keeps output", rcTypeToSqlType(&stmt, SQL_BIGINT, &sql), -1},
        {"to SQL of BIGINT output", sql, SQL_NUMERIC},
        {"engine supported (unlisted)", rcEngineTypeIsSupported(&stmt, kEngineCurrency), 1},
        {"supported2 (unlisted)", rcTypeIsSupported2(&stmt, kEngineCurrency), 0},
        {"supported2 (listed)", rcTypeIsSupported2(&stmt, kEngineTinyint), 1},
        {"numeric tinyint", rcEngineTypeIsNumeric(&stmt, kEngineTinyint), 1},
        {"numeric date", rcEngineTypeIsNumeric(&stmt, SQL_DATE), 0},
        {"numeric unknown", rcEngineTypeIsNumeric(&stmt, 4711), 0},
        {"exists DATE", rcTypeExists(&con, SQL_DATE), 1},
        {"exists INTEGER (unlisted)", rcTypeExists(&con, SQL_INTEGER), 0},
        {"by name ignores case", rcTypeByName(&con, "tinyInt", &sql), 0},
        {"by name result", sql, SQL_TINYINT},
        {"by name unlisted", rcTypeByName(&con, "INTEGER", &sql), -1},
        {"CHAR has params", rcTypeHasParams(&stmt, SQL_CHAR), 1},
        {"DATE has no params", rcTypeHasParams(&stmt, SQL_DATE), 0},
        {"CHAR has no scale param", rcTypeHasScaleParam(&stmt, SQL_CHAR), 0},
        {"CHAR not case sensitive", rcTypeCharAttr(&con), 0},
        {"nullability known", rcTypeAttr(&con, SQL_CHAR), SQL_NO_NULLS},
        {"nullability of a default row", rcTypeAttr(&con, SQL_INTEGER), SQL_NULLABLE_UNKNOWN},
    };
    // All calls have already run by now; the loop only compares the stored results, so one
    // mismatch does not hide the others.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_STREQ(rcTypeName(&con, SQL_CHAR), "CHAR");
    EXPECT_STREQ(rcTypeName(&con, SQL_INTEGER), "");
}

// Each case must fail with exactly one message and leave neither table nor map nor row count. Two
// rows that share a storage type fail even when their names differ, and so does a storage type the
// build does not know.
TEST_F(CraftedTypeTable, FailuresPostTheirMessageAndLeaveNoTable) {
    const struct {
        const char* what;
        std::vector<TamTypeRow> rows;
        // With 0 here the rows themselves cause the failure. In the last case it is 2: row 1 is
        // read normally and row 2 answers -1001, so the build breaks off with a row already taken.
        uint32_t failAt;
        int32_t failCode;
        uint32_t message;
        // The storage layer's own code is kept in the record when a fetch fails; it is 0 when the
        // build itself rejects the list.
        int32_t native;
    } cases[] = {
        {"CHAR listed twice",
         {listed(kDrmColChar, "CHAR"), listed(kDrmColChar, "TEXT")},
         0,
         0,
         11468,
         0},
        {"unknown storage type", {listed(kDrmColChar, "CHAR"), listed(50, "ODD")}, 0, 0, 11468, 0},
        {"storage failure while reading",
         {listed(kDrmColChar, "CHAR"), listed(kDrmColDate, "DATE")},
         2,
         -1001,
         TamErrorMessageId(-1001),
         -1001},
    };
    for (const auto& c : cases) {
        // Set before the build, which changes only the rows and would otherwise run with the
        // previous case's failure.
        list.failAt = c.failAt;
        list.failCode = c.failCode;
        EXPECT_EQ(build(c.rows), -1) << c.what;
        EXPECT_EQ(con.typeTable, nullptr) << c.what;
        EXPECT_EQ(con.typeMap, nullptr) << c.what;
        EXPECT_EQ(con.typeTableRows, 0u) << c.what;
        // An assertion rather than an expectation, because the next check reads record 0 and needs
        // it to exist.
        ASSERT_EQ(diagIds(con), std::vector<uint32_t>{c.message}) << c.what;
        EXPECT_EQ(static_cast<rcDiagRecord*>(rcListAt(con.diag.records, 0))->nativeCode, c.native)
            << c.what;
        // Empties the diagnostics area so that the next case again finds exactly one message.
        rcClearErrors(nullptr, &con, nullptr);
    }
    // A good build after the failures still works and a second one replaces it.
    list.failAt = 0;
    // failCode still holds -1001 from the last case, which does no harm because no row has the
    // number 0.
    ASSERT_EQ(build({listed(kDrmColChar, "CHAR")}), 0);
    ASSERT_EQ(build({listed(kDrmColDate, "DATE"), listed(kDrmColInteger, "INTEGER")}), 0);
    EXPECT_EQ(con.typeTableRows, 2u);
    // INTEGER was given second but has the lower SQL type code, 4 against 9 for DATE.
    EXPECT_EQ(con.typeTable[0].sqlType, SQL_INTEGER);
}

// The defaults depend on which exact type is listed, not on its sizes: DECIMAL gives 74 and 37
// although the row lists 28 and 10, NUMERIC alone gives 10 and 0, and with neither both are 0.
TEST_F(CraftedTypeTable, DecimalDefaultsFollowTheListedExactTypes) {
    const struct {
        const char* what;
        std::vector<TamTypeRow> rows;
        uint16_t precision, scale;
    } cases[] = {
        {"DECIMAL listed",
         {listed(kDrmColChar, "CHAR"),
          listed(kDrmColNumeric, "NUMERIC", 28, 10, "precision,scale")},
         74,
         37},
        {"NUMERIC without DECIMAL", {listed(kDrmColCurrency, "MONEY", 18)}, 10, 0},
        {"neither", {listed(kDrmColChar, "CHAR"), listed(kDrmColDouble, "FLOAT")}, 0, 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(build(c.rows), 0) << c.what;
        // Both start at 1, so the case that expects zeros also proves that the outputs are
        // written.
        uint16_t precision = 1, scale = 1;
        rcTypeDecimalDefaults(&con, &precision, &scale);
        EXPECT_EQ(precision, c.precision) << c.what;
        EXPECT_EQ(scale, c.scale) << c.what;
    }
}

// The storage names and the SQL types cross over here: the storage currency type becomes
// SQL_NUMERIC, and the storage type named "NUMERIC" becomes SQL_DECIMAL.
TEST_F(CraftedTypeTable, ExactTypesTakeTheirSizesFromTheList) {
    ASSERT_EQ(build({listed(kDrmColCurrency, "MONEY", 18),
                     listed(kDrmColNumeric, "NUMERIC", 28, 10, "precision,scale")}),
              0);
    // These references point into the connection's table, so they hold only until the next build
    // replaces it.
    const TypeTableRow& numeric = con.typeTable[0];
    const TypeTableRow& decimal = con.typeTable[1];
    ASSERT_EQ(numeric.sqlType, SQL_NUMERIC);
    ASSERT_EQ(decimal.sqlType, SQL_DECIMAL);
    // NUMERIC: length as listed, fixed precision, no maximum scale although its default says 4.
    EXPECT_EQ(numeric.byteLength, 18u);
    // The listed precision of 18 went into the length, so 10 here is the type's fixed precision
    // and not a value from the list.
    EXPECT_EQ(numeric.precision, 10u);
    EXPECT_EQ(numeric.maxScale, kTypeNoScale);
    EXPECT_EQ(numeric.minScale, 0);
    EXPECT_EQ(rcTypeScale(SQL_NUMERIC, 0), kScaleNotApplicable);
    EXPECT_EQ(decimal.precision, 28u);
    EXPECT_EQ(decimal.maxScale, 10);
    EXPECT_EQ(rcTypeHasScaleParam(&stmt, SQL_DECIMAL), 1);
}

// Covers the replacement of a type the source does not list. INTEGER becomes the engine's numeric
// type if DECIMAL is listed, else DOUBLE, even though DOUBLE is not listed either. Long text falls
// back to VARCHAR or CHAR, and VARCHAR to CHAR. DATE has no replacement and passes through
// unchanged.
TEST_F(CraftedTypeTable, SubstitutionPicksATypeTheSourceLists) {
    const struct {
        const char* what;
        std::vector<TamTypeRow> rows;
        int16_t type;
        // The lengths show the limit at work: 65500 is cut to the 254 or 200 the listed type
        // allows, while a VARCHAR of 30 keeps its 30 because it fits into CHAR 254. For numeric
        // replacements the length becomes the storage size of the new type, 38 or 8, and the
        // precision stays 10.
        uint16_t length, precision, scale;
        int16_t wantType;
        uint16_t wantLength, wantPrecision, wantScale;
    } cases[] = {
        {"INTEGER with DECIMAL listed",
         {listed(kDrmColNumeric, "NUMERIC", 28, 10)},
         SQL_INTEGER,
         4,
         10,
         0,
         kEngineNumeric,
         38,
         10,
         0},
        {"INTEGER without",
         {listed(kDrmColChar, "CHAR", 254)},
         SQL_INTEGER,
         4,
         10,
         0,
         SQL_DOUBLE,
         8,
         10,
         0},
        {"listed type stays",
         {listed(kDrmColInteger, "INTEGER")},
         SQL_INTEGER,
         4,
         10,
         0,
         SQL_INTEGER,
         4,
         10,
         0},
        {"LONGVARCHAR to CHAR",
         {listed(kDrmColChar, "CHAR", 254)},
         SQL_LONGVARCHAR,
         65500,
         0,
         0,
         SQL_CHAR,
         254,
         0,
         0},
        {"LONGVARCHAR to VARCHAR",
         {listed(kDrmColVarchar, "VARCHAR", 200)},
         SQL_LONGVARCHAR,
         65500,
         0,
         0,
         SQL_VARCHAR,
         200,
         0,
         0},
        {"VARCHAR to CHAR",
         {listed(kDrmColChar, "CHAR", 254)},
         SQL_VARCHAR,
         30,
         0,
         0,
         SQL_CHAR,
         30,
         0,
         0},
        {"DATE stays", {listed(kDrmColChar, "CHAR", 254)}, SQL_DATE, 6, 0, 0, SQL_DATE, 6, 0, 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(build(c.rows), 0) << c.what;
        // The call changes its arguments in place, so it works on copies of the constant case
        // values.
        int16_t type = c.type;
        uint16_t length = c.length, precision = c.precision, scale = c.scale;
        // The result is 0 whether or not a replacement was made; only the changed arguments tell
        // the difference.
        EXPECT_EQ(rcTypeSubstitute(&stmt, &type, &length, &precision, &scale), 0);
        EXPECT_EQ(type, c.wantType) << c.what;
        EXPECT_EQ(length, c.wantLength) << c.what;
        EXPECT_EQ(precision, c.wantPrecision) << c.what;
        EXPECT_EQ(scale, c.wantScale) << c.what;
    }
}

// These rules take the type alone, without a connection or a type table, so no build comes first.
TEST(TypeRulesTest, CommonTypeRankAndSizes) {
    const struct {
        // The pairs CHAR with INTEGER and FLOAT with INTEGER appear in both orders, because the
        // common type must not depend on which operand comes first.
        int16_t a, b, common;
    } commons[] = {
        {SQL_CHAR, SQL_INTEGER, SQL_INTEGER},
        {SQL_INTEGER, SQL_CHAR, SQL_INTEGER},
        {SQL_CHAR, SQL_VARCHAR, SQL_CHAR},
        {SQL_FLOAT, SQL_INTEGER, SQL_FLOAT},
        {SQL_INTEGER, SQL_FLOAT, SQL_FLOAT},
        {SQL_FLOAT, SQL_DOUBLE, SQL_DOUBLE},
        {SQL_REAL, SQL_FLOAT, SQL_FLOAT},
        {SQL_DATE, SQL_TIMESTAMP, SQL_TIMESTAMP},
        {kEngineCurrency, kEngineNumeric, kEngineNumeric},
        {SQL_BIT, SQL_FLOAT, SQL_FLOAT},
    };
    for (const auto& c : commons) EXPECT_EQ(rcTypeCommon(c.a, c.b), c.common) << c.a << "," << c.b;
    EXPECT_LT(rcTypeRank(SQL_BIT), rcTypeRank(kEngineTinyint));
    // Equal ranks are intended here: currency and DOUBLE stand level, above TINYINT's side of the
    // scale is not tested, and both lie below the engine's numeric type.
    EXPECT_EQ(rcTypeRank(kEngineCurrency), rcTypeRank(SQL_DOUBLE));
    EXPECT_LT(rcTypeRank(SQL_DOUBLE), rcTypeRank(kEngineNumeric));
    EXPECT_EQ(rcTypeRank(SQL_CHAR), 0);

    // Precision, display size, scale, length and default length of (type, length 30,
    // declared precision 12, scale 3).
    const struct {
        int16_t type;
        // Display sizes are counted in characters. DECIMAL with precision 12 needs 14, two more
        // for the sign and the decimal point; 30 bytes of BINARY need 60, two hexadecimal digits
        // each; TINYINT needs 4, three digits and a sign.
        uint32_t precision, display;
        int16_t scale;
        // The two lengths can differ for one type: the engine's numeric type passes the given 30
        // through but has a default length of 0, and TIMESTAMP gives 30 and 16. DECIMAL ignores
        // the 30 and takes 14 from its precision in both.
        uint32_t length, defaultLength;
    } sizes[] = {
        {SQL_DECIMAL, 12, 14, 3, 14, 14},
        {kEngineNumeric, 12, 14, 3, 30, 0},
        {SQL_NUMERIC, 10, 10, kScaleNotApplicable, 30, 30},
        {SQL_BINARY, 30, 60, kScaleNotApplicable, 30, 30},
        {SQL_LONGVARBINARY, 30, 256000000, kScaleNotApplicable, 30, 30},
        {kEngineTinyint, 3, 4, kScaleNotApplicable, 30, 0},
        {SQL_TIMESTAMP, 19, 19, 0, 30, 16},
        {SQL_CHAR, 30, 30, kScaleNotApplicable, 30, 30},
    };
    for (const auto& s : sizes) {
        EXPECT_EQ(rcTypePrecision(s.type, 30, 12), s.precision) << s.type;
        EXPECT_EQ(rcTypeDisplaySize(s.type, 30, 12), s.display) << s.type;
        EXPECT_EQ(rcTypeScale(s.type, 3), s.scale) << s.type;
        EXPECT_EQ(rcTypeLength(s.type, 30, 12), s.length) << s.type;
        EXPECT_EQ(rcTypeDefaultLength(s.type, 30, 12), s.defaultLength) << s.type;
    }
    // With a given length of 0, long text falls back to 65500.
    EXPECT_EQ(rcTypeDefaultLength(SQL_LONGVARCHAR, 0, 0), 65500u);
    const struct {
        int16_t type;
        uint32_t size;
    } storage[] = {
        {SQL_DATE, 6},        {SQL_TIME, 6},       {SQL_TIMESTAMP, 16}, {kEngineNumeric, 38},
        {kEngineCurrency, 8}, {kEngineTinyint, 1}, {SQL_INTEGER, 4},    {SQL_CHAR, 5},
    };
    // The text matters only for SQL_CHAR, where the size is its 5 characters without the
    // terminator; the other types here have fixed sizes.
    for (const auto& s : storage) EXPECT_EQ(rcTypeStorageSize("hello", s.type), s.size) << s.type;
}

// Checks the result columns one at a time on a single row. Nullability, searchability, sign and
// auto-increment each use a pair of bits, which lets the row say "unknown" as well as yes or no:
// for column 10, 0x20 gives 1, 0x40 gives 0 and neither bit gives NULL.
TEST(TypeInfoColumnsTest, ValuesFollowTheRowAndItsAttributeBits) {
    TypeTableRow row;
    row.sqlType = SQL_VARCHAR;
    row.typeName = "VARCHAR";
    row.literalPrefix = "'";
    row.precision = 254;
    // Absent texts and scales are NULL; the flags columns decode the attribute bits.
    const struct {
        uint32_t attributes;
        uint16_t column;
        bool isNull;
        int32_t number;
    } cases[] = {
        {0x0, 7, false, SQL_NULLABLE_UNKNOWN},
        {0x2, 7, false, SQL_NO_NULLS},
        {0x3, 7, false, SQL_NULLABLE},
        {0x4, 8, false, 1},
        {0x0, 9, false, SQL_UNSEARCHABLE},
        {0x8, 9, false, SQL_ALL_EXCEPT_LIKE},
        {0x10, 9, false, SQL_LIKE_ONLY},
        {0x18, 9, false, SQL_SEARCHABLE},
        {0x0, 10, true, 0},
        {0x20, 10, false, 1},
        {0x40, 10, false, 0},
        {0x80, 11, false, 1},
        {0x0, 12, true, 0},
        {0x100, 12, false, 1},
        {0x200, 12, false, 0},
        {0x0, 14, true, 0},
        {0x0, 15, true, 0},
        {0x0, 2, false, SQL_VARCHAR},
        {0x0, 3, false, 254},
    };
    for (const auto& c : cases) {
        // Only the attribute bits change between cases; the type, name, prefix and precision set
        // above stay in force for all of them.
        row.attributes = c.attributes;
        TypeInfoValue v;
        ASSERT_EQ(rcTypeInfoColumn(row, c.column, &v), 0);
        EXPECT_EQ(v.isNull, c.isNull) << c.column << " " << c.attributes;
        EXPECT_EQ(v.number, c.number) << c.column << " " << c.attributes;
        // Column 3, the precision, is the one numeric column here delivered as a long; the others
        // are short integers.
        EXPECT_EQ(v.cType, c.column == 3 ? SQL_C_SLONG : SQL_C_SSHORT) << c.column;
    }
    TypeInfoValue v;
    ASSERT_EQ(rcTypeInfoColumn(row, 1, &v), 0);
    EXPECT_EQ(v.cType, SQL_C_CHAR);
    EXPECT_STREQ(v.text, "VARCHAR");
    ASSERT_EQ(rcTypeInfoColumn(row, 4, &v), 0);
    EXPECT_FALSE(v.isNull);
    EXPECT_STREQ(v.text, "'");
    // The literal suffix, create parameters and local name were not set on this row, so they must
    // be reported as NULL, unlike the prefix in column 4.
    for (uint16_t column : {5, 6, 13}) {
        ASSERT_EQ(rcTypeInfoColumn(row, column, &v), 0);
        EXPECT_TRUE(v.isNull) << column;
        EXPECT_STREQ(v.text, "") << column;
    }
    // Valid columns run from 1 to 15, so the numbers just outside at both ends are refused.
    EXPECT_EQ(rcTypeInfoColumn(row, 0, &v), -1);
    EXPECT_EQ(rcTypeInfoColumn(row, 16, &v), -1);
}

// The type table of a real connection: a storage session on a data directory the test makes.
class StorageTypeTable : public DrmFixture {
protected:
    void SetUp() override {
        DrmFixture::SetUp();
        ASSERT_EQ(rcDiagCreate(&con.diag), 0);
        std::string dir = dataDir("data", kDrmUsers);
        // The counter gives each data source a new name.
        std::string source = "Types" + std::to_string(++sources_);
        dataSource(source, "DataDirectory=" + dir + "\n");
        // The session must exist before the default table is opened on it, and the data source
        // before the session, which finds it by name.
        ASSERT_EQ(TamBeginSession(&con, 1, &con.session, "KLOVUD", "master", 0, source.c_str()), 0);
        ASSERT_EQ(TamOpenDefaultTable(con.session, dir.c_str()), 0);
        stmt.connection = &con;
    }
    void TearDown() override {
        rcFree(con.typeTable);
        // The session can be null here, since the test framework runs the tear-down even when an
        // assertion in the set-up failed.
        if (con.session) {
            EXPECT_EQ(TamEndSession(con.session, 0), 0);
        }
        rcDiagDestroy(&con.diag);
        // Comes last, after the session has ended, because the base fixture provided the data
        // directory and source the session uses.
        DrmFixture::TearDown();
    }
    Connection con;
    Statement stmt;
};

TEST_F(StorageTypeTable, NineListedTypesBecomeTheSortedRows) {
    // Built twice: the second build replaces the first without leaking it.
    ASSERT_EQ(rcTypeTableBuild(&con), 0);
    ASSERT_EQ(rcTypeTableBuild(&con), 0) << diagIds(con).size();
    ASSERT_EQ(con.typeTableRows, 9u);
    ASSERT_EQ(con.typeMapCount, 17u);
    const struct {
        int16_t sqlType;
        int16_t drm;
        const char* name;
        const char* affix;
        const char* createParams;
        // An example with the bits from TypeInfoColumnsTest: 0xC1F for CHAR contains 0x3
        // (nullable), 0x4 (case sensitive) and 0x18 (fully searchable). DATE has 0xC1B, the same
        // without 0x4. The numbers have 0xE4B, with 0x8 alone for searching, 0x40 for signed and
        // 0x200 for not auto-increment.
        uint32_t attributes, length, precision;
        int16_t minScale, maxScale;
    } want[] = {
        {SQL_TINYINT, kDrmColTinyint, "TINYINT", nullptr, nullptr, 0xE4B, 1, 3, 0, 0},
        {SQL_LONGVARCHAR, kDrmColLongText, "LONGCHAR", "'", "max length", 0xC1F, 65500, 65500,
         kTypeNoScale, kTypeNoScale},
        {SQL_CHAR, kDrmColChar, "CHAR", "'", "length", 0xC1F, 254, 254, kTypeNoScale, kTypeNoScale},
        {SQL_INTEGER, kDrmColInteger, "INTEGER", nullptr, nullptr, 0xE4B, 4, 10, 0, 0},
        {SQL_SMALLINT, kDrmColSmallint, "SMALLINT", nullptr, nullptr, 0xE4B, 2, 5, 0, 0},
        {SQL_DOUBLE, kDrmColDouble, "FLOAT", nullptr, nullptr, 0xE4B, 8, 15, kTypeNoScale,
         kTypeNoScale},
        {SQL_DATE, kDrmColDate, "DATE", "'", nullptr, 0xC1B, 6, 10, kTypeNoScale, kTypeNoScale},
        {SQL_TIME, kDrmColTime, "TIME", "'", nullptr, 0xC1B, 6, 8, kTypeNoScale, kTypeNoScale},
        {SQL_VARCHAR, kDrmColVarchar, "VARCHAR", "'", "length", 0xC1F, 254, 254, kTypeNoScale,
         kTypeNoScale},
    };
    for (uint32_t i = 0; i < 9; ++i) {
        const TypeTableRow& r = con.typeTable[i];
        const auto& w = want[i];
        SCOPED_TRACE(w.name);
        EXPECT_EQ(r.sqlType, w.sqlType);
        // Map and table run in parallel: row i of one describes the same type as row i of the
        // other, so both must have been sorted together.
        EXPECT_EQ(static_cast<int16_t>(con.typeMap[i].sqlType), w.sqlType);
        EXPECT_EQ(static_cast<int16_t>(con.typeMap[i].drmType), w.drm);
        EXPECT_STREQ(r.typeName, w.name);
        // One expected text serves for prefix and suffix; a null one matches only a null pointer.
        EXPECT_STREQ(r.literalPrefix, w.affix);
        EXPECT_STREQ(r.literalSuffix, w.affix);
        EXPECT_STREQ(r.createParams, w.createParams);
        EXPECT_EQ(r.attributes, w.attributes);
        EXPECT_EQ(r.byteLength, w.length);
        EXPECT_EQ(r.precision, w.precision);
        EXPECT_EQ(r.minScale, w.minScale);
        EXPECT_EQ(r.maxScale, w.maxScale);
        // The storage layer's local names are its type names, some padded with blanks.
        ASSERT_NE(r.localTypeName, nullptr);
        // A reverse search limited to position 0 can match only at the start, so this is a prefix
        // test that lets trailing blanks pass.
        EXPECT_EQ(std::string(r.localTypeName).rfind(w.name, 0), 0u);
    }
    EXPECT_EQ(mapTypes(con, 9),
              (std::vector<int16_t>{SQL_NUMERIC, SQL_DECIMAL, SQL_FLOAT, SQL_REAL, SQL_TIMESTAMP,
                                    SQL_BIT, SQL_BINARY, SQL_LONGVARBINARY}));
    // An assertion, because the next line reads entry 1.
    ASSERT_EQ(con.tableTypeCount, 3u);
    EXPECT_STREQ(static_cast<const TableTypeEntry*>(con.tableTypes)[1].name, "SYSTEM TABLE");

    // Neither exact type is listed, so statements get no decimal defaults.
    uint16_t precision = 1, scale = 1;
    rcTypeDecimalDefaults(&con, &precision, &scale);
    EXPECT_EQ(precision, 0u);
    EXPECT_EQ(scale, 0u);
    // Starts with all bits set, so the exact comparison below fails if the call merely adds its
    // bits to the old value.
    uint32_t mask = 0xFFFFFFFF;
    rcTypeConvertMask(&con, &mask);
    EXPECT_EQ(mask, uint32_t{SQL_CVT_TINYINT | SQL_CVT_LONGVARCHAR | SQL_CVT_CHAR |
                             SQL_CVT_INTEGER | SQL_CVT_SMALLINT | SQL_CVT_DOUBLE | SQL_CVT_DATE |
                             SQL_CVT_TIME | SQL_CVT_VARCHAR});
    // Columns of the storage layer's types map to engine types; unlisted ones do not.
    int16_t engine = 0;
    EXPECT_EQ(rcTypeFromDrmType(&stmt, kDrmColTinyint, &engine), 0);
    EXPECT_EQ(engine, kEngineTinyint);
    EXPECT_EQ(rcTypeFromDrmType(&stmt, kDrmColTimestamp, &engine), -1);
    uint32_t size = 0;
    // Works for REAL although it is not listed, while the listed CHAR reports the 254 from its
    // table row.
    EXPECT_EQ(rcTypeStorageSizeEx(&con, SQL_REAL, &size), 1);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(rcTypeStorageSizeEx(&con, SQL_CHAR, &size), 1);
    EXPECT_EQ(size, 254u);
}

TEST_F(StorageTypeTable, WithoutAStorageSessionTheBuildFailsCleanly) {
    // The pointer is kept and put back at the end so that the tear-down can still end the session.
    // The checks between are expectations, which do not leave the test early and so cannot skip
    // the restoring line.
    TamSession* session = con.session;
    con.session = nullptr;
    EXPECT_EQ(rcTypeTableBuild(&con), -1);
    EXPECT_EQ(con.typeTable, nullptr);
    EXPECT_EQ(diagIds(con).size(), 1u);
    con.session = session;
}
