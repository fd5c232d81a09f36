// Parser of the sample users file and writer of the user file's records through BTRCALL (no
// client id). Record layouts are the product's: key 0 {u16 kind, 12-byte name} in every
// record, the fields of each kind as crm/login.h lists them, written field by field.
#include "tools/sample_users.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "crm/crm_memory.h"
#include "crm/login.h"
#include "platform/btrieve/btrieve.h"

namespace {

// Holds the path, the owner name and the key handed to BTRCALL, which is told 255 as the key
// length, so one byte stays spare for a closing zero.
constexpr size_t kKeyBufferSize = 256;
// The key's name field has 12 bytes; stopping at 11 leaves its last byte zero.
constexpr size_t kMaxId = 11;
constexpr size_t kMaxPassword = 12;
constexpr size_t kMaxDescription = 40;
constexpr size_t kMaxSampleBytes = 1 << 20;

// The bytes are overwritten before clear(), because clear() alone only resets the size and leaves
// the text in memory. Only the current size() is covered, so call this before shortening a string
// that holds a password.
void wipe(std::string& text) {
    CrmWipe(text.data(), text.size());
    text.clear();
}

// Tokens of a line, wiped when they go: a token may be a password.
struct Tokens {
    std::vector<std::string> items;
    ~Tokens() {
        for (std::string& t : items) wipe(t);
    }
};

void split(const std::string& line, Tokens& tokens) {
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        // The token is empty only when the line ends in blanks; without this test such a line
        // would gain an empty last token.
        if (end > at) tokens.items.emplace_back(line, at, end - at);
        at = end;
    }
}

// Accepts decimal or 0x-prefixed hexadecimal within low..high, and writes *out only on success. A
// leading zero does not mean octal: "010" is 10. A bare "0x" is too short to count as hex, so it
// is parsed as decimal, stops at the x and is refused.
bool parseNumber(const std::string& text, long long low, long long high, long long* out) {
    if (text.empty()) return false;
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.c_str() + (hex ? 2 : 0);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would otherwise reject a good number.
    errno = 0;
    long long value = std::strtoll(begin, &end, hex ? 16 : 10);
    if (errno != 0 || end == begin || *end != '\0' || value < low || value > high) return false;
    *out = value;
    return true;
}

// A comma-separated list of numbers into at most count values.
bool parseNumbers(const std::string& text, size_t count, long long low, long long high,
                  long long* out) {
    // Entries past the last number given are left untouched, so the caller has to clear the array
    // first. On failure the earlier entries may already be filled.
    std::stringstream in(text);
    std::string item;
    size_t n = 0;
    while (std::getline(in, item, ',')) {
        // Testing n against count before parsing refuses a surplus item and keeps &out[n] inside
        // the array. An empty item, as in "1,,2", fails in parseNumber.
        if (n == count || !parseNumber(item, low, high, &out[n])) return false;
        ++n;
    }
    // An empty text yields no items and is refused here, so "rights=" is an error and not a list
    // of zeros.
    return n > 0;
}

bool validId(const std::string& id) {
    if (id.empty() || id.size() > kMaxId) return false;
    // The comparison is unsigned so that code page letters above 127, negative where char is
    // signed, are accepted. Comma and '=' are excluded because they separate group lists and
    // name=value fields.
    return std::all_of(id.begin(), id.end(), [](char c) {
        return static_cast<unsigned char>(c) > ' ' && c != ',' && c != '=';
    });
}

std::string upper(std::string text) {
    // Converts byte for byte, so the length checked by validId still holds afterwards.
    for (char& c : text) c = static_cast<char>(rcCpUpper(static_cast<uint8_t>(c)));
    return text;
}

// Splits "name=value"; false when the token has no '='.
bool field(const std::string& token, std::string& name, std::string& value) {
    // Only the first '=' separates, so a value may contain more of them: "password=a=b" gives the
    // value "a=b".
    size_t eq = token.find('=');
    if (eq == std::string::npos) return false;
    name = token.substr(0, eq);
    value = token.substr(eq + 1);
    return true;
}

