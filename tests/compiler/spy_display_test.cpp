// The spy displays over a connection whose engine trace goes to a file: with FiltSpy or
// PrsSpy on, the push-down formatters and the parse-tree printer write their lines to the
// trace; with the switch off, or without a trace output, nothing is written.
#include "compiler/spy_display.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/trace.h"
#include "compiler/plan_dump.h"
#include "compiler/switches.h"
#include "sql/node_kinds.h"
#include "sql/parse_node.h"
#include "tests/odbc/connected_env.h"
#include "values/type_table.h"

namespace {

const std::string kUsers =
    "system multiuser=1 machine=77 journal=0\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";

// Binary mode keeps the `\r\n` pairs as they are in the file. A file that cannot be opened reads
// as an empty string, so a connection without a trace file still gets a baseline of 0.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A block of little-endian words, its first word set to its byte size when asked.
std::vector<uint8_t> words(std::vector<uint32_t> values, bool sized) {
    // The size overwrites the first word, so callers that pass `sized` put a 0 there as a
    // placeholder and `values` must not be empty. Three words give 12, which the display shows as
    // `0x0000000c`.
    if (sized) values[0] = static_cast<uint32_t>(4 * values.size());
    std::vector<uint8_t> block(4 * values.size());
    for (size_t i = 0; i < values.size(); ++i) wrU32(&block[4 * i], values[i]);
    return block;
}

// Reads exactly four bytes, lowest first, so a shorter text needs its NULs spelled out. "AB\0C"
// becomes 0x43004241, and `words` writes it back as the same four bytes.
uint32_t textWord(const char* four) { return rdU32(four); }

class SpyDisplayTest : public ConnectedEnv {
protected:
    // Connects with the engine trace going to a file and the odbc.ini lines more; the trace
    // text written so far is then the baseline that written() leaves out.
    void open(const std::string& more, bool traceOutput = true) {
        trace = tmp_.file("engine.log");
        connect(kUsers, "Spy",
                "EngineTrace=1\n" + (traceOutput ? "TraceOutput=" + trace + "\n" : "") + more);
        // Taken only after the connect, so that anything the connect itself traced stays out of
        // the comparison.
        baseline = readFile(trace).size();
    }
    // Rereads the whole file on each call and never moves the baseline, so the result is
    // everything since `open`, not just what came since the previous call.
    std::string written() { return readFile(trace).substr(baseline); }

