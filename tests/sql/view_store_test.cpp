// The view store files: their exact bytes, the view limit, growth of the data file, refusal
// of damaged directories and of names that do not fit, writers in two processes, and the
// statement's lookups over the directory.
#include "sql/view_store.h"

#include <gtest/gtest.h>
#include <odbcinst.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/list.h"
#include "compiler/statement.h"
#include "executor/execute.h"
#include "odbc/diagnostics.h"
#include "odbc/statement.h"
#include "platform/odbc_ini.h"
#include "sql/parse_node.h"
#include "tests/odbc/connected_env.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as no bytes. Tests that compare a file before and after a
// call therefore first make sure that it has content.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening for output truncates the old content, and the temporary stream is closed at the end of
// the statement, so the bytes are in place before the next store call reads them.
void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Lays bytes out as the file layout gives them: little-endian integers and zero-padded
// names at fixed offsets.
void put(Bytes& b, size_t at, uint64_t value, int size) {
    // Shifting gives the same bytes on any host: 40 in 4 bytes becomes 28 00 00 00. The caller
    // must have sized b to hold at + size bytes, as nothing is checked here.
    for (int i = 0; i < size; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
// No NUL is copied. The padding comes from the buffer being zero beforehand, and the name must fit
// between at and the end of the buffer.
void putName(Bytes& b, size_t at, const std::string& name) {
    std::memcpy(b.data() + at, name.data(), name.size());
}

ViewColumnRec column(const char* name, uint16_t type, uint32_t length, uint32_t precision,
                     int16_t scale, uint32_t attributes) {
    ViewColumnRec c{};
    std::snprintf(c.name, sizeof c.name, "%s", name);
    c.sqlType = type;
    c.octetLength = length;
    c.precision = precision;
    c.scale = scale;
    c.attributes = attributes;
    return c;
}

// The second column carries the awkward values: a negative scale, to show that the sign survives a
// 16-bit field, and attribute bits 13 to 15, which must not reach the file.
const ViewColumnRec kColumns[] = {column("NAME", 12, 40, 40, 0, 0x1),
                                  column("AMOUNT", 3, 19, 17, -2, 0xE001)};
const char* kText = "SELECT T1.NAME, T1.AMOUNT FROM Company T1";

class ViewStore : public ::testing::Test {
protected:
    std::string dir() const { return tmp_.path() + "/"; }
    std::string def() const { return tmp_.file(kViewDefFile); }
    std::string dat() const { return tmp_.file(kViewDatFile); }
    int create(const char* name, ViewFault* f) {
        return rcViewStoreCreate(dir(), name, kColumns, 2, kText, 0, f);
    }
    TempDir tmp_{"views"};
};

TEST_F(ViewStore, BothFilesHoldTheirLayoutByteForByte) {
    ViewFault f;
    ASSERT_EQ(create("Big_Deals", &f), 0) << f.text;

    // A data part is the column records followed by the query text and its NUL. With two records
    // of 84 bytes and 41 characters of text that is 168 + 42 = 210 bytes.
    Bytes dat(2 * 84 + std::strlen(kText) + 1, 0);
    putName(dat, 0, "NAME");
    // Offsets within a record: type at 64, length at 68, precision at 72, scale at 76 and
    // attributes at 80. The 2-byte type and scale each leave two bytes unused, and since the whole
    // file is compared, the writer has to leave those zero.
    put(dat, 64, 12, 2);
    put(dat, 68, 40, 4);
    put(dat, 72, 40, 4);
    put(dat, 76, 0, 2);
    put(dat, 80, 0x1, 4);
    putName(dat, 84, "AMOUNT");
    put(dat, 84 + 64, 3, 2);
    put(dat, 84 + 68, 19, 4);
    put(dat, 84 + 72, 17, 4);
    // The cast gives 0xFFFE, so the file holds FE FF.
    put(dat, 84 + 76, static_cast<uint16_t>(-2), 2);
    put(dat, 84 + 80, 0x0001, 4);  // bits above 12 are not stored
    putName(dat, 168, kText);
    EXPECT_EQ(readFile(this->dat()), dat);

    // The directory has this fixed size even with a single view in it. Everything after the first
    // entry has to be zero.
    Bytes def(19388, 0);
    put(def, 0, 1, 4);
    put(def, 4, 1, 4);
    putName(def, 8, "Big_Deals");
    // Relative to the entry's start at 8: the number of columns at 64, the offset of its data part
    // at 68, which is 0 for the first view, and the text's size with its NUL at 72, here 42.
    put(def, 8 + 64, 2, 4);
    put(def, 8 + 68, 0, 4);
    put(def, 8 + 72, std::strlen(kText) + 1, 2);
    EXPECT_EQ(readFile(this->def()), def);

    // The directory is written by a rename: no temporary file is left beside it.
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(tmp_.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);
}

TEST_F(ViewStore, The254thViewIsStoredAndThe255thRefusedWithTheFilesUnchanged) {
    ViewFault f;
    for (int i = 1; i <= 254; ++i)
        ASSERT_EQ(create(("V" + std::to_string(i)).c_str(), &f), 0) << i << f.text;
    // Taken when the directory is full, so the comparisons below show that the refused create
    // neither appended a data part nor touched the directory.
    Bytes def = readFile(this->def()), dat = readFile(this->dat());
    EXPECT_EQ(create("V255", &f), -1);
    EXPECT_EQ(f.messageId, kMsgViewCountExceeded);
    EXPECT_EQ(readFile(this->def()), def);
    EXPECT_EQ(readFile(this->dat()), dat);
    uint32_t count = 0;
    // The reader is given no array length, so the caller has to provide room for kViewSlots
    // entries whatever the count turns out to be.
    std::vector<ViewEntry> entries(kViewSlots);
    ASSERT_EQ(rcViewStoreRead(dir(), &count, entries.data(), &f), 0);
    EXPECT_EQ(count, 254u);
}

TEST_F(ViewStore, DropThenCreateAppendsANewPartAndTheDataFileOnlyGrows) {
    ViewFault f;
    ASSERT_EQ(create("A", &f), 0);
    ASSERT_EQ(create("B", &f), 0);
    uint64_t part = 2 * 84 + std::strlen(kText) + 1;
    // Names are matched without regard to case: "a" drops the view stored as "A". The second drop
    // finds nothing and reports an invalid name.
    ASSERT_EQ(rcViewStoreDrop(dir(), "a", 0, &f), 0) << f.text;
    EXPECT_EQ(rcViewStoreDrop(dir(), "A", 0, &f), -1);
    EXPECT_EQ(f.messageId, kMsgViewInvalidName);
    EXPECT_EQ(create("B", &f), -1);
    EXPECT_EQ(f.messageId, kMsgViewExists);
    ASSERT_EQ(create("A", &f), 0);
    // Each part is 210 bytes. The dropped view's part stays in the file and the new A goes to the
    // end, which makes 3 * 210 = 630 bytes for two live views.
    EXPECT_EQ(std::filesystem::file_size(dat()), 3 * part);

    uint32_t count = 0;
    std::vector<ViewEntry> entries(kViewSlots);
    ASSERT_EQ(rcViewStoreRead(dir(), &count, entries.data(), &f), 0);
    ASSERT_EQ(count, 2u);
    // Dropping A moves B into the first slot, but B's data stays where it was, at offset 210. The
    // recreated A takes the next slot and points at 420.
    EXPECT_STREQ(entries[0].name, "B");
    EXPECT_EQ(entries[0].dataOffset, part);
    EXPECT_STREQ(entries[1].name, "A");
    EXPECT_EQ(entries[1].dataOffset, 2 * part);
    std::vector<ViewColumnRec> columns;
    std::string text;
    ASSERT_EQ(rcViewStoreReadDef(dir(), entries[1], &columns, &text, &f), 0);
    EXPECT_EQ(text, kText);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_STREQ(columns[1].name, "AMOUNT");
    EXPECT_EQ(columns[1].scale, -2);
}

TEST_F(ViewStore, ADamagedOrShortDirectoryIsReportedAndNeverUsedNorOverwritten) {
    ViewFault f;
    ASSERT_EQ(create("Good", &f), 0);
    const Bytes good = readFile(def());
    // A row either changes the file's size or overwrites one field. The size rows write 1 at
    // offset 0, the value already there, so the size is their only difference. The offset row
    // claims that a 210-byte part starts at 100 of a 210-byte file. The "empty name" row clears 4
    // bytes, which is exactly the length of "Good".
    struct Case {
        const char* what;
        size_t size;     // bytes of the file kept
        size_t at;       // a field to change
        uint64_t value;  // its new value (4 bytes)
    } cases[] = {
        {"short file", 1000, 0, 1},
        {"empty file", 0, 0, 1},
        {"longer file", 19389, 0, 1},
        {"count over 254", 19388, 4, 255},
        {"offset past the data file", 19388, 8 + 68, 100},
        {"columns past the data file", 19388, 8 + 64, 1000000},
        {"no columns", 19388, 8 + 64, 0},
        {"empty name", 19388, 8, 0},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        b.resize(c.size, 0);
        // A field is changed only where it lies wholly inside the resized file; the empty file has
        // no room for one.
        if (c.at + 4 <= b.size()) put(b, c.at, c.value, 4);
        writeFile(def(), b);
        // A nonzero start value shows that the reader itself sets the count to 0 on failure, so a
        // caller cannot go on to use stale entries.
        uint32_t count = 7;
        std::vector<ViewEntry> entries(kViewSlots);
        f = {};
        EXPECT_EQ(rcViewStoreRead(dir(), &count, entries.data(), &f), -1) << c.what;
        EXPECT_EQ(f.messageId, kMsgViewFileError) << c.what;
        EXPECT_NE(f.text.find("damaged"), std::string::npos) << c.what;
        EXPECT_EQ(count, 0u) << c.what;
        // Both writers must refuse as well. Treating a damaged directory as an empty one would
        // write a fresh file over it and lose the entries of every stored view.
        EXPECT_EQ(create("New", &f), -1) << c.what;
        EXPECT_EQ(rcViewStoreDrop(dir(), "Good", 0, &f), -1) << c.what;
        EXPECT_EQ(readFile(def()), b) << c.what;
    }
    // An unterminated name fills its whole field.
    Bytes b = good;
    // Without a NUL, reading the name as a string would run on into the column count behind it.
    std::memset(b.data() + 8, 'N', 64);
    writeFile(def(), b);
    uint32_t count = 0;
    std::vector<ViewEntry> entries(kViewSlots);
    EXPECT_EQ(rcViewStoreRead(dir(), &count, entries.data(), &f), -1);
}

TEST_F(ViewStore, NamesAndTextsThatDoNotFitTheirFieldsAreRefusedAndNothingIsWritten) {
    ViewColumnRec longColumn = kColumns[0];
    std::memset(longColumn.name, 'C', sizeof longColumn.name);  // 64 characters, no NUL
    // The valid column comes first, so the check has to go through the whole list to find the bad
    // one.
    const ViewColumnRec columns[] = {kColumns[0], longColumn};
    const std::string name64(64, 'v'), text20001(20001, 'x');
    struct Case {
        const char* what;
        std::string name;
        const ViewColumnRec* columns;
        std::string text;
        uint32_t messageId;
    } cases[] = {
        {"name of 64", name64, kColumns, kText, kMsgViewInvalidName},
        {"empty name", "", kColumns, kText, kMsgViewInvalidName},
        {"column name of 64", "V", columns, kText, kMsgViewColumnList},
        {"text of 20001", "V", kColumns, text20001, kMsgViewGeneral},
    };
    for (const Case& c : cases) {
        ViewFault f;
        EXPECT_EQ(rcViewStoreCreate(dir(), c.name.c_str(), c.columns, 2, c.text.c_str(), 0, &f), -1)
            << c.what;
        EXPECT_EQ(f.messageId, c.messageId) << c.what;
        // Neither file may exist afterwards, so names and lengths have to be checked before
        // anything is created, including the data file.
        EXPECT_FALSE(std::filesystem::exists(def())) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dat())) << c.what;
    }
    ViewFault f;
    // 63 characters and the NUL fill the 64-byte field exactly, so this is the longest name
    // accepted.
    EXPECT_EQ(rcViewStoreCreate(dir(), std::string(63, 'v').c_str(), kColumns, 2, kText, 0, &f), 0);
}