std::string lineError(size_t line, const std::string& what) {
    return "users file line " + std::to_string(line) + ": " + what;
}

// Stores each value in users as it is read, so a line that fails halfway leaves users partly
// changed; the caller must discard it when 1 is returned. The three flags record which required
// fields were given.
int parseSystem(const Tokens& t, size_t line, SampleUsers& users, std::string& error) {
    bool multi = false, machine = false, journal = false;
    for (size_t i = 1; i < t.items.size(); ++i) {
        std::string name, value;
        long long n = 0;
        if (!field(t.items[i], name, value)) {
            error = lineError(line, "system fields are name=value");
            return 1;
        }
        bool ok;
        if (name == "multiuser") {
            // One assignment sets both the result for this field and the flag that it was present.
            // If parsing fails, n is still 0, but the !ok test below ends the line with an error.
            ok = multi = parseNumber(value, 0, 65535, &n);
            users.multiUser = static_cast<uint16_t>(n);
        } else if (name == "machine") {
            ok = machine = parseNumber(value, 0, 4294967295LL, &n);
            users.machine = static_cast<uint32_t>(n);
        } else if (name == "journal") {
            ok = journal = parseNumber(value, -32768, 32767, &n);
            users.journal = static_cast<int16_t>(n);
        } else if (name == "schema") {
            ok = parseNumber(value, -32768, 32767, &n);
            users.schema = static_cast<int16_t>(n);
        } else if (name == "value") {
            ok = parseNumber(value, 0, 65535, &n);
            users.systemValue = static_cast<uint16_t>(n);
        } else {
            error = lineError(line, "unknown system field " + name);
            return 1;
        }
        if (!ok) {
            error = lineError(line, "bad number for " + name);
            return 1;
        }
    }
    // The schema and value fields are optional and keep their defaults of 0 when absent.
    if (!multi || !machine || !journal) {
        error = lineError(line, "system needs multiuser, machine and journal");
        return 1;
    }
    return 0;
}

// Builds the user in a local object and appends it only after every field has passed, so a refused
// line adds nothing to users.users.
int parseUser(const Tokens& t, size_t line, SampleUsers& users, std::string& error) {
    if (t.items.size() < 2 || !validId(t.items[1])) {
        error = lineError(line, "user needs an id of 1 to 11 characters");
        return 1;
    }
    SampleUser user;
    // Upper-casing comes before the comparison below, so "anna" and "ANNA" count as the same user.
    user.id = upper(t.items[1]);
    for (const SampleUser& other : users.users)
        if (other.id == user.id) {
            error = lineError(line, "user " + user.id + " given twice");
            return 1;
        }
    bool havePassword = false;
    for (size_t i = 2; i < t.items.size(); ++i) {
        std::string name, value;
        if (!field(t.items[i], name, value)) {
            error = lineError(line, "user fields are name=value");
            return 1;
        }
        // Sized for the longest list, the 50 table rights, and cleared for each field, so a short
        // list is filled up with zeros: "rights=1,2" stores 1, 2 and seven zeros.
        long long numbers[50] = {};
        if (name == "password") {
            // The array has 13 zeroed bytes, so a password of the full 12 characters still ends in
            // a zero. An empty value passes and counts as a password given.
            havePassword = value.size() <= kMaxPassword;
            if (havePassword) std::memcpy(user.password, value.data(), value.size());
            // Done before the length check can return, so the value is cleared whether it was
            // accepted or too long.
            wipe(value);
            if (!havePassword) {
                error = lineError(line, "password longer than 12 characters");
                return 1;
            }
        } else if (name == "rights") {
            if (!parseNumbers(value, 9, 0, 65535, numbers)) {
                error = lineError(line, "rights are up to 9 numbers 0 to 65535");
                return 1;
            }
            // The narrowing cast loses nothing, since parseNumbers has held each number to
            // 0..65535.
            for (size_t w = 0; w < 9; ++w) user.rights[w] = static_cast<uint16_t>(numbers[w]);
        } else if (name == "private") {
            if (!parseNumber(value, -32768, 32767, numbers)) {
                error = lineError(line, "bad number for private");
                return 1;
            }
            user.hidePrivate = static_cast<int16_t>(numbers[0]);
        } else if (name == "tables") {
            if (!parseNumbers(value, 50, 0, 255, numbers)) {
                error = lineError(line, "tables are up to 50 numbers 0 to 255");
                return 1;
            }
            for (size_t b = 0; b < 50; ++b) user.tableRights[b] = static_cast<uint8_t>(numbers[b]);
        } else if (name == "groups") {
            std::stringstream in(value);
            std::string group;
            while (std::getline(in, group, ',')) {
                // An empty item, as in "A,,B", is refused here, while "groups=" yields no items
                // and leaves the user without groups. Whether a group line exists for the id is
                // not checked.
                if (!validId(group)) {
                    error = lineError(line, "group ids have 1 to 11 characters");
                    return 1;
                }
                group = upper(group);
                // A repeated group is dropped without an error. The member count in
                // SampleUsersParse and the slots in SampleUsersWrite rely on a user naming a group
                // once.
                if (std::find(user.groups.begin(), user.groups.end(), group) == user.groups.end())
                    user.groups.push_back(group);
            }
        } else {
            // A misspelled password field ends up here, so its value is wiped and only the field
            // name goes into the message.
            wipe(value);
            error = lineError(line, "unknown user field " + name);
            return 1;
        }
    }
    if (!havePassword) {
        error = lineError(line, "user needs a password");
        return 1;
    }
    users.users.push_back(std::move(user));
    return 0;
}

