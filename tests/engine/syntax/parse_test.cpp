#include "syntax/syntaxerror.h"
#include "syntax/parse.h"

#include "object/printer.h"
#include "syntaxtest.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace syntaxtest;

namespace {

// Compact print of a tree, "<NULL>" for none.
std::string print(Gf_Object *o) {
    int n = sprintobj(nullptr, 0, o, 1);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    sprintobj(s.data(), n + 1, o, 1);
    s.resize(static_cast<size_t>(n));
    return s;
}

using Entry = Gf_Error *(*)(Gf_Object **, Gf_Xref *, Gf_Stream *, char *, int);

struct Parsed {
    std::string error;  // "" on success
    std::string object; // printed result (partial container on failure)
    int after;          // stream position after the call
};

// Runs one entry point; for the container readers the opening token is
// consumed first, as their callers do.
Parsed run(Entry entry, const std::string &input) {
    MemStream s(input);
    std::vector<char> buf(GF_LEXBUF_SIZE);
    if (entry == parsedictstm || entry == parsearraystm) {
        int len;
        int tok = lex(s, buf.data(), GF_LEXBUF_SIZE, &len);
        EXPECT_EQ(tok, entry == parsedictstm ? TOK_OPEN_DICT : TOK_OPEN_ARRAY) << input;
    }
    Ref out;
    std::string err = message(entry(&out.o, nullptr, s, buf.data(), GF_LEXBUF_SIZE));
    return {err, out.o ? print(out) : "<none>", tellstream(s)};
}

struct ParseCase {
    const char *name;
    Entry entry;
    std::string input;
    std::string error;
    std::string object;
};

void PrintTo(const ParseCase &c, std::ostream *os) {
    *os << c.name;
}

class ParseTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, Result) {
    const ParseCase &c = GetParam();
    Parsed p = run(c.entry, c.input);
    EXPECT_EQ(p.error, c.error) << c.input;
    EXPECT_EQ(p.object, c.object) << c.input;
}

const std::string kDict = GF_SYNTAXERROR ": corrupt dictionary";
const std::string kArray = GF_SYNTAXERROR ": corrupt array";
const std::string kObjStm = GF_SYNTAXERROR ": corrupt object stream";

