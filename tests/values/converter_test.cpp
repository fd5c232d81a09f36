// The converter matrix and rcCnvConvert: which family every (source, target) cell reaches,
// the mode rules, what the dispatcher hands a routine (terminated text copies, packed dates,
// private copies of a source that shares the destination) and how it maps the answers, the
// registration room, and set-up and release with the connections of the process.
#include "values/converter.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/messages.h"
#include "odbc/connect.h"
#include "odbc/connection.h"
#include "odbc/environment.h"
#include "tests/crm/crm_test_env.h"
#include "values/type_table.h"

namespace {

// A routine that records what the dispatcher handed it and answers as told.
struct Probe {
    int calls = 0;
    const void* source = nullptr;
    void* destination = nullptr;
    int16_t sourceCode = 0, destinationCode = 0;
    int32_t sourceLength = 0, destinationLength = 0;
    std::string text;            // a character source as the routine read it
    std::vector<uint8_t> bytes;  // the first readBytes bytes of any other source
    size_t readBytes = 0;
    std::vector<uint8_t> reply;  // written into the destination
    int32_t replyLength = 0;
    int16_t result = kCnvResultOk;
};
Probe gProbe;

int16_t probe(const void* source, int16_t sourceCode, int32_t sourceLength, void* destination,
              int16_t destinationCode, int32_t destinationLength, int16_t, int16_t,
              int32_t* outLength) {
    Probe& p = gProbe;
    ++p.calls;
    p.source = source;
    p.destination = destination;
    p.sourceCode = sourceCode;
    p.destinationCode = destinationCode;
    p.sourceLength = sourceLength;
    p.destinationLength = destinationLength;
    if (sourceCode == kCnvClassChar || sourceCode == kCnvClassNumText)
        p.text = static_cast<const char*>(source);
    const auto* in = static_cast<const uint8_t*>(source);
    p.bytes.assign(in, in + p.readBytes);
    if (!p.reply.empty()) std::memcpy(destination, p.reply.data(), p.reply.size());
    *outLength = p.replyLength;
    return p.result;
}

class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        gProbe = Probe{};
        ASSERT_EQ(rcCnvInit(), 0);
    }
    // The probe replaces the routines of the cells a to b and b to a until the test ends.
    void useProbe(int16_t a, int16_t b) { ASSERT_EQ(rcCnvRegister(a, b, probe, probe), 0); }
    void TearDown() override { rcCnvTerm(); }
};

// One type of every class: character, numeric text, bit, the tinyints, shorts and longs, real,
// double, binary, date, time, timestamp and the exact numeric type.
const int16_t kClassType[16] = {1, 2, -7, -26, -28, 5, -17, 4, -18, 7, 8, -2, 9, 10, 11, 32021};

// The family of every cell, rows the source class: T text, N number, D date and time, E exact.
const char* const kFamilies[16] = {
    "TTTTTTTTTTTTDDDE", "TTTTTTTTTTTT----", "NNNNNNNNNNNN---E", "NNNNNNNNNNNN---E",
    "NNNNNNNNNNNN---E", "NNNNNNNNNNNN---E", "NNNNNNNNNNNN---E", "NNNNNNNNNNNN---E",
    "NNNNNNNNNNNN---E", "NNNNNNNNNNNN---E", "NNNNNNNNNNNN---E", "TT-------NNT----",
    "D----------DD-D-", "D----------D-DD-", "D----------DDDD-", "E-EEEEEEEEE----E",
};

CnvRoutine familyOf(char letter) {
    switch (letter) {
        case 'T': return rcCnvTextFamily;
        case 'N': return rcCnvNumberFamily;
        case 'D': return rcCnvDateTimeFamily;
        case 'E': return rcCnvExactFamily;
        default: return nullptr;
    }
}

