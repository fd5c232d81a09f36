// The scripted storage layer's entries (see scripted_storage.h).
#include "tests/support/scripted_storage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>

#include "crm/drm.h"

namespace scripted {

namespace {

// An object handed out as a session, database, cursor or catalog list: its rows by attribute
// (a cursor's by column handle) and its position.
struct Object {
    std::string table;
    std::vector<std::map<uint32_t, Bytes>> rows;
    long row = -1;
};

Storage g_storage;
std::vector<std::unique_ptr<Object>> g_objects;
Object g_session;
Object g_database;

Object* make() {
    g_objects.push_back(std::make_unique<Object>());
    return g_objects.back().get();
}

template <typename T>
T* handle(Object* o) {
    return reinterpret_cast<T*>(o);
}
Table* findTable(const char* name);
std::vector<std::map<uint32_t, Bytes>> rowsOf(const std::vector<std::vector<Bytes>>& rows);

// A join node's handle is the storage layer's small number, not an object's address: its
// object is made at first use from the table the node names.
std::map<uintptr_t, Object*> g_joinNodes;
Object* object(const void* h) {
    const auto key = reinterpret_cast<uintptr_t>(h);
    auto node = g_storage.joinNodes.find(static_cast<uint32_t>(key));
    if (key > UINT32_MAX || node == g_storage.joinNodes.end())
        return const_cast<Object*>(static_cast<const Object*>(h));
    Object*& o = g_joinNodes[key];
    if (!o) {
        g_objects.push_back(std::make_unique<Object>());
        o = g_objects.back().get();
        o->table = node->second;
        if (const Table* t = findTable(node->second.c_str())) o->rows = rowsOf(t->rows);
    }
    return o;
}

uintptr_t w(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A record the caller hands in, size-prefixed: its bytes as the size word gives them.
Bytes sized(const void* p) {
    if (!p) return {};
    uint32_t size = 0;
    std::memcpy(&size, p, 4);
    size = std::min<uint32_t>(size, 4096);
    const auto* b = static_cast<const uint8_t*>(p);
    return Bytes(b, b + std::max<uint32_t>(size, 4));
}

// Records the call and answers the next scripted code for the entry, if any (into *scripted).
Call& record(const char* entry, std::initializer_list<uintptr_t> words,
             std::initializer_list<const char*> texts = {}, std::vector<Bytes> records = {}) {
    Call c;
    c.entry = entry;
    c.words = words;
    for (const char* t : texts) c.texts.push_back(t ? t : "");
    c.records = std::move(records);
    g_storage.calls.push_back(std::move(c));
    return g_storage.calls.back();
}

// The next scripted answer of the call's entry, taken from the script; none when the script
// holds no answer for it.
std::optional<int> scriptedCode(Call& c) {
    auto it = g_storage.script.find(c.entry);
    if (it == g_storage.script.end() || it->second.empty()) return std::nullopt;
    c.result = it->second.front();
    it->second.pop_front();
    return c.result;
}

int answer(Call& c, int code) { return c.result = code; }

// Fills a catalog record: its size, then word k holding attribute number k from word 3 on;
// word 2 is the number of rows.
void fillRecord(uint8_t* record, uint32_t size, uint32_t rows) {
    if (!record || size < 12) return;
    std::memset(record, 0, size);
    std::memcpy(record, &size, 4);
    std::memcpy(record + 8, &rows, 4);
    for (uint32_t k = 3; 4 * k + 4 <= size; ++k) std::memcpy(record + 4 * k, &k, 4);
}

Table* findTable(const char* name) {
    if (!name) return nullptr;
    for (auto& [key, table] : g_storage.tables)
        if (strcasecmp(key.c_str(), name) == 0) return &table;
    return nullptr;
}

// The rows of a table or a procedure as a cursor object reads them: values by column handle
// (from 1), NULL left out.
std::vector<std::map<uint32_t, Bytes>> rowsOf(const std::vector<std::vector<Bytes>>& rows) {
    std::vector<std::map<uint32_t, Bytes>> out;
    for (const auto& row : rows) {
        std::map<uint32_t, Bytes> values;
        for (uint32_t i = 0; i < row.size(); ++i)
            if (!row[i].empty()) values[i + 1] = row[i];
        out.push_back(values);
    }
    return out;
}

// One row of a column list (the attributes of fillRecord's record) for the column of that
// number; skip is attribute 10, the word that marks a row as no column of the table (a
// procedure's argument kind).
std::map<uint32_t, Bytes> columnRow(const Column& col, uint32_t number, uint32_t skip) {
    return {{3, Storage::text(col.name)},
            {4, Storage::word(number)},
            {5, Storage::word(col.drmType)},
            {6, Storage::word(col.length)},
            {7, Storage::word(col.flags)},
            {8, Storage::word(col.scale)},
            {9, Storage::word(col.precision)},
            {10, Storage::word(skip)},
            {11, Storage::word(0)},
            {12, Storage::word(col.joinAttr)}};
}

int hand(Object* o, IsamCursor** out) {
    if (out) *out = handle<IsamCursor>(o);
    return 0;
}

}  // namespace

void Storage::setInfo(uint32_t item, uint32_t value) { info[item] = word(value); }
void Storage::setInfoText(uint32_t item, const std::string& value) { info[item] = text(value); }
std::vector<Call> Storage::callsOf(const std::string& entry) const {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.entry == entry) out.push_back(c);
    return out;
}
Bytes Storage::text(const std::string& value) { return Bytes(value.begin(), value.end()); }
Bytes Storage::word(uint32_t value) {
    Bytes b(4);
    std::memcpy(b.data(), &value, 4);
    return b;
}

Storage& storage() { return g_storage; }

void reset() {
    g_storage = Storage{};
    g_objects.clear();
    g_joinNodes.clear();
    // The types every engine test needs; 0x800 of the type flags would bar a type from keys.
    g_storage.types = {{1, "CHAR", 1, 0, 255},      {12, "VARCHAR", 1, 0, 255},
                       {4, "INTEGER", 0, 0x20, 10}, {5, "SMALLINT", 0, 0x20, 5},
                       {8, "DOUBLE", 0, 0x20, 15},  {3, "DECIMAL", 1, 0x20, 0, 0, 18},
                       {9, "DATE", 0, 0, 10},       {-4, "LONG VARBINARY", 0, 0x8, 65500}};
    g_storage.setInfo(103, 1);
    g_storage.setInfo(110, 64);
}

}  // namespace scripted

