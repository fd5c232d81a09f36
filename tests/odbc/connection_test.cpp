// The connection record and the handle lifecycle: defaults of a fresh connection, the extra
// attributes a storage layer names, the accessors, and allocation and release of environments
// and connections with the engine lock's reference count.
#include "odbc/connection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "common/memory.h"
#include "odbc/environment.h"
#include "odbc_fixture.h"

namespace {

class ConnectionTest : public ConnectionFixture {};

TEST_F(ConnectionTest, FreshConnectionHasTheDefaults) {
    EXPECT_EQ(con->state, kConAllocated);
    EXPECT_EQ(con->environment, env);
    EXPECT_EQ(con->autocommit, 1u);
    EXPECT_EQ(con->txnIsolation, 1u);
    EXPECT_EQ(con->accessMode, 0u);
    EXPECT_EQ(con->attributeCount, 19u);
    EXPECT_EQ(con->standardAttributeCount, 19u);
    // Position matters as well as spelling, because the attributes are reached by index and the
    // completed connection string follows this order.
    const char* names[] = {"DSN",       "DRIVER",       "UID",       "PWD",           "DBQ",
                           "CODEPAGE",  "QryPlan",      "DrmSpy",    "ValidateIndex", "Statistics",
                           "SafeOpt",   "TxnModel",     "PrsSpy",    "NoJoinOpt",     "FiltSpy",
                           "NoFiltOpt", "NoStackCheck", "NoIndexes", "MaxColSupport"};
    for (uint32_t i = 0; i < 19; ++i) {
        EXPECT_STREQ(con->attributes[i].name, names[i]);
        // Only the first two, DSN and DRIVER, choose a data source; the other seventeen are
        // optional.
        EXPECT_EQ(con->attributes[i].kind, i < 2 ? kAttrSelectsSource : kAttrOptional);
        EXPECT_FALSE(given(i));
        EXPECT_EQ(value(i), "");
    }
    // Level 2 less SQLSetParam (22), SQLExtendedFetch, SQLParamOptions, SQLSetPos and
    // SQLSetScrollOptions.
    std::set<int> supported;
    for (int f = 1; f <= 21; ++f) supported.insert(f);
    for (int f : {23, 55, 56, 57, 58, 60, 61, 62, 63, 65, 66, 67, 70, 71, 72}) supported.insert(f);
    for (int f = 40; f <= 54; ++f) supported.insert(f);
    // Checks both directions: the listed numbers must be set, and the rest, such as 0, 24 to 39
    // and 73 to 99, must be clear.
    for (int f = 0; f < 100; ++f) EXPECT_EQ(con->functions[f] != 0, supported.count(f) == 1) << f;
    uint32_t expectedIds[] = {1151, 1153, 1171, 1172, 1173};
    ASSERT_EQ(con->engineStmtOptionCount, 5u);
    // Compares raw memory, so the order of the ids counts too.
    EXPECT_EQ(std::memcmp(con->engineStmtOptions, expectedIds, sizeof expectedIds), 0);
    EXPECT_EQ(rcListCount(env->connections), 1u);
}

// A storage layer that names `gNames` extra attributes in turn and then fails.
int gNames = 0;
// Counts each call, the failing one included. It is a global because the callback has no argument
// through which a test could pass its own state.
int gAsked = 0;
int32_t namedExtras(int32_t item, void* out, uint32_t length) {
    EXPECT_EQ(item, 6);
    // Fifteen bytes leave room for a name of 14 characters and its null.
    EXPECT_EQ(length, 15u);
    if (gAsked >= gNames) {
        ++gAsked;
        return -1603;
    }
    std::snprintf(static_cast<char*>(out), length, "Extra%d", gAsked++);
    return 0;
}

int32_t overlongName(int32_t, void* out, uint32_t length) {
    std::memset(out, 'N', length);  // fills the slot and reports that the name was cut
    return 1006;
}

TEST_F(ConnectionTest, ExtraAttributesComeFromTheStorageLayer) {
    struct Case {
        int names;
        uint32_t count;
        int asked;
    } cases[] = {{0, 19, 1}, {3, 22, 4}, {20, 39, 20}, {25, 39, 20}};
    // Asking goes on until the first failure or a full table. Three names take four calls and give
    // 19 + 3 = 22 attributes. Twenty names fill the table at 39, so no further call is made, and
    // with 25 on offer the last five are never asked for.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        gNames = c.names;
        gAsked = 0;
        uint32_t count = 0, standard = 0;
        rcConnAttrInitFrom(con->attributes, &count, &standard, namedExtras);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(standard, 19u);
        EXPECT_EQ(gAsked, c.asked);
        for (uint32_t i = 19; i < count; ++i) {
            EXPECT_EQ(std::string(con->attributes[i].name), "Extra" + std::to_string(i - 19));
            EXPECT_EQ(con->attributes[i].kind, kAttrOptional);
        }
    }
    uint32_t count = 0, standard = 0;
    rcConnAttrInitFrom(con->attributes, &count, &standard, overlongName);
    // A name reported as cut isn't stored and ends the asking, so only the standard attributes
    // remain.
    EXPECT_EQ(count, 19u);
}

