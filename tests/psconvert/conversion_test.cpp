// Whole conversions through the Ravlin program, headless: from a file and from the standard
// input, with the watermark and the security steps, judged by qpdf and by rendered pixels; and
// the bad inputs, each of which must end with a message, a non-zero status and no PDF.
#include "ravlin_fixture.h"

#include "ppm.h"

#include <sys/stat.h>

using ravlintest::make_ps;

namespace {

class ConversionTest : public ravlintest::RavlinTest {
  protected:
    int pages(const std::string &pdf, const std::string &password = "") {
        std::vector<std::string> argv = {"qpdf", "--show-npages"};
        if (!password.empty()) argv.push_back("--password=" + password);
        argv.push_back(pdf);
        testutil::RunResult r = testutil::run(argv);
        return r.status == 0 ? std::stoi(r.out) : -1;
    }
    // Pixels of the colour (within a tolerance) on a page rendered at 36 dpi.
    int count_colour(const std::string &pdf, int page, long colour, const std::string &pw = "") {
        std::vector<std::string> extra;
        if (!pw.empty()) extra = {"-upw", pw};
        testutil::Image img = testutil::renderpage(pdf, page, 36, extra);
        int n = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (testutil::near(img.at(x, y), colour, 50)) ++n;
        return n;
    }
    std::vector<std::string> watermark(const char *text, const char *colour) {
        // text, face, colour, size, angle, margin X, margin Y, spacing, style, opacity, position
        return {"/watermark", text, "DejaVu Sans", colour, "48", "0", "0", "0", "0", "1", "0",
                "0"};
    }
};

TEST_F(ConversionTest, FromAFile) {
    std::string ps = file("in.ps"), out = file("out.pdf");
    testutil::writefile(ps, make_ps(3));
    testutil::RunResult r = ravlin({out, "/source", ps, "/quality", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testutil::run({"qpdf", "--check", out}).status, 0);
    EXPECT_EQ(pages(out), 3);
    EXPECT_GT(count_colour(out, 2, 0x0000FF), 100) << "the blue square is missing";
    EXPECT_EQ(testutil::readfile(ps), make_ps(3)); // the input is untouched
}

TEST_F(ConversionTest, FromStandardInputWithWatermarkAndSecurity) {
    std::string out = file("out.pdf");
    std::vector<std::string> args = {out};
    for (const auto &a : watermark("SECRET", "255")) args.push_back(a);
    for (const char *a : {"/security", "user", "owner", "1010", "x"}) args.push_back(a);
    testutil::RunResult r = ravlin(args, make_ps(4));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testutil::run({"qpdf", "--check", "--password=user", out}).status, 0);
    testutil::RunResult enc = testutil::run({"qpdf", "--show-encryption", "--password=owner", out});
    EXPECT_NE(enc.out.find("R = 3"), std::string::npos) << enc.out;
    EXPECT_NE(enc.out.find("P = -44"), std::string::npos) << enc.out;
    EXPECT_EQ(pages(out), -1) << "opened without a password";
    EXPECT_EQ(pages(out, "user"), 4);
    for (int page = 1; page <= 4; ++page) {
        EXPECT_GT(count_colour(out, page, 0xFF0000, "user"), 50) << "no watermark on page " << page;
        EXPECT_GT(count_colour(out, page, 0x0000FF, "user"), 100) << "content lost on page " << page;
    }
    // Nothing is left in the temporary folder.
    EXPECT_EQ(testutil::run({"sh", "-c", "ls -A '" + native("drive_c/Windows/Temp") + "'"}).out, "");
}

TEST_F(ConversionTest, CorpusSamples) {
    std::string corpus = testutil::corpusdir();
    if (corpus.empty()) GTEST_SKIP() << "the outside corpus is not beside the checkout";
    std::vector<std::string> names;
    if (DIR *d = opendir((corpus + "/ps").c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    ASSERT_FALSE(names.empty());
    // One program at a time: each sample in a process of its own.
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        std::string out = file(name + ".pdf");
        testutil::RunResult r =
            ravlin({out, "/source", corpus + "/ps/" + name, "/security", "", "owner", "1111"});
        ASSERT_EQ(r.status, 0) << r.err;
        testutil::RunResult check = testutil::run({"qpdf", "--check", out});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_GE(pages(out), 1);
        EXPECT_TRUE(testutil::renderpage(out, 1, 20).ok()) << "pdftoppm cannot render it";
    }
}
TEST_F(ConversionTest, BadInputsEndWithAMessageAndNoPdf) {
    std::string out = file("out.pdf");
    std::string ps = file("in.ps");
    testutil::writefile(ps, make_ps(1));
    testutil::writefile(file("garbage.ps"), "%!PS\nthis is not ( valid postscript } at all\n");
    struct Case {
        const char *name;
        std::vector<std::string> argv; // through sh -c when shell is set
        bool shell;
        std::string output;  // the PDF that must not appear
        const char *message; // part of the message on standard error
    } cases[] = {
        {"missing input file", {out, "/source", file("missing.ps")}, false, out, "cannot be read"},
        {"closed standard input", {"exec \"$0\" \"$1\" <&-", RAVLIN_PATH, out}, true, out,
         "standard input"},
        {"standard input is a folder", {"exec \"$0\" \"$1\" < /", RAVLIN_PATH, out}, true, out,
         "standard input"},
        {"rejected PostScript", {out, "/source", file("garbage.ps")}, false, out,
         "could not convert"},
        {"output folder missing", {file("nofolder/out.pdf"), "/source", ps}, false,
         file("nofolder/out.pdf"), "folder of the PDF file does not exist"},
        {"short permission string", {out, "/source", ps, "/security", "u", "o", "11"}, false, out,
         "permission string"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(out.c_str());
        testutil::RunResult r;
        if (c.shell) {
            std::vector<std::string> argv = {"sh", "-c"};
            argv.insert(argv.end(), c.argv.begin(), c.argv.end());
            // The wrapper's environment is the fixture's; only the program differs.
            std::vector<std::string> env = {"TESSARY_MACHINE=" + root(), "TESSARY_UI=headless"};
            r = testutil::run(argv, "", env);
        } else {
            r = ravlin(c.argv);
        }
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(testutil::fileexists(c.output));
    }
}

TEST_F(ConversionTest, OutputThatIsTheSourceIsRefused) {
    // "/source in.ps out.pdf": in.ps is the first plain argument, so it is the output too.
    std::string ps = file("in.ps");
    testutil::writefile(ps, make_ps(1));
    testutil::RunResult r = ravlin({"/source", ps, file("out.pdf")});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("overwrite the PostScript"), std::string::npos) << r.err;
    EXPECT_EQ(testutil::readfile(ps), make_ps(1));
    EXPECT_FALSE(testutil::fileexists(file("out.pdf")));
}

TEST_F(ConversionTest, TwoConversionsAtOnce) {
    // Different page counts, texts and passwords, so that a swapped or mixed output shows. Both
    // programs start together from one shell, each reading its own standard input.
    struct Job {
        int pages;
        const char *text, *colour, *password;
    } jobs[] = {{2, "ONE", "255", "first"}, {5, "TWO", "65280", "second"}};
    std::string line;
    int n = 0;
    for (const Job &j : jobs) {
        std::string ps = file(std::string(j.text) + ".ps");
        testutil::writefile(ps, make_ps(j.pages, j.text));
        line += "\"$0\" '" + file(std::string(j.text) + ".pdf") + "'";
        for (const auto &a : watermark(j.text, j.colour)) line += " '" + a + "'";
        line += std::string(" /security ") + j.password + " owner 1111 x < '" + ps + "' & p" +
                std::to_string(++n) + "=$!; ";
    }
    line += "wait $p1; a=$?; wait $p2; exit $((a * 16 + $?))";
    testutil::RunResult r = testutil::run({"timeout", "120", "sh", "-c", line, RAVLIN_PATH}, "",
                                          {"TESSARY_MACHINE=" + root(), "TESSARY_UI=headless"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < 2; ++i) {
        std::string out = file(std::string(jobs[i].text) + ".pdf");
        EXPECT_EQ(pages(out, jobs[i].password), jobs[i].pages);
        long colour = i == 0 ? 0xFF0000 : 0x00FF00;
        EXPECT_GT(count_colour(out, 1, colour, jobs[i].password), 50) << jobs[i].text;
    }
}

} // namespace
