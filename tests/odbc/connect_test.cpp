// Connecting and disconnecting through the bodies of SQLConnect, SQLDriverConnect,
// SQLBrowseConnect and SQLDisconnect against the real storage layer, on data directories made
// by the data-directory tool, with a scripted login prompter in place of the terminal.
#include "odbc/connect.h"

#include <sqlext.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/list.h"
#include "common/trace.h"
#include "compiler/statement.h"
#include "odbc/diagnostics.h"
#include "odbc/environment.h"
#include "odbc/login_prompter.h"
#include "odbc/tam/tam.h"
#include "odbc/type_helpers.h"
#include "tests/crm/crm_test_env.h"

namespace {

// SetUp passes this text to dataDir for each test's data directory. The logins below that should
// succeed use this pair, KLOVUD with "master", so a change here has to be made in those tests too.
const std::string kUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

// A prompter that plays a script of dialog answers and records what each dialog was shown.
// Past the end of its script every dialog is cancelled, which bounds any retry loop.
class ScriptedPrompter : public LoginPrompter {
public:
    // One scripted reply. login() copies the user id and password only when end is kPromptOk,
    // while tablePassword() copies the password whatever end is and ignores userId. The pointers
    // are kept as given, so the strings must outlive the prompter; the tests use literals.
    struct Answer {
        int16_t end;
        const char* userId;
        const char* password;
    };
    // A copy of the fields as the caller filled them in, taken before the scripted answer
    // overwrites them.
    struct Shown {
        std::string userId, password;
        LoginFocus focus;
    };
    // Installs itself as the current prompter and keeps the one it replaces, which the destructor
    // puts back. Two prompters must therefore nest or follow each other, never overlap out of
    // order.
    explicit ScriptedPrompter(std::vector<Answer> script) : script_(std::move(script)) {
        previous_ = rcLoginSetPrompter(this);
    }
    ~ScriptedPrompter() override { rcLoginSetPrompter(previous_); }

    int16_t login(void*, LoginFields& fields) override {
        shown.push_back({fields.userId, fields.password, fields.focus});
        // The dialog is recorded before this check, so a script of one answer can still show two
        // dialogs, the second one cancelled.
        if (next_ >= script_.size()) return kPromptCancel;
        const Answer& a = script_[next_++];
        if (a.end == kPromptOk) {
            std::snprintf(fields.userId, sizeof fields.userId, "%s", a.userId);
            std::snprintf(fields.password, sizeof fields.password, "%s", a.password);
        }
        return a.end;
    }
    // Draws on the same script position as login(), so a script that mixes both kinds of dialog is
    // used up in the order the dialogs open.
    int16_t tablePassword(void*, const char* label, char* password, size_t size) override {
        labels.push_back(label);
        if (next_ >= script_.size()) return kPromptCancel;
        const Answer& a = script_[next_++];
        std::snprintf(password, size, "%s", a.password);
        return a.end;
    }
    // Takes no answer from the script; a box is only recorded, as "caption: text".
    void errorBox(const char* caption, const char* text) override {
        boxes.push_back(std::string(caption) + ": " + text);
    }

