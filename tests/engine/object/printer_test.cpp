#include "object/object.h"
#include "object/printer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string print(Gf_Object *o, int compact = 1) {
    int n = sprintobj(nullptr, 0, o, compact);
    std::string s(n + 1, '\0');
    EXPECT_EQ(sprintobj(s.data(), n + 1, o, compact), n);
    s.resize(n);
    return s;
}

// Takes ownership of o and returns its compact text.
std::string printdrop(Gf_Object *o, int compact = 1) {
    std::string s = print(o, compact);
    dropobj(o);
    return s;
}

Gf_Object *str(const std::string &s) { return new Gf_String(s.data(), (int)s.size()); }

Gf_Object *dict(std::initializer_list<std::pair<const char *, Gf_Object *>> kv) {
    Gf_Object *d = new Gf_Dict(0);
    for (auto &[k, v] : kv) {
        dictputkey(d, k, v);
        dropobj(v);
    }
    return d;
}

Gf_Object *array(std::initializer_list<Gf_Object *> items) {
    Gf_Object *a = new Gf_Array(0);
    for (Gf_Object *o : items) {
        arraypush(a, o);
        dropobj(o);
    }
    return a;
}

TEST(Printer, Scalars) {
    struct {
        Gf_Object *obj;
        const char *want;
    } cases[] = {
        {new Gf_Null(), "null"},
        {new Gf_Bool(1), "true"},
        {new Gf_Bool(0), "false"},
        {new Gf_Numeric(0), "0"},
        {new Gf_Numeric(-17), "-17"},
        {new Gf_Numeric(612.0), "612"},
        {new Gf_Numeric(3.0), "3"},
        {new Gf_Numeric(0.5), "0.5"},
        {new Gf_Numeric(-0.25), "-0.25"},
        {new Gf_Numeric(1234.5678), "1234.57"},
        {new Gf_Numeric(1234567.0), "1234567.0"},
        {new Gf_Numeric(0.00001), "0.00001000"},
        {new Gf_Numeric(0.000000001), "0.00000000"},
        {new Gf_Indirect(12, 0), "12 0 R"},
        {new Gf_Name("Type"), "/Type"},
        {new Gf_Name("A B#"), "/A#20B#23"},
        {new Gf_Name("text/plain"), "/text#2fplain"},
        {new Gf_Name("a<>[]{}%b"), "/a#3c#3e#5b#5d#7b#7d#25b"},
        {new Gf_Name("#41"), "/#23#341"},
        {new Gf_Name("x(\n\xe9)"), "/x#28#0a#e9#29"},
    };
    for (auto &c : cases) EXPECT_EQ(printdrop(c.obj), c.want) << c.want;
    EXPECT_EQ(print(nullptr), "<NULL>");
}

TEST(Printer, StringForms) {
    std::string high;
    for (int i = 128; i < 144; i++) high += (char)i;
    struct {
        std::string in;
        const char *want;
    } cases[] = {
        {"Hello (world)", "(Hello \\(world\\))"},
        {"", "<>"},
        {"\n", "<0A>"},
        {high, "<808182838485868788898A8B8C8D8E8F>"},
        {"a\\b$c\td", "(a\\\\b\\$c\\td)"},
        {"line\r\nnext\b\f", "(line\\r\\nnext\\b\\f)"},
        {std::string("ab\0cdefgh", 9), nullptr}, // zero byte kept in literal form
    };
    for (auto &c : cases) {
        std::string got = printdrop(str(c.in));
        if (c.want) EXPECT_EQ(got, c.want);
        else EXPECT_EQ(got, std::string("(ab\0cdefgh)", 11));
    }
}

TEST(Printer, ContainersAndSeparators) {
    EXPECT_EQ(printdrop(array({new Gf_Numeric(1), new Gf_Numeric(2), new Gf_Indirect(0, 0),
                               new Gf_Name("A"), str("x")})),
              "[1 2 0 0 R/A(x)]");
    EXPECT_EQ(printdrop(dict({{"Type", new Gf_Name("Page")},
                              {"Parent", new Gf_Indirect(3, 0)},
                              {"Rotate", new Gf_Numeric(90)}})),
              "<</Type/Page/Parent 3 0 R/Rotate 90>>");
    EXPECT_EQ(printdrop(dict({{"Kids", array({new Gf_Indirect(4, 0), new Gf_Indirect(5, 0)})}})),
              "<</Kids[4 0 R 5 0 R]>>");
    EXPECT_EQ(printdrop(array({new Gf_Bool(1), new Gf_Null(), array({}), dict({})})),
              "[true null[]<<>>]");
    // The empty name is a bare "/": what follows needs a separator.
    EXPECT_EQ(printdrop(dict({{"", new Gf_Indirect(52, 0)}, {"A", new Gf_Name("")}})),
              "<</ 52 0 R/A/>>");
}

TEST(Printer, PrettyForm) {
    Gf_Object *d = dict({{"A", new Gf_Numeric(1)}, {"B", array({new Gf_Numeric(2)})}});
    EXPECT_EQ(printdrop(d, 0), "<<\n  /A 1\n  /B [ 2 ]\n>>");
}

TEST(Printer, CapacityCutsButCountsEverything) {
    Gf_Object *d = dict({{"A", new Gf_Numeric(1)}});
    char buf[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    EXPECT_EQ(sprintobj(buf, 5, d, 1), 8);
    EXPECT_EQ(std::string(buf, 6), "<</A #"); // five bytes, no NUL
    char full[9];
    EXPECT_EQ(sprintobj(full, 9, d, 1), 8);
    EXPECT_STREQ(full, "<</A 1>>");
    dropobj(d);
}

TEST(Printer, DeepNestingIsBounded) {
    // Far deeper than any parser allows; must neither overflow the stack nor
    // lose the shape of what is within the bound.
    Gf_Object *o = new Gf_Numeric(1);
    for (int i = 0; i < 100000; i++) o = array({o});
    std::string s = print(o);
    EXPECT_EQ(s.substr(0, 3), "[[[");
    EXPECT_NE(s.find("null"), std::string::npos);
    EXPECT_EQ(std::count(s.begin(), s.end(), '['), GF_PRINT_MAXDEPTH);
    // Releasing a deep tree recurses through the destructors too; unwind it by
    // hand so the test itself stays within the stack.
    while (Gf_Object *inner = arrayget(o, 0)) {
        if (!Gf_Object::isarray(inner)) break;
        keepobj(inner);
        dropobj(o);
        o = inner;
    }
    dropobj(o);
}

} // namespace