// Each create reads the directory, adds an entry and replaces the file. If two processes
// overlapped there, the later rename would discard the other's entry and the final count would
// fall below 100. The names differ by process number, so no create is refused as a duplicate.
TEST_F(ViewStore, TwoProcessesCreatingFiftyViewsEachLoseNone) {
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            // The child reports its failures as its exit status, at most 50, which fits in the 8
            // bits that waitpid returns. It leaves through _exit, so the fixture's destructors and
            // the test runner's exit handlers do not run a second time in the child.
            int failed = 0;
            for (int i = 0; i < 50; ++i) {
                ViewFault f;
                std::string name = "P" + std::to_string(p) + "_" + std::to_string(i);
                failed += create(name.c_str(), &f) != 0;
            }
            ::_exit(failed);
        }
    }
    // Both children are collected before the directory is read, so the count is taken after the
    // last write.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ViewFault f;
    uint32_t count = 0;
    std::vector<ViewEntry> entries(kViewSlots);
    ASSERT_EQ(rcViewStoreRead(dir(), &count, entries.data(), &f), 0) << f.text;
    EXPECT_EQ(count, 100u);
}

// The statement's directory comes from ViewFileDirectory and serves the lookups.
std::string gViewDir;
// The hook is a plain function without an argument for context, so the directory reaches it
// through gViewDir. It returns 0 for other keys. Otherwise it returns the full length of the
// value, which snprintf gives even when the copy was cut to size.
int viewDirSource(const char* section, const char* key, char* out, int size) {
    if (std::string(section) != "TovekEngineOptions" || std::string(key) != "ViewFileDirectory")
        return 0;
    return std::snprintf(out, static_cast<size_t>(size), "%s", gViewDir.c_str());
}