using scripted::Bytes;
using scripted::Call;
using scripted::g_storage;
using scripted::Object;
using scripted::record;
using scripted::w;

namespace {

// The storage column type of an SQL type of the type list.
uint32_t drmTypeOf(int16_t sqlType) {
    switch (sqlType) {
        case 1: return 10;
        case 12: return 104;
        case 4: return 4;
        case 5: return 3;
        case 8: return 7;
        case 3: return 103;
        case 9: return 101;
        case 11: return 8;
        case 2: return 5;
        case -4: return 11;
        default: return static_cast<uint32_t>(sqlType);
    }
}

}  // namespace

int DrmBeginSession(IsamSession** session, const char* userId, const char*, const char* source) {
    auto& c = record("DrmBeginSession", {w(session)}, {userId, source});
    if (auto code = scripted::scriptedCode(c)) return *code;
    *session = scripted::handle<IsamSession>(&scripted::g_session);
    return 0;
}
int DrmEndSession(IsamSession* session) {
    auto& c = record("DrmEndSession", {w(session)});
    return scripted::scriptedCode(c).value_or(0);
}
int DrmOpenTable(IsamSession* session, const char* tableName, IsamDatabase** table, uint32_t mode) {
    auto& c = record("DrmOpenTable", {w(session), mode}, {tableName});
    if (auto code = scripted::scriptedCode(c)) return *code;
    *table = scripted::handle<IsamDatabase>(&scripted::g_database);
    return 0;
}
int DrmCloseTable(IsamSession* session, IsamDatabase* table) {
    auto& c = record("DrmCloseTable", {w(session), w(table)});
    return scripted::scriptedCode(c).value_or(0);
}
int DrmOpenCursor(IsamSession* session, IsamDatabase* table, const char* tableName,
                  const char* qualifier, uint32_t mode, IsamCursor** object) {
    auto& c = record("DrmOpenCursor", {w(session), w(table), mode}, {tableName, qualifier});
    if (auto code = scripted::scriptedCode(c)) return *code;
    scripted::Table* t = scripted::findTable(tableName);
    if (!t) return scripted::answer(c, -1305);
    Object* o = scripted::make();
    o->table = tableName;
    o->rows = scripted::rowsOf(t->rows);
    return scripted::hand(o, object);
}
int DrmCloseCursor(IsamSession* session, IsamCursor* object) {
    auto& c = record("DrmCloseCursor", {w(session), w(object)});
    return scripted::scriptedCode(c).value_or(0);
}
int DrmOpenTableList(IsamSession* session, IsamDatabase* table, uint8_t* rec, uint32_t size,
                     IsamCursor** object) {
    auto& c = record("DrmOpenTableList", {w(session), w(table), size});
    if (auto code = scripted::scriptedCode(c)) return *code;
    Object* o = scripted::make();
    for (const auto& [name, t] : g_storage.tables)
        o->rows.push_back({{3, Bytes(name.begin(), name.end())}, {4, scripted::Storage::word(1)}});
    scripted::fillRecord(rec, size, static_cast<uint32_t>(o->rows.size()));
    return scripted::hand(o, object);
}
int DrmOpenColumnList(IsamSession* session, IsamCursor* cursor, uint8_t* rec, uint32_t size,
                      IsamCursor** object) {
    auto& c = record("DrmOpenColumnList", {w(session), w(cursor), size});
    if (auto code = scripted::scriptedCode(c)) return *code;
    scripted::Table* t = scripted::findTable(scripted::object(cursor)->table.c_str());
    if (!t) return scripted::answer(c, -1305);
    Object* o = scripted::make();
    for (uint32_t i = 0; i < t->columns.size(); ++i)
        o->rows.push_back(scripted::columnRow(t->columns[i], i + 1, 0));
    scripted::fillRecord(rec, size, static_cast<uint32_t>(o->rows.size()));
    return scripted::hand(o, object);
}
int DrmOpenIndexList(IsamSession* session, IsamCursor* cursor, const char* indexNumber,
                     uint8_t* rec, uint32_t size, IsamCursor** object) {
    auto& c = record("DrmOpenIndexList", {w(session), w(cursor), size}, {indexNumber});
    if (auto code = scripted::scriptedCode(c)) return *code;
    scripted::Table* t = scripted::findTable(scripted::object(cursor)->table.c_str());
    if (!t) return scripted::answer(c, -1305);
    Object* o = scripted::make();
    using S = scripted::Storage;
    // As the CRM data layer does, a list opened by name holds the rows of every index; a name
    // that no index has finds no rows.
    bool named = !indexNumber;
    for (const auto& index : t->indexes)
        named = named || strcasecmp(indexNumber, index.name.c_str()) == 0;
    for (const auto& index : t->indexes) {
        if (!named) break;
        for (uint32_t k = 0; k < index.columns.size(); ++k) {
            uint32_t column = 0;
            for (uint32_t i = 0; i < t->columns.size(); ++i)
                if (strcasecmp(t->columns[i].name.c_str(), index.columns[k].c_str()) == 0)
                    column = i + 1;
            uint32_t desc = k < index.descending.size() ? index.descending[k] : 0;
            o->rows.push_back({{3, S::text(index.name)},
                               {4, S::word(0)},
                               {5, S::word(k + 1)},
                               {6, S::word(column)},
                               {7, S::word(desc)},
                               {8, S::text(index.columns[k])}});
        }
    }
    scripted::fillRecord(rec, size, static_cast<uint32_t>(o->rows.size()));
    if (indexNumber && o->rows.empty()) return scripted::answer(c, -1603);
    return scripted::hand(o, object);
}
int DrmOpenTypeInfoList(IsamSession* session, IsamDatabase* table, uint8_t* rec, uint32_t size,
                        IsamCursor** object) {
    auto& c = record("DrmOpenTypeInfoList", {w(session), w(table), size});
    if (auto code = scripted::scriptedCode(c)) return *code;
    Object* o = scripted::make();
    using S = scripted::Storage;
    for (const auto& t : g_storage.types)
        o->rows.push_back({{3, S::word(drmTypeOf(t.sqlType))},
                           {4, S::text(t.name)},
                           {5, S::word(t.createParams)},
                           {6, S::word(t.flags)},
                           {7, S::word(t.precision)},
                           {8, S::word(t.minScale)},
                           {9, S::word(t.maxScale)},
                           {10, S::text(t.name)}});
    scripted::fillRecord(rec, size, static_cast<uint32_t>(o->rows.size()));
    return scripted::hand(o, object);
}
int DrmGetTableStats(IsamSession* session, IsamCursor* cursor, uint8_t* rec, uint32_t size) {
    auto& c = record("DrmGetTableStats", {w(session), w(cursor), size});
    if (auto code = scripted::scriptedCode(c)) return *code;
    Object* o = scripted::object(cursor);
    uint32_t rows = static_cast<uint32_t>(o->rows.size());
    if (rec && size >= 12) {
        std::memset(rec, 0, size);
        std::memcpy(rec, &size, 4);
        std::memcpy(rec + 4, &rows, 4);
        uint32_t pages = 1;
        std::memcpy(rec + 8, &pages, 4);
    }
    return 0;
}

