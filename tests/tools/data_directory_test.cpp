// Tests of the data-directory tool: create makes every product file empty with its keys and
// owner names and refuses directories it must not touch, leaving them as found; stat and dump
// read through the record manager; load writes sample rows through the CRM layer; the plrdata
// program runs once end to end.
#include "tools/data_directory.h"

#include "common/byte_order.h"
#include "crm/product_files.h"

#include <gtest/gtest.h>

#include "tests/support/data_format.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Name, size and modification time of every entry of a directory.
std::map<std::string, std::pair<uintmax_t, long long>> listing(const std::string& dir) {
    // The map sorts by name, so two listings compare equal whatever order the directory iterator
    // gave the entries in.
    std::map<std::string, std::pair<uintmax_t, long long>> entries;
    for (const auto& e : fs::directory_iterator(dir)) {
        struct stat st;
        ::stat(e.path().c_str(), &st);
        // Seconds and nanoseconds make one number, 2 s and 5 ns giving 2000000005, so a rewrite
        // that keeps the size and falls in the same second can still show as a change.
        long long mtime = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        entries[e.path().filename().string()] = {static_cast<uintmax_t>(st.st_size), mtime};
    }
    return entries;
}

// Counts overlapping matches too, because the search resumes one character after the last hit:
// "aa" is found twice in "aaa".
size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Opens a file of a data directory through the record manager with the given owner name.
int16_t openWithOwner(const std::string& path, const char* owner, uint8_t* pos) {
    // The path travels in the key buffer and the owner name in the data buffer. Both are
    // zero-filled and snprintf cuts at 255 characters, so each text ends with a zero byte.
    char key[256] = {};
    std::snprintf(key, sizeof key, "%s", path.c_str());
    uint8_t data[256] = {};
    std::snprintf(reinterpret_cast<char*>(data), sizeof data, "%s", owner);
    // The length handed over is that of the whole buffer, not of the owner name; an empty owner is
    // therefore a buffer of zeros.
    uint32_t len = sizeof data;
    return BTRCALL(kBtrOpen, pos, data, &len, key, 255, 0);
}

// Ends the use of a position block that openWithOwner filled. The status is dropped, and the block
// may then serve the next open, as the loops over the files do.
void closeFile(uint8_t* pos) {
    uint32_t len = 0;
    char key[256] = {};
    BTRCALL(kBtrClose, pos, nullptr, &len, key, 255, 0);
}

// Gives each test a new folder that goes away with the fixture. The tests make their data
// directories below it, so they share no files with each other.
class DataDirectoryTest : public ::testing::Test {
protected:
    // TempDir leaves its path empty when the folder could not be made. A fatal failure here keeps
    // the test body from running, which would otherwise build paths such as "/data" at the root of
    // the file system.
    void SetUp() override { ASSERT_FALSE(tmp_.empty()); }

    TempDir dir_{"plrdata-"};
    // Refers into dir_, so it must stay declared after it: members are initialized in the order of
    // their declaration.
    const std::string& tmp_ = dir_.path();
};

