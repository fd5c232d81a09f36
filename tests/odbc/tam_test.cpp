// The Tam functions of the session level against the real CRM layer: sessions, the shared
// storage-level opens with their reference counts, the default table, information values,
// error texts and the map from storage result codes to message ids.
#include <sqlext.h>

#include <cctype>
#include <cstring>
#include <string>

#include "common/list.h"
#include "common/memory.h"
#include "crm/drm.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "tests/crm/drm_fixture.h"

namespace {

// A translation library that refuses every value starting with '!'.
BOOL refusingTranslator(SQLUINTEGER, SQLSMALLINT, SQLPOINTER in, SQLINTEGER inLength,
                        SQLPOINTER out, SQLINTEGER outMax, SQLINTEGER* outLength, SQLCHAR* message,
                        SQLSMALLINT messageMax, SQLSMALLINT* messageLength) {
    const char* value = static_cast<const char*>(in);
    // The length is tested first, so an empty value is never read and passes through.
    if (inLength > 0 && value[0] == '!') {
        std::snprintf(reinterpret_cast<char*>(message), static_cast<size_t>(messageMax), "refused");
        *messageLength = 7;
        // Returning 0 reports failure, here with a message for the caller to post; the size check
        // below fails without one.
        return 0;
    }
    if (inLength > outMax) return 0;
    std::memcpy(out, in, static_cast<size_t>(inLength));
    *outLength = inLength;
    return 1;
}

}  // namespace

TEST(TamErrorMessageIdTest, MapsCodesInTableOrder) {
    // Each storage code with the message id it maps to. 65535 is the answer for a code without an
    // entry, and that includes 0, so callers must not read it as a real id. -4400 shows that a
    // code can have an error text, as the next test checks, and still have no id.
    const struct {
        int32_t code;
        uint16_t id;
    } cases[] = {
        {-1001, 11002}, {1004, 11005},  {1006, 11006},  {-1029, 11018}, {1039, 11022},
        {-1404, 11048}, {-1402, 11049}, {-1403, 11050}, {-1603, 11065}, {-1905, 11079},
        {5003, 11082},  {-5020, 11086}, {-5021, 11087}, {-5019, 11088}, {5040, 11089},
        {-5022, 11090}, {0, 65535},     {-4400, 65535}, {-1030, 65535}, {1005, 65535},
    };
    for (const auto& c : cases) EXPECT_EQ(TamErrorMessageId(c.code), c.id) << c.code;
}

TEST(TamErrorTextTest, CrmCodesHaveTextsOthersAreRefused) {
    char buffer[420];
    uint32_t length = 99;
    // Old contents that the refused call must clear, along with the length.
    std::strcpy(buffer, "stale");
    EXPECT_EQ(TamGetErrorText(nullptr, -1305, buffer, sizeof buffer, &length), -1003);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(length, 0u);
    // The null session is accepted, so texts can be had before a session exists. The length leaves
    // out the NUL.
    EXPECT_EQ(TamGetErrorText(nullptr, -4400, buffer, sizeof buffer, &length), 0);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(std::strlen(buffer), length);
}

// Prepares a connection with a diagnostics area and a data source, but no session: a test calls
// begin() when it is ready, so it can first set translators or try failing logins. TearDown ends
// the session if the pointer is not null, which also closes the tables a test left open. A test
// that ends the session itself must therefore reset the pointer to null.
class TamSessionTest : public DrmFixture {
protected:
    void SetUp() override {
        DrmFixture::SetUp();
        ASSERT_EQ(rcDiagCreate(&con.diag), 0);
        dir = dataDir("data", kDrmUsers);
        // The counter gives each test a data source name of its own, so settings of an earlier one
        // cannot be picked up.
        source = "Tam" + std::to_string(++sources_);
        dataSource(source, "DataDirectory=" + dir + "\n");
    }
    void TearDown() override {
        if (session) {
            EXPECT_EQ(TamEndSession(session, 0), 0);
        }
        // Comes after the end of the session, since session calls can post on this connection's
        // diagnostics.
        rcDiagDestroy(&con.diag);
        DrmFixture::TearDown();
    }
    // A failing ASSERT leaves only this function, not the test that called it.
    void begin() {
        ASSERT_EQ(TamBeginSession(&con, 7, &session, "KLOVUD", "master", 0, source.c_str()), 0);
        ASSERT_NE(session, nullptr);
        // The connection has to know its session, as it would after a real connect.
        con.session = session;
    }
    uint32_t diagCount() const { return rcListCount(con.diag.records); }

    Connection con;
    TamSession* session = nullptr;
    std::string dir, source;
};

