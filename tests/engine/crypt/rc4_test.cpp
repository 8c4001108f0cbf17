#include "crypt/rc4.h"

#include "cryptutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using crypttest::hex;

std::vector<unsigned char> bytes(const std::string &s) {
    return {s.begin(), s.end()};
}

// Key streams of RFC 6229 at offsets 0, 16, 240 and 256.
TEST(RC4, Rfc6229KeyStreams) {
    const struct {
        std::vector<unsigned char> key;
        size_t offset;
        const char *stream;
    } cases[] = {
        {{1, 2, 3, 4, 5}, 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {{1, 2, 3, 4, 5}, 16, "6982944f18fc82d589c403a47a0d0919"},
        {{1, 2, 3, 4, 5}, 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {{1, 2, 3, 4, 5}, 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         0,
         "9ac7cc9a609d1ef7b2932899cde41b97"},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         16,
         "5248c4959014126a6e8a84f11d1a9e1c"},
    };
    for (const auto &c : cases) {
        Gf_RC4 rc4;
        rc4init(&rc4, c.key.data(), c.key.size());
        std::vector<unsigned char> buf(c.offset + 16, 0);
        rc4crypt(&rc4, buf.data(), buf.data(), buf.size());
        EXPECT_EQ(hex(buf.data() + c.offset, 16), c.stream)
            << c.key.size() << "-byte key at " << c.offset;
    }
}

// The classic plaintext vectors; deciphering with a fresh state restores the
// plaintext, and a key stream used in pieces matches one used at once.
TEST(RC4, PlaintextVectorsAndInverse) {
    const struct {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
    };
    for (const auto &c : cases) {
        std::vector<unsigned char> key = bytes(c.key), text = bytes(c.plain);
        Gf_RC4 rc4;
        rc4init(&rc4, key.data(), key.size());
        std::vector<unsigned char> out(text.size());
        for (size_t i = 0; i < text.size(); i++)
            rc4crypt(&rc4, &out[i], &text[i], 1);
        EXPECT_EQ(hex(out.data(), out.size()), c.cipher) << c.key;

        rc4init(&rc4, key.data(), key.size());
        rc4crypt(&rc4, out.data(), out.data(), out.size());
        EXPECT_EQ(out, text) << c.key;
    }
}

// Runs long enough for the word-sized state take the same key stream as
// byte-at-a-time use, also when the runs alternate with short ones.
TEST(RC4, LongRunsContinueTheKeyStream) {
    const unsigned char key[] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13};
    std::vector<unsigned char> text(20000);
    for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<unsigned char>(i * 131 + (i >> 7));
    Gf_RC4 one;
    rc4init(&one, key, sizeof key);
    std::vector<unsigned char> want(text.size());
    for (size_t i = 0; i < text.size(); i++) rc4crypt(&one, &want[i], &text[i], 1);
    for (size_t step : {size_t(1023), size_t(1024), size_t(5000), size_t(20000)}) {
        Gf_RC4 rc4;
        rc4init(&rc4, key, sizeof key);
        std::vector<unsigned char> got(text.size());
        for (size_t at = 0, k = 0; at < text.size(); k++) {
            size_t n = std::min(text.size() - at, k % 2 ? size_t(7) : step);
            rc4crypt(&rc4, &got[at], &text[at], n);
            at += n;
        }
        EXPECT_EQ(got, want) << "runs of " << step;
    }
}

} // namespace
