// The engine statement record: the engine part of the statement options as a table, the
// table-password lookups (own list first, then the connection's), the reset of a compiled
// statement (twice), the defaults copied at allocation and the read-only check.
#include "compiler/statement.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "odbc/statement.h"
#include "tests/odbc/odbc_fixture.h"
#include "values/type_table.h"

namespace {

// Collects the message numbers in record order, so a comparison checks both which messages were
// raised and that there were no others.
std::vector<uint32_t> ids(const Statement* s) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < rcListCount(s->diag.records); ++i)
        out.push_back(static_cast<rcDiagRecord*>(rcListAt(s->diag.records, i))->messageId);
    return out;
}

class EngineStatementTest : public ConnectionFixture {
protected:
    void SetUp() override {
        ConnectionFixture::SetUp();
        // The state is set by hand after the base set-up, because the tests need a connection that
        // counts as connected but run no connect themselves.
        con->state = kConConnected;
    }
    void TearDown() override {
        // Dropping a statement has to take it off the connection's list, or this loop would not
        // end. That is why it always takes entry 0 instead of counting up. The list stores
        // pointers to statements, hence the extra dereference.
        while (rcListCount(con->statements) > 0)
            EXPECT_EQ(
                rcApiFreeStmt(*static_cast<Statement**>(rcListAt(con->statements, 0)), SQL_DROP),
                SQL_SUCCESS);
        // Takes the address of the list pointer. The list hangs on the connection, so it has to go
        // before the base class tears that down.
        rcDrsFreePasswordList(&con->engineOptions.tablePasswords);
        ConnectionFixture::TearDown();
    }
    Statement* alloc() {
        SQLHSTMT h = nullptr;
        // An EXPECT, since ASSERT macros cannot be used in a function that returns a value. If the
        // allocation fails and leaves the handle unset, the caller gets null and has to check for
        // it.
        EXPECT_EQ(rcApiAllocStmt(con, &h), SQL_SUCCESS);
        return static_cast<Statement*>(h);
    }
};

