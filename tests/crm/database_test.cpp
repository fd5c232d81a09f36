// Tests of database contexts, cursors and catalog objects on data directories made by the tool:
// opening and closing contexts with their files and login flags, the limits (100 contexts per
// session, 100 open cursors in the process), stale and foreign handles, column descriptors,
// and the table, column, index and type-info lists with their records.
#include "crm/database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_order.h"
#include "crm/btrieve_gateway.h"
#include "crm/dictionary.h"
#include "crm/process_state.h"
#include "crm/product_files.h"
#include "crm/table_catalog.h"
#include "platform/btrieve/btrieve.h"
#include "tests/crm/crm_test_env.h"
#include "tools/sample_users.h"

namespace {

// Drives database contexts from login to close against real data directories, using four users
// whose rights and private settings differ. A test logs in for a session, opens a context in that
// session's list, then opens cursors and catalog objects on the context. Ownership runs the same
// way: ending a session closes its contexts, and closing a context closes its objects and their
// columns. Handles are therefore presented again after closing, or through the wrong session, and
// must be refused by code. Counters and limits on cursors belong to the whole process, so tests
// compare them with earlier values or start from zero.
const std::string kUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n"
    "user ANNA password=anna rights=0x10f,15,15,15,15,15,15,15,15 private=1\n"
    "user VERA password=vera rights=0x30f,15,15,15,15,15,15,15,15 private=0\n"
    "user IVAN password=ivan rights=0x0f,15,15,15,0,15,15,15,15 private=0\n";

class DatabaseTest : public CrmTestEnv {
protected:
    // Writes a data source of its own for each login, with the extra option lines behind the
    // directory. A failed login is recorded without stopping the test, so the result may be null.
    IsamSession* begin(const std::string& dir, const char* user, const char* password,
                       const std::string& options = "") {
        std::string source = "Src" + std::to_string(++sources_);
        dataSource(source, "DataDirectory=" + dir + "\n" + options);
        IsamSession* s = nullptr;
        EXPECT_EQ(DrmBeginSession(&s, user, password, source.c_str()), 0) << user;
        return s;
    }

    // Puts the context in the session's own list and uses the session's own login. Tests that need
    // another login or list call DatabaseOpen directly.
    static int open(IsamSession* s, IsamDatabase** db) {
        return DatabaseOpen(s, &s->databases, db, &s->login);
    }

    // Returns null when the login fails, and failures here do not stop the caller, so tests assert
    // the pointer before using it.
    IsamDatabase* openDb(const std::string& dir, const char* user, const char* password,
                         const std::string& options = "") {
        IsamSession* s = begin(dir, user, password, options);
        IsamDatabase* db = nullptr;
        if (s) {
            EXPECT_EQ(open(s, &db), 0);
        }
        return db;
    }

    static IsamCursor* cursor(IsamDatabase* db, const char* table) {
        IsamCursor* c = nullptr;
        EXPECT_EQ(CursorOpen(db->session, db, table, 0, &c), 0) << table;
        return c;
    }

