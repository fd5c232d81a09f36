// Table references over a connection to the real CRM layer: SQL texts are parsed and every
// table they name is opened; names unique across subqueries, the path and name limits, the
// MaxColSupport cut, lookups by correlation and column name, and release (no table left open
// after a failure or a reset).
#include "sql/table_refs.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/list.h"
#include "common/memory.h"
#include "compiler/prepare.h"
#include "compiler/statement.h"
#include "odbc/connect.h"
#include "odbc/environment.h"
#include "odbc/statement.h"
#include "odbc/tam/tam.h"
#include "sql/parse_entry.h"
#include "sql/parse_node.h"
#include "sql/view_store.h"
#include "tests/crm/crm_test_env.h"
#include "tests/odbc/connected_env.h"
#include "tests/odbc/odbc_fixture.h"

namespace {

const std::string kUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

struct Diag {
    uint32_t id;
    int32_t native;
    std::string text;
};

class TableRefsTest : public ConnectedEnv {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        connect(kUsers, "Refs");
        baseline = references();
    }

    // Parses the text and opens its tables as the semantic pass does at prepare time.
    int16_t open(const std::string& text) {
        int16_t made = parseAsPrepare(text);
        if (made == -2) return -2;
        EXPECT_EQ(made, 0);
        return rcTblOpenAll(stmt, stmt->parseRoot);
    }
    // Shared opens of the session summed over their reference counts.
    uint32_t references() const {
        uint32_t sum = 0;
        List* tables = con->session->openTables;
        for (uint32_t i = 0; i < rcListCount(tables); ++i)
            sum += static_cast<TamTableEntry*>(rcListAt(tables, i))->references;
        return sum;
    }
    std::vector<Diag> diags() const {
        std::vector<Diag> out;
        List* records = stmt->diag.records;
        for (uint32_t i = 0; i < rcListCount(records); ++i) {
            auto* r = static_cast<rcDiagRecord*>(rcListAt(records, i));
            out.push_back({r->messageId, r->nativeCode, r->text ? r->text : ""});
        }
        return out;
    }
    TableRefInfo* ref(uint32_t i) const {
        return static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, i));
    }

    uint32_t baseline = 0;
};

TEST_F(TableRefsTest, OpensTablesListsColumnsAndFindsByCorrelationName) {
    ASSERT_EQ(open("SELECT * FROM Company c, People"), 0)
        << testing::PrintToString(ids(stmt->diag));
    EXPECT_TRUE(diags().empty());
    ASSERT_EQ(rcListCount(stmt->tableRefs), 2u);
    EXPECT_GT(references(), baseline);

    TableRefInfo* company = ref(0);
    EXPECT_EQ(company->kind, kTableRefBase);
    // The CRM layer compares names without case and wants them upper-cased.
    EXPECT_STREQ(company->tableName, "COMPANY");
    EXPECT_STREQ(company->correlationName, "C");
    EXPECT_STREQ(company->path, rcConGetQualifier(con));
    ASSERT_NE(company->cursor, nullptr);
    ASSERT_GT(rcListCount(company->columns), 1u);
    EXPECT_EQ(rcListCount(company->sortedColumns), rcListCount(company->columns));

    // The correlation name finds the reference; the table name it hides does not.
    EXPECT_EQ(rcTblFindRef(stmt, "c", nullptr), company);
    EXPECT_EQ(rcTblFindRef(stmt, "C", nullptr), company);
    EXPECT_EQ(rcTblFindRef(stmt, "Company", nullptr), nullptr);
    EXPECT_EQ(rcTblFindRef(stmt, "people", nullptr), ref(1));

    // Column lookups fold case through the sorted list; every column is found by name and id.
    auto* name = static_cast<TableRefColumn*>(rcTblFindRef(stmt, "c", "COMPANY_NAME"));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->name, "Company_Name");
    EXPECT_EQ(name->table, company);
    EXPECT_EQ(name->cursor, company->cursor);
    EXPECT_EQ(name->valid, 1u);
    EXPECT_EQ(rcTblFindRef(stmt, "c", "No_Such_Column"), nullptr);
    for (uint32_t i = 0; i < rcListCount(company->columns); ++i) {
        auto* column = static_cast<TableRefColumn*>(rcListAt(company->columns, i));
        EXPECT_EQ(rcTblFindRef(stmt, "c", column->name), column) << column->name;
        EXPECT_EQ(rcTblFindColumnById(company, column->columnId), column) << column->name;
        if (i > 0) {
            auto* a = *static_cast<TableRefColumn**>(rcListAt(company->sortedColumns, i - 1));
            auto* b = *static_cast<TableRefColumn**>(rcListAt(company->sortedColumns, i));
            EXPECT_LT(rcCpCompareNoCase(a->name, b->name), 0);
        }
    }

    // An unqualified name is unique only when one table of the statement has it.
    EXPECT_EQ(rcTblColumnIsUnique("Company_Name", stmt),
              rcTblFindRef(stmt, "People", "Company_Name") ? 0u : 1u);
    EXPECT_EQ(rcTblColumnIsUnique("No_Such_Column", stmt), 1u);
    auto* shared = static_cast<TableRefColumn*>(rcListAt(ref(1)->columns, 0));
    if (rcTblFindRef(stmt, "c", shared->name)) {
        EXPECT_EQ(rcTblColumnIsUnique(shared->name, stmt), 0u);
    }

    // The reset closes everything.
    EXPECT_EQ(rcDrsResetStmt(stmt), 0);
    EXPECT_EQ(stmt->tableRefs, nullptr);
    EXPECT_EQ(references(), baseline);
}

