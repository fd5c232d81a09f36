// Tests of the journal field maps: for each file kind and change, the journal records written
// (operation, field number, key text and number, owner, record and related ids, value), with
// the exceptions of the maps as rows of one table; every compared field of every kind in its
// map's order; and an update through the record writer journaling each changed field.
#include "crm/journal_maps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "crm/dictionary.h"
#include "crm/journal.h"
#include "crm/record_access.h"
#include "tests/crm/crm_test_env.h"
#include "tests/crm/dict_records.h"

namespace {

// Checks which journal records a change to a data record produces. Most tests build old and new
// record images in memory, point the database's JournalContext at them, call JournalInsert,
// JournalUpdate or JournalDelete, and compare what was appended to PLRTRAN.PEL. The context is
// shared state: the file kind and the image pointers must be set before a call, and the pointers
// are cleared afterwards because the images are local. The last two tests go through the record
// writer instead, so the same maps are reached by way of real inserts, updates and deletes.
constexpr uint32_t kMachine = 4242;
// All 32 bits set. Both halves of the record id take this value when a user-field value names a
// definition that is not found.
constexpr uint32_t kAll = 4294967295u;
// The machine number must stay equal to kMachine, since the tests expect that number in the
// machine field of the journal records.
const std::string kJournalOn =
    "system multiuser=1 machine=4242 journal=1\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

// Bytes written over a record at an offset.
struct Edit {
    // Counted from the start of the record. In most kinds the first eight bytes are the record id,
    // so edits start at 8; kind 2 has its client text at 0 instead.
    size_t offset;
    std::string bytes;
};
// Writes the text and one zero byte, no more. Bytes of a longer text that stood there before
// remain after the terminator.
Edit txt(size_t at, const std::string& s) { return {at, s + std::string(1, '\0')}; }
// Adds no terminator, which allows bytes after an embedded zero to be placed on purpose, as in
// "B\0zz", to see whether they leak into the journal.
Edit raw(size_t at, const std::string& s) { return {at, s}; }
std::string le16(uint16_t v) {
    std::string s(2, '\0');
    wrU16(s.data(), v);
    return s;
}
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    wrU32(s.data(), v);
    return s;
}
// Keeps the bit pattern of the number, so 0.0 and -0.0 give different strings although they
// compare equal as numbers. The two cost rows depend on that.
std::string le64(double v) {
    std::string s(8, '\0');
    wrF64(s.data(), v);
    return s;
}
Edit w16(size_t at, uint16_t v) { return {at, le16(v)}; }
Edit w32(size_t at, uint32_t v) { return {at, le32(v)}; }
Edit wf64(size_t at, double v) { return {at, le64(v)}; }
// The zero is added as a counted string because appending the literal "\0" would add nothing: a C
// string ends at its first zero.
std::string z(const std::string& s) { return s + std::string(1, '\0'); }
// The 26-byte pair: the text in a 24-byte area, then the u16.
std::string pairOf(const std::string& s, uint16_t n) {
    std::string p = s;
    // Pads with zeros up to the fixed width, so pairOf("OPP1", 2) is 4 letters, 20 zeros and the
    // number, 26 bytes in all. A text longer than 24 would be cut.
    p.resize(24, '\0');
    return p + le16(n);
}

// The bound matters when a text fills its field completely and leaves no room for a terminator;
// without it the read would run on into the next field.
std::string textAt(const uint8_t* p, size_t max) {
    return std::string(reinterpret_cast<const char*>(p),
                       strnlen(reinterpret_cast<const char*>(p), max));
}

// Gives each test an open database with journaling on and a journal buffer in place, so the
// journal functions can be called on its context without the record writer.
class JournalMapsTest : public CrmTestEnv {
protected:
    void SetUp() override {
        CrmTestEnv::SetUp();
        db_ = openDatabase(dataDir("data", kJournalOn), "klovud", "master", "Map");
        ASSERT_NE(db_, nullptr);
        // Allocates only when opening the database left no buffer, so an existing one is neither
        // leaked nor replaced.
        if (!db_->journal.buffer)
            db_->journal.buffer = static_cast<uint8_t*>(CrmAlloc(kJournalBufferSize));
        ASSERT_NE(db_->journal.buffer, nullptr);
        // The tables below give records in their group-mode layout.
        db_->journal.groupMode = 1;
    }