TEST_F(TamSessionTest, BeginKeepsWhatItWasGivenAndFailsWhole) {
    TamSession* s = nullptr;
    EXPECT_NE(TamBeginSession(&con, 1, &s, "KLOVUD", "wrong", 0, source.c_str()), 0);
    EXPECT_EQ(s, nullptr);
    // One character over the limit. The output pointer must stay null after each failure, so no
    // half-made session is handed out.
    std::string longName(kTamDsnMax + 1, 'D');
    EXPECT_EQ(TamBeginSession(&con, 1, &s, "KLOVUD", "master", 0, longName.c_str()), -1003);
    EXPECT_EQ(s, nullptr);
    // Exactly 255 characters passes the length check and reaches the storage layer.
    longName.pop_back();
    // Whether the storage layer knows such a name does not matter here; only the code of the
    // length check is ruled out, and a session that does come back is ended.
    int32_t rc = TamBeginSession(&con, 1, &s, "KLOVUD", "master", 0, longName.c_str());
    EXPECT_NE(rc, -1003);
    if (rc == 0) {
        EXPECT_EQ(TamEndSession(s, 0), 0);
    }
    // A password longer than its buffer is refused rather than cut.
    EXPECT_EQ(TamBeginSession(&con, 1, &s, "KLOVUD", "masterpassword16", 0, source.c_str()), -1003);
    begin();
    // The 7 is the owner value that begin() passes.
    EXPECT_EQ(session->owner, 7u);
    EXPECT_EQ(session->connection, &con);
    EXPECT_EQ(session->defaultTable, nullptr);
    EXPECT_STREQ(session->dataSourceName, source.c_str());
}

TEST_F(TamSessionTest, TranslationFailurePostsOnTheConnection) {
    con.driverToDataSource = reinterpret_cast<void*>(&refusingTranslator);
    TamSession* s = nullptr;
    // The user name is translated on its way down, so the refusal comes before any login and ends
    // in -5019.
    EXPECT_EQ(TamBeginSession(&con, 1, &s, "!KLOVUD", "master", 0, source.c_str()), -5019);
    EXPECT_EQ(s, nullptr);
    ASSERT_EQ(diagCount(), 1u);
    auto* r = static_cast<rcDiagRecord*>(rcListAt(con.diag.records, 0));
    // The record carries the text that the library supplied, not one of the driver's own.
    EXPECT_EQ(r->messageId, 5167u);
    ASSERT_NE(r->text, nullptr);
    EXPECT_STREQ(r->text, "refused");
    // Values read back that the library refuses are posted as translation errors.
    TamSession bare{};
    // Translation takes only the connection from the session, so a zeroed session with this one
    // field set is enough.
    bare.connection = &con;
    con.dataSourceToDriver = reinterpret_cast<void*>(&refusingTranslator);
    char text[] = "!x";
    // 65535 reports the failure. The same bytes declared as SQL_INTEGER are not character data, so
    // the library is not asked and the result is 0.
    EXPECT_EQ(TamTranslateChars(&bare, nullptr, SQL_CHAR, text, 2, sizeof text), 65535);
    EXPECT_EQ(TamTranslateChars(&bare, nullptr, SQL_INTEGER, text, 2, sizeof text), 0);
    ASSERT_EQ(diagCount(), 2u);
    r = static_cast<rcDiagRecord*>(rcListAt(con.diag.records, 1));
    // This id is the one TamErrorMessageId gives for -5019. The record is added behind the first
    // one, which is still there.
    EXPECT_EQ(r->messageId, 11088u);
    EXPECT_EQ(r->nativeCode, -5019);
    begin();  // a name the library accepts goes through it
    IsamDatabase* t = nullptr;
    // The name is refused before an entry is made, so the list of open tables stays empty.
    EXPECT_EQ(TamOpenTable(session, "!db", 0, &t), -5019);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(rcListCount(session->openTables), 0u);
}