// Needs the raw line as well as the tokens, because splitting loses the spacing inside a
// description: "group SALES  North  team " gives "North  team".
int parseGroup(const std::string& text, const Tokens& t, size_t line, SampleUsers& users,
               std::string& error) {
    if (t.items.size() < 2 || !validId(t.items[1])) {
        error = lineError(line, "group needs an id of 1 to 11 characters");
        return 1;
    }
    SampleGroup group;
    group.id = upper(t.items[1]);
    for (const SampleGroup& other : users.groups)
        if (other.id == group.id) {
            error = lineError(line, "group " + group.id + " given twice");
            return 1;
        }
    // The description is the rest of the line after the keyword and the id.
    size_t at = 0;
    // Each pass skips leading blanks and then one word: first the keyword, then the id. If nothing
    // follows, at reaches the end of the text and the description is empty.
    for (int token = 0; token < 2; ++token) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        while (at < text.size() && text[at] != ' ' && text[at] != '\t') ++at;
    }
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    size_t end = text.size();
    while (end > at && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    group.description = text.substr(at, end - at);
    if (group.description.size() > kMaxDescription) {
        error = lineError(line, "group description longer than 40 characters");
        return 1;
    }
    users.groups.push_back(std::move(group));
    return 0;
}

// Records of the user file.
std::vector<uint8_t> record(uint16_t length, uint16_t kind, const std::string& name) {
    // The size is raised where needed so that the 50 table rights fit even when the given record
    // length is shorter. Zero filling matters too: the writers copy texts without terminators and
    // rely on the bytes behind them being zero.
    std::vector<uint8_t> r(std::max<size_t>(length, kUserTableRightsOffset + 50), 0);
    wrU16(r.data(), kind);
    std::memcpy(r.data() + kUserNameOffset, name.data(), std::min(name.size(), kMaxId));
    return r;
}

}  // namespace

SampleUsers::~SampleUsers() {
    for (SampleUser& user : users) CrmWipe(user.password, sizeof user.password);
}