TEST_F(TableRefsTest, RefusalsPostTheirDiagnosticAndLeaveNothingOpen) {
    const struct {
        const char* what;
        std::string text;
        uint32_t id;
        std::string message;  // the record's own text; empty: none checked
    } cases[] = {
        {"a correlation name again in a subquery",
         "SELECT * FROM Company a WHERE EXISTS (SELECT * FROM People a)", 11403,
         "Non unique table reference: a."},
        {"a table named again in a subquery",
         "SELECT * FROM Company WHERE Company_Name IN (SELECT Company_Name FROM Company)", 11403,
         "Non unique table reference: Company."},
        {"a device name", "SELECT * FROM Company, nul", 11403, ""},
        {"an unknown table", "SELECT * FROM Company, Nowhere", 5135,
         "Unable to open table: Nowhere."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(open(c.text), -1) << c.what;
        std::vector<Diag> posted = diags();
        ASSERT_FALSE(posted.empty()) << c.what;
        EXPECT_EQ(posted[0].id, c.id) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(posted[0].text, c.message) << c.what;
        }
        EXPECT_EQ(stmt->tableRefs, nullptr) << c.what;
        EXPECT_EQ(references(), baseline) << c.what;
    }
    // A second correlation name of its own makes the subquery's table a reference apart.
    EXPECT_EQ(open("SELECT * FROM Company WHERE Company_Name IN "
                   "(SELECT Company_Name FROM Company c2)"),
              0);
    EXPECT_EQ(rcListCount(stmt->tableRefs), 2u);
    EXPECT_EQ(rcDrsResetStmt(stmt), 0);
    EXPECT_EQ(references(), baseline);
}

