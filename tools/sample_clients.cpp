// The loader behind "plrdata sample DIR --clients N": clients 1 to N with their contacts,
// addresses, notes, activities and opportunities, each row one insert through the Drm entry
// points of a session of the loading user, with the values of tools/sample_clients.h.
#include "tools/sample_clients.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ostream>

#include "common/byte_order.h"
#include "crm/drm.h"
#include "tools/sample_session.h"

namespace sample_clients {
namespace {

using Clock = std::chrono::steady_clock;

// The Company index on (Client_Id, Contact_Number) and the seek mode "equal".
constexpr const char* kClientIdIndex = "4";
constexpr uint32_t kSeekEqual = 1;
// Clients per Btrieve transaction: one commit (and one sync) for some 650 rows and their
// journal records, in place of one per row.
constexpr int kBatchClients = 100;

// Holds one insert cursor per table, opened once and reused for the whole load. A failed open
// throws nothing here: the code stays in that table's status(), which SampleClientsLoad checks
// before the first row.
struct Tables {
    explicit Tables(SampleSession& s)
        : company(s, "Company"),
          people(s, "People"),
          address(s, "Address"),
          notes(s, "Notes"),
          activities(s, "Appointments"),
          opportunity(s, "Opportunity") {}
    SampleTable company, people, address, notes, activities, opportunity;
};

// Runs one insert: prepare, the values, write. 0 or the first failing code.
template <typename Fill>
int insertRow(SampleTable& t, Fill fill) {
    // The order is fixed: prepare starts a new row on the cursor, fill sets its columns, insert
    // writes it. Each step runs only while rc is 0, so a column that cannot be set leaves the row
    // unwritten, and the caller gets that first code.
    int rc = t.prepare();
    if (rc == 0) rc = fill();
    if (rc == 0) rc = t.insert();
    return rc;
}

// The rows of client n, in the order the CRM layer needs them: the company first, since the
// others name it. `failed` names the table of a failure.
int loadClient(Tables& t, int n, const std::string& owner, uint32_t machine, SampleCounts& done,
               const char*& failed) {
    const std::string id = clientId(n, machine);
    // Set ahead of each group of inserts, so that an early return leaves the caller with the table
    // that was being filled.
    failed = "Company";
    int rc = insertRow(t.company, [&] {
        SampleTable& c = t.company;
        int r = c.setText("Client_Id", id);
        if (r == 0) r = c.setText("Company_Name", companyName(n));
        if (r == 0) r = c.setText("Owner_Id", owner);
        // Columns without a value are skipped rather than set to an empty text. Client 5 gets no
        // Phone_1, client 15 gets Phone_2 only, client 3 gets both.
        if (r == 0 && hasPhone(n)) r = c.setText("Phone_1", phone(n));
        if (r == 0 && hasPhone2(n)) r = c.setText("Phone_2", phone2(n));
        return r;
    });
    if (rc != 0) return rc;
    // Counted only once the insert has succeeded. Rows that are rolled back later stay in the
    // count, which does no harm because the totals are printed only after a complete load.
    ++done.companies;

    failed = "People";
    // n % 4 contacts: client 7 gets three, client 8 none and the loop is skipped. These rows must
    // precede the notes and activities, which may refer to contact 1.
    for (int k = 1; k <= contacts(n); ++k) {
        rc = insertRow(t.people, [&] {
            SampleTable& p = t.people;
            int r = p.setText("Client_Id", id);
            if (r == 0) r = p.setText("Last_Name", lastName(n, k));
            if (r == 0) r = p.setText("First_Name", firstName(n, k));
            if (r == 0 && hasTitle(n, k)) r = p.setText("Title", title(n, k));
            if (r == 0) r = p.setText("Phone_1", contactPhone(n, k));
            return r;
        });
        if (rc != 0) return rc;
        ++done.contacts;
    }

    failed = "Address";
    for (int a = 1; a <= addresses(n); ++a) {
        rc = insertRow(t.address, [&] {
            SampleTable& d = t.address;
            int r = d.setText("Client_Id", id);
            if (r == 0) r = d.setText("Name", addressName(n, a));
            if (r == 0) r = d.setText("Address_Line_1", addressLine(n, a));
            if (r == 0) r = d.setText("City", city(n, a));
            if (r == 0) r = d.setText("Zip_Code", zipCode(n, a));
            if (r == 0) r = d.setText("Country", "NO");
            if (r == 0 && hasState(n)) r = d.setText("State_Province", state(n));
            return r;
        });
        if (rc != 0) return rc;
        ++done.addresses;
    }

    failed = "Notes";
    for (int k = 1; k <= notes(n); ++k) {
        rc = insertRow(t.notes, [&] {
            SampleTable& s = t.notes;
            int r = s.setText("Client_Id", id);
            // contactOf is 0 for a row about the company itself, and the column is then left
            // alone. Client 5 has one contact and two notes: note 1 sets nothing, note 2 sets
            // Contact_Number 1.
            if (r == 0 && contactOf(n, k)) r = s.setU16("Contact_Number", contactOf(n, k));
            if (r == 0) r = s.setText("Date", noteDate(n, k));
            if (r == 0) r = s.setText("Time", noteTime(n, k));
            if (r == 0) r = s.setText("Text", noteText(n, k));
            return r;
        });
        if (rc != 0) return rc;
        ++done.notes;
    }

    failed = "Appointments";
    for (int k = 1; k <= activities(n); ++k) {
        rc = insertRow(t.activities, [&] {
            SampleTable& s = t.activities;
            int r = s.setText("Client_Id", id);
            if (r == 0 && contactOf(n, k)) r = s.setU16("Contact_Number", contactOf(n, k));
            if (r == 0) r = s.setText("App_Date", activityDate(n, k));
            if (r == 0) r = s.setText("App_Time", activityTime(n, k));
            if (r == 0) r = s.setText("Text", activityText(n, k));
            // Written only when true, for the first activity of clients 4, 8, 12 and so on; the
            // others leave the column unset.
            if (r == 0 && completed(n, k)) r = s.setU16("Completed", 1);
            return r;
        });
        if (rc != 0) return rc;
        ++done.activities;
    }

    failed = "Opportunity";
    for (int k = 1; k <= opportunities(n); ++k) {
        rc = insertRow(t.opportunity, [&] {
            SampleTable& o = t.opportunity;
            int r = o.setText("Client_Id", id);
            if (r == 0) r = o.setU16("Team_Id", kSingleUserTeam);
            if (r == 0) r = o.setText("Objective", objective(n));
            if (r == 0) r = o.setDouble("Forecast_Revenue", revenue(n));
            if (r == 0) r = o.setDouble("Cost", cost(n));
            if (r == 0) r = o.setU16("Probability_Closing", probability(n));
            if (r == 0) r = o.setText("Start_Date", startDate(n));
            if (r == 0) r = o.setText("Estimated_Close_Date", closeDate(n));
            return r;
        });
        if (rc != 0) return rc;
        ++done.opportunities;
    }
    // On success no table is named. The caller puts its own text in `failed` before it builds a
    // message, so the null pointer never reaches the string.
    failed = nullptr;
    return 0;
}

// True when the directory already holds the company of client 1.
int firstClientExists(SampleSession& s, SampleTable& company, uint32_t machine, bool& exists) {
    const std::string id = clientId(1, machine);
    // Contact_Number 0 marks the company's own record. As a key part it is two zero bytes, which
    // read the same in either byte order.
    uint8_t number[2] = {0, 0};
    // The cursor learns its table's indexes when they are listed, as the engine lists them.
    uint8_t list[36] = {36};
    IsamCursor* indexes = nullptr;
    int rc = DrmOpenIndexList(s.session(), company.cursor(), nullptr, list, sizeof list, &indexes);
    // The list is opened only for its effect on the company cursor, so it is closed at once,
    // whatever rc says.
    if (indexes) DrmCloseCursor(s.session(), indexes);
    if (rc == 0) rc = DrmSetIndex(s.session(), company.cursor(), kClientIdIndex);
    // The key parts go in the order of the index columns, Client_Id and then Contact_Number; the
    // first call passes 1 as its last argument, the second 0.
    if (rc == 0) rc = DrmMakeKey(s.session(), company.cursor(), id.data(), id.size(), 1);
    if (rc == 0) rc = DrmMakeKey(s.session(), company.cursor(), number, sizeof number, 0);
    if (rc == 0) rc = DrmSeek(s.session(), company.cursor(), kSeekEqual);
    exists = rc == 0;
    // These two codes are taken as "no such row": exists is already false and rc becomes 0, so the
    // load goes on. Any other code is returned and stops the load before a row is written.
    if (rc == -1601 || rc == -1603) rc = 0;
    if (rc == 0 && exists) {
        std::string found;
        // A hit of the seek counts only when the row read back carries exactly the id looked for.
        exists = company.getText("Client_Id", found) == 0 && found == id;
    }
    return rc;
}

// Rewrites one console line: the carriage return goes back to its start and no newline follows,
// hence the flush, and hence the newline the caller writes before anything else. As n and the
// seconds only grow, a new line covers the previous one completely.
void showProgress(std::ostream& progress, int n, int clients, Clock::time_point start) {
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    char line[128];
    std::snprintf(line, sizeof line, "\rsample: %d of %d clients (%d%%), %.0f s", n, clients,
                  static_cast<int>(100.0 * n / clients), seconds);
    progress << line << std::flush;
}

}  // namespace
}  // namespace sample_clients

