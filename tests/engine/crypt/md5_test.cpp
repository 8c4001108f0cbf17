#include "crypt/md5.h"

#include "cryptutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using crypttest::hex;

std::string md5hex(const std::string &text) {
    Gf_MD5 md5;
    unsigned char digest[16];
    md5init(&md5);
    md5update(&md5, text.data(), text.size());
    md5final(&md5, digest);
    return hex(digest, 16);
}

struct Vector {
    std::string text;
    const char *digest;
};

// The test suite of RFC 1321, appendix A.5.
TEST(MD5, Rfc1321Suite) {
    const Vector cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Vector &c : cases)
        EXPECT_EQ(md5hex(c.text), c.digest) << '"' << c.text << '"';
}

// Lengths around the padding boundary (55/56 bytes: the length field still
// fits in the last block or needs one more) and whole blocks.
TEST(MD5, PaddingBoundaries) {
    const struct {
        size_t len;
        const char *digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},  {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},  {119, "8a7bd0732ed6a28ce75f6dabc90e1613"},
        {120, "5f61c0ccad4cac44c75ff505e1f1e537"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(md5hex(std::string(c.len, 'a')), c.digest) << c.len;
}

// Feeding the message in pieces of every size gives the one-shot digest.
TEST(MD5, PiecewiseUpdateMatchesOneShot) {
    std::string text;
    for (int i = 0; i < 300; i++)
        text += static_cast<char>(i * 7 + 3);
    std::string whole = md5hex(text);
    for (size_t piece = 1; piece <= 130; piece++) {
        Gf_MD5 md5;
        unsigned char digest[16];
        md5init(&md5);
        for (size_t at = 0; at < text.size(); at += piece)
            md5update(&md5, text.data() + at, std::min(piece, text.size() - at));
        md5final(&md5, digest);
        ASSERT_EQ(hex(digest, 16), whole) << "pieces of " << piece;
    }
}

} // namespace
