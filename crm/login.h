// Logging a user in to the product's database: the record manager's version check, the user
// file PLRU.PEL opened with one of two owner names (the second selects group mode), the system
// record, the user's record with its password and rights, and in group mode the user's
// security groups. Also the system-record read and the user-id check of a database context.
//
// The user file holds records under key 0 {u16 kind, 12-byte upper-case name}:
//   kind 1 "SYSTEM": u16 46 system value, u16 48 multi-user word (0: single-user database),
//     u32 56 machine database number, i16 60 change journal, i16 72 schema marker (0 current,
//     1 to be brought up to date, else incompatible), u8 79 set to 1 when a marker of 1 is met;
//   kind 2 user: 12 bytes at 14 the password (clear text, the product's layout; compared
//     without case), rights words 0 to 6 at 994, i16 1090 others' private entries hidden,
//     rights words 7 and 8 at 1096, 50 table-right bytes at 1102;
//   kind 3 group: the description at 26 (40 bytes);
//   kind 4 membership: 90 user ids of 12 bytes at 26 (NUL-padded).
// Passwords are never logged or shown; every buffer that held one is wiped after use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "crm/crm_files.h"
#include "crm/session.h"

constexpr int kLoginOldEngine = -4404;    // "Older version of Btrieve DLL detected"
constexpr int kLoginNoUserFile = -4409;   // "Bad/missing  PLRU.PEL"
constexpr int kLoginNoSystem = -4417;     // "Missing or Bad PLRU.PEL or System Record"
constexpr int kLoginBadUserId = -4468;    // "Invalid Logon User Id"
constexpr int kLoginBadSchema = -4485;    // "Incompatible Pelorinth Database Schema ..."
constexpr int kLoginUnknownUser = -1903;  // "08001Invalid account name."
constexpr int kLoginBadPassword = -1905;  // "08001Invalid password."

// The default user id: a product setting of its own, so that changing an owner name does not
// change which user bypasses the ownership and privacy rules. Section [StartUp].
inline constexpr const char* kDefaultUserIdSetting = "DefaultUserId";
inline constexpr const char* kDefaultUserIdDefault = "KLOVUD";

// Layout of the user file's records.
constexpr uint16_t kUserFileBufferSize = 2590;
constexpr uint16_t kUserKindSystem = 1;
constexpr uint16_t kUserKindUser = 2;
constexpr uint16_t kUserKindGroup = 3;
constexpr uint16_t kUserKindMembership = 4;
constexpr size_t kUserKeySize = 14;  // u16 kind, 12-byte name
constexpr size_t kUserNameOffset = 2;
constexpr size_t kUserNameSize = 12;
constexpr size_t kSystemValueOffset = 46;
constexpr size_t kSystemMultiUserOffset = 48;
constexpr size_t kSystemMachineOffset = 56;
constexpr size_t kSystemJournalOffset = 60;
constexpr size_t kSystemSchemaOffset = 72;
constexpr size_t kSystemSchemaSeenOffset = 79;
constexpr size_t kUserPasswordOffset = 14;
constexpr size_t kUserPasswordSize = 12;
constexpr size_t kUserRightsOffset = 994;  // words 0 to 6
constexpr size_t kUserPrivateOffset = 1090;
constexpr size_t kUserRightsHighOffset = 1096;  // words 7 and 8
constexpr size_t kUserTableRightsOffset = 1102;
constexpr size_t kGroupDescriptionOffset = 26;
constexpr size_t kMembersOffset = 26;

// What a login hands to its session.
struct UserLoginResult {
    uint16_t rights[kRightsWords];
    uint32_t journal;
    uint32_t systemValue;
    uint32_t privateEntry;
    uint8_t tableRights[kTableRightsSize];
    uint32_t groupMode;
};

// Logs the user in against the data directory's user file. userId (a buffer of userIdSize
// bytes) comes back as the login used it: cut to 11 characters and upper-cased, or the default
// user id in a single-user database. The password is checked when checkPassword is set and
// the database is multi-user. In group mode the user's groups are appended to the session's
// group list. 0, or -4404, -4409, -4417, -4485, -1903, -1905 or a record-manager code. The
// user file opened here is closed again in every case.
int UserLogin(IsamSession* session, const char* dataDirectory, char* userId, size_t userIdSize,
              const char* password, UserLoginResult* result, bool checkPassword);

// The record manager's version: 0, kLoginOldEngine for an engine older than 6.15, or the
// failing code of the Version call.
int BtrvVersionCheck(const char* dataDirectory);

// Reads the system record through the context's user file: 0 with the machine database number,
// or kLoginNoSystem.
int SystemRecordRead(IsamFileContext* context, uint32_t* machineDbNumber);

// Checks that a user id (cut to 11 characters, without case) has a user record: 0,
// kLoginBadUserId, kLoginNoUserFile when the user file does not exist, or the open's code.
int UserIdCheck(IsamFileContext* context, const char* userId);

// The user file's dictionary file number (header byte 34) and name; 255 and "PLRU.PEL"
// without a dictionary.
uint8_t UserFileNumber();
std::string UserFileName();

// The product settings of section [StartUp] that guard the user file, read now: the owner
// names of normal and group mode (UserFileOwner, UserFileGroupOwner; buffers of
// kOwnerNameMax + 1 bytes) and the default user id (DefaultUserId; kUserIdSize bytes, cut to
// 11 characters and upper-cased). A setting that is absent or empty takes its default.
void LoginSettingsRead(char* owner, char* groupOwner, char* defaultUserId);