TEST_F(TamSessionTest, SharedOpensCountReferences) {
    begin();
    IsamDatabase *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(TamOpenTable(session, "/data/one", 1, &a), 0);
    // The second open finds the first entry and raises its count instead of opening the database
    // again; the entry keeps the spelling of the first open.
    ASSERT_EQ(TamOpenTable(session, "/DATA/ONE", 0, &b), 0);  // case-insensitive by default
    EXPECT_EQ(a, b);
    EXPECT_EQ(TamTableReferences(session, a), 2);
    auto* entry = static_cast<TamTableEntry*>(rcListAt(session->openTables, 0));
    EXPECT_EQ(entry->forUpdate, 0u);  // cleared by the open not for update
    EXPECT_STREQ(entry->name, "/data/one");
    ASSERT_EQ(TamOpenTable(session, "/data/two", 0, &c), 0);
    EXPECT_NE(c, a);

    EXPECT_EQ(TamCloseTable(session, a), 0);
    EXPECT_EQ(TamTableReferences(session, a), 1);
    // Opens a cursor directly on the storage layer to prove that the handle still works after one
    // of the two closes.
    EXPECT_EQ(cursor(session->storage, a, "Company") != nullptr, true);  // still open below
    EXPECT_EQ(TamCloseTable(session, a), 0);
    EXPECT_EQ(TamTableReferences(session, a), 0);
    EXPECT_NE(DrmCloseTable(session->storage, a), 0);  // the storage-level open is gone
    // The last close removed the entry, so a third one finds nothing and answers -1 without
    // reaching the storage layer.
    EXPECT_EQ(TamCloseTable(session, a), -1);          // no entry holds it any more
    EXPECT_EQ(rcListCount(session->openTables), 1u);

    // With case-sensitive names the two spellings are two opens.
    con.storage.flags |= kDrmFlagCaseTables;
    IsamDatabase *d = nullptr, *e = nullptr;
    ASSERT_EQ(TamOpenTable(session, "Three", 0, &d), 0);
    ASSERT_EQ(TamOpenTable(session, "THREE", 0, &e), 0);
    EXPECT_NE(d, e);
}

TEST_F(TamSessionTest, NamesUpToAQualifierLengthAreHeld) {
    begin();
    // The longest name that fits; with one more character the open is refused and no entry is
    // added.
    std::string name(kTamTableNameMax, 'q');
    IsamDatabase* t = nullptr;
    ASSERT_EQ(TamOpenTable(session, name.c_str(), 0, &t), 0);
    auto* entry = static_cast<TamTableEntry*>(rcListAt(session->openTables, 0));
    EXPECT_EQ(std::string(entry->name), name);
    name += 'q';
    EXPECT_EQ(TamOpenTable(session, name.c_str(), 0, &t), -1003);
    EXPECT_EQ(rcListCount(session->openTables), 1u);
}

TEST_F(TamSessionTest, AFailedStorageOpenRecordsNothing) {
    begin();
    // The storage layer holds at most 100 contexts per session.
    int32_t rc = 0;
    int opened = 0;
    // The counter is raised once more after the failing call, before the loop condition stops. If
    // the call for db100 fails, opened is 101 and 100 tables are open, hence the minus one below.
    for (; opened < 150 && rc == 0; ++opened) {
        IsamDatabase* t = nullptr;
        rc = TamOpenTable(session, ("db" + std::to_string(opened)).c_str(), 0, &t);
    }
    // Also proves that the limit was met within the 150 tries; otherwise the checks after it would
    // mean nothing.
    ASSERT_LT(rc, 0);
    EXPECT_EQ(rcListCount(session->openTables), static_cast<uint32_t>(opened - 1));
    // A name already open is still shared.
    IsamDatabase* t = nullptr;
    // Works even at the limit, because sharing needs no new storage context.
    EXPECT_EQ(TamOpenTable(session, "db0", 0, &t), 0);
    EXPECT_EQ(TamTableReferences(session, t), 2);
}

TEST_F(TamSessionTest, DefaultTableHoldsOneReference) {
    begin();
    ASSERT_EQ(TamOpenDefaultTable(session, dir.c_str()), 0);
    IsamDatabase* first = session->defaultTable;
    ASSERT_NE(first, nullptr);
    // The session's default is counted like any other open, so exactly one reference belongs to
    // it.
    EXPECT_EQ(TamTableReferences(session, first), 1);
    // USE of the same qualifier keeps the open.
    ASSERT_EQ(TamOpenDefaultTable(session, dir.c_str()), 0);
    EXPECT_EQ(session->defaultTable, first);
    EXPECT_EQ(TamTableReferences(session, first), 1);
    // Another qualifier releases the previous one.
    ASSERT_EQ(TamOpenDefaultTable(session, "/elsewhere"), 0);
    // The new database is opened and the old one released, so the list still holds one entry.
    EXPECT_NE(session->defaultTable, first);
    EXPECT_EQ(TamTableReferences(session, first), 0);
    EXPECT_EQ(rcListCount(session->openTables), 1u);
    // When the previous default cannot be released the default stays and no reference leaks.
    IsamDatabase* current = session->defaultTable;
    int unheld = 0;
    // Only the address matters: no entry has it, so releasing the previous default fails with -1.
    // The open of "/third" must then be undone, which the unchanged entry count shows.
    session->defaultTable = reinterpret_cast<IsamDatabase*>(&unheld);  // held by no entry
    EXPECT_EQ(TamOpenDefaultTable(session, "/third"), -1);
    EXPECT_EQ(rcListCount(session->openTables), 1u);
    // Puts back the real default so that the end of the session finds it as it was.
    session->defaultTable = current;
}