    // A zeroed record of the kind's length with the record id {kMachine, sequence}.
    static std::vector<uint8_t> recordOf(uint8_t kind, uint32_t sequence) {
        return DictZeroRecord(kind, kMachine, sequence);
    }
    // Edits are applied in order, so a later one wins where two overlap. The function returns void
    // because the ASSERT macros need that; a failed bound ends only this function and the calling
    // test goes on.
    static void apply(std::vector<uint8_t>& r, const std::vector<Edit>& edits) {
        for (const Edit& e : edits) {
            ASSERT_LE(e.offset + e.bytes.size(), r.size());
            std::memcpy(r.data() + e.offset, e.bytes.data(), e.bytes.size());
        }
    }
    // Puts a record straight into the file with a Btrieve insert instead of RecordInsert, for
    // lookup data that is not itself under test. The record is taken by value because the call
    // needs writable memory.
    void insertRaw(const char* file, std::vector<uint8_t> rec) {
        IsamOpenFile* h = borrowFile(db_, file);
        ASSERT_NE(h, nullptr);
        uint8_t key[256] = {};
        uint16_t length = static_cast<uint16_t>(rec.size());
        EXPECT_EQ(BtrvOpHandle(&db_->files, kBtrInsert, h->posBlock, rec.data(), &length, key, -1),
                  0)
            << file;
        // Gives back the handle taken by borrowFile. The insert check above is an EXPECT, not an
        // ASSERT, so this line is reached even when the insert fails.
        FileHandleRelease(h);
    }
    // Reads the whole journal again on each call. Callers remember the size before an action and
    // look only at the records after it, which relies on the records coming back in the order they
    // were written.
    std::vector<std::vector<uint8_t>> journal() {
        return fileRecords(db_, "PLRTRAN.PEL", kJournalBufferSize + 300);
    }

    IsamDatabase* db_ = nullptr;
};

enum class Op { kInsert, kUpdate, kDelete };

// One expected journal record.
struct Expect {
    // The defaults describe a field change without key or owner on record {kMachine, 1}, the id
    // the table test gives its records, so a row names only what differs from that.
    uint16_t op = kJournalFieldChange;
    uint16_t field = kJournalNoField;
    std::string key{};
    uint16_t number = 0;
    std::string owner{};
    std::string value{};       // the bytes after the header
    // Kept apart from the value because some deletes disagree on purpose: a hotlist delete carries
    // 26 bytes with a length field of 0, and a marked user field delete has a length of 7 with no
    // bytes at all.
    int64_t valueLength = -1;  // the value length field; -1: the size of value
    uint32_t idFirst = kMachine;
    uint32_t idSecond = 1;
    uint32_t relatedFirst = 0;
    uint32_t relatedSecond = 0;
};

struct Row {
    const char* name;
    uint8_t kind;
    Op op;
    std::vector<Edit> base;    // the record; for an update both images
    std::vector<Edit> change;  // the new image of an update
    // In the order they must be written. An empty list is a check of its own: the call must
    // succeed and add nothing.
    std::vector<Expect> records;
};

