// LZWDecode: hand-made code sequences, the width changes with and without
// EarlyChange, round trips through a small encoder, and hostile codes.
#include "filterdriver.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace filtertest;

namespace {

// Packs codes most significant bit first at the width a decoder expects: it
// follows the decoder's table growth (one entry per code after the first
// since the last clear) and its EarlyChange.
class CodeWriter {
  public:
    explicit CodeWriter(int early) : early_(early) {}

    void put(int code) {
        putbits(code, width_);
        account(code);
    }
    // Writes a code at an explicit width, leaving the accounting alone.
    void putbits(int code, int width) {
        for (int i = width - 1; i >= 0; i--) {
            acc_ = acc_ << 1 | ((code >> i) & 1);
            if (++nacc_ == 8) {
                out_ += static_cast<char>(acc_);
                acc_ = nacc_ = 0;
            }
        }
    }
    int width() const { return width_; }
    std::string data() const {
        std::string s = out_;
        if (nacc_) s += static_cast<char>(acc_ << (8 - nacc_));
        return s;
    }

  private:
    void account(int code) {
        if (code == 256) {
            width_ = 9;
            next_ = 258;
            first_ = true;
            return;
        }
        if (first_) {
            first_ = false;
            return;
        }
        if (next_ < 4096) {
            next_++;
            if (next_ >= (1 << width_) - early_ && width_ < 12) width_++;
        }
    }