TEST_F(ViewStore, TheStatementFindsEnumeratesAndDescribesViews) {
    ViewFault f;
    ASSERT_EQ(create("Deals", &f), 0);
    ASSERT_EQ(create("Leads", &f), 0);
    gViewDir = tmp_.path();  // no trailing "/": one is added
    OdbcIniSource previous = rcOdbcIniSetSource(viewDirSource);
    Statement stmt;
    ASSERT_EQ(rcDiagCreate(&stmt.diag), 0);

    EXPECT_EQ(rcViewExists(&stmt, "deals"), 1);
    EXPECT_EQ(rcViewExists(&stmt, "Company"), 0);
    uint16_t columns = 0;
    ViewEntry* entry = nullptr;
    // A name that is not a view gives 1000, which keeps "not found" apart from the -1 of a
    // failure.
    EXPECT_EQ(rcViewFind(&stmt, "Company", &columns, &entry), 1000);
    ASSERT_EQ(rcViewFind(&stmt, "LEADS", &columns, &entry), 0);
    EXPECT_EQ(columns, 2);
    EXPECT_STREQ(rcViewCurrentDef(&stmt), kText);
    char name[64];
    uint16_t type = 0, scale = 0;
    uint32_t length = 0, precision = 0, attributes = 0;
    // Column numbers start at 0, so 1 is AMOUNT. Index 2 is past the end and gives 100, while a
    // negative index is an error. Those two calls also pass null for the outputs they do not need.
    ASSERT_EQ(
        rcViewColumnInfo(&stmt, entry, 1, name, &type, &length, &precision, &scale, &attributes),
        0);
    EXPECT_STREQ(name, "AMOUNT");
    EXPECT_EQ(type, 3);
    // The scale is returned through an unsigned 16-bit variable, so -2 arrives as 0xFFFE and has
    // to be cast back.
    EXPECT_EQ(static_cast<int16_t>(scale), -2);
    // The file holds 0x0001 for this column, as the layout test shows, so bit 0x1000 is added when
    // the column is read.
    EXPECT_EQ(attributes, 0x1001u);
    EXPECT_EQ(rcViewColumnInfo(&stmt, entry, 2, name, nullptr, nullptr, nullptr, nullptr, nullptr),
              100);
    EXPECT_EQ(rcViewColumnInfo(&stmt, entry, -1, name, nullptr, nullptr, nullptr, nullptr, nullptr),
              -1);

    std::vector<std::string> names;
    // A restart of 1 begins at the first view and 0 continues from the last one returned. Any
    // nonzero result ends the loop, and the names come in stored order.
    for (int restart = 1; rcViewNext(&stmt, restart, name) == 0; restart = 0) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Deals", "Leads"}));

    // A damaged directory is posted when the statement loads it.
    writeFile(def(), Bytes(10, 0));
    // Loading again has to read the file anew. After the failure the views loaded earlier are no
    // longer found, so the statement does not go on working from the old directory.
    EXPECT_EQ(rcViewLoadDirectory(&stmt), -1);
    EXPECT_EQ(rcViewExists(&stmt, "Deals"), 0);
    ASSERT_GE(rcListCount(stmt.diag.records), 1u);
    rcDiagRecord record{};
    ASSERT_EQ(rcListGet(stmt.diag.records, &record, rcListCount(stmt.diag.records) - 1), 0);
    EXPECT_EQ(record.messageId, kMsgViewFileError);
    ASSERT_NE(record.text, nullptr);
    EXPECT_NE(std::string(record.text).find("damaged"), std::string::npos);

    rcStmtFreeViewDir(&stmt);
    rcDiagDestroy(&stmt.diag);
    // The source is shared by the whole process, so the previous one has to be put back or later
    // tests would read their options from viewDirSource.
    rcOdbcIniSetSource(previous);
}

}  // namespace

