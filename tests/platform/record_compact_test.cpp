// The compact stored form of records: every shape of record expands to exactly its bytes, also
// when only a prefix is asked for; one record has one stored form; damaged forms are refused.
#include "platform/btrieve/record_compact.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A record of n bytes: byte i is zero where zero(i) holds, else non-zero.
Bytes shaped(size_t n, const std::function<bool(size_t)>& zero) {
    Bytes r(n);
    for (size_t i = 0; i < n; ++i) r[i] = zero(i) ? 0 : static_cast<uint8_t>(1 + (i * 37) % 255);
    return r;
}

struct Shape {
    const char* name;
    std::function<bool(size_t i, size_t n)> zero;
};

const Shape kShapes[] = {
    {"all zeros", [](size_t, size_t) { return true; }},
    {"no zeros", [](size_t, size_t) { return false; }},
    {"zeros at the start", [](size_t i, size_t n) { return i < n / 2; }},
    {"zeros at the end", [](size_t i, size_t n) { return i >= n / 3; }},
    {"one zero in the middle", [](size_t i, size_t n) { return i == n / 2; }},
    {"runs of 1, 2, 3 and 4 zeros",
     [](size_t i, size_t) {
         const size_t k = i % 20;  // zeros at 1, 3-4, 6-8, 10-13
         return k == 1 || k == 3 || k == 4 || (k >= 6 && k <= 8) || (k >= 10 && k <= 13);
     }},
    {"zero runs of 127, 128 and 129", [](size_t i, size_t) { return i % 400 < 127 + i / 400 % 3; }},
    {"a product record", [](size_t i, size_t) { return i % 300 > 40 || i % 7 == 0; }},
};

const size_t kLengths[] = {0, 1, 2, 3, 127, 128, 129, 2038, 9338, 65535};

TEST(RecordCompactTest, EveryShapeAndLengthExpandsToItsBytes) {
    for (const Shape& s : kShapes) {
        for (size_t n : kLengths) {
            SCOPED_TRACE(std::string(s.name) + ", length " + std::to_string(n));
            const Bytes rec = shaped(n, [&](size_t i) { return s.zero(i, n); });
            Bytes stored;
            btr::btrCompactRecord(rec.data(), rec.size(), &stored);
            uint32_t length = 0;
            ASSERT_TRUE(btr::btrCompactLength(stored.data(), stored.size(), &length));
            EXPECT_EQ(length, n);
            // No record grows by more than a token byte per 128 bytes and the length.
            EXPECT_LE(stored.size(), 2 + n + (n + 127) / 128);
            Bytes again;
            btr::btrCompactRecord(rec.data(), rec.size(), &again);
            EXPECT_EQ(again, stored) << "one record, one stored form";
            for (size_t cap : {n, n / 2, n > 0 ? n - 1 : 0, size_t{1}, n + 10}) {
                Bytes out(cap + 1, 0xEE);
                ASSERT_TRUE(btr::btrExpandRecord(stored.data(), stored.size(), out.data(), cap));
                const size_t got = std::min(cap, n);
                EXPECT_EQ(Bytes(out.begin(), out.begin() + got),
                          Bytes(rec.begin(), rec.begin() + got))
                    << "cap " << cap;
                EXPECT_EQ(out[got], 0xEE) << "wrote past " << got;
            }
            btr::ExpandedRecord img;
            ASSERT_TRUE(img.expand(stored.data(), stored.size(), n));
            EXPECT_EQ(n == 0 || std::memcmp(img.data(), rec.data(), n) == 0, true);
        }
    }
}

TEST(RecordCompactTest, RandomRunsExpandToTheirBytesIntoAnyBuffer) {
    // Runs of zeros and of other bytes of 1 to 40 bytes (below and above the block an expansion
    // writes at once), any cap, into a buffer that holds other bytes before.
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        const size_t n = rng() % 2100;
        Bytes rec(n);
        for (size_t i = 0; i < n;) {
            const size_t run = std::min<size_t>(1 + rng() % 40, n - i);
            const bool zero = rng() % 2;
            for (size_t j = 0; j < run; ++j, ++i)
                rec[i] = zero ? 0 : static_cast<uint8_t>(1 + rng() % 255);
        }
        Bytes stored;
        btr::btrCompactRecord(rec.data(), rec.size(), &stored);
        const size_t cap = rng() % 3 ? n : rng() % (n + 40);
        Bytes out(cap + 1, 0xEE);
        ASSERT_TRUE(btr::btrExpandRecord(stored.data(), stored.size(), out.data(), cap));
        const size_t got = std::min(cap, n);
        ASSERT_EQ(Bytes(out.begin(), out.begin() + got), Bytes(rec.begin(), rec.begin() + got))
            << "round " << round << ", length " << n << ", cap " << cap;
        ASSERT_EQ(out[got], 0xEE) << "round " << round << " wrote past " << got;
    }
}

TEST(RecordCompactTest, ZerosCostLittle) {
    // A 2,038-byte record of a few short texts among zeros fits many to a 4 KiB page.
    Bytes rec(2038, 0);
    for (size_t at : {24, 50, 174, 902, 1222}) std::memset(rec.data() + at, 'x', 12);
    Bytes stored;
    btr::btrCompactRecord(rec.data(), rec.size(), &stored);
    EXPECT_LE(stored.size(), 2 + 5 * 13 + 5 * 3);
}

TEST(RecordCompactTest, DamagedStoredFormsAreRefused) {
    const struct {
        const char* what;
        Bytes stored;
    } cases[] = {
        {"no length", {0x05}},
        {"literal past the stored bytes", {0x04, 0x00, 0x03, 'a', 'b'}},
        {"literal past the length", {0x02, 0x00, 0x02, 'a', 'b', 'c'}},
        {"zero run past the length", {0x02, 0x00, 0x82}},
        {"long zero run without its length", {0x10, 0x00, 0xFF, 0x01}},
        {"long zero run past the length", {0x10, 0x00, 0xFF, 0x11, 0x00}},
        {"tokens beyond the length", {0x01, 0x00, 0x00, 'a', 0x80}},
    };
    for (const auto& c : cases) {
        uint8_t out[64];
        EXPECT_FALSE(btr::btrExpandRecord(c.stored.data(), c.stored.size(), out, sizeof out))
            << c.what;
    }
}

}  // namespace
