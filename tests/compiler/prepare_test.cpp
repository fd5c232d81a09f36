// The prepare pipeline on a connection to the real CRM layer: statement kinds and the
// capability check, the per-kind stages with their read-only refusals, the failure paths
// (tables closed, pools freed), the success, USE and switch paths, the SQLPrepare length
// check, and the native-SQL translation with its quoting and truncation. The stages later
// parts of the engine build are replaced by small scripted ones over a hand-made parse tree.
#include "compiler/prepare.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "compiler/native_sql.h"
#include "compiler/statement.h"
#include "odbc/connect.h"
#include "odbc/environment.h"
#include "odbc/statement.h"
#include "odbc/tam/tam.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "tests/crm/crm_test_env.h"
#include "tests/odbc/connected_env.h"
#include "tests/odbc/odbc_fixture.h"

namespace {

// A node of a hand-made tree: kind, text, resolved column word, children.
struct NodeShape {
    // Members have defaults, so a test writes just the leading values it needs, such as a kind
    // alone for a leaf.
    uint16_t kind;
    const char* text = "";
    uintptr_t attr1 = 0;
    std::vector<NodeShape> children = {};
};

// Builds one sibling chain and, by recursion, the chains below it; an empty vector gives null. The
// text pointers are not copied, so the strings must outlive the tree.
ParseNode* build(BlockPool* pool, const std::vector<NodeShape>& chain) {
    ParseNode* first = nullptr;
    ParseNode* last = nullptr;
    for (const NodeShape& shape : chain) {
        // The pool hands out raw memory, so the node is constructed in place. It is released with
        // the pool and not one by one.
        auto* node = new (rcMemPoolAlloc(pool, sizeof(ParseNode))) ParseNode();
        node->kind = shape.kind;
        node->text = shape.text;
        node->attr1 = shape.attr1;
        node->child = build(pool, shape.children);
        // The parent link is set on the first child alone; later siblings get there by way of
        // prev.
        if (node->child) node->child->parent = node;
        if (last) {
            last->next = node;
            node->prev = last;
        } else {
            first = node;
        }
        last = node;
    }
    return first;
}

// What the scripted stages do, and what they saw.
struct Script {
    // The tree is rebuilt from this shape on each parse, so one script can serve several prepares.
    std::vector<NodeShape> tree;  // the forest the parse hands back
    bool semOpensTable = false;
    int16_t sem = 0, compile = 0, prep = 0;  // results; a failure posts 11405
    bool compileWarns = false;
    // The counters run on over all prepares of a test, until SetUp replaces the script.
    int semCalls = 0, prepCalls = 0;
    TamSession* session = nullptr;
    std::string dir;
    IsamDatabase* opened = nullptr;
    // Baseline for deciding whether a prepare closed what it opened.
    uint16_t referencesBefore = 0;  // of the opened table's shared open, before the open
};
// The stage functions take no context argument, so they share their script through this global.
Script gScript;

// Passes the scripted result through and posts a diagnostic for a failure, as the pipeline's
// caller expects both a negative result and a message.
int16_t answer(Statement* stmt, int16_t result) {
    if (result < 0) rcStmtAddError(stmt, 11405, 0, nullptr);
    return result;
}

// Ignores the text: the statement is whatever the script's tree says. The new pool passes to the
// caller along with the root built in it.
int16_t fakeParse(Statement*, const char*, ParseNode** root, BlockPool** pool) {
    *pool = rcMemPoolCreate(0);
    *root = build(*pool, gScript.tree);
    return 0;
}
int16_t fakeNothing(Statement*) { return 0; }
// Stands for the semantic check and, if asked, does a real table open, so that the clean-up paths
// have something to close.
int16_t fakeSem(Statement* stmt) {
    ++gScript.semCalls;
    if (gScript.semOpensTable) {
        TableRefInfo ref{};
        ref.kind = kTableRefBase;
        ref.session = gScript.session;
        EXPECT_EQ(TamOpenCursor(gScript.session, nullptr, gScript.dir.c_str(), "Company", 0, 0, 0,
                                &ref.cursor),
                  0);
        // The expectation above does not stop the function on failure, so a null cursor is handled
        // here.
        gScript.opened = ref.cursor ? ref.cursor->table : nullptr;
        // The count is read after the open and includes it, so one is taken off: a count of 3 now
        // means 2 before.
        gScript.referencesBefore =
            static_cast<uint16_t>(TamTableReferences(gScript.session, gScript.opened) - 1);
        // The cursor is recorded in the statement's table list even when the stage goes on to
        // fail, which gives the failure path a way to find and close it.
        EXPECT_EQ(rcListAppend(stmt->tableRefs, &ref), kListOk);
    }
    return answer(stmt, gScript.sem);
}
// Allocates before it answers, so even a scripted failure leaves pools, a block and a column list
// for the pipeline to release.
int16_t fakeCompile(Statement* stmt) {
    stmt->planPool = rcPoolCreate();
    stmt->queryBlock = static_cast<QueryBlock*>(rcPoolAlloc(stmt->planPool, 64));
    stmt->resultColumns = rcListCreate(3, sizeof(ResultColumn), 0, 0);
    // One empty column, which the success case later finds as a resultColumnCount of 1.
    rcListAppendNew(stmt->resultColumns);
    stmt->scratchPool = rcMemPoolCreate(881);
    // Posted without a failing result, to show how a warning alone changes what the prepare
    // returns.
    if (gScript.compileWarns) rcStmtAddError(stmt, 5171, 0, "a warning");
    return answer(stmt, gScript.compile);
}
// Shared by all the change, view and procedure stages, so prepCalls tells whether such a stage was
// reached but not which one.
int16_t fakePrep(Statement* stmt) {
    ++gScript.prepCalls;
    return answer(stmt, gScript.prep);
}

PrepareStages scriptedStages() {
    // Starting from the built stages keeps any stage not replaced below in its real form.
    PrepareStages s = rcDrsBuiltStages();
    s.parse = fakeParse;
    s.exprInit = s.filterProgramCreate = fakeNothing;
    s.semCheckSelect = fakeSem;
    s.compileQuery = fakeCompile;
    s.insertPrep = s.updatePrep = s.deletePrep = fakePrep;
    s.createIndexPrep = s.createTablePrep = s.dropIndexPrep = fakePrep;
    s.viewStatement = s.procedurePrep = fakePrep;
    s.viewCheck = fakeNothing;
    return s;
}

const std::string kUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

class PrepareTest : public ConnectedEnv {
protected:
    void SetUp() override {
        // Calls the CRM base's set-up directly and then connects with this file's own user text.
        CrmTestEnv::SetUp();
        connect(kUsers, "Prep");
        // The fresh script must come before the session and directory are filled in, because the
        // assignment wipes every field.
        gScript = Script{};
        gScript.session = con->session;
        gScript.dir = dir;
        stages = scriptedStages();
        // The table of stages is a member and thus lives as long as the test; the former one is
        // kept for TearDown.
        previous = rcDrsSetPrepareStages(&stages);
    }
    void TearDown() override {
        // The former stages return first, so the pipeline no longer points into this fixture once
        // it is gone.
        rcDrsSetPrepareStages(previous);
        ConnectedEnv::TearDown();
    }
    // Prepares a statement whose tree is a root of that kind over the children.
    int16_t prepare(uint16_t root, std::vector<NodeShape> children = {}) {
        // Diagnostics of an earlier prepare are cleared, so a test reads exactly what this one
        // reported. The text is arbitrary, since fakeParse does not look at it.
        rcClearErrors(nullptr, con, stmt);
        gScript.tree = {NodeShape{root, "", 0, std::move(children)}};
        return rcDrsPrepare(stmt, "some text");
    }
    uint16_t tableReferences() const { return TamTableReferences(con->session, gScript.opened); }
    // Nothing of a failed prepare is left but its query pool.
    void expectNothingOpen(const char* what) {
        // Compared with the count before the open and not with zero, as the table's open is shared
        // and others may hold it.
        EXPECT_EQ(tableReferences(), gScript.referencesBefore) << what;
        EXPECT_EQ(stmt->parsePool, nullptr) << what;
        EXPECT_EQ(stmt->parseRoot, nullptr) << what;
        EXPECT_EQ(stmt->stringPool, nullptr) << what;
        EXPECT_EQ(stmt->scratchPool, nullptr) << what;
        EXPECT_EQ(stmt->planPool, 0u) << what;
        EXPECT_EQ(stmt->queryBlock, nullptr) << what;
        EXPECT_EQ(stmt->resultColumns, nullptr) << what;
        EXPECT_EQ(stmt->prepareState, kPrepareNone) << what;
        EXPECT_EQ(stmt->prepareContext, nullptr) << what;
    }

