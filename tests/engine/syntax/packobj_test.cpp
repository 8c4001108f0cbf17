#include "syntax/syntaxerror.h"
#include "syntax/packobj.h"

#include "object/printer.h"
#include "syntaxtest.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace syntaxtest;

namespace {

std::string print(Gf_Object *o) {
    char buf[4096];
    sprintobj(buf, sizeof buf, o, 1);
    return buf;
}

// Packs a text without arguments: the printed object or "error: <message>".
std::string pack(const std::string &text) {
    Ref o;
    Gf_Error *e = packobj(&o.o, text.c_str());
    if (e) {
        EXPECT_EQ(o.o, nullptr) << text; // nothing handed out
        return "error: " + message(e);
    }
    return print(o);
}

struct PackCase {
    const char *name;
    const char *text;
    std::string result;
};

void PrintTo(const PackCase &c, std::ostream *os) {
    *os << c.name;
}

class PackTable : public testing::TestWithParam<PackCase> {};

TEST_P(PackTable, Result) {
    EXPECT_EQ(pack(GetParam().text), GetParam().result) << GetParam().text;
}

const PackCase packcases[] = {
    {"Catalog", "<</Type/Catalog/Pages ! 3 0>>", "<</Type/Catalog/Pages 3 0 R>>"},
    {"ReferenceInDict", "<< /SMask ! 12 0 /Width 10 >>", "<</SMask 12 0 R/Width 10>>"},
    {"ReferenceRealRounds", "! 12.6 0", "13 0 R"},
    {"ReferenceMissingNumbers", "!", "0 0 R"},
    {"ReferenceNoBlanks", "[!1 0!2 0]", "[1 0 R 2 0 R]"},
    {"RIsAnError", "[1 0 R]", "error: " GF_SYNTAXERROR " in parseobj: undefined keyword R"},
    {"LiteralNested", "(a(b)c\\)d)", "(a\\(b\\)c\\)d)"},
    {"LiteralEmpty", "()", "<>"},
    {"LiteralUnterminated", "(abc", "(abc)"},
    {"LiteralEscapes", "(\\101\\n\\t\\q\\\\)", "(A\\n\\tq\\\\)"},
    {"LiteralBackslashAtEnd", "(ab\\", "(ab)"},
    {"HexOddDigitDropped", "<41 42 4>", "(AB)"},
    {"HexOtherBytesCountAsZero", "<4G>", "(@)"},
    {"HexUnterminated", "<4142", "(AB)"},
    {"DictTextEnds", "<< /A 1", "<</A 1>>"},
    {"DictEmptyAtEnd", "<<", "<<>>"},
    {"DictKeyNotName", "<< A 1 >>", "error: " GF_SYNTAXERROR " in parsedict"},
    {"DictSingleAngle", "<< /A 1 > ", "error: " GF_SYNTAXERROR " in parsedict"},
    {"DictValueError", "<< /A ) >>", "error: " GF_SYNTAXERROR " in parseobj"},
    {"DictNested", "<</A<</B[1 2]>>/C/D>>", "<</A<</B[1 2]>>/C/D>>"},
    {"ArrayTextEnds", "[1 2", "[1 2]"},
    {"ArrayEmptyAtEnd", "[", "[]"},
    {"ArrayEmpty", "[ ]", "[]"},
    {"ArrayValueError", "[1 }]", "error: " GF_SYNTAXERROR " in parseobj"},
    {"ArrayOpenAfterBlank", "[1 ", "error: " GF_SYNTAXERROR " in parseobj: end-of-string"},
    {"PlusIsNotANumber", "+5", "error: " GF_SYNTAXERROR " in parseobj: undefined keyword +5"},
    {"Real", "-.5", "-0.5"},
    {"Integer", "-42", "-42"},
    {"NumberBytes", "1-2", "1"},
    {"Keywords", "[true false null]", "[true false null]"},
    {"RestIgnored", "true false", "true"},
    {"UnknownKeyword", "nul", "error: " GF_SYNTAXERROR " in parseobj: undefined keyword nul"},
    {"EmptyText", "", "error: " GF_SYNTAXERROR " in parseobj: end-of-string"},
    {"SpacesOnly", "   ", "error: " GF_SYNTAXERROR " in parseobj"},
    {"CloseDelimiter", "]", "error: " GF_SYNTAXERROR " in parseobj"},
    {"NameEndsAtDelimiter", "[/A/B(x)]", "[/A/B(x)]"},
    {"UnknownSpecifier", "%d", "error: unknown format specifier in packobj: 'd'"},
    {"DoublePercent", "%%", "error: unknown format specifier in packobj: '%'"},
    {"PercentAtEnd", "[%", "error: " GF_SYNTAXERROR " in parseobj: end-of-string"},
};

INSTANTIATE_TEST_SUITE_P(Pack, PackTable, testing::ValuesIn(packcases),
                         [](const testing::TestParamInfo<PackCase> &i) { return i.param.name; });

TEST(Pack, EverySpecifier) {
    int marker = 0;
    Gf_Object *shared = new Gf_Array(0);
    Ref d;
    ASSERT_EQ(packobj(&d.o, "<</H %# /B %b /Z %b /F %f /I %i /N %n /O %o /P %p /R %r /S %s>>",
                      "a\0b", 3, 5, 0, 2.5, -7, "Name", shared, &marker, 12, 3, "text"),
              nullptr);
    EXPECT_EQ(std::string(tostrbuf(dictget(d, "H")), tostrlen(dictget(d, "H"))),
              std::string("a\0b", 3));
    EXPECT_EQ(asbool(dictget(d, "B"))->value, 1);
    EXPECT_EQ(asbool(dictget(d, "Z"))->value, 0);
    EXPECT_TRUE(asnumeric(dictget(d, "F"))->isreal);
    EXPECT_EQ(toreal(dictget(d, "F")), 2.5);
    EXPECT_FALSE(asnumeric(dictget(d, "I"))->isreal);
    EXPECT_EQ(toint(dictget(d, "I")), -7);
    EXPECT_STREQ(toname(dictget(d, "N")), "Name");
    EXPECT_EQ(dictget(d, "O"), shared);
    EXPECT_EQ(shared->refs, 2);
    EXPECT_EQ(aspointer(dictget(d, "P"))->value, &marker);
    EXPECT_EQ(tonum(dictget(d, "R")), 12);
    EXPECT_EQ(togen(dictget(d, "R")), 3);
    EXPECT_EQ(std::string(tostrbuf(dictget(d, "S")), tostrlen(dictget(d, "S"))), "text");
    dropobj(shared);
}

TEST(Pack, PagesNodeSharesKids) {
    Gf_Object *kids = new Gf_Array(0);
    Ref d;
    ASSERT_EQ(packobj(&d.o, "<</Type/Pages/Count %i/Kids %o>>", 3, kids), nullptr);
    EXPECT_EQ(dictlen(d), 3);
    EXPECT_EQ(toint(dictget(d, "Count")), 3);
    EXPECT_EQ(dictget(d, "Kids"), kids);
    EXPECT_EQ(kids->refs, 2);
    dropobj(kids);
}

TEST(Pack, SpecifiersInsideNestedContainers) {
    Ref o;
    ASSERT_EQ(packobj(&o.o, "[%i [%r <</K %n>>] %s]", 1, 2, 0, "N", "s"), nullptr);
    EXPECT_EQ(print(o), "[1[2 0 R<</K/N>>](s)]");
}

TEST(Pack, PackobjxTakesTheTable) {
    Ref o;
    ASSERT_EQ(packobjx(&o.o, reinterpret_cast<Gf_Xref *>(&o), "<< /Size %i /Root %r >>", 9, 1, 0),
              nullptr);
    EXPECT_EQ(print(o), "<</Size 9/Root 1 0 R>>");
}

TEST(Pack, FailureReleasesWhatWasBuilt) {
    Gf_Object *shared = new Gf_Name("X");
    Ref o;
    EXPECT_EQ(message(packobj(&o.o, "<</A [%o] /B %o /C R>>", shared, shared)),
              GF_SYNTAXERROR " in parseobj: undefined keyword R");
    EXPECT_EQ(o.o, nullptr);
    EXPECT_EQ(shared->refs, 1);
    EXPECT_EQ(message(packobj(&o.o, "%o", static_cast<Gf_Object *>(nullptr))),
              "typecheck in packobj: null object for %o");
    dropobj(shared);
}

TEST(Pack, ReadersLimits) {
    Ref n;
    ASSERT_EQ(packobj(&n.o, "/A#20B"), nullptr);
    EXPECT_STREQ(toname(n), "A#20B"); // names take no escapes
    std::string name(70, 'n');
    EXPECT_EQ(pack("/" + name), "/" + name.substr(0, 63));
    // The rest of the name is read as whatever follows it.
    EXPECT_EQ(pack("<</" + name + " 1>>"),
              "error: " GF_SYNTAXERROR " in parseobj: undefined keyword nnnnnnn");
    std::string digits(40, '1');
    EXPECT_EQ(pack("[" + digits + "]"), "[-1 111111111]"); // low 32 bits, as atoi
    std::string word(40, 'w');
    EXPECT_EQ(pack(word),
              "error: " GF_SYNTAXERROR " in parseobj: undefined keyword " + word.substr(0, 31));
    Ref s;
    ASSERT_EQ(packobj(&s.o, ("(" + std::string(600, 's') + ")").c_str()), nullptr);
    EXPECT_EQ(tostrlen(s), 512);
    Ref h;
    ASSERT_EQ(packobj(&h.o, ("<" + std::string(1200, 'a') + ">").c_str()), nullptr);
    EXPECT_EQ(tostrlen(h), 512);
}

// The cursor moves past each object and the argument list is shared between
// calls, as the table's nested readers use it.
Gf_Error *parsetwo(Gf_Object **a, Gf_Object **b, const char **cursor, ...) {
    va_list ap;
    va_start(ap, cursor);
    Gf_Error *e = parseobj(a, nullptr, cursor, &ap);
    if (!e) e = parseobj(b, nullptr, cursor, &ap);
    va_end(ap);
    return e;
}

TEST(Pack, CursorAndArgumentsCarryOver) {
    const char *text = "%i [%i] tail";
    const char *cursor = text;
    Ref a, b;
    ASSERT_EQ(parsetwo(&a.o, &b.o, &cursor, 4, 5), nullptr);
    EXPECT_EQ(print(a), "4");
    EXPECT_EQ(print(b), "[5]");
    EXPECT_STREQ(cursor, " tail");
}

TEST(Pack, NestingIsBounded) {
    std::string ok, deep, hostile;
    for (int i = 0; i < GF_PACK_MAXDEPTH; i++)
        ok += "[";
    deep = ok + "[";
    hostile = std::string(100000, '[');
    EXPECT_EQ(pack(ok).substr(0, 3), "[[[");
    EXPECT_EQ(pack(deep), "error: " GF_SYNTAXERROR " in parseobj: nesting too deep");
    EXPECT_EQ(pack(hostile), "error: " GF_SYNTAXERROR " in parseobj: nesting too deep");
    std::string dicts;
    for (int i = 0; i < 1000; i++)
        dicts += "<</A ";
    EXPECT_EQ(pack(dicts), "error: " GF_SYNTAXERROR " in parseobj: nesting too deep");
}

} // namespace