    int early_;
    int width_ = 9;
    int next_ = 258;
    bool first_ = true;
    std::string out_;
    int acc_ = 0, nacc_ = 0;
};

// A plain LZW encoder. With `clearwhenfull` it starts a new table before the
// last entry; otherwise the table stays full and takes no more entries.
std::string lzwencode(const std::string &data, int early, bool clearwhenfull) {
    CodeWriter w(early);
    std::map<std::string, int> dict;
    int next = 258;
    auto reset = [&] {
        dict.clear();
        next = 258;
    };
    w.put(256);
    std::string cur;
    for (char c : data) {
        std::string ext = cur + c;
        if (cur.empty() || ext.size() == 1 || dict.count(ext)) {
            cur = ext;
            continue;
        }
        w.put(cur.size() == 1 ? static_cast<unsigned char>(cur[0]) : dict[cur]);
        if (next < 4096) dict[ext] = next++;
        if (clearwhenfull && next == 4095) {
            w.put(256);
            reset();
        }
        cur = std::string(1, c);
    }
    if (!cur.empty()) w.put(cur.size() == 1 ? static_cast<unsigned char>(cur[0]) : dict[cur]);
    w.put(257);
    return w.data();
}

Decoded decode(const std::string &input, int early, size_t inchunk = 1 << 30, int outroom = 8192) {
    Gf_Filter *f;
    ObjPtr params = early < 0 ? nullptr : intparams({{"EarlyChange", early}});
    EXPECT_EQ(newlzwdecode(&f, params.get()), nullptr);
    Decoded d = drive(f, input, inchunk, outroom);
    dropfilter(f);
    return d;
}

TEST(LzwDecode, HandMadeCodes) {
    struct Case {
        std::vector<int> codes;
        std::string output;
    } cases[] = {
        {{256, 'A', 'B', 258, 260, 257}, "ABABABA"}, // 260 is defined by its own step
        {{'A', 'B', 'C', 257}, "ABC"},               // no leading clear code
        {{256, 'x', 256, 'y', 'y', 258, 257}, "xyyyy"},
        {{256, 257}, ""},
        {{256, 'a', 256, 257}, "a"},
    };
    for (const Case &c : cases) {
        CodeWriter w(1);
        for (int code : c.codes)
            w.put(code);
        for (auto [inchunk, outroom] : {std::pair<size_t, int>{1 << 30, 8192}, {1, 1}}) {
            Decoded d = decode(w.data(), -1, inchunk, outroom);
            EXPECT_TRUE(d.done);
            EXPECT_EQ(d.error, "");
            EXPECT_EQ(d.out, c.output);
        }
    }
}

TEST(LzwDecode, WidthGrowsOneCodeEarlyUnlessEarlyChangeIsZero) {
    // 254 codes after the clear code make the next free code 511 (entries
    // 258..510); with EarlyChange 1 the next code is 10 bits wide, with 0 the
    // width changes one code later, at 512.
    struct Case {
        int early;
        int ninecodes; // codes written at 9 bits after the clear code
    } cases[] = {{1, 254}, {0, 255}, {-1, 254}};
    for (const Case &c : cases) {
        CodeWriter w(c.early < 0 ? 1 : c.early);
        std::string expect;
        w.put(256);
        for (int i = 0; i < c.ninecodes; i++) {
            ASSERT_EQ(w.width(), 9);
            w.put('a' + i % 26);
            expect += static_cast<char>('a' + i % 26);
        }
        EXPECT_EQ(w.width(), 10);
        w.put('Z');
        w.put(257);
        expect += 'Z';
        EXPECT_EQ(decode(w.data(), c.early).out, expect) << c.early;
        // Read with the other setting the codes come apart.
        int other = c.early == 0 ? 1 : 0;
        EXPECT_NE(decode(w.data(), other).out, expect) << c.early;
    }
}

TEST(LzwDecode, ClearAtTwelveBitsWithTheOutputExactlyFull) {
    CodeWriter w(1);
    std::string before;
    w.put(256);
    for (int i = 0; w.width() < 12; i++) {
        w.put(i % 256);
        before += static_cast<char>(i % 256);
    }
    w.put(256);
    EXPECT_EQ(w.width(), 9);
    w.put('x');
    w.put('y');
    w.put(257);
    std::string expect = before + "xy";
    EXPECT_EQ(decode(w.data(), 1, 1 << 30, 8192).out, expect);
    // The first step fills the output exactly up to the clear code.
    EXPECT_EQ(decode(w.data(), 1, 1 << 30, static_cast<int>(before.size())).out, expect);
    EXPECT_EQ(decode(w.data(), 1, 1, static_cast<int>(before.size())).out, expect);
}

TEST(LzwDecode, RoundTrips) {
    std::mt19937 rng(9);
    std::string text, noise(30000, 0);
    while (text.size() < 200000)
        text += "the quick brown fox " + std::to_string(rng() % 1000) + " ";
    for (char &c : noise)
        c = static_cast<char>(rng());
    for (const std::string *data : {&text, &noise}) {
        for (int early : {0, 1}) {
            for (bool clear : {true, false}) {
                std::string z = lzwencode(*data, early, clear);
                for (auto [inchunk, outroom] :
                     {std::pair<size_t, int>{1 << 30, 8192}, {1, 13}, {1000, 4096}}) {
                    Decoded d = decode(z, early, inchunk, outroom);
                    EXPECT_TRUE(d.done);
                    EXPECT_EQ(d.error, "");
                    EXPECT_TRUE(d.out == *data)
                        << "early " << early << " clear " << clear << " chunk " << inchunk << ": "
                        << d.out.size() << " of " << data->size();
                }
            }
        }
    }
}

TEST(LzwDecode, EndsWithoutEndCodeAndGivesBackUnusedBytes) {
    CodeWriter w(1);
    for (int code : std::initializer_list<int>{256, 'a', 'b', 'c'})
        w.put(code);
    EXPECT_EQ(decode(w.data(), 1).out, "abc");
    // Bytes after the end code stay in the input.
    CodeWriter v(1);
    for (int code : std::initializer_list<int>{256, 'a', 257})
        v.put(code);
    std::string input = v.data() + "after the data";
    Gf_Filter *f;
    newlzwdecode(&f, nullptr);
    Gf_Buffer *in, *out;
    newbufferfrom(&in, input.data(), static_cast<int>(input.size()));
    newbuffer(&out, 64);
    EXPECT_EQ(processfilter(f, in, out), gf_iodone);
    EXPECT_EQ(bytes(out), "a");
    EXPECT_EQ(bytes(in), "after the data");
    dropbuffer(in);
    dropbuffer(out);
    dropfilter(f);
}

TEST(LzwDecode, HostileCodes) {
    struct Case {
        std::vector<int> codes;
        std::string output;
        std::string error;
    } cases[] = {
        {{256, 'A', 300, 257}, "A", "ioerror: bad code in lzwd: 300"}, // past the next free code
        {{256, 258, 257}, "", "ioerror: bad code in lzwd: 258"},       // no entry after a clear
        {{'A', 'B', 'C', 256, 'D', 259}, "ABCD", "ioerror: bad code in lzwd: 259"}, // stale entry
    };
    for (const Case &c : cases) {
        CodeWriter w(1);
        for (int code : c.codes)
            w.put(code);
        Decoded d = decode(w.data(), 1);
        EXPECT_EQ(d.out, c.output);
        EXPECT_EQ(d.error, c.error);
    }
}

TEST(LzwDecode, FullTableTakesNoMoreEntries) {
    // 6000 codes and no clear: past entry 4095 nothing more is added and
    // every code still names a defined entry.
    CodeWriter w(1);
    std::string expect;
    w.put(256);
    for (int i = 0; i < 6000; i++) {
        w.put(i % 200);
        expect += static_cast<char>(i % 200);
    }
    w.put(4095); // the last entry, defined by codes 3837 and 3838
    expect += static_cast<char>(3837 % 200);
    expect += static_cast<char>(3838 % 200);
    w.put(257);
    Decoded d = decode(w.data(), 1);
    EXPECT_EQ(d.error, "");
    EXPECT_TRUE(d.out == expect);
    // Arbitrary bytes never make it write outside the table or the output.
    std::mt19937 rng(3);
    for (int round = 0; round < 200; round++) {
        std::string junk(rng() % 4000, 0);
        for (char &ch : junk)
            ch = static_cast<char>(rng());
        decode(junk, static_cast<int>(rng() % 2), 1 + rng() % 100,
               1 + static_cast<int>(rng() % 50));
    }
}

} // namespace
