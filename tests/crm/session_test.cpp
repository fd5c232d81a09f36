// Tests of sessions: begin and end with the dictionary loaded by the first and freed with the
// last, the limit of 100, handles that are stale or foreign, client ids unique within a
// process (also after an earlier session ended, and under threads) and between processes, the
// data source's options, the product setting ShowModuleErr and DrmBeginSession end to end.
#include "crm/session.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_order.h"
#include "crm/dictionary.h"
#include "crm/login.h"
#include "crm/process_state.h"
#include "crm/storage_values.h"
#include "tests/crm/crm_test_env.h"

namespace {

// The length is passed explicitly because the id is binary: its number fields can hold zero bytes,
// which would end a plain C string early and make different ids look alike in a set.
std::string clientIdOf(const IsamSession* s) {
    return std::string(reinterpret_cast<const char*>(s->clientId), kBtrvClientIdSize);
}

using SessionTest = CrmTestEnv;

// DictView().base serves as the sign of a loaded dictionary: null before the first session, the
// same address while one is live, null again after the last. The case therefore needs to start
// with no session alive.
TEST_F(SessionTest, TheFirstSessionLoadsTheDictionaryAndTheLastFreesIt) {
    EXPECT_EQ(DictView().base, nullptr);
    IsamSession* a = nullptr;
    IsamSession* b = nullptr;
    ASSERT_EQ(SessionCreate(&a, "One"), 0);
    const DictRecord* loaded = DictView().base;
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(SessionCreate(&b, "Two"), 0);
    EXPECT_EQ(DictView().base, loaded) << "loaded once";
    EXPECT_EQ(SessionCount(), 2);
    EXPECT_STREQ(a->login.dataSourceName, "One");
    EXPECT_EQ(a->login.privateEntry, 1u);
    EXPECT_EQ(a->separator, ',');
    EXPECT_STREQ(a->userFileOwner, "KLOVUD");
    EXPECT_STREQ(a->userFileGroupOwner, "QUENFARB");
    EXPECT_STREQ(a->defaultUserId, "KLOVUD");

    // The session that loaded the dictionary ends first. The dictionary has to stay for the other
    // one, so its life depends on how many sessions are left, not on who loaded it.
    EXPECT_EQ(SessionEnd(a), 0);
    EXPECT_EQ(DictView().base, loaded);
    EXPECT_EQ(SessionEnd(b), 0);
    EXPECT_EQ(DictView().base, nullptr);
    EXPECT_EQ(SessionCount(), 0);

    // Stale, foreign and null handles are refused without being touched.
    IsamSession foreign{};
    EXPECT_EQ(SessionEnd(a), kSessionInvalid);
    EXPECT_EQ(SessionEnd(&foreign), kSessionInvalid);
    EXPECT_EQ(SessionEnd(nullptr), kSessionInvalid);
    EXPECT_FALSE(SessionIsLive(a));

    // The next first session loads it again.
    ASSERT_EQ(SessionCreate(&a, "Three"), 0);
    EXPECT_NE(DictView().base, nullptr);
    EXPECT_TRUE(SessionIsLive(a));
    // Ending the only session through DrmEndSession has to free the dictionary just as SessionEnd
    // does.
    EXPECT_EQ(DrmEndSession(a), 0);
    EXPECT_EQ(DictView().base, nullptr);
}

TEST_F(SessionTest, AHundredSessionsLiveAtMostWithClientNumbersOfTheirOwn) {
    std::vector<IsamSession*> sessions(kMaxSessions);
    for (IsamSession*& s : sessions) ASSERT_EQ(SessionCreate(&s, "Many"), 0);
    // The handle starts as a live session, so the null after the refused call proves that
    // SessionCreate cleared it and did not merely leave it alone.
    IsamSession* extra = sessions[0];
    EXPECT_EQ(SessionCreate(&extra, "Many"), kSessionLimit);
    EXPECT_EQ(extra, nullptr);

    // An earlier session ends: the numbers of the later ones move down in the list, but a new
    // session never takes a client id that a live session holds.
    ASSERT_EQ(SessionEnd(sessions[10]), 0);
    // The ended pointer leaves the vector before the loop below reads through its entries. One new
    // session then brings the list back to the full limit: 100 - 1 + 1.
    sessions.erase(sessions.begin() + 10);
    ASSERT_EQ(SessionCreate(&extra, "Many"), 0);
    sessions.push_back(extra);
    // Sets drop duplicates, so a size equal to the number of sessions means that no two share an
    // id or a number.
    std::set<std::string> ids;
    std::set<uint16_t> numbers;
    for (IsamSession* s : sessions) {
        ids.insert(clientIdOf(s));
        numbers.insert(s->clientNumber);
        EXPECT_NE(s->clientNumber, 0);
    }
    EXPECT_EQ(ids.size(), sessions.size());
    EXPECT_EQ(numbers.size(), sessions.size());
    // Both the session list and the process-wide count of session handles must drop to zero;
    // checking just one would miss a handle left registered.
    SessionEndAll();
    EXPECT_EQ(SessionCount(), 0);
    EXPECT_EQ(CrmHandleCount(CrmHandleKind::kSession), 0u);
}

// The 4 * 20 = 80 sessions stay below the limit of 100, so a missing one can't be explained by a
// refusal for lack of room.
TEST_F(SessionTest, SessionsCreatedByThreadsAtOnceGetDistinctClientIds) {
    constexpr int kThreads = 4;
    constexpr int kEach = 20;
    // The outer vector has its final size before the threads start, and each thread appends to its
    // own element. That is why the test needs no lock of its own.
    std::vector<std::vector<IsamSession*>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) {
                IsamSession* s = nullptr;
                // A failed create is left out here and shows up later as a list shorter than
                // kEach, so the assertions stay on the main thread.
                if (SessionCreate(&s, "Threads") == 0) made[t].push_back(s);
            }
        });
    // The lists may be read only after the join, which also makes the threads' writes visible
    // here.
    for (std::thread& t : threads) t.join();
    std::set<std::string> ids;
    for (const auto& list : made) {
        EXPECT_EQ(list.size(), static_cast<size_t>(kEach));
        for (IsamSession* s : list) ids.insert(clientIdOf(s));
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(SessionTest, ClientIdsCarryTheWholeProcessId) {
    // Process ids that agree modulo 512 and give the same station letters still differ.
    uint8_t a[kBtrvClientIdSize], b[kBtrvClientIdSize];
    SessionClientIdMake(1000, 1, a);
    // Adding a multiple of 26 * 26 leaves both station letters as they were, since they come from
    // the id modulo 676. Only the full process id in the first four bytes tells 1000 from 347112.
    SessionClientIdMake(1000 + 512 * 26 * 26, 1, b);
    EXPECT_EQ(std::memcmp(a + 12, b + 12, 4), 0) << "same letters and number";
    EXPECT_NE(std::memcmp(a, b, kBtrvClientIdSize), 0);
    EXPECT_EQ(rdU32(a), 1000u);
    // For 1000 both letters are 'M': 1000 / 26 is 38 and 38 % 26 is 12, while 1000 % 26 is 12 as
    // well. The client number follows in the two bytes after them.
    EXPECT_EQ(a[12], 'A' + (1000 / 26) % 26);
    EXPECT_EQ(a[13], 'A' + 1000 % 26);
    EXPECT_EQ(rdU16(a + 14), 1);
    SessionClientIdMake(1000, 2, b);
    EXPECT_NE(std::memcmp(a, b, kBtrvClientIdSize), 0);

    // A session of another process: the child reports its first session's client id.
    IsamSession* mine = nullptr;
    // The parent's session has to exist before the fork, so that the child starts with a list that
    // already holds one.
    ASSERT_EQ(SessionCreate(&mine, "Parent"), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // The list and its numbers are copies of the parent's: the child's own id must still
        // differ, since its process id does. The child never ends the session: _exit leaves
        // the parent's record-manager state alone.
        IsamSession* theirs = nullptr;
        int rc = SessionCreate(&theirs, "Child");
        // If the create fails nothing is written, the exit code is 1 and the parent reads end of
        // file instead of an id.
        ssize_t n = rc == 0 ? ::write(fds[1], theirs->clientId, kBtrvClientIdSize) : 0;
        ::_exit(n == static_cast<ssize_t>(kBtrvClientIdSize) ? 0 : 1);
    }
    ::close(fds[1]);
    uint8_t theirs[kBtrvClientIdSize] = {};
    // The parent has closed its own write end by now; otherwise this read would block for good if
    // the child died without writing. One read is enough, as a write this small goes through a
    // pipe in one piece.
    ssize_t n = ::read(fds[0], theirs, sizeof theirs);
    ::close(fds[0]);
    // The child is reaped before the assertions, which could leave the test early and keep a
    // zombie process.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(n, static_cast<ssize_t>(kBtrvClientIdSize));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(rdU32(theirs), static_cast<uint32_t>(child));
    EXPECT_EQ(rdU32(mine->clientId), static_cast<uint32_t>(::getpid()));
    EXPECT_NE(std::memcmp(theirs, mine->clientId, kBtrvClientIdSize), 0);
}

TEST_F(SessionTest, ReadsTheDataSourcesOptions) {
    // Each row pairs the lines of a data source with the expected fields; the first row has no
    // lines and so shows the defaults. Visible and AutoLock are on unless the value is "false",
    // while TrueDate, Mr_Ms and SoftLock are off unless it is "true", in any case of letters.
    // Cutting to 5 characters turns "Falsehood" into "False", which counts, but "TRUEST" into
    // "TRUES", which does not.
    struct Case {
        const char* lines;
        char separator;
        uint32_t visible;
        uint16_t defaultLevel, validationLevel;
        uint8_t trueDate, mrMs;
        uint32_t autoLock, softLock;
    } cases[] = {
        {"", ',', 1, 3, 15, 0, 0, 1, 0},
        {"Separator=;\nVisible=false\nDFLT_LEVEL=7\nVALIDATN_LEVEL=0\nTrueDate=true\n"
         "Mr_Ms=TRUE\nAutoLock=False\nSoftLock=tRuE\n",
         ';', 0, 7, 0, 1, 1, 0, 1},
        {"Separator=no\nVisible=No\nDFLT_LEVEL=none\nVALIDATN_LEVEL=NONE\nTrueDate=yes\n"
         "AutoLock=off\n",
         ',', 1, 0, 15, 0, 0, 1, 0},
        // Values are cut to what the product's buffers hold: 2 and 5 characters.
        {"Separator=NOT\nVisible=Falsehood\nDFLT_LEVEL=123456\nTrueDate=TRUEST\n"
         "AutoLock=FALSEST\n",
         ',', 0, 12345, 15, 0, 0, 0, 0},
        {"Separator=\nDFLT_LEVEL=\n", ',', 1, 3, 15, 0, 0, 1, 0},
    };
    // odbc.ini is written whole before the first read.
    int n = 0;
    for (const Case& c : cases) dataSource("Options" + std::to_string(n++), c.lines);
    // The numbering restarts so that the second loop builds the same names, Options0 onwards, in
    // the order of the table.
    n = 0;
    for (const Case& c : cases) {
        std::string name = "Options" + std::to_string(n++);
        IsamSession* s = nullptr;
        ASSERT_EQ(SessionCreate(&s, name.c_str()), 0);
        IsamReadDsnOptions(s, name.c_str());
        EXPECT_EQ(s->separator, c.separator) << name;
        EXPECT_EQ(s->visible, c.visible) << name;
        EXPECT_EQ(s->defaultLevel, c.defaultLevel) << name;
        EXPECT_EQ(s->validationLevel, c.validationLevel) << name;
        EXPECT_EQ(s->trueDate, c.trueDate) << name;
        EXPECT_EQ(s->mrMs, c.mrMs) << name;
        EXPECT_EQ(s->autoLock, c.autoLock) << name;
        EXPECT_EQ(s->softLock, c.softLock) << name;
        // Ending the session here gives the next row a new one, so no option carries over from the
        // row before.
        EXPECT_EQ(SessionEnd(s), 0);
    }
}

TEST_F(SessionTest, ShowModuleErrIsOnlyAYes) {
    struct Case {
        const char* lines;
        bool on;
    } cases[] = {{"ShowModuleErr=yes\n", true}, {"ShowModuleErr=YES\n", true},
                 {"ShowModuleErr=NO\n", false}, {"ShowModuleErr=<NONE>\n", false},
                 {"ShowModuleErr=\n", false},   {"", false}};
    for (const Case& c : cases) {
        settings(c.lines);
        EXPECT_EQ(ShowModuleErrEnabled(), c.on) << c.lines;
        // DrmBeginSession sets the switch first, whatever else fails.
        IsamSession* s = nullptr;
        EXPECT_EQ(DrmBeginSession(&s, "KLOVUD", "x", "NoSuchSource"), kDataDirectoryBad);
        // The rows that are off come after rows that are on, so the call must also clear the
        // switch, not just set it.
        EXPECT_EQ(ModuleLogSwitchOn(), c.on) << c.lines;
    }
    settings("Other=<none>\n");
    EXPECT_FALSE(ProductSettingIs("StartUp", "Other", nullptr));
    settings("Other=anything\n");
    EXPECT_TRUE(ProductSettingIs("StartUp", "Other", nullptr));
    EXPECT_FALSE(ProductSettingIs("StartUp", "Other", "something"));
}

TEST_F(SessionTest, BeginSessionLogsInAndLeavesNothingBehindOnFailure) {
    std::string dir = dataDir("data",
                              "system multiuser=1 machine=9 journal=1 value=5\n"
                              "mode group\n"
                              "user KLOVUD password=master rights=0x30f,1,2,3,4,5,6,7,8\n"
                              "user ANNA password=anna private=1 groups=SALES\n"
                              "group SALES Sales team\n");
    // The last character, the trailing separator, is cut off here. The login is expected to report
    // the directory with it again.
    dataSource("Crm", "DataDirectory=" + dir.substr(0, dir.size() - 1) + "\nSeparator=;\n");
    dataSource("Nowhere", "DataDirectory=" + tmp_.file("missing") + "\n");

    // The handle starts as an address that is no session. It is never read through; it only shows
    // that the call overwrites it, on success as well as on failure.
    IsamSession* s = reinterpret_cast<IsamSession*>(&dir);
    // User and password are both given in the other case than in the stored entry, so neither
    // compare may depend on case. The session then carries the stored spelling of the user.
    ASSERT_EQ(DrmBeginSession(&s, "anna", "ANNA", "Crm"), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(SessionIsLive(s));
    EXPECT_STREQ(s->login.userId, "ANNA");
    EXPECT_EQ(std::string(s->login.dataDirectory), dir);
    EXPECT_STREQ(s->login.dataSourceName, "Crm");
    // The values from here on come from the lines of the data directory above: journal and value
    // from the system line, the group from the user's list, its description from the group's own
    // line.
    EXPECT_EQ(s->login.journal, 1u);
    EXPECT_EQ(s->login.systemValue, 5u);
    EXPECT_EQ(s->login.privateEntry, 1u);
    EXPECT_EQ(s->groupMode, 1u);
    ASSERT_NE(s->groups, nullptr);
    EXPECT_STREQ(s->groups->name, "SALES");
    EXPECT_STREQ(s->groups->description, "Sales team");
    EXPECT_EQ(s->transactionFlag, 1u);
    EXPECT_EQ(s->separator, ';');
    EXPECT_EQ(DrmEndSession(s), 0);
    EXPECT_EQ(DrmEndSession(s), kSessionInvalid);

    struct Case {
        const char* user;
        const char* password;
        const char* source;
        int rc;
    } failures[] = {
        {"ANNA", "wrong", "Crm", kLoginBadPassword},
        {"NOBODY", "anna", "Crm", kLoginUnknownUser},
        {"ANNA", "anna", "Nowhere", kDataDirectoryBad},
        {"ANNA", "anna", "Unknown", kDataDirectoryBad},
        {nullptr, nullptr, "Crm", kLoginUnknownUser},
    };
    // Some rows fail at the data directory and others at the login. Whichever step refuses, the
    // handle must be null, the list empty and the dictionary freed again.
    for (const Case& c : failures) {
        s = reinterpret_cast<IsamSession*>(&dir);
        EXPECT_EQ(DrmBeginSession(&s, c.user, c.password, c.source), c.rc) << c.source;
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(SessionCount(), 0);
        EXPECT_EQ(DictView().base, nullptr);
    }
}

}  // namespace
