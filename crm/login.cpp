// The login against the user file and the checks of a database context on it. Records are read
// through the gateway into one 2590-byte buffer that is wiped before it is freed, since user
// records carry the password; passwords are compared in place and copied nowhere.
#include "crm/login.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/byte_order.h"
#include "common/codepage.h"
#include "crm/btrieve_gateway.h"
#include "crm/dictionary.h"
#include "crm/product_files.h"
#include "crm/storage_values.h"
#include "platform/settings.h"

namespace {

// The record manager writes the key of the record it read back into the key buffer, so callers
// hand over this whole size and not just the 14 bytes of key 0.
constexpr size_t kKeyBufferSize = 256;
// This and the next code are -4000 minus the record manager's status, so status 51 arrives as
// -4051.
constexpr int kFileNotFound = -4012;  // status 12
constexpr int kBadOwner = -4051;      // status 51
constexpr int kInvalidParameter = -1003;
constexpr uint8_t kNoFile = 255;
constexpr uint16_t kVersionEntrySize = 5;
constexpr unsigned kOldestVersion = 615;

// The user file's record buffer, wiped when it goes.
class RecordBuffer {
public:
    // The block starts zeroed. A failed allocation throws nothing and leaves data() null, so each
    // user of the class has to test data() before reading into it.
    RecordBuffer() : bytes_(new (std::nothrow) uint8_t[kUserFileBufferSize]()) {}
    // A destructor's body runs before its members are destroyed, so the wipe still reaches the
    // block that bytes_ then frees.
    ~RecordBuffer() { CrmWipe(bytes_.get(), kUserFileBufferSize); }
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;
    uint8_t* data() { return bytes_.get(); }

private:
    std::unique_ptr<uint8_t[]> bytes_;
};

// Key 0 of the user file: u16 kind, the name cut to 11 characters, upper-cased and terminated
// in its 12 bytes; the rest of the 256-byte buffer zero.
void userKey(uint8_t* key, uint16_t kind, const char* name) {
    // Clearing first supplies both the name's terminator and its padding. Key 0 compares all 12
    // name bytes, so leftovers after a short name would make an exact lookup miss.
    std::memset(key, 0, kKeyBufferSize);
    wrU16(key, kind);
    // The name "longusername1" becomes "LONGUSERNAM" in bytes 2 to 12, and byte 13 stays zero. A
    // null name gives the same key as an empty one.
    for (size_t i = 0; name && i < kUserIdMax && name[i]; ++i)
        key[kUserNameOffset + i] = rcCpUpper(static_cast<uint8_t>(name[i]));
}

// The length is passed by address and is set afresh for each call, because the record manager
// overwrites it with the length of the record it returned. The final 0 selects key 0, the one
// userKey builds.
int readUser(const uint8_t* client, uint8_t* posBlock, uint16_t op, uint8_t* record, uint8_t* key) {
    uint16_t length = kUserFileBufferSize;
    return BtrvOp(client, op, posBlock, record, &length, key, 0);
}

// Group mode: appends to the session's list a node for every membership record that names the
// user, then gives each node its group's description. A group without a group record keeps an
// empty description, whichever place it has in the list.
int collectGroups(IsamSession* session, uint8_t* posBlock, uint8_t* record, const char* user) {
    const uint8_t* client = session->clientId;
    // Nodes already in the list stay ahead of the new ones.
    GroupNode** tail = &session->groups;
    while (*tail) tail = &(*tail)->next;
    // This holds the address of the link and not a node, since none exists yet. If no membership
    // matches, the link stays null and the second loop does nothing.
    GroupNode** firstNew = tail;

    uint8_t key[kKeyBufferSize];
    // An empty name sorts before the others of its kind, so Get Greater or Equal lands on the
    // first membership record. Key 0 keeps a kind together, so the loop can stop at the first
    // record of another kind.
    userKey(key, kUserKindMembership, "");
    int rc = readUser(client, posBlock, kBtrGetGreaterOrEqual, record, key);
    while (rc == 0 && rdU16(record) == kUserKindMembership) {
        if (MemberTableHas(record + kMembersOffset, user)) {
            // The extra byte ends a group name that fills all 12 bytes of its field.
            char group[kUserNameSize + 1] = {};
            std::memcpy(group, record + kUserNameOffset, kUserNameSize);
            GroupNode* node = GroupNodeNew(tail, group);
            // Nodes linked before the failure remain in the session's list; nothing is undone
            // here.
            if (!node) return kSessionNoMemory;
            tail = &node->next;
        }
        // Get Next continues from the position of the last read. That is why the descriptions wait
        // for a second pass: a Get Equal on a group record in this loop would move the position
        // away from the memberships.
        rc = readUser(client, posBlock, kBtrGetNext, record, key);
    }
    // Both statuses are normal ends of the scan: the memberships were the last records in the
    // file, or there were none at all.
    if (rc != 0 && rc != kBtrvEndOfFile && rc != kBtrvKeyNotFound) return rc;

    for (GroupNode* node = *firstNew; node; node = node->next) {
        userKey(key, kUserKindGroup, node->name);
        rc = readUser(client, posBlock, kBtrGetEqual, record, key);
        if (rc == kBtrvKeyNotFound) continue;
        if (rc != 0) return rc;
        const char* text = reinterpret_cast<const char*>(record + kGroupDescriptionOffset);
        // A description that fills all 40 bytes has no NUL, so the length search is bounded by the
        // field.
        std::memcpy(node->description, text, strnlen(text, kGroupDescriptionSize));
    }
    return 0;
}

// Steps of the login on the open user file.
int loginOnFile(IsamSession* session, uint8_t* posBlock, uint8_t* record, char* userId,
                size_t userIdSize, const char* password, UserLoginResult* result,
                bool checkPassword) {
    const uint8_t* client = session->clientId;
    uint8_t key[kKeyBufferSize];

    userKey(key, kUserKindSystem, "SYSTEM");
    int rc = readUser(client, posBlock, kBtrGetEqual, record, key);
    if (rc == kBtrvKeyNotFound) return kLoginNoSystem;
    if (rc != 0) return rc;
    // The marker is signed, so a negative one is turned away as incompatible, like 2 or more.
    int16_t schema = rdI16(record + kSystemSchemaOffset);
    if (schema == 1) {
        // The product brings such a database up to date; noting that it was met is enough
        // here, and the rewrite's result does not change the login.
        record[kSystemSchemaSeenOffset] = 1;
        // Update rewrites the record that the Get Equal above positioned on, so no other read may
        // come between the two. The marker at 72 stays 1, so later logins take this branch again.
        uint16_t length = kUserFileBufferSize;
        BtrvOp(client, kBtrUpdate, posBlock, record, &length, key, 0);
    } else if (schema != 0) {
        return kLoginBadSchema;
    }
    // The word is sign-extended before the cast: a stored -1 becomes 4294967295, not 65535. The
    // system record's values have to be taken here, because the user's record is soon read into
    // the same buffer.
    result->journal = static_cast<uint32_t>(rdI16(record + kSystemJournalOffset));
    result->systemValue = rdU16(record + kSystemValueOffset);
    const uint16_t multiUser = rdU16(record + kSystemMultiUserOffset);

    // A single-user database logs every user in as the default user.
    if (multiUser == 0) CopyBounded(userId, session->defaultUserId, userIdSize);
    // The name is read back out of the key, so the caller's userId, the record looked up and the
    // group search share one spelling: "smith" becomes "SMITH". The caller's buffer is changed
    // even when the login then fails.
    userKey(key, kUserKindUser, userId);
    char name[kUserIdSize] = {};
    std::memcpy(name, key + kUserNameOffset, kUserIdMax);
    CopyBounded(userId, name, userIdSize);

    rc = readUser(client, posBlock, kBtrGetEqual, record, key);
    if (rc == kBtrvKeyNotFound) return kLoginUnknownUser;
    if (rc != 0) return rc;
    // A single-user database has just replaced the user id with the default one, so the password
    // given does not belong to that record and is not compared.
    if (checkPassword && multiUser != 0) {
        const char* stored = reinterpret_cast<const char*>(record + kUserPasswordOffset);
        // The comparison is bounded by the 12-byte field, which need not end in a NUL when full. A
        // null password counts as an empty one.
        if (rcCpCompareNoCaseN(stored, password ? password : "", kUserPasswordSize) != 0)
            return kLoginBadPassword;
    }

    for (size_t i = 0; i < 6; ++i) result->rights[i] = rdU16(record + kUserRightsOffset + 2 * i);
    // A bit of word 6 counts only if word 0 has it too: a stored 7 with a word 0 of 5 gives 5.
    // Word 0 must therefore be filled in first.
    result->rights[6] = rdU16(record + kUserRightsOffset + 12) & result->rights[0];
    result->rights[7] = rdU16(record + kUserRightsHighOffset);
    result->rights[8] = rdU16(record + kUserRightsHighOffset + 2);
    result->privateEntry = static_cast<uint32_t>(rdI16(record + kUserPrivateOffset));
    for (size_t i = 0; i < kTableRightsSize; ++i) {
        // A zero byte is handed on as 1 and other values as they are, so stored 0, 3 becomes 1, 3
        // and the result never holds 0.
        uint8_t byte = record[kUserTableRightsOffset + i];
        result->tableRights[i] = byte ? byte : 1;
    }

    // This comes last because collectGroups reads into the same record buffer and would overwrite
    // the rights. It also means that a refused password adds no groups to the session.
    if (result->groupMode) return collectGroups(session, posBlock, record, name);
    return 0;
}

void settingOrDefault(const char* key, const char* defaultValue, char* out, size_t outSize) {
    char value[kOwnerNameMax + 1];
    // A return of 0 means that no text was read, as with a setting that is present but empty, so
    // the default is put in by hand.
    if (ReadProductSetting(kSettingsSectionStartUp, key, defaultValue, value, sizeof value) == 0)
        CopyBounded(value, defaultValue, sizeof value);
    CopyBounded(out, value, outSize);
    // Owner names pass through this stack buffer, so it is cleared before it goes out of scope.
    CrmWipe(value, sizeof value);
}

}  // namespace

