// The file manager: open modes and their refusals, records that stop being valid once closed
// or overwritten, short reads and 64-bit offsets, temporary files created exclusively with
// mode 0600 and removed with their holder, the directory of the engine's temporary files and
// the error texts.
#include "odbc/file_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/list.h"
#include "platform/odbc_ini.h"
#include "sql/parse_node.h"
#include "tests/odbc/connected_env.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so the file is flushed and closed before the function returns. An
// existing file is truncated first.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that can't be opened reads as an empty string, so comparing with "" does not show that
// the file exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The order of the entries is unspecified; the tests compare counts, or a whole listing only when
// it has a single entry.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

// "SWP", six characters of [0-9A-Z], ".tmp".
bool isTempName(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    // 3 + 6 + 4 = 13 characters: the prefix at 0, the varying part at 3 to 8, the extension at 9.
    if (name.size() != 13 || name.compare(0, 3, "SWP") != 0 || name.compare(9, 4, ".tmp") != 0)
        return false;
    // Lower-case letters fail the test as well. The cast is needed because isdigit is undefined
    // for negative char values.
    for (size_t i = 3; i < 9; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])) && (name[i] < 'A' || name[i] > 'Z'))
            return false;
    return true;
}

// Each test has its own directory and one holder, the object that keeps the list of open records
// and of the temporary files made through it. Tests that end the holder themselves set it to null,
// so that TearDown does not free it a second time.
class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        ASSERT_EQ(rcFmAllocHolder(&holder), kFmOk);
    }
    void TearDown() override { rcFmFreeList(holder); }
    // The list pointer can be null, which counts as no open records.
    uint32_t openCount() const { return holder->records ? rcListCount(holder->records) : 0; }

    TempDir dir{"fm"};
    FileHolder* holder = nullptr;
};

TEST_F(FileManagerTest, OpenModesCreateRefuseAndTruncateAsAsked) {
    const std::string existing = dir.file("existing");
    struct Case {
        const char* what;
        std::string path;
        uint32_t mode;
        uint32_t code;
        std::string contentAfter;  // of the path, when the open succeeded or was refused
    };
    // A path is read back only after a successful open or a kFmFileExists refusal; the content
    // given for the other refusals is not compared.
    const Case cases[] = {
        {"read an existing file", existing, kFmOpenRead, kFmOk, "old data"},
        {"write an existing file keeps its bytes", existing, kFmOpenWrite, kFmOk, "old data"},
        {"create-new refuses an existing file", existing, kFmOpenCreateNew, kFmFileExists,
         "old data"},
        {"create-or-replace truncates", existing, kFmOpenCreateReplace, kFmOk, ""},
        {"create-new makes a missing file", dir.file("fresh"), kFmOpenCreateNew, kFmOk, ""},
        {"read a missing file", dir.file("missing"), kFmOpenRead, kFmOpenError, ""},
        {"a path longer than 255 characters", dir.file(std::string(300, 'x')), kFmOpenCreateNew,
         kFmOpenError, ""},
    };
    for (const Case& c : cases) {
        // Written anew for every case, because create-or-replace empties the file and the cases
        // must not depend on their order.
        writeFile(existing, "old data");
        FileRecord* record = nullptr;
        EXPECT_EQ(rcFmOpen(holder, &record, c.path.c_str(), c.mode), c.code) << c.what;
        if (c.code == kFmOk) {
            ASSERT_NE(record, nullptr) << c.what;
            EXPECT_EQ(rcFmCheckTag(record), 0) << c.what;
            EXPECT_EQ(openCount(), 1u) << c.what;
            // The second argument chooses what happens to the file: 0 keeps it, 1 deletes it with
            // the close.
            EXPECT_EQ(rcFmClose(record, 0), kFmOk) << c.what;
            EXPECT_EQ(readFile(c.path), c.contentAfter) << c.what;
        } else {
            EXPECT_EQ(record, nullptr) << c.what;
            // The other refused paths have no file to read back.
            if (c.code == kFmFileExists) {
                EXPECT_EQ(readFile(c.path), c.contentAfter) << c.what;
            }
        }
        // A refused open gives its record back: nothing of it stays in the holder.
        EXPECT_EQ(openCount(), 0u) << c.what;
    }
}