TEST_F(EngineStatementTest, StatementOptionsAsATable) {
    // The password option takes an address passed as an integer, so the text must stay valid
    // during the call.
    static const char kEntry[] = "Company,pw";
    const struct {
        SQLUSMALLINT option;
        SQLULEN value;
        int16_t result;
        uint32_t message;  // 0: none
    } cases[] = {
        {SQL_QUERY_TIMEOUT, 5, -1, 5160},
        {SQL_ASYNC_ENABLE, 0, -1, 5160},
        {SQL_CURSOR_TYPE, 0, -1, 5160},
        {SQL_CONCURRENCY, 1, -1, 5160},
        {SQL_KEYSET_SIZE, 0, -1, 5160},
        {SQL_ROWSET_SIZE, 1, -1, 5160},
        {SQL_SIMULATE_CURSOR, 0, -1, 5160},
        {SQL_RETRIEVE_DATA, 1, -1, 5160},
        {SQL_USE_BOOKMARKS, 0, -1, 5160},
        {SQL_MAX_ROWS, 10, 0, 0},
        {SQL_NOSCAN, 0, 0, 0},
        {SQL_NOSCAN, SQL_NOSCAN_ON, -1, 5160},
        {SQL_BIND_TYPE, 0, 0, 0},
        {SQL_BIND_TYPE, 24, -1, 5160},
        {SQL_MAX_LENGTH, 1000, 0, 0},
        {kStmtOptTablePassword, 0, -1, 5160},
        {kStmtOptTablePassword, reinterpret_cast<SQLULEN>(kEntry), 0, 0},
        {kStmtOptKeepTablesOpen, 1, 0, 0},
        {kStmtOpt1173, 77, 0, 0},
        {4711, 3, 0, 0},
    };
    Statement* s = alloc();
    ASSERT_NE(s, nullptr);
    for (const auto& c : cases) {
        // Clearing first ties the messages to the current option. Refusals pair -1 with 5160. Some
        // options depend on the value: SQL_BIND_TYPE takes 0 but refuses 24. The unknown option
        // 4711 is accepted without a message.
        rcClearErrors(nullptr, nullptr, s);
        EXPECT_EQ(rcDrsSetStmtOption(s, c.option, c.value, nullptr), c.result) << c.option;
        EXPECT_EQ(ids(s), c.message ? std::vector<uint32_t>{c.message} : std::vector<uint32_t>{})
            << c.option;
    }
    // Of the two password cases only the one with an entry counts; the null address was refused
    // and added nothing.
    EXPECT_EQ(rcListCount(s->engine.tablePasswords), 1u);
    EXPECT_EQ(s->option1173, 77u);

    SQLUINTEGER flag = 9;
    EXPECT_EQ(rcDrsGetStmtOption(s, kStmtOptKeepTablesOpen, &flag), 0);
    EXPECT_EQ(flag, 1u);
    // The value 2 is accepted but reads back as 0, so this option does not treat every nonzero
    // value as on.
    EXPECT_EQ(rcDrsSetStmtOption(s, kStmtOptKeepTablesOpen, 2, nullptr), 0);
    EXPECT_EQ(rcDrsGetStmtOption(s, kStmtOptKeepTablesOpen, &flag), 0);
    EXPECT_EQ(flag, 0u);
    // The 9 is a marker: the call reports success yet leaves the output alone, so a caller cannot
    // rely on the return value to know that it was filled.
    flag = 9;
    EXPECT_EQ(rcDrsGetStmtOption(s, kStmtOpt1171, &flag), 0);
    EXPECT_EQ(flag, 9u);  // only 1153 is answered here

    // 1172 sets and clears both flags; 1171 never touches the 1172 flag.
    EXPECT_EQ(rcDrsSetStmtOption(s, kStmtOpt1172, 5, nullptr), 0);
    // The value 5 is stored as 1 in each flag, which makes the sum 2. The checks below show them
    // separately as 0 and 1 once 1171 is cleared.
    EXPECT_EQ(s->option1171 + s->option1172, 2u);
    EXPECT_EQ(rcDrsSetStmtOption(s, kStmtOpt1171, 0, nullptr), 0);
    EXPECT_EQ(s->option1171, 0u);
    EXPECT_EQ(s->option1172, 1u);
    EXPECT_EQ(rcDrsSetStmtOption(s, kStmtOpt1172, 0, nullptr), 0);
    EXPECT_EQ(s->option1171 + s->option1172, 0u);
}