// The steps build on each other: the record counts are checked while the files are still as
// created, then a record is inserted into PLRF.PEL, and the dump and stat at the end look for
// exactly that record.
TEST_F(DataDirectoryTest, CreateMakesEveryFileWithItsKeysAndOwnerName) {
    std::string dir = tmp_ + "/data";
    std::string error;
    ASSERT_EQ(DataDirCreate(dir, error), 0) << error;

    // Every file is empty but the user file, which holds the sample users.
    std::ostringstream out;
    // An empty file name asks for all files of the directory.
    ASSERT_EQ(DataDirStat(dir, "", out, error), 0) << error;
    for (const BtrFileSpec& spec : CrmFileSpecs()) {
        // The colon and blank before the zero belong to the search text, so a count such as 10
        // records cannot match.
        bool empty = out.str().find(spec.fileName + ": 0 records") != std::string::npos;
        // Checks both directions: the other files must report no records, and PLRU.PEL must not.
        EXPECT_EQ(empty, spec.fileName != "PLRU.PEL") << spec.fileName << "\n" << out.str();
    }
    EXPECT_EQ(out.str().find(kUserFileOwnerDefault), std::string::npos)
        << "owner names are never printed";

    // Every file carries the keys of the table, as the record manager's Stat reports them:
    // 16 bytes of file data, then 16 per segment (offset, length, flags, type, key number).
    uint8_t pos[kBtrPosBlockSize] = {};
    for (const BtrFileSpec& spec : CrmFileSpecs()) {
        ASSERT_EQ(openWithOwner(dir + "/" + spec.fileName, spec.ownerDefault.c_str(), pos), 0)
            << spec.fileName;
        // Room for 255 segments: 16 bytes of file data and 255 times 16 make 4096.
        std::vector<uint8_t> reply(4096);
        uint32_t len = reply.size();
        char key[256] = {};
        ASSERT_EQ(BTRCALL(kBtrStat, pos, reply.data(), &len, key, 255, 0), kBtrOk);
        // Closed before the reply is compared, since a failing ASSERT below leaves the test at
        // once and would leave the file open.
        closeFile(pos);
        EXPECT_EQ(rdU16(&reply[0]), spec.recordLength) << spec.fileName;
        // Fatal, because the walk below steps through the reply by the keys of the specification
        // and would read the wrong blocks if the counts differed.
        ASSERT_EQ(rdU16(&reply[4]), spec.keys.size()) << spec.fileName;
        size_t at = 16;
        // The segments of one key stand one after the other and carry the same key number. With
        // two segments in key 0, their blocks start at 16 and 32, and key 1 starts at 48.
        for (size_t k = 0; k < spec.keys.size(); ++k)
            for (const BtrKeySegment& seg : spec.keys[k].segments) {
                std::string where = spec.fileName + " key " + std::to_string(k);
                EXPECT_EQ(rdU16(&reply[at]), seg.offset) << where;
                EXPECT_EQ(rdU16(&reply[at + 2]), seg.length) << where;
                // Bit 0 of the flags belongs to the whole key and is expected on each of its
                // segments, while bit 0x400 below is compared segment by segment.
                EXPECT_EQ((rdU16(&reply[at + 4]) & 1) != 0, spec.keys[k].duplicates) << where;
                EXPECT_EQ((rdU16(&reply[at + 4]) & 0x400) != 0, seg.caseInsensitive) << where;
                EXPECT_EQ(reply[at + 6], static_cast<uint8_t>(seg.type)) << where;
                EXPECT_EQ(reply[at + 7], k) << where;
                at += 16;
            }
    }

    // The user file takes only its owner name.
    EXPECT_EQ(openWithOwner(dir + "/PLRU.PEL", "", pos), kBtrBadOwner);
    // A refused open leaves nothing to close, so closeFile follows only the open that succeeds.
    EXPECT_EQ(openWithOwner(dir + "/PLRU.PEL", kUserFileGroupOwnerDefault, pos), kBtrBadOwner);
    ASSERT_EQ(openWithOwner(dir + "/PLRU.PEL", kUserFileOwnerDefault, pos), kBtrOk);
    closeFile(pos);

    // The counter file's key is unique: a second counter of the same kind is refused.
    ASSERT_EQ(openWithOwner(dir + "/PLRF.PEL", "", pos), kBtrOk);
    // The key is the two bytes at offset 0, which the stat line at the end of the test shows as
    // "unsigned 2@0". Here they are 3 and 0, so inserting the same array again collides on them.
    // The bytes after the eight given are zero.
    uint8_t record[16] = {3, 0, 'H', 'i', '!', 0, 10, 0};
    char key[256] = {};
    uint32_t len = sizeof record;
    EXPECT_EQ(BTRCALL(kBtrInsert, pos, record, &len, key, 255, 0), kBtrOk);
    // The length is passed by address and the call may change it, so it is set again before each
    // call.
    len = sizeof record;
    EXPECT_EQ(BTRCALL(kBtrInsert, pos, record, &len, key, 255, 0), kBtrDuplicateKey);
    closeFile(pos);

    std::ostringstream dump;
    // The name is given in lower case on purpose: the file must be found all the same and be
    // reported as PLRF.PEL.
    ASSERT_EQ(DataDirDump(dir, "plrf.pel", dump, error), 0) << error;
    EXPECT_NE(dump.str().find("03 00 48 69 21 00 0a 00"), std::string::npos) << dump.str();
    // The text column shows one character for each of the 16 bytes, with a dot for those that do
    // not print: two for 03 00, then Hi!, then eleven for the rest.
    EXPECT_NE(dump.str().find("|..Hi!...........|"), std::string::npos) << dump.str();
    EXPECT_NE(dump.str().find("PLRF.PEL: 1 records"), std::string::npos) << dump.str();

    std::ostringstream one;
    ASSERT_EQ(DataDirStat(dir, "PLRF.PEL", one, error), 0) << error;
    EXPECT_NE(one.str().find("PLRF.PEL: 1 records"), std::string::npos) << one.str();
    EXPECT_NE(one.str().find("key 0  unique      unsigned 2@0"), std::string::npos) << one.str();
}