    // Column numbers start at 0, and the name must match in exact case. Null means that no column
    // has the name.
    static const IsamColumn* columnNamed(const IsamCursor* c, const char* name) {
        for (uint16_t n = 0; n < c->rowCount; ++n) {
            const IsamColumn* col = CursorColumn(c, n);
            if (col && std::string(col->name) == name) return col;
        }
        return nullptr;
    }
};

TEST_F(DatabaseTest, AContextOpensWithItsFilesCatalogAndLoginFlags) {
    std::string dir = dataDir("data", kUsers);
    // The flags follow the users text. In these rows seePrivate goes with bit 0x200 of the first
    // rights number, noPrivate is set where bit 0x100 is missing, and privateLoginZero is set
    // where private=0. ANNA, with 0x10f and private=1, therefore has all of them clear.
    struct Case {
        const char* user;
        const char* password;
        uint8_t defaultUser, seePrivate, noPrivate, privateZero;
    } cases[] = {{"klovud", "master", 1, 1, 0, 1},
                 {"anna", "anna", 0, 0, 0, 0},
                 {"vera", "vera", 0, 1, 0, 1},
                 {"ivan", "ivan", 0, 0, 1, 1}};
    for (const Case& c : cases) {
        // The counter covers the whole process, so the test looks at the change and not at the
        // absolute number.
        uint32_t before = CrmCountGet(CrmCounter::kOpenDatabases);
        IsamSession* s = begin(dir, c.user, c.password);
        ASSERT_NE(s, nullptr);
        IsamDatabase* db = nullptr;
        ASSERT_EQ(open(s, &db), 0) << c.user;
        EXPECT_TRUE(DatabaseIsLive(db, s));
        EXPECT_EQ(CrmCountGet(CrmCounter::kOpenDatabases), before + 1);
        EXPECT_EQ(db->session, s);
        EXPECT_EQ(db->files.session, s);
        EXPECT_STREQ(db->login.userId, s->login.userId);
        EXPECT_EQ(db->machineDbNumber, 77u);
        EXPECT_EQ(db->defaultUser, c.defaultUser) << c.user;
        EXPECT_EQ(db->seePrivate, c.seePrivate) << c.user;
        EXPECT_EQ(db->noPrivate, c.noPrivate) << c.user;
        EXPECT_EQ(db->privateLoginZero, c.privateZero) << c.user;
        EXPECT_GE(db->clientRecordSize, kClientBufferMinimum);
        EXPECT_EQ(db->oppDetailRecordSize, 500u);
        EXPECT_EQ(db->files.files[1].present, 1) << "PLRC.PEL";
        EXPECT_EQ(db->files.files[17].present, 0) << "the reserved file counts as absent";
        for (IsamOpenFile* f :
             {db->lockFile, db->userFieldFile, db->clientFile, db->counterFile, db->opportunityFile,
              db->oppDetailFile, db->strategyFile, db->teamFile})
            EXPECT_NE(f, nullptr);
        EXPECT_EQ(db->journal.journalFile, nullptr) << "journal off";
        // The open starts the identifier counters and probes the counter file's layout.
        EXPECT_EQ(db->clientCounter, 65000u);
        EXPECT_EQ(db->oppCounter, 65000u);
        EXPECT_NE(db->clientCounterDate[1], 0) << "today";
        EXPECT_EQ(s->counterLayout, 1u) << "a new counter file has no record of kind 10";
        // Tables are numbered from 0, so the count is one more than the last number.
        EXPECT_EQ(db->tableCount, DictView().lastTable + 1);

        EXPECT_EQ(DatabaseClose(s->databases, db), 0);
        // From here on db serves only as a value to look up and must not be followed.
        EXPECT_FALSE(DatabaseIsLive(db));
        EXPECT_EQ(CrmCountGet(CrmCounter::kOpenDatabases), before);
        EXPECT_EQ(DatabaseClose(s->databases, db), kDatabaseInvalid) << "closed twice";
    }
    IsamSession* s = begin(dir, "anna", "anna");
    // A block that was not opened through DatabaseOpen is in no list, so it is refused although
    // the pointer itself is valid.
    IsamDatabase foreign{};
    EXPECT_EQ(DatabaseClose(s->databases, &foreign), kDatabaseInvalid);
    EXPECT_EQ(DatabaseClose(s->databases, nullptr), kDatabaseInvalid);
    // A context of another session is not one of this session's.
    IsamSession* other = begin(dir, "vera", "vera");
    IsamDatabase* theirs = nullptr;
    ASSERT_EQ(open(other, &theirs), 0);
    // The list passed in decides: a live context is refused if it is not in that list, and it
    // stays open.
    EXPECT_EQ(DatabaseClose(s->databases, theirs), kDatabaseInvalid);
    EXPECT_TRUE(DatabaseIsLive(theirs, other));
}

// While a context opens, checks and keeps its files, one of the directory's files stays open
// from the first open on: the record manager then keeps the directory's store open and
// mapped, instead of opening it anew for each file.
TEST_F(DatabaseTest, AContextKeepsAFileOpenWhileItOpensTheOthers) {
    std::string dir = dataDir("data", kUsers);
    IsamSession* s = begin(dir, "klovud", "master");
    ASSERT_NE(s, nullptr);
    // Files open through the recorded calls, and the fewest there were after the first open.
    static int open = 0, fewest = 0, opens = 0;
    // The variables are static because the lambdas below have to convert to plain function
    // pointers and so cannot capture. Statics outlive one run of the test, hence the reset.
    open = opens = 0;
    // Starts above any count expected here, so the first successful open lowers it to the true
    // number.
    fewest = 1000;
    static auto count = [](uint16_t op, int16_t status) {
        // A failed call opens or closes nothing, so it leaves the counts alone.
        if (status != 0) return status;
        if (op == kBtrOpen) ++open, ++opens;
        if (op == kBtrClose) --open;
        // Measured after each successful call once the first open is done. A moment with no file
        // open would bring the minimum to 0.
        if (opens > 0 && open < fewest) fewest = open;
        return status;
    };
    BtrvEntryPoints before = BtrvSetEntryPoints(
        {[](uint16_t op, void* pb, void* data, uint32_t* len, void* key, uint8_t keyLen,
            int8_t keyNum) -> int16_t {
             return count(op, BTRCALL(op, pb, data, len, key, keyLen, keyNum));
         },
         [](uint16_t op, void* pb, void* data, uint32_t* len, void* key, uint8_t keyLen,
            int8_t keyNum, const uint8_t* clientId) -> int16_t {
             return count(op, BTRCALLID(op, pb, data, len, key, keyLen, keyNum, clientId));
         }});
    IsamDatabase* db = nullptr;
    int rc = DatabaseOpen(s, &s->databases, &db, &s->login);
    // Put back before anything is asserted: a fatal assertion leaves the test at once and would
    // keep the counting functions installed for later tests.
    BtrvSetEntryPoints(before);
    ASSERT_EQ(rc, 0);
    // Makes sure that the calls were really seen; with no opens recorded, fewest would still be
    // 1000 and the next check would prove nothing.
    EXPECT_GT(opens, 10);
    EXPECT_GE(fewest, 1);
}

TEST_F(DatabaseTest, OpenFailuresGiveTheirCodes) {
    // No such directory.
    std::string dir = dataDir("data", kUsers);
    IsamSession* s = begin(dir, "anna", "anna");
    // A copy, so that only this open sees the wrong directory and the session's login stays as it
    // was.
    IsamLoginBlock login = s->login;
    std::snprintf(login.dataDirectory, sizeof login.dataDirectory, "%s", tmp_.file("gone").c_str());
    // Any non-null address will do. It shows that a failed open sets the out pointer to null, and
    // it is not to be followed.
    IsamDatabase* db = reinterpret_cast<IsamDatabase*>(&login);
    EXPECT_EQ(DatabaseOpen(s, &s->databases, &db, &login), kDatabaseBadPath);
    EXPECT_EQ(db, nullptr);
    // A session that is not live.
    IsamSession stale{};
    IsamList* list = nullptr;
    EXPECT_EQ(DatabaseOpen(&stale, &list, &db, &login), -1104);
    EXPECT_EQ(list, nullptr);

    // A required file missing: nothing is left behind.
    std::string noUdf = dirWithout("noudf", kUsers, {"PLRX.PEL"});
    s = begin(noUdf, "anna", "anna");
    // This failure undoes the open completely: the out pointer is null and the session's list is
    // empty again, so the caller has nothing to close.
    EXPECT_EQ(open(s, &db), kDatabaseNoSuchDb);
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(IsamListCount(s->databases), 0);

    // The journal on without its file: the context stays until it is closed.
    std::string noJournal =
        dirWithout("nojournal", "system multiuser=1 machine=5 journal=1\nuser ANNA password=a\n",
                   {"PLRTRAN.PEL"});
    s = begin(noJournal, "anna", "a");
    ASSERT_NE(s, nullptr);
    // Unlike the other failures, this one returns a code together with a context. The caller has
    // to close it, or it stays in the session's list.
    EXPECT_EQ(open(s, &db), kJournalFileMissing);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(IsamListCount(s->databases), 1);
    EXPECT_EQ(DatabaseClose(s->databases, db), 0);
    EXPECT_EQ(IsamListCount(s->databases), 0);

    // With its file the journal context is set up.
    std::string journal = dataDir("journal",
                                  "system multiuser=1 machine=5 journal=1\n"
                                  "user ANNA password=a\n");
    s = begin(journal, "anna", "a");
    ASSERT_EQ(open(s, &db), 0);
    EXPECT_NE(db->journal.journalFile, nullptr);
    EXPECT_NE(db->journal.userFieldFile, nullptr);
    // The journal borrows the context's client file handle and record buffer, so both must outlive
    // its use and are not the journal's to free.
    EXPECT_EQ(db->journal.clientFile, db->clientFile);
    EXPECT_EQ(db->journal.clientRecord, db->clientRecord);
    EXPECT_EQ(db->journal.machineDbNumber, 5u);
    // The client id is a block of bytes and not a string, so it is compared over its full size.
    EXPECT_EQ(std::memcmp(db->journal.clientId, s->clientId, kBtrvClientIdSize), 0);
    EXPECT_STREQ(db->journal.userId, "ANNA");
}

TEST_F(DatabaseTest, ASessionHoldsAHundredContextsAndClosesThemAtItsEnd) {
    std::string dir = dataDir("data", kUsers);
    IsamSession* s = begin(dir, "anna", "anna");
    uint32_t before = CrmCountGet(CrmCounter::kOpenDatabases);
    std::vector<IsamDatabase*> dbs(kMaxDatabasesPerSession);
    // The loop variable is a reference, so each open fills its own place in the vector.
    for (IsamDatabase*& db : dbs) ASSERT_EQ(open(s, &db), 0);
    IsamDatabase* extra = nullptr;
    EXPECT_EQ(open(s, &extra), kDatabaseLimit);
    EXPECT_EQ(extra, nullptr);
    // A cursor in one of the contexts makes the session's end go down through all levels: context,
    // object and columns.
    IsamCursor* c = cursor(dbs[7], "Appointments");
    ASSERT_NE(c, nullptr);
    // Read with the cursor already open, so the session's end must bring it down by one.
    uint32_t cursors = CrmCountGet(CrmCounter::kOpenCursors);

    EXPECT_EQ(SessionEnd(s), 0);
    EXPECT_EQ(CrmCountGet(CrmCounter::kOpenDatabases), before);
    EXPECT_EQ(CrmCountGet(CrmCounter::kOpenCursors), cursors - 1);
    // The handle counts cover the process. This test has no other session, so they have to reach
    // zero.
    EXPECT_EQ(CrmHandleCount(CrmHandleKind::kDatabase), 0u);
    EXPECT_EQ(CrmHandleCount(CrmHandleKind::kObject), 0u);
    EXPECT_EQ(CrmHandleCount(CrmHandleKind::kColumn), 0u);
    // The cursor is gone by now, and its address is only looked up.
    EXPECT_FALSE(ObjectIsLive(c));
}

TEST_F(DatabaseTest, CursorsOpenOnTablesByNameWithTheirRights) {
    // Without PLRN.PEL the Notes table is still known but has no file to open.
    std::string dir = dirWithout("nonotes", kUsers, {"PLRN.PEL"});
    IsamDatabase* db = openDb(dir, "anna", "anna");
    ASSERT_NE(db, nullptr);
    IsamCursor* c = cursor(db, "aPPOINTMENTS");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(ObjectIsLive(c, db));
    EXPECT_EQ(c->kind, kObjectCursor);
    EXPECT_EQ(c->base, c);
    EXPECT_EQ(c->database, db);
    // The table is found in any case, while the cursor keeps the name as the caller spelled it.
    EXPECT_STREQ(c->tableName, "aPPOINTMENTS");
    EXPECT_EQ(c->table, 2);
    EXPECT_EQ(c->file, 5);
    EXPECT_EQ(c->rowCount, 25);
    EXPECT_EQ(c->permissions, 15);
    EXPECT_EQ(c->recordLength, 282u);
    EXPECT_NE(c->record, nullptr);
    EXPECT_NE(c->handle, nullptr);
    EXPECT_NE(c->id, 0u);
    // Each object has an id besides its address, and the context can find the object again from
    // it.
    EXPECT_EQ(ObjectFromId(db, c->id), c);
    // A read-only table keeps only the read right.
    IsamCursor* client = cursor(db, "Client");
    // ANNA's rights for tables are 15 throughout, so the reduction comes from the table and not
    // from the user.
    EXPECT_EQ(client->permissions, kPermRead);

    uint16_t objects = IsamListCount(db->objects);
    uint32_t cursors = CrmCountGet(CrmCounter::kOpenCursors);
    struct Case {
        const char* user;
        const char* password;
        const char* table;
        int rc;
    } cases[] = {
        {"anna", "anna", "NoSuchTable", kDatabaseNoSuchTable},
        {"anna", "anna", "", kDatabaseNoSuchTable},
        {"anna", "anna", "Related_Entries", kDatabaseNoSuchTable},  // not in group mode
        {"anna", "anna", "Notes", kDatabaseNoSuchTable},            // its file is missing
        {"ivan", "ivan", "Notes", kDatabaseAccessDenied},           // checked before the file
    };
    for (const Case& k : cases) {
        // ANNA's cases reuse the open context. IVAN needs his own, because rights are taken from
        // the login the context was opened with.
        IsamDatabase* d = std::string(k.user) == "anna" ? db : openDb(dir, k.user, k.password);
        uint16_t n = IsamListCount(d->objects);
        // Points at something non-null, so that the check below proves the failed open cleared it.
        IsamCursor* none = reinterpret_cast<IsamCursor*>(d);
        EXPECT_EQ(CursorOpen(d->session, d, k.table, 0, &none), k.rc) << k.table;
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(IsamListCount(d->objects), n) << "nothing appended";
    }
    EXPECT_EQ(IsamListCount(db->objects), objects);
    // A refused open must not use up a place under the process limit, or repeated failures would
    // in time block valid cursors.
    EXPECT_EQ(CrmCountGet(CrmCounter::kOpenCursors), cursors);

    // A context that is not live, or of another session, is refused.
    IsamDatabase fake{};
    IsamCursor* none = nullptr;
    // The session is live but the context was not opened; in the second call the context is live
    // but belongs to someone else. Both give the same code.
    EXPECT_EQ(CursorOpen(db->session, &fake, "Client", 0, &none), kDatabaseInvalid);
    IsamSession* other = begin(dir, "vera", "vera");
    EXPECT_EQ(CursorOpen(other, db, "Client", 0, &none), kDatabaseInvalid);
}

TEST_F(DatabaseTest, TheHundredAndFirstCursorOfTheProcessFails) {
    std::string dir = dataDir("data", kUsers);
    IsamDatabase* a = openDb(dir, "anna", "anna");
    IsamDatabase* b = openDb(dir, "vera", "vera");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The limit holds for the process, so a cursor left open elsewhere would make the loop below
    // fail early.
    ASSERT_EQ(CrmCountGet(CrmCounter::kOpenCursors), 0u);
    std::vector<IsamCursor*> open;
    // Odd numbers go to context a and even ones to b, 50 each, which shows that the limit is not
    // counted for each session or context. Every third cursor is on Hotlist.
    for (uint32_t i = 0; i < kMaxOpenCursors; ++i)
        open.push_back(cursor(i % 2 ? a : b, i % 3 ? "Address" : "Hotlist"));
    uint16_t objects = IsamListCount(b->objects);
    IsamCursor* extra = nullptr;
    EXPECT_EQ(CursorOpen(b->session, b, "Address", 0, &extra), kCursorLimit);
    EXPECT_EQ(extra, nullptr);
    // The refusal leaves no half-made object in the context's list.
    EXPECT_EQ(IsamListCount(b->objects), objects);
    // Catalog objects do not count.
    uint8_t record[kTableListRecordSize] = {};
    IsamCursor* list = nullptr;
    EXPECT_EQ(TableListOpen(b, record, sizeof record, &list), 0);

    // One closed makes room for one; closing it twice, or a foreign object, is refused.
    IsamCursor* gone = open[5];
    EXPECT_EQ(ObjectClose(gone->database->session, gone), 0);
    EXPECT_EQ(ObjectClose(a->session, gone), kObjectInvalid);
    IsamCursor foreign{};
    // Naming a live context is not enough: the object itself has to be one that was opened.
    foreign.database = a;
    EXPECT_EQ(ObjectClose(a->session, &foreign), kObjectInvalid);
    EXPECT_EQ(ObjectClose(a->session, nullptr), kObjectInvalid);
    // An object of one session is not closed through another.
    EXPECT_EQ(ObjectClose(b->session, open[1]), kObjectInvalid);
    // 99 cursors are open before this call and 100 after it, so the next one is refused again.
    EXPECT_EQ(CursorOpen(b->session, b, "Address", 0, &extra), 0);
    EXPECT_EQ(CursorOpen(b->session, b, "Address", 0, &extra), kCursorLimit);

    // Closing a context closes its cursors.
    EXPECT_EQ(DatabaseClose(a->session->databases, a), 0);
    // Context a had 49 cursors left and b has 51 with the extra one. Closing a leaves 51, which is
    // 100 / 2 + 1.
    EXPECT_EQ(CrmCountGet(CrmCounter::kOpenCursors), kMaxOpenCursors / 2 + 1);
    EXPECT_FALSE(ObjectIsLive(open[1]));
}

TEST_F(DatabaseTest, ColumnsAreDescribedFromTheDictionary) {
    std::string dir = dataDir("data", kUsers);
    // TrueDate shortens a date from 10 to 8 bytes in the row, and Mr_Ms changes the name of one
    // Client column. Both are options of the data source, so each case needs a new login.
    struct Case {
        std::string options;
        uint32_t dateLength;
        const char* mrMs;
    } cases[] = {{"", 10, "Mr/Ms"}, {"TrueDate=TRUE\nMr_Ms=true\n", 8, "Mr_Ms"}};
    for (const Case& k : cases) {
        IsamDatabase* db = openDb(dir, "anna", "anna", k.options);
        ASSERT_NE(db, nullptr);
        IsamCursor* c = cursor(db, "Appointments");
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(IsamListCount(c->columns), c->rowCount);
        // Columns lie in the row without gaps: each starts where the one before it ends, and the
        // sum of the lengths is the row length.
        uint32_t offset = 0;
        for (uint16_t n = 0; n < c->rowCount; ++n) {
            const IsamColumn* col = CursorColumn(c, n);
            ASSERT_NE(col, nullptr);
            EXPECT_TRUE(ColumnIsLive(col, c));
            EXPECT_EQ(col->owner, c);
            EXPECT_EQ(col->number, n);
            EXPECT_EQ(col->rowOffset, offset) << col->name;
            EXPECT_EQ(col->writePosition, col->storageOffset);
            offset += col->length;
        }
        EXPECT_EQ(c->rowLength, offset);
        const IsamColumn* date = columnNamed(c, "App_Date");
        const IsamColumn* time = columnNamed(c, "App_Time");
        const IsamColumn* owner = columnNamed(c, "Owner_Id");
        ASSERT_TRUE(date && time && owner);
        EXPECT_EQ(date->type, kDrmDate);
        EXPECT_EQ(date->length, k.dateLength);
        EXPECT_EQ(date->storageType, 1);
        // The offset in the stored record is 20 under both settings: the date option changes the
        // row given to the caller and not the file's layout.
        EXPECT_EQ(date->storageOffset, 20u);
        EXPECT_EQ(time->type, kDrmTime);
        EXPECT_EQ(time->length, 11u);
        EXPECT_EQ(owner->storageLength, 12u);
        EXPECT_EQ(owner->defaultKind, 3);
        EXPECT_EQ(owner->validation, 17);
        EXPECT_EQ(owner->flags, 14);
        IsamCursor* client = cursor(db, "Client");
        EXPECT_NE(columnNamed(client, k.mrMs), nullptr) << k.mrMs;

        // Taken before the close, so that its address can be looked up afterwards; columns go with
        // their cursor.
        const IsamColumn* first = CursorColumn(c, 0);
        EXPECT_EQ(ObjectClose(db->session, c), 0);
        EXPECT_FALSE(ColumnIsLive(first));
    }
}

TEST_F(DatabaseTest, CategoryAndCombinedTablesTakeTheirColumnsFromTheCombinedTables) {
    std::string dir = dataDir("data", kUsers);
    IsamDatabase* db = openDb(dir, "anna", "anna");
    ASSERT_NE(db, nullptr);
    // Two category entries put in place as the catalog builds them.
    const uint16_t last = DictView().lastTable;
    // Room for tables 0 to last plus the two new ones, which is last + 3 entries. It comes from
    // CrmAlloc because the array it replaces is released with CrmFree.
    TableEntry* grown = static_cast<TableEntry*>(CrmAlloc(sizeof(TableEntry) * (last + 3)));
    std::memcpy(grown, db->tables, sizeof(TableEntry) * db->tableCount);
    // CrmFree wants the address of a void pointer and clears that variable, so db->tables still
    // has to be set separately.
    void* old = db->tables;
    CrmFree(&old);
    db->tables = grown;
    TableEntry kinds[2] = {};
    std::snprintf(kinds[0].name, sizeof kinds[0].name, "U_Region");
    kinds[0].category = {100, 0, kCategoryList, kCategoryOwnerClient, 7};
    std::snprintf(kinds[1].name, sizeof kinds[1].name, "U_Note");
    kinds[1].category = {101, 60, kCategoryText, kCategoryOwnerClient, 7};
    for (uint16_t i = 0; i < 2; ++i) {
        TableEntry& e = grown[last + 1 + i];
        // Copies the whole entry, so the fields that follow must be set after it or they would be
        // overwritten with zeros.
        e = kinds[i];
        e.tableNumber = static_cast<uint16_t>(last + 1 + i);
        e.file = grown[last].file;
        e.tableFlags = grown[last].tableFlags;
        e.rights = 15;
        e.columnCount = 5;
    }
    // Two columns for the owner and one for each of the two categories make the 4 that the
    // combined cursor below reports.
    grown[last].columnCount = 4;
    // Must match the grown array; otherwise the two new names would lie outside the range the
    // context knows.
    db->tableCount = static_cast<uint16_t>(last + 3);

    IsamCursor* region = cursor(db, "U_Region");
    ASSERT_NE(region, nullptr);
    std::vector<std::string> names;
    for (uint16_t n = 0; n < region->rowCount; ++n) names.push_back(CursorColumn(region, n)->name);
    // Four fixed columns come first, and the value column, number 4, takes the name of the
    // category's table.
    EXPECT_EQ(names, (std::vector<std::string>{"Client_Id", "Contact_Number", "Type_Id", "Code_Id",
                                               "U_Region"}));
    const IsamColumn* value = CursorColumn(region, 4);
    EXPECT_EQ(value->type, kDrmVarChar) << "a list shows as text";
    // The list category was given a length of 0, so the value column keeps its stored length,
    // whereas the text category below brings its own 60.
    EXPECT_EQ(value->length, value->storageLength);
    EXPECT_EQ(value->storageType, 12);
    EXPECT_EQ(value->category.code, 100);
    // The category is attached to the value column; the first owner column carries code 0.
    EXPECT_EQ(CursorColumn(region, 0)->category.code, 0);

    IsamCursor* note = cursor(db, "U_Note");
    EXPECT_EQ(CursorColumn(note, 4)->length, 60u) << "text takes the category's length";
    EXPECT_EQ(CursorColumn(note, 4)->storageType, 11);

    // The combined client table: the owner's id and number, then one column per category.
    IsamCursor* combined = cursor(db, "Combined_Client_User_Fields");
    ASSERT_EQ(combined->rowCount, 4);
    EXPECT_STREQ(CursorColumn(combined, 1)->name, "Contact_Number");
    EXPECT_STREQ(CursorColumn(combined, 2)->name, "U_Region");
    EXPECT_STREQ(CursorColumn(combined, 3)->name, "U_Note");
    // In the combined table each value column carries the code of its own category, so the two can
    // be told apart within one row.
    EXPECT_EQ(CursorColumn(combined, 3)->category.code, 101);
}

TEST_F(DatabaseTest, CatalogObjectsFillTheirRecords) {
    std::string dir = dataDir("data", kUsers);
    IsamDatabase* db = openDb(dir, "anna", "anna");
    ASSERT_NE(db, nullptr);
    IsamCursor* c = cursor(db, "Appointments");
    ASSERT_NE(c, nullptr);

    // Reads the first n 32-bit numbers of a record, so that a whole record can be compared at
    // once.
    auto fields = [](const uint8_t* record, size_t n) {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < n; ++i) out.push_back(rdU32(record + 4 * i));
        return out;
    };
    uint8_t record[64];
    IsamCursor* object = nullptr;

