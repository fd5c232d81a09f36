// The sample rows loader behind "plrdata load": a private data source for the directory, a
// CRM session of the user, and one insert per sample company through the Drm entry points.
#include "tools/sample_rows.h"

#include <stdlib.h>
#include <strings.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <system_error>

#include "crm/column_data.h"
#include "crm/database.h"
#include "crm/drm.h"

namespace {

constexpr const char* kDataSource = "PlrDataSampleRows";

struct SampleCompany {
    const char* name;
    const char* phone;
};

constexpr SampleCompany kCompanies[] = {
    {"Harbour Logistics", "040 555 0101"},
    {"Northgate Software", "089 555 0142"},
    {"Lindqvist & Partner", "030 555 0177"},
    {"Alpine Outdoor Supply", "0512 555 0190"},
};

// The private configuration folder of the load, removed with its owner.
class PrivateConfig {
public:
    explicit PrivateConfig(const std::string& directory) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/plrdataXXXXXX";
        if (!::mkdtemp(pattern.data())) return;
        path_ = pattern;
        std::ofstream(path_ + "/odbc.ini")
            << "[" << kDataSource << "]\nDataDirectory=" << directory << "/\n";
        ::setenv("ODBCINI", (path_ + "/odbc.ini").c_str(), 1);
        ::setenv("ODBCSYSINI", path_.c_str(), 1);
    }
    ~PrivateConfig() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

std::string storageText(IsamSession* session, int code) {
    if (code == -1903) return "unknown user";
    if (code == -1905) return "wrong password";
    char text[512] = {};
    uint32_t length = 0;
    if (DrmGetErrorText(session, code, text, sizeof text, &length) != 0 || text[0] == '\0')
        return "storage code " + std::to_string(code);
    return text;
}

uint32_t columnOf(const IsamCursor* cursor, const char* name) {
    for (uint16_t n = 0; n < cursor->rowCount; ++n) {
        const IsamColumn* column = CursorColumn(cursor, n);
        if (column && std::strcmp(column->name, name) == 0) return ColumnHandleOf(column);
    }
    return 0;
}

int setText(IsamSession* s, IsamCursor* c, const char* column, const std::string& value) {
    uint32_t handle = columnOf(c, column);
    if (handle == 0) return -1;
    return DrmSetData(s, c, handle, value.data(), static_cast<uint32_t>(value.size()), 0, 0);
}

}  // namespace

int SampleRowsLoad(const std::string& directoryIn, const std::string& userId, std::string& password,
                   std::ostream& out, std::string& error) {
    std::string directory = directoryIn;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    PrivateConfig config(std::filesystem::absolute(directory).string());
    IsamSession* session = nullptr;
    int rc =
        config.ok() ? DrmBeginSession(&session, userId.c_str(), password.c_str(), kDataSource) : -1;
    explicit_bzero(password.data(), password.size());
    password.clear();
    if (!config.ok()) {
        error = "cannot make a private configuration folder";
        return 1;
    }
    if (rc != 0) {
        error = "cannot log in as " + userId + ": " + storageText(nullptr, rc);
        return 1;
    }
    IsamDatabase* database = nullptr;
    IsamCursor* cursor = nullptr;
    rc = DrmOpenTable(session, "", &database, 0);
    if (rc == 0) rc = DrmOpenCursor(session, database, "Company", nullptr, 0, &cursor);
    int loaded = 0;
    for (const SampleCompany& company : kCompanies) {
        if (rc != 0) break;
        rc = DrmPrepareUpdate(session, cursor, 0);
        if (rc == 0) rc = setText(session, cursor, "Company_Name", company.name);
        if (rc == 0) rc = setText(session, cursor, "Owner_Id", userId);
        if (rc == 0) rc = setText(session, cursor, "Phone_1", company.phone);
        if (rc == 0) rc = DrmUpdate(session, cursor);
        if (rc == 0) {
            out << "inserted Company \"" << company.name << "\"\n";
            ++loaded;
        }
    }
    if (rc != 0) error = "cannot insert the sample companies: " + storageText(session, rc);
    if (cursor) DrmCloseCursor(session, cursor);
    if (database) DrmCloseTable(session, database);
    DrmEndSession(session);
    return rc == 0 ? 0 : 1;
}