TEST_F(TamSessionTest, EndClosesEverythingAndReportsTheFirstFailure) {
    begin();
    IsamDatabase *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(TamOpenTable(session, "a", 0, &a), 0);
    // Opened twice, so that its count is 2 and the end of the session has to close it in spite of
    // the second reference.
    ASSERT_EQ(TamOpenTable(session, "a", 0, &a), 0);
    ASSERT_EQ(TamOpenTable(session, "b", 0, &b), 0);
    ASSERT_EQ(TamOpenTable(session, "c", 0, &c), 0);
    // Saved now, because the session cannot be read once it has ended.
    IsamSession* storage = session->storage;
    // Close b behind the session's back: its close at the end fails, the others still run.
    ASSERT_EQ(DrmCloseTable(storage, b), 0);
    int32_t rc = TamEndSession(session, 0);
    // The session is gone even though its end reported a failure; without this TearDown would end
    // it a second time.
    session = nullptr;
    EXPECT_LT(rc, 0);
    // The storage session is ended too: it no longer accepts a call.
    EXPECT_NE(DrmEndSession(storage), 0);
}

TEST_F(TamSessionTest, InformationAndOptions) {
    begin();
    char text[kInfoTextSize] = {};
    // Item 112 takes the address of a pointer to the text buffer, while item 100 below is given
    // its value buffer directly.
    char* out = text;
    EXPECT_EQ(TamGetInfo(session, 112, &out, 0), 0);
    EXPECT_GT(std::strlen(text), 0u);
    uint8_t value[4] = {};
    EXPECT_EQ(TamGetInfo(session, 100, value, sizeof value), 0);
    char file[kInfoTextSize] = {};
    EXPECT_EQ(TamGetGlobalInfo(2, file, 0), 0);
    EXPECT_GT(std::strlen(file), 0u);
    char name[16] = {};
    EXPECT_EQ(TamGetGlobalInfo(6, name, 15), -1603);
    // The same unknown number is accepted for a session but refused as a global option.
    EXPECT_EQ(TamSetOption(session, 999, 0), 0);  // session options are accepted
    EXPECT_EQ(TamSetGlobalOption(5, 1252), 0);
    EXPECT_EQ(TamSetGlobalOption(5, 12345), -1);  // -5022 folds to -1
    EXPECT_EQ(TamSetGlobalOption(999, 0), -1);
    EXPECT_EQ(TamTransact(session, 1), 0);
}

namespace {

// Counts the calls of both translators; a test sets it to zero before the reads it wants to
// measure.
int translateCalls = 0;

// The two directions change case in opposite ways, so a value shows which way it was translated:
// upper case going down to storage, lower case coming back. The result has the same length as the
// input.
BOOL caseTranslator(bool upper, SQLPOINTER in, SQLINTEGER inLength, SQLPOINTER out,
                    SQLINTEGER outMax, SQLINTEGER* outLength) {
    ++translateCalls;
    if (inLength > outMax) return 0;
    const char* from = static_cast<const char*>(in);
    char* to = static_cast<char*>(out);
    // The cast to unsigned char is needed because toupper and tolower are undefined for negative
    // values other than EOF.
    for (SQLINTEGER i = 0; i < inLength; ++i)
        to[i] = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(from[i]))
                                        : std::tolower(static_cast<unsigned char>(from[i])));
    *outLength = inLength;
    return 1;
}
BOOL upperTranslator(SQLUINTEGER, SQLSMALLINT, SQLPOINTER in, SQLINTEGER inLength, SQLPOINTER out,
                     SQLINTEGER outMax, SQLINTEGER* outLength, SQLCHAR*, SQLSMALLINT,
                     SQLSMALLINT*) {
    return caseTranslator(true, in, inLength, out, outMax, outLength);
}
BOOL lowerTranslator(SQLUINTEGER, SQLSMALLINT, SQLPOINTER in, SQLINTEGER inLength, SQLPOINTER out,
                     SQLINTEGER outMax, SQLINTEGER* outLength, SQLCHAR*, SQLSMALLINT,
                     SQLSMALLINT*) {
    return caseTranslator(false, in, inLength, out, outMax, outLength);
}

}  // namespace