// Runs each row of the table against one database. First come the records that the journal
// functions look up, then a fixed position in the opportunity file, then the rows, whose journal
// records pile up in the same file.
TEST_F(JournalMapsTest, EachKindAndChangeWritesItsRecords) {
    // What the lookups find: two definitions (types 5 and 6), the client CLIENT2 and the
    // opportunities OPP9/1 and OPP8/1.
    for (auto [type, sequence] : {std::pair<uint16_t, uint32_t>{5, 55}, {6, 56}}) {
        auto definition = recordOf(kFileKindUserFields, sequence);
        // The type at offset 10 is what a user-field value refers to. A value of type 5 is
        // therefore journaled under id {4242, 55}, and moving it to type 6 writes 4242 and 56 as
        // the new value.
        apply(definition, {w16(8, 1), w16(10, type), w16(16, 0x0314)});  // a text value
        insertRaw("PLRX.PEL", definition);
    }
    auto client = recordOf(kFileKindClient, 66);
    // User-field rows that name CLIENT2 expect this record's id, {4242, 66}, as their related id.
    // NOBODY has no record, and its related id stays zero.
    apply(client, {txt(24, "CLIENT2")});
    insertRaw("PLRC.PEL", client);
    for (auto [id, sequence] : {std::pair<const char*, uint32_t>{"OPP9", 77}, {"OPP8", 78}}) {
        auto opp = recordOf(kFileKindOpportunity, sequence);
        // The detail delete that names OPP9/1 expects 4242 and 77 as its value, while the one that
        // names GONE expects eight zero bytes.
        apply(opp, {txt(34, id), w16(58, 1)});
        insertRaw("PLRO.PEL", opp);
    }
    // The journal's opportunity file stands on OPP8; no writer may move it.
    IsamOpenFile* opp = db_->journal.opportunityFile;
    ASSERT_NE(opp, nullptr);
    {
        uint8_t key[256] = {};
        // Copies only the four letters; the zeroed array supplies the padding up to the number at
        // offset 24, the same layout as pairOf.
        std::memcpy(key, "OPP8", 4);
        wrU16(key + 24, 1);
        std::vector<uint8_t> buffer(1798);
        uint16_t length = 1798;
        ASSERT_EQ(
            BtrvOpHandle(&db_->files, kBtrGetEqual, opp->posBlock, buffer.data(), &length, key, 1),
            0);
    }
    uint8_t position[4] = {};
    // Taken once before the rows and compared after each of them, so a writer that moves the file
    // is caught at the row where it happens.
    ASSERT_EQ(BtrvGetPosition(db_->session->clientId, opp, position), 0);

    // The rows using this base show two ways of keying: most fields give an empty key text and the
    // team number 7, but a change of the team itself is keyed by the client, CL1 and 3.
    const std::vector<Edit> opportunity = {txt(8, "CL1"), w16(32, 3), w16(102, 7)};
    // The 1 at offset 46 makes this record private. That is why the insert half of the unchanged
    // pair names ANNA, and why an owner change also writes field 4 with the value 1.
    const std::vector<Edit> plrl = {txt(20, "C5"), w16(44, 4), txt(8, "ANNA"), w16(46, 1)};
    const std::vector<Edit> hotlist = {txt(28, "H1"), w16(52, 3), txt(8, "VERA")};
    // Rows differ in one point where they can, so a failure names the rule that broke. For clients
    // the owner is journaled only when Private is set: the private insert names ANNA, the public
    // delete leaves it empty. A change of both owner and Private gives field 5 twice, once
    // following the owner and once from its own comparison. An opportunity status that becomes 2
    // writes nothing, while 2 to 1 does.
    const Row rows[] = {
        // Inserts and deletes.
        {"private client insert",
         1,
         Op::kInsert,
         {txt(24, "C1"), txt(10, "ANNA"), w16(22, 1), w16(48, 4)},
         {},
         {{.op = kJournalInsert, .key = "C1", .owner = "ANNA"}}},
        {"public client delete",
         1,
         Op::kDelete,
         {txt(24, "C1"), txt(10, "ANNA")},
         {},
         {{.op = kJournalDelete, .key = "C1"}}},
        // The pair appended to a hotlist delete is read from the deleted record; the bytes
        // after the Opp_Id's terminator are not carried over.
        {"hotlist delete carries its opportunity",
         4,
         Op::kDelete,
         {txt(28, "H1"), w16(52, 3), txt(8, "VERA"), raw(74, std::string("OPP1\0stale", 10)),
          w16(98, 2)},
         {},
         {{.op = kJournalDelete,
           .key = "H1",
           .number = 3,
           .owner = "VERA",
           .value = pairOf("OPP1", 2),
           .valueLength = 0}}},
        {"notes insert",
         6,
         Op::kInsert,
         {txt(20, "N1"), w16(44, 5), txt(60, "VERA")},
         {},
         {{.op = kJournalInsert, .key = "N1", .number = 5}}},
        {"private notes delete has no key",
         6,
         Op::kDelete,
         {txt(20, "N1"), w16(44, 5), txt(60, "VERA"), w16(48, 1)},
         {},
         {{.op = kJournalDelete, .owner = "VERA"}}},
        {"appointment insert",
         7,
         Op::kInsert,
         {txt(44, "A1"), w16(68, 2), txt(8, "VERA"), w16(70, 1)},
         {},
         {{.op = kJournalInsert, .key = "A1", .number = 2, .owner = "VERA"}}},
        {"user-field value insert",
         2,
         Op::kInsert,
         {txt(0, "CLIENT2"), w16(26, 5), txt(44, "blue")},
         {},
         {{.op = kJournalInsert,
           .key = "CLIENT2",
           .value = z("blue"),
           .idSecond = 55,
           .relatedFirst = kMachine,
           .relatedSecond = 66}}},
        {"user-field value of an unknown definition",
         2,
         Op::kDelete,
         {txt(0, "NOBODY"), w16(26, 9)},
         {},
         {{.op = kJournalDelete, .key = "NOBODY", .idFirst = kAll, .idSecond = kAll}}},
        {"lock record insert", 2, Op::kInsert, {txt(0, "CLIENT2"), w16(26, 65535)}, {}, {}},
        {"user field insert relates to its definition",
         10,
         Op::kInsert,
         {w16(8, 2), w16(10, 5), w16(12, 3)},
         {},
         {{.op = kJournalInsert, .relatedFirst = kMachine, .relatedSecond = 55}}},
        {"marked user field delete",
         10,
         Op::kDelete,
         {w16(10, 59900), w16(12, 7)},
         {},
         {{.op = kJournalDelete, .field = 59900, .valueLength = 7}}},
        {"opportunity delete carries its competitor",
         16,
         Op::kDelete,
         {txt(8, "CL1"), w16(32, 3), txt(60, "RIVAL"), w16(84, 6)},
         {},
         {{.op = kJournalDelete,
           .key = "CL1",
           .number = 3,
           .value = pairOf("RIVAL", 6),
           .valueLength = 0}}},
        {"strategy delete", 19, Op::kDelete, {txt(34, "Plan")}, {}, {{.op = kJournalDelete}}},
        {"detail delete carries its opportunity's id",
         26,
         Op::kDelete,
         {txt(8, "OPP9"), w16(32, 1), txt(44, "C7"), w16(68, 2)},
         {},
         {{.op = kJournalDelete,
           .key = "C7",
           .number = 2,
           .value = le32(kMachine) + le32(77),
           .valueLength = 0}}},
        {"detail delete of a missing opportunity",
         26,
         Op::kDelete,
         {txt(8, "GONE"), w16(32, 1), txt(44, "C7"), w16(68, 2)},
         {},
         {{.op = kJournalDelete,
           .key = "C7",
           .number = 2,
           .value = std::string(8, '\0'),
           .valueLength = 0}}},
        {"team insert", 15, Op::kInsert, {}, {}, {}},
        {"team update", 15, Op::kUpdate, {}, {w16(8, 3)}, {}},

        // Updates.
        {"client name",
         1,
         Op::kUpdate,
         {txt(24, "C1"), txt(52, "Old")},
         {txt(52, "New")},
         {{.field = 9, .key = "C1", .value = z("New")}}},
        {"client fields in the map's order; modify dates not compared",
         1,
         Op::kUpdate,
         {txt(24, "C1")},
         {txt(1222, "Paris"), w32(134, 77), txt(152, "555"), txt(52, "N")},
         {{.field = 9, .key = "C1", .value = z("N")},
          {.field = 16, .key = "C1", .value = z("555")},
          {.field = 41, .key = "C1", .value = z("Paris")}}},
        // An owner change writes Private as well, its owner tested on the old Private.
        {"client owner",
         1,
         Op::kUpdate,
         {txt(24, "C1"), txt(10, "ANNA"), w16(22, 1)},
         {txt(10, "VERA")},
         {{.field = 4, .key = "C1", .owner = "VERA", .value = z("VERA")},
          {.field = 5, .key = "C1", .owner = "VERA", .value = le16(1)}}},
        {"client owner and Private",
         1,
         Op::kUpdate,
         {txt(24, "C1"), txt(10, "ANNA")},
         {txt(10, "VERA"), w16(22, 1)},
         {{.field = 4, .key = "C1", .owner = "VERA", .value = z("VERA")},
          {.field = 5, .key = "C1", .value = le16(1)},
          {.field = 5, .key = "C1", .value = le16(1)}}},
        {"unchanged client", 1, Op::kUpdate, {txt(24, "C1"), txt(52, "Same")}, {}, {}},
        {"user-field value moves to another definition",
         2,
         Op::kUpdate,
         {txt(0, "CLIENT2"), w16(26, 5)},
         {w16(26, 6)},
         {{.field = 2,
           .key = "CLIENT2",
           .value = le32(kMachine) + le32(56),
           .idSecond = 55,
           .relatedFirst = kMachine,
           .relatedSecond = 66}}},
        {"user-field value keyed by the old client",
         2,
         Op::kUpdate,
         {txt(0, "CLIENT2"), w16(26, 5)},
         {txt(0, "CLIENT3"), w16(24, 1)},
         {{.field = 1,
           .key = "CLIENT2",
           .value = pairOf("CLIENT3", 1),
           .idSecond = 55,
           .relatedFirst = kMachine,
           .relatedSecond = 66}}},
        {"lock record update", 2, Op::kUpdate, {w16(26, 65535)}, {w16(30, 1)}, {}},
        // Fixed-width texts carry the whole field, zeros after the text.
        {"hotlist priority",
         4,
         Op::kUpdate,
         hotlist,
         {raw(68, std::string("B\0zz", 4))},
         {{.field = 13,
           .key = "H1",
           .number = 3,
           .owner = "VERA",
           .value = std::string("B\0\0\0", 4)}}},
        {"hotlist keyed by the old client",
         4,
         Op::kUpdate,
         hotlist,
         {txt(28, "H2")},
         {{.field = 6,
           .key = "H1",
           .number = 3,
           .owner = "VERA",
           .value = std::string("H2") + std::string(22, '\0')}}},
        // An unchanged PLRL record writes the pair 16 (delete) and 17 (insert, with owner).
        {"unchanged PLRL record",
         5,
         Op::kUpdate,
         plrl,
         {},
         {{.op = kJournalDelete, .field = 16, .key = "C5", .number = 4},
          {.op = kJournalInsert, .field = 17, .key = "C5", .number = 4, .owner = "ANNA"}}},
        {"PLRL owner",
         5,
         Op::kUpdate,
         plrl,
         {txt(8, "VERA")},
         {{.field = 5, .key = "C5", .number = 4, .owner = "VERA", .value = z("VERA")},
          {.field = 4, .key = "C5", .number = 4, .owner = "VERA", .value = le16(1)}}},
        {"notes owner made private",
         6,
         Op::kUpdate,
         {txt(20, "N1"), w16(44, 5), txt(60, "ANNA")},
         {txt(60, "VERA"), w16(48, 1)},
         {{.field = 11, .key = "N1", .number = 5, .value = z("VERA")},
          {.field = 7, .key = "N1", .number = 5, .value = le16(1)},
          {.field = 7, .key = "N1", .number = 5, .value = le16(1)}}},
        {"private notes text",
         6,
         Op::kUpdate,
         {txt(20, "N1"), w16(44, 5), txt(60, "ANNA"), w16(48, 1)},
         {txt(122, "hello")},
         {{.field = 10, .key = "N1", .number = 5, .owner = "ANNA", .value = z("hello")}}},
        {"appointment keyed by the old client",
         7,
         Op::kUpdate,
         {txt(44, "A1"), w16(68, 2)},
         {txt(44, "A2")},
         {{.field = 10, .key = "A1", .number = 2, .value = z("A2")}}},
        {"user field value type as key number",
         10,
         Op::kUpdate,
         {w16(8, 1), w16(10, 5)},
         {w16(16, 0x0314)},
         {{.field = 7, .number = 0x0314, .value = le16(0x0314)}}},
        {"user field owner",
         10,
         Op::kUpdate,
         {},
         {txt(26, "VERA"), w16(24, 1)},
         {{.field = 12, .value = le16(1)},
          {.field = 13, .value = z("VERA")},
          {.field = 12, .value = le16(1)}}},
        {"opportunity status 0 to 2", 16, Op::kUpdate, opportunity, {w16(104, 2)}, {}},
        {"opportunity status 1 to 2",
         16,
         Op::kUpdate,
         {txt(8, "CL1"), w16(32, 3), w16(102, 7), w16(104, 1)},
         {w16(104, 2)},
         {}},
        {"opportunity status 2 to 1",
         16,
         Op::kUpdate,
         {txt(8, "CL1"), w16(32, 3), w16(102, 7), w16(104, 2)},
         {w16(104, 1)},
         {{.field = 12, .number = 7, .value = le16(1)}}},
        {"opportunity team keyed by its client",
         16,
         Op::kUpdate,
         opportunity,
         {w16(102, 8)},
         {{.field = 11, .key = "CL1", .number = 3, .value = le16(8)}}},
        {"opportunity strategy as related id",
         16,
         Op::kUpdate,
         opportunity,
         {w32(98, 99)},
         {{.field = 10, .number = 7, .value = le32(99), .relatedFirst = 99}}},
        {"opportunity client carries the pair",
         16,
         Op::kUpdate,
         opportunity,
         {txt(8, "CL2")},
         {{.field = 3, .number = 7, .value = pairOf("CL2", 3)}}},
        // Cost: bytes in an opportunity, a floating-point number in a library item.
        {"opportunity cost 0 to -0",
         16,
         Op::kUpdate,
         opportunity,
         {wf64(446, -0.0)},
         {{.field = 17, .number = 7, .value = le64(-0.0)}}},
        {"library item cost 0 to -0", 17, Op::kUpdate, {}, {wf64(42, -0.0)}, {}},
        {"library item cost",
         17,
         Op::kUpdate,
         {},
         {wf64(42, 2.5)},
         {{.field = 10, .value = le64(2.5)}}},
        // Opportunity detail: the new key for the record id's fields, the old for the others.
        {"detail keyed by its opportunity",
         26,
         Op::kUpdate,
         {txt(8, "OPP9"), w16(32, 1)},
         {txt(8, "OPP8"), w32(4, 2)},
         {{.field = 2, .key = "OPP8", .number = 1, .value = le32(2)},
          {.field = 3, .key = "OPP9", .number = 1, .value = z("OPP8")}}},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Sequence 1 matches the default idSecond of Expect; another number here would break the
        // rows that leave the id out.
        auto oldRecord = recordOf(row.kind, 1);
        ASSERT_FALSE(oldRecord.empty());
        apply(oldRecord, row.base);
        // Copied after the base edits, so for an update the two images differ in the row's change
        // and nowhere else. Inserts and deletes have no change, and their record is the base
        // alone.
        auto newRecord = oldRecord;
        apply(newRecord, row.change);
        // The journal is not emptied between rows, so each row is judged by what it adds to this
        // count.
        const size_t before = journal().size();
        JournalContext& j = db_->journal;
        j.fileKind = row.kind;
        j.newRecord = newRecord.data();
        // Only an update has an old image. A delete passes the record being deleted as newRecord,
        // just as an insert passes the new one.
        j.oldRecord = row.op == Op::kUpdate ? oldRecord.data() : nullptr;
        const int16_t st = row.op == Op::kInsert   ? JournalInsert(&j)
                           : row.op == Op::kDelete ? JournalDelete(&j)
                                                   : JournalUpdate(&j);
        // The vectors end with this turn of the loop while the context lives on in the database,
        // so leaving the pointers set would make them dangle.
        j.newRecord = j.oldRecord = nullptr;
        EXPECT_EQ(st, 0);

        auto all = journal();
        // Stops the test instead of going on, because the loop below indexes the journal by the
        // expected count and would read past its end if records were missing.
        ASSERT_EQ(all.size(), before + row.records.size());
        for (size_t i = 0; i < row.records.size(); ++i) {
            SCOPED_TRACE(i);
            const Expect& e = row.records[i];
            const std::vector<uint8_t>& r = all[before + i];
            ASSERT_GE(r.size(), kJournalHeaderSize);
            const uint8_t* h = r.data();
            EXPECT_EQ(rdU16(h + kJournalKindOffset), row.kind);
            EXPECT_EQ(rdU16(h + kJournalOperationOffset), e.op);
            EXPECT_EQ(rdU32(h + kJournalMachineOffset), kMachine);
            EXPECT_EQ(rdU16(h + kJournalFieldOffset), e.field);
            EXPECT_EQ(textAt(h + kJournalKeyTextOffset, kJournalKeyTextSize), e.key);
            EXPECT_EQ(rdU16(h + kJournalKeyNumberOffset), e.number);
            EXPECT_EQ(textAt(h + kJournalOwnerOffset, kJournalOwnerSize), e.owner);
            EXPECT_EQ(rdU32(h + kJournalRecordIdOffset), e.idFirst);
            EXPECT_EQ(rdU32(h + kJournalRecordIdOffset + 4), e.idSecond);
            EXPECT_EQ(rdU32(h + kJournalRelatedIdOffset), e.relatedFirst);
            EXPECT_EQ(rdU32(h + kJournalRelatedIdOffset + 4), e.relatedSecond);
            // A valueLength of -1 stands for the size of the value: "New" with its terminator
            // gives 4. Any other number is compared as it is, such as 0 for a delete that still
            // carries 26 bytes.
            EXPECT_EQ(rdU32(h + kJournalValueLengthOffset),
                      e.valueLength < 0 ? e.value.size() : static_cast<size_t>(e.valueLength));
            // Takes the bytes up to the end of the record, so stale bytes after the value fail the
            // row as well as wrong ones.
            EXPECT_EQ(std::string(r.begin() + kJournalHeaderSize, r.end()), e.value);
        }
        uint8_t now[4] = {};
        // The detail delete has to find OPP9 while the file stands on OPP8, so a lookup through
        // this handle has to put the position back.
        ASSERT_EQ(BtrvGetPosition(db_->session->clientId, opp, now), 0);
        EXPECT_EQ(std::memcmp(position, now, 4), 0) << "the opportunity file moved";
    }
}