const ParseCase parsecases[] = {
    // Dictionaries.
    {"DictPage", parsedictstm, "<< /Type /Page /Parent 3 0 R /Rotate 90 >>", "",
     "<</Type/Page/Parent 3 0 R/Rotate 90>>"},
    {"DictAllValueKinds", parsedictstm,
     "<</N/x/R 1.5/S(s)/H<41>/T true/F false/Z null/A[1]/D<</K 2>>/I 7>>", "",
     "<</N/x/R 1.5/S(s)/H(A)/T true/F false/Z null/A[1]/D<</K 2>>/I 7>>"},
    {"DictIntBeforeName", parsedictstm, "<</A 1/B 2>>", "", "<</A 1/B 2>>"},
    {"DictEmpty", parsedictstm, "<< >>", "", "<<>>"},
    {"DictInlineImage", parsedictstm, "<< /W 10 /H 5 /BPC 8 ID", "", "<</W 10/H 5/BPC 8>>"},
    {"DictInlineImageAfterName", parsedictstm, "<< /CS /G ID", "", "<</CS/G>>"},
    {"DictDuplicateKeyReplaces", parsedictstm, "<</A 1/A 2>>", "", "<</A 2>>"},
    {"DictKeyWithoutValue", parsedictstm, "<< /A >>", kDict, "<<>>"},
    {"DictNonNameKey", parsedictstm, "<< /A /x (k) 2 >>", kDict, "<</A/x>>"},
    {"DictTwoIntsWithoutR", parsedictstm, "<< /A 1 2 >>", kDict, "<<>>"},
    {"DictIntThenString", parsedictstm, "<< /A 1 (x) >>", kDict, "<<>>"},
    {"DictUnterminated", parsedictstm, "<< /A 1", kDict, "<<>>"},
    {"DictEndOfData", parsedictstm, "<< /A /B", kDict, "<</A/B>>"},
    {"DictBraceValue", parsedictstm, "<< /A { >>", kDict, "<<>>"},
    {"DictKeywordValue", parsedictstm, "<< /A obj >>", kDict, "<<>>"},
    {"DictRValue", parsedictstm, "<< /A R >>", kDict, "<<>>"},
    // A damaged inner container is taken as far as it was read.
    {"DictInnerArrayStopsAtCloseDict", parsedictstm, "<< /A [1 >> /B 2 >>", "", "<</A[1]/B 2>>"},
    {"DictInnerDictDamaged", parsedictstm, "<< /A << /K ] /B 2 >>", "", "<</A<<>>/B 2>>"},
    // The ")" that stopped the inner array is still in the stream.
    {"DictInnerDamageLeftInStream", parsedictstm, "<< /A [1 ) /B 2 >>", kDict, "<</A[1]>>"},
    // Arrays.
    {"ArrayReferences", parsearraystm, "[1 2 3 0 R 4]", "", "[1 2 3 0 R 4]"},
    {"ArrayIntsOnly", parsearraystm, "[1 2 3]", "", "[1 2 3]"},
    {"ArrayReferencePair", parsearraystm, "[1 0 R 2 0 R]", "", "[1 0 R 2 0 R]"},
    {"ArrayEmpty", parsearraystm, "[ ]", "", "[]"},
    {"ArrayAllKinds", parsearraystm, "[/A (s) <41> true false null 1.5 [2] <</K 1>> 7]", "",
     "[/A(s)(A)true false null 1.5[2]<</K 1>>7]"},
    {"ArrayPendingBeforeNested", parsearraystm, "[1 2[3]]", "", "[1 2[3]]"},
    {"ArrayLoneR", parsearraystm, "[1 R]", kArray, "[]"},
    {"ArrayRAfterRef", parsearraystm, "[1 0 R R]", kArray, "[1 0 R]"},
    {"ArrayBrace", parsearraystm, "[1 }", kArray, "[1]"},
    {"ArrayCloseDict", parsearraystm, "[1 2 >>", kArray, "[1 2]"},
    {"ArrayKeyword", parsearraystm, "[/A obj]", kArray, "[/A]"},
    {"ArrayEndOfData", parsearraystm, "[1 2", kArray, "[1 2]"},
    {"ArrayParen", parsearraystm, "[(a) )]", kArray, "[(a)]"},
    {"ArrayInnerDamaged", parsearraystm, "[[1 } 2]", "", "[[1]2]"},
    // Object-stream entries.
    {"ObjStmIntegerAlone", parseobjstmobj, "5 0 R", "", "5"},
    {"ObjStmDict", parseobjstmobj, "<</A 1 0 R>>", "", "<</A 1 0 R>>"},
    {"ObjStmArray", parseobjstmobj, "[1 0 R]", "", "[1 0 R]"},
    {"ObjStmSimple", parseobjstmobj, "(text)", "", "(text)"},
    {"ObjStmReal", parseobjstmobj, "-.5", "", "-0.5"},
    {"ObjStmDamagedDict", parseobjstmobj, "<</A>>", kDict, "<<>>"},
    {"ObjStmKeyword", parseobjstmobj, "endobj", kObjStm, "<none>"},
    {"ObjStmEmpty", parseobjstmobj, "", kObjStm, "<none>"},
    {"ObjStmCloseArray", parseobjstmobj, "]", kObjStm, "<none>"},
    // Number conversions.
    {"NumberConversions", parsearraystm, "[+-5 - 1.2.3 . -.5 +3 007]", "", "[0 0 1.2 0 -0.5 3 7]"},
    {"HugeIntegersKeepLow32Bits", parsearraystm, "[99999999999999999999 -99999999999999999999 4294967292]", "",
     "[-1 0 -4]"},
};

INSTANTIATE_TEST_SUITE_P(Parse, ParseTable, testing::ValuesIn(parsecases),
                         [](const testing::TestParamInfo<ParseCase> &i) { return i.param.name; });

TEST(Parse, DictStopsRightAfterCloseAndID) {
    EXPECT_EQ(run(parsedictstm, "<</A 1>>xyz").after, 8);
    // The inline image's data follow "ID"; the white space byte after it is left
    // to the caller.
    EXPECT_EQ(run(parsedictstm, "<</W 1 ID \xff\xfe").after, 9);
}

TEST(Parse, NullValueIsStored) {
    MemStream s("/A null>>");
    char buf[64];
    Ref d;
    ASSERT_EQ(parsedictstm(&d.o, nullptr, s, buf, sizeof buf), nullptr);
    EXPECT_TRUE(isnull(dictget(d, "A")));
    EXPECT_EQ(d.o->refs, 1);
    EXPECT_EQ(dictget(d, "A")->refs, 1); // the parser released its own reference
}

TEST(Parse, StringsKeepTheirBytes) {
    std::string data("(a\0b)<00ff>", 11);
    MemStream s("[" + data + "]");
    char buf[64];
    int len;
    ASSERT_EQ(lex(s, buf, sizeof buf, &len), TOK_OPEN_ARRAY);
    Ref a;
    ASSERT_EQ(parsearraystm(&a.o, nullptr, s, buf, sizeof buf), nullptr);
    EXPECT_EQ(std::string(tostrbuf(arrayget(a, 0)), tostrlen(arrayget(a, 0))),
              std::string("a\0b", 3));
    EXPECT_EQ(std::string(tostrbuf(arrayget(a, 1)), tostrlen(arrayget(a, 1))),
              std::string("\0\xff", 2));
}

