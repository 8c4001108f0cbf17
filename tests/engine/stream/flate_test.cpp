// Flate decoding of zlib-made data (zlib format and raw deflate), encoding,
// truncated and corrupt input.
#include "filterdriver.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>
#include <zlib.h>

using namespace filtertest;
using namespace std::string_literals;

namespace {

// zlib's own deflate; raw leaves out the header and checksum.
std::string zdeflate(const std::string &data, bool raw, int level = 6) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, raw ? -15 : 15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), 0);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string sample(size_t n, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        // Words from a small vocabulary with some random bytes: compressible
        // but not trivially.
        static const char *words[] = {"stream ", "endobj\n", "0 0 612 792 ", "BT /F1 12 Tf ",
                                      "q Q "};
        s += words[rng() % 5];
        if (rng() % 4 == 0) s += static_cast<char>(rng());
    }
    s.resize(n);
    return s;
}

FilterPtr flatedecode(Gf_Object *params = nullptr) {
    Gf_Filter *f;
    EXPECT_EQ(newflatedecode(&f, params), nullptr);
    return FilterPtr(f);
}

TEST(FlateDecode, ZlibMadeData) {
    struct Case {
        size_t size;
        bool raw;
        bool zipkey; // the parameters say /ZIP, with raw as its value
    } cases[] = {
        {0, false, false},   {1, false, false},  {5000, false, false}, {300000, false, false},
        {5000, false, true}, {5000, true, true}, {300000, true, true},
    };
    for (const Case &c : cases) {
        std::string data = sample(c.size);
        std::string z = zdeflate(data, c.raw);
        ObjPtr params = c.zipkey ? boolparams("ZIP", c.raw) : nullptr;
        // One byte at a time, small output, and everything at once.
        for (auto [inchunk, outroom] : {std::pair<size_t, int>{1, 1}, {7, 100}, {1 << 30, 8192}}) {
            FilterPtr f = flatedecode(params.get());
            Decoded d = drive(f.get(), z, inchunk, outroom);
            EXPECT_TRUE(d.done) << c.size << " " << c.raw << " " << inchunk;
            EXPECT_EQ(d.error, "");
            EXPECT_TRUE(d.out == data) << c.size << " " << c.raw << " " << inchunk;
            EXPECT_EQ(f->count, static_cast<int>(data.size()));
        }
    }
}

TEST(FlateDecode, FormatMustMatchTheZipKey) {
    std::string data = sample(1000);
    // zlib data read as raw deflate, and raw data read as zlib: both fail.
    FilterPtr raw = flatedecode(boolparams("ZIP", true).get());
    EXPECT_EQ(
        drive(raw.get(), zdeflate(data, false), 1 << 20, 8192).error.rfind("ioerror: inflate: ", 0),
        0u);
    FilterPtr zl = flatedecode(boolparams("ZIP", false).get());
    EXPECT_EQ(
        drive(zl.get(), zdeflate(data, true), 1 << 20, 8192).error.rfind("ioerror: inflate: ", 0),
        0u);
    // A /ZIP that is not a boolean counts as absent.
    FilterPtr num = flatedecode(intparams({{"ZIP", 1}}).get());
    EXPECT_EQ(drive(num.get(), zdeflate(data, false), 1 << 20, 8192).out, data);
}

// Data that end before the deflate stream does (inside the data, or inside
// the checksum) give what they hold, and the early end is one warning naming
// how much was decoded; no data at all is an empty stream, without one.
TEST(FlateDecode, TruncatedDataGivesWhatItHoldsWithAWarning) {
    std::string data = sample(100000);
    std::string z = zdeflate(data, false);
    std::string rawz = zdeflate(data, true);
    struct Case {
        std::string input;
        bool raw;
    };
    std::vector<Case> cases;
    for (size_t cut : {size_t(0), size_t(1), size_t(2), z.size() / 3, z.size() / 2, z.size() * 9 / 10,
                       z.size() - 5, z.size() - 1})
        cases.push_back({z.substr(0, cut), false});
    cases.push_back({rawz.substr(0, rawz.size() / 2), true});
    for (const Case &c : cases) {
        for (size_t inchunk : {size_t(3), size_t(1) << 20}) {
            SCOPED_TRACE(std::to_string(c.input.size()) + (c.raw ? " raw" : "") + " in pieces of " +
                         std::to_string(inchunk));
            ObjPtr params = c.raw ? boolparams("ZIP", true) : nullptr;
            FilterPtr f = flatedecode(params.get());
            Decoded d;
            std::string warnings = testutil::stderrof([&] {
                d = drive(f.get(), c.input, inchunk, 4096);
                // Stepped again after done: done again, and no second warning.
                Gf_Buffer *in = nullptr, *out = nullptr;
                newbuffer(&in, 1);
                in->eof = 1;
                newbuffer(&out, 16);
                EXPECT_EQ(processfilter(f.get(), in, out), gf_iodone);
                dropbuffer(in);
                dropbuffer(out);
            });
            EXPECT_TRUE(d.done);
            EXPECT_EQ(d.error, "");
            EXPECT_LE(d.out.size(), data.size());
            EXPECT_TRUE(d.out == data.substr(0, d.out.size()));
            if (c.input.size() >= z.size() - 5) {
                EXPECT_GT(d.out.size(), data.size() - 2000);
            }
            if (c.input.empty()) {
                EXPECT_EQ(warnings, "");
            } else {
                EXPECT_EQ(warnings, "warning: ioerror: inflate: unexpected end of data (the data ends after " +
                                        std::to_string(d.out.size()) + " bytes)\n");
            }
        }
    }
}

