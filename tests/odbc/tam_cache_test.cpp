// The GetData prefetch cache of a Tam cursor against the real CRM layer. Storage reads of
// character values are counted through the connection's translation library, which TamGetData
// calls once per non-NULL read; a value written into the storage cursor's record behind the
// cache's back shows whether a read was served from a slot or asked the storage layer.
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "crm/column_data.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/tam/tam.h"
#include "tests/crm/drm_fixture.h"

namespace {

int storageReads = 0;

// An identity translation that counts the values coming up from the storage layer.
BOOL countingTranslator(SQLUINTEGER, SQLSMALLINT, SQLPOINTER in, SQLINTEGER inLength,
                        SQLPOINTER out, SQLINTEGER outMax, SQLINTEGER* outLength, SQLCHAR*,
                        SQLSMALLINT, SQLSMALLINT*) {
    ++storageReads;
    if (inLength > outMax) return 0;
    std::memmove(out, in, static_cast<size_t>(inLength));
    *outLength = inLength;
    return 1;
}

struct Read {
    int32_t rc;
    std::string text;
};

class TamCacheTest : public DrmFixture {
protected:
    void SetUp() override {
        DrmFixture::SetUp();
        ASSERT_EQ(rcDiagCreate(&con.diag), 0);
        dir = dataDir("data", kDrmUsers);
        std::string source = "Cache" + std::to_string(++sources_);
        dataSource(source, "DataDirectory=" + dir + "\n");
        ASSERT_EQ(TamBeginSession(&con, 1, &session, "KLOVUD", "master", 0, source.c_str()), 0);
        con.session = session;
        c = open(0);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(insertCompany(session->storage, c->storage, "Alpha Ltd", "KLOVUD"), 0);
        ASSERT_EQ(insertCompany(session->storage, c->storage, "Beta Ltd", "KLOVUD"), 0);
        name = column(c->storage, "Company_Name");  // 59 characters
        owner = column(c->storage, "Owner_Id");     // 11 characters
        phone = column(c->storage, "Phone_1");      // 21 characters, empty in both rows
        con.dataSourceToDriver = reinterpret_cast<void*>(&countingTranslator);
        storageReads = 0;
    }
    void TearDown() override {
        for (TamCursor* cursor : opened) EXPECT_EQ(TamCloseCursor(session, cursor), 0);
        if (session) {
            EXPECT_EQ(TamEndSession(session, 0), 0);
        }
        rcDiagDestroy(&con.diag);
        DrmFixture::TearDown();
    }
    TamCursor* open(uint32_t mode) {
        TamCursor* cursor = nullptr;
        EXPECT_EQ(TamOpenCursor(session, nullptr, dir.c_str(), "Company", 0, 0, mode, &cursor), 0);
        if (cursor) opened.push_back(cursor);
        return cursor;
    }
    // Announces the columns {id, declared length} as the executor does.
    void announce(TamCursor* cursor, const std::vector<std::pair<uint32_t, uint32_t>>& columns) {
        ASSERT_EQ(rcGetDataCacheInit(session, cursor, static_cast<uint32_t>(columns.size())), 0);
        for (const auto& [id, length] : columns)
            ASSERT_EQ(rcGetDataCacheAddColumn(session, cursor, id, length), 0);
        ASSERT_EQ(rcGetDataCacheBuild(session, cursor), 0);
    }
    Read read(uint32_t id, uint32_t bufferLength = 64, TamCursor* cursor = nullptr) {
        char buffer[300] = {};
        uint32_t length = 0;
        int32_t rc = TamGetColumn(session, cursor ? cursor : c, id, buffer, bufferLength, &length,
                                  SQL_C_CHAR, nullptr, SQL_VARCHAR);
        return {rc, std::string(buffer, std::min<uint32_t>(length, sizeof buffer))};
    }
    // Writes a value into the storage cursor's current record, behind the cache's back.
    void poke(uint32_t id, const std::string& text) {
        const IsamColumn* col = CursorColumnByHandle(c->storage, id);
        ASSERT_NE(col, nullptr);
        uint8_t* field = c->storage->record + col->storageOffset;
        std::memset(field, 0, col->storageLength);
        std::memcpy(field, text.data(), std::min<size_t>(text.size(), col->storageLength));
    }