// A string longer than the 16-bit range is stored whole.
TEST(Parse, LongStringStoredWhole) {
    std::string data(65535, 'q');
    MemStream s("(" + data + ")>>");
    std::vector<char> buf(GF_LEXBUF_SIZE);
    Ref o;
    ASSERT_EQ(parseobjstmobj(&o.o, nullptr, s, buf.data(), GF_LEXBUF_SIZE), nullptr);
    EXPECT_EQ(tostrlen(o), 65535);
}

// --- Indirect objects -------------------------------------------------------

struct Indirect {
    std::string error;
    std::string object;
    int num = -7, gen = -7, stmofs = -7;
    std::string warning;
};

Indirect indobj(const std::string &input) {
    MemStream s(input);
    std::vector<char> buf(GF_LEXBUF_SIZE);
    Indirect r;
    Ref o;
    testing::internal::CaptureStderr();
    r.error = message(
        parseindobj(&o.o, nullptr, s, buf.data(), GF_LEXBUF_SIZE, &r.num, &r.gen, &r.stmofs));
    r.warning = testing::internal::GetCapturedStderr();
    r.object = o.o ? print(o) : "<none>";
    return r;
}

TEST(IndirectObject, StreamOffsets) {
    const std::string head = "5 0 obj << /Length 10 >> stream";
    struct {
        std::string after;
        int offset;
        bool warns;
    } cases[] = {
        {"\r\nDATA", static_cast<int>(head.size()) + 2, false},
        {"\nDATA", static_cast<int>(head.size()) + 1, false},
        {"\rDATA", static_cast<int>(head.size()) + 1, true},
        {" DATA", static_cast<int>(head.size()) + 1, false}, // any other byte is skipped
        {"", static_cast<int>(head.size()), false},
    };
    for (auto &c : cases) {
        Indirect r = indobj(head + c.after);
        EXPECT_EQ(r.error, "") << escaped(c.after.data(), c.after.size());
        EXPECT_EQ(r.object, "<</Length 10>>");
        EXPECT_EQ(r.num, 5);
        EXPECT_EQ(r.gen, 0);
        EXPECT_EQ(r.stmofs, c.offset) << escaped(c.after.data(), c.after.size());
        EXPECT_EQ(r.warning, c.warns ? "warning: " GF_SYNTAXERROR ": corrupt pdf stream (5 0)\n\n" : "");
    }
}

TEST(IndirectObject, Results) {
    struct {
        std::string input, error, object;
        int num = 0, gen = 0, stmofs = 0;
    } cases[] = {
        {"7 0 obj 42 endobj", "", "42", 7, 0, 0},
        {"7 0 obj 42 stream\nxx", "", "42", 7, 0, 18},
        {"7 1 obj 1 2 R endobj", "", "1 2 R", 7, 1, 0},
        {"12 3 obj (abc) endobj", "", "(abc)", 12, 3, 0},
        {"1 0 obj [1 2 0 R] endobj", "", "[1 2 0 R]", 1, 0, 0},
        {"1 0 obj /N", "", "/N", 1, 0, 0},                        // "endobj" is not required
        {"1 0 obj null 2 0 obj", "", "null", 1, 0, 0},            // the next token is consumed
        {"3 0 obj endobj", "", "null", 3, 0, 0},                  // an empty object is null
        {"3 0 obj 33 4 0 obj 44", "", "33", 3, 0, 0},             // ended by the next header
        {"1 0 obj << /A [1 >> endobj", "", "<</A[1]>>", 1, 0, 0}, // inner damage tolerated
        {"1 0 obj << /A ) >> endobj", "", "<<>>", 1, 0, 0},       // so is a damaged dictionary
        {"7 0 obj 42 43 endobj", GF_SYNTAXERROR ": corrupt indirect object (7 0)", "<none>"},
        {"7 0 obj 42 43 (x) endobj", GF_SYNTAXERROR ": corrupt indirect object (7 0)", "<none>"},
        {"7 0 obj 42 (x)", GF_SYNTAXERROR ": corrupt indirect object (7 0)", "<none>"},
        {"7 0 42 endobj", GF_SYNTAXERROR ": corrupt indirect object (7 0)", "<none>"},
        {"7 obj 42 endobj", GF_SYNTAXERROR ": corrupt indirect object (7 0)", "<none>"},
        {"obj 42", GF_SYNTAXERROR ": corrupt indirect object (0 0)", "<none>"},
        {"", GF_SYNTAXERROR ": corrupt indirect object (0 0)", "<none>"},
        {"3 0 obj ) endobj", GF_SYNTAXERROR ": corrupt indirect object (3 0)", "<none>"},
    };
    for (auto &c : cases) {
        Indirect r = indobj(c.input);
        EXPECT_EQ(r.error, c.error) << c.input;
        EXPECT_EQ(r.object, c.object) << c.input;
        if (c.error.empty()) {
            EXPECT_EQ(r.num, c.num) << c.input;
            EXPECT_EQ(r.gen, c.gen) << c.input;
            EXPECT_EQ(r.stmofs, c.stmofs) << c.input;
        } else { // nothing stored through the outputs
            EXPECT_EQ(r.num, -7) << c.input;
            EXPECT_EQ(r.gen, -7) << c.input;
            EXPECT_EQ(r.stmofs, -7) << c.input;
        }
    }
}

