// The sample rows loader behind "plrdata load": a CRM session of the user (sample_session.h)
// and one insert per sample company through the Drm entry points.
#include "tools/sample_rows.h"

#include <ostream>

#include "tools/sample_session.h"

namespace {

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

}  // namespace

int SampleRowsLoad(const std::string& directory, const std::string& userId, std::string& password,
                   std::ostream& out, std::string& error) {
    SampleSession session;
    if (session.begin(directory, userId, password, error) != 0) return 1;
    SampleTable company(session, "Company");
    int rc = company.status();
    for (const SampleCompany& c : kCompanies) {
        if (rc != 0) break;
        rc = company.prepare();
        if (rc == 0) rc = company.setText("Company_Name", c.name);
        if (rc == 0) rc = company.setText("Owner_Id", userId);
        if (rc == 0) rc = company.setText("Phone_1", c.phone);
        if (rc == 0) rc = company.insert();
        if (rc == 0) out << "inserted Company \"" << c.name << "\"\n";
    }
    if (rc != 0) error = "cannot insert the sample companies: " + session.errorText(rc);
    return rc == 0 ? 0 : 1;
}