    std::vector<Shown> shown;
    std::vector<std::string> boxes, labels;

private:
    std::vector<Answer> script_;
    size_t next_ = 0;
    LoginPrompter* previous_ = nullptr;
};

// The ODBC signatures take non-const text, hence the cast. The result points into s, so a
// temporary argument lasts only until the end of the full call expression, which is enough for the
// calls here.
SQLCHAR* sql(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// A made-up window handle that only has to differ from null; nothing in these tests dereferences
// it.
void* const kWindow = reinterpret_cast<void*>(0x1234);

class ConnectTest : public CrmTestEnv {
protected:
    // The order matters: newConnection() needs env, and source() writes the path held in dir.
    void SetUp() override {
        CrmTestEnv::SetUp();
        SQLHENV henv = nullptr;
        ASSERT_EQ(rcApiAllocEnv(&henv), SQL_SUCCESS);
        env = static_cast<Environment*>(henv);
        con = newConnection();
        dir = dataDir("data", kUsers);
        dsn = source("Con");
    }
    // Connections go before the environment, because an environment that still has connections
    // refuses to be freed. The base class is torn down last.
    void TearDown() override {
        for (Connection* c : connections) {
            if (c->state >= kConConnected) {
                // A test may leave the state beyond connected, as the open-transaction test does,
                // and rcApiDisconnect would then refuse. Putting the state back lets the session
                // be closed.
                c->state = kConConnected;
                EXPECT_EQ(rcApiDisconnect(c), SQL_SUCCESS);
            }
            EXPECT_EQ(rcApiFreeConnect(c), SQL_SUCCESS);
        }
        EXPECT_EQ(rcApiFreeEnv(env), SQL_SUCCESS);
        CrmTestEnv::TearDown();
    }
    // Each connection made here is also entered in the list that TearDown frees, so a test must
    // not free it itself.
    Connection* newConnection() {
        SQLHDBC hdbc = nullptr;
        EXPECT_EQ(rcApiAllocConnect(env, &hdbc), SQL_SUCCESS);
        connections.push_back(static_cast<Connection*>(hdbc));
        return connections.back();
    }
    // A new data source on the test's data directory.
    std::string source(const std::string& prefix, const std::string& lines = "") {
        // The counter keeps names apart within a test: with sources_ at 0, the prefix "Con" gives
        // "Con1" and the next source ends in 2.
        std::string name = prefix + std::to_string(++sources_);
        dataSource(name, "DataDirectory=" + dir + "\n" + lines);
        return name;
    }
    // Reads the dsn member at each call, so a test switches data source by assigning dsn first.
    SQLRETURN connect(Connection* c, const std::string& uid, const std::string& pwd) {
        return rcApiConnect(c, sql(dsn), SQL_NTS, sql(uid), SQL_NTS, sql(pwd), SQL_NTS);
    }
    SQLRETURN driverConnect(const std::string& text, SQLUSMALLINT completion,
                            void* window = kWindow) {
        // Cleared so that a result left by an earlier call can't satisfy a check on this one.
        out[0] = '\0';
        outLength = 0;
        return rcApiDriverConnect(con, window, sql(text), SQL_NTS, out, sizeof out, &outLength,
                                  completion);
    }
    struct Diag {
        uint32_t id;
        int32_t native;
        std::string text;
    };
    // Copies the records of c, or of con when c is null. A record without text gives an empty
    // string, so comparisons need no null check.
    std::vector<Diag> diags(Connection* c = nullptr) const {
        c = c ? c : con;
        std::vector<Diag> d;
        for (uint32_t i = 0; i < rcListCount(c->diag.records); ++i) {
            auto* r = static_cast<rcDiagRecord*>(rcListAt(c->diag.records, i));
            d.push_back({r->messageId, r->nativeCode, r->text ? r->text : ""});
        }
        return d;
    }
    // True if an attribute is either marked as given or still holds text, so a false result means
    // both traces of a login are gone. It looks at con only.
    bool anyGiven() const {
        for (uint32_t i = 0; i < con->attributeCount; ++i)
            if (con->attributes[i].given || con->attributes[i].value[0]) return true;
        return false;
    }
    static std::string cwd() {
        char buffer[1024];
        return getcwd(buffer, sizeof buffer) ? buffer : "";
    }

    Environment* env = nullptr;
    Connection* con = nullptr;
    std::vector<Connection*> connections;
    std::string dir, dsn;
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
};

TEST_F(ConnectTest, RefusedLoginValuesLeaveTheConnectionUnconnected) {
    // One character over the longest argument accepted. It serves as user id, as password and, at
    // the end, as data source name.
    const std::string longText(kConArgumentMax + 1, 'A');
    // The last row has a valid password but the length -5, which is neither a count nor SQL_NTS
    // (-3), and it gets the same message as an argument that is too long.
    const struct {
        std::string uid, pwd;
        SQLSMALLINT pwdLength;
        uint32_t message;
    } cases[] = {
        {"KLOVUD", "fifteen-chars!!", SQL_NTS, 11439},
        {std::string(129, 'U'), "master", SQL_NTS, 11440},
        {longText, "master", SQL_NTS, 5147},
        {"KLOVUD", longText, SQL_NTS, 5147},
        {"KLOVUD", "master", -5, 5147},
    };
    // All rows use the same connection, so each refusal must leave it fit for another attempt. The
    // single record expected each time also shows that a new call drops the previous call's
    // diagnostics.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(
            rcApiConnect(con, sql(dsn), SQL_NTS, sql(c.uid), SQL_NTS, sql(c.pwd), c.pwdLength),
            SQL_ERROR);
        ASSERT_EQ(diags().size(), 1u);
        EXPECT_EQ(diags()[0].id, c.message);
        EXPECT_EQ(con->state, kConAllocated);
        EXPECT_EQ(con->session, nullptr);
        EXPECT_FALSE(anyGiven());
    }
    // A data source name of 513 characters is refused before anything is looked up.
    EXPECT_EQ(
        rcApiConnect(con, sql(longText), SQL_NTS, sql("KLOVUD"), SQL_NTS, sql("master"), SQL_NTS),
        SQL_ERROR);
    EXPECT_EQ(diags()[0].id, 5147u);
}

