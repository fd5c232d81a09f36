// A connection to a data directory with a few companies and notes (one company private to
// another user), and the pieces of hand-made plans over the tables of a checked statement:
// table, join and restriction nodes, the statement's main block, and the rows a plan
// delivers through the statement's root fetch, each row shown by the columns asked for.
#pragma once

#include <gtest/gtest.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/list.h"
#include "common/memory.h"
#include "compiler/filters.h"
#include "compiler/plan_tree.h"
#include "compiler/prepare.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "executor/execute.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "sql/node_kinds.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "tests/odbc/connected_env.h"
#include "values/expr_run.h"

inline const std::string kExecUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n"
    "user ANNA password=anna rights=0x10f,15,15,15,15,15,15,15,15 private=1\n"
    "user VERA password=vera rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

// Companies: name, owner, private flag. Notes: the company they belong to and their text.
struct SeedCompany {
    const char* name;
    const char* owner;
    uint16_t privateFlag;
};
inline const SeedCompany kSeedCompanies[] = {
    {"Acme", "KLOVUD", 0}, {"Birch", "KLOVUD", 0}, {"Cedar", "VERA", 0}, {"Hidden", "VERA", 1}};
inline const std::pair<const char*, const char*> kSeedNotes[] = {
    {"Acme", "call back"}, {"Acme", "sent offer"}, {"Cedar", "visit"}, {"Hidden", "secret"}};