uint8_t UserFileNumber() {
    const DictRecord* header = DictView().base;
    return header ? DictHeaderSpecialFile(header, kDictRoleUsers) : kNoFile;
}

std::string UserFileName() {
    // The login opens the file by name, so with the fixed name to fall back on it needs no
    // dictionary.
    const DictRecord* file = DictFileRecord(UserFileNumber());
    return file ? std::string(DictFileName(file)) : std::string("PLRU.PEL");
}

// Each output may be null, and its setting is then not read.
void LoginSettingsRead(char* owner, char* groupOwner, char* defaultUserId) {
    if (owner)
        settingOrDefault(kUserFileOwnerSetting, kUserFileOwnerDefault, owner, kOwnerNameMax + 1);
    if (groupOwner)
        settingOrDefault(kUserFileGroupOwnerSetting, kUserFileGroupOwnerDefault, groupOwner,
                         kOwnerNameMax + 1);
    if (defaultUserId) {
        char id[kOwnerNameMax + 1];
        settingOrDefault(kDefaultUserIdSetting, kDefaultUserIdDefault, id, sizeof id);
        // The cut and the upper-casing match what userKey does to a name, so the stored id
        // compares equal to the one in a record: "klovudadmin1" becomes "KLOVUDADMIN".
        id[kUserIdMax] = '\0';
        rcCpUpperString(id);
        CopyBounded(defaultUserId, id, kUserIdSize);
    }
}