TEST_F(ConnectTest, ConnectWithoutDbqOpensTheWorkingDirectoryAndDisconnectClearsAll) {
    ASSERT_EQ(connect(con, "KLOVUD", "master"), SQL_SUCCESS);
    EXPECT_EQ(con->state, kConConnected);
    ASSERT_NE(con->session, nullptr);
    // SQLConnect has no argument for a database path, so the open falls back to the working
    // directory and writes it to both the qualifier and the DBQ attribute.
    EXPECT_EQ(std::string(con->qualifier), cwd());
    EXPECT_EQ(std::string(con->attributes[kAttrDbq].value), cwd());
    EXPECT_EQ(std::string(con->attributes[kAttrCodePage].value), "1252");
    EXPECT_NE(con->session->defaultTable, nullptr);
    // What the open read: information texts and a type table SQLGetInfo can answer from.
    ASSERT_NE(con->dbmsName, nullptr);
    EXPECT_STREQ(con->dbmsName, "PELORINTH");
    EXPECT_GT(con->typeTableRows, 0u);
    EXPECT_EQ(con->typeMapCount, 17u);
    EXPECT_TRUE(rcTypeIsSupported(con, SQL_CHAR));
    EXPECT_TRUE(rcConConverterReady());

    // Disconnecting returns the connection to the allocated state without freeing it. TearDown
    // then skips its own disconnect and only frees the handle.
    EXPECT_EQ(rcApiDisconnect(con), SQL_SUCCESS);
    EXPECT_EQ(con->state, kConAllocated);
    EXPECT_EQ(con->session, nullptr);
    EXPECT_EQ(con->dbmsName, nullptr);
    EXPECT_EQ(con->typeTable, nullptr);
    EXPECT_FALSE(anyGiven());
}

TEST_F(ConnectTest, CompleteWithEmptyUserIdPromptsAndCancelReturnsNoData) {
    ScriptedPrompter prompter({});
    // The missing UID opens the dialog with the focus on the user id, and the PWD from the string
    // is already filled in. The empty script cancels at once.
    EXPECT_EQ(driverConnect("DSN=" + dsn + ";PWD=master", SQL_DRIVER_COMPLETE), SQL_NO_DATA_FOUND);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].focus, LoginFocus::kUserId);
    EXPECT_EQ(prompter.shown[0].password, "master");
    EXPECT_TRUE(diags().empty());
    EXPECT_EQ(con->state, kConAllocated);
    EXPECT_EQ(con->session, nullptr);
    // The cancel leaves the attributes as they were.
    EXPECT_EQ(std::string(con->attributes[kAttrPwd].value), "master");
}

