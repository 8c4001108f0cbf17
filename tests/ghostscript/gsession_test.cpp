// The session against the real Ghostscript library: PDFs written from fed PostScript, the
// failures it reports, the one-instance rule and the callbacks.
#include "ghostscript/gsargs.h"
#include "ghostscript/gsession.h"
#include "machine_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using machinetest::MachineTest;
using tessary::GsSession;

const char kPage[] = "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                     "72 720 moveto (Hello session) show showpage\n";

struct Log {
    std::string out, err;
};

int log_out(void *h, const char *t, int n) {
    static_cast<Log *>(h)->out.append(t, n > 0 ? n : 0);
    return n;
}
int log_err(void *h, const char *t, int n) {
    static_cast<Log *>(h)->err.append(t, n > 0 ? n : 0);
    return n;
}

class GsSessionTest : public MachineTest {
  protected:
    std::vector<std::string> args(const std::string &target) {
        return {"Tessary Vexa", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite",
                "-sOutputFile=" + tessary::gs_escape_percent(target)};
    }
    // Creates, initialises, begins, feeds the text in pieces of the given size, finishes.
    int convert(const std::string &target, const std::string &ps, size_t piece,
                const tessary::GsCallbacks &cb = {}) {
        GsSession s;
        if (int c = s.create(cb)) return c;
        s.init(args(target));
        s.begin();
        for (size_t i = 0; i < ps.size(); i += piece)
            s.feed(ps.data() + i, std::min(piece, ps.size() - i));
        return s.finish();
    }
    static bool pdf_ok(const std::string &path) {
        if (!testutil::havetool("qpdf")) return testutil::readfile(path).rfind("%PDF-", 0) == 0;
        return testutil::run({"qpdf", "--check", path}).status == 0;
    }
};

TEST_F(GsSessionTest, FedPostScriptBecomesPdfWhateverThePieces) {
    // Pieces that split tokens and lines, one the whole file, and pieces larger than the
    // library's 65535-byte step (a long comment pads the file).
    std::string big = std::string(kPage) + "%" + std::string(200000, 'x') + "\n";
    struct Case {
        const char *name;
        std::string ps;
        size_t piece;
    } cases[] = {
        {"bytes", kPage, 1}, {"odd", kPage, 7}, {"whole", kPage, 1 << 20}, {"large", big, 150000}};
    for (const auto &c : cases) {
        std::string out = root() + "/" + c.name + ".pdf";
        EXPECT_EQ(convert(out, c.ps, c.piece), 0) << c.name;
        EXPECT_TRUE(pdf_ok(out)) << c.name;
    }
}

TEST_F(GsSessionTest, TargetWithPercentSpacesAndHangul) {
    std::string dir = root() + "/100% 결과";
    ASSERT_TRUE(tessary::make_dirs(dir));
    std::string out = dir + "/문서 %d.pdf";
    ASSERT_EQ(convert(out, kPage, 4096), 0);
    EXPECT_TRUE(pdf_ok(out));
    // And the same through drive C:, the way the programs name it.
    ASSERT_TRUE(tessary::make_dirs(root() + "/drive_c/out 100%"));
    ASSERT_EQ(convert("C:\\out 100%\\a.pdf", kPage, 4096), 0);
    EXPECT_TRUE(pdf_ok(root() + "/drive_c/out 100%/a.pdf"));
}

TEST_F(GsSessionTest, FailuresAreReported) {
    struct Case {
        const char *name;
        std::string target, ps;
    } cases[] = {
        {"postscript error", root() + "/e.pdf", "%!PS\n1 0 div\nshowpage\n"},
        {"undefined name", root() + "/u.pdf", "%!PS\nnosuchoperator\n"},
        {"output folder missing", root() + "/no/such/dir/o.pdf", kPage},
    };
    for (const auto &c : cases)
        EXPECT_LT(convert(c.target, c.ps, 1000), 0) << c.name;
}

TEST_F(GsSessionTest, QuitEndsTheRunNormally) {
    std::string out = root() + "/q.pdf";
    std::string ps = std::string(kPage) + "quit\n(never) print\n";
    GsSession s;
    ASSERT_EQ(s.create(), 0);
    ASSERT_EQ(s.init(args(out)), 0);
    ASSERT_EQ(s.begin(), 0);
    EXPECT_EQ(s.feed(ps.data(), ps.size()), 0);
    EXPECT_TRUE(s.quit());
    EXPECT_EQ(s.feed("more", 4), 0);
    EXPECT_EQ(s.finish(), 0);
    EXPECT_TRUE(pdf_ok(out));
}

