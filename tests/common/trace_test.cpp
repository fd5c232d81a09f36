// Trace handles from odbc.ini settings, shared outputs, line formats and the statement filter.
#include "common/trace.h"

#include <gtest/gtest.h>
#include <odbcinst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "compiler/statement.h"
#include "compiler/statement_trace.h"
#include "odbc/connection.h"
#include "odbc/registry.h"
#include "odbc/trace_settings.h"
#include "tests/support/temp_dir.h"

namespace {

// Tests tracing from the settings to the written text. A test writes an odbc.ini into a temporary
// directory, opens a handle for a data source, writes lines, closes the handle and then compares
// the output character for character. The later tests go through a statement's trace filter and
// the Spy display calls, and the last masks passwords in connect strings. The environment
// variables, the clock, the debug sink and the time stamp switch outlive a single handle, so tests
// have to set or restore them.
const char* kPath = "HKEY_CURRENT_USER\\Software\\ODBC\\odbc.ini";

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    // A missing file and an empty one both come back as an empty string, so tests that care about
    // existence use access or stat.
    s << in.rdbuf();
    return s.str();
}

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        // Points the installer library's system directory at the temporary one, so that the
        // machine's own settings stay out of the test.
        setenv("ODBCSYSINI", dir_.c_str(), 1);
        rcClockReset();
    }
    void TearDown() override {
        // The clock and the sink are global, so a test that stops early on a failed assertion must
        // not pass them on to the next one.
        rcClockReset();
        rcTraceSetDebugSink(nullptr);
    }
    // Writes odbc.ini under a fresh name. The installer library caches what it read; a
    // write through it drops that cache.
    void writeIni(const std::string& text) {
        std::string file = dir_ + "/odbc" + std::to_string(++iniCount_) + ".ini";
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the library reads it.
        std::ofstream(file) << text;
        setenv("ODBCINI", file.c_str(), 1);
        SQLWritePrivateProfileString("scratch", "k", "v", "plrscratch.ini");
    }
    std::string file(const char* name) { return dir_ + "/" + name; }

    TempDir tmp_{"plrtrace"};
    // Refers to the path held by tmp_, so tmp_ has to stay declared first: members are initialised
    // in that order.
    const std::string& dir_ = tmp_.path();
    int iniCount_ = 0;
};

TEST_F(TraceTest, NoLevelMeansNoHandleAndNoFile) {
    writeIni("[DS]\nTraceOutput=" + file("t.log") + "\n");
    // The 77 is a marker: when no level is configured the call must leave the caller's variable as
    // it was.
    uint32_t level = 77;
    EXPECT_EQ(rcTraceOpenDataSource(kPath, "DS", "OdbcTrace", &level), nullptr);
    EXPECT_EQ(level, 77u);
    EXPECT_NE(access(file("t.log").c_str(), F_OK), 0);
}

TEST_F(TraceTest, AppendsUnlessTraceAppendSaysOtherwise) {
    std::ofstream(file("t.log")) << "old\n";
    writeIni("[DS]\nOdbcTrace=2\nTraceOutput=" + file("t.log") + "\n");
    uint32_t level = 0;
    TraceHandle* h = rcTraceOpenDataSource(kPath, "DS", "OdbcTrace", &level);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(level, 2u);
    rcTraceCall(h, "SQLAllocStmt(0x%08lx, 0x%08lx)", 0x10ul, 0x20ul);
    rcTraceReturn(h, "SQLAllocStmt", 0);
    rcTraceClose(h);
    // The old line survives because appending is the default. A call line starts with > and ends
    // with a space, a return line starts with <, and 0x10 is padded to eight digits.
    EXPECT_EQ(readFile(file("t.log")),
              "old\n>SQLAllocStmt(0x00000010, 0x00000020) \n<SQLAllocStmt returned 0.\n");
    struct stat st;
    ASSERT_EQ(stat(file("t.log").c_str(), &st), 0);

    writeIni("[DS]\nOdbcTrace=0x3\nTraceAppend=0\nTraceOutput=" + file("t.log") + "\n");
    h = rcTraceOpenDataSource(kPath, "DS", "OdbcTrace", &level);
    ASSERT_NE(h, nullptr);
    // Levels may be written in hexadecimal: 0x3 reads as 3.
    EXPECT_EQ(level, 3u);
    rcTraceVPrintf(h, "free %d\n", 5);
    rcTraceClose(h);
    // TraceAppend=0 emptied the file on opening, so only the new line is left; free text gets a
    // leading space.
    EXPECT_EQ(readFile(file("t.log")), " free 5\n");
}

