// Throughput of the record manager over a file of 1,000,000 records (PLR_BENCH_RECORDS to
// change), beside raw LMDB cursor walks of the same databases in the same run: the record walk
// (what Step Next returns) and the index walk with the record fetched by address (what Get Next
// on a key must do at the least). Records: 100 bytes {u32 id at 0, 24-byte name at 4, payload};
// key 0 = id (unique, in insertion order), key 1 = name (duplicates, no case, in an order
// unrelated to insertion). Beside it WIDE.PEL holds 100,000 records (PLR_BENCH_WIDE_RECORDS) of
// 2,038 bytes shaped as the product's client records: a few short texts among zeros; key 0 = id.
// The setup prints what each file adds to the data file. The data lives in a fresh directory
// under $TMPDIR (or /tmp).
#include "platform/btrieve/btrieve.h"
#include "platform/btrieve/btrieve_internal.h"

#include "common/byte_order.h"

#include <benchmark/benchmark.h>
#include <lmdb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kRecLen = 100;
constexpr uint16_t kWideLen = 2038;
uint32_t gRecords = 1000000;
uint32_t gWideRecords = 100000;
std::string gDir;
std::string gPath;
std::string gWidePath;
uint32_t gNextId = 0;

std::vector<uint8_t> makeRecord(uint32_t id) {
    std::vector<uint8_t> r(kRecLen, 0);
    wrU32(r.data(), id);
    std::snprintf(reinterpret_cast<char*>(r.data() + 4), 24, "Name %08u",
                  static_cast<unsigned>((id * 2654435761u) % gRecords));
    for (int i = 28; i < kRecLen; ++i) r[i] = static_cast<uint8_t>(id + i);
    return r;
}

// A client record: its id, a name, a type, phone numbers, a city and a postcode at the offsets
// of the product's, and zeros in between.
std::vector<uint8_t> makeWideRecord(uint32_t id) {
    std::vector<uint8_t> r(kWideLen, 0);
    wrU32(r.data(), id);
    auto text = [&](size_t at, const char* fmt, unsigned v) {
        std::snprintf(reinterpret_cast<char*>(r.data() + at), 40, fmt, v);
    };
    text(24, "24010%06uC", id);
    text(50, "C", 0);
    text(52, "Company %06u", id);
    text(174, "02 555 %04u", id % 10000);
    text(902, "Street %u", id % 977);
    text(1222, "City %u", id % 311);
    text(1302, "%05u", id % 99991);
    text(1462, "Sales", 0);
    return r;
}

class File {
public:
    explicit File(const std::string& path = gPath) {
        uint8_t key[255] = {};
        std::memcpy(key, path.data(), path.size());
        uint8_t owner[256] = {};
        uint32_t len = static_cast<uint32_t>(path.size());
        if (BTRCALL(kBtrOpen, pos, owner, &len, key, 255, 0) != kBtrOk) std::abort();
    }
    ~File() {
        uint32_t len = 0;
        uint8_t key[255];
        BTRCALL(kBtrClose, pos, nullptr, &len, key, 255, 0);
    }
    int16_t call(uint16_t op, void* data, uint32_t* len, int8_t keyNum) {
        return BTRCALL(op, pos, data, len, key, 255, keyNum);
    }
    uint8_t pos[kBtrPosBlockSize] = {};
    uint8_t key[255] = {};
};

int16_t txnOp(uint16_t op) {
    uint32_t len = 0;
    return BTRCALL(op, nullptr, nullptr, &len, nullptr, 0, 0);
}

// One file stays open from the first of these benchmarks to the end, as the CRM layer keeps its
// files open, so that the environment is not reopened (and its map faulted in) for every run.
File* gKeeper = nullptr;
void keepOpen() {
    if (!gKeeper) gKeeper = new File;
}

uintmax_t dataFileBytes() { return std::filesystem::file_size(gDir + "/" + btr::kEnvFileName); }

