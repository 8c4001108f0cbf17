// The PostScript converter's engine build begins its syntax messages with
// "syntaxerror"; everything else about them is the same.
#include "syntax/packobj.h"
#include "syntax/parse.h"

#include "syntaxtest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace syntaxtest;

namespace {

TEST(PsBuild, ParserMessages) {
    std::vector<char> buf(GF_LEXBUF_SIZE);
    Ref o;
    {
        MemStream s("/A >>");
        EXPECT_EQ(message(parsedictstm(&o.o, nullptr, s, buf.data(), GF_LEXBUF_SIZE)),
                  "syntaxerror: corrupt dictionary");
    }
    {
        MemStream s("1 R]");
        Ref a;
        EXPECT_EQ(message(parsearraystm(&a.o, nullptr, s, buf.data(), GF_LEXBUF_SIZE)),
                  "syntaxerror: corrupt array");
    }
    {
        MemStream s("endobj");
        Ref e;
        EXPECT_EQ(message(parseobjstmobj(&e.o, nullptr, s, buf.data(), GF_LEXBUF_SIZE)),
                  "syntaxerror: corrupt object stream");
    }
    {
        MemStream s("7 0 obj 42 43 endobj");
        Ref e;
        EXPECT_EQ(message(parseindobj(&e.o, nullptr, s, buf.data(), GF_LEXBUF_SIZE, nullptr,
                                      nullptr, nullptr)),
                  "syntaxerror: corrupt indirect object (7 0)");
    }
    {
        MemStream s(std::string(GF_PARSE_MAXDEPTH + 1, '['));
        Ref e;
        EXPECT_EQ(message(parseobjstmobj(&e.o, nullptr, s, buf.data(), GF_LEXBUF_SIZE)),
                  "syntaxerror: nesting too deep");
    }
}

TEST(PsBuild, StreamWarning) {
    MemStream s("5 0 obj << /Length 10 >> stream\rdata");
    std::vector<char> buf(GF_LEXBUF_SIZE);
    Ref o;
    int ofs = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(parseindobj(&o.o, nullptr, s, buf.data(), GF_LEXBUF_SIZE, nullptr, nullptr, &ofs),
              nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: syntaxerror: corrupt pdf stream (5 0)\n\n");
    EXPECT_EQ(ofs, 32);
}

TEST(PsBuild, ExpressionMessages) {
    struct {
        const char *text, *error;
    } cases[] = {
        {"", "syntaxerror in parseobj: end-of-string"},
        {" ", "syntaxerror in parseobj"},
        {"[1 0 R]", "syntaxerror in parseobj: undefined keyword R"},
        {"<< A 1 >>", "syntaxerror in parsedict"},
        {"%d", "unknown format specifier in packobj: 'd'"},
    };
    for (auto &c : cases) {
        Ref o;
        EXPECT_EQ(message(packobj(&o.o, c.text)), c.error) << c.text;
    }
}

} // namespace
