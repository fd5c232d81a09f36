// The plan viewer over plan files built from the layout: a plan of most node kinds printed in
// words, the faults of a file that is not a plan file or is cut short, and `plrdata plan`.
#include "tools/plan_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/plan_bytes.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace {

// Two statements: a temporary table over a key-range restriction over a left outer join of
// two tables, with a subquery plan whose input was not recorded and a UNION branch plan; then
// an UPDATE on one table.
std::vector<uint8_t> sampleFile() {
    // Records stand 140 bytes apart from byte 48, so the last of the first tree, at 888, ends at
    // 1028, below the texts that start at 1100. A link is the byte offset of another record or
    // text in the same image, so moving one means changing the number that points to it.
    PlanImageBytes image(1800);
    // These two header words hold the root records of the further plans: 748 for the subquery,
    // 1600 for the UNION branch. The main plan needs no such word; its root is the record at 48.
    image.word(8, 748).word(12, 1600);
    // Field 0 is the record's kind. Here field 2 is the column count, field 3 the offset of the
    // column list and field 4 the input record at 188.
    image.record(48, 0, kPlanRecTempTable).record(48, 2, 2).record(48, 3, 1500).record(48, 4, 188);
    // The column list is one pair of words per column, the second being the offset of its text:
    // 1520 and 1540.
    image.word(1500, 1).word(1504, 1520).word(1508, 2).word(1512, 1540);
    image.text(1520, "c . Company_Name ").text(1540, "p . Last_Name ");
    image.record(188, 0, kPlanRecRestriction)
        .record(188, 1, kPlanFormKeyRange)
        .record(188, 2, 1100)
        .record(188, 3, 1200)
        .record(188, 4, 328);
    // The doubled percent sign is expected to print as one. The key-range text is expected to come
    // out as one line per CR LF, with its tab turned into a blank and the blank before a line end
    // dropped.
    image.text(1100, "c . Client_Id LIKE 'K%%' ")
        .text(1200,
              "Filter Range 0:\r\nIndex Col: Client_Id\r\nSeek Key K LIKE \r\n"
              "End code Range 0.\tHiValue: K LIKE \r\n");
    // A join has two inputs, in fields 2 and 3, printed in that order: COMPANY, then PEOPLE.
    image.record(328, 0, kPlanRecJoin)
        .record(328, 1, kPlanJoinLeftOuter)
        .record(328, 2, 468)
        .record(328, 3, 608);
    image.record(468, 0, kPlanRecTable)
        .text(468 + kPlanTableNameAt, "COMPANY [C]")
        .text(468 + kPlanIndexNameAt, "4 *")
        .word(468 + kPlanTableRowsAt, 10)
        .word(468 + kPlanEstimatedRowsAt, 2);
    // No index name is written here, which has to print as "Index: none".
    image.record(608, 0, kPlanRecTable)
        .text(608 + kPlanTableNameAt, "PEOPLE")
        .word(608 + kPlanTableRowsAt, 20)
        .word(608 + kPlanEstimatedRowsAt, 20);
    // Quantifier and function codes count up from a first value: kPlanQuantFirst + 2 must print as
    // EXISTS, and kPlanFunctionFirst + 1 below as MAX.
    image.record(748, 0, kPlanRecSubquery)
        .record(748, 1, kPlanQuantFirst + 2)
        .record(748, 2, 888)
        .record(748, 3, 1300);
    image.text(1300, "Opt: SeekEq(4)");
    // kPlanRecordLimit stands where the input's offset would be. The printer must not follow it as
    // an offset but print the "not recorded" line.
    image.record(888, 0, kPlanRecSetFunction)
        .record(888, 1, kPlanFunctionFirst + 1)
        .record(888, 2, kPlanRecordLimit)
        .record(888, 3, 1400);
    image.text(1400, "Range:4");
    image.record(1600, 0, kPlanRecUnion);

    // Just a header and one record, with no further roots set, so only "Plan:" is expected for
    // this statement.
    PlanImageBytes update(kPlanImageHeaderSize + kPlanRecordSize);
    update.record(48, 0, kPlanRecTable).text(48 + kPlanTableNameAt, "COMPANY");

    std::vector<uint8_t> file;
    appendPlanFileHeader(file);
    appendPlanEntry(file, "SELECT c.Company_Name ...", image.bytes());
    appendPlanEntry(file, "UPDATE Company SET Company_Name = 'y'", update.bytes());
    return file;
}