namespace {

// An option without a final slash gets one added. Doing the same to an empty option would give
// "/", the root directory, so the empty row checks that "./" comes out instead.
TEST(ViewFileDirectory, TheEngineOptionElseTheQualifierElseTheWorkingDirectoryNeverTheRoot) {
    OdbcIniSource previous = rcOdbcIniSetSource(viewDirSource);
    Statement stmt;  // no connection: no qualifier
    struct Case {
        std::string option;
        const char* dir;
    } cases[] = {
        {"/srv/views/", "/srv/views/"},
        {"/srv/views", "/srv/views/"},
        {std::string(129, 'd'), "./"},  // longer than the option may be
        {"", "./"},
    };
    for (const Case& c : cases) {
        gViewDir = c.option;
        std::string dir;
        rcViewFileDirectory(&stmt, &dir);
        EXPECT_EQ(dir, c.dir) << c.option;
    }
    rcOdbcIniSetSource(previous);
}

}  // namespace

// ---- CREATE VIEW and DROP VIEW through the prepare and the execution ----

namespace {

const std::string kViewUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

// The view directory is the test's own; every other entry comes from odbc.ini (the installer
// library keeps what it read once, so the entry cannot be written there per test).
int viewDirOrIni(const char* section, const char* key, char* out, int size) {
    // A 0 from the first lookup means another key was asked for or gViewDir is empty; both go on
    // to odbc.ini.
    if (int n = viewDirSource(section, key, out, size)) return n;
    return SQLGetPrivateProfileString(section, key, "", out, size, "odbc.ini");
}

class ViewStatements : public ConnectedEnv {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        previous_ = rcOdbcIniSetSource(viewDirOrIni);
        connect(kViewUsers, "Views");
        gViewDir = dir;
    }
    // The connection is torn down while the test's source is still installed, and only then is the
    // previous source restored.
    void TearDown() override {
        ConnectedEnv::TearDown();
        rcOdbcIniSetSource(previous_);
    }
    // The message of the statement's last diagnostic and its text; 0 without one.
    uint32_t lastMessage(std::string* text = nullptr) {
        uint32_t n = rcListCount(stmt->diag.records);
        if (n == 0) return 0;
        auto* r = static_cast<rcDiagRecord*>(rcListAt(stmt->diag.records, n - 1));
        if (text) *text = r->text ? r->text : "";
        return r->messageId;
    }
    // Prepares and executes the text: 0, or the message of the step that failed.
    uint32_t run(const std::string& text, std::string* why = nullptr) {
        rcClearErrors(nullptr, con, stmt);
        if (rcDrsPrepare(stmt, text.c_str()) < 0 || rcDrsExecute(stmt) < 0) {
            uint32_t id = lastMessage(why);
            return id ? id : 1;
        }
        return 0;
    }
    // The stored text and column names of the view, empty when it is none.
    std::string stored(const char* name, std::vector<std::string>* columns) {
        ViewFault f;
        uint32_t count = 0;
        std::vector<ViewEntry> entries(kViewSlots);
        EXPECT_EQ(rcViewStoreRead(dir, &count, entries.data(), &f), 0) << f.text;
        for (uint32_t i = 0; i < count; ++i) {
            if (std::string(entries[i].name) != name) continue;
            std::vector<ViewColumnRec> records;
            std::string text;
            EXPECT_EQ(rcViewStoreReadDef(dir, entries[i], &records, &text, &f), 0) << f.text;
            columns->clear();
            for (const ViewColumnRec& c : records) columns->push_back(c.name);
            return text;
        }
        return "";
    }
    // Writes straight to the store, past the checks of CREATE VIEW. This lets a test store texts
    // that name views which do not exist yet or that form a loop.
    void storeView(const char* name, const char* text) {
        ViewFault f;
        ASSERT_EQ(rcViewStoreCreate(dir, name, kColumns, 1, text, 0, &f), 0) << f.text;
    }
    OdbcIniSource previous_ = nullptr;
};