int DrmSetIndex(IsamSession* session, IsamCursor* cursor, const char* indexNumber) {
    auto& c = record("DrmSetIndex", {w(session), w(cursor)}, {indexNumber});
    if (auto code = scripted::scriptedCode(c)) return *code;
    // Reading through an index sees only the rows it has entries for.
    Object* o = scripted::object(cursor);
    scripted::Table* t = scripted::findTable(o->table.c_str());
    if (!t || !indexNumber) return 0;
    for (const auto& index : t->indexes) {
        if (strcasecmp(index.name.c_str(), indexNumber) != 0) continue;
        o->rows.clear();
        for (uint32_t i = 0; i < t->rows.size(); ++i) {
            if (std::find(index.missing.begin(), index.missing.end(), i) != index.missing.end())
                continue;
            std::map<uint32_t, Bytes> values;
            for (uint32_t k = 0; k < t->rows[i].size(); ++k)
                if (!t->rows[i][k].empty()) values[k + 1] = t->rows[i][k];
            o->rows.push_back(values);
        }
        o->row = -1;
    }
    return 0;
}
int DrmMakeKey(IsamSession* session, IsamCursor* cursor, const void* value, uint32_t length,
               uint32_t first) {
    const auto* b = static_cast<const uint8_t*>(value);
    auto& c = record("DrmMakeKey", {w(session), w(cursor), length, first}, {},
                     {b ? Bytes(b, b + length) : Bytes{}});
    return scripted::scriptedCode(c).value_or(0);
}
int DrmSeek(IsamSession* session, IsamCursor* cursor, uint32_t mode) {
    auto& c = record("DrmSeek", {w(session), w(cursor), mode});
    if (auto code = scripted::scriptedCode(c)) return *code;
    // Keys are not compared: a seek lands on the first row in the cursor's order.
    Object* o = scripted::object(cursor);
    o->row = 0;
    return o->rows.empty() ? scripted::answer(c, -1603) : 0;
}
int DrmFetch(IsamSession* session, IsamCursor* object, uint32_t direction) {
    auto& c = record("DrmFetch", {w(session), w(object), direction});
    if (auto code = scripted::scriptedCode(c)) return *code;
    Object* o = scripted::object(object);
    o->row = (direction == 1) ? o->row + 1 : 0;
    if (o->row >= static_cast<long>(o->rows.size())) {
        o->row = static_cast<long>(o->rows.size());
        return scripted::answer(c, -1603);
    }
    return 0;
}
int DrmGetBookmark(IsamSession* session, IsamCursor* cursor, uint8_t* buffer, uint32_t length,
                   uint32_t* outLength) {
    auto& c = record("DrmGetBookmark", {w(session), w(cursor), length});
    if (auto code = scripted::scriptedCode(c)) return *code;
    uint32_t row = static_cast<uint32_t>(scripted::object(cursor)->row);
    if (buffer && length >= 4) std::memcpy(buffer, &row, 4);
    if (outLength) *outLength = 4;
    return 0;
}
int DrmGotoBookmark(IsamSession* session, IsamCursor* cursor, const uint8_t* bookmark,
                    uint32_t length) {
    auto& c = record("DrmGotoBookmark", {w(session), w(cursor), length});
    if (auto code = scripted::scriptedCode(c)) return *code;
    uint32_t row = 0;
    if (bookmark && length >= 4) std::memcpy(&row, bookmark, 4);
    scripted::object(cursor)->row = row;
    return 0;
}
int DrmRecordStamp(IsamSession* session, IsamCursor* cursor, uint64_t* stamp) {
    auto& c = record("DrmRecordStamp", {w(session), w(cursor)});
    if (auto code = scripted::scriptedCode(c)) return *code;
    if (stamp) *stamp = static_cast<uint64_t>(scripted::object(cursor)->row + 1);
    return 0;
}
int DrmGetData(IsamSession* session, IsamCursor* object, uint32_t column, uint8_t* buffer,
               uint32_t length, uint32_t* outLength, const uint8_t* state) {
    auto& c = record("DrmGetData", {w(session), w(object), column, length, w(state)});
    if (auto code = scripted::scriptedCode(c)) return *code;
    Object* o = scripted::object(object);
    if (o->row < 0 || o->row >= static_cast<long>(o->rows.size()))
        return scripted::answer(c, -1603);
    auto it = o->rows[static_cast<size_t>(o->row)].find(column);
    if (it == o->rows[static_cast<size_t>(o->row)].end()) {
        if (outLength) *outLength = 0;
        return scripted::answer(c, 1004);
    }
    const Bytes& v = it->second;
    uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(v.size()));
    if (buffer && n) std::memcpy(buffer, v.data(), n);
    if (buffer && n < length) buffer[n] = 0;
    if (outLength) *outLength = static_cast<uint32_t>(v.size());
    return v.size() > length ? scripted::answer(c, 1006) : 0;
}
int DrmSetData(IsamSession* session, IsamCursor* cursor, uint32_t column, const void* value,
               uint32_t length, uint32_t reserved, uint32_t nullFlag) {
    const auto* b = static_cast<const uint8_t*>(value);
    auto& c = record("DrmSetData", {w(session), w(cursor), column, length, reserved, nullFlag}, {},
                     {b ? Bytes(b, b + length) : Bytes{}});
    return scripted::scriptedCode(c).value_or(0);
}
int DrmPrepareUpdate(IsamSession* session, IsamCursor* cursor, uint32_t mode) {
    auto& c = record("DrmPrepareUpdate", {w(session), w(cursor), mode});
    return scripted::scriptedCode(c).value_or(0);
}
int DrmUpdate(IsamSession* session, IsamCursor* cursor) {
    auto& c = record("DrmUpdate", {w(session), w(cursor)});
    return scripted::scriptedCode(c).value_or(0);
}
int DrmDeleteRecord(IsamSession* session, IsamCursor* cursor) {
    auto& c = record("DrmDeleteRecord", {w(session), w(cursor)});
    return scripted::scriptedCode(c).value_or(0);
}
int DrmHoldWrite(IsamSession* session, IsamCursor* cursor, uint32_t hold) {
    auto& c = record("DrmHoldWrite", {w(session), w(cursor), hold});
    return scripted::scriptedCode(c).value_or(0);
}
int DrmGetInfo(IsamSession* session, uint32_t item, uint8_t* buffer, uint32_t length,
               uint32_t* outLength) {
    auto& c = record("DrmGetInfo", {w(session), item, length});
    if (auto code = scripted::scriptedCode(c)) return *code;
    if (buffer && length) std::memset(buffer, 0, length);
    auto it = g_storage.info.find(item);
    uint32_t n = 0;
    if (it != g_storage.info.end()) {
        n = std::min<uint32_t>(length, static_cast<uint32_t>(it->second.size()));
        if (buffer && n) std::memcpy(buffer, it->second.data(), n);
    }
    if (outLength) *outLength = n;
    return 0;
}
int DrmSetOption(IsamSession* session, uint32_t option, uint32_t value) {
    auto& c = record("DrmSetOption", {w(session), option, value});
    return scripted::scriptedCode(c).value_or(0);
}
int DrmGetErrorText(IsamSession*, int32_t code, char* buffer, uint32_t length,
                    uint32_t* outLength) {
    std::string text = "Scripted storage code " + std::to_string(code) + ".";
    if (buffer && length) {
        std::snprintf(buffer, length, "%s", text.c_str());
    }
    if (outLength) *outLength = static_cast<uint32_t>(text.size());
    return 0;
}
int DrmCompareValues(IsamSession* session, const void* value1, uint16_t length1, uint32_t,
                     const void* value2, uint16_t length2, uint32_t, int32_t* result) {
    record("DrmCompareValues", {w(session), length1, length2});
    int r = std::memcmp(value1, value2, std::min(length1, length2));
    if (r == 0) r = length1 < length2 ? -1 : length1 > length2 ? 1 : 0;
    if (result) *result = r < 0 ? -1 : r > 0 ? 1 : 0;
    return 0;
}