// Records of every product file, of every shape and of every length the file takes (a
// variable-length file from the end of its keys up to 65,535 bytes), come back whole from their
// stored form, and a short buffer gets their first bytes.
TEST_F(DataDirectoryTest, EveryFileGivesBackRecordsOfEveryShapeAndLengthWhole) {
    const std::string dir = tmp_ + "/data";
    std::string error;
    ASSERT_EQ(DataDirCreate(dir, error), 0) << error;
    // byte(i, n) gives the byte at index i of a record of n bytes. "no zeros" counts from 1 to 251
    // and starts again; "zeros at the start" changes at the middle, so 100 bytes are 50 zeros and
    // 50 times 'S'. The lambdas capture nothing, which lets them convert to plain function
    // pointers.
    const struct {
        const char* what;
        uint8_t (*byte)(size_t i, size_t n);
    } shapes[] = {
        {"all zeros", [](size_t, size_t) -> uint8_t { return 0; }},
        {"no zeros", [](size_t i, size_t) -> uint8_t { return 1 + i % 251; }},
        {"zeros at the start", [](size_t i, size_t n) -> uint8_t { return i < n / 2 ? 0 : 'S'; }},
        {"zeros at the end", [](size_t i, size_t) -> uint8_t { return i < 30 ? 'E' : 0; }},
        {"texts among zeros",
         [](size_t i, size_t) -> uint8_t { return i % 64 < 9 ? 'A' + i % 26 : 0; }},
    };
    uint8_t pos[kBtrPosBlockSize] = {};
    char key[256] = {};
    // One byte more than the longest record of 65,535, so that even then a byte is left behind the
    // record to show whether a read wrote too far.
    std::vector<uint8_t> back(65536);
    // One transaction, aborted at the end: no disk sync per write.
    ASSERT_EQ(BTRCALL(kBtrBeginTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0), kBtrOk);
    for (const BtrFileSpec& spec : CrmFileSpecs()) {
        ASSERT_EQ(openWithOwner(dir + "/" + spec.fileName, spec.ownerDefault.c_str(), pos), 0)
            << spec.fileName;
        ASSERT_FALSE(spec.keys.empty()) << spec.fileName;
        // Becomes the offset just past the last key byte, the shortest length that still holds all
        // keys. Segments of 2 bytes at 0 and 4 bytes at 10 give 14.
        size_t keyEnd = 0;
        for (const BtrKeySpec& k : spec.keys)
            for (const BtrKeySegment& seg : k.segments)
                keyEnd = std::max<size_t>(keyEnd, seg.offset + seg.length);
        std::vector<size_t> lengths{spec.recordLength};
        // A variable-length file is tried at its shortest, its declared and its longest length; a
        // fixed one only at its declared length.
        if (spec.variableLength) lengths = {keyEnd, spec.recordLength, 65535};
        for (size_t n : lengths) {
            for (const auto& shape : shapes) {
                SCOPED_TRACE(spec.fileName + ", " + shape.what + ", length " + std::to_string(n));
                std::vector<uint8_t> rec(n);
                for (size_t i = 0; i < n; ++i) rec[i] = shape.byte(i, n);
                // The call takes a writable buffer, so it gets a copy and rec stays as the
                // reference for the comparison.
                std::vector<uint8_t> copy = rec;
                uint32_t len = static_cast<uint32_t>(n);
                ASSERT_EQ(BTRCALL(kBtrInsert, pos, copy.data(), &len, key, 255, 0), kBtrOk);
                // Get Position answers with the four-byte address of the current record, here the
                // one just inserted. It is kept in addr because the reads below overwrite the
                // buffer.
                len = 4;
                ASSERT_EQ(BTRCALL(kBtrGetPosition, pos, back.data(), &len, key, 255, 0), kBtrOk);
                const uint32_t addr = rdU32(back.data());
                // The first round has room for the whole record, the second for half of it, but at
                // least 4 bytes because the address goes in through the same buffer. A record of
                // 100 bytes is read with 65,536 and then with 50.
                for (uint32_t cap : {static_cast<uint32_t>(back.size()),
                                     static_cast<uint32_t>(std::max<size_t>(4, n / 2))}) {
                    // The address is written anew in each round, since the record read before has
                    // replaced it. The filler starts behind it, at byte 4.
                    wrU32(back.data(), addr);
                    std::fill(back.begin() + 4, back.end(), 0xEE);
                    len = cap;
                    EXPECT_EQ(BTRCALL(kBtrGetDirect, pos, back.data(), &len, key, 255, 0),
                              cap < n ? kBtrBufferTooShort : kBtrOk);
                    // Fatal, because the two checks below use the returned length as a range and
                    // an index.
                    ASSERT_EQ(len, std::min<size_t>(cap, n));
                    EXPECT_TRUE(std::equal(rec.begin(), rec.begin() + len, back.begin()));
                    // The byte just behind the returned data must still be filler. The index is at
                    // least 4 because the bytes before that held the address and not filler.
                    EXPECT_EQ(back[std::max<size_t>(len, 4)], 0xEE);
                }
                // Deletes the current record, the one just read. Left in place, it could make a
                // later insert fail on a unique key: "all zeros" has the same key bytes at each
                // length.
                len = static_cast<uint32_t>(n);
                ASSERT_EQ(BTRCALL(kBtrDelete, pos, copy.data(), &len, key, 255, 0), kBtrOk);
            }
        }
        closeFile(pos);
    }
    EXPECT_EQ(BTRCALL(kBtrAbortTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0), kBtrOk);
}

