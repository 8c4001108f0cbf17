// The filter protocol, the null filter and the pipeline.
#include "filterdriver.h"

#include <gtest/gtest.h>

using namespace filtertest;

namespace {

// A filter kind that answers a fixed result, to watch processfilter's
// bookkeeping.
struct FixedFilter : Gf_Filter {
    Gf_Error *result;
    int take; // bytes it consumes and produces
};

Gf_Error *processfixed(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    auto *f = static_cast<FixedFilter *>(filter);
    for (int i = 0; i < f->take && in->rp < in->wp && out->wp < out->ep; i++)
        *out->wp++ = *in->rp++;
    return f->result == gf_outofmem ? newerror("ioerror: made up") : f->result;
}

TEST(ProcessFilter, MarksOutputEndedOnlyAfterDoneOrError) {
    struct Case {
        Gf_Error *result;
        int ended;
    } cases[] = {{gf_ioneedin, 0}, {gf_ioneedout, 0}, {gf_iodone, 1}, {gf_outofmem, 1}};
    for (const Case &c : cases) {
        auto *f =
            static_cast<FixedFilter *>(allocfilter(sizeof(FixedFilter), processfixed, nullptr));
        f->result = c.result;
        f->take = 3;
        Gf_Buffer *in, *out;
        newbufferfrom(&in, "abcdef", 6);
        newbuffer(&out, 16);
        Gf_Error *e = processfilter(f, in, out);
        EXPECT_EQ(out->eof, c.ended) << e->msg;
        EXPECT_EQ(f->consumed, 1);
        EXPECT_EQ(f->produced, 1);
        EXPECT_EQ(f->count, 3);
        // A step that moves nothing clears the flags and keeps the count.
        f->take = 0;
        Gf_Error *again = processfilter(f, in, out);
        EXPECT_EQ(f->consumed, 0);
        EXPECT_EQ(f->produced, 0);
        EXPECT_EQ(f->count, 3);
        droperror(e);
        droperror(again);
        dropbuffer(in);
        dropbuffer(out);
        dropfilter(f);
    }
}

TEST(NullFilter, PassesItsCountAndStops) {
    struct Case {
        int len;
        std::string input;
        bool ended;
        Gf_Error *result;
        std::string passed;
        size_t leftunread;
    } cases[] = {
        {0, "abc", false, gf_iodone, "", 3},
        {10, "abcd", false, gf_ioneedin, "abcd", 0},
        {10, "0123456789xyz", false, gf_iodone, "0123456789", 3},
        {10, "0123456789", true, gf_iodone, "0123456789", 0},
        // Shorter than its count and ended: done with what passed.
        {10, "abcd", true, gf_iodone, "abcd", 0},
        {10, "", true, gf_iodone, "", 0},
    };
    for (const Case &c : cases) {
        Gf_Filter *f;
        ASSERT_EQ(newnullfilter(&f, c.len), nullptr);
        Gf_Buffer *in, *out;
        newbufferfrom(&in, c.input.data(), static_cast<int>(c.input.size()));
        in->eof = c.ended;
        newbuffer(&out, 64);
        EXPECT_EQ(processfilter(f, in, out), c.result) << c.len << " " << c.input;
        EXPECT_EQ(bytes(out), c.passed);
        EXPECT_EQ(static_cast<size_t>(in->wp - in->rp), c.leftunread);
        dropbuffer(in);
        dropbuffer(out);
        dropfilter(f);
    }
}

TEST(NullFilter, StopsAtAFullOutput) {
    Gf_Filter *f;
    newnullfilter(&f, 100);
    Gf_Buffer *in, *out;
    newbufferfrom(&in, "abcdefgh", 8);
    newbuffer(&out, 5);
    EXPECT_EQ(processfilter(f, in, out), gf_ioneedout);
    EXPECT_EQ(bytes(out), "abcde");
    dropbuffer(in);
    dropbuffer(out);
    dropfilter(f);
}

// A tail asking for more once the middle has ended: done here, "premature eof" in the
// PostScript converter's build (tested there).
#ifndef GF_PSBUILD

Gf_Filter *newunit(int unit) {
    auto *f = static_cast<UnitFilter *>(allocfilter(sizeof(UnitFilter), processunit, nullptr));
    f->unit = unit;
    return f;
}

TEST(Pipeline, DropsAPartialUnitWhenTheMiddleHasEnded) {
    Gf_Filter *head, *p;
    newnullfilter(&head, 10);
    Gf_Filter *tail = newunit(4);
    ASSERT_EQ(newpipeline(&p, head, tail), nullptr);
    dropfilter(head);
    dropfilter(tail);
    Decoded d = drive(p, "0123456789abc", 3, 64);
    EXPECT_TRUE(d.done);
    EXPECT_EQ(d.out, "01234567");
    dropfilter(p);
}

TEST(Pipeline, GrowsTheMiddleForUnitsLargerThanIt) {
    // Units of 20000 bytes cannot fit the 8192-byte middle buffer: the
    // pipeline must grow it rather than stall.
    std::string data(50000, 0);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<char>(i * 7);
    for (size_t chunk : {size_t(777), size_t(1) << 20}) {
        Gf_Filter *head, *p;
        newnullfilter(&head, static_cast<int>(data.size()));
        Gf_Filter *tail = newunit(20000);
        newpipeline(&p, head, tail);
        dropfilter(head);
        dropfilter(tail);
        Decoded d = drive(p, data, chunk, 30000);
        EXPECT_TRUE(d.done);
        EXPECT_EQ(d.out, data.substr(0, 40000));
        dropfilter(p);
    }
}

TEST(Pipeline, HeadThatIgnoresTheEndStillFinishes) {
    // ASCII85 without its end marker never reports done and ignores the
    // ended flag; behind it the tail must still get every byte.
    Gf_Filter *a85, *p;
    newa85decode(&a85, nullptr);
    Gf_Filter *tail = newunit(1);
    newpipeline(&p, a85, tail);
    dropfilter(a85);
    dropfilter(tail);
    // The last group "DZ" has no end marker, so its byte is dropped.
    Decoded d = drive(p, "87cURDZ", 1, 3);
    EXPECT_EQ(d.out, "Hell");
    EXPECT_TRUE(d.done);
    dropfilter(p);
}

#endif

TEST(Pipeline, PassesTheTailError) {
    Gf_Filter *head, *tail, *p;
    newnullfilter(&head, 100);
    newahxdecode(&tail, nullptr);
    newpipeline(&p, head, tail);
    dropfilter(head);
    dropfilter(tail);
    Decoded d = drive(p, "41 42 g", 100, 64);
    EXPECT_EQ(d.out, "AB");
    EXPECT_EQ(d.error, "ioerror: bad data in ahxd: 'g'");
    dropfilter(p);
}

} // namespace