// The DDL, pushdown and procedure entries: recorded, answered from the script, else accepted.
// The records they are handed (size-prefixed) are kept whole.
namespace {
int generic(Call& c) { return scripted::scriptedCode(c).value_or(0); }
}  // namespace

int DrmAddIndexColumn(void* s, void* index, void* name, void* rec, void* out) {
    return generic(record("DrmAddIndexColumn", {w(s), w(index), w(name), w(rec), w(out)},
                          {static_cast<const char*>(name)}, {scripted::sized(rec)}));
}
int DrmCreateTable(void* s, void* object, void* name, void* path, void* w2, void* w3, void* out) {
    auto& c = record("DrmCreateTable", {w(s), w(object), w(name), w(path), w(w2), w(w3), w(out)},
                     {static_cast<const char*>(name), static_cast<const char*>(path)});
    if (auto code = scripted::scriptedCode(c)) return *code;
    if (out) *static_cast<IsamCursor**>(out) = scripted::handle<IsamCursor>(scripted::make());
    return 0;
}
int DrmCreateIndex(void* s, void* table, void* name, void* out) {
    auto& c = record("DrmCreateIndex", {w(s), w(table), w(name), w(out)},
                     {static_cast<const char*>(name)});
    if (auto code = scripted::scriptedCode(c)) return *code;
    if (out) *static_cast<IsamCursor**>(out) = scripted::handle<IsamCursor>(scripted::make());
    return 0;
}
int DrmDropTable(void* s, void* object, void* name) {
    return generic(
        record("DrmDropTable", {w(s), w(object), w(name)}, {static_cast<const char*>(name)}));
}
int DrmDropIndex(void* s, void* table, void* name) {
    return generic(
        record("DrmDropIndex", {w(s), w(table), w(name)}, {static_cast<const char*>(name)}));
}
int DrmJoinStatistics(void* a, void* b, void* c, void* d) {
    int rc = generic(record("DrmJoinStatistics", {w(a), w(b), w(c), w(d)}, {},
                            {scripted::sized(b), scripted::sized(c), scripted::sized(d)}));
    if (rc != 0) return rc;
    // Word `first` of every `step` words after the size word, as far as the array goes.
    auto answer = [](void* array, const std::vector<uint32_t>& values, size_t first, size_t step) {
        uint32_t size = 0;
        std::memcpy(&size, array, 4);
        for (size_t i = 0; i < values.size() && 4 * (first + step * i) + 4 <= size; ++i)
            std::memcpy(static_cast<uint8_t*>(array) + 4 * (first + step * i), &values[i], 4);
    };
    answer(d, g_storage.joinTables, 2, 2);
    answer(c, g_storage.joinColumns, 4, 5);
    return 0;
}
int DrmSetFilter(void* a, void* b, void* filter, void* data) {
    return generic(record("DrmSetFilter", {w(a), w(b), w(filter), w(data)}, {},
                          {scripted::sized(filter), scripted::sized(data)}));
}
int DrmCheckSelectColumn(void* a, void* b, void* c, void* d, void* e) {
    return generic(record("DrmCheckSelectColumn", {w(a), w(b), w(c), w(d), w(e)}));
}
int DrmTransact(void* a, void* b) { return generic(record("DrmTransact", {w(a), w(b)})); }
int DrmBeginStatement(IsamSession* s) { return generic(record("DrmBeginStatement", {w(s)})); }
int DrmEndStatement(IsamSession* s) { return generic(record("DrmEndStatement", {w(s)})); }
int DrmOpenForeignKeyList(void* a, void* b, void* c, void* d, void* e) {
    return generic(record("DrmOpenForeignKeyList", {w(a), w(b), w(c), w(d), w(e)}));
}
int DrmOpenTablePrivilegeList(void* a, void* b, void* c, void* d) {
    return generic(record("DrmOpenTablePrivilegeList", {w(a), w(b), w(c), w(d)}));
}
int DrmOpenColumnPrivilegeList(void* a, void* b, void* c, void* d, void* e) {
    return generic(record("DrmOpenColumnPrivilegeList", {w(a), w(b), w(c), w(d), w(e)}));
}
int DrmPrepareHint(void* a, void* hint) {
    return generic(record("DrmPrepareHint", {w(a), w(hint)}, {}, {scripted::sized(hint)}));
}
int DrmListProcedures(void* a, void* b, void* c) {
    return generic(record("DrmListProcedures", {w(a), w(b), w(c)}));
}
int DrmEvalPredicate(void* a, void* b, void* c, void* d, void* e) {
    return generic(record("DrmEvalPredicate", {w(a), w(b), w(c), w(d), w(e)}));
}
int DrmOpenProcedureList(void* a, void* b, void* c, void* d) {
    return generic(record("DrmOpenProcedureList", {w(a), w(b), w(c), w(d)}));
}
// The procedures: their column lists (arguments, then result columns), their result rows and
// the output values they write.
namespace {

// The scripted procedure an object was opened on, else null.
scripted::Procedure* procedureOf(const void* h) {
    auto it = h ? scripted::g_storage.procedures.find(scripted::object(h)->table)
                : scripted::g_storage.procedures.end();
    return it == scripted::g_storage.procedures.end() ? nullptr : &it->second;
}

// An argument array as handed in: its used size (word 0) of bytes, within the block.
Bytes argumentArray(const void* p) {
    if (!p) return {};
    uint32_t size = 0;
    std::memcpy(&size, p, 4);
    const auto* b = static_cast<const uint8_t*>(p);
    return Bytes(b, b + std::clamp<uint32_t>(size, 4, 16000));
}

}  // namespace

