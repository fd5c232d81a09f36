// The translation library: loading through connection option 106 (libraries built by the
// tests: a case translator, one that always fails with a message, one without
// SQLDataSourceToDriver), both directions through the Tam functions, the bounds of every
// translation, the copy without a library, and the unloading when the connection is freed.
#include "odbc/translation.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "odbc/options.h"
#include "odbc/tam/tam.h"
#include "odbc_fixture.h"

namespace {

class TranslationTest : public ConnectionFixture {
protected:
    void SetUp() override {
        ConnectionFixture::SetUp();
        session_.connection = con;
    }
    SQLRETURN load(const char* name) {
        return rcApiSetConnectOption(con, SQL_TRANSLATE_DLL, reinterpret_cast<SQLULEN>(name));
    }
    std::string loadedName() {
        char text[SQL_MAX_OPTION_STRING_LENGTH] = "stale";
        EXPECT_EQ(rcApiGetConnectOption(con, SQL_TRANSLATE_DLL, text), SQL_SUCCESS);
        return text;
    }
    // A name through the Tam layer to the storage layer, into a buffer of size bytes.
    int32_t down(const char* value, std::string* out, uint32_t size = 65) {
        std::vector<char> buffer(size, '#');
        int32_t rc = TamTranslateDown(&session_, value, buffer.data(), size);
        *out = buffer.data();
        return rc;
    }
    const char* lastText() const {
        auto* r = static_cast<rcDiagRecord*>(rcListAt(con->diag.records, 0));
        return r && r->text ? r->text : "";
    }

    TamSession session_{};
};

TEST_F(TranslationTest, ALoadedLibraryTranslatesBothWays) {
    ASSERT_EQ(load(PLR_CASE_TRANSLATOR), SQL_SUCCESS);
    EXPECT_EQ(loadedName(), PLR_CASE_TRANSLATOR);
    std::string out;
    EXPECT_EQ(down("Company", &out), 0);
    EXPECT_EQ(out, "COMPANY");
    char value[16] = "GAMMA Co";
    uint32_t length = 0;
    EXPECT_EQ(TamTranslateUp(&session_, value, 8, sizeof value, &length), 0);
    EXPECT_STREQ(value, "gamma co");
    EXPECT_EQ(length, 8u);
    // A value exactly as long as the room left before its terminator still fits.
    EXPECT_EQ(down("abcd", &out, 5), 0);
    EXPECT_EQ(out, "ABCD");
    // Filters and procedure arguments come back through the same path.
    char filter[8] = "ABC";
    EXPECT_EQ(TamTranslateChars(&session_, nullptr, SQL_VARCHAR, filter, 3, sizeof filter), 0);
    EXPECT_STREQ(filter, "abc");

    // An empty name unloads the library: names go down unchanged again.
    ASSERT_EQ(load(""), SQL_SUCCESS);
    EXPECT_EQ(loadedName(), "");
    EXPECT_EQ(con->translateModule, nullptr);
    EXPECT_EQ(down("Company", &out), 0);
    EXPECT_EQ(out, "Company");
}

TEST_F(TranslationTest, AFailedLoadKeepsTheLibraryInUse) {
    ASSERT_EQ(load(PLR_CASE_TRANSLATOR), SQL_SUCCESS);
    const struct {
        const char* name;
        uint32_t message;
    } cases[] = {
        {"/no/such/translator.so", 5167},
        {PLR_HALF_TRANSLATOR, 5167},  // no SQLDataSourceToDriver
        {nullptr, 5143},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load(c.name), SQL_ERROR) << (c.name ? c.name : "null");
        EXPECT_EQ(messages(), std::vector<uint32_t>{c.message});
        EXPECT_EQ(loadedName(), PLR_CASE_TRANSLATOR);
        std::string out;
        EXPECT_EQ(down("x", &out), 0);
        EXPECT_EQ(out, "X");
    }
    // A name the option could not give back whole is refused before anything is loaded.
    std::string longName(256, 'n');
    EXPECT_EQ(load(longName.c_str()), SQL_ERROR);
    EXPECT_EQ(messages(), std::vector<uint32_t>{5147});
    longName.pop_back();
    EXPECT_EQ(load(longName.c_str()), SQL_ERROR);
    EXPECT_EQ(messages(), std::vector<uint32_t>{5167});
    EXPECT_EQ(loadedName(), PLR_CASE_TRANSLATOR);
}

TEST_F(TranslationTest, ARefusingLibraryPostsItsMessage) {
    ASSERT_EQ(load(PLR_FAILING_TRANSLATOR), SQL_SUCCESS);
    std::string out;
    EXPECT_EQ(down("Company", &out), -5019);
    EXPECT_EQ(out, "");
    EXPECT_EQ(messages(), std::vector<uint32_t>{5167});
    EXPECT_STREQ(lastText(), "code page not supported");

    rcClearErrors(nullptr, con, nullptr);
    char value[8] = "Abc";
    uint32_t length = 0;
    EXPECT_EQ(TamTranslateUp(&session_, value, 3, sizeof value, &length), -5019);
    EXPECT_STREQ(value, "Abc");  // left as it came
    EXPECT_EQ(messages(), std::vector<uint32_t>{5167});

    rcClearErrors(nullptr, con, nullptr);
    EXPECT_EQ(TamTranslateChars(&session_, nullptr, SQL_CHAR, value, 3, sizeof value), 65535);
    EXPECT_EQ(messages(), std::vector<uint32_t>{11088});
    EXPECT_STREQ(lastText(), "code page not supported");
}

