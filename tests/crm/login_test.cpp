// Tests of the login against data directories made by the tool: the two owner names and group
// mode, single-user databases, passwords and user ids, the schema markers, the groups of a
// member (a group without its record fails nothing), and the owner and default-user settings.
#include "crm/login.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "crm/product_files.h"
#include "tests/crm/crm_test_env.h"

namespace {

const std::string kUsers = kMultiUser +
                           "user KLOVUD password=master rights=0x30f,1,2,3,4,5,0xff,7,8\n"
                           "user ANNA password=Anna private=1 tables=0,3\n"
                           "user ABCDEFGHIJK password=long\n"
                           "user TWELVE password=twelvechars1\n"
                           "user BORIS password=boris groups=ANOREC,SALES,ZNOREC\n"
                           "group SALES Sales team\n";

struct Login {
    int rc;
    std::string user;
    UserLoginResult result;
    std::vector<std::pair<std::string, std::string>> groups;
    std::string errorPath;
};

class LoginTest : public CrmTestEnv {
protected:
    Login login(const std::string& dir, const char* user, const char* password) {
        IsamSession* session = nullptr;
        EXPECT_EQ(SessionCreate(&session, "LoginTest"), 0);
        Login out{};
        char id[255] = {};
        std::snprintf(id, sizeof id, "%s", user);
        out.result.privateEntry = 1;
        out.rc = UserLogin(session, dir.c_str(), id, sizeof id, password, &out.result, true);
        out.user = id;
        for (GroupNode* g = session->groups; g; g = g->next)
            out.groups.emplace_back(g->name, g->description);
        out.errorPath = session->errorPath;
        EXPECT_EQ(SessionEnd(session), 0);
        return out;
    }
};

TEST_F(LoginTest, NormalModeChecksUserAndPassword) {
    std::string dir = dataDir("normal", kUsers);
    struct Case {
        const char* user;
        const char* password;
        int rc;
        const char* loggedInAs;
    } cases[] = {
        {"KLOVUD", "master", 0, "KLOVUD"},
        {"klovud", "MASTER", 0, "KLOVUD"},  // ids and passwords compare without case
        {"anna", "anna", 0, "ANNA"},
        {"ANNA", "wrong", kLoginBadPassword, "ANNA"},
        {"ANNA", "", kLoginBadPassword, "ANNA"},
        {"ANNA", "Annabel", kLoginBadPassword, "ANNA"},
        {"NOBODY", "master", kLoginUnknownUser, "NOBODY"},
        {"abcdefghijkXYZ", "long", 0, "ABCDEFGHIJK"},  // looked up by its first 11 characters
        {"ABCDEFGHIJ", "long", kLoginUnknownUser, "ABCDEFGHIJ"},
        // A stored password of 12 characters is compared over its 12.
        {"TWELVE", "TWELVECHARS1", 0, "TWELVE"},
        {"TWELVE", "twelvechars1andmore", 0, "TWELVE"},
        {"TWELVE", "twelvechars", kLoginBadPassword, "TWELVE"},
    };
    for (const Case& c : cases) {
        Login l = login(dir, c.user, c.password);
        EXPECT_EQ(l.rc, c.rc) << c.user << "/" << c.password;
        EXPECT_EQ(l.user, c.loggedInAs) << c.user;
        EXPECT_EQ(l.result.groupMode, 0u) << c.user;
        EXPECT_TRUE(l.groups.empty()) << "no groups outside group mode";
    }

    Login k = login(dir, "KLOVUD", "master");
    const uint16_t rights[9] = {0x30f, 1, 2, 3, 4, 5, 0xff & 0x30f, 7, 8};
    EXPECT_EQ(std::vector<uint16_t>(k.result.rights, k.result.rights + 9),
              std::vector<uint16_t>(rights, rights + 9))
        << "word 6 is ANDed with word 0";
    EXPECT_EQ(k.result.privateEntry, 0u);
    Login a = login(dir, "ANNA", "anna");
    EXPECT_EQ(a.result.privateEntry, 1u);
    EXPECT_EQ(a.result.tableRights[0], 1) << "a table-right byte of 0 is handed on as 1";
    EXPECT_EQ(a.result.tableRights[1], 3);
    EXPECT_EQ(a.result.tableRights[49], 1);
}

TEST_F(LoginTest, GroupModeCollectsTheGroupsOfTheUser) {
    // The membership records sort ANOREC, BIG, SALES, ZNOREC; only SALES has a group record,
    // so the first and the last group looked up are both missing.
    std::string users = kUsers + "mode group\ngroup BIG Ninety members\n";
    for (int i = 1; i <= 90; ++i)
        users += "user M" + std::to_string(i) + " password=m groups=BIG\n";
    std::string dir = dataDir("group", users);

    Login b = login(dir, "boris", "BORIS");
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.result.groupMode, 1u);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"ANOREC", ""}, {"SALES", "Sales team"}, {"ZNOREC", ""}};
    EXPECT_EQ(b.groups, expected);

    // A member in the 90th and last slot counts; a user of no group has none.
    Login last = login(dir, "M90", "m");
    ASSERT_EQ(last.rc, 0);
    expected = {{"BIG", "Ninety members"}};
    EXPECT_EQ(last.groups, expected);
    Login none = login(dir, "ANNA", "anna");
    ASSERT_EQ(none.rc, 0);
    EXPECT_EQ(none.result.groupMode, 1u);
    EXPECT_TRUE(none.groups.empty());
    EXPECT_EQ(login(dir, "BORIS", "x").rc, kLoginBadPassword);
}