// A scripted procedure answers its column list, its result rows and its output values; any
// other name is accepted without an object.
int DrmOpenProcColumnList(void* a, void* b, void* c, void* d) {
    auto& call = record("DrmOpenProcColumnList", {w(a), w(b), w(c), w(d)});
    if (auto code = scripted::scriptedCode(call)) return *code;
    const scripted::Procedure* p = procedureOf(b);
    if (!p) return 0;
    Object* o = scripted::make();
    for (const auto& arg : p->arguments)
        o->rows.push_back(scripted::columnRow({"", arg.drmType, arg.length}, 0, arg.kind));
    for (uint32_t i = 0; i < p->columns.size(); ++i)
        o->rows.push_back(scripted::columnRow(p->columns[i], i + 1, 0));
    auto* rec = static_cast<uint8_t*>(c);
    uint32_t size = 0;
    if (rec) std::memcpy(&size, rec, 4);
    scripted::fillRecord(rec, size, static_cast<uint32_t>(o->rows.size()));
    return scripted::hand(o, static_cast<IsamCursor**>(d));
}
int DrmOpenProcedure(void* a, void* b, void* c, void* d) {
    auto& call =
        record("DrmOpenProcedure", {w(a), w(b), w(c), w(d)}, {static_cast<const char*>(c)});
    if (auto code = scripted::scriptedCode(call)) return *code;
    auto it =
        c ? g_storage.procedures.find(static_cast<const char*>(c)) : g_storage.procedures.end();
    if (it == g_storage.procedures.end()) return 0;
    Object* o = scripted::make();
    o->table = it->first;
    o->rows = scripted::rowsOf(it->second.rows);
    return scripted::hand(o, static_cast<IsamCursor**>(d));
}
int DrmCallProcedure(void* a, void* b, void* c, void* d) {
    auto& call = record("DrmCallProcedure", {w(a), w(b), w(c), w(d)}, {},
                        {argumentArray(c), argumentArray(d)});
    if (auto code = scripted::scriptedCode(call)) return *code;
    const scripted::Procedure* p = procedureOf(b);
    auto* out = static_cast<uint8_t*>(d);
    if (!p || !out) return 0;
    scripted::object(b)->row = -1;
    uint32_t count = 0;
    std::memcpy(&count, out + 4, 4);
    for (uint32_t i = 0; i < count && i < p->outputs.size(); ++i) {
        uint32_t word = 0, length = 0;
        std::memcpy(&word, out + 8 + 4 * i, 4);
        uint8_t* record = out + 4 * word;
        std::memcpy(&length, record + 4, 4);
        const Bytes& value = p->outputs[i];
        const uint32_t isNull = value.empty() ? 1 : 0;
        std::memcpy(record + 8, &isNull, 4);
        if (!isNull) std::memcpy(record + 12, value.data(), std::min<size_t>(value.size(), length));
    }
    return 0;
}
int DrmViewCreate(void* a, void* b, void* c, void* d, void* e, void* f) {
    return generic(record("DrmViewCreate", {w(a), w(b), w(c), w(d), w(e), w(f)}));
}
int DrmViewDrop(void* a, void* b, void* c) {
    return generic(record("DrmViewDrop", {w(a), w(b), w(c)}));
}
int DrmViewRead(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h, void* i) {
    return generic(record("DrmViewRead", {w(a), w(b), w(c), w(d), w(e), w(f), w(g), w(h), w(i)}));
}