TEST_F(ConverterTest, EveryCellReachesItsFamily) {
    for (int s = 0; s < 16; ++s)
        for (int t = 0; t < 16; ++t) {
            CnvRoutine expected = familyOf(kFamilies[s][t]);
            EXPECT_EQ(rcCnvLookup(kClassType[s], kClassType[t]), expected)
                << "source " << kClassType[s] << " target " << kClassType[t];
            EXPECT_EQ(rcCnvCanConvert(kClassType[s], kCnvModeExpression, kClassType[t]),
                      expected ? 1 : 0);
        }
    // Types that share a class, and types that have none.
    struct Alias {
        int16_t type, sameAs;
    };
    for (Alias a : {Alias{12, 1}, Alias{-1, 1}, Alias{3, 2}, Alias{-5, 2}, Alias{-6, -26},
                    Alias{-15, 5}, Alias{-16, 4}, Alias{6, 8}, Alias{-3, -2}, Alias{-4, -2}})
        for (int t = 0; t < 16; ++t)
            EXPECT_EQ(rcCnvLookup(a.type, kClassType[t]), rcCnvLookup(a.sameAs, kClassType[t]))
                << a.type << " as " << a.sameAs;
    for (int16_t none : {int16_t{32020}, int16_t{99}, int16_t{0}})
        for (int t = 0; t < 16; ++t) {
            EXPECT_EQ(rcCnvLookup(none, kClassType[t]), nullptr);
            EXPECT_EQ(rcCnvLookup(kClassType[t], none), nullptr);
        }
}

TEST_F(ConverterTest, ModesDecideTheBinaryTargetAndTheStorageFormTarget) {
    useProbe(-2, -2);  // binary to binary
    useProbe(1, -2);   // character to binary and back
    useProbe(1, 1);
    useProbe(4, 4);
    struct Case {
        int16_t sourceType, mode;
        uint16_t message;
        int16_t sourceCode, destinationCode;  // what the probe saw, when it ran
    };
    const Case cases[] = {
        {1, kCnvModeExpression, kMsgOk, kCnvClassBinary, kCnvClassBinary},  // bytes copied
        {12, kCnvModeExpression, kMsgOk, kCnvClassBinary, kCnvClassBinary},
        {1, kCnvModeParameter, kMsgOk, kCnvClassChar, kCnvClassBinary},  // hex digits read
        {1, kCnvModeStorage, kMsgOk, kCnvClassChar, kCnvClassChar},      // the text copied
        {4, kCnvModeStorage, kMsgOk, kCnvClassLong, kCnvClassLong},
        {4, kCnvModeParameter, kMsgRestrictedType, 0, 0},
        {12, kCnvModeParameter, kMsgRestrictedType, 0, 0},
    };
    for (const Case& c : cases) {
        gProbe.calls = 0;
        gProbe.readBytes = 2;
        char source[8] = "12";
        char destination[8] = {};
        int32_t length = 0;
        EXPECT_EQ(rcCnvConvert(source, c.sourceType, c.sourceType == 4 ? 4 : SQL_NTS, c.mode,
                               destination, -2, sizeof destination, 0, 0, &length),
                  c.message)
            << c.sourceType << " in mode " << c.mode;
        EXPECT_EQ(gProbe.calls, c.message == kMsgOk ? 1 : 0);
        if (c.message != kMsgOk) continue;
        EXPECT_EQ(gProbe.sourceCode, c.sourceCode);
        EXPECT_EQ(gProbe.destinationCode, c.destinationCode);
        if (c.sourceCode == kCnvClassBinary) {
            EXPECT_EQ(gProbe.sourceLength, 2);  // the text's bytes, without a NUL
            EXPECT_EQ(gProbe.bytes, (std::vector<uint8_t>{0x31, 0x32}));
        }
    }
    EXPECT_EQ(rcCnvCanConvert(4, kCnvModeParameter, -3), 0);
    EXPECT_EQ(rcCnvCanConvert(4, kCnvModeExpression, -3), 1);
    EXPECT_EQ(rcCnvCanConvert(-2, kCnvModeParameter, -4), 1);
    EXPECT_EQ(rcCnvCanConvert(1, kCnvModeParameter, -2), 1);
    // An empty cell and the currency type convert in no mode.
    for (int16_t mode : {kCnvModeStorage, kCnvModeParameter, kCnvModeExpression}) {
        int32_t value = 0;
        uint8_t date[6] = {};
        EXPECT_EQ(rcCnvConvert(date, 9, 6, mode, &value, 4, 4, 0, 0, nullptr), kMsgRestrictedType);
        EXPECT_EQ(rcCnvConvert(&value, 32020, 8, mode, &value, 4, 4, 0, 0, nullptr),
                  kMsgRestrictedType);
        EXPECT_EQ(rcCnvConvert(&value, 4, 4, mode, &value, 32020, 8, 0, 0, nullptr),
                  kMsgRestrictedType);
    }
}