// Inserts n records of one file in transactions of 10,000 and prints what it took and what the
// records added to the data file.
template <typename Make>
void fill(const std::string& name, uint32_t n, Make make) {
    const uintmax_t before = dataFileBytes();
    File f(gDir + "/" + name);
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t id = 1; id <= n; ++id) {
        if (id % 10000 == 1 && txnOp(kBtrBeginTransaction)) std::abort();
        std::vector<uint8_t> r = make(id);
        uint32_t len = static_cast<uint32_t>(r.size());
        if (f.call(kBtrInsert, r.data(), &len, -1) != kBtrOk) std::abort();
        if ((id % 10000 == 0 || id == n) && txnOp(kBtrEndTransaction)) std::abort();
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double added = static_cast<double>(dataFileBytes() - before);
    std::printf(
        "%s: created %u records in %.2f s (%.0f inserts/s in transactions of 10000); "
        "data file +%.1f MiB, %.0f bytes a record\n",
        name.c_str(), n, secs, n / secs, added / 1048576.0, added / n);
}

void setUp() {
    if (const char* n = std::getenv("PLR_BENCH_RECORDS")) gRecords = std::max(1000, std::atoi(n));
    if (const char* n = std::getenv("PLR_BENCH_WIDE_RECORDS"))
        gWideRecords = std::max(1000, std::atoi(n));
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp ? tmp : "/tmp") + "/plrbenchXXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    gDir = tmpl;
    gPath = gDir + "/BENCH.PEL";
    BtrFileSpec spec;
    spec.fileName = "BENCH.PEL";
    spec.recordLength = kRecLen;
    spec.keys.push_back({{{0, 4, BtrKeyType::kUnsigned, false, false}}, false, true});
    spec.keys.push_back({{{4, 24, BtrKeyType::kZText, true, false}}, true, true});
    if (BtrCreateFile(gDir, spec, "") != kBtrOk) std::abort();
    BtrFileSpec wide;
    wide.fileName = "WIDE.PEL";
    wide.recordLength = kWideLen;
    wide.keys.push_back({{{0, 4, BtrKeyType::kUnsigned, false, false}}, false, true});
    if (BtrCreateFile(gDir, wide, "") != kBtrOk) std::abort();
    gWidePath = gDir + "/WIDE.PEL";
    // WIDE.PEL first: its growth of the data file is then its own (the later file reuses pages
    // that the commits freed).
    fill("WIDE.PEL", gWideRecords, makeWideRecord);
    fill("BENCH.PEL", gRecords, makeRecord);
    gNextId = gRecords + 1;
}

void tearDown() {
    delete gKeeper;
    txnOp(kBtrStop);
    std::error_code ec;
    std::filesystem::remove_all(gDir, ec);
}

// ---- Raw LMDB walks (the record manager's environment is closed while they run) --------------

struct RawEnv {
    MDB_env* env = nullptr;
    MDB_txn* txn = nullptr;
    MDB_dbi rec = 0, idx = 0;
    explicit RawEnv(int key, const char* file = "BENCH.PEL") {
        txnOp(kBtrStop);  // closes every file, so the environment is not open twice
        mdb_env_create(&env);
        mdb_env_set_maxdbs(env, 16);
        mdb_env_set_mapsize(env, size_t{64} << 30);
        if (mdb_env_open(env, (gDir + "/" + btr::kEnvFileName).c_str(),
                         MDB_NOSUBDIR | MDB_NOTLS | MDB_RDONLY, 0664))
            std::abort();
        mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
        mdb_dbi_open(txn, btr::btrRecordDbName(file).c_str(), 0, &rec);
        if (key >= 0) mdb_dbi_open(txn, btr::btrIndexDbName(file, key).c_str(), 0, &idx);
    }
    ~RawEnv() {
        mdb_txn_abort(txn);
        mdb_env_close(env);
    }
};

// Argument wide: 0 BENCH.PEL, 1 WIDE.PEL (the stored bytes copied, as they are in the file).
void BM_RawCursorWalkRecords(benchmark::State& state) {
    RawEnv raw(-1, state.range(0) ? "WIDE.PEL" : "BENCH.PEL");
    MDB_cursor* c;
    mdb_cursor_open(raw.txn, raw.rec, &c);
    MDB_val k, v;
    uint8_t buf[kWideLen];
    int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST);
    for (auto _ : state) {
        if (rc) rc = mdb_cursor_get(c, &k, &v, MDB_FIRST);
        std::memcpy(buf, v.mv_data, std::min<size_t>(v.mv_size, sizeof buf));
        benchmark::DoNotOptimize(buf);
        rc = mdb_cursor_get(c, &k, &v, MDB_NEXT);
    }
    mdb_cursor_close(c);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawCursorWalkRecords)->ArgName("wide")->Arg(0)->Arg(1);