TEST_F(ConnectTest, WrongPasswordIsAskedForAgainUntilRightOrCancelled) {
    {
        // "wrong" from the string is refused (first box) and the first dialog answers
        // "still-wrong". That is refused as well (second box), and the second dialog is past the
        // script, so it cancels. This makes two boxes, two dialogs and no data.
        ScriptedPrompter prompter({{kPromptOk, "KLOVUD", "still-wrong"}});
        EXPECT_EQ(driverConnect("DSN=" + dsn + ";UID=KLOVUD;PWD=wrong", SQL_DRIVER_COMPLETE),
                  SQL_NO_DATA_FOUND);
        EXPECT_EQ(prompter.boxes,
                  (std::vector<std::string>{"Logon Error: Invalid password specified.",
                                            "Logon Error: Invalid password specified."}));
        ASSERT_EQ(prompter.shown.size(), 2u);
        for (const auto& s : prompter.shown) {
            EXPECT_EQ(s.userId, "KLOVUD");
            // A refused password is not offered again; the user id is kept and the focus moves to
            // the password.
            EXPECT_EQ(s.password, "");
            EXPECT_EQ(s.focus, LoginFocus::kPassword);
        }
        EXPECT_TRUE(diags().empty());
    }
    ScriptedPrompter prompter({{kPromptOk, "KLOVUD", "master"}});
    // A cancelled dialog leaves the attributes in place, so they are cleared here to start the
    // second attempt from an empty login.
    rcConnAttrClear(con);
    EXPECT_EQ(driverConnect("DSN=" + dsn + ";UID=KLOVUD;PWD=wrong", SQL_DRIVER_COMPLETE_REQUIRED),
              SQL_SUCCESS);
    EXPECT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(con->state, kConConnected);
    // The completed string holds what the dialog gave.
    EXPECT_NE(std::string(reinterpret_cast<char*>(out)).find(";PWD=master;"), std::string::npos);
}

TEST_F(ConnectTest, NoPromptWithWrongPasswordFailsWithTheStorageMessage) {
    // Even with nothing to answer, the prompter records every dialog, which is how the test shows
    // that none was opened.
    ScriptedPrompter prompter({});
    EXPECT_EQ(driverConnect("DSN=" + dsn + ";UID=KLOVUD;PWD=wrong", SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    ASSERT_EQ(diags().size(), 1u);
    EXPECT_EQ(diags()[0].id, 11079u);
    EXPECT_EQ(diags()[0].native, -1905);
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_EQ(con->state, kConAllocated);
    EXPECT_FALSE(anyGiven());
}

TEST_F(ConnectTest, CompletedStringListsTheLoginInTableOrder) {
    // The keywords are given out of order on purpose. The result follows the attribute table, and
    // DRIVER, second in that table, is left out because it has no value.
    std::string text = "CODEPAGE=1252;PWD=master;DBQ=" + tmp_.path() + ";UID=KLOVUD;DSN=" + dsn;
    ASSERT_EQ(driverConnect(text, SQL_DRIVER_NOPROMPT), SQL_SUCCESS);
    std::string expected =
        "DSN=" + dsn + ";UID=KLOVUD;PWD=master;DBQ=" + tmp_.path() + ";CODEPAGE=1252;";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), expected);
    // The reported length leaves out the terminating null.
    EXPECT_EQ(outLength, static_cast<SQLSMALLINT>(expected.size()));
    EXPECT_EQ(std::string(con->qualifier), tmp_.path());
}