TEST_F(GsSessionTest, AfterAFailureNothingMoreIsPassed) {
    Log log;
    tessary::GsCallbacks cb;
    cb.out = log_out;
    cb.err = log_err;
    cb.handle = &log;
    GsSession s;
    ASSERT_EQ(s.create(cb), 0);
    ASSERT_EQ(s.init(args(root() + "/f.pdf")), 0);
    ASSERT_EQ(s.begin(), 0);
    int code = s.feed("nosuchop\n", 9);
    EXPECT_LT(code, 0);
    EXPECT_EQ(s.feed("(after) print flush\n", 20), code);
    EXPECT_EQ(s.finish(), code);
    EXPECT_EQ(log.out.find("after"), std::string::npos);
    EXPECT_NE((log.out + log.err).find("undefined"), std::string::npos);
}

TEST_F(GsSessionTest, OneInstanceAtATime) {
    GsSession first, second;
    ASSERT_EQ(first.create(), 0);
    EXPECT_EQ(first.create(), tessary::kGsBusy);
    EXPECT_EQ(second.create(), tessary::kGsBusy);
    EXPECT_FALSE(second.active());
    EXPECT_EQ(second.finish(), 0); // nothing held: nothing done
    EXPECT_TRUE(first.active());
    ASSERT_EQ(first.init(args(root() + "/1.pdf")), 0);
    EXPECT_EQ(first.finish(), 0);
    // Released: the next one may start, and the first can start again after it.
    EXPECT_EQ(convert(root() + "/2.pdf", kPage, 100), 0);
    EXPECT_EQ(first.create(), 0);
    EXPECT_EQ(first.finish(), 0);
}

TEST_F(GsSessionTest, ReleasedOnEveryPath) {
    {
        GsSession s; // never initialised
        ASSERT_EQ(s.create(), 0);
    }
    {
        GsSession s; // begun, never ended: the destructor ends it
        ASSERT_EQ(s.create(), 0);
        ASSERT_EQ(s.init(args(root() + "/d.pdf")), 0);
        ASSERT_EQ(s.begin(), 0);
        ASSERT_EQ(s.feed(kPage, sizeof kPage - 1), 0);
    }
    EXPECT_TRUE(pdf_ok(root() + "/d.pdf"));
    {
        GsSession s; // initialisation failed
        ASSERT_EQ(s.create(), 0);
        EXPECT_LT(s.init({"p", "-sDEVICE=nosuchdevice"}), 0);
        EXPECT_LT(s.begin(), 0);
        EXPECT_LT(s.finish(), 0);
    }
    {
        GsSession s; // a path without native form: nothing passed
        ASSERT_EQ(s.create(), 0);
        EXPECT_EQ(s.init({"p", "-sOutputFile=Q:\\a.pdf"}), tessary::kGsBadPath);
        EXPECT_EQ(s.finish(), tessary::kGsBadPath);
    }
    EXPECT_EQ(convert(root() + "/after.pdf", kPage, 100), 0);
}

TEST_F(GsSessionTest, CancelPartWayReleasesTheInstance) {
    GsSession s;
    ASSERT_EQ(s.create(), 0);
    ASSERT_EQ(s.init(args(root() + "/c.pdf")), 0);
    ASSERT_EQ(s.begin(), 0);
    ASSERT_EQ(s.feed(kPage, 20), 0); // stopped inside the first line
    s.cancel();
    EXPECT_FALSE(s.active());
    EXPECT_EQ(convert(root() + "/next.pdf", kPage, 100), 0);
}

TEST_F(GsSessionTest, EmptyInputStillEndsAndReleases) {
    GsSession s;
    ASSERT_EQ(s.create(), 0);
    ASSERT_EQ(s.init(args(root() + "/empty.pdf")), 0);
    ASSERT_EQ(s.begin(), 0);
    EXPECT_EQ(s.feed(nullptr, 0), 0);
    EXPECT_EQ(s.finish(), 0);
    EXPECT_FALSE(s.active());
}

TEST_F(GsSessionTest, CallbacksTakeOutputOfAnyLength) {
    Log log;
    tessary::GsCallbacks cb;
    cb.out = log_out;
    cb.err = log_err;
    cb.handle = &log;
    std::string ps = "%!PS\n(start) print\n0 1 19999 { pop (0123456789) print } for\n"
                     "(end) print flush\n";
    ASSERT_EQ(convert(root() + "/o.pdf", ps, 9, cb), 0);
    // The banner comes first; the job's own text arrives whole, in order.
    size_t start = log.out.find("start");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(log.out.size() - start, 5 + 200000 + 3u);
    EXPECT_EQ(log.out.rfind("end"), log.out.size() - 3);
    // The defaults discard it all.
    EXPECT_EQ(convert(root() + "/o2.pdf", ps, 9), 0);
}

} // namespace