TEST_F(ConverterTest, CharacterSourcesReachTheRoutineTerminated) {
    useProbe(1, 4);
    struct Case {
        std::string value;
        int32_t length;
        std::string seen;
    };
    const std::string big(300, 'x');
    const Case cases[] = {
        {"abcdefgh", 5, "abcde"},
        {std::string("ab\0cd", 5), 5, "ab"},
        {big, 300, big},
        {big + std::string(1, '\0'), SQL_NTS, big},
        {std::string(259, 'y'), 259, std::string(259, 'y')},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        // No NUL after the value: a copy must stop at the given length.
        std::vector<char> source(c.value.begin(), c.value.end());
        source.push_back('Z');
        int32_t value = 0;
        EXPECT_EQ(rcCnvConvert(source.data(), 1, c.length, 2, &value, 4, 4, 0, 0, nullptr), kMsgOk);
        EXPECT_EQ(gProbe.text, c.seen) << c.length;
        EXPECT_EQ(gProbe.source == source.data(), c.length == SQL_NTS);
        EXPECT_EQ(gProbe.sourceLength, c.length);
    }
    int32_t value = 0;
    EXPECT_EQ(rcCnvConvert("12", 1, -1, 2, &value, 4, 4, 0, 0, nullptr), kMsgErrorInAssignment);
}

TEST_F(ConverterTest, TextToTextEndsAtTheLengthOrANulAndIsCutToTheRoom) {
    struct Case {
        std::string value;
        int16_t type;
        int32_t length, room;
        std::string written;
        int32_t outLength;
        uint16_t message;
    };
    const std::string big(300, 'x');
    const Case cases[] = {
        {"abcdefgh", 1, 5, 16, "abcde", 5, kMsgOk},
        {std::string("ab\0cd", 5), 1, 5, 16, "ab", 2, kMsgOk},
        {"abcdef", 12, SQL_NTS, 16, "abcdef", 6, kMsgOk},
        {"abcdef", 1, SQL_NTS, 7, "abcdef", 6, kMsgOk},
        {"abcdef", 1, SQL_NTS, 6, "abcde", 6, kMsgDataTruncated},
        {"abcdef", -1, SQL_NTS, 1, "", 6, kMsgDataTruncated},
        {big, 1, 300, 400, big, 300, kMsgOk},
        {"", 1, 0, 4, "", 0, kMsgOk},
    };
    for (const Case& c : cases) {
        std::vector<char> source(c.value.begin(), c.value.end());
        source.push_back(c.length == SQL_NTS ? '\0' : 'Z');
        std::vector<char> out(static_cast<size_t>(c.room) + 1, '#');
        int32_t length = -5;
        EXPECT_EQ(
            rcCnvConvert(source.data(), c.type, c.length, 2, out.data(), 1, c.room, 0, 0, &length),
            c.message)
            << c.value.size() << " " << c.room;
        EXPECT_EQ(std::string(out.data()), c.written) << c.room;
        EXPECT_EQ(length, c.outLength) << c.room;
    }
    // No room at all: nothing is written.
    char none = '#';
    EXPECT_EQ(rcCnvConvert("ab", 1, SQL_NTS, 2, &none, 1, 0, 0, 0, nullptr), kMsgDataTruncated);
    EXPECT_EQ(none, '#');
    // A negative length is no text.
    char out[8] = {};
    EXPECT_EQ(rcCnvConvert("ab", 1, -2, 2, out, 1, 8, 0, 0, nullptr), kMsgErrorInAssignment);
    // Into its own tail and its own head.
    char text[16] = "abcdef";
    EXPECT_EQ(rcCnvConvert(text, 12, SQL_NTS, 2, text + 3, 1, 8, 0, 0, nullptr), kMsgOk);
    EXPECT_STREQ(text, "abcabcdef");
    EXPECT_EQ(rcCnvConvert(text + 3, 1, 4, 2, text, 1, 16, 0, 0, nullptr), kMsgOk);
    EXPECT_STREQ(text, "abcd");
}