// With every byte after the record id changed, an update writes one record per compared field
// (and the records that follow an owner change), in the map's order.
TEST_F(JournalMapsTest, EveryComparedFieldOfEveryKindIsJournaledInTheMapsOrder) {
    // Both ends are included: range(6, 10) gives five numbers. The upper end must stay below
    // 65535, or the 16-bit counter would wrap and the loop would not end.
    auto range = [](uint16_t from, uint16_t to) {
        std::vector<uint16_t> v;
        for (uint16_t n = from; n <= to; ++n) v.push_back(n);
        return v;
    };
    auto join = [](std::initializer_list<std::vector<uint16_t>> parts) {
        std::vector<uint16_t> v;
        for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    // The lists are in writing order, not sorted. Kind 1 has 5 twice because the owner, field 4,
    // writes it once and its own comparison writes it again; kind 5 repeats 4 and kind 10 repeats
    // 12 around their owner fields in the same way. Gaps are fields that yield no record here,
    // such as 11, 12 and 45 of kind 1, and kind 16 writes 24 before 23.
    const std::pair<uint8_t, std::vector<uint16_t>> kinds[] = {
        {1, join({{3, 4, 5, 5}, range(6, 10), range(13, 44), {46}})},
        {2, range(1, 6)},
        {4, range(3, 25)},
        {5, {4, 5, 4, 1, 2, 3}},
        {6, {11, 7, 3, 4, 5, 6, 7, 8, 9, 10}},
        {7, range(3, 18)},
        {10, join({range(3, 13), {12}})},
        {16, join({range(3, 22), {24, 23, 25}})},
        {17, range(3, 15)},
        {18, range(3, 7)},
        {19, range(3, 10)},
        {26, join({range(3, 8), range(10, 24)})},
    };
    // A kind added to the maps fails here until it gets a list above, so no map can go unchecked
    // by this test.
    ASSERT_EQ(JournalKindMaps().size(), std::size(kinds));
    for (const auto& [kind, fields] : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        const JournalKindMap* map = JournalKindMapOf(kind);
        ASSERT_NE(map, nullptr);
        auto oldRecord = recordOf(kind, 1);
        EXPECT_EQ(map->recordLength, oldRecord.size()) << "the map's record is the dictionary's";
        auto newRecord = oldRecord;
        // Starts at 8 to leave the record id alone. The bytes run from 'A' to 'Z' and are never
        // zero, so each of them differs from the zeroed old record; byte 8 becomes 'I' and byte 26
        // becomes 'A'.
        for (size_t i = 8; i < newRecord.size(); ++i) newRecord[i] = 'A' + i % 26;
        const size_t before = journal().size();
        JournalContext& j = db_->journal;
        j.fileKind = kind;
        j.newRecord = newRecord.data();
        j.oldRecord = oldRecord.data();
        EXPECT_EQ(JournalUpdate(&j), 0);
        j.newRecord = j.oldRecord = nullptr;
        auto all = journal();
        std::vector<uint16_t> written;
        for (size_t i = before; i < all.size(); ++i) {
            // Owner changes and their followers must also be plain field changes. The insert and
            // delete pair of an unchanged kind 5 record must not appear, since its fields did
            // change.
            EXPECT_EQ(rdU16(all[i].data() + kJournalOperationOffset), kJournalFieldChange);
            written.push_back(rdU16(all[i].data() + kJournalFieldOffset));
        }
        EXPECT_EQ(written, fields);
    }
}

// Through the record writer: inserting, updating and deleting a client record journals the
// insert, each changed field of the update in the map's order, and the delete.
TEST_F(JournalMapsTest, AnUpdateThroughTheRecordWriterJournalsEachChangedField) {
    IsamOpenFile* clients = borrowFile(db_, "PLRC.PEL");
    ASSERT_NE(clients, nullptr);
    // 22 characters, which with the terminator fit the 24-byte key text, so the id comes back
    // uncut in the journal.
    const std::string id = "240501650001234567890C";
    auto record = recordOf(kFileKindClient, 11);
    apply(record, {txt(24, id), txt(52, "Acme"), txt(10, "ANNA"), w16(22, 1)});
    const uint16_t length = static_cast<uint16_t>(record.size());
    ASSERT_EQ(RecordInsert(db_, kFileKindClient, clients, record.data(), length, nullptr, 0), 0);

    // The edits are listed out of field order on purpose of the check below, which wants 4, 5, 9,
    // 41. The number at offset 134 changes too but must leave no record, because that field is not
    // compared.
    apply(record, {txt(52, "Acme Two"), txt(10, "VERA"), txt(1222, "Lyon"), w32(134, 5)});
    // Only the new image is passed in, so the old values that the comparison needs cannot come
    // from the caller.
    ASSERT_EQ(RecordUpdate(false, db_, fileNumberOf("PLRC.PEL"), clients, record.data(), length,
                           nullptr, 0, nullptr),
              0);
    ASSERT_EQ(RecordDelete(db_, kFileKindClient, record.data(), clients), 0);
    FileHandleRelease(clients);

    auto all = journal();
    struct Seen {
        uint16_t op, field;
        std::string value;
    };
    // Six records from three calls: one insert, four field changes and one delete. Field 5 is
    // there with its unchanged value 1 because the owner changed, and the insert and the delete
    // carry no value.
    const Seen expected[] = {
        {kJournalInsert, kJournalNoField, ""}, {kJournalFieldChange, 4, z("VERA")},
        {kJournalFieldChange, 5, le16(1)},     {kJournalFieldChange, 9, z("Acme Two")},
        {kJournalFieldChange, 41, z("Lyon")},  {kJournalDelete, kJournalNoField, ""},
    };
    // An ASSERT, because the loop runs over the journal and indexes the expected array with the
    // same counter.
    ASSERT_EQ(all.size(), std::size(expected));
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        const uint8_t* h = all[i].data();
        EXPECT_EQ(rdU16(h + kJournalOperationOffset), expected[i].op);
        EXPECT_EQ(rdU16(h + kJournalFieldOffset), expected[i].field);
        EXPECT_EQ(textAt(h + kJournalKeyTextOffset, kJournalKeyTextSize), id);
        EXPECT_EQ(rdU32(h + kJournalRecordIdOffset + 4), 11u);
        EXPECT_EQ(std::string(all[i].begin() + kJournalHeaderSize, all[i].end()),
                  expected[i].value);
    }
}