TEST(FlateDecode, CorruptData) {
    struct Case {
        std::string input;
        std::string error;
    } cases[] = {
        {"\x78\x9c\xff\xff\xff\xff"s, "ioerror: inflate: invalid block type"},
        {"\x00\x00"s, "ioerror: inflate: unknown compression method"},
        {"\x78\x00"s, "ioerror: inflate: incorrect header check"},
        {"\x78\x9c\x03\x00\x00\x00\x00\x02"s, "ioerror: inflate: incorrect data check"},
    };
    for (const Case &c : cases) {
        FilterPtr f = flatedecode();
        Decoded d = drive(f.get(), c.input, 1 << 20, 64);
        EXPECT_EQ(d.error, c.error);
    }
}

TEST(FlateDecode, EmptyStreamAndBytesAfterTheEnd) {
    FilterPtr f = flatedecode();
    std::string z = zdeflate("", false);
    Gf_Buffer *in, *out;
    std::string withtail = z + "garbage";
    newbufferfrom(&in, withtail.data(), static_cast<int>(withtail.size()));
    in->eof = 0;
    newbuffer(&out, 64);
    EXPECT_EQ(processfilter(f.get(), in, out), gf_iodone);
    EXPECT_EQ(bytes(out), "");
    EXPECT_EQ(bytes(in), "garbage");
    EXPECT_TRUE(out->eof);
    // Stepped again after done it answers done again.
    EXPECT_EQ(processfilter(f.get(), in, out), gf_iodone);
    dropbuffer(in);
    dropbuffer(out);
}

#ifndef GF_PSBUILD // that build only decodes
TEST(FlateEncode, RoundTripsAndLevels) {
    std::string data = sample(200000, 7);
    struct Case {
        ObjPtr params;
        int level; // what zlib itself makes at the same level
    };
    Case cases[] = {
        {nullptr, 6},
        {intparams({{"Effort", 9}}), 9},
        {intparams({{"Effort", 1}}), 1},
        {intparams({{"Effort", 0}}), 0},
        {boolparams("ZIP", true), 1},
        {boolparams("ZIP", false), 0},
    };
    for (Case &c : cases) {
        Gf_Filter *f;
        ASSERT_EQ(newflateencode(&f, c.params.get()), nullptr);
        Decoded enc = drive(f, data, 5000, 3000);
        f->drop(f); // released the way its one user does
        EXPECT_TRUE(enc.done);
        std::string expect = zdeflate(data, false, c.level);
        ASSERT_GE(enc.out.size(), 2u);
        EXPECT_EQ(enc.out[1], expect[1]) << c.level; // the level is in the header
        // Stored blocks (level 0) follow the input chunks; compressed output
        // does not.
        if (c.level > 0) {
            EXPECT_TRUE(enc.out == expect) << c.level;
        }
        FilterPtr dec = flatedecode();
        EXPECT_TRUE(drive(dec.get(), enc.out, 1 << 30, 8192).out == data);
    }
}

TEST(FlateEncode, SingleStepAsTheStampingCodeUsesIt) {
    // The whole input, ended, into an output twice its size: one step.
    std::string data = sample(10000, 3);
    Gf_Filter *f;
    newflateencode(&f, nullptr);
    Gf_Buffer *in, *out;
    newbufferfrom(&in, data.data(), static_cast<int>(data.size()));
    newbuffer(&out, static_cast<int>(data.size()) * 2);
    EXPECT_EQ(f->process(f, in, out), gf_iodone);
    f->drop(f);
    std::string back(data.size(), 0);
    uLongf n = static_cast<uLongf>(back.size());
    std::string z = bytes(out);
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(back.data()), &n,
                         reinterpret_cast<const Bytef *>(z.data()), static_cast<uLong>(z.size())),
              Z_OK);
    EXPECT_EQ(back, data);
    dropbuffer(in);
    dropbuffer(out);
}

TEST(FlateEncode, BadEffortFailsAtConstruction) {
    Gf_Filter *f = reinterpret_cast<Gf_Filter *>(1);
    Gf_Error *e = newflateencode(&f, intparams({{"Effort", 42}}).get());
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->msg, "ioerror: deflateInit: stream error");
    EXPECT_EQ(f, nullptr);
    droperror(e);
}

#endif

} // namespace
