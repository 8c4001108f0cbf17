// The job driver as its users meet it: exit status, standard output and the
// one line on standard error that says what failed.
#include "pdfbuild.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kMark = std::string(TESSARY_SOURCE_DIR) + "/converter/res/mark.gif";

int lines(const std::string &s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

TEST(Pdfjob, FailuresSayFileStageAndWhy) {
    testutil::TempDir dir;
    std::string good = dir.file("good.pdf"), out = dir.file("out.pdf");
    testutil::writefile(good, testutil::makepages(2));
    testutil::writefile(dir.file("junk.pdf"), "not a pdf at all");
    testutil::writefile(dir.file("junk.gif"), "GIF89a broken");
    ASSERT_EQ(testutil::run({TESSARY_PDFJOB, "encrypt", good, dir.file("enc.pdf"), "user", "owner", "-44"}).status, 0);
    struct {
        const char *what;
        std::vector<std::string> args;
        int status;
        std::string errstart; // the start of the one error line
        std::string errpart;  // and a part of its text
    } cases[] = {
        {"missing input", {"rewrite", dir.file("none.pdf"), out}, 2, "pdfjob: " + dir.file("none.pdf") + ": open: ",
         "ioerror: open"},
        {"not a PDF", {"rewrite", dir.file("junk.pdf"), out}, 3, "pdfjob: " + dir.file("junk.pdf") + ": open: ",
         "Syntax Error"},
        {"wrong password", {"pages", dir.file("enc.pdf"), "--password", "x"}, 5,
         "pdfjob: " + dir.file("enc.pdf") + ": open: ", "invalid password"},
        {"missing picture", {"stamp", good, out, dir.file("none.gif")}, 2,
         "pdfjob: " + dir.file("none.gif") + ": read picture: ", "No such file"},
        {"broken picture", {"stamp", good, out, dir.file("junk.gif")}, 1,
         "pdfjob: " + dir.file("junk.gif") + ": read picture: ", "GIF"},
        {"unwritable output", {"rewrite", good, dir.file("no/dir/out.pdf")}, 2,
         "pdfjob: " + dir.file("no/dir/out.pdf") + ": save: ", "ioerror"},
    };
    for (auto &c : cases) {
        std::vector<std::string> argv = {TESSARY_PDFJOB};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = testutil::run(argv);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        if (c.status == 0) continue;
        EXPECT_EQ(r.out, "") << c.what; // standard output carries only results
        EXPECT_EQ(lines(r.err), 1) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.rfind(c.errstart, 0), 0u) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.errpart), std::string::npos) << c.what << ": " << r.err;
    }
}

TEST(Pdfjob, ResultsAndPermissionWords) {
    testutil::TempDir dir;
    std::string good = dir.file("good.pdf"), out = dir.file("out.pdf");
    testutil::writefile(good, testutil::makepages(2));
    auto pages = testutil::run({TESSARY_PDFJOB, "pages", good});
    EXPECT_EQ(pages.status, 0);
    EXPECT_EQ(pages.out, "2\n");
    EXPECT_EQ(pages.err, "");
    auto stamp = testutil::run({TESSARY_PDFJOB, "stamp", good, out, kMark});
    EXPECT_EQ(stamp.status, 0) << stamp.err;
    EXPECT_EQ(stamp.out + stamp.err, "");
    struct {
        const char *perms;
        int status;
    } cases[] = {{"-44", 0}, {"0xFFFFFFD4", 0}, {"4294967296", 64}, {"-2147483649", 64},
                 {"99999999999999999999", 64}, {"12x", 64}, {"", 64}};
    for (auto &c : cases) {
        auto r = testutil::run({TESSARY_PDFJOB, "encrypt", good, out, "u", "o", c.perms});
        EXPECT_EQ(r.status, c.status) << c.perms << r.err;
        if (c.status == 64) {
            EXPECT_EQ(r.err.rfind("usage: pdfjob", 0), 0u) << c.perms;
        }
    }
}

} // namespace