int BtrvVersionCheck(const char* dataDirectory) {
    uint8_t posBlock[kBtrPosBlockSize] = {};
    uint8_t reply[kVersionEntrySize] = {};
    char key[kKeyBufferSize] = {};
    // The Version call takes the directory through the key buffer. At most 255 bytes are copied,
    // which leaves the last one as the terminator.
    if (dataDirectory) std::memcpy(key, dataDirectory, strnlen(dataDirectory, kKeyBufferSize - 1));
    uint16_t length = kVersionEntrySize;
    int rc = BtrvStatusToCode(BtrvCall(nullptr, kBtrVersion, posBlock, reply, &length, key, 0));
    if (rc != 0) {
        DisplayMessage(nullptr, "SYSTEM ABORT:", "Btrieve System Corrupted -- Reboot system");
        return rc;
    }
    // The division counts whole entries, and the cap keeps the loop inside reply: a returned
    // length of 3 gives no entry, while 5 or 15 gives one.
    const uint16_t entries =
        (length < kVersionEntrySize ? length : kVersionEntrySize) / kVersionEntrySize;
    for (uint16_t i = 0; i < entries; ++i) {
        const uint8_t* entry = reply + i * kVersionEntrySize;
        // Major 6 and minor 15 make 615, which passes; 5 and 10 make 510, which is refused. An
        // entry of version 0 is skipped, not taken as an old engine.
        unsigned version = rdU16(entry) * 100u + rdU16(entry + 2);
        if (version == 0 || version >= kOldestVersion) continue;
        std::string text = "Btrieve Engine(s) older than ver 6.15 Detected:";
        switch (entry[4]) {
            case 'D': text += " - DOS "; break;
            case 'N': text += " - Netware "; break;
            case 'P': text += " - OS2 "; break;
            case 'S': text += " - NLM Server"; break;
            case 'W': text += " - Windows "; break;
            default: break;
        }
        // The number is shown without a point, so 5.10 reads 510.
        text += std::to_string(version);
        DisplayMessage(nullptr, "SYSTEM ABORT: Possibly Wrong Version Of Btrieve DLL - ",
                       text.c_str());
        return kLoginOldEngine;
    }
    return 0;
}

