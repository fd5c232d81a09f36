// The data-directory tool's steps over the record manager's call interface (BTRCALL without a
// client id) and the product's file table. Owner names come from the product settings (with
// the table's defaults) and are passed to the record manager only, never printed; so are the
// passwords of the user file, which the dump hides.
#include "tools/data_directory.h"

#include "common/byte_order.h"
#include "crm/crm_memory.h"
#include "crm/login.h"
#include "crm/product_files.h"
#include "crm/session.h"
#include "platform/settings.h"
#include "tools/sample_users.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>

namespace {

namespace fs = std::filesystem;

// One byte more than the key length of 255 that each BTRCALL here passes, so a zeroed buffer still
// ends in NUL when all 255 bytes are used.
constexpr size_t kKeyBufferSize = 256;
constexpr size_t kStatBufferSize = 4096;
// A longer record comes back as kBtrBufferTooShort, and the dump then shows its first 65535 bytes
// marked "(cut)".
constexpr size_t kRecordBufferSize = 65535;

// A status outside the switch shows as its bare number, such as "status 99"; a listed one gets its
// words in brackets after the number.
std::string statusText(int16_t status) {
    const char* what = nullptr;
    switch (status) {
        case kBtrIoError: what = "I/O error"; break;
        case kBtrFileNotOpen: what = "file not open"; break;
        case kBtrBadKeyNumber: what = "bad key number"; break;
        case kBtrFileNotFound: what = "file not found"; break;
        case kBtrBadOwner: what = "owner name refused"; break;
        case kBtrRecordLocked: what = "record locked"; break;
        case kBtrFileLocked: what = "file locked"; break;
        case kBtrNotRecordFile: what = "not a data directory of this version's format"; break;
        default: break;
    }
    std::string text = "status " + std::to_string(status);
    if (what) text += std::string(" (") + what + ")";
    return text;
}

// "data//" becomes "data", while "/" stays as it is because the loop stops at one character.
// Creation depends on this: the parent path of "a/data/" would be "a/data" itself, so the check
// for an existing parent would test the wrong directory.
std::string trimmed(std::string directory) {
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

// A link to a directory counts, since stat follows links. Any failure of stat, not just a missing
// path, gives false.
bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes what a failed create made: everything inside the directory (it was empty), and the
// directory itself when the create made it.
void removeMade(const std::string& directory, bool madeDirectory) {
    // The error_code overloads keep the cleanup from throwing, and its own failures are dropped,
    // so the caller's message about the failed create stands.
    std::error_code ec;
    if (madeDirectory) {
        fs::remove_all(directory, ec);
        return;
    }
    // The directory was there before the create, so its contents go and it stays. The increment
    // overwrites what remove_all left in ec, so one entry that can't be removed does not end the
    // loop.
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
        fs::remove_all(it->path(), ec);
}

// The file is recognised by its owner setting and not by its file name, so a table entry with
// another setting is treated as an ordinary guarded file.
bool isUserFile(const BtrFileSpec& spec) { return spec.ownerSetting == kUserFileOwnerSetting; }

// The owner name a file is created and opened with: for the user file the setting of the
// mode's owner name, for another guarded file its own setting; "" for the others.
std::string ownerName(const BtrFileSpec& spec, bool groupMode) {
    if (spec.ownerSetting.empty()) return "";
    char owner[kOwnerNameMax + 1] = {};
    char groupOwner[kOwnerNameMax + 1] = {};
    std::string name;
    if (isUserFile(spec)) {
        // One call fills both owner names, and the mode then picks between them.
        LoginSettingsRead(owner, groupOwner, nullptr);
        name = groupMode ? groupOwner : owner;
    } else {
        // A return of 0 means the setting gave nothing, so the table's default is copied in, cut
        // to kOwnerNameMax characters if it is longer.
        if (ReadProductSetting(kSettingsSectionStartUp, spec.ownerSetting.c_str(),
                               spec.ownerDefault.c_str(), owner, sizeof owner) == 0)
            std::snprintf(owner, sizeof owner, "%s", spec.ownerDefault.c_str());
        name = owner;
    }
    // The wipe comes after the copy into name. The returned string still holds the owner name, so
    // each caller has to wipe it once it is used, as createFiles, createWithUsers and openWith do.
    CrmWipe(owner, sizeof owner);
    CrmWipe(groupOwner, sizeof groupOwner);
    return name;
}

// A file opened through BTRCALL, closed when it goes out of scope.
class OpenFile {
public:
    // Closes only what open() managed to open; the status of the close is ignored. Keep these
    // objects as locals and don't copy them, because a copy would hold the same position block and
    // close the file twice.
    ~OpenFile() {
        if (!open_) return;
        uint32_t len = 0;
        uint8_t key[kKeyBufferSize] = {};
        BTRCALL(kBtrClose, pos_, nullptr, &len, key, 255, 0);
    }

    // Opens the file of the table in the directory with its owner name; the user file, when it
    // refuses the owner name of normal mode, with that of group mode.
    int16_t open(const std::string& directory, const BtrFileSpec& spec, std::string& error) {
        char path[kKeyBufferSize] = {};
        std::string full = directory + "/" + spec.fileName;
        // At most 254 characters and a NUL fit the key length of 255. A directory of 240
        // characters with "/" and a 14-character file name makes 255 and is refused here, before
        // the record manager is called; with 13 characters it passes.
        if (full.size() >= 255) {
            error = full + ": path too long";
            return kBtrFileNotFound;
        }
        std::memcpy(path, full.data(), full.size());
        // Only a refused owner name leads to the second try, and only for the user file. Other
        // failures, such as a missing or locked file, are reported from the first call.
        int16_t status = openWith(path, ownerName(spec, false));
        if (status == kBtrBadOwner && isUserFile(spec))
            status = openWith(path, ownerName(spec, true));
        if (status != kBtrOk) error = spec.fileName + ": open failed, " + statusText(status);
        // Set from the last attempt, so the destructor makes no close call after a failed open.
        open_ = status == kBtrOk;
        return status;
    }

    // Later calls must pass this same block, as it is how the record manager knows which open file
    // is meant.
    void* pos() { return pos_; }

private:
    // Takes the owner name by value so that it can wipe its own copy. An open call carries the
    // owner name in the data buffer and the path in the key buffer.
    int16_t openWith(char* path, std::string owner) {
        uint8_t data[kKeyBufferSize] = {};
        // At most 255 bytes are copied into the zeroed buffer, so the name stays NUL-terminated;
        // an empty name leaves the buffer all zero.
        std::memcpy(data, owner.data(), std::min(owner.size(), kKeyBufferSize - 1));
        CrmWipe(owner.data(), owner.size());
        uint32_t len = kKeyBufferSize;
        int16_t status = BTRCALL(kBtrOpen, pos_, data, &len, path, 255, 0);
        // The second copy of the owner name goes as soon as the call returns, whether or not the
        // open worked.
        CrmWipe(data, sizeof data);
        return status;
    }

    uint8_t pos_[kBtrPosBlockSize] = {};
    bool open_ = false;
};

// With no default case, compilers can warn when a new key type lacks a name here. The "?" is for a
// value outside the enumeration.
const char* typeName(BtrKeyType type) {
    switch (type) {
        case BtrKeyType::kFixedText: return "text";
        case BtrKeyType::kZText: return "ztext";
        case BtrKeyType::kUnsigned: return "unsigned";
        case BtrKeyType::kSigned: return "signed";
        case BtrKeyType::kDate: return "date";
        case BtrKeyType::kTime: return "time";
        case BtrKeyType::kDouble: return "double";
    }
    return "?";
}

// Works from the file table alone, so it can print the keys of a file that would not open. A
// segment shows as length@offset: "key 0  unique      text 4@0, date 4@4 desc" is a key of two
// segments, the second one descending.
void printKeys(const BtrFileSpec& spec, std::ostream& out) {
    if (!spec.ownerSetting.empty()) out << "  owner name required\n";
    for (size_t k = 0; k < spec.keys.size(); ++k) {
        const BtrKeySpec& key = spec.keys[k];
        out << "  key " << k << (key.duplicates ? "  duplicates " : "  unique     ");
        for (size_t i = 0; i < key.segments.size(); ++i) {
            const BtrKeySegment& seg = key.segments[i];
            out << (i ? ", " : " ") << typeName(seg.type) << ' ' << seg.length << '@' << seg.offset;
            if (seg.caseInsensitive) out << " nocase";
            if (seg.descending) out << " desc";
        }
        if (!key.modifiable) out << "  (not modifiable)";
        out << '\n';
    }
}

// Hex and printable text, 16 bytes a line; a run of lines equal to the one before shows as "*".
void printRecord(const uint8_t* data, size_t length, std::ostream& out) {
    // For offsets of four hex digits the longest line takes 76 characters and the NUL: 7 for the
    // offset, 49 for the hex with its middle gap, 3 before the text, 16 of text and the closing
    // bar.
    char line[100];
    bool skipping = false;
    for (size_t at = 0; at < length; at += 16) {
        size_t n = std::min<size_t>(16, length - at);
        bool last = at + 16 >= length;
        if (at > 0 && n == 16 && !last && std::memcmp(data + at, data + at - 16, 16) == 0) {
            if (!skipping) out << "  *\n";
            skipping = true;
            continue;
        }
        skipping = false;
        int w = std::snprintf(line, sizeof line, "  %04zx ", at);
        // Missing bytes are filled with blanks to keep the text column in line: a 20-byte record
        // has 4 hex pairs and 12 blanks on its second line.
        for (size_t i = 0; i < 16; ++i) {
            if (i == 8) w += std::snprintf(line + w, sizeof line - w, " ");
            if (i < n)
                w += std::snprintf(line + w, sizeof line - w, " %02x", data[at + i]);
            else
                w += std::snprintf(line + w, sizeof line - w, "   ");
        }
        w += std::snprintf(line + w, sizeof line - w, "  |");
        for (size_t i = 0; i < n; ++i) {
            uint8_t c = data[at + i];
            line[w++] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
        }
        line[w++] = '|';
        line[w] = '\0';
        out << line << '\n';
    }
}

}  // namespace

namespace {

// Creates the files in the directory, the user file guarded for the mode. made tells whether
// the directory was made here. On failure what was made is removed. 0 or 1.
int createFiles(const std::string& directoryIn, const std::vector<BtrFileSpec>& files,
                bool groupMode, std::string& directory, bool& made, std::string& error) {
    // Cleared before the first return, so the caller can rely on it after any failure.
    made = false;
    if (directoryIn.empty()) {
        error = "no directory given";
        return 1;
    }
    // The trimmed path is handed back too, because createWithUsers needs the same path to write
    // the users and to clean up.
    directory = trimmed(directoryIn);
    struct stat st;
    if (::stat(directory.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            error = directory + " exists and is not a directory";
            return 1;
        }
        std::error_code ec;
        fs::directory_iterator it(directory, ec);
        if (ec) {
            error = directory + ": " + ec.message();
            return 1;
        }
        // Requiring an empty directory is what allows removeMade to delete everything in it after
        // a failure without touching files that were there before.
        if (it != fs::directory_iterator()) {
            error = directory + " is not empty";
            return 1;
        }
    } else {
        std::string parent = fs::path(directory).parent_path().string();
        // A bare name such as "data" has an empty parent path, which stands for the current
        // directory.
        if (parent.empty()) parent = ".";
        if (!isDirectory(parent)) {
            error = "parent directory " + parent + " does not exist";
            return 1;
        }
        // Only the last path component is made, with access for the owning user alone.
        if (::mkdir(directory.c_str(), 0700) != 0) {
            error = "cannot create " + directory + ": " + std::strerror(errno);
            return 1;
        }
        made = true;
    }

    for (const BtrFileSpec& spec : files) {
        std::string owner = ownerName(spec, groupMode);
        int16_t status = BtrCreateFile(directory, spec, owner);
        // Wiped before the status is looked at, so the failure path leaves no copy behind either.
        CrmWipe(owner.data(), owner.size());
        if (status != kBtrOk) {
            error =
                "creating " + spec.fileName + " in " + directory + " failed, " + statusText(status);
            // This also removes the files that earlier rounds of the loop created.
            removeMade(directory, made);
            return 1;
        }
    }
    return 0;
}

// The user file is looked up before anything is created, so a table without one leaves the disk
// untouched. If several entries matched, the last would be used.
int createWithUsers(const std::string& directoryIn, const SampleUsers& users, std::string& error) {
    const BtrFileSpec* userFile = nullptr;
    for (const BtrFileSpec& spec : CrmFileSpecs())
        if (isUserFile(spec)) userFile = &spec;
    if (!userFile) {
        error = "the product has no user file";
        return 1;
    }
    std::string directory;
    bool made = false;
    if (createFiles(directoryIn, CrmFileSpecs(), users.groupMode, directory, made, error) != 0)
        return 1;
    // Must use the same mode as the createFiles call above, or the name would not be the one the
    // file was just created with.
    std::string owner = ownerName(*userFile, users.groupMode);
    int result = SampleUsersWrite(directory, userFile->fileName, owner, userFile->recordLength,
                                  users, error);
    CrmWipe(owner.data(), owner.size());
    // A failure while writing the users discards the whole set of files, not just the user file.
    if (result != 0) removeMade(directory, made);
    return result;
}

}  // namespace

int DataDirCreate(const std::string& directory, std::string& error) {
    return DataDirCreateWithUsers(directory, SampleUsersBuiltIn(), error);
}

// Writes no user records, and passes false for group mode, so a user file in the list is guarded
// with the owner name of normal mode.
int DataDirCreate(const std::string& directoryIn, const std::vector<BtrFileSpec>& files,
                  std::string& error) {
    std::string directory;
    bool made = false;
    return createFiles(directoryIn, files, false, directory, made, error);
}

// The sample is parsed in full before the directory is looked at.
int DataDirCreateWithUsers(const std::string& directory, const std::string& usersText,
                           std::string& error) {
    SampleUsers users;
    if (SampleUsersParse(usersText, users, error) != 0) return 1;
    return createWithUsers(directory, users, error);
}

int DataDirCreateFromFile(const std::string& directory, const std::string& usersPath,
                          std::string& error) {
    SampleUsers users;
    if (SampleUsersRead(usersPath, users, error) != 0) return 1;
    return createWithUsers(directory, users, error);
}

// Judges the directory by the first file of the table alone. Any other outcome, including a
// missing file or a refused owner name, gives false, and the open's message is dropped.
bool DataDirOfAnotherFormat(const std::string& directory) {
    const std::vector<BtrFileSpec>& specs = CrmFileSpecs();
    if (specs.empty() || !isDirectory(directory)) return false;
    OpenFile file;
    std::string failure;
    return file.open(trimmed(directory), specs.front(), failure) == kBtrNotRecordFile;
}

int DataDirStat(const std::string& directoryIn, const std::string& fileName, std::ostream& out,
                std::string& error) {
    std::string directory = trimmed(directoryIn);
    if (!isDirectory(directory)) {
        error = directory + " is not a directory";
        return 1;
    }
    std::vector<const BtrFileSpec*> files;
    if (!fileName.empty()) {
        const BtrFileSpec* spec = CrmFileSpecFind(fileName);
        if (!spec) {
            error = fileName + " is not a file of the product";
            return 1;
        }
        files.push_back(spec);
    } else {
        for (const BtrFileSpec& spec : CrmFileSpecs()) files.push_back(&spec);
    }

    int result = 0;
    for (const BtrFileSpec* spec : files) {
        out << spec->fileName << ": ";
        // Declared inside the loop so that each file is closed before the next one is opened.
        OpenFile file;
        std::string failure;
        int16_t status = file.open(directory, *spec, failure);
        if (status == kBtrOk) {
            std::vector<uint8_t> reply(kStatBufferSize);
            uint8_t key[kKeyBufferSize] = {};
            uint32_t len = kStatBufferSize;
            status = BTRCALL(kBtrStat, file.pos(), reply.data(), &len, key, 255, 0);
            // A reply too long for the buffer still counts as success, because the record count
            // sits near its start, in bytes 6 to 9.
            if (status == kBtrOk || status == kBtrBufferTooShort) {
                out << rdU32(reply.data() + 6) << " records";
                status = kBtrOk;
            } else {
                failure = spec->fileName + ": stat failed, " + statusText(status);
            }
        }
        if (status != kBtrOk) {
            out << "unreadable, " << statusText(status);
            // Keeps the first failure for the caller, while later ones appear only in the printed
            // output. The caller should pass an empty error, or its old text stays.
            if (error.empty()) error = failure;
            result = 1;
        }
        out << " (record length " << spec->recordLength
            << (spec->variableLength ? ", variable" : ", fixed") << ")\n";
        printKeys(*spec, out);
    }
    return result;
}

int DataDirDump(const std::string& directoryIn, const std::string& fileName, std::ostream& out,
                std::string& error) {
    std::string directory = trimmed(directoryIn);
    if (!isDirectory(directory)) {
        error = directory + " is not a directory";
        return 1;
    }
    const BtrFileSpec* spec = CrmFileSpecFind(fileName);
    if (!spec) {
        error = fileName + " is not a file of the product";
        return 1;
    }
    OpenFile file;
    if (file.open(directory, *spec, error) != kBtrOk) return 1;

    std::vector<uint8_t> record(kRecordBufferSize);
    uint8_t key[kKeyBufferSize] = {};
    uint32_t count = 0;
    int result = 0;
    for (uint16_t op = kBtrStepFirst;; op = kBtrStepNext) {
        // Reset on every round, since the call replaces it with the length of the record it read;
        // otherwise a short record would limit the next one.
        uint32_t len = kRecordBufferSize;
        int16_t status = BTRCALL(op, file.pos(), record.data(), &len, key, 255, 0);
        // The normal way out of the loop. If the first step already reports it, the dump ends with
        // "0 records".
        if (status == kBtrEndOfFile) break;
        if (status != kBtrOk && status != kBtrBufferTooShort) {
            error = spec->fileName + ": read failed, " + statusText(status);
            result = 1;
            break;
        }
        ++count;
        // For a cut record len may exceed the buffer, so printing is limited to the bytes that are
        // really there.
        const size_t shown = std::min<size_t>(len, record.size());
        bool hidden = false;
        // The length test comes first, so that the kind is read and the password overwritten only
        // within the bytes of this record.
        if (isUserFile(*spec) && shown >= kUserPasswordOffset + kUserPasswordSize &&
            rdU16(record.data()) == kUserKindUser) {
            std::memset(record.data() + kUserPasswordOffset, '*', kUserPasswordSize);
            hidden = true;
        }
        out << spec->fileName << " record " << count << ", " << len << " bytes"
            << (status == kBtrBufferTooShort ? " (cut)" : "")
            << (hidden ? " (password hidden)" : "") << '\n';
        printRecord(record.data(), shown, out);
    }
    // Reached after a read failure as well as at the end, because the break leaves only the loop;
    // the buffer still holds record contents.
    CrmWipe(record.data(), record.size());
    if (result == 0) out << spec->fileName << ": " << count << " records\n";
    return result;
}