    std::string trace;
    size_t baseline = 0;
};

// Every push-down formatter once; what they write is the golden text below.
void writeAll(Statement* stmt) {
    TableRefColumn column{};
    column.name = const_cast<char*>("CITY");
    column.sqlType = 12;
    // The fourth value carries what the node stands for: here the address of a column, for
    // literals the address of the text, for a dynamic parameter its number. The nodes hold bare
    // pointers, so `column` and `longText` must outlive the write.
    PushFilterNode col{500, 0, 0, reinterpret_cast<uintptr_t>(&column)};
    PushFilterNode lit{10, 3, 0, reinterpret_cast<uintptr_t>("abc")};
    const std::string longText(65, 'x');
    PushFilterNode tooLong{10, 65, 0, reinterpret_cast<uintptr_t>(longText.c_str())};
    // The third value picks the wording: 0 prints "Literal", 1 "Dynamic" and 2 "Vendor". This node
    // therefore prints as `Dynamic: Long: #2`.
    PushFilterNode param{4, 4, 1, 2};
    PushFilterNode vendor{101, 6, 2, 0};
    PushFilterNode nil{0, 0, 0, 0};
    PushFilterNode odd{77, 0, 0, 0};
    PushFilterNode* eqKids[] = {&col, &lit};
    // The second value of an operator is its number of children and must match the pointer array,
    // here 2 for `eqKids` and 8 for `andKids` under the root.
    PushFilterNode eq{1004, 2, 0, 0, eqKids};
    PushFilterNode* extKids[] = {&param};
    // The golden text has a line for this operator but none for its child, so `param` shows up
    // once, as a direct child of the root.
    PushFilterNode ext{1022, 1, 0, 9, extKids};
    // The kind is unsigned 16-bit, so -3 is stored as 65533. It is reported as an unknown
    // operator, while 77 above is reported as an unknown operand.
    PushFilterNode unknown{static_cast<uint16_t>(-3), 0, 0, 0};
    PushFilterNode* andKids[] = {&eq, &tooLong, &param, &vendor, &nil, &odd, &ext, &unknown};
    PushFilterNode root{1001, 8, 0, 0, andKids};
    rcSpyWrite(kSpyTableHeader, "COMPANY");
    rcSpyWrite(kSpyFilterTree, &root);
    rcSpyWrite(kSpyText, "Input Array:\r\n");
    const std::vector<uint8_t> array = words({0, textWord("AB\0C"), 0xfffffffe}, true);
    rcSpyWrite(kSpyWordArray, array.data());
    // Neither this call nor the one with kind 9 adds to the golden text, and the clear does not
    // take back lines already in the trace.
    rcSpyWrite(kSpyClear, nullptr);
    rcSpyWrite(9, "never");

    // Descriptors {kind, storage type, data offset in words, NULL} and their data block.
    const std::vector<uint8_t> args =
        words({0, 16, 0, 1, 0, 32, 4, 3, 0, 64, 10, 4, 0, 128, 0, 0, 0, 1, 0, 0, 0}, true);
    const std::vector<uint8_t> data =
        words({0, textWord("Pred"), textWord("Nm\0\0"), 0x00010002, textWord("lit\0")}, true);
    // Offsets count words from the start of the data block, size word included. Offset 1 reads
    // "PredNm" across two words, offset 3 reads 0x00010002, printed as 10002, and offset 4 reads
    // "lit". No descriptor count is passed; 21 words make the size word 84, which leaves room for
    // five descriptors of four words.
    rcSpyDumpPredicates(7, args.data(), data.data(), rcSpyPushDownDisplay());

    // A procedure's argument array: a text, a number, a NULL and a type without an engine type.
    const std::vector<uint8_t> procedure = words({0,
                                                  4,
                                                  6,
                                                  10,
                                                  14,
                                                  17,
                                                  kDrmColChar,
                                                  4,
                                                  0,
                                                  textWord("abc\0"),
                                                  kDrmColInteger,
                                                  4,
                                                  0,
                                                  42,
                                                  kDrmColInteger,
                                                  0,
                                                  1,
                                                  999,
                                                  0,
                                                  0},
                                                 true);
    // After the size word come the count 4 and the word offsets 6, 10, 14 and 17 of the arguments.
    // Each argument is type, length, NULL flag and then data. The NULL one at 14 has no data word,
    // so the next starts at 17. Type 999 leaves no line in the golden text.
    rcSpyDumpColumn(stmt, procedure.data(), rcSpyPushDownDisplay());
}

const char* const kPushDownText =
    "\r\n---------------------------------\r\nTABLE: COMPANY\r\n"
    "Operator: AND\r\n"
    "    Operator: EQ\r\n"
    "        Column: SQL_VARCHAR: CITY\r\n"
    "        Literal: Text: abc\r\n"
    "    Literal: Text: Data too long to display.\r\n"
    "    Dynamic: Long: #2\r\n"
    "    Vendor: Date: \r\n"
    "    Literal: Nil\r\n"
    "    Literal: WARNING! Unknown operand node type.\r\n"
    "    Operator: Ext. Predicate\r\n"
    "    Operator: WARNING! Unknown operator node type.\r\n"
    "Input Array:\r\n"
    "  [ 0]    0x0000000c    \f . . .    12\r\n"
    "  [ 1]    0x43004241    A B . C    1124090433\r\n"
    "  [ 2]    0xfffffffe    \xfe \xff \xff \xff    -2\r\n"
    "PredID=7: ArgType=PredName, DRM_COLTYPE=0, Data Offset=1, NULL=0, PredNm\r\n"
    "PredID=7: ArgType=ColID, DRM_COLTYPE=4, Data Offset=3, NULL=0, TabID,ColID=10002\r\n"
    "PredID=7: ArgType=Literal, DRM_COLTYPE=10, Data Offset=4, NULL=0, 'lit'\r\n"
    "PredID=7: ArgType=Seperator, DRM_COLTYPE=0, Data Offset=0, NULL=0, \r\n"
    "PredID=7: ArgType=, DRM_COLTYPE=0, Data Offset=0, NULL=0, \r\n"
    "DRM_COLTYPE=10, DataLen=4, NULL=0\r\nabc\r\n"
    "DRM_COLTYPE=4, DataLen=4, NULL=0\r\n42\r\n"
    "DRM_COLTYPE=4, DataLen=0, NULL=1\r\n";

TEST_F(SpyDisplayTest, PushDownDisplayWritesItsLinesToTheEngineTrace) {
    open("FiltSpy=1\n");
    ASSERT_NE(rcSpyPushDownDisplay(), nullptr);
    // The two switches are independent: FiltSpy alone opens no parse-tree display.
    EXPECT_EQ(rcSpyParseTreeDisplay(), nullptr);
    writeAll(stmt);
    EXPECT_EQ(written(), kPushDownText);
}

TEST_F(SpyDisplayTest, NothingIsWrittenWhileTheSwitchIsOff) {
    open("");
    // Off at connect; the other spy switch on; switched on and off again.
    const std::vector<std::vector<const char*>> steps = {
        {}, {"SET PrsSpy ON"}, {"SET FiltSpy ON", "SET FiltSpy OFF"}};
    // All steps share one connection and one baseline, so a stray line from an earlier step would
    // fail the later ones too. PrsSpy stays on during the third step.
    for (const auto& sets : steps) {
        SCOPED_TRACE(sets.empty() ? "off at connect" : sets.back());
        for (const char* set : sets) {
            int16_t result = 0;
            ASSERT_EQ(rcDrsSetSwitch(stmt, set, &result), 1);
        }
        EXPECT_EQ(rcSpyPushDownDisplay(), nullptr);
        writeAll(stmt);
        ParseNode leaf;
        leaf.text = "x";
        rcSpyPrintStmtTree(&leaf);
        EXPECT_EQ(written(), "");
    }
}

TEST_F(SpyDisplayTest, NoDisplayWithoutATraceOutput) {
    // Both switches are on here, so the missing trace output is the only reason for the null
    // displays.
    open("FiltSpy=1\nPrsSpy=1\n", false);
    EXPECT_EQ(rcSpyPushDownDisplay(), nullptr);
    EXPECT_EQ(rcSpyParseTreeDisplay(), nullptr);
}

TEST_F(SpyDisplayTest, SetOpensTheDisplayOnTheTrace) {
    open("");
    int16_t result = 0;
    ASSERT_EQ(rcDrsSetSwitch(stmt, "SET FiltSpy ON", &result), 1);
    rcSpyWrite(kSpyText, "shown");
    // Plain text goes out as given, without an added line break.
    EXPECT_EQ(written(), "shown");
}

TEST_F(SpyDisplayTest, ParseTreePrintShowsLeavesThenNodesByDepth) {
    open("PrsSpy=1\n");
    void* spy = rcSpyParseTreeDisplay();
    ASSERT_NE(spy, nullptr);
    // Expression(TTCOL 3, "+", an empty literal, Expression("y")), then leaves that wrap.
    char ttText[3] = {3, 0, 0};
    ParseNode tt, plus, empty, inner, y;
    tt.kind = kKindTtCol;
    // The text of this kind is read as a number, not as characters: the byte 3 prints as
    // `TTCOL-3`.
    tt.text = ttText;
    plus.kind = kTokPlus;
    plus.text = "+";
    // Its text is left unset, so the leaf line shows the kind name in its place.
    empty.kind = kTokCharLiteral;
    y.kind = kTokCharLiteral;
    const std::string longLeaf(60, 'y');
    y.text = longLeaf.c_str();
    inner.kind = kSymExpression;
    inner.child = &y;
    tt.next = &plus;
    plus.next = &empty;
    empty.next = &inner;
    ParseNode z;
    z.kind = kTokCharLiteral;
    z.text = "z";
    // Siblings hang on `next` and only the first child on `child`. `z` is thus a child of the
    // root, printed at depth one, after everything below `inner`.
    inner.next = &z;
    ParseNode root;
    root.kind = kSymExpression;
    root.child = &tt;
    rcSpyPrintTree(&root, spy);
    // The first three leaves take 23 characters and the long one 61 with its blank, so the line
    // breaks after it and `z` starts a new one. In the tree part each level indents by three
    // blanks.
    EXPECT_EQ(written(), "TTCOL-3 + CHAR_STR_LIT " + longLeaf +
                             " \r\nz \r\n"
                             "-------------------------------\r\n"
                             "Expression\r\n"
                             "   TTCOL-3\r\n"
                             "   + +\r\n"
                             "   CHAR_STR_LIT \r\n"
                             "   Expression\r\n"
                             "      CHAR_STR_LIT " +
                             longLeaf +
                             "\r\n"
                             "   CHAR_STR_LIT z\r\n");
}

}  // namespace