// Handles one line at a time and stops at the first error, then makes the checks that need the
// whole file. On failure users may hold the lines already accepted.
int SampleUsersParse(const std::string& text, SampleUsers& users, std::string& error) {
    bool haveSystem = false;
    size_t lineNumber = 0;
    std::stringstream in(text);
    std::string line;
    int result = 0;
    while (result == 0 && std::getline(in, line)) {
        ++lineNumber;
        // A file with CRLF line ends would otherwise carry the '\r' into the last token, which may
        // be a password.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Tokens tokens;
        split(line, tokens);
        // The '#' test looks at the first token, so a comment may be indented, but a '#' later in
        // a line is ordinary text.
        if (tokens.items.empty() || tokens.items[0][0] == '#') {
            // Comment lines are wiped as well, since a user line that was commented out can still
            // hold a password.
            wipe(line);
            continue;
        }
        const std::string& keyword = tokens.items[0];
        if (keyword == "system") {
            if (haveSystem) {
                error = lineError(lineNumber, "a second system line");
                result = 1;
            } else {
                result = parseSystem(tokens, lineNumber, users, error);
                haveSystem = true;
            }
        } else if (keyword == "mode") {
            if (tokens.items.size() == 2 && tokens.items[1] == "normal") {
                users.groupMode = false;
            } else if (tokens.items.size() == 2 && tokens.items[1] == "group") {
                users.groupMode = true;
            } else {
                error = lineError(lineNumber, "mode is normal or group");
                result = 1;
            }
        } else if (keyword == "user") {
            result = parseUser(tokens, lineNumber, users, error);
        } else if (keyword == "group") {
            result = parseGroup(line, tokens, lineNumber, users, error);
        } else {
            error = lineError(lineNumber, "unknown keyword");
            result = 1;
        }
        // Must follow the parsing, because parseGroup reads the description from line itself.
        wipe(line);
    }
    // Checked only if no line failed, so that the first error's message is not replaced.
    if (result == 0 && !haveSystem) {
        error = "users file: no system line";
        result = 1;
    }
    if (result == 0) {
        // A membership record holds 90 user ids.
        std::vector<std::pair<std::string, size_t>> members;
        // Counts the users per group. Duplicate users and repeated groups were already excluded,
        // so each count is the number of member slots SampleUsersWrite will fill; the 91st member
        // makes it fail.
        for (const SampleUser& user : users.users)
            for (const std::string& group : user.groups) {
                auto it = std::find_if(members.begin(), members.end(),
                                       [&](const auto& m) { return m.first == group; });
                if (it == members.end())
                    members.emplace_back(group, 1);
                else if (++it->second > kMemberTableEntries) {
                    error = "users file: group " + group + " has more than 90 members";
                    result = 1;
                }
            }
    }
    return result;
}

int SampleUsersRead(const std::string& path, SampleUsers& users, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read users file " + path;
        return 1;
    }
    // Room for one byte more than the limit: a file of exactly 1048576 bytes passes, while a
    // larger one fills the extra byte and is recognised without being read to its end.
    std::string text(kMaxSampleBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Cuts off only the zeros the read did not overwrite, so the wipe below still covers every
    // byte of the file held in text.
    text.resize(static_cast<size_t>(in.gcount()));
    int result;
    if (text.size() > kMaxSampleBytes) {
        error = "users file " + path + " is larger than 1 MiB";
        result = 1;
    } else {
        result = SampleUsersParse(text, users, error);
    }
    wipe(text);
    return result;
}