    // The fill shows which bytes the opener leaves alone. The first number gives the size as 28,
    // seven numbers, but the seventh still holds the fill after the call.
    std::memset(record, 0xAB, sizeof record);
    // One byte too few is refused, which makes the record size an exact lower bound for the
    // buffer.
    EXPECT_EQ(TableListOpen(db, record, kTableListRecordSize - 1, &object), kDatabaseBufferSmall);
    ASSERT_EQ(TableListOpen(db, record, kTableListRecordSize, &object), 0);
    EXPECT_EQ(fields(record, 7), (std::vector<uint32_t>{28, object->id, 1, 2, 3, 4, 0xABABABAB}));
    EXPECT_EQ(object->kind, kObjectTableList);
    EXPECT_EQ(object->rowCount, db->tableCount);
    EXPECT_EQ(object->columns, nullptr);
    EXPECT_EQ(ObjectFromId(db, object->id), object);

    ASSERT_EQ(TypeInfoListOpen(db, record, kTypeInfoRecordSize, &object), 0);
    EXPECT_EQ(fields(record, 11),
              (std::vector<uint32_t>{44, object->id, 9, 1, 2, 5, 6, 7, 8, 9, 11}));
    EXPECT_EQ(object->kind, kObjectTypeInfoList);
    EXPECT_EQ(object->rowCount, 9);