int UserLogin(IsamSession* session, const char* dataDirectory, char* userId, size_t userIdSize,
              const char* password, UserLoginResult* result, bool checkPassword) {
    if (!session || !dataDirectory || !userId || userIdSize == 0 || !result)
        return kInvalidParameter;
    int rc = BtrvVersionCheck(dataDirectory);
    if (rc != 0) return rc;
    // Declared before the file is opened, the buffer outlives every read and is wiped on each
    // return below.
    RecordBuffer record;
    if (!record.data()) return kSessionNoMemory;

    // The first owner name gives normal mode; a file that refuses it and takes the second is
    // in group mode.
    uint8_t posBlock[kBtrPosBlockSize] = {};
    const std::string fileName = UserFileName();
    result->groupMode = 0;
    rc = BtrvOpenFile(session, dataDirectory, fileName.c_str(), posBlock, session->userFileOwner);
    if (rc == kBadOwner) {
        rc = BtrvOpenFile(session, dataDirectory, fileName.c_str(), posBlock,
                          session->userFileGroupOwner);
        // loginOnFile reads groupMode to decide whether to collect groups, so it has to be settled
        // before that call.
        result->groupMode = rc == 0 ? 1 : 0;
    }
    if (rc == kFileNotFound) return kLoginNoUserFile;
    if (rc != 0) return rc;

    rc = loginOnFile(session, posBlock, record.data(), userId, userIdSize, password, result,
                     checkPassword);
    // Only a successful open gets this far, so there is a file to close. The login's result is
    // kept and the close's is dropped.
    CrmFileClose(session->clientId, nullptr, posBlock);
    return rc;
}

int SystemRecordRead(IsamFileContext* context, uint32_t* machineDbNumber) {
    IsamOpenFile* handle = nullptr;
    if (CrmFileOpen(context, UserFileNumber(), &handle, nullptr) != 0) return kLoginNoSystem;
    RecordBuffer record;
    // Starting from a failure lets a missing buffer take the same way out as a failed read,
    // through the release of the handle.
    int rc = kSessionNoMemory;
    uint8_t key[kKeyBufferSize];
    userKey(key, kUserKindSystem, "SYSTEM");
    if (record.data()) {
        uint16_t length = kUserFileBufferSize;
        rc = BtrvOpHandle(context, kBtrGetEqual, handle->posBlock, record.data(), &length, key, 0);
    }
    // The handle is given back before the result is looked at, so success and failure both release
    // it.
    FileHandleRelease(handle);
    if (rc != 0) return kLoginNoSystem;
    if (machineDbNumber) *machineDbNumber = rdU32(record.data() + kSystemMachineOffset);
    return 0;
}

int UserIdCheck(IsamFileContext* context, const char* userId) {
    IsamOpenFile* handle = nullptr;
    int rc = CrmFileOpen(context, UserFileNumber(), &handle, nullptr);
    if (rc == kFileNotFound) return kLoginNoUserFile;
    if (rc != 0) return rc;
    uint8_t key[kKeyBufferSize];
    userKey(key, kUserKindUser, userId);
    rc = BtrvGetByKey(context, 0, handle, kBtrGetEqual, key, kUserKeySize, 0);
    FileHandleRelease(handle);
    // Only a missing key means a bad user id; 0 and other failures go back unchanged.
    return rc == kBtrvKeyNotFound ? kLoginBadUserId : rc;
}