int SampleClientsLoad(const std::string& directory, int clients, const std::string& userIdIn,
                      std::string& password, std::ostream& out, std::ostream* progress,
                      std::string& error) {
    using namespace sample_clients;
    if (clients < 1 || clients > kMaxClients) {
        // SampleSession::begin wipes the password on its own paths, but it is not reached from
        // here. Clearing alone would leave the characters in the string's buffer, so they are
        // overwritten first.
        explicit_bzero(password.data(), password.size());
        password.clear();
        error = "the number of clients must lie between 1 and " + std::to_string(kMaxClients);
        return 1;
    }
    SampleSession session;
    if (session.begin(directory, userIdIn, password, error) != 0) return 1;
    // The user id as the layer keeps it: owners compare upper-cased.
    std::string owner = userIdIn;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold for non-ASCII letters.
    for (char& ch : owner) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Can be read only after begin has succeeded, since it comes from the opened database; it
    // becomes the ten-digit part of every client id.
    const uint32_t machine = session.machineNumber();

    // Declared after the session, so it is destroyed before it on every return: the cursors close
    // while their session is still open.
    Tables tables(session);
    const std::pair<const char*, const SampleTable*> all[] = {
        {"Company", &tables.company},         {"People", &tables.people},
        {"Address", &tables.address},         {"Notes", &tables.notes},
        {"Appointments", &tables.activities}, {"Opportunity", &tables.opportunity}};
    for (const auto& [name, table] : all)
        if (table->status() != 0) {
            error = std::string("cannot open the table ") + name + ": " +
                    session.errorText(table->status());
            return 1;
        }
    bool exists = false;
    int rc = firstClientExists(session, tables.company, machine, exists);
    if (rc != 0) {
        error = "cannot read the Company table: " + session.errorText(rc);
        return 1;
    }
    if (exists) {
        error = directory + " already holds sample clients (" + companyName(1) +
                "); load them into a new data directory";
        return 1;
    }

    SampleCounts done;
    const Clock::time_point start = Clock::now();
    Clock::time_point shown = start;
    // With 250 clients the batches are 1 to 100, 101 to 200 and 201 to 250; min cuts the last one
    // short.
    for (int first = 1; first <= clients; first += kBatchClients) {
        const int last = std::min(clients, first + kBatchClients - 1);
        const char* failed = "the batch";
        int n = first;
        rc = session.beginBatch();
        for (; rc == 0 && n <= last; ++n) rc = loadClient(tables, n, owner, machine, done, failed);
        if (rc == 0) {
            // The batch's rows are permanent only when this returns 0, so its code is checked like
            // that of an insert.
            rc = session.endBatch(true);
            failed = "the batch's end";
        } else {
            // Undoes all rows of the batch, including those of clients that were complete. The
            // result is not kept, so that rc still holds the code that caused the failure.
            session.endBatch(false);
            // The for loop runs ++n even after loadClient has failed: if client 42 fails, n is 43
            // here and goes back to 42 for the message.
            --n;
        }
        if (rc != 0) {
            if (progress) *progress << '\n';
            // Only whole batches survive: a failure at client 242, in the batch starting at 201,
            // reports clients 1 to 200 as loaded.
            error = "client " + std::to_string(n) + ": cannot insert into " + failed + ": " +
                    session.errorText(rc) + "; " +
                    (first > 1 ? "clients 1 to " + std::to_string(first - 1) + " are loaded"
                               : "nothing is loaded");
            return 1;
        }
        // At most one progress line per 200 ms, except that the last batch is shown regardless, so
        // the display ends at 100%.
        if (progress &&
            (last == clients || Clock::now() - shown > std::chrono::milliseconds(200))) {
            shown = Clock::now();
            showProgress(*progress, last, clients, start);
        }
    }
    if (progress) *progress << '\n';
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    char time[32];
    std::snprintf(time, sizeof time, "%.1f", seconds);
    // For one client the totals are 1 company, 1 contact, 1 address, 1 note, 2 activities and 0
    // opportunities, 6 rows in all.
    out << "loaded " << clients << " clients into " << directory << " in " << time
        << " s: " << done.companies << " companies, " << done.contacts << " contacts, "
        << done.addresses << " addresses, " << done.notes << " notes, " << done.activities
        << " activities, " << done.opportunities << " opportunities (" << done.rows() << " rows)\n";
    return 0;
}