TEST_F(FileManagerTest, CreationNeverWritesThroughASymbolicLink) {
    const std::string target = dir.file("target");
    const std::string link = dir.file("link");
    writeFile(target, "precious");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    FileRecord* record = nullptr;
    // The link itself counts as an existing file, whatever it points to.
    EXPECT_EQ(rcFmOpen(holder, &record, link.c_str(), kFmOpenCreateNew), kFmFileExists);
    // Replacing would truncate, and through the link that would empty the target, so the open is
    // refused with the general open error.
    EXPECT_EQ(rcFmOpen(holder, &record, link.c_str(), kFmOpenCreateReplace), kFmOpenError);
    EXPECT_EQ(readFile(target), "precious");
    EXPECT_EQ(openCount(), 0u);
}

TEST_F(FileManagerTest, ElevenFilesOpenAtOnceOnOneHolder) {
    std::vector<FileRecord*> records;
    for (int i = 0; i < 11; ++i) {
        FileRecord* record = nullptr;
        std::string path = dir.file("f" + std::to_string(i));
        ASSERT_EQ(rcFmOpen(holder, &record, path.c_str(), kFmOpenCreateNew), kFmOk) << i;
        // Each file is written while the others are open, so every record must carry its own
        // descriptor.
        ASSERT_EQ(rcFmWrite(record, 1, "x"), kFmOk);
        records.push_back(record);
    }
    EXPECT_EQ(openCount(), 11u);
    for (FileRecord* record : records) EXPECT_EQ(rcFmCheckTag(record), 0);
    // Closing one from the middle must take only its own record off the list, leaving ten of the
    // eleven.
    EXPECT_EQ(rcFmClose(records[3], 1), kFmOk);
    EXPECT_FALSE(fs::exists(dir.file("f3")));
    EXPECT_EQ(openCount(), 10u);
}

TEST_F(FileManagerTest, ClosedOrOverwrittenRecordsAreRefusedByEveryOperation) {
    std::string path = dir.file("data");
    writeFile(path, "0123456789");
    FileRecord* closed = nullptr;
    FileRecord* overwritten = nullptr;
    // Two records on one file: one becomes invalid by being closed, the other by losing its tag
    // while its file is still open.
    ASSERT_EQ(rcFmOpen(holder, &closed, path.c_str(), kFmOpenWrite), kFmOk);
    ASSERT_EQ(rcFmOpen(holder, &overwritten, path.c_str(), kFmOpenWrite), kFmOk);
    ASSERT_EQ(rcFmClose(closed, 0), kFmOk);
    // One changed character of the tag is enough to make the record unusable. It can't be closed
    // after this either, so it is left to the holder's end.
    overwritten->tag[0] = 'X';
    for (FileRecord* record : {closed, overwritten}) {
        char buffer[4];
        uint32_t count = 99;
        uint64_t position = 0;
        EXPECT_NE(rcFmCheckTag(record), 0);
        EXPECT_EQ(rcFmRead(record, 4, buffer, &count), kFmBadHandle);
        EXPECT_EQ(rcFmWrite(record, 4, "abcd"), kFmBadHandle);
        EXPECT_EQ(rcFmReadAt(record, 0, 4, buffer, nullptr), kFmBadHandle);
        EXPECT_EQ(rcFmWriteAt(record, 0, 4, "abcd"), kFmBadHandle);
        EXPECT_EQ(rcFmSeek(record, 0, 2, &position), kFmBadHandle);
        // The delete flag is set on purpose: a close that is refused must not remove the file,
        // which the read after the loop confirms.
        EXPECT_EQ(rcFmClose(record, 1), kFmBadHandle);
    }
    EXPECT_EQ(readFile(path), "0123456789");
    // Null is refused by the check itself, so callers need not test for it first.
    EXPECT_EQ(rcFmCheckTag(nullptr), 1);
}