    PrepareStages stages{};
    const PrepareStages* previous = nullptr;
};

TEST_F(PrepareTest, KindsComeFromTheRootSymbol) {
    const struct {
        uint16_t root, kind, resultKind;
    } cases[] = {
        {kSymDeleteStmt, kKindDelete, 0},
        {kSymInsertStmt, kKindInsert, 0},
        {kSymUpdateStmt, kKindUpdate, 0},
        {kSymCreateIndexStmt, kKindCreateIndex, 0},
        {kSymCreateTableStmt, kKindCreateTable, 0},
        {kSymDropIndexStmt, kKindDropIndex, 0},
        {kSymDropTableStmt, kKindDropTable, 0},
        {kSymCreateViewStmt, kKindCreateView, 0},
        {kSymDropViewStmt, kKindDropView, 0},
        {kSymProcedure, kKindProcedureCall, 0},
        {kSymSubSelectStmt, kKindSelect, 1},
        {kSymFullSelectStmt, kKindSelect, 1},
        {kKindUseStmt, kKindUse, 0},
        {1064 /* GrantStmt */, kKindUnsupported, 9},
    };
    for (const auto& c : cases) {
        // The result kind starts at 9, which is no real answer. Supported roots must overwrite it
        // with 0 or 1, while the unsupported one is expected to leave it alone.
        uint16_t kind = 0, resultKind = 9;
        rcDrsStmtKind(c.root, &kind, &resultKind);
        EXPECT_EQ(kind, c.kind) << c.root;
        EXPECT_EQ(resultKind, c.resultKind) << c.root;
    }
}

TEST_F(PrepareTest, CapabilityCheckAsATable) {
    // The CRM layer answers INSERT, UPDATE and DELETE only.
    ASSERT_EQ(stmt->storage.updateCapabilities, 28u);
    // A subquery anywhere matters by statement kind: the cases refuse it for UPDATE and DELETE but
    // let INSERT pass with the same tree.
    const std::vector<NodeShape> withSubquery = {{kSymSubQuery}};
    // The capability word is a set of bits: 28 is 4 + 8 + 16, and 127 has the seven low bits set.
    // A message of 0 marks a case that passes. Refusals differ in number by kind, and
    // kKindReserved7 is refused even with 127.
    const struct {
        uint16_t kind;
        uint32_t caps;
        bool subquery;
        uint32_t message;
    } cases[] = {
        {kKindInsert, 28, false, 0},          {kKindUpdate, 28, false, 0},
        {kKindDelete, 28, false, 0},          {kKindSelect, 28, false, 0},
        {kKindCreateIndex, 28, false, 11463}, {kKindDropIndex, 28, false, 11464},
        {kKindCreateTable, 28, false, 11405}, {kKindDropTable, 28, false, 11405},
        {kKindReserved7, 127, false, 11405},  {kKindUpdate, 28, true, 11405},
        {kKindDelete, 28, true, 11405},       {kKindInsert, 28, true, 0},
        {kKindInsert, 0, false, 11405},       {kKindUpdate, 0, false, 11465},
        {kKindDelete, 0, false, 11466},       {kKindCreateIndex, 127, false, 0},
    };
    // One pool holds the trees of all the cases and is freed once after the loop.
    BlockPool* pool = rcMemPoolCreate(0);
    const uint32_t saved = stmt->storage.updateCapabilities;
    for (const auto& c : cases) {
        rcClearErrors(nullptr, nullptr, stmt);
        stmt->storage.updateCapabilities = c.caps;
        // The root is an UPDATE in every case because the kind is passed separately; the tree
        // matters here for its subquery alone.
        stmt->parseRoot =
            build(pool, {NodeShape{kSymUpdateStmt, "", 0,
                                   c.subquery ? withSubquery : std::vector<NodeShape>{}}});
        EXPECT_EQ(rcDrsCheckCapability(stmt, c.kind), c.message ? -1 : 0) << c.kind;
        EXPECT_EQ(ids(stmt->diag), one(c.message)) << c.kind << " caps " << c.caps;
    }
    // The root points into the pool, so it is cleared before the pool goes, and the capabilities
    // are restored for the prepares below.
    stmt->parseRoot = nullptr;
    stmt->storage.updateCapabilities = saved;
    rcMemPoolFree(pool);

    // Through the pipeline the refusal comes before any table is opened.
    gScript.semOpensTable = true;
    EXPECT_EQ(prepare(kSymCreateIndexStmt), -1);
    EXPECT_EQ(ids(stmt->diag), one(11463));
    EXPECT_EQ(prepare(kSymDropTableStmt), -1);
    EXPECT_EQ(ids(stmt->diag), one(11405));
    // The semantic stage was scripted to open a table, so zero calls prove that nothing had been
    // opened when the refusal came.
    EXPECT_EQ(gScript.semCalls, 0);
    EXPECT_EQ(gScript.prepCalls, 0);
}

TEST_F(PrepareTest, FailurePathsCloseTablesAndFreePools) {
    gScript.semOpensTable = true;
    // Each case fails in exactly one stage. The rows also show the route of a kind: DELETE passes
    // through the query compile, and a procedure call through the semantic check.
    const struct {
        const char* what;
        uint16_t root;
        int16_t sem, compile, prep;
    } cases[] = {
        {"semantic check", kSymSubSelectStmt, -1, 0, 0},
        {"query compile", kSymSubSelectStmt, 0, -1, 0},
        {"insert prepare", kSymInsertStmt, 0, 0, -1},
        {"update prepare", kSymUpdateStmt, 0, 0, -1},
        {"delete compile", kSymDeleteStmt, 0, -1, 0},
        {"procedure prepare", kSymProcedure, -1, 0, 0},
    };
    for (const auto& c : cases) {
        gScript.sem = c.sem;
        gScript.compile = c.compile;
        gScript.prep = c.prep;
        EXPECT_EQ(prepare(c.root), -1) << c.what;
        // A single message is expected: the one the failing stage posted, with nothing added on
        // the way out.
        EXPECT_EQ(ids(stmt->diag), one(11405)) << c.what;
        // Shows that the table really was opened, without which the reference count below would
        // prove nothing.
        ASSERT_NE(gScript.opened, nullptr);
        expectNothingOpen(c.what);
        // The query pool stays until the reset.
        EXPECT_NE(stmt->queryPool, 0u) << c.what;
        // Reset works on a statement whose prepare failed, and is what finally frees the query
        // pool.
        EXPECT_EQ(rcDrsResetStmt(stmt), 0);
        EXPECT_EQ(stmt->queryPool, 0u);
    }

    // The success path keeps the table open for the execution; the reset closes it.
    gScript.sem = gScript.compile = gScript.prep = 0;
    // semOpensTable is still set, so this prepare holds one reference when it succeeds.
    EXPECT_EQ(prepare(kSymSubSelectStmt), 0);
    EXPECT_TRUE(ids(stmt->diag).empty());
    EXPECT_EQ(stmt->kind, kKindSelect);
    EXPECT_EQ(stmt->resultKind, kResultQuery);
    EXPECT_EQ(stmt->prepareState, kPreparePlanned);
    EXPECT_EQ(stmt->resultColumnCount, 1u);
    // Exactly one reference more than before the open, held by the statement.
    EXPECT_EQ(tableReferences(), gScript.referencesBefore + 1);
    EXPECT_EQ(stmt->parsePool, nullptr);  // a query keeps no tree without QryPlan
    EXPECT_EQ(stmt->scratchPool, nullptr);
    // Preparing again starts from a reset: the first text's table is closed.
    EXPECT_EQ(prepare(kSymSubSelectStmt), 0);
    EXPECT_EQ(tableReferences(), gScript.referencesBefore + 1);  // one open, not two
    EXPECT_EQ(rcDrsResetStmt(stmt), 0);
    // Back to the baseline: the second prepare's open was the last one left.
    EXPECT_EQ(tableReferences(), gScript.referencesBefore);
    EXPECT_EQ(stmt->prepareState, kPrepareNone);
}

TEST_F(PrepareTest, WarningsAndKeptTrees) {
    gScript.compileWarns = true;
    // No stage failed, but the posted warning turns the result from 0 into 1.
    EXPECT_EQ(prepare(kSymSubSelectStmt), 1);
    EXPECT_EQ(ids(stmt->diag), one(5171));
    // Switched off again so that the next prepare can give a plain 0.
    gScript.compileWarns = false;
    EXPECT_EQ(prepare(kSymCreateViewStmt), 0);
    EXPECT_NE(stmt->parseRoot, nullptr);  // executing CREATE VIEW needs its tree
    EXPECT_NE(stmt->parsePool, nullptr);
    // The kept tree belongs to the statement until the reset, which frees its pool.
    EXPECT_EQ(rcDrsResetStmt(stmt), 0);
    EXPECT_EQ(stmt->parsePool, nullptr);
}

TEST_F(PrepareTest, ReadOnlyConnectionsRefuseEveryChange) {
    // Set straight on the connection, so the same statement can be tried in both modes.
    con->accessMode = SQL_MODE_READ_ONLY;
    stmt->storage.updateCapabilities = 127;  // let the CREATE and DROP kinds reach their stage
    for (uint16_t root :
         {kSymInsertStmt, kSymUpdateStmt, kSymDeleteStmt, kSymCreateIndexStmt, kSymDropIndexStmt,
          kSymDropTableStmt, kSymCreateViewStmt, kSymDropViewStmt, kSymCreateTableStmt}) {
        EXPECT_EQ(prepare(root), -1) << root;
        EXPECT_EQ(ids(stmt->diag), one(5127)) << root;
        // The count stays 0 through all nine kinds, so the refusal comes before the kind's own
        // stage is called.
        EXPECT_EQ(gScript.prepCalls, 0) << root;
    }
    EXPECT_EQ(prepare(kSymSubSelectStmt), 0);  // reading is allowed
    con->accessMode = SQL_MODE_READ_WRITE;
    EXPECT_EQ(prepare(kSymDropViewStmt), 0);
    // Exactly one call, from the DROP VIEW just prepared; it also confirms that this kind does
    // reach a counted stage once writing is allowed.
    EXPECT_EQ(gScript.prepCalls, 1);
}

TEST_F(PrepareTest, TextsThatNeverReachTheParser) {
    // The cast gives both entries the same type; a bare nullptr beside a string literal would
    // leave the loop's list type undeducible.
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        rcClearErrors(nullptr, nullptr, stmt);
        EXPECT_EQ(rcDrsPrepare(stmt, text), -1);
        EXPECT_EQ(ids(stmt->diag), one(5124));
    }
    // A switch statement that took effect succeeds with nothing to report and no result.
    rcClearErrors(nullptr, nullptr, stmt);
    EXPECT_EQ(rcDrsPrepare(stmt, "SET NoIndexes ON"), 0);
    // Success here is a plain 0 with no message, and the kind stays none, so there is nothing to
    // execute or fetch.
    EXPECT_TRUE(ids(stmt->diag).empty());
    EXPECT_EQ(stmt->kind, kKindNone);
    EXPECT_EQ(stmt->resultColumns, nullptr);