TEST(IndirectObject, OutputsMayBeNull) {
    MemStream s("4 0 obj [true] endobj");
    char buf[64];
    Ref o;
    ASSERT_EQ(parseindobj(&o.o, nullptr, s, buf, sizeof buf, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(print(o), "[true]");
}

// --- Nesting depth ----------------------------------------------------------

std::string nest(const char *open, const char *close, int depth, const char *inner = "") {
    std::string s;
    for (int i = 0; i < depth; i++)
        s += open;
    s += inner;
    for (int i = 0; i < depth; i++)
        s += close;
    return s;
}

TEST(Depth, ArraysUpToTheLimitParse) {
    Parsed p = run(parsearraystm, nest("[", "]", GF_PARSE_MAXDEPTH, "1"));
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.object, nest("[", "]", GF_PARSE_MAXDEPTH, "1"));
}

TEST(Depth, OneLevelMoreFails) {
    const std::string deep = GF_SYNTAXERROR ": nesting too deep";
    EXPECT_EQ(run(parsearraystm, nest("[", "]", GF_PARSE_MAXDEPTH + 1)).error, deep);
    EXPECT_EQ(run(parsedictstm, nest("<</K ", ">>", GF_PARSE_MAXDEPTH + 1, "1")).error, deep);
    EXPECT_EQ(run(parsedictstm, nest("<</K ", ">>", GF_PARSE_MAXDEPTH, "1")).error, "");
    EXPECT_EQ(run(parseobjstmobj, nest("[<</K ", ">>]", GF_PARSE_MAXDEPTH / 2 + 1)).error, deep);
    // The partial outer container stays with the caller, empty of the deep part.
    EXPECT_EQ(run(parsearraystm, "[1 " + nest("[", "]", GF_PARSE_MAXDEPTH)).object, "[1]");
}

TEST(Depth, HostileNestingFailsCleanly) {
    for (const char *open : {"[", "<</A ", "[<</A "}) {
        std::string input;
        for (int i = 0; i < 200000; i++)
            input += open;
        EXPECT_EQ(run(parseobjstmobj, input).error, GF_SYNTAXERROR ": nesting too deep") << open;
        Indirect r = indobj("1 0 obj " + input);
        EXPECT_EQ(r.error, GF_SYNTAXERROR ": corrupt indirect object (1 0)") << open;
    }
}

// --- Round trip through the printer -----------------------------------------

TEST(RoundTrip, ParsePrintParseGivesTheSameTree) {
    const char *texts[] = {
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Rotate 90 >>",
        "[1 2 3 0 R 4 -5 0.5 -0.25 1234.5 true false null /Name /A#20B#28 () (x) <00ff10>]",
        "<</S (a\\(b\\)c\\\\ \\n\\r\\t\\b\\f $) /L (\\001\\002\\003 binary \\377\\376)>>",
        "<</Nested [[[<</A [<<>>]>>]]] /Empty [] /E <<>>>>",
        "[/\xe9t\xe9 /#23x /a#7fb (caf\xc3\xa9 \xff\xfe\x80)]",
        "<</ID [<8f3b1c2d4e5f60718293a4b5c6d7e8f9> <0011223344556677>]>>",
    };
    for (const char *t : texts) {
        Ref first;
        {
            MemStream s(t);
            std::vector<char> buf(GF_LEXBUF_SIZE);
            ASSERT_EQ(parseobjstmobj(&first.o, nullptr, s, buf.data(), GF_LEXBUF_SIZE), nullptr)
                << t;
        }
        for (int compact : {1, 0}) {
            int n = sprintobj(nullptr, 0, first, compact);
            std::string printed(static_cast<size_t>(n) + 1, '\0');
            sprintobj(printed.data(), n + 1, first, compact);
            printed.resize(static_cast<size_t>(n));
            MemStream s(printed);
            std::vector<char> buf(GF_LEXBUF_SIZE);
            Ref second;
            ASSERT_EQ(parseobjstmobj(&second.o, nullptr, s, buf.data(), GF_LEXBUF_SIZE), nullptr)
                << printed;
            EXPECT_TRUE(sameobj(first, second))
                << t << "\nprinted: " << printed << "\nreparsed: " << print(second);
        }
    }
}

} // namespace