TEST_F(LoginTest, ASingleUserDatabaseLogsEveryoneInAsTheDefaultUser) {
    std::string users = "system multiuser=0 machine=1 journal=1\nuser KLOVUD password=master\n";
    std::string dir = dataDir("single", users);
    Login l = login(dir, "ANYONE", "anything");
    EXPECT_EQ(l.rc, 0);
    EXPECT_EQ(l.user, "KLOVUD");
    EXPECT_EQ(l.result.journal, 1u);

    // The default user's record must exist.
    std::string empty = dataDir("single-empty",
                                "system multiuser=0 machine=1 journal=0\n"
                                "user ANNA password=anna\n");
    Login e = login(empty, "ANNA", "anna");
    EXPECT_EQ(e.rc, kLoginUnknownUser);
    EXPECT_EQ(e.user, "KLOVUD");
}

TEST_F(LoginTest, SchemaMarkersOtherThanZeroOrOneFail) {
    for (int marker : {-1, 2, 7}) {
        std::string dir =
            dataDir("schema" + std::to_string(marker + 1),
                    "system multiuser=1 machine=1 journal=0 schema=" + std::to_string(marker) +
                        "\nuser KLOVUD password=m\n");
        EXPECT_EQ(login(dir, "KLOVUD", "m").rc, kLoginBadSchema) << marker;
    }

    // Marker 1: byte 79 of the system record is set and the login goes on.
    std::string dir = dataDir("schema1",
                              "system multiuser=1 machine=1 journal=0 schema=1\n"
                              "user KLOVUD password=m\n");
    EXPECT_EQ(login(dir, "KLOVUD", "m").rc, 0);
    IsamSession* session = nullptr;
    ASSERT_EQ(SessionCreate(&session, "LoginTest"), 0);
    IsamFileContext files{};
    ASSERT_EQ(OpenFileListCreate(&files, session, dir.c_str()), 0);
    files.files[UserFileNumber()].present = 1;
    IsamOpenFile* handle = nullptr;
    ASSERT_EQ(CrmFileOpen(&files, UserFileNumber(), &handle, nullptr), 0);
    uint8_t record[kUserFileBufferSize] = {};
    uint8_t key[256] = {1, 0, 'S', 'Y', 'S', 'T', 'E', 'M'};
    uint16_t length = sizeof record;
    ASSERT_EQ(BtrvOpHandle(&files, kBtrGetEqual, handle->posBlock, record, &length, key, 0), 0);
    EXPECT_EQ(record[kSystemSchemaSeenOffset], 1);
    EXPECT_EQ(rdI16(record + kSystemSchemaOffset), 1);
    FileHandleRelease(handle);
    EXPECT_EQ(OpenFileListClose(&files), 0);
}

TEST_F(LoginTest, OwnerNamesAndTheDefaultUserAreSettingsOfTheirOwn) {
    // A user file guarded by an owner name that neither setting gives refuses the login with
    // the second open's code, and the session keeps the path of the failed open.
    settings("UserFileOwner=STRANGER\n");
    std::string stranger = dataDir("stranger", kUsers);
    settings("");
    Login refused = login(stranger, "KLOVUD", "master");
    EXPECT_EQ(refused.rc, -4051);
    EXPECT_EQ(refused.errorPath, stranger + "PLRU.PEL");

    // With the owner names changed, normal and group mode follow the settings.
    settings("UserFileOwner=PRIMUS\nUserFileGroupOwner=SECUNDUS\n");
    std::string normal = dataDir("primus", kUsers);
    std::string group = dataDir("secundus", kUsers + "mode group\n");
    Login n = login(normal, "ANNA", "anna");
    EXPECT_EQ(n.rc, 0);
    EXPECT_EQ(n.result.groupMode, 0u);
    Login g = login(group, "BORIS", "boris");
    EXPECT_EQ(g.rc, 0);
    EXPECT_EQ(g.result.groupMode, 1u);
    EXPECT_EQ(g.groups.size(), 3u);
    settings("");
    EXPECT_EQ(login(normal, "ANNA", "anna").rc, -4051) << "the defaults no longer open them";

    // Changing an owner name does not change the default user; its own setting does.
    settings("UserFileOwner=PRIMUS\n");
    std::string single = dataDir("single",
                                 "system multiuser=0 machine=1 journal=0\n"
                                 "user KLOVUD password=m\nuser boss password=b\n");
    EXPECT_EQ(login(single, "ANNA", "x").user, "KLOVUD");
    settings("UserFileOwner=PRIMUS\nDefaultUserId=boss\n");
    Login boss = login(single, "ANNA", "x");
    EXPECT_EQ(boss.rc, 0);
    EXPECT_EQ(boss.user, "BOSS");
}

TEST_F(LoginTest, AMissingUserFileIsReportedAsSuch) {
    std::string dir = tmp_.file("nousers");
    std::string error;
    ASSERT_EQ(DataDirCreate(dir, {*CrmFileSpecFind("PLRF.PEL")}, error), 0) << error;
    EXPECT_EQ(login(dir + "/", "KLOVUD", "master").rc, kLoginNoUserFile);
}

}  // namespace