TEST_F(ConnectionTest, AccessorsReadTheRecord) {
    std::strcpy(con->attributes[kAttrUid].value, "KLOVUD");
    std::strcpy(con->attributes[kAttrDsn].value, "Pel");
    char buffer[4];
    uint32_t length = 0;
    // Four bytes hold three characters and the null. The result 1 reports the cut, and the length
    // is that of the text written, 3, not the full 6.
    EXPECT_EQ(rcConGetUserId(con, buffer, sizeof buffer, &length), 1);
    EXPECT_STREQ(buffer, "KLO");
    EXPECT_EQ(length, 3u);
    char whole[16];
    EXPECT_EQ(rcConGetUserId(con, whole, sizeof whole, &length), 0);
    EXPECT_STREQ(whole, "KLOVUD");
    EXPECT_STREQ(rcConGetDsn(con), "Pel");

    // A qualifier that does not fit is refused, not cut into another path.
    std::strcpy(con->qualifier, "/data/old");
    std::string longName(257, 'q');
    int32_t code = 0;
    EXPECT_EQ(rcConSetQualifier(con, longName.c_str(), &code), 65535);
    // The call itself returns just 65535 for failure; the reason comes back through the code
    // argument.
    EXPECT_EQ(code, -1023);
    EXPECT_STREQ(rcConGetQualifier(con), "/data/old");

    rcConSetQryPlan(con, 1);
    EXPECT_EQ(rcConGetQryPlan(con), 1u);
    // Both accessors return the address of a part of the record, not a copy, so writing through
    // them changes the connection.
    EXPECT_EQ(rcConGetStmtDefaults(con), &con->engineOptions);
    EXPECT_EQ(rcConGetDrmInfo(con), &con->storage);
}

TEST(StatementOptionDefaults, OptionsLandInTheirWords) {
    SQLULEN block[kStmtDefaultWords] = {};
    // Option number -> word, as statements copy them.
    int words[13] = {0, 1, 4, 2, 3, 5, 10, 7, 9, 8, 12, 11, 13};
    for (SQLUSMALLINT option = 0; option <= 12; ++option) {
        // Each option stores a different value, so one that lands in the wrong word shows up:
        // option 2 stores 102, expected in word 4.
        rcStmtOptionStore(option, block, 100 + option);
        EXPECT_EQ(block[words[option]], 100u + option) << option;
    }
    SQLULEN before[kStmtDefaultWords];
    std::memcpy(before, block, sizeof block);
    // Option 13 is just past the last known one and must be ignored, leaving the block unchanged.
    rcStmtOptionStore(13, block, 1);
    EXPECT_EQ(std::memcmp(before, block, sizeof block), 0);
    // No option maps to word 6, so it still has its initial zero.
    EXPECT_EQ(block[6], 0u);
    // Values are as wide as the ODBC interface's.
    rcStmtOptionStore(1, block, ~static_cast<SQLULEN>(0));  // maximum rows
    EXPECT_EQ(block[1], ~static_cast<SQLULEN>(0));
}