TEST_F(TamSessionTest, CursorsShareTheOpenOfTheirDatabase) {
    begin();
    TamCursor *a = nullptr, *b = nullptr, *bad = nullptr;
    ASSERT_EQ(TamOpenCursor(session, nullptr, dir.c_str(), "Company", 0, 0, 0, &a), 0);
    // The mode turns off only the read cache of this cursor; the database open is shared all the
    // same.
    ASSERT_EQ(TamOpenCursor(session, nullptr, dir.c_str(), "Company", 0, 0, kTamModeNoCache, &b),
              0);
    EXPECT_EQ(a->table, b->table);
    EXPECT_EQ(a->cacheEnabled, 1u);
    EXPECT_EQ(b->cacheEnabled, 0u);
    IsamDatabase* table = a->table;
    EXPECT_EQ(TamTableReferences(session, table), 2);
    // A failed open leaves no cursor and no extra reference.
    EXPECT_LT(TamOpenCursor(session, nullptr, dir.c_str(), "NoSuchTable", 0, 0, 0, &bad), 0);
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(TamTableReferences(session, table), 2);
    // A wrapped cursor holds a reference of its own.
    TamCursor* wrapped = nullptr;
    ASSERT_EQ(TamWrapCursor(session, nullptr, table, &wrapped), 0);
    EXPECT_EQ(TamTableReferences(session, table), 3);
    // rcFree releases the memory of the wrapper only. Its reference has to be returned separately
    // by TamCloseTable, or the counts below would be one too high.
    rcFree(wrapped);
    ASSERT_EQ(TamCloseTable(session, table), 0);

    EXPECT_EQ(TamCloseCursor(session, a), 0);
    EXPECT_EQ(TamTableReferences(session, table), 1);
    EXPECT_EQ(TamCloseCursor(session, b), 0);
    EXPECT_EQ(TamTableReferences(session, table), 0);
    EXPECT_EQ(rcListCount(session->openTables), 0u);
}

TEST_F(TamSessionTest, RowsMovesAndColumnsPassTheLibrary) {
    begin();
    TamCursor* c = nullptr;
    ASSERT_EQ(TamOpenCursor(session, nullptr, dir.c_str(), "Company", 0, 0, 0, &c), 0);
    // With no rows yet, the first fetch already reports the end, with the same code as a fetch
    // past the last row.
    EXPECT_EQ(TamFetch(session, c, kTamFetchFirst), -1603);
    ASSERT_EQ(insertCompany(session->storage, c->storage, "Alpha Ltd", "KLOVUD"), 0);
    ASSERT_EQ(insertCompany(session->storage, c->storage, "Beta Ltd", "KLOVUD"), 0);
    uint32_t name = column(c->storage, "Company_Name");

    ASSERT_EQ(TamFetch(session, c, kTamFetchFirst), 0);
    char buffer[64] = {};
    uint32_t length = 0;
    // Read with TamGetData here and with TamGetColumn for the next row, so both ways are used.
    ASSERT_EQ(
        TamGetData(session, c, name, buffer, sizeof buffer, &length, SQL_C_CHAR, nullptr, SQL_CHAR),
        0);
    std::string first(buffer, length);
    ASSERT_EQ(TamFetch(session, c, kTamFetchNext), 0);
    ASSERT_EQ(TamGetColumn(session, c, name, buffer, sizeof buffer, &length, SQL_C_CHAR, nullptr,
                           SQL_CHAR),
              0);
    // Only a difference is checked, so the test does not depend on which company comes first.
    EXPECT_NE(std::string(buffer, length), first);
    EXPECT_EQ(TamFetch(session, c, kTamFetchNext), -1603);

    // Bookmarks move back.
    ASSERT_EQ(TamFetch(session, c, kTamFetchFirst), 0);
    uint8_t mark[64];
    uint32_t markLength = 0;
    // The length is returned with the bookmark and must be passed back with it; the 64 bytes are
    // only the room offered.
    ASSERT_EQ(TamGetBookmark(session, c, mark, sizeof mark, &markLength), 0);
    ASSERT_EQ(TamFetch(session, c, kTamFetchNext), 0);
    ASSERT_EQ(TamGotoBookmark(session, c, mark, markLength), 0);
    ASSERT_EQ(
        TamGetData(session, c, name, buffer, sizeof buffer, &length, SQL_C_CHAR, nullptr, SQL_CHAR),
        0);
    EXPECT_EQ(std::string(buffer, length), first);

    // Character values go down through a driver-owned copy and come back translated; other
    // types skip the library.
    con.driverToDataSource = reinterpret_cast<void*>(&upperTranslator);
    con.dataSourceToDriver = reinterpret_cast<void*>(&lowerTranslator);
    ASSERT_EQ(TamPrepareUpdate(session, c, 0), 0);
    // A NULL (empty) value is never translated.
    translateCalls = 0;
    // The pending row has no name yet. The result 1004 says so, and the counter shows that the
    // library was not asked.
    EXPECT_EQ(
        TamGetData(session, c, name, buffer, sizeof buffer, &length, SQL_C_CHAR, nullptr, SQL_CHAR),
        1004);
    EXPECT_EQ(translateCalls, 0);
    const char value[] = "Gamma Co";
    // The caller's text must stay as it was, because the translation into upper case is done on a
    // copy.
    ASSERT_EQ(TamSetColumn(session, c, name, value, 8, 0, 0, SQL_CHAR, 0), 0);
    EXPECT_STREQ(value, "Gamma Co");
    // getText asks the storage layer directly, so the upper-case text is what was really stored.
    EXPECT_EQ(getText(session->storage, c->storage, "Company_Name"), "GAMMA CO");
    translateCalls = 0;
    ASSERT_EQ(
        TamGetData(session, c, name, buffer, sizeof buffer, &length, SQL_C_CHAR, nullptr, SQL_CHAR),
        0);
    EXPECT_EQ(std::string(buffer, length), "gamma co");
    EXPECT_EQ(translateCalls, 1);
    // Read as binary, the value comes back as stored, and the counter stays at 1.
    ASSERT_EQ(TamGetData(session, c, name, buffer, sizeof buffer, &length, SQL_C_BINARY, nullptr,
                         SQL_BINARY),
              0);
    EXPECT_EQ(std::string(buffer, length), "GAMMA CO");
    EXPECT_EQ(translateCalls, 1);
    EXPECT_EQ(TamCloseCursor(session, c), 0);
}

