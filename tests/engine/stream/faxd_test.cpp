// CCITTFaxDecode: data encoded by libtiff (tiffcp) decodes to the bits libtiff
// decodes, under every parameter combination that maps onto its options;
// hand-made code sequences cover the end marks, the errors and codes that
// point outside the line.
#include "enginetest.h"
#include "filterdriver.h"
#include "peertool.h"
#include "tiff.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace filtertest;
using testutil::Bilevel;

namespace {

// A picture with runs of every length class: single pixels, rows of stripes
// 1..120 wide, rectangles, a full white and a full black row (runs past 2560
// need several make-up codes), and noise.
Bilevel drawpicture(int width, int height) {
    Bilevel im;
    im.width = width;
    im.height = height;
    im.rows.assign(static_cast<size_t>(im.stride()) * height, '\0');
    auto set = [&](int x, int y) {
        im.rows[static_cast<size_t>(y) * im.stride() + x / 8] |= static_cast<char>(0x80 >> (x % 8));
    };
    std::mt19937 rng(17);
    for (int y = 0; y < height; y++) {
        int kind = y % 8;
        if (y == 1) continue; // all white
        if (y == 2) {
            for (int x = 0; x < width; x++) set(x, y);
            continue;
        }
        for (int x = 0; x < width; x++) {
            bool black = false;
            switch (kind) {
            case 0: black = (x / (1 + y % 120)) % 2; break;
            case 1: black = rng() % 7 == 0; break;
            case 2: black = x > width / 3 && x < width / 3 + 200 + y; break;
            case 3: black = ((x * x + y * y) / 5000) % 2; break;
            case 4: black = rng() % 2; break;
            case 5: black = x < y * 40; break;
            case 6: black = (x / 700) % 2 == (y / 16) % 2; break;
            default: black = x % 97 < 3; break;
            }
            if (black) set(x, y);
        }
    }
    return im;
}

std::string invert(std::string s) {
    for (char &c : s) c = static_cast<char>(~c);
    return s;
}

// Runs tiffcp with the compression `mode` over the picture and returns the
// resulting strip; `decoded` gets what libtiff decodes it to (tiffcp -c none).
testutil::Strip encode(const Bilevel &im, const std::string &mode, std::string *decoded) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.tif"), testutil::writebileveltiff(im));
    std::string rows = std::to_string(im.height);
    auto r = testutil::run({"tiffcp", "-c", mode, "-r", rows, dir.file("in.tif"), dir.file("fax.tif")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = testutil::run({"tiffcp", "-c", "none", "-r", rows, dir.file("fax.tif"), dir.file("out.tif")});
    EXPECT_EQ(r.status, 0) << r.err;
    *decoded = testutil::readtiffstrip(testutil::readfile(dir.file("out.tif"))).data;
    return testutil::readtiffstrip(testutil::readfile(dir.file("fax.tif")));
}

ObjPtr faxparams(int columns, int k, std::initializer_list<const char *> truekeys,
                 std::initializer_list<std::pair<const char *, int>> ints = {}) {
    ObjPtr p = intparams({{"Columns", columns}, {"K", k}});
    for (const char *key : truekeys) {
        Gf_Object *b = new Gf_Bool(1);
        dictputkey(p.get(), key, b);
        dropobj(b);
    }
    for (auto &[key, value] : ints) {
        Gf_Object *v = new Gf_Numeric(value);
        dictputkey(p.get(), key, v);
        dropobj(v);
    }
    return p;
}

Decoded decodefax(Gf_Object *params, const std::string &data, size_t inchunk = 1 << 20,
                  int outroom = 1 << 20) {
    return decodewith(newfaxdecode, params, data, inchunk, outroom);
}

struct PeerCase {
    const char *name;
    const char *mode; // tiffcp's -c argument
    int k;
    std::vector<const char *> flags; // boolean parameters set to true
};

class FaxPeer : public testing::TestWithParam<PeerCase> {};

TEST_P(FaxPeer, DecodesWhatLibtiffDecodes) {
    NEED_TOOL("tiffcp");
    const PeerCase &c = GetParam();
    const Bilevel im = drawpicture(3000, 48);
    std::string reference;
    testutil::Strip strip = encode(im, c.mode, &reference);
    ASSERT_TRUE(strip.ok);
    ASSERT_EQ(reference, im.rows) << "libtiff's own round trip";

    ObjPtr params = intparams({{"Columns", im.width}, {"K", c.k}});
    for (const char *key : c.flags) {
        Gf_Object *b = new Gf_Bool(1);
        dictputkey(params.get(), key, b);
        dropobj(b);
    }
    // Large steps, and one byte in with less than a row of output room.
    for (auto [inchunk, outroom] : {std::pair<size_t, int>{1 << 20, 1 << 20}, {1, 7}}) {
        Decoded d = decodefax(params.get(), strip.data, inchunk, outroom);
        EXPECT_EQ(d.error, "") << "chunk " << inchunk;
        EXPECT_TRUE(d.done);
        EXPECT_EQ(invert(d.out), reference) << "chunk " << inchunk;
    }
    // BlackIs1 writes the decoded bits as they are.
    Gf_Object *b = new Gf_Bool(1);
    dictputkey(params.get(), "BlackIs1", b);
    dropobj(b);
    EXPECT_EQ(decodefax(params.get(), strip.data).out, reference);
}

INSTANTIATE_TEST_SUITE_P(
    Libtiff, FaxPeer,
    testing::Values(PeerCase{"g3_1d", "g3:1d", 0, {}},
                    PeerCase{"g3_2d", "g3:2d", 4, {}},
                    PeerCase{"g3_2d_k1", "g3:2d", 1, {}},
                    PeerCase{"g4", "g4", -1, {}},
                    PeerCase{"g3_1d_fill", "g3:1d:fill", 0, {"EncodedByteAlign", "EndOfLine"}},
                    PeerCase{"g3_2d_fill", "g3:2d:fill", 2, {"EncodedByteAlign", "EndOfLine"}}),
    [](const testing::TestParamInfo<PeerCase> &i) { return i.param.name; });

TEST(FaxDecode, RowsEndTheDataWithoutEndOfBlock) {
    NEED_TOOL("tiffcp");
    const Bilevel im = drawpicture(3000, 48);
    std::string reference;
    testutil::Strip strip = encode(im, "g4", &reference);
    ASSERT_TRUE(strip.ok);
    ObjPtr p = faxparams(im.width, -1, {"BlackIs1"}, {{"Rows", 10}});
    Gf_Object *f = new Gf_Bool(0);
    dictputkey(p.get(), "EndOfBlock", f);
    dropobj(f);
    Decoded d = decodefax(p.get(), strip.data);
    EXPECT_TRUE(d.done);
    EXPECT_EQ(d.out, reference.substr(0, 10 * static_cast<size_t>(im.stride())));
}

TEST(FaxDecode, TruncatedDataGivesItsPartialLastLine) {
    NEED_TOOL("tiffcp");
    const Bilevel im = drawpicture(3000, 48);
    std::string reference;
    for (auto [mode, k] : {std::pair<const char *, int>{"g4", -1}, {"g3:1d", 0}}) {
        testutil::Strip strip = encode(im, mode, &reference);
        ASSERT_TRUE(strip.ok);
        ObjPtr p = faxparams(im.width, k, {"BlackIs1"});
        Decoded d = decodefax(p.get(), strip.data.substr(0, strip.data.size() / 2));
        EXPECT_EQ(d.error, "") << mode;
        size_t stride = static_cast<size_t>(im.stride());
        ASSERT_EQ(d.out.size() % stride, 0u) << mode;
        size_t rows = d.out.size() / stride;
        ASSERT_GT(rows, 2u) << mode;
        ASSERT_LT(rows, static_cast<size_t>(im.height)) << mode;
        // Every full row is right; the last one holds what its data gave, on white.
        EXPECT_EQ(d.out.substr(0, (rows - 1) * stride), reference.substr(0, (rows - 1) * stride));
        std::string last = d.out.substr((rows - 1) * stride);
        std::string want = reference.substr((rows - 1) * stride, stride);
        for (size_t i = 0; i < stride; i++)
            ASSERT_EQ(last[i] & ~want[i], 0) << mode << ": black where the row has none, byte " << i;
    }
}

// Writes code bit strings ("0101 1") most significant bit first, padding the
// last byte with `pad` bits.
std::string bitsof(const std::string &codes, int pad = 0) {
    std::string out;
    int acc = 0, n = 0;
    for (char c : codes) {
        if (c != '0' && c != '1') continue;
        acc = acc << 1 | (c == '1');
        if (++n == 8) {
            out += static_cast<char>(acc);
            acc = n = 0;
        }
    }
    if (n) out += static_cast<char>(acc << (8 - n) | (pad ? (1 << (8 - n)) - 1 : 0));
    return out;
}

const std::string EOL = "000000000001 ";

struct HandCase {
    const char *name;
    std::function<ObjPtr()> params;
    std::string data;
    std::string out;   // expected output, before the error if any
    std::string error; // "" for none
};

class FaxHand : public testing::TestWithParam<HandCase> {};

TEST_P(FaxHand, Decodes) {
    const HandCase &c = GetParam();
    ObjPtr p = c.params();
    Decoded d = decodefax(p.get(), c.data);
    EXPECT_EQ(d.error, c.error);
    EXPECT_EQ(d.out, c.out);
    // The same result when fed one byte at a time with a tiny output.
    Decoded slow = decodefax(p.get(), c.data, 1, 1);
    EXPECT_EQ(slow.error, c.error);
    EXPECT_EQ(slow.out, c.out);
}

ObjPtr none() { return ObjPtr(); }
std::function<ObjPtr()> cols(int columns, int k) {
    return [=] { return faxparams(columns, k, {}); };
}

const std::string white1728 = "010011011 00110101 "; // make-up 1728, terminating 0

INSTANTIATE_TEST_SUITE_P(
    Hand, FaxHand,
    testing::Values(
        // Defaults: one-dimensional, 1728 columns, 0 bits black; six EOLs
        // end the data even though more follows.
        HandCase{"defaults_rtc", none,
                 bitsof(EOL + white1728 + EOL + EOL + EOL + EOL + EOL + EOL + white1728),
                 std::string(216, '\xff'), ""},
        // Five EOLs are no end mark: the next line still comes.
        HandCase{"five_eols_go_on", none,
                 bitsof(white1728 + EOL + EOL + EOL + EOL + EOL + white1728),
                 std::string(432, '\xff'), ""},
        // Group 4: a line that reaches Columns needs no EOL; two EOLs end.
        // 16 columns: V0 twice on an all-white reference line is a white row;
        // H with white 3, black 2 then V0, V0.
        HandCase{"g4_eofb", cols(16, -1),
                 bitsof("1 " "001 1000 11 1 " + EOL + EOL + "1"),
                 std::string("\xff\xff\xe7\xff", 4), ""},
        // Black runs set whole bytes between partial ends: white 2, black 15,
        // white 7.
        HandCase{"black_run", cols(24, 0), bitsof("0111 000011000 1111 "),
                 std::string("\xc0\x00\x7f", 3), ""},
        HandCase{"one_column", cols(1, 0), bitsof("000111 "), "\xff", ""},
        HandCase{"white_overflow", cols(8, 0), bitsof("10100 "), "",
                 "ioerror: overflow in 1d faxd"},
        HandCase{"uncompressed_1d", cols(8, 0), bitsof("000000001111 "), "",
                 "ioerror: uncompressed data in faxd"},
        HandCase{"uncompressed_2d", cols(8, -1), bitsof("0000001111 "), "",
                 "ioerror: uncompressed data in faxd"},
        HandCase{"negative_1d", cols(8, 0), bitsof("000000001000 ", 1), "",
                 "ioerror: negative code in 1d faxd"},
        HandCase{"negative_2d", cols(8, -1), bitsof("001 000000001000 ", 1), "",
                 "ioerror: negative code in 2d faxd"},
        HandCase{"overflow_2d", cols(8, -1), bitsof("001 10100 "), "",
                 "ioerror: overflow in 2d faxd"},
        HandCase{"invalid_2d", cols(8, -1), bitsof("0000001000 ", 1), "",
                 "ioerror: invalid code in 2d faxd"},
        // Vertical codes aimed outside the line are clamped to it: VR3 from
        // the start on a white reference goes to the end (a white row). On the
        // next row VL3 goes to 5 (black from there), VL3 again cannot move
        // left of a0 (white), nor can the third; V0 then blacks 5..8.
        HandCase{"vertical_outside", cols(8, -1),
                 bitsof("0000011 " "0000010 0000010 0000010 1 " + EOL + EOL),
                 std::string("\xff\xf8", 2), ""},
        // A make-up code fills the line, an EOL switches to two-dimensional
        // codes before its terminating code: the mode code that follows
        // stands at the end of the line and must look no further.
        HandCase{"mode_code_at_line_end", cols(64, 1), bitsof("11011 " + EOL + "0 1 "),
                 std::string(8, '\xff'), ""},
        // The data ends inside a line: the partial line is written.
        HandCase{"partial_line", cols(16, 0), bitsof("1000 " /*W3*/ "11 " /*B2*/), std::string("\xe7\xff", 2),
                 ""}),
    [](const testing::TestParamInfo<HandCase> &i) { return i.param.name; });

TEST(FaxDecode, RefusesColumnsOutsideTheRange) {
    for (int columns : {0, -5, (1 << 20) + 1}) {
        ObjPtr p = intparams({{"Columns", columns}});
        Gf_Filter *f = nullptr;
        EXPECT_EQ(testutil::errtext(newfaxdecode(&f, p.get())), "rangecheck: bad fax parameters")
            << columns;
        EXPECT_EQ(f, nullptr);
    }
}

} // namespace