TEST_F(EngineStatementTest, PasswordsComeFromTheStatementFirstThenTheConnection) {
    ASSERT_EQ(rcDrsAddTablePassword(&con->engineOptions.tablePasswords, "Company,conpw"), 0);
    ASSERT_EQ(rcDrsAddTablePassword(&con->engineOptions.tablePasswords, "People,people"), 0);
    ASSERT_EQ(rcDrsAddTablePassword(&con->engineOptions.tablePasswords, "Notes,notes"), 0);
    Statement* a = alloc();
    Statement* b = alloc();
    ASSERT_TRUE(a && b);
    // Each statement starts with no list of its own: none shares the connection's.
    EXPECT_EQ(a->engine.tablePasswords, nullptr);
    // The add gets the address of a null pointer and creates the list itself. Names match
    // regardless of case, so the second entry replaces "first" with "own", and with Notes the
    // count is 2, not 3.
    EXPECT_EQ(rcDrsAddTablePassword(&a->engine.tablePasswords, "company,first"), 0);
    EXPECT_EQ(rcDrsAddTablePassword(&a->engine.tablePasswords, "COMPANY,own"), 0);
    EXPECT_EQ(rcDrsAddTablePassword(&a->engine.tablePasswords, "Notes"), 0);
    EXPECT_EQ(rcListCount(a->engine.tablePasswords), 2u);
    EXPECT_NE(a->engine.tablePasswords, con->engineOptions.tablePasswords);

    // One byte more than the longest password, for the terminating NUL.
    char pw[kTablePasswordMax + 1];
    EXPECT_EQ(rcDrsFindTablePassword(a, "Company", pw), 0u);  // the storage layer uses none
    // Without this flag the lookup above returned 0 although both lists had an entry for Company.
    // It is set on both statements so that the cases below differ only in their lists.
    a->storage.flags |= kDrmFlagItem104;
    b->storage.flags |= kDrmFlagItem104;
    const struct {
        Statement* stmt;
        const char* table;
        uint32_t found;
        const char* password;
    } cases[] = {
        {a, "company", 1, "own"},    // the statement's own entry, replaced in other case
        {a, "People", 1, "people"},  // not in its own list: the connection's
        {a, "Notes", 0, ""},         // its own entry has no comma: no password at all
        {a, "Activity", 0, ""},      // nowhere
        {b, "Company", 1, "conpw"},  // another statement sees only the connection's
    };
    for (const auto& c : cases) {
        // The old content shows that a miss empties the buffer instead of leaving the previous
        // password in it. The Notes case also shows that an own entry without a password ends the
        // search: the connection's "notes" is not used.
        std::strcpy(pw, "stale");
        EXPECT_EQ(rcDrsFindTablePassword(c.stmt, c.table, pw), c.found) << c.table;
        EXPECT_STREQ(pw, c.password) << c.table;
    }
    // A password is cut to 14 characters.
    EXPECT_EQ(rcDrsAddTablePassword(&b->engine.tablePasswords, "Team,abcdefghijklmnopqrst"), 0);
    // Twenty letters went in and the first fourteen, a to n, come out. The name is again found in
    // another case.
    EXPECT_EQ(rcDrsFindTablePassword(b, "TEAM", pw), 1u);
    EXPECT_STREQ(pw, "abcdefghijklmn");
}

TEST_F(EngineStatementTest, ResetReleasesTheCompiledStatementAndASecondResetDoesNothing) {
    Statement* s = alloc();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(rcDrsAddTablePassword(&s->engine.tablePasswords, "Company,pw"), 0);
    // Kept to show later that the reset leaves this pool alone, unlike the query and plan pools.
    const uint32_t valuePool = s->valuePool;
    // What a prepare leaves behind.
    s->kind = kKindUpdate;
    s->prepareState = kPreparePlanned;
    s->queryPool = rcPoolCreate();
    s->planPool = rcPoolCreate();
    // Allocating from both pools gives them something to release, so that a block count of 0 after
    // the reset means more than an untouched pool.
    ASSERT_NE(rcPoolAlloc(s->queryPool, 100), nullptr);
    ASSERT_NE(rcPoolAlloc(s->planPool, 100), nullptr);
    ASSERT_EQ(rcStmtPoolCreate(&s->stringPool), 0);
    s->parsePool = rcMemPoolCreate(0);
    s->scratchPool = rcMemPoolCreate(881);
    s->resultColumns = rcListCreate(3, sizeof(ResultColumn), 0, 0);
    s->paramDescs = rcListCreate(3, 16, 0, 0);
    s->selfRefColumns = rcListCreate(3, sizeof(uintptr_t), 1, 0);
    // Comes from `rcAlloc` because the reset takes over releasing it; a stack or static buffer
    // would not do here.
    s->prepareHint = static_cast<uintptr_t*>(rcAlloc(64));
    s->paramCount = 2;
    s->usePath = "/data/crm/";
    s->sqlText = "UPDATE Company SET a = 1";
    // The reset sets the fields to 0, so the old handles are needed to ask whether the pools
    // themselves were emptied.
    const uint32_t queryPool = s->queryPool, planPool = s->planPool;

    // The second pass starts from the cleared statement and must meet the same checks, so the
    // reset has to cope with null pointers and zero handles without releasing anything twice.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(rcDrsResetStmt(s), 0) << pass;
        EXPECT_EQ(s->kind, kKindNone);
        EXPECT_EQ(s->prepareState, kPrepareNone);  // the prepared state goes with the reset
        EXPECT_EQ(s->queryPool, 0u);
        EXPECT_EQ(s->planPool, 0u);
        EXPECT_EQ(rcPoolBlockCount(queryPool), 0u);
        EXPECT_EQ(rcPoolBlockCount(planPool), 0u);
        EXPECT_EQ(s->stringPool, nullptr);
        EXPECT_EQ(s->parsePool, nullptr);
        EXPECT_EQ(s->scratchPool, nullptr);
        EXPECT_EQ(s->resultColumns, nullptr);
        EXPECT_EQ(s->paramDescs, nullptr);
        EXPECT_EQ(s->selfRefColumns, nullptr);
        EXPECT_EQ(s->prepareHint, nullptr);
        EXPECT_EQ(s->paramCount, 0u);
        EXPECT_TRUE(s->usePath.empty());
        EXPECT_TRUE(s->sqlText.empty());
        // What lives from allocation to drop stays.
        EXPECT_EQ(s->valuePool, valuePool);
        EXPECT_EQ(rcListCount(s->engine.tablePasswords), 1u);
        EXPECT_EQ(s->state, kStmtAllocated);
    }
}