TEST_F(ConverterTest, RoutineAnswersBecomeStatusesAndMessages) {
    useProbe(4, 4);
    struct Case {
        int16_t result, status;
        uint16_t message;
    };
    const Case cases[] = {
        {kCnvResultOk, kCnvOk, kMsgOk},
        {kCnvResultNoMemory, kCnvNoMemory, kMsgMemoryError},
        {kCnvResultLoss, kCnvTruncated, kMsgDataTruncated},
        {kCnvResultRange, kCnvOutOfRange, kMsgNumericOutOfRange},
        {kCnvResultBadChar, kCnvInvalidChar, kMsgErrorInAssignment},
        {kCnvResultBadDateTime, kCnvInvalidDateTime, kMsgInvalidDateTime},
        {kCnvResultNotBuilt, kCnvNoConversion, kMsgRestrictedType},
        {5, kCnvOk, kMsgOk},
    };
    for (const Case& c : cases) {
        gProbe.result = c.result;
        gProbe.replyLength = 4;
        int32_t in = 7, out = 0, length = 0;
        EXPECT_EQ(rcCnvDispatch(&in, 4, 4, 2, &out, 4, 4, 0, 0, &length), c.status) << c.result;
        EXPECT_EQ(rcCnvConvert(&in, 4, 4, 2, &out, 4, 4, 0, 0, nullptr), c.message) << c.result;
        EXPECT_EQ(length, 4);  // the routine's length comes back, a missing pointer is fine
    }
}