// The name parsing of a TableName node, built by hand: the parser already refuses names
// longer than the storage layer's, so these limits are reached only by other callers.
TEST_F(TableRefsTest, NameParsingLimits) {
    BlockPool* pool = rcMemPoolCreate(0);
    auto tableName = [&](const char* path, const char* name, const char* extension) {
        ParseNode* first = PrsNewLeaf(pool, kTokIdentifier, name);
        ParseNode* last = first;
        if (extension) last = last->next = PrsNewLeaf(pool, kTokIdentifier, extension);
        if (path) {
            ParseNode* p = PrsNewLeaf(pool, kTokPath, path);
            p->next = first;
            first = p;
        }
        ParseNode* node = PrsNewNode(pool, kSymTableName, first);
        PrsLinkTree(node);
        return node;
    };
    const std::string longName(rcConnMaxTableNameLen(con) + 1u, 'T');
    const std::string longPath(257, 'p');
    const struct {
        const char* path;
        std::string name;
        const char* extension;
        std::string message;  // empty: parsed
    } cases[] = {
        {nullptr, longName, nullptr, "Table name too long: " + longName + "."},
        {longPath.c_str(), "Company", nullptr, "Path name too long: " + longPath + "."},
        {nullptr, "Company", "abcd", "File extension too long: abcd."},
        {"/data/", "Company", "dat", ""},
    };
    for (const auto& c : cases) {
        rcClearErrors(nullptr, con, stmt);
        TableRefInfo out{};
        int16_t rc = rcTblParseName(stmt, &out, tableName(c.path, c.name.c_str(), c.extension));
        if (c.message.empty()) {
            EXPECT_EQ(rc, 0);
            EXPECT_STREQ(out.path, c.path);
            EXPECT_EQ(out.tableName, c.name);
            EXPECT_STREQ(out.extension, c.extension);
            continue;
        }
        EXPECT_EQ(rc, -1) << c.message;
        std::vector<Diag> posted = diags();
        ASSERT_EQ(posted.size(), 1u) << c.message;
        EXPECT_EQ(posted[0].id, 5135u);
        EXPECT_EQ(posted[0].text, c.message);
    }
    rcMemPoolFree(pool);
}

TEST_F(TableRefsTest, PathOfMoreThan128CharactersIsRefused) {
    ASSERT_EQ(open("SELECT * FROM Company"), 0);
    ASSERT_EQ(rcListCount(stmt->tableRefs), 1u);
    rcClearErrors(nullptr, con, stmt);
    const std::string path(129, 'p');
    TamCursor* cursor = reinterpret_cast<TamCursor*>(1);
    EXPECT_EQ(rcTblOpen(stmt, "Company", "", path.c_str(), "", 0, &cursor, 1), -1);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(ids(stmt->diag), one(11403));
    // Everything of the statement is closed with it.
    EXPECT_EQ(stmt->tableRefs, nullptr);
    EXPECT_EQ(references(), baseline);

    // Without a record only the cursor is wanted; the caller closes it.
    rcClearErrors(nullptr, con, stmt);
    ASSERT_EQ(rcTblOpen(stmt, "Company", "", "", "", 0, &cursor, 0), 0);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(rcListCount(stmt->tableRefs), 0u);
    rcTblReleaseOne(stmt, cursor);
    EXPECT_EQ(references(), baseline);
}

TEST_F(TableRefsTest, MaxColSupportCutsTheColumnList) {
    ASSERT_EQ(open("SELECT * FROM Company"), 0);
    const uint32_t all = rcListCount(ref(0)->columns);
    ASSERT_GT(all, 4u);
    stmt->engine.maxColumns = 4;
    ASSERT_EQ(open("SELECT * FROM Company"), 0);
    EXPECT_EQ(rcListCount(ref(0)->columns), 3u);
    EXPECT_EQ(rcListCount(ref(0)->sortedColumns), 3u);
    std::vector<Diag> posted = diags();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].native, 5040);
    // A limit above the column count loads every column without a diagnostic.
    stmt->engine.maxColumns = static_cast<uint16_t>(all + 2);
    ASSERT_EQ(open("SELECT * FROM Company"), 0);
    EXPECT_EQ(rcListCount(ref(0)->columns), all);
    EXPECT_TRUE(diags().empty());
}

