// Tests of "plrdata sample": the rows of every table as tools/sample_clients.h describes them,
// read back through the CRM layer, with the journal records the layer writes for them; a
// second load into a filled directory is refused untouched; bad arguments and a wrong
// password load nothing.
#include "tools/sample_clients.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "crm/drm.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tools/data_directory.h"
#include "tools/sample_session.h"

namespace {

using namespace sample_clients;

// The machine database number of the built-in sample users.
constexpr uint32_t kMachine = 1234567890;
constexpr int kClients = 25;

std::string recordCounts(const std::string& dir) {
    std::ostringstream out;
    std::string error;
    DataDirStat(dir, "", out, error);
    std::string counts;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);)
        if (line.find(" records") != std::string::npos) counts += line + "\n";
    return counts;
}

// Every row of a table as the session sees it: the columns asked for, as text (16-bit
// numbers in decimal; NULL as "<null>").
std::vector<std::map<std::string, std::string>> rowsOf(SampleSession& s, const char* table,
                                                       std::initializer_list<const char*> texts,
                                                       std::initializer_list<const char*> numbers) {
    std::vector<std::map<std::string, std::string>> rows;
    SampleTable t(s, table);
    EXPECT_EQ(t.status(), 0) << table;
    if (t.status() != 0) return rows;
    for (uint32_t direction = 0; DrmFetch(s.session(), t.cursor(), direction) == 0; direction = 1) {
        std::map<std::string, std::string> row;
        for (const char* c : texts) {
            std::string v;
            int rc = t.getText(c, v);
            EXPECT_TRUE(rc == 0 || rc == 1004) << table << "." << c << ": " << rc;
            row[c] = rc == 1004 ? "<null>" : v;
        }
        for (const char* c : numbers) {
            uint16_t v = 0;
            int rc = t.getU16(c, v);
            EXPECT_TRUE(rc == 0 || rc == 1004) << table << "." << c << ": " << rc;
            row[c] = rc == 1004 ? "<null>" : std::to_string(v);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The client number of a sample Client_Id (0 for another id).
int clientOf(const std::string& id) {
    for (int n = 1; n <= kClients; ++n)
        if (id == clientId(n, kMachine)) return n;
    return 0;
}

class SampleClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        ::setenv("PELORINTH_INI", (dir_.path() + "/PELWIN.INI").c_str(), 1);
        std::string error;
        ASSERT_EQ(DataDirCreate(data_, error), 0) << error;
    }
    std::string sample(const std::string& args, const char* password = "master") {
        return std::string("echo ") + password + " | " + tool_ + " sample " + args;
    }

    TempDir dir_{"plrsample-"};
    const std::string data_ = dir_.path() + "/data";
    const std::string tool_ = "PELORINTH_INI='" + dir_.path() + "/PELWIN.INI' " + PLRDATA_PATH;
};

TEST_F(SampleClientsTest, LoadsEveryTableAsDescribedWithItsJournal) {
    std::string output;
    ASSERT_EQ(run(sample(data_ + " --clients 25"), output), 0) << output;
    const SampleCounts want = countsOf(kClients);
    EXPECT_NE(output.find("loaded 25 clients"), std::string::npos) << output;
    EXPECT_NE(output.find("(" + std::to_string(want.rows()) + " rows)"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("sample: "), std::string::npos) << "no progress line off a terminal";

    SampleSession s;
    std::string password = "master", error;
    ASSERT_EQ(s.begin(data_, "KLOVUD", password, error), 0) << error;

    auto companies =
        rowsOf(s, "Company", {"Client_Id", "Company_Name", "Owner_Id", "Phone_1", "Phone_2"}, {});
    ASSERT_EQ(companies.size(), static_cast<size_t>(want.companies));
    std::set<int> seen;
    for (auto& row : companies) {
        int n = clientOf(row["Client_Id"]);
        ASSERT_GT(n, 0) << row["Client_Id"];
        seen.insert(n);
        EXPECT_EQ(row["Company_Name"], companyName(n));
        EXPECT_EQ(row["Owner_Id"], "KLOVUD");
        EXPECT_EQ(row["Phone_1"], hasPhone(n) ? phone(n) : "<null>") << n;
        EXPECT_EQ(row["Phone_2"], hasPhone2(n) ? phone2(n) : "<null>") << n;
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kClients));

    // Contacts are numbered by the CRM layer, 1 up, within their company.
    std::map<int, std::set<int>> numbers;
    for (auto& row :
         rowsOf(s, "People", {"Client_Id", "Last_Name", "Record_Type"}, {"Contact_Number"})) {
        int n = clientOf(row["Client_Id"]);
        int k = std::atoi(row["Contact_Number"].c_str());
        ASSERT_GT(n, 0);
        EXPECT_EQ(row["Last_Name"], lastName(n, k)) << n << "/" << k;
        EXPECT_EQ(row["Record_Type"].substr(0, 1), "3") << "a contact of a company";
        numbers[n].insert(k);
    }
    for (int n = 1; n <= kClients; ++n) {
        std::set<int> expected;
        for (int k = 1; k <= contacts(n); ++k) expected.insert(k);
        EXPECT_EQ(numbers[n], expected) << n;
    }

    // The Address table shows the companies' own records beside their addresses.
    std::map<int, int> addressCount;
    for (auto& row : rowsOf(s, "Address", {"Client_Id", "Name", "City", "State_Province"}, {}))
        if (row["Name"] != companyName(clientOf(row["Client_Id"]))) {
            int n = clientOf(row["Client_Id"]);
            int a = row["Name"] == "Head office" ? 1 : 2;
            ++addressCount[n];
            EXPECT_EQ(row["City"], city(n, a)) << n;
            EXPECT_EQ(row["State_Province"], hasState(n) ? state(n) : "<null>") << n;
        }
    long addressRows = 0;
    for (int n = 1; n <= kClients; ++n) {
        EXPECT_EQ(addressCount[n], addresses(n)) << n;
        addressRows += addressCount[n];
    }
    EXPECT_EQ(addressRows, want.addresses);

    // Notes carry their long texts whole; the dates and contacts are the described ones.
    std::map<int, int> noteCount;
    for (auto& row : rowsOf(s, "Notes", {"Client_Id", "Date", "Text"}, {"Contact_Number"})) {
        int n = clientOf(row["Client_Id"]);
        int k = ++noteCount[n];
        EXPECT_EQ(row["Text"], noteText(n, k)) << n << "/" << k;
        EXPECT_EQ(row["Date"], noteDate(n, k)) << n << "/" << k;
        EXPECT_EQ(row["Contact_Number"], std::to_string(contactOf(n, k))) << n << "/" << k;
    }
    EXPECT_EQ(rowsOf(s, "Appointments", {"Client_Id"}, {}).size(),
              static_cast<size_t>(want.activities));

    // Opportunities: the layer makes distinct ids and takes owner and name from the client.
    std::set<std::string> oppIds;
    auto opportunities =
        rowsOf(s, "Opportunity", {"Opp_Id", "Client_Id", "Name", "Owner_Id"}, {"Team_Id"});
    EXPECT_EQ(opportunities.size(), static_cast<size_t>(want.opportunities));
    for (auto& row : opportunities) {
        int n = clientOf(row["Client_Id"]);
        EXPECT_EQ(sample_clients::opportunities(n), 1) << n;
        EXPECT_EQ(row["Name"], companyName(n));
        EXPECT_EQ(row["Owner_Id"], "KLOVUD");
        EXPECT_EQ(row["Team_Id"], std::to_string(kSingleUserTeam));
        oppIds.insert(row["Opp_Id"]);
    }
    EXPECT_EQ(oppIds.size(), opportunities.size());

    // The change journal holds the records the layer writes for these rows one by one (a load
    // of one transaction per row writes the same 205); every table's file holds its rows.
    std::string counts = recordCounts(data_);
    EXPECT_NE(counts.find("PLRTRAN.PEL: 205 records"), std::string::npos) << counts;
    const long clientFile = want.companies + want.contacts + want.addresses;
    EXPECT_NE(counts.find("PLRC.PEL: " + std::to_string(clientFile) + " records"),
              std::string::npos)
        << counts;
}

TEST_F(SampleClientsTest, ASecondLoadIsRefusedAndChangesNothing) {
    std::string output;
    ASSERT_EQ(run(sample(data_ + " --clients 3"), output), 0) << output;
    const std::string before = recordCounts(data_);
    for (const char* args : {" --clients 3", " --clients 10"}) {
        EXPECT_EQ(run(sample(data_ + args), output), 1) << args;
        EXPECT_NE(output.find("already holds sample clients"), std::string::npos) << output;
        EXPECT_EQ(recordCounts(data_), before) << args;
    }
}

TEST_F(SampleClientsTest, BadArgumentsAndAWrongPasswordLoadNothing) {
    const std::string before = recordCounts(data_);
    struct Case {
        std::string args;
        int status;
        const char* message;
    } cases[] = {
        {data_, 2, "--clients N is required"},
        {data_ + " --clients", 2, "--clients needs a value"},
        {data_ + " --clients 0", 2, "--clients takes a number from 1 to 1000000, not 0"},
        {data_ + " --clients -4", 2, "not -4"},
        {data_ + " --clients 1000001", 2, "not 1000001"},
        {data_ + " --clients 5x", 2, "not 5x"},
        {data_ + " --clients 99999999999999999999", 2, "not 9999"},
        {data_ + " --clients 2 --colour red", 2, "unknown option --colour"},
        {data_ + " --clients 2 --user NOBODY", 1, "cannot log in as NOBODY: unknown user"},
        {dir_.path() + "/none --clients 2", 1, "/none does not exist or is not a directory"},
    };
    std::string output;
    for (const Case& c : cases) {
        EXPECT_EQ(run(sample(c.args), output), c.status) << c.args << "\n" << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.args << "\n" << output;
    }
    EXPECT_EQ(run(sample(data_ + " --clients 2", "Not-The-Password"), output), 1);
    EXPECT_NE(output.find("wrong password"), std::string::npos) << output;
    EXPECT_EQ(output.find("Not-The-Password"), std::string::npos) << output;
    EXPECT_EQ(recordCounts(data_), before);
}

// A row the CRM layer refuses undoes its whole transaction: here the user may not insert
// opportunities, so client 2's is refused and clients 1 and 2 leave nothing behind, neither
// rows nor journal records nor counters.
TEST_F(SampleClientsTest, ARefusedRowLeavesNothingOfItsTransaction) {
    const std::string dir = dir_.path() + "/readonly";
    std::string error, output;
    ASSERT_EQ(
        DataDirCreateWithUsers(dir,
                               "system multiuser=1 machine=1234567890 journal=1\n"
                               "user SEER password=seer rights=0x10f,15,15,15,15,15,15,15,1\n",
                               error),
        0)
        << error;
    const std::string before = recordCounts(dir);
    EXPECT_EQ(run(sample(dir + " --clients 150 --user SEER", "seer"), output), 1);
    EXPECT_NE(output.find("client 2: cannot insert into Opportunity"), std::string::npos) << output;
    EXPECT_NE(output.find("nothing is loaded"), std::string::npos) << output;
    EXPECT_EQ(recordCounts(dir), before);
}

TEST_F(SampleClientsTest, AnotherUserOwnsWhatItLoads) {
    std::string output;
    ASSERT_EQ(run(sample(data_ + " --user anna --clients 2", "anna"), output), 0) << output;
    SampleSession s;
    std::string password = "anna", error;
    ASSERT_EQ(s.begin(data_, "ANNA", password, error), 0) << error;
    auto companies = rowsOf(s, "Company", {"Owner_Id"}, {});
    ASSERT_EQ(companies.size(), 2u);
    for (auto& row : companies) EXPECT_EQ(row["Owner_Id"], "ANNA");
}

}  // namespace