TEST_F(ConverterTest, DatesTravelPackedBothWays) {
    useProbe(11, 10);  // timestamp to time and back
    uint8_t stamp[16];
    const uint16_t fields[6] = {2026, 12, 27, 10, 15, 30};
    for (int i = 0; i < 6; ++i) wrU16(stamp + 2 * i, fields[i]);
    wrU32(stamp + 12, 123456789);
    gProbe.readBytes = kPackedTimestampSize;
    gProbe.reply = {10, 15, 30};
    gProbe.replyLength = 3;
    struct Case {
        int16_t result;
        uint16_t message;
        bool delivered;
    };
    for (Case c : {Case{kCnvResultOk, kMsgOk, true}, Case{kCnvResultLoss, kMsgDataTruncated, true},
                   Case{kCnvResultRange, kMsgNumericOutOfRange, false}}) {
        gProbe.result = c.result;
        uint8_t time[8];
        std::memset(time, 0xEE, sizeof time);
        int32_t length = 0;
        EXPECT_EQ(rcCnvConvert(stamp, 11, 16, 2, time, 10, 6, 0, 0, &length), c.message);
        EXPECT_EQ(gProbe.bytes, (std::vector<uint8_t>{0xEA, 0x07, 12, 27, 10, 15, 30, 0, 0x15, 0xCD,
                                                      0x5B, 0x07}));
        EXPECT_NE(gProbe.destination, static_cast<void*>(time));
        if (c.delivered) {
            EXPECT_EQ(length, 6);
            EXPECT_EQ(rdU16(time), 10);
            EXPECT_EQ(rdU16(time + 2), 15);
            EXPECT_EQ(rdU16(time + 4), 30);
        } else {
            EXPECT_EQ(time[0], 0xEE);
        }
        EXPECT_EQ(time[6], 0xEE);  // nothing past the 6-byte time
    }
    // A time back to a timestamp: three packed bytes in, twelve packed bytes out; a field too
    // large for its byte stays out of range rather than wrapping into a valid value.
    uint8_t time[6];
    wrU16(time, 23);
    wrU16(time + 2, 316);
    wrU16(time + 4, 59);
    gProbe.readBytes = kPackedTimeSize;
    gProbe.reply = {0xEA, 0x07, 1, 2, 23, 59, 58, 0, 9, 0, 0, 0};
    gProbe.result = kCnvResultOk;
    uint8_t out[16] = {};
    int32_t length = 0;
    EXPECT_EQ(rcCnvConvert(time, 10, 6, 2, out, 11, 16, 0, 0, &length), kMsgOk);
    EXPECT_EQ(gProbe.bytes, (std::vector<uint8_t>{23, 255, 59}));
    EXPECT_EQ(length, 16);
    const uint16_t expected[6] = {2026, 1, 2, 23, 59, 58};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rdU16(out + 2 * i), expected[i]) << i;
    EXPECT_EQ(rdU32(out + 12), 9u);
}

// Key values in trace lines: each type as its text, a long text cut, no value as "(null)".
TEST_F(ConverterTest, ValuesBecomeTextForTraces) {
    uint8_t integer[4], small[2], real[8], date[6];
    wrU32(integer, static_cast<uint32_t>(-42));
    wrU16(small, 7);
    wrF64(real, 2.5);
    wrU16(date, 2024);
    wrU16(date + 2, 5);
    wrU16(date + 4, 1);
    const std::string longText(300, 'k');
    const struct {
        const void* value;
        int16_t type;
        std::string text;
    } cases[] = {
        {integer, SQL_INTEGER, "-42"},    {small, SQL_SMALLINT, "7"},
        {real, SQL_DOUBLE, "2.5"},        {date, SQL_DATE, "2024-05-01"},
        {"Oslo", SQL_VARCHAR, "Oslo"},    {longText.c_str(), SQL_CHAR, std::string(258, 'k')},
        {nullptr, SQL_INTEGER, "(null)"},
    };
    for (const auto& c : cases) EXPECT_EQ(rcValueToString(c.value, c.type), c.text) << c.type;
}

TEST_F(ConverterTest, SourceSharingTheDestinationIsCopiedFirst) {
    useProbe(4, 4);
    useProbe(12, 1);
    gProbe.readBytes = 4;
    int32_t value = 0x01020304;
    EXPECT_EQ(rcCnvConvert(&value, 4, 4, 2, &value, 4, 4, 0, 0, nullptr), kMsgOk);
    EXPECT_NE(gProbe.source, gProbe.destination);
    EXPECT_EQ(rdU32(gProbe.bytes.data()), 0x01020304u);
    // A text converted into its own tail.
    char text[16] = "abcdef";
    EXPECT_EQ(rcCnvConvert(text, 12, SQL_NTS, 2, text + 3, 1, 8, 0, 0, nullptr), kMsgOk);
    EXPECT_EQ(gProbe.text, "abcdef");
    EXPECT_NE(gProbe.source, static_cast<const void*>(text));
    // Separate buffers are handed over as they are.
    int32_t other = 0;
    EXPECT_EQ(rcCnvConvert(&value, 4, 4, 2, &other, 4, 4, 0, 0, nullptr), kMsgOk);
    EXPECT_EQ(gProbe.source, static_cast<const void*>(&value));
    EXPECT_EQ(gProbe.destination, static_cast<void*>(&other));
}