    Connection con;
    TamSession* session = nullptr;
    TamCursor* c = nullptr;
    std::vector<TamCursor*> opened;
    std::string dir;
    uint32_t name = 0, owner = 0, phone = 0;
};

TEST_F(TamCacheTest, OneStorageReadPerColumnPerRowUntilTheCursorMoves) {
    announce(c, {{name, 59}, {owner, 11}});
    ASSERT_EQ(TamFetch(session, c, kTamFetchFirst), 0);
    uint8_t first[8];
    uint32_t markLength = 0;
    ASSERT_EQ(TamGetBookmark(session, c, first, sizeof first, &markLength), 0);

    EXPECT_EQ(read(name).text, "Alpha Ltd");
    EXPECT_EQ(read(name).text, "Alpha Ltd");
    EXPECT_EQ(read(owner).text, "KLOVUD");
    EXPECT_EQ(storageReads, 2);
    // While the row stays current the slot answers, whatever the record holds now.
    poke(name, "Changed");
    Read again = read(name);
    EXPECT_EQ(again.rc, 0);
    EXPECT_EQ(again.text, "Alpha Ltd");
    EXPECT_EQ(storageReads, 2);

    // The index of Name_Type and Company_Name becomes known through the index list.
    TamIndexListDesc indexes{};
    ASSERT_EQ(TamOpenIndexList(session, c, nullptr, &indexes, sizeof indexes), 0);
    ASSERT_EQ(TamCloseCursor(session, indexes.pin), 0);
    const struct {
        const char* move;
        std::function<int32_t()> run;
        const char* value;
    } moves[] = {
        {"fetch", [&] { return TamFetch(session, c, kTamFetchNext); }, "Beta Ltd"},
        {"bookmark", [&] { return TamGotoBookmark(session, c, first, markLength); }, "Alpha Ltd"},
        {"seek",
         [&] {
             int32_t rc = TamSetIndex(session, c, "2");
             if (!rc) rc = TamMakeKey(session, c, "C", 1, 1);
             if (!rc) rc = TamMakeKey(session, c, "Beta Ltd", 8, 0);
             return rc ? rc : TamSeek(session, c, 1);
         },
         "Beta Ltd"},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.move);
        ASSERT_EQ(m.run(), 0);
        int before = storageReads;
        EXPECT_EQ(read(name).text, m.value);
        EXPECT_EQ(read(name).text, m.value);
        EXPECT_EQ(storageReads, before + 1);
    }
}

TEST_F(TamCacheTest, ThreeHundredWideColumnsAreCachedAndOneMoreTurnsTheCacheOff) {
    // 300 slots of 256 bytes: the owner's slot at 11008 and the name's at 76544, which is the
    // same place once cut to 16 bits.
    std::vector<std::pair<uint32_t, uint32_t>> columns;
    for (uint32_t i = 0; i < 300; ++i)
        columns.push_back({i == 43 ? owner : i == 299 ? name : 1000 + i, 256});
    announce(c, columns);
    EXPECT_EQ(rcGetDataCacheAddColumn(session, c, 2000, 16), 0);  // past the count: ignored
    EXPECT_EQ(c->cacheAdded, 300u);
    EXPECT_EQ(c->cacheDataSize, 76800u);
    EXPECT_EQ(c->cacheEnabled, 1u);
    ASSERT_EQ(TamFetch(session, c, kTamFetchFirst), 0);
    EXPECT_EQ(read(owner).text, "KLOVUD");
    EXPECT_EQ(read(name).text, "Alpha Ltd");
    EXPECT_EQ(read(owner).text, "KLOVUD");
    EXPECT_EQ(read(name).text, "Alpha Ltd");
    EXPECT_EQ(storageReads, 2);

    // 301 columns, or a cursor opened without the cache: every read asks the storage layer.
    const struct {
        const char* what;
        uint32_t mode;
        uint32_t count;
    } uncached[] = {{"301 columns", 0, 301}, {"opened without cache", kTamModeNoCache, 1}};
    for (const auto& u : uncached) {
        SCOPED_TRACE(u.what);
        TamCursor* other = open(u.mode);
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(rcGetDataCacheInit(session, other, u.count), 0);
        ASSERT_EQ(rcGetDataCacheAddColumn(session, other, name, 59), 0);
        ASSERT_EQ(rcGetDataCacheBuild(session, other), 0);
        EXPECT_EQ(other->cacheEnabled, 0u);
        EXPECT_EQ(other->cacheAdded, 0u);
        ASSERT_EQ(TamFetch(session, other, kTamFetchFirst), 0);
        int before = storageReads;
        EXPECT_EQ(read(name, 64, other).text, "Alpha Ltd");
        EXPECT_EQ(read(name, 64, other).text, "Alpha Ltd");
        EXPECT_EQ(storageReads, before + 2);
    }
}