// Compared whole, so indentation counts: two more blanks for each step down the tree.
const char* const kSamplePrinted =
    "Statement 1: SELECT c.Company_Name ...\n"
    "  Plan:\n"
    "    Temporary table, 2 columns\n"
    "      Column 1 (key): c . Company_Name\n"
    "      Column 2 (data): p . Last_Name\n"
    "      Restriction (key ranges)\n"
    "        Predicate: c . Client_Id LIKE 'K%'\n"
    "        Key ranges:\n"
    "          Filter Range 0:\n"
    "          Index Col: Client_Id\n"
    "          Seek Key K LIKE\n"
    "          End code Range 0. HiValue: K LIKE\n"
    "        Join (left outer)\n"
    "          Table COMPANY [C]\n"
    "            Index: 4 *\n"
    "            Rows: 10, estimated: 2\n"
    "          Table PEOPLE\n"
    "            Index: none\n"
    "            Rows: 20, estimated: 20\n"
    "  Subquery plan:\n"
    "    Subquery EXISTS\n"
    "      Optimised: Opt: SeekEq(4)\n"
    "      Set function MAX\n"
    "        Seek: Range:4\n"
    "        (not recorded: the plan image was full)\n"
    "  UNION branch plan:\n"
    "    Union\n"
    "Statement 2: UPDATE Company SET Company_Name = 'y'\n"
    "  Plan:\n"
    "    Table COMPANY\n"
    "      Index: none\n"
    "      Rows: 0, estimated: 0\n";

std::string printed(const std::vector<uint8_t>& bytes, std::string& error) {
    std::ostringstream out;
    // Cleared first, so a message left by an earlier call cannot pass for one from this call.
    error.clear();
    PlanFilePrintBytes(bytes, out, error);
    return out.str();
}

TEST(PlanFileTest, PrintsEveryPlanOfEveryStatementInWords) {
    std::string error;
    // The error is checked in a statement of its own, because this call is what fills it.
    EXPECT_EQ(printed(sampleFile(), error), kSamplePrinted);
    EXPECT_EQ(error, "");
}

TEST(PlanFileTest, RefusesWhatIsNotAPlanFile) {
    const std::vector<uint8_t> good = sampleFile();
    auto edited = [&good](size_t at, std::vector<uint8_t> bytes) {
        // The bytes overwrite a copy in place, so the length and the other offsets stay those of
        // the good file. The edit must end inside the file.
        std::vector<uint8_t> file = good;
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<ptrdiff_t>(at));
        return file;
    };
    // The first entry's head is at byte 8, its SQL text at 16 (26 bytes with the NUL).
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // The whole message, matched exactly. In the version row the bytes 1c 0c read low byte
        // first as 0x0c1c, which is 3100.
        const char* error;
    } cases[] = {
        {"empty", {}, "not a plan file"},
        {"other magic", edited(0, {'S', 'P', 'Z'}), "not a plan file"},
        {"other version", edited(4, {0x1c, 0x0c}), "plan file version 3100.1 is not 3101.1"},
        {"entry magic", edited(8, {'Q', 'R', 'X'}), "entry 1 at byte 8 is not a plan entry"},
        {"SQL without NUL", edited(16 + 25, {'x'}), "entry 1 at byte 8 is damaged"},
        {"no SQL text", edited(14, {0, 0}), "entry 1 at byte 8 is damaged"},
        {"image shorter than its header", edited(12, {40, 0}), "entry 1 at byte 8 is damaged"},
        {"image past the end", edited(12, {0xff, 0xff}), "entry 1 at byte 8 is truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        printed(c.bytes, error);
        EXPECT_EQ(error, c.error);
    }
    // Cut anywhere, the file is read up to the cut: whole entries print, a cut one is an error.
    const size_t second = 8 + 8 + 26 + 1800;
    // Starts at 8, the size of the file header, and stops one byte short of the whole file.
    for (size_t size = 8; size < good.size(); ++size) {
        std::string error;
        std::string out = printed(std::vector<uint8_t>(good.begin(), good.begin() + size), error);
        // The two clean cuts: 8 leaves a header with no statements, and 1842 (8 + 8 + 26 + 1800)
        // ends exactly after the first entry.
        if (size == 8 || size == second) {
            EXPECT_EQ(error, "") << size;
            continue;
        }
        // A single byte of an entry is enough to make it truncated: size 9 blames entry 1, size
        // 1843 entry 2.
        const std::string where =
            size < second ? "entry 1 at byte 8" : "entry 2 at byte " + std::to_string(second);
        EXPECT_EQ(error, where + " is truncated") << size;
    }
}

TEST(PlanFileTest, PlrdataPrintsAPlanFileOrSaysWhyNot) {
    TempDir tmp("plan-");
    const std::string plan = tmp.file("plan.spy");
    const std::vector<uint8_t> bytes = sampleFile();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the command reads it.
    std::ofstream(plan, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::ofstream(tmp.file("other.txt")) << "SELECT 1\n";
    struct Case {
        std::string file;
        int status;
        std::string output;
    } cases[] = {
        {plan, 0, kSamplePrinted},
        {tmp.file("other.txt"), 1, "plrdata: " + tmp.file("other.txt") + ": not a plan file\n"},
        {tmp.file("missing"), 1,
         "plrdata: cannot read " + tmp.file("missing") + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string output;
        // The path is quoted for the shell. Exit status and the complete output must both match,
        // so a failing case may print nothing but its message.
        EXPECT_EQ(run(std::string(PLRDATA_PATH) + " plan '" + c.file + "'", output), c.status);
        EXPECT_EQ(output, c.output);
    }
}

}  // namespace
