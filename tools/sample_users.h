// Users and groups of a new data directory, read from a sample file (tools/sample_users.txt
// gives the form and is compiled in as the default) and written into the user file PLRU.PEL:
// the system record, one user record per user, group records and membership records. A
// password goes into its user record and nowhere else: never into a message, and every copy
// is wiped when it is no longer needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SampleUser {
    std::string id;  // upper case, at most 11 characters
    char password[13] = {};
    uint16_t rights[9] = {};
    int16_t hidePrivate = 0;
    uint8_t tableRights[50] = {};
    std::vector<std::string> groups;
};

struct SampleGroup {
    std::string id;
    std::string description;
};

struct SampleUsers {
    SampleUsers() = default;
    SampleUsers(const SampleUsers&) = delete;
    SampleUsers& operator=(const SampleUsers&) = delete;
    ~SampleUsers();

    bool groupMode = false;
    uint16_t multiUser = 1;
    uint32_t machine = 0;
    int16_t journal = 0;
    int16_t schema = 0;
    uint16_t systemValue = 0;
    std::vector<SampleUser> users;
    std::vector<SampleGroup> groups;
};

// The sample compiled into the tool (tools/sample_users.txt).
const char* SampleUsersBuiltIn();

// Parses a sample text. 0, or 1 with a message naming the line and the fault (never the line's
// text, which may hold a password).
int SampleUsersParse(const std::string& text, SampleUsers& users, std::string& error);

// Reads a sample file and parses it. 0 or 1.
int SampleUsersRead(const std::string& path, SampleUsers& users, std::string& error);

// Writes the records into the directory's user file, opened with the owner name given (the
// caller's choice for the sample's mode). 0 or 1.
int SampleUsersWrite(const std::string& directory, const std::string& fileName,
                     const std::string& ownerName, uint16_t recordLength, const SampleUsers& users,
                     std::string& error);