TEST_F(TamCacheTest, OnlyColumnsOfOneTo256BytesGetASlot) {
    const struct {
        uint32_t length;
        int reads;  // for two reads of the same row
    } cases[] = {{256, 1}, {300, 2}, {0, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.length);
        ASSERT_EQ(rcGetDataCacheInit(session, c, 0), 0);  // frees the last set-up
        announce(c, {{name, k.length}});
        ASSERT_EQ(TamFetch(session, c, kTamFetchFirst), 0);
        storageReads = 0;
        Read a = read(name), b = read(name);
        EXPECT_EQ(a.rc, 0);
        EXPECT_EQ(a.text, "Alpha Ltd");
        EXPECT_EQ(b.text, "Alpha Ltd");
        EXPECT_EQ(storageReads, k.reads);
    }
}

TEST_F(TamCacheTest, NullIsNeverKept) {
    announce(c, {{phone, 21}, {name, 59}});
    ASSERT_EQ(TamFetch(session, c, kTamFetchFirst), 0);
    EXPECT_EQ(read(phone).rc, kTamNullValue);
    EXPECT_EQ(read(phone).rc, kTamNullValue);
    EXPECT_EQ(storageReads, 0);  // a NULL is never translated
    // The second NULL came from the storage layer too: a value there now is seen at once.
    poke(phone, "555 0101");
    Read r = read(phone);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.text, "555 0101");
    EXPECT_EQ(storageReads, 1);
}

TEST_F(TamCacheTest, AShortBufferGetsTheFirstPartAndTruncation) {
    announce(c, {{name, 59}});
    ASSERT_EQ(TamFetch(session, c, kTamFetchFirst), 0);
    for (int i = 0; i < 2; ++i) {
        Read part = read(name, 4);
        EXPECT_EQ(part.rc, kTamTruncated);
        EXPECT_EQ(part.text, "Alph");
    }
    Read whole = read(name);
    EXPECT_EQ(whole.rc, 0);
    EXPECT_EQ(whole.text, "Alpha Ltd");
    EXPECT_EQ(storageReads, 1);
}

TEST_F(TamCacheTest, OnlyABuiltCacheServesAndOnlyItsAddedColumns) {
    ASSERT_EQ(TamFetch(session, c, kTamFetchFirst), 0);
    // Sized for five, one added, not built yet: reads go to the storage layer.
    ASSERT_EQ(rcGetDataCacheInit(session, c, 5), 0);
    ASSERT_EQ(rcGetDataCacheAddColumn(session, c, name, 59), 0);
    EXPECT_EQ(read(name).text, "Alpha Ltd");
    EXPECT_EQ(read(name).text, "Alpha Ltd");
    EXPECT_EQ(storageReads, 2);
    ASSERT_EQ(rcGetDataCacheBuild(session, c), 0);
    EXPECT_EQ(read(name).text, "Alpha Ltd");
    EXPECT_EQ(read(name).text, "Alpha Ltd");
    EXPECT_EQ(storageReads, 3);
    // The four entries never added are not searched: column 0 is the storage layer's to refuse.
    EXPECT_EQ(read(0).rc, -1507);
    // Set-up calls on a built cache keep it as it is; a count of 0 empties it.
    ASSERT_EQ(rcGetDataCacheInit(session, c, 2), 0);
    ASSERT_EQ(rcGetDataCacheAddColumn(session, c, owner, 11), 0);
    EXPECT_EQ(c->cacheAdded, 1u);
    ASSERT_EQ(rcGetDataCacheInit(session, c, 0), 0);
    EXPECT_EQ(c->cacheEntries, nullptr);
    EXPECT_EQ(c->cacheData, nullptr);
    EXPECT_EQ(read(name).text, "Alpha Ltd");
    EXPECT_EQ(storageReads, 4);
}

}  // namespace