int SampleUsersWrite(const std::string& directory, const std::string& fileName,
                     const std::string& ownerName, uint16_t recordLength, const SampleUsers& users,
                     std::string& error) {
    char path[kKeyBufferSize] = {};
    std::string full = directory + "/" + fileName;
    // The longest path accepted has 254 characters, which leaves the zeroed buffer terminated
    // after the copy.
    if (full.size() >= kKeyBufferSize - 1) {
        error = full + ": path too long";
        return 1;
    }
    std::memcpy(path, full.data(), full.size());
    uint8_t owner[kKeyBufferSize] = {};
    std::memcpy(owner, ownerName.data(), std::min(ownerName.size(), kKeyBufferSize - 1));
    // Btrieve keeps the state of the open file in this block, so the same one must go to the open,
    // the inserts and the close.
    uint8_t pos[kBtrPosBlockSize] = {};
    uint32_t len = static_cast<uint32_t>(full.size());
    // Open takes the path in the key buffer and the owner name in the data buffer.
    int16_t status = BTRCALL(kBtrOpen, pos, owner, &len, path, 255, 0);
    CrmWipe(owner, sizeof owner);
    if (status != kBtrOk) {
        error = fileName + ": open failed, status " + std::to_string(status);
        return 1;
    }

    int result = 0;
    // After one failure later calls do nothing, so the code below needs no checks, the first
    // message stands, and control still reaches the close. Records written before the failure
    // remain in the file.
    auto insert = [&](std::vector<uint8_t>& r, const std::string& what) {
        if (result != 0) return;
        uint8_t key[kKeyBufferSize] = {};
        uint32_t length = static_cast<uint32_t>(r.size());
        int16_t st = BTRCALL(kBtrInsert, pos, r.data(), &length, key, 255, 0);
        // Wiped whatever the status, because a user record contains the password; r cannot be used
        // after the call.
        CrmWipe(r.data(), r.size());
        if (st != kBtrOk) {
            error = fileName + ": writing " + what + " failed, status " + std::to_string(st);
            result = 1;
        }
    };

    std::vector<uint8_t> system = record(recordLength, kUserKindSystem, "SYSTEM");
    wrU16(&system[kSystemValueOffset], users.systemValue);
    wrU16(&system[kSystemMultiUserOffset], users.multiUser);
    wrU32(&system[kSystemMachineOffset], users.machine);
    wrI16(&system[kSystemJournalOffset], users.journal);
    wrI16(&system[kSystemSchemaOffset], users.schema);
    insert(system, "the system record");

    for (const SampleUser& user : users.users) {
        std::vector<uint8_t> r = record(recordLength, kUserKindUser, user.id);
        // Copies the password without its terminator; the rest of the field is already zero from
        // record().
        std::memcpy(&r[kUserPasswordOffset], user.password, strnlen(user.password, 12));
        // The nine rights words lie in two places: words 0 to 6 follow each other from
        // kUserRightsOffset, word 6 at +12, and words 7 and 8 go to kUserRightsHighOffset.
        for (size_t w = 0; w < 7; ++w) wrU16(&r[kUserRightsOffset + 2 * w], user.rights[w]);
        wrI16(&r[kUserPrivateOffset], user.hidePrivate);
        wrU16(&r[kUserRightsHighOffset], user.rights[7]);
        wrU16(&r[kUserRightsHighOffset + 2], user.rights[8]);
        std::memcpy(&r[kUserTableRightsOffset], user.tableRights, sizeof user.tableRights);
        insert(r, "user " + user.id);
    }

    for (const SampleGroup& group : users.groups) {
        std::vector<uint8_t> r = record(recordLength, kUserKindGroup, group.id);
        // Copied without a length check: SampleUsersParse has limited the description to 40
        // characters, and a caller filling SampleUsers by other means must keep to that.
        std::memcpy(&r[kGroupDescriptionOffset], group.description.data(),
                    group.description.size());
        insert(r, "group " + group.id);
    }

    // One membership record per group a user names, the members in the users' order.
    std::vector<std::string> named;
    // Collected from the users and not from the group lines, so a group nobody names gets no
    // membership record, and a named group without a group line does get one.
    for (const SampleUser& user : users.users)
        for (const std::string& group : user.groups)
            if (std::find(named.begin(), named.end(), group) == named.end()) named.push_back(group);
    for (const std::string& group : named) {
        std::vector<uint8_t> r = record(recordLength, kUserKindMembership, group);
        // Advances only when a user belongs to the group, so the ids are packed without gaps: the
        // third member goes to kMembersOffset + 2 * kMemberIdSize. The limit of 90 was enforced by
        // SampleUsersParse and is not tested again here.
        size_t slot = 0;
        for (const SampleUser& user : users.users)
            if (std::find(user.groups.begin(), user.groups.end(), group) != user.groups.end())
                std::memcpy(&r[kMembersOffset + kMemberIdSize * slot++], user.id.data(),
                            user.id.size());
        insert(r, "the members of group " + group);
    }

    // The close also runs after a failed insert, and the value returned is the outcome of the
    // inserts.
    uint8_t key[kKeyBufferSize] = {};
    len = 0;
    BTRCALL(kBtrClose, pos, nullptr, &len, key, 255, 0);
    return result;
}