TEST_F(ViewStatements, CreateViewStoresTheQualifiedQueryAndTheColumnsItDescribes) {
    using Names = std::vector<std::string>;
    // Tables are renamed T1, T2 and so on across the whole statement, subqueries included, and
    // bare columns gain the qualifier. Column names are stored in upper case. The second row lists
    // three names for two selected columns and the surplus one is ignored, while the refusal test
    // shows that too few names are an error.
    const struct Case {
        std::string sql;
        const char* text;  // the stored text
        Names columns;
    } cases[] = {
        {"CREATE VIEW V AS SELECT Company_Name FROM Company WHERE Private = 1",
         "SELECT T1 .Company_Name FROM Company T1 WHERE T1 .Private = 1 ",
         {"COMPANY_NAME"}},
        {"CREATE VIEW V (a, b, c) AS SELECT x.Company_Name, x.Owner_Id FROM Company x",
         "SELECT T1 .Company_Name ,T1 .Owner_Id FROM Company T1 ",
         {"A", "B"}},
        {"CREATE VIEW V AS SELECT Company_Name AS Name, n.Client_Id FROM Company, Notes n "
         "WHERE Company.Client_Id = n.Client_Id",
         "SELECT T1 .Company_Name Name ,T2 .Client_Id FROM Company T1 ,Notes T2 WHERE T1 "
         ".Client_Id = T2 .Client_Id ",
         {"NAME", "CLIENT_ID"}},
        {"CREATE VIEW V AS SELECT c.Company_Name FROM Company c WHERE c.Client_Id IN "
         "(SELECT n.Client_Id FROM Notes n WHERE n.Client_Id = c.Client_Id)",
         "SELECT T1 .Company_Name FROM Company T1 WHERE T1 .Client_Id IN (SELECT T2 .Client_Id "
         "FROM Notes T2 WHERE T2 .Client_Id = T1 .Client_Id )",
         {"COMPANY_NAME"}},
    };
    for (const Case& c : cases) {
        std::string why;
        ASSERT_EQ(run(c.sql, &why), 0u) << c.sql << why;
        // The statement's own directory already holds the new view.
        EXPECT_EQ(rcViewExists(stmt, "V"), 1) << c.sql;
        Names columns;
        EXPECT_EQ(stored("V", &columns), c.text) << c.sql;
        EXPECT_EQ(columns, c.columns) << c.sql;
        // Each row creates V again, so it has to be gone before the next one. The lower-case name
        // also shows that the drop ignores case.
        ASSERT_EQ(run("DROP VIEW v", &why), 0u) << why;
        EXPECT_EQ(rcViewExists(stmt, "V"), 0) << c.sql;
    }
}

