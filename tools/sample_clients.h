// Sample clients at scale: "plrdata sample DIR --clients N" writes N companies, each with its
// contacts, addresses, notes, activities (appointments) and opportunities, through the CRM
// layer's Drm entry points as one user of the directory, so that every rule, default,
// identifier and journal record applies as it would for the product. Every value follows from
// the client's number n (1 to N), as the functions below give it, so that tests and the
// benchmark know what a directory holds without reading it:
//
//   Company   one per client. Client_Id clientId(n), Company_Name "Company 000042" (six
//             digits), Owner_Id the loading user, Phone_1 phone(n) except every fifth client
//             (NULL), Phone_2 for every third client, all public.
//   People    contacts(n) = n % 4 contacts of the company (Record_Type "3"); the CRM layer
//             numbers them 1, 2, 3 (Contact_Number). Last_Name lastName(n, k), First_Name
//             firstName(n, k), Title for odd k, Phone_1 for every contact.
//   Address   addresses(n) = 1, 2 for every seventh client; Name "Head office" then "Branch",
//             City city(n, a), Zip_Code, Country "NO"; State_Province only for every ninth
//             client (NULL otherwise). The Address table also shows each company's own record
//             (Name the company's name), so it has companies + addresses rows.
//   Notes     notes(n) = n % 3; Date noteDate(n, k), Time, Text noteText(n, k) of 20 to 2019
//             characters (long values); Contact_Number contactOf(n, k).
//   Appointments  activities(n) = 1 + n % 2; App_Date activityDate(n, k), App_Time, Text,
//             Completed for the first activity of every fourth client; Contact_Number
//             contactOf(n, k).
//   Opportunity   opportunities(n) = 1 for every even n, of the single-user team (65535);
//             Objective, Forecast_Revenue revenue(n), Cost, Probability_Closing probability(n),
//             Start_Date and Estimated_Close_Date; the CRM layer makes Opp_Id (from the day
//             of the load, so not known beforehand) and Opp_Number 0 and takes Owner_Id and
//             Name from the client.
//
// countsOf(N) gives the rows per table; 100,000 clients make 664,285 rows.
//
// Dates spread over 2020-01-01 to 2025-12-30 (2191 days); amounts over 0.00 to 49,999.99.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>