    // The built stages plan a query; a UNION whose select lists do not match is refused,
    // cleanly.
    rcDrsSetPrepareStages(nullptr);
    rcClearErrors(nullptr, nullptr, stmt);
    EXPECT_EQ(rcDrsPrepare(stmt, "SELECT * FROM Company"), 0);
    EXPECT_NE(stmt->queryBlock, nullptr);
    EXPECT_EQ(rcDrsPrepare(stmt,
                           "SELECT Company_Name FROM Company UNION SELECT Last_Name, First_Name "
                           "FROM People"),
              -1);
    // One column on the left and two on the right do not match, which gives this one message.
    EXPECT_EQ(ids(stmt->diag), one(11483));
    // The earlier SELECT had left a plan on this statement, so the check covers what both prepares
    // built.
    expectNothingOpen("built stages");
}

TEST_F(PrepareTest, UseKeepsThePathItWasGiven) {
    // Token in front of the path, as the parse tree of a USE statement has it.
    const NodeShape keyword{kTokIdentifier, "USE"};
    con->storage.databaseChange = 0;  // the CRM layer allows no change: the path stays as written
    // The added slash makes the text differ from the plain directory name, so a path that was
    // tidied up on the way would not compare equal.
    const std::string written = dir + "/";
    EXPECT_EQ(prepare(kKindUseStmt, {keyword, NodeShape{kTokPath, written.c_str()}}), 0);
    // The path must be the statement's own copy, since the parse pool is gone by now.
    EXPECT_EQ(stmt->usePath, written);
    EXPECT_EQ(stmt->prepareState, kPreparePlanned);
    EXPECT_EQ(stmt->stringPool, nullptr);
    EXPECT_EQ(stmt->parsePool, nullptr);

    // Whether or not the database may change, only an absolute directory that exists is taken.
    for (uint32_t change : {0u, 1u}) {
        con->storage.databaseChange = change;
        for (const char* path : {"no such path", "relative/dir", "/some/where/"}) {
            EXPECT_EQ(prepare(kKindUseStmt, {keyword, NodeShape{kTokPath, path}}), -1) << path;
            // The first prepare had stored a path, so this also shows that a refused USE does not
            // leave the old one behind.
            EXPECT_TRUE(stmt->usePath.empty());
            // The refusal is the statement's, where the application looks for it.
            EXPECT_EQ(ids(stmt->diag), one(5135));
            // The connection's own list stays empty, so the message is not reported twice.
            EXPECT_TRUE(ids(con->diag).empty());
        }
    }
    con->storage.databaseChange = 0;
}

