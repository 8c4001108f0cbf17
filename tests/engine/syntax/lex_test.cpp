#include "syntax/lex.h"

#include "syntaxtest.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace syntaxtest;

namespace {

// Lexes the whole input, stopping after EOF or the first TOK_ERROR.
std::vector<std::string> lexall(const std::string &input, int cap = GF_LEXBUF_SIZE) {
    MemStream s(input);
    std::vector<char> buf(static_cast<size_t>(cap) + 1, '\x7f');
    std::vector<std::string> out;
    for (int guard = 0; guard < 1000; guard++) {
        int len = -1;
        int kind = lex(s, buf.data(), cap, &len);
        if (kind == TOK_EOF) break;
        out.push_back(describe(kind, buf.data(), len));
        if (kind == TOK_ERROR) break;
    }
    return out;
}

struct LexCase {
    const char *name;
    std::string input;
    std::vector<std::string> tokens;
};

void PrintTo(const LexCase &c, std::ostream *os) {
    *os << c.name;
}

class LexTable : public testing::TestWithParam<LexCase> {};

TEST_P(LexTable, Tokens) {
    const LexCase &c = GetParam();
    EXPECT_EQ(lexall(c.input), c.tokens) << "input: " << escaped(c.input.data(), c.input.size());
}

const LexCase lexcases[] = {
    // Numbers: the text is taken as it stands, without validation.
    {"Integers", "12 -3 +7 0 007", {"INT 12", "INT -3", "INT +7", "INT 0", "INT 007"}},
    {"Reals", "3.14 -.5 .5 5. -0.0", {"REAL 3.14", "REAL -.5", "REAL .5", "REAL 5.", "REAL -0.0"}},
    {"MalformedNumbers", "1.2.3 - +-5 .", {"REAL 1.2.3", "INT -", "INT +-5", "REAL ."}},
    {"NumberEndsAtOtherByte",
     "12abc 1/A 4(x)",
     {"INT 12", "KEYWORD abc", "INT 1", "NAME A", "INT 4", "STRING x"}},
    {"NumbersRunTogether", "1-2+3", {"INT 1-2+3"}},
    // Names and their escapes.
    {"NameEscapes",
     "/A#20B /A#23#41 /A#23B1 /A#2 /A#4G /a#4a#4B",
     {"NAME A B", "NAME A#A", "NAME A#23B1", "NAME A#2", "NAME A@", "NAME aJK"}},
    {"NameEscapeOfHash", "/A#23B", {"NAME A#B"}},
    {"NameZeroEscapeEnds", "/A#00B /C", {"NAME A", "NAME C"}},
    {"EmptyNames", "/ /(x) //", {"NAME ", "NAME ", "STRING x", "NAME ", "NAME "}},
    {"NamesEndAtDelimiters",
     "/A/B[/C]/D<</E>>/F%c\n/G{",
     {"NAME A", "NAME B", "[", "NAME C", "]", "NAME D", "<<", "NAME E", ">>", "NAME F", "NAME G",
      "{"}},
    {"HighBytesAreRegular",
     "/\xe9t\xe9 caf\xc3\xa9",
     {"NAME \\xe9t\\xe9", "KEYWORD caf\\xc3\\xa9"}},
    // Literal strings.
    {"LiteralNested", "(a(b)c)", {"STRING a(b)c"}},
    {"LiteralEscapes", "(\\n\\r\\t\\b\\f\\(\\)\\\\)", {"STRING \\x0a\\x0d\\x09\\x08\\x0c()\\x5c"}},
    {"LiteralUnbalancedEscaped", "(a\\)b)", {"STRING a)b"}},
    {"LiteralOctal", "(\\101\\0053\\18\\8\\777\\7)", {"STRING A\\x053\\x10\\x08\\xff\\x07"}},
    {"LiteralOtherEscape", "(\\q)", {"STRING q"}},
    {"LiteralContinuation", "(a\\\nb\\\r\nc\\\rd)", {"STRING abcd"}},
    {"LiteralLineEndsKept", "(a\r\nb\rc)", {"STRING a\\x0d\\x0ab\\x0dc"}},
    {"LiteralUnterminated", "(abc", {"STRING abc"}},
    {"LiteralBackslashAtEnd", "(abc\\", {"STRING abc"}},
    {"LiteralEmpty", "()", {"STRING "}},
    // Hexadecimal strings.
    {"HexWithWhiteSpace", "<41 42\r\n43>", {"STRING ABC"}},
    {"HexEmpty", "<>", {"STRING "}},
    {"HexOddDigit", "<414>", {"STRING A"}},
    {"HexCase", "<4a4B>", {"STRING JK"}},
    {"HexStrayByteEnds", "<41G2>", {"STRING A", "INT 2", "ERROR"}},
    {"HexUnterminated", "<4142", {"STRING AB"}},
    // Delimiters.
    {"Delimiters", "[]{}<<>>", {"[", "]", "{", "}", "<<", ">>"}},
    {"LoneCloseAngle", "> 5", {"ERROR"}},
    {"CloseAngleAtEnd", ">", {"ERROR"}},
    {"CloseParen", ")", {"ERROR"}},
    // Keywords, matched whole and case-sensitively after "#" decoding.
    {"Keywords",
     "R true false null obj endobj stream endstream xref trailer startxref",
     {"R R", "TRUE true", "FALSE false", "NULL null", "OBJ obj", "ENDOBJ endobj", "STREAM stream",
      "ENDSTREAM endstream", "XREF xref", "TRAILER trailer", "STARTXREF startxref"}},
    {"NearKeywords",
     "Rx True nul ID n f",
     {"KEYWORD Rx", "KEYWORD True", "KEYWORD nul", "KEYWORD ID", "KEYWORD n", "KEYWORD f"}},
    {"EscapedKeyword", "tr#75e", {"TRUE true"}},
    {"KeywordEndsAtDelimiter", "obj<<", {"OBJ obj", "<<"}},
    // Comments and white space.
    {"CommentCrLf", "%comment\r\nnull", {"NULL null"}},
    {"CommentLf", "% c\n1", {"INT 1"}},
    {"CommentCr", "%c\r2", {"INT 2"}},
    {"CommentToEnd", "%only a comment", {}},
    {"CommentAfterToken", "1%c\n2", {"INT 1", "INT 2"}},
    {"PercentInString", "(a%b)", {"STRING a%b"}},
    {"WhiteBytes", std::string("\0\t\n\f\r 5", 7), {"INT 5"}},
    {"Empty", "", {}},
};

INSTANTIATE_TEST_SUITE_P(Lex, LexTable, testing::ValuesIn(lexcases),
                         [](const testing::TestParamInfo<LexCase> &i) { return i.param.name; });

TEST(Lex, CloseParenIsNotConsumed) {
    MemStream s(")x");
    char buf[16];
    int len = -1;
    EXPECT_EQ(lex(s, buf, sizeof buf, &len), TOK_ERROR);
    EXPECT_EQ(len, -1); // untouched
    EXPECT_EQ(lex(s, buf, sizeof buf, &len), TOK_ERROR);
    EXPECT_EQ(peekbyte(s), ')');
    readbyte(s);
    EXPECT_EQ(lex(s, buf, sizeof buf, &len), TOK_KEYWORD);
    EXPECT_STREQ(buf, "x");
}

TEST(Lex, LoneCloseAngleConsumesTwoBytes) {
    MemStream s(">x1");
    char buf[16];
    int len = 0;
    EXPECT_EQ(lex(s, buf, sizeof buf, &len), TOK_ERROR);
    EXPECT_EQ(tellstream(s), 2);
    EXPECT_EQ(lex(s, buf, sizeof buf, &len), TOK_INT);
}

TEST(Lex, DelimitersLeaveBufferAlone) {
    MemStream s("[<<");
    char buf[8] = "keep";
    int len = 99;
    EXPECT_EQ(lex(s, buf, sizeof buf, &len), TOK_OPEN_ARRAY);
    EXPECT_EQ(lex(s, buf, sizeof buf, &len), TOK_OPEN_DICT);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(len, 99);
}

TEST(Lex, EndOfDataRepeats) {
    MemStream s(" ");
    char buf[8];
    int len;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(lex(s, buf, sizeof buf, &len), TOK_EOF);
}

TEST(Lex, TooSmallBufferIsAnError) {
    MemStream s("abc");
    char buf[1];
    int len;
    EXPECT_EQ(lex(s, buf, 1, &len), TOK_ERROR);
    EXPECT_EQ(lex(s, nullptr, 16, &len), TOK_ERROR);
}

// Over-long tokens are cut at the capacity and the rest is lexed again.
TEST(Lex, LongNameIsCutAtCapacity) {
    std::string input = "/" + std::string(70000, 'a');
    MemStream s(input);
    std::vector<char> buf(GF_LEXBUF_SIZE);
    int len = 0;
    EXPECT_EQ(lex(s, buf.data(), GF_LEXBUF_SIZE, &len), TOK_NAME);
    EXPECT_EQ(len, 65535);
    EXPECT_EQ(strlen(buf.data()), 65535u);
    EXPECT_EQ(lex(s, buf.data(), GF_LEXBUF_SIZE, &len), TOK_KEYWORD);
    EXPECT_EQ(len, 4465);
    EXPECT_EQ(lex(s, buf.data(), GF_LEXBUF_SIZE, &len), TOK_EOF);
}

TEST(Lex, CutsWithSmallCapacity) {
    EXPECT_EQ(lexall("(abcdef)", 4),
              (std::vector<std::string>{"STRING abcd", "KEYWORD ef", "ERROR"}));
    EXPECT_EQ(lexall("<414243>", 2),
              (std::vector<std::string>{"STRING AB", "INT 4", "INT 3", "ERROR"}));
    EXPECT_EQ(lexall("12345", 4), (std::vector<std::string>{"INT 123", "INT 45"}));
    EXPECT_EQ(lexall("/abcde", 4), (std::vector<std::string>{"NAME abc", "KEYWORD de"}));
    // The cut comes before "#" decoding: "#41" split from its digits stays as it is.
    EXPECT_EQ(lexall("/ab#41", 5), (std::vector<std::string>{"NAME ab#4", "INT 1"}));
}

TEST(Lex, StringOfCapacityIsWhole) {
    std::string data(GF_LEXBUF_SIZE, 'x');
    MemStream s("(" + data + ")");
    std::vector<char> buf(GF_LEXBUF_SIZE);
    int len = 0;
    EXPECT_EQ(lex(s, buf.data(), GF_LEXBUF_SIZE, &len), TOK_STRING);
    EXPECT_EQ(len, GF_LEXBUF_SIZE);
    EXPECT_EQ(std::string(buf.data(), len), data);
    // The closing parenthesis was not reached: it is left to the next call.
    EXPECT_EQ(lex(s, buf.data(), GF_LEXBUF_SIZE, &len), TOK_ERROR);
}

TEST(Lex, ByteClasses) {
    for (int c = -1; c < 256; c++) {
        bool white = c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
        bool delim = c >= 0 && strchr("()<>[]{}/%", c) && c != 0;
        EXPECT_EQ(iswhite(c), white) << c;
        EXPECT_EQ(isdelimiter(c), delim) << c;
        EXPECT_EQ(isregular(c), c > 0 && !white && !delim) << c;
        EXPECT_EQ(isnumberstart(c), c >= 0 && c != 0 && strchr("+-.0123456789", c) != nullptr) << c;
    }
}

// Through a file stream the tokens straddle the stream's buffer refills.
TEST(Lex, TokensAcrossFileBufferRefills) {
    testutil::TempDir dir;
    std::string text;
    std::vector<std::string> want;
    for (int i = 0; text.size() < 40000; i++) {
        text += "/Name" + std::to_string(i) + " (str\\051" + std::to_string(i) + ") " +
                std::to_string(i) + " <4" + std::to_string(i % 10) + "> %c\r\n";
        want.push_back("NAME Name" + std::to_string(i));
        want.push_back("STRING str)" + std::to_string(i));
        want.push_back("INT " + std::to_string(i));
        want.push_back(std::string("STRING ") + static_cast<char>(0x40 + i % 10));
    }
    testutil::writefile(dir.file("t.txt"), text);
    Gf_Stream *stm = nullptr;
    ASSERT_EQ(openreadfile(&stm, dir.file("t.txt").c_str()), nullptr);
    std::vector<char> buf(GF_LEXBUF_SIZE);
    std::vector<std::string> got;
    int len, kind;
    while ((kind = lex(stm, buf.data(), GF_LEXBUF_SIZE, &len)) != TOK_EOF && kind != TOK_ERROR)
        got.push_back(describe(kind, buf.data(), len));
    dropstream(stm);
    EXPECT_EQ(got, want);
}

} // namespace