namespace sample_clients {

constexpr int kMaxClients = 1000000;
// A client id's daily sequence runs from 65000 to 99999: 35,000 ids a day.
constexpr int kIdsPerDay = 35000;
// The single-user team of an opportunity.
constexpr uint16_t kSingleUserTeam = 65535;

inline std::string format(const char* pattern, long a, long b = 0, long c = 0) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// The id of client n, in the CRM layer's form (yymmdd, 5-digit daily sequence, 10-digit
// machine database number, "C"): client 1 is "24010165000" + machine + "C", client 35,001
// "24010265000..." and so on, a day of January 2024 for every 35,000 clients.
inline std::string clientId(int n, uint32_t machine) {
    const int day = 1 + (n - 1) / kIdsPerDay;
    const int sequence = 65000 + (n - 1) % kIdsPerDay;
    return format("2401%02ld%05ld", day, sequence) + format("%010ld", static_cast<long>(machine)) +
           "C";
}
inline std::string companyName(int n) { return format("Company %06ld", n); }
inline bool hasPhone(int n) { return n % 5 != 0; }
inline std::string phone(int n) { return format("0%ld 555 %04ld", 20 + n % 80, n % 10000); }
inline bool hasPhone2(int n) { return n % 3 == 0; }
inline std::string phone2(int n) { return format("0%ld 777 %04ld", 20 + n % 80, n % 10000); }

// Contacts k = 1 .. contacts(n).
inline int contacts(int n) { return n % 4; }
inline std::string lastName(int n, int k) {
    static const char* const names[] = {"Berg",     "Dahl",   "Eriksen", "Haugen",      "Holm",
                                        "Johansen", "Lund",   "Moen",    "Nilsen",      "Olsen",
                                        "Pedersen", "Strand", "Vik",     "Aasen",       "Bakke",
                                        "Hansen",   "Larsen", "Solberg", "Kristiansen", "Lie"};
    return names[(n * 7 + k * 3) % 20];
}
inline std::string firstName(int n, int k) {
    static const char* const names[] = {"Ada",  "Bo",  "Cecilie", "Dag",  "Eva",  "Finn", "Gro",
                                        "Hans", "Ida", "Jon",     "Kari", "Lars", "Mona", "Nils",
                                        "Ole",  "Pia", "Rune",    "Siri", "Tor",  "Unni"};
    return names[(n * 3 + k * 11) % 20];
}
inline bool hasTitle(int, int k) { return k % 2 == 1; }
inline std::string title(int n, int k) {
    static const char* const titles[] = {"Sales Manager", "Buyer", "Director", "Engineer"};
    return titles[(n + k) % 4];
}
inline std::string contactPhone(int n, int k) {
    return format("0%ld 600 %04ld", 40 + k, n % 10000);
}

// Addresses a = 1 .. addresses(n).
inline int addresses(int n) { return n % 7 == 0 ? 2 : 1; }
inline std::string addressName(int, int a) { return a == 1 ? "Head office" : "Branch"; }
inline std::string city(int n, int a) {
    static const char* const cities[] = {"Oslo",   "Bergen",  "Trondheim",    "Stavanger",
                                         "Tromso", "Drammen", "Kristiansand", "Fredrikstad",
                                         "Bodo",   "Alesund", "Tonsberg",     "Moss",
                                         "Hamar",  "Gjovik",  "Molde",        "Narvik"};
    return cities[(n + a * 5) % 16];
}
inline std::string addressLine(int n, int a) {
    return format("%ld Harbour Street", 1 + (n + a) % 199);
}
inline std::string zipCode(int n, int a) { return format("%04ld", (n * 31 + a * 7) % 10000); }
inline bool hasState(int n) { return n % 9 == 0; }
inline std::string state(int n) { return format("Region %ld", n % 11); }

// The date of day d (0 = 2020-01-01) as the CRM layer takes it, "yyyy/mm/dd".
inline std::string dayText(long d) {
    // Days to a civil date (proleptic Gregorian), counted from 2020-01-01.
    long z = d + 18262 + 719468;  // 18262: days from 1970-01-01 to 2020-01-01
    const long era = z / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long day = doy - (153 * mp + 2) / 5 + 1;
    const long month = mp < 10 ? mp + 3 : mp - 9;
    const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return format("%04ld/%02ld/%02ld", year, month, day);
}
constexpr long kDateSpan = 2191;

// Notes k = 1 .. notes(n).
inline int notes(int n) { return n % 3; }
// The second note and the second activity of a client with contacts are about contact 1;
// the others about the company (Contact_Number 0).
inline uint16_t contactOf(int n, int k) { return k == 2 && contacts(n) > 0 ? 1 : 0; }
inline std::string noteDate(int n, int k) { return dayText((n * 37L + k * 101L) % kDateSpan); }
inline std::string noteTime(int n, int k) {
    return format("%02ld:%02ld:00:00", 8 + (n + k) % 10, (n * 7 + k) % 60);
}
// 20 to 2019 characters: a sentence of the client repeated, cut to the length.
inline std::string noteText(int n, int k) {
    const size_t length = 20 + static_cast<size_t>((n * 53L + k * 17L) % 2000);
    const std::string sentence = "Note " + std::to_string(k) + " about " + companyName(n) + ". ";
    std::string text;
    while (text.size() < length) text += sentence;
    text.resize(length);
    return text;
}

// Activities k = 1 .. activities(n).
inline int activities(int n) { return 1 + n % 2; }
inline std::string activityDate(int n, int k) { return dayText((n * 11L + k * 29L) % kDateSpan); }
inline std::string activityTime(int n, int k) {
    return format("%02ld:%02ld:00:00", 9 + (n + k) % 8, 15 * (k % 4));
}
inline std::string activityText(int n, int k) {
    static const char* const kinds[] = {"Call", "Meeting", "Visit", "Demo"};
    return std::string(kinds[(n + k) % 4]) + " with " + companyName(n);
}
inline bool completed(int n, int k) { return k == 1 && n % 4 == 0; }

// Opportunities: one for every even client.
inline int opportunities(int n) { return n % 2 == 0 ? 1 : 0; }
inline std::string objective(int n) {
    return "Deal " + std::to_string(n) + " for " + companyName(n);
}
// In cents: 0 to 4,999,999.
inline long revenueCents(int n) { return (n * 7919L) % 5000000L; }
inline double revenue(int n) { return static_cast<double>(revenueCents(n)) / 100.0; }
inline double cost(int n) { return static_cast<double>((n % 50) * 100); }
inline uint16_t probability(int n) { return static_cast<uint16_t>((n * 13) % 101); }
inline std::string startDate(int n) { return dayText((n * 19L) % (kDateSpan - 200)); }
inline std::string closeDate(int n) {
    return dayText((n * 19L) % (kDateSpan - 200) + 30 + n % 170);
}

// Rows of clients 1 .. n, per table.
struct SampleCounts {
    long companies = 0, contacts = 0, addresses = 0, notes = 0, activities = 0, opportunities = 0;
    long rows() const {
        return companies + contacts + addresses + notes + activities + opportunities;
    }
};
inline SampleCounts countsOf(int clients) {
    SampleCounts c;
    for (int n = 1; n <= clients; ++n) {
        c.companies += 1;
        c.contacts += contacts(n);
        c.addresses += addresses(n);
        c.notes += notes(n);
        c.activities += activities(n);
        c.opportunities += opportunities(n);
    }
    return c;
}

}  // namespace sample_clients

// Logs the user in to the directory (made by "plrdata create") and inserts clients 1 to
// `clients` as described above, each row through the CRM layer's write path with its checks,
// rules, defaults and journal records, 100 clients to a Btrieve transaction. A directory that
// already holds client 1's company is refused untouched: the ids are fixed, so a second load
// would only collide. A failure stops the load and undoes the transaction of the client that
// failed; the clients of the transactions before it stay, complete. With progress given, a
// progress line is rewritten there as the load goes. The password is wiped before the first
// row. 0, or 1 with a message for the user (never the password).
int SampleClientsLoad(const std::string& directory, int clients, const std::string& userId,
                      std::string& password, std::ostream& out, std::ostream* progress,
                      std::string& error);