TEST_F(DataDirectoryTest, CreateTakesAnEmptyExistingDirectory) {
    // The name ends in a slash, so this also covers joining file names to such a path.
    std::string dir = tmp_ + "/empty/";
    fs::create_directory(dir);
    std::string error;
    ASSERT_EQ(DataDirCreate(dir, error), 0) << error;
    std::ostringstream out;
    EXPECT_EQ(DataDirStat(dir, "PLRC.PEL", out, error), 0) << error;
}

TEST_F(DataDirectoryTest, CreateRefusesWhatItMustNotTouchAndChangesNothing) {
    std::string full = tmp_ + "/full";
    fs::create_directory(full);
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // first listing is taken.
    std::ofstream(full + "/keep.txt") << "mine";
    std::string plain = tmp_ + "/plain";
    std::ofstream(plain) << "a file";
    struct Case {
        std::string dir;
        const char* message;
    } cases[] = {{full, "is not empty"},
                 {plain, "is not a directory"},
                 {tmp_ + "/no/such/data", "does not exist"},
                 {"", "no directory"}};
    for (const Case& c : cases) {
        // listing does not go into subdirectories, so the contents of the full directory are taken
        // separately.
        auto before = listing(tmp_);
        auto inside = fs::is_directory(full) ? listing(full) : decltype(before){};
        std::string error;
        EXPECT_EQ(DataDirCreate(c.dir, error), 1) << c.dir;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.dir << ": " << error;
        // The listing holds modification times, so a file made in the full directory and removed
        // again would also show, through the changed time of that directory.
        EXPECT_EQ(listing(tmp_), before) << c.dir;
        EXPECT_EQ(listing(full), inside) << c.dir;
    }
}