TEST_F(PrepareTest, UpdateCollectsColumnsBothAssignedAndSearched) {
    // Made-up column words; for the collection they need only be distinct.
    const uintptr_t a = 0xA0, b = 0xB0, c = 0xC0;
    // A column reference is a kSymColName node with the resolved column in attr1; the name's text
    // plays no part.
    auto col = [](uintptr_t column) { return NodeShape{kSymColName, "", column}; };
    // Assigned are a, b, b and searched are b, c, a. The result a, b follows the order of
    // assignment, lists b once and leaves out c, which is searched but not assigned.
    EXPECT_EQ(prepare(kSymUpdateStmt,
                      {NodeShape{kSymColAssignList, "", 0, {col(a), col(b), col(b)}},
                       NodeShape{kSymWhereSearchCondOpt, "", 0, {col(b), col(c), col(a)}}}),
              0);
    // Fatal on null, because the loop below reads the list.
    ASSERT_NE(stmt->selfRefColumns, nullptr);
    std::vector<uintptr_t> found;
    for (uint32_t i = 0; i < rcListCount(stmt->selfRefColumns); ++i)
        found.push_back(*static_cast<uintptr_t*>(rcListAt(stmt->selfRefColumns, i)));
    EXPECT_EQ(found, (std::vector<uintptr_t>{a, b}));
    // Without WHERE nothing is collected.
    EXPECT_EQ(prepare(kSymUpdateStmt, {NodeShape{kSymColAssignList, "", 0, {col(a)}}}), 0);
    // Null and not an empty list, which also shows that the list from the former prepare has been
    // dropped.
    EXPECT_EQ(stmt->selfRefColumns, nullptr);
}