TEST_F(ConnectTest, BrowseConnectEitherConnectsOrStartsAgain) {
    SQLSMALLINT length = 0;
    // Only a user id: the browse list names the source keys, and the connect without a data
    // source fails at the storage layer's session start.
    EXPECT_EQ(rcApiBrowseConnect(con, sql("UID=KLOVUD"), SQL_NTS, out, sizeof out, &length),
              SQL_ERROR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "DSN=?;DRIVER=?;");
    EXPECT_FALSE(diags().empty());
    EXPECT_EQ(con->state, kConAllocated);
    EXPECT_FALSE(anyGiven());
    // Without an output buffer the (empty) browse list counts as cut: 5102, then success.
    EXPECT_EQ(rcApiBrowseConnect(con, sql("DSN=" + dsn + ";UID=KLOVUD;PWD=master"), SQL_NTS,
                                 nullptr, 0, &length),
              SQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(diags().size(), 1u);
    EXPECT_EQ(diags()[0].id, 5102u);
    EXPECT_EQ(con->state, kConConnected);
}

TEST_F(ConnectTest, DisconnectRefusesAnOpenTransaction) {
    ASSERT_EQ(connect(con, "KLOVUD", "master"), SQL_SUCCESS);
    // The state is set by hand, with no transaction really begun, since the refusal is expected
    // from the state alone. TearDown resets it.
    con->state = kConInTransaction;
    EXPECT_EQ(rcApiDisconnect(con), SQL_ERROR);
    ASSERT_EQ(diags().size(), 1u);
    EXPECT_EQ(diags()[0].id, 5121u);
    EXPECT_EQ(con->state, kConInTransaction);
    EXPECT_NE(con->session, nullptr);
}

TEST_F(ConnectTest, LastDisconnectReleasesTheConverterMatrix) {
    Connection* second = newConnection();
    ASSERT_EQ(connect(con, "KLOVUD", "master"), SQL_SUCCESS);
    ASSERT_EQ(connect(second, "KLOVUD", "master"), SQL_SUCCESS);
    // The count belongs to no single connection, so an exact 2 also relies on earlier tests having
    // disconnected theirs. It then falls to 1, which keeps the matrix, and to 0, which releases
    // it; the last connect builds it again.
    EXPECT_EQ(rcConCount(), 2u);
    EXPECT_EQ(rcApiDisconnect(con), SQL_SUCCESS);
    EXPECT_TRUE(rcConConverterReady());
    EXPECT_EQ(rcApiDisconnect(second), SQL_SUCCESS);
    EXPECT_FALSE(rcConConverterReady());
    EXPECT_EQ(rcConCount(), 0u);
    ASSERT_EQ(connect(con, "KLOVUD", "master"), SQL_SUCCESS);
    EXPECT_TRUE(rcConConverterReady());
}

TEST_F(ConnectTest, UnknownCompletionIsRefused) {
    // ODBC defines the completion values 0 to 3, so 4 is the first one outside the range.
    EXPECT_EQ(driverConnect("DSN=" + dsn + ";UID=KLOVUD;PWD=master", 4), SQL_ERROR);
    ASSERT_EQ(diags().size(), 1u);
    EXPECT_EQ(diags()[0].id, 5183u);
    EXPECT_EQ(con->state, kConAllocated);
    EXPECT_EQ(con->session, nullptr);
    EXPECT_FALSE(anyGiven());
}

TEST_F(ConnectTest, DialogThatCannotBeShownFailsWithIm008) {
    auto terminal = rcTerminalPrompterCreate((tmp_.path() + "/no-terminal").c_str());
    LoginPrompter* previous = rcLoginSetPrompter(terminal.get());
    for (void* window : {static_cast<void*>(nullptr), kWindow}) {
        // With only a DSN the user id is missing, so a dialog is needed. A null window and a
        // real-looking one must fail alike.
        EXPECT_EQ(driverConnect("DSN=" + dsn, SQL_DRIVER_COMPLETE, window), SQL_ERROR);
        ASSERT_EQ(diags().size(), 1u);
        EXPECT_EQ(diags()[0].id, 5184u);
        EXPECT_EQ(con->state, kConAllocated);
    }
    rcLoginSetPrompter(previous);
}

TEST_F(ConnectTest, UseKeepsOrChecksThePathByTheStorageLayersAnswer) {
    ASSERT_EQ(connect(con, "KLOVUD", "master"), SQL_SUCCESS);
    char path[256];
    // This storage layer allows no change of database: the path stays as written, and still
    // only an absolute directory that exists is taken.
    std::snprintf(path, sizeof path, "%s  ", tmp_.path().c_str());
    // The path buffer is both input and output. The two trailing spaces don't stop the directory
    // from being found, yet they stay in the buffer.
    EXPECT_EQ(rcConChangeDatabase(con, path), 0);
    EXPECT_EQ(std::string(path), tmp_.path() + "  ");
    for (const char* refused : {"somewhere", "/nonexistent/dir"}) {
        std::snprintf(path, sizeof path, "%s", refused);
        EXPECT_EQ(rcConChangeDatabase(con, path), 65535) << refused;
        // Diagnostics add up over these direct calls, so the newest record is at the back. They
        // are cleared below before a count of one is expected.
        EXPECT_EQ(diags().back().text, std::string("Invalid database: ") + refused + ".");
    }
    rcClearErrors(nullptr, con, nullptr);
    // Pretends that the storage layer can change databases, which selects the other branch: there
    // the accepted path comes back without its trailing spaces.
    con->storage.databaseChange = 1;
    std::snprintf(path, sizeof path, "%s  ", tmp_.path().c_str());
    EXPECT_EQ(rcConChangeDatabase(con, path), 0);
    EXPECT_EQ(std::string(path), tmp_.path());
    std::snprintf(path, sizeof path, "relative/dir");
    EXPECT_EQ(rcConChangeDatabase(con, path), 65535);
    ASSERT_EQ(diags().size(), 1u);
    EXPECT_EQ(diags()[0].id, 5135u);
    EXPECT_EQ(diags()[0].text, "Invalid database: relative/dir.");
}

TEST_F(ConnectTest, TablePasswordDialogGoesThroughThePrompter) {
    ScriptedPrompter prompter({{kPromptOk, "", "secret"}});
    Statement stmt;
    stmt.connection = con;
    char password[15] = "x";
    con->quietMode = reinterpret_cast<SQLULEN>(kWindow);
    EXPECT_EQ(rcLoginDialog(&stmt, "Company", password, sizeof password), 0);
    EXPECT_STREQ(password, "secret");
    // The script held one answer, so this second dialog is cancelled. The call fails and empties
    // the buffer, so "secret" from the first call doesn't remain in it.
    EXPECT_EQ(rcLoginDialog(&stmt, "Company", password, sizeof password), 65535);
    EXPECT_STREQ(password, "");
    EXPECT_EQ(prompter.labels, (std::vector<std::string>{"table: Company", "table: Company"}));
}

TEST_F(ConnectTest, PasswordsNeverReachTheTrace) {
    std::string file = tmp_.file("trace.log");
    // Replaces the source made in SetUp, so that connect() below also goes through the traced one.
    dsn = source("Traced", "OdbcTrace=1\nTraceOutput=" + file + "\n");
    ASSERT_EQ(connect(con, "KLOVUD", "master"), SQL_SUCCESS);
    ASSERT_EQ(rcApiDisconnect(con), SQL_SUCCESS);
    ASSERT_EQ(driverConnect("DSN=" + dsn + ";UID=KLOVUD;PWD=master", SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    ASSERT_EQ(rcApiDisconnect(con), SQL_SUCCESS);
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    std::string trace = text.str();
    EXPECT_NE(trace.find("SQLConnect("), std::string::npos) << trace;
    EXPECT_NE(trace.find("SQLDriverConnect("), std::string::npos) << trace;
    // Finding the mask shows that the password argument was reached and replaced, so the absence
    // of "master" below isn't just due to an argument that was never written.
    EXPECT_NE(trace.find(kTracePasswordMask), std::string::npos) << trace;
    EXPECT_EQ(trace.find("master"), std::string::npos) << trace;
}

}  // namespace