TEST_F(TamSessionTest, CompareValuesRefusesLengthsItCannotPass) {
    begin();
    int32_t result = 9;
    // Case is ignored: c sorts before D. A plain byte comparison would find 'a' (97) greater than
    // 'A' (65) and give a positive result.
    EXPECT_EQ(TamCompareValues(session, "abc", 3, 0, "ABD", 3, 0, &result), 0);
    EXPECT_LT(result, 0);
    // 70000 does not fit in 16 bits; cut to that size it would become 4464, so the call is refused
    // instead.
    std::string big(70000, 'a');
    EXPECT_EQ(TamCompareValues(session, big.data(), 70000, 0, "a", 1, 0, &result), -1003);
}

TEST(TamTypeRowTest, StorageTypeAndFlagsGiveTheTypeAttributes) {
    // The flags change the attributes but neither the affix nor the parameter text: type 1 gives
    // 0xC0B without flags and 0x00A with 0xF, and "length" both times.
    const struct {
        int16_t type;
        uint32_t flags;
        uint32_t attributes;
        const char* affix;
        const char* create;  // with the create-parameters flag set
    } cases[] = {
        {1, 0x0, 0xC0B, nullptr, "length"},
        {1, 0xF, 0x00A, nullptr, "length"},
        {4, 0x0, 0xE4B, nullptr, "length"},
        {4, 0x62, 0xDAB, nullptr, "length"},
        {103, 0x20, 0xE2B, nullptr, "precision,scale"},
        {8, 0x0, 0xC1B, "'", "length"},
        {101, 0x1, 0xC1A, "'", "length"},
        {10, 0x0, 0xC1F, "'", "length"},
        {12, 0x10, 0xC1B, "'", "max length"},
        {104, 0x0, 0xC1F, "'", "length"},
        {11, 0x0, 0xC03, "'", "max length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(TamTypeAttributes(c.type, c.flags), c.attributes);
        // EXPECT_STREQ matches a null pointer only with another null pointer, so the types without
        // an affix must return null, not an empty string.
        EXPECT_STREQ(TamTypeLiteralAffix(c.type), c.affix);
        EXPECT_STREQ(TamTypeCreateParams(c.type, 1), c.create);
        // Without the flag no type reports create parameters.
        EXPECT_EQ(TamTypeCreateParams(c.type, 0), nullptr);
    }
}

TEST_F(TamSessionTest, TypeListRowsComeFromTheStorageLayer) {
    begin();
    ASSERT_EQ(TamOpenDefaultTable(session, dir.c_str()), 0);
    TamObject* other = nullptr;
    ASSERT_EQ(TamAllocObject(session, &other, 3), 0);
    TamTypeRow row{};
    // An object of another kind has no type rows, so the fetch answers 3 rather than filling in
    // the row.
    EXPECT_EQ(TamFetchObject(session, other, 1, &row), 3);
    TamObject* types = nullptr;
    ASSERT_EQ(TamAllocObject(session, &types, kTamObjectTypeList), 0);
    int rows = 0;
    int32_t rc = 0;
    // Rows are numbered from 1 and asked for until the call fails. The code is checked after the
    // loop, so that stopping for another reason than the end does not pass.
    for (uint32_t n = 1; (rc = TamFetchObject(session, types, n, &row)) == 0; ++n) {
        ++rows;
        ASSERT_NE(row.name, nullptr);
        EXPECT_GT(std::strlen(row.name), 0u);
        // Compares the pointers themselves: the row must carry the very string that
        // TamTypeLiteralAffix returns.
        EXPECT_EQ(row.prefix, TamTypeLiteralAffix(row.type));
        EXPECT_TRUE(row.attributes & 0x2);
    }
    EXPECT_EQ(rc, -1603);
    EXPECT_EQ(rows, 9);
    EXPECT_EQ(TamCloseObject(session, types), 0);
}

TEST_F(TamSessionTest, CatalogListsPinTheirTable) {
    begin();
    TamCursor* c = nullptr;
    ASSERT_EQ(TamOpenCursor(session, nullptr, dir.c_str(), "Company", 0, 0, 0, &c), 0);
    IsamDatabase* table = c->table;

    TamColumnListDesc columns{};
    // The size argument guards the caller's structure: one byte too few is refused, and the list
    // is not opened.
    EXPECT_EQ(TamOpenColumnList(session, c, nullptr, &columns, sizeof columns - 1), -1038);
    ASSERT_EQ(TamOpenColumnList(session, c, nullptr, &columns, kTamColumnListDescSize), 0);
    ASSERT_NE(columns.pin, nullptr);
    EXPECT_EQ(columns.size, kTamColumnListDescSize);
    // These fields are not data but the column ids to pass to TamGetColumn when reading the rows
    // of the list.
    EXPECT_EQ(columns.name, 2u);
    EXPECT_EQ(columns.number, 1u);
    EXPECT_EQ(columns.scale, 7u);
    EXPECT_EQ(columns.precision, 8u);
    EXPECT_GT(columns.rowCount, 0u);
    // The list holds a reference of its own, so the table stays open while it is being read,
    // whatever happens to the cursor it came from.
    EXPECT_EQ(TamTableReferences(session, table), 2);
    uint32_t fetched = 0;
    bool sawName = false;
    // Reads the list through the ordinary fetch calls, since its pin is a cursor like any other.
    for (int32_t rc = TamFetch(session, columns.pin, kTamFetchFirst); rc == 0;
         rc = TamFetch(session, columns.pin, kTamFetchNext)) {
        char name[64] = {};
        uint32_t length = 0;
        ASSERT_EQ(TamGetColumn(session, columns.pin, columns.name, name, sizeof name, &length,
                               SQL_C_CHAR, nullptr, SQL_CHAR),
                  0);
        sawName = sawName || std::string(name, length) == "Company_Name";
        ++fetched;
    }
    // The count announced when the list was opened must agree with the rows that can really be
    // fetched.
    EXPECT_EQ(fetched, columns.rowCount);
    EXPECT_TRUE(sawName);
    EXPECT_EQ(TamCloseCursor(session, columns.pin), 0);
    EXPECT_EQ(TamTableReferences(session, table), 1);

    TamIndexListDesc indexes{};
    ASSERT_EQ(TamOpenIndexList(session, c, nullptr, &indexes, sizeof indexes), 0);
    EXPECT_EQ(indexes.name, 1u);
    EXPECT_EQ(indexes.columnName, 6u);
    EXPECT_EQ(TamCloseCursor(session, indexes.pin), 0);

    // The table list keeps the reference of its own open of the database.
    TamTableListDesc tables{};
    // Takes the directory instead of a cursor and opens the database itself. That open meets the
    // existing entry, so the count goes from 1 to 2.
    ASSERT_EQ(TamOpenTableList(session, dir.c_str(), 0, 0, 0, &tables, sizeof tables), 0);
    EXPECT_EQ(TamTableReferences(session, table), 2);
    EXPECT_EQ(tables.name, 1u);
    EXPECT_EQ(tables.recordCount, 3u);
    EXPECT_EQ(tables.lastWord, 0u);
    EXPECT_EQ(TamFetch(session, tables.pin, kTamFetchFirst), 0);
    EXPECT_EQ(TamCloseCursor(session, tables.pin), 0);
    EXPECT_EQ(TamTableReferences(session, table), 1);

    // Lists this storage layer answers without an object still pin and release.
    TamForeignKeyDesc keys{};
    // Success with a usable pin is expected even here, so callers can close each list in the same
    // way.
    ASSERT_EQ(TamOpenForeignKeyList(session, c, nullptr, &keys, sizeof keys), 0);
    EXPECT_EQ(TamTableReferences(session, table), 2);
    EXPECT_EQ(TamCloseCursor(session, keys.pin), 0);
    TamPrivilegeDesc privileges{};
    ASSERT_EQ(
        TamOpenColumnPrivilegeList(session, c, "Company_Name", &privileges, sizeof privileges), 0);
    EXPECT_EQ(TamCloseCursor(session, privileges.pin), 0);
    EXPECT_EQ(TamTableReferences(session, table), 1);

    TamTableStatsDesc stats{};
    // The figures are copied into the structure and nothing is pinned, so there is no cursor to
    // close afterwards.
    EXPECT_EQ(TamGetTableStats(session, c, &stats, sizeof stats), 0);
    EXPECT_EQ(stats.size, kTamTableStatsDescSize);
    EXPECT_EQ(TamCloseCursor(session, c), 0);
}

TEST_F(TamSessionTest, ProceduresViewsAndDdlLeaveNoReferenceBehind) {
    begin();
    List* procedures = nullptr;
    // Having no procedures is a success with an empty list, not a null one, and a search in it
    // returns null.
    ASSERT_EQ(TamListProcedures(session, &procedures), 0);
    ASSERT_NE(procedures, nullptr);
    EXPECT_EQ(rcListCount(procedures), 0u);
    EXPECT_EQ(TamFindProcedure(procedures, "anything", 0), nullptr);

    TamCursor* index = nullptr;
    // The output pointer must be null after the refusal, so that the caller has nothing to close.
    EXPECT_EQ(TamCreateIndex(session, dir.c_str(), "ix", 0, 0, &index), -1001);
    EXPECT_EQ(index, nullptr);
    EXPECT_EQ(TamDropIndex(session, dir.c_str(), "ix"), -1001);
    EXPECT_EQ(TamViewCreate(session, dir.c_str(), "v", 0, 0, 0), 0);
    EXPECT_EQ(TamViewRead(session, dir.c_str(), "v", nullptr, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(TamViewDrop(session, dir.c_str(), "v"), 0);
    // The calls above name a database by its directory; whether they succeed or fail, none may
    // leave it open.
    EXPECT_EQ(rcListCount(session->openTables), 0u);

    TamCursor* procedure = nullptr;
    ASSERT_EQ(TamOpenProcedure(session, dir.c_str(), "p", &procedure), 0);
    // The procedure cursor holds the only reference; the procedure list opened below adds a second
    // one for as long as its pin is open.
    EXPECT_EQ(TamTableReferences(session, procedure->table), 1);
    EXPECT_EQ(TamCallProcedure(session, procedure, 0, 0), 0);
    TamTableListDesc list{};
    ASSERT_EQ(TamOpenProcedureList(session, dir.c_str(), &list, sizeof list), 0);
    EXPECT_EQ(TamTableReferences(session, procedure->table), 2);
    EXPECT_EQ(TamCloseCursor(session, list.pin), 0);
    EXPECT_EQ(TamCloseCursor(session, procedure), 0);
    EXPECT_EQ(rcListCount(session->openTables), 0u);

    TamCursor* c = nullptr;
    ASSERT_EQ(TamOpenCursor(session, nullptr, dir.c_str(), "Company", 0, 0, 0, &c), 0);
    EXPECT_EQ(TamSetFilter(session, c, nullptr, nullptr), -1001);
    EXPECT_EQ(TamCheckSelectColumn(session, 0, 0, 0, 0), -1);
    TamIndexColumn description{1, 2, 3, 4, 5};
    uint32_t word = 0;
    // The description and the output word are valid and the column exists, so -1001 is the answer
    // to the call as such.
    EXPECT_EQ(TamAddIndexColumn(session, c, "Company_Name", &description, 0, 0, &word), -1001);
    // The first word gives the size of the whole hint in bytes, three words here, and the second
    // carries the cursor.
    uintptr_t hint[] = {3 * sizeof(uintptr_t), reinterpret_cast<uintptr_t>(c), 0};
    EXPECT_EQ(TamPrepareHint(session, hint), 0);
    EXPECT_EQ(hint[1], reinterpret_cast<uintptr_t>(c));  // the caller's hint is not rewritten
    EXPECT_EQ(TamCloseCursor(session, c), 0);
}