    EXPECT_EQ(ColumnListOpen(c, record, kColumnListRecordSize - 1, &object), kDatabaseBufferSmall);
    ASSERT_EQ(ColumnListOpen(c, record, kColumnListRecordSize, &object), 0);
    EXPECT_EQ(fields(record, 13),
              (std::vector<uint32_t>{52, object->id, 25, 2, 1, 3, 4, 6, 7, 8, 9, 11, 12}));
    IsamCursor* columns = object;
    EXPECT_EQ(columns->kind, kObjectColumnList);
    EXPECT_EQ(columns->base, c);
    ASSERT_EQ(IsamListCount(columns->columns), 25);
    // The list holds descriptors of its own with the same content, so it can go on after the
    // cursor and its columns are closed.
    EXPECT_NE(CursorColumn(columns, 3), CursorColumn(c, 3)) << "its own copies";
    EXPECT_STREQ(CursorColumn(columns, 3)->name, CursorColumn(c, 3)->name);

    // Appointments has keys of 2, 4, 4 and 3 segments.
    struct Case {
        const char* index;
        uint32_t rows;
    } cases[] = {{nullptr, 13}, {"", 13}, {"2", 4}, {"4", 3}, {"9", 0}, {"x", 0}};
    // Without an index name the rows are the segments of all keys, 2 + 4 + 4 + 3 = 13. Names are
    // key numbers from 1, so "2" gives 4 rows and "4" gives 3. An unknown name is no error: the
    // list opens with 0 rows.
    for (const Case& k : cases) {
        ASSERT_EQ(IndexListOpen(c, k.index, record, kIndexListRecordSize, &object), 0);
        EXPECT_EQ(fields(record, 9),
                  (std::vector<uint32_t>{36, object->id, k.rows, 1, 2, 3, 4, 5, 6}))
            << (k.index ? k.index : "none");
        EXPECT_EQ(object->base, c);
        EXPECT_EQ(object->rowCount, k.rows);
    }
    // Opening an index list also changes the cursor it is made from: its key count is filled in
    // and its key position set to the start.
    EXPECT_EQ(c->keyCount, 4) << "the index list makes the cursor's indexes known";
    EXPECT_EQ(c->currentKey, 0);
    EXPECT_EQ(c->currentSegment, kNoSegment);

