// Tests of the DRM entry points: handle checks, information items, options, error texts with
// the error context, value comparison, the refusals and stubs, and the module error log.
#include "crm/drm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "crm/drm_entries.h"
#include "crm/module_error_log.h"
#include "crm/process_state.h"
#include "crm/session.h"
#include "tests/crm/drm_fixture.h"

namespace {

// Calls the DRM entry points directly and pins their exact return codes, output values and side
// effects. Sessions come from the fixture's login on a data directory or from DrmGlobalSession,
// and databases and cursors are then opened on a logged-in session. State that outlives one call,
// such as the transaction level, a session's error context and the log file, is read back after a
// further call to show what was kept, cleared or replaced.
class DrmEntriesTest : public DrmFixture {};

// A file that cannot be opened gives an empty string, just as an empty file does, so a test for
// absence has to open the file itself.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(DrmEntriesTest, InformationItemsAnswerByTypeAndBufferSize) {
    IsamSession* g = DrmGlobalSession();
    uint8_t buffer[16] = {};
    uint32_t out = 0;
    EXPECT_EQ(DrmGetInfo(g, 5, buffer, 16, &out), -1003);
    EXPECT_EQ(DrmGetInfo(g, 99, buffer, 16, &out), -1003);
    EXPECT_EQ(DrmGetInfo(g, 131, buffer, 16, &out), -1003);
    EXPECT_EQ(DrmGetInfo(g, 6, buffer, 16, &out), -1603);
    // Item 108 is two bytes long, and a one-byte buffer is refused rather than filled in part.
    // Text is treated differently: item 112 below is cut to fit.
    EXPECT_EQ(DrmGetInfo(g, 108, buffer, 1, &out), -1038);
    EXPECT_EQ(DrmGetInfo(nullptr, 1, buffer, 16, &out), -1104);
    ASSERT_EQ(DrmGetInfo(g, 112, buffer, 4, &out), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "PEL");
    // The count is 9 although only four bytes were offered and three characters arrived, so it
    // must not be taken as the number of bytes stored.
    EXPECT_EQ(out, 9u);
    struct Case {
        uint32_t item, size, value;
    } cases[] = {{1, 4, 0},    {3, 4, 1},    {101, 4, 28}, {103, 4, 1}, {108, 2, 255},
                 {109, 2, 64}, {116, 4, 31}, {117, 4, 2},  {120, 4, 1}, {126, 4, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(DrmGetInfo(g, c.item, buffer, 16, &out), 0) << c.item;
        EXPECT_EQ(out, c.size) << c.item;
        // The width follows the reported size: a two-byte item read as four bytes would take in
        // whatever an earlier item left in the buffer.
        EXPECT_EQ(c.size == 4 ? rdU32(buffer) : rdU16(buffer), c.value) << c.item;
    }
    ASSERT_EQ(DrmGetInfo(g, 2, buffer, 16, &out), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "PLRBTRV.DLL");
}

TEST_F(DrmEntriesTest, GlobalOptionsSetTheTransactionLevelAndCheckCodePages) {
    IsamSession* g = DrmGlobalSession();
    uint8_t buffer[4] = {};
    uint32_t out = 0;
    ASSERT_EQ(DrmSetOption(g, 0, 4), 0);
    ASSERT_EQ(DrmGetInfo(g, 115, buffer, 4, &out), 0);
    EXPECT_EQ(rdU16(buffer), 4);
    EXPECT_EQ(DrmSetOption(g, 0, 5), -1003);
    EXPECT_EQ(DrmSetOption(g, 0, 0xFFFF), -1003);  // -1 as a 16-bit level
    // Reads the level again to show that the refused 5 and 0xFFFF left the accepted 4 in place.
    ASSERT_EQ(DrmGetInfo(g, 115, buffer, 4, &out), 0);
    EXPECT_EQ(rdU16(buffer), 4);
    EXPECT_EQ(DrmSetOption(g, 9, 1), -1114);
    EXPECT_EQ(DrmSetOption(g, 4, 1), 0);
    EXPECT_EQ(DrmSetOption(g, 5, 1252), 0);
    EXPECT_EQ(DrmSetOption(g, 5, 4321), -5022);
    EXPECT_EQ(DrmSetOption(nullptr, 0, 1), -1104);
    ASSERT_EQ(DrmSetOption(g, 0, 0), 0);

    std::string dir = dataDir("data", kDrmUsers);
    IsamSession* s = login(dir, "klovud", "master");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(DrmSetOption(s, 9, 1), 0);
}

TEST_F(DrmEntriesTest, ErrorTextsComposeTheContextOnce) {
    char text[500] = {};
    uint32_t out = 0;
    IsamSession* g = DrmGlobalSession();
    ASSERT_EQ(DrmGetErrorText(g, -4425, text, sizeof text, &out), 0);
    EXPECT_STREQ(text, "Null is invalid for : ");
    EXPECT_EQ(out, std::strlen(text));
    EXPECT_EQ(DrmGetErrorText(g, -3999, text, sizeof text, &out), -1003);
    EXPECT_EQ(DrmGetErrorText(g, -5000, text, sizeof text, &out), -1003);
    EXPECT_EQ(DrmGetErrorText(nullptr, -4425, text, sizeof text, &out), -1104);

    std::string dir = dataDir("data", kDrmUsers);
    IsamSession* s = login(dir, "klovud", "master");
    ASSERT_NE(s, nullptr);
    std::strcpy(s->errorColumn, "Owner_Id");
    ASSERT_EQ(DrmGetErrorText(s, -4425, text, sizeof text, &out), 0);
    EXPECT_STREQ(text, " Null is invalid for :  - Owner_Id");
    // The same call a second time gives the bare text, because composing the first message used up
    // the column name.
    ASSERT_EQ(DrmGetErrorText(s, -4425, text, sizeof text, &out), 0);
    EXPECT_STREQ(text, "Null is invalid for : ");

    std::strcpy(s->errorColumn, "Owner_Id");
    std::strcpy(s->errorSubject, "In Table Company");
    s->lastRuleCode = 8;
    s->lastRuleError = -4478;
    // With a rule code set, the column moves in front of the text, the subject follows it and both
    // codes close the line. Without one, the column came last, after a dash.
    ASSERT_EQ(DrmGetErrorText(s, -4478, text, sizeof text, &out), 0);
    EXPECT_STREQ(text, " Owner_Id Only Owner allowed In Table Company (Rcode:8) (Ecode:-4478)");
    EXPECT_EQ(s->errorSubject[0], 0);
    EXPECT_EQ(s->lastRuleCode, 0);

    std::strcpy(s->errorPath, "/data/PLRC.PEL");
    ASSERT_EQ(DrmGetErrorText(s, -4401, text, sizeof text, &out), 0);
    EXPECT_STREQ(text, " Error opening file. - /data/PLRC.PEL");

    // A buffer too small takes its length's worth and reports 1006.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(DrmGetErrorText(g, -4425, text, 5, &out), 1006);
    EXPECT_EQ(out, 5u);
    // The five bytes of "Null " are copied and the sixth is still the fill byte: a cut text gets
    // no terminator, so the caller must go by the count.
    EXPECT_EQ(std::string(text, 6), "Null x");
}

TEST_F(DrmEntriesTest, CompareValuesNeverReadsPastTheShorterValue) {
    int32_t r = 99;
    // In plain byte order 'a' (97) sorts after 'A' (65) and the result would be positive. The
    // negative result shows that case is ignored and that a value which is a prefix of the other
    // sorts first.
    EXPECT_EQ(DrmCompareValues(nullptr, "abc", 3, 0, "ABCD", 4, 0, &r), 0);
    EXPECT_LT(r, 0);
    EXPECT_EQ(DrmCompareValues(nullptr, "ABCD", 4, 0, "abc", 3, 0, &r), 0);
    EXPECT_GT(r, 0);
    // Only the given lengths are read: the bytes after them differ.
    EXPECT_EQ(DrmCompareValues(nullptr, "abcX", 3, 0, "ABCY", 3, 0, &r), 0);
    EXPECT_EQ(r, 0);
    // Both values are four bytes long and differ in the last one, yet they compare equal: the
    // comparison ends at the zero byte.
    EXPECT_EQ(DrmCompareValues(nullptr, "ab\0x", 4, 0, "AB\0y", 4, 0, &r), 0);
    EXPECT_EQ(r, 0);
}

TEST_F(DrmEntriesTest, RefusalsAndStubs) {
    EXPECT_EQ(DrmCreateTable(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1001);
    EXPECT_EQ(DrmCreateIndex(nullptr, nullptr, nullptr, nullptr), -1001);
    EXPECT_EQ(DrmDropTable(nullptr, nullptr, nullptr), -1001);
    EXPECT_EQ(DrmDropIndex(nullptr, nullptr, nullptr), -1001);
    EXPECT_EQ(DrmAddIndexColumn(nullptr, nullptr, nullptr, nullptr, nullptr), -1001);
    EXPECT_EQ(DrmSetFilter(nullptr, nullptr, nullptr, nullptr), -1001);
    EXPECT_EQ(DrmJoinStatistics(nullptr, nullptr, nullptr, nullptr), -1001);
    EXPECT_EQ(DrmCheckSelectColumn(nullptr, nullptr, nullptr, nullptr, nullptr), -1001);
    int marker = 7;
    void* out = &marker;
    // Success is reported without touching the output pointer, so a caller must not take what it
    // holds for a new list.
    EXPECT_EQ(DrmOpenForeignKeyList(nullptr, nullptr, nullptr, &out, nullptr), 0);
    EXPECT_EQ(out, &marker);
    EXPECT_EQ(DrmTransact(nullptr, nullptr), 0);
}

TEST_F(DrmEntriesTest, StaleAndForeignHandlesAreRefused) {
    std::string dir = dataDir("data", kDrmUsers);
    IsamSession* s = login(dir, "klovud", "master");
    IsamSession* t = login(dir, "vera", "vera");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(t, nullptr);
    IsamDatabase* db = table(s);
    IsamCursor* c = cursor(s, db, "Company");
    ASSERT_NE(c, nullptr);
    uint8_t record[64] = {};
    // Another session's handles.
    EXPECT_EQ(DrmOpenCursor(t, db, "Company", nullptr, 0, &c), -1010);
    // The refused open above was handed the address of c, which must still hold the cursor of s
    // for this line to test a foreign handle.
    EXPECT_EQ(DrmFetch(t, c, 0), -1310);
    EXPECT_EQ(DrmCloseTable(t, db), -1010);
    // Closed handles.
    ASSERT_EQ(DrmCloseCursor(s, c), 0);
    EXPECT_EQ(DrmFetch(s, c, 0), -1310);
    EXPECT_EQ(DrmSeek(s, c, 1), -1310);
    EXPECT_EQ(DrmMakeKey(s, c, "x", 1, 1), -1310);
    EXPECT_EQ(DrmGotoBookmark(s, c, record, 4), -1310);
    EXPECT_EQ(DrmCloseCursor(s, c), -1310);
    ASSERT_EQ(DrmCloseTable(s, db), 0);
    EXPECT_EQ(DrmOpenTableList(s, db, record, 28), -1010);
    EXPECT_EQ(DrmCloseTable(s, db), -1010);
    ASSERT_EQ(DrmEndSession(t), 0);
    EXPECT_EQ(DrmOpenTable(t, "", &db, 0), -1104);
    EXPECT_EQ(DrmGetInfo(t, 1, record, 4, nullptr), -1104);
    EXPECT_EQ(DrmEndSession(t), -1104);
}

TEST_F(DrmEntriesTest, TheModuleLogHoldsTheLastFailureOnly) {
    std::string log = tmp_.file("state/ModErr.log");
    // The settings are written before the login because the log switch is taken up when a session
    // begins; the switch-off further down relies on the same order.
    settings("ShowModuleErr=yes\nModuleErrorLog=" + log + "\n");
    std::string dir = dataDir("data", kDrmUsers);
    IsamSession* s = login(dir, "klovud", "master");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(ModuleLogSwitchOn());
    mkdir(tmp_.file("state").c_str(), 0700);
    uint8_t buffer[4];
    EXPECT_EQ(DrmGetInfo(s, 5, buffer, 4, nullptr), -1003);
    EXPECT_EQ(readFile(log), "Module 9; Plr Error = -1003");
    EXPECT_EQ(DrmSetOption(DrmGlobalSession(), 9, 0), -1114);
    // The file equals this one line with no trace of module 9, so a new failure replaces the log's
    // content instead of adding to it.
    EXPECT_EQ(readFile(log), "Module 25; Plr Error = -1114");
    struct stat st {};
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link in the log's place is not followed.
    std::string target = tmp_.file("target");
    std::ofstream(target) << "keep";
    // symlink fails when the name already exists, so the real log has to go first.
    unlink(log.c_str());
    ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
    EXPECT_EQ(DrmGetInfo(s, 5, buffer, 4, nullptr), -1003);
    EXPECT_EQ(readFile(target), "keep");

    // Switched off at the next session: nothing written.
    unlink(log.c_str());
    settings("ShowModuleErr=no\nModuleErrorLog=" + log + "\n");
    IsamSession* t = login(dir, "vera", "vera");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(DrmGetInfo(t, 5, buffer, 4, nullptr), -1003);
    EXPECT_FALSE(std::ifstream(log).good());
}

TEST_F(DrmEntriesTest, TheDefaultLogLiesInTheStateFolder) {
    settings("");
    std::string state = tmp_.file("xdg");
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    EXPECT_EQ(ModuleErrorLogPath(), state + "/pelorinth/ModErr.log");
    // Nothing in this test makes the pelorinth folder, so it has to exist by the time the log is
    // written.
    ModuleErrorLogWrite(3, -1310);
    EXPECT_EQ(readFile(state + "/pelorinth/ModErr.log"), "Module 3; Plr Error = -1310");
    unsetenv("XDG_STATE_HOME");
}

}  // namespace