TEST_F(TableRefsTest, KeptOpenTablesSurviveTheCloseUntilReleased) {
    stmt->keepTablesOpen = 1;
    ASSERT_EQ(open("SELECT * FROM Company"), 0);
    TamCursor* first = ref(0)->cursor;
    const uint32_t held = references();
    EXPECT_GT(held, baseline);
    rcTblCloseAll(stmt);
    EXPECT_EQ(references(), held);
    ASSERT_EQ(rcListCount(stmt->engine.openTables), 1u);
    // The next prepare of the same text takes the kept cursor again.
    ASSERT_EQ(open("SELECT * FROM Company"), 0);
    EXPECT_EQ(ref(0)->cursor, first);
    EXPECT_EQ(references(), held);
    stmt->keepTablesOpen = 0;
    EXPECT_EQ(rcDrsResetStmt(stmt), 0);
    EXPECT_EQ(stmt->engine.openTables, nullptr);
    EXPECT_EQ(references(), baseline);
}

TEST_F(TableRefsTest, AStoredViewIsAReadOnlyReferenceWithTheColumnsOfTheStore) {
    // The view files lie in the test's data directory.
    dataSource("TovekEngineOptions", "ViewFileDirectory=" + dir + "/\n");
    std::string views;
    rcViewFileDirectory(stmt, &views);
    ASSERT_EQ(views, dir + "/");
    ViewColumnRec columns[2] = {};
    std::strcpy(columns[0].name, "COMPANY_NAME");
    columns[0].sqlType = SQL_VARCHAR;
    columns[0].octetLength = 60;
    columns[0].precision = 60;
    columns[0].attributes = 1;  // nullable
    std::strcpy(columns[1].name, "TOTAL");
    columns[1].sqlType = SQL_INTEGER;
    columns[1].octetLength = 4;
    columns[1].precision = 10;
    ViewFault fault;
    ASSERT_EQ(rcViewStoreCreate(views, "VX", columns, 2,
                                "SELECT T1.Company_Name, T1.Phone_1 FROM Company T1", 0, &fault),
              0)
        << fault.text;

    // The defining query of a view keeps the views it names as written.
    ASSERT_EQ(open("CREATE VIEW W AS SELECT T1.COMPANY_NAME FROM VX T1"), 0)
        << testing::PrintToString(ids(stmt->diag));
    ASSERT_EQ(rcListCount(stmt->tableRefs), 1u);
    TableRefInfo* view = ref(0);
    EXPECT_EQ(view->kind, kTableRefView);
    EXPECT_EQ(view->cursor, nullptr);
    ASSERT_NE(view->view, nullptr);
    ASSERT_EQ(rcListCount(view->columns), 2u);
    auto* name = static_cast<TableRefColumn*>(rcTblFindRef(stmt, "T1", "company_name"));
    auto* total = static_cast<TableRefColumn*>(rcTblFindRef(stmt, "T1", "TOTAL"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(name->sqlType, SQL_VARCHAR);
    EXPECT_EQ(name->length, 60u);
    EXPECT_EQ(name->flags & kColumnNullable, kColumnNullable);
    EXPECT_EQ(total->sqlType, SQL_INTEGER);
    EXPECT_EQ(total->precision, 10u);
    EXPECT_EQ(total->flags & kColumnNullable, 0u);
    EXPECT_EQ(name->valid, 0u);
    EXPECT_EQ(rcDrsResetStmt(stmt), 0);

    // Views are read-only: a change names one in vain, and nothing is left open.
    for (uint16_t kind : {kKindInsert, kKindUpdate, kKindDelete}) {
        ASSERT_EQ(open("SELECT * FROM Company"), 0);
        rcClearErrors(nullptr, con, stmt);
        stmt->kind = kind;
        TamCursor* cursor = nullptr;
        EXPECT_EQ(rcTblOpen(stmt, "VX", "", "", "", 0, &cursor, 1), -1) << kind;
        EXPECT_EQ(ids(stmt->diag), one(11405)) << kind;
        EXPECT_EQ(stmt->tableRefs, nullptr) << kind;
        EXPECT_EQ(references(), baseline) << kind;
    }
}

}  // namespace