TEST_F(EngineStatementTest, AllocationCopiesDecimalDefaultsFromTheTypeTable) {
    const struct {
        std::vector<int16_t> listed;
        uint16_t precision, scale;
    } cases[] = {
        {{SQL_CHAR, SQL_NUMERIC, SQL_DECIMAL}, 74, 37},
        {{SQL_CHAR, SQL_NUMERIC}, 10, 0},  // NUMERIC's default precision; no scale of its own
        {{SQL_CHAR, SQL_INTEGER}, 0, 0},
    };
    // The connection is pointed at vectors that live for one round of the loop, so the original
    // pointers and counts must be back before the fixture tears the connection down.
    TypeTableRow* saved = con->typeTable;
    TypeMapEntry* savedMap = con->typeMap;
    uint32_t savedRows = con->typeTableRows, savedMapCount = con->typeMapCount;
    for (const auto& c : cases) {
        std::vector<TypeTableRow> rows(c.listed.size());
        std::vector<TypeMapEntry> map(c.listed.size());
        // Row and map entry with the same index describe the same type. Only the type is filled
        // in, so the cases differ just in which types are listed: with DECIMAL present the result
        // is 74 and 37 even though NUMERIC stands before it.
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i].sqlType = c.listed[i];
            map[i].sqlType = static_cast<uint16_t>(c.listed[i]);
        }
        con->typeTable = rows.data();
        con->typeMap = map.data();
        con->typeTableRows = con->typeMapCount = static_cast<uint32_t>(rows.size());
        // Allocated anew in each round, since the defaults are taken at allocation, after the
        // tables are in place.
        Statement* s = alloc();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->decimalPrecision, c.precision) << c.listed.size();
        EXPECT_EQ(s->decimalScale, c.scale) << c.listed.size();
        // Dropped while the vectors are still alive, so no statement outlasts the table it was
        // allocated with.
        EXPECT_EQ(rcApiFreeStmt(s, SQL_DROP), SQL_SUCCESS);
    }
    con->typeTable = saved;
    con->typeMap = savedMap;
    con->typeTableRows = savedRows;
    con->typeMapCount = savedMapCount;
}

TEST_F(EngineStatementTest, ReadOnlyConnectionsRefuseChanges) {
    Statement* s = alloc();
    ASSERT_NE(s, nullptr);
    // Returns 1 when changes are allowed, and then raises no message; a refusal returns 0 and adds
    // 5127.
    EXPECT_EQ(rcDrsCheckWritable(s), 1u);
    EXPECT_TRUE(ids(s).empty());
    con->accessMode = SQL_MODE_READ_ONLY;
    // The statement was allocated before the mode changed and is refused all the same, so the
    // check reads the connection's current mode rather than a copy.
    EXPECT_EQ(rcDrsCheckWritable(s), 0u);
    EXPECT_EQ(ids(s), std::vector<uint32_t>{5127});
    con->accessMode = SQL_MODE_READ_WRITE;
}

}  // namespace