    EXPECT_EQ(TableStatsGet(c, record, kTableStatsRecordSize - 1), kDatabaseBufferSmall);
    ASSERT_EQ(TableStatsGet(c, record, kTableStatsRecordSize), 0);
    EXPECT_EQ(fields(record, 3), (std::vector<uint32_t>{12, 0, 0}));

    // Catalog openers take live cursors only; a list whose cursor closed loses its base.
    EXPECT_EQ(ColumnListOpen(columns, record, sizeof record, &object), kObjectInvalid);
    EXPECT_EQ(ObjectClose(db->session, c), 0);
    // The list itself stays open, but its link to the closed cursor is cleared so that it cannot
    // lead to freed memory.
    EXPECT_EQ(columns->base, nullptr);
    // The closed cursor is recognised by its address alone, even though the buffer would be large
    // enough.
    EXPECT_EQ(IndexListOpen(c, nullptr, record, sizeof record, &object), kObjectInvalid);
    EXPECT_EQ(TableStatsGet(c, record, sizeof record), kObjectInvalid);
    // A list without its base can still be closed in the usual way.
    EXPECT_EQ(ObjectClose(db->session, columns), 0);
    IsamList* databases = db->session->databases;
    // Also closes the table, type-info and index lists that the test left open, as the handle
    // count of zero at the end shows.
    EXPECT_EQ(DatabaseClose(databases, db), 0);
    EXPECT_EQ(TableListOpen(db, record, sizeof record, &object), kDatabaseInvalid);
    EXPECT_EQ(TypeInfoListOpen(db, record, sizeof record, &object), kDatabaseInvalid);
    EXPECT_EQ(CrmHandleCount(CrmHandleKind::kObject), 0u);
}

}  // namespace
