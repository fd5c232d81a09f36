// Engine switches: SET statements on a statement's copy of the switch word, SET DebugLevel
// and SET TxnModel, the credits query and its rows, and the reading of the switches at
// connect from odbc.ini (through a fake source) and the connection string.
#include "compiler/switches.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "../odbc/odbc_fixture.h"
#include "compiler/prepare.h"
#include "compiler/statement.h"
#include "odbc/catalog_result.h"
#include "odbc/connect_string.h"
#include "odbc/engine_services.h"
#include "odbc/registry.h"
#include "odbc/statement.h"
#include "odbc/transaction.h"
#include "platform/odbc_ini.h"

namespace {

// odbc.ini of the fake source: key -> value of the section "Pel".
std::map<std::string, std::string> gIni;

int fakeIni(const char* section, const char* key, char* out, int outSize) {
    out[0] = '\0';
    if (!section || std::string(section) != "Pel" || !key) return 0;
    auto k = gIni.find(key);
    if (k == gIni.end()) return 0;
    std::snprintf(out, static_cast<size_t>(outSize), "%s", k->second.c_str());
    return static_cast<int>(std::strlen(out));
}

class SwitchTest : public ConnectionFixture {
protected:
    void SetUp() override {
        ConnectionFixture::SetUp();
        gIni.clear();
        previous_ = rcOdbcIniSetSource(fakeIni);
        con->state = kConConnected;
    }
    void TearDown() override {
        while (rcListCount(con->statements) > 0)
            EXPECT_EQ(
                rcApiFreeStmt(*static_cast<Statement**>(rcListAt(con->statements, 0)), SQL_DROP),
                SQL_SUCCESS);
        rcOdbcIniSetSource(previous_);
        ConnectionFixture::TearDown();
    }
    Statement* alloc() {
        SQLHSTMT h = nullptr;
        EXPECT_EQ(rcApiAllocStmt(con, &h), SQL_SUCCESS);
        return static_cast<Statement*>(h);
    }
    OdbcIniSource previous_ = nullptr;
};

TEST_F(SwitchTest, SetStatementsChangeOnlyTheStatementsCopy) {
    struct Case {
        const char* text;
        uint32_t before;
        int16_t handled;
        uint32_t after;
    } cases[] = {
        {"set qryplan on", 0, 1, kSwQryPlan},
        {"SET NoIndexes ON", 0, 1, kSwNoIndexes},
        {"SET NoIndexes on", 0, 1, kSwNoIndexes},
        {"SET NoIndexes OFF", kSwNoIndexes, 1, 0},
        {"SET NoIndexes of", kSwNoIndexes, 1, 0},
        {"SET NoIndexes", kSwNoIndexes, 1, 0},
        // The character after the name is skipped, so the value is " ON": off.
        {"SET NoIndexesX ON", kSwNoIndexes, 1, 0},
        {"SET NoIndexes ON ", 0, 1, 0},
        {"SET TraceExact ON", kSwSafeOpt, 1, kSwSafeOpt | kSwTraceExact},
        {"SET NoOptSort ON", 0, 1, kSwNoOptSort},
        {"SET MaxColSupport ON", 0, 1, kSwMaxColSupport},
        {"SET MaxColSupport 1000", kSwMaxColSupport, 1, 0},
        // Not switch statements: the parser gets them.
        {"SETNoIndexes ON", 0, 0, 0},
        {" SET NoIndexes ON", 0, 0, 0},
        {"SET Unknown ON", 0, 0, 0},
        {"SELECT * FROM Client", 0, 0, 0},
    };
    Statement* stmt = alloc();
    Statement* other = alloc();
    ASSERT_TRUE(stmt && other);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        stmt->engine.switches = c.before;
        int16_t result = 99;
        EXPECT_EQ(rcDrsSetSwitch(stmt, c.text, &result), c.handled);
        EXPECT_EQ(stmt->engine.switches, c.after);
        // A switch statement that did its work succeeds, with nothing prepared.
        EXPECT_EQ(result, c.handled ? 0 : -1);
        EXPECT_EQ(stmt->kind, kKindNone);
        EXPECT_EQ(rcListCount(stmt->diag.records), 0u);
    }
    EXPECT_EQ(other->engine.switches, 0u);
    EXPECT_EQ(con->engineOptions.switches, 0u);
}

TEST_F(SwitchTest, QryPlanStaysOnForTheConnectionOnceAskedFor) {
    Statement* stmt = alloc();
    int16_t result = 0;
    ASSERT_EQ(rcConGetQryPlan(con), 0u);
    ASSERT_EQ(rcDrsSetSwitch(stmt, "SET QryPlan OFF", &result), 1);
    EXPECT_EQ(rcConGetQryPlan(con), 0u);
    ASSERT_EQ(rcDrsSetSwitch(stmt, "Set QRYPLAN On", &result), 1);
    EXPECT_EQ(rcConGetQryPlan(con), 1u);
    ASSERT_EQ(rcDrsSetSwitch(stmt, "SET QryPlan OFF", &result), 1);
    EXPECT_EQ(stmt->engine.switches & kSwQryPlan, 0u);
    EXPECT_EQ(rcConGetQryPlan(con), 1u);
    // Without an engine trace the spy displays stay empty; switching them is harmless.
    ASSERT_EQ(rcDrsSetSwitch(stmt, "SET PrsSpy ON", &result), 1);
    ASSERT_EQ(rcDrsSetSwitch(stmt, "SET FiltSpy ON", &result), 1);
    EXPECT_EQ(rcSpyParseTreeDisplay(), nullptr);
    EXPECT_EQ(rcSpyPushDownDisplay(), nullptr);
    rcSpyCloseAll();
}