TEST_F(PrepareTest, PrepareLengthCheckHasNoSixteenBitWrap) {
    // A size of 0 takes length + 5000, so 60537 gives 65537, one more than 16 bits can count. The
    // last two cases set the size by hand: 11 bytes hold 10 characters and the terminator, while
    // 10 bytes hold 9, the maximum the message names. For 65536 characters the fixed limit of
    // 65535 applies, although the buffer would be large enough.
    const struct {
        size_t length;
        uint32_t size;  // 0: what SQLPrepare gives, the length plus 5000
        int16_t result;
        const char* maximum;
    } cases[] = {
        {10, 0, 0, nullptr},    {60537, 0, 0, nullptr},  // its size wraps to 1 in 16 bits
        {65535, 0, 0, nullptr}, {65536, 0, -1, "Maximum length is 65535 characters."},
        {10, 11, 0, nullptr},   {10, 10, -1, "Maximum length is 9 characters."},
    };
    for (const auto& c : cases) {
        rcClearErrors(nullptr, nullptr, stmt);
        std::string text(c.length, 'x');
        uint32_t size = c.size ? c.size : static_cast<uint32_t>(c.length + 5000);
        // Filled with a visible character, so the string comparison below holds only if a
        // terminator was written.
        std::vector<char> buffer(size, '#');
        uint32_t length = 0;
        // With a statement given, the text is copied as it stands and not translated.
        EXPECT_EQ(rcDrsNativeSql(con, stmt, text.c_str(), buffer.data(), size, &length), c.result)
            << c.length;
        if (c.result == 0) {
            EXPECT_EQ(length, c.length);
            EXPECT_EQ(std::string(buffer.data()), text);
            EXPECT_TRUE(ids(stmt->diag).empty());
        } else {
            // Fatal on a mismatch, because the next line reads the first record.
            ASSERT_EQ(ids(stmt->diag), one(5124));
            auto* rec = static_cast<rcDiagRecord*>(rcListAt(stmt->diag.records, 0));
            // Only the part with the limit is looked for; the rest of the message is left open.
            EXPECT_NE(std::strstr(rec->text, c.maximum), nullptr) << rec->text;
        }
    }
}

