// The rows the end-to-end tests query: a few hundred companies, people and notes written
// through the CRM layer by e2e_load_rows, described here once so that the loader and the
// tests that check query answers agree on every value.
#pragma once

#include <cstdio>
#include <string>

namespace sample {

// Companies 1 to kCompanies belong to KLOVUD and are public; ANNA owns kAnnaPrivate private
// and kAnnaPublic public ones after them.
constexpr int kCompanies = 200;
constexpr int kAnnaPrivate = 20;
constexpr int kAnnaPublic = 10;
// Companies 1 to kPeople have one person each; the others have none.
constexpr int kPeople = 150;
// Companies 1 to kNotes have one note each, the text of note i being 10 * i characters.
constexpr int kNotes = 40;

// Team kTeam ("Sales") has KLOVUD as its leader (member 1) and ANNA as member 2; opportunities
// of that team may be written by both.
constexpr int kTeam = 1;
constexpr const char* kTeamName = "Sales";

// The machine number of the data directory (plrdata's sample users file).
constexpr const char* kMachine = "1234567890";

inline std::string format(const char* pattern, int n) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, n);
    return text;
}

// Company n (1-based): KLOVUD's from 1, then ANNA's private ones, then ANNA's public ones.
inline std::string companyName(int n) {
    if (n <= kCompanies) return format("Company %03d", n);
    if (n <= kCompanies + kAnnaPrivate) return format("Anna Private %02d", n - kCompanies);
    return format("Anna Public %02d", n - kCompanies - kAnnaPrivate);
}
inline std::string clientId(int n) { return "240501" + format("%05d", 65000 + n) + kMachine + "C"; }
// Every fifth company has no phone number (NULL).
inline bool hasPhone(int n) { return n % 5 != 0; }
inline std::string phone(int n) { return format("040 555 %04d", n); }

inline std::string lastName(int n) { return format("Person %03d", n); }
inline std::string firstName(int n) { return n % 2 ? "Ada" : "Bo"; }

// The note of company n: 10 * n characters, letters in turn.
inline std::string noteText(int n) {
    std::string s;
    for (int i = 0; i < 10 * n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

// The day of note n: 2024-05-01 to 2024-05-28 in turn, at 08:00 plus n minutes.
inline int noteDay(int n) { return 1 + (n - 1) % 28; }
inline std::string noteDate(int n) { return format("2024/05/%02d", noteDay(n)); }
inline std::string noteTime(int n) {
    return format("%02d:", 8 + n / 60) + format("%02d:00:00", n % 60);
}

}  // namespace sample