TEST_F(SwitchTest, DebugLevelAndTxnModelTakeNumbers) {
    Statement* stmt = alloc();
    struct Case {
        const char* text;
        int16_t level;
    } levels[] = {{"SET DebugLevel 3", 3},
                  {"set debuglevel 12x", 12},
                  {"SET DebugLevel", 0},
                  {"SET DebugLevel 99999", 32767}};
    for (const Case& c : levels) {
        SCOPED_TRACE(c.text);
        int16_t result = 99;
        EXPECT_EQ(rcDrsSetSwitch(stmt, c.text, &result), 1);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(stmt->engine.debugLevel, c.level);
    }

    // No model chosen: the state machine has no table and refuses every step with 2.
    rcTspResetForTests();
    for (const char* text :
         {"SET TxnModel 7", "SET TxnModel x", "SET TxnModel 65538", "SET TxnModel"}) {
        SCOPED_TRACE(text);
        int16_t result = 99;
        EXPECT_EQ(rcDrsSetSwitch(stmt, text, &result), 1);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(rcTspStep(kTspEventCommit, nullptr), 2);
    }
    EXPECT_EQ(stmt->engine.switches, 0u);
    int16_t result = 99;
    EXPECT_EQ(rcDrsSetSwitch(stmt, "SET TxnModel 1", &result), 1);
    EXPECT_NE(rcTspStep(kTspEventCommit, nullptr), 2);
    rcTspResetForTests();
}