TEST_F(PrepareTest, NativeSqlRegeneratesQuotedTextAndCutsToTheBuffer) {
    // SELECT a , "my col" , 'it''s' FROM "select" (a VOID leaf) and the type argument of a
    // CONVERT: an identifier holding 12 two levels below its TYPENUM node.
    const NodeShape typeArgument{
        1097,
        "",
        0,
        {NodeShape{
            kKindTypeNum, "", 0, {NodeShape{1023, "", 0, {NodeShape{kTokIdentifier, "12"}}}}}}};
    // The nodes 319 and 284 carry no text, so SELECT and FROM must come from the kind alone. The
    // literal arrives with its outer quotes and a single inner one, and the VOID leaf must add
    // nothing, not even a space.
    gScript.tree = {NodeShape{
        kSymSubSelectStmt,
        "",
        0,
        {NodeShape{319}, NodeShape{kTokIdentifier, "a"}, NodeShape{','},
         NodeShape{kTokIdentifier, "my col"}, NodeShape{','}, NodeShape{kTokCharLiteral, "'it's'"},
         NodeShape{284}, NodeShape{kTokIdentifier, "select"}, NodeShape{kKindVoid, "VOID"},
         typeArgument}}};
    // Quotes appear where a bare name would not do: for the space in my col and for the reserved
    // word select. The 12 of the type argument comes out as the ODBC name SQL_VARCHAR.
    const std::string expected = "SELECT a , \"my col\" , 'it''s' FROM \"select\" SQL_VARCHAR";
    char out[128];
    uint32_t length = 0;
    // Without a statement the text is parsed and written anew from the tree, and diagnostics go to
    // the connection.
    EXPECT_EQ(rcDrsNativeSql(con, nullptr, "text", out, sizeof out, &length), 0);
    EXPECT_EQ(std::string(out), expected);
    EXPECT_EQ(length, expected.size());

    // Taken before the call that has to make a temporary statement, to compare with afterwards.
    uint32_t before = rcDrsLiveStatements();
    Statement* working = con->session->currentStatement;
    // Seven bytes hold the six letters of SELECT and the terminator. The result is 1 for the cut,
    // while the length still reports the whole text, so a caller can size a larger buffer.
    EXPECT_EQ(rcDrsNativeSql(con, nullptr, "text", out, 7, &length), 1);
    EXPECT_STREQ(out, "SELECT");
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(ids(con->diag), one(5102));
    EXPECT_EQ(rcDrsLiveStatements(), before);  // the temporary statement is gone
    // The session's current statement must be put back after the temporary one was used.
    EXPECT_EQ(con->session->currentStatement, working);

    // A parse failure's diagnostics reach the connection: the echo and the plain 5124.
    rcClearErrors(nullptr, con, nullptr);
    // The real parser is needed here, since the scripted one accepts any text; SELECT alone is
    // incomplete.
    rcDrsSetPrepareStages(nullptr);
    EXPECT_EQ(rcDrsNativeSql(con, nullptr, "SELECT", out, sizeof out, &length), -1);
    EXPECT_EQ(ids(con->diag), (std::vector<uint32_t>{5124, 5124}));
}