TEST_F(ViewStatements, RefusalsOfCreateAndDropLeaveTheStoreAsItWas) {
    const std::string long64(64, 'v');
    // A query whose stored text would pass 20000 characters: four IN lists of 300 values.
    std::string in = "Owner_Id IN ('" + std::string(20, 'x') + "'";
    // Each value takes 24 characters with its quotes, comma and blank, so a list of 300 comes to
    // about 7200 and four lists to about 28800, well over the limit of 20000.
    for (int i = 1; i < 300; ++i) in += ", '" + std::string(20, 'x') + "'";
    in += ")";
    const std::string longQuery = "CREATE VIEW V AS SELECT Owner_Id FROM Company WHERE " + in +
                                  " OR " + in + " OR " + in + " OR " + in;
    // One stored view gives both files content, so the comparisons below work on real bytes, and
    // it provides the existing name that the "kept" row collides with.
    ASSERT_EQ(run("CREATE VIEW Kept AS SELECT Company_Name FROM Company"), 0u);
    const Bytes def = readFile(dir + kViewDefFile), dat = readFile(dir + kViewDatFile);
    const struct Case {
        std::string sql;
        uint32_t message;
        const char* text;  // a part of the diagnostic's text
    } cases[] = {
        {"CREATE VIEW V (a) AS SELECT Company_Name, Owner_Id FROM Company", kMsgViewColumnList, ""},
        {"CREATE VIEW V (" + long64 + ") AS SELECT Company_Name FROM Company", kMsgViewColumnList,
         "63"},
        {"CREATE VIEW V AS SELECT Company_Name AS " + long64 + " FROM Company", kMsgViewColumnList,
         "63"},
        {"CREATE VIEW " + long64 + " AS SELECT Company_Name FROM Company", kMsgViewInvalidName,
         "63"},
        {"CREATE VIEW kept AS SELECT Owner_Id FROM Company", kMsgViewExists, ""},
        {"CREATE VIEW company AS SELECT Owner_Id FROM Company", 5129, "company"},
        {"CREATE VIEW V AS SELECT Owner_Id FROM V", kMsgViewGeneral, "View V refers to itself."},
        {"CREATE VIEW V AS SELECT Owner_Id FROM Company WHERE Private = ?", kMsgViewGeneral,
         "parameters"},
        {longQuery, kMsgViewGeneral, "20000"},
        {"DROP VIEW " + long64, kMsgViewInvalidName, "63"},
        {"DROP VIEW Company", kMsgViewInvalidName, ""},
        {"DROP VIEW V", kMsgViewInvalidName, ""},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(run(c.sql, &why), c.message) << c.sql << why;
        // An empty expected text is found in any string, so those rows check the message number
        // alone.
        EXPECT_NE(why.find(c.text), std::string::npos) << c.sql << why;
        EXPECT_EQ(readFile(dir + kViewDefFile), def) << c.sql;
        EXPECT_EQ(readFile(dir + kViewDatFile), dat) << c.sql;
    }
}