TEST_F(DataDirectoryTest, FailedCreateRemovesWhatItMade) {
    // The second file of the same name cannot be created; the first must go again.
    std::vector<BtrFileSpec> files = {*CrmFileSpecFind("PLRF.PEL"), *CrmFileSpecFind("PLRF.PEL")};
    // The overload that takes a list of files lets the test make creation fail after the first
    // file has been made. This directory does not exist beforehand, so it has to go as well.
    std::string made = tmp_ + "/made";
    std::string error;
    EXPECT_EQ(DataDirCreate(made, files, error), 1);
    EXPECT_NE(error.find("PLRF.PEL"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(made));

    // Here the directory was there before the call, so cleaning up must take out the file made in
    // it but keep the directory.
    std::string existing = tmp_ + "/existing";
    fs::create_directory(existing);
    EXPECT_EQ(DataDirCreate(existing, files, error), 1);
    EXPECT_TRUE(fs::is_directory(existing));
    EXPECT_TRUE(fs::is_empty(existing));
}

TEST_F(DataDirectoryTest, StatAndDumpReportWhatTheyCannotRead) {
    std::string error;
    std::ostringstream out;
    EXPECT_EQ(DataDirStat(tmp_ + "/none", "", out, error), 1);
    // The name is refused as not belonging to the product, although the directory holds no data
    // files either.
    EXPECT_EQ(DataDirStat(tmp_, "PLRQ.TXT", out, error), 1);
    EXPECT_NE(error.find("not a file of the product"), std::string::npos) << error;
    // Cleared so that the next check can only be met by the message of the dump itself.
    error.clear();
    EXPECT_EQ(DataDirDump(tmp_, "PLRC.PEL", out, error), 1) << "no data directory here";
    EXPECT_NE(error.find("PLRC.PEL"), std::string::npos) << error;
}

// A directory whose data file is of another format is left alone, and every command that reads
// it says how to make a new one.
TEST_F(DataDirectoryTest, ProgramRefusesAnotherFormatAndSaysHowToMakeANewDirectory) {
    const std::string dir = tmp_ + "/data";
    std::string error;
    ASSERT_EQ(DataDirCreate(dir, error), 0) << error;
    ASSERT_FALSE(DataDirOfAnotherFormat(dir));
    // Stops the record manager in this process before the format is changed outside its calls; the
    // commands below run as processes of their own.
    BTRCALL(kBtrStop, nullptr, nullptr, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(setDataFormat(dir, 1));
    EXPECT_TRUE(DataDirOfAnotherFormat(dir));
    const std::string plrdata = PLRDATA_PATH;
    // The quotes keep the path one word for the shell. sample reads from /dev/null, so it meets
    // the end of input at once instead of waiting for some.
    for (const std::string& args : {"stat '" + dir + "'", "dump '" + dir + "' PLRC.PEL",
                                    "sample '" + dir + "' --clients 1 < /dev/null"}) {
        SCOPED_TRACE(args);
        std::string output;
        EXPECT_EQ(run(plrdata + " " + args, output), 1);
        EXPECT_NE(output.find("of another format than this version reads; make a new data "
                              "directory with \"plrdata create NEWDIR\""),
                  std::string::npos)
            << output;
    }
    std::string output;
    // With a single file named, the answer is the record manager's status for that file instead of
    // the advice checked above.
    EXPECT_EQ(run(plrdata + " stat '" + dir + "' PLRC.PEL", output), 1);
    EXPECT_NE(output.find("status 30 (not a data directory of this version's format)"),
              std::string::npos)
        << output;
}

TEST_F(DataDirectoryTest, ProgramCreatesStatsAndRefusesASecondCreate) {
    const std::string tool = PLRDATA_PATH;
    std::string dir = tmp_ + "/prog";
    std::string output;
    ASSERT_EQ(run(tool + " create " + dir, output), 0) << output;
    ASSERT_EQ(run(tool + " stat " + dir, output), 0) << output;
    // One less than the number of files, because the user file holds the sample users.
    EXPECT_EQ(countOf(output, ": 0 records"), CrmFileSpecs().size() - 1) << output;

    auto before = listing(dir);
    EXPECT_EQ(run(tool + " create " + dir, output), 1);
    EXPECT_NE(output.find("is not empty"), std::string::npos) << output;
    EXPECT_EQ(listing(dir), before);

    EXPECT_EQ(run(tool + " dump " + dir + " PLRF.PEL", output), 0) << output;
    EXPECT_NE(output.find("PLRF.PEL: 0 records"), std::string::npos) << output;
    // An unknown command exits with 2, which sets it apart from the 1 of a command that was
    // understood but refused.
    EXPECT_EQ(run(tool + " frobnicate " + dir, output), 2);
}

// Passwords go into the user records and nowhere else: not into what create, stat and dump
// print, nor into the message about a faulty users file.
TEST_F(DataDirectoryTest, ThePasswordNeverAppearsInWhatTheToolPrints) {
    const std::string tool = PLRDATA_PATH;
    // The first two characters of each password must not stand next to each other in other dumped
    // fields, such as user ids, because the hex check at the end would take them for the password.
    const char* secrets[] = {"Qz8WidgeonXy", "Mallard7", "teal"};
    {
        // Both streams close at the end of this block, so the texts are on disk before the program
        // reads them.
        std::ofstream users(tmp_ + "/users.txt");
        users << "system multiuser=1 machine=42 journal=0\n"
              << "user KLOVUD password=" << secrets[0] << " rights=15\n"
              << "user ANNA password=" << secrets[1] << " rights=15 groups=SALES\n"
              << "user BO password=" << secrets[2] << "\n"
              << "group SALES Sales\n";
        // The refused password starts with the first secret, so the search at the end also catches
        // an error message that quotes it.
        std::ofstream bad(tmp_ + "/bad.txt");
        bad << "system multiuser=1 machine=42 journal=0\n"
            << "user EVE password=" << secrets[0] << "TooLong\n";
    }
    std::string dir = tmp_ + "/secret";
    std::string all, output;
    ASSERT_EQ(run(tool + " create " + dir + " " + tmp_ + "/users.txt", output), 0) << output;
    all += output;
    ASSERT_EQ(run(tool + " stat " + dir, output), 0) << output;
    all += output;
    EXPECT_EQ(run(tool + " dump " + dir + " plru.pel", output), 0) << output;
    // One mark for each of the three users in the file.
    EXPECT_EQ(countOf(output, "(password hidden)"), 3u) << output;
    all += output;
    EXPECT_EQ(run(tool + " create " + tmp_ + "/other " + tmp_ + "/bad.txt", output), 1);
    EXPECT_NE(output.find("line 2"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(tmp_ + "/other"));
    all += output;

    // Printed in any case, in hex or as text: the dump shows the bytes of every field.
    std::string folded = all;
    // Output and secrets are both put in upper case before they are compared. The cast matters
    // because toupper is undefined for negative char values.
    for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* secret : secrets) {
        std::string upper = secret;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(folded.find(upper), std::string::npos) << secret;
        // The password's first two bytes as the hex columns would show them.
        char pair[8];
        // "Qz" becomes "51 7a". The digits are in lower case, so this search runs over the output
        // as printed and not over the upper-case copy.
        std::snprintf(pair, sizeof pair, "%02x %02x", secret[0], secret[1]);
        EXPECT_EQ(all.find(pair), std::string::npos) << secret;
    }
}

// A faulty users text names its line and makes nothing.
TEST_F(DataDirectoryTest, FaultyUsersTextNamesItsLineAndMakesNothing) {
    // Most cases start with this valid line, which puts their faulty line second.
    const std::string system = "system multiuser=1 machine=1 journal=0\n";
    // Some cases sit on a limit or a rule: 70000 is past the largest 16-bit number, 65535;
    // TWELVECHARSX has 12 characters; the description has 41. "user a" after "user A" counts as a
    // repeat, so ids are compared without regard to case.
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"user A password=x\n", "no system line"},
        {system + system, "line 2: a second system line"},
        {"system multiuser=1 journal=0\n", "line 1: system needs"},
        {"system multiuser=70000 machine=1 journal=0\n", "line 1: bad number for multiuser"},
        {system + "user TWELVECHARSX password=x\n", "line 2: user needs an id"},
        {system + "user A\n", "line 2: user needs a password"},
        {system + "user A password=x\nuser a password=y\n", "line 3: user A given twice"},
        {system + "user A password=x rights=1,2,3,4,5,6,7,8,9,10\n", "line 2: rights are"},
        {system + "user A password=x colour=red\n", "line 2: unknown user field colour"},
        {system + "mode both\n", "line 2: mode is normal or group"},
        {system + "group G " + std::string(41, 'd') + "\n", "line 2: group description"},
        {system + "frob\n", "line 2: unknown keyword"},
    };
    // All cases use the same directory name, which works because each one must leave nothing
    // behind.
    for (const Case& c : cases) {
        std::string dir = tmp_ + "/faulty";
        std::string error;
        EXPECT_EQ(DataDirCreateWithUsers(dir, c.text, error), 1) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
        EXPECT_FALSE(fs::exists(dir)) << c.text;
    }
}