class ExecutorFixture : public ConnectedEnv {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        dir = dataDir("data", kExecUsers);
        login("KLOVUD", "master");
        seed();
    }

    // Connects as the user to the directory (rules off, so that one user can write another
    // user's private rows), replacing the current connection.
    void login(const char* user, const char* password) {
        logout();
        SQLHENV henv = nullptr;
        ASSERT_EQ(rcApiAllocEnv(&henv), SQL_SUCCESS);
        env = static_cast<Environment*>(henv);
        SQLHDBC hdbc = nullptr;
        ASSERT_EQ(rcApiAllocConnect(env, &hdbc), SQL_SUCCESS);
        con = static_cast<Connection*>(hdbc);
        std::string dsn = "Exec" + std::to_string(++sources_);
        dataSource(dsn, "DataDirectory=" + dir + "\nVALIDATN_LEVEL=3\n" + sourceExtra);
        ASSERT_EQ(rcApiConnect(con, sqlText(dsn), SQL_NTS, sqlText(user), SQL_NTS,
                               sqlText(password), SQL_NTS),
                  SQL_SUCCESS);
        SQLHSTMT h = nullptr;
        ASSERT_EQ(rcApiAllocStmt(con, &h), SQL_SUCCESS);
        stmt = static_cast<Statement*>(h);
    }
    // Further lines of the data source that login connects to.
    std::string sourceExtra;

    void logout() {
        if (con) {
            con->state = kConConnected;
            EXPECT_EQ(rcApiDisconnect(con), SQL_SUCCESS);
            EXPECT_EQ(rcApiFreeConnect(con), SQL_SUCCESS);
        }
        if (env) {
            EXPECT_EQ(rcApiFreeEnv(env), SQL_SUCCESS);
        }
        con = nullptr;
        env = nullptr;
        stmt = nullptr;
    }

    // Parses and checks the statement (its tables opened), and gives it an empty plan pool and
    // main block, as a prepare leaves them before planning.
    void check(const std::string& sql) {
        ASSERT_EQ(parseAsPrepare(sql), 0) << sql;
        ASSERT_EQ(rcSemCheckSelect(stmt), 0) << sql << diags();
        stmt->planPool = rcPoolCreate();
        ASSERT_NE(stmt->planPool, 0u);
        stmt->queryBlock =
            static_cast<QueryBlock*>(rcPoolAlloc(stmt->planPool, sizeof(QueryBlock)));
        ASSERT_NE(stmt->queryBlock, nullptr);
        stmt->prepareState = kPreparePlanned;
    }
    TableRefInfo* ref(uint32_t i) {
        return static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, i));
    }
    const TableRefColumn* column(const char* table, const char* name) {
        auto* c = static_cast<const TableRefColumn*>(rcTblFindRef(stmt, table, name));
        EXPECT_NE(c, nullptr) << table << "." << name;
        return c;
    }
    template <typename Node>
    Node* node(uint8_t kind, uint8_t sub) {
        auto* n = static_cast<Node*>(rcPoolAlloc(stmt->planPool, sizeof(Node)));
        EXPECT_NE(n, nullptr);
        n->kind = kind;
        n->sub = sub;
        return n;
    }
    PlanTable* table(uint32_t i) {
        auto* t = node<PlanTable>(kPlanTable, 2);
        t->tableRef = ref(i);
        return t;
    }
    PlanJoin* join(uint8_t type, PlanNode* outer, PlanNode* inner) {
        auto* j = node<PlanJoin>(kPlanJoin, type);
        j->outer = outer;
        j->inner = inner;
        return j;
    }
    PlanRestriction* filter(ParseNode* predicate, PlanNode* input) {
        auto* r = node<PlanRestriction>(kPlanRestriction, 2);
        r->predicate = predicate;
        r->input = input;
        EXPECT_EQ(rcFltBuild(stmt, predicate, &r->filter), 0) << diags();
        return r;
    }
    // The first search condition below a node of the kind (WHERE, or an outer join's ON).
    ParseNode* condition(uint16_t kind) {
        ParseNode* holder = PrsFindNode(stmt->parseRoot, kind, nullptr, 0);
        return holder ? PrsFindNode(holder, kSymSearchCond, nullptr, 0) : nullptr;
    }

    // A column of the current row as text, "NULL" for NULL.
    std::string value(const TableRefColumn* c) {
        char buffer[300] = {};
        uint32_t isNull = 0, length = 0;
        int16_t rc = c->sqlType == SQL_LONGVARCHAR
                         ? rcExprColumnValueAt(stmt, c, buffer, sizeof buffer, 0, &isNull, &length)
                         : rcExprColumnValue(stmt, c, buffer, sizeof buffer, &isNull, &length);
        if (rc < 0) return "error" + diags();
        return isNull ? "NULL" : std::string(buffer, strnlen(buffer, length));
    }
    // Executes the statement and fetches to the end; each row is its columns' values joined by
    // "/". A failed fetch ends the list with "error" and the diagnostics.
    std::vector<std::string> run(const std::vector<const TableRefColumn*>& columns) {
        std::vector<std::string> out;
        int16_t executed = rcDrsExecute(stmt);
        if (executed != 0 && executed != 1)
            return {"execute " + std::to_string(executed) + diags()};
        for (int guard = 0; guard < 1000; ++guard) {
            int16_t rc = rcDrsFetchRoot(stmt);
            if (rc == 100) return out;
            if (rc != 0) {
                out.push_back("error" + diags());
                return out;
            }
            std::string row;
            for (const TableRefColumn* c : columns) row += (row.empty() ? "" : "/") + value(c);
            out.push_back(row);
        }
        out.push_back("endless");
        return out;
    }
    // Prepares and runs a query and reads every row of it (at most limit), each row its result
    // columns' values as text joined by "/" (NULL for NULL); on a failure the one element
    // names the step and the diagnostics.
    std::vector<std::string> queryRows(const std::string& sql, size_t limit = 100) {
        using Rows = std::vector<std::string>;
        Rows out;
        if (rcDrsPrepare(stmt, sql.c_str()) < 0) return Rows{"prepare" + diags()};
        if (rcDrsExecute(stmt) < 0) return Rows{"execute" + diags()};
        for (int16_t rc = rcDrsFetchRoot(stmt); rc != 100; rc = rcDrsFetchRoot(stmt)) {
            if (rc != 0 || out.size() > limit) return Rows{"fetch" + diags()};
            std::string row;
            for (uint32_t i = 0; i < rcListCount(stmt->resultColumns); ++i) {
                auto* column = static_cast<const ResultColumn*>(rcListAt(stmt->resultColumns, i));
                char buffer[300] = {};
                uint32_t length = 0, isNull = 0;
                if (rcExprRun(stmt, column->exprSlot, SQL_CHAR, buffer, sizeof buffer, &length, 0,
                              &isNull) < 0)
                    return Rows{"value" + diags()};
                row += (i ? "/" : "") + (isNull ? std::string("NULL") : std::string(buffer));
            }
            out.push_back(row);
        }
        return out;
    }
    // queryRows with the diagnostics of the statement before it cleared.
    std::vector<std::string> query(const std::string& sql, size_t limit = 100) {
        rcClearErrors(nullptr, nullptr, stmt);
        return queryRows(sql, limit);
    }
    // Prepares and executes a change (it must succeed), then resets the statement.
    void change(const std::string& sql) {
        rcClearErrors(nullptr, nullptr, stmt);
        ASSERT_EQ(rcDrsPrepare(stmt, sql.c_str()), 0) << sql << diags();
        ASSERT_GE(rcDrsExecute(stmt), 0) << sql << diags();
        ASSERT_EQ(rcDrsResetStmt(stmt), 0);
    }
    // Message ids of the statement's diagnostics, each after a blank.
    std::string diags() const {
        std::string out;
        for (uint32_t i = 0; i < rcListCount(stmt->diag.records); ++i)
            out +=
                " " + std::to_string(
                          static_cast<rcDiagRecord*>(rcListAt(stmt->diag.records, i))->messageId);
        return out;
    }

    std::string clientIdOf(const char* company) {
        for (size_t i = 0; i < std::size(kSeedCompanies); ++i)
            if (std::strcmp(kSeedCompanies[i].name, company) == 0) {
                std::string number = std::to_string(i + 1);
                return "2405016" + std::string(4 - std::min<size_t>(4, number.size()), '0') +
                       number + "0000000077C";
            }
        ADD_FAILURE() << company;
        return "";
    }