TEST_F(ViewStatements, AViewThatReachesItselfThroughStoredViewsIsRefusedNamingIt) {
    // W1 leads to W2, and W2 names V, which is not stored. Creating V over W1 would close the ring
    // V, W1, W2, V, and the message names W1, the view that V's own query mentions.
    storeView("W1", "SELECT T1 .A FROM W2 T1 ");
    storeView("W2", "SELECT T1 .A FROM Company T1 ,V T2 ");
    storeView("Plain", "SELECT T1 .A FROM Company T1 ");
    // Reaches Plain twice without a loop. The check must tell a view met again on another branch
    // from one that leads back to the view being created.
    storeView("Both", "SELECT T1 .A FROM Plain T1 ,Plain T2 ");
    storeView("Loop1", "SELECT T1 .A FROM Loop2 T1 ");  // a loop of their own, without V
    storeView("Loop2", "SELECT T1 .A FROM Loop1 T1 ");
    // D1 to D33 each select from the next, and D34 is not stored. A view over D1 stands on a chain
    // of 33 views and is refused; one over D2 stands on 32 and is accepted, which fixes the limit
    // from both sides.
    for (int i = 1; i <= 33; ++i)
        storeView(("D" + std::to_string(i)).c_str(),
                  ("SELECT T1 .A FROM D" + std::to_string(i + 1) + " T1 ").c_str());
    const struct Case {
        const char* sql;
        uint32_t message;  // 0: accepted
        const char* text;
    } cases[] = {
        {"CREATE VIEW V AS SELECT A FROM W1", kMsgViewGeneral,
         "View V refers to itself through view W1."},
        {"CREATE VIEW v AS SELECT A FROM Company WHERE A IN (SELECT A FROM W2)", kMsgViewGeneral,
         "View v refers to itself through view W2."},
        {"CREATE VIEW V AS SELECT A FROM D1", kMsgViewGeneral, "nested more than 32 deep"},
        {"CREATE VIEW V AS SELECT A FROM D2", 0, ""},
        {"CREATE VIEW V AS SELECT A FROM Both, Plain", 0, ""},
        {"CREATE VIEW V AS SELECT A FROM Loop1", 0, ""},
    };
    for (const Case& c : cases) {
        // The text is parsed and checked but not executed, so V is not stored by an accepted row
        // and cannot affect the rows after it.
        ASSERT_EQ(parseAsPrepare(c.sql), 0) << c.sql;
        std::string why;
        EXPECT_EQ(rcViewCheckCreate(stmt), c.message ? -1 : 0) << c.sql;
        // An accepted row expects no diagnostic at all, so the message of a refused row before it
        // must be gone by this point. The Loop1 row also shows that the walk ends on a loop that
        // does not include V.
        EXPECT_EQ(lastMessage(&why), c.message) << c.sql;
        EXPECT_NE(why.find(c.text), std::string::npos) << c.sql << why;
    }
}

}  // namespace