TEST(HandleLifecycle, EnvironmentsCountTheEngineLock) {
    // The lock is shared by all environments, so this holds only if earlier tests have freed
    // theirs.
    ASSERT_FALSE(rcLockExists());
    SQLHENV a = nullptr, b = nullptr, c = nullptr;
    ASSERT_EQ(rcApiAllocEnv(&a), SQL_SUCCESS);
    ASSERT_EQ(rcApiAllocEnv(&b), SQL_SUCCESS);
    EXPECT_NE(a, b);
    EXPECT_EQ(rcApiFreeEnv(static_cast<Environment*>(a)), SQL_SUCCESS);
    // The second environment still holds the lock; freeing that one takes the count to zero and
    // removes it. A later environment creates the lock anew.
    EXPECT_TRUE(rcLockExists());
    EXPECT_EQ(rcApiFreeEnv(static_cast<Environment*>(b)), SQL_SUCCESS);
    EXPECT_FALSE(rcLockExists());
    ASSERT_EQ(rcApiAllocEnv(&c), SQL_SUCCESS);
    EXPECT_TRUE(rcLockExists());
    EXPECT_EQ(rcApiFreeEnv(static_cast<Environment*>(c)), SQL_SUCCESS);
    EXPECT_FALSE(rcLockExists());
}

TEST(HandleLifecycle, HandlesAreFreedInsideOut) {
    SQLHENV henv = nullptr;
    ASSERT_EQ(rcApiAllocEnv(&henv), SQL_SUCCESS);
    auto* env = static_cast<Environment*>(henv);
    SQLHDBC first = nullptr, second = nullptr;
    ASSERT_EQ(rcApiAllocConnect(env, &first), SQL_SUCCESS);
    ASSERT_EQ(rcApiAllocConnect(env, &second), SQL_SUCCESS);
    EXPECT_EQ(rcListCount(env->connections), 2u);

    // An environment with connections, or a connected connection, is not released: either
    // would leave records pointing at freed memory.
    EXPECT_EQ(rcApiFreeEnv(env), SQL_ERROR);
    ASSERT_EQ(rcListCount(env->diag.records), 1u);
    EXPECT_EQ(static_cast<rcDiagRecord*>(rcListAt(env->diag.records, 0))->messageId, 5144u);
    auto* con = static_cast<Connection*>(first);
    // Set by hand, as no login is needed to test the refusal. It is set back below so that the
    // connection can be freed.
    con->state = kConConnected;
    EXPECT_EQ(rcApiFreeConnect(con), SQL_ERROR);
    ASSERT_EQ(rcListCount(con->diag.records), 1u);
    EXPECT_EQ(rcListCount(env->connections), 2u);
    con->state = kConAllocated;

    EXPECT_EQ(rcApiFreeConnect(con), SQL_SUCCESS);
    EXPECT_EQ(rcListCount(env->connections), 1u);
    // The list stores pointers to connections, so an element is the address of a pointer. With the
    // first one gone, the second has moved to index 0.
    EXPECT_EQ(*static_cast<Connection**>(rcListAt(env->connections, 0)), second);
    EXPECT_EQ(rcApiFreeConnect(static_cast<Connection*>(second)), SQL_SUCCESS);
    EXPECT_EQ(rcListCount(env->connections), 0u);
    EXPECT_EQ(rcApiFreeEnv(env), SQL_SUCCESS);
    EXPECT_FALSE(rcLockExists());
}

TEST(ConnectionCount, RaisesAndLowersToZero) {
    // Measured from the current count, so the test doesn't depend on starting at zero.
    uint16_t base = rcConCount();
    EXPECT_EQ(rcConCountRaise(), base + 1);
    EXPECT_EQ(rcConCountRaise(), base + 2);
    EXPECT_EQ(rcConCountLower(), base + 1);
    EXPECT_EQ(rcConCountLower(), base);
    for (uint16_t i = 0; i < base; ++i) rcConCountLower();
    // After the loop has used up the base the count is zero, and lowering it once more must stay
    // at 0, not wrap to 65535.
    EXPECT_EQ(rcConCountLower(), 0);
}

}  // namespace
