#include "crypt/rc4filter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const unsigned char key[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

std::string expected(const std::string &text) {
    Gf_RC4 rc4;
    rc4init(&rc4, key, sizeof key);
    std::string out = text;
    rc4crypt(&rc4, reinterpret_cast<unsigned char *>(out.data()),
             reinterpret_cast<const unsigned char *>(text.data()), text.size());
    return out;
}

struct Buffers {
    Gf_Filter *f = nullptr;
    Gf_Buffer *in = nullptr, *out = nullptr;
    Buffers(const std::string &data, int room) {
        EXPECT_EQ(newrc4filter(&f, key, sizeof key), nullptr);
        EXPECT_EQ(newbufferfrom(&in, data.data(), static_cast<int>(data.size())), nullptr);
        EXPECT_EQ(newbuffer(&out, room), nullptr);
    }
    ~Buffers() {
        dropfilter(f);
        dropbuffer(in);
        dropbuffer(out);
    }
    std::string take() {
        std::string s(reinterpret_cast<char *>(out->rp), static_cast<size_t>(out->wp - out->rp));
        out->rp = out->wp = out->bp;
        return s;
    }
};

TEST(RC4Filter, EmptyEndedInputIsDoneWithoutOutput) {
    Buffers b("", 16);
    EXPECT_EQ(processfilter(b.f, b.in, b.out), gf_iodone);
    EXPECT_EQ(b.take(), "");
    EXPECT_TRUE(b.out->eof);
}

TEST(RC4Filter, AsksForInputUntilTheInputEnds) {
    Buffers b("abcdef", 16);
    b.in->eof = 0;
    EXPECT_EQ(processfilter(b.f, b.in, b.out), gf_ioneedin);
    EXPECT_EQ(b.in->rp, b.in->wp);
    EXPECT_FALSE(b.out->eof);
    b.in->eof = 1;
    EXPECT_EQ(processfilter(b.f, b.in, b.out), gf_iodone);
    EXPECT_EQ(b.take(), expected("abcdef"));
}

// A small output makes the filter stop for room; the key stream goes on
// where it stopped.
TEST(RC4Filter, SmallOutputContinuesTheKeyStream) {
    std::string text;
    for (int i = 0; i < 100; i++)
        text += static_cast<char>(i);
    Buffers b(text, 7);
    std::string got;
    Gf_Error *r;
    int steps = 0;
    while ((r = processfilter(b.f, b.in, b.out)) == gf_ioneedout) {
        got += b.take();
        ASSERT_LT(++steps, 100);
    }
    EXPECT_EQ(r, gf_iodone);
    got += b.take();
    EXPECT_EQ(got, expected(text));
    EXPECT_EQ(b.f->count, 100);
}

} // namespace