TEST(SqlQuoting, IdentifiersAndLiterals) {
    // A name stays bare if it starts with a letter, continues with letters, digits or underscores,
    // and is not a reserved word in any case of letters. Anything else is quoted, including the
    // empty name, and a quote inside is doubled: say"hi becomes "say""hi".
    const struct {
        const char* name;
        const char* written;
    } identifiers[] = {
        {"Company", "Company"},
        {"Company_Name2", "Company_Name2"},
        {"my col", "\"my col\""},
        {"2nd", "\"2nd\""},
        {"", "\"\""},
        {"say\"hi", "\"say\"\"hi\""},
        {"select", "\"select\""},
        {"Where", "\"Where\""},
        {"procedure", "\"procedure\""},
        {"a;DROP", "\"a;DROP\""},
        {"\xE9t\xE9", "\xE9t\xE9"},  // letters of the code page
    };
    for (const auto& c : identifiers) {
        // The function appends to its string, so each case starts with an empty one.
        std::string out;
        rcSqlAppendIdentifier(&out, c.name);
        EXPECT_EQ(out, c.written) << c.name;
    }
    // The outer quotes are taken off if present, each inner quote is doubled, and new outer quotes
    // are added. Quotes already doubled in the input are doubled again: the two after x become
    // four, so the text cannot end the literal early.
    const struct {
        const char* text;
        const char* written;
    } literals[] = {
        {"'abc'", "'abc'"}, {"'it's'", "'it''s'"},
        {"''", "''"},       {"'x'' OR ''1'='1'", "'x'''' OR ''''1''=''1'"},
        {"bare", "'bare'"},
    };
    for (const auto& c : literals) {
        std::string out;
        rcSqlAppendLiteral(&out, c.text);
        EXPECT_EQ(out, c.written) << c.text;
    }
}

}  // namespace