TEST_F(TranslationTest, AValueThatDoesNotFitIsRefusedNeverCut) {
    ASSERT_EQ(load(PLR_CASE_TRANSLATOR), SQL_SUCCESS);
    ASSERT_EQ(rcApiSetConnectOption(con, SQL_TRANSLATE_OPTION, 1), SQL_SUCCESS);  // doubling
    std::string out;
    EXPECT_EQ(down("abc", &out, 7), 0);
    EXPECT_EQ(out, "AABBCC");
    EXPECT_EQ(down("abc", &out, 6), -1002);  // six bytes and no room for the terminator
    EXPECT_EQ(down("abcd", &out, 7), -1002);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(messages().empty());

    // Coming back, a value that fills its buffer gets no terminator past it.
    char value[7];
    std::memcpy(value, "ABC\0\0\0#", 7);
    uint32_t length = 9;
    EXPECT_EQ(TamTranslateUp(&session_, value, 3, 6, &length), 0);
    EXPECT_EQ(std::string(value, 7), "aabbcc#");
    EXPECT_EQ(length, 6u);
    std::memcpy(value, "ABC\0\0\0#", 7);
    EXPECT_EQ(TamTranslateUp(&session_, value, 3, 5, &length), -1002);
    EXPECT_EQ(std::string(value, 7), std::string("ABC\0\0\0#", 7));  // left as it was
    // Buffers around the value stay untouched by the library and the terminator.
    char guarded[12];
    std::memset(guarded, '#', sizeof guarded);
    SQLLEN got = 0;
    EXPECT_EQ(rcTranslateDown(con, nullptr, SQL_CHAR, "ab", 2, guarded + 2, 5, &got), kTranslateOk);
    EXPECT_EQ(std::string(guarded, 8), std::string("##AABB\0#", 8));
    EXPECT_EQ(got, 4);
}

TEST_F(TranslationTest, WithoutALibraryValuesAreCopiedByTheirTypesWidth) {
    const char bytes[] = "0123456789abcdefXYZ";
    const struct {
        int16_t type;
        SQLLEN length;
        SQLLEN size;
        TranslateResult result;
        SQLLEN copied;
    } cases[] = {
        {SQL_INTEGER, 99, 8, kTranslateOk, 4},
        {SQL_SMALLINT, 0, 8, kTranslateOk, 2},
        {SQL_TIMESTAMP, 0, 16, kTranslateOk, 16},
        {SQL_TIMESTAMP, 0, 15, kTranslateTooLong, 0},
        {SQL_DATE, 0, 8, kTranslateOk, 6},
        {SQL_DOUBLE, 0, 8, kTranslateOk, 8},
        {SQL_BIT, 0, 1, kTranslateOk, 1},
        {SQL_BINARY, 5, 5, kTranslateOk, 5},
        {SQL_CHAR, 5, 6, kTranslateOk, 5},
        {SQL_CHAR, 5, 5, kTranslateTooLong, 0},  // no room for the terminator
        {SQL_VARCHAR, SQL_NTS, 20, kTranslateOk, 20},
        {SQL_VARCHAR, SQL_NTS, 19, kTranslateTooLong, 0},
        {SQL_CHAR, SQL_NULL_DATA, 4, kTranslateOk, 0},
    };
    for (const auto& c : cases) {
        char out[32];
        std::memset(out, '#', sizeof out);
        SQLLEN got = -7;
        EXPECT_EQ(rcTranslateDown(con, nullptr, c.type, bytes, c.length, out, c.size, &got),
                  c.result)
            << c.type << " " << c.length << " " << c.size;
        if (c.result != kTranslateOk) continue;
        EXPECT_EQ(got, c.copied) << c.type;
        EXPECT_EQ(std::memcmp(out, bytes, static_cast<size_t>(c.copied)), 0) << c.type;
        EXPECT_EQ(out[c.copied], c.size > c.copied ? '\0' : '#') << c.type;
        EXPECT_EQ(out[c.size], '#') << c.type;
    }
    // In place, nothing moves.
    char same[4] = "abc";
    EXPECT_EQ(rcTranslateInPlace(con, nullptr, SQL_CHAR, same, 3, sizeof same), 1);
    EXPECT_STREQ(same, "abc");
}

TEST_F(TranslationTest, FreeingTheConnectionUnloadsItsLibrary) {
    ASSERT_EQ(load(PLR_CASE_TRANSLATOR), SQL_SUCCESS);
    void* probe = dlopen(PLR_CASE_TRANSLATOR, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(probe, nullptr);
    dlclose(probe);
    // Loading the same library again keeps one reference of the connection's.
    ASSERT_EQ(load(PLR_CASE_TRANSLATOR), SQL_SUCCESS);
    con->state = kConAllocated;
    ASSERT_EQ(rcApiFreeConnect(con), SQL_SUCCESS);
    con = nullptr;
    EXPECT_EQ(dlopen(PLR_CASE_TRANSLATOR, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
