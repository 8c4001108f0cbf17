// ASCIIHexDecode, ASCII85Decode and RunLengthDecode: known encodings, round
// trips through small encoders, chunk sizes, bad and truncated data.
#include "filterdriver.h"

#include <gtest/gtest.h>
#include <random>

using namespace filtertest;
using namespace std::string_literals;

namespace {

using Maker = Gf_Error *(*)(Gf_Filter **, Gf_Object *);

struct Case {
    std::string input;
    std::string output;
    std::string error; // "" for none
};

// Decodes with the whole input at once and again one byte at a time with
// little output room; both must agree with the case.
void checkcases(Maker make, const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        for (auto [inchunk, outroom] : {std::pair<size_t, int>{1 << 30, 8192}, {1, 1}, {3, 5}}) {
            Gf_Filter *f;
            ASSERT_EQ(make(&f, nullptr), nullptr);
            Decoded d = drive(f, c.input, inchunk, outroom);
            dropfilter(f);
            EXPECT_EQ(d.out, c.output) << c.input << " chunk " << inchunk;
            EXPECT_EQ(d.error, c.error) << c.input << " chunk " << inchunk;
        }
    }
}

std::string randombytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, 0);
    for (char &c : s)
        c = static_cast<char>(rng() % 4 ? rng() : 0);
    return s;
}

// Decodes `encoded` in several chunkings; each must give `data`.
void checkroundtrip(Maker make, const std::string &encoded, const std::string &data) {
    for (auto [inchunk, outroom] : {std::pair<size_t, int>{1 << 30, 8192}, {1, 7}, {4093, 333}}) {
        Gf_Filter *f;
        make(&f, nullptr);
        Decoded d = drive(f, encoded, inchunk, outroom);
        dropfilter(f);
        EXPECT_TRUE(d.done) << inchunk;
        EXPECT_EQ(d.error, "");
        EXPECT_TRUE(d.out == data)
            << "chunk " << inchunk << ": " << d.out.size() << " of " << data.size() << " bytes";
    }
}

TEST(AsciiHexDecode, KnownText) {
    checkcases(newahxdecode, {
                                 {"41 42>", "AB", ""},
                                 {"414>", "A\x40", ""},
                                 {"4a4B6c>", "JKl", ""},
                                 {"\t4\r\n1\f\b\x7f"s + "\0"s + "42>", "AB", ""},
                                 {"41>42", "A", ""},
                                 {">", "", ""},
                                 {"41g42>", "A", "ioerror: bad data in ahxd: 'g'"},
                                 {"41\v42>", "A", "ioerror: bad data in ahxd: '\v'"},
                             });
}

TEST(AsciiHexDecode, RoundTrip) {
    std::string data = randombytes(20000, 1);
    std::string hex;
    for (size_t i = 0; i < data.size(); i++) {
        char buf[4];
        snprintf(buf, sizeof buf, i % 2 ? "%02x" : "%02X", static_cast<unsigned char>(data[i]));
        hex += buf;
        if (i % 30 == 29) hex += "\r\n";
    }
    checkroundtrip(newahxdecode, hex + ">", data);
}

TEST(Ascii85Decode, KnownText) {
    checkcases(newa85decode, {
                                 {"87cURDZ~>", "Hello", ""},
                                 {"9jqo^BlbD-BleB1DJ+*+F(f,q~>", "Man is distinguished", ""},
                                 {"9jqo^Bl\nbD-Bl eB1DJ+*\t+F(f,q~>", "Man is distinguished", ""},
                                 {"z@:E^~>", "\0\0\0\0abc"s, ""},
                                 {"z~>", "\0\0\0\0"s, ""},
                                 {"!!!!!~>", "\0\0\0\0"s, ""},
                                 {"s8W-!~>", "\xff\xff\xff\xff", ""},
                                 {"GQ~>", "x", ""},
                                 {"G^0~>", "xy", ""},
                                 {"G^4T~>", "xyz", ""},
                                 {"~>", "", ""},
                                 {"87cURDZ~>trailing", "Hello", ""},
                                 {"G~>", "", "ioerror: partial final byte in A85Dec"},
                                 {"87cURDZ~x", "Hell", "ioerror: bad eod marker in A85Dec"},
                                 {"87cUR~ >", "Hell", "ioerror: bad eod marker in A85Dec"},
                                 {"87cURDz~>", "Hell", "ioerror: bad data in A85Dec: 'z'"},
                                 {"87cURz~>", "Hell\0\0\0\0"s, ""},
                                 {"87cUR{~>", "Hell", "ioerror: bad data in A85Dec: '{'"},
                                 {"87cUR\v~>", "Hell", "ioerror: bad data in A85Dec: '\v'"},
                             });
}