private:
    void set(TableRefInfo* r, const char* name, const void* v, uint32_t length, int16_t type) {
        const TableRefColumn* c =
            column(r->correlationName[0] ? r->correlationName : r->tableName, name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(TamSetColumn(r->session, r->cursor, c->columnId, v, length, 0, 0, type, 0), 0)
            << name;
    }
    void setText(TableRefInfo* r, const char* name, const std::string& v) {
        set(r, name, v.data(), static_cast<uint32_t>(v.size()), SQL_CHAR);
    }
    void seed() {
        ASSERT_EQ(parseAsPrepare("SELECT Company_Name FROM Company, Notes"), 0);
        ASSERT_EQ(rcTblOpenAll(stmt, stmt->parseRoot), 0) << diags();
        TableRefInfo* company = ref(0);
        TableRefInfo* notes = ref(1);
        for (const SeedCompany& c : kSeedCompanies) {
            ASSERT_EQ(TamPrepareUpdate(company->session, company->cursor, 0), 0);
            setText(company, "Company_Name", c.name);
            setText(company, "Owner_Id", c.owner);
            setText(company, "Client_Id", clientIdOf(c.name));
            if (c.privateFlag) {
                uint8_t flag[2] = {static_cast<uint8_t>(c.privateFlag), 0};
                set(company, "Private", flag, 2, SQL_SMALLINT);
            }
            ASSERT_EQ(TamUpdate(company->session, company->cursor), 0) << c.name << diags();
        }
        for (const auto& [company, text] : kSeedNotes) {
            ASSERT_EQ(TamPrepareUpdate(notes->session, notes->cursor, 0), 0);
            setText(notes, "Date", "2024/05/01");
            setText(notes, "Time", "10:30:00:00");
            setText(notes, "Client_Id", clientIdOf(company));
            setText(notes, "Text", text);
            const uint8_t contact[2] = {};
            set(notes, "Contact_Number", contact, 2, SQL_SMALLINT);
            ASSERT_EQ(TamUpdate(notes->session, notes->cursor), 0) << company << diags();
        }
        ASSERT_EQ(rcDrsResetStmt(stmt), 0);
    }
};
