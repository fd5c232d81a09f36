// e2e_load_rows DIR: writes the rows of tests/e2e/sample_data.h into a data directory made by
// "plrdata create" (with its sample users), through the CRM layer's Drm entry points as the
// users KLOVUD and ANNA, so that every rule, default and journal record applies as it would
// for the product. Runs in a process of its own before a test connects through the Driver
// Manager; the CRM layer finds the directory through a private odbc.ini. The team file is
// read-only to the CRM layer's tables, as it is to the product's users, so its one team is
// written straight into PLRDIST.PEL through the layer's record-manager gateway first.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "crm/btrieve_gateway.h"
#include "crm/column_data.h"
#include "crm/database.h"
#include "crm/drm.h"
#include "platform/btrieve/btrieve.h"
#include "tests/e2e/sample_data.h"

namespace {

struct Session {
    IsamSession* session = nullptr;
    IsamDatabase* database = nullptr;
    ~Session() {
        if (database) DrmCloseTable(session, database);
        if (session) DrmEndSession(session);
    }
};

uint32_t columnOf(const IsamCursor* cursor, const char* name) {
    for (uint16_t n = 0; n < cursor->rowCount; ++n) {
        const IsamColumn* column = CursorColumn(cursor, n);
        if (column && std::strcmp(column->name, name) == 0) return ColumnHandleOf(column);
    }
    std::fprintf(stderr, "e2e_load_rows: no column %s\n", name);
    return 0;
}

int setText(Session& s, IsamCursor* c, const char* column, const std::string& value) {
    return DrmSetData(s.session, c, columnOf(c, column), value.data(),
                      static_cast<uint32_t>(value.size()), 0, 0);
}

int setU16(Session& s, IsamCursor* c, const char* column, uint16_t value) {
    uint8_t v[2];
    wrU16(v, value);
    return DrmSetData(s.session, c, columnOf(c, column), v, 2, 0, 0);
}

// Inserts one row: the prepare, the column setter, the write. 0 or the failing code.
template <typename Fill>
int insert(Session& s, IsamCursor* c, Fill fill) {
    int rc = DrmPrepareUpdate(s.session, c, 0);
    if (rc == 0) rc = fill();
    if (rc == 0) rc = DrmUpdate(s.session, c);
    return rc;
}

int fail(const char* what, int n, int rc) {
    std::fprintf(stderr, "e2e_load_rows: %s %d: storage code %d\n", what, n, rc);
    return 1;
}

int loadCompanies(Session& s, const char* owner, int first, int last, uint16_t privateFlag) {
    IsamCursor* c = nullptr;
    int rc = DrmOpenCursor(s.session, s.database, "Company", nullptr, 0, &c);
    if (rc != 0) return fail("Company cursor", 0, rc);
    for (int n = first; n <= last && rc == 0; ++n) {
        rc = insert(s, c, [&] {
            int r = setText(s, c, "Company_Name", sample::companyName(n));
            if (r == 0) r = setText(s, c, "Owner_Id", owner);
            if (r == 0) r = setText(s, c, "Client_Id", sample::clientId(n));
            if (r == 0 && sample::hasPhone(n)) r = setText(s, c, "Phone_1", sample::phone(n));
            if (r == 0 && privateFlag) r = setU16(s, c, "Private", privateFlag);
            return r;
        });
        if (rc != 0) fail("Company", n, rc);
    }
    DrmCloseCursor(s.session, c);
    return rc == 0 ? 0 : 1;
}

int loadPeople(Session& s) {
    IsamCursor* c = nullptr;
    int rc = DrmOpenCursor(s.session, s.database, "People", nullptr, 0, &c);
    if (rc != 0) return fail("People cursor", 0, rc);
    for (int n = 1; n <= sample::kPeople && rc == 0; ++n) {
        rc = insert(s, c, [&] {
            int r = setText(s, c, "Last_Name", sample::lastName(n));
            if (r == 0) r = setText(s, c, "First_Name", sample::firstName(n));
            if (r == 0) r = setText(s, c, "Owner_Id", "KLOVUD");
            if (r == 0) r = setText(s, c, "Client_Id", sample::clientId(n));
            return r;
        });
        if (rc != 0) fail("People", n, rc);
    }
    DrmCloseCursor(s.session, c);
    return rc == 0 ? 0 : 1;
}

int loadNotes(Session& s) {
    IsamCursor* c = nullptr;
    int rc = DrmOpenCursor(s.session, s.database, "Notes", nullptr, 0, &c);
    if (rc != 0) return fail("Notes cursor", 0, rc);
    for (int n = 1; n <= sample::kNotes && rc == 0; ++n) {
        rc = insert(s, c, [&] {
            int r = setText(s, c, "Client_Id", sample::clientId(n));
            if (r == 0) r = setText(s, c, "Date", sample::noteDate(n));
            if (r == 0) r = setText(s, c, "Time", sample::noteTime(n));
            if (r == 0) r = setText(s, c, "Text", sample::noteText(n));
            return r;
        });
        if (rc != 0) fail("Notes", n, rc);
    }
    DrmCloseCursor(s.session, c);
    return rc == 0 ? 0 : 1;
}

// One record of the team file: {u16 1, u16 Rec_Type, u16 Team_Id, u16 Team_Member_Id,
// Owner_Id at 8, Name at 20, u32 Team_Leader at 100}. Rec_Type 1 is the team's header
// (member 0), 2 a member.
std::vector<uint8_t> teamRecord(uint16_t type, uint16_t member, const char* owner,
                                uint32_t leader) {
    std::vector<uint8_t> r(490, 0);
    wrU16(r.data(), 1);
    wrU16(r.data() + 2, type);
    wrU16(r.data() + 4, sample::kTeam);
    wrU16(r.data() + 6, member);
    std::memcpy(r.data() + 8, owner, std::strlen(owner));
    std::memcpy(r.data() + 20, sample::kTeamName, std::strlen(sample::kTeamName));
    wrU32(r.data() + 100, leader);
    return r;
}

int loadTeam(const std::string& directory) {
    std::string path = directory + "/PLRDIST.PEL";
    std::vector<uint8_t> key(path.begin(), path.end());
    key.resize(256, 0);
    uint8_t owner[256] = {};
    uint8_t pos[kBtrPosBlockSize] = {};
    uint16_t length = 0;
    int rc = BtrvOpNoClient(kBtrOpen, pos, owner, &length, key.data(), 0);
    if (rc != 0) return fail("team file", 0, rc);
    std::vector<uint8_t> records[] = {teamRecord(1, 0, "KLOVUD", 0), teamRecord(2, 1, "KLOVUD", 1),
                                      teamRecord(2, 2, "ANNA", 0)};
    for (std::vector<uint8_t>& r : records) {
        uint8_t out[256] = {};
        length = static_cast<uint16_t>(r.size());
        if (rc == 0) rc = BtrvOpNoClient(kBtrInsert, pos, r.data(), &length, out, 0);
    }
    uint8_t none[256] = {};
    length = 0;
    int closed = BtrvOpNoClient(kBtrClose, pos, none, &length, none, 0);
    if (rc == 0) rc = closed;
    return rc == 0 ? 0 : fail("team", sample::kTeam, rc);
}

int login(Session& s, const char* user, const char* password, const char* source) {
    int rc = DrmBeginSession(&s.session, user, password, source);
    if (rc == 0) rc = DrmOpenTable(s.session, "", &s.database, 0);
    return rc == 0 ? 0 : fail(user, 0, rc);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: e2e_load_rows DIR\n", stderr);
        return 2;
    }
    std::string directory = std::filesystem::absolute(argv[1]).string();
    const char* tmp = std::getenv("TMPDIR");
    std::string config = std::string(tmp && *tmp ? tmp : "/tmp") + "/plrrowsXXXXXX";
    if (!::mkdtemp(config.data())) return fail("configuration folder", 0, -1);
    std::ofstream(config + "/odbc.ini") << "[PlrE2ERows]\nDataDirectory=" << directory << "/\n";
    ::setenv("ODBCINI", (config + "/odbc.ini").c_str(), 1);
    ::setenv("ODBCSYSINI", config.c_str(), 1);
    int result = loadTeam(directory);
    if (result == 0) {
        Session klovud;
        result = login(klovud, "KLOVUD", "master", "PlrE2ERows");
        if (result == 0) result = loadCompanies(klovud, "KLOVUD", 1, sample::kCompanies, 0);
        if (result == 0) result = loadPeople(klovud);
        if (result == 0) result = loadNotes(klovud);
    }
    if (result == 0) {
        Session anna;
        result = login(anna, "ANNA", "anna", "PlrE2ERows");
        const int first = sample::kCompanies + 1;
        if (result == 0)
            result = loadCompanies(anna, "ANNA", first, first + sample::kAnnaPrivate - 1, 1);
        if (result == 0)
            result = loadCompanies(anna, "ANNA", first + sample::kAnnaPrivate,
                                   first + sample::kAnnaPrivate + sample::kAnnaPublic - 1, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(config, ec);
    return result;
}