void BM_RawIndexWalkWithFetch(benchmark::State& state) {
    RawEnv raw(static_cast<int>(state.range(0)));
    MDB_cursor *ic, *rc;
    mdb_cursor_open(raw.txn, raw.idx, &ic);
    mdb_cursor_open(raw.txn, raw.rec, &rc);
    MDB_val k, v;
    uint8_t buf[kRecLen];
    int st = mdb_cursor_get(ic, &k, &v, MDB_FIRST);
    for (auto _ : state) {
        if (st) st = mdb_cursor_get(ic, &k, &v, MDB_FIRST);
        MDB_val ak{btr::kAddrSize, static_cast<uint8_t*>(k.mv_data) + k.mv_size - 4}, rv;
        if (mdb_cursor_get(rc, &ak, &rv, MDB_SET)) std::abort();
        std::memcpy(buf, rv.mv_data, std::min<size_t>(rv.mv_size, sizeof buf));
        benchmark::DoNotOptimize(buf);
        st = mdb_cursor_get(ic, &k, &v, MDB_NEXT);
    }
    mdb_cursor_close(ic);
    mdb_cursor_close(rc);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawIndexWalkWithFetch)->Arg(0)->Arg(1);

// What Get Equal must do at the least: seek the index of key 0, fetch the record by address.
void BM_RawSeekWithFetch(benchmark::State& state) {
    RawEnv raw(0);
    MDB_cursor *ic, *rc;
    mdb_cursor_open(raw.txn, raw.idx, &ic);
    mdb_cursor_open(raw.txn, raw.rec, &rc);
    std::mt19937 rng(42);
    uint8_t probe[8] = {}, buf[kRecLen];
    for (auto _ : state) {
        btr::btrPutAddrBE(probe, 1 + rng() % gRecords);  // the key encodes big-endian too
        MDB_val k{sizeof probe, probe}, v, rv;
        if (mdb_cursor_get(ic, &k, &v, MDB_SET_RANGE)) std::abort();
        MDB_val ak{btr::kAddrSize, static_cast<uint8_t*>(k.mv_data) + 4};
        if (mdb_cursor_get(rc, &ak, &rv, MDB_SET)) std::abort();
        std::memcpy(buf, rv.mv_data, std::min<size_t>(rv.mv_size, sizeof buf));
        benchmark::DoNotOptimize(buf);
    }
    mdb_cursor_close(ic);
    mdb_cursor_close(rc);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawSeekWithFetch);