TEST_F(FileManagerTest, ReadsReportShortCountsAndOffsetsAre64Bit) {
    std::string path = dir.file("data");
    writeFile(path, std::string(40, 'a'));
    FileRecord* record = nullptr;
    // Opened for writing, the record can be read as well.
    ASSERT_EQ(rcFmOpen(holder, &record, path.c_str(), kFmOpenWrite), kFmOk);
    char buffer[100];
    uint32_t count = 0;
    // The file ends after 40 of the 100 bytes. The answer is kFmShortRead, yet the count and the
    // bytes delivered are valid.
    EXPECT_EQ(rcFmRead(record, 100, buffer, &count), kFmShortRead);
    EXPECT_EQ(count, 40u);
    EXPECT_EQ(rcFmReadAt(record, 10, 20, buffer, &count), kFmOk);
    EXPECT_EQ(count, 20u);

    // Past 4 GiB (a sparse file): an offset that a 32-bit word would wrap.
    const uint64_t far = (uint64_t{5} << 30) + 7;
    // far is 5368709127; kept in 32 bits it would become 1073741831 and the text would land in the
    // wrong place. The end found below would then be 1073741836 and not 5368709132.
    ASSERT_EQ(rcFmWriteAt(record, far, 5, "hello"), kFmOk);
    uint64_t end = 0;
    // The third argument is the origin as lseek numbers it: 1 is the current position and 2 the
    // end.
    EXPECT_EQ(rcFmSeek(record, 0, 2, &end), kFmOk);
    EXPECT_EQ(end, far + 5);
    // Cleared so that the text found below comes from this read.
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(rcFmReadAt(record, far, 5, buffer, &count), kFmOk);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(rcFmReadAt(record, 0, 1, buffer, &count), kFmOk);
    EXPECT_EQ(buffer[0], 'a');
    uint64_t position = 0;
    // Reads at an offset move the position too: the one-byte read at 0 left it at 1, so one step
    // back reaches 0. The next step back would pass the start of the file and is refused.
    EXPECT_EQ(rcFmSeek(record, -1, 1, &position), kFmOk);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(rcFmSeek(record, -1, 1, &position), kFmSeekError);
    // An origin that does not exist gives the same error as an impossible offset.
    EXPECT_EQ(rcFmSeek(record, 0, 7, &position), kFmSeekError);
    EXPECT_EQ(rcFmClose(record, 1), kFmOk);
}

TEST_F(FileManagerTest, TemporaryFilesAreExclusiveMode0600AndGoWithTheirHolder) {
    FileRecord* open = nullptr;
    FileRecord* closedKept = nullptr;
    FileRecord* closedDeleted = nullptr;
    ASSERT_EQ(rcFmCreateTemp(holder, &open, dir.path().c_str()), kFmOk);
    ASSERT_EQ(rcFmCreateTemp(holder, &closedKept, dir.path().c_str()), kFmOk);
    ASSERT_EQ(rcFmCreateTemp(holder, &closedDeleted, dir.path().c_str()), kFmOk);
    std::string named;
    // Creates the file as well but hands back only its name: there is no record to close, and the
    // holder alone remembers to remove it.
    ASSERT_EQ(rcFmTempFileName(holder, kFmTempPrefix, dir.path().c_str(), &named, 0), kFmOk);
    for (FileRecord* record : {open, closedKept, closedDeleted}) {
        std::string path = record->path;
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(dir.path()));
        EXPECT_TRUE(isTempName(path)) << path;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Only the owner may read and write. The mask leaves out the file type bits that st_mode
        // also carries.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
        // Written and read back through the same record.
        EXPECT_EQ(rcFmWrite(record, 3, "abc"), kFmOk);
        char back[3] = {};
        // The write left the position at 3, so the bytes are read from offset 0 explicitly. The
        // count may be null when the caller does not need it.
        EXPECT_EQ(rcFmReadAt(record, 0, 3, back, nullptr), kFmOk);
        EXPECT_EQ(std::string(back, 3), "abc");
    }
    EXPECT_TRUE(isTempName(named)) << named;
    EXPECT_EQ(readFile(named), "");
    EXPECT_EQ(filesIn(dir.path()).size(), 4u);
    EXPECT_EQ(rcFmClose(closedKept, 0), kFmOk);
    EXPECT_EQ(rcFmClose(closedDeleted, 1), kFmOk);
    // Of the four files one was deleted by its close; the one closed without deletion is still
    // there and still the holder's to remove.
    EXPECT_EQ(filesIn(dir.path()).size(), 3u);

    // The holder's end takes every temporary file it made, open or closed, and nothing else.
    writeFile(dir.file("other"), "stays");
    // Three files are left for it: the open one, the one closed but kept, and the one known only
    // by name.
    rcFmFreeList(holder);
    // Otherwise TearDown would free the holder again.
    holder = nullptr;
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"other"});
}