// load writes the sample companies through the CRM layer as the user, with their journal
// records; a wrong password loads nothing and is not repeated in the message.
TEST_F(DataDirectoryTest, LoadInsertsSampleCompaniesAsTheUser) {
    // Setting the variable in front of the program limits it to that one command, and the settings
    // path lies in the folder of the test.
    const std::string tool = "PELORINTH_INI='" + tmp_ + "/PELWIN.INI' " + PLRDATA_PATH;
    std::string dir = tmp_ + "/rows";
    std::string output;
    ASSERT_EQ(run(tool + " create " + dir, output), 0) << output;
    // The password comes in on standard input. The failing attempt runs first, so the count of 4
    // records below also shows that it inserted nothing.
    EXPECT_EQ(run("echo Wrong-Secret | " + tool + " load " + dir + " KLOVUD", output), 1);
    EXPECT_NE(output.find("wrong password"), std::string::npos) << output;
    EXPECT_EQ(output.find("Wrong-Secret"), std::string::npos) << output;
    ASSERT_EQ(run("echo master | " + tool + " load " + dir + " KLOVUD", output), 0) << output;
    EXPECT_EQ(countOf(output, "inserted Company"), 4u) << output;
    ASSERT_EQ(run(tool + " stat " + dir + " PLRC.PEL", output), 0) << output;
    EXPECT_NE(output.find("PLRC.PEL: 4 records"), std::string::npos) << output;
    ASSERT_EQ(run(tool + " stat " + dir + " PLRTRAN.PEL", output), 0) << output;
    // Checks only that journal records were written, not how many.
    EXPECT_EQ(output.find("PLRTRAN.PEL: 0 records"), std::string::npos) << output;
}

}  // namespace