// The stamp every read takes of the record it reaches, and every Update and Delete of the
// stored record (the conflict check): a record of the benchmark's 100 bytes, and of 1800 (an
// opportunity's size).
void BM_RecordStamp(benchmark::State& state) {
    std::vector<uint8_t> rec(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < rec.size(); ++i) rec[i] = static_cast<uint8_t>(i * 7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rec.data());
        benchmark::DoNotOptimize(btr::btrRecordStamp(rec.data(), rec.size()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordStamp)->Arg(kRecLen)->Arg(1800);

// ---- Record manager -----------------------------------------------------------------------
// The reads run each call on its own (argument scoped 0: every call takes a fresh snapshot and
// finds its place again from the position block, as a tool's loop or one driver call per row)
// and inside one snapshot scope (scoped 1: a scan inside one driver call, one cursor step a
// record).

// A snapshot scope when asked for.
std::optional<BtrSnapshotScope> scopeIf(int64_t scoped) {
    if (scoped) return std::optional<BtrSnapshotScope>(std::in_place);
    return std::nullopt;
}

// Arguments scoped (see above) and wide (0 BENCH.PEL, 1 WIDE.PEL).
void BM_StepNext(benchmark::State& state) {
    keepOpen();
    File f(state.range(1) ? gWidePath : gPath);
    const auto scope = scopeIf(state.range(0));
    uint8_t buf[kWideLen];
    uint32_t len = sizeof buf;
    int16_t st = f.call(kBtrStepFirst, buf, &len, 0);
    for (auto _ : state) {
        len = sizeof buf;
        st = f.call(st ? kBtrStepFirst : kBtrStepNext, buf, &len, 0);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StepNext)->ArgNames({"scoped", "wide"})->Args({0, 0})->Args({1, 0})->Args({1, 1});

void BM_GetNext(benchmark::State& state) {
    keepOpen();
    File f(state.range(2) ? gWidePath : gPath);
    const auto scope = scopeIf(state.range(1));
    const int8_t key = static_cast<int8_t>(state.range(0));
    uint8_t buf[kWideLen];
    uint32_t len = sizeof buf;
    int16_t st = f.call(kBtrGetFirst, buf, &len, key);
    for (auto _ : state) {
        len = sizeof buf;
        st = f.call(st ? kBtrGetFirst : kBtrGetNext, buf, &len, key);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetNext)
    ->ArgNames({"key", "scoped", "wide"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0}})
    ->Args({0, 1, 1});

void BM_GetEqual(benchmark::State& state) {
    keepOpen();
    File f;
    const auto scope = scopeIf(state.range(0));
    std::mt19937 rng(42);
    uint8_t buf[kRecLen];
    for (auto _ : state) {
        wrU32(f.key, 1 + rng() % gRecords);
        uint32_t len = sizeof buf;
        if (f.call(kBtrGetEqual, buf, &len, 0) != kBtrOk) std::abort();
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetEqual)->ArgName("scoped")->Arg(0)->Arg(1);

// Every insert is its own transaction, synced to disk before the call returns.
void BM_InsertOutsideTransaction(benchmark::State& state) {
    keepOpen();
    File f;
    for (auto _ : state) {
        std::vector<uint8_t> r = makeRecord(gNextId++);
        uint32_t len = kRecLen;
        if (f.call(kBtrInsert, r.data(), &len, 0) != kBtrOk) std::abort();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertOutsideTransaction)->Iterations(300)->UseRealTime();

// Inserts in transactions of 1000, the commits counted in.
void BM_InsertInsideTransaction(benchmark::State& state) {
    keepOpen();
    File f;
    uint32_t inTxn = 0;
    for (auto _ : state) {
        if (inTxn == 0 && txnOp(kBtrBeginTransaction)) std::abort();
        std::vector<uint8_t> r = makeRecord(gNextId++);
        uint32_t len = kRecLen;
        if (f.call(kBtrInsert, r.data(), &len, 0) != kBtrOk) std::abort();
        if (++inTxn == 1000) {
            if (txnOp(kBtrEndTransaction)) std::abort();
            inTxn = 0;
        }
    }
    if (inTxn && txnOp(kBtrEndTransaction)) std::abort();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertInsideTransaction)->UseRealTime();

// Get Equal then Update of a random record (payload byte changed, no key), in transactions of
// 1000, the commits counted in: what a changed row costs the engine, the conflict check with it.
void BM_UpdateInsideTransaction(benchmark::State& state) {
    keepOpen();
    File f;
    std::mt19937 rng(7);
    uint8_t buf[kRecLen];
    uint32_t inTxn = 0;
    for (auto _ : state) {
        if (inTxn == 0 && txnOp(kBtrBeginTransaction)) std::abort();
        wrU32(f.key, 1 + rng() % gRecords);
        uint32_t len = sizeof buf;
        if (f.call(kBtrGetEqual, buf, &len, 0) != kBtrOk) std::abort();
        ++buf[kRecLen - 1];
        if (f.call(kBtrUpdate, buf, &len, -1) != kBtrOk) std::abort();
        if (++inTxn == 1000) {
            if (txnOp(kBtrEndTransaction)) std::abort();
            inTxn = 0;
        }
    }
    if (inTxn && txnOp(kBtrEndTransaction)) std::abort();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateInsideTransaction)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    setUp();
    benchmark::RunSpecifiedBenchmarks();
    tearDown();
    benchmark::Shutdown();
    return 0;
}