// A note's text lies 64 bytes lower outside group mode, where the note has no owner: in either
// mode a change of its text alone journals one record of field 10 with the new text, and a
// change of case is a change.
TEST_F(JournalMapsTest, ANotesTextUpdateIsJournaledInEitherMode) {
    // Each mode gets its own data directory and its own database, opened here, so the forced group
    // flag that SetUp sets on db_ plays no part.
    for (bool groupMode : {false, true}) {
        SCOPED_TRACE(groupMode ? "group mode" : "normal mode");
        IsamDatabase* db =
            openDatabase(dataDir(groupMode ? "group" : "normal",
                                 groupMode ? kJournalOn + "mode group\n" : kJournalOn),
                         "klovud", "master", "Notes");
        ASSERT_NE(db, nullptr);
        // The two offsets differ by the 64 bytes named above: 122 - 64 = 58.
        const size_t textOffset = groupMode ? 122 : 58;
        auto note = recordOf(kFileKindNotes, 21);
        apply(note,
              {txt(8, "KLOVUD"), txt(20, "240501650001234567890C"), txt(textOffset, "first text")});
        // Only in group mode do offsets 58 and 60 hold these fields. In normal mode the note's
        // text starts at 58, and the same edits would overwrite it.
        if (groupMode) apply(note, {w16(58, 65535), txt(60, "KLOVUD")});
        IsamOpenFile* notes = borrowFile(db, "PLRN.PEL");
        ASSERT_NE(notes, nullptr);
        const uint16_t length = static_cast<uint16_t>(note.size());
        ASSERT_EQ(RecordInsert(db, kFileKindNotes, notes, note.data(), length, nullptr, 0), 0);
        // Counted after the insert, so its journaling stays out of the comparison and only the two
        // updates are judged.
        const size_t inserted = fileRecords(db, "PLRTRAN.PEL", kJournalBufferSize + 300).size();
        // Each text differs from the one before in case alone: "first text" to "First text", then
        // to "First tEXT". A comparison that ignored case would journal neither.
        for (const char* text : {"First text", "First tEXT"}) {
            SCOPED_TRACE(text);
            apply(note, {txt(textOffset, text)});
            ASSERT_EQ(RecordUpdate(false, db, fileNumberOf("PLRN.PEL"), notes, note.data(), length,
                                   nullptr, 0, nullptr),
                      0);
        }
        FileHandleRelease(notes);
        auto all = fileRecords(db, "PLRTRAN.PEL", kJournalBufferSize + 300);
        // One record for each update: nothing besides the text may be journaled, and neither
        // change may be lost.
        ASSERT_EQ(all.size(), inserted + 2);
        const char* values[] = {"First text", "First tEXT"};
        for (size_t i = 0; i < 2; ++i) {
            const uint8_t* h = all[inserted + i].data();
            EXPECT_EQ(rdU16(h + kJournalOperationOffset), kJournalFieldChange);
            EXPECT_EQ(rdU16(h + kJournalFieldOffset), 10);
            // Empty in group mode as well, although the note has the owner KLOVUD there: the
            // private flag at offset 48 is left at zero, and a public note is journaled without
            // its owner.
            EXPECT_EQ(textAt(h + kJournalOwnerOffset, kJournalOwnerSize), "");
            EXPECT_EQ(std::string(all[inserted + i].begin() + kJournalHeaderSize,
                                  all[inserted + i].end()),
                      z(values[i]));
        }
    }
}

}  // namespace