TEST_F(SwitchTest, TheCreditsQueryServesItsRowsToEachStatement) {
    Statement* a = alloc();
    Statement* b = alloc();
    int16_t result = -1;
    ASSERT_EQ(rcDrsSetSwitch(a, "select Stars from TOVEK", &result), 1);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(rcDrsSetSwitch(b, "SELECT STARS FROM TOVEK", &result), 1);
    EXPECT_EQ(a->kind, kKindSelect);
    EXPECT_EQ(a->resultKind, kResultQuery);
    EXPECT_EQ(a->fetchSource, kFetchSourceCredits);
    EXPECT_EQ(a->resultColumnCount, 3u);
    ASSERT_EQ(rcListCount(a->resultColumns), 3u);
    const char* names[] = {"Name", "Title", "Desc"};
    const uint32_t lengths[] = {40, 40, 100};
    for (uint32_t i = 0; i < 3; ++i) {
        auto* column = static_cast<ResultColumn*>(rcListAt(a->resultColumns, i));
        EXPECT_STREQ(column->name, names[i]);
        EXPECT_EQ(column->sqlType, SQL_CHAR);
        EXPECT_EQ(column->octetLength, lengths[i]);
        EXPECT_EQ(column->precision, lengths[i]);
        EXPECT_EQ(column->displaySize, lengths[i] + 1);
        EXPECT_EQ(column->scale, 0);
    }

    // Interleaved fetches: each statement reads every row in order, then the end.
    for (uint32_t row = 0; row < kCreditsRowCount; ++row) {
        const CreditsRow* expected = rcDrsCreditsRow(row);
        ASSERT_NE(expected, nullptr);
        EXPECT_LE(std::strlen(expected->name), 40u);
        EXPECT_LE(std::strlen(expected->title), 40u);
        EXPECT_LE(std::strlen(expected->desc), 100u);
        for (Statement* s : {a, b}) {
            ASSERT_EQ(rcCatFetch(s), 0) << row;
            EXPECT_STREQ(s->catalog.slots[0].buffer, expected->name);
            EXPECT_STREQ(s->catalog.slots[1].buffer, expected->title);
            EXPECT_STREQ(s->catalog.slots[2].buffer, expected->desc);
            EXPECT_EQ(s->catalog.slots[2].length,
                      static_cast<int32_t>(std::strlen(expected->desc)));
        }
    }
    EXPECT_EQ(rcCatFetch(a), 100);
    EXPECT_EQ(rcCatFetch(a), 100);
    EXPECT_EQ(rcDrsCreditsRow(kCreditsRowCount), nullptr);

    // The credits text with one more blank is for the parser, and a later text clears the
    // credits fetch source the statement still had.
    EXPECT_EQ(rcDrsSetSwitch(b, "SELECT STARS FROM TOVEK ", &result), 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(b->fetchSource, kFetchSourceNone);
    EXPECT_EQ(rcCatFetch(b), -1);
}

TEST_F(SwitchTest, ThePrepareOfASwitchStatementSucceedsWithoutAResultSet) {
    Statement* stmt = alloc();
    ASSERT_EQ(rcDrsPrepare(stmt, "SET NoIndexes ON"), 0);
    EXPECT_EQ(stmt->engine.switches, kSwNoIndexes);
    EXPECT_EQ(rcListCount(stmt->diag.records), 0u);
    EXPECT_EQ(stmt->kind, kKindNone);
    EXPECT_EQ(rcListCount(stmt->resultColumns), 0u);
    ASSERT_EQ(rcDrsPrepare(stmt, "SELECT STARS FROM TOVEK"), 0);
    EXPECT_EQ(stmt->kind, kKindSelect);
    EXPECT_EQ(rcListCount(stmt->resultColumns), 3u);
    // The next prepare starts from a reset: the credits are gone with it.
    ASSERT_EQ(rcDrsPrepare(stmt, "SET NoIndexes OFF"), 0);
    EXPECT_EQ(stmt->fetchSource, kFetchSourceNone);
    EXPECT_EQ(rcListCount(stmt->resultColumns), 0u);
    EXPECT_EQ(stmt->engine.switches, 0u);
}

// A storage layer that names one extra connection attribute, QryPlanOutput.
int32_t planOutputAttribute(int32_t, void* out, uint32_t length) {
    static int asked = 0;
    if (asked++ % 2) return -1603;
    std::snprintf(static_cast<char*>(out), length, "QryPlanOutput");
    return 0;
}

TEST_F(SwitchTest, ConnectReadsOdbcIniFirstAndThePlanFileOnlyFromIt) {
    rcConnAttrInitFrom(con->attributes, &con->attributeCount, &con->standardAttributeCount,
                       planOutputAttribute);
    ASSERT_EQ(rcConnStrValidate(con,
                                "DSN=Pel;NoFiltOpt=1;NoIndexes=F;PrsSpy=0;SafeOpt=1;"
                                "QryPlanOutput=/tmp/from-connection-string.sql"),
              0);
    gIni = {{"QryPlan", "1"}, {"NoJoinOpt", "False"}, {"ValidateIndex", "0"}, {"NoIndexes", "yes"},
            {"SafeOpt", "f"}, {"TraceExact", "ON"},   {"TxnModel", "1"},      {"DebugLevel", "1"},
            {"NoStackCheck", "OFF"}, {"Statistics", "no"}};
    con->engineOptions.switches = kSwNoOptSort;  // left from an earlier connect
    con->engineOptions.maxColumns = 999;
    EXPECT_EQ(rcDrsLoadOptions(con, &con->engineOptions), 0);
    // odbc.ini wins over the connection string; the connection string fills what it lacks;
    // TxnModel and DebugLevel are not read at connect; OFF and no leave a switch off.
    EXPECT_EQ(con->engineOptions.switches,
              kSwQryPlan | kSwNoIndexes | kSwTraceExact | kSwNoFiltOpt);
    EXPECT_EQ(con->engineOptions.maxColumns, 256u);
    EXPECT_EQ(rcConGetQryPlan(con), 1u);
    Statement* stmt = alloc();
    ASSERT_NE(stmt, nullptr);
    EXPECT_EQ(stmt->engine.switches, con->engineOptions.switches);
    EXPECT_EQ(stmt->engine.maxColumns, 256u);

    // The plan file: the connection string's value is there for the profile lookup, but the
    // plan dump's path comes from odbc.ini alone.
    char path[129];
    char value[kAttrValueSize];
    ASSERT_EQ(rcConGetProfileValue(con, "QryPlanOutput", value, sizeof value), 1);
    EXPECT_EQ(rcDrsPlanOutputPath(con, path, sizeof path), 0);
    EXPECT_STREQ(path, "");
    gIni["QryPlanOutput"] = "/var/tmp/plan.txt";
    EXPECT_EQ(rcDrsPlanOutputPath(con, path, sizeof path), 1);
    EXPECT_STREQ(path, "/var/tmp/plan.txt");
    gIni["QryPlanOutput"] = std::string(200, 'p');  // longer than the buffer: none
    EXPECT_EQ(rcDrsPlanOutputPath(con, path, sizeof path), 0);
    EXPECT_STREQ(path, "");

    struct Case {
        const char* value;  // null: no entry
        uint16_t columns;
    } cases[] = {{nullptr, 256}, {"100", 256},     {"0x400", 1024},   {"0X400", 1024},
                 {"2000", 2000}, {"0400", 256},    {"01000", 512},    {"abc", 256},
                 {"-5", 256},    {"70000", 65535}, {"0x20000", 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        gIni.erase("MaxColSupport");
        if (c.value) gIni["MaxColSupport"] = c.value;
        rcDrsLoadOptions(con, &con->engineOptions);
        EXPECT_EQ(con->engineOptions.maxColumns, c.columns);
        EXPECT_EQ(con->engineOptions.switches & kSwMaxColSupport, 0u);
    }
}

}  // namespace