TEST_F(ConverterTest, RegistrationStaysWithinTheRoomGiven) {
    // The static tables take no registration.
    ASSERT_EQ(rcCnvMatrixInit(0), 0);
    EXPECT_EQ(rcCnvRegister(4, 4, probe, probe), -1);
    EXPECT_EQ(rcCnvLookup(4, 4), rcCnvNumberFamily);
    EXPECT_EQ(rcCnvLookup(32021, 4), nullptr);
    // Room for one new type: a pair of two new types is refused whole, then one is taken.
    ASSERT_EQ(rcCnvMatrixInit(1), 0);
    EXPECT_EQ(rcCnvRegister(30001, 30002, probe, probe), -1);
    EXPECT_EQ(rcCnvLookup(30001, 30001), nullptr);
    EXPECT_EQ(rcCnvRegister(30001, 1, probe, nullptr), 0);
    EXPECT_EQ(rcCnvLookup(30001, 1), probe);
    EXPECT_EQ(rcCnvLookup(1, 30001), nullptr);
    EXPECT_EQ(rcCnvLookup(1, 4), rcCnvTextFamily);
    EXPECT_EQ(rcCnvRegister(30002, 1, probe, probe), -1);
    // Released tables convert nothing.
    rcCnvTerm();
    int32_t value = 0;
    EXPECT_EQ(rcCnvLookup(1, 4), nullptr);
    EXPECT_EQ(rcCnvCanConvert(1, kCnvModeExpression, 1), 0);
    EXPECT_EQ(rcCnvConvert("1", 1, SQL_NTS, 2, &value, 4, 4, 0, 0, nullptr), kMsgRestrictedType);
    EXPECT_EQ(rcCnvRegister(1, 4, probe, probe), -1);
}

// The first connection of the process sets the matrix up, the last one's end releases it.
class ConverterConnectionTest : public CrmTestEnv {};

TEST_F(ConverterConnectionTest, FirstConnectionSetsUpAndLastReleases) {
    rcCnvTerm();
    std::string dir = dataDir("data",
                              "system multiuser=1 machine=77 journal=0\n"
                              "user KLOVUD password=master rights=0x30f,15,15,15,15,15,"
                              "15,15,15 private=0\n");
    dataSource("Cnv", "DataDirectory=" + dir + "\n");
    SQLHENV henv = nullptr;
    ASSERT_EQ(rcApiAllocEnv(&henv), SQL_SUCCESS);
    auto* env = static_cast<Environment*>(henv);
    Connection* cons[2] = {};
    for (Connection*& c : cons) {
        SQLHDBC hdbc = nullptr;
        ASSERT_EQ(rcApiAllocConnect(env, &hdbc), SQL_SUCCESS);
        c = static_cast<Connection*>(hdbc);
    }
    auto sql = [](const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); };
    EXPECT_EQ(rcCnvLookup(32021, 1), nullptr);
    for (Connection* c : cons)
        ASSERT_EQ(
            rcApiConnect(c, sql("Cnv"), SQL_NTS, sql("KLOVUD"), SQL_NTS, sql("master"), SQL_NTS),
            SQL_SUCCESS);
    EXPECT_EQ(rcCnvLookup(32021, 1), rcCnvExactFamily);
    EXPECT_EQ(rcApiDisconnect(cons[0]), SQL_SUCCESS);
    EXPECT_EQ(rcCnvLookup(32021, 1), rcCnvExactFamily);
    EXPECT_EQ(rcApiDisconnect(cons[1]), SQL_SUCCESS);
    EXPECT_EQ(rcCnvLookup(32021, 1), nullptr);
    for (Connection* c : cons) EXPECT_EQ(rcApiFreeConnect(c), SQL_SUCCESS);
    EXPECT_EQ(rcApiFreeEnv(env), SQL_SUCCESS);
}

}  // namespace