TEST_F(FileManagerTest, TemporaryNamesAreNeverReused) {
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) {
        std::string name;
        // Asking for a name also creates the file, which reserves the name; the count of 50 files
        // below depends on that.
        ASSERT_EQ(rcFmTempNameInDir(holder, dir.path().c_str(), kFmTempPrefix, &name), kFmOk);
        names.push_back(name);
    }
    // unique finds only neighbouring duplicates, so the names have to be sorted first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(filesIn(dir.path()).size(), 50u);
    // A deleted one leaves the holder's list, so the holder's end deletes nothing it no
    // longer owns.
    EXPECT_EQ(rcFmDelete(names[0].c_str(), holder), 0);
    // Puts a new file under the name the holder has given up. The holder's end then removes the
    // other 49, and a count of 1 shows that this one was spared.
    writeFile(names[0], "someone else's");
    rcFmFreeList(holder);
    holder = nullptr;
    EXPECT_EQ(filesIn(dir.path()).size(), 1u);
}

TEST_F(FileManagerTest, AnUnusableDirectoryGivesTheOpenErrorWithTheSystemError) {
    writeFile(dir.file("plain"), "");
    fs::create_directory(dir.file("locked"));
    // Readable and searchable but not writable, so creating a file inside fails with EACCES.
    fs::permissions(dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        std::string directory;
        long error;
    };
    std::vector<Case> cases = {{dir.file("missing"), ENOENT}, {dir.file("plain"), ENOTDIR}};
    // The superuser writes into any directory whatever its mode.
    if (::geteuid() != 0) cases.push_back({dir.file("locked"), EACCES});
    for (const Case& c : cases) {
        FileRecord* record = nullptr;
        std::string name;
        EXPECT_EQ(rcFmCreateTemp(holder, &record, c.directory.c_str()), kFmOpenError);
        EXPECT_EQ(record, nullptr);
        // The system error is kept apart from the returned code, and it must survive until the
        // message is formatted.
        EXPECT_EQ(rcFmLastError(), c.error) << c.directory;
        char text[200];
        rcFmFormatError(kFmOpenError, text, sizeof text);
        // The two parts are joined without a space: the system part follows directly after the
        // full stop.
        EXPECT_EQ(std::string(text),
                  "File Manager: Unable to open file.Operating system "
                  "LastError = " +
                      std::to_string(c.error));
        // The variant that returns only a name fails with the same code.
        EXPECT_EQ(rcFmTempFileName(holder, kFmTempPrefix, c.directory.c_str(), &name, 0),
                  kFmOpenError);
    }
    EXPECT_EQ(openCount(), 0u);
    fs::permissions(dir.file("locked"), fs::perms::owner_all);
}

TEST(FileManagerText, FormatErrorAddsTheSystemErrorOnlyWhenItFits) {
    struct Case {
        uint32_t code;
        long error;
        uint16_t size;
        const char* text;
    };
    // The close text has 34 characters and the system part 30. In 200 bytes both fit; in 40 only
    // the first does, and the second is left out whole, not cut. A text that is itself too long is
    // cut: size 10 leaves 9 characters. A short read has no text of its own between prefix and
    // system part, and kFmFileExists and kFmOk give an empty string.
    const Case cases[] = {
        {kFmCloseError, 5, 200, "File Manager: Unable to close fileOperating system LastError = 5"},
        {kFmCloseError, 5, 40, "File Manager: Unable to close file"},
        {kFmShortRead, 2, 200, "File Manager: Operating system LastError = 2"},
        {kFmFileExists, 5, 200, ""},
        {kFmOk, 5, 200, ""},
        {kFmOpenError, 2, 10, "File Mana"},
    };
    for (const Case& c : cases) {
        rcFmSetLastError(c.error);
        char text[256];
        // Filled with a visible character, so a missing terminator makes the comparison fail.
        std::memset(text, '#', sizeof text);
        // The size passed is the one from the table and not that of the array, so small buffers
        // can be tried.
        rcFmFormatError(c.code, text, c.size);
        EXPECT_STREQ(text, c.text) << c.code << " size " << c.size;
    }
}

