// The lexer: token kinds, texts and the read position after each token, for the rules, their
// priorities, the limits and the escape openers; keywords ignoring case; the limit messages.
#include "sql/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/parse_node.h"

namespace {

struct LexRun {
    std::string dump;  // "NAME[:text]@pos ..." ending with "end@pos", "-1@pos" or "-2@pos"
    uint16_t message = 0;
};

// Lexes text to the end of its token stream. Each token prints as its kind's name (the
// character itself for single-character tokens), ":text" when the token carries text, and the
// read position after it.
LexRun lexAll(const std::string& text, uint32_t escapeFlag = 1) {
    Lexer lex;
    PrsErrorState err;
    rcLexSetMode(&lex, escapeFlag);
    rcLexReset(&lex);
    PrsSetInput(&lex, text.c_str());
    LexRun run;
    for (int i = 0; i < 1000; ++i) {
        const char* value = nullptr;
        int kind = rcLexNext(&lex, &err, &value);
        if (!run.dump.empty()) run.dump += ' ';
        if (kind == 0) {
            run.dump += "end";
        } else if (kind < 0) {
            run.dump += std::to_string(kind);
        } else if (kind < 255) {
            run.dump += static_cast<char>(kind);
        } else {
            char name[64] = {};
            PrsSymbolName(static_cast<uint16_t>(kind), name, sizeof(name));
            run.dump += name;
        }
        if (value) {
            run.dump += ':';
            run.dump += value;
        }
        run.dump += '@' + std::to_string(PrsGetPos(&lex));
        if (kind <= 0) break;
    }
    run.message = err.flag ? err.id : 0;
    return run;
}

struct Case {
    const char* text;
    const char* dump;
};

TEST(Lexer, TokensTextsAndReadPositions) {
    const Case cases[] = {
        // A token no rule can extend reads nothing ahead; others read one character past.
        {"(a)", "(@0 IDENTIFIER:a@2 )@2 end@2"},
        {"SELECT * FROM T;", "SELECT@6 *@8 FROM@13 IDENTIFIER:T@15 -2@15"},
        {"a<=b<>c>=d<e>f=g",
         "IDENTIFIER:a@1 <=@2 IDENTIFIER:b@4 <>@5 IDENTIFIER:c@7 >=@8 IDENTIFIER:d@10 <@11 "
         "IDENTIFIER:e@12 >@13 IDENTIFIER:f@14 =@14 IDENTIFIER:g@15 end@15"},
        {"COUNT(*)", "COUNT@5 (@5 *@7 )@7 end@7"},
        {"?,+/\\.", "?@0 ,@1 +@2 /@4 \\@5 .@5 end@5"},  // a separator may begin a path
        // Keywords ignore case; identifiers keep theirs.
        {"sElEcT Distinct MyCol", "SELECT@6 DISTINCT@15 IDENTIFIER:MyCol@20 end@20"},
        {"svbegin SvEnd", "SVBEGIN@7 SVEND@12 end@12"},
        // NOT LIKE is one token only with blanks between; it reads nothing after LIKE.
        {"NOT   LIKE x", "NOT LIKE@9 IDENTIFIER:x@11 end@11"},
        {"NOT LIKEABLE", "NOT LIKE@7 IDENTIFIER:ABLE@11 end@11"},
        {"NOTLIKE", "IDENTIFIER:NOTLIKE@6 end@6"},
        {"not  x", "NOT@5 IDENTIFIER:x@5 end@5"},
        {"NOT\x8DLIKE", "NOT LIKE@7 end@7"},  // 0x8D is a blank and a letter: NOT LIKE wins
        // Numbers.
        {"1.5e3 .5E-2 7e1",
         "APPROX_NUM_LIT:1.5e3@5 APPROX_NUM_LIT:.5E-2@11 APPROX_NUM_LIT:7e1@14 end@14"},
        {"5. .5", "DECNUM_LIT:5.@2 DECNUM_LIT:.5@4 end@4"},
        {".e5", ".@1 IDENTIFIER:e5@2 end@2"},
        {"1ex", "USINT_LIT:1@2 IDENTIFIER:ex@2 end@2"},
        {"1e+", "USINT_LIT:1@2 IDENTIFIER:e@2 +@2 end@2"},
        {"2147483648", "USINT_LIT:2147483648@9 end@9"},
        {"2147483649", "DECNUM_LIT:2147483649@9 end@9"},
        {"0000000009", "USINT_LIT:0000000009@9 end@9"},
        {"12345678901", "DECNUM_LIT:12345678901@10 end@10"},
        // Character literals keep their quotes, with doubled quotes reduced.
        {"'it''s'", "CHAR_STR_LIT:'it's'@6 end@6"},
        {"''", "CHAR_STR_LIT:''@1 end@1"},
        {"'a\nb\xFF'", "CHAR_STR_LIT:'a\nb\xFF'@5 end@5"},
        {"'abc", "-2@3"},  // a lone quote: the scan read to the end before backing up
        // Quoted identifiers: never keywords; "" stands for one double quote.
        {"\"a\"\"b\" \"select\" \"PROCEDURE\"",
         "IDENTIFIER:a\"b@6 IDENTIFIER:select@15 IDENTIFIER:PROCEDURE@26 end@26"},
        {"\"\"", "IDENTIFIER:@1 end@1"},
        {"\"abc", "\"@3 IDENTIFIER:abc@3 end@3"},
        // There are no comments: two minus signs are two tokens.
        {"--x", "-@2 -@2 IDENTIFIER:x@2 end@2"},
        {"--(*x*)--", "SVBEGIN@3 IDENTIFIER:x@5 SVEND@8 end@8"},
        {"*)-x", "*@3 )@3 -@3 IDENTIFIER:x@3 end@3"},
        {"{fn x}", "{@0 IDENTIFIER:fn@3 IDENTIFIER:x@5 }@5 end@5"},
        // Paths end in a separator; the table name is a token of its own.
        {"c:\\data\\customers", "PATH:c:\\data\\@16 IDENTIFIER:customers@16 end@16"},
        {"\\\\srv\\share\\T", "PATH:\\\\srv\\share\\@12 IDENTIFIER:T@12 end@12"},
        {"/crm/x", "PATH:/crm/@5 IDENTIFIER:x@5 end@5"},
        {"ab:\\x\\", "IDENTIFIER:ab@2 -2@2"},
        {"\\\\srv1\\x\\", "\\@5 PATH:\\srv1\\x\\@8 end@8"},
        {"\\ x", "\\@1 IDENTIFIER:x@2 end@2"},
        // 0x8D alone starts a word; inside blanks it is a blank.
        {"x\x8Dy,\x8D", "IDENTIFIER:x\x8Dy@3 ,@3 IDENTIFIER:\x8D@4 end@4"},
        {"a \x8D", "IDENTIFIER:a@1 end@2"},
        // Characters no rule takes end the stream.
        {"a!b", "IDENTIFIER:a@1 -2@1"},
        {"", "end@-1"},
        {" \t\r\n", "end@3"},
    };
    for (const Case& c : cases) EXPECT_EQ(lexAll(c.text).dump, c.dump) << c.text;
}

TEST(Lexer, EscapeOpenersNeedTheEscapeFlag) {
    EXPECT_EQ(lexAll("{d '2020-01-01'}", 0).dump, "-2@0");
    EXPECT_EQ(lexAll("a --(*", 0).dump, "IDENTIFIER:a@1 -2@5");
    EXPECT_EQ(lexAll("} *)-- SVBEGIN", 0).dump, "}@0 SVEND@5 SVBEGIN@13 end@13");
}

TEST(Lexer, LimitsAndTheirMessages) {
    struct Limit {
        std::string text;
        std::string dump;
        uint16_t message;
    };
    const std::string w64(64, 'w'), w65(65, 'w'), q63(63, 'q'), d1099(1099, '1');
    const std::string lit1097 = "'" + std::string(1097, 'x') + "'";
    const Limit limits[] = {
        {w64, "IDENTIFIER:" + w64 + "@63 end@63", 0},
        {w65, "-2@64", 1510},
        {"\"" + q63 + "\"", "IDENTIFIER:" + q63 + "@64 end@64", 0},
        {"\"" + q63 + "q\"", "end@65", 1510},
        {"PROCEDURE x", "-2@9", 1515},
        {"where Schema", "WHERE@5 -2@11", 1515},
        {d1099, "DECNUM_LIT:" + d1099 + "@1098 end@1098", 0},
        {std::string(1100, 'w'), "-1@1099", 1522},
        {lit1097, "CHAR_STR_LIT:" + lit1097 + "@1098 end@1098", 0},
        {"'" + std::string(1098, 'x') + "'", "-1@1099", 1522},
        {"'" + std::string(1200, 'x'), "-1@1099", 1522},
        {std::string(1100, ' ') + "x", "-1@1099", 1522},  // a run of blanks is a token too
    };
    for (const Limit& l : limits) {
        LexRun run = lexAll(l.text);
        EXPECT_EQ(run.dump, l.dump) << l.text.substr(0, 20);
        EXPECT_EQ(run.message, l.message) << l.text.substr(0, 20);
    }
    // A path keeps at most 295 characters of its text.
    std::string path = "\\";
    while (path.size() < 300) path += "abcd\\";
    Lexer lex;
    PrsSetInput(&lex, path.c_str());
    const char* value = nullptr;
    ASSERT_EQ(rcLexNext(&lex, nullptr, &value), kTokPath);
    EXPECT_EQ(std::string(value), path.substr(0, 295));
}

TEST(Lexer, TokenTextsStayValidWhileTheParserHoldsThem) {
    // Ten identifiers and two literals in a row each keep their own text.
    Lexer lex;
    PrsSetInput(&lex, "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 'x' 1.5");
    std::vector<const char*> texts;
    for (int i = 0; i < 12; ++i) {
        const char* value = nullptr;
        ASSERT_GT(rcLexNext(&lex, nullptr, &value), 0);
        texts.push_back(value);
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(std::string(texts[i]), "a" + std::to_string(i));
    EXPECT_STREQ(texts[10], "'x'");
    EXPECT_STREQ(texts[11], "1.5");
}

TEST(Lexer, CharacterFetchAndPosition) {
    Lexer lex;
    PrsSetInput(&lex, "a\xFF");
    EXPECT_EQ(PrsGetPos(&lex), -1);
    EXPECT_EQ(PrsGetChar(&lex), 'a');
    EXPECT_EQ(PrsGetChar(&lex), 0xFF);
    EXPECT_EQ(PrsGetChar(&lex), -1);
    EXPECT_EQ(PrsGetPos(&lex), 1);  // the end does not advance the position
}

TEST(Lexer, KeywordAndReservedWordLookups) {
    EXPECT_EQ(rcLexKeyword("where"), kTokWhere);
    EXPECT_EQ(rcLexKeyword("Add"), kTokAdd);
    EXPECT_EQ(rcLexKeyword("WHEREX"), 0);
    EXPECT_TRUE(rcLexIsReservedWord("privileges"));
    EXPECT_FALSE(rcLexIsReservedWord("SELECT"));
}

}  // namespace