TEST(Ascii85Decode, TruncatedDataDropsThePartialGroup) {
    // Without "~>" the decoder never finishes; the run ends with what whole
    // groups gave. A lone "~" at the end waits for the byte after it.
    checkcases(newa85decode, {
                                 {"87cURDZ", "Hell", ""},
                                 {"87cURDZ~", "Hell", ""},
                                 {"87cUR", "Hell", ""},
                             });
}

std::string a85encode(const std::string &data) {
    std::string out;
    size_t i = 0;
    for (; i + 4 <= data.size(); i += 4) {
        uint32_t w = 0;
        for (int k = 0; k < 4; k++)
            w = w << 8 | static_cast<unsigned char>(data[i + k]);
        if (w == 0) {
            out += 'z';
            continue;
        }
        char g[5];
        for (int k = 4; k >= 0; k--) {
            g[k] = static_cast<char>('!' + w % 85);
            w /= 85;
        }
        out.append(g, 5);
        if (out.size() % 75 < 5) out += '\n';
    }
    if (size_t n = data.size() - i) {
        uint32_t w = 0;
        for (size_t k = 0; k < 4; k++)
            w = w << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0);
        char g[5];
        for (int k = 4; k >= 0; k--) {
            g[k] = static_cast<char>('!' + w % 85);
            w /= 85;
        }
        out.append(g, n + 1);
    }
    return out + "~>";
}

TEST(Ascii85Decode, RoundTrip) {
    for (size_t n : {0, 1, 2, 3, 4, 5, 20001, 20002, 20003}) {
        std::string data = randombytes(n, static_cast<unsigned>(n));
        checkroundtrip(newa85decode, a85encode(data), data);
    }
}

TEST(RunLengthDecode, KnownRuns) {
    checkcases(newrldecode,
               {
                   {"\x02"
                    "abc\xfe"
                    "d\x80"s,
                    "abcddd", ""},
                   {"\x00"
                    "a\x81"
                    "b\x80"s,
                    "a" + std::string(128, 'b'), ""},
                   {"\x7f"s + std::string(128, 'x') + "\x80", std::string(128, 'x'), ""},
                   {"\x80"
                    "\x00"
                    "a"s,
                    "", ""},
                   // Ended data without the end code: done too.
                   {"\x01"
                    "ab"s,
                    "ab", ""},
                   {""s, "", ""},
                   // An incomplete run at the end is dropped.
                   {"\x01"
                    "ab\x05"
                    "cd"s,
                    "ab", ""},
                   {"\x01"
                    "ab\xf0"s,
                    "ab", ""},
               });
}

std::string rlencode(const std::string &data) {
    std::string out;
    size_t i = 0;
    while (i < data.size()) {
        size_t run = 1;
        while (i + run < data.size() && run < 128 && data[i + run] == data[i])
            run++;
        if (run >= 2) {
            out += static_cast<char>(257 - run);
            out += data[i];
            i += run;
            continue;
        }
        size_t lit = 1;
        while (i + lit < data.size() && lit < 128 &&
               !(i + lit + 1 < data.size() && data[i + lit] == data[i + lit + 1]))
            lit++;
        out += static_cast<char>(lit - 1);
        out += data.substr(i, lit);
        i += lit;
    }
    return out + "\x80";
}

TEST(RunLengthDecode, RoundTrip) {
    std::mt19937 rng(5);
    std::string data;
    while (data.size() < 50000)
        data += std::string(rng() % 3 ? 1 : rng() % 300, static_cast<char>(rng()));
    checkroundtrip(newrldecode, rlencode(data), data);
}

} // namespace