TEST_F(TraceTest, NewFileIsPrivateAndLinksAreRefused) {
    writeIni("[DS]\nOdbcTrace=1\nTraceOutput=" + file("new.log") + "\n");
    uint32_t level = 0;
    TraceHandle* h = rcTraceOpenDataSource(kPath, "DS", "OdbcTrace", &level);
    ASSERT_NE(h, nullptr);
    rcTraceClose(h);
    struct stat st;
    ASSERT_EQ(stat(file("new.log").c_str(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner and nothing for
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(symlink(file("target").c_str(), file("link.log").c_str()), 0);
    writeIni("[DS]\nOdbcTrace=1\nTraceOutput=" + file("link.log") + "\n");
    EXPECT_EQ(rcTraceOpenDataSource(kPath, "DS", "OdbcTrace", &level), nullptr);
    // The link points to a file that does not exist. Following it would have created that file, so
    // its absence shows that the link was not followed.
    EXPECT_NE(access(file("target").c_str(), F_OK), 0);
}

TEST_F(TraceTest, HandlesShareAnOutputUntilTheLastCloses) {
    writeIni("[Tovek Trace]\nOdbcTrace=1\nTraceOutput=" + file("s.log") + "\n");
    uint32_t level = 0;
    TraceHandle* a = rcTraceOpenDataSource(kPath, "A", "OdbcTrace", &level);  // from "Tovek Trace"
    TraceHandle* b = rcTraceOpenDataSource(kPath, "B", "OdbcTrace", &level);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    rcTraceVPrintf(a, "one\n");
    // Closing a gives up only its share of the output; b must still be able to write to the same
    // file.
    rcTraceClose(a);
    rcTraceVPrintf(b, "two\n");
    rcTraceClose(b);
    EXPECT_EQ(readFile(file("s.log")), " one\n two\n");
}

TEST_F(TraceTest, StandardStreamNamesIgnoreCaseAndEmptyOutputTracesNothing) {
    writeIni("[DS]\nOdbcTrace=1\nTraceOutput=STDOUT\n[Quiet]\nOdbcTrace=4\n");
    uint32_t level = 0;
    TraceHandle* h = rcTraceOpenDataSource(kPath, "DS", "OdbcTrace", &level);
    ASSERT_NE(h, nullptr);
    testing::internal::CaptureStdout();
    rcTraceReturn(h, "SQLFetch", 100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<SQLFetch returned 100.\n");
    rcTraceClose(h);

    TraceHandle* quiet = rcTraceOpenDataSource(kPath, "Quiet", "OdbcTrace", &level);
    // A level without TraceOutput still yields a handle and the level, unlike a missing level,
    // which yields null; writing to that handle simply produces nothing.
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(level, 4u);
    testing::internal::CaptureStdout();
    rcTraceCall(quiet, "x");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    rcTraceClose(quiet);
}

// The sink receives the piece and no context argument, so the pieces are gathered in a global that
// the test clears before use.
std::vector<std::string> gPieces;
void collect(const char* piece) { gPieces.emplace_back(piece); }

TEST_F(TraceTest, DebuggerGetsPiecesOf160) {
    writeIni("[DS]\nOdbcTrace=1\nTraceOutput=debug\n");
    uint32_t level = 0;
    TraceHandle* h = rcTraceOpenDataSource(kPath, "DS", "OdbcTrace", &level);
    ASSERT_NE(h, nullptr);
    rcTraceSetDebugSink(collect);
    gPieces.clear();
    rcTraceVPrintf(h, "%s", std::string(400, 'x').c_str());
    // 400 characters split into 160, 160 and 80. The leading space is not counted, so the first
    // piece is 161 characters long.
    ASSERT_EQ(gPieces.size(), 3u);
    EXPECT_EQ(gPieces[0], " " + std::string(160, 'x'));
    EXPECT_EQ(gPieces[1], std::string(160, 'x'));
    EXPECT_EQ(gPieces[2], std::string(80, 'x'));
    rcTraceClose(h);
}

TEST_F(TraceTest, TimeStampedLines) {
    writeIni("[DS]\nOdbcTrace=1\nTraceOutput=" + file("ts.log") + "\n[Tovek Trace]\nTime=1\n");
    std::tm tm{};
    // Years count from 1900 and months from 0, so this is 2 January 2026.
    tm.tm_year = 126;
    tm.tm_mon = 0;
    tm.tm_mday = 2;
    tm.tm_hour = 9;
    tm.tm_min = 8;
    tm.tm_sec = 7;
    // A negative value lets mktime work out daylight saving itself, so the local time printed
    // later is again 09:08:07 in whatever zone the test runs.
    tm.tm_isdst = -1;
    // The second value, 5, shows up unpadded after the point, as in 09:08:07.5.
    rcClockSet({mktime(&tm), 5});
    uint32_t level = 0;
    TraceHandle* h = rcTraceOpenDataSource(kPath, "DS", "OdbcTrace", &level);
    ASSERT_NE(h, nullptr);
    rcTraceCall(h, "SQLAllocStmt()");
    rcTraceReturn(h, "SQLAllocStmt", -1);
    rcTraceClose(h);
    EXPECT_EQ(readFile(file("ts.log")),
              ">SQLAllocStmt(): 09:08:07.5 \n<SQLAllocStmt returned -1:  09:08:07.5 \n");
    writeIni("[DS]\n");
    // Without a level in [DS] this returns no handle, so there is nothing to close; it is called
    // only to have the settings read again.
    rcTraceOpenDataSource(kPath, "DS", "OdbcTrace", &level);  // switches time stamps off again
}

TEST_F(TraceTest, StatementFilterHonoursTraceExact) {
    writeIni("[DS]\nEngineTrace=3\nTraceOutput=" + file("e.log") + "\n");
    Connection con;
    uint32_t level = 0;
    con.engineTrace = rcTraceOpenDataSource(kPath, "DS", "EngineTrace", &level);
    ASSERT_NE(con.engineTrace, nullptr);
    Statement stmt;
    stmt.connection = &con;
    stmt.engine.debugLevel = static_cast<int16_t>(level);
    // The debug level is 3 and the exact switch is still off, so a message of level 2 passes.
    rcStmtTracePrintf(&stmt, 2, "a\n");
    stmt.engine.switches |= kSwitchTraceExact;
    // With the exact switch on, only a message whose level equals 3 is written: this one is
    // dropped, the next is kept and the return at level 4 is dropped.
    rcStmtTracePrintf(&stmt, 2, "b\n");
    rcStmtTracePrintf(&stmt, 3, "c\n");
    rcStmtTraceReturn(&stmt, 4, "x", 0);
    rcTraceClose(con.engineTrace);
    EXPECT_EQ(readFile(file("e.log")), " a\n c\n");
}

TEST_F(TraceTest, ADisplayOnATraceWritesItsTextUntilTheTraceCloses) {
    writeIni("[DS]\nEngineTrace=1\nTraceOutput=" + file("spy.log") + "\n[Quiet]\nEngineTrace=1\n");
    uint32_t level = 0;
    TraceHandle* quiet = rcTraceOpenDataSource(kPath, "Quiet", "EngineTrace", &level);
    ASSERT_NE(quiet, nullptr);
    void* window = nullptr;
    // A failed open must also leave window null, which is checked after both refusals.
    EXPECT_EQ(rcSpyOpenOnTrace(&window, quiet), -1);  // a trace without an output
    EXPECT_EQ(rcSpyOpenOnTrace(&window, nullptr), -1);
    EXPECT_EQ(window, nullptr);
    rcTraceClose(quiet);

    TraceHandle* h = rcTraceOpenDataSource(kPath, "DS", "EngineTrace", &level);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(rcSpyOpenOnTrace(&window, h), 0);
    EXPECT_EQ(SpyWrite(window, "a\r\n", 0), 0);
    // Clearing succeeds but takes nothing back: the text already written is still expected in the
    // file.
    EXPECT_EQ(SpyClear(window), 0);
    rcTraceClose(h);
    // The display outlives its trace. This text must not reach the file, the result of the write
    // is left open, and the window still has to be closed by its owner.
    SpyWrite(window, "after close", 0);
    EXPECT_EQ(SpyClose(window), 0);
    EXPECT_EQ(readFile(file("spy.log")), "a\r\n");
    // Anything but a trace display is no window.
    int other = 0;
    // An address that did not come from opening a display is answered with -1, as is a null one.
    EXPECT_EQ(SpyWrite(&other, "x", 0), -1);
    EXPECT_EQ(SpyClear(&other), -1);
    EXPECT_EQ(SpyClose(nullptr), -1);
}

TEST(TraceMaskTest, PasswordsNeverReachTheTrace) {
    // The cases fix the matching rules: the key ignores case and allows a blank before the equals
    // sign, while PWDX is a different key. A braced value ends at the brace before the semicolon,
    // so {se;cr}et} is masked whole. The mask is eight asterisks for a one-letter value as for a
    // longer one, so it does not give away the length.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"DSN=x;UID=u;PWD=secret;DBQ=/d", "DSN=x;UID=u;PWD=********;DBQ=/d"},
        {"pwd=secret", "pwd=********"},
        {"DSN=x; Pwd =a;b", "DSN=x; Pwd =********;b"},
        {"PWD={se;cr}et};UID=u", "PWD=********;UID=u"},
        {"PWDX=keep;UID=u", "PWDX=keep;UID=u"},
        {"", ""},
    };
    for (auto c : cases) {
        char out[128];
        rcTraceMaskConnectString(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    EXPECT_EQ(SpyOpen(nullptr, "t", 3), -1);
}

}  // namespace