TEST(FileManagerTempDir, TheEngineOptionNamesTheDirectoryElseTheSystemOne) {
    // Static, because the lambda has to convert to a plain function pointer and so can't capture
    // anything. Changing this string between calls changes what the option answers.
    static std::string configured;
    auto source = [](const char* section, const char* key, char* out, int size) -> int {
        if (std::string(section) != "TovekEngineOptions" || std::string(key) != "TempFileDirectory")
            return 0;
        return std::snprintf(out, static_cast<size_t>(size), "%s", configured.c_str());
    };
    // The source is shared by the whole process, so the previous one is put back at the end.
    OdbcIniSource previous = rcOdbcIniSetSource(source);
    const char* tmpdir = std::getenv("TMPDIR");
    // Copied, because the pointer from getenv may become invalid once the variable is changed.
    std::string savedTmp = tmpdir ? tmpdir : "";
    ::setenv("TMPDIR", "/var/tmp/plr-n", 1);
    // The option wins over TMPDIR. When it is empty or too long TMPDIR is used, and without TMPDIR
    // the directory is /tmp.
    configured = "/srv/sort";
    EXPECT_EQ(rcFmTempDirectory(), "/srv/sort");
    configured = "";
    EXPECT_EQ(rcFmTempDirectory(), "/var/tmp/plr-n");
    configured = std::string(129, 'd');  // longer than the option may be
    EXPECT_EQ(rcFmTempDirectory(), "/var/tmp/plr-n");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(rcFmTempDirectory(), "/tmp");
    std::string name;
    // With kFmTempDirOnly neither a holder nor a directory is needed: the answer is the default
    // directory with a slash at its end, ready for a file name to be added.
    EXPECT_EQ(rcFmTempFileName(nullptr, kFmTempPrefix, nullptr, &name, kFmTempDirOnly), kFmOk);
    EXPECT_EQ(name, "/tmp/");
    // If TMPDIR was not set before the test, it has just been unset and nothing has to be
    // restored.
    if (tmpdir) ::setenv("TMPDIR", savedTmp.c_str(), 1);
    rcOdbcIniSetSource(previous);
}

}  // namespace

namespace {

// The statement owns its holder: dropping it, or disconnecting, leaves none of its files.
class StatementFilesTest : public ConnectedEnv {};

TEST_F(StatementFilesTest, NoTemporaryFileOutlivesItsStatement) {
    TempDir dir{"fmstmt"};
    connect(kMultiUser + "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15\n",
            "FmStmt");
    // Hands the holder to the statement through its files member. One file stays open and one is
    // closed but kept, and nothing here frees the holder, so whatever disappears later was removed
    // by the statement's end.
    auto makeFiles = [&](Statement* s) {
        ASSERT_EQ(rcFmAllocHolder(&s->files), kFmOk);
        FileRecord* open = nullptr;
        FileRecord* closed = nullptr;
        ASSERT_EQ(rcFmCreateTemp(s->files, &open, dir.path().c_str()), kFmOk);
        ASSERT_EQ(rcFmCreateTemp(s->files, &closed, dir.path().c_str()), kFmOk);
        ASSERT_EQ(rcFmClose(closed, 0), kFmOk);
    };
    makeFiles(stmt);
    EXPECT_EQ(filesIn(dir.path()).size(), 2u);
    // SQL_DROP ends the statement itself, and its holder goes with it.
    ASSERT_EQ(rcApiFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    EXPECT_TRUE(filesIn(dir.path()).empty());

    SQLHSTMT h = nullptr;
    ASSERT_EQ(rcApiAllocStmt(con, &h), SQL_SUCCESS);
    makeFiles(static_cast<Statement*>(h));
    EXPECT_EQ(filesIn(dir.path()).size(), 2u);
    // The second statement is not dropped first: disconnecting has to end the connection's
    // statements and their files too.
    ASSERT_EQ(rcApiDisconnect(con), SQL_SUCCESS);
    EXPECT_TRUE(filesIn(dir.path()).empty());
    ASSERT_EQ(rcApiFreeConnect(con), SQL_SUCCESS);
    // The connection has been freed here, so the fixture must not be left with its old pointer.
    con = nullptr;
}

}  // namespace
